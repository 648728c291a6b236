/* The functions the library adds to the "vynlua" table of every state:
 * timers, tick and render callbacks, signals, hotkeys and property callbacks
 * keep a Lua function as an engine callback; enumerations become Lua tables;
 * calldata readers take pointers out of signal parameters.
 *
 * A callback is a record (vyn-scripting-internal.h). Its engine registration
 * happens on the deferred-call thread, after the script call that made it,
 * except for hotkeys and property callbacks, which register at once. Every
 * engine entry checks the record's removed flag before it takes the script's
 * lock and again under it; a removed record never touches the script, and
 * its entry unregisters itself from the engine at its next call. */

#include <string.h>

#include <callback/signal.h>
#include <core/vyn-hotkey.h>
#include <core/vyn-properties.h>
#include <core/vyn-scene.h>
#include <core/vyn-source.h>
#include <render/vyn-render.h>
#include <util/bmem.h>

#include "vyn-scripting-lua.h"

/* ---------------------------------------------------------------------------
 * Records */

struct lua_script_callback *add_lua_script_callback(lua_State *script, int func_idx, size_t extra_size)
{
    /* current_lua_script must be set here; every caller in this file checks it first, because the
       record goes into that script's callback list. */
    struct lua_script *data = current_lua_script;
    /* extra_size bytes are allocated after the record itself; timer_add asks for a struct
       script_timer there and reaches it through lua_timer_of. */
    struct lua_script_callback *cb =
        add_script_callback(&data->first_callback, &data->base, sizeof(struct lua_script_callback) + extra_size);

    /* The script's main state, also when the call comes from a coroutine:
     * the record outlives the coroutine. */
    cb->script = data->script;
    /* luaL_ref pops this copy and anchors the function in the registry, so the function stays
       alive after the calling frame returns. All threads of a state share one registry, so a
       reference taken through a coroutine still resolves through cb->script. */
    lua_pushvalue(script, func_idx);
    cb->reg_idx = luaL_ref(script, LUA_REGISTRYINDEX);
    return cb;
}

/* Drops a record: the removal is marked, then the on_remove hook runs, then the function reference
   is released. When remove_script_callback reports false, nothing further is done. */
void remove_lua_script_callback(struct lua_script_callback *cb)
{
    if (!remove_script_callback(&cb->base))
        return;
    /* on_remove is set only by hotkey_register_frontend in this file; the other kinds leave it
       empty. */
    if (cb->base.on_remove)
        cb->base.on_remove(&cb->base);
    /* A reg_idx of -1 marks a record whose function is already released. find_callback skips such
       records, and callback_begin refuses to enter them. */
    if (cb->reg_idx != -1)
        luaL_unref(cb->script, LUA_REGISTRYINDEX, cb->reg_idx);
    /* Reset after luaL_unref because the freed slot number can be handed to a later luaL_ref for
       another value. */
    cb->reg_idx = -1;
}

/* Filter for find_callback. The arguments of the current Lua call are still on the stack, so a
   filter can read them. */
typedef bool (*callback_match_t)(struct lua_script_callback *cb, lua_State *script);

/* The first record of the current script (of any kind) whose function is
 * raw-equal to the value at func_idx and that `match` accepts. */
static struct lua_script_callback *find_callback(lua_State *script, int func_idx, callback_match_t match)
{
    /* With no script being called there is no list to search, so nothing is found. */
    if (!current_lua_script)
        return NULL;
    /* Walks records of every kind. With no filter, the first record holding the function wins even
       if it has another kind. For example, f given to both timer_add and vyn_add_tick_callback is
       found as whichever of the two records comes first in the list. */
    for (struct script_callback *base = current_lua_script->first_callback; base; base = base->next) {
        struct lua_script_callback *cb = (struct lua_script_callback *)base;
        if (cb->reg_idx == -1)
            continue;
        /* lua_rawequal ignores any __eq metamethod; the pushed copy is popped again so the
           caller's stack is unchanged. */
        lua_rawgeti(script, LUA_REGISTRYINDEX, cb->reg_idx);
        bool equal = lua_rawequal(script, -1, func_idx) != 0;
        lua_pop(script, 1);
        if (equal && (!match || match(cb, script)))
            return cb;
    }
    return NULL;
}

static void remove_matching_callback(lua_State *script, int func_idx, callback_match_t match)
{
    struct lua_script_callback *cb = find_callback(script, func_idx, match);
    if (cb)
        remove_lua_script_callback(cb);
}

/* The checks of the functions that take exactly one function; they log to
 * the program log. */
