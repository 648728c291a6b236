/* Filters: sources of the filter kind attached to a parent source, applied
 * in order (the first one first). The parent holds a strong reference to
 * each of its filters. */

#include <core/vyn-internal.h>

#include <callback/calldata.h>
#include <callback/signal.h>
#include <data/vyn-data.h>

#include <algorithm>
#include <cstring>

namespace
{

// Builds one calldata holding "source" and "filter" and sends it on two signals. The source's own
// handler gets `signal`. The engine-wide handler gets `global`, but only while the engine object
// exists and the source is not private. The calldata is freed after both handlers return.
void raise_filter_signal(vyn_source_t *source, vyn_source_t *filter, const char *signal, const char *global)
{
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_ptr(&cd, "source", source);
    calldata_set_ptr(&cd, "filter", filter);
    signal_handler_signal(source->context.signals, signal, &cd);
    if (vyn && !source->context.is_private)
        signal_handler_signal(vyn->signals, global, &cd);
    calldata_free(&cd);
}

/* A name not yet used by a filter of `source`: "name", "name 2", ... */
std::string unique_filter_name(vyn_source_t *source, const std::string &name)
{
    // The whole search runs under the parent's lock, which is released on return. So the name is
    // free only as of this call.
    std::lock_guard lock(source->mutex);
    auto taken = [&](const std::string &candidate) {
        return std::any_of(source->filters.begin(), source->filters.end(),
                           [&](vyn_source_t *f) { return candidate == vyn_source_name_ptr(f); });
    };
    // When the plain name is free it is kept as it is, with no number added.
    if (!taken(name))
        return name;
    // Numbering starts at 2, so the first clash gives "name 2" and never "name 1". Example: with
    // "Blur" and "Blur 2" taken, "Blur 2" is tried and refused, and "Blur 3" is returned.
    for (int i = 2;; i++) {
        std::string candidate = name + " " + std::to_string(i);
        if (!taken(candidate))
            return candidate;
    }
}

/* What of the source's output a filter works on; an audio filter that also
 * names asynchronous frames still needs no more than the sound. */
uint32_t filter_needs(const vyn_source_t *filter)
{
    // Only the video, audio and asynchronous bits of the filter's output flags count; all other
    // flags are dropped. Example: AUDIO|ASYNC becomes AUDIO. VIDEO|ASYNC and AUDIO|VIDEO|ASYNC are
    // kept as they are.
    uint32_t needs = filter->info.output_flags & (VYN_SOURCE_VIDEO | VYN_SOURCE_AUDIO | VYN_SOURCE_ASYNC);
    if ((needs & VYN_SOURCE_AUDIO) && !(needs & VYN_SOURCE_VIDEO))
        needs &= ~VYN_SOURCE_ASYNC;
    return needs;
}

// Picks one word for the log line. Audio is checked first, so a filter missing both audio and
// video is reported as missing audio. The last return is reached only when just the asynchronous
// bit is missing.
const char *missing_output_name(uint32_t missing)
{
    if (missing & VYN_SOURCE_AUDIO)
        return "audio";
    if (missing & VYN_SOURCE_VIDEO)
        return "video";
    return "asynchronous video";
}

// Takes a strong reference to each filter while the parent's lock is held and returns the
// snapshot. Callers can then run callbacks and remove filters without holding the lock. Filters
// whose reference cannot be taken are left out. The caller releases each entry.
std::vector<vyn_source_t *> filter_refs(vyn_source_t *source)
{
    std::vector<vyn_source_t *> filters;
    std::lock_guard lock(source->mutex);
    for (vyn_source_t *filter : source->filters)
        if (vyn_source_t *ref = vyn_source_get_ref(filter))
            filters.push_back(ref);
    return filters;
}

} // namespace

// A null source gives 0. The count is the list's size at the moment of the call.
size_t vyn_source_filter_count(const vyn_source_t *source)
{
    if (!source)
        return 0;
    std::lock_guard lock(source->mutex);
    return source->filters.size();
}

// Works on a snapshot from filter_refs, so the callback runs with no lock held. Filters added or
// removed during the walk do not change which ones are visited. Each reference is dropped right
// after its callback returns.
void vyn_source_enum_filters(vyn_source_t *source, vyn_source_enum_proc_t callback, void *param)
{
    if (!vyn_source_valid(source, __func__))
        return;
    VYN_CHECK_PTR(callback, "callback", );
    for (vyn_source_t *filter : filter_refs(source)) {
        callback(source, filter, param);
        vyn_source_release(filter);
    }
}

