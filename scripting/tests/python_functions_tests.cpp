// The functions the library adds to "vynpython": timers, tick callbacks,
// signals, hotkeys, property callbacks, argument errors.

#include "python_fixture.hpp"

using namespace scripting_test;

TEST_F(PythonTest, TimersRunOnTheFramesTheirIntervalsReach)
{
    vyn_script_t *script = S().Create("timers.py");
    ASSERT_TRUE(vyn_script_loaded(script));
    // The script's deferred work is drained before any frame is counted, so the frame numbers
    // below start from a settled state.
    S().Drain();

    // FramesOfLines(16) runs 16 frames and maps each printed text to the frame numbers it appeared
    // on, counting from 1.
    std::map<std::string, std::vector<int>> seen = S().FramesOfLines(16);
    // 20 ms frames: every 100 ms is every fifth frame, the 60 ms timer runs
    // on the third frame and never again, a 0 ms timer runs on every frame.
    EXPECT_EQ(seen["t100 1"], std::vector<int>{5});
    EXPECT_EQ(seen["t100 2"], std::vector<int>{10});
    // Frame n ends at n × 20 ms, so 16 frames reach 320 ms; a fourth 100 ms run would need 400 ms
    // (frame 20), outside this window.
    EXPECT_EQ(seen["t100 3"], std::vector<int>{15});
    EXPECT_EQ(seen["t60"], std::vector<int>{3});
    // One entry per frame: 16 frames give 16 runs of the zero-interval timer.
    EXPECT_EQ(seen["zero"].size(), 16u);
    // A timer given a negative interval prints nothing in any of the 16 frames.
    EXPECT_EQ(seen.count("negative"), 0u);
    EXPECT_EQ(seen.count("ticked"), 0u) << "timer_remove removed the tick callback";

    // The settings reach the script's update hook, which stops the 100 ms timer.
    S().Update(script, R"({"stop": true})");
    // Without the stop, the next 100 ms run (400 ms, frame 20 overall) would land on the fourth
    // frame of these ten.
    seen = S().FramesOfLines(10);
    EXPECT_EQ(seen.count("t100 4"), 0u);
    // The stop leaves the zero timer alone: it still runs on each of the 10 frames.
    EXPECT_EQ(seen["zero"].size(), 10u);

    // Unloaded, the script's timers never run again.
    S().Destroy(script);
    // After the destroy, no timer of the script prints anything in three more frames.
    seen = S().FramesOfLines(3);
    EXPECT_TRUE(seen.empty());
}

TEST_F(PythonTest, CallbacksTakePlainFunctionsOnlyAndArgumentsAreChecked)
{
    vyn_script_t *script = S().Create("callbacks.py");
    // The wrong argument counts raise inside the script, but the script still loads.
    ASSERT_TRUE(vyn_script_loaded(script));
    // The parser's TypeError names the function.
    EXPECT_TRUE(S().Logged("TypeError timer_add() takes exactly 2 arguments (1 given)"));
    EXPECT_TRUE(S().Logged("TypeError vyn_python_add_tick_callback() takes exactly 1 argument (0 given)"));
    EXPECT_TRUE(S().Logged("builtin hotkey 18446744073709551615"));
    // A hotkey registered with a valid callback is reported as valid by the script itself.
    EXPECT_TRUE(S().Logged("hotkey valid True"));

    // Cleared so that lines printed during the load do not count toward the tick totals below.
    S().ClearLines();
    ASSERT_TRUE(S().Pump(3));
    // The nested function removes itself at its second call; a lambda is a
    // plain function, a bound method is not taken.
    EXPECT_EQ(S().Count("tick 1"), 1u);
    EXPECT_EQ(S().Count("tick 2"), 1u);
    EXPECT_EQ(S().Count("tick 3"), 0u);
    // Three pumped frames give three lambda calls: one per frame, none removed.
    EXPECT_EQ(S().Count("lambda tick"), 3u);
    EXPECT_EQ(S().Count("method tick"), 0u);
}

