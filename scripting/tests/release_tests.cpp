// References a script gives up, in both languages: a value releases only the
// references it holds of its own, once; a second release of the same value,
// and a release of a value the engine only lent, raise an error the script
// can catch, and the engine's counts stay as they were, so the objects go
// exactly when their other holders let go. A lent value whose holder let go
// of it raises on every use and touches nothing.

#include <algorithm>
#include <string>
#include <vector>

#include "python_fixture.hpp"

using namespace scripting_test;

#if defined(__SANITIZE_ADDRESS__)
// Values a signal lends live in the frame that raised it: under
// AddressSanitizer a use after that frame returned is reported too.
extern "C" const char *__asan_default_options()
{
    return "detect_stack_use_after_return=1";
}
#endif

namespace
{

// The cases of the fixture scripts release_twice.lua and .py, each with what
// the second release raised in either language.
struct ReleaseCase {
    const char *name;
    const char *lua;
    const char *python;
};

const ReleaseCase kReleaseCases[] = {
    {"data", "Error in vyn_data_release (arg 1), the object was already released",
     "RuntimeError: in method 'vyn_data_release', argument 1 was already released"},
    {"array", "Error in vyn_data_array_release (arg 1), the object was already released",
     "RuntimeError: in method 'vyn_data_array_release', argument 1 was already released"},
    {"item", "Error in vyn_sceneitem_release (arg 1), the object was already released",
     "RuntimeError: in method 'vyn_sceneitem_release', argument 1 was already released"},
    {"item list", "bad argument #1 to 'sceneitem_list_release' (element 1 was already released)",
     "RuntimeError: sceneitem_list_release() argument 1: item 0 was already released"},
    {"scene", "Error in vyn_scene_release (arg 1), the object was already released",
     "RuntimeError: in method 'vyn_scene_release', argument 1 was already released"},
    {"source list", "bad argument #1 to 'source_list_release' (element 1 was already released)",
     "RuntimeError: source_list_release() argument 1: item 0 was already released"},
    {"list with a released object", "bad argument #1 to 'source_list_release' (element 2 was already released)",
     "RuntimeError: source_list_release() argument 1: item 1 was already released"},
    {"source", "Error in vyn_source_release (arg 1), the object was already released",
     "RuntimeError: in method 'vyn_source_release', argument 1 was already released"},
};

// The sources "A" and "B" in the scene "Scene" that the fixture scripts
// find, and the count of destroyed test sources when they were made.
struct SourcesInScene {
    vyn_source_t *a = vyn_source_create(kTestInput, "A", nullptr, nullptr);
    vyn_source_t *b = vyn_source_create(kTestInput, "B", nullptr, nullptr);
    vyn_scene_t *scene = vyn_scene_create("Scene");
    int destroyed = 0;

    SourcesInScene()
    {
        vyn_scene_add(scene, a);
        vyn_scene_add(scene, b);
        destroyed = destroyedTestSources;
    }

