/*
 * Tests how the main window builds and opens a profile's basic.ini. It covers the default canvas
 * and output sizes derived from the screen, the name and sizes written on first open, one-time
 * migration of old keys, raising RetryDelay, the checks on the profile path and the messages shown
 * when opening fails. Most tests use the window and profile folder from MainWindowTest and read
 * the file back from disk, so they see what was actually saved. The last two tests form a pair:
 * the parent runs this binary again on X11 with a filter, so the child sees the real display's
 * screen.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>

#include <util/platform-testing.h>

#include "main_window_fixture.hpp"
#include "modal_watcher.hpp"
#include "shell/platform.hpp"
#include "x_screen_lock.hpp"

using vyn_test::MainWindowTest;

namespace
{

// The profile file as it is on disk, without the defaults the window sets.
ConfigFile ReadBack(const std::string &path)
{
    ConfigFile file;
    // CONFIG_OPEN_EXISTING does not create a file, so a basic.ini that was never written shows up
    // as a failed expectation.
    EXPECT_EQ(file.Open(path.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
    return file;
}

} // namespace

TEST(ProfileDefaults, CanvasAndOutputSizesFollowTheScreen)
{
    struct Case {
        uint32_t screenCX, screenCY;
        bool pre19;
        uint32_t baseCX, baseCY, outCX, outCY;
    } cases[] = {
        {2560, 1600, false, 1920, 1080, 1280, 720}, // factor 1.5
        {2560, 1600, true, 2560, 1600, 1137, 711},  // factor 2.25: 2 gives 1280x800, too large
        {5120, 2880, true, 5120, 2880, 1706, 960},  // no factor fits: a third, whatever its area
        {2880, 1800, false, 1920, 1080, 1280, 720}, // a 1440x900 screen at ratio 2
        {1440, 900, false, 1440, 900, 1152, 720},   // factor 1.25
        {1280, 720, false, 1280, 720, 1280, 720},   // small canvases are their own output
        {1024, 768, true, 1024, 768, 1024, 768},
        {1920, 1080, false, 1920, 1080, 1280, 720}, // exactly 1920x1080 is not above it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenCX << "x" << c.screenCY << " pre19=" << c.pre19);
        auto [cx, cy] = VYNBasic::DefaultCanvasSize(c.screenCX, c.screenCY, c.pre19);
        EXPECT_EQ(cx, c.baseCX);
        EXPECT_EQ(cy, c.baseCY);
        // The output size is derived from the canvas alone. For example, 1920x1080 divided by 1.5
        // gives 1280x720, and 1440x900 divided by 1.25 gives 1152x720.
        auto [ox, oy] = VYNBasic::DefaultOutputSize(cx, cy);
        EXPECT_EQ(ox, c.outCX);
        EXPECT_EQ(oy, c.outCY);
    }
}

TEST_F(MainWindowTest, NewProfileGetsItsNameAndExplicitSizesOnFirstOpen)
{
    config_set_string(GetGlobalConfig(), "Basic", "Profile", "Evening Show");
    VYNBasic *main = MakeWindow();
    ASSERT_TRUE(main->InitBasicConfig());

    // The expected sizes come from the primary screen in device pixels, so the test holds on any
    // screen the runner has.
    QSize screen = QGuiApplication::primaryScreen()->size();
    qreal ratio = main->devicePixelRatioF();
    auto [cx, cy] =
        VYNBasic::DefaultCanvasSize(uint32_t(screen.width() * ratio), uint32_t(screen.height() * ratio), false);
    auto [ox, oy] = VYNBasic::DefaultOutputSize(cx, cy);

    ConfigFile disk = ReadBack(ProfileDir() + "/basic.ini");
    EXPECT_STREQ(config_get_string(disk, "General", "Name"), "Evening Show");
    EXPECT_EQ(config_get_uint(disk, "Video", "BaseCX"), cx);
    EXPECT_EQ(config_get_uint(disk, "Video", "BaseCY"), cy);
    EXPECT_EQ(config_get_uint(disk, "Video", "OutputCX"), ox);
    EXPECT_EQ(config_get_uint(disk, "Video", "OutputCY"), oy);

    // What every reader relies on reads its default, with the types as set.
    config_t *config = main->Config();
    EXPECT_STREQ(config_get_string(config, "Output", "Mode"), "Simple");
    EXPECT_STREQ(config_get_string(config, "SimpleOutput", "FilePath"), GetDefaultVideoSavePath().c_str());
    EXPECT_EQ(config_get_int(config, "AdvOut", "RecRBSize"), 512);
    EXPECT_EQ(config_get_uint(config, "AdvOut", "Track6Bitrate"), 160u);
    EXPECT_EQ(config_get_uint(config, "Output", "RetryDelay"), 2u);
    EXPECT_DOUBLE_EQ(config_get_double(config, "Audio", "MeterDecayRate"), 23.53);
    EXPECT_STREQ(config_get_string(config, "Audio", "MonitoringDeviceName"), "Default");
    // Mode reads "Simple" as a default only: it is not stored as a user value.
    EXPECT_FALSE(config_has_user_value(config, "Output", "Mode"));

    // The encoder defaults are set only by this second pass, not by InitBasicConfig.
    main->InitBasicConfigDefaults2();
    EXPECT_STREQ(config_get_string(config, "SimpleOutput", "StreamEncoder"), "x264");
    EXPECT_STREQ(config_get_string(config, "SimpleOutput", "RecEncoder"), "x264");
}

TEST_F(MainWindowTest, OldProfilesAreMigratedOnce)
{
    config_set_bool(GetGlobalConfig(), "General", "Pre24.1Defaults", true);
    VYNBasic *main = MakeWindow();
    // The profile holds only old-style keys, so every value checked below on disk must have been
    // written by the migration.
    WriteProfileFile("basic.ini", "[General]\nName=Old\n"
                                  "[Video]\nBaseCX=1234\n"
                                  "[AdvOut]\nFFAudioTrack=3\nRecTrackIndex=2\n"
                                  "[SimpleOutput]\nEnforceBitrate=false\nNVENCPreset=hq\n"
                                  "[Output]\nRetryDelay=0\n");
    ASSERT_TRUE(main->InitBasicConfig());
    main->InitBasicConfigDefaults2();

    std::string path = ProfileDir() + "/basic.ini";
    {
        ConfigFile disk = ReadBack(path);
        EXPECT_EQ(config_get_int(disk, "AdvOut", "FFAudioMixes"), 4);
        EXPECT_TRUE(config_get_bool(disk, "AdvOut", "Pre22.1Settings"));
        EXPECT_EQ(config_get_uint(disk, "AdvOut", "RecTracks"), 2u);
        EXPECT_FALSE(config_has_user_value(disk, "AdvOut", "RecTrackIndex"));
        EXPECT_EQ(config_get_int(disk, "Twitch", "AddonChoice"), 3);
        EXPECT_TRUE(config_get_bool(disk, "Stream1", "IgnoreRecommended"));
        EXPECT_TRUE(config_get_bool(disk, "Stream1", "MovedOldEnforce"));
        // A stored RetryDelay of 0 is raised to 1 in the same pass.
        EXPECT_EQ(config_get_uint(disk, "Output", "RetryDelay"), 1u);
        EXPECT_TRUE(config_has_user_value(disk, "SimpleOutput", "NVENCPreset2"));
        // Only one of the canvas keys was stored: both take the computed size.
        EXPECT_EQ(config_get_uint(disk, "Video", "BaseCX"), config_get_uint(main->Config(), "Video", "BaseCX"));
        EXPECT_NE(config_get_uint(disk, "Video", "BaseCX"), 1234u);
        EXPECT_TRUE(config_has_user_value(disk, "Video", "BaseCY"));
    }

    // A later track choice of the user is kept: the migration ran once.
    config_set_int(main->Config(), "AdvOut", "FFAudioTrack", 5);
    config_set_int(main->Config(), "AdvOut", "FFAudioMixes", 8);
    config_save(main->Config());
    ASSERT_TRUE(main->InitBasicConfig());
    EXPECT_EQ(config_get_int(main->Config(), "AdvOut", "FFAudioMixes"), 8);
}

TEST_F(MainWindowTest, ANegativeRetryDelayIsRaisedToOne)
{
    VYNBasic *main = MakeWindow();
    WriteProfileFile("basic.ini", "[Output]\nRetryDelay=-7\n");
    ASSERT_TRUE(main->InitBasicConfig());
    ConfigFile disk = ReadBack(ProfileDir() + "/basic.ini");
    // The raised value is saved to disk, not only corrected in memory.
    EXPECT_EQ(config_get_int(disk, "Output", "RetryDelay"), 1);
}

TEST_F(MainWindowTest, ProfilePathsThatDoNotFitOrLeaveTheFolderAreRefused)
{
    VYNBasic *main = MakeWindow();
    config_set_string(GetGlobalConfig(), "Basic", "ProfileDir", "Show");

    char path[512];
    // On success the result is the length of the path written, which the next line checks against
    // the string.
    int len = main->GetProfilePath(path, sizeof(path), "basic.ini");
    ASSERT_GT(len, 0);
    EXPECT_EQ(std::string(path).size(), size_t(len));
    EXPECT_TRUE(std::string(path).ends_with("/Kelbo/basic/profiles/Show/basic.ini")) << path;
    ASSERT_GT(main->GetProfilePath(path, sizeof(path), nullptr), 0);
    EXPECT_TRUE(std::string(path).ends_with("/Kelbo/basic/profiles/Show")) << path;

    // One byte short of the whole path: a cut path is no path.
    char small[512];
    // A buffer of exactly len bytes has no room for the terminator, so the call fails and leaves
    // an empty string; len + 1 bytes is enough.
    EXPECT_EQ(main->GetProfilePath(small, size_t(len), "basic.ini"), -1);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(main->GetProfilePath(small, size_t(len) + 1, "basic.ini"), len);
    EXPECT_EQ(main->GetProfilePath(nullptr, sizeof(path), "basic.ini"), -1);

    // An empty name, a dot entry, a path that climbs out of the folder and an absolute path are
    // each refused.
    for (const char *bad : {"..", ".", "", "../../elsewhere", "/tmp/abs"}) {
        SCOPED_TRACE(bad);
        config_set_string(GetGlobalConfig(), "Basic", "ProfileDir", bad);
        EXPECT_EQ(main->GetProfilePath(path, sizeof(path), "basic.ini"), -1);
    }
}

TEST_F(MainWindowTest, AProfileWhosePathIsTooLongIsNotOpenedElsewhere)
{
    VYNBasic *main = MakeWindow();
    config_set_string(GetGlobalConfig(), "Basic", "ProfileDir", "Show");

    // A configuration folder so deep that the profile folder still fits in
    // 512 bytes but "/basic.ini" after it does not.
    std::string base = getenv("XDG_CONFIG_HOME");
    std::string deep = base + "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
    std::string profiles = deep + "/Kelbo/basic/profiles";
    // The padding makes the profiles folder plus "/Show" exactly 505 bytes. That still fits in 512
    // with its terminator, but adding "/basic.ini" (10 bytes) needs 515.
    size_t pad = 505 - profiles.size() - 1 - 4;
    deep += std::string(pad, 'f');
    profiles = deep + "/Kelbo/basic/profiles";
    ASSERT_EQ(profiles.size() + 5, 505u);
    // The folders are created beforehand, so only the path length can make the open fail.
    ASSERT_EQ(os_mkdirs(profiles.c_str()), MKDIR_SUCCESS);
    os_testing_set_config_root(deep.c_str());

    vyn_test::ModalWatcher watcher;
    bool opened = main->InitBasicConfig();
    // The config root is reset right after the call, so a failed expectation below cannot leave
    // later tests pointed at the deep folder.
    os_testing_set_config_root(nullptr);

    EXPECT_FALSE(opened);
    EXPECT_EQ(watcher.Texts(), QStringList{"Failed to get basic.ini path"});
    EXPECT_EQ(main->Config(), nullptr);
    // The profile folder stays empty, and no basic.ini exists anywhere under the configuration
    // home, so the file was not opened at a shortened path.
    EXPECT_TRUE(std::filesystem::is_empty(profiles + "/Show"));
    for (const auto &entry : std::filesystem::recursive_directory_iterator(base))
        EXPECT_NE(entry.path().filename(), "basic.ini") << entry.path();
}

TEST_F(MainWindowTest, FailuresToOpenTheProfileAreShownAndReported)
{
    VYNBasic *main = MakeWindow();
    char profiles[512];
    ASSERT_GT(os_get_config_path(profiles, sizeof(profiles), "Kelbo/basic/profiles"), 0);

    // Each box names the file, the line where there is one, and the cause.
    const std::string root = profiles;
    struct Case {
        const char *dir;
        std::function<void(const std::string &)> prepare;
        QString message;
    } cases[] = {
        // A file where the profile folder belongs.
        {"FileInTheWay", [](const std::string &dir) { std::ofstream(dir) << "x"; },
         QString::fromStdString("Failed to create profile path '" + root + "/FileInTheWay': File exists")},
        // A folder where basic.ini belongs.
        {"FolderInTheWay", [](const std::string &dir) { std::filesystem::create_directories(dir + "/basic.ini"); },
         QString::fromStdString("Failed to open basic.ini: could not read '" + root +
                                "/FolderInTheWay/basic.ini': Is a directory")},
        // A line that is no setting.
        {"Malformed", [](const std::string &dir) { std::ofstream(dir + "/basic.ini") << "[General]\nName=x\n[Vid\n"; },
         QString::fromStdString("Failed to open basic.ini: '" + root +
                                "/Malformed/basic.ini' line 3: malformed section header")},
        // A folder name from global.ini that leads elsewhere.
        {"../Elsewhere", [](const std::string &) {},
         "Failed to get profile path: '../Elsewhere' ([Basic] ProfileDir in global.ini) is not a folder name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dir);
        config_set_string(GetGlobalConfig(), "Basic", "ProfileDir", c.dir);
        // ofstream does not create folders, so the Malformed case needs its folder created before
        // prepare writes basic.ini into it.
        std::filesystem::create_directories(root + "/Malformed");
        c.prepare(root + "/" + c.dir);
        // The watcher gathers the texts of the modal boxes shown during InitBasicConfig.
        vyn_test::ModalWatcher watcher;
        EXPECT_FALSE(main->InitBasicConfig());
        EXPECT_EQ(watcher.Texts(), QStringList{c.message});
        // After every failure the window holds no profile config.
        EXPECT_EQ(main->Config(), nullptr);
    }
}

// The real screen of the test display (2560x1600 under the test runner): the
// test runs itself again on the X11 platform, where the screen is the
// display's own.
TEST(ProfileOnScreen, NewProfileOnA2560x1600Screen)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";

    // Its main window would lie over the windows of tests that grab pixels.
    vyn_test::XScreenLock screen;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child runs on X11 rather than on the test's own platform, so it sees the display's
    // screen.
    env.insert("QT_QPA_PLATFORM", "xcb");
    // This variable is what lets the child test run instead of skipping.
    env.insert("VYN_PROFILE_SCREEN_CHILD", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ProfileOnScreenChild.NewProfileGetsTheDefaultCanvas"});
    ASSERT_TRUE(child.waitForFinished(60000));
    QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A skipped child also exits with 0, so the output must show that the one test actually
    // passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

class ProfileOnScreenChild : public MainWindowTest
{
};

TEST_F(ProfileOnScreenChild, NewProfileGetsTheDefaultCanvas)
{
    // Run directly, without the parent, this test would check whatever screen is present, so it
    // skips.
    if (!getenv("VYN_PROFILE_SCREEN_CHILD"))
        GTEST_SKIP() << "run by ProfileOnScreen.NewProfileOnA2560x1600Screen";

    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The expected numbers below hold only for a 2560x1600 screen.
    ASSERT_EQ(screen->size(), QSize(2560, 1600));

    config_set_bool(GetGlobalConfig(), "General", "Pre19Defaults", false);
    VYNBasic *main = MakeWindow();
    // The file has no Video keys, so the canvas and output sizes are computed: 2560x1600 without
    // the older defaults gives 1920x1080 and 1280x720.
    WriteProfileFile("basic.ini", "[Output]\nRetryDelay=0\n");
    ASSERT_TRUE(main->InitBasicConfig());

    ConfigFile disk = ReadBack(ProfileDir() + "/basic.ini");
    EXPECT_EQ(config_get_uint(disk, "Video", "BaseCX"), 1920u);
    EXPECT_EQ(config_get_uint(disk, "Video", "BaseCY"), 1080u);
    EXPECT_EQ(config_get_uint(disk, "Video", "OutputCX"), 1280u);
    EXPECT_EQ(config_get_uint(disk, "Video", "OutputCY"), 720u);
    EXPECT_EQ(config_get_uint(disk, "Output", "RetryDelay"), 1u);
}
