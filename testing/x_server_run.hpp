#pragma once

// Runs disabled tests of this executable again in a process of their own on
// the X server (the xcb platform, software OpenGL), for tests that need real
// windows: keyboard focus, displays the graphics thread draws. The screen is
// held meanwhile so that no other test's window takes the focus or covers
// what is grabbed.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    env.insert(extra);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=" + filter});
    ASSERT_TRUE(child.waitForFinished(100000)) << filter.toStdString();
    QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    QString passed = passing == 1 ? "[  PASSED  ] 1 test." : QString("[  PASSED  ] %1 tests.").arg(passing);
    EXPECT_TRUE(output.contains(passed)) << output.toStdString();
}

} // namespace vyn_test
