/*
 * Declares the C interface for describing an engine object's settings as a tree of properties that
 * a front end turns into editing forms. A caller creates a list, adds properties through the add
 * functions, and then sets kind-specific attributes on each handle that comes back. The front end
 * walks a list with vyn_properties_first and vyn_property_next, reads each property's type, and
 * calls only the getters for that kind. When a value is edited, vyn_property_modified or
 * vyn_properties_apply_settings runs the callbacks, and a true result tells the front end to
 * rebuild the form. Group properties nest further lists, and the whole tree shares a single name
 * space.
 */
#pragma once

/* Property lists: the description of the settings an engine object offers,
 * from which the front end builds its editing forms. A list owns its
 * properties; a group property owns the list of its content. Names are unique
 * in the whole tree of a top-level list, groups included. */

#include <data/vyn-data.h>
#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The list asks its editor to apply changes only when the user confirms. */
#define VYN_PROPERTIES_DEFER_UPDATE (1 << 0)

/* The kind of a property, as returned by vyn_property_get_type, which decides which block of
   kind-specific functions below applies to it. Every enumerator has an explicit value, so these
   numbers do not follow the order of meaning: COLOR_ALPHA is 14 while COLOR is 7. Code that tests
   ranges of values instead of naming each kind would treat them differently. */
enum vyn_property_type {
    VYN_PROPERTY_INVALID = 0,
    VYN_PROPERTY_BOOL = 1,
    VYN_PROPERTY_INT = 2,
    VYN_PROPERTY_FLOAT = 3,
    VYN_PROPERTY_TEXT = 4,
    VYN_PROPERTY_PATH = 5,
    VYN_PROPERTY_LIST = 6,
    VYN_PROPERTY_COLOR = 7,
    VYN_PROPERTY_BUTTON = 8,
    VYN_PROPERTY_BUTTON_GROUP = 9,
    VYN_PROPERTY_FONT = 10,
    VYN_PROPERTY_EDITABLE_LIST = 11,
    VYN_PROPERTY_FRAME_RATE = 12,
    VYN_PROPERTY_GROUP = 13,
    VYN_PROPERTY_COLOR_ALPHA = 14,
};

/* The value type carried by a list property's items, fixed when add_list is called. It decides
   which vyn_property_list_add_* call succeeds and which item getter returns the stored value:
   item_string for STRING, item_int for INT and item_float for FLOAT. */
enum vyn_combo_format {
    VYN_COMBO_FORMAT_INVALID = 0,
    VYN_COMBO_FORMAT_INT = 1,
    VYN_COMBO_FORMAT_FLOAT = 2,
    VYN_COMBO_FORMAT_STRING = 3,
};

/* How a list property is presented. It is given to vyn_properties_add_list and read back with
   vyn_property_list_type. No setter is declared, so it stays fixed after creation. */
enum vyn_combo_type {
    VYN_COMBO_TYPE_INVALID = 0,
    VYN_COMBO_TYPE_EDITABLE = 1,
    VYN_COMBO_TYPE_LIST = 2,
    VYN_COMBO_TYPE_RADIO = 3,
};

/* Passed to vyn_properties_add_editable_list together with a filter and a default path. The filter
   and the default path are read back through the editable_list getters, and no setter is declared
   for any of the three. */
enum vyn_editable_list_type {
    VYN_EDITABLE_LIST_TYPE_STRINGS = 0,
    VYN_EDITABLE_LIST_TYPE_FILES = 1,
    VYN_EDITABLE_LIST_TYPE_FILES_AND_URLS = 2,
};

/* The chooser kind of a path property, given to vyn_properties_add_path together with filter and
   default_path, which vyn_property_path_filter and vyn_property_path_default_path return. */
enum vyn_path_type {
    VYN_PATH_FILE = 0,
    VYN_PATH_FILE_SAVE = 1,
    VYN_PATH_DIRECTORY = 2,
};

/* Fixed by vyn_properties_add_text. The monospace, info type and word-wrap attributes below are
   set afterwards on the same handle; info type and word wrap belong to the INFO kind. */
enum vyn_text_type {
    VYN_TEXT_DEFAULT = 0,
    VYN_TEXT_PASSWORD = 1,
    VYN_TEXT_MULTILINE = 2,
    VYN_TEXT_INFO = 3,
};

