/*
 * Loads the graphics module by file and binds its exports by name, once per process, so every test
 * shares one handle. LogRecorder keeps each formatted log line with its level in a mutex-guarded
 * list that its readers copy from. DeviceTest creates a device, enters its context, loads the
 * test's own GL entry points through vyn_gl_get_proc_address and clears the log, so each test sees
 * only its own lines; TearDown leaves the context before destroying the device.
 */
#include "gl_test_support.hpp"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace gl_test
{

static Module load_module()
{
    Module m;
    // the bundle's plug-ins folder, else the test's own run path (which
    // holds the plug-ins folder of the build's bundle)
    const char *bundle = std::getenv("VYN_BUNDLE_DIR");
    // Without VYN_BUNDLE_DIR the bare file name makes dlopen search the run path.
    std::string path = bundle ? std::string(bundle) + "/PlugIns/libvyn-opengl.so.1" : "libvyn-opengl.so.1";

    // RTLD_LOCAL keeps the module's symbols out of the global scope, so they are reached only
    // through dlsym. A failed load is a nonfatal failure and returns a Module whose pointers are
    // all null; DeviceTest::SetUp then stops on its null device_create check.
    m.handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!m.handle) {
        ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
        return m;
    }

// Each export becomes "m.name = dlsym(handle, "name")" cast to its own type; a symbol dlsym cannot
// find leaves that pointer null.
#define GL_TEST_BIND(result, name, params) m.name = reinterpret_cast<result(*) params>(dlsym(m.handle, #name));
    GS_DEVICE_EXPORTS(GL_TEST_BIND)
#undef GL_TEST_BIND
    m.gl_windowinfo_create =
        reinterpret_cast<decltype(m.gl_windowinfo_create)>(dlsym(m.handle, "gl_windowinfo_create"));
    m.convert_sampler_info =
        reinterpret_cast<decltype(m.convert_sampler_info)>(dlsym(m.handle, "convert_sampler_info"));
    m.gl_init_face = reinterpret_cast<decltype(m.gl_init_face)>(dlsym(m.handle, "gl_init_face"));
    return m;
}

const Module &module()
{
    // Initialised once per process; a failed load is never retried.
    static Module m = load_module();
    return m;
}

LogRecorder::LogRecorder() : log_(&LogRecorder::handler) {}

LogRecorder::~LogRecorder() = default;

// param is cast to the recorder's Lines; lines longer than 4095 characters are cut, and the lock
// guards against logging from other threads.
void LogRecorder::handler(int level, const char *format, va_list args, void *param)
{
    auto *self = static_cast<Lines *>(param);
    char text[4096];
    vsnprintf(text, sizeof(text), format, args);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->lines.emplace_back(level, text);
}

std::vector<std::string> LogRecorder::lines() const
{
    std::lock_guard<std::mutex> lock(log_->mutex);
    std::vector<std::string> result;
    for (const auto &line : log_->lines)
        result.push_back(line.second);
    return result;
}

std::vector<std::string> LogRecorder::lines_at(int level) const
{
    std::lock_guard<std::mutex> lock(log_->mutex);
    std::vector<std::string> result;
    for (const auto &line : log_->lines)
        if (line.first == level)
            result.push_back(line.second);
    return result;
}

bool LogRecorder::contains(const std::string &line) const
{
    return count(line) > 0;
}

size_t LogRecorder::count(const std::string &line) const
{
    std::lock_guard<std::mutex> lock(log_->mutex);
    size_t n = 0;
    for (const auto &entry : log_->lines)
        if (entry.second == line)
            n++;
    return n;
}

void LogRecorder::clear()
{
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->lines.clear();
}

void load_test_gl()
{
    // Static, so gladLoadGL runs only on the first call and later calls reuse its result;
    // ASSERT_TRUE returns only from this function, not from the caller's SetUp.
    static bool loaded = gladLoadGL(vyn_gl_get_proc_address) != 0;
    ASSERT_TRUE(loaded);
}

GLint buffer_size(GLenum target, GLuint buffer)
{
    // Stays -1 if the query writes nothing; the target is unbound afterwards, not restored to its
    // earlier binding.
    GLint size = -1;
    glBindBuffer(target, buffer);
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    glBindBuffer(target, 0);
    return size;
}

void DeviceTest::SetUp()
{
    ASSERT_NE(m.device_create, nullptr);
    ASSERT_EQ(m.device_create(&device, 0), GS_SUCCESS);
    ASSERT_NE(device, nullptr);
    m.device_enter_context(device);
    load_test_gl();
    // Drops the lines logged while the device was created and its context entered.
    log.clear();
}

void DeviceTest::TearDown()
{
    // The device is null when SetUp stopped before creating it.
    if (!device)
        return;
    m.device_leave_context(device);
    m.device_destroy(device);
}

} // namespace gl_test
