/* Saving sources to settings records and building them back.
 *
 * A source record holds "id" (unversioned), "versioned_id", "name",
 * "settings", "filters", "hotkeys", "volume", "balance", "muted", "sync",
 * "mixers", "flags", "enabled", "monitoring_type", "deinterlace_mode",
 * "deinterlace_field_order", "push-to-mute", "push-to-mute-delay",
 * "push-to-talk", "push-to-talk-delay" and "private_settings". Every key may
 * be missing and then keeps its default. */

#include <core/vyn-internal.h>
#include <core/vyn-test.h>

#include <callback/calldata.h>
#include <callback/signal.h>
#include <data/vyn-data-reserved.h>
#include <data/vyn-data.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace
{

thread_local bool loading_collection = false;

/* The loudest volume a record may hold: 2000 %, about +26 dB, the most the
 * program's mixer sets. A louder one (a hand-edited or damaged collection)
 * is loaded as this; a volume that is no number at all keeps the default. */
constexpr double max_loaded_volume = 20.0;

bool is_scene_type(const vyn_source_t *source)
{
    const char *id = source->info.id;
    return id && (strcmp(id, "scene") == 0 || strcmp(id, "group") == 0);
}

/* Whether the record's bindings of the mute and push-to-talk hotkeys go when
 * it is saved again: a source of a known type without sound gets no such
 * hotkeys (earlier versions gave them to audio filters). */
bool drops_audio_hotkeys(const vyn_source_t *source)
{
    return !source->context.invalid && !vyn_source_has_audio_hotkeys(source);
}

/* The "hotkeys" record to save: the bindings of the hotkeys the source holds
 * now (`held`, taken over), and those of its loaded record under names no
 * hotkey of it took (a type or plug-in missing here, an item that did not
 * load), so they wait for their hotkey. A name a hotkey took once (an item
 * since removed, a source renamed) is the hotkey's to save; every name of
 * `held` is such a name. Null when nothing is left. */
vyn_data_t *merged_hotkey_data(vyn_source_t *source, vyn_data_t *held)
{
    struct Unclaimed {
        const vyn_source_t *source;
        bool drop_audio;
    } unclaimed{source, drops_audio_hotkeys(source)};
    auto keep = [](const char *name, void *param) {
        auto *u = static_cast<Unclaimed *>(param);
        if (u->source->claimed_hotkeys.count(name))
            return false;
        if (u->drop_audio) {
            for (const char *audio : vyn_source_audio_hotkey_names)
                if (strcmp(name, audio) == 0)
                    return false;
        }
        return true;
    };
    vyn_data_t *merged = held ? held : vyn_data_create();
    {
        std::lock_guard lock(source->mutex);
        if (source->hotkey_data)
            vyn_data_apply_if(merged, source->hotkey_data, keep, &unclaimed);
    }
    if (vyn_data_empty(merged)) {
        vyn_data_release(merged);
        return nullptr;
    }
    return merged;
}

/* Says which bound keys of a record's mute and push-to-talk hotkeys its
 * source has no use for (see drops_audio_hotkeys). */
void log_dropped_audio_hotkeys(vyn_source_t *source, vyn_data_t *hotkeys, const char *func)
{
    if (!hotkeys || !drops_audio_hotkeys(source))
        return;
    for (const char *name : vyn_source_audio_hotkey_names) {
        vyn_data_array_t *bindings = vyn_data_get_array(hotkeys, name);
        if (bindings && vyn_data_array_count(bindings))
            blog(LOG_WARNING, "%s: '%s' (%s) has no sound of its own; the keys bound to its '%s' are left out", func,
                 vyn_source_name_ptr(source), source->id.c_str(), name);
        vyn_data_array_release(bindings);
    }
}

/* A record's value as the log shows it. */
std::string value_text(vyn_data_t *data, const char *key)
{
    switch (vyn_data_get_user_kind(data, key)) {
    case VYN_DATA_USER_INT:
        return std::to_string(vyn_data_get_int(data, key));
    case VYN_DATA_USER_DOUBLE: {
        char text[32];
        snprintf(text, sizeof(text), "%g", vyn_data_get_double(data, key));
        return text;
    }
    case VYN_DATA_USER_NULL:
        return "null";
    case VYN_DATA_USER_STRING:
        return std::string("\"") + vyn_data_get_string(data, key) + "\"";
    case VYN_DATA_USER_BOOL:
        return vyn_data_get_bool(data, key) ? "true" : "false";
    default:
        return "(no number)";
    }
}

/* The type a record names: "versioned_id" wins when its type exists; records
 * written without it (or naming a version this engine lacks) fall back to
 * "id". Empty when it names none. */
const char *record_type(vyn_data_t *data)
{
    const char *versioned = vyn_data_get_string(data, "versioned_id");
    const char *plain = vyn_data_get_string(data, "id");
    return (*versioned && vyn_find_source_type(versioned)) || !*plain ? versioned : plain;
}

const char *type_kind_text(enum vyn_source_type type)
{
    switch (type) {
    case VYN_SOURCE_TYPE_INPUT:
        return "an input";
    case VYN_SOURCE_TYPE_FILTER:
        return "a filter";
    case VYN_SOURCE_TYPE_TRANSITION:
        return "a transition";
    case VYN_SOURCE_TYPE_SCENE:
        return "a scene";
    }
    return "another kind";
}

/* Builds the source of a record; the type's own load runs later, in
 * vyn_source_load2, once every source of a collection exists. `parent`:
 * the source whose list of filters holds a filter's record. */
enum class RecordKind { Listed, Private, Filter };

vyn_source_t *load_source(vyn_data_t *data, RecordKind kind, const char *func, vyn_source_t *parent = nullptr)
{
    if (!data) {
        blog(LOG_WARNING, "%s: null 'data' parameter", func);
        return nullptr;
    }
    if (vyn_test_should_fail(VYN_TEST_FAIL_LOAD_SOURCE)) {
        blog(LOG_ERROR, "%s: could not load source '%s'", func, vyn_data_get_string(data, "name"));
        return nullptr;
    }

    const char *id = record_type(data);
    if (!*id) {
        blog(LOG_WARNING, "%s: record of '%s' has no type id", func, vyn_data_get_string(data, "name"));
        return nullptr;
    }
    const char *name = vyn_data_get_string(data, "name");

    /* A type this engine lacks may be a filter elsewhere; a known type that
     * is none would become a source of its own (a scene in the scene list)
     * and is no use among filters. */
    const vyn_source_type_entry *type = vyn_find_source_type(id);
    if (kind == RecordKind::Filter && type && type->info.type != VYN_SOURCE_TYPE_FILTER) {
        blog(LOG_WARNING, "%s: '%s' in the filters of '%s' is %s (%s), not a filter; it is left out", func, name,
             parent ? vyn_source_name_ptr(parent) : "", type_kind_text(type->info.type), id);
        return nullptr;
    }

    vyn_data_t *settings = vyn_data_get_obj(data, "settings");
    vyn_data_t *hotkeys = vyn_data_get_obj(data, "hotkeys");
    vyn_source_t *source = nullptr;
    switch (kind) {
    case RecordKind::Listed:
        source = vyn_source_create(id, name, settings, hotkeys);
        break;
    case RecordKind::Private:
        source = vyn_source_create_private(id, name, settings);
        break;
    case RecordKind::Filter:
        source = vyn_filter_create_from_record(id, name, settings, hotkeys, func);
        break;
    }
    if (source)
        log_dropped_audio_hotkeys(source, hotkeys, func);
    vyn_data_release(settings);
    vyn_data_release(hotkeys);
    if (!source)
        return nullptr;

    /* Values of the wrong type are ignored like missing ones. */
    auto number = [&](const char *key) -> std::optional<double> {
        enum vyn_data_user_kind kind = vyn_data_get_user_kind(data, key);
        if (kind == VYN_DATA_USER_INT || kind == VYN_DATA_USER_DOUBLE)
            return vyn_data_get_double(data, key);
        return std::nullopt;
    };
    auto integer = [&](const char *key) -> std::optional<long long> {
        if (vyn_data_get_user_kind(data, key) == VYN_DATA_USER_INT)
            return vyn_data_get_int(data, key);
        return std::nullopt;
    };
    auto boolean = [&](const char *key) -> std::optional<bool> {
        if (vyn_data_get_user_kind(data, key) == VYN_DATA_USER_BOOL)
            return vyn_data_get_bool(data, key);
        return std::nullopt;
    };
    /* The sound's numbers the record holds but the source cannot take (past
     * their range, no number, a null written for one) are named in the log
     * with what takes their place. */
    auto unusable = [&](const char *key, const char *kept) {
        blog(LOG_WARNING, "%s: '%s': the %s %s cannot be used; %s", func, vyn_source_name_ptr(source), key,
             value_text(data, key).c_str(), kept);
    };
    std::optional<float> volume, balance;
    std::optional<int64_t> sync;
    if (vyn_data_get_user_kind(data, "volume") != VYN_DATA_USER_NONE) {
        auto value = number("volume");
        if (value && *value >= 0.0 && *value <= max_loaded_volume) {
            volume = (float)*value;
        } else if (value && *value > max_loaded_volume) {
            volume = (float)max_loaded_volume;
            unusable("volume", "the loudest volume, 20, takes its place");
        } else {
            unusable("volume", "the volume stays 1");
        }
    }
    if (vyn_data_get_user_kind(data, "balance") != VYN_DATA_USER_NONE) {
        auto value = number("balance");
        if (value && *value >= 0.0 && *value <= 1.0)
            balance = (float)*value;
        else
            unusable("balance", "the balance stays centred (0.5)");
    }
    if (vyn_data_get_user_kind(data, "sync") != VYN_DATA_USER_NONE) {
        if (auto value = integer("sync"))
            sync = *value;
        else
            unusable("sync", "the sync offset stays 0");
    }

    {
        std::lock_guard lock(source->mutex);
        if (volume)
            source->user_volume = *volume;
        if (balance)
            source->balance = *balance;
        if (sync)
            source->sync_offset = *sync;
        if (auto muted = boolean("muted"))
            source->user_muted = *muted;
        if (auto mixers = integer("mixers"))
            source->audio_mixers = (uint32_t)*mixers;
        if (auto flags = integer("flags"))
            source->flags = (uint32_t)*flags;
        if (auto type = integer("monitoring_type");
            type && *type >= VYN_MONITORING_TYPE_NONE && *type <= VYN_MONITORING_TYPE_MONITOR_AND_OUTPUT)
            source->monitoring_type = (enum vyn_monitoring_type) * type;
        if (auto mode = integer("deinterlace_mode");
            mode && *mode >= VYN_DEINTERLACE_MODE_DISABLE && *mode <= VYN_DEINTERLACE_MODE_YADIF_2X)
            source->deinterlace_mode = (enum vyn_deinterlace_mode) * mode;
        if (auto order = integer("deinterlace_field_order"); order && (*order == 0 || *order == 1))
            source->deinterlace_field_order = (enum vyn_deinterlace_field_order) * order;
        if (auto ptm = boolean("push-to-mute"))
            source->push_to_mute_enabled = *ptm;
        if (auto delay = integer("push-to-mute-delay"); delay && *delay >= 0)
            source->push_to_mute_delay = (uint64_t)*delay;
        if (auto ptt = boolean("push-to-talk"))
            source->push_to_talk_enabled = *ptt;
        if (auto delay = integer("push-to-talk-delay"); delay && *delay >= 0)
            source->push_to_talk_delay = (uint64_t)*delay;
    }
    if (auto enabled = boolean("enabled"))
        source->enabled = *enabled;

    vyn_data_t *private_settings = vyn_data_get_obj(data, "private_settings");
    if (private_settings)
        vyn_data_apply(source->private_settings, private_settings);
    vyn_data_release(private_settings);

    vyn_data_array_t *filters = vyn_data_get_array(data, "filters");
    size_t count = filters ? vyn_data_array_count(filters) : 0;
    for (size_t i = 0; i < count; i++) {
        vyn_data_t *filter_data = vyn_data_array_item(filters, i);
        vyn_source_t *filter = load_source(filter_data, RecordKind::Filter, func, source);
        if (filter) {
            vyn_source_filter_add(source, filter);
            vyn_source_release(filter);
        }
        vyn_data_release(filter_data);
    }
    vyn_data_array_release(filters);
    return source;
}

} // namespace

