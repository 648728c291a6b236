/* Recording the program in real time: a 1280x720 canvas at 30 frames a
 * second on the OpenGL module (llvmpipe where there is no GPU), with moving
 * boxes and a tone, recorded to Matroska with x264 and AAC for a few
 * seconds of canvas time.
 *
 *   Recording/baseline: FFmpeg alone encodes and writes the same amount of
 *                       1280x720 frames and audio with the same encoders.
 *   Recording/engine:   the engine renders, reads back, converts, mixes,
 *                       encodes and writes while the canvas clock runs.
 *
 * Each reports the CPU time (all threads) per second of recording as its
 * time (400 ms: 0.4 s of CPU for every second recorded); the engine also
 * counts the frames its output could not take ("skipped_pct", below 1 on an
 * idle machine), the render loop's lag ("lagged_pct") and how far the
 * file's duration is from the time recorded ("duration_off_ms", within a
 * frame). Run on two cores: taskset -c 2,3 vyn-engine-bench
 * --benchmark_filter=Recording. */

#include <benchmark/benchmark.h>

#include <graphics/vec2.h>
#include <vyn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace
{

constexpr uint32_t kWidth = 1280, kHeight = 720, kFps = 30;
constexpr int kSeconds = 6;
constexpr int kVideoKbps = 2500, kAudioKbps = 160;

double cpu_seconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

/* The duration of a media file in seconds, or -1. */
double file_seconds(const std::string &path)
{
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return -1.0;
    double seconds = -1.0;
    if (avformat_find_stream_info(fmt, nullptr) >= 0 && fmt->duration != AV_NOPTS_VALUE)
        seconds = (double)fmt->duration / AV_TIME_BASE;
    avformat_close_input(&fmt);
    return seconds;
}

std::string temp_file(const char *name)
{
    return std::string("/tmp/vyn-bench-") + std::to_string(getpid()) + "-" + name;
}

/* ------------------------------------------------------------------------- */
/* FFmpeg alone                                                              */

bool encode_plain(const std::string &path)
{
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext *fmt = nullptr;
    avformat_alloc_output_context2(&fmt, nullptr, nullptr, path.c_str());
    const AVCodec *vcodec = avcodec_find_encoder_by_name("libx264");
    const AVCodec *acodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!fmt || !vcodec || !acodec)
        return false;
    AVCodecContext *v = avcodec_alloc_context3(vcodec);
    v->width = kWidth;
    v->height = kHeight;
    v->time_base = {1, (int)kFps};
    v->framerate = {(int)kFps, 1};
    v->pix_fmt = AV_PIX_FMT_NV12;
    v->bit_rate = kVideoKbps * 1000;
    v->rc_max_rate = v->bit_rate;
    v->rc_buffer_size = (int)v->bit_rate;
    v->gop_size = 2 * kFps;
    v->max_b_frames = 0;
    v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(v->priv_data, "preset", "veryfast", 0);
    av_opt_set(v->priv_data, "tune", "zerolatency", 0);
    AVCodecContext *a = avcodec_alloc_context3(acodec);
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->sample_rate = 48000;
    av_channel_layout_default(&a->ch_layout, 2);
    a->bit_rate = kAudioKbps * 1000;
    a->time_base = {1, 48000};
    a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(v, vcodec, nullptr) >= 0 && avcodec_open2(a, acodec, nullptr) >= 0;
    AVStream *vs = avformat_new_stream(fmt, nullptr);
    AVStream *as = avformat_new_stream(fmt, nullptr);
    ok = ok && avcodec_parameters_from_context(vs->codecpar, v) >= 0 &&
         avcodec_parameters_from_context(as->codecpar, a) >= 0;
    vs->time_base = v->time_base;
    as->time_base = a->time_base;
    ok = ok && avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0;

    AVFrame *frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_NV12;
    frame->width = kWidth;
    frame->height = kHeight;
    av_frame_get_buffer(frame, 0);
    AVFrame *samples = av_frame_alloc();
    samples->format = AV_SAMPLE_FMT_FLTP;
    samples->sample_rate = 48000;
    av_channel_layout_default(&samples->ch_layout, 2);
    samples->nb_samples = a->frame_size;
    av_frame_get_buffer(samples, 0);
    AVPacket *pkt = av_packet_alloc();

    auto drain = [&](AVCodecContext *ctx, AVStream *st) {
        while (ok && avcodec_receive_packet(ctx, pkt) == 0) {
            av_packet_rescale_ts(pkt, ctx->time_base, st->time_base);
            pkt->stream_index = st->index;
            ok = av_interleaved_write_frame(fmt, pkt) >= 0;
        }
    };
    int64_t audio_pts = 0;
    for (int i = 0; ok && i < kSeconds * (int)kFps; i++) {
        av_frame_make_writable(frame);
        /* A box moving over a coloured background, as the engine draws. */
        for (uint32_t y = 0; y < kHeight; y++)
            memset(frame->data[0] + (size_t)y * frame->linesize[0], 60 + (int)(y * 100 / kHeight), kWidth);
        for (uint32_t y = 0; y < kHeight / 2; y++)
            memset(frame->data[1] + (size_t)y * frame->linesize[1], 128 + (i % 60), kWidth);
        for (uint32_t y = 200; y < 400; y++)
            memset(frame->data[0] + (size_t)y * frame->linesize[0] + (i * 8) % 1000, 235, 200);
        frame->pts = i;
        ok = avcodec_send_frame(v, frame) >= 0;
        drain(v, vs);
        while (ok && audio_pts < (int64_t)(i + 1) * 48000 / kFps) {
            av_frame_make_writable(samples);
            for (int c = 0; c < 2; c++) {
                float *plane = reinterpret_cast<float *>(samples->data[c]);
                for (int s = 0; s < samples->nb_samples; s++)
                    plane[s] = 0.5f * sinf(2.0f * (float)M_PI * 440.0f * (float)(audio_pts + s) / 48000.0f);
            }
            samples->pts = audio_pts;
            audio_pts += samples->nb_samples;
            ok = avcodec_send_frame(a, samples) >= 0;
            drain(a, as);
        }
    }
    avcodec_send_frame(v, nullptr);
    drain(v, vs);
    avcodec_send_frame(a, nullptr);
    drain(a, as);
    ok = ok && av_write_trailer(fmt) >= 0;
    av_packet_free(&pkt);
    av_frame_free(&frame);
    av_frame_free(&samples);
    avcodec_free_context(&v);
    avcodec_free_context(&a);
    avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    remove(path.c_str());
    return ok;
}

