/* The audio mix: every tick, each source that gives audio plays its own
 * sound (a media file's, which the source reads for the tick's canvas time)
 * or else, an audio source whose device is on, the stand-in's 440 Hz tone of
 * -6 dBFS peak from the moment it started giving audio; delayed by its sync
 * offset, through its audio filters, with its mute, volume and balance
 * applied (and mixed down when forced to mono).
 * Sources shown on an output channel go into the mixes (tracks) their mixer
 * bits select; the volume meters read the levels of every source. */

#include <audio/audio-internal.h>

#include <core/vyn-internal.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace
{

constexpr float tone_amplitude = 0.5f; /* -6 dBFS */
constexpr double tone_hz = 440.0;

struct SourceClock {
    uint64_t origin = 0;    /* mixer sample at which the source began */
    uint64_t last_tick = 0; /* tick in which it was last heard */
};

/* Audio thread only, but reset from the thread that resets audio while the
 * audio thread is stopped; the mutex makes that hand-over explicit. */
struct MixerState {
    std::mutex mutex;
    std::unordered_map<const vyn_source_t *, SourceClock> clocks;
    uint64_t samples = 0;
    uint64_t ticks = 0;
};

MixerState &mixer()
{
    static MixerState state;
    return state;
}

/* One source's audio in the current tick, after its own settings. */
struct SourceAudio {
    vyn_source_t *source = nullptr; /* strong reference */
    bool in_program = false;
    uint32_t mixers = 0;
    int channels = 2;
    float samples[2][AUDIO_OUTPUT_FRAMES];
    SourceLevels levels;
};

float db(float mul)
{
    return vyn_mul_to_db(mul);
}

/* Strong references of the sources that give audio now. */
std::vector<vyn_source_t *> sources_with_audio()
{
    std::vector<vyn_source_t *> list;
    if (!vyn)
        return list;
    std::lock_guard lock(vyn->sources_mutex);
    for (vyn_source_t *source : vyn->sources) {
        if (!source->ready || source->destroying || !(source->info.output_flags & VYN_SOURCE_AUDIO) ||
            !source->audio_active)
            continue;
        if (vyn_source_t *ref = vyn_source_get_ref(source))
            list.push_back(ref);
    }
    return list;
}

bool muted(vyn_source_t *source)
{
    std::lock_guard lock(source->mutex);
    if (source->user_muted)
        return true;
    if (source->push_to_mute_enabled && source->push_to_mute_pressed)
        return true;
    return source->push_to_talk_enabled && !source->push_to_talk_pressed;
}

/* The sound a source gives of its own for the tick at canvas time
 * `timestamp`, moved by its sync offset; false when it gives none. */
bool read_own_audio(vyn_source_t *source, uint64_t timestamp, int64_t offset_ns,
                    float (&samples)[2][AUDIO_OUTPUT_FRAMES], uint32_t rate)
{
    for (auto &plane : samples)
        std::fill(std::begin(plane), std::end(plane), 0.0f);
    const uint64_t at = offset_ns >= 0 ? timestamp - std::min<uint64_t>(timestamp, (uint64_t)offset_ns)
                                       : timestamp + (uint64_t)(-offset_ns);
    float *const planes[2] = {samples[0], samples[1]};
    return source->info.read_audio(source->context.data, at, planes, 2, AUDIO_OUTPUT_FRAMES, rate);
}

void render_source(SourceAudio &out, uint64_t timestamp, uint64_t first_sample, uint32_t rate, const SourceClock &clock)
{
    vyn_source_t *source = out.source;
    float volume, balance;
    int64_t offset_ns;
    uint32_t flags;
    {
        std::lock_guard lock(source->mutex);
        volume = source->user_volume;
        balance = source->balance;
        offset_ns = source->sync_offset;
        flags = source->flags;
        out.mixers = source->audio_mixers;
    }
    if (muted(source))
        volume = 0.0f;
    out.in_program = vyn_source_active(source);
    out.channels = (flags & VYN_SOURCE_FLAG_FORCE_MONO) ? 1 : 2;

    /* Balance 0.5 leaves both sides as they are; towards 0 the right side
     * fades out, towards 1 the left. */
    const float side_gain[2] = {std::min(1.0f, 2.0f * (1.0f - balance)) * volume,
                                std::min(1.0f, 2.0f * balance) * volume};
    const int64_t delay = offset_ns > 0 ? offset_ns * (int64_t)rate / 1000000000LL : 0;

    /* The source's own audio, which its audio filters change in place
     * before its volume, balance and mute apply. Its peak between samples
     * is the tone's amplitude, or for a sound of its own the sampled one. */
    bool sounding = false;
    float raw_peak = 0.0f;
    float amplitude = tone_amplitude;
    if (source->info.read_audio && source->context.data) {
        sounding = read_own_audio(source, timestamp, offset_ns, out.samples, rate);
        for (uint32_t i = 0; i < AUDIO_OUTPUT_FRAMES; i++)
            raw_peak = std::max({raw_peak, std::fabs(out.samples[0][i]), std::fabs(out.samples[1][i])});
        amplitude = raw_peak;
    } else {
        for (uint32_t i = 0; i < AUDIO_OUTPUT_FRAMES; i++) {
            int64_t local = (int64_t)(first_sample + i - clock.origin) - delay;
            float tone = 0.0f;
            if (local >= 0) {
                double phase = std::fmod((double)local * tone_hz / (double)rate, 1.0);
                tone = tone_amplitude * (float)std::sin(2.0 * M_PI * phase);
                sounding = true;
            }
            raw_peak = std::max(raw_peak, std::fabs(tone));
            out.samples[0][i] = out.samples[1][i] = tone;
        }
    }
    float *const planes[2] = {out.samples[0], out.samples[1]};
    vyn_source_filter_audio(source, planes, 2, AUDIO_OUTPUT_FRAMES, rate);

    float input_peak[2] = {0.0f, 0.0f};
    double sum[2] = {0.0, 0.0};
    float peak[2] = {0.0f, 0.0f};
    for (uint32_t i = 0; i < AUDIO_OUTPUT_FRAMES; i++) {
        const float in[2] = {out.samples[0][i], out.samples[1][i]};
        /* Forced mono keeps the mean of both sides on both. */
        const float mono = 0.5f * (in[0] + in[1]) * 0.5f * (side_gain[0] + side_gain[1]);
        for (int c = 0; c < 2; c++) {
            input_peak[c] = std::max(input_peak[c], std::fabs(in[c]));
            float v = out.channels == 1 ? mono : in[c] * side_gain[c];
            out.samples[c][i] = v;
            sum[c] += (double)v * v;
            peak[c] = std::max(peak[c], std::fabs(v));
        }
    }

    SourceLevels &l = out.levels;
    l.channels = out.channels;
    /* The true peak between samples is the amplitude, scaled as the
     * filters scaled the sampled peak. */
    for (int c = 0; c < out.channels; c++) {
        float gain = out.channels == 1 ? 0.5f * (side_gain[0] + side_gain[1]) : side_gain[c];
        float filtered = raw_peak > 0.0f ? input_peak[c] / raw_peak : 0.0f;
        l.magnitude[c] = db((float)std::sqrt(sum[c] / AUDIO_OUTPUT_FRAMES));
        l.peak[c] = db(peak[c]);
        l.true_peak[c] = sounding ? db(amplitude * filtered * gain) : -INFINITY;
    }
    const float loudest = std::max(input_peak[0], input_peak[1]);
    l.input_peak = db(loudest);
    l.input_true_peak = sounding ? db(amplitude * (raw_peak > 0.0f ? loudest / raw_peak : 0.0f)) : -INFINITY;
}

/* Adds a source's tick to one mix of `channels` channels. */
void add_to_mix(float *mix, size_t channels, const SourceAudio &source)
{
    for (size_t c = 0; c < channels && c < 2; c++) {
        float *dst = mix + c * AUDIO_OUTPUT_FRAMES;
        for (uint32_t i = 0; i < AUDIO_OUTPUT_FRAMES; i++) {
            float v = channels == 1 ? 0.5f * (source.samples[0][i] + source.samples[1][i]) : source.samples[c][i];
            dst[i] += v;
        }
    }
}

} // namespace

