/* The engine's C interface for scripts. One interface file serves every
 * script language; the module name comes from the command line
 * (swig -lua -module vynlua, swig -python -module vynpython). Scripts receive
 * the engine's objects as pointers that they release themselves, as C
 * callers do: each value knows whether it holds references of the script's
 * own or is only lent, and what lends it (vyn-scripting-ownership.h). Every
 * value the module makes and every argument it reads goes through the
 * library's functions for values (vyn-scripting-lua-value.h,
 * vyn-scripting-python-value.h), in place of SWIG's own. */

%{
#include <vyn.h>
%}

%include "stdint.i"

/* Setting a text member stores the pointer (451); Lua and Python keywords
 * among member names get a prefix (314). */
#pragma SWIG nowarn=451,314

/* The engine's export and format attributes mean nothing to the wrapper. */
%import <util/c99defs.h>
#undef EXPORT
#define EXPORT
#undef PRINTFATTR
#define PRINTFATTR(f, a)

/* Format texts and argument lists cannot come from a script: a script's text
 * would be read as a format. Scripts log through script_log. */
%ignore blog;
%ignore blogva;
%ignore bcrash;
%ignore base_set_crash_handler;
%ignore base_get_log_handler;
%ignore base_set_log_handler;

/* The window server's connection is the program's to hand the engine: a
 * script has none, and any other pointer would be read as one. */
%ignore vyn_hotkeys_set_x11_connection;

/* Texts the engine allocates for the caller: the wrapper copies them into the
 * script's string and frees them. */
%typemap(newfree) char * "bfree($1);";
%newobject vyn_get_file_safe_name;
%newobject os_get_config_path_ptr;
%newobject os_get_program_data_path_ptr;
%newobject os_get_executable_path_ptr;
%newobject os_get_abs_path_ptr;
%newobject os_quick_read_utf8_file;
%newobject os_generate_formatted_filename;
%newobject vyn_module_get_config_path;

/* What a script's value holds of the object it points at, and what a
 * release gives up: see vyn-scripting-ownership.h. The functions below hand
 * the script references of its own (or blocks of memory it frees); the value
 * of every other function is only lent. A value of nil/None is no object:
 * giving it up stays harmless. */
%newobject vyn_get_source_by_name;
%newobject vyn_source_create;
%newobject vyn_source_create_private;
%newobject vyn_source_duplicate;
%newobject vyn_source_get_ref;
%newobject vyn_load_source;
%newobject vyn_load_private_source;
%newobject vyn_get_output_source;
%newobject vyn_source_get_filter_by_name;
%newobject vyn_transition_get_source;
%newobject vyn_transition_get_active_source;
%newobject vyn_view_get_source;
%newobject vyn_scene_create;
%newobject vyn_scene_create_private;
%newobject vyn_scene_duplicate;
%newobject vyn_scene_get_ref;
%newobject vyn_scene_sceneitem_from_source;
%newobject vyn_data_create;
%newobject vyn_data_create_from_json;
%newobject vyn_data_create_from_json_file;
%newobject vyn_data_create_from_json_file_safe;
%newobject vyn_data_get_obj;
%newobject vyn_data_get_autoselect_obj;
%newobject vyn_data_array_item;
%newobject vyn_data_item_byname;
%newobject vyn_get_private_data;
%newobject vyn_get_source_defaults;
%newobject vyn_source_get_settings;
%newobject vyn_source_get_private_settings;
%newobject vyn_sceneitem_get_private_settings;
%newobject vyn_sceneitem_transition_save;
%newobject vyn_scene_save_transform_states;
%newobject vyn_save_source;
%newobject vyn_encoder_defaults;
%newobject vyn_encoder_get_defaults;
%newobject vyn_encoder_get_settings;
%newobject vyn_output_defaults;
%newobject vyn_output_get_settings;
%newobject vyn_hotkeys_save_output;
%newobject vyn_service_defaults;
%newobject vyn_service_get_settings;
%newobject vyn_hotkeys_save_service;
%newobject vyn_data_array_create;
%newobject vyn_data_get_array;
%newobject vyn_hotkey_save;
%newobject vyn_save_sources;
%newobject vyn_save_sources_filtered;
%newobject vyn_source_backup_filters;
%newobject vyn_properties_create;
%newobject vyn_properties_create_param;
%newobject vyn_source_properties;
%newobject vyn_get_source_properties;
%newobject vyn_encoder_properties;
%newobject vyn_get_encoder_properties;
%newobject vyn_output_properties;
%newobject vyn_get_output_properties;
%newobject vyn_service_properties;
%newobject vyn_get_service_properties;
%newobject vyn_video_encoder_create;
%newobject vyn_audio_encoder_create;
%newobject vyn_encoder_get_ref;
%newobject vyn_encoder_get_paired_encoder;
%newobject vyn_output_get_video_encoder;
%newobject vyn_output_get_audio_encoder;
%newobject vyn_output_create;
%newobject vyn_output_get_ref;
%newobject vyn_service_create;
%newobject vyn_service_create_private;
%newobject vyn_service_get_ref;
%newobject vyn_source_get_weak_source;
%newobject vyn_weak_source_get_source;
%newobject vyn_encoder_get_weak_encoder;
%newobject vyn_weak_encoder_get_encoder;
%newobject vyn_output_get_weak_output;
%newobject vyn_weak_output_get_output;
%newobject vyn_service_get_weak_service;
%newobject vyn_weak_service_get_service;
%newobject vyn_object_get_weak_object;
%newobject vyn_weak_object_get_object;
%newobject vyn_missing_files_create;
%newobject vyn_source_get_missing_files;
%newobject vyn_missing_file_create;
%newobject vyn_display_create;
%newobject vyn_view_create;
%newobject vyn_fader_create;
%newobject vyn_volmeter_create;
%newobject gs_effect_create;
%newobject gs_effect_create_from_file;
%newobject gs_swapchain_create;
%newobject gs_texture_create;
%newobject gs_texture_create_from_file;
%newobject gs_stagesurface_create;
%newobject gs_zstencil_create;
%newobject gs_samplerstate_create;
%newobject gs_vertexbuffer_create;
%newobject gs_indexbuffer_create;
%newobject gs_texrender_create;
%newobject gs_render_save;
%newobject os_opendir;
%newobject os_cpu_usage_info_start;
%newobject os_inhibit_sleep_create;
%newobject proc_handler_create;
%newobject signal_handler_create;
%newobject bmalloc;
%newobject bzalloc;
%newobject brealloc;
%newobject bmemdup;
%newobject bstrdup;
%newobject bstrdup_n;

