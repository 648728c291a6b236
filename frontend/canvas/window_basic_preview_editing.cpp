// Editing scene items with the pointer on the preview: moving with
// snapping, stretching, cropping and rotating, each drag one undo entry.
#include "canvas/window_basic_preview.hpp"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

#include <graphics/math-defs.h>
#include <graphics/vec3.h>
#include <util/config-file.h>

#include "canvas/scene_tree_walk.hpp"
#include "main-window/window_basic_main.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Reads the application's global settings, where the snapping options of the BasicWindow section
// live.
config_t *Global()
{
    return App()->GlobalConfigFile();
}

// Asks Qt for the keyboard state at the moment of the call, not the state carried by a pointer
// event.
bool HeldModifier(Qt::KeyboardModifier modifier)
{
    return (QGuiApplication::keyboardModifiers() & modifier) != 0;
}

void TransformPoint(vec3 &point, const matrix4 &transform)
{
    vec3_transform(&point, &point, &transform);
}

} // namespace

// Moves every selected, unlocked item by the same canvas offset, also inside groups. A locked item
// is skipped together with everything inside it, and a selected group moves as one piece while its
// children are left alone.
void MoveSelectedItems(vyn_scene_t *scene, const vec2 &offset)
{
    // The offset in the coordinates of each group the walk is in.
    std::vector<vec2> offsets{offset};
    // Enter returns Visit only after pushing an offset, so the pop in the leave callback matches
    // that push and offsets.back() always holds the current group's offset.
    WalkSceneTree(
        scene,
        [&](vyn_sceneitem_t *item) {
            if (vyn_sceneitem_locked(item))
                return SceneTreeStep::Skip;

            if (vyn_sceneitem_selected(item)) {
                vec2 pos;
                vyn_sceneitem_get_pos(item, &pos);
                vec2_add(&pos, &pos, &offsets.back());
                vyn_sceneitem_set_pos(item, &pos);
                return SceneTreeStep::Skip;
            }
            if (!vyn_sceneitem_is_group(item))
                return SceneTreeStep::Skip;

            // For an unselected group, the canvas offset is turned into the group's own
            // coordinates by inverting its draw transform: a group drawn at twice its size turns a
            // 10 pixel move into 5 of its own units.
            matrix4 transform;
            vec3 groupOffset;
            vec3_set(&groupOffset, offsets.back().x, offsets.back().y, 0.0f);
            vyn_sceneitem_get_draw_transform(item, &transform);
            // Clearing the translation row makes the inverse map a direction rather than a point,
            // so the group's position does not leak into the offset.
            vec4_set(&transform.t, 0.0f, 0.0f, 0.0f, 1.0f);
            // When the transform cannot be inverted, as with a zero scale, the group's children
            // stay where they are.
            if (!matrix4_inv(&transform, &transform))
                return SceneTreeStep::Skip;
            vec3_transform(&groupOffset, &groupOffset, &transform);
            offsets.push_back({});
            vec2_set(&offsets.back(), groupOffset.x, groupOffset.y);
            return SceneTreeStep::Visit;
        },
        [&](vyn_sceneitem_t *) { offsets.pop_back(); });
}

namespace
{

// Grows an axis-aligned box one point at a time. While first is true no point has been added, and
// tl and br stay at zero.
struct SelectionBounds {
    bool first = true;
    vec3 tl = {};
    vec3 br = {};

