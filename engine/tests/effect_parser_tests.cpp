/*
 * Checks the shader and effect parser against shipped effect files and short inline sources.
 * Shipped files go through shader_parse_effect and are checked for their technique names, expected
 * globals and the functions their passes name. Inline sources go through shader_parse, and the
 * tests read back the records the parser fills: globals, structs, samplers, functions and each
 * body's token range. Each test holds the parser in Parser, which pairs shader_parser_init with
 * shader_parser_free and turns the error list into one string. Further cases cover default values
 * as raw bytes, error positions and recovery, includes and defines, type-name mapping and sampler
 * conversion.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <graphics/shader-parser.h>
#include <util/bmem.h>

#include "graphics-recorder/recorder_fixture.hpp"

using namespace vyn_graphics_test;

namespace
{

// A parser that is released at the end of the test.
struct Parser {
    // Initialised on construction and freed on destruction, so every early ASSERT return still
    // releases what the parser allocated.
    shader_parser parser;
    Parser() { shader_parser_init(&parser); }
    ~Parser() { shader_parser_free(&parser); }

    std::string Errors()
    {
        // The built string is heap memory that must go back through bfree. A null result is read
        // as "no messages", so tests can compare against "".
        char *text = error_data_buildstring(&parser.cfp.error_list);
        std::string errors = text ? text : "";
        bfree(text);
        return errors;
    }
};

// Token text is a view into the source and is not null-terminated, so the length must bound the
// copy.
std::string TokenText(const cf_token *token)
{
    return std::string(token->str.array, token->str.len);
}

// Linear search of the parsed globals by exact name. It returns the first match, or nullptr when
// none matches, so callers must check before dereferencing.
const shader_var *Global(const shader_parser &parser, const char *name)
{
    for (size_t i = 0; i < parser.params.num; i++) {
        if (strcmp(parser.params.array[i].name, name) == 0)
            return &parser.params.array[i];
    }
    return nullptr;
}

// Names come out in declaration order, and the shipped-effect test compares this vector for exact
// equality, so order matters.
std::vector<std::string> TechniqueNames(const shader_parser &parser)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < parser.num_techniques; i++)
        names.emplace_back(parser.techniques[i].name);
    return names;
}

} // namespace

// One shipped effect file and what it must yield. The technique list must match exactly and in
// order, while params only lists globals that must be present; other globals are allowed.
struct ShippedEffect {
    const char *file;
    std::vector<std::string> techniques;
    std::vector<std::string> params;
};

class ShippedEffects : public ::testing::TestWithParam<ShippedEffect>
{
};

TEST_P(ShippedEffects, ParseWithTheirTechniquesAndParameters)
{
    const ShippedEffect &effect = GetParam();
    std::string path = EngineDataFile(effect.file);
    std::string text = ReadFile(path);
    // An unreadable or missing file reads as empty, so the test stops here instead of reporting a
    // confusing parse failure.
    ASSERT_FALSE(text.empty()) << path;

    Parser p;
    // A successful parse is not enough: the next line also requires that no message at all was
    // recorded.
    ASSERT_TRUE(shader_parse_effect(&p.parser, text.c_str(), path.c_str())) << p.Errors();
    EXPECT_EQ(p.Errors(), "");
    EXPECT_EQ(TechniqueNames(p.parser), effect.techniques);
    for (const std::string &param : effect.params)
        EXPECT_NE(Global(p.parser, param.c_str()), nullptr) << param;

    // Every pass names functions of the file.
    for (size_t t = 0; t < p.parser.num_techniques; t++) {
        const shader_technique &tech = p.parser.techniques[t];
        // Each technique needs at least one pass, and each pass's vertex and pixel function names
        // must resolve to a function parsed from the same file.
        ASSERT_GE(tech.num_passes, 1u);
        for (size_t i = 0; i < tech.num_passes; i++) {
            EXPECT_NE(shader_parser_get_func(&p.parser, tech.passes[i].vertex_func), nullptr);
            EXPECT_NE(shader_parser_get_func(&p.parser, tech.passes[i].pixel_func), nullptr);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Engine, ShippedEffects,
    ::testing::Values(ShippedEffect{"effects/default.effect",
                                    {"Draw", "DrawAlphaDivide", "DrawTinted"},
                                    {"ViewProj", "image", "color"}},
                      ShippedEffect{"effects/opaque.effect", {"Draw"}, {"ViewProj", "image"}},
                      ShippedEffect{"effects/solid.effect",
                                    {"Solid", "SolidColored", "Random"},
                                    {"ViewProj", "color", "randomvals1", "randomvals2", "randomvals3"}},
                      ShippedEffect{"effects/repeat.effect", {"Draw"}, {"ViewProj", "image", "scale"}}),
    [](const ::testing::TestParamInfo<ShippedEffect> &info) {
        // Builds the test name from the file path. For example, "effects/default.effect" becomes
        // "default.effect" after the first '/' and then "default" before the first '.'. With no
        // '/', find gives npos, npos + 1 wraps to 0 and the whole string is kept.
        std::string name = info.param.file;
        name = name.substr(name.find('/') + 1);
        return name.substr(0, name.find('.'));
    });

TEST(ShaderParser, FillsTheRecordsTheTranslatorReads)
{
    const char *text = "uniform float4x4 ViewProj;\n"
                       "uniform texture2d image;\n"
                       "sampler_state def_sampler {\n"
                       "\tFilter = Linear;\n"
                       "\tAddressU = Wrap;\n"
                       "};\n"
                       "struct VertData {\n"
                       "\tfloat4 pos : POSITION;\n"
                       "\tfloat2 uv : TEXCOORD0;\n"
                       "};\n"
                       "float4 main(VertData v_in) : TARGET\n"
                       "{\n"
                       "\treturn image.Sample(def_sampler, v_in.uv);\n"
                       "}\n";
    // Only globals land in params: the struct members and the function parameter are stored in
    // their own records, which is why exactly two are expected.
    Parser p;
    ASSERT_TRUE(shader_parse(&p.parser, text, "pixel.shader")) << p.Errors();

    ASSERT_EQ(p.parser.params.num, 2u);
    const shader_var &viewproj = p.parser.params.array[0];
    EXPECT_STREQ(viewproj.type_name, "float4x4");
    EXPECT_STREQ(viewproj.name, "ViewProj");
    EXPECT_EQ(viewproj.qualifier, SHADER_VAR_UNIFORM);
    // A global without a semantic, an array size or an initializer shows these as null, 0 and an
    // empty byte array.
    EXPECT_EQ(viewproj.semantic, nullptr);
    EXPECT_EQ(viewproj.array_count, 0);
    EXPECT_EQ(viewproj.default_val.num, 0u);
    EXPECT_STREQ(p.parser.params.array[1].type_name, "texture2d");
    // A texture not yet tied to a sampler carries (size_t)-1 as its sampler index.
    EXPECT_EQ(p.parser.params.array[1].sampler_index, (size_t)-1);

    ASSERT_EQ(p.parser.num_structs, 1u);
    const shader_struct &vert = p.parser.structs[0];
    EXPECT_STREQ(vert.name, "VertData");
    ASSERT_EQ(vert.members.num, 2u);
    EXPECT_STREQ(vert.members.array[0].semantic, "POSITION");
    EXPECT_STREQ(vert.members.array[1].type_name, "float2");
    EXPECT_STREQ(vert.members.array[1].semantic, "TEXCOORD0");

    ASSERT_EQ(p.parser.num_samplers, 1u);
    EXPECT_STREQ(p.parser.samplers[0].name, "def_sampler");
    // Sampler states and values are kept as parallel string arrays in source order, so index 1 is
    // the second assignment, AddressU = Wrap.
    ASSERT_EQ(p.parser.samplers[0].num, 2u);
    EXPECT_STREQ(p.parser.samplers[0].states[1], "AddressU");
    EXPECT_STREQ(p.parser.samplers[0].values[1], "Wrap");

    ASSERT_EQ(p.parser.num_funcs, 1u);
    const shader_func &main_func = p.parser.funcs[0];
    EXPECT_STREQ(main_func.name, "main");
    EXPECT_STREQ(main_func.return_type, "float4");
    EXPECT_STREQ(main_func.semantic, "TARGET");
    ASSERT_EQ(main_func.params.num, 1u);
    EXPECT_STREQ(main_func.params.array[0].type_name, "VertData");
    EXPECT_STREQ(main_func.params.array[0].name, "v_in");

    // The body's tokens, spaces and line breaks included, from "{" to "}".
    EXPECT_EQ(TokenText(main_func.first_token), "{");
    EXPECT_EQ(TokenText(main_func.last_token), "}");
    std::string body;
    std::vector<int> types;
    // The body's tokens lie contiguously in one array, so pointer steps from first_token to
    // last_token inclusive visit every token, whitespace included.
    for (const cf_token *t = main_func.first_token; t <= main_func.last_token; t++) {
        body += TokenText(t);
        types.push_back(t->type);
    }
    EXPECT_EQ(body, "{\n\treturn image.Sample(def_sampler, v_in.uv);\n}");
    // Whitespace is kept as separate tokens: after "{" (index 0) come the line break, then the
    // tab, then the name "return".
    EXPECT_EQ(types[1], CFTOKEN_NEWLINE);
    EXPECT_EQ(types[2], CFTOKEN_SPACETAB);
    EXPECT_EQ(types[3], CFTOKEN_NAME);
}

TEST(ShaderParser, ReadsQualifiersArraysAndParameterKinds)
{
    // The source mixes a const global with an initializer, a uniform array of three, each
    // parameter qualifier, and semantics on both parameters and the function.
    const char *text = "const float scale_factor = 2.0;\n"
                       "uniform float4 weights[3];\n"
                       "void split(float4 v, out float a, inout float b, uniform float c) { a = v.x; b += c; }\n"
                       "float4 main(float4 pos : POSITION, uint id : VERTEXID) : POSITION { return pos; }\n";
    Parser p;
    ASSERT_TRUE(shader_parse(&p.parser, text, "quals.shader")) << p.Errors();
    EXPECT_EQ(Global(p.parser, "scale_factor")->qualifier, SHADER_VAR_CONST);
    EXPECT_EQ(Global(p.parser, "weights")->array_count, 3);

    const shader_func *split = shader_parser_get_func(&p.parser, "split");
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(split->params.num, 4u);
    // A parameter without a qualifier reads as SHADER_VAR_NONE. The other three are told apart by
    // their keywords out, inout and uniform.
    EXPECT_EQ(split->params.array[0].qualifier, SHADER_VAR_NONE);
    EXPECT_EQ(split->params.array[1].qualifier, SHADER_VAR_OUT);
    EXPECT_EQ(split->params.array[2].qualifier, SHADER_VAR_INOUT);
    EXPECT_EQ(split->params.array[3].qualifier, SHADER_VAR_UNIFORM);

    const shader_func *main_func = shader_parser_get_func(&p.parser, "main");
    ASSERT_NE(main_func, nullptr);
    EXPECT_STREQ(main_func->params.array[1].semantic, "VERTEXID");
    EXPECT_STREQ(main_func->semantic, "POSITION");
}

struct DefaultCase {
    const char *declaration;
    std::vector<uint8_t> bytes;
};

// Expected default bytes in the machine's own byte order, four per value. For example,
// Floats({1.0f, 0.5f}) gives 8 bytes.
static std::vector<uint8_t> Floats(std::initializer_list<float> values)
{
    std::vector<uint8_t> bytes;
    for (float v : values) {
        uint8_t b[4];
        memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    return bytes;
}

// The integer counterpart of Floats, four bytes per int32_t in native order.
static std::vector<uint8_t> Ints(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> bytes;
    for (int32_t v : values) {
        uint8_t b[4];
        memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    return bytes;
}

TEST(ShaderParser, DefaultValuesBecomeParameterBytes)
{
    // A float3 with one initializer is padded with zeros to 12 bytes, and integer literals for
    // float types become floats. A bool true is stored as the int32 1. A declaration without a
    // value gives no bytes.
    const DefaultCase cases[] = {
        {"uniform float4 color = {1.0, 0.5, 0.25, 1.0};", Floats({1.0f, 0.5f, 0.25f, 1.0f})},
        {"uniform float x = -1.5;", Floats({-1.5f})},
        {"uniform float2 scale = {2, 3};", Floats({2.0f, 3.0f})},
        {"uniform float3 partial = {1.0};", Floats({1.0f, 0.0f, 0.0f})},
        {"uniform int count = 3;", Ints({3})},
        {"uniform int2 size = {-4, 5};", Ints({-4, 5})},
        {"uniform bool flag = true;", Ints({1})},
        {"uniform float4x4 m;", {}},
    };
    for (const DefaultCase &c : cases) {
        Parser p;
        // A main function is appended so each declaration is parsed inside an otherwise valid
        // shader, leaving the declared uniform as the only global.
        std::string text = std::string(c.declaration) + "\nfloat4 main() : TARGET { return float4(0,0,0,0); }\n";
        ASSERT_TRUE(shader_parse(&p.parser, text.c_str(), "defaults.shader")) << c.declaration << p.Errors();
        ASSERT_EQ(p.parser.params.num, 1u);
        const shader_bytes &value = p.parser.params.array[0].default_val;
        EXPECT_EQ(std::vector<uint8_t>(value.array, value.array + value.num), c.bytes) << c.declaration;
    }
}

TEST(ShaderParser, TakenOverDefaultValuesAreNotFreedTwice)
{
    Parser p;
    ASSERT_TRUE(
        shader_parse(&p.parser, "uniform float4 c = {1,2,3,4};\nfloat4 main() : TARGET { return c; }", "take.shader"));
    // Takes the default-value buffer out of the record and clears the record's pointer, number and
    // capacity, so the parser's free at the end of the test does not release it a second time.
    shader_bytes &value = p.parser.params.array[0].default_val;
    uint8_t *taken = value.array;
    value.array = nullptr;
    value.num = value.capacity = 0;
    long before = bnum_allocs();
    bfree(taken);
    // Freeing the taken buffer drops the allocation count by exactly one, which shows it was a
    // live allocation now owned by the test.
    EXPECT_EQ(bnum_allocs(), before - 1);
}

struct BrokenCase {
    const char *text;
    const char *position; // "(line, column)"
    const char *message;
};

// Positions are 1-based (line, column). In case 2, "float4 main( : " puts ':' at column 14. In
// case 4, the value 1 starts at column 27. A missing ';' is reported at the next token, at (2, 1),
// and an unclosed body at its '{'.
TEST(ShaderParser, ErrorsNameFileLineAndColumn)
{
    const BrokenCase cases[] = {
        {"uniform float4 color\nfloat4 main() : TARGET { return color; }", "(2, 1)", "Expected ';'"},
        {"uniform float4 color;\n\nfloat4 main( : TARGET { return color; }", "(3, 14)", "Expected a type"},
        {"float4 main() : TARGET\n{\n\treturn float4(1,1,1,1);\n", "(2, 1)", "has no closing '}'"},
        {"uniform texture2d image = 1;\nfloat4 main() : TARGET { return float4(0,0,0,0); }", "(1, 27)",
         "cannot have a default value"},
        {"technique Draw { pass { vertex_shader = VS(v); pixel_shader = PS(v); } }", "(1, 1)",
         "only allowed in effect files"},
    };
    for (const BrokenCase &c : cases) {
        Parser p;
        // The technique case fails even though the file name ends in ".effect": whether techniques
        // are allowed depends on shader_parse versus shader_parse_effect, not on the name.
        EXPECT_FALSE(shader_parse(&p.parser, c.text, "broken.effect")) << c.text;
        std::string errors = p.Errors();
        EXPECT_NE(errors.find(std::string("broken.effect ") + c.position), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

TEST(ShaderParser, GoesOnAfterAnErrorAndReportsTheNextOne)
{
    // Two faults are planted: a missing ';' after a, and the name x inside c's initializer list.
    // Exactly two messages are expected, and main is still parsed, so the parser recovers and goes
    // on after each error.
    const char *text = "uniform float4 a\n"
                       "uniform float4 b;\n"
                       "uniform float4 c = {1, 2, x};\n"
                       "float4 main() : TARGET { return b; }\n";
    Parser p;
    EXPECT_FALSE(shader_parse(&p.parser, text, "two.effect"));
    EXPECT_EQ(p.parser.cfp.error_list.num, 2u) << p.Errors();
    EXPECT_NE(shader_parser_get_func(&p.parser, "main"), nullptr);
}

TEST(EffectParser, TechniquesNeedKnownFunctions)
{
    const char *text = "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
                       "technique Draw\n"
                       "{\n"
                       "\tpass\n"
                       "\t{\n"
                       "\t\tvertex_shader = VS(v);\n"
                       "\t\tpixel_shader = Missing(v);\n"
                       "\t}\n"
                       "}\n";
    Parser p;
    EXPECT_FALSE(shader_parse_effect(&p.parser, text, "tech.effect"));
    std::string errors = p.Errors();
    EXPECT_NE(errors.find("tech.effect (4, 2)"), std::string::npos) << errors;
    EXPECT_NE(errors.find("unknown function 'Missing'"), std::string::npos) << errors;
}

TEST(EffectParser, PreprocessorDefinesAndIncludesApply)
{
    std::string dir = ::testing::TempDir();
    // Only common.effect is written. main.effect exists just as a path, and the include is
    // resolved relative to that path's directory.
    std::string common = dir + "/common.effect";
    {
        std::ofstream out(common);
        out << "#define TINT 0.5\nuniform float4x4 ViewProj;\n";
    }
    std::string text = "#include \"common.effect\"\n"
                       "uniform float strength = TINT;\n"
                       "float4 PS(float4 p : POSITION) : TARGET { return float4(strength, 0, 0, 1); }\n"
                       "float4 VS(float4 p : POSITION) : POSITION { return mul(p, ViewProj); }\n"
                       "technique Draw { pass { vertex_shader = VS(p); pixel_shader = PS(p); } }\n";
    std::string file = dir + "/main.effect";
    Parser p;
    ASSERT_TRUE(shader_parse_effect(&p.parser, text.c_str(), file.c_str())) << p.Errors();
    EXPECT_NE(Global(p.parser, "ViewProj"), nullptr);
    const shader_var *strength = Global(p.parser, "strength");
    ASSERT_NE(strength, nullptr);
    // TINT from the included file expands to 0.5 before the default is read, so the first four
    // bytes hold the float 0.5.
    EXPECT_EQ(std::vector<uint8_t>(strength->default_val.array, strength->default_val.array + 4), Floats({0.5f}));
}

TEST(ShaderParser, ParameterTypesOfTypeNames)
{
    // Only the listed names map to a parameter type. float3x3 and struct names such as VertData
    // fall back to unknown, and the check after the loop shows a null name does too.
    const std::pair<const char *, gs_shader_param_type> cases[] = {
        {"bool", GS_SHADER_PARAM_BOOL},
        {"float", GS_SHADER_PARAM_FLOAT},
        {"int", GS_SHADER_PARAM_INT},
        {"string", GS_SHADER_PARAM_STRING},
        {"float2", GS_SHADER_PARAM_VEC2},
        {"float3", GS_SHADER_PARAM_VEC3},
        {"float4", GS_SHADER_PARAM_VEC4},
        {"int2", GS_SHADER_PARAM_INT2},
        {"int3", GS_SHADER_PARAM_INT3},
        {"int4", GS_SHADER_PARAM_INT4},
        {"float4x4", GS_SHADER_PARAM_MATRIX4X4},
        {"texture2d", GS_SHADER_PARAM_TEXTURE},
        {"texture_rect", GS_SHADER_PARAM_TEXTURE},
        {"float3x3", GS_SHADER_PARAM_UNKNOWN},
        {"VertData", GS_SHADER_PARAM_UNKNOWN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(get_shader_param_type(c.first), c.second) << c.first;
    EXPECT_EQ(get_shader_param_type(nullptr), GS_SHADER_PARAM_UNKNOWN);
}

TEST(ShaderParser, SamplerBlocksConvertToDescriptions)
{
    // Sampler a sets every field, b sets only two, and c is empty, so the expectations cover
    // explicit values, partial blocks and the defaults.
    const char *text = "sampler_state a { Filter = Point; AddressU = Repeat; AddressV = Mirror; AddressW = Border;"
                       " MaxAnisotropy = 4; BorderColor = #FF0000FF; };\n"
                       "sampler_state b { Filter = Anisotropy; AddressU = MirrorOnce; };\n"
                       "sampler_state c { };\n"
                       "float4 main() : TARGET { return float4(0,0,0,0); }\n";
    Parser p;
    ASSERT_TRUE(shader_parse(&p.parser, text, "samplers.shader")) << p.Errors();
    ASSERT_EQ(p.parser.num_samplers, 3u);

    gs_sampler_info a, b, c;
    shader_sampler_convert(&p.parser.samplers[0], &a);
    shader_sampler_convert(&p.parser.samplers[1], &b);
    shader_sampler_convert(&p.parser.samplers[2], &c);

    EXPECT_EQ(a.filter, GS_FILTER_POINT);
    // The value Repeat converts to the wrap address mode.
    EXPECT_EQ(a.address_u, GS_ADDRESS_WRAP);
    EXPECT_EQ(a.address_v, GS_ADDRESS_MIRROR);
    EXPECT_EQ(a.address_w, GS_ADDRESS_BORDER);
    EXPECT_EQ(a.max_anisotropy, 4);
    EXPECT_EQ(a.border_color, 0xFF0000FFu);

    EXPECT_EQ(b.filter, GS_FILTER_ANISOTROPIC);
    EXPECT_EQ(b.address_u, GS_ADDRESS_MIRRORONCE);
    // An address mode left out of a block falls back to clamp.
    EXPECT_EQ(b.address_v, GS_ADDRESS_CLAMP);

    // An empty block converts to a linear filter, clamp addressing, anisotropy 1 and border colour
    // 0.
    EXPECT_EQ(c.filter, GS_FILTER_LINEAR);
    EXPECT_EQ(c.address_u, GS_ADDRESS_CLAMP);
    EXPECT_EQ(c.max_anisotropy, 1);
    EXPECT_EQ(c.border_color, 0u);
}
