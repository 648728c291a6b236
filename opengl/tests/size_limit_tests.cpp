// Sizes beyond what the driver makes, from whatever data they came, are
// refused before they reach it: one warning, null, nothing left behind.

#include "gl_test_support.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

using namespace gl_test;

namespace
{

GLint GetInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

class SizeLimits : public DeviceTest
{
protected:
    // One creation at a size; null when refused. Anything made is destroyed.
    struct Maker {
        const char *name; // the operation the warning names
        std::function<bool(SizeLimits &, uint32_t cx, uint32_t cy)> make;
    };

    static bool Texture2D(SizeLimits &t, uint32_t cx, uint32_t cy, uint32_t flags)
    {
        gs_texture_t *tex = t.m.device_texture_create(t.device, cx, cy, GS_RGBA, 1, nullptr, flags);
        t.m.gs_texture_destroy(tex);
        return tex != nullptr;
    }

    const Maker makers[8] = {
        {"device_texture_create", [](SizeLimits &t, uint32_t cx, uint32_t cy) { return Texture2D(t, cx, cy, 0); }},
        {"device_texture_create",
         [](SizeLimits &t, uint32_t cx, uint32_t cy) { return Texture2D(t, cx, cy, GS_RENDER_TARGET); }},
        {"device_texture_create",
         [](SizeLimits &t, uint32_t cx, uint32_t cy) { return Texture2D(t, cx, cy, GS_DYNAMIC); }},
        {"device_texture_create",
         [](SizeLimits &t, uint32_t cx, uint32_t cy) { return Texture2D(t, cx, cy, GS_STORAGE_ONLY); }},
        {"device_voltexture_create",
         [](SizeLimits &t, uint32_t cx, uint32_t cy) {
             gs_texture_t *tex = t.m.device_voltexture_create(t.device, cx, cy, 1, GS_RGBA, 1, nullptr, 0);
             t.m.gs_voltexture_destroy(tex);
             return tex != nullptr;
         }},
        {"device_cubetexture_create",
         [](SizeLimits &t, uint32_t cx, uint32_t) {
             gs_texture_t *tex = t.m.device_cubetexture_create(t.device, cx, GS_RGBA, 1, nullptr, GS_RENDER_TARGET);
             t.m.gs_cubetexture_destroy(tex);
             return tex != nullptr;
         }},
        {"device_stagesurface_create",
         [](SizeLimits &t, uint32_t cx, uint32_t cy) {
             gs_stagesurf_t *surf = t.m.device_stagesurface_create(t.device, cx, cy, GS_RGBA);
             t.m.gs_stagesurface_destroy(surf);
             return surf != nullptr;
         }},
        {"device_zstencil_create",
         [](SizeLimits &t, uint32_t cx, uint32_t cy) {
             gs_zstencil_t *zs = t.m.device_zstencil_create(t.device, cx, cy, GS_Z24_S8);
             t.m.gs_zstencil_destroy(zs);
             return zs != nullptr;
         }},
    };
};

} // namespace

// The device reads the driver's limits when it is made.
TEST_F(SizeLimits, DeviceKnowsWhatTheDriverMakes)
{
    const gl_size_limits &limits = device->size_limits;
    EXPECT_EQ(limits.texture, (uint32_t)GetInteger(GL_MAX_TEXTURE_SIZE));
    EXPECT_EQ(limits.rectangle, (uint32_t)GetInteger(GL_MAX_RECTANGLE_TEXTURE_SIZE));
    EXPECT_EQ(limits.volume, (uint32_t)GetInteger(GL_MAX_3D_TEXTURE_SIZE));
    EXPECT_EQ(limits.cube, (uint32_t)GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE));
    EXPECT_EQ(limits.renderbuffer, (uint32_t)GetInteger(GL_MAX_RENDERBUFFER_SIZE));
    GLint viewport[2] = {};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    EXPECT_EQ(limits.viewport_width, (uint32_t)viewport[0]);
    EXPECT_EQ(limits.viewport_height, (uint32_t)viewport[1]);
    EXPECT_GT(limits.texture, 0u);
}

// Every kind of resource refuses a side of 0, one past the limit, and sizes
// that are negative or wrap as OpenGL's signed sizes, with one warning that
// names the operation and no OpenGL error; a side at the limit is made.
TEST_F(SizeLimits, EveryResourceRefusesSizesTheDriverCannotMake)
{
    const uint32_t limit = (uint32_t)GetInteger(GL_MAX_TEXTURE_SIZE);
    ASSERT_GT(limit, 0u);
    const struct {
        uint32_t cx, cy;
    } refused[] = {
        {0, 16}, {16, 0}, {limit + 1, 16}, {16, limit + 1}, {99999999, 99999999}, {0x80000000u, 1}, {UINT32_MAX, 1},
    };

    for (const Maker &maker : makers) {
        SCOPED_TRACE(maker.name);
        for (const auto &size : refused) {
            // a cube has one side: only its first counts
            if (std::string(maker.name) == "device_cubetexture_create" && size.cx == 16)
                continue;
            SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
            log.clear();
            EXPECT_FALSE(maker.make(*this, size.cx, size.cy));
            std::vector<std::string> warnings = log.lines_at(LOG_WARNING);
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].rfind(std::string(maker.name) + " (GL): cannot make a size of ", 0), 0u)
                << warnings[0];
            EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        }

        // one row at the limit is made (a cube has no rows: at the limit it
        // would take gigabytes)
        if (std::string(maker.name) == "device_cubetexture_create")
            continue;
        log.clear();
        uint32_t side = limit;
        if (std::string(maker.name) == "device_voltexture_create")
            side = (uint32_t)GetInteger(GL_MAX_3D_TEXTURE_SIZE);
        if (std::string(maker.name) == "device_zstencil_create") {
            GLint viewport[2] = {};
            glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
            side = (uint32_t)std::min(GetInteger(GL_MAX_RENDERBUFFER_SIZE), viewport[0]);
        }
        EXPECT_TRUE(maker.make(*this, side, 1));
        EXPECT_TRUE(log.lines_at(LOG_WARNING).empty());
    }
}

// A compressed image whose byte count does not fit the size OpenGL takes
// for it is refused, whatever its sides.
TEST_F(SizeLimits, CompressedImagesLargerThanOpenGLCountsAreRefused)
{
    const uint32_t side = (uint32_t)GetInteger(GL_MAX_3D_TEXTURE_SIZE);
    if ((uint64_t)side * side * side <= (uint64_t)INT32_MAX)
        GTEST_SKIP() << "the driver's volumes are too small to overflow";

    gs_texture_t *tex = m.device_voltexture_create(device, side, side, side, GS_DXT5, 1, nullptr, 0);
    EXPECT_EQ(tex, nullptr);
    m.gs_voltexture_destroy(tex);
    std::vector<std::string> warnings = log.lines_at(LOG_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("more bytes than OpenGL can address"), std::string::npos) << warnings[0];
}