bool vyn_loading_collection(void)
{
    return loading_collection;
}

vyn_source_t *vyn_load_filter_record(vyn_data_t *data, vyn_source_t *parent, const char *func)
{
    return load_source(data, RecordKind::Filter, func, parent);
}

vyn_source_t *vyn_load_source(vyn_data_t *data)
{
    return load_source(data, RecordKind::Listed, __func__);
}

vyn_source_t *vyn_load_private_source(vyn_data_t *data)
{
    return load_source(data, RecordKind::Private, __func__);
}

void vyn_source_load(vyn_source_t *source)
{
    if (!vyn_source_valid(source, __func__))
        return;
    if (source->info.load && source->context.data)
        source->info.load(source->context.data, source->context.settings);
    vyn_source_signal(source, "load");
    if (!source->context.is_private)
        vyn_global_source_signal("source_load", source);
}

void vyn_source_load2(vyn_source_t *source)
{
    if (!vyn_source_valid(source, __func__))
        return;
    vyn_source_load(source);
    std::vector<vyn_source_t *> filters;
    {
        std::lock_guard lock(source->mutex);
        for (vyn_source_t *filter : source->filters)
            if (vyn_source_t *ref = vyn_source_get_ref(filter))
                filters.push_back(ref);
    }
    for (vyn_source_t *filter : filters) {
        vyn_source_load(filter);
        vyn_source_release(filter);
    }
}

