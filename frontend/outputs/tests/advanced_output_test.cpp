// The advanced output mode: encoders from the profile's JSON files, audio
// tracks, streaming, recording with tracks and split files, the FFmpeg
// output and the replay buffer.
#include <gtest/gtest.h>

#include <fstream>

#include <core/vyn-test.h>

#include "log_capture.hpp"
#include "output_handler_fixture.hpp"
#include "outputs/advanced_output.hpp"

using namespace output_handler_test;

namespace
{

// Re-exports the constructors and the protected SetupVodTrack, so a test can build this on the
// stack and call SetupVodTrack directly.
struct VodAdvancedOutput : AdvancedOutput {
    using AdvancedOutput::AdvancedOutput;
    using AdvancedOutput::SetupVodTrack;
};

// Sets the profile's Output Mode to Advanced, so every ResetOutputs in these tests builds an
// AdvancedOutput.
class AdvancedMode : public OutputHandlerTest
{
protected:
    void SetUp() override
    {
        OutputHandlerTest::SetUp();
        config_set_string(config, "Output", "Mode", "Advanced");
    }

    // A failed cast records only a non-fatal failure and still returns null, so a caller that goes
    // on to use the pointer should check it, as the lacked-encoder test does with ASSERT_NE.
    AdvancedOutput *Reset()
    {
        main->ResetOutputs();
        auto *advanced = dynamic_cast<AdvancedOutput *>(main->outputHandler.get());
        EXPECT_NE(advanced, nullptr);
        return advanced;
    }

    void WriteEncoderFile(const char *name, const std::string &json)
    {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before Reset reads it.
        std::ofstream(ProfileDir() + "/" + name) << json;
    }

    // The encoder names on an output's first audio tracks, up to the first
    // empty one.
    static std::vector<std::string> AudioTracks(vyn_output_t *output)
    {
        std::vector<std::string> names;
        // Stops at the first empty slot and never reads past six. With RecTracks 5 (binary 101),
        // for example, slots 0 and 1 hold Track1 and Track3 and slot 2 is empty.
        for (size_t i = 0; i < 6; i++) {
            std::string name = AudioEncoderName(output, i);
            if (name.empty())
                break;
            names.push_back(name);
        }
        return names;
    }
};

} // namespace

TEST_F(AdvancedMode, EncodersComeFromTheProfile)
{
    // The extra encoder type is listed before Reset builds the outputs and withdrawn right after,
    // so later tests see the default set.
    vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", "com.apple.videotoolbox.videoencoder.h264.gva");
    config_set_string(config, "AdvOut", "Encoder", "vt_h264_hw");
    config_set_string(config, "AdvOut", "RecEncoder", "vt_h264_sw");
    config_set_uint(config, "AdvOut", "TrackIndex", 3);
    config_set_uint(config, "AdvOut", "VodTrackIndex", 4);
    config_set_uint(config, "AdvOut", "Track3Bitrate", 150);
    config_set_string(config, "AdvOut", "Track1Name", "Microphone");
    WriteEncoderFile("recordEncoder.json", R"({"rate_control": "cbr", "bitrate": 4000})");
    AdvancedOutput *outputs = Reset();
    vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", nullptr);

    // The stored ids vt_h264_hw and vt_h264_sw come out as the two listed encoder ids, with the
    // hardware one carrying the .gva suffix.
    EXPECT_STREQ(vyn_encoder_get_id(outputs->streamVideoEncoder), "com.apple.videotoolbox.videoencoder.h264.gva");
    EXPECT_STREQ(vyn_encoder_get_name(outputs->streamVideoEncoder), "advanced_video_stream");
    EXPECT_STREQ(vyn_encoder_get_id(outputs->recordVideoEncoder), "com.apple.videotoolbox.videoencoder.h264");
    EXPECT_STREQ(vyn_encoder_get_name(outputs->recordVideoEncoder), "advanced_video_recording");
    // The 4000 is taken from recordEncoder.json. Because that file uses cbr, recordUsesBitrate is
    // true, which shows the rate control is matched without regard to case.
    EXPECT_EQ(IntSetting(vyn_encoder_get_settings(outputs->recordVideoEncoder), "bitrate"), 4000);
    EXPECT_TRUE(outputs->recordUsesBitrate);
    EXPECT_STREQ(vyn_output_get_name(outputs->recordOutput), "adv_file_output");

    for (size_t i = 0; i < 6; i++) {
        // Each of the six track encoders mixes the track at its own slot, and its name at build
        // time is adv_aac plus that slot.
        EXPECT_EQ(vyn_encoder_get_mixer_index(outputs->trackAudioEncoders[i]), i);
        EXPECT_EQ(vyn_encoder_get_name(outputs->trackAudioEncoders[i]), "adv_aac" + std::to_string(i));
    }
    EXPECT_STREQ(vyn_encoder_get_name(outputs->streamAudioEncoder), "adv_stream_aac");
    // TrackIndex 3 gives mixer 2 and VodTrackIndex 4 gives mixer 3: the profile counts tracks from
    // 1 and the mixers from 0.
    EXPECT_EQ(vyn_encoder_get_mixer_index(outputs->streamAudioEncoder), 2u);
    EXPECT_EQ(vyn_encoder_get_mixer_index(outputs->archiveAudioEncoder), 3u);

    // The track encoders take their names and bit rates at each update.
    config_set_bool(config, "AdvOut", "ApplyServiceSettings", false);
    // With the service limits off, Track1Name supplies the name Microphone and unnamed tracks
    // become TrackN. The stored bit rate is not copied as is: 150 comes back as 160, and the
    // stream encoder, which mixes the same track, shows it too.
    outputs->UpdateAudioSettings();
    EXPECT_STREQ(vyn_encoder_get_name(outputs->trackAudioEncoders[0]), "Microphone");
    EXPECT_STREQ(vyn_encoder_get_name(outputs->trackAudioEncoders[2]), "Track3");
    EXPECT_EQ(IntSetting(vyn_encoder_get_settings(outputs->trackAudioEncoders[2]), "bitrate"), 160);
    EXPECT_EQ(IntSetting(vyn_encoder_get_settings(outputs->streamAudioEncoder), "bitrate"), 160);
}

