// Heavy frames: however long the render loop's frame takes, another thread
// that asks for the graphics context gets it between two things the loop
// draws (or between two frames), also while the device is behind; a frame
// being drawn ends when the video stops; and a chain of filters is drawn
// through the same two frames however long it is and however far the loop
// falls behind.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <core/vyn-test.h>
#include <render/vyn-render.h>

#include "deadlock_guard.hpp"
#include "engine_test_env.hpp"
#include "frame_wait.hpp"
#include "graphics-recorder/recorder_fixture.hpp"
#include "output_test_util.hpp"

using namespace engine_test;
using namespace vyn_graphics_test;

namespace
{

constexpr const char *kGated = "heavy_test_gated";
constexpr const char *kSlow = "heavy_test_slow";
constexpr const char *kDrawingFilter = "heavy_test_drawing_filter";
constexpr const char *kGatedFilter = "heavy_test_gated_filter";

const std::chrono::milliseconds kStateWait(vyn_test::kFrameWaitMs);

// Sources whose drawing holds the context until the test lets it end, one
// drawing at a time (or all, once open).
class Gate
{
public:
    void Draw()
    {
        std::unique_lock lock(mutex);
        begun++;
        changed.notify_all();
        // Bounded only so that a failed test cannot hold the loop forever.
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return open || allowed > 0; });
        if (allowed > 0)
            allowed--;
    }

    int Begun()
    {
        std::lock_guard lock(mutex);
        return begun;
    }

    bool WaitBegun(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kStateWait, [&] { return begun >= count; });
    }

    // Lets one drawing end.
    void Allow()
    {
        std::lock_guard lock(mutex);
        allowed++;
        changed.notify_all();
    }

    void Open()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int begun = 0;
    int allowed = 0;
    bool open = false;
};

// What the test types count; their type data.
struct Counts {
    Gate gate;
    std::atomic<int> slowDraws{0};
    std::atomic<int> filterDraws{0};
};

struct FilterData {
    vyn_source_t *source;
};

vyn_source_info TypeInfo(const char *id, enum vyn_source_type type, Counts *counts)
{
    vyn_source_info info = {};
    info.id = id;
    info.type = type;
    info.output_flags = VYN_SOURCE_VIDEO | VYN_SOURCE_CUSTOM_DRAW;
    info.type_data = counts;
    info.get_name = [](void *) { return "Heavy frame test source"; };
    info.create = [](vyn_data_t *, vyn_source_t *source) { return vyn_source_get_type_data(source); };
    info.destroy = [](void *) {};
    info.get_width = [](void *) { return 64u; };
    info.get_height = [](void *) { return 36u; };
    return info;
}

void RegisterTypes(Counts *counts)
{
    vyn_source_info gated = TypeInfo(kGated, VYN_SOURCE_TYPE_INPUT, counts);
    gated.video_render = [](void *data, gs_effect_t *) { static_cast<Counts *>(data)->gate.Draw(); };
    vyn_register_source(&gated);

    // As heavy as a source that takes longer to draw than a frame lasts.
    vyn_source_info slow = TypeInfo(kSlow, VYN_SOURCE_TYPE_INPUT, counts);
    slow.video_render = [](void *data, gs_effect_t *) {
        static_cast<Counts *>(data)->slowDraws++;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    vyn_register_source(&slow);

    // Draws what it applies to through a frame, unchanged.
    vyn_source_info filter = TypeInfo(kDrawingFilter, VYN_SOURCE_TYPE_FILTER, counts);
    filter.get_width = nullptr;
    filter.get_height = nullptr;
    filter.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return new FilterData{source}; };
    filter.destroy = [](void *data) { delete static_cast<FilterData *>(data); };
    filter.video_render = [](void *data, gs_effect_t *) {
        vyn_source_t *self = static_cast<FilterData *>(data)->source;
        if (!vyn_source_process_filter_begin(self))
            return;
        vyn_source_process_filter_end(self, vyn_get_base_effect(VYN_EFFECT_DEFAULT), 0, 0);
        static_cast<Counts *>(vyn_source_get_type_data(self))->filterDraws++;
    };
    vyn_register_source(&filter);

    // Draws what it applies to as the drawing filter does, once it has held
    // the context as a gated source does.
    vyn_source_info gatedFilter = filter;
    gatedFilter.id = kGatedFilter;
    gatedFilter.video_render = [](void *data, gs_effect_t *) {
        vyn_source_t *self = static_cast<FilterData *>(data)->source;
        static_cast<Counts *>(vyn_source_get_type_data(self))->gate.Draw();
        if (!vyn_source_process_filter_begin(self))
            return;
        vyn_source_process_filter_end(self, vyn_get_base_effect(VYN_EFFECT_DEFAULT), 0, 0);
    };
    vyn_register_source(&gatedFilter);
}

