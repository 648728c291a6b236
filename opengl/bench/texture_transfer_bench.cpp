// Texture upload and read-back throughput of the module against the same
// OpenGL calls made directly, on one device in the same run.
//
//   DynamicTextureUpload: map, fill 1920x1080 BGRA, unmap (the upload).
//   DirectTexSubImage2D:  glTexSubImage2D of the same pixels from memory.
//   StageReadback:        stage a 1920x1080 BGRA texture, map (the pixels are
//                         then readable like the direct call's), unmap.
//   DirectReadPixels:     glReadPixels of the same texture into memory.
//
// Each run ends with glFinish, so the copies are complete. The ratios of the
// module to the direct calls are printed at the end (target: at least 0.8).

#include <benchmark/benchmark.h>

#include "gl-subsystem.h"
#include "median_reporter.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Computed in size_t: 1920 × 1080 × 4 bytes per BGRA pixel gives 8,294,400 bytes per frame, the
// amount every benchmark moves per iteration.
constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;

// One function pointer per export listed by GS_DEVICE_EXPORTS, each null until open_device looks
// it up with dlsym; the benchmarks reach the module only through these pointers.
struct Module {
#define BENCH_EXPORT(result, name, params) result(*name) params = nullptr;
    GS_DEVICE_EXPORTS(BENCH_EXPORT)
#undef BENCH_EXPORT
};

// Shared by all four benchmarks: device comes from open_device, frame holds the source pixels and
// readback receives the direct read-back.
Module module;
gs_device_t *device;
std::vector<uint8_t> frame(kFrameBytes), readback(kFrameBytes);

// Loads the module, binds its exports, creates one device, enters its context and loads the GL
// entry points for the direct calls, so module and direct benchmarks run on the same context; any
// failure returns false and main exits with 1.
bool open_device()
{
    const char *bundle = std::getenv("VYN_BUNDLE_DIR");
    // Without VYN_BUNDLE_DIR the bare name is passed, so dlopen searches its default library
    // paths.
    std::string path = bundle ? std::string(bundle) + "/PlugIns/libvyn-opengl.so.1" : "libvyn-opengl.so.1";
    void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        fprintf(stderr, "cannot load %s (set VYN_BUNDLE_DIR): %s\n", path.c_str(), dlerror());
        return false;
    }
// Each export is looked up by its stringized name.
#define BENCH_BIND(result, name, params) module.name = reinterpret_cast<result(*) params>(dlsym(handle, #name));
    GS_DEVICE_EXPORTS(BENCH_BIND)
#undef BENCH_BIND

    if (module.device_create(&device, 0) != GS_SUCCESS)
        return false;
    // The context stays entered until main leaves it after all runs, so the direct GL calls in the
    // benchmarks go to the device's context.
    module.device_enter_context(device);
    if (!gladLoadGL(vyn_gl_get_proc_address))
        return false;
    // Fills the frame with the low byte of i × 13, e.g. i = 20 gives 260, stored as 4, so the
    // pixels are not uniform.
    for (size_t i = 0; i < frame.size(); i++)
        frame[i] = static_cast<uint8_t>(i * 13);
    return true;
}

// The texture is made once outside the timed loop; each iteration maps it, copies a whole frame,
// unmaps, and waits with glFinish so the time covers the transfer.
void DynamicTextureUpload(benchmark::State &state)
{
    gs_texture_t *tex = module.device_texture_create(device, kWidth, kHeight, GS_BGRA, 1, nullptr, GS_DYNAMIC);
    for (auto _ : state) {
        uint8_t *ptr;
        uint32_t linesize;
        // SkipWithError marks the run as errored, so MedianReporter counts it as failed and
        // print_ratio prints no ratio for the pair.
        if (!module.gs_texture_map(tex, &ptr, &linesize)) {
            state.SkipWithError("map failed");
            break;
        }
        memcpy(ptr, frame.data(), kFrameBytes);
        module.gs_texture_unmap(tex);
        glFinish();
    }
    // The library turns this into the bytes_per_second counter read by throughput, e.g. 100
    // iterations count 829,440,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
    module.gs_texture_destroy(tex);
}

