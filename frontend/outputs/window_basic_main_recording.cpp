// The main window's side of the recording output: the record and pause
// buttons, the folder and free-space checks before a start, the slots the
// output handler posts, pausing, the free-space check while recording and the
// remux of finished recordings to MP4.
#include "main-window/window_basic_main.hpp"

#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstring>

#include <util/config-file.h>
#include <util/platform.h>
#include <util/util.hpp>

#include <vyn-frontend-api.h>

#include "main-window/vyn_studio_api.hpp"
#include "outputs/advanced_output.hpp"
#include "outputs/window_basic_main_outputs.hpp"
#include "outputs/window_basic_status_bar.hpp"
#include "outputs/window_remux.hpp"
#include "shell/controls_split_button.hpp"
#include "shell/output_file_names.hpp"
#include "shell/output_preflight.hpp"
#include "shell/platform.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{
// Below this a recording or replay buffer does not start, and a running one
// is stopped.
constexpr uint64_t MinimumFreeSpace = 52428800;
// Interval in milliseconds at which RecordingStart starts diskSpaceTimer, so a running recording
// is checked against MinimumFreeSpace once a second.
constexpr int DiskSpaceCheckMs = 1000;
// Time in milliseconds a message from ShowStatusBarMessage stays on the status bar before it
// clears: ten seconds.
constexpr int StatusBarMessageMs = 10000;

// Passes a front-end event to plug-ins through the studio API; while there is no API object the
// event is dropped instead of dereferencing null.
void SendEvent(VYNStudioAPI *api, enum vyn_frontend_event event)
{
    if (api)
        api->on_event(event);
}

// Case-sensitive match that treats a missing config value as no match, so strcmp never sees null.
// IsExactly(nullptr, "FFmpeg") and IsExactly("ffmpeg", "FFmpeg") are both false.
bool IsExactly(const char *value, const char *expected)
{
    return value && strcmp(value, expected) == 0;
}

// Same null rule as IsExactly, but astrcmpi ignores case, so "ffmpeg" matches "FFmpeg".
bool IsIgnoringCase(const char *value, const char *expected)
{
    return value && astrcmpi(value, expected) == 0;
}

// Takes the state icon from the desktop theme and falls back to the bundled resource; the fallback
// is marked as a mask so the platform may tint it like other tray icons.
QIcon TrayStateIcon(const char *themeName, const char *resource)
{
    QIcon fallback(resource);
    fallback.setIsMask(true);
    return QIcon::fromTheme(themeName, fallback);
}
} // namespace

// Keeps the tray menu entry's text in step with the record button; the tray action may not exist.
void VYNBasic::SetRecordButton(const char *text, bool checked)
{
    ui->recordButton->setText(QTStr(text));
    ui->recordButton->setChecked(checked);
    if (trayRecordAction)
        trayRecordAction->setText(ui->recordButton->text());
}

// Qt has already flipped the button's check when this runs, so every path that leaves the output
// unchanged puts the check back by hand.
void VYNBasic::on_recordButton_clicked()
{
    if (RecordingActive()) {
        // The confirmation is asked only while the window is visible; a stop from the tray with
        // the window hidden goes ahead at once.
        if (config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "WarnBeforeStoppingRecord") && isVisible()) {
            QMessageBox::StandardButton button =
                VYNMessageBox::question(this, QTStr("ConfirmStopRecord.Title"), QTStr("ConfirmStopRecord.Text"),
                                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (button == QMessageBox::No) {
                // The click unchecked the button, but the recording runs on, so the check is
                // restored.
                ui->recordButton->setChecked(true);
                return;
            }
        }
        StopRecording();
        return;
    }

    // ExplainOutputsOff reports the build failure and returns true when there is no handler;
    // NoSourcesConfirmation lets the user back out of recording with no sources.
    if (ExplainOutputsOff() || !UIValidation::NoSourcesConfirmation(this)) {
        ui->recordButton->setChecked(false);
        return;
    }

    StartRecording();
}

