// The transitions list: default and configurable transitions, the one on the
// program channel, naming, removal, and the list's part of the collection.

#include "transitions_fixture.hpp"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <util/platform.h>

namespace
{

// Runs a slot of the window as a triggered menu entry carrying one property.
void TriggerWith(VYNBasic *window, void (VYNBasic::*slot)(), const char *property, const QVariant &value)
{
    // The action is a stack object. trigger() runs the connected slot synchronously, with this
    // action as its sender, while the property is still set. The connection ends when the action
    // is destroyed at the end of the function.
    QAction action;
    action.setProperty(property, value);
    QObject::connect(&action, &QAction::triggered, window, slot);
    action.trigger();
}

} // namespace

// SetUp has already run InitDefaultTransitions, so the list starts with the two defaults, Fade
// before Cut, and nothing the test loaded.
TEST_F(TransitionsTest, DefaultTransitionsAreTheTypesWithoutPropertiesAndOneOfThemIsOnProgram)
{
    EXPECT_EQ(ListNames(), QStringList({"Fade", "Cut"}));
    ASSERT_NE(FadeTransition(), nullptr);
    ASSERT_NE(CutTransition(), nullptr);
    // The defaults are told apart by their type ids, not by the names shown in the list.
    EXPECT_STREQ(vyn_source_get_id(FadeTransition()), "fade_transition");
    EXPECT_STREQ(vyn_source_get_id(CutTransition()), "cut_transition");
    // Private: the engine neither lists nor finds it by name.
    EXPECT_EQ(VYNSourceAutoRelease(vyn_get_source_by_name("Fade")).Get(), nullptr);
    // Channel0 adopts the reference from vyn_get_output_source. Comparing raw pointers checks that
    // the list's current transition is the very source on channel 0.
    EXPECT_EQ(Channel0().Get(), window->GetCurrentTransition().Get());

    // A fixed transition has no duration to choose; the defaults can be
    // neither removed nor configured.
    Select("Cut");
    // Setting the combo box text is enough to move the transition onto channel 0; no event loop
    // has to run first.
    EXPECT_EQ(Channel0().Get(), CutTransition());
    EXPECT_TRUE(window->ui->transitionDuration->isHidden());
    EXPECT_TRUE(window->ui->transitionDurationLabel->isHidden());
    EXPECT_FALSE(window->ui->transitionRemove->isEnabled());
    EXPECT_FALSE(window->ui->transitionProps->isEnabled());

    Select("Fade");
    EXPECT_EQ(Channel0().Get(), FadeTransition());
    EXPECT_FALSE(window->ui->transitionDuration->isHidden());
    EXPECT_FALSE(window->ui->transitionDurationLabel->isHidden());
    // This is a lower bound, not an exact count. The recorded events are never cleared, so any
    // fired during SetUp are counted too.
    EXPECT_GE(Count(VYN_FE_TRANSITION_CHANGED), 2u);
}

TEST_F(TransitionsTest, ChangingTheTransitionKeepsWhatTheProgramShows)
{
    // AddScene's own reference is released when it returns. The pointer stays usable because
    // ListScene, run on source_create, stored the scene in a list item that holds it.
    vyn_source_t *a = AddScene("A");
    window->SetCurrentScene(VYNSource(a), true);
    ASSERT_EQ(Shown(), a);

    // Swapping Fade for Cut must carry the active source over to the new transition, or the output
    // would go blank.
    Select("Cut");
    EXPECT_EQ(Shown(), a);
    // Calling SetTransition directly keeps the combo box in step, just as selecting in the box
    // moves channel 0.
    window->SetTransition(VYNSource(FadeTransition()));
    EXPECT_EQ(window->ui->transitions->currentText(), "Fade");
    EXPECT_EQ(Shown(), a);
}

