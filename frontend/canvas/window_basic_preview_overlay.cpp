// The editing aids drawn over the preview's canvas on the graphics thread:
// item outlines, handles and the rotation knob, the rubber band, the
// overflow pattern and the spacing helpers.
#include "canvas/window_basic_preview.hpp"
#include "canvas/scene_tree_walk.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <graphics/math-defs.h>
#include <graphics/quat.h>
#include <graphics/vec3.h>
#include <graphics/vec4.h>
#include <util/config-file.h>

#include "main-window/window_basic_main.hpp"
#include "shell/platform.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Reads a boolean from the BasicWindow section of the global settings.
bool GlobalFlag(const char *key)
{
    return config_get_bool(App()->GlobalConfigFile(), "BasicWindow", key);
}

// Sets the colour on the effect in use, falling back to the solid base effect when none is active.
// Callers begin the Solid technique first, so the colour reaches the shader that draws.
void SetSolidColor(const vec4 &color)
{
    gs_effect_t *effect = gs_get_effect();
    if (!effect)
        effect = vyn_get_base_effect(VYN_EFFECT_SOLID);
    gs_effect_set_vec4(gs_effect_get_param_by_name(effect, "color"), &color);
}

// Turns the vertices given since gs_render_start into a buffer, draws it as a triangle strip and
// destroys it, so each call builds a new buffer.
void DrawBuiltStrip()
{
    gs_vertbuffer_t *vb = gs_render_save();
    gs_load_vertexbuffer(vb);
    gs_draw(GS_TRISTRIP, 0, 0);
    gs_load_vertexbuffer(nullptr);
    gs_vertexbuffer_destroy(vb);
}

// A solid side of the unit box, `thickness` device pixels wide, inside it.
void DrawLine(float x1, float y1, float x2, float y2, float thickness, const vec2 &scale)
{
    // A vertical side at x 0 thickens to the right and one at x 1 to the left, and horizontal
    // sides do the same, so the line stays inside the box. A diagonal gets no width.
    float sx = x1 == x2 ? (x1 < 0.5f ? 1.0f : -1.0f) : 0.0f;
    float sy = y1 == y2 ? (y1 < 0.5f ? 1.0f : -1.0f) : 0.0f;
    // Dividing thickness by scale turns device pixels into unit-box units: 2 pixels on a box 400
    // pixels wide is 0.005.
    float dx = sx * thickness / scale.x;
    float dy = sy * thickness / scale.y;

    gs_render_start(true);
    gs_vertex2f(x1, y1);
    gs_vertex2f(x1 + dx, y1 + dy);
    gs_vertex2f(x2 + dx, y2 + dy);
    gs_vertex2f(x2, y2);
    gs_vertex2f(x1, y1);
    DrawBuiltStrip();
}

// A dashed side: 7.5 device pixels drawn every 15.
void DrawStripedLine(float x1, float y1, float x2, float y2, float thickness, const vec2 &scale)
{
    // length is in device pixels, found by scaling each unit difference by the box's size.
    double length = std::sqrt(std::pow(double(x1 - x2) * scale.x, 2.0) + std::pow(double(y1 - y2) * scale.y, 2.0));
    if (length <= 0.0)
        return;
    // dir is the step in unit-box units per device pixel, so 15 times it is the 15 pixel dash
    // period. A 100 pixel side gets 7 dashes, the last one cut at the end point.
    int dashes = int(std::ceil(length / 15.0));
    float dirX = float((x2 - x1) / length);
    float dirY = float((y2 - y1) / length);
    float sx = x1 == x2 ? (x1 < 0.5f ? 1.0f : -1.0f) : 0.0f;
    float sy = y1 == y2 ? (y1 < 0.5f ? 1.0f : -1.0f) : 0.0f;
    float inX = sx * thickness / scale.x;
    float inY = sy * thickness / scale.y;

    // Cuts a dash end at the line's end, whichever way the line runs.
    auto clip = [](float value, float dir, float limit) {
        return dir >= 0.0f ? std::min(value, limit) : std::max(value, limit);
    };

    for (int i = 0; i < dashes; i++) {
        float startX = x1 + 15.0f * float(i) * dirX;
        float startY = y1 + 15.0f * float(i) * dirY;
        float endX = clip(startX + 7.5f * dirX, dirX, x2);
        float endY = clip(startY + 7.5f * dirY, dirY, y2);

        gs_render_start(true);
        gs_vertex2f(startX, startY);
        gs_vertex2f(startX + inX, startY + inY);
        gs_vertex2f(endX, endY);
        gs_vertex2f(endX + inX, endY + inY);
        DrawBuiltStrip();
    }
}

