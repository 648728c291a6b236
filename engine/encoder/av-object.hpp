#pragma once

/* Reference counting shared by outputs, encoders and services: each object
 * starts with its vyn_context_data header, whose control block is the weak
 * reference of the object. C++ only. */

#include <core/vyn-internal.h>

#include <cstring>

#include <callback/proc.h>
#include <callback/signal.h>
#include <data/vyn-data.h>

namespace vyn_av
{

/* Sets up the header: name, settings (a new reference is taken by the
 * caller), signal and procedure handlers and the control block. */
inline void context_init(vyn_context_data &context, vyn_obj_type type, const char *name, bool is_private)
{
    context.type = type;
    context.control = new vyn_weak_object;
    context.control->object = &context;
    context.has_name = name != nullptr;
    context.name = name ? name : "";
    context.is_private = is_private;
    context.signals = signal_handler_create();
    context.procs = proc_handler_create();
}

/* Releases what context_init created; the control block stays while weak
 * references hold it. */
inline void context_free(vyn_context_data &context)
{
    signal_handler_destroy(context.signals);
    proc_handler_destroy(context.procs);
    vyn_data_release(context.settings);
    context.signals = nullptr;
    context.procs = nullptr;
    context.settings = nullptr;
    vyn_weak_object *control = context.control;
    context.control = nullptr;
    if (control && control->weak_refs.fetch_sub(1) == 1)
        delete control;
}

/* A strong reference unless the object is already going away. */
inline bool try_addref(vyn_weak_object *control)
{
    if (!control)
        return false;
    long refs = control->refs.load();
    while (refs > 0) {
        if (control->refs.compare_exchange_weak(refs, refs + 1))
            return true;
    }
    return false;
}

/* Drops a strong reference; true when it was the last. */
inline bool release(vyn_weak_object *control)
{
    return control && control->refs.fetch_sub(1) == 1;
}

inline vyn_weak_object *weak_addref(vyn_weak_object *control)
{
    if (control)
        control->weak_refs.fetch_add(1);
    return control;
}

inline void weak_release(vyn_weak_object *control)
{
    if (control && control->weak_refs.fetch_sub(1) == 1)
        delete control;
}

/* Settings holding the type's defaults with `user` applied on top. */
inline vyn_data_t *settings_with_defaults(void (*get_defaults)(vyn_data_t *), vyn_data_t *user)
{
    vyn_data_t *settings = vyn_data_create();
    if (get_defaults)
        get_defaults(settings);
    if (user)
        vyn_data_apply(settings, user);
    return settings;
}

/* The display name of a built-in type whose type data is its name. */
inline const char *type_data_name(void *type_data)
{
    return static_cast<const char *>(type_data);
}

} // namespace vyn_av

namespace vyn_av
{

/* A registry of types (encoder, output, service types). Entries have an
 * `id` and live as long as the process. */
template <class Entry> struct TypeRegistry {
    std::mutex mutex;
    std::vector<Entry *> types;

    Entry *find(const char *id)
    {
        if (!id)
            return nullptr;
        std::lock_guard lock(mutex);
        for (Entry *t : types)
            if (t->id == id)
                return t;
        return nullptr;
    }

    bool at(size_t idx, const char **id)
    {
        std::lock_guard lock(mutex);
        if (idx >= types.size())
            return false;
        if (id)
            *id = types[idx]->id.c_str();
        return true;
    }

    /* Copies the description `info` (of `size` bytes, at most sizeof(Info))
     * into a new entry; false with a log line for a bad or repeated id. */
    template <class Info> Entry *add(const Info *info, size_t size, const char *func)
    {
        if (!info || !info->id) {
            blog(LOG_ERROR, "%s: type without an id", func);
            return nullptr;
        }
        if (size > sizeof(Info)) {
            blog(LOG_ERROR, "%s: '%s' has a newer description than this engine", func, info->id);
            return nullptr;
        }
        std::lock_guard lock(mutex);
        for (Entry *t : types) {
            if (t->id == info->id) {
                blog(LOG_WARNING, "%s: id '%s' already exists", func, info->id);
                return nullptr;
            }
        }
        Entry *entry = new Entry;
        memcpy(&entry->info, info, size);
        entry->id = info->id;
        entry->info.id = entry->id.c_str();
        types.push_back(entry);
        return entry;
    }
};

} // namespace vyn_av
