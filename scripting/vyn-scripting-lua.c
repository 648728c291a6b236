/* The Lua host. Each script runs in a LuaJIT state of its own, made when the
 * script loads and closed when it unloads, and entered only under the
 * script's recursive lock. A state first loads the binding module "vynlua"
 * from the bundle's PlugIns folder, then gets the library's own functions,
 * then runs the script file; the script's hooks (script_load, script_update,
 * script_tick ...) are global functions found after that. Every frame the
 * scripts' ticks and then the timers run in the host's frames
 * (vyn-scripting-frames.c).
 *
 * Folder names reach a state only as values, never as part of Lua source
 * text, so a folder named with quotes or line breaks cannot change the code
 * that runs.
 *
 * A call into a state that runs past its limit is stopped by the state's
 * instruction hook. Compiled code never reaches a hook, so the JIT compiler
 * stays off in script states (jit.on keeps it off), and debug.sethook is
 * not for scripts. Whoever waits for a script's lock waits at most the wait
 * limit: an unload then leaves the script behind (its state, record and
 * callback records stay as they are, and nothing enters it again) until the
 * library unloads while nothing of it runs any more. */

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <luajit.h>

#include <render/vyn-render.h>
#include <util/bmem.h>
#include <util/platform.h>
#include <util/threading.h>

#include "vyn-scripting-lua.h"

#include "vyn-scripting-lua-value.h"

_Thread_local struct lua_script *current_lua_script = NULL;
_Thread_local struct lua_script_callback *current_lua_cb = NULL;

/* Never destroyed: a frame left running in a script's call takes them when
 * it returns. */
static struct script_tick_list ticks = {PTHREAD_MUTEX_INITIALIZER, NULL};

pthread_mutex_t timer_mutex;
static pthread_once_t timer_mutex_once = PTHREAD_ONCE_INIT;
struct script_timer *first_timer = NULL;

struct script_frames *lua_frames = NULL;

/* The bundle's PlugIns folder, where the binding module lives; empty when it
 * cannot be found. */
static char plugins_dir[1024];

/* Empties package.preload, lets require find C modules in the PlugIns folder
 * (its only addition to package.cpath) and loads the binding module. The
 * folder arrives as the chunk's argument. A folder holding ';' or '?' would
 * read as several search entries, so it is not added. */
static const char *startup_script = "local plugins = ...\n"
                                    "for val in pairs(package.preload) do\n"
                                    "\tpackage.preload[val] = nil\n"
                                    "end\n"
                                    "if plugins ~= \"\" and not plugins:find(\"[;?]\") then\n"
                                    "\tpackage.cpath = package.cpath .. \";\" .. plugins .. \"/?.so\"\n"
                                    "end\n"
                                    "require \"vynlua\"\n";

/* Lets require find Lua modules beside the script. No folder (a bare file
 * name) adds nothing, rather than an entry that searches the root. */
static const char *script_dir_setup = "local dir = ...\n"
                                      "if dir ~= \"\" and not dir:find(\"[;?]\") then\n"
                                      "\tpackage.path = package.path .. \";\" .. dir .. \"/?.lua\"\n"
                                      "end\n";

/* ---------------------------------------------------------------------------
 * Engine objects as Lua values */

vyn_script_lease_t vyn_lua_script_lease(void)
{
    return current_lua_script ? current_lua_script->lease : VYN_SCRIPT_NO_LEASE;
}

/* The binding module's type of that name; a missing one is logged. */
static swig_type_info *find_swig_type(lua_State *script, const char *type, const char *id, const char *func, int line)
{
    swig_module_info *module = SWIG_Lua_GetModule(script);
    swig_type_info *info = module ? SWIG_TypeQueryModule(module, module, type) : NULL;
    if (!info)
        script_warn(current_script(), "[Lua] %s:%d: SWIG could not find type: %s%s%s", func, line, id ? id : "",
                    id ? "::" : "", type);
    return info;
}

bool ls_push_libvyn_obj_(lua_State *script, const char *type, void *libvyn_in, bool owned, const char *id,
                         const char *func, int line)
{
    swig_type_info *info = find_swig_type(script, type, id, func, line);
    if (!info)
        return false;
    if (owned)
        vyn_lua_push_value(script, libvyn_in, info, 1, VYN_SCRIPT_NO_LEASE);
    else
        vyn_lua_push_lent(script, libvyn_in, info, 0);
    return true;
}

bool ls_push_lent_(lua_State *script, const char *type, void *libvyn_in, int holder_idx, const char *id,
                   const char *func, int line)
{
    swig_type_info *info = find_swig_type(script, type, id, func, line);
    if (!info)
        return false;
    vyn_lua_push_lent(script, libvyn_in, info, holder_idx);
    return true;
}