// A frame `thickness` device pixels wide inside the unit box.
void DrawRect(float thickness, const vec2 &scale)
{
    // The strip runs round all four sides in one pass, each vertex pair spanning a side's inner
    // and outer edge.
    float tx = thickness / scale.x;
    float ty = thickness / scale.y;

    gs_render_start(true);
    gs_vertex2f(0.0f, 0.0f);
    gs_vertex2f(tx, 0.0f);
    gs_vertex2f(0.0f, 1.0f);
    gs_vertex2f(tx, 1.0f);
    gs_vertex2f(0.0f, 1.0f - ty);
    gs_vertex2f(1.0f, 1.0f);
    gs_vertex2f(1.0f, 1.0f - ty);
    gs_vertex2f(1.0f - tx, 1.0f);
    gs_vertex2f(1.0f, 0.0f);
    gs_vertex2f(1.0f - tx, 0.0f);
    gs_vertex2f(1.0f, ty);
    gs_vertex2f(0.0f, 0.0f);
    gs_vertex2f(0.0f, ty);
    DrawBuiltStrip();
}

// Returns where a point of the current model space lands after the current matrix.
vec3 MappedByCurrent(float x, float y)
{
    matrix4 current;
    gs_matrix_get(&current);
    vec3 pos;
    vec3_set(&pos, x, y, 0.0f);
    vec3_transform(&pos, &pos, &current);
    return pos;
}

// A handle square of 8r device pixels centred on a point of the unit box;
// the unit square is bound by the caller.
void DrawSquareAtPos(float x, float y, float pixelRatio)
{
    // The square is drawn in a fresh identity matrix at the mapped point, so the box transform's
    // scale and turn do not stretch it. It stays 8 by 8 device pixels times the ratio.
    vec3 pos = MappedByCurrent(x, y);
    gs_matrix_push();
    gs_matrix_identity();
    gs_matrix_translate(&pos);
    gs_matrix_translate3f(-4.0f * pixelRatio, -4.0f * pixelRatio, 0.0f);
    gs_matrix_scale3f(8.0f * pixelRatio, 8.0f * pixelRatio, 1.0f);
    gs_draw(GS_TRISTRIP, 0, 0);
    gs_matrix_pop();
}

// True when the box transform cannot be inverted, or when a corner moves by more than 0.01 on its
// round trip through the transform and back, as for a very thin or zero-size box. Such items are
// not drawn.
bool BoxIsDegenerate(const matrix4 &boxTransform)
{
    matrix4 inverse;
    if (!matrix4_inv(&inverse, &boxTransform))
        return true;
    const float unit[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (const auto &u : unit) {
        vec3 corner, mapped, back;
        vec3_set(&corner, u[0], u[1], 0.0f);
        vec3_transform(&mapped, &corner, &boxTransform);
        vec3_transform(&back, &mapped, &inverse);
        if (std::fabs(back.x - corner.x) > 0.01f || std::fabs(back.y - corner.y) > 0.01f)
            return true;
    }
    return false;
}

// Counts selected items into the int at param; returning true keeps the enumeration going.
bool CountSelected(vyn_scene_t *, vyn_sceneitem_t *item, void *param)
{
    if (vyn_sceneitem_selected(item))
        (*static_cast<int *>(param))++;
    return true;
}

} // namespace

