// Drawing through the module, read back from a 4x4 render target: the
// y-flip into textures, every piece of render state that changes pixels,
// index buffers, refused draws and texture copies.

#include "draw_test_support.hpp"

#include <graphics/matrix4.h>
#include <graphics/vec4.h>

#include <cstring>

using namespace gl_test;

namespace
{

// With the current ortho over 4 pixels, y.y = -2/4 and t.y = 1 map engine y 0 to clip +1 and y 4
// to clip -1. The quad from y 0 to 1 must still come back as row 0 of the read-back, and the
// checks below show that whatever drawing into a texture needs is not written into
// device->projection.
TEST_F(DrawTest, QuadOverTheTopRowLandsInRowZero)
{
    clear(BLUE);
    use_solid(RED);
    draw(quad(0, 0, 4, 1));
    EXPECT_PICTURE(({"rrrr", "bbbb", "bbbb", "bbbb"}));

    // the projection the engine set is left as it was
    struct matrix4 ortho = device->projection;
    EXPECT_FLOAT_EQ(ortho.y.y, -2.0f / 4.0f);
    EXPECT_FLOAT_EQ(ortho.t.y, 1.0f);
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}

// Count 0 is the case under test: device_draw is expected to take every index of the loaded
// buffer. Both triangles then fill columns 2 and 3 in all rows, while columns 0 and 1, outside
// quad(2, 0, 4, 4), stay blue.
TEST_F(DrawTest, IndexedDrawWithCountZeroDrawsEveryIndex)
{
    clear(BLUE);
    use_solid(GREEN);
    gs_vertbuffer_t *vb = quad(2, 0, 4, 4);

    // two triangles of the right half, as a list
    auto *indices = static_cast<uint16_t *>(bmalloc(6 * sizeof(uint16_t)));
    // Corners 0, 1, 2 and then 2, 1, 3 are the two triangles that a strip of the same four corners
    // makes, with the same winding for both.
    const uint16_t list[6] = {0, 1, 2, 2, 1, 3};
    memcpy(indices, list, sizeof(list));
    // Built from the bmalloc'd copy rather than the stack array; the test itself frees only ib at
    // its end and never indices.
    gs_indexbuffer_t *ib = m.device_indexbuffer_create(device, GS_UNSIGNED_SHORT, indices, 6, 0);
    ASSERT_NE(ib, nullptr);

    m.device_load_vertexbuffer(device, vb);
    m.device_load_indexbuffer(device, ib);
    m.device_draw(device, GS_TRIS, 0, 0);
    // Unloading right after the draw keeps ib from being used by any later draw that does not load
    // its own index buffer.
    m.device_load_indexbuffer(device, nullptr);
    EXPECT_PICTURE(({"bbgg", "bbgg", "bbgg", "bbgg"}));

    // the first three indices only
    clear(BLUE);
    m.device_load_indexbuffer(device, ib);
    // Start 3 and count 3 draw a single triangle; vb is still loaded from above. The two checked
    // pixels lie on opposite sides of the edge from corner (4, 0) to corner (2, 4): row 0 column 2
    // stays blue and row 3 column 3 turns green. Had both triangles been drawn, both pixels would
    // be green.
    m.device_draw(device, GS_TRIS, 3, 3);
    m.device_load_indexbuffer(device, nullptr);
    Picture pixels = read_back();
    // Picture is row-major, so the index is row * size + column; describe(...) is streamed as the
    // failure message.
    EXPECT_EQ(pixels[0 * size + 2], BLUE) << describe(pixels, size);
    EXPECT_EQ(pixels[3 * size + 3], GREEN) << describe(pixels, size);

    m.gs_indexbuffer_destroy(ib);
}

TEST_F(DrawTest, BlendingMixesWithTheTarget)
{
    clear(BLUE);
    use_solid(0xFF000080);
    m.device_enable_blending(device, true);
    m.device_blend_function(device, GS_BLEND_SRCALPHA, GS_BLEND_INVSRCALPHA);
    draw(quad(0, 0, 4, 4));
    // Pixels read as 0xRRGGBBAA. Source red with alpha 0x80 (128/255, about 0.502) over blue gives
    // red 255 x 0.502 ≈ 128 and blue 255 x 0.498 ≈ 127; the tolerance of 2 allows for driver
    // rounding.
    uint32_t mixed = pixel(0, 0);
    EXPECT_NEAR((mixed >> 24) & 0xFF, 128, 2);
    EXPECT_EQ((mixed >> 16) & 0xFF, 0u);
    EXPECT_NEAR((mixed >> 8) & 0xFF, 127, 2);

    // a reverse subtraction of one times each: target minus source
    clear(0x80FF80FF);
    // Target 0x80FF80FF minus source 0x4040FFFF, per channel: red 0x80 - 0x40 = 0x40, green 0xFF -
    // 0x40 = 0xBF, and blue 0x80 - 0xFF clamps to 0.
    m.device_blend_function(device, GS_BLEND_ONE, GS_BLEND_ONE);
    m.device_blend_op(device, GS_BLEND_OP_REVERSE_SUBTRACT);
    set_color(0x4040FFFF);
    draw(quad(0, 0, 4, 4));
    uint32_t subtracted = pixel(0, 0);
    EXPECT_NEAR((subtracted >> 24) & 0xFF, 0x40, 1);
    EXPECT_NEAR((subtracted >> 16) & 0xFF, 0xBF, 1);
    EXPECT_EQ((subtracted >> 8) & 0xFF, 0u);

    // Blend state stays on the device across draws. The operation is therefore set back to add and
    // blending is turned off, and the last draw then writes 0xFF000080 unchanged, alpha included.
    m.device_blend_op(device, GS_BLEND_OP_ADD);
    m.device_enable_blending(device, false);
    clear(BLUE);
    set_color(0xFF000080);
    draw(quad(0, 0, 4, 4));
    EXPECT_EQ(pixel(0, 0), 0xFF000080u);
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}

// Adds a depth-stencil buffer of the target's size, 24-bit depth with 8-bit stencil, and binds it
// beside the target, so the depth and stencil tests have a buffer to test against.
class DepthStencilDraw : public DrawTest
{
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        // A fatal failure in the base setup leaves nothing usable, so none of the steps below may
        // run.
        if (HasFatalFailure())
            return;
        zs = m.device_zstencil_create(device, size, size, GS_Z24_S8);
        ASSERT_NE(zs, nullptr);
        m.device_set_render_target(device, target, zs);
        EXPECT_EQ(m.device_get_zstencil_target(device), zs);
    }
    void TearDown() override
    {
        // Only with a device: depth and stencil testing are switched off, and target and zs are
        // unbound before zs is destroyed, so the device keeps no pointer to it.
        if (device) {
            m.device_enable_depth_test(device, false);
            m.device_enable_stencil_test(device, false);
            m.device_set_render_target(device, nullptr, nullptr);
            m.gs_zstencil_destroy(zs);
        }
        DrawTest::TearDown();
    }
    // Created in SetUp and destroyed in TearDown.
    gs_zstencil_t *zs = nullptr;
};

