// The preview widget: zoom and panning, and the mouse input that selects
// scene items and starts, continues and ends a drag.
#include "canvas/window_basic_preview.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include <graphics/math-defs.h>
#include <graphics/vec3.h>
#include <util/bmem.h>

#include "canvas/scene_tree_walk.hpp"
#include "main-window/window_basic_main.hpp"

#include "ui_window_basic_main.h"

namespace
{

// The point maps into the unit box and back within 0.01: the box is not
// degenerate, and q is the point in the box's unit coordinates.
bool PointInBox(const matrix4 &boxTransform, float x, float y, vec3 *unit = nullptr)
{
    // A transform that cannot be inverted means a degenerate box, which nothing can hit.
    matrix4 inverse;
    if (!matrix4_inv(&inverse, &boxTransform))
        return false;

    // The point goes into unit coordinates and back again. A round trip that misses by more than
    // 0.01 in either axis is rejected, which catches an inverse that is numerically unusable.
    vec3 p, q, back;
    vec3_set(&p, x, y, 0.0f);
    vec3_transform(&q, &p, &inverse);
    vec3_transform(&back, &q, &boxTransform);
    // `unit` is written before the round-trip check, so a caller may receive coordinates even when
    // the result is false.
    if (unit)
        *unit = q;
    if (std::fabs(back.x - x) > 0.01f || std::fabs(back.y - y) > 0.01f)
        return false;
    // The edges count as inside. Example: a box scaled to 100x50 with its origin at (10,20) maps
    // the point (60,45) to (0.5,0.5), so the point is inside.
    return q.x >= 0.0f && q.x <= 1.0f && q.y >= 0.0f && q.y <= 1.0f;
}

// The state that FindItemAtPos carries across the scene enumeration: the point in canvas pixels,
// the best hit so far, and whether a click on a selected item should reach the item enumerated
// before it.
struct PointQuery {
    vec2 pos;
    VYNSceneItem item;
    bool selectBelow;
    vyn_sceneitem_t *group;
};

// Callback for vyn_scene_enum_items. Returning true continues the enumeration and returning false
// stops it. Each later hit overwrites `item`, so the last item enumerated that covers the point
// wins, unless the selectBelow rule stops the walk early.
bool FindItemAtPos(vyn_scene_t *, vyn_sceneitem_t *item, void *param)
{
    auto *data = static_cast<PointQuery *>(param);
    if (!HasVideo(item) || vyn_sceneitem_locked(item))
        return true;

    matrix4 transform;
    vyn_sceneitem_get_box_transform(item, &transform);
    if (!PointInBox(transform, data->pos.x, data->pos.y))
        return true;

    // Example: A, B (selected) and C all cover the point and are enumerated in that order. A is
    // stored, then B is selected while A is held, so the walk stops and A is returned. If B came
    // first, selectBelow is cleared and the normal last-wins rule resumes.
    if (data->selectBelow && vyn_sceneitem_selected(item)) {
        if (data->item)
            return false;
        data->selectBelow = false;
    }
    data->item = item;
    return true;
}

// Whether a selected item covers the point: a group's items are checked
// too, and everything inside an item without video is left out.
bool SelectedItemAt(vyn_scene_t *scene, const vec2 &pos)
{
    bool found = false;
    // Unlike FindItemAtPos, locked items count here, and a group's children are reached through
    // the walk.
    WalkPlacedSceneTree(scene, [&](vyn_sceneitem_t *item, const GroupPlacement &placement) {
        if (!HasVideo(item))
            return SceneTreeStep::Skip;

        matrix4 transform, inverse;
        vyn_sceneitem_get_box_transform(item, &transform);
        // Items inside a group have box transforms in the group's space, so they are composed with
        // the group's placement to get scene coordinates.
        if (placement.InGroup())
            matrix4_mul(&transform, &transform, &placement.ToScene());
        if (vyn_sceneitem_selected(item) && matrix4_inv(&inverse, &transform)) {
            vec3 p, q;
            vec3_set(&p, pos.x, pos.y, 0.0f);
            vec3_transform(&q, &p, &inverse);
            // Uses a plain unit-box test with inclusive edges and no round-trip tolerance, unlike
            // PointInBox.
            if (q.x >= 0.0f && q.x <= 1.0f && q.y >= 0.0f && q.y <= 1.0f) {
                found = true;
                return SceneTreeStep::Stop;
            }
        }
        return SceneTreeStep::Visit;
    });
    return found;
}

// Rotates by `angle` radians using the standard rotation matrix. Example: (1,0) turned by π/2
// gives (0,1).
vec2 Rotated(const vec2 &v, float angle)
{
    vec2 out;
    out.x = v.x * std::cos(angle) - v.y * std::sin(angle);
    out.y = v.x * std::sin(angle) + v.y * std::cos(angle);
    return out;
}

// Result of a handle search. `handle` stays None and `item` stays null when nothing is within the
// radius. `angle`, `rotatePoint` and `offsetPoint` are filled only when the rotation knob is
// taken.
struct HandleQuery {
    vec3 pos;
    float radius;
    VYNSceneItem item;
    uint32_t handle = uint32_t(PreviewHandleFlags::None);
    float angle = 0.0f;
    vec2 rotatePoint = {};
    vec2 offsetPoint = {};
};

// Takes a handle of the selected item within the radius, closest first; the
// item's group maps onto the scene by `toScene`, turned by `groupRotation`.
void CheckItemHandles(HandleQuery *data, vyn_sceneitem_t *item, const matrix4 &toScene, float groupRotation)
{
    matrix4 transform;
    vyn_sceneitem_get_box_transform(item, &transform);
    // `closest` is local to one item, so handles compete only within an item. A later item with
    // any handle inside the radius overwrites an earlier item's hit, whatever the distances.
    float closest = data->radius;

    auto take = [&](const vec3 &handlePos, uint32_t handle) {
        float dist = vec3_dist(&handlePos, &data->pos);
        // The radius test is redundant after the first take, because `closest` starts at the
        // radius and only shrinks.
        if (dist < data->radius && dist < closest) {
            closest = dist;
            data->item = item;
            data->handle = handle;
            return true;
        }
        return false;
    };
    // Maps a point in the item's unit box through the item's box transform and then into scene
    // space through the group placement.
    auto mapped = [&](float x, float y) {
        vec3 pos;
        vec3_set(&pos, x, y, 0.0f);
        vec3_transform(&pos, &pos, &transform);
        vec3_transform(&pos, &pos, &toScene);
        return pos;
    };

    using H = PreviewHandleFlags;
    const struct {
        float x, y;
        H handle;
    } handles[] = {{0.0f, 0.0f, H::TopLeft}, {0.5f, 0.0f, H::Top},        {1.0f, 0.0f, H::TopRight},
                   {0.0f, 0.5f, H::Left},    {1.0f, 0.5f, H::Right},      {0.0f, 1.0f, H::BottomLeft},
                   {0.5f, 1.0f, H::Bottom},  {1.0f, 1.0f, H::BottomRight}};
    // The eight handles are the four corners and the four side midpoints of the unit box.
    for (const auto &h : handles)
        take(mapped(h.x, h.y), uint32_t(h.handle));

    // The rotation knob sits five radii above the top centre.
    vec2 offset;
    // 4r·1.5 − r = 5r. With a radius of 6 the knob is offset by 30 canvas pixels.
    vec2_set(&offset, 0.0f, float(double(4.0f * data->radius) * 1.5 - double(data->radius)));
    // The item's own rotation is read from the direction of the box's x axis, so a scaled box
    // still gives the right angle.
    offset = Rotated(offset, std::atan2(transform.x.y, transform.x.x));
    offset = Rotated(offset, RAD(groupRotation));
    // The offset is subtracted from the mapped top centre. With no rotation, y shrinks by 5r,
    // which puts the knob above the box.
    vec3 knob = mapped(0.5f, 0.0f);
    knob.x -= offset.x;
    knob.y -= offset.y;
    // The knob is tested last and wins only when it is nearer than every corner or side handle of
    // this item.
    if (take(knob, uint32_t(H::Rotate))) {
        data->angle = vyn_sceneitem_get_rot(item);
        // The box centre is t + x/2 + y/2 in the item's own parent coordinates. toScene is not
        // applied here.
        vec2_set(&data->rotatePoint, transform.t.x + transform.x.x / 2.0f + transform.y.x / 2.0f,
                 transform.t.y + transform.x.y / 2.0f + transform.y.y / 2.0f);
        vec2 itemPos;
        vyn_sceneitem_get_pos(item, &itemPos);
        vec2 fromCenter;
        // The item's position relative to the centre, turned back by the item's angle (in degrees,
        // hence RAD). It gives the position's offset in the unrotated frame.
        vec2_sub(&fromCenter, &itemPos, &data->rotatePoint);
        data->offsetPoint = Rotated(fromCenter, RAD(-data->angle));
    }
}

// The handle under the point, in canvas pixels: the topmost selected item
// with a handle within the radius wins. The items of selected groups have no
// handles of their own.
HandleQuery FindHandleAtPos(vyn_scene_t *scene, const vec3 &pos, float radius)
{
    HandleQuery data;
    data.pos = pos;
    data.radius = radius;
    // Unselected items return Visit, so the walk goes on into groups. Selected items return Skip
    // after their handles are tested, so a selected group's children are never tested.
    WalkPlacedSceneTree(scene, [&](vyn_sceneitem_t *item, const GroupPlacement &placement) {
        if (!vyn_sceneitem_selected(item))
            return SceneTreeStep::Visit;
        CheckItemHandles(&data, item, placement.ToScene(), placement.Rotation());
        return SceneTreeStep::Skip;
    });
    return data;
}

// Callback collecting every selected item the enumeration reaches. It always continues.
bool FindSelected(vyn_scene_t *, vyn_sceneitem_t *item, void *param)
{
    if (vyn_sceneitem_selected(item))
        static_cast<std::vector<VYNSceneItem> *>(param)->emplace_back(item);
    return true;
}

// Counter-clockwise turn of P, Q, R.
bool Counterclockwise(const vec2 &p, const vec2 &q, const vec2 &r)
{
    // Sign of the cross product of PQ and PR. Collinear points give false.
    return (r.y - p.y) * (q.x - p.x) > (q.y - p.y) * (r.x - p.x);
}

// Each segment's endpoints must lie on opposite sides of the other segment. Touching or collinear
// segments can therefore fail to count.
bool SegmentsCross(const vec2 &a, const vec2 &b, const vec2 &c, const vec2 &d)
{
    return Counterclockwise(a, b, c) != Counterclockwise(a, b, d) &&
           Counterclockwise(c, d, a) != Counterclockwise(c, d, b);
}

// The rubber band from the press point to the current point, in canvas pixels, and the items it
// catches.
struct BoxQuery {
    vec2 startPos;
    vec2 pos;
    std::vector<VYNSceneItem> items;
};

bool FindItemsInBox(vyn_scene_t *, vyn_sceneitem_t *item, void *param)
{
    auto *data = static_cast<BoxQuery *>(param);
    // Hidden, locked and audio-only items are never caught by the band.
    if (!HasVideo(item) || vyn_sceneitem_locked(item) || !vyn_sceneitem_visible(item))
        return true;

    // The rectangle is normalised so that a band dragged up or to the left works the same way.
    float x1 = std::min(data->startPos.x, data->pos.x);
    float x2 = std::max(data->startPos.x, data->pos.x);
    float y1 = std::min(data->startPos.y, data->pos.y);
    float y2 = std::max(data->startPos.y, data->pos.y);
    // Strict comparisons, so a corner lying exactly on the band's edge is not inside.
    auto inside = [&](float x, float y) { return x > x1 && x < x2 && y > y1 && y < y2; };

    matrix4 transform;
    vyn_sceneitem_get_box_transform(item, &transform);
    auto take = [&] {
        data->items.emplace_back(item);
        return true;
    };

    // An item under the band's moving corner is taken. This also covers a band lying wholly inside
    // the item, since `pos` is one of the band's corners.
    if (PointInBox(transform, data->pos.x, data->pos.y))
        return take();

    vec2 t, x, y;
    vec2_set(&t, transform.t.x, transform.t.y);
    vec2_set(&x, transform.x.x, transform.x.y);
    vec2_set(&y, transform.y.x, transform.y.y);
    vec2 tx, ty, txy;
    vec2_add(&tx, &t, &x);
    vec2_add(&ty, &t, &y);
    vec2_add(&txy, &tx, &y);

    // Example: band (0,0)–(100,100) and an item with t=(90,90), x=(50,0), y=(0,50). Corner t lies
    // inside the band, so the item is taken.
    for (const vec2 &corner : {t, tx, ty, txy})
        if (inside(corner.x, corner.y))
            return take();

    // The centre is computed in double and tested like the corners.
    double cx = double(t.x) + 0.5 * (double(x.x) + double(y.x));
    double cy = double(t.y) + 0.5 * (double(x.y) + double(y.y));
    if (inside(float(cx), float(cy)))
        return take();

    // The last case is an item and a band that overlap with no corner of either inside the other.
    // One of the item's four edges must then cross one of the band's four edges.
    vec2 b11, b12, b21, b22;
    vec2_set(&b11, x1, y1);
    vec2_set(&b12, x1, y2);
    vec2_set(&b21, x2, y1);
    vec2_set(&b22, x2, y2);
    const vec2 bandEdges[4][2] = {{b11, b12}, {b11, b21}, {b21, b22}, {b12, b22}};
    const vec2 itemEdges[4][2] = {{t, tx}, {t, ty}, {tx, txy}, {ty, txy}};
    for (const auto &edge : itemEdges)
        for (const auto &band : bandEdges)
            if (SegmentsCross(edge[0], edge[1], band[0], band[1]))
                return take();
    // Returns true so that the enumeration goes on to the next item.
    return true;
}

} // namespace

