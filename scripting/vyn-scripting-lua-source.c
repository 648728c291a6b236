/* Source types defined by Lua scripts. vynlua.vyn_register_source turns a
 * table into an engine source type whose callbacks are the trampolines
 * below; each finds the Lua function and the source's Lua value and calls
 * them inside the script that serves the type.
 *
 * The engine keeps a type for the life of the process, so one record per
 * type id lives until the engine frees it, and the library stays loaded. When its script unloads the type
 * is disabled and its sources lose their Lua values; when a script registers
 * the same id again (a reload), the record is adopted by the new state and
 * every source of the type still alive gets a new value from create.
 *
 * Locks, outermost first: the type list, a record's lock, the script's lock.
 * The list lock is never held while Lua runs. */

#include <string.h>

#include <core/vyn-properties.h>
#include <core/vyn-source.h>
#include <util/bmem.h>
#include <util/threading.h>

#include "vyn-scripting-lua.h"

enum source_func {
    FUNC_CREATE,
    FUNC_DESTROY,
    FUNC_GET_WIDTH,
    FUNC_GET_HEIGHT,
    FUNC_GET_DEFAULTS,
    FUNC_GET_PROPERTIES,
    FUNC_UPDATE,
    FUNC_ACTIVATE,
    FUNC_DEACTIVATE,
    FUNC_SHOW,
    FUNC_HIDE,
    FUNC_VIDEO_TICK,
    FUNC_VIDEO_RENDER,
    FUNC_SAVE,
    FUNC_LOAD,
    NUM_FUNCS
};

/* The table keys, in the order they are read. */
static const struct {
    const char *key;
    enum source_func func;
} func_keys[NUM_FUNCS] = {
    {"create", FUNC_CREATE},
    {"destroy", FUNC_DESTROY},
    {"get_width", FUNC_GET_WIDTH},
    {"get_height", FUNC_GET_HEIGHT},
    {"get_properties", FUNC_GET_PROPERTIES},
    {"update", FUNC_UPDATE},
    {"activate", FUNC_ACTIVATE},
    {"deactivate", FUNC_DEACTIVATE},
    {"show", FUNC_SHOW},
    {"hide", FUNC_HIDE},
    {"video_tick", FUNC_VIDEO_TICK},
    {"video_render", FUNC_VIDEO_RENDER},
    {"save", FUNC_SAVE},
    {"load", FUNC_LOAD},
    {"get_defaults", FUNC_GET_DEFAULTS},
};

static const char *func_name(enum source_func func)
{
    for (size_t i = 0; i < NUM_FUNCS; i++) {
        if (func_keys[i].func == func)
            return func_keys[i].key;
    }
    return "";
}

struct lua_source_data;

/* One record per type id; the engine's type data. Served exactly while
 * `state` is set; unserved, every reference is -1. */
struct lua_source_def {
    struct lua_script *script;
    lua_State *state;
    const char *id;
    const char *name;
    int func[NUM_FUNCS];
    pthread_mutex_t mutex;
    struct lua_source_data *sources;
    struct lua_source_def *next;
    struct lua_source_def **p_prev_next;
    /* Whether the engine has the type: a record is listed before its first
     * valid table arrives. */
    bool registered;
};

/* One per live source of a script type; the engine's source data. */
struct lua_source_data {
    vyn_source_t *source;
    struct lua_source_def *def;
    int ref;
    /* What the source's value given to create lives under: it ends with
     * the source's Lua value. */
    vyn_script_lease_t lease;
    struct lua_source_data *next;
    struct lua_source_data **p_prev_next;
};

/* Lives as long as the records, which the engine may free after the library
 * has unloaded. */
static pthread_mutex_t lua_source_def_mutex = PTHREAD_MUTEX_INITIALIZER;
static struct lua_source_def *first_source_def = NULL;

static void source_type_unload(struct lua_source_def *def)
{
    for (size_t i = 0; i < NUM_FUNCS; i++) {
        if (def->func[i] != -1)
            luaL_unref(def->state, LUA_REGISTRYINDEX, def->func[i]);
        def->func[i] = -1;
    }
}

/* ---------------------------------------------------------------------------
 * Calls into the serving script */

