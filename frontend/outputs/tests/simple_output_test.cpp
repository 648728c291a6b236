// The simple output mode: encoder choice, stream and recording settings, the
// VOD track, the replay buffer and the lossless recording.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <malloc.h>
#include <sys/resource.h>

#include <core/vyn-test.h>

#include "frame_wait.hpp"
#include "modal_watcher.hpp"
#include "output_handler_fixture.hpp"
#include "sanitized.hpp"
#include "outputs/simple_encoders.hpp"
#include "outputs/simple_output.hpp"

using namespace output_handler_test;

namespace
{

// Every encoder type the engine can offer, for the test's life.
class AllEncoders
{
public:
    AllEncoders() { vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", "all"); }
    ~AllEncoders() { vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", nullptr); }
};

// Pages the process has faulted in so far: each is memory it touched for the
// first time since the memory was mapped.
long PageFaults()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct VodSimpleOutput : SimpleOutput {
    using SimpleOutput::SetupVodTrack;
    using SimpleOutput::SimpleOutput;
};

class SimpleMode : public OutputHandlerTest
{
protected:
    SimpleOutput *Reset()
    {
        main->ResetOutputs();
        auto *simple = dynamic_cast<SimpleOutput *>(main->outputHandler.get());
        EXPECT_NE(simple, nullptr);
        return simple;
    }

    // Records a 1280x720 canvas and counts the pages the process faults in
    // per frame once the recording has taken in what it keeps while it runs.
    void ExpectRecordedFramesTakeNoNewMemoryEach()
    {
        config_set_uint(config, "Video", "BaseCX", 1280);
        config_set_uint(config, "Video", "BaseCY", 720);
        config_set_uint(config, "Video", "OutputCX", 1280);
        config_set_uint(config, "Video", "OutputCY", 720);
        ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);
        config_set_string(config, "SimpleOutput", "RecQuality", "Stream");
        config_set_string(config, "SimpleOutput", "RecFormat", "mkv");
        SimpleOutput *outputs = Reset();
        vyn_video_set_manual_frames(true);
        ASSERT_TRUE(outputs->StartRecording());
        ASSERT_TRUE(WaitForSlot("RecordingStart"));

        // Frames pumped by hand reach the recording however busy the machine is.
        auto record = [&](int frames) {
            int until = vyn_output_get_total_frames(outputs->recordOutput) + frames;
            return vyn_video_pump_frames(frames, vyn_test::kFrameWaitMs) &&
                   ProcessUntil([&] { return vyn_output_get_total_frames(outputs->recordOutput) >= until; },
                                vyn_test::kFrameWaitMs);
        };
        // The first frames bring in what the recording keeps while it runs: the
        // encoder takes in frames of its own over the first 80 or so.
        bool recorded = record(90);
        long before = PageFaults();
        constexpr int frames = 60;
        recorded = recorded && record(frames);
        double faultsPerFrame = double(PageFaults() - before) / frames;
        outputs->StopRecording(false);
        EXPECT_TRUE(WaitForSlot("RecordingStop"));
        vyn_video_set_manual_frames(false);
        ASSERT_TRUE(recorded);

        // A 1280x720 frame fills 338 pages. A sanitizer's allocator holds
        // every freed block back from reuse for a while (AddressSanitizer's
        // quarantine), so there the count grows with the time each frame
        // takes and measures the tool: the recording runs there for the
        // sanitizer's checks, and the count is judged in the plain build.
        if (!vyn_test::kSanitized)
            EXPECT_LT(faultsPerFrame, 100) << "faulted-in pages per recorded frame";
    }
};

class SimpleModeSmallHeapBlocks : public SimpleMode
{
};

} // namespace

TEST_F(SimpleMode, SimpleEncoderNamesMapToEngineTypes)
{
    struct Case {
        const char *name;
        const char *id;
    } cases[] = {
        {"x264", "vyn_x264"},
        {"x264_lowcpu", "vyn_x264"},
        {"qsv", "vyn_qsv11"},
        {"amd", "h264_texture_amf"},
        {"amd_hevc", "h265_texture_amf"},
        {"nvenc", "ffmpeg_nvenc"},
        {"nvenc_hevc", "ffmpeg_hevc_nvenc"},
        {"nvenc_av1", "zuk_av1_nvenc"},
        {"apple_h264", "com.apple.videotoolbox.videoencoder.ave.avc"},
        {"something", "vyn_x264"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(get_simple_output_encoder(c.name), c.id) << c.name;

    // The newer NVENC types are taken where the machine has them.
    AllEncoders all;
    EXPECT_STREQ(get_simple_output_encoder("nvenc"), "zuk_nvenc");
    EXPECT_STREQ(get_simple_output_encoder("nvenc_hevc"), "zuk_hevc_nvenc");
}

// An encoder that cannot be used gives way to the same maker's H.264
// encoder where that can be used, else to the software encoder, named the
// way the stored one is.
TEST(FallbackEncoder, TheSameMakersH264EncoderElseTheSoftwareOne)
{
    struct Case {
        const char *stored;
        EncoderNaming naming;
        std::set<std::string> usable;
        const char *expected;
    } cases[] = {
        {"nvenc_hevc", EncoderNaming::Simple, {"x264", "nvenc"}, "nvenc"},
        {"nvenc_av1", EncoderNaming::Simple, {"x264", "nvenc"}, "nvenc"},
        {"amd_hevc", EncoderNaming::Simple, {"x264", "amd"}, "amd"},
        {"nvenc_hevc", EncoderNaming::Simple, {"x264", "amd"}, "x264"},
        {"qsv", EncoderNaming::Simple, {"x264", "nvenc"}, "x264"},
        {"x264_lowcpu", EncoderNaming::Simple, {"x264"}, "x264"},
        {"gone", EncoderNaming::Simple, {"x264", "nvenc"}, "x264"},
        {nullptr, EncoderNaming::Simple, {"x264"}, "x264"},
        {"zuk_hevc_nvenc", EncoderNaming::EngineType, {"vyn_x264", "zuk_nvenc"}, "zuk_nvenc"},
        // Any type of the encoder stands for it, the newer one first.
        {"ffmpeg_hevc_nvenc", EncoderNaming::EngineType, {"vyn_x264", "ffmpeg_nvenc", "zuk_nvenc"}, "zuk_nvenc"},
        {"zuk_hevc_nvenc", EncoderNaming::EngineType, {"vyn_x264", "ffmpeg_nvenc"}, "ffmpeg_nvenc"},
        {"h265_texture_amf", EncoderNaming::EngineType, {"vyn_x264", "h264_texture_amf"}, "h264_texture_amf"},
        {"h265_texture_amf", EncoderNaming::EngineType, {"vyn_x264", "zuk_nvenc"}, "vyn_x264"},
        {"gone_encoder", EncoderNaming::EngineType, {"vyn_x264", "zuk_nvenc"}, "vyn_x264"},
        // With nothing usable the software encoder is still the answer.
        {"zuk_hevc_nvenc", EncoderNaming::EngineType, {}, "vyn_x264"},
    };
    for (const Case &c : cases) {
        const auto usable = [&c](const char *name) { return c.usable.count(name) > 0; };
        EXPECT_EQ(FallbackEncoder(c.stored, c.naming, usable), c.expected) << (c.stored ? c.stored : "(null)");
    }
}

TEST_F(SimpleMode, RecordingQualitySetsTheRecordingEncoder)
{
    AllEncoders all;
    struct Case {
        const char *quality, *encoder;
        int cx, cy;
        const char *rateControl, *valueKey;
        long long value;
        const char *otherKey, *otherValue;
    } cases[] = {
        {"HQ", "x264", 1280, 720, "CRF", "crf", 14, "preset", "veryfast"},
        {"HQ", "x264_lowcpu", 1280, 720, "CRF", "crf", 12, "preset", "ultrafast"},
        {"Small", "x264", 1920, 1080, "CRF", "crf", 23, "profile", "high"},
        {"Small", "x264", 852, 480, "CRF", "crf", 18, "profile", "high"},
        {"Small", "x264", 640, 360, "CRF", "crf", 17, "profile", "high"},
        {"Small", "apple_h264", 640, 360, "CRF", "quality", 50, "profile", "high"},
        {"HQ", "apple_h264", 1920, 1080, "CRF", "quality", 70, "profile", "high"},
        {"Small", "qsv", 1920, 1080, "ICQ", "icq_quality", 23, "profile", "high"},
        {"Small", "amd", 1920, 1080, "CQP", "cqp", 23, "preset", "quality"},
        {"HQ", "nvenc", 1920, 1080, "CQP", "cqp", 16, "profile", "high"},
        {"HQ", "nvenc_hevc", 1920, 1080, "CQP", "cqp", 16, "profile", "main"},
        {"HQ", "nvenc_av1", 1920, 1080, "CQP", "cqp", 16, "profile", "main"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.quality) + " " + c.encoder + " " + std::to_string(c.cx));
        config_set_string(config, "SimpleOutput", "RecQuality", c.quality);
        config_set_string(config, "SimpleOutput", "RecEncoder", c.encoder);
        config_set_uint(config, "Video", "OutputCX", c.cx);
        config_set_uint(config, "Video", "OutputCY", c.cy);
        SimpleOutput *outputs = Reset();
        ASSERT_NE(outputs->recordVideoEncoder.Get(), outputs->streamVideoEncoder.Get());
        EXPECT_STREQ(vyn_encoder_get_name(outputs->recordVideoEncoder), "simple_video_recording");

        outputs->UpdateRecordingSettings();
        VYNDataAutoRelease video = vyn_encoder_get_settings(outputs->recordVideoEncoder);
        EXPECT_STREQ(vyn_data_get_string(video, "rate_control"), c.rateControl);
        EXPECT_EQ(vyn_data_get_int(video, c.valueKey), c.value);
        EXPECT_STREQ(vyn_data_get_string(video, c.otherKey), c.otherValue);

        VYNDataAutoRelease audio = vyn_encoder_get_settings(outputs->recordAudioEncoder);
        EXPECT_EQ(vyn_data_get_int(audio, "bitrate"), 192);
        EXPECT_STREQ(vyn_data_get_string(audio, "rate_control"), "CBR");
        EXPECT_STREQ(vyn_encoder_get_name(outputs->recordAudioEncoder), "simple_aac_recording");
    }
}

TEST_F(SimpleMode, StreamQualityRecordsWithTheStreamEncoders)
{
    SimpleOutput *outputs = Reset();
    EXPECT_FALSE(outputs->usesRecordPreset);
    EXPECT_EQ(outputs->recordVideoEncoder.Get(), outputs->streamVideoEncoder.Get());
    EXPECT_EQ(outputs->recordAudioEncoder.Get(), outputs->streamAudioEncoder.Get());
    EXPECT_STREQ(vyn_encoder_get_name(outputs->archiveAudioEncoder), "simple_archive_aac");
    EXPECT_EQ(vyn_encoder_get_mixer_index(outputs->archiveAudioEncoder), 1u);
    EXPECT_STREQ(vyn_output_get_id(outputs->recordOutput), "ffmpeg_muxer");
    EXPECT_EQ(outputs->replayBuffer.Get(), nullptr);
}

TEST_F(SimpleMode, StreamSettingsFollowTheServiceUnlessRecommendationsAreIgnored)
{
    StreamServer server;
    UseService("rtmp_common", server.Url(), "Twitch");
    config_set_uint(config, "SimpleOutput", "VBitrate", 8000);
    config_set_uint(config, "SimpleOutput", "ABitrate", 150);
    config_set_string(config, "SimpleOutput", "Preset", "faster");
    config_set_bool(config, "SimpleOutput", "UseAdvanced", true);
    config_set_string(config, "SimpleOutput", "x264Settings", "bframes=0");

    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "ignored" : "followed");
        config_set_bool(config, "Stream1", "IgnoreRecommended", ignore);
        SimpleOutput *outputs = Reset();
        outputs->Update();
        VYNDataAutoRelease video = vyn_encoder_get_settings(outputs->streamVideoEncoder);
        EXPECT_EQ(vyn_data_get_int(video, "bitrate"), ignore ? 8000 : 6000);
        EXPECT_EQ(vyn_data_get_int(video, "keyint_sec"), 2);
        EXPECT_STREQ(vyn_data_get_string(video, "preset"), "faster");
        EXPECT_STREQ(vyn_data_get_string(video, "rate_control"), "CBR");
        EXPECT_STREQ(vyn_data_get_string(video, "x264opts"), "bframes=0");
        EXPECT_EQ(IntSetting(vyn_encoder_get_settings(outputs->streamAudioEncoder), "bitrate"), 160);
        EXPECT_EQ(IntSetting(vyn_encoder_get_settings(outputs->archiveAudioEncoder), "bitrate"), 160);
    }
}

