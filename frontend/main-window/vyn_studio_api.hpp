/*
 * Declares the concrete table behind vyn_frontend_callbacks. Every entry is marked override, so an
 * entry whose signature drifts from the base fails to compile instead of quietly becoming a new
 * function. An instance keeps two pieces of state: main, a guarded pointer to the main window, and
 * callbacks, the registration lists. InitializeAPIInterface builds one for a window and installs
 * it. From then on the front-end library owns it, and the window keeps only the pointer it stores
 * in VYNBasic::api.
 */
#pragma once

// The program's implementation of the front-end callbacks table: plug-ins and
// scripts reach the main window through it.
//
// Any thread may call the table. Everything that reads or changes widgets,
// menus, configuration or the output handler runs on the GUI thread: at once
// when called there, otherwise posted (operations without a result) or run
// blocking (operations with a result, and the three that must have finished
// when they return). The registration lists guard themselves.

#include <QPointer>

#include <vyn-frontend-internal.hpp>

// A declaration is enough here, because the class names the window only through pointers: in its
// constructor and in main.
class VYNBasic;

// Each entry overrides a virtual of the base table, and the entries are grouped by the area of the
// window they reach.
class VYNStudioAPI : public vyn_frontend_callbacks
{
public:
    // Being explicit stops a bare VYNBasic pointer from turning into a table by accident. The
    // window passed in becomes main, which reads as null once that window is deleted.
    explicit VYNStudioAPI(VYNBasic *main);
    // Defaulted, so destroying the table destroys main and callbacks but never the window, since a
    // QPointer does not own its object.
    ~VYNStudioAPI() override = default;

    // These three return untyped pointers, and the caller casts each one to the type it expects.
    void *vyn_frontend_get_main_window(void) override;
    void *vyn_frontend_get_main_window_handle(void) override;
    void *vyn_frontend_get_system_tray(void) override;

    // Fills the caller's list instead of returning one, as the transitions entry below does.
    void vyn_frontend_get_scenes(struct vyn_frontend_source_list *sources) override;
    vyn_source_t *vyn_frontend_get_current_scene(void) override;
    void vyn_frontend_set_current_scene(vyn_source_t *scene) override;

    void vyn_frontend_get_transitions(struct vyn_frontend_source_list *sources) override;
    vyn_source_t *vyn_frontend_get_current_transition(void) override;
    void vyn_frontend_set_current_transition(vyn_source_t *transition) override;
    int vyn_frontend_get_transition_duration(void) override;
    void vyn_frontend_set_transition_duration(int duration) override;
    void vyn_frontend_release_tbar(void) override;
    int vyn_frontend_get_tbar_position(void) override;
    void vyn_frontend_set_tbar_position(int position) override;

    // Names go into the caller's vector, as with the profiles entry below. The three current-value
    // entries after it return char pointers instead.
    void vyn_frontend_get_scene_collections(std::vector<std::string> &strings) override;
    char *vyn_frontend_get_current_scene_collection(void) override;
    void vyn_frontend_set_current_scene_collection(const char *collection) override;
    bool vyn_frontend_add_scene_collection(const char *name) override;

    void vyn_frontend_get_profiles(std::vector<std::string> &strings) override;
    char *vyn_frontend_get_current_profile(void) override;
    char *vyn_frontend_get_current_profile_path(void) override;
    void vyn_frontend_set_current_profile(const char *profile) override;
    void vyn_frontend_create_profile(const char *name) override;
    void vyn_frontend_duplicate_profile(const char *name) override;
    void vyn_frontend_delete_profile(const char *profile) override;

    void vyn_frontend_streaming_start(void) override;
    void vyn_frontend_streaming_stop(void) override;
    bool vyn_frontend_streaming_active(void) override;

    void vyn_frontend_recording_start(void) override;
    void vyn_frontend_recording_stop(void) override;
    bool vyn_frontend_recording_active(void) override;
    void vyn_frontend_recording_pause(bool pause) override;
    bool vyn_frontend_recording_paused(void) override;
    bool vyn_frontend_recording_split_file(void) override;

    void vyn_frontend_replay_buffer_start(void) override;
    void vyn_frontend_replay_buffer_save(void) override;
    void vyn_frontend_replay_buffer_stop(void) override;
    bool vyn_frontend_replay_buffer_active(void) override;

