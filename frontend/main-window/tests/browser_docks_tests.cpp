// Custom browser docks: loading and saving the list, the docks themselves and
// the dialog that edits them.

#include "main_window_form_fixture.hpp"

#include "log_capture.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>
#include <util/platform.h>

#include "browser_fakes.hpp"
#include "return_key.hpp"
#include "main-window/window_extra_browsers.hpp"

using namespace vyn_test;

namespace
{

class BrowserDocksTest : public MainWindowFormTest
{
protected:
    void SetUp() override
    {
        // The browser module, the fake and the global settings are in place, and any saved dock
        // list is removed, before the base SetUp runs.
        LoadBrowserModule();
        fake = new FakeCef(stores.path().toStdString());
        cef = fake;
        // Closing a dock would otherwise queue the once-only warning box.
        config_set_bool(Global(), "General", "WarnedAboutClosingDocks", true);
        config_remove_value(Global(), "BasicWindow", "ExtraBrowserDocks");
        MainWindowFormTest::SetUp();
        // A fixed size and position, from which the centring check in the Apply test works.
        window->resize(1000, 700);
        window->move(100, 50);
    }

    void TearDown() override
    {
        // The dialog and docks go first, then the base teardown, and `cef` last, so nothing made
        // from it outlives it.
        dialog.reset();
        window->ClearExtraBrowserDocks();
        MainWindowFormTest::TearDown();
        delete cef;
        cef = nullptr;
    }

    std::string SavedList()
    {
        // Saves the current docks to the global config and returns the stored JSON text, or an
        // empty string if nothing was stored.
        window->SaveExtraBrowserDocks();
        const char *text = config_get_string(Global(), "BasicWindow", "ExtraBrowserDocks");
        return text ? text : "";
    }

    // Unchecked casts: the dock at index i must be a BrowserDock and its widget the fake's
    // FakeWidget.
    FakeWidget *Widget(int i) { return static_cast<FakeWidget *>(Dock(i)->GetWidget()); }
    BrowserDock *Dock(int i) { return static_cast<BrowserDock *>(window->extraBrowserDocks[i].get()); }

    void AddDocks(int count)
    {
        for (int i = 0; i < count; i++)
            window->AddExtraBrowserDock(QString("Dock %1").arg(i), QString("https://example.com/%1").arg(i), QString(),
                                        false);
    }

    VYNExtraBrowsers *OpenDialog()
    {
        // The window tracks the dialog through a QPointer; the fixture takes ownership so the test
        // decides when it is deleted.
        window->ManageExtraBrowserDocks();
        dialog.reset(window->extraBrowsers.data());
        QCoreApplication::processEvents(); // the delete buttons
        return dialog.get();
    }

    // Types `text` into a cell of the dialog and commits it as focus-out does.
    bool Type(int row, int column, const QString &text)
    {
        // Builds a real editor from the column's delegate, loads the cell into it, replaces the
        // text and commits it through UpdateText. The return value says whether the delegate
        // accepted the text; the editor is freed on return.
        ExtraBrowsersModel *model = dialog->Model();
        QModelIndex index = model->index(row, column);
        auto *delegate = static_cast<ExtraBrowsersDelegate *>(dialog->Table()->itemDelegateForColumn(column));
        std::unique_ptr<QWidget> editor(delegate->createEditor(dialog->Table()->viewport(), {}, index));
        auto *edit = static_cast<QLineEdit *>(editor.get());
        delegate->setEditorData(edit, index);
        edit->setText(text);
        return delegate->UpdateText(edit);
    }

    QTemporaryDir stores;
    FakeCef *fake = nullptr;
    // Deleted on close in the program; the tests close or delete it.
    struct DialogDeleter {
        // A plain delete. The program also deletes the dialog on close, so tests that close it
        // release it from here first.
        void operator()(VYNExtraBrowsers *d) const { delete d; }
    };
    std::unique_ptr<VYNExtraBrowsers, DialogDeleter> dialog;
};

} // namespace

