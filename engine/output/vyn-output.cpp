/* Output-type registry, output objects and the thread that runs each
 * output: start, steps at the frame rate, reconnects, delay and stop, and
 * the signals in the order the program relies on. */

#include <output/output-internal.h>
#include <core/vyn-internal.h>

#include <audio/audio-internal.h>

#include <util/platform.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace
{

using OutputRegistry = vyn_av::TypeRegistry<vyn_output_type_entry>;

OutputRegistry &output_registry()
{
    static OutputRegistry reg;
    return reg;
}

void ensure_builtin_outputs()
{
    // The once_flag registers the built-in stream, file and basic types a single time, even when
    // several threads make their first lookup at once. find_type and vyn_enum_output_types call
    // this before they read the registry.
    static std::once_flag once;
    std::call_once(once, [] {
        vyn_register_stream_outputs();
        vyn_register_file_outputs();
        vyn_register_basic_outputs();
    });
}

// Returns the registered entry for id, or null when no type has that id.
const vyn_output_type_entry *find_type(const char *id)
{
    ensure_builtin_outputs();
    return output_registry().find(id);
}

// Number of running outputs whose type has the VIDEO flag. count_media_use changes it, and
// vyn_video_active reports whether it is above zero.
std::atomic<int> video_active_outputs{0};

// Signal declarations added to every output's handler in vyn_output_create. The trailing null ends
// the array for signal_handler_add_array. "stop" carries the exit code and the last error text,
// and "reconnect" carries the wait in seconds before the next attempt.
const char *output_signals[] = {
    "void start(ptr output)",
    "void stop(ptr output, int code, string last_error)",
    "void pause(ptr output)",
    "void unpause(ptr output)",
    "void starting(ptr output)",
    "void stopping(ptr output)",
    "void activate(ptr output)",
    "void deactivate(ptr output)",
    "void reconnect(ptr output, int timeout_sec)",
    "void reconnect_success(ptr output)",
    "void writing(ptr output)",
    "void file_changed(ptr output, string next_file)",
    "void saved(ptr output)",
    nullptr,
};

// Declared ahead of its definition because thread_main must free an orphaned output from the
// output's own thread.
void output_free(vyn_output_t *output);

/* Encoders the output uses while it runs (new references). */
struct EncoderSet {
    vyn_encoder_t *video = nullptr;
    std::vector<vyn_encoder_t *> audio;

    // Copies references under output->mutex, so a concurrent set_*_encoder call cannot swap a slot
    // while it is read. Empty audio slots are skipped, so audio holds only the set tracks in slot
    // order, and it starts with slot 0 when slot 0 is set.
    void take(vyn_output_t *output)
    {
        std::lock_guard lock(output->mutex);
        video = vyn_encoder_get_ref(output->video_encoder);
        for (size_t i = 0; i < MAX_AUDIO_MIXES; i++)
            if (output->audio_encoders[i])
                audio.push_back(vyn_encoder_get_ref(output->audio_encoders[i]));
    }
    /* Initialises the encoders; false when one refuses its settings. */
    bool activate(std::string &failed)
    {
        std::vector<vyn_encoder_t *> all;
        if (video)
            all.push_back(video);
        all.insert(all.end(), audio.begin(), audio.end());
        // Encoders are added in order: video first, then audio. If one refuses, only those already
        // added are removed again. For example, with video and two audio encoders where the second
        // audio fails (done = 2), the video and first audio are removed and failed names the
        // second audio.
        for (size_t done = 0; done < all.size(); done++) {
            if (!vyn_encoder_add_active(all[done])) {
                failed = vyn_encoder_get_name(all[done]);
                for (size_t i = 0; i < done; i++)
                    vyn_encoder_remove_active(all[i]);
                return false;
            }
        }
        // Pairing happens only after every encoder is active, and only between the video and the
        // first audio track.
        if (video && !audio.empty())
            vyn_encoder_pair(video, audio[0]);
        return true;
    }
    void deactivate()
    {
        // Undoes activate in reverse order: unpair first, then remove each encoder from the active
        // set.
        if (video && !audio.empty())
            vyn_encoder_unpair(video, audio[0]);
        vyn_encoder_remove_active(video);
        for (vyn_encoder_t *a : audio)
            vyn_encoder_remove_active(a);
    }
    // Releases the references taken in take. It runs on every exit path of output_thread,
    // including the early returns after a failed activation or start.
    ~EncoderSet()
    {
        vyn_encoder_release(video);
        for (vyn_encoder_t *a : audio)
            vyn_encoder_release(a);
    }
};

std::shared_ptr<vyn_frames::Receiver> current_feed(vyn_output_t *output)
{
    // Copies the shared_ptr under run_mutex, so the caller can keep using the receiver after
    // another thread replaces or drops output->feed.
    std::lock_guard lock(output->run_mutex);
    return output->feed;
}

/* Nothing is recorded while paused and nothing can be sent while
 * reconnecting: the frames of that time are thrown away, not skipped. */
void update_discarding(vyn_output_t *output)
{
    // Called after paused or reconnecting changes and after a new feed opens. With no feed it does
    // nothing.
    if (std::shared_ptr<vyn_frames::Receiver> feed = current_feed(output))
        feed->SetDiscarding(output->paused || output->reconnecting);
}

/* Runs the queued commands; true when a stop was asked for or a command
 * ended the output. */
bool run_commands(vyn_output_t *output, std::unique_lock<std::mutex> &lock)
{
    // The lock is released while each command runs, so commands may call functions that take
    // run_mutex, such as vyn_output_queue or vyn_output_end. Once a command sets end_code, the
    // remaining commands stay queued; vyn_output_start clears them on the next run.
    while (!output->commands.empty() && !output->end_code) {
        std::function<void()> command = std::move(output->commands.front());
        output->commands.pop_front();
        lock.unlock();
        command();
        lock.lock();
    }
    return output->stop_requested || output->end_code;
}

/* Running outputs keep video active and audio from being reset. */
void count_media_use(vyn_output_t *output, int delta)
{
    // Called with +1 when a run becomes active and with -1 when an active run ends, so each
    // counter is raised and lowered exactly once per active run.
    if (output->type->info.flags & VYN_OUTPUT_VIDEO)
        video_active_outputs.fetch_add(delta);
    if (output->type->info.flags & VYN_OUTPUT_AUDIO)
        vyn_audio_users_add(delta);
}

void set_last_error_if_empty(vyn_output_t *output, const char *text)
{
    // Keeps the first message, so an error already set by the output type is not replaced by the
    // generic texts passed here.
    std::lock_guard lock(output->mutex);
    if (output->last_error.empty())
        output->last_error = text;
}

// Returns SUCCESS when a retry reconnects or when a stop was requested during the attempts;
// otherwise it returns DISCONNECTED. The retry settings are read once, so changes made during the
// loop apply only to the next disconnect.
int reconnect_loop(vyn_output_t *output)
{
    int retries, retry_sec;
    {
        std::lock_guard lock(output->mutex);
        retries = output->retry_count;
        retry_sec = output->retry_sec;
    }
    // With no retries, or a type without a reconnect callback, a disconnect ends the output at
    // once.
    if (retries <= 0 || !output->type->info.reconnect)
        return VYN_OUTPUT_DISCONNECTED;
    // From here, frames arriving at the feed are discarded until the reconnect succeeds.
    output->reconnecting = true;
    update_discarding(output);
    // Each attempt raises "reconnect", waits retry_sec (scaled), then calls the type's reconnect.
    // For example, retry_count 3 and retry_sec 10 at scale 1 give up to three 10 s waits, about 30
    // s before giving up.
    for (int attempt = 0; attempt < retries; attempt++) {
        vyn_output_signal(output, "reconnect", [&](calldata_t *cd) { calldata_set_int(cd, "timeout_sec", retry_sec); });
        // The wait returns false when stop_requested is set during it, so a stop ends the loop
        // without another attempt.
        if (!vyn_output_wait(output, vyn_output_scaled_ns(retry_sec), false))
            break;
        if (output->type->info.reconnect(output->context.data)) {
            output->reconnecting = false;
            update_discarding(output);
            blog(LOG_INFO, "output '%s': reconnected", output->context.name.c_str());
            vyn_output_signal(output, "reconnect_success");
            return VYN_OUTPUT_SUCCESS;
        }
    }
    output->reconnecting = false;
    bool stopped;
    {
        std::lock_guard lock(output->run_mutex);
        // A stop during reconnecting is not a failure: the output ends with the success code and
        // no error text.
        stopped = output->stop_requested;
    }
    if (stopped)
        return VYN_OUTPUT_SUCCESS;
    set_last_error_if_empty(output, "Could not reconnect to the server.");
    return VYN_OUTPUT_DISCONNECTED;
}

// Ends a run in a fixed order. It clears running, resets the run state and media counts, raises
// "stop" with the code and error text, then raises "deactivate" unless the output was orphaned.
void finish(vyn_output_t *output, int code, bool was_active)
{
    {
        /* From here a new start may begin (it waits for this thread). */
        std::lock_guard lock(output->run_mutex);
        output->running = false;
    }
    output->active = false;
    output->paused = false;
    output->active_delay = 0;
    // was_active is false for runs that failed before activation, which never added to the media
    // counts.
    if (was_active)
        count_media_use(output, -1);
    std::string error;
    {
        std::lock_guard lock(output->mutex);
        // Copied under the mutex, so the string handed to the "stop" handlers stays valid even if
        // last_error changes while they run.
        error = output->last_error;
    }
    if (code != VYN_OUTPUT_SUCCESS)
        blog(LOG_INFO, "output '%s': stopped with code %d", output->context.name.c_str(), code);
    else
        blog(LOG_INFO, "output '%s': stopped", output->context.name.c_str());
    vyn_output_signal(output, "stop", [&](calldata_t *cd) {
        calldata_set_int(cd, "code", code);
        calldata_set_string(cd, "last_error", error.c_str());
    });
    // Read after the "stop" handlers, because a handler that releases the last reference orphans
    // the output from this very thread.
    bool orphaned;
    {
        std::lock_guard lock(output->run_mutex);
        orphaned = output->orphaned;
    }
    /* "deactivate" closes every run, also one that never became active:
     * callers wait for it. */
    if (!orphaned)
        vyn_output_signal(output, "deactivate");
}

// Runs one output on its own thread. It raises "starting", activates the encoders, calls the
// type's start, marks the output active, then steps until a stop, an error or an end code. After
// that it optionally waits for a first frame and the stop delay, calls the type's stop, and closes
// through finish.
void output_thread(vyn_output_t *output)
{
    const vyn_output_info &info = output->type->info;
    void *data = output->context.data;

    vyn_output_signal(output, "starting");

    EncoderSet encoders;
    encoders.take(output);
    std::string failed;
    // Only ENCODED types activate their encoders; other types hold the references without
    // activating them.
    if ((info.flags & VYN_OUTPUT_ENCODED) && !encoders.activate(failed)) {
        set_last_error_if_empty(output, ("The encoder '" + failed + "' could not start with its settings.").c_str());
        finish(output, VYN_OUTPUT_ENCODE_ERROR, false);
        return;
    }

    // A type without a start callback counts as started.
    int code = info.start ? info.start(data) : VYN_OUTPUT_SUCCESS;
    if (code != VYN_OUTPUT_SUCCESS) {
        // Drops any feed the start callback may have opened before it failed.
        vyn_output_close_feed(output, true);
        if (info.flags & VYN_OUTPUT_ENCODED)
            encoders.deactivate();
        /* Stopped while it started: it never started, and nothing failed. */
        finish(output, code == VYN_OUTPUT_START_ABANDONED ? VYN_OUTPUT_SUCCESS : code, false);
        return;
    }

    // Media counts go up before the "activate" and "start" signals, and "activate" is raised
    // before "start".
    count_media_use(output, 1);
    blog(LOG_INFO, "output '%s': started", output->context.name.c_str());
    vyn_output_signal(output, "activate");
    vyn_output_signal(output, "start");

    /* Steps run for every frame the feed received, and once per frame
     * interval on a fixed schedule (so a slow step does not slow the
     * schedule down). */
    using clock = std::chrono::steady_clock;
    // The interval follows the current video rate. For example, 30000/1001 fps gives 1e9 * 1001 /
    // 30000 = 33366666 ns.
    const auto interval = std::chrono::nanoseconds(vyn_output_frame_interval_ns(output));
    auto next_step = clock::now() + interval;
    int error = VYN_OUTPUT_SUCCESS;
    bool force = false;
    for (;;) {
        // True only for outputs without a feed. For those, each successful step adds one to
        // total_frames; for outputs with a feed, total_frames is not changed here.
        bool counts_frames;
        {
            std::unique_lock lock(output->run_mutex);
            // Commands run before waiting, so signals queued by calls such as vyn_output_pause are
            // raised without waiting a full interval.
            if (run_commands(output, lock))
                break;
            auto frame_queued = [&] { return output->feed && !output->paused && output->feed->Queued() > 0; };
            // Wakes at next_step, or earlier on a stop request, a new command, or a queued frame
            // while not paused.
            output->run_cv.wait_until(
                lock, next_step, [&] { return output->stop_requested || !output->commands.empty() || frame_queued(); });
            if (run_commands(output, lock))
                break;
            counts_frames = !output->feed;
            auto now = clock::now();
            // When the step time has passed, the schedule advances one interval. If it is more
            // than 30 intervals behind, it restarts from now instead of running a burst of
            // catch-up steps. For example, with a 33 ms interval and next_step 2 s late, the next
            // step becomes now + 33 ms. An early wake with no queued frame, such as one for a
            // command, loops back without stepping.
            if (now >= next_step)
                next_step = now - next_step > interval * 30 ? now + interval : next_step + interval;
            else if (!frame_queued())
                continue;
        }
        // While paused, no step runs, neither for frames nor for the schedule.
        if (output->paused)
            continue;
        if (!info.step)
            continue;
        int step = info.step(data);
        if (step == VYN_OUTPUT_SUCCESS) {
            if (counts_frames)
                output->total_frames.fetch_add(1);
            continue;
        }
        // A disconnect goes through reconnect_loop. If it succeeds, the loop carries on as if the
        // step had succeeded.
        if (step == VYN_OUTPUT_DISCONNECTED)
            step = reconnect_loop(output);
        if (step != VYN_OUTPUT_SUCCESS) {
            error = step;
            break;
        }
    }

    {
        std::lock_guard lock(output->run_mutex);
        // An orphaned output is always ended as a forced stop. An end code set by vyn_output_end
        // becomes the exit code only when no step failed.
        force = output->force_stop || output->orphaned;
        if (error == VYN_OUTPUT_SUCCESS && output->end_code)
            error = output->end_code;
    }
    /* A recording stopped before its first frame came still gets that
     * frame, also when the stop is forced (as when the program closes): a
     * file without one is no file. A forced stop of a stream waits for
     * nothing. Frames rendered after it are not the output's. */
    {
        std::unique_lock lock(output->run_mutex);
        // waits is false only for a forced stop of a SERVICE output.
        const bool waits = !force || !(info.flags & VYN_OUTPUT_SERVICE);
        // Waits at most one second, and only after a clean end, while a feed exists, when not
        // paused and when total_frames is still zero.
        if (error == VYN_OUTPUT_SUCCESS && waits && output->feed && !output->paused && output->total_frames.load() == 0)
            output->run_cv.wait_for(lock, std::chrono::seconds(1), [&] { return output->feed->Queued() > 0; });
    }
    // Detaches the receiver from the video but keeps output->feed, so the stop callback can still
    // reach it through vyn_output_next_frame.
    vyn_output_close_feed(output, false);
    if (error == VYN_OUTPUT_SUCCESS) {
        // "stopping" and the stop delay happen only on a normal stop.
        if (!force)
            vyn_output_signal(output, "stopping");
        // active_delay is a copy of delay_sec taken at start. The wait is cut short only by a
        // force stop (force_only true). For example, a delay of 20 at time scale 0.5 waits 10 s.
        uint32_t delay = output->active_delay.load();
        if (delay && !force)
            vyn_output_wait(output, vyn_output_scaled_ns(delay), true);
        // Read again because a force stop or orphaning may have arrived during the delay.
        std::lock_guard lock(output->run_mutex);
        force = output->force_stop || output->orphaned;
    }
    // The stop callback is told to stop at once when forced or after an error. Its return code is
    // used only when the run had no earlier error.
    int stop_code = info.stop ? info.stop(data, force || error != VYN_OUTPUT_SUCCESS) : VYN_OUTPUT_SUCCESS;
    if (error == VYN_OUTPUT_SUCCESS)
        error = stop_code;
    // The feed is dropped only after the stop callback has finished with it.
    vyn_output_close_feed(output, true);
    if (info.flags & VYN_OUTPUT_ENCODED)
        encoders.deactivate();
    bool orphaned;
    {
        std::lock_guard lock(output->run_mutex);
        orphaned = output->orphaned;
    }
    // An orphaned output raises no signals: its state and media counts are reset directly, and
    // thread_main frees it after this returns.
    if (orphaned) {
        output->active = false;
        count_media_use(output, -1);
        return;
    }
    finish(output, error, true);
}

// Clears running for every exit path, including the orphaned one, which does not go through
// finish.
void thread_main(vyn_output_t *output)
{
    output_thread(output);
    bool orphaned;
    {
        std::lock_guard lock(output->run_mutex);
        output->running = false;
        // orphaned is read under the same lock as running, so output_destroy on another thread
        // sees a consistent pair.
        orphaned = output->orphaned;
    }
    /* The last reference went away on this thread, which was detached:
     * finish destroying. */
    if (orphaned)
        output_free(output);
}

// Used by output_destroy, by thread_main for orphans, and by a failed create. Hotkeys are
// unregistered first, and the type's data is destroyed before the encoder, service and hotkey-data
// references are released.
void output_free(vyn_output_t *output)
{
    for (auto &hotkey : output->hotkeys)
        vyn_hotkey_unregister(hotkey.second);
    if (output->context.data && output->type->info.destroy)
        output->type->info.destroy(output->context.data);
    vyn_encoder_release(output->video_encoder);
    for (vyn_encoder_t *&e : output->audio_encoders)
        vyn_encoder_release(e);
    vyn_service_release(output->service);
    vyn_data_release(output->hotkey_data);
    vyn_av::context_free(output->context);
    delete output;
}

// Runs when the last reference is released. If a thread exists, it is stopped with a force and
// joined before freeing. When called from the output's own thread, the output is orphaned and
// detached instead, because a thread cannot join itself.
void output_destroy(vyn_output_t *output)
{
    std::unique_lock lock(output->run_mutex);
    if (output->thread.joinable()) {
        if (output->thread.get_id() == std::this_thread::get_id()) {
            /* Inside one of the output's own signals: the thread ends the
             * output at once and frees it when it is done. */
            output->orphaned = true;
            output->stop_requested = true;
            output->force_stop = true;
            output->thread.detach();
            return;
        }
        output->stop_requested = true;
        output->force_stop = true;
        output->run_cv.notify_all();
        // run_mutex is released before join, so the thread can take it while it finishes.
        lock.unlock();
        output->thread.join();
        lock.lock();
    }
    lock.unlock();
    output_free(output);
}

// Context callback: releasing the context releases the output it belongs to.
void output_release_context(vyn_context_data *context)
{
    vyn_output_release(reinterpret_cast<vyn_output_t *>(context));
}

const char *output_context_id(vyn_context_data *context)
{
    return reinterpret_cast<vyn_output_t *>(context)->type->id.c_str();
}

// Does nothing when no run is active. A forced request sets force_stop as well, and no request
// clears it, so a later plain stop does not undo an earlier force.
void request_stop(vyn_output_t *output, bool force)
{
    std::lock_guard lock(output->run_mutex);
    if (!output->running)
        return;
    output->stop_requested = true;
    if (force)
        output->force_stop = true;
    output->run_cv.notify_all();
}

} // namespace

