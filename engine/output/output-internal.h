#pragma once

/* Output internals shared by the output types. C++ only. */

#include <encoder/encoder-internal.h>
#include <output/vyn-output.h>
#include <service/service-internal.h>

#include <callback/calldata.h>
#include <core/vyn-hotkey.h>
#include <render/video-frames.hpp>

struct vyn_weak_output : vyn_weak_object {
};

struct vyn_output_type_entry {
    struct vyn_output_info info {
    };
    std::string id;
};

struct vyn_output {
    VYN_BMEM_ALLOCATED
    struct vyn_context_data context;
    const vyn_output_type_entry *type = nullptr;

    /* Guards the attached objects and settings below. Never held while a
     * signal is raised or a type callback runs on the output's thread. */
    mutable std::mutex mutex;
    vyn_encoder_t *video_encoder = nullptr;
    vyn_encoder_t *audio_encoders[MAX_AUDIO_MIXES] = {};
    vyn_service_t *service = nullptr;
    video_t *video = nullptr;
    audio_t *audio = nullptr;
    size_t mixers = 1;
    uint32_t delay_sec = 0;
    uint32_t delay_flags = 0;
    int retry_count = 0;
    int retry_sec = 0;
    std::string last_error;
    std::string last_error_read; /* what vyn_output_get_last_error returned */
    std::string stats_text;
    vyn_data_t *hotkey_data = nullptr;
    /* Hotkeys the output's type registered, by name. */
    std::vector<std::pair<std::string, vyn_hotkey_id>> hotkeys;

    std::atomic<bool> active{false};
    std::atomic<bool> reconnecting{false};
    std::atomic<bool> paused{false};
    std::atomic<uint32_t> active_delay{0};
    std::atomic<int> total_frames{0};

    /* The output's thread and what it is asked to do. */
    std::mutex run_mutex;
    std::condition_variable run_cv;
    std::thread thread;
    bool running = false;
    bool stop_requested = false;
    bool force_stop = false;
    bool orphaned = false; /* last reference dropped on the output's thread */
    int end_code = 0;      /* set by vyn_output_end */
    std::deque<std::function<void()>> commands;
    /* Frames the output receives while it runs (see vyn_output_open_feed);
     * the pointer is guarded by run_mutex, the receiver by its own lock,
     * which is never taken while run_mutex is held. */
    std::shared_ptr<vyn_frames::Receiver> feed;
};

/* Registers a hotkey of the output (from its type's create), with the
 * bindings its saved hotkey data holds under that name. */
void vyn_output_add_hotkey(vyn_output_t *output, const char *name, const char *description, vyn_hotkey_func func,
                           void *data);
/* Raises a signal of the output with "output" set; `fill` adds parameters. */
void vyn_output_signal(vyn_output_t *output, const char *signal,
                       const std::function<void(calldata_t *)> &fill = nullptr);
/* Runs `command` on the output's thread while it runs; false when it does
 * not run. */
bool vyn_output_queue(vyn_output_t *output, std::function<void()> command);
/* What a type's start returns when a stop came before the output started:
 * the output ends as stopped (code 0) without having started. */
constexpr int VYN_OUTPUT_START_ABANDONED = -1000;
/* From a command on the output's thread: ends the output with that stop
 * code (not 0) after the command. */
void vyn_output_end(vyn_output_t *output, int code);
/* Waits on the output's thread for `ns` (already scaled) or until a stop is
 * asked for (force only when `force_only`); false when interrupted. */
bool vyn_output_wait(vyn_output_t *output, uint64_t ns, bool force_only);
/* Waits on the output's thread, without a time limit, until a stop is
 * asked for. */
void vyn_output_wait_for_stop(vyn_output_t *output);
/* From the type's start: the output receives the frames of `video` until it
 * stops; its thread then runs the type's step for every frame queued (and
 * still once per frame interval). Frames that arrive while the queue is
 * full are lost and counted as skipped by the video; while the output is
 * paused or reconnecting they are thrown away. False without frames to
 * receive. */
bool vyn_output_open_feed(vyn_output_t *output, video_t *video);
/* The oldest frame the output received, if any. */
bool vyn_output_next_frame(vyn_output_t *output, vyn_frames::TimedFrame &frame);
/* Stops receiving frames; the queued ones stay for vyn_output_next_frame
 * unless `drop`. */
void vyn_output_close_feed(vyn_output_t *output, bool drop);
/* The output's frame interval in ns. */
uint64_t vyn_output_frame_interval_ns(const vyn_output_t *output);
/* Seconds scaled by vyn_output_time_scale, in ns. */
uint64_t vyn_output_scaled_ns(double seconds);
/* The type data as that class. */
template <class T> T *vyn_output_data(vyn_output_t *output)
{
    return static_cast<T *>(output->context.data);
}

/* Built-in types, registered once by the registry. */
void vyn_register_stream_outputs(void);
void vyn_register_file_outputs(void);
void vyn_register_basic_outputs(void);
