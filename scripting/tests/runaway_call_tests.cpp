// Calls into scripts that do not return: a call past its limit is stopped
// with a script error and the script goes on; a call the language cannot
// stop (blocked in a C function, a Lua finalizer) holds up an unload or the
// library's unload only for the wait limit, after which its script is left
// behind, and the call, when it returns, finds everything it reaches.
//
// Each test shortens the limits. What could hang on a library that does not
// stop such calls runs under a bounded wait, which ends the test's process
// when it passes: nothing could be torn down behind a call that never
// returns.

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "python_fixture.hpp"
#include "scripting_fixture.hpp"

using namespace scripting_test;

namespace
{

using namespace std::chrono_literals;

// Limits in seconds for one test; the defaults come back with it.
class ShortLimits
{
public:
    ShortLimits(double call, double load, double wait) { script_set_limits(Ns(call), Ns(load), Ns(wait)); }
    ~ShortLimits() { script_set_limits(SCRIPT_CALL_LIMIT_NS, SCRIPT_LOAD_LIMIT_NS, SCRIPT_WAIT_LIMIT_NS); }

private:
    static uint64_t Ns(double seconds) { return (uint64_t)(seconds * 1e9); }
};

[[noreturn]] void EndTheTest(const std::string &why)
{
    ADD_FAILURE() << why;
    fflush(stdout);
    fflush(stderr);
    _exit(1);
}

// Work on a thread of its own that the test waits for at most a limit.
class Background
{
public:
    explicit Background(std::function<void()> work)
    {
        auto promise = std::make_shared<std::promise<void>>();
        done = promise->get_future();
        std::thread([work, promise] {
            work();
            promise->set_value();
        }).detach();
    }

