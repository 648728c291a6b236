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