class HeavyFrames : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        RegisterTypes(&counts);
        RegisterColourType();
    }

    void TearDown() override
    {
        counts.gate.Open();
        if (recorder && recorder->Loaded())
            recorder->HoldFences(false);
        vyn_set_output_source(0, nullptr);
        vyn_video_free();
        recorder.reset();
        vyn_video_set_manual_frames(false);
        for (vyn_source_t *source : owned)
            vyn_source_release(source);
        EngineTest::TearDown();
    }

    // Video on the recording module, frames at their own pace.
    void StartVideo()
    {
        vyn_video_set_manual_frames(false);
        vyn_video_info info = RecorderVideoInfo(320, 180);
        ASSERT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);
        recorder = std::make_unique<Recorder>();
        ASSERT_TRUE(recorder->Loaded());
    }

    // A scene of `count` sources of `type`, shown on the program channel.
    vyn_scene_t *ShowScene(const char *type, int count)
    {
        vyn_scene_t *scene = vyn_scene_create("Heavy");
        owned.push_back(vyn_scene_get_source(scene));
        for (int i = 0; i < count; i++) {
            vyn_source_t *source =
                vyn_source_create(type, (std::string(type) + std::to_string(i)).c_str(), nullptr, nullptr);
            owned.push_back(source);
            vyn_scene_add(scene, source);
        }
        vyn_set_output_source(0, vyn_scene_get_source(scene));
        return scene;
    }

    Counts counts;
    std::unique_ptr<Recorder> recorder;
    std::vector<vyn_source_t *> owned;
};

} // namespace

namespace
{

// A state that no signal announces (the context's queue, the recorder's
// counts), within the usual bound.
template <typename Condition> bool WaitFor(Condition &&condition)
{
    return output_test::WaitUntil(condition, kStateWait);
}

// Render-target textures the device was asked to make, from the record.
int RenderTargetsMade(const Recorder &recorder)
{
    int made = 0;
    for (const std::string &line : recorder.Find("device_texture_create ")) {
        unsigned width = 0, height = 0, flags = 0;
        int format = 0;
        if (sscanf(line.c_str(), "device_texture_create %u %u %d %u", &width, &height, &format, &flags) == 4 &&
            (flags & GS_RENDER_TARGET))
            made++;
    }
    return made;
}

class FilterChain : public HeavyFrames, public ::testing::WithParamInterface<int>
{
};

class NextDrawing;

// What the loop draws one after the other, each drawing holding the context
// until the test lets it end.
struct GatedDrawings {
    const char *name;
    // Shows them on the program channel.
    void (*show)(NextDrawing &test);
};

class NextDrawing : public HeavyFrames, public ::testing::WithParamInterface<GatedDrawings>
{
public:
    using HeavyFrames::owned;
    using HeavyFrames::ShowScene;
};

void ShowGatedSources(NextDrawing &test)
{
    test.ShowScene(kGated, 3);
}

void ShowChainOfGatedFilters(NextDrawing &test)
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_int(settings, "width", 320);
    vyn_data_set_int(settings, "height", 180);
    vyn_source_t *colour = vyn_source_create("color_source", "Chained", settings, nullptr);
    test.owned.push_back(colour);
    for (int i = 0; i < 3; i++) {
        VYNSourceAutoRelease filter =
            vyn_source_create(kGatedFilter, ("Gated " + std::to_string(i)).c_str(), nullptr, nullptr);
        vyn_source_filter_add(colour, filter);
    }
    vyn_scene_add(test.ShowScene(kGated, 0), colour);
}

} // namespace

