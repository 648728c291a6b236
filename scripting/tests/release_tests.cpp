// References a script gives up twice, in both languages: the second release
// of the same value raises an error the script can catch, and the engine's
// counts stay as they were, so the objects go exactly when their other
// holders let go.

#include <algorithm>
#include <string>
#include <vector>

#include "python_fixture.hpp"

using namespace scripting_test;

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

// Runs the fixture script of the language against two sources in a scene
// and checks every case, the uncaught release that ends script_load, and
// that the script left every reference it did not take.
void ExpectSecondReleasesRaise(ScriptingSession &session, bool lua)
{
    vyn_source_t *a = vyn_source_create(kTestInput, "A", nullptr, nullptr);
    vyn_source_t *b = vyn_source_create(kTestInput, "B", nullptr, nullptr);
    vyn_scene_t *scene = vyn_scene_create("Scene");
    vyn_scene_add(scene, a);
    vyn_scene_add(scene, b);
    int destroyed = destroyedTestSources;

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

    // The sources are still there, and go with the test's last references.
    vyn_wait_for_destroy_queue();
    EXPECT_EQ(destroyedTestSources, destroyed) << "a second release dropped a reference the script did not hold";
    if (destroyedTestSources == destroyed) {
        EXPECT_STREQ(vyn_source_get_name(a), "A");
        ReleaseAndExpectDestroyed(scene, {a, b});
    }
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