TEST_F(AdvancedMode, RecordingSharesTheStreamEncoderWhenNoneIsChosen)
{
    // RecEncoder is matched to none without regard to case. When the recording shares the stream
    // encoder, usesBitrate follows streamEncoder.json and recordEncoder.json is ignored. Otherwise
    // it follows recordEncoder.json, and unreadable JSON counts as no bit rate.
    struct Case {
        const char *recEncoder, *streamJson, *recordJson;
        bool shares, usesBitrate;
    } cases[] = {
        {"NoNe", R"({"rate_control": "CRF", "crf": 20})", R"({"rate_control": "CBR"})", true, false},
        {"none", R"({"rate_control": "vbr", "bitrate": 3000})", "{}", true, true},
        {"vyn_x264", R"({"rate_control": "CBR"})", R"({"rate_control": "CRF", "crf": 18})", false, false},
        {"vyn_x264", "{}", R"({"rate_control": "abr", "bitrate": 3000})", false, true},
        {"vyn_x264", "{}", "not json", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.recEncoder) + " " + c.streamJson + " " + c.recordJson);
        config_set_string(config, "AdvOut", "RecEncoder", c.recEncoder);
        WriteEncoderFile("streamEncoder.json", c.streamJson);
        WriteEncoderFile("recordEncoder.json", c.recordJson);
        AdvancedOutput *outputs = Reset();
        EXPECT_EQ(outputs->recordUsesStreamEncoder, c.shares);
        // A shared recording leaves recordVideoEncoder null instead of holding a second encoder.
        EXPECT_EQ(outputs->recordVideoEncoder.Get() == nullptr, c.shares);
        EXPECT_EQ(outputs->recordUsesBitrate, c.usesBitrate);
    }
}

