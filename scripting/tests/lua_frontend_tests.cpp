// The front-end functions of "vynlua", against a callbacks table standing in
// for the main window.

#include "frontend_stand_in.hpp"

using namespace scripting_test;
using ::testing::_;
using ::testing::NiceMock;

namespace
{

class LuaFrontendTest : public ScriptingTest, public FrontendStandIn
{
protected:
    // The base SetUp runs first because it starts the engine, and the scenes cannot be created
    // until the engine is running.
    void SetUp() override
    {
        ScriptingTest::SetUp();
        CreateScenes();
    }

    // Teardown runs in the reverse order of SetUp: the scenes are released while the engine still
    // runs, and only then are the callbacks cleared.
    void TearDown() override
    {
        ReleaseScenes();
        ScriptingTest::TearDown();
        // With the callbacks table cleared, the next test starts with no main window, as
        // WithoutAMainWindowListsAreEmptyAndNamesNil requires.
        vyn_frontend_set_callbacks_internal(nullptr);
    }
};

} // namespace

// Every expectation is set before the script is created, because the script makes its front-end
// calls while it loads.
TEST_F(LuaFrontendTest, FunctionsForwardToTheMainWindowAndConvertTheirResults)
{
    NiceMock<MockCallbacks> &mock = Install();
    AnswerAsAMainWindow(mock);
    {
        ::testing::InSequence order;
        // InSequence makes the script switch to scene B first and only then pass nil.
        EXPECT_CALL(mock, vyn_frontend_set_current_scene(sceneB));
        EXPECT_CALL(mock, vyn_frontend_set_current_scene(nullptr));
    }
    // These three calls are checked for arguments only, in any order relative to the rest.
    EXPECT_CALL(mock, vyn_frontend_set_current_transition(sceneA));
    EXPECT_CALL(mock, vyn_frontend_set_current_scene_collection(::testing::StrEq("42")));
    EXPECT_CALL(mock, vyn_frontend_set_current_profile(::testing::StrEq("Second")));
    {
        // A non-numeric string is ignored; a number is cut to its integer.
        ::testing::InSequence order;
        EXPECT_CALL(mock, vyn_frontend_set_transition_duration(250));
        EXPECT_CALL(mock, vyn_frontend_set_transition_duration(300));
    }

    // Only the change in this counter is compared, so sources destroyed by earlier tests do not
    // count.
    int destroyedBefore = destroyedTestSources;
    vyn_script_t *script = Create("frontend_functions.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    EXPECT_THAT(Texts(),
                ::testing::ElementsAre("scene names Scene A,Scene B", "scenes 2 Scene A,Scene B", "current Scene B",
                                       "transitions 0", "transition nil", "collections Show,Rehearsal",
                                       "collection Show", "profiles Main", "profile Main", "duration 300"));

    // The script's table holds a reference per scene until it releases it.
    vyn_source_release(sceneA);
    // Nulling the pointers keeps ReleaseScenes in TearDown from releasing these scenes a second
    // time.
    vyn_source_release(sceneB);
    sceneA = sceneB = nullptr;
    // No scene is destroyed yet, because the script's table still holds one reference to each.
    EXPECT_EQ(destroyedTestSources, destroyedBefore);
    Update(script, R"({"release": true})");
    EXPECT_TRUE(Logged("released"));
    // Sources are destroyed through the destroy queue, so the count is read only after the queue
    // has drained.
    vyn_wait_for_destroy_queue();
    EXPECT_EQ(destroyedTestSources, destroyedBefore + 2);
}