// A thread that holds the context gives it up and asks again at once, as the
// render loop did between frames; another thread that asked meanwhile has it
// first. A lock taken back at once was rarely won by the thread waiting for
// it, which then waited out turn after turn.
TEST_F(HeavyFrames, AThreadThatAsksHasTheContextBeforeTheHolderTakesItAgain)
{
    vyn_video_set_manual_frames(true);
    vyn_video_info info = RecorderVideoInfo(320, 180);
    ASSERT_EQ(vyn_reset_video(&info), VYN_VIDEO_SUCCESS);

    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, goOn = false, stop = false;
    std::atomic<int> turns{0};
    std::thread holder([&] {
        vyn_enter_graphics();
        turns++;
        {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait_for(lock, kStateWait, [&] { return goOn; });
        }
        vyn_leave_graphics();
        // Takes the context again and again, as fast as it can.
        while (turns < 1000) {
            {
                std::lock_guard lock(mutex);
                if (stop)
                    break;
            }
            vyn_enter_graphics();
            turns++;
            vyn_leave_graphics();
        }
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kStateWait, [&] { return holding; }));
    }

    std::atomic<int> enteredAfter{-1};
    std::thread asker([&] {
        vyn_enter_graphics();
        enteredAfter = turns.load();
        vyn_leave_graphics();
        std::lock_guard lock(mutex);
        stop = true;
    });
    const bool asked = WaitFor([] { return vyn_test_graphics_waiters() == 1; });
    {
        std::lock_guard lock(mutex);
        goOn = true;
        changed.notify_all();
    }
    asker.join();
    holder.join();
    ASSERT_TRUE(asked) << "the thread never waited for the context";
    EXPECT_EQ(enteredAfter, 1) << "the holder took the context " << enteredAfter - 1
                               << " more times while the thread waited for it";
}

// The program's thread asks for the context while the render loop draws a
// source, or a filter of a chain, that holds it. Once that drawing ends the
// thread has the context, before the loop draws the next source of the
// frame or the next filter of the chain: a frame of many sources, or of
// heavy ones, kept the thread out until it ended, and the last filter of a
// chain followed the one below it without a pause. Each round knows that
// the thread waits (the context's queue says so) before it lets the drawing
// end.
TEST_P(NextDrawing, AThreadThatAsksHasTheContextBeforeTheLoopDrawsTheNextOne)
{
    StartVideo();
    GetParam().show(*this);
    Gate &gate = counts.gate;
    int drawing = 0;
    for (int round = 0; round < 10; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The loop is inside its next drawing and holds the context.
        ASSERT_TRUE(gate.WaitBegun(drawing + 1));
        drawing = gate.Begun();

        std::atomic<int> enteredDuring{-1};
        std::thread asker([&] {
            vyn_enter_graphics();
            enteredDuring = gate.Begun();
            vyn_leave_graphics();
        });
        bool asked = WaitFor([] { return vyn_test_graphics_waiters() == 1; });
        gate.Allow();
        bool settled = WaitFor([&] { return enteredDuring >= 0 || gate.Begun() > drawing; });
        const int entered = enteredDuring;
        if (entered < 0)
            gate.Open();
        asker.join();
        ASSERT_TRUE(asked) << "the thread never waited for the context";
        ASSERT_TRUE(settled);
        ASSERT_EQ(entered, drawing) << "the loop began drawing " << drawing + 1
                                    << " while the thread waited for the context";
    }
}

INSTANTIATE_TEST_SUITE_P(HeavyFrames, NextDrawing,
                         ::testing::Values(GatedDrawings{"Sources", ShowGatedSources},
                                           GatedDrawings{"FiltersOfAChain", ShowChainOfGatedFilters}),
                         [](const ::testing::TestParamInfo<GatedDrawings> &info) {
                             return std::string(info.param.name);
                         });

