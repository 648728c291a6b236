/* Calls into scripts and how long they may run. Every entry into a script's
 * code is listed while it runs, with the processor time its thread had used
 * when it began; the languages stop a call past its limit, and whoever waits
 * for a call that does not end gives its script up after the wait limit.
 *
 * The list is short (a call per thread inside a script, nested calls
 * included) and changes under one lock, which waiters share: the end of a
 * call wakes them. */

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <util/bmem.h>
#include <util/threading.h>

#include "vyn-scripting-internal.h"

/* Limits in nanoseconds: index 0 for ordinary calls, 1 for loads, 2 for the wait limit. Each value
   is read and written on its own, so relaxed atomics are enough, and a new limit reaches only
   calls that begin after it is set. */
static uint64_t limits[3] = {SCRIPT_CALL_LIMIT_NS, SCRIPT_LOAD_LIMIT_NS, SCRIPT_WAIT_LIMIT_NS};

static pthread_mutex_t calls_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Created once by init_calls on a monotonic clock, because every timed wait on it uses a monotonic
   deadline. lock_calls runs that init before any use. */
static pthread_cond_t calls_changed;
static pthread_once_t calls_once = PTHREAD_ONCE_INIT;
static struct script_call *first_call = NULL;
static unsigned waiters = 0;
static uint64_t next_call_id = 1;
/* The innermost call running on this thread. Nested calls chain back through outer, so ending a
   call brings back the one around it. */
static _Thread_local struct script_call *current_call = NULL;

static void init_calls(void)
{
    os_cond_init_monotonic(&calls_changed);
}

static void lock_calls(void)
{
    pthread_once(&calls_once, init_calls);
    pthread_mutex_lock(&calls_mutex);
}

