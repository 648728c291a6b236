#pragma once

// Runs one test of this executable again in a child process, for tests that
// need a process of their own (another platform plug-in, a started engine
// with a main window). The child sees `marker`=1 in its environment.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <cstdlib>
#include <string>

namespace vyn_test
{

inline bool InChildProcess(const char *marker)
{
    return getenv(marker) != nullptr;
}

inline void RunInChildProcess(const char *testName, const char *marker, const QString &platform = QString())
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!platform.isEmpty())
        env.insert("QT_QPA_PLATFORM", platform);
    env.insert(marker, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString("--gtest_filter=") + testName});
    ASSERT_TRUE(child.waitForFinished(90000)) << testName;
    std::string output = QString::fromUtf8(child.readAll()).toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
}

} // namespace vyn_test
