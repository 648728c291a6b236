// File names of recordings, replays and new scene collections, and the small
// formatting helpers around them.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <util/bmem.h>
#include <util/platform-testing.h>
#include <util/platform.h>

#include "log_capture.hpp"
#include "shell/output_file_names.hpp"

namespace
{

// Creates any missing parent folders first, so a file can be made below a folder that a format
// would add. It then writes one byte, and the temporary stream closes at the end of the statement,
// so the file exists before the next line runs.
void Touch(const std::string &path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
}

// This is the clock the fixture installs with os_testing_set_local_time, so every %CCYY, %MM, %DD,
// %hh, %mm and %ss expands to known digits. tm_year counts from 1900 and tm_mon from zero, so 11
// comes out as %MM 12. tm_isdst -1 leaves daylight saving to be worked out.
struct tm FixedTime()
{
    struct tm t = {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    return t;
}

// Each test gets a fresh temporary folder and the fixed clock. TearDown's os_testing_reset also
// clears failures set with os_testing_set_failures, which is why
// UnusableFolderGivesEmptyTextAndOneMessage can leave its read failure in place.
class OutputFileNames : public testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT inside SetUp ends the test before it runs, so no test works with an empty
        // folder path.
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString();
        struct tm t = FixedTime();
        os_testing_set_local_time(&t);
    }
    void TearDown() override { os_testing_reset(); }

    QTemporaryDir dir;
    std::string folder;
};

} // namespace

// The prefix is joined with one space before the last path part, and the suffix with one space
// after it. A trailing space in the prefix or a leading space in the suffix is not doubled.
// Backslashes become slashes, and each of : * ? " | > < becomes an underscore. A separator at
// position 0 does not split the name, so the prefix goes before "/name". A null format leaves just
// "Pre ".
TEST(FormatString, PrefixGoesBeforeTheFileNameAndSuffixAfterIt)
{
    struct Case {
        const char *format;
        const char *prefix;
        const char *suffix;
        const char *expected;
    } cases[] = {
        {"%CCYY-%MM-%DD %hh-%mm-%ss", "Replay", nullptr, "Replay %CCYY-%MM-%DD %hh-%mm-%ss"},
        {"%CCYY-%MM-%DD %hh-%mm-%ss", "Replay ", nullptr, "Replay %CCYY-%MM-%DD %hh-%mm-%ss"},
        {"shows/%CCYY", "Screenshot", nullptr, "shows/Screenshot %CCYY"},
        {"a/b/name", "Pre", "Post", "a/b/Pre name Post"},
        {"shows\\name", "Pre", nullptr, "shows/Pre name"},
        {"a/b\\name", "Pre", nullptr, "a/b/Pre name"},
        {"/name", "Pre", nullptr, "Pre /name"},
        {"name", nullptr, "Clip", "name Clip"},
        {"name", "", " Clip", "name Clip"},
        {"%hh:%mm", nullptr, nullptr, "%hh_%mm"},
        {"a*b?c\"d|e:f>g<h", nullptr, nullptr, "a_b_c_d_e_f_g_h"},
        {"in\\sub\\file", nullptr, nullptr, "in/sub/file"},
        {nullptr, "Pre", nullptr, "Pre "},
    };
    for (const Case &c : cases) {
        // A null char pointer cannot be streamed, so "(null)" labels that case.
        SCOPED_TRACE(c.format ? c.format : "(null)");
        EXPECT_EQ(GetFormatString(c.format, c.prefix, c.suffix), c.expected);
    }
}

TEST_F(OutputFileNames, SpecifiedFilenameExpandsDateAndTime)
{
    // With noSpace set, the space between date and time becomes an underscore. Single-digit fields
    // are zero padded, so hour 9 gives 09.
    EXPECT_EQ(GenerateSpecifiedFilename("mkv", false, "%CCYY-%MM-%DD %hh-%mm-%ss"), "2026-12-14 09-05-07.mkv");
    EXPECT_EQ(GenerateSpecifiedFilename("mkv", true, "%CCYY-%MM-%DD %hh-%mm-%ss"), "2026-12-14_09-05-07.mkv");
}

