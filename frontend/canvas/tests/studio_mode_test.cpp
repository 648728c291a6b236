// Studio mode: turning it on and off, the program view and its placement,
// the T-bar, the name labels, the options menu, and what plug-ins and the
// window's hotkeys reach of it.

#include "transitions_fixture.hpp"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>

#include <atomic>
#include <thread>

#include "log_capture.hpp"
#include "shell/qt_display.hpp"

namespace
{

// Duplication mode shows a separate source carrying the scene's name on program. A copy is
// therefore any other non-null source with the same name.
bool IsCopyOf(vyn_source_t *shown, vyn_source_t *scene)
{
    return shown && shown != scene && strcmp(vyn_source_get_name(shown), vyn_source_get_name(scene)) == 0;
}

} // namespace

TEST_F(TransitionsTest, TurningStudioModeOnPutsTheEditedSceneOnProgramAtOnce)
{
    struct Case {
        bool duplicate;
        bool editProperties;
    } cases[] = {{false, false}, {true, false}, {true, true}};

    for (const Case &c : cases) {
        // Traced as duplicate * 2 + editProperties, so the three cases show as 0, 2 and 3.
        SCOPED_TRACE(c.duplicate * 2 + c.editProperties);
        vyn_source_t *a = AddScene("A");
        window->SetCurrentScene(VYNSource(a), true);
        DuplicationMode() = c.duplicate;
        EditPropertiesMode() = c.editProperties;
        events.clear();
        vyn_test::LogCapture log;

        window->SetPreviewProgramMode(true);

        EXPECT_TRUE(window->IsPreviewProgramMode());
        EXPECT_TRUE(window->ui->modeSwitch->isChecked());
        // Turning studio mode on puts the scene on program without a transition, and both the
        // program and preview slots name A.
        EXPECT_FALSE(vyn_transition_active(Channel0()));
        if (c.duplicate)
            EXPECT_TRUE(IsCopyOf(Shown(), a));
        else
            EXPECT_EQ(Shown(), a);
        EXPECT_EQ(StudioProgram().Get(), a);
        EXPECT_EQ(StudioPreview().Get(), a);
        EXPECT_NE(OptionsPane(), nullptr);
        EXPECT_NE(ProgramDisplay(), nullptr);
        EXPECT_EQ(Count(VYN_FE_STUDIO_MODE_ENABLED), 1u);
        EXPECT_TRUE(log.Contains("Switched to Preview/Program mode", LOG_INFO));
        EXPECT_TRUE(window->windowTitle().contains("Studio "));

        // Once on, turning it on again changes nothing.
        window->SetPreviewProgramMode(true);
        EXPECT_EQ(Count(VYN_FE_STUDIO_MODE_ENABLED), 1u);

        window->SetPreviewProgramMode(false);
        EXPECT_EQ(Count(VYN_FE_STUDIO_MODE_DISABLED), 1u);
        EXPECT_EQ(OptionsPane(), nullptr);
        EXPECT_EQ(ProgramDisplay(), nullptr);
        EXPECT_EQ(ProgramLabel(), nullptr);
        EXPECT_FALSE(window->windowTitle().contains("Studio "));
        // Each case creates its own A, so it is removed at the end of the round.
        vyn_source_remove(a);
    }
}

TEST_F(TransitionsTest, LeavingStudioModeMakesTheProgramSceneTheEditedOneAndCutsToIt)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    window->SetCurrentScene(VYNSource(a), true);
    window->SetPreviewProgramMode(true);
    // B goes to preview only, while program still shows the copy of A.
    window->SetCurrentScene(VYNSource(b), false);
    ASSERT_TRUE(IsCopyOf(Shown(), a));

    // Leaving studio mode makes A, the program scene, the edited one. It also shows A itself
    // instead of the copy and empties both studio slots.
    window->SetPreviewProgramMode(false);

    EXPECT_EQ(window->GetCurrentSceneSource().Get(), a);
    EXPECT_EQ(Shown(), a);
    EXPECT_EQ(StudioProgram().Get(), nullptr);
    EXPECT_EQ(StudioPreview().Get(), nullptr);
    EXPECT_EQ(window->GetProgramSource().Get(), a);
    EXPECT_TRUE(window->ui->transitions->isEnabled());
}

