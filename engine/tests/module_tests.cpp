/* Engine plug-in modules: loading, failures, locale texts and the synthetic
 * types they register. */

#include "engine_test_env.hpp"
#include "graphics-recorder/recorder_fixture.hpp"
#include "source_file_wait.hpp"

#include <core/vyn-internal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

using namespace engine_test;
namespace fs = std::filesystem;

namespace
{

/* The broken test modules are built beside the test program. */
fs::path TestModulesDir()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "modules";
}

struct Failures {
    vyn_module_failure_info info{};
    ~Failures() { vyn_module_failure_info_free(&info); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (size_t i = 0; i < info.count; i++)
            names.emplace_back(info.failed_modules[i]);
        std::sort(names.begin(), names.end());
        return names;
    }
};

class ModuleTest : public EngineTest
{
protected:
    fs::path scratch;

    void SetUp() override
    {
        EngineTest::SetUp();
        scratch = fs::temp_directory_path() / ("vyn-modules-" + std::to_string(getpid()));
        fs::remove_all(scratch);
        /* "not-a-library": a module folder whose binary is text. */
        fs::create_directories(scratch / "not-a-library.plugin/Contents/MacOS");
        std::ofstream(scratch / "not-a-library.plugin/Contents/MacOS/not-a-library.so") << "plain text\n";
        /* A folder without a binary is no module at all. */
        fs::create_directories(scratch / "empty.plugin/Contents/MacOS");
    }

    void TearDown() override
    {
        EngineTest::TearDown();
        fs::remove_all(scratch);
    }
};

} // namespace

TEST_F(ModuleTest, BrokenModulesLandInTheFailureListAndTheRestLoad)
{
    std::string tests = TestModulesDir().string();
    vyn_add_module_path((tests + "/%module%.plugin/Contents/MacOS").c_str(),
                        (tests + "/%module%.plugin/Contents/Resources").c_str());
    vyn_add_module_path((scratch.string() + "/%module%.plugin/Contents/MacOS").c_str(),
                        (scratch.string() + "/%module%.plugin/Contents/Resources").c_str());

    Failures failures;
    vyn_load_all_modules2(&failures.info);
    EXPECT_EQ(failures.Names(), (std::vector<std::string>{"not-a-library", "vyn-test-no-entry", "vyn-test-refuses"}));
    EXPECT_EQ(vyn_get_module("vyn-test-refuses"), nullptr);
    EXPECT_EQ(vyn_get_module("empty"), nullptr);

    /* The bundle's modules loaded regardless. */
    vyn_module_t *images = vyn_get_module("tamble-rusk");
    ASSERT_NE(images, nullptr);
    EXPECT_NE(vyn_get_module_lib(images), nullptr);
    EXPECT_STREQ(vyn_module_get_locale_text(images, "File"), "Image File");
    EXPECT_STREQ(vyn_module_get_locale_text(images, "No.Such.Key"), "No.Such.Key");
    vyn_module_t *mac = vyn_get_module("orvik-telm");
    ASSERT_NE(mac, nullptr);
    EXPECT_STREQ(vyn_module_get_locale_text(mac, "CoreAudio.Device"), "Device");
    for (const char *name : {"brask-omel", "quin-fodar", "murd-vaspel"})
        EXPECT_NE(vyn_get_module(name), nullptr) << name;

    vyn_post_load_modules();
    vyn_log_loaded_modules();

    /* Loading again skips what is loaded and fails the same broken ones. */
    Failures again;
    vyn_load_all_modules2(&again.info);
    EXPECT_EQ(again.Names().size(), 3u);
}

