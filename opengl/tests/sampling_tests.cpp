// Textures bound through the device's units and sampled by a real draw: the
// alpha-texture swizzle and sRGB decoding, read back from a render target.

#include "gl_test_support.hpp"

#include <cmath>

using namespace gl_test;

namespace
{

// Draws with no vertex data: bits 0 and 1 of gl_VertexID pick a corner. IDs 0 to 3 give (-1,-1),
// (3,-1), (-1,3) and (3,3), a strip that covers the whole clip square.
const char *vertex_source = R"(#version 330
void main()
{
    vec2 corner = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// The fragment centre divided by the texture size hits texel x at its centre (for x = 1, u =
// 1.5/4). So a 4-wide texture maps one texel per pixel with no blending.
const char *pixel_source = R"(#version 330
uniform sampler2D image;
out vec4 color;
void main()
{
    color = texture(image, gl_FragCoord.xy / vec2(textureSize(image, 0)));
}
)";

// A failed compile is recorded as a test failure, but the shader object is still returned and
// linked.
GLuint compile(GLenum kind, const char *source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE);
    return shader;
}

class Sampling : public DeviceTest
{
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // Stops if the base setup failed fatally, so none of the GL calls below run.
        if (HasFatalFailure())
            return;
        GLuint vs = compile(GL_VERTEX_SHADER, vertex_source), ps = compile(GL_FRAGMENT_SHADER, pixel_source);
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, ps);
        glLinkProgram(program);
        // Linked shaders can be deleted now; the program keeps what it needs until TearDown
        // deletes it.
        glDeleteShader(vs);
        glDeleteShader(ps);
        glUseProgram(program);
        // Ties the sampler uniform to unit 0, the unit these tests load their textures onto.
        glUniform1i(glGetUniformLocation(program, "image"), 0);

        // the pixel shader record the units read: one texture on unit 0
        // with the device's default sampler
        param.type = GS_SHADER_PARAM_TEXTURE;
        param.texture_unit = 0;
        param.sampler_slot = static_cast<size_t>(-1);
        shader.kind = GS_SHADER_PIXEL;
        shader.params = &param;
        shader.num_params = 1;
        // device_load_texture fails without a loaded pixel shader, so this record is loaded even
        // though drawing uses the program above.
        m.device_load_pixelshader(device, &shader);

        // A 4x1 RGBA render target and a stage surface of the same size and format receive each
        // draw.
        target = m.device_texture_create(device, 4, 1, GS_RGBA_UNORM, 1, nullptr, GS_RENDER_TARGET);
        stage = m.device_stagesurface_create(device, 4, 1, GS_RGBA_UNORM);
        m.device_set_render_target(device, target, nullptr);
    }

    void TearDown() override
    {
        // Unsets the target and the shader before destroying the objects they refer to, reversing
        // SetUp.
        m.device_set_render_target(device, nullptr, nullptr);
        m.device_load_pixelshader(device, nullptr);
        m.gs_stagesurface_destroy(stage);
        m.gs_texture_destroy(target);
        glUseProgram(0);
        glDeleteProgram(program);
        DeviceTest::TearDown();
    }

    // Draws the texture loaded on unit 0 over the 4x1 target; its pixels.
    std::vector<uint8_t> draw()
    {
        glViewport(0, 0, 4, 1);
        // Core GL needs a vertex array bound to draw even with no attributes, and the corners come
        // from gl_VertexID.
        glBindVertexArray(device->empty_vertex_array);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        m.device_stage_texture(device, stage, target);
        uint8_t *data = nullptr;
        uint32_t linesize;
        std::vector<uint8_t> pixels;
        if (m.gs_stagesurface_map(stage, &data, &linesize)) {
            // 16 bytes are 4 pixels of 4 bytes, the single row. A failed map returns an empty
            // vector, which the callers' comparisons then reject.
            pixels.assign(data, data + 16);
            m.gs_stagesurface_unmap(stage);
        }
        return pixels;
    }

    GLuint program = 0;
    struct gs_shader shader = {};
    struct shader_param param = {};
    gs_texture_t *target = nullptr;
    gs_stagesurf_t *stage = nullptr;
};

} // namespace

TEST_F(Sampling, AlphaTextureSamplesAsWhiteWithItsAlpha)
{
    const uint8_t alpha[] = {0, 64, 128, 255};
    const uint8_t *data[] = {alpha};
    gs_texture_t *tex = m.device_texture_create(device, 4, 1, GS_A8, 1, data, 0);
    m.device_load_texture(device, tex, 0);

    // Alpha texels 0, 64, 128 and 255 come back as white RGB, each with its own alpha.
    EXPECT_EQ(draw(),
              (std::vector<uint8_t>{255, 255, 255, 0, 255, 255, 255, 64, 255, 255, 255, 128, 255, 255, 255, 255}));
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
    m.device_load_texture(device, nullptr, 0);
    m.gs_texture_destroy(tex);
}

TEST_F(Sampling, SrgbTexturesDecodeOnlyThroughTheSrgbLoad)
{
    const uint8_t texels[] = {128, 128, 128, 255, 64, 64, 64, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    const uint8_t *data[] = {texels};
    gs_texture_t *tex = m.device_texture_create(device, 4, 1, GS_RGBA, 1, data, 0);

    m.device_load_texture(device, tex, 0);
    // A plain load passes the bytes through unchanged.
    EXPECT_EQ(draw(), std::vector<uint8_t>(texels, texels + 16));

    // Unloading first makes the sRGB load a new bind of the texture, not a repeat of the one
    // already current.
    m.device_load_texture(device, nullptr, 0);
    m.device_load_texture_srgb(device, tex, 0);
    auto decoded = draw();
    ASSERT_EQ(decoded.size(), 16u);
    // The sRGB-to-linear curve. For 128: c = 0.502, ((0.502 + 0.055) / 1.055)^2.4 ≈ 0.216, times
    // 255 rounds to 55. The tolerance of 1 allows for the driver's rounding.
    auto linear = [](int v) {
        double c = v / 255.0;
        c = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        return static_cast<int>(std::lround(c * 255.0));
    };
    EXPECT_NEAR(decoded[0], linear(128), 1); // 55
    EXPECT_NEAR(decoded[4], linear(64), 1);  // 13
    EXPECT_EQ(decoded[8], 255);
    EXPECT_EQ(decoded[12], 0);
    EXPECT_EQ(decoded[3], 255); // alpha is never decoded
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());

    m.device_load_texture(device, nullptr, 0);
    m.gs_texture_destroy(tex);
}