// A transition of a type this build lacks is in no list, and its record is
// saved again in its place.
TEST_F(TransitionsTest, LoadingCreatesTheSavedTransitionsAndSavingWritesConfigurableAndMissingOnes)
{
    // The three records are a configurable type with settings, a type id that no loaded module
    // provides, and a stinger with no settings key at all.
    VYNDataArray saved =
        ArrayFromJson(R"([{"name": "Red Wipe", "id": "fade_to_color_transition", "settings": {"color": 4278190335}},
        {"name": "Gone", "id": "no_such_transition", "settings": {}}, {"name": "Sting", "id": "vyn_stinger_transition"}])");

    // The callback is called only for the records that produced a transition, so "Gone" must be
    // missing from seen.
    std::vector<std::string> seen;
    window->LoadTransitions(
        saved,
        [](void *param, vyn_source_t *transition) {
            static_cast<std::vector<std::string> *>(param)->push_back(vyn_source_get_name(transition));
        },
        &seen);

    // The loaded transitions follow the two defaults in file order, and the unknown type gets no
    // entry.
    EXPECT_EQ(ListNames(), QStringList({"Fade", "Cut", "Red Wipe", "Sting"}));
    EXPECT_EQ(seen, std::vector<std::string>({"Red Wipe", "Sting"}));
    // Each loaded transition was selected in turn; the last one stays.
    EXPECT_EQ(window->ui->transitions->currentText(), "Sting");
    EXPECT_EQ(Channel0().Get(), Transition("Sting"));
    EXPECT_TRUE(window->ui->transitionRemove->isEnabled());

    // Three records come back, not five. The defaults are left out, and the unknown "Gone" record
    // is kept so that it is not lost from the collection.
    VYNDataArrayAutoRelease written = window->SaveTransitions();
    ASSERT_EQ(vyn_data_array_count(written), 3u);
    VYNDataAutoRelease first = vyn_data_array_item(written, 0);
    EXPECT_STREQ(vyn_data_get_string(first, "name"), "Red Wipe");
    EXPECT_STREQ(vyn_data_get_string(first, "id"), "fade_to_color_transition");
    VYNDataAutoRelease settings = vyn_data_get_obj(first, "settings");
    // 4278190335 is larger than INT32_MAX, so this also checks that the value survives as a 64-bit
    // integer.
    EXPECT_EQ(vyn_data_get_int(settings, "color"), 4278190335LL);
    VYNDataAutoRelease second = vyn_data_array_item(written, 1);
    EXPECT_STREQ(vyn_data_get_string(second, "name"), "Gone");
    EXPECT_STREQ(vyn_data_get_string(second, "id"), "no_such_transition");
    VYNDataAutoRelease third = vyn_data_array_item(written, 2);
    // The stinger record is checked only by its id.
    EXPECT_STREQ(vyn_data_get_string(third, "id"), "vyn_stinger_transition");
}

TEST_F(TransitionsTest, LoadedNamesThatAreTakenOrEmptyAreMadeUnique)
{
    // The four records test three cases: a name taken by a default, two records sharing "Wipe",
    // and an empty name.
    VYNDataArray saved = ArrayFromJson(R"([{"name": "Fade", "id": "fade_to_color_transition"},
        {"name": "Wipe", "id": "fade_to_color_transition"}, {"name": "Wipe", "id": "fade_to_color_transition"},
        {"name": "", "id": "fade_to_color_transition"}])");
    window->LoadTransitions(saved, nullptr, nullptr);

    QString display = QString::fromUtf8(vyn_source_get_display_name("fade_to_color_transition"));
    // A taken name gets " (2)" appended: "Fade" becomes "Fade (2)", and the second "Wipe" becomes
    // "Wipe (2)". The empty name takes the type's display name.
    EXPECT_EQ(ListNames(), QStringList({"Fade", "Cut", "Fade (2)", "Wipe", "Wipe (2)", display}));
    // Each list entry's text must equal its source's name, so the source is renamed along with the
    // entry.
    for (const QString &name : ListNames())
        EXPECT_STREQ(vyn_source_get_name(Transition(name.toUtf8().constData())), name.toUtf8().constData());
    // The name still finds the default fade.
    EXPECT_EQ(Transition("Fade"), FadeTransition());
}

