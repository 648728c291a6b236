// The main window's side of the replay buffer and the virtual camera: their
// split buttons in the controls dock, the start and stop requests with their
// checks, the slots the output handler posts, and saving the replay buffer.
#include "main-window/window_basic_main.hpp"

#include <QMessageBox>
#include <QPushButton>

#include <callback/calldata.h>
#include <callback/proc.h>

#include <vyn-frontend-api.h>

#include "main-window/vyn_studio_api.hpp"
#include "outputs/window_basic_main_outputs.hpp"
#include "outputs/window_basic_status_bar.hpp"
#include "outputs/window_basic_vcam_config.hpp"
#include "shell/controls_split_button.hpp"
#include "shell/output_preflight.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{
// Ten seconds, in milliseconds, for the replay-saved message on the status bar.
constexpr int StatusBarMessageMs = 10000;

// Drops the event when there is no studio API object instead of dereferencing null.
void SendEvent(VYNStudioAPI *api, enum vyn_frontend_event event)
{
    if (api)
        api->on_event(event);
}
} // namespace

// The split button and tray entry exist only while the handler has a replay buffer, so either may
// be missing.
void VYNBasic::SetReplayButton(const char *text, bool checked)
{
    if (replayBufferButton && replayBufferButton->first()) {
        replayBufferButton->first()->setText(QTStr(text));
        replayBufferButton->first()->setChecked(checked);
    }
    if (trayReplayBufferAction)
        trayReplayBufferAction->setText(QTStr(text));
}

// Reverts the check that a refused click left on the split button.
void VYNBasic::UncheckReplayButton()
{
    if (replayBufferButton && replayBufferButton->first())
        replayBufferButton->first()->setChecked(false);
}

void VYNBasic::UncheckVCamButton()
{
    if (vcamButton && vcamButton->first())
        vcamButton->first()->setChecked(false);
}

// Toggle by state: stop while active; with no handler, report the build failure and revert the
// check; otherwise start.
void VYNBasic::ReplayBufferClicked()
{
    if (ReplayBufferActive())
        StopReplayBuffer();
    else if (ExplainOutputsOff())
        UncheckReplayButton();
    else
        StartReplayBuffer();
}

// Each refusal unchecks the button, which only ReplayBufferStart checks. The checks run in turn:
// handler and buffer present, outputs not disabled, sources confirmed, folder valid, enough free
// space.
void VYNBasic::StartReplayBuffer()
{
    if (ReplayBufferActive())
        return;
    // With the outputs off nothing starts, so the click's check goes again.
    if (!OutputsBuiltFor("the replay buffer") || !outputHandler->replayBuffer || disableOutputsCount > 0) {
        UncheckReplayButton();
        return;
    }

    if (!UIValidation::NoSourcesConfirmation(this)) {
        UncheckReplayButton();
        return;
    }
    if (!OutputPathValid()) {
        OutputPathInvalidMessage();
        UncheckReplayButton();
        return;
    }
    if (LowDiskSpace()) {
        DiskSpaceMessage();
        UncheckReplayButton();
        return;
    }

    // Plug-ins hear of the start and the project is saved before the handler is asked, even if the
    // start then fails.
    SendEvent(api, VYN_FE_REPLAY_BUFFER_STARTING);
    SaveProject();

    if (!outputHandler->StartReplayBuffer()) {
        UncheckReplayButton();
        return;
    }

    // Starting while a recording is paused brings up the same one-time warning that pausing does.
    if (recording_paused.load())
        ShowReplayBufferPauseWarning();
}

// The project is saved and OnDeactivate runs even when the buffer was not active; a stop requested
// while stopping is forced.
void VYNBasic::StopReplayBuffer()
{
    if (!outputHandler || !outputHandler->replayBuffer)
        return;

    SaveProject();
    // A stop asked for again while the output is stopping is forced.
    if (outputHandler->ReplayBufferActive())
        outputHandler->StopReplayBuffer(replayBufferStopPending);
    OnDeactivate();
}

