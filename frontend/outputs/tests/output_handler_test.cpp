// What both output handlers share, driven through the simple handler: the
// stream output's set-up and start, the posted slots and exported flags,
// recording file names and the main window's output reset.
#include <gtest/gtest.h>

#include <algorithm>

#include <core/vyn-test.h>

#include "log_capture.hpp"
#include "modal_watcher.hpp"
#include "output_handler_fixture.hpp"
#include "outputs/advanced_output.hpp"
#include "outputs/simple_output.hpp"
#include "outputs/window_basic_vcam_config.hpp"

using namespace output_handler_test;

namespace
{

class OutputHandlerBase : public OutputHandlerTest
{
protected:
    // With no Mode set in the profile, ResetOutputs builds the simple handler, which the cast
    // checks.
    SimpleOutput *MakeSimple()
    {
        main->ResetOutputs();
        auto *simple = dynamic_cast<SimpleOutput *>(main->outputHandler.get());
        EXPECT_NE(simple, nullptr);
        return simple;
    }
};

// Scales the engine's waits (stream delays) for the test's life.
class TimeScale
{
public:
    // With a factor of 0.01 the three-second stream delay below passes in about 30 ms of real
    // time; the destructor clears the factor again.
    TimeScale() { vyn_test_set_standin_setting("VYN_STANDIN_TIME_SCALE", "0.01"); }
    ~TimeScale() { vyn_test_set_standin_setting("VYN_STANDIN_TIME_SCALE", nullptr); }
};

} // namespace

TEST_F(OutputHandlerBase, StreamOutputTypeFollowsTheServiceOrItsAddress)
{
    struct Case {
        const char *service;
        const char *url;
        const char *type;
    } cases[] = {
        {"rtmp_custom", "", "rtmp_output"},
        {"rtmp_custom", "rtmp://127.0.0.1/live", "rtmp_output"},
        {"rtmp_custom", "rtmps://127.0.0.1/live", "rtmp_output"},
        {"rtmp_custom", "ftl://127.0.0.1", "ftl_output"},
        {"rtmp_custom", "srt://127.0.0.1:9000", "ffmpeg_mpegts_muxer"},
        {"rtmp_custom", "RTMP://127.0.0.1/live", "ffmpeg_mpegts_muxer"},
        {"webrtc_brantovex", "rtmp://127.0.0.1/live", "webrtc_output"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.service) + " " + c.url);
        VYNDataAutoRelease settings = vyn_data_create();
        // An empty url leaves server unset rather than set to an empty string.
        if (*c.url)
            vyn_data_set_string(settings, "server", c.url);
        VYNServiceAutoRelease service = vyn_service_create(c.service, "s", settings, nullptr);
        ASSERT_NE(service.Get(), nullptr);
        EXPECT_STREQ(GetStreamOutputType(service), c.type);
    }
}

