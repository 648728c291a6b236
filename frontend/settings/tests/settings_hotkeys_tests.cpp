// The Hotkeys page: the order of the groups, pairs and duplicates, the
// filters, a rebuild that keeps pending edits, and saved bindings that the
// running program answers.

#include "settings_window_fixture.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFormLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include <X11/keysym.h>

#include <atomic>
#include <vector>

#include "process_until.hpp"
#include "shell/hotkey_edit.hpp"
#include "x_keyboard.hpp"
#include "x_server_run.hpp"

namespace
{

// Shared by every test in the process, so each test that checks it sets it to zero first.
// CountPress raises it and the tests read it after spinning the event loop.
std::atomic<int> presses{0};

// Passed as the callback to every registration in this file. It counts only the pressed half, so a
// key that goes down and up adds one. That is why a KeyPress followed by a KeyRelease is expected
// to leave presses at exactly 1.
void CountPress(void *, vyn_hotkey_id, vyn_hotkey_t *, bool pressed)
{
    if (pressed)
        presses++;
}

// Builds a combination from a key name, with no modifiers by default; the brace order puts the
// modifiers before the key.
vyn_key_combination_t Key(const char *name, uint32_t modifiers = 0)
{
    return {modifiers, vyn_key_from_name(name)};
}

} // namespace

// Records each hotkey and source a test creates, so TearDown can remove them and one test's rows
// never show up on the next test's page.
class SettingsHotkeys : public SettingsWindowTest
{
protected:
    void TearDown() override
    {
        // Hotkeys go before the sources are cleared and before the base TearDown, so nothing is
        // still registered against a source that is being dropped.
        for (vyn_hotkey_id id : registered)
            vyn_hotkey_unregister(id);
        sources.clear();
        SettingsWindowTest::TearDown();
    }

    vyn_hotkey_id RegisterFrontend(const char *name, const char *description)
    {
        // The id is kept for TearDown and also returned, so a test can unregister it early; such a
        // test must then erase it from registered, or TearDown would unregister it a second time.
        registered.push_back(vyn_hotkey_register_frontend(name, description, CountPress, nullptr));
        return registered.back();
    }

    // The page's rows in order: a header's text, or a row's full description.
    static QStringList Rows(QWidget *dialog)
    {
        QStringList rows;
        QFormLayout *layout = Container(dialog);
        // When Container finds no list, the layout check ends the loop at once and the result is
        // empty. A row with neither a spanning widget nor a label widget is skipped here, while
        // ShownRows reports it as a gap.
        for (int row = 0; layout && row < layout->rowCount(); row++) {
            // A row holding a spanning widget is taken as an owner's header and its text is
            // bracketed; otherwise the label's fullName property names the hotkey.
            if (QLayoutItem *span = layout->itemAt(row, QFormLayout::SpanningRole); span && span->widget())
                rows << "[" + qobject_cast<QLabel *>(span->widget())->text() + "]";
            else if (QLayoutItem *label = layout->itemAt(row, QFormLayout::LabelRole); label && label->widget())
                rows << label->widget()->property("fullName").toString();
        }
        return rows;
    }

    // The rows a filter leaves on the page, in order: "-" for a gap, a
    // header's text in brackets, or a row's full description.
    static QStringList ShownRows(QWidget *dialog)
    {
        QStringList rows;
        QFormLayout *layout = Container(dialog);
        // Visibility is checked against this page with isVisibleTo, not isVisible. Most tests
        // never show the dialog, so isVisible would be false for every row.
        QWidget *page = layout ? layout->parentWidget() : nullptr;
        for (int row = 0; layout && row < layout->rowCount(); row++) {
            QLayoutItem *span = layout->itemAt(row, QFormLayout::SpanningRole);
            QLayoutItem *label = layout->itemAt(row, QFormLayout::LabelRole);
            if (span && span->widget()) {
                if (span->widget()->isVisibleTo(page))
                    rows << "[" + qobject_cast<QLabel *>(span->widget())->text() + "]";
            } else if (label && label->widget()) {
                if (label->widget()->isVisibleTo(page))
                    rows << label->widget()->property("fullName").toString();
            } else if (layout->isRowVisible(row)) {
                rows << "-";
            }
        }
        return rows;
    }

