/* The Lua host. Each script runs in a LuaJIT state of its own, made when the
 * script loads and closed when it unloads, and entered only under the
 * script's recursive lock. A state first loads the binding module "vynlua"
 * from the bundle's PlugIns folder, then gets the library's own functions,
 * then runs the script file; the script's hooks (script_load, script_update,
 * script_tick ...) are global functions found after that. Every frame the
 * engine's graphics thread runs the scripts' ticks and then the timers.
 *
 * Folder names reach a state only as values, never as part of Lua source
 * text, so a folder named with quotes or line breaks cannot change the code
 * that runs. */

#include <string.h>

#include <render/vyn-render.h>
#include <util/bmem.h>
#include <util/platform.h>
#include <util/threading.h>

#include "vyn-scripting-lua.h"

#include "vyn-scripting-lua-value.h"

_Thread_local struct lua_script *current_lua_script = NULL;
_Thread_local struct lua_script_callback *current_lua_cb = NULL;

static pthread_mutex_t tick_mutex;
static struct lua_script *first_tick_script = NULL;

pthread_mutex_t timer_mutex;
struct script_timer *first_timer = NULL;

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

static void lua_tick(void *param, float seconds);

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

/* Reads the object; a value whose holder let go of it converts to nothing
 * (gone set). */
