/* The source-type registry and the per-type queries. */

#include <core/vyn-internal.h>

#include <data/vyn-data.h>

#include <cstring>
#include <memory>

namespace
{

std::mutex types_mutex;
/* Registration order; entries are never removed while the engine runs. */
std::vector<vyn_source_type_entry *> types;

// Caller must hold types_mutex. An exact match on the full id wins first; otherwise the highest
// version sharing that unversioned id is used. For example, with "foo_v1" and "foo_v2" registered,
// "foo" finds "foo_v2". But if a version 0 registered as plain "foo" exists, it matches exactly
// and is returned even when "foo_v2" exists.
vyn_source_type_entry *find_locked(const char *id)
{
    for (vyn_source_type_entry *entry : types)
        if (entry->id == id)
            return entry;
    /* A record without a versioned id names the newest version. */
    vyn_source_type_entry *latest = nullptr;
    for (vyn_source_type_entry *entry : types)
        if (entry->unversioned_id == id && (!latest || entry->info.version > latest->info.version))
            latest = entry;
    return latest;
}

// idx counts only entries of the given kind, in registration order. With [input A, filter F, input
// B], idx 1 for inputs gives B. An idx past the last match returns false. Either out pointer may
// be null.
bool enum_types(size_t idx, enum vyn_source_type type, const char **id, const char **unversioned_id)
{
    std::lock_guard lock(types_mutex);
    size_t n = 0;
    for (vyn_source_type_entry *entry : types) {
        if (entry->info.type != type)
            continue;
        if (n++ == idx) {
            if (id)
                *id = entry->id.c_str();
            if (unversioned_id)
                *unversioned_id = entry->unversioned_id.c_str();
            return true;
        }
    }
    return false;
}

} // namespace

vyn_module_t *vyn_loading_module(void);

// size is the size of the caller's description. At most the smaller of the two sizes is copied, so
// a shorter description is never read past its end.
void vyn_register_source_s(const struct vyn_source_info *info, size_t size)
{
    VYN_CHECK_PTR(info, "info", );
    if (!info->id || !*info->id) {
        blog(LOG_ERROR, "%s: a source type has no id", __func__);
        return;
    }
    if (!info->get_name) {
        blog(LOG_ERROR, "%s: source type '%s' has no get_name", __func__, info->id);
        return;
    }

    auto entry = std::make_unique<vyn_source_type_entry>();
    memcpy(&entry->info, info, size < sizeof(entry->info) ? size : sizeof(entry->info));
    entry->unversioned_id = info->id;
    entry->id = info->id;
    // Version 2 of "foo" becomes "foo_v2"; version 0 keeps the plain id "foo".
    if (entry->info.version > 0)
        entry->id += "_v" + std::to_string(entry->info.version);
    entry->module = vyn_loading_module();

    std::lock_guard lock(types_mutex);
    // Duplicates are detected by the full versioned id. The rejected entry is destroyed when the
    // unique_ptr goes out of scope, so its type data is freed here.
    for (vyn_source_type_entry *existing : types) {
        if (existing->id == entry->id) {
            blog(LOG_WARNING, "%s: source type '%s' is already registered", __func__, entry->id.c_str());
            if (entry->info.free_type_data)
                entry->info.free_type_data(entry->info.type_data);
            return;
        }
    }
    /* The description's strings now point into the entry. */
    entry->info.id = entry->id.c_str();
    entry->info.unversioned_id = entry->unversioned_id.c_str();
    // The vector now owns the entry; vyn_source_types_free deletes it.
    types.push_back(entry.release());
}

// The pointer is used after the lock is released. This relies on entries staying in place until
// vyn_source_types_free.
struct vyn_source_type_entry *vyn_find_source_type(const char *id)
{
    if (!id)
        return nullptr;
    std::lock_guard lock(types_mutex);
    return find_locked(id);
}

// The list is emptied under the lock, then each entry's free_type_data runs and the entry is
// deleted with the lock released.
void vyn_source_types_free(void)
{
    std::vector<vyn_source_type_entry *> gone;
    {
        std::lock_guard lock(types_mutex);
        gone.swap(types);
    }
    for (vyn_source_type_entry *entry : gone) {
        if (entry->info.free_type_data)
            entry->info.free_type_data(entry->info.type_data);
        delete entry;
    }
}