// Ignored when the handler was replaced by one without a replay buffer.
void VYNBasic::ReplayBufferStart()
{
    if (!outputHandler || !outputHandler->replayBuffer)
        return;

    SetReplayButton("Basic.Main.StopReplayBuffer", true);
    // Clears a pending stop from the previous run, so the first stop is orderly.
    replayBufferStopPending = false;
    SendEvent(api, VYN_FE_REPLAY_BUFFER_STARTED);
    OnActivate();
    // Adds the save icon now that the buffer is active.
    UpdateReplayBuffer(true);

    blog(LOG_INFO, "==== Replay Buffer Start ===========================================");
}

// The button stays enabled: another click reaches StopReplayBuffer with the pending flag set and
// forces the stop.
void VYNBasic::ReplayBufferStopping()
{
    if (!outputHandler || !outputHandler->replayBuffer)
        return;

    if (replayBufferButton && replayBufferButton->first())
        replayBufferButton->first()->setText(QTStr("Basic.Main.StoppingReplayBuffer"));
    if (trayReplayBufferAction)
        trayReplayBufferAction->setText(QTStr("Basic.Main.StoppingReplayBuffer"));

    replayBufferStopPending = true;
    SendEvent(api, VYN_FE_REPLAY_BUFFER_STOPPING);
}

// A success shows nothing. No space gives a warning, unsupported and other codes a critical box; a
// hidden window gets the same text in the tray.
void VYNBasic::ReplayBufferStop(int code)
{
    if (!outputHandler || !outputHandler->replayBuffer)
        return;

    SetReplayButton("Basic.Main.StartReplayBuffer", false);

    blog(LOG_INFO, "==== Replay Buffer Stop ============================================");

    if (code != VYN_OUTPUT_SUCCESS) {
        const char *message = "Output.RecordError.Msg";
        if (code == VYN_OUTPUT_NO_SPACE)
            message = "Output.RecordNoSpace.Msg";
        else if (code == VYN_OUTPUT_UNSUPPORTED)
            message = "Output.RecordFail.Unsupported";

        if (!isVisible())
            SysTrayNotify(QTStr(message), QSystemTrayIcon::Warning);
        else if (code == VYN_OUTPUT_NO_SPACE)
            VYNMessageBox::warning(this, QTStr("Output.RecordNoSpace.Title"), QTStr(message));
        else if (code == VYN_OUTPUT_UNSUPPORTED)
            VYNMessageBox::critical(this, QTStr("Output.RecordFail.Title"), QTStr(message));
        else
            VYNMessageBox::critical(this, QTStr("Output.RecordError.Title"), QTStr(message));
    }

    // Plug-ins hear of the stop once the user has closed its message.
    SendEvent(api, VYN_FE_REPLAY_BUFFER_STOPPED);
    OnDeactivate();
    UpdateReplayBuffer(false);
}

// The save icon appears only while the buffer is active; a call with activate true but an inactive
// buffer removes it.
void VYNBasic::UpdateReplayBuffer(bool activate)
{
    if (!replayBufferButton)
        return;

    if (activate && ReplayBufferActive())
        replayBufferButton->addIcon(QTStr("Basic.Main.SaveReplay"), "replayIconSmall", &VYNBasic::ReplayBufferSave);
    else
        replayBufferButton->removeIcon();
}

// Asks the replay buffer to write its contents through its "save" procedure; no path comes back
// here, ReplayBufferSaved fetches it.
void VYNBasic::ReplayBufferSave()
{
    if (!outputHandler || !outputHandler->replayBuffer || !outputHandler->ReplayBufferActive())
        return;

    calldata_t cd;
    calldata_init(&cd);
    proc_handler_t *ph = vyn_output_get_proc_handler(outputHandler->replayBuffer);
    proc_handler_call(ph, "save", &cd);
    calldata_free(&cd);
}