/* A release, destroy, close or free gives up what its first argument holds
 * and empties the value with the last reference: given up once more it
 * raises a script error instead of freeing again, handed to any other
 * function it reads as null. A lent value raises too. What was lent through
 * the emptied value goes with it. */
%delobject vyn_source_release;
%delobject vyn_weak_source_release;
%delobject vyn_scene_release;
%delobject vyn_sceneitem_release;
%delobject vyn_data_release;
%delobject vyn_data_array_release;
%delobject vyn_object_release;
%delobject vyn_weak_object_release;
%delobject vyn_encoder_release;
%delobject vyn_weak_encoder_release;
%delobject vyn_output_release;
%delobject vyn_weak_output_release;
%delobject vyn_service_release;
%delobject vyn_weak_service_release;
%delobject vyn_missing_file_release;
%delobject vyn_missing_files_destroy;
%delobject vyn_properties_destroy;
%delobject vyn_display_destroy;
%delobject vyn_view_destroy;
%delobject vyn_fader_destroy;
%delobject vyn_volmeter_destroy;
%delobject media_remux_job_destroy;
%delobject proc_handler_destroy;
%delobject signal_handler_destroy;
%delobject config_close;
%delobject os_closedir;
%delobject os_cpu_usage_info_destroy;
%delobject os_inhibit_sleep_destroy;
%delobject gs_destroy;
%delobject gs_effect_destroy;
%delobject gs_swapchain_destroy;
%delobject gs_texture_destroy;
%delobject gs_stagesurface_destroy;
%delobject gs_zstencil_destroy;
%delobject gs_samplerstate_destroy;
%delobject gs_vertexbuffer_destroy;
%delobject gs_indexbuffer_destroy;
%delobject gs_texrender_destroy;

/* Functions whose arguments are marked by name (declared again below, after
 * the engine's headers, with these names): MEMORY and MODULE give up a void
 * pointer of that kind; ENGINE_MADE gives up a structure that the engine
 * made, as the release functions above do; OWNED must be the script's own
 * (its contents are freed, the value stays usable); TAKEN_OVER goes to the
 * object made (freed with it, or at once when the call fails); HANDED_OVER
 * goes to the object it is added to (the first argument) when the call
 * succeeds; REFERENCED gains a reference; REMOVED is removed from what holds
 * it, which may free it: every value lent of it goes. A structure the script
 * made (vec2(), os_glob_t()) is the binding's to free: only OWNED takes
 * it. */
%ignore bfree;
%ignore brealloc;
%ignore os_dlclose;
%ignore os_globfree;
%ignore gs_vertex_data_destroy;
%ignore calldata_free;
%ignore vyn_module_failure_info_free;
%ignore gs_vertexbuffer_create;
%ignore gs_indexbuffer_create;
%ignore vyn_properties_add_group;
%ignore vyn_missing_files_add_file;
%ignore vyn_source_addref;
%ignore vyn_scene_addref;
%ignore vyn_sceneitem_addref;
%ignore vyn_data_addref;
%ignore vyn_data_array_addref;
%ignore vyn_missing_file_addref;
%ignore vyn_weak_source_addref;
%ignore vyn_weak_encoder_addref;
%ignore vyn_weak_output_addref;
%ignore vyn_weak_service_addref;
%ignore vyn_weak_object_addref;
%ignore vyn_sceneitem_group_ungroup;
%ignore vyn_source_filter_remove;

/* Functions that remove more than their argument, setters whose holder lets
 * go of what it lent before, getters of what their holder points at without
 * holding it, and one the script could not call: the script's versions,
 * under the engine's names. */
%ignore vyn_sceneitem_remove;
%ignore vyn_properties_remove_by_name;
%ignore vyn_source_remove;
%ignore vyn_scene_prune_sources;
%ignore vyn_data_item_release;
%ignore vyn_output_set_service;
%ignore vyn_sceneitem_set_transition;
%ignore vyn_sceneitem_transition_load;
%ignore vyn_sceneitem_get_scene;
%ignore vyn_filter_get_parent;
%ignore vyn_filter_get_target;
%ignore gs_texrender_begin;
%ignore gs_texrender_begin_with_color_space;

