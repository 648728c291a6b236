/* The engine's C interface for scripts. One interface file serves every
 * script language; the module name comes from the command line
 * (swig -lua -module vynlua, swig -python -module vynpython). Scripts receive the engine's objects as
 * pointers that they release themselves, as C callers do: each value knows
 * whether it holds references of the script's own or is only lent. */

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

/* A release, destroy, close or free gives up what its first argument holds
 * and empties the value with the last reference: given up once more it
 * raises a script error instead of freeing again, handed to any other
 * function it reads as null. A lent value raises too. */
%delobject vyn_source_release;
%delobject vyn_weak_source_release;
%delobject vyn_scene_release;
%delobject vyn_sceneitem_release;
%delobject vyn_data_release;
%delobject vyn_data_array_release;
%delobject vyn_data_item_release;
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
 * goes to the object it is added to when the call succeeds; REFERENCED
 * gains a reference. A structure the script made (vec2(), os_glob_t()) is
 * the binding's to free: only OWNED takes it. */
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

%{
#include "vyn-scripting-ownership.h"
%}

#if defined(SWIGLUA)
%{
/* What the script's argument at idx holds for a function that gives up kind
 * (0: a reference); nil holds nothing and passes. Light userdata carries no
 * count: it reads as lent. A structure the binding made is refused where
 * the engine would free it (refuse_struct). False with the error pushed for
 * SWIG_fail. */
static int vyn_lua_holds(lua_State *L, int idx, int kind, bool refuse_struct, const char *func, int argnum)
{
    enum vyn_script_hold hold = VYN_SCRIPT_LENT;
    if (lua_isnil(L, idx))
        return 1;
    if (lua_type(L, idx) == LUA_TUSERDATA) {
        swig_lua_userdata *usr = (swig_lua_userdata *)lua_touserdata(L, idx);
        hold = vyn_script_holds(usr->own, usr->ptr, kind, usr->type == SWIGTYPE_p_void,
                                refuse_struct && usr->type->clientdata);
    }
    if (hold == VYN_SCRIPT_HOLDS)
        return 1;
    SWIG_Lua_pushferrstring(L, "Error in %s (arg %d), the object %s", func, argnum, vyn_script_hold_error(hold, kind));
    return 0;
}

static swig_lua_userdata *vyn_lua_value(lua_State *L, int idx)
{
    return lua_type(L, idx) == LUA_TUSERDATA ? (swig_lua_userdata *)lua_touserdata(L, idx) : NULL;
}

static void vyn_lua_give_up(lua_State *L, int idx, int kind)
{
    swig_lua_userdata *usr = vyn_lua_value(L, idx);
    if (usr)
        vyn_script_give_up(&usr->own, &usr->ptr, kind);
}

static void vyn_lua_taken_over(lua_State *L, int idx, int kind, bool freed)
{
    swig_lua_userdata *usr = vyn_lua_value(L, idx);
    if (usr && usr->ptr)
        vyn_script_taken_over(&usr->own, &usr->ptr, kind, freed);
}

static void vyn_lua_add_reference(lua_State *L, int idx)
{
    swig_lua_userdata *usr = vyn_lua_value(L, idx);
    if (usr && usr->ptr)
        usr->own++;
}
%}

/* Every pointer argument converts as SWIG's own typemap does; $disown marks
 * the first argument of a release or destroy, and of the destructor of a
 * structure the binding made. */
%typemap(in, checkfn="SWIG_isptrtype") SWIGTYPE * %{
  if (!SWIG_IsOK(SWIG_ConvertPtr(L, $input, (void **)&$1, $descriptor, 0))) {
    SWIG_fail_ptr("$symname", $argnum, $descriptor);
  }
  if ($disown) {
    if (!vyn_lua_holds(L, $input, 0, false, "$symname", $argnum))
      SWIG_fail;
    vyn_lua_give_up(L, $input, 0);
  }
%}

/* A void pointer argument takes any object, as SWIG's own typemap lets it;
 * one of another kind than asked for raises. */
%define VYN_LUA_GIVEN_UP(TYPE, DESCRIPTOR, KIND, REFUSE_STRUCT)
%typemap(in, checkfn="SWIG_isptrtype") TYPE %{
  if (!SWIG_IsOK(SWIG_ConvertPtr(L, $input, (void **)&$1, DESCRIPTOR, 0))) {
    SWIG_fail_ptr("$symname", $argnum, $descriptor);
  }
  if (!vyn_lua_holds(L, $input, KIND, REFUSE_STRUCT, "$symname", $argnum))
    SWIG_fail;
%}
%enddef

VYN_LUA_GIVEN_UP(void *MEMORY, 0, VYN_SCRIPT_OWN_MEMORY, false)
VYN_LUA_GIVEN_UP(void *MODULE, 0, VYN_SCRIPT_OWN_MODULE, false)
VYN_LUA_GIVEN_UP(void *TAKEN_OVER, 0, VYN_SCRIPT_OWN_MEMORY, false)
VYN_LUA_GIVEN_UP(SWIGTYPE *ENGINE_MADE, $descriptor, 0, true)
VYN_LUA_GIVEN_UP(SWIGTYPE *OWNED, $descriptor, 0, false)
VYN_LUA_GIVEN_UP(SWIGTYPE *TAKEN_OVER, $descriptor, 0, true)
VYN_LUA_GIVEN_UP(SWIGTYPE *HANDED_OVER, $descriptor, 0, true)

