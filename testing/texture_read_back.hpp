#pragma once

// A texture's pixels read back from the graphics card into an image, for
// tests that check what was drawn. Call inside the graphics context.

#include <QImage>

#include <cstring>

#include <graphics/graphics.h>

namespace vyn_test
{

// The top-left cx by cy pixels of an RGBA texture; a null image when the
// staging surface cannot be mapped.
inline QImage ReadBackTexture(gs_texture_t *texture, uint32_t cx, uint32_t cy)
{
    QImage image;
    gs_stagesurf_t *stage = gs_stagesurface_create(cx, cy, GS_RGBA);
    gs_stage_texture(stage, texture);
    uint8_t *data = nullptr;
    uint32_t linesize = 0;
    if (gs_stagesurface_map(stage, &data, &linesize)) {
        image = QImage(int(cx), int(cy), QImage::Format_RGBA8888);
        for (uint32_t y = 0; y < cy; y++)
            memcpy(image.scanLine(int(y)), data + size_t(y) * linesize, size_t(cx) * 4);
        gs_stagesurface_unmap(stage);
    }
    gs_stagesurface_destroy(stage);
    return image;
}

} // namespace vyn_test
