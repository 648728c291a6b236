// The functions the library adds to "vynlua": timers, signals, hotkeys,
// property callbacks, enumerations and calldata readers.

#include <future>
#include <map>
#include <thread>

#include "scripting_fixture.hpp"

using namespace scripting_test;

namespace
{

class LuaFunctionsTest : public ScriptingTest
{
};

// Creates an input of the test type, and the caller must release the returned reference.
vyn_source_t *CreateInput(const char *name)
{
    return vyn_source_create(kTestInput, name, nullptr, nullptr);
}

} // namespace

TEST_F(LuaFunctionsTest, TimersRunOnTheFramesTheirIntervalsReach)
{
    vyn_script_t *script = Create("timers.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    Drain();

    // Each printed line maps to the frame numbers it appeared on, over 16 frames.
    std::map<std::string, std::vector<int>> seen = FramesOfLines(16);
    // 20 ms frames: every 100 ms is every fifth frame, the 60 ms timer runs
    // on the third frame and never again.
    EXPECT_EQ(seen["t100 1"], std::vector<int>{5});
    EXPECT_EQ(seen["t100 2"], std::vector<int>{10});
    EXPECT_EQ(seen["t100 3"], std::vector<int>{15});
    EXPECT_EQ(seen["t60"], std::vector<int>{3});
    // Timers with a zero or a negative interval never fire.
    EXPECT_EQ(seen.count("zero"), 0u);
    EXPECT_EQ(seen.count("negative"), 0u);
    EXPECT_EQ(seen.count("ticked"), 0u) << "timer_remove removed the tick callback";

    // After stop, ten more frames give no lines.
    Update(script, R"({"stop": true})");
    seen = FramesOfLines(10);
    EXPECT_TRUE(seen.empty());

    // The two removed timers and the removed tick callback are freed with
    // the library; the negative timer goes with the script.
    Destroy(script);
    // Unloading the library counts the detached callbacks: two removed timers, one removed tick
    // callback and the negative timer, which is 4.
    vyn_scripting_unload();
    EXPECT_TRUE(ProgramLogged("[Scripting] Total detached callbacks: 4", LOG_INFO));
    // The library is loaded again so that the fixture's TearDown finds it running.
    ASSERT_TRUE(vyn_scripting_load());
}

TEST_F(LuaFunctionsTest, SignalCallbacksReadTheirParametersAndCanBeDropped)
{
    vyn_scene_t *scene = vyn_scene_create("Scene");
    vyn_script_t *script = Create("signals.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    Drain();

    vyn_source_t *a = CreateInput("A");
    vyn_source_t *b = CreateInput("B");
    vyn_source_t *c = CreateInput("C");
    // The global handler reports all three sources, but the creation handler reports only A and B.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"created A", "global A", "created B", "global B", "global C"}));

    ClearLines();
    vyn_source_set_name(a, "A2");
    vyn_scene_add(scene, b);
    // Reading a calldata parameter that is absent gives the script nil.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"renamed to A2", "item B", "missing is nil"}));

    ClearLines();
    // After disconnecting, neither a new source nor a rename reaches the script.
    Update(script, R"({"disconnect": true})");
    vyn_source_t *d = CreateInput("D");
    vyn_source_set_name(a, "A3");
    EXPECT_TRUE(Texts().empty());

    for (vyn_source_t *source : {a, b, c, d})
        vyn_source_release(source);
    vyn_scene_release(scene);
}

TEST_F(LuaFunctionsTest, HotkeyPressesReachTheScriptOnTheDeferredThread)
{
    vyn_script_t *script = Create("hotkeys.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    // The handler runs on the deferred thread, so the test waits for the release line instead of
    // reading at once.
    PressHotkeyOfSetting(script, VYN_KEY_F5);
    ASSERT_TRUE(WaitFor("pressed false"));
    vyn_data_t *settings = vyn_script_get_settings(script);
    // The script stores its hotkey id in its own settings.
    auto id = (vyn_hotkey_id)vyn_data_get_int(settings, "id");
    vyn_data_release(settings);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"pressed true", "pressed false"}));

    auto registered = [id] {
        struct Search {
            vyn_hotkey_id id;
            bool found;
        } search = {id, false};
        // The enumeration callback returns true so that the walk goes on through every hotkey.
        vyn_enum_hotkeys(
            [](void *data, vyn_hotkey_id hid, vyn_hotkey_t *) {
                auto *s = static_cast<Search *>(data);
                s->found |= hid == s->id;
                return true;
            },
            &search);
        return search.found;
    };
    EXPECT_TRUE(registered());

    // Unregistering is deferred; once it ran the engine has no such hotkey.
    Update(script, R"({"unregister": true})");
    Drain();
    EXPECT_FALSE(registered());
}