    static QFormLayout *Container(QWidget *dialog)
    {
        // The hotkey list sits inside the first spanning row of the outer form layout. The result
        // is null if that row's widget has no layout or its layout is not a form layout. A rebuild
        // replaces that widget, so every helper looks the layout up again rather than keeping it.
        auto *page = Widget<QScrollArea>(dialog, "hotkeyScrollArea")->findChild<QFormLayout *>("hotkeyFormLayout");
        for (int row = 0; page && row < page->rowCount(); row++) {
            QLayoutItem *item = page->itemAt(row, QFormLayout::SpanningRole);
            if (item && item->widget())
                return qobject_cast<QFormLayout *>(item->widget()->layout());
        }
        return nullptr;
    }

    // Finds a row by its full description and returns the first match. It returns null when no row
    // matches, which lets tests wait for a row to appear or vanish after a rebuild.
    static VYNHotkeyLabel *Label(QWidget *dialog, const QString &description)
    {
        QFormLayout *layout = Container(dialog);
        for (int row = 0; layout && row < layout->rowCount(); row++) {
            QLayoutItem *item = layout->itemAt(row, QFormLayout::LabelRole);
            auto *label = item ? qobject_cast<VYNHotkeyLabel *>(item->widget()) : nullptr;
            if (label && label->property("fullName").toString() == description)
                return label;
        }
        return nullptr;
    }

    static VYNHotkeyEdit *Edit(QWidget *dialog, const QString &description)
    {
        VYNHotkeyLabel *label = Label(dialog, description);
        // Gives the edit at index 0 of the label's hotkeyWidget. It is null when the row or its
        // hotkeyWidget is missing.
        return label && label->hotkeyWidget ? label->hotkeyWidget->RowEdit(0) : nullptr;
    }

    std::vector<vyn_hotkey_id> registered;
    std::vector<VYNSource> sources;
};

TEST_F(SettingsHotkeys, GroupsSortByOwnerNameWithOneHeaderEach)
{
    StartWindow();
    for (const char *name : {"mic", "Mic", "Camera"}) {
        VYNSourceAutoRelease source = CreateInput(name);
        sources.emplace_back(source.Get());
        registered.push_back(vyn_hotkey_register_source(source, (std::string(name) + ".key").c_str(),
                                                        (std::string(name) + " key").c_str(), CountPress, nullptr));
    }
    VYNBasicSettings settings(window.get());
    QStringList rows = Rows(&settings);
    // Only camera is asserted to exist. Still, EXPECT_LT(camera, upper) with camera at 0 or more
    // also rules out upper being -1, and the same holds for lower.
    int camera = rows.indexOf("[Camera]"), upper = rows.indexOf("[Mic]"), lower = rows.indexOf("[mic]");
    ASSERT_NE(camera, -1);
    EXPECT_LT(camera, upper);
    // "Camera" < "Mic" < "mic" matches code-point order, in which all capitals come before small
    // letters.
    EXPECT_LT(upper, lower) << "capitals before small letters";
    // Each hotkey row must fall between its own header and the next one. For example, "Camera key"
    // lies after "[Camera]" and before "[Mic]".
    EXPECT_GT(rows.indexOf("Camera key"), camera);
    EXPECT_LT(rows.indexOf("Camera key"), upper);
    EXPECT_GT(rows.indexOf("Mic key"), upper);
    EXPECT_LT(rows.indexOf("Mic key"), lower);
    EXPECT_GT(rows.indexOf("mic key"), lower);
    // Sources named "Mic" and "mic" differ only in case, yet each gets exactly one header of its
    // own.
    EXPECT_EQ(rows.count("[Mic]"), 1);
}

