// The frame of the settings dialog: construction in the order the pages rely
// on, change tracking per page, loading and saving page by page, and the
// rules of OK, Apply, Cancel, Escape and the close button.

#include "settings/window_basic_settings.hpp"

#include <QButtonGroup>
#include <QCompleter>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>

#include <cstring>

#include <util/config-file.h>
#include <vyn.h>

#include "autoconfig/auth_base.hpp"
#include "main-window/window_basic_main.hpp"
#include "shell/command_line.hpp"
#include "shell/dialog_buttons.hpp"
#include "shell/ff_util.hpp"
#include "shell/hotkey_edit.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/shortcut_filter.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_settings.h"

namespace
{

// Hands keys to the engine's hotkeys like every window, except Escape, which
// stays with the dialog so it can ask before unsaved changes are lost.
class SettingsEventFilter : public QObject
{
public:
    explicit SettingsEventFilter(QObject *parent) : QObject(parent), shortcutFilter(CreateShortcutFilter()) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                return false;
        }
        return static_cast<QObject *>(shortcutFilter.get())->eventFilter(watched, event);
    }

private:
    std::unique_ptr<VYNEventFilter> shortcutFilter;
};

// The words of the "Settings changed" line, in page order.
const char *const pageWords[] = {"general", "stream 1", "outputs", "audio", "video", "hotkeys", "a11y", "advanced"};

} // namespace