bool HasVideo(vyn_sceneitem_t *item)
{
    // Checks the video bit of the source's output flags.
    return (vyn_source_get_output_flags(vyn_sceneitem_get_source(item)) & VYN_SOURCE_VIDEO) != 0;
}

VYNBasicPreview::VYNBasicPreview(QWidget *parent, Qt::WindowFlags flags) : VYNQTDisplay(parent, flags)
{
    // Mouse tracking delivers move events with no button held, which the hover and cursor path in
    // mouseMoveEvent relies on.
    setMouseTracking(true);
    matrix4_identity(&itemToCanvas);
    matrix4_identity(&canvasToItem);
    matrix4_identity(&groupInverse);
}

VYNBasicPreview::~VYNBasicPreview()
{
    // The graphics context is entered only when at least one overlay resource was created.
    if (overflowTexture || unitRectBuffer || knobBuffer) {
        vyn_enter_graphics();
        gs_texture_destroy(overflowTexture);
        gs_vertexbuffer_destroy(unitRectBuffer);
        gs_vertexbuffer_destroy(knobBuffer);
        vyn_leave_graphics();
    }
    // Each reference member is reset explicitly, and the item lists are cleared under the lock
    // that other threads take.
    for (VYNSource &label : spacingLabels)
        label = nullptr;
    undoTransforms = nullptr;
    {
        std::lock_guard lock(itemListLock);
        hoverItems.clear();
        pressSelection.clear();
    }
    dragItem = nullptr;
    dragItemGroup = nullptr;
}