TEST_F(TransitionsTest, TheTBarFinishesNearTheEndTakesBackNearTheStartAndHoldsBetween)
{
    // Release values on the T-bar: 921 finishes and 920 holds; 102 takes back and 103 holds.
    // Together these pin down both boundaries.
    struct Case {
        int release;
        const char *outcome;
    } cases[] = {{921, "finished"}, {920, "held"}, {102, "taken back"}, {103, "held"}};

    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    DuplicationMode() = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.release);
        // Each case starts from scratch: studio mode off, A current, studio mode on, then B on
        // preview.
        window->SetPreviewProgramMode(false);
        window->SetCurrentScene(VYNSource(a), true);
        window->SetPreviewProgramMode(true);
        window->SetCurrentScene(VYNSource(b), false);

        // The stop count is taken first, so WaitForStop waits for a stop that comes after it.
        size_t stops = Count(VYN_FE_TRANSITION_STOPPED);
        window->TBarChanged(500);
        EXPECT_TRUE(TBarEngaged());
        // A T-bar value of 500 gives a transition time of 500 / 1024, about 0.488.
        EXPECT_NEAR(vyn_transition_get_time(Channel0()), 500.0f / 1024.0f, 0.001f);
        EXPECT_FALSE(window->ui->transitions->isEnabled());
        window->TBarChanged(c.release);
        window->TBarReleased();

        if (std::string(c.outcome) == "finished") {
            ASSERT_TRUE(WaitForStop(stops));
            EXPECT_EQ(Shown(), b);
            EXPECT_FALSE(TBarEngaged());
            EXPECT_EQ(TBar()->value(), 0);
            EXPECT_TRUE(window->ui->transitions->isEnabled());
        } else if (std::string(c.outcome) == "taken back") {
            EXPECT_FALSE(vyn_transition_active(Channel0()));
            EXPECT_EQ(Shown(), a);
            EXPECT_FALSE(TBarEngaged());
            EXPECT_EQ(TBar()->value(), 0);
        } else {
            // A held drag leaves the transition running and the bar where it was released.
            EXPECT_TRUE(vyn_transition_active(Channel0()));
            EXPECT_TRUE(TBarEngaged());
            EXPECT_EQ(TBar()->value(), c.release);
            // The drag can be picked up again and finished.
            window->TBarChanged(1023);
            window->TBarReleased();
            ASSERT_TRUE(WaitForStop(stops));
            EXPECT_EQ(Shown(), b);
        }
    }
}

TEST_F(TransitionsTest, TheTBarDrivesTheFadeWhenTheCutIsSelectedAndPutsTheCutBack)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    vyn_source_t *c = AddScene("C");
    DuplicationMode() = false;
    window->SetCurrentScene(VYNSource(a), true);
    window->SetPreviewProgramMode(true);
    Select("Cut");

    // Taken back at the start: the cut returns at once.
    window->SetCurrentScene(VYNSource(b), false);
    // With Cut selected, dragging the T-bar puts the fade in its place for the drag.
    window->TBarChanged(300);
    EXPECT_EQ(Channel0().Get(), FadeTransition());
    // Released at 50, near the start, the drag is taken back and the cut is restored at once.
    window->TBarChanged(50);
    window->TBarReleased();
    EXPECT_EQ(Channel0().Get(), CutTransition());
    // Taken back, the program still names the scene it shows.
    EXPECT_EQ(StudioProgram().Get(), a);
    EXPECT_EQ(window->GetProgramSource().Get(), a);

    // Finished: the cut returns once the transition has fully stopped.
    window->TBarChanged(300);
    EXPECT_EQ(Channel0().Get(), FadeTransition());
    window->TBarChanged(1000);
    window->TBarReleased();
    // After finishing, the cut comes back only once the transition has stopped, so events are
    // processed until it does.
    ASSERT_TRUE(ProcessUntil([&] { return Channel0().Get() == CutTransition(); }));

    // Dragging towards the scene already on program starts nothing, and the
    // fade put in for the drag goes again at once.
    QCoreApplication::processEvents();
    window->SetCurrentScene(VYNSource(b), false);
    ASSERT_EQ(StudioProgram().Get(), b);
    // B is both on program and edited, so the drag engages nothing and leaves no fade behind.
    window->TBarChanged(300);
    EXPECT_FALSE(TBarEngaged());
    EXPECT_EQ(Channel0().Get(), CutTransition());
    EXPECT_FALSE(TransitionOverridden());
    window->TBarReleased();

    // A scene's stinger override is no transition for the T-bar.
    LoadConfigurable("Sting", "vyn_stinger_transition");
    Select("Cut");
    // The stinger loaded as "Sting" is named as C's override through C's private settings, yet the
    // T-bar still drives the fade.
    VYNDataAutoRelease settings = vyn_source_get_private_settings(c);
    vyn_data_set_string(settings, "transition", "Sting");
    window->SetCurrentScene(VYNSource(c), false);
    window->TBarChanged(300);
    EXPECT_EQ(Channel0().Get(), FadeTransition());
}

