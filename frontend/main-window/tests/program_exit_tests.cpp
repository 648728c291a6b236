// The program ends cleanly while an engine plug-in's thread keeps calling
// the front end and the plug-in joins that thread when it is unloaded, after
// the event loop has ended.

#include <gtest/gtest.h>

#include <QDir>

#include <csignal>

#include "program_run.hpp"
#include "test_home.hpp"

using vyn_test::BundleExecutable;
using vyn_test::ProgramRun;

TEST(ProgramExit, APluginThreadBlockedInAFrontEndCallDoesNotHoldUpTheExit)
{
    ProgramRun run;
    run.WriteGlobalIni("[General]\nMacOSPermissionsDialogLastShown=1\n");
    run.extraEnvironment.insert("VYN_PLUGINS_PATH", vyn_test::Location("VYN_FRONTEND_TEST_MODULES_DIR"));
    run.extraEnvironment.insert("VYN_PLUGINS_DATA_PATH", run.home.path() + "/module-data");
    run.Start(BundleExecutable(), {"--multi"});

    QString output;
    ASSERT_TRUE(run.WaitForOutput("==== Startup complete", output)) << output.toStdString();
    ASSERT_TRUE(output.contains("vyn-test-joining")) << "the module was loaded\n" << output.toStdString();

    kill(static_cast<pid_t>(run.process.processId()), SIGINT);
    ASSERT_TRUE(run.Finish(output, 60000)) << "the exit hangs\n" << output.toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0);
    EXPECT_TRUE(output.contains("vyn-test-joining: thread joined after ")) << output.toStdString();
    EXPECT_TRUE(output.contains("Number of memory leaks: ")) << output.toStdString();
}