bool ls_push_leased_(lua_State *script, const char *type, void *libvyn_in, vyn_script_lease_t lease, const char *id,
                     const char *func, int line)
{
    swig_type_info *info = find_swig_type(script, type, id, func, line);
    if (!info)
        return false;
    vyn_lua_push_leased(script, libvyn_in, info, lease);
    return true;
}

/* Reads the object and holds it for the running call (see
 * vyn_script_lease_hold); a value whose holder let go of it converts to
 * nothing (gone set). */
static bool get_obj(lua_State *script, const char *type, int lua_idx, void *libvyn_out, bool *gone, const char *id,
                    const char *func, int line)
{
    swig_type_info *info = find_swig_type(script, type, id, func, line);
    *gone = false;
    if (!info)
        return false;
    if (vyn_lua_foreign_userdata(script, lua_idx) ||
        !SWIG_IsOK(SWIG_ConvertPtr(script, lua_idx, (void **)libvyn_out, info, 0))) {
        script_warn(current_script(), "[Lua] %s:%d: SWIG failed to convert lua object to vyn object: %s%s%s", func,
                    line, id ? id : "", id ? "::" : "", type);
        return false;
    }
    if (!vyn_lua_value_hold(script, lua_idx)) {
        *(void **)libvyn_out = NULL;
        *gone = true;
        return false;
    }
    return true;
}

bool ls_get_libvyn_obj_(lua_State *script, const char *type, int lua_idx, void *libvyn_out, const char *id,
                        const char *func, int line)
{
    bool gone;
    if (get_obj(script, type, lua_idx, libvyn_out, &gone, id, func, line))
        return true;
    if (gone) {
        /* Named as the script called it, where Lua knows the name (not
         * through pcall). */
        lua_Debug ar;
        const char *name = func;
        if (lua_getstack(script, 0, &ar) && lua_getinfo(script, "n", &ar) && ar.name)
            name = ar.name;
        luaL_error(script, "bad argument #%d to '%s' (%s)", lua_idx, name, vyn_script_hold_error(VYN_SCRIPT_GONE, 0));
    }
    return false;
}

bool ls_give_up_libvyn_obj_(lua_State *script, const char *type, int lua_idx, void *libvyn_out,
                            enum vyn_script_hold *hold, const char *func, int line)
{
    /* Only a value holding a reference gives it: nothing is used. */
    size_t holds = vyn_script_holds_mark();
    bool gone;
    *hold = VYN_SCRIPT_HOLDS;
    if (!get_obj(script, type, lua_idx, libvyn_out, &gone, NULL, func, line)) {
        if (!gone)
            return false;
        *hold = VYN_SCRIPT_GONE;
        return true;
    }
    *hold = vyn_lua_value_holds(script, lua_idx, 0, false, NULL);
    if (*hold != VYN_SCRIPT_HOLDS)
        *(void **)libvyn_out = NULL;
    else
        vyn_lua_value_give_up(script, lua_idx, 0);
    vyn_script_holds_release(holds);
    return true;
}

bool ls_hand_over_properties_(lua_State *script, int lua_idx, vyn_properties_t **props, const char *id,
                              const char *func, int line)
{
    static const char *type = "vyn_properties_t *";
    /* Only properties the script holds are handed over: nothing is used. */
    size_t holds = vyn_script_holds_mark();
    bool gone;
    enum vyn_script_hold hold = VYN_SCRIPT_GONE;
    if (get_obj(script, type, lua_idx, props, &gone, id, func, line))
        hold = vyn_lua_value_holds(script, lua_idx, 0, false, NULL);
    else if (!gone)
        return false;
    vyn_script_holds_release(holds);
    if (hold == VYN_SCRIPT_LENT || hold == VYN_SCRIPT_GONE) {
        script_warn(current_script(), "[Lua] %s:%d: %s%s%s %s", func, line, id ? id : "", id ? "::" : "", type,
                    vyn_script_hold_error(hold, 0));
        return false;
    }
    if (hold == VYN_SCRIPT_HOLDS) {
        vyn_lua_value_taken_over(script, lua_idx, 0, 0, false);
        watch_handed_properties(*props);
    }
    return true;
}

const char *ls_error_text(lua_State *script)
{
    /* error() takes any value; one without text (a table, nil) would log as
     * a null text. It is replaced where it stands, so the caller pops as
     * many values as before. */
    if (!lua_isstring(script, -1)) {
        lua_pushfstring(script, "(error object is a %s value)", luaL_typename(script, -1));
        lua_replace(script, -2);
    }
    return lua_tostring(script, -1);
}

const char *ls_type_name(lua_State *script, int lua_idx)
{
    /* SWIG reads any userdata as its own. */
    const char *name = lua_islightuserdata(script, lua_idx) || vyn_lua_foreign_userdata(script, lua_idx)
                           ? "userdata"
                           : SWIG_Lua_typename(script, lua_idx);
    /* An engine object's type reads "vyn_source_t *|struct vyn_source *". */
    lua_pushlstring(script, name, strcspn(name, "|"));
    return lua_tostring(script, -1);
}