namespace
{

/* A name for a record without one: its type's name, numbered when a source
 * or another record of the collection has it. */
std::string free_source_name(const char *id, const std::set<std::string> &record_names)
{
    const char *display = vyn_source_get_display_name(id);
    std::string base = display && *display ? display : id;
    std::string name = base;
    for (int n = 2;; n++) {
        vyn_source_t *existing = record_names.count(name) ? nullptr : vyn_get_source_by_name(name.c_str());
        if (!record_names.count(name) && !existing)
            return name;
        vyn_source_release(existing);
        name = base + " " + std::to_string(n);
    }
}

/* Items name their source; those of the scenes and groups just built that
 * name none (the source had no name) name `name`, which that source now
 * has. Their items load later, from these settings. */
void name_nameless_items(const std::vector<vyn_source_t *> &sources, const std::string &name)
{
    for (vyn_source_t *source : sources) {
        if (!is_scene_type(source))
            continue;
        vyn_data_array_t *items = vyn_data_get_array(source->context.settings, "items");
        size_t count = items ? vyn_data_array_count(items) : 0;
        for (size_t i = 0; i < count; i++) {
            vyn_data_t *item = vyn_data_array_item(items, i);
            if (!*vyn_data_get_string(item, "name"))
                vyn_data_set_string(item, "name", name.c_str());
            vyn_data_release(item);
        }
        vyn_data_array_release(items);
    }
}

} // namespace

