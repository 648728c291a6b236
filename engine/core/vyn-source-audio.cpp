/* Audio settings and media controls of sources. Every setter raises its
 * signal on the calling thread after the value changed. */

#include <core/vyn-internal.h>

#include <callback/calldata.h>
#include <callback/signal.h>

#include <cmath>

namespace
{

// Holds a call-data block already carrying "source" and frees it when the object goes out of
// scope, so every path that raises a signal also frees it. Raise sends the block on the source's
// own signal handler, so values added with calldata_set_* before Raise reach the handlers.
struct SourceSignal {
    calldata_t cd;
    vyn_source_t *source;
    SourceSignal(vyn_source_t *src) : source(src)
    {
        calldata_init(&cd);
        calldata_set_ptr(&cd, "source", source);
    }
    ~SourceSignal() { calldata_free(&cd); }
    void Raise(const char *signal) { signal_handler_signal(source->context.signals, signal, &cd); }
};

// Raises one signal whose data holds "source" and a single bool under the given key.
void raise_bool(vyn_source_t *source, const char *signal, const char *key, bool value)
{
    SourceSignal s(source);
    calldata_set_bool(&s.cd, key, value);
    s.Raise(signal);
}

// Same as raise_bool but with an integer value under the key.
void raise_int(vyn_source_t *source, const char *signal, const char *key, long long value)
{
    SourceSignal s(source);
    calldata_set_int(&s.cd, key, value);
    s.Raise(signal);
}

// False for an invalid source, for a source without the controllable-media output flag, or for one
// with null context data. Every media call below passes context.data to the source's callbacks, so
// it must not be null.
bool media_controllable(vyn_source_t *source, const char *func)
{
    if (!vyn_source_valid(source, func))
        return false;
    return (source->info.output_flags & VYN_SOURCE_CONTROLLABLE_MEDIA) && source->context.data;
}

} // namespace

// True only for a non-null source that has the audio output flag and is not a filter.
bool vyn_source_has_audio_hotkeys(const vyn_source_t *source)
{
    return source && (source->info.output_flags & VYN_SOURCE_AUDIO) && source->info.type != VYN_SOURCE_TYPE_FILTER;
}

namespace
{

/* Reads and writes of the audio fields under the source's lock; a write
 * answers whether the value changed. */
template <typename V> V read_field(const vyn_source_t *source, V vyn_source::*field, V fallback)
{
    // A null source gets the fallback without locking. For example,
    // vyn_source_get_balance_value(NULL) answers 0.5.
    if (!source)
        return fallback;
    std::lock_guard lock(source->mutex);
    return source->*field;
}

// Does not check for null, so callers check the source first. The compare and the store happen
// under one lock. Writing an equal value stores nothing and answers false.
template <typename V> bool write_field(vyn_source_t *source, V vyn_source::*field, V value)
{
    std::lock_guard lock(source->mutex);
    if (source->*field == value)
        return false;
    source->*field = value;
    return true;
}

} // namespace

bool vyn_source_muted(const vyn_source_t *source)
{
    return read_field(source, &vyn_source::user_muted, false);
}

// The answer of write_field is ignored here, so "mute" is raised on every call, even when the
// value was already the same.
void vyn_source_set_muted(vyn_source_t *source, bool muted)
{
    if (!vyn_source_valid(source, __func__))
        return;
    write_field(source, &vyn_source::user_muted, muted);
    raise_bool(source, "mute", "muted", muted);
}

float vyn_source_get_volume(const vyn_source_t *source)
{
    return read_field(source, &vyn_source::user_volume, 0.0f);
}

void vyn_source_set_volume(vyn_source_t *source, float volume)
{
    if (!vyn_source_valid(source, __func__))
        return;
    // The negated comparison also rejects NaN, because NaN fails every comparison. Negative values
    // fail it too, and std::isinf catches positive infinity. For example, 0.0 and 2.5 pass, while
    // -1.0 and NaN are refused.
    if (!(volume >= 0.0f) || std::isinf(volume)) {
        blog(LOG_WARNING, "%s: volume %f is not a level", __func__, volume);
        return;
    }
    // The signal is raised before the store. Handlers that call vyn_source_get_volume still see
    // the old value.
    SourceSignal s(source);
    calldata_set_float(&s.cd, "volume", volume);
    s.Raise("volume");
    // Only non-private sources, and only when the global object exists, send the same call data on
    // as "source_volume". A change made by a handler of "volume" therefore reaches these handlers
    // too.
    if (!source->context.is_private && vyn)
        signal_handler_signal(vyn->signals, "source_volume", &s.cd);
    /* Handlers may adjust the value on its way in. */
    write_field(source, &vyn_source::user_volume, (float)calldata_float(&s.cd, "volume"));
}

float vyn_source_get_balance_value(const vyn_source_t *source)
{
    return read_field(source, &vyn_source::balance, 0.5f);
}

