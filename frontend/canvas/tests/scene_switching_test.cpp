// Scene switching outside and inside studio mode: forced cuts, transitions
// that end on the engine's thread, overrides, fade to black, swapping.

#include "transitions_fixture.hpp"

#include <QPushButton>
#include <QSpinBox>

#include "log_capture.hpp"

namespace
{

// Writes a per-scene override into the scene's private settings; a user switch to that scene reads
// it.
void SetOverride(vyn_source_t *scene, const char *transition, int duration)
{
    VYNDataAutoRelease settings = vyn_source_get_private_settings(scene);
    vyn_data_set_string(settings, "transition", transition);
    vyn_data_set_int(settings, "transition_duration", duration);
}

} // namespace

TEST_F(TransitionsTest, AForcedSwitchCutsAtOnceAndAnnouncesTheSceneOnce)
{
    vyn_source_t *a = AddScene("A");
    vyn_test::LogCapture log;

    window->SetCurrentScene(VYNSource(a), true);

    EXPECT_EQ(Shown(), a);
    EXPECT_EQ(window->GetCurrentSceneSource().Get(), a);
    EXPECT_EQ(window->ui->scenes->currentItem()->text(), "A");
    EXPECT_EQ(window->GetProgramSource().Get(), a);
    // A forced switch sends scene-changed and preview-changed once each, straight away.
    EXPECT_EQ(Count(VYN_FE_SCENE_CHANGED), 1u);
    EXPECT_EQ(Count(VYN_FE_PREVIEW_SCENE_CHANGED), 1u);
    EXPECT_TRUE(log.Contains("Switched to scene 'A'", LOG_INFO));
    EXPECT_TRUE(window->ui->transitions->isEnabled());

    // Running the event loop must not deliver a second scene-changed, and no transition-stopped
    // arrives because nothing was transitioning.
    QCoreApplication::processEvents();
    EXPECT_EQ(Count(VYN_FE_SCENE_CHANGED), 1u);
    EXPECT_EQ(Count(VYN_FE_TRANSITION_STOPPED), 0u);
}

TEST_F(TransitionsTest, AUserSwitchRunsTheTransitionAndAnnouncesItsEnd)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    window->SetCurrentScene(VYNSource(a), true);
    window->ui->transitionDuration->setValue(1000);
    // Events are cleared so the counts below cover only the switch to B.
    events.clear();
    vyn_test::LogCapture log;

    window->SetCurrentScene(VYNSource(b), false);

    EXPECT_TRUE(log.Contains("User switched to scene 'B'", LOG_INFO));
    EXPECT_TRUE(vyn_transition_active(Channel0()));
    EXPECT_FALSE(window->ui->transitions->isEnabled());
    // 500 of the 1000 ms set above gives a time of 0.5, and scene-changed is held back until the
    // end.
    Advance(500);
    EXPECT_NEAR(vyn_transition_get_time(Channel0()), 0.5f, 0.01f);
    EXPECT_EQ(Count(VYN_FE_SCENE_CHANGED), 0u);

    ASSERT_TRUE(FinishTransition(500));
    EXPECT_EQ(Shown(), b);
    EXPECT_TRUE(window->ui->transitions->isEnabled());
    std::vector<enum vyn_frontend_event> ends;
    for (auto event : events)
        if (event == VYN_FE_TRANSITION_STOPPED || event == VYN_FE_SCENE_CHANGED)
            ends.push_back(event);
    // Transition-stopped has to come before scene-changed.
    EXPECT_EQ(ends, std::vector<enum vyn_frontend_event>({VYN_FE_TRANSITION_STOPPED, VYN_FE_SCENE_CHANGED}));
}

TEST_F(TransitionsTest, SwitchesWhileACollectionLoadsAreLoggedAsSwitched)
{
    vyn_source_t *a = AddScene("A");
    vyn_test::LogCapture log;
    // While the save counter is nonzero, the switch is logged as a plain switch and not as a
    // user's; it is reset straight afterwards so later switches are unaffected.
    SaveCounter() = 1;
    window->SetCurrentScene(VYNSource(a), false);
    SaveCounter() = 0;
    EXPECT_TRUE(log.Contains("Switched to scene 'A'", LOG_INFO));
    EXPECT_FALSE(log.Contains("User switched", LOG_INFO));

    // No scene, no line.
    vyn_test::LogCapture quiet;
    // An empty source writes no switch line.
    window->SetCurrentScene(VYNSource(), false);
    EXPECT_FALSE(quiet.Contains("to scene", LOG_INFO));
}

