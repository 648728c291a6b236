/* Sources: creation, lookup, life time, weak references, settings, state,
 * save and load. */

#include <core/vyn-internal.h>
#include <core/vyn-test.h>

#include <callback/calldata.h>
#include <callback/proc.h>
#include <callback/signal.h>
#include <data/vyn-data.h>

#include <cstring>
#include <vector>

extern "C" {
// Weak declarations let this code link without the scene and properties code. Every call site
// checks a function's address before calling it, and an unlinked weak symbol resolves to null.
__attribute__((weak)) void vyn_properties_apply_settings(vyn_properties_t *props, vyn_data_t *settings);
__attribute__((weak)) vyn_scene_t *vyn_scene_from_source(const vyn_source_t *source);
__attribute__((weak)) vyn_scene_t *vyn_scene_duplicate(vyn_scene_t *scene, const char *name,
                                                       enum vyn_scene_duplicate_type type);
__attribute__((weak)) vyn_source_t *vyn_scene_get_source(const vyn_scene_t *scene);
}

namespace
{

// Each source's own signal handler declares every one of these signals when the source is created.
const char *source_signals[] = {
    "void destroy(ptr source)",
    "void remove(ptr source)",
    "void update(ptr source)",
    "void save(ptr source)",
    "void load(ptr source)",
    "void activate(ptr source)",
    "void deactivate(ptr source)",
    "void show(ptr source)",
    "void hide(ptr source)",
    "void audio_activate(ptr source)",
    "void audio_deactivate(ptr source)",
    "void enable(ptr source, bool enabled)",
    "void mute(ptr source, bool muted)",
    "void push_to_mute_changed(ptr source, bool enabled)",
    "void push_to_mute_delay(ptr source, int delay)",
    "void push_to_talk_changed(ptr source, bool enabled)",
    "void push_to_talk_delay(ptr source, int delay)",
    "void filter_add(ptr source, ptr filter)",
    "void filter_remove(ptr source, ptr filter)",
    "void reorder_filters(ptr source)",
    "void transition_start(ptr source)",
    "void transition_video_stop(ptr source)",
    "void transition_stop(ptr source)",
    "void media_play(ptr source)",
    "void media_pause(ptr source)",
    "void media_restart(ptr source)",
    "void media_stopped(ptr source)",
    "void media_next(ptr source)",
    "void media_previous(ptr source)",
    "void media_started(ptr source)",
    "void media_ended(ptr source)",
    "void rename(ptr source, string new_name, string prev_name)",
    "void volume(ptr source, float volume)",
    "void update_properties(ptr source)",
    "void update_flags(ptr source, int flags)",
    "void audio_sync(ptr source, int offset)",
    "void audio_balance(ptr source, float balance)",
    "void audio_mixers(ptr source, int mixers)",
    "void audio_monitoring(ptr source, int type)",
};

// The context is cast straight to its source, so the context must sit at the very start of the
// source's layout.
const char *source_get_id(vyn_context_data *context)
{
    return reinterpret_cast<vyn_source_t *>(context)->id.c_str();
}

// Installed as the context's release callback. It drops one strong reference, which may start
// destruction.
void source_context_release(vyn_context_data *context)
{
    vyn_source_release(reinterpret_cast<vyn_source_t *>(context));
}

/* A copy of a settings object's user values. */
vyn_data_t *copy_settings(vyn_data_t *settings)
{
    // The source gets its own new settings object, so later changes to the caller's object don't
    // reach it. Null settings give an empty object.
    vyn_data_t *copy = vyn_data_create();
    if (settings)
        vyn_data_apply(copy, settings);
    return copy;
}

// For a source whose type is not registered, this holds only if the record was flagged as a filter
// at creation.
bool is_filter(const vyn_source_t *source)
{
    return source->info.type == VYN_SOURCE_TYPE_FILTER;
}

/* Filters live in their parent's namespace, private sources in none. */
bool in_public_namespace(const vyn_source_t *source)
{
    // Removed or dying sources fall out of the namespace at once. Their name is free for a new
    // source even while the old one still sits in the index.
    return !source->context.is_private && !is_filter(source) && !source->removed && !source->destroying &&
           source->context.has_name;
}

// Defined further down. Both a failed creation and the last release reach it.
void destroy_source(vyn_source_t *source);

} // namespace

/* ------------------------------------------------------------------ */
/* Helpers shared with the other parts */

const char *vyn_source_name_ptr(const vyn_source_t *source)
{
    // Never returns null, so the result can go straight into a %s log format.
    const char *name = source ? source->shown_name.load() : nullptr;
    return name ? name : "";
}

/* Makes `name` the name handed out; caller holds the source's mutex or is
 * its creator. */
static void publish_name(vyn_source_t *source, const char *name)
{
    // Each published copy stays in name_copies until the source is destroyed. A pointer handed out
    // before a rename therefore stays readable, and every rename adds one more copy.
    char *copy = bstrdup(name);
    source->name_copies.push_back(copy);
    source->shown_name.store(copy);
}

// During destruction the strong count is already zero. The destroying flag lets calls made from
// "destroy" handlers still pass this check.
bool vyn_source_valid(const vyn_source_t *source, const char *func)
{
    if (!source) {
        blog(LOG_WARNING, "%s: null 'source' parameter", func);
        return false;
    }
    if (source->context.control->refs.load() <= 0 && !source->destroying) {
        blog(LOG_WARNING, "%s: source was already released", func);
        return false;
    }
    return true;
}

/* The call data of a source signal lives on the stack: sources raise signals
 * on every save and load, and a handler only reads the source from it. */
static void raise_source_signal(signal_handler_t *handler, const char *signal, vyn_source_t *source)
{
    // The call data uses a fixed stack buffer with no heap allocation. Only the source pointer is
    // stored in it, so 128 bytes is enough.
    uint8_t stack[128];
    calldata_t cd;
    calldata_init_fixed(&cd, stack, sizeof(stack));
    calldata_set_ptr(&cd, "source", source);
    signal_handler_signal(handler, signal, &cd);
}

