#pragma once

/* Helpers of the output, encoder, service and remux tests: a loopback TCP
 * server (shared with the program's tests), a recorder of every signal of
 * an output, a hold of the audio thread, a temporary folder, ffprobe, and
 * encoders ready for an output. */

#include "engine_test_env.hpp"
#include "graphics-recorder/recorder_fixture.hpp"
#include "loopback_server.hpp"

#include <audio/vyn-audio.h>
#include <encoder/vyn-encoder.h>
#include <output/vyn-output.h>
#include <service/vyn-service.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>

namespace output_test
{

using vyn_test::LoopbackServer;

/* Every signal of an output, in order, with the raising thread and the
 * parameters tests read. */
class OutputEvents
{
public:
    struct Event {
        std::string name;
        std::thread::id thread;
        long long code = 0;
        std::string text;
        uint32_t active_delay = 0;
    };

    /* Holds a reference of the output until it is destroyed. */
    explicit OutputEvents(vyn_output_t *out) : output(vyn_output_get_ref(out))
    {
        signal_handler_connect_global(vyn_output_get_signal_handler(output), &OutputEvents::Callback, this);
    }
    ~OutputEvents()
    {
        signal_handler_disconnect_global(vyn_output_get_signal_handler(output), &OutputEvents::Callback, this);
        vyn_output_release(output);
    }

    std::vector<std::string> Names()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (auto &e : events)
            names.push_back(e.name);
        return names;
    }

    /* Waits until `name` was raised `count` times. */
    bool WaitFor(const std::string &name, size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return CountLocked(name) >= count; });
    }

    size_t Count(const std::string &name)
    {
        std::lock_guard lock(mutex);
        return CountLocked(name);
    }

    /* The last event of that name. */
    Event Last(const std::string &name)
    {
        std::lock_guard lock(mutex);
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == name)
                return *it;
        return {};
    }

private:
    size_t CountLocked(const std::string &name)
    {
        size_t n = 0;
        for (auto &e : events)
            n += e.name == name;
        return n;
    }

    static void Callback(void *param, const char *signal, calldata_t *cd)
    {
        auto *self = static_cast<OutputEvents *>(param);
        Event e;
        e.name = signal;
        e.thread = std::this_thread::get_id();
        e.code = calldata_int(cd, "code");
        const char *text = calldata_get_string(cd, e.name == "file_changed" ? "next_file" : "last_error");
        e.text = text ? text : "";
        if (e.name == "reconnect")
            e.code = calldata_int(cd, "timeout_sec");
        e.active_delay = vyn_output_get_active_delay(static_cast<vyn_output_t *>(calldata_ptr(cd, "output")));
        std::lock_guard lock(self->mutex);
        self->events.push_back(e);
        self->cv.notify_all();
    }

    vyn_output_t *output;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Event> events;
};

/* Holds the audio thread inside a meter callback, as a busy machine keeps
 * it off its core: Hold returns once the thread is held, Release lets it
 * go on; given a limit, a hold lets the thread go on after that long by
 * itself, as a slow tick ends. */
class AudioThreadHold
{
public:
    explicit AudioThreadHold(vyn_source_t *source, std::chrono::milliseconds limit = std::chrono::milliseconds::zero())
        : meter(vyn_volmeter_create(VYN_FADER_LOG)), limit(limit)
    {
        vyn_volmeter_attach_source(meter, source);
        vyn_volmeter_add_callback(meter, Callback, this);
    }
    ~AudioThreadHold()
    {
        Release();
        vyn_volmeter_remove_callback(meter, Callback, this);
        vyn_volmeter_destroy(meter);
    }
    bool Hold()
    {
        Arm();
        return Held();
    }
    /* Holds the audio thread at the next tick it mixes, which Held waits
     * for. */
    void Arm()
    {
        std::lock_guard lock(mutex);
        armed = true;
    }
    bool Held()
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return held; });
    }
    void Release()
    {
        std::lock_guard lock(mutex);
        armed = false;
        cv.notify_all();
    }

private:
    static void Callback(void *param, const float *, const float *, const float *)
    {
        auto *self = static_cast<AudioThreadHold *>(param);
        std::unique_lock lock(self->mutex);
        if (!self->armed)
            return;
        self->held = true;
        self->cv.notify_all();
        auto released = [&] { return !self->armed; };
        if (self->limit == std::chrono::milliseconds::zero())
            self->cv.wait(lock, released);
        else if (!self->cv.wait_for(lock, self->limit, released))
            self->armed = false;
        self->held = false;
    }

    vyn_volmeter_t *meter;
    const std::chrono::milliseconds limit;
    std::mutex mutex;
    std::condition_variable cv;
    bool armed = false;
    bool held = false;
};