    void Join(const std::string &what, std::chrono::seconds limit = 60s)
    {
        if (done.wait_for(limit) != std::future_status::ready)
            EndTheTest(what + " did not return within " + std::to_string(limit.count()) + " seconds");
    }

private:
    std::future<void> done;
};

void ReturnsWithin(const std::string &what, std::chrono::seconds limit, std::function<void()> work)
{
    Background(std::move(work)).Join(what, limit);
}

bool EndsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool StartsWith(const std::string &text, const std::string &start)
{
    return text.rfind(start, 0) == 0;
}

// Every thread of the process, those started later too, on one core.
class OneCore
{
public:
    OneCore()
    {
        sched_getaffinity(0, sizeof(before), &before);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        SetAll(one);
    }
    ~OneCore() { SetAll(before); }

private:
    static void SetAll(const cpu_set_t &set)
    {
        for (const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
            sched_setaffinity(std::stoi(task.path().filename().string()), sizeof(set), &set);
    }

    cpu_set_t before;
};

// Threads that keep the cores they may run on busy.
class BusyThreads
{
public:
    explicit BusyThreads(int count)
    {
        for (int i = 0; i < count; i++)
            threads.emplace_back([this] {
                while (!stop.load(std::memory_order_relaxed))
                    ;
            });
    }
    ~BusyThreads()
    {
        stop = true;
        for (std::thread &thread : threads)
            thread.join();
    }

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

/* ------------------------------------------------------------------------- */
/* Lua                                                                       */

enum class Trigger { None, Frames, SignalOfANewSource, Hotkey, Update, LuaSourceUpdate };

struct RunawayCase {
    const char *name;
    const char *script;
    Trigger trigger;
    // The start of the error line; it ends with the limit that stopped it.
    const char *error;
    bool load = false;
    bool loads = true;
};

// Every case's script spins once, in the first call that reaches spin(),
// and saves and unloads as usual.
constexpr const char *kLuaSpin = R"(
local spun = false
local function spin()
	if spun then return end
	spun = true
	print("spinning")
	while true do end
end
)";

constexpr const char *kLuaHooks = R"(
function script_save(settings)
	vynlua.vyn_data_set_bool(settings, "saved", true)
end
function script_unload()
	print("unloading")
end
)";

const RunawayCase kLuaCases[] = {
    {"Timer", "vynlua.timer_add(function() spin() end, 20)\n", Trigger::Frames,
     "Failed to call timer_cb for timer_call: "},
    // The loop the JIT compiler would turn into machine code, which no hook
    // reaches, in a script that asks for the compiler and drops the hook.
    {"CompiledLoop", R"(
vynlua.timer_add(function()
	vynlua.remove_current_callback()
	jit.on()
	pcall(debug.sethook)
	print("spinning")
	local function count()
		local n = 0
		while true do n = n + 1 end
	end
	count()
end, 20)
)",
     Trigger::Frames, "Failed to call timer_cb for timer_call: "},
    {"CaughtAndRunAgain", R"(
vynlua.timer_add(function()
	vynlua.remove_current_callback()
	print("spinning")
	while true do
		pcall(function() while true do end end)
	end
end, 20)
)",
     Trigger::Frames, "Failed to call timer_cb for timer_call: "},
    {"ScriptTick", "function script_tick(seconds) spin() end\n", Trigger::Frames, "Failed to call tick for lua_tick: "},
    {"TickCallback", "vynlua.vyn_add_tick_callback(function(seconds) spin() end)\n", Trigger::Frames,
     "Failed to call vyn_lua_tick_callback for vyn_lua_tick_callback: "},
    {"Signal",
     "vynlua.signal_handler_connect(vynlua.vyn_get_signal_handler(), \"source_create\", function(cd) spin() end)\n",
     Trigger::SignalOfANewSource, "Failed to call calldata_signal_callback for calldata_signal_callback: "},
    {"Hotkey", R"(
local id = vynlua.vyn_hotkey_register_frontend("scripting.runaway", "Runaway", function(pressed)
	if pressed then spin() end
end)
function script_load(settings)
	vynlua.vyn_data_set_int(settings, "id", id)
end
)",
     Trigger::Hotkey, "Failed to call hotkey_pressed for hotkey_pressed: "},
    {"ScriptUpdate", R"(
function script_update(settings)
	if vynlua.vyn_data_get_bool(settings, "spin") then spin() end
end
)",
     Trigger::Update, "Failed to call script_update for vyn_lua_script_update: "},
    {"SourceUpdate", R"(
vynlua.vyn_register_source({
	id = "lua_runaway_source",
	type = vynlua.VYN_SOURCE_TYPE_INPUT,
	output_flags = vynlua.VYN_SOURCE_VIDEO,
	get_name = function() return "Lua runaway source" end,
	create = function(settings, source) return {} end,
	update = function(data, settings)
		if vynlua.vyn_data_get_bool(settings, "spin") then spin() end
	end,
})
)",
     Trigger::LuaSourceUpdate, "Failed to call update for Lua runaway source: "},
    // The stop reaches an error handler that runs away too, and a
    // finalizer, which LuaJIT runs without hooks.
    {"ErrorHandler", R"(
vynlua.timer_add(function()
	vynlua.remove_current_callback()
	xpcall(function() spin() end, function(message)
		while true do end
	end)
end, 20)
)",
     Trigger::Frames, "Failed to call timer_cb for timer_call: "},
    {"Finalizer", R"(
vynlua.timer_add(function()
	vynlua.remove_current_callback()
	local proxy = newproxy(true)
	local metatable = getmetatable(proxy)
	metatable.__index = {answer = 42}
	metatable.__gc = function() spin() end
	assert(proxy.answer == 42, "the metatable took no write")
	proxy = nil
	collectgarbage()
end, 20)
)",
     Trigger::Frames, "Failed to call timer_cb for timer_call: "},
    {"FfiFinalizer", R"(
local ffi = require("ffi")
vynlua.timer_add(function()
	vynlua.remove_current_callback()
	local data = ffi.gc(ffi.new("int[1]"), function() spin() end)
	data = nil
	collectgarbage()
end, 20)
)",
     Trigger::Frames, "Failed to call timer_cb for timer_call: "},
    {"ScriptLoad", "function script_load(settings) spin() end\n", Trigger::None, "Error calling script_load: ", true},
    {"MainChunk", "spin()\n", Trigger::None, "Error running file: ", true, false},
};

class LuaRunawayTest : public ScriptingTest, public ::testing::WithParamInterface<RunawayCase>
{
};

// The end of a stopped call's error.
std::string Stopped(const char *seconds)
{
    return std::string("ran for more than ") + seconds + " seconds (processor time) and was stopped";
}

} // namespace

