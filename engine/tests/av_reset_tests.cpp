/* Audio reset and information, and the monitoring devices. */

#include "output_test_util.hpp"

#include <audio/vyn-audio.h>

using namespace engine_test;
using namespace output_test;

namespace
{

// Audio is freed after every test, so each test starts with no audio, whatever the test before it
// reset.
class AudioResetTest : public EngineTest
{
protected:
    void TearDown() override
    {
        vyn_audio_free();
        EngineTest::TearDown();
    }
};

} // namespace

TEST_F(AudioResetTest, ResetGivesTheRecordBackAndANewAudioHandle)
{
    // Freed here as well, so the "before the first reset" checks hold even when audio was set up
    // before this test's body ran.
    vyn_audio_free();
    struct vyn_audio_info info = {};
    EXPECT_FALSE(vyn_get_audio_info(&info)) << "before the first reset";
    EXPECT_EQ(vyn_get_audio(), nullptr);

    // The fields are sample rate, speaker layout, max buffering in ms and fixed buffering,
    // matching the checks below.
    struct vyn_audio_info2 oai = {44100, SPEAKERS_5POINT1, 20, true};
    ASSERT_TRUE(vyn_reset_audio2(&oai));
    ASSERT_TRUE(vyn_get_audio_info(&info));
    EXPECT_EQ(info.samples_per_sec, 44100u);
    EXPECT_EQ(info.speakers, SPEAKERS_5POINT1);
    struct vyn_audio_info2 back = {};
    ASSERT_TRUE(vyn_get_audio_info2(&back));
    EXPECT_EQ(back.max_buffering_ms, 20u);
    EXPECT_TRUE(back.fixed_buffering);
    audio_t *first = vyn_get_audio();
    ASSERT_NE(first, nullptr);
    // A 5.1 layout gives 6 channels.
    EXPECT_EQ(audio_output_get_channels(first), 6u);
    EXPECT_EQ(audio_output_get_sample_rate(first), 44100u);

    struct vyn_audio_info2 mono = {48000, SPEAKERS_MONO, 0, false};
    ASSERT_TRUE(vyn_reset_audio2(&mono));
    // A reset makes a new audio handle rather than changing the old one; the old handle still
    // reports its 6 channels.
    EXPECT_NE(vyn_get_audio(), first);
    EXPECT_EQ(audio_output_get_channels(vyn_get_audio()), 1u);
    EXPECT_EQ(audio_output_get_channels(first), 6u) << "an old handle stays readable";
}

TEST_F(AudioResetTest, InvalidRecordsAreRefusedAndKeepTheCurrentAudio)
{
    struct vyn_audio_info2 good = {48000, SPEAKERS_STEREO, 0, false};
    ASSERT_TRUE(vyn_reset_audio2(&good));
    audio_t *audio = vyn_get_audio();
    // Each record is refused for one field: a zero rate, an unknown layout, an out-of-range layout
    // value and a rate that is too high.
    struct vyn_audio_info2 bad[] = {
        {0, SPEAKERS_STEREO, 0, false},
        {48000, SPEAKERS_UNKNOWN, 0, false},
        {48000, (enum speaker_layout)7, 0, false},
        {1000000, SPEAKERS_STEREO, 0, false},
    };
    for (const auto &b : bad)
        EXPECT_FALSE(vyn_reset_audio2(&b)) << b.samples_per_sec << " " << b.speakers;
    EXPECT_FALSE(vyn_reset_audio2(nullptr));
    // None of the refused resets, including the null one, replaced the current handle.
    EXPECT_EQ(vyn_get_audio(), audio);
}

TEST_F(AudioResetTest, AudioCannotBeResetWhileAnOutputUsesIt)
{
    struct vyn_audio_info2 oai = {48000, SPEAKERS_STEREO, 0, false};
    ASSERT_TRUE(vyn_reset_audio2(&oai));
    vyn_video_info video = vyn_graphics_test::RecorderVideoInfo(320, 180);
    ASSERT_EQ(vyn_reset_video(&video), VYN_VIDEO_SUCCESS);
    vyn_output_t *null_out = vyn_output_create("null_output", "null", nullptr, nullptr);
    Encoders encoders;
    encoders.AttachTo(null_out);
    OutputEvents events(null_out);
    ASSERT_TRUE(vyn_output_start(null_out));
    ASSERT_TRUE(events.WaitFor("start"));
    // While the started output uses audio and video, both resets are refused.
    EXPECT_FALSE(vyn_reset_audio2(&oai));
    EXPECT_EQ(vyn_reset_video(&video), VYN_VIDEO_CURRENTLY_ACTIVE) << "nor video";
    vyn_output_stop(null_out);
    ASSERT_TRUE(events.WaitFor("deactivate"));
    // The reset is accepted again only after the output's deactivate signal has arrived.
    EXPECT_TRUE(vyn_reset_audio2(&oai));
    vyn_output_release(null_out);
    vyn_video_free();
}

TEST(AudioMonitoring, DevicesAreListedAndOnlyKnownOnesAreTaken)
{
    EXPECT_TRUE(vyn_audio_monitoring_available());
    std::vector<std::pair<std::string, std::string>> devices;
    vyn_enum_audio_monitoring_devices(
        [](void *data, const char *name, const char *id) {
            static_cast<decltype(devices) *>(data)->emplace_back(name, id);
            return true;
        },
        &devices);
    ASSERT_GE(devices.size(), 2u);
    // The first device listed has the id "default".
    EXPECT_EQ(devices[0].second, "default");

    int seen = 0;
    vyn_enum_audio_monitoring_devices(
        [](void *data, const char *, const char *) {
            ++*static_cast<int *>(data);
            return false;
        },
        &seen);
    EXPECT_EQ(seen, 1) << "false stops the enumeration";

    EXPECT_TRUE(vyn_set_audio_monitoring_device(devices[1].first.c_str(), devices[1].second.c_str()));
    const char *name = nullptr, *id = nullptr;
    vyn_get_audio_monitoring_device(&name, &id);
    EXPECT_EQ(id, devices[1].second);
    // Setting an unknown device returns false and keeps the earlier selection.
    EXPECT_FALSE(vyn_set_audio_monitoring_device("Gone", "unplugged_device"));
    vyn_get_audio_monitoring_device(&name, &id);
    EXPECT_EQ(id, devices[1].second) << "an unknown device changes nothing";
}

TEST(VideoLevels, LevelsAreKeptWithinTheirRanges)
{
    struct Case {
        float sdr, hdr, want_sdr, want_hdr;
    } cases[] = {
        {300.0f, 1000.0f, 300.0f, 1000.0f},
        {10.0f, 20000.0f, 80.0f, 10000.0f},
        {1000.0f, 100.0f, 480.0f, 400.0f},
        {NAN, INFINITY, 480.0f, 400.0f}, /* not numbers: the last values stay */
    };
    // The cases run in order and depend on each other. 10 and 20000 are clamped to 80 and 10000;
    // 1000 and 100 are clamped to 480 and 400; NaN and infinity then leave those last values, 480
    // and 400, in place.
    for (const Case &c : cases) {
        vyn_set_video_levels(c.sdr, c.hdr);
        EXPECT_EQ(vyn_get_video_sdr_white_level(), c.want_sdr);
        EXPECT_EQ(vyn_get_video_hdr_nominal_peak_level(), c.want_hdr);
    }
}
