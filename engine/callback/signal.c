#include "signal.h"
#include "decl.h"

#include "../util/base.h"
#include "../util/bmem.h"
#include "../util/threading.h"

#include <stdatomic.h>
#include <string.h>

/* One connection. The callback is stored as a generic function pointer; the
 * list it is in says which kind it is. */
struct connection {
    void (*callback)(void);
    void *data;
    bool removed;
    bool keep_ref;
};

/* Connections of one signal (or the global ones). The mutex is held for the
 * whole of a raise, so a disconnect from another thread waits until the
 * callback has returned. While a raise runs on this thread (depth > 0),
 * removals only mark the connection; the list is compacted when the outermost
 * raise ends, so the running iteration keeps its indices. */
struct connection_list {
    pthread_mutex_t mutex;
    struct connection *items;
    size_t num;
    size_t capacity;
    int depth;
};

/* A declared signal keeps only its name: every source declares the same few
 * dozen signals, and a collection of thousands of sources would otherwise
 * hold thousands of copies of each parsed declaration. */
struct signal_info {
    struct signal_info *next;
    struct connection_list connections;
    char name[];
};

struct signal_handler {
    pthread_mutex_t mutex; /* guards the list of signals */
    struct signal_info *first, *last;
    /* The bit of each declared name's hash: a declaration whose bit is
     * clear is new without a walk of the list, as nearly all are while a
     * source declares its few dozen signals. */
    uint64_t declared[4];
    struct connection_list global;
    atomic_long refs;
};

/* The connection whose callback runs on this thread. */
struct current_call {
    struct connection_list *list;
    size_t index;
};

static _Thread_local struct current_call *current_call;

static void list_init(struct connection_list *list)
{
    memset(list, 0, sizeof(*list));
    pthread_mutex_init_recursive(&list->mutex);
}

static void list_free(struct connection_list *list)
{
    bfree(list->items);
    pthread_mutex_destroy(&list->mutex);
}

static long find_connection(const struct connection_list *list, void (*callback)(void), void *data)
{
    for (size_t i = 0; i < list->num; i++) {
        const struct connection *c = &list->items[i];
        if (!c->removed && c->callback == callback && c->data == data)
            return (long)i;
    }
    return -1;
}

/* Adds a connection; false when the same one exists already. */
static bool list_add(struct connection_list *list, void (*callback)(void), void *data, bool keep_ref)
{
    bool added = false;
    pthread_mutex_lock(&list->mutex);
    if (find_connection(list, callback, data) < 0) {
        if (list->num == list->capacity) {
            list->capacity = list->capacity ? list->capacity * 2 : 4;
            list->items = brealloc(list->items, sizeof(struct connection) * list->capacity);
        }
        list->items[list->num].callback = callback;
        list->items[list->num].data = data;
        list->items[list->num].removed = false;
        list->items[list->num].keep_ref = keep_ref;
        list->num++;
        added = true;
    }
    pthread_mutex_unlock(&list->mutex);
    return added;
}

/* Drops marked connections; returns how many of them held a handler
 * reference. The caller holds the mutex and no raise is running. */
static long list_compact(struct connection_list *list)
{
    size_t kept = 0;
    long refs = 0;
    for (size_t i = 0; i < list->num; i++) {
        if (list->items[i].removed) {
            refs += list->items[i].keep_ref;
            continue;
        }
        list->items[kept++] = list->items[i];
    }
    list->num = kept;
    return refs;
}

static void handler_release_refs(signal_handler_t *handler, long refs);

static void list_remove(signal_handler_t *handler, struct connection_list *list, void (*callback)(void), void *data)
{
    long index, refs = 0;
    pthread_mutex_lock(&list->mutex);
    index = find_connection(list, callback, data);
    if (index >= 0) {
        list->items[index].removed = true;
        if (list->depth == 0)
            refs = list_compact(list);
    }
    pthread_mutex_unlock(&list->mutex);
    handler_release_refs(handler, refs);
}