TEST_F(BrowserDocksTest, LoadedDocksKeepNameIdentifierAndAddressAndAreSavedTheSameWay)
{
    // The first entry's uuid has braces and dashes; the second has no uuid and a width past the
    // range of a double. The keys come in a different order in each.
    config_set_string(
        Global(), "BasicWindow", "ExtraBrowserDocks",
        R"([{"title":"Chat","url":"https://example.com/chat","uuid":"{0123ABCD-4567-89ab-cdef-0123456789AB}"},)"
        R"({"url":"https://example.com/x","title":"Alerts","width":1e400}])");
    vyn_test::LogCapture log;
    window->LoadExtraBrowserDocks();
    // A number past the range of a double, which another version may have
    // written, loses no dock; the log names it.
    EXPECT_TRUE(log.Contains("LoadExtraBrowserDocks: the list of browser docks, line 1: the number 1e400 under "
                             "'width' is past the range of a number; 1.7976931348623157e+308 takes its place",
                             LOG_WARNING));

    // Both entries load, each with its menu action.
    ASSERT_EQ(window->extraBrowserDocks.size(), 2);
    ASSERT_EQ(window->extraBrowserDockActions.size(), 2);
    BrowserDock *chat = Dock(0);
    EXPECT_EQ(chat->objectName(), "Chat_extraBrowser");
    EXPECT_EQ(chat->windowTitle(), "Chat");
    // Braces and dashes are stripped but letter case is kept: "{0123ABCD-4567-89ab-...}" becomes
    // "0123ABCD456789abcdef0123456789AB".
    EXPECT_EQ(chat->property("uuid").toString(), "0123ABCD456789abcdef0123456789AB");
    EXPECT_EQ(Widget(0)->url, "https://example.com/chat");
    EXPECT_EQ(window->extraBrowserDockActions[0]->text(), "Chat");
    EXPECT_EQ(window->extraBrowserDockActions[0]->property("uuid").toString(), "0123ABCD456789abcdef0123456789AB");
    // Loaded docks sit docked on the right, not floating.
    EXPECT_FALSE(chat->isFloating());
    EXPECT_EQ(window->dockWidgetArea(chat), Qt::RightDockWidgetArea);

    // An entry without an identifier gets a fresh one of 32 hexadecimal digits.
    QString fresh = Dock(1)->property("uuid").toString();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(fresh).hasMatch()) << fresh.toStdString();

    // Saved with keys in title, url, uuid order, and the width dropped.
    EXPECT_EQ(SavedList(),
              R"([{"title": "Chat", "url": "https://example.com/chat", "uuid": "0123ABCD456789abcdef0123456789AB"}, )"
              R"({"title": "Alerts", "url": "https://example.com/x", "uuid": ")" +
                  fresh.toStdString() + R"("}])");
}

TEST_F(BrowserDocksTest, NoOrUnreadableListLoadsNoDockAndNoDocksSaveAnEmptyArray)
{
    // An empty text, an empty array, text that is not JSON, and an object instead of an array all
    // load nothing and add no menu entry.
    for (const char *text : {"", "[]", "not json", "{\"title\":\"a\"}"}) {
        SCOPED_TRACE(text);
        int menuEntries = int(Form()->menuDocks->actions().size());
        config_set_string(Global(), "BasicWindow", "ExtraBrowserDocks", text);
        window->LoadExtraBrowserDocks();
        EXPECT_TRUE(window->extraBrowserDocks.isEmpty());
        EXPECT_EQ(Form()->menuDocks->actions().size(), menuEntries);
    }
    // With no docks, the saved list is an empty JSON array.
    EXPECT_EQ(SavedList(), "[]");
}

TEST_F(BrowserDocksTest, PanelsAllowPopupsAndClosingTheDockClosesTheBrowser)
{
    AddDocks(1);
    Dock(0)->show();
    // Showing the dock lets its panel open popups; closing the dock closes the panel and unchecks
    // its menu action.
    EXPECT_TRUE(Widget(0)->popups);
    EXPECT_TRUE(Dock(0)->close());
    EXPECT_TRUE(Widget(0)->closed);
    EXPECT_FALSE(window->extraBrowserDockActions[0]->isChecked());
}

TEST_F(BrowserDocksTest, ADockWithoutAPanelIsStillCreatedWithItsMenuEntry)
{
    // The fake refuses to make panels, so the dock has no widget.
    fake->refuseWidgets = true;
    int menuEntries = int(Form()->menuDocks->actions().size());
    AddDocks(1);
    ASSERT_EQ(window->extraBrowserDocks.size(), 1);
    EXPECT_EQ(Dock(0)->widget(), nullptr);
    EXPECT_EQ(Form()->menuDocks->actions().size(), menuEntries + 1);
    EXPECT_TRUE(Dock(0)->close());
}