void Recording_baseline(benchmark::State &state)
{
    for (auto _ : state) {
        double before = cpu_seconds();
        if (!encode_plain(temp_file("plain.mkv"))) {
            state.SkipWithError("FFmpeg could not encode");
            return;
        }
        state.SetIterationTime((cpu_seconds() - before) / kSeconds);
    }
}

/* ------------------------------------------------------------------------- */
/* The engine                                                                */

const char *tone_name(void *)
{
    return "Tone";
}

/* Moves the box one step every frame, so every frame differs. */
struct Motion {
    vyn_sceneitem_t *item = nullptr;
    int frame = 0;
    static void Tick(void *param, float)
    {
        auto *m = static_cast<Motion *>(param);
        vec2 pos;
        vec2_set(&pos, (float)((m->frame++ * 8) % 1000), 200.0f);
        vyn_sceneitem_set_pos(m->item, &pos);
    }
};

vyn_source_t *colour_source(const char *name, uint32_t abgr, int cx, int cy)
{
    vyn_data_t *settings = vyn_data_create();
    vyn_data_set_int(settings, "color", abgr);
    vyn_data_set_int(settings, "width", cx);
    vyn_data_set_int(settings, "height", cy);
    vyn_source_t *source = vyn_source_create("bench_colour", name, settings, nullptr);
    vyn_data_release(settings);
    return source;
}

