/* Outputs: the life cycle and its signals, stream outputs against loopback
 * servers, recordings read back with ffprobe, the replay buffer, splits,
 * pause, delay, reconnects, the scripted test output and bad input. */

#include "output_test_util.hpp"

#include <core/vyn-test.h>
#include <encoder/vyn-encoder.h>
#include <output/vyn-output.h>
#include <service/vyn-service.h>
#include <util/platform-testing.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <cstdarg>
#include <fstream>

using namespace engine_test;
using namespace output_test;

namespace
{

using Names = std::vector<std::string>;

/* A stream output of `type` on a custom service at `url` with `key`. */
struct Stream {
    // The service holds the server URL and stream key; the output reads them once the service is
    // set on it in the constructor.
    vyn_service_t *service = nullptr;
    vyn_output_t *output = nullptr;
    Encoders encoders;

    // Builds a custom RTMP service, creates the output with no settings of its own, attaches the
    // encoders, then sets the service, so each test only has to start the output. The defaults
    // give an RTMP stream with key "live_123" whose video encoder asks for 2500 kbps.
    Stream(const std::string &url, const char *key = "live_123", const char *type = "rtmp_output",
           int video_kbps = 2500)
        : encoders(video_kbps)
    {
        auto s = Settings("{}");
        vyn_data_set_string(s, "server", url.c_str());
        vyn_data_set_string(s, "key", key);
        service = vyn_service_create("rtmp_custom", "test_service", s, nullptr);
        output = vyn_output_create(type, "test_stream", nullptr, nullptr);
        encoders.AttachTo(output);
        vyn_output_set_service(output, service);
    }
    // Releases the output before the service the output still points at.
    ~Stream()
    {
        vyn_output_release(output);
        vyn_service_release(service);
    }
};

/* A recording output writing `path`. */
struct Recording {
    vyn_output_t *output = nullptr;
    Encoders encoders;

    // Settings start from `extra_json`, or "{}" when it is null, and "path" is then written over
    // them, so a "path" key in `extra_json` never wins.
    explicit Recording(const std::string &path, const char *extra_json = nullptr)
    {
        auto s = Settings(extra_json ? extra_json : "{}");
        vyn_data_set_string(s, "path", path.c_str());
        output = vyn_output_create("ffmpeg_muxer", "adv_file_output", s, nullptr);
        encoders.AttachTo(output);
    }
    ~Recording() { vyn_output_release(output); }
};

// Polls the output's frame counter until it reaches `frames`, giving false if the timeout passes
// first; the default timeout is ten seconds.
bool WaitForFrames(vyn_output_t *output, int frames, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    return WaitUntil([&] { return vyn_output_get_total_frames(output) >= frames; }, timeout);
}

/* What a receiver makes of the bytes of a stream (written to `path`): its
 * packets in order, how many frames its video decodes to, and the errors
 * FFmpeg logs while it demuxes and decodes. */
struct Received {
    // One demuxed packet as the receiver saw it. Order in `packets` is demux order, not
    // presentation order.
    struct Packet {
        bool video = false;
        bool keyframe = false;
        double pts = 0.0; /* seconds, before 0 for the audio's lead-in */
    };
    std::vector<Packet> packets;
    // Frames the video decoder gave back, counted both while reading and after the final flush, so
    // a clean stream gives one frame per video packet.
    int frames = 0;
    // Messages FFmpeg logged at error level or worse while this stream was read, plus one message
    // of this file's own if the stream could not be opened.
    std::vector<std::string> errors;

    // Gives the first video packet in demux order, or null when the stream has no video packet at
    // all.
    const Packet *FirstVideo() const
    {
        for (const Packet &p : packets)
            if (p.video)
                return &p;
        return nullptr;
    }
};

// Guards `ffmpeg_errors`, because FFmpeg may call the log callback from its own threads while
// `Receive` sets or clears the target.
std::mutex ffmpeg_log_mutex;
// Where the log callback appends; null outside `Receive`, and then messages are dropped.
std::vector<std::string> *ffmpeg_errors = nullptr;

// Log callback installed by `Receive`. FFmpeg levels grow as severity falls, so `level >
// AV_LOG_ERROR` skips warnings, info and debug lines and keeps errors, fatal errors and panics.
void CollectFfmpegErrors(void *, int level, const char *format, va_list args)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[1024];
    // Formats into a fixed buffer; a message longer than 1023 characters is cut short, not
    // dropped.
    vsnprintf(line, sizeof(line), format, args);
    std::lock_guard lock(ffmpeg_log_mutex);
    if (ffmpeg_errors)
        ffmpeg_errors->push_back(line);
}

// Writes the received bytes to `path`, demuxes the file with FFmpeg, decodes its best video
// stream, and records each packet's kind, key flag and time in seconds. The log callback is
// global, so it is installed only for the duration of the read and then set back to the default.
Received Receive(const std::vector<uint8_t> &bytes, const std::string &path)
{
    Received received;
    {
        // The inner scope closes the file so that every byte is flushed before FFmpeg opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
    }
    {
        std::lock_guard lock(ffmpeg_log_mutex);
        ffmpeg_errors = &received.errors;
    }
    av_log_set_callback(CollectFfmpegErrors);
    AVFormatContext *fmt = nullptr;
    AVCodecContext *decoder = nullptr;
    int video = -1;
    // Stream info is probed before any packet is read, so the codec parameters used to open the
    // decoder are filled in.
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) == 0 &&
        avformat_find_stream_info(fmt, nullptr) >= 0) {
        // `video` stays -1 when there is no video stream; then no packet index matches it, every
        // packet counts as audio and the decoder stays null.
        video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (video >= 0) {
            const AVCodecParameters *par = fmt->streams[video]->codecpar;
            decoder = avcodec_alloc_context3(avcodec_find_decoder(par->codec_id));
            avcodec_parameters_to_context(decoder, par);
            avcodec_open2(decoder, nullptr, nullptr);
        }
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        // Pulls every frame the decoder has ready. It runs only after a successful send, so it
        // never sees a null decoder.
        auto drain = [&] {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                received.frames++;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            Received::Packet p;
            p.video = pkt->stream_index == video;
            p.keyframe = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            // Converts to seconds through the packet's stream time base. With a 90 kHz base, a pts
            // of 180000 gives 2.0 s. A missing pts becomes -1.0, which the range check in the
            // reconnect test rejects.
            p.pts = pkt->pts == AV_NOPTS_VALUE ? -1.0 : pkt->pts * av_q2d(fmt->streams[pkt->stream_index]->time_base);
            received.packets.push_back(p);
            if (p.video && avcodec_send_packet(decoder, pkt) >= 0)
                drain();
            av_packet_unref(pkt);
        }
        if (decoder) {
            // A null packet puts the decoder into draining mode, so frames it still holds come out
            // in the last `drain`.
            avcodec_send_packet(decoder, nullptr);
            drain();
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
    } else {
        received.errors.push_back("the stream cannot be read");
    }
    avcodec_free_context(&decoder);
    avformat_close_input(&fmt);
    // Restores the default logger before clearing the target, so later FFmpeg messages go to the
    // usual output.
    av_log_set_callback(av_log_default_callback);
    std::lock_guard lock(ffmpeg_log_mutex);
    ffmpeg_errors = nullptr;
    return received;
}

class OutputTest : public MediaEngineTest
{
protected:
    // Clears the platform testing overrides, such as a faked free disk space, before the engine's
    // own tear-down.
    void TearDown() override
    {
        os_testing_reset();
        EngineTest::TearDown();
    }
};

} // namespace

