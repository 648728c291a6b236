#pragma once

/* Engine plug-in modules: shared libraries found through the module search
 * paths. A module exports `vyn_module_load` (returns bool), through which it
 * registers its types; optionally `vyn_module_unload`,
 * `vyn_module_post_load`, `vyn_module_set_pointer`, `vyn_module_name` and
 * `vyn_module_description`. Its locale texts are read from
 * "<data path>/locale/en-US.ini" and the engine's locale file. */

#include <core/vyn-defs.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vyn_module_failure_info {
    char **failed_modules;
    size_t count;
};

/* `bin` and `data` may contain "%module%", replaced by the module's name. */
EXPORT void vyn_add_module_path(const char *bin, const char *data);
EXPORT void vyn_load_all_modules(void);
EXPORT void vyn_load_all_modules2(struct vyn_module_failure_info *mfi);
EXPORT void vyn_module_failure_info_free(struct vyn_module_failure_info *mfi);
EXPORT void vyn_post_load_modules(void);
EXPORT void vyn_log_loaded_modules(void);

/* Loads one module library; false with a log line when it is not a module. */
EXPORT bool vyn_open_module(vyn_module_t **module, const char *path, const char *data_path);
EXPORT bool vyn_init_module(vyn_module_t *module);

EXPORT vyn_module_t *vyn_get_module(const char *name);
EXPORT void *vyn_get_module_lib(vyn_module_t *module);
EXPORT const char *vyn_get_module_name(vyn_module_t *module);
EXPORT const char *vyn_get_module_file_name(vyn_module_t *module);
EXPORT const char *vyn_get_module_data_path(vyn_module_t *module);
EXPORT const char *vyn_get_module_description(vyn_module_t *module);
EXPORT const char *vyn_module_get_locale_text(const vyn_module_t *module, const char *text);
/* Path of a file in the module's own configuration folder; bfree it. */
EXPORT char *vyn_module_get_config_path(vyn_module_t *module, const char *file);
/* For module code: the module being loaded right now, or null. */
EXPORT vyn_module_t *vyn_current_module(void);

typedef void (*vyn_enum_module_callback_t)(void *param, vyn_module_t *module);
EXPORT void vyn_enum_modules(vyn_enum_module_callback_t callback, void *param);

#ifdef __cplusplus
}
#endif
