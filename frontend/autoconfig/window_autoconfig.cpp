#include "autoconfig/window_autoconfig.hpp"

#include "autoconfig/auth_base.hpp"
#include "autoconfig/window_autoconfig_start_page.hpp"
#include "autoconfig/window_autoconfig_stream_page.hpp"
#include "autoconfig/window_autoconfig_test_page.hpp"
#include "autoconfig/window_autoconfig_video_page.hpp"
#include "main-window/window_basic_main.hpp"
#include "outputs/simple_encoders.hpp"
#include "settings/stream_service_widgets.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/shortcut_filter.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_autoconfig_stream_page.h"

#include <util/config-file.h>
#include <util/platform.h>
#include <vyn.h>

#include <QSignalBlocker>

#include <algorithm>
#include <cstring>

namespace
{
// The simple-mode encoders the wizard can recommend, and the flag each sets.
struct HardwareEncoderChoice {
    AutoConfig::Encoder encoder;
    bool AutoConfig::*flag;
};
const HardwareEncoderChoice hardwareEncoderChoices[] = {
    {AutoConfig::Encoder::NVENC, &AutoConfig::nvencAvailable},
    {AutoConfig::Encoder::QSV, &AutoConfig::qsvAvailable},
    {AutoConfig::Encoder::AMD, &AutoConfig::amdAvailable},
};

bool StartsWith(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Waits (at most the given time) for the engine to refresh its list of
// Twitch ingest servers, so that the server lists show the current ones.
void RefreshTwitchIngests()
{
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_int(&cd, "seconds", 5);
    proc_handler_call(vyn_get_proc_handler(), "twitch_ingests_refresh", &cd);
    calldata_free(&cd);
}

// Whether the common services' list for Twitch begins with automatic server
// choice.
bool TwitchHasAutoServer()
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "service", "Twitch");
    vyn_properties_t *props = vyn_get_service_properties("rtmp_common");
    if (!props)
        return false;
    vyn_properties_apply_settings(props, settings);
    vyn_property_t *servers = vyn_properties_get(props, "server");
    const char *first = servers ? vyn_property_list_item_string(servers, 0) : nullptr;
    bool autoServer = first && strcmp(first, "auto") == 0;
    vyn_properties_destroy(props);
    return autoServer;
}
} // namespace

const char *AutoConfigEncoderName(AutoConfig::Encoder encoder)
{
    switch (encoder) {
    case AutoConfig::Encoder::NVENC:
        return "nvenc";
    case AutoConfig::Encoder::QSV:
        return "qsv";
    case AutoConfig::Encoder::AMD:
        return "amd";
    default:
        return "x264";
    }
}

const char *AutoConfigRecQualityName(AutoConfig::RecordingQuality quality)
{
    return quality == AutoConfig::RecordingQuality::High ? "Small" : "Stream";
}

QString AutoConfigFpsText(int num, int den)
{
    if (den <= 1)
        return QString::number(num);
    return QString::number(double(num) / double(den), 'f', 2);
}

bool AutoConfigOutputsActive()
{
    // The main window's outputs, and any other that holds the video.
    VYNBasic *main = VYNBasic::Get();
    return (main && main->Active()) || vyn_video_active();
}