TEST_F(DepthStencilDraw, DepthTestKeepsTheNearerQuad)
{
    // with this projection a larger z is nearer
    struct Case {
        bool enabled;
        enum gs_depth_test test;
        uint32_t expected;
    } cases[] = {
        {true, GS_LESS, RED},
        {true, GS_GREATER, GREEN},
        {true, GS_NEVER, RED},
        {false, GS_LESS, GREEN},
    };
    // Red at z 50 is drawn first under GS_ALWAYS, so it lands whatever depth an earlier case left.
    // Green at z -50 is the farther quad, so GS_LESS rejects it and red stays, while GS_GREATER
    // passes it. GS_NEVER rejects green outright. With the test off, the later green simply
    // overwrites red.
    for (const auto &c : cases) {
        m.device_enable_depth_test(device, c.enabled);
        clear(BLUE);
        m.device_depth_function(device, GS_ALWAYS);
        use_solid(RED);
        draw(quad(0, 0, 4, 4, 50.0f));
        m.device_depth_function(device, c.test);
        use_solid(GREEN);
        draw(quad(0, 0, 4, 4, -50.0f));
        EXPECT_EQ(pixel(1, 1), c.expected) << "test " << c.test << " enabled " << c.enabled;
    }
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}

TEST_F(DepthStencilDraw, StencilMasksWhatWasMarked)
{
    clear(BLUE);
    m.device_enable_stencil_test(device, true);
    m.device_enable_stencil_write(device, true);

    // mark the left half without touching the colours
    m.device_stencil_function(device, GS_STENCIL_BOTH, GS_ALWAYS);
    // The ops are fail, depth-fail and pass. Only a passing fragment increments, and under
    // GS_ALWAYS every fragment of the left half passes, leaving the stencil raised in columns 0
    // and 1.
    m.device_stencil_op(device, GS_STENCIL_BOTH, GS_KEEP, GS_KEEP, GS_INCR);
    m.device_enable_color(device, false, false, false, false);
    use_solid(GREEN);
    draw(quad(0, 0, 2, 4));
    // Colour writes go back on before the next draw; the all-blue picture below shows the marking
    // pass changed only the stencil.
    m.device_enable_color(device, true, true, true, true);
    EXPECT_PICTURE(({"bbbb", "bbbb", "bbbb", "bbbb"}));

    // draw where the stencil is still 0
    m.device_stencil_function(device, GS_STENCIL_BOTH, GS_EQUAL);
    // KEEP for all three outcomes, so this draw leaves the marks as they are.
    m.device_stencil_op(device, GS_STENCIL_BOTH, GS_KEEP, GS_KEEP, GS_KEEP);
    set_color(RED);
    draw(quad(0, 0, 4, 4));
    EXPECT_PICTURE(({"bbrr", "bbrr", "bbrr", "bbrr"}));

    // With the test off, the same red quad covers every pixel, so the blue left half above came
    // from the stencil alone.
    m.device_enable_stencil_test(device, false);
    draw(quad(0, 0, 4, 4));
    EXPECT_PICTURE(({"rrrr", "rrrr", "rrrr", "rrrr"}));
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}