TEST_F(LuaFunctionsTest, APressStillQueuedWhenTheScriptGoesNeverReachesIt)
{
    vyn_script_t *script = Create("hotkeys.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    vyn_data_t *settings = vyn_script_get_settings(script);
    auto id = (vyn_hotkey_id)vyn_data_get_int(settings, "id");
    vyn_data_release(settings);
    vyn_key_combination_t combo = {0, VYN_KEY_F6};
    // Binding F6 to the script's hotkey lets the injected press reach it.
    vyn_hotkey_load_bindings(id, &combo, 1);

    // The press is queued behind a held call; the script is destroyed (its
    // unload hook has run) before the queue moves on.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    // The deferred call signals that it has entered, then blocks until released, which keeps the
    // press queued behind it.
    struct Hold {
        std::promise<void> *entered;
        std::shared_future<void> released;
    } hold{&entered, released};
    defer_call_post(
        [](void *param) {
            auto *h = static_cast<Hold *>(param);
            h->entered->set_value();
            h->released.wait();
        },
        &hold);
    // The test waits until the queue is held, so the press below is sure to be queued after the
    // held call.
    entered.get_future().wait();
    vyn_hotkey_inject_event(combo, true);

    // Destroy runs on its own thread while the test watches for the unload hook's line, and only
    // then is the queue released.
    std::thread destroyer([&] { Destroy(script); });
    EXPECT_TRUE(WaitFor("unloading"));
    release.set_value();
    destroyer.join();
    Drain();
    EXPECT_FALSE(Logged("pressed true"));
}

TEST_F(LuaFunctionsTest, PropertyCallbacksAnswerWhetherTheViewRebuilds)
{
    vyn_script_t *script = Create("properties.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    vyn_properties_t *props = vyn_script_get_properties(script);
    ASSERT_NE(props, nullptr);

    EXPECT_TRUE(vyn_property_button_clicked(vyn_properties_get(props, "rebuild"), nullptr));
    EXPECT_TRUE(Logged("clicked rebuild"));
    // A callback that answers something other than a boolean counts as false.
    EXPECT_FALSE(vyn_property_button_clicked(vyn_properties_get(props, "odd"), nullptr)) << "a non-boolean is false";
    EXPECT_FALSE(vyn_property_button_clicked(vyn_properties_get(props, "failing"), nullptr));
    bool warned = false;
    for (const ScriptLine &line : Lines())
        warned |= line.text.rfind("Failed to call button_prop_clicked for button_prop_clicked: ", 0) == 0;
    EXPECT_TRUE(warned);

    vyn_data_t *settings = vyn_data_create_from_json(R"({"flag": true})");
    EXPECT_TRUE(vyn_property_modified(vyn_properties_get(props, "flag"), settings));
    EXPECT_TRUE(Logged("flag true"));

    // Once the script is gone its callbacks answer false without running.
    ClearLines();
    Destroy(script);
    // After Destroy the callbacks answer false without running, even for the ones that rebuilt
    // before.
    EXPECT_FALSE(vyn_property_button_clicked(vyn_properties_get(props, "rebuild"), nullptr));
    EXPECT_FALSE(vyn_property_modified(vyn_properties_get(props, "flag"), settings));
    EXPECT_FALSE(Logged("clicked rebuild"));

    vyn_data_release(settings);
    vyn_properties_destroy(props);
}

TEST_F(LuaFunctionsTest, EnumerationsHandOutReferencesThatTheListReleaseDrops)
{
    vyn_source_t *a = CreateInput("A");
    vyn_source_t *b = CreateInput("B");
    vyn_scene_t *scene = vyn_scene_create("Scene");
    vyn_scene_add(scene, a);
    vyn_scene_add(scene, b);

    vyn_script_t *script = Create("enumerate.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    EXPECT_TRUE(Logged("sources A,B"));
    EXPECT_TRUE(Logged("items A,B"));
    EXPECT_TRUE(Logged("filters 0"));
    bool warned = false;
    for (const ScriptLine &line : Lines())
        warned |= line.level == LOG_WARNING && line.text.find("SWIG failed to convert lua object") != std::string::npos;
    EXPECT_TRUE(warned);

    // Every reference the lists took was dropped: the sources go with the
    // last of ours.
    ReleaseAndExpectDestroyed(scene, {a, b});
}
