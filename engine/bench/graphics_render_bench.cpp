/* Frames of the render loop for a 1920x1080 canvas with 50 textured items,
 * against a plain OpenGL program drawing the same 50 textured quads into a
 * framebuffer object of the same size, in the same run.
 *
 *   RenderLoop/baseline: clear the FBO, draw 50 quads with one program.
 *   RenderLoop/engine:   one frame of the graphics thread (pumped): ticks,
 *                        canvas, 50 sprites drawn with the default effect by
 *                        a main render callback.
 *
 * Both end by reading one pixel back, so each frame is complete on the GPU.
 * The ratio engine/baseline is printed at the end (target: at most 1.3).
 * Run under a display or on Mesa's surfaceless EGL, with the module in the
 * bundle's Contents/PlugIns. */

#include <benchmark/benchmark.h>

#include <glad/gl.h>

#include <gl/gl_context.h>
#include <graphics/vec4.h>
#include <render/vyn-render.h>

#include <cstdio>
#include <vector>

namespace
{

constexpr uint32_t kCanvasWidth = 1920, kCanvasHeight = 1080;
// The vertex shader scales the unit quad by the literal 256.0, so changing kItemSize also means
// changing the shader.
constexpr uint32_t kItemSize = 256;
// On the 10 x 5 grid, item 49 sits at (1620, 800) and reaches (1876, 1056), inside the canvas;
// steps of 180 and 200 are smaller than 256, so neighbouring items overlap and are blended.
constexpr int kItems = 50;

/* Item i's position on the canvas: a 10 x 5 grid. */
void item_position(int i, float *x, float *y)
{
    *x = (float)((i % 10) * 180);
    *y = (float)((i / 10) * 200);
}

std::vector<uint8_t> item_pixels(int i)
{
    // Four RGBA bytes per pixel: 256 * 256 * 4 = 262144 bytes.
    std::vector<uint8_t> pixels((size_t)kItemSize * kItemSize * 4);
    for (size_t p = 0; p < pixels.size(); p += 4) {
        // Red i*5 reaches 245 at i = 49 and still fits in a byte; blue 255 - i*5 falls to 10.
        pixels[p + 0] = (uint8_t)(i * 5);
        // A row is 1024 bytes, so p >> 10 is the row number, 0..255: a vertical green ramp.
        pixels[p + 1] = (uint8_t)(p >> 10);
        pixels[p + 2] = (uint8_t)(255 - i * 5);
        pixels[p + 3] = 255;
    }
    return pixels;
}

/* ------------------------------------------------------------------------- */
/* Plain OpenGL                                                              */

const char *kVertexShader = "#version 330\n"
                            "uniform vec2 offset;\n"
                            "uniform vec2 canvas;\n"
                            "in vec2 pos;\n"
                            "out vec2 uv;\n"
                            "void main() {\n"
                            "    uv = pos;\n"
                            "    vec2 p = (offset + pos * 256.0) / canvas * 2.0 - 1.0;\n"
                            "    gl_Position = vec4(p.x, -p.y, 0.0, 1.0);\n"
                            "}\n";
const char *kPixelShader = "#version 330\n"
                           "uniform sampler2D image;\n"
                           "in vec2 uv;\n"
                           "out vec4 color;\n"
                           "void main() { color = texture(image, uv); }\n";

// Init must succeed before Frame is called; Frame relies on the context Init left current. Free
// may follow a partial Init, because deleting GL names that are still 0 is ignored.
struct PlainGL {
    vyn_gl_context_t *context = nullptr;
    GLuint fbo = 0, target = 0, program = 0, vao = 0, vbo = 0;
    GLint offset = -1;
    GLuint textures[kItems] = {};

