#pragma once

// Runs disabled tests of this executable again in a process of their own on
// the X server (the xcb platform, software OpenGL), for tests that need real
// windows: keyboard focus, displays the graphics thread draws. The screen is
// held meanwhile so that no other test's window takes the focus or covers
// what is grabbed.

#include <gtest/gtest.h>

#include <QProcessEnvironment>

#include <string>

#include "program_rerun.hpp"
#include "x_screen_lock.hpp"

namespace vyn_test
{

// `filter` names the disabled tests; `passing` is how many of them run;
// `extra` adds to their environment (this process's stays as it is: other
// threads may be reading it).
inline void RunOnXServer(const QString &filter, int passing = 1,
                         const QProcessEnvironment &extra = QProcessEnvironment())
{
    vyn_test::XScreenLock screen;
    QProcessEnvironment env;
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    env.insert(extra);
    ProgramRun run = RerunThisProgram({"--gtest_also_run_disabled_tests", "--gtest_filter=" + filter}, env);
    ASSERT_TRUE(run.finished) << filter.toStdString();
    const std::string output = run.output.toStdString();
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << output;
    EXPECT_EQ(run.exitCode, 0) << output;
    QString passed = passing == 1 ? "[  PASSED  ] 1 test." : QString("[  PASSED  ] %1 tests.").arg(passing);
    EXPECT_TRUE(run.output.contains(passed)) << output;
}

} // namespace vyn_test
