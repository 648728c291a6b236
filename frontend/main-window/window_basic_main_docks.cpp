// Docks of the main window and the View-menu options.
#include "main-window/window_basic_main.hpp"

#include <QDockWidget>
#include <QSignalBlocker>

#include <util/config-file.h>

#include "mixer/window_basic_adv_audio.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/platform.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"
#include "shell/vyn_dock.hpp"

#include "ui_window_basic_main.h"

void assignDockToggle(QDockWidget *dock, QAction *action)
{
    QAction *dockAction = dock->toggleViewAction();
    // The two handlers keep the dock and the menu action in step. Each blocker stops its update
    // from firing its own signal back into the other handler, so no loop forms.
    QObject::connect(dockAction, &QAction::toggled, dockAction, [action](bool checked) {
        QSignalBlocker blocker(action);
        action->setChecked(checked);
    });
    QObject::connect(action, &QAction::toggled, action, [dock](bool checked) {
        QSignalBlocker blocker(dock);
        dock->setVisible(checked);
    });
}

DockResetSizes ComputeDockResetSizes(int cx, int cy)
{
    // Example with cx 1000: scenes and sources get 225 each, transitions 50, controls 210, and the
    // mixer gets the remaining 290. With cy 800 every dock is 180 high. The widths follow the
    // order of the dock list in on_resetDocks_triggered.
    int quarter = cx * 225 / 1000;
    int transitions = cx / 20;
    int controls = cx * 21 / 100;
    int mixer = cx - transitions - controls - quarter * 2;
    return {{quarter, quarter, mixer, transitions, controls}, cy * 225 / 1000};
}

void VYNBasic::RemoveNullExtraDocks()
{
    // Goes backwards, so a removal does not shift an index still to be checked. Entries that test
    // false are dropped.
    for (qsizetype i = extraDocks.size() - 1; i >= 0; i--) {
        if (!extraDocks[i])
            extraDocks.removeAt(i);
    }
}

QAction *VYNBasic::AddDockWidget(QDockWidget *dock)
{
    QAction *action = ui->menuDocks->addAction(dock->windowTitle());
    // The dock's uuid is copied to its menu action.
    action->setProperty("uuid", dock->property("uuid").toString());
    action->setCheckable(true);
    assignDockToggle(dock, action);
    extraDocks.push_back(dock);

    // A dock added while docks are locked gets no features. Otherwise it can be closed, moved and
    // floated.
    if (ui->lockDocks->isChecked())
        dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    else
        dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                          QDockWidget::DockWidgetFloatable);

    RemoveNullExtraDocks();
    return action;
}

void VYNBasic::on_resetDocks_triggered(bool force)
{
    RemoveNullExtraDocks();

    // The question is asked only when extra docks exist and force is false. Answering No leaves
    // every dock as it was.
    if (!extraDocks.isEmpty() && !force) {
        QMessageBox::StandardButton button = VYNMessageBox::question(
            this, QTStr("ResetUIWarning.Title"), QTStr("ResetUIWarning.Text"), QMessageBox::Yes | QMessageBox::No);
        if (button == QMessageBox::No)
            return;
    }

    for (qsizetype i = extraDocks.size() - 1; i >= 0; i--) {
        QDockWidget *dock = extraDocks[i];
        dock->setVisible(true);
        dock->setFloating(true);
        QRect frame = frameGeometry();
        // Each extra dock is centered on the window and then hidden. Example: frame left 100,
        // width 1001, dock width 301 gives 100 + 500 - 150 = 450.
        int left = frame.left() + (width() - 1) / 2 - (dock->width() - 1) / 2;
        int top = frame.top() + (height() - 1) / 2 - (dock->height() - 1) / 2;
        dock->move(left, top);
        dock->setVisible(false);
    }

    // The layout saved in startingDockLayout is restored with version 0, after the extra docks are
    // already floating and hidden.
    restoreState(startingDockLayout, 0);

    DockResetSizes sizes = ComputeDockResetSizes(width(), height());
    QList<QDockWidget *> docks{ui->scenesDock, ui->sourcesDock, ui->mixerDock, ui->transitionsDock, ui->controlsDock};

    ui->scenesDock->setVisible(true);
    ui->sourcesDock->setVisible(true);
    ui->mixerDock->setVisible(true);
    ui->transitionsDock->setVisible(true);
    ui->controlsDock->setVisible(true);
    if (statsDock) {
        statsDock->setVisible(false);
        statsDock->setFloating(true);
    }

    // Heights are set first, then widths, in the order given by the docks list.
    resizeDocks(docks, QList<int>(docks.size(), sizes.height), Qt::Vertical);
    resizeDocks(docks, sizes.widths, Qt::Horizontal);

    activateWindow();
}