void vyn_source_signal(vyn_source_t *source, const char *signal)
{
    raise_source_signal(source->context.signals, signal, source);
}

void vyn_global_source_signal(const char *signal, vyn_source_t *source)
{
    // Skipped once the engine is gone, so teardown after shutdown raises nothing globally.
    if (vyn)
        raise_source_signal(vyn->signals, signal, source);
}

namespace
{

/* Only names in the one public namespace are looked up; filters and private
 * sources may share names. Caller holds sources_mutex. */
void name_index_add_locked(vyn_source_t *source)
{
    // The index is a multimap, so several entries may carry the same name. name_indexed records
    // whether this source has one, so removal knows to look.
    if (source->context.is_private || is_filter(source) || !source->context.has_name)
        return;
    vyn->sources_by_name.emplace(source->context.name, source);
    source->name_indexed = true;
}

void name_index_remove_locked(vyn_source_t *source)
{
    if (!source->name_indexed)
        return;
    // Only the entry that points at this source is erased. Other sources indexed under the same
    // name stay.
    auto [first, last] = vyn->sources_by_name.equal_range(source->context.name);
    for (auto it = first; it != last; ++it) {
        if (it->second == source) {
            vyn->sources_by_name.erase(it);
            break;
        }
    }
    source->name_indexed = false;
}

} // namespace

// Does nothing when the engine is gone. The listed and name_indexed flags make a second call
// harmless.
void vyn_sources_remove(vyn_source_t *source)
{
    if (!vyn)
        return;
    std::lock_guard lock(vyn->sources_mutex);
    name_index_remove_locked(source);
    if (source->listed) {
        // list_pos is the position stored at insertion, so the source is erased without searching
        // the list.
        vyn->sources.erase(source->list_pos);
        source->listed = false;
    }
}

// With pending set, a source still inside source_create (ready false) also counts. Entries that
// are no longer in the public namespace are skipped. Example: with two entries named "A", the
// first removed and the second live, the second is returned.
vyn_source_t *vyn_sources_find_locked(const char *name, bool pending)
{
    auto [first, last] = vyn->sources_by_name.equal_range(name);
    for (auto it = first; it != last; ++it) {
        vyn_source_t *source = it->second;
        vyn_test_count(VYN_TEST_COUNT_SOURCES_BY_NAME);
        if (in_public_namespace(source) && (pending || source->ready))
            return source;
    }
    return nullptr;
}

/* ------------------------------------------------------------------ */
/* Creation */

/* `filter_record`: the record comes from a source's list of filters, so a
 * type this engine lacks is still a filter (its name is no source's). */
static vyn_source_t *source_create(const char *id, const char *name, vyn_data_t *settings, vyn_data_t *hotkey_data,
                                   bool is_private, const char *func, bool filter_record = false)
{
    if (!vyn) {
        blog(LOG_WARNING, "%s: the engine is not running", func);
        return nullptr;
    }
    if (!id) {
        blog(LOG_WARNING, "%s: null 'id' parameter", func);
        return nullptr;
    }
    // Test hook: forces this creation to fail before anything is allocated.
    if (vyn_test_should_fail(VYN_TEST_FAIL_SOURCE_CREATE)) {
        blog(LOG_ERROR, "%s: could not create source '%s' (%s)", func, name ? name : "", id);
        return nullptr;
    }

    vyn_source_type_entry *type = vyn_find_source_type(id);
    // A registered type decides whether this is a filter. Without one, only the filter_record
    // argument can make it one.
    bool filter = type ? type->info.type == VYN_SOURCE_TYPE_FILTER : filter_record;
    // Private sources may be unnamed. has_name later tells a null name apart from an empty one.
    if (!is_private && !name) {
        blog(LOG_WARNING, "%s: a listed source needs a name (%s)", func, id);
        return nullptr;
    }

    vyn_source_t *source = new vyn_source();
    source->context.type = VYN_OBJ_TYPE_SOURCE;
    // The control block holds the strong and weak counts, and its object field points back to this
    // context. Weak references and the release path work through it.
    source->context.control = new vyn_weak_source();
    source->context.control->object = &source->context;
    source->context.release = source_context_release;
    source->context.get_id = source_get_id;
    source->context.is_private = is_private;
    source->context.has_name = name != nullptr;
    source->context.name = name ? name : "";
    if (name)
        publish_name(source, name);

    if (type) {
        source->info = type->info;
        source->id = type->id;
        source->unversioned_id = type->unversioned_id;
        source->module = type->module;
    } else {
        blog(LOG_WARNING, "%s: source type '%s' is not registered; '%s' keeps its settings only", func, id,
             name ? name : "");
        // An unregistered type leaves the source marked invalid. The requested id is kept as both
        // ids.
        source->context.invalid = true;
        source->info.id = nullptr;
        if (filter)
            source->info.type = VYN_SOURCE_TYPE_FILTER;
        source->id = id;
        source->unversioned_id = id;
    }

    source->context.signals = signal_handler_create();
    for (const char *decl : source_signals)
        signal_handler_add(source->context.signals, decl);
    source->context.procs = proc_handler_create();
    // The settings are copied here, before get_defaults writes into them, so the caller's object
    // is never modified.
    source->context.settings = copy_settings(settings);
    source->private_settings = vyn_data_create();
    if (hotkey_data) {
        // Hotkey data is shared with the caller: a reference is added here and dropped on the
        // destroy thread.
        vyn_data_addref(hotkey_data);
        source->hotkey_data = hotkey_data;
    }
    if (source->info.output_flags & VYN_SOURCE_MONITOR_BY_DEFAULT)
        source->monitoring_type = VYN_MONITORING_TYPE_MONITOR_ONLY;
    source->audio_active = (source->info.output_flags & VYN_SOURCE_AUDIO) != 0;

    /* One namespace for sources, scenes and groups: a taken name is refused
     * before anything of the type runs. */
    {
        // The name check and the insertion happen under one lock, so two creations can't both
        // claim a free name. Pending sources take part in the check.
        std::lock_guard lock(vyn->sources_mutex);
        if (!is_private && !filter && vyn_sources_find_locked(vyn_source_name_ptr(source), true)) {
            blog(LOG_WARNING, "%s: a source named '%s' already exists", func, vyn_source_name_ptr(source));
            // On a clash, the source is marked as an unnamed private source before teardown.
            // Teardown then skips hotkey cleanup, which this creation never set up.
            source->context.has_name = false;
            source->context.is_private = true;
            destroy_source(source);
            return nullptr;
        }
        // The source is listed and indexed now, but ready is still false. Ordinary lookups and
        // enumerations ignore it until creation ends.
        source->list_pos = vyn->sources.insert(vyn->sources.end(), source);
        source->listed = true;
        name_index_add_locked(source);
    }

    // Transition state and default settings are in place before the type's create callback sees
    // the settings.
    if (source->info.type == VYN_SOURCE_TYPE_TRANSITION)
        vyn_transition_init_state(source);
    if (source->info.get_defaults)
        source->info.get_defaults(source->info.type_data, source->context.settings);
    if (source->info.create) {
        source->context.data = source->info.create(source->context.settings, source);
        // A failed create is logged only for registered, enabled types. context.data then stays
        // null, and every later type callback in this file checks for that before running.
        if (!source->context.data && type && type->enabled)
            blog(LOG_ERROR, "%s: source '%s' (%s) could not create its data", func, vyn_source_name_ptr(source),
                 source->id.c_str());
    }

    if (!is_private && vyn_source_hotkeys_create)
        vyn_source_hotkeys_create(source, hotkey_data);

    // From here the source is visible to enumerations and to lookups that don't ask for pending
    // sources.
    source->ready = true;
    if (!is_private)
        vyn_global_source_signal("source_create", source);
    return source;
}