void vyn_load_sources(vyn_data_array_t *array, vyn_load_source_cb cb, void *private_data)
{
    VYN_CHECK_PTR(vyn, "engine", );
    VYN_CHECK_PTR(array, "array", );

    size_t count = array ? vyn_data_array_count(array) : 0;
    std::set<std::string> record_names;
    for (size_t i = 0; i < count; i++) {
        vyn_data_t *data = vyn_data_array_item(array, i);
        record_names.insert(vyn_data_get_string(data, "name"));
        vyn_data_release(data);
    }

    /* First every source exists, then each loads, so a scene's items may
     * name sources that come later in the array. */
    std::vector<vyn_source_t *> sources;
    std::string first_named;
    loading_collection = true;
    for (size_t i = 0; i < count; i++) {
        vyn_data_t *data = vyn_data_array_item(array, i);
        const char *id = record_type(data);
        const vyn_source_type_entry *type = *id ? vyn_find_source_type(id) : nullptr;
        /* A filter belongs to the list of filters of a source; alone it
         * would be in no list and go with its record. */
        if (type && type->info.type == VYN_SOURCE_TYPE_FILTER) {
            blog(LOG_WARNING, "%s: '%s' is a filter (%s) outside any source's filters; it is left out", __func__,
                 vyn_data_get_string(data, "name"), id);
            vyn_data_release(data);
            continue;
        }
        /* Sources are found by their names, and an empty one finds none:
         * such a record takes a name of its own, which the items that name
         * no source take too (those of the first such record). */
        if (*id && !*vyn_data_get_string(data, "name")) {
            std::string name = free_source_name(id, record_names);
            record_names.insert(name);
            vyn_data_t *named = vyn_data_create();
            vyn_data_apply(named, data);
            vyn_data_set_string(named, "name", name.c_str());
            vyn_data_release(data);
            data = named;
            blog(LOG_WARNING, "%s: a source of type '%s' without a name is loaded as '%s'", __func__, id, name.c_str());
            if (first_named.empty())
                first_named = name;
        }
        vyn_source_t *source = vyn_load_source(data);
        if (source)
            sources.push_back(source);
        vyn_data_release(data);
    }
    loading_collection = false;
    if (!first_named.empty())
        name_nameless_items(sources, first_named);
    for (vyn_source_t *source : sources)
        vyn_source_load2(source);
    for (vyn_source_t *source : sources) {
        if (cb)
            cb(private_data, source);
        vyn_source_release(source);
    }
}