/* ------------------------------------------------------------------ */
/* Helpers for the output types */

void vyn_output_signal(vyn_output_t *output, const char *signal, const std::function<void(calldata_t *)> &fill)
{
    // Every signal carries "output"; fill, when given, adds the signal's other arguments before it
    // is raised.
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_ptr(&cd, "output", output);
    if (fill)
        fill(&cd);
    signal_handler_signal(output->context.signals, signal, &cd);
    calldata_free(&cd);
}

// Returns false when no run is active or a stop was already requested. Accepted commands run in
// FIFO order on the output's thread, with run_mutex released.
bool vyn_output_queue(vyn_output_t *output, std::function<void()> command)
{
    std::lock_guard lock(output->run_mutex);
    if (!output->running || output->stop_requested)
        return false;
    output->commands.push_back(std::move(command));
    output->run_cv.notify_all();
    return true;
}

// There is no notify here: the thread sees end_code when it next wakes, at the latest at the next
// scheduled step.
void vyn_output_end(vyn_output_t *output, int code)
{
    std::lock_guard lock(output->run_mutex);
    output->end_code = code;
}

bool vyn_output_open_feed(vyn_output_t *output, video_t *video)
{
    /* Half a second of frames may wait for the output's thread. */
    const uint64_t interval = vyn_output_frame_interval_ns(output);
    // Room for half a second of frames, with at least 4. For example, 30 fps (33333333 ns) gives
    // 15 slots, and 5 fps (200 ms) gives 2, raised to 4.
    const size_t capacity = std::max<size_t>(4, (size_t)(500000000ULL / interval));
    // Called for each new frame. It wakes the output's thread so a queued frame is stepped before
    // the schedule's next tick.
    std::shared_ptr<vyn_frames::Receiver> receiver = vyn_frames::Connect(video, capacity, [output] {
        std::lock_guard lock(output->run_mutex);
        output->run_cv.notify_all();
    });
    if (!receiver)
        return false;
    std::shared_ptr<vyn_frames::Receiver> old;
    {
        // The feed is swapped under the lock, and the old receiver is detached after the lock is
        // released.
        std::lock_guard lock(output->run_mutex);
        old = std::move(output->feed);
        output->feed = receiver;
    }
    if (old)
        old->Detach();
    // A feed opened while paused or reconnecting discards from its first frame.
    update_discarding(output);
    return true;
}