TEST_F(SimpleMode, VodTrackFollowsTheServiceKind)
{
    struct Case {
        const char *service, *name;
        bool useAdvanced, vodEnabled, customVod, attached;
    } cases[] = {
        {"rtmp_custom", nullptr, false, true, true, true},
        {"rtmp_custom", nullptr, true, true, false, false},
        {"rtmp_custom", nullptr, true, false, true, false},
        {"rtmp_common", "Twitch", true, true, false, true},
        {"rtmp_common", "twitch", true, true, false, true},
        {"rtmp_common", "Twitch", false, true, true, false},
        {"rtmp_common", "YouTube - RTMPS", true, true, true, false},
    };
    StreamServer server;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + (c.name ? c.name : "") + " adv " + std::to_string(c.useAdvanced) +
                     " vod " + std::to_string(c.vodEnabled) + " custom " + std::to_string(c.customVod));
        UseService(c.service, server.Url(), c.name);
        config_set_bool(config, "SimpleOutput", "UseAdvanced", c.useAdvanced);
        config_set_bool(config, "SimpleOutput", "VodTrackEnabled", c.vodEnabled);
        config_set_bool(App()->GlobalConfigFile(), "General", "EnableCustomServerVodTrack", c.customVod);

        VodSimpleOutput outputs(main);
        ASSERT_TRUE(outputs.SetupStreaming(main->GetService()));
        vyn_output_set_audio_encoder(outputs.streamOutput, outputs.archiveAudioEncoder, 1);
        outputs.SetupVodTrack(main->GetService());
        EXPECT_EQ(AudioEncoderName(outputs.streamOutput, 1), c.attached ? "simple_archive_aac" : "");
    }

    // Turning the track off leaves an encoder of another name in place.
    UseService("rtmp_custom", server.Url());
    config_set_bool(config, "SimpleOutput", "VodTrackEnabled", false);
    VodSimpleOutput outputs(main);
    ASSERT_TRUE(outputs.SetupStreaming(main->GetService()));
    VYNEncoderAutoRelease other = vyn_audio_encoder_create("ffmpeg_aac", "other_aac", nullptr, 1, nullptr);
    vyn_output_set_audio_encoder(outputs.streamOutput, other, 1);
    outputs.SetupVodTrack(main->GetService());
    EXPECT_EQ(AudioEncoderName(outputs.streamOutput, 1), "other_aac");
}