/* Calls every connection present when the raise starts. */
static void list_raise(signal_handler_t *handler, struct connection_list *list, const char *signal, calldata_t *params,
                       bool global)
{
    struct current_call call = {list, 0};
    struct current_call *previous = current_call;
    size_t count;
    long refs = 0;

    pthread_mutex_lock(&list->mutex);
    list->depth++;
    count = list->num;
    for (size_t i = 0; i < count; i++) {
        void (*callback)(void);
        void *data;
        if (list->items[i].removed)
            continue;
        /* Copied first: a callback that connects may move the items. */
        callback = list->items[i].callback;
        data = list->items[i].data;
        call.index = i;
        current_call = &call;
        if (global)
            ((global_signal_callback_t)callback)(data, signal, params);
        else
            ((signal_callback_t)callback)(data, params);
        current_call = previous;
    }
    if (--list->depth == 0)
        refs = list_compact(list);
    pthread_mutex_unlock(&list->mutex);
    handler_release_refs(handler, refs);
}

void signal_handler_remove_current(void)
{
    struct current_call *call = current_call;
    if (!call) {
        blog(LOG_WARNING, "signal_handler_remove_current: called outside a signal callback");
        return;
    }
    /* The raise on this thread holds the list's mutex. */
    call->list->items[call->index].removed = true;
}

/* ---------------------------------------------------------------------------
 * Handler */

signal_handler_t *signal_handler_create(void)
{
    struct signal_handler *handler = bzalloc(sizeof(*handler));
    pthread_mutex_init(&handler->mutex, NULL);
    list_init(&handler->global);
    atomic_store(&handler->refs, 1);
    return handler;
}

static void handler_free(signal_handler_t *handler)
{
    struct signal_info *sig = handler->first;
    while (sig) {
        struct signal_info *next = sig->next;
        list_free(&sig->connections);
        bfree(sig);
        sig = next;
    }
    list_free(&handler->global);
    pthread_mutex_destroy(&handler->mutex);
    bfree(handler);
}

static void handler_release_refs(signal_handler_t *handler, long refs)
{
    if (refs > 0 && atomic_fetch_sub(&handler->refs, refs) == refs)
        handler_free(handler);
}

void signal_handler_destroy(signal_handler_t *handler)
{
    if (handler)
        handler_release_refs(handler, 1);
}

/* The signal of that name; the handler's mutex is held. */
static struct signal_info *find_signal_locked(signal_handler_t *handler, const char *name, size_t name_len)
{
    /* Most names differ in their first letter: only the others are compared
     * whole. */
    for (struct signal_info *sig = handler->first; sig; sig = sig->next) {
        if (sig->name[0] == name[0] && strncmp(sig->name, name, name_len) == 0 && sig->name[name_len] == 0)
            return sig;
    }
    return NULL;
}

static struct signal_info *find_signal(signal_handler_t *handler, const char *name)
{
    pthread_mutex_lock(&handler->mutex);
    struct signal_info *sig = find_signal_locked(handler, name, strlen(name));
    pthread_mutex_unlock(&handler->mutex);
    return sig;
}

static unsigned name_bit(const char *name, size_t len)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < len; i++)
        hash = (hash ^ (unsigned char)name[i]) * 16777619u;
    return (hash ^ (hash >> 16)) % 256;
}

