#pragma once

/* The engine's log. blog is safe on every thread; the installed handler
 * receives every line, and a handler may call blog again. */

#include <stdarg.h>

#include "c99defs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    LOG_ERROR = 100,
    LOG_WARNING = 200,
    LOG_INFO = 300,
    LOG_DEBUG = 400,
};

typedef void (*log_handler_t)(int lvl, const char *msg, va_list args, void *p);

EXPORT void base_get_log_handler(log_handler_t *handler, void **param);
/* Returns once no other thread is still inside the handler it replaces
 * (true), or once it has waited its limit for one that does not return
 * (false, said on stderr): that thread may still use what the replaced
 * handler logs into, so the caller keeps it rather than free it. A handler
 * may set a handler. */
EXPORT bool base_set_log_handler(log_handler_t handler, void *param);
/* For tests: the limit of that wait (0 restores the default of five
 * seconds). Programs never call it. */
EXPORT void base_testing_set_log_wait_limit(unsigned long milliseconds);

EXPORT void base_set_crash_handler(void (*handler)(const char *, va_list, void *), void *param);

EXPORT void blogva(int log_level, const char *format, va_list args);
EXPORT void blog(int log_level, const char *format, ...) PRINTFATTR(2, 3);
EXPORT void bcrash(const char *format, ...) PRINTFATTR(1, 2);

#ifdef __cplusplus
}
#endif