%typemap(argout) void *MEMORY %{ vyn_lua_give_up(L, $input, VYN_SCRIPT_OWN_MEMORY); %}
%typemap(argout) void *MODULE %{ vyn_lua_give_up(L, $input, VYN_SCRIPT_OWN_MODULE); %}
%typemap(argout) SWIGTYPE *ENGINE_MADE %{ vyn_lua_give_up(L, $input, 0); %}
%typemap(argout) void *TAKEN_OVER %{ vyn_lua_taken_over(L, $input, VYN_SCRIPT_OWN_MEMORY, !result); %}
%typemap(argout) SWIGTYPE *TAKEN_OVER %{ vyn_lua_taken_over(L, $input, 0, !result); %}
%typemap(argout) SWIGTYPE *HANDED_OVER %{ if (result) vyn_lua_taken_over(L, $input, 0, false); %}
%typemap(argout) SWIGTYPE *REFERENCED %{ vyn_lua_add_reference(L, $input); %}

/* A shared library is a void pointer of its own kind. */
%typemap(out) void *os_dlopen %{ SWIG_NewPointerObj(L, $1, $descriptor, VYN_SCRIPT_OWN_MODULE); SWIG_arg++; %}
#elif defined(SWIGPYTHON)
%begin %{
/* A reference the script never released is the script's leak, not SWIG's:
 * an engine object has no destructor that SWIG could call. */
#define SWIG_PYTHON_SILENT_MEMLEAK
%}

%{
/* What the script's argument holds for a function that gives up kind (0: a
 * reference); None holds nothing and passes. A structure the binding made
 * is refused where the engine would free it (refuse_struct). False with a
 * RuntimeError set. */
static int vyn_py_holds(PyObject *obj, int kind, bool refuse_struct, const char *func, int argnum)
{
    enum vyn_script_hold hold = VYN_SCRIPT_LENT;
    SwigPyObject *sobj = obj == Py_None ? NULL : SWIG_Python_GetSwigThis(obj);
    if (obj == Py_None)
        return 1;
    if (sobj)
        hold = vyn_script_holds(sobj->own, sobj->ptr, kind, sobj->ty == SWIGTYPE_p_void,
                                refuse_struct && sobj->ty->clientdata);
    if (hold == VYN_SCRIPT_HOLDS)
        return 1;
    PyErr_Format(PyExc_RuntimeError, "in method '%s', argument %d %s", func, argnum, vyn_script_hold_error(hold, kind));
    return 0;
}

static SwigPyObject *vyn_py_value(PyObject *obj)
{
    return obj == Py_None ? NULL : SWIG_Python_GetSwigThis(obj);
}

static void vyn_py_give_up(PyObject *obj, int kind)
{
    SwigPyObject *sobj = vyn_py_value(obj);
    if (sobj)
        vyn_script_give_up(&sobj->own, &sobj->ptr, kind);
}

static void vyn_py_taken_over(PyObject *obj, int kind, bool freed)
{
    SwigPyObject *sobj = vyn_py_value(obj);
    if (sobj && sobj->ptr)
        vyn_script_taken_over(&sobj->own, &sobj->ptr, kind, freed);
}

static void vyn_py_add_reference(PyObject *obj)
{
    SwigPyObject *sobj = vyn_py_value(obj);
    if (sobj && sobj->ptr)
        sobj->own++;
}
%}

%typemap(in, noblock=1) SWIGTYPE *(void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, %convertptr_flags);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if ($disown) {
    if (!vyn_py_holds($input, 0, false, "$symname", $argnum))
      SWIG_fail;
    vyn_py_give_up($input, 0);
  }
  $1 = %reinterpret_cast(argp, $ltype);
}

%define VYN_PY_GIVEN_UP(TYPE, DESCRIPTOR, KIND, REFUSE_STRUCT)
%typemap(in, noblock=1) TYPE (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, DESCRIPTOR, %convertptr_flags);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (!vyn_py_holds($input, KIND, REFUSE_STRUCT, "$symname", $argnum))
    SWIG_fail;
  $1 = %reinterpret_cast(argp, $ltype);
}
%enddef

VYN_PY_GIVEN_UP(void *MEMORY, 0, VYN_SCRIPT_OWN_MEMORY, false)
VYN_PY_GIVEN_UP(void *MODULE, 0, VYN_SCRIPT_OWN_MODULE, false)
VYN_PY_GIVEN_UP(void *TAKEN_OVER, 0, VYN_SCRIPT_OWN_MEMORY, false)
VYN_PY_GIVEN_UP(SWIGTYPE *ENGINE_MADE, $descriptor, 0, true)
VYN_PY_GIVEN_UP(SWIGTYPE *OWNED, $descriptor, 0, false)
VYN_PY_GIVEN_UP(SWIGTYPE *TAKEN_OVER, $descriptor, 0, true)
VYN_PY_GIVEN_UP(SWIGTYPE *HANDED_OVER, $descriptor, 0, true)

%typemap(argout) void *MEMORY %{ vyn_py_give_up($input, VYN_SCRIPT_OWN_MEMORY); %}
%typemap(argout) void *MODULE %{ vyn_py_give_up($input, VYN_SCRIPT_OWN_MODULE); %}
%typemap(argout) SWIGTYPE *ENGINE_MADE %{ vyn_py_give_up($input, 0); %}
%typemap(argout) void *TAKEN_OVER %{ vyn_py_taken_over($input, VYN_SCRIPT_OWN_MEMORY, !result); %}
%typemap(argout) SWIGTYPE *TAKEN_OVER %{ vyn_py_taken_over($input, 0, !result); %}
%typemap(argout) SWIGTYPE *HANDED_OVER %{ if (result) vyn_py_taken_over($input, 0, false); %}
%typemap(argout) SWIGTYPE *REFERENCED %{ vyn_py_add_reference($input); %}

%typemap(out) void *os_dlopen %{
  $result = SWIG_NewPointerObj($1, $descriptor, 0);
  if ($1 && $result)
    ((SwigPyObject *)$result)->own = VYN_SCRIPT_OWN_MODULE;
%}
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
