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
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "plain_recording.hpp"

namespace
{

constexpr uint32_t kWidth = 1280, kHeight = 720, kFps = 30;
constexpr int kSeconds = 6;
constexpr int kVideoKbps = 2500, kAudioKbps = 160;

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

void Recording_baseline(benchmark::State &state)
{
    for (auto _ : state) {
        double before = plain_recording::CpuSeconds();
        plain_recording::Format format;
        format.width = kWidth;
        format.height = kHeight;
        format.fps = kFps;
        format.frames = kSeconds * (int)kFps;
        format.video_kbps = kVideoKbps;
        format.audio_kbps = kAudioKbps;
        if (!plain_recording::Encode(temp_file("plain.mkv"), format, plain_recording::PaintMovingBox)) {
            state.SkipWithError("FFmpeg could not encode");
            return;
        }
        state.SetIterationTime((plain_recording::CpuSeconds() - before) / kSeconds);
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
        double before = plain_recording::CpuSeconds();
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
        state.SetIterationTime((plain_recording::CpuSeconds() - before) / recorded);
        uint32_t delivered = video_output_get_total_frames(video) - total;
        skipped_pct = 100.0 * (video_output_get_skipped_frames(video) - skipped) / std::max(1u, delivered);
        /* A frame missed in rendering was never rendered: it counts among
         * the frames due, the rendered and the missed. */
        uint32_t missed = vyn_get_lagged_frames() - lagged;
        lagged_pct = 100.0 * missed / std::max(1u, vyn_get_total_frames() - rendered + missed);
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
