// The front-end plug-in API: exported functions that forward to the callbacks
// table the program installs.

#include "vyn-frontend-internal.hpp"

#include <cstring>

#include <util/base.h>

namespace
{

// Owns the installed table; deletes it when the library's statics go away.
struct callbacks_owner {
    // Loads use acquire and the exchange in vyn_frontend_set_callbacks_internal uses acq_rel. A
    // thread that sees a new table pointer therefore also sees the table's construction.
    std::atomic<vyn_frontend_callbacks *> table{nullptr};

    // exchange leaves null behind, so an exported call made after this logs a warning and finds no
    // table.
    ~callbacks_owner() { delete table.exchange(nullptr); }
};

// This is the single instance, with internal linkage, and every exported function reaches the
// table through it.
callbacks_owner c;

// The installed table, or null after logging that func was called without one.
vyn_frontend_callbacks *callbacks(const char *func)
{
    // Loaded once per call, so each wrapper forwards to the one pointer it read even if another
    // table is installed meanwhile.
    vyn_frontend_callbacks *table = c.table.load(std::memory_order_acquire);
    // The warning is logged on every call made without a table. Callers then return null, zero or
    // false, or do nothing.
    if (!table)
        blog(LOG_WARNING, "Tried to call %s with no callbacks!", func);
    return table;
}

// One bmalloc block: the pointers, a null pointer, then the strings back to
// back, each with its NUL.
char **pack_names(const std::vector<std::string> &names)
{
    // Example with names "ab" and "c" on a 64-bit build: 3 × 8 bytes of pointers plus 3 + 2 bytes
    // of text gives 29 bytes. An empty vector gives one pointer's worth, holding only the null.
    size_t size = (names.size() + 1) * sizeof(char *);
    for (const std::string &name : names)
        size += name.size() + 1;

    // A single bfree by the caller frees the pointers and all the strings together.
    auto **list = static_cast<char **>(bmalloc(size));
    // Text begins just after the terminating null slot, for example at list + 3 for two names.
    char *text = reinterpret_cast<char *>(list + names.size() + 1);
    for (size_t i = 0; i < names.size(); i++) {
        list[i] = text;
        // Copies size + 1 bytes so each string keeps its NUL.
        std::memcpy(text, names[i].c_str(), names[i].size() + 1);
        text += names[i].size() + 1;
    }
    // The null entry marks the end, since callers receive no count.
    list[names.size()] = nullptr;
    return list;
}

} // namespace

void vyn_frontend_set_callbacks_internal(vyn_frontend_callbacks *callbacks)
{
    // The library takes ownership of callbacks. The old table is deleted only after the swap, so
    // new calls already see the replacement. Passing nullptr uninstalls and deletes the current
    // table.
    vyn_frontend_callbacks *previous = c.table.exchange(callbacks, std::memory_order_acq_rel);
    // Installing the same table again must not delete the installed one.
    if (previous != callbacks)
        delete previous;
}

extern "C" {

// Every wrapper below has this shape: fetch the table, with __func__ naming the exported function
// in the warning, forward the call if a table is present, and otherwise return null, zero or
// false, or do nothing.
void *vyn_frontend_get_main_window(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_main_window() : nullptr;
}

void *vyn_frontend_get_main_window_handle(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_main_window_handle() : nullptr;
}

void *vyn_frontend_get_system_tray(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_system_tray() : nullptr;
}

// The caller's list is passed straight through. Whatever the table pushes stays in it for the
// caller to free with vyn_frontend_source_list_free.
void vyn_frontend_get_scenes(struct vyn_frontend_source_list *sources)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_get_scenes(sources);
}

// Returns nullptr only when no table is installed. With no scenes it returns a block holding just
// the null.
char **vyn_frontend_get_scene_names(void)
{
    auto *cb = callbacks(__func__);
    if (!cb)
        return nullptr;

    // Zeroed so that pushing starts from an empty list with no block.
    struct vyn_frontend_source_list sources = {};
    cb->vyn_frontend_get_scenes(&sources);
    std::vector<std::string> names;
    names.reserve(sources.count);
    for (size_t i = 0; i < sources.count; i++) {
        // Names are copied into std::string before the list is freed, because freeing releases
        // each source. A null name becomes an empty string.
        const char *name = vyn_source_get_name(sources.array[i]);
        names.emplace_back(name ? name : "");
    }
    // Releases the references the table pushed. scene_names_tests checks that no source keeps an
    // extra reference after this.
    vyn_frontend_source_list_free(&sources);
    return pack_names(names);
}

