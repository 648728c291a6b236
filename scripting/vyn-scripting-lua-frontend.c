/* The front-end functions of the "vynlua" table: scenes, transitions, scene
 * collections and profiles of the main window, and front-end event and save
 * callbacks.
 *
 * Most front-end operations run on the main window's thread and wait for it
 * when called from another one (a script's tick, a timer, a hotkey on the
 * deferred-call thread). Meanwhile the main window may deliver an event or a
 * save to the same script, which needs the script's lock: every front-end
 * call is therefore made without that lock, and the lock is taken again, as
 * deep as before, once the call returns. A script unloaded meanwhile is not
 * entered again: the call raises a Lua error in the old state, which is kept
 * open until the library unloads.
 *
 * Event and save registrations are callback records (no kind data). The
 * record is the private data of its front-end registration, so the same
 * function added twice is called twice. Registration happens on the
 * deferred-call thread; a removed record unregisters itself at its next
 * event or save without calling Lua. */

#include <graphics/graphics.h>
#include <util/bmem.h>
#include <vyn-frontend-api.h>

#include "vyn-scripting-lua.h"

/* ---------------------------------------------------------------------------
 * Calls that wait for the main window
 *
 * The main window's thread enters the graphics context for much of its work
 * (a scene added to the list, a projector updated). A script's callback may
 * run inside that context (a source's function on the graphics thread), so
 * a front-end call leaves the context for as long as it waits, as deep as
 * this thread holds it, after the script's lock; both are taken again in the
 * order the graphics thread takes them: the context, then the script. */

struct frontend_call {
    struct script_lock_release lock;
    graphics_t *graphics;
    unsigned depth;
};

static void frontend_call_begin(struct frontend_call *call)
{
    script_lock_release_begin(&call->lock);
    call->graphics = gs_get_context();
    call->depth = 0;
    while (gs_get_context()) {
        gs_leave_context();
        call->depth++;
    }
}

static bool frontend_call_end(struct frontend_call *call)
{
    for (unsigned i = 0; i < call->depth; i++)
        gs_enter_context(call->graphics);
    return script_lock_release_end(&call->lock);
}

/* ---------------------------------------------------------------------------
 * Lists as tables */

static void push_name_list(lua_State *script, char **names)
{
    lua_newtable(script);
    if (!names)
        return;
    for (int i = 0; names[i]; i++) {
        lua_pushstring(script, names[i]);
        lua_rawseti(script, -2, i + 1);
    }
    bfree(names);
}

/* Each entry keeps the reference the list gave it; an entry that cannot be
 * pushed is released. */
static void push_source_list(lua_State *script, struct vyn_frontend_source_list *list)
{
    lua_newtable(script);
    for (size_t i = 0; i < list->count; i++) {
        if (!ls_push_libvyn_obj(vyn_source_t, list->array[i], true)) {
            vyn_source_release(list->array[i]);
            continue;
        }
        lua_rawseti(script, -2, (int)lua_objlen(script, -2) + 1);
    }
    bfree(list->array);
}

typedef char **(*name_list_func)(void);
typedef void (*source_list_func)(struct vyn_frontend_source_list *list);
typedef vyn_source_t *(*source_func)(void);
typedef char *(*string_func)(void);

static int get_name_list(lua_State *script, name_list_func get)
{
    struct frontend_call call;
    frontend_call_begin(&call);
    char **names = get();
    if (!frontend_call_end(&call)) {
        bfree(names);
        return script_unloaded_error(script);
    }
    push_name_list(script, names);
    return 1;
}

static int get_source_list(lua_State *script, source_list_func get)
{
    struct vyn_frontend_source_list list = {0};
    struct frontend_call call;
    frontend_call_begin(&call);
    get(&list);
    if (!frontend_call_end(&call)) {
        vyn_frontend_source_list_free(&list);
        return script_unloaded_error(script);
    }
    push_source_list(script, &list);
    return 1;
}