/* Severity of an INFO text property, changed with vyn_property_text_set_info_type after the
   property is added. */
enum vyn_text_info_type {
    VYN_TEXT_INFO_NORMAL = 0,
    VYN_TEXT_INFO_WARNING = 1,
    VYN_TEXT_INFO_ERROR = 2,
};

/* Read with vyn_property_int_type or vyn_property_float_type. No setter is declared, so the value
   comes from which add function created the property: the plain one or its _slider variant, both
   of which take the same min, max and step. */
enum vyn_number_type {
    VYN_NUMBER_SCROLLER = 0,
    VYN_NUMBER_SLIDER = 1,
};

/* A URL button also needs vyn_property_button_set_url; the type itself is changed with
   vyn_property_button_set_type. */
enum vyn_button_type {
    VYN_BUTTON_DEFAULT = 0,
    VYN_BUTTON_URL = 1,
};

/* Given to vyn_properties_add_group and read back with vyn_property_group_type. No setter is
   declared. */
enum vyn_group_type {
    VYN_GROUP_INVALID = 0,
    VYN_GROUP_NORMAL = 1,
    VYN_GROUP_CHECKABLE = 2,
};

/* Font flags stored in a font object's "flags". */
#define VYN_FONT_BOLD (1 << 0)
/* Separate bits, so a style combines them with OR: bold and italic together give (1 << 0) | (1 <<
   1) = 3. */
#define VYN_FONT_ITALIC (1 << 1)
#define VYN_FONT_UNDERLINE (1 << 2)
#define VYN_FONT_STRIKEOUT (1 << 3)

/* Incomplete types: callers hold only pointers and reach every field through the functions below,
   because the layout is not visible in this header. */
struct vyn_properties;
struct vyn_property;
typedef struct vyn_properties vyn_properties_t;
typedef struct vyn_property vyn_property_t;

/* Button callback: "data" is the private pointer given to
 * vyn_properties_add_button2, or else the implementation data of the object
 * passed to vyn_property_button_clicked. True asks for the form to be rebuilt. */
typedef bool (*vyn_property_clicked_t)(vyn_properties_t *props, vyn_property_t *property, void *data);

/* Modified callbacks run when the property's value changed; "props" is the
 * top-level list. True means the list changed and the form is rebuilt. */
typedef bool (*vyn_property_modified_t)(vyn_properties_t *props, vyn_property_t *property, vyn_data_t *settings);
/* Same contract as vyn_property_modified_t, plus a leading "priv" that receives the pointer given
   to vyn_property_set_modified_callback2. */
typedef bool (*vyn_property_modified2_t)(void *priv, vyn_properties_t *props, vyn_property_t *property,
                                         vyn_data_t *settings);

/* ------------------------------------------------------------------------- */
/* Property lists */

EXPORT vyn_properties_t *vyn_properties_create(void);
/* Creates a list that carries a caller pointer and its destroy function, the same pair that
   vyn_properties_set_param takes. */
EXPORT vyn_properties_t *vyn_properties_create_param(void *param, void (*destroy)(void *param));
/* The list owns its properties, and each group owns its content, so handles taken from anywhere in
   this tree must not be used after this call. */
EXPORT void vyn_properties_destroy(vyn_properties_t *props);

/* VYN_PROPERTIES_DEFER_UPDATE, value 1, is the only flag defined in this header. */
EXPORT void vyn_properties_set_flags(vyn_properties_t *props, uint32_t flags);
EXPORT uint32_t vyn_properties_get_flags(const vyn_properties_t *props);

/* The pointer is opaque to this interface and is only handed back by vyn_properties_get_param. */
EXPORT void vyn_properties_set_param(vyn_properties_t *props, void *param, void (*destroy)(void *param));
EXPORT void *vyn_properties_get_param(const vyn_properties_t *props);

/* Starts iteration over this one list, to be continued with vyn_property_next. A group's content
   is reached through vyn_property_group_content on a GROUP property. */
EXPORT vyn_property_t *vyn_properties_first(vyn_properties_t *props);
/* Searches the whole tree of the list, groups included; null when missing. */
EXPORT vyn_property_t *vyn_properties_get(vyn_properties_t *props, const char *property);
/* The list that holds a group's content answers its group's list. */
EXPORT vyn_properties_t *vyn_properties_get_parent(vyn_properties_t *props);
/* Any handle to the removed property belongs to the list, so it must not be used after removal. */
EXPORT void vyn_properties_remove_by_name(vyn_properties_t *props, const char *property);