// A profile may name encoders this machine lacks. The outputs are built with
// the stream encoder the Output page shows in its place (the same maker's
// H.264 encoder, else the software one), which takes the stored bit rate,
// rate control and keyframe interval where it offers them, and the recording
// shares it as the page shows; the log names both, and the profile keeps
// what it names until the page is saved.
namespace
{

// name becomes the test's suffix, machine lists the extra encoder types, stored is the profile's
// Encoder, built is the id expected on the stream encoder, and rateControl is what survives
// UpdateStreamSettings.
struct LackedEncoderCase {
    const char *name;
    const char *machine;
    const char *stored;
    const char *built;
    const char *rateControl;
};

// Where a zuk_nvenc type is listed, a stored zuk_hevc_nvenc falls back to zuk_nvenc and keeps CQP.
// Otherwise the fallback is vyn_x264, which comes out with CBR.
const LackedEncoderCase lackedEncoderCases[] = {
    {"NvencHevcWithoutNvenc", "", "zuk_hevc_nvenc", "vyn_x264", "CBR"},
    {"NvencHevcToNvenc", "zuk_nvenc", "zuk_hevc_nvenc", "zuk_nvenc", "CQP"},
    {"UnknownToSoftware", "zuk_nvenc", "gone_encoder", "vyn_x264", "CBR"},
};

// The engine never withdraws an encoder type it has listed, and types added
// while encoders exist would move under them: each machine is a test of its
// own, set up before anything is made.
class AdvancedModeLackedEncoder : public AdvancedMode, public testing::WithParamInterface<LackedEncoderCase>
{
protected:
    void SetUp() override
    {
        vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", GetParam().machine);
        AdvancedMode::SetUp();
    }

    void TearDown() override
    {
        AdvancedMode::TearDown();
        // It is cleared only after the base teardown has destroyed the outputs, so the next test
        // starts with the default types.
        vyn_test_set_standin_setting("VYN_STANDIN_EXTRA_ENCODERS", nullptr);
    }
};

} // namespace

TEST_P(AdvancedModeLackedEncoder, OutputsAreBuiltWithTheEncodersTheOutputPageShows)
{
    const LackedEncoderCase &c = GetParam();
    config_set_string(config, "AdvOut", "Encoder", c.stored);
    config_set_string(config, "AdvOut", "RecEncoder", "gone_recorder");
    // preset2 and cqp belong to the stored encoder; the checks below show that they must not reach
    // the fallback.
    WriteEncoderFile("streamEncoder.json",
                     R"({"bitrate": 6000, "rate_control": "CQP", "keyint_sec": 2, "preset2": "p7", "cqp": 18})");

    // Capture starts before Reset, because the fallback warnings are logged while the outputs are
    // built.
    vyn_test::LogCapture log;
    AdvancedOutput *outputs = Reset();
    // ASSERT rather than EXPECT, because Reset reports a failed cast only as a non-fatal failure.
    ASSERT_NE(outputs, nullptr);

    EXPECT_STREQ(vyn_encoder_get_id(outputs->streamVideoEncoder), c.built);
    EXPECT_TRUE(log.Contains(std::string("Streaming encoder '") + c.stored +
                                 "' is not available on this machine or for this service: using '" + c.built +
                                 "' in its place until the Output settings are saved",
                             LOG_WARNING));
    // An unavailable recording encoder is replaced by sharing the stream encoder, so no record
    // video encoder exists.
    EXPECT_TRUE(outputs->recordUsesStreamEncoder);
    EXPECT_EQ(outputs->recordVideoEncoder.Get(), nullptr);
    EXPECT_TRUE(log.Contains(std::string("Recording encoder 'gone_recorder' is not available on this machine: "
                                         "recording with the streaming encoder '") +
                                 c.built + "' until the Output settings are saved",
                             LOG_WARNING));

    // What every start applies again is what the page shows too.
    outputs->UpdateStreamSettings();
    VYNDataAutoRelease settings = vyn_encoder_get_settings(outputs->streamVideoEncoder);
    // The bit rate and keyframe interval carry over, and rate_control is CQP only where the
    // fallback offers it.
    EXPECT_EQ(vyn_data_get_int(settings, "bitrate"), 6000);
    EXPECT_STREQ(vyn_data_get_string(settings, "rate_control"), c.rateControl);
    EXPECT_EQ(vyn_data_get_int(settings, "keyint_sec"), 2);
    for (const char *own : {"preset2", "cqp"})
        EXPECT_FALSE(vyn_data_has_user_value(settings, own)) << own << " belongs to the stored encoder";

    // The profile still names the lacked encoders; only the built outputs differ.
    EXPECT_STREQ(config_get_string(config, "AdvOut", "Encoder"), c.stored);
    EXPECT_STREQ(config_get_string(config, "AdvOut", "RecEncoder"), "gone_recorder");

    // A recording on the stream encoder cannot pause: no pause button.
    ASSERT_TRUE(outputs->StartRecording());
    ASSERT_TRUE(WaitForSlot("RecordingStart"));
    // With the recording on the shared stream encoder, asking for pause controls leaves no pause
    // button.
    main->UpdatePause(true);
    EXPECT_TRUE(main->pauseButton.isNull());
    outputs->StopRecording(false);
    ASSERT_TRUE(WaitForSlot("RecordingStop"));
}