void vyn_source_filter_add(vyn_source_t *source, vyn_source_t *filter)
{
    if (!vyn_source_valid(source, __func__) || !vyn_source_valid(filter, __func__))
        return;
    // A source that is not of the filter type is refused, unless its context is marked invalid.
    if (filter->info.type != VYN_SOURCE_TYPE_FILTER && !filter->context.invalid) {
        blog(LOG_WARNING, "%s: '%s' is not a filter", __func__, vyn_source_name_ptr(filter));
        return;
    }
    // A source cannot be its own filter, and filters cannot have filters, so a chain is one level
    // deep.
    if (source == filter || source->info.type == VYN_SOURCE_TYPE_FILTER) {
        blog(LOG_WARNING, "%s: a filter cannot be added to a filter", __func__);
        return;
    }
    {
        // Both mutexes are taken together by scoped_lock, which avoids deadlock with another call
        // taking them in the other order. The "already has a parent" check and the linking happen
        // under the same locks. Two concurrent adds of one filter therefore cannot both succeed.
        std::scoped_lock lock(source->mutex, filter->mutex);
        if (filter->filter_parent) {
            blog(LOG_WARNING, "%s: filter '%s' already belongs to a source", __func__, vyn_source_name_ptr(filter));
            return;
        }
        // This reference belongs to the parent's list and is dropped by vyn_source_filter_remove.
        // push_back puts the new filter last, so it is applied after all existing ones.
        vyn_source_addref(filter);
        filter->filter_parent = source;
        source->filters.push_back(filter);
    }
    // The filter's filter_add callback and the signals run after both locks are released. The
    // callback runs only when the filter's data has been created.
    if (filter->info.filter_add && filter->context.data)
        filter->info.filter_add(filter->context.data, source);
    raise_filter_signal(source, filter, "filter_add", "source_filter_add");
}

void vyn_source_filter_remove(vyn_source_t *source, vyn_source_t *filter)
{
    if (!vyn_source_valid(source, __func__) || !vyn_source_valid(filter, __func__))
        return;
    {
        std::scoped_lock lock(source->mutex, filter->mutex);
        auto it = std::find(source->filters.begin(), source->filters.end(), filter);
        if (it == source->filters.end()) {
            blog(LOG_WARNING, "%s: '%s' is not a filter of '%s'", __func__, vyn_source_name_ptr(filter),
                 vyn_source_name_ptr(source));
            return;
        }
        // The list's reference is still held at this point, so the filter stays valid through the
        // signal and the callback below.
        source->filters.erase(it);
        filter->filter_parent = nullptr;
    }
    // The order is: signal, then the filter_remove callback, then release. Handlers and the
    // callback therefore still see a live filter that is already out of the list.
    raise_filter_signal(source, filter, "filter_remove", "source_filter_remove");
    if (filter->info.filter_remove && filter->context.data)
        filter->info.filter_remove(filter->context.data, source);
    // Drops the reference taken by vyn_source_filter_add; this may be the last one.
    vyn_source_release(filter);
}

// Gives the position in application order, where 0 is applied first. Returns -1 for a null
// argument or a filter not in this source's list. Only null is checked here, not validity.
int vyn_source_filter_get_index(vyn_source_t *source, vyn_source_t *filter)
{
    if (!source || !filter)
        return -1;
    std::lock_guard lock(source->mutex);
    auto it = std::find(source->filters.begin(), source->filters.end(), filter);
    return it == source->filters.end() ? -1 : (int)(it - source->filters.begin());
}

