// Scene commands: adding, duplicating and removing scenes with undo, the
// scene list's context menu, and copying filters between sources and scenes.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <util/text-lookup.h>
#include <vyn-frontend-api.h>
#include <vyn.hpp>

#include "filter_names.hpp"
#include "log_capture.hpp"
#include "main-window/window_basic_main.hpp"
#include "modal_watcher.hpp"
#include "properties/window_basic_filters.hpp"
#include "scene_editing_fixture.hpp"
#include "scene-editing/scene_tree.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/vyn_app.hpp"

class SceneCommandsTest : public SceneEditingTest
{
protected:
    static constexpr const char *FilterType = "scene_commands_test_filter";
    // One video-only and one audio-only filter type show which copied filters a destination can
    // run.
    static constexpr const char *AudioFilterType = "scene_commands_test_audio_filter";
    // An input with asynchronous video and audio, so it can carry both kinds of filter.
    static constexpr const char *MediaType = "scene_commands_test_media";

    void SetUp() override
    {
        SceneEditingTest::SetUp();
        RegisterType(FilterType, VYN_SOURCE_TYPE_FILTER, VYN_SOURCE_VIDEO);
        RegisterType(AudioFilterType, VYN_SOURCE_TYPE_FILTER, VYN_SOURCE_AUDIO);
        RegisterType(MediaType, VYN_SOURCE_TYPE_INPUT, VYN_SOURCE_ASYNC_VIDEO | VYN_SOURCE_AUDIO);
        // Every frontend event is recorded with this fixture as its data, so tests can count
        // scene-list changes.
        vyn_frontend_add_event_callback(RecordEvent, this);
        // Pasting adds through the application's main window.
        App()->SetMainWindow(window.get());
    }

    void TearDown() override
    {
        App()->SetMainWindow(nullptr);
        // Undone in the reverse order of SetUp.
        vyn_frontend_remove_event_callback(RecordEvent, this);
        SceneEditingTest::TearDown();
    }

    SourceTree *Sources() const { return window->findChild<SourceTree *>("sources"); }
    undo_stack &Undo() { return window->UndoStack(); }

    // Selects the list row whose stored VYNScene is the given scene. The assert fails the test if
    // no row matched.
    void MakeCurrent(vyn_scene_t *scene)
    {
        for (int i = 0; i < List()->count(); i++) {
            if (List()->item(i)->data(Qt::UserRole).value<VYNScene>() == scene)
                List()->setCurrentRow(i);
        }
        ASSERT_EQ(window->GetCurrentScene().Get(), scene);
    }

    std::string CurrentName() const
    {
        VYNSource source = window->GetCurrentSceneSource();
        // Empty when no scene is current.
        return source ? vyn_source_get_name(source) : "";
    }

    static bool Exists(const char *name)
    {
        VYNSourceAutoRelease source = vyn_get_source_by_name(name);
        // The lookup's reference is released on return, so only existence is reported.
        return source != nullptr;
    }

    static vyn_scene_t *SceneNamed(const char *name)
    {
        VYNSourceAutoRelease source = vyn_get_source_by_name(name);
        return vyn_scene_from_source(source);
    }

    // Filter names in chain order. The paste tests show pasted filters are appended after a
    // destination's own filters.
    static std::vector<std::string> Filters(vyn_source_t *source) { return vyn_test::FilterNames(source); }

    static void AddFilter(vyn_source_t *source, const char *name, const char *type = FilterType)
    {
        VYNSourceAutoRelease filter = vyn_source_create_private(type, name, nullptr);
        vyn_source_filter_add(source, filter);
    }

