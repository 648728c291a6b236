/* Transitions: start, timing on the engine's thread, manual mode, cuts. */

#include "engine_test_env.hpp"

#include <atomic>

using namespace engine_test;

namespace
{

// Nanoseconds that FakeClock hands to the engine; atomic because Advance writes it on the test
// thread while the engine's thread reads it.
std::atomic<uint64_t> fake_now{1000000000ULL};

// The clock hook given to vyn_test_set_clock; it ignores its parameter and returns the current
// fake time.
uint64_t FakeClock(void *)
{
    return fake_now.load();
}

class TransitionTest : public EngineTest
{
protected:
    VYNSourceAutoRelease transition;
    VYNSourceAutoRelease a;
    VYNSourceAutoRelease b;

    // The fake clock is installed before the transition is made, and the transition is set to A,
    // so every test starts idle with A shown.
    void SetUp() override
    {
        EngineTest::SetUp();
        vyn_test_set_clock(FakeClock, nullptr);
        transition = vyn_source_create_private(kTransition, "Fade", nullptr);
        a = vyn_source_create(kInput, "A", nullptr, nullptr);
        b = vyn_source_create(kInput, "B", nullptr, nullptr);
        vyn_transition_set(transition, a);
    }

    // The three references are dropped before EngineTest::TearDown runs.
    void TearDown() override
    {
        transition = nullptr;
        a = nullptr;
        b = nullptr;
        EngineTest::TearDown();
    }

    // Moves fake time on by ms milliseconds (150 adds 150,000,000 ns) and then tells the engine
    // the clock changed.
    void Advance(uint64_t ms)
    {
        fake_now += ms * 1000000ULL;
        vyn_test_clock_changed();
    }

    // The active source comes with a reference that is released at once; the pointer is only
    // compared, while the fixture's own references keep the sources alive.
    vyn_source_t *Shown()
    {
        vyn_source_t *shown = vyn_transition_get_active_source(transition);
        vyn_source_release(shown);
        return shown;
    }
};

} // namespace

TEST_F(TransitionTest, AutomaticTransitionEndsOnTheEnginesThreadAfterItsDuration)
{
    signal_handler_t *sh = vyn_source_get_signal_handler(transition);
    SignalRecorder start(sh, "transition_start");
    SignalRecorder video_stop(sh, "transition_video_stop");
    SignalRecorder stop(sh, "transition_stop");

    // A 300 ms transition: after 150 ms its time is 150 / 300 = 0.5, and after another 150 ms it
    // has ended.
    ASSERT_TRUE(vyn_transition_start(transition, VYN_TRANSITION_MODE_AUTO, 300, b));
    /* Raised at once, inside the call. */
    ASSERT_EQ(start.Count(), 1u);
    // transition_start is raised on the thread that called start.
    EXPECT_EQ(start.At(0).thread, std::this_thread::get_id());
    EXPECT_TRUE(vyn_transition_active(transition));
    EXPECT_EQ(Shown(), b.Get());

    Advance(150);
    float t = vyn_transition_get_time(transition);
    EXPECT_GT(t, 0.0f);
    EXPECT_LT(t, 1.0f);
    EXPECT_NEAR(t, 0.5f, 0.01f);
    EXPECT_EQ(stop.Count(), 0u);

    Advance(150);
    // The end comes later from the engine's thread, so the test waits for it;
    // transition_video_stop has come from that same thread.
    ASSERT_TRUE(stop.WaitFor(1));
    ASSERT_EQ(video_stop.Count(), 1u);
    EXPECT_NE(stop.At(0).thread, std::this_thread::get_id());
    EXPECT_EQ(video_stop.At(0).thread, stop.At(0).thread);
    EXPECT_FALSE(vyn_transition_active(transition));
    EXPECT_EQ(vyn_transition_get_time(transition), 0.0f);
    // Once ended, B has become side A and side B is empty.
    VYNSourceAutoRelease side_a = vyn_transition_get_source(transition, VYN_TRANSITION_SOURCE_A);
    EXPECT_EQ(side_a.Get(), b.Get());
    EXPECT_EQ(vyn_transition_get_source(transition, VYN_TRANSITION_SOURCE_B), nullptr);
}