VYNBasicSettings::VYNBasicSettings(QWidget *parent)
    : QDialog(parent), main(qobject_cast<VYNBasic *>(parent)), ui(new Ui_VYNBasicSettings)
{
    if (!main)
        main = VYNBasic::Get();

    EnableThreadedMessageBoxes(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    SetupUiQuietly(ui.get(), this);
    NameControlsByTheirLabels(this);

    // No output starts while the dialog may still change what it would use.
    main->disableOutputsCount++;

    PopulateAACBitrates({ui->simpleOutputABitrate, ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate,
                         ui->advOutTrack3Bitrate, ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate,
                         ui->advOutTrack6Bitrate});

    HookChangeSignals();

    ui->hotkeyFocusType->addItem(QTStr("Basic.Settings.Advanced.Hotkeys.NeverDisableHotkeys"), "NeverDisableHotkeys");
    ui->hotkeyFocusType->addItem(QTStr("Basic.Settings.Advanced.Hotkeys.DisableHotkeysInFocus"),
                                 "DisableHotkeysInFocus");
    ui->hotkeyFocusType->addItem(QTStr("Basic.Settings.Advanced.Hotkeys.DisableHotkeysOutOfFocus"),
                                 "DisableHotkeysOutOfFocus");

    ui->advOutFFVBitrate->setSingleStep(50);
    ui->advOutFFVBitrate->setSuffix(" Kbps");
    ui->advOutFFABitrate->setSuffix(" Kbps");

    DeleteUnusedWidgets();
    ConnectStreamDelayEstimate();

    // Nothing is pending when the dialog opens.
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(false);
    // Return confirms with OK; it never clears the hotkey filter or lets an
    // account go.
    SetReturnButton(this, ui->buttonBox->button(QDialogButtonBox::Ok), ui->listWidget);
    KeepReturnOff(ui->hotkeyFilterReset);
    KeepReturnOff(ui->disconnectAccount);
    ff_init();

    installEventFilter(new SettingsEventFilter(this));

    LoadColorRanges();
    LoadColorSpaces();
    LoadColorFormats();
    LoadFormats();

    signal_handler_t *handler = vyn_get_signal_handler();
    sourceCreated.Connect(handler, "source_create", SourceChanged, this);
    channelChanged.Connect(handler, "channel_change", SourceChanged, this);
    hotkeyRegistered.Connect(handler, "hotkey_register", HotkeyRegistered, this);
    hotkeyUnregistered.Connect(handler, "hotkey_unregister", HotkeyUnregistered, this);

    FillSimpleRecordingValues();
    if (vyn_audio_monitoring_available())
        FillAudioMonitoringDevices();

    ConnectPageLogic();

    ui->serviceButtonGroup->setId(ui->brantovexWebrtcRadioButton, 0);
    ui->serviceButtonGroup->setId(ui->brantovexRtmpRadioButton, 1);
    connect(ui->serviceButtonGroup, &QButtonGroup::buttonClicked, this,
            &VYNBasicSettings::on_service_currentIndexChanged);
    connect(ui->serviceButtonGroup, SIGNAL(idClicked(int)), this, SLOT(UpdateVodTrackSetting()));
    ui->codecButtonGroup->setId(ui->h264RadioButton, 0);
    ui->codecButtonGroup->setId(ui->vp8RadioButton, 1);
    ui->codecButtonGroup->setId(ui->vp9RadioButton, 2);
    ui->codecButtonGroup->setId(ui->av1RadioButton, 3);

    FillBindToIP();

    InitStreamPage();
    LoadSettings(false);

    SetAccessibleNames();

    ConnectRecordingWarnings();
    AdvOutRecCheckWarnings();
    SimpleRecordingQualityChanged();
    AdvOutSplitFileChanged();
    UpdateAutomaticReplayBufferCheckboxes();

    App()->DisableHotkeys();
    vyn_frontend_add_event_callback(OutputStateEvent, this);

    // What the audio page compares with to tell whether a restart is needed.
    channelIndex = ui->channelSetup->currentIndex();
    sampleRateIndex = ui->sampleRate->currentIndex();
    llBufferingEnabled = ui->lowLatencyBuffering->isChecked();

    auto *resolutionValidator = new QRegularExpressionValidator(QRegularExpression("\\d{1,5}x\\d{1,5}"), this);
    ui->baseResolution->lineEdit()->setValidator(resolutionValidator);
    ui->outputResolution->lineEdit()->setValidator(resolutionValidator);

    connect(ui->useStreamKeyAdv, SIGNAL(clicked()), this, SLOT(UseStreamKeyAdvClicked()));

    UpdateAudioWarnings();
    // The network options follow the service as the Stream page changes it;
    // a custom server's scheme decides for the RTMP kind.
    connect(ui->serviceButtonGroup, &QButtonGroup::idClicked, this, &VYNBasicSettings::UpdateAdvNetworkGroup);
    connect(ui->customServer, &QLineEdit::textChanged, this, &VYNBasicSettings::UpdateAdvNetworkGroup);
    UpdateAdvNetworkGroup();

    FitToScreen();
}

VYNBasicSettings::~VYNBasicSettings()
{
    delete ui->filenameFormatting->completer();

    if (main->disableOutputsCount > 0)
        main->disableOutputsCount--;
    App()->UpdateHotkeyFocusSetting(true);
    EnableThreadedMessageBoxes(false);

    // The engine stops calling before the widgets its calls would reach go.
    vyn_frontend_remove_event_callback(OutputStateEvent, this);
    hotkeyUnregistered.Disconnect();
    hotkeyRegistered.Disconnect();
    channelChanged.Disconnect();
    sourceCreated.Disconnect();
    pushToSignals.clear();

    ff_format_desc_free(formatList);
}

// Widgets of settings this platform does not have.
void VYNBasicSettings::DeleteUnusedWidgets()
{
    auto drop = [](auto *&widget) {
        delete widget;
        widget = nullptr;
    };

    if (!vyn_audio_monitoring_available()) {
        drop(ui->monitoringDeviceLabel);
        drop(ui->monitoringDevice);
    }
    drop(ui->rendererLabel);
    drop(ui->renderer);
    drop(ui->adapterLabel);
    drop(ui->adapter);
    drop(ui->processPriorityLabel);
    drop(ui->processPriority);
    drop(ui->enableNewSocketLoop);
    drop(ui->enableLowLatencyMode);
    drop(ui->hideVYNFromCapture);
    drop(ui->disableAudioDucking);
}

// The addresses the RTMP output can bind to, as the output type lists them.
void VYNBasicSettings::FillBindToIP()
{
    vyn_properties_t *props = vyn_get_output_properties("rtmp_output");
    vyn_property_t *bindIP = vyn_properties_get(props, "bind_ip");
    size_t count = bindIP ? vyn_property_list_item_count(bindIP) : 0;
    for (size_t i = 0; i < count; i++) {
        ui->bindToIP->addItem(QString::fromUtf8(vyn_property_list_item_name(bindIP, i)),
                              QString::fromUtf8(vyn_property_list_item_string(bindIP, i)));
    }
    vyn_properties_destroy(props);
}

void VYNBasicSettings::SetAccessibleNames()
{
    QAbstractButton *tracks[][6] = {
        {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3, ui->advOutTrack4, ui->advOutTrack5, ui->advOutTrack6},
        {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3, ui->advOutRecTrack4, ui->advOutRecTrack5,
         ui->advOutRecTrack6},
        {ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3, ui->advOutFFTrack4, ui->advOutFFTrack5,
         ui->advOutFFTrack6}};
    for (auto &row : tracks) {
        for (int i = 0; i < 6; i++) {
            std::string key = "Basic.Settings.Output.Adv.Audio.Track" + std::to_string(i + 1);
            row[i]->setAccessibleName(QTStr(key.c_str()));
        }
    }
    ui->snappingEnabled->setAccessibleName(QTStr("Basic.Settings.General.Snapping"));
    ui->systemTrayEnabled->setAccessibleName(QTStr("Basic.Settings.General.SysTray"));
    ui->label_31->setAccessibleName(QTStr("Basic.Settings.Output.Adv.Recording.RecType"));
    ui->streamDelayEnable->setAccessibleName(QTStr("Basic.Settings.Advanced.StreamDelay"));
    ui->reconnectEnable->setAccessibleName(QTStr("Basic.Settings.Output.Reconnect"));
}

// ---------------------------------------------------------------------------
// Engine signals: they arrive on any thread and only post to the dialog.

void VYNBasicSettings::SourceChanged(void *data, calldata_t *params)
{
    auto *source = static_cast<vyn_source_t *>(calldata_ptr(params, "source"));
    if (source && (vyn_source_get_output_flags(source) & VYN_SOURCE_AUDIO))
        QMetaObject::invokeMethod(static_cast<VYNBasicSettings *>(data), "ReloadAudioSources", Qt::QueuedConnection);
}

void VYNBasicSettings::HotkeyRegistered(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<VYNBasicSettings *>(data), "ReloadHotkeys", Qt::AutoConnection);
}

