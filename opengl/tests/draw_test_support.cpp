/*
 * Implements the DrawTest fixture, which draws into a 4x4 RGBA render target and reads it back.
 * SetUp creates the target and a stage surface, binds the target, and sets a viewport and
 * orthographic projection spanning the 4x4 target, with culling and blending off. The shader and
 * quad helpers record every object they make, so TearDown can first unload the device's bindings
 * and then destroy those objects. read_back copies the target through the stage surface and packs
 * each pixel as 0xRRGGBBAA, the form used by the colour constants, by picture and by describe.
 */
#include "draw_test_support.hpp"

#include <graphics/matrix4.h>
#include <graphics/vec3.h>
#include <graphics/vec4.h>

#include <cstdio>
#include <cstring>

namespace gl_test
{

const char *const solid_vertex_shader = R"(
uniform float4x4 ViewProj;
struct VertIn {
	float4 pos : POSITION;
};
VertIn main(VertIn v_in)
{
	VertIn v_out;
	v_out.pos = mul(float4(v_in.pos.xyz, 1.0), ViewProj);
	return v_out;
}
)";

const char *const solid_pixel_shader = R"(
uniform float4 color = {1.0, 1.0, 1.0, 1.0};
struct VertIn {
	float4 pos : POSITION;
};
float4 main(VertIn v_in) : TARGET
{
	return color;
}
)";

void DrawTest::SetUp()
{
    DeviceTest::SetUp();
    // The device may be missing after a fatal failure in the base setup, so nothing below may run.
    if (HasFatalFailure())
        return;

    target = m.device_texture_create(device, size, size, GS_RGBA_UNORM, 1, nullptr, GS_RENDER_TARGET);
    stage = m.device_stagesurface_create(device, size, size, GS_RGBA_UNORM);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(stage, nullptr);

    m.device_set_render_target(device, target, nullptr);
    m.device_set_viewport(device, 0, 0, size, size);
    // With these bounds one vertex unit is one pixel, so quad(0, 0, 4, 4) covers the whole target.
    m.device_ortho(device, 0.0f, (float)size, 0.0f, (float)size, -100.0f, 100.0f);
    m.device_set_cull_mode(device, GS_NEITHER);
    m.device_enable_blending(device, false);
    // outside an engine graphics context the engine's transform cannot be
    // read: the device keeps the one set here
    matrix4_identity(&device->view);

    solid_vs = vertex_shader(solid_vertex_shader);
    solid_ps = pixel_shader(solid_pixel_shader);
}

void DrawTest::TearDown()
{
    // The device is null when the base setup failed, and then there is nothing to unload or
    // destroy.
    if (device) {
        // Bindings are cleared first, so the device holds none of the objects destroyed below.
        m.device_load_vertexbuffer(device, nullptr);
        m.device_load_indexbuffer(device, nullptr);
        m.device_load_vertexshader(device, nullptr);
        m.device_load_pixelshader(device, nullptr);
        m.device_set_render_target(device, nullptr, nullptr);
        for (auto *vb : buffers)
            m.gs_vertexbuffer_destroy(vb);
        for (auto *shader : shaders)
            m.gs_shader_destroy(shader);
        m.gs_stagesurface_destroy(stage);
        m.gs_texture_destroy(target);
    }
    DeviceTest::TearDown();
}

gs_shader_t *DrawTest::vertex_shader(const std::string &text)
{
    char *errors = nullptr;
    gs_shader_t *shader = m.device_vertexshader_create(device, text.c_str(), "test.effect", &errors);
    // The compiler's messages are attached to the failure so a rejected shader shows why.
    EXPECT_NE(shader, nullptr) << (errors ? errors : "");
    bfree(errors);
    // Only shaders that were created are recorded, so TearDown never sees a null.
    if (shader)
        shaders.push_back(shader);
    return shader;
}

gs_shader_t *DrawTest::pixel_shader(const std::string &text)
{
    char *errors = nullptr;
    gs_shader_t *shader = m.device_pixelshader_create(device, text.c_str(), "test.effect", &errors);
    EXPECT_NE(shader, nullptr) << (errors ? errors : "");
    bfree(errors);
    if (shader)
        shaders.push_back(shader);
    return shader;
}

static void unpack(uint32_t rgba, struct vec4 *v)
{
    // Splits 0xRRGGBBAA into floats in 0..1; for example, RED 0xFF0000FF becomes (1, 0, 0, 1).
    vec4_set(v, (float)((rgba >> 24) & 0xFF) / 255.0f, (float)((rgba >> 16) & 0xFF) / 255.0f,
             (float)((rgba >> 8) & 0xFF) / 255.0f, (float)(rgba & 0xFF) / 255.0f);
}