TEST_F(OutputTest, StreamToLoopbackServerSendsRealBytesAndSignalsInOrder)
{
    LoopbackServer server;
    Stream stream(server.Url());
    OutputEvents events(stream.output);

    // `vyn_output_start` returns once the start is under way; "start" itself arrives later, which
    // is why the test waits for it.
    ASSERT_TRUE(vyn_output_start(stream.output));
    EXPECT_TRUE(vyn_output_active(stream.output));
    ASSERT_TRUE(events.WaitFor("start"));
    // A clean start raises exactly these three signals, in this order, before anything else.
    EXPECT_EQ(events.Names(), (Names{"starting", "activate", "start"}));
    // "start" is raised on a thread other than the test's, so handlers must not assume the
    // caller's thread.
    EXPECT_NE(events.Last("start").thread, std::this_thread::get_id());

    // 20000 bytes at the server shows that real stream data, not just the handshake, has passed.
    ASSERT_TRUE(server.WaitForBytes(20000));
    EXPECT_TRUE(WaitForOutputBytes(stream.output, 20000));
    EXPECT_GE(vyn_output_get_connect_time_ms(stream.output), 0);
    // One accepted connection: the output made no extra or retried connection during a clean
    // start.
    EXPECT_EQ(server.Accepted(), 1);

    vyn_output_stop(stream.output);
    ASSERT_TRUE(events.WaitFor("deactivate"));
    // A graceful stop adds "stopping", "stop" and "deactivate" after the start signals, in that
    // order.
    EXPECT_EQ(events.Names(), (Names{"starting", "activate", "start", "stopping", "stop", "deactivate"}));
    EXPECT_EQ(events.Last("stop").code, VYN_OUTPUT_SUCCESS);
    EXPECT_FALSE(vyn_output_active(stream.output));
    /* What the output counted is what the server read. */
    EXPECT_TRUE(server.WaitForBytes(vyn_output_get_total_bytes(stream.output) - 1));
    // Exact equality: every byte the output counts was read by the server, and the server received
    // nothing uncounted.
    EXPECT_EQ(server.Bytes(), vyn_output_get_total_bytes(stream.output));
}

TEST_F(OutputTest, SlowServerMakesTheStreamDropFramesAndCountsWhatItTook)
{
    /* 8 kB/s against a stream of about 316 kB/s. */
    LoopbackServer server(false, 8000);
    Stream stream(server.Url());
    OutputEvents events(stream.output);

    ASSERT_TRUE(vyn_output_start(stream.output));
    ASSERT_TRUE(events.WaitFor("start"));
    // The result of the wait is ignored; the next line reports the failure if no frame was dropped
    // within 20 seconds.
    WaitUntil([&] { return vyn_output_get_frames_dropped(stream.output) != 0; }, std::chrono::seconds(20));
    EXPECT_GT(vyn_output_get_frames_dropped(stream.output), 0);
    /* The kernel holds only a moment of the stream: what the output counts
     * as sent stays within a second of the stream of what the server read. */
    EXPECT_LT(vyn_output_get_total_bytes(stream.output), server.Bytes() + 316000);

    // A force stop does not wait for the backed-up data to drain to the slow server.
    vyn_output_force_stop(stream.output);
    ASSERT_TRUE(events.WaitFor("deactivate"));
}

TEST_F(OutputTest, WebrtcServiceStreamsThroughItsOwnOutputType)
{
    LoopbackServer server;
    auto s = Settings("{}");
    // This service takes an "http" URL for the loopback server, unlike the rtmp URL the Stream
    // helper passes.
    vyn_data_set_string(s, "server", server.Url("http").c_str());
    vyn_data_set_string(s, "room", "room-1");
    VYNDataAutoRelease none;
    vyn_service_t *service = vyn_service_create("webrtc_brantovex", "default_service", s, nullptr);
    ASSERT_NE(service, nullptr);
    // The service names the output type to create, and the output is then built from that name,
    // not from a fixed type.
    ASSERT_STREQ(vyn_service_get_output_type(service), "webrtc_output");

    vyn_output_t *output = vyn_output_create(vyn_service_get_output_type(service), "adv_stream", nullptr, nullptr);
    ASSERT_NE(output, nullptr);
    // This output takes only opus audio, hence the ffmpeg_opus audio encoder below instead of the
    // AAC encoder the helper attaches.
    EXPECT_STREQ(vyn_output_get_supported_audio_codecs(output), "opus");
    auto vs = Settings("{\"bitrate\":1000}");
    vyn_encoder_t *video = vyn_video_encoder_create("vyn_x264", "v", vs, nullptr);
    vyn_encoder_t *audio = vyn_audio_encoder_create("ffmpeg_opus", "alt_audio_enc", nullptr, 0, nullptr);
    vyn_output_set_video_encoder(output, video);
    vyn_output_set_audio_encoder(output, audio, 0);
    vyn_output_set_service(output, service);
    OutputEvents events(output);

    ASSERT_TRUE(vyn_output_start(output));
    ASSERT_TRUE(events.WaitFor("start"));
    ASSERT_TRUE(server.WaitForBytes(10000));
    /* Packets count once the bytes carrying them have left, so while the
     * stream runs the packet bytes read first never pass the bytes sent
     * read after them. */
    ASSERT_TRUE(WaitUntil([&] {
        return vyn_output_get_video_packets_sent(output) > 0 && vyn_output_get_audio_packets_sent(output) > 0;
    }));
    // Fifty samples taken while the stream runs; each reads the packet bytes before the transport
    // bytes, the order in which the comment above says the bound holds.
    for (int i = 0; i < 50; i++) {
        uint64_t packet_bytes = vyn_output_get_video_bytes_sent(output) + vyn_output_get_audio_bytes_sent(output);
        ASSERT_GE(vyn_output_get_transport_bytes_sent(output), packet_bytes);
        std::this_thread::yield();
    }
    const char *stats = vyn_output_get_stats_list(output);
    ASSERT_NE(stats, nullptr);
    // The stats text must carry a "transport_bytes_sent=" entry.
    EXPECT_NE(std::string(stats).find("transport_bytes_sent="), std::string::npos);

    vyn_output_force_stop(output);
    ASSERT_TRUE(events.WaitFor("stop"));
    // A force stop of a healthy stream still reports code 0.
    EXPECT_EQ(events.Last("stop").code, 0);
    /* What was counted as sent is what the server read. */
    EXPECT_TRUE(server.WaitForBytes(vyn_output_get_transport_bytes_sent(output) - 1));
    EXPECT_EQ(server.Bytes(), vyn_output_get_transport_bytes_sent(output));
    // Transport bytes are strictly more than packet payload bytes, since the transport adds its
    // own framing.
    EXPECT_GT(vyn_output_get_transport_bytes_sent(output),
              vyn_output_get_video_bytes_sent(output) + vyn_output_get_audio_bytes_sent(output));

    vyn_output_release(output);
    vyn_encoder_release(video);
    vyn_encoder_release(audio);
    vyn_service_release(service);
}

