#pragma once

// A device drawing into a 4x4 render target with an orthographic projection
// of the target's pixels, effect-language shaders made through the module,
// vertex buffers of quads, and the target read back through a stage surface.

#include "gl_test_support.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace gl_test
{

// Packed 0xRRGGBBAA, as the bytes of an RGBA pixel read in order.
constexpr uint32_t RED = 0xFF0000FF;
constexpr uint32_t GREEN = 0x00FF00FF;
constexpr uint32_t BLUE = 0x0000FFFF;
constexpr uint32_t BLACK = 0x000000FF;

// Position in, position out; the view-projection applied.
extern const char *const solid_vertex_shader;
// The uniform colour "color".
extern const char *const solid_pixel_shader;

class DrawTest : public DeviceTest
{
protected:
    static constexpr uint32_t size = 4;

    void SetUp() override;
    void TearDown() override;

    gs_shader_t *vertex_shader(const std::string &text);
    gs_shader_t *pixel_shader(const std::string &text);
    // Loads the solid shaders and sets their colour (packed 0xRRGGBBAA).
    void use_solid(uint32_t rgba);
    void set_color(uint32_t rgba);

    // Four corners in triangle-strip order: (x0, y0), (x1, y0), (x0, y1),
    // (x1, y1); with uv_sets texture-coordinate sets of width 2.
    gs_vertbuffer_t *quad(float x0, float y0, float x1, float y1, float z = 0.0f, size_t uv_sets = 0,
                          uint32_t flags = 0);
    static struct vertex_data *quad_data(float x0, float y0, float x1, float y1, float z, size_t uv_sets);

    void clear(uint32_t rgba);
    // Draws the loaded vertex buffer as a triangle strip.
    void draw(gs_vertbuffer_t *vb);

    // The target's pixels, row 0 first.
    std::vector<uint32_t> read_back();
    uint32_t pixel(uint32_t x, uint32_t y);

    gs_texture_t *target = nullptr;
    gs_stagesurf_t *stage = nullptr;
    gs_shader_t *solid_vs = nullptr;
    gs_shader_t *solid_ps = nullptr;
    std::vector<gs_shader_t *> shaders;
    std::vector<gs_vertbuffer_t *> buffers;
};

// Rows of the read-back picture, for failure messages.
std::string describe(const std::vector<uint32_t> &pixels, uint32_t width);

using Picture = std::vector<uint32_t>;

// A picture of rows given top first, each a string of 4 letters:
// r red, g green, b blue, k black.
Picture picture(const std::vector<std::string> &rows);

} // namespace gl_test

// Compares the read-back target of a DrawTest with a picture.
#define EXPECT_PICTURE(expected)                                                                                       \
    do {                                                                                                               \
        gl_test::Picture actual_ = read_back();                                                                        \
        gl_test::Picture expected_ = gl_test::picture expected;                                                        \
        EXPECT_EQ(actual_, expected_) << "read back:\n"                                                                \
                                      << gl_test::describe(actual_, size) << "expected:\n"                             \
                                      << gl_test::describe(expected_, size);                                           \
    } while (0)
