// The Advanced page: exit confirmation, video colour format, space and range,
// display sync, the audio monitoring device, recording file names, stream
// delay, reconnection, network, browser acceleration and hotkey focus.
//
// Stored values the lists do not offer (an unplugged monitoring device, an
// address the machine no longer has) are shown greyed at the top of their
// list and saved back as they are unless the user picks another item.

#include "settings/window_basic_settings.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardItemModel>

#include <util/config-file.h>

#include "main-window/window_basic_main.hpp"
#include "shell/platform.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_settings.h"

namespace
{

// Selects the item whose data is the value; false when there is none.
bool SelectByData(QComboBox *combo, const char *value)
{
    // A null value is looked up as the empty string, so it matches only an item whose data is
    // empty. findData compares against each item's user-role data, which here is the configuration
    // string given to addItem.
    int index = combo->findData(QString::fromUtf8(value ? value : ""));
    if (index == -1)
        return false;
    combo->setCurrentIndex(index);
    return true;
}

// Shows a stored value the list does not offer as a disabled first item.
void SetInvalidValue(QComboBox *combo, const char *name, const char *data)
{
    // The entry goes in front of every offered item, and its data is the stored string. While it
    // stays selected, saving the combo's data writes back exactly what was read. A null name or
    // data becomes an empty string.
    combo->insertItem(0, QString::fromUtf8(name ? name : ""), QString::fromUtf8(data ? data : ""));
    // Greying the entry needs the standard item model that a QComboBox uses by default. With any
    // other model the entry is still inserted, but it is neither disabled nor selected, and the
    // combo keeps its previous selection.
    if (auto *model = qobject_cast<QStandardItemModel *>(combo->model())) {
        // With NoItemFlags the entry cannot be chosen from the list, so once the user picks
        // another item there is no way back to it.
        model->item(0)->setFlags(Qt::NoItemFlags);
        combo->setCurrentIndex(0);
    }
}

// Each pair is a translation key for the visible text and the string stored as the item's data.
// Items are appended in the order given, and that order fixes their indices.
void AddItems(QComboBox *combo, std::initializer_list<std::pair<const char *, const char *>> items)
{
    for (const auto &[key, data] : items)
        combo->addItem(QTStr(key), data);
}

} // namespace

// LoadAdvancedSettings matches these data strings and SaveAdvancedSettings writes them under
// Video/ColorFormat. UpdateColorFormatSpaceWarning compares them by name.
void VYNBasicSettings::LoadColorFormats()
{
    AddItems(ui->colorFormat, {{"Basic.Settings.Advanced.Video.ColorFormat.NV12", "NV12"},
                               {"Basic.Settings.Advanced.Video.ColorFormat.I420", "I420"},
                               {"Basic.Settings.Advanced.Video.ColorFormat.I444", "I444"},
                               {"Basic.Settings.Advanced.Video.ColorFormat.P010", "P010"},
                               {"Basic.Settings.Advanced.Video.ColorFormat.I010", "I010"},
                               {"Basic.Settings.Advanced.Video.ColorFormat.RGB", "RGB"}});
}

// Order matters: UpdateColorFormatSpaceWarning treats indices 3 and 4, the 2100PQ and 2100HLG
// entries, as the HDR spaces. Inserting an item before them changes which spaces warn.
void VYNBasicSettings::LoadColorSpaces()
{
    AddItems(ui->colorSpace, {{"Basic.Settings.Advanced.Video.ColorSpace.sRGB", "sRGB"},
                              {"Basic.Settings.Advanced.Video.ColorSpace.709", "709"},
                              {"Basic.Settings.Advanced.Video.ColorSpace.601", "601"},
                              {"Basic.Settings.Advanced.Video.ColorSpace.2100PQ", "2100PQ"},
                              {"Basic.Settings.Advanced.Video.ColorSpace.2100HLG", "2100HLG"}});
}

void VYNBasicSettings::LoadColorRanges()
{
    AddItems(ui->colorRange, {{"Basic.Settings.Advanced.Video.ColorRange.Partial", "Partial"},
                              {"Basic.Settings.Advanced.Video.ColorRange.Full", "Full"}});
}

// The first item is the system default, with data "default". Each device the engine enumerates
// follows, with its name as text and its id as data; LoadAdvancedSettings matches the stored id
// against that data.
void VYNBasicSettings::FillAudioMonitoringDevices()
{
    QComboBox *combo = ui->monitoringDevice;
    combo->addItem(QTStr("Basic.Settings.Advanced.Audio.MonitoringDevice.Default"), "default");
    vyn_enum_audio_monitoring_devices(
        [](void *data, const char *name, const char *id) {
            static_cast<QComboBox *>(data)->addItem(QString::fromUtf8(name), QString::fromUtf8(id));
            return true;
        },
        combo);
}

