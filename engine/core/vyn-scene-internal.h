#pragma once

/* Internals shared by the scene and scene-item parts. C++ only. */

#include <core/vyn-hotkey.h>
#include <core/vyn-internal.h>
#include <core/vyn-scene.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

/* All scenes share one re-entrant lock: items move between a scene and its
 * groups, and every reader sees a whole change. Sources are never created
 * while it is held ("source_create" handlers may wait for other threads). */
std::recursive_mutex &vyn_scene_mutex();
using VynSceneLock = std::lock_guard<std::recursive_mutex>;

struct vyn_scene {
    VYN_BMEM_ALLOCATED
    vyn_source_t *source = nullptr; /* borrowed: the scene is the source's data */
    bool is_group = false;
    /* Bottom-most first; the scene holds one reference of each item. */
    std::vector<vyn_sceneitem_t *> items;
    int64_t id_counter = 0;
    /* For a group: its size in its own pixels, and the item that shows it. */
    uint32_t cx = 0;
    uint32_t cy = 0;
    vyn_sceneitem_t *group_item = nullptr;
    /* Items whose sources are active children of this scene's source (see
     * vyn_sceneitem_update_activity). */
    std::vector<vyn_sceneitem_t *> active_items;
    /* For a scene at the top of its chain: its items and its groups' items
     * by id. Valid while index_generation is the current generation of the
     * scene trees (see vyn_scene_trees_changed). */
    std::unordered_map<int64_t, vyn_sceneitem_t *> items_by_id;
    uint64_t index_generation = 0;
    /* A scene above this one in its chain (or itself), where the search for
     * the top of the chain goes on; trusted while no group has left the
     * scene holding it since (see vyn_scene_root). */
    vyn_scene_t *chain_hint = nullptr;
    uint64_t chain_hint_generation = 0;
};

struct vyn_scene_item {
    VYN_BMEM_ALLOCATED
    std::atomic<long> refs{1};
    vyn_scene_t *parent = nullptr;
    vyn_source_t *source = nullptr; /* strong reference */
    int64_t id = 0;
    bool removed = false;
    bool is_group = false;

    bool visible = true;
    bool locked = false;
    bool selected = false;

    struct vec2 pos {
    };
    struct vec2 scale {
        1.0f, 1.0f
    };
    float rot = 0.0f;
    uint32_t align = VYN_ALIGN_TOP | VYN_ALIGN_LEFT;
    enum vyn_bounds_type bounds_type = VYN_BOUNDS_NONE;
    uint32_t bounds_align = VYN_ALIGN_CENTER;
    struct vec2 bounds {
    };
    struct vyn_sceneitem_crop crop {
    };
    enum vyn_scale_type scale_filter = VYN_SCALE_DISABLE;
    enum vyn_blending_type blend_type = VYN_BLEND_NORMAL;
    enum vyn_blending_method blend_method = VYN_BLEND_METHOD_DEFAULT;

    struct matrix4 draw_transform {
    };
    struct matrix4 box_transform {
    };
    struct vec2 box_scale {
    };
    uint32_t last_width = 0;
    uint32_t last_height = 0;

    int defer_update = 0;
    bool update_pending = false;
    int defer_group_resize = 0;

    vyn_data_t *private_settings = nullptr;
    vyn_source_t *show_transition = nullptr;
    vyn_source_t *hide_transition = nullptr;
    /* The saved record of a show or hide transition whose type this engine
     * lacks: written again until the item gets another transition. */
    vyn_data_t *kept_show_transition = nullptr;
    vyn_data_t *kept_hide_transition = nullptr;
    uint32_t show_transition_duration = 0;
    uint32_t hide_transition_duration = 0;

    vyn_hotkey_pair_id toggle_visibility = VYN_INVALID_HOTKEY_PAIR_ID;
    /* The scene or group source the show and hide keys are registered
     * under (and saved with); not a reference. */
    vyn_source_t *hotkeys_owner = nullptr;
    bool signals_connected = false;
    /* The item's source is an active child of this scene source (the item
     * is visible in a scene): it follows the scene's active and showing
     * state. */
    vyn_source_t *active_parent = nullptr;
};

/* A number of an item's record that a float cannot hold (past its range,
 * not finite, or no number at all) would be written as null and read back
 * as 0, and an item scaled by 0 vanishes: the value's default takes its
 * place, and the log names the item, the value and the default. The
 * collection's records of items and the transform states that undo puts
 * back are written and read through it. */
class FiniteFloats
{
public:
    FiniteFloats(const char *func_, const vyn_sceneitem_t *item_, const char *scene_)
        : func(func_), item(vyn_source_get_name(item_->source)), scene(scene_ ? scene_ : "")
    {
    }

    float Keep(double value, float fallback, const char *what)
    {
        float kept = (float)value;
        if (std::isfinite(kept))
            return kept;
        char text[32];
        snprintf(text, sizeof(text), "%g", value);
        Replaced(what, text, fallback);
        return fallback;
    }

    /* A record's value: absent keeps `current`; present, it must be a number
     * a float holds. */
    float Read(vyn_data_t *data, const char *key, float current, float fallback, const char *what)
    {
        enum vyn_data_user_kind kind = vyn_data_get_user_kind(data, key);
        if (kind == VYN_DATA_USER_NONE)
            return current;
        if (kind == VYN_DATA_USER_INT || kind == VYN_DATA_USER_DOUBLE)
            return Keep(vyn_data_get_double(data, key), fallback, what);
        Replaced(what, kind == VYN_DATA_USER_NULL ? "null" : "(no number)", fallback);
        return fallback;
    }