TEST_F(ModuleTest, SyntheticTypesAreRegisteredUnderTheirIds)
{
    Failures failures;
    vyn_load_all_modules2(&failures.info);
    EXPECT_EQ(failures.info.count, 0u);

    struct Case {
        const char *id;
        enum vyn_source_type type;
        enum vyn_icon_type icon;
    } cases[] = {
        {"color_source", VYN_SOURCE_TYPE_INPUT, VYN_ICON_TYPE_COLOR},
        {"image_source", VYN_SOURCE_TYPE_INPUT, VYN_ICON_TYPE_IMAGE},
        {"slideshow", VYN_SOURCE_TYPE_INPUT, VYN_ICON_TYPE_SLIDESHOW},
        {"ffmpeg_source", VYN_SOURCE_TYPE_INPUT, VYN_ICON_TYPE_MEDIA},
        {"text_ft2_source_v2", VYN_SOURCE_TYPE_INPUT, VYN_ICON_TYPE_TEXT},
        {"coreaudio_input_capture", VYN_SOURCE_TYPE_INPUT, VYN_ICON_TYPE_AUDIO_INPUT},
        {"coreaudio_output_capture", VYN_SOURCE_TYPE_INPUT, VYN_ICON_TYPE_AUDIO_OUTPUT},
        {"display_capture", VYN_SOURCE_TYPE_INPUT, VYN_ICON_TYPE_DESKTOP_CAPTURE},
        {"screen_capture", VYN_SOURCE_TYPE_INPUT, VYN_ICON_TYPE_DESKTOP_CAPTURE},
        {"window_capture", VYN_SOURCE_TYPE_INPUT, VYN_ICON_TYPE_WINDOW_CAPTURE},
        {"syphon-input", VYN_SOURCE_TYPE_INPUT, VYN_ICON_TYPE_CUSTOM},
        {"av_capture_input", VYN_SOURCE_TYPE_INPUT, VYN_ICON_TYPE_CAMERA},
        {"browser_source", VYN_SOURCE_TYPE_INPUT, VYN_ICON_TYPE_BROWSER},
        {"fade_transition", VYN_SOURCE_TYPE_TRANSITION, VYN_ICON_TYPE_UNKNOWN},
        {"cut_transition", VYN_SOURCE_TYPE_TRANSITION, VYN_ICON_TYPE_UNKNOWN},
        {"vyn_stinger_transition", VYN_SOURCE_TYPE_TRANSITION, VYN_ICON_TYPE_UNKNOWN},
    };
    for (const Case &c : cases) {
        ASSERT_NE(vyn_source_get_display_name(c.id), nullptr) << c.id;
        EXPECT_EQ(vyn_source_get_icon_type(c.id), c.icon) << c.id;
        VYNSourceAutoRelease source = vyn_source_create_private(c.id, c.id, nullptr);
        ASSERT_NE(source.Get(), nullptr) << c.id;
        EXPECT_EQ(vyn_source_get_type(source), c.type) << c.id;
        EXPECT_FALSE(vyn_obj_invalid(source)) << c.id;
    }
    EXPECT_STREQ(vyn_source_get_display_name("fade_transition"), "Fade");
    EXPECT_STREQ(vyn_get_latest_input_type_id("text_ft2_source"), "text_ft2_source_v2");

    /* The first run counts the devices of the audio capture types. */
    VYNProperties props = vyn_get_source_properties("coreaudio_input_capture");
    ASSERT_NE(props.Get(), nullptr);
    EXPECT_GT(vyn_property_list_item_count(vyn_properties_get(props, "device_id")), 1u);
    VYNDataAutoRelease defaults = vyn_get_source_defaults("coreaudio_input_capture");
    EXPECT_STREQ(vyn_data_get_string(defaults, "device_id"), "default");

    /* Windows and displays are chosen by number; a window list marks a
     * closed window disabled. */
    VYNProperties windows = vyn_get_source_properties("window_capture");
    vyn_property_t *list = vyn_properties_get(windows, "window");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(vyn_property_list_format(list), VYN_COMBO_FORMAT_INT);
    bool any_disabled = false;
    for (size_t i = 0; i < vyn_property_list_item_count(list); i++)
        any_disabled |= vyn_property_list_item_disabled(list, i);
    EXPECT_TRUE(any_disabled);
    VYNProperties displays = vyn_get_source_properties("display_capture");
    vyn_property_t *display_list = vyn_properties_get(displays, "display");
    ASSERT_NE(display_list, nullptr);
    EXPECT_EQ(vyn_property_list_format(display_list), VYN_COMBO_FORMAT_INT);
    VYNDataAutoRelease display_defaults = vyn_get_source_defaults("display_capture");
    EXPECT_EQ(vyn_data_get_int(display_defaults, "display"), vyn_property_list_item_int(display_list, 0));

    EXPECT_TRUE(vyn_transition_fixed(VYNSourceAutoRelease(vyn_source_create_private("cut_transition", "c", nullptr))));
}

