// The device's bookkeeping of texture units and framebuffers stays true
// across resource work: a texture loaded on a unit is what the next draw
// samples after unrelated texture work, a destroyed depth-stencil buffer is
// attached to no framebuffer, and leaving the context leaves no framebuffer
// bound.

#include "draw_test_support.hpp"
#include "gl_call_counter.hpp"

#include <gl/shared_surface.h>

#include <cstring>
#include <functional>
#include <iterator>

using namespace gl_test;

namespace
{

// A texture of each kind is drawn through a shader that also samples a white
// 2D mask, so the texture sits on unit 1 and unit 1 is the active unit after
// the draw that loaded it.
struct DrawnKind {
    const char *name;
    const char *type;
    const char *coordinate;
};

const DrawnKind drawn_kinds[] = {
    {"2D texture", "texture2d", "float2(0.5, 0.5)"},
    {"cube texture", "texture_cube", "float3(1.0, 0.0, 0.0)"},
    {"volume texture", "texture3d", "float3(0.5, 0.5, 0.5)"},
    {"shared-surface texture", "texture_rect", "float2(0.5, 0.5)"},
};

std::string sampling_shader(const DrawnKind &kind)
{
    return std::string("uniform texture2d mask;\n"
                       "uniform ") +
           kind.type +
           " image;\n"
           "sampler_state def_sampler { Filter = Point; AddressU = Clamp; AddressV = Clamp; AddressW = Clamp; };\n"
           "struct VertIn {\n"
           "\tfloat4 pos : POSITION;\n"
           "};\n"
           "float4 main(VertIn v_in) : TARGET\n"
           "{\n"
           "\treturn image.Sample(def_sampler, " +
           kind.coordinate +
           ") * mask.Sample(def_sampler, float2(0.5, 0.5));\n"
           "}\n";
}

const uint8_t green_rgba[] = {0, 255, 0, 255};
const uint8_t white_rgba[] = {255, 255, 255, 255};

// Applying a sampler to a cube texture asks whether it is a rectangle, which
// logs for every texture that is not 2D; nothing else may be logged.
std::vector<std::string> unexpected_errors(const LogRecorder &log)
{
    std::vector<std::string> errors;
    for (const auto &line : log.lines_at(LOG_ERROR))
        if (line != "gs_texture_is_rect (GL) failed:  Not a 2D texture" && line != "gs_texture_is_rect (GL) failed")
            errors.push_back(line);
    return errors;
}

class UnitsAcrossResourceWork : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        if (HasFatalFailure())
            return;

        const uint8_t *white[] = {white_rgba};
        const uint8_t *green[] = {green_rgba};
        const uint8_t *green_faces[] = {green_rgba, green_rgba, green_rgba, green_rgba, green_rgba, green_rgba};
        mask = m.device_texture_create(device, 1, 1, GS_RGBA_UNORM, 1, white, 0);
        drawn[0] = m.device_texture_create(device, 1, 1, GS_RGBA_UNORM, 1, green, 0);
        drawn[1] = m.device_cubetexture_create(device, 1, GS_RGBA_UNORM, 1, green_faces, 0);
        drawn[2] = m.device_voltexture_create(device, 1, 1, 1, GS_RGBA_UNORM, 1, green, 0);
        green_surface = bgra_surface(1, 1, 0x00FF00);
        drawn[3] = m.device_texture_create_from_iosurface(device, green_surface);

        // what the texture work acts on
        dynamic = m.device_texture_create(device, 4, 4, GS_RGBA_UNORM, 1, nullptr, GS_DYNAMIC);
        copy_source = m.device_texture_create(device, 4, 4, GS_RGBA_UNORM, 1, nullptr, GS_RENDER_TARGET);
        copy_destination = m.device_texture_create(device, 4, 4, GS_RGBA_UNORM, 1, nullptr, 0);
        other_surface = bgra_surface(2, 2, 0xFF0000);
        shared = m.device_texture_create_from_iosurface(device, other_surface);

