/*
 * Tests the hotkey editing widgets against a running engine: the single-line edit that captures a
 * key or mouse combination, the per-hotkey widget that holds one edit row per binding with revert,
 * clear, add and remove buttons, and the labels that pair two hotkeys for highlighting. The suite
 * starts the engine only if none is running and registers two frontend hotkeys once; each test
 * clears both hotkeys' bindings first, so bindings saved by one test do not reach the next. Key
 * and mouse events are built by hand and delivered synchronously with sendEvent, so each check can
 * follow its event directly.
 */
#include <gtest/gtest.h>

#include <QtWidgets>
#include <QSignalSpy>
#include <QTest>

#include <thread>

#include <util/dstr.h>

#include "shell/hotkey_edit.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Modifier bits as they appear in captured combinations; they combine with bitwise OR, so Command
// together with Control is 0x84.
constexpr uint32_t kShift = 0x02;
constexpr uint32_t kControl = 0x04;
constexpr uint32_t kCommand = 0x80;
// The platform's virtual key codes of A and S.
constexpr int kVirtualKeyA = 0x00;
constexpr int kVirtualKeyS = 0x01;

// Sets both fields so the expected combinations compare field by field with what the edit
// produced.
vyn_key_combination_t Combo(uint32_t modifiers, vyn_key_t key)
{
    vyn_key_combination_t combo;
    combo.modifiers = modifiers;
    combo.key = key;
    return combo;
}

// The virtual code goes into the event's native virtual key field, with native scan code and
// native modifiers left at zero; the type parameter lets the same helper send key releases.
void Press(QWidget *widget, int qtKey, int virtualKey, Qt::KeyboardModifiers mods, bool autoRepeat = false,
           QEvent::Type type = QEvent::KeyPress)
{
    QKeyEvent event(type, qtKey, mods, 0, quint32(virtualKey), 0, QString(), autoRepeat);
    QApplication::sendEvent(widget, &event);
}

// Presses at local point (5, 5), with the global position derived from the widget; the button is
// given both as the event's button and as the buttons held.
void Click(QWidget *widget, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QPointF pos(5, 5);
    QMouseEvent event(QEvent::MouseButtonPress, pos, widget->mapToGlobal(pos), button, button, mods);
    QApplication::sendEvent(widget, &event);
}

// Walks every binding the engine holds and keeps the combinations whose hotkey id matches, in the
// order the engine reports them, so results can be compared with what a widget saved.
std::vector<vyn_key_combination_t> EngineBindings(vyn_hotkey_id id)
{
    struct Collect {
        vyn_hotkey_id id;
        std::vector<vyn_key_combination_t> combos;
    } collect{id, {}};
    vyn_enum_hotkey_bindings(
        [](void *param, size_t, vyn_hotkey_binding_t *binding) {
            auto *data = static_cast<Collect *>(param);
            if (vyn_hotkey_binding_get_hotkey_id(binding) == data->id)
                data->combos.push_back(vyn_hotkey_binding_get_key_combination(binding));
            return true;
        },
        &collect);
    return collect.combos;
}

// The string starts zeroed and its array may still be null afterwards, so null becomes an empty
// text; the dstr is freed after its text is copied.
std::string ComboText(vyn_key_combination_t combo)
{
    struct dstr str = {};
    vyn_key_combination_to_str(combo, &str);
    std::string text = str.array ? str.array : "";
    dstr_free(&str);
    return text;
}

// Hotkeys registered with a running engine, dropped after the suite.
class HotkeyEdit : public testing::Test
{
protected:
    // startedEngine records whether this suite started the engine, so teardown only shuts down an
    // engine it started itself.
    static void SetUpTestSuite()
    {
        if (!vyn_initialized()) {
            ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
            startedEngine = true;
        }
        first = vyn_hotkey_register_frontend("Test.First", "First", Pressed, nullptr);
        second = vyn_hotkey_register_frontend("Test.Second", "Second", Pressed, nullptr);
    }