AutoConfig::AutoConfig(QWidget *parent) : QWizard(parent)
{
    setObjectName("AutoConfig");
    EnableThreadedMessageBoxes(true);
    RefreshTwitchIngests();

    VYNBasic *main = VYNBasic::Get();
    if (main)
        main->disableOutputsCount++;

    installEventFilter(CreateShortcutFilter(this));
    LoadStoredService();

    setWizardStyle(QWizard::ModernStyle);
    streamPage = new AutoConfigStreamPage(this);
    setPage(StartPage, new AutoConfigStartPage(this));
    setPage(VideoPage, new AutoConfigVideoPage(this));
    setPage(StreamPage, streamPage);
    setPage(TestPage, new AutoConfigTestPage(this));
    setStartId(StartPage);

    setWindowTitle(QTStr("Basic.AutoConfig"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    vyn_video_info ovi = {};
    vyn_get_video_info(&ovi);
    baseWidth = int(ovi.base_width);
    baseHeight = int(ovi.base_height);

    twitchAutoServer = TwitchHasAutoServer();
    PrefillStreamPage();
    TestHardwareEncoding();
    OfferHardwareEncoding();

    setOptions(QWizard::WizardOptions());
    setButtonText(QWizard::FinishButton, QTStr("Basic.AutoConfig.ApplySettings"));
    setButtonText(QWizard::BackButton, QTStr("Back"));
    setButtonText(QWizard::NextButton, QTStr("Next"));
    setButtonText(QWizard::CancelButton, QTStr("Cancel"));
}

AutoConfig::~AutoConfig()
{
    // A test still running reads and writes the members below.
    if (auto *testPage = qobject_cast<AutoConfigTestPage *>(page(TestPage)))
        testPage->StopWorker();
    VYNBasic *main = VYNBasic::Get();
    if (main && main->disableOutputsCount > 0)
        main->disableOutputsCount--;
    EnableThreadedMessageBoxes(false);
}

// The profile's stream service is where the wizard starts from: without a
// readable service.json everything starts empty, as for a new profile.
void AutoConfig::LoadStoredService()
{
    VYNBasic *main = VYNBasic::Get();
    char path[512];
    if (!main || main->GetProfilePath(path, sizeof(path), "service.json") < 1)
        return;

    VYNDataAutoRelease data = vyn_data_create_from_json_file_safe(path, "bak");
    if (!data)
        return;
    vyn_data_set_default_string(data, "type", "rtmp_common");
    useCustomServer = strcmp(vyn_data_get_string(data, "type"), "rtmp_custom") == 0;

    VYNDataAutoRelease settings = vyn_data_get_obj(data, "settings");
    serviceName = vyn_data_get_string(settings, "service");
    serverAddress = vyn_data_get_string(settings, "server");
    streamKey = vyn_data_get_string(settings, "key");
}

// The stream page starts on the profile's service, server, key and bitrate.
void AutoConfig::PrefillStreamPage()
{
    Ui_AutoConfigStreamPage *ui = streamPage->ui.get();
    // A custom server's name is the firm's RTMP ingest, which the list shows
    // as its custom entry.
    if (!serviceName.empty() && !useCustomServer) {
        QSignalBlocker block(ui->service);
        const QString name = QString::fromStdString(serviceName);
        int index = ui->service->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // A service the list no longer has stays the one chosen.
        if (index == -1) {
            ui->service->insertItem(0, name);
            index = 0;
        }
        ui->service->setCurrentIndex(index);
    }

    streamPage->UpdateServerList();
    streamPage->UpdateKeyLink();
    streamPage->UpdateMoreInfoLink();
    streamPage->lastServiceName.clear();

    const QString address = QString::fromStdString(serverAddress);
    if (useCustomServer) {
        ui->customServer->setText(address);
        ui->service->setCurrentIndex(ui->service->findData(int(AutoConfigStreamPage::ServiceItemKind::Custom)));
    } else {
        ui->server->setCurrentIndex(std::max(ui->server->findData(address), 0));
    }

    if (!streamKey.empty())
        ui->key->setText(QString::fromStdString(streamKey));

    if (VYNBasic *main = VYNBasic::Get())
        ui->bitrate->setValue(int(config_get_int(main->Config(), "SimpleOutput", "VBitrate")));
    streamPage->ServiceChanged();
}

// Hardware encoding is preferred with NVENC, and with the others on machines
// with few cores; without any the choice is not offered.
void AutoConfig::OfferHardwareEncoding()
{
    Ui_AutoConfigStreamPage *ui = streamPage->ui.get();
    if (hardwareEncodingAvailable) {
        ui->preferHardware->setChecked(nvencAvailable || os_get_physical_cores() < 5);
    } else {
        delete ui->preferHardware;
        ui->preferHardware = nullptr;
    }
}

// The same table as the simple output's decides, so that what the wizard
// recommends is what the output can build and what the start-up check keeps.
void AutoConfig::TestHardwareEncoding()
{
    for (const HardwareEncoderChoice &choice : hardwareEncoderChoices) {
        if (SimpleEncoderAvailable(AutoConfigEncoderName(choice.encoder))) {
            this->*choice.flag = true;
            hardwareEncodingAvailable = true;
        }
    }
}

bool AutoConfig::CanTestServer(const char *serverName)
{
    if (!filterRegions || serviceKind != ServiceKind::Twitch ||
        (regionUSEnabled && regionEUEnabled && regionAsiaEnabled && regionOtherEnabled))
        return true;

    if (StartsWith(serverName, "US West:") || StartsWith(serverName, "US East:") ||
        StartsWith(serverName, "US Central:"))
        return regionUSEnabled;
    if (StartsWith(serverName, "EU:"))
        return regionEUEnabled;
    if (StartsWith(serverName, "Asia:"))
        return regionAsiaEnabled;
    return regionOtherEnabled;
}

int AutoConfig::NextPageOrFinish(int id) const
{
    if (page(id))
        return id;
    // A page this wizard does not have is passed over to the tests.
    return id != TestPage && page(TestPage) ? int(TestPage) : -1;
}

void AutoConfig::done(int result)
{
    VYNBasic *main = VYNBasic::Get();
    if (result == QDialog::Accepted && main && main->Active()) {
        // Video cannot be reset under a running output; the user stops it
        // first or cancels.
        VYNMessageBox::warning(this, QTStr("Basic.AutoConfig"), QTStr("Basic.AutoConfig.OutputsActive"));
        return;
    }

    QWizard::done(result);
    if (result != QDialog::Accepted || !main)
        return;

    if (usageType == UsageType::Streaming)
        SaveStreamSettings();
    SaveSettings();
}

void AutoConfig::SaveStreamSettings()
{
    VYNBasic *main = VYNBasic::Get();
    const char *serviceType = useCustomServer ? "rtmp_custom" : "rtmp_common";

    VYNDataAutoRelease hotkeyData = vyn_hotkeys_save_service(main->GetService());
    // A custom server is the firm's RTMP ingest, under the name the
    // settings' Stream page shows it by.
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "service", useCustomServer ? firmRtmpServiceName : serviceName.c_str());
    vyn_data_set_string(settings, "server", serverAddress.c_str());
    vyn_data_set_string(settings, "key", streamKey.c_str());

    VYNServiceAutoRelease newService = vyn_service_create(serviceType, "default_service", settings, hotkeyData);
    if (!newService)
        return;

    main->SetService(newService);
    main->SaveService();

    main->auth = streamPage->account;
    streamPage->ApplyDisconnect();
    if (main->auth) {
        main->auth->LoadUI();
        main->SetBroadcastFlowEnabled(main->auth->GetDef().managesBroadcasts);
    } else {
        main->SetBroadcastFlowEnabled(false);
    }

    config_t *profile = main->Config();
    config_set_int(profile, "SimpleOutput", "VBitrate", idealBitrate);
    config_set_string(profile, "SimpleOutput", "StreamEncoder", AutoConfigEncoderName(streamingEncoder));
    config_remove_value(profile, "SimpleOutput", "UseAdvanced");
}

void AutoConfig::SaveSettings()
{
    VYNBasic *main = VYNBasic::Get();
    config_t *profile = main->Config();

    if (recordingEncoder != Encoder::Stream)
        config_set_string(profile, "SimpleOutput", "RecEncoder", AutoConfigEncoderName(recordingEncoder));
    config_set_string(profile, "Output", "Mode", "Simple");
    config_set_string(profile, "SimpleOutput", "RecQuality", AutoConfigRecQualityName(recordingQuality));

    config_set_int(profile, "Video", "BaseCX", baseWidth);
    config_set_int(profile, "Video", "BaseCY", baseHeight);
    config_set_int(profile, "Video", "OutputCX", outputWidth);
    config_set_int(profile, "Video", "OutputCY", outputHeight);

    if (fpsPreference != FpsPreference::UseCurrent) {
        config_set_uint(profile, "Video", "FPSType", 0);
        config_set_string(profile, "Video", "FPSCommon", std::to_string(fpsNum).c_str());
    }

    // The keys are kept before anything is rebuilt from them: outputs that
    // cannot be built are reported and stay off, the profile keeps what the
    // user accepted.
    config_save_safe(profile, "tmp", nullptr);
    main->ResetVideo();
    main->RebuildOutputs();
}
