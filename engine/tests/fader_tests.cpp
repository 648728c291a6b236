/* Faders: the dB curves, the link with the source's volume both ways, and
 * callback removal. */

#include "engine_test_env.hpp"

#include <audio/vyn-audio.h>

#include <cmath>

using namespace engine_test;

// -6 dB gives 10^(-6/20) ≈ 0.501187, and 0.5 gives 20·log10(0.5) ≈ -6.0206 dB. Zero and -INFINITY
// map to each other at the silent end.
TEST(DbHelpers, ConvertBetweenMultipliersAndDecibels)
{
    EXPECT_FLOAT_EQ(vyn_db_to_mul(0.0f), 1.0f);
    EXPECT_NEAR(vyn_db_to_mul(-6.0f), 0.501187f, 1e-5f);
    EXPECT_EQ(vyn_db_to_mul(-INFINITY), 0.0f);
    EXPECT_EQ(vyn_mul_to_db(0.0f), -INFINITY);
    EXPECT_NEAR(vyn_mul_to_db(0.5f), -6.0206f, 1e-3f);
    EXPECT_NEAR(vyn_mul_to_db(vyn_db_to_mul(-42.5f)), -42.5f, 1e-4f);
}

// name becomes the suffix of each instantiated test's name.
struct CurveCase {
    enum vyn_fader_type type;
    const char *name;
};

class FaderCurveTest : public ::testing::TestWithParam<CurveCase>
{
};

TEST_P(FaderCurveTest, DeflectionAndDecibelsRoundTripAndKeepTheirEnds)
{
    vyn_fader_t *fader = vyn_fader_create(GetParam().type);
    ASSERT_NE(fader, nullptr);
    float last_db = -INFINITY;
    // Steps run 1, 6, 11 … 4096 (1 + 5·819 = 4096), so the walk ends exactly at full deflection.
    for (int step = 1; step <= 4096; step += 5) {
        float def = (float)step / 4096.0f;
        vyn_fader_set_deflection(fader, def);
        float db = vyn_fader_get_db(fader);
        EXPECT_LE(db, 0.0f);
        EXPECT_GE(db, last_db) << "the curve rises with the deflection, at " << def;
        last_db = db;
        // The round trip is checked only where the dB value is finite. At -inf, many deflections
        // could map back to the same point.
        if (std::isfinite(db))
            EXPECT_NEAR(vyn_fader_get_deflection(fader), def, 1e-3f) << "at " << def;
    }
    vyn_fader_set_deflection(fader, 1.0f);
    EXPECT_FLOAT_EQ(vyn_fader_get_db(fader), 0.0f);
    vyn_fader_set_deflection(fader, 0.0f);
    // At zero deflection, a curve may give either -inf or a floor at or below -96 dB.
    EXPECT_TRUE(std::isinf(vyn_fader_get_db(fader)) || vyn_fader_get_db(fader) <= -96.0f);
    EXPECT_FLOAT_EQ(vyn_fader_get_deflection(fader), 0.0f);
    /* Out of range values are clamped and reported. */
    EXPECT_FALSE(vyn_fader_set_db(fader, 12.0f));
    EXPECT_FLOAT_EQ(vyn_fader_get_db(fader), 0.0f);
    vyn_fader_destroy(fader);
}

INSTANTIATE_TEST_SUITE_P(Curves, FaderCurveTest,
                         ::testing::Values(CurveCase{VYN_FADER_CUBIC, "cubic"}, CurveCase{VYN_FADER_IEC, "iec"},
                                           CurveCase{VYN_FADER_LOG, "log"}),
                         [](const ::testing::TestParamInfo<CurveCase> &info) { return info.param.name; });

// The cubic point follows from dB = 60·log10(deflection): 60·log10(0.5) ≈ -18.0618. All points are
// checked within 0.05 dB.
TEST(FaderCurves, KnownPointsOfEachCurve)
{
    struct Point {
        enum vyn_fader_type type;
        float def;
        float db;
    } points[] = {
        {VYN_FADER_IEC, 0.75f, -9.0f},      {VYN_FADER_IEC, 0.5f, -20.0f},     {VYN_FADER_IEC, 0.3f, -30.0f},
        {VYN_FADER_CUBIC, 0.5f, -18.0618f}, {VYN_FADER_LOG, 0.0001f, -95.98f},
    };
    for (const Point &p : points) {
        vyn_fader_t *fader = vyn_fader_create(p.type);
        vyn_fader_set_deflection(fader, p.def);
        EXPECT_NEAR(vyn_fader_get_db(fader), p.db, 0.05f) << "type " << p.type << " at " << p.def;
        vyn_fader_destroy(fader);
    }
    // An enum value outside the known fader types makes creation fail with null.
    EXPECT_EQ(vyn_fader_create((enum vyn_fader_type)7), nullptr);
}