static bool get_obj(lua_State *script, const char *type, int lua_idx, void *libvyn_out, bool *gone, const char *id,
                    const char *func, int line)
{
    swig_type_info *info = find_swig_type(script, type, id, func, line);
    *gone = false;
    if (!info)
        return false;
    if (!SWIG_IsOK(SWIG_ConvertPtr(script, lua_idx, (void **)libvyn_out, info, 0))) {
        script_warn(current_script(), "[Lua] %s:%d: SWIG failed to convert lua object to vyn object: %s%s%s", func,
                    line, id ? id : "", id ? "::" : "", type);
        return false;
    }
    if (vyn_lua_value_gone(script, lua_idx)) {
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
    return true;
}

bool ls_hand_over_properties_(lua_State *script, int lua_idx, vyn_properties_t **props, const char *id,
                              const char *func, int line)
{
    static const char *type = "vyn_properties_t *";
    bool gone;
    enum vyn_script_hold hold = VYN_SCRIPT_GONE;
    if (get_obj(script, type, lua_idx, props, &gone, id, func, line))
        hold = vyn_lua_value_holds(script, lua_idx, 0, false, NULL);
    else if (!gone)
        return false;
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
    const char *name = SWIG_Lua_typename(script, lua_idx);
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
 * Callback records of a script that goes away */

static void remove_callback(struct script_callback *cb)
{
    remove_lua_script_callback((struct lua_script_callback *)cb);
}

/* ---------------------------------------------------------------------------
 * States and records kept for front-end calls still out */

struct retired {
    struct retired *next;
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
    r->next = first_retired;
    first_retired = r;
    pthread_mutex_unlock(&retired_mutex);
}

static void free_script(struct lua_script *data);

static void free_retired(void)
{
    pthread_mutex_lock(&retired_mutex);
    struct retired *r = first_retired;
    first_retired = NULL;
    pthread_mutex_unlock(&retired_mutex);
    while (r) {
        struct retired *next = r->next;
        if (r->state)
            lua_close(r->state);
        if (r->record)
            free_script(r->record);
        bfree(r);
        r = next;
    }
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
    lua_State *script;
    bool tick = false;

    if (s->loaded)
        return true;

    script = luaL_newstate();
    if (!script) {
        script_warn(s, "Failed to create new lua state");
        return false;
    }

    lua_script_lock(data);
    data->script = script;
    data->lease = vyn_script_lease_begin(VYN_SCRIPT_NO_LEASE, NULL);

    luaL_openlibs(script);
    open_ffi(script);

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
    lua_script_unlock(data);
    current_lua_script = prev_script;

    /* Joined outside the script's lock: the tick takes the list lock before
     * a script's lock. */
    if (tick) {
        pthread_mutex_lock(&tick_mutex);
        data->next_tick = first_tick_script;
        if (first_tick_script)
            first_tick_script->p_prev_next_tick = &data->next_tick;
        data->p_prev_next_tick = &first_tick_script;
        first_tick_script = data;
        pthread_mutex_unlock(&tick_mutex);
    }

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
    lua_script_unlock(data);
    current_lua_script = prev_script;

    withdraw_script_callbacks(removed, count);
    undef_lua_script_sources(data, script);
    vyn_script_lease_end(data->lease);
    data->lease = VYN_SCRIPT_NO_LEASE;
    lua_close(script);
    s->loaded = false;
    return false;
}
}

void vyn_lua_script_unload(vyn_script_t *s)
{
    struct lua_script *data = (struct lua_script *)s;
    struct lua_script *prev_script = current_lua_script;
    struct script_callback **removed;
    size_t count;
    lua_State *script;
    bool calls_out;

    if (!s->loaded)
        return;

    /* From here on no engine callback enters the script. */
    lua_script_lock(data);
    mark_script_callbacks_removed(data->first_callback);
    lua_script_unlock(data);

    if (data->p_prev_next_tick) {
        pthread_mutex_lock(&tick_mutex);
        struct lua_script *next = data->next_tick;
        if (next)
            next->p_prev_next_tick = data->p_prev_next_tick;
        *data->p_prev_next_tick = next;
        pthread_mutex_unlock(&tick_mutex);
        data->next_tick = NULL;
        data->p_prev_next_tick = NULL;
    }

    undef_lua_script_sources(data, data->script);

    lua_script_lock(data);
    script = data->script;
    current_lua_script = data;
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
    lua_script_unlock(data);

    withdraw_script_callbacks(removed, count);
    /* A front-end call that waits without the lock returns into this state. */
    if (calls_out)
        retire(script, NULL);
    else
        lua_close(script);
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
    lua_script_lock(data);
    bool calls_out = data->frontend_calls != 0;
    lua_script_unlock(data);
    pthread_mutex_lock(&timer_mutex);
    bool picked = data->frame_pins != 0;
    pthread_mutex_unlock(&timer_mutex);
    /* A front-end call that waits without the lock takes it again, and a
     * frame that picked its tick or one of its timers takes it to call them. */
    if (calls_out || picked)
        retire(NULL, data);
    else
        free_script(data);
}

/* Runs a hook held by registry reference with the script's settings. */
static void call_settings_hook(struct lua_script *data, int ref, const char *hook, const char *operation)
{
    struct lua_script *prev_script = current_lua_script;
    current_lua_script = data;
    lua_script_lock(data);
    lua_State *script = data->script;

    lua_rawgeti(script, LUA_REGISTRYINDEX, ref);
    if (!ls_push_libvyn_obj(vyn_data_t, data->base.settings, false)) {
        lua_pop(script, 1);
    } else if (lua_pcall(script, 1, 0, 0) != 0) {
        script_warn(&data->base, "Failed to call %s for %s: %s", hook, operation, ls_error_text(script));
        lua_pop(script, 1);
    }

    lua_script_unlock(data);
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

    if (!s->loaded || data->get_properties == -1)
        return NULL;

    current_lua_script = data;
    lua_script_lock(data);
    lua_State *script = data->script;

    lua_rawgeti(script, LUA_REGISTRYINDEX, data->get_properties);
    if (lua_pcall(script, 0, 1, 0) != 0) {
        script_warn(s, "Failed to call %s for %s: %s", "script_properties", "vyn_lua_script_get_properties",
                    ls_error_text(script));
    } else if (!ls_hand_over_properties_(script, -1, &props, NULL, __func__, __LINE__)) {
        props = NULL;
    }
    lua_pop(script, 1);

    lua_script_unlock(data);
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
 * unloads, which stops this tick first. */
static void run_timers(uint64_t ts)
{
    struct lua_script_callback **due = NULL;
    size_t count = 0, capacity = 0;

    pthread_mutex_lock(&timer_mutex);
    struct script_timer *timer = first_timer;
    while (timer) {
        struct script_timer *next = timer->next;
        struct lua_script_callback *cb = lua_timer_cb(timer);

        if (script_callback_removed(&cb->base)) {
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
        if (!callback_begin(&entry, due[i]))
            continue;
        callback_call(&entry, 0, 0, "timer_cb", "timer_call");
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

    pthread_mutex_lock(&tick_mutex);
    pthread_mutex_lock(&timer_mutex);
    for (struct lua_script *data = first_tick_script; data; data = data->next_tick) {
        if (count == capacity) {
            capacity = capacity ? capacity * 2 : 8;
            due = brealloc(due, capacity * sizeof(*due));
        }
        due[count++] = data;
        data->frame_pins++;
    }
    pthread_mutex_unlock(&timer_mutex);
    pthread_mutex_unlock(&tick_mutex);

    for (size_t i = 0; i < count; i++) {
        struct lua_script *data = due[i];
        current_lua_script = data;
        lua_script_lock(data);
        lua_State *script = data->script;
        if (script && data->tick != -1) {
            lua_rawgeti(script, LUA_REGISTRYINDEX, data->tick);
            lua_pushnumber(script, (lua_Number)seconds);
            if (lua_pcall(script, 1, 0, 0) != 0) {
                script_warn(&data->base, "Failed to call %s for %s: %s", "tick", "lua_tick", ls_error_text(script));
                lua_pop(script, 1);
            }
        }
        lua_script_unlock(data);
    }
    current_lua_script = NULL;

    pthread_mutex_lock(&timer_mutex);
    for (size_t i = 0; i < count; i++)
        due[i]->frame_pins--;
    pthread_mutex_unlock(&timer_mutex);
    bfree(due);
}

static void lua_tick(void *param, float seconds)
{
    uint64_t ts = vyn_get_video_frame_time();
    (void)param;

    run_ticks(seconds);
    run_timers(ts);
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

bool vyn_lua_load(void)
{
    if (pthread_mutex_init(&tick_mutex, NULL) != 0)
        return false;
    if (pthread_mutex_init_recursive(&timer_mutex) != 0) {
        pthread_mutex_destroy(&tick_mutex);
        return false;
    }
    first_tick_script = NULL;
    first_timer = NULL;
    find_plugins_dir();
    vyn_add_tick_callback(lua_tick, NULL);
    return true;
}

void vyn_lua_stop_frames(void)
{
    vyn_remove_tick_callback(lua_tick, NULL);
}

void vyn_lua_unload(void)
{
    vyn_lua_stop_frames();
    free_retired();
    free_unregistered_source_types();
    first_tick_script = NULL;
    first_timer = NULL;
    pthread_mutex_destroy(&tick_mutex);
    pthread_mutex_destroy(&timer_mutex);
}