void *VYNBasicPreview::operator new(size_t size)
{
    // Pairs with bfree in operator delete, so allocation and release use the same allocator.
    return bmalloc(size);
}

void VYNBasicPreview::operator delete(void *ptr)
{
    bfree(ptr);
}

VYNBasicPreview *VYNBasicPreview::Get()
{
    VYNBasic *main = VYNBasic::Get();
    // Null when there is no main window.
    return main ? main->ui->preview : nullptr;
}

VYNBasic *VYNBasicPreview::Main() const
{
    return qobject_cast<VYNBasic *>(window());
}

void VYNBasicPreview::SetScalingLevel(int32_t level)
{
    zoomLevel = level;
    // Each level is a factor of 1.125. Level 2 gives 1.265625 and level −1 gives about 0.889.
    SetScalingAmount(float(std::pow(1.125, double(level))));
}

void VYNBasicPreview::SetScalingAmount(float factor)
{
    // The scroll offset is scaled by the ratio of the new factor to the old. Example: an offset of
    // 100 at factor 1 becomes 112.5 at 1.125.
    vec2_mulf(&scrollOffset, &scrollOffset, factor / zoomFactor);
    zoomFactor = factor;
}

void VYNBasicPreview::RestoreScaling(bool fixed, long long level, double offsetX, double offsetY)
{
    // Usable means a level within ±MaxZoomLevel, and offsets that are finite and no larger than
    // MaxScrollOffset.
    bool usable = level >= -MaxZoomLevel && level <= MaxZoomLevel && std::isfinite(offsetX) && std::isfinite(offsetY) &&
                  std::fabs(offsetX) <= MaxScrollOffset && std::fabs(offsetY) <= MaxScrollOffset;

    // An unusable saved zoom is only rejected when fixed zoom was requested. Without fixed zoom,
    // level and offset are ignored and the current zoom state stays.
    if (fixed && !usable) {
        blog(LOG_WARNING, "The saved preview zoom (level %lld, offset %g, %g) is not usable; fitting the preview",
             level, offsetX, offsetY);
        SetScalingLevel(0);
        ResetScrollingOffset();
        fixed = false;
    } else if (fixed) {
        SetScalingLevel(int32_t(level));
        SetScrollingOffset(float(offsetX), float(offsetY));
    }
    SetFixedScaling(fixed);
}