TEST_F(OutputHandlerBase, StreamGoesLiveAndStopsThroughThePostedSlots)
{
    StreamServer server;
    UseService("rtmp_custom", server.Url());
    SimpleOutput *outputs = MakeSimple();

    ASSERT_TRUE(outputs->SetupStreaming(main->GetService()));
    vyn_output_t *stream = outputs->streamOutput;
    ASSERT_NE(stream, nullptr);
    EXPECT_STREQ(vyn_output_get_id(stream), "rtmp_output");
    EXPECT_STREQ(vyn_output_get_name(stream), "simple_stream");
    EXPECT_EQ(outputs->outputType, "rtmp_output");

    // A second set-up for the same kind of output keeps the output.
    ASSERT_TRUE(outputs->SetupStreaming(main->GetService()));
    // Same pointer, so the second set-up neither destroyed nor recreated the output.
    EXPECT_EQ(outputs->streamOutput.Get(), stream);

    ASSERT_TRUE(outputs->StartStreaming(main->GetService()));
    ASSERT_TRUE(WaitForSlot("StreamingStart"));
    // The start is delivered on the window's thread even though the test called StartStreaming
    // directly.
    EXPECT_TRUE(main->Find("StreamingStart").onGuiThread);
    EXPECT_TRUE(outputs->streamingActive);
    // The exported global flag follows the handler's own flag.
    EXPECT_TRUE(streaming_active);
    EXPECT_TRUE(outputs->StreamingActive());
    EXPECT_TRUE(outputs->AnyOutputActive());
    // No delay is configured, so no delay slot is posted.
    EXPECT_FALSE(main->Has("StreamDelayStarting"));
    // More than 1000 bytes at the server shows media flowing, not just a connection.
    ASSERT_TRUE(ProcessUntil([&] { return server.Bytes() > 1000; }));

    outputs->StopStreaming(false);
    ASSERT_TRUE(WaitForSlot("StreamingStop"));
    std::vector<std::string> names = main->Names();
    // A normal stop without delay posts StreamStopping before StreamingStop, with nothing in
    // between.
    EXPECT_EQ(names, (std::vector<std::string>{"StreamingStart", "StreamStopping", "StreamingStop"}));
    EXPECT_EQ(main->Find("StreamingStop").code, 0);
    EXPECT_TRUE(main->Find("StreamingStop").text.isEmpty());
    EXPECT_FALSE(outputs->streamingActive);
    EXPECT_FALSE(streaming_active);
    EXPECT_FALSE(outputs->AnyOutputActive());
}

TEST_F(OutputHandlerBase, StreamStartAppliesTheProfilesNetworkDelayAndReconnectSettings)
{
    TimeScale scale;
    StreamServer server;
    UseService("rtmp_custom", server.Url());
    // Delay seconds apply only when the delay is enabled: 30 s here still gives a delay of 0.
    config_set_bool(config, "Output", "DelayEnable", false);
    config_set_int(config, "Output", "DelaySec", 30);
    config_set_string(config, "Output", "BindIP", "127.0.0.1");
    config_set_bool(config, "Output", "LowLatencyEnable", true);
    SimpleOutput *outputs = MakeSimple();

    ASSERT_TRUE(outputs->SetupStreaming(main->GetService()));
    ASSERT_TRUE(outputs->StartStreaming(main->GetService()));
    EXPECT_EQ(vyn_output_get_delay(outputs->streamOutput), 0u);
    EXPECT_EQ(StringSetting(vyn_output_get_settings(outputs->streamOutput), "bind_ip"), "127.0.0.1");
    VYNDataAutoRelease settings = vyn_output_get_settings(outputs->streamOutput);
    EXPECT_TRUE(vyn_data_get_bool(settings, "low_latency_mode_enabled"));
    // New socket loop was never enabled in the profile, so the output setting stays false.
    EXPECT_FALSE(vyn_data_get_bool(settings, "new_socket_loop_enabled"));
    ASSERT_TRUE(WaitForSlot("StreamingStart"));
    // A forced stop with no delay posts no delay slot.
    outputs->StopStreaming(true);
    ASSERT_TRUE(WaitForSlot("StreamingStop"));
    EXPECT_FALSE(main->Has("StreamDelayStopping"));

    // With the delay on, the start and the stop report its seconds.
    main->Clear();
    config_set_bool(config, "Output", "DelayEnable", true);
    config_set_int(config, "Output", "DelaySec", 3);
    ASSERT_TRUE(outputs->SetupStreaming(main->GetService()));
    ASSERT_TRUE(outputs->StartStreaming(main->GetService()));
    EXPECT_EQ(vyn_output_get_delay(outputs->streamOutput), 3u);
    ASSERT_TRUE(WaitForSlot("StreamingStart"));
    EXPECT_EQ(main->Find("StreamDelayStarting").code, 3);
    EXPECT_TRUE(outputs->delayActive);

    // With the delay active, a normal stop posts StreamDelayStopping with the seconds instead of
    // StreamStopping.
    outputs->StopStreaming(false);
    ASSERT_TRUE(WaitForSlot("StreamingStop"));
    EXPECT_EQ(main->Find("StreamDelayStopping").code, 3);
    EXPECT_FALSE(main->Has("StreamStopping"));
    EXPECT_FALSE(outputs->delayActive);
    EXPECT_FALSE(outputs->AnyOutputActive());
}