TEST_F(SimpleMode, ReplayBufferRecordsWithTheRecordingEncodersAndSaves)
{
    config_set_bool(config, "SimpleOutput", "RecRB", true);
    config_set_string(config, "SimpleOutput", "RecQuality", "Small");
    config_set_string(config, "SimpleOutput", "RecEncoder", "x264");
    config_set_string(config, "SimpleOutput", "RecRBSuffix", "clip");
    config_set_int(config, "SimpleOutput", "RecRBTime", 7);
    config_set_int(config, "SimpleOutput", "RecRBSize", 300);
    SimpleOutput *outputs = Reset();
    ASSERT_NE(outputs->replayBuffer.Get(), nullptr);
    EXPECT_STREQ(vyn_output_get_id(outputs->replayBuffer), "replay_buffer");
    EXPECT_STREQ(vyn_output_get_name(outputs->replayBuffer), Str("ReplayBuffer"));

    ASSERT_TRUE(outputs->StartReplayBuffer());
    ASSERT_TRUE(WaitForSlot("ReplayBufferStart"));
    EXPECT_TRUE(replaybuf_active);
    EXPECT_TRUE(outputs->ReplayBufferActive());
    VYNDataAutoRelease settings = vyn_output_get_settings(outputs->replayBuffer);
    EXPECT_STREQ(vyn_data_get_string(settings, "directory"), folder.c_str());
    EXPECT_STREQ(vyn_data_get_string(settings, "format"), "Replay %CCYY-%MM-%DD %hh-%mm-%ss clip");
    EXPECT_EQ(vyn_data_get_int(settings, "max_time_sec"), 7);
    EXPECT_EQ(vyn_data_get_int(settings, "max_size_mb"), 300);
    VYNEncoderAutoRelease video = vyn_output_get_video_encoder(outputs->replayBuffer);
    EXPECT_EQ(video.Get(), outputs->recordVideoEncoder.Get());

    uint8_t stack[128];
    calldata_t cd;
    calldata_init_fixed(&cd, stack, sizeof(stack));
    proc_handler_call(vyn_output_get_proc_handler(outputs->replayBuffer), "save", &cd);
    ASSERT_TRUE(WaitForSlot("ReplayBufferSaved"));
    ASSERT_TRUE(ProcessUntil([&] { return !RecordingFiles().empty(); }));

    outputs->StopReplayBuffer(false);
    ASSERT_TRUE(WaitForSlot("ReplayBufferStop"));
    EXPECT_TRUE(main->Has("ReplayBufferStopping"));
    EXPECT_EQ(main->Find("ReplayBufferStop").code, 0);
    EXPECT_FALSE(replaybuf_active);

    // With the stream encoders the buffer is bounded by time alone.
    config_set_string(config, "SimpleOutput", "RecQuality", "Stream");
    outputs = Reset();
    outputs->UpdateRecording();
    outputs->ConfigureRecording(true);
    EXPECT_EQ(IntSetting(vyn_output_get_settings(outputs->replayBuffer), "max_size_mb"), 0);
}

