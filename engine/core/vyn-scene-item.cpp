/* Scene items: state, transforms, groups' geometry, hotkeys and records. */

#include <core/vyn-scene-internal.h>

#include <callback/signal.h>
#include <data/vyn-data-reserved.h>
#include <data/vyn-data.h>
#include <graphics/math-defs.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>

namespace
{

// Logs a warning that names the calling function when the item is null and hands the pointer back
// unchanged. The log stops nothing: each caller must test the result itself.
const vyn_sceneitem_t *check_item(const vyn_sceneitem_t *item, const char *func)
{
    if (!item)
        blog(LOG_WARNING, "%s: null '%s' parameter", func, "item");
    return item;
}

// Makes the calling function return `ret` when the item is null; `ret` is left empty in void
// functions. The do/while(0) wrapper keeps the macro a single statement, so it is safe after an
// unbraced if.
#define CHECK_ITEM(item, ret)                                                                                          \
    do {                                                                                                               \
        if (!check_item(item, __func__))                                                                               \
            return ret;                                                                                                \
    } while (0)

// Every transform setter goes through this: it checks the item, takes the scene lock, runs the
// statement (which may be a braced block) and recomputes the matrices with the signal on. So each
// setter raises "item_transform" and resizes the owning group unless either is deferred. The lock
// is still held during that update.
#define SET_TRANSFORM(item, statement)                                                                                 \
    do {                                                                                                               \
        CHECK_ITEM(item, );                                                                                            \
        VynSceneLock lock(vyn_scene_mutex());                                                                          \
        statement;                                                                                                     \
        vyn_sceneitem_update_transform(item, true);                                                                    \
    } while (0)

// Makes up the whole body of a getter: it returns the field as read under the scene lock, or
// `fallback` for a null item.
#define GET_FIELD(item, field, fallback)                                                                               \
    do {                                                                                                               \
        CHECK_ITEM(item, fallback);                                                                                    \
        VynSceneLock lock(vyn_scene_mutex());                                                                          \
        return item->field;                                                                                            \
    } while (0)

// Moves v to the alignment point of a cx by cy box: by the full size for right or bottom, by
// nothing for left or top, and by half when neither flag of an axis is set. For example,
// VYN_ALIGN_TOP alone on a 100x50 box adds 50 to x and 0 to y. RIGHT wins when LEFT and RIGHT are
// both set.
void add_alignment(struct vec2 *v, uint32_t align, float cx, float cy)
{
    if (align & VYN_ALIGN_RIGHT)
        v->x += cx;
    else if ((align & VYN_ALIGN_LEFT) == 0)
        v->x += cx / 2.0f;

    if (align & VYN_ALIGN_BOTTOM)
        v->y += cy;
    else if ((align & VYN_ALIGN_TOP) == 0)
        v->y += cy / 2.0f;
}

// A group item's size is the group's stored cx, which resize_group_now keeps, rather than a size
// reported by the source. It is 0 when the source no longer has a group scene.
uint32_t source_width(vyn_sceneitem_t *item)
{
    if (item->is_group) {
        vyn_scene_t *group = vyn_group_from_source(item->source);
        return group ? group->cx : 0;
    }
    return vyn_source_get_width(item->source);
}

uint32_t source_height(vyn_sceneitem_t *item)
{
    if (item->is_group) {
        vyn_scene_t *group = vyn_group_from_source(item->source);
        return group ? group->cy : 0;
    }
    return vyn_source_get_height(item->source);
}

/* Scales for a bounds type; cx and cy become the bounds. */
void calculate_bounds(const vyn_sceneitem_t *item, struct vec2 *origin, struct vec2 *scale, float *cx, float *cy)
{
    // The displayed size before bounds are applied. Magnitudes are used so that a flipped scale
    // still compares as positive against the bounds.
    float width = *cx * fabsf(scale->x);
    float height = *cy * fabsf(scale->y);
    enum vyn_bounds_type type = item->bounds_type;

    // With a zero scaled size (an empty source or a zero scale) no factor can be computed. The
    // scale then stays as it is and only the bounds alignment below applies.
    if (width > 0.0f && height > 0.0f) {
        float item_aspect = width / height;
        float bounds_aspect = item->bounds.y != 0.0f ? item->bounds.x / item->bounds.y : 0.0f;

        // MAX_ONLY leaves the scale alone while the item fits inside the bounds and acts as
        // SCALE_INNER once either side is larger. For example, 1920x1080 in 1280x720 bounds is
        // scaled by 2/3.
        if (type == VYN_BOUNDS_MAX_ONLY && (width > item->bounds.x || height > item->bounds.y))
            type = VYN_BOUNDS_SCALE_INNER;

        if (type == VYN_BOUNDS_SCALE_INNER || type == VYN_BOUNDS_SCALE_OUTER) {
            // Example: an item of 200x100 (aspect 2) in bounds of 100x100 (aspect 1). Because 1 <
            // 2, INNER uses the width: the factor is 100/200 = 0.5, giving 100x50 inside the
            // bounds. OUTER flips the choice: the factor is 100/100 = 1, giving 200x100 that
            // covers the bounds.
            bool use_width = bounds_aspect < item_aspect;
            if (type == VYN_BOUNDS_SCALE_OUTER)
                use_width = !use_width;
            vec2_mulf(scale, scale, use_width ? item->bounds.x / width : item->bounds.y / height);
        } else if (type == VYN_BOUNDS_SCALE_TO_WIDTH) {
            vec2_mulf(scale, scale, item->bounds.x / width);
        } else if (type == VYN_BOUNDS_SCALE_TO_HEIGHT) {
            vec2_mulf(scale, scale, item->bounds.y / height);
        } else if (type == VYN_BOUNDS_STRETCH) {
            // Each axis is fitted on its own to bounds / cropped size, so the old magnitude is
            // dropped. copysignf keeps the sign, so a flipped item stays flipped.
            scale->x = copysignf(item->bounds.x / *cx, scale->x);
            scale->y = copysignf(item->bounds.y / *cy, scale->y);
        }
    }

    // The size is recomputed from the final scale. A diff is the space left between the bounds and
    // the content, and it is negative when the content overflows. Example: bounds 100 wide,
    // content 50, centered. width_diff is 50, so origin.x gets -25 and the content starts 25
    // pixels into the box.
    width = *cx * scale->x;
    height = *cy * scale->y;
    float width_diff = item->bounds.x - fabsf(width);
    float height_diff = item->bounds.y - fabsf(height);
    *cx = item->bounds.x;
    *cy = item->bounds.y;
    // cx and cy now hold the bounds, so the caller's item alignment places the bounds box, not the
    // content.
    add_alignment(origin, item->bounds_align, -width_diff, -height_diff);
}

// The calls chain as follows. They scale about the source's top-left corner and shift by -origin,
// which puts the alignment point at zero. Then they rotate about that point and move it to pos. So
// pos is where the alignment point lands, and rotation turns the item around it.
void build_transform(struct matrix4 *m, const struct vec2 *scale, const struct vec2 *origin, float rot,
                     const struct vec2 *pos)
{
    matrix4_identity(m);
    matrix4_scale3f(m, m, scale->x, scale->y, 1.0f);
    matrix4_translate3f(m, m, -origin->x, -origin->y, 0.0f);
    matrix4_rotate_aa4f(m, m, 0.0f, 0.0f, 1.0f, RAD(rot));
    matrix4_translate3f(m, m, pos->x, pos->y, 0.0f);
}

// Treats the 2D point as z = 0 and keeps only x and y of the result.
void transform_point(struct vec2 *v, const struct matrix4 *m)
{
    struct vec3 in, out;
    vec3_set(&in, v->x, v->y, 0.0f);
    vec3_transform(&out, &in, m);
    v->x = out.x;
    v->y = out.y;
}

/* The scale and rotation of an item after its space's transform m. */
void transform_scale(struct vec2 *scale, const struct matrix4 *m)
{
    struct matrix4 linear, mat;
    // Clearing the translation row leaves only the linear part of m, so only scale and rotation
    // reach the item's scale.
    matrix4_copy(&linear, m);
    vec4_set(&linear.t, 0.0f, 0.0f, 0.0f, 1.0f);
    vec4_set(&mat.x, scale->x, 0.0f, 0.0f, 0.0f);
    vec4_set(&mat.y, 0.0f, scale->y, 0.0f, 0.0f);
    vec4_set(&mat.z, 0.0f, 0.0f, 1.0f, 0.0f);
    vec4_set(&mat.t, 0.0f, 0.0f, 0.0f, 1.0f);
    // The item's scale matrix times that linear part. Each row's length is the new magnitude along
    // that axis, and the sign comes from the old scale. Example: an unrotated group scaled by 2,
    // inverted, turns an item scale of (-1, 1) into (-0.5, 0.5). Rotation is carried separately
    // through rot in the group-transform functions.
    matrix4_mul(&mat, &mat, &linear);
    scale->x = vec4_len(&mat.x) * (scale->x > 0.0f ? 1.0f : -1.0f);
    scale->y = vec4_len(&mat.y) * (scale->y > 0.0f ? 1.0f : -1.0f);
}

// The group is deferred while it, or any item directly inside it, has a group-resize deferral
// open. It is also deferred when its source no longer has a group scene. Only direct children are
// checked, not deeper groups.
bool group_resize_deferred(vyn_sceneitem_t *group)
{
    if (group->defer_group_resize > 0)
        return true;
    vyn_scene_t *scene = vyn_group_from_source(group->source);
    if (!scene)
        return true;
    for (vyn_sceneitem_t *child : scene->items) {
        if (child->defer_group_resize > 0)
            return true;
    }
    return false;
}

/* The group that holds the item, when its scene is a group. */
vyn_sceneitem_t *owning_group(vyn_sceneitem_t *item)
{
    return item->parent && item->parent->is_group ? item->parent->group_item : nullptr;
}

// Reports true only when the press made the item visible. Key releases and presses on an item that
// is already visible report false. hide_pressed mirrors this.
bool show_pressed(void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed)
{
    auto *item = static_cast<vyn_sceneitem_t *>(data);
    if (!pressed || vyn_sceneitem_visible(item))
        return false;
    vyn_sceneitem_set_visible(item, true);
    return true;
}

bool hide_pressed(void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed)
{
    auto *item = static_cast<vyn_sceneitem_t *>(data);
    if (!pressed || !vyn_sceneitem_visible(item))
        return false;
    vyn_sceneitem_set_visible(item, false);
    return true;
}

// The source's "remove" signal removes the item from its scene. The reference taken in
// vyn_sceneitem_attach keeps `data` valid for as long as the connection lasts.
void item_source_removed(void *data, calldata_t *)
{
    vyn_sceneitem_remove(static_cast<vyn_sceneitem_t *>(data));
}

// The pair id is read under the lock because detach may clear it at any time. When the ids can no
// longer be found, nothing is renamed. Names and descriptions are built as register_toggle_hotkeys
// builds them, so renamed keys match freshly registered ones.
void item_source_renamed(void *data, calldata_t *)
{
    auto *item = static_cast<vyn_sceneitem_t *>(data);
    vyn_hotkey_pair_id pair;
    {
        VynSceneLock lock(vyn_scene_mutex());
        pair = item->toggle_visibility;
    }
    vyn_hotkey_id show_id, hide_id;
    if (!vyn_hotkey_pair_get_ids(pair, &show_id, &hide_id))
        return;
    const char *name = vyn_source_get_name(item->source);
    std::string show_name = std::string("libvyn.show_scene_item.") + (name ? name : "");
    std::string hide_name = std::string("libvyn.hide_scene_item.") + (name ? name : "");
    vyn_hotkey_set_name(show_id, show_name.c_str());
    vyn_hotkey_set_name(hide_id, hide_name.c_str());
    vyn_hotkey_set_description(show_id, vyn_hotkeys_sceneitem_description(true, name).c_str());
    vyn_hotkey_set_description(hide_id, vyn_hotkeys_sceneitem_description(false, name).c_str());
}

/* Registers the item's show and hide keys under the scene source that holds
 * it; items of private scenes have none. Without the scene lock. */
void register_toggle_hotkeys(vyn_sceneitem_t *item, vyn_source_t *scene_source)
{
    // An item without a scene source, or one in a private scene, keeps VYN_INVALID_HOTKEY_PAIR_ID.
    if (!scene_source || vyn_obj_is_private(scene_source))
        return;
    const char *name = vyn_source_get_name(item->source);
    std::string show_name = std::string("libvyn.show_scene_item.") + (name ? name : "");
    std::string hide_name = std::string("libvyn.hide_scene_item.") + (name ? name : "");
    // Registration runs outside the scene lock. The item is the data of both callbacks.
    vyn_hotkey_pair_id pair = vyn_hotkey_pair_register_source(
        scene_source, show_name.c_str(), vyn_hotkeys_sceneitem_description(true, name).c_str(), hide_name.c_str(),
        vyn_hotkeys_sceneitem_description(false, name).c_str(), show_pressed, hide_pressed, item, item);
    {
        VynSceneLock lock(vyn_scene_mutex());
        // vyn_sceneitem_detach clears signals_connected. If that happened while the keys were
        // being registered, the new pair is unregistered below instead of stored, so no key stays
        // registered for a detached item.
        if (item->signals_connected) {
            item->toggle_visibility = pair;
            item->hotkeys_owner = scene_source;
            return;
        }
    }
    /* Detached meanwhile. */
    vyn_hotkey_pair_unregister(pair);
}

// Writes v as a nested object with "x" and "y". This function's reference to that object is
// dropped once the object is stored in data.
void vec2_to_data(vyn_data_t *data, const char *name, const struct vec2 *v)
{
    vyn_data_t *obj = vyn_data_create();
    vyn_data_set_double(obj, "x", v->x);
    vyn_data_set_double(obj, "y", v->y);
    vyn_data_set_obj(data, name, obj);
    vyn_data_release(obj);
}

// Drops every reference the item holds, then frees it. It is reached only from
// vyn_sceneitem_release when the count reaches zero.
void destroy_item(vyn_sceneitem_t *item)
{
    vyn_source_release(item->show_transition);
    vyn_source_release(item->hide_transition);
    vyn_data_release(item->kept_show_transition);
    vyn_data_release(item->kept_hide_transition);
    vyn_data_release(item->private_settings);
    vyn_source_release(item->source);
    delete item;
}

} // namespace

