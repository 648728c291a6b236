// The source list: its rows follow the edited scene, its commands change the
// scene with undo, and the Edit menu follows the selection.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QEnterEvent>
#include <QListWidget>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <vyn-frontend-api.h>
#include <vyn.hpp>

#include "log_capture.hpp"
#include "main-window/window_basic_main.hpp"
#include "modal_watcher.hpp"
#include "scene_editing_fixture.hpp"
#include "scene-editing/scene_tree.hpp"
#include "scene-editing/source_tree.hpp"
#include "scene-editing/window_basic_source_select.hpp"
#include "shell/visibility_checkbox.hpp"
#include "shell/vyn_app.hpp"

class SourceTreeTest : public SceneEditingTest
{
protected:
    void SetUp() override
    {
        SceneEditingTest::SetUp();
        tree = window->findChild<SourceTree *>("sources");
        ASSERT_TRUE(tree);

        VYNSceneAutoRelease created = vyn_scene_create("Scene");
        scene = created.Get();
        QCoreApplication::sendPostedEvents();
        LiveSaving();
        window->findChild<SceneTree *>("scenes")->setCurrentRow(0);
        ASSERT_EQ(window->GetCurrentScene().Get(), scene);
    }

    // Makes an input source and adds it to `to`, or to the fixture's scene when `to` is null. The
    // source's own reference is released on return, so callers hold only the scene item. Posted
    // events are delivered before returning so the list already has a row for the item when the
    // caller looks.
    vyn_sceneitem_t *AddInput(const char *name, vyn_scene_t *to = nullptr)
    {
        VYNSourceAutoRelease source = CreateInput(name);
        vyn_sceneitem_t *item = vyn_scene_add(to ? to : scene, source);
        QCoreApplication::sendPostedEvents();
        return item;
    }

    SourceTreeModel *Model() const { return tree->GetStm(); }

    // The source names of the rows, topmost first.
    std::vector<std::string> Rows() const
    {
        std::vector<std::string> names;
        // Reads each row through the model's Get, so the names follow the model's row order: row 0
        // is the topmost item.
        for (int i = 0; i < Model()->Count(); i++)
            names.push_back(vyn_source_get_name(vyn_sceneitem_get_source(Model()->Get(i))));
        return names;
    }

    // The scene's top-level items, topmost first.
    std::vector<std::string> SceneOrder(vyn_scene_t *of = nullptr) const { return ItemNames(of ? of : scene); }

    void SelectRows(std::initializer_list<int> rows)
    {
        // The selection is cleared first, so `SelectRows({})` deselects everything. Row numbers
        // are model rows, topmost first, counting expanded group members.
        tree->selectionModel()->clearSelection();
        for (int row : rows)
            tree->selectionModel()->select(Model()->index(row), QItemSelectionModel::Select);
    }

    // The widget the tree shows for a model row. Tests compare these pointers to see whether a
    // change kept or rebuilt a row's widget.
    SourceTreeItem *Row(int row) const { return tree->GetItemWidget(row); }
    undo_stack &Undo() { return window->UndoStack(); }
    QAction *Action(const char *name) const { return window->findChild<QAction *>(name); }

    SourceTree *tree = nullptr;
    vyn_scene_t *scene = nullptr;
};

// Worked order: the items were added as Bottom, Group A and Top, so topmost first they read Top,
// Group A, Bottom. The group's members were added Member 1 then Member 2, so they read Member 2,
// Member 1. They are placed right after their group's row.
TEST_F(SourceTreeTest, RowsListTheSceneTopmostFirstWithExpandedGroupMembersAfterTheirGroup)
{
    AddInput("Bottom");
    vyn_sceneitem_t *group = vyn_scene_add_group(scene, "Group A");
    AddInput("Member 1", vyn_sceneitem_group_get_scene(group));
    AddInput("Member 2", vyn_sceneitem_group_get_scene(group));
    AddInput("Top");

    // SceneChanged rebuilds every row from the scene. A group added by `vyn_scene_add_group`
    // starts expanded here, so its members have rows.
    Model()->SceneChanged();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Top", "Group A", "Member 2", "Member 1", "Bottom"}));
    EXPECT_TRUE(Model()->ContainsGroups());
    EXPECT_EQ(Row(1)->Kind(), SourceTreeItem::SourceRowKind::Group);
    EXPECT_EQ(Row(2)->Kind(), SourceTreeItem::SourceRowKind::GroupMember);
    EXPECT_EQ(Row(0)->Kind(), SourceTreeItem::SourceRowKind::TopLevel);

    // Collapsing through the row's expander removes the members' rows.
    Row(1)->ExpandClicked(true);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Top", "Group A", "Bottom"}));
    // A full rebuild after collapsing keeps the group collapsed, so the collapsed state outlives
    // the row widgets' rebuild.
    Model()->SceneChanged();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Top", "Group A", "Bottom"}));
    Row(1)->ExpandClicked(false);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Top", "Group A", "Member 2", "Member 1", "Bottom"}));

    // Get returns null outside 0..Count()-1, at both -1 and Count() itself.
    EXPECT_FALSE(Model()->Get(-1));
    EXPECT_FALSE(Model()->Get(Model()->Count()));
    EXPECT_STREQ(vyn_source_get_name(vyn_sceneitem_get_source(Model()->Get(0))), "Top");
}

