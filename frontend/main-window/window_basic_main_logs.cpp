// The Help menu's log actions: the log folders, the live log viewer and the
// upload of a log file to the maker's log service.

#include "window_basic_main.hpp"

#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>
#include <vyn.hpp>

#include "shell/log_file.hpp"
#include "shell/log_upload_reply.hpp"
#include "shell/log_viewer.hpp"
#include "shell/output_file_names.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

namespace
{

void OpenConfigFolder(const char *name)
{
    char path[512];
    if (GetConfigPath(path, sizeof(path), name) <= 0)
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path)));
}

} // namespace

void VYNBasic::on_actionShowLogs_triggered()
{
    OpenConfigFolder("Kelbo/logs");
}

void VYNBasic::on_actionShowCrashLogs_triggered()
{
    OpenConfigFolder("Kelbo/crashes");
}

void VYNBasic::on_actionUploadCurrentLog_triggered()
{
    UploadLog("Kelbo/logs", VYNApp::GetCurrentLog(), false);
}

void VYNBasic::on_actionUploadLastLog_triggered()
{
    UploadLog("Kelbo/logs", VYNApp::GetLastLog(), false);
}

void VYNBasic::on_actionUploadLastCrashLog_triggered()
{
    UploadLog("Kelbo/crashes", VYNApp::GetLastCrashLog(), true);
}

void VYNBasic::on_actionViewCurrentLog_triggered()
{
    if (!logView)
        logView = new VYNLogViewer();

    logView->show();
    logView->setWindowState((logView->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    logView->activateWindow();
    logView->raise();
}

// Both upload menus stay disabled while an upload runs, so only one runs at a time.
void VYNBasic::SetLogUploadMenusEnabled(bool enabled)
{
    for (const char *name : {"menuLogFiles", "menuCrashLogs"}) {
        if (auto *menu = findChild<QMenu *>(name))
            menu->setEnabled(enabled);
    }
}

void VYNBasic::UploadLog(const char *subdir, const std::string &file, bool crash)
{
    // The menus are disabled meanwhile; a call from elsewhere is refused
    // rather than blocking the window until the earlier request ends.
    if (logUploadRunning)
        return;

    char logDir[512];
    if (GetConfigPath(logDir, sizeof(logDir), subdir) <= 0)
        return;

    std::string path = std::string(logDir) + "/" + file;
    BPtr<char> fileString = os_quick_read_utf8_file(path.c_str());
    if (!fileString) {
        blog(LOG_WARNING, "Failed to read log file %s", path.c_str());
        return;
    }
    if (!*fileString)
        return;

    SetLogUploadMenusEnabled(false);
    logUploadRunning = true;

    std::string header = "Kelbo-VYN-Real-Time " + VYNApp::GetVersionString() + " log file uploaded at " +
                         CurrentDateTimeString() + "\n\n";

    // Stalled uploads end through the request's stall guard; the whole
    // upload has no time limit, so large logs on slow lines still arrive.
    // Secrets are removed on the upload's thread: a large log does not hold
    // the window meanwhile.
    logUploadThread =
        std::make_unique<RemoteTextThread>(ServiceURL("LogUploadURL"), "text/plain", std::string(fileString.Get()), 0);
    logUploadThread->SetPostDataFilter([header](const std::string &log) { return header + RemoveSecretsFromLog(log); });
    if (crash)
        connect(logUploadThread.get(), &RemoteTextThread::Result, this, &VYNBasic::crashUploadFinished);
    else
        connect(logUploadThread.get(), &RemoteTextThread::Result, this, &VYNBasic::logUploadFinished);
    logUploadThread->start();
}

void VYNBasic::logUploadFinished(const QString &text, const QString &error)
{
    logUploadRunning = false;
    SetLogUploadMenusEnabled(true);

    if (text.isEmpty())
        VYNMessageBox::critical(this, QTStr("LogReturnDialog.ErrorUploadingLog"), error);
    else
        openLogDialog(text, false);
}

void VYNBasic::crashUploadFinished(const QString &text, const QString &error)
{
    logUploadRunning = false;
    SetLogUploadMenusEnabled(true);

    if (text.isEmpty())
        VYNMessageBox::critical(this, QTStr("LogReturnDialog.ErrorUploadingLog"), error);
    else
        openLogDialog(text, true);
}

void VYNBasic::openLogDialog(const QString &text, bool crash)
{
    VYNDataAutoRelease data = vyn_data_create_from_json(text.toUtf8().constData());
    const char *url = vyn_data_get_string(data, "url");

    VYNLogReply logDialog(this, QString::fromUtf8(url ? url : ""), crash);
    logDialog.exec();
}
