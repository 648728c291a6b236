#pragma once

/* The Lua host's shared pieces: the script record, the callback record and
 * the timer, the running script and callback of each thread, and the
 * conversion of engine objects to and from Lua values through the binding
 * module's type table. */

#include <pthread.h>
#include <stddef.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include "vyn-scripting-internal.h"
#include "vyn-scripting-ownership.h"

struct lua_script {
    vyn_script_t base;

    struct dstr dir;

    /* Held around every entry into the state; recursive, so a script call
     * that reaches the library again on the same thread goes on. */
    pthread_mutex_t mutex;
    /* How deep the owner of `mutex` holds it; written only under it. */
    unsigned lock_depth;
    /* Calls of the script that wait without the lock; written only under
     * it. */
    unsigned frontend_calls;
    /* The script's tick and timers a frame has picked and not called yet;
     * written only under timer_mutex. */
    unsigned frame_pins;
    /* States of the script kept after it unloaded (retire), which keep the
     * record too; under the retired list's lock. */
    unsigned retired_states;
    lua_State *script;
    /* What the script's lent values live under while it is loaded. */
    vyn_script_lease_t lease;

    struct script_callback *first_callback;

    int update;
    int get_properties;
    int save;

    int tick;
    struct script_tick_link tick_link;
};

static inline struct lua_script *lua_script_of_tick(struct script_tick_link *link)
{
    return (struct lua_script *)((char *)link - offsetof(struct lua_script, tick_link));
}

/* The Lua part of a callback record: the script's state and the registry
 * reference of the Lua function (-1 once released). */
struct lua_script_callback {
    struct script_callback base;
    lua_State *script;
    int reg_idx;
};

static inline void lua_script_lock(struct lua_script *data)
{
    pthread_mutex_lock(&data->mutex);
    data->lock_depth++;
}

static inline void lua_script_unlock(struct lua_script *data)
{
    data->lock_depth--;
    pthread_mutex_unlock(&data->mutex);
}

/* Takes the script's lock, waiting at most the wait limit, and not at all
 * while the call holding it was given up. False when it stays held: the
 * holder's call is given up with "<consequence>" logged (once, unless
 * always_log). */
bool lua_script_lock_within(struct lua_script *data, const char *consequence, bool always_log);

/* Enters the script for a call of `name` (a hook, a tick, a callback with
 * its record cb): takes its lock within the wait limit and lists the call,
 * whose limit the state's instruction hook keeps. False, with nothing held,
 * when the script was left behind or stays busy ("<name> is skipped"). */
bool lua_call_begin(struct lua_script *data, struct script_call *call, struct script_callback *cb, const char *name,
                    enum script_call_kind kind);
/* Ends the call in the script's state and lets go of the lock. */
void lua_call_end(struct lua_script *data, struct script_call *call, lua_State *state);

static inline struct script_timer *lua_timer_of(struct lua_script_callback *cb)
{
    return (struct script_timer *)(cb + 1);
}

static inline struct lua_script_callback *lua_timer_cb(struct script_timer *timer)
{
    return (struct lua_script_callback *)timer - 1;
}

/* The script whose Lua code runs on this thread, and the callback record
 * being run (null outside a callback). */
extern _Thread_local struct lua_script *current_lua_script;
extern _Thread_local struct lua_script_callback *current_lua_cb;

static inline vyn_script_t *current_script(void)
{
    return current_lua_script ? &current_lua_script->base : NULL;
}

/* Lets go of the running script's lock, however deep this thread holds it,
 * for a call that may wait for another thread that needs the lock (a
 * front-end call waiting for the main window) or that takes a lock ordered
 * before it. */
struct script_lock_release {
    struct lua_script *data;
    lua_State *state;
    unsigned depth;
};

static inline void script_lock_release_begin(struct script_lock_release *call)
{
    struct lua_script *data = current_lua_script;

    call->data = data;
    call->depth = 0;
    if (!data || !data->lock_depth)
        return;
    call->state = data->script;
    call->depth = data->lock_depth;
    data->frontend_calls++;
    data->lock_depth = 0;
    for (unsigned i = 0; i < call->depth; i++)
        pthread_mutex_unlock(&data->mutex);
}

/* Takes the lock again as deep as before (without a limit: the state is
 * this thread's to return to, and no other may run in it meanwhile). False
 * when the script was unloaded, or left behind, meanwhile: the caller frees
 * what it holds and returns script_unloaded_error. */
static inline bool script_lock_release_end(struct script_lock_release *call)
{
    struct lua_script *data = call->data;

    if (!call->depth)
        return true;
    for (unsigned i = 0; i < call->depth; i++)
        pthread_mutex_lock(&data->mutex);
    data->lock_depth = call->depth;
    data->frontend_calls--;
    return data->script == call->state && !script_left_behind(&data->base);
}

static inline int script_unloaded_error(lua_State *script)
{
    return luaL_error(script, "the script was unloaded while a call waited");
}

/* The timer list, walked every frame; recursive. */
extern pthread_mutex_t timer_mutex;
extern struct script_timer *first_timer;

/* The host's frames, while the library is loaded. */
extern struct script_frames *lua_frames;

/* Lets the state's hook run again in code that LuaJIT runs with the hook
 * marked busy: a script's error handler reached by an error the hook
 * raised, and a finalizer. */
void lua_let_hook_run(lua_State *script);
/* Makes every finalizer the script may set one that the hook reaches
 * (vyn-scripting-lua-finalizers.c); once the libraries are open. */
void lua_watch_finalizers(lua_State *script);