void VYNBasicSettings::HotkeyUnregistered(void *data, calldata_t *params)
{
    auto *key = static_cast<vyn_hotkey_t *>(calldata_ptr(params, "key"));
    vyn_hotkey_id id = vyn_hotkey_get_id(key);
    QMetaObject::invokeMethod(static_cast<VYNBasicSettings *>(data), "ReloadHotkeys", Qt::AutoConnection,
                              Q_ARG(vyn_hotkey_id, id));
}

// ---------------------------------------------------------------------------
// Change tracking

void VYNBasicSettings::HookWidget(QWidget *widget, const char *signal, const char *slot)
{
    QObject::connect(widget, signal, this, slot);
    widget->setProperty("changed", QVariant(false));
}

bool VYNBasicSettings::WidgetChanged(QWidget *widget)
{
    return widget->property("changed").toBool();
}

bool &VYNBasicSettings::PageChanged(Page page)
{
    bool *flags[] = {&generalChanged, &stream1Changed, &outputsChanged, &audioChanged,
                     &videoChanged,   &hotkeysChanged, &a11yChanged,    &advancedChanged};
    return *flags[page];
}

bool VYNBasicSettings::AnyPageChanged()
{
    for (int page = 0; page < PageCount; page++) {
        if (PageChanged(Page(page)))
            return true;
    }
    return false;
}

// Marks the page of the widget whose signal arrived as changed by the user.
#define VYN_PAGE_CHANGED(flag)                                                                                         \
    if (loading)                                                                                                       \
        return;                                                                                                        \
    flag = true;                                                                                                       \
    if (QObject *changed = sender())                                                                                   \
        changed->setProperty("changed", true);                                                                         \
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(true);

void VYNBasicSettings::GeneralChanged()
{
    VYN_PAGE_CHANGED(generalChanged)
}

void VYNBasicSettings::Stream1Changed()
{
    VYN_PAGE_CHANGED(stream1Changed)
}

void VYNBasicSettings::OutputsChanged()
{
    VYN_PAGE_CHANGED(outputsChanged)
}

void VYNBasicSettings::AudioChanged()
{
    VYN_PAGE_CHANGED(audioChanged)
}