static bool check_function_param(lua_State *script, const char *name)
{
    /* Exactly one argument: f plus a trailing nil is refused with a warning. */
    if (lua_gettop(script) != 1) {
        blog(LOG_WARNING, "[Lua] Wrong number of parameters for %s", name);
        return false;
    }
    if (!lua_isfunction(script, 1)) {
        blog(LOG_WARNING, "[Lua] Wrong parameter type for parameter %d of %s", 1, name);
        return false;
    }
    /* Without a current script the call is dropped silently, with no log line. */
    return current_lua_script != NULL;
}

/* Creates the record now and posts only the engine registration to the deferred-call thread.
   withdraw is stored before posting, so the record carries it from its first moment. */
int add_deferred_callback(lua_State *script, const char *name, defer_call_cb registration,
                          void (*withdraw)(struct script_callback *cb))
{
    if (!check_function_param(script, name))
        return 0;
    struct lua_script_callback *cb = add_lua_script_callback(script, 1, 0);
    cb->base.withdraw = withdraw;
    defer_call_post(registration, cb);
    return 0;
}

/* Removes at most one record per call, the first one whose function matches, of any kind. The Lua
   call always returns nothing. */
int remove_callback_of_param(lua_State *script, const char *name)
{
    if (check_function_param(script, name))
        remove_matching_callback(script, 1, NULL);
    return 0;
}

/* ---------------------------------------------------------------------------
 * Entering the script from an engine callback */

bool callback_begin(struct callback_entry *entry, struct lua_script_callback *cb, const char *name)
{
    /* First check, made before lua_call_begin; a record already gone never reaches the script's
       lock. */
    if (script_callback_gone(&cb->base))
        return false;

    entry->cb = cb;
    entry->data = (struct lua_script *)cb->base.script;
    /* The previous script and callback are saved so that a callback entered inside another one
       restores the outer pair in callback_end. */
    entry->prev_script = current_lua_script;
    entry->prev_cb = current_lua_cb;
    current_lua_cb = cb;
    current_lua_script = entry->data;
    /* On refusal the globals set just above are restored, and the function is not pushed. */
    if (!lua_call_begin(entry->data, &entry->call, &cb->base, name, SCRIPT_CALL)) {
        current_lua_cb = entry->prev_cb;
        current_lua_script = entry->prev_script;
        return false;
    }

    /* Second check, after lua_call_begin succeeded: the record may have been removed, or its
       function released, while this thread waited to enter. */
    if (script_callback_removed(&cb->base) || cb->reg_idx == -1) {
        lua_call_end(entry->data, &entry->call, NULL);
        current_lua_cb = entry->prev_cb;
        current_lua_script = entry->prev_script;
        return false;
    }
    /* The record's main state, not whichever coroutine made the record. */
    entry->script = cb->script;
    /* The top is saved so callback_end can drop the function's results, or anything left after an
       error, in one step. */
    entry->top = lua_gettop(entry->script);
    /* Objects pushed with ls_push_leased_ are tied to this lease and become unusable when
       callback_end ends it. */
    entry->lease = vyn_script_lease_begin(entry->data->lease, NULL);
    /* Pushes the function; the caller pushes its arguments above it and then passes their count to
       callback_call. */
    lua_rawgeti(entry->script, LUA_REGISTRYINDEX, cb->reg_idx);
    return true;
}

bool callback_call(struct callback_entry *entry, int args, int results, const char *operation)
{
    /* No message handler: on failure the error value is on top, it is logged with the entry's name
       and the operation, and then popped. On success the results are left for the caller to read. */
    if (lua_pcall(entry->script, args, results, 0) != 0) {
        script_warn(&entry->data->base, "Failed to call %s for %s: %s", entry->call.name, operation,
                    ls_error_text(entry->script));
        lua_pop(entry->script, 1);
        return false;
    }
    return true;
}

void callback_end(struct callback_entry *entry)
{
    /* What the callback was given is gone with it. */
    vyn_script_lease_end(entry->lease);
    /* Drops whatever is above the top saved at entry. For example, the boolean a button callback
       returned has already been read by the time this runs. */
    lua_settop(entry->script, entry->top);
    /* lua_call_end runs after the lease has ended and the stack is restored; the saved globals are
       restored last. */
    lua_call_end(entry->data, &entry->call, entry->script);
    current_lua_cb = entry->prev_cb;
    current_lua_script = entry->prev_script;
}

/* ---------------------------------------------------------------------------
 * Timers */