TEST_F(PythonTest, PropertyCallbacksRebuildTheViewOnlyForTrue)
{
    vyn_script_t *script = S().Create("callbacks.py");
    ASSERT_TRUE(vyn_script_loaded(script));
    vyn_properties_t *props = vyn_script_get_properties(script);
    ASSERT_NE(props, nullptr);

    // Each case names a button, the one line its callback prints, and whether the click should
    // report that the view needs rebuilding.
    struct Case {
        const char *button;
        const char *logged;
        bool rebuild;
    };
    for (const Case &c : {Case{"true", "true button", true}, Case{"one", "one button", false}}) {
        S().ClearLines();
        vyn_property_t *p = vyn_properties_get(props, c.button);
        ASSERT_NE(p, nullptr) << c.button;
        // The click's return value is the callback's verdict: only the callback answering True
        // yields true here.
        EXPECT_EQ(vyn_property_button_clicked(p, nullptr), c.rebuild) << c.button;
        // Lines are cleared per case, so each click must print exactly its own line.
        EXPECT_EQ(S().Texts(), std::vector<std::string>{c.logged});
    }

    S().ClearLines();
    vyn_data_t *settings = vyn_data_create_from_json(R"({"value": 7})");
    // The modified callback receives these settings; its printed "modified 7" shows that it read
    // the value from them.
    EXPECT_TRUE(vyn_property_modified(vyn_properties_get(props, "value"), settings));
    EXPECT_EQ(S().Texts(), std::vector<std::string>{"modified 7"});
    vyn_data_release(settings);
    vyn_properties_destroy(props);
}

TEST_F(PythonTest, SignalCallbacksReadTheirParametersAndCanBeDisconnected)
{
    // The source is created before the script loads, under the name the script watches.
    vyn_source_t *source = vyn_source_create(kTestInput, "watched", nullptr, nullptr);
    vyn_script_t *script = S().Create("signals.py");
    ASSERT_TRUE(vyn_script_loaded(script));

    S().ClearLines();
    vyn_source_set_name(source, "watched2");
    std::vector<std::string> texts = S().Texts("signals.py");
    // One rename gives four lines: the source's handler with the new name, a conversion warning,
    // None for a missing calldata entry, and the global rename handler.
    ASSERT_EQ(texts.size(), 4u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts[0], "renamed to watched2");
    // A missing entry is None, with the conversion warning.
    EXPECT_EQ(texts[1].rfind("[Python] calldata_source:", 0), 0u) << texts[1];
    EXPECT_NE(texts[1].find(": SWIG failed to convert vyn object to python object: vyn_source_t *"), std::string::npos);
    EXPECT_EQ(texts[2], "missing None");
    EXPECT_EQ(texts[3], "global rename");

    S().Update(script, R"({"disconnect": true})");
    S().ClearLines();
    vyn_source_set_name(source, "watched3");
    // After the disconnect, a rename reaches neither handler.
    EXPECT_TRUE(S().Texts("signals.py").empty());

    S().Destroy(script);
    vyn_source_release(source);
}

TEST_F(PythonTest, HotkeyPressesReachTheScriptOnTheDeferredThread)
{
    TempFolder folder("python-hotkey");
    // The lambda prints each press state, and the hotkey id is stored in the script's settings
    // under 'id' for the press helper.
    std::string path = folder.Write("hotkey.py", "import vynpython\n"
                                                 "def script_load(settings):\n"
                                                 "    hotkey = vynpython.vyn_hotkey_register_frontend("
                                                 "'py.press', 'Press', lambda pressed: print('pressed', pressed))\n"
                                                 "    vynpython.vyn_data_set_int(settings, 'id', hotkey)\n");
    vyn_script_t *script = S().Create(path);
    ASSERT_TRUE(vyn_script_loaded(script));
    PressHotkeyOfSetting(script, VYN_KEY_F6);
    // Calls arrive on the deferred thread, not in the caller, so the test waits for the last
    // expected line before reading them.
    ASSERT_TRUE(S().WaitFor("pressed False"));
    EXPECT_EQ(S().Texts("hotkey.py"), (std::vector<std::string>{"pressed True", "pressed False"}));
}

TEST_F(PythonTest, EnumerationsHandOutReferencesThatTheListReleaseDrops)
{
    vyn_source_t *a = vyn_source_create(kTestInput, "A", nullptr, nullptr);
    vyn_source_t *b = vyn_source_create(kTestInput, "B", nullptr, nullptr);
    vyn_scene_t *scene = vyn_scene_create("Scene");
    // The scene holds both sources, so enumerating its items gives A and B.
    vyn_scene_add(scene, a);
    vyn_scene_add(scene, b);

    vyn_script_t *script = S().Create("enumerate.py");
    ASSERT_TRUE(vyn_script_loaded(script));
    EXPECT_TRUE(S().Logged("sources A,B"));
    EXPECT_TRUE(S().Logged("items A,B"));
    // Passing a value that is not a scene yields None instead of raising.
    EXPECT_TRUE(S().Logged("not a scene None"));
    size_t warnings = 0;
    for (const ScriptLine &line : S().Lines())
        warnings += line.level == LOG_WARNING &&
                    line.text.find("SWIG failed to convert python object to vyn object") != std::string::npos;
    // Exactly two conversion warnings: one per wrong-type argument the script passes.
    EXPECT_EQ(warnings, 2u);

    // Every reference the lists took was dropped: the sources go with the
    // last of ours.
    ReleaseAndExpectDestroyed(scene, {a, b});
}