/* ------------------------------------------------------------------------- */
/* Internals */

vyn_sceneitem_t *vyn_sceneitem_create(vyn_source_t *source)
{
    // The item takes its own strong reference to the source. When that reference cannot be had
    // (the source is going away), no item is made. Both matrices start as identity until the first
    // transform update.
    vyn_source_t *ref = vyn_source_get_ref(source);
    if (!ref)
        return nullptr;
    auto *item = new vyn_scene_item;
    item->source = ref;
    item->is_group = vyn_source_is_group(source);
    item->private_settings = vyn_data_create();
    matrix4_identity(&item->draw_transform);
    matrix4_identity(&item->box_transform);
    return item;
}

// The flag is set under the lock before any connection is made, so a second attach returns early
// and a concurrent detach sees the item as attached. The scene source is captured under the same
// lock.
void vyn_sceneitem_attach(vyn_sceneitem_t *item)
{
    vyn_source_t *scene_source;
    {
        VynSceneLock lock(vyn_scene_mutex());
        if (item->removed || !item->parent || item->signals_connected)
            return;
        item->signals_connected = true;
        scene_source = item->parent->source;
    }
    // The signal handlers use the item as their data. This reference keeps it alive until
    // vyn_sceneitem_detach disconnects them and drops it.
    vyn_sceneitem_addref(item); /* held by the connections */
    signal_handler_t *signals = vyn_source_get_signal_handler(item->source);
    signal_handler_connect(signals, "remove", item_source_removed, item);
    signal_handler_connect(signals, "rename", item_source_renamed, item);

    // Both steps need signals_connected to be true: register_toggle_hotkeys stores its pair only
    // then, and vyn_sceneitem_update_activity makes the source an active child only then.
    register_toggle_hotkeys(item, scene_source);
    vyn_sceneitem_update_activity(item);
}