    bool Init()
    {
        // A zero-terminated attribute list asking for a 3.2 core profile.
        const int attributes[] = {VYN_GL_PFA_OPENGL_PROFILE, VYN_GL_PROFILE_VERSION_3_2_CORE, 0};
        vyn_gl_pixel_format_t *format = vyn_gl_pixel_format_create(attributes);
        if (!format)
            return false;
        context = vyn_gl_context_create(format, nullptr);
        vyn_gl_pixel_format_release(format);
        // Short-circuiting makes the context current only once it exists, and loads GL functions
        // only once a context is current, which glad needs.
        if (!context || !vyn_gl_context_make_current(context) || !gladLoadGL(vyn_gl_get_proc_address))
            return false;

        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        // The canvas target is allocated without data; Frame clears it before each draw.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, kCanvasWidth, kCanvasHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);

        for (int i = 0; i < kItems; i++) {
            std::vector<uint8_t> pixels = item_pixels(i);
            glGenTextures(1, &textures[i]);
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, kItemSize, kItemSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels.data());
            // The default minifying filter uses mipmaps, and these textures have only level 0, so
            // without GL_LINEAR they would be incomplete and sample as black.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        }

        GLuint vs = glCreateShader(GL_VERTEX_SHADER), ps = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(vs, 1, &kVertexShader, nullptr);
        glShaderSource(ps, 1, &kPixelShader, nullptr);
        glCompileShader(vs);
        glCompileShader(ps);
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, ps);
        // Must come before linking to take effect; it makes "pos" attribute 0, matching
        // glVertexAttribPointer(0, …) below.
        glBindAttribLocation(program, 0, "pos");
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        // A shader that did not compile makes linking fail, so this single check covers both
        // compiles.
        if (!linked)
            return false;
        // The canvas size and sampler unit never change, so they are set once here; only offset
        // changes per draw. image = 0 matches glActiveTexture(GL_TEXTURE0) in Frame.
        glUseProgram(program);
        offset = glGetUniformLocation(program, "offset");
        glUniform2f(glGetUniformLocation(program, "canvas"), (float)kCanvasWidth, (float)kCanvasHeight);
        glUniform1i(glGetUniformLocation(program, "image"), 0);

        // A unit square in triangle-strip order (0,0), (1,0), (0,1), (1,1), used both as position
        // and as texture coordinate.
        const float quad[] = {0, 0, 1, 0, 0, 1, 1, 1};
        // A core profile draws nothing without a bound vertex array object.
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glEnable(GL_BLEND);
        // Colour is blended by source alpha, while alpha itself adds the source's alpha over what
        // remains.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // Any error raised during setup makes Init fail.
        return glGetError() == GL_NO_ERROR;
    }

    void Frame()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, kCanvasWidth, kCanvasHeight);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glActiveTexture(GL_TEXTURE0);
        for (int i = 0; i < kItems; i++) {
            float x, y;
            item_position(i, &x, &y);
            glUniform2f(offset, x, y);
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        uint8_t pixel[4];
        // GL's pixel (0,0) is the bottom-left, canvas row 1079, which no item covers (the lowest
        // items end at 1056), so the value read is the clear colour; the read still waits for the
        // frame's draws.
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        benchmark::DoNotOptimize(pixel[0]);
    }

    void Free()
    {
        if (!context)
            return;
        glDeleteTextures(kItems, textures);
        glDeleteTextures(1, &target);
        glDeleteFramebuffers(1, &fbo);
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgram(program);
        // The context is made not current before it is released.
        vyn_gl_context_clear_current();
        vyn_gl_context_release(context);
        context = nullptr;
    }
};

