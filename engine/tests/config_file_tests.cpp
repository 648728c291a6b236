/*
 * Tests the config_t INI API from start to finish. Each test writes text to a file in a test
 * folder, opens it through the fixture, changes user values and defaults, then checks either the
 * exact bytes that config_save writes or what a reopened file reads back. The fixture holds one
 * config_t at a time: Open and Reopen close the previous one before opening, and TearDown closes
 * whatever is left, so a test that opens through the fixture must let it own the pointer. Helpers
 * stage files, capture log lines, inject read, write and rename failures, and kill a save part way
 * through, so the tests can check error reports and crash-safe saving.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <util/config-file.h>

#include "data_test_util.hpp"

using namespace data_test;

namespace
{

class ConfigFile : public testing::Test
{
protected:
    // TestFolder() supplies the folder, and path is the file every fixture-driven test reads and
    // writes within it.
    std::string dir = TestFolder();
    std::string path = dir + "/basic.ini";
    // The single configuration the fixture owns, or null when none is open; config_close is called
    // on it even when null, which OpenModesAndErrors shows is accepted.
    config_t *config = nullptr;

    void TearDown() override { config_close(config); }

    // Writes the file first so CONFIG_OPEN_EXISTING finds it, then closes and nulls the old handle
    // before opening; a failed open therefore leaves a null that TearDown can close, never a
    // pointer already closed. EXPECT rather than ASSERT lets the test go on, so the result may be
    // null.
    config_t *Open(const std::string &text)
    {
        WriteFile(path, text);
        config_close(config);
        config = nullptr;
        EXPECT_EQ(config_open(&config, path.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
        return config;
    }

    // Like Open but without rewriting the file, so the test reads exactly what the last
    // config_save produced.
    config_t *Reopen()
    {
        config_close(config);
        config = nullptr;
        EXPECT_EQ(config_open(&config, path.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
        return config;
    }
};

} // namespace

// Saving writes user values only. A key added to an existing section goes at that section's end
// (OutputCX after BaseCY), a new section goes after the existing ones, sections are split by one
// blank line, and a section holding only defaults (Audio) is not written.
TEST_F(ConfigFile, RoundTripKeepsOrderAndLeavesDefaultsOut)
{
    Open("[Video]\nBaseCX=1920\nBaseCY=1080\n\n[General]\nName=Untitled\n");
    config_set_default_uint(config, "Video", "FPSCommon", 30);
    config_set_default_string(config, "General", "Name", "Default name");
    config_set_default_string(config, "Audio", "MonitoringDeviceId", "default");

    config_set_string(config, "General", "Name", "Show");
    config_set_uint(config, "Video", "OutputCX", 1280);
    config_set_bool(config, "Output", "Mode", true);
    ASSERT_EQ(config_save(config), CONFIG_SUCCESS);

    EXPECT_EQ(ReadFile(path), "[Video]\nBaseCX=1920\nBaseCY=1080\nOutputCX=1280\n\n"
                              "[General]\nName=Show\n\n"
                              "[Output]\nMode=true\n");
    // A successful save leaves no temporary file next to the target.
    EXPECT_TRUE(vyn_test::TempFilesBeside(path).empty());

    Reopen();
    EXPECT_STREQ(config_get_string(config, "General", "Name"), "Show");
    EXPECT_EQ(config_get_uint(config, "Video", "OutputCX"), 1280u);
    // Defaults live only in memory, so after reopening FPSCommon has neither a default nor a user
    // value and reads as 0.
    EXPECT_EQ(config_get_uint(config, "Video", "FPSCommon"), 0u) << "defaults are never written";
    EXPECT_FALSE(config_has_default_value(config, "Video", "FPSCommon"));
}

TEST_F(ConfigFile, PathIsTheFileItWasOpenedFrom)
{
    Open("[General]\nName=Show\n");
    ASSERT_NE(config_get_path(config), nullptr);
    EXPECT_EQ(std::string(config_get_path(config)), path);
    EXPECT_EQ(config_get_path(nullptr), nullptr);
}

TEST_F(ConfigFile, UserValuesOverDefaults)
{
    Open("[General]\nLanguage=de-DE\n");
    config_set_default_string(config, "General", "Language", "en-US");
    config_set_default_int(config, "Accessibility", "SelectRed", 0x0000ff);

    // Language has both a user value and a default; reading returns the user value "de-DE".
    EXPECT_TRUE(config_has_user_value(config, "General", "Language"));
    EXPECT_TRUE(config_has_default_value(config, "General", "Language"));
    EXPECT_STREQ(config_get_string(config, "General", "Language"), "de-DE");

    EXPECT_FALSE(config_has_user_value(config, "Accessibility", "SelectRed"));
    // 0x0000ff and 0xff are the same int; with no user value the read falls back to the default.
    EXPECT_EQ(config_get_int(config, "Accessibility", "SelectRed"), 0xff);

    // Removal reports true only when a user value was there, so a second removal of the same key
    // gives false; the default then shows through.
    EXPECT_TRUE(config_remove_value(config, "General", "Language"));
    EXPECT_FALSE(config_remove_value(config, "General", "Language"));
    EXPECT_FALSE(config_has_user_value(config, "General", "Language"));
    EXPECT_STREQ(config_get_string(config, "General", "Language"), "en-US");

    /* a user value equal to the default is still a user value */
    config_set_int(config, "Accessibility", "SelectRed", 0xff);
    EXPECT_TRUE(config_has_user_value(config, "Accessibility", "SelectRed"));

    /* a null text removes the user value */
    config_set_string(config, "Accessibility", "SelectRed", nullptr);
    EXPECT_FALSE(config_has_user_value(config, "Accessibility", "SelectRed"));

    ASSERT_EQ(config_save(config), CONFIG_SUCCESS);
    // Language was removed and SelectRed cleared by the null text, and only defaults remain, so no
    // section has anything to write: not even a header appears.
    EXPECT_EQ(ReadFile(path), "") << "removed values and defaults leave nothing behind";
}

