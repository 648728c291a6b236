// Menu actions that open windows, folders and pages, and the tracking of the
// dialogs the main window has open.
#include "main-window/window_basic_main.hpp"

#include <QDesktopServices>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <util/config-file.h>

#include "autoconfig/window_autoconfig.hpp"
#include "outputs/window_basic_stats.hpp"
#include "outputs/window_remux.hpp"
#include "scene-editing/scene_tree.hpp"
#include "scene-editing/source_tree.hpp"
#include "settings/window_basic_settings.hpp"
#include "shell/command_line.hpp"
#include "shell/output_file_names.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/remote_text.hpp"
#include "shell/about_dialog.hpp"
#include "shell/vyn_app.hpp"
#include "shell/window_permissions.hpp"

#include "ui_window_basic_main.h"

namespace
{
// The path is read as UTF-8 and handed to the desktop's default handler for local folders.
void OpenFolder(const char *path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path)));
}

} // namespace

void VYNBasic::on_action_Settings_triggered()
{
    // Static, so it is shared by every VYNBasic and kept between calls. It stops a second settings
    // dialog from opening while exec runs its nested event loop.
    static bool settings_already_executing = false;

    // While insideEventLoop is nonzero the dialog is not opened. The call retries itself after one
    // second through a single-shot timer, and keeps retrying until the count is zero.
    if (insideEventLoop.load() != 0) {
        QTimer::singleShot(1000, this, SLOT(on_action_Settings_triggered()));
        return;
    }

    // A second trigger during exec, for example from on_settingsButton_clicked, returns here.
    if (settings_already_executing)
        return;
    settings_already_executing = true;

    {
        // Scoped, so the dialog is destroyed before the restart question is asked.
        VYNBasicSettings settings(this);
        settings.exec();
    }

    settings_already_executing = false;

    // restart is read after the dialog is gone. Answering No clears it, while Yes closes the
    // window with the flag still set.
    if (restart) {
        QMessageBox::StandardButton button = VYNMessageBox::question(
            this, QTStr("Restart"), QTStr("NeedsRestart"), QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (button == QMessageBox::Yes)
            close();
        else
            restart = false;
    }
}

void VYNBasic::on_settingsButton_clicked()
{
    on_action_Settings_triggered();
}

void VYNBasic::on_stats_triggered()
{
    if (statsWindow) {
        statsWindow->show();
        statsWindow->raise();
        return;
    }

    // Made with no parent and reused through statsWindow on later calls.
    statsWindow = new VYNBasicStats(nullptr, true);
    statsWindow->show();
}

void VYNBasic::on_actionShowMacPermissions_triggered()
{
    MacPermissionStatus capture = CheckPermissionWithPrompt(kScreenCapture, false);
    MacPermissionStatus video = CheckPermissionWithPrompt(kVideoDeviceAccess, false);
    MacPermissionStatus audio = CheckPermissionWithPrompt(kAudioDeviceAccess, false);
    MacPermissionStatus accessibility = CheckPermissionWithPrompt(kAccessibility, false);

    // The dialog stays a child of the main window after it closes.
    auto *permissions = new VYNPermissions(this, capture, video, audio, accessibility);
    // exec blocks until the permissions dialog is closed.
    permissions->exec();
}

void VYNBasic::on_actionShowAbout_triggered()
{
    // A new about dialog always replaces the open one.
    if (aboutDialog)
        aboutDialog->close();

    aboutDialog = new VYNAbout(this);
    aboutDialog->show();
    // With WA_DeleteOnClose, closing the dialog deletes it. That is how the close call above also
    // disposes of an earlier dialog.
    aboutDialog->setAttribute(Qt::WA_DeleteOnClose, true);
}

void VYNBasic::on_autoConfigure_triggered()
{
    AutoConfig wizard(this);
    wizard.setModal(true);
    wizard.show();
    // exec shows the wizard and blocks until it ends. It lives on the stack, so it is destroyed on
    // return.
    wizard.exec();
}

void VYNBasic::on_actionShow_Recordings_triggered()
{
    config_t *profile = Config();
    if (!profile)
        return;

    const char *path;
    // In advanced mode, RecType "Standard" reads RecFilePath, and any other type, or none, reads
    // FFFilePath. Simple mode reads SimpleOutput FilePath. A missing key leaves path null and
    // nothing opens.
    if (AdvancedOutputMode(profile)) {
        const char *type = config_get_string(profile, "AdvOut", "RecType");
        bool standard = type && strcmp(type, "Standard") == 0;
        path = config_get_string(profile, "AdvOut", standard ? "RecFilePath" : "FFFilePath");
    } else {
        path = config_get_string(profile, "SimpleOutput", "FilePath");
    }

    if (path)
        OpenFolder(path);
}

void VYNBasic::on_actionShowSettingsFolder_triggered()
{
    char path[512];
    if (GetConfigPath(path, sizeof(path), "Kelbo") <= 0)
        return;
    OpenFolder(path);
}

void VYNBasic::on_actionShowProfileFolder_triggered()
{
    char path[512];
    int ret = GetProfilePath(path, sizeof(path), "");
    // Also rejects a result that fills the buffer, for example 512 or more for this 512-byte
    // array, where the path would be cut short.
    if (ret <= 0 || (size_t)ret >= sizeof(path))
        return;
    OpenFolder(path);
}

void VYNBasic::on_actionHelpPortal_triggered()
{
    OpenWebLink(QUrl(QString::fromStdString(ServiceURL("HelpPortalURL"))));
}

void VYNBasic::on_actionWebsite_triggered()
{
    OpenWebLink(QUrl(QString::fromStdString(ServiceURL("WebsiteURL"))));
}

void VYNBasic::on_actionDiscord_triggered()
{
    OpenWebLink(QUrl(QString::fromStdString(ServiceURL("DiscordURL"))));
}

void VYNBasic::on_actionCheckForUpdates_triggered()
{
    CheckForUpdates(true);
}

void VYNBasic::on_actionRepair_triggered() {}

void VYNBasic::CheckForUpdates(bool)
{
    // Updates are offered by the software-update framework of the platform;
    // nothing is checked from here.
}

void VYNBasic::updateCheckFinished()
{
    // Re-enables both actions.
    ui->actionCheckForUpdates->setEnabled(true);
    ui->actionRepair->setEnabled(true);
}

void VYNBasic::ResetStatsHotkey()
{
    // Only stats windows that are children of the main window are found here.
    for (VYNBasicStats *stats : findChildren<VYNBasicStats *>())
        stats->Reset();
}

void VYNBasic::EnumDialogs()
{
    // All three lists are rebuilt from scratch. A dialog that is both visible and modal goes into
    // both dialog lists.
    visDialogs.clear();
    modalDialogs.clear();
    visMsgBoxes.clear();

    for (QDialog *dialog : findChildren<QDialog *>()) {
        if (dialog->isVisible())
            visDialogs.append(dialog);
        if (dialog->isModal())
            modalDialogs.append(dialog);
    }

    // QMessageBox derives from QDialog, so a message box can also be in the two lists above.
    for (QMessageBox *box : findChildren<QMessageBox *>()) {
        if (box->isVisible())
            visMsgBoxes.append(box);
    }
}

void VYNBasic::CloseDialogs()
{
    // The child list is taken before the loop. QPointer skips any dialog that was deleted while an
    // earlier one was closing.
    for (QPointer<QDialog> dialog : findChildren<QDialog *>()) {
        if (dialog)
            dialog->close();
    }

    // statsWindow is created with no parent, so the loop above does not reach it.
    if (statsWindow)
        statsWindow->close();
    if (remuxWindow)
        remuxWindow->close();
}

void VYNBasic::on_customContextMenuRequested(const QPoint &pos)
{
    QWidget *child = childAt(pos);
    QPoint globalPos = mapToGlobal(pos);

    // With no widget under the click, the docks menu opens at the global position.
    if (!child) {
        ui->menuDocks->exec(globalPos);
        return;
    }

    QString className = child->metaObject()->className();
    QString objectName = child->objectName();
    // Only widgets whose class name contains "Dock" and that have an object name are handled.
    // Anything else under the click is ignored.
    if (!className.contains("Dock") || objectName.isEmpty())
        return;

    if (objectName == "scenesDock")
        emit ui->scenes->customContextMenuRequested(globalPos);
    else if (objectName == "sourcesDock")
        emit ui->sources->customContextMenuRequested(globalPos);
    else if (objectName == "mixerDock")
        StackedMixerAreaContextMenuRequested();
}
