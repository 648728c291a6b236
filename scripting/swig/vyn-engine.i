/* The engine's C interface for scripts. One interface file serves every
 * script language; the module name comes from the command line
 * (swig -lua -module vynlua, swig -python -module vynpython). Scripts receive the engine's objects as
 * pointers that they release themselves, as C callers do. */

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

/* A release or destroy gives up the reference the script's value holds, and
 * empties the value: given up a second time (the object may be gone, or
 * belong to another holder by then) it raises a script error instead of
 * freeing again, and handed to any other function it reads as null. */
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
%delobject os_cpu_usage_info_destroy;
%delobject os_inhibit_sleep_destroy;
%delobject gs_effect_destroy;
%delobject gs_swapchain_destroy;
%delobject gs_texture_destroy;
%delobject gs_stagesurface_destroy;
%delobject gs_zstencil_destroy;
%delobject gs_samplerstate_destroy;
%delobject gs_vertexbuffer_destroy;
%delobject gs_indexbuffer_destroy;
%delobject gs_texrender_destroy;
%delobject gs_vertex_data_destroy;

/* Every pointer argument converts as SWIG's own typemap does; $disown marks
 * the argument that those functions give up, which a second conversion then
 * empties (it reads the same pointer). A value of nil/None is no reference
 * and stays harmless. */
#if defined(SWIGLUA)
%typemap(in, checkfn="SWIG_isptrtype") SWIGTYPE * %{
  if (!SWIG_IsOK(SWIG_ConvertPtr(L, $input, (void **)&$1, $descriptor, $disown))) {
    SWIG_fail_ptr("$symname", $argnum, $descriptor);
  }
  if ($disown) {
    if (!$1 && lua_type(L, $input) == LUA_TUSERDATA) {
      SWIG_Lua_pushferrstring(L, "Error in %s (arg %d), the object was already released", "$symname", $argnum);
      SWIG_fail;
    }
    SWIG_ConvertPtr(L, $input, (void **)&$1, $descriptor, SWIG_POINTER_CLEAR);
  }
%}
#elif defined(SWIGPYTHON)
%typemap(in, noblock=1) SWIGTYPE *(void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, $disown | %convertptr_flags);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if ($disown) {
    if (!argp && $input != Py_None) {
      SWIG_exception_fail(SWIG_RuntimeError, "in method '$symname', argument $argnum was already released");
    }
    SWIG_ConvertPtr($input, &argp, $descriptor, SWIG_POINTER_CLEAR);
  }
  $1 = %reinterpret_cast(argp, $ltype);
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