// Groups inside groups: collapsing or removing the outer group takes the
// rows of everything it holds, to any depth, and only those; the rows of the
// groups inside it were left behind.
TEST_F(SourceTreeTest, CollapsingOrRemovingAGroupTakesTheRowsOfTheGroupsInsideIt)
{
    struct Case {
        const char *what;
        bool remove;
    } cases[] = {{"collapse", false}, {"remove", true}};
    // Each case builds its own scene and makes it current, so rows left by the first case cannot
    // mix with the second. Every name carries the case's suffix so the two cases' sources never
    // share a name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VYNSceneAutoRelease nested = vyn_scene_create(c.what);
        vyn_scene_t *edited = nested.Get();
        QCoreApplication::sendPostedEvents();
        window->SetCurrentScene(VYNSource(vyn_scene_get_source(edited)), true);
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(window->GetCurrentScene().Get(), edited);

        // A group put into another group, as a collection loads it.
        auto addGroup = [&](const char *stem, vyn_scene_t *to) {
            // The group is made as a source of type "group" and then added as a plain source, not
            // through `vyn_scene_add_group`. This is the path the surrounding comment names.
            VYNSourceAutoRelease group =
                vyn_source_create("group", (std::string(stem) + " " + c.what).c_str(), nullptr, nullptr);
            vyn_sceneitem_t *item = vyn_scene_add(to, group);
            QCoreApplication::sendPostedEvents();
            return item;
        };
        AddInput((std::string("Bottom ") + c.what).c_str(), edited);
        vyn_sceneitem_t *outer = addGroup("Outer", edited);
        vyn_scene_t *outerScene = vyn_sceneitem_group_get_scene(outer);
        vyn_scene_t *middleScene = vyn_sceneitem_group_get_scene(addGroup("Middle", outerScene));
        AddInput((std::string("Deep ") + c.what).c_str(), middleScene);
        vyn_scene_t *innerScene = vyn_sceneitem_group_get_scene(addGroup("Inner", middleScene));
        AddInput((std::string("Deepest ") + c.what).c_str(), innerScene);
        AddInput((std::string("Beside ") + c.what).c_str(), outerScene);
        AddInput((std::string("Top ") + c.what).c_str(), edited);
        ASSERT_TRUE(outerScene && middleScene && innerScene);
        Model()->SceneChanged();

        auto named = [&](std::initializer_list<const char *> stems) {
            std::vector<std::string> names;
            for (const char *stem : stems)
                names.push_back(std::string(stem) + " " + c.what);
            return names;
        };
        // Worked order: the edited scene gets Bottom, Outer and Top, shown as Top, Outer, Bottom.
        // Outer's scene gets Middle then Beside, shown as Beside, Middle. Middle's scene gets Deep
        // then Inner, shown as Inner, Deep. Inner holds only Deepest. Flattened depth first after
        // each group, this gives the expected eight rows.
        ASSERT_EQ(Rows(), named({"Top", "Outer", "Beside", "Middle", "Inner", "Deepest", "Deep", "Bottom"}));

        if (c.remove) {
            vyn_sceneitem_remove(outer);
            QCoreApplication::sendPostedEvents();
        } else {
            Row(1)->ExpandClicked(true);
        }
        // Either way, every row below Outer down to Bottom goes, including the rows of Middle and
        // Inner and their members.
        EXPECT_EQ(Rows(), c.remove ? named({"Top", "Bottom"}) : named({"Top", "Outer", "Bottom"}));
        // After rows are taken out, Find must still map each remaining item back to its own row
        // index. This checks that the model's lookup does not point at stale positions.
        for (int row = 0; row < Model()->Count(); row++)
            EXPECT_EQ(Model()->Find(Model()->Get(row)), row);

        if (!c.remove) {
            // Expanding Outer again brings back the inner groups' rows expanded, as they were
            // before the collapse.
            Row(1)->ExpandClicked(false);
            EXPECT_EQ(Rows(), named({"Top", "Outer", "Beside", "Middle", "Inner", "Deepest", "Deep", "Bottom"}));
        }
    }
}

TEST_F(SourceTreeTest, ModelAnswersAccessibleTextAndFlagsByRowKind)
{
    AddInput("Plain");
    vyn_scene_add_group(scene, "Folder");
    Model()->SceneChanged();

    // The group was added after Plain, so it is the topmost row and Plain is row 1.
    QModelIndex group = Model()->index(0);
    QModelIndex plain = Model()->index(1);
    // The name reaches the model only as accessible text. DisplayRole is empty, so the view itself
    // draws no text over the row widget.
    EXPECT_EQ(Model()->data(plain, Qt::AccessibleTextRole).toString(), "Plain");
    EXPECT_FALSE(Model()->data(plain, Qt::DisplayRole).isValid());

    // The list's root accepts drops. A plain row can be dragged and renamed but not dropped onto;
    // a group row accepts drops.
    EXPECT_TRUE(Model()->flags(QModelIndex()) & Qt::ItemIsDropEnabled);
    EXPECT_TRUE(Model()->flags(plain) & Qt::ItemIsDragEnabled);
    EXPECT_TRUE(Model()->flags(plain) & Qt::ItemIsEditable);
    EXPECT_FALSE(Model()->flags(plain) & Qt::ItemIsDropEnabled);
    EXPECT_TRUE(Model()->flags(group) & Qt::ItemIsDropEnabled);
}

TEST_F(SourceTreeTest, ModelFollowsAddedRemovedAndReorderedItems)
{
    vyn_sceneitem_t *a = AddInput("A");
    AddInput("B");
    AddInput("C");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"C", "B", "A"}));

    // A swap of neighbours moves one row and keeps the row widgets.
    SourceTreeItem *rowOfA = Row(2);
    // A starts as row 2 (bottom). Moving it up one swaps it with B, so A becomes row 1. The same
    // widget pointer must then sit at row 1.
    vyn_sceneitem_set_order(a, VYN_ORDER_MOVE_UP);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_EQ(Row(1), rowOfA);

    vyn_sceneitem_remove(a);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"C", "B"}));
}

TEST_F(SourceTreeTest, CleanupAndExitEventsEmptyTheList)
{
    AddInput("A");
    ASSERT_EQ(Model()->Count(), 1);
    // The static event handler is called directly with the model as its data. Cleanup and exit
    // empty the list; the preview-scene event rebuilds it from the current scene, so the count
    // returns to 1 in between.
    SourceTreeModel::VYNFrontendEvent(VYN_FE_SCENE_COLLECTION_CLEANUP, Model());
    EXPECT_EQ(Model()->Count(), 0);
    SourceTreeModel::VYNFrontendEvent(VYN_FE_PREVIEW_SCENE_CHANGED, Model());
    EXPECT_EQ(Model()->Count(), 1);
    SourceTreeModel::VYNFrontendEvent(VYN_FE_EXIT, Model());
    EXPECT_EQ(Model()->Count(), 0);
}

TEST_F(SourceTreeTest, ASourceRemovedOnAnotherThreadLeavesItsRowToTheGuiThread)
{
    vyn_sceneitem_t *item = AddInput("Camera");
    AddInput("Other");
    SourceTreeItem *row = Row(1);
    ASSERT_EQ(row->SceneItem(), item);
    VYNSource source(vyn_sceneitem_get_source(item));

    // The removal runs on another thread, and join waits for it to finish before the row is
    // inspected on this thread.
    std::thread remover([&] { vyn_source_remove(source); });
    remover.join();
    // Nothing of the row changed while the GUI thread was busy elsewhere.
    EXPECT_EQ(row->SceneItem(), item);

    // The list applies the removal only when posted events are delivered on the GUI thread. After
    // that, only "Other" remains.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Rows(), std::vector<std::string>{"Other"});
}