TEST_F(SimpleMode, LosslessRecordsAviThroughTheFFmpegOutputWithoutAReplayBuffer)
{
    config_set_string(config, "SimpleOutput", "RecQuality", "Lossless");
    config_set_bool(config, "SimpleOutput", "RecRB", true);
    config_set_string(config, "SimpleOutput", "RecFormat", "mp4");
    config_set_bool(config, "Video", "AutoRemux", true);
    SimpleOutput *outputs = Reset();
    EXPECT_EQ(outputs->replayBuffer.Get(), nullptr);
    EXPECT_EQ(outputs->recordVideoEncoder.Get(), nullptr);
    EXPECT_STREQ(vyn_output_get_id(outputs->recordOutput), "ffmpeg_output");
    EXPECT_STREQ(vyn_output_get_name(outputs->recordOutput), "simple_ffmpeg_output");
    EXPECT_EQ(vyn_output_get_mixers(outputs->recordOutput), 1u);

    ASSERT_TRUE(outputs->StartRecording());
    ASSERT_TRUE(WaitForSlot("RecordingStart"));
    VYNDataAutoRelease settings = vyn_output_get_settings(outputs->recordOutput);
    EXPECT_STREQ(vyn_data_get_string(settings, "url"), outputs->lastRecordPath.c_str());
    EXPECT_STREQ(vyn_data_get_string(settings, "format_name"), "avi");
    EXPECT_STREQ(vyn_data_get_string(settings, "video_encoder"), "utvideo");
    EXPECT_EQ(outputs->lastRecordPath.substr(outputs->lastRecordPath.size() - 4), ".avi");

    outputs->StopRecording(false);
    ASSERT_TRUE(WaitForSlot("RecordingStop"));
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(outputs->lastRecordPath, ec), 0u);
}