TEST_F(OutputTest, StreamFailuresEndWithTheirStopCodeAndAnErrorText)
{
    // A server is opened and at once destroyed, so its port is known and nothing listens on it any
    // more, and the connection is refused.
    int closed_port;
    {
        LoopbackServer gone;
        closed_port = gone.port;
    }
    struct Case {
        std::string url;
        const char *key;
        // The stop code each bad URL or key must end with.
        long long code;
    } cases[] = {
        {"rtmp://127.0.0.1:" + std::to_string(closed_port) + "/live", "key", VYN_OUTPUT_CONNECT_FAILED},
        {"rtmp://192.0.2.10:1935/live", "key", VYN_OUTPUT_CONNECT_FAILED},
        {"rtmp://127.0.0.1:1/live", "bad key\n", VYN_OUTPUT_INVALID_STREAM},
        {"", "key", VYN_OUTPUT_BAD_PATH},
        {"rtmp://127.0.0.1:99999/live", "key", VYN_OUTPUT_BAD_PATH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        Stream stream(c.url, c.key);
        OutputEvents events(stream.output);
        ASSERT_TRUE(vyn_output_start(stream.output));
        ASSERT_TRUE(events.WaitFor("deactivate"));
        // A start that fails before connecting raises "starting", "stop" and "deactivate", with no
        // "activate" or "start" between them.
        EXPECT_EQ(events.Names(), (Names{"starting", "stop", "deactivate"}));
        EXPECT_EQ(events.Last("stop").code, c.code);
        EXPECT_FALSE(events.Last("stop").text.empty());
        // The last-error text of the output matches the text carried by the stop signal.
        EXPECT_STREQ(vyn_output_get_last_error(stream.output), events.Last("stop").text.c_str());
        EXPECT_FALSE(vyn_output_active(stream.output));
    }
}

TEST_F(OutputTest, BindAddressIsUsedForTheConnection)
{
    LoopbackServer server;
    struct Case {
        const char *bind_ip;
        long long code;
    } cases[] = {{"127.0.0.1", VYN_OUTPUT_SUCCESS}, {"192.0.2.55", VYN_OUTPUT_CONNECT_FAILED}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bind_ip);
        Stream stream(server.Url());
        auto settings = Settings("{}");
        vyn_data_set_string(settings, "bind_ip", c.bind_ip);
        // bind_ip is set through an update after creation, before the start reads it.
        vyn_output_update(stream.output, settings);
        OutputEvents events(stream.output);
        ASSERT_TRUE(vyn_output_start(stream.output));
        // A successful case waits for "start"; a failed one has no start and waits for "stop".
        ASSERT_TRUE(events.WaitFor(c.code == 0 ? "start" : "stop"));
        // The stop is harmless when the output has already ended; waiting for "deactivate" covers
        // both cases.
        vyn_output_stop(stream.output);
        ASSERT_TRUE(events.WaitFor("deactivate"));
        EXPECT_EQ(events.Last("stop").code, c.code);
    }
}

TEST_F(OutputTest, ServerThatClosesTheConnectionEndsWithDisconnected)
{
    // `true` makes the server accept each connection and then close it.
    LoopbackServer server(true);
    Stream stream(server.Url());
    OutputEvents events(stream.output);
    ASSERT_TRUE(vyn_output_start(stream.output));
    ASSERT_TRUE(events.WaitFor("stop"));
    EXPECT_EQ(events.Last("stop").code, VYN_OUTPUT_DISCONNECTED);
    EXPECT_FALSE(events.Last("stop").text.empty());
    /* A connection that was up ends with "deactivate" after "stop". */
    EXPECT_TRUE(events.WaitFor("deactivate", events.Count("activate")));
}

TEST_F(OutputTest, ReconnectTriesTheConfiguredTimesThenGivesUp)
{
    // Scales waits by 0.01, so the 2 second retry delay lasts about 20 ms.
    TimeScale fast("0.01");
    LoopbackServer server(true);
    Stream stream(server.Url());
    // Sets three retries with a 2 second delay between them.
    vyn_output_set_reconnect_settings(stream.output, 3, 2);
    OutputEvents events(stream.output);

    ASSERT_TRUE(vyn_output_start(stream.output));
    ASSERT_TRUE(events.WaitFor("reconnect"));
    /* From now on the server refuses connections. */
    server.StopListening();
    ASSERT_TRUE(events.WaitFor("stop"));
    EXPECT_EQ(events.Last("stop").code, VYN_OUTPUT_DISCONNECTED);
    // At least three reconnects: the retries allowed, plus any that started while the server still
    // accepted.
    EXPECT_GE(events.Count("reconnect"), 3u);
    // The reconnect signal's code carries the retry delay in seconds, 2 here.
    EXPECT_EQ(events.Last("reconnect").code, 2) << "timeout_sec";
    EXPECT_FALSE(vyn_output_reconnecting(stream.output));
}

TEST_F(OutputTest, ReconnectSucceedsWhenTheServerTakesTheStreamAgain)
{
    TimeScale fast("0.01");
    LoopbackServer flaky(true);
    Stream stream(flaky.Url());
    // Five retries with a 1 second delay, scaled to about 10 ms.
    vyn_output_set_reconnect_settings(stream.output, 5, 1);
    OutputEvents events(stream.output);
    ASSERT_TRUE(vyn_output_start(stream.output));
    /* Every connection is accepted and closed: each reconnect succeeds and
     * the next frame finds the connection gone again. */
    ASSERT_TRUE(events.WaitFor("reconnect_success"));
    vyn_output_stop(stream.output);
    ASSERT_TRUE(events.WaitFor("stop"));
    auto names = events.Names();
    auto first_reconnect = std::find(names.begin(), names.end(), "reconnect");
    auto first_success = std::find(names.begin(), names.end(), "reconnect_success");
    // The first reconnect attempt is raised before its first success.
    EXPECT_LT(first_reconnect, first_success);
}

/* A server that drops the stream: the new connection must carry a stream
 * of its own that a receiver decodes from its first byte, whether the delay
 * is kept across reconnects (as the program's default settings ask, with
 * and without a delay) or not. */
