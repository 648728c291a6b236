#pragma once

/* Engine objects as Lua values, shared by the binding module "vynlua" and
 * the library's own functions: SWIG's value (type, own, ptr) followed by the
 * value's lease (vyn-scripting-ownership.h). The module includes it after
 * its SWIG runtime; in the library it brings SWIG's runtime along. Every
 * value carries a metatable listed in the state's registry (SWIG's of its
 * class, or one of its own): a userdata of another module, whatever its
 * size, is no engine value. */

#include <lauxlib.h>
#include <lua.h>

#ifndef SWIG_RUNTIME_VERSION
/* In the library: SWIG's runtime, with the module's type table. */
#define SWIG_TYPE_TABLE vynlua
#include "swigluarun.h"
#endif

#include "vyn-scripting-ownership.h"

struct vyn_lua_value {
    swig_lua_userdata swig;
    vyn_script_lease_t lease;
};

/* The registry's set of the metatables of engine values, and the metatable
 * of values of a type without a class of SWIG's. */
#define VYN_LUA_VALUE_METATABLES "vyn.value_metatables"
#define VYN_LUA_VALUE_METATABLE "vyn.value_metatable"

/* Whether the table at idx is the metatable of engine values. */
static inline bool vyn_lua_is_value_metatable(lua_State *L, int idx)
{
    idx = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
    lua_getfield(L, LUA_REGISTRYINDEX, VYN_LUA_VALUE_METATABLES);
    bool listed = false;
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, idx);
        lua_rawget(L, -2);
        listed = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return listed;
}

/* The value at idx, or null for any other Lua value. */
static inline struct vyn_lua_value *vyn_lua_value_at(lua_State *L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || lua_objlen(L, idx) != sizeof(struct vyn_lua_value) ||
        !lua_getmetatable(L, idx))
        return NULL;
    bool ours = vyn_lua_is_value_metatable(L, -1);
    lua_pop(L, 1);
    return ours ? (struct vyn_lua_value *)lua_touserdata(L, idx) : NULL;
}

/* Whether the value at idx is a userdata that is no engine value (of
 * another module, or of SWIG's own making): nothing of it can be read. */
static inline bool vyn_lua_foreign_userdata(lua_State *L, int idx)
{
    return lua_type(L, idx) == LUA_TUSERDATA && !vyn_lua_value_at(L, idx);
}

static inline bool vyn_lua_value_gone(lua_State *L, int idx)
{
    struct vyn_lua_value *value = vyn_lua_value_at(L, idx);
    return value && vyn_script_gone(value->swig.own, value->swig.ptr, value->lease);
}

/* Holds the value at idx for the running call (vyn_script_lease_hold):
 * false when its holder let go of it. Anything else holds nothing. */
static inline bool vyn_lua_value_hold(lua_State *L, int idx)
{
    struct vyn_lua_value *value = vyn_lua_value_at(L, idx);
    if (!value || !value->swig.ptr || value->swig.own || !vyn_script_has_lease(value->lease))
        return true;
    return vyn_script_lease_hold(value->lease);
}

/* A structure the binding made (or a part of one): what it lends may point
 * into it. */
static inline bool vyn_lua_value_is_struct(struct vyn_lua_value *value)
{
    return value->swig.type && value->swig.type->clientdata;
}

/* SWIG's name of the value's type. */
static inline const char *vyn_lua_value_type_name(struct vyn_lua_value *value)
{
    return value->swig.type ? value->swig.type->name : NULL;
}

/* Pushes a value holding `own` (see vyn-scripting-ownership.h), lent under
 * the lease when own is 0; nil for a null pointer. */
static inline void vyn_lua_push_value(lua_State *L, void *ptr, swig_type_info *type, int own, vyn_script_lease_t lease)
{
    if (!ptr) {
        lua_pushnil(L);
        return;
    }
    struct vyn_lua_value *value = (struct vyn_lua_value *)lua_newuserdata(L, sizeof(*value));
    value->swig.ptr = ptr;
    value->swig.type = type;
    value->swig.own = own;
    value->lease = own ? VYN_SCRIPT_NO_LEASE : lease;
    SWIG_Lua_AddMetatable(L, type);
    /* The registry's tables are made once for the state. */
    if (!lua_getmetatable(L, -1)) {
        luaL_newmetatable(L, VYN_LUA_VALUE_METATABLE);
        lua_pushvalue(L, -1);
        lua_setmetatable(L, -3);
    }
    if (!vyn_lua_is_value_metatable(L, -1)) {
        luaL_newmetatable(L, VYN_LUA_VALUE_METATABLES);
        lua_pushvalue(L, -2);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

/* The value on top of the stack keeps the holder at holder_idx alive: its
 * environment is the holder's own, which holds the holder. */
static inline void vyn_lua_keep_holder(lua_State *L, int holder_idx)
{
    holder_idx = holder_idx < 0 ? lua_gettop(L) + holder_idx + 1 : holder_idx;
    lua_getfenv(L, holder_idx);
    bool own_env = false;
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 1);
        own_env = lua_rawequal(L, -1, holder_idx) != 0;
        lua_pop(L, 1);
    }
    if (!own_env) {
        lua_pop(L, 1);
        lua_createtable(L, 1, 0);
        lua_pushvalue(L, holder_idx);
        lua_rawseti(L, -2, 1);
        lua_pushvalue(L, -1);
        lua_setfenv(L, holder_idx);
    }
    lua_setfenv(L, -2);
}

