/*
 * Gives every method of vyn_frontend_callbacks a gmock mock, so a test can install the table
 * through vyn_frontend_set_callbacks_internal and script answers with ON_CALL or check calls with
 * EXPECT_CALL. Unscripted methods return gmock's defaults: null pointers, false, zero, and nothing
 * appended to out-parameters. Tests usually wrap the table in NiceMock so such calls stay quiet.
 * The API library deletes an installed table when another one replaces it, so a test holding the
 * pointer must not use it after that.
 */
#pragma once

// A gmock callbacks table; Destroyed is called from its destructor.

#include <gmock/gmock.h>

#include <vyn-frontend-internal.hpp>

// Every override below is a mock, so the exported functions reach these mocks through the base
// pointer.
class MockCallbacks : public vyn_frontend_callbacks
{
public:
    // Runs when the owner deletes the table through its base pointer. Destroyed is called in the
    // body, while the mock members still exist, so an EXPECT_CALL on it can verify that the table
    // was deleted, for example when another table is installed.
    ~MockCallbacks() override { Destroyed(); }

    // This mock is not part of the interface and exists only to be observed from the destructor.
    MOCK_METHOD(void, Destroyed, ());

    MOCK_METHOD(void *, vyn_frontend_get_main_window, (), (override));
    MOCK_METHOD(void *, vyn_frontend_get_main_window_handle, (), (override));
    MOCK_METHOD(void *, vyn_frontend_get_system_tray, (), (override));
    // This is an out-parameter. The default leaves the caller's list empty, so
    // vyn_frontend_get_scene_names packs no names, and tests push sources into the list to act as
    // scenes.
    MOCK_METHOD(void, vyn_frontend_get_scenes, (struct vyn_frontend_source_list *), (override));
    MOCK_METHOD(vyn_source_t *, vyn_frontend_get_current_scene, (), (override));
    MOCK_METHOD(void, vyn_frontend_set_current_scene, (vyn_source_t *), (override));
    MOCK_METHOD(void, vyn_frontend_get_transitions, (struct vyn_frontend_source_list *), (override));
    MOCK_METHOD(vyn_source_t *, vyn_frontend_get_current_transition, (), (override));
    MOCK_METHOD(void, vyn_frontend_set_current_transition, (vyn_source_t *), (override));
    MOCK_METHOD(int, vyn_frontend_get_transition_duration, (), (override));
    MOCK_METHOD(void, vyn_frontend_set_transition_duration, (int), (override));
    MOCK_METHOD(void, vyn_frontend_release_tbar, (), (override));
    MOCK_METHOD(int, vyn_frontend_get_tbar_position, (), (override));
    MOCK_METHOD(void, vyn_frontend_set_tbar_position, (int), (override));
    // Names are appended to the caller's vector, which the API then packs with pack_names. By
    // default nothing is appended.
    MOCK_METHOD(void, vyn_frontend_get_scene_collections, (std::vector<std::string> &), (override));
    // Returned strings go on to the plug-in, which frees them with bfree, so a scripted answer
    // should come from bstrdup. The default is null.
    MOCK_METHOD(char *, vyn_frontend_get_current_scene_collection, (), (override));
    MOCK_METHOD(void, vyn_frontend_set_current_scene_collection, (const char *), (override));
    MOCK_METHOD(bool, vyn_frontend_add_scene_collection, (const char *), (override));
    MOCK_METHOD(void, vyn_frontend_get_profiles, (std::vector<std::string> &), (override));
    MOCK_METHOD(char *, vyn_frontend_get_current_profile, (), (override));
    MOCK_METHOD(char *, vyn_frontend_get_current_profile_path, (), (override));
    MOCK_METHOD(void, vyn_frontend_set_current_profile, (const char *), (override));
    MOCK_METHOD(void, vyn_frontend_create_profile, (const char *), (override));
    MOCK_METHOD(void, vyn_frontend_duplicate_profile, (const char *), (override));
    MOCK_METHOD(void, vyn_frontend_delete_profile, (const char *), (override));
    MOCK_METHOD(void, vyn_frontend_streaming_start, (), (override));
    MOCK_METHOD(void, vyn_frontend_streaming_stop, (), (override));
    MOCK_METHOD(bool, vyn_frontend_streaming_active, (), (override));
    MOCK_METHOD(void, vyn_frontend_recording_start, (), (override));
    MOCK_METHOD(void, vyn_frontend_recording_stop, (), (override));
    MOCK_METHOD(bool, vyn_frontend_recording_active, (), (override));
    MOCK_METHOD(void, vyn_frontend_recording_pause, (bool), (override));
    MOCK_METHOD(bool, vyn_frontend_recording_paused, (), (override));
    MOCK_METHOD(bool, vyn_frontend_recording_split_file, (), (override));
    MOCK_METHOD(void, vyn_frontend_replay_buffer_start, (), (override));
    MOCK_METHOD(void, vyn_frontend_replay_buffer_save, (), (override));
    MOCK_METHOD(void, vyn_frontend_replay_buffer_stop, (), (override));
    MOCK_METHOD(bool, vyn_frontend_replay_buffer_active, (), (override));
    MOCK_METHOD(void *, vyn_frontend_add_tools_menu_qaction, (const char *), (override));
    MOCK_METHOD(void, vyn_frontend_add_tools_menu_item, (const char *, vyn_frontend_cb, void *), (override));
    MOCK_METHOD(void *, vyn_frontend_add_dock, (void *), (override));
    // By default a registration is dropped. ListTable in the thread tests routes these two calls
    // to a real vyn_frontend_registrations list.
    MOCK_METHOD(void, vyn_frontend_add_event_callback, (vyn_frontend_event_func, void *), (override));
    MOCK_METHOD(void, vyn_frontend_remove_event_callback, (vyn_frontend_event_func, void *), (override));
    MOCK_METHOD(vyn_output_t *, vyn_frontend_get_streaming_output, (), (override));
    MOCK_METHOD(vyn_output_t *, vyn_frontend_get_recording_output, (), (override));
    MOCK_METHOD(vyn_output_t *, vyn_frontend_get_replay_buffer_output, (), (override));
    MOCK_METHOD(config_t *, vyn_frontend_get_profile_config, (), (override));
    MOCK_METHOD(config_t *, vyn_frontend_get_global_config, (), (override));
    MOCK_METHOD(void, vyn_frontend_open_projector, (const char *, int, const char *, const char *), (override));
    MOCK_METHOD(void, vyn_frontend_save, (), (override));
    MOCK_METHOD(void, vyn_frontend_defer_save_begin, (), (override));
    MOCK_METHOD(void, vyn_frontend_defer_save_end, (), (override));
    // The save and preload registrations share vyn_frontend_save_func, and the mocks register
    // nothing.
    MOCK_METHOD(void, vyn_frontend_add_save_callback, (vyn_frontend_save_func, void *), (override));
    MOCK_METHOD(void, vyn_frontend_remove_save_callback, (vyn_frontend_save_func, void *), (override));
    MOCK_METHOD(void, vyn_frontend_add_preload_callback, (vyn_frontend_save_func, void *), (override));
    MOCK_METHOD(void, vyn_frontend_remove_preload_callback, (vyn_frontend_save_func, void *), (override));
    MOCK_METHOD(void, vyn_frontend_push_ui_translation, (vyn_frontend_translate_func), (override));
    MOCK_METHOD(void, vyn_frontend_pop_ui_translation, (), (override));
    MOCK_METHOD(vyn_service_t *, vyn_frontend_get_streaming_service, (), (override));
    MOCK_METHOD(void, vyn_frontend_set_streaming_service, (vyn_service_t *), (override));
    MOCK_METHOD(void, vyn_frontend_save_streaming_service, (), (override));
    MOCK_METHOD(bool, vyn_frontend_preview_program_mode_active, (), (override));
    MOCK_METHOD(void, vyn_frontend_set_preview_program_mode, (bool), (override));
    MOCK_METHOD(void, vyn_frontend_preview_program_trigger_transition, (), (override));
    MOCK_METHOD(bool, vyn_frontend_preview_enabled, (), (override));
    MOCK_METHOD(void, vyn_frontend_set_preview_enabled, (bool), (override));
    MOCK_METHOD(vyn_source_t *, vyn_frontend_get_current_preview_scene, (), (override));
    MOCK_METHOD(void, vyn_frontend_set_current_preview_scene, (vyn_source_t *), (override));
    // No exported function in vyn-frontend-api.cpp forwards to these four. Tests call them on the
    // table directly, as the thread test does with on_event.
    MOCK_METHOD(void, on_load, (vyn_data_t *), (override));
    MOCK_METHOD(void, on_preload, (vyn_data_t *), (override));
    MOCK_METHOD(void, on_save, (vyn_data_t *), (override));
    MOCK_METHOD(void, on_event, (enum vyn_frontend_event), (override));
    MOCK_METHOD(void, vyn_frontend_take_screenshot, (), (override));
    MOCK_METHOD(void, vyn_frontend_take_source_screenshot, (vyn_source_t *), (override));
    MOCK_METHOD(vyn_output_t *, vyn_frontend_get_virtualcam_output, (), (override));
    MOCK_METHOD(void, vyn_frontend_start_virtualcam, (), (override));
    MOCK_METHOD(void, vyn_frontend_stop_virtualcam, (), (override));
    MOCK_METHOD(bool, vyn_frontend_virtualcam_active, (), (override));
    MOCK_METHOD(void, vyn_frontend_reset_video, (), (override));
    MOCK_METHOD(void, vyn_frontend_open_source_properties, (vyn_source_t *), (override));
    MOCK_METHOD(void, vyn_frontend_open_source_filters, (vyn_source_t *), (override));
    MOCK_METHOD(void, vyn_frontend_open_source_interaction, (vyn_source_t *), (override));
    MOCK_METHOD(char *, vyn_frontend_get_current_record_output_path, (), (override));
    // The wrapper passes this const pointer through unchanged, without copying or freeing it. By
    // default it is null.
    MOCK_METHOD(const char *, vyn_frontend_get_locale_string, (const char *), (override));
};
