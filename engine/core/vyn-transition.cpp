/* Transitions: state of a transition source and the engine thread that ends
 * running transitions. "transition_start" is raised by the starting call;
 * "transition_video_stop" and "transition_stop" come from the engine's
 * transition thread when the time is up (or the manual time reached 1). */

#include <core/vyn-internal.h>
#include <core/vyn-test.h>

#include <callback/calldata.h>
#include <callback/signal.h>
#include <util/platform.h>

#include <algorithm>

// Per-transition state, read and written only under `mutex`. `a` is what the transition shows when
// idle and the origin while running; `b` is the destination while running. Each side holds its own
// reference from vyn_source_get_ref. Callers gather the references they drop in a `released` list
// and release them only after the mutex is unlocked.
struct vyn_transition_state {
    std::recursive_mutex mutex;
    vyn_source_t *a = nullptr; /* strong references */
    vyn_source_t *b = nullptr;
    bool running = false;
    enum vyn_transition_mode mode = VYN_TRANSITION_MODE_AUTO;
    uint64_t start_ns = 0;
    // Length of the current run; 0 makes an automatic run due at once and reports time 0.9999.
    uint32_t duration_ms = 0;
    // Progress from 0 to 1 in manual mode. vyn_transition_set_manual_time sets it, and finish, set
    // and manual take-back reset it.
    float manual_time = 0.0f;
    float manual_torque = 0.0f;
    float manual_clamp = 0.0f;
    // While `fixed` is set, vyn_transition_start uses `fixed_duration_ms` instead of the caller's
    // duration. Fixed with 0 also makes vyn_transition_frame_get report `instant`.
    bool fixed = false;
    uint32_t fixed_duration_ms = 0;
};

