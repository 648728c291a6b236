#pragma once

/* Settings objects: reference-counted key/value trees backed by JSON.
 *
 * Every key of a vyn_data_t has up to three values: the user value (set by a
 * writer, read from JSON and written back to JSON), the default value
 * (registered by the owner, never written) and the autoselect value (what a
 * source picked on its own, shown by list widgets, never written). Getters
 * read the user value, else the default, else ""/0/false/NULL, and accept a
 * NULL object.
 *
 * Keys are kept sorted by their bytes, so equal content always gives
 * byte-identical JSON. Getters that return an object or an array return a new
 * reference; every release accepts NULL. Reference counting is thread-safe;
 * the contents of one object must not be changed from two threads at once.
 *
 * Text is UTF-8: JSON that is not valid UTF-8 does not load, and text given to
 * a setter is stored with malformed bytes replaced by U+FFFD. */

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vyn_data vyn_data_t;
typedef struct vyn_data_array vyn_data_array_t;
typedef struct vyn_data_item vyn_data_item_t;

struct media_frames_per_second {
    uint32_t numerator;
    uint32_t denominator;
};

/* ------------------------------------------------------------------------ */
/* Objects, JSON and files                                                  */

EXPORT vyn_data_t *vyn_data_create(void);

/* NULL (and a log line) when the text is not a JSON object, is not valid
 * UTF-8, or nests deeper than VYN_DATA_MAX_DEPTH levels. */
EXPORT vyn_data_t *vyn_data_create_from_json(const char *json);

/* NULL when the file cannot be read or parsed. */
EXPORT vyn_data_t *vyn_data_create_from_json_file(const char *path);

/* Like vyn_data_create_from_json_file, falling back to
 * "<path>.<backup_ext>" when the file cannot be read or parsed. */
EXPORT vyn_data_t *vyn_data_create_from_json_file_safe(const char *path, const char *backup_ext);

#define VYN_DATA_MAX_DEPTH 256

EXPORT void vyn_data_addref(vyn_data_t *data);
EXPORT void vyn_data_release(vyn_data_t *data);

/* The user values as compact JSON. The text is owned by the object and valid
 * until the next call on it that produces JSON or until it is released. */
EXPORT const char *vyn_data_get_json(vyn_data_t *data);
/* The same, indented by four spaces. */
EXPORT const char *vyn_data_get_json_pretty(vyn_data_t *data);
/* The text produced by the last vyn_data_get_json(_pretty), without
 * producing it again; NULL when there was none. */
EXPORT const char *vyn_data_get_last_json(vyn_data_t *data);

/* Writes the user values as indented JSON through "<file>.tmp" and a rename;
 * the file is never left truncated. */
EXPORT bool vyn_data_save_json(vyn_data_t *data, const char *file);
/* The same with the temporary extension temp_ext; when backup_ext is
 * non-empty the previous file is kept as "<file>.<backup_ext>". */
EXPORT bool vyn_data_save_json_safe(vyn_data_t *data, const char *file, const char *temp_ext, const char *backup_ext);

/* Copies every user value of apply_data over target (nested objects and
 * arrays as copies). */
EXPORT void vyn_data_apply(vyn_data_t *target, vyn_data_t *apply_data);

/* Removes all user values; defaults and autoselect values stay. */
EXPORT void vyn_data_clear(vyn_data_t *data);

/* Removes the named item altogether: its user, default and autoselect
 * values. */
EXPORT void vyn_data_erase(vyn_data_t *data, const char *name);

/* ------------------------------------------------------------------------ */
/* User values                                                              */

/* A NULL text stores "". */
EXPORT void vyn_data_set_string(vyn_data_t *data, const char *name, const char *val);
EXPORT void vyn_data_set_int(vyn_data_t *data, const char *name, long long val);
EXPORT void vyn_data_set_double(vyn_data_t *data, const char *name, double val);
EXPORT void vyn_data_set_bool(vyn_data_t *data, const char *name, bool val);
/* Stores a reference to obj; a NULL obj stores a JSON null, which counts as a
 * user value. */
EXPORT void vyn_data_set_obj(vyn_data_t *data, const char *name, vyn_data_t *obj);
/* Stores a reference to array; NULL stores a JSON null. */
EXPORT void vyn_data_set_array(vyn_data_t *data, const char *name, vyn_data_array_t *array);

/* The text is owned by the object: valid until the value changes. */
EXPORT const char *vyn_data_get_string(vyn_data_t *data, const char *name);
EXPORT long long vyn_data_get_int(vyn_data_t *data, const char *name);
EXPORT double vyn_data_get_double(vyn_data_t *data, const char *name);
EXPORT bool vyn_data_get_bool(vyn_data_t *data, const char *name);
/* New reference, or NULL. */
EXPORT vyn_data_t *vyn_data_get_obj(vyn_data_t *data, const char *name);
EXPORT vyn_data_array_t *vyn_data_get_array(vyn_data_t *data, const char *name);