    // The sources are still there, and go with the test's last references:
    // no script released one it did not hold, nor kept one it did.
    void ExpectWholeAndRelease(const char *name_b)
    {
        vyn_wait_for_destroy_queue();
        EXPECT_EQ(destroyedTestSources, destroyed) << "a release dropped a reference the script did not hold";
        if (destroyedTestSources != destroyed)
            return;
        EXPECT_STREQ(vyn_source_get_name(a), "A");
        EXPECT_STREQ(vyn_source_get_name(vyn_scene_get_source(scene)), "Scene");
        EXPECT_NE(vyn_scene_find_source(scene, name_b), nullptr);
        ReleaseAndExpectDestroyed(scene, {a, b});
    }
};

// Runs the fixture script of the language against two sources in a scene
// and checks every case, the uncaught release that ends script_load, and
// that the script left every reference it did not take.
void ExpectSecondReleasesRaise(ScriptingSession &session, bool lua)
{
    SourcesInScene held;

    vyn_script_t *script = session.Create(lua ? "release_twice.lua" : "release_twice.py");
    ASSERT_TRUE(vyn_script_loaded(script));
    for (const ReleaseCase &c : kReleaseCases) {
        std::string expected = std::string(c.name) + " raised " + (lua ? c.lua : c.python);
        EXPECT_TRUE(session.Logged(expected))
            << "expected " << expected << " in " << ::testing::PrintToString(session.Texts());
    }
    EXPECT_TRUE(session.Logged("nil released true"));
    for (const std::string &text : session.Texts())
        EXPECT_EQ(text.find("Exception ignored"), std::string::npos) << text;
    // A released value reads as null everywhere else.
    EXPECT_TRUE(session.Logged(lua ? "name of a released source nil" : "name of a released source None"));
    EXPECT_FALSE(session.Logged("not reached"));
    // The uncaught one reaches the log as the hook's failure (in Lua behind
    // the script's place).
    std::string start = lua ? "Error calling script_load: " : "";
    std::string end = lua ? "Error in vyn_source_release (arg 1), the object was already released"
                          : "RuntimeError: in method 'vyn_source_release', argument 1 was already released";
    std::vector<std::string> texts = session.Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string &text) {
        return text.starts_with(start) && text.ends_with(end);
    })) << ::testing::PrintToString(texts);

    held.ExpectWholeAndRelease("B");
}

// The cases of the fixture scripts release_table.lua and .py: the function
// each releases with, and whether the engine lends a value of its kind too.
struct ReleaseFunctionCase {
    const char *name;
    const char *function;
    bool lent;
};

const ReleaseFunctionCase kReleaseFunctions[] = {
    {"scene's source", "vyn_source_release", true},
    {"item's source", "vyn_source_release", true},
    {"signal's source", "vyn_source_release", true},
    {"scene", "vyn_scene_release", true},
    {"item", "vyn_sceneitem_release", true},
    {"settings", "vyn_data_release", true},
    {"array", "vyn_data_array_release", false},
    {"weak source", "vyn_weak_source_release", false},
    {"encoder", "vyn_encoder_release", false},
    {"output", "vyn_output_release", false},
    {"service", "vyn_service_release", true},
    {"properties", "vyn_properties_destroy", true},
    {"signal handler", "signal_handler_destroy", true},
    {"procedure handler", "proc_handler_destroy", true},
    {"directory", "os_closedir", false},
    {"library", "os_dlclose", true},
    {"memory", "bfree", true},
    {"missing file", "vyn_missing_file_release", true},
    {"missing files", "vyn_missing_files_destroy", false},
    {"sleep inhibitor", "os_inhibit_sleep_destroy", false},
    {"processor usage", "os_cpu_usage_info_destroy", false},
    {"fader", "vyn_fader_destroy", false},
    {"volume meter", "vyn_volmeter_destroy", false},
    {"view", "vyn_view_destroy", false},
};

// What the fixture script prints for a release that raised, in either
// language.
std::string Raised(bool lua, const std::string &function, const std::string &what)
{
    return lua ? "raised Error in " + function + " (arg 1), the object " + what
               : "raised RuntimeError: in method '" + function + "', argument 1 " + what;
}