TEST_F(DrawTest, CullingFollowsTheWindingOnScreen)
{
    // (0,0) (4,0) (0,4) turns clockwise on screen (y down): a back face,
    // whether drawn into a texture or into a window
    struct Case {
        enum gs_cull_mode mode;
        bool clockwise;
        bool drawn;
    } cases[] = {
        {GS_BACK, true, false},   {GS_BACK, false, true},   {GS_FRONT, true, true},
        {GS_FRONT, false, false}, {GS_NEITHER, true, true}, {GS_NEITHER, false, true},
    };
    // Both start as quads; the second is replaced just below by one built from edited vertex data.
    gs_vertbuffer_t *clockwise = quad(0, 0, 4, 4);
    gs_vertbuffer_t *counter = quad(0, 0, 4, 4);
    // swapping the two middle corners turns the strip around
    struct vertex_data *data = quad_data(0, 0, 4, 4, 0, 0);
    std::swap(data->points[1], data->points[2]);
    // The buffer quad() made is destroyed and removed from buffers, so it is not destroyed a
    // second time later. The rebuilt one is pushed in its place.
    m.gs_vertexbuffer_destroy(counter);
    buffers.pop_back();
    counter = m.device_vertexbuffer_create(device, data, 0);
    buffers.push_back(counter);

    use_solid(RED);
    // Pixel (2, 2) lies inside the quad whichever way it is wound, so it is red exactly when the
    // strip is not culled.
    for (const auto &c : cases) {
        m.device_set_cull_mode(device, c.mode);
        EXPECT_EQ(m.device_get_cull_mode(device), c.mode);
        clear(BLUE);
        draw(c.clockwise ? clockwise : counter);
        EXPECT_EQ(pixel(2, 2), c.drawn ? RED : BLUE) << "mode " << c.mode << " clockwise " << c.clockwise;
    }
}