void vyn_source_filter_set_order(vyn_source_t *source, vyn_source_t *filter, enum vyn_order_movement movement)
{
    if (!vyn_source_valid(source, __func__) || !vyn_source_valid(filter, __func__))
        return;
    {
        std::lock_guard lock(source->mutex);
        auto &list = source->filters;
        auto it = std::find(list.begin(), list.end(), filter);
        if (it == list.end()) {
            blog(LOG_WARNING, "%s: '%s' is not a filter of '%s'", __func__, vyn_source_name_ptr(filter),
                 vyn_source_name_ptr(source));
            return;
        }
        // Example with four filters and the filter at index 1: UP gives 0, DOWN gives 2, TOP gives
        // 0 and BOTTOM gives 3. UP at index 0 and DOWN at index 3 leave the target equal to the
        // index.
        size_t idx = (size_t)(it - list.begin());
        size_t target = idx;
        /* The list shows the first filter on top: "up" is towards it. */
        switch (movement) {
        case VYN_ORDER_MOVE_UP:
            target = idx > 0 ? idx - 1 : 0;
            break;
        case VYN_ORDER_MOVE_DOWN:
            target = idx + 1 < list.size() ? idx + 1 : idx;
            break;
        case VYN_ORDER_MOVE_TOP:
            target = 0;
            break;
        case VYN_ORDER_MOVE_BOTTOM:
            target = list.size() - 1;
            break;
        default:
            blog(LOG_WARNING, "%s: unknown movement %d", __func__, (int)movement);
            return;
        }
        // Nothing moves, so no reorder signal is sent.
        if (target == idx)
            return;
        // Erase and then insert works in both directions because the target index is taken in the
        // shortened list. Example: moving index 1 to 3 in four items erases it (three left), then
        // inserts at 3, which is the end.
        list.erase(list.begin() + (long)idx);
        list.insert(list.begin() + (long)target, filter);
    }
    // Sent after the lock is released.
    vyn_source_signal(source, "reorder_filters");
}

// Returns a new reference, or null. The caller releases it. The first exact match in application
// order wins.
vyn_source_t *vyn_source_get_filter_by_name(vyn_source_t *source, const char *name)
{
    if (!vyn_source_valid(source, __func__))
        return nullptr;
    VYN_CHECK_PTR(name, "name", nullptr);
    std::lock_guard lock(source->mutex);
    for (vyn_source_t *filter : source->filters)
        if (strcmp(vyn_source_name_ptr(filter), name) == 0)
            return vyn_source_get_ref(filter);
    return nullptr;
}

// A filter takes part in video rendering only when all of these hold: it is of the filter type, it
// declares video output, it has a video_render callback, its data has been created, and it is
// enabled. The chain walks below skip any other filter.
bool vyn_is_video_filter(const vyn_source_t *filter)
{
    return filter && filter->info.type == VYN_SOURCE_TYPE_FILTER && (filter->info.output_flags & VYN_SOURCE_VIDEO) &&
           filter->info.video_render && filter->context.data && filter->enabled;
}

// Walks from the end of the list, so the result is the last-applied video filter. Returns a new
// reference, or null when there is none. The source must not be null.
vyn_source_t *vyn_source_last_video_filter_ref(vyn_source_t *source)
{
    std::lock_guard lock(source->mutex);
    for (auto it = source->filters.rbegin(); it != source->filters.rend(); ++it)
        if (vyn_is_video_filter(*it))
            return vyn_source_get_ref(*it);
    return nullptr;
}

// Finds what the filter draws from: the nearest video filter applied before it, or else the
// parent. Returns a new reference, or null when the filter has no parent. Example: with the list
// [A, B disabled, C], C's target is A because B fails vyn_is_video_filter; A's target is the
// parent.
vyn_source_t *vyn_filter_target_ref(vyn_source_t *filter)
{
    vyn_source_t *parent;
    {
        // The parent reference is taken under the filter's lock, and that lock is dropped before
        // the parent's lock is taken. The two are never held together here.
        std::lock_guard lock(filter->mutex);
        parent = vyn_source_get_ref(filter->filter_parent);
    }
    if (!parent)
        return nullptr;
    vyn_source_t *target = nullptr;
    {
        std::lock_guard lock(parent->mutex);
        auto &list = parent->filters;
        auto it = std::find(list.begin(), list.end(), filter);
        // When the filter is first in the list, or not in it at all, the loop does not run and the
        // parent is the target.
        while (it != list.end() && it != list.begin())
            if (vyn_is_video_filter(*--it)) {
                target = vyn_source_get_ref(*it);
                break;
            }
    }
    // When a filter target was found, the parent reference is dropped and only the target's is
    // returned.
    if (!target)
        return parent;
    vyn_source_release(parent);
    return target;
}