vyn_source_t *vyn_source_create(const char *id, const char *name, vyn_data_t *settings, vyn_data_t *hotkey_data)
{
    return source_create(id, name, settings, hotkey_data, false, __func__);
}

vyn_source_t *vyn_source_create_private(const char *id, const char *name, vyn_data_t *settings)
{
    return source_create(id, name, settings, nullptr, true, __func__);
}

// Like vyn_source_create, except that an unregistered type is still treated as a filter. The
// caller supplies the function name used in log messages.
vyn_source_t *vyn_filter_create_from_record(const char *id, const char *name, vyn_data_t *settings,
                                            vyn_data_t *hotkey_data, const char *func)
{
    return source_create(id, name, settings, hotkey_data, false, func, true);
}

static void copy_audio_settings(vyn_source_t *dst, vyn_source_t *src)
{
    // std::scoped_lock takes both mutexes with deadlock avoidance, whatever order other threads
    // use.
    std::scoped_lock lock(src->mutex, dst->mutex);
    dst->user_muted = src->user_muted;
    dst->user_volume = src->user_volume;
    dst->balance = src->balance;
    dst->sync_offset = src->sync_offset;
    dst->monitoring_type = src->monitoring_type;
    dst->audio_mixers = src->audio_mixers;
    dst->flags = src->flags;
    dst->deinterlace_mode = src->deinterlace_mode;
    dst->deinterlace_field_order = src->deinterlace_field_order;
}

vyn_source_t *vyn_source_duplicate(vyn_source_t *source, const char *new_name, bool create_private)
{
    if (!vyn_source_valid(source, __func__))
        return nullptr;

    /* A scene copies its items; the copy's reference is the new scene's. */
    vyn_scene_t *scene = vyn_scene_from_source ? vyn_scene_from_source(source) : nullptr;
    if (scene && vyn_scene_duplicate && vyn_scene_get_source) {
        vyn_scene_t *copy =
            vyn_scene_duplicate(scene, new_name, create_private ? VYN_SCENE_DUP_PRIVATE_COPY : VYN_SCENE_DUP_COPY);
        return copy ? vyn_scene_get_source(copy) : nullptr;
    }
    // A type that refuses duplication gets a new strong reference to the same source instead of a
    // copy.
    if (source->info.output_flags & VYN_SOURCE_DO_NOT_DUPLICATE)
        return vyn_source_get_ref(source);

    vyn_data_t *settings = vyn_data_create();
    // save lets the type write its live state into its settings first. The merged result goes into
    // a temporary object, which source_create copies again and which is released right after.
    if (source->info.save)
        source->info.save(source->context.data, source->context.settings);
    vyn_data_apply(settings, source->context.settings);
    vyn_source_t *copy = source_create(source->id.c_str(), new_name, settings, nullptr, create_private, __func__);
    vyn_data_release(settings);
    if (!copy)
        return nullptr;

    // Audio settings, flags and filters are copied only after the new source exists. Its type's
    // create callback therefore ran with default audio state.
    copy_audio_settings(copy, source);
    vyn_source_copy_filters(copy, source);
    return copy;
}

/* ------------------------------------------------------------------ */
/* References and destruction */

vyn_source_t *vyn_source_get_ref(vyn_source_t *source)
{
    if (!source)
        return nullptr;
    // Unlike vyn_source_addref, this can fail and return null. The caller must check the result.
    return vyn_weak_ref_try_addref(source->context.control) ? source : nullptr;
}

void vyn_source_addref(vyn_source_t *source)
{
    // Increments without checking, so the caller must already hold a strong reference.
    if (source)
        source->context.control->refs.fetch_add(1);
}

void vyn_source_release(vyn_source_t *source)
{
    if (!source)
        return;
    // Destruction starts only when the weak-reference release reports that this was the last
    // strong reference.
    if (vyn_weak_ref_release(source->context.control))
        destroy_source(source);
}