TEST_F(TransitionsTest, AddingOffersAFreeNumberedNameAndRefusesEmptyAndTakenNames)
{
    const char *type = "fade_to_color_transition";
    std::string display = vyn_source_get_display_name(type);

    {
        // With no queued answers, the dialog is accepted with its offered text, so the new
        // transition takes the type's display name.
        DialogAnswerer answers;
        // The "id" property carries the type id of the transition to create.
        TriggerWith(window.get(), &VYNBasic::AddTransition, "id", QString(type));
        EXPECT_EQ(answers.offered, std::vector<std::string>({display}));
    }
    // The new transition is set up in its properties window.
    ASSERT_TRUE(PropertiesWindow());
    EXPECT_TRUE(PropertiesWindow()->windowTitle().contains(QString::fromStdString(display)))
        << PropertiesWindow()->windowTitle().toStdString();
    // It is closed so that the next add opens a fresh properties window.
    PropertiesWindow()->close();
    {
        // An empty name and a taken one are refused; the dialog comes back
        // with the same offer until a new name is given.
        DialogAnswerer answers({"", "Fade", "Mine"});
        // The offer is "<display> (2)" because the first add took the bare display name. The empty
        // answer brings a NoNameEntered box and "Fade" a NameExists box. "Mine" is then accepted,
        // so the offer is made three times.
        TriggerWith(window.get(), &VYNBasic::AddTransition, "id", QString(type));
        EXPECT_EQ(answers.offered, std::vector<std::string>(3, display + " (2)"));
        EXPECT_EQ(answers.BoxTitles(), QStringList({QTStr("NoNameEntered.Title"), QTStr("NameExists.Title")}));
    }
    // Entry 3 is "Mine". Renaming both the entry and its source by hand, bypassing the rename
    // dialog, leaves "<display>" and "<display> (2)" both taken, so the next offer must skip both.
    window->ui->transitions->setItemText(3, QString::fromStdString(display + " (2)"));
    vyn_source_set_name(Transition("Mine"), (display + " (2)").c_str());
    {
        // The cancelled dialog gets the offer " (3)", and cancelling must create nothing and fire
        // no list-changed event.
        DialogAnswerer answers({"<cancel>"});
        size_t changes = Count(VYN_FE_TRANSITION_LIST_CHANGED);
        TriggerWith(window.get(), &VYNBasic::AddTransition, "id", QString(type));
        EXPECT_EQ(answers.offered, std::vector<std::string>({display + " (3)"}));
        EXPECT_EQ(Count(VYN_FE_TRANSITION_LIST_CHANGED), changes);
    }

    // The cancelled add left no entry behind.
    QStringList names = ListNames();
    EXPECT_EQ(names,
              QStringList({"Fade", "Cut", QString::fromStdString(display), QString::fromStdString(display + " (2)")}));
    // The new transition is private, selected and on the program channel.
    vyn_source_t *added = Transition(display.c_str());
    ASSERT_NE(added, nullptr);
    // Like the defaults, the added transition is private: the window finds it by name, but the
    // engine does not.
    EXPECT_EQ(VYNSourceAutoRelease(vyn_get_source_by_name(display.c_str())).Get(), nullptr);
    // Two events in all since SetUp, one for each add that completed.
    EXPECT_EQ(Count(VYN_FE_TRANSITION_LIST_CHANGED), 2u);
}

