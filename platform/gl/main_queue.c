/* The main thread's task queue. */

#include "main_queue.h"

#include <util/bmem.h>

#include <errno.h>
#include <pthread.h>
#include <time.h>

/* Node of a singly linked FIFO. */
struct main_task {
    vyn_main_task_t task;
    void *param;
    struct main_task *next;
};

/* Head, tail and count, all guarded by mutex. Static initialization makes the queue usable without
   setup. */
static struct {
    pthread_mutex_t mutex;
    pthread_cond_t posted;
    struct main_task *first;
    struct main_task *last;
    size_t count;
    void (*wakeup)(void *param);
    void *wakeup_param;
} queue = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER};

void vyn_main_queue_async(vyn_main_task_t task, void *param)
{
    struct main_task *item = bzalloc(sizeof(*item));
    item->task = task;
    item->param = param;

    pthread_mutex_lock(&queue.mutex);
    if (queue.last)
        queue.last->next = item;
    else
        queue.first = item;
    queue.last = item;
    queue.count++;
    /* The callback is copied under the lock and called after unlocking, so it may call back into
       the queue without deadlocking on the non-recursive mutex. */
    void (*wakeup)(void *) = queue.wakeup;
    void *wakeup_param = queue.wakeup_param;
    pthread_cond_broadcast(&queue.posted);
    pthread_mutex_unlock(&queue.mutex);

    if (wakeup)
        wakeup(wakeup_param);
}

size_t vyn_main_queue_run(void)
{
    size_t ran = 0;

    /* Pops one task at a time and unlocks before running it, so tasks may post more. These are
       picked up before the queue is found empty. */
    for (;;) {
        pthread_mutex_lock(&queue.mutex);
        struct main_task *item = queue.first;
        if (item) {
            queue.first = item->next;
            if (!queue.first)
                queue.last = NULL;
            queue.count--;
        }
        pthread_mutex_unlock(&queue.mutex);

        if (!item)
            return ran;
        item->task(item->param);
        bfree(item);
        ran++;
    }
}

bool vyn_main_queue_wait(uint32_t timeout_ms)
{
    /* An absolute deadline on CLOCK_REALTIME, the condition variable's default clock. For example,
       1500 ms adds 1 s and 500000000 ns; if tv_nsec was 700000000 it becomes 1200000000, which
       carries to one more second and 200000000. */
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000L;
    }

    pthread_mutex_lock(&queue.mutex);
    int rc = 0;
    /* Looping covers spurious wakeups. */
    while (!queue.first && rc != ETIMEDOUT)
        rc = pthread_cond_timedwait(&queue.posted, &queue.mutex, &deadline);
    bool waiting = queue.first != NULL;
    pthread_mutex_unlock(&queue.mutex);
    return waiting;
}

size_t vyn_main_queue_pending(void)
{
    pthread_mutex_lock(&queue.mutex);
    size_t count = queue.count;
    pthread_mutex_unlock(&queue.mutex);
    return count;
}

void vyn_main_queue_set_wakeup(void (*wakeup)(void *param), void *param)
{
    pthread_mutex_lock(&queue.mutex);
    queue.wakeup = wakeup;
    queue.wakeup_param = param;
    pthread_mutex_unlock(&queue.mutex);
}
