/*
 * Builds events and counting semaphores from a pthread mutex, a condition variable timed on the
 * monotonic clock, and a flag or count guarded by that mutex. A wait locks the mutex, loops until
 * the flag or count is set, and consumes it before unlocking. Signal and post set it and wake
 * waiters under the same lock. Timed waits first turn milliseconds into an absolute monotonic
 * deadline. Recursive mutex setup and thread naming are thin pthread wrappers.
 */
#define _GNU_SOURCE

#include "threading.h"
#include "bmem.h"

#include <errno.h>
#include <string.h>
#include <time.h>

struct timespec os_monotonic_deadline(unsigned long milliseconds)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    /* Milliseconds split into seconds and nanoseconds, and both parts stay below one second, so
       one carry is enough: 900000000 ns plus 250 ms gives 1150000000, which carries into the next
       second as 150000000. */
    ts.tv_sec += (time_t)(milliseconds / 1000);
    ts.tv_nsec += (long)(milliseconds % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec++;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

/* A mutex and a condition variable on the monotonic clock, so waits are not
 * thrown off by changes of the wall clock. */
int os_cond_init_monotonic(pthread_cond_t *cond)
{
    pthread_condattr_t attr;
    int ret = pthread_condattr_init(&attr);
    if (ret == 0) {
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        ret = pthread_cond_init(cond, &attr);
        pthread_condattr_destroy(&attr);
    }
    return ret;
}

static int init_lock_and_cond(pthread_mutex_t *mutex, pthread_cond_t *cond)
{
    /* Failures return -1 rather than the pthread code. A failed condition variable also destroys
       the mutex, so no half-built pair is left. */
    if (pthread_mutex_init(mutex, NULL) != 0)
        return -1;
    if (os_cond_init_monotonic(cond) != 0) {
        pthread_mutex_destroy(mutex);
        return -1;
    }
    return 0;
}

/* ---------------------------------------------------------------------------
 * Events */

struct os_event_data {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool signalled;
    bool manual;
};

int os_event_init(os_event_t **event, enum os_event_type type)
{
    struct os_event_data *data;

    if (!event)
        return -1;
    *event = NULL;
    data = bzalloc(sizeof(*data));
    if (init_lock_and_cond(&data->mutex, &data->cond) != 0) {
        bfree(data);
        return -1;
    }
    data->manual = type == OS_EVENT_TYPE_MANUAL;
    *event = data;
    return 0;
}

void os_event_destroy(os_event_t *event)
{
    if (!event)
        return;
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->mutex);
    bfree(event);
}

/* Waits with an optional deadline; the caller holds the mutex. */
static int event_wait_locked(os_event_t *event, const struct timespec *deadline)
{
    int ret = 0;
    /* The loop repeats after spurious wakeups and after another waiter has consumed an auto-reset
       signal. It stops on a signal or on any error, including the timeout. */
    while (!event->signalled && ret == 0) {
        if (deadline)
            ret = pthread_cond_timedwait(&event->cond, &event->mutex, deadline);
        else
            ret = pthread_cond_wait(&event->cond, &event->mutex);
    }
    /* The flag is checked again after the loop, so a signal that arrives together with the timeout
       still counts. An auto-reset event is cleared by the waiter that takes it. */
    if (event->signalled) {
        if (!event->manual)
            event->signalled = false;
        return 0;
    }
    return ret == ETIMEDOUT ? ETIMEDOUT : ret;
}

int os_event_wait(os_event_t *event)
{
    int ret;
    if (!event)
        return EINVAL;
    pthread_mutex_lock(&event->mutex);
    ret = event_wait_locked(event, NULL);
    pthread_mutex_unlock(&event->mutex);
    return ret;
}

int os_event_timedwait(os_event_t *event, unsigned long milliseconds)
{
    struct timespec deadline;
    int ret;

    if (!event)
        return EINVAL;
    /* The deadline is fixed before locking, so time spent waiting for the mutex counts toward the
       limit. */
    deadline = os_monotonic_deadline(milliseconds);
    pthread_mutex_lock(&event->mutex);
    ret = event_wait_locked(event, &deadline);
    pthread_mutex_unlock(&event->mutex);
    return ret;
}

