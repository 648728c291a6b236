// Shader translation and drawing, each against a plain baseline measured in
// the same run.
//
//   TranslateBuiltInEffects:   every pass of every built-in effect of the
//                              engine translated to GLSL (vertex and pixel).
//   CompileLinkBuiltInEffects: the GLSL of the same passes compiled and
//                              linked by the driver (Mesa's shader cache off).
//   BackendQuads:              10,000 textured 16x16 quads drawn through the
//                              engine's default effect and the module.
//   PlainGLQuads:              the same 10,000 draws in plain OpenGL with the
//                              same program, blend state and texture
//                              state: one uniform upload and one
//                              glDrawArrays each.
//   BackendQuadsAfterUploads:  1,000 draws of a dynamic texture through the
//                              module, each after a new frame was written
//                              into that texture (map and unmap).
//
// Every run of the draws ends with glFinish. The OpenGL calls of the draws
// are counted (the counter wraps the functions the module and this program
// load): a draw whose texture units are already right makes as many calls
// after texture work as without it. The ratios are printed at the end:
// translation should be a small fraction of compile and link; the backend's
// draws should take at most 1.3 times the plain draws. Ratios compare the
// medians when the runs are repeated. A run that leaves an OpenGL error (seen
// by the module, which logs it, or left for glGetError) fails, and so does
// the program: a time for draws that did not draw is no figure. The plain
// draws change the context's state behind the module's back, so the runs
// keep their order (no random interleaving).

#include <benchmark/benchmark.h>

#include "build_location.hpp"
#include "gl-shaderparser.h"
#include "gl_call_counter.hpp"
#include "median_reporter.hpp"

#include <graphics/matrix4.h>
#include <graphics/vec3.h>
#include <graphics/vec4.h>
#include <util/base.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr int kQuads = 10000;
constexpr int kUploadedQuads = 1000;
constexpr uint32_t kTargetSize = 256;
constexpr float kQuadSize = 16.0f;

std::string bundle_dir()
{
    const char *bundle = std::getenv("VYN_BUNDLE_DIR");
    return bundle ? bundle : vyn_test::BesideExecutable(VYN_BENCH_BUNDLE_DIR);
}

// One pass of an effect as the engine hands it to the module: the effect's
// structures, globals, sampler states and functions, the pass's entry
// function named main.
struct PassText {
    std::string name;
    std::string vertex;
    std::string pixel;
};

void cat_tokens(std::string &text, const struct cf_token *first, const struct cf_token *last)
{
    for (const struct cf_token *t = first; t && t <= last && t->type != CFTOKEN_NONE; t++)
        text.append(t->str.array, t->str.len);
}

std::string shader_text(const struct shader_parser &parser, const char *entry)
{
    std::string text;
    for (size_t i = 0; i < parser.num_structs; i++) {
        cat_tokens(text, parser.structs[i].first_token, parser.structs[i].last_token);
        text += "\n\n";
    }
    for (size_t i = 0; i < parser.params.num; i++) {
        const struct shader_var &var = parser.params.array[i];
        text += var.qualifier == SHADER_VAR_CONST ? "const " : "uniform ";
        text += std::string(var.type_name) + " " + var.name;
        if (var.array_count)
            text += "[" + std::to_string(var.array_count) + "]";
        if (var.default_first) {
            text += " = ";
            cat_tokens(text, var.default_first, var.default_last);
        }
        text += ";\n";
    }
    for (size_t i = 0; i < parser.num_samplers; i++) {
        cat_tokens(text, parser.samplers[i].first_token, parser.samplers[i].last_token);
        text += "\n\n";
    }
    for (size_t i = 0; i < parser.num_funcs; i++) {
        const struct shader_func &func = parser.funcs[i];
        bool is_entry = strcmp(func.name, entry) == 0;
        for (const struct cf_token *t = func.decl_token; t <= func.last_token; t++) {
            if (is_entry && t < func.first_token && t->type == CFTOKEN_NAME && strref_cmp(&t->str, func.name) == 0)
                text += "main";
            else
                text.append(t->str.array, t->str.len);
        }
        text += "\n\n";
    }
    return text;
}