TEST_F(OutputHandlerBase, AFailedStreamStartKeepsTheEnginesErrorAndLogsIt)
{
    StreamServer server;
    UseService("rtmp_custom", server.Url());
    SimpleOutput *outputs = MakeSimple();
    ASSERT_TRUE(outputs->SetupStreaming(main->GetService()));

    vyn_test::LogCapture log;
    // Removing the video encoder makes the engine refuse the start and supply its own error text.
    vyn_output_set_video_encoder(outputs->streamOutput, nullptr);
    EXPECT_FALSE(outputs->StartStreaming(main->GetService()));
    EXPECT_EQ(outputs->lastError, "No video encoder is set.");
    EXPECT_TRUE(
        log.Contains("Stream output type '' failed to start!  Last Error: No video encoder is set.", LOG_WARNING));

    // A start refused without an engine text clears the old one.
    ASSERT_TRUE(outputs->SetupStreaming(main->GetService()));
    ASSERT_TRUE(outputs->StartStreaming(main->GetService()));
    // A start of an output that is already started is refused with no engine text, which leaves
    // lastError empty.
    EXPECT_FALSE(outputs->StartStreaming(main->GetService()));
    EXPECT_EQ(outputs->lastError, "");
    EXPECT_TRUE(log.Contains("Stream output type '' failed to start!", LOG_WARNING));
}

TEST_F(OutputHandlerBase, AnOutputWantingAnotherAudioCodecGetsAnEncoderOfThatCodec)
{
    StreamServer server;
    // The ftl scheme selects the FTL output, which needs an Opus encoder instead of the simple
    // handler's usual one.
    UseService("rtmp_custom", server.Url("ftl"));
    config_set_uint(config, "SimpleOutput", "ABitrate", 150);
    SimpleOutput *outputs = MakeSimple();

    ASSERT_TRUE(outputs->SetupStreaming(main->GetService()));
    EXPECT_STREQ(vyn_output_get_id(outputs->streamOutput), "ftl_output");
    VYNEncoderAutoRelease audio = vyn_output_get_audio_encoder(outputs->streamOutput, 0);
    ASSERT_NE(audio.Get(), nullptr);
    EXPECT_STREQ(vyn_encoder_get_name(audio), "alt_audio_enc");
    EXPECT_STREQ(vyn_encoder_get_codec(audio), "opus");
    EXPECT_EQ(vyn_encoder_get_mixer_index(audio), 0u);
    // The profile's 150 is stored as 160 on the Opus encoder, so the handler adjusts the bitrate
    // for this codec.
    EXPECT_EQ(IntSetting(vyn_encoder_get_settings(audio), "bitrate"), 160);
    EXPECT_EQ(outputs->streamAudioEncoder.Get(), audio.Get());

    ASSERT_TRUE(outputs->StartStreaming(main->GetService()));
    ASSERT_TRUE(WaitForSlot("StreamingStart"));
    ASSERT_TRUE(ProcessUntil([&] { return server.Bytes() > 1000; }));
}