void vyn_source_set_balance_value(vyn_source_t *source, float balance)
{
    if (!vyn_source_valid(source, __func__))
        return;
    // Both ends are allowed, and NaN fails the test. For example, 1.0 is kept and 1.01 is refused.
    if (!(balance >= 0.0f && balance <= 1.0f)) {
        blog(LOG_WARNING, "%s: balance %f is outside 0..1", __func__, balance);
        return;
    }
    // The value is stored first, and "audio_balance" is raised even if it did not change.
    write_field(source, &vyn_source::balance, balance);
    SourceSignal s(source);
    calldata_set_float(&s.cd, "balance", balance);
    s.Raise("audio_balance");
}

int64_t vyn_source_get_sync_offset(const vyn_source_t *source)
{
    return read_field(source, &vyn_source::sync_offset, (int64_t)0);
}

void vyn_source_set_sync_offset(vyn_source_t *source, int64_t offset)
{
    if (!vyn_source_valid(source, __func__))
        return;
    // Any offset is accepted and "audio_sync" is raised on every call.
    write_field(source, &vyn_source::sync_offset, offset);
    raise_int(source, "audio_sync", "offset", offset);
}

enum vyn_monitoring_type vyn_source_get_monitoring_type(const vyn_source_t *source)
{
    return read_field(source, &vyn_source::monitoring_type, VYN_MONITORING_TYPE_NONE);
}

void vyn_source_set_monitoring_type(vyn_source_t *source, enum vyn_monitoring_type type)
{
    if (!vyn_source_valid(source, __func__))
        return;
    // Values outside the enum's first and last entries are refused. "audio_monitoring" is raised
    // only when the stored type changed.
    if (type < VYN_MONITORING_TYPE_NONE || type > VYN_MONITORING_TYPE_MONITOR_AND_OUTPUT) {
        blog(LOG_WARNING, "%s: unknown monitoring type %d", __func__, (int)type);
        return;
    }
    if (write_field(source, &vyn_source::monitoring_type, type))
        raise_int(source, "audio_monitoring", "type", type);
}

uint32_t vyn_source_get_audio_mixers(const vyn_source_t *source)
{
    // A source without the audio flag answers 0, whatever the field holds.
    if (!source || !(source->info.output_flags & VYN_SOURCE_AUDIO))
        return 0;
    return read_field(source, &vyn_source::audio_mixers, 0u);
}

void vyn_source_set_audio_mixers(vyn_source_t *source, uint32_t mixers)
{
    // Sources without audio are ignored without a warning.
    if (!vyn_source_valid(source, __func__) || !(source->info.output_flags & VYN_SOURCE_AUDIO))
        return;
    if (write_field(source, &vyn_source::audio_mixers, mixers))
        raise_int(source, "audio_mixers", "mixers", mixers);
}

uint32_t vyn_source_get_flags(const vyn_source_t *source)
{
    return read_field(source, &vyn_source::flags, 0u);
}

void vyn_source_set_flags(vyn_source_t *source, uint32_t flags)
{
    // Because of the short-circuit, nothing is written for an invalid source. "update_flags" is
    // raised only on a real change.
    if (vyn_source_valid(source, __func__) && write_field(source, &vyn_source::flags, flags))
        raise_int(source, "update_flags", "flags", flags);
}

enum speaker_layout vyn_source_get_speaker_layout(vyn_source_t *source)
{
    // The layout is derived from the flags, not stored. A non-audio source gives unknown. With
    // VYN_SOURCE_FLAG_FORCE_MONO set the answer is mono, otherwise stereo, so flags 0 give stereo.
    if (!source || !(source->info.output_flags & VYN_SOURCE_AUDIO))
        return SPEAKERS_UNKNOWN;
    return (vyn_source_get_flags(source) & VYN_SOURCE_FLAG_FORCE_MONO) ? SPEAKERS_MONO : SPEAKERS_STEREO;
}

bool vyn_source_audio_active(const vyn_source_t *source)
{
    // An atomic read, without taking the source's lock.
    return source && source->audio_active.load();
}

void vyn_source_set_audio_active(vyn_source_t *source, bool active)
{
    if (!vyn_source_valid(source, __func__))
        return;
    // exchange answers the previous value. Repeating the current state raises nothing, so each
    // real change of state raises its signals once.
    if (source->audio_active.exchange(active) == active)
        return;
    vyn_source_signal(source, active ? "audio_activate" : "audio_deactivate");
    // The global activate/deactivate signals are raised only for non-private sources.
    if (!source->context.is_private)
        vyn_global_source_signal(active ? "source_audio_activate" : "source_audio_deactivate", source);
}

bool vyn_source_push_to_mute_enabled(vyn_source_t *source)
{
    return read_field(source, &vyn_source::push_to_mute_enabled, false);
}