// A group's items are drawn inside its transform, before its own frame; the
// knob of an item turns with every group it is in, as its hit test does.
void VYNBasicPreview::DrawSelectedItems(vyn_scene_t *scene)
{
    WalkPlacedSceneTree(
        scene,
        [](vyn_sceneitem_t *item, const GroupPlacement &) {
            // Locked items and items without video draw nothing, and neither do their children.
            if (vyn_sceneitem_locked(item) || !HasVideo(item))
                return SceneTreeStep::Skip;
            if (vyn_sceneitem_is_group(item)) {
                matrix4 groupTransform;
                vyn_sceneitem_get_draw_transform(item, &groupTransform);
                // The leave callback pops this push before the group's own frame is drawn, so the
                // frame is drawn in the parent's space and the children in the group's.
                gs_matrix_push();
                gs_matrix_mul(&groupTransform);
            }
            return SceneTreeStep::Visit;
        },
        [this](vyn_sceneitem_t *item, const GroupPlacement &placement) {
            if (vyn_sceneitem_is_group(item))
                gs_matrix_pop();
            DrawSelectedItem(item, placement.Rotation());
        });
}

// Draws one item's frame, handles and rotation knob under the current matrix, which holds the
// canvas scale and the transforms of the groups the item is in. Only selected or hovered items are
// drawn.
void VYNBasicPreview::DrawSelectedItem(vyn_sceneitem_t *item, float groupRotation)
{
    VYNBasic *main = Main();

    float pixelRatio = main->GetDevicePixelRatio();
    bool hovered = IsHovered(item);
    bool selected = vyn_sceneitem_selected(item);
    if (!hovered && !selected)
        return;

    matrix4 boxTransform;
    vyn_sceneitem_get_box_transform(item, &boxTransform);
    if (BoxIsDegenerate(boxTransform))
        return;

    matrix4 current;
    gs_matrix_get(&current);
    vec2 boxScale;
    vyn_sceneitem_get_box_scale(item, &boxScale);
    // The frame's lines keep their width in pixels however the groups the
    // item is in scale and turn it.
    boxScale.x *= std::hypot(current.x.x, current.x.y);
    boxScale.y *= std::hypot(current.y.x, current.y.y);

    gs_matrix_push();
    gs_matrix_mul(&boxTransform);

    // Half of 4 device pixels: 2 pixels times the pixel ratio.
    float thickness = 4.0f * pixelRatio * 0.5f;
    vyn_transform_info info;
    vyn_sceneitem_get_info(item, &info);
    vyn_sceneitem_crop crop;
    vyn_sceneitem_get_crop(item, &crop);

    vec4 selectionColor = VYNBasic::GetSelectionColor();
    vec4 cropColor = VYNBasic::GetCropColor();
    vec4 hoverColor = VYNBasic::GetHoverColor();

    bool cropped = crop.left > 0 || crop.top > 0 || crop.right > 0 || crop.bottom > 0;
    // A full frame in the selection or hover colour, unless the item is cropped and has no bounds
    // box. Items with a bounds box get this full frame even when cropped.
    if (info.bounds_type != VYN_BOUNDS_NONE || !cropped) {
        SetSolidColor(selected ? selectionColor : hoverColor);
        DrawRect(thickness, boxScale);
    } else if (!selected) {
        // A hovered, unselected cropped item gets four separate solid sides in the hover colour.
        SetSolidColor(hoverColor);
        DrawLine(0.0f, 0.0f, 0.0f, 1.0f, thickness, boxScale);
        DrawLine(0.0f, 0.0f, 1.0f, 0.0f, thickness, boxScale);
        DrawLine(1.0f, 0.0f, 1.0f, 1.0f, thickness, boxScale);
        DrawLine(0.0f, 1.0f, 1.0f, 1.0f, thickness, boxScale);
    } else {
        const struct {
            int crop;
            float x1, y1, x2, y2;
        } sides[] = {{crop.left, 0.0f, 0.0f, 0.0f, 1.0f},
                     {crop.top, 0.0f, 0.0f, 1.0f, 0.0f},
                     {crop.right, 1.0f, 0.0f, 1.0f, 1.0f},
                     {crop.bottom, 0.0f, 1.0f, 1.0f, 1.0f}};
        // For a selected cropped item, each cropped side is dashed in the crop colour and each
        // uncropped side is solid in the selection colour.
        for (const auto &side : sides) {
            if (side.crop > 0) {
                SetSolidColor(cropColor);
                DrawStripedLine(side.x1, side.y1, side.x2, side.y2, thickness, boxScale);
            } else {
                SetSolidColor(selectionColor);
                DrawLine(side.x1, side.y1, side.x2, side.y2, thickness, boxScale);
            }
        }
    }

    if (selected) {
        // The handle squares use main's box buffer, bound once for all eight: four corners, then
        // four edge midpoints.
        gs_load_vertexbuffer(main->box);
        SetSolidColor(selectionColor);
        const float handles[8][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f},
                                     {0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 1.0f}, {1.0f, 0.5f}};
        for (const auto &handle : handles)
            DrawSquareAtPos(handle[0], handle[1], pixelRatio);

        // The knob's circle is built once and kept in knobBuffer. It has 40 triangles, each
        // joining two points 9 degrees apart on a circle in the unit square to the square's bottom
        // midpoint, 360 degrees in all.
        if (!knobBuffer) {
            gs_render_start(true);
            float angle = 180.0f;
            for (int i = 0; i < 40; i++) {
                gs_vertex2f(std::sin(RAD(angle)) / 2.0f + 0.5f, std::cos(RAD(angle)) / 2.0f + 0.5f);
                angle += 9.0f;
                gs_vertex2f(std::sin(RAD(angle)) / 2.0f + 0.5f, std::cos(RAD(angle)) / 2.0f + 0.5f);
                gs_vertex2f(0.5f, 1.0f);
            }
            knobBuffer = gs_render_save();
        }

        float knobAngle = info.rot + groupRotation;
        // The knob is placed at the top edge's midpoint in device space and drawn in an identity
        // matrix, so its size in pixels does not follow the item's scale.
        vec3 pos = MappedByCurrent(0.5f, 0.0f);

        // The stem is a thin bar in a 12 pixel unit square, running from the square's middle,
        // which sits on the top edge, to 2 units above the square. It is rebuilt and destroyed on
        // every draw.
        gs_render_start(true);
        gs_vertex2f(0.415f, 0.5f);
        gs_vertex2f(0.415f, -2.0f);
        gs_vertex2f(0.585f, -2.0f);
        gs_vertex2f(0.585f, 0.5f);
        gs_vertex2f(0.415f, 0.5f);
        gs_vertbuffer_t *stem = gs_render_save();

        gs_matrix_push();
        gs_matrix_identity();
        gs_matrix_translate(&pos);
        gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, RAD(knobAngle));
        gs_matrix_translate3f(-6.0f * pixelRatio, -6.0f * pixelRatio, 0.0f);
        gs_matrix_scale3f(12.0f * pixelRatio, 12.0f * pixelRatio, 1.0f);
        gs_load_vertexbuffer(stem);
        gs_draw(GS_TRISTRIP, 0, 0);
        // Moving up 2.67 units puts the circle above the stem, with the circle's bottom point on
        // the stem near its top.
        gs_matrix_translate3f(0.0f, -2.6666667f, 0.0f);
        gs_load_vertexbuffer(knobBuffer);
        gs_draw(GS_TRISTRIP, 0, 0);
        gs_matrix_pop();

        gs_load_vertexbuffer(nullptr);
        gs_vertexbuffer_destroy(stem);
    }

    gs_matrix_pop();
}