uint32_t setting_of(void *data, const char *name)
{
    vyn_data_t *settings = vyn_source_get_settings(static_cast<vyn_source_t *>(data));
    auto value = (uint32_t)vyn_data_get_int(settings, name);
    vyn_data_release(settings);
    return value;
}

void register_types()
{
    vyn_source_info colour = {};
    colour.id = "bench_colour";
    colour.type = VYN_SOURCE_TYPE_INPUT;
    colour.output_flags = VYN_SOURCE_VIDEO | VYN_SOURCE_CUSTOM_DRAW;
    colour.get_name = [](void *) { return "Colour"; };
    colour.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    colour.destroy = [](void *) {};
    colour.get_width = [](void *data) { return setting_of(data, "width"); };
    colour.get_height = [](void *data) { return setting_of(data, "height"); };
    vyn_register_source(&colour);

    vyn_source_info tone = {};
    tone.id = "bench_tone";
    tone.type = VYN_SOURCE_TYPE_INPUT;
    tone.output_flags = VYN_SOURCE_AUDIO;
    tone.get_name = tone_name;
    tone.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    tone.destroy = [](void *) {};
    vyn_register_source(&tone);
}

/* An output signal and when it came. */
struct Signalled {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::chrono::steady_clock::time_point when;
    static void Signal(void *param, calldata_t *)
    {
        auto *s = static_cast<Signalled *>(param);
        std::lock_guard lock(s->mutex);
        s->done = true;
        s->when = std::chrono::steady_clock::now();
        s->cv.notify_all();
    }
    /* False when the signal did not come within half a minute. */
    bool Wait()
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    }
};

