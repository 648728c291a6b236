#include "callback-list.h"

#include "../util/bmem.h"

void callback_list_init(struct callback_list *list)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&list->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    list->entries = NULL;
    list->count = 0;
    list->capacity = 0;
    list->iterating = 0;
    list->dirty = false;
}

void callback_list_free(struct callback_list *list)
{
    bfree(list->entries);
    list->entries = NULL;
    list->count = list->capacity = 0;
    pthread_mutex_destroy(&list->mutex);
}

void callback_list_clear(struct callback_list *list)
{
    pthread_mutex_lock(&list->mutex);
    if (list->iterating) {
        for (size_t i = 0; i < list->count; i++)
            list->entries[i].removed = true;
        list->dirty = true;
    } else {
        bfree(list->entries);
        list->entries = NULL;
        list->count = list->capacity = 0;
    }
    pthread_mutex_unlock(&list->mutex);
}

void callback_list_add(struct callback_list *list, void *func, void *param)
{
    if (!func)
        return;
    pthread_mutex_lock(&list->mutex);
    if (list->count == list->capacity) {
        size_t capacity = list->capacity ? list->capacity * 2 : 8;
        list->entries = brealloc(list->entries, capacity * sizeof(*list->entries));
        list->capacity = capacity;
    }
    list->entries[list->count].func = func;
    list->entries[list->count].param = param;
    list->entries[list->count].removed = false;
    list->count++;
    pthread_mutex_unlock(&list->mutex);
}

static void compact(struct callback_list *list)
{
    size_t kept = 0;
    for (size_t i = 0; i < list->count; i++) {
        if (!list->entries[i].removed)
            list->entries[kept++] = list->entries[i];
    }
    list->count = kept;
    list->dirty = false;
}

/* The lock is held by a round of calls on another thread, so taking it
 * waits for that round to end. */
void callback_list_remove(struct callback_list *list, void *func, void *param)
{
    pthread_mutex_lock(&list->mutex);
    for (size_t i = 0; i < list->count; i++) {
        struct callback_entry *entry = &list->entries[i];
        if (!entry->removed && entry->func == func && entry->param == param) {
            entry->removed = true;
            list->dirty = true;
            break;
        }
    }
    if (!list->iterating && list->dirty)
        compact(list);
    pthread_mutex_unlock(&list->mutex);
}

size_t callback_list_count(struct callback_list *list)
{
    pthread_mutex_lock(&list->mutex);
    size_t count = 0;
    for (size_t i = 0; i < list->count; i++)
        count += list->entries[i].removed ? 0 : 1;
    pthread_mutex_unlock(&list->mutex);
    return count;
}

void callback_list_call(struct callback_list *list, void (*visit)(void *func, void *param, void *data), void *data)
{
    pthread_mutex_lock(&list->mutex);
    list->iterating++;
    for (size_t i = 0; i < list->count; i++) {
        struct callback_entry entry = list->entries[i];
        if (!entry.removed)
            visit(entry.func, entry.param, data);
    }
    if (--list->iterating == 0 && list->dirty)
        compact(list);
    pthread_mutex_unlock(&list->mutex);
}