/* ---------------------------------------------------------------------------
 * Globals every state gets */

static int script_path(lua_State *script)
{
    lua_pushvalue(script, lua_upvalueindex(1));
    return 1;
}

static int hook_print(lua_State *script)
{
    const char *msg = lua_tostring(script, 1);
    if (msg)
        script_info(current_script(), "%s", msg);
    return 0;
}

/* Logs the message and then raises it as Lua's own error does (with the
 * position of the caller for a text at level 1 and up), so the script's
 * failure path stops where it would without the library. */
static int hook_error(lua_State *script)
{
    const char *msg = lua_tostring(script, 1);
    int level = (int)luaL_optinteger(script, 2, 1);
    if (msg)
        script_error(current_script(), "%s", msg);

    lua_settop(script, 1);
    if (lua_isstring(script, 1) && level > 0) {
        luaL_where(script, level);
        lua_pushvalue(script, 1);
        lua_concat(script, 2);
    }
    return lua_error(script);
}

/* "script_log" of the "vynlua" table: (level, text); each line of the text
 * is a log line, and a final line break adds none. */
static int lua_script_log(lua_State *script)
{
    int level = (int)lua_tointeger(script, 1);
    const char *msg = lua_tostring(script, 2);
    if (msg && *msg)
        script_log(current_script(), level, "%s", msg);
    return 0;
}

/* ---------------------------------------------------------------------------
 * Calls and their limit */

/* How often the hook looks at the clock: a coarse clock read per thousand
 * instructions, the processor clock only near the limit. */
#define HOOK_INSTRUCTIONS 1000

/* Raises the error that stops this thread's call once it is past its limit
 * or its script was left behind. From then on every instruction of the state
 * raises it again, also in an error handler that the error reaches, so
 * neither a pcall nor an xpcall of the script that catches it can go on
 * running; the end of the call sets the hook back. */
static void stop_hook(lua_State *script, lua_Debug *ar)
{
    (void)ar;
    struct script_call *call = script_call_current();
    if (!call)
        return;
    enum script_call_due due = script_call_check(call);
    if (due == SCRIPT_CALL_RUNS)
        return;

    char text[160];
    script_call_set_stopped(call);
    lua_sethook(script, stop_hook, LUA_MASKCOUNT, 1);
    /* An error handler (xpcall's) that the error reaches is hooked too. */
    lua_let_hook_run(script);
    script_call_stop_text(call, due, text, sizeof(text));
    /* A C hook adds no frame: level 0 is the running function. */
    luaL_where(script, 0);
    lua_pushstring(script, text);
    lua_concat(script, 2);
    lua_error(script);
}

static int jit_on(lua_State *script)
{
    (void)script;
    return 0;
}

static int refuse_sethook(lua_State *script)
{
    return luaL_error(script, "debug.sethook is not available to scripts: the host keeps its own hook");
}

/* A loop compiled by the JIT compiler never reaches the hook, so it could
 * not be stopped: the compiler is turned off once the libraries are open
 * (opening "jit" turns it on), and the script cannot turn it on again or
 * take the hook away; nor can it make a finalizer the hook does not
 * reach. */
static void watch_state(lua_State *script)
{
    luaJIT_setmode(script, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_sethook(script, stop_hook, LUA_MASKCOUNT, HOOK_INSTRUCTIONS);

    lua_getglobal(script, "jit");
    if (lua_istable(script, -1)) {
        lua_pushcfunction(script, jit_on);
        lua_setfield(script, -2, "on");
    }
    lua_pop(script, 1);
    lua_getglobal(script, "debug");
    if (lua_istable(script, -1)) {
        lua_pushcfunction(script, refuse_sethook);
        lua_setfield(script, -2, "sethook");
    }
    lua_pop(script, 1);
    lua_watch_finalizers(script);
}

/* A realtime deadline for pthread_mutex_timedlock at most `ns` away. */
static struct timespec realtime_in(uint64_t ns)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ns += (uint64_t)ts.tv_nsec;
    ts.tv_sec += (time_t)(ns / 1000000000ull);
    ts.tv_nsec = (long)(ns % 1000000000ull);
    return ts;
}

/* Waits in slices of the monotonic clock, so that a change of the wall
 * clock neither ends the wait early nor stretches it. */
static bool timedlock(pthread_mutex_t *mutex, uint64_t wait_ns)
{
    uint64_t end = os_gettime_ns() + wait_ns;
    for (;;) {
        uint64_t now = os_gettime_ns();
        uint64_t slice = end > now ? end - now : 0;
        if (slice > 100000000ull)
            slice = 100000000ull;
        struct timespec deadline = realtime_in(slice);
        int ret = pthread_mutex_timedlock(mutex, &deadline);
        if (ret == 0)
            return true;
        if (ret != ETIMEDOUT || os_gettime_ns() >= end)
            return false;
    }
}