// The flag and the hotkey fields are cleared under the lock, and the slower work runs after it is
// released. Because the flag is now false, vyn_sceneitem_update_activity drops the source as an
// active child. The release comes last, since it may destroy the item.
void vyn_sceneitem_detach(vyn_sceneitem_t *item)
{
    vyn_hotkey_pair_id pair;
    {
        VynSceneLock lock(vyn_scene_mutex());
        if (!item->signals_connected)
            return;
        item->signals_connected = false;
        pair = item->toggle_visibility;
        item->toggle_visibility = VYN_INVALID_HOTKEY_PAIR_ID;
        item->hotkeys_owner = nullptr;
    }
    vyn_hotkey_pair_unregister(pair);
    signal_handler_t *signals = vyn_source_get_signal_handler(item->source);
    signal_handler_disconnect(signals, "remove", item_source_removed, item);
    signal_handler_disconnect(signals, "rename", item_source_renamed, item);
    vyn_sceneitem_update_activity(item);
    vyn_sceneitem_release(item);
}

void vyn_sceneitem_rehome_hotkeys(vyn_sceneitem_t *item)
{
    vyn_source_t *owner;
    vyn_hotkey_pair_id old_pair;
    {
        VynSceneLock lock(vyn_scene_mutex());
        // Nothing is done when the item is not attached, is removed, has no scene, or its keys are
        // already registered under the current scene's source.
        if (!item->signals_connected || item->removed || !item->parent || item->parent->source == item->hotkeys_owner)
            return;
        owner = item->parent->source;
        old_pair = item->toggle_visibility;
        item->toggle_visibility = VYN_INVALID_HOTKEY_PAIR_ID;
        item->hotkeys_owner = nullptr;
    }
    /* The new owner saves the keys with its own record and finds them there
     * on the next load. */
    vyn_data_array_t *show = nullptr, *hide = nullptr;
    // The bindings are read from the old pair before it is unregistered, then loaded into the pair
    // registered under the new owner. The pair id is read back under the lock because
    // register_toggle_hotkeys stores it there.
    vyn_hotkey_pair_save(old_pair, &show, &hide);
    vyn_hotkey_pair_unregister(old_pair);
    register_toggle_hotkeys(item, owner);
    vyn_hotkey_pair_id pair;
    {
        VynSceneLock lock(vyn_scene_mutex());
        pair = item->toggle_visibility;
    }
    vyn_hotkey_pair_load(pair, show, hide);
    vyn_data_array_release(show);
    vyn_data_array_release(hide);
}

// Declared ahead so that resize_group_now can update children and a group without starting another
// group resize.
static void update_transform(vyn_sceneitem_t *item, bool signal, bool resize_group);

// The public entry point always lets the update resize the group that holds the item.
void vyn_sceneitem_update_transform(vyn_sceneitem_t *item, bool signal)
{
    update_transform(item, signal, true);
}

static void update_transform(vyn_sceneitem_t *item, bool signal, bool resize_group)
{
    // While an update is deferred, only the pending mark is kept. vyn_sceneitem_defer_update_end
    // later runs one update with the signal on, whatever `signal` was here.
    if (item->defer_update > 0) {
        item->update_pending = true;
        return;
    }
    item->update_pending = false;

    uint32_t width = source_width(item);
    uint32_t height = source_height(item);
    item->last_width = width;
    item->last_height = height;

    // The crop is taken in 64 bits and floored at 0, so crops larger than the source give an empty
    // size. Example: width 100 with left 80 and right 40 gives -20, which becomes 0.
    float cx = (float)std::max<int64_t>(0, (int64_t)width - item->crop.left - item->crop.right);
    float cy = (float)std::max<int64_t>(0, (int64_t)height - item->crop.top - item->crop.bottom);
    float width_cropped = cx, height_cropped = cy;

    // A copy of the scale: bounds may change it for drawing, while item->scale keeps the value
    // that was set.
    struct vec2 scale = item->scale, origin{}, base_origin{};
    if (item->bounds_type != VYN_BOUNDS_NONE) {
        calculate_bounds(item, &origin, &scale, &cx, &cy);
    } else {
        // Without bounds, cx and cy become the scaled size. That size is negative on a flipped
        // axis, so the alignment shift below follows the flip.
        cx *= scale.x;
        cy *= scale.y;
    }
    // origin is now the alignment point in scaled units. Example: a 100x50 source at scale 2 with
    // centered alignment gives an origin of (100, 50), and the item's center lands on pos.
    add_alignment(&origin, item->align, cx, cy);
    build_transform(&item->draw_transform, &scale, &origin, item->rot, &item->pos);

    // The box transform maps the unit square onto the item's outline: the bounds when set,
    // otherwise the cropped size times the scale. resize_group_now measures groups through these
    // corners.
    struct vec2 box;
    if (item->bounds_type != VYN_BOUNDS_NONE) {
        box = item->bounds;
    } else {
        box.x = width_cropped * item->scale.x;
        box.y = height_cropped * item->scale.y;
    }
    item->box_scale = box;
    add_alignment(&base_origin, item->align, box.x, box.y);
    build_transform(&item->box_transform, &box, &base_origin, item->rot, &item->pos);

    // An item that is not yet in a scene gets its matrices but no signal and no group resize.
    if (!item->parent)
        return;
    if (signal)
        vyn_scene_signal(item->parent, "item_transform", item);
    // Calls from resize_group_now pass false here, so moving children does not queue their own
    // group again.
    vyn_sceneitem_t *group = resize_group ? owning_group(item) : nullptr;
    if (group && !group_resize_deferred(group))
        vyn_sceneitem_resize_group(group);
}

/* Groups this thread is to resize, while an outer resize runs: a group that
 * changes size moves in the group holding it, which is resized next by the
 * same loop rather than from inside the first one. Chains of groups
 * thousands deep thus cost no thread stack. */
thread_local std::deque<vyn_sceneitem_t *> *pending_resizes = nullptr;

static void resize_group_now(vyn_sceneitem_t *group);

// On a thread where a resize loop is already running, the group is queued once (a duplicate is
// skipped) and the call returns. The outermost call owns the queue on its stack, drains it, and
// then clears the pointer.
void vyn_sceneitem_resize_group(vyn_sceneitem_t *group)
{
    if (pending_resizes) {
        if (std::find(pending_resizes->begin(), pending_resizes->end(), group) == pending_resizes->end())
            pending_resizes->push_back(group);
        return;
    }
    std::deque<vyn_sceneitem_t *> pending{group};
    pending_resizes = &pending;
    // Resizing a group updates its transform, which queues the group holding it. Example: for
    // group A inside group B, resizing A moves A, queues B, and the loop then resizes B.
    while (!pending.empty()) {
        vyn_sceneitem_t *next = pending.front();
        pending.pop_front();
        resize_group_now(next);
    }
    pending_resizes = nullptr;
}