bool signal_handler_add(signal_handler_t *handler, const char *signal_decl)
{
    struct signal_info *sig;
    const char *name;
    size_t name_len;

    if (!handler || !signal_decl) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, handler ? "signal_decl" : "handler");
        return false;
    }
    /* Only the name is kept: the text is checked without being copied. */
    if (!decl_string_name(signal_decl, &name, &name_len)) {
        blog(LOG_ERROR, "signal_handler_add: invalid declaration '%s'", signal_decl);
        return false;
    }
    unsigned bit = name_bit(name, name_len);
    uint64_t mask = (uint64_t)1 << (bit % 64);

    pthread_mutex_lock(&handler->mutex);
    if ((handler->declared[bit / 64] & mask) && find_signal_locked(handler, name, name_len)) {
        pthread_mutex_unlock(&handler->mutex);
        blog(LOG_WARNING, "signal_handler_add: signal '%.*s' is already declared", (int)name_len, name);
        return false;
    }
    sig = bzalloc(sizeof(*sig) + name_len + 1);
    memcpy(sig->name, name, name_len);
    list_init(&sig->connections);
    if (handler->last)
        handler->last->next = sig;
    else
        handler->first = sig;
    handler->last = sig;
    handler->declared[bit / 64] |= mask;
    pthread_mutex_unlock(&handler->mutex);
    return true;
}

bool signal_handler_add_array(signal_handler_t *handler, const char **signal_decls)
{
    bool ok = true;
    if (!signal_decls)
        return false;
    for (; *signal_decls; signal_decls++)
        ok = signal_handler_add(handler, *signal_decls) && ok;
    return ok;
}

static void connect_internal(signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data,
                             bool keep_ref, const char *func)
{
    struct signal_info *sig;

    if (!handler || !signal || !callback) {
        blog(LOG_WARNING, "%s: null '%s' parameter", func, !handler ? "handler" : !signal ? "signal" : "callback");
        return;
    }
    sig = find_signal(handler, signal);
    if (!sig) {
        blog(LOG_WARNING, "%s: signal '%s' not found", func, signal);
        return;
    }
    /* The reference is taken before the connection can be seen, so a
     * disconnect on another thread never drops a reference not yet taken. */
    if (keep_ref)
        atomic_fetch_add(&handler->refs, 1);
    if (!list_add(&sig->connections, (void (*)(void))callback, data, keep_ref) && keep_ref)
        handler_release_refs(handler, 1);
}

void signal_handler_connect(signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data)
{
    connect_internal(handler, signal, callback, data, false, __func__);
}

void signal_handler_connect_ref(signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data)
{
    connect_internal(handler, signal, callback, data, true, __func__);
}

void signal_handler_disconnect(signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data)
{
    struct signal_info *sig;
    if (!handler || !signal || !callback)
        return;
    sig = find_signal(handler, signal);
    if (sig)
        list_remove(handler, &sig->connections, (void (*)(void))callback, data);
}

static void connect_global_internal(signal_handler_t *handler, global_signal_callback_t callback, void *data,
                                    bool keep_ref, const char *func)
{
    if (!handler || !callback) {
        blog(LOG_WARNING, "%s: null '%s' parameter", func, !handler ? "handler" : "callback");
        return;
    }
    if (keep_ref)
        atomic_fetch_add(&handler->refs, 1);
    if (!list_add(&handler->global, (void (*)(void))callback, data, keep_ref) && keep_ref)
        handler_release_refs(handler, 1);
}

void signal_handler_connect_global(signal_handler_t *handler, global_signal_callback_t callback, void *data)
{
    connect_global_internal(handler, callback, data, false, __func__);
}

void signal_handler_connect_global_ref(signal_handler_t *handler, global_signal_callback_t callback, void *data)
{
    connect_global_internal(handler, callback, data, true, __func__);
}

void signal_handler_disconnect_global(signal_handler_t *handler, global_signal_callback_t callback, void *data)
{
    if (handler && callback)
        list_remove(handler, &handler->global, (void (*)(void))callback, data);
}

void signal_handler_signal(signal_handler_t *handler, const char *signal, calldata_t *params)
{
    struct signal_info *sig;

    if (!handler || !signal)
        return;
    /* A callback may drop the last connection that keeps the handler alive;
     * it goes away only after the raise. */
    atomic_fetch_add(&handler->refs, 1);
    sig = find_signal(handler, signal);
    if (sig)
        list_raise(handler, &sig->connections, signal, params, false);
    list_raise(handler, &handler->global, signal, params, true);
    handler_release_refs(handler, 1);
}