vyn_source_t *vyn_frontend_get_current_scene(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_current_scene() : nullptr;
}

void vyn_frontend_set_current_scene(vyn_source_t *scene)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_set_current_scene(scene);
}

void vyn_frontend_get_transitions(struct vyn_frontend_source_list *sources)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_get_transitions(sources);
}

vyn_source_t *vyn_frontend_get_current_transition(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_current_transition() : nullptr;
}

void vyn_frontend_set_current_transition(vyn_source_t *transition)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_set_current_transition(transition);
}

int vyn_frontend_get_transition_duration(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_transition_duration() : 0;
}

void vyn_frontend_set_transition_duration(int duration)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_set_transition_duration(duration);
}

void vyn_frontend_release_tbar(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_release_tbar();
}

int vyn_frontend_get_tbar_position(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_tbar_position() : 0;
}

void vyn_frontend_set_tbar_position(int position)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_set_tbar_position(position);
}

// Uses the same packing as the scene names, built from the names the table appends. The caller
// frees the result with bfree.
char **vyn_frontend_get_scene_collections(void)
{
    auto *cb = callbacks(__func__);
    if (!cb)
        return nullptr;
    std::vector<std::string> names;
    cb->vyn_frontend_get_scene_collections(names);
    return pack_names(names);
}

char *vyn_frontend_get_current_scene_collection(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_current_scene_collection() : nullptr;
}

void vyn_frontend_set_current_scene_collection(const char *collection)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_set_current_scene_collection(collection);
}

bool vyn_frontend_add_scene_collection(const char *name)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_add_scene_collection(name) : false;
}

char **vyn_frontend_get_profiles(void)
{
    auto *cb = callbacks(__func__);
    if (!cb)
        return nullptr;
    std::vector<std::string> names;
    // The vector starts empty, so a table that appends nothing yields a block holding only the
    // null.
    cb->vyn_frontend_get_profiles(names);
    return pack_names(names);
}

// The table's string is passed through unchanged. The test plug-in frees it with bfree.
char *vyn_frontend_get_current_profile(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_current_profile() : nullptr;
}

char *vyn_frontend_get_current_profile_path(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_current_profile_path() : nullptr;
}

void vyn_frontend_set_current_profile(const char *profile)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_set_current_profile(profile);
}

void vyn_frontend_create_profile(const char *name)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_create_profile(name);
}

void vyn_frontend_duplicate_profile(const char *name)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_duplicate_profile(name);
}

void vyn_frontend_delete_profile(const char *profile)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_delete_profile(profile);
}

void vyn_frontend_streaming_start(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_streaming_start();
}

void vyn_frontend_streaming_stop(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_streaming_stop();
}

// The state getters answer false without a table, so every state then reads as inactive.
bool vyn_frontend_streaming_active(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_streaming_active() : false;
}

void vyn_frontend_recording_start(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_recording_start();
}

void vyn_frontend_recording_stop(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_recording_stop();
}

bool vyn_frontend_recording_active(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_recording_active() : false;
}

void vyn_frontend_recording_pause(bool pause)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_recording_pause(pause);
}

bool vyn_frontend_recording_paused(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_recording_paused() : false;
}

bool vyn_frontend_recording_split_file(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_recording_split_file() : false;
}

void vyn_frontend_replay_buffer_start(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_replay_buffer_start();
}

void vyn_frontend_replay_buffer_save(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_replay_buffer_save();
}

void vyn_frontend_replay_buffer_stop(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_replay_buffer_stop();
}

bool vyn_frontend_replay_buffer_active(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_replay_buffer_active() : false;
}

// Returns whatever pointer the table gives, or null without a table.
void *vyn_frontend_add_tools_menu_qaction(const char *name)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_add_tools_menu_qaction(name) : nullptr;
}

void vyn_frontend_add_tools_menu_item(const char *name, vyn_frontend_cb callback, void *private_data)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_add_tools_menu_item(name, callback, private_data);
}

void *vyn_frontend_add_dock(void *dock)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_add_dock(dock) : nullptr;
}

// Without a table, the registration is dropped after the warning and is never called. Duplicates
// and call order are left to the table, which in the tests uses vyn_frontend_callback_list.
void vyn_frontend_add_event_callback(vyn_frontend_event_func callback, void *private_data)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_add_event_callback(callback, private_data);
}

