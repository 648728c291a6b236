// Start-up migration of old profiles: the custom output's target, the
// reconnect settings and the NVENC presets of the encoder files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <vyn.hpp>
#include <util/platform.h>
#include <util/util.hpp>

#include "shell/settings_migrations.hpp"
#include "test_home.hpp"

namespace fs = std::filesystem;

namespace
{

// Reads the whole file as raw bytes, so comparisons below see every byte the migration wrote.
std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates any missing parent folders, then replaces the file's contents; binary mode keeps the
// text exactly as given.
void WriteFile(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class SettingsMigration : public testing::Test
{
protected:
    // Each test starts from an empty profiles folder under the config path, since upgrade_settings
    // walks every profile in it. The ASSERT stops the test if the path could not be built.
    void SetUp() override
    {
        char path[512];
        ASSERT_GT(os_get_config_path(path, sizeof(path), "Kelbo/basic/profiles"), 0);
        profiles = path;
        fs::remove_all(profiles);
        fs::create_directories(profiles);
    }
    // Removes the folder again so no profile carries over into the next test.
    void TearDown() override { fs::remove_all(profiles); }

    // Writes ini as the profile's basic.ini and returns the profile folder. Calling it again with
    // the same name overwrites the file, which the looped cases rely on.
    fs::path Profile(const std::string &name, const std::string &ini)
    {
        fs::path folder = profiles / name;
        WriteFile(folder / "basic.ini", ini);
        return folder;
    }

    // Opens the profile's basic.ini, which must already exist. A failed open is recorded as a test
    // failure, but the config object is still returned.
    ConfigFile Open(const fs::path &folder)
    {
        ConfigFile config;
        EXPECT_EQ(config.Open((folder / "basic.ini").c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
        return config;
    }

    fs::path profiles;
};

// Missing keys read as (none), so they stay apart from a key set to an empty string.
std::string Text(config_t *config, const char *section, const char *name)
{
    const char *value = config_get_string(config, section, name);
    return value ? value : "(none)";
}

} // namespace

TEST_F(SettingsMigration, CustomOutputTargetBecomesFolderAndExtension)
{
    struct Case {
        const char *url;
        bool migrated;
        const char *folder;
        const char *extension;
    } cases[] = {
        {"/Movies/show.final.mp4", true, "/Movies", "mp4"},
        {"show.mp4", true, "", "mp4"},
        {"C:\\Videos\\out.mkv", true, "C:\\Videos", "mkv"},
        {"/Movies.old/show", false, nullptr, nullptr},
        {"/Movies/", false, nullptr, nullptr},
        {"rtmp://live.example/app.x", false, nullptr, nullptr},
        {"srt://host:9000", false, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        fs::path folder = Profile("custom", std::string("[AdvOut]\nFFURL=") + c.url + "\n");
        upgrade_settings();

        ConfigFile config = Open(folder);
        // A migrated profile loses FFURL and is marked as writing to a file. An untouched one
        // keeps FFURL and gains none of the new keys.
        if (c.migrated) {
            EXPECT_FALSE(config_has_user_value(config, "AdvOut", "FFURL"));
            EXPECT_EQ(Text(config, "AdvOut", "FFFilePath"), c.folder);
            EXPECT_EQ(Text(config, "AdvOut", "FFExtension"), c.extension);
            EXPECT_TRUE(config_get_bool(config, "AdvOut", "FFOutputToFile"));
        } else {
            EXPECT_EQ(Text(config, "AdvOut", "FFURL"), c.url);
            EXPECT_FALSE(config_has_user_value(config, "AdvOut", "FFOutputToFile"));
            EXPECT_FALSE(config_has_user_value(config, "AdvOut", "FFFilePath"));
        }
    }
}

TEST_F(SettingsMigration, DoneCustomOutputIsLeftAlone)
{
    // An FFOutputToFile entry, even one set to false, marks the profile as already done, so the
    // file must come out byte for byte as it went in.
    fs::path folder = Profile("done", "[AdvOut]\nFFOutputToFile=false\nFFURL=/Movies/show.mp4\n");
    std::string before = ReadFile(folder / "basic.ini");
    upgrade_settings();
    EXPECT_EQ(ReadFile(folder / "basic.ini"), before);
}

TEST_F(SettingsMigration, ReconnectSettingsMoveToOutputOnce)
{
    struct Case {
        const char *mode;
        const char *retryDelay;
    } cases[] = {
        {"Simple", "5"},
        {"Advanced", "30"},
        {"advanced", "30"}, // the outputs of such a profile are the advanced ones
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Mode picks which old section supplies the values: SimpleOutput for Simple, AdvOut for
        // Advanced, with the mode name matched in any case. Both old sections lose all three keys
        // either way.
        fs::path folder = Profile("reconnect", std::string("[Output]\nMode=") + c.mode +
                                                   "\n[SimpleOutput]\nRetryDelay=5\nReconnect=false\n"
                                                   "[AdvOut]\nRetryDelay=30\nMaxRetries=2\n");
        upgrade_settings();
        {
            ConfigFile config = Open(folder);
            EXPECT_EQ(Text(config, "Output", "RetryDelay"), c.retryDelay);
            for (const char *section : {"SimpleOutput", "AdvOut"}) {
                for (const char *key : {"Reconnect", "RetryDelay", "MaxRetries"})
                    EXPECT_FALSE(config_has_user_value(config, section, key)) << section << " " << key;
            }
        }

        // A second run must change nothing, so the move happens only once.
        std::string once = ReadFile(folder / "basic.ini");
        upgrade_settings();
        EXPECT_EQ(ReadFile(folder / "basic.ini"), once);
    }
}

TEST_F(SettingsMigration, ReconnectNeedsAModeAndAnOldValue)
{
    // One profile has no Mode at all. The other's mode is Simple, but only AdvOut holds a value.
    // Neither file may change.
    const char *inis[] = {
        "[SimpleOutput]\nRetryDelay=5\n",
        "[Output]\nMode=Simple\n[AdvOut]\nRetryDelay=30\n",
    };
    for (const char *ini : inis) {
        SCOPED_TRACE(ini);
        fs::path folder = Profile("untouched", ini);
        upgrade_settings();
        EXPECT_EQ(ReadFile(folder / "basic.ini"), ini);
    }
}

TEST_F(SettingsMigration, OldProfileIsMigratedOverTwoStarts)
{
    // The profile is copied from the test data tree into a folder of its own among the profiles.
    fs::path fixture = vyn_test::DataPath("migrations/old_profile");
    fs::path folder = profiles / "Old_Profile";
    fs::copy(fixture, folder, fs::copy_options::recursive);

    // First start: the custom output and the encoder files are migrated, and the reconnect move
    // waits.
    upgrade_settings();
    {
        ConfigFile config = Open(folder);
        EXPECT_EQ(Text(config, "AdvOut", "FFFilePath"), "/Movies");
        EXPECT_EQ(Text(config, "AdvOut", "FFExtension"), "mp4");
        // One migration per start: the reconnect settings wait.
        EXPECT_EQ(Text(config, "SimpleOutput", "RetryDelay"), "5");
        EXPECT_FALSE(config_has_user_value(config, "Output", "RetryDelay"));
    }

    // The stream encoder file gets a new preset, tune and multipass, keeps its other keys such as
    // the bitrate, and leaves a .bak copy beside it.
    VYNDataAutoRelease stream = vyn_data_create_from_json_file((folder / "streamEncoder.json").c_str());
    ASSERT_TRUE(stream);
    EXPECT_STREQ(vyn_data_get_string(stream, "preset2"), "p4");
    EXPECT_STREQ(vyn_data_get_string(stream, "tune"), "ll");
    EXPECT_STREQ(vyn_data_get_string(stream, "multipass"), "disabled");
    EXPECT_EQ(vyn_data_get_int(stream, "bitrate"), 6000);
    EXPECT_TRUE(fs::exists(folder / "streamEncoder.json.bak"));

    VYNDataAutoRelease record = vyn_data_create_from_json_file((folder / "recordEncoder.json").c_str());
    ASSERT_TRUE(record);
    EXPECT_STREQ(vyn_data_get_string(record, "preset2"), "p6");
    EXPECT_STREQ(vyn_data_get_string(record, "tune"), "hq");
    EXPECT_STREQ(vyn_data_get_string(record, "multipass"), "qres");

    std::string streamOnce = ReadFile(folder / "streamEncoder.json");
    // Second start: now the reconnect values move into Output, while the encoder file, already
    // converted, stays byte-identical.
    upgrade_settings();
    {
        ConfigFile config = Open(folder);
        EXPECT_EQ(Text(config, "Output", "RetryDelay"), "5");
        EXPECT_EQ(Text(config, "Output", "MaxRetries"), "7");
        EXPECT_EQ(Text(config, "Output", "Reconnect"), "false");
        EXPECT_FALSE(config_has_user_value(config, "AdvOut", "RetryDelay"));
    }
    EXPECT_EQ(ReadFile(folder / "streamEncoder.json"), streamOnce);
}

TEST_F(SettingsMigration, UnreadableProfilesAndStrayFilesAreSkipped)
{
    // A broken profile, a stray ini lying directly in the profiles folder and a folder with no
    // basic.ini sit beside one good profile. The pass must still migrate the good one, leave the
    // stray file as it was and create no file in the empty folder.
    WriteFile(profiles / "broken" / "basic.ini", "[AdvOut]\nFFURL=/a/\xff\xfe.mp4\n");
    WriteFile(profiles / "not_a_profile.ini", "[AdvOut]\nFFURL=/a/b.mp4\n");
    fs::create_directories(profiles / "empty");
    fs::path good = Profile("good", "[AdvOut]\nFFURL=/a/b.mp4\n");

    upgrade_settings();

    ConfigFile config = Open(good);
    EXPECT_EQ(Text(config, "AdvOut", "FFFilePath"), "/a");
    EXPECT_EQ(ReadFile(profiles / "not_a_profile.ini"), "[AdvOut]\nFFURL=/a/b.mp4\n");
    EXPECT_FALSE(fs::exists(profiles / "empty" / "basic.ini"));
}

TEST(EncoderSettingMigration, OnlyNvencFilesWithoutNewPresetChange)
{
    struct Case {
        const char *encoder;
        const char *json;
        const char *preset2;
    } cases[] = {
        {"ffmpeg_nvenc", R"({"preset":"llhq"})", "p4"},
        {"ZUK_NVENC", R"({"preset":"hq"})", "p5"},
        {"ffmpeg_hevc_nvenc", R"({"preset":"default"})", "p5"},
        {"zuk_hevc_nvenc", R"({"preset":"ll"})", "p3"},
        {"ffmpeg_nvenc", R"({"preset":"llhq","preset2":"p7"})", "p7"},
        {"ffmpeg_nvenc", R"({"rate_control":"CBR"})", nullptr},
        {"x264", R"({"preset":"llhq"})", nullptr},
    };
    // ffmpeg_nvenc, ZUK_NVENC and the hevc names are converted whatever the case of the name,
    // while x264 is not. The hevc names use their own table, so default gives p5. A file that
    // already has preset2 keeps it (p7), and a file without a preset gains none.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.encoder) + " " + c.json);
        // Each case gets a fresh temporary home and an emptied folder, so a .bak left by an
        // earlier case cannot satisfy the check below.
        std::string dir = vyn_test::UseTemporaryHome() + "/encoder";
        fs::path file = fs::path(dir) / "streamEncoder.json";
        fs::remove_all(dir);
        WriteFile(file, c.json);

        convert_28_1_encoder_setting(c.encoder, file.c_str());

        VYNDataAutoRelease data = vyn_data_create_from_json_file(file.c_str());
        ASSERT_TRUE(data);
        if (c.preset2)
            EXPECT_STREQ(vyn_data_get_string(data, "preset2"), c.preset2);
        else
            EXPECT_FALSE(vyn_data_has_user_value(data, "preset2"));
        // A .bak must exist exactly when this call wrote a new preset2, meaning the case expects
        // one and the input had none, as with llhq becoming p4.
        bool rewritten = fs::exists(file.string() + ".bak");
        EXPECT_EQ(rewritten, c.preset2 && !strstr(c.json, "preset2"));
    }

    // A missing file stays missing.
    fs::path missing = fs::path(vyn_test::UseTemporaryHome()) / "none" / "recordEncoder.json";
    // Converting a file that does not exist must not create it.
    convert_28_1_encoder_setting("ffmpeg_nvenc", missing.c_str());
    EXPECT_FALSE(fs::exists(missing));
}

TEST(NvencPresetTables, OldPresetsMapToNewOnes)
{
    struct Case {
        const char *preset;
        const char *rateControl;
        const char *h264;
        const char *hevc;
        const char *tune;
        const char *multipass;
    } cases[] = {
        {"p4", "lossless", "p4", "p4", nullptr, nullptr},
        {"P7", nullptr, "P7", "P7", nullptr, nullptr},
        {"hq", "lossless", "p3", "p5", "lossless", "disabled"},
        {"mq", "LOSSLESS", "p2", "p3", "lossless", "disabled"},
        {"slow", "lossless", "p3", "p5", "lossless", "disabled"},
        {"mq", "CBR", "p5", "p6", "hq", "qres"},
        {"hq", nullptr, "p5", "p6", "hq", "disabled"},
        {"default", nullptr, "p3", "p5", "hq", "disabled"},
        {"hp", nullptr, "p1", "p1", "hq", "disabled"},
        {"ll", nullptr, "p3", "p3", "ll", "disabled"},
        {"LLHQ", nullptr, "p4", "p4", "ll", "disabled"},
        {"llhp", nullptr, "p2", "p2", "ll", "disabled"},
        {"slow", "CBR", nullptr, nullptr, nullptr, nullptr},
    };
    // Each case runs through both tables. A preset already in the p form, in any case, is kept as
    // given and gets no tune or multipass. A lossless rate control, in any case, sends hq, mq and
    // slow to tune lossless. Otherwise the old name picks the tune, hq or ll, and the multipass,
    // with mq under CBR getting qres. slow under CBR converts to nothing.
    for (const Case &c : cases) {
        for (bool hevc : {false, true}) {
            SCOPED_TRACE(std::string(c.preset) + (hevc ? " hevc" : " h264"));
            VYNDataAutoRelease data = vyn_data_create();
            vyn_data_set_string(data, "preset", c.preset);
            if (c.rateControl)
                vyn_data_set_string(data, "rate_control", c.rateControl);
            if (hevc)
                convert_nvenc_hevc_presets(data);
            else
                convert_nvenc_h264_presets(data);

            // The two tables differ, so each case names a value for each: hq with no rate control
            // gives p5 for h264 but p6 for hevc.
            const char *preset2 = hevc ? c.hevc : c.h264;
            if (preset2)
                EXPECT_STREQ(vyn_data_get_string(data, "preset2"), preset2);
            else
                EXPECT_FALSE(vyn_data_has_user_value(data, "preset2"));
            if (c.tune) {
                EXPECT_STREQ(vyn_data_get_string(data, "tune"), c.tune);
                EXPECT_STREQ(vyn_data_get_string(data, "multipass"), c.multipass);
            } else {
                EXPECT_FALSE(vyn_data_has_user_value(data, "tune"));
                EXPECT_FALSE(vyn_data_has_user_value(data, "multipass"));
            }
        }
    }
}

TEST(UpdateNvencPresets, WritesNewPresetOnce)
{
    struct Case {
        const char *ini;
        bool written;
        const char *preset2;
    } cases[] = {
        {"[SimpleOutput]\nNVENCPreset=mq\nStreamEncoder=nvenc_hevc\n", true, "p6"},
        {"[SimpleOutput]\nNVENCPreset=mq\nStreamEncoder=NVENC\n", true, "p5"},
        {"[SimpleOutput]\nNVENCPreset=slow\n", true, ""},
        {"[SimpleOutput]\nNVENCPreset=mq\nNVENCPreset2=p1\n", false, "p1"},
        {"[SimpleOutput]\nStreamEncoder=nvenc\n", false, "(none)"},
    };
    // A single ini file is rewritten and reopened for each case.
    std::string file = vyn_test::UseTemporaryHome() + "/nvenc.ini";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ini);
        WriteFile(file, c.ini);
        ConfigFile config;
        ASSERT_EQ(config.Open(file.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
        // Returns whether NVENCPreset2 was written. The stream encoder's name, in any case, picks
        // the table: mq gives p6 with nvenc_hevc and p5 with NVENC. slow with no encoder is
        // written with an empty value. An existing NVENCPreset2 is kept, and with no NVENCPreset
        // nothing is written.
        EXPECT_EQ(update_nvenc_presets(config), c.written);
        EXPECT_EQ(Text(config, "SimpleOutput", "NVENCPreset2"), c.preset2);
    }
}