TEST_F(SourceTreeTest, NewGroupNamesSkipTakenNames)
{
    struct Case {
        std::vector<std::string> taken;
        std::string expected;
    };
    // QTStr looks up a translated string. The numbered form takes its number through `arg`. Cases:
    // nothing taken gives the plain name. The plain name taken gives number 2. The plain name and
    // number 2 taken gives 3. Only number 2 taken still gives the plain name, because the plain
    // name is tried first.
    const QString group = QTStr("Group");
    const QString numbered = QTStr("Basic.Main.Group");
    const std::vector<Case> cases = {
        {{}, group.toStdString()},
        {{group.toStdString()}, numbered.arg(2).toStdString()},
        {{group.toStdString(), numbered.arg(2).toStdString()}, numbered.arg(3).toStdString()},
        {{numbered.arg(2).toStdString()}, group.toStdString()},
    };

    for (const Case &c : cases) {
        // The sources for the taken names are held alive while the name is asked for. They are
        // then removed so the next case starts with none of them existing.
        std::vector<VYNSourceAutoRelease> held;
        for (const std::string &name : c.taken)
            held.emplace_back(CreateInput(name.c_str()));
        EXPECT_EQ(SourceTreeModel::GetNewGroupName().toStdString(), c.expected);
        for (auto &source : held)
            vyn_source_remove(source);
    }
}

TEST_F(SourceTreeTest, SelectionFollowsTheEngineBothWays)
{
    vyn_sceneitem_t *a = AddInput("A");
    vyn_sceneitem_t *b = AddInput("B");

    // Row 0 is B, the topmost item, so selecting it in the list must select B in the engine and
    // leave A unselected.
    SelectRows({0});
    EXPECT_TRUE(vyn_sceneitem_selected(b));
    EXPECT_FALSE(vyn_sceneitem_selected(a));

    // A selection made in the engine joins the list's selection rather than replacing it, giving
    // two selected items.
    vyn_sceneitem_select(a, true);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window->GetAllSelectedSourceItems().size(), 2);

    vyn_sceneitem_select(b, false);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(window->GetAllSelectedSourceItems().size(), 1);
    // With B deselected only A is left. A is row 1, so the top selected row is 1 and A is the
    // current item.
    EXPECT_EQ(window->GetTopSelectedSourceItem(), 1);
    EXPECT_EQ(window->GetCurrentSceneItem().Get(), a);
}

TEST_F(SourceTreeTest, ColourTagsFollowThePrivatePreset)
{
    struct Case {
        int preset;
        const char *color;
        QString styleSheet;
        QVariant bgColor;
    };
    // Worked cases. Preset 3 leaves the style sheet empty and sets the row's bgColor property to
    // 2. Preset 1 turns "#ff0000" into the eight-digit "#ffff0000" with full alpha, and keeps
    // "#80112233" as written. Preset 0 gives "background: none". Preset 1 with text that is not a
    // colour, or an empty colour, also gives "background: none".
    const Case cases[] = {
        {3, nullptr, "", 2},
        {1, "#ff0000", "background: #ffff0000", QVariant()},
        {1, "#80112233", "background: #80112233", QVariant()},
        {0, nullptr, "background: none", QVariant()},
        // Text that is not a colour never reaches the style sheet.
        {1, "red; image: url(/tmp/x.png)", "background: none", QVariant()},
        {1, "", "background: none", QVariant()},
    };

    int added = 0;
    for (const Case &c : cases) {
        // Each case adds a new, distinctly named item, which becomes row 0, the topmost. Row(0)
        // therefore always reads the case just set up.
        vyn_sceneitem_t *item = AddInput(("Tagged " + std::to_string(++added)).c_str());
        VYNDataAutoRelease priv = vyn_sceneitem_get_private_settings(item);
        vyn_data_set_int(priv, "color-preset", c.preset);
        if (c.color)
            vyn_data_set_string(priv, "color", c.color);
        // The private settings are written after the row exists. The rebuild makes the row read
        // them.
        Model()->SceneChanged();

        SourceTreeItem *row = Row(0);
        EXPECT_EQ(row->styleSheet(), c.styleSheet) << c.preset << " " << (c.color ? c.color : "");
        EXPECT_EQ(row->property("bgColor"), c.bgColor) << c.preset;
    }
}