namespace
{

/* The last reference went: the source leaves every list at once, and its
 * data is destroyed on the engine's destroy thread. */
void destroy_source(vyn_source_t *source)
{
    // Set first so that "destroy" handlers still pass vyn_source_valid, and so that lookups and
    // enumerations stop returning this source.
    source->destroying = true;
    if (vyn && source->context.signals)
        vyn_source_signal(source, "destroy");
    if (vyn && source->context.has_name && !source->context.is_private && vyn_source_hotkeys_destroy)
        vyn_source_hotkeys_destroy(source);

    vyn_sources_remove(source);

    // The filter list is swapped out under the mutex. Each filter is then told about the removal,
    // detached and released without holding the lock.
    std::vector<vyn_source_t *> filters;
    {
        std::lock_guard lock(source->mutex);
        filters.swap(source->filters);
    }
    for (vyn_source_t *filter : filters) {
        if (filter->info.filter_remove && filter->context.data)
            filter->info.filter_remove(filter->context.data, source);
        {
            std::lock_guard lock(filter->mutex);
            filter->filter_parent = nullptr;
        }
        vyn_source_release(filter);
    }

    // Everything else waits for the destroy thread. The type's data, settings, handlers and every
    // published name copy are freed there, so name pointers from vyn_source_get_name become
    // invalid.
    vyn_destroy_queue_push([source] {
        if (source->transition)
            vyn_transition_free_state(source);
        if (source->info.destroy && source->context.data)
            source->info.destroy(source->context.data);
        source->context.data = nullptr;
        vyn_data_release(source->context.settings);
        vyn_data_release(source->private_settings);
        vyn_data_release(source->hotkey_data);
        proc_handler_destroy(source->context.procs);
        signal_handler_destroy(source->context.signals);
        for (char *copy : source->name_copies)
            bfree(copy);
        vyn_weak_object *control = source->context.control;
        // The back-pointer is cleared before the source is freed. Then the source's own weak
        // reference on the control block is dropped, and the block survives as long as other weak
        // references do.
        control->object = nullptr;
        delete source;
        vyn_weak_ref_weak_release(control);
    });
}

} // namespace

void vyn_source_remove(vyn_source_t *source)
{
    if (!vyn_source_valid(source, __func__))
        return;
    // exchange makes the first call the only one that signals. Later calls, and calls on a source
    // already being destroyed, return at once.
    if (source->removed.exchange(true))
        return;
    // A strong reference is held across both signals, so a handler that releases the source can't
    // destroy it while it is still signalling.
    vyn_source_t *ref = vyn_source_get_ref(source);
    if (!ref)
        return;
    vyn_source_signal(source, "remove");
    if (!source->context.is_private)
        vyn_global_source_signal("source_remove", source);
    vyn_source_release(ref);
}

bool vyn_source_removed(const vyn_source_t *source)
{
    // A null source counts as removed.
    return source ? source->removed.load() : true;
}

vyn_source_t *vyn_get_source_by_name(const char *name)
{
    VYN_CHECK_PTR(vyn, "engine", nullptr);
    VYN_CHECK_PTR(name, "name", nullptr);
    std::lock_guard lock(vyn->sources_mutex);
    // The result is a new strong reference, or null. The caller must release it.
    return vyn_source_get_ref(vyn_sources_find_locked(name));
}

/* ------------------------------------------------------------------ */
/* Enumeration */

namespace
{

// Each callback gets a borrowed reference, released right after it returns. Only ready sources in
// the public namespace that the predicate accepts are visited.
template <typename Pred> void enum_sources_if(vyn_enum_source_proc_t enum_proc, void *param, Pred pred)
{
    if (!vyn || !enum_proc)
        return;
    /* Strong references taken under the lock, callbacks run without it, so
     * a callback may remove or release sources. */
    std::vector<vyn_source_t *> list;
    {
        std::lock_guard lock(vyn->sources_mutex);
        list.reserve(vyn->sources.size());
        for (vyn_source_t *source : vyn->sources)
            if (in_public_namespace(source) && source->ready && pred(source))
                if (vyn_source_t *ref = vyn_source_get_ref(source))
                    list.push_back(ref);
    }
    size_t i = 0;
    for (; i < list.size(); i++) {
        bool go_on = enum_proc(param, list[i]);
        // When the callback stops the walk, its own source has already been released.
        vyn_source_release(list[i]);
        if (!go_on)
            break;
    }
    // Releases the references the walk never reached. Example: with three sources and a stop at
    // index 0, the loop releases indexes 1 and 2. When no callback stops, i is past the end and
    // nothing is released.
    for (i++; i < list.size(); i++)
        vyn_source_release(list[i]);
}

} // namespace

void vyn_enum_sources(vyn_enum_source_proc_t enum_proc, void *param)
{
    // Inputs and groups. Groups have scene type, so they are picked out by their id.
    enum_sources_if(enum_proc, param, [](vyn_source_t *source) {
        return source->info.type == VYN_SOURCE_TYPE_INPUT || vyn_source_is_group(source) ||
               (source->context.invalid && source->info.type == VYN_SOURCE_TYPE_INPUT);
    });
}

void vyn_enum_scenes(vyn_enum_source_proc_t enum_proc, void *param)
{
    // Groups also have scene type, so this lists groups as well as scenes.
    enum_sources_if(enum_proc, param, [](vyn_source_t *source) { return source->info.type == VYN_SOURCE_TYPE_SCENE; });
}

void vyn_enum_all_sources(vyn_enum_source_proc_t enum_proc, void *param)
{
    // Still limited to ready sources in the public namespace: private sources, filters and removed
    // sources are never passed.
    enum_sources_if(enum_proc, param, [](vyn_source_t *) { return true; });
}

/* ------------------------------------------------------------------ */
/* Weak references */

vyn_weak_source_t *vyn_source_get_weak_source(vyn_source_t *source)
{
    // Adds one weak reference to the source's control block and returns that block. The caller
    // drops it with vyn_weak_source_release.
    VYN_CHECK_PTR(source, "source", nullptr);
    vyn_weak_object *control = source->context.control;
    control->weak_refs.fetch_add(1);
    return static_cast<vyn_weak_source_t *>(control);
}