bool vyn_output_next_frame(vyn_output_t *output, vyn_frames::TimedFrame &frame)
{
    std::shared_ptr<vyn_frames::Receiver> feed = current_feed(output);
    // False when there is no feed or the receiver has no frame to hand out.
    return feed && feed->Pop(frame);
}

void vyn_output_close_feed(vyn_output_t *output, bool drop)
{
    // With drop false, the receiver is only detached and stays reachable; with drop true,
    // output->feed is also cleared.
    std::shared_ptr<vyn_frames::Receiver> feed;
    {
        std::lock_guard lock(output->run_mutex);
        feed = output->feed;
        if (drop)
            output->feed.reset();
    }
    if (feed)
        feed->Detach();
}

bool vyn_output_wait(vyn_output_t *output, uint64_t ns, bool force_only)
{
    std::unique_lock lock(output->run_mutex);
    // Returns true when the full time passed without the awaited flag, and false as soon as
    // stop_requested is set (or force_stop, with force_only). With ns 0 it only checks the flag.
    return !output->run_cv.wait_for(lock, std::chrono::nanoseconds(ns),
                                    [&] { return force_only ? output->force_stop : output->stop_requested; });
}

void vyn_output_wait_for_stop(vyn_output_t *output)
{
    std::unique_lock lock(output->run_mutex);
    // Blocks until a stop is requested, with no timeout.
    output->run_cv.wait(lock, [&] { return output->stop_requested; });
}