// The generator returns each case's name as the test suffix, so the names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Machines, AdvancedModeLackedEncoder, testing::ValuesIn(lackedEncoderCases),
                         [](const testing::TestParamInfo<LackedEncoderCase> &info) { return info.param.name; });

TEST_F(AdvancedMode, KeyframeIntervalTakesTheSmallerOfUserAndService)
{
    StreamServer server;
    // The Twitch service brings its own limits, 2 s and 6000 kbps in these cases, and these are
    // applied unless IgnoreRecommended is set.
    UseService("rtmp_common", server.Url(), "Twitch");
    struct Case {
        int userKeyint, result;
    } cases[] = {{4, 2}, {1, 1}, {0, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.userKeyint);
        WriteEncoderFile("streamEncoder.json", R"({"rate_control": "CBR", "bitrate": 9000, "keyint_sec": )" +
                                                   std::to_string(c.userKeyint) + "}");
        AdvancedOutput *outputs = Reset();
        outputs->UpdateStreamSettings();
        VYNDataAutoRelease settings = vyn_encoder_get_settings(outputs->streamVideoEncoder);
        EXPECT_EQ(vyn_data_get_int(settings, "keyint_sec"), c.result);
        // The 9000 in the file is capped at the service's 6000.
        EXPECT_EQ(vyn_data_get_int(settings, "bitrate"), 6000);
    }

    // Ignoring the recommendations lets the file's 9000 through unchanged.
    config_set_bool(config, "Stream1", "IgnoreRecommended", true);
    AdvancedOutput *outputs = Reset();
    outputs->UpdateStreamSettings();
    EXPECT_EQ(IntSetting(vyn_encoder_get_settings(outputs->streamVideoEncoder), "bitrate"), 9000);
}

TEST_F(AdvancedMode, StreamsOnTheChosenTrackWithTheScaledSize)
{
    StreamServer server;
    UseService("rtmp_custom", server.Url());
    // TrackIndex 2 selects the mixer, yet the stream output still holds its audio encoder in slot
    // 0.
    config_set_uint(config, "AdvOut", "TrackIndex", 2);
    config_set_bool(config, "AdvOut", "Rescale", true);
    config_set_string(config, "AdvOut", "RescaleRes", "160x90");
    AdvancedOutput *outputs = Reset();

    ASSERT_TRUE(outputs->SetupStreaming(main->GetService()));
    EXPECT_STREQ(vyn_output_get_name(outputs->streamOutput), "adv_stream");
    // Setup leaves the stream output without a service; only StartStreaming attaches it, as the
    // check after it shows.
    EXPECT_EQ(vyn_output_get_service(outputs->streamOutput), nullptr);
    EXPECT_EQ(AudioEncoderName(outputs->streamOutput, 0), "adv_stream_aac");
    EXPECT_EQ(vyn_encoder_get_width(outputs->streamVideoEncoder), 160u);
    EXPECT_EQ(vyn_encoder_get_height(outputs->streamVideoEncoder), 90u);

    ASSERT_TRUE(outputs->StartStreaming(main->GetService()));
    EXPECT_EQ(vyn_output_get_service(outputs->streamOutput), main->GetService());
    ASSERT_TRUE(WaitForSlot("StreamingStart"));
    // Stopping only after the server has received more than 1000 bytes shows that data really
    // flowed.
    ASSERT_TRUE(ProcessUntil([&] { return server.Bytes() > 1000; }));
    outputs->StopStreaming(false);
    ASSERT_TRUE(WaitForSlot("StreamingStop"));

    // A size without a height streams at the engine's output size.
    config_set_string(config, "AdvOut", "RescaleRes", "160");
    outputs = Reset();
    outputs->SetupStreaming();
    EXPECT_FALSE(vyn_encoder_scaling_enabled(outputs->streamVideoEncoder));
}

