// What the limit on a script's call costs a Lua script that computes: the
// same loop run through the library (interpreted, with the instruction hook
// that stops a call past its limit) against a plain LuaJIT state running it
// interpreted without a hook (the baseline), and with the JIT compiler on,
// as a state would run it without the limit.

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <string>

#include <vyn.h>
#include <vyn-scripting.h>

#include "bench_script.hpp"

namespace
{

constexpr int kIterations = 1000000;

constexpr const char *kWork = R"(
function work(n)
	local t, s = {}, 0
	for i = 1, n do
		s = s + (i % 7) * 3
		t[(i % 64) + 1] = s
	end
	return s
end
)";

// A plain state that runs work(n) as the library would without the limit.
class PlainState
{
public:
    explicit PlainState(bool jit) : state(luaL_newstate())
    {
        luaL_openlibs(state);
        if (!jit)
            luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
        ok = luaL_dostring(state, kWork) == 0;
    }
    ~PlainState() { lua_close(state); }

    // The result, or -1 on an error.
    long long Run()
    {
        lua_getglobal(state, "work");
        lua_pushinteger(state, kIterations);
        if (!ok || lua_pcall(state, 1, 1, 0) != 0)
            return -1;
        long long sum = lua_tointeger(state, -1);
        lua_pop(state, 1);
        return sum;
    }

private:
    lua_State *state;
    bool ok = false;
};

long long Expected()
{
    static long long sum = PlainState(false).Run();
    return sum;
}

void RunPlain(benchmark::State &state, bool jit)
{
    PlainState plain(jit);
    for (auto _ : state) {
        if (plain.Run() != Expected()) {
            state.SkipWithError("the loop did not compute the expected sum");
            break;
        }
    }
}

void LuaLoopBaseline(benchmark::State &state)
{
    RunPlain(state, false);
}

void LuaLoopJit(benchmark::State &state)
{
    RunPlain(state, true);
}

// The loop in a script's update hook, through the library.
void LuaLoopLimited(benchmark::State &state)
{
    std::string text = std::string(kWork) + "function script_update(settings)\n" +
                       "\tvynlua.vyn_data_set_int(settings, \"sum\", work(" + std::to_string(kIterations) + "))\nend\n";
    BenchScript run("vyn_lua_call_bench.lua", text);
    if (!run.script) {
        state.SkipWithError("the engine or the library did not start");
        return;
    }
    for (auto _ : state) {
        vyn_data_set_int(run.settings, "sum", -1);
        vyn_script_update(run.script, nullptr);
        if (vyn_data_get_int(run.settings, "sum") != Expected()) {
            state.SkipWithError("the script did not compute the expected sum");
            break;
        }
    }
}

} // namespace

BENCHMARK(LuaLoopBaseline)->Name("LuaLoop/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(LuaLoopLimited)->Name("LuaLoop/limited")->Unit(benchmark::kMillisecond);
BENCHMARK(LuaLoopJit)->Name("LuaLoop/jit")->Unit(benchmark::kMillisecond);
