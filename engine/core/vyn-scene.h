#pragma once

/* Scenes, groups and scene items. A scene is the data of a source of the
 * "scene" type; a group is a source of the "group" type whose data is a scene
 * too, shown as one item of another scene. Items are listed bottom-most first.
 *
 * Signals on a scene's (or group's) source, each with "scene":
 * "item_add" ("item"), "item_remove" ("item"), "reorder", "refresh",
 * "item_select" / "item_deselect" ("item"), "item_visible" ("item",
 * "visible"), "item_locked" ("item", "locked"), "item_transform" ("item").
 * A change inside a group raises "reorder" on the group's source and on the
 * scene that holds the group. */

#include <core/vyn-defs.h>
#include <graphics/matrix4.h>
#include <graphics/vec2.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vyn_data vyn_data_t;
typedef struct vyn_data_array vyn_data_array_t;

struct vyn_transform_info {
    struct vec2 pos;
    float rot; /* degrees */
    struct vec2 scale;
    uint32_t alignment;
    enum vyn_bounds_type bounds_type;
    uint32_t bounds_alignment;
    struct vec2 bounds;
};

/* In source pixels, each side from 0 to VYN_SCENEITEM_CROP_MAX: the engine
 * keeps a side outside that range at its nearest end. */
#define VYN_SCENEITEM_CROP_MAX 100000
struct vyn_sceneitem_crop {
    int left;
    int top;
    int right;
    int bottom;
};

struct vyn_sceneitem_order_info {
    vyn_sceneitem_t *group; /* the group item the item belongs to, or null */
    vyn_sceneitem_t *item;
};

/* ------------------------------------------------------------------------- */
/* Scenes */

/* New reference; raises the global "source_create" before returning. */
EXPORT vyn_scene_t *vyn_scene_create(const char *name);
/* The name may be null. */
EXPORT vyn_scene_t *vyn_scene_create_private(const char *name);
/* Type 0 and 1 give a listed scene, 2 and 3 a private one; with 1 and 3 the
 * items show copies of the sources (private copies for 3), with 0 and 2 the
 * same sources. Groups are always copied. New reference. */
EXPORT vyn_scene_t *vyn_scene_duplicate(vyn_scene_t *scene, const char *name, enum vyn_scene_duplicate_type type);

EXPORT vyn_scene_t *vyn_scene_get_ref(vyn_scene_t *scene);
EXPORT void vyn_scene_addref(vyn_scene_t *scene);
EXPORT void vyn_scene_release(vyn_scene_t *scene);

/* Borrowed. vyn_scene_from_source answers null for a group. */
EXPORT vyn_source_t *vyn_scene_get_source(const vyn_scene_t *scene);
EXPORT vyn_scene_t *vyn_scene_from_source(const vyn_source_t *source);
EXPORT vyn_scene_t *vyn_group_from_source(const vyn_source_t *source);
EXPORT bool vyn_scene_is_group(const vyn_scene_t *scene);

typedef bool (*vyn_scene_enum_items_cb)(vyn_scene_t *scene, vyn_sceneitem_t *item, void *param);
/* Top level only, bottom-most item first; stops when the callback answers
 * false. */
EXPORT void vyn_scene_enum_items(vyn_scene_t *scene, vyn_scene_enum_items_cb callback, void *param);

/* A new item on top (borrowed: it belongs to the scene); null when refused
 * (a cycle, or a group that the scene already holds). */
EXPORT vyn_sceneitem_t *vyn_scene_add(vyn_scene_t *scene, vyn_source_t *source);
/* An empty group on top (borrowed), or null. */
EXPORT vyn_sceneitem_t *vyn_scene_add_group(vyn_scene_t *scene, const char *name);
/* A group on top holding the given items of the scene (listed bottom to top);
 * null when refused. */
EXPORT vyn_sceneitem_t *vyn_scene_insert_group(vyn_scene_t *scene, const char *name, vyn_sceneitem_t **items,
                                               size_t count);
EXPORT vyn_sceneitem_t *vyn_scene_get_group(vyn_scene_t *scene, const char *name);

/* Borrowed. find_source looks at the top level only; the others search the
 * groups' items too. */
EXPORT vyn_sceneitem_t *vyn_scene_find_source(vyn_scene_t *scene, const char *name);
EXPORT vyn_sceneitem_t *vyn_scene_find_source_recursive(vyn_scene_t *scene, const char *name);
EXPORT vyn_sceneitem_t *vyn_scene_find_sceneitem_by_id(vyn_scene_t *scene, int64_t id);
/* New item reference, or null; groups' items included. */
EXPORT vyn_sceneitem_t *vyn_scene_sceneitem_from_source(vyn_scene_t *scene, vyn_source_t *source);

/* Removes the items whose sources were removed. */
EXPORT void vyn_scene_prune_sources(vyn_scene_t *scene);

