// Textures that show shared surfaces, found directly or through a handle.

#include "gl_test_support.hpp"

#include <gl/shared_surface.h>

#include <cstring>

using namespace gl_test;

namespace
{

// Each pixel encodes its own coordinates and a per-surface seed, so expect_shows can tell apart
// surfaces, rows, columns and offsets by comparing bytes.
class SharedSurface : public DeviceTest
{
protected:
    // A BGRA surface whose pixel (x, y) holds bytes (x, y, seed, 255).
    vyn_surface_t *make_surface(uint32_t width, uint32_t height, uint8_t seed,
                                uint32_t format = VYN_SURFACE_FORMAT_BGRA)
    {
        vyn_surface_t *surf = vyn_surface_create(width, height, format);
        auto *pixels = static_cast<uint8_t *>(vyn_surface_get_base_address(surf));
        // Row stride comes from the surface and can exceed width * 4. x and y are truncated to a
        // byte, and the sizes used here stay below 256, so they stay distinct.
        size_t row = vyn_surface_get_bytes_per_row(surf);
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++) {
                uint8_t *px = pixels + y * row + x * 4;
                px[0] = static_cast<uint8_t>(x);
                px[1] = static_cast<uint8_t>(y);
                px[2] = seed;
                px[3] = 255;
            }
        return surf;
    }

    // Stages the texture and compares it with the surface byte for byte.
    void expect_shows(gs_texture_t *tex, vyn_surface_t *surf)
    {
        uint32_t width = vyn_surface_get_width(surf), height = vyn_surface_get_height(surf);
        // The stage surface is BGRA like the surface, so rows compare byte for byte. Each side's
        // own row stride is used because either may pad its rows.
        gs_stagesurf_t *stage = m.device_stagesurface_create(device, width, height, GS_BGRA);
        m.device_stage_texture(device, stage, tex);
        uint8_t *data;
        uint32_t linesize;
        ASSERT_TRUE(m.gs_stagesurface_map(stage, &data, &linesize));
        auto *pixels = static_cast<uint8_t *>(vyn_surface_get_base_address(surf));
        for (uint32_t y = 0; y < height; y++)
            ASSERT_EQ(memcmp(data + y * linesize, pixels + y * vyn_surface_get_bytes_per_row(surf), width * 4), 0)
                << "row " << y;
        m.gs_stagesurface_unmap(stage);
        m.gs_stagesurface_destroy(stage);
    }
};

} // namespace

TEST_F(SharedSurface, HandleOpensATextureShowingTheSurface)
{
    vyn_surface_t *surf = make_surface(37, 21, 0x80);
    // A nonzero port is the handle through which the surface is opened as a texture.
    uint32_t port = vyn_surface_create_port(surf);
    ASSERT_NE(port, 0u);

    gs_texture_t *tex = m.device_texture_open_shared(device, port);
    ASSERT_NE(tex, nullptr);
    // A shared surface opens as a rectangle texture with the surface's size and a BGRA format.
    EXPECT_TRUE(m.gs_texture_is_rect(tex));
    EXPECT_EQ(m.gs_texture_get_width(tex), 37u);
    EXPECT_EQ(m.gs_texture_get_height(tex), 21u);
    EXPECT_EQ(m.gs_texture_get_color_format(tex), GS_BGRA);
    expect_shows(tex, surf);

    // the texture does not own the surface: the handle and the creator still do
    vyn_surface_t *again = vyn_surface_lookup_from_port(port);
    EXPECT_EQ(again, surf);
    // The lookup adds a reference, which is given back at once.
    vyn_surface_release(again);

    // rebinding moves the texture to another surface of another size
    vyn_surface_t *other = make_surface(50, 9, 0x11);
    // Rebinding takes on the new surface's size. A null surface or a null texture returns false.
    EXPECT_TRUE(m.gs_texture_rebind_iosurface(tex, other));
    EXPECT_EQ(m.gs_texture_get_width(tex), 50u);
    EXPECT_EQ(m.gs_texture_get_height(tex), 9u);
    expect_shows(tex, other);
    EXPECT_FALSE(m.gs_texture_rebind_iosurface(tex, nullptr));
    EXPECT_FALSE(m.gs_texture_rebind_iosurface(nullptr, other));
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());

    m.gs_texture_destroy(tex);
    vyn_surface_port_release(port);
    // Once the texture and the port are released, the port no longer finds the surface, and
    // opening it or an unknown handle returns null.
    EXPECT_EQ(vyn_surface_lookup_from_port(port), nullptr);
    EXPECT_EQ(m.device_texture_open_shared(device, port), nullptr);
    EXPECT_EQ(m.device_texture_open_shared(device, 0xFFFF), nullptr);
    vyn_surface_release(surf);
    vyn_surface_release(other);
}