    void ReadVec2(vyn_data_t *data, const char *key, struct vec2 *v, float fallback, const char *what)
    {
        vyn_data_t *obj = vyn_data_get_obj(data, key);
        if (!obj)
            return;
        std::string name = what;
        v->x = Read(obj, "x", 0.0f, fallback, (name + " x").c_str());
        v->y = Read(obj, "y", 0.0f, fallback, (name + " y").c_str());
        vyn_data_release(obj);
    }

    struct vec2 KeepVec2(const struct vec2 &v, float fallback, const char *what)
    {
        std::string name = what;
        struct vec2 kept;
        kept.x = Keep(v.x, fallback, (name + " x").c_str());
        kept.y = Keep(v.y, fallback, (name + " y").c_str());
        return kept;
    }

    bool AnyReplaced() const { return replaced; }

private:
    const char *func;
    const char *item;
    const char *scene;
    bool replaced = false;

    void Replaced(const char *what, const char *value, float fallback)
    {
        blog(LOG_WARNING, "%s: item '%s' of '%s': %s %s cannot be kept as a float; %g takes its place", func, item,
             scene, what, value, (double)fallback);
        replaced = true;
    }
};

/* Texts for the show and hide hotkeys of an item ("Show '%1'"). */
std::string vyn_hotkeys_sceneitem_description(bool show, const char *source_name);

/* --- Items (vyn-scene-item.cpp) --- */

/* A new item (one reference, for the scene) showing the source, not yet in
 * a scene; null when the source is going away. */
vyn_sceneitem_t *vyn_sceneitem_create(vyn_source_t *source);
/* Connects the item to its source's signals and registers its hotkeys; call
 * without the scene lock, once the item is in its scene. */
void vyn_sceneitem_attach(vyn_sceneitem_t *item);
/* Undoes vyn_sceneitem_attach; call without the scene lock. */
void vyn_sceneitem_detach(vyn_sceneitem_t *item);
/* After the item moved between a scene and one of its groups: registers its
 * show and hide keys under the scene or group that now holds it (which
 * saves them), keeping their bindings. Call without the scene lock. */
void vyn_sceneitem_rehome_hotkeys(vyn_sceneitem_t *item);
/* Recomputes the item's matrices; raises "item_transform" and resizes its
 * group unless deferred. Scene lock held. */
void vyn_sceneitem_update_transform(vyn_sceneitem_t *item, bool signal);
/* Recomputes a group's size from its items, keeping them in place. */
void vyn_sceneitem_resize_group(vyn_sceneitem_t *group);
/* Converts the item's transform between a group's space and the group's
 * parent's space. */
void vyn_sceneitem_apply_group_transform(vyn_sceneitem_t *item, vyn_sceneitem_t *group);
void vyn_sceneitem_remove_group_transform(vyn_sceneitem_t *item, vyn_sceneitem_t *group);
/* Copies every property but the source, the scene and the hotkeys. */
void vyn_sceneitem_copy_state(vyn_sceneitem_t *dst, const vyn_sceneitem_t *src);
/* The item as saved in a scene's "items", and back. */
/* A side's crop as an item keeps it. Larger than any source's side (as far
 * as the transform dialog goes), and small enough that a size less the two
 * sides of an axis stays far inside an int; a negative side crops nothing. */
int vyn_sceneitem_crop_side(long long value);
vyn_data_t *vyn_sceneitem_save(vyn_sceneitem_t *item);
/* `scene_name` names the scene in the log lines of values it cannot keep. */
void vyn_sceneitem_load_state(vyn_sceneitem_t *item, vyn_data_t *data, const char *scene_name);

/* --- Scenes (vyn-scene.cpp) --- */

/* Raises a scene signal with "scene" (and "item" when not null). */
void vyn_scene_signal(vyn_scene_t *scene, const char *signal, vyn_sceneitem_t *item);
void vyn_scene_signal_bool(vyn_scene_t *scene, const char *signal, vyn_sceneitem_t *item, const char *name, bool value);
/* "reorder" on the scene, and on the scene holding it when it is a group. */
void vyn_scene_signal_reorder(vyn_scene_t *scene);
/* The scene's items, bottom first, each with a new reference. */
std::vector<vyn_sceneitem_t *> vyn_scene_item_refs(vyn_scene_t *scene);
/* The same, appended to `out`: storage kept by the caller is reused. */
void vyn_scene_append_item_refs(vyn_scene_t *scene, std::vector<vyn_sceneitem_t *> &out);
/* The scene at the top of a group's chain. Scene lock held. */
vyn_scene_t *vyn_scene_root(vyn_scene_t *scene);
/* Items moved between scenes and groups, or ids changed, other than by
 * adding or removing an item: the id indexes are built again when next
 * needed, and so are the chain hints. Scene lock held. */
void vyn_scene_trees_changed(void);
/* Makes the item's source an active child of its scene's source while the
 * item is visible in the scene, and stops that otherwise. Call without the
 * scene lock. */
void vyn_sceneitem_update_activity(vyn_sceneitem_t *item);

/* --- Graphics (vyn-scene-render.cpp) --- */

/* The canvas size (the video base size; 1920x1080 without video). */
uint32_t vyn_scene_canvas_width(void);
uint32_t vyn_scene_canvas_height(void);
/* The scene types' video_tick. */
void vyn_scene_video_tick(void *data, float seconds);