void VYNBasicPreview::SetHoveredItem(vyn_sceneitem_t *item)
{
    std::lock_guard lock(itemListLock);
    hoverItems.clear();
    hoverItems.emplace_back(item);
}

void VYNBasicPreview::ClearHoveredItems()
{
    std::lock_guard lock(itemListLock);
    hoverItems.clear();
}

bool VYNBasicPreview::IsHovered(vyn_sceneitem_t *item)
{
    std::lock_guard lock(itemListLock);
    return std::any_of(hoverItems.begin(), hoverItems.end(),
                       [item](const VYNSceneItem &hovered) { return hovered.Get() == item; });
}

vec2 VYNBasicPreview::GetMouseEventPos(QMouseEvent *event)
{
    VYNBasic *main = Main();
    float ratio = main->GetDevicePixelRatio();
    // The preview offsets are in device pixels while the pointer is in logical pixels. Example:
    // ratio 2, canvasScale 0.5, pointer (110,60), offset (20,20) gives ((110−10)·4, (60−10)·4) =
    // (400,200).
    float scale = ratio / main->canvasScale;
    QPoint point = event->position().toPoint();

    vec2 pos;
    vec2_set(&pos, (float(point.x()) - float(main->previewOffsetX) / ratio) * scale,
             (float(point.y()) - float(main->previewOffsetY) / ratio) * scale);
    return pos;
}