// A filter shows an owner's header, and the gaps before it, only while a row
// under that header is shown; clearing the filters shows every row again.
TEST_F(SettingsHotkeys, FiltersLeaveNoHeaderWithoutRows)
{
    StartWindow();
    for (const char *name : {"Camera", "Mic"}) {
        VYNSourceAutoRelease source = CreateInput(name);
        sources.emplace_back(source.Get());
        registered.push_back(vyn_hotkey_register_source(source, (std::string(name) + ".key").c_str(),
                                                        (std::string(name) + " key").c_str(), CountPress, nullptr));
    }
    VYNBasicSettings settings(window.get());
    const QStringList all = ShownRows(&settings);
    ASSERT_TRUE(all.contains("[Mic]"));

    // The upper-case search still matches "Camera key", so the text filter ignores case. The Mic
    // header goes with its only row.
    Widget<QLineEdit>(&settings, "hotkeyFilterSearch")->setText("CAMERA KEY");
    EXPECT_EQ(ShownRows(&settings).join(" | ").toStdString(), "- | - | [Camera] | Camera key");

    Widget<QLineEdit>(&settings, "hotkeyFilterSearch")->clear();
    // Mic key gets F7 as a pending edit, and then the key search is started for F7. Only the Mic
    // row uses that key, so only it and its header stay.
    Edit(&settings, "Mic key")->HandleNewKey(Key("VYN_KEY_F7"));
    emit Edit(&settings, "Mic key")->SearchKey(Key("VYN_KEY_F7"));
    EXPECT_EQ(ShownRows(&settings).join(" | ").toStdString(), "- | - | [Mic] | Mic key");

    Widget<QLineEdit>(&settings, "hotkeyFilterSearch")->setText("no such hotkey");
    // When nothing matches, the gaps vanish too, not only the headers.
    EXPECT_EQ(ShownRows(&settings).join(" | ").toStdString(), "");

    Widget<QPushButton>(&settings, "hotkeyFilterReset")->click();
    EXPECT_EQ(ShownRows(&settings).join(" | ").toStdString(), all.join(" | ").toStdString());
    // Cancel drops the pending F7, so it never reaches the config.
    Button(&settings, QDialogButtonBox::Cancel)->click();
}

TEST_F(SettingsHotkeys, PairsAndDuplicatesAreMarked)
{
    StartWindow();
    RegisterFrontend("Test.First", "First action");
    RegisterFrontend("Test.Second", "Second action");
    // The pair's two callbacks only return true; the test looks at how the page marks the pair,
    // not at what the pair does.
    vyn_hotkey_pair_id pair = vyn_hotkey_pair_register_frontend(
        "Test.On", "Turn on", "Test.Off", "Turn off",
        [](void *, vyn_hotkey_pair_id, vyn_hotkey_t *, bool) { return true; },
        [](void *, vyn_hotkey_pair_id, vyn_hotkey_t *, bool) { return true; }, nullptr, nullptr);

    {
        VYNBasicSettings settings(window.get());
        VYNHotkeyLabel *on = Label(&settings, "Turn on");
        ASSERT_NE(on, nullptr);
        // A " *" suffix marks one half of a pair. The partner link and the tooltip both point at
        // the other half.
        EXPECT_TRUE(on->text().endsWith(" *"));
        EXPECT_EQ(on->partnerLabel, Label(&settings, "Turn off"));
        EXPECT_TRUE(on->toolTip().contains("Turn off"));

        // Partners may share a combination; two other hotkeys may not.
        Edit(&settings, "Turn on")->HandleNewKey(Key("VYN_KEY_F8"));
        Edit(&settings, "Turn off")->HandleNewKey(Key("VYN_KEY_F8"));
        EXPECT_FALSE(Edit(&settings, "Turn on")->isDuplicate);
        // The F8 edits count as pending changes even though neither one is a duplicate.
        EXPECT_TRUE(ApplyEnabled(&settings));

        Edit(&settings, "First action")->HandleNewKey(Key("VYN_KEY_F9"));
        Edit(&settings, "Second action")->HandleNewKey(Key("VYN_KEY_F9"));
        EXPECT_TRUE(Edit(&settings, "First action")->isDuplicate);
        EXPECT_TRUE(Edit(&settings, "Second action")->isDuplicate);
        // Turn off still holds F8 from above; the F9 clash marks only the two hotkeys that share
        // F9.
        EXPECT_FALSE(Edit(&settings, "Turn off")->isDuplicate);

        // The duplicate's search shows only the rows that use it.
        emit Edit(&settings, "First action")->SearchKey(Key("VYN_KEY_F9"));
        EXPECT_FALSE(Label(&settings, "First action")->isHidden());
        EXPECT_FALSE(Label(&settings, "Second action")->isHidden());
        // Turn on holds F8, not F9, so the F9 search hides it.
        EXPECT_TRUE(Label(&settings, "Turn on")->isHidden());

        // The text filter ignores case and works with the key filter.
        Widget<QLineEdit>(&settings, "hotkeyFilterSearch")->setText("SECOND");
        // First action uses F9 but fails the text "SECOND". A row stays shown only while it passes
        // both the key filter and the text filter.
        EXPECT_TRUE(Label(&settings, "First action")->isHidden());
        EXPECT_FALSE(Label(&settings, "Second action")->isHidden());

        Widget<QPushButton>(&settings, "hotkeyFilterReset")->click();
        EXPECT_FALSE(Label(&settings, "Turn on")->isHidden());
        EXPECT_FALSE(Label(&settings, "First action")->isHidden());
        Button(&settings, QDialogButtonBox::Cancel)->click();
    }
    // The pair id is not in registered, so the test unregisters it itself once the dialog's scope
    // has ended.
    vyn_hotkey_pair_unregister(pair);
}

