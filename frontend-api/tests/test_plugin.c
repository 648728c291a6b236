/* A plug-in written in C, loaded by the tests with dlopen. Its worker thread
 * uses the front-end API while the test program delivers events on its own
 * thread:
 * - each round registers an event callback, waits until an event reached it,
 *   removes it and checks that it is never called after the removal returned;
 * - each round also registers a callback that removes itself when called;
 * - in between it calls plain functions and frees what they hand out. */

#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>

#include <vyn-frontend-api.h>

struct watched {
    atomic_int live;     /* 1 between add and the return of remove */
    atomic_int calls;    /* calls in this round */
    atomic_int late;     /* calls after remove returned */
    atomic_int one_shot; /* calls of the self-removing callback */
};

static struct watched watched;
static pthread_t worker;
static atomic_int done;
static atomic_int failures;
static int rounds_wanted;
static int rounds_completed;

static void on_event(enum vyn_frontend_event event, void *data)
{
    struct watched *w = data;
    (void)event;
    atomic_fetch_add(&w->calls, 1);
    /* The worker may be removing us right now; it must wait for this call. */
    sched_yield();
    if (!atomic_load(&w->live))
        atomic_fetch_add(&w->late, 1);
}

static void on_event_once(enum vyn_frontend_event event, void *data)
{
    struct watched *w = data;
    (void)event;
    vyn_frontend_remove_event_callback(on_event_once, data);
    atomic_fetch_add(&w->one_shot, 1);
}

/* Waits until *counter reaches at least target; the test delivers events
 * until this worker is done, so the wait ends however slow the machine is. */
static void wait_for(atomic_int *counter, int target)
{
    while (atomic_load(counter) < target)
        sched_yield();
}

static void use_plain_functions(void)
{
    char **profiles = vyn_frontend_get_profiles();
    char *profile = vyn_frontend_get_current_profile();
    if (!profiles || !profiles[0] || profiles[1] || !profile)
        atomic_fetch_add(&failures, 1);
    bfree(profiles);
    bfree(profile);
    (void)vyn_frontend_streaming_active();
}

static void *work(void *arg)
{
    (void)arg;
    for (int i = 0; i < rounds_wanted; i++) {
        int one_shot_before = atomic_load(&watched.one_shot);

        atomic_store(&watched.calls, 0);
        atomic_store(&watched.live, 1);
        vyn_frontend_add_event_callback(on_event, &watched);
        vyn_frontend_add_event_callback(on_event_once, &watched);

        use_plain_functions();

        wait_for(&watched.calls, 1);
        wait_for(&watched.one_shot, one_shot_before + 1);
        vyn_frontend_remove_event_callback(on_event, &watched);
        atomic_store(&watched.live, 0);
        rounds_completed++;
    }
    /* Nothing of ours stays registered. */
    vyn_frontend_remove_event_callback(on_event, &watched);
    vyn_frontend_remove_event_callback(on_event_once, &watched);
    atomic_store(&done, 1);
    return NULL;
}

EXPORT bool test_plugin_start(int rounds)
{
    atomic_store(&done, 0);
    atomic_store(&failures, 0);
    atomic_store(&watched.late, 0);
    atomic_store(&watched.one_shot, 0);
    rounds_wanted = rounds;
    rounds_completed = 0;
    return pthread_create(&worker, NULL, work, NULL) == 0;
}

EXPORT bool test_plugin_done(void)
{
    return atomic_load(&done) != 0;
}

/* Joins the worker; the results are those of the finished run. */
EXPORT void test_plugin_finish(int *completed, int *late_calls, int *one_shot_calls, int *other_failures)
{
    pthread_join(worker, NULL);
    *completed = rounds_completed;
    *late_calls = atomic_load(&watched.late);
    *one_shot_calls = atomic_load(&watched.one_shot);
    *other_failures = atomic_load(&failures);
}
