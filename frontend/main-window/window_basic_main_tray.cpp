// The system tray icon with its menu and notifications, and hiding the main
// window into the tray together with its dialogs.
#include "main-window/window_basic_main.hpp"

#include <QDialog>
#include <QMenu>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <util/config-file.h>

#include "shell/command_line.hpp"
#include "shell/platform.hpp"
#include "shell/vyn_app.hpp"
#include "outputs/window_basic_main_outputs.hpp"

#include "ui_window_basic_main.h"

namespace
{
// Looks the icon up in the desktop theme by name; the bundled resource is the fallback, marked as
// a mask so the platform may tint it to suit the tray.
QIcon TrayIcon(const char *themeName, const char *resource)
{
    QIcon fallback(resource);
    fallback.setIsMask(true);
    return QIcon::fromTheme(themeName, fallback);
}

// Connects an action to a slot of the main window given by its signature.
// Slots that belong to windows not built into this program are skipped, so
// the entry stays inert rather than failing at run time.
void ConnectToSlot(QAction *action, QObject *receiver, const char *slotSignature)
{
    // Normalizing removes extra spaces so the lookup matches the form the meta-object stores; a
    // slot that is not found leaves the action unconnected.
    QByteArray normalized = QMetaObject::normalizedSignature(slotSignature);
    if (receiver->metaObject()->indexOfSlot(normalized) < 0)
        return;
    // The leading "1" is the code the SLOT() macro puts before a slot signature, which the
    // string-based connect needs in order to treat the target as a slot.
    QObject::connect(action, SIGNAL(triggered()), receiver, QByteArray("1" + normalized).constData());
}
} // namespace

// Read from the global config on every call, so a change made in Settings takes effect at the next
// minimize or show with no cached copy.
bool VYNBasic::sysTrayMinimizeToTray()
{
    return config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "SysTrayMinimizeToTray");
}