TEST_F(SettingsHotkeys, RebuildKeepsPendingEditsOfOtherRows)
{
    StartWindow();
    RegisterFrontend("Test.Edited", "Edited action");
    vyn_hotkey_id leaving = RegisterFrontend("Test.Leaving", "Leaving action");

    VYNBasicSettings settings(window.get());
    Edit(&settings, "Edited action")->HandleNewKey(Key("VYN_KEY_F6"));
    Edit(&settings, "Leaving action")->HandleNewKey(Key("VYN_KEY_F5"));
    Widget<QLineEdit>(&settings, "hotkeyFilterSearch")->setText("edited");

    // Registering one hotkey and unregistering another while the dialog is open both trigger a
    // page rebuild. The rebuild happens through the event loop, so the test waits for both changes
    // to show.
    RegisterFrontend("Test.New", "New action");
    vyn_hotkey_unregister(leaving);
    registered.erase(std::find(registered.begin(), registered.end(), leaving));
    vyn_test::ProcessUntil([&] { return Label(&settings, "New action") && !Label(&settings, "Leaving action"); });

    // ProcessUntil's result is not checked above, so both conditions are asserted again here.
    ASSERT_NE(Label(&settings, "New action"), nullptr);
    EXPECT_EQ(Label(&settings, "Leaving action"), nullptr);
    // Edited action keeps its pending F6 through the rebuild. Leaving action's pending F5 goes
    // away with its row.
    EXPECT_EQ(Edit(&settings, "Edited action")->currentCombo, Key("VYN_KEY_F6"));
    EXPECT_TRUE(Widget<QLineEdit>(&settings, "hotkeyFilterSearch")->text().isEmpty()) << "a rebuild clears the filters";
    EXPECT_TRUE(ApplyEnabled(&settings));

    Button(&settings, QDialogButtonBox::Apply)->click();
    // Apply saves the carried-over edit and leaves nothing pending.
    EXPECT_FALSE(ApplyEnabled(&settings));
}

// A row carried over with its pending edit belongs to the rebuilt page: a key
// pressed in it after the old page is gone is checked against the new rows.
TEST_F(SettingsHotkeys, CarriedOverRowReportsToTheRebuiltPage)
{
    StartWindow();
    RegisterFrontend("Test.Edited", "Edited action");
    vyn_key_combination_t bound = Key("VYN_KEY_F8");
    // Bound action starts with F8 already bound, so a new row that takes F8 clashes with it.
    vyn_hotkey_load_bindings(RegisterFrontend("Test.Bound", "Bound action"), &bound, 1);

    VYNBasicSettings settings(window.get());
    Edit(&settings, "Edited action")->HandleNewKey(Key("VYN_KEY_F7"));
    // The QPointer turns to null once the old page is deleted, so the test can check that
    // deletion.
    QPointer<QWidget> oldPage = Container(&settings)->parentWidget();

    // A source's hotkey comes and goes while the dialog is open.
    VYNSourceAutoRelease source = CreateInput("Passing");
    vyn_hotkey_id passing = vyn_hotkey_register_source(source, "Passing.key", "Passing key", CountPress, nullptr);
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return Label(&settings, "Passing key") != nullptr; }));
    vyn_hotkey_unregister(passing);
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return !Label(&settings, "Passing key"); }));
    // The pages the rebuilds replaced go as the event loop would let them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(oldPage.isNull());

    VYNHotkeyEdit *edited = Edit(&settings, "Edited action");
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->currentCombo, Key("VYN_KEY_F7")) << "the pending edit is kept";
    // Bound action is a row built on the newest page. Marking it duplicate shows that the
    // carried-over row checks against the current rows.
    edited->HandleNewKey(bound);
    EXPECT_TRUE(edited->isDuplicate);
    EXPECT_TRUE(Edit(&settings, "Bound action")->isDuplicate) << "the new page's rows are checked";
    EXPECT_TRUE(ApplyEnabled(&settings));

    // Back to a free key: both marks go.
    edited->HandleNewKey(Key("VYN_KEY_F6"));
    EXPECT_FALSE(edited->isDuplicate);
    EXPECT_FALSE(Edit(&settings, "Bound action")->isDuplicate);
}