bool lua_script_lock_within(struct lua_script *data, const char *consequence, bool always_log)
{
    if (pthread_mutex_trylock(&data->mutex) != 0) {
        if (script_given_up(&data->base) || !timedlock(&data->mutex, script_wait_limit())) {
            script_give_up(&data->base, consequence, always_log);
            return false;
        }
    }
    data->lock_depth++;
    return true;
}

bool lua_call_begin(struct lua_script *data, struct script_call *call, struct script_callback *cb, const char *name,
                    enum script_call_kind kind)
{
    char consequence[128];
    if (script_left_behind(&data->base) || script_frame_left())
        return false;
    snprintf(consequence, sizeof(consequence), "%s is skipped", name);
    if (!lua_script_lock_within(data, consequence, false))
        return false;
    if (script_left_behind(&data->base)) {
        lua_script_unlock(data);
        return false;
    }
    script_call_begin(call, &data->base, cb, name, kind);
    return true;
}

void lua_call_end(struct lua_script *data, struct script_call *call, lua_State *state)
{
    if (script_call_end(call) && state)
        lua_sethook(state, stop_hook, LUA_MASKCOUNT, HOOK_INSTRUCTIONS);
    lua_script_unlock(data);
}

/* ---------------------------------------------------------------------------
 * Closing states */

/* lua_close runs the finalizers of what the state still holds, outside any
 * call and so without a limit: the state is closed on a thread of its own,
 * waited for at most the wait limit, and left to it when it does not end. */
static void *close_state_thread(void *state)
{
    os_set_thread_name("scripting: close");
    lua_close(state);
    return NULL;
}

static void close_state(struct lua_script *data, lua_State *state)
{
    struct script_thread *thread = script_thread_start(close_state_thread, state, NULL);
    if (!thread) {
        lua_close(state);
        return;
    }
    if (script_thread_join(thread, script_wait_limit()))
        return;

    char seconds[32];
    script_seconds_text(script_wait_limit(), seconds, sizeof(seconds));
    script_warn(&data->base,
                "its state has been closing for more than %s seconds (a finalizer that does not return): the state "
                "is left behind",
                seconds);
}

/* ---------------------------------------------------------------------------
 * Callback records of a script that goes away */

static void remove_callback(struct script_callback *cb)
{
    remove_lua_script_callback((struct lua_script_callback *)cb);
}

/* ---------------------------------------------------------------------------
 * States and records kept for calls still out
 *
 * A state is kept after its script unloaded while a front-end call still
 * waits to return into it, or while the script is left behind; its record
 * then stays too, as do records that a frame has picked. They are freed
 * when the library unloads and nothing of them runs any more. */

struct retired {
    struct retired *next;
    /* A state, with the record of its script; or the record alone, which
     * this entry frees. */
    lua_State *state;
    struct lua_script *record;
};

static pthread_mutex_t retired_mutex = PTHREAD_MUTEX_INITIALIZER;
static struct retired *first_retired = NULL;

static void retire(lua_State *state, struct lua_script *record)
{
    struct retired *r = bzalloc(sizeof(*r));
    r->state = state;
    r->record = record;
    pthread_mutex_lock(&retired_mutex);
    if (state)
        record->retired_states++;
    r->next = first_retired;
    first_retired = r;
    pthread_mutex_unlock(&retired_mutex);
}

static bool keeps_states(struct lua_script *data)
{
    pthread_mutex_lock(&retired_mutex);
    bool keeps = data->retired_states != 0;
    pthread_mutex_unlock(&retired_mutex);
    return keeps;
}

static void free_script(struct lua_script *data);
static void remove_callback(struct script_callback *cb);
static void release_hook_refs(struct lua_script *data, lua_State *script);

/* The records a script left behind still holds go with its state: to the
 * detached records, which the unload withdraws and frees next. */
static void release_left_records(struct lua_script *data, lua_State *state)
{
    size_t count;
    struct lua_script *prev_script = current_lua_script;
    current_lua_script = data;
    bfree(remove_script_callbacks(data->first_callback, &count, remove_callback));
    release_hook_refs(data, state);
    current_lua_script = prev_script;
}

/* Frees what nothing runs in any more (a calm unload: no call of a script
 * runs); the rest stays for a later unload. States first: a record goes
 * once no state of its script is kept. */
