/*
 * Checks the macOS shell's platform helpers: data files found inside the bundle, bundle
 * identifiers, detection of a second running instance, the default video folder, privacy
 * permission checks and their log lines, the always-on-top hint and resources compiled into the
 * program. The tests that point the bundle layer at another Contents folder restore it from
 * VYN_BUNDLE_DIR before they end, so later tests see the real bundle again. Permission statuses
 * are set through vyn_privacy_set_status and put back to authorized after each case. The tests
 * read HOME, XDG_CONFIG_HOME and VYN_BUNDLE_DIR from the environment.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <macos/bundle.h>
#include <macos/permissions.h>

#include "log_capture.hpp"
#include "shell/platform.hpp"
#include "test_home.hpp"

namespace fs = std::filesystem;

TEST(Platform, BundleResourcesAndIdentifier)
{
    std::string path;
    // Even on failure, path is filled with the Resources location that was searched, as the
    // following check shows. A Contents folder that does not exist makes isInBundle false.
    EXPECT_TRUE(GetDataFilePath("locale/en-US.ini", path));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(GetDataFilePath("no/such/file.ini", path));
    EXPECT_NE(path.find("/Resources/no/such/file.ini"), std::string::npos);

    EXPECT_TRUE(isInBundle());
    EXPECT_STREQ(vyn_bundle_main_identifier(), "com.kelbo.vyn-real-time");

    vyn_bundle_set_main_contents_path(vyn_test::DataPath("Fixture.app/Contents").c_str());
    EXPECT_STREQ(vyn_bundle_main_identifier(), "com.example.fixture");
    vyn_bundle_set_main_contents_path("/nonexistent/X.app/Contents");
    EXPECT_FALSE(isInBundle());
    vyn_bundle_set_main_contents_path(getenv("VYN_BUNDLE_DIR"));
}

// A key given twice in a locale file silently loses one of its texts.
TEST(Platform, ShippedLocaleFilesGiveEachKeyOnce)
{
    // For each .ini file the map holds each key with the first line it was seen on. Blank lines,
    // ';' comments, '[' sections and lines without '=' are skipped. The key is all text before the
    // first '=', spaces included. On a repeat, emplace returns the earlier entry, so the message
    // names both lines. Requiring at least one file shows the loop ran at all.
    std::string folder;
    ASSERT_TRUE(GetDataFilePath("locale", folder));
    int files = 0;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".ini")
            continue;
        files++;
        std::ifstream file(entry.path());
        std::map<std::string, int> firstLine;
        std::string line;
        for (int number = 1; std::getline(file, line); number++) {
            size_t equals = line.find('=');
            if (line.empty() || line[0] == ';' || line[0] == '[' || equals == std::string::npos)
                continue;
            std::string key = line.substr(0, equals);
            auto [at, added] = firstLine.emplace(key, number);
            EXPECT_TRUE(added) << entry.path().filename().string() << ": \"" << key << "\" on lines " << at->second
                               << " and " << number;
        }
    }
    EXPECT_GE(files, 1);
}

// Instances are counted by the identifier of their bundle. The test's own
// bundle has an identifier no other process carries, so the count does not
// depend on what else runs (the program itself, other tests).
TEST(Platform, ASecondInstanceOfTheBundleIsFound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Builds a bundle in the temporary folder whose identifier includes this test's pid.
    // /bin/sleep is copied in as its executable and made runnable with owner_all, so starting it
    // gives a long-lived process carrying that identifier.
    const fs::path contents = fs::path(dir.path().toStdString()) / "Solo.app/Contents";
    fs::create_directories(contents / "MacOS");
    std::ofstream(contents / "Info.plist") << "<plist><dict><key>CFBundleIdentifier</key><string>com.example.solo-"
                                           << getpid() << "</string></dict></plist>";
    const fs::path program = contents / "MacOS/Solo";
    fs::copy_file("/bin/sleep", program);
    fs::permissions(program, fs::perms::owner_all);
    vyn_bundle_set_main_contents_path(contents.c_str());

    auto alreadyRunning = [] {
        // running starts true, so each false result below must have been written by
        // CheckIfAlreadyRunning.
        bool running = true;
        CheckIfAlreadyRunning(running);
        return running;
    };
    EXPECT_FALSE(alreadyRunning());

    // One instance is the program that asks.
    QProcess first, second;
    // Each process sleeps for 600 seconds, long enough to outlast the checks, and is killed at the
    // end. With one process running the answer is still false; only the second makes it true.
    first.start(QString::fromStdString(program.string()), {"600"});
    ASSERT_TRUE(first.waitForStarted());
    EXPECT_FALSE(alreadyRunning());

    second.start(QString::fromStdString(program.string()), {"600"});
    ASSERT_TRUE(second.waitForStarted());
    EXPECT_TRUE(alreadyRunning());

    first.kill();
    second.kill();
    first.waitForFinished();
    second.waitForFinished();
    vyn_bundle_set_main_contents_path(getenv("VYN_BUNDLE_DIR"));
}

TEST(Platform, MoviesFolderFromUserDirsOrHome)
{
    const std::string home = getenv("HOME");
    std::string config = getenv("XDG_CONFIG_HOME");
    fs::remove(fs::path(config) / "user-dirs.dirs");
    // Without a user-dirs.dirs file the result is HOME/Movies, and the call also creates that
    // folder. Once XDG_VIDEOS_DIR is set, $HOME in it is expanded.
    EXPECT_EQ(GetDefaultVideoSavePath(), home + "/Movies");
    EXPECT_TRUE(fs::is_directory(home + "/Movies"));

    {
        FILE *f = fopen((config + "/user-dirs.dirs").c_str(), "w");
        fputs("XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", f);
        fclose(f);
    }
    EXPECT_EQ(GetDefaultVideoSavePath(), home + "/Videos");
    fs::remove(fs::path(config) / "user-dirs.dirs");
}

TEST(Platform, PermissionChecksLogAndPrompt)
{
    struct Case {
        MacPermissionType type;
        enum vyn_privacy_access access;
        enum vyn_privacy_status stored;
        bool prompt;
        MacPermissionStatus result;
        const char *line;
    } cases[] = {
        {kAudioDeviceAccess, VYN_PRIVACY_MICROPHONE, VYN_PRIVACY_AUTHORIZED, false, kPermissionAuthorized,
         "[macOS] Permission for audio device access granted."},
        {kAudioDeviceAccess, VYN_PRIVACY_MICROPHONE, VYN_PRIVACY_DENIED, true, kPermissionDenied,
         "[macOS] Permission for audio device access denied."},
        {kVideoDeviceAccess, VYN_PRIVACY_CAMERA, VYN_PRIVACY_NOT_DETERMINED, false, kPermissionNotDetermined,
         "[macOS] Permission for video device access denied."},
        {kVideoDeviceAccess, VYN_PRIVACY_CAMERA, VYN_PRIVACY_NOT_DETERMINED, true, kPermissionAuthorized,
         "[macOS] Permission for video device access granted."},
        {kScreenCapture, VYN_PRIVACY_SCREEN_CAPTURE, VYN_PRIVACY_NOT_DETERMINED, false, kPermissionDenied,
         "[macOS] Permission for screen capture denied."},
        {kAccessibility, VYN_PRIVACY_ACCESSIBILITY, VYN_PRIVACY_AUTHORIZED, false, kPermissionAuthorized,
         "[macOS] Permission for accessibility granted."},
    };
    for (const Case &c : cases) {
        // Each case stores a status and checks both the result and the info line. A prompt turns a
        // not-determined camera into authorized. Without a prompt the camera logs "denied" yet
        // returns NotDetermined. Screen capture that is not determined returns Denied, and a
        // denied microphone stays denied even with a prompt.
        vyn_privacy_set_status(c.access, c.stored);
        vyn_test::LogCapture log;
        EXPECT_EQ(CheckPermissionWithPrompt(c.type, c.prompt), c.result) << c.line;
        EXPECT_TRUE(log.Contains(c.line, LOG_INFO)) << c.line;
        vyn_privacy_set_status(c.access, VYN_PRIVACY_AUTHORIZED);
    }

    vyn_test::LogCapture log;
    // 7 is none of the permission types used above: it gives NotDetermined and writes no log line.
    EXPECT_EQ(CheckPermissionWithPrompt(static_cast<MacPermissionType>(7), true), kPermissionNotDetermined);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(Platform, AlwaysOnTopOnlyTogglesTheHint)
{
    QWidget window;
    // The window was never shown, yet it is visible after SetAlwaysOnTop.
    SetAlwaysOnTop(&window, true);
    EXPECT_TRUE(IsAlwaysOnTop(&window));
    EXPECT_TRUE(window.isVisible());
    SetAlwaysOnTop(&window, false);
    EXPECT_FALSE(IsAlwaysOnTop(&window));
    EXPECT_FALSE(SetDisplayAffinitySupported());
}

TEST(Platform, EmbeddedResourcesReachTheProgram)
{
    for (const char *resource : {":/fonts/OpenSans-Regular.ttf", ":/fonts/OpenSans-Bold.ttf",
                                 ":/fonts/OpenSans-Italic.ttf", ":/res/images/vyn.png"})
        EXPECT_TRUE(QFile::exists(resource)) << resource;
}