namespace
{

// The single engine-wide timer. `mutex` guards `stop` and `running`. `wake` is notified when a
// transition is added, when the engine stops and when the clock changes. Lock order: the thread
// takes this mutex first and then each transition's state mutex, so no code may take this mutex
// while it holds a state mutex.
struct TransitionClock {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    /* Running transitions, each with a strong reference. */
    std::vector<vyn_source_t *> running;
    std::thread thread;
    vyn_test_clock_t test_clock = nullptr;
    void *test_param = nullptr;
};

// Null before vyn_transitions_start and after vyn_transitions_stop. While it is null, clock_add,
// clock_remove and vyn_test_clock_changed do nothing.
TransitionClock *clock_data = nullptr;
// The test clock has its own mutex, separate from the timer's, so now_ns can be called with or
// without the timer's lock held.
std::mutex test_clock_mutex;
vyn_test_clock_t test_clock = nullptr;
void *test_clock_param = nullptr;

// The test clock is called while test_clock_mutex is held, so a test clock must not call
// vyn_test_set_clock, which takes the same mutex.
uint64_t now_ns(void)
{
    std::lock_guard lock(test_clock_mutex);
    return test_clock ? test_clock(test_clock_param) : os_gettime_ns();
}

bool is_transition(vyn_source_t *source, const char *func)
{
    if (!vyn_source_valid(source, func))
        return false;
    // Checking for state, not for a type, is what lets the code below dereference `transition`
    // without a null check.
    if (!source->transition) {
        blog(LOG_WARNING, "%s: '%s' is not a transition", func, vyn_source_name_ptr(source));
        return false;
    }
    return true;
}

// The caller holds state->mutex. Example: a 500 ms run that started 250,000,000 ns ago gives 250e6
// / (500 × 1e6) = 0.5. A clock earlier than start_ns counts as 0 elapsed, and 0 is then raised to
// 0.0001.
float time_locked(vyn_transition_state *state, uint64_t now)
{
    if (!state->running)
        return 0.0f;
    float t;
    if (state->mode == VYN_TRANSITION_MODE_MANUAL) {
        t = state->manual_time;
    } else if (state->duration_ms == 0) {
        t = 1.0f;
    } else {
        uint64_t elapsed = now > state->start_ns ? now - state->start_ns : 0;
        t = (float)((double)elapsed / ((double)state->duration_ms * 1000000.0));
    }
    /* A running transition answers strictly between 0 and 1. */
    return std::clamp(t, 0.0001f, 0.9999f);
}

// Manual runs end only when manual_time reaches 1. Automatic runs end when the clock reaches
// start_ns + duration_ms × 1,000,000, so a duration of 0 is due on the first scan.
bool due_locked(vyn_transition_state *state, uint64_t now)
{
    if (!state->running)
        return false;
    if (state->mode == VYN_TRANSITION_MODE_MANUAL)
        return state->manual_time >= 1.0f;
    return now >= state->start_ns + (uint64_t)state->duration_ms * 1000000ULL;
}

void clock_add(vyn_source_t *transition)
{
    if (!clock_data)
        return;
    std::lock_guard lock(clock_data->mutex);
    // The transition is listed once, with one reference. A restart of a running transition adds
    // nothing, but the notify still wakes the thread so it picks up the new start_ns.
    if (std::find(clock_data->running.begin(), clock_data->running.end(), transition) == clock_data->running.end()) {
        vyn_source_addref(transition);
        clock_data->running.push_back(transition);
    }
    clock_data->wake.notify_all();
}

void clock_remove(vyn_source_t *transition)
{
    bool found = false;
    if (clock_data) {
        std::lock_guard lock(clock_data->mutex);
        auto it = std::find(clock_data->running.begin(), clock_data->running.end(), transition);
        if (it != clock_data->running.end()) {
            clock_data->running.erase(it);
            found = true;
        }
    }
    // The list's reference is dropped only after the timer mutex is released.
    if (found)
        vyn_source_release(transition);
}

void raise_stop_signals(vyn_source_t *transition)
{
    // Order: video stop signal, the type's transition_stop callback (only once the type's data
    // exists), then transition_stop. Private transitions skip the global signals.
    vyn_source_signal(transition, "transition_video_stop");
    if (!transition->context.is_private)
        vyn_global_source_signal("source_transition_video_stop", transition);
    if (transition->info.transition_stop && transition->context.data)
        transition->info.transition_stop(transition->context.data);
    vyn_source_signal(transition, "transition_stop");
    if (!transition->context.is_private)
        vyn_global_source_signal("source_transition_stop", transition);
}

/* Replaces a side; the transition's active/showing state moves along. */
void set_side_locked(vyn_source_t *transition, vyn_source_t **side, vyn_source_t *source,
                     std::vector<vyn_source_t *> &released)
{
    if (*side == source)
        return;
    // A null source leaves `ref` null, which just clears the side.
    vyn_source_t *ref = vyn_source_get_ref(source);
    // Refused when the new child already shows the transition. The side then keeps its old source
    // and the new reference is dropped.
    if (ref && !vyn_source_add_active_child(transition, ref)) {
        vyn_source_release(ref);
        return;
    }
    if (*side) {
        vyn_source_remove_active_child(transition, *side);
        // The old side's reference is handed to the caller, to be released outside the state lock.
        released.push_back(*side);
    }
    *side = ref;
}

/* The destination becomes what the transition shows. With `signals`, the
 * end is announced. */
void finish(vyn_source_t *transition, bool signals)
{
    vyn_transition_state *state = transition->transition;
    std::vector<vyn_source_t *> released;
    {
        std::lock_guard lock(state->mutex);
        // A second finish (force stop racing the thread) returns here, so the stop signals are
        // raised once.
        if (!state->running)
            return;
        state->running = false;
        vyn_source_t *b = state->b;
        state->b = nullptr;
        /* B keeps its child state: it was already active as a child. */
        if (state->a) {
            vyn_source_remove_active_child(transition, state->a);
            released.push_back(state->a);
        }
        // The destination becomes the idle side. If B was null, the transition now shows nothing.
        state->a = b;
        state->manual_time = 0.0f;
    }
    // Called after the state lock is dropped, to keep the lock order.
    clock_remove(transition);
    for (vyn_source_t *source : released)
        vyn_source_release(source);
    if (signals)
        raise_stop_signals(transition);
}

void clock_run(void)
{
    std::unique_lock lock(clock_data->mutex);
    while (!clock_data->stop) {
        uint64_t now = now_ns();
        std::vector<vyn_source_t *> due;
        uint64_t next_deadline = UINT64_MAX;
        bool manual_waiting = false;
        // Each listed transition is checked under its own state lock while the timer lock is held.
        for (vyn_source_t *transition : clock_data->running) {
            vyn_transition_state *state = transition->transition;
            std::lock_guard state_lock(state->mutex);
            if (due_locked(state, now)) {
                // The extra reference keeps the transition alive after finish drops the list's
                // reference through clock_remove.
                vyn_source_addref(transition);
                due.push_back(transition);
            } else if (state->running && state->mode == VYN_TRANSITION_MODE_AUTO) {
                next_deadline =
                    std::min<uint64_t>(next_deadline, state->start_ns + (uint64_t)state->duration_ms * 1000000ULL);
            } else {
                manual_waiting = true;
            }
        }
        if (!due.empty()) {
            // finish takes the timer mutex through clock_remove, so it must run unlocked. The list
            // is then scanned again from the start.
            lock.unlock();
            for (vyn_source_t *transition : due) {
                finish(transition, true);
                vyn_source_release(transition);
            }
            lock.lock();
            continue;
        }
        (void)manual_waiting;
        bool fake_clock;
        {
            std::lock_guard clock_lock(test_clock_mutex);
            fake_clock = test_clock != nullptr;
        }
        // Manual-only runs and test clocks wait without a timeout until notified. Otherwise the
        // thread sleeps until the earliest deadline; for example start 900,000,000 + 300 ms at now
        // 1,000,000,000 sleeps 200,000,000 ns. A spurious wake only causes a rescan.
        if (next_deadline == UINT64_MAX || fake_clock)
            clock_data->wake.wait(lock);
        else
            clock_data->wake.wait_for(lock, std::chrono::nanoseconds(next_deadline - now));
    }
}

} // namespace