uint64_t vyn_output_frame_interval_ns(const vyn_output_t *)
{
    struct vyn_video_info ovi = {};
    // The 1 ms floor caps the rate at 1000 steps per second. When video info is unavailable or
    // either fps value is zero, 30 fps (33333333 ns) is used.
    if (vyn_get_video_info(&ovi) && ovi.fps_num && ovi.fps_den)
        return std::max<uint64_t>(1000000ULL, 1000000000ULL * ovi.fps_den / ovi.fps_num);
    return 1000000000ULL / 30;
}

double vyn_output_time_scale(void)
{
    std::string env = vyn_standin_setting("VYN_STANDIN_TIME_SCALE");
    // Empty, zero, negative or non-finite values give 1.0, as does text that atof reads as 0.
    double scale = env.empty() ? 1.0 : atof(env.c_str());
    return scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
}

uint64_t vyn_output_scaled_ns(double seconds)
{
    double ns = seconds * 1e9 * vyn_output_time_scale();
    // Negative or NaN products give 0, and waits of 0 return at once.
    return ns > 0 ? (uint64_t)ns : 0;
}

/* ------------------------------------------------------------------ */
/* Types */

void vyn_register_output_s(const struct vyn_output_info *info, size_t size)
{
    // Adds a type directly; this does not go through ensure_builtin_outputs.
    output_registry().add(info, size, "vyn_register_output");
}