TEST_F(DrawTest, ScissorAndViewportLimitWhatIsDrawn)
{
    use_solid(RED);

    clear(BLUE);
    // A gs_rect is x, y, cx, cy: two columns wide and four rows high here, which is the left half.
    struct gs_rect rect = {0, 0, 2, 4};
    m.device_set_scissor_rect(device, &rect);
    draw(quad(0, 0, 4, 4));
    EXPECT_PICTURE(({"rrbb", "rrbb", "rrbb", "rrbb"}));

    // scissor rectangles are in the target's rows, row 0 first
    clear(BLUE);
    rect = {0, 0, 4, 1};
    m.device_set_scissor_rect(device, &rect);
    draw(quad(0, 0, 4, 4));
    EXPECT_PICTURE(({"rrrr", "bbbb", "bbbb", "bbbb"}));

    // A null rectangle turns scissoring off again, so the full quad covers the whole target.
    m.device_set_scissor_rect(device, nullptr);
    clear(BLUE);
    draw(quad(0, 0, 4, 4));
    EXPECT_PICTURE(({"rrrr", "rrrr", "rrrr", "rrrr"}));

    // the whole projection squeezed into the top-left quarter
    clear(BLUE);
    // Viewport 0, 0, 2, 2 maps clip -1..1 onto pixels 0..2 in x and y, so the 4x4 quad shrinks
    // into the top-left 2x2.
    m.device_set_viewport(device, 0, 0, 2, 2);
    draw(quad(0, 0, 4, 4));
    EXPECT_PICTURE(({"rrbb", "rrbb", "bbbb", "bbbb"}));

    clear(BLUE);
    // Offset 2, 2 moves the quad to the bottom-right quarter, rows 2 and 3, so the y offset counts
    // down from row 0.
    m.device_set_viewport(device, 2, 2, 2, 2);
    draw(quad(0, 0, 4, 4));
    EXPECT_PICTURE(({"bbbb", "bbbb", "bbrr", "bbrr"}));

    struct gs_rect viewport;
    m.device_get_viewport(device, &viewport);
    EXPECT_EQ(viewport.x, 2);
    EXPECT_EQ(viewport.y, 2);
    EXPECT_EQ(viewport.cx, 2);
    EXPECT_EQ(viewport.cy, 2);
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}

TEST_F(DrawTest, ViewportOnAWindowCountsFromTheTop)
{
    // drawn without a framebuffer into a 720-pixel-high swap chain
    struct gs_swapchain swap = {};
    swap.desc.cx = 1280;
    swap.desc.cy = 720;
    m.device_set_render_target(device, nullptr, nullptr);
    device->current_swapchain = &swap;

    GLint viewport[4];
    m.device_set_viewport(device, 5, 10, 200, 100);
    // glGetIntegerv reads back the values the module passed to glViewport.
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 5);
    // GL counts window rows from the bottom: 720 - 10 - 100 = 610.
    EXPECT_EQ(viewport[1], 610);
    EXPECT_EQ(viewport[3], 100);

    device->current_swapchain = nullptr;
    m.device_set_render_target(device, target, nullptr);
    m.device_set_viewport(device, 5, 10, 200, 100);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // With a texture target bound, the module hands y 10 to GL unchanged.
    EXPECT_EQ(viewport[1], 10);

    struct gs_rect rect;
    // The getter reports y as the engine gave it, not as GL received it.
    m.device_get_viewport(device, &rect);
    EXPECT_EQ(rect.y, 10);
}

