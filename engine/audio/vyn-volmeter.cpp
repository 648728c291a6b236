/* Volume meters, faders and the dB helpers. */

#include <audio/audio-internal.h>

#include <core/vyn-internal.h>

#include <algorithm>
#include <cmath>

namespace
{

/* ------------------------------------------------------------------ */
/* Fader curves: deflection 0..1 <-> dB */

/* Cubic: the deflection is the cube root of the multiplier. */
float cubic_def_to_db(float def)
{
    // Full deflection and beyond pins to 0 dB, zero and below to silence; in between the cube of
    // the deflection is the multiplier, so 0.5 gives 0.125, about -18.06 dB.
    if (def >= 1.0f)
        return 0.0f;
    if (def <= 0.0f)
        return -INFINITY;
    return vyn_mul_to_db(def * def * def);
}

// The inverse of the cubic curve: -18.06 dB gives a multiplier of 0.125, whose cube root is 0.5;
// any level at or above 0 dB is full deflection.
float cubic_db_to_def(float db)
{
    if (db >= 0.0f)
        return 1.0f;
    if (db == -INFINITY)
        return 0.0f;
    return cbrtf(vyn_db_to_mul(db));
}

/* IEC 60268-18: straight segments between these (deflection, dB) points. */
struct IecPoint {
    float def, db;
};
// Ordered from full deflection down, with both columns falling, so both searches can take the
// first point at or below the input as the lower end of its segment.
const IecPoint iec_points[] = {
    {1.0f, 0.0f},    {0.75f, -9.0f},   {0.5f, -20.0f},   {0.3f, -30.0f},
    {0.15f, -40.0f}, {0.075f, -50.0f}, {0.025f, -60.0f}, {0.0f, -150.0f},
};

float iec_def_to_db(float def)
{
    if (def >= 1.0f)
        return 0.0f;
    if (def <= 0.0f)
        return -INFINITY;
    // Walks down the table to the segment holding def and interpolates: 0.6 lies between 0.5 (-20)
    // and 0.75 (-9), giving -20 + 0.1 / 0.25 * 11 = -15.6 dB.
    for (size_t i = 1; i < std::size(iec_points); i++) {
        const IecPoint &hi = iec_points[i - 1], &lo = iec_points[i];
        if (def >= lo.def)
            return lo.db + (def - lo.def) / (hi.def - lo.def) * (hi.db - lo.db);
    }
    // Only a NaN deflection fails every comparison and lands here as silence.
    return -INFINITY;
}

float iec_db_to_def(float db)
{
    if (db >= 0.0f)
        return 1.0f;
    // Written as a negated > so that NaN, as well as anything at or below the last point's -150
    // dB, reads as zero deflection.
    if (!(db > iec_points[std::size(iec_points) - 1].db))
        return 0.0f;
    for (size_t i = 1; i < std::size(iec_points); i++) {
        const IecPoint &hi = iec_points[i - 1], &lo = iec_points[i];
        // The same interpolation run backwards: -15.6 dB lies between -20 and -9, giving 0.5 + 4.4
        // / 11 * 0.25 = 0.6.
        if (db >= lo.db)
            return lo.def + (db - lo.db) / (hi.db - lo.db) * (hi.def - lo.def);
    }
    return 0.0f;
}

/* Logarithmic over 96 dB: db = off - (range + off) * ((range + off) / off)^-def,
 * so deflection 0 is -96 dB and 1 is 0 dB. */
constexpr float log_range_db = 96.0f;
// The offset keeps both ends finite: with a span of 102, deflection 1 gives 6 - 102 * 6 / 102 = 0
// dB and deflection 0 gives 6 - 102 = -96 dB.
constexpr float log_offset_db = 6.0f;

float log_def_to_db(float def)
{
    if (def >= 1.0f)
        return 0.0f;
    if (def <= 0.0f)
        return -INFINITY;
    const float span = log_range_db + log_offset_db;
    // Example: deflection 0.5 gives 17^-0.5, about 0.2425, so 6 - 102 * 0.2425 is about -18.74 dB.
    return log_offset_db - span * powf(span / log_offset_db, -def);
}

float log_db_to_def(float db)
{
    if (db >= 0.0f)
        return 1.0f;
    // Levels at or below -96 dB, -INFINITY and NaN all read as zero deflection, the floor of this
    // curve.
    if (!(db > -log_range_db))
        return 0.0f;
    const float span = log_range_db + log_offset_db;
    // Solves the curve for def: -18.74 dB gives (6 + 18.74) / 102, about 0.2425, and -ln 0.2425 /
    // ln 17 is about 0.5.
    return -logf((log_offset_db - db) / span) / logf(span / log_offset_db);
}

float def_to_db(enum vyn_fader_type type, float def)
{
    switch (type) {
    case VYN_FADER_IEC:
        return iec_def_to_db(def);
    case VYN_FADER_LOG:
        return log_def_to_db(def);
    // Any type other than IEC or LOG takes the cubic curve.
    default:
        return cubic_def_to_db(def);
    }
}

float db_to_def(enum vyn_fader_type type, float db)
{
    switch (type) {
    case VYN_FADER_IEC:
        return iec_db_to_def(db);
    case VYN_FADER_LOG:
        return log_db_to_def(db);
    default:
        return cubic_db_to_def(db);
    }
}

float min_db_of(enum vyn_fader_type type)
{
    // A log fader can't show less than -96 dB, so vyn_fader_set_db turns anything lower into
    // -INFINITY; the other curves reach silence themselves.
    return type == VYN_FADER_LOG ? -log_range_db : -INFINITY;
}

/* Callback lists: calls hold the recursive mutex, so removal from another
 * thread waits for a call in progress, and a callback may remove itself. */
template <class Fn> struct CallbackList {
    // Recursive so that a callback, run while call holds the lock, can add or remove entries on
    // the same list without deadlocking.
    std::recursive_mutex mutex;
    std::vector<std::pair<Fn, void *>> items;

    void add(Fn fn, void *param)
    {
        std::lock_guard lock(mutex);
        items.emplace_back(fn, param);
    }
    void remove(Fn fn, void *param)
    {
        std::lock_guard lock(mutex);
        // Removes only the first matching pair; a pair added twice needs two removals.
        auto it = std::find(items.begin(), items.end(), std::make_pair(fn, param));
        if (it != items.end())
            items.erase(it);
    }
    template <class... Args> void call(Args... args)
    {
        std::lock_guard lock(mutex);
        for (size_t i = 0; i < items.size(); i++) {
            // Copied before the call so that afterwards the loop can tell whether slot i now holds
            // a different entry.
            auto item = items[i];
            item.first(item.second, args...);
            // If slot i changed, the entry was removed and the next one slid into its place, so i
            // steps back and the increment revisits the slot; at 0 the unsigned wrap and increment
            // land on 0 again.
            if (i < items.size() && items[i] != item)
                i--; /* the callback removed itself */
        }
    }
};

/* A strong reference of what a weak source points at, or null. */
vyn_source_t *strong(vyn_weak_source_t *weak)
{
    return weak ? vyn_weak_source_get_source(weak) : nullptr;
}

} // namespace

