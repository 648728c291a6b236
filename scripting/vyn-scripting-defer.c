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

/* One queue and its thread per load of the library: a thread left running
 * by its stop (stuck in a script's call) keeps its own queue, and frees it
 * when it ends. */
struct defer_queue {
    pthread_mutex_t mutex;
    os_sem_t *semaphore;
    struct script_thread *thread;
    /* The thread's id, for the calls it runs. */
    pthread_t id;
    bool exit;
    /* A wait gave up on the call in progress; cleared when it returns. */
    bool stuck;

    uint8_t *data;
    size_t size; /* bytes in use */
    size_t start;
    size_t end; /* may equal capacity: the next write then starts at 0 */
    size_t capacity;
};

static struct defer_queue *defer = NULL;

static struct defer_queue *current_queue(void)
{
    return __atomic_load_n(&defer, __ATOMIC_ACQUIRE);
}

static void ring_grow(struct defer_queue *q, size_t needed)
{
    size_t old_capacity = q->capacity;
    size_t capacity = old_capacity * 2 > needed ? old_capacity * 2 : needed;

    q->data = brealloc(q->data, capacity);
    q->capacity = capacity;
    /* Wrapped content: the part up to the old end of the block moves to the
     * end of the new one, so the entries stay in order. */
    if (q->start > 0 && q->start >= q->end) {
        size_t back = old_capacity - q->start;
        memmove(q->data + capacity - back, q->data + q->start, back);
        q->start = capacity - back;
    }
}

static void ring_push(struct defer_queue *q, const void *entry, size_t len)
{
    if (q->size + len > q->capacity)
        ring_grow(q, q->size + len);
    if (q->end == q->capacity)
        q->end = 0;

    size_t first = q->capacity - q->end < len ? q->capacity - q->end : len;
    memcpy(q->data + q->end, entry, first);
    memcpy(q->data, (const uint8_t *)entry + first, len - first);
    q->end = first < len ? len - first : q->end + len;
    q->size += len;
}

static void ring_pop(struct defer_queue *q, void *entry, size_t len)
{
    size_t first = q->capacity - q->start < len ? q->capacity - q->start : len;
    memcpy(entry, q->data + q->start, first);
    memcpy((uint8_t *)entry + first, q->data, len - first);
    q->size -= len;
    if (!q->size) {
        q->start = 0;
        q->end = 0;
    } else {
        q->start = first < len ? len - first : q->start + len;
        if (q->start == q->capacity)
            q->start = 0;
    }
}

/* Logs what keeps the thread busy. */
static void give_up_deferred(struct defer_queue *q, const char *consequence, bool always_log)
{
    if (script_calls_give_up(script_call_on_thread, &q->id, consequence, always_log))
        return;
    char seconds[32];
    script_seconds_text(script_wait_limit(), seconds, sizeof(seconds));
    blog(LOG_WARNING, "[Scripting] The deferred-call thread has been busy for more than %s seconds: %s", seconds,
         consequence);
}

static void free_queue(void *param)
{
    struct defer_queue *q = param;
    bfree(q->data);
    os_sem_destroy(q->semaphore);
    pthread_mutex_destroy(&q->mutex);
    bfree(q);
}

static void *defer_thread(void *param)
{
    struct defer_queue *q = param;
    os_set_thread_name("scripting: defer");

    while (os_sem_wait(q->semaphore) == 0) {
        struct defer_call info;

        pthread_mutex_lock(&q->mutex);
        if (q->exit) {
            pthread_mutex_unlock(&q->mutex);
            break;
        }
        if (!q->size) {
            pthread_mutex_unlock(&q->mutex);
            continue;
        }
        ring_pop(q, &info, sizeof(info));
        pthread_mutex_unlock(&q->mutex);

        info.call(info.param);
        __atomic_store_n(&q->stuck, false, __ATOMIC_RELEASE);
    }
    return NULL;
}

void defer_call_post(defer_call_cb call, void *param)
{
    struct defer_call info = {call, param};
    struct defer_queue *q = current_queue();
    if (!q)
        return;

    pthread_mutex_lock(&q->mutex);
    if (!q->exit)
        ring_push(q, &info, sizeof(info));
    pthread_mutex_unlock(&q->mutex);

    os_sem_post(q->semaphore);
}

bool defer_call_start(void)
{
    struct defer_queue *q = bzalloc(sizeof(*q));
    if (pthread_mutex_init(&q->mutex, NULL) != 0) {
        bfree(q);
        return false;
    }
    if (os_sem_init(&q->semaphore, 0) != 0) {
        pthread_mutex_destroy(&q->mutex);
        bfree(q);
        return false;
    }
    q->thread = script_thread_start(defer_thread, q, free_queue);
    if (!q->thread) {
        free_queue(q);
        return false;
    }
    q->id = script_thread_id(q->thread);
    __atomic_store_n(&defer, q, __ATOMIC_RELEASE);
    return true;
}

/* The call in progress ends; calls still queued are dropped. A thread that
 * does not end within the wait limit keeps its queue and frees it when it
 * ends. */
bool defer_call_stop(void)
{
    struct defer_queue *q = current_queue();
    if (!q)
        return true;
    __atomic_store_n(&defer, NULL, __ATOMIC_RELEASE);

    pthread_mutex_lock(&q->mutex);
    q->exit = true;
    bfree(q->data);
    q->data = NULL;
    q->size = q->start = q->end = q->capacity = 0;
    pthread_mutex_unlock(&q->mutex);
    os_sem_post(q->semaphore);

    /* A call given up before is not waited for again. */
    bool given_up = script_calls_given_up(script_call_on_thread, &q->id);
    if (script_thread_join(q->thread, given_up ? 0 : script_wait_limit())) {
        free_queue(q);
        return true;
    }
    give_up_deferred(q, "the deferred-call thread is left to end on its own", true);
    return false;
}

/* The waiter and the call share the event: whichever is done last frees
 * it, so a wait that gave up leaves the call a live event to signal. */
struct queue_mark {
    os_event_t *event;
    int refs;
};

static void release_mark(struct queue_mark *mark)
{
    if (__atomic_sub_fetch(&mark->refs, 1, __ATOMIC_ACQ_REL) == 0) {
        os_event_destroy(mark->event);
        bfree(mark);
    }
}

static void clear_queue_signal(void *param)
{
    struct queue_mark *mark = param;
    os_event_signal(mark->event);
    release_mark(mark);
}

bool defer_call_wait(void)
{
    struct defer_queue *q = current_queue();
    if (!q)
        return true;

    struct queue_mark *mark = bzalloc(sizeof(*mark));
    if (os_event_init(&mark->event, OS_EVENT_TYPE_MANUAL) != 0) {
        bfree(mark);
        return true;
    }
    mark->refs = 2;
    defer_call_post(clear_queue_signal, mark);

    /* A thread known to be stuck in a call is not waited for again. */
    bool stuck = __atomic_load_n(&q->stuck, __ATOMIC_ACQUIRE) || script_calls_given_up(script_call_on_thread, &q->id);
    unsigned long wait_ms = stuck ? 0 : (unsigned long)(script_wait_limit() / 1000000);
    bool done = os_event_timedwait(mark->event, wait_ms) == 0;
    if (!done && !__atomic_exchange_n(&q->stuck, true, __ATOMIC_ACQ_REL))
        give_up_deferred(q, "later deferred calls are not waited for", false);
    release_mark(mark);
    return done;
}
