/* The frames of a host. Every frame the engine's graphics thread calls the
 * host's frame tick, and the host's frame work (its scripts' script_tick,
 * its timers, the tick callbacks its scripts added) runs on a thread of the
 * library, "scripting: frames", while the graphics thread waits for it
 * outside the graphics context. When a call that thread runs is given up
 * (a wait for it timed out: its script is left behind, or its record stays
 * registered), or the frame itself has waited the wait limit, the frame stops
 * waiting: the thread is left to the call, ends when the call returns, and a
 * new one serves the next frames. So the graphics thread never waits on a
 * call that does not return, and the video can always stop, also before the
 * library unloads.
 *
 * A frame with nothing to run hands nothing over. */

#include <pthread.h>
#include <string.h>

#include <core/vyn-core.h>
#include <graphics/graphics.h>
#include <render/vyn-render.h>
#include <util/bmem.h>
#include <util/threading.h>

#include "vyn-scripting-internal.h"

struct frame_tick {
    bool (*tick)(void *param, float seconds);
    void *param;
};

/* A runner left to a call: on its thread's stack, so that nothing of it is
 * allocated once it leaves the list. */
struct left_runner {
    pthread_t thread;
    struct left_runner *next;
};

struct frame_runner {
    struct script_frames *frames;
    pthread_t thread;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    /* Under mutex. */
    uint64_t requested;
    float seconds;
    bool exit;
    /* Written under mutex, read atomically: the frame stopped waiting for
     * it, and it ends once its frame returns. */
    bool left;
    /* The last frame it finished; atomic. */
    uint64_t done;
    struct left_runner *left_node;
};

struct script_frames {
    void (*run)(float seconds);
    bool (*busy)(void);
    /* The host's and each runner's; atomic. */
    int refs;
    /* Frames in progress; changed atomically. */
    int running;
    bool stopping;
    /* Set by a stop that timed out: the frame no longer waits. */
    bool released;
    /* Changed only in a frame, and by the stop once no frame runs. */
    struct frame_runner *runner;
    pthread_mutex_t ticks_mutex;
    struct frame_tick *ticks;
    size_t tick_count;
    size_t tick_capacity;
    /* Left running by its stop (under left_frames_mutex), in the list. */
    bool left;
    struct script_frames *next_left;
};

static pthread_mutex_t left_frames_mutex = PTHREAD_MUTEX_INITIALIZER;
static struct script_frames *left_frames = NULL;
static struct left_runner *left_runners = NULL;

static _Thread_local struct frame_runner *this_runner = NULL;