void Recording_engine(benchmark::State &state)
{
    if (!vyn_startup("en-US", nullptr, nullptr)) {
        state.SkipWithError("the engine did not start");
        return;
    }
    register_types();
    struct vyn_audio_info2 audio = {48000, SPEAKERS_STEREO, 0, false};
    vyn_video_info info = {};
    info.graphics_module = "libvyn-opengl.1.dylib";
    info.fps_num = kFps;
    info.fps_den = 1;
    info.base_width = info.output_width = kWidth;
    info.base_height = info.output_height = kHeight;
    info.output_format = VIDEO_FORMAT_NV12;
    info.colorspace = VIDEO_CS_709;
    info.range = VIDEO_RANGE_PARTIAL;
    if (!vyn_reset_audio2(&audio) || vyn_reset_video(&info) != VYN_VIDEO_SUCCESS) {
        vyn_shutdown();
        state.SkipWithError("audio or video could not be set up");
        return;
    }

    vyn_scene_t *scene = vyn_scene_create("Program");
    vyn_source_t *sources[] = {colour_source("background", 0xff402010, kWidth, kHeight),
                               colour_source("box", 0xff20c0f0, 200, 200), nullptr};
    sources[2] = vyn_source_create("bench_tone", "tone", nullptr, nullptr);
    vyn_scene_add(scene, sources[0]);
    Motion motion{vyn_scene_add(scene, sources[1])};
    vyn_scene_add(scene, sources[2]);
    vyn_set_output_source(0, vyn_scene_get_source(scene));
    vyn_add_tick_callback(Motion::Tick, &motion);

    vyn_data_t *vs = vyn_data_create();
    vyn_data_set_string(vs, "rate_control", "CBR");
    vyn_data_set_int(vs, "bitrate", kVideoKbps);
    vyn_data_set_string(vs, "preset", "veryfast");
    vyn_encoder_t *venc = vyn_video_encoder_create("vyn_x264", "bench_x264", vs, nullptr);
    vyn_data_t *as = vyn_data_create();
    vyn_data_set_int(as, "bitrate", kAudioKbps);
    vyn_encoder_t *aenc = vyn_audio_encoder_create("ffmpeg_aac", "bench_aac", as, 0, nullptr);
    vyn_encoder_set_video(venc, vyn_get_video());
    vyn_encoder_set_audio(aenc, vyn_get_audio());
    std::string path = temp_file("engine.mkv");
    vyn_data_t *os = vyn_data_create();
    vyn_data_set_string(os, "path", path.c_str());
    vyn_output_t *output = vyn_output_create("ffmpeg_muxer", "bench_recording", os, nullptr);
    vyn_output_set_video_encoder(output, venc);
    vyn_output_set_audio_encoder(output, aenc, 0);

    video_t *video = vyn_get_video();
    double skipped_pct = 0.0, lagged_pct = 0.0, frames = 0.0, duration_off_ms = 0.0;
    for (auto _ : state) {
        Signalled started, stopped;
        signal_handler_t *signals = vyn_output_get_signal_handler(output);
        signal_handler_connect(signals, "start", Signalled::Signal, &started);
        signal_handler_connect(signals, "stop", Signalled::Signal, &stopped);
        struct Disconnect {
            signal_handler_t *signals;
            Signalled *started, *stopped;
            ~Disconnect()
            {
                signal_handler_disconnect(signals, "start", Signalled::Signal, started);
                signal_handler_disconnect(signals, "stop", Signalled::Signal, stopped);
            }
        } disconnect{signals, &started, &stopped};
        uint32_t skipped = video_output_get_skipped_frames(video);
        uint32_t total = video_output_get_total_frames(video);
        uint32_t lagged = vyn_get_lagged_frames();
        uint32_t rendered = vyn_get_total_frames();
        double before = cpu_seconds();
        auto start = std::chrono::steady_clock::now();
        if (!vyn_output_start(output)) {
            state.SkipWithError("the recording did not start");
            break;
        }
        /* Recording runs from the output's start signal to the stop asked
         * for. */
        if (!started.Wait()) {
            state.SkipWithError("the recording did not start");
            break;
        }
        std::this_thread::sleep_until(started.when + std::chrono::seconds(kSeconds));
        double asked = std::chrono::duration<double>(std::chrono::steady_clock::now() - started.when).count();
        vyn_output_stop(output);
        if (!stopped.Wait()) {
            state.SkipWithError("the recording did not stop");
            break;
        }
        double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime((cpu_seconds() - before) / recorded);
        uint32_t delivered = video_output_get_total_frames(video) - total;
        skipped_pct = 100.0 * (video_output_get_skipped_frames(video) - skipped) / std::max(1u, delivered);
        lagged_pct = 100.0 * (vyn_get_lagged_frames() - lagged) / std::max(1u, vyn_get_total_frames() - rendered + 1);
        frames = vyn_output_get_total_frames(output);
        /* The file covers the time from the start to the stop. */
        double seconds = file_seconds(path);
        if (seconds < 0)
            state.SkipWithError("the recording cannot be read");
        duration_off_ms = (seconds - asked) * 1e3;
        if (vyn_output_get_total_frames(output) < (int)(delivered * 0.9))
            state.SkipWithError("the recording lost frames");
    }
    state.counters["skipped_pct"] = skipped_pct;
    state.counters["lagged_pct"] = lagged_pct;
    state.counters["frames"] = frames;
    state.counters["duration_off_ms"] = duration_off_ms;

    vyn_output_release(output);
    vyn_encoder_release(venc);
    vyn_encoder_release(aenc);
    vyn_data_release(vs);
    vyn_data_release(as);
    vyn_data_release(os);
    remove(path.c_str());
    vyn_remove_tick_callback(Motion::Tick, &motion);
    vyn_set_output_source(0, nullptr);
    for (vyn_source_t *source : sources)
        vyn_source_release(source);
    vyn_scene_release(scene);
    vyn_shutdown();
}

} // namespace

BENCHMARK(Recording_baseline)
    ->Name("Recording/baseline")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(Recording_engine)->Name("Recording/engine")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