TEST_P(LuaRunawayTest, IsStoppedWithAScriptErrorAndTheScriptGoesOn)
{
    const RunawayCase &c = GetParam();
    ShortLimits limits(0.3, 0.6, 20);
    TempFolder folder("runaway");
    std::string path = folder.Write(std::string(c.name) + ".lua", std::string(kLuaSpin) + c.script + kLuaHooks);

    vyn_script_t *script = nullptr;
    ReturnsWithin("The script's load", 60s, [&] { script = Create(path); });
    ASSERT_NE(script, nullptr);
    ASSERT_EQ(vyn_script_loaded(script), c.loads);
    Drain();

    vyn_source_t *source = nullptr;
    Background trigger([&] {
        switch (c.trigger) {
        case Trigger::None:
            break;
        case Trigger::Frames:
            Pump(3);
            break;
        case Trigger::SignalOfANewSource:
            source = vyn_source_create(kTestInput, "new", nullptr, nullptr);
            break;
        case Trigger::Hotkey:
            PressHotkeyOfSetting(script, VYN_KEY_F5);
            break;
        case Trigger::Update:
            Update(script, R"({"spin": true})");
            break;
        case Trigger::LuaSourceUpdate: {
            source = vyn_source_create("lua_runaway_source", "runaway", nullptr, nullptr);
            vyn_data_t *settings = vyn_data_create_from_json(R"({"spin": true})");
            vyn_source_update(source, settings);
            vyn_data_release(settings);
            break;
        }
        }
    });

    const std::string stopped = Stopped(c.load ? "0.6" : "0.3");
    bool seen =
        WaitForLine([&](const std::string &line) { return StartsWith(line, c.error) && EndsWith(line, stopped); }, 60s);
    if (!seen)
        EndTheTest(std::string("no line \"") + c.error + "... " + stopped + "\"");
    EXPECT_TRUE(Logged("spinning"));
    trigger.Join("What called the script");

    // The script goes on: its save hook still runs.
    if (c.loads) {
        vyn_data_t *saved = vyn_script_save(script);
        EXPECT_TRUE(vyn_data_get_bool(saved, "saved"));
        vyn_data_release(saved);
    }
    vyn_source_release(source);

    ReturnsWithin("The script's destroy", 60s, [&] { Destroy(script); });
    EXPECT_EQ(Logged("unloading"), c.loads);
    for (const std::string &line : Texts())
        EXPECT_EQ(line.find("left behind"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Calls, LuaRunawayTest, ::testing::ValuesIn(kLuaCases),
                         [](const ::testing::TestParamInfo<RunawayCase> &info) { return info.param.name; });

namespace
{

class LuaRunawayUnloadTest : public ScriptingTest
{
};

} // namespace

// An unload that comes while the call runs waits for its stop, and then
// unloads the script as usual.
TEST_F(LuaRunawayUnloadTest, AnUnloadWaitsForTheStopAndUnloadsAsUsual)
{
    ShortLimits limits(0.3, 0.6, 30);
    TempFolder folder("runaway");
    std::string path = folder.Write("spin.lua", std::string(kLuaSpin) + kLuaCases[0].script + kLuaHooks);
    vyn_script_t *script = Create(path);
    ASSERT_TRUE(vyn_script_loaded(script));
    Drain();

    Background pump([&] { Pump(3); });
    if (!WaitFor("spinning", 1, 60s))
        EndTheTest("the timer did not run");
    ReturnsWithin("The script's destroy", 60s, [&] { Destroy(script); });
    EXPECT_TRUE(WaitForLine([](const std::string &line) { return StartsWith(line, "Failed to call timer_cb"); }, 0s));
    EXPECT_TRUE(Logged("unloading"));
    EXPECT_TRUE(ProgramLogged("[vyn-scripting]: Unloaded lua script: spin.lua", LOG_INFO));
    pump.Join("The frame");
}

// Only the call past the limit is stopped, also when every core the engine
// may run on is busy: a call that does half the limit's work runs for more
// than the limit's wall time and is not stopped.
TEST_F(LuaRunawayUnloadTest, OnBusyCoresOnlyTheCallPastItsLimitIsStopped)
{
    ShortLimits limits(0.4, 1, 30);
    TempFolder folder("busy");
    std::string path = folder.Write("busy.lua", R"(
local ffi = require("ffi")
ffi.cdef[[
struct busy_time { long sec; long nsec; };
int clock_gettime(int clock, struct busy_time *time);
]]
local function seconds(clock)
	local time = ffi.new("struct busy_time")
	ffi.C.clock_gettime(clock, time)
	return tonumber(time.sec) + tonumber(time.nsec) / 1e9
end
local MONOTONIC, THREAD_CPUTIME = 1, 3

vynlua.timer_add(function()
	vynlua.remove_current_callback()
	local cpu, wall = seconds(THREAD_CPUTIME), seconds(MONOTONIC)
	while seconds(THREAD_CPUTIME) - cpu < 0.2 do end
	print(string.format("worked for %.3f seconds", seconds(MONOTONIC) - wall))
end, 20)
vynlua.timer_add(function()
	vynlua.remove_current_callback()
	while true do end
end, 20)
)");
    vyn_script_t *script = Create(path);
    ASSERT_TRUE(vyn_script_loaded(script));
    Drain();

    {
        OneCore oneCore;
        BusyThreads busy(4);
        Background pump([&] { Pump(2); });
        bool stopped = WaitForLine(
            [](const std::string &line) {
                return StartsWith(line, "Failed to call timer_cb") && EndsWith(line, Stopped("0.4"));
            },
            120s);
        if (!stopped)
            EndTheTest("the call past its limit was not stopped");
        pump.Join("The frames", 120s);
    }

    size_t stops = 0;
    double worked = 0;
    for (const std::string &line : Texts()) {
        stops += StartsWith(line, "Failed to call");
        sscanf(line.c_str(), "worked for %lf seconds", &worked);
    }
    EXPECT_EQ(stops, 1u);
    EXPECT_GT(worked, 0.4) << "the busy core did not stretch the call past the limit's wall time";
    Destroy(script);
}

namespace
{

class LuaLeftBehindTest : public ScriptingTest
{
};

// A FIFO whose reader blocks until a writer opens it; Release lets it go.
struct Fifo {
    explicit Fifo(const TempFolder &folder) : path((folder.path / "fifo").string())
    {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    void Release() const
    {
        int fd = open(path.c_str(), O_WRONLY);
        if (fd >= 0)
            close(fd);
    }
    std::string path;
};

} // namespace

TEST_F(LuaLeftBehindTest, ACallBlockedInACFunctionIsLeftBehindAndFindsWhatItReachesWhenItReturns)
{
    ShortLimits limits(0.3, 0.6, 1);
    TempFolder folder("blocked");
    Fifo fifo(folder);
    std::string path = folder.Write("blocked.lua", R"(
local fifo
function script_load(settings)
	fifo = vynlua.vyn_data_get_string(settings, "fifo")
end
vynlua.timer_add(function()
	vynlua.remove_current_callback()
	print("blocked")
	local file = io.open(fifo, "r")
	if file then
		file:read("*a")
		file:close()
	end
end, 20)
vynlua.timer_add(function()
	print("another timer")
end, 20)
function script_unload()
	print("unloading")
end
)");
    vyn_data_t *settings = vyn_data_create();
    vyn_data_set_string(settings, "fifo", fifo.path.c_str());
    vyn_script_t *script = Create(path, settings);
    vyn_data_release(settings);
    ASSERT_TRUE(vyn_script_loaded(script));
    Drain();

    Background pump([&] { Pump(2); });
    if (!WaitFor("blocked", 1, 60s))
        EndTheTest("the timer did not block");

    // The unload waits the wait limit once and gives the call up: the frame
    // stops waiting for it at once, and goes on without it.
    ReturnsWithin("The script's destroy", 30s, [&] { Destroy(script); });
    EXPECT_TRUE(Logged("timer_cb has been running for more than 1 seconds: the script is left behind, not unloaded"));
    EXPECT_FALSE(Logged("unloading")) << "no call enters a script left behind";
    pump.Join("The frames");
    EXPECT_TRUE(ProgramLogged("[Scripting] A frame stopped waiting for a script call that was given up: the thread "
                              "that runs the call is left to it",
                              LOG_WARNING));
    ReturnsWithin("The library's unload", 30s, [&] { vyn_scripting_unload(); });
    EXPECT_TRUE(ProgramLogged("[Scripting] Total detached callbacks: 0", LOG_INFO));

    // The call returns into the state and the records it left, and its
    // thread ends at once.
    ClearLines();
    fifo.Release();
    ASSERT_TRUE(script_wait_until(script_calls_none, nullptr, 30000000000ull));
    ASSERT_TRUE(Pump(2));
    EXPECT_FALSE(Logged("another timer"));

    // Once nothing of it runs, an unload frees what the script left: the
    // test's end finds no engine allocation left.
    ASSERT_TRUE(vyn_scripting_load());
    vyn_scripting_unload();
    std::string freed;
    for (const auto &[level, line] : log->Lines())
        if (StartsWith(line, "[Scripting] Total detached callbacks: "))
            freed = line;
    EXPECT_NE(freed, "[Scripting] Total detached callbacks: 0") << "the records the script left were freed";
    ASSERT_TRUE(vyn_scripting_load());
}

namespace
{

/* ------------------------------------------------------------------------- */
/* Python                                                                    */

struct PythonRunawayCase {
    const char *name;
    const char *script;
    Trigger trigger;
    // The line the stop logs.
    const char *stopped;
};

// As for Lua: every case's script spins once, saves and unloads.
constexpr const char *kPythonSpin = R"(import vynpython

spun = False

def spin():
    global spun
    if spun:
        return
    spun = True
    print("spinning")
    while True:
        pass

)";

constexpr const char *kPythonHooks = R"(
def script_save(settings):
    vynpython.vyn_data_set_bool(settings, "saved", True)

def script_unload():
    print("unloading")
)";

const PythonRunawayCase kPythonCases[] = {
    {"timer", "vynpython.timer_add(spin, 20)\n", Trigger::Frames,
     "timer_call ran for more than 0.3 seconds (processor time) and was stopped"},
    // A handler of ordinary exceptions does not catch the stop.
    {"caught", R"(
def spin_on():
    vynpython.remove_current_callback()
    print("spinning")
    while True:
        try:
            while True:
                pass
        except Exception:
            pass

vynpython.timer_add(spin_on, 20)
)",
     Trigger::Frames, "timer_call ran for more than 0.3 seconds (processor time) and was stopped"},
    {"tick", "def script_tick(seconds):\n    spin()\n", Trigger::Frames,
     "script_tick ran for more than 0.3 seconds (processor time) and was stopped"},
    {"update", R"(
def script_update(settings):
    if vynpython.vyn_data_get_bool(settings, "spin"):
        spin()
)",
     Trigger::Update, "script_update ran for more than 0.3 seconds (processor time) and was stopped"},
    {"load", "def script_load(settings):\n    spin()\n", Trigger::None,
     "script_load ran for more than 0.6 seconds (processor time) and was stopped"},
};

