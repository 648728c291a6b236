#pragma once

/* Frames of a video output (the main video, a view's video) for the outputs
 * that encode them. The graphics thread reads each rendered frame back
 * through a stage surface, converts it to the video's pixel format and
 * hands it to every receiver; a receiver whose queue is full does not get
 * the frame, and the video counts it as skipped. C++ only; engine-internal. */

#include "render-internal.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vyn_frames
{

/* One picture in the video's format (an AVPixelFormat), never changed once
 * handed out. */
struct Frame {
    uint32_t width = 0;
    uint32_t height = 0;
    int format = -1;
    enum video_colorspace colorspace = VIDEO_CS_DEFAULT;
    enum video_range_type range = VIDEO_RANGE_DEFAULT;
    uint8_t *data[4] = {};
    int linesize[4] = {};
    /* The memory `data` points into; it goes back to its pool when the
     * frame goes. */
    std::shared_ptr<uint8_t> buffer;
};

/* Buffers of one size for a video's frames. A frame's buffer goes back to
 * its pool when the last holder of the frame lets go (an output's thread, as
 * a rule) and is handed out again: a new buffer for every frame, mapped and
 * faulted in page by page on the graphics thread, cost a 1080p recording
 * half its frames. Buffers are mapped on their own, so an emptied pool gives
 * its pages back at once and leaves no hole in the C library's heap.
 * Thread-safe. */
class FramePool : public std::enable_shared_from_this<FramePool>
{
public:
    explicit FramePool(size_t size) : size(size) {}
    ~FramePool();
    FramePool(const FramePool &) = delete;
    FramePool &operator=(const FramePool &) = delete;

    size_t Size() const { return size; }
    /* A buffer no frame holds, or null when none can be mapped. */
    std::shared_ptr<uint8_t> Take();
    /* Frees the idle buffers; buffers that come back later are freed too,
     * so frames that outlive a reset or a size change never reach a pool
     * of another size. */
    void Empty();

    /* Frame buffers mapped in the whole process, idle or held. */
    static size_t Mapped();

private:
    void Give(uint8_t *buffer);

    const size_t size;
    std::mutex mutex;
    std::vector<uint8_t *> idle;
    bool emptied = false;
};

/* A frame with the canvas time (ns) it stands for. `after_gap` marks the
 * first frame after frames were thrown away on purpose (a pause). */
struct TimedFrame {
    std::shared_ptr<const Frame> frame;
    uint64_t timestamp = 0;
    bool after_gap = false;
};

class Hub;

/* What one output receives: a bounded queue filled by the graphics thread. */
class Receiver
{
public:
    Receiver(size_t capacity, std::function<void()> notify);

    /* Graphics thread. False when the queue was full: its oldest frame is
     * lost for this receiver to make room. With `wait_for_room` it waits
     * (bounded) for room first. */
    bool Push(const TimedFrame &frame, bool wait_for_room);
    /* The oldest queued frame; false when none. */
    bool Pop(TimedFrame &frame);
    /* Frames queued; safe to read under any lock. */
    size_t Queued() const { return queued.load(); }
    /* While set, frames that arrive are thrown away without counting as
     * skipped; the next frame kept is marked after_gap. */
    void SetDiscarding(bool discard);
    /* Stops receiving (queued frames stay for Pop); after it returns the
     * notify function is never called again. */
    void Detach();

private:
    friend class Hub;
    friend std::shared_ptr<Receiver> Connect(video_t *video, size_t capacity, std::function<void()> notify);
    mutable std::mutex mutex;
    std::condition_variable room;
    std::deque<TimedFrame> queue;
    std::atomic<size_t> queued{0};
    size_t capacity;
    bool detached = false;
    bool discarding = false;
    bool gap = false;
    std::function<void()> notify;
    std::weak_ptr<Hub> hub;
};

/* The AVPixelFormat frames of a video in that format come in. */
int AVFormatOf(enum video_format format);

/* Starts receiving the frames of `video` with a queue of `capacity` frames;
 * `notify` runs (on the graphics thread, under the receiver's lock) after
 * each frame queued. Null when `video` has no frame hub. */
std::shared_ptr<Receiver> Connect(video_t *video, size_t capacity, std::function<void()> notify);

} // namespace vyn_frames