TEST_F(TransitionsTest, RenamingRefusesTheUnchangedNameAndRenamesItemAndSource)
{
    // LoadConfigurable wraps the name in a one-record array of type fade_to_color_transition and
    // loads it.
    LoadConfigurable("Wipe");
    // The strong reference keeps the source alive across the rename and lets it ride in the
    // action's property.
    VYNSource wipe(Transition("Wipe"));
    // Two scenes carry a transition override in their private settings. Only the one naming "Wipe"
    // should change on the rename.
    VYNSceneAutoRelease overridden = vyn_scene_create("Overridden");
    VYNSceneAutoRelease other = vyn_scene_create("Other");
    VYNDataAutoRelease overrideSettings = vyn_source_get_private_settings(vyn_scene_get_source(overridden));
    vyn_data_set_string(overrideSettings, "transition", "Wipe");
    VYNDataAutoRelease otherSettings = vyn_source_get_private_settings(vyn_scene_get_source(other));
    vyn_data_set_string(otherSettings, "transition", "Fade");

    // The first answer repeats the current name and is refused with a NameExists box; the second
    // is accepted.
    DialogAnswerer answers({"Wipe", "Red Wipe"});
    TriggerWith(window.get(), &VYNBasic::RenameTransition, "transition", QVariant::fromValue(wipe));

    // Both offers show the current name, not a numbered one.
    EXPECT_EQ(answers.offered, std::vector<std::string>({"Wipe", "Wipe"}));
    EXPECT_EQ(answers.BoxTitles(), QStringList({QTStr("NameExists.Title")}));
    EXPECT_STREQ(vyn_source_get_name(wipe), "Red Wipe");
    EXPECT_EQ(ListNames(), QStringList({"Fade", "Cut", "Red Wipe"}));
    // The refused attempt adds nothing; one list-changed event is counted in all.
    EXPECT_EQ(Count(VYN_FE_TRANSITION_LIST_CHANGED), 1u);
    // The scenes' overrides follow the transition they name.
    EXPECT_STREQ(vyn_data_get_string(overrideSettings, "transition"), "Red Wipe");
    EXPECT_STREQ(vyn_data_get_string(otherSettings, "transition"), "Fade");
}

TEST_F(TransitionsTest, RemovingATransitionTakesItsQuickTransitionsAndTheirHotkeysWithIt)
{
    LoadConfigurable("Wipe");
    // Quick transitions 1 and 3 use Wipe and 2 uses Fade. Each hotkey is named from its quick
    // transition's id.
    VYNDataArray quick = ArrayFromJson(R"([{"name": "Wipe", "duration": 500, "id": 1},
        {"name": "Fade", "duration": 300, "id": 2}, {"name": "Wipe", "duration": 700, "id": 3}])");
    window->LoadQuickTransitions(quick);
    ASSERT_EQ(QuickTransitions().size(), 3u);
    ASSERT_NE(FindHotkey("VYNBasic.QuickTransition.1").id, VYN_INVALID_HOTKEY_ID);

    Select("Wipe");
    {
        // Answering No leaves the transition, its quick transitions and the list as they were.
        DialogAnswerer answers({}, Press(QTStr("No")));
        window->ui->transitionRemove->click();
        EXPECT_EQ(answers.BoxTitles(), QStringList({QTStr("ConfirmRemove.Title")}));
    }
    EXPECT_EQ(QuickTransitions().size(), 3u);
    EXPECT_EQ(ListNames(), QStringList({"Fade", "Cut", "Wipe"}));

    {
        // Answering Yes removes Wipe together with quick transitions 1 and 3.
        DialogAnswerer answers({}, Press(QTStr("Yes")));
        window->ui->transitionRemove->click();
        EXPECT_EQ(answers.BoxTitles(), QStringList({QTStr("ConfirmRemove.Title")}));
    }

    EXPECT_EQ(ListNames(), QStringList({"Fade", "Cut"}));
    ASSERT_EQ(QuickTransitions().size(), 1u);
    // The survivor keeps its id 2; the remaining ids are not renumbered.
    EXPECT_EQ(QuickTransitions()[0]->id, 2);
    // The removed quick transitions' hotkeys are unregistered, not just left unbound.
    EXPECT_EQ(FindHotkey("VYNBasic.QuickTransition.1").id, VYN_INVALID_HOTKEY_ID);
    EXPECT_EQ(FindHotkey("VYNBasic.QuickTransition.3").id, VYN_INVALID_HOTKEY_ID);
    EXPECT_NE(FindHotkey("VYNBasic.QuickTransition.2").id, VYN_INVALID_HOTKEY_ID);
    // The list's new current transition went on the program channel.
    EXPECT_EQ(Channel0().Get(), window->GetCurrentTransition().Get());
    // One list-changed event, from the removal; the refused attempt fired none.
    EXPECT_EQ(Count(VYN_FE_TRANSITION_LIST_CHANGED), 1u);
}