/* ------------------------------------------------------------------ */
/* Engine life cycle */

void vyn_transitions_start(void)
{
    clock_data = new TransitionClock();
    clock_data->thread = std::thread(clock_run);
}

void vyn_transitions_stop(void)
{
    if (!clock_data)
        return;
    {
        std::lock_guard lock(clock_data->mutex);
        // stop is set under the mutex, so the thread cannot miss it between its scan and its wait.
        clock_data->stop = true;
        clock_data->wake.notify_all();
    }
    clock_data->thread.join();
    // Transitions still running are dropped without finishing or stop signals. Their references
    // are released after clock_data is null, so no release can reach the timer.
    std::vector<vyn_source_t *> left;
    left.swap(clock_data->running);
    delete clock_data;
    clock_data = nullptr;
    for (vyn_source_t *transition : left)
        vyn_source_release(transition);
}

void vyn_test_set_clock(vyn_test_clock_t clock, void *param)
{
    {
        std::lock_guard lock(test_clock_mutex);
        test_clock = clock;
        test_clock_param = param;
    }
    // Wakes the thread so it reads the new clock and switches between a timed and an untimed wait.
    vyn_test_clock_changed();
}

void vyn_test_clock_changed(void)
{
    if (!clock_data)
        return;
    std::lock_guard lock(clock_data->mutex);
    // Notifying under the timer mutex means the thread is either before its scan or already
    // waiting, so the wake cannot be lost.
    clock_data->wake.notify_all();
}

void vyn_transition_init_state(vyn_source_t *transition)
{
    transition->transition = new vyn_transition_state();
}

void vyn_transition_free_state(vyn_source_t *transition)
{
    vyn_transition_state *state = transition->transition;
    if (!state)
        return;
    // Both side references are dropped; the active-child links are not undone here.
    vyn_source_t *a = state->a;
    vyn_source_t *b = state->b;
    state->a = state->b = nullptr;
    vyn_source_release(a);
    vyn_source_release(b);
    transition->transition = nullptr;
    delete state;
}

/* ------------------------------------------------------------------ */
/* Public calls */