        for (auto *tex : {mask, drawn[0], drawn[1], drawn[2], drawn[3], dynamic, copy_source, copy_destination, shared})
            ASSERT_NE(tex, nullptr);
        quad_vb = quad(0, 0, size, size);
    }

    void TearDown() override
    {
        if (device) {
            m.device_load_pixelshader(device, nullptr);
            for (auto *tex : {mask, drawn[0], drawn[2], drawn[3], dynamic, copy_source, copy_destination, shared})
                m.gs_texture_destroy(tex);
            m.gs_cubetexture_destroy(drawn[1]);
        }
        vyn_surface_release(green_surface);
        vyn_surface_release(other_surface);
        DrawTest::TearDown();
    }

    // A BGRA surface filled with one colour (0xRRGGBB).
    static vyn_surface_t *bgra_surface(uint32_t width, uint32_t height, uint32_t rgb)
    {
        vyn_surface_t *surf = vyn_surface_create(width, height, VYN_SURFACE_FORMAT_BGRA);
        auto *pixels = static_cast<uint8_t *>(vyn_surface_get_base_address(surf));
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++) {
                uint8_t *px = pixels + y * vyn_surface_get_bytes_per_row(surf) + x * 4;
                px[0] = rgb & 0xFF;
                px[1] = (rgb >> 8) & 0xFF;
                px[2] = (rgb >> 16) & 0xFF;
                px[3] = 255;
            }
        return surf;
    }

    // Loads the shader that samples the kind's texture over the mask.
    void use_sampling(size_t kind)
    {
        if (!sampling[kind])
            sampling[kind] = pixel_shader(sampling_shader(drawn_kinds[kind]));
        gs_shader_t *ps = sampling[kind];
        ASSERT_NE(ps, nullptr);
        m.device_load_vertexshader(device, solid_vs);
        m.device_load_pixelshader(device, ps);
        m.gs_shader_set_texture(m.gs_shader_get_param_by_name(ps, "mask"), mask);
        m.gs_shader_set_texture(m.gs_shader_get_param_by_name(ps, "image"), drawn[kind]);
    }

    struct Work {
        const char *name;
        std::function<void()> run;
    };

    // Every kind of texture work that binds a texture on the active unit.
    std::vector<Work> texture_work()
    {
        return {
            {"creating a texture",
             [this] {
                 const uint8_t *white[] = {white_rgba};
                 m.gs_texture_destroy(m.device_texture_create(device, 1, 1, GS_RGBA_UNORM, 1, white, 0));
             }},
            {"creating a storage-only texture",
             [this] {
                 m.gs_texture_destroy(
                     m.device_texture_create(device, 4, 4, GS_RGBA_UNORM, 1, nullptr, GS_STORAGE_ONLY));
             }},
            {"creating a dynamic texture",
             [this] {
                 m.gs_texture_destroy(m.device_texture_create(device, 4, 4, GS_RGBA_UNORM, 1, nullptr, GS_DYNAMIC));
             }},
            {"unmapping a dynamic texture",
             [this] {
                 uint8_t *data = nullptr;
                 uint32_t linesize = 0;
                 ASSERT_TRUE(m.gs_texture_map(dynamic, &data, &linesize));
                 memset(data, 0x80, linesize * 4);
                 m.gs_texture_unmap(dynamic);
             }},
            {"copying through a framebuffer",
             [this] {
                 device->copy_mode = GL_COPY_MODE_FRAMEBUFFER;
                 m.device_copy_texture(device, copy_destination, copy_source);
                 device->copy_mode = GL_COPY_MODE_ARB;
             }},
            {"creating a cube texture",
             [this] {
                 m.gs_cubetexture_destroy(m.device_cubetexture_create(device, 2, GS_RGBA_UNORM, 1, nullptr, 0));
             }},
            {"creating a volume texture",
             [this] {
                 m.gs_voltexture_destroy(m.device_voltexture_create(device, 2, 2, 2, GS_RGBA_UNORM, 1, nullptr, 0));
             }},
            {"creating a shared-surface texture",
             [this] { m.gs_texture_destroy(m.device_texture_create_from_iosurface(device, other_surface)); }},
            {"rebinding a shared-surface texture",
             [this] { EXPECT_TRUE(m.gs_texture_rebind_iosurface(shared, other_surface)); }},
        };
    }

    gs_shader_t *sampling[std::size(drawn_kinds)] = {};
    gs_texture_t *mask = nullptr;
    gs_texture_t *drawn[std::size(drawn_kinds)] = {};
    gs_texture_t *dynamic = nullptr;
    gs_texture_t *copy_source = nullptr;
    gs_texture_t *copy_destination = nullptr;
    gs_texture_t *shared = nullptr;
    vyn_surface_t *green_surface = nullptr;
    vyn_surface_t *other_surface = nullptr;
    gs_vertbuffer_t *quad_vb = nullptr;
};

} // namespace