struct source_call {
    struct script_call call;
    struct lua_source_def *def;
    /* The serving script, its state and the type's name when the call
     * began: a script left behind meanwhile loses the type, not the call. */
    struct lua_script *data;
    lua_State *script;
    const char *name;
    struct lua_script *prev_script;
    int top;
    enum source_func func;
    /* What the call's arguments are lent under: it ends with the call. */
    vyn_script_lease_t lease;
};

/* When the record is served and has the function: makes its script current,
 * enters it (the record's lock is held only until then, so an unload that
 * gives the script up can still take the type from it) and pushes the
 * function. Otherwise returns false with nothing held. */
static bool source_call_begin(struct source_call *call, struct lua_source_def *def, enum source_func func)
{
    pthread_mutex_lock(&def->mutex);
    if (!def->state || def->func[func] == -1) {
        pthread_mutex_unlock(&def->mutex);
        return false;
    }
    call->def = def;
    call->func = func;
    call->data = def->script;
    call->script = def->state;
    call->name = def->name ? def->name : "";
    int ref = def->func[func];
    call->prev_script = current_lua_script;
    current_lua_script = call->data;
    if (!lua_call_begin(call->data, &call->call, NULL, func_name(func), SCRIPT_CALL)) {
        current_lua_script = call->prev_script;
        pthread_mutex_unlock(&def->mutex);
        return false;
    }
    pthread_mutex_unlock(&def->mutex);
    call->top = lua_gettop(call->script);
    call->lease = vyn_script_lease_begin(call->data->lease, NULL);
    lua_rawgeti(call->script, LUA_REGISTRYINDEX, ref);
    return true;
}

static bool push_value(struct source_call *call, struct lua_source_data *ld)
{
    lua_rawgeti(call->script, LUA_REGISTRYINDEX, ld->ref);
    return true;
}

static bool push_object(struct source_call *call, const char *type, void *obj)
{
    return ls_push_leased_(call->script, type, obj, call->lease, call->def->id, __func__, __LINE__);
}

static bool source_call_run(struct source_call *call, int args, int results)
{
    if (lua_pcall(call->script, args, results, 0) != 0) {
        script_warn(&call->data->base, "Failed to call %s for %s: %s", func_name(call->func), call->name,
                    ls_error_text(call->script));
        lua_pop(call->script, 1);
        return false;
    }
    return true;
}

static void source_call_end(struct source_call *call)
{
    vyn_script_lease_end(call->lease);
    lua_settop(call->script, call->top);
    lua_call_end(call->data, &call->call, call->script);
    current_lua_script = call->prev_script;
}

/* Calls a function that takes the source's value and, when `type` is set,
 * one engine object. */
static void call_with_value(struct lua_source_data *ld, enum source_func func, const char *type, void *obj)
{
    struct source_call call;
    if (!ld || !source_call_begin(&call, ld->def, func))
        return;
    push_value(&call, ld);
    if (!type || push_object(&call, type, obj))
        source_call_run(&call, type ? 2 : 1, 0);
    source_call_end(&call);
}

/* ---------------------------------------------------------------------------
 * Trampolines */

static const char *vyn_lua_source_get_name(void *type_data)
{
    struct lua_source_def *def = type_data;
    return def->name;
}

static void link_source(struct lua_source_def *def, struct lua_source_data *ld)
{
    ld->next = def->sources;
    if (ld->next)
        ld->next->p_prev_next = &ld->next;
    ld->p_prev_next = &def->sources;
    def->sources = ld;
}

static void unlink_source(struct lua_source_data *ld)
{
    if (!ld->p_prev_next)
        return;
    if (ld->next)
        ld->next->p_prev_next = ld->p_prev_next;
    *ld->p_prev_next = ld->next;
    ld->next = NULL;
    ld->p_prev_next = NULL;
}

