// The Lua host: hooks and their order, failing scripts, print and error,
// the script's folder and the module search paths, frame ticks.

#include <lua.hpp>

#include "scripting_fixture.hpp"

using namespace scripting_test;

namespace
{

class LuaHostTest : public ScriptingTest
{
};

// Returns new data from JSON, and the caller releases it.
vyn_data_t *Settings(const char *json)
{
    return vyn_data_create_from_json(json);
}

std::string SettingString(vyn_script_t *script, const char *name)
{
    // The string is copied into `value` before the settings are released, since
    // vyn_data_get_string reads it from them.
    vyn_data_t *settings = vyn_script_get_settings(script);
    std::string value = vyn_data_get_string(settings, name);
    vyn_data_release(settings);
    return value;
}

// Splits on every separator and keeps empty parts: "a;;b" gives {"a","","b"}, and "" gives {""}.
// Once find returns npos, substr takes the rest.
std::vector<std::string> Split(const std::string &text, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

} // namespace

TEST_F(LuaHostTest, HooksRunInTheirOrderAndOnTheirOperations)
{
    vyn_data_t *initial = Settings(R"({"count": 1})");
    vyn_script_t *script = Create("hooks.lua", initial);
    vyn_data_release(initial);
    ASSERT_NE(script, nullptr);
    ASSERT_TRUE(vyn_script_loaded(script));
    EXPECT_STREQ(vyn_script_get_description(script), "Hooks test");
    // On create the hooks run as defaults, description, load and update, and update receives the
    // initial count of 1.
    EXPECT_EQ(Texts("hooks.lua"), (std::vector<std::string>{"defaults", "description", "load hello", "update 1"}));
    EXPECT_TRUE(ProgramLogged("[vyn-scripting]: Loaded lua script: hooks.lua", LOG_INFO));
    EXPECT_TRUE(ProgramLogged("[Lua: hooks.lua] load hello", LOG_INFO));

    ClearLines();
    vyn_data_t *changed = Settings(R"({"count": 2})");
    vyn_script_update(script, changed);
    vyn_data_release(changed);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"update 2"}));

    ExpectHooksFixtureSavesAndOffersProperties(script, 2);

    ClearLines();
    EXPECT_TRUE(vyn_script_reload(script));
    // Reload runs unload first and then the creation order again. The settings stay at the updated
    // count of 2.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"unload", "defaults", "description", "load hello", "update 2"}));
    EXPECT_TRUE(ProgramLogged("[vyn-scripting]: Unloaded lua script: hooks.lua", LOG_INFO));

    ClearLines();
    Destroy(script);
    // Destroy runs only the unload hook.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"unload"}));
}