static void free_retired(void)
{
    pthread_mutex_lock(&retired_mutex);
    struct retired *r = first_retired;
    first_retired = NULL;
    pthread_mutex_unlock(&retired_mutex);

    struct retired *kept = NULL;
    for (int pass = 0; pass < 2; pass++) {
        while (r) {
            struct retired *next = r->next;
            struct lua_script *data = r->record;
            bool is_state = r->state != NULL;
            bool idle = pass == 0 ? is_state : !is_state && !keeps_states(data);
            if (idle && pthread_mutex_trylock(&data->mutex) == 0) {
                idle = data->frontend_calls == 0;
                if (idle && is_state && script_left_behind(&data->base))
                    release_left_records(data, r->state);
                pthread_mutex_unlock(&data->mutex);
            } else {
                idle = false;
            }
            if (idle && is_state) {
                close_state(data, r->state);
                pthread_mutex_lock(&retired_mutex);
                data->retired_states--;
                pthread_mutex_unlock(&retired_mutex);
                bfree(r);
            } else if (idle) {
                free_script(data);
                bfree(r);
            } else {
                r->next = kept;
                kept = r;
            }
            r = next;
        }
        r = kept;
        kept = NULL;
    }

    pthread_mutex_lock(&retired_mutex);
    while (r) {
        struct retired *next = r->next;
        r->next = first_retired;
        first_retired = r;
        r = next;
    }
    pthread_mutex_unlock(&retired_mutex);
}

/* ---------------------------------------------------------------------------
 * Script record */

static void call_hook_with_settings(struct lua_script *data, lua_State *script, const char *name, const char *error)
{
    lua_getglobal(script, name);
    if (!lua_isfunction(script, -1)) {
        lua_pop(script, 1);
        return;
    }
    if (!ls_push_libvyn_obj(vyn_data_t, data->base.settings, false)) {
        lua_pop(script, 1);
        return;
    }
    if (lua_pcall(script, 1, 0, 0) != 0) {
        script_warn(&data->base, error, ls_error_text(script));
        lua_pop(script, 1);
    }
}

static int function_ref(lua_State *script, const char *name)
{
    lua_getglobal(script, name);
    if (!lua_isfunction(script, -1)) {
        lua_pop(script, 1);
        return -1;
    }
    return luaL_ref(script, LUA_REGISTRYINDEX);
}

static void release_hook_refs(struct lua_script *data, lua_State *script)
{
    int *refs[] = {&data->update, &data->get_properties, &data->save, &data->tick};
    for (size_t i = 0; i < sizeof(refs) / sizeof(refs[0]); i++) {
        if (*refs[i] != -1)
            luaL_unref(script, LUA_REGISTRYINDEX, *refs[i]);
        *refs[i] = -1;
    }
}

static void open_ffi(lua_State *script)
{
    /* LuaJIT only preloads "ffi", and the startup script empties
     * package.preload: the module is opened and registered here. */
    lua_pushcfunction(script, luaopen_ffi);
    if (lua_pcall(script, 0, 1, 0) != 0) {
        lua_pop(script, 1);
        return;
    }
    lua_getglobal(script, "package");
    lua_getfield(script, -1, "loaded");
    lua_pushvalue(script, -3);
    lua_setfield(script, -2, "ffi");
    lua_pop(script, 3);
}

static void set_script_globals(lua_State *script)
{
    lua_getglobal(script, "_G");
    lua_pushcfunction(script, hook_print);
    lua_setfield(script, -2, "print");
    lua_pushcfunction(script, hook_error);
    lua_setfield(script, -2, "error");
    lua_pop(script, 1);

    lua_getglobal(script, "vynlua");
    lua_pushcfunction(script, lua_script_log);
    lua_setfield(script, -2, "script_log");
    lua_pop(script, 1);

    add_lua_script_functions(script);
    add_lua_frontend_funcs(script);
    add_lua_source_functions(script);
}

