#pragma once

/* The callbacks table the main program installs into the front-end library,
 * and the pieces its implementation is built from: the source-list growth and
 * the event, save and preload registration lists.
 *
 * Plug-ins never see the table; they call the functions of
 * vyn-frontend-api.h. The C part of this header is that header alone. */

#include "vyn-frontend-api.h"

#ifdef __cplusplus

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/* One operation per exported function, in this order (the order is the layout
 * both the library and the program rely on). The four on_ operations are
 * called by the main window only. */
struct vyn_frontend_callbacks {
    virtual ~vyn_frontend_callbacks() = default;

    virtual void *vyn_frontend_get_main_window(void) = 0;
    virtual void *vyn_frontend_get_main_window_handle(void) = 0;
    virtual void *vyn_frontend_get_system_tray(void) = 0;

    virtual void vyn_frontend_get_scenes(struct vyn_frontend_source_list *sources) = 0;
    virtual vyn_source_t *vyn_frontend_get_current_scene(void) = 0;
    virtual void vyn_frontend_set_current_scene(vyn_source_t *scene) = 0;

    virtual void vyn_frontend_get_transitions(struct vyn_frontend_source_list *sources) = 0;
    virtual vyn_source_t *vyn_frontend_get_current_transition(void) = 0;
    virtual void vyn_frontend_set_current_transition(vyn_source_t *transition) = 0;
    virtual int vyn_frontend_get_transition_duration(void) = 0;
    virtual void vyn_frontend_set_transition_duration(int duration) = 0;
    virtual void vyn_frontend_release_tbar(void) = 0;
    virtual int vyn_frontend_get_tbar_position(void) = 0;
    virtual void vyn_frontend_set_tbar_position(int position) = 0;

    virtual void vyn_frontend_get_scene_collections(std::vector<std::string> &strings) = 0;
    virtual char *vyn_frontend_get_current_scene_collection(void) = 0;
    virtual void vyn_frontend_set_current_scene_collection(const char *collection) = 0;
    virtual bool vyn_frontend_add_scene_collection(const char *name) = 0;

    virtual void vyn_frontend_get_profiles(std::vector<std::string> &strings) = 0;
    virtual char *vyn_frontend_get_current_profile(void) = 0;
    virtual char *vyn_frontend_get_current_profile_path(void) = 0;
    virtual void vyn_frontend_set_current_profile(const char *profile) = 0;
    virtual void vyn_frontend_create_profile(const char *name) = 0;
    virtual void vyn_frontend_duplicate_profile(const char *name) = 0;
    virtual void vyn_frontend_delete_profile(const char *profile) = 0;

    virtual void vyn_frontend_streaming_start(void) = 0;
    virtual void vyn_frontend_streaming_stop(void) = 0;
    virtual bool vyn_frontend_streaming_active(void) = 0;

    virtual void vyn_frontend_recording_start(void) = 0;
    virtual void vyn_frontend_recording_stop(void) = 0;
    virtual bool vyn_frontend_recording_active(void) = 0;
    virtual void vyn_frontend_recording_pause(bool pause) = 0;
    virtual bool vyn_frontend_recording_paused(void) = 0;
    virtual bool vyn_frontend_recording_split_file(void) = 0;

    virtual void vyn_frontend_replay_buffer_start(void) = 0;
    virtual void vyn_frontend_replay_buffer_save(void) = 0;
    virtual void vyn_frontend_replay_buffer_stop(void) = 0;
    virtual bool vyn_frontend_replay_buffer_active(void) = 0;

    virtual void *vyn_frontend_add_tools_menu_qaction(const char *name) = 0;
    virtual void vyn_frontend_add_tools_menu_item(const char *name, vyn_frontend_cb callback, void *private_data) = 0;
    virtual void *vyn_frontend_add_dock(void *dock) = 0;

    virtual void vyn_frontend_add_event_callback(vyn_frontend_event_func callback, void *private_data) = 0;
    virtual void vyn_frontend_remove_event_callback(vyn_frontend_event_func callback, void *private_data) = 0;