// Fills `below` with references to the video filters applied before `filter`, in application
// order. Returns a reference to the parent. With no parent it returns null and `below` stays
// empty. The caller releases every reference.
vyn_source_t *vyn_filter_chain_below_refs(vyn_source_t *filter, std::vector<vyn_source_t *> &below)
{
    below.clear();
    vyn_source_t *parent;
    {
        std::lock_guard lock(filter->mutex);
        parent = vyn_source_get_ref(filter->filter_parent);
    }
    if (!parent)
        return nullptr;
    // The parent's lock is held until return, so `below` matches one state of the list.
    std::lock_guard lock(parent->mutex);
    auto &list = parent->filters;
    auto end = std::find(list.begin(), list.end(), filter);
    for (auto it = list.begin(); it != end; ++it)
        if (vyn_is_video_filter(*it))
            if (vyn_source_t *ref = vyn_source_get_ref(*it))
                below.push_back(ref);
    return parent;
}

// A filter reports its own size only when it has both size callbacks and its data has been
// created.
static bool has_own_size(const vyn_source_t *filter)
{
    return filter->info.get_width && filter->info.get_height && filter->context.data;
}

/* One walk down the list, not one lookup per filter: chains run to
 * thousands of filters, and every item's transform asks for its size. */
void vyn_filter_output_size(vyn_source_t *filter, uint32_t *cx, uint32_t *cy)
{
    *cx = *cy = 0;
    // A filter with its own size needs no chain walk at all.
    if (has_own_size(filter)) {
        *cx = filter->info.get_width(filter->context.data);
        *cy = filter->info.get_height(filter->context.data);
        return;
    }
    std::vector<vyn_source_t *> below;
    vyn_source_t *parent = vyn_filter_chain_below_refs(filter, below);
    // `below` is searched from its end, so the sized filter nearest to `filter` wins. Example:
    // below = [A sized 1280x720, B unsized] gives 1280x720. With no sized filter the parent's base
    // size is used. With no parent the size stays 0x0.
    auto sized = std::find_if(below.rbegin(), below.rend(), has_own_size);
    if (sized != below.rend()) {
        *cx = (*sized)->info.get_width((*sized)->context.data);
        *cy = (*sized)->info.get_height((*sized)->context.data);
    } else if (parent) {
        *cx = vyn_source_get_base_width(parent);
        *cy = vyn_source_get_base_height(parent);
    }
    for (vyn_source_t *ref : below)
        vyn_source_release(ref);
    vyn_source_release(parent);
}

// A null filter gives null.
vyn_source_t *vyn_filter_get_target(const vyn_source_t *filter)
{
    if (!filter)
        return nullptr;
    vyn_source_t *target = vyn_filter_target_ref(const_cast<vyn_source_t *>(filter));
    /* Borrowed, as the parent is: the parent holds its filters. */
    vyn_source_release(target);
    return target;
}

// Runs each enabled audio filter over the planar buffers in place, in application order, so each
// filter sees the previous one's output. A filter passed as `source` is left alone. The callback
// runs only when the filter's data exists.
void vyn_source_filter_audio(vyn_source_t *source, float *const *planes, size_t channels, uint32_t frames,
                             uint32_t sample_rate)
{
    if (!source || source->info.type == VYN_SOURCE_TYPE_FILTER)
        return;
    for (vyn_source_t *filter : filter_refs(source)) {
        if (filter->enabled && (filter->info.output_flags & VYN_SOURCE_AUDIO) && filter->info.filter_audio &&
            filter->context.data)
            filter->info.filter_audio(filter->context.data, planes, channels, frames, sample_rate);
        vyn_source_release(filter);
    }
}

// Returns the parent with no new reference, or null when the filter is not attached.
vyn_source_t *vyn_filter_get_parent(const vyn_source_t *filter)
{
    if (!filter)
        return nullptr;
    std::lock_guard lock(filter->mutex);
    return filter->filter_parent;
}

// Saves one record per filter, in application order, taken from a snapshot. The caller owns the
// returned array.
vyn_data_array_t *vyn_source_backup_filters(vyn_source_t *source)
{
    if (!vyn_source_valid(source, __func__))
        return nullptr;
    vyn_data_array_t *array = vyn_data_array_create();
    for (vyn_source_t *filter : filter_refs(source)) {
        vyn_data_t *record = vyn_save_source(filter);
        vyn_data_array_push_back(array, record);
        vyn_data_release(record);
        vyn_source_release(filter);
    }
    return array;
}