VYNSceneItem VYNBasicPreview::GetItemAtPos(const vec2 &pos, bool selectBelow)
{
    VYNBasic *main = Main();
    VYNScene scene = main ? main->GetCurrentScene() : VYNScene();
    if (!scene)
        return VYNSceneItem();

    // With no scene, or with no main window, a null item is returned.
    PointQuery data{pos, VYNSceneItem(), selectBelow, nullptr};
    vyn_scene_enum_items(scene, FindItemAtPos, &data);
    return data.item;
}

bool VYNBasicPreview::SelectedAtPos(const vec2 &pos)
{
    VYNBasic *main = Main();
    VYNScene scene = main ? main->GetCurrentScene() : VYNScene();
    if (!scene)
        return false;

    return SelectedItemAt(scene, pos);
}

vec2 VYNBasicPreview::GetItemSize(vyn_sceneitem_t *item)
{
    vec2 size;
    // When the item has bounds, the bounds are its size. Otherwise the size is the source size
    // minus the crop, times the scale.
    if (vyn_sceneitem_get_bounds_type(item) != VYN_BOUNDS_NONE) {
        vyn_sceneitem_get_bounds(item, &size);
        return size;
    }

    vyn_source_t *source = vyn_sceneitem_get_source(item);
    vyn_sceneitem_crop crop;
    vec2 scale;
    vyn_sceneitem_get_crop(item, &crop);
    vyn_sceneitem_get_scale(item, &scale);
    // A crop larger than the source leaves nothing, not a wrapped-around size.
    int64_t width = int64_t(vyn_source_get_width(source)) - crop.left - crop.right;
    int64_t height = int64_t(vyn_source_get_height(source)) - crop.top - crop.bottom;
    // Example: width 1920, crop 100 left and 20 right, scale 0.5 gives 900.
    vec2_set(&size, float(std::max<int64_t>(width, 0)) * scale.x, float(std::max<int64_t>(height, 0)) * scale.y);
    return size;
}

void VYNBasicPreview::DoSelect(const vec2 &pos)
{
    VYNBasic *main = Main();
    VYNScene scene = main ? main->GetCurrentScene() : VYNScene();
    if (!scene)
        return;

    // selectBelow is true, so a click on an already selected item reaches the item enumerated
    // before it.
    VYNSceneItem item = GetItemAtPos(pos, true);
    SelectOnlyTreeItem(scene, item);
}

void VYNBasicPreview::DoCtrlSelect(const vec2 &pos)
{
    VYNSceneItem item = GetItemAtPos(pos, false);
    if (!item)
        return;
    // Toggles the selection of the item under the point. A click on empty canvas does nothing.
    vyn_sceneitem_select(item, !vyn_sceneitem_selected(item));
}

void VYNBasicPreview::ProcessClick(const vec2 &pos)
{
    // Reads the current keyboard state rather than the modifiers that were held when the event
    // occurred.
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier)
        DoCtrlSelect(pos);
    else
        DoSelect(pos);
}

void VYNBasicPreview::BoxItems(const vec2 &startPos, const vec2 &pos)
{
    VYNBasic *main = Main();
    VYNScene scene = main ? main->GetCurrentScene() : VYNScene();
    if (!scene)
        return;

    if (cursor().shape() != Qt::CrossCursor)
        setCursor(Qt::CrossCursor);

    BoxQuery data{startPos, pos, {}};
    vyn_scene_enum_items(scene, FindItemsInBox, &data);

    std::lock_guard lock(itemListLock);
    // The band's hits replace the hover list. mouseReleaseEvent turns them into the selection.
    hoverItems = std::move(data.items);
}