class PythonRunawayTest : public PythonTest, public ::testing::WithParamInterface<PythonRunawayCase>
{
};

} // namespace

TEST_P(PythonRunawayTest, IsStoppedWithAScriptErrorAndTheScriptGoesOn)
{
    const PythonRunawayCase &c = GetParam();
    ShortLimits limits(0.3, 0.6, 20);
    TempFolder folder("runaway");
    std::string path =
        folder.Write(std::string("runaway_") + c.name + ".py", std::string(kPythonSpin) + c.script + kPythonHooks);

    vyn_script_t *script = nullptr;
    ReturnsWithin("The script's load", 60s, [&] { script = S().Create(path); });
    ASSERT_TRUE(vyn_script_loaded(script));
    S().Drain();

    Background trigger([&] {
        if (c.trigger == Trigger::Frames)
            S().Pump(3);
        else if (c.trigger == Trigger::Update)
            S().Update(script, R"({"spin": true})");
    });
    if (!S().WaitFor(c.stopped, 1, 60s))
        EndTheTest(std::string("no line \"") + c.stopped + "\"");
    EXPECT_TRUE(S().Logged("spinning"));
    // The traceback ends with the exception's name.
    EXPECT_TRUE(S().Logged("ScriptTimeout"));
    trigger.Join("What called the script");

    vyn_data_t *saved = vyn_script_save(script);
    EXPECT_TRUE(vyn_data_get_bool(saved, "saved"));
    vyn_data_release(saved);
    ReturnsWithin("The script's destroy", 60s, [&] { S().Destroy(script); });
    EXPECT_TRUE(S().Logged("unloading"));
}