void VYNBasicSettings::VideoChanged()
{
    VYN_PAGE_CHANGED(videoChanged)
}

void VYNBasicSettings::A11yChanged()
{
    VYN_PAGE_CHANGED(a11yChanged)
}

void VYNBasicSettings::AdvancedChanged()
{
    VYN_PAGE_CHANGED(advancedChanged)
}

void VYNBasicSettings::VideoChangedResolution()
{
    if (loading || !ValidResolutions(ui.get()))
        return;
    VYN_PAGE_CHANGED(videoChanged)
}

void VYNBasicSettings::AdvancedChangedRestart()
{
    if (loading)
        return;
    ui->advancedMsg->setText(QTStr("Basic.Settings.ProgramRestart"));
    VYN_PAGE_CHANGED(advancedChanged)
}

#undef VYN_PAGE_CHANGED

bool VYNBasicSettings::AudioWidgetsChanged()
{
    std::vector<QWidget *> widgets = {ui->sampleRate,      ui->channelSetup,        ui->meterDecayRate,
                                      ui->peakMeterType,   ui->desktopAudioDevice1, ui->desktopAudioDevice2,
                                      ui->auxAudioDevice1, ui->auxAudioDevice2,     ui->auxAudioDevice3,
                                      ui->auxAudioDevice4, ui->lowLatencyBuffering};
    for (const PushToRow &row : pushToRows) {
        widgets.insert(widgets.end(), {row.pushToMute.data(), row.pushToMuteDelay.data(), row.pushToTalk.data(),
                                       row.pushToTalkDelay.data()});
    }
    for (QWidget *widget : widgets) {
        if (widget && widget->property("changed").toBool())
            return true;
    }
    return false;
}

// The sample rate, the speaker layout and low-latency buffering need a
// restart; once all three are back where they were, only the page's other
// changes keep it dirty.
void VYNBasicSettings::AudioChangedRestart()
{
    if (loading)
        return;

    QObject *changed = sender();
    bool asOpened = ui->channelSetup->currentIndex() == channelIndex &&
                    ui->sampleRate->currentIndex() == sampleRateIndex &&
                    ui->lowLatencyBuffering->isChecked() == llBufferingEnabled;
    if (asOpened) {
        // Values that are back where they were are no longer changes.
        ui->audioMsg->setText("");
        for (QWidget *widget :
             {(QWidget *)ui->sampleRate, (QWidget *)ui->channelSetup, (QWidget *)ui->lowLatencyBuffering})
            widget->setProperty("changed", false);
        audioChanged = AudioWidgetsChanged();
    } else {
        ui->audioMsg->setText(QTStr("Basic.Settings.ProgramRestart"));
        if (changed)
            changed->setProperty("changed", true);
        audioChanged = true;
    }
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(AnyPageChanged());
}

void VYNBasicSettings::HotkeysChanged()
{
    if (loading)
        return;

    hotkeysChanged = false;
    for (const auto &[pressed, widget] : hotkeys) {
        if (widget && widget->Changed()) {
            hotkeysChanged = true;
            break;
        }
    }
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(AnyPageChanged());
}

// ---------------------------------------------------------------------------
// Loading and saving

void VYNBasicSettings::LoadSettings(bool changedOnly)
{
    if (!changedOnly || generalChanged)
        LoadGeneralSettings();
    if (!changedOnly || stream1Changed)
        LoadStream1Settings();
    if (!changedOnly || outputsChanged)
        LoadOutputSettings();
    if (!changedOnly || audioChanged)
        LoadAudioSettings();
    if (!changedOnly || videoChanged)
        LoadVideoSettings();
    if (!changedOnly || hotkeysChanged)
        LoadHotkeySettings();
    if (!changedOnly || a11yChanged)
        LoadA11ySettings();
    if (!changedOnly || advancedChanged)
        LoadAdvancedSettings();
}

void VYNBasicSettings::PageSaveFailed(Page page, const QString &what)
{
    failedPages |= 1u << page;
    if (!saveErrors.contains(what))
        saveErrors << what;
}