bool vyn_enum_output_types(size_t idx, const char **id)
{
    ensure_builtin_outputs();
    return output_registry().at(idx, id);
}

const char *vyn_output_get_display_name(const char *id)
{
    const vyn_output_type_entry *t = find_type(id);
    // Null when the type is unknown or has no get_name callback.
    return t && t->info.get_name ? t->info.get_name(t->info.type_data) : nullptr;
}

uint32_t vyn_get_output_flags(const char *id)
{
    const vyn_output_type_entry *t = find_type(id);
    return t ? t->info.flags : 0;
}

vyn_properties_t *vyn_get_output_properties(const char *id)
{
    const vyn_output_type_entry *t = find_type(id);
    // Called with null data, since there is no output object at this point.
    return t && t->info.get_properties ? t->info.get_properties(nullptr) : nullptr;
}

vyn_data_t *vyn_output_defaults(const char *id)
{
    const vyn_output_type_entry *t = find_type(id);
    return t ? vyn_av::settings_with_defaults(t->info.get_defaults, nullptr) : nullptr;
}

/* ------------------------------------------------------------------ */
/* Objects */

vyn_output_t *vyn_output_create(const char *id, const char *name, vyn_data_t *settings, vyn_data_t *hotkey_data)
{
    // Builds the object, merges the type's defaults with settings, registers the signals and keeps
    // a reference to hotkey_data. If the type's create callback returns null, the partly built
    // output is freed and null is returned.
    VYN_CHECK_PTR(id, "id", nullptr);
    const vyn_output_type_entry *type = find_type(id);
    if (!type) {
        blog(LOG_ERROR, "%s: output '%s' not found", __func__, id);
        return nullptr;
    }
    vyn_output_t *output = new vyn_output;
    vyn_av::context_init(output->context, VYN_OBJ_TYPE_OUTPUT, name, false);
    output->context.release = output_release_context;
    output->context.get_id = output_context_id;
    output->type = type;
    output->context.settings = vyn_av::settings_with_defaults(type->info.get_defaults, settings);
    signal_handler_add_array(output->context.signals, output_signals);
    if (hotkey_data) {
        vyn_data_addref(hotkey_data);
        output->hotkey_data = hotkey_data;
    }
    if (type->info.create) {
        output->context.data = type->info.create(output->context.settings, output);
        if (!output->context.data) {
            blog(LOG_ERROR, "%s: failed to create output '%s'", __func__, name ? name : "");
            // context.data is null here, so output_free does not call the type's destroy.
            output_free(output);
            return nullptr;
        }
    }
    blog(LOG_DEBUG, "output '%s' (%s) created", output->context.name.c_str(), id);
    return output;
}