// The device carries out what the loop gave it in its own time; while it is
// behind, the loop waits for it a fence at a time with the context handed
// over, not inside a draw that needs what came before: a thread that asks
// has the context, and the video stops, the frame ending unfinished. The
// recorder holds every fence, as a device far behind would.
TEST_F(HeavyFrames, WhileTheDeviceIsBehindAThreadHasTheContextAndTheVideoStops)
{
    counts.gate.Open();
    StartVideo();
    recorder->HoldFences(true);
    ShowScene(kGated, 2);
    ASSERT_TRUE(WaitFor([&] { return recorder->FenceWaits() > 0; })) << "the loop never waited for the device";
    const uint32_t frames = vyn_get_total_frames();

    bool entered = false;
    ReturnsWithin(std::chrono::seconds(30), "entering the context while the device is behind", [&] {
        vyn_enter_graphics();
        entered = true;
        vyn_leave_graphics();
    });
    EXPECT_TRUE(entered);
    ReturnsWithin(std::chrono::seconds(30), "stopping the video while the device is behind", [] { vyn_video_free(); });
    EXPECT_EQ(vyn_get_total_frames(), frames) << "a frame the device had not carried out was counted as drawn";
}

// The video stops while the loop draws a frame of a thousand sources that
// each hold the context until the test lets them go, one after the other:
// the frame ends at the pause after the source being drawn, unfinished and
// not shown, rather than once every source is drawn. (The thread that stops
// the video may first have to wait for its turn on a busy machine; the
// sources of the frame are many so that it gets it long before the frame
// could end.)
TEST_F(HeavyFrames, StoppingTheVideoEndsTheFrameBeingDrawn)
{
    constexpr int kSources = 1000;
    StartVideo();
    ShowScene(kGated, kSources);
    Gate &gate = counts.gate;
    ASSERT_TRUE(gate.WaitBegun(1));
    const int begunBefore = gate.Begun();
    const uint32_t framesBefore = vyn_get_total_frames();

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        vyn_video_free();
        stopped = true;
    });
    for (int allowed = begunBefore; !stopped && allowed < begunBefore + kSources; allowed++) {
        gate.Allow();
        WaitFor([&] { return stopped || gate.Begun() > allowed; });
    }
    const int drawn = gate.Begun() - begunBefore;
    const uint32_t frames = vyn_get_total_frames();
    gate.Open();
    stopper.join();
    EXPECT_LT(drawn, kSources - 1) << "the video stopped only once the frame's sources were drawn";
    EXPECT_EQ(frames, framesBefore) << "the unfinished frame was counted as drawn";
}

// A source with a chain of filters, next to a source that takes longer to
// draw than a frame lasts: however long the chain, it is drawn through the
// same two frames, and frame after frame, the loop falling further behind,
// no other frame is made. A frame for each filter took a canvas of memory
// per filter (a thousand filters took 8 GB).
TEST_P(FilterChain, IsDrawnThroughTwoFramesHoweverLongAndLate)
{
    const int filters = GetParam();
    StartVideo();
    recorder->Clear();

    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_int(settings, "color", 0xFF0000FF);
    vyn_data_set_int(settings, "width", 320);
    vyn_data_set_int(settings, "height", 180);
    vyn_source_t *colour = vyn_source_create("color_source", "Filtered", settings, nullptr);
    owned.push_back(colour);
    for (int i = 0; i < filters; i++) {
        VYNSourceAutoRelease filter =
            vyn_source_create(kDrawingFilter, ("Filter " + std::to_string(i)).c_str(), nullptr, nullptr);
        vyn_source_filter_add(colour, filter);
    }
    vyn_scene_t *scene = ShowScene(kSlow, 1);
    vyn_scene_add(scene, colour);

    const uint32_t laggedBefore = vyn_get_lagged_frames();
    ASSERT_TRUE(WaitFor([&] {
        return vyn_get_lagged_frames() - laggedBefore >= 10 && counts.filterDraws >= filters * 3;
    })) << "the chain was not drawn frame after frame while the loop fell behind";
    EXPECT_LE(RenderTargetsMade(*recorder), 2);
}

INSTANTIATE_TEST_SUITE_P(HeavyFrames, FilterChain, ::testing::Values(8, 64));