// A transition of a type without properties that the collection holds (an
// importer writes such) is the collection's, not a default: it is saved
// again, and the user may remove it.
TEST_F(TransitionsTest, ACollectionsTransitionWithoutPropertiesIsSavedAndMayBeRemoved)
{
    // fade_transition is a default type, but this record carries its own name and settings, so the
    // collection owns it.
    VYNDataArray saved = ArrayFromJson(R"([{"name": "Slow", "id": "fade_transition", "settings": {"m": "t0"}}])");
    window->LoadTransitions(saved, nullptr, nullptr);
    EXPECT_EQ(ListNames(), QStringList({"Fade", "Cut", "Slow"}));

    // Only "Slow" is written; the built-in Fade of the same type is not.
    VYNDataArrayAutoRelease written = window->SaveTransitions();
    ASSERT_EQ(vyn_data_array_count(written), 1u);
    VYNDataAutoRelease record = vyn_data_array_item(written, 0);
    EXPECT_STREQ(vyn_data_get_string(record, "name"), "Slow");
    EXPECT_STREQ(vyn_data_get_string(record, "id"), "fade_transition");

    Select("Slow");
    EXPECT_TRUE(window->ui->transitionRemove->isEnabled());
    // Remove is enabled because the collection owns this transition. Properties stays disabled
    // because the type has none.
    EXPECT_FALSE(window->ui->transitionProps->isEnabled());
    {
        DialogAnswerer answers({}, Press(QTStr("Yes")));
        window->ui->transitionRemove->click();
    }
    EXPECT_EQ(ListNames(), QStringList({"Fade", "Cut"}));
}

TEST_F(TransitionsTest, DefaultTransitionsCannotBeRemoved)
{
    Select("Fade");
    DialogAnswerer answers;
    // Invoking the slot by name bypasses the disabled button. This checks that the slot itself
    // refuses: no confirmation box opens and the list is unchanged.
    QMetaObject::invokeMethod(window.get(), "on_transitionRemove_clicked");
    EXPECT_TRUE(answers.BoxTitles().isEmpty());
    EXPECT_EQ(ListNames(), QStringList({"Fade", "Cut"}));
}

namespace
{

std::string HomeFile(const char *name)
{
    // The same name gives the same path on every call, so each run or case overwrites the file.
    return std::string(getenv("HOME")) + "/" + name;
}

} // namespace