bool vyn_transition_start(vyn_source_t *transition, enum vyn_transition_mode mode, uint32_t duration_ms,
                          vyn_source_t *dest)
{
    if (!is_transition(transition, __func__))
        return false;
    if (mode != VYN_TRANSITION_MODE_AUTO && mode != VYN_TRANSITION_MODE_MANUAL) {
        blog(LOG_WARNING, "%s: unknown mode %d", __func__, (int)mode);
        return false;
    }
    // Refuses a destination that would make the transition show itself, directly or through a
    // child.
    if (dest && (dest == transition || vyn_source_shows(dest, transition))) {
        blog(LOG_WARNING, "%s: a transition cannot show itself", __func__);
        return false;
    }
    if (vyn_test_should_fail(VYN_TEST_FAIL_TRANSITION_START)) {
        blog(LOG_WARNING, "%s: transition '%s' refused to start", __func__, vyn_source_name_ptr(transition));
        return false;
    }

    vyn_transition_state *state = transition->transition;
    std::vector<vyn_source_t *> released;
    {
        std::lock_guard lock(state->mutex);
        // Idle and already showing `dest`: there is nothing to transition to.
        if (!state->running && dest == state->a)
            return false;
        // While running, only B is replaced and the timing restarts; A stays the origin.
        set_side_locked(transition, &state->b, dest, released);
        state->mode = mode;
        state->duration_ms = state->fixed ? state->fixed_duration_ms : duration_ms;
        state->start_ns = now_ns();
        state->manual_time = 0.0f;
        state->running = true;
    }
    for (vyn_source_t *source : released)
        vyn_source_release(source);

    // The type callback and signals run after the state lock is released. The transition is handed
    // to the timer last, already marked running.
    if (transition->info.transition_start && transition->context.data)
        transition->info.transition_start(transition->context.data);
    vyn_source_signal(transition, "transition_start");
    if (!transition->context.is_private)
        vyn_global_source_signal("source_transition_start", transition);
    clock_add(transition);
    return true;
}

// Sets A directly and clears B, ending any run without stop signals. If A is refused, the old A
// stays.
void vyn_transition_set(vyn_source_t *transition, vyn_source_t *source)
{
    if (!is_transition(transition, __func__))
        return;
    if (source && (source == transition || vyn_source_shows(source, transition))) {
        blog(LOG_WARNING, "%s: a transition cannot show itself", __func__);
        return;
    }
    vyn_transition_state *state = transition->transition;
    std::vector<vyn_source_t *> released;
    {
        std::lock_guard lock(state->mutex);
        set_side_locked(transition, &state->a, source, released);
        set_side_locked(transition, &state->b, nullptr, released);
        state->running = false;
        state->manual_time = 0.0f;
    }
    clock_remove(transition);
    for (vyn_source_t *released_source : released)
        vyn_source_release(released_source);
}

float vyn_transition_get_time(vyn_source_t *transition)
{
    if (!is_transition(transition, __func__))
        return 0.0f;
    std::lock_guard lock(transition->transition->mutex);
    // 0 when idle; otherwise between 0.0001 and 0.9999 as computed by time_locked.
    return time_locked(transition->transition, now_ns());
}

bool vyn_transition_active(vyn_source_t *transition)
{
    if (!is_transition(transition, __func__))
        return false;
    std::lock_guard lock(transition->transition->mutex);
    return transition->transition->running;
}

bool vyn_transition_fixed(vyn_source_t *transition)
{
    if (!is_transition(transition, __func__))
        return false;
    std::lock_guard lock(transition->transition->mutex);
    return transition->transition->fixed;
}

// Takes effect at the next start; a running transition keeps its duration.
void vyn_transition_enable_fixed(vyn_source_t *transition, bool enable, uint32_t duration_ms)
{
    if (!is_transition(transition, __func__))
        return;
    std::lock_guard lock(transition->transition->mutex);
    transition->transition->fixed = enable;
    transition->transition->fixed_duration_ms = duration_ms;
}

void vyn_transition_swap_begin(vyn_source_t *tr_dest, vyn_source_t *tr_source)
{
    if (!is_transition(tr_dest, __func__) || !is_transition(tr_source, __func__))
        return;
    if (tr_dest == tr_source)
        return;
    // Both state mutexes are locked together with std::lock so that two swaps in opposite
    // directions cannot deadlock. They stay locked until vyn_transition_swap_end is called with
    // the same pair; when both are the same transition, neither call locks.
    std::lock(tr_dest->transition->mutex, tr_source->transition->mutex);
}

void vyn_transition_swap_end(vyn_source_t *tr_dest, vyn_source_t *tr_source)
{
    if (!is_transition(tr_dest, __func__) || !is_transition(tr_source, __func__))
        return;
    if (tr_dest == tr_source)
        return;

    /* The new transition takes over what the old one showed, so replacing
     * channel 0 does not flash. */
    vyn_transition_state *dst = tr_dest->transition;
    vyn_transition_state *src = tr_source->transition;
    std::vector<vyn_source_t *> released;
    // The running flag is read before it is cleared, to decide the timer hand-over after
    // unlocking.
    bool running = src->running;
    // The destination takes its own references; the source keeps its sides and only stops running.
    set_side_locked(tr_dest, &dst->a, src->a, released);
    set_side_locked(tr_dest, &dst->b, src->b, released);
    dst->running = src->running;
    dst->mode = src->mode;
    dst->start_ns = src->start_ns;
    dst->duration_ms = src->duration_ms;
    dst->manual_time = src->manual_time;
    src->running = false;
    tr_source->transition->mutex.unlock();
    tr_dest->transition->mutex.unlock();

    // The timer hand-over happens after both state locks are released, keeping the lock order.
    clock_remove(tr_source);
    if (running)
        clock_add(tr_dest);
    for (vyn_source_t *source : released)
        vyn_source_release(source);
}

