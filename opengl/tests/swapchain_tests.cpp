// Swap chains on X windows: presenting, resizing from the GUI thread while
// the graphics thread draws, and the resize that arrives after the swap chain
// is gone.

#include "gl_test_support.hpp"

#include <gl/main_queue.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

using namespace gl_test;
using namespace std::chrono_literals;

namespace
{

class XWindow
{
public:
    XWindow(uint32_t width, uint32_t height, int x = 0)
    {
        // With no X display the constructor stops here and window_ stays 0, so the destructor
        // destroys nothing and the bool conversion reports false.
        display_ = static_cast<Display *>(vyn_gl_x_display());
        if (!display_)
            return;
        // The x offset lets a second window sit beside the first: the two-window test puts the
        // 80-pixel-wide window at x 200, clear of the 64-pixel-wide one at x 0.
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, 0, width, height, 0, 0, 0);
        // the window keeps its own pixels off screen, so reading them back
        // does not depend on other windows (of tests running meanwhile)
        XCompositeRedirectWindow(display_, window_, CompositeRedirectAutomatic);
        XMapWindow(display_, window_);
        // XSync waits until the server has handled the create, redirect and map requests, so a
        // swap chain made right after finds a real, mapped window.
        XSync(display_, False);
    }
    ~XWindow()
    {
        // Each release is guarded because an object made without a display holds neither a window
        // nor a display.
        if (window_)
            XDestroyWindow(display_, window_);
        if (display_)
            XSync(display_, False);
    }

    void resize(uint32_t width, uint32_t height)
    {
        XResizeWindow(display_, window_, width, height);
        // The sync makes the server apply the new size before the caller tells the graphics thread
        // to resize its swap chain.
        XSync(display_, False);
    }

    // 0xRRGGBB of a pixel as the X server shows it.
    uint32_t pixel(int x, int y) const
    {
        // The sync makes the server finish every request already sent on this connection before
        // the image is read.
        XSync(display_, False);
        XImage *image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
        // A failed read returns a value with bits above 0xFFFFFF, which no masked pixel can equal,
        // so any colour comparison then fails.
        if (!image)
            return 0xDEADBEEF;
        // Only the low 24 bits are kept, so results compare directly with 0xRRGGBB constants such
        // as 0x00FF00.
        uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return value;
    }

    // The window id travels as a pointer in window.view; the size is passed separately, so a
    // caller may describe a size other than the window's.
    struct swapchain_desc desc(uint32_t width, uint32_t height) const
    {
        struct swapchain_desc desc = {};
        desc.window.view = reinterpret_cast<void *>(window_);
        desc.width = width;
        desc.height = height;
        desc.format = GS_BGRA;
        return desc;
    }

    explicit operator bool() const { return window_ != 0; }

private:
    Display *display_ = nullptr;
    ::Window window_ = 0;
};

// The fixture skips every test when there is no X display, and otherwise gives each test a device
// whose main-thread queue starts drained.
class SwapChain : public DeviceTest
{
protected:
    void SetUp() override
    {
        // The skip comes before DeviceTest::SetUp, so no device is created when there is nothing
        // to present to.
        if (!vyn_gl_x_display())
            GTEST_SKIP() << "no X display";
        DeviceTest::SetUp();
        // Draining the queue here means later vyn_main_queue_pending and vyn_main_queue_run counts
        // only cover work that the test itself queues.
        vyn_main_queue_run();
    }

