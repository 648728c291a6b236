// A lent value used on the graphics thread while the program's thread
// destroys the object it was got through: the use and the end of the
// value's lease never interleave. Each use holds what its lease lives with
// until it returns, so the object goes only once no use reads it, and a use
// after that raises. The sanitizer builds (scripts/asan.sh, scripts/tsan.sh)
// report a use that reached freed memory.

#include <regex>
#include <string>
#include <thread>

#include "python_fixture.hpp"

using namespace scripting_test;

namespace
{

constexpr int kRounds = 40;
// Frames of each round: the first tick uses the values while they go, the
// later ones use the source of the script's type after it went.
constexpr uint32_t kFramesPerRound = 2;

// Runs the rounds of the fixture script race_values.lua or .py (see there):
// each round's objects go while the first tick of the round uses what was
// got through them.
void ExpectUsesNeverReachADestroyedObject(ScriptingSession &session, bool lua)
{
    vyn_source_t *a = vyn_source_create(kTestInput, "A", nullptr, nullptr);
    vyn_script_t *script = session.Create(lua ? "race_values.lua" : "race_values.py");
    ASSERT_TRUE(vyn_script_loaded(script));

    int interleaved = 0;
    for (int round = 1; round <= kRounds; round++) {
        vyn_scene_t *scene = vyn_scene_create("race scene");
        vyn_scene_add(scene, a);
        vyn_source_t *typed = lua ? vyn_source_create("race_values_source", "race typed", nullptr, nullptr) : nullptr;
        session.Update(script, ("{\"round\": " + std::to_string(round) + "}").c_str());
        vyn_properties_t *props = vyn_script_get_properties(script);
        ASSERT_NE(props, nullptr);

        bool pumped = false;
        std::thread frames([&] { pumped = session.Pump(kFramesPerRound); });
        std::string uses = "round " + std::to_string(round) + " uses";
        bool began = session.WaitFor(uses);
        vyn_properties_destroy(props);
        vyn_scene_release(scene);
        vyn_source_release(typed);
        frames.join();
        vyn_wait_for_destroy_queue();
        ASSERT_TRUE(began) << uses;
        ASSERT_TRUE(pumped);

        // The first tick of the round: its uses went through until the
        // objects went, and raised from then on.
        std::regex first("round " + std::to_string(round) + " worked ([0-9]+) raised ([0-9]+)");
        for (const std::string &text : session.Texts()) {
            std::smatch m;
            if (std::regex_match(text, m, first) && std::stoi(m[1]) > 0 && std::stoi(m[2]) > 0) {
                interleaved++;
                break;
            }
        }
        session.ClearLines();
    }
    // The objects went while a tick used their values, not only between
    // ticks.
    EXPECT_GT(interleaved, 0);

    session.Destroy(script);
    for (const std::string &text : session.Texts())
        EXPECT_EQ(text.find("Failed to call"), std::string::npos) << text;
    vyn_source_release(a);
}

class LuaLeaseRaceTest : public ScriptingTest
{
};

} // namespace

TEST_F(LuaLeaseRaceTest, AValueUsedOnTheGraphicsThreadNeverReachesAnObjectDestroyedMeanwhile)
{
    ExpectUsesNeverReachADestroyedObject(*this, true);
}

TEST_F(PythonTest, AValueUsedOnTheGraphicsThreadNeverReachesAnObjectDestroyedMeanwhile)
{
    ExpectUsesNeverReachADestroyedObject(S(), false);
}