TEST_F(TransitionsTest, TheFrontEndMovesAndReleasesTheTBarOnlyWhileThereIsOne)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    window->SetCurrentScene(VYNSource(a), true);

    // Outside studio mode there is no T-bar: nothing moves, nothing breaks.
    vyn_frontend_set_tbar_position(600);
    vyn_frontend_release_tbar();
    EXPECT_EQ(vyn_frontend_get_tbar_position(), 0);
    EXPECT_FALSE(vyn_transition_active(Channel0()));

    // Studio mode from another thread returns once it is on.
    std::atomic<bool> returned = false;
    std::atomic<bool> onWhenReturned = false;
    // The call from another thread returns only once studio mode is on. ProcessUntil keeps the GUI
    // thread handling events until the flag is set, and join comes only after that.
    std::thread plugin([&] {
        vyn_frontend_set_preview_program_mode(true);
        onWhenReturned = window->IsPreviewProgramMode();
        returned = true;
    });
    ASSERT_TRUE(ProcessUntil([&] { return returned.load(); }));
    plugin.join();
    EXPECT_TRUE(onWhenReturned);
    EXPECT_TRUE(vyn_frontend_preview_program_mode_active());
    vyn_frontend_set_current_preview_scene(b);
    EXPECT_EQ(window->GetCurrentSceneSource().Get(), b);

    events.clear();
    size_t stops = Count(VYN_FE_TRANSITION_STOPPED);
    // Setting the position from the front end starts the transition and sends one value-changed
    // event. Moving to 1023 and releasing finishes it and resets the position to 0.
    vyn_frontend_set_tbar_position(600);
    EXPECT_EQ(vyn_frontend_get_tbar_position(), 600);
    EXPECT_EQ(Count(VYN_FE_TBAR_VALUE_CHANGED), 1u);
    EXPECT_TRUE(vyn_transition_active(Channel0()));
    vyn_frontend_set_tbar_position(1023);
    vyn_frontend_release_tbar();
    ASSERT_TRUE(WaitForStop(stops));
    EXPECT_EQ(vyn_frontend_get_tbar_position(), 0);

    // The program scene is the current scene for plug-ins, the edited one
    // the preview scene.
    window->SetCurrentScene(VYNSource(a), false);
    // A now sits on preview while B stays on program, so the current scene and the preview scene
    // differ.
    VYNSourceAutoRelease current = vyn_frontend_get_current_scene();
    VYNSourceAutoRelease preview = vyn_frontend_get_current_preview_scene();
    EXPECT_EQ(current.Get(), b);
    EXPECT_EQ(preview.Get(), a);

    // Setting the current scene in studio mode transitions to it.
    vyn_frontend_set_current_scene(a);
    EXPECT_EQ(StudioProgram().Get(), a);
    EXPECT_TRUE(vyn_transition_active(Channel0()));
    ASSERT_TRUE(FinishTransition());

    vyn_frontend_set_preview_program_mode(false);
    EXPECT_FALSE(window->IsPreviewProgramMode());
    // With studio mode off there is no preview scene, so the front end returns null.
    EXPECT_EQ(vyn_frontend_get_current_preview_scene(), nullptr);
}

TEST_F(TransitionsTest, TheFrontEndSelectsTransitionsAndTriggersTheStudioTransition)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    window->SetCurrentScene(VYNSource(a), true);

    // Selecting and timing the transition both work outside studio mode. The duration change sends
    // one event.
    vyn_frontend_set_current_transition(CutTransition());
    EXPECT_EQ(Channel0().Get(), CutTransition());
    VYNSourceAutoRelease current = vyn_frontend_get_current_transition();
    EXPECT_EQ(current.Get(), CutTransition());
    vyn_frontend_set_transition_duration(750);
    EXPECT_EQ(vyn_frontend_get_transition_duration(), 750);
    EXPECT_EQ(Count(VYN_FE_TRANSITION_DURATION_CHANGED), 1u);

    window->SetPreviewProgramMode(true);
    window->SetCurrentScene(VYNSource(b), false);
    // Triggering the studio transition makes B, the edited scene, the program scene.
    vyn_frontend_preview_program_trigger_transition();
    EXPECT_EQ(StudioProgram().Get(), b);
}

TEST_F(TransitionsTest, TheWindowsStudioHotkeysToggleTheModeAndTransition)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    window->SetCurrentScene(VYNSource(a), true);
    // The basic config is loaded before the hotkeys are made.
    ASSERT_TRUE(window->InitBasicConfig());
    window->InitHotkeys();
    window->CreateHotkeys();
    // A tap is a press followed by a release on the routed callback. Each effect is awaited with
    // ProcessUntil instead of being checked at once.
    auto tap = [](const char *name) {
        vyn_hotkey_trigger_routed_callback(FindHotkey(name).id, true);
        vyn_hotkey_trigger_routed_callback(FindHotkey(name).id, false);
    };

    tap("VYNBasic.TogglePreviewProgram");
    ASSERT_TRUE(ProcessUntil([&] { return window->IsPreviewProgramMode(); }));

    window->SetCurrentScene(VYNSource(b), false);
    tap("VYNBasic.Transition");
    ASSERT_TRUE(ProcessUntil([&] { return StudioProgram().Get() == b; }));

    tap("VYNBasic.TogglePreviewProgram");
    ASSERT_TRUE(ProcessUntil([&] { return !window->IsPreviewProgramMode(); }));

    // Routing is reset and the hotkeys cleared, so later tests start without them.
    vyn_hotkey_set_callback_routing_func(nullptr, nullptr);
    window->ClearHotkeys();
}