TEST_F(OutputHandlerBase, RecordingWritesAFileAndReportsStartAndStop)
{
    config_set_string(config, "SimpleOutput", "RecFormat", "mkv");
    SimpleOutput *outputs = MakeSimple();

    ASSERT_TRUE(outputs->StartRecording());
    ASSERT_TRUE(WaitForSlot("RecordingStart"));
    EXPECT_TRUE(recording_active);
    EXPECT_TRUE(outputs->recordingActive);
    // rfind from position 0 is a starts-with check: the path must lie directly under the folder.
    ASSERT_EQ(outputs->lastRecordPath.rfind(folder + "/", 0), 0u) << outputs->lastRecordPath;
    EXPECT_EQ(outputs->lastRecordPath.substr(outputs->lastRecordPath.size() - 4), ".mkv");

    // A stop clears the pause flag the main window set.
    recording_paused = true;
    outputs->StopRecording(false);
    ASSERT_TRUE(WaitForSlot("RecordingStop"));
    EXPECT_EQ(main->Names(), (std::vector<std::string>{"RecordingStart", "RecordStopping", "RecordingStop"}));
    EXPECT_EQ(main->Find("RecordingStop").code, 0);
    EXPECT_FALSE(recording_active);
    EXPECT_FALSE(recording_paused);
    EXPECT_FALSE(outputs->AnyOutputActive());

    std::error_code ec;
    // The finished file must hold data, and it is the only file in the folder.
    EXPECT_GT(std::filesystem::file_size(outputs->lastRecordPath, ec), 0u);
    EXPECT_EQ(RecordingFiles(), std::vector<std::string>{outputs->lastRecordPath});
}