// Forwarded on the caller's thread. In the list the tests check, removing from another thread
// waits until a running call of that callback returns.
void vyn_frontend_remove_event_callback(vyn_frontend_event_func callback, void *private_data)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_remove_event_callback(callback, private_data);
}

vyn_output_t *vyn_frontend_get_streaming_output(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_streaming_output() : nullptr;
}

vyn_output_t *vyn_frontend_get_recording_output(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_recording_output() : nullptr;
}

vyn_output_t *vyn_frontend_get_replay_buffer_output(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_replay_buffer_output() : nullptr;
}

config_t *vyn_frontend_get_profile_config(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_profile_config() : nullptr;
}

config_t *vyn_frontend_get_global_config(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_global_config() : nullptr;
}

void vyn_frontend_open_projector(const char *type, int monitor, const char *geometry, const char *name)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_open_projector(type, monitor, geometry, name);
}

void vyn_frontend_save(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_save();
}

// Begin and end are forwarded as separate calls, and this layer keeps no count of them.
void vyn_frontend_defer_save_begin(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_defer_save_begin();
}

void vyn_frontend_defer_save_end(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_defer_save_end();
}

void vyn_frontend_add_save_callback(vyn_frontend_save_func callback, void *private_data)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_add_save_callback(callback, private_data);
}

void vyn_frontend_remove_save_callback(vyn_frontend_save_func callback, void *private_data)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_remove_save_callback(callback, private_data);
}

void vyn_frontend_add_preload_callback(vyn_frontend_save_func callback, void *private_data)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_add_preload_callback(callback, private_data);
}

void vyn_frontend_remove_preload_callback(vyn_frontend_save_func callback, void *private_data)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_remove_preload_callback(callback, private_data);
}

// The translate function pointer is passed through, and this layer keeps no stack of its own.
void vyn_frontend_push_ui_translation(vyn_frontend_translate_func translate)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_push_ui_translation(translate);
}

void vyn_frontend_pop_ui_translation(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_pop_ui_translation();
}

vyn_service_t *vyn_frontend_get_streaming_service(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_streaming_service() : nullptr;
}

void vyn_frontend_set_streaming_service(vyn_service_t *service)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_set_streaming_service(service);
}

void vyn_frontend_save_streaming_service(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_save_streaming_service();
}

bool vyn_frontend_preview_program_mode_active(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_preview_program_mode_active() : false;
}

void vyn_frontend_set_preview_program_mode(bool enable)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_set_preview_program_mode(enable);
}

void vyn_frontend_preview_program_trigger_transition(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_preview_program_trigger_transition();
}

bool vyn_frontend_preview_enabled(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_preview_enabled() : false;
}

void vyn_frontend_set_preview_enabled(bool enable)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_set_preview_enabled(enable);
}

vyn_source_t *vyn_frontend_get_current_preview_scene(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_current_preview_scene() : nullptr;
}

void vyn_frontend_set_current_preview_scene(vyn_source_t *scene)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_set_current_preview_scene(scene);
}

void vyn_frontend_take_screenshot(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_take_screenshot();
}

void vyn_frontend_take_source_screenshot(vyn_source_t *source)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_take_source_screenshot(source);
}

vyn_output_t *vyn_frontend_get_virtualcam_output(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_virtualcam_output() : nullptr;
}

void vyn_frontend_start_virtualcam(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_start_virtualcam();
}

void vyn_frontend_stop_virtualcam(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_stop_virtualcam();
}

bool vyn_frontend_virtualcam_active(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_virtualcam_active() : false;
}

void vyn_frontend_reset_video(void)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_reset_video();
}

void vyn_frontend_open_source_properties(vyn_source_t *source)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_open_source_properties(source);
}

void vyn_frontend_open_source_filters(vyn_source_t *source)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_open_source_filters(source);
}

void vyn_frontend_open_source_interaction(vyn_source_t *source)
{
    if (auto *cb = callbacks(__func__))
        cb->vyn_frontend_open_source_interaction(source);
}

// Works like the other char * getters: the table's string is passed through, or null without a
// table.
char *vyn_frontend_get_current_record_output_path(void)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_current_record_output_path() : nullptr;
}

// Without a table the result is nullptr, not the string passed in.
const char *vyn_frontend_get_locale_string(const char *string)
{
    auto *cb = callbacks(__func__);
    return cb ? cb->vyn_frontend_get_locale_string(string) : nullptr;
}

} // extern "C"