TEST_F(TransitionsTest, TheLabelsNameBothScenesOnlyInStudioModeWithLabelsOn)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    window->SetCurrentScene(VYNSource(a), true);
    config_t *global = App()->GlobalConfigFile();
    // Labels are turned on and the window is shown, because a widget in a hidden window never
    // counts as visible.
    config_set_bool(global, "BasicWindow", "StudioModeLabels", true);
    window->show();

    // Outside studio mode the preview label stays hidden even with labels on.
    window->UpdatePreviewProgramIndicators();
    EXPECT_FALSE(window->ui->previewLabel->isVisible());

    window->SetPreviewProgramMode(true);
    window->SetCurrentScene(VYNSource(b), false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->ui->previewLabel->isVisible());
    EXPECT_EQ(window->ui->previewLabel->text(), QTStr("StudioMode.PreviewSceneName").arg("B"));
    ASSERT_NE(ProgramLabel(), nullptr);
    EXPECT_TRUE(ProgramLabel()->isVisible());
    EXPECT_EQ(ProgramLabel()->text(), QTStr("StudioMode.ProgramSceneName").arg("A"));

    config_set_bool(global, "BasicWindow", "StudioModeLabels", false);
    window->UpdatePreviewProgramIndicators();
    EXPECT_FALSE(window->ui->previewLabel->isVisible());
    EXPECT_FALSE(ProgramLabel()->isVisible());
    // The global setting is put back, so later tests find labels on.
    config_set_bool(global, "BasicWindow", "StudioModeLabels", true);
}

TEST_F(TransitionsTest, TheProgramViewFitsTheCanvasLikeThePreview)
{
    AddScene("A");
    window->SetPreviewProgramMode(true);
    // A 420 x 300 view leaves 400 x 280 inside a 10-pixel margin on each side.
    ProgramDisplay()->resize(420, 300);

    // Usable 400 x 280 for a 1920 x 1080 canvas: the width decides.
    window->ResizeProgram(1920, 1080);
    EXPECT_FLOAT_EQ(ProgramScale(), 400.0f / 1920.0f);
    EXPECT_EQ(ProgramOffsetX(), 10);
    // Scaled to 400 wide, the canvas is 225 tall. Centred in 280, its top is at 10 + 140 - 112 =
    // 38.
    EXPECT_EQ(ProgramOffsetY(), 10 + 140 - 225 / 2);

    // Usable 400 x 280 for a 500 x 500 canvas: the height decides.
    window->ResizeProgram(500, 500);
    EXPECT_FLOAT_EQ(ProgramScale(), 280.0f / 500.0f);
    // Scaled to 280 tall, the canvas is 280 wide. Centred in 400, its left edge is at 10 + 200 -
    // 140 = 70.
    EXPECT_EQ(ProgramOffsetX(), 10 + 200 - 140);
    EXPECT_EQ(ProgramOffsetY(), 10);
}

TEST_F(TransitionsTest, TheDuplicationOptionRecutsTheProgramAndSwapChangesNothingOnScreen)
{
    vyn_source_t *a = AddScene("A");
    window->SetCurrentScene(VYNSource(a), true);
    DuplicationMode() = true;
    window->SetPreviewProgramMode(true);
    ASSERT_TRUE(IsCopyOf(Shown(), a));

    // Opens the options menu. The zero-delay timer runs from the event loop while StudioOptions
    // has the menu open; it triggers the action with the given text and closes the menu. Without
    // an open popup it does nothing.
    auto choose = [this](const QString &text) {
        QTimer::singleShot(0, [text] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions())
                if (action->text() == text)
                    action->trigger();
            menu->close();
        });
        StudioOptions();
    };

    // Turning duplication off recuts program to A itself instead of its copy.
    choose(QTStr("QuickTransitions.DuplicateScene"));
    EXPECT_FALSE(DuplicationMode());
    EXPECT_EQ(Shown(), a);

    vyn_source_t *before = Shown();
    // Choosing the swap option changes nothing on screen and starts no transition.
    choose(QTStr("QuickTransitions.SwapScenes"));
    EXPECT_FALSE(SwapMode());
    EXPECT_EQ(Shown(), before);
    EXPECT_FALSE(vyn_transition_active(Channel0()));
}