vyn_source_t *vyn_weak_source_get_source(vyn_weak_source_t *weak)
{
    // Returns a new strong reference, or null once no strong reference can be taken. The object
    // pointer is the context, cast back to its source.
    if (!weak || !vyn_weak_ref_try_addref(weak))
        return nullptr;
    return reinterpret_cast<vyn_source_t *>(weak->object);
}

bool vyn_weak_source_expired(const vyn_weak_source_t *weak)
{
    // Expired as soon as the strong count is zero, even though the control block may still exist.
    return !weak || weak->refs.load() <= 0;
}

bool vyn_weak_source_references_source(vyn_weak_source_t *weak, vyn_source_t *source)
{
    // Matches only when this control block belongs to the source and the source still has strong
    // references.
    return weak && source && source->context.control == weak && weak->refs.load() > 0;
}

void vyn_weak_source_addref(vyn_weak_source_t *weak)
{
    if (weak)
        weak->weak_refs.fetch_add(1);
}

void vyn_weak_source_release(vyn_weak_source_t *weak)
{
    vyn_weak_ref_weak_release(weak);
}

/* ------------------------------------------------------------------ */
/* Identity */

bool vyn_source_is_hidden(vyn_source_t *source)
{
    return source && source->hidden.load();
}

void vyn_source_set_hidden(vyn_source_t *source, bool hidden)
{
    if (vyn_source_valid(source, __func__))
        source->hidden = hidden;
}

bool vyn_source_is_group(const vyn_source_t *source)
{
    // Scenes and groups share a type and differ only by id.
    return source && source->info.type == VYN_SOURCE_TYPE_SCENE && source->id == "group";
}

bool vyn_source_is_scene(const vyn_source_t *source)
{
    return source && source->info.type == VYN_SOURCE_TYPE_SCENE && source->id == "scene";
}

enum vyn_source_type vyn_source_get_type(const vyn_source_t *source)
{
    // A null source reports the input type.
    return source ? source->info.type : VYN_SOURCE_TYPE_INPUT;
}

// Unlike vyn_source_name_ptr, this hands out the raw pointer. The pointer stays readable across
// renames until the source is destroyed.
const char *vyn_source_get_name(const vyn_source_t *source)
{
    /* Null only for a private source made without a name. */
    return source ? source->shown_name.load() : nullptr;
}

void vyn_source_set_name(vyn_source_t *source, const char *name)
{
    if (!vyn_source_valid(source, __func__))
        return;
    VYN_CHECK_PTR(name, "name", );

    std::string prev;
    {
        std::lock_guard lock(vyn->sources_mutex);
        // Renaming to the current name changes nothing and raises no signal.
        if (source->context.has_name && source->context.name == name)
            return;
        // Only sources in the public namespace check for a clash, and pending sources count.
        // Example: renaming "A" to "B" while another public source is named "B" logs a warning and
        // keeps "A".
        if (in_public_namespace(source)) {
            vyn_source_t *other = vyn_sources_find_locked(name, true);
            if (other && other != source) {
                blog(LOG_WARNING, "%s: a source named '%s' already exists", __func__, name);
                return;
            }
        }
        // Locks are taken as sources_mutex, then the source's mutex. The old name is copied into a
        // std::string so it outlives the change.
        std::lock_guard source_lock(source->mutex);
        prev = source->context.name;
        name_index_remove_locked(source);
        source->context.name = name;
        publish_name(source, name);
        source->context.has_name = true;
        // An unlisted source gets its new name but no index entry. name_index_add_locked still
        // skips private sources and filters.
        if (source->listed)
            name_index_add_locked(source);
    }

    // The signals run after both locks are released. This call data is heap-backed because it
    // carries two strings.
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_ptr(&cd, "source", source);
    calldata_set_string(&cd, "new_name", name);
    calldata_set_string(&cd, "prev_name", prev.c_str());
    signal_handler_signal(source->context.signals, "rename", &cd);
    if (!source->context.is_private)
        signal_handler_signal(vyn->signals, "source_rename", &cd);
    calldata_free(&cd);
}

const char *vyn_source_get_id(const vyn_source_t *source)
{
    return source ? source->id.c_str() : nullptr;
}

const char *vyn_source_get_unversioned_id(const vyn_source_t *source)
{
    return source ? source->unversioned_id.c_str() : nullptr;
}

uint32_t vyn_source_get_output_flags(const vyn_source_t *source)
{
    return source ? source->info.output_flags : 0;
}

bool vyn_source_configurable(const vyn_source_t *source)
{
    return source && source->info.get_properties;
}

void *vyn_source_get_type_data(const vyn_source_t *source)
{
    return source ? source->info.type_data : nullptr;
}

/* ------------------------------------------------------------------ */
/* Settings */

vyn_data_t *vyn_source_get_settings(const vyn_source_t *source)
{
    if (!vyn_source_valid(source, __func__))
        return nullptr;
    // Returns the live settings object, not a copy, with one added reference that the caller
    // releases. Changes to it reach the type only through vyn_source_update.
    vyn_data_addref(source->context.settings);
    return source->context.settings;
}

void vyn_source_update(vyn_source_t *source, vyn_data_t *settings)
{
    if (!vyn_source_valid(source, __func__))
        return;
    // Passing the source's own settings object skips the merge. The type still gets its update
    // call.
    if (settings && settings != source->context.settings)
        vyn_data_apply(source->context.settings, settings);
    if (source->info.update && source->context.data)
        source->info.update(source->context.data, source->context.settings);
    // Both signals are raised even when the type has no data or no update callback.
    vyn_source_signal(source, "update");
    if (!source->context.is_private)
        vyn_global_source_signal("source_update", source);
}

void vyn_source_reset_settings(vyn_source_t *source, vyn_data_t *settings)
{
    if (!vyn_source_valid(source, __func__))
        return;
    // The stored settings are cleared before the new ones are merged, so keys missing from
    // settings do not keep their old values.
    vyn_data_clear(source->context.settings);
    vyn_source_update(source, settings);
}

void vyn_source_update_properties(vyn_source_t *source)
{
    // Only raises the signal; the settings stay as they are.
    if (vyn_source_valid(source, __func__))
        vyn_source_signal(source, "update_properties");
}