static void defer_timer_init(void *p_cb)
{
    /* Runs on the deferred-call thread; the timer joins first_timer under the same mutex that
       withdraw_timer takes. */
    struct script_timer *timer = lua_timer_of(p_cb);
    pthread_mutex_lock(&timer_mutex);
    script_timer_link(&first_timer, timer);
    pthread_mutex_unlock(&timer_mutex);
}

/* The frame tick walks the timers under timer_mutex: once the timer is out
 * of the list, no walk reaches it. */
static void withdraw_timer(struct script_callback *cb)
{
    pthread_mutex_lock(&timer_mutex);
    script_timer_unlink(lua_timer_of((struct lua_script_callback *)cb));
    pthread_mutex_unlock(&timer_mutex);
}

static int timer_remove(lua_State *script)
{
    /* Passes no filter, so any record holding this function is removed, not only a timer. */
    if (lua_isfunction(script, 1))
        remove_matching_callback(script, 1, NULL);
    return 0;
}

static int timer_add(lua_State *script)
{
    /* A non-function first argument, or no current script, adds nothing. */
    if (!lua_isfunction(script, 1) || !current_lua_script)
        return 0;
    /* lua_tointeger yields 0 for a missing or non-numeric argument, and that case is refused on
       the next line. The value is also truncated to 32 bits. */
    int32_t ms = (int32_t)lua_tointeger(script, 2);
    if (!ms)
        return 0;

    struct lua_script_callback *cb = add_lua_script_callback(script, 1, sizeof(struct script_timer));
    struct script_timer *timer = lua_timer_of(cb);
    /* Milliseconds become nanoseconds: 250 ms gives 250 * 1000000 = 250000000. */
    timer->interval = (uint64_t)((int64_t)ms * 1000000);
    /* The interval is measured from the current video frame time. */
    timer->last_ts = vyn_get_video_frame_time();
    cb->base.withdraw = withdraw_timer;
    defer_call_post(defer_timer_init, cb);
    return 0;
}

/* ---------------------------------------------------------------------------
 * Enumerations */

static bool enum_sources_proc(void *param, vyn_source_t *source)
{
    /* The result table is on top of the stack. Returning true keeps the enumeration going after a
       skipped entry. */
    lua_State *script = param;
    /* A source whose reference cannot be taken is skipped rather than listed. */
    source = vyn_source_get_ref(source);
    if (!source)
        return true;
    /* true hands the new reference to the pushed value; if the push fails, that reference is
       released here so it does not leak. */
    if (!ls_push_libvyn_obj(vyn_source_t, source, true)) {
        vyn_source_release(source);
        return true;
    }
    /* Appends at length plus one, so the list stays a sequence even when entries are skipped. */
    lua_rawseti(script, -2, (int)lua_objlen(script, -2) + 1);
    return true;
}

/* Each listed source carries a reference, which the script gives back through source_list_release. */
static int enum_sources(lua_State *script)
{
    lua_newtable(script);
    vyn_enum_sources(enum_sources_proc, script);
    return 1;
}

/* Adapts the filter enumeration to enum_sources_proc; the parent is not listed. */
static void source_enum_filters_proc(vyn_source_t *parent, vyn_source_t *filter, void *param)
{
    (void)parent;
    enum_sources_proc(param, filter);
}

static int source_enum_filters(lua_State *script)
{
    /* Holds taken while argument 1 is read are released once the enumeration ends. */
    size_t holds = vyn_script_holds_mark();
    vyn_source_t *source;
    if (!ls_get_libvyn_obj(vyn_source_t, 1, &source))
        return 0;
    lua_newtable(script);
    vyn_source_enum_filters(source, source_enum_filters_proc, script);
    vyn_script_holds_release(holds);
    return 1;
}

static bool enum_items_proc(vyn_scene_t *scene, vyn_sceneitem_t *item, void *param)
{
    lua_State *script = param;
    (void)scene;
    /* The enumeration only lends the item; the reference added here is the one the pushed value
       owns. */
    vyn_sceneitem_addref(item);
    if (!ls_push_libvyn_obj(vyn_sceneitem_t, item, true)) {
        vyn_sceneitem_release(item);
        return true;
    }
    lua_rawseti(script, -2, (int)lua_objlen(script, -2) + 1);
    return true;
}

static int scene_enum_items(lua_State *script)
{
    size_t holds = vyn_script_holds_mark();
    vyn_scene_t *scene;
    if (!ls_get_libvyn_obj(vyn_scene_t, 1, &scene))
        return 0;
    lua_newtable(script);
    vyn_scene_enum_items(scene, enum_items_proc, script);
    vyn_script_holds_release(holds);
    return 1;
}