%{
#include "vyn-scripting-ownership.h"

/* Objects that go with a removal, collected before it: only their
 * pointers are used afterwards. */
struct vyn_script_objects {
    const void **objs;
    size_t count;
    bool (*match)(vyn_sceneitem_t *item, void *param);
    void *param;
};

static void vyn_script_add_object(struct vyn_script_objects *found, const void *obj)
{
    found->objs = (const void **)brealloc(found->objs, (found->count + 1) * sizeof(*found->objs));
    found->objs[found->count++] = obj;
}

static void vyn_script_end_objects(struct vyn_script_objects *found)
{
    for (size_t i = 0; i < found->count; i++)
        vyn_script_lease_end_object(found->objs[i]);
    bfree(found->objs);
}

/* A property goes with everything in it: its group's list and the
 * properties there (found by name from the lists above them too), and
 * theirs. */
static void vyn_script_collect_property(struct vyn_script_objects *found, vyn_property_t *p)
{
    vyn_properties_t *content = vyn_property_group_content(p);
    vyn_script_add_object(found, p);
    if (!content)
        return;
    vyn_script_add_object(found, content);
    vyn_property_t *inner = vyn_properties_first(content);
    while (inner) {
        vyn_script_collect_property(found, inner);
        if (!vyn_property_next(&inner))
            break;
    }
}

static void vyn_script_properties_remove_by_name(vyn_properties_t *props, const char *property)
{
    struct vyn_script_objects found = {NULL, 0, NULL, NULL};
    vyn_property_t *p = props && property ? vyn_properties_get(props, property) : NULL;
    if (p)
        vyn_script_collect_property(&found, p);
    vyn_properties_remove_by_name(props, property);
    vyn_script_end_objects(&found);
}

static bool vyn_script_match_all(vyn_sceneitem_t *item, void *param)
{
    (void)item;
    (void)param;
    return true;
}

/* The items of a scene, and of the groups in it, that `match` picks; a
 * group picked goes with all its items. */
static bool vyn_script_collect_item(vyn_scene_t *scene, vyn_sceneitem_t *item, void *param)
{
    struct vyn_script_objects *found = (struct vyn_script_objects *)param;
    (void)scene;
    if (!found->match(item, found->param)) {
        if (vyn_sceneitem_is_group(item))
            vyn_sceneitem_group_enum_items(item, vyn_script_collect_item, param);
        return true;
    }
    vyn_script_add_object(found, item);
    if (vyn_sceneitem_is_group(item)) {
        struct vyn_script_objects all = {found->objs, found->count, vyn_script_match_all, NULL};
        vyn_sceneitem_group_enum_items(item, vyn_script_collect_item, &all);
        found->objs = all.objs;
        found->count = all.count;
    }
    return true;
}

/* A removed group takes its items along. */
static void vyn_script_sceneitem_remove(vyn_sceneitem_t *item)
{
    struct vyn_script_objects found = {NULL, 0, vyn_script_match_all, NULL};
    if (item && vyn_sceneitem_is_group(item))
        vyn_sceneitem_group_enum_items(item, vyn_script_collect_item, &found);
    vyn_sceneitem_remove(item);
    vyn_script_end_objects(&found);
}

static bool vyn_script_collect_scene_items(void *param, vyn_source_t *source)
{
    vyn_scene_enum_items(vyn_scene_from_source(source), vyn_script_collect_item, param);
    return true;
}

static bool vyn_script_item_shows(vyn_sceneitem_t *item, void *source)
{
    return vyn_sceneitem_get_source(item) == source;
}

static bool vyn_script_item_shows_removed(vyn_sceneitem_t *item, void *param)
{
    (void)param;
    return vyn_source_removed(vyn_sceneitem_get_source(item));
}

/* A removed source takes every item that shows it out of its scene, and
 * its scene (what a scene lends goes with it). */
static void vyn_script_source_remove(vyn_source_t *source)
{
    struct vyn_script_objects found = {NULL, 0, vyn_script_item_shows, source};
    if (source) {
        vyn_enum_scenes(vyn_script_collect_scene_items, &found);
        vyn_script_add_object(&found, source);
        if (vyn_scene_from_source(source))
            vyn_script_add_object(&found, vyn_scene_from_source(source));
        if (vyn_group_from_source(source))
            vyn_script_add_object(&found, vyn_group_from_source(source));
    }
    vyn_source_remove(source);
    vyn_script_end_objects(&found);
}

static void vyn_script_scene_prune_sources(vyn_scene_t *scene)
{
    struct vyn_script_objects found = {NULL, 0, vyn_script_item_shows_removed, NULL};
    if (scene)
        vyn_scene_enum_items(scene, vyn_script_collect_item, &found);
    vyn_scene_prune_sources(scene);
    vyn_script_end_objects(&found);
}

/* Setters whose holder lets go of what it held and lent before. */
static void vyn_script_output_set_service(vyn_output_t *output, vyn_service_t *service)
{
    vyn_service_t *old = output ? vyn_output_get_service(output) : NULL;
    vyn_output_set_service(output, service);
    if (old && vyn_output_get_service(output) != old)
        vyn_script_lease_end_lent(output, old);
}

static void vyn_script_sceneitem_transition_replaced(vyn_sceneitem_t *item, bool show, vyn_source_t *old)
{
    if (old && vyn_sceneitem_get_transition(item, show) != old)
        vyn_script_lease_end_lent(item, old);
}

static void vyn_script_sceneitem_set_transition(vyn_sceneitem_t *item, bool show, vyn_source_t *transition)
{
    vyn_source_t *old = item ? vyn_sceneitem_get_transition(item, show) : NULL;
    vyn_sceneitem_set_transition(item, show, transition);
    vyn_script_sceneitem_transition_replaced(item, show, old);
}

/* A loaded transition takes the place of the one before, also none. */
static void vyn_script_sceneitem_transition_load(vyn_sceneitem_t *item, vyn_data_t *data, bool show)
{
    vyn_source_t *old = item ? vyn_sceneitem_get_transition(item, show) : NULL;
    vyn_sceneitem_transition_load(item, data, show);
    vyn_script_sceneitem_transition_replaced(item, show, old);
}

/* Getters of what the holder points at without holding it: the item's
 * scene and the filter's parent (and target) live only as long as their
 * sources. The engine answers without a reference; one is taken at once,
 * so that an object whose destruction began is none, and the value made of
 * it lives with the object (vyn_script_lease_lend). The call holds it until
 * it returns. */
static vyn_scene_t *vyn_script_sceneitem_get_scene(const vyn_sceneitem_t *item)
{
    vyn_scene_t *scene = vyn_sceneitem_get_scene(item);
    scene = scene ? vyn_scene_get_ref(scene) : NULL;
    if (scene)
        vyn_script_hold_reference(vyn_scene_get_source(scene));
    return scene;
}

static vyn_source_t *vyn_script_filter_get_parent(const vyn_source_t *filter)
{
    vyn_source_t *parent = vyn_source_get_ref(vyn_filter_get_parent(filter));
    vyn_script_hold_reference(parent);
    return parent;
}

static vyn_source_t *vyn_script_filter_get_target(const vyn_source_t *filter)
{
    vyn_source_t *target = vyn_source_get_ref(vyn_filter_get_target(filter));
    vyn_script_hold_reference(target);
    return target;
}

/* A render of another size makes the texture again (the new one may take
 * the old one's address); a render refused before it started keeps it. */
static bool vyn_script_texrender_begin_with_color_space(gs_texrender_t *texrender, uint32_t cx, uint32_t cy,
                                                        enum gs_color_space space)
{
    gs_texture_t *old = gs_texrender_get_texture(texrender);
    bool resized = old && (gs_texture_get_width(old) != cx || gs_texture_get_height(old) != cy);
    bool begun = gs_texrender_begin_with_color_space(texrender, cx, cy, space);
    if (old && (begun ? resized : gs_texrender_get_texture(texrender) != old))
        vyn_script_lease_end_object(old);
    return begun;
}

static bool vyn_script_texrender_begin(gs_texrender_t *texrender, uint32_t cx, uint32_t cy)
{
    return vyn_script_texrender_begin_with_color_space(texrender, cx, cy, GS_CS_SRGB);
}

/* The engine's release takes the caller's pointer to the item, which a
 * script does not have: the script releases the item it was given. */
static void vyn_script_data_item_release(vyn_data_item_t *item)
{
    vyn_data_item_release(&item);
}
%}

