#pragma once

/* What the language hosts share: the script header, the callback records
 * that scripts hand to the engine, the deferred-call queue, the script log
 * and the string cache. */

#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <time.h>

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
    /* Set once, atomically, when a call of the script would not end and
     * the script was given up (left behind) instead of unloaded: nothing
     * enters it again and its state and record stay as they are. */
    bool left_behind;
};

static inline bool script_left_behind(const vyn_script_t *script)
{
    return __atomic_load_n(&script->left_behind, __ATOMIC_ACQUIRE);
}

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

/* Removed, or its script left behind: an engine entry through the record
 * unregisters itself where it can and never enters the script. */
static inline bool script_callback_gone(struct script_callback *cb)
{
    return script_callback_removed(cb) || script_left_behind(cb->script);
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
/* The call in progress ends and queued calls are dropped. False when the
 * thread did not end within the wait limit (a script call it runs does not
 * return): it is left to end on its own. */
bool defer_call_stop(void);
void defer_call_post(defer_call_cb call, void *param);
/* Returns true once every call posted before it has run (at once when the
 * event cannot be made); false when the thread stays busy past the wait
 * limit (at once while it is known to be stuck in a call). Must not be
 * called on the deferred-call thread. */
bool defer_call_wait(void);

/* ---------------------------------------------------------------------------
 * Calls into scripts
 *
 * Every entry into a script's code (its load, a hook, a tick, a timer, a
 * callback, a source's function) is a call, listed while it runs. A call may
 * use a limited amount of its thread's processor time, more for a load; past
 * it the language stops the call with a script error (Lua from its
 * instruction hook, Python by an exception the watch thread raises in it).
 * Processor time, not wall time: a busy machine stretches a call's wall
 * time, never the work it does, so a call that does little is never stopped
 * however long it waits for a core. The rest of a stopped call (an error
 * handler, an except or finally block, a finalizer) is stopped too. A call
 * blocked in a C function is never stopped: whoever waits for such a call
 * waits at most the wait limit of wall time and then gives it up, and its
 * script, leaving the script's state and record untouched. */

#define SCRIPT_CALL_LIMIT_NS 5000000000ull
#define SCRIPT_LOAD_LIMIT_NS 10000000000ull
#define SCRIPT_WAIT_LIMIT_NS 10000000000ull

enum script_call_kind {
    SCRIPT_CALL,
    SCRIPT_CALL_LOAD,
};

struct script_call {
    vyn_script_t *script;
    /* The record whose function runs; null for a hook or a load. */
    struct script_callback *cb;
    /* What runs, for messages ("timer_cb", "script_update"). */
    const char *name;
    uint64_t id;
    pthread_t thread;
    clockid_t cpu_clock;
    /* Processor time of the thread when the call began, and its limit. */
    uint64_t cpu_start;
    uint64_t limit;
    /* Coarse monotonic time before which the limit cannot be reached: the
     * Lua hook reads the processor clock only from then on. */
    uint64_t check_at;
    /* Written atomically: the limit stopped the call. */
    bool stopped;
    /* A waiter gave up on the call (under the list's lock). */
    bool given_up;
    /* Written atomically: the host reports an error of the call's thread,
     * which no stop may cut short. */
    bool reporting;
    /* The call of the same thread this call runs inside. */
    struct script_call *outer;
    struct script_call *next;
    struct script_call **prev_link;
};

/* Lists the call and makes it this thread's current call. */
void script_call_begin(struct script_call *call, vyn_script_t *script, struct script_callback *cb, const char *name,
                       enum script_call_kind kind);
/* Unlists it; true when the limit stopped it. */
bool script_call_end(struct script_call *call);
/* This thread's innermost call, or null. */
struct script_call *script_call_current(void);

enum script_call_due {
    SCRIPT_CALL_RUNS,
    SCRIPT_CALL_PAST_LIMIT,
    SCRIPT_CALL_LEFT_BEHIND,
};

/* Whether this thread's call should stop now; cheap enough for an
 * instruction hook (a coarse clock, the processor clock only near the
 * limit). */
enum script_call_due script_call_check(struct script_call *call);
/* Marks it stopped (this thread's call). */
void script_call_set_stopped(struct script_call *call);
/* The text a stopped call's error carries: "ran for more than 5 seconds
 * (processor time) and was stopped", or that its script was left behind. */
void script_call_stop_text(const struct script_call *call, enum script_call_due due, char *text, size_t size);

typedef bool (*script_call_match)(const struct script_call *call, const void *param);
bool script_call_of_script(const struct script_call *call, const void *script);
bool script_call_of_record(const struct script_call *call, const void *cb);
bool script_call_any(const struct script_call *call, const void *unused);
/* param: a pthread_t. */
bool script_call_on_thread(const struct script_call *call, const void *thread);

/* Waits until no call that matches runs, at most the wait limit; calls given
 * up before are not waited for. False when one still runs: the oldest is
 * given up, and "<what it runs> has been running for more than N seconds:
 * <consequence>" is logged for its script (only when it was not given up
 * before, unless always_log). */
bool script_calls_wait(script_call_match match, const void *param, const char *consequence, bool always_log);
/* The same without waiting, for a waiter that timed out otherwise; false
 * when no such call is listed (nothing logged). */
bool script_calls_give_up(script_call_match match, const void *param, const char *consequence, bool always_log);
/* For a waiter that timed out on a lock the script's running call holds;
 * without such a call "the script is busy: <consequence>" is logged. */
void script_give_up(vyn_script_t *script, const char *consequence, bool always_log);
/* Whether the oldest call that matches (the script's) was given up on. */
bool script_calls_given_up(script_call_match match, const void *param);
/* The same, and whether any call matches, with the list's lock held (in a
 * check of script_wait_until). */
bool script_calls_given_up_locked(script_call_match match, const void *param);
bool script_calls_listed_locked(script_call_match match, const void *param);
bool script_given_up(vyn_script_t *script);
/* Whether any call is listed. */
bool script_calls_running(void);

/* Waits until done(param), evaluated under the list's lock, at most wait_ns;
 * whoever changes what done reads calls script_calls_changed. */
bool script_wait_until(bool (*done)(const void *param), const void *param, uint64_t wait_ns);
/* A done for script_wait_until: no call is listed. */
bool script_calls_none(const void *unused);
void script_calls_changed(void);

/* The ids of the calls of scripts of the language past their limit, at most
 * max; and marking one stopped, true (with its thread) when it still runs. */
size_t script_calls_past_limit(enum vyn_script_lang lang, uint64_t *ids, size_t max);
bool script_call_stop(uint64_t id, pthread_t *thread);

uint64_t script_call_limit(enum script_call_kind kind);
uint64_t script_wait_limit(void);
/* Shorter limits for the tests. */
void script_set_limits(uint64_t call_ns, uint64_t load_ns, uint64_t wait_ns);
/* Seconds as the messages write them ("5", "0.5"). */
void script_seconds_text(uint64_t ns, char *text, size_t size);

/* ---------------------------------------------------------------------------
 * Threads of the library that may run into a call that does not return (the
 * deferred-call thread, the closing of a Lua state, Python's watch thread):
 * their end is waited for at most the wait limit, and a thread left running
 * then frees its parameter with free_param when it ends. */

struct script_thread;

/* Null when the thread cannot start. */
struct script_thread *script_thread_start(void *(*run)(void *param), void *param, void (*free_param)(void *param));
pthread_t script_thread_id(const struct script_thread *thread);
/* True when the thread ended within wait_ns (its parameter is the caller's
 * again); false when it was left running. Frees the handle either way. */
bool script_thread_join(struct script_thread *thread, uint64_t wait_ns);

/* ---------------------------------------------------------------------------
 * The frames of a host: every frame, `run` (the host's ticks and timers) and
 * then the tick callbacks of its scripts run on a thread of the library
 * while the engine's graphics thread waits for them outside the graphics
 * context; `busy` says whether the host has any to run. A frame stops
 * waiting for a call that was given up, or that has run past the wait limit
 * (it gives it up), and leaves the thread to it; a new thread serves the
 * next frames. */

struct script_frames;

struct script_frames *script_frames_start(void (*run)(float seconds), bool (*busy)(void));
/* False when a frame did not end within the wait limit (it then stops
 * waiting for its call, which is given up). Accepts null. */
bool script_frames_stop(struct script_frames *frames);
/* Whether nothing runs on a frame's thread left to a call, waiting at most
 * the wait limit for those whose call has returned. */
bool script_frames_left_idle(void);
/* On a frame's thread: the frame stopped waiting for it, and it runs no
 * further call. */
bool script_frame_left(void);

/* A tick callback of a script, called in the order added, after the host's
 * run; it returns false once its record went, and is then dropped. Adding
 * and removing never wait. Accept null frames. */
void script_frames_add_tick(struct script_frames *frames, bool (*tick)(void *param, float seconds), void *param);
void script_frames_remove_tick(struct script_frames *frames, bool (*tick)(void *param, float seconds), void *param);

/* A host's scripts with a script_tick. */
struct script_tick_link {
    struct script_tick_link *next;
    /* Null while the script is not in the list. */
    struct script_tick_link **prev_link;
};

struct script_tick_list {
    pthread_mutex_t mutex;
    struct script_tick_link *first;
};

/* Links the script at the head; unlinks it (nothing for one not in it). */
void script_tick_join(struct script_tick_list *list, struct script_tick_link *link);
void script_tick_leave(struct script_tick_list *list, struct script_tick_link *link);
/* Whether a host has a script with a script_tick or a timer (its timer list
 * under timer_mutex): a frame's `busy`. */
bool script_ticks_or_timers(struct script_tick_list *ticks, pthread_mutex_t *timer_mutex,
                            struct script_timer *const *first_timer);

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
 * freed. False when a frame stays stuck in a script's call. */
bool vyn_lua_stop_frames(void);
/* Frees the states and records kept for scripts that went, when nothing of
 * them runs any more (the records they still hold go to the detached ones);
 * at a calm unload, before the detached records are freed. */
void vyn_lua_free_retired(void);
/* calm: no call of a script runs any more (else what the host keeps stays). */
void vyn_lua_unload(bool calm);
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
 * freed. False when a frame stays stuck in a script's call. */
bool vyn_python_stop_frames(void);
/* Shuts the interpreter down only when calm: no script call runs. */
void vyn_python_unload(bool calm);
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
