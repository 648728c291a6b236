/* Scenes and video: the canvas size, and following source size changes on
 * the graphics thread. The render part draws scenes from their items. */

#include <core/vyn-scene-internal.h>

#include <render/vyn-render.h>

namespace
{

/* Size of a scene when video is not set up. */
const uint32_t default_canvas_cx = 1920;
const uint32_t default_canvas_cy = 1080;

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

void vyn_scene_video_tick(void *data, float)
{
    /* A source that changed size moves its item's box (and its group's).
     * The list of items is kept from tick to tick: a steady frame allocates
     * nothing. */
    static thread_local std::vector<vyn_sceneitem_t *> items;
    auto *scene = static_cast<vyn_scene_t *>(data);
    const size_t first = items.size();
    vyn_scene_append_item_refs(scene, items);
    for (size_t i = first; i < items.size(); i++) {
        vyn_sceneitem_t *item = items[i];
        uint32_t width = vyn_source_get_width(item->source);
        uint32_t height = vyn_source_get_height(item->source);
        if (!item->is_group) {
            VynSceneLock lock(vyn_scene_mutex());
            if (!item->removed && (width != item->last_width || height != item->last_height))
                vyn_sceneitem_update_transform(item, true);
        }
        vyn_sceneitem_release(item);
    }
    items.resize(first);
}
