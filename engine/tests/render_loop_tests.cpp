/*
 * Checks video resets and the graphics thread's frame loop, mostly on a recording graphics module
 * whose Recorder logs each device call as a text line that tests search with IndexOf and Find.
 * With manual frames on, no frame is made until a test pumps one, and Pump(n) asks the graphics
 * thread for n frames within a wait limit and returns whether they came. The tests cover reset
 * failures and size limits, tick and render callbacks and their removal, the graphics lock, views,
 * base effects, and how sources, transitions, scene items and groups are drawn. The last fixture
 * runs the same engine on the OpenGL module and reads pixels back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <core/vyn-internal.h>
#include <core/vyn-test.h>
#include <graphics/vec2.h>
#include <graphics/vec4.h>
#include <render/vyn-render.h>

#include "deadlock_guard.hpp"
#include "engine_test_env.hpp"
#include "gl_canvas_fixture.hpp"
#include "graphics-recorder/recorder_fixture.hpp"
#include "frame_wait.hpp"

using namespace vyn_graphics_test;

namespace
{

// Records the order of callbacks and the thread they ran on.
struct CallLog {
    // Guards calls and thread, which the graphics thread writes while the test thread reads them.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::thread::id thread;

    void Add(const std::string &call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        thread = std::this_thread::get_id();
    }
    // Returns a copy taken under the lock.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

void Tick(void *param, float seconds)
{
    // Rounds seconds to the nearest millisecond: a 1/30 s tick gives 33.33 + 0.5 = 33.83, cut to
    // 33.
    static_cast<CallLog *>(param)->Add("tick " + std::to_string((int)(seconds * 1000.0f + 0.5f)));
}

void Render(void *param, uint32_t cx, uint32_t cy)
{
    static_cast<CallLog *>(param)->Add("render " + std::to_string(cx) + "x" + std::to_string(cy));
}

} // namespace

TEST(VideoReset, MissingModuleFailsAndASecondResetSucceeds)
{
    CapturedLog log;
    // Manual frames keep the graphics thread from making frames of its own between resets.
    vyn_video_set_manual_frames(true);

    vyn_video_info info = RecorderVideoInfo();
    info.graphics_module = "libvyn-nothing.1.dylib";
    EXPECT_EQ(vyn_reset_video(&info), VYN_VIDEO_MODULE_NOT_FOUND);
    vyn_video_info current;
    // The failed reset leaves no video, so no info can be read.
    EXPECT_FALSE(vyn_get_video_info(&current));
    EXPECT_EQ(vyn_get_video(), nullptr);
    EXPECT_TRUE(log.Contains("graphics module 'libvyn-nothing.1.dylib' not found"));

    info = RecorderVideoInfo(1920, 1080);
    info.output_width = 1280;
    info.output_height = 720;
    ASSERT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);
    ASSERT_TRUE(vyn_get_video_info(&current));
    EXPECT_EQ(current.base_width, 1920u);
    EXPECT_EQ(current.output_height, 720u);
    EXPECT_STREQ(current.graphics_module, vyn_test::Location("VYN_GRAPHICS_RECORDER"));
    ASSERT_NE(vyn_get_video(), nullptr);
    EXPECT_EQ(video_output_get_format(vyn_get_video()), VIDEO_FORMAT_NV12);
    EXPECT_NE(vyn_get_base_effect(VYN_EFFECT_SOLID), nullptr);

    // A reset with other sizes keeps the module and the base effects.
    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    info = RecorderVideoInfo(640, 360);
    ASSERT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);
    // The resize keeps the same effect object, not a reloaded one.
    EXPECT_EQ(vyn_get_base_effect(VYN_EFFECT_SOLID), solid);
    ASSERT_TRUE(vyn_get_video_info(&current));
    EXPECT_EQ(current.base_width, 640u);

    vyn_video_free();
    // After the free no video info is reported.
    EXPECT_FALSE(vyn_get_video_info(&current));
    vyn_video_set_manual_frames(false);
}

// Runs in a child process of its own: the video starts there and the process
// exits without freeing it, as a program that quits early does. The check is
// registered before the video starts, so it runs after every exit handler
// registered later, the graphics module's and its driver's among them: by
// then no graphics thread may be left drawing.
static void ExitWithoutFreeingTheVideo()
{
    // atexit handlers run in reverse order of registration, so this one runs last. If a frame can
    // still be pumped then, a graphics thread outlived the later exit handlers and the child exits
    // with 3; otherwise it exits with 0.
    atexit([] { _exit(vyn_video_pump_frames(1, 5000) ? 3 : 0); });
    vyn_video_set_manual_frames(true);
    vyn_video_info info = RecorderVideoInfo();
    // Exit code 2 marks a setup failure: the reset failed or no first frame came.
    if (vyn_reset_video(&info) != VYN_VIDEO_SUCCESS || !vyn_video_pump_frames(1, vyn_test::kFrameWaitMs))
        _exit(2);
    // exit rather than return, so the exit handlers run with the video still up.
    exit(0);
}

TEST(VideoReset, ExitingStopsTheGraphicsThreadBeforeTheDriverCloses)
{
    // The threadsafe style runs the child as a fresh start of the test binary instead of forking a
    // process that has threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ExitWithoutFreeingTheVideo(), ::testing::ExitedWithCode(0), "");
}

TEST(VideoReset, AFailedResetKeepsTheVideoThatRuns)
{
    CapturedLog log;
    vyn_video_set_manual_frames(true);
    vyn_video_info info = RecorderVideoInfo(640, 360);
    ASSERT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);

    // The test hook makes the next reset fail; it is cleared at once so the later reset can
    // succeed.
    vyn_test_set_fail(VYN_TEST_FAIL_RESET_VIDEO, true);
    vyn_video_info larger = RecorderVideoInfo(1280, 720);
    EXPECT_EQ(vyn_reset_video(&larger), VYN_VIDEO_FAIL);
    vyn_test_set_fail(VYN_TEST_FAIL_RESET_VIDEO, false);
    EXPECT_TRUE(log.Contains("vyn_reset_video: the video could not be reset"));

    // The earlier video still runs and renders.
    vyn_video_info current;
    ASSERT_TRUE(vyn_get_video_info(&current));
    EXPECT_EQ(current.base_width, 640u);
    ASSERT_NE(vyn_get_video(), nullptr);
    EXPECT_EQ(video_output_get_width(vyn_get_video()), 640u);
    // A pumped frame must raise the frame count, showing that the old video still renders.
    uint32_t frames = vyn_get_total_frames();
    EXPECT_TRUE(vyn_video_pump_frames(1, vyn_test::kFrameWaitMs));
    EXPECT_GT(vyn_get_total_frames(), frames);

    EXPECT_EQ(vyn_reset_video(&larger), VYN_VIDEO_SUCCESS);
    ASSERT_TRUE(vyn_get_video_info(&current));
    EXPECT_EQ(current.base_width, 1280u);

    vyn_video_free();
    vyn_video_set_manual_frames(false);
}

TEST(VideoReset, InvalidParametersAreRefused)
{
    // Member pointers let one loop zero each field in turn while the other fields keep their valid
    // values.
    const auto zero_fields = {&vyn_video_info::base_width,   &vyn_video_info::base_height,
                              &vyn_video_info::output_width, &vyn_video_info::output_height,
                              &vyn_video_info::fps_num,      &vyn_video_info::fps_den};
    for (auto field : zero_fields) {
        vyn_video_info info = RecorderVideoInfo();
        info.*field = 0;
        EXPECT_EQ(vyn_reset_video(&info), VYN_VIDEO_INVALID_PARAM);
    }
    EXPECT_EQ(vyn_reset_video(nullptr), VYN_VIDEO_INVALID_PARAM);

    // a frame shorter than a nanosecond, which the graphics thread cannot
    // count
    vyn_video_info info = RecorderVideoInfo();
    info.fps_num = 4000000000u;
    info.fps_den = 1;
    EXPECT_EQ(vyn_reset_video(&info), VYN_VIDEO_INVALID_PARAM);
}

namespace
{
class GLVideoReset : public engine_test::GLCanvasTest
{
};
} // namespace

// A base or output size the graphics device cannot make is refused by the
// reset itself, with an error that names it; the video that runs keeps its
// size and renders.
TEST_F(GLVideoReset, SizesTheGraphicsDeviceCannotMakeKeepTheVideoThatRuns)
{
    struct Case {
        uint32_t base_cx, base_cy, output_cx, output_cy;
        const char *error;
    } cases[] = {
        {99999999, 99999999, 1280, 720,
         "vyn_reset_video: the graphics device cannot make the base size 99999999x99999999"},
        {1280, 720, 300000900, 200, "vyn_reset_video: the graphics device cannot make the output size 300000900x200"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        CapturedLog log;
        vyn_video_info info = RecorderVideoInfo(c.base_cx, c.base_cy);
        info.graphics_module = "libvyn-opengl.1.dylib";
        info.output_width = c.output_cx;
        info.output_height = c.output_cy;
        EXPECT_EQ(vyn_reset_video(&info), VYN_VIDEO_INVALID_PARAM);
        EXPECT_TRUE(log.Contains(c.error));

        vyn_video_info current;
        ASSERT_TRUE(vyn_get_video_info(&current));
        // kCanvasWidth and kCanvasHeight are the fixture's canvas, left as they were by the
        // refused reset.
        EXPECT_EQ(current.base_width, kCanvasWidth);
        EXPECT_EQ(current.output_height, kCanvasHeight);
        uint32_t frames = vyn_get_total_frames();
        EXPECT_TRUE(vyn_video_pump_frames(1, vyn_test::kFrameWaitMs));
        EXPECT_GT(vyn_get_total_frames(), frames);
    }
}

TEST(VideoReset, FreeRunningLoopRendersAtTheFrameRate)
{
    // Manual frames stay off here, so the graphics thread runs at its own 60 fps pace.
    vyn_video_info info = RecorderVideoInfo(320, 180);
    info.fps_num = 60;
    ASSERT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);

    std::mutex mutex;
    std::condition_variable cv;
    int ticks = 0;
    // A captureless lambda converts to the callback's function pointer type, so its state travels
    // through param: the mutex, condition variable and counter packed in nested pairs.
    auto on_tick = [](void *param, float) {
        auto *state = static_cast<std::pair<std::mutex *, std::pair<std::condition_variable *, int *>> *>(param);
        std::lock_guard<std::mutex> lock(*state->first);
        (*state->second.second)++;
        state->second.first->notify_all();
    };
    std::pair<std::mutex *, std::pair<std::condition_variable *, int *>> state{&mutex, {&cv, &ticks}};
    vyn_add_tick_callback(on_tick, &state);

    auto start = std::chrono::steady_clock::now();
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits up to ten seconds for 30 ticks, waking on each notify.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return ticks >= 30; }));
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Removed before state leaves scope, because the running loop would otherwise keep calling
    // into it.
    vyn_remove_tick_callback(on_tick, &state);

    // 30 frames at 60 fps take about half a second, never much less.
    EXPECT_GE(elapsed, std::chrono::milliseconds(400));
    // The frame of the 30th tick may still be rendering.
    EXPECT_GE(vyn_get_total_frames(), 29u);
    EXPECT_GE(video_output_get_total_frames(vyn_get_video()), 29u);
    vyn_video_free();
}

using RenderLoop = RecorderVideo;

TEST_F(RenderLoop, TicksThenRendersOnTheGraphicsThread)
{
    CallLog log;
    vyn_add_tick_callback(Tick, &log);
    vyn_add_main_render_callback(Render, &log);

    uint32_t frames_before = vyn_get_total_frames();
    uint64_t time_before = vyn_get_video_frame_time();
    // Two frames run both callbacks, each ticking before it renders; the third frame runs neither,
    // so it adds nothing to the log but still counts.
    ASSERT_TRUE(Pump(2));
    vyn_remove_tick_callback(Tick, &log);
    vyn_remove_main_render_callback(Render, &log);
    ASSERT_TRUE(Pump(1));

    EXPECT_EQ(log.Calls(), (std::vector<std::string>{"tick 33", "render 1280x720", "tick 33", "render 1280x720"}));
    // The callbacks ran on a thread other than the test's.
    EXPECT_NE(log.thread, std::this_thread::get_id());
    // Three frames pass: the count rises by three, and the time by 3 × 33,333,333 ns, which is
    // 10^9/30 cut to whole nanoseconds.
    EXPECT_EQ(vyn_get_total_frames(), frames_before + 3);
    // Frame times follow the pumped frames: one interval (1/30 s) per frame.
    EXPECT_EQ(vyn_get_video_frame_time() - time_before, 3u * 33333333u);
}

// The graphics thread is the graphics task's, and so is a thread that runs
// part of its frames while it waits (a scripting host's): a scene made there
// must not wait for the GUI thread. Other threads are not.
TEST_F(RenderLoop, TheGraphicsThreadAndThoseRunningItsFramesAreGraphicsTaskThreads)
{
    // Stays -1 until the tick stores 1 or 0, so a tick that never ran can be told apart.
    std::atomic<int> inTick{-1};
    auto tick = [](void *param, float) {
        static_cast<std::atomic<int> *>(param)->store(vyn_in_task_thread(VYN_TASK_GRAPHICS) ? 1 : 0);
    };
    vyn_add_tick_callback(tick, &inTick);
    ASSERT_TRUE(Pump(1));
    vyn_remove_tick_callback(tick, &inTick);
    EXPECT_EQ(inTick.load(), 1);

    bool marked = false, unmarked = true;
    // A fresh thread is not a graphics task thread until it marks itself; the mark belongs to that
    // thread alone, so the test's own thread stays unmarked.
    std::thread([&] {
        unmarked = vyn_in_task_thread(VYN_TASK_GRAPHICS);
        vyn_set_graphics_task_thread(true);
        marked = vyn_in_task_thread(VYN_TASK_GRAPHICS);
    }).join();
    EXPECT_FALSE(unmarked);
    EXPECT_TRUE(marked);
    EXPECT_FALSE(vyn_in_task_thread(VYN_TASK_GRAPHICS));
}

TEST_F(RenderLoop, CanvasIsDrawnAndScaledToTheOutput)
{
    // Frees the fixture's video before resetting at 1920x1080 scaled to 1280x720.
    vyn_video_free();
    vyn_video_info info = RecorderVideoInfo(1920, 1080);
    info.output_width = 1280;
    info.output_height = 720;
    ASSERT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);
    recorder = std::make_unique<Recorder>();
    // The reset makes both frames at their sizes, so that one the device
    // cannot make refuses the reset.
    EXPECT_NE(recorder->IndexOf("device_texture_create 1920 1080 3 4 empty"), -1);
    EXPECT_NE(recorder->IndexOf("device_texture_create 1280 720 3 4 empty"), -1);
    recorder->Clear();

    ASSERT_TRUE(Pump(1));
    // The canvas is drawn in base coordinates, then drawn again into the output viewport with the
    // whole base texture as its size.
    EXPECT_NE(recorder->IndexOf("device_ortho 0 1920 0 1080 -100 100"), -1);
    long output = recorder->IndexOf("device_set_viewport 0 0 1280 720");
    ASSERT_NE(output, -1);
    // The search for the scaled draw starts after the output viewport.
    EXPECT_NE(recorder->IndexOf("device_draw 4 0 0 verts=4 size=1920x1080", output), -1);
}

// A reset takes the frame targets it needs from those the videos before it
// made: switching back and forth between canvas sizes makes a target of each
// size once. Every target goes when the video does.
TEST_F(RenderLoop, AResetMakesOnlyTheFrameTargetsOfSizesItDoesNotHave)
{
    struct Step {
        uint32_t base_cx, base_cy, output_cx, output_cy;
        std::vector<std::string> made;
    } steps[] = {
        // from the fixture's canvas of 1280x720
        {1920, 1080, 1280, 720, {"1920 1080"}},
        {1920, 1080, 1280, 720, {}},
        {1280, 720, 1280, 720, {}},
        {1920, 1080, 1280, 720, {}},
        {640, 360, 640, 360, {"640 360"}},
        {1920, 1080, 1280, 720, {}},
        {640, 360, 640, 360, {}},
        {1280, 720, 1280, 720, {}},
        {320, 180, 320, 180, {"320 180"}},
        // a few sizes are kept, not every size there ever was
        {1920, 1080, 1920, 1080, {"1920 1080"}},
    };
    // made counts targets created; destroyed counts each texture destroy seen during resets,
    // frames and the final free.
    size_t made = 0, destroyed = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(std::to_string(step.base_cx) + "x" + std::to_string(step.base_cy) + " to " +
                     std::to_string(step.output_cx) + "x" + std::to_string(step.output_cy));
        recorder->Clear();
        vyn_video_info info = RecorderVideoInfo(step.base_cx, step.base_cy);
        info.output_width = step.output_cx;
        info.output_height = step.output_cy;
        ASSERT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);
        std::vector<std::string> sizes;
        for (const std::string &line : recorder->Find("device_texture_create "))
            sizes.push_back(
                line.substr(strlen("device_texture_create "), line.find(" 3 4 ") - strlen("device_texture_create ")));
        EXPECT_EQ(sizes, step.made);
        made += sizes.size();
        destroyed += recorder->Find("gs_texture_destroy ").size();

        // The frame is drawn at the new sizes.
        recorder->Clear();
        ASSERT_TRUE(Pump(1));
        EXPECT_NE(recorder->IndexOf("device_set_viewport 0 0 " + std::to_string(step.base_cx) + " " +
                                    std::to_string(step.base_cy)),
                  -1);
        // With equal sizes no second viewport for the output is expected.
        if (step.output_cx != step.base_cx)
            EXPECT_NE(recorder->IndexOf("device_set_viewport 0 0 " + std::to_string(step.output_cx) + " " +
                                        std::to_string(step.output_cy)),
                      -1);
        destroyed += recorder->Find("gs_texture_destroy ").size();
    }

    recorder->Clear();
    vyn_video_free();
    destroyed += recorder->Find("gs_texture_destroy ").size();
    EXPECT_EQ(destroyed, made + 1) << "the fixture's canvas and every target made";
}

TEST_F(RenderLoop, CallbacksRemoveThemselvesFromInside)
{
    struct Self {
        int calls = 0;
        static void Tick(void *param, float)
        {
            auto *self = static_cast<Self *>(param);
            self->calls++;
            // Each callback removes itself during its own call, so three pumped frames run it
            // once.
            vyn_remove_tick_callback(Tick, self);
        }
        static void Render(void *param, uint32_t, uint32_t)
        {
            auto *self = static_cast<Self *>(param);
            self->calls++;
            vyn_remove_main_render_callback(Render, self);
        }
    };
    Self tick, render;
    vyn_add_tick_callback(Self::Tick, &tick);
    vyn_add_main_render_callback(Self::Render, &render);
    ASSERT_TRUE(Pump(3));
    EXPECT_EQ(tick.calls, 1);
    EXPECT_EQ(render.calls, 1);
}

TEST_F(RenderLoop, RemovalFromAnotherThreadWaitsForTheCallInProgress)
{
    BlockingCall blocking;
    vyn_add_main_render_callback(BlockingCall::Draw, &blocking);
    auto frame = std::async(std::launch::async, [this] { return Pump(1); });
    // The draw callback is now blocked inside the frame.
    ASSERT_TRUE(blocking.WaitInside());

    auto removal = std::async(std::launch::async, [&] {
        // Runs on a thread of its own because it has to block until the draw returns.
        vyn_remove_main_render_callback(BlockingCall::Draw, &blocking);
        return blocking.finished.load();
    });
    // Still waiting after 100 ms: the removal does not return while the call is running.
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    blocking.Release();
    // finished is read after the removal returned, so true means the call had completed first.
    EXPECT_TRUE(removal.get());
    EXPECT_TRUE(frame.get());
}

// A reset waits for the frame in progress, and the graphics thread reads the
// video settings while it draws (a fading transition does): that read must
// not wait for the reset.
TEST_F(RenderLoop, ResetWhileAFrameReadsTheVideoSettings)
{
    struct Reader {
        std::promise<void> inside;
        std::atomic<bool> first{true};
        std::atomic<bool> reset_started{false};
        std::atomic<int> reads{0};

        static void Tick(void *param, float)
        {
            auto *self = static_cast<Reader *>(param);
            // The first tick tells the test that the frame is under way.
            if (self->first.exchange(false))
                self->inside.set_value();
            vyn_video_info info;
            // Reads until the reset has begun, and on while it waits.
            for (int i = 0; i < 1000000 && !self->reset_started; i++)
                vyn_get_video_info(&info);
            // Each of the 2000 reads must succeed while the reset waits for this frame, or reads
            // ends below 2000.
            for (int i = 0; i < 2000; i++)
                self->reads += vyn_get_video_info(&info) ? 1 : 0;
        }
    } reader;
    vyn_add_tick_callback(Reader::Tick, &reader);
    auto frame = std::async(std::launch::async, [this] { return Pump(1); });
    ASSERT_EQ(reader.inside.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    vyn_video_info info = RecorderVideoInfo(640, 360);
    // ReturnsWithin fails the test instead of hanging if the reset and the reading frame wait on
    // each other.
    engine_test::ReturnsWithin(std::chrono::seconds(20), "vyn_reset_video during a frame", [&] {
        reader.reset_started = true;
        EXPECT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);
    });
    EXPECT_TRUE(frame.get());
    vyn_remove_tick_callback(Reader::Tick, &reader);
    EXPECT_EQ(reader.reads.load(), 2000) << "the frame before the reset saw the settings";
    vyn_video_info current;
    ASSERT_TRUE(vyn_get_video_info(&current));
    EXPECT_EQ(current.base_width, 640u);
}

TEST_F(RenderLoop, GraphicsLockNestsAndHoldsTheFrame)
{
    vyn_enter_graphics();
    vyn_enter_graphics();
    // Two enters and one leave: the lock is still held once.
    vyn_leave_graphics();
    // Still inside: the frame cannot run.
    auto frame = std::async(std::launch::async, [] { return vyn_video_pump_frames(1, vyn_test::kFrameWaitMs); });
    // The frame cannot start within 100 ms while the test thread holds the lock.
    EXPECT_EQ(frame.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    vyn_leave_graphics();
    EXPECT_TRUE(frame.get());

    // A tick may take the lock on the graphics thread.
    struct Nested {
        static void Tick(void *param, float)
        {
            // Entering during a tick on the graphics thread must not deadlock against the frame
            // that is running; the count shows the tick completed.
            vyn_enter_graphics();
            gs_matrix_push();
            gs_matrix_pop();
            vyn_leave_graphics();
            (*static_cast<int *>(param))++;
        }
    };
    int ticks = 0;
    vyn_add_tick_callback(Nested::Tick, &ticks);
    ASSERT_TRUE(Pump(1));
    vyn_remove_tick_callback(Nested::Tick, &ticks);
    EXPECT_EQ(ticks, 1);
}

// The screenshot sequence: render, stage and copy on three consecutive
// frames, the tick removing itself at the end.
TEST_F(RenderLoop, ScreenshotSequenceOverThreeTicks)
{
    struct Screenshot {
        int stage = 0;
        uint32_t cx = 0, cy = 0;
        gs_texrender_t *texrender = nullptr;
        gs_stagesurf_t *stagesurf = nullptr;
        bool mapped = false;
        uint32_t linesize = 0;

        static void Tick(void *param, float)
        {
            auto *s = static_cast<Screenshot *>(param);
            // Each stage runs under the graphics lock.
            vyn_enter_graphics();
            // Stage 0 renders the main texture into an RGBA texrender at the canvas size and makes
            // a staging surface of the same size.
            if (s->stage == 0) {
                vyn_video_info info;
                vyn_get_video_info(&info);
                s->cx = info.base_width;
                s->cy = info.base_height;
                s->texrender = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
                s->stagesurf = gs_stagesurface_create(s->cx, s->cy, GS_RGBA);
                if (gs_texrender_begin_with_color_space(s->texrender, s->cx, s->cy, GS_CS_SRGB)) {
                    vec4 zero = {};
                    gs_clear(GS_CLEAR_COLOR, &zero, 0.0f, 0);
                    gs_ortho(0.0f, (float)s->cx, 0.0f, (float)s->cy, -100.0f, 100.0f);
                    gs_blend_state_push();
                    // Blending ONE, ZERO copies the canvas as it is, alpha included.
                    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
                    vyn_render_main_texture();
                    gs_blend_state_pop();
                    gs_texrender_end(s->texrender);
                }
            } else if (s->stage == 1) {
                // Stage 1 copies the texture into the staging surface a frame after it was drawn.
                gs_stage_texture(s->stagesurf, gs_texrender_get_texture(s->texrender));
            } else if (s->stage == 2) {
                uint8_t *data;
                // Stage 2 maps the surface, frees both objects and removes the callback, so the
                // fourth pumped frame runs no stage.
                s->mapped = gs_stagesurface_map(s->stagesurf, &data, &s->linesize);
                if (s->mapped)
                    gs_stagesurface_unmap(s->stagesurf);
                gs_texrender_destroy(s->texrender);
                gs_stagesurface_destroy(s->stagesurf);
                vyn_remove_tick_callback(Tick, s);
            }
            s->stage++;
            vyn_leave_graphics();
        }
    };

    ASSERT_TRUE(Pump(1)); // a first canvas to copy
    recorder->Clear();
    Screenshot shot;
    vyn_add_tick_callback(Screenshot::Tick, &shot);
    // Four frames: three stages, then one more that shows the tick is gone, with stage left at 3.
    ASSERT_TRUE(Pump(4));
    EXPECT_EQ(shot.stage, 3);
    EXPECT_TRUE(shot.mapped);
    // 1280 pixels of four bytes each.
    EXPECT_EQ(shot.linesize, 1280u * 4u);

    // Each search starts from the previous hit, so the device calls must come in this order.
    long create = recorder->IndexOf("device_stagesurface_create 1280 720 3");
    ASSERT_NE(create, -1);
    long draw = recorder->IndexOf("device_draw 4 0 0 verts=4 size=1280x720", create);
    ASSERT_NE(draw, -1);
    EXPECT_NE(recorder->IndexOf("device_blend_function 1 0", create), -1);
    long stage = recorder->IndexOf("device_stage_texture 1280 720", draw);
    ASSERT_NE(stage, -1);
    EXPECT_NE(recorder->IndexOf("gs_stagesurface_map", stage), -1);
    EXPECT_NE(recorder->IndexOf("gs_stagesurface_destroy", stage), -1);
}

TEST_F(RenderLoop, BaseEffectsTheFrontEndUses)
{
    gs_effect_t *solid = vyn_get_base_effect(VYN_EFFECT_SOLID);
    ASSERT_NE(solid, nullptr);
    for (const char *param : {"color", "randomvals1", "randomvals2", "randomvals3"})
        EXPECT_NE(gs_effect_get_param_by_name(solid, param), nullptr) << param;
    EXPECT_NE(gs_effect_get_technique(solid, "Solid"), nullptr);
    EXPECT_NE(gs_effect_get_technique(solid, "Random"), nullptr);

    gs_effect_t *repeat = vyn_get_base_effect(VYN_EFFECT_REPEAT);
    ASSERT_NE(repeat, nullptr);
    EXPECT_NE(gs_effect_get_param_by_name(repeat, "image"), nullptr);
    EXPECT_NE(gs_effect_get_param_by_name(repeat, "scale"), nullptr);
    EXPECT_NE(gs_effect_get_technique(repeat, "Draw"), nullptr);

    EXPECT_NE(vyn_get_base_effect(VYN_EFFECT_DEFAULT), nullptr);
    // Lanczos answers null here, and so does a value outside the enum.
    EXPECT_EQ(vyn_get_base_effect(VYN_EFFECT_LANCZOS), nullptr);
    EXPECT_EQ(vyn_get_base_effect((vyn_base_effect)42), nullptr);
}

TEST_F(RenderLoop, ViewsRenderWhileAdded)
{
    vyn_view_t *view = vyn_view_create();
    video_t *video = vyn_view_add(view);
    ASSERT_NE(video, nullptr);
    // Adding the same view twice returns the same video.
    EXPECT_EQ(vyn_view_add(view), video);
    EXPECT_EQ(vyn_view_get_source(view, 0), nullptr);

    ASSERT_TRUE(Pump(2));
    EXPECT_EQ(video_output_get_total_frames(video), 2u);
    vyn_enter_graphics();
    EXPECT_NE(vyn_view_get_texture(view), nullptr);
    vyn_leave_graphics();

    vyn_view_remove(view);
    ASSERT_TRUE(Pump(1));
    // After removal the view's video makes no more frames, and its count stays at 2.
    EXPECT_EQ(video_output_get_total_frames(video), 2u);
    vyn_view_destroy(view);
    // A null view is ignored by destroy and remove.
    vyn_view_destroy(nullptr);
    vyn_view_remove(nullptr);
}

TEST(Views, CannotBeAddedWithoutVideo)
{
    vyn_view_t *view = vyn_view_create();
    // With no video reset, adding a view returns null.
    EXPECT_EQ(vyn_view_add(view), nullptr);
    vyn_view_destroy(view);
}

namespace
{

// Records what the source's render callback was given and which effect was current while it ran.
struct RenderSpy {
    int calls = 0;
    gs_effect_t *effect = nullptr;
    gs_effect_t *current = nullptr;

    static void Render(void *data, gs_effect_t *effect)
    {
        auto *spy = static_cast<RenderSpy *>(data);
        spy->calls++;
        spy->effect = effect;
        spy->current = gs_get_effect();
    }
};

} // namespace

TEST_F(RenderLoop, SourcesDrawWithTheDefaultEffectUnlessTheyDrawThemselves)
{
    struct Case {
        const char *name;
        uint32_t flags;
        bool enabled;
        int calls;
        bool default_effect;
    };
    const Case cases[] = {
        {"plain video source", VYN_SOURCE_VIDEO, true, 1, true},
        {"custom draw", VYN_SOURCE_VIDEO | VYN_SOURCE_CUSTOM_DRAW, true, 1, false},
        {"disabled", VYN_SOURCE_VIDEO, false, 0, false},
        {"audio only", VYN_SOURCE_AUDIO, true, 0, false},
    };
    gs_effect_t *default_effect = vyn_get_base_effect(VYN_EFFECT_DEFAULT);
    ASSERT_NE(default_effect, nullptr);

    for (const Case &c : cases) {
        RenderSpy spy;
        // A source built on the stack with just the type, flags, render callback, data and enabled
        // flag that the cases vary.
        vyn_source source;
        source.info.type = VYN_SOURCE_TYPE_INPUT;
        source.info.output_flags = c.flags;
        source.info.video_render = RenderSpy::Render;
        source.context.data = &spy;
        source.enabled = c.enabled;

        vyn_enter_graphics();
        vyn_source_video_render(&source);
        // No effect is left current after the render.
        EXPECT_EQ(gs_get_effect(), nullptr) << c.name;
        vyn_leave_graphics();

        EXPECT_EQ(spy.calls, c.calls) << c.name;
        if (c.calls) {
            // A plain video source gets the default effect both as argument and as current effect;
            // custom draw gets null for both.
            EXPECT_EQ(spy.effect, c.default_effect ? default_effect : nullptr) << c.name;
            EXPECT_EQ(spy.current, c.default_effect ? default_effect : nullptr) << c.name;
        }
    }

    CapturedLog log;
    vyn_source_video_render(nullptr);
    EXPECT_TRUE(log.Contains("vyn_source_video_render: null 'source' parameter"));
}

// The engine running with video on the recording module: sources put on the
// program channel are drawn by the graphics thread.
class RenderedSources : public engine_test::EngineTest
{
protected:
    // Starts the engine, then a video on the recording module with manual frames, then the
    // Recorder that logs its calls, and registers the colour source type.
    void SetUp() override
    {
        engine_test::EngineTest::SetUp();
        vyn_video_set_manual_frames(true);
        vyn_video_info info = RecorderVideoInfo();
        ASSERT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);
        recorder = std::make_unique<Recorder>();
        ASSERT_TRUE(recorder->Loaded());
        RegisterColour();
    }

    void RegisterColour() { engine_test::RegisterColourType(); }

    void TearDown() override
    {
        // The program channel is cleared first, so no source is still drawn while the recorder and
        // the engine shut down.
        vyn_set_output_source(0, nullptr);
        recorder.reset();
        engine_test::EngineTest::TearDown();
        vyn_video_set_manual_frames(false);
    }

    // Makes a colour source from settings released right after creation; with abgr 0xff0000ff it
    // is opaque red, set as shader colour 1 0 0 1.
    vyn_source_t *Colour(const char *name, uint32_t abgr, int cx, int cy)
    {
        vyn_data_t *settings = vyn_data_create();
        vyn_data_set_int(settings, "color", abgr);
        vyn_data_set_int(settings, "width", cx);
        vyn_data_set_int(settings, "height", cy);
        vyn_source_t *source = vyn_source_create("color_source", name, settings, nullptr);
        vyn_data_release(settings);
        return source;
    }

    bool Pump(uint32_t frames = 1) { return vyn_video_pump_frames(frames, vyn_test::kFrameWaitMs); }

    std::unique_ptr<Recorder> recorder;
};

TEST_F(RenderedSources, ColourSourceOnTheProgramChannelDrawsItsBox)
{
    vyn_source_t *red = Colour("red", 0xff0000ff, 200, 100);
    ASSERT_NE(red, nullptr);
    vyn_set_output_source(0, red);
    recorder->Clear();
    ASSERT_TRUE(Pump(1));

    long color = recorder->IndexOf("gs_shader_set_val color 1 0 0 1");
    ASSERT_NE(color, -1);
    // The draw after the colour value is the 200x100 box at the origin.
    EXPECT_NE(recorder->IndexOf("device_draw 4 0 0 verts=4 size=200x100 at=0,0", color), -1);
    vyn_source_release(red);
}

TEST_F(RenderedSources, FadeBlendsTheTwoSidesAndCutShowsTheDestination)
{
    vyn_source_t *red = Colour("red", 0xff0000ff, 1280, 720);
    vyn_source_t *green = Colour("green", 0xff00ff00, 1280, 720);
    vyn_source_t *fade = vyn_source_create(engine_test::kTransition, "fade", nullptr, nullptr);
    ASSERT_NE(fade, nullptr);
    // Before any transition starts, the fade shows red alone.
    vyn_transition_set(fade, red);
    vyn_set_output_source(0, fade);

    recorder->Clear();
    ASSERT_TRUE(Pump(1));
    EXPECT_NE(recorder->IndexOf("gs_shader_set_val color 1 0 0 1"), -1);
    EXPECT_EQ(recorder->IndexOf("gs_shader_set_val color 0 1 0 1"), -1);

    ASSERT_TRUE(vyn_transition_start(fade, VYN_TRANSITION_MODE_MANUAL, 0, green));
    // Halfway through a manual transition.
    vyn_transition_set_manual_time(fade, 0.5f);
    recorder->Clear();
    ASSERT_TRUE(Pump(1));
    // Both sides are drawn into frames of their own, then the destination
    // over the origin with half its alpha.
    long from = recorder->IndexOf("gs_shader_set_val color 1 0 0 1");
    long to = recorder->IndexOf("gs_shader_set_val color 0 1 0 1");
    ASSERT_NE(from, -1);
    ASSERT_NE(to, -1);
    EXPECT_NE(recorder->IndexOf("gs_shader_set_val color 1 1 1 0.5", to), -1);

    vyn_set_output_source(0, nullptr);
    vyn_source_release(fade);

    vyn_source_t *cut = vyn_source_create(engine_test::kCut, "cut", nullptr, nullptr);
    ASSERT_NE(cut, nullptr);
    vyn_transition_set(cut, red);
    vyn_set_output_source(0, cut);
    recorder->Clear();
    ASSERT_TRUE(Pump(1));
    EXPECT_NE(recorder->IndexOf("gs_shader_set_val color 1 0 0 1"), -1);
    // Even with a 300 ms duration, the first frame of a cut already shows green, with no red and
    // no blend colour.
    ASSERT_TRUE(vyn_transition_start(cut, VYN_TRANSITION_MODE_AUTO, 300, green));
    recorder->Clear();
    ASSERT_TRUE(Pump(1));
    EXPECT_NE(recorder->IndexOf("gs_shader_set_val color 0 1 0 1"), -1);
    EXPECT_EQ(recorder->IndexOf("gs_shader_set_val color 1 0 0 1"), -1);
    EXPECT_EQ(recorder->IndexOf("gs_shader_set_val color 1 1 1"), -1);
    vyn_set_output_source(0, nullptr);
    vyn_source_release(cut);
    vyn_source_release(red);
    vyn_source_release(green);
}

TEST_F(RenderedSources, SceneItemsDrawWhereTheyAreAndMovedItemsMove)
{
    vyn_source_t *red = Colour("red", 0xff0000ff, 200, 100);
    vyn_scene_t *scene = vyn_scene_create("scene");
    vyn_sceneitem_t *item = vyn_scene_add(scene, red);
    ASSERT_NE(item, nullptr);
    vyn_set_output_source(0, vyn_scene_get_source(scene));

    recorder->Clear();
    ASSERT_TRUE(Pump(1));
    EXPECT_NE(recorder->IndexOf("device_draw 4 0 0 verts=4 size=200x100 at=0,0"), -1);

    vec2 pos;
    vec2_set(&pos, 100.0f, 50.0f);
    vyn_sceneitem_set_pos(item, &pos);
    recorder->Clear();
    ASSERT_TRUE(Pump(1));
    // Moved by (100, 50).
    EXPECT_NE(recorder->IndexOf("device_draw 4 0 0 verts=4 size=200x100 at=100,50"), -1);

    vyn_sceneitem_set_visible(item, false);
    recorder->Clear();
    ASSERT_TRUE(Pump(1));
    // A hidden item draws nothing red.
    EXPECT_EQ(recorder->IndexOf("gs_shader_set_val color 1 0 0 1"), -1);

    // A cropped item draws only what is left, at the item's place.
    vyn_sceneitem_set_visible(item, true);
    vyn_sceneitem_crop crop = {50, 0, 0, 20};
    vyn_sceneitem_set_crop(item, &crop);
    recorder->Clear();
    ASSERT_TRUE(Pump(1));
    long whole = recorder->IndexOf("device_draw 4 0 0 verts=4 size=200x100 at=0,0");
    ASSERT_NE(whole, -1);
    // The 200x100 box cropped by 50 in width and 20 in height gives 150x80, drawn at the item's
    // (100, 50), after the full-size draw at the origin.
    EXPECT_NE(recorder->IndexOf("device_draw 4 0 0 verts=4 size=150x80 at=100,50", whole), -1);

    vyn_set_output_source(0, nullptr);
    vyn_scene_release(scene);
    vyn_source_release(red);
}

TEST_F(RenderedSources, GroupsDrawTheirItemsInsideTheGroup)
{
    vyn_source_t *red = Colour("red", 0xff0000ff, 200, 100);
    vyn_source_t *green = Colour("green", 0xff00ff00, 50, 50);
    vyn_scene_t *scene = vyn_scene_create("scene");
    vyn_sceneitem_t *a = vyn_scene_add(scene, red);
    vyn_sceneitem_t *b = vyn_scene_add(scene, green);
    vec2 pos;
    vec2_set(&pos, 300.0f, 200.0f);
    vyn_sceneitem_set_pos(b, &pos);
    vyn_sceneitem_t *items[] = {a, b};
    // Both items move into a new group item and keep their places on the canvas.
    vyn_sceneitem_t *group = vyn_scene_insert_group(scene, "group", items, 2);
    ASSERT_NE(group, nullptr);
    vyn_set_output_source(0, vyn_scene_get_source(scene));

    recorder->Clear();
    ASSERT_TRUE(Pump(1));
    EXPECT_NE(recorder->IndexOf("device_draw 4 0 0 verts=4 size=200x100 at=0,0"), -1);
    EXPECT_NE(recorder->IndexOf("device_draw 4 0 0 verts=4 size=50x50 at=300,200"), -1);

    // Moving the group moves both.
    vec2_set(&pos, 10.0f, 20.0f);
    vyn_sceneitem_set_pos(group, &pos);
    recorder->Clear();
    ASSERT_TRUE(Pump(1));
    EXPECT_NE(recorder->IndexOf("device_draw 4 0 0 verts=4 size=200x100 at=10,20"), -1);
    // The group's (10, 20) adds to each item's place: a goes to 10,20 and b from 300,200 to
    // 310,220.
    EXPECT_NE(recorder->IndexOf("device_draw 4 0 0 verts=4 size=50x50 at=310,220"), -1);

    vyn_set_output_source(0, nullptr);
    vyn_scene_release(scene);
    vyn_source_release(red);
    vyn_source_release(green);
}

// The same engine on the real OpenGL module, reading the canvas back. The
// module must implement every function; until it does, these tests skip.
class RenderedOnOpenGL : public RenderedSources
{
protected:
    // Like the base SetUp but on the OpenGL module, with no Recorder, skipping the test when the
    // reset fails.
    void SetUp() override
    {
        engine_test::EngineTest::SetUp();
        vyn_video_set_manual_frames(true);
        vyn_video_info info = RecorderVideoInfo(1280, 720);
        info.graphics_module = "libvyn-opengl.1.dylib";
        int code = vyn_reset_video(&info);
        if (code != VYN_VIDEO_SUCCESS)
            GTEST_SKIP() << "the OpenGL module is not complete here (vyn_reset_video: " << code << ")";
        RegisterColour();
    }

    // RGBA of the canvas pixel (x, y) after the last frame.
    uint32_t CanvasPixel(uint32_t x, uint32_t y)
    {
        uint32_t rgba = 0;
        vyn_enter_graphics();
        // Copies the main texture into a staging surface of the canvas size so it can be read on
        // the CPU.
        gs_stagesurf_t *surface = gs_stagesurface_create(1280, 720, GS_RGBA);
        gs_stage_texture(surface, vyn_get_main_texture());
        uint8_t *data;
        uint32_t linesize;
        if (gs_stagesurface_map(surface, &data, &linesize)) {
            // Row y starts y × linesize bytes in, and pixel x lies four bytes further per pixel.
            const uint8_t *p = data + (size_t)y * linesize + (size_t)x * 4;
            // Packs red, green, blue and alpha from high byte to low, so opaque red reads
            // 0xff0000ff; a failed map leaves 0.
            rgba = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
            gs_stagesurface_unmap(surface);
        }
        gs_stagesurface_destroy(surface);
        vyn_leave_graphics();
        return rgba;
    }
};

TEST_F(RenderedOnOpenGL, RedColourSourceInASceneIsReadBackRedAndMovesWithItsItem)
{
    // Every shipped effect was translated and compiled by the module.
    for (auto kind : {VYN_EFFECT_DEFAULT, VYN_EFFECT_OPAQUE, VYN_EFFECT_SOLID, VYN_EFFECT_REPEAT})
        ASSERT_NE(vyn_get_base_effect(kind), nullptr) << kind;

    vyn_source_t *red = Colour("red", 0xff0000ff, 200, 100);
    vyn_scene_t *scene = vyn_scene_create("scene");
    vyn_sceneitem_t *item = vyn_scene_add(scene, red);
    vyn_set_output_source(0, vyn_scene_get_source(scene));

    ASSERT_TRUE(Pump(1));
    EXPECT_EQ(CanvasPixel(10, 10), 0xff0000ffu);
    EXPECT_EQ(CanvasPixel(199, 99), 0xff0000ffu);
    EXPECT_EQ(CanvasPixel(250, 150), 0x000000ffu) << "where no source draws the canvas is opaque black";

    vec2 pos;
    vec2_set(&pos, 100.0f, 50.0f);
    vyn_sceneitem_set_pos(item, &pos);
    ASSERT_TRUE(Pump(1));
    // (50, 25) lies left of and above the moved box, which now spans 100 to 299 by 50 to 149.
    EXPECT_EQ(CanvasPixel(50, 25), 0x000000ffu);
    EXPECT_EQ(CanvasPixel(105, 55), 0xff0000ffu);
    EXPECT_EQ(CanvasPixel(299, 149), 0xff0000ffu);

    vyn_set_output_source(0, nullptr);
    vyn_scene_release(scene);
    vyn_source_release(red);
}