TEST_F(OutputTest, ReconnectedStreamStartsWithAKeyFrameAndCleanTimes)
{
    struct Case {
        const char *name;
        const char *time_scale;
        uint32_t delay_sec;
        uint32_t flags;
    } cases[] = {
        {"no delay, kept", "0.01", 0, VYN_OUTPUT_DELAY_PRESERVE},
        {"no delay", "0.01", 0, 0},
        /* Longer than the two seconds between key frames. */
        {"delay of 3 s, kept", "1", 3, VYN_OUTPUT_DELAY_PRESERVE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimeScale scale(c.time_scale);
        // This server keeps the bytes of each connection apart, read back by index through
        // ConnectionData, and can drop its connections on demand.
        LoopbackServer server(false, 0, true);
        Stream stream(server.Url());
        vyn_output_set_reconnect_settings(stream.output, 5, 1);
        // The delay and its flags are set before start, because the delay is fixed while the
        // output runs.
        vyn_output_set_delay(stream.output, c.delay_sec, c.flags);
        OutputEvents events(stream.output);
        ASSERT_TRUE(vyn_output_start(stream.output));
        // Waits for 45 frames, so encoding is well under way before the connection is dropped.
        ASSERT_TRUE(WaitForFrames(stream.output, 45));
        // Connection 0 must carry 20000 bytes before the drop, giving the first stream enough to
        // decode.
        ASSERT_TRUE(server.WaitForConnectionBytes(0, 20000, std::chrono::seconds(20)));
        server.DropConnections();
        ASSERT_TRUE(events.WaitFor("reconnect_success"));
        // Connection 1 is the reconnected stream; 100000 bytes give it many frames to check.
        ASSERT_TRUE(server.WaitForConnectionBytes(1, 100000, std::chrono::seconds(20)));
        vyn_output_stop(stream.output);
        // The stop can wait out a 3 second delay, so the wait here is longer than the default.
        ASSERT_TRUE(events.WaitFor("stop", 1, std::chrono::seconds(20)));
        EXPECT_EQ(events.Last("stop").code, 0);

        TempDir dir;
        Received first = Receive(server.ConnectionData(0), dir.File("first.ts"));
        Received second = Receive(server.ConnectionData(1), dir.File("second.ts"));
        const Received::Packet *first_video = first.FirstVideo();
        ASSERT_TRUE(first_video);
        ASSERT_FALSE(second.packets.empty());
        /* No time of either stream is before its start: MPEG-TS times wrap
         * at 2^33 ticks of 90 kHz, where such a time would read as a day. */
        for (const Received *received : {&first, &second})
            for (const Received::Packet &p : received->packets)
                EXPECT_TRUE(p.pts >= 0.0 && p.pts < 60.0)
                    << (p.video ? "a frame" : "a sound") << " at " << p.pts << " s";
        /* Its first frame is a key frame at the time the first stream
         * started; what the receiver gets before it is the sound of that
         * time (a packet sent for the old stream would be later). */
        const Received::Packet *start = second.FirstVideo();
        ASSERT_TRUE(start);
        EXPECT_TRUE(start->keyframe) << "the first frame, at " << start->pts << " s";
        // Within 1 ms of the first stream's first frame, so the new connection starts its times at
        // the same point as the first one.
        EXPECT_NEAR(start->pts, first_video->pts, 0.001);
        // Walks the packets before the first frame; each is audio, and none may be more than 0.25
        // s later than that frame.
        for (const Received::Packet *p = second.packets.data(); p != start; p++)
            EXPECT_LT(p->pts, start->pts + 0.25) << "an audio packet at " << p->pts << " s comes first";
        double last = -1.0;
        int video_packets = 0;
        // Video times must rise strictly from one packet to the next; `last` starts at -1.0, so a
        // first frame at 0.0 passes.
        for (const Received::Packet &p : second.packets) {
            if (!p.video)
                continue;
            EXPECT_GT(p.pts, last);
            last = p.pts;
            video_packets++;
        }
        /* Every frame decodes, and the decoder complains of nothing. */
        EXPECT_GE(video_packets, 10);
        EXPECT_EQ(second.frames, video_packets);
        EXPECT_TRUE(second.errors.empty()) << second.errors.front();
    }
}

TEST_F(OutputTest, StartIsRefusedWithoutWhatTheOutputNeeds)
{
    // With no encoders or service attached, start has to fail at once.
    vyn_output_t *output = vyn_output_create("rtmp_output", "adv_stream", nullptr, nullptr);
    OutputEvents events(output);
    EXPECT_FALSE(vyn_output_start(output));
    // A refused start must set a last-error text that is not empty.
    EXPECT_STRNE(vyn_output_get_last_error(output), "");

    Encoders encoders;
    encoders.AttachTo(output);
    EXPECT_FALSE(vyn_output_start(output)) << "no service";
    // Refused starts raise no signal at all, not even "starting".
    EXPECT_EQ(events.Names(), Names{});
    EXPECT_FALSE(vyn_output_active(output));
    vyn_output_release(output);

    // An unknown output type yields null rather than an output.
    EXPECT_EQ(vyn_output_create("no_such_output", "x", nullptr, nullptr), nullptr);
}

TEST_F(OutputTest, InvalidEncoderSettingsEndWithTheEncodeErrorCode)
{
    LoopbackServer server;
    Stream stream(server.Url());
    // CBR with a bitrate of 0 is settings the video encoder cannot start with.
    auto bad = Settings("{\"rate_control\":\"CBR\",\"bitrate\":0}");
    vyn_encoder_update(stream.encoders.video, bad);
    OutputEvents events(stream.output);
    ASSERT_TRUE(vyn_output_start(stream.output));
    ASSERT_TRUE(events.WaitFor("stop"));
    EXPECT_EQ(events.Last("stop").code, VYN_OUTPUT_ENCODE_ERROR);
    // The stop text must name the failing video encoder, "test_x264".
    EXPECT_NE(events.Last("stop").text.find("test_x264"), std::string::npos);
    EXPECT_FALSE(vyn_encoder_active(stream.encoders.video));
    EXPECT_FALSE(vyn_encoder_active(stream.encoders.audio));
    // The encoder failure ends the start before the output connects to the server.
    EXPECT_EQ(server.Accepted(), 0);
}

TEST_F(OutputTest, EncodersAreActiveAndPairedOnlyWhileTheOutputRuns)
{
    LoopbackServer server;
    Stream stream(server.Url());
    /* A second audio track (the VOD track) runs with the stream. */
    vyn_encoder_t *vod = vyn_audio_encoder_create("ffmpeg_aac", "simple_archive_aac", nullptr, 1, nullptr);
    vyn_output_set_audio_encoder(stream.output, vod, 1);
    // The getter hands back a reference the test must release, as the next lines do.
    vyn_encoder_t *track1 = vyn_output_get_audio_encoder(stream.output, 1);
    EXPECT_EQ(track1, vod);
    vyn_encoder_release(track1);
    OutputEvents events(stream.output);
    ASSERT_TRUE(vyn_output_start(stream.output));
    ASSERT_TRUE(events.WaitFor("start"));
    EXPECT_TRUE(vyn_encoder_active(stream.encoders.video));
    EXPECT_TRUE(vyn_encoder_active(stream.encoders.audio));
    EXPECT_TRUE(vyn_encoder_active(vod));
    // While the output runs, the video encoder is paired with the first-track audio encoder.
    vyn_encoder_t *paired = vyn_encoder_get_paired_encoder(stream.encoders.video);
    EXPECT_EQ(paired, stream.encoders.audio);
    vyn_encoder_release(paired);

    /* Encoders cannot change while the output runs. */
    vyn_output_set_video_encoder(stream.output, nullptr);
    vyn_encoder_t *still = vyn_output_get_video_encoder(stream.output);
    EXPECT_EQ(still, stream.encoders.video);
    vyn_encoder_release(still);

    vyn_output_stop(stream.output);
    ASSERT_TRUE(events.WaitFor("deactivate"));
    EXPECT_FALSE(vyn_encoder_active(stream.encoders.video));
    EXPECT_FALSE(vyn_encoder_active(vod));
    // Pairing ends with the stop; null is returned, so there is nothing to release.
    EXPECT_EQ(vyn_encoder_get_paired_encoder(stream.encoders.video), nullptr);
    // Track 1 is detached before its encoder is released.
    vyn_output_set_audio_encoder(stream.output, nullptr, 1);
    vyn_encoder_release(vod);
}

TEST_F(OutputTest, DelayIsInForceBetweenStartingAndTheEndOfStopping)
{
    // Scales time by 0.05, so the 4 second delay lasts 200 ms.
    TimeScale fast("0.05");
    LoopbackServer server;
    Stream stream(server.Url());
    vyn_output_set_delay(stream.output, 4, VYN_OUTPUT_DELAY_PRESERVE);
    OutputEvents events(stream.output);
    ASSERT_TRUE(vyn_output_start(stream.output));
    ASSERT_TRUE(events.WaitFor("start"));
    // The "starting" signal already carries the delay in force, 4 s.
    EXPECT_EQ(events.Last("starting").active_delay, 4u);

    auto before = std::chrono::steady_clock::now();
    vyn_output_stop(stream.output);
    ASSERT_TRUE(events.WaitFor("stop"));
    EXPECT_EQ(events.Last("stopping").active_delay, 4u);
    /* The stop waits out the delay (4 s scaled to 200 ms). */
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(150));
    // Once stopped, the output reports no active delay.
    EXPECT_EQ(vyn_output_get_active_delay(stream.output), 0u);
}

TEST_F(OutputTest, ForceStopDuringTheDelayStillEndsWithStop)
{
    TimeScale slow("1");
    LoopbackServer server;
    Stream stream(server.Url());
    // A 600 second delay at real time, with flags 0: a graceful stop would wait out ten minutes.
    vyn_output_set_delay(stream.output, 600, 0);
    OutputEvents events(stream.output);
    ASSERT_TRUE(vyn_output_start(stream.output));
    ASSERT_TRUE(events.WaitFor("start"));
    vyn_output_stop(stream.output);
    ASSERT_TRUE(events.WaitFor("stopping"));
    vyn_output_force_stop(stream.output);
    // The force stop must end the wait within 5 s and still raise "stop" with code 0.
    ASSERT_TRUE(events.WaitFor("stop", 1, std::chrono::milliseconds(5000)));
    EXPECT_EQ(events.Last("stop").code, 0);
}

