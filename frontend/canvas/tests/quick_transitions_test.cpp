// Quick transitions: their records, ids, hotkeys and descriptions, their
// buttons and menus in studio mode, and what triggering one does.

#include "transitions_fixture.hpp"

#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace
{

QString ButtonText(QuickTransition *qt)
{
    return qt->button ? qt->button->text() : QString("<none>");
}

} // namespace

TEST_F(TransitionsTest, LoadingQuickTransitionsDropsBrokenRecordsAndContinuesTheIds)
{
    // Of these five records only the ones with ids 1, 5 and 3 survive: the record with id 0 and
    // the record naming a transition that does not exist are both dropped, and the loading goes on
    // past them.
    VYNDataArray saved = ArrayFromJson(R"([
        {"name": "Fade", "duration": 400, "id": 1, "hotkeys": [{"key": "VYN_KEY_F3"}]},
        {"name": "Cut", "duration": 300, "id": 5},
        {"name": "Fade", "duration": 900, "id": 3, "fade_to_black": true},
        {"name": "Fade", "duration": 300, "id": 0},
        {"name": "Missing", "duration": 300, "id": 7}])");

    window->LoadQuickTransitions(saved);

    ASSERT_EQ(QuickTransitions().size(), 3u);
    EXPECT_EQ(QuickTransitions()[0]->id, 1);
    EXPECT_EQ(QuickTransitions()[1]->id, 5);
    EXPECT_EQ(QuickTransitions()[2]->id, 3);
    // The next id continues from the highest kept id, not the last one: 5 + 1 = 6.
    EXPECT_EQ(NextQuickTransitionId(), 6);

    HotkeyInfo first = FindHotkey("VYNBasic.QuickTransition.1");
    ASSERT_NE(first.id, VYN_INVALID_HOTKEY_ID);
    // Fade's description carries its duration in ms, while Cut's below has none, and a
    // fade-to-black record shows the FadeToBlack string in place of the transition name.
    EXPECT_EQ(QString::fromStdString(first.description), QTStr("QuickTransitions.HotkeyName").arg("Fade (400ms)"));
    EXPECT_EQ(QString::fromStdString(FindHotkey("VYNBasic.QuickTransition.5").description),
              QTStr("QuickTransitions.HotkeyName").arg("Cut"));
    EXPECT_EQ(QString::fromStdString(FindHotkey("VYNBasic.QuickTransition.3").description),
              QTStr("QuickTransitions.HotkeyName").arg(QTStr("FadeToBlack") + " (900ms)"));
    // A dropped record registers no hotkey.
    EXPECT_EQ(FindHotkey("VYNBasic.QuickTransition.7").id, VYN_INVALID_HOTKEY_ID);

    // Saving writes back only the kept records, in load order, with their hotkey bindings and
    // fade-to-black flag intact.
    VYNDataArrayAutoRelease written = window->SaveQuickTransitions();
    ASSERT_EQ(vyn_data_array_count(written), 3u);
    VYNDataAutoRelease entry = vyn_data_array_item(written, 0);
    EXPECT_STREQ(vyn_data_get_string(entry, "name"), "Fade");
    EXPECT_EQ(vyn_data_get_int(entry, "duration"), 400);
    EXPECT_EQ(vyn_data_get_int(entry, "id"), 1);
    EXPECT_FALSE(vyn_data_get_bool(entry, "fade_to_black"));
    VYNDataArrayAutoRelease bindings = vyn_data_get_array(entry, "hotkeys");
    EXPECT_EQ(vyn_data_array_count(bindings), 1u);
    VYNDataAutoRelease third = vyn_data_array_item(written, 2);
    EXPECT_TRUE(vyn_data_get_bool(third, "fade_to_black"));
}

