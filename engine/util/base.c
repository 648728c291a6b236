#include "base.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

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

/* Calls of the log handler in progress, by the parity of the handler's
 * generation: a new handler waits until no other thread is still inside the
 * one it replaces, so whoever set that one may free what it logs into. Sets
 * take turns (set_mutex), so only two generations are ever in progress. */
static pthread_mutex_t set_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t calls_done = PTHREAD_COND_INITIALIZER;
static unsigned long handler_generation = 0;
static unsigned calls_in_progress[2] = {0, 0};
static __thread unsigned calls_on_this_thread[2] = {0, 0};

void base_get_log_handler(log_handler_t *handler, void **param)
{
    pthread_mutex_lock(&handler_mutex);
    if (handler)
        *handler = log_handler;
    if (param)
        *param = log_param;
    pthread_mutex_unlock(&handler_mutex);
}

void base_set_log_handler(log_handler_t handler, void *param)
{
    pthread_mutex_lock(&set_mutex);
    pthread_mutex_lock(&handler_mutex);
    log_handler = handler ? handler : def_log_handler;
    log_param = handler ? param : NULL;
    const unsigned old = handler_generation++ & 1;
    /* A handler that sets another from inside itself does not wait for
     * its own call. */
    while (calls_in_progress[old] > calls_on_this_thread[old])
        pthread_cond_wait(&calls_done, &handler_mutex);
    pthread_mutex_unlock(&handler_mutex);
    pthread_mutex_unlock(&set_mutex);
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
    pthread_mutex_lock(&handler_mutex);
    log_handler_t handler = log_handler;
    void *param = log_param;
    const unsigned generation = handler_generation & 1;
    calls_in_progress[generation]++;
    calls_on_this_thread[generation]++;
    pthread_mutex_unlock(&handler_mutex);

    /* The handler is called outside the lock, so it may log again. */
    handler(log_level, format, args, param);

    pthread_mutex_lock(&handler_mutex);
    calls_on_this_thread[generation]--;
    if (--calls_in_progress[generation] == 0)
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