TEST_F(AdvancedMode, VodTrackNeedsTwitchOrACustomServerAndTwoTracks)
{
    struct Case {
        const char *service, *name;
        int track, vodTrack;
        bool customVod, attached;
    } cases[] = {
        {"rtmp_custom", nullptr, 1, 2, true, true},
        {"rtmp_custom", nullptr, 1, 2, false, false},
        {"rtmp_common", "Twitch", 1, 2, false, true},
        {"rtmp_common", "Twitch", 2, 2, true, false},
        {"rtmp_common", "YouTube - RTMPS", 1, 2, true, false},
    };
    StreamServer server;
    config_set_bool(config, "AdvOut", "VodTrackEnabled", true);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + std::to_string(c.track) + "/" + std::to_string(c.vodTrack));
        UseService(c.service, server.Url(), c.name);
        config_set_uint(config, "AdvOut", "TrackIndex", c.track);
        config_set_uint(config, "AdvOut", "VodTrackIndex", c.vodTrack);
        config_set_bool(App()->GlobalConfigFile(), "General", "EnableCustomServerVodTrack", c.customVod);
        // A fresh handler on the stack each time, destroyed at the end of the iteration.
        VodAdvancedOutput outputs(main);
        ASSERT_TRUE(outputs.SetupStreaming(main->GetService()));
        // The archive encoder is placed in slot 1 first, so an empty result shows that
        // SetupVodTrack removed it rather than never adding it.
        vyn_output_set_audio_encoder(outputs.streamOutput, outputs.archiveAudioEncoder, 1);
        outputs.SetupVodTrack(main->GetService());
        EXPECT_EQ(AudioEncoderName(outputs.streamOutput, 1), c.attached ? "adv_archive_aac" : "");
    }
}

TEST_F(AdvancedMode, RecordingTracksFollowTheTrackMaskOrTheFlvTrack)
{
    struct Case {
        const char *format;
        int recTracks, flvTrack, trackIndex;
        std::vector<std::string> tracks;
    } cases[] = {
        {"mkv", 5, 1, 1, {"Track1", "Track3"}},
        {"mkv", 0, 1, 2, {"Track2"}},
        {"mkv", 0x3f | 0x40, 1, 1, {"Track1", "Track2", "Track3", "Track4", "Track5", "Track6"}},
        {"flv", 5, 3, 1, {"Track3"}},
        {"flv", 5, 0, 2, {"Track2"}},
    };
    // mkv follows the RecTracks mask, and a mask of 0 falls back to TrackIndex. Bit 6 (0x40) is
    // beyond the six tracks and is ignored. flv records the single FLVTrack, and FLVTrack 0 also
    // falls back to TrackIndex.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.recTracks));
        // RecRB makes a replay buffer, which must end up with the same tracks as the recording.
        config_set_bool(config, "AdvOut", "RecRB", true);
        config_set_string(config, "AdvOut", "RecFormat", c.format);
        config_set_int(config, "AdvOut", "RecTracks", c.recTracks);
        config_set_int(config, "AdvOut", "FLVTrack", c.flvTrack);
        config_set_int(config, "AdvOut", "TrackIndex", c.trackIndex);
        AdvancedOutput *outputs = Reset();
        // Names the track encoders (Track1, Track2, ...) before the outputs are set up, since
        // AudioTracks reads those names.
        outputs->UpdateAudioSettings();
        outputs->SetupOutputs();
        EXPECT_EQ(AudioTracks(outputs->recordOutput), c.tracks);
        EXPECT_EQ(AudioTracks(outputs->replayBuffer), c.tracks);
        VYNEncoderAutoRelease video = vyn_output_get_video_encoder(outputs->replayBuffer);
        // The replay buffer uses the stream encoder's video.
        EXPECT_EQ(video.Get(), outputs->streamVideoEncoder.Get());
    }
}