/* Order and group membership in one step, bottom first: each group's entry
 * is followed directly by its members. The list must name every item of the
 * scene and of its groups once; otherwise nothing changes and the answer is
 * false. */
EXPORT bool vyn_scene_reorder_items2(vyn_scene_t *scene, struct vyn_sceneitem_order_info *item_order,
                                     size_t item_order_size);
EXPORT bool vyn_scene_reorder_items(vyn_scene_t *scene, vyn_sceneitem_t *const *item_order, size_t item_order_size);

typedef void (*vyn_scene_atomic_update_func)(void *data, vyn_scene_t *scene);
/* Runs func with the scene locked: no other thread sees a half-done change. */
EXPORT void vyn_scene_atomic_update(vyn_scene_t *scene, vyn_scene_atomic_update_func func, void *data);

/* Re-adds saved items (records as the scene saves them) on top, in order. */
EXPORT void vyn_sceneitems_add(vyn_scene_t *scene, vyn_data_array_t *items);

/* {"scene_name", "items_info": [...]}: the transforms of all items, or of the
 * selected ones. New reference. */
EXPORT vyn_data_t *vyn_scene_save_transform_states(vyn_scene_t *scene, bool all_items);
/* Restores the transforms of the scene the text names. */
EXPORT void vyn_scene_load_transform_states(const char *state);

/* ------------------------------------------------------------------------- */
/* Scene items */

EXPORT void vyn_sceneitem_addref(vyn_sceneitem_t *item);
EXPORT void vyn_sceneitem_release(vyn_sceneitem_t *item);
EXPORT void vyn_sceneitem_remove(vyn_sceneitem_t *item);
EXPORT bool vyn_sceneitem_removed(const vyn_sceneitem_t *item);

/* Borrowed. The scene of a group member is the group's scene; null once the
 * item was removed. */
EXPORT vyn_scene_t *vyn_sceneitem_get_scene(const vyn_sceneitem_t *item);
EXPORT vyn_source_t *vyn_sceneitem_get_source(const vyn_sceneitem_t *item);

EXPORT int64_t vyn_sceneitem_get_id(const vyn_sceneitem_t *item);
/* Ids are unique within a scene (groups included); a taken id is refused. */
EXPORT void vyn_sceneitem_set_id(vyn_sceneitem_t *item, int64_t id);

EXPORT void vyn_sceneitem_select(vyn_sceneitem_t *item, bool select);
EXPORT bool vyn_sceneitem_selected(const vyn_sceneitem_t *item);
EXPORT bool vyn_sceneitem_visible(const vyn_sceneitem_t *item);
EXPORT void vyn_sceneitem_set_visible(vyn_sceneitem_t *item, bool visible);
EXPORT bool vyn_sceneitem_locked(const vyn_sceneitem_t *item);
EXPORT void vyn_sceneitem_set_locked(vyn_sceneitem_t *item, bool lock);

EXPORT void vyn_sceneitem_set_order(vyn_sceneitem_t *item, enum vyn_order_movement movement);
/* 0 is the bottom. */
EXPORT void vyn_sceneitem_set_order_position(vyn_sceneitem_t *item, int position);
EXPORT int vyn_sceneitem_get_order_position(vyn_sceneitem_t *item);

EXPORT bool vyn_sceneitem_is_group(vyn_sceneitem_t *item);
EXPORT vyn_scene_t *vyn_sceneitem_group_get_scene(const vyn_sceneitem_t *group);
EXPORT void vyn_sceneitem_group_enum_items(vyn_sceneitem_t *group, vyn_scene_enum_items_cb callback, void *param);
/* Moves the group's items into the group's scene, in place, and removes the
 * group. */
EXPORT void vyn_sceneitem_group_ungroup(vyn_sceneitem_t *group);
/* Moves an item of the group's parent scene into the group, and out again. */
EXPORT void vyn_sceneitem_group_add_item(vyn_sceneitem_t *group, vyn_sceneitem_t *item);
EXPORT void vyn_sceneitem_group_remove_item(vyn_sceneitem_t *group, vyn_sceneitem_t *item);
/* The group item of the scene that holds the item, or null. */
EXPORT vyn_sceneitem_t *vyn_sceneitem_get_group(vyn_scene_t *scene, vyn_sceneitem_t *item);