vyn_data_t *vyn_source_get_private_settings(vyn_source_t *source)
{
    if (!vyn_source_valid(source, __func__))
        return nullptr;
    // Private settings are separate from the type's settings. The caller gets one added reference
    // and releases it.
    vyn_data_addref(source->private_settings);
    return source->private_settings;
}

vyn_properties_t *vyn_source_properties(const vyn_source_t *source)
{
    if (!vyn_source_valid(source, __func__))
        return nullptr;
    if (!source->info.get_properties)
        return nullptr;
    // Returns null when the type has no property callback. Current values are applied only when
    // the properties code is linked.
    vyn_properties_t *props = source->info.get_properties(source->context.data);
    if (props && vyn_properties_apply_settings)
        vyn_properties_apply_settings(props, source->context.settings);
    return props;
}

/* ------------------------------------------------------------------ */
/* Size */

uint32_t vyn_source_get_base_width(vyn_source_t *source)
{
    // With no type data the width is 0. A transition without its own size callback reports its
    // active source's full width, including that source's filters.
    if (!source || !source->context.data)
        return 0;
    if (source->info.get_width)
        return source->info.get_width(source->context.data);
    if (source->transition) {
        vyn_source_t *shown = vyn_transition_get_active_source(source);
        uint32_t width = shown ? vyn_source_get_width(shown) : 0;
        vyn_source_release(shown);
        return width;
    }
    return 0;
}

uint32_t vyn_source_get_base_height(vyn_source_t *source)
{
    if (!source || !source->context.data)
        return 0;
    if (source->info.get_height)
        return source->info.get_height(source->context.data);
    if (source->transition) {
        vyn_source_t *shown = vyn_transition_get_active_source(source);
        uint32_t height = shown ? vyn_source_get_height(shown) : 0;
        vyn_source_release(shown);
        return height;
    }
    return 0;
}

/* A source with drawing filters has the size its last filter gives. */
static bool filtered_size(vyn_source_t *source, uint32_t *cx, uint32_t *cy)
{
    // A filter never takes its size from filters. A source without a video filter also returns
    // false, so the caller uses the base size.
    if (!source || source->info.type == VYN_SOURCE_TYPE_FILTER)
        return false;
    vyn_source_t *last = vyn_source_last_video_filter_ref(source);
    if (!last)
        return false;
    vyn_filter_output_size(last, cx, cy);
    vyn_source_release(last);
    return true;
}

uint32_t vyn_source_get_width(vyn_source_t *source)
{
    uint32_t cx, cy;
    // cx holds a value only when filtered_size succeeds; otherwise the base width is used.
    return filtered_size(source, &cx, &cy) ? cx : vyn_source_get_base_width(source);
}

uint32_t vyn_source_get_height(vyn_source_t *source)
{
    uint32_t cx, cy;
    return filtered_size(source, &cx, &cy) ? cy : vyn_source_get_base_height(source);
}

void vyn_source_video_tick(vyn_source_t *source, float seconds)
{
    if (source && source->info.video_tick && source->context.data)
        source->info.video_tick(source->context.data, seconds);
}

/* ------------------------------------------------------------------ */
/* Active and showing: both count, and a composite source passes them on to
 * the sources it shows. */

namespace
{

// Each child is passed to cb with the parent and param. A transition adds its A and B sources, and
// its references to them are dropped again after cb returns.
void enum_children(vyn_source_t *source, void (*cb)(vyn_source_t *, vyn_source_t *, void *), void *param)
{
    if (source->info.enum_active_sources && source->context.data)
        source->info.enum_active_sources(source->context.data, cb, param);
    if (source->transition) {
        vyn_source_t *a = vyn_transition_get_source(source, VYN_TRANSITION_SOURCE_A);
        vyn_source_t *b = vyn_transition_get_source(source, VYN_TRANSITION_SOURCE_B);
        if (a)
            cb(source, a, param);
        if (b)
            cb(source, b, param);
        vyn_source_release(a);
        vyn_source_release(b);
    }
}

/* The two counted states of a source: what changes when the count leaves
 * or reaches zero. */
struct CountedState {
    std::atomic<long> vyn_source::*count;
    void (*vyn_source_info::*on)(void *);
    void (*vyn_source_info::*off)(void *);
    const char *on_signal;
    const char *off_signal;
    const char *on_global;
    const char *off_global;
    const char *inc_func;
    const char *dec_func;
    const char *what;
};

const CountedState kShowing{
    &vyn_source::show_refs, &vyn_source_info::show,   &vyn_source_info::hide,   "show",   "hide", "source_show",
    "source_hide",          "vyn_source_inc_showing", "vyn_source_dec_showing", "showing"};
const CountedState kActive{&vyn_source::activate_refs,
                           &vyn_source_info::activate,
                           &vyn_source_info::deactivate,
                           "activate",
                           "deactivate",
                           "source_activate",
                           "source_deactivate",
                           "vyn_source_inc_active",
                           "vyn_source_dec_active",
                           "active"};

/* Counts the source in or out; true when the count reached or left zero. */
bool count_state(vyn_source_t *source, const CountedState &state, bool on)
{
    // An increment reports a change only when it takes the count from 0 to 1.
    if (!vyn_source_valid(source, on ? state.inc_func : state.dec_func))
        return false;
    std::atomic<long> &count = source->*state.count;
    if (on)
        return count.fetch_add(1) == 0;
    // Decrement loop: it never goes below zero and warns instead. compare_exchange_weak reloads
    // prev when another thread changed the count. Example: from 2 it returns false; from 1 it
    // returns true, because the count just reached zero.
    long prev = count.load();
    do {
        if (prev <= 0) {
            blog(LOG_WARNING, "%s: source '%s' is not %s", state.dec_func, vyn_source_name_ptr(source), state.what);
            return false;
        }
    } while (!count.compare_exchange_weak(prev, prev - 1));
    return prev == 1;
}

/* The source's own part of a change: its type, its signals. */
void own_state_changed(vyn_source_t *source, const CountedState &state, bool on)
{
    // The on or off callback is chosen through the member pointer and runs only when the type has
    // data.
    void (*callback)(void *) = source->info.*(on ? state.on : state.off);
    if (callback && source->context.data)
        callback(source->context.data);
    vyn_source_signal(source, on ? state.on_signal : state.off_signal);
    if (!source->context.is_private)
        vyn_global_source_signal(on ? state.on_global : state.off_global, source);
}

void collect_child(vyn_source_t *, vyn_source_t *child, void *param)
{
    if (vyn_source_t *ref = vyn_source_get_ref(child))
        static_cast<std::vector<vyn_source_t *> *>(param)->push_back(ref);
}

/* A change reaches the sources a composite shows, each counted in or out as
 * the walk meets it, and a source whose count reached or left zero passes
 * it on to its own before the walk goes on to the next: each source right
 * after the one that shows it. Scenes and groups nest thousands deep, so the
 * sources still to visit wait on the heap rather than on the thread's
 * stack. */
void state_changed(vyn_source_t *source, const CountedState &state, bool on)
{
    // The root's own count was already changed by the caller; here only children are counted. Each
    // level holds strong references to the children collected when its parent changed, and they
    // are released when that level is finished.
    struct Level {
        std::vector<vyn_source_t *> children;
        size_t next = 0;
    };
    std::vector<Level> levels;
    auto changed = [&](vyn_source_t *changed_source) {
        own_state_changed(changed_source, state, on);
        Level level;
        enum_children(changed_source, collect_child, &level.children);
        levels.push_back(std::move(level));
    };
    changed(source);
    while (!levels.empty()) {
        // level must not be used after changed() runs, because push_back can move the vector and
        // leave the reference dangling.
        Level &level = levels.back();
        if (level.next == level.children.size()) {
            for (vyn_source_t *child : level.children)
                vyn_source_release(child);
            levels.pop_back();
            continue;
        }
        vyn_source_t *child = level.children[level.next++];
        // Example: S shows A, and A shows B, all counts at zero. S goes on and collects [A]. A
        // goes 0 to 1 and collects [B]. B goes 0 to 1. Then the three levels are popped in turn.
        if (count_state(child, state, on))
            changed(child);
    }
}

void inc_state(vyn_source_t *source, const CountedState &state)
{
    if (count_state(source, state, true))
        state_changed(source, state, true);
}

void dec_state(vyn_source_t *source, const CountedState &state)
{
    if (count_state(source, state, false))
        state_changed(source, state, false);
}

} // namespace