TEST_F(TransitionsTest, ASceneOutsideTheListStillGoesToProgramButMovesNoSelection)
{
    vyn_source_t *a = AddScene("A");
    window->SetCurrentScene(VYNSource(a), true);
    events.clear();

    VYNSceneAutoRelease loose = vyn_scene_create_private("Loose");
    // The private scene is not in the scene list: program shows it, but the selection stays on A
    // and no preview-changed is sent.
    window->SetCurrentScene(VYNSource(vyn_scene_get_source(loose)), true);

    EXPECT_EQ(Shown(), vyn_scene_get_source(loose));
    EXPECT_EQ(window->GetCurrentSceneSource().Get(), a);
    EXPECT_EQ(Count(VYN_FE_PREVIEW_SCENE_CHANGED), 0u);
}

TEST_F(TransitionsTest, AScenesOverrideRunsWithItsDurationAndTheSelectedTransitionComesBack)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    window->SetCurrentScene(VYNSource(a), true);
    Select("Cut");
    SetOverride(b, "Fade", 1200);

    window->SetCurrentScene(VYNSource(b), false);

    EXPECT_EQ(Channel0().Get(), FadeTransition());
    EXPECT_TRUE(TransitionOverridden());
    // 600 of the override's 1200 ms gives 0.5, whatever the dock's duration is.
    Advance(600);
    EXPECT_NEAR(vyn_transition_get_time(Channel0()), 0.5f, 0.01f);

    Advance(600);
    // At the end the selected Cut comes back and the override flag is cleared.
    ASSERT_TRUE(ProcessUntil([&] { return Channel0().Get() == CutTransition(); }));
    EXPECT_FALSE(TransitionOverridden());
    EXPECT_EQ(Shown(), b);

    // An override naming no transition of the list is ignored.
    SetOverride(a, "Renamed Away", 1200);
    window->SetCurrentScene(VYNSource(a), false);
    EXPECT_EQ(Channel0().Get(), CutTransition());
    EXPECT_FALSE(TransitionOverridden());
}

TEST_F(TransitionsTest, ATransitionTheEngineRefusesLeavesNoOverrideAndNoDisabledWidgets)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    window->SetCurrentScene(VYNSource(a), true);
    Select("Cut");
    SetOverride(b, "Fade", 800);
    // Makes the engine refuse to start any transition until this is switched off again.
    vyn_test_set_fail(VYN_TEST_FAIL_TRANSITION_START, true);

    window->SetCurrentScene(VYNSource(b), false);

    // After the refusal, the selected transition is restored, the override is dropped, the dock is
    // enabled again and program stays on A.
    EXPECT_EQ(Channel0().Get(), CutTransition());
    EXPECT_FALSE(TransitionOverridden());
    EXPECT_TRUE(window->ui->transitions->isEnabled());
    EXPECT_EQ(Shown(), a);

    // Switching to the scene already on program is refused by the engine
    // too: the dock stays usable.
    vyn_test_set_fail(VYN_TEST_FAIL_TRANSITION_START, false);
    window->TransitionToScene(VYNSource(a));
    EXPECT_TRUE(window->ui->transitions->isEnabled());
}

TEST_F(TransitionsTest, StudioModeWithoutDuplicationIgnoresTheProgramSceneAndDuplicationRepeatsIt)
{
    vyn_source_t *a = AddScene("A");
    window->SetCurrentScene(VYNSource(a), true);
    DuplicationMode() = false;
    window->SetPreviewProgramMode(true);
    events.clear();

    // Without duplication, sending the program scene again starts nothing and sends no events.
    window->TransitionToScene(VYNSource(a));
    EXPECT_FALSE(vyn_transition_active(Channel0()));
    EXPECT_TRUE(events.empty());

    DuplicationMode() = true;
    window->TransitionToScene(VYNSource(a));
    EXPECT_TRUE(vyn_transition_active(Channel0()));
    // With duplication a copy named "A" goes to program, while a lookup by that name still finds
    // the original.
    vyn_source_t *copy = Shown();
    EXPECT_NE(copy, a);
    EXPECT_STREQ(vyn_source_get_name(copy), "A");
    EXPECT_EQ(VYNSourceAutoRelease(vyn_get_source_by_name("A")).Get(), a);
    ASSERT_TRUE(FinishTransition());
    // The studio program is recorded as the original scene, not the copy.
    EXPECT_EQ(StudioProgram().Get(), a);
}