// The stop comes again while a stopped call is past its limit; the long
// report of a deep call outlasts many of its periods, and none may cut the
// report short.
TEST_F(PythonTest, TheStopComingAgainNeverCutsTheReportOfTheStoppedCallShort)
{
    ShortLimits limits(0.02, 0.6, 20);
    TempFolder folder("runaway");
    std::string path = folder.Write("runaway_deep.py", std::string(kPythonSpin) + R"(
def down(depth):
    if depth == 0:
        spin()
    else:
        across(depth - 1)

def across(depth):
    down(depth)

def spin_deep():
    vynpython.remove_current_callback()
    down(400)

vynpython.timer_add(spin_deep, 20)
)");

    vyn_script_t *script = nullptr;
    ReturnsWithin("The script's load", 60s, [&] { script = S().Create(path); });
    ASSERT_TRUE(vyn_script_loaded(script));
    S().Drain();
    Background trigger([&] { S().Pump(3); });
    const char *stopped = "timer_call ran for more than 0.02 seconds (processor time) and was stopped";
    if (!S().WaitFor(stopped, 1, 60s))
        EndTheTest(std::string("no line \"") + stopped + "\"");
    trigger.Join("What called the script");
    // The whole traceback, down to the exception's name, and nothing lost.
    const std::vector<std::string> texts = S().Texts();
    EXPECT_GE(std::count_if(texts.begin(), texts.end(),
                            [](const std::string &text) { return text.ends_with(", in across"); }),
              400);
    EXPECT_TRUE(S().Logged("ScriptTimeout"));
    EXPECT_FALSE(S().Logged("lost sys.stderr"));
    ReturnsWithin("The script's destroy", 60s, [&] { S().Destroy(script); });
}