void vyn_audio_mix_reset(void)
{
    MixerState &m = mixer();
    std::lock_guard lock(m.mutex);
    m.clocks.clear();
    m.samples = 0;
    m.ticks = 0;
}

void vyn_audio_mix_tick(audio_output *audio, uint64_t timestamp, uint64_t timeline)
{
    MixerState &m = mixer();
    const uint32_t rate = audio->info.samples_per_sec;
    const size_t channels = audio->channels;

    std::vector<vyn_source_t *> sources = sources_with_audio();
    std::vector<SourceAudio> rendered(sources.size());
    uint64_t first_sample;
    {
        std::lock_guard lock(m.mutex);
        first_sample = m.samples;
        m.ticks++;
        for (size_t i = 0; i < sources.size(); i++) {
            SourceClock &clock = m.clocks[sources[i]];
            /* A source silent for a tick starts its tone again. */
            if (clock.last_tick + 1 != m.ticks)
                clock.origin = first_sample;
            clock.last_tick = m.ticks;
            rendered[i].source = sources[i];
            render_source(rendered[i], timestamp, first_sample, rate, clock);
        }
        for (auto it = m.clocks.begin(); it != m.clocks.end();)
            it = it->second.last_tick == m.ticks ? std::next(it) : m.clocks.erase(it);
        m.samples += AUDIO_OUTPUT_FRAMES;
    }

    AudioTick tick;
    tick.timestamp = timestamp;
    tick.samples.assign(MAX_AUDIO_MIXES * channels * AUDIO_OUTPUT_FRAMES, 0.0f);
    for (const SourceAudio &source : rendered) {
        if (!source.in_program)
            continue;
        for (size_t mix = 0; mix < MAX_AUDIO_MIXES; mix++)
            if (source.mixers & (1u << mix))
                add_to_mix(tick.samples.data() + mix * channels * AUDIO_OUTPUT_FRAMES, channels, source);
    }

    vyn_volmeters_tick([&](const vyn_source_t *source) -> const SourceLevels * {
        for (const SourceAudio &s : rendered)
            if (s.source == source)
                return &s.levels;
        return nullptr;
    });
    for (vyn_source_t *source : sources)
        vyn_source_release(source);

    {
        std::lock_guard lock(audio->ring_mutex);
        /* The canvas clock changed while the tick was mixed: its time is
         * of the old clock, and outputs wait for the new one's. */
        if (timeline != audio->timeline)
            return;
        tick.seq = audio->next_seq++;
        audio->ring.push_back(std::move(tick));
        const uint64_t keep = audio_ring_seconds * rate / AUDIO_OUTPUT_FRAMES + 1;
        while (audio->ring.size() > keep)
            audio->ring.pop_front();
    }
    audio->ring_cv.notify_all();
}