TEST_F(LuaHostTest, AScriptWithoutUpdateNeitherReceivesNorAppliesSettings)
{
    vyn_script_t *script = Create("no_update.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    vyn_data_t *changed = Settings(R"({"x": 5})");
    vyn_script_update(script, changed);
    vyn_data_release(changed);

    vyn_data_t *settings = vyn_script_get_settings(script);
    // Without an update hook, the changed value never reaches the script's settings.
    EXPECT_FALSE(vyn_data_has_user_value(settings, "x"));
    vyn_data_release(settings);

    // Without properties the caller still gets a list of its own.
    vyn_properties_t *props = vyn_script_get_properties(script);
    ASSERT_NE(props, nullptr);
    // The list is empty, but it is the caller's to destroy.
    EXPECT_EQ(vyn_properties_first(props), nullptr);
    vyn_properties_destroy(props);
}

TEST_F(LuaHostTest, FailingScriptsAreLoggedAndLeaveNothingRunning)
{
    struct Case {
        const char *file;
        // The prefix tested against each warning line. An empty prefix would match any line, so an
        // empty one instead means the file must log no warning at all.
        const char *warning; // start of the warning, "" for none
    };
    const Case cases[] = {
        {"syntax_error.lua", "Error loading file: "},
        {"runtime_error.lua", "Error running file: "},
        {"returns_false.lua", ""},
    };
    for (const Case &c : cases) {
        ClearLines();
        vyn_script_t *script = Create(c.file);
        ASSERT_NE(script, nullptr) << c.file;
        EXPECT_FALSE(vyn_script_loaded(script)) << c.file;

        bool warned = false;
        for (const ScriptLine &line : Lines())
            warned |= line.level == LOG_WARNING && line.file == c.file && line.text.rfind(c.warning, 0) == 0;
        // For returns_false.lua the warning is "", so `warned` must stay false: returning false
        // fails the load without a warning.
        EXPECT_EQ(warned, *c.warning != 0) << c.file;
        if (std::string(c.file) == "runtime_error.lua")
            EXPECT_TRUE(Logged("boom")) << "error() logs before it raises";
    }

    // The failed script's timer and tick callback never run.
    Drain();
    ASSERT_TRUE(Pump(3));
    EXPECT_FALSE(Logged("orphan timer"));
    EXPECT_FALSE(Logged("orphan tick"));

    // A false with a second value is an ordinary result.
    EXPECT_TRUE(vyn_script_loaded(Create("returns_false_and_more.lua")));

    // A file that appears later loads on reload.
    TempFolder folder("late");
    std::string path = folder.Write("late.lua", "return false\n");
    vyn_script_t *late = Create(path);
    EXPECT_FALSE(vyn_script_loaded(late));
    // The same path is rewritten, and reload reads it again, so it now loads.
    folder.Write("late.lua", "print('late but loaded')\n");
    EXPECT_TRUE(vyn_script_reload(late));
    EXPECT_TRUE(Logged("late but loaded"));
}

TEST_F(LuaHostTest, FailingHooksAreLoggedAndTheScriptStaysLoaded)
{
    vyn_script_t *script = Create("hook_errors.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    EXPECT_STREQ(vyn_script_get_description(script), "Still described");

    // Matches warning lines that begin with the given text.
    auto warnedWith = [&](const std::string &start) {
        for (const ScriptLine &line : Lines()) {
            if (line.level == LOG_WARNING && line.text.rfind(start, 0) == 0)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(warnedWith("Error calling script_load: "));
    EXPECT_TRUE(warnedWith("Failed to call script_update for vyn_lua_script_update: "));
    EXPECT_TRUE(Logged("update failed"));
    // The error raised in the hook stops it before its later lines.
    EXPECT_FALSE(Logged("after")) << "the replaced error stops the hook";

    // A properties hook answering a number gives an empty list.
    vyn_properties_t *props = vyn_script_get_properties(script);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(vyn_properties_first(props), nullptr);
    vyn_properties_destroy(props);
    // The properties hook answered a number, so its warning names the hook and the caller gets an
    // empty list.
    EXPECT_TRUE(warnedWith("[Lua] vyn_lua_script_get_properties:"));

    // A nullptr update still runs the update hook, which fails again and prints "before" a second
    // time.
    vyn_script_update(script, nullptr);
    EXPECT_EQ(Count("before"), 2u) << "a failing hook runs again on the next update";
}

TEST_F(LuaHostTest, AnErrorValueWithoutTextIsLoggedByItsType)
{
    struct Case {
        const char *code;
        const char *warning;
    };
    const Case cases[] = {
        {"error({})", "Error running file: (error object is a table value)"},
        {"error(nil)", "Error running file: (error object is a nil value)"},
        {"error()", "Error running file: (error object is a nil value)"},
        {"function script_load(settings) error(true) end",
         "Error calling script_load: (error object is a boolean value)"},
        {"function script_update(settings) error({}) end",
         "Failed to call script_update for vyn_lua_script_update: (error object is a table value)"},
        {"function script_tick(seconds) error(nil) end",
         "Failed to call tick for lua_tick: (error object is a nil value)"},
        {"vynlua.timer_add(function() error({}) end, 20)",
         "Failed to call timer_cb for timer_call: (error object is a table value)"},
        {"vynlua.vyn_add_tick_callback(function() error(print) end)",
         "Failed to call vyn_lua_tick_callback for vyn_lua_tick_callback: (error object is a function value)"},
    };
    // Each case gets its own file, error<i>.lua, so every script is a new one.
    TempFolder folder("errors");
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.code);
        ClearLines();
        vyn_script_t *script = Create(folder.Write("error" + std::to_string(i) + ".lua", c.code));
        ASSERT_NE(script, nullptr);
        // Ticks and timers fail on the frames after the script loaded.
        Drain();
        // Tick and timer errors only show up on the frames after loading, so two frames are pumped
        // before the warning is awaited.
        ASSERT_TRUE(Pump(2));
        EXPECT_TRUE(WaitFor(c.warning)) << ::testing::PrintToString(Texts());
        for (const std::string &text : Texts())
            EXPECT_EQ(text.find("(null)"), std::string::npos) << text;
        Destroy(script);
    }
}

TEST_F(LuaHostTest, PrintLogsItsFirstArgumentAndErrorLogsThenRaises)
{
    vyn_script_t *script = Create("print_error.lua");
    ASSERT_TRUE(vyn_script_loaded(script));

    std::vector<ScriptLine> lines = Lines();
    std::vector<std::pair<int, std::string>> got;
    // Both the level and the text are compared, so a message logged at the wrong level fails the
    // test.
    for (const ScriptLine &line : lines)
        got.emplace_back(line.level, line.text);
    std::vector<std::pair<int, std::string>> expected = {
        {LOG_INFO, "first"},
        {LOG_INFO, "12.5"},
        {LOG_INFO, "one"},
        {LOG_INFO, "two"},
        {LOG_WARNING, "alpha"},
        {LOG_WARNING, "beta"},
        {LOG_ERROR, "caught"},
        {LOG_INFO, "pcall false caught"},
        {LOG_INFO, "table error false 7"},
        {LOG_INFO, "ffi 42"},
    };
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(ProgramLogged("[Lua: print_error.lua] one", LOG_INFO));
    EXPECT_TRUE(ProgramLogged("[Lua: print_error.lua] two", LOG_INFO));
}

TEST_F(LuaHostTest, FolderNamesReachTheScriptAsValuesOnly)
{
    // A folder name that would end a quoted Lua string and run code if it
    // were written into source text.
    TempFolder folder("we\"ird'\n]] .. print(\"INJECTED\") .. [[ \" .. print('INJECTED') .. \"");
    std::string path = folder.Write("paths.lua", ReadFixture("paths.lua"));
    folder.Write("path_helper.lua", ReadFixture("path_helper.lua"));

    vyn_script_t *script = Create(path);
    ASSERT_TRUE(vyn_script_loaded(script));
    // The script path comes back as the folder followed by one slash.
    EXPECT_EQ(SettingString(script, "script_path"), folder.path.string() + "/");
    EXPECT_EQ(SettingString(script, "helper"), "found beside the script");
    for (const ScriptLine &line : Lines())
        EXPECT_EQ(line.text.find("INJECTED"), std::string::npos) << line.text;
    // The last package.path entry is the script folder followed by "//?.lua". For a folder /tmp/x
    // that gives "/tmp/x//?.lua".
    EXPECT_EQ(Split(SettingString(script, "path"), ';').back(), folder.path.string() + "//?.lua");
}

TEST_F(LuaHostTest, TheModuleSearchGainsOnlyThePlugInsFolder)
{
    // A fresh state opened with only the standard libraries supplies the default cpath and path.
    lua_State *plain = luaL_newstate();
    luaL_openlibs(plain);
    lua_getglobal(plain, "package");
    lua_getfield(plain, -1, "cpath");
    std::string defaults = lua_tostring(plain, -1);
    lua_getfield(plain, -2, "path");
    std::string defaultPath = lua_tostring(plain, -1);
    lua_close(plain);

    char *plugins = os_get_abs_path_ptr((std::string(getenv("VYN_BUNDLE_DIR")) + "/PlugIns").c_str());
    ASSERT_NE(plugins, nullptr);
    // Exactly one entry is added to the defaults: the absolute PlugIns folder with "/?.so".
    std::string expected = defaults + ";" + plugins + "/?.so";
    bfree(plugins);

    TempFolder folder("cpath");
    std::string path = folder.Write("paths.lua", ReadFixture("paths.lua"));
    folder.Write("path_helper.lua", ReadFixture("path_helper.lua"));
    vyn_script_t *script = Create(path);
    ASSERT_TRUE(vyn_script_loaded(script));
    EXPECT_EQ(SettingString(script, "cpath"), expected);

    // A bare file name adds no search entry at all (an empty folder would
    // otherwise make one that searches the file-system root).
    std::filesystem::path previous = std::filesystem::current_path();
    // The working directory is restored before any assertion, so a failure cannot leave it changed
    // for later tests.
    std::filesystem::current_path(folder.path);
    vyn_script_t *bare = vyn_script_create("paths.lua", nullptr);
    std::filesystem::current_path(previous);
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(vyn_script_loaded(bare));
    // A bare name gives an empty script path and leaves package.path at its default.
    EXPECT_EQ(SettingString(bare, "script_path"), "");
    EXPECT_EQ(SettingString(bare, "path"), defaultPath);
    vyn_script_destroy(bare);
}

TEST_F(LuaHostTest, TicksAndTheirCallbacksRunOnTheGraphicsThread)
{
    vyn_script_t *script = Create("ticks.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    EXPECT_TRUE(ProgramLogged("[Lua] Wrong number of parameters for vyn_lua_add_main_render_callback", LOG_WARNING));
    EXPECT_TRUE(ProgramLogged("[Lua] Wrong parameter type for parameter 1 of vyn_lua_add_tick_callback", LOG_WARNING));
    Drain();
    ClearLines();

    ASSERT_TRUE(Pump(4));
    // Frames are 0.020 s apart, and script_tick runs on all four.
    EXPECT_EQ(Count("script_tick 0.020"), 4u);
    EXPECT_TRUE(Logged("tick_cb 1 0.020"));
    EXPECT_TRUE(Logged("tick_cb 2 0.020"));
    // The tick callback removed itself during its second run, so it never prints a third time.
    EXPECT_FALSE(Logged("tick_cb 3 0.020")) << "removed inside itself";
    EXPECT_EQ(Count("render 640x360"), 1u) << "removed inside itself by its remover";

    Destroy(script);
    ClearLines();
    ASSERT_TRUE(Pump(2));
    // After Destroy, no tick or callback of the script runs.
    EXPECT_TRUE(Texts().empty());
}

// The PlugIns folder is found beside the library's own folder; a bundle
// whose path reads like Lua code still only lends that path as a value.
TEST(LuaHostBundle, APlugInsFolderNamedLikeCodeIsOnlyAValue)
{
    namespace fs = std::filesystem;
    fs::path bundle = getenv("VYN_BUNDLE_DIR");
    TempFolder root("bundle \"we'ird\n]] .. print(\"INJECTED\") .. [[");
    fs::create_directories(root.path / "Frameworks");
    fs::create_directories(root.path / "PlugIns");
    // The fake bundle links to the real Frameworks, vynlua.so and Resources, so only the bundle's
    // path differs.
    for (const fs::directory_entry &entry : fs::directory_iterator(bundle / "Frameworks"))
        fs::create_symlink(entry.path(), root.path / "Frameworks" / entry.path().filename());
    fs::create_symlink(bundle / "PlugIns" / "vynlua.so", root.path / "PlugIns" / "vynlua.so");
    fs::create_directory_symlink(bundle / "Resources", root.path / "Resources");
    std::string script = root.Write("paths.lua", ReadFixture("paths.lua"));
    root.Write("path_helper.lua", ReadFixture("path_helper.lua"));

    // The script runs in a separate test host whose library sits under the fake bundle.
    std::string output =
        RunTestHost((root.path / "Frameworks").string(), {script}, (root.path / "output.txt").string());
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.find("log: INJECTED"), std::string::npos) << output;

    size_t at = output.find("settings: ");
    ASSERT_NE(at, std::string::npos) << output;
    // The offset 10 is the length of "settings: ", so `json` is the rest of that line.
    std::string json = output.substr(at + 10, output.find('\n', at) - at - 10);
    vyn_data_t *settings = vyn_data_create_from_json(json.c_str());
    ASSERT_NE(settings, nullptr) << output;
    std::string cpath = vyn_data_get_string(settings, "cpath");
    vyn_data_release(settings);
    // The last cpath entry is the fake bundle's PlugIns folder, taken as a plain value.
    EXPECT_EQ(Split(cpath, ';').back(), (root.path / "PlugIns").string() + "/?.so");
}