void VYNBasic::on_lockDocks_toggled(bool lock)
{
    // The five main docks never get Closable. The stats dock and any extra dock can be closed when
    // unlocked.
    QDockWidget::DockWidgetFeatures formFeatures =
        lock ? QDockWidget::NoDockWidgetFeatures : QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
    QDockWidget::DockWidgetFeatures otherFeatures =
        lock ? QDockWidget::NoDockWidgetFeatures
             : QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;

    ui->scenesDock->setFeatures(formFeatures);
    ui->sourcesDock->setFeatures(formFeatures);
    ui->mixerDock->setFeatures(formFeatures);
    ui->transitionsDock->setFeatures(formFeatures);
    ui->controlsDock->setFeatures(formFeatures);

    if (statsDock)
        statsDock->setFeatures(otherFeatures);

    // Null entries are dropped while the others get the new features. The loop goes backwards so
    // removals do not skip any entry.
    for (qsizetype i = extraDocks.size() - 1; i >= 0; i--) {
        if (!extraDocks[i])
            extraDocks.removeAt(i);
        else
            extraDocks[i]->setFeatures(otherFeatures);
    }
}

void VYNBasic::on_resetUI_triggered()
{
    // Passing false means the user is asked first when extra docks exist.
    on_resetDocks_triggered(false);

    ui->toggleListboxToolbars->setChecked(true);
    ui->toggleContextBar->setChecked(true);
    ui->toggleSourceIcons->setChecked(true);
    ui->toggleStatusBar->setChecked(true);
}

void VYNBasic::on_actionFullscreenInterface_triggered()
{
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void VYNBasic::on_toggleListboxToolbars_toggled(bool visible)
{
    ui->sourcesToolbar->setVisible(visible);
    ui->scenesToolbar->setVisible(visible);
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "ShowListboxToolbars", visible);
}

void VYNBasic::on_toggleStatusBar_toggled(bool visible)
{
    ui->statusbar->setVisible(visible);
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "ShowStatusBar", visible);
}

void VYNBasic::on_toggleSourceIcons_toggled(bool visible)
{
    ui->sources->SetIconsVisible(visible);
    if (advAudioDialog)
        advAudioDialog->SetIconsVisible(visible);
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "ShowSourceIcons", visible);
}

void VYNBasic::on_actionAlwaysOnTop_triggered()
{
    CloseDialogs();
    // Dialogs are closed first, and the toggle is queued so it runs after this slot returns.
    QMetaObject::invokeMethod(this, "ToggleAlwaysOnTop", Qt::QueuedConnection);
}

void VYNBasic::ToggleAlwaysOnTop()
{
    bool onTop = !IsAlwaysOnTop(this);
    ui->actionAlwaysOnTop->setChecked(onTop);
    SetAlwaysOnTop(this, onTop);
    // The window is shown again after the on-top change.
    show();
}

void VYNBasic::SetDisplayAffinity(QWindow *window)
{
    // Hiding windows from screen capture is not offered on this platform.
    if (!SetDisplayAffinitySupported())
        return;
    Q_UNUSED(window);
}