TEST_F(DrawTest, RefusedDrawsNameWhatIsMissing)
{
    struct Case {
        bool vs, ps, vb, target;
        const char *reason;
    } cases[] = {
        {false, true, true, true, "No vertex shader specified"},
        {true, false, true, true, "No pixel shader specified"},
        {true, true, false, true, "No vertex buffer specified"},
        {true, true, true, false, "No active swap chain or render target"},
    };
    gs_vertbuffer_t *vb = quad(0, 0, 4, 4);
    // Each case leaves out exactly one requirement. The log is cleared just before the draw, so
    // only the draw's own messages are compared: the reason first, then the generic failure line.
    for (const auto &c : cases) {
        clear(BLUE);
        use_solid(RED);
        m.device_load_vertexshader(device, c.vs ? solid_vs : nullptr);
        m.device_load_pixelshader(device, c.ps ? solid_ps : nullptr);
        m.device_load_vertexbuffer(device, c.vb ? vb : nullptr);
        m.device_set_render_target(device, c.target ? target : nullptr, nullptr);
        log.clear();
        m.device_draw(device, GS_TRISTRIP, 0, 0);
        EXPECT_EQ(log.lines_at(LOG_ERROR), (std::vector<std::string>{c.reason, "device_draw (GL) failed"}));
        // The target is restored before reading back, so pixel reads the test's texture; blue
        // there means the refused draw changed nothing.
        m.device_set_render_target(device, target, nullptr);
        EXPECT_EQ(pixel(0, 0), BLUE) << c.reason;
    }
}

TEST_F(DrawTest, ProjectionMatrices)
{
    // Arguments 0, 1920 and 0, 1080 give x.x = 2/1920 and y.y = 2/(0 - 1080), with y growing
    // downward. z.z = -2/(100 - (-100)) = -0.01. t = (-1, 1, 0, 1) moves the corner at 0, 0 to
    // clip (-1, +1).
    m.device_ortho(device, 0.0f, 1920.0f, 0.0f, 1080.0f, -100.0f, 100.0f);
    const struct matrix4 &p = device->projection;
    const float ortho[16] = {2.0f / 1920.0f, 0, 0, 0, 0, -2.0f / 1080.0f, 0, 0, 0, 0, -0.01f, 0, -1, 1, 0, 1};
    // (&p.x.x)[i] walks the 16 floats of x, y, z and t in order, so each group of four in the
    // table is one of those vectors.
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ((&p.x.x)[i], ortho[i]) << "element " << i;

    // This saves the 1920 ortho. The frustum that replaces it is never pushed, so no later pop
    // returns to it.
    m.device_projection_push(device);
    m.device_frustum(device, -1.0f, 3.0f, 2.0f, -2.0f, 1.0f, 11.0f);
    // x.x 2n/(r-l), y.y 2n/(t-b), z.x (l+r)/(r-l), z.y (t+b)/(t-b),
    // z.z (n+f)/(n-f), z.w -1, t.z 2nf/(n-f)
    const float frustum[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0.5f, 0, -1.2f, -1, 0, 0, -2.2f, 0};
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ((&p.x.x)[i], frustum[i]) << "element " << i;

    // the stack grows past its first size and gives back in order
    for (int i = 0; i < 5; i++) {
        // Each round sets width i + 1 and pushes it, so the stack ends up holding the 1920 ortho
        // plus widths 1 to 5: six entries.
        m.device_ortho(device, 0.0f, (float)(i + 1), 0.0f, 1.0f, 0.0f, 1.0f);
        m.device_projection_push(device);
    }
    for (int i = 4; i >= 0; i--) {
        // Pops return the newest entry first: width 5 gives x.x = 2/5, and so on down to width 1,
        // which gives 2.
        m.device_projection_pop(device);
        EXPECT_FLOAT_EQ(p.x.x, 2.0f / (float)(i + 1));
    }
    m.device_projection_pop(device);
    EXPECT_FLOAT_EQ(p.x.x, 2.0f / 1920.0f);
    // an empty stack leaves the projection alone
    m.device_projection_pop(device);
    EXPECT_FLOAT_EQ(p.x.x, 2.0f / 1920.0f);
}