static void resize_group_now(vyn_sceneitem_t *group)
{
    vyn_scene_t *scene = vyn_group_from_source(group->source);
    // Checked again here because a queued group may have been deferred since it was queued.
    // vyn_sceneitem_defer_group_resize_end resizes it later.
    if (!scene || group_resize_deferred(group))
        return;

    struct vec2 minv {
    }, maxv{};
    bool first = true;
    // Builds the bounding box, in group space, of the four unit-square corners of each child
    // mapped through its box transform, so rotated children count by their turned outline. A group
    // with no items keeps minv and maxv at zero, which gives a size of 0x0.
    for (vyn_sceneitem_t *child : scene->items) {
        static const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (const auto &corner : corners) {
            struct vec2 p;
            vec2_set(&p, corner[0], corner[1]);
            transform_point(&p, &child->box_transform);
            if (first) {
                minv = maxv = p;
                first = false;
            } else {
                vec2_min(&minv, &minv, &p);
                vec2_max(&maxv, &maxv, &p);
            }
        }
    }

    // The span is rounded up to whole pixels. Example: children from x = -10.5 to 90 span 100.5,
    // which gives a width of 101.
    uint32_t new_cx = (uint32_t)ceilf(maxv.x - minv.x);
    uint32_t new_cy = (uint32_t)ceilf(maxv.y - minv.y);
    // A box that already starts at the group's origin and has the same size changes nothing. This
    // is what stops the chain of resizes up through the holding groups.
    if (minv.x == 0.0f && minv.y == 0.0f && new_cx == scene->cx && new_cy == scene->cy)
        return;

    /* Keep every child where it is in the parent: the point minv of the old
     * group space becomes the new origin. */
    struct vec2 old_origin = minv;
    // old_origin is where minv lies in the parent's space. It is taken before the children or the
    // group change.
    transform_point(&old_origin, &group->draw_transform);

    // Shifting every child by -minv makes minv the new (0, 0). The children are updated with no
    // signal and no group resize, so this resize does not queue itself.
    for (vyn_sceneitem_t *child : scene->items) {
        vec2_sub(&child->pos, &child->pos, &minv);
        update_transform(child, false, false);
    }
    // The new size is stored before the group's update, because source_width reads it from here.
    scene->cx = new_cx;
    scene->cy = new_cy;

    // With pos at zero, the draw transform maps group point (0, 0) to new_origin, which comes only
    // from alignment, scale and rotation. pos is then set to old_origin - new_origin, so that
    // point lands where minv was. Example: top-left alignment, scale 1, no rotation, pos (50, 50)
    // and minv (-10, 0): old_origin is (40, 50), new_origin is (0, 0), and pos becomes (40, 50).
    vec2_zero(&group->pos);
    vyn_sceneitem_update_transform(group, false);
    struct vec2 new_origin {
    };
    transform_point(&new_origin, &group->draw_transform);
    vec2_sub(&group->pos, &old_origin, &new_origin);
    // This final update raises "item_transform" for the group and queues the group holding it.
    vyn_sceneitem_update_transform(group, true);
}

// Moves the item into the group's space: its position and scale go through the inverse of the
// group's draw transform, and the group's rotation is taken off. When that matrix cannot be
// inverted (for example a zero scale), the item is left as it was.
void vyn_sceneitem_apply_group_transform(vyn_sceneitem_t *item, vyn_sceneitem_t *group)
{
    struct matrix4 inverse;
    if (!matrix4_inv(&inverse, &group->draw_transform))
        return;
    transform_point(&item->pos, &inverse);
    transform_scale(&item->scale, &inverse);
    item->rot -= group->rot;
    vyn_sceneitem_update_transform(item, false);
}

// The reverse of vyn_sceneitem_apply_group_transform: the group's own draw transform carries the
// item's position and scale out to the space holding the group, and the group's rotation is added
// back.
void vyn_sceneitem_remove_group_transform(vyn_sceneitem_t *item, vyn_sceneitem_t *group)
{
    transform_point(&item->pos, &group->draw_transform);
    transform_scale(&item->scale, &group->draw_transform);
    item->rot += group->rot;
    vyn_sceneitem_update_transform(item, false);
}

// Leaves out the selection, id, source, scene, hotkeys and the transition sources and kept
// records; only the durations are copied. The private settings are cleared before src's are
// applied, so dst's earlier keys do not survive.
void vyn_sceneitem_copy_state(vyn_sceneitem_t *dst, const vyn_sceneitem_t *src)
{
    dst->visible = src->visible;
    dst->locked = src->locked;
    dst->pos = src->pos;
    dst->scale = src->scale;
    dst->rot = src->rot;
    dst->align = src->align;
    dst->bounds_type = src->bounds_type;
    dst->bounds_align = src->bounds_align;
    dst->bounds = src->bounds;
    dst->crop = src->crop;
    dst->scale_filter = src->scale_filter;
    dst->blend_type = src->blend_type;
    dst->blend_method = src->blend_method;
    vyn_data_clear(dst->private_settings);
    vyn_data_apply(dst->private_settings, src->private_settings);
    dst->show_transition_duration = src->show_transition_duration;
    dst->hide_transition_duration = src->hide_transition_duration;
}

/* The record holds copies of the item's settings: it outlives this save
 * unchanged by the item. */
vyn_data_t *vyn_sceneitem_save(vyn_sceneitem_t *item)
{
    // Saved first and outside the lock, because vyn_sceneitem_transition_save takes the lock
    // itself.
    vyn_data_t *show = vyn_sceneitem_transition_save(item, true);
    vyn_data_t *hide = vyn_sceneitem_transition_save(item, false);

    // The scene name is used only in the log lines of replaced values.
    const char *scene = nullptr;
    {
        VynSceneLock lock(vyn_scene_mutex());
        if (item->parent)
            scene = vyn_source_get_name(item->parent->source);
    }
    // Values a float cannot hold are written as the defaults: position 0, scale 1, bounds 0 and
    // rotation 0.
    FiniteFloats floats(__func__, item, scene);
    struct vec2 pos = floats.KeepVec2(item->pos, 0.0f, "position");
    struct vec2 scale = floats.KeepVec2(item->scale, 1.0f, "scale");
    struct vec2 bounds = floats.KeepVec2(item->bounds, 0.0f, "bounds");
    float rot = floats.Keep(item->rot, 0.0f, "rotation");
    /* The item takes what was written, so that the file and the canvas
     * agree and the next save has nothing to replace. */
    if (floats.AnyReplaced()) {
        // The four setters run inside one deferral, so only one transform update and one
        // "item_transform" follow them.
        vyn_sceneitem_defer_update_begin(item);
        vyn_sceneitem_set_pos(item, &pos);
        vyn_sceneitem_set_scale(item, &scale);
        vyn_sceneitem_set_bounds(item, &bounds);
        vyn_sceneitem_set_rot(item, rot);
        vyn_sceneitem_defer_update_end(item);
    }

    /* Set in the order the keys are written, so each is added at the end. */
    vyn_data_t *data = vyn_data_create_reserved(21);
    // Reserves room for 21 entries, one for each key set below, in alphabetical order.
    vyn_data_set_int(data, "align", item->align);
    vyn_data_set_int(data, "blend_method", item->blend_method);
    vyn_data_set_int(data, "blend_type", item->blend_type);
    vec2_to_data(data, "bounds", &bounds);
    vyn_data_set_int(data, "bounds_align", item->bounds_align);
    vyn_data_set_int(data, "bounds_type", item->bounds_type);
    vyn_data_set_int(data, "crop_bottom", item->crop.bottom);
    vyn_data_set_int(data, "crop_left", item->crop.left);
    vyn_data_set_int(data, "crop_right", item->crop.right);
    vyn_data_set_int(data, "crop_top", item->crop.top);
    vyn_data_set_obj(data, "hide_transition", hide);
    vyn_data_set_int(data, "id", item->id);
    vyn_data_set_bool(data, "locked", item->locked);
    vyn_data_set_string(data, "name", vyn_source_get_name(item->source));
    vec2_to_data(data, "pos", &pos);
    // A fresh object receives the item's private settings, so the record does not share the live
    // one.
    vyn_data_t *private_settings = vyn_data_create();
    vyn_data_apply(private_settings, item->private_settings);
    vyn_data_set_obj(data, "private_settings", private_settings);
    vyn_data_release(private_settings);
    vyn_data_set_double(data, "rot", rot);
    vec2_to_data(data, "scale", &scale);
    vyn_data_set_int(data, "scale_filter", item->scale_filter);
    vyn_data_set_obj(data, "show_transition", show);
    vyn_data_set_bool(data, "visible", item->visible);
    // These references come from vyn_sceneitem_transition_save and are dropped once the records
    // are stored.
    vyn_data_release(show);
    vyn_data_release(hide);
    return data;
}

