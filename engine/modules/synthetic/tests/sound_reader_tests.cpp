/* The sound of media files as the media source reads it, tick by tick. */

#include <gtest/gtest.h>

#include "../synthetic.hpp"
#include "test_home.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
/* Seeks of the readers: a seek throws away what was decoded and decodes
 * again from a key frame. */
std::atomic<int> seeks{0};
} // namespace

/* The readers' calls of av_seek_frame come here first (-Wl,--wrap). */
extern "C" int __real_av_seek_frame(AVFormatContext *s, int stream_index, int64_t timestamp, int flags);
extern "C" int __wrap_av_seek_frame(AVFormatContext *s, int stream_index, int64_t timestamp, int flags)
{
    seeks++;
    return __real_av_seek_frame(s, stream_index, timestamp, flags);
}

namespace
{

constexpr uint32_t kRate = 48000;
constexpr uint32_t kTick = 1024; /* samples of one audio tick */

/* One pass over the media's first second as the audio thread reads it, a
 * tick at a time: both sides. */
struct Pass {
    std::vector<float> planes[2] = {std::vector<float>(kRate), std::vector<float>(kRate)};

    void Read(synthetic::SoundReader &reader)
    {
        for (uint32_t at = 0; at + kTick <= kRate; at += kTick) {
            float *const out[2] = {planes[0].data() + at, planes[1].data() + at};
            reader.Read(at, kRate, out, 2, kTick);
        }
    }

    double Rms(int side, double from, double to) const
    {
        double sum = 0.0;
        const size_t first = (size_t)(from * kRate), last = (size_t)(to * kRate);
        for (size_t i = first; i < last; i++)
            sum += (double)planes[side][i] * planes[side][i];
        return std::sqrt(sum / (double)(last - first));
    }
};

} // namespace

TEST(SoundReader, ASoundThatStartsAfterThePictureIsSoughtOnce)
{
    // late-sound.mkv: a second of picture from 0 s, and a 1 kHz sine (mono
    // FLAC at 16 kHz, peak 0.0625) from 0.44 s to the end. Before 0.44 s
    // there is no sound to seek back for.
    synthetic::SoundReader reader;
    ASSERT_TRUE(reader.Open(vyn_test::DataPath("late-sound.mkv")));
    seeks = 0;
    Pass first;
    first.Read(reader);
    EXPECT_EQ(seeks, 1) << "the sound was sought again while it had not begun";
    for (int side = 0; side < 2; side++) {
        SCOPED_TRACE(side);
        EXPECT_EQ(first.Rms(side, 0.0, 0.435), 0.0) << "before the sound";
        EXPECT_NEAR(first.Rms(side, 0.445, 0.98), 0.0625 / std::sqrt(2.0), 0.005) << "the sine";
    }

    // The media looping back to its start seeks back once, and plays the
    // same again.
    Pass second;
    second.Read(reader);
    EXPECT_EQ(seeks, 2);
    EXPECT_EQ(second.planes[0], first.planes[0]);
    EXPECT_EQ(second.planes[1], first.planes[1]);
}
