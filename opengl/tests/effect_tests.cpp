// The module as the engine uses it: loaded with every symbol resolved at
// once, bound by the engine's graphics subsystem, and drawing every technique
// of every built-in effect of the engine into a texture that is read back.

#include "gl_test_support.hpp"

#include <graphics/vec4.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace gl_test;

namespace
{

std::string bundle_dir()
{
    // An unset variable gives an empty string; the load test stops on that, and every path below
    // is built under this directory.
    const char *bundle = std::getenv("VYN_BUNDLE_DIR");
    return bundle ? bundle : "";
}

std::string module_path()
{
    return bundle_dir() + "/PlugIns/libvyn-opengl.so.1";
}

TEST(ModuleLoad, EverySymbolResolvesAtLoad)
{
    ASSERT_FALSE(bundle_dir().empty());
    // RTLD_NOW makes dlopen fail if any undefined symbol of the module cannot be resolved, rather
    // than at the first call. RTLD_LOCAL keeps the module's symbols out of lookups by libraries
    // loaded later.
    void *handle = dlopen(module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_NE(dlsym(handle, "gs_program_destroy"), nullptr);
    EXPECT_NE(dlsym(handle, "gl_shader_parse"), nullptr);
    dlclose(handle);
}

struct EffectFile {
    std::string path;
    std::vector<std::string> techniques;
};

std::vector<EffectFile> builtin_effects()
{
    std::vector<EffectFile> effects;
    std::filesystem::path dir = bundle_dir() + "/Resources/libvyn/effects";
    std::error_code ec;
    // The error_code overload does not throw: a missing directory yields no entries, and the test
    // then fails on the empty list.
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".effect")
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        std::string body = text.str();

        EffectFile file{entry.path().string(), {}};
        // Captures the word after each technique keyword by scanning the text, keeping the
        // techniques in file order.
        static const std::regex technique(R"(\btechnique\s+(\w+))");
        for (std::sregex_iterator it(body.begin(), body.end(), technique), end; it != end; ++it)
            file.techniques.push_back((*it)[1]);
        effects.push_back(file);
    }
    // Sorted by path, so results come in the same order whatever order the directory listing
    // gives.
    std::sort(effects.begin(), effects.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    return effects;
}

class EngineDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // gs_create loads the module from its path and binds it through the engine's graphics
        // subsystem.
        ASSERT_EQ(gs_create(&graphics, module_path().c_str(), 0), GS_SUCCESS);
        gs_enter_context(graphics);
        // a display's state
        gs_set_cull_mode(GS_NEITHER);

        // Four RGBA texels of opaque red, for any effect that has an image parameter.
        const uint8_t texels[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
        const uint8_t *levels[1] = {texels};
        red = gs_texture_create(2, 2, GS_RGBA_UNORM, 1, levels, 0);
        // The texrender gets no depth-stencil buffer.
        render = gs_texrender_create(GS_RGBA_UNORM, GS_ZS_NONE);
        stage = gs_stagesurface_create(4, 4, GS_RGBA_UNORM);
        ASSERT_TRUE(red && render && stage);
        // Messages from setup are dropped, so each test sees only its own.
        log.clear();
    }

    void TearDown() override
    {
        // Returns when SetUp stopped before a graphics object existed. Resources are destroyed
        // while the context is still entered, before it is left.
        if (!graphics)
            return;
        gs_stagesurface_destroy(stage);
        gs_texrender_destroy(render);
        gs_texture_destroy(red);
        gs_leave_context();
        gs_destroy(graphics);
    }

