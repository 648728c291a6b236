#include "base.h"
#include "threading.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void def_log_handler(int log_level, const char *format, va_list args, void *param)
{
    char out[4096];
    const char *level = "info";
    UNUSED_PARAMETER(param);

    vsnprintf(out, sizeof(out), format, args);
    switch (log_level) {
    case LOG_DEBUG:
        level = "debug";
        break;
    case LOG_INFO:
        level = "info";
        break;
    case LOG_WARNING:
        level = "warning";
        break;
    case LOG_ERROR:
        level = "error";
        break;
    }
    FILE *stream = log_level <= LOG_WARNING ? stderr : stdout;
    fprintf(stream, "%s: %s\n", level, out);
    fflush(stream);
}

static void def_crash_handler(const char *format, va_list args, void *param)
{
    UNUSED_PARAMETER(param);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    exit(0);
}

static pthread_mutex_t handler_mutex = PTHREAD_MUTEX_INITIALIZER;
static log_handler_t log_handler = def_log_handler;
static void *log_param = NULL;
static void (*crash_handler)(const char *, va_list, void *) = def_crash_handler;
static void *crash_param = NULL;

/* Whoever sets a handler may free what the one it replaced logs into as soon
 * as the set returns, so a set waits until no other thread is still inside a
 * handler it replaced: each call of a handler notes the generation of the
 * handler it took, and a set waits for the calls of earlier generations.
 *
 * A handler may set a handler itself (a capture destroyed from a callback):
 * a set never waits for its own thread's calls, and a set made from inside a
 * handler does not wait for threads that are in a set too, since two such
 * sets would wait for each other. A set made outside every handler waits for
 * them all: the sets they are in do not wait for it. A handler that does not
 * return (blocked writing into a full pipe, say) is waited for at most
 * set_wait_limit_ms; the set then goes on, as a program that ends must, says
 * so on stderr and tells its caller, who keeps what that thread may still
 * use. */
#define DEFAULT_SET_WAIT_LIMIT_MS 5000UL

struct log_thread {
    unsigned calls; /* of a handler in progress on the thread */
    unsigned sets;  /* in progress on the thread */
};

struct log_call {
    struct log_call *prev;
    struct log_call *next;
    unsigned long generation;
    const struct log_thread *thread;
};

static __thread struct log_thread this_thread;
static struct log_call *calls = NULL; /* of a handler, in progress */
static unsigned long handler_generation = 0;
static unsigned long set_wait_limit_ms = DEFAULT_SET_WAIT_LIMIT_MS;
static pthread_cond_t calls_done;
static pthread_once_t log_once = PTHREAD_ONCE_INIT;

static void lock_before_fork(void)
{
    pthread_mutex_lock(&handler_mutex);
}

static void unlock_after_fork(void)
{
    pthread_mutex_unlock(&handler_mutex);
}

/* Only the thread that forked lives on in the child: the calls of the others
 * would never end there, and their waits are gone. */
static void forget_other_threads_after_fork(void)
{
    struct log_call *kept = NULL;
    struct log_call *call = calls;
    while (call) {
        struct log_call *next = call->next;
        if (call->thread == &this_thread) {
            call->prev = NULL;
            call->next = kept;
            if (kept)
                kept->prev = call;
            kept = call;
        }
        call = next;
    }
    calls = kept;
    os_cond_init_monotonic(&calls_done);
    pthread_mutex_unlock(&handler_mutex);
}

static void init_log(void)
{
    os_cond_init_monotonic(&calls_done);
    pthread_atfork(lock_before_fork, unlock_after_fork, forget_other_threads_after_fork);
}

/* Whether a set of `generation` waits for another thread; under
 * handler_mutex. */
static bool set_waits(unsigned long generation)
{
    for (const struct log_call *call = calls; call; call = call->next) {
        if (call->generation >= generation || call->thread == &this_thread)
            continue;
        if (this_thread.calls > 0 && call->thread->sets > 0)
            continue;
        return true;
    }
    return false;
}