// Runs the fixture script of the language against two sources in a scene,
// renames one to raise a signal the script frees the parameters of, and
// checks every line: each owned value released once, and the second release
// and the lent value raised without freeing, so that the engine's objects
// are whole and go with the test's last references.
void ExpectOnlyOwnedValuesRelease(ScriptingSession &session, bool lua)
{
    SourcesInScene held;

    vyn_script_t *script = session.Create(lua ? "release_table.lua" : "release_table.py");
    ASSERT_TRUE(vyn_script_loaded(script));
    session.Drain(); // the Lua host connects signals on the deferred-call thread
    vyn_source_set_name(held.b, "B renamed");

    std::vector<std::string> expected;
    for (const ReleaseFunctionCase &c : kReleaseFunctions) {
        expected.push_back(std::string(c.name) + " owned released");
        expected.push_back(std::string(c.name) + " twice " + Raised(lua, c.function, "was already released"));
        if (c.lent)
            expected.push_back(std::string(c.name) + " lent " + Raised(lua, c.function, "is only lent to the script"));
    }
    expected.push_back("glob made by the script " +
                       Raised(lua, "os_globfree", "was made by the script, not by the engine"));
    expected.push_back("vertex data made by the script " +
                       Raised(lua, "gs_vertex_data_destroy", "was made by the script, not by the engine"));
    expected.push_back("source as memory " + Raised(lua, "bfree", "was not allocated by bmalloc"));
    expected.push_back("library as memory " + Raised(lua, "bfree", "was not allocated by bmalloc"));
    expected.push_back("memory as library " + Raised(lua, "os_dlclose", "was not opened by os_dlopen"));
    expected.push_back("added references released, released, " +
                       Raised(lua, "vyn_sceneitem_release", "was already released"));
    expected.push_back("reallocated " + Raised(lua, "bfree", "was already released") + ", released");
    expected.push_back("copied text and te");
    expected.push_back("group content " + Raised(lua, "vyn_properties_destroy", "is only lent to the script"));
    expected.push_back("calldata released, released");
    expected.push_back("signal's calldata " + Raised(lua, "calldata_free", "is only lent to the script"));
    expected.push_back(lua ? "list with a lent source raised bad argument #1 to 'source_list_release' (element 1 is "
                             "only lent to the script)"
                           : "list with a lent source raised RuntimeError: source_list_release() argument 1: item 0 "
                             "is only lent to the script");
    expected.push_back("the scene shows A in Scene");
    expected.push_back(lua ? "the output keeps its service true" : "the output keeps its service True");
    for (const std::string &text : expected)
        EXPECT_TRUE(session.Logged(text)) << "expected " << text << " in " << ::testing::PrintToString(session.Texts());

    // The host lives on with its objects whole, and every reference the
    // script took went with its release (the script holds none once it is
    // gone).
    session.DestroyAll();
    held.ExpectWholeAndRelease("B renamed");
}

// A script that keeps the properties it handed over and hands them over
// again: they were the host's from the first time on.
void ExpectHandedPropertiesAreTheHosts(ScriptingSession &session, bool lua)
{
    vyn_script_t *script = session.Create(lua ? "properties_kept.lua" : "properties_kept.py");
    ASSERT_TRUE(vyn_script_loaded(script));

    vyn_properties_t *first = vyn_script_get_properties(script);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(vyn_properties_get(first, "kept"), nullptr);
    vyn_properties_destroy(first);

    session.Update(script, "{}");
    std::string raised = Raised(lua, "vyn_properties_destroy", "was let go by its holder");
    EXPECT_TRUE(session.Logged("destroying the handed properties " + raised))
        << ::testing::PrintToString(session.Texts());

    vyn_properties_t *second = vyn_script_get_properties(script);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(vyn_properties_first(second), nullptr) << "the properties handed over again were the host's";
    vyn_properties_destroy(second);
    std::string warning = lua ? "[Lua] vyn_lua_script_get_properties:" : "[Python] vyn_python_script_get_properties:";
    std::vector<std::string> texts = session.Texts();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string &text) {
        return text.starts_with(warning) && text.ends_with(": vyn_properties_t * was let go by its holder");
    })) << ::testing::PrintToString(texts);
}

// The cases of the fixture scripts lent_values.lua and .py: the function
// whose use of a value let go of raised, in the script's words (Lua, then
// Python); null for a case of the other language only.
struct LentValueCase {
    const char *name;
    const char *lua;
    const char *python;
};