TEST_F(SettingsHotkeys, SavedBindingsAreLiveAndStored)
{
    StartWindow();
    RegisterFrontend("Test.Live", "Live action");
    // Cleared before the dialog opens, so only the key events below can count.
    presses = 0;
    {
        VYNBasicSettings settings(window.get());
        Edit(&settings, "Live action")->HandleNewKey(Key("VYN_KEY_F7"));
        // Ok saves the edit. The dialog is then destroyed at the end of the scope, before the key
        // is sent.
        Button(&settings, QDialogButtonBox::Ok)->click();
    }

    // The binding is stored as JSON in the window's config, under the Hotkeys section and keyed by
    // the hotkey's name.
    std::string stored = config_get_string(window->Config(), "Hotkeys", "Test.Live");
    VYNDataAutoRelease data = vyn_data_create_from_json(stored.c_str());
    VYNDataArrayAutoRelease bindings = vyn_data_get_array(data, "bindings");
    ASSERT_EQ(vyn_data_array_count(bindings), 1u) << stored;

    // The key as the platform delivers it to the main window.
    int virtualKey = vyn_key_to_virtual_key(vyn_key_from_name("VYN_KEY_F7"));
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        // The virtual key goes in the event's native virtual key field; the scan code and the
        // native modifiers stay 0.
        QKeyEvent key(type, Qt::Key_F7, Qt::NoModifier, 0, quint32(virtualKey), 0);
        QApplication::sendEvent(window.get(), &key);
    }
    vyn_test::ProcessUntil([] { return presses != 0; });
    // Press and release together count once, as CountPress ignores releases.
    EXPECT_EQ(presses, 1);
}