vyn_output_t *vyn_output_get_ref(vyn_output_t *output)
{
    if (!output)
        return nullptr;
    // try_addref fails once the count has reached zero, so a caller never gets an output that is
    // already being destroyed.
    return vyn_av::try_addref(output->context.control) ? output : nullptr;
}

void vyn_output_release(vyn_output_t *output)
{
    // release returns true only for the last reference, which destroys the output.
    if (output && vyn_av::release(output->context.control))
        output_destroy(output);
}

vyn_weak_output_t *vyn_output_get_weak_output(vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    return static_cast<vyn_weak_output_t *>(vyn_av::weak_addref(output->context.control));
}

vyn_output_t *vyn_weak_output_get_output(vyn_weak_output_t *weak)
{
    if (!weak || !vyn_av::try_addref(weak))
        return nullptr;
    return reinterpret_cast<vyn_output_t *>(weak->object);
}

void vyn_weak_output_addref(vyn_weak_output_t *weak)
{
    vyn_av::weak_addref(weak);
}

void vyn_weak_output_release(vyn_weak_output_t *weak)
{
    vyn_av::weak_release(weak);
}

bool vyn_weak_output_references_output(vyn_weak_output_t *weak, vyn_output_t *output)
{
    // True only when weak is this output's control block and strong references remain.
    return weak && output && output->context.control == weak && weak->refs.load() > 0;
}

const char *vyn_output_get_name(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    return output->context.name.c_str();
}

const char *vyn_output_get_id(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    return output->type->id.c_str();
}

uint32_t vyn_output_get_flags(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", 0);
    return output->type->info.flags;
}

// Checks in order and reports only the first missing item. last_error is set directly, which is
// enough because vyn_output_start has just cleared it.
static bool check_attachments(vyn_output_t *output)
{
    uint32_t flags = output->type->info.flags;
    std::lock_guard lock(output->mutex);
    const char *missing = nullptr;
    if ((flags & VYN_OUTPUT_ENCODED) && (flags & VYN_OUTPUT_VIDEO) && !output->video_encoder)
        missing = "No video encoder is set.";
    else if ((flags & VYN_OUTPUT_ENCODED) && (flags & VYN_OUTPUT_AUDIO) && !output->audio_encoders[0])
        missing = "No audio encoder is set.";
    else if ((flags & VYN_OUTPUT_SERVICE) && !output->service)
        missing = "No service is set.";
    if (missing) {
        output->last_error = missing;
        blog(LOG_WARNING, "output '%s': %s", output->context.name.c_str(), missing);
        return false;
    }
    return true;
}

bool vyn_output_start(vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", false);
    std::unique_lock lock(output->run_mutex);
    // running stays true from a successful start until finish or thread_main clears it.
    if (output->running) {
        blog(LOG_WARNING, "%s: output '%s' is already running", __func__, output->context.name.c_str());
        return false;
    }
    // A thread that has finished its run may still be joinable. Starting from the output's own
    // signal is refused, because the thread cannot join itself.
    if (output->thread.joinable()) {
        if (output->thread.get_id() == std::this_thread::get_id()) {
            blog(LOG_WARNING, "%s: output '%s' cannot restart inside its own signal", __func__,
                 output->context.name.c_str());
            return false;
        }
        /* The last run may still be raising its final signals. */
        lock.unlock();
        output->thread.join();
        lock.lock();
        // Another thread may have started the output while the lock was released for the join.
        if (output->running || output->thread.joinable())
            return false;
    }
    {
        std::lock_guard data_lock(output->mutex);
        // Cleared before the checks, so any error left now belongs to this start attempt.
        output->last_error.clear();
    }
    if (!check_attachments(output))
        return false;
    if (output->type->info.can_start && !output->type->info.can_start(output->context.data)) {
        set_last_error_if_empty(output, "The output could not start.");
        return false;
    }
    {
        std::lock_guard data_lock(output->mutex);
        // The delay is copied at start, so changing delay_sec during a run affects only the next
        // run.
        output->active_delay = output->delay_sec;
    }
    // Run state is reset under run_mutex before the thread exists. The thread's first lock waits
    // until this function returns.
    output->total_frames = 0;
    output->paused = false;
    output->stop_requested = false;
    output->force_stop = false;
    output->end_code = 0;
    output->commands.clear();
    output->running = true;
    output->active = true;
    output->thread = std::thread(thread_main, output);
    return true;
}