static void *vyn_lua_source_create(vyn_data_t *settings, vyn_source_t *source)
{
    struct lua_source_def *def = vyn_source_get_type_data(source);
    struct lua_source_data *ld = NULL;
    struct source_call call;

    if (!def || !source_call_begin(&call, def, FUNC_CREATE))
        return NULL;
    /* The script may keep the source's value with the source's own. */
    vyn_script_lease_t source_lease = vyn_script_lease_begin(call.data->lease, source);
    if (push_object(&call, "vyn_data_t *", settings) &&
        ls_push_leased_(call.script, "vyn_source_t *", source, source_lease, def->id, __func__, __LINE__) &&
        source_call_run(&call, 2, 1) && !lua_isnil(call.script, -1)) {
        ld = bzalloc(sizeof(*ld));
        ld->source = source;
        ld->def = def;
        ld->lease = source_lease;
        source_lease = VYN_SCRIPT_NO_LEASE;
        ld->ref = luaL_ref(call.script, LUA_REGISTRYINDEX);
    }
    vyn_script_lease_end(source_lease);
    lua_State *state = call.script;
    source_call_end(&call);

    /* Listed once out of the script: the record's lock goes first. A type
     * its script lost meanwhile keeps the source without a value. */
    if (ld) {
        pthread_mutex_lock(&def->mutex);
        if (def->state != state)
            ld->ref = -1;
        link_source(def, ld);
        pthread_mutex_unlock(&def->mutex);
    }
    return ld;
}

/* The source leaves its type's list first, so no unload reaches it while
 * its destroy function runs. */
static void vyn_lua_source_destroy(void *data)
{
    struct lua_source_data *ld = data;
    struct lua_source_def *def;
    struct source_call call;

    if (!ld)
        return;
    def = ld->def;
    pthread_mutex_lock(&def->mutex);
    unlink_source(ld);
    lua_State *state = def->state;
    int ref = ld->ref;
    pthread_mutex_unlock(&def->mutex);

    if (ref != -1 && source_call_begin(&call, def, FUNC_DESTROY)) {
        if (call.script == state) {
            lua_rawgeti(call.script, LUA_REGISTRYINDEX, ref);
            source_call_run(&call, 1, 0);
        }
        source_call_end(&call);
    }
    /* The value goes from the state that holds it, while it is served. */
    pthread_mutex_lock(&def->mutex);
    if (ref != -1 && def->state == state && state) {
        struct lua_script *owner = def->script;
        if (lua_script_lock_within(owner, "a source's value stays", false)) {
            luaL_unref(state, LUA_REGISTRYINDEX, ref);
            lua_script_unlock(owner);
        }
    }
    pthread_mutex_unlock(&def->mutex);
    vyn_script_lease_end(ld->lease);
    bfree(ld);
}

static uint32_t get_size(void *data, enum source_func func)
{
    struct lua_source_data *ld = data;
    struct source_call call;
    uint32_t size = 0;

    if (!ld || !source_call_begin(&call, ld->def, func))
        return 0;
    push_value(&call, ld);
    if (source_call_run(&call, 1, 1))
        size = (uint32_t)lua_tointeger(call.script, -1);
    source_call_end(&call);
    return size;
}

static uint32_t vyn_lua_source_get_width(void *data)
{
    return get_size(data, FUNC_GET_WIDTH);
}

static uint32_t vyn_lua_source_get_height(void *data)
{
    return get_size(data, FUNC_GET_HEIGHT);
}

static void vyn_lua_source_get_defaults(void *type_data, vyn_data_t *settings)
{
    struct source_call call;
    if (!type_data || !source_call_begin(&call, type_data, FUNC_GET_DEFAULTS))
        return;
    if (push_object(&call, "vyn_data_t *", settings))
        source_call_run(&call, 1, 0);
    source_call_end(&call);
}

static vyn_properties_t *vyn_lua_source_get_properties(void *data)
{
    struct lua_source_data *ld = data;
    struct source_call call;
    vyn_properties_t *props = NULL;

    if (!ld || !source_call_begin(&call, ld->def, FUNC_GET_PROPERTIES))
        return NULL;
    push_value(&call, ld);
    if (source_call_run(&call, 1, 1) &&
        !ls_hand_over_properties_(call.script, -1, &props, ld->def->id, __func__, __LINE__))
        props = NULL;
    source_call_end(&call);
    return props;
}

static void vyn_lua_source_update(void *data, vyn_data_t *settings)
{
    call_with_value(data, FUNC_UPDATE, "vyn_data_t *", settings);
}

static void vyn_lua_source_activate(void *data)
{
    call_with_value(data, FUNC_ACTIVATE, NULL, NULL);
}