static uint64_t clock_ns(clockid_t clock)
{
    struct timespec ts;
    /* A clock that cannot be read gives 0. */
    if (clock_gettime(clock, &ts) != 0)
        return 0;
    /* For example, 2 s and 5 ns give 2000000005. */
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

uint64_t script_call_limit(enum script_call_kind kind)
{
    /* SCRIPT_CALL_LOAD uses the load limit; every other kind uses the call limit. */
    return __atomic_load_n(&limits[kind == SCRIPT_CALL_LOAD ? 1 : 0], __ATOMIC_RELAXED);
}

uint64_t script_wait_limit(void)
{
    return __atomic_load_n(&limits[2], __ATOMIC_RELAXED);
}

void script_set_limits(uint64_t call_ns, uint64_t load_ns, uint64_t wait_ns)
{
    __atomic_store_n(&limits[0], call_ns, __ATOMIC_RELAXED);
    __atomic_store_n(&limits[1], load_ns, __ATOMIC_RELAXED);
    __atomic_store_n(&limits[2], wait_ns, __ATOMIC_RELAXED);
}

void script_seconds_text(uint64_t ns, char *text, size_t size)
{
    /* For example, 1500000000 ns prints as "1.5". */
    snprintf(text, size, "%g", (double)ns / 1e9);
}

/* ---------------------------------------------------------------------------
 * Calls */

void script_call_begin(struct script_call *call, vyn_script_t *script, struct script_callback *cb, const char *name,
                       enum script_call_kind kind)
{
    call->script = script;
    call->cb = cb;
    call->name = name;
    call->thread = pthread_self();
    /* Other threads read this clock in script_calls_past_limit to measure this thread's time. If
       the thread's clock id cannot be had, it falls back to the clock of whichever thread reads
       it. */
    if (pthread_getcpuclockid(call->thread, &call->cpu_clock) != 0)
        call->cpu_clock = CLOCK_THREAD_CPUTIME_ID;
    call->cpu_start = clock_ns(CLOCK_THREAD_CPUTIME_ID);
    call->limit = script_call_limit(kind);
    /* The processor time cannot pass the limit before as much wall time. */
    call->check_at = clock_ns(CLOCK_MONOTONIC_COARSE) + call->limit;
    call->stopped = false;
    call->given_up = false;
    call->reporting = false;
    /* Pushes onto this thread's nesting chain; script_call_end must be called on the same thread,
       innermost call first. */
    call->outer = current_call;
    current_call = call;

    lock_calls();
    /* Ids start at 1 and only grow, so script_call_stop can name a call that has already ended
       without hitting a newer one. */
    call->id = next_call_id++;
    /* The call goes in at the head, so the list runs newest to oldest. prev_link points at
       whatever points to this call, so a call can be unlinked without walking the list. */
    call->next = first_call;
    if (first_call)
        first_call->prev_link = &call->next;
    call->prev_link = &first_call;
    first_call = call;
    pthread_mutex_unlock(&calls_mutex);
}

bool script_call_end(struct script_call *call)
{
    lock_calls();
    if (call->next)
        call->next->prev_link = call->prev_link;
    *call->prev_link = call->next;
    /* Wakes script_wait_until, whose conditions usually depend on which calls are listed. */
    if (waiters)
        pthread_cond_broadcast(&calls_changed);
    pthread_mutex_unlock(&calls_mutex);
    current_call = call->outer;
    /* Tells the language whether script_call_stop asked for this call to stop. */
    return __atomic_load_n(&call->stopped, __ATOMIC_ACQUIRE);
}

struct script_call *script_call_current(void)
{
    return current_call;
}

enum script_call_due script_call_check(struct script_call *call)
{
    if (script_left_behind(call->script))
        return SCRIPT_CALL_LEFT_BEHIND;
    uint64_t now = clock_ns(CLOCK_MONOTONIC_COARSE);
    /* Only the cheap coarse clock is read until check_at; the thread's processor clock is read
       only after that. */
    if (now < call->check_at)
        return SCRIPT_CALL_RUNS;
    uint64_t used = clock_ns(CLOCK_THREAD_CPUTIME_ID) - call->cpu_start;
    if (used >= call->limit)
        return SCRIPT_CALL_PAST_LIMIT;
    /* For example, with a 5 s limit, if 3 s were used by check_at, the next processor-time reading
       comes 2 s of wall time later. */
    call->check_at = now + (call->limit - used);
    return SCRIPT_CALL_RUNS;
}

void script_call_set_stopped(struct script_call *call)
{
    __atomic_store_n(&call->stopped, true, __ATOMIC_RELEASE);
}

void script_call_stop_text(const struct script_call *call, enum script_call_due due, char *text, size_t size)
{
    char seconds[32];
    if (due == SCRIPT_CALL_LEFT_BEHIND) {
        snprintf(text, size, "was stopped: its script was left behind");
        return;
    }
    script_seconds_text(call->limit, seconds, sizeof(seconds));
    snprintf(text, size, "ran for more than %s seconds (processor time) and was stopped", seconds);
}

bool script_call_of_script(const struct script_call *call, const void *script)
{
    return call->script == script;
}

bool script_call_of_record(const struct script_call *call, const void *cb)
{
    return call->cb == cb;
}

bool script_call_any(const struct script_call *call, const void *unused)
{
    (void)call;
    (void)unused;
    return true;
}

bool script_call_on_thread(const struct script_call *call, const void *thread)
{
    return pthread_equal(call->thread, *(const pthread_t *)thread);
}

/* ---------------------------------------------------------------------------
 * Waits */

/* The oldest listed call of another thread that matches; under the lock. */
static struct script_call *find_call(script_call_match match, const void *param, bool given_up_too)
{
    struct script_call *found = NULL;
    /* The list is newest first, so the last match kept is the oldest. Calls of the calling thread
       are skipped, so no thread waits for its own calls. */
    for (struct script_call *call = first_call; call; call = call->next) {
        if (pthread_equal(call->thread, pthread_self()) || !match(call, param))
            continue;
        if (given_up_too || !call->given_up)
            found = call;
    }
    return found;
}

bool script_wait_until(bool (*done)(const void *param), const void *param, uint64_t wait_ns)
{
    /* The wait is cut to whole milliseconds: 2500000 ns waits 2 ms, and anything under 1 ms is due
       at once. */
    struct timespec deadline = os_monotonic_deadline((unsigned long)(wait_ns / 1000000));
    bool ok;

    lock_calls();
    waiters++;
    /* done runs under calls_mutex, so it may read the list. It is checked before the first sleep
       and after every wakeup, including spurious ones. */
    while (!(ok = done(param))) {
        if (pthread_cond_timedwait(&calls_changed, &calls_mutex, &deadline) == ETIMEDOUT) {
            /* A condition met right at the deadline still counts. */
            ok = done(param);
            break;
        }
    }
    waiters--;
    pthread_mutex_unlock(&calls_mutex);
    return ok;
}

void script_calls_changed(void)
{
    /* For conditions that change without a call being listed or ended. */
    lock_calls();
    if (waiters)
        pthread_cond_broadcast(&calls_changed);
    pthread_mutex_unlock(&calls_mutex);
}

/* Gives the call up; the text to log (empty when nothing is to be logged)
 * and the script to log it for. Under the lock. */
static vyn_script_t *give_up_locked(struct script_call *call, const char *consequence, bool always_log, char *text,
                                    size_t size)
{
    char seconds[32];
    /* An empty text makes log_given_up log nothing when no script is returned. */
    text[0] = 0;
    /* A call given up before is not reported again unless always_log is set. */
    if (!call || (call->given_up && !always_log))
        return NULL;
    call->given_up = true;
    script_seconds_text(script_wait_limit(), seconds, sizeof(seconds));
    /* For example: "<name> has been running for more than 5 seconds: <consequence>". */
    snprintf(text, size, "%s has been running for more than %s seconds: %s", call->name, seconds, consequence);
    return call->script;
}

static void log_given_up(vyn_script_t *script, const char *text)
{
    if (*text)
        script_warn(script, "%s", text);
}

struct call_wait {
    script_call_match match;
    const void *param;
};

static bool no_call_matches(const void *param)
{
    const struct call_wait *wait = param;
    /* Calls already given up are ignored, so a wait ends once every matching call has been given
       up. */
    return !find_call(wait->match, wait->param, false);
}

bool script_calls_give_up(script_call_match match, const void *param, const char *consequence, bool always_log)
{
    char text[512];
    lock_calls();
    /* Calls given up before are found too, so the result still reports that a matching call is
       listed. */
    struct script_call *call = find_call(match, param, true);
    vyn_script_t *script = give_up_locked(call, consequence, always_log, text, sizeof(text));
    /* A frame that waits for the call stops waiting. */
    if (call && waiters)
        pthread_cond_broadcast(&calls_changed);
    pthread_mutex_unlock(&calls_mutex);
    /* Logging waits until calls_mutex is released. */
    log_given_up(script, text);
    return call != NULL;
}

bool script_calls_wait(script_call_match match, const void *param, const char *consequence, bool always_log)
{
    struct call_wait wait = {match, param};
    if (script_wait_until(no_call_matches, &wait, script_wait_limit()))
        return true;
    /* Wait-limit timeout: the oldest matching call is given up and logged. */
    script_calls_give_up(match, param, consequence, always_log);
    return false;
}

/* The lock may be held a moment longer than its call is listed. */
void script_give_up(vyn_script_t *script, const char *consequence, bool always_log)
{
    if (!script_calls_give_up(script_call_of_script, script, consequence, always_log))
        script_warn(script, "the script is busy: %s", consequence);
}

bool script_calls_given_up_locked(script_call_match match, const void *param)
{
    /* The caller holds calls_mutex. Only the oldest matching call of another thread is looked at. */
    struct script_call *call = find_call(match, param, true);
    return call && call->given_up;
}

bool script_calls_given_up(script_call_match match, const void *param)
{
    lock_calls();
    bool given_up = script_calls_given_up_locked(match, param);
    pthread_mutex_unlock(&calls_mutex);
    return given_up;
}

bool script_calls_listed_locked(script_call_match match, const void *param)
{
    return find_call(match, param, true) != NULL;
}

bool script_given_up(vyn_script_t *script)
{
    return script_calls_given_up(script_call_of_script, script);
}

bool script_calls_none(const void *unused)
{
    (void)unused;
    /* Reads the list without locking; it is meant as a done condition for script_wait_until, which
       holds calls_mutex. */
    return first_call == NULL;
}

bool script_calls_running(void)
{
    lock_calls();
    bool running = first_call != NULL;
    pthread_mutex_unlock(&calls_mutex);
    return running;
}

size_t script_calls_past_limit(enum vyn_script_lang lang, uint64_t *ids, size_t max)
{
    size_t count = 0;
    lock_calls();
    /* At most max ids are written; calls past that are not looked at in this pass. */
    for (struct script_call *call = first_call; call && count < max; call = call->next) {
        if (call->script->lang != lang)
            continue;
        /* Reads another thread's processor clock through the cpu_clock saved at begin. */
        if (clock_ns(call->cpu_clock) - call->cpu_start >= call->limit)
            ids[count++] = call->id;
    }
    pthread_mutex_unlock(&calls_mutex);
    return count;
}

/* A call of a thread whose error the host reports. */
static bool thread_reporting(pthread_t thread)
{
    for (struct script_call *call = first_call; call; call = call->next) {
        if (pthread_equal(call->thread, thread) && __atomic_load_n(&call->reporting, __ATOMIC_ACQUIRE))
            return true;
    }
    return false;
}

bool script_call_stop(uint64_t id, pthread_t *thread)
{
    bool found = false;
    lock_calls();
    for (struct script_call *call = first_call; call; call = call->next) {
        if (call->id == id) {
            /* The next look stops it, once the report is written. */
            if (thread_reporting(call->thread))
                break;
            script_call_set_stopped(call);
            *thread = call->thread;
            found = true;
            break;
        }
    }
    pthread_mutex_unlock(&calls_mutex);
    return found;
}

/* ---------------------------------------------------------------------------
 * Threads that may not end */

struct script_thread {
    /* ended is set by the thread once run returns; left is set by script_thread_join when it stops
       waiting. Both change only under mutex, so only one side frees the struct. */
    pthread_t thread;
    pthread_mutex_t mutex;
    pthread_cond_t ended_cond;
    void *(*run)(void *param);
    void *param;
    void (*free_param)(void *param);
    bool ended;
    bool left;
};

static void free_thread(struct script_thread *thread)
{
    pthread_cond_destroy(&thread->ended_cond);
    pthread_mutex_destroy(&thread->mutex);
    bfree(thread);
}

static void *run_thread(void *param)
{
    struct script_thread *thread = param;
    thread->run(thread->param);

    pthread_mutex_lock(&thread->mutex);
    thread->ended = true;
    /* left is read under the same lock that sets ended, so it matches what the joiner decided. */
    bool left = thread->left;
    pthread_cond_broadcast(&thread->ended_cond);
    pthread_mutex_unlock(&thread->mutex);
    /* The joiner has detached and gone, so the thread frees param and the struct itself. */
    if (left) {
        if (thread->free_param)
            thread->free_param(thread->param);
        free_thread(thread);
    }
    return NULL;
}

struct script_thread *script_thread_start(void *(*run)(void *param), void *param, void (*free_param)(void *param))
{
    struct script_thread *thread = bzalloc(sizeof(*thread));
    thread->run = run;
    thread->param = param;
    thread->free_param = free_param;
    if (pthread_mutex_init(&thread->mutex, NULL) != 0) {
        bfree(thread);
        return NULL;
    }
    if (os_cond_init_monotonic(&thread->ended_cond) != 0) {
        pthread_mutex_destroy(&thread->mutex);
        bfree(thread);
        return NULL;
    }
    /* On this failure free_param is not called; param stays with the caller. */
    if (pthread_create(&thread->thread, NULL, run_thread, thread) != 0) {
        free_thread(thread);
        return NULL;
    }
    return thread;
}

pthread_t script_thread_id(const struct script_thread *thread)
{
    return thread->thread;
}

bool script_thread_join(struct script_thread *thread, uint64_t wait_ns)
{
    struct timespec deadline = os_monotonic_deadline((unsigned long)(wait_ns / 1000000));
    pthread_mutex_lock(&thread->mutex);
    /* Loops until the thread ends or the deadline passes; a wait of 0 gives up at once unless the
       thread has already ended. */
    while (!thread->ended && pthread_cond_timedwait(&thread->ended_cond, &thread->mutex, &deadline) != ETIMEDOUT)
        ;
    bool ended = thread->ended;
    /* A thread still running is marked left, so that run_thread frees what is left when it ends. */
    thread->left = !ended;
    pthread_mutex_unlock(&thread->mutex);

    if (!ended) {
        scripting_keep_loaded();
        /* From here on the thread frees itself in run_thread; the caller must not touch the struct
           again. */
        pthread_detach(thread->thread);
        return false;
    }
    /* The thread has ended: it is joined, and the struct is freed here, while param stays with the
       caller. */
    pthread_join(thread->thread, NULL);
    free_thread(thread);
    return true;
}