// Draws the rubber band between two device-pixel corners as a translucent grey fill with a white
// border 2 pixels times the ratio. The corners are rounded to whole pixels, and the result is true
// in every case.
bool VYNBasicPreview::DrawSelectionBox(float x1, float y1, float x2, float y2, gs_vertbuffer_t *rect)
{
    float pixelRatio = Main()->GetDevicePixelRatio();
    x1 = std::round(x1);
    x2 = std::round(x2);
    y1 = std::round(y1);
    y2 = std::round(y2);

    gs_matrix_push();
    gs_matrix_identity();
    gs_matrix_translate3f(x1, y1, 0.0f);
    gs_matrix_scale3f(x2 - x1, y2 - y1, 1.0f);

    vec4 fill, border;
    vec4_set(&fill, 0.7f, 0.7f, 0.7f, 0.5f);
    vec4_set(&border, 1.0f, 1.0f, 1.0f, 1.0f);

    SetSolidColor(fill);
    gs_load_vertexbuffer(rect);
    gs_draw(GS_TRISTRIP, 0, 0);

    SetSolidColor(border);
    vec2 size;
    // size is the band's absolute size, so the border keeps a positive width when the band is
    // dragged up or to the left.
    vec2_set(&size, std::fabs(x2 - x1), std::fabs(y2 - y1));
    DrawRect(2.0f * pixelRatio, size);

    gs_matrix_pop();
    return true;
}