TEST(BrowserDockScriptTest, PopoutChatPagesSeeTheirDashboardAsReferrerWithoutScriptInjection)
{
    // No fixture here, so the app is initialised only on first use.
    if (!App()->GlobalConfigFile())
        App()->AppInit();
    struct Case {
        const char *url;
        const char *script;
    } cases[] = {
        {"https://www.twitch.tv/popout/somechannel/chat?parent=dashboard/live",
         "Object.defineProperty(document, 'referrer', { get: () => "
         "'https://www.twitch.tv/somechannel/dashboard/live'});"},
        {"https://www.twitch.tv/popout/somechannel/chat", ""},
        {"https://www.twitch.tv/somechannel/dashboard/live", ""},
        {"https://www.Twitch.tv/popout/somechannel/dashboard/live", ""},
        {"https://www.twitch.tv/popout//dashboard/live", ""},
        // A quote or backslash in the channel cannot end the string.
        {"https://www.twitch.tv/popout/x'});alert(1);({a:'/dashboard/live",
         "Object.defineProperty(document, 'referrer', { get: () => "
         "'https://www.twitch.tv/x\\u0027\\u007D);alert(1);(\\u007Ba:\\u0027/dashboard/live'});"},
        {"https://www.twitch.tv/popout/x\\'\n/dashboard/live",
         "Object.defineProperty(document, 'referrer', { get: () => "
         "'https://www.twitch.tv/x\\u005C\\u0027\\u000A/dashboard/live'});"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(BrowserDockReferrerScript(QString::fromUtf8(c.url)), c.script);
    }
}

TEST_F(BrowserDocksTest, PopoutDockGetsTheReferrerScript)
{
    // Only the popout address gets a script; the other dock's panel gets an empty one.
    window->AddExtraBrowserDock("Chat", "https://www.twitch.tv/popout/chan/chat?x=dashboard/live", "", false);
    window->AddExtraBrowserDock("Other", "https://example.com/", "", false);
    EXPECT_EQ(
        Widget(0)->script,
        "Object.defineProperty(document, 'referrer', { get: () => 'https://www.twitch.tv/chan/dashboard/live'});");
    EXPECT_EQ(Widget(1)->script, "");
}

TEST_F(BrowserDocksTest, DialogAddsADockFromTheLastRowThatFloatsCentredAndChecked)
{
    // The window must be exposed so the new dock can float and be centred against it.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    OpenDialog();
    ExtraBrowsersModel *model = dialog->Model();
    // A dialog with no docks shows only the empty row for a new dock.
    ASSERT_EQ(model->rowCount(), 1);

    // The title is stored trimmed.
    EXPECT_TRUE(Type(0, 0, "  New Dock  "));
    EXPECT_EQ(model->rowCount(), 1) << "a title alone adds nothing";
    EXPECT_TRUE(Type(0, 1, "https://example.com/new"));
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString(), "New Dock");
    EXPECT_EQ(model->data(model->index(1, 0), Qt::DisplayRole).toString(), "");
    // Only real rows get a delete button, named extraPanelDelete; the empty last row has none.
    auto *del = qobject_cast<DelButton *>(dialog->Table()->indexWidget(model->index(0, 2)));
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->objectName(), "extraPanelDelete");
    EXPECT_EQ(dialog->Table()->indexWidget(model->index(1, 2)), nullptr);
    EXPECT_TRUE(window->extraBrowserDocks.isEmpty()) << "nothing changes before Apply";

    // Applying floats the new dock, shows it and checks its action.
    QMetaObject::invokeMethod(dialog.get(), "on_apply_clicked");
    ASSERT_EQ(window->extraBrowserDocks.size(), 1);
    BrowserDock *dock = Dock(0);
    EXPECT_TRUE(dock->isFloating());
    EXPECT_TRUE(dock->isVisible());
    EXPECT_TRUE(window->extraBrowserDockActions[0]->isChecked());
    // Centred on the window: the window position plus half its size, minus half the dock's size,
    // each half rounded. With the 1000x700 window, the half is 500x350.
    QPoint expected = window->pos() + QPoint(qRound(window->width() / 2.0), qRound(window->height() / 2.0)) -
                      QPoint(qRound(dock->width() / 2.0), qRound(dock->height() / 2.0));
    EXPECT_EQ(dock->pos(), expected);
    EXPECT_EQ(window->extraBrowserDockTargets[0], "https://example.com/new");

    // The rows after Apply are the docks, each once.
    EXPECT_EQ(model->rowCount(), 2);
    // The added row now refers to dock 0, with the empty row after it.
    EXPECT_EQ(model->items[0].prevIdx, 0);
}

