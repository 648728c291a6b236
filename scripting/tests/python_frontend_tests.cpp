// The front-end functions of "vynpython", against a callbacks table standing
// in for the main window.

#include <future>

#include "frontend_stand_in.hpp"
#include "python_fixture.hpp"

using namespace scripting_test;
using ::testing::_;
using ::testing::NiceMock;

namespace
{

class PythonFrontendTest : public PythonTest, public FrontendStandIn
{
protected:
    void SetUp() override
    {
        PythonTest::SetUp();
        CreateScenes();
    }

    // The table goes with the test whose registrations it keeps.
    void TearDown() override
    {
        ReleaseScenes();
        PythonTest::TearDown();
        vyn_frontend_set_callbacks_internal(nullptr);
    }
};

} // namespace

TEST_F(PythonFrontendTest, FunctionsForwardToTheMainWindowAndConvertTheirResults)
{
    NiceMock<MockCallbacks> &mock = Install();
    AnswerAsAMainWindow(mock);
    // A value that is no source does not reach the main window.
    EXPECT_CALL(mock, vyn_frontend_set_current_scene(sceneB)).Times(1);
    EXPECT_CALL(mock, vyn_frontend_set_current_transition(sceneA));
    EXPECT_CALL(mock, vyn_frontend_set_current_scene_collection(::testing::StrEq("42")));
    EXPECT_CALL(mock, vyn_frontend_set_current_profile(::testing::StrEq("Second")));
    EXPECT_CALL(mock, vyn_frontend_set_transition_duration(250)).Times(1);

    int destroyedBefore = destroyedTestSources;
    vyn_script_t *script = S().Create("frontend_functions.py");
    ASSERT_TRUE(vyn_script_loaded(script));
    std::vector<std::string> printed, warned;
    for (const std::string &text : S().Texts("frontend_functions.py"))
        (text.rfind("[Python] ", 0) == 0 ? warned : printed).push_back(text);
    EXPECT_THAT(printed,
                ::testing::ElementsAre("scene names Scene A,Scene B", "scenes 2 Scene A,Scene B", "current Scene B",
                                       "transitions 0", "transition None", "collections Show,Rehearsal",
                                       "collection Show", "profiles Main", "profile Main", "duration 300",
                                       "TypeError 'str' object cannot be interpreted as an integer"));
    // The text that is no source, and the missing transition, are named.
    ASSERT_EQ(warned.size(), 2u);
    EXPECT_THAT(warned[0], ::testing::EndsWith("SWIG failed to convert python object to vyn object: vyn_source_t *"));
    EXPECT_THAT(warned[1], ::testing::EndsWith("SWIG failed to convert vyn object to python object: vyn_source_t *"));

    // The script's list holds a reference per scene until it releases it.
    ReleaseScenes();
    EXPECT_EQ(destroyedTestSources, destroyedBefore);
    S().Update(script, R"({"release": true})");
    EXPECT_TRUE(S().Logged("released"));
    vyn_wait_for_destroy_queue();
    EXPECT_EQ(destroyedTestSources, destroyedBefore + 2);
}

TEST_F(PythonFrontendTest, EventAndSaveCallbacksAreRegisteredOnceEachAndRemovedLazily)
{
    Install();
    vyn_script_t *script = S().Create("frontend_events.py");
    ASSERT_TRUE(vyn_script_loaded(script));
    // Registration waits for the deferred-call thread; a built-in function
    // is not taken.
    S().Drain();
    EXPECT_EQ(regs.events.size(), 3u);
    EXPECT_EQ(regs.saves.size(), 1u);

    regs.on_event(VYN_FE_SCENE_CHANGED, false);
    EXPECT_EQ(S().Count("event 8"), 2u) << "added twice, called twice";
    EXPECT_EQ(S().Count("once 8"), 1u);
    regs.on_event(VYN_FE_EXIT, false);
    EXPECT_EQ(S().Count("event 17"), 2u);
    EXPECT_EQ(S().Count("once 17"), 0u) << "dropped inside its own call";
    EXPECT_EQ(regs.events.size(), 2u) << "the dropped registration went at the next event";

    S().Update(script, R"({"remove_one": true})");
    regs.on_event(VYN_FE_PROFILE_CHANGED, false);
    EXPECT_EQ(S().Count("event 15"), 1u) << "one removal leaves one registration";
    EXPECT_EQ(regs.events.size(), 1u);

    vyn_data_t *saved = vyn_data_create();
    regs.saves.deliver(saved, true);
    EXPECT_STREQ(vyn_data_get_string(saved, "from_script"), "kept");
    regs.on_load(saved);
    EXPECT_EQ(S().Count("save True"), 1u);
    EXPECT_EQ(S().Count("save False"), 1u);
    S().Update(script, R"({"remove_one": false, "remove_save": true})");
    regs.saves.deliver(saved, true);
    EXPECT_EQ(S().Count("save True"), 1u);
    EXPECT_EQ(regs.saves.size(), 0u);
    vyn_data_release(saved);

    // Unloading withdraws what is left.
    EXPECT_EQ(regs.events.size(), 1u);
    S().Destroy(script);
    EXPECT_EQ(regs.events.size(), 0u);
}

TEST_F(PythonFrontendTest, ABlockingCallFromTheGraphicsThreadLetsTheMainWindowEnterTheScript)
{
    NiceMock<MockCallbacks> &mock = Install();
    MainThread main;
    std::atomic<bool> finished{true};
    ON_CALL(mock, vyn_frontend_get_current_scene()).WillByDefault([this] { return vyn_source_get_ref(sceneA); });
    // Like the program: the switch runs on the main window's thread, which
    // announces it to the event callbacks before the caller goes on.
    ON_CALL(mock, vyn_frontend_set_current_scene(_)).WillByDefault([&](vyn_source_t *) {
        finished = main.Run([this] { regs.on_event(VYN_FE_SCENE_CHANGED, false); });
    });

    vyn_script_t *script = S().Create("frontend_blocking.py");
    ASSERT_TRUE(vyn_script_loaded(script));
    S().Drain();
    ASSERT_TRUE(S().Pump(1));
    ASSERT_TRUE(S().WaitFor("switch returned"));
    EXPECT_TRUE(finished) << "the main window waited for the interpreter lock";
    EXPECT_THAT(S().Texts("frontend_blocking.py"), ::testing::ElementsAre("event 8 names 2", "switch returned"));
}

TEST_F(PythonFrontendTest, AScriptUnloadedWhileItsTickWaitsForTheMainWindowIsNotEnteredAgain)
{
    NiceMock<MockCallbacks> &mock = Install();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ON_CALL(mock, vyn_frontend_get_current_scene()).WillByDefault([this] { return vyn_source_get_ref(sceneA); });
    ON_CALL(mock, vyn_frontend_set_current_scene(_)).WillByDefault([&](vyn_source_t *) {
        entered.set_value();
        released.wait_for(std::chrono::seconds(30));
    });

    vyn_script_t *script = S().Create("frontend_blocking.py");
    ASSERT_TRUE(vyn_script_loaded(script));
    S().Drain();
    std::thread frame([&] { S().Pump(1); });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

    // The waiting tick let go of the interpreter lock and of the tick list:
    // the main window can unload and destroy the script meanwhile.
    S().Destroy(script);
    release.set_value();
    frame.join();
    EXPECT_TRUE(S().Logged("RuntimeError: the script was unloaded while a call waited"));
    EXPECT_FALSE(S().Logged("switch returned"));
}