TEST_F(OutputTest, CallbacksMayCallBackIntoTheOutputWithoutDeadlock)
{
    LoopbackServer server;
    Stream stream(server.Url());
    struct Probe {
        vyn_output_t *output;
        // Atomic because the handler sets it on the signal thread while the test reads it on its
        // own.
        std::atomic<bool> done{false};
    } probe{stream.output};
    /* A "start" handler that reads everything a GUI reads and stops. */
    VYNSignal on_start(
        vyn_output_get_signal_handler(stream.output), "start",
        [](void *param, calldata_t *) {
            auto *p = static_cast<Probe *>(param);
            (void)vyn_output_active(p->output);
            (void)vyn_output_get_total_bytes(p->output);
            (void)vyn_output_get_last_error(p->output);
            (void)vyn_output_get_congestion(p->output);
            // A null settings update is one of the calls made from inside the handler; it must not
            // deadlock.
            vyn_output_update(p->output, nullptr);
            // Stopping from inside the "start" handler must not deadlock; the test then sees
            // "stop" with code 0.
            vyn_output_stop(p->output);
            p->done = true;
        },
        &probe);
    OutputEvents events(stream.output);
    ASSERT_TRUE(vyn_output_start(stream.output));
    ASSERT_TRUE(events.WaitFor("stop"));
    EXPECT_TRUE(probe.done.load());
    EXPECT_EQ(events.Last("stop").code, 0);
}

TEST_F(OutputTest, ReleasingARunningOutputStopsIt)
{
    LoopbackServer server;
    // Allocated on the heap so it can be destroyed while the output is still streaming.
    auto *stream = new Stream(server.Url());
    ASSERT_TRUE(vyn_output_start(stream->output));
    ASSERT_TRUE(server.WaitForBytes(1000));
    delete stream; /* releases the only reference */
    /* The engine's allocations are checked at tear-down. */
}

TEST_F(OutputTest, RestartCountsBytesFromZeroAgain)
{
    LoopbackServer server;
    Stream stream(server.Url());
    OutputEvents events(stream.output);
    ASSERT_TRUE(vyn_output_start(stream.output));
    ASSERT_TRUE(server.WaitForBytes(50000));
    vyn_output_stop(stream.output);
    ASSERT_TRUE(events.WaitFor("deactivate"));
    uint64_t first = vyn_output_get_total_bytes(stream.output);

    ASSERT_TRUE(vyn_output_start(stream.output));
    ASSERT_TRUE(events.WaitFor("start", 2));
    // The second run's count is checked right after "start", so it must be below the 50000 or more
    // bytes of the first run, proving the count starts again from zero.
    EXPECT_LT(vyn_output_get_total_bytes(stream.output), first);
    vyn_output_stop(stream.output);
    ASSERT_TRUE(events.WaitFor("deactivate", 2));
}

/* ------------------------------------------------------------------ */
/* Recordings */

struct ContainerCase {
    const char *extension;
    const char *format;
};

class RecordingFormatTest : public OutputTest, public ::testing::WithParamInterface<ContainerCase>
{
};

TEST_P(RecordingFormatTest, RecordingIsAValidContainerOfTheConfiguredFormat)
{
    TempDir dir;
    std::string path = dir.File(std::string("clip.") + GetParam().extension);
    Recording rec(path);
    OutputEvents events(rec.output);
    ASSERT_TRUE(vyn_output_start(rec.output));
    // Waits for "writing" before counting frames, so the file has been opened.
    ASSERT_TRUE(events.WaitFor("writing"));
    ASSERT_TRUE(WaitForFrames(rec.output, 15));
    // Video output runs only while the recording is active.
    EXPECT_TRUE(vyn_video_active());
    vyn_output_stop(rec.output);
    ASSERT_TRUE(events.WaitFor("deactivate"));
    EXPECT_EQ(events.Last("stop").code, 0);
    EXPECT_FALSE(vyn_video_active());

    // The finished file is read back with ffprobe to check its format name and stream codecs.
    Probe probe = RunProbe(path);
    ASSERT_TRUE(probe.ok()) << path;
    EXPECT_EQ(probe.format, GetParam().format);
    EXPECT_EQ(probe.codecs, (std::vector<std::string>{"h264", "aac"}));
    EXPECT_GT(vyn_output_get_total_bytes(rec.output), 0u);
}

