// The main window's side of the stream output: the stream and broadcast
// buttons, the checks before going live, the start and stop requests, the
// stream delay's menu, the slots the output handler posts and the messages
// for the stop codes. Also what every output shares: the activity indication
// and the rebuild of the output handler.
#include "main-window/window_basic_main.hpp"

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include <util/config-file.h>
#include <util/profiler.hpp>
#include <util/util.hpp>

#include <vyn-frontend-api.h>

#include "autoconfig/auth_base.hpp"

#include "main-window/vyn_studio_api.hpp"
#include "outputs/window_basic_main_outputs.hpp"
#include "outputs/window_basic_status_bar.hpp"
#include "shell/controls_split_button.hpp"
#include "shell/output_preflight.hpp"
#include "shell/platform.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

namespace
{

// Reads a flag from the "BasicWindow" section of the application's global config file, not from
// the main window's own config.
bool GlobalBool(const char *name)
{
    return config_get_bool(App()->GlobalConfigFile(), "BasicWindow", name);
}

// Frontend events go out only through an existing API object; with api null the event is silently
// dropped.
void SendEvent(VYNStudioAPI *api, enum vyn_frontend_event event)
{
    if (api)
        api->on_event(event);
}

// Unpolishing and then polishing makes the style re-read dynamic properties such as
// "broadcastState", so stylesheet rules keyed on the property take effect after setProperty.
void Repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// The themed icon is tried first; the bundled resource is the fallback, marked as a mask so the
// platform may tint it.
QIcon TrayStateIcon(const char *themeName, const char *resource)
{
    QIcon fallback(resource);
    fallback.setIsMask(true);
    return QIcon::fromTheme(themeName, fallback);
}

} // namespace

// Each of these activity queries is false while no output handler exists.
bool VYNBasic::StreamingActive()
{
    return outputHandler && outputHandler->StreamingActive();
}

bool VYNBasic::RecordingActive()
{
    return outputHandler && outputHandler->RecordingActive();
}

bool VYNBasic::ReplayBufferActive()
{
    return outputHandler && outputHandler->ReplayBufferActive();
}

bool VYNBasic::VirtualCamActive()
{
    return outputHandler && outputHandler->VirtualCamActive();
}

bool VYNBasic::Active() const
{
    return outputHandler && outputHandler->AnyOutputActive();
}

