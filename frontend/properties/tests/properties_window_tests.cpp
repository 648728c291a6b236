// The properties window over a real source inside the main window.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <util/config-file.h>
#include <vyn.hpp>

#include "main-window/window_basic_main.hpp"
#include "modal_watcher.hpp"
#include "process_until.hpp"
#include "properties/properties_view.hpp"
#include "properties/window_basic_properties.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// Counts calls to the test input's update callback. It lives at namespace scope because the
// registered callbacks are captureless lambdas and cannot reach the fixture. SetUp zeroes it, and
// tests compare a saved value with a later one.
int g_updates = 0;

class PropertiesWindowTest : public testing::Test
{
protected:
    // The application object outlives each test, so its text lookup is set up only once. The
    // engine, the test source type and a fresh main window are created anew for every test.
    void SetUp() override
    {
        if (!App()->GetTextLookup())
            App()->AppInit();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        RegisterInputType();
        window = std::make_unique<VYNBasic>();
        g_updates = 0;
    }

    // The window is destroyed first. Then queued events and deferred deletes are flushed, so
    // dialogs scheduled with deleteLater are gone while the engine still runs, before
    // vyn_shutdown.
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        vyn_shutdown();
    }

    // Registers a minimal input whose data is the source pointer itself. Its update only counts,
    // and its properties hold one text field under "text", so the form shows a single line edit,
    // which Edit relies on.
    static void RegisterInputType()
    {
        vyn_source_info info = {};
        info.id = "properties_window_test_input";
        info.type = VYN_SOURCE_TYPE_INPUT;
        info.output_flags = VYN_SOURCE_VIDEO;
        info.get_name = [](void *) { return "Properties window test input"; };
        info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
        info.destroy = [](void *) {};
        info.update = [](void *, vyn_data_t *) { g_updates++; };
        info.get_properties = [](void *) {
            vyn_properties_t *props = vyn_properties_create();
            vyn_properties_add_text(props, "text", "Text", VYN_TEXT_DEFAULT);
            return props;
        };
        vyn_register_source(&info);
    }

    // Opens the window for a new source and waits for its form.
    VYNBasicProperties *Open(const char *name)
    {
        VYNDataAutoRelease settings = vyn_data_create();
        // Every opened source starts with "before", the value that Text is later compared against.
        vyn_data_set_string(settings, "text", "before");
        source = VYNSource::Adopt(vyn_source_create("properties_window_test_input", name, settings, nullptr));
        window->OpenProperties(source);
        // Lets the window's queued opening work run. findChild then returns the properties dialog,
        // or null if none was made.
        QCoreApplication::sendPostedEvents();
        return window->findChild<VYNBasicProperties *>();
    }

    QLineEdit *Edit(VYNBasicProperties *dialog)
    {
        QLineEdit *edit = nullptr;
        // The form can appear after the dialog itself, so events are processed until a line edit
        // exists. The assignment inside the predicate keeps the last lookup, so edit stays null if
        // none ever appears.
        vyn_test::ProcessUntil([&] { return (edit = dialog->PropertiesView()->findChild<QLineEdit *>()) != nullptr; });
        return edit;
    }

    QAbstractButton *Button(VYNBasicProperties *dialog, QDialogButtonBox::StandardButton which)
    {
        return dialog->findChild<QDialogButtonBox *>("buttonBox")->button(which);
    }

    std::string Text() const
    {
        // Reads the source's live settings rather than the form. A missing key gives "", which is
        // what RestoreDefaultsClearsTheSettings expects.
        VYNDataAutoRelease settings = vyn_source_get_settings(source);
        const char *text = vyn_data_get_string(settings, "text");
        return text ? text : "";
    }

    bool UndoEnabled() const
    {
        // The main window's undo action stands for whether the undo stack holds an entry that can
        // be undone.
        QAction *undo = window->findChild<QAction *>("actionMainUndo");
        return undo && undo->isEnabled();
    }

    std::unique_ptr<VYNBasic> window;
    VYNSource source;
};

