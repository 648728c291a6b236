#pragma once

/* A list of (function, param) callbacks that the graphics thread calls every
 * frame. Adding and removing are safe from any thread and from inside a
 * callback of the list; a removal from another thread waits for a round of
 * calls in progress to finish, so the owner may be freed right after. */

#include <pthread.h>

#include "../util/c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

struct callback_entry {
    void *func;
    void *param;
    bool removed;
};

struct callback_list {
    pthread_mutex_t mutex; /* recursive */
    struct callback_entry *entries;
    size_t count;
    size_t capacity;
    int iterating;
    bool dirty;
};

void callback_list_init(struct callback_list *list);
void callback_list_free(struct callback_list *list);
/* Removes every callback (waits for a round in progress). */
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