namespace
{

QIcon FilledIcon(Qt::GlobalColor color)
{
    // A solid 16x16 pixmap, so a row's icon can be compared with the expected one pixel for pixel.
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// The image a row's icon shows, or a null image when the row has none.
QImage RowIcon(SourceTreeItem *row)
{
    // Takes the first label with a pixmap. It is converted to ARGB32 so that comparison with the
    // expected images does not depend on pixel format.
    for (QLabel *label : row->findChildren<QLabel *>()) {
        QPixmap pixmap = label->pixmap();
        if (!pixmap.isNull())
            return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    }
    return QImage();
}

} // namespace

TEST_F(SourceTreeTest, ThemeIconsReachEveryRowWhichKeepsItsWidgets)
{
    AddInput("Bottom");
    vyn_sceneitem_t *group = vyn_scene_add_group(scene, "Folder");
    AddInput("Member", vyn_sceneitem_group_get_scene(group));
    AddInput("Top");
    Model()->SceneChanged();
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Top", "Folder", "Member", "Bottom"}));

    // The row widgets before the style change, to check afterwards that the change reached them
    // without rebuilding them.
    std::vector<SourceTreeItem *> before;
    for (int i = 0; i < Model()->Count(); i++)
        before.push_back(Row(i));

    // A new theme sets its icons on the window and announces the change.
    const QIcon inputIcon = FilledIcon(Qt::red);
    const QIcon groupIcon = FilledIcon(Qt::blue);
    window->setProperty("defaultIcon", inputIcon);
    window->setProperty("groupIcon", groupIcon);
    // The icons are read from the window's properties. The StyleChanged signal is what makes the
    // existing rows take them.
    emit App()->StyleChanged();

    // The expected images are made the same way RowIcon reads a row's icon: a 16x16 pixmap
    // converted to ARGB32.
    const QImage inputImage = inputIcon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage groupImage = groupIcon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(Model()->Count(), int(before.size()));
    for (int i = 0; i < Model()->Count(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Row(i), before[size_t(i)]) << "the row keeps its widget";
        // Row 1 is the group Folder and gets the group icon. Every other row, the group's member
        // included, gets the input icon.
        EXPECT_EQ(RowIcon(Row(i)), i == 1 ? groupImage : inputImage);
    }
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Top", "Folder", "Member", "Bottom"}));

    // Rows built later take the same icons; hidden icons leave rows without one.
    Model()->SceneChanged();
    EXPECT_EQ(RowIcon(Row(0)), inputImage);
    // With icons hidden, a style change must leave every row without an icon image. They are
    // turned on again before the test ends.
    tree->SetIconsVisible(false);
    emit App()->StyleChanged();
    for (int i = 0; i < Model()->Count(); i++)
        EXPECT_TRUE(RowIcon(Row(i)).isNull()) << i;
    tree->SetIconsVisible(true);
}

TEST_F(SourceTreeTest, VisibilityClickHidesWithAnUndoEntryThatOutlivesTheRow)
{
    vyn_sceneitem_t *item = AddInput("Camera");
    auto *box = Row(0)->findChild<VisibilityCheckBox *>();
    ASSERT_TRUE(box);

    // One click hides the item and the box shows the new state after posted events are delivered.
    box->click();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(vyn_sceneitem_visible(item));
    EXPECT_FALSE(box->isChecked());

    // The rows are rebuilt before the undo, so the widget that was clicked no longer exists. The
    // undo entry must still restore visibility on its own, and the new row's box must show it.
    Model()->SceneChanged();
    Undo().undo();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(vyn_sceneitem_visible(item));
    EXPECT_TRUE(Row(0)->findChild<VisibilityCheckBox *>()->isChecked());

    // The lock records nothing.
    Undo().clear();
    // After the stack is cleared, a lock click locks the item but leaves the Undo action disabled.
    Row(0)->findChild<LockedCheckBox *>()->click();
    EXPECT_TRUE(vyn_sceneitem_locked(item));
    EXPECT_FALSE(Action("actionMainUndo")->isEnabled());
}

// A screen reader toggles a row's boxes through their accessibility action,
// without a click: the item follows as it does a click, and boxes that only
// follow their item change nothing and record nothing.
TEST_F(SourceTreeTest, RowBoxesToggledThroughTheAccessibilityInterfaceChangeTheItem)
{
    vyn_sceneitem_t *item = AddInput("Camera");
    // Toggles a box through its accessibility interface's toggle action, the way a screen reader
    // does, with no mouse click.
    auto toggle = [](QWidget *box) {
        QAccessible::queryAccessibleInterface(box)->actionInterface()->doAction(
            QAccessibleActionInterface::toggleAction());
    };

    // Cleared so that the Undo action's state reflects only the toggles below.
    Undo().clear();
    toggle(Row(0)->findChild<VisibilityCheckBox *>());
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(vyn_sceneitem_visible(item));
    EXPECT_TRUE(Action("actionMainUndo")->isEnabled());
    // The undo shows the item again, and the box updates to match it. That update must not add an
    // entry, which is why Undo is disabled afterwards.
    Undo().undo();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(vyn_sceneitem_visible(item));
    EXPECT_TRUE(Row(0)->findChild<VisibilityCheckBox *>()->isChecked());
    EXPECT_FALSE(Action("actionMainUndo")->isEnabled()) << "the box following the item records nothing";

    toggle(Row(0)->findChild<LockedCheckBox *>());
    EXPECT_TRUE(vyn_sceneitem_locked(item));
    // The lock box follows a change made in the engine, unchecking when the item is unlocked.
    vyn_sceneitem_set_locked(item, false);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(Row(0)->findChild<LockedCheckBox *>()->isChecked());
    EXPECT_FALSE(vyn_sceneitem_locked(item));
}

TEST_F(SourceTreeTest, RenameInPlaceChecksTheNameAndRecordsOneUndoEntry)
{
    AddInput("Existing");
    vyn_sceneitem_t *item = AddInput("Camera");
    vyn_source_t *source = vyn_sceneitem_get_source(item);

    struct Case {
        const char *typed;
        bool save;
        const char *boxTitleKey;
    };
    // Each rejected case leaves the name "Camera" and records nothing. An empty name shows the
    // no-name box. "Existing" is taken and shows the name-exists box. Typing the same name shows
    // no box. Ending with save false cancels silently.
    const Case rejected[] = {
        {"", true, "NoNameEntered.Title"},
        {"Existing", true, "NameExists.Title"},
        {"Camera", true, nullptr},
        {"Cancelled", false, nullptr},
    };
    for (const Case &c : rejected) {
        // A watcher per case, so its recorded titles belong to that case only.
        vyn_test::ModalWatcher watcher;
        ASSERT_TRUE(tree->Edit(0));
        Row(0)->findChild<QLineEdit *>()->setText(c.typed);
        Row(0)->ExitEditMode(c.save);
        EXPECT_STREQ(vyn_source_get_name(source), "Camera") << c.typed;
        EXPECT_EQ(watcher.Titles(), c.boxTitleKey ? QStringList{QTStr(c.boxTitleKey)} : QStringList()) << c.typed;
        EXPECT_FALSE(Action("actionMainUndo")->isEnabled()) << c.typed;
    }

    ASSERT_TRUE(tree->Edit(0));
    // Edit on a row already being edited returns false and ends that edit, so the next Edit starts
    // a fresh one.
    EXPECT_FALSE(tree->Edit(0)) << "a second edit of an editing row ends it";
    ASSERT_TRUE(tree->Edit(0));
    Row(0)->findChild<QLineEdit *>()->setText("Webcam");
    Row(0)->ExitEditMode(true);
    EXPECT_STREQ(vyn_source_get_name(source), "Webcam");
    // After the edit ends, the row again has a direct child label in place of its editor.
    EXPECT_EQ(Row(0)->findChild<QLabel *>(QString(), Qt::FindDirectChildrenOnly) != nullptr, true);

    Undo().undo();
    EXPECT_STREQ(vyn_source_get_name(source), "Camera");
    // Edit refuses a row index below 0.
    EXPECT_FALSE(tree->Edit(-1));
}

TEST_F(SourceTreeTest, RemovingSelectedSourcesAsksAndUndoesTheWholeScene)
{
    AddInput("Keep");
    AddInput("Gone 1");
    AddInput("Gone 2");
    // Rows 0 and 1 are Gone 2 and Gone 1, the two topmost items.
    SelectRows({0, 1});

    {
        vyn_test::ModalWatcher watcher;
        // The watcher's default answer lets the removal go ahead. Exactly one box asks, using the
        // plural text with the count passed as the string "2".
        Action("actionRemoveSource")->trigger();
        ASSERT_EQ(watcher.Texts().size(), 1);
        EXPECT_EQ(watcher.Texts().first(), QTStr("ConfirmRemove.TextMultiple").arg("2"));
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(SceneOrder(), std::vector<std::string>{"Keep"});
    // Both sources were in no other scene: they are gone.
    EXPECT_FALSE(VYNSourceAutoRelease(vyn_get_source_by_name("Gone 1")));

    // One undo brings back both items in their old order, and the list's rows follow the scene
    // again.
    Undo().undo();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(SceneOrder(), (std::vector<std::string>{"Gone 2", "Gone 1", "Keep"}));
    EXPECT_EQ(Rows(), SceneOrder());

    Undo().redo();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(SceneOrder(), std::vector<std::string>{"Keep"});
}

// A redone removal lets go of what the removal let go of, at once: what it
// removed is no longer offered under "Add Existing" and is not there for the
// next save to write. Its undo builds it again.
TEST_F(SourceTreeTest, ARedoneRemovalReleasesWhatTheRemovalReleased)
{
    // A group's members go with its scene, which the engine destroys on its
    // own thread: that is waited for, here as after any removal.
    auto exists = [](const char *name) {
        // Drains the engine's destroy queue until it reports nothing left, so a removed source's
        // absence is observed only after its destruction has run.
        while (vyn_wait_for_destroy_queue()) {
        }
        return bool(VYNSourceAutoRelease(vyn_get_source_by_name(name)));
    };
    auto offered = [this](const char *name) {
        // Builds the Add Existing dialog for the input type and looks for an exact match of the
        // name in its source list.
        VYNBasicSourceSelect dialog(window.get(), InputType, Undo());
        auto *list = dialog.findChild<QListWidget *>("sourceList");
        return !list->findItems(QString::fromUtf8(name), Qt::MatchExactly).isEmpty();
    };

    struct Case {
        const char *removed;
        const char *input;
        std::vector<const char *> gone;
    } cases[] = {
        {"Orph", "Orph", {"Orph"}},
        {"Group", "Member", {"Group", "Member"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.removed);
        AddInput("CA");
        if (std::string(c.removed) == "Group") {
            vyn_sceneitem_t *group = vyn_scene_add_group(scene, "Group");
            AddInput("Member", vyn_sceneitem_group_get_scene(group));
        } else {
            AddInput("Orph");
        }
        AddInput("Top");
        Model()->SceneChanged();
        // Row 0 is Top, so row 1 is Orph in the first case and Group in the second, where the rows
        // are Top, Group, Member, CA.
        SelectRows({1});

        {
            vyn_test::ModalWatcher yes;
            Action("actionRemoveSource")->trigger();
        }
        QCoreApplication::sendPostedEvents();
        for (const char *name : c.gone)
            EXPECT_FALSE(exists(name)) << name << " after the removal";

        Undo().undo();
        QCoreApplication::sendPostedEvents();
        for (const char *name : c.gone)
            EXPECT_TRUE(exists(name)) << name << " after the undo";
        EXPECT_TRUE(offered(c.input));

        Undo().redo();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(SceneOrder(), (std::vector<std::string>{"Top", "CA"}));
        for (const char *name : c.gone)
            EXPECT_FALSE(exists(name)) << name << " after the redo";
        EXPECT_FALSE(offered(c.input));

        // The history is cleared and Top and CA are removed, so the next case starts from an empty
        // scene and can reuse the names CA and Top.
        Undo().clear();
        for (const char *name : {"Top", "CA"})
            vyn_sceneitem_remove(vyn_scene_find_source(scene, name));
        QCoreApplication::sendPostedEvents();
    }
}

// An undo or redo step logs what it really does: the items it puts back or
// takes out, not every item the restored scene was given anew.
TEST_F(SourceTreeTest, UndoAndRedoLogTheItemsTheyAddAndRemove)
{
    auto userLines = [](const vyn_test::LogCapture &log) {
        std::vector<std::string> lines;
        for (const auto &[level, line] : log.Lines()) {
            // `rfind` from position 0 succeeds only at the start, so this keeps just the lines
            // that begin with "User ".
            if (line.rfind("User ", 0) == 0)
                lines.push_back(line);
        }
        return lines;
    };
    const std::string type = InputType;

    AddInput("CA");
    AddInput("Orph");
    vyn_sceneitem_t *group = vyn_scene_add_group(scene, "Group");
    AddInput("Member", vyn_sceneitem_group_get_scene(group));
    AddInput("Top");
    Model()->SceneChanged();
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Top", "Group", "Member", "Orph", "CA"}));

    struct Case {
        // Worked cases: row 3 is Orph and row 1 is Group, from the rows checked above. Undoing the
        // group's removal logs two additions, one for the member into 'Group' and one for the
        // group into 'Scene'. Redoing it logs only the group's removal.
        std::vector<int> rows;
        std::vector<std::string> undone;
        std::vector<std::string> redone;
    } cases[] = {
        {{3},
         {"User added source 'Orph' (" + type + ") to scene 'Scene'"},
         {"User Removed source 'Orph' (" + type + ") from scene 'Scene'"}},
        {{1},
         {"User added source 'Member' (" + type + ") to scene 'Group'",
          "User added source 'Group' (group) to scene 'Scene'"},
         {"User Removed source 'Group' (group) from scene 'Scene'"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.redone.front());
        // Rows are rebuilt each case, so the row numbers match the restored scene after the
        // previous case's final undo.
        Model()->SceneChanged();
        tree->selectionModel()->clearSelection();
        for (int row : c.rows)
            tree->selectionModel()->select(Model()->index(row), QItemSelectionModel::Select);
        {
            vyn_test::ModalWatcher yes;
            Action("actionRemoveSource")->trigger();
        }
        QCoreApplication::sendPostedEvents();

        std::vector<std::string> undone, redone;
        {
            vyn_test::LogCapture log;
            Undo().undo();
            QCoreApplication::sendPostedEvents();
            undone = userLines(log);
        }
        {
            vyn_test::LogCapture log;
            Undo().redo();
            QCoreApplication::sendPostedEvents();
            redone = userLines(log);
        }
        // The two lines an undo logs come in no fixed order, so both lists are sorted. The single
        // redo line is compared as is.
        std::sort(undone.begin(), undone.end());
        std::vector<std::string> expected = c.undone;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(undone, expected);
        EXPECT_EQ(redone, c.redone);
        // The redo is undone again, so the next case finds the scene whole.
        Undo().undo();
        QCoreApplication::sendPostedEvents();
    }
}

TEST_F(SourceTreeTest, DecliningTheRemovalQuestionChangesNothing)
{
    AddInput("Stay");
    SelectRows({0});
    // Answers the confirmation with its button in the No role, declining it.
    vyn_test::ModalWatcher watcher([](QMessageBox *box) -> QAbstractButton * {
        for (QAbstractButton *button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::NoRole)
                return button;
        }
        return nullptr;
    });
    Action("actionRemoveSource")->trigger();
    // The single-item text with the source's name is shown. The scene is left as it was and no
    // undo entry is made.
    EXPECT_EQ(watcher.Texts(), QStringList{QTStr("ConfirmRemove.Text").arg("Stay")});
    EXPECT_EQ(SceneOrder(), std::vector<std::string>{"Stay"});
    EXPECT_FALSE(Action("actionMainUndo")->isEnabled());
}

// Names are shown as typed: markup in a name is text, and an image tag loads
// nothing.
TEST_F(SourceTreeTest, NamesWithMarkupAreShownAsText)
{
    const QString name = "<b>Bold</b><img src=\"/etc/hostname\">";
    AddInput(name.toUtf8().constData());
    // The row's name label (an icon label may come before it).
    QList<QLabel *> nameLabels;
    // Only direct children whose text is exactly the name count, so an icon label or any other
    // label is left out. Exactly one such label must exist.
    for (QLabel *label : Row(0)->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->text() == name)
            nameLabels.push_back(label);
    }
    ASSERT_EQ(nameLabels.size(), 1);
    EXPECT_EQ(nameLabels[0]->textFormat(), Qt::PlainText);

    // The window is never shown here, so the hidden context bar skips the
    // refresh a selection asks for; it is refreshed as showing it does.
    SelectRows({0});
    window->UpdateContextBar(true);
    auto *contextLabel = window->findChild<QLabel *>("contextSourceLabel");
    ASSERT_NE(contextLabel, nullptr);
    EXPECT_EQ(contextLabel->text(), name);
    EXPECT_EQ(contextLabel->textFormat(), Qt::PlainText);

    std::vector<Qt::TextFormat> formats;
    // Records the text format of each box shown and declines it, so nothing is removed.
    vyn_test::ModalWatcher watcher([&](QMessageBox *box) -> QAbstractButton * {
        formats.push_back(box->textFormat());
        for (QAbstractButton *button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::NoRole)
                return button;
        }
        return nullptr;
    });
    Action("actionRemoveSource")->trigger();
    EXPECT_EQ(watcher.Texts(), QStringList{QTStr("ConfirmRemove.Text").arg(name)});
    EXPECT_EQ(formats, std::vector<Qt::TextFormat>{Qt::PlainText});
}

namespace
{

// The relative luminance of a colour, and the contrast ratio of two, as
// readability guidelines measure them (1 for equal colours, 21 at most).
double Luminance(QColor colour)
{
    // Turns one sRGB channel from 0..1 into linear light, then weights red, green and blue. Worked
    // example: a channel of 0.5 is above 0.03928, so it becomes ((0.5+0.055)/1.055)^2.4 ≈ 0.214.
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double Contrast(QColor a, QColor b)
{
    double la = Luminance(a), lb = Luminance(b);
    // The lighter luminance plus 0.05 over the darker plus 0.05. White against black gives
    // (1+0.05)/(0+0.05) = 21; equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How well a row's name reads where the list shows it: its most common colour
// is the background, the colour that stands out most from it the text's.
double NameContrast(const QImage &shot, const QRect &area)
{
    // Counts every pixel of the area in the grabbed image. The most frequent value is taken as the
    // background.
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); y++)
        for (int x = area.left(); x <= area.right(); x++)
            counts[shot.pixel(x, y)]++;
    QRgb background = std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
                          return a.second < b.second;
                      })->first;
    // Starts at 1, so an area of a single colour scores 1. Otherwise the score is the highest
    // contrast any pixel colour in the area has against the background.
    double best = 1.0;
    for (const auto &[pixel, count] : counts)
        best = std::max(best, Contrast(QColor(pixel), QColor(background)));
    return best;
}

} // namespace