void VYNBasicPreview::GetStretchHandleData(const vec2 &pos, bool ignoreGroup)
{
    VYNBasic *main = Main();
    VYNScene scene = main ? main->GetCurrentScene() : VYNScene();
    if (!scene)
        return;

    // pos is in logical widget pixels, so dividing by canvasScale/ratio gives canvas pixels. The
    // 6-pixel grab radius is converted the same way: with canvasScale 0.5 and ratio 1 it is 12
    // canvas pixels.
    float scale = main->canvasScale / main->GetDevicePixelRatio();
    vec3 canvasPos;
    vec3_set(&canvasPos, pos.x / scale, pos.y / scale, 0.0f);
    HandleQuery data = FindHandleAtPos(scene, canvasPos, 6.0f / scale);

    // These fields are overwritten even on a miss, so after a miss dragHandle is None.
    dragItem = data.item;
    dragHandle = data.handle;
    rotateStartAngle = data.angle;
    rotateCenter = data.rotatePoint;
    rotateOffset = data.offsetPoint;

    if (dragHandle == uint32_t(PreviewHandleFlags::None) || !dragItem)
        return;

    dragItemSize = GetItemSize(dragItem);

    matrix4 boxTransform;
    vyn_sceneitem_get_box_transform(dragItem, &boxTransform);
    vyn_transform_info info;
    vyn_sceneitem_get_info(dragItem, &info);

    vec3 itemUL;
    vec3_set(&itemUL, boxTransform.t.x, boxTransform.t.y, boxTransform.t.z);

    matrix4_identity(&itemToCanvas);
    // 0.017453292 converts degrees to radians. canvasToItem applies the negated steps in the
    // opposite order, so it undoes itemToCanvas.
    matrix4_rotate_aa4f(&itemToCanvas, &itemToCanvas, 0.0f, 0.0f, 1.0f, info.rot * 0.017453292f);
    matrix4_translate3v(&itemToCanvas, &itemToCanvas, &itemUL);

    vec3 negUL;
    vec3_neg(&negUL, &itemUL);
    matrix4_identity(&canvasToItem);
    matrix4_translate3v(&canvasToItem, &canvasToItem, &negUL);
    matrix4_rotate_aa4f(&canvasToItem, &canvasToItem, 0.0f, 0.0f, 1.0f, -info.rot * 0.017453292f);

    // The crop at the start of the drag is kept.
    vyn_sceneitem_get_crop(dragItem, &dragStartCrop);

    // Any earlier deferral is ended first, so that begin and end calls on a group stay paired.
    EndGroupResize();
    // dragItemGroup is set even when ignoreGroup is true. Only the inverse and the resize deferral
    // depend on that flag.
    dragItemGroup = vyn_sceneitem_get_group(scene, dragItem);
    if (dragItemGroup && !ignoreGroup) {
        matrix4 groupTransform;
        vyn_sceneitem_get_draw_transform(dragItemGroup, &groupTransform);
        // A group transform that cannot be inverted falls back to identity, which leaves positions
        // in scene space.
        if (!matrix4_inv(&groupInverse, &groupTransform))
            matrix4_identity(&groupInverse);
        vyn_sceneitem_defer_group_resize_begin(dragItemGroup);
        groupResizeDeferred = true;
    }
}

void VYNBasicPreview::EndGroupResize()
{
    // Ends the deferral only when one was begun. The flag is always cleared.
    if (groupResizeDeferred && dragItemGroup)
        vyn_sceneitem_defer_group_resize_end(dragItemGroup);
    groupResizeDeferred = false;
}

void VYNBasicPreview::UpdateCursor(uint32_t flags)
{
    // A locked item gets the default cursor, even when a handle is under the pointer.
    if (dragItem && vyn_sceneitem_locked(dragItem)) {
        unsetCursor();
        return;
    }

    // With no handle, an open hand shown during pan mode is kept. Any other cursor is reset.
    if (flags == 0) {
        if (!(cursor().shape() == Qt::OpenHandCursor && panMode))
            unsetCursor();
        return;
    }

    // Handle cursors are set only over the arrow, so the cross or move cursors of a running drag
    // stay.
    if (cursor().shape() != Qt::ArrowCursor)
        return;

    // `has` needs every bit of a corner, and corners are tested first. Flags 5 (Top|Left) give the
    // diagonal cursor, while flags 1 give the horizontal one.
    auto has = [flags](PreviewHandleFlags handle) { return (flags & uint32_t(handle)) == uint32_t(handle); };
    if (has(PreviewHandleFlags::TopLeft) || has(PreviewHandleFlags::BottomRight))
        setCursor(Qt::SizeFDiagCursor);
    else if (has(PreviewHandleFlags::BottomLeft) || has(PreviewHandleFlags::TopRight))
        setCursor(Qt::SizeBDiagCursor);
    else if (flags & (uint32_t(PreviewHandleFlags::Left) | uint32_t(PreviewHandleFlags::Right)))
        setCursor(Qt::SizeHorCursor);
    else if (flags & (uint32_t(PreviewHandleFlags::Top) | uint32_t(PreviewHandleFlags::Bottom)))
        setCursor(Qt::SizeVerCursor);
    else if (flags & uint32_t(PreviewHandleFlags::Rotate))
        setCursor(Qt::OpenHandCursor);
}

void VYNBasicPreview::wheelEvent(QWheelEvent *event)
{
    // The wheel zooms only in pan mode with fixed zoom. One step is taken per event, in the
    // direction of the vertical delta, and a step past ±MaxZoomLevel is dropped.
    if (panMode && fixedZoom) {
        int delta = event->angleDelta().y();
        int32_t level = delta > 0 ? zoomLevel + 1 : zoomLevel - 1;
        if (delta != 0 && level >= -MaxZoomLevel && level <= MaxZoomLevel) {
            SetScalingLevel(level);
            emit DisplayResized();
        }
    }
    VYNQTDisplay::wheelEvent(event);
}