TEST_F(TransitionsTest, UnusableIdsAndDurationsFromAFileAreReplaced)
{
    // Id 2 appears twice, -4 is negative and 99999999999 does not fit an int, so only 2 and 4 are
    // usable; the highest of those, 4, is where the replacements start.
    VYNDataArray saved = ArrayFromJson(R"([
        {"name": "Fade", "duration": 20000, "id": 2},
        {"name": "Cut", "duration": 300, "id": 2},
        {"name": "Fade", "duration": 49, "id": -4},
        {"name": "Fade", "duration": 70000, "id": 99999999999},
        {"name": "Cut", "duration": 50, "id": 4}])");
    window->LoadQuickTransitions(saved);

    ASSERT_EQ(QuickTransitions().size(), 5u);
    std::vector<int> ids, durations;
    for (const auto &qt : QuickTransitions()) {
        ids.push_back(qt->id);
        durations.push_back(qt->duration);
        EXPECT_NE(qt->hotkey, VYN_INVALID_HOTKEY_ID);
    }
    // The taken, negative and oversized ids follow the highest usable one.
    EXPECT_EQ(ids, (std::vector<int>{2, 5, 6, 7, 4}));
    // Durations of 50 and 20000 are kept, while 49 and 70000 fall back to 300, so the accepted
    // range includes both of those ends.
    EXPECT_EQ(durations, (std::vector<int>{20000, 300, 300, 300, 50}));
    // The last replacement took 7, so the next id is 8.
    EXPECT_EQ(NextQuickTransitionId(), 8);
    // Each record, including those whose id was replaced, has its hotkey registered under its
    // final id.
    for (int id : ids)
        EXPECT_NE(FindHotkey("VYNBasic.QuickTransition." + std::to_string(id)).id, VYN_INVALID_HOTKEY_ID) << id;
}

TEST_F(TransitionsTest, RenamingATransitionRedescribesTheHotkeysThatUseItEvenAfterARemoval)
{
    // Wipe has to exist before loading, or its record would be dropped like the unknown name in
    // the first test.
    LoadConfigurable("Wipe");
    VYNDataArray saved = ArrayFromJson(R"([{"name": "Fade", "duration": 300, "id": 1},
        {"name": "Cut", "duration": 300, "id": 2}, {"name": "Wipe", "duration": 500, "id": 3}])");
    window->LoadQuickTransitions(saved);

    // The middle record goes; the last one keeps hearing its transition.
    window->SetPreviewProgramMode(true);
    // The first action of a button's menu removes that quick transition, and its hotkey goes with
    // it; buttons exist only in studio mode, hence the switch just above.
    QuickTransitions()[1]->button->menu()->actions().first()->trigger();
    ASSERT_EQ(QuickTransitions().size(), 2u);
    EXPECT_EQ(FindHotkey("VYNBasic.QuickTransition.2").id, VYN_INVALID_HOTKEY_ID);

    // The removal moved Wipe's record from index 2 to 1, yet the rename must still reach the
    // hotkey with id 3.
    vyn_source_set_name(Transition("Wipe"), "Red Wipe");
    EXPECT_EQ(QString::fromStdString(FindHotkey("VYNBasic.QuickTransition.3").description),
              QTStr("QuickTransitions.HotkeyName").arg("Red Wipe (500ms)"));

    // The same holds for the record with id 1, which sits before the removed one.
    vyn_source_set_name(FadeTransition(), "Soft");
    EXPECT_EQ(QString::fromStdString(FindHotkey("VYNBasic.QuickTransition.1").description),
              QTStr("QuickTransitions.HotkeyName").arg("Soft (300ms)"));
}

TEST_F(TransitionsTest, ANewCollectionInStudioModeShowsItsQuickTransitions)
{
    window->SetPreviewProgramMode(true);
    // The quick buttons are told apart from the pane's other widgets by their "id" property.
    auto buttons = [this] {
        QStringList texts;
        QLayout *layout = OptionsPane()->layout();
        for (int i = 0; i < layout->count(); i++) {
            QWidget *widget = layout->itemAt(i)->widget();
            if (widget && widget->property("id").isValid())
                texts << qobject_cast<QPushButton *>(widget)->text();
        }
        return texts;
    };
    // A default collection yields three quick transitions: Cut shows no duration, and both fades
    // show 300ms.
    const QStringList defaults{"Cut", "Fade (300ms)", QTStr("FadeToBlack") + " (300ms)"};

    // Made twice: the second collection's buttons replace the first's.
    for (int round = 0; round < 2; round++) {
        window->CreateDefaultScene(false);
        // Runs pending deferred deletions so that widgets scheduled for deletion are out of the
        // layout before the buttons are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(buttons(), defaults) << round;
        for (const auto &qt : QuickTransitions())
            EXPECT_NE(qt->button, nullptr);
    }

    // A button of the new collection runs its quick transition.
    vyn_source_t *other = AddScene("Other");
    window->SetCurrentScene(VYNSource(other), false);
    // Preview is now Other and program is the default scene, so clicking the Fade button has
    // something to transition to.
    emit QuickTransitions()[1]->button->clicked();
    EXPECT_TRUE(vyn_transition_active(Channel0()));
    EXPECT_TRUE(FinishTransition());
}

