#pragma once

/* Audio internals shared with the outputs. C++ only.
 *
 * The audio thread mixes one tick of AUDIO_OUTPUT_FRAMES samples at a time,
 * paced by the canvas clock (the monotonic clock, or the pumped frames when
 * tests render frame by frame), so the audio of an output lines up with the
 * frames it receives. Each tick is kept for a few seconds with its canvas
 * time, for every mix (track); outputs read the mixes from their first
 * frame's time on. */

#include <audio/vyn-audio.h>
#include <core/vyn-defs.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

/* Seconds of mixed audio kept for outputs that start or lag. */
constexpr uint64_t audio_ring_seconds = 3;

/* One mixed tick: samples[mix][channel][frame], planar floats. */
struct AudioTick {
    uint64_t seq = 0;
    uint64_t timestamp = 0;
    std::vector<float> samples;
};

struct audio_output {
    struct vyn_audio_info2 info;
    size_t channels;

    /* The ticks mixed lately on the current time line of the canvas clock,
     * oldest first, with consecutive seq. */
    std::mutex ring_mutex;
    std::condition_variable ring_cv;
    std::deque<AudioTick> ring;
    uint64_t next_seq = 0;
    /* Counts the canvas clock's new time lines; a tick mixed on an older
     * one is not kept. */
    uint64_t timeline = 0;

    audio_output(const struct vyn_audio_info2 &i, size_t c) : info(i), channels(c) {}
    /* Forgets what was mixed on the old time line. */
    void StartTimeline();
    uint64_t Timeline();
    /* Canvas time (ns) of the sample after the newest tick; 0 before any. */
    uint64_t MixedUntil();
    /* Time of `frames` samples at the audio's rate, in ns. */
    uint64_t Duration(uint64_t frames) const { return frames * 1000000000ULL / info.samples_per_sec; }
};

/* Outputs that take audio count themselves while they run; the audio
 * cannot be reset meanwhile. */
void vyn_audio_users_add(int delta);

/* Mixes one tick starting at canvas time `timestamp` of time line
 * `timeline` into the audio's ring and runs the volume meters on it; the
 * audio thread's work. */
void vyn_audio_mix_tick(audio_output *audio, uint64_t timestamp, uint64_t timeline);
/* Forgets what the mixer kept per source (at an audio reset). */
void vyn_audio_mix_reset(void);

/* Levels of one source in one tick, in dBFS. */
struct SourceLevels {
    int channels = 0;
    float magnitude[2] = {};
    float peak[2] = {};
    float true_peak[2] = {};
    float input_peak = 0.0f;
    float input_true_peak = 0.0f;
};
using SourceLevelsLookup = std::function<const SourceLevels *(const vyn_source_t *source)>;

/* Runs every volume meter once with the levels of the tick just mixed
 * (null for a source that gave no audio). */
void vyn_volmeters_tick(const SourceLevelsLookup &levels);

/* Reads one mix of an audio handle in order, sample after sample, from a
 * canvas time on. Not thread-safe; one reader per track. */
class AudioReader
{
public:
    AudioReader(audio_t *audio, size_t mix);
    /* The next sample read is the one at canvas time `timestamp`. */
    void Seek(uint64_t timestamp);
    /* Appends to planes[0 .. channels-1] the samples before canvas time
     * `until` that are mixed already; answers how many per channel. Samples
     * the ring no longer holds come as silence. */
    size_t Read(uint64_t until, std::vector<float> *planes);
    /* Waits (at most timeout_ns) until the samples before `until` are
     * mixed; false when they are not. */
    bool WaitFor(uint64_t until, uint64_t timeout_ns);
    size_t Channels() const { return audio ? audio->channels : 0; }
    uint32_t SampleRate() const { return audio ? audio->info.samples_per_sec : 0; }

private:
    void Silence(uint64_t frames, std::vector<float> *planes);

    audio_output *audio;
    size_t mix;
    bool seeking = false;
    uint64_t seek_to = 0;
    uint64_t timeline = 0; /* of the tick at seq */
    uint64_t seq = 0;
    uint64_t offset = 0;
    uint64_t expected = 0;  /* canvas time of the next tick, for gaps */
    uint64_t next_time = 0; /* canvas time of the next sample */
};