std::vector<PassText> builtin_passes()
{
    std::vector<PassText> passes;
    std::filesystem::path dir = bundle_dir() + "/Resources/libvyn/effects";
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() != ".effect")
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();

        struct shader_parser parser;
        shader_parser_init(&parser);
        if (shader_parse_effect(&parser, text.str().c_str(), entry.path().c_str())) {
            for (size_t t = 0; t < parser.num_techniques; t++) {
                const struct shader_technique &tech = parser.techniques[t];
                for (size_t p = 0; p < tech.num_passes; p++) {
                    passes.push_back({entry.path().filename().string() + ":" + tech.name,
                                      shader_text(parser, tech.passes[p].vertex_func),
                                      shader_text(parser, tech.passes[p].pixel_func)});
                }
            }
        }
        shader_parser_free(&parser);
    }
    return passes;
}

std::string translate(const std::string &text, enum gs_shader_type kind)
{
    struct glsl_translator glsp;
    glsl_translator_init(&glsp, kind);
    std::string glsl;
    if (gl_shader_parse(&glsp, text.c_str(), "bench.effect"))
        glsl = glsp.text.array;
    glsl_translator_free(&glsp);
    return glsl;
}

GLuint compile(GLenum kind, const std::string &glsl)
{
    const char *source = glsl.c_str();
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Compiles and links a pair; 0 when either fails.
GLuint build_program(const std::string &vs_glsl, const std::string &ps_glsl)
{
    GLuint vs = compile(GL_VERTEX_SHADER, vs_glsl);
    GLuint ps = compile(GL_FRAGMENT_SHADER, ps_glsl);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, ps);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    glDetachShader(program, vs);
    glDetachShader(program, ps);
    glDeleteShader(vs);
    glDeleteShader(ps);
    if (!linked) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

graphics_t *graphics;
std::vector<PassText> passes;
std::vector<std::pair<std::string, std::string>> translated;

void TranslateBuiltInEffects(benchmark::State &state)
{
    for (auto _ : state) {
        for (const auto &pass : passes) {
            std::string vs = translate(pass.vertex, GS_SHADER_VERTEX);
            std::string ps = translate(pass.pixel, GS_SHADER_PIXEL);
            if (vs.empty() || ps.empty()) {
                state.SkipWithError(("translation failed: " + pass.name).c_str());
                return;
            }
            benchmark::DoNotOptimize(vs.data());
            benchmark::DoNotOptimize(ps.data());
        }
    }
    state.counters["passes"] = static_cast<double>(passes.size());
}

// Errors the module logged (it checks its OpenGL calls and logs each
// failure); the first few are printed.
std::atomic<long> logged_errors{0};

void count_log(int level, const char *format, va_list args, void *)
{
    bool shown = level <= LOG_WARNING;
    if (level <= LOG_ERROR)
        shown = logged_errors.fetch_add(1) < 5;
    if (shown) {
        vfprintf(stderr, format, args);
        fputc('\n', stderr);
    }
}

// Fails the run when its work left an OpenGL error, logged by the module
// or still pending. Call at the end of every benchmark that draws.
class GLErrorCheck
{
public:
    explicit GLErrorCheck(benchmark::State &state) : state_(state), before_(logged_errors.load()) {}
    ~GLErrorCheck()
    {
        GLenum pending = glGetError();
        while (glGetError() != GL_NO_ERROR) {
        }
        long logged = logged_errors.load() - before_;
        if (pending != GL_NO_ERROR || logged > 0) {
            char text[128];
            snprintf(text, sizeof(text), "OpenGL errors: %ld logged by the module, 0x%04x pending", logged,
                     (unsigned)pending);
            state_.SkipWithError(text);
        }
    }

private:
    benchmark::State &state_;
    long before_;
};

void CompileLinkBuiltInEffects(benchmark::State &state)
{
    GLErrorCheck errors(state);
    for (auto _ : state) {
        for (size_t i = 0; i < translated.size(); i++) {
            GLuint program = build_program(translated[i].first, translated[i].second);
            if (!program) {
                state.SkipWithError(("compile or link failed: " + passes[i].name).c_str());
                return;
            }
            glDeleteProgram(program);
        }
    }
    state.counters["passes"] = static_cast<double>(passes.size());
}

struct vertex_data *quad_data()
{
    auto *data = static_cast<struct vertex_data *>(bzalloc(sizeof(struct vertex_data)));
    data->count = 4;
    data->points = static_cast<struct vec3 *>(bzalloc(4 * sizeof(struct vec3)));
    vec3_set(&data->points[0], 0.0f, 0.0f, 0.0f);
    vec3_set(&data->points[1], kQuadSize, 0.0f, 0.0f);
    vec3_set(&data->points[2], 0.0f, kQuadSize, 0.0f);
    vec3_set(&data->points[3], kQuadSize, kQuadSize, 0.0f);
    data->uv_count = 1;
    data->uv_arrays = static_cast<struct gs_tvertarray *>(bzalloc(sizeof(struct gs_tvertarray)));
    const float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    data->uv_arrays[0].width = 2;
    data->uv_arrays[0].data = bmemdup(uvs, sizeof(uvs));
    return data;
}

std::vector<uint8_t> checker()
{
    std::vector<uint8_t> texels(16 * 16 * 4);
    for (size_t i = 0; i < texels.size(); i++)
        texels[i] = static_cast<uint8_t>((i / 4 + i / 64) % 2 ? 255 : 40);
    return texels;
}

// OpenGL calls per draw of each draw benchmark, by name.
std::map<std::string, double> calls_per_draw;

// Counts the calls of the draws alone: work between them is left out.
class DrawCalls
{
public:
    void draw(std::function<void()> draw)
    {
        uint64_t before = gl_test::gl_call_total();
        draw();
        calls_ += gl_test::gl_call_total() - before;
        draws_++;
    }
    void report(benchmark::State &state, const char *name)
    {
        double per_draw = draws_ ? static_cast<double>(calls_) / static_cast<double>(draws_) : 0.0;
        state.counters["gl_calls_per_draw"] = per_draw;
        calls_per_draw[name] = per_draw;
    }

private:
    uint64_t calls_ = 0;
    uint64_t draws_ = 0;
};

// The engine's default effect drawing `tex` (which it takes) into a render
// target with a quad of kQuadSize.
struct BackendDraw {
    explicit BackendDraw(gs_texture_t *drawn) : tex(drawn)
    {
        std::string path = bundle_dir() + "/Resources/libvyn/effects/default.effect";
        effect = gs_effect_create_from_file(path.c_str(), nullptr);
        target = gs_texture_create(kTargetSize, kTargetSize, GS_RGBA_UNORM, 1, nullptr, GS_RENDER_TARGET);
        vb = gs_vertexbuffer_create(quad_data(), 0);
        if (!ready())
            return;

        gs_set_render_target(target, nullptr);
        gs_set_viewport(0, 0, kTargetSize, kTargetSize);
        gs_ortho(0.0f, (float)kTargetSize, 0.0f, (float)kTargetSize, -100.0f, 100.0f);
        gs_set_cull_mode(GS_NEITHER);
        gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), tex);
        technique = gs_effect_get_technique(effect, "Draw");
        gs_technique_begin(technique);
        gs_technique_begin_pass(technique, 0);
        gs_load_vertexbuffer(vb);
        gs_load_indexbuffer(nullptr);
    }
    ~BackendDraw()
    {
        if (technique) {
            gs_technique_end_pass(technique);
            gs_technique_end(technique);
        }
        gs_load_vertexbuffer(nullptr);
        gs_set_render_target(nullptr, nullptr);
        gs_vertexbuffer_destroy(vb);
        gs_texture_destroy(target);
        gs_texture_destroy(tex);
    }
    bool ready() const { return effect && tex && target && vb; }

    // Whether the quad shows the checker: its second texel is opaque white
    // (a texture sampled while not bound would be black).
    bool shows_texture() const
    {
        gs_stagesurf_t *stage = gs_stagesurface_create(kTargetSize, kTargetSize, GS_RGBA_UNORM);
        uint8_t *data;
        uint32_t linesize;
        bool white = false;
        gs_stage_texture(stage, target);
        if (stage && gs_stagesurface_map(stage, &data, &linesize)) {
            white = data[4] == 255 && data[5] == 255 && data[6] == 255;
            gs_stagesurface_unmap(stage);
        }
        gs_stagesurface_destroy(stage);
        return white;
    }

    gs_texture_t *tex;
    gs_effect_t *effect = nullptr;
    gs_texture_t *target = nullptr;
    gs_vertbuffer_t *vb = nullptr;
    gs_technique_t *technique = nullptr;
};

