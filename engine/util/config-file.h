#pragma once

/* Ini configuration files ("[section]" headers and "key=value" lines).
 *
 * A configuration holds two layers: user values, which come from the file and
 * from the setters and are written back by a save, and defaults, which the
 * program registers on every start and which are never written. Getters read
 * the user value, else the default, else 0 / false / NULL.
 *
 * Sections and keys keep the order of the file; new ones are appended. Text
 * is UTF-8 throughout: a file that is not valid UTF-8 does not open, and text
 * given to a setter is stored with malformed bytes replaced by U+FFFD. Line
 * breaks and backslashes inside values are written as "\n", "\r" and "\\".
 * Saving always goes through a temporary file and a rename, so the file on
 * disk is either the old or the new one, never a truncated one. */

#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct config_data config_t;

#define CONFIG_SUCCESS 0
#define CONFIG_FILENOTFOUND -1
#define CONFIG_ERROR -2

enum config_open_type {
    CONFIG_OPEN_EXISTING, /* the file must exist */
    CONFIG_OPEN_ALWAYS,   /* an empty file is created when missing */
};

/* Opens path. Returns CONFIG_SUCCESS, CONFIG_FILENOTFOUND (no such file in
 * CONFIG_OPEN_EXISTING mode) or CONFIG_ERROR (unreadable, not creatable,
 * malformed or not UTF-8; the reason is logged). *config is NULL on failure. */
EXPORT int config_open(config_t **config, const char *path, enum config_open_type open_type);
/* Why the last config_open on this thread failed, as the log says it: the
 * file, the line where there is one, and the cause. Empty after a success;
 * valid until the next config_open on this thread. */
EXPORT const char *config_open_error(void);
EXPORT void config_close(config_t *config);

/* The file the configuration was opened from; NULL for a NULL config. */
EXPORT const char *config_get_path(config_t *config);
/* Gives config the path, the user values and the defaults of from; from is
 * left without values. The object stays the same, so a pointer to it that
 * was handed out reads the new values, and every text either of them handed
 * out stays valid until config is closed. */
EXPORT void config_take(config_t *config, config_t *from);

/* Writes the user values to the file the configuration was opened from,
 * through a temporary file of its own beside it. */
EXPORT int config_save(config_t *config);

/* Like config_save with the temporary extension temp_ext (NULL: "tmp");
 * when backup_ext is non-empty the previous file is kept as
 * "<path>.<backup_ext>". Returns CONFIG_SUCCESS or CONFIG_ERROR. */
EXPORT int config_save_safe(config_t *config, const char *temp_ext, const char *backup_ext);

/* Sets a user value. A NULL value removes the user value (the default, if
 * any, shows through again). */
EXPORT void config_set_string(config_t *config, const char *section, const char *name, const char *value);
EXPORT void config_set_int(config_t *config, const char *section, const char *name, int64_t value);
EXPORT void config_set_uint(config_t *config, const char *section, const char *name, uint64_t value);
EXPORT void config_set_bool(config_t *config, const char *section, const char *name, bool value);
EXPORT void config_set_double(config_t *config, const char *section, const char *name, double value);

EXPORT void config_set_default_string(config_t *config, const char *section, const char *name, const char *value);
EXPORT void config_set_default_int(config_t *config, const char *section, const char *name, int64_t value);
EXPORT void config_set_default_uint(config_t *config, const char *section, const char *name, uint64_t value);
EXPORT void config_set_default_bool(config_t *config, const char *section, const char *name, bool value);
EXPORT void config_set_default_double(config_t *config, const char *section, const char *name, double value);

/* Borrowed text, NULL when there is neither a user value nor a default. The
 * text never changes and stays valid until the configuration is closed, also
 * when the value is changed or removed meanwhile, from any thread. */
EXPORT const char *config_get_string(config_t *config, const char *section, const char *name);
EXPORT int64_t config_get_int(config_t *config, const char *section, const char *name);
EXPORT uint64_t config_get_uint(config_t *config, const char *section, const char *name);
/* "true" (any case) or a non-zero number. */
EXPORT bool config_get_bool(config_t *config, const char *section, const char *name);
EXPORT double config_get_double(config_t *config, const char *section, const char *name);

EXPORT bool config_has_user_value(config_t *config, const char *section, const char *name);
EXPORT bool config_has_default_value(config_t *config, const char *section, const char *name);

/* Removes the user value; true when there was one. */
EXPORT bool config_remove_value(config_t *config, const char *section, const char *name);

/* Sections of the file (user values) in file order. */
EXPORT size_t config_num_sections(config_t *config);
EXPORT const char *config_get_section(config_t *config, size_t idx);

#ifdef __cplusplus
}
#endif