TEST_F(SimpleMode, FailedStartsShowTheirBox)
{
    config_set_bool(config, "SimpleOutput", "RecRB", true);
    SimpleOutput *outputs = Reset();

    vyn_test::ModalWatcher watcher;
    // A recording output without encoders refuses with the engine's text.
    vyn_output_set_video_encoder(outputs->recordOutput, nullptr);
    outputs->streamVideoEncoder = nullptr;
    outputs->recordVideoEncoder = nullptr;
    EXPECT_FALSE(outputs->StartRecording());
    ASSERT_EQ(watcher.Titles().size(), 1);
    EXPECT_EQ(watcher.Titles()[0], QTStr("Output.StartRecordingFailed"));
    EXPECT_EQ(watcher.Texts()[0], "No video encoder is set.");

    // The replay buffer shows the generic text only.
    EXPECT_FALSE(outputs->StartReplayBuffer());
    ASSERT_EQ(watcher.Titles().size(), 2);
    EXPECT_EQ(watcher.Titles()[1], QTStr("Output.StartReplayFailed"));
    EXPECT_EQ(watcher.Texts()[1], QTStr("Output.StartFailedGeneric"));
    // The engine's text may quote a path: it is never read as markup.
    EXPECT_EQ(watcher.Formats(), (QList<Qt::TextFormat>{Qt::PlainText, Qt::PlainText}));
    EXPECT_FALSE(main->Has("RecordingStart"));
}

// A recording hands each frame to its encoder in memory that frames before it
// used. A frame of new memory every time, mapped and faulted in page by page
// on the graphics thread, cost a 1080p recording about half its frames.
TEST_F(SimpleMode, RecordedFramesTakeNoNewMemoryEach)
{
    ExpectRecordedFramesTakeNoNewMemoryEach();
}

// A heap that maps every block past 128 KB on its own, as the C library's
// does until it has freed one, and as a setting of the process's may make it
// for good: the recording's frames still come from memory it has used, its
// own and the encoder's. (The setting stays for the rest of this process,
// which runs only this suite.)
TEST_F(SimpleModeSmallHeapBlocks, RecordedFramesTakeNoNewMemoryEach)
{
    if (vyn_test::kSanitized)
        GTEST_SKIP() << "a sanitizer's allocator takes no heap settings";
    ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 128 * 1024), 1);
    ExpectRecordedFramesTakeNoNewMemoryEach();
}