/* ------------------------------------------------------------------ */
/* dB helpers */

float vyn_db_to_mul(float db)
{
    // -INFINITY gives 0, +INFINITY gives INFINITY and NaN fails the > test and gives 0; -6 dB
    // gives 10^-0.3, about 0.501.
    return std::isfinite(db) ? powf(10.0f, db / 20.0f) : (db > 0.0f ? INFINITY : 0.0f);
}

float vyn_mul_to_db(float mul)
{
    // Zero is mapped to -INFINITY directly; a multiplier of 0.5 gives about -6.02 dB.
    return mul == 0.0f ? -INFINITY : 20.0f * log10f(mul);
}

/* ------------------------------------------------------------------ */
/* Faders */

struct vyn_fader {
    VYN_BMEM_ALLOCATED
    mutable std::mutex mutex;
    enum vyn_fader_type type = VYN_FADER_CUBIC;
    // The ceiling: vyn_fader_set_db clamps anything above it to it.
    float max_db = 0.0f;
    // The floor, set from the type at creation: -96 dB for a log fader, -INFINITY otherwise.
    float min_db = -INFINITY;
    // The last level, written by vyn_fader_set_db or by the source's volume signal.
    float cur_db = 0.0f;
    // A weak reference, so the fader never keeps its source alive; each use takes a strong
    // reference and releases it.
    vyn_weak_source_t *source = nullptr;
    // The handler both signal callbacks were connected on, kept so detach can disconnect them.
    signal_handler_t *source_signals = nullptr;
    CallbackList<vyn_fader_changed_t> callbacks;
};