static void vyn_lua_source_deactivate(void *data)
{
    call_with_value(data, FUNC_DEACTIVATE, NULL, NULL);
}

static void vyn_lua_source_show(void *data)
{
    call_with_value(data, FUNC_SHOW, NULL, NULL);
}

static void vyn_lua_source_hide(void *data)
{
    call_with_value(data, FUNC_HIDE, NULL, NULL);
}

static void vyn_lua_source_video_tick(void *data, float seconds)
{
    struct lua_source_data *ld = data;
    struct source_call call;
    if (!ld || !source_call_begin(&call, ld->def, FUNC_VIDEO_TICK))
        return;
    push_value(&call, ld);
    lua_pushnumber(call.script, (lua_Number)seconds);
    source_call_run(&call, 2, 0);
    source_call_end(&call);
}

static void vyn_lua_source_video_render(void *data, gs_effect_t *effect)
{
    call_with_value(data, FUNC_VIDEO_RENDER, "gs_effect_t *", effect);
}

static void vyn_lua_source_save(void *data, vyn_data_t *settings)
{
    call_with_value(data, FUNC_SAVE, "vyn_data_t *", settings);
}

static void vyn_lua_source_load(void *data, vyn_data_t *settings)
{
    call_with_value(data, FUNC_LOAD, "vyn_data_t *", settings);
}

static void unlink_type(struct lua_source_def *def)
{
    if (!def->p_prev_next)
        return;
    if (def->next)
        def->next->p_prev_next = def->p_prev_next;
    *def->p_prev_next = def->next;
    def->next = NULL;
    def->p_prev_next = NULL;
}

/* The engine frees the record: it leaves the type list first, so no later
 * registration or unload reaches it. */
static void vyn_lua_source_free_type_data(void *type_data)
{
    struct lua_source_def *def = type_data;

    pthread_mutex_lock(&lua_source_def_mutex);
    unlink_type(def);
    pthread_mutex_unlock(&lua_source_def_mutex);

    pthread_mutex_lock(&def->mutex);
    if (def->state) {
        struct lua_script *prev_script = current_lua_script;
        current_lua_script = def->script;
        if (lua_script_lock_within(def->script, "its source type's functions stay", false)) {
            source_type_unload(def);
            lua_script_unlock(def->script);
        }
        current_lua_script = prev_script;
        def->state = NULL;
    }
    pthread_mutex_unlock(&def->mutex);
    pthread_mutex_destroy(&def->mutex);
    bfree(def);
}

/* ---------------------------------------------------------------------------
 * Registration */

static void register_new_type(struct lua_source_def *def, enum vyn_source_type type, uint32_t output_flags)
{
    struct vyn_source_info info = {0};

    info.id = def->id;
    info.type = type;
    info.output_flags = output_flags;
    info.get_name = vyn_lua_source_get_name;
    info.create = vyn_lua_source_create;
    info.destroy = vyn_lua_source_destroy;
    info.get_width = vyn_lua_source_get_width;
    info.get_height = vyn_lua_source_get_height;
    info.get_defaults = vyn_lua_source_get_defaults;
    info.get_properties = vyn_lua_source_get_properties;
    info.update = vyn_lua_source_update;
    info.activate = vyn_lua_source_activate;
    info.deactivate = vyn_lua_source_deactivate;
    info.show = vyn_lua_source_show;
    info.hide = vyn_lua_source_hide;
    info.video_tick = vyn_lua_source_video_tick;
    info.video_render = vyn_lua_source_video_render;
    info.save = vyn_lua_source_save;
    info.load = vyn_lua_source_load;
    info.type_data = def;
    info.free_type_data = vyn_lua_source_free_type_data;
    scripting_keep_loaded();
    vyn_register_source_s(&info, sizeof(info));
    def->registered = true;
}