// Draws the item frames in scene pixels under the canvas scale, then the rubber band in device
// pixels, all within one pass of the solid effect. Nothing is drawn while editing is locked.
void VYNBasicPreview::DrawSceneEditing()
{
    if (editLocked)
        return;

    VYNBasic *main = Main();
    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");
    gs_technique_begin(tech);
    gs_technique_begin_pass(tech, 0);

    if (VYNScene scene = main->GetCurrentScene()) {
        gs_matrix_push();
        gs_matrix_scale3f(main->canvasScale, main->canvasScale, 1.0f);
        DrawSelectedItems(scene);
        gs_matrix_pop();
    }

    if (rubberBand) {
        // The unit square for the band is built once and kept in unitRectBuffer.
        if (!unitRectBuffer) {
            gs_render_start(true);
            gs_vertex2f(0.0f, 0.0f);
            gs_vertex2f(1.0f, 0.0f);
            gs_vertex2f(0.0f, 1.0f);
            gs_vertex2f(1.0f, 1.0f);
            unitRectBuffer = gs_render_save();
        }
        float scale = main->canvasScale;
        // pressPos and lastPos are in scene pixels, and the canvas scale takes them to device
        // pixels.
        DrawSelectionBox(pressPos.x * scale, pressPos.y * scale, lastPos.x * scale, lastPos.y * scale, unitRectBuffer);
    }

    gs_load_vertexbuffer(nullptr);
    gs_technique_end_pass(tech);
    gs_technique_end(tech);
}

// Walks the scene the same way DrawSelectedItems does, pushing each group's draw transform around
// its children, to draw the overflow pattern.
void VYNBasicPreview::DrawSelectedOverflows(vyn_scene_t *scene)
{
    WalkSceneTree(
        scene,
        [](vyn_sceneitem_t *item) {
            if (vyn_sceneitem_locked(item) || !HasVideo(item))
                return SceneTreeStep::Skip;
            // A hidden item is skipped together with its children, unless the
            // OverflowSelectionHidden setting shows them.
            if (!vyn_sceneitem_visible(item) && !GlobalFlag("OverflowSelectionHidden"))
                return SceneTreeStep::Skip;
            if (vyn_sceneitem_is_group(item)) {
                matrix4 groupTransform;
                vyn_sceneitem_get_draw_transform(item, &groupTransform);
                gs_matrix_push();
                gs_matrix_mul(&groupTransform);
            }
            return SceneTreeStep::Visit;
        },
        [this](vyn_sceneitem_t *item) {
            if (vyn_sceneitem_is_group(item))
                gs_matrix_pop();
            DrawSelectedOverflow(item);
        });
}

