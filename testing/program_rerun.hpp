#pragma once

// Runs tests of this test program again in a process of its own, with the
// environment of this one and `extra` over it (this process's environment
// stays as it is: other threads may be reading it).

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace vyn_test
{

struct ProgramRun {
    bool finished = false;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    // What it wrote to its output and error streams.
    QString output;
};

inline ProgramRun RerunThisProgram(const QStringList &arguments,
                                   const QProcessEnvironment &extra = QProcessEnvironment(), int timeoutMs = 100000)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    ProgramRun run;
    run.finished = child.waitForFinished(timeoutMs);
    run.exitStatus = child.exitStatus();
    run.exitCode = child.exitCode();
    run.output = QString::fromUtf8(child.readAll());
    return run;
}

} // namespace vyn_test