/* Pushes an object lent through the holder value at holder_idx (0: by no
 * value, then under the running script's lease); see
 * vyn_script_lends_under. */
static inline void vyn_lua_push_lent(lua_State *L, void *ptr, swig_type_info *type, int holder_idx)
{
    struct vyn_lua_value *holder = holder_idx ? vyn_lua_value_at(L, holder_idx) : NULL;
    vyn_script_lease_t lease;

    if (!ptr) {
        lua_pushnil(L);
        return;
    }
    if (holder) {
        vyn_script_lease_t under =
            vyn_script_lends_under(holder->swig.own, holder->swig.ptr, &holder->lease, vyn_lua_value_is_struct(holder),
                                   vyn_lua_script_lease(), vyn_lua_value_type_name(holder));
        lease = vyn_script_has_lease(under) ? vyn_script_lease_lend(under, ptr, type ? type->name : NULL) : under;
    } else {
        lease = vyn_script_lease_lend(vyn_lua_script_lease(), ptr, type ? type->name : NULL);
    }
    vyn_lua_push_value(L, ptr, type, 0, lease);
    if (holder && vyn_lua_value_is_struct(holder))
        vyn_lua_keep_holder(L, holder_idx);
}

/* The first engine value among a call's arguments (0: none): what lends the
 * call's result. */
static inline int vyn_lua_first_value(lua_State *L)
{
    int top = lua_gettop(L);
    for (int i = 1; i <= top; i++) {
        if (vyn_lua_value_at(L, i))
            return i;
    }
    return 0;
}

/* Pushes an object lent under a callback's (or a source's) lease. */
static inline void vyn_lua_push_leased(lua_State *L, void *ptr, swig_type_info *type, vyn_script_lease_t lease)
{
    vyn_lua_push_value(L, ptr, type, 0, ptr ? vyn_script_lease_derive(lease, ptr) : lease);
}

/* What the value at idx holds for a function that gives up kind (0: a
 * reference); nil holds nothing and passes, light userdata reads as lent.
 * void_type: the binding's type of void pointers (null where no kind is
 * asked for). */
static inline enum vyn_script_hold vyn_lua_value_holds(lua_State *L, int idx, int kind, bool refuse_struct,
                                                       swig_type_info *void_type)
{
    if (lua_isnil(L, idx))
        return VYN_SCRIPT_HOLDS;
    struct vyn_lua_value *value = vyn_lua_value_at(L, idx);
    if (!value)
        return VYN_SCRIPT_LENT;
    return vyn_script_holds(value->swig.own, value->swig.ptr, value->lease, kind, value->swig.type == void_type,
                            refuse_struct && vyn_lua_value_is_struct(value));
}

static inline void vyn_lua_value_give_up(lua_State *L, int idx, int kind)
{
    struct vyn_lua_value *value = vyn_lua_value_at(L, idx);
    if (value)
        vyn_script_give_up(&value->swig.own, &value->swig.ptr, &value->lease, kind);
}

/* The value at idx was taken over by what the value at holder_idx stands
 * for (0: by the host, under the running script's lease until it lets go),
 * or freed. */
static inline void vyn_lua_value_taken_over(lua_State *L, int idx, int kind, int holder_idx, bool freed)
{
    struct vyn_lua_value *value = vyn_lua_value_at(L, idx);
    if (!value || !value->swig.ptr)
        return;
    vyn_script_lease_t parent = vyn_lua_script_lease();
    struct vyn_lua_value *holder = holder_idx ? vyn_lua_value_at(L, holder_idx) : NULL;
    if (holder && !freed)
        parent = vyn_script_lends_under(holder->swig.own, holder->swig.ptr, &holder->lease,
                                        vyn_lua_value_is_struct(holder), parent, vyn_lua_value_type_name(holder));
    vyn_script_taken_over(&value->swig.own, &value->swig.ptr, &value->lease, kind, parent, freed);
}

static inline void vyn_lua_value_add_reference(lua_State *L, int idx)
{
    struct vyn_lua_value *value = vyn_lua_value_at(L, idx);
    if (value)
        vyn_script_add_reference(&value->swig.own, value->swig.ptr, &value->lease);
}