    // A direct connection runs the slot now on this thread, so its effects are visible on the next
    // line. The assert fails if the window has no invokable of that name.
    void Run(const char *slot) { ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), slot, Qt::DirectConnection)); }

    // Rows are indexes into the source tree's model, topmost item first.
    void SelectRows(std::initializer_list<int> rows)
    {
        Sources()->selectionModel()->clearSelection();
        for (int row : rows)
            Sources()->selectionModel()->select(Sources()->GetStm()->index(row), QItemSelectionModel::Select);
    }

    // Answers the name dialogs in turn: a text is entered and accepted, an
    // empty optional cancels. The texts the dialogs proposed are kept.
    vyn_test::ModalWatcher::DialogHandler NameAnswers(std::deque<std::optional<QString>> answers)
    {
        // Kept in members because the handler runs later, inside the dialog's modal loop, after
        // this function has returned.
        pendingNames = std::move(answers);
        proposedNames.clear();
        return [this](QDialog *dialog) {
            auto *edit = dialog->findChild<QLineEdit *>("userText");
            // Dialogs without the userText edit, or more name dialogs than answers, are left
            // unhandled.
            if (!edit || pendingNames.empty())
                return false;
            // The dialog's own text is recorded before it is replaced, so tests can check the
            // default name it offered.
            proposedNames << edit->text();
            std::optional<QString> answer = pendingNames.front();
            pendingNames.pop_front();
            if (!answer)
                return false;
            edit->setText(*answer);
            dialog->accept();
            return true;
        };
    }

    // Buttons are matched by translated text, so key is the locale key of the label wanted.
    // Returns null when no button matches.
    static QAbstractButton *Pick(QMessageBox *box, const char *key)
    {
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QTStr(key))
                return button;
        }
        return nullptr;
    }

    // Runs the scene list's context menu at a point of the list and returns
    // its top-level entries (separators as empty texts); the chosen entry,
    // when given, is triggered.
    void RunContextMenu(const QPoint &pos, const QString &choose = QString())
    {
        // Cleared so each call reports only the menu it opened.
        menuTexts.clear();
        menuChecked.clear();
        menuEnabled.clear();
        // The menu runs its own event loop inside the slot. The timer, started before the slot is
        // called, polls every 5 ms from inside that loop until the popup appears, then stops.
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&]() {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            timer.stop();
            for (QAction *action : menu->actions()) {
                menuTexts << action->text();
                menuChecked << (action->isCheckable() && action->isChecked());
                menuEnabled << action->isEnabled();
            }
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                // The last action with the chosen text wins. An empty or unknown text triggers
                // nothing and only reads the entries.
                if (!choose.isEmpty() && action->text() == choose)
                    chosen = action;
            }
            if (chosen)
                menu->setActiveAction(chosen);
            menu->close();
            if (chosen)
                chosen->trigger();
        });
        timer.start(5);
        // The point is in the list's coordinates. The call returns once the menu has closed, so
        // the lists above are filled by then.
        QMetaObject::invokeMethod(window.get(), "on_scenes_customContextMenuRequested", Qt::DirectConnection,
                                  Q_ARG(QPoint, pos));
    }

    static void RecordEvent(vyn_frontend_event event, void *data)
    {
        // Static so it can be registered as a plain callback. data is the fixture passed at
        // registration.
        static_cast<SceneCommandsTest *>(data)->events.push_back(event);
    }

    int Count(vyn_frontend_event event) const { return int(std::count(events.begin(), events.end(), event)); }

    std::deque<std::optional<QString>> pendingNames;
    QStringList proposedNames;
    QStringList menuTexts;
    QList<bool> menuChecked;
    QList<bool> menuEnabled;
    std::vector<vyn_frontend_event> events;

private:
    // A type with no real behaviour: its data is the engine's own source pointer, and destroy
    // frees nothing.
    static void RegisterType(const char *id, enum vyn_source_type type, uint32_t flags)
    {
        vyn_source_info info = {};
        info.id = id;
        info.type = type;
        info.output_flags = flags;
        info.get_name = [](void *) { return "Scene commands test type"; };
        info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
        info.destroy = [](void *) {};
        vyn_register_source(&info);
    }
};

TEST_F(SceneCommandsTest, AddingASceneProposesTheFirstFreeDefaultNameAndUndoes)
{
    NewScene("Scene 2");
    // "Scene 2" and "Scene 3" exist, so the dialog is expected to offer "Scene 4".
    NewScene("Scene 3");
    LiveSaving();

    {
        vyn_test::ModalWatcher watcher(nullptr, NameAnswers({QString("Scene 4")}));
        // The watcher accepts "Scene 4" and is destroyed when the block ends.
        Run("on_actionAddScene_triggered");
    }
    ASSERT_EQ(proposedNames, QStringList{"Scene 4"});
    EXPECT_EQ(Names(), (std::vector<std::string>{"Scene 2", "Scene 3", "Scene 4"}));
    EXPECT_EQ(CurrentName(), "Scene 4");

    Undo().undo();
    // The list is read only after posted events are delivered, so it reflects the undo.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(Exists("Scene 4"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Scene 2", "Scene 3"}));

    Undo().redo();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Scene 2", "Scene 3", "Scene 4"}));
    EXPECT_EQ(CurrentName(), "Scene 4");
}

namespace
{

// Replaces locale texts for as long as it lives.
class LocaleTexts
{
public:
    // Each key's current text is saved before it is overridden, so the destructor can restore it.
    explicit LocaleTexts(std::vector<std::pair<std::string, std::string>> texts)
    {
        for (const auto &[key, text] : texts)
            originals.emplace_back(key, Str(key.c_str()));
        Apply(texts);
    }
    ~LocaleTexts() { Apply(originals); }

private:
    static void Apply(const std::vector<std::pair<std::string, std::string>> &texts)
    {
        // The temporary file is deleted when Apply returns, so text_lookup_add must read it during
        // the call.
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        for (const auto &[key, text] : texts)
            file.write(QByteArray::fromStdString(key + "=\"" + text + "\"\n"));
        file.close();
        ASSERT_TRUE(text_lookup_add(App()->GetTextLookup(), file.fileName().toUtf8().constData()));
    }

    std::vector<std::pair<std::string, std::string>> originals;
};

} // namespace