void vyn_source_restore_filters(vyn_source_t *source, vyn_data_array_t *array)
{
    if (!vyn_source_valid(source, __func__))
        return;
    VYN_CHECK_PTR(array, "array", );

    /* Build the backup's filters first, so a record that fails to load
     * leaves the source as it was. */
    std::vector<vyn_source_t *> restored;
    // Records that fail to load give null and are skipped; they do not stop the others.
    size_t count = vyn_data_array_count(array);
    for (size_t i = 0; i < count; i++) {
        vyn_data_t *record = vyn_data_array_item(array, i);
        vyn_source_t *filter = vyn_load_filter_record(record, source, __func__);
        vyn_data_release(record);
        if (filter)
            restored.push_back(filter);
    }

    // The current filters are removed only after every record has been tried.
    for (vyn_source_t *filter : filter_refs(source)) {
        vyn_source_filter_remove(source, filter);
        vyn_source_release(filter);
    }
    // The restored filters are added in backup order, so the chain keeps its order. Each is loaded
    // after it is attached. The reference from loading is then dropped, which leaves the list's
    // reference.
    for (vyn_source_t *filter : restored) {
        vyn_source_filter_add(source, filter);
        vyn_source_load(filter);
        vyn_source_release(filter);
    }
}

// Compatible when the source produces every kind of output the filter needs. Example: an audio
// filter needs AUDIO. A source with only VIDEO gives (VIDEO & AUDIO) = 0, which is not AUDIO, so
// the result is false.
bool vyn_source_filter_compatible(const vyn_source_t *source, const vyn_source_t *filter)
{
    VYN_CHECK_PTR(source, "source", false);
    VYN_CHECK_PTR(filter, "filter", false);
    uint32_t needs = filter_needs(filter);
    return (source->info.output_flags & needs) == needs;
}

/* Every copy of a filter onto a source comes here (pasting one or all of a
 * source's filters, duplicating a source), so a source never gets a filter
 * of a kind it does not produce: an audio filter on a source without sound
 * would sit in its chain unseen and doing nothing. */
void vyn_source_copy_single_filter(vyn_source_t *dst, vyn_source_t *filter)
{
    if (!vyn_source_valid(dst, __func__) || !vyn_source_valid(filter, __func__))
        return;
    if (filter->info.type != VYN_SOURCE_TYPE_FILTER) {
        blog(LOG_WARNING, "%s: '%s' is not a filter", __func__, vyn_source_name_ptr(filter));
        return;
    }
    if (!vyn_source_filter_compatible(dst, filter)) {
        // Only the needed kinds the destination lacks, used to word the log line.
        uint32_t missing = filter_needs(filter) & ~dst->info.output_flags;
        blog(LOG_WARNING, "Filter '%s' (%s) was not copied to source '%s', which has no %s",
             vyn_source_name_ptr(filter), vyn_source_get_id(filter), vyn_source_name_ptr(dst),
             missing_output_name(missing));
        return;
    }
    // The name is chosen before duplicating, so the copy never clashes with the destination's
    // filters. Example: copying "Sharpen" onto a source that already has "Sharpen" makes "Sharpen
    // 2".
    std::string name = unique_filter_name(dst, vyn_source_name_ptr(filter));
    vyn_source_t *copy = vyn_source_duplicate(filter, name.c_str(), false);
    if (!copy)
        return;
    // Carries the enabled state over to the copy.
    vyn_source_set_enabled(copy, vyn_source_enabled(filter));
    vyn_source_filter_add(dst, copy);
    // The destination's list now holds the copy, so the duplicate's own reference is dropped.
    vyn_source_release(copy);
}

void vyn_source_copy_filters(vyn_source_t *dst, vyn_source_t *src)
{
    if (!vyn_source_valid(dst, __func__) || !vyn_source_valid(src, __func__))
        return;
    // Copying a source's filters onto itself does nothing.
    if (dst == src)
        return;
    // Works on a snapshot of the source's filters. Copies are made one by one; incompatible ones
    // are skipped, each with its own log line.
    for (vyn_source_t *filter : filter_refs(src)) {
        vyn_source_copy_single_filter(dst, filter);
        vyn_source_release(filter);
    }
}
