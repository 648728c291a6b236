#pragma once

/* Signal handlers. An object declares its signals, others connect callbacks,
 * and raising a signal calls every connected callback synchronously, on the
 * raising thread, before signal_handler_signal returns; global callbacks then
 * receive it with its name.
 *
 * Connections and disconnections may come from any thread while signals are
 * raised. Once signal_handler_disconnect returns, the callback is not running
 * on another thread and will not be called again. A callback may raise
 * signals, connect and disconnect on the same handler (the locks are
 * re-entrant), and may remove itself with signal_handler_remove_current. */

#include "../util/c99defs.h"
#include "calldata.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct signal_handler signal_handler_t;
typedef void (*signal_callback_t)(void *data, calldata_t *cd);
typedef void (*global_signal_callback_t)(void *data, const char *signal, calldata_t *cd);

EXPORT signal_handler_t *signal_handler_create(void);
/* Drops the owner's reference; the handler goes away once every connection
 * made with signal_handler_connect_ref is disconnected too. */
EXPORT void signal_handler_destroy(signal_handler_t *handler);

/* Declares a signal, e.g. "void source_rename(ptr source, string new_name,
 * string prev_name)" (see callback/decl.h). False for an invalid declaration
 * or a name already declared. */
EXPORT bool signal_handler_add(signal_handler_t *handler, const char *signal_decl);
/* Declares each text of a null-terminated list; false when any fails. */
EXPORT bool signal_handler_add_array(signal_handler_t *handler, const char **signal_decls);

/* Connects a callback to a declared signal; connecting the same callback and
 * data twice keeps one connection. An undeclared name logs a warning. */
EXPORT void signal_handler_connect(signal_handler_t *handler, const char *signal, signal_callback_t callback,
                                   void *data);
/* The same, and the connection keeps the handler alive until it is
 * disconnected, so the handler cannot go away under it. */
EXPORT void signal_handler_connect_ref(signal_handler_t *handler, const char *signal, signal_callback_t callback,
                                       void *data);
/* Removes the connection matching all four values. */
EXPORT void signal_handler_disconnect(signal_handler_t *handler, const char *signal, signal_callback_t callback,
                                      void *data);

/* Callbacks that receive every signal of the handler with its name. */
EXPORT void signal_handler_connect_global(signal_handler_t *handler, global_signal_callback_t callback, void *data);
/* The same, and the connection keeps the handler alive until it is
 * disconnected. */
EXPORT void signal_handler_connect_global_ref(signal_handler_t *handler, global_signal_callback_t callback, void *data);
EXPORT void signal_handler_disconnect_global(signal_handler_t *handler, global_signal_callback_t callback, void *data);

/* Inside a callback: removes the connection whose callback is running. */
EXPORT void signal_handler_remove_current(void);

/* Raises a signal: the signal's callbacks in connection order, then the
 * global callbacks. params may be null. */
EXPORT void signal_handler_signal(signal_handler_t *handler, const char *signal, calldata_t *params);

#ifdef __cplusplus
}
#endif
