/* The queue of frames an output receives. */

#include <gtest/gtest.h>

#include <render/video-frames.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{

vyn_frames::TimedFrame FrameAt(uint64_t timestamp)
{
    return {std::make_shared<vyn_frames::Frame>(), timestamp, false};
}

std::vector<vyn_frames::TimedFrame> Drain(vyn_frames::Receiver &receiver)
{
    std::vector<vyn_frames::TimedFrame> frames;
    vyn_frames::TimedFrame frame;
    while (receiver.Pop(frame))
        frames.push_back(frame);
    return frames;
}

} // namespace

/* An output that falls behind keeps the newest frames, so it stays within
 * the queue's time of the canvas (and of the audio it reads for them). */
TEST(FrameQueue, AFullQueueLosesItsOldestFrames)
{
    vyn_frames::Receiver receiver(3, nullptr);
    std::vector<bool> kept;
    for (uint64_t t = 1; t <= 6; t++)
        kept.push_back(receiver.Push(FrameAt(t), false));
    EXPECT_EQ(kept, (std::vector<bool>{true, true, true, false, false, false}));

    std::vector<vyn_frames::TimedFrame> frames = Drain(receiver);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].timestamp, 4u);
    EXPECT_EQ(frames[1].timestamp, 5u);
    EXPECT_EQ(frames[2].timestamp, 6u);
}

/* The first frame after a pause tells the output to leave the paused time
 * out; when it is lost, the frame after it carries that on. */
TEST(FrameQueue, APauseMarkOutlivesTheFrameThatCarriedIt)
{
    struct Case {
        size_t capacity;
        size_t gap_at; /* index of the first frame after the pause */
        uint64_t marked; /* timestamp that must carry the mark */
    } cases[] = {
        {3, 0, 1}, /* the marked frame is lost from a queue of three */
        {3, 2, 2}, /* the marked frame is kept */
        {1, 0, 1}, /* a queue of one loses every frame but the newest */
    };
    for (const Case &c : cases) {
        vyn_frames::Receiver receiver(c.capacity, nullptr);
        for (uint64_t i = 0; i < c.capacity + 1; i++) {
            if (i == c.gap_at) {
                receiver.SetDiscarding(true);
                receiver.Push(FrameAt(1000 + i), false);
                receiver.SetDiscarding(false);
            }
            receiver.Push(FrameAt(i), false);
        }
        std::vector<vyn_frames::TimedFrame> frames = Drain(receiver);
        ASSERT_FALSE(frames.empty());
        size_t marks = 0;
        for (const vyn_frames::TimedFrame &frame : frames) {
            if (frame.after_gap) {
                marks++;
                EXPECT_EQ(frame.timestamp, c.marked) << "capacity " << c.capacity;
            }
        }
        EXPECT_EQ(marks, 1u) << "capacity " << c.capacity << ", pause at " << c.gap_at;
    }
}