// Keeps the enabled field and the VYN_SOURCE_CAP_DISABLED output flag in step, under the registry
// lock.
void vyn_enable_source_type(const char *id, bool enable)
{
    VYN_CHECK_PTR(id, "id", );
    std::lock_guard lock(types_mutex);
    vyn_source_type_entry *entry = find_locked(id);
    if (!entry) {
        blog(LOG_WARNING, "%s: source type '%s' is not registered", __func__, id);
        return;
    }
    entry->enabled = enable;
    if (enable)
        entry->info.output_flags &= ~VYN_SOURCE_CAP_DISABLED;
    else
        entry->info.output_flags |= VYN_SOURCE_CAP_DISABLED;
}

// Lists input types, exactly like vyn_enum_input_types.
bool vyn_enum_source_types(size_t idx, const char **id)
{
    return enum_types(idx, VYN_SOURCE_TYPE_INPUT, id, nullptr);
}

bool vyn_enum_input_types(size_t idx, const char **id)
{
    return enum_types(idx, VYN_SOURCE_TYPE_INPUT, id, nullptr);
}

bool vyn_enum_input_types2(size_t idx, const char **id, const char **unversioned_id)
{
    return enum_types(idx, VYN_SOURCE_TYPE_INPUT, id, unversioned_id);
}

bool vyn_enum_filter_types(size_t idx, const char **id)
{
    return enum_types(idx, VYN_SOURCE_TYPE_FILTER, id, nullptr);
}

bool vyn_enum_transition_types(size_t idx, const char **id)
{
    return enum_types(idx, VYN_SOURCE_TYPE_TRANSITION, id, nullptr);
}

// Unlike find_locked, an exact id match does not win here; the highest version among all kinds
// with that unversioned id is returned. With "foo" (version 0) and "foo_v2", the result is
// "foo_v2".
const char *vyn_get_latest_input_type_id(const char *unversioned_id)
{
    VYN_CHECK_PTR(unversioned_id, "unversioned_id", nullptr);
    std::lock_guard lock(types_mutex);
    vyn_source_type_entry *latest = nullptr;
    for (vyn_source_type_entry *entry : types)
        if (entry->unversioned_id == unversioned_id && (!latest || entry->info.version > latest->info.version))
            latest = entry;
    return latest ? latest->id.c_str() : nullptr;
}

const char *vyn_source_get_display_name(const char *id)
{
    vyn_source_type_entry *entry = vyn_find_source_type(id);
    // Returns null for an unknown id.
    return entry ? entry->info.get_name(entry->info.type_data) : nullptr;
}

uint32_t vyn_get_source_output_flags(const char *id)
{
    vyn_source_type_entry *entry = vyn_find_source_type(id);
    // Returns 0 for an unknown id.
    return entry ? entry->info.output_flags : 0;
}

enum vyn_icon_type vyn_source_get_icon_type(const char *id)
{
    vyn_source_type_entry *entry = vyn_find_source_type(id);
    return entry ? entry->info.icon_type : VYN_ICON_TYPE_UNKNOWN;
}

bool vyn_is_source_configurable(const char *id)
{
    vyn_source_type_entry *entry = vyn_find_source_type(id);
    return entry && entry->info.get_properties;
}

vyn_data_t *vyn_get_source_defaults(const char *id)
{
    vyn_source_type_entry *entry = vyn_find_source_type(id);
    if (!entry)
        return nullptr;
    // The caller owns the returned settings. They stay empty when the type has no get_defaults.
    vyn_data_t *settings = vyn_data_create();
    if (entry->info.get_defaults)
        entry->info.get_defaults(entry->info.type_data, settings);
    return settings;
}

extern "C" __attribute__((weak)) void vyn_properties_apply_settings(vyn_properties_t *props, vyn_data_t *settings);

vyn_properties_t *vyn_get_source_properties(const char *id)
{
    vyn_source_type_entry *entry = vyn_find_source_type(id);
    if (!entry || !entry->info.get_properties)
        return nullptr;
    // No source exists here, so get_properties receives null data. The defaults are then applied
    // to the properties.
    vyn_properties_t *props = entry->info.get_properties(nullptr);
    if (props && vyn_properties_apply_settings) {
        vyn_data_t *defaults = vyn_get_source_defaults(id);
        vyn_properties_apply_settings(props, defaults);
        vyn_data_release(defaults);
    }
    return props;
}
