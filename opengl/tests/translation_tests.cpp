// Effect-language shaders translated to GLSL: the wrapper around the entry
// point, in/out names, types, intrinsics and texture calls. The translator is
// built into the tests, so its records can be read directly.

#include "gl_test_support.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "gl-shaderparser.h"

#include <string>

using namespace gl_test;

namespace
{

// Shared input struct prepended to several shader sources. Its POSITION member becomes
// gl_FragCoord in a pixel shader and an attribute in a vertex shader, while TEXCOORD0 takes an
// attribute slot in either stage.
const char *vertdata = R"(
struct VertData {
	float4 pos : POSITION;
	float2 uv  : TEXCOORD0;
};
)";

// Owns one translator for the stage given to the constructor and frees it when the test ends.
// Tests read glsp directly for the records it leaves behind.
struct Translation {
    explicit Translation(enum gs_shader_type kind) { glsl_translator_init(&glsp, kind); }
    ~Translation() { glsl_translator_free(&glsp); }

    // Records the result and copies the generated text. When nothing was generated,
    // glsp.text.array is null and glsl becomes an empty string, which the refusal tests compare
    // against.
    bool parse(const std::string &text)
    {
        ok = gl_shader_parse(&glsp, text.c_str(), "test.effect");
        glsl = glsp.text.array ? glsp.text.array : "";
        return ok;
    }

    // Plain substring search. Expectations therefore include tabs and newlines to pin the exact
    // layout of the output.
    bool has(const std::string &piece) const { return glsl.find(piece) != std::string::npos; }

    // Linear search of the parser's uniforms by exact name. Returns nullptr when none matches.
    const struct shader_var *global(const char *name) const
    {
        for (size_t i = 0; i < glsp.parser.params.num; i++)
            if (strcmp(glsp.parser.params.array[i].name, name) == 0)
                return &glsp.parser.params.array[i];
        return nullptr;
    }

    // Left public so tests can inspect io_variables and parser.params after a parse.
    struct glsl_translator glsp;
    bool ok = false;
    std::string glsl;
};