/* Runs every modified callback of the tree with the given settings. */
EXPORT void vyn_properties_apply_settings(vyn_properties_t *props, vyn_data_t *settings);

/* ------------------------------------------------------------------------- */
/* Adding properties. Every add returns null (and logs) for a name that the
 * tree already holds. */

EXPORT vyn_property_t *vyn_properties_add_bool(vyn_properties_t *props, const char *name, const char *description);
/* Min, max and step are stored as given. They can be replaced later with
   vyn_property_int_set_limits. */
EXPORT vyn_property_t *vyn_properties_add_int(vyn_properties_t *props, const char *name, const char *description,
                                              int min, int max, int step);
/* Floating-point counterpart of add_int, read back through the float getters rather than the int
   ones. */
EXPORT vyn_property_t *vyn_properties_add_float(vyn_properties_t *props, const char *name, const char *description,
                                                double min, double max, double step);
/* Same arguments as add_int; the difference shows in vyn_property_int_type. */
EXPORT vyn_property_t *vyn_properties_add_int_slider(vyn_properties_t *props, const char *name, const char *description,
                                                     int min, int max, int step);
/* Same arguments as add_float; the difference shows in vyn_property_float_type. */
EXPORT vyn_property_t *vyn_properties_add_float_slider(vyn_properties_t *props, const char *name,
                                                       const char *description, double min, double max, double step);
/* The text type cannot be changed after this call. */
EXPORT vyn_property_t *vyn_properties_add_text(vyn_properties_t *props, const char *name, const char *description,
                                               enum vyn_text_type type);
/* Filter and default_path are read back unchanged through the path getters. */
EXPORT vyn_property_t *vyn_properties_add_path(vyn_properties_t *props, const char *name, const char *description,
                                               enum vyn_path_type type, const char *filter, const char *default_path);
/* The format fixes which item adders succeed for the rest of the property's life, since no setter
   for it is declared. */
EXPORT vyn_property_t *vyn_properties_add_list(vyn_properties_t *props, const char *name, const char *description,
                                               enum vyn_combo_type type, enum vyn_combo_format format);
EXPORT vyn_property_t *vyn_properties_add_color(vyn_properties_t *props, const char *name, const char *description);
EXPORT vyn_property_t *vyn_properties_add_color_alpha(vyn_properties_t *props, const char *name,
                                                      const char *description);
/* The callback gets the implementation data of the object passed at click time. */
EXPORT vyn_property_t *vyn_properties_add_button(vyn_properties_t *props, const char *name, const char *text,
                                                 vyn_property_clicked_t callback);
/* The callback gets "priv" instead of the object's data. */
EXPORT vyn_property_t *vyn_properties_add_button2(vyn_properties_t *props, const char *name, const char *text,
                                                  vyn_property_clicked_t callback, void *priv);
/* Starts empty; items are added with vyn_property_button_group_add_item. */
EXPORT vyn_property_t *vyn_properties_add_button_group(vyn_properties_t *props, const char *name,
                                                       const char *description);
EXPORT vyn_property_t *vyn_properties_add_font(vyn_properties_t *props, const char *name, const char *description);
EXPORT vyn_property_t *vyn_properties_add_editable_list(vyn_properties_t *props, const char *name,
                                                        const char *description, enum vyn_editable_list_type type,
                                                        const char *filter, const char *default_path);
/* Starts with no options or ranges; they are filled with the frame_rate functions further below. */
EXPORT vyn_property_t *vyn_properties_add_frame_rate(vyn_properties_t *props, const char *name,
                                                     const char *description);
/* The group takes ownership of "group"; null (and "group" stays the caller's)
 * when a name in it clashes with the tree, or when it would contain itself. */
EXPORT vyn_property_t *vyn_properties_add_group(vyn_properties_t *props, const char *name, const char *description,
                                                enum vyn_group_type type, vyn_properties_t *group);

/* ------------------------------------------------------------------------- */
/* Any property */

EXPORT void vyn_property_set_modified_callback(vyn_property_t *p, vyn_property_modified_t modified);
/* "priv" is handed to the callback as its first argument on each call. */
EXPORT void vyn_property_set_modified_callback2(vyn_property_t *p, vyn_property_modified2_t modified, void *priv);