namespace
{

// Each callback's dB and thread id are stored under a mutex, in case calls arrive from a thread
// other than the test's.
struct FaderCalls {
    std::mutex mutex;
    std::vector<float> dbs;
    std::vector<std::thread::id> threads;

    static void Callback(void *param, float db)
    {
        auto *self = static_cast<FaderCalls *>(param);
        std::lock_guard lock(self->mutex);
        self->dbs.push_back(db);
        self->threads.push_back(std::this_thread::get_id());
    }
};

} // namespace

// Once attached, setting the fader must set the source volume to the matching multiplier. It must
// fire the "volume" signal and the fader callback exactly once each.
TEST_F(EngineTest, FaderSetToMinusSixDbSetsTheSourceVolumeAndFires)
{
    VYNSourceAutoRelease mic = vyn_source_create(kInput, "Mic", nullptr, nullptr);
    vyn_fader_t *fader = vyn_fader_create(VYN_FADER_LOG);
    ASSERT_TRUE(vyn_fader_attach_source(fader, mic));
    FaderCalls calls;
    vyn_fader_add_callback(fader, FaderCalls::Callback, &calls);
    SignalRecorder volume(vyn_source_get_signal_handler(mic), "volume",
                          [](calldata_t *cd, Recorded &r) { r.real = calldata_float(cd, "volume"); });

    EXPECT_TRUE(vyn_fader_set_db(fader, -6.0f));
    EXPECT_FLOAT_EQ(vyn_fader_get_db(fader), -6.0f);
    ASSERT_EQ(volume.Count(), 1u);
    EXPECT_NEAR(volume.At(0).real, 0.501187, 1e-5);
    EXPECT_NEAR(vyn_source_get_volume(mic), 0.501187f, 1e-5f);
    ASSERT_EQ(calls.dbs.size(), 1u);
    EXPECT_NEAR(calls.dbs[0], -6.0f, 1e-4f);

    /* The other way: the source's volume moves the fader. */
    vyn_source_set_volume(mic, 0.25f);
    EXPECT_NEAR(vyn_fader_get_db(fader), -12.0412f, 1e-3f);
    ASSERT_EQ(calls.dbs.size(), 2u);

    /* The slider position p/4096 reads back as the same position. */
    vyn_fader_set_deflection(fader, 3000 / 4096.0f);
    // Multiplying by 4096 and adding 0.5 rounds to the nearest slider step, so a small float error
    // still reads back as step 3000.
    EXPECT_EQ((int)(vyn_fader_get_deflection(fader) * 4096.0f + 0.5f), 3000);

    vyn_fader_remove_callback(fader, FaderCalls::Callback, &calls);
    vyn_source_set_volume(mic, 1.0f);
    // The third entry comes from the set_deflection above. The volume change after removal adds
    // none.
    EXPECT_EQ(calls.dbs.size(), 3u) << "no call after removal";
    vyn_fader_destroy(fader);
}

// The test holds the only reference to the source, so releasing it and draining the destroy queue
// destroys the source. The fader must still keep its own dB value.
TEST_F(EngineTest, FaderOfASourceThatGoesAwayStaysUsable)
{
    vyn_source_t *mic = vyn_source_create(kInput, "Mic", nullptr, nullptr);
    vyn_fader_t *fader = vyn_fader_create(VYN_FADER_CUBIC);
    ASSERT_TRUE(vyn_fader_attach_source(fader, mic));
    vyn_source_release(mic);
    vyn_wait_for_destroy_queue();
    EXPECT_TRUE(vyn_fader_set_db(fader, -3.0f));
    EXPECT_FLOAT_EQ(vyn_fader_get_db(fader), -3.0f);
    // Attaching a null source is refused with false.
    EXPECT_FALSE(vyn_fader_attach_source(fader, nullptr));
    vyn_fader_destroy(fader);
}

// The callback sleeps 100 ms on the setter thread. The main thread removes the callback while that
// call is in progress, so removal must block until the call returns, and finished is already true
// right after removal.
TEST_F(EngineTest, FaderCallbackRemovalWaitsForACallInProgress)
{
    VYNSourceAutoRelease mic = vyn_source_create(kInput, "Mic", nullptr, nullptr);
    vyn_fader_t *fader = vyn_fader_create(VYN_FADER_CUBIC);
    vyn_fader_attach_source(fader, mic);
    struct Slow {
        std::atomic<bool> inside{false};
        std::atomic<bool> finished{false};
    } slow;
    auto callback = [](void *param, float) {
        auto *s = static_cast<Slow *>(param);
        s->inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s->finished = true;
    };
    vyn_fader_add_callback(fader, callback, &slow);
    std::thread setter([&] { vyn_source_set_volume(mic, 0.5f); });
    // Spins until the callback has started, so the removal really overlaps a call in progress.
    while (!slow.inside)
        std::this_thread::yield();
    vyn_fader_remove_callback(fader, callback, &slow);
    EXPECT_TRUE(slow.finished.load());
    setter.join();
    vyn_fader_destroy(fader);
}
