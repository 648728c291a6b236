#pragma once

/* What the language hosts share: the script header, the callback records
 * that scripts hand to the engine, the deferred-call queue, the script log
 * and the string cache. */

#include <stdarg.h>

#include <callback/calldata.h>
#include <util/base.h>
#include <util/dstr.h>

#include "cstrcache.h"
#include "vyn-scripting-ownership.h"
#include "vyn-scripting.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The header every language's script record starts with. */
struct vyn_script {
    enum vyn_script_lang lang;
    bool loaded;
    vyn_data_t *settings;
    struct dstr path;
    struct dstr file;
    struct dstr desc;
};

/* Fills the header of a new record: the path, the file name after its last
 * "/", the folder up to and including that "/" into *dir (empty without
 * one), and new settings with the given ones (may be null) applied. */
void init_script_header(vyn_script_t *script, enum vyn_script_lang lang, const char *path, vyn_data_t *settings,
                        struct dstr *dir);
/* Frees what the header holds (texts and settings), not the record. */
void free_script_header(vyn_script_t *script);

/* ---------------------------------------------------------------------------
 * Callback records
 *
 * Every callback a script hands to the engine (timers, tick and render
 * callbacks, signals, hotkeys, property callbacks) is a record that starts
 * with this header, followed by the language's data and a kind's own data,
 * all in one zeroed block. A live record is in its script's list. Removing it
 * sets `removed`, moves it to the library-wide detached list and never frees
 * it: the engine may still hold it, and the engine's next call through it
 * sees `removed` and unregisters itself without touching the script. Detached
 * records are freed when the library unloads. */

struct script_callback {
    struct script_callback *next;
    /* The pointer that points at this record in its script's list; null once
     * the record is detached. */
    struct script_callback **prev_link;
    void (*on_remove)(struct script_callback *cb);
    vyn_script_t *script;
    calldata_t extra;
    /* Set once, atomically: read by engine callbacks on other threads. */
    bool removed;
    /* Signal records: the engine holds the connection (set once it exists;
     * cleared by whoever disconnects). */
    bool connected;
    /* Withdraws the record from the engine registration that points at it
     * (may run more than once and from any thread). Run when the script
     * unloads and again before the record is freed, so the engine never
     * calls into a script being destroyed or into a freed record. */
    void (*withdraw)(struct script_callback *cb);
};

/* A zeroed record of `size` bytes (header included) linked at the head of
 * *first. */
void *add_script_callback(struct script_callback **first, vyn_script_t *script, size_t size);
/* Sets removed, unlinks the record from its script's list and moves it to the
 * detached list. False (and nothing done) for a record already detached; the
 * caller then skips its own removal steps. */
bool remove_script_callback(struct script_callback *cb);
/* Marks every record of a list removed without unlinking it. */
void mark_script_callbacks_removed(struct script_callback *first);

static inline bool script_callback_removed(struct script_callback *cb)
{
    return __atomic_load_n(&cb->removed, __ATOMIC_ACQUIRE);
}

/* Kind data of a timer, after its language's callback record. */
struct script_timer {
    struct script_timer *next;
    /* Null while the timer is not in its timer list. */
    struct script_timer **p_prev_next;
    uint64_t last_ts;
    uint64_t interval;
};

/* Links a timer at the head of a timer list, unlinks it (nothing for one not
 * in a list); the caller holds the list's lock. */
void script_timer_link(struct script_timer **first, struct script_timer *timer);
void script_timer_unlink(struct script_timer *timer);

/* Removes every record of a script's list with `remove` (the language's
 * removal) and returns them, to be withdrawn with withdraw_script_callbacks
 * once the script's lock is let go: a withdrawal waits for an engine call in
 * progress, and such a call may be waiting for that lock. */
struct script_callback **remove_script_callbacks(struct script_callback *first, size_t *count,
                                                 void (*remove)(struct script_callback *cb));
/* Withdraws the records and frees the list. */
void withdraw_script_callbacks(struct script_callback **list, size_t count);

/* Signal connections keep their handler alive (the engine's _ref
 * connections), so a record can always be disconnected, also after the
 * object that owned the handler is gone. Exactly one of the engine's entry
 * (which removes itself at its next call) and the withdrawal disconnects:
 * whoever takes the connection. */
static inline void set_signal_connected(struct script_callback *cb)
{
    __atomic_store_n(&cb->connected, true, __ATOMIC_RELEASE);
}

