// Device creation, identity, context entry and timers.

#include "gl_test_support.hpp"

#include <cstdlib>

using namespace gl_test;

TEST(Device, CreateLogsTheLoadAndLeavesNoContextCurrent)
{
    const Module &m = module();
    LogRecorder log;
    gs_device_t *device = nullptr;

    // Adapter 0; on success the device pointer is written.
    ASSERT_EQ(m.device_create(&device, 0), GS_SUCCESS);
    ASSERT_NE(device, nullptr);

    // The first four info lines come in a fixed order: a separator, the start line, the adapter
    // line and the version line.
    auto info = log.lines_at(LOG_INFO);
    ASSERT_GE(info.size(), 4u);
    EXPECT_EQ(info[0], "---------------------------------");
    EXPECT_EQ(info[1], "Initializing OpenGL...");
    EXPECT_EQ(info[2].rfind("Loading up OpenGL on adapter ", 0), 0u) << info[2];
    EXPECT_NE(info[2].find("llvmpipe"), std::string::npos) << info[2];
    EXPECT_EQ(info[3].rfind("OpenGL loaded successfully, version ", 0), 0u) << info[3];
    EXPECT_NE(info[3].find(", shading language "), std::string::npos);
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());

    // Creation releases its context, so callers must enter the context before issuing GL calls of
    // their own.
    EXPECT_EQ(vyn_gl_context_current(), nullptr);
    EXPECT_EQ(m.device_get_device_obj(device), device->platform->context);
    EXPECT_NE(device->empty_vertex_array, 0u);
    // Mesa offers ARB_copy_image
    EXPECT_EQ(device->copy_mode, GL_COPY_MODE_ARB);

    // the default sampler: point filtering, border addressing, one reference
    ASSERT_NE(device->default_sampler, nullptr);
    EXPECT_EQ(device->default_sampler->min_filter, GL_NEAREST_MIPMAP_NEAREST);
    EXPECT_EQ(device->default_sampler->mag_filter, GL_NEAREST);
    EXPECT_EQ(device->default_sampler->address_u, GL_CLAMP_TO_BORDER);
    EXPECT_EQ(device->default_sampler->address_w, GL_CLAMP_TO_BORDER);
    // The device holds the single reference to its default sampler.
    EXPECT_EQ(device->default_sampler->ref_count, 1);

    m.device_enter_context(device);
    EXPECT_EQ(vyn_gl_context_current(), device->platform->context);
    m.device_leave_context(device);
    EXPECT_EQ(vyn_gl_context_current(), nullptr);

    m.device_destroy(device);
    // Destroying null is accepted.
    m.device_destroy(nullptr);
}

TEST(Device, Identity)
{
    const Module &m = module();
    EXPECT_STREQ(m.device_get_name(), "OpenGL");
    EXPECT_EQ(m.device_get_type(), 1);
    EXPECT_STREQ(m.device_preprocessor_name(), "_OPENGL");
    EXPECT_TRUE(m.device_shared_texture_available());
}

// Runs in a child process: Mesa reads the version override once per process.
static void create_with_old_opengl()
{
    // The override must be set before the driver first reads it, which is why this runs in a fresh
    // child process.
    setenv("MESA_GL_VERSION_OVERRIDE", "3.2", 1);
    LogRecorder log;
    // A non-null sentinel proves that a failed create writes null rather than leaving the pointer
    // untouched.
    gs_device_t *device = reinterpret_cast<gs_device_t *>(1);
    int result = module().device_create(&device, 0);

    auto errors = log.lines_at(LOG_ERROR);
    bool lines = errors.size() == 2 && errors[0] == "vyn-studio requires OpenGL version 3.3 or higher." &&
                 errors[1] == "device_create (GL) failed";
    bool cleared = vyn_gl_context_current() == nullptr;
    // The exit code folds every check into one value, because only the code crosses back to the
    // parent test.
    std::exit(result == GS_ERROR_NOT_SUPPORTED && device == nullptr && lines && cleared ? 0 : 1);
}

TEST(Device, OpenGLBelow33IsNotSupported)
{
    // The threadsafe style re-runs the test binary for the child, so the version override applies
    // to a process that has not loaded the driver yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(create_with_old_opengl(), ::testing::ExitedWithCode(0), "");
}

class DeviceTimer : public DeviceTest
{
};

TEST_F(DeviceTimer, MeasuresTheSpanBetweenBeginAndEnd)
{
    gs_timer_t *timer = m.device_timer_create(device);
    ASSERT_NE(timer, nullptr);

    m.gs_timer_begin(timer);
    gs_texture_t *tex = m.device_texture_create(device, 512, 512, GS_RGBA, 1, nullptr, 0);
    glFinish();
    m.gs_timer_end(timer);
    m.gs_texture_destroy(tex);

    // All bits set, so a value the call never wrote fails the bound below.
    uint64_t ticks = ~0ull;
    EXPECT_TRUE(m.gs_timer_get_data(timer, &ticks));
    EXPECT_LT(ticks, 10'000'000'000ull); // a real difference, not an unwritten value
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty()) << log.lines_at(LOG_ERROR)[0];

    m.gs_timer_destroy(timer);
    m.gs_timer_destroy(nullptr);
}

TEST_F(DeviceTimer, FailedReadIsReportedAndLeavesTicksAlone)
{
    gs_timer_t *timer = m.device_timer_create(device);
    ASSERT_NE(timer, nullptr);

    // no timestamp was ever written into the queries: the reads fail
    uint64_t ticks = 12345;
    EXPECT_FALSE(m.gs_timer_get_data(timer, &ticks));
    // A failed read leaves the caller's value untouched.
    EXPECT_EQ(ticks, 12345u);
    EXPECT_FALSE(log.lines_at(LOG_ERROR).empty());

    m.gs_timer_destroy(timer);
}

TEST_F(DeviceTimer, RangeIsNeverDisjointAndCountsNanoseconds)
{
    EXPECT_EQ(m.device_timer_range_create(device), nullptr);
    bool disjoint = true;
    uint64_t frequency = 0;
    // No range object is needed; a null range still reports data that is not disjoint, with a
    // frequency of 1000000000 ticks per second.
    EXPECT_TRUE(m.gs_timer_range_get_data(nullptr, &disjoint, &frequency));
    EXPECT_FALSE(disjoint);
    EXPECT_EQ(frequency, 1000000000u);
}

TEST_F(DeviceTimer, FlushOnlyWithoutSwapChainAndQueries)
{
    EXPECT_TRUE(m.device_is_present_ready(device));
    EXPECT_FALSE(m.device_is_monitor_hdr(device, nullptr));
    m.device_debug_marker_begin(device, "marker", nullptr);
    m.device_debug_marker_end(device);
    // None of these calls may leave a GL error behind.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