/* Transforms. Every change raises "item_transform". */
EXPORT void vyn_sceneitem_set_pos(vyn_sceneitem_t *item, const struct vec2 *pos);
EXPORT void vyn_sceneitem_get_pos(const vyn_sceneitem_t *item, struct vec2 *pos);
EXPORT void vyn_sceneitem_set_rot(vyn_sceneitem_t *item, float rot_deg);
EXPORT float vyn_sceneitem_get_rot(const vyn_sceneitem_t *item);
EXPORT void vyn_sceneitem_set_scale(vyn_sceneitem_t *item, const struct vec2 *scale);
EXPORT void vyn_sceneitem_get_scale(const vyn_sceneitem_t *item, struct vec2 *scale);
EXPORT void vyn_sceneitem_set_alignment(vyn_sceneitem_t *item, uint32_t alignment);
EXPORT uint32_t vyn_sceneitem_get_alignment(const vyn_sceneitem_t *item);
EXPORT void vyn_sceneitem_set_bounds_type(vyn_sceneitem_t *item, enum vyn_bounds_type type);
EXPORT enum vyn_bounds_type vyn_sceneitem_get_bounds_type(const vyn_sceneitem_t *item);
EXPORT void vyn_sceneitem_set_bounds_alignment(vyn_sceneitem_t *item, uint32_t alignment);
EXPORT uint32_t vyn_sceneitem_get_bounds_alignment(const vyn_sceneitem_t *item);
EXPORT void vyn_sceneitem_set_bounds(vyn_sceneitem_t *item, const struct vec2 *bounds);
EXPORT void vyn_sceneitem_get_bounds(const vyn_sceneitem_t *item, struct vec2 *bounds);
EXPORT void vyn_sceneitem_set_info(vyn_sceneitem_t *item, const struct vyn_transform_info *info);
EXPORT void vyn_sceneitem_get_info(const vyn_sceneitem_t *item, struct vyn_transform_info *info);
EXPORT void vyn_sceneitem_set_crop(vyn_sceneitem_t *item, const struct vyn_sceneitem_crop *crop);
EXPORT void vyn_sceneitem_get_crop(const vyn_sceneitem_t *item, struct vyn_sceneitem_crop *crop);

/* The box maps the unit square onto the item's box (crop, scale, rotation
 * included); the draw transform maps source pixels (a group's space) into
 * the parent. The box scale is the box size in the parent's pixels. */
EXPORT void vyn_sceneitem_get_draw_transform(const vyn_sceneitem_t *item, struct matrix4 *transform);
EXPORT void vyn_sceneitem_get_box_transform(const vyn_sceneitem_t *item, struct matrix4 *transform);
EXPORT void vyn_sceneitem_get_box_scale(const vyn_sceneitem_t *item, struct vec2 *scale);
EXPORT void vyn_sceneitem_force_update_transform(vyn_sceneitem_t *item);

/* Between begin and end, changes are stored and applied together at the
 * end. Nests. */
EXPORT void vyn_sceneitem_defer_update_begin(vyn_sceneitem_t *item);
EXPORT void vyn_sceneitem_defer_update_end(vyn_sceneitem_t *item);
/* For a group member or a group: the group's box is recomputed once, at the
 * end. */
EXPORT void vyn_sceneitem_defer_group_resize_begin(vyn_sceneitem_t *item);
EXPORT void vyn_sceneitem_defer_group_resize_end(vyn_sceneitem_t *item);

EXPORT void vyn_sceneitem_set_scale_filter(vyn_sceneitem_t *item, enum vyn_scale_type filter);
EXPORT enum vyn_scale_type vyn_sceneitem_get_scale_filter(const vyn_sceneitem_t *item);
EXPORT void vyn_sceneitem_set_blending_mode(vyn_sceneitem_t *item, enum vyn_blending_type type);
EXPORT enum vyn_blending_type vyn_sceneitem_get_blending_mode(const vyn_sceneitem_t *item);
EXPORT void vyn_sceneitem_set_blending_method(vyn_sceneitem_t *item, enum vyn_blending_method method);
EXPORT enum vyn_blending_method vyn_sceneitem_get_blending_method(const vyn_sceneitem_t *item);

/* New reference to the item's own settings, saved with the scene. */
EXPORT vyn_data_t *vyn_sceneitem_get_private_settings(vyn_sceneitem_t *item);

/* Show and hide transitions: the item keeps the given (private) transition;
 * null clears it. The getter is borrowed. Making the item visible plays the
 * show transition towards its source, hiding it plays the hide transition
 * away from it (300 ms when the duration is unset). */
EXPORT void vyn_sceneitem_set_transition(vyn_sceneitem_t *item, bool show, vyn_source_t *transition);
EXPORT vyn_source_t *vyn_sceneitem_get_transition(const vyn_sceneitem_t *item, bool show);
EXPORT void vyn_sceneitem_set_transition_duration(vyn_sceneitem_t *item, bool show, uint32_t duration_ms);
EXPORT uint32_t vyn_sceneitem_get_transition_duration(const vyn_sceneitem_t *item, bool show);
/* {"id", "name", "transition" (settings), "duration"} of one direction. */
EXPORT vyn_data_t *vyn_sceneitem_transition_save(vyn_sceneitem_t *item, bool show);
EXPORT void vyn_sceneitem_transition_load(vyn_sceneitem_t *item, vyn_data_t *data, bool show);

#ifdef __cplusplus
}
#endif