    static void TearDownTestSuite()
    {
        vyn_hotkey_unregister(first);
        vyn_hotkey_unregister(second);
        if (startedEngine)
            vyn_shutdown();
        startedEngine = false;
    }

    // Loading zero bindings clears both hotkeys, so each test begins with no saved combinations in
    // the engine.
    void SetUp() override
    {
        vyn_hotkey_load_bindings(first, nullptr, 0);
        vyn_hotkey_load_bindings(second, nullptr, 0);
    }

    // Callback given to both registrations; the tests only look at bindings, so it does nothing.
    static void Pressed(void *, vyn_hotkey_id, vyn_hotkey_t *, bool) {}

    static inline bool startedEngine = false;
    static inline vyn_hotkey_id first = VYN_INVALID_HOTKEY_ID;
    static inline vyn_hotkey_id second = VYN_INVALID_HOTKEY_ID;
    // A plain widget passed as the dialog argument to the edits and widgets; a fresh one is made
    // for each test.
    QWidget settings;
};

} // namespace

TEST_F(HotkeyEdit, KeyboardCaptureKeepsTheLastPress)
{
    // The edit is read-only with input methods turned off, so typed keys arrive as raw key events
    // rather than composed text.
    VYNHotkeyEdit edit(nullptr, Combo(0, VYN_KEY_NONE), &settings);
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_FALSE(edit.testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_EQ(edit.inputMethodQuery(Qt::ImEnabled).toBool(), false);
    QSignalSpy changed(&edit, &VYNHotkeyEdit::KeyChanged);

    // Shift alone, then A while Shift is held. (The window system reports the
    // modifier state from before a modifier key's own press; the event
    // accounts for the key itself.)
    Press(&edit, Qt::Key_Shift, 0x38, Qt::NoModifier);
    // A modifier pressed alone already forms a combination with no key and marks the edit
    // modified.
    EXPECT_EQ(edit.currentCombo, Combo(kShift, VYN_KEY_NONE));
    EXPECT_TRUE(edit.isModified);
    Press(&edit, Qt::Key_A, kVirtualKeyA, Qt::ShiftModifier);
    EXPECT_EQ(edit.currentCombo, Combo(kShift, VYN_KEY_A));
    EXPECT_EQ(edit.text().toStdString(), ComboText(Combo(kShift, VYN_KEY_A)));
    // One KeyChanged emission per new combination: Shift alone, then Shift+A.
    EXPECT_EQ(changed.count(), 2);

    // The combination already shown, repeats and releases change nothing.
    Press(&edit, Qt::Key_A, kVirtualKeyA, Qt::ShiftModifier);
    Press(&edit, Qt::Key_S, kVirtualKeyS, Qt::NoModifier, true);
    Press(&edit, Qt::Key_S, kVirtualKeyS, Qt::NoModifier, false, QEvent::KeyRelease);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(edit.currentCombo, Combo(kShift, VYN_KEY_A));

    // Control is the Command key here; Meta is Control.
    Press(&edit, Qt::Key_S, kVirtualKeyS, Qt::ControlModifier | Qt::MetaModifier);
    // Control plus Meta maps to kCommand | kControl, which is 0x84, with S as the key.
    EXPECT_EQ(edit.currentCombo, Combo(kCommand | kControl, VYN_KEY_S));

    // Caps Lock counts on press and on release, with its own code.
    edit.ClearKey();
    Press(&edit, Qt::Key_CapsLock, 0x1234, Qt::NoModifier, false, QEvent::KeyRelease);
    EXPECT_EQ(edit.currentCombo, Combo(0, VYN_KEY_CAPSLOCK));
    edit.ClearKey();
    Press(&edit, Qt::Key_CapsLock, 0x1234, Qt::NoModifier);
    EXPECT_EQ(edit.currentCombo, Combo(0, VYN_KEY_CAPSLOCK));

    // ResetKey leaves no key and clears isModified; this edit was built with no key, so the result
    // equals its starting combination.
    edit.ResetKey();
    EXPECT_EQ(edit.currentCombo, Combo(0, VYN_KEY_NONE));
    EXPECT_FALSE(edit.isModified);
}

TEST_F(HotkeyEdit, MouseCaptureSkipsLeftAndRightClicks)
{
    // Built with Shift+A; left and right clicks leave that combination and do not mark the edit
    // modified.
    VYNHotkeyEdit edit(nullptr, Combo(kShift, VYN_KEY_A), &settings);
    Click(&edit, Qt::LeftButton);
    Click(&edit, Qt::RightButton, Qt::ShiftModifier);
    EXPECT_EQ(edit.currentCombo, Combo(kShift, VYN_KEY_A));
    EXPECT_FALSE(edit.isModified);

    // Mouse buttons map to key values one apart, from 435 for the middle button upward, so
    // ExtraButton24 is 20 past ExtraButton4's 439, giving 459.
    struct Case {
        Qt::MouseButton button;
        int key;
    } cases[] = {{Qt::MiddleButton, 435}, {Qt::BackButton, 436},   {Qt::ForwardButton, 437},
                 {Qt::TaskButton, 438},   {Qt::ExtraButton4, 439}, {Qt::ExtraButton24, 459}};
    // Each click replaces the previous combination, and the Shift modifier is kept alongside the
    // mouse key.
    for (const Case &c : cases) {
        Click(&edit, c.button, Qt::ShiftModifier);
        EXPECT_EQ(edit.currentCombo, Combo(kShift, vyn_key_t(c.key))) << c.key;
    }
}

TEST_F(HotkeyEdit, ConflictIconSearchesForTheCombination)
{
    // The edit holds exactly one action, the conflict icon, hidden until the edit is marked as a
    // duplicate.
    VYNHotkeyEdit edit(nullptr, Combo(kShift, VYN_KEY_A), &settings);
    QList<QAction *> actions = edit.actions();
    ASSERT_EQ(actions.size(), 1);
    QAction *conflict = actions.first();
    EXPECT_FALSE(conflict->isVisible());
    EXPECT_EQ(conflict->toolTip(), QTStr("Basic.Settings.Hotkeys.DuplicateWarning"));

    // isDuplicate is set directly; UpdateDuplicationState reads it to show or hide the icon.
    edit.isDuplicate = true;
    edit.UpdateDuplicationState();
    EXPECT_TRUE(conflict->isVisible());

    // Triggering the icon emits SearchKey once, carrying the edit's current combination.
    QSignalSpy search(&edit, &VYNHotkeyEdit::SearchKey);
    conflict->trigger();
    ASSERT_EQ(search.count(), 1);
    EXPECT_EQ(search.first().at(0).value<vyn_key_combination_t>(), Combo(kShift, VYN_KEY_A));

    edit.isDuplicate = false;
    edit.UpdateDuplicationState();
    EXPECT_FALSE(conflict->isVisible());

    // The search field has no dialog and so no icon.
    VYNHotkeyEdit searchField;
    EXPECT_TRUE(searchField.actions().isEmpty());
    EXPECT_EQ(searchField.currentCombo, Combo(0, VYN_KEY_NONE));
    EXPECT_FALSE(searchField.isModified);
}

TEST_F(HotkeyEdit, RowsAddAndRemoveWithTheirButtons)
{
    // A hotkey with no bindings still starts with one empty row.
    VYNHotkeyWidget widget(nullptr, first, "Test.First", &settings);
    ASSERT_EQ(widget.RowCount(), 1);
    // Finds the row's horizontal layout among the widget layout's child layouts by the edit it
    // contains; items after the edit at index 0 are the row's buttons, and the result is empty if
    // no layout matches.
    auto buttons = [&](int row) {
        QHBoxLayout *rowLayout = nullptr;
        for (QObject *child : widget.layout()->children())
            if (auto *l = qobject_cast<QHBoxLayout *>(child); l && l->indexOf(widget.RowEdit(row)) >= 0)
                rowLayout = l;
        std::vector<QPushButton *> result;
        for (int i = 1; rowLayout && i < rowLayout->count(); i++)
            result.push_back(qobject_cast<QPushButton *>(rowLayout->itemAt(i)->widget()));
        return result; // revert, clear, add, remove
    };

    std::vector<QPushButton *> row0 = buttons(0);
    ASSERT_EQ(row0.size(), 4u);
    EXPECT_EQ(row0[0]->property("themeID").toString(), "revertIcon");
    EXPECT_EQ(row0[1]->property("themeID").toString(), "clearIconSmall");
    EXPECT_EQ(row0[2]->property("themeID").toString(), "addIconSmall");
    EXPECT_EQ(row0[3]->property("themeID").toString(), "removeIconSmall");
    // Revert and clear start disabled because nothing has changed or been entered, and remove is
    // disabled on the only row.
    EXPECT_FALSE(row0[0]->isEnabled());
    EXPECT_FALSE(row0[1]->isEnabled()); // nothing to clear
    EXPECT_FALSE(row0[3]->isEnabled()); // a hotkey keeps one row

    QSignalSpy changed(&widget, &VYNHotkeyWidget::KeyChanged);
    // Adding a second row enables the remove buttons on both rows.
    row0[2]->click();
    ASSERT_EQ(widget.RowCount(), 2);
    EXPECT_TRUE(row0[3]->isEnabled());
    EXPECT_TRUE(widget.RowRemoveButton(1)->isEnabled());

    // A key typed into the new row enables its clear button; the row is new,
    // so removing it again is no change by itself.
    widget.RowEdit(1)->HandleNewKey(Combo(0, VYN_KEY_A));
    EXPECT_TRUE(buttons(1)[1]->isEnabled());
    EXPECT_TRUE(widget.Changed());
    widget.RowRemoveButton(1)->click();
    EXPECT_EQ(widget.RowCount(), 1);
    EXPECT_FALSE(row0[3]->isEnabled());
    EXPECT_FALSE(widget.Changed());
    // At least the key entry and the removal each emitted KeyChanged.
    EXPECT_GE(changed.count(), 2);

    // Adding below the first row of three inserts in the middle.
    VYNHotkeyWidget three(nullptr, first, "Test.First", &settings,
                          {Combo(0, VYN_KEY_A), Combo(0, VYN_KEY_S), Combo(kShift, VYN_KEY_A)});
    ASSERT_EQ(three.RowCount(), 3);
    // Item 3 of the first row's layout is its add button, after the edit, revert and clear.
    QPushButton *add0 = qobject_cast<QPushButton *>(
        static_cast<QHBoxLayout *>(three.layout()->itemAt(0)->layout())->itemAt(3)->widget());
    add0->click();
    ASSERT_EQ(three.RowCount(), 4);
    // The new empty row sits at index 1 and the former second row moves to index 2, and the
    // layout's second item holds the new edit, so layout order follows row order.
    EXPECT_EQ(three.RowEdit(1)->currentCombo, Combo(0, VYN_KEY_NONE));
    EXPECT_EQ(three.RowEdit(2)->currentCombo, Combo(0, VYN_KEY_S));
    EXPECT_EQ(three.layout()->itemAt(1)->layout()->itemAt(0)->widget(), three.RowEdit(1));
}

TEST_F(HotkeyEdit, ChangesRevertsAndRemovalsOfSavedBindings)
{
    // Rows built from saved combinations start unchanged.
    VYNHotkeyWidget widget(nullptr, first, "Test.First", &settings, {Combo(0, VYN_KEY_A), Combo(kShift, VYN_KEY_S)});
    EXPECT_FALSE(widget.Changed());

    // Change and revert.
    widget.RowEdit(0)->HandleNewKey(Combo(0, VYN_KEY_S));
    EXPECT_TRUE(widget.Changed());
    EXPECT_TRUE(widget.RowRevertButton(0)->isEnabled());
    // Revert restores the saved combination of that row and disables itself again.
    widget.RowRevertButton(0)->click();
    EXPECT_EQ(widget.RowEdit(0)->currentCombo, Combo(0, VYN_KEY_A));
    EXPECT_FALSE(widget.RowRevertButton(0)->isEnabled());
    EXPECT_FALSE(widget.Changed());

    // Removing a row that held a saved binding is a change.
    QPointer<VYNHotkeyEdit> removed = widget.RowEdit(1);
    widget.RowRemoveButton(1)->click();
    EXPECT_TRUE(removed.isNull());
    EXPECT_TRUE(widget.Changed());

    std::vector<vyn_key_combination_t> combos;
    // Only the remaining row's combination is returned.
    widget.GetCombinations(combos);
    ASSERT_EQ(combos.size(), 1u);
    EXPECT_EQ(combos[0], Combo(0, VYN_KEY_A));
}

TEST_F(HotkeyEdit, SaveWritesTheEngineWithoutRebuildingItself)
{
    VYNHotkeyWidget widget(nullptr, first, "Test.First", &settings, {Combo(0, VYN_KEY_A)});
    widget.RowEdit(0)->HandleNewKey(Combo(kShift, VYN_KEY_S));
    QPushButton *add = nullptr;
    for (QPushButton *b : widget.findChildren<QPushButton *>())
        if (b->property("themeID").toString() == "addIconSmall")
            add = b;
    ASSERT_NE(add, nullptr);
    add->click();
    widget.RowEdit(1)->HandleNewKey(Combo(0, VYN_KEY_A));
    // An empty third row is not saved.
    add->click();
    ASSERT_EQ(widget.RowCount(), 3);

    QPointer<VYNHotkeyEdit> edit0 = widget.RowEdit(0);
    QPointer<VYNHotkeyEdit> edit1 = widget.RowEdit(1);
    std::vector<vyn_key_combination_t> saved;
    // Save gathers the non-empty combinations in row order, leaving out the empty third row, and
    // writes them to the engine.
    widget.Save(saved);

    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], Combo(kShift, VYN_KEY_S));
    EXPECT_EQ(saved[1], Combo(0, VYN_KEY_A));
    // The engine reports the same two combinations in the same order as the widget saved them.
    std::vector<vyn_key_combination_t> engine = EngineBindings(first);
    ASSERT_EQ(engine.size(), 2u);
    EXPECT_EQ(engine[0], saved[0]);
    EXPECT_EQ(engine[1], saved[1]);

    // Processing events lets any queued reaction to the engine change run before checking that the
    // widget kept its own rows and edit objects.
    QCoreApplication::processEvents();
    EXPECT_FALSE(widget.Changed());
    EXPECT_EQ(widget.RowCount(), 3); // still the rows the user made, not rebuilt
    EXPECT_EQ(widget.RowEdit(0), edit0.data());
    EXPECT_EQ(widget.RowEdit(1), edit1.data());
    for (int row = 0; row < widget.RowCount(); row++)
        EXPECT_FALSE(widget.RowRevertButton(row)->isEnabled()) << row;
    // The saved combination of a row becomes the value just written, which is why no revert button
    // stays enabled.
    EXPECT_EQ(widget.RowEdit(0)->savedCombo, Combo(kShift, VYN_KEY_S));
}