%rename(vyn_properties_remove_by_name) vyn_script_properties_remove_by_name;
%rename(vyn_source_remove) vyn_script_source_remove;
%rename(vyn_scene_prune_sources) vyn_script_scene_prune_sources;
%rename(vyn_data_item_release) vyn_script_data_item_release;
%rename(vyn_output_set_service) vyn_script_output_set_service;
%rename(vyn_sceneitem_set_transition) vyn_script_sceneitem_set_transition;
%rename(vyn_sceneitem_transition_load) vyn_script_sceneitem_transition_load;
%rename(vyn_sceneitem_get_scene) vyn_script_sceneitem_get_scene;
%rename(vyn_filter_get_parent) vyn_script_filter_get_parent;
%rename(vyn_filter_get_target) vyn_script_filter_get_target;
%rename(vyn_sceneitem_remove) vyn_script_sceneitem_remove;
%rename(gs_texrender_begin) vyn_script_texrender_begin;
%rename(gs_texrender_begin_with_color_space) vyn_script_texrender_begin_with_color_space;
%delobject vyn_script_data_item_release;

#if defined(SWIGLUA)
%{
#include "vyn-scripting-lua-value.h"

/* Every value the module makes: one holding what SWIG says it owns, or one
 * lent through the call's first engine value (a structure's member through
 * the structure, which it keeps alive). */
static void vyn_lua_new_result(lua_State *L, void *ptr, swig_type_info *type, int own)
{
    if (own)
        vyn_lua_push_value(L, ptr, type, own, VYN_SCRIPT_NO_LEASE);
    else
        vyn_lua_push_lent(L, ptr, type, vyn_lua_first_value(L));
}

/* Every argument the module reads: a value whose holder let go of it does
 * not convert, nor does a userdata of another module, which SWIG would read
 * as its own. */
static int vyn_lua_convert_ptr(lua_State *L, int idx, void **ptr, swig_type_info *type, int flags)
{
    if (vyn_lua_foreign_userdata(L, idx))
        return SWIG_ERROR;
    int res = SWIG_Lua_ConvertPtr(L, idx, ptr, type, flags);
    if (SWIG_IsOK(res) && vyn_lua_value_gone(L, idx))
        return VYN_SCRIPT_GONE_RESULT;
    return res;
}

/* The same for an argument the call uses, which it holds until it returns
 * (vyn_script_lease_hold): *mark is where the call's holds begin, released
 * with the argument. */
static int vyn_lua_convert_held(lua_State *L, int idx, void **ptr, swig_type_info *type, int flags, size_t *mark)
{
    *mark = vyn_script_holds_mark();
    if (vyn_lua_foreign_userdata(L, idx))
        return SWIG_ERROR;
    int res = SWIG_Lua_ConvertPtr(L, idx, ptr, type, flags);
    if (SWIG_IsOK(res) && !vyn_lua_value_hold(L, idx))
        return VYN_SCRIPT_GONE_RESULT;
    return res;
}

/* SWIG's name of the type of the value at idx, without reading a userdata
 * that is no engine value (SWIG's runtime reads any as its own). */
static const char *vyn_lua_typename(lua_State *L, int idx)
{
    if (lua_islightuserdata(L, idx) || vyn_lua_foreign_userdata(L, idx))
        return "userdata";
    return SWIG_Lua_typename(L, idx);
}

/* The script's swig_type and swig_equals, the same way. */
static int vyn_lua_swig_type(lua_State *L)
{
    lua_pushstring(L, vyn_lua_typename(L, 1));
    return 1;
}

static int vyn_lua_swig_equals(lua_State *L)
{
    struct vyn_lua_value *a = vyn_lua_value_at(L, 1);
    struct vyn_lua_value *b = vyn_lua_value_at(L, 2);
    if (!a || !b)
        return 0;
    lua_pushboolean(L, a->swig.ptr == b->swig.ptr);
    return 1;
}

/* The error of an argument that did not convert, pushed for SWIG_fail. */
static void vyn_lua_push_ptr_error(lua_State *L, const char *func, int argnum, swig_type_info *type)
{
    if (vyn_lua_value_gone(L, argnum))
        SWIG_Lua_pushferrstring(L, "Error in %s (arg %d), the object %s", func, argnum,
                                vyn_script_hold_error(VYN_SCRIPT_GONE, 0));
    else {
        /* SWIG's name of a type lists its other names after '|'. */
        char expected[128];
        const char *name = (type && type->str) ? type->str : "void*";
        snprintf(expected, sizeof(expected), "%.*s", (int)strcspn(name, "|"), name);
        SWIG_Lua_pushferrstring(L, "Error in %s (arg %d), expected '%s' got '%s'", func, argnum, expected,
                                vyn_lua_typename(L, argnum));
    }
}

static void *vyn_lua_must_get_ptr(lua_State *L, int idx, swig_type_info *type, int flags, int argnum, const char *func)
{
    void *ptr = NULL;
    if (!SWIG_IsOK(vyn_lua_convert_ptr(L, idx, &ptr, type, flags))) {
        vyn_lua_push_ptr_error(L, func, argnum, type);
        lua_error(L);
    }
    return ptr;
}

#define SWIG_Lua_typename(L, idx) vyn_lua_typename(L, idx)
#undef SWIG_NewPointerObj
#define SWIG_NewPointerObj(L, ptr, type, owner) vyn_lua_new_result(L, (void *)(ptr), type, owner)
#undef SWIG_ConvertPtr
#define SWIG_ConvertPtr(L, idx, ptr, type, flags) vyn_lua_convert_ptr(L, idx, ptr, type, flags)
#undef SWIG_MustGetPtr
#define SWIG_MustGetPtr(L, idx, type, flags, argnum, fnname) vyn_lua_must_get_ptr(L, idx, type, flags, argnum, fnname)
#undef SWIG_fail_ptr
#define SWIG_fail_ptr(func_name, argnum, type)                                                                        \
    {                                                                                                                  \
        vyn_lua_push_ptr_error(L, func_name, argnum, type);                                                          \
        goto fail;                                                                                                     \
    }

/* What the script's argument at idx holds for a function that gives up kind
 * (0: a reference); a structure the binding made is refused where the
 * engine would free it (refuse_struct). False with the error pushed for
 * SWIG_fail. */
static int vyn_lua_holds(lua_State *L, int idx, int kind, bool refuse_struct, const char *func, int argnum)
{
    enum vyn_script_hold hold = vyn_lua_value_holds(L, idx, kind, refuse_struct, SWIGTYPE_p_void);
    if (hold == VYN_SCRIPT_HOLDS)
        return 1;
    SWIG_Lua_pushferrstring(L, "Error in %s (arg %d), the object %s", func, argnum, vyn_script_hold_error(hold, kind));
    return 0;
}
%}

