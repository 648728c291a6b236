// Shaders made through the module: parameters and their values, vertex
// inputs, compiler messages, programs linked once per pair and destroyed
// with their shaders, and uniforms uploaded at each draw.

#include "draw_test_support.hpp"

#include <graphics/matrix3.h>
#include <graphics/matrix4.h>
#include <graphics/vec2.h>
#include <graphics/vec3.h>
#include <graphics/vec4.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

using namespace gl_test;

namespace
{

// Walks the device's linked list of programs from first_program and counts the nodes.
size_t program_count(gs_device_t *device)
{
    size_t count = 0;
    for (struct gs_program *program = device->first_program; program; program = program->next)
        count++;
    return count;
}

// Four uniforms in a fixed order (matrix, texture, vector, texture), with one sampler state shared
// by both textures.
const char *two_textures_shader = R"(
uniform float4x4 ViewProj;
uniform texture2d image;
uniform float3 tint;
uniform texture2d mask;
sampler_state def_sampler { Filter = Linear; };
struct VertOut {
	float4 pos : POSITION;
	float2 uv  : TEXCOORD0;
};
float4 main(VertOut v_in) : TARGET
{
	return image.Sample(def_sampler, v_in.uv) * mask.Sample(def_sampler, v_in.uv) * float4(tint, 1.0);
}
)";

// Parameters keep declaration order, and textures get units in their own order: image 0, mask 1.
// ViewProj becomes the view-projection parameter, there is no world matrix without World, and the
// single sampler_state yields one sampler.
TEST_F(DrawTest, ParametersInDeclarationOrder)
{
    gs_shader_t *ps = pixel_shader(two_textures_shader);
    ASSERT_NE(ps, nullptr);
    ASSERT_EQ(m.gs_shader_get_num_params(ps), 4);

    const char *names[4] = {"ViewProj", "image", "tint", "mask"};
    const enum gs_shader_param_type types[4] = {GS_SHADER_PARAM_MATRIX4X4, GS_SHADER_PARAM_TEXTURE,
                                                GS_SHADER_PARAM_VEC3, GS_SHADER_PARAM_TEXTURE};
    for (uint32_t i = 0; i < 4; i++) {
        struct gs_shader_param_info info;
        m.gs_shader_get_param_info(m.gs_shader_get_param_by_idx(ps, i), &info);
        EXPECT_STREQ(info.name, names[i]);
        EXPECT_EQ(info.type, types[i]);
    }

    gs_sparam_t *image = m.gs_shader_get_param_by_name(ps, "image");
    gs_sparam_t *mask = m.gs_shader_get_param_by_name(ps, "mask");
    EXPECT_EQ(image->texture_unit, 0);
    EXPECT_EQ(mask->texture_unit, 1);
    EXPECT_EQ(image->sampler_slot, 0u);
    EXPECT_EQ(m.gs_shader_get_viewproj_matrix(ps), m.gs_shader_get_param_by_idx(ps, 0));
    EXPECT_EQ(m.gs_shader_get_world_matrix(ps), nullptr);
    EXPECT_EQ(m.gs_shader_get_param_by_name(ps, "missing"), nullptr);
    EXPECT_EQ(ps->num_samplers, 1u);
}

TEST_F(DrawTest, SetValueChecksTheSize)
{
    gs_shader_t *ps = pixel_shader(two_textures_shader);
    ASSERT_NE(ps, nullptr);
    gs_sparam_t *tint = m.gs_shader_get_param_by_name(ps, "tint");

    const float good[3] = {0.25f, 0.5f, 0.75f};
    // float3 takes 12 bytes. The 8-byte value below is refused with a log line, and the 12 stored
    // bytes are left as they were.
    m.gs_shader_set_val(tint, good, sizeof(good));
    ASSERT_EQ(tint->current_value.num, 12u);

    const float wrong[2] = {9.0f, 9.0f};
    m.gs_shader_set_val(tint, wrong, sizeof(wrong));
    EXPECT_TRUE(log.contains("gs_shader_set_val (GL): Size of shader param does not match the size of the input"));
    ASSERT_EQ(tint->current_value.num, 12u);
    EXPECT_EQ(memcmp(tint->current_value.array, good, sizeof(good)), 0);

    // a texture value: the pointer, then the sRGB flag
    gs_sparam_t *image = m.gs_shader_get_param_by_name(ps, "image");
    // The texture pointer goes in the first bytes and the sRGB flag at byte 8, a layout that
    // relies on an 8-byte pointer.
    uint8_t bytes[16] = {};
    gs_texture_t *tex = target;
    memcpy(bytes, &tex, sizeof(tex));
    bytes[8] = 1;
    m.gs_shader_set_val(image, bytes, sizeof(bytes));
    EXPECT_EQ(image->texture, target);
    EXPECT_TRUE(image->srgb);
}