/* Said on stderr, not through the log (this is the log's machinery), with
 * one write that never waits: the thread the set gave up on may be blocked
 * writing into a full stderr, holding stdio's lock of it. */
static void say_set_gave_up(unsigned long limit_ms)
{
    char text[160];
    int length = snprintf(text, sizeof(text),
                          "base_set_log_handler: gave up after %lu ms waiting for a thread still inside the "
                          "replaced log handler\n",
                          limit_ms);
    struct pollfd out = {STDERR_FILENO, POLLOUT, 0};
    if (length <= 0 || (size_t)length >= sizeof(text) || poll(&out, 1, 0) != 1 || !(out.revents & POLLOUT))
        return;
    ssize_t written = write(STDERR_FILENO, text, (size_t)length);
    (void)written;
}

void base_get_log_handler(log_handler_t *handler, void **param)
{
    pthread_mutex_lock(&handler_mutex);
    if (handler)
        *handler = log_handler;
    if (param)
        *param = log_param;
    pthread_mutex_unlock(&handler_mutex);
}

bool base_set_log_handler(log_handler_t handler, void *param)
{
    pthread_once(&log_once, init_log);

    pthread_mutex_lock(&handler_mutex);
    log_handler = handler ? handler : def_log_handler;
    log_param = handler ? param : NULL;
    const unsigned long generation = ++handler_generation;
    const unsigned long limit_ms = set_wait_limit_ms;
    const struct timespec deadline = os_monotonic_deadline(limit_ms);
    /* Sets made from inside a handler stop waiting for this thread. */
    this_thread.sets++;
    pthread_cond_broadcast(&calls_done);
    bool waited = true;
    while (set_waits(generation)) {
        if (pthread_cond_timedwait(&calls_done, &handler_mutex, &deadline) == ETIMEDOUT) {
            waited = !set_waits(generation);
            break;
        }
    }
    this_thread.sets--;
    pthread_mutex_unlock(&handler_mutex);

    if (!waited)
        say_set_gave_up(limit_ms);
    return waited;
}

void base_testing_set_log_wait_limit(unsigned long milliseconds)
{
    pthread_mutex_lock(&handler_mutex);
    set_wait_limit_ms = milliseconds ? milliseconds : DEFAULT_SET_WAIT_LIMIT_MS;
    pthread_mutex_unlock(&handler_mutex);
}

void base_set_crash_handler(void (*handler)(const char *, va_list, void *), void *param)
{
    pthread_mutex_lock(&handler_mutex);
    crash_handler = handler ? handler : def_crash_handler;
    crash_param = handler ? param : NULL;
    pthread_mutex_unlock(&handler_mutex);
}

void blogva(int log_level, const char *format, va_list args)
{
    pthread_once(&log_once, init_log);

    struct log_call call = {NULL, NULL, 0, &this_thread};
    pthread_mutex_lock(&handler_mutex);
    log_handler_t handler = log_handler;
    void *param = log_param;
    call.generation = handler_generation;
    call.next = calls;
    if (calls)
        calls->prev = &call;
    calls = &call;
    this_thread.calls++;
    pthread_mutex_unlock(&handler_mutex);

    /* The handler is called outside the lock, so it may log again. */
    handler(log_level, format, args, param);

    pthread_mutex_lock(&handler_mutex);
    if (call.prev)
        call.prev->next = call.next;
    else
        calls = call.next;
    if (call.next)
        call.next->prev = call.prev;
    this_thread.calls--;
    pthread_cond_broadcast(&calls_done);
    pthread_mutex_unlock(&handler_mutex);
}

void blog(int log_level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    blogva(log_level, format, args);
    va_end(args);
}

void bcrash(const char *format, ...)
{
    va_list args;
    void (*handler)(const char *, va_list, void *);
    void *param;

    pthread_mutex_lock(&handler_mutex);
    handler = crash_handler;
    param = crash_param;
    pthread_mutex_unlock(&handler_mutex);

    va_start(args, format);
    handler(format, args, param);
    va_end(args);
    abort();
}