void VYNBasic::SystemTrayInit()
{
    // The actions below are parented to the tray icon so they go with it, while the three menus
    // are deleted and rebuilt by hand.
    trayIcon = std::make_unique<QSystemTrayIcon>(TrayIcon("vyn-tray", ":/res/images/vyn_macos.svg"), this);
    trayIcon->setToolTip("Kelbo-VYN-Real-Time");

    showHide = new QAction(QTStr("Basic.SystemTray.Show"), trayIcon.get());
    // Picks the stop text only when an output handler exists and that output is running; without a
    // handler every entry reads as a start action.
    auto outputText = [this](bool active, const char *stop, const char *start) {
        return QTStr(outputHandler && active ? stop : start);
    };
    trayStreamAction = new QAction(outputText(outputHandler && outputHandler->StreamingActive(),
                                              "Basic.Main.StopStreaming", "Basic.Main.StartStreaming"),
                                   trayIcon.get());
    trayRecordAction = new QAction(outputText(outputHandler && outputHandler->RecordingActive(),
                                              "Basic.Main.StopRecording", "Basic.Main.StartRecording"),
                                   trayIcon.get());
    trayReplayBufferAction = new QAction(outputText(outputHandler && outputHandler->ReplayBufferActive(),
                                                    "Basic.Main.StopReplayBuffer", "Basic.Main.StartReplayBuffer"),
                                         trayIcon.get());
    trayVirtualCamAction = new QAction(outputText(outputHandler && outputHandler->VirtualCamActive(),
                                                  "Basic.Main.StopVirtualCam", "Basic.Main.StartVirtualCam"),
                                       trayIcon.get());
    exit = new QAction(QTStr("Exit"), trayIcon.get());

    // A repeated call replaces the old menus: the tray menu has no parent, and addMenu does not
    // take ownership of the projector submenus, so each is deleted on its own.
    delete trayMenu;
    delete previewProjector;
    delete studioProgramProjector;
    trayMenu = new QMenu;
    previewProjector = new QMenu(QTStr("PreviewProjector"));
    studioProgramProjector = new QMenu(QTStr("StudioProgramProjector"));
    // Must follow the creation of both projector menus, which it clears and fills.
    FillProjectorMenus();

    trayMenu->addAction(showHide);
    trayMenu->addSeparator();
    trayMenu->addMenu(previewProjector);
    trayMenu->addMenu(studioProgramProjector);
    trayMenu->addSeparator();
    trayMenu->addAction(trayStreamAction);
    trayMenu->addAction(trayRecordAction);
    trayMenu->addAction(trayReplayBufferAction);
    trayMenu->addAction(trayVirtualCamAction);
    trayMenu->addSeparator();
    trayMenu->addAction(exit);
    trayIcon->setContextMenu(trayMenu);
    // Shown here so the icon exists; SystemTray hides it again when the tray is disabled.
    trayIcon->show();

    // The replay buffer entry is greyed only when a handler exists without a replay buffer; with
    // no handler at all it stays enabled.
    if (outputHandler && !outputHandler->replayBuffer)
        trayReplayBufferAction->setEnabled(false);
    trayVirtualCamAction->setEnabled(vcamEnabled);

    // When outputs are already active, OnActivate(true) runs again so its effects reach the
    // freshly built tray.
    if (Active())
        OnActivate(true);

    connect(trayIcon.get(), &QSystemTrayIcon::activated, this, &VYNBasic::IconActivated);
    connect(showHide.data(), &QAction::triggered, this, &VYNBasic::ToggleShowHide);
    connect(trayStreamAction.data(), &QAction::triggered, this, &VYNBasic::on_streamButton_clicked);
    connect(trayRecordAction.data(), &QAction::triggered, this, &VYNBasic::on_recordButton_clicked);
    connect(trayReplayBufferAction.data(), &QAction::triggered, this, &VYNBasic::ReplayBufferClicked);
    connect(trayVirtualCamAction.data(), &QAction::triggered, this, &VYNBasic::VCamButtonClicked);
    connect(exit.data(), &QAction::triggered, this, &QWidget::close);
}

void VYNBasic::FillProjectorMenus()
{
    // Cleared first because this runs again on every tray activation; without it the monitor
    // entries would pile up.
    previewProjector->clear();
    studioProgramProjector->clear();
    AddProjectorMenuMonitors(previewProjector, this, "OpenPreviewProjector()");
    AddProjectorMenuMonitors(studioProgramProjector, this, "OpenStudioProgramProjector()");
}

// The first call, from start-up, builds the tray; later calls only set its visibility from the
// setting, and do nothing if no system tray exists or the first call never built the icon.
void VYNBasic::SystemTray(bool firstStarted)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!trayIcon && !firstStarted)
        return;

    config_t *global = App()->GlobalConfigFile();
    bool sysTrayWhenStarted = config_get_bool(global, "BasicWindow", "SysTrayWhenStarted");
    bool sysTrayEnabled = config_get_bool(global, "BasicWindow", "SysTrayEnabled");

    if (firstStarted) {
        SystemTrayInit();
        if (sysTrayEnabled) {
            trayIcon->show();
            // Starting hidden in the tray turns off the preview display and the dock icon;
            // clearing opt_minimize_tray makes the command-line option act only this once, and
            // start-up leaves the window unshown in the same case.
            if (sysTrayWhenStarted || opt_minimize_tray) {
                SetPreviewDisplayEnabled(false);
                EnableOSXDockIcon(false);
                opt_minimize_tray = false;
            }
        } else {
            trayIcon->hide();
        }
    } else {
        trayIcon->setVisible(sysTrayEnabled);
    }

    // The label follows the window's current visibility: Hide for a shown window, Show for a
    // hidden one.
    if (showHide)
        showHide->setText(QTStr(isVisible() ? "Basic.SystemTray.Hide" : "Basic.SystemTray.Show"));
}