TEST_F(UnitsAcrossResourceWork, DrawnTextureIsSampledAgainAfterEveryKindOfTextureWork)
{
    for (size_t kind = 0; kind < std::size(drawn_kinds); kind++) {
        for (const auto &work : texture_work()) {
            SCOPED_TRACE(std::string(drawn_kinds[kind].name) + ", drawn again after " + work.name);
            use_sampling(kind);
            clear(BLUE);
            draw(quad_vb);
            EXPECT_PICTURE(({"gggg", "gggg", "gggg", "gggg"}));
            ASSERT_EQ(device->active_unit, 1);

            work.run();
            clear(BLUE);
            draw(quad_vb);
            EXPECT_PICTURE(({"gggg", "gggg", "gggg", "gggg"}));

            // the next case starts with empty units
            m.device_load_pixelshader(device, nullptr);
        }
    }
    EXPECT_EQ(unexpected_errors(log), std::vector<std::string>{});
}

TEST_F(UnitsAcrossResourceWork, DrawAfterTextureWorkMakesNoMoreCallsThanADrawWithUnitsAlreadyRight)
{
    use_sampling(0);
    draw(quad_vb);

    // the units are right: the draw binds nothing
    reset_gl_calls();
    draw(quad_vb);
    GLCalls steady = gl_calls();
    for (const char *unit_call : {"glActiveTexture", "glBindTexture", "glTexParameteri"})
        EXPECT_EQ(steady.count(unit_call), 0u) << unit_call;
    EXPECT_EQ(steady.at("glDrawArrays"), 1u);

    // the work leaves the units as they were: nothing to rebind either
    for (const auto &work : texture_work()) {
        work.run();
        reset_gl_calls();
        draw(quad_vb);
        EXPECT_EQ(gl_calls(), steady) << "after " << work.name;
    }
    EXPECT_EQ(pixel(0, 0), GREEN);
    EXPECT_EQ(unexpected_errors(log), std::vector<std::string>{});
}

// Two render targets of the fixture's size and depth-stencil buffers for
// them. With depth testing on, a red quad drawn near always passes; a green
// quad drawn far passes only where nothing nearer was drawn.
class DepthAcrossTargets : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        if (HasFatalFailure())
            return;
        other = m.device_texture_create(device, size, size, GS_RGBA_UNORM, 1, nullptr, GS_RENDER_TARGET);
        ASSERT_NE(other, nullptr);
    }

    void TearDown() override
    {
        if (device) {
            m.device_enable_depth_test(device, false);
            m.device_set_render_target(device, nullptr, nullptr);
            m.gs_texture_destroy(other);
        }
        DrawTest::TearDown();
    }

    gs_zstencil_t *zstencil() { return m.device_zstencil_create(device, size, size, GS_Z24_S8); }

    void draw_near_red()
    {
        m.device_enable_depth_test(device, true);
        m.device_depth_function(device, GS_ALWAYS);
        use_solid(RED);
        draw(quad(0, 0, size, size, 50.0f));
    }

    // Green where the target's depth buffer (if any) holds nothing nearer.
    void draw_far_green()
    {
        m.device_enable_depth_test(device, true);
        m.device_depth_function(device, GS_LESS);
        use_solid(GREEN);
        draw(quad(0, 0, size, size, -50.0f));
        m.device_enable_depth_test(device, false);
    }

    // A depth buffer that holds the near red quad's depth on the target,
    // left behind when the other texture became the target.
    gs_zstencil_t *depth_left_behind()
    {
        gs_zstencil_t *zs = zstencil();
        if (zs) {
            m.device_set_render_target(device, target, zs);
            clear(BLUE);
            draw_near_red();
            m.device_set_render_target(device, other, nullptr);
        }
        return zs;
    }

    gs_texture_t *other = nullptr;
};

