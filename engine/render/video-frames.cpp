/* Frame hubs: each video output reads its frame back only while a receiver
 * wants it, converts it once to the video's pixel format into a buffer of its
 * frame pool and shares it between the receivers. Frames a full receiver
 * cannot take are counted as skipped by the video; the render loop's own lag
 * is counted apart. */

#include "video-frames.hpp"

#include <util/base.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <vector>

namespace vyn_frames
{

/* ------------------------------------------------------------------ */
/* Frame pools */

namespace
{

std::atomic<size_t> mapped_buffers{0};

/* Page-aligned, which is more than the 32 bytes the converter asks for. */
uint8_t *MapBuffer(size_t size)
{
    // Maps an anonymous private region of `size` bytes for one frame; returns null on failure, and
    // only a successful map is counted in `mapped_buffers`.
    void *buffer = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED)
        return nullptr;
    mapped_buffers.fetch_add(1, std::memory_order_relaxed);
    return static_cast<uint8_t *>(buffer);
}

// Undoes one MapBuffer: the same `size` must be passed, and the process-wide count drops by one.
void UnmapBuffer(uint8_t *buffer, size_t size)
{
    munmap(buffer, size);
    mapped_buffers.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace

// Each buffer handed out holds the pool alive through its deleter, so the destructor runs only
// after every taken buffer has come back, and `idle` then holds all of them.
FramePool::~FramePool()
{
    for (uint8_t *buffer : idle)
        UnmapBuffer(buffer, size);
}

size_t FramePool::Mapped()
{
    return mapped_buffers.load(std::memory_order_relaxed);
}

// Reuses the most recently returned buffer and maps a new one only when none is idle. The mapping
// is done outside the lock so other threads returning buffers are not held up by it.
std::shared_ptr<uint8_t> FramePool::Take()
{
    uint8_t *buffer = nullptr;
    {
        std::lock_guard lock(mutex);
        if (!idle.empty()) {
            buffer = idle.back();
            idle.pop_back();
        }
    }
    if (!buffer)
        buffer = MapBuffer(size);
    if (!buffer)
        return nullptr;
    // The deleter keeps a strong reference to the pool, so the pool outlives every frame that
    // holds one of its buffers.
    std::shared_ptr<FramePool> self = shared_from_this();
    return std::shared_ptr<uint8_t>(buffer, [self](uint8_t *b) { self->Give(b); });
}

// Called from the deleter of the last holder of a frame's buffer; a buffer is kept for reuse only
// while the pool has not been emptied.
void FramePool::Give(uint8_t *buffer)
{
    {
        std::lock_guard lock(mutex);
        /* Runs in the destructor of the frame's last holder, which must not
         * throw: a buffer that cannot be kept is freed. */
        if (!emptied) {
            try {
                idle.push_back(buffer);
                return;
            } catch (const std::bad_alloc &) {
            }
        }
    }
    UnmapBuffer(buffer, size);
}

// Sets `emptied` for good and frees the idle buffers outside the lock; buffers still held are
// unmapped in Give when they return, since `emptied` stays set.
void FramePool::Empty()
{
    std::vector<uint8_t *> freed;
    {
        std::lock_guard lock(mutex);
        emptied = true;
        freed.swap(idle);
    }
    for (uint8_t *buffer : freed)
        UnmapBuffer(buffer, size);
}

// Per video: the receivers to hand frames to, and the graphics-thread state that reads a frame
// back and converts it into `captured` for the next Deliver.
class Hub
{
public:
    explicit Hub(video_output *v) : video(v) {}
    // The stage surface is not freed here; vyn_video_frames_destroy frees it before deleting the
    // holder.
    ~Hub()
    {
        sws_freeContext(sws);
        EmptyPool();
    }

    void Add(const std::shared_ptr<Receiver> &receiver)
    {
        std::lock_guard lock(mutex);
        receivers.push_back(receiver);
    }

    // Matches by raw pointer because Receiver::Detach passes `this`.
    void Remove(const Receiver *receiver)
    {
        std::lock_guard lock(mutex);
        receivers.erase(std::remove_if(receivers.begin(), receivers.end(),
                                       [&](const std::shared_ptr<Receiver> &r) { return r.get() == receiver; }),
                        receivers.end());
    }

    // A copy, so Deliver can push (and wait for room) without the hub lock, leaving Add and Remove
    // free to run meanwhile.
    std::vector<std::shared_ptr<Receiver>> Receivers()
    {
        std::lock_guard lock(mutex);
        return receivers;
    }

    bool Wanted()
    {
        std::lock_guard lock(mutex);
        return !receivers.empty();
    }

    void FreeSurface()
    {
        gs_stagesurface_destroy(surface);
        surface = nullptr;
    }

    /* Frames still held keep their buffers until they go. */
    void EmptyPool()
    {
        // After this the next Convert makes a fresh pool of the current size.
        if (pool)
            pool->Empty();
        pool.reset();
    }

    void Capture(gs_texture_t *texture);
    void Deliver(uint64_t timestamp, uint32_t repeats, uint64_t interval, bool wait_for_room);

private:
    bool Convert(const uint8_t *rgba, uint32_t linesize, uint32_t width, uint32_t height);

    video_output *video;
    std::mutex mutex;
    std::vector<std::shared_ptr<Receiver>> receivers;

    /* Graphics thread only (or while it is stopped). */
    gs_stagesurf_t *surface = nullptr;
    SwsContext *sws = nullptr;
    std::shared_ptr<FramePool> pool;
    std::shared_ptr<const Frame> captured;
};

// Any format not listed, NV12 included, maps to NV12.
int AVFormatOf(enum video_format format)
{
    switch (format) {
    case VIDEO_FORMAT_I420:
        return AV_PIX_FMT_YUV420P;
    case VIDEO_FORMAT_RGBA:
        return AV_PIX_FMT_RGBA;
    case VIDEO_FORMAT_BGRA:
        return AV_PIX_FMT_BGRA;
    case VIDEO_FORMAT_I444:
        return AV_PIX_FMT_YUV444P;
    case VIDEO_FORMAT_I010:
        return AV_PIX_FMT_YUV420P10LE;
    case VIDEO_FORMAT_P010:
        return AV_PIX_FMT_P010LE;
    default:
        return AV_PIX_FMT_NV12;
    }
}

namespace
{

// `video->frames` holds a heap-allocated shared_ptr to the hub; null when the video or its hub is
// absent.
Hub *hub_of(video_output *video)
{
    auto *holder = static_cast<std::shared_ptr<Hub> *>(video ? video->frames : nullptr);
    return holder ? holder->get() : nullptr;
}

} // namespace

/* ------------------------------------------------------------------ */
/* Receivers */

Receiver::Receiver(size_t cap, std::function<void()> fn) : capacity(cap ? cap : 1), notify(std::move(fn)) {}

bool Receiver::Push(const TimedFrame &frame, bool wait_for_room)
{
    std::unique_lock lock(mutex);
    // Returns true so a detached or discarding receiver never makes the frame count as skipped.
    if (detached)
        return true;
    if (discarding) {
        // Remembers that frames were dropped, so the next frame queued is marked after_gap.
        gap = true;
        return true;
    }
    // The predicate is checked again after the wait because it may end by timeout with the queue
    // still full.
    if (queue.size() >= capacity && wait_for_room)
        room.wait_for(lock, std::chrono::seconds(10),
                      [&] { return detached || discarding || queue.size() < capacity; });
    if (detached || discarding)
        return true;
    /* A full queue loses its oldest frame, not the new one: an output that
     * cannot keep up skips frames but stays within the queue's time of the
     * canvas, and of the audio it reads for its frames. */
    bool lost = false;
    // The dropped frame's gap mark moves to the new front. Worked case with capacity 1: the queue
    // is empty after the pop, so the mark goes to `gap` and the frame pushed next carries it.
    if (queue.size() >= capacity) {
        const bool lost_gap = queue.front().after_gap;
        queue.pop_front();
        if (lost_gap && !queue.empty())
            queue.front().after_gap = true;
        else if (lost_gap)
            gap = true;
        lost = true;
    }
    queue.push_back(frame);
    queue.back().after_gap = gap;
    gap = false;
    // Mirrors the size for Queued(), which reads it without the lock.
    queued = queue.size();
    if (notify)
        notify();
    return !lost;
}

bool Receiver::Pop(TimedFrame &frame)
{
    std::lock_guard lock(mutex);
    if (queue.empty())
        return false;
    frame = std::move(queue.front());
    queue.pop_front();
    queued = queue.size();
    // Wakes a Push waiting for room.
    room.notify_all();
    return true;
}

void Receiver::SetDiscarding(bool discard)
{
    std::lock_guard lock(mutex);
    discarding = discard;
    // A Push waiting for room wakes up and returns without queuing once discarding is set.
    room.notify_all();
}

void Receiver::Detach()
{
    std::shared_ptr<Hub> owner;
    {
        std::lock_guard lock(mutex);
        detached = true;
        notify = nullptr;
        // The hub is only weakly held, so removal happens only if it still exists, and only after
        // the receiver's lock is released.
        owner = hub.lock();
        room.notify_all();
    }
    if (owner)
        owner->Remove(this);
}

std::shared_ptr<Receiver> Connect(video_t *video, size_t capacity, std::function<void()> notify)
{
    auto *holder = static_cast<std::shared_ptr<Hub> *>(video ? video->frames : nullptr);
    if (!holder)
        return nullptr;
    auto receiver = std::make_shared<Receiver>(capacity, std::move(notify));
    // A weak reference, so receivers do not keep the hub alive after vyn_video_frames_destroy.
    receiver->hub = *holder;
    (*holder)->Add(receiver);
    return receiver;
}

/* ------------------------------------------------------------------ */
/* Capture and delivery */

bool Hub::Convert(const uint8_t *rgba, uint32_t linesize, uint32_t width, uint32_t height)
{
    const AVPixelFormat format = (AVPixelFormat)AVFormatOf(video->format);
    // Same size on both sides, so the converter only changes pixel format; the cached context is
    // reused while the parameters stay the same.
    sws = sws_getCachedContext(sws, (int)width, (int)height, AV_PIX_FMT_RGBA, (int)width, (int)height, format,
                               SWS_POINT, nullptr, nullptr, nullptr);
    if (!sws)
        return false;
    /* RGB in full range to the video's matrix and range. */
    int matrix = SWS_CS_ITU709;
    if (video->colorspace == VIDEO_CS_601)
        matrix = SWS_CS_ITU601;
    else if (video->colorspace == VIDEO_CS_2100_PQ || video->colorspace == VIDEO_CS_2100_HLG)
        matrix = SWS_CS_BT2020;
    const int *coefficients = sws_getCoefficients(matrix);
    // Source range 1 is the full-range RGB input. Brightness 0 and contrast and saturation of
    // 1<<16 (1.0 in 16.16 fixed point) leave the picture unchanged apart from the matrix.
    sws_setColorspaceDetails(sws, coefficients, 1, coefficients, video->range == VIDEO_RANGE_FULL ? 1 : 0, 0, 1 << 16,
                             1 << 16);

    auto frame = std::make_shared<Frame>();
    frame->width = width;
    frame->height = height;
    frame->format = format;
    frame->colorspace = video->colorspace;
    frame->range = video->range;
    // With 32-byte alignment, e.g. I420 at 1920x1080: 2073600 bytes of Y plus two chroma planes of
    // 960x540 = 518400 each, 3110400 bytes in all.
    int size = av_image_get_buffer_size(format, (int)width, (int)height, 32);
    if (size <= 0)
        return false;
    // A size change (new resolution or format) retires the old pool so its buffers are not reused
    // at the wrong size.
    if (pool && pool->Size() != (size_t)size)
        EmptyPool();
    if (!pool)
        pool = std::make_shared<FramePool>((size_t)size);
    frame->buffer = pool->Take();
    if (!frame->buffer)
        return false;
    // Uses the same alignment as the size computed above, so the planes fit the buffer exactly.
    av_image_fill_arrays(frame->data, frame->linesize, frame->buffer.get(), format, (int)width, (int)height, 32);
    const uint8_t *src[4] = {rgba, nullptr, nullptr, nullptr};
    const int src_linesize[4] = {(int)linesize, 0, 0, 0};
    sws_scale(sws, src, src_linesize, 0, (int)height, frame->data, frame->linesize);
    captured = std::move(frame);
    return true;
}

void Hub::Capture(gs_texture_t *texture)
{
    // Cleared first so a capture that fails leaves Deliver nothing to hand out.
    captured.reset();
    if (!Wanted()) {
        /* With no output left the buffers would only sit idle. */
        EmptyPool();
        return;
    }
    if (!texture)
        return;
    uint32_t width = gs_texture_get_width(texture);
    uint32_t height = gs_texture_get_height(texture);
    if (!width || !height)
        return;
    // The stage surface is remade whenever the texture size changes.
    if (surface && (gs_stagesurface_get_width(surface) != width || gs_stagesurface_get_height(surface) != height))
        FreeSurface();
    if (!surface)
        surface = gs_stagesurface_create(width, height, GS_RGBA);
    if (!surface)
        return;
    gs_stage_texture(surface, texture);
    uint8_t *data = nullptr;
    uint32_t linesize = 0;
    if (!gs_stagesurface_map(surface, &data, &linesize))
        return;
    if (!Convert(data, linesize, width, height))
        blog(LOG_WARNING, "video frames: could not convert a %ux%u frame", width, height);
    gs_stagesurface_unmap(surface);
}

void Hub::Deliver(uint64_t timestamp, uint32_t repeats, uint64_t interval, bool wait_for_room)
{
    // Taking the frame means each capture is delivered at most once.
    std::shared_ptr<const Frame> frame = std::move(captured);
    captured.reset();
    if (!frame)
        return;
    std::vector<std::shared_ptr<Receiver>> list = Receivers();
    // Delivers repeats + 1 copies. With repeats 2 and an interval of 33333333 ns, the timestamps
    // are t, t+33333333 and t+66666666.
    for (uint32_t i = 0; i <= repeats; i++) {
        TimedFrame timed{frame, timestamp + (uint64_t)i * interval, false};
        bool lost = false;
        for (const auto &receiver : list)
            if (!receiver->Push(timed, wait_for_room))
                lost = true;
        // Counted once per copy in which any receiver lost a frame, however many receivers lost
        // one.
        if (lost)
            __atomic_fetch_add(&video->skipped_frames, 1, __ATOMIC_RELAXED);
    }
}

} // namespace vyn_frames

using vyn_frames::Hub;

void vyn_video_frames_init(struct video_output *video)
{
    // Creates the hub once; a second call on the same video does nothing.
    if (video && !video->frames)
        video->frames = new std::shared_ptr<Hub>(std::make_shared<Hub>(video));
}

void vyn_video_frames_destroy(struct video_output *video)
{
    if (!video || !video->frames)
        return;
    auto *holder = static_cast<std::shared_ptr<Hub> *>(video->frames);
    (*holder)->FreeSurface();
    delete holder;
    video->frames = nullptr;
}

// The stage surface and idle buffers are freed now; frames still queued keep their buffers, which
// are unmapped when they return to the emptied pool.
void vyn_video_frames_reset(struct video_output *video)
{
    if (Hub *hub = vyn_frames::hub_of(video)) {
        hub->FreeSurface();
        hub->EmptyPool();
    }
}

void vyn_video_frames_capture(struct video_output *video, gs_texture_t *texture)
{
    // Without a hub, capturing and delivering do nothing.
    if (Hub *hub = vyn_frames::hub_of(video))
        hub->Capture(texture);
}

void vyn_video_frames_deliver(struct video_output *video, uint64_t timestamp, uint32_t repeats, uint64_t interval,
                              bool wait_for_room)
{
    if (Hub *hub = vyn_frames::hub_of(video))
        hub->Deliver(timestamp, repeats, interval, wait_for_room);
}