// Any value outside 0..max becomes the fallback; it is not clamped to the nearer end. Example: a
// bounds type of 9 or -1 loads as VYN_BOUNDS_NONE.
static int64_t clamp_enum(long long value, long long max, long long fallback)
{
    return value < 0 || value > max ? fallback : value;
}

void vyn_sceneitem_load_state(vyn_sceneitem_t *item, vyn_data_t *data, const char *scene_name)
{
    FiniteFloats floats(__func__, item, scene_name);
    /* Every key may be missing; each keeps its default then. */
    if (vyn_data_has_user_value(data, "visible"))
        item->visible = vyn_data_get_bool(data, "visible");
    item->locked = vyn_data_get_bool(data, "locked");
    // A missing "pos", "scale" or "bounds" object leaves that field as it was. A missing "rot"
    // gives 0, because 0 is passed as the current value.
    item->rot = floats.Read(data, "rot", 0.0f, 0.0f, "rotation");
    floats.ReadVec2(data, "pos", &item->pos, 0.0f, "position");
    floats.ReadVec2(data, "scale", &item->scale, 1.0f, "scale");
    if (vyn_data_has_user_value(data, "align"))
        item->align = (uint32_t)vyn_data_get_int(data, "align") & 0xF;
    item->bounds_type =
        (enum vyn_bounds_type)clamp_enum(vyn_data_get_int(data, "bounds_type"), VYN_BOUNDS_MAX_ONLY, VYN_BOUNDS_NONE);
    item->bounds_align = (uint32_t)vyn_data_get_int(data, "bounds_align") & 0xF;
    floats.ReadVec2(data, "bounds", &item->bounds, 0.0f, "bounds");
    // Each side goes through vyn_sceneitem_crop_side: negative sides become 0 and large ones
    // become VYN_SCENEITEM_CROP_MAX.
    item->crop.left = vyn_sceneitem_crop_side(vyn_data_get_int(data, "crop_left"));
    item->crop.top = vyn_sceneitem_crop_side(vyn_data_get_int(data, "crop_top"));
    item->crop.right = vyn_sceneitem_crop_side(vyn_data_get_int(data, "crop_right"));
    item->crop.bottom = vyn_sceneitem_crop_side(vyn_data_get_int(data, "crop_bottom"));
    item->scale_filter =
        (enum vyn_scale_type)clamp_enum(vyn_data_get_int(data, "scale_filter"), VYN_SCALE_AREA, VYN_SCALE_DISABLE);
    item->blend_type =
        (enum vyn_blending_type)clamp_enum(vyn_data_get_int(data, "blend_type"), VYN_BLEND_DARKEN, VYN_BLEND_NORMAL);
    item->blend_method = (enum vyn_blending_method)clamp_enum(vyn_data_get_int(data, "blend_method"),
                                                              VYN_BLEND_METHOD_SRGB_OFF, VYN_BLEND_METHOD_DEFAULT);
    // The private settings are replaced only when the record has them.
    vyn_data_t *priv = vyn_data_get_obj(data, "private_settings");
    if (priv) {
        vyn_data_clear(item->private_settings);
        vyn_data_apply(item->private_settings, priv);
        vyn_data_release(priv);
    }
    vyn_data_t *show = vyn_data_get_obj(data, "show_transition");
    vyn_data_t *hide = vyn_data_get_obj(data, "hide_transition");
    // A record without a transition object leaves the item's current transition in place.
    if (show)
        vyn_sceneitem_transition_load(item, show, true);
    if (hide)
        vyn_sceneitem_transition_load(item, hide, false);
    vyn_data_release(show);
    vyn_data_release(hide);
}

void vyn_sceneitem_update_activity(vyn_sceneitem_t *item)
{
    /* The scenes are held while their counts change outside the lock: a
     * scene that is being destroyed (no reference left) is skipped, and
     * its destruction forgets the items still counted in it. */
    vyn_source_t *add_to = nullptr, *remove_from = nullptr;
    {
        VynSceneLock lock(vyn_scene_mutex());
        // The source is counted as an active child only for an item that is in a scene, not
        // removed, attached and visible.
        bool want = !item->removed && item->parent && item->signals_connected && item->visible;
        vyn_source_t *parent = want ? item->parent->source : nullptr;
        // When nothing changes, nothing is counted. This keeps repeated calls from adding or
        // removing the child twice.
        if (parent == item->active_parent)
            return;
        vyn_source_t *previous = item->active_parent;
        // active_parent changes under the lock, before any counting, so a concurrent call sees the
        // new state. A scene source whose reference cannot be had (one being destroyed) is treated
        // as no parent.
        add_to = vyn_source_get_ref(parent);
        item->active_parent = add_to;
        /* The scenes list their active items, so that a scene reports
         * exactly the children it counted, wherever the items moved. */
        if (previous) {
            // The previous parent source's data is its scene, so the item leaves that scene's list
            // of active items.
            auto &list = static_cast<vyn_scene_t *>(vyn_obj_get_data(previous))->active_items;
            list.erase(std::remove(list.begin(), list.end(), item), list.end());
            remove_from = vyn_source_get_ref(previous);
        }
        if (add_to)
            item->parent->active_items.push_back(item);
    }
    // The removal from the old scene is done before the addition to the new one, and outside the
    // lock.
    if (remove_from) {
        vyn_source_remove_active_child(remove_from, item->source);
        vyn_source_release(remove_from);
    }
    // When the addition fails, the bookkeeping is undone, but only if no other call has changed
    // active_parent in the meantime.
    if (add_to && !vyn_source_add_active_child(add_to, item->source)) {
        VynSceneLock lock(vyn_scene_mutex());
        if (item->active_parent == add_to) {
            item->active_parent = nullptr;
            auto &list = static_cast<vyn_scene_t *>(vyn_obj_get_data(add_to))->active_items;
            list.erase(std::remove(list.begin(), list.end(), item), list.end());
        }
    }
    // The counting reference is dropped here; active_parent keeps the source as a plain pointer.
    vyn_source_release(add_to);
}

/* ------------------------------------------------------------------------- */
/* Life time and identity */

void vyn_sceneitem_addref(vyn_sceneitem_t *item)
{
    CHECK_ITEM(item, );
    item->refs.fetch_add(1);
}

void vyn_sceneitem_release(vyn_sceneitem_t *item)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last reference. A
    // null item is ignored without a warning.
    if (item && item->refs.fetch_sub(1) == 1)
        destroy_item(item);
}

bool vyn_sceneitem_removed(const vyn_sceneitem_t *item)
{
    // A null item reads as removed.
    CHECK_ITEM(item, true);
    VynSceneLock lock(vyn_scene_mutex());
    return item->removed;
}

vyn_scene_t *vyn_sceneitem_get_scene(const vyn_sceneitem_t *item)
{
    CHECK_ITEM(item, nullptr);
    VynSceneLock lock(vyn_scene_mutex());
    return item->parent;
}

// Read without the lock: the source is set at creation and kept until the item is destroyed.
vyn_source_t *vyn_sceneitem_get_source(const vyn_sceneitem_t *item)
{
    CHECK_ITEM(item, nullptr);
    return item->source;
}

int64_t vyn_sceneitem_get_id(const vyn_sceneitem_t *item)
{
    CHECK_ITEM(item, 0);
    VynSceneLock lock(vyn_scene_mutex());
    return item->id;
}

void vyn_sceneitem_set_id(vyn_sceneitem_t *item, int64_t id)
{
    CHECK_ITEM(item, );
    VynSceneLock lock(vyn_scene_mutex());
    // Setting the same id again does nothing.
    if (item->id == id)
        return;
    // The id is looked for in the scene at the top of the chain, which also finds the items of its
    // groups. A taken id is refused with a warning and the item keeps its old id.
    vyn_scene_t *root = item->parent ? vyn_scene_root(item->parent) : nullptr;
    if (root && vyn_scene_find_sceneitem_by_id(root, id)) {
        blog(LOG_WARNING, "%s: item id %lld is taken in scene '%s'", __func__, (long long)id,
             vyn_source_get_name(root->source));
        return;
    }
    item->id = id;
    // The id indexes are rebuilt when next needed. root->id_counter is raised to at least any id
    // set this way.
    vyn_scene_trees_changed();
    if (root && id > root->id_counter)
        root->id_counter = id;
}