EXPORT bool vyn_data_has_user_value(vyn_data_t *data, const char *name);
EXPORT bool vyn_data_has_default_value(vyn_data_t *data, const char *name);
EXPORT bool vyn_data_has_autoselect_value(vyn_data_t *data, const char *name);

/* What the value set under `name` is (defaults aside), so that a record read
 * from a file can be checked key by key without turning it back into text. */
enum vyn_data_user_kind {
    VYN_DATA_USER_NONE,
    VYN_DATA_USER_NULL,
    VYN_DATA_USER_STRING,
    VYN_DATA_USER_INT,
    VYN_DATA_USER_DOUBLE,
    VYN_DATA_USER_BOOL,
    VYN_DATA_USER_OBJECT,
    VYN_DATA_USER_ARRAY,
};
EXPORT enum vyn_data_user_kind vyn_data_get_user_kind(vyn_data_t *data, const char *name);

/* ------------------------------------------------------------------------ */
/* Defaults                                                                 */

EXPORT void vyn_data_set_default_string(vyn_data_t *data, const char *name, const char *val);
EXPORT void vyn_data_set_default_int(vyn_data_t *data, const char *name, long long val);
EXPORT void vyn_data_set_default_double(vyn_data_t *data, const char *name, double val);
EXPORT void vyn_data_set_default_bool(vyn_data_t *data, const char *name, bool val);
EXPORT void vyn_data_set_default_obj(vyn_data_t *data, const char *name, vyn_data_t *obj);

/* ------------------------------------------------------------------------ */
/* Autoselect values                                                        */

EXPORT void vyn_data_set_autoselect_string(vyn_data_t *data, const char *name, const char *val);
EXPORT void vyn_data_set_autoselect_int(vyn_data_t *data, const char *name, long long val);
EXPORT void vyn_data_set_autoselect_double(vyn_data_t *data, const char *name, double val);
EXPORT void vyn_data_set_autoselect_bool(vyn_data_t *data, const char *name, bool val);
EXPORT void vyn_data_set_autoselect_obj(vyn_data_t *data, const char *name, vyn_data_t *obj);

EXPORT const char *vyn_data_get_autoselect_string(vyn_data_t *data, const char *name);
EXPORT long long vyn_data_get_autoselect_int(vyn_data_t *data, const char *name);
EXPORT double vyn_data_get_autoselect_double(vyn_data_t *data, const char *name);
EXPORT bool vyn_data_get_autoselect_bool(vyn_data_t *data, const char *name);
EXPORT vyn_data_t *vyn_data_get_autoselect_obj(vyn_data_t *data, const char *name);

/* ------------------------------------------------------------------------ */
/* Arrays                                                                   */

EXPORT vyn_data_array_t *vyn_data_array_create(void);
EXPORT void vyn_data_array_addref(vyn_data_array_t *array);
EXPORT void vyn_data_array_release(vyn_data_array_t *array);
EXPORT size_t vyn_data_array_count(vyn_data_array_t *array);
/* New reference to the object at idx; NULL past the end and for an element
 * that is not an object (JSON arrays of other values are kept as they are). */
EXPORT vyn_data_t *vyn_data_array_item(vyn_data_array_t *array, size_t idx);
/* Adds a reference to obj; returns its index. */
EXPORT size_t vyn_data_array_push_back(vyn_data_array_t *array, vyn_data_t *obj);
/* Appends every element of array2. */
EXPORT void vyn_data_array_push_back_array(vyn_data_array_t *array, vyn_data_array_t *array2);

/* ------------------------------------------------------------------------ */
/* Items: a handle on one key of an object                                  */

/* NULL when the key has no value in any layer. Holds a reference to data. */
EXPORT vyn_data_item_t *vyn_data_item_byname(vyn_data_t *data, const char *name);
/* Releases the handle and sets *item to NULL. */
EXPORT void vyn_data_item_release(vyn_data_item_t **item);

/* A stored frame rate is either a rate with no option (*option NULL) or rate
 * 0/0 with an option name. True when either is stored. */
EXPORT bool vyn_data_item_get_frames_per_second(vyn_data_item_t *item, struct media_frames_per_second *fps,
                                                const char **option);
EXPORT void vyn_data_item_set_frames_per_second(vyn_data_item_t **item, struct media_frames_per_second fps,
                                                const char *option);
EXPORT bool vyn_data_item_get_autoselect_frames_per_second(vyn_data_item_t *item, struct media_frames_per_second *fps,
                                                           const char **option);
EXPORT void vyn_data_item_set_autoselect_frames_per_second(vyn_data_item_t **item, struct media_frames_per_second fps,
                                                           const char *option);

#ifdef __cplusplus
}
#endif