void vyn_output_stop(vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", );
    request_stop(output, false);
}

void vyn_output_force_stop(vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", );
    request_stop(output, true);
}

bool vyn_output_active(const vyn_output_t *output)
{
    return output && output->active.load();
}

bool vyn_output_reconnecting(const vyn_output_t *output)
{
    return output && output->reconnecting.load();
}

bool vyn_output_pause(vyn_output_t *output, bool pause)
{
    VYN_CHECK_PTR(output, "output", false);
    // Works only for CAN_PAUSE types while active. Asking for the current state returns true
    // without calling the type. The type's pause callback may refuse. The signal is queued onto
    // the output's thread, and if the queue refuses it, no signal is raised.
    if (!(output->type->info.flags & VYN_OUTPUT_CAN_PAUSE) || !output->active)
        return false;
    if (output->paused == pause)
        return true;
    if (output->type->info.pause && !output->type->info.pause(output->context.data, pause))
        return false;
    output->paused = pause;
    update_discarding(output);
    vyn_output_queue(output, [output, pause] { vyn_output_signal(output, pause ? "pause" : "unpause"); });
    return true;
}

bool vyn_output_paused(const vyn_output_t *output)
{
    return output && output->paused.load();
}

void vyn_output_update(vyn_output_t *output, vyn_data_t *settings)
{
    VYN_CHECK_PTR(output, "output", );
    if (!settings)
        return;
    std::lock_guard lock(output->mutex);
    // The type's update callback runs while output->mutex is held.
    vyn_data_apply(output->context.settings, settings);
    if (output->context.data && output->type->info.update)
        output->type->info.update(output->context.data, output->context.settings);
}

vyn_data_t *vyn_output_get_settings(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    // The caller receives a new reference and must release it.
    vyn_data_addref(output->context.settings);
    return output->context.settings;
}

vyn_properties_t *vyn_output_properties(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    return output->type->info.get_properties ? output->type->info.get_properties(output->context.data) : nullptr;
}

const char *vyn_output_get_supported_audio_codecs(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    return output->type->info.supported_audio_codecs;
}

const char *vyn_output_get_supported_video_codecs(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    return output->type->info.supported_video_codecs;
}

void vyn_output_set_delay(vyn_output_t *output, uint32_t delay_sec, uint32_t flags)
{
    VYN_CHECK_PTR(output, "output", );
    std::lock_guard lock(output->mutex);
    output->delay_sec = delay_sec;
    output->delay_flags = flags;
}

uint32_t vyn_output_get_delay(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", 0);
    std::lock_guard lock(output->mutex);
    return output->delay_sec;
}

uint32_t vyn_output_get_active_delay(const vyn_output_t *output)
{
    return output ? output->active_delay.load() : 0;
}

void vyn_output_set_reconnect_settings(vyn_output_t *output, int retry_count, int retry_sec)
{
    VYN_CHECK_PTR(output, "output", );
    std::lock_guard lock(output->mutex);
    // Negative values become 0, and a retry_count of 0 turns reconnects off.
    output->retry_count = retry_count > 0 ? retry_count : 0;
    output->retry_sec = retry_sec > 0 ? retry_sec : 0;
}

// The new reference is taken before the old one is released, so passing the encoder already in the
// slot keeps it alive.
static void replace_encoder(vyn_encoder_t *&slot, vyn_encoder_t *encoder)
{
    vyn_encoder_t *old = slot;
    slot = vyn_encoder_get_ref(encoder);
    vyn_encoder_release(old);
}

void vyn_output_set_video_encoder(vyn_output_t *output, vyn_encoder_t *encoder)
{
    VYN_CHECK_PTR(output, "output", );
    if (encoder && vyn_encoder_get_type(encoder) != VYN_ENCODER_VIDEO) {
        blog(LOG_WARNING, "%s: encoder passed is not a video encoder", __func__);
        return;
    }
    if (output->active) {
        blog(LOG_WARNING, "%s: output '%s' is active", __func__, output->context.name.c_str());
        return;
    }
    std::lock_guard lock(output->mutex);
    replace_encoder(output->video_encoder, encoder);
}

void vyn_output_set_audio_encoder(vyn_output_t *output, vyn_encoder_t *encoder, size_t idx)
{
    VYN_CHECK_PTR(output, "output", );
    if (encoder && vyn_encoder_get_type(encoder) != VYN_ENCODER_AUDIO) {
        blog(LOG_WARNING, "%s: encoder passed is not an audio encoder", __func__);
        return;
    }
    // Tracks above 0 are accepted only for MULTI_TRACK types, and only below MAX_AUDIO_MIXES.
    if (idx >= MAX_AUDIO_MIXES || (idx > 0 && !(output->type->info.flags & VYN_OUTPUT_MULTI_TRACK))) {
        blog(LOG_WARNING, "%s: track %zu is not available on output '%s'", __func__, idx, output->context.name.c_str());
        return;
    }
    if (output->active) {
        blog(LOG_WARNING, "%s: output '%s' is active", __func__, output->context.name.c_str());
        return;
    }
    std::lock_guard lock(output->mutex);
    replace_encoder(output->audio_encoders[idx], encoder);
}

vyn_encoder_t *vyn_output_get_video_encoder(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    std::lock_guard lock(output->mutex);
    return vyn_encoder_get_ref(output->video_encoder);
}