TEST_F(AdvancedMode, RecordingSplitsByTimeOrSizeAndRemuxesMp4)
{
    config_set_bool(config, "Video", "AutoRemux", true);
    config_set_string(config, "AdvOut", "RecFormat", "mp4");
    config_set_bool(config, "AdvOut", "RecSplitFile", true);
    struct Case {
        const char *type;
        // The kind is matched without regard to case. Only the chosen limit is set and the other
        // stays 0, and Manual sets neither.
        long long time, size;
    } cases[] = {{"Time", 900, 0}, {"size", 0, 2048}, {"Manual", 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        main->Clear();
        config_set_string(config, "AdvOut", "RecSplitFileType", c.type);
        AdvancedOutput *outputs = Reset();
        ASSERT_TRUE(outputs->StartRecording());
        ASSERT_TRUE(WaitForSlot("RecordingStart"));

        VYNDataAutoRelease settings = vyn_output_get_settings(outputs->recordOutput);
        EXPECT_STREQ(vyn_data_get_string(settings, "path"), outputs->lastRecordPath.c_str());
        // With AutoRemux on, the mp4 recording is written as .mkv while extension still says mp4
        // for the later split files.
        EXPECT_EQ(outputs->lastRecordPath.substr(outputs->lastRecordPath.size() - 4), ".mkv");
        EXPECT_STREQ(vyn_data_get_string(settings, "extension"), "mp4");
        EXPECT_STREQ(vyn_data_get_string(settings, "directory"), folder.c_str());
        EXPECT_TRUE(vyn_data_get_bool(settings, "split_file"));
        EXPECT_EQ(vyn_data_get_int(settings, "max_time_sec"), c.time);
        EXPECT_EQ(vyn_data_get_int(settings, "max_size_mb"), c.size);

        outputs->StopRecording(false);
        ASSERT_TRUE(WaitForSlot("RecordingStop"));
        std::error_code ec;
        EXPECT_GT(std::filesystem::file_size(outputs->lastRecordPath, ec), 0u);
    }
}

TEST_F(AdvancedMode, ASplitReportsTheFinishedFile)
{
    config_set_bool(config, "AdvOut", "RecSplitFile", true);
    config_set_string(config, "AdvOut", "RecSplitFileType", "Manual");
    AdvancedOutput *outputs = Reset();
    ASSERT_TRUE(outputs->StartRecording());
    ASSERT_TRUE(WaitForSlot("RecordingStart"));
    std::string first = outputs->lastRecordPath;

    uint8_t stack[128];
    calldata_t cd;
    // The calldata uses the 128-byte stack buffer, which holds the split_file_enabled reply read
    // below.
    calldata_init_fixed(&cd, stack, sizeof(stack));
    proc_handler_call(vyn_output_get_proc_handler(outputs->recordOutput), "split_file", &cd);
    ASSERT_TRUE(calldata_bool(&cd, "split_file_enabled"));
    ASSERT_TRUE(WaitForSlot("RecordingFileChanged"));
    // The slot receives the finished first file, while lastRecordPath already names the new one in
    // the same folder.
    EXPECT_EQ(main->Find("RecordingFileChanged").text.toStdString(), first);
    EXPECT_NE(outputs->lastRecordPath, first);
    EXPECT_EQ(outputs->lastRecordPath.rfind(folder + "/", 0), 0u);

    outputs->StopRecording(false);
    ASSERT_TRUE(WaitForSlot("RecordingStop"));
    // One manual split gives two files in all.
    EXPECT_EQ(RecordingFiles().size(), 2u);
}

TEST_F(AdvancedMode, FFmpegOutputWritesItsFileOrSendsToItsAddress)
{
    config_set_string(config, "AdvOut", "RecType", "ffmpeg");
    config_set_bool(config, "AdvOut", "RecRB", true);
    config_set_bool(config, "Video", "AutoRemux", true);
    config_set_string(config, "AdvOut", "FFExtension", "mp4");
    config_set_string(config, "AdvOut", "FFFormat", "mp4");
    config_set_int(config, "AdvOut", "FFAudioMixes", 3);
    config_set_bool(config, "AdvOut", "FFRescale", true);
    // A zero width is not taken as a rescale, so scale_width gets no value.
    config_set_string(config, "AdvOut", "FFRescaleRes", "0x720");
    AdvancedOutput *outputs = Reset();
    // The ffmpeg output makes no replay buffer despite RecRB and no record video encoder of its
    // own.
    EXPECT_TRUE(outputs->ffmpegToFile);
    EXPECT_EQ(outputs->replayBuffer.Get(), nullptr);
    EXPECT_EQ(outputs->recordVideoEncoder.Get(), nullptr);
    EXPECT_STREQ(vyn_output_get_name(outputs->recordOutput), "adv_ffmpeg_output");

    ASSERT_TRUE(outputs->StartRecording());
    ASSERT_TRUE(WaitForSlot("RecordingStart"));
    VYNDataAutoRelease settings = vyn_output_get_settings(outputs->recordOutput);
    EXPECT_STREQ(vyn_data_get_string(settings, "url"), outputs->lastRecordPath.c_str());
    // Unlike the standard file output, this path keeps the .mp4 extension even with AutoRemux on.
    EXPECT_EQ(outputs->lastRecordPath.substr(outputs->lastRecordPath.size() - 4), ".mp4");
    EXPECT_FALSE(vyn_data_has_user_value(settings, "scale_width"));
    // FFAudioMixes is passed to the output's mixers unchanged.
    EXPECT_EQ(vyn_output_get_mixers(outputs->recordOutput), 3u);
    outputs->StopRecording(false);
    ASSERT_TRUE(WaitForSlot("RecordingStop"));
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(outputs->lastRecordPath, ec), 0u);

    // Sending to an address keeps it as the target: no file name is made.
    std::string target = folder + "/sent.mkv";
    config_set_bool(config, "AdvOut", "FFOutputToFile", false);
    config_set_string(config, "AdvOut", "FFURL", target.c_str());
    config_set_string(config, "AdvOut", "FFFormat", "matroska");
    config_set_string(config, "AdvOut", "FFRescaleRes", "640x360");
    main->Clear();
    outputs = Reset();
    // Cleared first, so an empty value afterwards shows that no file name was made for the address
    // target.
    outputs->lastRecordPath.clear();
    ASSERT_TRUE(outputs->StartRecording());
    ASSERT_TRUE(WaitForSlot("RecordingStart"));
    settings = vyn_output_get_settings(outputs->recordOutput);
    EXPECT_STREQ(vyn_data_get_string(settings, "url"), target.c_str());
    EXPECT_EQ(vyn_data_get_int(settings, "scale_width"), 640);
    EXPECT_FALSE(vyn_data_has_user_value(settings, "path"));
    // Neither path nor split_file is set when sending to an address; the target goes only into
    // url.
    EXPECT_FALSE(vyn_data_has_user_value(settings, "split_file"));
    EXPECT_EQ(outputs->lastRecordPath, "");
    outputs->StopRecording(false);
    ASSERT_TRUE(WaitForSlot("RecordingStop"));
    EXPECT_GT(std::filesystem::file_size(target, ec), 0u);
}