void vyn_source_inc_showing(vyn_source_t *source)
{
    inc_state(source, kShowing);
}

void vyn_source_dec_showing(vyn_source_t *source)
{
    dec_state(source, kShowing);
}

bool vyn_source_showing(const vyn_source_t *source)
{
    return source && source->show_refs.load() > 0;
}

void vyn_source_inc_active(vyn_source_t *source)
{
    inc_state(source, kActive);
}

void vyn_source_dec_active(vyn_source_t *source)
{
    dec_state(source, kActive);
}

bool vyn_source_active(const vyn_source_t *source)
{
    return source && source->activate_refs.load() > 0;
}

// The call is refused when the child already shows the parent, which blocks a cycle. The child is
// counted in only for the states the parent is in now.
bool vyn_source_add_active_child(vyn_source_t *parent, vyn_source_t *child)
{
    if (!parent || !child)
        return false;
    if (vyn_source_shows(child, parent)) {
        blog(LOG_WARNING, "%s: '%s' already shows '%s'", __func__, vyn_source_name_ptr(child),
             vyn_source_name_ptr(parent));
        return false;
    }
    if (vyn_source_showing(parent))
        vyn_source_inc_showing(child);
    if (vyn_source_active(parent))
        vyn_source_inc_active(child);
    return true;
}

// This undoes the counts in the reverse order of vyn_source_add_active_child: active first, then
// showing.
void vyn_source_remove_active_child(vyn_source_t *parent, vyn_source_t *child)
{
    if (!parent || !child)
        return;
    if (vyn_source_active(parent))
        vyn_source_dec_active(child);
    if (vyn_source_showing(parent))
        vyn_source_dec_showing(child);
}

namespace
{
// depth limits how deep the search nests. found stops any further walking once the target is seen.
struct ShowsSearch {
    vyn_source_t *target;
    bool found = false;
    int depth = 0;
};

// A type's list of all its sources is preferred over its active children. Deeper than 65 levels
// the search stops, and a target there is reported as not found.
void shows_cb(vyn_source_t *, vyn_source_t *child, void *param)
{
    auto *search = static_cast<ShowsSearch *>(param);
    if (search->found || !child)
        return;
    if (child == search->target) {
        search->found = true;
        return;
    }
    if (search->depth > 64)
        return;
    search->depth++;
    if (child->info.enum_all_sources && child->context.data)
        child->info.enum_all_sources(child->context.data, shows_cb, search);
    else
        enum_children(child, shows_cb, search);
    search->depth--;
}
} // namespace

// True when the first argument, or anything it shows, is parent. A source counts as showing
// itself.
bool vyn_source_shows(vyn_source_t *child, vyn_source_t *parent)
{
    if (!child || !parent)
        return false;
    if (child == parent)
        return true;
    ShowsSearch search{parent};
    shows_cb(nullptr, child, &search);
    return search.found;
}

/* ------------------------------------------------------------------ */
/* Signal handlers, deinterlacing, enabled state */

signal_handler_t *vyn_source_get_signal_handler(const vyn_source_t *source)
{
    return source ? source->context.signals : nullptr;
}

proc_handler_t *vyn_source_get_proc_handler(const vyn_source_t *source)
{
    return source ? source->context.procs : nullptr;
}

enum vyn_deinterlace_mode vyn_source_get_deinterlace_mode(const vyn_source_t *source)
{
    if (!source)
        return VYN_DEINTERLACE_MODE_DISABLE;
    std::lock_guard lock(source->mutex);
    return source->deinterlace_mode;
}