    // Clears the current render target, then paints its first row.
    void draw(uint32_t width, uint32_t height, uint32_t rgb, uint32_t first_row_rgb)
    {
        glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        glClearColor(((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        // The scissor box starts at GL row 0, so the second clear paints only that row; the
        // present test checks that this row appears at the window's top.
        glScissor(0, 0, static_cast<GLsizei>(width), 1);
        glClearColor(((first_row_rgb >> 16) & 0xFF) / 255.0f, ((first_row_rgb >> 8) & 0xFF) / 255.0f,
                     (first_row_rgb & 0xFF) / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // Scissoring is switched off again so that later clears are not clipped to a single row.
        glDisable(GL_SCISSOR_TEST);
    }
};

} // namespace

// The window is 64x48 and is cleared red with a green GL row 0. After present, X row 0 reads green
// at x 10 and x 63, and rows 1 and 47 read red, so texture row 0 ends up at the top of the window.
TEST_F(SwapChain, PresentShowsTheTextureTopRowAtTheTop)
{
    XWindow window(64, 48);
    auto desc = window.desc(64, 48);
    gs_swapchain_t *swap = m.device_swapchain_create(device, &desc);
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(vyn_gl_context_current(), device->platform->context);

    m.device_load_swapchain(device, swap);
    // Loading the swap chain makes its render texture the render target, and every size query then
    // reports the 64x48 given in the description.
    EXPECT_EQ(m.device_get_render_target(device), swap->windowinfo->render_texture);
    uint32_t cx = 0, cy = 0;
    m.device_get_size(device, &cx, &cy);
    EXPECT_EQ(cx, 64u);
    EXPECT_EQ(cy, 48u);
    EXPECT_EQ(m.device_get_width(device), 64u);
    EXPECT_EQ(m.device_get_height(device), 48u);

    draw(64, 48, 0xFF0000, 0x00FF00);
    m.device_present(device);
    EXPECT_EQ(vyn_gl_context_current(), device->platform->context);

    EXPECT_EQ(window.pixel(10, 0), 0x00FF00u);
    EXPECT_EQ(window.pixel(63, 0), 0x00FF00u);
    EXPECT_EQ(window.pixel(10, 1), 0xFF0000u);
    EXPECT_EQ(window.pixel(10, 47), 0xFF0000u);

    m.device_update_color_space(device);
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
    EXPECT_TRUE(log.lines_at(LOG_WARNING).empty());

    // Destroying the loaded swap chain also clears the device's current swap chain pointer.
    m.gs_swapchain_destroy(swap);
    EXPECT_EQ(device->current_swapchain, nullptr);
    m.gs_swapchain_destroy(nullptr);
}

TEST_F(SwapChain, TwoWindowsPresentWhileTheGuiThreadResizesOne)
{
    XWindow window_a(64, 48), window_b(80, 60, 200);
    auto desc_a = window_a.desc(64, 48);
    auto desc_b = window_b.desc(80, 60);
    gs_swapchain_t *a = m.device_swapchain_create(device, &desc_a);
    gs_swapchain_t *b = m.device_swapchain_create(device, &desc_b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The creating thread leaves the context so that the graphics thread can enter it.
    m.device_leave_context(device);

    // The mutex guards every shared flag below: frames counts finished loops, resize_requested
    // hands over one resize, and the reported size is written by the graphics thread and read
    // here.
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    bool stop = false;
    bool resize_requested = false;
    bool resized = false;
    uint32_t reported_cx = 0, reported_cy = 0;

    std::thread graphics([&] {
        for (;;) {
            bool resize_now;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop)
                    return;
                // The request is taken and cleared under the lock, so each request leads to
                // exactly one device_resize.
                resize_now = resize_requested;
                resize_requested = false;
            }

            // The context is entered and left once per frame, so between frames render_size can
            // lock the context from this thread.
            m.device_enter_context(device);
            uint32_t cx, cy;
            m.device_load_swapchain(device, a);
            m.device_get_size(device, &cx, &cy);
            draw(cx, cy, 0xFF0000, 0xFF0000);
            m.device_present(device);

            m.device_load_swapchain(device, b);
            // The resize comes after loading b, so it applies to window B's swap chain and not to
            // A's.
            if (resize_now) {
                m.device_resize(device, 120, 90);
                // The lock is taken after device_resize but before the size is read, so the
                // waiting thread sees reported_cx, reported_cy and resized change together.
                std::lock_guard<std::mutex> lock(mutex);
                m.device_get_size(device, &reported_cx, &reported_cy);
                resized = true;
            }
            // The size is read again, so the frame in which the resize happens is already drawn at
            // 120x90.
            m.device_get_size(device, &cx, &cy);
            draw(cx, cy, 0x0000FF, 0x0000FF);
            m.device_present(device);
            m.device_leave_context(device);

            std::lock_guard<std::mutex> lock(mutex);
            frames++;
            changed.notify_all();
        }
    });

    // The target counts from the current frame count. The wait gives up after 20 s and returns
    // false, so the ASSERT fails instead of hanging.
    auto wait_frames = [&](int count) {
        std::unique_lock<std::mutex> lock(mutex);
        int target = frames + count;
        return changed.wait_for(lock, 20s, [&] { return frames >= target; });
    };

    ASSERT_TRUE(wait_frames(2));

    // the GUI thread resizes window B; the graphics thread resizes its swap chain
    window_b.resize(120, 90);
    {
        std::unique_lock<std::mutex> lock(mutex);
        resize_requested = true;
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return resized; }));
        // device_get_size already reports the new size right after device_resize, even though the
        // render texture is not yet resized.
        EXPECT_EQ(reported_cx, 120u); // the new size at once
        EXPECT_EQ(reported_cy, 90u);
    }

    // the render texture follows once the main thread's queue runs
    auto render_size = [&] {
        // The context lock keeps this read of the render texture from overlapping a frame on the
        // graphics thread.
        vyn_gl_context_lock(device->platform->context);
        auto size = std::pair(b->windowinfo->render_texture->width, b->windowinfo->render_texture->height);
        vyn_gl_context_unlock(device->platform->context);
        return size;
    };
    // The texture is still 80x60 here: its resize is deferred to one job on the main-thread queue,
    // which runs next.
    EXPECT_EQ(render_size(), std::pair(80u, 60u));
    ASSERT_TRUE(vyn_main_queue_wait(20000));
    EXPECT_EQ(vyn_main_queue_run(), 1u);
    EXPECT_EQ(render_size(), std::pair(120u, 90u));

    // Three more frames guarantee that B has been presented at least once at 120x90 before the
    // pixels are read.
    ASSERT_TRUE(wait_frames(3));
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    graphics.join();

    EXPECT_EQ(window_a.pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(window_a.pixel(63, 47), 0xFF0000u);
    EXPECT_EQ(window_b.pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(window_b.pixel(119, 89), 0x0000FFu);
    // The streamed message is only evaluated when the expectation fails, so indexing [0] only
    // happens when the list is not empty.
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty()) << log.lines_at(LOG_ERROR)[0];

    // The graphics thread left the context, so it is entered again before the swap chains are
    // destroyed.
    m.device_enter_context(device);
    m.gs_swapchain_destroy(a);
    m.gs_swapchain_destroy(b);
}