// Shared by clicks, hotkeys and plug-ins. Each refusal unchecks the button, because the checked
// state is set only by RecordingStart once the engine reports the start.
void VYNBasic::StartRecording()
{
    if (RecordingActive())
        return;
    // With the outputs off nothing starts, so the click's check goes again.
    if (!OutputsBuiltFor("the recording") || disableOutputsCount > 0) {
        ui->recordButton->setChecked(false);
        return;
    }

    // The folder must exist before a start; OutputPathValid lets a custom FFmpeg output that
    // writes no file through.
    if (!OutputPathValid()) {
        OutputPathInvalidMessage();
        ui->recordButton->setChecked(false);
        return;
    }

    // Uses the same free-space floor that CheckDiskSpaceRemaining later applies to a running
    // recording.
    if (LowDiskSpace()) {
        DiskSpaceMessage();
        ui->recordButton->setChecked(false);
        return;
    }

    // Plug-ins hear of the start and the project is saved before the handler is asked, so both
    // happen even when the start then fails.
    SendEvent(api, VYN_FE_RECORDING_STARTING);
    SaveProject();

    // A refused start only reverts the check; the text still reads start because RecordingStart
    // never ran.
    if (!outputHandler->StartRecording())
        ui->recordButton->setChecked(false);
}

// The project is saved and OnDeactivate runs even when no recording is active.
void VYNBasic::StopRecording()
{
    SaveProject();
    // A stop asked for again while the output is stopping is forced.
    if (RecordingActive())
        outputHandler->StopRecording(recordStopPending);
    OnDeactivate();
}

// Slot posted by the handler once the engine's recording has started; only here does the button
// become checked with the stop text.
void VYNBasic::RecordingStart()
{
    // The status bar receives the output so it can follow it; null when the handler is gone.
    ui->statusbar->RecordingStarted(outputHandler ? outputHandler->recordOutput.Get() : nullptr);
    SetRecordButton("Basic.Main.StopRecording", true);

    // Clears a pending stop left from the previous recording, so this recording's first stop is
    // the orderly one and not forced.
    recordStopPending = false;
    SendEvent(api, VYN_FE_RECORDING_STARTED);

    // The isActive check keeps an already running timer from being restarted.
    if (diskSpaceTimer && !diskSpaceTimer->isActive())
        diskSpaceTimer->start(DiskSpaceCheckMs);

    OnActivate();
    // Builds the pause button now that RecordingActive is true, which UpdatePause requires.
    UpdatePause(true);

    blog(LOG_INFO, "==== Recording Start ===============================================");
}

// Slot for the engine's stopping signal: the orderly stop has begun but the file is not yet
// finished.
void VYNBasic::RecordStopping()
{
    // The button stays enabled: a second click sends a forced stop.
    ui->recordButton->setText(QTStr("Basic.Main.StoppingRecording"));
    if (trayRecordAction)
        trayRecordAction->setText(ui->recordButton->text());

    // Makes the next StopRecording pass force=true, so a second stop request ends the recording
    // immediately.
    recordStopPending = true;
    SendEvent(api, VYN_FE_RECORDING_STOPPING);
}

