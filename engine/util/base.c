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
    pthread_mutex_lock(&handler_mutex);
    log_handler = handler ? handler : def_log_handler;
    log_param = handler ? param : NULL;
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
    log_handler_t handler;
    void *param;

    /* The handler is called outside the lock, so it may log again. */
    base_get_log_handler(&handler, &param);
    handler(log_level, format, args, param);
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
