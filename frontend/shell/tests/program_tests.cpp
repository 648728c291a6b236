// Runs the built program as a separate process.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "program_run.hpp"

namespace fs = std::filesystem;

using vyn_test::BundleExecutable;
using vyn_test::ProgramRun;

namespace
{

// The text of every log file the run wrote.
std::string LogsOf(ProgramRun &run)
{
    // Files are read in directory order, which is unspecified, so the callers only search for
    // substrings. directory_iterator throws if the run wrote no logs folder.
    std::string log;
    for (const auto &entry : fs::directory_iterator(run.UserFolder() / "logs")) {
        std::ifstream file(entry.path());
        log.append(std::istreambuf_iterator<char>(file), {});
    }
    return log;
}

} // namespace

TEST(Program, HelpPrintsAndCreatesNothing)
{
    // Output must start with the --help line and end with the --version line, the exit code must
    // be 0, and no user folder may be created. Each process gets 30 seconds to finish.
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
    // The copy lies outside any bundle, and ProgramRun is also given the real bundle's Frameworks
    // folder. The run must end with code 255 and the standalone message, before any user folder
    // exists.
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
    // Start-up must reach the "Portable mode" line before SIGINT is sent. Afterwards the exit is
    // normal with code 0, the output holds the arguments line and the memory leak count, and
    // exactly one .txt log was written.
    ASSERT_TRUE(run.WaitForOutput("Portable mode: false", output)) << output.toStdString();

    kill(static_cast<pid_t>(run.process.processId()), SIGINT);
    ASSERT_TRUE(run.process.waitForFinished(30000));
    output += run.Output();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0);
    EXPECT_TRUE(output.contains("Command Line Arguments: --multi --profile")) << output.toStdString();
    EXPECT_TRUE(output.contains("Number of memory leaks: ")) << output.toStdString();

    // The user folder lies under .config inside the run's own temporary home.
    fs::path kelbo = run.home.path().toStdString() + "/.config/Kelbo";
    EXPECT_TRUE(fs::is_directory(kelbo / "basic/profiles"));
    EXPECT_TRUE(fs::exists(kelbo / "global.ini"));
    ASSERT_TRUE(fs::is_directory(kelbo / "logs"));
    int logs = 0;
    for (const auto &entry : fs::directory_iterator(kelbo / "logs"))
        logs += entry.path().extension() == ".txt";
    EXPECT_EQ(logs, 1);
}

TEST(Program, CtrlCEndsTheProgramWhileAStartUpErrorBoxIsOpen)
{
    ProgramRun run;
    run.WriteGlobalIni("[General]\nMacOSPermissionsDialogLastShown=1\n");
    // A file where the profile's folder belongs: its basic.ini cannot be
    // opened, and start-up stops with an error box.
    fs::create_directories(run.UserFolder() / "basic/profiles");
    std::ofstream(run.UserFolder() / "basic/profiles/Untitled") << "not a folder";

    run.Start(BundleExecutable(), {"--multi"});
    QString output;
    ASSERT_TRUE(run.WaitForOutput("Portable mode: false", output)) << output.toStdString();

    kill(static_cast<pid_t>(run.process.processId()), SIGINT);
    // Finish gathers the rest of the output into output. It must return even though the error box
    // was never answered; the exit code is then 255 and the output names basic.ini.
    ASSERT_TRUE(run.Finish(output)) << "still waiting for the error box to be answered\n" << output.toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 255);
    EXPECT_TRUE(output.contains("Failed to load basic.ini")) << output.toStdString();
}

// The theme is applied before the log file opens; what it refuses is still
// in the log, where a user reporting a fault finds it.
TEST(Program, ThemeRefusalsAtStartUpReachTheLogFile)
{
    ProgramRun run;
    run.WriteGlobalIni("[General]\nMacOSPermissionsDialogLastShown=1\nCurrentTheme3=Hostile\n");
    fs::create_directories(run.UserFolder() / "themes");
    // secret.png is really created, so the refusal below comes from its path leaving the theme
    // folders, not from a missing file. The second rule tries to set label text through
    // qproperty-text.
    std::ofstream(run.UserFolder() / "secret.png") << "private";
    std::ofstream(run.UserFolder() / "themes/Hostile.qss") << "QLabel { image: url(../secret.png); }\n"
                                                              "QLabel { qproperty-text: \"<b>x</b>\"; }\n";

    run.Start(BundleExecutable(), {"--multi"});
    QString output;
    // The log file is read only after the process has exited.
    ASSERT_TRUE(run.WaitForOutput("Command Line Arguments: --multi", output)) << output.toStdString();
    kill(static_cast<pid_t>(run.process.processId()), SIGINT);
    ASSERT_TRUE(run.Finish(output)) << output.toStdString();

    const std::string log = LogsOf(run);
    EXPECT_NE(log.find(": Theme 'Hostile' names '../secret.png' from outside the theme folders; it is not used\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(": Theme 'Hostile': 'qproperty-text: \"<b>x</b>\"' is dropped"), std::string::npos) << log;
}

TEST(Program, StartOptionsThatNameNothingAreLoggedAndTheProgramStarts)
{
    ProgramRun run;
    run.WriteGlobalIni("[General]\nMacOSPermissionsDialogLastShown=1\n");
    run.Start(BundleExecutable(),
              {"--multi", "--collection", "No Such Show", "--profile", "No Such Profile", "--scene", "No Such Scene"});
    QString output;
    // The wait is for the --scene line; the other two lines are checked in the full output after
    // exit.
    ASSERT_TRUE(run.WaitForOutput("Command line option --scene: no scene named 'No Such Scene'", output))
        << output.toStdString();

    kill(static_cast<pid_t>(run.process.processId()), SIGINT);
    ASSERT_TRUE(run.Finish(output)) << output.toStdString();
    EXPECT_EQ(run.process.exitCode(), 0);
    EXPECT_TRUE(output.contains("Command line option --collection: no scene collection named 'No Such Show'"))
        << output.toStdString();
    EXPECT_TRUE(output.contains("Command line option --profile: no profile named 'No Such Profile'"))
        << output.toStdString();
}

// A start option is the user's text: a line break in it stays inside the
// entry that names it, in the log file, and never starts an entry of its own.
TEST(Program, AStartOptionCannotForgeALogEntry)
{
    ProgramRun run;
    run.WriteGlobalIni("[General]\nMacOSPermissionsDialogLastShown=1\n");
    const QString forged = "12:00:00.000: ==== Startup complete ====";
    // The collection name holds a line break followed by text shaped like a log entry. In the log
    // file the break must appear as the two characters backslash and n inside the collection
    // entry. The forged text must never start a line of its own.
    run.Start(BundleExecutable(), {"--multi", "--collection", "No Such Show\n" + forged, "--scene", "No Such Scene"});
    QString output;
    ASSERT_TRUE(run.WaitForOutput("Command line option --scene: no scene named 'No Such Scene'", output))
        << output.toStdString();
    kill(static_cast<pid_t>(run.process.processId()), SIGINT);
    ASSERT_TRUE(run.Finish(output)) << output.toStdString();

    const std::string log = LogsOf(run);
    const std::string entry =
        ": Command line option --collection: no scene collection named 'No Such Show\\n" + forged.toStdString() + "'\n";
    EXPECT_NE(log.find(entry), std::string::npos) << log;
    EXPECT_EQ(log.find("\n" + forged.toStdString()), std::string::npos) << log;
}