vyn_data_t *vyn_save_source(vyn_source_t *source)
{
    if (!vyn_source_valid(source, __func__))
        return nullptr;

    if (source->info.save && source->context.data)
        source->info.save(source->context.data, source->context.settings);
    vyn_source_signal(source, "save");
    if (!source->context.is_private)
        vyn_global_source_signal("source_save", source);

    struct {
        float volume, balance;
        bool muted, push_to_mute, push_to_talk;
        int64_t sync;
        uint32_t mixers, flags;
        enum vyn_monitoring_type monitoring_type;
        enum vyn_deinterlace_mode deinterlace_mode;
        enum vyn_deinterlace_field_order deinterlace_field_order;
        uint64_t push_to_mute_delay, push_to_talk_delay;
    } state;
    {
        std::lock_guard lock(source->mutex);
        state = {source->user_volume,
                 source->balance,
                 source->user_muted,
                 source->push_to_mute_enabled,
                 source->push_to_talk_enabled,
                 source->sync_offset,
                 source->audio_mixers,
                 source->flags,
                 source->monitoring_type,
                 source->deinterlace_mode,
                 source->deinterlace_field_order,
                 source->push_to_mute_delay,
                 source->push_to_talk_delay};
    }
    vyn_data_t *hotkeys =
        merged_hotkey_data(source, vyn_source_hotkeys_save ? vyn_source_hotkeys_save(source) : nullptr);
    vyn_data_array_t *filters = vyn_source_filter_count(source) ? vyn_source_backup_filters(source) : nullptr;
    /* A scene's save has just written its items for this record alone: the
     * record takes them over rather than copying them, and the live settings
     * keep no list that would go stale. */
    vyn_data_array_t *items = nullptr;
    if (is_scene_type(source)) {
        items = vyn_data_get_array(source->context.settings, "items");
        vyn_data_erase(source->context.settings, "items");
    }
    vyn_data_t *settings = vyn_data_create();
    vyn_data_apply(settings, source->context.settings);
    if (items)
        vyn_data_set_array(settings, "items", items);
    vyn_data_array_release(items);
    vyn_data_t *private_settings = vyn_data_create();
    vyn_data_apply(private_settings, source->private_settings);

    /* Set in the order the keys are written, so each is added at the end. */
    vyn_data_t *data = vyn_data_create_reserved(21);
    vyn_data_set_double(data, "balance", state.balance);
    vyn_data_set_int(data, "deinterlace_field_order", state.deinterlace_field_order);
    vyn_data_set_int(data, "deinterlace_mode", state.deinterlace_mode);
    vyn_data_set_bool(data, "enabled", source->enabled.load());
    if (filters && vyn_data_array_count(filters))
        vyn_data_set_array(data, "filters", filters);
    vyn_data_set_int(data, "flags", state.flags);
    if (hotkeys)
        vyn_data_set_obj(data, "hotkeys", hotkeys);
    vyn_data_set_string(data, "id", source->unversioned_id.c_str());
    vyn_data_set_int(data, "mixers", state.mixers);
    vyn_data_set_int(data, "monitoring_type", state.monitoring_type);
    vyn_data_set_bool(data, "muted", state.muted);
    vyn_data_set_string(data, "name", vyn_source_name_ptr(source));
    vyn_data_set_obj(data, "private_settings", private_settings);
    vyn_data_set_bool(data, "push-to-mute", state.push_to_mute);
    vyn_data_set_int(data, "push-to-mute-delay", (long long)state.push_to_mute_delay);
    vyn_data_set_bool(data, "push-to-talk", state.push_to_talk);
    vyn_data_set_int(data, "push-to-talk-delay", (long long)state.push_to_talk_delay);
    vyn_data_set_obj(data, "settings", settings);
    vyn_data_set_int(data, "sync", state.sync);
    vyn_data_set_string(data, "versioned_id", source->id.c_str());
    vyn_data_set_double(data, "volume", state.volume);
    vyn_data_release(settings);
    vyn_data_release(private_settings);
    vyn_data_release(hotkeys);
    vyn_data_array_release(filters);
    return data;
}

vyn_data_array_t *vyn_save_sources_filtered(vyn_save_source_filter_cb cb, void *data)
{
    VYN_CHECK_PTR(vyn, "engine", nullptr);
    vyn_data_array_t *array = vyn_data_array_create();
    struct Ctx {
        vyn_save_source_filter_cb cb;
        void *data;
        vyn_data_array_t *array;
    } ctx{cb, data, array};
    vyn_enum_all_sources(
        [](void *param, vyn_source_t *source) {
            auto *c = static_cast<Ctx *>(param);
            if (source->info.type != VYN_SOURCE_TYPE_FILTER && (!c->cb || c->cb(c->data, source))) {
                vyn_data_t *record = vyn_save_source(source);
                vyn_data_array_push_back(c->array, record);
                vyn_data_release(record);
            }
            return true;
        },
        &ctx);
    return array;
}

vyn_data_array_t *vyn_save_sources(void)
{
    return vyn_save_sources_filtered(nullptr, nullptr);
}
