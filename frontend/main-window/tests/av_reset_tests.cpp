/*
 * Drives the main window's engine reset against a profile config and checks what the engine then
 * reports. Each test writes keys into the config that SetUp opened. It then calls ResetVideo,
 * ResetAudio or an audio-device method and reads the result back through vyn_get_video_info,
 * vyn_get_audio_info2 or the output channels. LogCapture catches the warning and error lines that
 * a fallback writes. SetUp must run InitBasicConfig before anything touches `config`, and each
 * case in a loop inherits the keys that earlier cases left. Where a fallback is expected for sizes
 * or the sample rate, the tests check both the engine value and the value written back to the
 * profile.
 */
#include <gtest/gtest.h>

#include <audio/vyn-audio.h>

#include <string>
#include <vector>

#include "log_capture.hpp"
#include "main_window_fixture.hpp"

using vyn_test::FakeOutputs;
using vyn_test::MainWindowTest;

namespace
{

class EngineReset : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        main = MakeWindow();
        // InitBasicConfig must succeed first, because Config() is read right after it and every
        // test writes through `config`.
        ASSERT_TRUE(main->InitBasicConfig());
        config = main->Config();
        // A 640x360 canvas scaled to a 320x180 output; tests that set no sizes expect these, for
        // example base_width 640 and output_height 180.
        config_set_uint(config, "Video", "BaseCX", 640);
        config_set_uint(config, "Video", "BaseCY", 360);
        config_set_uint(config, "Video", "OutputCX", 320);
        config_set_uint(config, "Video", "OutputCY", 180);
    }

    // The profile's canvas and output sizes, as its file holds them.
    void SetVideoSizes(const char *baseCX, const char *baseCY, const char *outputCX, const char *outputCY)
    {
        // The sizes are written as strings, not uints, so values such as "-5" or "99999999" reach
        // the profile exactly as the logs are expected to name them.
        config_set_string(config, "Video", "BaseCX", baseCX);
        config_set_string(config, "Video", "BaseCY", baseCY);
        config_set_string(config, "Video", "OutputCX", outputCX);
        config_set_string(config, "Video", "OutputCY", outputCY);
    }

    VYNBasic *main = nullptr;
    config_t *config = nullptr;
};

} // namespace

TEST_F(EngineReset, VideoRecordFollowsTheProfile)
{
    // One row per profile: the four video strings, the frame-rate keys, and the values
    // vyn_get_video_info must report after the reset.
    struct Case {
        const char *format, *space, *range, *scale;
        int fpsType;
        const char *fpsCommon;
        enum video_format wantFormat;
        enum video_colorspace wantSpace;
        enum video_range_type wantRange;
        int wantScale;
        uint32_t wantNum, wantDen;
    } cases[] = {
        // Format and range ignore case, the colour space does not.
        {"p010", "2100pq", "full", "lanczos", 0, "29.97", VIDEO_FORMAT_P010, VIDEO_CS_SRGB, VIDEO_RANGE_FULL, 4, 30000,
         1001},
        {"NV12", "2100PQ", "Partial", "bicubic", 0, "30", VIDEO_FORMAT_NV12, VIDEO_CS_2100_PQ, VIDEO_RANGE_PARTIAL, 2,
         30, 1},
        {"i444", "601", "FULL", "Area", 0, "59.94", VIDEO_FORMAT_I444, VIDEO_CS_601, VIDEO_RANGE_FULL, 5, 60000, 1001},
        {"I420", "2100HLG", "x", "BILINEAR", 0, "24 NTSC", VIDEO_FORMAT_I420, VIDEO_CS_2100_HLG, VIDEO_RANGE_PARTIAL, 3,
         24000, 1001},
        {"I010", "709", "Partial", "point", 0, "25 PAL", VIDEO_FORMAT_I010, VIDEO_CS_709, VIDEO_RANGE_PARTIAL, 2, 25,
         1},
        {"RGBA", "sRGB", "Partial", "bicubic", 0, "unknown", VIDEO_FORMAT_BGRA, VIDEO_CS_SRGB, VIDEO_RANGE_PARTIAL, 2,
         30, 1},
    };
    // Traced: "p010" gives P010 because format ignores case, but "2100pq" matches nothing and the
    // colour space stays sRGB. "29.97" gives 30000/1001, "24 NTSC" gives 24000/1001 and "25 PAL"
    // gives 25/1. A range of "x" gives partial, "RGBA" gives BGRA output, and the unknown common
    // rate gives 30/1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        config_set_string(config, "Video", "ColorFormat", c.format);
        config_set_string(config, "Video", "ColorSpace", c.space);
        config_set_string(config, "Video", "ColorRange", c.range);
        config_set_string(config, "Video", "ScaleType", c.scale);
        // FPSType is 0 in every row, so only FPSCommon decides the rate here.
        config_set_uint(config, "Video", "FPSType", c.fpsType);
        config_set_string(config, "Video", "FPSCommon", c.fpsCommon);
        ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);

        struct vyn_video_info ovi = {};
        ASSERT_TRUE(vyn_get_video_info(&ovi));
        EXPECT_EQ(ovi.output_format, c.wantFormat);
        EXPECT_EQ(ovi.colorspace, c.wantSpace);
        EXPECT_EQ(ovi.range, c.wantRange);
        EXPECT_EQ(ovi.scale_type, c.wantScale);
        EXPECT_EQ(ovi.fps_num, c.wantNum);
        EXPECT_EQ(ovi.fps_den, c.wantDen);
        // Canvas width and output height come from SetUp and must survive every format change.
        EXPECT_EQ(ovi.base_width, 640u);
        EXPECT_EQ(ovi.output_height, 180u);
        EXPECT_TRUE(ovi.gpu_conversion);
        EXPECT_STREQ(ovi.graphics_module, "libvyn-opengl.1.dylib");
    }
}