void VYNBasicPreview::keyPressEvent(QKeyEvent *event)
{
    // Auto-repeats are ignored so that holding space does not reset the state over and over. Pan
    // mode needs fixed zoom.
    if (fixedZoom && !event->isAutoRepeat() && event->key() == Qt::Key_Space) {
        setCursor(Qt::OpenHandCursor);
        panMode = true;
    }
    VYNQTDisplay::keyPressEvent(event);
}

void VYNBasicPreview::keyReleaseEvent(QKeyEvent *event)
{
    // Releasing space leaves pan mode whether or not zoom is fixed.
    if (!event->isAutoRepeat() && event->key() == Qt::Key_Space) {
        panMode = false;
        setCursor(Qt::ArrowCursor);
    }
    VYNQTDisplay::keyReleaseEvent(event);
}

void VYNBasicPreview::mousePressEvent(QMouseEvent *event)
{
    QPointF pointer = event->position();

    // A pan press records the anchor in logical pixels and returns without passing the event to
    // the base class.
    if (panMode && fixedZoom && event->button() == Qt::LeftButton) {
        setCursor(Qt::ClosedHandCursor);
        vec2_set(&panAnchor, float(pointer.x()), float(pointer.y()));
        return;
    }

    // A right click cancels pan mode.
    if (event->button() == Qt::RightButton) {
        panMode = false;
        setCursor(Qt::ArrowCursor);
    }

    VYNBasic *main = Main();
    if (editLocked || !main) {
        VYNQTDisplay::mousePressEvent(event);
        return;
    }

    // The modifiers are read before the base class handles the press.
    Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    VYNQTDisplay::mousePressEvent(event);

    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    // A right press still records the press data and captures undo state, but only the left button
    // starts a drag.
    if (event->button() == Qt::LeftButton)
        buttonDown = true;

    {
        std::lock_guard lock(itemListLock);
        pressSelection.clear();
    }
    if (modifiers & Qt::AltModifier)
        cropMode = true;
    // With a modifier held, the current selection is kept, so a rubber band on release can add to
    // it or take from it.
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) {
        std::vector<VYNSceneItem> selected;
        if (VYNScene scene = main->GetCurrentScene())
            vyn_scene_enum_items(scene, FindSelected, &selected);
        std::lock_guard lock(itemListLock);
        pressSelection = std::move(selected);
    }

    // pressPos is first in logical widget pixels, which is the unit GetStretchHandleData expects.
    // It is then rewritten in canvas pixels.
    float ratio = main->GetDevicePixelRatio();
    float x = float(pointer.x()) - float(main->previewOffsetX) / ratio;
    float y = float(pointer.y()) - float(main->previewOffsetY) / ratio;
    vec2_set(&pressPos, x, y);
    GetStretchHandleData(pressPos, false);

    float scale = main->canvasScale / ratio;
    // Example: with scale 0.5, a press at (101,50) becomes (202,100).
    vec2_set(&pressPos, std::round(pressPos.x / scale), std::round(pressPos.y / scale));

    pressedOnSelection = SelectedAtPos(pressPos);
    vec2_copy(&lastPos, &pressPos);

    CaptureUndoState();
}

