/* Finalizers of Lua scripts. LuaJIT runs a finalizer (__gc) with its hook
 * marked busy, so the instruction hook that stops a call past its limit
 * never reaches one: a finalizer that does not return would hold its thread,
 * and whoever called into the script on it, for good. So every Lua function
 * a script makes a finalizer of runs through run_finalizer, which lets the
 * hook run again first; a finalizer met in the rest of a stopped call does
 * not run at all.
 *
 * A script makes finalizers through the metatables of userdata (newproxy's
 * own, or those of other values), debug.setmetatable, and the ffi library's
 * gc and metatype. For a userdata, getmetatable and debug.getmetatable hand
 * out a stand-in of its metatable whose writes reach the metatable, a
 * finalizer wrapped; debug.setmetatable takes no userdata;
 * debug.getregistry, which holds every metatable, is not for scripts; and
 * ffi.gc and ffi.metatype wrap the finalizer they are given. The functions
 * these replace are kept in the registry, where scripts cannot reach them. */

#include <string.h>

#include "vyn-scripting-lua.h"

/* Registry keys: the stand-ins of metatables (weak values, keyed by the
 * metatable) and the functions replaced. */
static char stand_ins_key;
static char replaced_key;

/* LuaJIT keeps its hook marked busy while a hook runs, also through an error
 * the hook raises, and during a finalizer. A coroutine that ends with an
 * error clears the mark (LuaJIT assumes that no hook resumes one). */
static int raise_nothing(lua_State *script)
{
    lua_pushnil(script);
    return lua_error(script);
}

void lua_let_hook_run(lua_State *script)
{
    lua_State *thread = lua_newthread(script);
    lua_pushcfunction(thread, raise_nothing);
    lua_resume(thread, 0);
    lua_pop(script, 1);
}

/* A call of this thread, or one it runs inside, was stopped. */
static bool in_stopped_call(void)
{
    for (struct script_call *call = script_call_current(); call; call = call->outer) {
        if (__atomic_load_n(&call->stopped, __ATOMIC_ACQUIRE))
            return true;
    }
    return false;
}

/* The script's finalizer is the upvalue; its arguments are passed on. */
static int run_finalizer(lua_State *script)
{
    if (in_stopped_call())
        return 0;
    lua_let_hook_run(script);
    lua_pushvalue(script, lua_upvalueindex(1));
    lua_insert(script, 1);
    lua_call(script, lua_gettop(script) - 1, 0);
    return 0;
}

/* Pushes the value at idx, a Lua function wrapped in run_finalizer. */
static void push_finalizer(lua_State *script, int idx)
{
    lua_pushvalue(script, idx);
    if (lua_isfunction(script, -1) && !lua_iscfunction(script, -1))
        lua_pushcclosure(script, run_finalizer, 1);
}

static void push_replaced(lua_State *script, const char *name)
{
    lua_pushlightuserdata(script, &replaced_key);
    lua_rawget(script, LUA_REGISTRYINDEX);
    lua_getfield(script, -1, name);
    lua_remove(script, -2);
}

/* Calls the replaced function with this call's arguments. */
static int call_replaced(lua_State *script, const char *name)
{
    push_replaced(script, name);
    lua_insert(script, 1);
    lua_call(script, lua_gettop(script) - 1, LUA_MULTRET);
    return lua_gettop(script);
}

/* ---------------------------------------------------------------------------
 * Stand-ins of metatables */

/* stand_in[key] = value: the metatable (the stand-in's __index) gets it. */
static int stand_in_newindex(lua_State *script)
{
    lua_getmetatable(script, 1);
    lua_pushliteral(script, "__index");
    lua_rawget(script, -2);
    lua_pushvalue(script, 2);
    if (lua_type(script, 2) == LUA_TSTRING && strcmp(lua_tostring(script, 2), "__gc") == 0)
        push_finalizer(script, 3);
    else
        lua_pushvalue(script, 3);
    lua_settable(script, -3);
    return 0;
}

static bool is_stand_in(lua_State *script, int idx)
{
    if (!lua_istable(script, idx) || !lua_getmetatable(script, idx))
        return false;
    lua_pushliteral(script, "__newindex");
    lua_rawget(script, -2);
    bool stand_in = lua_tocfunction(script, -1) == stand_in_newindex;
    lua_pop(script, 2);
    return stand_in;
}

/* Replaces the metatable on top of the stack with its stand-in: an empty
 * table that reads through to it and writes to it, and whose own metatable
 * is hidden. */
static void replace_with_stand_in(lua_State *script)
{
    int mt = lua_gettop(script);
    lua_pushlightuserdata(script, &stand_ins_key);
    lua_rawget(script, LUA_REGISTRYINDEX);
    lua_pushvalue(script, mt);
    lua_rawget(script, -2);
    if (!lua_istable(script, -1)) {
        lua_pop(script, 1);
        lua_newtable(script);
        lua_createtable(script, 0, 3);
        lua_pushvalue(script, mt);
        lua_setfield(script, -2, "__index");
        lua_pushcfunction(script, stand_in_newindex);
        lua_setfield(script, -2, "__newindex");
        lua_pushboolean(script, 0);
        lua_setfield(script, -2, "__metatable");
        lua_setmetatable(script, -2);
        lua_pushvalue(script, mt);
        lua_pushvalue(script, -2);
        lua_rawset(script, -4);
    }
    lua_replace(script, mt);
    lua_settop(script, mt);
}