    void *vyn_frontend_add_tools_menu_qaction(const char *name) override;
    void vyn_frontend_add_tools_menu_item(const char *name, vyn_frontend_cb callback, void *private_data) override;
    void *vyn_frontend_add_dock(void *dock) override;

    // The remove entry takes the same callback and private_data pair that was registered.
    void vyn_frontend_add_event_callback(vyn_frontend_event_func callback, void *private_data) override;
    void vyn_frontend_remove_event_callback(vyn_frontend_event_func callback, void *private_data) override;

    vyn_output_t *vyn_frontend_get_streaming_output(void) override;
    vyn_output_t *vyn_frontend_get_recording_output(void) override;
    vyn_output_t *vyn_frontend_get_replay_buffer_output(void) override;

    config_t *vyn_frontend_get_profile_config(void) override;
    config_t *vyn_frontend_get_global_config(void) override;

    void vyn_frontend_open_projector(const char *type, int monitor, const char *geometry, const char *name) override;

    void vyn_frontend_save(void) override;
    void vyn_frontend_defer_save_begin(void) override;
    void vyn_frontend_defer_save_end(void) override;

    // Save and preload registrations share one callback type, vyn_frontend_save_func, and each has
    // its own add and remove pair.
    void vyn_frontend_add_save_callback(vyn_frontend_save_func callback, void *private_data) override;
    void vyn_frontend_remove_save_callback(vyn_frontend_save_func callback, void *private_data) override;
    void vyn_frontend_add_preload_callback(vyn_frontend_save_func callback, void *private_data) override;
    void vyn_frontend_remove_preload_callback(vyn_frontend_save_func callback, void *private_data) override;

    void vyn_frontend_push_ui_translation(vyn_frontend_translate_func translate) override;
    void vyn_frontend_pop_ui_translation(void) override;

    vyn_service_t *vyn_frontend_get_streaming_service(void) override;
    void vyn_frontend_set_streaming_service(vyn_service_t *service) override;
    void vyn_frontend_save_streaming_service(void) override;

    bool vyn_frontend_preview_program_mode_active(void) override;
    void vyn_frontend_set_preview_program_mode(bool enable) override;
    void vyn_frontend_preview_program_trigger_transition(void) override;
    bool vyn_frontend_preview_enabled(void) override;
    void vyn_frontend_set_preview_enabled(bool enable) override;
    vyn_source_t *vyn_frontend_get_current_preview_scene(void) override;
    void vyn_frontend_set_current_preview_scene(vyn_source_t *scene) override;

    // These four have no vyn_frontend_ prefix but are overrides of the base's virtuals like the
    // rest. on_event takes a vyn_frontend_event value, and the other three take settings data.
    void on_load(vyn_data_t *settings) override;
    void on_preload(vyn_data_t *settings) override;
    void on_save(vyn_data_t *settings) override;
    void on_event(enum vyn_frontend_event event) override;

    void vyn_frontend_take_screenshot(void) override;
    void vyn_frontend_take_source_screenshot(vyn_source_t *source) override;

    vyn_output_t *vyn_frontend_get_virtualcam_output(void) override;
    void vyn_frontend_start_virtualcam(void) override;
    void vyn_frontend_stop_virtualcam(void) override;
    bool vyn_frontend_virtualcam_active(void) override;

    void vyn_frontend_reset_video(void) override;

    void vyn_frontend_open_source_properties(vyn_source_t *source) override;
    void vyn_frontend_open_source_filters(vyn_source_t *source) override;
    void vyn_frontend_open_source_interaction(vyn_source_t *source) override;

    char *vyn_frontend_get_current_record_output_path(void) override;
    // The only entry here that returns a const char pointer; the other string-returning entries
    // return char pointers.
    const char *vyn_frontend_get_locale_string(const char *string) override;

    // Number of registrations in each list (for the window's own checks).
    size_t EventCallbackCount() const { return callbacks.events.size(); }

private:
    // Guarded: the main window may be gone when a posted call runs.
    QPointer<VYNBasic> main;
    // The registration lists; EventCallbackCount reports the size of its events list.
    vyn_frontend_registrations callbacks;
};

// Creates the table for the main window and installs it; the front-end
// library owns it from then on.
VYNStudioAPI *InitializeAPIInterface(VYNBasic *main);