TEST_F(PropertiesWindowTest, EditsApplyAtOnceAndCancelRestoresTheOpeningSettings)
{
    VYNBasicProperties *dialog = Open("Cancel me");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QTStr("Basic.PropertiesWindow").arg("Cancel me"));
    QLineEdit *edit = Edit(dialog);
    ASSERT_NE(edit, nullptr);

    int before = g_updates;
    // The typed character lands after the preset text, giving "beforeX". The settings change
    // before any button is pressed.
    QTest::keyClicks(edit, "X");
    EXPECT_EQ(Text(), "beforeX");
    EXPECT_GT(g_updates, before) << "the source is updated live";

    // The QPointer turns null once the dialog is deleted, which needs the DeferredDelete flush
    // that follows.
    QPointer<VYNBasicProperties> guard = dialog;
    Button(dialog, QDialogButtonBox::Cancel)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Text(), "before");
    EXPECT_TRUE(guard.isNull()) << "the window closes and deletes itself";
    // A cancelled edit must leave nothing in the history.
    EXPECT_FALSE(UndoEnabled());
}

TEST_F(PropertiesWindowTest, OkRecordsOneUndoEntryOnlyWhenSomethingChanged)
{
    // Pressing OK with no edit must add no undo entry. The second Open makes a new source and
    // replaces source.
    VYNBasicProperties *dialog = Open("Unchanged");
    ASSERT_NE(Edit(dialog), nullptr);
    Button(dialog, QDialogButtonBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(UndoEnabled());

    dialog = Open("Changed");
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(Edit(dialog), "Y");
    Button(dialog, QDialogButtonBox::Ok)->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Text(), "beforeY");
    ASSERT_TRUE(UndoEnabled());

    // Both directions restore the settings and nothing else: the key that
    // names the source in the history never reaches them.
    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    // Undo must bring back the opening text and redo the edited one, acting on the same settings
    // object fetched above.
    window->UndoStack().undo();
    EXPECT_EQ(Text(), "before");
    EXPECT_FALSE(vyn_data_has_user_value(settings, "undo_sname"));
    window->UndoStack().redo();
    EXPECT_EQ(Text(), "beforeY");
    EXPECT_FALSE(vyn_data_has_user_value(settings, "undo_sname"));
}

