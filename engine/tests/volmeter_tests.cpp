/* Volume meters: levels from the audio thread for sources that produce
 * audio, silence otherwise, the volume applied, pushed levels and callback
 * removal. */

#include "engine_test_env.hpp"

#include <audio/vyn-audio.h>

#include <cmath>

using namespace engine_test;

namespace
{

// One callback's levels for each channel, plus the calling thread and a steady-clock time used to
// measure the gaps between calls.
struct Levels {
    float magnitude[MAX_AUDIO_CHANNELS];
    float peak[MAX_AUDIO_CHANNELS];
    float input_peak[MAX_AUDIO_CHANNELS];
    std::thread::id thread;
    std::chrono::steady_clock::time_point when;
};

/* Copies the levels under its own mutex, as the mixer does. */
struct MeterCalls {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Levels> calls;

    // Copies every channel of the three arrays before taking the lock, then appends the call and
    // wakes WaitFor.
    static void Callback(void *param, const float magnitude[MAX_AUDIO_CHANNELS], const float peak[MAX_AUDIO_CHANNELS],
                         const float input_peak[MAX_AUDIO_CHANNELS])
    {
        auto *self = static_cast<MeterCalls *>(param);
        Levels l;
        std::copy(magnitude, magnitude + MAX_AUDIO_CHANNELS, l.magnitude);
        std::copy(peak, peak + MAX_AUDIO_CHANNELS, l.peak);
        std::copy(input_peak, input_peak + MAX_AUDIO_CHANNELS, l.input_peak);
        l.thread = std::this_thread::get_id();
        l.when = std::chrono::steady_clock::now();
        std::lock_guard lock(self->mutex);
        self->calls.push_back(l);
        self->cv.notify_all();
    }

    // Waits up to five seconds until at least count calls have been recorded in total.
    bool WaitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(5), [&] { return calls.size() >= count; });
    }

    // Needs at least one recorded call; the tests wait before calling it.
    Levels Last()
    {
        std::lock_guard lock(mutex);
        return calls.back();
    }
};

class VolmeterTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Audio of 48 kHz stereo is reset for each test and freed in TearDown before the engine's
        // teardown.
        struct vyn_audio_info2 info = {48000, SPEAKERS_STEREO, 0, false};
        ASSERT_TRUE(vyn_reset_audio2(&info));
    }
    void TearDown() override
    {
        vyn_audio_free();
        EngineTest::TearDown();
    }
};

} // namespace

TEST_F(VolmeterTest, ToneSourceGivesNonSilentLevelsMoreThanTenTimesASecond)
{
    VYNSourceAutoRelease mic = vyn_source_create(kInput, "Mic", nullptr, nullptr);
    vyn_volmeter_t *meter = vyn_volmeter_create(VYN_FADER_LOG);
    ASSERT_TRUE(vyn_volmeter_attach_source(meter, mic));
    // Two channels, from the stereo audio.
    EXPECT_EQ(vyn_volmeter_get_nr_channels(meter), 2);
    MeterCalls calls;
    vyn_volmeter_add_callback(meter, MeterCalls::Callback, &calls);
    /* A mix tick that began before the source existed has no audio of it, so
     * the first call may be silent; from the first tick with the source on,
     * every tick carries its tone. */
    ASSERT_TRUE(calls.WaitFor(22));
    // Removing the callback waits for a call in progress, so the list read below does not change.
    vyn_volmeter_remove_callback(meter, MeterCalls::Callback, &calls);

    vyn_volmeter_destroy(meter);

    std::lock_guard lock(calls.mutex);
    // The first call is skipped when its peak is -inf, that is silent; 21 calls then span 20 gaps,
    // and under two seconds means more than ten calls a second.
    auto first = calls.calls.begin() + (std::isinf(calls.calls.front().peak[0]) ? 1 : 0);
    std::vector<Levels> sounding(first, first + 21);
    auto span = sounding.back().when - sounding.front().when;
    EXPECT_LT(span, std::chrono::seconds(2)) << "20 intervals take under two seconds";
    for (const Levels &l : sounding) {
        EXPECT_NE(l.thread, std::this_thread::get_id());
        // The peak is about -6 dB and the magnitude about -9.03 dB, some 3 dB below it.
        EXPECT_NEAR(l.peak[0], -6.0f, 0.1f);
        EXPECT_NEAR(l.magnitude[0], -9.03f, 0.2f);
        EXPECT_NEAR(l.peak[1], -6.0f, 0.1f);
        // Channels past the second stay at -inf.
        EXPECT_TRUE(std::isinf(l.peak[2])) << "a stereo source fills two channels";
    }
}