/* ------------------------------------------------------------------------- */
/* Selection, visibility, lock */

void vyn_sceneitem_select(vyn_sceneitem_t *item, bool select)
{
    CHECK_ITEM(item, );
    VynSceneLock lock(vyn_scene_mutex());
    // No signal is raised when the selection does not change or the item is removed.
    if (item->selected == select || item->removed)
        return;
    item->selected = select;
    if (item->parent)
        vyn_scene_signal(item->parent, select ? "item_select" : "item_deselect", item);
}

/* Sets a flag of the item; true when it changed (the signal was raised). */
static bool set_flag(vyn_sceneitem_t *item, const char *func, bool vyn_scene_item::*field, bool value,
                     const char *signal, const char *param)
{
    // A pointer to a member lets visibility and the locked flag share this code.
    if (!check_item(item, func))
        return false;
    VynSceneLock lock(vyn_scene_mutex());
    if (item->*field == value || item->removed)
        return false;
    item->*field = value;
    if (item->parent)
        vyn_scene_signal_bool(item->parent, signal, item, param, value);
    return true;
}

bool vyn_sceneitem_selected(const vyn_sceneitem_t *item)
{
    GET_FIELD(item, selected, false);
}

bool vyn_sceneitem_visible(const vyn_sceneitem_t *item)
{
    GET_FIELD(item, visible, false);
}

/* Duration of a show or hide transition whose own duration is unset. */
static const uint32_t default_visibility_duration_ms = 300;

/* Plays the item's show (from nothing to the source) or hide (from the
 * source to nothing) transition, when it has one. */
static void play_visibility_transition(vyn_sceneitem_t *item, bool visible)
{
    // The transition reference is taken under the lock, so a concurrent
    // vyn_sceneitem_set_transition cannot release it while it plays.
    vyn_source_t *transition;
    uint32_t duration;
    {
        VynSceneLock lock(vyn_scene_mutex());
        transition = vyn_source_get_ref(visible ? item->show_transition : item->hide_transition);
        duration = visible ? item->show_transition_duration : item->hide_transition_duration;
    }
    if (!transition)
        return;
    // Showing goes from nothing to the source, and hiding goes from the source to nothing. A
    // duration of 0 plays for 300 ms.
    vyn_transition_set(transition, visible ? nullptr : item->source);
    vyn_transition_start(transition, VYN_TRANSITION_MODE_AUTO, duration ? duration : default_visibility_duration_ms,
                         visible ? item->source : nullptr);
    vyn_source_release(transition);
}

void vyn_sceneitem_set_visible(vyn_sceneitem_t *item, bool visible)
{
    // The activity update and the transition run only when the visibility actually changed.
    if (set_flag(item, __func__, &vyn_scene_item::visible, visible, "item_visible", "visible")) {
        vyn_sceneitem_update_activity(item);
        play_visibility_transition(item, visible);
    }
}

bool vyn_sceneitem_locked(const vyn_sceneitem_t *item)
{
    GET_FIELD(item, locked, false);
}

void vyn_sceneitem_set_locked(vyn_sceneitem_t *item, bool lock_item)
{
    set_flag(item, __func__, &vyn_scene_item::locked, lock_item, "item_locked", "locked");
}

/* ------------------------------------------------------------------------- */
/* Order */

/* Moves the item to a position of its scene, computed from its current
 * position and the number of items; a negative answer means no move. */
static void move_item(vyn_sceneitem_t *item, const char *func,
                      const std::function<long(size_t idx, size_t count)> &target_of)
{
    // target_of receives the item's index and the item count. The target is the item's final
    // index: the item is erased and then inserted there. Example: with 5 items and the item at
    // index 1, TOP gives 4. After the erase 4 items are left, so the insert puts it at the end.
    if (!check_item(item, func))
        return;
    VynSceneLock lock(vyn_scene_mutex());
    vyn_scene_t *scene = item->parent;
    if (!scene || item->removed)
        return;
    auto &items = scene->items;
    auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end())
        return;
    size_t idx = (size_t)(it - items.begin());
    long target = target_of(idx, items.size());
    if (target < 0 || (size_t)target == idx)
        return;
    items.erase(items.begin() + (ptrdiff_t)idx);
    items.insert(items.begin() + target, item);
    vyn_scene_signal_reorder(scene);
}

void vyn_sceneitem_set_order(vyn_sceneitem_t *item, enum vyn_order_movement movement)
{
    move_item(item, __func__, [movement](size_t idx, size_t count) -> long {
        switch (movement) {
        case VYN_ORDER_MOVE_UP:
            // Moving up from the top gives idx again, which means no move. Moving down from the
            // bottom behaves the same way.
            return (long)std::min(idx + 1, count - 1);
        case VYN_ORDER_MOVE_DOWN:
            return idx > 0 ? (long)idx - 1 : 0;
        case VYN_ORDER_MOVE_TOP:
            return (long)count - 1;
        case VYN_ORDER_MOVE_BOTTOM:
            return 0;
        }
        // An unknown movement logs a warning and gives -1, so the item stays where it is.
        blog(LOG_WARNING, "vyn_sceneitem_set_order: unknown movement %d", (int)movement);
        return -1;
    });
}

void vyn_sceneitem_set_order_position(vyn_sceneitem_t *item, int position)
{
    move_item(item, __func__, [position](size_t, size_t count) -> long {
        // Positions are clamped into the list. Example: with 5 items, -5 gives 0 and 99 gives 4.
        return position < 0 ? 0 : (long)std::min((size_t)position, count - 1);
    });
}

int vyn_sceneitem_get_order_position(vyn_sceneitem_t *item)
{
    CHECK_ITEM(item, -1);
    VynSceneLock lock(vyn_scene_mutex());
    if (!item->parent)
        return -1;
    auto &items = item->parent->items;
    auto it = std::find(items.begin(), items.end(), item);
    // -1 for a null item, for an item without a scene, or when the item is not in its scene's
    // list.
    return it == items.end() ? -1 : (int)(it - items.begin());
}

/* ------------------------------------------------------------------------- */
/* Transforms */

/* Copies one vec2 of the item out. */
static void get_vec2(const vyn_sceneitem_t *item, const char *func, struct vec2 vyn_scene_item::*field,
                     struct vec2 *out)
{
    if (!check_item(item, func))
        return;
    // A null `out` is logged and left untouched.
    if (!out) {
        blog(LOG_WARNING, "%s: null '%s' parameter", func, "out");
        return;
    }
    VynSceneLock lock(vyn_scene_mutex());
    *out = item->*field;
}

void vyn_sceneitem_set_pos(vyn_sceneitem_t *item, const struct vec2 *pos)
{
    // A null pos returns before the item is checked or the lock is taken.
    VYN_CHECK_PTR(pos, "pos", );
    SET_TRANSFORM(item, item->pos = *pos);
}

void vyn_sceneitem_get_pos(const vyn_sceneitem_t *item, struct vec2 *pos)
{
    get_vec2(item, __func__, &vyn_scene_item::pos, pos);
}

void vyn_sceneitem_set_rot(vyn_sceneitem_t *item, float rot_deg)
{
    SET_TRANSFORM(item, item->rot = rot_deg);
}

float vyn_sceneitem_get_rot(const vyn_sceneitem_t *item)
{
    GET_FIELD(item, rot, 0.0f);
}

void vyn_sceneitem_set_scale(vyn_sceneitem_t *item, const struct vec2 *scale)
{
    VYN_CHECK_PTR(scale, "scale", );
    SET_TRANSFORM(item, item->scale = *scale);
}