void VYNBasicSettings::LoadAdvancedSettings()
{
    config_t *profile = main->Config();
    config_t *global = App()->GlobalConfigFile();
    // Without audio monitoring on this platform, the stored device name and id are neither read
    // nor saved, and the combo is left as filled.
    const bool monitoring = vyn_audio_monitoring_available();

    const char *videoColorFormat = config_get_string(profile, "Video", "ColorFormat");
    const char *videoColorSpace = config_get_string(profile, "Video", "ColorSpace");
    const char *videoColorRange = config_get_string(profile, "Video", "ColorRange");
    uint32_t sdrWhiteLevel = uint32_t(config_get_uint(profile, "Video", "SdrWhiteLevel"));
    uint32_t hdrNominalPeakLevel = uint32_t(config_get_uint(profile, "Video", "HdrNominalPeakLevel"));

    QString monitorName, monitorId;
    if (monitoring) {
        monitorName = QString::fromUtf8(config_get_string(profile, "Audio", "MonitoringDeviceName"));
        monitorId = QString::fromUtf8(config_get_string(profile, "Audio", "MonitoringDeviceId"));
    }

    bool enableDelay = config_get_bool(profile, "Output", "DelayEnable");
    int delaySec = int(config_get_int(profile, "Output", "DelaySec"));
    bool preserveDelay = config_get_bool(profile, "Output", "DelayPreserve");
    bool reconnect = config_get_bool(profile, "Output", "Reconnect");
    int retryDelay = int(config_get_int(profile, "Output", "RetryDelay"));
    int maxRetries = int(config_get_int(profile, "Output", "MaxRetries"));
    const char *filename = config_get_string(profile, "Output", "FilenameFormatting");
    bool overwriteIfExists = config_get_bool(profile, "Output", "OverwriteIfExists");
    const char *bindIP = config_get_string(profile, "Output", "BindIP");
    const char *rbPrefix = config_get_string(profile, "SimpleOutput", "RecRBPrefix");
    const char *rbSuffix = config_get_string(profile, "SimpleOutput", "RecRBSuffix");
    bool replayBuf = config_get_bool(profile, "AdvOut", "RecRB");
    int rbTime = int(config_get_int(profile, "AdvOut", "RecRBTime"));
    int rbSize = int(config_get_int(profile, "AdvOut", "RecRBSize"));
    bool autoRemux = config_get_bool(profile, "Video", "AutoRemux");
    const char *hotkeyFocusType = config_get_string(global, "General", "HotkeyFocusType");
    bool dynBitrate = config_get_bool(profile, "Output", "DynamicBitrate");
    bool confirmOnExit = config_get_bool(global, "General", "ConfirmOnExit");

    // While loading is set, the filename and vsync handlers return early. The setText and
    // setChecked calls below therefore neither strip text nor change which widgets are enabled.
    loading = true;
    ui->confirmOnExit->setChecked(confirmOnExit);

    // The match is by stored id. The stored name is used only on a miss, as the text of the
    // inserted greyed entry.
    if (monitoring && !SelectByData(ui->monitoringDevice, monitorId.toUtf8().constData()))
        SetInvalidValue(ui->monitoringDevice, monitorName.toUtf8().constData(), monitorId.toUtf8().constData());

    ui->filenameFormatting->setText(QString::fromUtf8(filename));
    ui->overwriteIfExists->setChecked(overwriteIfExists);
    ui->simpleRBPrefix->setText(QString::fromUtf8(rbPrefix));
    ui->simpleRBSuffix->setText(QString::fromUtf8(rbSuffix));
    ui->advReplayBuf->setChecked(replayBuf);
    ui->advRBSecMax->setValue(rbTime);
    ui->advRBMegsMax->setValue(rbSize);
    ui->reconnectEnable->setChecked(reconnect);
    ui->reconnectRetryDelay->setValue(retryDelay);
    ui->reconnectMaxRetries->setValue(maxRetries);
    ui->streamDelaySec->setValue(delaySec);
    ui->streamDelayPreserve->setChecked(preserveDelay);
    ui->streamDelayEnable->setChecked(enableDelay);
    ui->autoRemux->setChecked(autoRemux);
    ui->dynBitrate->setChecked(dynBitrate);

    // A stored value that none of the items carries is ignored here, so the combo stays on
    // whatever it showed before; only the monitoring device and bind address get an inserted
    // entry.
    SelectByData(ui->colorFormat, videoColorFormat);
    SelectByData(ui->colorSpace, videoColorSpace);
    SelectByData(ui->colorRange, videoColorRange);
    ui->sdrWhiteLevel->setValue(int(sdrWhiteLevel));
    ui->hdrNominalPeakLevel->setValue(int(hdrNominalPeakLevel));

    // The bind address is stored as a single string, so it serves as both the label and the data
    // of the inserted entry.
    if (!SelectByData(ui->bindToIP, bindIP))
        SetInvalidValue(ui->bindToIP, bindIP, bindIP);

    // While video is active the whole advanced video container is disabled, but its widgets still
    // show the values just loaded.
    if (vyn_video_active())
        ui->advancedVideoContainer->setEnabled(false);

    bool disableOSXVSync = config_get_bool(global, "Video", "DisableOSXVSync");
    bool resetOSXVSync = config_get_bool(global, "Video", "ResetOSXVSyncOnExit");
    ui->disableOSXVSync->setChecked(disableOSXVSync);
    ui->resetOSXVSync->setChecked(resetOSXVSync);
    // This is set directly because on_disableOSXVSync_toggled ignores the toggle while loading.
    // The reset option can be edited only while vsync is disabled.
    ui->resetOSXVSync->setEnabled(disableOSXVSync);

    ui->browserHWAccel->setChecked(config_get_bool(global, "General", "BrowserHWAccel"));
    // Read back from the checkbox after setting it, so prevBrowserAccel holds the same value the
    // page starts from.
    prevBrowserAccel = ui->browserHWAccel->isChecked();

    SelectByData(ui->hotkeyFocusType, hotkeyFocusType);

    loading = false;
}