TEST_F(DrawTest, DefaultValuesAndTypedSetters)
{
    // solid_ps's color has a 16-byte white default. set_default copies it back over the value that
    // set_color changed.
    gs_sparam_t *color = m.gs_shader_get_param_by_name(solid_ps, "color");
    ASSERT_EQ(color->default_value.num, 16u);
    const float white[4] = {1, 1, 1, 1};
    EXPECT_EQ(memcmp(color->current_value.array, white, 16), 0);

    set_color(RED);
    m.gs_shader_set_default(color);
    EXPECT_EQ(memcmp(color->current_value.array, white, 16), 0);

    gs_shader_t *vs = vertex_shader(R"(
uniform float4x4 ViewProj;
uniform float4x4 World;
uniform bool flag;
uniform int count;
uniform float2 offset;
float4 main(float4 pos : POSITION) : POSITION
{
	return mul(pos, World) + float4(offset, float(count), flag ? 1.0 : 0.0);
}
)");
    ASSERT_NE(vs, nullptr);
    EXPECT_EQ(m.gs_shader_get_world_matrix(vs), m.gs_shader_get_param_by_name(vs, "World"));

    gs_sparam_t *flag = m.gs_shader_get_param_by_name(vs, "flag");
    // A bool is stored as a 4-byte int, with true as 1.
    m.gs_shader_set_bool(flag, true);
    int int_value = 0;
    memcpy(&int_value, flag->current_value.array, 4);
    EXPECT_EQ(int_value, 1);

    struct matrix3 m3;
    matrix3_identity(&m3);
    gs_sparam_t *world = m.gs_shader_get_param_by_name(vs, "World");
    // A 3x3 matrix set on this parameter is stored as 64 bytes, a full 4x4.
    m.gs_shader_set_matrix3(world, &m3);
    EXPECT_EQ(world->current_value.num, 64u);

    struct vec2 offset = {};
    offset.x = 3.0f;
    m.gs_shader_set_vec2(m.gs_shader_get_param_by_name(vs, "offset"), &offset);
    // vec2 stores 8 bytes.
    EXPECT_EQ(m.gs_shader_get_param_by_name(vs, "offset")->current_value.num, 8u);
}

// Inputs come out in declaration order with a kind and an index per semantic. TEXCOORD1 keeps
// index 1, BLENDWEIGHT comes out as POSITION 0, and each input is named _input_attrib plus its
// position.
TEST_F(DrawTest, VertexInputsBySemantic)
{
    gs_shader_t *vs = vertex_shader(R"(
struct VertIn {
	float4 pos : POSITION;
	float4 norm : NORMAL;
	float4 tan : TANGENT;
	float4 col : COLOR;
	float2 uv1 : TEXCOORD1;
	float4 odd : BLENDWEIGHT;
};
float4 main(VertIn v_in) : POSITION
{
	return v_in.pos + v_in.norm + v_in.tan + v_in.col + float4(v_in.uv1, 0.0, 0.0) + v_in.odd;
}
)");
    ASSERT_NE(vs, nullptr);
    struct Expected {
        enum attrib_type kind;
        size_t index;
    } expected[] = {{ATTRIB_POSITION, 0}, {ATTRIB_NORMAL, 0},   {ATTRIB_TANGENT, 0},
                    {ATTRIB_COLOR, 0},    {ATTRIB_TEXCOORD, 1}, {ATTRIB_POSITION, 0}};
    ASSERT_EQ(vs->num_attributes, 6u);
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(vs->attributes[i].attribute_kind, expected[i].kind) << i;
        EXPECT_EQ(vs->attributes[i].index, expected[i].index) << i;
        EXPECT_EQ(vs->attributes[i].name, "_input_attrib" + std::to_string(i));
    }
}

TEST_F(DrawTest, CompileErrorsReachTheCaller)
{
    char *errors = nullptr;
    // A failed compile returns null and hands the message text to the caller through errors, which
    // the caller frees with bfree.
    gs_shader_t *ps = m.device_pixelshader_create(device, R"(
float4 main(float2 uv : TEXCOORD0) : TARGET
{
	return no_such_value;
}
)",
                                                  "broken.effect", &errors);
    EXPECT_EQ(ps, nullptr);
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(std::string(errors).find("no_such_value"), std::string::npos) << errors;
    bfree(errors);

    // The driver's text follows its heading, one entry a line.
    std::vector<std::string> logged = log.lines_at(LOG_ERROR);
    auto heading = std::find(logged.begin(), logged.end(), "Error compiling shader:");
    ASSERT_NE(heading, logged.end());
    EXPECT_TRUE(std::any_of(heading + 1, logged.end(),
                            [](const std::string &line) { return line.find("no_such_value") != std::string::npos; }));
    // Multi-line driver output is split, so no logged line holds a newline.
    for (const std::string &line : logged)
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_TRUE(log.contains("device_pixelshader_create (GL) failed"));

    log.clear();
    // Source without main fails with its own message followed by the create failure. Passing null
    // for errors is accepted.
    EXPECT_EQ(m.device_vertexshader_create(device, "float4 helper(float4 p) { return p; }", "nomain.effect", nullptr),
              nullptr);
    EXPECT_EQ(log.lines_at(LOG_ERROR),
              (std::vector<std::string>{"function 'main' not found", "device_vertexshader_create (GL) failed"}));
}