/* Every live source of an adopted type gets a new value from create. */
static void recreate_sources(lua_State *script, struct lua_source_def *def)
{
    for (struct lua_source_data *ld = def->sources; ld && def->func[FUNC_CREATE] != -1; ld = ld->next) {
        vyn_data_t *settings = vyn_source_get_settings(ld->source);
        int top = lua_gettop(script);
        vyn_script_lease_t call_lease = vyn_script_lease_begin(def->script->lease, NULL);
        vyn_script_lease_end(ld->lease);
        ld->lease = vyn_script_lease_begin(def->script->lease, ld->source);
        lua_rawgeti(script, LUA_REGISTRYINDEX, def->func[FUNC_CREATE]);
        if (ls_push_leased_(script, "vyn_data_t *", settings, call_lease, def->id, __func__, __LINE__) &&
            ls_push_leased_(script, "vyn_source_t *", ld->source, ld->lease, def->id, __func__, __LINE__)) {
            if (lua_pcall(script, 2, 1, 0) != 0) {
                script_warn(&def->script->base, "Failed to call %s for %s: %s", "create", def->name,
                            ls_error_text(script));
            } else if (!lua_isnil(script, -1)) {
                lua_pushvalue(script, -1);
                ld->ref = luaL_ref(script, LUA_REGISTRYINDEX);
            }
        }
        lua_settop(script, top);
        vyn_script_lease_end(call_lease);
        vyn_data_release(settings);
    }
}

/* The record of the id, listed (unserved and unregistered) when new; null
 * when no lock can be made for it. */
static struct lua_source_def *find_or_add_type(const char *id)
{
    struct lua_source_def *def;

    pthread_mutex_lock(&lua_source_def_mutex);
    for (def = first_source_def; def; def = def->next) {
        if (def->id == id)
            break;
    }
    if (!def) {
        def = bzalloc(sizeof(*def));
        if (pthread_mutex_init_recursive(&def->mutex) != 0) {
            bfree(def);
            def = NULL;
        } else {
            def->id = id;
            for (size_t i = 0; i < NUM_FUNCS; i++)
                def->func[i] = -1;
            def->next = first_source_def;
            if (def->next)
                def->next->p_prev_next = &def->next;
            def->p_prev_next = &first_source_def;
            first_source_def = def;
        }
    }
    pthread_mutex_unlock(&lua_source_def_mutex);
    return def;
}

void free_unregistered_source_types(void)
{
    pthread_mutex_lock(&lua_source_def_mutex);
    struct lua_source_def *def = first_source_def;
    while (def) {
        struct lua_source_def *next = def->next;
        if (!def->registered) {
            unlink_type(def);
            pthread_mutex_destroy(&def->mutex);
            bfree(def);
        }
        def = next;
    }
    pthread_mutex_unlock(&lua_source_def_mutex);
}

static int vyn_lua_register_source(lua_State *script)
{
    struct lua_source_def *def = NULL;
    const char *id;
    const char *name;
    int func[NUM_FUNCS];

    if (lua_gettop(script) != 1) {
        blog(LOG_WARNING, "[Lua] Wrong number of parameters for %s", "vyn_lua_register_source");
        return 0;
    }
    if (!lua_istable(script, 1)) {
        blog(LOG_WARNING, "[Lua] Wrong parameter type for parameter %d of %s", 1, "vyn_lua_register_source");
        return 0;
    }
    if (!current_lua_script)
        return 0;

    lua_getfield(script, 1, "id");
    if (!lua_isstring(script, -1)) {
        lua_pop(script, 1);
        blog(LOG_WARNING, "[Lua] %s: no item '%s' of type %s", "vyn_lua_register_source", "id", "string");
        return 0;
    }
    id = cstrcache_get(lua_tostring(script, -1));
    lua_pop(script, 1);
    if (!*id)
        return 0;

    /* The list and the record are locked before the script's lock. */
    struct script_lock_release release;
    script_lock_release_begin(&release);
    def = find_or_add_type(id);
    if (def)
        pthread_mutex_lock(&def->mutex);
    if (!script_lock_release_end(&release)) {
        if (def)
            pthread_mutex_unlock(&def->mutex);
        return script_unloaded_error(script);
    }
    if (!def)
        return 0;
    if (def->state) {
        pthread_mutex_unlock(&def->mutex);
        return 0;
    }

    lua_getfield(script, 1, "type");
    enum vyn_source_type type = (enum vyn_source_type)lua_tointeger(script, -1);
    lua_pop(script, 1);
    lua_getfield(script, 1, "output_flags");
    uint32_t output_flags = (uint32_t)lua_tointeger(script, -1);
    lua_pop(script, 1);

    name = def->name;
    lua_getfield(script, 1, "get_name");
    if (lua_pcall(script, 0, 1, 0) == 0 && lua_isstring(script, -1))
        name = cstrcache_get(lua_tostring(script, -1));
    lua_pop(script, 1);

    if (!name || !*name || !output_flags) {
        pthread_mutex_unlock(&def->mutex);
        return 0;
    }

    for (size_t i = 0; i < NUM_FUNCS; i++) {
        int *ref = &func[func_keys[i].func];
        lua_getfield(script, 1, func_keys[i].key);
        *ref = -1;
        if (lua_isfunction(script, -1)) {
            *ref = luaL_ref(script, LUA_REGISTRYINDEX);
            continue;
        }
        if (!lua_isnil(script, -1))
            blog(LOG_WARNING, "[Lua] %s: item '%s' is not a function", "vyn_lua_register_source", func_keys[i].key);
        lua_pop(script, 1);
    }

    def->script = current_lua_script;
    def->state = current_lua_script->script;
    def->name = name;
    memcpy(def->func, func, sizeof(func));
    if (!def->registered) {
        register_new_type(def, type, output_flags);
    } else {
        vyn_enable_source_type(id, true);
        recreate_sources(script, def);
    }
    pthread_mutex_unlock(&def->mutex);
    return 0;
}