// Runs on the thread that emits the source's volume signal; the callbacks run after the fader
// mutex is released, so they can call the fader's getters, which take that non-recursive mutex.
static void fader_source_volume(void *data, calldata_t *cd)
{
    vyn_fader_t *fader = static_cast<vyn_fader_t *>(data);
    float db = vyn_mul_to_db((float)calldata_float(cd, "volume"));
    {
        std::lock_guard lock(fader->mutex);
        fader->cur_db = db;
    }
    fader->callbacks.call(db);
}

static void fader_source_destroy(void *data, calldata_t *)
{
    // The source is going away, so the fader drops its reference and its connections.
    vyn_fader_detach_source(static_cast<vyn_fader_t *>(data));
}

vyn_fader_t *vyn_fader_create(enum vyn_fader_type type)
{
    // Unknown types are refused here, so the dispatchers' default case only ever sees CUBIC from a
    // fader.
    if (type != VYN_FADER_CUBIC && type != VYN_FADER_IEC && type != VYN_FADER_LOG) {
        blog(LOG_WARNING, "%s: unknown fader type %d", __func__, (int)type);
        return nullptr;
    }
    vyn_fader_t *fader = new vyn_fader;
    fader->type = type;
    fader->min_db = min_db_of(type);
    return fader;
}

void vyn_fader_destroy(vyn_fader_t *fader)
{
    if (!fader)
        return;
    vyn_fader_detach_source(fader);
    delete fader;
}

bool vyn_fader_attach_source(vyn_fader_t *fader, vyn_source_t *source)
{
    VYN_CHECK_PTR(fader, "fader", false);
    VYN_CHECK_PTR(source, "source", false);
    // A fader follows one source at a time: the old one's signals and reference go first.
    vyn_fader_detach_source(fader);
    signal_handler_t *sh = vyn_source_get_signal_handler(source);
    signal_handler_connect(sh, "volume", fader_source_volume, fader);
    signal_handler_connect(sh, "destroy", fader_source_destroy, fader);
    // The volume is read before the fader mutex is taken; the weak reference, handler and starting
    // level are then stored together under it.
    float volume = vyn_source_get_volume(source);
    std::lock_guard lock(fader->mutex);
    fader->source = vyn_source_get_weak_source(source);
    fader->source_signals = sh;
    fader->cur_db = vyn_mul_to_db(volume);
    return true;
}

void vyn_fader_detach_source(vyn_fader_t *fader)
{
    if (!fader)
        return;
    vyn_weak_source_t *weak;
    signal_handler_t *sh;
    {
        // Both pointers are taken out and cleared under the lock, so a second detach, such as the
        // destroy signal arriving during vyn_fader_destroy, finds nothing and returns.
        std::lock_guard lock(fader->mutex);
        weak = fader->source;
        sh = fader->source_signals;
        fader->source = nullptr;
        fader->source_signals = nullptr;
    }
    if (!weak)
        return;
    vyn_source_t *source = strong(weak);
    // Signals are disconnected only while the source can still be reached as a strong reference.
    if (source) {
        signal_handler_disconnect(sh, "volume", fader_source_volume, fader);
        signal_handler_disconnect(sh, "destroy", fader_source_destroy, fader);
        vyn_source_release(source);
    }
    vyn_weak_source_release(weak);
}