void VYNBasic::ReplayBufferSaved()
{
    // A report that arrives after the replay buffer stopped is dropped.
    if (!outputHandler || !outputHandler->replayBuffer || !outputHandler->ReplayBufferActive())
        return;

    calldata_t cd;
    calldata_init(&cd);
    proc_handler_t *ph = vyn_output_get_proc_handler(outputHandler->replayBuffer);
    // The path is read from the call data; a missing path becomes an empty string.
    proc_handler_call(ph, "get_last_replay", &cd);
    const char *lastReplay = calldata_string(&cd, "path");
    QString path = QString::fromUtf8(lastReplay ? lastReplay : "");

    ui->statusbar->clearMessage();
    ui->statusbar->showMessage(QTStr("Basic.StatusBar.ReplayBufferSavedTo").arg(path), StatusBarMessageMs);
    // The call data is freed only after the path was copied into a QString, since lastReplay
    // points into it.
    calldata_free(&cd);

    SendEvent(api, VYN_FE_REPLAY_BUFFER_SAVED);
    // An empty path gives AutoRemuxTarget nothing to do, so nothing is remuxed.
    AutoRemux(path);
}

// Sets up the virtual-camera configuration before building the split button with its settings
// icon.
void VYNBasic::AddVCamButton()
{
    VYNBasicVCamConfig::Init();

    vcamButton =
        new ControlsSplitButton(QTStr("Basic.Main.StartVirtualCam"), "vcamButton", &VYNBasic::VCamButtonClicked);
    vcamButton->addIcon(QTStr("Basic.Main.VirtualCamConfig"), "configIconSmall", &VYNBasic::VCamConfigButtonClicked);
    vcamButton->insert(2);
}

// A start goes ahead only with a handler and confirmed sources; otherwise the click's check is
// reverted.
void VYNBasic::VCamButtonClicked()
{
    if (!VirtualCamActive()) {
        if (!ExplainOutputsOff() && UIValidation::NoSourcesConfirmation(this))
            StartVirtualCam();
        else
            UncheckVCamButton();
        return;
    }
    StopVirtualCam();
}

void VYNBasic::VCamConfigButtonClicked()
{
    // Opens the configuration dialog modally; it blocks until closed.
    VYNBasicVCamConfig config(this);
    config.exec();
}

// Refused when already active, with no handler or virtual camera, or while outputs are disabled;
// the check is then reverted.
void VYNBasic::StartVirtualCam()
{
    if (VirtualCamActive())
        return;
    if (!OutputsBuiltFor("the virtual camera") || !outputHandler->virtualCam || disableOutputsCount > 0) {
        UncheckVCamButton();
        return;
    }

    SaveProject();
    if (!outputHandler->StartVirtualCam())
        UncheckVCamButton();
}

// OnDeactivate runs even when the camera was not active.
void VYNBasic::StopVirtualCam()
{
    if (!outputHandler || !outputHandler->virtualCam)
        return;

    SaveProject();
    if (outputHandler->VirtualCamActive())
        outputHandler->StopVirtualCam();
    OnDeactivate();
}

// Slot posted once the camera started; ignored when the current handler has no virtual camera.
void VYNBasic::OnVirtualCamStart()
{
    if (!outputHandler || !outputHandler->virtualCam)
        return;

    if (vcamButton && vcamButton->first()) {
        vcamButton->first()->setText(QTStr("Basic.Main.StopVirtualCam"));
        vcamButton->first()->setChecked(true);
    }
    if (trayVirtualCamAction)
        trayVirtualCamAction->setText(QTStr("Basic.Main.StopVirtualCam"));

    SendEvent(api, VYN_FE_VIRTUALCAM_STARTED);
    OnActivate();

    blog(LOG_INFO, "==== Virtual Camera Start ==========================================");
}

// The stop code is ignored: a virtual camera stop shows no error, only resets the button and tray
// text.
void VYNBasic::OnVirtualCamStop(int)
{
    if (!outputHandler || !outputHandler->virtualCam)
        return;

    if (vcamButton && vcamButton->first()) {
        vcamButton->first()->setText(QTStr("Basic.Main.StartVirtualCam"));
        vcamButton->first()->setChecked(false);
    }
    if (trayVirtualCamAction)
        trayVirtualCamAction->setText(QTStr("Basic.Main.StartVirtualCam"));

    SendEvent(api, VYN_FE_VIRTUALCAM_STOPPED);

    blog(LOG_INFO, "==== Virtual Camera Stop ===========================================");

    OnDeactivate();
}