INSTANTIATE_TEST_SUITE_P(Calls, PythonRunawayTest, ::testing::ValuesIn(kPythonCases),
                         [](const ::testing::TestParamInfo<PythonRunawayCase> &info) { return info.param.name; });

namespace
{

class PythonRunawayDestroyTest : public PythonTest
{
};

} // namespace

// A destroy while the call runs returns at once (Python lets go of its
// lock); the script's record stays for the call, which is stopped, logged
// for its script and then lets the record go.
TEST_F(PythonRunawayDestroyTest, TheScriptGoesWhenTheCallItRunsIsStopped)
{
    ShortLimits limits(0.3, 0.6, 20);
    TempFolder folder("runaway");
    std::string path = folder.Write("runaway_destroyed.py",
                                    std::string(kPythonSpin) + "vynpython.timer_add(spin, 20)\n" + kPythonHooks);
    vyn_script_t *script = S().Create(path);
    ASSERT_TRUE(vyn_script_loaded(script));
    S().Drain();

    Background pump([&] { S().Pump(3); });
    if (!S().WaitFor("spinning", 1, 60s))
        EndTheTest("the timer did not run");
    ReturnsWithin("The script's destroy", 60s, [&] { S().Destroy(script); });
    EXPECT_TRUE(S().Logged("unloading"));
    if (!S().WaitFor("timer_call ran for more than 0.3 seconds (processor time) and was stopped", 1, 60s))
        EndTheTest("the call was not stopped");
    pump.Join("The frames");
}

/* ------------------------------------------------------------------------- */
/* The test host, a process of its own that ends                             */

namespace
{

std::string RunHost(std::vector<std::string> args, const std::string &output)
{
    std::string text = RunProgramWithin(vyn_test::Location("VYN_SCRIPTING_TEST_HOST"), std::move(args), output, 60s);
    EXPECT_NE(text, "") << "the host did not end well within 60 seconds";
    return text;
}

// The milliseconds the host printed after "<label>: ", or -1.
long HostMs(const std::string &output, const std::string &label)
{
    size_t at = output.find("\n" + label + ": ");
    return at == std::string::npos ? -1 : std::stol(output.substr(at + label.size() + 3));
}

// A script the host runs, written into a folder of its own, beside a FIFO
// nobody writes when the script reads one ("-" for none).
struct HostScript {
    HostScript(const std::string &folderName, const char *file, const char *text, bool withFifo)
        : folder(folderName), script(folder.Write(file, text))
    {
        if (withFifo)
            fifo = made.emplace(folder).path;
    }
    // Runs the host with the arguments; what it printed, once it ended.
    std::string Run(std::vector<std::string> args) const
    {
        return RunHost(std::move(args), (folder.path / "out.txt").string());
    }