TEST_F(BrowserDocksTest, DialogRefusesAnotherDocksNameInAnyCaseAndEmptyTexts)
{
    AddDocks(2);
    OpenDialog();
    ExtraBrowsersModel *model = dialog->Model();

    // Row 1 may not take dock 0's name in another case, nor a blank title, nor an empty URL; a
    // refused text leaves the item as it was.
    EXPECT_FALSE(Type(1, 0, "DOCK 0"));
    EXPECT_EQ(model->items[1].title, "Dock 1");
    EXPECT_FALSE(Type(1, 0, "   "));
    EXPECT_FALSE(Type(1, 1, ""));
    EXPECT_EQ(model->items[1].url, "https://example.com/1");
    // Row 2 is the empty row for a new dock.
    EXPECT_FALSE(Type(2, 0, "dock 1")) << "nor for a new dock";

    // A dock's own name in another case is accepted.
    EXPECT_TRUE(Type(1, 0, "DOCK 1"));
    EXPECT_TRUE(Type(0, 0, "Renamed"));
    model->Apply();
    EXPECT_EQ(Dock(0)->windowTitle(), "Renamed");
    EXPECT_EQ(Dock(0)->objectName(), "Renamed_extraBrowser");
    EXPECT_EQ(window->extraBrowserDockActions[0]->text(), "Renamed");
    EXPECT_EQ(Dock(1)->windowTitle(), "DOCK 1");
    // Renaming updates the title, object name and menu text without reloading the panel.
    EXPECT_EQ(Widget(0)->urlLoads, 0);
}

TEST_F(BrowserDocksTest, DeletingTheFirstAndThirdOfFiveRemovesExactlyThose)
{
    AddDocks(5);
    // A QPointer turns null when its object is deleted, which shows which docks and actions Apply
    // destroyed.
    QList<QPointer<QDockWidget>> docks;
    QList<QPointer<QAction>> actions;
    for (int i = 0; i < 5; i++) {
        docks.push_back(window->extraBrowserDocks[i].get());
        actions.push_back(window->extraBrowserDockActions[i].get());
    }
    OpenDialog();
    ExtraBrowsersModel *model = dialog->Model();

    // Third first, then the first: the removed list stays sorted.
    static_cast<QPushButton *>(dialog->Table()->indexWidget(model->index(2, 2)))->click();
    static_cast<QPushButton *>(dialog->Table()->indexWidget(model->index(0, 2)))->click();
    // Clicks only mark rows; the docks stay until Apply.
    EXPECT_EQ(model->deleted, QList<int>({0, 2}));
    EXPECT_EQ(window->extraBrowserDocks.size(), 5);

    model->Apply();
    ASSERT_EQ(window->extraBrowserDocks.size(), 3);
    for (int i : {0, 2}) {
        EXPECT_TRUE(docks[i].isNull());
        EXPECT_TRUE(actions[i].isNull());
    }
    QStringList titles;
    for (int i = 0; i < 3; i++)
        titles << Dock(i)->windowTitle();
    EXPECT_EQ(titles, QStringList({"Dock 1", "Dock 3", "Dock 4"}));
    EXPECT_EQ(window->extraBrowserDockTargets,
              QStringList({"https://example.com/1", "https://example.com/3", "https://example.com/4"}));
    EXPECT_FALSE(Form()->menuDocks->actions().contains(actions[0].data()));
    EXPECT_TRUE(model->deleted.isEmpty());
    // Three docks plus the empty row.
    EXPECT_EQ(model->rowCount(), 4);
}

// Return applies the dialog and deletes no dock, where the focus lands when
// the dialog opens and with the focus on a row's delete button: only a click
// deletes.
TEST_F(BrowserDocksTest, ReturnNeverDeletesADock)
{
    AddDocks(3);
    OpenDialog();
    // Shown with keyboard focus, so Return is delivered as a user's key press would be.
    ASSERT_TRUE(ShowWithKeyboard(dialog.get()));
    ExtraBrowsersModel *model = dialog->Model();
    auto deleteButton = [&](int row) {
        return qobject_cast<QPushButton *>(dialog->Table()->indexWidget(model->index(row, 2)));
    };
    for (int row = 0; row < 3; row++)
        EXPECT_NE(QApplication::focusWidget(), deleteButton(row));

    // Return is pressed where the dialog puts focus, then on each delete button in turn; after
    // each press, all four rows remain and none is marked.
    PressReturn();
    for (int row = 0; row < 3; row++) {
        SCOPED_TRACE(row);
        QPushButton *button = deleteButton(row);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(PressReturnOn(button));
        EXPECT_EQ(model->rowCount(), 4);
        EXPECT_TRUE(model->deleted.isEmpty());
    }
    model->Apply();
    EXPECT_EQ(window->extraBrowserDocks.size(), 3);
}

