/* Audio reset, the audio thread and the monitoring devices. */

#include <audio/audio-internal.h>

#include <render/render-internal.h>
#include <util/base.h>
#include <util/bmem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct MonitoringDevice {
    const char *name;
    const char *id;
};

/* The stand-in's fake playback devices; "default" is the system's. */
const MonitoringDevice monitoring_devices[] = {
    {"Default", "default"},
    {"Built-in Output", "builtin_output"},
    {"USB Headphones", "usb_headphones"},
};

// Shared by the resets, the audio thread and the canvas notifications. The mutex guards current,
// all, the monitor strings, stop and the restart fields, and cv wakes the thread when the canvas
// advances, restarts or stop is set.
struct AudioState {
    std::mutex mutex;
    std::condition_variable cv;
    std::thread thread;
    bool stop = false;
    audio_output *current = nullptr;
    /* Every audio handle handed out stays valid: encoders and outputs may
     * still hold an old one after a reset. */
    std::vector<audio_output *> all;
    // Changed without the mutex; a reset is refused while it is above zero.
    std::atomic<int> users{0};
    std::string monitor_name = "Default";
    std::string monitor_id = "default";
    /* Set when the canvas clock starts a new time line, for the thread. */
    bool restart_pending = false;
    // Canvas time where the new time line begins; after a restart the thread takes it as the base
    // of its first tick instead of the clock's current time.
    uint64_t restart_origin = 0;

    // The thread is stopped before the handles are deleted, since it mixes into one of them.
    ~AudioState()
    {
        stop_thread();
        for (audio_output *a : all)
            delete a;
    }

    // Sets stop under the mutex so a thread waiting on cv wakes, then joins it. Clearing stop
    // afterwards lets the next reset's thread run; with no thread started the join is skipped.
    void stop_thread()
    {
        {
            std::lock_guard lock(mutex);
            stop = true;
            cv.notify_all();
        }
        if (thread.joinable())
            thread.join();
        stop = false;
    }

    /* Mixes tick after tick as the canvas clock passes them: a tick is due
     * once the clock passed its end, or with pumped frames as soon as the
     * clock passed its start (the pumped frames' audio is then complete).
     * A thread that falls behind catches up, so a busy machine loses no
     * audio; only after more than the ring holds do the ticks start again
     * from the clock. When the clock itself changes (pumped frames take
     * over or hand back), the ticks start again where the new time line
     * begins. */
    void run()
    {
        // When the thread is behind by more than the ring holds, it jumps to the clock instead of
        // mixing ticks no reader could still find.
        const uint64_t catch_up_ns = audio_ring_seconds * 1000000000ULL;
        audio_output *audio;
        uint64_t timeline;
        {
            std::lock_guard lock(mutex);
            // The thread mixes only into the handle that was current when it started; a reset
            // stops it and starts a new thread for the new handle.
            audio = current;
            restart_pending = false;
            timeline = audio->Timeline();
        }
        const uint64_t rate = audio->info.samples_per_sec;
        uint64_t base = 0, ticks = 0;
        bool started = false;
        std::unique_lock lock(mutex);
        while (!stop) {
            // Both are read under the lock. The lock is then dropped while the clock is read and a
            // tick is mixed, so notifiers never wait on a mix.
            const bool restart = restart_pending;
            const uint64_t origin = restart_origin;
            if (restart) {
                restart_pending = false;
                timeline = audio->Timeline();
            }
            lock.unlock();
            bool manual = false;
            uint64_t canvas = vyn_canvas_time_ns(&manual);
            if (!started || restart) {
                started = true;
                base = restart ? origin : canvas;
                ticks = 0;
            }
            // Tick times come from base plus a tick count, so rounding never accumulates: at 48000
            // Hz tick 1 starts at base + 21333333 ns and tick 3 at base + 64000000 ns exactly.
            uint64_t start = base + ticks * AUDIO_OUTPUT_FRAMES * 1000000000ULL / rate;
            uint64_t end = base + (ticks + 1) * AUDIO_OUTPUT_FRAMES * 1000000000ULL / rate;
            // Only a real clock skips ahead; with pumped frames every tick is mixed in turn.
            if (!manual && canvas > end + catch_up_ns) {
                base = start = canvas;
                ticks = 0;
                end = base + AUDIO_OUTPUT_FRAMES * 1000000000ULL / rate;
            }
            // At 48000 Hz, with start 21333333 and end 42666666, a pumped clock at 30 ms makes the
            // tick due, while a real clock must reach 42666666.
            bool due = manual ? start < canvas : end <= canvas;
            if (due) {
                // The time line is the one read at the last restart; if the canvas restarted
                // since, the mixer drops this tick.
                vyn_audio_mix_tick(audio, start, timeline);
                ticks++;
                lock.lock();
                // The loop goes on without waiting, so a thread that is behind mixes its due ticks
                // back to back.
                continue;
            }
            lock.lock();
            // A stop or restart set while the lock was free is handled at once rather than after a
            // wait.
            if (stop || restart_pending)
                continue;
            if (manual)
                cv.wait_for(lock, std::chrono::milliseconds(20));
            else
                cv.wait_for(lock, std::chrono::nanoseconds(end - canvas));
        }
    }
};

AudioState &audio_state()
{
    static AudioState s;
    return s;
}

// A layout not listed gives 0, which the reset treats as unsupported.
size_t channels_of(enum speaker_layout speakers)
{
    switch (speakers) {
    case SPEAKERS_MONO:
        return 1;
    case SPEAKERS_STEREO:
        return 2;
    case SPEAKERS_2POINT1:
        return 3;
    case SPEAKERS_4POINT0:
        return 4;
    case SPEAKERS_4POINT1:
        return 5;
    case SPEAKERS_5POINT1:
        return 6;
    case SPEAKERS_7POINT1:
        return 8;
    default:
        return 0;
    }
}

} // namespace