TEST_F(SceneCommandsTest, DefaultNamesCountOnWhenTheTranslationHasNoPlaceholder)
{
    NewScene("Stage");
    NewScene("Stage 2");
    // A source takes the untranslated group name, and "Bundle 2" takes the overridden one. With
    // "Bundle 2" taken, the next group name is "Bundle 3".
    VYNSourceAutoRelease group = CreateInput(Str("Group"));
    VYNSourceAutoRelease bundle = CreateInput("Bundle 2");
    LiveSaving();

    QString groupName;
    {
        // A locale whose numbered default names lost their "%1".
        LocaleTexts texts({{"Basic.Main.DefaultSceneName.Text", "Stage"}, {"Basic.Main.Group", "Bundle"}});
        // Without "%1" the names count on with a trailing number. "Stage" and "Stage 2" exist, so
        // "Stage 3" is offered, and the dialog is then cancelled.
        vyn_test::ModalWatcher watcher(nullptr, NameAnswers({std::nullopt}));
        Run("on_actionAddScene_triggered");
        groupName = SourceTreeModel::GetNewGroupName();
    }

    EXPECT_EQ(proposedNames, QStringList{"Stage 3"});
    EXPECT_EQ(groupName, "Bundle 3");
    // arg(2) filling in "Group 2" shows that the original text, placeholder included, is back.
    EXPECT_EQ(QTStr("Basic.Main.Group").arg(2), "Group 2") << "the texts are back";
}

TEST_F(SceneCommandsTest, AddingRefusesEmptyAndTakenNamesAndAsksAgainWithTheDefault)
{
    VYNSourceAutoRelease input = CreateInput("Taken");
    LiveSaving();

    // An empty name, then the name an input already holds, then a free one. Each refusal shows a
    // warning and asks again with the same default.
    vyn_test::ModalWatcher watcher(nullptr, NameAnswers({QString(""), QString("Taken"), QString("Fresh")}));
    Run("on_actionAddScene_triggered");

    EXPECT_EQ(proposedNames, (QStringList{"Scene 2", "Scene 2", "Scene 2"}));
    EXPECT_EQ(watcher.Titles(), (QStringList{QTStr("NoNameEntered.Title"), QTStr("NameExists.Title")}));
    EXPECT_EQ(Names(), std::vector<std::string>{"Fresh"});
    // The clash with an input's name was refused, and that input is still an input.
    EXPECT_EQ(vyn_source_get_type(input), VYN_SOURCE_TYPE_INPUT) << "the taken name was left alone";

    // Cancel adds nothing and records nothing: undo takes back the first add.
    NameAnswers({std::nullopt});
    // The watcher above is still alive and its handler reads pendingNames, so refilling the queue
    // is enough for this second run.
    Run("on_actionAddScene_triggered");
    EXPECT_EQ(Names(), std::vector<std::string>{"Fresh"});
    Undo().undo();
    QCoreApplication::sendPostedEvents();
    // One undo removes "Fresh", which shows the cancelled add recorded no step.
    EXPECT_TRUE(Names().empty());
}

TEST_F(SceneCommandsTest, DuplicatingASceneSharesItsSourcesAndUndoes)
{
    vyn_scene_t *intro = NewScene("Intro");
    NewScene("Intro 2");
    VYNSourceAutoRelease camera = CreateInput("Camera");
    vyn_scene_add(intro, camera);
    MakeCurrent(intro);
    LiveSaving();

    {
        vyn_test::ModalWatcher watcher(nullptr, NameAnswers({QString("Intro 3")}));
        // Duplicates the current scene. "Intro" and "Intro 2" exist, so "Intro 3" is offered.
        Run("DuplicateSelectedScene");
    }
    ASSERT_EQ(proposedNames, QStringList{"Intro 3"});
    vyn_scene_t *copy = SceneNamed("Intro 3");
    ASSERT_TRUE(copy);
    EXPECT_EQ(CurrentName(), "Intro 3");
    vyn_sceneitem_t *item = vyn_scene_find_source(copy, "Camera");
    ASSERT_TRUE(item);
    EXPECT_EQ(vyn_sceneitem_get_source(item), camera.Get()) << "the same source, not a copy";

    Undo().undo();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(Exists("Intro 3"));

    Undo().redo();
    QCoreApplication::sendPostedEvents();
    copy = SceneNamed("Intro 3");
    ASSERT_TRUE(copy);
    EXPECT_EQ(CurrentName(), "Intro 3");
    // After redo the copy is rebuilt, again showing the same Camera source.
    EXPECT_EQ(ItemNames(copy), std::vector<std::string>{"Camera"});
}