TEST_F(DrawTest, CompilerWarningsComeWithTheShader)
{
    // a text the driver has never seen: a shader found in the driver's
    // shader cache is not compiled again and has no messages
    std::string text = R"(
float4 main(float2 uv : TEXCOORD0) : TARGET
{
	float4 unset;
	return unset * )" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                       ".0;\n}\n";
    char *errors = nullptr;
    gs_shader_t *ps = m.device_pixelshader_create(device, text.c_str(), "warning.effect", &errors);
    ASSERT_NE(ps, nullptr);
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(std::string(errors).find("unset"), std::string::npos) << errors;
    // Warnings go to the debug log under a heading that names the file, and they still reach the
    // caller through errors even though the shader was created.
    std::vector<std::string> logged = log.lines_at(LOG_DEBUG);
    auto heading = std::find(logged.begin(), logged.end(), "Compiler warnings/errors for warning.effect:");
    ASSERT_NE(heading, logged.end());
    EXPECT_TRUE(std::any_of(heading + 1, logged.end(),
                            [](const std::string &line) { return line.find("unset") != std::string::npos; }));
    for (const std::string &line : logged)
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    bfree(errors);
    m.gs_shader_destroy(ps);
}

TEST_F(DrawTest, ProgramsAreLinkedOncePerPairAndGoWithTheirShaders)
{
    gs_shader_t *other_ps = pixel_shader(solid_pixel_shader);
    ASSERT_NE(other_ps, nullptr);
    gs_vertbuffer_t *vb = quad(0, 0, 4, 4);

    use_solid(RED);
    // Two draws with one vertex/pixel pair link one program; a new pair adds one, and going back
    // reuses the first.
    draw(vb);
    draw(vb);
    EXPECT_EQ(program_count(device), 1u);

    m.device_load_pixelshader(device, other_ps);
    draw(vb);
    EXPECT_EQ(program_count(device), 2u);
    m.device_load_pixelshader(device, solid_ps);
    draw(vb);
    EXPECT_EQ(program_count(device), 2u);

    // the current program goes with its pixel shader
    m.device_load_pixelshader(device, other_ps);
    draw(vb);
    ASSERT_NE(device->current_program, nullptr);
    EXPECT_EQ(device->current_program->pixel_shader, other_ps);
    // Destroying the shader removes the program it was in, clears the device's and GL's current
    // program, and unloads it as the pixel shader. It is then taken out of the fixture's shaders
    // list because it no longer exists.
    m.gs_shader_destroy(other_ps);
    shaders.erase(std::find(shaders.begin(), shaders.end(), other_ps));
    EXPECT_EQ(program_count(device), 1u);
    EXPECT_EQ(device->current_program, nullptr);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(m.device_get_pixel_shader(device), nullptr);

    // and the pair left draws as before
    clear(BLUE);
    use_solid(GREEN);
    draw(vb);
    EXPECT_EQ(pixel(1, 1), GREEN);
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}

TEST_F(DrawTest, ValueOfTheWrongSizeIsNotUploaded)
{
    gs_shader_t *ps = pixel_shader(R"(
uniform float level;
float4 main(float4 pos : POSITION) : TARGET
{
	return float4(level, 0.0, 0.0, 1.0);
}
)");
    ASSERT_NE(ps, nullptr);
    gs_sparam_t *level = m.gs_shader_get_param_by_name(ps, "level");
    struct vec2 two = {};
    // The typed setter lets an 8-byte value onto a 4-byte float. Each draw then logs it once and
    // does not upload it, hence the count of 2.
    m.gs_shader_set_vec2(level, &two);

    clear(BLUE);
    m.device_load_vertexshader(device, solid_vs);
    m.device_load_pixelshader(device, ps);
    draw(quad(0, 0, 4, 4));
    draw(quad(0, 0, 4, 4));
    EXPECT_EQ(log.count("Parameter 'level' set to invalid size 8, expected 4"), 2u);

    // After a correct 4-byte float, draws log no errors and level 1.0 shows as red.
    m.gs_shader_set_float(level, 1.0f);
    log.clear();
    draw(quad(0, 0, 4, 4));
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
    EXPECT_EQ(pixel(0, 0), RED);
}

