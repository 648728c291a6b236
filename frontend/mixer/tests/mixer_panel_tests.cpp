/*
 * Checks how the main window's mixer strips follow the engine and the strip menu. Strips come and
 * go with activity, audio and the hidden flag, and they stay in locale order. They survive layout
 * and style rebuilds with their lock and meter settings, and they follow renames and scene clears.
 * The tests also copy filters between sources and open the advanced audio, filters and properties
 * windows. Menu slots run through FromStripMenu, so each slot finds its strip in the sending
 * action's "volControl" property. Hidden state lives in each source's private settings under
 * "mixer_hidden".
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QStackedWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "filter_names.hpp"

#include "main-window/tests/managers_fixture.hpp"
#include "mixer/tests/mixer_fixture.hpp"
#include "mixer/window_basic_adv_audio.hpp"
#include "properties/window_basic_filters.hpp"
#include "properties/window_basic_properties.hpp"
#include "shell/vyn_app.hpp"

using vyn_test::MixerTest;

namespace
{

// Sets a flag in the source's private settings, where the hide code keeps "mixer_hidden".
void SetPrivate(vyn_source_t *source, const char *key, bool value)
{
    VYNDataAutoRelease priv = vyn_source_get_private_settings(source);
    vyn_data_set_bool(priv, key, value);
}

// Reads a flag back, so tests can see what hide and unhide stored.
bool Private(vyn_source_t *source, const char *key)
{
    VYNDataAutoRelease priv = vyn_source_get_private_settings(source);
    return vyn_data_get_bool(priv, key);
}

// Runs a strip-menu slot as the menu does: from an action carrying the strip.
template <typename Slot, typename... Args>
void FromStripMenu(VYNBasic *main, VolControl *strip, Slot slot, Args... args)
{
    QAction action;
    // Only slots that take an argument need a checkable action. With an argument the slot is wired
    // to toggled and driven by setChecked; without one it is wired to triggered.
    action.setCheckable(sizeof...(Args) > 0);
    // The slot finds its strip through this property, as it would from the strip's own menu.
    action.setProperty("volControl", QVariant::fromValue<VolControl *>(strip));
    if constexpr (sizeof...(Args) > 0) {
        QObject::connect(&action, &QAction::toggled, main, slot);
        // The action starts unchecked, so setChecked(true) emits toggled, while setChecked(false)
        // would emit nothing and the slot would not run.
        action.setChecked(args...);
    } else {
        QObject::connect(&action, &QAction::triggered, main, slot);
        action.trigger();
    }
}

} // namespace

TEST_F(MixerTest, EngineSignalsBringStripsSortedByNameAndTakeThemAway)
{
    // After this, strips appear from engine signals alone, with no direct ActivateAudioSource
    // call.
    main->InitVYNCallbacks();

    vyn_source_t *beta = AudioSource("beta");
    vyn_source_t *upper = AudioSource("Alpha");
    vyn_source_t *lower = AudioSource("alpha");
    vyn_source_t *hidden = AudioSource("Hidden", false);
    // Hidden is flagged before it is activated, so its activation must not make a strip. Idle
    // never becomes active, which leaves three strips.
    SetPrivate(hidden, "mixer_hidden", true);
    Activate(hidden);
    AudioSource("Idle", false);

    ASSERT_TRUE(ProcessUntil([&] { return main->mixerStrips.size() == 3; }));
    std::vector<QString> expected = {"beta", "Alpha", "alpha"};
    // The expected order uses the same locale comparison and a stable sort. Names the locale ranks
    // equal keep their creation order, just as a new strip goes after equal names.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; });
    std::vector<std::string> names = StripNames();
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(names[i], expected[i].toStdString()) << i;

    // The layout shows the strips in list order.
    for (size_t i = 0; i < main->mixerStrips.size(); i++)
        EXPECT_EQ(main->ui->hVolControlLayout->indexOf(main->mixerStrips[i]), int(i));

    // Deactivation alone takes the strip away; the lookup below matches the exact name "Alpha",
    // not "alpha".
    Deactivate(upper);
    ASSERT_TRUE(ProcessUntil([&] { return main->mixerStrips.size() == 2; }));
    EXPECT_EQ(Strip("Alpha"), nullptr);

    // Audio going away removes the strip; coming back while active adds it.
    vyn_source_set_audio_active(beta, false);
    ASSERT_TRUE(ProcessUntil([&] { return !Strip("beta"); }));
    vyn_source_set_audio_active(beta, true);
    ASSERT_TRUE(ProcessUntil([&] { return Strip("beta") != nullptr; }));
    // The strip for "alpha" is untouched by what happened to "Alpha" and "beta".
    EXPECT_NE(Strip("alpha"), nullptr);
    (void)lower;
}

TEST_F(MixerTest, HideWaitsForTheMenuAndUnhideAllBringsBackActiveSources)
{
    vyn_source_t *mic = AudioSource("Mic");
    vyn_source_t *idle = AudioSource("Idle", false);
    SetPrivate(idle, "mixer_hidden", true);
    // Without engine callbacks, strips come only from these direct calls.
    main->ActivateAudioSource(VYNSource(mic));
    ASSERT_NE(Strip("Mic"), nullptr);

    // Hide stores the flag at once but removes the strip later from the event loop, which
    // ProcessUntil runs.
    FromStripMenu(main, Strip("Mic"), &VYNBasic::HideAudioControl);
    EXPECT_TRUE(Private(mic, "mixer_hidden"));
    EXPECT_NE(Strip("Mic"), nullptr) << "deleted while its menu could still be open";
    ASSERT_TRUE(ProcessUntil([&] { return !Strip("Mic"); }));

    // A hidden source gets no strip however it is announced.
    main->ActivateAudioSource(VYNSource(mic));
    EXPECT_TRUE(main->mixerStrips.empty());

    // Mic is active, so its strip is back at once, with no turn of the event loop.
    main->UnhideAllAudioControls();
    EXPECT_EQ(StripNames(), std::vector<std::string>{"Mic"});
    EXPECT_FALSE(Private(mic, "mixer_hidden"));
    EXPECT_TRUE(Private(idle, "mixer_hidden")) << "inactive sources stay hidden";
}

TEST_F(MixerTest, LayoutSwitchRebuildsStripsWithTheirSettings)
{
    config_t *global = App()->GlobalConfigFile();
    // The layout starts horizontal, so the first toggle below switches to vertical.
    config_set_bool(global, "BasicWindow", "VerticalVolControl", false);
    // The meter settings are in the profile before any strip exists, so the rebuilt strips must
    // read them again.
    config_set_double(main->Config(), "Audio", "MeterDecayRate", 8.57);
    config_set_uint(main->Config(), "Audio", "PeakMeterType", 1);

    for (const char *name : {"Mic", "Desktop", "Aux"})
        main->ActivateAudioSource(VYNSource(AudioSource(name)));
    std::vector<std::string> before = StripNames();

    FromStripMenu(main, Strip("Mic"), &VYNBasic::LockVolumeControl, true);
    EXPECT_FALSE(Strip("Mic")->Slider()->isEnabled());
    EXPECT_TRUE(Strip("Mic")->MuteBox()->isEnabled());

    // The toggle rebuilds every strip in the vertical layout. Names keep their order, and each new
    // strip reads the lock and the meter settings again.
    main->ToggleVolControlLayout();
    EXPECT_TRUE(config_get_bool(global, "BasicWindow", "VerticalVolControl"));
    EXPECT_EQ(main->ui->stackedMixerArea->currentIndex(), 1);
    EXPECT_EQ(main->ui->stackedMixerArea->minimumSize(), QSize(180, 220));
    EXPECT_EQ(StripNames(), before);
    for (VolControl *vol : main->mixerStrips) {
        EXPECT_EQ(main->ui->vVolControlLayout->indexOf(vol) >= 0, true);
        EXPECT_DOUBLE_EQ(vol->Meter()->getPeakDecayRate(), 8.57);
        // With peak meter type 1 the levels are -13 and -2 dB; after type 0 below, the warning
        // level is -20 dB.
        EXPECT_DOUBLE_EQ(vol->Meter()->getWarningLevel(), -13.0);
        EXPECT_DOUBLE_EQ(vol->Meter()->getErrorLevel(), -2.0);
    }
    EXPECT_FALSE(Strip("Mic")->Slider()->isEnabled()) << "the lock is read again";
    EXPECT_TRUE(Strip("Aux")->Slider()->isEnabled());

    // The profile's values reach the strips that exist.
    config_set_double(main->Config(), "Audio", "MeterDecayRate", 23.53);
    config_set_uint(main->Config(), "Audio", "PeakMeterType", 0);
    // These calls push the changed profile values to the strips that already exist, without
    // rebuilding them.
    main->UpdateVolumeControlsDecayRate();
    main->UpdateVolumeControlsPeakMeterType();
    for (VolControl *vol : main->mixerStrips) {
        EXPECT_DOUBLE_EQ(vol->Meter()->getPeakDecayRate(), 23.53);
        EXPECT_DOUBLE_EQ(vol->Meter()->getWarningLevel(), -20.0);
    }

    // A style change rebuilds them too.
    VolControl *old = Strip("Aux");
    emit App()->StyleChanged();
    EXPECT_EQ(StripNames(), before);
    EXPECT_NE(Strip("Aux"), nullptr);
    (void)old;

    // Toggling again returns to the horizontal page, index 0, with the strips in the horizontal
    // layout.
    main->ToggleVolControlLayout();
    EXPECT_EQ(main->ui->stackedMixerArea->currentIndex(), 0);
    EXPECT_GE(main->ui->hVolControlLayout->indexOf(Strip("Aux")), 0);
}

TEST_F(MixerTest, RenameAndClearFollowTheCollection)
{
    vyn_source_t *mic = AudioSource("Mic");
    main->ActivateAudioSource(VYNSource(mic));
    main->ActivateAudioSource(VYNSource(AudioSource("Desktop")));

    // The arguments are the new name and then the old one. A strip whose name equals the old name
    // takes the new one.
    main->RenameSources(VYNSource(mic), "Voice", "Mic");
    EXPECT_EQ(Strip("Mic"), nullptr);
    ASSERT_NE(Strip("Voice"), nullptr);
    EXPECT_EQ(Strip("Voice")->GetSource(), mic);
    main->RenameSources(VYNSource(mic), "Other", "voice");
    EXPECT_NE(Strip("Voice"), nullptr) << "names compare case-sensitively";

    // Clearing the scene data removes every strip and empties the horizontal layout too.
    main->ClearSceneData();
    EXPECT_TRUE(main->mixerStrips.empty());
    EXPECT_EQ(main->ui->hVolControlLayout->count(), 0);
}

TEST_F(MixerTest, FiltersCopiedFromOneStripPasteOntoAnother)
{
    vyn_source_t *mic = AudioSource("Mic");
    vyn_source_t *aux = AudioSource("Aux");
    VYNSourceAutoRelease filter = vyn_source_create("test_audio_filter", "Gain", nullptr, nullptr);
    // Mic has one audio filter before its strip is made.
    vyn_source_filter_add(mic, filter);
    main->ActivateAudioSource(VYNSource(mic));
    main->ActivateAudioSource(VYNSource(aux));

    FromStripMenu(main, Strip("Mic"), &VYNBasic::AudioMixerCopyFilters);
    FromStripMenu(main, Strip("Mic"), &VYNBasic::AudioMixerPasteFilters);
    EXPECT_EQ(vyn_source_filter_count(mic), 1u) << "a source does not paste onto itself";
    // Pasting onto Aux adds a copy under the same name.
    FromStripMenu(main, Strip("Aux"), &VYNBasic::AudioMixerPasteFilters);
    EXPECT_EQ(vyn_test::FilterNames(aux), std::vector<std::string>{"Gain"});

    // A video filter (one an older collection gave the microphone) is not
    // pasted onto a strip: its source has no picture to run it on.
    VYNSourceAutoRelease tint = vyn_source_create("test_filter", "Tint", nullptr, nullptr);
    vyn_source_filter_add(mic, tint);
    FromStripMenu(main, Strip("Mic"), &VYNBasic::AudioMixerCopyFilters);
    // Only the audio filter is pasted again. Its name "Gain" is already taken on Aux, so the copy
    // becomes "Gain 2".
    FromStripMenu(main, Strip("Aux"), &VYNBasic::AudioMixerPasteFilters);
    EXPECT_EQ(vyn_test::FilterNames(aux), (std::vector<std::string>{"Gain", "Gain 2"}));
}

TEST_F(MixerTest, AdvancedAudioOpensOnceAndFollowsTheIconToggle)
{
    // Both actions lead to the advanced audio dialog; the second finds the one already open
    // instead of making another.
    main->ui->actionAdvAudioProperties->trigger();
    QPointer<VYNBasicAdvAudio> dialog = main->advAudioDialog;
    ASSERT_TRUE(dialog);
    main->ui->actionMixerToolbarAdvAudio->trigger();
    EXPECT_EQ(main->advAudioDialog, dialog);
    EXPECT_EQ(main->findChildren<VYNBasicAdvAudio *>().size(), 1);

    // Checking and then unchecking makes a real change to false, whatever state the toggle started
    // in.
    main->ui->toggleSourceIcons->setChecked(true);
    main->ui->toggleSourceIcons->setChecked(false);
    QWidget *iconHeader = dialog->findChild<QWidget *>("label_8");
    ASSERT_NE(iconHeader, nullptr);
    EXPECT_TRUE(iconHeader->isHidden());

    // Closing deletes the dialog later, which ProcessUntil waits for, and main's pointer goes null
    // with it.
    dialog->close();
    ASSERT_TRUE(ProcessUntil([&] { return !dialog; }));
    EXPECT_FALSE(main->advAudioDialog);
}

TEST_F(MixerTest, RenameFromTheStripRefusesEmptyAndTakenNames)
{
    main->InitVYNCallbacks();
    vyn_source_t *mic = AudioSource("Mic");
    AudioSource("Aux");
    main->ActivateAudioSource(VYNSource(mic));
    ASSERT_NE(Strip("Mic"), nullptr);

    {
        // The answers are used in turn. An empty name, Aux's name and Mic's own name are each
        // refused with a message box, and "Voice" is accepted: four prompts in all.
        vyn_test::DialogAnswers answers({"", "Aux", "Mic", "Voice"});
        FromStripMenu(main, Strip("Mic"), &VYNBasic::MixerRenameSource);
        EXPECT_EQ(answers.namesAsked, 4);
        EXPECT_EQ(answers.boxTitles,
                  (QStringList{QTStr("NoNameEntered.Title"), QTStr("NameExists.Title"), QTStr("NameExists.Title")}));
    }
    EXPECT_STREQ(vyn_source_get_name(mic), "Voice");
    // The strip follows the rename through engine callbacks, not at once.
    ASSERT_TRUE(ProcessUntil([&] { return Strip("Voice") != nullptr; }));

    {
        // A prompt answered with no value leaves the name as it was.
        vyn_test::DialogAnswers answers({std::nullopt});
        FromStripMenu(main, Strip("Voice"), &VYNBasic::MixerRenameSource);
    }
    EXPECT_STREQ(vyn_source_get_name(mic), "Voice");
}

TEST_F(MixerTest, TheSourceListsHideEntryTogglesTheSelectedSourcesStrip)
{
    main->InitVYNCallbacks();
    VYNSceneAutoRelease scene = vyn_scene_create("Scene");
    // Delivers posted events, so the new scene is in the scene list before row 0 is made current.
    QCoreApplication::sendPostedEvents();
    main->ui->scenes->setCurrentRow(0);
    vyn_source_t *mic = AudioSource("Mic");
    vyn_sceneitem_t *item = vyn_scene_add(scene, mic);
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(ProcessUntil([&] { return Strip("Mic") != nullptr; }));

    // Nothing selected: nothing changes.
    main->ToggleHideMixer();
    EXPECT_NE(Strip("Mic"), nullptr);
    EXPECT_FALSE(Private(mic, "mixer_hidden"));

    // Selecting the item and delivering posted events makes it the current scene item the toggle
    // acts on.
    vyn_sceneitem_select(item, true);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(main->GetCurrentSceneItem().Get(), item);

    // Each call flips the flag. The first removes the strip at once, and the second brings it
    // back.
    main->ToggleHideMixer();
    EXPECT_TRUE(Private(mic, "mixer_hidden"));
    EXPECT_EQ(Strip("Mic"), nullptr);

    main->ToggleHideMixer();
    EXPECT_FALSE(Private(mic, "mixer_hidden"));
    EXPECT_NE(Strip("Mic"), nullptr);
}

TEST_F(MixerTest, StripMenuOpensTheFiltersAndPropertiesWindowsOfItsSource)
{
    vyn_source_t *mic = AudioSource("Mic");
    main->ActivateAudioSource(VYNSource(mic));

    // Opens the filters window for the strip's source, held in main->filtersDialog.
    FromStripMenu(main, Strip("Mic"), &VYNBasic::GetAudioSourceFilters);
    ASSERT_TRUE(main->filtersDialog);
    EXPECT_EQ(main->filtersDialog->GetSource(), mic);

    // Opens exactly one properties window, as a child of the main window.
    FromStripMenu(main, Strip("Mic"), &VYNBasic::GetAudioSourceProperties);
    EXPECT_EQ(main->findChildren<VYNBasicProperties *>().size(), 1);
}