    // Draws a 4x4 quad with red vertex colours and texture coordinates
    // through every pass of the technique; the answer is pixel (1, 1).
    uint32_t draw_technique(gs_effect_t *effect, const char *name)
    {
        gs_technique_t *technique = gs_effect_get_technique(effect, name);
        EXPECT_NE(technique, nullptr) << name;
        if (!technique)
            return 0;

        gs_texrender_reset(render);
        EXPECT_TRUE(gs_texrender_begin(render, 4, 4));
        struct vec4 clear_color;
        vec4_zero(&clear_color);
        // Cleared to all zeros, alpha included, so an alpha of 0xFF in the result can only come
        // from the draw.
        gs_clear(GS_CLEAR_COLOR, &clear_color, 1.0f, 0);
        gs_ortho(0.0f, 4.0f, 0.0f, 4.0f, -100.0f, 100.0f);

        gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
        // An effect without an image parameter draws without the texture.
        if (image)
            gs_effect_set_texture(image, red);

        size_t passes = gs_technique_begin(technique);
        for (size_t i = 0; i < passes; i++) {
            EXPECT_TRUE(gs_technique_begin_pass(technique, i));
            gs_render_start(true);
            // Strip order is top-left, top-right, bottom-left, bottom-right, with texture
            // coordinates running from 0 to 1 across the quad.
            const float corners[4][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
            for (const auto &corner : corners) {
                gs_vertex2f(corner[0], corner[1]);
                gs_color(0xFF0000FF);
                gs_texcoord(corner[0] / 4.0f, corner[1] / 4.0f, 0);
            }
            gs_render_stop(GS_TRISTRIP);
            gs_technique_end_pass(technique);
        }
        gs_technique_end(technique);
        gs_texrender_end(render);

        gs_stage_texture(stage, gs_texrender_get_texture(render));
        uint8_t *data = nullptr;
        uint32_t linesize = 0;
        if (!gs_stagesurface_map(stage, &data, &linesize)) {
            ADD_FAILURE() << "stage surface does not map";
            return 0;
        }
        // linesize skips row 0, and 4 bytes skip pixel 0 of the RGBA row, landing on pixel (1, 1).
        // Its bytes are packed first to last into the high to low bytes, so value & 0xFF is the
        // fourth byte, alpha.
        const uint8_t *p = data + linesize + 4;
        uint32_t value = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
        gs_stagesurface_unmap(stage);
        return value;
    }

    graphics_t *graphics = nullptr;
    gs_texture_t *red = nullptr;
    gs_texrender_t *render = nullptr;
    gs_stagesurf_t *stage = nullptr;
    LogRecorder log;
};

TEST_F(EngineDraw, EveryTechniqueOfEveryBuiltInEffectDraws)
{
    std::vector<EffectFile> effects = builtin_effects();
    ASSERT_FALSE(effects.empty());

    size_t techniques = 0;
    for (const auto &file : effects) {
        char *errors = nullptr;
        gs_effect_t *effect = gs_effect_create_from_file(file.path.c_str(), &errors);
        ASSERT_NE(effect, nullptr) << file.path << ": " << (errors ? errors : "");
        bfree(errors);
        EXPECT_FALSE(file.techniques.empty()) << file.path;

        for (const auto &name : file.techniques) {
            log.clear();
            uint32_t value = draw_technique(effect, name.c_str());
            // every built-in effect draws opaque pixels over the clear colour
            EXPECT_EQ(value & 0xFF, 0xFFu) << file.path << " " << name;
            EXPECT_TRUE(log.lines_at(LOG_ERROR).empty())
                << file.path << " " << name << ": " << ::testing::PrintToString(log.lines_at(LOG_ERROR));
            techniques++;
        }
    }
    // At least one technique per file on average, on top of the per-file check above.
    EXPECT_GE(techniques, effects.size());
}

TEST_F(EngineDraw, BuiltInEffectsDrawTheirColours)
{
    struct Case {
        const char *file;
        const char *technique;
        uint32_t expected;
    } cases[] = {
        {"default.effect", "Draw", 0xFF0000FF}, {"default.effect", "DrawTinted", 0xFF0000FF},
        {"opaque.effect", "Draw", 0xFF0000FF},  {"repeat.effect", "Draw", 0xFF0000FF},
        {"solid.effect", "Solid", 0xFFFFFFFF},  {"solid.effect", "SolidColored", 0xFF0000FF},
    };
    for (const auto &c : cases) {
        std::string path = bundle_dir() + "/Resources/libvyn/effects/" + c.file;
        // A null errors pointer, because only whether the effect loads is checked here.
        gs_effect_t *effect = gs_effect_create_from_file(path.c_str(), nullptr);
        ASSERT_NE(effect, nullptr) << path;
        EXPECT_EQ(draw_technique(effect, c.technique), c.expected) << c.file << " " << c.technique;
    }
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty()) << ::testing::PrintToString(log.lines_at(LOG_ERROR));
}

} // namespace