TEST_F(SceneCommandsTest, RemovingANestedSceneAndUndoingPutsEverythingBack)
{
    vyn_scene_t *outer = NewScene("Outer");
    vyn_scene_t *target = NewScene("Target");
    vyn_scene_t *other = NewScene("Other");
    {
        VYNSourceAutoRelease onlyHere = CreateInput("Only here");
        vyn_sceneitem_t *item = vyn_scene_add(target, onlyHere);
        vyn_sceneitem_set_visible(item, false);
    }
    VYNSourceAutoRelease bottom = CreateInput("Bottom");
    VYNSourceAutoRelease top = CreateInput("Top");
    vyn_scene_add(outer, bottom);
    vyn_scene_add(outer, vyn_scene_get_source(target));
    // Target sits between Bottom and Top in Outer, and also in Other. It holds a hidden input that
    // appears nowhere else.
    vyn_scene_add(outer, top);
    vyn_scene_add(other, vyn_scene_get_source(target));
    MakeCurrent(target);
    LiveSaving();
    // Cleared so the count below covers only the removal.
    events.clear();

    {
        vyn_test::ModalWatcher watcher;
        Run("on_actionRemoveScene_triggered");
        // Only the confirmation is asked. With no handler given, the removal goes ahead, as the
        // next check shows.
        EXPECT_EQ(watcher.Titles(), QStringList{QTStr("ConfirmRemove.Title")});
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(Exists("Target"));
    // The source shown only in the scene goes with it (its items go on the
    // engine's destroy thread).
    while (vyn_wait_for_destroy_queue()) {
    }
    // Checked only after the loop above has drained the destroy queue.
    EXPECT_FALSE(Exists("Only here"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"Outer", "Other"}));
    // Item lists run topmost first. The removal drops only Target's items and keeps the others'
    // order.
    EXPECT_EQ(ItemNames(outer), (std::vector<std::string>{"Top", "Bottom"}));
    EXPECT_TRUE(ItemNames(other).empty());
    EXPECT_GE(Count(VYN_FE_SCENE_LIST_CHANGED), 1);

    {
        // The undo logs what it puts back, not the items the scenes showing
        // the removed one were given anew.
        vyn_test::LogCapture log;
        Undo().undo();
        QCoreApplication::sendPostedEvents();
        std::vector<std::string> lines;
        for (const auto &[level, line] : log.Lines()) {
            if (line.rfind("User ", 0) == 0)
                lines.push_back(line);
        }
        // Sorted so the check does not depend on the order in which the undo logs.
        std::sort(lines.begin(), lines.end());
        const std::string type = InputType;
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "User added scene 'Target'",
                             "User added source 'Only here' (" + type + ") to scene 'Target'",
                             "User added source 'Target' (scene) to scene 'Other'",
                             "User added source 'Target' (scene) to scene 'Outer'",
                         }));
    }
    vyn_scene_t *restored = SceneNamed("Target");
    ASSERT_TRUE(restored);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Outer", "Target", "Other"}));
    // The scene returns to its old index, 1, and becomes current again.
    EXPECT_EQ(List()->currentRow(), 1);
    EXPECT_EQ(window->GetCurrentScene().Get(), restored);
    // The nested items go back to their old place between Top and Bottom.
    EXPECT_EQ(ItemNames(outer), (std::vector<std::string>{"Top", "Target", "Bottom"}));
    EXPECT_EQ(ItemNames(other), std::vector<std::string>{"Target"});
    vyn_sceneitem_t *rebuilt = vyn_scene_find_source(restored, "Only here");
    ASSERT_TRUE(rebuilt) << "the source was built again from its record";
    // The hidden state came back with the rebuilt item.
    EXPECT_FALSE(vyn_sceneitem_visible(rebuilt));

    // Redo removes it again without asking, and what it removed goes again.
    Undo().redo();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(Exists("Target"));
    // The redo's removal again leaves items for the destroy thread, and they are waited for here.
    while (vyn_wait_for_destroy_queue()) {
    }
    EXPECT_FALSE(Exists("Only here"));
    EXPECT_EQ(ItemNames(outer), (std::vector<std::string>{"Top", "Bottom"}));
}

TEST_F(SceneCommandsTest, RemovalIsRefusedForTheLastSceneAndOnNo)
{
    vyn_scene_t *only = NewScene("Only");
    MakeCurrent(only);
    LiveSaving();
    {
        vyn_test::ModalWatcher watcher;
        // With a single scene left, a warning replaces the confirmation and nothing is removed.
        Run("RemoveSelectedScene");
        EXPECT_EQ(watcher.Titles(), QStringList{QTStr("FinalScene.Title")});
    }
    EXPECT_TRUE(Exists("Only"));

    NewScene("Second");
    MakeCurrent(only);
    {
        // This time the confirmation is answered with No.
        vyn_test::ModalWatcher watcher([](QMessageBox *box) { return Pick(box, "No"); });
        Run("RemoveSelectedScene");
        EXPECT_EQ(watcher.Titles(), QStringList{QTStr("ConfirmRemove.Title")});
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"Only", "Second"}));

    // Nothing was recorded: there is nothing to undo.
    Undo().undo();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Only", "Second"}));
}