// Fills an item's box with the tiled overflow pattern, for selected items only or for all items
// when OverflowAlwaysVisible is set. The REPEAT effect's scale sets how many times the texture
// repeats over the unit box.
void VYNBasicPreview::DrawSelectedOverflow(vyn_sceneitem_t *item)
{
    if (!GlobalFlag("OverflowAlwaysVisible") && !vyn_sceneitem_selected(item))
        return;

    matrix4 boxTransform;
    vyn_sceneitem_get_box_transform(item, &boxTransform);
    if (BoxIsDegenerate(boxTransform))
        return;

    gs_effect_t *effect = vyn_get_base_effect(VYN_EFFECT_REPEAT);
    gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
    gs_eparam_t *scale = gs_effect_get_param_by_name(effect, "scale");

    vec2 repeat;
    // The repeat count is each diagonal term of the box transform divided by 96, so on an unturned
    // item the pattern repeats every 96 scene pixels: a 480-wide item shows 5 tiles.
    vec2_set(&repeat, boxTransform.x.x / 96.0f, boxTransform.y.y / 96.0f);
    gs_effect_set_texture(image, overflowTexture);
    gs_effect_set_vec2(scale, &repeat);

    gs_matrix_push();
    gs_matrix_mul(&boxTransform);
    while (gs_effect_loop(effect, "Draw"))
        gs_draw_sprite(overflowTexture, 0, 1, 1);
    gs_matrix_pop();
}

void VYNBasicPreview::DrawOverflow()
{
    if (editLocked || GlobalFlag("OverflowHidden"))
        return;

    // The texture is loaded on first need. While it cannot be loaded nothing is drawn, and the
    // load is tried again on the next call.
    if (!overflowTexture) {
        std::string path;
        if (GetDataFilePath("images/overflow.png", path))
            overflowTexture = gs_texture_create_from_file(path.c_str());
    }

    VYNBasic *main = Main();
    if (overflowTexture) {
        if (VYNScene scene = main->GetCurrentScene()) {
            gs_matrix_push();
            gs_matrix_scale3f(main->canvasScale, main->canvasScale, 1.0f);
            DrawSelectedOverflows(scene);
            gs_matrix_pop();
        }
    }
    gs_load_vertexbuffer(nullptr);
}