TEST_F(TransitionsTest, TheCollectionFileKeepsTransitionsQuickTransitionsAndTheSelection)
{
    LoadConfigurable("Wipe");
    // The first quick transition has id 4 and one hotkey binding. The second has id 2, so the ids
    // are neither ordered nor dense.
    VYNDataArray quick = ArrayFromJson(R"([{"name": "Wipe", "duration": 500, "id": 4, "fade_to_black": false,
        "hotkeys": [{"key": "VYN_KEY_F5"}]}, {"name": "Fade", "duration": 800, "id": 2, "fade_to_black": true}])");
    window->LoadQuickTransitions(quick);
    Select("Cut");
    // The duration is set while Cut is selected, with its duration box hidden; the value is still
    // saved.
    window->ui->transitionDuration->setValue(1200);
    vyn_source_t *a = AddScene("A");
    window->SetCurrentScene(VYNSource(a), true);

    std::string path = HomeFile("transitions_collection.json");
    // Save writes the whole collection: transitions, quick transitions, selection, duration and
    // scenes.
    ASSERT_TRUE(window->Save(path.c_str()));

    VYNDataAutoRelease file = vyn_data_create_from_json_file(path.c_str());
    ASSERT_NE(file.Get(), nullptr);
    EXPECT_STREQ(vyn_data_get_string(file, "current_transition"), "Cut");
    EXPECT_EQ(vyn_data_get_int(file, "transition_duration"), 1200);
    EXPECT_STREQ(vyn_data_get_string(file, "current_scene"), "A");
    EXPECT_STREQ(vyn_data_get_string(file, "current_program_scene"), "A");
    VYNDataArrayAutoRelease transitions = vyn_data_get_array(file, "transitions");
    ASSERT_EQ(vyn_data_array_count(transitions), 1u);
    VYNDataArrayAutoRelease quickSaved = vyn_data_get_array(file, "quick_transitions");
    ASSERT_EQ(vyn_data_array_count(quickSaved), 2u);
    VYNDataAutoRelease firstQuick = vyn_data_array_item(quickSaved, 0);
    EXPECT_STREQ(vyn_data_get_string(firstQuick, "name"), "Wipe");
    EXPECT_EQ(vyn_data_get_int(firstQuick, "id"), 4);
    EXPECT_EQ(vyn_data_get_int(firstQuick, "duration"), 500);
    VYNDataArrayAutoRelease hotkeys = vyn_data_get_array(firstQuick, "hotkeys");
    EXPECT_EQ(vyn_data_array_count(hotkeys), 1u);

    // Everything changes, then the file brings it back.
    Select("Fade");
    // The selection and the duration are changed after saving, so the asserts below can only pass
    // if Load restores them.
    window->ui->transitionDuration->setValue(300);
    window->Load(path.c_str());

    EXPECT_EQ(ListNames(), QStringList({"Fade", "Cut", "Wipe"}));
    EXPECT_EQ(window->ui->transitions->currentText(), "Cut");
    EXPECT_EQ(Channel0().Get(), Transition("Cut"));
    EXPECT_EQ(window->ui->transitionDuration->value(), 1200);
    EXPECT_EQ(ShownName(), "A");
    ASSERT_EQ(QuickTransitions().size(), 2u);
    EXPECT_EQ(QuickTransitions()[0]->source.Get(), Transition("Wipe"));
    EXPECT_TRUE(QuickTransitions()[1]->fadeToBlack);
    // The next id is one past the largest loaded id: from 4 and 2 it is 5, not the count plus one
    // (3).
    EXPECT_EQ(NextQuickTransitionId(), 5);
    HotkeyInfo hotkey = FindHotkey("VYNBasic.QuickTransition.4");
    ASSERT_NE(hotkey.id, VYN_INVALID_HOTKEY_ID);
    // vyn_hotkey_save returns the hotkey's bindings: here the one F5 key read from the file.
    VYNDataArrayAutoRelease bindings = vyn_hotkey_save(hotkey.id);
    EXPECT_EQ(vyn_data_array_count(bindings), 1u);
    // Program and edited scene are known again.
    EXPECT_STREQ(vyn_source_get_name(window->GetProgramSource()), "A");
}