void DrawTest::set_color(uint32_t rgba)
{
    struct vec4 color;
    unpack(rgba, &color);
    // The colour is a uniform of the solid pixel shader alone, so it affects only draws made with
    // solid_ps loaded.
    m.gs_shader_set_vec4(m.gs_shader_get_param_by_name(solid_ps, "color"), &color);
}

void DrawTest::use_solid(uint32_t rgba)
{
    m.device_load_vertexshader(device, solid_vs);
    m.device_load_pixelshader(device, solid_ps);
    set_color(rgba);
}

struct vertex_data *DrawTest::quad_data(float x0, float y0, float x1, float y1, float z, size_t uv_sets)
{
    auto *data = static_cast<struct vertex_data *>(bzalloc(sizeof(struct vertex_data)));
    data->count = 4;
    data->points = static_cast<struct vec3 *>(bzalloc(4 * sizeof(struct vec3)));
    vec3_set(&data->points[0], x0, y0, z);
    vec3_set(&data->points[1], x1, y0, z);
    vec3_set(&data->points[2], x0, y1, z);
    vec3_set(&data->points[3], x1, y1, z);
    if (uv_sets) {
        data->uv_count = uv_sets;
        data->uv_arrays = static_cast<struct gs_tvertarray *>(bzalloc(uv_sets * sizeof(struct gs_tvertarray)));
        for (size_t i = 0; i < uv_sets; i++) {
            // Each corner's coordinates match its position in the strip, from (0, 0) at (x0, y0)
            // to (1, 1) at (x1, y1).
            const float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
            data->uv_arrays[i].width = 2;
            // Each set gets its own copy of the corner table.
            data->uv_arrays[i].data = bmemdup(uvs, sizeof(uvs));
        }
    }
    return data;
}

gs_vertbuffer_t *DrawTest::quad(float x0, float y0, float x1, float y1, float z, size_t uv_sets, uint32_t flags)
{
    gs_vertbuffer_t *vb = m.device_vertexbuffer_create(device, quad_data(x0, y0, x1, y1, z, uv_sets), flags);
    EXPECT_NE(vb, nullptr);
    // Recorded for destruction in TearDown.
    if (vb)
        buffers.push_back(vb);
    return vb;
}

void DrawTest::clear(uint32_t rgba)
{
    struct vec4 color;
    unpack(rgba, &color);
    // Depth is reset to 1.0 and stencil to 0 along with the colour, so each test starts from a
    // known state.
    m.device_clear(device, GS_CLEAR_COLOR | GS_CLEAR_DEPTH | GS_CLEAR_STENCIL, &color, 1.0f, 0);
}

void DrawTest::draw(gs_vertbuffer_t *vb)
{
    m.device_load_vertexbuffer(device, vb);
    m.device_draw(device, GS_TRISTRIP, 0, 0);
}

std::vector<uint32_t> DrawTest::read_back()
{
    std::vector<uint32_t> pixels;
    // The target is copied into the stage surface first, since only the stage surface can be
    // mapped.
    m.device_stage_texture(device, stage, target);
    uint8_t *data = nullptr;
    uint32_t linesize = 0;
    if (!m.gs_stagesurface_map(stage, &data, &linesize)) {
        ADD_FAILURE() << "the stage surface does not map";
        return pixels;
    }
    for (uint32_t y = 0; y < size; y++) {
        for (uint32_t x = 0; x < size; x++) {
            // Rows are stepped by linesize, which may be wider than 4 * size bytes.
            const uint8_t *p = data + y * linesize + x * 4;
            // The bytes in R, G, B, A order pack to 0xRRGGBBAA, matching the colour constants.
            pixels.push_back((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]);
        }
    }
    m.gs_stagesurface_unmap(stage);
    return pixels;
}

uint32_t DrawTest::pixel(uint32_t x, uint32_t y)
{
    // Reads back the whole target on every call; pixel (3, 3) is entry 3 * 4 + 3 = 15, and at()
    // throws for coordinates outside the target.
    return read_back().at(y * size + x);
}

std::string describe(const std::vector<uint32_t> &pixels, uint32_t width)
{
    std::string text;
    char buf[16];
    for (size_t i = 0; i < pixels.size(); i++) {
        // Eight hex digits, a space and the terminator fit in the 16-byte buffer.
        snprintf(buf, sizeof(buf), "%08X ", pixels[i]);
        text += buf;
        // A line break after every width entries lays the pixels out in rows.
        if ((i + 1) % width == 0)
            text += "\n";
    }
    return text;
}

Picture picture(const std::vector<std::string> &rows)
{
    Picture result;
    for (const auto &row : rows)
        for (char ch : row)
            result.push_back(ch == 'r' ? RED : ch == 'g' ? GREEN : ch == 'b' ? BLUE : BLACK);
    return result;
}

} // namespace gl_test