int os_event_try(os_event_t *event)
{
    int ret = EAGAIN;
    if (!event)
        return EINVAL;
    pthread_mutex_lock(&event->mutex);
    /* The same consume rule as a wait applies: an auto-reset event is cleared by the caller that
       sees it. */
    if (event->signalled) {
        if (!event->manual)
            event->signalled = false;
        ret = 0;
    }
    pthread_mutex_unlock(&event->mutex);
    return ret;
}

int os_event_signal(os_event_t *event)
{
    if (!event)
        return EINVAL;
    pthread_mutex_lock(&event->mutex);
    /* A signal with no waiter stays set, so the next wait or try returns at once. */
    event->signalled = true;
    /* Every manual waiter wakes; an auto-reset event releases one. */
    if (event->manual)
        pthread_cond_broadcast(&event->cond);
    else
        pthread_cond_signal(&event->cond);
    pthread_mutex_unlock(&event->mutex);
    return 0;
}

void os_event_reset(os_event_t *event)
{
    if (!event)
        return;
    pthread_mutex_lock(&event->mutex);
    /* Waiters are not woken; they keep waiting for the next signal. */
    event->signalled = false;
    pthread_mutex_unlock(&event->mutex);
}

/* ---------------------------------------------------------------------------
 * Semaphores */

struct os_sem_data {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    long count;
};

int os_sem_init(os_sem_t **sem, int value)
{
    struct os_sem_data *data;

    if (!sem)
        return -1;
    *sem = NULL;
    if (value < 0)
        return -1;
    data = bzalloc(sizeof(*data));
    if (init_lock_and_cond(&data->mutex, &data->cond) != 0) {
        bfree(data);
        return -1;
    }
    data->count = value;
    *sem = data;
    return 0;
}

void os_sem_destroy(os_sem_t *sem)
{
    if (!sem)
        return;
    pthread_cond_destroy(&sem->cond);
    pthread_mutex_destroy(&sem->mutex);
    bfree(sem);
}

int os_sem_post(os_sem_t *sem)
{
    if (!sem)
        return -1;
    pthread_mutex_lock(&sem->mutex);
    sem->count++;
    pthread_cond_signal(&sem->cond);
    pthread_mutex_unlock(&sem->mutex);
    return 0;
}

static int sem_wait_until(os_sem_t *sem, const struct timespec *deadline)
{
    int ret = 0;

    if (!sem)
        return -1;
    pthread_mutex_lock(&sem->mutex);
    while (sem->count == 0 && ret == 0) {
        if (deadline)
            ret = pthread_cond_timedwait(&sem->cond, &sem->mutex, deadline);
        else
            ret = pthread_cond_wait(&sem->cond, &sem->mutex);
    }
    /* A count that arrived by the timeout is still taken, and the result is then 0. */
    if (sem->count > 0) {
        sem->count--;
        ret = 0;
    }
    pthread_mutex_unlock(&sem->mutex);
    /* Timeouts stay ETIMEDOUT; other pthread errors become -1. */
    return ret == 0 ? 0 : (ret == ETIMEDOUT ? ETIMEDOUT : -1);
}

int os_sem_wait(os_sem_t *sem)
{
    return sem_wait_until(sem, NULL);
}

int os_sem_timedwait(os_sem_t *sem, unsigned long milliseconds)
{
    struct timespec deadline = os_monotonic_deadline(milliseconds);
    return sem_wait_until(sem, &deadline);
}

/* ---------------------------------------------------------------------------
 * Mutexes and thread names */

int pthread_mutex_init_recursive(pthread_mutex_t *mutex)
{
    pthread_mutexattr_t attr;
    int ret = pthread_mutexattr_init(&attr);
    if (ret != 0)
        return ret;
    ret = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    /* The attribute is destroyed whether or not the mutex initialised, and pthread error codes are
       returned unchanged. */
    if (ret == 0)
        ret = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return ret;
}

void os_set_thread_name(const char *name)
{
    char short_name[16];
    if (!name)
        return;
    /* The kernel keeps 15 characters and refuses longer names outright. */
    strncpy(short_name, name, sizeof(short_name) - 1);
    /* strncpy leaves no terminator on a long name, so it is set here: a 20-character name keeps
       its first 15. */
    short_name[sizeof(short_name) - 1] = 0;
    pthread_setname_np(pthread_self(), short_name);
}