// A hidden source's name is greyed; selected, it must still read on the
// selection colour, while unselected it stays dimmer than a shown one's.
TEST_F(SourceTreeTest, AHiddenSourcesNameReadsWhenSelected)
{
    vyn_sceneitem_t *hidden = AddInput("Hidden source");
    AddInput("Shown source");
    vyn_sceneitem_set_visible(hidden, false);
    QCoreApplication::sendPostedEvents();
    // Gives the tree a size so the grabbed image has rows to measure.
    tree->resize(300, 200);

    auto nameArea = [&](int row) {
        // Both names end in "source", so this finds the row's name label and maps its rectangle
        // into the tree's coordinates, matching the grabbed image.
        for (QLabel *label : Row(row)->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (label->text().endsWith("source"))
                return QRect(label->mapTo(tree, QPoint(0, 0)), label->size());
        }
        return QRect();
    };
    auto contrasts = [&] {
        QImage shot = tree->grab().toImage();
        // Hidden source was added first, so it is row 1. The pair is (hidden row's contrast, shown
        // row's contrast).
        return std::pair{NameContrast(shot, nameArea(1)), NameContrast(shot, nameArea(0))};
    };

    SelectRows({});
    auto [hiddenPlain, shownPlain] = contrasts();
    EXPECT_LT(hiddenPlain, shownPlain) << "a hidden source's name is dimmer";

    SelectRows({0, 1});
    QCoreApplication::sendPostedEvents();
    auto [hiddenSelected, shownSelected] = contrasts();
    // Selected, the hidden name must reach a contrast of at least 3 and at least 90% of what the
    // shown name reaches.
    EXPECT_GE(hiddenSelected, 3.0) << "shown selected: " << shownSelected;
    EXPECT_GE(hiddenSelected, 0.9 * shownSelected);

    // Shown again, then hidden while selected.
    vyn_sceneitem_set_visible(hidden, true);
    QCoreApplication::sendPostedEvents();
    vyn_sceneitem_set_visible(hidden, false);
    QCoreApplication::sendPostedEvents();
    // Hiding while selected must give the same readable name as selecting while hidden.
    EXPECT_GE(contrasts().first, 3.0);

    // Under another theme it reads as well as the shown source's name.
    ASSERT_TRUE(App()->SetTheme("System"));
    QCoreApplication::sendPostedEvents();
    auto [hiddenSystem, shownSystem] = contrasts();
    EXPECT_GE(hiddenSystem, 0.9 * shownSystem);
    // The test switches back to the "Ostrel" theme before continuing.
    ASSERT_TRUE(App()->SetTheme("Ostrel"));
    QCoreApplication::sendPostedEvents();

    // Unselected once more, it is dimmer again.
    SelectRows({0});
    QCoreApplication::sendPostedEvents();
    EXPECT_LT(contrasts().first, shownPlain);
}