// Auto-remux turns only mp4 into mkv and only for the non-FFmpeg output; mov and flv keep their
// extension, as does mp4 with remux off.
TEST_F(OutputHandlerBase, AutoRemuxRecordsMp4AsMatroskaButNeverChangesTheFFmpegOutput)
{
    SimpleOutput *outputs = MakeSimple();
    struct Case {
        bool autoRemux;
        const char *container;
        bool ffmpeg;
        const char *extension;
    } cases[] = {
        {true, "mp4", false, ".mkv"}, {true, "mov", false, ".mov"},  {true, "flv", false, ".flv"},
        {true, "mp4", true, ".mp4"},  {false, "mp4", false, ".mp4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.container) + (c.autoRemux ? " remux" : "") + (c.ffmpeg ? " ffmpeg" : ""));
        config_set_bool(config, "Video", "AutoRemux", c.autoRemux);
        // Each built name is also stored as lastRecordPath.
        std::string path = outputs->GetRecordingFilename(folder.c_str(), c.container, false, false, "%CCYY", c.ffmpeg);
        ASSERT_GT(path.size(), 4u);
        EXPECT_EQ(path.substr(path.size() - 4), c.extension);
        EXPECT_EQ(outputs->lastRecordPath, path);
    }
}

TEST_F(OutputHandlerBase, CallbacksPostTheSlotsWithTheirArguments)
{
    SimpleOutput *outputs = MakeSimple();
    outputs->lastRecordPath = "/rec/first.mkv";

    uint8_t stack[256];
    calldata_t cd;
    calldata_init_fixed(&cd, stack, sizeof(stack));
    calldata_set_string(&cd, "next_file", "/rec/second.mkv");
    // Called from another thread to check that the slot is still delivered on the window's thread.
    std::thread([&] { BasicOutputHandler::VYNRecordFileChanged(outputs, &cd); }).join();
    EXPECT_EQ(outputs->lastRecordPath, "/rec/second.mkv");

    calldata_t empty;
    calldata_init_fixed(&empty, stack, sizeof(stack));
    // No next_file here, so the file-changed callback stores an empty path, and only the stop
    // callback reads the code.
    calldata_set_int(&empty, "code", -3);
    std::thread([&] {
        BasicOutputHandler::VYNRecordFileChanged(outputs, &empty);
        BasicOutputHandler::VYNStopReplayBuffer(outputs, &empty);
        BasicOutputHandler::VYNReplayBufferSaved(outputs, &empty);
    }).join();
    EXPECT_EQ(outputs->lastRecordPath, "");

    // The slots are queued, so waiting for the last one processes all four.
    ASSERT_TRUE(WaitForSlot("ReplayBufferSaved"));
    std::vector<PostedSlot> calls = main->Calls();
    ASSERT_EQ(calls.size(), 4u);
    // The slot gets the file just finished, not the next one.
    EXPECT_EQ(calls[0].name, "RecordingFileChanged");
    EXPECT_EQ(calls[0].text, "/rec/first.mkv");
    EXPECT_EQ(calls[1].text, "/rec/second.mkv");
    EXPECT_EQ(calls[2].name, "ReplayBufferStop");
    EXPECT_EQ(calls[2].code, -3);
    EXPECT_EQ(calls[3].name, "ReplayBufferSaved");
    for (const PostedSlot &call : calls)
        EXPECT_TRUE(call.onGuiThread) << call.name;
}

// Mode is matched without regard to case, and an empty mode gives the simple handler.
TEST_F(OutputHandlerBase, ResetBuildsTheProfilesModeAndKeepsAHandlerWhoseOutputRuns)
{
    struct Case {
        const char *mode;
        bool advanced;
    } cases[] = {{"Simple", false}, {"advanced", true}, {"ADVANCED", true}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        config_set_string(config, "Output", "Mode", c.mode);
        main->ResetOutputs();
        ASSERT_NE(main->outputHandler, nullptr);
        EXPECT_EQ(dynamic_cast<AdvancedOutput *>(main->outputHandler.get()) != nullptr, c.advanced);
    }

    // While a recording runs the handler stays and only updates.
    config_set_string(config, "Output", "Mode", "Simple");
    main->ResetOutputs();
    BasicOutputHandler *running = main->outputHandler.get();
    ASSERT_TRUE(running->StartRecording());
    ASSERT_TRUE(WaitForSlot("RecordingStart"));
    config_set_string(config, "Output", "Mode", "Advanced");
    config_set_uint(config, "SimpleOutput", "VBitrate", 1234);
    // While a recording runs, the Mode change is ignored and only Update runs, which applies the
    // new 1234 video bitrate to the running handler's encoder.
    main->ResetOutputs();
    EXPECT_EQ(main->outputHandler.get(), running);
    auto *simple = static_cast<SimpleOutput *>(running);
    EXPECT_EQ(IntSetting(vyn_encoder_get_settings(simple->streamVideoEncoder), "bitrate"), 1234);

    running->StopRecording(false);
    ASSERT_TRUE(WaitForSlot("RecordingStop"));
    // Once nothing runs, the reset honours the Advanced mode set earlier.
    main->ResetOutputs();
    EXPECT_NE(dynamic_cast<AdvancedOutput *>(main->outputHandler.get()), nullptr);
}

TEST_F(OutputHandlerBase, AHandlerThatCannotBeBuiltLeavesNoneAndPassesItsTextOn)
{
    config_set_string(config, "Output", "Mode", "Advanced");
    vyn_test_set_fail(VYN_TEST_FAIL_ENCODER_CREATE, true);
    // ResetOutputs reports the failure by throwing the text as a const char pointer and leaves no
    // handler.
    try {
        main->ResetOutputs();
        ADD_FAILURE() << "no text thrown";
    } catch (const char *text) {
        EXPECT_STREQ(text, "Failed to create streaming video encoder (advanced output)");
    }
    // Encoder creation is allowed again before the checks so later steps and tests can build
    // encoders.
    vyn_test_set_fail(VYN_TEST_FAIL_ENCODER_CREATE, false);
    EXPECT_EQ(main->outputHandler, nullptr);
}

TEST_F(OutputHandlerBase, AProfileWhoseHandlerCannotBeBuiltLeavesTheOutputsOffAndSaysSo)
{
    main->ResetOutputs();
    ASSERT_NE(main->outputHandler, nullptr);
    main->show();
    vyn_test::ModalWatcher watcher;

    config_set_string(config, "Output", "Mode", "Advanced");
    vyn_test_set_fail(VYN_TEST_FAIL_ENCODER_CREATE, true);
    // ResetProfileData catches the thrown text and shows it in exactly one dialog.
    EXPECT_NO_THROW(main->ResetProfileData());
    EXPECT_EQ(main->outputHandler, nullptr);
    ASSERT_EQ(watcher.Texts().size(), 1);
    EXPECT_TRUE(watcher.Texts()[0].contains("Failed to create streaming video encoder (advanced output)"))
        << watcher.Texts()[0].toStdString();

    // With the outputs off a start request does nothing.
    main->StartRecording();
    main->StartStreaming();
    EXPECT_FALSE(main->RecordingActive());
    EXPECT_FALSE(main->StreamingActive());

    // Once the encoder can be made again, the next reset builds the outputs.
    vyn_test_set_fail(VYN_TEST_FAIL_ENCODER_CREATE, false);
    main->ResetProfileData();
    EXPECT_NE(dynamic_cast<AdvancedOutput *>(main->outputHandler.get()), nullptr);
    // Still one dialog, so a successful reset shows none.
    EXPECT_EQ(watcher.Texts().size(), 1);
}

TEST_F(OutputHandlerBase, VirtualCameraRunsOnlyWhereItIsAvailable)
{
    SimpleOutput *outputs = MakeSimple();
    // vcamEnabled is off by default, so no camera output exists; starting fails and stopping is
    // harmless.
    EXPECT_EQ(outputs->virtualCam.Get(), nullptr);
    EXPECT_FALSE(outputs->StartVirtualCam());
    outputs->StopVirtualCam();
    EXPECT_FALSE(outputs->VirtualCamActive());

    main->vcamEnabled = true;
    // The handler is rebuilt because the camera output is made only when the handler is built.
    outputs = MakeSimple();
    ASSERT_NE(outputs->virtualCam.Get(), nullptr);
    EXPECT_STREQ(vyn_output_get_id(outputs->virtualCam), "virtualcam_output");
    ASSERT_TRUE(outputs->StartVirtualCam());
    ASSERT_TRUE(WaitForSlot("OnVirtualCamStart"));
    EXPECT_TRUE(virtualcam_active);
    EXPECT_TRUE(outputs->VirtualCamActive());
    EXPECT_TRUE(outputs->AnyOutputActive());
    // The camera shows the video of its own view, not the main video.
    video_t *cameraVideo = vyn_output_video(outputs->virtualCam);
    EXPECT_NE(cameraVideo, nullptr);
    EXPECT_NE(cameraVideo, vyn_get_video());
    EXPECT_EQ(cameraVideo, VYNBasicVCamConfig::StartVideo());

    outputs->StopVirtualCam();
    ASSERT_TRUE(WaitForSlot("OnVirtualCamStop"));
    EXPECT_EQ(main->Find("OnVirtualCamStop").code, 0);
    EXPECT_FALSE(virtualcam_active);
    EXPECT_FALSE(outputs->virtualCamActive);
    // The stop clean-up lets go of the video.
    EXPECT_TRUE(ProcessUntil([&] { return vyn_output_video(outputs->virtualCam) == nullptr; }));
    // The camera's view is destroyed after its output has let go of the video.
    VYNBasicVCamConfig::DestroyView();
}

namespace
{

// A stream output that encodes but wants an audio codec (or none) that no
// encoder offers, and services that ask for it.
void *CreateTestStream(vyn_data_t *, vyn_output_t *output)
{
    // Returns the output itself as its data, so creation never fails; the destroy callback has
    // nothing to free.
    return output;
}

void *CreateTestService(vyn_data_t *, vyn_service_t *service)
{
    return service;
}

void DestroyNothing(void *) {}

const char *NoCodecOutputType(void *)
{
    return "test_nocodec_output";
}

const char *UnnamedCodecOutputType(void *)
{
    return "test_unnamed_codec_output";
}

// Registers one output naming an audio codec no encoder offers and one naming no codec at all,
// each with a service whose output type selects it.
void RegisterUnservedAudioOutputs()
{
    struct Type {
        const char *output, *service, *codec;
        const char *(*outputType)(void *);
    };
    static const Type types[] = {
        {"test_nocodec_output", "test_nocodec_service", "no_such_codec", NoCodecOutputType},
        {"test_unnamed_codec_output", "test_unnamed_codec_service", nullptr, UnnamedCodecOutputType}};
    for (const Type &t : types) {
        struct vyn_output_info output = {};
        output.id = t.output;
        // Encoded A/V flags make the handler attach video and audio encoders, which is where the
        // missing audio codec is found.
        output.flags = VYN_OUTPUT_AV | VYN_OUTPUT_ENCODED;
        output.create = CreateTestStream;
        output.destroy = DestroyNothing;
        output.supported_audio_codecs = t.codec;
        vyn_register_output(&output);

        struct vyn_service_info service = {};
        service.id = t.service;
        service.create = CreateTestService;
        service.destroy = DestroyNothing;
        service.get_output_type = t.outputType;
        vyn_register_service(&service);
    }
}

} // namespace

// Each case starts from a working RTMP output, switches to a test service whose set-up fails, and
// checks that the output is dropped while outputType keeps the old value; only the codec-less
// output logs the load warning.
TEST_F(OutputHandlerBase, AnOutputWhoseAudioCannotBeServedIsNotKept)
{
    RegisterUnservedAudioOutputs();
    StreamServer server;
    SimpleOutput *outputs = MakeSimple();

    struct Case {
        const char *service;
        bool logged;
    } cases[] = {{"test_nocodec_service", false}, {"test_unnamed_codec_service", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.service);
        UseService("rtmp_custom", server.Url());
        ASSERT_TRUE(outputs->SetupStreaming(main->GetService()));
        EXPECT_STREQ(vyn_output_get_id(outputs->streamOutput), "rtmp_output");

        vyn_test::LogCapture log;
        UseService(c.service, server.Url());
        EXPECT_FALSE(outputs->SetupStreaming(main->GetService()));
        EXPECT_EQ(outputs->streamOutput.Get(), nullptr);
        EXPECT_EQ(outputs->outputType, "rtmp_output");
        EXPECT_EQ(log.Contains("Failed to load audio codec", LOG_WARNING), c.logged);

        // The next set-up for the earlier type makes a working output again.
        UseService("rtmp_custom", server.Url());
        // The output is null while the type still reads rtmp_output, and the next set-up still
        // builds a new working output.
        ASSERT_TRUE(outputs->SetupStreaming(main->GetService()));
        EXPECT_STREQ(vyn_output_get_id(outputs->streamOutput), "rtmp_output");
        ASSERT_TRUE(outputs->StartStreaming(main->GetService()));
        ASSERT_TRUE(WaitForSlot("StreamingStart"));
        outputs->StopStreaming(false);
        ASSERT_TRUE(WaitForSlot("StreamingStop"));
        // Cleared so the next case's waits see only its own slots.
        main->Clear();
    }
}

// Stream encoders prefer NV12 for I444 in simple mode and RGBA in advanced mode, and state no
// preference for I420 or P010.
TEST_F(OutputHandlerBase, StreamEncoderPrefersNV12WhenTheCanvasFormatCannotBeEncoded)
{
    struct Case {
        const char *mode, *colorFormat;
        enum video_format preferred;
    } cases[] = {{"Simple", "I444", VIDEO_FORMAT_NV12},
                 {"Simple", "I420", VIDEO_FORMAT_NONE},
                 {"Advanced", "RGBA", VIDEO_FORMAT_NV12},
                 {"Advanced", "P010", VIDEO_FORMAT_NONE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.colorFormat);
        config_set_string(config, "Output", "Mode", c.mode);
        config_set_string(config, "Video", "ColorFormat", c.colorFormat);
        // The old handler is dropped first so each case builds its encoders against the freshly
        // reset video.
        main->outputHandler.reset();
        ASSERT_EQ(main->ResetVideo(), VYN_VIDEO_SUCCESS);
        main->ResetOutputs();
        // Update applies the encoder settings before the preferred format is read.
        main->outputHandler->Update();
        vyn_encoder_t *video = c.mode == std::string("Simple")
                                   ? static_cast<SimpleOutput *>(main->outputHandler.get())->streamVideoEncoder.Get()
                                   : static_cast<AdvancedOutput *>(main->outputHandler.get())->streamVideoEncoder.Get();
        EXPECT_EQ(vyn_encoder_get_preferred_video_format(video), c.preferred);
    }
}