// An absent key or section reads as null text, 0 or false, while a key present with nothing after
// '=' reads as an empty string, not null.
TEST_F(ConfigFile, MissingValuesReadAsNothing)
{
    Open("[General]\nEmpty=\n");
    EXPECT_EQ(config_get_string(config, "General", "Missing"), nullptr);
    EXPECT_EQ(config_get_string(config, "Nowhere", "Missing"), nullptr);
    EXPECT_STREQ(config_get_string(config, "General", "Empty"), "");
    EXPECT_EQ(config_get_int(config, "General", "Missing"), 0);
    EXPECT_EQ(config_get_uint(config, "General", "Missing"), 0u);
    EXPECT_FALSE(config_get_bool(config, "General", "AutoSearchPrompt"));
    EXPECT_EQ(config_get_double(config, "General", "Missing"), 0.0);
}

TEST_F(ConfigFile, TypedValuesReadBackExactly)
{
    Open("");
    // -9007199254740993 is one below -2^53, which a double cannot hold exactly, so integers must
    // not pass through double on the way to the file and back.
    config_set_int(config, "T", "Negative", -9007199254740993LL);
    config_set_uint(config, "T", "Huge", 18446744073709551615ULL);
    // 0.1 + 0.2 is not exactly 0.3, so this reads back equal only if the double is written with
    // enough digits to round-trip.
    config_set_double(config, "T", "Decay", 0.1 + 0.2);
    config_set_double(config, "T", "Tiny", 1e-300);
    config_set_bool(config, "T", "On", true);
    config_set_bool(config, "T", "Off", false);
    ASSERT_EQ(config_save(config), CONFIG_SUCCESS);
    Reopen();

    EXPECT_EQ(config_get_int(config, "T", "Negative"), -9007199254740993LL);
    EXPECT_EQ(config_get_uint(config, "T", "Huge"), 18446744073709551615ULL);
    EXPECT_EQ(config_get_double(config, "T", "Decay"), 0.1 + 0.2);
    EXPECT_EQ(config_get_double(config, "T", "Tiny"), 1e-300);
    EXPECT_TRUE(config_get_bool(config, "T", "On"));
    EXPECT_FALSE(config_get_bool(config, "T", "Off"));
    // A bool is stored as the text "true", readable with the string getter.
    EXPECT_STREQ(config_get_string(config, "T", "On"), "true");
}