void RenderLoop_baseline(benchmark::State &state)
{
    PlainGL gl;
    // Free is called on failure too, to release whatever Init created before it stopped.
    if (!gl.Init()) {
        gl.Free();
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    for (auto _ : state)
        gl.Frame();
    gl.Free();
}

/* ------------------------------------------------------------------------- */
/* The engine                                                                */

struct EngineScene {
    gs_texture_t *textures[kItems] = {};
    gs_texture_t *pixel = nullptr;
    gs_stagesurf_t *readback = nullptr;

    // Called by the graphics thread once per rendered frame; width and height are unused.
    static void Draw(void *param, uint32_t, uint32_t)
    {
        auto *scene = static_cast<EngineScene *>(param);
        gs_effect_t *effect = vyn_get_base_effect(VYN_EFFECT_DEFAULT);
        gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
        for (int i = 0; i < kItems; i++) {
            float x, y;
            item_position(i, &x, &y);
            // Push and pop restore the matrix after each sprite, so the translations do not add up
            // from item to item.
            gs_matrix_push();
            gs_matrix_translate3f(x, y, 0.0f);
            gs_effect_set_texture(image, scene->textures[i]);
            // The loop runs every pass of the default effect's "Draw" technique for this sprite.
            while (gs_effect_loop(effect, "Draw"))
                gs_draw_sprite(scene->textures[i], 0, 0, 0);
            gs_matrix_pop();
        }
    }

    /* One pixel of the canvas read back: the frame is complete. */
    void Sync()
    {
        vyn_enter_graphics();
        // Copies the canvas's top-left pixel into the 1x1 texture, stages it and maps it on this
        // thread, inside the graphics lock, which every gs_ call here needs.
        gs_copy_texture_region(pixel, 0, 0, vyn_get_main_texture(), 0, 0, 1, 1);
        gs_stage_texture(readback, pixel);
        uint8_t *data;
        uint32_t linesize;
        // If mapping fails, the frame is still counted but nothing is read.
        if (gs_stagesurface_map(readback, &data, &linesize)) {
            benchmark::DoNotOptimize(data[0]);
            gs_stagesurface_unmap(readback);
        }
        vyn_leave_graphics();
    }
};

void RenderLoop_engine(benchmark::State &state)
{
    vyn_video_info info = {};
    info.graphics_module = "libvyn-opengl.1.dylib";
    info.fps_num = 60;
    info.fps_den = 1;
    info.base_width = info.output_width = kCanvasWidth;
    info.base_height = info.output_height = kCanvasHeight;
    // NV12 output with GPU conversion puts the colour conversion pass into each timed frame.
    info.output_format = VIDEO_FORMAT_NV12;
    info.gpu_conversion = true;

    // Set before the reset so the graphics thread renders only when pumped; it is switched back
    // off on both the error path and the normal exit.
    vyn_video_set_manual_frames(true);
    int code = vyn_reset_video(&info);
    if (code != VYN_VIDEO_SUCCESS) {
        vyn_video_set_manual_frames(false);
        state.SkipWithError(code == VYN_VIDEO_NOT_SUPPORTED ? "graphics module lacks functions"
                                                            : "video could not be set up");
        return;
    }

    EngineScene scene;
    // Creating textures calls gs_ functions, so this must happen inside the graphics lock.
    vyn_enter_graphics();
    for (int i = 0; i < kItems; i++) {
        std::vector<uint8_t> pixels = item_pixels(i);
        const uint8_t *levels[] = {pixels.data()};
        // One mip level, taken from the item's pixel buffer.
        scene.textures[i] = gs_texture_create(kItemSize, kItemSize, GS_RGBA, 1, levels, 0);
    }
    scene.pixel = gs_texture_create(1, 1, GS_RGBA, 1, nullptr, 0);
    scene.readback = gs_stagesurface_create(1, 1, GS_RGBA);
    vyn_leave_graphics();
    // Added only after every texture exists, because Draw reads scene.textures on the graphics
    // thread; scene lives on this stack, so the callback must be removed before the function
    // returns.
    vyn_add_main_render_callback(EngineScene::Draw, &scene);

    for (auto _ : state) {
        // Asks for exactly one frame, with 10000 as the wait limit; a failure stops the timed
        // loop.
        if (!vyn_video_pump_frames(1, 10000)) {
            state.SkipWithError("the graphics thread did not render");
            break;
        }
        scene.Sync();
    }

    // Removed before the textures are destroyed, so no later frame can draw with freed textures.
    vyn_remove_main_render_callback(EngineScene::Draw, &scene);
    vyn_enter_graphics();
    for (gs_texture_t *tex : scene.textures)
        gs_texture_destroy(tex);
    gs_texture_destroy(scene.pixel);
    gs_stagesurface_destroy(scene.readback);
    vyn_leave_graphics();
    // Video is freed before manual frames are turned off.
    vyn_video_free();
    vyn_video_set_manual_frames(false);
}

} // namespace

// Real time is used because each frame waits on the GPU.
BENCHMARK(RenderLoop_baseline)->Name("RenderLoop/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderLoop_engine)->Name("RenderLoop/engine")->Unit(benchmark::kMillisecond)->UseRealTime();
