/*
 * Tests the graphics interface against the recording module: load failures, context nesting across
 * threads, the matrix stack, effect parameters and passes, immediate-mode buffers, texrender
 * targets, image textures and calls made with no context. The GraphicsRecorder fixture loads the
 * module with gs_create, enters its context and clears the recorded lines, so each test sees only
 * its own calls. Tests check return values, log lines and the recorded text, and they check order
 * by searching with IndexOf from an earlier index.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <string>
#include <thread>

#include <graphics/graphics.h>
#include <graphics/matrix4.h>
#include <graphics/vec2.h>
#include <graphics/vec4.h>
#include <util/bmem.h>

#include "graphics-recorder/recorder_fixture.hpp"

using namespace vyn_graphics_test;

namespace
{

// Path of the shared library that holds cosf, found with dladdr, or empty if none is found; the
// load test uses it as a library that loads but exports no device functions.
std::string LibmPath()
{
    Dl_info info = {};
    dladdr(reinterpret_cast<void *>(&cosf), &info);
    return info.dli_fname ? info.dli_fname : "";
}

// The recording module loaded with gs_create, its context entered.
class GraphicsRecorder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // gs_create must load the module first: Recorder opens it with RTLD_NOLOAD, which only
        // finds a library already loaded, so Loaded() would fail otherwise.
        ASSERT_EQ(gs_create(&graphics, vyn_test::Location("VYN_GRAPHICS_RECORDER"), 0), GS_SUCCESS);
        recorder = std::make_unique<Recorder>();
        ASSERT_TRUE(recorder->Loaded());
        gs_enter_context(graphics);
        // Cleared after entering the context, so calls made during setup never show up in a test's
        // lines.
        recorder->Clear();
    }

    void TearDown() override
    {
        // A test may have left the context already, and leaving with none held is avoided.
        if (gs_get_context())
            gs_leave_context();
        // Drops the recorder's dlopen reference before gs_destroy releases the module that
        // gs_create loaded.
        recorder.reset();
        gs_destroy(graphics);
    }

    gs_effect_t *SolidEffect()
    {
        return gs_effect_create_from_file(EngineDataFile("effects/solid.effect").c_str(), nullptr);
    }

    graphics_t *graphics = nullptr;
    std::unique_ptr<Recorder> recorder;
};

// Applies m to the point (x, y, 0, 1) as a row vector; for example, translate (10, 20) with scale
// (2, 3) maps (1, 1) to (12, 23).
void Transform(const matrix4 &m, float x, float y, float *ox, float *oy)
{
    *ox = x * m.x.x + y * m.y.x + m.t.x;
    *oy = x * m.x.y + y * m.y.y + m.t.y;
}

} // namespace

TEST(GraphicsModule, LoadFailuresAreReportedByCode)
{
    CapturedLog log;
    // A non-null sentinel, so the test can see that gs_create writes null on failure.
    graphics_t *graphics = reinterpret_cast<graphics_t *>(1);

    EXPECT_EQ(gs_create(&graphics, "libvyn-missing.1.dylib", 0), GS_ERROR_MODULE_NOT_FOUND);
    EXPECT_EQ(graphics, nullptr);
    EXPECT_EQ(gs_create(&graphics, "/nonexistent/libvyn-opengl.so.1", 0), GS_ERROR_MODULE_NOT_FOUND);
    EXPECT_EQ(gs_create(&graphics, "", 0), GS_ERROR_MODULE_NOT_FOUND);

    // A library that loads but is no graphics module.
    std::string libm = LibmPath();
    ASSERT_FALSE(libm.empty());
    // libm loads but has no device_get_name, so the module is refused as missing functionality
    // rather than not found.
    EXPECT_EQ(gs_create(&graphics, libm.c_str(), 0), GS_ERROR_MISSING_FUNCTIONALITY);
    EXPECT_EQ(graphics, nullptr);
    EXPECT_TRUE(log.Contains("missing the function 'device_get_name'"));

    // And the right module still loads afterwards.
    ASSERT_EQ(gs_create(&graphics, vyn_test::Location("VYN_GRAPHICS_RECORDER"), 0), GS_SUCCESS);
    ASSERT_NE(graphics, nullptr);
    gs_destroy(graphics);
    // gs_destroy(nullptr) must be a harmless no-op.
    gs_destroy(nullptr);
}

TEST_F(GraphicsRecorder, ContextNestsAndExcludesOtherThreads)
{
    // A second enter on the same thread only nests: one leave keeps the context, and the nested
    // pair records no device call.
    gs_enter_context(graphics);
    EXPECT_EQ(gs_get_context(), graphics);
    gs_leave_context();
    EXPECT_EQ(gs_get_context(), graphics);
    EXPECT_TRUE(recorder->Find("device_enter_context").empty());
    EXPECT_TRUE(recorder->Find("device_leave_context").empty());

    std::promise<void> entered;
    std::future<void> entered_future = entered.get_future();
    std::thread other([&] {
        gs_enter_context(graphics);
        entered.set_value();
        gs_leave_context();
    });
    // While this thread still holds the context, the other thread must stay blocked inside
    // gs_enter_context for at least 100 ms.
    EXPECT_EQ(entered_future.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    gs_leave_context();
    EXPECT_EQ(entered_future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    other.join();
    EXPECT_EQ(gs_get_context(), nullptr);
    // Two device leaves are recorded, this thread's outermost one and the other thread's.
    EXPECT_EQ(recorder->Find("device_leave_context").size(), 2u);
}

TEST_F(GraphicsRecorder, MatrixStackAppliesTheLastTransformFirst)
{
    matrix4 m;
    gs_matrix_identity();
    gs_matrix_push();
    // The last transform applies to the point first: (1, 1) is scaled to (2, 3), then translated
    // to (12, 23).
    gs_matrix_translate3f(10.0f, 20.0f, 0.0f);
    gs_matrix_scale3f(2.0f, 3.0f, 1.0f);
    gs_matrix_get(&m);
    float x, y;
    Transform(m, 1.0f, 1.0f, &x, &y);
    EXPECT_FLOAT_EQ(x, 12.0f);
    EXPECT_FLOAT_EQ(y, 23.0f);

    gs_matrix_push();
    gs_matrix_identity();
    gs_matrix_translate3f(100.0f, 0.0f, 0.0f);
    // A quarter turn about z sends (1, 0) to (0, ±1) before the shift of 100; only |y| is checked,
    // so the sign of the rotation is left open.
    gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, (float)M_PI / 2.0f);
    gs_matrix_get(&m);
    Transform(m, 1.0f, 0.0f, &x, &y);
    EXPECT_NEAR(x, 100.0f, 1e-4);
    EXPECT_NEAR(std::fabs(y), 1.0f, 1e-4);
    gs_matrix_pop();

    // After both pops the top is the identity set before the first push.
    gs_matrix_pop();
    gs_matrix_get(&m);
    Transform(m, 1.0f, 1.0f, &x, &y);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(y, 1.0f);

    CapturedLog log;
    // This pop goes past every push and must only log.
    gs_matrix_pop();
    EXPECT_TRUE(log.Contains("gs_matrix_pop: matrix stack is empty"));
}

TEST_F(GraphicsRecorder, SolidSpriteDrawsTheBoxWithTheColourSet)
{
    gs_effect_t *solid = SolidEffect();
    ASSERT_NE(solid, nullptr);
    // Loading the same file again gives the same effect, so the tests never destroy it.
    EXPECT_EQ(SolidEffect(), solid);

    gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");
    ASSERT_NE(color, nullptr);
    // Colour words are read as 0xAARRGGBB: 0xD0 is 208, and 208/255 = 0.815686 becomes the red
    // channel.
    gs_effect_set_color(color, 0xFFD00000);

    gs_matrix_push();
    gs_matrix_translate3f(10.0f, 20.0f, 0.0f);
    int passes = 0;
    // The loop runs once per pass and unsets the effect when it ends; Solid has one pass.
    while (gs_effect_loop(solid, "Solid")) {
        EXPECT_EQ(gs_get_effect(), solid);
        // The draw line records the 100x50 size and, from the translation, the position 10,20.
        gs_draw_sprite(nullptr, 0, 100, 50);
        passes++;
    }
    gs_matrix_pop();

    EXPECT_EQ(passes, 1);
    EXPECT_EQ(gs_get_effect(), nullptr);
    EXPECT_NE(recorder->IndexOf("gs_shader_set_val color 0.815686 0 0 1"), -1);
    EXPECT_EQ(recorder->Find("device_draw").size(), 1u);
    EXPECT_NE(recorder->IndexOf("device_draw 4 0 0 verts=4 size=100x50 at=10,20"), -1);

    CapturedLog log;
    // An unknown technique ends the loop at once and logs the name.
    EXPECT_FALSE(gs_effect_loop(solid, "NoSuchTechnique"));
    EXPECT_TRUE(log.Contains("has no technique 'NoSuchTechnique'"));
}

TEST_F(GraphicsRecorder, ColourWordsAndVectorsReachTheShader)
{
    gs_effect_t *solid = SolidEffect();
    ASSERT_NE(solid, nullptr);
    gs_eparam_t *color = gs_effect_get_param_by_name(solid, "color");
    gs_technique_t *tech = gs_effect_get_technique(solid, "Solid");
    ASSERT_NE(tech, nullptr);
    // Beginning the technique returns its pass count, 1, so pass index 1 is refused.
    ASSERT_EQ(gs_technique_begin(tech), 1u);
    ASSERT_TRUE(gs_technique_begin_pass(tech, 0));
    EXPECT_FALSE(gs_technique_begin_pass(tech, 1));

    const std::pair<uint32_t, const char *> words[] = {
        {0xFFD0D0D0, "gs_shader_set_val color 0.815686 0.815686 0.815686 1"},
        {0xFF00D000, "gs_shader_set_val color 0 0.815686 0 1"},
        {0xD91F1F1F, "gs_shader_set_val color 0.121569 0.121569 0.121569 0.85098"},
    };
    for (const auto &word : words) {
        // Cleared for each word, so IndexOf finds only this word's upload.
        recorder->Clear();
        gs_effect_set_color(color, word.first);
        // Parameter values are uploaded at draw time, so a draw is needed before checking.
        gs_draw_sprite(nullptr, 0, 1, 1);
        EXPECT_NE(recorder->IndexOf(word.second), -1) << word.second;
    }

    recorder->Clear();
    vec4 v;
    vec4_set(&v, 0.25f, 0.5f, 0.75f, 1.0f);
    gs_effect_set_vec4(color, &v);
    gs_draw_sprite(nullptr, 0, 1, 1);
    EXPECT_NE(recorder->IndexOf("gs_shader_set_val color 0.25 0.5 0.75 1"), -1);

    // An unchanged value is not sent again.
    recorder->Clear();
    gs_effect_set_vec4(color, &v);
    gs_draw_sprite(nullptr, 0, 1, 1);
    // The same vector again leaves the parameter unchanged, so no upload is recorded.
    EXPECT_EQ(recorder->IndexOf("gs_shader_set_val color"), -1);

    CapturedLog log;
    // A float4 takes 16 bytes; an 8-byte value is refused with a log line.
    gs_effect_set_val(color, &v, 8);
    EXPECT_TRUE(log.Contains("parameter 'color' takes 16 bytes, not 8"));

    // Passes end before the technique, and the current effect goes back to null.
    gs_technique_end_pass(tech);
    gs_technique_end(tech);
    EXPECT_EQ(gs_get_effect(), nullptr);
}

TEST_F(GraphicsRecorder, RepeatEffectTakesTextureAndScale)
{
    gs_effect_t *repeat = gs_effect_create_from_file(EngineDataFile("effects/repeat.effect").c_str(), nullptr);
    ASSERT_NE(repeat, nullptr);
    // A 4x4 RGBA texture with one level and no initial data.
    gs_texture_t *tex = gs_texture_create(4, 4, GS_RGBA, 1, nullptr, 0);
    ASSERT_NE(tex, nullptr);

    vec2 scale;
    vec2_set(&scale, 3.0f, 2.0f);
    gs_effect_set_texture(gs_effect_get_param_by_name(repeat, "image"), tex);
    gs_effect_set_vec2(gs_effect_get_param_by_name(repeat, "scale"), &scale);
    while (gs_effect_loop(repeat, "Draw"))
        gs_draw_sprite(tex, 0, 1, 1);

    // A texture parameter is recorded as the word texture instead of a value.
    EXPECT_NE(recorder->IndexOf("gs_shader_set_val image texture"), -1);
    EXPECT_NE(recorder->IndexOf("gs_shader_set_val scale 3 2"), -1);
    EXPECT_NE(recorder->IndexOf("device_draw 4 0 0 verts=4 size=1x1"), -1);
    gs_texture_destroy(tex);
}

TEST_F(GraphicsRecorder, BrokenEffectReportsWhereAndOthersStillLoad)
{
    CapturedLog log;
    char *errors = nullptr;
    gs_effect_t *broken =
        gs_effect_create("uniform float4 color\nfloat4 PS() : TARGET { return color; }\n", "broken.effect", &errors);
    EXPECT_EQ(broken, nullptr);
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(std::string(errors).find("broken.effect (2, 1): error: Expected ';'"), std::string::npos) << errors;
    // The error text is in bmem memory and is freed with bfree.
    bfree(errors);
    EXPECT_TRUE(log.Contains("failed to create effect 'broken.effect'"));

    // A pass whose shader the module refuses fails the effect too.
    gs_effect_t *no_main = gs_effect_create("float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
                                            "technique Draw { pass { vertex_shader = VS(p); pixel_shader = PS(p); } }",
                                            "nomain.effect", nullptr);
    EXPECT_EQ(no_main, nullptr);

    gs_effect_t *good = gs_effect_create("uniform float4x4 ViewProj;\n"
                                         "float4 VS(float4 p : POSITION) : POSITION { return mul(p, ViewProj); }\n"
                                         "float4 PS(float4 p : POSITION) : TARGET { return float4(1,1,1,1); }\n"
                                         "technique Draw { pass { vertex_shader = VS(p); pixel_shader = PS(p); } }",
                                         "good.effect", nullptr);
    ASSERT_NE(good, nullptr);
    // A good effect still loads after the failures, and its ViewProj uniform is found as the
    // view-projection matrix.
    EXPECT_NE(gs_effect_get_viewproj_matrix(good), nullptr);
    gs_effect_destroy(good);
}

TEST_F(GraphicsRecorder, ImmediateModeBuildsVertexBuffers)
{
    // Immediate mode collects vertices until gs_render_save turns them into a vertex buffer of
    // three vertices.
    gs_render_start(true);
    gs_vertex2f(0.0f, 0.0f);
    gs_vertex2f(40.0f, 0.0f);
    gs_vertex2f(40.0f, 30.0f);
    gs_vertbuffer_t *vb = gs_render_save();
    ASSERT_NE(vb, nullptr);

    gs_effect_t *solid = SolidEffect();
    gs_load_vertexbuffer(vb);
    while (gs_effect_loop(solid, "Solid"))
        gs_draw(GS_LINESTRIP, 0, 0);
    // Unbinds the buffer before it is destroyed.
    gs_load_vertexbuffer(nullptr);
    EXPECT_NE(recorder->IndexOf("device_vertexbuffer_create 3 0"), -1);
    // The recorded size 40x30 is the extent of the three vertices, 0 to 40 in x and 0 to 30 in y.
    EXPECT_NE(recorder->IndexOf("device_draw 2 0 0 verts=3 size=40x30"), -1);
    gs_vertexbuffer_destroy(vb);

    CapturedLog log;
    // Saving with no gs_render_start in progress returns null and logs.
    EXPECT_EQ(gs_render_save(), nullptr);
    EXPECT_TRUE(log.Contains("gs_render_save: called outside gs_render_start"));
}

TEST_F(GraphicsRecorder, TexrenderTargetsItsTextureAndRestores)
{
    // 800x600 is the viewport that gs_texrender_end must restore; the lines are cleared after
    // creation so only begin and end remain.
    gs_set_viewport(0, 0, 800, 600);
    gs_texrender_t *texrender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
    recorder->Clear();

    ASSERT_TRUE(gs_texrender_begin_with_color_space(texrender, 64, 32, GS_CS_SRGB));
    EXPECT_NE(recorder->IndexOf("device_texture_create 64 32 3 4 empty"), -1);
    EXPECT_NE(recorder->IndexOf("device_set_render_target_with_color_space texture 0"), -1);
    EXPECT_NE(recorder->IndexOf("device_set_viewport 0 0 64 32"), -1);
    gs_texrender_end(texrender);
    // The viewport search starts at the restored target, so 800x600 must come after it, not
    // before.
    long restore = recorder->IndexOf("device_set_render_target_with_color_space null");
    EXPECT_NE(restore, -1);
    EXPECT_NE(recorder->IndexOf("device_set_viewport 0 0 800 600", restore), -1);
    EXPECT_NE(gs_texrender_get_texture(texrender), nullptr);

    // One drawing per reset; the same size reuses the texture.
    EXPECT_FALSE(gs_texrender_begin(texrender, 64, 32));
    gs_texrender_reset(texrender);
    recorder->Clear();
    EXPECT_TRUE(gs_texrender_begin(texrender, 64, 32));
    gs_texrender_end(texrender);
    // Beginning again at the same 64x32 reuses the texture, so nothing is created.
    EXPECT_EQ(recorder->IndexOf("device_texture_create"), -1);
    gs_texrender_reset(texrender);
    // A zero width is refused.
    EXPECT_FALSE(gs_texrender_begin(texrender, 0, 32));

    gs_texrender_destroy(texrender);
    // Destroying null must do nothing.
    gs_texrender_destroy(nullptr);
}

TEST_F(GraphicsRecorder, TexturesLoadFromImageFiles)
{
    gs_texture_t *tex = gs_texture_create_from_file(TestDataFile("images/red-3x2.png").c_str());
    ASSERT_NE(tex, nullptr);
    // The 3x2 image is created with its pixel data uploaded.
    EXPECT_NE(recorder->IndexOf("device_texture_create 3 2 3 0 data"), -1);
    gs_texture_destroy(tex);

    CapturedLog log;
    EXPECT_EQ(gs_texture_create_from_file(TestDataFile("images/not-a-png.png").c_str()), nullptr);
    EXPECT_EQ(gs_texture_create_from_file(TestDataFile("images/missing.png").c_str()), nullptr);
    EXPECT_EQ(gs_texture_create_from_file(nullptr), nullptr);
    // Relative names stay inside the bundle's data folders.
    EXPECT_EQ(gs_texture_create_from_file("../../../engine/tests/data/images/red-3x2.png"), nullptr);
    EXPECT_TRUE(log.Contains("cannot read"));
}

TEST(GraphicsContext, CallsOutsideTheContextWarnAndDoNothing)
{
    CapturedLog log;
    // No fixture here, so no context is held: each call logs a warning and does nothing or returns
    // null.
    gs_draw(GS_TRIS, 0, 0);
    EXPECT_EQ(gs_texture_create(4, 4, GS_RGBA, 1, nullptr, 0), nullptr);
    EXPECT_EQ(gs_get_effect(), nullptr);
    EXPECT_TRUE(log.Contains("gs_draw: called outside the graphics context"));
    EXPECT_TRUE(log.Contains("gs_texture_create: called outside the graphics context"));
}
