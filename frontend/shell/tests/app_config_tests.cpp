/*
 * Start-up configuration tests for App(). Each test runs AppInit or InitGlobalConfig on a per-user
 * folder that SetUp deletes first. It then checks folders and files on disk, values in the global
 * config, log lines or modal boxes. They cover the first start, removal of what interrupted saves
 * left, flags and conversions that depend on LastVersion, and finding the starting collection and
 * profile by name. They also cover moving the old single-profile layout and a folder that cannot
 * be made. The Locale fixture adds a test bundle for locale choice, locale file limits and the
 * translator.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <macos/bundle.h>
#include <util/platform.h>

#include "file_open_watch.hpp"
#include "file_text.hpp"
#include "log_capture.hpp"
#include "modal_watcher.hpp"
#include "shell/bounded_file.hpp"
#include "shell/command_line.hpp"
#include "shell/vyn_app.hpp"
#include "test_home.hpp"

namespace fs = std::filesystem;

namespace
{

// Each test starts from an empty per-user folder.
class AppConfig : public testing::Test
{
protected:
    void SetUp() override
    {
        char path[512];
        // The assertion stops the test before remove_all when the path lookup fails.
        ASSERT_GT(os_get_config_path(path, sizeof(path), "Kelbo"), 0);
        kelbo = path;
        fs::remove_all(kelbo);
        // Tests set start-up options such as opt_starting_collection, so they are reset before and
        // after each one.
        ResetCommandLineOptions();
    }

    void TearDown() override
    {
        ResetCommandLineOptions();
        // Tests move the bundle location; it goes back to VYN_BUNDLE_DIR.
        vyn_bundle_set_main_contents_path(getenv("VYN_BUNDLE_DIR"));
    }

    void WriteGlobalIni(const std::string &text)
    {
        fs::create_directories(kelbo);
        // Replaces global.ini with exactly text, creating the folder on an empty start.
        std::ofstream(kelbo / "global.ini") << text;
    }

    std::string ReadGlobalIni()
    {
        std::ifstream in(kelbo / "global.ini");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    config_t *Global() { return App()->GlobalConfigFile(); }

    fs::path kelbo;
};

} // namespace

TEST_F(AppConfig, FirstStartCreatesTheFoldersAndWritesTheFlags)
{
    App()->AppInit();

    for (const char *folder : {"basic/profiles", "basic/scenes", "logs", "profiler_data", "updates", "plugin_config"})
        EXPECT_TRUE(fs::is_directory(kelbo / folder)) << folder;

    std::string ini = ReadGlobalIni();
    // A first start writes all four flags to the file as false.
    for (const char *flag :
         {"Pre19Defaults=false", "Pre21Defaults=false", "Pre23Defaults=false", "Pre24.1Defaults=false"})
        EXPECT_NE(ini.find(flag), std::string::npos) << flag;
    // Profile and collection names are not saved by the start-up itself.
    EXPECT_EQ(ini.find("SceneCollection"), std::string::npos);

    // These defaults are read through the config, since the profile and collection are not in the
    // file.
    EXPECT_STREQ(config_get_string(Global(), "Basic", "Profile"), "Untitled");
    EXPECT_STREQ(config_get_string(Global(), "Basic", "SceneCollectionFile"), "Untitled");
    EXPECT_EQ(config_get_uint(Global(), "General", "MaxLogs"), 10u);
    EXPECT_DOUBLE_EQ(config_get_double(Global(), "BasicWindow", "SnapDistance"), 10.0);
    EXPECT_TRUE(config_get_bool(Global(), "BasicWindow", "MediaControlsCountdownTimer"));
}

// Saves killed before they finished left their temporary files, and the
// backups they were putting in place, beside the global configuration, a
// profile's files and the collections. Start-up removes exactly those that
// are an hour old: not the files of an instance still saving, not younger
// ones (an instance it cannot see may be saving), not names the safe writer
// does not make, not files outside these folders.
TEST_F(AppConfig, StartUpRemovesWhatKilledSavesLeft)
{
    // The ended process is no longer running, while the parent of this test process is, so the
    // same names differ only in whether their process still runs.
    const std::string ended = std::to_string(vyn_test::EndedProcess());
    const std::string running = std::to_string(getppid());
    const std::string suffix = "-3-00112233445566ff";
    const fs::path scenes = kelbo / "basic/scenes";
    const fs::path profile = kelbo / "basic/profiles/Show";
    // Each of the three places with each of the two names, .tmp and .bak.new, including a
    // collection that never existed under that name.
    const std::vector<fs::path> stale = {
        kelbo / ("global.ini.tmp." + ended + suffix),           scenes / ("Untitled.json.tmp." + ended + suffix),
        scenes / ("Untitled.json.bak.new." + ended + suffix),   scenes / ("Never Saved.json.tmp." + ended + suffix),
        profile / ("basic.ini.tmp." + ended + suffix),          profile / ("service.json.bak.new." + ended + suffix),
        profile / ("recordEncoder.json.tmp." + ended + suffix),
    };
    // Aged like the stale files but kept. These are the names of a running process, and names that
    // differ from the stale form: a bare .tmp, the suffix in upper case or one character shorter,
    // .bak without .new, or text after the suffix. Also kept is the stale form in logs and
    // plugin_config.
    const std::vector<fs::path> kept = {
        kelbo / ("global.ini.tmp." + running + suffix),
        scenes / ("Untitled.json.tmp." + running + suffix),
        scenes / ("Untitled.json.bak.new." + running + suffix),
        scenes / "Untitled.json.tmp",
        scenes / ("Untitled.json.tmp." + ended + "-3-00112233445566FF"),
        scenes / ("Untitled.json.tmp." + ended + "-3-00112233445566f"),
        scenes / ("Untitled.json.bak." + ended + suffix),
        scenes / ("Untitled.json.tmp." + ended + suffix + ".json"),
        profile / ("basic.ini.tmp." + running + suffix),
        kelbo / "logs" / ("notes.txt.tmp." + ended + suffix),
        kelbo / "plugin_config" / ("settings.json.tmp." + ended + suffix),
    };
    // The stale form with no age set, so they keep the time they were just written.
    const std::vector<fs::path> young = {
        kelbo / ("global.ini.tmp." + ended + "-4-00112233445566ff"),
        scenes / ("Untitled.json.tmp." + ended + "-4-00112233445566ff"),
        scenes / ("Untitled.json.bak.new." + ended + "-4-00112233445566ff"),
        profile / ("basic.ini.tmp." + ended + "-4-00112233445566ff"),
    };
    for (const std::vector<fs::path> *files : {&stale, &kept, &young}) {
        for (const fs::path &file : *files) {
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "{}";
            // Only stale and kept files are aged, so a kept file survives for its name or place
            // alone.
            if (files != &young)
                ASSERT_TRUE(vyn_test::SetFileAge(file, vyn_test::kLeftBehindAge)) << file;
        }
    }

    App()->AppInit();

    for (const fs::path &file : stale)
        EXPECT_FALSE(fs::exists(file)) << file;
    for (const std::vector<fs::path> *files : {&kept, &young})
        for (const fs::path &file : *files)
            EXPECT_TRUE(fs::exists(file)) << file;
}

TEST_F(AppConfig, PreDefaultFlagsFollowTheLastVersion)
{
    struct Case {
        const char *lastVersion;
        bool pre19, pre21, pre23, pre241;
    } cases[] = {
        {"301989888", true, true, true, true},     // 18.0.0
        {"402653184", false, false, false, true},  // 24.0.0
        {"469827586", false, false, false, false}, // 28.1.2
    };
    // Pre24.1Defaults is still true for 24.0.0, while the other three are already false there.
    for (const Case &c : cases) {
        // Each case starts over, so the file holds only its own LastVersion.
        fs::remove_all(kelbo);
        WriteGlobalIni(std::string("[General]\nLastVersion=") + c.lastVersion + "\n");
        // InitGlobalConfig alone reads the file; AppInit is not needed here.
        ASSERT_TRUE(App()->InitGlobalConfig());
        EXPECT_EQ(config_get_bool(Global(), "General", "Pre19Defaults"), c.pre19) << c.lastVersion;
        EXPECT_EQ(config_get_bool(Global(), "General", "Pre21Defaults"), c.pre21) << c.lastVersion;
        EXPECT_EQ(config_get_bool(Global(), "General", "Pre23Defaults"), c.pre23) << c.lastVersion;
        EXPECT_EQ(config_get_bool(Global(), "General", "Pre24.1Defaults"), c.pre241) << c.lastVersion;
    }
}

TEST_F(AppConfig, OldHotkeyFocusSettingIsCarriedOver)
{
    WriteGlobalIni("[General]\nLastVersion=385875968\nDisableHotkeysInFocus=true\n"); // 23.0.0
    ASSERT_TRUE(App()->InitGlobalConfig());
    // From 23.0.0 the old boolean becomes HotkeyFocusType and is saved to the file.
    EXPECT_STREQ(config_get_string(Global(), "General", "HotkeyFocusType"), "DisableHotkeysInFocus");
    EXPECT_NE(ReadGlobalIni().find("HotkeyFocusType=DisableHotkeysInFocus"), std::string::npos);

    fs::remove_all(kelbo);
    WriteGlobalIni("[General]\nLastVersion=402653184\nDisableHotkeysInFocus=true\n"); // 24.0.0
    ASSERT_TRUE(App()->InitGlobalConfig());
    // From 24.0.0 on the old key is ignored and HotkeyFocusType reads NeverDisableHotkeys.
    EXPECT_STREQ(config_get_string(Global(), "General", "HotkeyFocusType"), "NeverDisableHotkeys");
}

TEST_F(AppConfig, MultiviewLayoutTextsBecomeNumbers)
{
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"VerticalLeft", "2"},  {"horizontaltop", "0"},   {"HORIZONTALBOTTOM", "1"},
        {"verticalright", "3"}, {"diagonal", "diagonal"},
    };
    // Layout texts match ignoring case and become the listed numbers; a text that is no layout,
    // like "diagonal", is left as it is.
    for (const Case &c : cases) {
        fs::remove_all(kelbo);
        WriteGlobalIni(std::string("[BasicWindow]\nMultiviewLayout=") + c.text + "\n");
        ASSERT_TRUE(App()->InitGlobalConfig());
        EXPECT_STREQ(config_get_string(Global(), "BasicWindow", "MultiviewLayout"), c.expected) << c.text;
    }
    // A null config is refused with false.
    EXPECT_FALSE(App()->UpdatePre22MultiviewLayout(nullptr));
}

TEST_F(AppConfig, StartingCollectionIsFoundByNameIgnoringCase)
{
    fs::create_directories(kelbo / "basic/scenes");
    std::ofstream(kelbo / "basic/scenes/Other.json") << R"({"name": "Other"})";
    std::ofstream(kelbo / "basic/scenes/My_Show.json") << R"({"name": "My Show"})";

    // The option matches the "name" inside each collection file, ignoring case; SceneCollection
    // keeps the option as typed and SceneCollectionFile keeps the file's base name, My_Show.
    opt_starting_collection = "my show";
    ASSERT_TRUE(App()->InitGlobalConfig());
    EXPECT_STREQ(config_get_string(Global(), "Basic", "SceneCollection"), "my show");
    EXPECT_STREQ(config_get_string(Global(), "Basic", "SceneCollectionFile"), "My_Show");
}

// A collection past the limit of a collection is not opened while the
// starting collection is looked for by its name.
TEST_F(AppConfig, StartingCollectionLookupPassesOverCollectionsPastTheirLimit)
{
    fs::create_directories(kelbo / "basic/scenes");
    std::ofstream(kelbo / "basic/scenes/My_Show.json") << R"({"name": "My Show"})";
    const fs::path huge = kelbo / "basic/scenes/Huge.json";
    std::ofstream(huge) << R"({"name": "Huge", "sources": [)";
    // Sparse: no disk is written for it.
    fs::resize_file(huge, kMaxCollectionFileBytes + 1);

    // Any open or read of the huge file fails the test, so the limit must be checked from its
    // size.
    vyn_test::FileEventWatch watch(huge.string(), IN_OPEN | IN_ACCESS);
    ASSERT_TRUE(watch.Watching());
    vyn_test::LogCapture log;
    opt_starting_collection = "my show";
    ASSERT_TRUE(App()->InitGlobalConfig());
    EXPECT_STREQ(config_get_string(Global(), "Basic", "SceneCollectionFile"), "My_Show");
    EXPECT_FALSE(watch.Happened()) << "the file was opened or read";
    EXPECT_TRUE(log.Contains("Scene collection file '" + huge.string() + "' is " +
                                 std::to_string(kMaxCollectionFileBytes + 1) + " bytes or more, past the limit of " +
                                 std::to_string(kMaxCollectionFileBytes) + " bytes; it is not read",
                             LOG_WARNING));
}

TEST_F(AppConfig, StartingProfileIsFoundByNameOrLeftAlone)
{
    fs::create_directories(kelbo / "basic/profiles/Stream_A");
    fs::create_directories(kelbo / "basic/profiles/Broken");
    // Broken has no basic.ini and must be passed over; Stream_A's Name is the one matched.
    std::ofstream(kelbo / "basic/profiles/Stream_A/basic.ini") << "[General]\nName=Stream A\n";

    opt_starting_profile = "Nobody";
    ASSERT_TRUE(App()->InitGlobalConfig());
    // A name matching no profile leaves ProfileDir unset.
    EXPECT_FALSE(config_has_user_value(Global(), "Basic", "ProfileDir"));

    opt_starting_profile = "STREAM a";
    ASSERT_TRUE(App()->InitGlobalConfig());
    // Matched ignoring case: Profile keeps the option as typed and ProfileDir keeps the folder's
    // name.
    EXPECT_STREQ(config_get_string(Global(), "Basic", "Profile"), "STREAM a");
    EXPECT_STREQ(config_get_string(Global(), "Basic", "ProfileDir"), "Stream_A");
}

TEST_F(AppConfig, OldSingleProfileLayoutIsMoved)
{
    fs::create_directories(kelbo / "basic");
    std::ofstream(kelbo / "basic/basic.ini") << "[General]\nName=Old\n";
    std::ofstream(kelbo / "basic/scenes.json") << R"({"name": "Old"})";

    // AppInit moves the old basic.ini and scenes.json into the Untitled profile and collection.
    App()->AppInit();

    EXPECT_TRUE(fs::exists(kelbo / "basic/profiles/Untitled/basic.ini"));
    EXPECT_TRUE(fs::exists(kelbo / "basic/scenes/Untitled.json"));
    EXPECT_FALSE(fs::exists(kelbo / "basic/basic.ini"));
    EXPECT_FALSE(fs::exists(kelbo / "basic/scenes.json"));
}

TEST_F(AppConfig, RenderModuleAndHotkeyFocus)
{
    App()->AppInit();
    EXPECT_STREQ(App()->GetRenderModule(), "libvyn-opengl.1.dylib");
    config_set_string(Global(), "Video", "Renderer", "direct3d 11");
    // The "direct3d 11" renderer gives an empty module name.
    EXPECT_STREQ(App()->GetRenderModule(), "");

    // The focus type is compared ignoring case, so the lower-case value still disables hotkeys in
    // focus.
    config_set_string(Global(), "General", "HotkeyFocusType", "disablehotkeysinfocus");
    App()->UpdateHotkeyFocusSetting(false);
    EXPECT_FALSE(App()->HotkeysEnabledInFocus());
    config_set_string(Global(), "General", "HotkeyFocusType", "NeverDisableHotkeys");
    App()->UpdateHotkeyFocusSetting(false);
    EXPECT_TRUE(App()->HotkeysEnabledInFocus());
}

TEST_F(AppConfig, UnwritableUserFolderFailsWithTheStartupText)
{
    fs::create_directories(kelbo.parent_path());
    // A plain file where the folder goes makes creating basic under it fail.
    std::ofstream(kelbo) << "a file where the folder should be";
    vyn_test::ModalWatcher boxes;
    std::string expected = "Failed to create directory " + (kelbo / "basic").string();
    // AppInit throws the text as a const char * and shows it once in a modal box titled "Error".
    try {
        App()->AppInit();
        FAIL() << "AppInit did not throw";
    } catch (const char *error) {
        EXPECT_EQ(error, expected);
    }
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], QString::fromStdString(expected));
    EXPECT_EQ(boxes.Titles()[0], "Error");
    fs::remove(kelbo);
}

namespace
{

class Locale : public AppConfig
{
protected:
    void SetUp() override
    {
        AppConfig::SetUp();
        // Locale tests read their locale files from the Fixture.app test bundle.
        vyn_bundle_set_main_contents_path(vyn_test::DataPath("Fixture.app/Contents").c_str());
    }
    void TearDown() override
    {
        // Preferred languages are cleared before the base restores the bundle location.
        vyn_bundle_set_preferred_languages(nullptr);
        AppConfig::TearDown();
    }
};

} // namespace

TEST_F(Locale, PreferredLanguagePicksTheBestOfferedLocale)
{
    vyn_bundle_set_preferred_languages("de_CH:fr_FR");
    vyn_test::LogCapture log;
    App()->AppInit();
    // No id is a prefix of "de-CH": the first offered "de" locale is the fallback.
    EXPECT_STREQ(App()->GetLocale(), "de-DE");
    EXPECT_TRUE(log.Contains("Using preferred locale 'de-DE'", LOG_INFO));
    // German texts come from de-DE, and a key with no text comes back as itself.
    EXPECT_STREQ(Str("Untitled"), "Unbenannt");
    EXPECT_STREQ(Str("Hello"), "Hello");
    EXPECT_STREQ(Str("Missing.Key"), "Missing.Key");

    // Each preferred language maps to its chosen locale, in the order given.
    std::vector<std::string> preferred = GetPreferredLocales();
    EXPECT_EQ(preferred, (std::vector<std::string>{"de-DE", "fr-FR"}));
}

TEST_F(Locale, EnglishFirstInThePreferencesAddsNothing)
{
    vyn_bundle_set_preferred_languages("en_US:de_DE");
    App()->AppInit();
    // With English first, the locale is en-US and the texts stay English.
    EXPECT_STREQ(App()->GetLocale(), "en-US");
    EXPECT_STREQ(Str("Untitled"), "Untitled");
}

TEST_F(Locale, ChosenLanguageWins)
{
    vyn_bundle_set_preferred_languages("de_DE");
    // Language in global.ini wins over the preferred languages.
    WriteGlobalIni("[General]\nLanguage=en-US\n");
    App()->AppInit();
    EXPECT_STREQ(Str("Untitled"), "Untitled");

    fs::remove_all(kelbo);
    WriteGlobalIni("[General]\nLanguage=fr-FR\n");
    App()->AppInit();
    EXPECT_STREQ(Str("Untitled"), "Sans titre");
    // Cancel has no French text and stays "Cancel".
    EXPECT_STREQ(Str("Cancel"), "Cancel");
}

TEST_F(Locale, MissingLocaleFileKeepsEnglish)
{
    WriteGlobalIni("[General]\nLanguage=xx-YY\n");
    vyn_test::LogCapture log;
    App()->AppInit();
    // The error names the relative locale path, and the texts stay English.
    EXPECT_TRUE(log.Contains("Could not find locale file 'locale/xx-YY.ini'", LOG_ERROR));
    EXPECT_STREQ(Str("Untitled"), "Untitled");
}

// A locale file past the limit of a locale file is not read, and the log
// names it with its size: the texts stay English.
TEST_F(Locale, ALocaleFilePastItsLimitIsNotRead)
{
    // A copy of the fixture bundle whose French file can be made too big.
    const fs::path contents = kelbo.parent_path() / "Huge.app" / "Contents";
    fs::create_directories(contents);
    fs::copy(vyn_test::DataPath("Fixture.app/Contents"), contents, fs::copy_options::recursive);
    const fs::path french = contents / "Resources" / "locale" / "fr-FR.ini";
    {
        std::ofstream out(french, std::ios::trunc);
        out << "Untitled=\"Sans titre\"\n";
        // Each comment line is 2 + 1021 + 1 = 1024 bytes, and lines are added until more than
        // kMaxLocaleFileBytes bytes are written, so the file ends up past the limit.
        const std::string comment = "; " + std::string(1021, 'x') + "\n";
        for (uint64_t written = 0; written <= kMaxLocaleFileBytes; written += comment.size())
            out << comment;
    }
    ASSERT_GT(fs::file_size(french), kMaxLocaleFileBytes);
    vyn_bundle_set_main_contents_path(contents.c_str());

    WriteGlobalIni("[General]\nLanguage=fr-FR\n");
    vyn_test::LogCapture log;
    App()->AppInit();
    EXPECT_STREQ(Str("Untitled"), "Untitled");
    // The warning gives the file's actual size, and loading then fails with an error.
    const std::string refusal = "Locale file '" + french.string() + "' is " + std::to_string(fs::file_size(french)) +
                                " bytes or more, past the limit of " + std::to_string(kMaxLocaleFileBytes) +
                                " bytes; it is not read";
    EXPECT_TRUE(log.Contains(refusal, LOG_WARNING)) << refusal;
    EXPECT_TRUE(log.Contains("Failed to add locale file '" + french.string() + "'", LOG_ERROR));
}

TEST_F(Locale, TranslatorUsesHooksAndKeysWithoutSpaces)
{
    vyn_bundle_set_preferred_languages("en_US");
    App()->AppInit();
    VYNTranslator translator;
    EXPECT_EQ(translator.translate("ctx", "Basic.Main.Scenes", nullptr, -1), "Scenes");
    // Spaces in the key are ignored when it is looked up, so this finds the same text as
    // Basic.Main.Scenes.
    EXPECT_EQ(translator.translate("ctx", "Basic. Main. Scenes", nullptr, -1), "Scenes");
    EXPECT_EQ(translator.translate("ctx", "Not a key", nullptr, -1), "Not a key");

    // The hook answers only Hello and returns false for every other key.
    App()->PushUITranslation([](const char *key, const char **out) {
        if (strcmp(key, "Hello") != 0)
            return false;
        *out = "Hooked";
        return true;
    });
    EXPECT_EQ(translator.translate("ctx", "Hello", nullptr, -1), "Hooked");
    EXPECT_STREQ(Str("Hello"), "Hello"); // Str never asks the hooks
    App()->PopUITranslation();
    App()->PopUITranslation(); // popping with none pushed does nothing
    EXPECT_EQ(translator.translate("ctx", "Hello", nullptr, -1), "Hello");
}