TEST_F(DepthAcrossTargets, DestroyedDepthBufferIsForgottenByEveryFramebufferThatHadIt)
{
    struct Case {
        const char *name;
        // attaches the buffer somewhere and leaves it out of use
        std::function<void(gs_zstencil_t *)> use;
    };
    const Case cases[] = {
        {"the context was left",
         [this](gs_zstencil_t *zs) {
             m.device_set_render_target(device, target, zs);
             m.device_leave_context(device);
             m.device_enter_context(device);
         }},
        {"another target took over",
         [this](gs_zstencil_t *zs) {
             m.device_set_render_target(device, target, zs);
             m.device_set_render_target(device, other, nullptr);
         }},
        {"two targets had it",
         [this](gs_zstencil_t *zs) {
             m.device_set_render_target(device, target, zs);
             m.device_set_render_target(device, other, zs);
         }},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gs_zstencil_t *old = zstencil();
        ASSERT_NE(old, nullptr);
        c.use(old);

        m.gs_zstencil_destroy(old);
        const gs_zstencil_t *target_record = target->fbo->attached_zstencil;
        const gs_zstencil_t *other_record = other->fbo ? other->fbo->attached_zstencil : nullptr;

        // a new buffer, often at the old one's address (nothing is allocated
        // in between), is attached and used
        gs_zstencil_t *renewed = zstencil();
        ASSERT_NE(renewed, nullptr);
        m.device_set_render_target(device, target, renewed);
        clear(BLUE);
        draw_near_red();
        draw_far_green();
        EXPECT_PICTURE(({"rrrr", "rrrr", "rrrr", "rrrr"}));
        EXPECT_NE(target_record, old);
        EXPECT_NE(other_record, old);

        m.device_set_render_target(device, target, nullptr);
        m.gs_zstencil_destroy(renewed);
    }
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}

TEST_F(DepthAcrossTargets, DestroyedDepthBufferIsDetachedFromTargetsNotInUse)
{
    gs_zstencil_t *zs = depth_left_behind();
    ASSERT_NE(zs, nullptr);
    m.gs_zstencil_destroy(zs);

    // the target's framebuffer keeps no depth buffer of the destroyed one
    m.device_set_render_target(device, target, nullptr);
    draw_far_green();
    EXPECT_PICTURE(({"gggg", "gggg", "gggg", "gggg"}));
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}

TEST_F(DepthAcrossTargets, TargetSetAgainWithoutItsDepthBufferTestsAgainstNone)
{
    // another target in between, then the first one without a depth buffer
    gs_zstencil_t *zs = depth_left_behind();
    ASSERT_NE(zs, nullptr);
    m.device_set_render_target(device, target, nullptr);
    draw_far_green();
    EXPECT_PICTURE(({"gggg", "gggg", "gggg", "gggg"}));

    // and with it again: its depth is still there
    m.device_set_render_target(device, other, nullptr);
    m.device_set_render_target(device, target, zs);
    use_solid(BLUE);
    m.device_enable_depth_test(device, true);
    m.device_depth_function(device, GS_LESS);
    draw(quad(0, 0, size, size, -50.0f));
    m.device_enable_depth_test(device, false);
    EXPECT_PICTURE(({"gggg", "gggg", "gggg", "gggg"}));

    m.device_set_render_target(device, nullptr, nullptr);
    m.gs_zstencil_destroy(zs);
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}

TEST_F(DrawTest, LeavingTheContextLeavesNoFramebufferBound)
{
    clear(RED);
    m.device_leave_context(device);
    m.device_enter_context(device);

    GLint bound = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(device->current_fbo, nullptr);
    EXPECT_EQ(m.device_get_render_target(device), nullptr);

    // the target set again is drawn into
    m.device_set_render_target(device, target, nullptr);
    use_solid(GREEN);
    draw(quad(0, 0, size, size));
    EXPECT_PICTURE(({"gggg", "gggg", "gggg", "gggg"}));
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}