static int sceneitem_group_enum_items(lua_State *script)
{
    size_t holds = vyn_script_holds_mark();
    vyn_sceneitem_t *group;
    if (!ls_get_libvyn_obj(vyn_sceneitem_t, 1, &group))
        return 0;
    lua_newtable(script);
    vyn_sceneitem_group_enum_items(group, enum_items_proc, script);
    vyn_script_holds_release(holds);
    return 1;
}

/* A list of engine objects to release, each holding a reference the script
 * took: a table, or nil for no list. Any other value raises a script error
 * naming the function, before anything is read from it: only a table can be
 * indexed, and a single object's length is its size in bytes. */
static int release_list(lua_State *script, const char *name, const char *type, void (*release)(void *obj))
{
    if (lua_isnil(script, 1))
        return 0;
    if (!lua_istable(script, 1))
        return luaL_error(script, "bad argument #1 to '%s' (table expected, got %s)", name, ls_type_name(script, 1));

    /* A list released twice, or holding an object only lent to the script,
     * gives nothing up for those; its other objects are still released
     * before the error is raised. */
    size_t count = lua_objlen(script, 1);
    /* First refused element as a 1-based index; 0 means that every element was given up. */
    size_t first_refused = 0;
    enum vyn_script_hold refused = VYN_SCRIPT_HOLDS;
    for (size_t i = 1; i <= count; i++) {
        void *obj = NULL;
        enum vyn_script_hold hold;
        lua_rawgeti(script, 1, (int)i);
        /* The element's hold state is reported even when nothing is released. A null obj releases
           nothing. */
        if (ls_give_up_libvyn_obj_(script, type, -1, &obj, &hold, name, __LINE__) && obj)
            release(obj);
        /* For example, in a list of three whose second element was only lent, elements 1 and 3 are
           released and the error names element 2. */
        if (hold != VYN_SCRIPT_HOLDS && !first_refused) {
            first_refused = i;
            refused = hold;
        }
        /* Each element is popped before the next one, so the stack stays at the arguments. */
        lua_pop(script, 1);
    }
    if (first_refused)
        return luaL_error(script, "bad argument #1 to '%s' (element %d %s)", name, (int)first_refused,
                          vyn_script_hold_error(refused, 0));
    return 0;
}

static int source_list_release(lua_State *script)
{
    return release_list(script, "source_list_release", "vyn_source_t *", release_listed_source);
}

static int sceneitem_list_release(lua_State *script)
{
    return release_list(script, "sceneitem_list_release", "vyn_sceneitem_t *", release_listed_sceneitem);
}

/* ---------------------------------------------------------------------------
 * Calldata readers: borrowed objects, no reference added */

/* A failed conversion is logged under the script function's name. The
 * parameters are held until the caller releases its holds. */
static void *calldata_pointer(lua_State *script, const char *func, bool *ok)
{
    calldata_t *cd;
    void *ptr = NULL;
    const char *name;

    *ok = false;
    /* Argument 1 must be a calldata; a mismatch is logged under the script function's name. */
    if (!ls_get_libvyn_obj_(script, "calldata_t *", 1, &cd, NULL, func, __LINE__))
        return NULL;
    /* Argument 2 is the parameter name; a number is accepted and read as its text. */
    name = lua_tostring(script, 2);
    if (!name)
        return NULL;
    /* Copies exactly pointer-sized bytes of the named parameter into ptr. */
    calldata_get_data(cd, name, &ptr, sizeof(ptr));
    *ok = true;
    return ptr;
}

static int calldata_source(lua_State *script)
{
    size_t holds = vyn_script_holds_mark();
    bool ok;
    vyn_source_t *source = calldata_pointer(script, "calldata_source", &ok);
    /* The object is pushed as lent, with no reference added; the script must not release it. */
    ok = ok && ls_push_lent(vyn_source_t, source, 1);
    vyn_script_holds_release(holds);
    return ok ? 1 : 0;
}

static int calldata_sceneitem(lua_State *script)
{
    size_t holds = vyn_script_holds_mark();
    bool ok;
    vyn_sceneitem_t *item = calldata_pointer(script, "calldata_sceneitem", &ok);
    ok = ok && ls_push_lent(vyn_sceneitem_t, item, 1);
    vyn_script_holds_release(holds);
    return ok ? 1 : 0;
}

/* ---------------------------------------------------------------------------
 * Main render callbacks */