TEST(Translation, PixelShaderTakesItsInputsFromTheVertexShaderOutputsAndTheFragmentPosition)
{
    Translation t(GS_SHADER_PIXEL);
    ASSERT_TRUE(t.parse(std::string(vertdata) + R"(
float4 main(VertData v_in) : TARGET
{
	return float4(v_in.uv, 0.0, 1.0);
}
)")) << t.glsl;

    // rfind with position 0 tests whether the text starts with the header, so the version line
    // must be the very first text.
    EXPECT_EQ(t.glsl.rfind("#version 330\n\nconst bool vyn_glsl_compile = true;\n\n", 0), 0u);
    EXPECT_TRUE(t.has("in vec2 _vertex_shader_attrib0;\n")) << t.glsl;
    // The POSITION member is filled from gl_FragCoord, so only uv takes an input slot and
    // numbering starts at 0 with it.
    EXPECT_FALSE(t.has("_vertex_shader_attrib1")) << "the position is no input";
    EXPECT_TRUE(t.has("out vec4 _pixel_shader_attrib0;\n"));
    EXPECT_TRUE(t.has("void main(void)\n{\n\tVertData v_in;\n"));
    // A pixel entry point returning float4 writes its output variable directly, with no
    // intermediate struct.
    EXPECT_FALSE(t.has(" outputval;"));
    EXPECT_TRUE(t.has("\tv_in.pos = gl_FragCoord;\n"));
    EXPECT_TRUE(t.has("\tv_in.uv = _vertex_shader_attrib0;\n"));
    EXPECT_TRUE(t.has("\t_pixel_shader_attrib0 = _main_wrap(v_in);\n"));
    EXPECT_TRUE(t.has("vec4 _main_wrap(VertData v_in)\n{"));
    EXPECT_TRUE(t.has("struct VertData {\n\tvec4 pos;\n\tvec2 uv;\n};\n\n"));
    EXPECT_FALSE(t.has("gl_PerVertex"));

    // One input (uv) and one output (TARGET), recorded in that order, so index 0 is the input.
    ASSERT_EQ(t.glsp.num_io_variables, 2u);
    EXPECT_STREQ(t.glsp.io_variables[0].name.array, "_vertex_shader_attrib0");
    EXPECT_STREQ(t.glsp.io_variables[0].semantic, "TEXCOORD0");
    EXPECT_TRUE(t.glsp.io_variables[0].is_input);
    EXPECT_STREQ(t.glsp.io_variables[1].name.array, "_pixel_shader_attrib0");
    EXPECT_FALSE(t.glsp.io_variables[1].is_input);
}

TEST(Translation, VertexShaderPacksItsResultIntoThePositionAndTheOutputs)
{
    Translation t(GS_SHADER_VERTEX);
    ASSERT_TRUE(t.parse(std::string(vertdata) + R"(
uniform float4x4 ViewProj;
VertData main(VertData v_in)
{
	VertData vert_out;
	vert_out.pos = mul(float4(v_in.pos.xyz, 1.0), ViewProj);
	vert_out.uv = v_in.uv;
	return vert_out;
}
)")) << t.glsl;

    // float4x4 maps to mat4x4.
    EXPECT_TRUE(t.has("uniform mat4x4 ViewProj;\n"));
    // Vertex inputs count every member, position included, so pos is attrib0 and uv attrib1.
    EXPECT_TRUE(t.has("in vec4 _input_attrib0;\nin vec2 _input_attrib1;\n")) << t.glsl;
    // Outputs skip the position, which goes to gl_Position, so uv is _vertex_shader_attrib0, the
    // same name a pixel shader reads as its input.
    EXPECT_TRUE(t.has("out vec2 _vertex_shader_attrib0;\n"));
    EXPECT_TRUE(t.has("out gl_PerVertex {\n\tvec4 gl_Position;\n};\n\n"));
    EXPECT_TRUE(t.has("\tVertData outputval;\n\n"));
    EXPECT_TRUE(t.has("\tv_in.pos = _input_attrib0;\n\tv_in.uv = _input_attrib1;\n"));
    // The wrapper result lands in outputval first, then the position and the other members are
    // unpacked from it in member order.
    EXPECT_TRUE(t.has("\n\toutputval = _main_wrap(v_in);\n\n\tgl_Position = outputval.pos;\n"
                      "\t_vertex_shader_attrib0 = outputval.uv;\n}\n"))
        << t.glsl;
    // mul(a, b) becomes (a) * (b), with each operand parenthesized and the operand order kept.
    EXPECT_TRUE(t.has("vert_out.pos = ((vec4(v_in.pos.xyz, 1.0)) * (ViewProj));"));
}

TEST(Translation, VertexIdIsReadFromOpenGLAndNotDeclared)
{
    Translation t(GS_SHADER_VERTEX);
    ASSERT_TRUE(t.parse(R"(
struct VertIn {
	uint id : VERTEXID;
	float4 pos : POSITION;
};
float4 main(VertIn v_in) : POSITION
{
	return v_in.pos + float4(float(v_in.id), 0.0, 0.0, 0.0);
}
)")) << t.glsl;

    // VERTEXID is read from gl_VertexID and cast to the member's type instead of taking an input
    // slot.
    EXPECT_TRUE(t.has("\tv_in.id = uint(gl_VertexID);\n"));
    // an entry point that returns the position writes OpenGL's position
    EXPECT_TRUE(t.has("\tgl_Position = _main_wrap(v_in);\n}\n")) << t.glsl;
    // Because the id takes no slot, pos is the first and only input attribute.
    EXPECT_TRUE(t.has("in vec4 _input_attrib0;\n"));
    EXPECT_FALSE(t.has("_input_attrib1"));
    EXPECT_FALSE(t.has("inputval_v_in_id"));
}

TEST(Translation, IntrinsicsAndTypesInBodies)
{
    // Each body is compiled inside a pixel main with float3 p and float4 c. Case three shows a
    // local named saturate is left alone, since only calls are rewritten. Case eight shows the
    // unknown type float2x stays unchanged while float4 is still mapped, so type names match whole
    // words only.
    struct Case {
        const char *body;
        const char *glsl;
    } cases[] = {
        {"float4 r = mul(float4(p, 1.0), ViewProj);", "vec4 r = ((vec4(p, 1.0)) * (ViewProj));"},
        {"float4 r = saturate(c);", "vec4 r = clamp(c, 0.0, 1.0);"},
        {"float4 saturate = c; float4 r = saturate;", "vec4 saturate = c; vec4 r = saturate;"},
        {"float4 r = lerp(c, c, frac(p.x));", "vec4 r = mix(c, c, fract(p.x));"},
        {"float4 r = c * rsqrt(fmod(atan2(p.y, p.x), 2.0));", "vec4 r = c * inversesqrt(mod(atan(p.y, p.x), 2.0));"},
        {"float4 r = float4(ddx(p.x), ddy(p.y), 0.0, 1.0);", "vec4 r = vec4(dFdx(p.x), dFdy(p.y), 0.0, 1.0);"},
        {"int3 i = int3(1, 2, 3); float3x3 m3; float4 r = c;", "ivec3 i = ivec3(1, 2, 3); mat3x3 m3; vec4 r = c;"},
        {"float2x f = 1.0; float4 r = c;", "float2x f = 1.0; vec4 r = c;"},
    };

    // A new translator per case, so no state carries from one case to the next.
    for (const auto &c : cases) {
        Translation t(GS_SHADER_PIXEL);
        std::string text = std::string("uniform float4x4 ViewProj;\nfloat4 main(float3 p : TEXCOORD0, float4 c : "
                                       "COLOR) : TARGET\n{\n\t") +
                           c.body + "\n\treturn r;\n}\n";
        ASSERT_TRUE(t.parse(text)) << c.body;
        // The expected line must sit after a tab and end with a newline, so it matches a whole
        // statement.
        EXPECT_TRUE(t.has(std::string("\t") + c.glsl + "\n")) << c.body << "\n" << t.glsl;
    }
}

TEST(Translation, SincosUsesOneNumberedTemporaryPerCall)
{
    Translation t(GS_SHADER_PIXEL);
    ASSERT_TRUE(t.parse(R"(
float4 main(float2 uv : TEXCOORD0) : TARGET
{
	float s, c, s2, c2;
	sincos(uv.x, s, c);
	sincos(uv.y * 2.0, s2, c2);
	return float4(s, c, s2, c2);
}
)")) << t.glsl;

    // Each call evaluates its parenthesized argument once into a temporary. Temporaries are
    // numbered from 1 in order of appearance, here 1 and 2.
    EXPECT_TRUE(t.has("\tfloat sincos_var_internal_1 = (uv.x); s = sin(sincos_var_internal_1); c = "
                      "cos(sincos_var_internal_1);\n"))
        << t.glsl;
    EXPECT_TRUE(t.has("\tfloat sincos_var_internal_2 = (uv.y * 2.0); s2 = sin(sincos_var_internal_2); c2 = "
                      "cos(sincos_var_internal_2);\n"));
}

TEST(Translation, TextureCallsRecordTheSamplerTheyUse)
{
    Translation t(GS_SHADER_PIXEL);
    ASSERT_TRUE(t.parse(R"(
uniform texture2d image;
uniform texture3d volume;
uniform texture2d unsampled;
sampler_state point_sampler { Filter = Point; };
sampler_state def_sampler { Filter = Linear; };
float4 main(float2 uv : TEXCOORD0) : TARGET
{
	float4 a = image.Sample(def_sampler, uv);
	float4 b = image.Load(int3(1, 2, 0));
	float4 c = volume.Load(int4(1, 2, 3, 0));
	float4 d = image.SampleLevel(def_sampler, uv, 0.0) + image.SampleGrad(def_sampler, uv, uv, uv);
	float4 e = unsampled.Sample(no_such_sampler, uv);
	return a + b + c + d + e;
}
)")) << t.glsl;

    // texture2d and texture3d map to sampler2D and sampler3D.
    EXPECT_TRUE(t.has("uniform sampler2D image;\nuniform sampler3D volume;\n"));
    // Either spelling of the type is accepted for this line.
    EXPECT_TRUE(t.has("float4 a = texture(image, uv);") || t.has("vec4 a = texture(image, uv);")) << t.glsl;
    // Load becomes a helper chosen by texture dimension, with int vectors mapped to ivec.
    EXPECT_TRUE(t.has("vec4 b = vyn_load_2d(image, ivec3(1, 2, 0));"));
    EXPECT_TRUE(t.has("vec4 c = vyn_load_3d(volume, ivec4(1, 2, 3, 0));"));
    // SampleLevel and SampleGrad map to textureLod and textureGrad, dropping the sampler argument.
    EXPECT_TRUE(t.has("vec4 d = textureLod(image, uv, 0.0) + textureGrad(image, uv, uv, uv);"));
    // an unknown sampler leaves the call for the compiler to report
    EXPECT_TRUE(t.has("vec4 e = unsampled.Sample(no_such_sampler, uv);"));

    // image is sampled with def_sampler, the second sampler_state, so it records 1. volume is only
    // loaded and unsampled names no known sampler, so both keep size_t(-1).
    EXPECT_EQ(t.global("image")->sampler_index, 1u);
    EXPECT_EQ(t.global("volume")->sampler_index, static_cast<size_t>(-1));
    EXPECT_EQ(t.global("unsampled")->sampler_index, static_cast<size_t>(-1));
}

TEST(Translation, RenamingKeepsNamesThatOnlyStartWithAnother)
{
    // inputval_v_in_uv is a prefix of inputval_v_in_uv2: each is renamed as a
    // whole name only
    Translation t(GS_SHADER_VERTEX);
    ASSERT_TRUE(t.parse(R"(
struct VertIn {
	float4 pos : POSITION;
	float2 uv  : TEXCOORD0;
	float2 uv2 : TEXCOORD1;
};
struct VertOut {
	float4 pos : POSITION;
	float2 uv  : TEXCOORD0;
	float2 uv2 : TEXCOORD1;
};
VertOut main(VertIn v_in)
{
	VertOut v_out;
	v_out.pos = v_in.pos;
	v_out.uv = v_in.uv;
	v_out.uv2 = v_in.uv2;
	return v_out;
}
)")) << t.glsl;

    // Three members give three numbered inputs in member order.
    EXPECT_TRUE(t.has("in vec4 _input_attrib0;\nin vec2 _input_attrib1;\nin vec2 _input_attrib2;\n")) << t.glsl;
    EXPECT_TRUE(t.has("\tv_in.uv = _input_attrib1;\n\tv_in.uv2 = _input_attrib2;\n")) << t.glsl;
    EXPECT_TRUE(t.has("\t_vertex_shader_attrib0 = outputval.uv;\n\t_vertex_shader_attrib1 = outputval.uv2;\n"));
    // Neither the intermediate input nor the output names survive into the text.
    EXPECT_FALSE(t.has("inputval_"));
    EXPECT_FALSE(t.has("outputval_"));
}

TEST(Translation, ArrayUniformsKeepTheirSize)
{
    Translation t(GS_SHADER_PIXEL);
    ASSERT_TRUE(t.parse(R"(
uniform float4 weights[3];
float4 main(float2 uv : TEXCOORD0) : TARGET
{
	return weights[0] + weights[2];
}
)")) << t.glsl;
    // The array size is carried into the GLSL declaration.
    EXPECT_TRUE(t.has("uniform vec4 weights[3];\n")) << t.glsl;
}

TEST(Translation, TextWithoutMainIsRefused)
{
    LogRecorder log;
    Translation t(GS_SHADER_PIXEL);
    // An entry point named anything but main is refused.
    EXPECT_FALSE(t.parse(R"(
float4 PSDraw(float2 uv : TEXCOORD0) : TARGET
{
	return float4(uv, 0.0, 1.0);
}
)"));
    EXPECT_TRUE(log.contains("function 'main' not found"));
    // A refused parse leaves no generated text.
    EXPECT_EQ(t.glsl, "");
}

TEST(Translation, ParserErrorsAreLoggedAndFail)
{
    LogRecorder log;
    Translation t(GS_SHADER_PIXEL);
    // The closing brace of main is missing, so parsing fails.
    EXPECT_FALSE(t.parse("float4 main(float2 uv : TEXCOORD0) : TARGET\n{\n\treturn uv;\n"));
    std::vector<std::string> warnings = log.lines_at(LOG_WARNING);
    auto heading = std::find(warnings.begin(), warnings.end(), "Shader parser errors/warnings:");
    ASSERT_NE(heading, warnings.end());
    // The heading must be followed by at least one message line.
    EXPECT_NE(heading + 1, warnings.end());
    // Multi-line parser output is logged one line per entry, with no embedded newlines.
    for (const std::string &line : warnings)
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(t.glsl, "");
}

} // namespace