TEST_F(TransitionTest, RealClockEndsATransitionToo)
{
    // A null clock puts back the real clock; at least 50 ms, 50,000,000 ns, must pass between
    // start and stop.
    vyn_test_set_clock(nullptr, nullptr);
    SignalRecorder stop(vyn_source_get_signal_handler(transition), "transition_stop");
    uint64_t started = os_gettime_ns();
    ASSERT_TRUE(vyn_transition_start(transition, VYN_TRANSITION_MODE_AUTO, 50, b));
    ASSERT_TRUE(stop.WaitFor(1));
    EXPECT_GE(os_gettime_ns() - started, 50000000ULL);
}

TEST_F(TransitionTest, ManualModeFollowsTheTBar)
{
    SignalRecorder stop(vyn_source_get_signal_handler(transition), "transition_stop");
    vyn_transition_set_manual_torque(transition, 8.0f, 0.05f);
    ASSERT_TRUE(vyn_transition_start(transition, VYN_TRANSITION_MODE_MANUAL, 300, b));

    /* Time does not move it; the T-bar does. */
    Advance(1000);
    EXPECT_EQ(stop.Count(), 0u);
    // In manual mode the set time is read back exactly.
    vyn_transition_set_manual_time(transition, 0.25f);
    EXPECT_NEAR(vyn_transition_get_time(transition), 0.25f, 1e-6);

    /* Back to 0 takes it back: A stays, nothing is announced. */
    vyn_transition_set_manual_time(transition, 0.0f);
    EXPECT_FALSE(vyn_transition_active(transition));
    EXPECT_EQ(Shown(), a.Get());
    EXPECT_EQ(stop.Count(), 0u);

    // Going back to 0 ended the first start, so it is started again; reaching 1.0 ends it, with
    // stop raised on the engine's thread.
    ASSERT_TRUE(vyn_transition_start(transition, VYN_TRANSITION_MODE_MANUAL, 300, b));
    vyn_transition_set_manual_time(transition, 0.6f);
    vyn_transition_set_manual_time(transition, 1.0f);
    ASSERT_TRUE(stop.WaitFor(1));
    EXPECT_NE(stop.At(0).thread, std::this_thread::get_id());
    EXPECT_EQ(Shown(), b.Get());
}

TEST_F(TransitionTest, StartIsRefusedWhenItHasNothingToDoOrIsToldToFail)
{
    // Refused in turn: the source already shown, the transition itself, a source that is not a
    // transition, a null transition, and a forced failure that is switched off right after.
    EXPECT_FALSE(vyn_transition_start(transition, VYN_TRANSITION_MODE_AUTO, 300, a));
    EXPECT_FALSE(vyn_transition_start(transition, VYN_TRANSITION_MODE_AUTO, 300, transition));
    EXPECT_FALSE(vyn_transition_start(a, VYN_TRANSITION_MODE_AUTO, 300, b)) << "not a transition";
    EXPECT_FALSE(vyn_transition_start(nullptr, VYN_TRANSITION_MODE_AUTO, 300, b));
    vyn_test_set_fail(VYN_TEST_FAIL_TRANSITION_START, true);
    EXPECT_FALSE(vyn_transition_start(transition, VYN_TRANSITION_MODE_AUTO, 300, b));
    vyn_test_set_fail(VYN_TEST_FAIL_TRANSITION_START, false);
    EXPECT_FALSE(vyn_transition_active(transition));

    /* To black: a null destination is allowed. */
    SignalRecorder stop(vyn_source_get_signal_handler(transition), "transition_stop");
    ASSERT_TRUE(vyn_transition_start(transition, VYN_TRANSITION_MODE_AUTO, 100, nullptr));
    // After the 100 ms duration the transition ends showing nothing.
    Advance(100);
    ASSERT_TRUE(stop.WaitFor(1));
    EXPECT_EQ(Shown(), nullptr);
}

TEST_F(TransitionTest, SetClearAndForceStop)
{
    SignalRecorder stop(vyn_source_get_signal_handler(transition), "transition_stop");
    ASSERT_TRUE(vyn_transition_start(transition, VYN_TRANSITION_MODE_AUTO, 300, b));
    /* A forced cut ends it silently on the new source. */
    vyn_transition_set(transition, a);
    EXPECT_FALSE(vyn_transition_active(transition));
    EXPECT_EQ(Shown(), a.Get());

    ASSERT_TRUE(vyn_transition_start(transition, VYN_TRANSITION_MODE_AUTO, 300, b));
    // Unlike the cut by vyn_transition_set, a forced stop raises transition_stop at once on the
    // calling thread and leaves B shown.
    vyn_transition_force_stop(transition);
    ASSERT_EQ(stop.Count(), 1u);
    EXPECT_EQ(stop.At(0).thread, std::this_thread::get_id());
    EXPECT_EQ(Shown(), b.Get());

    // Clearing leaves nothing shown; the count staying at 1 after the clock moves shows no end was
    // still pending.
    vyn_transition_clear(transition);
    EXPECT_EQ(Shown(), nullptr);
    /* Nothing left to end when the clock moves. */
    Advance(1000);
    EXPECT_EQ(stop.Count(), 1u);
}