/* Runs the modified callback; true when the list changed. */
EXPORT bool vyn_property_modified(vyn_property_t *p, vyn_data_t *settings);
/* Runs a button's callback on "obj" (may be null); true asks for a rebuild. */
EXPORT bool vyn_property_button_clicked(vyn_property_t *p, void *obj);

/* Read back with vyn_property_visible. */
EXPORT void vyn_property_set_visible(vyn_property_t *p, bool visible);
/* Read back with vyn_property_enabled. */
EXPORT void vyn_property_set_enabled(vyn_property_t *p, bool enabled);
EXPORT void vyn_property_set_description(vyn_property_t *p, const char *description);
EXPORT void vyn_property_set_long_description(vyn_property_t *p, const char *long_description);

EXPORT const char *vyn_property_name(vyn_property_t *p);
EXPORT const char *vyn_property_description(vyn_property_t *p);
EXPORT const char *vyn_property_long_description(vyn_property_t *p);
EXPORT enum vyn_property_type vyn_property_get_type(vyn_property_t *p);
EXPORT bool vyn_property_enabled(vyn_property_t *p);
EXPORT bool vyn_property_visible(vyn_property_t *p);

/* Moves *p to the next property of its list; false (and *p null) at the end. */
EXPORT bool vyn_property_next(vyn_property_t **p);

/* ------------------------------------------------------------------------- */
/* Kind-specific attributes */

EXPORT int vyn_property_int_min(vyn_property_t *p);
/* These getters belong to INT properties, while FLOAT properties have their own set below. */
EXPORT int vyn_property_int_max(vyn_property_t *p);
EXPORT int vyn_property_int_step(vyn_property_t *p);
EXPORT enum vyn_number_type vyn_property_int_type(vyn_property_t *p);
EXPORT const char *vyn_property_int_suffix(vyn_property_t *p);
/* Replaces min, max and step together, so a caller that changes one must pass the other two again,
   for example (0, 100, 5). */
EXPORT void vyn_property_int_set_limits(vyn_property_t *p, int min, int max, int step);
EXPORT void vyn_property_int_set_suffix(vyn_property_t *p, const char *suffix);

EXPORT double vyn_property_float_min(vyn_property_t *p);
EXPORT double vyn_property_float_max(vyn_property_t *p);
EXPORT double vyn_property_float_step(vyn_property_t *p);
EXPORT enum vyn_number_type vyn_property_float_type(vyn_property_t *p);
EXPORT const char *vyn_property_float_suffix(vyn_property_t *p);
/* Replaces all three float limits at once, like the int version. */
EXPORT void vyn_property_float_set_limits(vyn_property_t *p, double min, double max, double step);
EXPORT void vyn_property_float_set_suffix(vyn_property_t *p, const char *suffix);

EXPORT enum vyn_text_type vyn_property_text_type(vyn_property_t *p);
EXPORT bool vyn_property_text_monospace(vyn_property_t *p);
EXPORT enum vyn_text_info_type vyn_property_text_info_type(vyn_property_t *p);
EXPORT bool vyn_property_text_info_word_wrap(vyn_property_t *p);
/* Setters for TEXT properties; the info type and word wrap concern the INFO text type. */
EXPORT void vyn_property_text_set_monospace(vyn_property_t *p, bool monospace);
EXPORT void vyn_property_text_set_info_type(vyn_property_t *p, enum vyn_text_info_type type);
EXPORT void vyn_property_text_set_info_word_wrap(vyn_property_t *p, bool word_wrap);

EXPORT enum vyn_path_type vyn_property_path_type(vyn_property_t *p);
EXPORT const char *vyn_property_path_filter(vyn_property_t *p);
EXPORT const char *vyn_property_path_default_path(vyn_property_t *p);

/* List properties: the format fixed at creation governs every adder and item getter below. */
EXPORT enum vyn_combo_type vyn_property_list_type(vyn_property_t *p);
EXPORT enum vyn_combo_format vyn_property_list_format(vyn_property_t *p);
/* Adders answer the new item's index, or (size_t)-1 when the format differs. */
EXPORT size_t vyn_property_list_add_string(vyn_property_t *p, const char *name, const char *val);
EXPORT size_t vyn_property_list_add_int(vyn_property_t *p, const char *name, long long val);
EXPORT size_t vyn_property_list_add_float(vyn_property_t *p, const char *name, double val);
/* The insert functions return nothing, so unlike the adders they give no signal when the format
   does not match. */