void vyn_source_set_deinterlace_mode(vyn_source_t *source, enum vyn_deinterlace_mode mode)
{
    if (!vyn_source_valid(source, __func__))
        return;
    // Only values from DISABLE to YADIF_2X inclusive are accepted. Anything else is logged and
    // ignored.
    if (mode < VYN_DEINTERLACE_MODE_DISABLE || mode > VYN_DEINTERLACE_MODE_YADIF_2X) {
        blog(LOG_WARNING, "%s: unknown mode %d", __func__, (int)mode);
        return;
    }
    std::lock_guard lock(source->mutex);
    source->deinterlace_mode = mode;
}

enum vyn_deinterlace_field_order vyn_source_get_deinterlace_field_order(const vyn_source_t *source)
{
    if (!source)
        return VYN_DEINTERLACE_FIELD_ORDER_TOP;
    std::lock_guard lock(source->mutex);
    return source->deinterlace_field_order;
}

void vyn_source_set_deinterlace_field_order(vyn_source_t *source, enum vyn_deinterlace_field_order order)
{
    if (!vyn_source_valid(source, __func__))
        return;
    // Only top and bottom are accepted; anything else is logged and ignored.
    if (order != VYN_DEINTERLACE_FIELD_ORDER_TOP && order != VYN_DEINTERLACE_FIELD_ORDER_BOTTOM) {
        blog(LOG_WARNING, "%s: unknown field order %d", __func__, (int)order);
        return;
    }
    std::lock_guard lock(source->mutex);
    source->deinterlace_field_order = order;
}

bool vyn_source_enabled(const vyn_source_t *source)
{
    return source && source->enabled.load();
}

void vyn_source_set_enabled(vyn_source_t *source, bool enabled)
{
    if (!vyn_source_valid(source, __func__))
        return;
    // The "enable" signal is raised on every call, even when the value has not changed. No global
    // signal is raised.
    source->enabled = enabled;
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_ptr(&cd, "source", source);
    calldata_set_bool(&cd, "enabled", enabled);
    signal_handler_signal(source->context.signals, "enable", &cd);
    calldata_free(&cd);
}

/* ------------------------------------------------------------------ */
/* Missing files */

vyn_missing_files_t *vyn_source_get_missing_files(const vyn_source_t *source)
{
    // Always returns a new list, empty for an invalid source, which the caller must destroy.
    // Missing files of the source's filters are added after its own.
    vyn_missing_files_t *files = vyn_missing_files_create();
    if (!vyn_source_valid(source, __func__))
        return files;
    if (source->info.missing_files && source->context.data) {
        vyn_missing_files_t *own = source->info.missing_files(source->context.data);
        if (own) {
            vyn_missing_files_append(files, own);
            vyn_missing_files_destroy(own);
        }
    }
    std::vector<vyn_source_t *> filters;
    {
        std::lock_guard lock(source->mutex);
        // Filter references are taken under the lock and the recursion runs without it. Filters
        // that are already dying give null and are skipped.
        for (vyn_source_t *filter : source->filters)
            filters.push_back(vyn_source_get_ref(filter));
    }
    for (vyn_source_t *filter : filters) {
        if (!filter)
            continue;
        vyn_missing_files_t *own = vyn_source_get_missing_files(filter);
        vyn_missing_files_append(files, own);
        vyn_missing_files_destroy(own);
        vyn_source_release(filter);
    }
    return files;
}

void vyn_source_replace_missing_file(void (*callback)(void *src, const char *new_path, void *data),
                                     vyn_source_t *source, const char *new_path, void *data)
{
    // The callback gets the source itself as its first argument. Nothing else happens here.
    if (callback && vyn_source_valid(source, __func__))
        callback(source, new_path, data);
}

/* ------------------------------------------------------------------ */
/* Interaction */

void vyn_source_send_mouse_click(vyn_source_t *source, const struct vyn_mouse_event *event, int32_t type, bool mouse_up,
                                 uint32_t click_count)
{
    if (!vyn_source_valid(source, __func__))
        return;
    VYN_CHECK_PTR(event, "event", );
    // Input reaches the type only when it declares interaction, has the matching callback and has
    // data.
    if ((source->info.output_flags & VYN_SOURCE_INTERACTION) && source->info.mouse_click && source->context.data)
        source->info.mouse_click(source->context.data, event, type, mouse_up, click_count);
}

void vyn_source_send_mouse_move(vyn_source_t *source, const struct vyn_mouse_event *event, bool mouse_leave)
{
    if (!vyn_source_valid(source, __func__))
        return;
    VYN_CHECK_PTR(event, "event", );
    if ((source->info.output_flags & VYN_SOURCE_INTERACTION) && source->info.mouse_move && source->context.data)
        source->info.mouse_move(source->context.data, event, mouse_leave);
}

void vyn_source_send_mouse_wheel(vyn_source_t *source, const struct vyn_mouse_event *event, int x_delta, int y_delta)
{
    if (!vyn_source_valid(source, __func__))
        return;
    VYN_CHECK_PTR(event, "event", );
    if ((source->info.output_flags & VYN_SOURCE_INTERACTION) && source->info.mouse_wheel && source->context.data)
        source->info.mouse_wheel(source->context.data, event, x_delta, y_delta);
}

void vyn_source_send_focus(vyn_source_t *source, bool focus)
{
    if (!vyn_source_valid(source, __func__))
        return;
    if ((source->info.output_flags & VYN_SOURCE_INTERACTION) && source->info.focus && source->context.data)
        source->info.focus(source->context.data, focus);
}

void vyn_source_send_key_click(vyn_source_t *source, const struct vyn_key_event *event, bool key_up)
{
    if (!vyn_source_valid(source, __func__))
        return;
    VYN_CHECK_PTR(event, "event", );
    if ((source->info.output_flags & VYN_SOURCE_INTERACTION) && source->info.key_click && source->context.data)
        source->info.key_click(source->context.data, event, key_up);
}