    virtual vyn_output_t *vyn_frontend_get_streaming_output(void) = 0;
    virtual vyn_output_t *vyn_frontend_get_recording_output(void) = 0;
    virtual vyn_output_t *vyn_frontend_get_replay_buffer_output(void) = 0;

    virtual config_t *vyn_frontend_get_profile_config(void) = 0;
    virtual config_t *vyn_frontend_get_global_config(void) = 0;

    virtual void vyn_frontend_open_projector(const char *type, int monitor, const char *geometry, const char *name) = 0;

    virtual void vyn_frontend_save(void) = 0;
    virtual void vyn_frontend_defer_save_begin(void) = 0;
    virtual void vyn_frontend_defer_save_end(void) = 0;

    virtual void vyn_frontend_add_save_callback(vyn_frontend_save_func callback, void *private_data) = 0;
    virtual void vyn_frontend_remove_save_callback(vyn_frontend_save_func callback, void *private_data) = 0;
    virtual void vyn_frontend_add_preload_callback(vyn_frontend_save_func callback, void *private_data) = 0;
    virtual void vyn_frontend_remove_preload_callback(vyn_frontend_save_func callback, void *private_data) = 0;

    virtual void vyn_frontend_push_ui_translation(vyn_frontend_translate_func translate) = 0;
    virtual void vyn_frontend_pop_ui_translation(void) = 0;

    virtual vyn_service_t *vyn_frontend_get_streaming_service(void) = 0;
    virtual void vyn_frontend_set_streaming_service(vyn_service_t *service) = 0;
    virtual void vyn_frontend_save_streaming_service(void) = 0;

    virtual bool vyn_frontend_preview_program_mode_active(void) = 0;
    virtual void vyn_frontend_set_preview_program_mode(bool enable) = 0;
    virtual void vyn_frontend_preview_program_trigger_transition(void) = 0;
    virtual bool vyn_frontend_preview_enabled(void) = 0;
    virtual void vyn_frontend_set_preview_enabled(bool enable) = 0;
    virtual vyn_source_t *vyn_frontend_get_current_preview_scene(void) = 0;
    virtual void vyn_frontend_set_current_preview_scene(vyn_source_t *scene) = 0;

    virtual void on_load(vyn_data_t *settings) = 0;
    virtual void on_preload(vyn_data_t *settings) = 0;
    virtual void on_save(vyn_data_t *settings) = 0;
    virtual void on_event(enum vyn_frontend_event event) = 0;

    virtual void vyn_frontend_take_screenshot(void) = 0;
    virtual void vyn_frontend_take_source_screenshot(vyn_source_t *source) = 0;

    virtual vyn_output_t *vyn_frontend_get_virtualcam_output(void) = 0;
    virtual void vyn_frontend_start_virtualcam(void) = 0;
    virtual void vyn_frontend_stop_virtualcam(void) = 0;
    virtual bool vyn_frontend_virtualcam_active(void) = 0;

    virtual void vyn_frontend_reset_video(void) = 0;

    virtual void vyn_frontend_open_source_properties(vyn_source_t *source) = 0;
    virtual void vyn_frontend_open_source_filters(vyn_source_t *source) = 0;
    virtual void vyn_frontend_open_source_interaction(vyn_source_t *source) = 0;

    virtual char *vyn_frontend_get_current_record_output_path(void) = 0;
    virtual const char *vyn_frontend_get_locale_string(const char *string) = 0;
};

/* Installs the table; the library owns it from then on and deletes the table
 * installed before. The installed table is deleted when the library unloads. */
__attribute__((visibility("default"))) void vyn_frontend_set_callbacks_internal(vyn_frontend_callbacks *callbacks);

/* Appends a source to a list, taking over the reference the caller holds. The
 * array doubles when full (never to less than the new count). */