TEST_F(VolmeterTest, VolumeAndMuteScaleTheLevelsButNotTheInputPeak)
{
    VYNSourceAutoRelease mic = vyn_source_create(kInput, "Mic", nullptr, nullptr);
    vyn_volmeter_t *meter = vyn_volmeter_create(VYN_FADER_LOG);
    vyn_volmeter_set_peak_meter_type(meter, TRUE_PEAK_METER);
    vyn_volmeter_attach_source(meter, mic);
    MeterCalls calls;
    // The volume of -10 dB lowers the peak from -6.02 to -16.02 dB; input_peak is taken before the
    // volume and stays at -6.02.
    vyn_source_set_volume(mic, vyn_db_to_mul(-10.0f));
    vyn_volmeter_add_callback(meter, MeterCalls::Callback, &calls);
    ASSERT_TRUE(calls.WaitFor(2));
    Levels l = calls.Last();
    EXPECT_NEAR(l.peak[0], -16.02f, 0.05f);
    EXPECT_NEAR(l.input_peak[0], -6.02f, 0.05f) << "true peak of the tone";

    vyn_source_set_muted(mic, true);
    // Two more calls are awaited so the last one comes after muting; it must read -inf while
    // input_peak is unchanged.
    size_t seen = calls.calls.size();
    ASSERT_TRUE(calls.WaitFor(seen + 2));
    l = calls.Last();
    EXPECT_TRUE(std::isinf(l.magnitude[0]) && l.magnitude[0] < 0);
    EXPECT_NEAR(l.input_peak[0], -6.02f, 0.05f);
    vyn_volmeter_remove_callback(meter, MeterCalls::Callback, &calls);
    vyn_volmeter_destroy(meter);
}

TEST_F(VolmeterTest, SourceWithoutAudioOrWithoutDeviceIsSilent)
{
    VYNSourceAutoRelease mic = vyn_source_create(kInput, "Mic", nullptr, nullptr);
    // With the source's audio switched off, every channel's peak must read -inf.
    vyn_source_set_audio_active(mic, false);
    vyn_volmeter_t *meter = vyn_volmeter_create(VYN_FADER_LOG);
    vyn_volmeter_attach_source(meter, mic);
    MeterCalls calls;
    vyn_volmeter_add_callback(meter, MeterCalls::Callback, &calls);
    ASSERT_TRUE(calls.WaitFor(2));
    Levels l = calls.Last();
    for (int c = 0; c < MAX_AUDIO_CHANNELS; c++)
        EXPECT_TRUE(std::isinf(l.peak[c]) && l.peak[c] < 0);
    vyn_volmeter_remove_callback(meter, MeterCalls::Callback, &calls);
    vyn_volmeter_destroy(meter);
}

TEST_F(VolmeterTest, PushedLevelsReachTheCallbacksAsGiven)
{
    // Without the audio thread only the pushed levels arrive.
    vyn_audio_free();
    vyn_volmeter_t *meter = vyn_volmeter_create(VYN_FADER_LOG);
    // Zero channels with no source attached.
    EXPECT_EQ(vyn_volmeter_get_nr_channels(meter), 0) << "no source: the caller uses the audio info";
    MeterCalls calls;
    vyn_volmeter_add_callback(meter, MeterCalls::Callback, &calls);
    float mag[8] = {-20, -21, -22, -23, -24, -25, -26, -27};
    float peak[8] = {-10, -11, -12, -13, -14, -15, -16, -17};
    float in[8] = {-1, -2, -3, -4, -5, -6, -7, -8};
    // Pushed levels reach the callback within the call, so the count is 1 right away; after
    // removal a second push adds nothing.
    vyn_volmeter_test_push_levels(meter, mag, peak, in);
    ASSERT_EQ(calls.calls.size(), 1u);
    EXPECT_EQ(calls.calls[0].magnitude[7], -27.0f);
    EXPECT_EQ(calls.calls[0].peak[3], -13.0f);
    EXPECT_EQ(calls.calls[0].input_peak[0], -1.0f);
    vyn_volmeter_remove_callback(meter, MeterCalls::Callback, &calls);
    vyn_volmeter_test_push_levels(meter, mag, peak, in);
    EXPECT_EQ(calls.calls.size(), 1u);
    vyn_volmeter_destroy(meter);
}