// For a single selected, unlocked item, draws lines from each canvas edge to the facing side's
// midpoint, each labelled with its distance in pixels. Positions are worked out in scene pixels
// and then turned into fractions of the preview's size for drawing.
void VYNBasicPreview::DrawSpacingHelpers()
{
    if (editLocked)
        return;

    VYNBasic *main = Main();
    VYNScene scene = main->GetCurrentScene();
    if (!scene)
        return;

    int selectedCount = 0;
    vyn_scene_enum_items(scene, CountSelected, &selectedCount);
    // With more than one item selected, the helpers are not drawn.
    if (selectedCount > 1)
        return;

    // The item the source list works on: the single selected item, the
    // first selected child of a group when no top-level item is selected.
    VYNSceneItem item = FirstSelectedItem(scene);
    if (!item || vyn_sceneitem_locked(item))
        return;

    vec2 itemSize = GetItemSize(item);
    // An item with no width or height has no sides to measure from.
    if (itemSize.x == 0.0f || itemSize.y == 0.0f)
        return;

    vyn_sceneitem_t *parentGroup = vyn_sceneitem_get_group(scene, item);
    if (parentGroup && vyn_sceneitem_locked(parentGroup))
        return;

    matrix4 boxTransform;
    vyn_sceneitem_get_box_transform(item, &boxTransform);
    vyn_transform_info info;
    vyn_sceneitem_get_info(item, &info);
    float rot = info.rot;

    // For a child of a group, the group's scale, rotation and position are composed onto the box
    // transform in that order. The group's rotation is added to rot for the side choice below.
    if (parentGroup) {
        vyn_transform_info groupInfo;
        vyn_sceneitem_get_info(parentGroup, &groupInfo);
        vec3 groupScale, groupPos;
        vec3_set(&groupScale, groupInfo.scale.x, groupInfo.scale.y, 1.0f);
        vec3_set(&groupPos, groupInfo.pos.x, groupInfo.pos.y, 0.0f);
        axisang groupRot;
        axisang_set(&groupRot, 0.0f, 0.0f, 1.0f, RAD(groupInfo.rot));
        matrix4_scale(&boxTransform, &boxTransform, &groupScale);
        matrix4_rotate_aa(&boxTransform, &boxTransform, &groupRot);
        matrix4_translate3v(&boxTransform, &boxTransform, &groupPos);
        rot += groupInfo.rot;
    }

    // The midpoints of the item's four sides in the unit box, named at first by the item's own
    // sides.
    vec3 left, top, right, bottom;
    vec3_set(&left, 0.0f, 0.5f, 0.0f);
    vec3_set(&top, 0.5f, 0.0f, 0.0f);
    vec3_set(&right, 1.0f, 0.5f, 0.0f);
    vec3_set(&bottom, 0.5f, 1.0f, 0.0f);

    // Each name the side that faces that canvas edge.
    if ((rot >= 45.0f && rot < 135.0f) || (rot > -315.0f && rot <= -225.0f)) {
        // Between 45 and 135 degrees, or the matching negative range, the item's bottom faces the
        // canvas's left edge and each other side moves round by one.
        vec3 l = left, t = top, r = right, b = bottom;
        left = b;
        top = l;
        right = t;
        bottom = r;
    } else if ((rot >= 135.0f && rot < 225.0f) || (rot > -225.0f && rot <= -135.0f)) {
        // Near 180 degrees, each side faces the opposite canvas edge.
        std::swap(left, right);
        std::swap(top, bottom);
    } else if ((rot >= 225.0f && rot < 315.0f) || (rot > -135.0f && rot <= -45.0f)) {
        vec3 l = left, t = top, r = right, b = bottom;
        left = t;
        top = r;
        right = b;
        bottom = l;
    }
    // A negative scale mirrors the item, so its sides swap across that axis.
    if (info.scale.x < 0.0f)
        std::swap(left, right);
    if (info.scale.y < 0.0f)
        std::swap(top, bottom);

    for (vec3 *point : {&left, &top, &right, &bottom})
        vec3_transform(point, point, &boxTransform);

    vyn_video_info ovi;
    vyn_get_video_info(&ovi);
    // Bottom and right become distances from the canvas's bottom and right edges; top and left
    // already measure from the top and left.
    bottom.y = float(ovi.base_height) - bottom.y;
    right.x = float(ovi.base_width) - right.x;

    vec3 viewport;
    vec3_set(&viewport, float(main->previewPixelWidth), float(main->previewPixelHeight), 1.0f);
    // Dividing by the preview's pixel size and multiplying by the canvas scale gives fractions of
    // the preview: x 480 at scale 0.5 in a 960-wide preview becomes 0.25.
    for (vec3 *point : {&left, &top, &right, &bottom}) {
        vec3_div(point, point, &viewport);
        vec3_mulf(point, point, main->canvasScale);
    }

    float pixelRatio = main->GetDevicePixelRatio();
    // Four text sources, one per side, are created once and kept, with a font size set from the
    // pixel ratio at creation.
    for (VYNSource &label : spacingLabels) {
        if (label)
            continue;
        VYNDataAutoRelease settings = vyn_data_create();
        VYNDataAutoRelease font = vyn_data_create();
        vyn_data_set_string(font, "face", "Helvetica");
        vyn_data_set_int(font, "flags", 1);
        vyn_data_set_int(font, "size", int(16.0f * pixelRatio));
        vyn_data_set_obj(settings, "font", font);
        vyn_data_set_bool(settings, "outline", true);
        label = VYNSource::Adopt(vyn_source_create_private("text_ft2_source", nullptr, settings));
    }

    vec3 start, end;
    // Side indices are 0 top, 1 bottom, 2 left and 3 right. Each line runs from the canvas edge to
    // the side's midpoint, with start before end along its axis.
    vec3_set(&start, top.x, 0.0f, 1.0f);
    vec3_set(&end, top.x, top.y, 1.0f);
    RenderSpacingHelper(0, start, end, viewport, pixelRatio);

    vec3_set(&start, bottom.x, 1.0f - bottom.y, 1.0f);
    vec3_set(&end, bottom.x, 1.0f, 1.0f);
    RenderSpacingHelper(1, start, end, viewport, pixelRatio);

    vec3_set(&start, 0.0f, left.y, 1.0f);
    vec3_set(&end, left.x, left.y, 1.0f);
    RenderSpacingHelper(2, start, end, viewport, pixelRatio);

    vec3_set(&start, 1.0f - right.x, right.y, 1.0f);
    vec3_set(&end, 1.0f, right.y, 1.0f);
    RenderSpacingHelper(3, start, end, viewport, pixelRatio);
}