// A screen reader finds each row as a list item named by its source, selected
// with its row, and holding the row's eye and lock (and a group's expander),
// each named and showing its state.
TEST_F(SourceTreeTest, ScreenReadersFindEachRowWithItsControls)
{
    // The factory is installed only for this test and removed at its end.
    QAccessible::installFactory(accessibleFactory);
    vyn_sceneitem_t *hidden = AddInput("Hidden");
    vyn_scene_add_group(scene, "Folder");
    QCoreApplication::sendPostedEvents();
    vyn_sceneitem_set_visible(hidden, false);
    Model()->SceneChanged();
    // The group was added last, so it is row 0 and Hidden is row 1. Only Hidden is selected.
    SelectRows({1});

    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(tree);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 2);

    struct Expected {
        QString name;
        bool selected;
        QStringList controls; // name and state of each check box
    };
    const QString eye = QTStr("Basic.Main.Sources.Visibility"), lock = QTStr("Basic.Main.Sources.Lock");
    // The group row has a third box for its expander, off because the group is expanded. The
    // hidden row's visibility box is off.
    const Expected expected[] = {
        {"Folder", false, {eye + ": on", lock + ": off", QTStr("Basic.Main.Sources.Collapsed") + ": off"}},
        {"Hidden", true, {eye + ": off", lock + ": off"}},
    };
    for (int row = 0; row < 2; row++) {
        SCOPED_TRACE(row);
        QAccessibleInterface *item = list->child(row);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name), expected[row].name);
        EXPECT_EQ(item->state().selected, expected[row].selected);
        EXPECT_EQ(item->parent(), list);
        EXPECT_EQ(list->indexOfChild(item), row);

        QStringList controls;
        for (int i = 0; i < item->childCount(); i++) {
            QAccessibleInterface *control = item->child(i);
            // Only children in the check-box role are listed, each as its name with ": on" or ":
            // off".
            if (control && control->role() == QAccessible::CheckBox)
                controls << control->text(QAccessible::Name) + (control->state().checked ? ": on" : ": off");
        }
        EXPECT_EQ(controls, expected[row].controls);
    }
    QAccessible::removeFactory(accessibleFactory);
}