static void unref_frames(struct script_frames *frames)
{
    if (__atomic_sub_fetch(&frames->refs, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    pthread_mutex_destroy(&frames->ticks_mutex);
    bfree(frames->ticks);
    bfree(frames);
}

bool script_frame_left(void)
{
    struct frame_runner *runner = this_runner;
    return runner && __atomic_load_n(&runner->left, __ATOMIC_ACQUIRE);
}

/* ---------------------------------------------------------------------------
 * Tick callbacks of scripts */

void script_frames_add_tick(struct script_frames *frames, bool (*tick)(void *param, float seconds), void *param)
{
    if (!frames)
        return;
    pthread_mutex_lock(&frames->ticks_mutex);
    if (frames->tick_count == frames->tick_capacity) {
        frames->tick_capacity = frames->tick_capacity ? frames->tick_capacity * 2 : 8;
        frames->ticks = brealloc(frames->ticks, frames->tick_capacity * sizeof(*frames->ticks));
    }
    frames->ticks[frames->tick_count++] = (struct frame_tick){tick, param};
    pthread_mutex_unlock(&frames->ticks_mutex);
}

void script_frames_remove_tick(struct script_frames *frames, bool (*tick)(void *param, float seconds), void *param)
{
    if (!frames)
        return;
    pthread_mutex_lock(&frames->ticks_mutex);
    for (size_t i = 0; i < frames->tick_count; i++) {
        if (frames->ticks[i].tick == tick && frames->ticks[i].param == param) {
            frames->tick_count--;
            memmove(frames->ticks + i, frames->ticks + i + 1, (frames->tick_count - i) * sizeof(*frames->ticks));
            break;
        }
    }
    pthread_mutex_unlock(&frames->ticks_mutex);
}

static bool has_ticks(struct script_frames *frames)
{
    pthread_mutex_lock(&frames->ticks_mutex);
    bool any = frames->tick_count != 0;
    pthread_mutex_unlock(&frames->ticks_mutex);
    return any;
}

/* The host's work, then the tick callbacks: picked under their lock and
 * called without it, so that a callback may add or remove one. A callback
 * whose record went returns false and is dropped. */
static void run_frame(struct script_frames *frames, float seconds)
{
    frames->run(seconds);

    pthread_mutex_lock(&frames->ticks_mutex);
    size_t count = frames->tick_count;
    struct frame_tick *ticks = count ? bmemdup(frames->ticks, count * sizeof(*ticks)) : NULL;
    pthread_mutex_unlock(&frames->ticks_mutex);

    for (size_t i = 0; i < count && !script_frame_left(); i++) {
        if (!ticks[i].tick(ticks[i].param, seconds))
            script_frames_remove_tick(frames, ticks[i].tick, ticks[i].param);
    }
    bfree(ticks);
}

/* ---------------------------------------------------------------------------
 * The thread that runs the frames' scripts */

static void free_runner(struct frame_runner *runner)
{
    pthread_cond_destroy(&runner->cond);
    pthread_mutex_destroy(&runner->mutex);
    bfree(runner);
}

static void *runner_thread(void *param)
{
    struct frame_runner *runner = param;
    struct script_frames *frames = runner->frames;
    struct left_runner node = {.thread = pthread_self()};
    uint64_t started = 0;

    os_set_thread_name("scripting: frames");
    /* It runs part of the graphics thread's frames, which waits for it. */
    vyn_set_graphics_task_thread(true);
    this_runner = runner;
    pthread_mutex_lock(&runner->mutex);
    runner->left_node = &node;
    pthread_cond_broadcast(&runner->cond);
    for (;;) {
        while (!runner->exit && !runner->left && started == runner->requested)
            pthread_cond_wait(&runner->cond, &runner->mutex);
        if (runner->exit || runner->left)
            break;
        started = runner->requested;
        float seconds = runner->seconds;
        pthread_mutex_unlock(&runner->mutex);

        run_frame(frames, seconds);
        __atomic_store_n(&runner->done, started, __ATOMIC_RELEASE);
        script_calls_changed();

        pthread_mutex_lock(&runner->mutex);
    }
    bool left = runner->left;
    pthread_mutex_unlock(&runner->mutex);
    if (!left)
        return NULL;

    /* Left: nobody joins the thread, which frees what it had and then leaves
     * the list of runners still running. */
    this_runner = NULL;
    free_runner(runner);
    unref_frames(frames);
    pthread_mutex_lock(&left_frames_mutex);
    for (struct left_runner **link = &left_runners; *link; link = &(*link)->next) {
        if (*link == &node) {
            *link = node.next;
            break;
        }
    }
    pthread_mutex_unlock(&left_frames_mutex);
    script_calls_changed();
    return NULL;
}

static struct frame_runner *start_runner(struct script_frames *frames)
{
    struct frame_runner *runner = bzalloc(sizeof(*runner));
    runner->frames = frames;
    if (pthread_mutex_init(&runner->mutex, NULL) != 0) {
        bfree(runner);
        return NULL;
    }
    if (pthread_cond_init(&runner->cond, NULL) != 0) {
        pthread_mutex_destroy(&runner->mutex);
        bfree(runner);
        return NULL;
    }
    __atomic_add_fetch(&frames->refs, 1, __ATOMIC_ACQ_REL);
    if (pthread_create(&runner->thread, NULL, runner_thread, runner) != 0) {
        unref_frames(frames);
        free_runner(runner);
        return NULL;
    }
    return runner;
}

/* The frame goes on without the runner, which is left to its call. */
static void leave_runner(struct script_frames *frames, struct frame_runner *runner)
{
    frames->runner = NULL;
    scripting_keep_loaded();
    pthread_detach(runner->thread);
    pthread_mutex_lock(&runner->mutex);
    /* Its node exists once the thread has begun. */
    while (!runner->left_node)
        pthread_cond_wait(&runner->cond, &runner->mutex);
    pthread_mutex_lock(&left_frames_mutex);
    runner->left_node->next = left_runners;
    left_runners = runner->left_node;
    pthread_mutex_unlock(&left_frames_mutex);
    __atomic_store_n(&runner->left, true, __ATOMIC_RELEASE);
    pthread_cond_broadcast(&runner->cond);
    pthread_mutex_unlock(&runner->mutex);
    blog(LOG_WARNING, "[Scripting] A frame stopped waiting for a script call that was given up: the thread that "
                      "runs the call is left to it");
}

/* ---------------------------------------------------------------------------
 * Frames */

struct frame_wait {
    struct script_frames *frames;
    struct frame_runner *runner;
    uint64_t target;
};

static bool runner_done(const struct frame_wait *wait)
{
    return __atomic_load_n(&wait->runner->done, __ATOMIC_ACQUIRE) >= wait->target;
}

/* Under the calls' lock. */
static bool frame_over(const void *param)
{
    const struct frame_wait *wait = param;
    if (runner_done(wait) || __atomic_load_n(&wait->frames->released, __ATOMIC_ACQUIRE))
        return true;
    return script_calls_given_up_locked(script_call_on_thread, &wait->runner->thread);
}

/* Frames left running by their stop remove themselves at their next frame:
 * the engine then no longer calls them. True when it was left. */
static bool remove_left_frames(struct script_frames *frames)
{
    pthread_mutex_lock(&left_frames_mutex);
    bool left = frames->left;
    if (left) {
        for (struct script_frames **link = &left_frames; *link; link = &(*link)->next_left) {
            if (*link == frames) {
                *link = frames->next_left;
                break;
            }
        }
    }
    pthread_mutex_unlock(&left_frames_mutex);
    return left;
}

static void frames_tick(void *param, float seconds);
static void stop_runner(struct frame_runner *runner);

static bool frames_enter(struct script_frames *frames)
{
    __atomic_add_fetch(&frames->running, 1, __ATOMIC_ACQ_REL);
    if (!__atomic_load_n(&frames->stopping, __ATOMIC_ACQUIRE))
        return true;
    __atomic_sub_fetch(&frames->running, 1, __ATOMIC_ACQ_REL);
    script_calls_changed();
    /* Otherwise its stop removes it, waiting for this frame to return. */
    if (remove_left_frames(frames)) {
        vyn_remove_tick_callback(frames_tick, frames);
        if (frames->runner)
            stop_runner(frames->runner);
        unref_frames(frames);
    }
    return false;
}

static void frames_leave(struct script_frames *frames)
{
    __atomic_sub_fetch(&frames->running, 1, __ATOMIC_ACQ_REL);
    script_calls_changed();
}

/* The frame's scripts may enter the graphics context themselves, and may
 * wait for a thread that needs it: the frame leaves it while it waits. */
static void wait_for_runner(struct script_frames *frames, struct frame_runner *runner, float seconds)
{
    pthread_mutex_lock(&runner->mutex);
    struct frame_wait wait = {frames, runner, ++runner->requested};
    runner->seconds = seconds;
    pthread_cond_broadcast(&runner->cond);
    pthread_mutex_unlock(&runner->mutex);

    graphics_t *graphics = gs_get_context();
    unsigned depth = 0;
    while (gs_get_context()) {
        gs_leave_context();
        depth++;
    }
    /* A frame waits as long as any waiter for a call: past that the call is
     * given up, so that a frame never holds the video (its free, its reset)
     * on a call blocked for good. */
    bool over = script_wait_until(frame_over, &wait, script_wait_limit());
    if (!runner_done(&wait)) {
        if (!over || __atomic_load_n(&frames->released, __ATOMIC_ACQUIRE))
            script_calls_give_up(script_call_on_thread, &runner->thread, "the frame goes on without it", true);
        leave_runner(frames, runner);
    }
    for (unsigned i = 0; i < depth; i++)
        gs_enter_context(graphics);
}

static void frames_tick(void *param, float seconds)
{
    struct script_frames *frames = param;
    if (!frames_enter(frames))
        return;
    if (frames->busy() || has_ticks(frames)) {
        if (!frames->runner)
            frames->runner = start_runner(frames);
        /* Without a thread of its own the frame runs its scripts itself. */
        if (frames->runner)
            wait_for_runner(frames, frames->runner, seconds);
        else
            run_frame(frames, seconds);
    }
    frames_leave(frames);
}

struct script_frames *script_frames_start(void (*run)(float seconds), bool (*busy)(void))
{
    struct script_frames *frames = bzalloc(sizeof(*frames));
    frames->run = run;
    frames->busy = busy;
    frames->refs = 1;
    pthread_mutex_init(&frames->ticks_mutex, NULL);
    vyn_add_tick_callback(frames_tick, frames);
    return frames;
}

static bool frames_idle(const void *frames)
{
    return __atomic_load_n(&((const struct script_frames *)frames)->running, __ATOMIC_ACQUIRE) == 0;
}

static void stop_runner(struct frame_runner *runner)
{
    pthread_mutex_lock(&runner->mutex);
    runner->exit = true;
    pthread_cond_broadcast(&runner->cond);
    pthread_mutex_unlock(&runner->mutex);
    pthread_join(runner->thread, NULL);
    struct script_frames *frames = runner->frames;
    free_runner(runner);
    unref_frames(frames);
}

/* A frame that waits for a call past the wait limit stops waiting and goes
 * on without it (the call is given up); only a frame that cannot return
 * even then is left to remove itself. */
bool script_frames_stop(struct script_frames *frames)
{
    if (!frames)
        return true;
    __atomic_store_n(&frames->stopping, true, __ATOMIC_RELEASE);
    bool calm = script_wait_until(frames_idle, frames, script_wait_limit());
    bool idle = calm;
    if (!idle) {
        __atomic_store_n(&frames->released, true, __ATOMIC_RELEASE);
        script_calls_changed();
        idle = script_wait_until(frames_idle, frames, script_wait_limit());
    }
    if (idle) {
        /* A frame that begins meanwhile sees the stop and returns. */
        vyn_remove_tick_callback(frames_tick, frames);
        if (frames->runner)
            stop_runner(frames->runner);
        unref_frames(frames);
        return calm;
    }
    pthread_mutex_lock(&left_frames_mutex);
    frames->left = true;
    frames->next_left = left_frames;
    left_frames = frames;
    pthread_mutex_unlock(&left_frames_mutex);

    char seconds[32];
    script_seconds_text(script_wait_limit(), seconds, sizeof(seconds));
    blog(LOG_WARNING,
         "[Scripting] A frame has been running scripts for more than %s seconds: it is left to end on "
         "its own",
         seconds);
    return false;
}

/* Under the calls' lock: every runner left to a call is still in it (one
 * whose call returned ends at once). */
static bool left_runners_settled(const void *unused)
{
    (void)unused;
    bool settled = true;
    pthread_mutex_lock(&left_frames_mutex);
    for (struct left_runner *node = left_runners; node && settled; node = node->next)
        settled = script_calls_listed_locked(script_call_on_thread, &node->thread);
    pthread_mutex_unlock(&left_frames_mutex);
    return settled;
}

bool script_frames_left_idle(void)
{
    script_wait_until(left_runners_settled, NULL, script_wait_limit());
    pthread_mutex_lock(&left_frames_mutex);
    bool idle = left_runners == NULL;
    for (struct script_frames *frames = left_frames; frames; frames = frames->next_left)
        idle = idle && frames_idle(frames);
    pthread_mutex_unlock(&left_frames_mutex);
    return idle;
}

/* ---------------------------------------------------------------------------
 * Lists of scripts with a script_tick */

void script_tick_join(struct script_tick_list *list, struct script_tick_link *link)
{
    pthread_mutex_lock(&list->mutex);
    link->next = list->first;
    if (list->first)
        list->first->prev_link = &link->next;
    link->prev_link = &list->first;
    list->first = link;
    pthread_mutex_unlock(&list->mutex);
}

void script_tick_leave(struct script_tick_list *list, struct script_tick_link *link)
{
    pthread_mutex_lock(&list->mutex);
    if (link->prev_link) {
        if (link->next)
            link->next->prev_link = link->prev_link;
        *link->prev_link = link->next;
        link->next = NULL;
        link->prev_link = NULL;
    }
    pthread_mutex_unlock(&list->mutex);
}

bool script_ticks_or_timers(struct script_tick_list *ticks, pthread_mutex_t *timer_mutex,
                            struct script_timer *const *first_timer)
{
    pthread_mutex_lock(&ticks->mutex);
    bool busy = ticks->first != NULL;
    pthread_mutex_unlock(&ticks->mutex);
    if (busy)
        return true;
    pthread_mutex_lock(timer_mutex);
    busy = *first_timer != NULL;
    pthread_mutex_unlock(timer_mutex);
    return busy;
}