void vyn_sceneitem_get_scale(const vyn_sceneitem_t *item, struct vec2 *scale)
{
    get_vec2(item, __func__, &vyn_scene_item::scale, scale);
}

void vyn_sceneitem_set_alignment(vyn_sceneitem_t *item, uint32_t alignment)
{
    // Only the four alignment bits are kept.
    SET_TRANSFORM(item, item->align = alignment & 0xF);
}

uint32_t vyn_sceneitem_get_alignment(const vyn_sceneitem_t *item)
{
    GET_FIELD(item, align, 0);
}

void vyn_sceneitem_set_bounds_type(vyn_sceneitem_t *item, enum vyn_bounds_type type)
{
    // An unknown type is refused before the item is checked, so it neither changes the item nor
    // triggers an update.
    if (type < VYN_BOUNDS_NONE || type > VYN_BOUNDS_MAX_ONLY) {
        blog(LOG_WARNING, "%s: unknown bounds type %d", __func__, (int)type);
        return;
    }
    SET_TRANSFORM(item, item->bounds_type = type);
}

enum vyn_bounds_type vyn_sceneitem_get_bounds_type(const vyn_sceneitem_t *item)
{
    GET_FIELD(item, bounds_type, VYN_BOUNDS_NONE);
}

void vyn_sceneitem_set_bounds_alignment(vyn_sceneitem_t *item, uint32_t alignment)
{
    SET_TRANSFORM(item, item->bounds_align = alignment & 0xF);
}

uint32_t vyn_sceneitem_get_bounds_alignment(const vyn_sceneitem_t *item)
{
    GET_FIELD(item, bounds_align, 0);
}

void vyn_sceneitem_set_bounds(vyn_sceneitem_t *item, const struct vec2 *bounds)
{
    VYN_CHECK_PTR(bounds, "bounds", );
    SET_TRANSFORM(item, item->bounds = *bounds);
}

void vyn_sceneitem_get_bounds(const vyn_sceneitem_t *item, struct vec2 *bounds)
{
    get_vec2(item, __func__, &vyn_scene_item::bounds, bounds);
}

void vyn_sceneitem_set_info(vyn_sceneitem_t *item, const struct vyn_transform_info *info)
{
    VYN_CHECK_PTR(info, "info", );
    // The bounds type is checked before anything is applied, so a bad info changes no field.
    if (info->bounds_type < VYN_BOUNDS_NONE || info->bounds_type > VYN_BOUNDS_MAX_ONLY) {
        blog(LOG_WARNING, "%s: unknown bounds type %d", __func__, (int)info->bounds_type);
        return;
    }
    // All seven fields change under one lock and with one update, so listeners see a single
    // "item_transform".
    SET_TRANSFORM(item, {
        item->pos = info->pos;
        item->rot = info->rot;
        item->scale = info->scale;
        item->align = info->alignment & 0xF;
        item->bounds_type = info->bounds_type;
        item->bounds_align = info->bounds_alignment & 0xF;
        item->bounds = info->bounds;
    });
}

void vyn_sceneitem_get_info(const vyn_sceneitem_t *item, struct vyn_transform_info *info)
{
    CHECK_ITEM(item, );
    VYN_CHECK_PTR(info, "info", );
    VynSceneLock lock(vyn_scene_mutex());
    info->pos = item->pos;
    info->rot = item->rot;
    info->scale = item->scale;
    info->alignment = item->align;
    info->bounds_type = item->bounds_type;
    info->bounds_alignment = item->bounds_align;
    info->bounds = item->bounds;
}

// Clamps a side into 0..VYN_SCENEITEM_CROP_MAX. Example: -3 gives 0.
int vyn_sceneitem_crop_side(long long value)
{
    return (int)std::clamp<long long>(value, 0, VYN_SCENEITEM_CROP_MAX);
}

void vyn_sceneitem_set_crop(vyn_sceneitem_t *item, const struct vyn_sceneitem_crop *crop)
{
    VYN_CHECK_PTR(crop, "crop", );
    SET_TRANSFORM(item, {
        item->crop.left = vyn_sceneitem_crop_side(crop->left);
        item->crop.top = vyn_sceneitem_crop_side(crop->top);
        item->crop.right = vyn_sceneitem_crop_side(crop->right);
        item->crop.bottom = vyn_sceneitem_crop_side(crop->bottom);
    });
}

void vyn_sceneitem_get_crop(const vyn_sceneitem_t *item, struct vyn_sceneitem_crop *crop)
{
    CHECK_ITEM(item, );
    VYN_CHECK_PTR(crop, "crop", );
    VynSceneLock lock(vyn_scene_mutex());
    *crop = item->crop;
}

void vyn_sceneitem_get_draw_transform(const vyn_sceneitem_t *item, struct matrix4 *transform)
{
    CHECK_ITEM(item, );
    VYN_CHECK_PTR(transform, "transform", );
    VynSceneLock lock(vyn_scene_mutex());
    matrix4_copy(transform, &item->draw_transform);
}

void vyn_sceneitem_get_box_transform(const vyn_sceneitem_t *item, struct matrix4 *transform)
{
    CHECK_ITEM(item, );
    VYN_CHECK_PTR(transform, "transform", );
    VynSceneLock lock(vyn_scene_mutex());
    matrix4_copy(transform, &item->box_transform);
}

void vyn_sceneitem_get_box_scale(const vyn_sceneitem_t *item, struct vec2 *scale)
{
    get_vec2(item, __func__, &vyn_scene_item::box_scale, scale);
}

// Raises "item_transform" even when nothing changed. While updates are deferred, it only marks one
// as pending.
void vyn_sceneitem_force_update_transform(vyn_sceneitem_t *item)
{
    CHECK_ITEM(item, );
    VynSceneLock lock(vyn_scene_mutex());
    vyn_sceneitem_update_transform(item, true);
}

void vyn_sceneitem_defer_update_begin(vyn_sceneitem_t *item)
{
    CHECK_ITEM(item, );
    VynSceneLock lock(vyn_scene_mutex());
    // Deferrals nest; each begin needs one end.
    item->defer_update++;
}

void vyn_sceneitem_defer_update_end(vyn_sceneitem_t *item)
{
    CHECK_ITEM(item, );
    VynSceneLock lock(vyn_scene_mutex());
    // An end without a matching begin is logged and ignored.
    if (item->defer_update <= 0) {
        blog(LOG_WARNING, "%s: no deferred update to end", __func__);
        return;
    }
    // Only the end that brings the count to 0 runs the pending update, once and with the signal
    // on.
    if (--item->defer_update == 0 && item->update_pending)
        vyn_sceneitem_update_transform(item, true);
}

void vyn_sceneitem_defer_group_resize_begin(vyn_sceneitem_t *item)
{
    CHECK_ITEM(item, );
    VynSceneLock lock(vyn_scene_mutex());
    item->defer_group_resize++;
}

void vyn_sceneitem_defer_group_resize_end(vyn_sceneitem_t *item)
{
    CHECK_ITEM(item, );
    VynSceneLock lock(vyn_scene_mutex());
    if (item->defer_group_resize <= 0) {
        blog(LOG_WARNING, "%s: no deferred group resize to end", __func__);
        return;
    }
    // While deferrals are still nested, the end does nothing more.
    if (--item->defer_group_resize > 0)
        return;
    // A group item resizes its own group; any other item resizes the group holding it.
    // resize_group_now still skips the group while another child keeps a deferral open.
    vyn_sceneitem_t *group = item->is_group ? item : owning_group(item);
    if (group)
        vyn_sceneitem_resize_group(group);
}

/* ------------------------------------------------------------------------- */
/* Drawing options */

namespace
{

/* Sets one of the item's drawing options after checking its range. */
template <typename T>
void set_option(vyn_sceneitem_t *item, const char *func, T value, T max, T vyn_scene_item::*field, const char *what)
{
    if (!check_item(item, func))
        return;
    // Values outside 0..max are logged and leave the option unchanged. The option change starts no
    // transform update and raises no signal.
    if ((int)value < 0 || (int)value > (int)max) {
        blog(LOG_WARNING, "%s: unknown %s %d", func, what, (int)value);
        return;
    }
    VynSceneLock lock(vyn_scene_mutex());
    item->*field = value;
}

} // namespace