TEST_F(EngineReset, FrameRateReadersFollowTheFrameRateType)
{
    struct Case {
        int type;
        uint32_t num, den;
    } cases[] = {{0, 48, 1}, {1, 75, 1}, {2, 24000, 1001}, {7, 48, 1}};
    // Each key holds a different rate, so the result shows which one was read. Type 0 reads
    // FPSCommon (48/1), type 1 reads FPSInt (75/1) and type 2 reads FPSNum/FPSDen (24000/1001).
    // The unknown type 7 also gives FPSCommon's 48/1.
    config_set_string(config, "Video", "FPSCommon", "48");
    config_set_uint(config, "Video", "FPSInt", 75);
    config_set_uint(config, "Video", "FPSNum", 24000);
    config_set_uint(config, "Video", "FPSDen", 1001);
    for (const Case &c : cases) {
        config_set_uint(config, "Video", "FPSType", c.type);
        uint32_t num = 0, den = 0;
        main->GetConfigFPS(num, den);
        EXPECT_EQ(num, c.num) << "type " << c.type;
        EXPECT_EQ(den, c.den) << "type " << c.type;
    }
    // FPSNS is a frame length in nanoseconds and comes back as the denominator over one second:
    // 16666667 gives 1000000000/16666667.
    config_set_uint(config, "Video", "FPSNS", 16666667);
    uint32_t num = 0, den = 0;
    main->GetFPSNanoseconds(num, den);
    EXPECT_EQ(num, 1000000000u);
    EXPECT_EQ(den, 16666667u);
}