void DirectTexSubImage2D(benchmark::State &state)
{
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Storage is allocated once without data, so the loop times only the sub-image upload.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    for (auto _ : state) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
        glFinish();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &tex);
}

// The texture starts with frame's pixels; each iteration copies it into the staging surface, maps
// it, reads one byte, unmaps and waits for the GPU.
void StageReadback(benchmark::State &state)
{
    const uint8_t *data[] = {frame.data()};
    gs_texture_t *tex = module.device_texture_create(device, kWidth, kHeight, GS_BGRA, 1, data, GS_RENDER_TARGET);
    gs_stagesurf_t *stage = module.device_stagesurface_create(device, kWidth, kHeight, GS_BGRA);
    for (auto _ : state) {
        module.device_stage_texture(device, stage, tex);
        uint8_t *ptr;
        uint32_t linesize;
        if (!module.gs_stagesurface_map(stage, &ptr, &linesize)) {
            state.SkipWithError("map failed");
            break;
        }
        // Reads the first byte of the last row; DoNotOptimize keeps that read from being dropped.
        benchmark::DoNotOptimize(ptr[linesize * (kHeight - 1)]);
        module.gs_stagesurface_unmap(stage);
        glFinish();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
    module.gs_stagesurface_destroy(stage);
    module.gs_texture_destroy(tex);
}

void DirectReadPixels(benchmark::State &state)
{
    GLuint tex, fbo;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, frame.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Attaching the texture to a read framebuffer is what lets glReadPixels read it.
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    for (auto _ : state) {
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, readback.data());
        glFinish();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
}

// Each run's throughput, the median of its repetitions when repeated.
std::optional<double> throughput(const benchmark::BenchmarkReporter::Run &run)
{
    // The counter exists only for runs that set bytes processed; others give no figure.
    auto it = run.counters.find("bytes_per_second");
    if (it == run.counters.end())
        return std::nullopt;
    return it->second;
}

void print_ratio(const MedianReporter &reporter, const char *module_run, const char *direct_run)
{
    // find yields nothing for a failed or absent run; the names carry "/real_time" because every
    // benchmark uses UseRealTime.
    std::optional<double> a = reporter.find(module_run), b = reporter.find(direct_run);
    // A zero or negative direct figure is refused, so the division below never divides by zero.
    if (!a || !b || *b <= 0) {
        printf("%s / %s: no ratio (a run failed or did not run)\n", module_run, direct_run);
        return;
    }
    // Bytes per second are printed as MB/s by dividing by 1e6; e.g. 800e6 against 1000e6 prints
    // ratio 0.80, which meets the target.
    printf("%s: %.0f MB/s, %s: %.0f MB/s, ratio %.2f (target >= 0.80)\n", module_run, *a / 1e6, direct_run, *b / 1e6,
           *a / *b);
}

} // namespace

// Wall time includes the glFinish waits; UseRealTime also appends "/real_time" to the run name
// that main looks up.
BENCHMARK(DynamicTextureUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DirectTexSubImage2D)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StageReadback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DirectReadPixels)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // Consumes the benchmark flags from argv before the device is opened.
    benchmark::Initialize(&argc, argv);
    if (!open_device())
        return 1;

    // The reporter prints each run and keeps its figure, so the ratios can be printed after every
    // benchmark has run.
    MedianReporter reporter(throughput);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratio(reporter, "DynamicTextureUpload/real_time", "DirectTexSubImage2D/real_time");
    print_ratio(reporter, "StageReadback/real_time", "DirectReadPixels/real_time");

    module.device_leave_context(device);
    module.device_destroy(device);
    benchmark::Shutdown();
    // Exits with 1 when any run reported an error, even though the ratios were printed.
    return reporter.any_failed() ? 1 : 0;
}