// Draws one helper line from start to end, in fractions of the preview, with its label. A line
// whose end comes before its start, as when the item lies past that canvas edge, is not drawn.
void VYNBasicPreview::RenderSpacingHelper(int sideIndex, vec3 &start, vec3 &end, vec3 &viewport, float pixelRatio)
{
    bool horizontal = sideIndex == 2 || sideIndex == 3;
    if (horizontal ? end.x < start.x : end.y < start.y)
        return;

    vyn_video_info ovi;
    vyn_get_video_info(&ovi);
    // The label's number is the line's length in preview fractions times the base canvas size on
    // that axis, cut to its whole part below.
    float pixels = horizontal ? std::fabs(end.x - start.x) * float(ovi.base_width)
                              : std::fabs(end.y - start.y) * float(ovi.base_height);
    if (pixels <= 0.0f)
        return;

    vyn_source_t *label = spacingLabels[sideIndex];
    vec3 labelSize, labelMargin, labelPos;
    vec3_set(&labelSize, label ? float(vyn_source_get_width(label)) : 0.0f,
             label ? float(vyn_source_get_height(label)) : 0.0f, 1.0f);
    vec3_div(&labelSize, &labelSize, &viewport);
    vec3_set(&labelMargin, 6.0f * pixelRatio, 6.0f * pixelRatio, 1.0f);
    vec3_div(&labelMargin, &labelMargin, &viewport);

    // On horizontal lines the label sits centred above the line; on vertical lines it sits centred
    // beside the line, 6 pixels to its right.
    labelPos = end;
    if (horizontal) {
        labelPos.x -= (end.x - start.x) / 2.0f + labelSize.x / 2.0f;
        labelPos.y -= labelMargin.y + labelSize.y / 2.0f + 4.0f / viewport.y;
    } else {
        labelPos.y -= (end.y - start.y) / 2.0f + labelSize.y / 2.0f;
        labelPos.x += labelMargin.x;
    }

    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");
    vec4 color = VYNBasic::GetSelectionColor();
    gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &color);
    gs_technique_begin(tech);
    gs_technique_begin_pass(tech, 0);
    gs_matrix_push();
    // The line is drawn in preview pixels, and passing the viewport as the box size keeps it 2
    // device pixels thick.
    gs_matrix_scale3f(viewport.x, viewport.y, 1.0f);
    vec2 boxSize;
    vec2_set(&boxSize, viewport.x, viewport.y);
    DrawLine(start.x, start.y, end.x, end.y, 2.0f * pixelRatio, boxSize);
    gs_matrix_pop();
    gs_load_vertexbuffer(nullptr);
    gs_technique_end_pass(tech);
    gs_technique_end(tech);

    int value = int(pixels);
    // The text source is updated only when the distance changes, not on every frame, with the last
    // value kept per side.
    if (label && value != spacingLabelValues[sideIndex]) {
        VYNDataAutoRelease settings = vyn_source_get_settings(label);
        vyn_data_set_string(settings, "text", (std::to_string(value) + " px").c_str());
        vyn_source_update(label, settings);
        spacingLabelValues[sideIndex] = value;
    }

    if (label) {
        gs_matrix_push();
        gs_matrix_identity();
        // The label is drawn in an identity matrix at the label position in preview pixels.
        gs_matrix_translate3f(labelPos.x * viewport.x, labelPos.y * viewport.y, 0.0f);
        vyn_source_video_render(label);
        gs_matrix_pop();
    }
}