/* Waits until `done` holds, polling a state another thread changes. It
 * sleeps a millisecond between checks: a loop that only yields keeps a core
 * busy, and on a machine with few cores takes it from the threads that
 * change the state. */
inline bool WaitUntil(const std::function<bool()> &done,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

/* Waits until the output counted more than `count` bytes. */
inline bool WaitForOutputBytes(vyn_output_t *output, uint64_t count,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    return WaitUntil([&] { return vyn_output_get_total_bytes(output) > count; }, timeout);
}

/* A folder under the test's temporary home, removed afterwards. */
class TempDir
{
public:
    TempDir()
    {
        std::string base = getenv("HOME") ? getenv("HOME") : "/tmp";
        std::string templ = base + "/vyn-out-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        path = mkdtemp(buf.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string &name) const { return path + "/" + name; }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> out;
        for (auto &e : std::filesystem::directory_iterator(path))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string path;
};

/* What ffprobe reads of a file: the container's format name and the codec
 * names of its streams in order; empty when it cannot read the file. */
struct Probe {
    std::string format;
    std::vector<std::string> codecs;
    bool ok() const { return !format.empty(); }
};

inline Probe RunProbe(const std::string &path)
{
    Probe probe;
    std::string cmd = "ffprobe -v error -show_entries format=format_name:stream=index,codec_name "
                      "-of default=noprint_wrappers=1 '" +
                      path + "' 2>/dev/null";
    FILE *pipe = popen(cmd.c_str(), "r");
    if (!pipe)
        return probe;
    char line[512];
    std::vector<std::string> seen; /* a stream is listed again under its program */
    std::string index;
    while (fgets(line, sizeof(line), pipe)) {
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        if (l.rfind("index=", 0) == 0)
            index = l.substr(6);
        else if (l.rfind("codec_name=", 0) == 0 && std::find(seen.begin(), seen.end(), index) == seen.end()) {
            seen.push_back(index);
            probe.codecs.push_back(l.substr(11));
        } else if (l.rfind("format_name=", 0) == 0)
            probe.format = l.substr(12);
    }
    if (pclose(pipe) != 0)
        probe.format.clear();
    return probe;
}

inline VYNDataAutoRelease Settings(const char *json)
{
    return VYNDataAutoRelease(vyn_data_create_from_json(json));
}

/* An x264 and an AAC encoder with the given video bit rate. */
struct Encoders {
    vyn_encoder_t *video = nullptr;
    vyn_encoder_t *audio = nullptr;

    explicit Encoders(int video_kbps = 2500, int audio_kbps = 160)
    {
        auto vs = Settings(("{\"rate_control\":\"CBR\",\"bitrate\":" + std::to_string(video_kbps) + "}").c_str());
        auto as = Settings(("{\"bitrate\":" + std::to_string(audio_kbps) + "}").c_str());
        video = vyn_video_encoder_create("vyn_x264", "test_x264", vs, nullptr);
        audio = vyn_audio_encoder_create("ffmpeg_aac", "test_aac", as, 0, nullptr);
    }
    ~Encoders()
    {
        vyn_encoder_release(video);
        vyn_encoder_release(audio);
    }
    void AttachTo(vyn_output_t *output) const
    {
        vyn_output_set_video_encoder(output, video);
        vyn_output_set_audio_encoder(output, audio, 0);
    }
};

/* The engine with audio and video running, as outputs need: video on the
 * recording graphics module (black frames) at 30 frames a second. */
class MediaEngineTest : public engine_test::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        struct vyn_audio_info2 audio = {48000, SPEAKERS_STEREO, 0, false};
        ASSERT_TRUE(vyn_reset_audio2(&audio));
        vyn_video_info video = vyn_graphics_test::RecorderVideoInfo(320, 180);
        ASSERT_EQ(vyn_reset_video(&video), VYN_VIDEO_SUCCESS);
    }
};

/* Scales the stand-in's waits (delays, retries, connect time-outs) for the
 * test's life. */
class TimeScale
{
public:
    explicit TimeScale(const char *scale) { vyn_test_set_standin_setting("VYN_STANDIN_TIME_SCALE", scale); }
    ~TimeScale() { vyn_test_set_standin_setting("VYN_STANDIN_TIME_SCALE", nullptr); }
};

} // namespace output_test