static void vyn_lua_main_render_callback(void *priv, uint32_t cx, uint32_t cy)
{
    struct lua_script_callback *cb = priv;
    struct callback_entry entry;

    /* A gone record unregisters itself from within the engine's own call, without entering the
       script. */
    if (script_callback_gone(&cb->base)) {
        vyn_remove_main_render_callback(vyn_lua_main_render_callback, cb);
        return;
    }
    if (!callback_begin(&entry, cb, "vyn_lua_main_render_callback"))
        return;
    /* The script's function receives the width and height, in that order. */
    lua_pushinteger(entry.script, (lua_Integer)cx);
    lua_pushinteger(entry.script, (lua_Integer)cy);
    callback_call(&entry, 2, 0, "vyn_lua_main_render_callback");
    callback_end(&entry);
}

static void defer_add_render(void *p_cb)
{
    vyn_add_main_render_callback(vyn_lua_main_render_callback, p_cb);
}

static void withdraw_render(struct script_callback *cb)
{
    vyn_remove_main_render_callback(vyn_lua_main_render_callback, cb);
}

static int vyn_lua_add_main_render_callback(lua_State *script)
{
    return add_deferred_callback(script, "vyn_lua_add_main_render_callback", defer_add_render, withdraw_render);
}

static int vyn_lua_remove_main_render_callback(lua_State *script)
{
    return remove_callback_of_param(script, "vyn_lua_remove_main_render_callback");
}

/* ---------------------------------------------------------------------------
 * Tick callbacks */

/* Run in the scripts' frames; false once the record went. */
static bool vyn_lua_tick_callback(void *priv, float seconds)
{
    struct lua_script_callback *cb = priv;
    struct callback_entry entry;

    /* false tells the script frames to drop this tick. It is returned only for a gone record. */
    if (script_callback_gone(&cb->base))
        return false;
    /* A refused entry keeps the tick registered; only a gone record ends it. */
    if (!callback_begin(&entry, cb, "vyn_lua_tick_callback"))
        return true;
    lua_pushnumber(entry.script, (lua_Number)seconds);
    callback_call(&entry, 1, 0, "vyn_lua_tick_callback");
    callback_end(&entry);
    return true;
}

static void defer_add_tick(void *p_cb)
{
    /* lua_frames is read with an acquire load, matching the atomic store of it that this file does
       not show. */
    script_frames_add_tick(__atomic_load_n(&lua_frames, __ATOMIC_ACQUIRE), vyn_lua_tick_callback, p_cb);
}

static void withdraw_tick(struct script_callback *cb)
{
    script_frames_remove_tick(__atomic_load_n(&lua_frames, __ATOMIC_ACQUIRE), vyn_lua_tick_callback, cb);
}

static int vyn_lua_add_tick_callback(lua_State *script)
{
    return add_deferred_callback(script, "vyn_lua_add_tick_callback", defer_add_tick, withdraw_tick);
}

static int vyn_lua_remove_tick_callback(lua_State *script)
{
    return remove_callback_of_param(script, "vyn_lua_remove_tick_callback");
}

/* ---------------------------------------------------------------------------
 * Signals: registered on the deferred-call thread */

/* Runs the function of a signal record: with the signal's name before the
 * parameters for a global connection (signal not null). */
static void signal_callback(struct lua_script_callback *cb, const char *signal, calldata_t *cd, const char *name)
{
    struct callback_entry entry;

    /* take_signal_connection guards both paths: only one of this self-removal and withdraw_signal
       disconnects a given record. */
    if (script_callback_gone(&cb->base)) {
        if (take_signal_connection(&cb->base))
            signal_handler_remove_current();
        return;
    }
    if (!callback_begin(&entry, cb, name))
        return;
    /* A global connection calls the function as f(signal_name, cd), and a single-signal connection
       as f(cd). */
    if (signal)
        lua_pushstring(entry.script, signal);
    /* The calldata is leased, so the script cannot use it after the call. If the push fails, the
       function is not called. */
    if (ls_push_leased_(entry.script, "calldata_t *", cd, entry.lease, NULL, name, __LINE__))
        callback_call(&entry, signal ? 2 : 1, 0, name);
    callback_end(&entry);
}

static void calldata_signal_callback(void *priv, calldata_t *cd)
{
    signal_callback(priv, NULL, cd, "calldata_signal_callback");
}

static void calldata_signal_callback_global(void *priv, const char *signal, calldata_t *cd)
{
    signal_callback(priv, signal, cd, "calldata_signal_callback_global");
}