void vyn_transition_set_manual_torque(vyn_source_t *transition, float torque, float clamp)
{
    if (!is_transition(transition, __func__))
        return;
    std::lock_guard lock(transition->transition->mutex);
    transition->transition->manual_torque = torque;
    transition->transition->manual_clamp = clamp;
}

void vyn_transition_set_manual_time(vyn_source_t *transition, float t)
{
    if (!is_transition(transition, __func__))
        return;
    vyn_transition_state *state = transition->transition;
    bool take_back = false;
    {
        std::lock_guard lock(state->mutex);
        if (!state->running || state->mode != VYN_TRANSITION_MODE_MANUAL)
            return;
        // For example, 1.4 is stored as 1.0, and -0.2 becomes 0, which takes the transition back.
        t = std::clamp(t, 0.0f, 1.0f);
        state->manual_time = t;
        take_back = t <= 0.0f;
    }
    if (take_back) {
        /* Back at the start: the transition ends where it began. */
        std::vector<vyn_source_t *> released;
        {
            // The lock is taken again because the B side and running flag are cleared in a
            // separate step. Unlike finish, A stays, and no stop signals are raised.
            std::lock_guard lock(state->mutex);
            set_side_locked(transition, &state->b, nullptr, released);
            state->running = false;
        }
        clock_remove(transition);
        for (vyn_source_t *source : released)
            vyn_source_release(source);
        return;
    }
    /* Reaching 1 ends the transition on the engine's thread. */
    vyn_test_clock_changed();
}

void vyn_transition_clear(vyn_source_t *transition)
{
    if (!is_transition(transition, __func__))
        return;
    vyn_transition_state *state = transition->transition;
    std::vector<vyn_source_t *> released;
    {
        std::lock_guard lock(state->mutex);
        // Drops both sides and stops without stop signals.
        set_side_locked(transition, &state->a, nullptr, released);
        set_side_locked(transition, &state->b, nullptr, released);
        state->running = false;
    }
    clock_remove(transition);
    for (vyn_source_t *source : released)
        vyn_source_release(source);
}

void vyn_transition_force_stop(vyn_source_t *transition)
{
    if (!is_transition(transition, __func__))
        return;
    // Ends the run now, on the calling thread, with signals; it does nothing when idle.
    finish(transition, true);
}

vyn_transition_frame vyn_transition_frame_get(vyn_source_t *transition)
{
    vyn_transition_frame frame;
    // No is_transition check here, so no warning is logged; a non-transition gets a default frame.
    if (!transition || !transition->transition)
        return frame;
    vyn_transition_state *state = transition->transition;
    std::lock_guard lock(state->mutex);
    // `a` and `b` are new references taken under the lock, so they match `t` and `running`.
    frame.a = vyn_source_get_ref(state->a);
    frame.b = vyn_source_get_ref(state->b);
    frame.running = state->running;
    frame.instant = state->fixed && state->duration_ms == 0;
    frame.t = time_locked(state, now_ns());
    return frame;
}

vyn_source_t *vyn_transition_get_source(vyn_source_t *transition, enum vyn_transition_target target)
{
    if (!transition || !transition->transition)
        return nullptr;
    std::lock_guard lock(transition->transition->mutex);
    // Any target other than VYN_TRANSITION_SOURCE_B gives A.
    vyn_source_t *side = target == VYN_TRANSITION_SOURCE_B ? transition->transition->b : transition->transition->a;
    return vyn_source_get_ref(side);
}

vyn_source_t *vyn_transition_get_active_source(vyn_source_t *transition)
{
    if (!is_transition(transition, __func__))
        return nullptr;
    std::lock_guard lock(transition->transition->mutex);
    vyn_transition_state *state = transition->transition;
    // While running this is the destination B, which is null for a transition to nothing.
    return vyn_source_get_ref(state->running ? state->b : state->a);
}