EXPORT void vyn_property_list_insert_string(vyn_property_t *p, size_t idx, const char *name, const char *val);
EXPORT void vyn_property_list_insert_int(vyn_property_t *p, size_t idx, const char *name, long long val);
EXPORT void vyn_property_list_insert_float(vyn_property_t *p, size_t idx, const char *name, double val);
/* Marks one item by index without removing it; vyn_property_list_item_disabled reads the mark
   back. */
EXPORT void vyn_property_list_item_disable(vyn_property_t *p, size_t idx, bool disabled);
EXPORT void vyn_property_list_item_remove(vyn_property_t *p, size_t idx);
EXPORT void vyn_property_list_clear(vyn_property_t *p);
/* Item indexes for the getters below run from 0 to count - 1. */
EXPORT size_t vyn_property_list_item_count(vyn_property_t *p);
EXPORT bool vyn_property_list_item_disabled(vyn_property_t *p, size_t idx);
EXPORT const char *vyn_property_list_item_name(vyn_property_t *p, size_t idx);
/* Use only the getter that matches vyn_property_list_format. */
EXPORT const char *vyn_property_list_item_string(vyn_property_t *p, size_t idx);
EXPORT long long vyn_property_list_item_int(vyn_property_t *p, size_t idx);
EXPORT double vyn_property_list_item_float(vyn_property_t *p, size_t idx);

EXPORT enum vyn_button_type vyn_property_button_type(vyn_property_t *p);
EXPORT const char *vyn_property_button_url(vyn_property_t *p);
/* A URL button needs both this type and a URL set with vyn_property_button_set_url. */
EXPORT void vyn_property_button_set_type(vyn_property_t *p, enum vyn_button_type type);
EXPORT void vyn_property_button_set_url(vyn_property_t *p, const char *url);

/* Answers the new item's index; the name and value are read back at that index. */
EXPORT size_t vyn_property_button_group_add_item(vyn_property_t *p, const char *name, const char *val);
EXPORT size_t vyn_property_button_group_item_count(vyn_property_t *p);
EXPORT const char *vyn_property_button_group_item_name(vyn_property_t *p, size_t idx);
EXPORT const char *vyn_property_button_group_item_string(vyn_property_t *p, size_t idx);

EXPORT enum vyn_editable_list_type vyn_property_editable_list_type(vyn_property_t *p);
EXPORT const char *vyn_property_editable_list_filter(vyn_property_t *p);
EXPORT const char *vyn_property_editable_list_default_path(vyn_property_t *p);

EXPORT void vyn_property_frame_rate_clear(vyn_property_t *p);
/* Options and fps ranges are separate lists, each with its own count and index space. */
EXPORT size_t vyn_property_frame_rate_option_add(vyn_property_t *p, const char *name, const char *description);
/* Stores min and max as one pair, read back at the same index with fps_range_min and
   fps_range_max. */
EXPORT size_t vyn_property_frame_rate_fps_range_add(vyn_property_t *p, struct media_frames_per_second min,
                                                    struct media_frames_per_second max);
EXPORT size_t vyn_property_frame_rate_options_count(vyn_property_t *p);
EXPORT const char *vyn_property_frame_rate_option_name(vyn_property_t *p, size_t idx);
EXPORT const char *vyn_property_frame_rate_option_description(vyn_property_t *p, size_t idx);
EXPORT size_t vyn_property_frame_rate_fps_ranges_count(vyn_property_t *p);
EXPORT struct media_frames_per_second vyn_property_frame_rate_fps_range_min(vyn_property_t *p, size_t idx);
EXPORT struct media_frames_per_second vyn_property_frame_rate_fps_range_max(vyn_property_t *p, size_t idx);

EXPORT enum vyn_group_type vyn_property_group_type(vyn_property_t *p);
/* The returned list is owned by the group, so it must not be destroyed separately. Names added to
   it must stay unique across the whole tree that the group belongs to. */
EXPORT vyn_properties_t *vyn_property_group_content(vyn_property_t *p);

#ifdef __cplusplus
}
#endif