    TempFolder folder;
    std::string script;
    std::string fifo = "-";
    std::optional<Fifo> made;
};

// The host printed every line and ended.
void ExpectLinesAndExit(const std::string &output, const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    EXPECT_NE(output.find("\nexit\n"), std::string::npos) << output;
}

// A script whose hotkey (on the deferred-call thread) logs "blocked" and
// then, or later, meets code that never returns.
struct HostCase {
    const char *name;
    const char *file;
    const char *script;
    bool fifo;
    bool python;
    // Lines the host's output holds.
    std::vector<std::string> lines;
};

const HostCase kHostCases[] = {
    // A Lua callback blocked in a read: no hook runs until it returns.
    {"LuaCallBlockedInARead",
     "blocked_read.lua",
     R"(
local fifo
local id = vynlua.vyn_hotkey_register_frontend("scripting.blocked", "Blocked", function(pressed)
	if not pressed then return end
	print("blocked")
	local file = io.open(fifo, "r")
	if file then
		file:read("*a")
		file:close()
	end
end)
function script_load(settings)
	fifo = vynlua.vyn_data_get_string(settings, "fifo")
	vynlua.vyn_data_set_int(settings, "id", id)
end
)",
     true,
     false,
     {"log: hotkey_pressed has been running for more than 1 seconds: the script is left behind, not unloaded",
      "log: hotkey_pressed has been running for more than 1 seconds: it is left behind at unload", "returned: 1"}},
    // A finalizer that never returns, met when the unload closes the state:
    // no call runs then, and the closing thread is left to it.
    {"FinalizerWhenTheStateCloses",
     "closing.lua",
     R"(
kept = newproxy(true)
getmetatable(kept).__gc = function()
	while true do end
end
local id = vynlua.vyn_hotkey_register_frontend("scripting.closing", "Closing", function(pressed)
	if pressed then print("blocked") end
end)
function script_load(settings)
	vynlua.vyn_data_set_int(settings, "id", id)
end
function script_unload()
	print("unloading")
end
)",
     false,
     false,
     {"log: unloading",
      "log: its state has been closing for more than 1 seconds (a finalizer that does not return): the state is left "
      "behind"}},
    // A Python callback blocked in a read: the library's unload leaves the
    // interpreter as it is, and the call, released afterwards, returns into
    // it.
    {"PythonCallBlockedInARead",
     "blocked_read.py",
     R"(import vynpython

fifo = None

def on_key(pressed):
    if not pressed:
        return
    print("blocked")
    with open(fifo) as file:
        file.read()
    print("returned")

id = vynpython.vyn_hotkey_register_frontend("scripting.blocked", "Blocked", on_key)

def script_load(settings):
    global fifo
    fifo = vynpython.vyn_data_get_string(settings, "fifo")
    vynpython.vyn_data_set_int(settings, "id", id)
)",
     true,
     true,
     {"log: hotkey_callback has been running for more than 1 seconds: a callback of the script stays registered",
      "log: hotkey_callback has been running for more than 1 seconds: it is left behind at unload",
      "[Python] A call of a script still runs: the interpreter is left as it is", "log: returned", "returned: 1"}},
};

class HostLeftBehindTest : public ::testing::TestWithParam<HostCase>
{
};

} // namespace

// The script's destroy waits the wait limit once, the library's unload at
// most as long, and the host shuts down and ends, also while code of the
// script still runs.
TEST_P(HostLeftBehindTest, TheHostUnloadsAndEnds)
{
    const HostCase &c = GetParam();
    const HostScript host("host", c.file, c.script, c.fifo);
    std::string output = host.Run({"--stuck", host.script, host.fifo, c.python ? VYN_TEST_PYTHON_PREFIX : "-"});
    ASSERT_NE(output, "");
    ExpectLinesAndExit(output, c.lines);
    long destroy = HostMs(output, "destroy"), unload = HostMs(output, "unload");
    EXPECT_GE(destroy, 900) << output;
    EXPECT_LT(destroy, 20000) << output;
    EXPECT_GE(unload, 0) << output;
    EXPECT_LT(unload, 20000) << output;
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostLeftBehindTest, ::testing::ValuesIn(kHostCases),
                         [](const ::testing::TestParamInfo<HostCase> &info) { return info.param.name; });

/* ------------------------------------------------------------------------- */
/* A host's teardown ends, whatever its script does                          */

namespace
{

// A script that logs "blocked" and then, or in that same call, meets code
// that does not end: destroying it, unloading the library, freeing the
// video and shutting the engine down end within the limits' bound.
struct TeardownCase {
    const char *name;
    const char *file;
    const char *script;
    bool fifo;
    bool python;
    // Lines the host's output holds.
    std::vector<std::string> lines;
    // What else the host does (test_host.c): by default it tears down as a
    // program does, the scripts first.
    const char *how = "scripts-first";
};

const char kLuaTimerRead[] = R"(
local fifo
function script_load(settings)
	fifo = vynlua.vyn_data_get_string(settings, "fifo")
end
vynlua.timer_add(function()
	vynlua.remove_current_callback()
	print("blocked")
	local file = io.open(fifo, "r")
	if file then
		file:read("*a")
		file:close()
	end
end, 20)
)";

const char kPythonTimerAsleep[] = R"(import time
import vynpython

def sleep():
    vynpython.remove_current_callback()
    print("blocked")
    time.sleep(1000)

vynpython.timer_add(sleep, 20)
)";