TEST_F(DrawTest, RenderTargetChecks)
{
    gs_texture_t *plain = m.device_texture_create(device, size, size, GS_RGBA_UNORM, 1, nullptr, 0);
    // plain was created without GS_RENDER_TARGET, so it is refused and the earlier target stays
    // current.
    m.device_set_render_target(device, plain, nullptr);
    EXPECT_EQ(log.lines_at(LOG_ERROR),
              (std::vector<std::string>{"Texture is not a render target", "device_set_render_target (GL) failed"}));
    EXPECT_EQ(m.device_get_render_target(device), target);

    log.clear();
    // Binding with a colour space records that space. The plain call afterwards resets it to
    // GS_CS_SRGB, so the space does not carry over to the next plain bind.
    m.device_set_render_target_with_color_space(device, target, nullptr, GS_CS_709_EXTENDED);
    EXPECT_EQ(m.device_get_color_space(device), GS_CS_709_EXTENDED);
    m.device_set_render_target(device, target, nullptr);
    EXPECT_EQ(m.device_get_color_space(device), GS_CS_SRGB);
    // lines() covers every level, so neither bind logged anything at all.
    EXPECT_TRUE(log.lines().empty());
    m.gs_texture_destroy(plain);
}

TEST_F(DrawTest, FailedFramebufferBindKeepsTheEarlierTarget)
{
    gs_texture_t *other = m.device_texture_create(device, size, size, GS_RGBA_UNORM, 1, nullptr, GS_RENDER_TARGET);
    // Binding other once gives it a framebuffer object; binding target again makes target current
    // before the failure is provoked.
    m.device_set_render_target(device, other, nullptr);
    m.device_set_render_target(device, target, nullptr);
    ASSERT_NE(other->fbo, nullptr);

    // the other texture's framebuffer disappears behind the device's back
    glDeleteFramebuffers(1, &other->fbo->framebuffer);
    log.clear();
    m.device_set_render_target(device, other, nullptr);
    // On failure the device keeps both the earlier render target and its framebuffer, so
    // current_fbo still matches target->fbo.
    EXPECT_TRUE(log.contains("device_set_render_target (GL) failed"));
    EXPECT_EQ(m.device_get_render_target(device), target);
    EXPECT_EQ(device->current_fbo, target->fbo);

    // drawing still lands in the target that stayed current
    clear(BLUE);
    use_solid(RED);
    draw(quad(0, 0, 4, 4));
    EXPECT_EQ(pixel(0, 0), RED);

    // The GL name was deleted above. Zeroing it keeps destroy from acting on a name GL may have
    // handed out again; glDeleteFramebuffers ignores 0.
    other->fbo->framebuffer = 0;
    m.gs_texture_destroy(other);
}

TEST_F(DrawTest, CopyTextureRegion)
{
    // red over the right half, copied from (2, 1) to the source's edges
    clear(BLUE);
    use_solid(RED);
    // Target now has columns 0 and 1 blue and columns 2 and 3 red in every row.
    draw(quad(2, 0, 4, 4));

    gs_texture_t *dst = m.device_texture_create(device, size, size, GS_RGBA_UNORM, 1, nullptr, GS_RENDER_TARGET);
    // the copy entry point of OpenGL 4.3, and the copy through a framebuffer
    // of drivers that have none
    for (int mode : {GL_COPY_MODE_ARB, GL_COPY_MODE_FRAMEBUFFER}) {
        // copy_mode is set on the device directly, so each path runs whatever mode the device
        // chose at creation.
        device->copy_mode = mode;
        m.device_set_render_target(device, dst, nullptr);
        clear(GREEN);
        // Source offset 1, 1 with size 0, 0 copies out to the source's edges, a 3x3 block. Source
        // columns 1 to 3 of rows 1 to 3 (blue, red, red) land in columns 0 to 2 of rows 0 to 2,
        // and column 3 and row 3 keep the green clear.
        m.device_copy_texture_region(device, dst, 0, 0, target, 1, 1, 0, 0);
        // EXPECT_PICTURE reads target, so the two pointers are swapped around the check to read
        // dst instead.
        std::swap(dst, target);
        EXPECT_PICTURE(({"brrg", "brrg", "brrg", "gggg"}));
        std::swap(dst, target);
        EXPECT_TRUE(log.lines_at(LOG_ERROR).empty()) << "copy mode " << mode;
    }
    // Put back to the first mode for the error checks below.
    device->copy_mode = GL_COPY_MODE_ARB;

    log.clear();
    gs_texture_t *bgra = m.device_texture_create(device, size, size, GS_BGRA, 1, nullptr, GS_RENDER_TARGET);
    // The two formats differ, so the copy is refused with the message pair below.
    m.device_copy_texture(device, bgra, target);
    EXPECT_EQ(log.lines_at(LOG_ERROR), (std::vector<std::string>{"Source and destination formats do not match",
                                                                 "device_copy_texture (GL) failed"}));

    log.clear();
    // Destination offset 2 leaves only 2 columns of dst, too few for the 4-wide source. The
    // expected failure line is the device_copy_texture one.
    m.device_copy_texture_region(device, dst, 2, 0, target, 0, 0, 0, 0);
    EXPECT_EQ(log.lines_at(LOG_ERROR),
              (std::vector<std::string>{"Destination texture region is not big enough to hold the source region",
                                        "device_copy_texture (GL) failed"}));

    m.device_set_render_target(device, target, nullptr);
    m.gs_texture_destroy(bgra);
    m.gs_texture_destroy(dst);
}