// Each row gives hand-written text and the expected int, bool and double reads. Traced from the
// table: " 42 " is trimmed to 42; "2.5" and "1e3" read as int 2 and 1 but as double 2.5 and 1000;
// "TRUE" is true as a bool yet 0 as a number; "abc" and "" read as 0 and false.
TEST_F(ConfigFile, HandWrittenValuesAreRead)
{
    struct Case {
        const char *value;
        int64_t as_int;
        bool as_bool;
        double as_double;
    } cases[] = {
        {"true", 0, true, 0.0},   {"TRUE", 0, true, 0.0},   {"false", 0, false, 0.0}, {"1", 1, true, 1.0},
        {"0", 0, false, 0.0},     {" 42 ", 42, true, 42.0}, {"+7", 7, true, 7.0},     {"300.0", 300, true, 300.0},
        {"2.5", 2, true, 2.5},    {"-3", -3, true, -3.0},   {"abc", 0, false, 0.0},   {"", 0, false, 0.0},
        {"1e3", 1, true, 1000.0},
    };
    // Keys are k0, k1 and so on, so key i holds row i and the trace names the raw text.
    std::string text = "[Case]\n";
    for (size_t i = 0; i < std::size(cases); i++)
        text += "k" + std::to_string(i) + "=" + cases[i].value + "\n";
    Open(text);
    for (size_t i = 0; i < std::size(cases); i++) {
        std::string key = "k" + std::to_string(i);
        SCOPED_TRACE(std::string("value '") + cases[i].value + "'");
        EXPECT_EQ(config_get_int(config, "Case", key.c_str()), cases[i].as_int);
        EXPECT_EQ(config_get_bool(config, "Case", key.c_str()), cases[i].as_bool);
        EXPECT_EQ(config_get_double(config, "Case", key.c_str()), cases[i].as_double);
    }
}

// The leading byte-order mark, lines starting with ';' or '#', CRLF endings and spaces around key
// and value are all tolerated. A repeated [General] merges into the first, with the later Name
// winning.
TEST_F(ConfigFile, ReadsCommentsBomCrlfAndRepeatedSections)
{
    Open("\xEF\xBB\xBF; comment\r\n[General]\r\n  Name = Show\r\n# another\r\n[Video]\r\nBaseCX=1\r\n"
         "[General]\r\nName=Second\r\nTheme=Dark\r\n");
    EXPECT_STREQ(config_get_string(config, "General", "Name"), "Second");
    EXPECT_STREQ(config_get_string(config, "General", "Theme"), "Dark");
    EXPECT_EQ(config_get_int(config, "Video", "BaseCX"), 1);

    ASSERT_EQ(config_save(config), CONFIG_SUCCESS);
    // Saving writes LF endings, drops comments and the mark, and writes merged General once, in
    // its first position.
    EXPECT_EQ(ReadFile(path), "[General]\nName=Second\nTheme=Dark\n\n[Video]\nBaseCX=1\n");
}

TEST_F(ConfigFile, ValuesWithLineBreaksAndBackslashesRoundTrip)
{
    // Written in the file as C:\Videos\Show; none of these backslashes starts an escape.
    Open("[Paths]\nHand=C:\\Videos\\Show\n");
    EXPECT_STREQ(config_get_string(config, "Paths", "Hand"), "C:\\Videos\\Show")
        << "a backslash before anything but n, r or a backslash stays";

    // Holds a newline, a CRLF, a real backslash and the two characters backslash-n, so a save must
    // escape each so that reopening rebuilds the same bytes.
    const char *tricky = "line one\nline two\r\nback\\slash \\n literal";
    config_set_string(config, "Paths", "Tricky", tricky);
    ASSERT_EQ(config_save(config), CONFIG_SUCCESS);
    Reopen();
    EXPECT_STREQ(config_get_string(config, "Paths", "Tricky"), tricky);
}