void vyn_source_enable_push_to_mute(vyn_source_t *source, bool enabled)
{
    // Same pattern as the other toggles: a valid source, then a signal only when the value
    // changed.
    if (vyn_source_valid(source, __func__) && write_field(source, &vyn_source::push_to_mute_enabled, enabled))
        raise_bool(source, "push_to_mute_changed", "enabled", enabled);
}

uint64_t vyn_source_get_push_to_mute_delay(vyn_source_t *source)
{
    return read_field(source, &vyn_source::push_to_mute_delay, (uint64_t)0);
}

void vyn_source_set_push_to_mute_delay(vyn_source_t *source, uint64_t delay)
{
    // The delay is raised as a signed integer after the cast.
    if (vyn_source_valid(source, __func__) && write_field(source, &vyn_source::push_to_mute_delay, delay))
        raise_int(source, "push_to_mute_delay", "delay", (long long)delay);
}

bool vyn_source_push_to_talk_enabled(vyn_source_t *source)
{
    return read_field(source, &vyn_source::push_to_talk_enabled, false);
}

void vyn_source_enable_push_to_talk(vyn_source_t *source, bool enabled)
{
    if (vyn_source_valid(source, __func__) && write_field(source, &vyn_source::push_to_talk_enabled, enabled))
        raise_bool(source, "push_to_talk_changed", "enabled", enabled);
}

uint64_t vyn_source_get_push_to_talk_delay(vyn_source_t *source)
{
    return read_field(source, &vyn_source::push_to_talk_delay, (uint64_t)0);
}

void vyn_source_set_push_to_talk_delay(vyn_source_t *source, uint64_t delay)
{
    if (vyn_source_valid(source, __func__) && write_field(source, &vyn_source::push_to_talk_delay, delay))
        raise_int(source, "push_to_talk_delay", "delay", (long long)delay);
}

/* ------------------------------------------------------------------ */
/* Media controls */

enum vyn_media_state vyn_source_media_get_state(vyn_source_t *source)
{
    // The answer is NONE when the source is not controllable or has no state callback.
    if (!media_controllable(source, __func__) || !source->info.media_get_state)
        return VYN_MEDIA_STATE_NONE;
    return source->info.media_get_state(source->context.data);
}

int64_t vyn_source_media_get_time(vyn_source_t *source)
{
    // Time and duration both fall back to 0.
    if (!media_controllable(source, __func__) || !source->info.media_get_time)
        return 0;
    return source->info.media_get_time(source->context.data);
}

int64_t vyn_source_media_get_duration(vyn_source_t *source)
{
    if (!media_controllable(source, __func__) || !source->info.media_get_duration)
        return 0;
    return source->info.media_get_duration(source->context.data);
}

void vyn_source_media_set_time(vyn_source_t *source, int64_t ms)
{
    // Without a set_time callback this does nothing and raises no signal.
    if (media_controllable(source, __func__) && source->info.media_set_time)
        source->info.media_set_time(source->context.data, ms);
}

void vyn_source_media_play_pause(vyn_source_t *source, bool pause)
{
    if (!media_controllable(source, __func__))
        return;
    if (source->info.media_play_pause)
        source->info.media_play_pause(source->context.data, pause);
    // The signal is raised for any controllable source, even one without a play/pause callback. A
    // true pause gives "media_pause", false gives "media_play".
    vyn_source_signal(source, pause ? "media_pause" : "media_play");
}

void vyn_source_media_restart(vyn_source_t *source)
{
    if (!media_controllable(source, __func__))
        return;
    if (source->info.media_restart)
        source->info.media_restart(source->context.data);
    vyn_source_signal(source, "media_restart");
}

void vyn_source_media_stop(vyn_source_t *source)
{
    if (!media_controllable(source, __func__))
        return;
    if (source->info.media_stop)
        source->info.media_stop(source->context.data);
    vyn_source_signal(source, "media_stopped");
}

void vyn_source_media_next(vyn_source_t *source)
{
    if (!media_controllable(source, __func__))
        return;
    if (source->info.media_next)
        source->info.media_next(source->context.data);
    vyn_source_signal(source, "media_next");
}

void vyn_source_media_previous(vyn_source_t *source)
{
    if (!media_controllable(source, __func__))
        return;
    if (source->info.media_previous)
        source->info.media_previous(source->context.data);
    vyn_source_signal(source, "media_previous");
}

// Only a valid source is needed, not the controllable-media flag or context data.
void vyn_source_media_started(vyn_source_t *source)
{
    if (vyn_source_valid(source, __func__))
        vyn_source_signal(source, "media_started");
}

// Like media_started, this needs only a valid source before raising "media_ended".
void vyn_source_media_ended(vyn_source_t *source)
{
    if (vyn_source_valid(source, __func__))
        vyn_source_signal(source, "media_ended");
}