TEST_F(SharedSurface, SurfacesNotInBGRAAreRefused)
{
    struct {
        uint32_t format;
        const char *line;
    } cases[] = {
        {0x34323076, "Unexpected pixel format: 875704438 (420v)"},
        {0, "Invalid IOSurface Buffer"},
    };
    for (const auto &c : cases) {
        log.clear();
        vyn_surface_t *surf = make_surface(8, 8, 0, c.format);
        // Each refused format logs one reason line, then the create failure line, and returns
        // null.
        EXPECT_EQ(m.device_texture_create_from_iosurface(device, surf), nullptr);
        EXPECT_EQ(log.lines_at(LOG_ERROR),
                  (std::vector<std::string>{c.line, "device_texture_create_from_iosurface (GL) failed"}));

        // an existing texture is not moved onto such a surface either
        vyn_surface_t *good = make_surface(8, 8, 0);
        gs_texture_t *tex = m.device_texture_create_from_iosurface(device, good);
        ASSERT_NE(tex, nullptr);
        log.clear();
        // A refused rebind logs one error and leaves the texture showing its old surface.
        EXPECT_FALSE(m.gs_texture_rebind_iosurface(tex, surf));
        EXPECT_EQ(log.lines_at(LOG_ERROR).size(), 1u);
        expect_shows(tex, good);
        m.gs_texture_destroy(tex);
        vyn_surface_release(good);
        vyn_surface_release(surf);
    }
}

// Rectangle textures have no mip levels, so only the min part of each filter reaches GL: point-min
// filters give GL_NEAREST and linear-min filters give GL_LINEAR, without a GL error.
TEST_F(SharedSurface, RectangleTexturesSampleWithoutMipmaps)
{
    vyn_surface_t *surf = make_surface(8, 8, 0);
    gs_texture_t *tex = m.device_texture_create_from_iosurface(device, surf);
    ASSERT_NE(tex, nullptr);

    struct {
        enum gs_sample_filter filter;
        GLint min;
    } cases[] = {{GS_FILTER_POINT, GL_NEAREST},
                 {GS_FILTER_LINEAR, GL_LINEAR},
                 {GS_FILTER_MIN_LINEAR_MAG_MIP_POINT, GL_LINEAR},
                 {GS_FILTER_MIN_MAG_POINT_MIP_LINEAR, GL_NEAREST}};
    // Binds the texture on the active unit so the query below reads the same binding the device
    // load sets up.
    glBindTexture(GL_TEXTURE_RECTANGLE, tex->gl_texture);
    for (const auto &c : cases) {
        struct sampler_desc desc = {c.filter, GS_ADDRESS_CLAMP, GS_ADDRESS_CLAMP, GS_ADDRESS_CLAMP, 1, 0};
        gs_samplerstate_t *ss = m.device_samplerstate_create(device, &desc);
        struct gs_shader shader = {};
        struct shader_param param = {};
        param.type = GS_SHADER_PARAM_TEXTURE;
        param.sampler_slot = 0;
        shader.kind = GS_SHADER_PIXEL;
        shader.params = &param;
        shader.num_params = 1;
        // The record points at the local ss. It is unloaded before ss is destroyed and before the
        // record goes out of scope.
        shader.samplers = &ss;
        shader.num_samplers = 1;
        m.device_load_pixelshader(device, &shader);
        m.device_load_texture(device, tex, 0);

        GLint min = 0;
        glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, &min);
        EXPECT_EQ(min, c.min) << c.filter;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        m.device_load_pixelshader(device, nullptr);
        m.gs_samplerstate_destroy(ss);
    }
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
    m.gs_texture_destroy(tex);
    vyn_surface_release(surf);
}