// Applies the video pages to the engine. While an output runs the engine
// keeps its video; the pages that need a reset are disabled then, so that
// refusal only matters when the video page itself was changed.
void VYNBasicSettings::ApplyVideoSettings()
{
    if (!videoChanged && !advancedChanged)
        return;

    int ret = main->ResetVideo();
    if (ret == VYN_VIDEO_SUCCESS || (ret == VYN_VIDEO_CURRENTLY_ACTIVE && !videoChanged))
        return;

    blog(LOG_ERROR, "Settings: the video could not be reset (error %d)", ret);
    QString what = QTStr("Basic.Settings.SaveFailed.Video").arg(ret);
    if (videoChanged)
        PageSaveFailed(VideoPage, what);
    if (advancedChanged)
        PageSaveFailed(AdvancedPage, what);
}

// Both configuration files are written whole or not at all; a page whose
// keys may not have reached the disk stays dirty, so the next Apply or OK
// writes it again.
void VYNBasicSettings::WriteConfigFiles()
{
    struct {
        config_t *config;
        const char *key;
    } files[] = {{main->Config(), "Basic.Settings.SaveFailed.Profile"},
                 {App()->GlobalConfigFile(), "Basic.Settings.SaveFailed.Global"}};

    for (const auto &file : files) {
        if (config_save_safe(file.config, "tmp", nullptr) == CONFIG_SUCCESS)
            continue;
        blog(LOG_ERROR, "Settings: %s", Str(file.key));
        for (int page = 0; page < PageCount; page++) {
            if (PageChanged(Page(page)))
                PageSaveFailed(Page(page), QTStr(file.key));
        }
    }
}

void VYNBasicSettings::UpdateRestartFlag()
{
    restart = ui->language->currentIndex() != prevLangIndex || ui->channelSetup->currentIndex() != channelIndex ||
              ui->sampleRate->currentIndex() != sampleRateIndex ||
              (ui->browserHWAccel && ui->browserHWAccel->isChecked() != prevBrowserAccel);
}

void VYNBasicSettings::SaveSettings()
{
    failedPages = 0;
    saveErrors.clear();

    if (generalChanged)
        SaveGeneralSettings();
    if (stream1Changed)
        SaveStream1Settings();
    if (outputsChanged)
        SaveOutputSettings();
    if (audioChanged)
        SaveAudioSettings();
    if (videoChanged)
        SaveVideoSettings();
    if (hotkeysChanged)
        SaveHotkeySettings();
    if (a11yChanged)
        SaveA11ySettings();
    if (advancedChanged)
        SaveAdvancedSettings();

    ApplyVideoSettings();
    WriteConfigFiles();
    // The outputs are rebuilt from the keys once they are kept: a handler
    // that cannot be built is reported and the outputs stay off, while the
    // profile keeps what the user applied.
    if (outputsChanged)
        main->RebuildOutputs();
    main->SaveProject();

    QStringList words;
    for (int page = 0; page < PageCount; page++) {
        if (PageChanged(Page(page)))
            words << pageWords[page];
    }
    if (!words.isEmpty()) {
        blog(LOG_INFO, "Settings changed (%s)", words.join(", ").toUtf8().constData());
        blog(LOG_INFO, "------------------------------------------------");
    }

    UpdateRestartFlag();

    if (!saveErrors.isEmpty()) {
        VYNMessageBox::warning(this, QTStr("Basic.Settings.SaveFailed.Title"),
                               QTStr("Basic.Settings.SaveFailed.Text") + "\n\n" + saveErrors.join("\n"));
    }
}

void VYNBasicSettings::ClearChanged()
{
    for (int page = 0; page < PageCount; page++) {
        if (!(failedPages & (1u << page)))
            PageChanged(Page(page)) = false;
    }
    ui->buttonBox->button(QDialogButtonBox::Apply)->setEnabled(AnyPageChanged());
}

void VYNBasicSettings::ClearAllChanged()
{
    failedPages = 0;
    ClearChanged();
}

void VYNBasicSettings::RestoreSavedTheme()
{
    if (savedTheme != App()->GetThemeName())
        App()->SetTheme(savedTheme);
}

