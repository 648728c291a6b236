/*
 * Tests the window's log upload and log view actions against a local HTTP server. The fixture
 * points the global LogUploadURL setting at that server and creates a temporary logs folder. It
 * swaps the global current and last log file names for fixed ones and adds the two menus the
 * window disables and re-enables around an upload. Each test writes a log, scripts the server's
 * answer and invokes a window slot by name through Qt's meta-object system. It then waits for the
 * reply dialog, an error box, recorded requests or captured log lines. TearDown destroys the
 * window, then restores the setting and file names and deletes the folder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include <util/config-file.h>
#include <util/platform.h>

#include "log_capture.hpp"
#include "main-window/window_basic_main.hpp"
#include "modal_watcher.hpp"
#include "shell/log_file.hpp"
#include "shell/log_upload_reply.hpp"
#include "shell/log_viewer.hpp"
#include "shell/tests/event_wait.hpp"
#include "shell/tests/http_test_server.hpp"
#include "shell/vyn_app.hpp"

namespace fs = std::filesystem;
using vyn_test::HttpTestServer;

using vyn_test::WaitUntil;

namespace
{

class LogUpload : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Listening());
        // AppInit runs only when no global config exists yet, so an already initialised app is
        // reused.
        if (!App()->GlobalConfigFile())
            App()->AppInit();
        config_set_string(App()->GlobalConfigFile(), "Services", "LogUploadURL", server.Url("/logs/upload").c_str());

        char path[512];
        // A result above zero means the config path resolved and fitted in the buffer.
        ASSERT_GT(os_get_config_path(path, sizeof(path), "Kelbo/logs"), 0);
        logs = path;
        fs::create_directories(logs);
        // The global log names are saved here and restored in TearDown, so later tests see the
        // originals.
        savedCurrent = currentLogFile;
        savedLast = lastLogFile;
        currentLogFile = "2026-12-14 10-00-00.txt";
        lastLogFile = "2026-12-13 10-00-00.txt";

        // The window's upload menus, as its form names them.
        logMenu = new QMenu(window.get());
        logMenu->setObjectName("menuLogFiles");
        crashMenu = new QMenu(window.get());
        crashMenu->setObjectName("menuCrashLogs");
    }

    void TearDown() override
    {
        // The window is destroyed first, while the URL setting and the log folder still exist.
        window.reset();
        config_remove_value(App()->GlobalConfigFile(), "Services", "LogUploadURL");
        currentLogFile = savedCurrent;
        lastLogFile = savedLast;
        fs::remove_all(logs);
    }

    // Overwrites the file on each call. Empty text gives an empty file.
    void WriteLog(const std::string &name, const std::string &text) { std::ofstream(logs / name) << text; }

    // Fails the test at once if the name does not resolve to an invokable method of the window.
    void Trigger(const char *slot) { ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), slot)); }

    HttpTestServer server;
    // A fresh window per test. It parents both menus, so resetting it deletes them too.
    std::unique_ptr<VYNBasic> window = std::make_unique<VYNBasic>();
    QMenu *logMenu = nullptr;
    QMenu *crashMenu = nullptr;
    fs::path logs;
    std::string savedCurrent;
    std::string savedLast;
};

} // namespace

TEST_F(LogUpload, CurrentLogIsPostedAsPlainTextAndTheReplyShowsItsAddress)
{
    WriteLog(currentLogFile, "10:00:00.000: line one\n10:00:00.001: stream key: live_secret_1\n");
    server.Respond({200, R"({"url":"https://logs.example/abc"})"});

    QString shownUrl;
    bool crashLayout = true;
    QTimer poll;
    // The reply dialog is modal, so a 5 ms timer fires inside its event loop. It reads the fields
    // and accepts the dialog so the slot can return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *reply = qobject_cast<VYNLogReply *>(QApplication::activeModalWidget())) {
            shownUrl = reply->findChild<QLineEdit *>("urlEdit")->text();
            // Expected to be false, meaning the analyze control is shown for an ordinary log
            // upload.
            crashLayout = reply->findChild<QWidget *>("analyzeURL")->isHidden();
            reply->accept();
        }
    });
    poll.start(5);

    Trigger("on_actionUploadCurrentLog_triggered");
    // The menus are disabled and the upload is marked running before the request is answered.
    EXPECT_FALSE(logMenu->isEnabled());
    EXPECT_FALSE(crashMenu->isEnabled());
    EXPECT_TRUE(window->LogUploadRunning());

    ASSERT_TRUE(WaitUntil([&] { return !shownUrl.isEmpty(); }));
    EXPECT_EQ(shownUrl, "https://logs.example/abc");
    EXPECT_FALSE(crashLayout);
    EXPECT_TRUE(logMenu->isEnabled());
    EXPECT_TRUE(crashMenu->isEnabled());

    ASSERT_EQ(server.Requests().size(), 1u);
    auto request = server.Requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/logs/upload");
    EXPECT_EQ(request.Header("Content-Type"), "text/plain");
    // The body is a header line, a blank line, then the log text.
    std::string firstLine = request.body.substr(0, request.body.find('\n'));
    std::string header = "Kelbo-VYN-Real-Time " + VYNApp::GetVersionString() + " log file uploaded at ";
    EXPECT_EQ(firstLine.substr(0, header.size()), header);
    // After the fixed prefix, the line must hold a four-digit year, two-digit month and day, a
    // comma and some further text.
    EXPECT_TRUE(std::regex_match(firstLine.substr(header.size()), std::regex(R"(\d{4}-\d\d-\d\d, .+)"))) << firstLine;
    std::string rest = request.body.substr(firstLine.size());
    // The value after "stream key: " is replaced with [redacted]; the other lines pass through
    // unchanged.
    EXPECT_EQ(rest, "\n\n10:00:00.000: line one\n10:00:00.001: stream key: [redacted]\n");
}

TEST_F(LogUpload, LastLogGoesToTheSameService)
{
    WriteLog(lastLogFile, "earlier run\n");
    // A success status whose body is not JSON.
    server.Respond({200, "not json"});
    QString shownUrl = "unset";
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *reply = qobject_cast<VYNLogReply *>(QApplication::activeModalWidget())) {
            shownUrl = reply->findChild<QLineEdit *>("urlEdit")->text();
            reply->accept();
        }
    });
    poll.start(5);

    Trigger("on_actionUploadLastLog_triggered");
    ASSERT_TRUE(WaitUntil([&] { return shownUrl != "unset"; }));
    // An answer without "url" still opens the reply, with an empty address.
    EXPECT_EQ(shownUrl, "");
    // The last log is sent with the same blank-line layout after the header.
    EXPECT_NE(server.Requests().at(0).body.find("\n\nearlier run\n"), std::string::npos);
}

TEST_F(LogUpload, FailedUploadShowsTheErrorBoxAndEnablesTheMenus)
{
    WriteLog(currentLogFile, "some text\n");
    server.Respond({500, "down"});
    // Records the titles and texts of modal boxes that appear while the upload fails.
    vyn_test::ModalWatcher watcher;

    Trigger("on_actionUploadCurrentLog_triggered");
    ASSERT_TRUE(WaitUntil([&] { return !watcher.Titles().isEmpty(); }));
    EXPECT_EQ(watcher.Titles().first(), QTStr("LogReturnDialog.ErrorUploadingLog"));
    EXPECT_FALSE(watcher.Texts().first().isEmpty());
    EXPECT_TRUE(logMenu->isEnabled());
    EXPECT_FALSE(window->LogUploadRunning());
}

TEST_F(LogUpload, NothingIsSentForAnEmptyOrMissingLog)
{
    // An empty current log must produce no request.
    WriteLog(currentLogFile, "");
    vyn_test::LogCapture log;
    Trigger("on_actionUploadCurrentLog_triggered");
    // This platform names no crash log: the crash folder itself is read and fails.
    Trigger("on_actionUploadLastCrashLog_triggered");

    char crashes[512];
    ASSERT_GT(os_get_config_path(crashes, sizeof(crashes), "Kelbo/crashes"), 0);
    // Only the crash folder path followed by a slash is matched in the warning.
    EXPECT_TRUE(log.Contains(std::string("Failed to read log file ") + crashes + "/", LOG_WARNING));
    EXPECT_TRUE(logMenu->isEnabled());
    EXPECT_FALSE(window->LogUploadRunning());
    // One more event pass, so a request posted late would reach the server before the emptiness
    // check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(LogUpload, OneUploadAtATimeAndAHungServerDoesNotHoldTheWindow)
{
    WriteLog(currentLogFile, "text\n");
    // The server accepts the request but never answers.
    server.Respond({.hang = true});

    Trigger("on_actionUploadCurrentLog_triggered");
    ASSERT_TRUE(server.WaitForRequests(1));
    // Both triggers arrive while the first upload is still running. The single recorded request
    // shows that neither sent anything.
    Trigger("on_actionUploadCurrentLog_triggered");
    Trigger("on_actionUploadLastCrashLog_triggered");
    EXPECT_FALSE(logMenu->isEnabled());
    EXPECT_FALSE(crashMenu->isEnabled());

    auto started = std::chrono::steady_clock::now();
    window.reset();
    // Destroying the window must take less than half of RemoteStallTimeoutSec, so it does not wait
    // for the hung request.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(RemoteStallTimeoutSec / 2));
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(LogUpload, ViewingTheLogTwiceShowsOneViewer)
{
    WriteLog(currentLogFile, "10:00:00.000: viewed\n");
    Trigger("on_actionViewCurrentLog_triggered");
    Trigger("on_actionViewCurrentLog_triggered");

    int viewers = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        viewers += qobject_cast<VYNLogViewer *>(widget) && widget->isVisible();
    EXPECT_EQ(viewers, 1);
    ASSERT_TRUE(vynLogViewer);
    EXPECT_TRUE(vynLogViewer->isVisible());
    // Deletes the viewer so the next test starts without one.
    delete vynLogViewer.data();
}