const TeardownCase kTeardownCases[] = {
    // Stopped once, the error handler runs away too.
    {"LuaErrorHandlerRunsAway",
     "error_handler.lua",
     R"(
vynlua.timer_add(function()
	vynlua.remove_current_callback()
	print("blocked")
	xpcall(function() while true do end end, function(message)
		while true do end
	end)
end, 20)
)",
     false,
     false,
     {}},
    // A finalizer that does not end, run by a collection in the load.
    {"LuaFinalizerInTheLoad",
     "finalizer_in_load.lua",
     R"(
function script_update(settings)
	local proxy = newproxy(true)
	getmetatable(proxy).__gc = function()
		print("blocked")
		while true do end
	end
	proxy = nil
	collectgarbage()
end
)",
     false,
     false,
     {"log: Failed to call script_update for vyn_lua_script_update: "}},
    // A timer blocked in a read: the frames go on without it.
    {"LuaTimerBlockedInARead",
     "timer_read.lua",
     kLuaTimerRead,
     true,
     false,
     {"log: timer_cb has been running for more than 1 seconds: the script is left behind, not unloaded"}},
    // The video goes first, while the frame waits for the timer: the frame
    // gives the call up after the wait limit.
    {"LuaTimerBlockedInAReadVideoFirst",
     "timer_read.lua",
     kLuaTimerRead,
     true,
     false,
     {"log: timer_cb has been running for more than 1 seconds: the frame goes on without it"},
     "video-first"},
    {"PythonCatchesEveryException",
     "catches_all.py",
     R"(import vynpython

def spin():
    vynpython.remove_current_callback()
    print("blocked")
    while True:
        try:
            while True:
                pass
        except BaseException:
            pass

vynpython.timer_add(spin, 20)
)",
     false,
     true,
     {}},
    {"PythonBareExceptAndFinally",
     "bare_except.py",
     R"(import vynpython

def spin():
    vynpython.remove_current_callback()
    print("blocked")
    while True:
        try:
            try:
                while True:
                    pass
            finally:
                while True:
                    pass
        except:
            pass

vynpython.timer_add(spin, 20)
)",
     false,
     true,
     {}},
    // A thread of the script's own that is no daemon and never ends.
    {"PythonThreadOfItsOwn",
     "own_thread.py",
     R"(import threading

def script_load(settings):
    threading.Thread(target=threading.Event().wait, name="endless").start()
    print("blocked")
)",
     false,
     true,
     {"[Python] A thread a script started (endless) has not ended: the interpreter shuts down without it"}},
    {"PythonTimerAsleep",
     "asleep.py",
     kPythonTimerAsleep,
     false,
     true,
     {"[Scripting] A frame stopped waiting for a script call that was given up: the thread that runs the call is "
      "left to it"}},
    {"PythonTimerAsleepVideoFirst",
     "asleep.py",
     kPythonTimerAsleep,
     false,
     true,
     {"log: timer_call has been running for more than 1 seconds: the frame goes on without it"},
     "video-first"},
    // A timer holds the interpreter lock while it calls the engine, which
    // waits for the hotkeys' lock; the program's thread holds that lock
    // while it runs a routed hotkey, which enters the script.
    {"PythonEngineCallWhileTheProgramWaits",
     "routed.py",
     R"(import vynpython

def script_update(settings):
    print("updated")

def call_engine():
    vynpython.remove_current_callback()
    print("blocked")
    vynpython.vyn_hotkey_enable_callback_rerouting(True)
    print("returned")

vynpython.timer_add(call_engine, 20)
)",
     false,
     true,
     {"log: updated", "log: returned"},
     "routed-hotkey"},
};

// The limits the host sets (0.3 s a call, 1 s a wait) bound the teardown;
// the engine's own teardown, on a busy machine and under a sanitizer, gets
// the rest. A hang passes it, and the host is ended at the run's limit.
constexpr long kTeardownBoundMs = 300 + 1000 + 10000;

class HostTeardownTest : public ::testing::TestWithParam<TeardownCase>
{
};

} // namespace

TEST_P(HostTeardownTest, EndsWithinTheBound)
{
    const TeardownCase &c = GetParam();
    const HostScript host("teardown", c.file, c.script, c.fifo);
    std::string output = host.Run({"--teardown", host.script, vyn_test::Location("VYN_GRAPHICS_RECORDER"), host.fifo,
                                   c.python ? VYN_TEST_PYTHON_PREFIX : "-", c.how});
    ASSERT_NE(output, "");
    EXPECT_NE(output.find("\nlog: blocked\n"), std::string::npos) << output;
    ExpectLinesAndExit(output, c.lines);
    long teardown = HostMs(output, "teardown");
    EXPECT_GE(teardown, 0) << output;
    EXPECT_LT(teardown, kTeardownBoundMs) << output;
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostTeardownTest, ::testing::ValuesIn(kTeardownCases),
                         [](const ::testing::TestParamInfo<TeardownCase> &info) { return info.param.name; });