TEST_F(ConfigFile, Utf8Throughout)
{
    // UTF-8 is used in section names, keys and values alike.
    const char *name = "Szene \xC3\xA4\xC3\xB6\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA5";
    Open("[\xE6\x97\xA5\xE6\x9C\xAC]\n\xC3\xA9t\xC3\xA9=\xF0\x9F\x8E\xA5\n");
    EXPECT_STREQ(config_get_string(config, "\xE6\x97\xA5\xE6\x9C\xAC", "\xC3\xA9t\xC3\xA9"), "\xF0\x9F\x8E\xA5");

    config_set_string(config, "General", "Name", name);
    /* malformed input is stored with U+FFFD, so the file still opens */
    config_set_string(config, "General", "Broken", "a\xC3(b\xFF");
    ASSERT_EQ(config_save(config), CONFIG_SUCCESS);
    Reopen();
    EXPECT_STREQ(config_get_string(config, "General", "Name"), name);
    // Each bad byte here becomes one replacement character: the lead byte before '(' and the 0xFF
    // byte, while '(' and 'b' are kept.
    EXPECT_STREQ(config_get_string(config, "General", "Broken"), "a\xEF\xBF\xBD(b\xEF\xBF\xBD");
}

// Names that would break the file format are rejected: a key with '=', a key with a line break, a
// section with ']' and an empty key each log one warning and store nothing.
TEST_F(ConfigFile, NamesThatCannotBeWrittenAreRefused)
{
    Open("");
    LogCapture log;
    config_set_string(config, "General", "a=b", "x");
    config_set_string(config, "General", "two\nlines", "x");
    config_set_string(config, "Bad]Section", "key", "x");
    config_set_string(config, "General", "", "x");
    EXPECT_EQ(log.Count(LOG_WARNING), 4u);
    EXPECT_FALSE(config_has_user_value(config, "General", "a=b"));

    config_set_string(config, "General", "Fine", "x");
    ASSERT_EQ(config_save(config), CONFIG_SUCCESS);
    // Only the valid value reaches the file.
    EXPECT_EQ(ReadFile(path), "[General]\nFine=x\n");
}