TEST_F(DrawTest, EnumerationsOutsideTheTablesTakeTheLastRow)
{
    GLint value = 0;
    // The out-of-range source colour factor becomes GL_ONE, while the other three factors go
    // through as given.
    m.device_blend_function_separate(device, (enum gs_blend_type)99, GS_BLEND_DSTALPHA, GS_BLEND_SRCALPHASAT,
                                     GS_BLEND_INVDSTCOLOR);
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_ONE);
    glGetIntegerv(GL_BLEND_DST_RGB, &value);
    EXPECT_EQ(value, GL_DST_ALPHA);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &value);
    EXPECT_EQ(value, GL_SRC_ALPHA_SATURATE);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &value);
    EXPECT_EQ(value, GL_ONE_MINUS_DST_COLOR);

    // An unknown operation falls back to GL_FUNC_ADD; GS_BLEND_OP_MAX then shows that a valid
    // value still maps.
    m.device_blend_op(device, (enum gs_blend_op_type)99);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &value);
    EXPECT_EQ(value, GL_FUNC_ADD);
    m.device_blend_op(device, GS_BLEND_OP_MAX);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &value);
    EXPECT_EQ(value, GL_MAX);

    // An unknown depth test becomes GL_NEVER.
    m.device_depth_function(device, (enum gs_depth_test)99);
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_NEVER);

    // side 0 is the front side only
    m.device_stencil_function(device, GS_STENCIL_BOTH, GS_ALWAYS);
    m.device_stencil_function(device, (enum gs_stencil_side)0, GS_NOTEQUAL);
    glGetIntegerv(GL_STENCIL_FUNC, &value);
    EXPECT_EQ(value, GL_NOTEQUAL);
    glGetIntegerv(GL_STENCIL_BACK_FUNC, &value);
    EXPECT_EQ(value, GL_ALWAYS);

    // The three ops are fail, depth fail and pass; the unknown fail op becomes GL_KEEP.
    m.device_stencil_op(device, GS_STENCIL_BACK, (enum gs_stencil_op_type)99, GS_INVERT, GS_DECR);
    glGetIntegerv(GL_STENCIL_BACK_FAIL, &value);
    EXPECT_EQ(value, GL_KEEP);
    glGetIntegerv(GL_STENCIL_BACK_PASS_DEPTH_FAIL, &value);
    EXPECT_EQ(value, GL_INVERT);
    glGetIntegerv(GL_STENCIL_BACK_PASS_DEPTH_PASS, &value);
    EXPECT_EQ(value, GL_DECR);

    // The getter reflects each setting in turn.
    m.device_enable_framebuffer_srgb(device, true);
    EXPECT_TRUE(m.device_framebuffer_srgb_enabled(device));
    m.device_enable_framebuffer_srgb(device, false);
    EXPECT_FALSE(m.device_framebuffer_srgb_enabled(device));
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}

} // namespace