TEST_F(BrowserDocksTest, ClosingTheDialogAppliesAndOnlyAChangedAddressReloads)
{
    AddDocks(2);
    OpenDialog();
    // Applying with nothing changed reloads no panel.
    dialog->Model()->Apply();
    EXPECT_EQ(Widget(0)->urlLoads, 0);
    EXPECT_EQ(Widget(1)->urlLoads, 0);

    EXPECT_TRUE(Type(1, 1, "https://example.com/changed"));
    // Released to a QPointer because close deletes the dialog later.
    QPointer<VYNExtraBrowsers> guard = dialog.release();
    EXPECT_TRUE(guard->close());
    EXPECT_EQ(Widget(0)->urlLoads, 0);
    EXPECT_EQ(Widget(1)->urlLoads, 1);
    EXPECT_EQ(Widget(1)->url, "https://example.com/changed");
    EXPECT_EQ(window->extraBrowserDockTargets[1], "https://example.com/changed");

    // Deleted on close; the next request makes a new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(window->extraBrowsers.isNull());
}

// A name typed into a cell and still in its editor when the dialog applies,
// by the window's close control or by Apply pressed for the user, is applied.
TEST_F(BrowserDocksTest, ANameStillInItsEditorIsApplied)
{
    // Once through the close control, once through the Apply button.
    for (bool close : {true, false}) {
        SCOPED_TRACE(close ? "closed" : "Apply pressed for the user");
        AddDocks(1);
        OpenDialog();
        ASSERT_TRUE(ShowWithKeyboard(dialog.get()));
        QTableView *table = dialog->Table();
        // Making the title cell current is expected to open its editor; ProcessUntil waits until
        // focus is a line edit inside the table.
        table->setCurrentIndex(dialog->Model()->index(0, 0));
        QLineEdit *edit = nullptr;
        ASSERT_TRUE(ProcessUntil([&] {
            edit = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            return edit && table->isAncestorOf(edit);
        }));
        edit->selectAll();
        // Typed but not committed, so only the apply path can carry the name to the dock.
        QTest::keyClicks(edit, "Renamed");

        if (close) {
            QPointer<VYNExtraBrowsers> guard = dialog.release();
            EXPECT_TRUE(guard->close());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } else {
            dialog->findChild<QPushButton *>("apply")->click();
        }
        EXPECT_EQ(Dock(0)->windowTitle(), "Renamed");
        EXPECT_EQ(window->extraBrowserDockActions[0]->text(), "Renamed");

        // Clears up so the next pass starts with no dialog and no docks.
        dialog.reset();
        window->ClearExtraBrowserDocks();
    }
}

TEST_F(BrowserDocksTest, DialogExistsOnceAndTabMovesBetweenCells)
{
    AddDocks(2);
    OpenDialog();
    // A second request returns the same dialog.
    window->ManageExtraBrowserDocks();
    EXPECT_EQ(window->extraBrowsers.data(), dialog.get());
    EXPECT_EQ(dialog->windowTitle(), QTStr("ExtraBrowsers"));
    ExtraBrowsersModel *model = dialog->Model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QTStr("ExtraBrowsers.DockName"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "URL");
    // The delete column is not editable; the name and URL columns are.
    EXPECT_FALSE(model->flags(model->index(0, 2)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);

    QTableView *table = dialog->Table();
    // From (0,0), Tab walks the name and URL of both docks and of the empty row, skipping the
    // delete column, and stops at (2,1). Backward it walks back and stops at (0,0).
    struct Step {
        bool forward;
        int row, column;
    } steps[] = {{true, 0, 1},  {true, 1, 0},  {true, 1, 1},  {true, 2, 0},  {true, 2, 1},  {true, 2, 1},
                 {false, 2, 0}, {false, 1, 1}, {false, 1, 0}, {false, 0, 1}, {false, 0, 0}, {false, 0, 0}};
    table->setCurrentIndex(model->index(0, 0));
    for (const Step &step : steps) {
        model->TabSelection(step.forward);
        EXPECT_EQ(table->currentIndex().row(), step.row);
        EXPECT_EQ(table->currentIndex().column(), step.column);
    }
}
