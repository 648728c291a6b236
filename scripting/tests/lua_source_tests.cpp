// Source types defined by Lua scripts: registration, the calls into the
// script, and the types' life across script reloads and unloads.

#include "scripting_fixture.hpp"

using namespace scripting_test;

namespace
{

constexpr const char *kLuaType = "lua_test_source";

class LuaSourceTest : public ScriptingTest
{
protected:
    vyn_source_t *CreateSource(const char *name, int width)
    {
        vyn_data_t *settings = vyn_data_create();
        vyn_data_set_int(settings, "width", width);
        vyn_source_t *source = vyn_source_create(kLuaType, name, settings, nullptr);
        vyn_data_release(settings);
        return source;
    }
};

} // namespace

TEST_F(LuaSourceTest, SourcesCallTheScriptAndSurviveAReload)
{
    vyn_script_t *script = Create("source_type.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    EXPECT_TRUE(ProgramLogged("[Lua] vyn_lua_register_source: item 'save' is not a function", LOG_WARNING));
    EXPECT_STREQ(vyn_source_get_display_name(kLuaType), "Lua test source");

    vyn_source_t *a = CreateSource("a", 64);
    vyn_source_t *b = CreateSource("b", 32);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(vyn_source_get_width(a), 64u);
    EXPECT_EQ(vyn_source_get_height(a), 21u);
    EXPECT_EQ(vyn_source_get_height(b), 22u);

    // A reload destroys the old values and creates new ones in the new state.
    ClearLines();
    ASSERT_TRUE(vyn_script_reload(script));
    std::vector<std::string> texts = Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "destroy 1"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "destroy 2"), 1);
    EXPECT_EQ(Count("create 1 b") + Count("create 1 a"), 1u);
    EXPECT_EQ(Count("create 2 b") + Count("create 2 a"), 1u);
    EXPECT_EQ(vyn_source_get_width(a), 64u);
    EXPECT_EQ(vyn_source_get_width(b), 32u);

    vyn_data_t *settings = vyn_data_create();
    vyn_data_set_int(settings, "width", 100);
    vyn_source_update(a, settings);
    vyn_data_release(settings);
    EXPECT_EQ(vyn_source_get_width(a), 100u);

    // Unloaded: each source's destroy ran once, and sizes read 0.
    ClearLines();
    vyn_lua_script_unload(script);
    EXPECT_EQ(Texts().size(), 2u);
    EXPECT_EQ(vyn_source_get_width(a), 0u);
    EXPECT_EQ(vyn_source_get_height(b), 0u);

    // The same type from another script object: adopted, sources re-created.
    TempFolder folder("lua_source");
    vyn_script_t *other = Create(folder.Write("again.lua", ReadFixture("source_type.lua")));
    ASSERT_TRUE(vyn_script_loaded(other));
    EXPECT_EQ(vyn_source_get_width(a), 100u);
    EXPECT_EQ(vyn_source_get_width(b), 32u);

    ClearLines();
    vyn_source_release(a);
    vyn_source_release(b);
    vyn_wait_for_destroy_queue();
    EXPECT_EQ(Texts().size(), 2u) << "destroy ran for both sources";
}