// Slot for the final stop; code is the engine's output code and last_error its message, which may
// be empty.
void VYNBasic::RecordingStop(int code, QString last_error)
{
    ui->statusbar->RecordingStopped();
    SetRecordButton("Basic.Main.StartRecording", false);

    blog(LOG_INFO, "==== Recording Stop ================================================");

    // Visibility is read once so every case agrees: a visible window gets a message box, a hidden
    // one a tray notification with the shorter text.
    bool visible = isVisible();
    auto report = [&](const QString &trayText, const std::function<void()> &box) {
        if (visible)
            box();
        else
            SysTrayNotify(trayText, QSystemTrayIcon::Warning);
    };

    switch (code) {
    // Success shows no box, only the path the handler recorded for the last file.
    case VYN_OUTPUT_SUCCESS:
        if (outputHandler)
            ShowStatusBarMessage(
                QTStr("Basic.StatusBar.RecordingSavedTo").arg(QString::fromStdString(outputHandler->lastRecordPath)));
        break;
    case VYN_OUTPUT_UNSUPPORTED:
        report(QTStr("Output.RecordFail.Unsupported"), [this] {
            VYNMessageBox::critical(this, QTStr("Output.RecordFail.Title"), QTStr("Output.RecordFail.Unsupported"));
        });
        break;
    case VYN_OUTPUT_NO_SPACE:
        report(QTStr("Output.RecordNoSpace.Msg"), [this] {
            VYNMessageBox::warning(this, QTStr("Output.RecordNoSpace.Title"), QTStr("Output.RecordNoSpace.Msg"));
        });
        break;
    // Encoder failures use the variant of the text that carries the engine's error when one
    // arrived.
    case VYN_OUTPUT_ENCODE_ERROR:
        report(QTStr("Output.RecordError.Msg"), [this, &last_error] {
            QString text = last_error.isEmpty() ? QTStr("Output.RecordError.EncodeErrorMsg")
                                                : QTStr("Output.RecordError.EncodeErrorMsg.LastError").arg(last_error);
            VYNMessageBox::warning(this, QTStr("Output.RecordError.Title"), text);
        });
        break;
    // Any other code: the generic message, with the engine's error as a second paragraph when
    // present.
    default:
        report(QTStr("Output.RecordError.Msg"), [this, &last_error] {
            QString text = QTStr("Output.RecordError.Msg");
            if (!last_error.isEmpty())
                text = QString("%1\n\n%2").arg(text, last_error);
            VYNMessageBox::critical(this, QTStr("Output.RecordError.Title"), text);
        });
        break;
    }

    // Plug-ins hear of the stop once the user has closed its message.
    SendEvent(api, VYN_FE_RECORDING_STOPPED);

    if (diskSpaceTimer && diskSpaceTimer->isActive())
        diskSpaceTimer->stop();

    // AutoRemuxTarget decides whether anything is remuxed; here the remux window is shown.
    if (outputHandler)
        AutoRemux(QString::fromStdString(outputHandler->lastRecordPath));

    OnDeactivate();
    // With the recording stopped, UpdatePause removes the pause button.
    UpdatePause(false);
}

// Slot for a split recording moving to a new file: the finished part is reported and remuxed with
// its window hidden while recording goes on.
void VYNBasic::RecordingFileChanged(QString lastRecordingPath)
{
    ShowStatusBarMessage(QTStr("Basic.StatusBar.RecordingSavedTo").arg(lastRecordingPath));
    AutoRemux(lastRecordingPath, true);
}

// Recording folder for the profile's mode: simple mode's FilePath, advanced mode's RecFilePath, or
// FFFilePath when RecType is "FFmpeg". Null without a profile.
const char *VYNBasic::GetCurrentOutputPath()
{
    config_t *profile = Config();
    if (!profile)
        return nullptr;

    if (!AdvancedOutputMode(profile))
        return config_get_string(profile, "SimpleOutput", "FilePath");
    if (!IsExactly(config_get_string(profile, "AdvOut", "RecType"), "FFmpeg"))
        return config_get_string(profile, "AdvOut", "RecFilePath");
    return config_get_string(profile, "AdvOut", "FFFilePath");
}

// Returns false for a null or empty path and for a path that does not exist on disk.
bool VYNBasic::OutputPathValid()
{
    config_t *profile = Config();
    if (AdvancedOutputMode(profile) && IsExactly(config_get_string(profile, "AdvOut", "RecType"), "FFmpeg") &&
        !config_get_bool(profile, "AdvOut", "FFOutputToFile"))
        return true; // the custom output writes no file

    const char *path = GetCurrentOutputPath();
    return path && *path && os_file_exists(path);
}

void VYNBasic::OutputPathInvalidMessage()
{
    blog(LOG_ERROR, "Recording stopped because of bad output path");
    VYNMessageBox::critical(this, QTStr("Output.BadPath.Title"), QTStr("Output.BadPath.Text"));
}

// True only when the free space measured at the output path is below MinimumFreeSpace; a null path
// counts as enough.
bool VYNBasic::LowDiskSpace()
{
    const char *path = GetCurrentOutputPath();
    return path && os_get_free_disk_space(path) < MinimumFreeSpace;
}

void VYNBasic::DiskSpaceMessage()
{
    blog(LOG_ERROR, "Recording stopped because of low disk space");
    VYNMessageBox::critical(this, QTStr("Output.RecordNoSpace.Title"), QTStr("Output.RecordNoSpace.Msg"));
}

// Below the floor the recording stops, and the replay buffer too when the handler has one, before
// the message explains why.
void VYNBasic::CheckDiskSpaceRemaining()
{
    if (!LowDiskSpace())
        return;

    StopRecording();
    if (outputHandler && outputHandler->replayBuffer)
        StopReplayBuffer();

    DiskSpaceMessage();
}