inline void vyn_frontend_source_list_push(struct vyn_frontend_source_list *sources, vyn_source_t *source)
{
    size_t count = sources->count + 1;
    if (count > sources->capacity) {
        size_t capacity = sources->capacity ? sources->capacity * 2 : count;
        if (capacity < count)
            capacity = count;
        auto **array = static_cast<vyn_source_t **>(bmalloc(capacity * sizeof(vyn_source_t *)));
        for (size_t i = 0; i < sources->count; i++)
            array[i] = sources->array[i];
        bfree(sources->array);
        sources->array = array;
        sources->capacity = capacity;
    }
    sources->array[sources->count] = source;
    sources->count = count;
}

/* An ordered list of (callback, private data) registrations.
 *
 * A pair is registered at most once. Delivery calls the registrations from the
 * newest to the oldest, on the delivering thread, without holding the list's
 * lock: registrations may be added or removed from any thread, and from inside
 * a callback, while a delivery runs. A registration added during a delivery is
 * first called by the next one; one removed during a delivery is not called
 * after its removal. When remove returns on a thread other than the delivering
 * one, no delivery is running the removed callback any more, so its private
 * data may be freed; a callback must therefore not wait for a thread that is
 * removing a registration of the same list. */
template <typename Func> class vyn_frontend_callback_list
{
    struct registration {
        Func callback;
        void *private_data;
        std::atomic<bool> removed{false};

        registration(Func callback_, void *private_data_) : callback(callback_), private_data(private_data_) {}
    };

    mutable std::mutex mutex;
    std::recursive_mutex delivery;
    std::vector<std::shared_ptr<registration>> registrations;

public:
    /* False when the pair was registered already. */
    bool add(Func callback, void *private_data)
    {
        std::lock_guard lock(mutex);
        for (const auto &reg : registrations) {
            if (reg->callback == callback && reg->private_data == private_data)
                return false;
        }
        registrations.push_back(std::make_shared<registration>(callback, private_data));
        return true;
    }

    /* False when the pair was not registered. */
    bool remove(Func callback, void *private_data)
    {
        {
            std::lock_guard lock(mutex);
            auto it = registrations.begin();
            for (; it != registrations.end(); ++it) {
                if ((*it)->callback == callback && (*it)->private_data == private_data)
                    break;
            }
            if (it == registrations.end())
                return false;
            (*it)->removed = true;
            registrations.erase(it);
        }
        /* Waits for a delivery running on another thread; passes at once on
         * the delivering thread itself. */
        std::lock_guard wait(delivery);
        return true;
    }

    template <typename... Args> void deliver(Args... args)
    {
        std::lock_guard running(delivery);
        std::vector<std::shared_ptr<registration>> snapshot;
        {
            std::lock_guard lock(mutex);
            snapshot = registrations;
        }
        for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
            if (!(*it)->removed)
                (*it)->callback(args..., (*it)->private_data);
        }
    }

    size_t size() const
    {
        std::lock_guard lock(mutex);
        return registrations.size();
    }
};

/* While saves are deferred, only these events reach the event callbacks;
 * every other event is dropped for good. */
inline bool vyn_frontend_event_passes_deferred_saves(enum vyn_frontend_event event)
{
    return event == VYN_FE_SCENE_COLLECTION_CLEANUP || event == VYN_FE_EXIT;
}

/* The three registration lists of a callbacks table and their deliveries. */
struct vyn_frontend_registrations {
    vyn_frontend_callback_list<vyn_frontend_event_func> events;
    vyn_frontend_callback_list<vyn_frontend_save_func> saves;
    vyn_frontend_callback_list<vyn_frontend_save_func> preloads;

    /* saves_deferred: the main window's save-deferral counter is raised. */
    void on_event(enum vyn_frontend_event event, bool saves_deferred)
    {
        if (saves_deferred && !vyn_frontend_event_passes_deferred_saves(event))
            return;
        events.deliver(event);
    }
    void on_load(vyn_data_t *save_data) { saves.deliver(save_data, false); }
    void on_preload(vyn_data_t *save_data) { preloads.deliver(save_data, false); }
    void on_save(vyn_data_t *save_data) { saves.deliver(save_data, true); }
};

#endif
