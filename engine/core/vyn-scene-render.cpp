/* Scenes on the graphics thread: the canvas size, drawing the visible items
 * with their transforms and crops, and following source size changes. */

#include <core/vyn-scene-internal.h>

#include <graphics/graphics.h>
#include <render/vyn-render.h>

/* Drawing a source belongs to the render part; weak, so scenes work in an
 * engine without video. */
extern "C" void vyn_source_video_render(vyn_source_t *source) __attribute__((weak));

namespace
{

/* Size of a scene when video is not set up. */
const uint32_t default_canvas_cx = 1920;
const uint32_t default_canvas_cy = 1080;

struct DrawItem {
    vyn_sceneitem_t *item;
    struct matrix4 draw_transform;
    struct vyn_sceneitem_crop crop;
    uint32_t width;
    uint32_t height;
};

/* Draws the source into a texture of its cropped size, then that texture
 * with the item's transform. */
void draw_cropped(const DrawItem &d)
{
    int cx = (int)d.width - d.crop.left - d.crop.right;
    int cy = (int)d.height - d.crop.top - d.crop.bottom;
    if (cx <= 0 || cy <= 0)
        return;
    gs_effect_t *effect = vyn_get_base_effect(VYN_EFFECT_DEFAULT);
    gs_technique_t *tech = effect ? gs_effect_get_technique(effect, "Draw") : nullptr;
    gs_texrender_t *texrender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    if (!tech || !texrender) {
        gs_texrender_destroy(texrender);
        return;
    }

    if (gs_texrender_begin(texrender, (uint32_t)cx, (uint32_t)cy)) {
        struct vec4 clear;
        vec4_zero(&clear);
        gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
        gs_ortho((float)d.crop.left, (float)(d.crop.left + cx), (float)d.crop.top, (float)(d.crop.top + cy), -100.0f,
                 100.0f);
        vyn_source_video_render(d.item->source);
        gs_texrender_end(texrender);
    }

    gs_matrix_push();
    gs_matrix_mul(&d.draw_transform);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), gs_texrender_get_texture(texrender));
    size_t passes = gs_technique_begin(tech);
    for (size_t i = 0; i < passes; i++) {
        if (gs_technique_begin_pass(tech, i)) {
            gs_draw_sprite(gs_texrender_get_texture(texrender), 0, (uint32_t)cx, (uint32_t)cy);
            gs_technique_end_pass(tech);
        }
    }
    gs_technique_end(tech);
    gs_matrix_pop();
    gs_texrender_destroy(texrender);
}

} // namespace

uint32_t vyn_scene_canvas_width(void)
{
    struct vyn_video_info info;
    return vyn_get_video_info(&info) ? info.base_width : default_canvas_cx;
}

uint32_t vyn_scene_canvas_height(void)
{
    struct vyn_video_info info;
    return vyn_get_video_info(&info) ? info.base_height : default_canvas_cy;
}

void vyn_scene_video_render(void *data, gs_effect_t *)
{
    if (!vyn_source_video_render)
        return;
    auto *scene = static_cast<vyn_scene_t *>(data);
    std::vector<DrawItem> items;
    {
        VynSceneLock lock(vyn_scene_mutex());
        for (vyn_sceneitem_t *item : scene->items) {
            if (!item->visible)
                continue;
            vyn_sceneitem_addref(item);
            items.push_back(DrawItem{item, item->draw_transform, item->crop, item->last_width, item->last_height});
        }
    }
    for (const DrawItem &d : items) {
        bool cropped = d.crop.left || d.crop.top || d.crop.right || d.crop.bottom;
        if (cropped && !d.item->is_group) {
            draw_cropped(d);
        } else {
            gs_matrix_push();
            gs_matrix_mul(&d.draw_transform);
            vyn_source_video_render(d.item->source);
            gs_matrix_pop();
        }
        vyn_sceneitem_release(d.item);
    }
}

void vyn_scene_video_tick(void *data, float)
{
    /* A source that changed size moves its item's box (and its group's). */
    auto *scene = static_cast<vyn_scene_t *>(data);
    std::vector<vyn_sceneitem_t *> items = vyn_scene_item_refs(scene);
    for (vyn_sceneitem_t *item : items) {
        uint32_t width = vyn_source_get_width(item->source);
        uint32_t height = vyn_source_get_height(item->source);
        if (!item->is_group) {
            VynSceneLock lock(vyn_scene_mutex());
            if (!item->removed && (width != item->last_width || height != item->last_height))
                vyn_sceneitem_update_transform(item, true);
        }
        vyn_sceneitem_release(item);
    }
}