static void defer_connect(void *p_cb)
{
    struct lua_script_callback *cb = p_cb;
    /* The handler and signal name were stored in the record's extra calldata when the script
       connected. */
    signal_handler_t *handler = calldata_ptr(&cb->base.extra, "handler");
    const char *signal = calldata_string(&cb->base.extra, "signal");

    if (script_callback_gone(&cb->base))
        return;
    signal_handler_connect_ref(handler, signal, calldata_signal_callback, cb);
    /* Marks the connection so that a later withdraw knows there is something to disconnect. */
    set_signal_connected(&cb->base);
}

static void defer_connect_global(void *p_cb)
{
    struct lua_script_callback *cb = p_cb;
    signal_handler_t *handler = calldata_ptr(&cb->base.extra, "handler");

    if (script_callback_gone(&cb->base))
        return;
    signal_handler_connect_global_ref(handler, calldata_signal_callback_global, cb);
    set_signal_connected(&cb->base);
}

static void withdraw_signal(struct script_callback *base)
{
    struct lua_script_callback *cb = (struct lua_script_callback *)base;
    if (take_signal_connection(&cb->base))
        signal_handler_disconnect(calldata_ptr(&base->extra, "handler"), calldata_string(&base->extra, "signal"),
                                  calldata_signal_callback, cb);
}

static void withdraw_signal_global(struct script_callback *base)
{
    struct lua_script_callback *cb = (struct lua_script_callback *)base;
    if (take_signal_connection(&cb->base))
        signal_handler_disconnect_global(calldata_ptr(&base->extra, "handler"), calldata_signal_callback_global, cb);
}

static bool signal_args(lua_State *script, signal_handler_t **handler, const char **signal, int func_idx)
{
    /* Argument 1 is the handler. Argument 2 is the signal name only when signal is asked for, and
       the function sits at func_idx: 3 for a single signal, 2 for global. */
    if (!ls_get_libvyn_obj(signal_handler_t, 1, handler))
        return false;
    if (signal) {
        *signal = lua_tostring(script, 2);
        if (!*signal)
            return false;
    }
    return lua_isfunction(script, func_idx) && current_lua_script;
}

static int vyn_lua_signal_handler_connect(lua_State *script)
{
    size_t holds = vyn_script_holds_mark();
    signal_handler_t *handler;
    const char *signal;
    /* The record is made only when every argument checks out; a bad call connects nothing and
       returns nothing. */
    if (signal_args(script, &handler, &signal, 3)) {
        struct lua_script_callback *cb = add_lua_script_callback(script, 3, 0);
        calldata_set_ptr(&cb->base.extra, "handler", handler);
        calldata_set_string(&cb->base.extra, "signal", signal);
        cb->base.withdraw = withdraw_signal;
        defer_call_post(defer_connect, cb);
    }
    vyn_script_holds_release(holds);
    return 0;
}

static bool match_handler_and_signal(struct lua_script_callback *cb, lua_State *script)
{
    signal_handler_t *handler = NULL;
    /* The disconnect's arguments are read again from the stack for each candidate record. */
    const char *signal = lua_tostring(script, 2);
    const char *cb_signal = calldata_string(&cb->base.extra, "signal");
    ls_get_libvyn_obj(signal_handler_t, 1, &handler);
    /* Requires the same handler and the same signal text. For example, with f connected to
       "update" and "rename" on one handler, disconnect(h, "rename", f) passes over the "update"
       record. */
    return calldata_ptr(&cb->base.extra, "handler") == handler && cb_signal && signal && strcmp(cb_signal, signal) == 0;
}

static int vyn_lua_signal_handler_disconnect(lua_State *script)
{
    size_t holds = vyn_script_holds_mark();
    signal_handler_t *handler;
    const char *signal;
    if (signal_args(script, &handler, &signal, 3))
        remove_matching_callback(script, 3, match_handler_and_signal);
    vyn_script_holds_release(holds);
    return 0;
}

static int vyn_lua_signal_handler_connect_global(lua_State *script)
{
    size_t holds = vyn_script_holds_mark();
    signal_handler_t *handler;
    if (signal_args(script, &handler, NULL, 2)) {
        struct lua_script_callback *cb = add_lua_script_callback(script, 2, 0);
        calldata_set_ptr(&cb->base.extra, "handler", handler);
        cb->base.withdraw = withdraw_signal_global;
        defer_call_post(defer_connect_global, cb);
    }
    vyn_script_holds_release(holds);
    return 0;
}

static bool match_handler(struct lua_script_callback *cb, lua_State *script)
{
    signal_handler_t *handler = NULL;
    ls_get_libvyn_obj(signal_handler_t, 1, &handler);
    /* Compares the handler only; the signal name plays no part. */
    return calldata_ptr(&cb->base.extra, "handler") == handler;
}