TEST_F(EngineReset, AnActiveOutputKeepsTheEngineVideoAsItIs)
{
    // The engine first runs at the 640 canvas from SetUp; the 1280x720 written next is expected
    // only once no output is active.
    ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);
    config_set_uint(config, "Video", "BaseCX", 1280);
    config_set_uint(config, "Video", "BaseCY", 720);

    // The window's handler is replaced by the fake, and `outputs` keeps a raw pointer to it so
    // each flag can be flipped.
    auto *outputs = new FakeOutputs(main);
    main->outputHandler.reset(outputs);
    // Pointers to members let one loop raise each of the five activity flags alone.
    std::atomic<bool> BasicOutputHandler::*flags[] = {
        &BasicOutputHandler::streamingActive, &BasicOutputHandler::recordingActive, &BasicOutputHandler::delayActive,
        &BasicOutputHandler::replayBufferActive, &BasicOutputHandler::virtualCamActive};
    for (size_t i = 0; i < std::size(flags); i++) {
        // With any one flag set, the reset is refused with VYN_VIDEO_CURRENTLY_ACTIVE and the
        // engine keeps its 640 canvas. The flag is cleared before the next one, so each is tested
        // on its own.
        outputs->*flags[i] = true;
        EXPECT_EQ(main->ResetVideo(), VYN_VIDEO_CURRENTLY_ACTIVE) << "flag " << i;
        outputs->*flags[i] = false;

        struct vyn_video_info ovi = {};
        ASSERT_TRUE(vyn_get_video_info(&ovi));
        EXPECT_EQ(ovi.base_width, 640u);
    }

    // With every flag cleared, the pending 1280 canvas goes through.
    ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);
    struct vyn_video_info ovi = {};
    ASSERT_TRUE(vyn_get_video_info(&ovi));
    EXPECT_EQ(ovi.base_width, 1280u);
}

TEST_F(EngineReset, DegenerateSizesAreCorrectedAndWrittenBack)
{
    // BaseCX 4 with BaseCY 360 from SetUp is no usable canvas. The reset falls back to 1920x1080
    // and writes it to the profile, while the 1280x720 output is kept.
    config_set_uint(config, "Video", "BaseCX", 4);
    config_set_uint(config, "Video", "OutputCX", 1280);
    config_set_uint(config, "Video", "OutputCY", 720);
    ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);
    struct vyn_video_info ovi = {};
    ASSERT_TRUE(vyn_get_video_info(&ovi));
    EXPECT_EQ(ovi.base_width, 1920u);
    EXPECT_EQ(ovi.base_height, 1080u);
    EXPECT_EQ(ovi.output_width, 1280u);
    EXPECT_EQ(ovi.output_height, 720u);
    EXPECT_EQ(config_get_uint(config, "Video", "BaseCX"), 1920u);
    EXPECT_EQ(config_get_uint(config, "Video", "BaseCY"), 1080u);

    // An output height of 0 makes the output take the canvas size, here the 1920x1080 from above,
    // and that too is written back.
    config_set_uint(config, "Video", "OutputCY", 0);
    ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);
    ASSERT_TRUE(vyn_get_video_info(&ovi));
    EXPECT_EQ(ovi.output_width, 1920u);
    EXPECT_EQ(ovi.output_height, 1080u);
    EXPECT_EQ(config_get_uint(config, "Video", "OutputCX"), 1920u);
    EXPECT_EQ(config_get_uint(config, "Video", "OutputCY"), 1080u);
}

// A canvas or output size of none, or below 0, gives way as above, and the
// log names the keys with what the profile held.
TEST_F(EngineReset, DegenerateSizesAreNamedWithWhatTheProfileHeld)
{
    // `line` is the exact warning expected; `outputWidth` and `outputHeight` show which output is
    // kept or replaced.
    struct Case {
        const char *baseCX, *baseCY, *outputCX, *outputCY;
        const char *line;
        uint32_t outputWidth, outputHeight;
    } cases[] = {
        {"-5", "720", "1280", "720",
         "Video: [Video] BaseCX=-5, BaseCY=720 is no usable canvas size; 1920x1080 takes its place", 1280, 720},
        {"0", "0", "640", "360",
         "Video: [Video] BaseCX=0, BaseCY=0 is no usable canvas size; 1920x1080 takes its place", 640, 360},
        {"1280", "720", "1280", "-1",
         "Video: [Video] OutputCX=1280, OutputCY=-1 is no usable output size; the canvas size 1280x720 takes its place",
         1280, 720},
    };
    // Third row: the 1280x720 canvas is usable but OutputCY -1 is not, so the output becomes
    // 1280x720 and the warning names the pair as written.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        SetVideoSizes(c.baseCX, c.baseCY, c.outputCX, c.outputCY);

        // A fresh capture for each case, made before ResetVideo so the lines of that reset are
        // there to be found.
        vyn_test::LogCapture log;
        ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);
        EXPECT_TRUE(log.Contains(c.line, LOG_WARNING));
        struct vyn_video_info ovi = {};
        ASSERT_TRUE(vyn_get_video_info(&ovi));
        EXPECT_EQ(ovi.output_width, c.outputWidth);
        EXPECT_EQ(ovi.output_height, c.outputHeight);
    }
}