/* Stores the functions of the "vynlua" table that the library writes itself. */
void add_lua_script_functions(lua_State *script);
/* Stores the functions of a null-terminated list in the "vynlua" table. */
void add_vynlua_functions(lua_State *script, const luaL_Reg *functions);
/* Stores the front-end functions of the "vynlua" table. */
void add_lua_frontend_funcs(lua_State *script);

/* Stores vynlua.vyn_register_source. */
void add_lua_source_functions(lua_State *script);
/* Withdraws a script from every source type its state serves: the types are
 * disabled and their sources lose their Lua values. Called without the
 * script's lock. A script left behind, or one whose lock stays held past the
 * wait limit, loses its types without a call into its state: false then. */
bool undef_lua_script_sources(struct lua_script *data, lua_State *state);
/* Frees the type records that never became engine types. */
void free_unregistered_source_types(void);

/* Creates a record of `extra_size` bytes of kind data for the current script,
 * holding the function at stack index func_idx. */
struct lua_script_callback *add_lua_script_callback(lua_State *script, int func_idx, size_t extra_size);
/* Removes the record (nothing for one already detached): its on_remove hook
 * runs and its function reference is released. The caller holds the
 * script's lock. */
void remove_lua_script_callback(struct lua_script_callback *cb);

/* Engine entries into a script through a callback record. */
struct callback_entry {
    struct script_call call;
    struct lua_script_callback *cb;
    struct lua_script *data;
    struct lua_script *prev_script;
    struct lua_script_callback *prev_cb;
    lua_State *script;
    int top;
    /* What the callback's arguments are lent under: it ends with the call. */
    vyn_script_lease_t lease;
};

/* Makes the record current, enters its script for a call of `name` and
 * pushes its function. False, with nothing held, when the record is removed,
 * its function released or its script left behind or busy. */
bool callback_begin(struct callback_entry *entry, struct lua_script_callback *cb, const char *name);
/* Calls the function with the arguments pushed since callback_begin; the
 * results stay on the stack. Errors are logged with the call's name and the
 * operation. */
bool callback_call(struct callback_entry *entry, int args, int results, const char *operation);
void callback_end(struct callback_entry *entry);

/* For functions that take exactly one Lua function: a record that
 * `registration` hands to the engine on the deferred-call thread, and the
 * removal of the first record of the current script holding the function. */
int add_deferred_callback(lua_State *script, const char *name, defer_call_cb registration,
                          void (*withdraw)(struct script_callback *cb));
int remove_callback_of_param(lua_State *script, const char *name);

/* Engine objects as Lua values ("vyn_source_t *" ...). A null pointer is nil.
 * A value is pushed holding a reference the script releases (owned) or lent
 * for as long as the script is loaded; ls_push_lent_ lends it through the
 * value at holder_idx instead, ls_push_leased_ under a lease (a
 * callback's); see vyn-scripting-ownership.h. The context (or null) and the
 * caller's name and line only appear in the warnings. */
bool ls_push_libvyn_obj_(lua_State *script, const char *type, void *libvyn_in, bool owned, const char *id,
                         const char *func, int line);
bool ls_push_lent_(lua_State *script, const char *type, void *libvyn_in, int holder_idx, const char *id,
                   const char *func, int line);
bool ls_push_leased_(lua_State *script, const char *type, void *libvyn_in, vyn_script_lease_t lease, const char *id,
                     const char *func, int line);
/* Reads an engine object and holds it until the caller releases the holds
 * of its call (vyn_script_holds_release, from a mark taken before); a value
 * whose holder let go of it raises a Lua error naming the argument (the
 * caller is a function the script called). */
bool ls_get_libvyn_obj_(lua_State *script, const char *type, int lua_idx, void *libvyn_out, const char *id,
                        const char *func, int line);
/* An engine object whose reference the script gives up, as a release does:
 * `hold` says whether the value held one. When it did, the object is given
 * (its value emptied with its last reference); otherwise the object is null
 * and nothing is given up. False when the value is no such object. */
bool ls_give_up_libvyn_obj_(lua_State *script, const char *type, int lua_idx, void *libvyn_out,
                            enum vyn_script_hold *hold, const char *func, int line);
/* Properties the script hands over to the library's caller, which destroys
 * them (what a hook returns): the script's value is only lent afterwards,
 * until they are destroyed. A value that is only lent itself, or that its
 * holder let go of, is refused with a warning. */
bool ls_hand_over_properties_(lua_State *script, int lua_idx, vyn_properties_t **props, const char *id,
                              const char *func, int line);

/* The error value a failed call left on top of the stack, as text: a value
 * without text is replaced by one naming its type. */
const char *ls_error_text(lua_State *script);

/* The type of the value for a message: an engine object's type name
 * ("vyn_source_t *"), else Lua's name of the type ("number", "no value").
 * The text is pushed on the stack. */
const char *ls_type_name(lua_State *script, int lua_idx);

#define ls_push_libvyn_obj(type, obj, owned)                                                                           \
    ls_push_libvyn_obj_(script, #type " *", obj, owned, NULL, __func__, __LINE__)
#define ls_push_lent(type, obj, holder_idx) ls_push_lent_(script, #type " *", obj, holder_idx, NULL, __func__, __LINE__)
#define ls_push_leased(type, obj, lease) ls_push_leased_(script, #type " *", obj, lease, NULL, __func__, __LINE__)
#define ls_get_libvyn_obj(type, lua_index, obj)                                                                        \
    ls_get_libvyn_obj_(script, #type " *", lua_index, obj, NULL, __func__, __LINE__)