static inline bool take_signal_connection(struct script_callback *cb)
{
    return __atomic_exchange_n(&cb->connected, false, __ATOMIC_ACQ_REL);
}

/* Hotkey records keep their id as "id" in extra. Their removal unregisters
 * the hotkey on the deferred-call thread; their withdrawal at once, waiting
 * for a call of the hotkey's callback in progress. */
void on_remove_script_hotkey(struct script_callback *cb);
void withdraw_script_hotkey(struct script_callback *cb);

/* The releases of the elements of a list a script hands back
 * (source_list_release, sceneitem_list_release). */
void release_listed_source(void *source);
void release_listed_sceneitem(void *item);

/* ---------------------------------------------------------------------------
 * Leases of lent values (vyn-scripting-ownership.h) */

/* Properties a script handed over: when their holder destroys them, every
 * value of them and of what was lent through them goes. */
void watch_handed_properties(vyn_properties_t *props);
/* Frees the leases at library unload, when no script holds any. */
void vyn_script_leases_free(void);

/* ---------------------------------------------------------------------------
 * Deferred calls: run one at a time, in posting order, on the thread
 * "scripting: defer". */

typedef void (*defer_call_cb)(void *param);

bool defer_call_start(void);
void defer_call_stop(void);
void defer_call_post(defer_call_cb call, void *param);
/* Returns once every call posted before it has run (at once when the event
 * cannot be made). Must not be called on the deferred-call thread. */
void defer_call_wait(void);

/* ---------------------------------------------------------------------------
 * Script log: "[Lua: file] " before the message ("[Unknown Script] " without a
 * script), one log line per line of the message; the sink gets each line
 * without the prefix. */

void script_log(vyn_script_t *script, int level, const char *format, ...) PRINTFATTR(3, 4);
void script_log_va(vyn_script_t *script, int level, const char *format, va_list args);

#define script_error(script, format, ...) script_log(script, LOG_ERROR, format, ##__VA_ARGS__)
#define script_warn(script, format, ...) script_log(script, LOG_WARNING, format, ##__VA_ARGS__)
#define script_info(script, format, ...) script_log(script, LOG_INFO, format, ##__VA_ARGS__)

/* Misuse of the library's own interface. */
#define warn_null_param(func, name) blog(LOG_WARNING, "vyn-scripting: [%s] %s is null", func, name)

/* The bundle's folder of that name beside the Frameworks folder that holds
 * this library (Contents/PlugIns, Contents/Resources), absolute; null when
 * it does not resolve. Freed with bfree. */
char *scripting_bundle_path(const char *folder);

/* Keeps the library in memory for the rest of the process: from the moment
 * the engine or the Python interpreter holds something of it. */
void scripting_keep_loaded(void);

/* ---------------------------------------------------------------------------
 * Lua host */

bool vyn_lua_load(void);
/* Stops the frame tick of the scripts and timers; before records are
 * freed. */
void vyn_lua_stop_frames(void);
void vyn_lua_unload(void);
vyn_script_t *vyn_lua_script_create(const char *path, vyn_data_t *settings);
bool vyn_lua_script_load(vyn_script_t *script);
void vyn_lua_script_unload(vyn_script_t *script);
void vyn_lua_script_destroy(vyn_script_t *script);
void vyn_lua_script_update(vyn_script_t *script, vyn_data_t *settings);
vyn_properties_t *vyn_lua_script_get_properties(vyn_script_t *script);
void vyn_lua_script_save(vyn_script_t *script);

/* ---------------------------------------------------------------------------
 * Python host: the interpreter is started by vyn_scripting_load_python; until
 * then Python scripts are created but never load. */

bool vyn_python_load(void);
/* Stops the frame tick of the scripts and timers; before records are
 * freed. */
void vyn_python_stop_frames(void);
void vyn_python_unload(void);
vyn_script_t *vyn_python_script_create(const char *path, vyn_data_t *settings);
bool vyn_python_script_load(vyn_script_t *script);
void vyn_python_script_unload(vyn_script_t *script);
void vyn_python_script_destroy(vyn_script_t *script);
void vyn_python_script_update(vyn_script_t *script, vyn_data_t *settings);
vyn_properties_t *vyn_python_script_get_properties(vyn_script_t *script);
void vyn_python_script_save(vyn_script_t *script);

#ifdef __cplusplus
}
#endif