const LentValueCase kLentValueCases[] = {
    {"item removed twice", "vyn_sceneitem_remove", "vyn_sceneitem_remove"},
    {"group ungrouped twice", "vyn_sceneitem_group_ungroup", "vyn_sceneitem_group_ungroup"},
    {"item after its removal", "vyn_sceneitem_visible", "vyn_sceneitem_visible"},
    {"items of a removed source", "vyn_sceneitem_visible", "vyn_sceneitem_visible"},
    {"scene's source after the scene's release", "vyn_source_get_name", "vyn_source_get_name"},
    {"property after its removal by name", "vyn_property_name", "vyn_property_name"},
    {"property in a removed group", "vyn_property_name", "vyn_property_name"},
    {"property in a removed group found by name", "vyn_property_name", "vyn_property_name"},
    {"group content after its removal", "vyn_properties_add_int", "vyn_properties_add_int"},
    {"group content after its parent's destruction", "vyn_properties_add_int", "vyn_properties_add_int"},
    {"handed properties edited", "vyn_properties_add_bool", "vyn_properties_add_bool"},
    {"handed properties read", "vyn_properties_get", "vyn_properties_get"},
    {"property of handed properties", "vyn_property_name", "vyn_property_name"},
    {"callback's properties", "vyn_properties_get", "vyn_properties_get"},
    {"callback's property", "vyn_property_name", "vyn_property_name"},
    {"signal's parameters", "calldata_string", "calldata_string"},
    {"service its output let go of", "vyn_service_get_name", "vyn_service_get_name"},
    {"texture its render made again", "gs_texture_get_width", "gs_texture_get_width"},
    {"transition its item loaded another in place of", "vyn_source_get_name", "vyn_source_get_name"},
    {"scene of an item after the scene's release", "vyn_scene_get_source", "vyn_scene_get_source"},
    {"filter's parent after the parent's release", "vyn_source_get_name", "vyn_source_get_name"},
    {"filter's target after the parent's release", "vyn_source_get_name", "vyn_source_get_name"},
    {"item of a removed group", "vyn_sceneitem_visible", "vyn_sceneitem_visible"},
    {"source type's properties", "vyn_properties_get", nullptr},
};

// The cases of lent_values.lua and .py for values got through an object
// whose own reference the script gave up: the object, the function that
// used the value, and what it gave while the object lived (Lua, Python).
struct ThroughReleasedCase {
    const char *name;
    const char *object;
    const char *function;
    const char *lua;
    const char *python;
};

const ThroughReleasedCase kThroughReleasedCases[] = {
    {"signal handler of a released source", "source", "signal_handler_add", "true", "True"},
    {"procedure handler of a released source", "source", "proc_handler_call", "false", "False"},
    {"scene of a released scene source", "scene", "vyn_scene_is_group", "false", "False"},
    {"item of a released scene", "scene", "vyn_sceneitem_visible", "true", "True"},
    {"parent of a released filter", "filter", "vyn_source_get_name", "filtered scene", "filtered scene"},
    {"service of a released output", "output", "vyn_service_get_name", "kept service", "kept service"},
    {"signal handler of a released output", "output", "signal_handler_add", "true", "True"},
    {"signal handler of a released encoder", "encoder", "signal_handler_add", "true", "True"},
    {"signal handler of a released service", "service", "signal_handler_add", "true", "True"},
};

