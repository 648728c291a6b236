#pragma once

/* Threading helpers: events, counting semaphores, recursive mutexes and thread
 * names, over POSIX threads (which callers may also use directly). */

#include <pthread.h>
#include <time.h>

#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A manual-reset event stays signalled until os_event_reset; an auto-reset
 * event releases one waiter and clears itself. */
enum os_event_type {
    OS_EVENT_TYPE_MANUAL,
    OS_EVENT_TYPE_AUTO,
};

typedef struct os_event_data os_event_t;

/* 0 on success; on failure *event is null and the result is non-zero. */
EXPORT int os_event_init(os_event_t **event, enum os_event_type type);
EXPORT void os_event_destroy(os_event_t *event);
/* Waits until the event is signalled; 0 on success. */
EXPORT int os_event_wait(os_event_t *event);
/* Waits at most milliseconds: 0 when signalled, ETIMEDOUT otherwise. */
EXPORT int os_event_timedwait(os_event_t *event, unsigned long milliseconds);
/* 0 when signalled, EAGAIN when not; never waits. */
EXPORT int os_event_try(os_event_t *event);
EXPORT int os_event_signal(os_event_t *event);
EXPORT void os_event_reset(os_event_t *event);

typedef struct os_sem_data os_sem_t;

/* A counting semaphore starting at value. 0 on success. */
EXPORT int os_sem_init(os_sem_t **sem, int value);
EXPORT void os_sem_destroy(os_sem_t *sem);
EXPORT int os_sem_post(os_sem_t *sem);
/* Takes one count, waiting while there is none; 0 on success, -1 on failure
 * (a null semaphore). */
EXPORT int os_sem_wait(os_sem_t *sem);
/* The same with a limit: 0 when taken, ETIMEDOUT otherwise. */
EXPORT int os_sem_timedwait(os_sem_t *sem, unsigned long milliseconds);

/* Initialises a condition variable whose timed waits count on the monotonic
 * clock, which changes of the wall clock do not throw off; 0 on success. */
EXPORT int os_cond_init_monotonic(pthread_cond_t *cond);
/* The time on the monotonic clock `milliseconds` from now, the deadline of
 * such a timed wait. */
EXPORT struct timespec os_monotonic_deadline(unsigned long milliseconds);

/* Initialises a mutex that the owning thread may lock again. */
EXPORT int pthread_mutex_init_recursive(pthread_mutex_t *mutex);

/* Names the calling thread (at most 15 characters are kept). */
EXPORT void os_set_thread_name(const char *name);

#ifdef __cplusplus
}
#endif