// Keeps a pause button only for an active recording whose setup allows pausing. In simple mode it
// is left out when RecQuality is "Stream"; in standard advanced mode it is left out when the
// recording uses the stream encoder.
void VYNBasic::UpdatePause(bool activate)
{
    if (!activate || !RecordingActive()) {
        // Removes any earlier pause button when there is no active recording to pause.
        delete pauseButton;
        return;
    }

    config_t *profile = Config();
    bool wanted;
    if (!AdvancedOutputMode(profile))
        wanted = !IsExactly(config_get_string(profile, "SimpleOutput", "RecQuality"), "Stream");
    else if (IsIgnoringCase(config_get_string(profile, "AdvOut", "RecType"), "FFmpeg"))
        wanted = !config_get_bool(profile, "AdvOut", "FFOutputToFile");
    else if (auto *advanced = dynamic_cast<AdvancedOutput *>(outputHandler.get()))
        // Also where a recording encoder this machine lacks gave way to it.
        wanted = !advanced->recordUsesStreamEncoder;
    else
        wanted = !IsIgnoringCase(config_get_string(profile, "AdvOut", "RecEncoder"), "none");

    // Any earlier button is removed before building a new one, so repeated calls never leave two
    // in the layout.
    delete pauseButton;
    if (!wanted)
        return;

    pauseButton = new QPushButton();
    pauseButton->setAccessibleName(QTStr("Basic.Main.PauseRecording"));
    pauseButton->setToolTip(QTStr("Basic.Main.PauseRecording"));
    pauseButton->setCheckable(true);
    pauseButton->setChecked(false);
    pauseButton->setProperty("themeID", "pauseIconSmall");
    pauseButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks go to PauseToggled, which asks the engine for the pause state rather than trusting
    // the button's check.
    connect(pauseButton.data(), &QPushButton::clicked, this, &VYNBasic::PauseToggled);
    ui->recordingLayout->addWidget(pauseButton);
}

// Signals are blocked while the check is set, so this state change emits no toggled signal.
void VYNBasic::SetPauseButtonState(bool paused)
{
    const char *text = paused ? "Basic.Main.UnpauseRecording" : "Basic.Main.PauseRecording";
    pauseButton->setAccessibleName(QTStr(text));
    pauseButton->setToolTip(QTStr(text));
    QSignalBlocker blocker(pauseButton);
    pauseButton->setChecked(paused);
}

// Acts only with a pause button, a record output and no pause yet; if the engine refuses to pause,
// nothing in the window changes.
void VYNBasic::PauseRecording()
{
    if (!pauseButton || !outputHandler || !outputHandler->recordOutput || recording_paused.load())
        return;
    if (!vyn_output_pause(outputHandler->recordOutput, true))
        return;

    SetPauseButtonState(true);
    ui->statusbar->RecordingPaused();
    TaskbarOverlaySetStatus(TaskbarOverlayStatusPaused);
    if (trayIcon && trayIcon->isVisible())
        trayIcon->setIcon(TrayStateIcon("vyn-tray-paused", ":/res/images/vyn_paused_macos.svg"));

    // Program-wide flag read by the front-end API and by StartReplayBuffer.
    recording_paused.exchange(true);

    // The second part of the replay buffer split button is disabled while paused and enabled again
    // by UnpauseRecording.
    if (replayBufferButton && replayBufferButton->second())
        replayBufferButton->second()->setEnabled(false);

    SendEvent(api, VYN_FE_RECORDING_PAUSED);

    // Pausing while the replay buffer runs brings up its one-time warning.
    if (replaybuf_active.load())
        ShowReplayBufferPauseWarning();
}

// Mirror of PauseRecording: acts only while paused and changes nothing if the engine refuses to
// unpause.
void VYNBasic::UnpauseRecording()
{
    if (!pauseButton || !outputHandler || !outputHandler->recordOutput || !recording_paused.load())
        return;
    if (!vyn_output_pause(outputHandler->recordOutput, false))
        return;

    SetPauseButtonState(false);
    ui->statusbar->RecordingUnpaused();
    TaskbarOverlaySetStatus(TaskbarOverlayStatusActive);
    if (trayIcon && trayIcon->isVisible())
        trayIcon->setIcon(TrayStateIcon("vyn-tray-active", ":/res/images/tray_active_macos.svg"));

    recording_paused.exchange(false);

    if (replayBufferButton && replayBufferButton->second())
        replayBufferButton->second()->setEnabled(true);

    SendEvent(api, VYN_FE_RECORDING_UNPAUSED);
}