// Runs the fixture script of the language: it tries, after their holders
// let go, values it kept. Each use raised, and the engine's objects are
// whole: the host lives on, and under AddressSanitizer nothing was reported.
void ExpectValuesLetGoRaise(ScriptingSession &session, bool lua)
{
    SourcesInScene held;
    vyn_source_t *c = vyn_source_create(kTestInput, "C", nullptr, nullptr);
    vyn_source_t *typed = nullptr;

    vyn_script_t *script = session.Create(lua ? "lent_values.lua" : "lent_values.py");
    ASSERT_TRUE(vyn_script_loaded(script));
    session.Drain(); // the Lua host connects signals on the deferred-call thread
    vyn_source_set_name(held.b, "B renamed");

    // The properties view clicks the script's button, then goes with its
    // properties.
    vyn_properties_t *props = vyn_script_get_properties(script);
    ASSERT_NE(props, nullptr);
    vyn_property_t *press = vyn_properties_get(props, "press");
    ASSERT_NE(press, nullptr);
    vyn_property_button_clicked(press, nullptr);
    vyn_properties_destroy(props);
    if (lua) {
        typed = vyn_source_create("lent_values_source", "typed", nullptr, nullptr);
        vyn_properties_t *source_props = vyn_source_properties(typed);
        ASSERT_NE(source_props, nullptr);
        vyn_properties_destroy(source_props);
    }
    session.Update(script, "{}");

    std::vector<std::string> expected;
    for (const LentValueCase &c : kLentValueCases) {
        const char *function = lua ? c.lua : c.python;
        if (function)
            expected.push_back(std::string(c.name) + " " + Raised(lua, function, "was let go by its holder"));
    }
    for (const ThroughReleasedCase &c : kThroughReleasedCases) {
        expected.push_back(std::string(c.name) + " while the " + c.object + " lives reached " +
                           (lua ? c.lua : c.python));
        expected.push_back(std::string(c.name) + " once the " + c.object + " went " +
                           Raised(lua, c.function, "was let go by its holder"));
    }
    expected.push_back(lua ? "signal's source through its parameters raised bad argument #1 to 'calldata_source' "
                             "(was let go by its holder)"
                           : "signal's source through its parameters raised RuntimeError: in method "
                             "'calldata_source', the calldata_t * was let go by its holder");
    expected.push_back(lua ? "member of a collected structure reached 3"
                           : "member of a collected structure reached 3.0");
    expected.push_back(lua ? "item with a reference of its own reached true"
                           : "item with a reference of its own reached True");
    expected.push_back("source of an item with a reference of its own reached A");
    expected.push_back("source of a released item while the item lives reached A");
    for (const char *late :
         {"scene of an item asked for while the scene goes", "parent of a filter asked for while the parent goes"})
        expected.push_back(std::string(late) + (lua ? " reached nil" : " reached None"));
    expected.push_back(lua ? "data item reached nil" : "data item reached None");
    expected.push_back("data item twice " + Raised(lua, "vyn_data_item_release", "was already released"));
    if (!lua) {
        for (const char *claim : {"signal's parameters acquired", "lent value acquired"})
            expected.push_back(std::string(claim) +
                               " raised RuntimeError: in method 'acquire', the object is only lent to the script");
        for (const char *claim : {"signal's parameters owned", "signal's parameters claimed", "lent value owned"})
            expected.push_back(std::string(claim) +
                               " raised RuntimeError: in method 'own', the object is only lent to the script");
        expected.push_back("signal's parameters freed " + Raised(lua, "calldata_free", "is only lent to the script"));
        expected.push_back("lent value released " + Raised(lua, "vyn_source_release", "is only lent to the script"));
    }
    for (const std::string &text : expected)
        EXPECT_TRUE(session.Logged(text)) << "expected " << text << " in " << ::testing::PrintToString(session.Texts());

    session.DestroyAll();
    vyn_source_release(typed);
    held.ExpectWholeAndRelease("B renamed");
    vyn_source_release(c);
}

class LuaReleaseTest : public ScriptingTest
{
};

} // namespace

TEST_F(LuaReleaseTest, ASecondReleaseOfTheSameValueRaisesAndKeepsTheReferenceCounts)
{
    ExpectSecondReleasesRaise(*this, true);
}

TEST_F(PythonTest, ASecondReleaseOfTheSameValueRaisesAndKeepsTheReferenceCounts)
{
    ExpectSecondReleasesRaise(S(), false);
}

TEST_F(LuaReleaseTest, OnlyAValueHoldingAReferenceOfItsOwnReleasesAndOnlyOnce)
{
    ExpectOnlyOwnedValuesRelease(*this, true);
}

TEST_F(PythonTest, OnlyAValueHoldingAReferenceOfItsOwnReleasesAndOnlyOnce)
{
    ExpectOnlyOwnedValuesRelease(S(), false);
}

TEST_F(LuaReleaseTest, EveryUseOfAValueItsHolderLetGoOfRaisesAndTouchesNothing)
{
    ExpectValuesLetGoRaise(*this, true);
}

TEST_F(PythonTest, EveryUseOfAValueItsHolderLetGoOfRaisesAndTouchesNothing)
{
    ExpectValuesLetGoRaise(S(), false);
}

TEST_F(LuaReleaseTest, PropertiesAHookHandedOverAreTheHostsFromThenOn)
{
    ExpectHandedPropertiesAreTheHosts(*this, true);
}

TEST_F(PythonTest, PropertiesAHookHandedOverAreTheHostsFromThenOn)
{
    ExpectHandedPropertiesAreTheHosts(S(), false);
}