void VYNBasicPreview::mouseMoveEvent(QMouseEvent *event)
{
    // Set on every move, even when nothing is edited.
    transformTouched = true;

    QPointF pointer = event->position();
    // Panning needs the left button alone. The offset grows by the pointer's motion in device
    // pixels: 10 logical pixels at ratio 2 add 20.
    if (panMode && event->buttons() == Qt::LeftButton) {
        VYNBasic *main = Main();
        double ratio = main ? main->GetDevicePixelRatio() : 1.0;
        scrollOffset.x = float(double(scrollOffset.x) + (double(pointer.x()) - double(panAnchor.x)) * ratio);
        scrollOffset.y = float(double(scrollOffset.y) + (double(pointer.y()) - double(panAnchor.y)) * ratio);
        vec2_set(&panAnchor, float(pointer.x()), float(pointer.y()));
        emit DisplayResized();
        return;
    }

    VYNBasic *main = Main();
    if (editLocked || !main)
        return;

    if (buttonDown) {
        vec2 pos = GetMouseEventPos(event);

        // On the first move of a press that was not on a selection or a handle, the click's
        // selection happens now, so the item just pressed can be moved at once.
        if (!dragged && !pressedOnSelection && dragHandle == uint32_t(PreviewHandleFlags::None)) {
            ProcessClick(pressPos);
            pressedOnSelection = SelectedAtPos(pressPos);
        }

        pos.x = std::round(pos.x);
        pos.y = std::round(pos.y);

        if (dragHandle != uint32_t(PreviewHandleFlags::None)) {
            // A locked item ignores the drag but keeps the drag state until release.
            if (dragItem && vyn_sceneitem_locked(dragItem))
                return;
            rubberBand = false;

            // The pointer is mapped into the group's space only while the item is still in a
            // group. It may have left the group since the press.
            if (dragItemGroup) {
                VYNScene scene = main->GetCurrentScene();
                if (scene && vyn_sceneitem_get_group(scene, dragItem)) {
                    vec3 p;
                    vec3_set(&p, pos.x, pos.y, 0.0f);
                    vec3_transform(&p, &p, &groupInverse);
                    vec2_set(&pos, p.x, p.y);
                }
            }

            if (dragHandle == uint32_t(PreviewHandleFlags::Rotate)) {
                RotateItem(pos);
                setCursor(Qt::ClosedHandCursor);
            } else if (cropMode) {
                CropItem(pos);
            } else {
                StretchItem(pos);
            }
        } else if (pressedOnSelection) {
            if (cursor().shape() != Qt::SizeAllCursor)
                setCursor(Qt::SizeAllCursor);
            rubberBand = false;
            MoveItems(pos);
        } else {
            rubberBand = true;
            if (!dragged)
                DoSelect(pressPos);
            BoxItems(pressPos, pos);
        }

        dragged = true;
        vec2_copy(&lastPos, &pos);
        return;
    }

    // Without a button, the hover list becomes the item under the pointer, which may be null.
    vec2 pos = GetMouseEventPos(event);
    VYNSceneItem item = GetItemAtPos(pos, true);
    {
        std::lock_guard lock(itemListLock);
        hoverItems.clear();
        hoverItems.emplace_back(item);
        // pressPos follows the pointer in logical widget pixels until a drag starts, so that the
        // handle lookup below can use it.
        if (!dragged) {
            vec2_copy(&lastPos, &pos);
            float ratio = main->GetDevicePixelRatio();
            vec2_set(&pressPos, float(pointer.x()) - float(main->previewOffsetX) / ratio,
                     float(pointer.y()) - float(main->previewOffsetY) / ratio);
        }
    }
    if (!dragged) {
        // ignoreGroup is true, so hovering never suspends a group's resize.
        GetStretchHandleData(pressPos, true);
        UpdateCursor(dragHandle);
    }
}

void VYNBasicPreview::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing a pan press shows the open hand again.
    if (panMode)
        setCursor(Qt::OpenHandCursor);

    if (editLocked || !Main()) {
        VYNQTDisplay::mouseReleaseEvent(event);
        return;
    }

    if (buttonDown) {
        vec2 pos = GetMouseEventPos(event);
        // A release with no drag is a click at the release point.
        if (!dragged)
            ProcessClick(pos);

        if (rubberBand) {
            Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
            bool altDown = modifiers & Qt::AltModifier;
            bool shiftDown = modifiers & Qt::ShiftModifier;
            bool ctrlDown = modifiers & Qt::ControlModifier;

            std::lock_guard lock(itemListLock);
            // DoSelect cleared the selection on the first band move. With a modifier held, the
            // selection saved at press time is restored first.
            if (altDown || ctrlDown || shiftDown) {
                for (const VYNSceneItem &item : pressSelection)
                    vyn_sceneitem_select(item, true);
            }
            for (const VYNSceneItem &item : hoverItems) {
                if (!item)
                    continue;
                // Ctrl without Alt toggles, Alt deselects, otherwise items are selected. Example:
                // with Ctrl, a band over selected A and unselected B leaves A deselected and B
                // selected.
                if (ctrlDown && !altDown)
                    vyn_sceneitem_select(item, !vyn_sceneitem_selected(item));
                else
                    vyn_sceneitem_select(item, !altDown);
            }
        }

        // The drag state is reset, which also resumes any deferred group resize.
        EndGroupResize();
        dragItem = nullptr;
        dragItemGroup = nullptr;
        buttonDown = false;
        dragged = false;
        cropMode = false;
        rubberBand = false;
        unsetCursor();

        // After a drag, the hover list goes back to the item under the pointer.
        VYNSceneItem item = GetItemAtPos(pos, true);
        std::lock_guard lock(itemListLock);
        hoverItems.clear();
        hoverItems.emplace_back(item);
        pressSelection.clear();
    }

    // Runs on every release that passes the lock check, including releases of buttons that started
    // no drag.
    RecordUndoState();
}

void VYNBasicPreview::leaveEvent(QEvent *event)
{
    // During a rubber band, the hover list holds the band's pending hits, so it is kept when the
    // pointer leaves.
    if (!rubberBand) {
        std::lock_guard lock(itemListLock);
        hoverItems.clear();
    }
    VYNQTDisplay::leaveEvent(event);
}
