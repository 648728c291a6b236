#pragma once

// Shared pieces of the graphics module's tests: the module loaded the way the
// engine loads it (by file, exports bound through the handle), a log
// recorder, and a fixture that owns a device and holds its context.

#include <gtest/gtest.h>

#include "gl-subsystem.h"
#include "log_capture.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace gl_test
{

// The module's exports, bound once per test process.
struct Module {
#define GL_TEST_EXPORT(result, name, params) result(*name) params = nullptr;
    GS_DEVICE_EXPORTS(GL_TEST_EXPORT)
#undef GL_TEST_EXPORT
    struct gl_windowinfo *(*gl_windowinfo_create)(const struct swapchain_desc *) = nullptr;
    void (*convert_sampler_info)(struct gs_samplerstate *, const struct sampler_desc *) = nullptr;
    bool (*gl_init_face)(GLenum, GLenum, uint32_t, GLenum, GLint, bool, uint32_t, uint32_t, uint32_t,
                         const uint8_t ***) = nullptr;
    void *handle = nullptr;
};

// Loads Contents/PlugIns/libvyn-opengl.so.1 of the bundle once.
const Module &module();

// Records every log line while alive (and passes nothing on).
class LogRecorder
{
public:
    LogRecorder();
    ~LogRecorder();

    std::vector<std::string> lines() const;
    std::vector<std::string> lines_at(int level) const;
    bool contains(const std::string &line) const;
    size_t count(const std::string &line) const;
    void clear();

private:
    struct Lines {
        std::mutex mutex;
        std::vector<std::pair<int, std::string>> lines;
    };
    static void handler(int level, const char *format, va_list args, void *param);
    vyn_test::ScopedLogHandler<Lines> log_;
};

// Makes the test's own OpenGL entry points usable on the current context.
void load_test_gl();

// The size in bytes of a buffer object, read back from the driver.
GLint buffer_size(GLenum target, GLuint buffer);

// A device whose context the test thread holds for the whole test.
class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    const Module &m = module();
    gs_device_t *device = nullptr;
    LogRecorder log;
};

} // namespace gl_test