// Writes the checker into a dynamic texture of 16x16, as a new frame.
bool upload(gs_texture_t *tex, const std::vector<uint8_t> &texels)
{
    uint8_t *data;
    uint32_t linesize;
    if (!gs_texture_map(tex, &data, &linesize))
        return false;
    for (size_t y = 0; y < 16; y++)
        memcpy(data + y * linesize, texels.data() + y * 64, 64);
    gs_texture_unmap(tex);
    return true;
}

// Draws the checker through the module `quads` times a run; with `uploads`,
// each draw comes after the checker was written into the drawn texture.
void backend_quads(benchmark::State &state, int quads, bool uploads, const char *name)
{
    GLErrorCheck errors(state);
    std::vector<uint8_t> texels = checker();
    const uint8_t *levels[1] = {texels.data()};
    BackendDraw backend(uploads ? gs_texture_create(16, 16, GS_RGBA_UNORM, 1, nullptr, GS_DYNAMIC)
                                : gs_texture_create(16, 16, GS_RGBA_UNORM, 1, levels, 0));
    if (!backend.ready() || (uploads && !upload(backend.tex, texels))) {
        state.SkipWithError("set-up failed");
        return;
    }

    // the first draw links the program and loads the texture unit
    gs_draw(GS_TRISTRIP, 0, 0);
    DrawCalls calls;
    for (auto _ : state) {
        for (int i = 0; i < quads; i++) {
            if (uploads && !upload(backend.tex, texels)) {
                state.SkipWithError("the texture does not map");
                return;
            }
            calls.draw([] { gs_draw(GS_TRISTRIP, 0, 0); });
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * quads);
    calls.report(state, name);
    if (!backend.shows_texture())
        state.SkipWithError("the quads do not show the texture");
}

void BackendQuads(benchmark::State &state)
{
    backend_quads(state, kQuads, false, "BackendQuads");
}

void BackendQuadsAfterUploads(benchmark::State &state)
{
    backend_quads(state, kUploadedQuads, true, "BackendQuadsAfterUploads");
}

void PlainGLQuads(benchmark::State &state)
{
    // the program of the default effect's Draw pass, as the module makes it
    std::string vs, ps;
    for (size_t i = 0; i < passes.size(); i++) {
        if (passes[i].name == "default.effect:Draw") {
            vs = translated[i].first;
            ps = translated[i].second;
        }
    }
    GLErrorCheck errors(state);
    GLuint program = vs.empty() ? 0 : build_program(vs, ps);
    if (!program) {
        state.SkipWithError("no program");
        return;
    }

    std::vector<uint8_t> texels = checker();
    GLuint tex, target, fbo, vao, buffers[2];
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // the sampling state the module gives the texture (the effect's linear
    // clamping sampler on one level, no anisotropy, no sRGB decoding)
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (GLAD_GL_EXT_texture_filter_anisotropic)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTargetSize, kTargetSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glViewport(0, 0, kTargetSize, kTargetSize);
    // the engine's default blend state, which the backend draws with
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);

    struct vertex_data *data = quad_data();
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, 4 * sizeof(struct vec3), data->points, GL_STATIC_DRAW);
    glVertexAttribPointer(glGetAttribLocation(program, "_input_attrib0"), 4, GL_FLOAT, GL_TRUE, 0, nullptr);
    glEnableVertexAttribArray(glGetAttribLocation(program, "_input_attrib0"));
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, 8 * sizeof(float), data->uv_arrays[0].data, GL_STATIC_DRAW);
    glVertexAttribPointer(glGetAttribLocation(program, "_input_attrib1"), 2, GL_FLOAT, GL_TRUE, 0, nullptr);
    glEnableVertexAttribArray(glGetAttribLocation(program, "_input_attrib1"));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    gs_vertex_data_destroy(data);

    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glUniform1i(glGetUniformLocation(program, "image"), 0);
    const float white[4] = {1, 1, 1, 1};
    glUniform4fv(glGetUniformLocation(program, "color"), 1, white);
    GLint viewproj = glGetUniformLocation(program, "ViewProj");
    struct matrix4 matrix;
    matrix4_identity(&matrix);
    matrix.x.x = 2.0f / kTargetSize;
    matrix.y.y = 2.0f / kTargetSize;
    matrix.t.x = -1.0f;
    matrix.t.y = -1.0f;

    DrawCalls calls;
    for (auto _ : state) {
        for (int i = 0; i < kQuads; i++) {
            calls.draw([&] {
                glUniformMatrix4fv(viewproj, 1, GL_TRUE, &matrix.x.x);
                glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            });
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
    calls.report(state, "PlainGLQuads");

    glEnable(GL_CULL_FACE);
    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(2, buffers);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &target);
    glDeleteTextures(1, &tex);
    glDeleteProgram(program);
}