// Each round first deletes "show.mkv", which both rounds share, so the second round starts with
// the name free. A taken name then gets " (2)", or "_2" when noSpace is set. Overwrite set to true
// returns the taken name unchanged. With the second name taken too, counting goes on to 3.
TEST_F(OutputFileNames, ExistingFilesGetANumberBeforeTheExtension)
{
    struct Case {
        bool noSpace;
        const char *second;
        const char *third;
    } cases[] = {
        {false, "show (2).mkv", "show (3).mkv"},
        {true, "show_2.mkv", "show_3.mkv"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.noSpace);
        for (const char *name : {"show.mkv", c.second, c.third})
            QFile::remove(QString::fromStdString(folder + "/" + name));
        std::string first = folder + "/show.mkv";
        EXPECT_EQ(GetOutputFilename(folder.c_str(), "mkv", c.noSpace, false, "show"), first);

        Touch(first);
        EXPECT_EQ(GetOutputFilename(folder.c_str(), "mkv", c.noSpace, false, "show"), folder + "/" + c.second);
        EXPECT_EQ(GetOutputFilename(folder.c_str(), "mkv", c.noSpace, true, "show"), first);

        Touch(folder + "/" + c.second);
        EXPECT_EQ(GetOutputFilename(folder.c_str(), "mkv", c.noSpace, false, "show"), folder + "/" + c.third);
    }
}

TEST_F(OutputFileNames, FormatFoldersAreCreatedBelowTheOutputFolder)
{
    // The trailing slash on the folder is not doubled, and both the backslash and the slash in the
    // format become folder levels. The call itself creates the year and month folders, as the next
    // check shows.
    std::string path = GetOutputFilename((folder + "/").c_str(), "mp4", false, false, "%CCYY\\%MM/clip %hh");
    EXPECT_EQ(path, folder + "/2026/12/clip 09.mp4");
    EXPECT_TRUE(QDir(QString::fromStdString(folder + "/2026/12")).exists());
}

// ".." segments, "." segments and a leading "/" are dropped rather than followed, so "a/../../b"
// keeps only a and b. The last check proves nothing was created beside the temporary folder.
TEST_F(OutputFileNames, FormatsNeverLeaveTheOutputFolder)
{
    const char *formats[] = {"../../escape/%CCYY", "/etc/evil", "a/../../b", "..\\..\\up", "./here/./x"};
    const char *expected[] = {"escape/2026.mkv", "etc/evil.mkv", "a/b.mkv", "up.mkv", "here/x.mkv"};
    for (size_t i = 0; i < std::size(formats); i++) {
        SCOPED_TRACE(formats[i]);
        std::string path = GetOutputFilename(folder.c_str(), "mkv", false, false, formats[i]);
        EXPECT_EQ(path, folder + "/" + expected[i]);
    }
    EXPECT_FALSE(QDir(dir.path() + "/../escape").exists());
}

TEST_F(OutputFileNames, NameWithoutExtensionStillGetsANumber)
{
    Touch(folder + "/plain");
    // With an empty extension, no dot is written and the number goes at the very end of the name.
    EXPECT_EQ(GetOutputFilename(folder.c_str(), "", false, false, "plain"), folder + "/plain (2)");
}

// A null folder, an empty folder and a folder that does not exist each give empty text. A new
// capture in each round keeps the warning count at one per call rather than a running total. The
// read failure afterwards also gives empty text, and TearDown clears it.
TEST_F(OutputFileNames, UnusableFolderGivesEmptyTextAndOneMessage)
{
    const std::string missing = folder + "/missing";
    const char *folders[] = {nullptr, "", missing.c_str()};
    for (const char *f : folders) {
        vyn_test::LogCapture log;
        EXPECT_EQ(GetOutputFilename(f, "mkv", false, false, "show"), "");
        int warnings = 0;
        for (const auto &[level, line] : log.Lines())
            warnings += level == LOG_WARNING;
        EXPECT_EQ(warnings, 1);
    }

    os_testing_set_failures(OS_TESTING_FAIL_READ);
    EXPECT_EQ(GetOutputFilename(folder.c_str(), "mkv", false, false, "show"), "");
}