static int vyn_lua_signal_handler_disconnect_global(lua_State *script)
{
    size_t holds = vyn_script_holds_mark();
    signal_handler_t *handler;
    if (signal_args(script, &handler, NULL, 2))
        remove_matching_callback(script, 2, match_handler);
    vyn_script_holds_release(holds);
    return 0;
}

/* ---------------------------------------------------------------------------
 * Hotkeys: the engine's callback only posts; the Lua call runs on the
 * deferred-call thread. */

static void call_hotkey(void *p_cb, bool pressed)
{
    struct callback_entry entry;
    /* Runs on the deferred-call thread; callback_begin repeats the removed check, because the
       record may have gone since the post. */
    if (!callback_begin(&entry, p_cb, "hotkey_pressed"))
        return;
    lua_pushboolean(entry.script, pressed);
    callback_call(&entry, 1, 0, "hotkey_pressed");
    callback_end(&entry);
}

static void defer_hotkey_pressed(void *p_cb)
{
    call_hotkey(p_cb, true);
}

static void defer_hotkey_unpressed(void *p_cb)
{
    call_hotkey(p_cb, false);
}

static void hotkey_callback(void *priv, vyn_hotkey_id id, vyn_hotkey_t *hotkey, bool pressed)
{
    struct lua_script_callback *cb = priv;
    (void)id;
    (void)hotkey;
    if (script_callback_gone(&cb->base))
        return;
    /* Each press and each release is posted as its own call, with the state carried by which
       function is posted. */
    defer_call_post(pressed ? defer_hotkey_pressed : defer_hotkey_unpressed, cb);
}

static int hotkey_unregister(lua_State *script)
{
    return remove_callback_of_param(script, "hotkey_unregister");
}

static int hotkey_register_frontend(lua_State *script)
{
    /* The name and description must be strings, and argument 3 a function; otherwise the call
       returns nothing. */
    const char *name = lua_tostring(script, 1);
    const char *desc = lua_tostring(script, 2);
    if (!name || !desc || !lua_isfunction(script, 3) || !current_lua_script)
        return 0;

    struct lua_script_callback *cb = add_lua_script_callback(script, 3, 0);
    /* The hooks are set before registration, so they are in place once the engine holds the
       record. */
    cb->base.on_remove = on_remove_script_hotkey;
    cb->base.withdraw = withdraw_script_hotkey;
    vyn_hotkey_id id = vyn_hotkey_register_frontend(name, desc, hotkey_callback, cb);
    /* The id is kept in the record's extra calldata under "id", next to the hook functions that
       run on removal. */
    calldata_set_data(&cb->base.extra, "id", &id, sizeof(id));
    /* When registration fails the record is dropped at once, but the invalid id is still returned
       to the script. */
    if (id == VYN_INVALID_HOTKEY_ID)
        remove_lua_script_callback(cb);

    lua_pushinteger(script, (lua_Integer)id);
    return 1;
}

/* ---------------------------------------------------------------------------
 * Property callbacks; true asks the properties view to rebuild */

static bool button_prop_clicked(vyn_properties_t *props, vyn_property_t *p, void *data)
{
    struct callback_entry entry;
    bool ret = false;

    /* A callback that cannot be entered reports false, so the view is not rebuilt. */
    if (!callback_begin(&entry, data, "button_prop_clicked"))
        return false;
    /* Both objects are leased for this call only; if either push fails, the function is not
       called. */
    if (!ls_push_leased_(entry.script, "vyn_properties_t *", props, entry.lease, NULL, __func__, __LINE__) ||
        !ls_push_leased_(entry.script, "vyn_property_t *", p, entry.lease, NULL, __func__, __LINE__)) {
        callback_end(&entry);
        return false;
    }
    /* Only a boolean result counts: a function returning 1 or nothing gives false. */
    if (callback_call(&entry, 2, 1, "button_prop_clicked") && lua_isboolean(entry.script, -1))
        ret = lua_toboolean(entry.script, -1) != 0;
    callback_end(&entry);
    return ret;
}

static int properties_add_button(lua_State *script)
{
    size_t holds = vyn_script_holds_mark();
    vyn_properties_t *props;
    if (!ls_get_libvyn_obj(vyn_properties_t, 1, &props))
        return 0;
    const char *name = lua_tostring(script, 2);
    const char *text = lua_tostring(script, 3);
    bool pushed = false;
    /* The record is made before the button is added; the property is returned as lent, with no
       reference for the script to release. */
    if (name && text && lua_isfunction(script, 4) && current_lua_script) {
        struct lua_script_callback *cb = add_lua_script_callback(script, 4, 0);
        vyn_property_t *p = vyn_properties_add_button2(props, name, text, button_prop_clicked, cb);
        pushed = p && ls_push_lent(vyn_property_t, p, 1);
    }
    vyn_script_holds_release(holds);
    return pushed ? 1 : 0;
}