// Clamps under the lock: on a log fader -120 dB becomes -INFINITY, +3 dB becomes 0 dB and NaN
// becomes -96 dB, each returning false.
bool vyn_fader_set_db(vyn_fader_t *fader, const float db)
{
    VYN_CHECK_PTR(fader, "fader", false);
    float value = db;
    bool clamped = false;
    vyn_source_t *source;
    {
        std::lock_guard lock(fader->mutex);
        if (std::isnan(value)) {
            value = fader->min_db;
            clamped = true;
        } else if (value > fader->max_db) {
            value = fader->max_db;
            clamped = true;
        } else if (value < fader->min_db) {
            // Below the floor the level drops to silence, not to the floor.
            value = -INFINITY;
            clamped = true;
        }
        fader->cur_db = value;
        // The strong reference is taken under the lock but used after it, so the source's volume
        // signal can re-enter the fader and lock again.
        source = strong(fader->source);
    }
    if (source) {
        /* The source's "volume" signal brings the value back to the
         * fader's callbacks. */
        vyn_source_set_volume(source, vyn_db_to_mul(value));
        vyn_source_release(source);
    } else {
        // With no source there is no signal to echo the level, so the callbacks get the clamped
        // value here.
        fader->callbacks.call(value);
    }
    return !clamped;
}

float vyn_fader_get_db(const vyn_fader_t *fader)
{
    VYN_CHECK_PTR(fader, "fader", 0.0f);
    std::lock_guard lock(fader->mutex);
    return fader->cur_db;
}

bool vyn_fader_set_deflection(vyn_fader_t *fader, const float def)
{
    VYN_CHECK_PTR(fader, "fader", false);
    // The type is written only at creation, so it is read without the lock.
    return vyn_fader_set_db(fader, def_to_db(fader->type, def));
}

float vyn_fader_get_deflection(const vyn_fader_t *fader)
{
    VYN_CHECK_PTR(fader, "fader", 0.0f);
    std::lock_guard lock(fader->mutex);
    return db_to_def(fader->type, fader->cur_db);
}

bool vyn_fader_set_mul(vyn_fader_t *fader, const float mul)
{
    VYN_CHECK_PTR(fader, "fader", false);
    // A multiplier of 0 becomes -INFINITY; on a log fader that is below -96 dB, so the call
    // returns false though the stored level is still -INFINITY.
    return vyn_fader_set_db(fader, vyn_mul_to_db(mul));
}

float vyn_fader_get_mul(const vyn_fader_t *fader)
{
    VYN_CHECK_PTR(fader, "fader", 0.0f);
    std::lock_guard lock(fader->mutex);
    return vyn_db_to_mul(fader->cur_db);
}

void vyn_fader_add_callback(vyn_fader_t *fader, vyn_fader_changed_t callback, void *param)
{
    VYN_CHECK_PTR(fader, "fader", );
    fader->callbacks.add(callback, param);
}

void vyn_fader_remove_callback(vyn_fader_t *fader, vyn_fader_changed_t callback, void *param)
{
    VYN_CHECK_PTR(fader, "fader", );
    fader->callbacks.remove(callback, param);
}

/* ------------------------------------------------------------------ */
/* Volume meters */

