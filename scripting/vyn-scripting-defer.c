/* Deferred calls. Scripts hand work that must not run inside their own call
 * (engine registrations, hotkey presses) to one thread, "scripting: defer",
 * which runs the calls one at a time in the order they were posted. The
 * queue is a ring of 16-byte entries that doubles when full and never
 * shrinks while the library is loaded; a post only copies the entry. */

#include <pthread.h>
#include <string.h>

#include <util/bmem.h>
#include <util/threading.h>

#include "vyn-scripting-internal.h"

struct defer_call {
    defer_call_cb call;
    void *param;
};

static struct {
    pthread_mutex_t mutex;
    os_sem_t *semaphore;
    pthread_t thread;
    bool exit;

    uint8_t *data;
    size_t size; /* bytes in use */
    size_t start;
    size_t end; /* may equal capacity: the next write then starts at 0 */
    size_t capacity;
} defer;

static void ring_grow(size_t needed)
{
    size_t old_capacity = defer.capacity;
    size_t capacity = old_capacity * 2 > needed ? old_capacity * 2 : needed;

    defer.data = brealloc(defer.data, capacity);
    defer.capacity = capacity;
    /* Wrapped content: the part up to the old end of the block moves to the
     * end of the new one, so the entries stay in order. */
    if (defer.start > 0 && defer.start >= defer.end) {
        size_t back = old_capacity - defer.start;
        memmove(defer.data + capacity - back, defer.data + defer.start, back);
        defer.start = capacity - back;
    }
}

static void ring_push(const void *entry, size_t len)
{
    if (defer.size + len > defer.capacity)
        ring_grow(defer.size + len);
    if (defer.end == defer.capacity)
        defer.end = 0;

    size_t first = defer.capacity - defer.end < len ? defer.capacity - defer.end : len;
    memcpy(defer.data + defer.end, entry, first);
    memcpy(defer.data, (const uint8_t *)entry + first, len - first);
    defer.end = first < len ? len - first : defer.end + len;
    defer.size += len;
}

static void ring_pop(void *entry, size_t len)
{
    size_t first = defer.capacity - defer.start < len ? defer.capacity - defer.start : len;
    memcpy(entry, defer.data + defer.start, first);
    memcpy((uint8_t *)entry + first, defer.data, len - first);
    defer.size -= len;
    if (!defer.size) {
        defer.start = 0;
        defer.end = 0;
    } else {
        defer.start = first < len ? len - first : defer.start + len;
        if (defer.start == defer.capacity)
            defer.start = 0;
    }
}

static void *defer_thread(void *unused)
{
    (void)unused;
    os_set_thread_name("scripting: defer");

    while (os_sem_wait(defer.semaphore) == 0) {
        struct defer_call info;

        pthread_mutex_lock(&defer.mutex);
        if (defer.exit) {
            pthread_mutex_unlock(&defer.mutex);
            break;
        }
        if (!defer.size) {
            pthread_mutex_unlock(&defer.mutex);
            continue;
        }
        ring_pop(&info, sizeof(info));
        pthread_mutex_unlock(&defer.mutex);

        info.call(info.param);
    }
    return NULL;
}

void defer_call_post(defer_call_cb call, void *param)
{
    struct defer_call info = {call, param};

    pthread_mutex_lock(&defer.mutex);
    if (!defer.exit)
        ring_push(&info, sizeof(info));
    pthread_mutex_unlock(&defer.mutex);

    os_sem_post(defer.semaphore);
}

bool defer_call_start(void)
{
    memset(&defer, 0, sizeof(defer));
    if (pthread_mutex_init(&defer.mutex, NULL) != 0)
        return false;
    if (os_sem_init(&defer.semaphore, 0) != 0) {
        pthread_mutex_destroy(&defer.mutex);
        return false;
    }
    if (pthread_create(&defer.thread, NULL, defer_thread, NULL) != 0) {
        os_sem_destroy(defer.semaphore);
        pthread_mutex_destroy(&defer.mutex);
        return false;
    }
    return true;
}

/* The call in progress ends; calls still queued are dropped. */
void defer_call_stop(void)
{
    pthread_mutex_lock(&defer.mutex);
    defer.exit = true;
    bfree(defer.data);
    defer.data = NULL;
    defer.size = defer.start = defer.end = defer.capacity = 0;
    pthread_mutex_unlock(&defer.mutex);

    os_sem_post(defer.semaphore);
    pthread_join(defer.thread, NULL);
    pthread_mutex_destroy(&defer.mutex);
    os_sem_destroy(defer.semaphore);
}

static void clear_queue_signal(void *event)
{
    os_event_signal(event);
}

void defer_call_wait(void)
{
    os_event_t *event;
    if (os_event_init(&event, OS_EVENT_TYPE_MANUAL) != 0)
        return;
    defer_call_post(clear_queue_signal, event);
    os_event_wait(event);
    os_event_destroy(event);
}