TEST(FileSafeName, KeepsLettersDigitsAndUnderscores)
{
    struct Case {
        const char *name;
        const char *expected;
    } cases[] = {
        {"My Scene #1!", "My_Scene_1"},
        {"!!!...###", "characters_only"},
        {"Café Überblick", "Café_Überblick"},
        {"日本語 シーン", "日本語_シーン"},
        {"tab\there", "tab_here"},
        {"a_b-c.d/e\\f", "a_bcdef"},
        {"  ", "__"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_TRUE(GetFileSafeName(c.name, out));
        EXPECT_EQ(out, c.expected);
    }
}

// Empty text, bytes that are not valid UTF-8, and null all return false.
TEST(FileSafeName, EmptyOrMalformedNameFails)
{
    std::string out = "unchanged";
    EXPECT_FALSE(GetFileSafeName("", out));
    EXPECT_FALSE(GetFileSafeName("\xff\xfe", out));
    EXPECT_FALSE(GetFileSafeName(nullptr, out));
}

// The call overwrites its argument, so path is reset to the base before each try. Counting starts
// at 2 with no separator and puts the number before the extension. With a null extension the
// number goes after whatever path holds, so ".json" becomes ".json2".
TEST_F(OutputFileNames, ClosestUnusedFileNameCountsOn)
{
    std::string base = folder + "/Untitled";
    std::string path = base;
    ASSERT_TRUE(GetClosestUnusedFileName(path, "json"));
    EXPECT_EQ(path, base + ".json");

    Touch(base + ".json");
    path = base;
    ASSERT_TRUE(GetClosestUnusedFileName(path, "json"));
    EXPECT_EQ(path, base + "2.json");

    Touch(base + "2.json");
    path = base;
    ASSERT_TRUE(GetClosestUnusedFileName(path, "json"));
    EXPECT_EQ(path, base + "3.json");

    path = base + ".json";
    ASSERT_TRUE(GetClosestUnusedFileName(path, nullptr));
    EXPECT_EQ(path, base + ".json2");
}

// Clearing the real scenes folder before and after keeps earlier runs from shifting the numbers.
// "My Show!" loses its "!" and gives the same safe name as "My Show". With that name and "2"
// taken, the answer is My_Show3, returned without folder or extension.
TEST(SceneCollectionFile, FindsAnUnusedNameAmongExistingCollections)
{
    char scenes[512];
    ASSERT_GT(os_get_config_path(scenes, sizeof(scenes), "Kelbo/basic/scenes/"), 0);
    std::filesystem::remove_all(scenes);

    std::string file;
    ASSERT_TRUE(GetUnusedSceneCollectionFile("My Show", file));
    EXPECT_EQ(file, "My_Show");

    Touch(std::string(scenes) + "My_Show.json");
    Touch(std::string(scenes) + "My_Show2.json");
    ASSERT_TRUE(GetUnusedSceneCollectionFile("My Show!", file));
    EXPECT_EQ(file, "My_Show3");

    std::filesystem::remove_all(scenes);
}

TEST(SceneCollectionFile, FailuresAreLogged)
{
    std::string file;
    {
        vyn_test::LogCapture log;
        EXPECT_FALSE(GetUnusedSceneCollectionFile("", file));
        EXPECT_TRUE(log.Contains("Failed to create safe file name for ''", LOG_WARNING));
    }
    {
        vyn_test::LogCapture log;
        // The config path failure is reset straight after the call, so only that one lookup fails.
        os_testing_set_failures(OS_TESTING_FAIL_CONFIG_PATH);
        EXPECT_FALSE(GetUnusedSceneCollectionFile("Show", file));
        os_testing_reset();
        EXPECT_TRUE(log.Contains("Failed to get scene collection config path", LOG_WARNING));
    }
}

TEST(WindowPosition, ValidOnlyWhereAScreenIs)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QRect available = screen->availableGeometry();

    EXPECT_TRUE(WindowPositionValid(QRect(available.topLeft() + QPoint(10, 10), QSize(200, 100))));
    // Overlapping the edge still counts.
    EXPECT_TRUE(WindowPositionValid(QRect(available.right() - 5, available.top(), 400, 300)));
    // Left behind on a second screen that is no longer connected.
    QRect allScreens;
    // QRect's |= builds the bounding rectangle of every screen. A window placed 100 pixels past
    // its right edge therefore lies off every screen, whatever screens are connected.
    for (QScreen *s : QGuiApplication::screens())
        allScreens |= s->availableGeometry();
    EXPECT_FALSE(WindowPositionValid(QRect(allScreens.right() + 100, allScreens.top(), 800, 600)));
}

TEST(Strprintf, FormatsAnyLength)
{
    EXPECT_EQ(strprintf("%d-%s", 5, "x"), "5-x");
    EXPECT_EQ(strprintf(nullptr), "");
    std::string longText(5000, 'a');
    // A 5000-character argument shows the output is not cut to a fixed buffer size.
    EXPECT_EQ(strprintf("[%s]", longText.c_str()), "[" + longText + "]");
}
