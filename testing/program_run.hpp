#pragma once

// Runs the built program as a separate process with its own empty HOME, so
// its user folder can be set up beforehand and inspected afterwards.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vyn_test
{

// The program's executable inside the built bundle.
inline QString BundleExecutable()
{
    return QString::fromUtf8(getenv("VYN_BUNDLE_DIR")) + "/MacOS/VYN";
}

struct ProgramRun {
    QTemporaryDir home;
    QProcess process;
    // Set on top of the test's own environment when the program starts.
    QProcessEnvironment extraEnvironment;

    ProgramRun() = default;
    ProgramRun(const QString &program, const QStringList &args, const QString &libraryPath = QString())
    {
        Start(program, args, libraryPath);
    }

    std::filesystem::path UserFolder() const { return home.path().toStdString() + "/.config/Kelbo"; }

    // The program runs on the X server of the test (software OpenGL), with
    // the runtime folder of a desktop session. False when that folder cannot
    // be made.
    bool OnXServer()
    {
        QString runtime = home.path() + "/runtime";
        if (!QDir().mkpath(runtime) ||
            !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return false;
        extraEnvironment.insert("XDG_RUNTIME_DIR", runtime);
        extraEnvironment.insert("QT_QPA_PLATFORM", "xcb");
        extraEnvironment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
        return true;
    }

    void WriteGlobalIni(const std::string &text)
    {
        std::filesystem::create_directories(UserFolder());
        std::ofstream(UserFolder() / "global.ini") << text;
    }

    void Start(const QString &program, const QStringList &args, const QString &libraryPath = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (!libraryPath.isEmpty())
            env.insert("LD_LIBRARY_PATH", libraryPath);
        env.insert(extraEnvironment);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, args);
    }

    QString Output() { return QString::fromUtf8(process.readAll()); }

    // Reads output until the text appears; false after the time limit.
    bool WaitForOutput(const QString &text, QString &output, int msecs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!output.contains(text) && timer.elapsed() < msecs) {
            if (!process.waitForReadyRead(200) && process.state() == QProcess::NotRunning)
                break;
            output += Output();
        }
        return output.contains(text);
    }

    // Waits for the process to end; a process still running after the time
    // limit is killed, and false returned.
    bool Finish(QString &output, int msecs = 30000)
    {
        bool finished = process.waitForFinished(msecs);
        if (!finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        output += Output();
        return finished;
    }

    bool UserFolderExists() const { return std::filesystem::exists(UserFolder()); }
};

} // namespace vyn_test