TEST_F(PropertiesWindowTest, DiscardingOnCloseRestoresExactlyTheOpeningSettings)
{
    VYNBasicProperties *dialog = Open("Discard me");
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(Edit(dialog), "Z");
    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    // This key is added straight to the settings, not through the form. Discard must drop it too,
    // so the whole opening settings come back, not only the edited field.
    vyn_data_set_int(settings, "added", 3);

    QPointer<VYNBasicProperties> guard = dialog;
    {
        // The watcher answers each message box by pressing Discard and records its text. Exactly
        // one confirmation is expected when the edited window is closed.
        vyn_test::ModalWatcher watcher([](QMessageBox *box) { return box->button(QMessageBox::Discard); });
        dialog->close();
        EXPECT_EQ(watcher.Texts(), QStringList{QTStr("Basic.PropertiesWindow.Confirm")});
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(Text(), "before");
    EXPECT_FALSE(vyn_data_has_user_value(settings, "added"));
    EXPECT_FALSE(UndoEnabled());
}

TEST_F(PropertiesWindowTest, RestoreDefaultsClearsTheSettings)
{
    VYNBasicProperties *dialog = Open("Defaults");
    ASSERT_NE(Edit(dialog), nullptr);
    // The test input declares no defaults, so restoring them leaves "text" unset, and Text reads
    // "".
    Button(dialog, QDialogButtonBox::RestoreDefaults)->click();
    EXPECT_EQ(Text(), "");
}

TEST_F(PropertiesWindowTest, TheStoredSizeIsUsedOnlyWhenBothSidesExceed400)
{
    struct Case {
        int cx, cy;
        QSize expect;
    } cases[] = {{300, 900, QSize(720, 580)}, {800, 700, QSize(800, 700)}};
    int n = 0;
    for (const Case &c : cases) {
        config_set_int(GetGlobalConfig(), "PropertiesWindow", "cx", c.cx);
        config_set_int(GetGlobalConfig(), "PropertiesWindow", "cy", c.cy);
        // Each case gets its own source name, and OK closes each dialog, so the next findChild
        // finds only the new window.
        VYNBasicProperties *dialog = Open(("Size " + std::to_string(n++)).c_str());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->size(), c.expect);
        Button(dialog, QDialogButtonBox::Ok)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(PropertiesWindowTest, RenamingRetitlesAndRemovingClosesTheWindow)
{
    VYNBasicProperties *dialog = Open("Old name");
    ASSERT_NE(dialog, nullptr);
    QPointer<VYNBasicProperties> guard = dialog;

    vyn_source_set_name(source, "New name");
    // The rename reaches the dialog through queued events, so they are flushed before the title is
    // checked.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog->windowTitle(), QTStr("Basic.PropertiesWindow").arg("New name"));

    vyn_source_remove(source);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

// A source that shows a local file or something else (an address, a typed
// text) has a switch between them: ticking or clearing it, as the user does
// in the window, shows the field of the one chosen and hides the other's,
// each row labelled for what it holds.
TEST_F(PropertiesWindowTest, ALocalFileSwitchShowsOnlyTheFieldThatApplies)
{
    vyn_module_failure_info failures{};
    // Loads all modules so the real browser, media and text sources exist. The failure list is
    // only freed.
    vyn_load_all_modules2(&failures);
    vyn_module_failure_info_free(&failures);

    struct Case {
        const char *type;
        const char *switchText;
        const char *fileLabel;
        const char *otherLabel;
    } cases[] = {
        {"browser_source", "Local File", "Local HTML File", "URL"},
        {"ffmpeg_source", "Local File", "Media File", "Input"},
        {"text_ft2_source", "Read from file", "Text File (UTF-8)", "Text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // Null settings leave each source on its own defaults.
        source = VYNSource::Adopt(vyn_source_create(c.type, c.type, nullptr, nullptr));
        window->OpenProperties(source);
        QCoreApplication::sendPostedEvents();
        QPointer<VYNBasicProperties> dialog = window->findChild<VYNBasicProperties *>();
        ASSERT_TRUE(dialog);
        dialog->show();

        // True only for a label with exactly this text that would be visible within the dialog, so
        // the labels of hidden rows do not count.
        auto shown = [&](const char *text) {
            for (QLabel *label : dialog->PropertiesView()->findChildren<QLabel *>()) {
                if (label->text() == text && label->isVisibleTo(dialog))
                    return true;
            }
            return false;
        };
        // The switch is looked up anew on every call rather than kept, since the form may rebuild
        // its widgets after a change.
        auto fileSwitch = [&]() -> QCheckBox * {
            for (QCheckBox *box : dialog->PropertiesView()->findChildren<QCheckBox *>()) {
                if (box->text() == c.switchText && box->isVisibleTo(dialog))
                    return box;
            }
            return nullptr;
        };
        ASSERT_TRUE(vyn_test::ProcessUntil([&] { return fileSwitch() != nullptr; }));
        // Three rounds and two clicks check the starting state, the toggled state and the state
        // toggled back. "Image File" must stay hidden in all of them.
        for (int click = 0; click < 3; click++) {
            const bool local = fileSwitch()->isChecked();
            SCOPED_TRACE(local ? "ticked" : "cleared");
            EXPECT_EQ(shown(c.fileLabel), local);
            EXPECT_EQ(shown(c.otherLabel), !local);
            EXPECT_FALSE(shown("Image File"));
            if (click < 2) {
                fileSwitch()->click();
                // Waits first for the switch to flip, then for the label visibility to follow it.
                ASSERT_TRUE(vyn_test::ProcessUntil([&] { return fileSwitch() && fileSwitch()->isChecked() != local; }));
                ASSERT_TRUE(vyn_test::ProcessUntil([&] { return shown(c.fileLabel) != local; }));
            }
        }
        Button(dialog, QDialogButtonBox::Cancel)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Waits for the dialog's deletion so the next case's findChild cannot return this window.
        ASSERT_TRUE(vyn_test::ProcessUntil([&] { return dialog.isNull(); }));
    }
}

} // namespace