void VYNBasicSettings::SaveAdvancedSettings()
{
    config_t *profile = main->Config();
    config_t *global = App()->GlobalConfigFile();
    const bool monitoring = vyn_audio_monitoring_available();
    // Read before SaveComboData below overwrites MonitoringDeviceId, so the comparison at the end
    // sees the id stored before this save. A null string becomes empty, and without monitoring the
    // id stays empty.
    std::string storedMonitorId = monitoring ? config_get_string(profile, "Audio", "MonitoringDeviceId") ?: "" : "";

    config_set_bool(global, "General", "BrowserHWAccel", ui->browserHWAccel->isChecked());

    // A current index of -1 means nothing is selected, and an empty string is stored in that case.
    if (WidgetChanged(ui->hotkeyFocusType)) {
        QString type =
            ui->hotkeyFocusType->currentIndex() == -1 ? QString() : ui->hotkeyFocusType->currentData().toString();
        config_set_string(global, "General", "HotkeyFocusType", type.toUtf8().constData());
    }
    if (WidgetChanged(ui->disableOSXVSync)) {
        bool disable = ui->disableOSXVSync->isChecked();
        config_set_bool(global, "Video", "DisableOSXVSync", disable);
        // The platform vsync is switched as soon as the page is saved, to the opposite of the
        // checkbox.
        EnableOSXVSync(!disable);
    }
    if (WidgetChanged(ui->resetOSXVSync))
        config_set_bool(global, "Video", "ResetOSXVSyncOnExit", ui->resetOSXVSync->isChecked());

    SaveComboData(ui->colorFormat, "Video", "ColorFormat");
    SaveComboData(ui->colorSpace, "Video", "ColorSpace");
    SaveComboData(ui->colorRange, "Video", "ColorRange");
    SaveSpinBox(ui->sdrWhiteLevel, "Video", "SdrWhiteLevel");
    SaveSpinBox(ui->hdrNominalPeakLevel, "Video", "HdrNominalPeakLevel");
    if (monitoring) {
        SaveCombo(ui->monitoringDevice, "Audio", "MonitoringDeviceName");
        SaveComboData(ui->monitoringDevice, "Audio", "MonitoringDeviceId");
    }

    if (WidgetChanged(ui->confirmOnExit))
        config_set_bool(global, "General", "ConfirmOnExit", ui->confirmOnExit->isChecked());

    SaveEdit(ui->filenameFormatting, "Output", "FilenameFormatting");
    SaveEdit(ui->simpleRBPrefix, "SimpleOutput", "RecRBPrefix");
    SaveEdit(ui->simpleRBSuffix, "SimpleOutput", "RecRBSuffix");
    SaveCheckBox(ui->overwriteIfExists, "Output", "OverwriteIfExists");
    SaveCheckBox(ui->streamDelayEnable, "Output", "DelayEnable");
    SaveSpinBox(ui->streamDelaySec, "Output", "DelaySec");
    SaveCheckBox(ui->streamDelayPreserve, "Output", "DelayPreserve");
    SaveCheckBox(ui->reconnectEnable, "Output", "Reconnect");
    SaveSpinBox(ui->reconnectRetryDelay, "Output", "RetryDelay");
    SaveSpinBox(ui->reconnectMaxRetries, "Output", "MaxRetries");
    // The selected entry is saved by its data. This includes the greyed entry that carries an
    // address the machine no longer has.
    SaveComboData(ui->bindToIP, "Output", "BindIP");
    SaveCheckBox(ui->autoRemux, "Video", "AutoRemux");
    SaveCheckBox(ui->dynBitrate, "Output", "DynamicBitrate");

    // The engine's device is switched only when the selected id differs from the one stored before
    // this save, so saving an unchanged page does not reset monitoring. The default entry's id is
    // "default".
    if (monitoring && ui->monitoringDevice->currentIndex() != -1) {
        QString name = ui->monitoringDevice->currentText();
        QString id = ui->monitoringDevice->currentData().toString();
        if (id.toStdString() != storedMonitorId) {
            vyn_set_audio_monitoring_device(name.toUtf8().constData(), id.toUtf8().constData());
            blog(LOG_INFO, "Audio monitoring device:\n\tname: %s\n\tid: %s", name.toUtf8().constData(),
                 id.toUtf8().constData());
        }
    }
}