TEST_F(TransitionsTest, StudioModeShowsOneButtonPerQuickTransitionAboveTheTBar)
{
    window->CreateDefaultScene(false);
    window->SetPreviewProgramMode(true);

    auto *layout = qobject_cast<QVBoxLayout *>(OptionsPane()->layout());
    ASSERT_NE(layout, nullptr);
    QStringList buttons;
    int tBarRow = -1;
    for (int i = 0; i < layout->count(); i++) {
        QWidget *widget = layout->itemAt(i)->widget();
        if (widget && widget->property("id").isValid())
            buttons << qobject_cast<QPushButton *>(widget)->text();
        if (widget == TBar())
            tBarRow = i;
    }
    EXPECT_EQ(buttons, QStringList({"Cut", "Fade (300ms)", QTStr("FadeToBlack") + " (300ms)"}));
    // Three rows come before the buttons and the three buttons follow them, which puts the T-bar
    // at 6; the fourth button added below takes index 6, straight after the third.
    EXPECT_EQ(tBarRow, 3 + 3);

    // A new quick transition from the add menu goes below the others.
    std::unique_ptr<QMenu> menu(window->CreateTransitionMenu(window.get(), nullptr));
    QAction *cutEntry = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == "Cut")
            cutEntry = action;
    ASSERT_NE(cutEntry, nullptr);
    cutEntry->trigger();
    ASSERT_EQ(QuickTransitions().size(), 4u);
    // The new record takes the next free id, 4, and gets its own hotkey.
    EXPECT_EQ(QuickTransitions()[3]->id, 4);
    EXPECT_EQ(layout->indexOf(QuickTransitions()[3]->button), 6);
    EXPECT_NE(FindHotkey("VYNBasic.QuickTransition.4").id, VYN_INVALID_HOTKEY_ID);

    // Running a transition disables the quick buttons and the Transition
    // button, not the T-bar.
    vyn_source_t *other = AddScene("Other");
    window->SetCurrentScene(VYNSource(other), false);
    emit QuickTransitions()[1]->button->clicked();
    EXPECT_FALSE(QuickTransitions()[0]->button->isEnabled());
    EXPECT_FALSE(TransitionButton()->isEnabled());
    EXPECT_TRUE(TBar()->isEnabled());
    ASSERT_TRUE(FinishTransition());
    // The quick buttons become usable again once the transition has finished.
    EXPECT_TRUE(QuickTransitions()[0]->button->isEnabled());

    // Leaving studio mode forgets the buttons; the records stay.
    window->SetPreviewProgramMode(false);
    EXPECT_EQ(QuickTransitions().size(), 4u);
    // Leaving studio mode clears the pointer, so ButtonText reports no button.
    EXPECT_EQ(ButtonText(QuickTransitions()[0].get()), "<none>");
}