TEST_F(SceneCommandsTest, RenamingInPlaceKeepsTakenNamesOutAndTellsPlugins)
{
    vyn_scene_t *scene = NewScene("Old");
    NewScene("Other");
    MakeCurrent(scene);
    LiveSaving();

    struct Case {
        const char *typed;
        const char *expectedName;
        QString warning;
    };
    // Typed text is trimmed. An unchanged trimmed name, a taken name and a blank name leave "Old",
    // and the last two warn. In every case the list text matches the name and exactly one
    // scene-list-changed event is sent.
    const Case cases[] = {
        {"  Old  ", "Old", QString()},
        {"Other", "Old", QTStr("NameExists.Title")},
        {"   ", "Old", QTStr("NoNameEntered.Title")},
        {" New ", "New", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        events.clear();
        QLineEdit editor;
        editor.setText(c.typed);
        vyn_test::ModalWatcher watcher;
        // Called as the list's editor would be on closing, with the editor's typed text.
        window->SceneNameEdited(&editor, QAbstractItemDelegate::NoHint);
        EXPECT_EQ(vyn_source_get_name(vyn_scene_get_source(scene)), std::string(c.expectedName));
        EXPECT_EQ(List()->item(0)->text().toStdString(), c.expectedName);
        EXPECT_EQ(watcher.Titles(), c.warning.isEmpty() ? QStringList() : QStringList{c.warning});
        EXPECT_EQ(Count(VYN_FE_SCENE_LIST_CHANGED), 1);
    }

    // Only " New " changed the name, so one undo brings back "Old".
    Undo().undo();
    EXPECT_EQ(vyn_source_get_name(vyn_scene_get_source(scene)), std::string("Old"));
}

TEST_F(SceneCommandsTest, ContextMenuOffersSceneEntriesOnlyOnAnItem)
{
    vyn_scene_t *scene = NewScene("Scene");
    MakeCurrent(scene);
    List()->SetGridMode(false);
    List()->resize(200, 200);
    // List mode, a fixed size and a forced layout give the item a real rectangle for the hit test
    // below.
    List()->doItemsLayout();

    // A point outside every item gives only Add, a separator and the grid toggle.
    RunContextMenu(QPoint(-10, -10));
    EXPECT_EQ(menuTexts, (QStringList{QTStr("Add"), QString(), QTStr("Basic.Main.GridMode")}));

    QPoint onItem = List()->visualItemRect(List()->item(0)).center();
    RunContextMenu(onItem);
    for (const char *key :
         {"Add", "Duplicate", "Copy.Filters", "Paste.Filters", "Rename", "Remove", "Basic.MainMenu.Edit.Order",
          "SceneProjector", "SceneWindow", "Screenshot.Scene", "Filters", "ShowInMultiview", "Basic.Main.GridMode"})
        EXPECT_TRUE(menuTexts.contains(QTStr(key))) << key;
    // The paste entry directly follows the copy entry, so copyAt + 1 is "Paste.Filters".
    int copyAt = int(menuTexts.indexOf(QTStr("Copy.Filters")));
    EXPECT_FALSE(menuEnabled[copyAt]) << "the scene has no filters";
    EXPECT_FALSE(menuEnabled[copyAt + 1]) << "nothing was copied";
    int multiviewAt = int(menuTexts.indexOf(QTStr("ShowInMultiview")));
    // A scene without the show_in_multiview setting is listed as shown.
    EXPECT_TRUE(menuChecked[multiviewAt]) << "a scene without the setting is shown";

    // "Filters" opens the scene's own filters window.
    RunContextMenu(onItem, QTStr("Filters"));
    auto *filters = window->findChild<VYNBasicFilters *>();
    ASSERT_TRUE(filters);
    EXPECT_EQ(filters->GetSource(), vyn_scene_get_source(scene));
    filters->close();
    // Delivers pending deferred deletions so the closed window's deletion is not left pending.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Choosing the entry hides the scene from the multiview.
    RunContextMenu(onItem, QTStr("ShowInMultiview"));
    VYNDataAutoRelease priv = vyn_source_get_private_settings(vyn_scene_get_source(scene));
    // Choosing the checked entry stores false in the scene source's private settings.
    EXPECT_FALSE(vyn_data_get_bool(priv, "show_in_multiview"));

    // The last entry switches the list to grid mode and back.
    RunContextMenu(QPoint(-10, -10), QTStr("Basic.Main.GridMode"));
    EXPECT_TRUE(List()->GetGridMode());
    RunContextMenu(QPoint(-10, -10));
    // In grid mode the last entry offers list mode instead.
    EXPECT_EQ(menuTexts.last(), QTStr("Basic.Main.ListMode"));
    List()->SetGridMode(false);
}

TEST_F(SceneCommandsTest, ADragReorderIsWrittenWithTheNextSaveWithoutRequestingOne)
{
    NewScene("A");
    NewScene("B");
    NewScene("C");
    LiveSaving();
    ClearChanged();

    // What a drop in the list leaves behind: the moved item and the signal.
    QListWidgetItem *item = List()->takeItem(2);
    // Moving row 2 to row 0 leaves what a drop would: C first.
    List()->insertItem(0, item);
    emit List()->scenesReordered();

    // No save is requested, yet SaveSceneListOrder already returns the new order C, A, B.
    EXPECT_FALSE(Changed());
    VYNDataArrayAutoRelease order = window->SaveSceneListOrder();
    std::vector<std::string> saved;
    for (size_t i = 0; i < vyn_data_array_count(order); i++) {
        VYNDataAutoRelease entry = vyn_data_array_item(order, i);
        // Each saved entry is an object whose "name" is the scene's name.
        saved.push_back(vyn_data_get_string(entry, "name"));
    }
    EXPECT_EQ(saved, (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(SceneCommandsTest, PastingFiltersOntoTheSelectedSourceUndoesExactly)
{
    vyn_scene_t *scene = NewScene("Scene");
    MakeCurrent(scene);
    VYNSourceAutoRelease from = CreateInput("From");
    VYNSourceAutoRelease to = CreateInput("To");
    vyn_scene_add(scene, to);
    vyn_scene_add(scene, from);
    QCoreApplication::sendPostedEvents();
    LiveSaving();
    AddFilter(from, "Blur");
    AddFilter(from, "Sharpen");
    AddFilter(to, "Own");

    // Rows are topmost first: From, then To.
    SelectRows({0});
    Run("on_actionCopyFilters_triggered");
    // Copying filters enables the paste action.
    EXPECT_TRUE(window->findChild<QAction *>("actionPasteFilters")->isEnabled());

    SelectRows({1});
    Run("on_actionPasteFilters_triggered");
    // The pasted filters follow "Own", and the source keeps its own filters.
    EXPECT_EQ(Filters(to), (std::vector<std::string>{"Own", "Blur", "Sharpen"}));
    EXPECT_EQ(Filters(from), (std::vector<std::string>{"Blur", "Sharpen"}));

    Undo().undo();
    EXPECT_EQ(Filters(to), std::vector<std::string>{"Own"});
    Undo().redo();
    EXPECT_EQ(Filters(to), (std::vector<std::string>{"Own", "Blur", "Sharpen"}));

    // Onto itself nothing happens, and nothing is recorded.
    SelectRows({0});
    Run("on_actionPasteFilters_triggered");
    EXPECT_EQ(Filters(from), (std::vector<std::string>{"Blur", "Sharpen"}));
    // Pasting onto itself recorded no step, so this undo takes back the redone paste onto "To".
    Undo().undo();
    EXPECT_EQ(Filters(to), std::vector<std::string>{"Own"}) << "the undo took back the earlier paste";
}

TEST_F(SceneCommandsTest, PastedAndDuplicatedFiltersAreOnlyThoseTheDestinationCanRun)
{
    vyn_scene_t *scene = NewScene("Scene");
    MakeCurrent(scene);
    VYNSourceAutoRelease media = vyn_source_create(MediaType, "Media", nullptr, nullptr);
    VYNSourceAutoRelease colour = CreateInput("Colour");
    vyn_scene_add(scene, colour);
    vyn_scene_add(scene, media);
    QCoreApplication::sendPostedEvents();
    LiveSaving();
    AddFilter(media, "Gain", AudioFilterType);
    AddFilter(media, "Tint");

    // Rows are topmost first: Media, then Colour.
    SelectRows({0});
    // Media carries both an audio filter and a video filter.
    Run("on_actionCopyFilters_triggered");
    SelectRows({1});
    vyn_test::LogCapture log;
    Run("on_actionPasteFilters_triggered");
    // Colour has no audio, so "Gain" is skipped with a log line and only "Tint" arrives. The undo
    // step covers only what was pasted.
    EXPECT_EQ(Filters(colour), std::vector<std::string>{"Tint"});
    EXPECT_TRUE(log.Contains(
        "Filter 'Gain' (scene_commands_test_audio_filter) was not copied to source 'Colour', which has no audio"));
    Undo().undo();
    EXPECT_TRUE(Filters(colour).empty());
    Undo().redo();
    EXPECT_EQ(Filters(colour), std::vector<std::string>{"Tint"});

    // Onto the scene, from the scene list's menu.
    Run("ScenePasteFilters");
    // ScenePasteFilters pastes the same copied filters onto the current scene's own source.
    EXPECT_EQ(Filters(vyn_scene_get_source(scene)), std::vector<std::string>{"Tint"});

    // A source that an older collection gave a filter it cannot run is
    // duplicated without it.
    AddFilter(colour, "Old gain", AudioFilterType);
    // "Old gain" was added directly, outside the paste check. Copying and paste-duplicating Colour
    // gives "Colour 2" without it, while Colour keeps it.
    SelectRows({1});
    Run("on_actionCopySource_triggered");
    Run("on_actionPasteDup_triggered");
    VYNSourceAutoRelease copy = vyn_get_source_by_name("Colour 2");
    ASSERT_NE(copy.Get(), nullptr);
    EXPECT_EQ(Filters(copy), std::vector<std::string>{"Tint"});
    EXPECT_EQ(Filters(colour), (std::vector<std::string>{"Tint", "Old gain"}));
}

TEST_F(SceneCommandsTest, EditActionsFollowTheSelectionShownAfterTheSceneChanges)
{
    LiveSaving();
    // Runs once for each way of making First current again. The suffix keeps the names of the two
    // rounds apart.
    for (bool removing : {false, true}) {
        SCOPED_TRACE(removing ? "the shown scene removed" : "another scene chosen");
        std::string suffix = removing ? " r" : " s";
        vyn_scene_t *first = NewScene(("First" + suffix).c_str());
        vyn_scene_t *second = NewScene(("Second" + suffix).c_str());
        VYNSourceAutoRelease a = CreateInput(("A" + suffix).c_str());
        VYNSourceAutoRelease b = CreateInput(("B" + suffix).c_str());
        AddFilter(a, "Tint");
        vyn_sceneitem_t *itemA = vyn_scene_add(first, a);
        vyn_scene_add(second, b);
        QCoreApplication::sendPostedEvents();
        // A is marked selected while First is not shown.
        vyn_sceneitem_select(itemA, true);

        MakeCurrent(second);
        SelectRows({});
        QCoreApplication::sendPostedEvents();
        QAction *copy = window->findChild<QAction *>("actionCopySource");
        QAction *copyFilters = window->findChild<QAction *>("actionCopyFilters");
        // Nothing is selected in Second, so copying is disabled.
        EXPECT_FALSE(copy->isEnabled());

        if (removing) {
            // Removing the shown scene is the path where First becomes current without
            // MakeCurrent.
            vyn_source_remove(vyn_scene_get_source(second));
            QCoreApplication::sendPostedEvents();
        } else {
            MakeCurrent(first);
        }
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(window->GetCurrentScene().Get(), first);
        // The source list shows the selection stored on A's item.
        ASSERT_EQ(window->GetAllSelectedSourceItems().size(), 1) << "the source list shows A selected";

        // Without a menu opened: Ctrl+C copies the source shown selected.
        EXPECT_TRUE(copy->isEnabled());
        EXPECT_TRUE(copyFilters->isEnabled());
        copy->trigger();
        SelectRows({});
        // With the copy done and nothing selected, paste as reference adds A to First a second
        // time.
        Run("on_actionPasteRef_triggered");
        EXPECT_EQ(ItemNames(first), (std::vector<std::string>{"A" + suffix, "A" + suffix}));
    }
}

TEST_F(SceneCommandsTest, SceneFiltersAreCopiedOntoAnotherSceneButNotOntoItself)
{
    vyn_scene_t *first = NewScene("First");
    vyn_scene_t *second = NewScene("Second");
    AddFilter(vyn_scene_get_source(first), "Colour");
    MakeCurrent(first);
    LiveSaving();

    Run("SceneCopyFilters");
    // Pasting a scene's filters onto the same scene changes nothing.
    Run("ScenePasteFilters");
    EXPECT_EQ(Filters(vyn_scene_get_source(first)), std::vector<std::string>{"Colour"});

    MakeCurrent(second);
    Run("ScenePasteFilters");
    EXPECT_EQ(Filters(vyn_scene_get_source(second)), std::vector<std::string>{"Colour"});

    // A copied scene that is gone leaves nothing to paste.
    vyn_source_remove(vyn_scene_get_source(first));
    QCoreApplication::sendPostedEvents();
    // Second now has a filter of its own, which must not be what a later paste brings.
    AddFilter(vyn_scene_get_source(second), "Second own");
    NewScene("Third");
    MakeCurrent(SceneNamed("Third"));
    Run("ScenePasteFilters");
    // The copied scene is gone, so Third gets nothing.
    EXPECT_TRUE(Filters(vyn_scene_get_source(SceneNamed("Third"))).empty());
}

TEST_F(SceneCommandsTest, CopyingRemembersEachSelectedItemWithItsTransformCropAndBlending)
{
    vyn_scene_t *scene = NewScene("Scene");
    MakeCurrent(scene);
    VYNSourceAutoRelease a = CreateInput("A");
    VYNSourceAutoRelease b = CreateInput("B");
    vyn_sceneitem_t *itemA = vyn_scene_add(scene, a);
    vyn_sceneitem_t *itemB = vyn_scene_add(scene, b);
    QCoreApplication::sendPostedEvents();
    vyn_sceneitem_set_visible(itemA, false);
    vec2 pos = {12.0f, 34.0f};
    vyn_sceneitem_set_pos(itemB, &pos);
    vyn_sceneitem_crop crop = {1, 2, 3, 4};
    vyn_sceneitem_set_crop(itemB, &crop);
    vyn_sceneitem_set_blending_mode(itemB, VYN_BLEND_ADDITIVE);

    SelectRows({0, 1});
    // Both rows are selected, and the clipboard is checked next entry by entry.
    Run("on_actionCopySource_triggered");

    ASSERT_EQ(window->clipboard.size(), 2u);
    const VYNBasic::SourceCopyInfo &first = window->clipboard[0];
    const VYNBasic::SourceCopyInfo &second = window->clipboard[1];
    VYNSource firstSource = VYNGetStrongRef(first.weak_source);
    // Row 0 holds B, added last and therefore topmost.
    EXPECT_EQ(firstSource.Get(), b.Get()) << "in the selection model's order, topmost row first";
    // The clipboard entry records the item's visibility, transform, crop and blending.
    EXPECT_TRUE(first.visible);
    EXPECT_EQ(first.transform.pos.x, 12.0f);
    EXPECT_EQ(first.crop.right, 3);
    EXPECT_EQ(first.blend_mode, VYN_BLEND_ADDITIVE);
    EXPECT_FALSE(second.visible);
    EXPECT_TRUE(window->findChild<QAction *>("actionPasteRef")->isEnabled());

    // A new copy replaces the clipboard.
    SelectRows({1});
    // A new copy replaces the clipboard rather than adding to it.
    Run("on_actionCopySource_triggered");
    ASSERT_EQ(window->clipboard.size(), 1u);
    EXPECT_EQ(VYNGetStrongRef(window->clipboard[0].weak_source).Get(), a.Get());
}

TEST_F(SceneCommandsTest, PastingAsReferenceAddsTheSameSourcesWithTheirItemSettingsInOneUndoStep)
{
    vyn_scene_t *from = NewScene("From");
    vyn_scene_t *to = NewScene("To");
    MakeCurrent(from);
    VYNSourceAutoRelease a = CreateInput("A");
    VYNSourceAutoRelease b = CreateInput("B");
    VYNSourceAutoRelease c = CreateInput("C");
    vyn_scene_add(from, a);
    vyn_sceneitem_t *itemB = vyn_scene_add(from, b);
    vyn_scene_add(from, c);
    QCoreApplication::sendPostedEvents();
    LiveSaving();
    vec2 pos = {50.0f, 60.0f};
    vyn_sceneitem_set_pos(itemB, &pos);
    vyn_sceneitem_crop crop = {5, 6, 7, 8};
    vyn_sceneitem_set_crop(itemB, &crop);
    vyn_sceneitem_set_visible(itemB, false);
    vyn_sceneitem_set_blending_mode(itemB, VYN_BLEND_ADDITIVE);

    SelectRows({0, 1, 2});
    Run("on_actionCopySource_triggered");
    MakeCurrent(to);
    Run("on_actionPasteRef_triggered");
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(ItemNames(to), (std::vector<std::string>{"C", "B", "A"})) << "the copied order";
    vyn_sceneitem_t *pastedB = vyn_scene_find_source(to, "B");
    ASSERT_TRUE(pastedB);
    // The pasted item shows the same source, carrying the copied position, crop, visibility and
    // blending.
    EXPECT_EQ(vyn_sceneitem_get_source(pastedB), b.Get()) << "the same source";
    vec2 pastedPos;
    vyn_sceneitem_get_pos(pastedB, &pastedPos);
    EXPECT_EQ(pastedPos.x, 50.0f);
    vyn_sceneitem_crop pastedCrop;
    vyn_sceneitem_get_crop(pastedB, &pastedCrop);
    EXPECT_EQ(pastedCrop.bottom, 8);
    EXPECT_FALSE(vyn_sceneitem_visible(pastedB));
    EXPECT_EQ(vyn_sceneitem_get_blending_mode(pastedB), VYN_BLEND_ADDITIVE);

    // Pasting into a scene that already shows the sources adds them again.
    MakeCurrent(from);
    Run("on_actionPasteRef_triggered");
    QCoreApplication::sendPostedEvents();
    // Three items already there plus three pasted make six.
    EXPECT_EQ(ItemNames(from).size(), 6u);

    Undo().undo();
    EXPECT_EQ(ItemNames(from), (std::vector<std::string>{"C", "B", "A"}));
    // The first undo took back the paste into "From". This one removes all three items from "To"
    // in one step.
    Undo().undo();
    EXPECT_TRUE(ItemNames(to).empty()) << "one step took back all three";
    Undo().redo();
    EXPECT_EQ(ItemNames(to), (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(SceneCommandsTest, PastingAsDuplicateMakesCopiesUnderFreeNames)
{
    vyn_scene_t *scene = NewScene("Scene");
    MakeCurrent(scene);
    VYNSourceAutoRelease camera = CreateInput("Camera");
    vyn_scene_add(scene, camera);
    QCoreApplication::sendPostedEvents();
    LiveSaving();
    AddFilter(camera, "Sharpen");

    SelectRows({0});
    Run("on_actionCopySource_triggered");
    Run("on_actionPasteDup_triggered");
    // "Camera 2" is taken by the first duplicate, so the second gets "Camera 3".
    Run("on_actionPasteDup_triggered");
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(ItemNames(scene), (std::vector<std::string>{"Camera 3", "Camera 2", "Camera"}));
    VYNSourceAutoRelease copy = vyn_get_source_by_name("Camera 2");
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), camera.Get());
    // The duplicate is a separate source that carries Camera's filters.
    EXPECT_EQ(Filters(copy), std::vector<std::string>{"Sharpen"}) << "a copy takes the filters along";

    Undo().undo();
    // One undo removes only the last duplicate.
    EXPECT_EQ(ItemNames(scene), (std::vector<std::string>{"Camera 2", "Camera"}));
}

TEST_F(SceneCommandsTest, PastingAGroupReferenceIntoASceneThatHasItSkipsOnlyTheGroup)
{
    vyn_scene_t *scene = NewScene("Scene");
    MakeCurrent(scene);
    vyn_sceneitem_t *group = vyn_scene_add_group(scene, "Group");
    VYNSourceAutoRelease input = CreateInput("Input");
    vyn_scene_add(scene, input);
    QCoreApplication::sendPostedEvents();
    LiveSaving();
    ASSERT_TRUE(group);

    // Rows: Input, then Group.
    SelectRows({0, 1});
    // Rows are Input then Group, and both go on the clipboard.
    Run("on_actionCopySource_triggered");
    ASSERT_EQ(window->clipboard.size(), 2u);
    Run("on_actionPasteRef_triggered");
    QCoreApplication::sendPostedEvents();

    // The group, which the scene already has, is skipped. Input is added again on top.
    EXPECT_EQ(ItemNames(scene), (std::vector<std::string>{"Input", "Input", "Group"}));
}