/* Every pointer argument converts as SWIG's own typemap does, and is held
 * until the call returns (the freearg typemaps, on success and failure
 * alike); $disown marks the first argument of a release or destroy, and of
 * the destructor of a structure the binding made. */
%typemap(in, checkfn="SWIG_isptrtype") SWIGTYPE * (size_t hold_mark = SIZE_MAX) %{
  if (!SWIG_IsOK(vyn_lua_convert_held(L, $input, (void **)&$1, $descriptor, 0, &hold_mark))) {
    SWIG_fail_ptr("$symname", $argnum, $descriptor);
  }
  if ($disown) {
    if (!vyn_lua_holds(L, $input, 0, false, "$symname", $argnum))
      SWIG_fail;
    vyn_lua_value_give_up(L, $input, 0);
  }
%}
%typemap(freearg) SWIGTYPE * %{ vyn_script_holds_release(hold_mark$argnum); %}
/* Texts and arrays convert as SWIG's typemaps do, holding nothing. */
%typemap(freearg) char *, SWIGTYPE [ANY], SWIGTYPE [] ""

/* A void pointer argument takes any object, as SWIG's own typemap lets
 * it. */
%typemap(in, checkfn="SWIG_isptrtype") void * (size_t hold_mark = SIZE_MAX) %{
  if (!SWIG_IsOK(vyn_lua_convert_held(L, $input, (void **)&$1, 0, 0, &hold_mark))) {
    SWIG_fail_ptr("$symname", $argnum, 0);
  }
%}
%typemap(freearg) void * %{ vyn_script_holds_release(hold_mark$argnum); %}

/* The structure whose member is read or written: one the script released
 * (or nil) has none. */
%typemap(in, checkfn="SWIG_isptrtype") SWIGTYPE *self (size_t hold_mark = SIZE_MAX) %{
  if (!SWIG_IsOK(vyn_lua_convert_held(L, $input, (void **)&$1, $descriptor, 0, &hold_mark))) {
    SWIG_fail_ptr("$symname", $argnum, $descriptor);
  }
  if (!$1) {
    SWIG_Lua_pushferrstring(L, "Error in %s (arg %d), the object %s", "$symname", $argnum,
                            vyn_lua_value_at(L, $input) ? vyn_script_hold_error(VYN_SCRIPT_RELEASED, 0) : "is nil");
    SWIG_fail;
  }
%}
%typemap(freearg) SWIGTYPE *self %{ vyn_script_holds_release(hold_mark$argnum); %}

/* What a function gives up: one of another kind than asked for raises. */
%define VYN_LUA_GIVEN_UP(TYPE, DESCRIPTOR, KIND, REFUSE_STRUCT)
%typemap(in, checkfn="SWIG_isptrtype") TYPE (size_t hold_mark = SIZE_MAX) %{
  if (!SWIG_IsOK(vyn_lua_convert_held(L, $input, (void **)&$1, DESCRIPTOR, 0, &hold_mark))) {
    SWIG_fail_ptr("$symname", $argnum, $descriptor);
  }
  if (!vyn_lua_holds(L, $input, KIND, REFUSE_STRUCT, "$symname", $argnum))
    SWIG_fail;
%}
%typemap(freearg) TYPE %{ vyn_script_holds_release(hold_mark$argnum); %}
%enddef