TEST_F(ModuleTest, InputTypesAreThePlatformsSetEachNamedOnce)
{
    Failures failures;
    vyn_load_all_modules2(&failures.info);

    std::vector<std::string> ids;
    std::map<std::string, std::string> named;
    const char *id, *unversioned;
    for (size_t i = 0; vyn_enum_input_types2(i, &id, &unversioned); i++) {
        if (strncmp(id, "test_", 5) == 0)
            continue;
        ids.emplace_back(unversioned);
        const char *name = vyn_source_get_display_name(id);
        ASSERT_NE(name, nullptr) << id;
        auto [it, fresh] = named.emplace(name, id);
        EXPECT_TRUE(fresh) << "'" << name << "' names both " << it->second << " and " << id;
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids,
              (std::vector<std::string>{"av_capture_input", "browser_source", "color_source", "coreaudio_input_capture",
                                        "coreaudio_output_capture", "display_capture", "ffmpeg_source", "image_source",
                                        "ndi_source", "screen_capture", "slideshow", "syphon-input", "text_ft2_source",
                                        "vlc_source", "window_capture"}));
}

TEST_F(ModuleTest, MediaSourceReportsTheDurationOfItsFileAndSeeks)
{
    Failures failures;
    vyn_load_all_modules2(&failures.info);

    /* One second of 8 kHz mono 16-bit silence. */
    fs::path file = scratch / "clip.wav";
    {
        const uint32_t rate = 8000, bytes = rate * 2;
        std::ofstream out(file, std::ios::binary);
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
        auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
        out << "RIFF";
        u32(36 + bytes);
        out << "WAVEfmt ";
        u32(16);
        u16(1);
        u16(1);
        u32(rate);
        u32(rate * 2);
        u16(2);
        u16(16);
        out << "data";
        u32(bytes);
        out << std::string(bytes, '\0');
    }
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "local_file", file.c_str());
    VYNSourceAutoRelease media = vyn_source_create("ffmpeg_source", "Clip", settings, nullptr);
    ASSERT_TRUE(vyn_test::WaitForSourceFile(media));
    EXPECT_EQ(vyn_source_media_get_duration(media), 1000);
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_PLAYING);

    vyn_source_media_play_pause(media, true);
    vyn_source_media_set_time(media, 400);
    EXPECT_EQ(vyn_source_media_get_time(media), 400);
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_PAUSED);
    /* Seeks are clamped to the clip. */
    vyn_source_media_set_time(media, 5000);
    EXPECT_EQ(vyn_source_media_get_time(media), 1000);
    vyn_source_media_set_time(media, -5);
    EXPECT_EQ(vyn_source_media_get_time(media), 0);

    SignalRecorder started(vyn_source_get_signal_handler(media), "media_started");
    vyn_source_media_restart(media);
    EXPECT_EQ(started.Count(), 1u);
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_PLAYING);
    vyn_source_media_stop(media);
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_STOPPED);
    EXPECT_EQ(vyn_source_media_get_time(media), 0);

    /* Played from the end's position, it has ended. */
    vyn_source_media_play_pause(media, false);
    vyn_source_media_set_time(media, 1000);
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_ENDED);
    /* The frame tick announces the end once. */
    SignalRecorder ended(vyn_source_get_signal_handler(media), "media_ended");
    vyn_source_video_tick(media, 0.016f);
    vyn_source_video_tick(media, 0.016f);
    EXPECT_EQ(ended.Count(), 1u);
}