// Run by the test below in a process of its own on the X server: the keys
// reach the program as the server delivers them, native key codes and all.
TEST_F(SettingsHotkeys, DISABLED_KeysTypedOnTheServerAreBoundAndThenRunTheAction)
{
    // XTEST and xcb key codes only make sense under the xcb platform, so the test stops at once on
    // any other.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    vyn_test::XKeyboard keyboard;
    ASSERT_TRUE(keyboard.Available()) << "the server offers XTEST";

    // Each row gets a key typed with the modifiers held; what is saved names
    // the key typed.
    struct Case {
        const char *name;
        uint32_t keysym;
        std::vector<uint32_t> held;
        const char *stored;
        uint32_t modifiers;
    };
    // Lower-case keysyms such as XK_q are expected to be stored under the capital key name, and
    // held modifiers become INTERACT flags.
    const std::vector<Case> cases = {
        {"Test.Letter", XK_a, {}, "VYN_KEY_A", 0},
        {"Test.Digit", XK_7, {}, "VYN_KEY_7", 0},
        {"Test.F6", XK_F6, {}, "VYN_KEY_F6", 0},
        {"Test.F12", XK_F12, {}, "VYN_KEY_F12", 0},
        {"Test.ShiftLetter", XK_q, {XK_Shift_L}, "VYN_KEY_Q", INTERACT_SHIFT_KEY},
        {"Test.AltShiftF5", XK_F5, {XK_Alt_L, XK_Shift_L}, "VYN_KEY_F5", INTERACT_ALT_KEY | INTERACT_SHIFT_KEY},
    };

    StartWindow();
    for (const Case &c : cases)
        RegisterFrontend(c.name, c.name);
    presses = 0;
    // The main window is shown so that, at the end, the server can deliver a typed key to it.
    window->show();

    {
        VYNBasicSettings settings(window.get());
        auto *pages = settings.findChild<QStackedWidget *>("settingsPages");
        // The page is chosen by selecting the list row whose index matches the hotkey page's index
        // in the stacked widget.
        settings.findChild<QListWidget *>("listWidget")
            ->setCurrentRow(pages->indexOf(settings.findChild<QWidget *>("hotkeyPage")));
        settings.show();
        settings.activateWindow();
        // The server sends key events only to the active window, so typing waits until the dialog
        // is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const xcb_keycode_t key = keyboard.KeyCode(c.keysym);
            // A key code of 0 means the server's keyboard has no key for that keysym.
            ASSERT_NE(key, 0);
            VYNHotkeyEdit *edit = Edit(&settings, c.name);
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            ASSERT_TRUE(vyn_test::ProcessUntil([&] { return edit->hasFocus(); }));

            // Modifiers go down in the listed order, the key is tapped, and then the modifiers
            // come up in reverse order, as a person would type them.
            for (uint32_t modifier : c.held)
                ASSERT_TRUE(keyboard.Press(keyboard.KeyCode(modifier)));
            ASSERT_TRUE(keyboard.Tap(key));
            for (auto modifier = c.held.rbegin(); modifier != c.held.rend(); ++modifier)
                ASSERT_TRUE(keyboard.Release(keyboard.KeyCode(*modifier)));
            ASSERT_TRUE(vyn_test::ProcessUntil([&] { return edit->currentCombo.key != VYN_KEY_NONE; }))
                << "the typed key is the binding";
            // The modifiers' releases reach the row before anything else.
            QCoreApplication::processEvents();
            EXPECT_STREQ(vyn_key_to_name(edit->currentCombo.key), c.stored);
            EXPECT_EQ(edit->currentCombo.modifiers, c.modifiers);
        }
        // Keys typed into the edits while binding must not fire the actions.
        EXPECT_EQ(presses, 0) << "nothing was bound yet";
        Button(&settings, QDialogButtonBox::Ok)->click();
    }

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string stored = config_get_string(window->Config(), "Hotkeys", c.name);
        VYNDataAutoRelease data = vyn_data_create_from_json(stored.c_str());
        VYNDataArrayAutoRelease bindings = vyn_data_get_array(data, "bindings");
        ASSERT_EQ(vyn_data_array_count(bindings), 1u) << stored;
        VYNDataAutoRelease binding = vyn_data_array_item(bindings, 0);
        EXPECT_STREQ(vyn_data_get_string(binding, "key"), c.stored) << stored;
        // Each stored binding carries its own shift and alt flags, and they must match exactly the
        // modifiers that were held.
        EXPECT_EQ(vyn_data_get_bool(binding, "shift"), (c.modifiers & INTERACT_SHIFT_KEY) != 0) << stored;
        EXPECT_EQ(vyn_data_get_bool(binding, "alt"), (c.modifiers & INTERACT_ALT_KEY) != 0) << stored;
    }

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The key goes to the window itself, as to a window where no list or
    // field takes keys.
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    // Only Test.Letter is bound to A with no modifiers, so this single tap is expected to fire
    // that one action and nothing else.
    ASSERT_TRUE(keyboard.Tap(keyboard.KeyCode(XK_a)));
    EXPECT_TRUE(vyn_test::ProcessUntil([] { return presses > 0; })) << "the saved hotkey is live";
    QCoreApplication::processEvents();
    // The extra pass of the event loop gives any second press time to arrive, so exactly one is
    // counted.
    EXPECT_EQ(presses, 1);
}

TEST(SettingsHotkeysOnX11, KeysTypedOnTheServerAreBoundAndThenRunTheAction)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";

    // The DISABLED_ prefix keeps the inner test out of a normal run. The name passed here must
    // match it exactly, prefix included.
    vyn_test::RunOnXServer("SettingsHotkeys.DISABLED_KeysTypedOnTheServerAreBoundAndThenRunTheAction");
}
