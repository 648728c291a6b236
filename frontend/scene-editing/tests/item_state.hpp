#pragma once

// Reading and setting a scene item's transform and crop in one call, for the
// transform tests of the commands and of the dialog.

#include <vyn.hpp>

inline vyn_transform_info ItemInfo(vyn_sceneitem_t *item)
{
    vyn_transform_info info;
    vyn_sceneitem_get_info(item, &info);
    return info;
}

inline vyn_sceneitem_crop ItemCrop(vyn_sceneitem_t *item)
{
    vyn_sceneitem_crop crop;
    vyn_sceneitem_get_crop(item, &crop);
    return crop;
}

inline void SetItemCrop(vyn_sceneitem_t *item, int left, int top, int right, int bottom)
{
    vyn_sceneitem_crop crop = {left, top, right, bottom};
    vyn_sceneitem_set_crop(item, &crop);
}

inline void SetItemScale(vyn_sceneitem_t *item, float x, float y)
{
    vec2 scale;
    vec2_set(&scale, x, y);
    vyn_sceneitem_set_scale(item, &scale);
}

inline void SetItemPos(vyn_sceneitem_t *item, float x, float y)
{
    vec2 pos;
    vec2_set(&pos, x, y);
    vyn_sceneitem_set_pos(item, &pos);
}