TEST_F(AdvancedMode, ReplayBufferIsBoundedByTimeAloneForBitrateEncoders)
{
    config_set_bool(config, "AdvOut", "RecRB", true);
    config_set_int(config, "AdvOut", "RecRBTime", 9);
    config_set_int(config, "AdvOut", "RecRBSize", 256);
    config_set_string(config, "SimpleOutput", "RecRBPrefix", "Clip");
    struct Case {
        const char *streamJson;
        long long size;
    } cases[] = {{R"({"rate_control": "CBR", "bitrate": 2000})", 0}, {R"({"rate_control": "CRF", "crf": 22})", 256}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.streamJson);
        main->Clear();
        WriteEncoderFile("streamEncoder.json", c.streamJson);
        AdvancedOutput *outputs = Reset();
        ASSERT_TRUE(outputs->StartReplayBuffer());
        ASSERT_TRUE(WaitForSlot("ReplayBufferStart"));
        VYNDataAutoRelease settings = vyn_output_get_settings(outputs->replayBuffer);
        EXPECT_EQ(vyn_data_get_int(settings, "max_size_mb"), c.size);
        EXPECT_EQ(vyn_data_get_int(settings, "max_time_sec"), 9);
        // The advanced mode takes its prefix from the SimpleOutput section's RecRBPrefix and adds
        // the date and time pattern.
        EXPECT_STREQ(vyn_data_get_string(settings, "format"), "Clip %CCYY-%MM-%DD %hh-%mm-%ss");
        outputs->StopReplayBuffer(false);
        ASSERT_TRUE(WaitForSlot("ReplayBufferStop"));
    }
}