/* The source carries a new reference that the script releases. */
static int get_source(lua_State *script, source_func get)
{
    struct frontend_call call;
    frontend_call_begin(&call);
    vyn_source_t *source = get();
    if (!frontend_call_end(&call)) {
        vyn_source_release(source);
        return script_unloaded_error(script);
    }
    if (!ls_push_libvyn_obj(vyn_source_t, source, true)) {
        vyn_source_release(source);
        return 0;
    }
    return 1;
}

static int get_string(lua_State *script, string_func get)
{
    struct frontend_call call;
    frontend_call_begin(&call);
    char *text = get();
    if (!frontend_call_end(&call)) {
        bfree(text);
        return script_unloaded_error(script);
    }
    if (text)
        lua_pushstring(script, text);
    else
        lua_pushnil(script);
    bfree(text);
    return 1;
}

/* Argument 1 as a source; nil or a value that is no source passes null. */
static int set_source(lua_State *script, void (*set)(vyn_source_t *source))
{
    size_t holds = vyn_script_holds_mark();
    vyn_source_t *source = NULL;
    if (!ls_get_libvyn_obj(vyn_source_t, 1, &source))
        source = NULL;

    struct frontend_call call;
    frontend_call_begin(&call);
    set(source);
    bool ended = frontend_call_end(&call);
    vyn_script_holds_release(holds);
    return ended ? 0 : script_unloaded_error(script);
}

/* Argument 1 as a name: a string, or a number as text. */
static int set_name(lua_State *script, void (*set)(const char *name))
{
    if (!lua_isstring(script, 1))
        return 0;
    const char *name = lua_tostring(script, 1);

    struct frontend_call call;
    frontend_call_begin(&call);
    set(name);
    return frontend_call_end(&call) ? 0 : script_unloaded_error(script);
}

/* ---------------------------------------------------------------------------
 * Scenes and transitions */

static int get_scene_names(lua_State *script)
{
    return get_name_list(script, vyn_frontend_get_scene_names);
}

static int get_scenes(lua_State *script)
{
    return get_source_list(script, vyn_frontend_get_scenes);
}

static int get_current_scene(lua_State *script)
{
    return get_source(script, vyn_frontend_get_current_scene);
}

static int set_current_scene(lua_State *script)
{
    return set_source(script, vyn_frontend_set_current_scene);
}

static int get_transitions(lua_State *script)
{
    return get_source_list(script, vyn_frontend_get_transitions);
}

static int get_current_transition(lua_State *script)
{
    return get_source(script, vyn_frontend_get_current_transition);
}

static int set_current_transition(lua_State *script)
{
    return set_source(script, vyn_frontend_set_current_transition);
}

static int get_transition_duration(lua_State *script)
{
    struct frontend_call call;
    frontend_call_begin(&call);
    int duration = vyn_frontend_get_transition_duration();
    if (!frontend_call_end(&call))
        return script_unloaded_error(script);
    lua_pushinteger(script, duration);
    return 1;
}

/* Only a number or a numeric string sets the duration. */
static int set_transition_duration(lua_State *script)
{
    if (!lua_isnumber(script, 1))
        return 0;
    int duration = (int)lua_tointeger(script, 1);

    struct frontend_call call;
    frontend_call_begin(&call);
    vyn_frontend_set_transition_duration(duration);
    return frontend_call_end(&call) ? 0 : script_unloaded_error(script);
}

/* ---------------------------------------------------------------------------
 * Scene collections and profiles */

static int get_scene_collections(lua_State *script)
{
    return get_name_list(script, vyn_frontend_get_scene_collections);
}

static int get_current_scene_collection(lua_State *script)
{
    return get_string(script, vyn_frontend_get_current_scene_collection);
}

static int set_current_scene_collection(lua_State *script)
{
    return set_name(script, vyn_frontend_set_current_scene_collection);
}

static int get_profiles(lua_State *script)
{
    return get_name_list(script, vyn_frontend_get_profiles);
}

static int get_current_profile(lua_State *script)
{
    return get_string(script, vyn_frontend_get_current_profile);
}

static int set_current_profile(lua_State *script)
{
    return set_name(script, vyn_frontend_set_current_profile);
}

/* ---------------------------------------------------------------------------
 * Event callbacks */

