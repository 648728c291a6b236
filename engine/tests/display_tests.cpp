/*
 * Tests displays against the RecorderVideo fixture. Each test makes a display on a fake window,
 * adds draw callbacks, runs frames with Pump, and checks both what the callbacks saw and the
 * device calls the recorder logged. Callbacks run on the graphics thread, so DrawLog keeps what
 * they saw under a mutex. Calling recorder->Clear() after setup leaves only the calls made by the
 * frames to search. The last two tests run outside the fixture: one with no video set up, and one
 * against a real X window and the OpenGL module, which skips when either is missing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

#include <render/vyn-render.h>

#include "graphics-recorder/recorder_fixture.hpp"
#include "x_screen_lock.hpp"
#include "frame_wait.hpp"

using namespace vyn_graphics_test;

namespace
{

// The draw callbacks run on the graphics thread while the test thread reads them, so writes go
// through mutex.
struct DrawLog {
    std::mutex mutex;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    std::thread::id thread;
    graphics_t *context = nullptr;

    // param is the DrawLog given at registration; records the size, the calling thread and the
    // current graphics context of each draw.
    static void Draw(void *param, uint32_t cx, uint32_t cy)
    {
        auto *self = static_cast<DrawLog *>(param);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->sizes.emplace_back(cx, cy);
        self->thread = std::this_thread::get_id();
        self->context = gs_get_context();
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return sizes.size();
    }
};

// Any non-null native view: the recording module does not look into it.
int fake_window;

// Zeroed first, so fields not set here stay zero.
gs_init_data WindowData(uint32_t cx, uint32_t cy)
{
    gs_init_data data = {};
    data.window.view = &fake_window;
    data.cx = cx;
    data.cy = cy;
    data.format = GS_BGRA;
    data.zsformat = GS_ZS_NONE;
    return data;
}

} // namespace

using Displays = RecorderVideo;

TEST_F(Displays, DrawCallbacksRunEveryFrameOnTheGraphicsThread)
{
    gs_init_data data = WindowData(400, 300);
    vyn_display_t *display = vyn_display_create(&data, 0xff4c4c4c);
    ASSERT_NE(display, nullptr);
    DrawLog log;
    vyn_display_add_draw_callback(display, DrawLog::Draw, &log);
    // Cleared after setup, so the recorder holds only what the two frames did.
    recorder->Clear();

    // Two frames must give exactly two draws, the first at the size of the window data.
    ASSERT_TRUE(Pump(2));
    ASSERT_EQ(log.Count(), 2u);
    EXPECT_EQ(log.sizes[0], std::make_pair(400u, 300u));
    EXPECT_NE(log.thread, std::this_thread::get_id());
    EXPECT_EQ(log.context, vyn_get_graphics());

    // The checks below pass load's index to IndexOf, anchoring them on the swapchain load.
    long load = recorder->IndexOf("device_load_swapchain swapchain");
    ASSERT_NE(load, -1);
    EXPECT_NE(recorder->IndexOf("device_clear 7 0.298039 0.298039 0.298039 1", load), -1);
    EXPECT_NE(recorder->IndexOf("device_ortho 0 400 0 300 -100 100", load), -1);
    EXPECT_NE(recorder->IndexOf("device_set_viewport 0 0 400 300", load), -1);
    EXPECT_EQ(recorder->Find("device_present").size(), 2u);

    vyn_display_remove_draw_callback(display, DrawLog::Draw, &log);
    // After removal a further frame adds no draw.
    ASSERT_TRUE(Pump(1));
    EXPECT_EQ(log.Count(), 2u);
    vyn_display_destroy(display);
    EXPECT_NE(recorder->IndexOf("gs_swapchain_destroy"), -1);
}

TEST_F(Displays, ResizeReachesTheSwapChainAndTheCallbacks)
{
    gs_init_data data = WindowData(400, 300);
    vyn_display_t *display = vyn_display_create(&data, 0);
    ASSERT_NE(display, nullptr);
    DrawLog log;
    vyn_display_add_draw_callback(display, DrawLog::Draw, &log);

    // vyn_display_size reports the new size at once, before any frame has run.
    vyn_display_resize(display, 300, 200);
    uint32_t cx = 0, cy = 0;
    vyn_display_size(display, &cx, &cy);
    EXPECT_EQ(cx, 300u);
    EXPECT_EQ(cy, 200u);

    recorder->Clear();
    ASSERT_TRUE(Pump(2));
    // Over two frames the swapchain is resized only once.
    EXPECT_EQ(recorder->Find("device_resize 300 200").size(), 1u);
    EXPECT_EQ(log.sizes.back(), std::make_pair(300u, 200u));
    // A zero background colour clears to transparent black.
    EXPECT_NE(recorder->IndexOf("device_clear 7 0 0 0 0"), -1);
    vyn_display_destroy(display);
}

TEST_F(Displays, DisabledDisplaysAreNotDrawn)
{
    gs_init_data data = WindowData(64, 64);
    vyn_display_t *display = vyn_display_create(&data, 0xff4c4c4c);
    ASSERT_NE(display, nullptr);
    DrawLog log;
    vyn_display_add_draw_callback(display, DrawLog::Draw, &log);

    EXPECT_TRUE(vyn_display_enabled(display));
    vyn_display_set_enabled(display, false);
    EXPECT_FALSE(vyn_display_enabled(display));
    ASSERT_TRUE(Pump(1));
    // While the display is disabled a frame runs without calling its callback.
    EXPECT_EQ(log.Count(), 0u);

    vyn_display_set_enabled(display, true);
    vyn_display_set_background_color(display, 0xff0000ff);
    // Re-enabling and the colour change both take effect in the next frame.
    recorder->Clear();
    ASSERT_TRUE(Pump(1));
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_NE(recorder->IndexOf("device_clear 7 1 0 0 1"), -1);
    vyn_display_destroy(display);
    // A null display reads as disabled.
    EXPECT_FALSE(vyn_display_enabled(nullptr));
}

TEST_F(Displays, WithoutAWindowNoDisplayIsMade)
{
    gs_init_data data = WindowData(64, 64);
    data.window.view = nullptr;
    EXPECT_EQ(vyn_display_create(&data, 0), nullptr);
    EXPECT_EQ(vyn_display_create(nullptr, 0), nullptr);
    // Destroying null must simply return.
    vyn_display_destroy(nullptr);
}

TEST_F(Displays, DestroyWaitsForTheDrawInProgress)
{
    gs_init_data data = WindowData(64, 64);
    vyn_display_t *display = vyn_display_create(&data, 0);
    ASSERT_NE(display, nullptr);
    BlockingCall blocking;
    vyn_display_add_draw_callback(display, BlockingCall::Draw, &blocking);

    // The frame runs on its own thread, because its draw callback blocks inside BlockingCall.
    auto frame = std::async(std::launch::async, [this] { return Pump(1); });
    ASSERT_TRUE(blocking.WaitInside());
    // destroy captures finished at the moment destroy returns, which shows whether the draw had
    // ended by then.
    auto destroy = std::async(std::launch::async, [&] {
        vyn_display_destroy(display);
        return blocking.finished.load();
    });
    // Destroy must still be blocked 100 ms later, while the draw is held.
    EXPECT_EQ(destroy.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    blocking.Release();
    EXPECT_TRUE(destroy.get());
    EXPECT_TRUE(frame.get());
}

TEST_F(Displays, MainTextureDrawsTheCanvasIntoTheDisplay)
{
    gs_init_data data = WindowData(640, 360);
    vyn_display_t *display = vyn_display_create(&data, 0xff4c4c4c);
    ASSERT_NE(display, nullptr);
    struct Preview {
        // Pushes viewport and projection, maps the 1280x720 canvas onto the display's size, draws
        // the main texture, then pops in reverse order so the display's own state is restored.
        static void Draw(void *, uint32_t cx, uint32_t cy)
        {
            gs_viewport_push();
            gs_projection_push();
            gs_ortho(0.0f, 1280.0f, 0.0f, 720.0f, -100.0f, 100.0f);
            gs_set_viewport(0, 0, (int)cx, (int)cy);
            vyn_render_main_texture_src_color_only();
            gs_projection_pop();
            gs_viewport_pop();
        }
    };
    vyn_display_add_draw_callback(display, Preview::Draw, nullptr);
    recorder->Clear();
    ASSERT_TRUE(Pump(1));

    long load = recorder->IndexOf("device_load_swapchain swapchain");
    ASSERT_NE(load, -1);
    // The draw and viewport checks are anchored on the blend call, after the swapchain load.
    long blend = recorder->IndexOf("device_blend_function_separate 1 5 0 1", load);
    ASSERT_NE(blend, -1);
    EXPECT_NE(recorder->IndexOf("device_draw 4 0 0 verts=4 size=1280x720", blend), -1);
    EXPECT_NE(recorder->IndexOf("device_set_viewport 0 0 640 360", blend), -1);
    vyn_display_destroy(display);
}

// No fixture is used, so no video is set up.
TEST(DisplaysWithoutVideo, CreateAnswersNull)
{
    CapturedLog log;
    gs_init_data data = WindowData(64, 64);
    EXPECT_EQ(vyn_display_create(&data, 0), nullptr);
    EXPECT_TRUE(log.Contains("vyn_display_create: video is not set up"));
}

// A display on an X window with the OpenGL module. The module must implement
// every function; until it does, the test skips.
TEST(DisplaysOnX11, DrawOnTheGraphicsThreadAndFollowTheWindowSize)
{
    Display *x = XOpenDisplay(nullptr);
    if (!x)
        GTEST_SKIP() << "no X display";
    // Its window would lie over the windows of tests that grab pixels.
    vyn_test::XScreenLock screen;
    // Manual frames are set before the reset, and unset again on every path out of the test that
    // follows it.
    vyn_video_set_manual_frames(true);
    vyn_video_info info = RecorderVideoInfo(640, 360);
    info.graphics_module = "libvyn-opengl.1.dylib";
    int code = vyn_reset_video(&info);
    if (code != VYN_VIDEO_SUCCESS) {
        XCloseDisplay(x);
        vyn_video_set_manual_frames(false);
        GTEST_SKIP() << "the OpenGL module is not complete here (vyn_reset_video: " << code << ")";
    }

    Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 320, 240, 0, 0, 0);
    XMapWindow(x, window);
    // XSync makes the window exist on the server before the display is made on it.
    XSync(x, False);

    gs_init_data data = WindowData(320, 240);
    // The X window id itself goes in as the native view.
    data.window.view = reinterpret_cast<void *>(window);
    vyn_display_t *display = vyn_display_create(&data, 0xff4c4c4c);
    ASSERT_NE(display, nullptr);

    struct SizeLog {
        DrawLog draws;
        std::vector<std::pair<uint32_t, uint32_t>> device_sizes;
        // Besides the callback's size, stores the size the graphics device reports inside the
        // draw.
        static void Draw(void *param, uint32_t cx, uint32_t cy)
        {
            auto *self = static_cast<SizeLog *>(param);
            DrawLog::Draw(&self->draws, cx, cy);
            uint32_t w = 0, h = 0;
            gs_get_size(&w, &h);
            self->device_sizes.emplace_back(w, h);
        }
    };
    SizeLog log;
    vyn_display_add_draw_callback(display, SizeLog::Draw, &log);
    ASSERT_TRUE(vyn_video_pump_frames(2, vyn_test::kFrameWaitMs));
    ASSERT_EQ(log.draws.Count(), 2u);
    EXPECT_NE(log.draws.thread, std::this_thread::get_id());
    EXPECT_EQ(log.draws.sizes.back(), std::make_pair(320u, 240u));

    XResizeWindow(x, window, 400, 300);
    XSync(x, False);
    // The display is resized by hand after the window; both the callback size and the device size
    // must follow it.
    vyn_display_resize(display, 400, 300);
    ASSERT_TRUE(vyn_video_pump_frames(2, vyn_test::kFrameWaitMs));
    EXPECT_EQ(log.draws.sizes.back(), std::make_pair(400u, 300u));
    EXPECT_EQ(log.device_sizes.back(), std::make_pair(400u, 300u));

    // The display goes before the video, and the video before the X window it drew into.
    vyn_display_destroy(display);
    vyn_video_free();
    vyn_video_set_manual_frames(false);
    XDestroyWindow(x, window);
    XCloseDisplay(x);
}
