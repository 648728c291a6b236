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
#include <cstring>
#include <optional>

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

/* The "hotkeys" record of a source that holds no hotkey now: the one it was
 * loaded with, so that a source whose type is missing keeps its keys until
 * the type is back. A source of a known type that gets no mute and
 * push-to-talk hotkeys drops them: earlier versions gave them to audio
 * filters. A new reference, or null when nothing is left. */
vyn_data_t *kept_hotkey_data(vyn_source_t *source)
{
    vyn_data_t *kept = source->hotkey_data;
    if (!kept)
        return nullptr;
    if (source->context.invalid || vyn_source_has_audio_hotkeys(source)) {
        vyn_data_addref(kept);
        return kept;
    }
    vyn_data_t *trimmed = vyn_data_create();
    vyn_data_apply(trimmed, kept);
    for (const char *name : vyn_source_audio_hotkey_names)
        vyn_data_erase(trimmed, name);
    if (vyn_data_empty(trimmed)) {
        vyn_data_release(trimmed);
        return nullptr;
    }
    return trimmed;
}

/* Builds the source of a record; the type's own load runs later, in
 * vyn_source_load2, once every source of a collection exists. */
enum class RecordKind { Listed, Private, Filter };

vyn_source_t *load_source(vyn_data_t *data, RecordKind kind, const char *func)
{
    if (!data) {
        blog(LOG_WARNING, "%s: null 'data' parameter", func);
        return nullptr;
    }
    if (vyn_test_should_fail(VYN_TEST_FAIL_LOAD_SOURCE)) {
        blog(LOG_ERROR, "%s: could not load source '%s'", func, vyn_data_get_string(data, "name"));
        return nullptr;
    }

    /* "versioned_id" wins when its type exists; records written without it
     * (or naming a version this engine lacks) fall back to "id". */
    const char *versioned = vyn_data_get_string(data, "versioned_id");
    const char *plain = vyn_data_get_string(data, "id");
    const char *id = (*versioned && vyn_find_source_type(versioned)) || !*plain ? versioned : plain;
    if (!*id) {
        blog(LOG_WARNING, "%s: record of '%s' has no type id", func, vyn_data_get_string(data, "name"));
        return nullptr;
    }
    const char *name = vyn_data_get_string(data, "name");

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

    {
        std::lock_guard lock(source->mutex);
        if (auto volume = number("volume"); volume && *volume >= 0.0)
            source->user_volume = (float)std::min(*volume, max_loaded_volume);
        if (auto balance = number("balance"); balance && *balance >= 0.0 && *balance <= 1.0)
            source->balance = (float)*balance;
        if (auto muted = boolean("muted"))
            source->user_muted = *muted;
        if (auto sync = integer("sync"))
            source->sync_offset = *sync;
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
        vyn_source_t *filter = load_source(filter_data, RecordKind::Filter, func);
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

vyn_source_t *vyn_load_filter_record(vyn_data_t *data, const char *func)
{
    return load_source(data, RecordKind::Filter, func);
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

void vyn_load_sources(vyn_data_array_t *array, vyn_load_source_cb cb, void *private_data)
{
    VYN_CHECK_PTR(vyn, "engine", );
    VYN_CHECK_PTR(array, "array", );

    /* First every source exists, then each loads, so a scene's items may
     * name sources that come later in the array. */
    std::vector<vyn_source_t *> sources;
    size_t count = array ? vyn_data_array_count(array) : 0;
    loading_collection = true;
    for (size_t i = 0; i < count; i++) {
        vyn_data_t *data = vyn_data_array_item(array, i);
        vyn_source_t *source = vyn_load_source(data);
        if (source)
            sources.push_back(source);
        vyn_data_release(data);
    }
    loading_collection = false;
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
    vyn_data_t *hotkeys = vyn_source_hotkeys_save ? vyn_source_hotkeys_save(source) : nullptr;
    if (!hotkeys)
        hotkeys = kept_hotkey_data(source);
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