uint64_t audio_output::MixedUntil()
{
    std::lock_guard lock(ring_mutex);
    return ring.empty() ? 0 : ring.back().timestamp + Duration(AUDIO_OUTPUT_FRAMES);
}

void audio_output::StartTimeline()
{
    {
        std::lock_guard lock(ring_mutex);
        timeline++;
        ring.clear();
    }
    ring_cv.notify_all();
}

uint64_t audio_output::Timeline()
{
    std::lock_guard lock(ring_mutex);
    return timeline;
}

/* ------------------------------------------------------------------ */
/* Reading */

AudioReader::AudioReader(audio_t *a, size_t m) : audio(a), mix(m < MAX_AUDIO_MIXES ? m : 0) {}

void AudioReader::Seek(uint64_t timestamp)
{
    seeking = true;
    seek_to = timestamp;
}

void AudioReader::Silence(uint64_t frames, std::vector<float> *planes)
{
    for (size_t c = 0; c < audio->channels; c++)
        planes[c].insert(planes[c].end(), frames, 0.0f);
}

size_t AudioReader::Read(uint64_t until, std::vector<float> *planes)
{
    if (!audio)
        return 0;
    const uint64_t rate = audio->info.samples_per_sec;
    const uint64_t max_gap = rate; /* at most a second of silence at a time */
    size_t done = 0;
    std::lock_guard lock(audio->ring_mutex);
    if (!seeking && timeline != audio->timeline) {
        /* The canvas clock started a new time line: go on from the same
         * time on it once it is mixed. */
        seeking = true;
        seek_to = next_time;
    }
    if (audio->ring.empty())
        return 0;
    if (seeking) {
        const AudioTick &oldest = audio->ring.front();
        const AudioTick &newest = audio->ring.back();
        if (seek_to < oldest.timestamp) {
            /* Mixed so long ago that the ring lost it: silence instead. */
            uint64_t missing = std::min<uint64_t>(max_gap, (oldest.timestamp - seek_to) * rate / 1000000000ULL);
            Silence(missing, planes);
            done += missing;
            seq = oldest.seq;
            offset = 0;
            next_time = oldest.timestamp;
        } else if (seek_to >= newest.timestamp + audio->Duration(AUDIO_OUTPUT_FRAMES)) {
            return 0; /* not mixed yet */
        } else {
            for (const AudioTick &tick : audio->ring) {
                if (seek_to < tick.timestamp + audio->Duration(AUDIO_OUTPUT_FRAMES)) {
                    seq = tick.seq;
                    offset = (seek_to - tick.timestamp) * rate / 1000000000ULL;
                    break;
                }
            }
            next_time = seek_to;
        }
        seeking = false;
        timeline = audio->timeline;
        expected = 0;
    }
    if (seq < audio->ring.front().seq) {
        /* The reader fell behind the ring: what it lost is silence. */
        uint64_t lost = std::min<uint64_t>(max_gap, (audio->ring.front().seq - seq) * AUDIO_OUTPUT_FRAMES - offset);
        Silence(lost, planes);
        done += lost;
        seq = audio->ring.front().seq;
        offset = 0;
        expected = 0;
        next_time = audio->ring.front().timestamp;
    }
    while (seq <= audio->ring.back().seq) {
        const AudioTick &tick = audio->ring[seq - audio->ring.front().seq];
        if (offset == 0 && expected && tick.timestamp > expected) {
            /* The mixer started over later on the same clock (it fell far
             * behind): keep the timeline with silence. */
            uint64_t gap = std::min<uint64_t>(max_gap, (tick.timestamp - expected) * rate / 1000000000ULL);
            Silence(gap, planes);
            done += gap;
            expected = tick.timestamp;
            next_time = tick.timestamp;
        }
        if (until <= tick.timestamp)
            break;
        uint64_t available = (until - tick.timestamp) * rate / 1000000000ULL;
        if ((until - tick.timestamp) * rate % 1000000000ULL)
            available++;
        available = std::min<uint64_t>(available, AUDIO_OUTPUT_FRAMES);
        if (available <= offset)
            break;
        for (size_t c = 0; c < audio->channels; c++) {
            const float *src = tick.samples.data() + (mix * audio->channels + c) * AUDIO_OUTPUT_FRAMES;
            planes[c].insert(planes[c].end(), src + offset, src + available);
        }
        done += available - offset;
        offset = available;
        next_time = tick.timestamp + audio->Duration(offset);
        if (offset < AUDIO_OUTPUT_FRAMES)
            break;
        expected = tick.timestamp + audio->Duration(AUDIO_OUTPUT_FRAMES);
        seq++;
        offset = 0;
    }
    return done;
}

bool AudioReader::WaitFor(uint64_t until, uint64_t timeout_ns)
{
    if (!audio)
        return false;
    std::unique_lock lock(audio->ring_mutex);
    auto mixed = [&] {
        return !audio->ring.empty() && audio->ring.back().timestamp + audio->Duration(AUDIO_OUTPUT_FRAMES) >= until;
    };
    return audio->ring_cv.wait_for(lock, std::chrono::nanoseconds(timeout_ns), mixed);
}