VYN_LUA_GIVEN_UP(void *MEMORY, 0, VYN_SCRIPT_OWN_MEMORY, false)
VYN_LUA_GIVEN_UP(void *MODULE, 0, VYN_SCRIPT_OWN_MODULE, false)
VYN_LUA_GIVEN_UP(void *TAKEN_OVER, 0, VYN_SCRIPT_OWN_MEMORY, false)
VYN_LUA_GIVEN_UP(SWIGTYPE *ENGINE_MADE, $descriptor, 0, true)
VYN_LUA_GIVEN_UP(SWIGTYPE *OWNED, $descriptor, 0, false)
VYN_LUA_GIVEN_UP(SWIGTYPE *TAKEN_OVER, $descriptor, 0, true)
VYN_LUA_GIVEN_UP(SWIGTYPE *HANDED_OVER, $descriptor, 0, true)

/* The object made is the result, on top of the stack; what goes to the
 * first argument lives as long as it does. */
%typemap(argout) void *MEMORY %{ vyn_lua_value_give_up(L, $input, VYN_SCRIPT_OWN_MEMORY); %}
%typemap(argout) void *MODULE %{ vyn_lua_value_give_up(L, $input, VYN_SCRIPT_OWN_MODULE); %}
%typemap(argout) SWIGTYPE *ENGINE_MADE %{ vyn_lua_value_give_up(L, $input, 0); %}
%typemap(argout) void *TAKEN_OVER %{ vyn_lua_value_taken_over(L, $input, VYN_SCRIPT_OWN_MEMORY, lua_gettop(L), !result); %}
%typemap(argout) SWIGTYPE *TAKEN_OVER %{ vyn_lua_value_taken_over(L, $input, 0, lua_gettop(L), !result); %}
%typemap(argout) SWIGTYPE *HANDED_OVER %{ if (result) vyn_lua_value_taken_over(L, $input, 0, 1, false); %}
%typemap(argout) SWIGTYPE *REFERENCED %{ vyn_lua_value_add_reference(L, $input); %}
%typemap(argout) SWIGTYPE *REMOVED %{ vyn_script_lease_end_object($1); %}

/* A shared library is a void pointer of its own kind. */
%typemap(out) void *os_dlopen %{ SWIG_NewPointerObj(L, $1, $descriptor, VYN_SCRIPT_OWN_MODULE); SWIG_arg++; %}

%init %{
  lua_pushcfunction(L, vyn_lua_swig_type);
  lua_setglobal(L, "swig_type");
  lua_pushcfunction(L, vyn_lua_swig_equals);
  lua_setglobal(L, "swig_equals");
%}
#elif defined(SWIGPYTHON)
%begin %{
/* A reference the script never released is the script's leak, not SWIG's:
 * an engine object has no destructor that SWIG could call. */
#define SWIG_PYTHON_SILENT_MEMLEAK
%}

%{
#include "vyn-scripting-python-value.h"

/* Every object the module makes: one holding what SWIG says it owns, or one
 * lent through the call's first engine object (a structure's member through
 * the structure, which it keeps alive). Every wrapper has its arguments as
 * `args`; code outside a wrapper has none. */
static PyObject *const args = NULL;

static PyObject *vyn_py_new_result(PyObject *call_args, void *ptr, swig_type_info *type, int flags)
{
    if (flags & SWIG_POINTER_OWN)
        return vyn_py_new_value(ptr, type, flags, VYN_SCRIPT_NO_LEASE, NULL);
    return vyn_py_new_lent(ptr, type, vyn_py_first_value(call_args));
}

/* Every argument the module reads: an object whose holder let go of it
 * does not convert, and SWIG_Error names what happened to it. */
static int vyn_py_convert_ptr(PyObject *obj, void **ptr, swig_type_info *type, int flags)
{
    int res = SWIG_Python_ConvertPtrAndOwn(obj, ptr, type, flags, 0);
    if (SWIG_IsOK(res) && obj != Py_None && vyn_py_value_gone(vyn_py_value_of(obj)))
        return VYN_SCRIPT_GONE_RESULT;
    return res;
}

/* The same for an argument the call uses, which it holds until it returns
 * (vyn_script_lease_hold): *mark is where the call's holds begin, released
 * with the argument. */
static int vyn_py_convert_held(PyObject *obj, void **ptr, swig_type_info *type, int flags, size_t *mark)
{
    *mark = vyn_script_holds_mark();
    int res = SWIG_Python_ConvertPtrAndOwn(obj, ptr, type, flags, 0);
    if (SWIG_IsOK(res) && !vyn_py_value_hold(obj))
        return VYN_SCRIPT_GONE_RESULT;
    return res;
}

#undef SWIG_NewPointerObj
#define SWIG_NewPointerObj(ptr, type, flags) vyn_py_new_result(args, (void *)(ptr), type, flags)
#undef SWIG_ConvertPtr
#define SWIG_ConvertPtr(obj, pptr, type, flags) vyn_py_convert_ptr(obj, pptr, type, flags)
#undef SWIG_Error
#define SWIG_Error(code, msg) vyn_py_conversion_error(SWIG_Python_ErrorType(code), code, msg)

/* What the script's argument holds for a function that gives up kind (0: a
 * reference); a structure the binding made is refused where the engine
 * would free it (refuse_struct). False with a RuntimeError set. */
static int vyn_py_holds(PyObject *obj, int kind, bool refuse_struct, const char *func, int argnum)
{
    enum vyn_script_hold hold = vyn_py_value_holds(obj, kind, refuse_struct, SWIGTYPE_p_void);
    if (hold == VYN_SCRIPT_HOLDS)
        return 1;
    PyErr_Format(PyExc_RuntimeError, "in method '%s', argument %d %s", func, argnum, vyn_script_hold_error(hold, kind));
    return 0;
}
%}