bool vyn_lua_script_load(vyn_script_t *s)
{
    struct lua_script *data = (struct lua_script *)s;
    struct lua_script *prev_script = current_lua_script;
    const char *dir = data->dir.array ? data->dir.array : "";
    struct script_call call;
    lua_State *script;
    bool tick = false;

    if (s->loaded)
        return true;
    if (script_left_behind(s)) {
        script_warn(s, "Cannot load the script again: it was left behind while a call of it ran");
        return false;
    }

    script = luaL_newstate();
    if (!script) {
        script_warn(s, "Failed to create new lua state");
        return false;
    }

    if (!lua_call_begin(data, &call, NULL, "script_load", SCRIPT_CALL_LOAD)) {
        lua_close(script);
        return false;
    }
    data->script = script;
    data->lease = vyn_script_lease_begin(VYN_SCRIPT_NO_LEASE, NULL);

    luaL_openlibs(script);
    open_ffi(script);
    watch_state(script);
    if (luaL_loadstring(script, startup_script) != 0 ||
        (lua_pushstring(script, plugins_dir), lua_pcall(script, 1, 0, 0) != 0)) {
        script_warn(s, "Error executing startup script 1: %s", ls_error_text(script));
        goto fail;
    }

    lua_pushstring(script, dir);
    lua_pushcclosure(script, script_path, 1);
    lua_setglobal(script, "script_path");
    if (luaL_loadstring(script, script_dir_setup) != 0 ||
        (lua_pushstring(script, dir), lua_pcall(script, 1, 0, 0) != 0)) {
        script_warn(s, "Error executing startup script 2: %s", ls_error_text(script));
        goto fail;
    }

    current_lua_script = data;
    set_script_globals(script);

    if (luaL_loadfile(script, s->path.array) != 0) {
        script_warn(s, "Error loading file: %s", ls_error_text(script));
        goto fail;
    }
    if (lua_pcall(script, 0, LUA_MULTRET, 0) != 0) {
        script_warn(s, "Error running file: %s", ls_error_text(script));
        goto fail;
    }
    /* A main chunk that returns exactly one false declines to load. */
    if (lua_gettop(script) == 1 && lua_isboolean(script, -1) && !lua_toboolean(script, -1))
        goto fail;

    data->tick = function_ref(script, "script_tick");
    tick = data->tick != -1;
    data->get_properties = function_ref(script, "script_properties");
    data->update = function_ref(script, "script_update");
    data->save = function_ref(script, "script_save");

    call_hook_with_settings(data, script, "script_defaults", "Error calling script_defaults: %s");

    lua_getglobal(script, "script_description");
    if (lua_isfunction(script, -1)) {
        if (lua_pcall(script, 0, 1, 0) != 0)
            script_warn(s, "%s", ls_error_text(script));
        else
            dstr_copy(&s->desc, lua_tostring(script, -1));
    }
    lua_pop(script, 1);

    call_hook_with_settings(data, script, "script_load", "Error calling script_load: %s");

    lua_settop(script, 0);
    lua_call_end(data, &call, script);
    current_lua_script = prev_script;

    /* Joined outside the script's lock: the tick takes the list lock before
     * a script's lock. */
    if (tick)
        script_tick_join(&ticks, &data->tick_link);

    s->loaded = true;
    blog(LOG_INFO, "[vyn-scripting]: Loaded lua script: %s", s->file.array);
    vyn_lua_script_update(s, NULL);
    return true;

fail : {
    size_t count;
    struct script_callback **removed = remove_script_callbacks(data->first_callback, &count, remove_callback);
    lua_settop(script, 0);
    release_hook_refs(data, script);
    data->script = NULL;
    lua_call_end(data, &call, script);
    current_lua_script = prev_script;

    withdraw_script_callbacks(removed, count);
    bool undone = undef_lua_script_sources(data, script);
    vyn_script_lease_end(data->lease);
    data->lease = VYN_SCRIPT_NO_LEASE;
    if (undone) {
        close_state(data, script);
    } else {
        __atomic_store_n(&s->left_behind, true, __ATOMIC_RELEASE);
        retire(script, data);
    }
    s->loaded = false;
    return false;
}
}

#define LEFT_BEHIND "the script is left behind, not unloaded"

/* A call of the script does not end: the script is given up as it is. Its
 * state, record and callback records stay untouched for that call, nothing
 * enters the script again (every entry checks), its sources lose it, and
 * what it was lent goes. */
static void leave_behind(struct lua_script *data)
{
    __atomic_store_n(&data->base.left_behind, true, __ATOMIC_RELEASE);
    script_tick_leave(&ticks, &data->tick_link);
    undef_lua_script_sources(data, data->script);
    vyn_script_lease_end(data->lease);
    retire(data->script, data);
    scripting_keep_loaded();
    data->base.loaded = false;
}

void vyn_lua_script_unload(vyn_script_t *s)
{
    struct lua_script *data = (struct lua_script *)s;
    struct lua_script *prev_script = current_lua_script;
    struct script_callback **removed;
    struct script_call call;
    size_t count;
    lua_State *script;
    bool calls_out;

    if (!s->loaded)
        return;

    /* From here on no engine callback enters the script. */
    if (!lua_script_lock_within(data, LEFT_BEHIND, true)) {
        leave_behind(data);
        return;
    }
    mark_script_callbacks_removed(data->first_callback);
    lua_script_unlock(data);

    script_tick_leave(&ticks, &data->tick_link);
    if (!undef_lua_script_sources(data, data->script)) {
        leave_behind(data);
        return;
    }

    if (!lua_script_lock_within(data, LEFT_BEHIND, true)) {
        leave_behind(data);
        return;
    }
    script = data->script;
    current_lua_script = data;
    script_call_begin(&call, s, NULL, "script_unload", SCRIPT_CALL);
    lua_getglobal(script, "script_unload");
    if (lua_pcall(script, 0, 0, 0) != 0)
        lua_pop(script, 1);

    removed = remove_script_callbacks(data->first_callback, &count, remove_callback);
    release_hook_refs(data, script);
    data->script = NULL;
    /* Whatever the state still holds was lent to a script that is gone. */
    vyn_script_lease_end(data->lease);
    data->lease = VYN_SCRIPT_NO_LEASE;
    calls_out = data->frontend_calls != 0;
    current_lua_script = prev_script;
    lua_call_end(data, &call, script);

    withdraw_script_callbacks(removed, count);
    /* A front-end call that waits without the lock returns into this state. */
    if (calls_out)
        retire(script, data);
    else
        close_state(data, script);
    s->loaded = false;
    blog(LOG_INFO, "[vyn-scripting]: Unloaded lua script: %s", s->file.array);
}