TEST_F(SwapChain, ResizeQueuedForADestroyedSwapChainIsDropped)
{
    XWindow window(32, 32);
    // The count is taken after the window exists and before the swap chain is made, so the final
    // comparison covers only the swap chain and its queued resize.
    long allocations = bnum_allocs();

    auto desc = window.desc(32, 32);
    gs_swapchain_t *swap = m.device_swapchain_create(device, &desc);
    ASSERT_NE(swap, nullptr);
    m.device_load_swapchain(device, swap);
    m.device_resize(device, 100, 50);
    // device_resize on a loaded swap chain queues exactly one main-thread job.
    EXPECT_EQ(vyn_main_queue_pending(), 1u);
    m.gs_swapchain_destroy(swap);
    m.device_leave_context(device);

    // The queued job still runs after its swap chain is destroyed; it must neither allocate nor
    // log an error.
    EXPECT_EQ(vyn_main_queue_run(), 1u);
    m.device_enter_context(device);

    // nothing was made for the gone swap chain and everything of it is freed
    EXPECT_EQ(bnum_allocs(), allocations);
    EXPECT_TRUE(log.lines_at(LOG_ERROR).empty());
}

TEST_F(SwapChain, RefusedWindows)
{
    // A description with no window view is refused, and exactly one error line is logged.
    struct swapchain_desc desc = {};
    desc.width = 32;
    desc.height = 32;
    desc.format = GS_BGRA;
    EXPECT_EQ(m.device_swapchain_create(device, &desc), nullptr);
    EXPECT_EQ(log.lines_at(LOG_ERROR), std::vector<std::string>{"device_swapchain_create (GL) failed"});

    // a window id the X server does not know
    log.clear();
    // The id only needs to be unknown to the server. Creation fails inside platform init, and the
    // device context stays current.
    desc.window.view = reinterpret_cast<void *>(uintptr_t{0x7FFFFFF0});
    EXPECT_EQ(m.device_swapchain_create(device, &desc), nullptr);
    EXPECT_TRUE(log.contains("gl_platform_init_swapchain  failed"));
    EXPECT_EQ(vyn_gl_context_current(), device->platform->context);
}

TEST_F(SwapChain, SizeQueriesWithoutSwapChainWarn)
{
    // cx and cy start at 1, so the zeros checked below prove that device_get_size writes 0 when no
    // swap chain is loaded.
    uint32_t cx = 1, cy = 1;
    m.device_resize(device, 1280, 720);
    m.device_get_size(device, &cx, &cy);
    EXPECT_EQ(m.device_get_width(device), 0u);
    EXPECT_EQ(m.device_get_height(device), 0u);
    m.device_update_color_space(device);
    EXPECT_EQ(cx, 0u);
    EXPECT_EQ(cy, 0u);
    // Without a swap chain, device_resize queues nothing. Each call warns once, and
    // device_update_color_space warns under the name device_display_change.
    EXPECT_EQ(vyn_main_queue_pending(), 0u);
    EXPECT_EQ(
        log.lines_at(LOG_WARNING),
        (std::vector<std::string>{"device_resize (GL): No active swap", "device_get_size (GL): No active swap",
                                  "device_get_width (GL): No active swap", "device_get_height (GL): No active swap",
                                  "device_display_change (GL): No active swap"}));
}