TEST_F(TransitionTest, ShownSourcesAreActiveWhileTheTransitionIsOnAChannel)
{
    // On channel 0, only the shown sides are active: A alone, both during the transition, B alone
    // after it, and neither once the channel is emptied.
    vyn_set_output_source(0, transition);
    EXPECT_TRUE(vyn_source_active(a));
    EXPECT_FALSE(vyn_source_active(b));
    ASSERT_TRUE(vyn_transition_start(transition, VYN_TRANSITION_MODE_AUTO, 100, b));
    EXPECT_TRUE(vyn_source_active(a));
    EXPECT_TRUE(vyn_source_active(b));
    vyn_transition_force_stop(transition);
    EXPECT_FALSE(vyn_source_active(a));
    EXPECT_TRUE(vyn_source_active(b));
    vyn_set_output_source(0, nullptr);
    EXPECT_FALSE(vyn_source_active(b));
    VYNSourceAutoRelease tr = vyn_get_output_source(0);
    EXPECT_EQ(tr.Get(), nullptr);
}

TEST_F(TransitionTest, CutHasAFixedZeroDuration)
{
    VYNSourceAutoRelease cut = vyn_source_create_private(kCut, "Cut", nullptr);
    // A cut has a fixed duration; the fade transition does not.
    EXPECT_TRUE(vyn_transition_fixed(cut));
    EXPECT_FALSE(vyn_transition_fixed(transition));
    SignalRecorder stop(vyn_source_get_signal_handler(cut), "transition_stop");
    vyn_transition_set(cut, a);
    ASSERT_TRUE(vyn_transition_start(cut, VYN_TRANSITION_MODE_AUTO, 5000, b));
    /* The given duration does not count: it ends without the clock moving. */
    ASSERT_TRUE(stop.WaitFor(1));
}

TEST_F(TransitionTest, SwapHandsTheShownSourcesToTheNewTransition)
{
    VYNSourceAutoRelease next = vyn_source_create_private(kTransition, "Next", nullptr);
    SignalRecorder stop_old(vyn_source_get_signal_handler(transition), "transition_stop");
    SignalRecorder stop_new(vyn_source_get_signal_handler(next), "transition_stop");
    ASSERT_TRUE(vyn_transition_start(transition, VYN_TRANSITION_MODE_AUTO, 300, b));

    // swap_begin and swap_end bracket putting next on the channel; the running transition moves to
    // next, and only next raises stop when its 300 ms end.
    vyn_transition_swap_begin(next, transition);
    vyn_set_output_source(0, next);
    vyn_transition_swap_end(next, transition);

    EXPECT_TRUE(vyn_transition_active(next));
    EXPECT_FALSE(vyn_transition_active(transition));
    EXPECT_TRUE(vyn_source_active(b));
    Advance(300);
    ASSERT_TRUE(stop_new.WaitFor(1));
    EXPECT_EQ(stop_old.Count(), 0u);
    VYNSourceAutoRelease shown = vyn_transition_get_active_source(next);
    EXPECT_EQ(shown.Get(), b.Get());
    vyn_set_output_source(0, nullptr);
}

TEST_F(TransitionTest, TransitionWidthFollowsWhatItShows)
{
    VYNDataAutoRelease big = vyn_data_create_from_json(R"({"width": 1920, "height": 1080})");
    VYNSourceAutoRelease wide = vyn_source_create(kInput, "Wide", big, nullptr);
    // 100 is the width while A, made without settings, is shown; the transition takes the
    // 1920x1080 size of what it shows.
    EXPECT_EQ(vyn_source_get_width(transition), 100u);
    vyn_transition_set(transition, wide);
    EXPECT_EQ(vyn_source_get_width(transition), 1920u);
    EXPECT_EQ(vyn_source_get_height(transition), 1080u);
}