std::optional<double> real_time(const benchmark::BenchmarkReporter::Run &run)
{
    return run.GetAdjustedRealTime();
}

void print_ratio(const MedianReporter &reporter, const char *run, const char *baseline, const char *target)
{
    std::optional<double> a = reporter.find(run), b = reporter.find(baseline);
    if (!a || !b || *b <= 0) {
        printf("%s / %s: no ratio (a run failed or did not run)\n", run, baseline);
        return;
    }
    printf("%s / %s: time ratio %.3f (%s)\n", run, baseline, *a / *b, target);
}

void print_calls(const char *run, const char *baseline, const char *target)
{
    auto a = calls_per_draw.find(run), b = calls_per_draw.find(baseline);
    if (a == calls_per_draw.end() || b == calls_per_draw.end()) {
        printf("%s / %s: no call counts (a run failed)\n", run, baseline);
        return;
    }
    printf("%s / %s: %.2f / %.2f OpenGL calls per draw (%s)\n", run, baseline, a->second, b->second, target);
}

} // namespace

BENCHMARK(TranslateBuiltInEffects)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CompileLinkBuiltInEffects)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BackendQuads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BackendQuadsAfterUploads)->Unit(benchmark::kMillisecond)->UseRealTime();
// last: it changes the context's state behind the module's back
BENCHMARK(PlainGLQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // every compile is a real one
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);

    for (int i = 1; i < argc; i++) {
        if (strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0 &&
            strcmp(argv[i], "--benchmark_enable_random_interleaving=false") != 0) {
            fprintf(stderr, "the draws run in their order: the plain draws change the module's context state\n");
            return 2;
        }
    }
    base_set_log_handler(count_log, nullptr);

    benchmark::Initialize(&argc, argv);
    std::string module = bundle_dir() + "/PlugIns/libvyn-opengl.so.1";
    if (gs_create(&graphics, module.c_str(), 0) != GS_SUCCESS) {
        fprintf(stderr, "cannot create the graphics subsystem with %s (set VYN_BUNDLE_DIR)\n", module.c_str());
        return 1;
    }
    gs_enter_context(graphics);
    if (!gladLoadGL(vyn_gl_get_proc_address))
        return 1;

    passes = builtin_passes();
    for (const auto &pass : passes)
        translated.emplace_back(translate(pass.vertex, GS_SHADER_VERTEX), translate(pass.pixel, GS_SHADER_PIXEL));
    printf("%zu passes of the built-in effects\n", passes.size());

    MedianReporter reporter(real_time);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratio(reporter, "TranslateBuiltInEffects/real_time", "CompileLinkBuiltInEffects/real_time",
                "translation should be a small fraction");
    print_ratio(reporter, "BackendQuads/real_time", "PlainGLQuads/real_time", "target <= 1.30");
    print_calls("BackendQuads", "PlainGLQuads", "the module's checks and state per draw");
    print_calls("BackendQuadsAfterUploads", "BackendQuads",
                "target: equal, texture work adds no call to the next draw");

    gs_leave_context();
    gs_destroy(graphics);
    benchmark::Shutdown();
    if (logged_errors.load() > 0)
        fprintf(stderr, "%ld OpenGL errors in all\n", logged_errors.load());
    return reporter.any_failed() || logged_errors.load() > 0 ? 1 : 0;
}
