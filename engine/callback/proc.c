/*
 * Keeps, per handler, a singly linked list of named procedures, each holding its parsed
 * declaration, its callback and the user data, guarded by one mutex. proc_handler_add parses the
 * declaration outside the lock, then appends it to the tail unless the name is taken.
 * proc_handler_call finds the entry by name under the lock, copies out the callback and data, and
 * calls after unlocking. Entries are freed only in proc_handler_destroy.
 */
#include "proc.h"
#include "decl.h"

#include "../util/base.h"
#include "../util/bmem.h"

#include <pthread.h>
#include <string.h>

/* One registered procedure; decl holds the bmalloc storage filled by parse_decl_string and is
   released with decl_info_free when the handler is destroyed. */
struct proc_info {
    struct proc_info *next;
    struct decl_info decl;
    proc_handler_proc_t proc;
    void *data;
};

struct proc_handler {
    pthread_mutex_t mutex;
    struct proc_info *first;
};

proc_handler_t *proc_handler_create(void)
{
    struct proc_handler *handler = bzalloc(sizeof(*handler));
    pthread_mutex_init(&handler->mutex, NULL);
    return handler;
}

void proc_handler_destroy(proc_handler_t *handler)
{
    struct proc_info *info;
    if (!handler)
        return;
    info = handler->first;
    while (info) {
        struct proc_info *next = info->next;
        decl_info_free(&info->decl);
        bfree(info);
        info = next;
    }
    pthread_mutex_destroy(&handler->mutex);
    bfree(handler);
}

bool proc_handler_add(proc_handler_t *handler, const char *decl_string, proc_handler_proc_t proc, void *data)
{
    struct proc_info *info, **tail;
    struct decl_info decl;

    if (!handler || !decl_string || !proc) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__,
             !handler       ? "handler"
             : !decl_string ? "decl_string"
                            : "proc");
        return false;
    }
    /* Parsing happens before the lock is taken; on failure decl is left empty, so there is nothing
       to free. */
    if (!parse_decl_string(&decl, decl_string)) {
        blog(LOG_ERROR, "proc_handler_add: invalid declaration '%s'", decl_string);
        return false;
    }

    pthread_mutex_lock(&handler->mutex);
    /* The walk both rejects a duplicate name and leaves tail at the last next field (or at first
       for an empty list), so the new entry is appended and lookups meet procedures in the order
       they were added. */
    for (tail = &handler->first; *tail; tail = &(*tail)->next) {
        if (strcmp((*tail)->decl.name, decl.name) == 0) {
            pthread_mutex_unlock(&handler->mutex);
            blog(LOG_WARNING, "proc_handler_add: procedure '%s' already exists", decl.name);
            /* The parsed copy was never stored, so it is freed here. */
            decl_info_free(&decl);
            return false;
        }
    }
    info = bzalloc(sizeof(*info));
    info->decl = decl;
    info->proc = proc;
    info->data = data;
    *tail = info;
    pthread_mutex_unlock(&handler->mutex);
    return true;
}

bool proc_handler_call(proc_handler_t *handler, const char *name, calldata_t *params)
{
    proc_handler_proc_t proc = NULL;
    void *data = NULL;
    calldata_t empty;

    if (!handler || !name)
        return false;
    pthread_mutex_lock(&handler->mutex);
    for (struct proc_info *info = handler->first; info; info = info->next) {
        if (strcmp(info->decl.name, name) == 0) {
            proc = info->proc;
            data = info->data;
            break;
        }
    }
    pthread_mutex_unlock(&handler->mutex);
    if (!proc)
        return false;

    /* Procedures are never removed before the handler, so the call runs
     * without the lock and may itself call or add procedures. */
    if (!params) {
        /* Without params the procedure still gets a valid, freshly initialised call data to read
           from or write results to; it is freed as soon as the call returns. */
        calldata_init(&empty);
        proc(data, &empty);
        calldata_free(&empty);
    } else {
        proc(data, params);
    }
    return true;
}