TEST_F(LuaSourceTest, TheGraphicsThreadTicksAndRendersScriptSourcesWhileServed)
{
    vyn_script_t *script = Create("source_type.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    vyn_source_t *source = CreateSource("shown", 64);
    vyn_set_output_source(0, source);
    ASSERT_TRUE(Pump(2));
    EXPECT_GE(Count("render 1 true"), 1u);

    vyn_lua_script_unload(script);
    ClearLines();
    ASSERT_TRUE(Pump(2));
    EXPECT_TRUE(Texts().empty()) << "an unserved type calls no script";

    vyn_set_output_source(0, nullptr);
    vyn_source_release(source);
}

TEST_F(LuaSourceTest, AServedTypeIsNotTakenOverAndBadTablesRegisterNothing)
{
    TempFolder folder("lua_source_bad");
    vyn_script_t *first = Create("source_type.lua");
    ASSERT_TRUE(vyn_script_loaded(first));
    vyn_script_t *second = Create(folder.Write("second.lua", R"(
vynlua.vyn_register_source({id = "lua_test_source", output_flags = 1, get_name = function() return "Taken" end})
vynlua.vyn_register_source({id = "no_flags", get_name = function() return "No flags" end})
vynlua.vyn_register_source({id = "bad_name", output_flags = 1, get_name = function() return nil .. "x" end})
vynlua.vyn_register_source({id = 123, output_flags = 1, get_name = function() return "Numbered" end})
vynlua.vyn_register_source({id = {}, output_flags = 1})
vynlua.vyn_register_source("table")
vynlua.vyn_register_source()
)"));
    ASSERT_TRUE(vyn_script_loaded(second));
    EXPECT_STREQ(vyn_source_get_display_name(kLuaType), "Lua test source");
    EXPECT_EQ(vyn_source_get_display_name("no_flags"), nullptr);
    EXPECT_EQ(vyn_source_get_display_name("bad_name"), nullptr);
    EXPECT_STREQ(vyn_source_get_display_name("123"), "Numbered");
    EXPECT_TRUE(ProgramLogged("[Lua] vyn_lua_register_source: no item 'id' of type string", LOG_WARNING));
    EXPECT_TRUE(ProgramLogged("[Lua] Wrong parameter type for parameter 1 of vyn_lua_register_source", LOG_WARNING));
    EXPECT_TRUE(ProgramLogged("[Lua] Wrong number of parameters for vyn_lua_register_source", LOG_WARNING));
    EXPECT_TRUE(Texts().empty()) << "a failing get_name is not logged";

    // Once the first script is gone, the second one's registration adopts
    // the type.
    Destroy(first);
    ASSERT_TRUE(vyn_script_reload(second));
    EXPECT_STREQ(vyn_source_get_display_name(kLuaType), "Taken");
}

TEST_F(LuaSourceTest, TypesFreedByTheEngineLeaveNoRecordBehind)
{
    // Script unloaded twice under new ids, then the engine shut down and
    // started again: every registration after the engine freed its types
    // starts from an empty list.
    for (int session = 0; session < 2; session++) {
        if (session) {
            TearDown();
            SetUp();
        }
        TempFolder folder("lua_source_session");
        for (int copy = 0; copy < 2; copy++) {
            vyn_script_t *script =
                Create(folder.Write("copy" + std::to_string(copy) + ".lua", ReadFixture("source_type.lua")));
            ASSERT_TRUE(vyn_script_loaded(script));
            vyn_source_t *source = CreateSource("s", 48);
            EXPECT_EQ(vyn_source_get_width(source), 48u);
            vyn_source_release(source);
            Destroy(script);
        }
        EXPECT_STREQ(vyn_source_get_display_name(kLuaType), "Lua test source");
    }
}

TEST_F(LuaSourceTest, SourcesOutliveThePluginThatLoadedTheLibrary)
{
    // The plug-in stops (script destroyed, library unloaded) and is closed
    // while a source of the script's type still exists: the engine keeps
    // the type and calls it for the name, the size, the release and at its
    // shutdown, which the program must survive.
    TempFolder folder("lua_source_plugin");
    std::string output =
        RunProgram(vyn_test::Location("VYN_SCRIPTING_TEST_PLUGIN_HOST"), "",
                   {vyn_test::Location("VYN_SCRIPTING_TEST_PLUGIN"), vyn_test::DataPath("source_type.lua"), kLuaType},
                   (folder.path / "output.txt").string());
    EXPECT_EQ(output, "source created\n"
                      "plug-in closed\n"
                      "type name: Lua test source\n"
                      "width: 0\n"
                      "source released\n"
                      "engine shut down\n");
}