TEST_F(HotkeyEdit, BindingChangesMadeElsewhereRebuildTheRows)
{
    VYNHotkeyWidget widget(nullptr, first, "Test.First", &settings, {Combo(0, VYN_KEY_A)});
    // This unsaved change is discarded when the rows are rebuilt below.
    widget.RowEdit(0)->HandleNewKey(Combo(0, VYN_KEY_S)); // unsaved, dropped below
    QPointer<VYNHotkeyEdit> old = widget.RowEdit(0);

    // Another hotkey's change leaves the widget alone.
    vyn_key_combination_t other = Combo(kShift, VYN_KEY_A);
    // A change to the other hotkey's bindings leaves this widget's edit objects untouched.
    vyn_hotkey_load_bindings(second, &other, 1);
    EXPECT_EQ(widget.RowEdit(0), old.data());

    // A change of this hotkey from another thread arrives queued.
    vyn_key_combination_t combos[] = {Combo(kControl, VYN_KEY_A), Combo(0, VYN_KEY_S)};
    // A change made from another thread reaches the widget through the event loop, so the check
    // waits up to five seconds while processing events.
    std::thread plugin([&] { vyn_hotkey_load_bindings(first, combos, 2); });
    plugin.join();
    QTRY_COMPARE_WITH_TIMEOUT(widget.RowCount(), 2, 5000);
    // The rebuild destroyed the old edit, dropped its unsaved change, and leaves the widget
    // unchanged against the new bindings.
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(widget.RowEdit(0)->currentCombo, combos[0]);
    EXPECT_EQ(widget.RowEdit(1)->currentCombo, combos[1]);
    EXPECT_FALSE(widget.Changed());

    // Cleared elsewhere: one empty row.
    vyn_hotkey_load_bindings(first, nullptr, 0);
    ASSERT_EQ(widget.RowCount(), 1);
    EXPECT_EQ(widget.RowEdit(0)->currentCombo, Combo(0, VYN_KEY_NONE));
    EXPECT_FALSE(widget.RowRemoveButton(0)->isEnabled());
}