    void Add(const vec3 &point)
    {
        if (first) {
            tl = point;
            br = point;
            first = false;
        } else {
            vec3_min(&tl, &tl, &point);
            vec3_max(&br, &br, &point);
        }
    }
};

// The box around the selected items, in groups too, in the scene's pixels.
SelectionBounds SelectedItemBounds(vyn_scene_t *scene)
{
    // The box of the selected items of each group the walk is in, in the
    // group's own coordinates.
    std::vector<SelectionBounds> levels(1);
    // Each group pushes a new level on entry. On leaving it, its children's box is carried into
    // the parent level through that box's four corners, mapped by the group's draw transform.
    WalkSceneTree(
        scene,
        [&](vyn_sceneitem_t *item) {
            if (vyn_sceneitem_is_group(item))
                levels.emplace_back();
            return SceneTreeStep::Visit;
        },
        [&](vyn_sceneitem_t *item) {
            if (vyn_sceneitem_is_group(item)) {
                SelectionBounds inner = levels.back();
                levels.pop_back();
                if (!inner.first) {
                    matrix4 transform;
                    vyn_sceneitem_get_draw_transform(item, &transform);
                    vec3 corners[4];
                    vec3_set(&corners[0], inner.tl.x, inner.tl.y, 0.0f);
                    vec3_set(&corners[1], inner.br.x, inner.tl.y, 0.0f);
                    vec3_set(&corners[2], inner.tl.x, inner.br.y, 0.0f);
                    vec3_set(&corners[3], inner.br.x, inner.br.y, 0.0f);
                    for (vec3 &corner : corners) {
                        TransformPoint(corner, transform);
                        levels.back().Add(corner);
                    }
                }
            }
            // A selected item adds the four corners of its box transform's unit square, so a
            // rotated item adds its whole turned outline. A selected group adds its own box as
            // well as any selected children.
            if (!vyn_sceneitem_selected(item))
                return;

            matrix4 boxTransform;
            vyn_sceneitem_get_box_transform(item, &boxTransform);
            const float unit[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
            for (const auto &u : unit) {
                vec3 corner;
                vec3_set(&corner, u[0], u[1], 0.0f);
                TransformPoint(corner, boxTransform);
                levels.back().Add(corner);
            }
        });
    // With nothing selected, the result still has first set and zero corners.
    return levels.front();
}

// Input and output of the edge snap pass over the scene's items. clampDist is in scene pixels, tl
// and br bound the moved selection, and offset starts as the screen snap and collects the edge
// snap.
struct EdgeSnapQuery {
    float clampDist;
    vec3 tl;
    vec3 br;
    vec3 offset;
};

// Called for each item by the scene enumeration; returning true keeps it going. Selected items are
// ignored, so the selection never snaps to itself.
bool GetSourceSnapOffset(vyn_scene_t *, vyn_sceneitem_t *item, void *param)
{
    auto *data = static_cast<EdgeSnapQuery *>(param);
    if (vyn_sceneitem_selected(item))
        return true;

    matrix4 boxTransform;
    vyn_sceneitem_get_box_transform(item, &boxTransform);

    vec3 corners[4];
    const float unit[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (int i = 0; i < 4; i++) {
        vec3_set(&corners[i], unit[i][0], unit[i][1], 0.0f);
        TransformPoint(corners[i], boxTransform);
    }
    vec3 itemTL = corners[0], itemBR = corners[0];
    for (const vec3 &corner : corners) {
        vec3_min(&itemTL, &itemTL, &corner);
        vec3_max(&itemBR, &itemBR, &corner);
    }

    // Upper-case names bound the other item; lower-case names bound the selection.
    const float L = itemTL.x, T = itemTL.y, R = itemBR.x, B = itemBR.y;
    const float l = data->tl.x, t = data->tl.y, r = data->br.x, b = data->br.y;
    const float d = data->clampDist;
    // An axis whose offset is still near zero is free. Once the screen snap, an earlier item or an
    // earlier edge has set it, later matches on that axis are ignored, so the first match wins.
    auto unset = [](float value) { return std::fabs(value) < 0.0001f; };

    // Snaps the selection's right edge to the item's left edge only when the two overlap
    // vertically. With L at 100, r at 97 and d at 10, the offset becomes 3.
    if (std::fabs(L - r) < d && unset(data->offset.x) && t < B && b > T)
        data->offset.x = L - r;
    if (std::fabs(T - b) < d && unset(data->offset.y) && l < R && r > L)
        data->offset.y = T - b;
    // Snaps the selection's left edge to the item's right edge under the same overlap rule. The
    // two vertical checks pair the top and bottom edges in the same way.
    if (std::fabs(R - l) < d && unset(data->offset.x) && t < B && b > T)
        data->offset.x = R - l;
    if (std::fabs(B - t) < d && unset(data->offset.y) && l < R && r > L)
        data->offset.y = B - t;
    return true;
}

float maxfunc(float x, float y)
{
    return x > y ? x : y;
}

float minfunc(float x, float y)
{
    return x < y ? x : y;
}

} // namespace

// Takes the pointer in scene pixels during a move drag. offset is the whole move since the press
// and movedSoFar is what has been applied, so moveOffset is the rest: a pointer 25 past the press
// with 20 applied gives 5.
void VYNBasicPreview::MoveItems(const vec2 &pos)
{
    VYNBasic *main = Main();
    VYNScene scene = main ? main->GetCurrentScene() : VYNScene();
    if (!scene)
        return;

    vec2 offset, moveOffset;
    vec2_sub(&offset, &pos, &pressPos);
    vec2_sub(&moveOffset, &offset, &movedSoFar);

    // Holding Ctrl moves without any snapping.
    if (!HeldModifier(Qt::ControlModifier))
        SnapItemMovement(moveOffset);

    // movedSoFar takes the snapped step, so the next step is measured from where the items really
    // are, including any earlier snap.
    vec2_add(&movedSoFar, &movedSoFar, &moveOffset);
    MoveSelectedItems(scene, moveOffset);
}

// Adjusts a movement step in place so the moved selection snaps to the canvas edges and centre
// and, when source snapping is on, to the edges of other items.
void VYNBasicPreview::SnapItemMovement(vec2 &offset)
{
    VYNBasic *main = Main();
    VYNScene scene = main ? main->GetCurrentScene() : VYNScene();
    if (!scene)
        return;

    // bounds is the selection's current box. Adding the step gives the box as it would be after
    // this move, which is what the snaps are measured against.
    SelectionBounds bounds = SelectedItemBounds(scene);

    bounds.tl.x += offset.x;
    bounds.tl.y += offset.y;
    bounds.br.x += offset.x;
    bounds.br.y += offset.y;

    vec3 snapOffset = GetSnapOffset(bounds.tl, bounds.br);

    // With snapping off the step is left unchanged; GetSnapOffset returns zero in that case too.
    if (!config_get_bool(Global(), "BasicWindow", "SnappingEnabled"))
        return;
    if (!config_get_bool(Global(), "BasicWindow", "SourceSnapping")) {
        offset.x += snapOffset.x;
        offset.y += snapOffset.y;
        return;
    }

    EdgeSnapQuery data;
    // The snap distance setting is in preview pixels, and dividing by the canvas scale gives scene
    // pixels. A distance of 10 at a scale of 0.5 snaps within 20 scene pixels.
    data.clampDist = float(config_get_double(Global(), "BasicWindow", "SnapDistance") / double(main->canvasScale));
    data.tl = bounds.tl;
    data.br = bounds.br;
    data.offset = snapOffset;
    vyn_scene_enum_items(scene, GetSourceSnapOffset, &data);

    // The edge pass started from the screen snap, so its result keeps that snap on any axis where
    // no item edge matched.
    if (std::fabs(data.offset.x) > 0.0001f || std::fabs(data.offset.y) > 0.0001f) {
        offset.x += data.offset.x;
        offset.y += data.offset.y;
    } else {
        offset.x += snapOffset.x;
        offset.y += snapOffset.y;
    }
}

// Returns, per axis in scene pixels, the shift that would put the box from tl to br onto the
// canvas edges or centre, or zero where nothing snaps. The canvas size is the base video size, and
// it stays zero when the video info cannot be read.
vec3 VYNBasicPreview::GetSnapOffset(const vec3 &tl, const vec3 &br)
{
    VYNBasic *main = Main();
    vec2 screenSize = {};
    vyn_video_info ovi;
    if (vyn_get_video_info(&ovi))
        vec2_set(&screenSize, float(ovi.base_width), float(ovi.base_height));

    vec3 clampOffset;
    vec3_zero(&clampOffset);

    if (!config_get_bool(Global(), "BasicWindow", "SnappingEnabled"))
        return clampOffset;

    bool screenSnap = config_get_bool(Global(), "BasicWindow", "ScreenSnapping");
    bool centerSnap = config_get_bool(Global(), "BasicWindow", "CenterSnapping");
    float clampDist = float(config_get_double(Global(), "BasicWindow", "SnapDistance") / double(main->canvasScale));

    // On each axis the low edge snaps to 0, and otherwise the high edge snaps to the canvas size.
    // A near centre snap replaces either one, but it is skipped for boxes within clampDist of the
    // canvas size.
    auto snapAxis = [&](float low, float high, float size, float &result) {
        if (screenSnap && std::fabs(low) < clampDist)
            result = -low;
        if (screenSnap && std::fabs(result) < 0.0001f && std::fabs(size - high) < clampDist)
            result = size - high;
        if (centerSnap) {
            float extent = high - low;
            float center = high - extent / 2.0f;
            // On a 1920-wide canvas, a box from 900 to 1000 has its centre at 950. With clampDist
            // at 20 the result is 10, which centres the box at 960.
            if (std::fabs(size - extent) > clampDist && std::fabs(size / 2.0f - center) < clampDist)
                result = size / 2.0f - center;
        }
    };
    snapAxis(tl.x, br.x, screenSize.x, clampOffset.x);
    snapAxis(tl.y, br.y, screenSize.y, clampOffset.y);
    return clampOffset;
}

// Forces size to the aspect of baseSize for the dragged handle, rounds it to whole pixels and
// moves the dragged edges so the opposite edges stay put. sign keeps the size flipped when only
// one axis is negative.
void VYNBasicPreview::ClampAspect(vec3 &tl, vec3 &br, vec2 &size, const vec2 &baseSize)
{
    float baseAspect = baseSize.x / baseSize.y;
    bool sameSign = (size.y >= 0.0f && size.x >= 0.0f) || (size.y <= 0.0f && size.x <= 0.0f);
    float sign = sameSign ? 1.0f : -1.0f;
    uint32_t h = dragHandle;
    auto isCorner = [h] {
        return h == uint32_t(PreviewHandleFlags::TopLeft) || h == uint32_t(PreviewHandleFlags::TopRight) ||
               h == uint32_t(PreviewHandleFlags::BottomLeft) || h == uint32_t(PreviewHandleFlags::BottomRight);
    };

    // Corner handles follow the larger proportion. With a 16:9 base and a 100 by 100 drag, the
    // ratio 1 is below 1.78, so the width becomes 178 after rounding.
    if (isCorner()) {
        if (size.x / size.y < baseAspect)
            size.x = size.y * baseAspect * sign;
        else
            size.y = size.x / baseAspect * sign;
    } else if (h == uint32_t(PreviewHandleFlags::Top) || h == uint32_t(PreviewHandleFlags::Bottom)) {
        // Top and bottom handles change only the height, so the width follows it; left and right
        // handles do the reverse.
        size.x = size.y * baseAspect * sign;
    } else if (h == uint32_t(PreviewHandleFlags::Left) || h == uint32_t(PreviewHandleFlags::Right)) {
        size.y = size.x / baseAspect * sign;
    }

    size.x = std::round(size.x);
    size.y = std::round(size.y);

    // Only the edges on the dragged handle's sides move: the bottom-right handle keeps tl and
    // moves br.
    if (h & uint32_t(PreviewHandleFlags::Left))
        tl.x = br.x - size.x;
    else if (h & uint32_t(PreviewHandleFlags::Right))
        br.x = tl.x + size.x;
    if (h & uint32_t(PreviewHandleFlags::Top))
        tl.y = br.y - size.y;
    else if (h & uint32_t(PreviewHandleFlags::Bottom))
        br.y = tl.y + size.y;
}

// Snaps the dragged edges of a stretch to the canvas edges and centre. The box goes to canvas
// space to find the snap, and the shift comes back to item space before it moves only the edges
// the handle holds.
void VYNBasicPreview::SnapStretchingToScreen(vec3 &tl, vec3 &br)
{
    uint32_t h = dragHandle;
    vec3 newTL, newTR, newBL, newBR;
    vec3_set(&newTL, tl.x, tl.y, 0.0f);
    vec3_set(&newTR, br.x, tl.y, 0.0f);
    vec3_set(&newBL, tl.x, br.y, 0.0f);
    vec3_set(&newBR, br.x, br.y, 0.0f);
    for (vec3 *corner : {&newTL, &newTR, &newBL, &newBR})
        TransformPoint(*corner, itemToCanvas);

    // A rotated item's corners are not axis-aligned on the canvas, so the snap is measured on
    // their bounding box.
    vec3 boundingTL = newTL, boundingBR = newTL;
    for (vec3 *corner : {&newTR, &newBL, &newBR}) {
        vec3_min(&boundingTL, &boundingTL, corner);
        vec3_max(&boundingBR, &boundingBR, corner);
    }

    // The canvas shift is added to the top-left corner and mapped back, and subtracting tl leaves
    // the shift in item units, which differ from canvas units when the item is scaled or turned.
    vec3 offset = GetSnapOffset(boundingTL, boundingBR);
    vec3_add(&offset, &offset, &newTL);
    TransformPoint(offset, canvasToItem);
    vec3_sub(&offset, &offset, &tl);

    if (h & uint32_t(PreviewHandleFlags::Left))
        tl.x += offset.x;
    else if (h & uint32_t(PreviewHandleFlags::Right))
        br.x += offset.x;
    if (h & uint32_t(PreviewHandleFlags::Top))
        tl.y += offset.y;
    else if (h & uint32_t(PreviewHandleFlags::Bottom))
        br.y += offset.y;
}

// Returns the point of the box from tl to br that the item's alignment anchors, in item space:
// left, right or middle across, and top, bottom or middle down. StretchItem maps it to canvas
// space as the item's new position.
vec3 VYNBasicPreview::CalculateStretchPos(const vec3 &tl, const vec3 &br)
{
    uint32_t alignment = vyn_sceneitem_get_alignment(dragItem);
    vec3 pos;
    vec3_zero(&pos);

    if (alignment & VYN_ALIGN_LEFT)
        pos.x = tl.x;
    else if (alignment & VYN_ALIGN_RIGHT)
        pos.x = br.x;
    else
        pos.x = tl.x + (br.x - tl.x) * 0.5f;

    if (alignment & VYN_ALIGN_TOP)
        pos.y = tl.y;
    else if (alignment & VYN_ALIGN_BOTTOM)
        pos.y = br.y;
    else
        pos.y = tl.y + (br.y - tl.y) * 0.5f;
    return pos;
}

// Resizes dragItem to follow the dragged handle. The work is done in item space, where the
// unstretched item spans 0 to dragItemSize, so the pointer's coordinate replaces only the edges
// the handle holds.
void VYNBasicPreview::StretchItem(const vec2 &pos)
{
    Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    vyn_bounds_type boundsType = vyn_sceneitem_get_bounds_type(dragItem);
    uint32_t h = dragHandle;
    bool shiftDown = modifiers & Qt::ShiftModifier;

    vec3 tl, br, pos3;
    vec3_zero(&tl);
    vec3_set(&br, dragItemSize.x, dragItemSize.y, 0.0f);
    vec3_set(&pos3, pos.x, pos.y, 0.0f);
    TransformPoint(pos3, canvasToItem);

    if (h & uint32_t(PreviewHandleFlags::Left))
        tl.x = pos3.x;
    else if (h & uint32_t(PreviewHandleFlags::Right))
        br.x = pos3.x;
    if (h & uint32_t(PreviewHandleFlags::Top))
        tl.y = pos3.y;
    else if (h & uint32_t(PreviewHandleFlags::Bottom))
        br.y = pos3.y;

    // Ctrl turns snapping off here, as it does for moves.
    if (!(modifiers & Qt::ControlModifier))
        SnapStretchingToScreen(tl, br);

    vyn_source_t *source = vyn_sceneitem_get_source(dragItem);
    vec2 baseSize;
    vec2_set(&baseSize, float(vyn_source_get_width(source)), float(vyn_source_get_height(source)));

    vec2 size;
    vec2_set(&size, br.x - tl.x, br.y - tl.y);

    // Items with a bounds box change that box, and Shift then keeps the source's aspect. Items
    // without one change their scale and keep the aspect unless Shift is held.
    if (boundsType != VYN_BOUNDS_NONE) {
        if (shiftDown)
            ClampAspect(tl, br, size, baseSize);
        // A drag past the opposite edge flips the box. The bounds box has no sign, so the edges
        // are put back in order and the size is made positive.
        if (tl.x > br.x)
            std::swap(tl.x, br.x);
        if (tl.y > br.y)
            std::swap(tl.y, br.y);

        vec2_abs(&size, &size);
        vyn_sceneitem_set_bounds(dragItem, &size);
    } else {
        vyn_sceneitem_crop crop;
        vyn_sceneitem_get_crop(dragItem, &crop);
        // The scale refers to the cropped size, so a 1920-wide source with 160 cropped in total
        // scales from 1760.
        baseSize.x -= float(crop.left + crop.right);
        baseSize.y -= float(crop.top + crop.bottom);
        // Cropped to nothing: there is no size to scale from.
        if (baseSize.x <= 0.0f || baseSize.y <= 0.0f)
            return;

        if (!shiftDown)
            ClampAspect(tl, br, size, baseSize);

        // A box 880 wide over a base of 1760 gives a horizontal scale of 0.5; negative sizes give
        // a mirrored scale.
        vec2_div(&size, &size, &baseSize);
        vyn_sceneitem_set_scale(dragItem, &size);
    }

    // The anchor is taken from the new edges, so the fixed edges stay where they were once the
    // position is reset. The position is rounded to whole canvas pixels.
    pos3 = CalculateStretchPos(tl, br);
    TransformPoint(pos3, itemToCanvas);

    vec2 newPos;
    vec2_set(&newPos, std::round(pos3.x), std::round(pos3.y));
    vyn_sceneitem_set_pos(dragItem, &newPos);
}

// Changes dragItem's crop to follow a drag on one of its handles. Crops count from dragStartCrop,
// the crop when the drag began, in source pixels, while positions are in item space, where one
// source pixel spans scale units.
void VYNBasicPreview::CropItem(const vec2 &pos)
{
    uint32_t h = dragHandle;
    uint32_t align = vyn_sceneitem_get_alignment(dragItem);
    vec2 scale;
    vyn_sceneitem_get_scale(dragItem, &scale);

    vec3 tl, br, pos3;
    vec3_zero(&tl);
    vec3_set(&br, dragItemSize.x, dragItemSize.y, 0.0f);
    vec3_set(&pos3, pos.x, pos.y, 0.0f);
    TransformPoint(pos3, canvasToItem);

    vyn_sceneitem_crop crop = dragStartCrop;

    // The pointer may go past the item's edge only as far as the crop on that side reaches. maxTL
    // and maxBR are the source's uncropped edges in item space.
    vec2 maxTL, maxBR;
    vec2_set(&maxTL, -float(crop.left) * scale.x, -float(crop.top) * scale.y);
    vec2_set(&maxBR, dragItemSize.x + float(crop.right) * scale.x, dragItemSize.y + float(crop.bottom) * scale.y);

    using Func = float (*)(float, float);
    // A negative scale mirrors the item, so item space runs backwards and every min and max is
    // swapped.
    Func minX = scale.x < 0.0f ? maxfunc : minfunc;
    Func maxX = scale.x < 0.0f ? minfunc : maxfunc;
    Func minY = scale.y < 0.0f ? maxfunc : minfunc;
    Func maxY = scale.y < 0.0f ? minfunc : maxfunc;

    pos3.x = maxX(minX(pos3.x, maxBR.x), maxTL.x);
    pos3.y = maxY(minY(pos3.y, maxBR.y), maxTL.y);

    // The dragged edge stops 2 source pixels short of the opposite edge. With dragItemSize.x at
    // 200 and scale at 1, tl.x goes no further than 198.
    if (h & uint32_t(PreviewHandleFlags::Left))
        pos3.x = tl.x = minX(pos3.x, float(double(dragItemSize.x) - 2.0 * double(scale.x)));
    else if (h & uint32_t(PreviewHandleFlags::Right))
        pos3.x = br.x = maxX(pos3.x, float(2.0 * double(scale.x)));
    if (h & uint32_t(PreviewHandleFlags::Top))
        pos3.y = tl.y = minY(pos3.y, float(double(dragItemSize.y) - 2.0 * double(scale.y)));
    else if (h & uint32_t(PreviewHandleFlags::Bottom))
        pos3.y = br.y = maxY(pos3.y, float(2.0 * double(scale.y)));

    // The item's anchor after the crop, in item space.
    vec3 newPos;
    vec3_zero(&newPos);
    const uint32_t horizontal = VYN_ALIGN_LEFT | VYN_ALIGN_RIGHT;
    const uint32_t vertical = VYN_ALIGN_TOP | VYN_ALIGN_BOTTOM;
    // If the item is aligned to the side being cropped, its anchor follows the dragged edge.
    // Otherwise the anchor stays at its left, right or middle within the original box, which keeps
    // the remaining content in place on the canvas.
    if ((align & horizontal) && (align & horizontal) == (h & horizontal))
        newPos.x = pos3.x;
    else if (align & VYN_ALIGN_RIGHT)
        newPos.x = dragItemSize.x;
    else if (!(align & VYN_ALIGN_LEFT))
        newPos.x = dragItemSize.x * 0.5f;

    if ((align & vertical) && (align & vertical) == (h & vertical))
        newPos.y = pos3.y;
    else if (align & VYN_ALIGN_BOTTOM)
        newPos.y = dragItemSize.y;
    else if (!(align & VYN_ALIGN_TOP))
        newPos.y = dragItemSize.y * 0.5f;

    crop = dragStartCrop;
    // Moving the left edge in by 20 units at scale 2 adds 10 source pixels to crop.left. The right
    // and bottom crops grow with their edge's distance from dragItemSize.
    if (h & uint32_t(PreviewHandleFlags::Left))
        crop.left += int(std::round(tl.x / scale.x));
    else if (h & uint32_t(PreviewHandleFlags::Right))
        crop.right += int(std::round((dragItemSize.x - br.x) / scale.x));
    if (h & uint32_t(PreviewHandleFlags::Top))
        crop.top += int(std::round(tl.y / scale.y));
    else if (h & uint32_t(PreviewHandleFlags::Bottom))
        crop.bottom += int(std::round((dragItemSize.y - br.y) / scale.y));

    TransformPoint(newPos, itemToCanvas);
    vec2 itemPos;
    vec2_set(&itemPos, std::round(newPos.x), std::round(newPos.y));

    // Deferring the update makes the crop and the new position take effect together, so the item
    // is never seen cropped at its old place.
    vyn_sceneitem_defer_update_begin(dragItem);
    vyn_sceneitem_set_crop(dragItem, &crop);
    // Items with a bounds box fit the cropped source into that box, so only items without one are
    // moved.
    if (vyn_sceneitem_get_bounds_type(dragItem) == VYN_BOUNDS_NONE)
        vyn_sceneitem_set_pos(dragItem, &itemPos);
    vyn_sceneitem_defer_update_end(dragItem);
}

// Turns dragItem about rotateCenter to face the pointer. atan2 gives 0 with the pointer to the
// right, and adding 90 degrees makes 0 mean straight above the centre.
void VYNBasicPreview::RotateItem(const vec2 &pos)
{
    Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    bool shiftDown = modifiers & Qt::ShiftModifier;
    bool ctrlDown = modifiers & Qt::ControlModifier;

    float angle = std::atan2(pos.y - rotateCenter.y, pos.x - rotateCenter.x) + RAD(90.0f);

    // Shift snaps to multiples of 15 degrees within 7.5 degrees. The targets run from -90 to 270,
    // the range that atan2 plus 90 degrees can take.
    if (shiftDown) {
        for (int i = 0; i <= 24; i++) {
            float target = RAD(15.0f * float(i) - 90.0f);
            if (std::fabs(angle - target) < RAD(7.5f))
                angle = target;
        }
    } else if (!ctrlDown) {
        // Without Ctrl, the angle sticks within 5 degrees to its value at the start of the drag
        // and to multiples of 45 degrees.
        float startAngle = RAD(rotateStartAngle);
        if (std::fabs(angle - startAngle) < RAD(5.0f))
            angle = startAngle;
        for (float degrees : {-90.0f, -45.0f, 0.0f, 45.0f, 90.0f, 135.0f, 180.0f, 225.0f, 270.0f, 315.0f}) {
            float target = RAD(degrees);
            if (std::fabs(angle - target) < RAD(5.0f))
                angle = target;
        }
    }

    // rotateOffset, turned by the same angle, is the item's position relative to the centre, so
    // the item swings around rotateCenter rather than around its own anchor.
    vec2 offset;
    offset.x = rotateOffset.x * std::cos(angle) - rotateOffset.y * std::sin(angle);
    offset.y = rotateOffset.x * std::sin(angle) + rotateOffset.y * std::cos(angle);
    vec2 itemPos;
    vec2_add(&itemPos, &rotateCenter, &offset);

    vyn_sceneitem_set_rot(dragItem, angle * 57.29578f);
    vyn_sceneitem_set_pos(dragItem, &itemPos);
}

// Starts a drag's undo entry: it saves the current scene's transforms and resets movedSoFar and
// transformTouched for the drag.
void VYNBasicPreview::CaptureUndoState()
{
    vec2_zero(&movedSoFar);
    VYNBasic *main = Main();
    VYNScene scene = main ? main->GetCurrentScene() : VYNScene();
    undoTransforms = nullptr;
    if (scene)
        undoTransforms = VYNData::Adopt(vyn_scene_save_transform_states(scene, true));
    transformTouched = false;
}

// Ends the drag's undo entry. An action is added only when transformTouched is set and the saved
// JSON differs from the current state, so a click without a change adds nothing.
void VYNBasicPreview::RecordUndoState()
{
    VYNBasic *main = Main();
    VYNScene scene = main ? main->GetCurrentScene() : VYNScene();
    VYNDataAutoRelease redo = scene ? vyn_scene_save_transform_states(scene, true) : nullptr;

    if (undoTransforms && redo && main) {
        std::string undoText = vyn_data_get_json(undoTransforms);
        std::string redoText = vyn_data_get_json(redo);
        if (transformTouched && undoText != redoText) {
            VYNSource sceneSource = main->GetCurrentSceneSource();
            // One lambda is passed for undo and redo alike, with undoText and redoText as their
            // data.
            auto restore = [main](const std::string &data) { main->undo_redo(data); };
            main->UndoStack().add_action(
                QTStr("Undo.Transform").arg(QString::fromUtf8(vyn_source_get_name(sceneSource))), restore, restore,
                undoText, redoText, false);
        }
    }
    // Clearing the saved state means a second call, without a new CaptureUndoState, records
    // nothing.
    undoTransforms = nullptr;
}