static void frontend_event_callback(enum vyn_frontend_event event, void *priv)
{
    struct lua_script_callback *cb = priv;
    struct callback_entry entry;

    if (script_callback_gone(&cb->base)) {
        vyn_frontend_remove_event_callback(frontend_event_callback, cb);
        return;
    }
    if (!callback_begin(&entry, cb, "frontend_event_callback"))
        return;
    lua_pushinteger(entry.script, (lua_Integer)event);
    callback_call(&entry, 1, 0, "frontend API");
    callback_end(&entry);
}

static void add_event_callback_defer(void *p_cb)
{
    struct lua_script_callback *cb = p_cb;
    if (!script_callback_gone(&cb->base))
        vyn_frontend_add_event_callback(frontend_event_callback, cb);
}

static void withdraw_event_callback(struct script_callback *cb)
{
    vyn_frontend_remove_event_callback(frontend_event_callback, cb);
}

static int remove_event_callback(lua_State *script)
{
    return remove_callback_of_param(script, "remove_event_callback");
}

static int add_event_callback(lua_State *script)
{
    return add_deferred_callback(script, "add_event_callback", add_event_callback_defer, withdraw_event_callback);
}

/* ---------------------------------------------------------------------------
 * Save callbacks */

static void frontend_save_callback(vyn_data_t *save_data, bool saving, void *priv)
{
    struct lua_script_callback *cb = priv;
    struct callback_entry entry;

    if (script_callback_gone(&cb->base)) {
        vyn_frontend_remove_save_callback(frontend_save_callback, cb);
        return;
    }
    if (!callback_begin(&entry, cb, "frontend_save_callback"))
        return;
    if (ls_push_leased_(entry.script, "vyn_data_t *", save_data, entry.lease, NULL, __func__, __LINE__)) {
        lua_pushboolean(entry.script, saving);
        callback_call(&entry, 2, 0, "frontend API");
    }
    callback_end(&entry);
}

static void add_save_callback_defer(void *p_cb)
{
    struct lua_script_callback *cb = p_cb;
    if (!script_callback_gone(&cb->base))
        vyn_frontend_add_save_callback(frontend_save_callback, cb);
}

static void withdraw_save_callback(struct script_callback *cb)
{
    vyn_frontend_remove_save_callback(frontend_save_callback, cb);
}

static int remove_save_callback(lua_State *script)
{
    return remove_callback_of_param(script, "remove_save_callback");
}

static int add_save_callback(lua_State *script)
{
    return add_deferred_callback(script, "add_save_callback", add_save_callback_defer, withdraw_save_callback);
}

/* ------------------------------------------------------------------------- */

void add_lua_frontend_funcs(lua_State *script)
{
    static const luaL_Reg functions[] = {
        {"vyn_frontend_get_scene_names", get_scene_names},
        {"vyn_frontend_get_scenes", get_scenes},
        {"vyn_frontend_get_current_scene", get_current_scene},
        {"vyn_frontend_set_current_scene", set_current_scene},
        {"vyn_frontend_get_transitions", get_transitions},
        {"vyn_frontend_get_current_transition", get_current_transition},
        {"vyn_frontend_set_current_transition", set_current_transition},
        {"vyn_frontend_get_transition_duration", get_transition_duration},
        {"vyn_frontend_set_transition_duration", set_transition_duration},
        {"vyn_frontend_get_scene_collections", get_scene_collections},
        {"vyn_frontend_get_current_scene_collection", get_current_scene_collection},
        {"vyn_frontend_set_current_scene_collection", set_current_scene_collection},
        {"vyn_frontend_get_profiles", get_profiles},
        {"vyn_frontend_get_current_profile", get_current_profile},
        {"vyn_frontend_set_current_profile", set_current_profile},
        {"vyn_frontend_remove_event_callback", remove_event_callback},
        {"vyn_frontend_add_event_callback", add_event_callback},
        {"vyn_frontend_remove_save_callback", remove_save_callback},
        {"vyn_frontend_add_save_callback", add_save_callback},
        {NULL, NULL},
    };

    add_vynlua_functions(script, functions);
}