TEST_F(SourceTreeTest, TheLastSceneIsNeverRemoved)
{
    vyn_test::ModalWatcher watcher;
    // The removal query refuses the scene's own source and shows one box with the final-scene
    // title.
    EXPECT_FALSE(window->QueryRemoveSource(vyn_scene_get_source(scene)));
    EXPECT_EQ(watcher.Titles(), QStringList{QTStr("FinalScene.Title")});
}

TEST_F(SourceTreeTest, MovingAnItemRecordsAnUndoEntryEvenAtTheEdge)
{
    AddInput("Bottom");
    AddInput("Top");
    SelectRows({1});

    // Row 1 is Bottom; moving it up puts it on top.
    Action("actionMoveUp")->trigger();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(SceneOrder(), (std::vector<std::string>{"Bottom", "Top"}));
    EXPECT_EQ(Rows(), SceneOrder());

    // "Bottom" is now the topmost item: moving it up changes nothing but is
    // still one entry.
    Action("actionMoveUp")->trigger();
    // Two undos: the first takes back the move that changed nothing, the second the real move.
    // This brings back Top above Bottom, which shows the edge move made its own entry.
    Undo().undo();
    Undo().undo();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(SceneOrder(), (std::vector<std::string>{"Top", "Bottom"}));
}

TEST_F(SourceTreeTest, MovingAGroupMemberChangesOnlyTheGroupAndUndoRestoresIt)
{
    vyn_sceneitem_t *group = vyn_scene_add_group(scene, "Folder");
    vyn_scene_t *groupScene = vyn_sceneitem_group_get_scene(group);
    AddInput("Inner low", groupScene);
    AddInput("Inner high", groupScene);
    AddInput("Outside");
    Model()->SceneChanged();
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Outside", "Folder", "Inner high", "Inner low"}));

    // Rows are Outside, Folder, Inner high, Inner low, so row 3 is Inner low. Moving it to the top
    // reorders only the group's scene; the top-level order stays Outside, Folder.
    SelectRows({3});
    Action("actionMoveToTop")->trigger();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(SceneOrder(groupScene), (std::vector<std::string>{"Inner low", "Inner high"}));
    EXPECT_EQ(SceneOrder(), (std::vector<std::string>{"Outside", "Folder"}));

    Undo().undo();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(SceneOrder(groupScene), (std::vector<std::string>{"Inner high", "Inner low"}));
}

TEST_F(SourceTreeTest, EditMenuFollowsTheSelectionLocksAndClipboard)
{
    vyn_sceneitem_t *a = AddInput("A");
    vyn_sceneitem_t *b = AddInput("B");

    // With nothing selected, copy, move, transform reset and paste by reference are all disabled.
    SelectRows({});
    window->UpdateEditMenu();
    EXPECT_FALSE(Action("actionCopySource")->isEnabled());
    EXPECT_FALSE(Action("actionMoveUp")->isEnabled());
    EXPECT_FALSE(Action("actionResetTransform")->isEnabled());
    EXPECT_FALSE(Action("actionPasteRef")->isEnabled());

    // With A locked and both items selected, copy is enabled and editing the transform is
    // disabled. Reset stays enabled because B is unlocked.
    vyn_sceneitem_set_locked(a, true);
    SelectRows({0, 1});
    window->UpdateEditMenu();
    EXPECT_TRUE(Action("actionCopySource")->isEnabled());
    EXPECT_FALSE(Action("actionEditTransform")->isEnabled());
    EXPECT_TRUE(Action("actionResetTransform")->isEnabled()) << "one selected item is unlocked";

    vyn_sceneitem_set_locked(b, true);
    window->UpdateEditMenu();
    EXPECT_FALSE(Action("actionResetTransform")->isEnabled());

    // A copied source that is gone drops out of the clipboard.
    {
        VYNSourceAutoRelease temporary = CreateInput("Temporary");
        VYNBasic::SourceCopyInfo info;
        // Only a weak reference to the source goes into the clipboard. While the source lives,
        // both paste actions are enabled.
        info.weak_source = VYNGetWeakRef(temporary);
        window->clipboard.push_back(info);
        window->UpdateEditMenu();
        EXPECT_TRUE(Action("actionPasteRef")->isEnabled());
        EXPECT_TRUE(Action("actionPasteDup")->isEnabled());
        vyn_source_remove(temporary);
    }
    // The source was removed and its last reference released at the end of the block. The menu
    // update drops the dead entry, leaving the clipboard empty and both pastes disabled.
    window->UpdateEditMenu();
    EXPECT_TRUE(window->clipboard.empty());
    EXPECT_FALSE(Action("actionPasteRef")->isEnabled());
    EXPECT_FALSE(Action("actionPasteDup")->isEnabled());
}

TEST_F(SourceTreeTest, GroupingSelectedRowsRecordsOneEntryWhenTheNameEditEnds)
{
    AddInput("A");
    AddInput("B");
    AddInput("C");
    SelectRows({0, 1});

    // The grouping keeps a pending backup until the new group's name edit ends. It is already
    // pending right after the call.
    tree->GroupSelectedItems();
    ASSERT_TRUE(tree->PendingGroupBackup());
    QCoreApplication::sendPostedEvents();
    // A and the new group are the two top-level items left. A stays at the bottom, so B and C went
    // into the group.
    ASSERT_EQ(SceneOrder().size(), 2u);
    EXPECT_EQ(SceneOrder().back(), "A");

    SourceTreeItem *groupRow = Row(0);
    ASSERT_TRUE(groupRow->IsEditing());
    // Ending the name edit records the one entry and clears the pending backup. One undo then
    // brings back C, B, A.
    groupRow->ExitEditMode(true);
    EXPECT_FALSE(tree->PendingGroupBackup());

    Undo().undo();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(SceneOrder(), (std::vector<std::string>{"C", "B", "A"}));
}

