/* A Lua module of another kind than the engine's binding, as a script may
 * load beside it: its userdata carry a metatable of their own and bytes the
 * module wrote, which nothing else may read as its own or write. */

#include <lauxlib.h>
#include <lua.h>
#include <stdbool.h>
#include <string.h>

#define FILL 0x5a

/* copy(value): a userdata of the size of the value given (a userdata),
 * filled with one byte. */
static int copy(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TUSERDATA);
    size_t size = lua_objlen(L, 1);
    memset(lua_newuserdata(L, size), FILL, size);
    luaL_newmetatable(L, "foreign_userdata");
    lua_setmetatable(L, -2);
    return 1;
}

/* intact(userdata): whether its bytes are still those it was made with. */
static int intact(lua_State *L)
{
    luaL_checktype(L, 1, LUA_TUSERDATA);
    const unsigned char *data = lua_touserdata(L, 1);
    size_t size = lua_objlen(L, 1);
    bool same = true;
    for (size_t i = 0; i < size; i++)
        same = same && data[i] == FILL;
    lua_pushboolean(L, same);
    return 1;
}

int luaopen_foreign_userdata(lua_State *L)
{
    lua_newtable(L);
    lua_pushcfunction(L, copy);
    lua_setfield(L, -2, "copy");
    lua_pushcfunction(L, intact);
    lua_setfield(L, -2, "intact");
    return 1;
}