void vyn_audio_users_add(int delta)
{
    audio_state().users.fetch_add(delta);
}

// Every check runs before any state changes, so a refused reset leaves the running audio as it
// was. The rate must lie in 8000..192000 Hz inclusive.
bool vyn_reset_audio2(const struct vyn_audio_info2 *oai)
{
    if (!oai) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "oai");
        return false;
    }
    AudioState &s = audio_state();
    if (s.users.load() > 0) {
        blog(LOG_WARNING, "%s: an output uses audio, audio cannot be reset", __func__);
        return false;
    }
    size_t channels = channels_of(oai->speakers);
    if (!channels || oai->samples_per_sec < 8000 || oai->samples_per_sec > 192000) {
        blog(LOG_ERROR, "%s: invalid audio parameters (%u Hz, layout %d)", __func__, oai->samples_per_sec,
             (int)oai->speakers);
        return false;
    }
    s.stop_thread();
    // Per-source tone clocks and the sample count start again from zero with the new handle.
    vyn_audio_mix_reset();
    // The old handle stays in all and is not deleted, because outputs may still hold it.
    audio_output *audio = new audio_output(*oai, channels);
    {
        std::lock_guard lock(s.mutex);
        s.all.push_back(audio);
        s.current = audio;
    }
    // The lambda holds a reference to the function-static state, which outlives the thread.
    s.thread = std::thread([&s] { s.run(); });
    blog(LOG_INFO,
         "audio settings reset:\n\tsamples per sec: %u\n\tspeakers:        %zu\n\tmax buffering:   %u "
         "milliseconds\n\tbuffering type:  %s",
         oai->samples_per_sec, channels, oai->max_buffering_ms,
         oai->fixed_buffering ? "fixed" : "dynamically increasing");
    return true;
}

bool vyn_reset_audio(const struct vyn_audio_info *oai)
{
    if (!oai) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "oai");
        return false;
    }
    // Zero-initialised, so the buffering fields become 0 and false.
    struct vyn_audio_info2 info2 = {};
    info2.samples_per_sec = oai->samples_per_sec;
    info2.speakers = oai->speakers;
    return vyn_reset_audio2(&info2);
}

bool vyn_get_audio_info2(struct vyn_audio_info2 *oai)
{
    AudioState &s = audio_state();
    std::lock_guard lock(s.mutex);
    // False before the first reset and after vyn_audio_free cleared current.
    if (!s.current || !oai)
        return false;
    *oai = s.current->info;
    return true;
}

bool vyn_get_audio_info(struct vyn_audio_info *oai)
{
    struct vyn_audio_info2 info2;
    if (!oai || !vyn_get_audio_info2(&info2))
        return false;
    oai->samples_per_sec = info2.samples_per_sec;
    oai->speakers = info2.speakers;
    return true;
}

audio_t *vyn_get_audio(void)
{
    AudioState &s = audio_state();
    std::lock_guard lock(s.mutex);
    return s.current;
}

size_t audio_output_get_channels(const audio_t *audio)
{
    return audio ? audio->channels : 0;
}

uint32_t audio_output_get_sample_rate(const audio_t *audio)
{
    return audio ? audio->info.samples_per_sec : 0;
}

// Only wakes the thread so that it reads the clock again.
void vyn_audio_canvas_advanced(void)
{
    AudioState &s = audio_state();
    std::lock_guard lock(s.mutex);
    s.cv.notify_all();
}

// The ring is cleared and its time line bumped under the ring lock before the thread is flagged,
// so a tick already being mixed on the old time line is discarded.
void vyn_audio_canvas_restarted(uint64_t origin)
{
    AudioState &s = audio_state();
    std::lock_guard lock(s.mutex);
    s.restart_pending = true;
    s.restart_origin = origin;
    if (s.current)
        s.current->StartTimeline();
    s.cv.notify_all();
}

// The thread is joined before current is cleared; handles in all stay valid until the state itself
// is destroyed.
void vyn_audio_free(void)
{
    AudioState &s = audio_state();
    s.stop_thread();
    std::lock_guard lock(s.mutex);
    s.current = nullptr;
}

bool vyn_audio_monitoring_available(void)
{
    return true;
}

void vyn_enum_audio_monitoring_devices(bool (*cb)(void *data, const char *name, const char *id), void *data)
{
    if (!cb)
        return;
    for (const MonitoringDevice &d : monitoring_devices)
        if (!cb(data, d.name, d.id))
            break;
}

// Only the id is looked up in the list; the name is stored as given.
bool vyn_set_audio_monitoring_device(const char *name, const char *id)
{
    if (!name || !id) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, !name ? "name" : "id");
        return false;
    }
    auto known = std::find_if(std::begin(monitoring_devices), std::end(monitoring_devices),
                              [&](const MonitoringDevice &d) { return strcmp(d.id, id) == 0; });
    if (known == std::end(monitoring_devices)) {
        blog(LOG_WARNING, "%s: unknown monitoring device '%s'", __func__, id);
        return false;
    }
    AudioState &s = audio_state();
    std::lock_guard lock(s.mutex);
    s.monitor_name = name;
    s.monitor_id = id;
    return true;
}

// The returned pointers point into the stored strings and stay valid only until the next
// successful set replaces them.
void vyn_get_audio_monitoring_device(const char **name, const char **id)
{
    AudioState &s = audio_state();
    std::lock_guard lock(s.mutex);
    if (name)
        *name = s.monitor_name.c_str();
    if (id)
        *id = s.monitor_id.c_str();
}
