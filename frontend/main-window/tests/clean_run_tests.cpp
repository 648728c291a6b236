// A start of the program on a fresh user folder and its exit log no warning
// and no error, of the engine's or of Qt's: the built program runs as a user
// starts it, on the X server, and its whole output is read.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <csignal>

#include "program_run.hpp"
#include "shell/tests/http_test_server.hpp"
#include "x_screen_lock.hpp"

using vyn_test::BundleExecutable;
using vyn_test::ProgramRun;

namespace
{

// The output's lines of the levels that report a fault: the engine writes
// its log lines behind their level's name, and Qt's messages carry theirs
// as the pattern below sets it.
QStringList FaultLines(const QString &output)
{
    static const QRegularExpression fault("^(warning|error|qt-warning|qt-critical|qt-fatal): ");
    QStringList faults;
    for (const QString &line : output.split('\n')) {
        if (fault.match(line).hasMatch())
            faults << line;
    }
    return faults;
}

} // namespace

TEST(CleanRun, StartAndExitLogNoWarning)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";

    // The news service answers that there is no news.
    vyn_test::HttpTestServer news;
    ASSERT_TRUE(news.Listening());
    news.Respond({404, "", {}});

    ProgramRun run;
    run.WriteGlobalIni("[General]\nMacOSPermissionsDialogLastShown=1\n[Services]\nWhatsNewURL=" +
                       news.Url("/update_studio/whatsnew.json") + "\n");
    ASSERT_TRUE(run.OnXServer());
    run.extraEnvironment.insert("QT_MESSAGE_PATTERN", "qt-%{type}: %{if-category}%{category}: %{endif}%{message}");
    vyn_test::XScreenLock screen;
    run.Start(BundleExecutable(), {"--multi"});

    QString output;
    ASSERT_TRUE(run.WaitForOutput("==== Startup complete", output)) << output.toStdString();
    // The news is asked for once the collection is loaded and the window is up.
    ASSERT_TRUE(news.WaitForRequests(1, std::chrono::seconds(30))) << output.toStdString();

    kill(static_cast<pid_t>(run.process.processId()), SIGINT);
    ASSERT_TRUE(run.Finish(output, 60000)) << output.toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0);
    ASSERT_TRUE(output.contains("Number of memory leaks: ")) << "the program ran to its end\n" << output.toStdString();

    QStringList faults = FaultLines(output);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString() << "\n\nin\n" << output.toStdString();
}