// Deciding by the engine's pause state keeps a button whose check is out of step from toggling the
// wrong way.
void VYNBasic::PauseToggled()
{
    if (!pauseButton || !outputHandler || !outputHandler->recordOutput)
        return;

    if (vyn_output_paused(outputHandler->recordOutput))
        UnpauseRecording();
    else
        PauseRecording();
}

// Skipped for good once the user ticks the box, which is kept in the global config.
void VYNBasic::ShowReplayBufferPauseWarning()
{
    if (config_get_bool(App()->GlobalConfigFile(), "General", "WarnedAboutReplayBufferPausing"))
        return;

    // Opens from the event loop, after the pause or start that asked for it.
    VoidFunc showWarning = [] {
        QMessageBox box(VYNBasic::Get());
        box.setWindowTitle(QTStr("Output.ReplayBuffer.PauseWarning.Title"));
        box.setText(QTStr("Output.ReplayBuffer.PauseWarning.Text"));
        box.setIcon(QMessageBox::Information);
        box.addButton(QMessageBox::Ok);

        // The message box takes ownership of the check box, which is read after exec while the box
        // still exists.
        auto *doNotShowAgain = new QCheckBox(QTStr("DoNotShowAgain"));
        box.setCheckBox(doNotShowAgain);
        box.exec();

        if (doNotShowAgain->isChecked()) {
            config_t *global = App()->GlobalConfigFile();
            config_set_bool(global, "General", "WarnedAboutReplayBufferPausing", true);
            // Saved at once, so the choice holds even if the program ends before its next save.
            config_save_safe(global, "tmp", nullptr);
        }
    };
    // Queued to the application's Exec slot, so the box opens from the event loop after the caller
    // returns.
    QMetaObject::invokeMethod(App(), "Exec", Qt::QueuedConnection, Q_ARG(VoidFunc, showWarning));
}

// Empty when nothing is remuxed: the option is off, the custom FFmpeg output is used, the input is
// empty, or it is AVI. Example: "/rec/a.mkv" has suffix "mkv", becomes "/rec/a." and then
// "/rec/a.mp4".
QString VYNBasic::AutoRemuxTarget(const QString &input)
{
    config_t *profile = Config();
    if (!config_get_bool(profile, "Video", "AutoRemux"))
        return QString();

    if (AdvancedOutputMode(profile) && IsIgnoringCase(config_get_string(profile, "AdvOut", "RecType"), "FFmpeg"))
        return QString();

    if (input.isEmpty())
        return QString();

    QString suffix = QFileInfo(input).suffix();
    if (suffix.compare("avi", Qt::CaseInsensitive) == 0)
        return QString();

    QString output = input;
    // Cuts only the suffix and keeps its dot; an input with no suffix gets a dot added, so
    // "/rec/a" becomes "/rec/a.mp4".
    output.resize(output.size() - suffix.size());
    if (!output.endsWith('.'))
        output += '.';
    output += "mp4";

    // A file split from an MP4 recording is already named so: the remux never
    // writes onto the file it reads, nor onto any other existing file.
    return QString::fromStdString(FreeFileName(output.toStdString(), false));
}

// noShow keeps the remux window hidden; the remux runs either way.
void VYNBasic::AutoRemux(QString input, bool noShow)
{
    QString output = AutoRemuxTarget(input);
    if (output.isEmpty())
        return;

    // The window closes itself once its job is done; it goes with it.
    QString folder = QFileInfo(input).absolutePath();
    auto *remux = new VYNRemux(folder.toUtf8().constData(), this, true);
    remux->setAttribute(Qt::WA_DeleteOnClose);
    if (!noShow)
        remux->show();
    remux->AutoRemux(input, output);
}

// The current message is cleared first, so the new one replaces it at once and runs its full ten
// seconds.
void VYNBasic::ShowStatusBarMessage(const QString &text)
{
    ui->statusbar->clearMessage();
    ui->statusbar->showMessage(text, StatusBarMessageMs);
}