// A frame rate the engine cannot run gives way to the default of its keys;
// the log names the keys and what they held.
TEST_F(EngineReset, UnusableFrameRatesFallBackToTheDefault)
{
    // Each row gives a type, the raw strings for its keys, and the text that must follow "Video:
    // the frame rate " in the error line.
    struct Case {
        int type;
        const char *num, *den;
        const char *line;
    } cases[] = {
        {1, "0", nullptr, "[Video] FPSInt=0 cannot be used; using the default 30"},
        {1, "sixty", nullptr, "[Video] FPSInt=sixty cannot be used; using the default 30"},
        {1, "-5", nullptr, "[Video] FPSInt=-5 cannot be used; using the default 30"},
        {1, "4000000000", nullptr, "[Video] FPSInt=4000000000 cannot be used; using the default 30"},
        {2, "60", "0", "[Video] FPSNum=60, FPSDen=0 cannot be used; using the default 30/1"},
        {2, "0", "1001", "[Video] FPSNum=0, FPSDen=1001 cannot be used; using the default 30/1"},
        {2, "30", "99999999999", "[Video] FPSNum=30, FPSDen=99999999999 cannot be used; using the default 30/1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        config_set_uint(config, "Video", "FPSType", c.type);
        // Rows with no denominator write FPSInt, the others FPSNum and FPSDen. The strings go in
        // unparsed, so zero, words, negatives and 99999999999, which is past 32 bits, each reach
        // the reader.
        config_set_string(config, "Video", c.den ? "FPSNum" : "FPSInt", c.num);
        if (c.den)
            config_set_string(config, "Video", "FPSDen", c.den);

        vyn_test::LogCapture log;
        ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);
        EXPECT_TRUE(log.Contains(std::string("Video: the frame rate ") + c.line, LOG_ERROR));
        struct vyn_video_info ovi = {};
        ASSERT_TRUE(vyn_get_video_info(&ovi));
        // Whatever the type, the fallback is 30/1.
        EXPECT_EQ(ovi.fps_num, 30u);
        EXPECT_EQ(ovi.fps_den, 1u);
    }
}

// A canvas or output size the graphics device cannot make is refused: the
// log names the keys and what they held, and the engine keeps the video it
// runs.
TEST_F(EngineReset, SizesBeyondTheGraphicsDeviceAreRefusedAndNamed)
{
    // A first good reset sets the 640x360 canvas and 320x180 output, which every refused case must
    // leave in place.
    ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);
    struct Case {
        const char *baseCX, *baseCY, *outputCX, *outputCY;
        // `named` holds one key pair per size that must be reported; the third row has two.
        std::vector<std::string> named;
    } cases[] = {
        {"99999999", "99999999", "320", "180", {"[Video] BaseCX=99999999, BaseCY=99999999"}},
        {"640", "360", "300000900", "200", {"[Video] OutputCX=300000900, OutputCY=200"}},
        {"640", "99999", "20000", "180", {"[Video] BaseCX=640, BaseCY=99999", "[Video] OutputCX=20000, OutputCY=180"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.named[0]);
        SetVideoSizes(c.baseCX, c.baseCY, c.outputCX, c.outputCY);

        vyn_test::LogCapture log;
        // Refused with VYN_VIDEO_INVALID_PARAM; unlike degenerate sizes, these get no fallback.
        EXPECT_EQ(main->ResetVideo(), VYN_VIDEO_INVALID_PARAM);
        // Every line with the refusal phrase is counted. A size reported twice, or a usable pair
        // reported too, breaks the count.
        size_t named = 0;
        for (const auto &[level, line] : log.Lines())
            named += line.find("is beyond what the graphics device can make") != std::string::npos;
        EXPECT_EQ(named, c.named.size());
        for (const std::string &text : c.named)
            EXPECT_TRUE(log.Contains("Video: " + text + " is beyond what the graphics device can make", LOG_ERROR));

        struct vyn_video_info ovi = {};
        ASSERT_TRUE(vyn_get_video_info(&ovi));
        EXPECT_EQ(ovi.base_width, 640u);
        EXPECT_EQ(ovi.base_height, 360u);
        EXPECT_EQ(ovi.output_width, 320u);
    }
}

