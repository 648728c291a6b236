#pragma once

/* A list of (function, param) callbacks that the graphics thread calls every
 * frame. Adding and removing are safe from any thread and from inside a
 * callback of the list. A removal from another thread waits while that
 * callback is being called, so the owner may be freed right after. The list's
 * lock is not held while a callback runs: a callback may wait for another
 * thread that is adding or removing callbacks meanwhile. */

#include <pthread.h>

#include "../util/c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct callback_entry {
    void *func;
    void *param;
    bool removed;
    int calls;        /* calls in progress */
    pthread_t caller; /* the thread of the latest of them */
};

struct callback_list {
    pthread_mutex_t mutex; /* recursive */
    pthread_cond_t call_ended;
    struct callback_entry *entries;
    size_t count;
    size_t capacity;
    int iterating;
    bool dirty;
};

void callback_list_init(struct callback_list *list);
void callback_list_free(struct callback_list *list);
/* Removes every callback (waits for calls in progress on other threads). */
void callback_list_clear(struct callback_list *list);
void callback_list_add(struct callback_list *list, void *func, void *param);
void callback_list_remove(struct callback_list *list, void *func, void *param);
size_t callback_list_count(struct callback_list *list);

/* Calls visit(entry func, entry param, data) for every callback in the order
 * added. Callbacks added during the round may be called in it. */
void callback_list_call(struct callback_list *list, void (*visit)(void *func, void *param, void *data), void *data);

#ifdef __cplusplus
}
#endif