static bool modified_callback(void *p_cb, vyn_properties_t *props, vyn_property_t *p, vyn_data_t *settings)
{
    struct callback_entry entry;
    bool ret = false;

    if (!callback_begin(&entry, p_cb, "modified_callback"))
        return false;
    /* The properties, the property and the settings are leased only for this call. */
    if (!ls_push_leased_(entry.script, "vyn_properties_t *", props, entry.lease, NULL, __func__, __LINE__) ||
        !ls_push_leased_(entry.script, "vyn_property_t *", p, entry.lease, NULL, __func__, __LINE__) ||
        !ls_push_leased_(entry.script, "vyn_data_t *", settings, entry.lease, NULL, __func__, __LINE__)) {
        callback_end(&entry);
        return false;
    }
    /* As with buttons, only a returned boolean true asks for a rebuild. */
    if (callback_call(&entry, 3, 1, "modified_callback") && lua_isboolean(entry.script, -1))
        ret = lua_toboolean(entry.script, -1) != 0;
    callback_end(&entry);
    return ret;
}

static int property_set_modified_callback(lua_State *script)
{
    size_t holds = vyn_script_holds_mark();
    vyn_property_t *p;
    /* The callback record is made only after all three checks pass. */
    if (ls_get_libvyn_obj(vyn_property_t, 1, &p) && lua_isfunction(script, 2) && current_lua_script) {
        struct lua_script_callback *cb = add_lua_script_callback(script, 2, 0);
        vyn_property_set_modified_callback2(p, modified_callback, cb);
    }
    vyn_script_holds_release(holds);
    return 0;
}

/* ---------------------------------------------------------------------------
 * Inside a callback: drops that callback */

static int remove_current_callback(lua_State *script)
{
    (void)script;
    /* callback_begin sets current_lua_cb and callback_end restores the outer one, so inside a
       nested callback this drops the innermost record. */
    if (current_lua_cb)
        remove_lua_script_callback(current_lua_cb);
    return 0;
}

/* ------------------------------------------------------------------------- */

void add_lua_script_functions(lua_State *script)
{
    /* Each name becomes a field of vynlua; the list ends at the NULL entry. */
    static const luaL_Reg functions[] = {
        {"timer_remove", timer_remove},
        {"timer_add", timer_add},
        {"vyn_enum_sources", enum_sources},
        {"vyn_source_enum_filters", source_enum_filters},
        {"vyn_scene_enum_items", scene_enum_items},
        {"vyn_sceneitem_group_enum_items", sceneitem_group_enum_items},
        {"source_list_release", source_list_release},
        {"sceneitem_list_release", sceneitem_list_release},
        {"calldata_source", calldata_source},
        {"calldata_sceneitem", calldata_sceneitem},
        {"vyn_add_main_render_callback", vyn_lua_add_main_render_callback},
        {"vyn_remove_main_render_callback", vyn_lua_remove_main_render_callback},
        {"vyn_add_tick_callback", vyn_lua_add_tick_callback},
        {"vyn_remove_tick_callback", vyn_lua_remove_tick_callback},
        {"signal_handler_connect", vyn_lua_signal_handler_connect},
        {"signal_handler_disconnect", vyn_lua_signal_handler_disconnect},
        {"signal_handler_connect_global", vyn_lua_signal_handler_connect_global},
        {"signal_handler_disconnect_global", vyn_lua_signal_handler_disconnect_global},
        {"vyn_hotkey_unregister", hotkey_unregister},
        {"vyn_hotkey_register_frontend", hotkey_register_frontend},
        {"vyn_properties_add_button", properties_add_button},
        {"vyn_property_set_modified_callback", property_set_modified_callback},
        {"remove_current_callback", remove_current_callback},
        {NULL, NULL},
    };

    add_vynlua_functions(script, functions);
}

void add_vynlua_functions(lua_State *script, const luaL_Reg *functions)
{
    /* The vynlua global must already hold a table; each entry overwrites any field that has the
       same name. */
    lua_getglobal(script, "vynlua");
    for (const luaL_Reg *f = functions; f->name; f++) {
        lua_pushcfunction(script, f->func);
        lua_setfield(script, -2, f->name);
    }
    /* Pops the vynlua table, leaving the stack as it was found. */
    lua_pop(script, 1);
}