TEST_F(ConfigFile, OpenModesAndErrors)
{
    std::string missing = dir + "/missing.ini";
    // A non-null start value shows that a failed open writes null to the out parameter.
    config_t *c = reinterpret_cast<config_t *>(1);
    EXPECT_EQ(config_open(&c, missing.c_str(), CONFIG_OPEN_EXISTING), CONFIG_FILENOTFOUND);
    EXPECT_EQ(c, nullptr);
    // CONFIG_OPEN_EXISTING does not create the file.
    EXPECT_FALSE(Exists(missing));

    ASSERT_EQ(config_open(&c, missing.c_str(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
    EXPECT_TRUE(Exists(missing)) << "open-always creates the file";
    config_close(c);

    LogCapture log;
    std::string no_folder = dir + "/no/such/folder/global.ini";
    // CONFIG_OPEN_ALWAYS creates the file but not missing folders above it.
    EXPECT_EQ(config_open(&c, no_folder.c_str(), CONFIG_OPEN_ALWAYS), CONFIG_ERROR);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(config_open(&c, dir.c_str(), CONFIG_OPEN_EXISTING), CONFIG_ERROR) << "a folder is no file";
    EXPECT_EQ(config_open(&c, nullptr, CONFIG_OPEN_EXISTING), CONFIG_ERROR);
    EXPECT_EQ(config_open(nullptr, path.c_str(), CONFIG_OPEN_EXISTING), CONFIG_ERROR);
    // At least one warning is logged for each of the four failing calls.
    EXPECT_GE(log.Count(LOG_WARNING), 4u);

    config_close(nullptr);
}

TEST_F(ConfigFile, MalformedFilesDoNotOpen)
{
    // The caller learns what the log says: the file, the line and the cause.
    struct Case {
        const char *what;
        std::string text;
        const char *logged;
        // The fragment expected right after the quoted path in the error text; it is empty where
        // no line is checked, and the long-line case has no colon after its number.
        const char *line;
    } cases[] = {
        {"truncated header", "[General]\nName=x\n[Vid", "malformed section header", " line 3: "},
        {"empty header", "[]\nx=1\n", "malformed section header", " line 1: "},
        {"truncated key", "[General]\nNam", "expected 'key=value'", " line 2: "},
        {"empty key", "[General]\n=value\n", "expected 'key=value'", " line 2: "},
        {"key before any section", "Name=x\n", "outside any section", " line 1: "},
        {"invalid UTF-8", "[General]\nName=\xC3\x28\n", "not valid UTF-8", ""},
        {"overlong UTF-8", "[General]\nName=\xC0\xAF\n", "not valid UTF-8", ""},
        {"surrogate", "[General]\nName=\xED\xA0\x80\n", "not valid UTF-8", ""},
        {"cut multi-byte character", "[General]\nName=\xE6\x97", "not valid UTF-8", ""},
        {"NUL byte", std::string("[General]\nName=a\0b\n", 18), "NUL byte", ""},
        {"10 MB line", "[General]\nName=" + std::string(10u << 20, 'x') + "\n", "too long", " line 2 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, c.text);
        LogCapture log;
        config_t *opened = reinterpret_cast<config_t *>(1);
        // Even CONFIG_OPEN_ALWAYS refuses an existing malformed file rather than starting empty
        // over it.
        EXPECT_EQ(config_open(&opened, path.c_str(), CONFIG_OPEN_ALWAYS), CONFIG_ERROR);
        EXPECT_EQ(opened, nullptr);
        EXPECT_TRUE(log.Contains(c.logged, LOG_ERROR));
        // config_open_error returns the message of the latest failed open; the logged error is
        // that message prefixed with "config_open: ".
        std::string error = config_open_error();
        EXPECT_TRUE(log.Contains("config_open: " + error, LOG_ERROR)) << error;
        EXPECT_NE(error.find("'" + path + "'" + c.line), std::string::npos) << error;
        EXPECT_NE(error.find(c.logged), std::string::npos) << error;
        // A failed open must not rewrite or truncate the file.
        EXPECT_EQ(ReadFile(path), c.text) << "a file that did not open is left alone";
    }

    // Reading fails: the cause is the system's.
    EXPECT_EQ(config_open(&config, dir.c_str(), CONFIG_OPEN_EXISTING), CONFIG_ERROR);
    // A read failure is reported as "could not read '<path>': " followed by the system's reason.
    EXPECT_NE(std::string(config_open_error()).find("could not read '" + dir + "': "), std::string::npos);
    // A success leaves nothing from before.
    Open("[General]\nName=x\n");
    // A successful open clears the message to an empty string.
    EXPECT_STREQ(config_open_error(), "");
}

// Each of the nine calls on a null configuration logs exactly one warning and returns its empty
// answer: null, 0, false or CONFIG_ERROR.
TEST_F(ConfigFile, NullConfigIsAnsweredWithWarnings)
{
    LogCapture log;
    config_set_string(nullptr, "General", "Name", "x");
    config_set_int(nullptr, "General", "Name", 1);
    config_set_default_bool(nullptr, "General", "Name", true);
    EXPECT_EQ(config_get_string(nullptr, "General", "Name"), nullptr);
    EXPECT_EQ(config_get_int(nullptr, "General", "Name"), 0);
    EXPECT_FALSE(config_get_bool(nullptr, "General", "Name"));
    EXPECT_FALSE(config_has_user_value(nullptr, "General", "Name"));
    EXPECT_FALSE(config_remove_value(nullptr, "General", "Name"));
    EXPECT_EQ(config_save_safe(nullptr, "tmp", nullptr), CONFIG_ERROR);
    EXPECT_EQ(log.Count(LOG_WARNING), 9u);
    EXPECT_TRUE(log.Contains("config_get_string: null 'config' parameter"));
}

TEST_F(ConfigFile, BorrowedTextSurvivesOtherChanges)
{
    Open("[General]\nName=Show\n");
    // Taken before 500 keys are added and one removed; the text must neither move nor change while
    // the section grows.
    const char *name = config_get_string(config, "General", "Name");
    for (int i = 0; i < 500; i++)
        config_set_int(config, "General", ("Key" + std::to_string(i)).c_str(), i);
    config_remove_value(config, "General", "Key3");
    EXPECT_STREQ(name, "Show");
    EXPECT_EQ(config_get_string(config, "General", "Name"), name);
    EXPECT_EQ(config_get_int(config, "General", "Key499"), 499);
    EXPECT_EQ(config_get_string(config, "General", "Key3"), nullptr);

    /* setting a removed key again brings it back in its old place */
    config_set_int(config, "General", "Key3", 3);
    ASSERT_EQ(config_save(config), CONFIG_SUCCESS);
    // Key3 sits again between Key2 and Key4 in the saved text.
    EXPECT_NE(ReadFile(path).find("Key2=2\nKey3=3\nKey4=4\n"), std::string::npos);
}

/* Text handed out is never rewritten or freed while the configuration is
 * open: not by a new value, a removal, a new default, nor by taking the
 * values of another file. */
TEST_F(ConfigFile, HandedOutTextStaysAsItWasUntilClose)
{
    Open("[General]\nName=Show\n[Video]\nFPS=30\n");
    // This default is handed out as text too, so replacing it must keep the old text.
    config_set_default_string(config, "General", "Theme", "Dark");
    const char *name = config_get_string(config, "General", "Name");
    const char *theme = config_get_string(config, "General", "Theme");
    const char *section = config_get_section(config, 0);
    const char *old_path = config_get_path(config);
    std::string path_then = old_path;

    config_set_string(config, "General", "Name", "Another show with a longer name");
    config_set_default_string(config, "General", "Theme", "Light");
    // The old pointers still show the old text while fresh reads give the new value and default.
    EXPECT_STREQ(name, "Show");
    EXPECT_STREQ(theme, "Dark");
    EXPECT_STREQ(config_get_string(config, "General", "Name"), "Another show with a longer name");
    EXPECT_STREQ(config_get_string(config, "General", "Theme"), "Light");

    /* setting the value it already has hands out the same text */
    const char *fps = config_get_string(config, "Video", "FPS");
    // The int 30 writes the same text "30" already stored, so the handed-out pointer stays the
    // same.
    config_set_int(config, "Video", "FPS", 30);
    EXPECT_EQ(config_get_string(config, "Video", "FPS"), fps);
    config_remove_value(config, "Video", "FPS");
    // Text handed out before a removal still reads correctly afterwards.
    EXPECT_STREQ(fps, "30");

    std::string other_path = dir + "/other.ini";
    WriteFile(other_path, "[Audio]\nRate=48000\n");
    config_t *other = nullptr;
    ASSERT_EQ(config_open(&other, other_path.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
    const char *rate = config_get_string(other, "Audio", "Rate");
    config_set_default_string(other, "Audio", "Channels", "2");
    // config_take keeps the handle and moves the other configuration's contents into it; the other
    // is closed only afterwards.
    config_t *same = config;
    config_take(config, other);
    config_close(other);

    EXPECT_EQ(config, same);
    EXPECT_STREQ(config_get_path(config), other_path.c_str());
    EXPECT_STREQ(config_get_string(config, "Audio", "Rate"), "48000");
    // Text the other configuration handed out is the very text now read through config, even after
    // the other was closed.
    EXPECT_EQ(config_get_string(config, "Audio", "Rate"), rate) << "what the other file handed out moved along";
    EXPECT_STREQ(config_get_string(config, "Audio", "Channels"), "2");
    // Nothing of config's own values or defaults survives the take.
    EXPECT_EQ(config_get_string(config, "General", "Name"), nullptr) << "user values are the other file's";
    EXPECT_EQ(config_get_string(config, "General", "Theme"), nullptr) << "defaults are the other file's";
    // Text from before the take, including the section name and old path, is still readable.
    EXPECT_STREQ(name, "Show");
    EXPECT_STREQ(section, "General");
    EXPECT_STREQ(old_path, path_then.c_str());

    ASSERT_EQ(config_save(config), CONFIG_SUCCESS);
    // Saving goes to the path taken from the other file, and the Channels default is not written.
    EXPECT_EQ(ReadFile(other_path), "[Audio]\nRate=48000\n");
}

/* Threads read values and keep the text while another thread changes the
 * values and swaps in other files; ThreadSanitizer and AddressSanitizer runs
 * of the engine tests fail on any race or use of freed text. */
TEST_F(ConfigFile, ReadersOnOtherThreadsSeeWholeValues)
{
    Open("[General]\nName=v0\n");
    std::string other_path = dir + "/other.ini";
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};

    // A value counts as bad unless it is 'v' followed by digits that survive atoi and back, so
    // torn text fails; for i = 12 the writer sets "v1200000" (12 % 7 = 5 zeros), which passes.
    // Null counts as bad, so Name must never be missing, not even during a take.
    auto reader = [&] {
        std::vector<const char *> kept;
        while (!stop.load()) {
            const char *value = config_get_string(config, "General", "Name");
            if (!value || value[0] != 'v' || std::to_string(std::atoi(value + 1)) != value + 1)
                bad++;
            kept.push_back(value);
            config_get_path(config);
            config_get_section(config, 0);
            reads++;
        }
        // Pointers kept by the loop are checked again after writing stops, so handed-out text must
        // stay valid until the close.
        for (const char *value : kept)
            if (!value || value[0] != 'v')
                bad++;
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; i++)
        readers.emplace_back(reader);

    // At least 400 rounds, continuing until the readers have made 1000 reads in total; every 50th
    // round swaps in another file through config_take, and the rest set Name and change a default.
    for (int i = 1; i <= 400 || reads.load() < 1000; i++) {
        if (i % 50 == 0) {
            WriteFile(other_path, "[General]\nName=v" + std::to_string(i) + "\n");
            config_t *other = nullptr;
            ASSERT_EQ(config_open(&other, other_path.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
            config_take(config, other);
            config_close(other);
        } else {
            config_set_string(config, "General", "Name", ("v" + std::to_string(i) + std::string(i % 7, '0')).c_str());
            config_set_default_string(config, "General", "Default", std::to_string(i).c_str());
        }
    }
    stop = true;
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(ConfigFile, SaveSafeKeepsBackupWhenAsked)
{
    Open("[General]\nName=Old\n");
    config_set_string(config, "General", "Name", "New");

    // With no backup extension no .bak file appears.
    ASSERT_EQ(config_save_safe(config, "tmp", nullptr), CONFIG_SUCCESS);
    EXPECT_FALSE(Exists(path + ".bak"));
    EXPECT_EQ(ReadFile(path), "[General]\nName=New\n");

    config_set_string(config, "General", "Name", "Newer");
    ASSERT_EQ(config_save_safe(config, "tmp", "bak"), CONFIG_SUCCESS);
    // With "bak" the previous file's text moves to path.bak before the new text takes the name.
    EXPECT_EQ(ReadFile(path + ".bak"), "[General]\nName=New\n");
    EXPECT_EQ(ReadFile(path), "[General]\nName=Newer\n");
    EXPECT_TRUE(vyn_test::TempFilesBeside(path).empty());
}

TEST_F(ConfigFile, FailedSaveLeavesOldFileAndReportsIt)
{
    // Runs once with the write failing and once with the rename failing; each round reopens the
    // original text first.
    for (unsigned int failure : {OS_TESTING_FAIL_WRITE, OS_TESTING_FAIL_RENAME}) {
        SCOPED_TRACE(failure == OS_TESTING_FAIL_WRITE ? "write fails" : "rename fails");
        Open("[General]\nName=Old\n");
        config_set_string(config, "General", "Name", "New");

        LogCapture log;
        FailingFiles failing(failure);
        EXPECT_EQ(config_save_safe(config, "tmp", "bak"), CONFIG_ERROR);
        EXPECT_TRUE(log.Contains("could not save", LOG_ERROR));
        EXPECT_EQ(ReadFile(path), "[General]\nName=Old\n");
        // Either way the target keeps its old text and the temporary file is removed.
        EXPECT_TRUE(vyn_test::TempFilesBeside(path).empty());
    }
}

TEST_F(ConfigFile, UnreadableFileFailsToOpen)
{
    WriteFile(path, "[General]\nName=x\n");
    LogCapture log;
    FailingFiles failing(OS_TESTING_FAIL_READ);
    config_t *c = reinterpret_cast<config_t *>(1);
    // A read failure fails the open even with CONFIG_OPEN_ALWAYS; the open does not fall back to
    // an empty configuration.
    EXPECT_EQ(config_open(&c, path.c_str(), CONFIG_OPEN_ALWAYS), CONFIG_ERROR);
    EXPECT_EQ(c, nullptr);
    EXPECT_TRUE(log.Contains("could not read", LOG_ERROR));
}

TEST_F(ConfigFile, FaultHookFailsOneFileOnly)
{
    std::string global = dir + "/global.ini";
    WriteFile(global, "[General]\nLanguage=de-DE\n");
    WriteFile(path, "[General]\nName=Show\n");
    // The hook fails only reads of files whose path ends in "/basic.ini", so global.ini opens
    // normally.
    safe_file_set_fault_hook([](safe_file_op op, const char *file,
                                void *) { return op == SAFE_FILE_READ && std::string(file).ends_with("/basic.ini"); },
                             nullptr);
    LogCapture log;
    config_t *g = nullptr, *b = nullptr;
    EXPECT_EQ(config_open(&g, global.c_str(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
    EXPECT_EQ(config_open(&b, path.c_str(), CONFIG_OPEN_ALWAYS), CONFIG_ERROR);
    // Cleared right after the two opens so that no later file access meets the hook.
    safe_file_set_fault_hook(nullptr, nullptr);
    EXPECT_STREQ(config_get_string(g, "General", "Language"), "de-DE");
    EXPECT_EQ(b, nullptr);
    EXPECT_TRUE(log.Contains("could not read", LOG_ERROR));
    config_close(g);
}

/* A process killed after the temporary file is written and before the rename
 * leaves the old file intact. */
TEST_F(ConfigFile, KillBeforeRenameLeavesOldFile)
{
    const std::string old_text = "[General]\nName=Old\nKeep=1\n";
    WriteFile(path, old_text);

    // Runs the save in a process that is killed at its first rename; the result reports whether
    // that kill happened.
    bool killed = KillAtFirstRename([this] {
        config_t *c = nullptr;
        if (config_open(&c, path.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
            return;
        config_set_string(c, "General", "Name", "New");
        config_save_safe(c, "tmp", "bak");
    });
    ASSERT_TRUE(killed);

    EXPECT_EQ(ReadFile(path), old_text);
    std::vector<std::string> temps = vyn_test::TempFilesBeside(path);
    // Exactly one temporary file remains, and it holds the whole new text.
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(ReadFile(temps[0]), "[General]\nName=New\nKeep=1\n") << "the new text was complete";
    // Killed before or after the backup took its name: either there is none
    // yet, or it is the old file.
    EXPECT_TRUE(!Exists(path + ".bak") || ReadFile(path + ".bak") == old_text);
    // The untouched original still opens and reads as before.
    Open(ReadFile(path));
    EXPECT_STREQ(config_get_string(config, "General", "Name"), "Old");
}