// The front end creates and destroys meters on its own thread while the
// callbacks of other meters copy levels under the front end's locks: neither
// may wait for another meter's callback.
TEST_F(VolmeterTest, MetersComeAndGoWhileAnotherMetersCallbackRuns)
{
    // The first call blocks for up to ten seconds until release is set and records whether it came
    // in time; later calls return at once.
    struct Held {
        std::mutex mutex;
        std::condition_variable cv;
        bool inside = false;
        bool release = false;
        bool released_in_time = false;

        static void Callback(void *param, const float *, const float *, const float *)
        {
            auto *self = static_cast<Held *>(param);
            std::unique_lock lock(self->mutex);
            if (self->inside)
                return;
            self->inside = true;
            self->cv.notify_all();
            self->released_in_time = self->cv.wait_for(lock, std::chrono::seconds(10), [&] { return self->release; });
        }
    } held;
    vyn_volmeter_t *busy = vyn_volmeter_create(VYN_FADER_LOG);
    vyn_volmeter_add_callback(busy, Held::Callback, &held);
    {
        std::unique_lock lock(held.mutex);
        // Waits until busy's callback is inside and blocking.
        ASSERT_TRUE(held.cv.wait_for(lock, std::chrono::seconds(10), [&] { return held.inside; }));
    }

    VYNSourceAutoRelease mic = vyn_source_create(kInput, "Mic", nullptr, nullptr);
    // Twenty meters are made, attached and destroyed while busy's callback blocks; if any of these
    // waited for that callback, it would give up after ten seconds and released_in_time would be
    // false.
    for (int i = 0; i < 20; i++) {
        vyn_volmeter_t *other = vyn_volmeter_create(VYN_FADER_IEC);
        vyn_volmeter_attach_source(other, mic);
        vyn_volmeter_destroy(other);
    }
    {
        std::lock_guard lock(held.mutex);
        held.release = true;
        held.cv.notify_all();
    }
    // The callback is released before it is removed, so the removal does not wait on it.
    vyn_volmeter_remove_callback(busy, Held::Callback, &held);
    vyn_volmeter_destroy(busy);
    EXPECT_TRUE(held.released_in_time) << "meters were created and destroyed only after the callback gave up";
}

TEST_F(VolmeterTest, RemovingACallbackWaitsForTheCallInProgress)
{
    VYNSourceAutoRelease mic = vyn_source_create(kInput, "Mic", nullptr, nullptr);
    vyn_volmeter_t *meter = vyn_volmeter_create(VYN_FADER_LOG);
    vyn_volmeter_attach_source(meter, mic);
    struct Slow {
        std::atomic<bool> inside{false};
        std::atomic<bool> finished{false};
    } slow;
    auto callback = [](void *param, const float *, const float *, const float *) {
        auto *s = static_cast<Slow *>(param);
        // Only the first call sleeps 100 ms and then marks itself finished; later calls return at
        // once.
        if (s->inside.exchange(true))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s->finished = true;
    };
    vyn_volmeter_add_callback(meter, callback, &slow);
    // Spins until a call is under way on the audio thread.
    while (!slow.inside)
        std::this_thread::yield();
    // Removal must wait for the sleeping call, so finished is already true when it returns.
    vyn_volmeter_remove_callback(meter, callback, &slow);
    EXPECT_TRUE(slow.finished.load());
    vyn_volmeter_destroy(meter);
}
