#pragma once

/* The scripting library: a front-end plug-in loads Lua and Python scripts
 * through it,
 * shows their descriptions and properties, and reloads, saves and unloads
 * them.
 *
 * vyn_scripting_load starts the library (the deferred-call thread and the
 * Lua host); every other function needs it loaded. A call into a script may
 * use five seconds of processor time (a load ten) before it is stopped with
 * a script error; a call that cannot be stopped is waited for ten seconds,
 * and then its script is given up rather than waited for. A script is
 * created from its path and loaded at once; a script that fails to load
 * still exists, with vyn_script_loaded false, and can be reloaded later. The
 * settings handed out by vyn_script_save and vyn_script_get_settings carry a
 * new reference; the properties of vyn_script_get_properties belong to the
 * caller. A null script is answered with a neutral value and the warning
 * "vyn-scripting: [<function>] script is null". */

#include <util/c99defs.h>
#include <data/vyn-data.h>
#include <core/vyn-properties.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vyn_script;
typedef struct vyn_script vyn_script_t;

enum vyn_script_lang {
    VYN_SCRIPT_LANG_UNKNOWN = 0,
    VYN_SCRIPT_LANG_LUA = 1,
    VYN_SCRIPT_LANG_PYTHON = 2,
};

/* Receives every line a script logs, without the "[Lua: file] " prefix
 * that the program log gets; script is null for lines of no script. */
typedef void (*vyn_scripting_log_func)(void *p, vyn_script_t *script, int lvl, const char *msg);

EXPORT bool vyn_scripting_load(void);
EXPORT void vyn_scripting_unload(void);
/* Starts Python from the installation folder python_dir (an absolute
 * prefix such as "/usr"; its library is looked for in lib/<multiarch>/,
 * lib/ and the folder itself, Python 3.11 down to 3.6). Once only: true at
 * once while Python is loaded; after vyn_scripting_unload has shut the
 * interpreter down it is not started again in the process. Needs the library
 * loaded. */
EXPORT bool vyn_scripting_load_python(const char *python_dir);
EXPORT bool vyn_scripting_python_loaded(void);
/* Always true: the runtime is bound at run time. */
EXPORT bool vyn_scripting_python_runtime_linked(void);
/* Writes "<major>.<minor>" of the Python library opened ("0.0" before one
 * opened) as snprintf does. */
EXPORT int vyn_scripting_python_version(char *version, size_t size);

/* File extensions without the dot, null-terminated. */
EXPORT const char **vyn_scripting_supported_formats(void);
/* Null removes the sink. */
EXPORT void vyn_scripting_set_log_callback(vyn_scripting_log_func log_func, void *param);

/* Null when the library is not loaded, for a path without an extension and
 * for a file type no language serves. The settings, when given, are copied. */
EXPORT vyn_script_t *vyn_script_create(const char *path, vyn_data_t *settings);
/* Unloads and frees the script; accepts null. A script one of whose calls
 * does not end within ten seconds (blocked in a C function) is left behind
 * instead: it is no longer loaded, nothing enters it again, and
 * vyn_scripting_unload frees it once nothing of it runs. */
EXPORT void vyn_script_destroy(vyn_script_t *script);

/* Unloads the script, waits until every deferred call posted so far has run,
 * and loads it again; answers whether it is loaded. */
EXPORT bool vyn_script_reload(vyn_script_t *script);
EXPORT bool vyn_script_loaded(const vyn_script_t *script);

/* Applies settings (may be null) and runs the script's update hook. */
EXPORT void vyn_script_update(vyn_script_t *script, vyn_data_t *settings);
/* Lets the script write its state into its settings and returns them (new
 * reference). */
EXPORT vyn_data_t *vyn_script_save(vyn_script_t *script);
/* The script's properties, or an empty list; the caller destroys it. */
EXPORT vyn_properties_t *vyn_script_get_properties(vyn_script_t *script);
/* New reference. */
EXPORT vyn_data_t *vyn_script_get_settings(vyn_script_t *script);

EXPORT enum vyn_script_lang vyn_script_get_lang(const vyn_script_t *script);
/* Never null: "" when empty or for a null script. */
EXPORT const char *vyn_script_get_path(const vyn_script_t *script);
EXPORT const char *vyn_script_get_file(const vyn_script_t *script);
/* Null when the script gives none. */
EXPORT const char *vyn_script_get_description(const vyn_script_t *script);

#ifdef __cplusplus
}
#endif
