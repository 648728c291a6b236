// What holding a lent value costs the call that uses it: a script's update
// hook asks a source for its name through a value lent by a scene the
// script holds (each call holds the scene's source while it runs) against
// the same calls through a value holding a reference of the source itself
// (nothing to hold: the baseline).

#include <benchmark/benchmark.h>

#include <cstring>

#include <vyn.h>
#include <vyn-scripting.h>

#include "bench_script.hpp"

namespace
{

constexpr int kCalls = 100000;

constexpr const char *kScript = R"(
local v = vynlua
local scene = v.vyn_scene_create("lent value bench")
local owned = v.vyn_get_source_by_name("lent value bench")
local lent = v.vyn_scene_get_source(scene)

function script_update(settings)
	local value = v.vyn_data_get_bool(settings, "lent") and lent or owned
	local name
	for i = 1, v.vyn_data_get_int(settings, "calls") do
		name = v.vyn_source_get_name(value)
	end
	v.vyn_data_set_string(settings, "name", name or "")
end

function script_unload()
	v.vyn_source_release(owned)
	v.vyn_scene_release(scene)
end
)";

void RunCalls(benchmark::State &state, bool lent)
{
    BenchScript run("vyn_lent_value_bench.lua", kScript);
    if (!run.script) {
        state.SkipWithError("the engine or the library did not start");
        return;
    }
    vyn_data_set_bool(run.settings, "lent", lent);
    vyn_data_set_int(run.settings, "calls", kCalls);
    for (auto _ : state) {
        vyn_data_set_string(run.settings, "name", "");
        vyn_script_update(run.script, nullptr);
        if (strcmp(vyn_data_get_string(run.settings, "name"), "lent value bench") != 0) {
            state.SkipWithError("the script did not read the source's name");
            break;
        }
    }
}

void LentValueBaseline(benchmark::State &state)
{
    RunCalls(state, false);
}

void LentValueHeld(benchmark::State &state)
{
    RunCalls(state, true);
}

} // namespace

BENCHMARK(LentValueBaseline)->Name("LentValue/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(LentValueHeld)->Name("LentValue/held")->Unit(benchmark::kMillisecond);