// Yes saves, No discards what is pending and reloads the pages it touched,
// Cancel keeps the dialog open. A restart that an earlier Apply made
// necessary stays requested whatever is discarded now.
bool VYNBasicSettings::QueryChanges()
{
    // A request to end the program drops what is pending without asking,
    // also when it comes while the question is open.
    QMessageBox::StandardButton button = QMessageBox::No;
    if (!ProgramEndRequested())
        button = VYNMessageBox::question(this, QTStr("Basic.Settings.ConfirmTitle"), QTStr("Basic.Settings.Confirm"),
                                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (ProgramEndRequested())
        button = QMessageBox::No;

    if (button == QMessageBox::Cancel)
        return false;

    if (button == QMessageBox::Yes) {
        SaveSettings();
        ClearChanged();
        return !AnyPageChanged();
    }

    RestoreSavedTheme();
    LoadSettings(true);
    ClearAllChanged();
    return true;
}

bool VYNBasicSettings::AskIfCanCloseSettings()
{
    bool canClose = AnyPageChanged() ? QueryChanges() : true;

    if (authReloadPending) {
        Auth::Save();
        Auth::Load();
        authReloadPending = false;
    }
    return canClose;
}

void VYNBasicSettings::closeEvent(QCloseEvent *event)
{
    if (!AskIfCanCloseSettings())
        event->ignore();
}

void VYNBasicSettings::reject()
{
    if (AskIfCanCloseSettings())
        close();
}

void VYNBasicSettings::on_buttonBox_clicked(QAbstractButton *button)
{
    switch (ui->buttonBox->buttonRole(button)) {
    case QDialogButtonBox::AcceptRole:
        SaveSettings();
        ClearChanged();
        // A page that could not be saved keeps the dialog open.
        if (!AnyPageChanged())
            close();
        break;
    case QDialogButtonBox::ApplyRole:
        SaveSettings();
        ClearChanged();
        break;
    case QDialogButtonBox::RejectRole:
        RestoreSavedTheme();
        ClearAllChanged();
        close();
        break;
    default:
        break;
    }
}

void VYNBasicSettings::on_theme_activated(int index)
{
    App()->SetTheme(ui->theme->itemData(index).toString().toStdString());
}

// ---------------------------------------------------------------------------
// Writing one widget's value into the profile, when the user changed it

void VYNBasicSettings::SaveCombo(QComboBox *widget, const char *section, const char *value)
{
    if (widget->property("changed").toBool())
        config_set_string(main->Config(), section, value, widget->currentText().toUtf8().constData());
}

void VYNBasicSettings::SaveComboData(QComboBox *widget, const char *section, const char *value)
{
    if (widget->property("changed").toBool()) {
        QString data = widget->currentIndex() == -1 ? QString() : widget->currentData().toString();
        config_set_string(main->Config(), section, value, data.toUtf8().constData());
    }
}

void VYNBasicSettings::SaveCheckBox(QAbstractButton *widget, const char *section, const char *value, bool invert)
{
    if (widget->property("changed").toBool())
        config_set_bool(main->Config(), section, value, widget->isChecked() != invert);
}

void VYNBasicSettings::SaveEdit(QLineEdit *widget, const char *section, const char *value)
{
    if (widget->property("changed").toBool())
        config_set_string(main->Config(), section, value, widget->text().toUtf8().constData());
}

void VYNBasicSettings::SaveSpinBox(QSpinBox *widget, const char *section, const char *value)
{
    if (widget->property("changed").toBool())
        config_set_int(main->Config(), section, value, widget->value());
}

// ---------------------------------------------------------------------------
// Look

// The form's size suits a large screen; on a small one the dialog takes what
// the screen offers, less the window frame the parent window shows, and the
// long pages scroll.
void VYNBasicSettings::FitToScreen()
{
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;

    QSize frame(0, 0);
    if (owner && owner->isVisible())
        frame = owner->frameGeometry().size() - owner->geometry().size();

    QSize available = screen->availableGeometry().size() - frame;
    resize(size().boundedTo(available).expandedTo(minimumSizeHint()));
}

void VYNBasicSettings::SetPageIcon(int row, const QIcon &icon)
{
    if (QListWidgetItem *item = ui->listWidget->item(row))
        item->setIcon(icon);
}

bool EncoderAvailable(const char *encoder)
{
    const char *val;
    for (size_t i = 0; vyn_enum_encoder_types(i, &val); i++) {
        if (val && encoder && strcmp(val, encoder) == 0)
            return true;
    }
    return false;
}