TEST_F(TransitionsTest, ASecondRequestDuringAStudioTransitionChangesNothing)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    vyn_source_t *c = AddScene("C");
    window->SetCurrentScene(VYNSource(a), true);
    DuplicationMode() = false;
    // The labels setting and a shown window are needed for the program label that is checked
    // below.
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "StudioModeLabels", true);
    window->show();
    window->SetPreviewProgramMode(true);
    window->SetCurrentScene(VYNSource(b), false);
    window->TransitionClicked();
    Advance(100);
    ASSERT_TRUE(vyn_transition_active(Channel0()));
    ASSERT_EQ(SwapBack().Get(), a);

    // A new preview, a second click and a forced request all arrive while the first transition is
    // still running.
    window->SetCurrentScene(VYNSource(c), false);
    window->TransitionClicked();
    window->TransitionToScene(VYNSource(c), true);

    // The program still is, and is still named, the scene that is coming in.
    EXPECT_EQ(Shown(), b);
    EXPECT_EQ(StudioProgram().Get(), b);
    EXPECT_EQ(window->GetProgramSource().Get(), b);
    EXPECT_EQ(SwapBack().Get(), a);
    ASSERT_NE(ProgramLabel(), nullptr);
    EXPECT_EQ(ProgramLabel()->text(), QTStr("StudioMode.ProgramSceneName").arg("B"));
    ASSERT_TRUE(FinishTransition());
    EXPECT_EQ(Shown(), b);
    EXPECT_EQ(ProgramLabel()->text(), QTStr("StudioMode.ProgramSceneName").arg("B"));
}

TEST_F(TransitionsTest, SwapModeMakesTheOldProgramSceneThePreviewWhenTheVideoEnds)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    window->SetCurrentScene(VYNSource(a), true);
    window->SetPreviewProgramMode(true);
    window->SetCurrentScene(VYNSource(b), false);
    events.clear();

    window->TransitionClicked();
    // Swap-back remembers A from the moment of the click, but the preview stays on B until the
    // transition finishes.
    EXPECT_EQ(SwapBack().Get(), a);
    EXPECT_EQ(window->GetCurrentSceneSource().Get(), b);
    ASSERT_TRUE(FinishTransition());

    EXPECT_EQ(window->GetCurrentSceneSource().Get(), a);
    EXPECT_EQ(StudioProgram().Get(), b);
    EXPECT_EQ(SwapBack().Get(), nullptr);
    EXPECT_GE(Count(VYN_FE_PREVIEW_SCENE_CHANGED), 1u);

    // With the program scene also edited there is nothing to swap.
    window->SetCurrentScene(VYNSource(b), false);
    // With B on both preview and program, nothing is remembered for a swap.
    window->TransitionToScene(VYNSource(b));
    EXPECT_EQ(SwapBack().Get(), nullptr);
}

TEST_F(TransitionsTest, FadeToBlackRemembersTheSceneAndANormalSwitchForgetsIt)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    window->SetCurrentScene(VYNSource(a), true);
    DuplicationMode() = false;
    window->SetPreviewProgramMode(true);

    // The call with a final true fades to black; the scene passed in is remembered for the way
    // back.
    window->TransitionToScene(VYNSource(a), false, true, 300, true);
    ASSERT_TRUE(FinishTransition());
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_EQ(BlackReturn().Get(), a);

    // Back from black to the remembered scene, whatever is edited now.
    window->SetCurrentScene(VYNSource(b), false);
    // The scene passed in is ignored: leaving black brings back the remembered A, and the memory
    // is cleared.
    window->TransitionToScene(VYNSource(b), false, true, 300, true);
    ASSERT_TRUE(FinishTransition());
    EXPECT_EQ(Shown(), a);
    EXPECT_EQ(BlackReturn().Get(), nullptr);

    window->TransitionToScene(VYNSource(b), false, true, 300, true);
    ASSERT_TRUE(FinishTransition());
    // With A on program and B passed in, the remembered scene is B, the one given in the call.
    EXPECT_EQ(BlackReturn().Get(), b);
    window->TransitionToScene(VYNSource(a));
    // A normal switch forgets the remembered scene at once, before its transition has ended.
    EXPECT_EQ(BlackReturn().Get(), nullptr);
    ASSERT_TRUE(FinishTransition());
    EXPECT_EQ(Shown(), a);
}