/* The file a source type reads is labelled by its kind; the label also
 * titles the file dialog that picks it. */
TEST_F(ModuleTest, FilePropertiesNameTheKindOfFile)
{
    Failures failures;
    vyn_load_all_modules2(&failures.info);
    struct Case {
        const char *type;
        const char *property;
        const char *label;
    } cases[] = {
        {"image_source", "file", "Image File"},
        {"ffmpeg_source", "local_file", "Media File"},
    };
    for (const Case &c : cases) {
        VYNProperties props = vyn_get_source_properties(c.type);
        vyn_property_t *file = vyn_properties_get(props, c.property);
        ASSERT_NE(file, nullptr) << c.type;
        EXPECT_STREQ(vyn_property_description(file), c.label) << c.type;
    }
}

/* A new colour source covers the canvas; one given a size keeps it. */
TEST_F(ModuleTest, NewColourSourceTakesTheCanvasSize)
{
    Failures failures;
    vyn_load_all_modules2(&failures.info);
    vyn_video_info video = vyn_graphics_test::RecorderVideoInfo(1600, 1000);
    ASSERT_EQ(vyn_reset_video(&video), VYN_VIDEO_SUCCESS);
    VYNSourceAutoRelease fresh = vyn_source_create("color_source", "Backdrop", nullptr, nullptr);
    EXPECT_EQ(vyn_source_get_width(fresh), 1600u);
    EXPECT_EQ(vyn_source_get_height(fresh), 1000u);
    VYNDataAutoRelease sized = vyn_data_create_from_json(R"({"width": 320, "height": 200})");
    VYNSourceAutoRelease given = vyn_source_create("color_source", "Bar", sized, nullptr);
    EXPECT_EQ(vyn_source_get_width(given), 320u);
    EXPECT_EQ(vyn_source_get_height(given), 200u);
}

TEST_F(ModuleTest, SyntheticSourcesBehaveAsTheirCallersExpect)
{
    Failures failures;
    vyn_load_all_modules2(&failures.info);

    /* Colour: its size comes from its settings. */
    VYNDataAutoRelease color_settings = vyn_data_create_from_json(R"({"width": 320, "height": 200})");
    VYNSourceAutoRelease color = vyn_source_create("color_source", "Color", color_settings, nullptr);
    EXPECT_EQ(vyn_source_get_width(color), 320u);
    EXPECT_EQ(vyn_source_get_height(color), 200u);

    /* Image: a missing file is reported, and a new path clears it. */
    VYNDataAutoRelease image_settings = vyn_data_create_from_json(R"({"file": "/nowhere/logo.png"})");
    VYNSourceAutoRelease image = vyn_source_create("image_source", "Logo", image_settings, nullptr);
    VYNMissingFilesAutoDestroy missing = vyn_source_get_missing_files(image);
    ASSERT_EQ(vyn_missing_files_count(missing), 1u);
    vyn_missing_file_t *file = vyn_missing_files_get_file(missing, 0);
    EXPECT_STREQ(vyn_missing_file_get_path(file), "/nowhere/logo.png");
    EXPECT_STREQ(vyn_missing_file_get_source_name(file), "Logo");
    vyn_missing_file_issue_callback(file, "");
    VYNMissingFilesAutoDestroy after = vyn_source_get_missing_files(image);
    EXPECT_EQ(vyn_missing_files_count(after), 0u);

    /* Camera: the "activate" procedure switches the "active" setting. */
    VYNSourceAutoRelease camera = vyn_source_create("av_capture_input", "Camera", nullptr, nullptr);
    VYNDataAutoRelease cam_settings = vyn_source_get_settings(camera);
    EXPECT_TRUE(vyn_data_get_bool(cam_settings, "active"));
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_bool(&cd, "active", false);
    EXPECT_TRUE(proc_handler_call(vyn_source_get_proc_handler(camera), "activate", &cd));
    calldata_free(&cd);
    EXPECT_FALSE(vyn_data_get_bool(cam_settings, "active"));

    /* Media without a file has no state; media controls apply. */
    VYNSourceAutoRelease media = vyn_source_create("ffmpeg_source", "Clip", nullptr, nullptr);
    EXPECT_TRUE(vyn_source_get_output_flags(media) & VYN_SOURCE_CONTROLLABLE_MEDIA);
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_NONE);
    vyn_source_media_play_pause(media, false);
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_PLAYING);
    vyn_source_media_stop(media);
    EXPECT_EQ(vyn_source_media_get_state(media), VYN_MEDIA_STATE_STOPPED);

    /* Audio: "disabled" means no device, and no audio. */
    VYNDataAutoRelease off = vyn_data_create_from_json(R"({"device_id": "disabled"})");
    VYNSourceAutoRelease mic = vyn_source_create("coreaudio_input_capture", "Mic/Aux", off, nullptr);
    EXPECT_FALSE(vyn_source_audio_active(mic));
    VYNDataAutoRelease on = vyn_data_create_from_json(R"({"device_id": "default"})");
    vyn_source_update(mic, on);
    EXPECT_TRUE(vyn_source_audio_active(mic));

    /* Browser: the refresh button runs on the source. No page plays here,
     * and no network source comes in: neither gives sound. */
    VYNSourceAutoRelease browser = vyn_source_create("browser_source", "Page", nullptr, nullptr);
    EXPECT_FALSE(vyn_source_audio_active(browser));
    EXPECT_FALSE(
        vyn_source_audio_active(VYNSourceAutoRelease(vyn_source_create("ndi_source", "NDI", nullptr, nullptr))));
    VYNProperties browser_props = vyn_source_properties(browser);
    vyn_property_t *refresh = vyn_properties_get(browser_props, "refreshnocache");
    ASSERT_NE(refresh, nullptr);
    vyn_property_button_clicked(refresh, browser);
    VYNDataAutoRelease priv = vyn_source_get_private_settings(browser);
    EXPECT_EQ(vyn_data_get_int(priv, "reloads"), 1);
}

