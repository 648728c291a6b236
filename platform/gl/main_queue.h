#pragma once

/* The main thread's task queue: work posted from any thread that the main
 * (GUI) thread runs in posting order when it drains the queue. An event loop
 * installs a wake-up callback, which is called on the posting thread after
 * each post, and drains the queue from its own thread in response. */

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*vyn_main_task_t)(void *param);

/* Queues a task; returns at once. */
void vyn_main_queue_async(vyn_main_task_t task, void *param);

/* Runs every task queued so far on the calling thread, which should be the
 * main thread; tasks posted meanwhile run too. Returns how many ran. */
size_t vyn_main_queue_run(void);

/* Waits until at least one task is queued or the timeout passes; true when a
 * task is waiting. */
bool vyn_main_queue_wait(uint32_t timeout_ms);

/* Number of queued tasks not yet run. */
size_t vyn_main_queue_pending(void);

void vyn_main_queue_set_wakeup(void (*wakeup)(void *param), void *param);

#ifdef __cplusplus
}
#endif