void VYNBasic::IconActivated(QSystemTrayIcon::ActivationReason)
{
    // The menu about to open lists the monitors connected now.
    if (previewProjector && studioProgramProjector)
        FillProjectorMenus();
}

void VYNBasic::SysTrayNotify(const QString &text, QSystemTrayIcon::MessageIcon icon)
{
    // Notifications are dropped when the icon is hidden or the platform cannot show messages; each
    // stays up for 10000 ms.
    if (trayIcon && trayIcon->isVisible() && QSystemTrayIcon::supportsMessages())
        trayIcon->showMessage("Kelbo-VYN-Real-Time", text, icon, 10000);
}

void VYNBasic::ToggleShowHide()
{
    bool showing = isVisible();
    if (showing) {
        // The window cannot hide while the user may have to answer something.
        EnumDialogs();
        if (!modalDialogs.isEmpty() || !visMsgBoxes.isEmpty())
            return;
    }
    SetShowing(!showing);
}

void VYNBasic::SetShowing(bool showing)
{
    // Both branches act only on a real change: hiding an already hidden window or showing a shown
    // one does nothing.
    if (!showing && isVisible()) {
        // The geometry is stored in the global config as Base64 before the window goes.
        config_set_string(App()->GlobalConfigFile(), "BasicWindow", "geometry", saveGeometry().toBase64().constData());

        visDlgPositions.clear();
        for (const QPointer<QDialog> &dialog : visDialogs) {
            // One position per list entry, so the indices stay paired.
            visDlgPositions.append(dialog ? dialog->pos() : QPoint());
            if (dialog)
                dialog->hide();
        }

        if (showHide)
            showHide->setText(QTStr("Basic.SystemTray.Show"));
        // The hide is deferred through a zero-length timer so the current event, such as the
        // minimize that led here from changeEvent, finishes first.
        QTimer::singleShot(0, this, &QWidget::hide);

        // The preview display is turned off while hidden; previewDisplayOn itself is left as is so
        // showing can turn it back on.
        if (previewDisplayOn)
            SetPreviewDisplayEnabled(false);

        EnableOSXDockIcon(false);
    } else if (showing && !isVisible()) {
        if (showHide)
            showHide->setText(QTStr("Basic.SystemTray.Hide"));
        QTimer::singleShot(0, this, &QWidget::show);

        if (previewDisplayOn)
            SetPreviewDisplayEnabled(true);

        EnableOSXDockIcon(true);
        raise();
        activateWindow();

        // Dialogs are restored by index against the positions saved at hide time.
        for (qsizetype i = 0; i < visDialogs.size(); i++) {
            QDialog *dialog = visDialogs[i];
            // Deleted while the window was hidden.
            if (!dialog)
                continue;
            // A dialog listed after the positions were taken keeps its place.
            if (i < visDlgPositions.size())
                dialog->move(visDlgPositions[i]);
            dialog->show();
        }

        // A window hidden from the minimized state would otherwise reappear minimized; the
        // minimized flag is cleared and the window made active.
        if (sysTrayMinimizeToTray())
            setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
}

void VYNBasic::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        auto *stateEvent = static_cast<QWindowStateChangeEvent *>(event);
        // Minimizing hides into the tray only when the icon is visible and the option is on;
        // otherwise the window stays minimized with its preview display off.
        if (isMinimized()) {
            if (trayIcon && trayIcon->isVisible() && sysTrayMinimizeToTray()) {
                ToggleShowHide();
            } else if (previewDisplayOn) {
                SetPreviewDisplayEnabled(false);
            }
        } else if ((stateEvent->oldState() & Qt::WindowMinimized) && isVisible() && previewDisplayOn) {
            SetPreviewDisplayEnabled(true);
        }
    }
    VYNMainWindow::changeEvent(event);
}

bool VYNBasic::nativeEvent(const QByteArray &, void *, qintptr *)
{
    // Returning false leaves every native event to Qt's own handling.
    return false;
}