TEST_F(ModuleTest, GainFiltersScaleTheirSourcesAudioInOrderWhileEnabled)
{
    Failures failures;
    vyn_load_all_modules2(&failures.info);
    VYNSourceAutoRelease mic = vyn_source_create("coreaudio_input_capture", "Mic", nullptr, nullptr);
    VYNDataAutoRelease down = vyn_data_create_from_json(R"({"db": -6.0})");
    VYNDataAutoRelease up = vyn_data_create_from_json(R"({"db": 20.0})");
    VYNSourceAutoRelease quieter = vyn_source_create_private("gain_filter", "Quieter", down);
    VYNSourceAutoRelease louder = vyn_source_create_private("gain_filter", "Louder", up);
    vyn_source_filter_add(mic, quieter);
    vyn_source_filter_add(mic, louder);

    /* A sample of 1 and one of -0.5 on each of two channels. */
    auto run = [&] {
        std::vector<float> left = {1.0f, -0.5f}, right = {1.0f, -0.5f};
        float *planes[] = {left.data(), right.data()};
        vyn_source_filter_audio(mic, planes, 2, 2, 48000);
        return std::make_pair(left, right);
    };
    const float both = vyn_db_to_mul(14.0f);
    auto [left, right] = run();
    EXPECT_NEAR(left[0], both, 1e-4);
    EXPECT_NEAR(left[1], -0.5f * both, 1e-4);
    EXPECT_EQ(left, right);

    vyn_source_set_enabled(louder, false);
    EXPECT_NEAR(run().first[0], vyn_db_to_mul(-6.0f), 1e-5);

    /* A new setting applies to the next tick. */
    VYNDataAutoRelease mute = vyn_data_create_from_json(R"({"db": -30.0})");
    vyn_source_update(quieter, mute);
    EXPECT_NEAR(run().first[0], vyn_db_to_mul(-30.0f), 1e-6);

    vyn_source_filter_remove(mic, quieter);
    EXPECT_EQ(run().first[0], 1.0f);
}