struct vyn_volmeter {
    VYN_BMEM_ALLOCATED
    std::mutex mutex;
    enum vyn_fader_type type = VYN_FADER_CUBIC;
    // Chooses which of the source's peak arrays meter_tick reads.
    enum vyn_peak_meter_type peak_type = SAMPLE_PEAK_METER;
    vyn_weak_source_t *source = nullptr;
    CallbackList<vyn_volmeter_updated_t> callbacks;
    bool ticking = false; /* guarded by the meter list's mutex */
};

namespace
{

/* The meters the audio thread ticks. The list's mutex is never held while a
 * meter's callbacks run: creating or destroying a meter must not wait for
 * the callbacks of other meters, which may wait for the caller's own locks.
 * A destroy waits only for a tick of that meter in progress. */
struct MeterList {
    std::mutex mutex;
    // Signalled after each meter's tick so a destroy waiting on that meter can go on.
    std::condition_variable tick_done;
    std::vector<vyn_volmeter_t *> meters;
};

MeterList &meter_list()
{
    // Built on first use and shared by every meter and the audio thread.
    static MeterList list;
    return list;
}

/* One tick of a meter: the levels of its source, else silence. */
void meter_tick(vyn_volmeter_t *meter, const SourceLevelsLookup &levels)
{
    // Every channel starts as silence, so channels beyond the source's count, a meter without a
    // source and a source without levels all read -INFINITY.
    float magnitude[MAX_AUDIO_CHANNELS], peak[MAX_AUDIO_CHANNELS], input_peak[MAX_AUDIO_CHANNELS];
    std::fill(std::begin(magnitude), std::end(magnitude), -INFINITY);
    std::fill(std::begin(peak), std::end(peak), -INFINITY);
    std::fill(std::begin(input_peak), std::end(input_peak), -INFINITY);

    vyn_source_t *source;
    enum vyn_peak_meter_type peak_type;
    {
        std::lock_guard lock(meter->mutex);
        source = strong(meter->source);
        peak_type = meter->peak_type;
    }
    const SourceLevels *l = source ? levels(source) : nullptr;
    vyn_source_release(source);
    if (l) {
        const bool true_peak = peak_type == TRUE_PEAK_METER;
        for (int c = 0; c < l->channels; c++) {
            magnitude[c] = l->magnitude[c];
            peak[c] = true_peak ? l->true_peak[c] : l->peak[c];
            // The input peak is one value for the whole source, copied into every channel.
            input_peak[c] = true_peak ? l->input_true_peak : l->input_peak;
        }
    }
    // The arrays live in this stack frame, so callbacks must not keep the pointers past the call.
    meter->callbacks.call(static_cast<const float *>(magnitude), static_cast<const float *>(peak),
                          static_cast<const float *>(input_peak));
}

} // namespace

void vyn_volmeters_tick(const SourceLevelsLookup &levels)
{
    MeterList &list = meter_list();
    std::unique_lock lock(list.mutex);
    /* Meters created during the round wait for the next one. */
    std::vector<vyn_volmeter_t *> meters = list.meters;
    for (vyn_volmeter_t *meter : meters) {
        /* Destroyed since the round began? */
        if (std::find(list.meters.begin(), list.meters.end(), meter) == list.meters.end())
            continue;
        // Set under the list mutex before unlocking, so a destroy that erases this meter now still
        // waits for the tick to finish.
        meter->ticking = true;
        lock.unlock();
        meter_tick(meter, levels);
        lock.lock();
        meter->ticking = false;
        // notify_all because several destroys, each waiting on a different meter, may share the
        // condition.
        list.tick_done.notify_all();
    }
}

vyn_volmeter_t *vyn_volmeter_create(enum vyn_fader_type type)
{
    // The type is not checked here, unlike vyn_fader_create.
    vyn_volmeter_t *meter = new vyn_volmeter;
    meter->type = type;
    MeterList &list = meter_list();
    std::lock_guard lock(list.mutex);
    list.meters.push_back(meter);
    return meter;
}