void vyn_sceneitem_set_scale_filter(vyn_sceneitem_t *item, enum vyn_scale_type filter)
{
    set_option(item, __func__, filter, VYN_SCALE_AREA, &vyn_scene_item::scale_filter, "scale filter");
}

enum vyn_scale_type vyn_sceneitem_get_scale_filter(const vyn_sceneitem_t *item)
{
    GET_FIELD(item, scale_filter, VYN_SCALE_DISABLE);
}

void vyn_sceneitem_set_blending_mode(vyn_sceneitem_t *item, enum vyn_blending_type type)
{
    set_option(item, __func__, type, VYN_BLEND_DARKEN, &vyn_scene_item::blend_type, "blending mode");
}

enum vyn_blending_type vyn_sceneitem_get_blending_mode(const vyn_sceneitem_t *item)
{
    GET_FIELD(item, blend_type, VYN_BLEND_NORMAL);
}

void vyn_sceneitem_set_blending_method(vyn_sceneitem_t *item, enum vyn_blending_method method)
{
    set_option(item, __func__, method, VYN_BLEND_METHOD_SRGB_OFF, &vyn_scene_item::blend_method, "blending method");
}

enum vyn_blending_method vyn_sceneitem_get_blending_method(const vyn_sceneitem_t *item)
{
    GET_FIELD(item, blend_method, VYN_BLEND_METHOD_DEFAULT);
}

vyn_data_t *vyn_sceneitem_get_private_settings(vyn_sceneitem_t *item)
{
    // Returns a new reference that the caller must release. The object is changed only in place,
    // never swapped, so the pointer is read without the lock.
    CHECK_ITEM(item, nullptr);
    vyn_data_addref(item->private_settings);
    return item->private_settings;
}

/* ------------------------------------------------------------------------- */
/* Show and hide transitions */

void vyn_sceneitem_set_transition(vyn_sceneitem_t *item, bool show, vyn_source_t *transition)
{
    CHECK_ITEM(item, );
    // A source that is not a transition is refused. A null transition clears the slot.
    if (transition && vyn_source_get_type(transition) != VYN_SOURCE_TYPE_TRANSITION) {
        blog(LOG_WARNING, "%s: '%s' is not a transition", __func__, vyn_source_get_name(transition));
        return;
    }
    // The new reference is taken before the lock and the old one is dropped after it is released,
    // so no source call runs under the scene lock.
    vyn_source_t *ref = transition ? vyn_source_get_ref(transition) : nullptr;
    vyn_source_t *old;
    vyn_data_t *kept;
    {
        VynSceneLock lock(vyn_scene_mutex());
        vyn_source_t *&slot = show ? item->show_transition : item->hide_transition;
        vyn_data_t *&kept_slot = show ? item->kept_show_transition : item->kept_hide_transition;
        old = slot;
        slot = ref;
        /* A transition set in its place replaces one kept for its type. */
        kept = kept_slot;
        kept_slot = nullptr;
    }
    vyn_source_release(old);
    vyn_data_release(kept);
}

vyn_source_t *vyn_sceneitem_get_transition(const vyn_sceneitem_t *item, bool show)
{
    CHECK_ITEM(item, nullptr);
    VynSceneLock lock(vyn_scene_mutex());
    // Returns the item's own pointer, with no new reference.
    return show ? item->show_transition : item->hide_transition;
}

void vyn_sceneitem_set_transition_duration(vyn_sceneitem_t *item, bool show, uint32_t duration_ms)
{
    CHECK_ITEM(item, );
    VynSceneLock lock(vyn_scene_mutex());
    (show ? item->show_transition_duration : item->hide_transition_duration) = duration_ms;
}

uint32_t vyn_sceneitem_get_transition_duration(const vyn_sceneitem_t *item, bool show)
{
    CHECK_ITEM(item, 0);
    VynSceneLock lock(vyn_scene_mutex());
    return show ? item->show_transition_duration : item->hide_transition_duration;
}

vyn_data_t *vyn_sceneitem_transition_save(vyn_sceneitem_t *item, bool show)
{
    CHECK_ITEM(item, nullptr);
    vyn_source_t *transition;
    vyn_data_t *kept;
    uint32_t duration;
    {
        VynSceneLock lock(vyn_scene_mutex());
        // The references are taken under the lock, and the record is built after it is released.
        transition = vyn_source_get_ref(show ? item->show_transition : item->hide_transition);
        kept = show ? item->kept_show_transition : item->kept_hide_transition;
        if (kept)
            vyn_data_addref(kept);
        duration = show ? item->show_transition_duration : item->hide_transition_duration;
    }
    vyn_data_t *data = vyn_data_create();
    // A live transition wins over a kept record. The duration is written in every case, so a
    // record with neither holds only "duration".
    if (transition) {
        vyn_data_set_string(data, "id", vyn_source_get_unversioned_id(transition));
        vyn_data_set_string(data, "versioned_id", vyn_source_get_id(transition));
        const char *name = vyn_source_get_name(transition);
        vyn_data_set_string(data, "name", name ? name : "");
        // The settings are copied, so later changes to the live transition do not reach the
        // record.
        vyn_data_t *live = vyn_source_get_settings(transition);
        vyn_data_t *settings = vyn_data_create();
        vyn_data_apply(settings, live);
        vyn_data_set_obj(data, "transition", settings);
        vyn_data_release(settings);
        vyn_data_release(live);
        vyn_source_release(transition);
    } else if (kept) {
        vyn_data_apply(data, kept);
    }
    vyn_data_release(kept);
    vyn_data_set_int(data, "duration", duration);
    return data;
}

void vyn_sceneitem_transition_load(vyn_sceneitem_t *item, vyn_data_t *data, bool show)
{
    CHECK_ITEM(item, );
    const char *id = vyn_data_get_string(data, "id");
    vyn_source_t *transition = nullptr;
    // A record without an id creates no transition, so the set below clears whatever transition
    // the item had.
    if (*id) {
        const char *versioned = vyn_data_get_string(data, "versioned_id");
        vyn_data_t *settings = vyn_data_get_obj(data, "transition");
        // The versioned id is preferred; the plain id is used when the record has none.
        transition =
            vyn_source_create_private(*versioned ? versioned : id, vyn_data_get_string(data, "name"), settings);
        vyn_data_release(settings);
    }
    /* Of a type this engine lacks (its creation said so), the transition
     * cannot show the item, but its record stays with the item, so the type
     * finds it again where it is installed. */
    vyn_data_t *kept = nullptr;
    // The kept record drops "duration", because the duration is kept on the item and saved again
    // as its own key.
    if (transition && vyn_obj_invalid(transition)) {
        kept = vyn_data_create();
        vyn_data_apply(kept, data);
        vyn_data_erase(kept, "duration");
        vyn_source_release(transition);
        transition = nullptr;
    }
    // Setting a transition clears the kept record for that side, so the new kept record is stored
    // afterwards. In the opposite order it would be lost.
    vyn_sceneitem_set_transition(item, show, transition);
    vyn_source_release(transition);
    if (kept) {
        VynSceneLock lock(vyn_scene_mutex());
        (show ? item->kept_show_transition : item->kept_hide_transition) = kept;
    }
    long long duration = vyn_data_get_int(data, "duration");
    // A negative duration, or one that uint32_t cannot hold, is logged and becomes 0. A duration
    // of 0 plays for 300 ms.
    if (duration < 0 || duration > UINT32_MAX) {
        blog(LOG_WARNING, "%s: item '%s': the %s transition's duration %lld ms cannot be kept; 0 takes its place",
             __func__, vyn_source_get_name(item->source), show ? "show" : "hide", duration);
        duration = 0;
    }
    vyn_sceneitem_set_transition_duration(item, show, (uint32_t)duration);
}