// The stream button is checkable, and Qt has already flipped its check by the time this slot runs,
// so every path that neither starts nor stops the stream puts the check back.
void VYNBasic::on_streamButton_clicked()
{
    // While streaming, a click means stop. The confirmation is only asked with the window visible,
    // so a click while the window is hidden stops at once.
    if (StreamingActive()) {
        if (GlobalBool("WarnBeforeStoppingStream") && isVisible()) {
            QMessageBox::StandardButton button =
                VYNMessageBox::question(this, QTStr("ConfirmStop.Title"), QTStr("ConfirmStop.Text"),
                                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (button == QMessageBox::No) {
                // Declining keeps the stream running, so the button goes back to checked.
                ui->streamButton->setChecked(true);
                return;
            }
        }
        StopStreaming();
        return;
    }

    // Either check failing cancels the start: the outputs being off, or the user declining to
    // stream without sources.
    if (ExplainOutputsOff() || !UIValidation::NoSourcesConfirmation(this)) {
        ui->streamButton->setChecked(false);
        return;
    }

    // Accounts signed in through an outside login give the stream settings
    // themselves.
    if (!AccountIsExternalOAuth()) {
        switch (UIValidation::StreamSettingsConfirmation(this, VYNService(GetService()))) {
        case StreamSettingsChoice::EditSettings:
            on_action_Settings_triggered();
            ui->streamButton->setChecked(false);
            return;
        case StreamSettingsChoice::Abort:
            ui->streamButton->setChecked(false);
            return;
        case StreamSettingsChoice::Proceed:
            break;
        }
    }

    // With a broadcast flow and no broadcast ready, the start question is only asked when a
    // broadcast is already active. For example, confirm true and broadcastActive false gives no
    // question.
    bool confirm = GlobalBool("WarnBeforeStartingStream");
    bool bandwidthTest = AccountWantsBandwidthTest();
    if (AccountHasBroadcastFlow() && !broadcastReady)
        confirm = confirm && broadcastActive;

    QMessageBox::StandardButton button = QMessageBox::Yes;
    // The bandwidth-test question takes precedence over the start question. With the window hidden
    // neither is asked, button stays Yes, and the stream starts.
    if (bandwidthTest && isVisible())
        button = VYNMessageBox::question(this, QTStr("ConfirmBWTest.Title"), QTStr("ConfirmBWTest.Text"));
    else if (confirm && isVisible())
        button = VYNMessageBox::question(this, QTStr("ConfirmStart.Title"), QTStr("ConfirmStart.Text"),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (button == QMessageBox::No) {
        ui->streamButton->setChecked(false);
        return;
    }

    StartStreaming();
}

// Starting runs in this order: guards, the handler's setup, the STARTING event and a project save,
// the button switched to a disabled "connecting" state, then the start request. StreamingStart or
// DisplayStreamStartError later re-enables the button.
void VYNBasic::StartStreaming()
{
    // A second start while already streaming does nothing.
    if (StreamingActive())
        return;
    // With the outputs off nothing starts, so the click's check goes again.
    if (!OutputsBuiltFor("the stream") || disableOutputsCount > 0) {
        ui->streamButton->setChecked(false);
        return;
    }

    // An account with a broadcast flow needs a broadcast that is ready or active before it can
    // stream; otherwise the user is offered the setup instead and the start ends here.
    if (AccountHasBroadcastFlow() && !broadcastActive && !broadcastReady) {
        ui->streamButton->setChecked(false);

        QMessageBox box(this);
        box.setText(QTStr("Output.NoBroadcast.Text"));
        QPushButton *setupButton = box.addButton(QTStr("Basic.Main.SetupBroadcast"), QMessageBox::YesRole);
        box.setDefaultButton(setupButton);
        box.addButton(QTStr("Close"), QMessageBox::NoRole);
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QTStr("Output.NoBroadcast.Title"));
        box.exec();

        if (box.clickedButton() == setupButton)
            QMetaObject::invokeMethod(this, "SetupBroadcast");
        return;
    }

    // A failed setup leaves nothing started; DisplayStreamStartError puts the button back.
    if (!outputHandler->SetupStreaming(GetService())) {
        DisplayStreamStartError();
        return;
    }

    SendEvent(api, VYN_FE_STREAMING_STARTING);
    SaveProject();

    // While connecting, the button is disabled and unchecked. StreamingStart later makes it a
    // checked, enabled stop button.
    ui->streamButton->setEnabled(false);
    ui->streamButton->setChecked(false);
    ui->streamButton->setText(QTStr("Basic.Main.Connecting"));
    ui->broadcastButton->setChecked(false);
    if (trayStreamAction) {
        trayStreamAction->setEnabled(false);
        trayStreamAction->setText(ui->streamButton->text());
    }

    // If the start request itself fails, the button is still in its connecting state and is
    // restored by DisplayStreamStartError.
    if (!outputHandler->StartStreaming(GetService())) {
        DisplayStreamStartError();
        return;
    }

    // With auto start, the broadcast counts as active from here on. If auto stop is also on, the
    // broadcast button is disabled and shows that auto stop is enabled; otherwise it offers to
    // stop the broadcast.
    if (broadcastAutoStart) {
        if (broadcastAutoStop) {
            ui->broadcastButton->setText(QTStr("Basic.Main.AutoStopEnabled"));
            ui->broadcastButton->setEnabled(false);
        } else {
            ui->broadcastButton->setText(QTStr("Basic.Main.StopBroadcast"));
        }
        ui->broadcastButton->setProperty("broadcastState", "active");
        Repolish(ui->broadcastButton);
        broadcastActive = true;
    } else {
        ui->broadcastButton->setText(QTStr("Basic.Main.StartBroadcast"));
        ui->broadcastButton->setProperty("broadcastState", "ready");
        Repolish(ui->broadcastButton);
        ui->broadcastButton->setEnabled(false);
    }

    // Recording and the replay buffer follow only when their global flags are set. They start once
    // the start request is accepted, before the stream reports that it is connected.
    if (GlobalBool("RecordWhenStreaming"))
        StartRecording();
    if (GlobalBool("ReplayBufferWhileStreaming"))
        StartReplayBuffer();
}

// A non-empty lastError is passed through QTStr, so it is looked up as a text key; an empty one
// gives the generic start failure text.
void VYNBasic::DisplayStreamStartError()
{
    QString message = !outputHandler->lastError.empty() ? QTStr(outputHandler->lastError.c_str())
                                                        : QTStr("Output.StartFailedGeneric");

    ui->streamButton->setText(QTStr("Basic.Main.StartStreaming"));
    ui->streamButton->setEnabled(true);
    ui->streamButton->setChecked(false);
    if (trayStreamAction) {
        trayStreamAction->setText(ui->streamButton->text());
        trayStreamAction->setEnabled(true);
    }

    VYNMessageBox::critical(this, QTStr("Output.StartStreamFailed"), message);
}

void VYNBasic::SetupBroadcast() {}

// StreamStopping sets streamStopPending and StreamingStop clears it. The first stop request is
// therefore a normal one, and a repeat while stopping is forced.
void VYNBasic::StopStreaming()
{
    // A stop asked for again while the output is stopping is forced.
    StopStream(streamStopPending);
}

void VYNBasic::ForceStopStreaming()
{
    StopStream(true);
}

// Stopping saves the project, asks the handler to stop if it is streaming, resets the broadcast
// flags, updates the activity state, and then stops the outputs linked to the stream.
void VYNBasic::StopStream(bool force)
{
    SaveProject();
    if (StreamingActive())
        outputHandler->StopStreaming(force);

    // When the broadcast was neither auto-started nor active, the flags go back to their defaults:
    // auto start and auto stop on, nothing active or ready.
    if (!broadcastAutoStart && !broadcastActive) {
        broadcastAutoStart = true;
        broadcastAutoStop = true;
        broadcastActive = false;
        broadcastReady = false;
    }
    // With auto stop (including right after the reset above), the broadcast ends together with the
    // stream.
    if (broadcastAutoStop) {
        broadcastActive = false;
        broadcastReady = false;
    }

    // The handler may still report an output as active here; in that case OnDeactivate only
    // refreshes the tray icon and the taskbar overlay.
    OnDeactivate();

    // The recording stops with the stream only when RecordWhenStreaming is set and
    // KeepRecordingWhenStreamStops is not.
    if (GlobalBool("RecordWhenStreaming") && !GlobalBool("KeepRecordingWhenStreamStops"))
        StopRecording();

    // The replay buffer is only stopped when the handler also has one.
    if (GlobalBool("ReplayBufferWhileStreaming") && !GlobalBool("KeepReplayBufferStreamStops") && outputHandler &&
        outputHandler->replayBuffer)
        StopReplayBuffer();
}

// Builds the stream button's drop-down: the given action first, then a forced stop. The previous
// menu is released with deleteLater, so a menu whose action led here is not deleted while it is
// still in use.
void VYNBasic::SetStreamButtonMenu(const char *firstText, void (VYNBasic::*first)())
{
    if (streamButtonMenu)
        streamButtonMenu->deleteLater();

    // The menu has no parent; streamButtonMenu is its only owner and StreamingStop releases it.
    streamButtonMenu = new QMenu();
    streamButtonMenu->addAction(QTStr(firstText), this, first);
    streamButtonMenu->addAction(QTStr("Basic.Main.ForceStopStreaming"), this, &VYNBasic::ForceStopStreaming);
    ui->streamButton->setMenu(streamButtonMenu);
}

// Mirrors the button's text and enabled state into the tray action so both stay in step.
void VYNBasic::SetStreamButton(const char *text, bool checked)
{
    ui->streamButton->setText(QTStr(text));
    ui->streamButton->setEnabled(true);
    ui->streamButton->setChecked(checked);
    if (trayStreamAction) {
        trayStreamAction->setText(ui->streamButton->text());
        trayStreamAction->setEnabled(true);
    }
}

// On a delayed start, the button already offers stop, its menu adds a forced stop, and the
// activity state is switched on.
void VYNBasic::StreamDelayStarting(int sec)
{
    SetStreamButton("Basic.Main.StopStreaming", true);
    SetStreamButtonMenu("Basic.Main.StopStreaming", &VYNBasic::StopStreaming);
    ui->statusbar->StreamDelayStarting(sec);
    OnActivate();
}

// On a delayed stop, the button offers start again while the delay runs out. Activity stays on
// here; StreamingStop switches it off.
void VYNBasic::StreamDelayStopping(int sec)
{
    SetStreamButton("Basic.Main.StartStreaming", false);
    SetStreamButtonMenu("Basic.Main.StartStreaming", &VYNBasic::StartStreaming);
    ui->statusbar->StreamDelayStopping(sec);
    SendEvent(api, VYN_FE_STREAMING_STOPPING);
}

// Runs once the stream is live: the button becomes a checked stop button and the status bar gets
// the stream output to watch.
void VYNBasic::StreamingStart()
{
    ui->streamButton->setText(QTStr("Basic.Main.StopStreaming"));
    ui->streamButton->setEnabled(true);
    ui->streamButton->setChecked(true);
    ui->statusbar->StreamStarted(outputHandler ? outputHandler->streamOutput.Get() : nullptr);
    if (trayStreamAction) {
        trayStreamAction->setText(ui->streamButton->text());
        trayStreamAction->setEnabled(true);
    }

    SendEvent(api, VYN_FE_STREAMING_STARTED);
    // OnActivate without force returns early when the profile menu is already disabled, as after
    // StreamDelayStarting, so sleep inhibition is increased only once.
    OnActivate();

    blog(LOG_INFO, "==== Streaming Start ===============================================");
}

void VYNBasic::StreamStopping()
{
    // The button stays enabled: a second click sends a forced stop.
    ui->streamButton->setText(QTStr("Basic.Main.StoppingStreaming"));
    if (trayStreamAction)
        trayStreamAction->setText(ui->streamButton->text());

    // From here on, StopStreaming forces the stop.
    streamStopPending = true;
    SendEvent(api, VYN_FE_STREAMING_STOPPING);
}

// Maps a stop code to a message. For a bad path or an invalid stream, the last error is left out.
// plain receives the message without the error. For example, CONNECT_FAILED with lastError "x"
// returns the message, a blank line, then "x".
QString VYNBasic::StreamStopMessage(int code, const QString &lastError, QString *plain)
{
    const char *key;
    bool appendError = true;
    switch (code) {
    case VYN_OUTPUT_BAD_PATH:
        key = "Output.ConnectFail.BadPath";
        appendError = false;
        break;
    case VYN_OUTPUT_CONNECT_FAILED:
        key = "Output.ConnectFail.ConnectFailed";
        break;
    case VYN_OUTPUT_INVALID_STREAM:
        key = "Output.ConnectFail.InvalidStream";
        appendError = false;
        break;
    case VYN_OUTPUT_DISCONNECTED:
        key = "Output.ConnectFail.Disconnected";
        break;
    default:
        key = "Output.ConnectFail.Error";
        break;
    }

    QString message = QTStr(key);
    if (plain)
        *plain = message;
    if (appendError && !lastError.isEmpty())
        return QString("%1\n\n%2").arg(message, lastError);
    return message;
}

// The output handler posts this slot with the stop code and last error once the stream has ended.
void VYNBasic::StreamingStop(int errorcode, QString last_error)
{
    QString plainMessage;
    QString description = StreamStopMessage(errorcode, last_error, &plainMessage);

    ui->statusbar->StreamStopped();
    SetStreamButton("Basic.Main.StartStreaming", false);

    // Cleared so the next stop request is a normal one again.
    streamStopPending = false;

    SendEvent(api, VYN_FE_STREAMING_STOPPED);
    OnDeactivate();

    blog(LOG_INFO, "==== Streaming Stop ================================================");

    // Encode errors have their own message. Any other code except success shows the connect-fail
    // box when the window is visible, and a tray warning with the plain message otherwise.
    if (errorcode == VYN_OUTPUT_ENCODE_ERROR) {
        QString text = last_error.isEmpty() ? QTStr("Output.StreamEncodeError.Msg")
                                            : QTStr("Output.StreamEncodeError.Msg.LastError").arg(last_error);
        VYNMessageBox::information(this, QTStr("Output.StreamEncodeError.Title"), text);
    } else if (errorcode != VYN_OUTPUT_SUCCESS) {
        if (isVisible())
            VYNMessageBox::information(this, QTStr("Output.ConnectFail.Title"), description);
        else
            SysTrayNotify(plainMessage, QSystemTrayIcon::Warning);
    }

    // The menu is detached from the button before it is released, so the button never points to a
    // deleted menu.
    if (streamButtonMenu) {
        ui->streamButton->setMenu(nullptr);
        streamButtonMenu->deleteLater();
        streamButtonMenu = nullptr;
    }

    // With no broadcast active, the broadcast button is shown or hidden according to the account's
    // flow and reset to its idle setup state.
    if (!broadcastActive)
        SetBroadcastFlowEnabled(AccountHasBroadcastFlow());
}

void VYNBasic::SetBroadcastFlowEnabled(bool enabled)
{
    ui->broadcastButton->setEnabled(enabled);
    ui->broadcastButton->setVisible(enabled);
    // The check mirrors broadcastReady, so it stays checked when a broadcast is already set up.
    ui->broadcastButton->setChecked(broadcastReady);
    ui->broadcastButton->setProperty("broadcastState", "idle");
    Repolish(ui->broadcastButton);
    ui->broadcastButton->setText(QTStr("Basic.Main.SetupBroadcast"));
}

// Clicks do nothing until a broadcast is ready. When it is ready but neither active nor streaming,
// the button only keeps its check.
void VYNBasic::BroadcastButtonClicked()
{
    if (!broadcastReady)
        return;

    if (!broadcastActive && !StreamingActive()) {
        ui->broadcastButton->setChecked(true);
        return;
    }

    // With auto start on, a click ends the broadcast, unless auto stop already ties the broadcast
    // to the stream. The flags are set first so the stop leaves the broadcast not ready.
    if (broadcastAutoStart) {
        if (broadcastAutoStop)
            return;
        broadcastReady = false;
        broadcastAutoStop = true;
        broadcastActive = false;
        QMetaObject::invokeMethod(this, "StopStreaming");
        SetBroadcastFlowEnabled(true);
        return;
    }

    // Otherwise the click makes the broadcast active, and it is treated as auto-started from now
    // on.
    broadcastActive = true;
    broadcastAutoStart = true;
    if (broadcastAutoStop) {
        ui->broadcastButton->setText(QTStr("Basic.Main.AutoStopEnabled"));
        ui->broadcastButton->setEnabled(false);
    } else {
        ui->broadcastButton->setText(QTStr("Basic.Main.StopBroadcast"));
    }
    ui->broadcastButton->setProperty("broadcastState", "active");
    Repolish(ui->broadcastButton);
}

// A disabled profile menu marks the active state. The first call disables it and increments sleep
// inhibition; later calls do nothing unless forced, and a forced call increments again.
void VYNBasic::OnActivate(bool force)
{
    if (!ui->profileMenu->isEnabled() && !force)
        return;

    ui->profileMenu->setEnabled(false);
    App()->IncrementSleepInhibition();
    TaskbarOverlaySetStatus(TaskbarOverlayStatusActive);
    if (trayIcon && trayIcon->isVisible())
        trayIcon->setIcon(TrayStateIcon("vyn-tray-active", ":/res/images/tray_active_macos.svg"));
}

// Only with no output active and the profile menu still disabled does this undo OnActivate, so
// each decrement pairs with one increment.
void VYNBasic::OnDeactivate()
{
    if (!Active()) {
        if (ui->profileMenu->isEnabled())
            return;
        ui->profileMenu->setEnabled(true);
        App()->DecrementSleepInhibition();
        TaskbarOverlaySetStatus(TaskbarOverlayStatusInactive);
        if (trayIcon && trayIcon->isVisible())
            trayIcon->setIcon(TrayStateIcon("vyn-tray", ":/res/images/vyn_macos.svg"));
        return;
    }

    // While other outputs are still active, only the tray icon and the overlay change, showing a
    // paused or an active recording.
    if (!trayIcon || !trayIcon->isVisible())
        return;
    if (recording_paused.load()) {
        trayIcon->setIcon(TrayStateIcon("vyn-tray-paused", ":/res/images/vyn_paused_macos.svg"));
        TaskbarOverlaySetStatus(TaskbarOverlayStatusPaused);
    } else {
        trayIcon->setIcon(TrayStateIcon("vyn-tray-active", ":/res/images/tray_active_macos.svg"));
        TaskbarOverlaySetStatus(TaskbarOverlayStatusActive);
    }
}

// Without an account every stream goes through the plain checks.
bool VYNBasic::AccountIsExternalOAuth() const
{
    return auth && auth->external();
}

// False without a signed-in account.
bool VYNBasic::AccountHasBroadcastFlow() const
{
    return auth && auth->broadcastFlow();
}

// The bandwidth-test flag is read from the "bwtest" key of the service's settings, and only for a
// signed-in account; the settings object is released at scope end.
bool VYNBasic::AccountWantsBandwidthTest()
{
    if (!auth)
        return false;

    VYNDataAutoRelease settings = vyn_service_get_settings(GetService());
    return vyn_data_get_bool(settings, "bwtest");
}