vyn_script_t *vyn_lua_script_create(const char *path, vyn_data_t *settings)
{
    struct lua_script *data = bzalloc(sizeof(*data));

    data->update = -1;
    data->get_properties = -1;
    data->save = -1;
    data->tick = -1;
    if (pthread_mutex_init_recursive(&data->mutex) != 0) {
        bfree(data);
        return NULL;
    }

    init_script_header(&data->base, VYN_SCRIPT_LANG_LUA, path, settings, &data->dir);
    vyn_lua_script_load(&data->base);
    return &data->base;
}

static void free_script(struct lua_script *data)
{
    pthread_mutex_destroy(&data->mutex);
    free_script_header(&data->base);
    dstr_free(&data->dir);
    bfree(data);
}

void vyn_lua_script_destroy(vyn_script_t *s)
{
    struct lua_script *data = (struct lua_script *)s;
    if (!data)
        return;
    /* A script left behind, or one whose kept state may still be returned
     * to, keeps its record for that call. */
    bool kept = script_left_behind(s) || keeps_states(data);
    bool calls_out = false;
    if (!kept && lua_script_lock_within(data, "its record is kept", false)) {
        calls_out = data->frontend_calls != 0;
        lua_script_unlock(data);
    } else {
        kept = true;
    }
    pthread_mutex_lock(&timer_mutex);
    bool picked = data->frame_pins != 0;
    pthread_mutex_unlock(&timer_mutex);
    /* A front-end call that waits without the lock takes it again, and a
     * frame that picked its tick or one of its timers takes it to call them. */
    if (kept || calls_out || picked)
        retire(NULL, data);
    else
        free_script(data);
}

/* Runs a hook held by registry reference with the script's settings. */
static void call_settings_hook(struct lua_script *data, int ref, const char *hook, const char *operation)
{
    struct lua_script *prev_script = current_lua_script;
    struct script_call call;
    current_lua_script = data;
    if (!lua_call_begin(data, &call, NULL, hook, SCRIPT_CALL)) {
        current_lua_script = prev_script;
        return;
    }
    lua_State *script = data->script;

    lua_rawgeti(script, LUA_REGISTRYINDEX, ref);
    if (!ls_push_libvyn_obj(vyn_data_t, data->base.settings, false)) {
        lua_pop(script, 1);
    } else if (lua_pcall(script, 1, 0, 0) != 0) {
        script_warn(&data->base, "Failed to call %s for %s: %s", hook, operation, ls_error_text(script));
        lua_pop(script, 1);
    }

    lua_call_end(data, &call, script);
    current_lua_script = prev_script;
}

void vyn_lua_script_update(vyn_script_t *s, vyn_data_t *settings)
{
    struct lua_script *data = (struct lua_script *)s;
    if (!s->loaded || data->update == -1)
        return;
    if (settings)
        vyn_data_apply(s->settings, settings);
    call_settings_hook(data, data->update, "script_update", "vyn_lua_script_update");
}

void vyn_lua_script_save(vyn_script_t *s)
{
    struct lua_script *data = (struct lua_script *)s;
    if (!s->loaded || data->save == -1)
        return;
    call_settings_hook(data, data->save, "script_save", "vyn_lua_script_save");
}

vyn_properties_t *vyn_lua_script_get_properties(vyn_script_t *s)
{
    struct lua_script *data = (struct lua_script *)s;
    struct lua_script *prev_script = current_lua_script;
    vyn_properties_t *props = NULL;
    struct script_call call;

    if (!s->loaded || data->get_properties == -1)
        return NULL;

    current_lua_script = data;
    if (!lua_call_begin(data, &call, NULL, "script_properties", SCRIPT_CALL)) {
        current_lua_script = prev_script;
        return NULL;
    }
    lua_State *script = data->script;

    lua_rawgeti(script, LUA_REGISTRYINDEX, data->get_properties);
    if (lua_pcall(script, 0, 1, 0) != 0) {
        script_warn(s, "Failed to call %s for %s: %s", "script_properties", "vyn_lua_script_get_properties",
                    ls_error_text(script));
    } else if (!ls_hand_over_properties_(script, -1, &props, NULL, __func__, __LINE__)) {
        props = NULL;
    }
    lua_pop(script, 1);

    lua_call_end(data, &call, script);
    current_lua_script = prev_script;
    return props;
}

/* ---------------------------------------------------------------------------
 * Frames: the scripts' ticks, then the timers */

/* The timers due at the frame time. They are picked under the timer lock and
 * called without it: a timer may wait for the main window (a front-end call)
 * whose thread needs the lock meanwhile, to remove a timer from an event or
 * to unload the script. A picked timer pins its script, which a destroy then
 * retires instead of freeing; the records stay allocated until the library
 * unloads, which stops this tick first (or, when this tick is stuck in a
 * call, keeps them). */