TEST_F(DrawTest, ArrayUniformsAreUploadedWhole)
{
    gs_shader_t *ps = pixel_shader(R"(
uniform float4 colors[3];
float4 main(float4 pos : POSITION) : TARGET
{
	return colors[0] + colors[2];
}
)");
    ASSERT_NE(ps, nullptr);
    gs_sparam_t *colors = m.gs_shader_get_param_by_name(ps, "colors");
    EXPECT_EQ(colors->array_count, 3);
    // Three float4s, 48 bytes, set in one call. colors[0] + colors[2] = (1,0,0,0.5) + (0,1,0,0.5)
    // = (1,1,0,1), which pixel() reports as 0xFFFF00FF.
    const float values[12] = {1, 0, 0, 0.5f, 0, 0, 0, 0, 0, 1, 0, 0.5f};
    m.gs_shader_set_val(colors, values, sizeof(values));

    clear(BLUE);
    m.device_load_vertexshader(device, solid_vs);
    m.device_load_pixelshader(device, ps);
    draw(quad(0, 0, 4, 4));
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
    EXPECT_EQ(pixel(0, 0), 0xFFFF00FFu);
}

TEST_F(DrawTest, TexturesAndSamplersReachTheirUnits)
{
    // a 2x1 texture, red then green, drawn over the target with a point
    // sampler handed over as the next sampler
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    const uint8_t *levels[1] = {texels};
    gs_texture_t *tex = m.device_texture_create(device, 2, 1, GS_RGBA_UNORM, 1, levels, 0);
    ASSERT_NE(tex, nullptr);

    gs_shader_t *vs = vertex_shader(R"(
uniform float4x4 ViewProj;
struct VertInOut {
	float4 pos : POSITION;
	float2 uv  : TEXCOORD0;
};
VertInOut main(VertInOut v_in)
{
	VertInOut v_out;
	v_out.pos = mul(float4(v_in.pos.xyz, 1.0), ViewProj);
	v_out.uv = v_in.uv;
	return v_out;
}
)");
    gs_shader_t *ps = pixel_shader(R"(
uniform texture2d image;
sampler_state def_sampler { Filter = Linear; AddressU = Clamp; AddressV = Clamp; };
struct VertInOut {
	float4 pos : POSITION;
	float2 uv  : TEXCOORD0;
};
float4 main(VertInOut v_in) : TARGET
{
	return image.Sample(def_sampler, v_in.uv);
}
)");
    ASSERT_TRUE(vs && ps);

    // A sampler with only filter and anisotropy set; the address fields are left zero.
    struct gs_sampler_info point = {};
    point.filter = GS_FILTER_POINT;
    point.max_anisotropy = 1;
    gs_samplerstate_t *point_sampler = m.device_samplerstate_create(device, &point);

    m.device_load_vertexshader(device, vs);
    m.device_load_pixelshader(device, ps);
    gs_sparam_t *image = m.gs_shader_get_param_by_name(ps, "image");
    m.gs_shader_set_texture(image, tex);
    // The next sampler replaces the shader's own linear sampler for the next draw. Afterwards
    // next_sampler is cleared and unit 0's slot holds point, so the 2x1 texture shows as hard red
    // and green halves.
    m.gs_shader_set_next_sampler(image, point_sampler);
    clear(BLUE);
    draw(quad(0, 0, 4, 4, 0, 1));
    EXPECT_EQ(image->next_sampler, nullptr);
    EXPECT_EQ(device->unit_samplers[0], point_sampler);
    EXPECT_EQ(device->unit_textures[0], tex);
    EXPECT_PICTURE(({"rrgg", "rrgg", "rrgg", "rrgg"}));

    // the texture stays bound on its unit; the next sampler still applies
    struct gs_sampler_info linear = point;
    linear.filter = GS_FILTER_LINEAR;
    gs_samplerstate_t *linear_sampler = m.device_samplerstate_create(device, &linear);
    m.gs_shader_set_next_sampler(image, linear_sampler);
    draw(quad(0, 0, 4, 4, 0, 1));
    uint32_t blended = pixel(1, 0);
    // With linear filtering, pixel x = 1 samples a quarter of the way from the red texel's centre
    // toward the green one. That gives about 0.75 red (0xBF) and 0.25 green (0x40).
    EXPECT_NEAR((blended >> 24) & 0xFF, 0xBF, 2);
    EXPECT_NEAR((blended >> 16) & 0xFF, 0x40, 2);
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());

    // The shader is unloaded before the samplers and texture it refers to are destroyed.
    m.device_load_pixelshader(device, nullptr);
    m.gs_samplerstate_destroy(linear_sampler);
    m.gs_samplerstate_destroy(point_sampler);
    m.gs_texture_destroy(tex);
}

} // namespace