TEST_F(TransitionsTest, AFileWithoutDurationOrKnownTransitionLoadsTheFadeFor300Ms)
{
    struct Case {
        const char *json;
    } cases[] = {
        {R"({"current_transition": "Nope", "transition_duration": 0})"},
        {R"({"sources": []})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        std::string path = HomeFile("odd_collection.json");
        // The same path is overwritten for each case.
        ASSERT_TRUE(os_quick_write_utf8_file(path.c_str(), c.json, strlen(c.json), false));
        // A non-default duration and Cut are set before each load, so the fallback to Fade and 300
        // ms is visible.
        window->ui->transitionDuration->setValue(5000);
        Select("Cut");

        window->Load(path.c_str());

        EXPECT_EQ(window->ui->transitionDuration->value(), 300);
        EXPECT_EQ(window->ui->transitions->currentText(), "Fade");
        EXPECT_EQ(Channel0().Get(), FadeTransition());
        // Neither file has quick transitions, and loading adds none of the defaults.
        EXPECT_TRUE(QuickTransitions().empty());
    }
}

TEST_F(TransitionsTest, ANewCollectionHasTheDefaultsAndItsSceneOnProgram)
{
    Select("Cut");
    // Cut and 900 are set first, so the reset to Fade and 300 ms can be seen.
    window->ui->transitionDuration->setValue(900);
    window->CreateDefaultScene(false);

    EXPECT_EQ(ListNames(), QStringList({"Fade", "Cut"}));
    EXPECT_EQ(window->ui->transitions->currentText(), "Fade");
    EXPECT_EQ(Channel0().Get(), FadeTransition());
    EXPECT_EQ(window->ui->transitionDuration->value(), 300);
    // The new scene takes the localized default scene name.
    EXPECT_EQ(ShownName(), Str("Basic.Scene"));
    EXPECT_EQ(window->GetProgramSource().Get(), Shown());

    // A new collection gets three quick transitions: Cut, Fade and fade to black. All last 300 ms,
    // with ids 1 to 3 in that order.
    ASSERT_EQ(QuickTransitions().size(), 3u);
    struct Expected {
        vyn_source_t *source;
        bool black;
        QString text;
    } expected[] = {
        {CutTransition(), false, "Cut"},
        {FadeTransition(), false, "Fade (300ms)"},
        {FadeTransition(), true, QTStr("FadeToBlack") + " (300ms)"},
    };
    for (size_t i = 0; i < 3; i++) {
        QuickTransition *qt = QuickTransitions()[i].get();
        EXPECT_EQ(qt->source.Get(), expected[i].source);
        EXPECT_EQ(qt->fadeToBlack, expected[i].black);
        EXPECT_EQ(qt->duration, 300);
        EXPECT_EQ(qt->id, int(i) + 1);
        // Cut's text has no duration because a fixed transition has none; each fade shows
        // "(300ms)".
        EXPECT_EQ(MakeQuickTransitionText(qt), expected[i].text);
        // Each has its hotkey from the start, so it can be bound at once.
        EXPECT_NE(qt->hotkey, VYN_INVALID_HOTKEY_ID);
        HotkeyInfo hotkey = FindHotkey("VYNBasic.QuickTransition." + std::to_string(i + 1));
        EXPECT_EQ(hotkey.id, qt->hotkey);
        // The hotkey's description is the QuickTransitions.HotkeyName string with the quick
        // transition's text filled in.
        EXPECT_EQ(QString::fromStdString(hotkey.description),
                  QTStr("QuickTransitions.HotkeyName").arg(expected[i].text));
    }
}

TEST_F(TransitionsTest, ANewCollectionInStudioModeIsOnProgramAsWellAsInThePreview)
{
    // Studio mode is switched on before the collection is created. The new scene must then be both
    // the studio preview and the studio program, and appear on the output.
    window->SetPreviewProgramMode(true);
    window->CreateDefaultScene(false);

    VYNSource scene = window->GetCurrentSceneSource();
    ASSERT_TRUE(scene);
    EXPECT_EQ(StudioPreview().Get(), scene.Get());
    EXPECT_EQ(StudioProgram().Get(), scene.Get());
    // The output channel shows the same scene as the studio program.
    EXPECT_STREQ(vyn_source_get_name(Shown()), vyn_source_get_name(scene));
}
