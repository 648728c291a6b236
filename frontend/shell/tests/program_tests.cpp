// Runs the built program as a separate process.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

QString BundleExecutable()
{
    return QString::fromUtf8(getenv("VYN_BUNDLE_DIR")) + "/MacOS/VYN";
}

// A process with its own empty HOME, so its user folder can be inspected.
struct ProgramRun {
    QTemporaryDir home;
    QProcess process;

    ProgramRun() = default;
    ProgramRun(const QString &program, const QStringList &args, const QString &libraryPath = QString())
    {
        Start(program, args, libraryPath);
    }

    void WriteGlobalIni(const std::string &text)
    {
        fs::path kelbo = home.path().toStdString() + "/.config/Kelbo";
        fs::create_directories(kelbo);
        std::ofstream(kelbo / "global.ini") << text;
    }

    void Start(const QString &program, const QStringList &args, const QString &libraryPath = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (!libraryPath.isEmpty())
            env.insert("LD_LIBRARY_PATH", libraryPath);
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

    bool UserFolderExists() { return fs::exists(home.path().toStdString() + "/.config/Kelbo"); }
};

} // namespace

TEST(Program, HelpPrintsAndCreatesNothing)
{
    ProgramRun run(BundleExecutable(), {"--verbose", "--help"});
    ASSERT_TRUE(run.process.waitForFinished(30000));
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0);
    QString output = run.Output();
    EXPECT_TRUE(output.startsWith("--help, -h: Get list of available commands.\n"));
    EXPECT_TRUE(output.endsWith("--version, -V: Get current version.\n"));
    EXPECT_FALSE(run.UserFolderExists());
}

TEST(Program, VersionPrintsTheVersionLine)
{
    ProgramRun run(BundleExecutable(), {"-V"});
    ASSERT_TRUE(run.process.waitForFinished(30000));
    EXPECT_EQ(run.process.exitCode(), 0);
    EXPECT_EQ(run.Output(), "Kelbo-VYN-Real-Time - 1.4.2-28.1.2-m104 (mac)\n");
}

TEST(Program, StandaloneBinaryRefusesToRun)
{
    QTemporaryDir outside;
    QString copy = outside.path() + "/VYN";
    ASSERT_TRUE(QFile::copy(BundleExecutable(), copy));
    QString frameworks = QString::fromUtf8(getenv("VYN_BUNDLE_DIR")) + "/Frameworks";

    ProgramRun run(copy, {}, frameworks);
    ASSERT_TRUE(run.process.waitForFinished(30000));
    EXPECT_EQ(run.process.exitCode(), 255);
    EXPECT_TRUE(run.Output().contains("Kelbo-VYN-Real-Time cannot be run as a standalone binary on macOS. Run the "
                                      "Application bundle instead."));
    EXPECT_FALSE(run.UserFolderExists());
}

TEST(Program, StartsAndClosesCleanlyOnCtrlC)
{
    ProgramRun run;
    run.WriteGlobalIni("[General]\nMacOSPermissionsDialogLastShown=1\n");
    run.Start(BundleExecutable(), {"--multi", "--profile"});
    QString output;
    ASSERT_TRUE(run.WaitForOutput("Portable mode: false", output)) << output.toStdString();

    kill(static_cast<pid_t>(run.process.processId()), SIGINT);
    ASSERT_TRUE(run.process.waitForFinished(30000));
    output += run.Output();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0);
    EXPECT_TRUE(output.contains("Command Line Arguments: --multi --profile")) << output.toStdString();
    EXPECT_TRUE(output.contains("Number of memory leaks: ")) << output.toStdString();

    fs::path kelbo = run.home.path().toStdString() + "/.config/Kelbo";
    EXPECT_TRUE(fs::is_directory(kelbo / "basic/profiles"));
    EXPECT_TRUE(fs::exists(kelbo / "global.ini"));
    ASSERT_TRUE(fs::is_directory(kelbo / "logs"));
    int logs = 0;
    for (const auto &entry : fs::directory_iterator(kelbo / "logs"))
        logs += entry.path().extension() == ".txt";
    EXPECT_EQ(logs, 1);
}