void add_lua_source_functions(lua_State *script)
{
    lua_getglobal(script, "vynlua");
    lua_pushcfunction(script, vyn_lua_register_source);
    lua_setfield(script, -2, "vyn_register_source");
    lua_pop(script, 1);
}

/* ---------------------------------------------------------------------------
 * Unload */

/* A script given up loses its types without a call into its state: their
 * functions and the sources' values stay in the state, unused. */
static void leave_type(struct lua_source_def *def)
{
    vyn_enable_source_type(def->id, false);
    for (struct lua_source_data *ld = def->sources; ld; ld = ld->next) {
        ld->ref = -1;
        vyn_script_lease_end(ld->lease);
        ld->lease = VYN_SCRIPT_NO_LEASE;
    }
    for (size_t i = 0; i < NUM_FUNCS; i++)
        def->func[i] = -1;
    def->state = NULL;
}

bool undef_lua_script_sources(struct lua_script *data, lua_State *state)
{
    bool undone = !script_left_behind(&data->base);
    pthread_mutex_lock(&lua_source_def_mutex);
    for (struct lua_source_def *def = first_source_def; def; def = def->next) {
        pthread_mutex_lock(&def->mutex);
        if (!state || def->state != state) {
            pthread_mutex_unlock(&def->mutex);
            continue;
        }
        if (!undone || !lua_script_lock_within(data, "the script is left behind, not unloaded", true)) {
            undone = false;
            leave_type(def);
            pthread_mutex_unlock(&def->mutex);
            continue;
        }
        struct lua_script *prev_script = current_lua_script;
        struct script_call call;
        current_lua_script = data;
        script_call_begin(&call, &data->base, NULL, "destroy", SCRIPT_CALL);
        vyn_enable_source_type(def->id, false);
        for (struct lua_source_data *ld = def->sources; ld; ld = ld->next) {
            int top = lua_gettop(state);
            if (def->func[FUNC_DESTROY] != -1) {
                lua_rawgeti(state, LUA_REGISTRYINDEX, def->func[FUNC_DESTROY]);
                lua_rawgeti(state, LUA_REGISTRYINDEX, ld->ref);
                if (lua_pcall(state, 1, 0, 0) != 0)
                    script_warn(&data->base, "Failed to call %s for %s: %s", "destroy", def->name,
                                ls_error_text(state));
            }
            lua_settop(state, top);
            if (ld->ref != -1)
                luaL_unref(state, LUA_REGISTRYINDEX, ld->ref);
            ld->ref = -1;
            vyn_script_lease_end(ld->lease);
            ld->lease = VYN_SCRIPT_NO_LEASE;
        }
        source_type_unload(def);
        def->state = NULL;
        lua_call_end(data, &call, state);
        current_lua_script = prev_script;
        pthread_mutex_unlock(&def->mutex);
    }
    pthread_mutex_unlock(&lua_source_def_mutex);
    return undone;
}
