#pragma once

/* The engine with the bundle's modules, rendering on the OpenGL module
 * (Mesa in software) one frame at a time; tests put a source on the program
 * channel and read the canvas back. Skips where the module cannot start. */

#include "engine_test_env.hpp"
#include "graphics-recorder/recorder_fixture.hpp"

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>
#include "frame_wait.hpp"

namespace engine_test
{

/* One canvas frame read back, RGBA rows. */
struct CanvasFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;

    bool Valid() const { return !rgba.empty(); }
    const uint8_t *At(uint32_t x, uint32_t y) const { return rgba.data() + ((size_t)y * width + x) * 4; }
    /* 0xRRGGBB of a pixel. */
    uint32_t Rgb(uint32_t x, uint32_t y) const
    {
        const uint8_t *p = At(x, y);
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
    uint8_t Alpha(uint32_t x, uint32_t y) const { return At(x, y)[3]; }
};

/* True when each channel of the two 0xRRGGBB colours differs by at most
 * `tolerance`. */
inline bool RgbNear(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int ca = (int)((a >> shift) & 0xFF), cb = (int)((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > tolerance)
            return false;
    }
    return true;
}

inline std::string Hex(uint32_t rgb)
{
    char text[16];
    snprintf(text, sizeof(text), "%06X", rgb);
    return text;
}

class GLCanvasTest : public EngineTest
{
protected:
    static constexpr uint32_t kCanvasWidth = 320;
    static constexpr uint32_t kCanvasHeight = 180;

    vyn_module_failure_info failures{};

    void SetUp() override
    {
        EngineTest::SetUp();
        vyn_load_all_modules2(&failures);
        vyn_video_set_manual_frames(true);
        vyn_video_info info = vyn_graphics_test::RecorderVideoInfo(kCanvasWidth, kCanvasHeight);
        info.graphics_module = "libvyn-opengl.1.dylib";
        int code = vyn_reset_video(&info);
        if (code != VYN_VIDEO_SUCCESS)
            GTEST_SKIP() << "the OpenGL module does not start here (vyn_reset_video: " << code << ")";
    }

    void TearDown() override
    {
        vyn_set_output_source(0, nullptr);
        vyn_module_failure_info_free(&failures);
        EngineTest::TearDown();
        vyn_video_set_manual_frames(false);
    }

    /* The canvas after one frame showing `source` (null: nothing); an
     * invalid frame when the frame did not render or read back. */
    CanvasFrame Draw(vyn_source_t *source)
    {
        vyn_set_output_source(0, source);
        CanvasFrame frame;
        if (!vyn_video_pump_frames(1, vyn_test::kFrameWaitMs))
            return frame;
        vyn_enter_graphics();
        frame = ReadBack(vyn_get_main_texture());
        vyn_leave_graphics();
        return frame;
    }

    /* A canvas-sized texture read back; inside the graphics context. */
    static CanvasFrame ReadBack(gs_texture_t *texture)
    {
        CanvasFrame frame;
        gs_stagesurf_t *surface = gs_stagesurface_create(kCanvasWidth, kCanvasHeight, GS_RGBA);
        gs_stage_texture(surface, texture);
        uint8_t *data;
        uint32_t linesize;
        if (gs_stagesurface_map(surface, &data, &linesize)) {
            frame.width = kCanvasWidth;
            frame.height = kCanvasHeight;
            frame.rgba.resize((size_t)kCanvasWidth * kCanvasHeight * 4);
            for (uint32_t y = 0; y < kCanvasHeight; y++)
                memcpy(frame.rgba.data() + (size_t)y * kCanvasWidth * 4, data + (size_t)y * linesize,
                       (size_t)kCanvasWidth * 4);
            gs_stagesurface_unmap(surface);
        }
        gs_stagesurface_destroy(surface);
        return frame;
    }

    /* A colour source of the bundle's module; colour is 0xAABBGGRR. */
    static vyn_source_t *Colour(const char *name, uint32_t abgr, int cx, int cy)
    {
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_int(settings, "color", abgr);
        vyn_data_set_int(settings, "width", cx);
        vyn_data_set_int(settings, "height", cy);
        return vyn_source_create("color_source", name, settings, nullptr);
    }

    static std::string TestData(const std::string &name)
    {
        return std::string(vyn_test::Location("VYN_ENGINE_TEST_DATA_DIR")) + "/" + name;
    }
};

} // namespace engine_test