void vyn_volmeter_destroy(vyn_volmeter_t *volmeter)
{
    if (!volmeter)
        return;
    {
        MeterList &list = meter_list();
        std::unique_lock lock(list.mutex);
        // Erased before waiting so the tick loop's presence check skips the meter from now on, and
        // the wait covers only a tick already running.
        list.meters.erase(std::remove(list.meters.begin(), list.meters.end(), volmeter), list.meters.end());
        list.tick_done.wait(lock, [volmeter] { return !volmeter->ticking; });
    }
    // By now no tick can reach the meter, so its source and memory can go.
    vyn_volmeter_detach_source(volmeter);
    delete volmeter;
}

bool vyn_volmeter_attach_source(vyn_volmeter_t *volmeter, vyn_source_t *source)
{
    VYN_CHECK_PTR(volmeter, "volmeter", false);
    VYN_CHECK_PTR(source, "source", false);
    // Taken before the lock; the old weak reference is released after it, outside the meter mutex.
    vyn_weak_source_t *weak = vyn_source_get_weak_source(source);
    vyn_weak_source_t *old;
    {
        std::lock_guard lock(volmeter->mutex);
        old = volmeter->source;
        volmeter->source = weak;
    }
    vyn_weak_source_release(old);
    return true;
}

void vyn_volmeter_detach_source(vyn_volmeter_t *volmeter)
{
    if (!volmeter)
        return;
    vyn_weak_source_t *old;
    {
        std::lock_guard lock(volmeter->mutex);
        old = volmeter->source;
        volmeter->source = nullptr;
    }
    vyn_weak_source_release(old);
}

void vyn_volmeter_set_peak_meter_type(vyn_volmeter_t *volmeter, enum vyn_peak_meter_type peak_meter_type)
{
    VYN_CHECK_PTR(volmeter, "volmeter", );
    std::lock_guard lock(volmeter->mutex);
    // Any value other than TRUE_PEAK_METER is stored as SAMPLE_PEAK_METER.
    volmeter->peak_type = peak_meter_type == TRUE_PEAK_METER ? TRUE_PEAK_METER : SAMPLE_PEAK_METER;
}

int vyn_volmeter_get_nr_channels(vyn_volmeter_t *volmeter)
{
    VYN_CHECK_PTR(volmeter, "volmeter", 0);
    vyn_source_t *source;
    {
        std::lock_guard lock(volmeter->mutex);
        source = strong(volmeter->source);
    }
    if (!source)
        return 0;
    enum speaker_layout layout = vyn_source_get_speaker_layout(source);
    vyn_source_release(source);
    // Only mono and stereo layouts report a count; every other layout, and a meter without a
    // reachable source, gives 0.
    switch (layout) {
    case SPEAKERS_MONO:
        return 1;
    case SPEAKERS_STEREO:
        return 2;
    default:
        return 0;
    }
}

void vyn_volmeter_add_callback(vyn_volmeter_t *volmeter, vyn_volmeter_updated_t callback, void *param)
{
    VYN_CHECK_PTR(volmeter, "volmeter", );
    volmeter->callbacks.add(callback, param);
}

void vyn_volmeter_remove_callback(vyn_volmeter_t *volmeter, vyn_volmeter_updated_t callback, void *param)
{
    VYN_CHECK_PTR(volmeter, "volmeter", );
    volmeter->callbacks.remove(callback, param);
}

void vyn_volmeter_test_push_levels(vyn_volmeter_t *volmeter, const float magnitude[MAX_AUDIO_CHANNELS],
                                   const float peak[MAX_AUDIO_CHANNELS], const float input_peak[MAX_AUDIO_CHANNELS])
{
    VYN_CHECK_PTR(volmeter, "volmeter", );
    if (!magnitude || !peak || !input_peak)
        return;
    // Calls the meter's callbacks directly on the caller's thread, outside the tick and the meter
    // list; a null array drops the whole push.
    volmeter->callbacks.call(magnitude, peak, input_peak);
}