TEST_F(EngineReset, HdrLevelsReachTheEngineAfterAReset)
{
    // Both levels are read from the profile on reset and reach the engine as floats.
    config_set_uint(config, "Video", "SdrWhiteLevel", 203);
    config_set_uint(config, "Video", "HdrNominalPeakLevel", 4000);
    ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);
    EXPECT_FLOAT_EQ(vyn_get_video_sdr_white_level(), 203.0f);
    EXPECT_FLOAT_EQ(vyn_get_video_hdr_nominal_peak_level(), 4000.0f);
}

TEST_F(EngineReset, AudioRecordFollowsTheProfile)
{
    struct Case {
        const char *setup;
        enum speaker_layout layout;
    } cases[] = {
        {"Mono", SPEAKERS_MONO},     {"2.1", SPEAKERS_2POINT1}, {"4.0", SPEAKERS_4POINT0},
        {"4.1", SPEAKERS_4POINT1},   {"5.1", SPEAKERS_5POINT1}, {"7.1", SPEAKERS_7POINT1},
        {"Stereo", SPEAKERS_STEREO}, {"mono", SPEAKERS_STEREO}, {"Quad", SPEAKERS_STEREO},
    };
    // 44100 is set once and must be reported for every layout.
    config_set_uint(config, "Audio", "SampleRate", 44100);
    // Setups match case by case: "mono" and "Quad" are not names the reader knows, and like
    // "Stereo" they give stereo.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setup);
        config_set_string(config, "Audio", "ChannelSetup", c.setup);
        ASSERT_TRUE(main->ResetAudio());
        struct vyn_audio_info2 info = {};
        ASSERT_TRUE(vyn_get_audio_info2(&info));
        EXPECT_EQ(info.speakers, c.layout);
        EXPECT_EQ(info.samples_per_sec, 44100u);
        // By default the engine gets no maximum buffering and no fixed buffering.
        EXPECT_EQ(info.max_buffering_ms, 0u);
        EXPECT_FALSE(info.fixed_buffering);
    }

    // LowLatencyAudioBuffering is read from the global config, not the profile; with it set, the
    // engine gets a fixed 20 ms buffer.
    config_set_bool(GetGlobalConfig(), "Audio", "LowLatencyAudioBuffering", true);
    ASSERT_TRUE(main->ResetAudio());
    struct vyn_audio_info2 info = {};
    ASSERT_TRUE(vyn_get_audio_info2(&info));
    EXPECT_EQ(info.max_buffering_ms, 20u);
    EXPECT_TRUE(info.fixed_buffering);
}

// A sample rate the engine cannot use gives way to the default; the log
// names the key and what it held.
TEST_F(EngineReset, UnusableSampleRatesFallBackToTheDefault)
{
    // Zero, a word, a rate too high and a negative one each give 48000.
    for (const char *rate : {"0", "fast", "1000000", "-44100"}) {
        SCOPED_TRACE(rate);
        config_set_string(config, "Audio", "SampleRate", rate);
        vyn_test::LogCapture log;
        ASSERT_TRUE(main->ResetAudio());
        EXPECT_TRUE(log.Contains(
            std::string("Audio: [Audio] SampleRate=") + rate + " cannot be used; using the default 48000", LOG_ERROR));
        struct vyn_audio_info2 info = {};
        ASSERT_TRUE(vyn_get_audio_info2(&info));
        EXPECT_EQ(info.samples_per_sec, 48000u);
        // what the rest of the program reads (the encoders' bit rates) too
        EXPECT_EQ(config_get_uint(config, "Audio", "SampleRate"), 48000u);
    }
}