vyn_encoder_t *vyn_output_get_audio_encoder(const vyn_output_t *output, size_t idx)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    if (idx >= MAX_AUDIO_MIXES)
        return nullptr;
    std::lock_guard lock(output->mutex);
    return vyn_encoder_get_ref(output->audio_encoders[idx]);
}

void vyn_output_set_service(vyn_output_t *output, vyn_service_t *service)
{
    VYN_CHECK_PTR(output, "output", );
    if (output->active) {
        blog(LOG_WARNING, "%s: output '%s' is active", __func__, output->context.name.c_str());
        return;
    }
    std::lock_guard lock(output->mutex);
    vyn_service_t *old = output->service;
    output->service = vyn_service_get_ref(service);
    vyn_service_release(old);
}

vyn_service_t *vyn_output_get_service(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    std::lock_guard lock(output->mutex);
    return output->service;
}

void vyn_output_set_media(vyn_output_t *output, video_t *video, audio_t *audio)
{
    VYN_CHECK_PTR(output, "output", );
    std::lock_guard lock(output->mutex);
    output->video = video;
    output->audio = audio;
}

video_t *vyn_output_video(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    std::lock_guard lock(output->mutex);
    return output->video;
}

audio_t *vyn_output_audio(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    std::lock_guard lock(output->mutex);
    return output->audio;
}

void vyn_output_set_mixers(vyn_output_t *output, size_t mixers)
{
    VYN_CHECK_PTR(output, "output", );
    std::lock_guard lock(output->mutex);
    output->mixers = mixers;
}

size_t vyn_output_get_mixers(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", 0);
    std::lock_guard lock(output->mutex);
    return output->mixers;
}

const char *vyn_output_get_last_error(vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    std::lock_guard lock(output->mutex);
    // Copied into last_error_read, so the returned pointer stays valid until the next call, even
    // if last_error changes meanwhile.
    output->last_error_read = output->last_error;
    return output->last_error_read.c_str();
}

void vyn_output_set_last_error(vyn_output_t *output, const char *message)
{
    VYN_CHECK_PTR(output, "output", );
    std::lock_guard lock(output->mutex);
    output->last_error = message ? message : "";
}

uint64_t vyn_output_get_total_bytes(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", 0);
    auto fn = output->type->info.get_total_bytes;
    return fn ? fn(output->context.data) : 0;
}

float vyn_output_get_congestion(vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", 0.0f);
    /* A connection being made again takes nothing. */
    if (output->reconnecting)
        return 1.0f;
    auto fn = output->type->info.get_congestion;
    float c = fn ? fn(output->context.data) : 0.0f;
    // The type's value is clamped to [0, 1]; for example, 1.3 becomes 1.0 and -0.2 becomes 0.0.
    return c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
}

int vyn_output_get_frames_dropped(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", 0);
    auto fn = output->type->info.get_dropped_frames;
    return fn ? fn(output->context.data) : 0;
}

int vyn_output_get_total_frames(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", 0);
    return output->total_frames.load();
}

int vyn_output_get_connect_time_ms(vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", -1);
    auto fn = output->type->info.get_connect_time_ms;
    // -1 means the type reports no connect time.
    return fn ? fn(output->context.data) : -1;
}

void vyn_output_get_stats(vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", );
    (void)vyn_output_get_stats_list(output);
}

const char *vyn_output_get_stats_list(vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    auto fn = output->type->info.get_stats_list;
    if (!fn)
        return nullptr;
    const char *text = fn(output->context.data);
    if (!text)
        return nullptr;
    std::lock_guard lock(output->mutex);
    // Kept in stats_text, so the returned pointer stays valid until the next call.
    output->stats_text = text;
    return output->stats_text.c_str();
}

signal_handler_t *vyn_output_get_signal_handler(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    return output->context.signals;
}

proc_handler_t *vyn_output_get_proc_handler(const vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    return output->context.procs;
}

void *vyn_output_get_type_data(vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    return output->type->info.type_data;
}

vyn_data_t *vyn_hotkeys_save_output(vyn_output_t *output)
{
    VYN_CHECK_PTR(output, "output", nullptr);
    vyn_data_t *data = vyn_data_create();
    // Each registered hotkey's bindings are saved under the name it was added with.
    for (auto &hotkey : output->hotkeys) {
        vyn_data_array_t *bindings = vyn_hotkey_save(hotkey.second);
        vyn_data_set_array(data, hotkey.first.c_str(), bindings);
        vyn_data_array_release(bindings);
    }
    return data;
}

void vyn_output_add_hotkey(vyn_output_t *output, const char *name, const char *description, vyn_hotkey_func func,
                           void *data)
{
    // When registration fails, nothing is recorded. Otherwise, bindings saved in hotkey_data under
    // the same name are loaded onto the new hotkey.
    vyn_hotkey_id id = vyn_hotkey_register_output(output, name, description, func, data);
    if (id == VYN_INVALID_HOTKEY_ID)
        return;
    output->hotkeys.emplace_back(name, id);
    vyn_data_array_t *bindings = output->hotkey_data ? vyn_data_get_array(output->hotkey_data, name) : nullptr;
    if (bindings)
        vyn_hotkey_load(id, bindings);
    vyn_data_array_release(bindings);
}

bool vyn_video_active(void)
{
    // True while at least one output with the VIDEO flag is active.
    return video_active_outputs.load() > 0;
}