// No table is installed here, so each front-end call finds no callbacks.
TEST_F(LuaFrontendTest, WithoutAMainWindowListsAreEmptyAndNamesNil)
{
    TempFolder folder("frontend_none");
    vyn_script_t *script = Create(folder.Write("none.lua", R"(
print("names " .. #vynlua.vyn_frontend_get_scene_names() .. " scenes " .. #vynlua.vyn_frontend_get_scenes())
print("profile " .. tostring(vynlua.vyn_frontend_get_current_profile()))
print("scene " .. tostring(vynlua.vyn_frontend_get_current_scene()))
)"));
    ASSERT_TRUE(vyn_script_loaded(script));
    EXPECT_THAT(Texts(), ::testing::ElementsAre("names 0 scenes 0", "profile nil", "scene nil"));
    // The program logs the missing table, while the script only sees nil.
    EXPECT_TRUE(ProgramLogged("Tried to call vyn_frontend_get_current_profile with no callbacks!"));
}

TEST_F(LuaFrontendTest, EventAndSaveCallbacksAreRegisteredOnceEachAndRemovedLazily)
{
    Install();
    vyn_script_t *script = Create("frontend_events.lua");
    // The fixture's registrations are checked through `regs`, which Install fills.
    ASSERT_TRUE(vyn_script_loaded(script));
    // One add_event_callback call with a wrong first argument is refused with a warning, and it is
    // not counted among the registrations.
    EXPECT_TRUE(ProgramLogged("[Lua] Wrong parameter type for parameter 1 of add_event_callback", LOG_WARNING));
    // Registration waits for the deferred-call thread.
    Drain();
    // Three event registrations: one callback is added twice and another runs once.
    EXPECT_EQ(regs.events.size(), 3u);
    EXPECT_EQ(regs.saves.size(), 1u);

    // Each copy of the twice-added callback runs, so one event gives two lines.
    regs.on_event(VYN_FE_SCENE_CHANGED, false);
    EXPECT_EQ(Count("event 8"), 2u) << "added twice, called twice";
    EXPECT_EQ(Count("once 8"), 1u);
    // The once callback dropped itself during the scene event. Its registration still counted
    // until this next event swept it out, which takes the count from 3 to 2.
    regs.on_event(VYN_FE_EXIT, false);
    EXPECT_EQ(Count("event 17"), 2u);
    EXPECT_EQ(Count("once 17"), 0u) << "dropped inside its own call";
    EXPECT_EQ(regs.events.size(), 2u) << "the dropped registration went at the next event";

    // remove_one withdraws just one of the two identical registrations.
    Update(script, R"({"remove_one": true})");
    regs.on_event(VYN_FE_PROFILE_CHANGED, false);
    EXPECT_EQ(Count("event 15"), 1u) << "one removal leaves one registration";
    EXPECT_EQ(regs.events.size(), 1u);

    vyn_data_t *saved = vyn_data_create();
    // Delivering with true runs the save callback, which writes its key into `saved`.
    regs.saves.deliver(saved, true);
    EXPECT_STREQ(vyn_data_get_string(saved, "from_script"), "kept");
    regs.on_load(saved);
    EXPECT_EQ(Count("save true"), 1u);
    EXPECT_EQ(Count("save false"), 1u);
    // remove_one is set back to false so that this update withdraws only the save callback.
    Update(script, R"({"remove_one": false, "remove_save": true})");
    regs.saves.deliver(saved, true);
    EXPECT_EQ(Count("save true"), 1u);
    EXPECT_EQ(regs.saves.size(), 0u);
    vyn_data_release(saved);

    // Unloading withdraws what is left.
    EXPECT_EQ(regs.events.size(), 1u);
    // Destroying the script withdraws the one event registration still left.
    Destroy(script);
    EXPECT_EQ(regs.events.size(), 0u);
}

// The set_current_scene call blocks the graphics thread until the main thread has delivered the
// scene event to the script. `finished` turns false only if that delivery times out in Run, which
// happens when the script's lock is never let go.
TEST_F(LuaFrontendTest, ABlockingCallFromTheGraphicsThreadLetsTheMainWindowEnterTheScript)
{
    NiceMock<MockCallbacks> &mock = Install();
    MainThread main;
    std::atomic<bool> finished{true};
    // Like the program: the switch runs on the main window's thread, which
    // announces it to the event callbacks before the caller goes on.
    ON_CALL(mock, vyn_frontend_set_current_scene(_)).WillByDefault([&](vyn_source_t *) {
        finished = main.Run([this] { regs.on_event(VYN_FE_SCENE_CHANGED, false); });
    });

    vyn_script_t *script = Create("frontend_blocking.lua");
    ASSERT_TRUE(vyn_script_loaded(script));
    Drain();
    // One frame lets the script call the scene switch from the graphics thread.
    ASSERT_TRUE(Pump(1));
    ASSERT_TRUE(WaitFor("switch returned"));
    EXPECT_TRUE(finished) << "the main window waited for the script's lock";
    // The event line comes before "switch returned", so the callback ran while the switch call was
    // still blocked.
    EXPECT_THAT(Texts(), ::testing::ElementsAre("event 8 names 2", "switch returned"));
}

TEST_F(LuaFrontendTest, ATimerWaitingForTheMainWindowLetsItChangeTheTimersAndUnloadTheScript)
{
    NiceMock<MockCallbacks> &mock = Install();
    MainThread main;
    vyn_script_t *script = nullptr;
    std::function<void()> onSwitch;
    std::atomic<bool> finished{true};
    // The switch runs on the main window's thread while the timer waits.
    ON_CALL(mock, vyn_frontend_set_current_scene(_)).WillByDefault([&](vyn_source_t *) {
        // The job run on the main thread is swapped per case through onSwitch, which is set before
        // each case's script is created.
        finished = main.Run(onSwitch);
    });

    struct Case {
        const char *name;
        bool unload;
    } cases[] = {
        {"an event removes the waiting timer and adds another", false},
        {"the script is unloaded and destroyed", true},
    };
    // Both cases reuse one script pointer, which each case creates fresh and destroys before the
    // next starts.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClearLines();
        // Reset so that a timeout in one case cannot show up in the next.
        finished = true;
        onSwitch = c.unload ? std::function<void()>([&] { Destroy(script); })
                            : std::function<void()>([this] { regs.on_event(VYN_FE_SCENE_CHANGED, false); });
        script = Create("frontend_timer_blocking.lua");
        ASSERT_TRUE(vyn_script_loaded(script));
        Drain();

        // Two frames: the timer fires and makes the blocking switch call on one of them.
        ASSERT_TRUE(Pump(2));
        EXPECT_TRUE(finished) << "the main window waited for the timer list";
        if (c.unload) {
            // After an unload from the main thread, the waiting call must not go on inside the
            // gone script.
            EXPECT_EQ(Count("switch returned"), 0u) << "the call returned into an unloaded script";
            // Frames keep running after the script is gone.
            ASSERT_TRUE(Pump(2));
            continue;
        }
        // The event added a new timer through the deferred thread, so that work is drained before
        // the three frames.
        Drain();
        ASSERT_TRUE(Pump(3));
        EXPECT_THAT(Texts(), ::testing::ElementsAre("event 8", "switch returned", "later"));
        Destroy(script);
    }
}