static void run_timers(uint64_t ts)
{
    struct lua_script_callback **due = NULL;
    size_t count = 0, capacity = 0;

    pthread_mutex_lock(&timer_mutex);
    struct script_timer *timer = first_timer;
    while (timer) {
        struct script_timer *next = timer->next;
        struct lua_script_callback *cb = lua_timer_cb(timer);

        if (script_callback_gone(&cb->base)) {
            script_timer_unlink(timer);
        } else if (ts - timer->last_ts >= timer->interval) {
            if (count == capacity) {
                capacity = capacity ? capacity * 2 : 8;
                due = brealloc(due, capacity * sizeof(*due));
            }
            due[count++] = cb;
            ((struct lua_script *)cb->base.script)->frame_pins++;
            timer->last_ts += timer->interval;
        }
        timer = next;
    }
    pthread_mutex_unlock(&timer_mutex);

    for (size_t i = 0; i < count; i++) {
        struct callback_entry entry;
        if (!callback_begin(&entry, due[i], "timer_cb"))
            continue;
        callback_call(&entry, 0, 0, "timer_call");
        callback_end(&entry);
    }

    pthread_mutex_lock(&timer_mutex);
    for (size_t i = 0; i < count; i++)
        ((struct lua_script *)due[i]->base.script)->frame_pins--;
    pthread_mutex_unlock(&timer_mutex);
    bfree(due);
}

/* The scripts' ticks, picked under the tick lock and called without it, as
 * the timers are: a tick may wait for the main window, whose thread may
 * meanwhile unload a script. A picked script stays pinned until its tick has
 * run; one unloaded meanwhile has no state left to call. */
static void run_ticks(float seconds)
{
    struct lua_script **due = NULL;
    size_t count = 0, capacity = 0;

    pthread_mutex_lock(&ticks.mutex);
    pthread_mutex_lock(&timer_mutex);
    for (struct script_tick_link *link = ticks.first; link; link = link->next) {
        struct lua_script *data = lua_script_of_tick(link);
        if (count == capacity) {
            capacity = capacity ? capacity * 2 : 8;
            due = brealloc(due, capacity * sizeof(*due));
        }
        due[count++] = data;
        data->frame_pins++;
    }
    pthread_mutex_unlock(&timer_mutex);
    pthread_mutex_unlock(&ticks.mutex);

    for (size_t i = 0; i < count; i++) {
        struct lua_script *data = due[i];
        struct script_call call;
        current_lua_script = data;
        if (!lua_call_begin(data, &call, NULL, "tick", SCRIPT_CALL))
            continue;
        lua_State *script = data->script;
        if (script && data->tick != -1) {
            lua_rawgeti(script, LUA_REGISTRYINDEX, data->tick);
            lua_pushnumber(script, (lua_Number)seconds);
            if (lua_pcall(script, 1, 0, 0) != 0) {
                script_warn(&data->base, "Failed to call %s for %s: %s", "tick", "lua_tick", ls_error_text(script));
                lua_pop(script, 1);
            }
        }
        lua_call_end(data, &call, script);
    }
    current_lua_script = NULL;

    pthread_mutex_lock(&timer_mutex);
    for (size_t i = 0; i < count; i++)
        due[i]->frame_pins--;
    pthread_mutex_unlock(&timer_mutex);
    bfree(due);
}

static void lua_frame(float seconds)
{
    uint64_t ts = vyn_get_video_frame_time();
    run_ticks(seconds);
    run_timers(ts);
}

static bool lua_frame_busy(void)
{
    return script_ticks_or_timers(&ticks, &timer_mutex, &first_timer);
}

/* ---------------------------------------------------------------------------
 * Library */

static void find_plugins_dir(void)
{
    char *abs = scripting_bundle_path("PlugIns");
    plugins_dir[0] = 0;
    if (abs && strlen(abs) < sizeof(plugins_dir))
        strcpy(plugins_dir, abs);
    bfree(abs);
}

/* Never destroyed, as the tick lock. */
static void init_timer_mutex(void)
{
    pthread_mutex_init_recursive(&timer_mutex);
}

bool vyn_lua_load(void)
{
    pthread_once(&timer_mutex_once, init_timer_mutex);
    find_plugins_dir();
    __atomic_store_n(&lua_frames, script_frames_start(lua_frame, lua_frame_busy), __ATOMIC_RELEASE);
    return true;
}

bool vyn_lua_stop_frames(void)
{
    bool stopped = script_frames_stop(lua_frames);
    __atomic_store_n(&lua_frames, NULL, __ATOMIC_RELEASE);
    return stopped;
}

void vyn_lua_free_retired(void)
{
    free_retired();
}

void vyn_lua_unload(bool calm)
{
    vyn_lua_stop_frames();
    if (!calm)
        return;
    free_unregistered_source_types();
    ticks.first = NULL;
    first_timer = NULL;
}