// A rename ended while its editor has the focus: the editor loses the focus
// as it goes, which must not end the edit once more later (that late end
// would finish a grouping begun meanwhile under the renamed source's name).
TEST_F(SourceTreeTest, ARenameEndedWithTheFocusInItsEditorEndsOnce)
{
    AddInput("A");
    AddInput("B");
    // The window is shown and made active so the editor can really hold the focus.
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(tree->Edit(0));
    auto *editor = Row(0)->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    ASSERT_TRUE(editor->hasFocus());
    editor->setText("Renamed");

    // Ending the edit this way takes the focus from the editor. Its focus loss must not end the
    // edit a second time later on.
    EXPECT_FALSE(tree->Edit(0)) << "a second edit of an editing row ends it";
    ASSERT_FALSE(Row(0)->IsEditing());
    SelectRows({0, 1});
    tree->GroupSelectedItems();
    ASSERT_TRUE(tree->PendingGroupBackup());
    QCoreApplication::sendPostedEvents();
    // Still pending after posted events are delivered, so no late end of the rename finished the
    // grouping.
    EXPECT_TRUE(tree->PendingGroupBackup()) << "the grouping ended before its name was edited";

    SourceTreeItem *groupRow = Row(0);
    ASSERT_TRUE(groupRow->IsEditing());
    groupRow->ExitEditMode(true);
    EXPECT_FALSE(tree->PendingGroupBackup());
    // The recorded entry is named with the group's default name, not with the renamed source's
    // name.
    EXPECT_EQ(Action("actionMainUndo")->text().toStdString(),
              QTStr("Undo.Item.Undo").arg(QTStr("Undo.GroupItems").arg(QTStr("Group"))).toStdString());
}

// True when the undo history records again: a probe entry becomes the one
// the Undo action offers.
static bool Recording(undo_stack &undo, QAction *undoAction)
{
    auto nothing = [](const std::string &) {};
    // Adds a probe entry whose undo and redo do nothing. If the history records, the Undo action
    // is enabled and its text contains "Probe". Each call leaves one more entry on the stack.
    undo.add_action("Probe", nothing, nothing, "", "");
    return undoAction->isEnabled() && undoAction->text().contains("Probe");
}

TEST_F(SourceTreeTest, AGroupingWhoseNameEditNeverEndsStillResumesRecording)
{
    // The rows are rebuilt while the new group's name is being edited: the
    // grouping is recorded under the name in the editor, for the grouped scene.
    AddInput("A");
    AddInput("B");
    AddInput("C");
    SelectRows({0, 1});
    tree->GroupSelectedItems();
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(Row(0)->IsEditing());

    // A rebuild while the name editor is open ends the pending grouping at once. It is recorded
    // under the default group name, and one undo brings back C, B, A.
    Model()->SceneChanged();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(tree->PendingGroupBackup());
    EXPECT_EQ(Action("actionMainUndo")->text(),
              QTStr("Undo.Item.Undo").arg(QTStr("Undo.GroupItems").arg(QTStr("Group"))));
    Undo().undo();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(SceneOrder(), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_TRUE(Recording(Undo(), Action("actionMainUndo")));

    // The collection is cleared while the name is being edited.
    SelectRows({0, 1});
    tree->GroupSelectedItems();
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(tree->PendingGroupBackup());
    // Clearing the scene data while the grouping waits ends it, and the history records again.
    window->ClearSceneData();
    EXPECT_FALSE(tree->PendingGroupBackup());
    EXPECT_TRUE(Recording(Undo(), Action("actionMainUndo")));
}

TEST_F(SourceTreeTest, TheCleanupEventEndsAWaitingGroupingWithoutAnEntry)
{
    AddInput("A");
    AddInput("B");
    SelectRows({0, 1});
    tree->GroupSelectedItems();
    ASSERT_TRUE(tree->PendingGroupBackup());

    // Before the queued name edit has even started.
    SourceTreeModel::VYNFrontendEvent(VYN_FE_SCENE_COLLECTION_CLEANUP, Model());
    EXPECT_FALSE(tree->PendingGroupBackup());
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(Action("actionMainUndo")->isEnabled());
    EXPECT_TRUE(Recording(Undo(), Action("actionMainUndo")));
}

TEST_F(SourceTreeTest, DoubleClickOpensPropertiesOrTogglesTheGroup)
{
    vyn_sceneitem_t *group = vyn_scene_add_group(scene, "Group");
    AddInput("Member", vyn_sceneitem_group_get_scene(group));
    AddInput("Plain");
    Model()->SceneChanged();
    // Plain was added last and is row 0. Group is row 1 with Member under it.
    ASSERT_EQ(Rows(), (std::vector<std::string>{"Plain", "Group", "Member"}));

    // A group row folds and unfolds; no dialog.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // On the group row a double-click collapses the group, taking Member's row, and opens no
    // properties window.
    QCoreApplication::sendEvent(Row(1), &click);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Plain", "Group"}));
    EXPECT_FALSE(PropertiesWindow());

    // Any other row opens the properties of its source.
    QCoreApplication::sendEvent(Row(0), &click);
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(PropertiesWindow());
    EXPECT_TRUE(PropertiesWindow()->isVisible());
    EXPECT_NE(PropertiesWindow()->windowTitle().indexOf("Plain"), -1)
        << PropertiesWindow()->windowTitle().toStdString();
    PropertiesWindow()->close();
}

TEST_F(SourceTreeTest, PointerOverARowHoversItsItemInThePreview)
{
    // The main window is set for the preview lookups and cleared again at the end of the test.
    App()->SetMainWindow(window.get());
    vyn_sceneitem_t *first = AddInput("First");
    vyn_sceneitem_t *second = AddInput("Second");

    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    // Row 1 is First, added first and so lower. Entering a row hovers its item in the preview.
    // Entering another row moves the hover there and takes it off the first.
    QCoreApplication::sendEvent(Row(1), &enter);
    EXPECT_TRUE(Preview()->IsHovered(first));
    QCoreApplication::sendEvent(Row(0), &enter);
    EXPECT_TRUE(Preview()->IsHovered(second));
    EXPECT_FALSE(Preview()->IsHovered(first));

    QEvent leave(QEvent::Leave);
    // Leaving the row clears its hover in the preview.
    QCoreApplication::sendEvent(Row(0), &leave);
    EXPECT_FALSE(Preview()->IsHovered(second));
    App()->SetMainWindow(nullptr);
}