TEST_F(HotkeyEdit, LabelsHighlightTheirPairAndShareTheirToolTip)
{
    // The two labels point at each other and at their widgets, and each widget points back at its
    // owner label.
    VYNHotkeyWidget startWidget(nullptr, first, "Test.First", &settings);
    VYNHotkeyWidget stopWidget(nullptr, second, "Test.Second", &settings);
    VYNHotkeyLabel start("Start"), stop("Stop");
    start.partnerLabel = &stop;
    start.hotkeyWidget = &startWidget;
    stop.partnerLabel = &start;
    stop.hotkeyWidget = &stopWidget;
    startWidget.ownerLabel = &start;
    stopWidget.ownerLabel = &stop;

    QPointF pos(1, 1);
    // The enter event's local, window and screen positions are all (1, 1).
    QEnterEvent enter(pos, pos, pos);
    QEvent leave(QEvent::Leave);

    // Entering either label sets hotkeyPairHover on both labels, and leaving clears it on both.
    QApplication::sendEvent(&start, &enter);
    EXPECT_TRUE(start.property("hotkeyPairHover").toBool());
    EXPECT_TRUE(stop.property("hotkeyPairHover").toBool());
    QApplication::sendEvent(&start, &leave);
    EXPECT_FALSE(start.property("hotkeyPairHover").toBool());
    EXPECT_FALSE(stop.property("hotkeyPairHover").toBool());

    // Entering a hotkey widget highlights its owner label and that label's partner.
    QApplication::sendEvent(&stopWidget, &enter);
    EXPECT_TRUE(start.property("hotkeyPairHover").toBool());
    EXPECT_TRUE(stop.property("hotkeyPairHover").toBool());
    QApplication::sendEvent(&stopWidget, &leave);
    EXPECT_FALSE(start.property("hotkeyPairHover").toBool());

    // A single hotkey's label has no partner and sets nothing.
    VYNHotkeyLabel single("Single");
    QApplication::sendEvent(&single, &enter);
    EXPECT_FALSE(single.property("hotkeyPairHover").isValid());

    // A label's tool tip is copied to its widget's row edits, and a row added later gets it too.
    start.setToolTip("Starts the stream");
    EXPECT_EQ(start.toolTip(), "Starts the stream");
    EXPECT_EQ(startWidget.RowEdit(0)->toolTip(), "Starts the stream");
    startWidget.RowEdit(0)->HandleNewKey(Combo(0, VYN_KEY_A));
    for (QPushButton *b : startWidget.findChildren<QPushButton *>())
        if (b->property("themeID").toString() == "addIconSmall")
            b->click();
    ASSERT_EQ(startWidget.RowCount(), 2);
    EXPECT_EQ(startWidget.RowEdit(1)->toolTip(), "Starts the stream");
}