static int script_getmetatable(lua_State *script)
{
    luaL_checkany(script, 1);
    if (!lua_getmetatable(script, 1)) {
        lua_pushnil(script);
        return 1;
    }
    lua_pushliteral(script, "__metatable");
    lua_rawget(script, -2);
    if (!lua_isnil(script, -1))
        return 1;
    lua_pop(script, 1);
    if (lua_type(script, 1) == LUA_TUSERDATA)
        replace_with_stand_in(script);
    return 1;
}

static int script_debug_getmetatable(lua_State *script)
{
    luaL_checkany(script, 1);
    if (is_stand_in(script, 1)) {
        lua_pushboolean(script, 0);
        return 1;
    }
    if (!lua_getmetatable(script, 1)) {
        lua_pushnil(script);
        return 1;
    }
    if (lua_type(script, 1) == LUA_TUSERDATA)
        replace_with_stand_in(script);
    return 1;
}

static int script_debug_setmetatable(lua_State *script)
{
    if (lua_type(script, 1) == LUA_TUSERDATA && !lua_isnoneornil(script, 2))
        return luaL_error(script, "debug.setmetatable of a userdata is not available to scripts: the host keeps "
                                  "finalizers stoppable");
    return call_replaced(script, "setmetatable");
}

static int script_debug_getregistry(lua_State *script)
{
    return luaL_error(script, "debug.getregistry is not available to scripts: the host keeps finalizers stoppable");
}

/* ---------------------------------------------------------------------------
 * The ffi library's finalizers */

/* ffi.gc(cdata, finalizer) */
static int script_ffi_gc(lua_State *script)
{
    if (lua_gettop(script) >= 2) {
        push_finalizer(script, 2);
        lua_replace(script, 2);
    }
    return call_replaced(script, "gc");
}

/* ffi.metatype(ctype, metatable): LuaJIT reads a metatable that must not
 * change afterwards; it gets a copy with the finalizer wrapped. */
static int script_ffi_metatype(lua_State *script)
{
    if (lua_istable(script, 2)) {
        lua_getfield(script, 2, "__gc");
        bool script_finalizer = lua_isfunction(script, -1) && !lua_iscfunction(script, -1);
        lua_pop(script, 1);
        if (script_finalizer) {
            lua_newtable(script);
            for (lua_pushnil(script); lua_next(script, 2);) {
                lua_pushvalue(script, -2);
                lua_insert(script, -2);
                lua_rawset(script, -4);
            }
            lua_getfield(script, 2, "__gc");
            push_finalizer(script, -1);
            lua_setfield(script, -3, "__gc");
            lua_pop(script, 1);
            lua_replace(script, 2);
        }
    }
    return call_replaced(script, "metatype");
}

/* ---------------------------------------------------------------------------
 * A new state */

/* Moves table[name] (table at idx) into the registry's table at -1 and puts
 * the function in its place. */
static void replace_field(lua_State *script, int idx, const char *name, const char *key, lua_CFunction func)
{
    lua_getfield(script, idx, name);
    lua_setfield(script, -2, key);
    lua_pushcfunction(script, func);
    lua_setfield(script, idx, name);
}

void lua_watch_finalizers(lua_State *script)
{
    lua_pushlightuserdata(script, &stand_ins_key);
    lua_newtable(script);
    lua_createtable(script, 0, 1);
    lua_pushliteral(script, "v");
    lua_setfield(script, -2, "__mode");
    lua_setmetatable(script, -2);
    lua_rawset(script, LUA_REGISTRYINDEX);

    lua_pushlightuserdata(script, &replaced_key);
    lua_newtable(script);

    lua_pushcfunction(script, script_getmetatable);
    lua_setglobal(script, "getmetatable");

    lua_getglobal(script, "debug");
    if (lua_istable(script, -1)) {
        int debug = lua_gettop(script);
        lua_pushvalue(script, -2);
        lua_pushcfunction(script, script_debug_getmetatable);
        lua_setfield(script, debug, "getmetatable");
        replace_field(script, debug, "setmetatable", "setmetatable", script_debug_setmetatable);
        lua_pushcfunction(script, script_debug_getregistry);
        lua_setfield(script, debug, "getregistry");
        lua_pop(script, 1);
    }
    lua_pop(script, 1);

    lua_getglobal(script, "package");
    lua_getfield(script, -1, "loaded");
    lua_getfield(script, -1, "ffi");
    if (lua_istable(script, -1)) {
        int ffi = lua_gettop(script);
        lua_pushvalue(script, ffi - 3);
        replace_field(script, ffi, "gc", "gc", script_ffi_gc);
        replace_field(script, ffi, "metatype", "metatype", script_ffi_metatype);
        lua_pop(script, 1);
    }
    lua_pop(script, 3);

    lua_rawset(script, LUA_REGISTRYINDEX);
}
