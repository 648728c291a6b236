#pragma once

// Video as the program's window tests run it: the OpenGL module at 30 frames
// a second, BGRA frames in sRGB.

#include <vyn.h>

namespace vyn_test
{

// The engine's result code of resetting video to a canvas of baseCX by
// baseCY and an output of outputCX by outputCY.
inline int ResetVideo(uint32_t baseCX, uint32_t baseCY, uint32_t outputCX, uint32_t outputCY)
{
    vyn_video_info info = {};
    info.graphics_module = "libvyn-opengl.1.dylib";
    info.fps_num = 30;
    info.fps_den = 1;
    info.base_width = baseCX;
    info.base_height = baseCY;
    info.output_width = outputCX;
    info.output_height = outputCY;
    info.output_format = VIDEO_FORMAT_BGRA;
    info.colorspace = VIDEO_CS_SRGB;
    return vyn_reset_video(&info);
}

// The same with the output the size of the canvas.
inline int ResetVideo(uint32_t cx, uint32_t cy)
{
    return ResetVideo(cx, cy, cx, cy);
}

} // namespace vyn_test