void VYNBasicSettings::UpdateColorFormatSpaceWarning()
{
    // The warning depends on the format's data string and the space's index. For example: index 3
    // (2100PQ) with NV12 gives FormatWarning2100, and index 3 with P010 gives none. 709 with I010
    // gives FormatWarning10BitSdr, 709 with RGB gives FormatWarning, and NV12 in any SDR space
    // gives no text.
    const QString format = ui->colorFormat->currentData().toString();
    const int space = ui->colorSpace->currentIndex();
    const bool hdr = space == 3 || space == 4;

    const char *key = nullptr;
    if (hdr) {
        if (format == "I010")
            key = "Basic.Settings.Advanced.FormatWarning";
        else if (format != "P010")
            key = "Basic.Settings.Advanced.FormatWarning2100";
    } else if (format == "I010" || format == "P010") {
        key = "Basic.Settings.Advanced.FormatWarning10BitSdr";
    } else if (format != "NV12") {
        key = "Basic.Settings.Advanced.FormatWarning";
    }
    // An empty text clears any earlier warning once the pair becomes acceptable.
    ui->advancedMsg2->setText(key ? QTStr(key) : QString());
}

void VYNBasicSettings::on_colorFormat_currentIndexChanged(int)
{
    UpdateColorFormatSpaceWarning();
}

void VYNBasicSettings::on_colorSpace_currentIndexChanged(int)
{
    UpdateColorFormatSpaceWarning();
}

// A file name cannot hold a colon on this system.
// However the text came (typed, pasted, set by a screen reader), a colon,
// which no file name on the Mac may hold, is taken out.
void VYNBasicSettings::on_filenameFormatting_textChanged(const QString &text)
{
    // Skipped while loading, so a stored name is shown exactly as stored.
    if (loading)
        return;
    QString safe = text;
    // Every colon is removed, not only one just typed, so pasted text is cleaned in a single pass.
    safe.remove(QRegularExpression("[:]"));
    if (safe != text) {
        int cursor = ui->filenameFormatting->cursorPosition();
        // setText emits textChanged again. That call finds no colon, so safe equals text and the
        // recursion stops after one level.
        ui->filenameFormatting->setText(safe);
        // The cursor moves back by the number of colons removed, capped at the new length. For
        // example, typing a colon after "ab" gives "ab:" with the cursor at 3; one character is
        // removed, so the cursor goes to 2, the end of "ab".
        ui->filenameFormatting->setCursorPosition(
            std::min<int>(cursor - int(text.size() - safe.size()), int(safe.size())));
    }
}

void VYNBasicSettings::on_disableOSXVSync_toggled(bool checked)
{
    if (!loading)
        ui->resetOSXVSync->setEnabled(checked);
}

void VYNBasicSettings::UpdateAdvNetworkGroup()
{
    // Without network features, the bind address and dynamic bitrate controls are hidden and a
    // notice is shown in their place.
    bool network = IsServiceOutputHasNetworkFeatures();
    ui->advNetworkDisabled->setVisible(!network);
    ui->bindToIPLabel->setVisible(network);
    ui->bindToIP->setVisible(network);
    ui->dynBitrate->setVisible(network);
}