// Each case is named by its extension, so a failure names the container.
INSTANTIATE_TEST_SUITE_P(Containers, RecordingFormatTest,
                         ::testing::Values(ContainerCase{"mkv", "matroska,webm"},
                                           ContainerCase{"mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
                                           ContainerCase{"mov", "mov,mp4,m4a,3gp,3g2,mj2"}, ContainerCase{"flv", "flv"},
                                           ContainerCase{"ts", "mpegts"}),
                         [](const ::testing::TestParamInfo<ContainerCase> &info) { return info.param.extension; });

TEST_F(OutputTest, RecordingPathProblemsEndWithTheirStopCode)
{
    TempDir dir;
    // 1 MiB of free space, a figure the output must reject at start with the no-space code.
    uint64_t tiny = 1024 * 1024;
    struct Case {
        std::string path;
        // A null pointer leaves the real free disk space in effect.
        const uint64_t *free_space;
        long long code;
    } cases[] = {
        {dir.File("missing/clip.mkv"), nullptr, VYN_OUTPUT_BAD_PATH},
        {"", nullptr, VYN_OUTPUT_BAD_PATH},
        {dir.File("clip.unknownext"), nullptr, VYN_OUTPUT_BAD_PATH},
        {dir.File("full.mkv"), &tiny, VYN_OUTPUT_NO_SPACE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        os_testing_set_free_disk_space(c.free_space);
        Recording rec(c.path);
        OutputEvents events(rec.output);
        ASSERT_TRUE(vyn_output_start(rec.output));
        ASSERT_TRUE(events.WaitFor("stop"));
        EXPECT_EQ(events.Last("stop").code, c.code);
        EXPECT_FALSE(events.Last("stop").text.empty());
        EXPECT_EQ(events.Count("start"), 0u);
        // Resets the faked space after each case, so the next case starts from the real value.
        os_testing_set_free_disk_space(nullptr);
    }
    // A failed start must not create a file, not even an empty one.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{}) << "no file is left behind";
}

TEST_F(OutputTest, DiskFillingUpStopsTheRecordingAndKeepsWhatWasWritten)
{
    TempDir dir;
    std::string path = dir.File("clip.mkv");
    Recording rec(path);
    OutputEvents events(rec.output);
    ASSERT_TRUE(vyn_output_start(rec.output));
    ASSERT_TRUE(WaitForFrames(rec.output, 10));
    // Dropping the reported free space to 1 KiB in mid-recording ends it with the no-space code.
    uint64_t tiny = 1024;
    os_testing_set_free_disk_space(&tiny);
    ASSERT_TRUE(events.WaitFor("stop"));
    EXPECT_EQ(events.Last("stop").code, VYN_OUTPUT_NO_SPACE);
    os_testing_set_free_disk_space(nullptr);
    Probe probe = RunProbe(path);
    EXPECT_TRUE(probe.ok());
    // What was written before the stop is still a readable file holding both its streams.
    EXPECT_EQ(probe.codecs.size(), 2u);
}

TEST_F(OutputTest, SplitFileStartsANewValidFileAndReportsIt)
{
    TempDir dir;
    std::string first = dir.File("part.mkv");
    // Splitting writes new files into `dir` named by the time pattern, so the next name starts
    // with "next ".
    std::string json = "{\"split_file\":true,\"directory\":\"" + dir.path + "\",\"format\":\"next %hh-%mm-%ss\"," +
                       "\"extension\":\"mkv\"}";
    Recording rec(first, json.c_str());
    OutputEvents events(rec.output);
    ASSERT_TRUE(vyn_output_start(rec.output));
    ASSERT_TRUE(WaitForFrames(rec.output, 5));

    // The call data lives in this 128-byte stack buffer, so no free follows.
    uint8_t stack[128];
    calldata_t cd;
    calldata_init_fixed(&cd, stack, sizeof(stack));
    ASSERT_TRUE(proc_handler_call(vyn_output_get_proc_handler(rec.output), "split_file", &cd));
    // The proc answers true in "split_file_enabled" because splitting is on.
    EXPECT_TRUE(calldata_bool(&cd, "split_file_enabled"));
    ASSERT_TRUE(events.WaitFor("file_changed"));
    std::string next = events.Last("file_changed").text;
    EXPECT_NE(next, first);
    // `rfind` at position 0 is a prefix test: the new file sits in `dir` and its name starts with
    // "next ".
    EXPECT_EQ(next.rfind(dir.path + "/next ", 0), 0u) << next;
    int frames = vyn_output_get_total_frames(rec.output);
    // Five more frames go into the new file before the stop, so both files hold media.
    ASSERT_TRUE(WaitForFrames(rec.output, frames + 5));
    vyn_output_stop(rec.output);
    ASSERT_TRUE(events.WaitFor("stop"));
    EXPECT_EQ(events.Last("stop").code, 0);

    EXPECT_TRUE(RunProbe(first).ok());
    EXPECT_TRUE(RunProbe(next).ok());
}

TEST_F(OutputTest, SplitFileAnswersFalseWhenSplittingIsOff)
{
    TempDir dir;
    Recording rec(dir.File("clip.mkv"));
    uint8_t stack[128];
    calldata_t cd;
    calldata_init_fixed(&cd, stack, sizeof(stack));
    // Set to true first, so that reading false afterwards proves the proc wrote the answer.
    calldata_set_bool(&cd, "split_file_enabled", true);
    ASSERT_TRUE(proc_handler_call(vyn_output_get_proc_handler(rec.output), "split_file", &cd));
    EXPECT_FALSE(calldata_bool(&cd, "split_file_enabled"));
}

TEST_F(OutputTest, PausedRecordingRaisesPauseAndUnpause)
{
    TempDir dir;
    Recording rec(dir.File("clip.mkv"));
    OutputEvents events(rec.output);
    // Pausing is refused while the output is not running.
    EXPECT_FALSE(vyn_output_pause(rec.output, true)) << "not running";
    ASSERT_TRUE(vyn_output_start(rec.output));
    ASSERT_TRUE(events.WaitFor("start"));
    ASSERT_TRUE(vyn_output_pause(rec.output, true));
    // The paused state is already set when the call returns, before the "pause" signal arrives.
    EXPECT_TRUE(vyn_output_paused(rec.output));
    ASSERT_TRUE(events.WaitFor("pause"));
    ASSERT_TRUE(vyn_output_pause(rec.output, false));
    ASSERT_TRUE(events.WaitFor("unpause"));
    EXPECT_FALSE(vyn_output_paused(rec.output));
    vyn_output_stop(rec.output);
    ASSERT_TRUE(events.WaitFor("stop"));

    /* Streams cannot pause. */
    vyn_output_t *stream = vyn_output_create("rtmp_output", "s", nullptr, nullptr);
    EXPECT_FALSE(vyn_output_pause(stream, true));
    vyn_output_release(stream);
}

TEST_F(OutputTest, ReplayBufferSavesTheLastSecondsIntoAValidFile)
{
    TempDir dir;
    std::string json = "{\"directory\":\"" + dir.path + "\",\"format\":\"Replay %hh-%mm-%ss\",\"extension\":\"mp4\"," +
                       "\"max_time_sec\":1}";
    auto s = Settings(json.c_str());
    vyn_output_t *replay = vyn_output_create("replay_buffer", "ReplayBuffer", s, nullptr);
    Encoders encoders;
    encoders.AttachTo(replay);
    OutputEvents events(replay);
    ASSERT_TRUE(vyn_output_start(replay));
    ASSERT_TRUE(WaitForFrames(replay, 45));
    // Until "save" is called, the buffer writes no file.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{}) << "nothing is written before a save";

    calldata_t cd;
    // One call data block serves every proc call below and is freed once at the end.
    calldata_init(&cd);
    ASSERT_TRUE(proc_handler_call(vyn_output_get_proc_handler(replay), "save", &cd));
    ASSERT_TRUE(events.WaitFor("saved"));
    ASSERT_TRUE(proc_handler_call(vyn_output_get_proc_handler(replay), "get_last_replay", &cd));
    // "get_last_replay" returns the path of the last saved replay, which lies in `dir` and begins
    // with "Replay ".
    std::string path = calldata_get_string(&cd, "path");
    EXPECT_EQ(path.rfind(dir.path + "/Replay ", 0), 0u) << path;

    /* A second save within the same second makes a second file. */
    ASSERT_TRUE(proc_handler_call(vyn_output_get_proc_handler(replay), "save", &cd));
    ASSERT_TRUE(events.WaitFor("saved", 2));
    ASSERT_TRUE(proc_handler_call(vyn_output_get_proc_handler(replay), "get_last_replay", &cd));
    std::string second = calldata_get_string(&cd, "path");
    EXPECT_NE(second, path);
    calldata_free(&cd);

    vyn_output_stop(replay);
    ASSERT_TRUE(events.WaitFor("stop"));
    vyn_output_release(replay);
    // Both saves are read back after the output is released, so the files are complete.
    EXPECT_TRUE(RunProbe(second).ok());

    Probe probe = RunProbe(path);
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(probe.codecs, (std::vector<std::string>{"h264", "aac"}));
}

TEST_F(OutputTest, LosslessFfmpegOutputWritesAnAviWithItsCodecs)
{
    TempDir dir;
    std::string path = dir.File("lossless.avi");
    // This output takes its own codec names and scaling from its settings, so no Encoders are
    // attached.
    std::string json = "{\"url\":\"" + path +
                       "\",\"format_name\":\"avi\",\"video_encoder\":\"utvideo\",\"audio_encoder\":\"pcm_s16le\","
                       "\"scale_width\":320,\"scale_height\":180}";
    auto s = Settings(json.c_str());
    vyn_output_t *out = vyn_output_create("ffmpeg_output", "simple_ffmpeg_output", s, nullptr);
    OutputEvents events(out);
    ASSERT_TRUE(vyn_output_start(out));
    ASSERT_TRUE(WaitForFrames(out, 5));
    vyn_output_stop(out);
    ASSERT_TRUE(events.WaitFor("stop"));
    EXPECT_EQ(events.Last("stop").code, 0);
    vyn_output_release(out);

    Probe probe = RunProbe(path);
    EXPECT_EQ(probe.format, "avi");
    // ffprobe must report the AVI container with the utvideo and pcm_s16le codecs asked for.
    EXPECT_EQ(probe.codecs, (std::vector<std::string>{"utvideo", "pcm_s16le"}));
}

TEST_F(OutputTest, NullOutputRunsItsEncodersAndEndsWithDeactivate)
{
    vyn_output_t *null_out = vyn_output_create("null_output", "null", nullptr, nullptr);
    // Without encoders, the null output refuses to start.
    EXPECT_FALSE(vyn_output_start(null_out)) << "no encoders";
    Encoders encoders;
    encoders.AttachTo(null_out);
    int video = 0, audio = 0;
    vyn_output_set_media(null_out, reinterpret_cast<video_t *>(&video), reinterpret_cast<audio_t *>(&audio));
    OutputEvents events(null_out);
    EXPECT_FALSE(vyn_video_active());
    ASSERT_TRUE(vyn_output_start(null_out));
    ASSERT_TRUE(events.WaitFor("start"));
    EXPECT_TRUE(vyn_video_active());
    EXPECT_TRUE(vyn_encoder_active(encoders.video));
    vyn_output_stop(null_out);
    ASSERT_TRUE(events.WaitFor("deactivate"));
    // "deactivate" is the last signal the null output raises on a clean stop.
    EXPECT_EQ(events.Names().back(), "deactivate");
    EXPECT_FALSE(vyn_video_active());
    EXPECT_FALSE(vyn_encoder_active(encoders.video));
    vyn_output_release(null_out);
}

TEST_F(OutputTest, NullOutputWithBadEncoderSettingsStillEndsWithDeactivate)
{
    vyn_output_t *null_out = vyn_output_create("null_output", "null", nullptr, nullptr);
    // A video bitrate of 0 makes the encoder settings bad, so the start later fails.
    Encoders encoders(0);
    encoders.AttachTo(null_out);
    OutputEvents events(null_out);
    ASSERT_TRUE(vyn_output_start(null_out));
    /* The encoder test waits for "deactivate" without a time limit. */
    ASSERT_TRUE(events.WaitFor("deactivate"));
    // The encode error reaches the stop signal before the output deactivates.
    EXPECT_EQ(events.Last("stop").code, VYN_OUTPUT_ENCODE_ERROR);
    vyn_output_release(null_out);
}

TEST_F(OutputTest, VirtualCameraNeedsVideoToStart)
{
    vyn_output_t *vcam = vyn_output_create("virtualcam_output", "virtualcam_output", nullptr, nullptr);
    EXPECT_FALSE(vyn_output_start(vcam));
    // Without video the start is refused with this exact text.
    EXPECT_STREQ(vyn_output_get_last_error(vcam), "No video is set.");
    int view_video = 0;
    vyn_output_set_media(vcam, reinterpret_cast<video_t *>(&view_video), nullptr);
    OutputEvents events(vcam);
    ASSERT_TRUE(vyn_output_start(vcam));
    ASSERT_TRUE(events.WaitFor("start"));
    EXPECT_TRUE(vyn_video_active());
    vyn_output_stop(vcam);
    ASSERT_TRUE(events.WaitFor("stop"));
    EXPECT_EQ(events.Last("stop").code, 0);
    /* The program detaches the media after the stop. */
    vyn_output_set_media(vcam, nullptr, nullptr);
    EXPECT_EQ(vyn_output_video(vcam), nullptr);
    vyn_output_release(vcam);
}

/* ------------------------------------------------------------------ */
/* The scripted test output */

namespace
{

// Fills a fresh call data block through `fill`, calls the named proc on the output, expects the
// proc to exist and run, and frees the block.
void CallProc(vyn_output_t *output, const char *name, const std::function<void(calldata_t *)> &fill)
{
    calldata_t cd;
    calldata_init(&cd);
    fill(&cd);
    EXPECT_TRUE(proc_handler_call(vyn_output_get_proc_handler(output), name, &cd)) << name;
    calldata_free(&cd);
}

} // namespace

TEST_F(OutputTest, ScriptedOutputRaisesWhatTheTestAsksFromItsOwnThread)
{
    vyn_output_t *out = vyn_output_create("test_output", "test", nullptr, nullptr);
    OutputEvents events(out);
    ASSERT_TRUE(vyn_output_start(out));
    ASSERT_TRUE(events.WaitFor("start"));

    // The script asks the output to raise "reconnect" carrying a 7 second timeout.
    CallProc(out, "script_reconnect", [](calldata_t *cd) { calldata_set_int(cd, "timeout_sec", 7); });
    ASSERT_TRUE(events.WaitFor("reconnect"));
    EXPECT_EQ(events.Last("reconnect").code, 7);
    // The output reports reconnecting until "reconnect_success" is raised.
    EXPECT_TRUE(vyn_output_reconnecting(out));
    CallProc(out, "script_reconnect_success", [](calldata_t *) {});
    ASSERT_TRUE(events.WaitFor("reconnect_success"));
    EXPECT_FALSE(vyn_output_reconnecting(out));

    CallProc(out, "script_file_changed", [](calldata_t *cd) { calldata_set_string(cd, "next_file", "/x/b.mkv"); });
    ASSERT_TRUE(events.WaitFor("file_changed"));
    EXPECT_EQ(events.Last("file_changed").text, "/x/b.mkv");

    // Stats set by script are read back straight through the public getters, with no signal
    // between.
    CallProc(out, "script_stats", [](calldata_t *cd) {
        calldata_set_int(cd, "total_bytes", 123456);
        calldata_set_int(cd, "dropped_frames", 3);
        calldata_set_int(cd, "total_frames", 300);
        calldata_set_float(cd, "congestion", 0.25);
        calldata_set_int(cd, "connect_time_ms", 42);
    });
    EXPECT_EQ(vyn_output_get_total_bytes(out), 123456u);
    EXPECT_EQ(vyn_output_get_frames_dropped(out), 3);
    EXPECT_EQ(vyn_output_get_total_frames(out), 300);
    EXPECT_FLOAT_EQ(vyn_output_get_congestion(out), 0.25f);
    EXPECT_EQ(vyn_output_get_connect_time_ms(out), 42);

    CallProc(out, "script_fail", [](calldata_t *cd) {
        calldata_set_int(cd, "code", -42);
        calldata_set_string(cd, "last_error", "scripted failure");
    });
    ASSERT_TRUE(events.WaitFor("stop"));
    // The scripted code -42 must reach the stop signal unchanged.
    EXPECT_EQ(events.Last("stop").code, -42) << "codes pass through unchanged";
    EXPECT_EQ(events.Last("stop").text, "scripted failure");
    // A scripted failure stops with no "stopping" signal first.
    EXPECT_EQ(events.Count("stopping"), 0u);
    // Each scripted signal is raised on the output's own thread, not on the test's.
    for (const char *name : {"reconnect", "reconnect_success", "file_changed", "stop"})
        EXPECT_NE(events.Last(name).thread, std::this_thread::get_id()) << name;
    vyn_output_release(out);
}

TEST_F(OutputTest, ScriptedOutputStartResultAndStartFailure)
{
    auto refuse = Settings("{\"start_result\":false,\"last_error\":\"refused\"}");
    vyn_output_t *out = vyn_output_create("test_output", "test", refuse, nullptr);
    OutputEvents events(out);
    // With start_result false, the start call itself fails and reports the scripted last error.
    EXPECT_FALSE(vyn_output_start(out));
    EXPECT_STREQ(vyn_output_get_last_error(out), "refused");

    // The 50 ms delay makes the failure arrive after start has returned true, as a "stop" with no
    // "activate".
    auto fail = Settings("{\"start_result\":true,\"start_delay_ms\":50,\"start_code\":-6,\"last_error\":\"nope\"}");
    // The same output is updated and started again after the refused start.
    vyn_output_update(out, fail);
    ASSERT_TRUE(vyn_output_start(out));
    ASSERT_TRUE(events.WaitFor("deactivate"));
    EXPECT_EQ(events.Names(), (Names{"starting", "stop", "deactivate"}));
    EXPECT_EQ(events.Last("stop").code, VYN_OUTPUT_UNSUPPORTED);
    EXPECT_EQ(events.Last("stop").text, "nope");
    vyn_output_release(out);
}

TEST_F(OutputTest, ScriptedOutputWithAStartThatWaitsEndsWithoutStartingWhenStopped)
{
    // Two ways a start can hang: held back until told, or delayed by 600000 ms, ten minutes. Each
    // is stopped both gracefully and by force.
    struct Case {
        const char *settings;
        bool force;
    } cases[] = {
        {"{\"start_withheld\":true}", false},
        {"{\"start_withheld\":true}", true},
        {"{\"start_delay_ms\":600000}", false},
        {"{\"start_delay_ms\":600000}", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.settings) + (c.force ? " forced" : ""));
        auto settings = Settings(c.settings);
        vyn_output_t *out = vyn_output_create("test_output", "test", settings, nullptr);
        OutputEvents events(out);
        ASSERT_TRUE(vyn_output_start(out));
        ASSERT_TRUE(events.WaitFor("starting"));
        if (c.force)
            vyn_output_force_stop(out);
        else
            vyn_output_stop(out);
        ASSERT_TRUE(events.WaitFor("deactivate"));
        // A stop before the start comes through ends with "stop" and "deactivate" only, with a
        // success code.
        EXPECT_EQ(events.Names(), (Names{"starting", "stop", "deactivate"}));
        EXPECT_EQ(events.Last("stop").code, VYN_OUTPUT_SUCCESS);
        EXPECT_FALSE(vyn_output_active(out));
        // The output never started, so video is not left running.
        EXPECT_FALSE(vyn_video_active());
        vyn_output_release(out);
    }

    /* A delay that runs out starts the output. */
    auto delayed = Settings("{\"start_delay_ms\":1}");
    vyn_output_t *out = vyn_output_create("test_output", "test", delayed, nullptr);
    OutputEvents events(out);
    ASSERT_TRUE(vyn_output_start(out));
    ASSERT_TRUE(events.WaitFor("start"));
    vyn_output_stop(out);
    ASSERT_TRUE(events.WaitFor("deactivate"));
    EXPECT_EQ(events.Names(), (Names{"starting", "activate", "start", "stopping", "stop", "deactivate"}));
    vyn_output_release(out);
}

TEST_F(OutputTest, ScriptedOutputsCreatedElsewhereStartFromTheSettingsATestGives)
{
    auto given = Settings("{\"start_withheld\":true}");
    // Defaults given here apply to test outputs created while they are set; clearing them with
    // null leaves later outputs plain.
    vyn_test_set_test_output_defaults(given);
    vyn_output_t *withheld = vyn_output_create("test_output", "made by the caller", nullptr, nullptr);
    vyn_test_set_test_output_defaults(nullptr);
    vyn_output_t *plain = vyn_output_create("test_output", "made later", nullptr, nullptr);

    /* The caller's own settings keep what the test gave. */
    auto own = Settings("{\"bind_ip\":\"default\"}");
    // An update with the caller's own settings keeps the withheld start given at creation.
    vyn_output_update(withheld, own);
    OutputEvents withheldEvents(withheld);
    OutputEvents plainEvents(plain);
    ASSERT_TRUE(vyn_output_start(withheld));
    ASSERT_TRUE(vyn_output_start(plain));
    ASSERT_TRUE(plainEvents.WaitFor("start"));
    ASSERT_TRUE(withheldEvents.WaitFor("starting"));
    vyn_output_stop(plain);
    vyn_output_force_stop(withheld);
    ASSERT_TRUE(withheldEvents.WaitFor("deactivate"));
    ASSERT_TRUE(plainEvents.WaitFor("deactivate"));
    // The withheld output never raised "start", though the plain one did.
    EXPECT_EQ(withheldEvents.Count("start"), 0u);
    vyn_output_release(withheld);
    vyn_output_release(plain);
}

TEST_F(OutputTest, WeakOutputsAndHotkeyData)
{
    // The hotkey record gives only the key, with no modifiers.
    auto hotkeys = Settings("{\"ReplayBuffer.Save\":[{\"key\":\"VYN_KEY_F5\"}]}");
    vyn_output_t *out = vyn_output_create("replay_buffer", "ReplayBuffer", nullptr, hotkeys);
    vyn_weak_output_t *weak = vyn_output_get_weak_output(out);
    // Getting a strong output from the weak one adds a reference, released on the next line.
    vyn_output_t *strong = vyn_weak_output_get_output(weak);
    EXPECT_EQ(strong, out);
    vyn_output_release(strong);
    /* Loaded from a record that left the modifiers out, saved with each. */
    VYNDataAutoRelease saved = vyn_hotkeys_save_output(out);
    // The saved record spells out every modifier as false, in sorted key order.
    EXPECT_STREQ(vyn_data_get_json(saved), "{\"ReplayBuffer.Save\":[{\"alt\":false,\"command\":false,\"control\":false,"
                                           "\"key\":\"VYN_KEY_F5\",\"shift\":false}]}");
    EXPECT_STREQ(vyn_output_get_name(out), "ReplayBuffer");
    vyn_output_release(out);
    // After the last reference goes, the weak reference yields null.
    EXPECT_EQ(vyn_weak_output_get_output(weak), nullptr);
    vyn_weak_output_release(weak);
}

TEST_F(OutputTest, ReplayBufferHotkeySavesAReplay)
{
    TempDir dir;
    std::string json = "{\"directory\":\"" + dir.path + "\",\"extension\":\"mkv\",\"max_time_sec\":1}";
    auto s = Settings(json.c_str());
    auto hotkeys = Settings("{\"ReplayBuffer.Save\":[{\"key\":\"VYN_KEY_F5\"}]}");
    vyn_output_t *replay = vyn_output_create("replay_buffer", "Replay Buffer", s, hotkeys);
    Encoders encoders;
    encoders.AttachTo(replay);

    /* The hotkey is the output's, found through its weak reference. */
    struct Found {
        vyn_output_t *output;
        bool found = false;
    } found{replay};
    vyn_enum_hotkeys(
        [](void *data, vyn_hotkey_id, vyn_hotkey_t *key) {
            auto *f = static_cast<Found *>(data);
            if (strcmp(vyn_hotkey_get_name(key), "ReplayBuffer.Save") != 0)
                return true;
            EXPECT_EQ(vyn_hotkey_get_registerer_type(key), VYN_HOTKEY_REGISTERER_OUTPUT);
            // The registerer of an output hotkey is the output's weak reference, turned into a
            // strong one to compare.
            auto *weak = static_cast<vyn_weak_output_t *>(vyn_hotkey_get_registerer(key));
            vyn_output_t *owner = vyn_weak_output_get_output(weak);
            f->found = owner == f->output;
            vyn_output_release(owner);
            return false;
        },
        &found);
    EXPECT_TRUE(found.found);

    OutputEvents events(replay);
    ASSERT_TRUE(vyn_output_start(replay));
    ASSERT_TRUE(WaitForFrames(replay, 10));
    // No modifiers, only F5, pressed and then released.
    vyn_key_combination_t f5 = {0, vyn_key_from_name("VYN_KEY_F5")};
    vyn_hotkey_inject_event(f5, true);
    vyn_hotkey_inject_event(f5, false);
    ASSERT_TRUE(events.WaitFor("saved"));
    vyn_output_stop(replay);
    ASSERT_TRUE(events.WaitFor("deactivate"));
    vyn_output_release(replay);
    // Exactly one replay file is written by the single key press.
    ASSERT_EQ(dir.Files().size(), 1u);
    EXPECT_TRUE(RunProbe(dir.File(dir.Files()[0])).ok());
}

TEST_F(OutputTest, HoldersKeepAndDropTheirReferences)
{
    VYNOutputAutoRelease created = vyn_output_create("test_output", "held", nullptr, nullptr);
    VYNWeakOutputAutoRelease weak = vyn_output_get_weak_output(created);
    {
        // Each holder built from a raw pointer or copied from another takes a reference of its own
        // and drops it at the end of this scope.
        VYNOutput copy = created.Get();
        VYNOutput second = copy;
        EXPECT_EQ(second.Get(), created.Get());
    }
    // Assigning null drops the last reference, so the weak reference then yields null.
    created = nullptr;
    EXPECT_EQ(vyn_weak_output_get_output(weak), nullptr) << "the holders released every reference";

    VYNEncoderAutoRelease enc = vyn_video_encoder_create("vyn_x264", "e", nullptr, nullptr);
    // Holders of encoders and services follow the same rule; the engine's allocation check at
    // tear-down catches any reference left behind.
    VYNEncoder held = enc.Get();
    VYNServiceAutoRelease service = vyn_service_create("rtmp_custom", "s", nullptr, nullptr);
    VYNService held_service = service.Get();
    EXPECT_EQ(held_service.Get(), service.Get());
}