TEST_F(TransitionsTest, AQuickTransitionRunsItsOwnTransitionAndDurationIgnoringTheOverride)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    VYNDataArray saved = ArrayFromJson(R"([{"name": "Fade", "duration": 2000, "id": 1}])");
    window->LoadQuickTransitions(saved);
    // Cut is the selected transition, so seeing Fade run below proves the quick transition used
    // its own transition.
    Select("Cut");
    window->SetCurrentScene(VYNSource(a), true);

    // Outside studio mode a quick transition does nothing.
    window->TriggerQuickTransition(1);
    EXPECT_FALSE(vyn_transition_active(Channel0()));

    // With duplication off, triggering does not make a copy of the preview scene.
    DuplicationMode() = false;
    window->SetPreviewProgramMode(true);
    VYNDataAutoRelease settings = vyn_source_get_private_settings(b);
    // B's own override to Cut is also bypassed by the quick transition.
    vyn_data_set_string(settings, "transition", "Cut");
    window->SetCurrentScene(VYNSource(b), false);

    window->TriggerQuickTransition(1);
    EXPECT_EQ(Channel0().Get(), FadeTransition());
    // 1000 of the record's 2000 ms is halfway through, so the time is 0.5; the dock's duration
    // plays no part.
    Advance(1000);
    EXPECT_NEAR(vyn_transition_get_time(Channel0()), 0.5f, 0.01f);
    Advance(1000);
    // When the transition ends, the channel goes back to the selected Cut transition.
    ASSERT_TRUE(ProcessUntil([&] { return Channel0().Get() == CutTransition(); }));
    EXPECT_EQ(Shown(), b);

    // An id that is gone does nothing.
    window->TriggerQuickTransition(42);
    EXPECT_FALSE(vyn_transition_active(Channel0()));
}

TEST_F(TransitionsTest, AQuickTransitionHotkeyTriggersItInStudioMode)
{
    vyn_source_t *a = AddScene("A");
    vyn_source_t *b = AddScene("B");
    VYNDataArray saved = ArrayFromJson(R"([{"name": "Fade", "duration": 300, "id": 9}])");
    window->LoadQuickTransitions(saved);
    window->SetCurrentScene(VYNSource(a), true);
    window->SetPreviewProgramMode(true);
    window->SetCurrentScene(VYNSource(b), false);

    vyn_hotkey_id id = FindHotkey("VYNBasic.QuickTransition.9").id;
    // With rerouting on, the press and release are delivered straight to the hotkey's routed
    // callback, with no real key involved.
    vyn_hotkey_enable_callback_rerouting(true);
    vyn_hotkey_trigger_routed_callback(id, true);
    vyn_hotkey_trigger_routed_callback(id, false);
    vyn_hotkey_enable_callback_rerouting(false);

    // The press is handled from the event loop.
    EXPECT_NE(StudioProgram().Get(), b);
    ASSERT_TRUE(ProcessUntil([&] { return StudioProgram().Get() == b; }));
}

TEST_F(TransitionsTest, AButtonsMenuChangesItsDurationAndTransition)
{
    window->CreateDefaultScene(false);
    window->SetPreviewProgramMode(true);
    QuickTransition *fade = QuickTransitions()[1].get();
    ASSERT_NE(fade->button, nullptr);
    QMenu *menu = fade->button->menu();

    // The spin box is the button menu's duration editor; a new value updates the record and the
    // button text at once.
    auto *duration = menu->findChild<QSpinBox *>();
    ASSERT_NE(duration, nullptr);
    EXPECT_EQ(duration->value(), 300);
    duration->setValue(650);
    EXPECT_EQ(fade->duration, 650);
    EXPECT_EQ(fade->button->text(), "Fade (650ms)");

    QAction *black = nullptr;
    QAction *cut = nullptr;
    for (QAction *action : menu->actions()) {
        // The fade-to-black entry is found by its property, because its text is not the name of a
        // transition.
        if (action->property("fadeToBlack").toBool())
            black = action;
        else if (action->text() == "Cut")
            cut = action;
    }
    ASSERT_NE(black, nullptr);
    ASSERT_NE(cut, nullptr);

    black->trigger();
    EXPECT_TRUE(fade->fadeToBlack);
    EXPECT_EQ(fade->button->text(), QTStr("FadeToBlack") + " (650ms)");

    // Choosing a transition clears fade to black, and Cut's label carries no duration.
    cut->trigger();
    EXPECT_FALSE(fade->fadeToBlack);
    EXPECT_EQ(fade->source.Get(), CutTransition());
    EXPECT_EQ(fade->button->text(), "Cut");
}