/* Every pointer argument is held until the call returns (the freearg
 * typemaps, on success and failure alike). */
%typemap(in, noblock=1) SWIGTYPE *(void *argp = 0, int res = 0, size_t hold_mark = SIZE_MAX) {
  res = vyn_py_convert_held($input, &argp, $descriptor, %convertptr_flags, &hold_mark);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if ($disown) {
    if (!vyn_py_holds($input, 0, false, "$symname", $argnum))
      SWIG_fail;
    vyn_py_value_give_up($input, 0);
  }
  $1 = %reinterpret_cast(argp, $ltype);
}
%typemap(freearg, noblock=1) SWIGTYPE * { vyn_script_holds_release(hold_mark$argnum); }
/* Texts, arrays and functions convert as SWIG's typemaps do, holding
 * nothing. */
%typemap(freearg) char *, SWIGTYPE [ANY], SWIGTYPE [], SWIGTYPE ((*)(ANY)), SWIGTYPE ((* const)(ANY)) ""

/* A void pointer argument takes any object, as SWIG's own typemap lets
 * it. */
%typemap(in, noblock=1) void * (int res = 0, size_t hold_mark = SIZE_MAX) {
  res = vyn_py_convert_held($input, %as_voidptrptr(&$1), 0, $disown, &hold_mark);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
}
%typemap(freearg, noblock=1) void * { vyn_script_holds_release(hold_mark$argnum); }

/* The structure whose member is read or written: one the script released
 * (or None) has none. */
%typemap(in, noblock=1) SWIGTYPE *self (void *argp = 0, int res = 0, size_t hold_mark = SIZE_MAX) {
  res = vyn_py_convert_held($input, &argp, $descriptor, %convertptr_flags, &hold_mark);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (!argp) {
    PyErr_Format(PyExc_RuntimeError, "in method '%s', argument %d %s", "$symname", $argnum,
                 vyn_py_value_of($input) ? vyn_script_hold_error(VYN_SCRIPT_RELEASED, 0) : "is None");
    SWIG_fail;
  }
  $1 = %reinterpret_cast(argp, $ltype);
}
%typemap(freearg, noblock=1) SWIGTYPE *self { vyn_script_holds_release(hold_mark$argnum); }

%define VYN_PY_GIVEN_UP(TYPE, DESCRIPTOR, KIND, REFUSE_STRUCT)
%typemap(in, noblock=1) TYPE (void *argp = 0, int res = 0, size_t hold_mark = SIZE_MAX) {
  res = vyn_py_convert_held($input, &argp, DESCRIPTOR, %convertptr_flags, &hold_mark);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (!vyn_py_holds($input, KIND, REFUSE_STRUCT, "$symname", $argnum))
    SWIG_fail;
  $1 = %reinterpret_cast(argp, $ltype);
}
%typemap(freearg, noblock=1) TYPE { vyn_script_holds_release(hold_mark$argnum); }
%enddef

VYN_PY_GIVEN_UP(void *MEMORY, 0, VYN_SCRIPT_OWN_MEMORY, false)
VYN_PY_GIVEN_UP(void *MODULE, 0, VYN_SCRIPT_OWN_MODULE, false)
VYN_PY_GIVEN_UP(void *TAKEN_OVER, 0, VYN_SCRIPT_OWN_MEMORY, false)
VYN_PY_GIVEN_UP(SWIGTYPE *ENGINE_MADE, $descriptor, 0, true)
VYN_PY_GIVEN_UP(SWIGTYPE *OWNED, $descriptor, 0, false)
VYN_PY_GIVEN_UP(SWIGTYPE *TAKEN_OVER, $descriptor, 0, true)
VYN_PY_GIVEN_UP(SWIGTYPE *HANDED_OVER, $descriptor, 0, true)

/* The object made is the result; what goes to the first argument
 * (swig_obj[0]) lives as long as it does. */
%typemap(argout) void *MEMORY %{ vyn_py_value_give_up($input, VYN_SCRIPT_OWN_MEMORY); %}
%typemap(argout) void *MODULE %{ vyn_py_value_give_up($input, VYN_SCRIPT_OWN_MODULE); %}
%typemap(argout) SWIGTYPE *ENGINE_MADE %{ vyn_py_value_give_up($input, 0); %}
%typemap(argout) void *TAKEN_OVER %{ vyn_py_value_taken_over($input, VYN_SCRIPT_OWN_MEMORY, $result, !result); %}
%typemap(argout) SWIGTYPE *TAKEN_OVER %{ vyn_py_value_taken_over($input, 0, $result, !result); %}
%typemap(argout) SWIGTYPE *HANDED_OVER %{ if (result) vyn_py_value_taken_over($input, 0, swig_obj[0], false); %}
%typemap(argout) SWIGTYPE *REFERENCED %{ vyn_py_value_add_reference($input); %}
/* The end of a lease waits for the calls that use its values, which take
 * the interpreter lock again when the engine returns. */
%typemap(argout) SWIGTYPE *REMOVED %{
  {
    struct vyn_python_unlocked vyn_unlocked;
    vyn_python_unlocked_begin(&vyn_unlocked);
    vyn_script_lease_end_object($1);
    if (!vyn_python_unlocked_end(&vyn_unlocked))
      SWIG_fail;
  }
%}

%typemap(out) void *os_dlopen %{
  $result = vyn_py_new_value($1, $descriptor, SWIG_POINTER_OWN | SWIG_POINTER_NOSHADOW, VYN_SCRIPT_NO_LEASE, NULL);
  if ($1 && $result)
    ((SwigPyObject *)$result)->own = VYN_SCRIPT_OWN_MODULE;
%}