TEST_F(EngineReset, GlobalAudioDevicesAreCreatedRetargetedAndRemoved)
{
    // "disabled" on an empty channel changes nothing.
    main->ResetAudioDevice("test_audio_input", "disabled", "Desktop Audio", 1);
    // Channel 1 has no source before the call or after it; VYNSourceAutoRelease drops the
    // reference that vyn_get_output_source returned.
    EXPECT_EQ(VYNSourceAutoRelease(vyn_get_output_source(1)).Get(), nullptr);

    // A name already taken gets " (2)".
    VYNSourceAutoRelease taken = vyn_source_create("test_video_input", "Desktop Audio", nullptr, nullptr);
    // `taken` holds "Desktop Audio" for the rest of the test, so the audio source is created as
    // "Desktop Audio (2)" with device_id "dev-a".
    main->ResetAudioDevice("test_audio_input", "dev-a", "Desktop Audio", 1);
    VYNSourceAutoRelease bound = vyn_get_output_source(1);
    ASSERT_NE(bound.Get(), nullptr);
    EXPECT_STREQ(vyn_source_get_name(bound), "Desktop Audio (2)");
    EXPECT_STREQ(vyn_source_get_id(bound), "test_audio_input");
    {
        // Scoped so the settings reference is released before the next reset.
        VYNDataAutoRelease settings = vyn_source_get_settings(bound);
        EXPECT_STREQ(vyn_data_get_string(settings, "device_id"), "dev-a");
    }

    // Another device re-targets the same source.
    main->ResetAudioDevice("test_audio_input", "dev-b", "Desktop Audio", 1);
    // The channel holds the same source object; only its device_id has changed.
    VYNSourceAutoRelease same = vyn_get_output_source(1);
    EXPECT_EQ(same.Get(), bound.Get());
    {
        VYNDataAutoRelease settings = vyn_source_get_settings(same);
        EXPECT_STREQ(vyn_data_get_string(settings, "device_id"), "dev-b");
    }

    // Disabling an occupied channel removes its source.
    main->ResetAudioDevice("test_audio_input", "disabled", "Desktop Audio", 1);
    EXPECT_EQ(VYNSourceAutoRelease(vyn_get_output_source(1)).Get(), nullptr);
}

TEST_F(EngineReset, SavedGlobalAudioDevicesLoadWithTheirLogLines)
{
    // The saved data the loader reads: only AuxAudioDevice1 is present, and DesktopAudioDevice1 is
    // absent.
    VYNDataAutoRelease parent = vyn_data_create();
    {
        VYNSourceAutoRelease mic = vyn_source_create("test_audio_input", "Studio Mic", nullptr, nullptr);
        VYNSourceAutoRelease filter = vyn_source_create("test_filter", "Gate", nullptr, nullptr);
        vyn_source_filter_add(mic, filter);
        vyn_source_set_monitoring_type(mic, VYN_MONITORING_TYPE_MONITOR_ONLY);
        // Saved together with its filter and monitoring type, which the load must log; the mic is
        // then removed so its name is free again.
        VYNDataAutoRelease saved = vyn_save_source(mic);
        vyn_data_set_obj(parent, "AuxAudioDevice1", saved);
        vyn_source_remove(mic);
    }
    // The removed source must be gone before its name is loaded again; the
    // queue may already be empty, so the answer is not checked.
    while (vyn_wait_for_destroy_queue()) {
    }

    vyn_test::LogCapture log;
    // A key absent from `parent` leaves channel 1 empty.
    main->LoadAudioDevice("DesktopAudioDevice1", 1, parent);
    EXPECT_EQ(VYNSourceAutoRelease(vyn_get_output_source(1)).Get(), nullptr);

    // Loaded on channel 3 under its saved name, with one info line for the source, one for its
    // filter and one for the monitoring type.
    main->LoadAudioDevice("AuxAudioDevice1", 3, parent);
    VYNSourceAutoRelease loaded = vyn_get_output_source(3);
    ASSERT_NE(loaded.Get(), nullptr);
    EXPECT_STREQ(vyn_source_get_name(loaded), "Studio Mic");
    EXPECT_TRUE(log.Contains("[Loaded global audio device]: 'Studio Mic'", LOG_INFO));
    EXPECT_TRUE(log.Contains("    - filter: 'Gate' (test_filter)", LOG_INFO));
    EXPECT_TRUE(log.Contains("    - monitoring: monitor only", LOG_INFO));
}
