/*
 * Keeps a thread-safe list of (func, param) callbacks. callback_list_call runs each live entry
 * through a visit function with the lock released. Removing or clearing during a round only marks
 * entries. The list is compacted once the last round ends, so indices stay fixed while any round
 * runs. Remove and clear wait until the entry is no longer being called on another thread; a call
 * on the caller's own thread does not make them wait.
 */
#include "callback-list.h"

#include "../util/bmem.h"

void callback_list_init(struct callback_list *list)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&list->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    /* Broadcast after each call and at each round's end; wait_for_call sleeps on it. */
    pthread_cond_init(&list->call_ended, NULL);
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
    pthread_cond_destroy(&list->call_ended);
    pthread_mutex_destroy(&list->mutex);
}

/* Called with the lock held. Entries keep their index while a round runs:
 * the list is compacted only when no round does. */
static bool called_elsewhere(const struct callback_entry *entry)
{
    return entry->calls > 0 && !pthread_equal(entry->caller, pthread_self());
}

/* Waits only while a round runs and another thread is inside this entry's callback; the index
   stays valid because no compaction happens during a round. */
static void wait_for_call(struct callback_list *list, size_t index)
{
    while (list->iterating && index < list->count && called_elsewhere(&list->entries[index]))
        pthread_cond_wait(&list->call_ended, &list->mutex);
}

void callback_list_clear(struct callback_list *list)
{
    pthread_mutex_lock(&list->mutex);
    /* Freeing here would pull the array out from under a running round, so entries are only marked
       and the last round compacts them. */
    if (list->iterating) {
        for (size_t i = 0; i < list->count; i++)
            list->entries[i].removed = true;
        list->dirty = true;
        for (size_t i = 0; i < list->count; i++)
            wait_for_call(list, i);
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
        /* Capacity grows 0, 8, 16, 32. brealloc may move the array, which is why
           callback_list_call re-indexes after each visit. */
        size_t capacity = list->capacity ? list->capacity * 2 : 8;
        list->entries = brealloc(list->entries, capacity * sizeof(*list->entries));
        list->capacity = capacity;
    }
    list->entries[list->count].func = func;
    list->entries[list->count].param = param;
    list->entries[list->count].removed = false;
    list->entries[list->count].calls = 0;
    list->count++;
    pthread_mutex_unlock(&list->mutex);
}

/* Keeps order and capacity: entries A, B(removed), C become A, C with count 2. */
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

void callback_list_remove(struct callback_list *list, void *func, void *param)
{
    pthread_mutex_lock(&list->mutex);
    for (size_t i = 0; i < list->count; i++) {
        struct callback_entry *entry = &list->entries[i];
        /* Only the first live match is marked, so a pair added twice needs two removes. */
        if (!entry->removed && entry->func == func && entry->param == param) {
            entry->removed = true;
            list->dirty = true;
            wait_for_call(list, i);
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
    /* count is re-read on every pass, so entries added during a round are visited in that same
       round. */
    for (size_t i = 0; i < list->count; i++) {
        struct callback_entry *entry = &list->entries[i];
        if (entry->removed)
            continue;
        /* Copied before unlocking, since an addition may reallocate the array. */
        void *func = entry->func, *param = entry->param;
        entry->calls++;
        entry->caller = pthread_self();
        pthread_mutex_unlock(&list->mutex);
        visit(func, param, data);
        pthread_mutex_lock(&list->mutex);
        /* An addition meanwhile may have moved the entries. */
        list->entries[i].calls--;
        pthread_cond_broadcast(&list->call_ended);
    }
    /* Nested or concurrent rounds share the counter; only the last one to end compacts. */
    if (--list->iterating == 0 && list->dirty)
        compact(list);
    /* Wakes waiters whose loop ends when iterating reaches 0. */
    pthread_cond_broadcast(&list->call_ended);
    pthread_mutex_unlock(&list->mutex);
}