/* The engine runs without the interpreter lock (vyn_python_unlocked_begin):
 * it may wait for a thread that enters a script. Arguments and results
 * convert with the lock held. */
%exception {
  {
    struct vyn_python_unlocked vyn_unlocked;
    vyn_python_unlocked_begin(&vyn_unlocked);
    $action
    if (!vyn_python_unlocked_end(&vyn_unlocked))
      SWIG_fail;
  }
}
#endif

%include <util/base.h>
%include <util/bmem.h>
%include <util/platform.h>
%include <util/config-file.h>

%include <callback/calldata.h>
%include <callback/proc.h>
%include <callback/signal.h>

%include <data/vyn-data.h>

%include <graphics/graphics.h>
%include <graphics/vec2.h>
%include <graphics/matrix4.h>

%include <core/vyn-defs.h>
%include <core/vyn-core.h>
%include <core/vyn-hotkey.h>
%include <core/vyn-properties.h>
%include <core/vyn-scene.h>
%include <core/vyn-source.h>
%include <core/vyn-transition.h>
%include <core/vyn-module.h>
%include <core/vyn-missing-files.h>

%include <render/vyn-render.h>
%include <audio/vyn-audio.h>
%include <encoder/vyn-encoder.h>
%include <output/vyn-output.h>
%include <service/vyn-service.h>
%include <media/media-remux.h>
%include <video/vyn-video-levels.h>

/* The functions whose arguments are marked by name above. */
%rename("%s") bfree;
%rename("%s") brealloc;
%rename("%s") os_dlclose;
%rename("%s") os_globfree;
%rename("%s") gs_vertex_data_destroy;
%rename("%s") calldata_free;
%rename("%s") vyn_module_failure_info_free;
%rename("%s") gs_vertexbuffer_create;
%rename("%s") gs_indexbuffer_create;
%rename("%s") vyn_properties_add_group;
%rename("%s") vyn_missing_files_add_file;
%rename("%s") vyn_source_addref;
%rename("%s") vyn_scene_addref;
%rename("%s") vyn_sceneitem_addref;
%rename("%s") vyn_data_addref;
%rename("%s") vyn_data_array_addref;
%rename("%s") vyn_missing_file_addref;
%rename("%s") vyn_weak_source_addref;
%rename("%s") vyn_weak_encoder_addref;
%rename("%s") vyn_weak_output_addref;
%rename("%s") vyn_weak_service_addref;
%rename("%s") vyn_weak_object_addref;
%rename("%s") vyn_sceneitem_group_ungroup;
%rename("%s") vyn_source_filter_remove;

void bfree(void *MEMORY);
void *brealloc(void *MEMORY, size_t size);
void os_dlclose(void *MODULE);
void os_globfree(os_glob_t *ENGINE_MADE);
void gs_vertex_data_destroy(struct vertex_data *ENGINE_MADE);
void calldata_free(calldata_t *OWNED);
void vyn_module_failure_info_free(struct vyn_module_failure_info *OWNED);
gs_vertbuffer_t *gs_vertexbuffer_create(struct vertex_data *TAKEN_OVER, uint32_t flags);
gs_indexbuffer_t *gs_indexbuffer_create(enum gs_index_type type, void *TAKEN_OVER, size_t num, uint32_t flags);
vyn_property_t *vyn_properties_add_group(vyn_properties_t *props, const char *name, const char *description,
                                         enum vyn_group_type type, vyn_properties_t *HANDED_OVER);
bool vyn_missing_files_add_file(vyn_missing_files_t *files, vyn_missing_file_t *HANDED_OVER);
void vyn_source_addref(vyn_source_t *REFERENCED);
void vyn_scene_addref(vyn_scene_t *REFERENCED);
void vyn_sceneitem_addref(vyn_sceneitem_t *REFERENCED);
void vyn_data_addref(vyn_data_t *REFERENCED);
void vyn_data_array_addref(vyn_data_array_t *REFERENCED);
void vyn_missing_file_addref(vyn_missing_file_t *REFERENCED);
void vyn_weak_source_addref(vyn_weak_source_t *REFERENCED);
void vyn_weak_encoder_addref(vyn_weak_encoder_t *REFERENCED);
void vyn_weak_output_addref(vyn_weak_output_t *REFERENCED);
void vyn_weak_service_addref(vyn_weak_service_t *REFERENCED);
void vyn_weak_object_addref(vyn_weak_object_t *REFERENCED);
void vyn_sceneitem_group_ungroup(vyn_sceneitem_t *REMOVED);
void vyn_source_filter_remove(vyn_source_t *source, vyn_source_t *REMOVED);

void vyn_script_properties_remove_by_name(vyn_properties_t *props, const char *property);
void vyn_script_source_remove(vyn_source_t *source);
void vyn_script_scene_prune_sources(vyn_scene_t *scene);
void vyn_script_data_item_release(vyn_data_item_t *item);
void vyn_script_output_set_service(vyn_output_t *output, vyn_service_t *service);
void vyn_script_sceneitem_set_transition(vyn_sceneitem_t *item, bool show, vyn_source_t *transition);
void vyn_script_sceneitem_transition_load(vyn_sceneitem_t *item, vyn_data_t *data, bool show);
vyn_scene_t *vyn_script_sceneitem_get_scene(const vyn_sceneitem_t *item);
vyn_source_t *vyn_script_filter_get_parent(const vyn_source_t *filter);
vyn_source_t *vyn_script_filter_get_target(const vyn_source_t *filter);
void vyn_script_sceneitem_remove(vyn_sceneitem_t *REMOVED);
bool vyn_script_texrender_begin(gs_texrender_t *texrender, uint32_t cx, uint32_t cy);
bool vyn_script_texrender_begin_with_color_space(gs_texrender_t *texrender, uint32_t cx, uint32_t cy,
                                                 enum gs_color_space space);
