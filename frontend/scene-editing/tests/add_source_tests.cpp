// The "Add" menu and the add-source dialog: which types are offered and in
// what order, what the dialog proposes and lists, what it adds to the scene
// being edited, and the undo and redo of each addition.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <memory>
#include <string>
#include <vector>

#include <graphics/vec2.h>
#include <util/bmem.h>
#include <util/util.hpp>
#include <vyn.hpp>

#include "modal_watcher.hpp"
#include "properties/window_basic_properties.hpp"
#include "scene-editing/window_basic_source_select.hpp"
#include "source_menu_fixture.hpp"

namespace
{

// Fills a 4 by 4 pixmap with one colour, so the scene and group icons set in the menu test each
// have their own cache key to compare.
QIcon SolidIcon(Qt::GlobalColor colour)
{
    QPixmap pixmap(4, 4);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

} // namespace

// The helpers find the dialog's widgets by object name ("sourceList", "sourceName",
// "sourceVisible", "selectExisting", "createNew", "buttonBox"), so renaming a widget in the dialog
// breaks these lookups.
class AddSourceTest : public SourceMenuTest
{
protected:
    // Builds the dialog for one type id without running it modally, so a test can fill its widgets
    // directly. It gets the window's undo stack, so whatever it adds is undone through
    // window->UndoStack().
    std::unique_ptr<VYNBasicSourceSelect> Dialog(const char *id)
    {
        return std::make_unique<VYNBasicSourceSelect>(window.get(), id, window->UndoStack());
    }

    // Keeps the list's row order, so comparing against a literal list also checks the sorting.
    static QStringList Listed(VYNBasicSourceSelect *dialog)
    {
        QStringList names;
        auto *list = dialog->findChild<QListWidget *>("sourceList");
        for (int i = 0; i < list->count(); i++)
            names << list->item(i)->text();
        return names;
    }

    static QString ProposedName(VYNBasicSourceSelect *dialog)
    {
        return dialog->findChild<QLineEdit *>("sourceName")->text();
    }

    // Posted events are flushed after the click so that work the click queues has reached the
    // scene and the undo stack before the test asserts.
    static void Click(VYNBasicSourceSelect *dialog, QDialogButtonBox::StandardButton which)
    {
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(which)->click();
        QCoreApplication::sendPostedEvents();
    }

    // Fills the create-new choice and presses OK.
    static void CreateNew(VYNBasicSourceSelect *dialog, const QString &name, bool visible)
    {
        // The create-new radio button is not touched; this relies on it being checked by default,
        // which DialogListsVisibleSourcesOfTheTypeSorted confirms.
        dialog->findChild<QLineEdit *>("sourceName")->setText(name);
        dialog->findChild<QCheckBox *>("sourceVisible")->setChecked(visible);
        Click(dialog, QDialogButtonBox::Ok);
    }

    // Picks an existing source and presses OK.
    static void PickExisting(VYNBasicSourceSelect *dialog, const QString &name, bool visible)
    {
        dialog->findChild<QRadioButton *>("selectExisting")->setChecked(true);
        auto *list = dialog->findChild<QListWidget *>("sourceList");
        QList<QListWidgetItem *> rows = list->findItems(name, Qt::MatchExactly);
        // When the name is not in the list, no row becomes current and OK is pressed with nothing
        // chosen, which AddExistingWithoutChoiceStaysOpen relies on.
        if (!rows.isEmpty())
            list->setCurrentItem(rows.first());
        dialog->findChild<QCheckBox *>("sourceVisible")->setChecked(visible);
        Click(dialog, QDialogButtonBox::Ok);
    }

    // Whether a command was pushed is read from the enabled state of the main window's undo
    // action.
    bool UndoAvailable() const { return Form()->actionMainUndo->isEnabled(); }

    // The callback overwrites the pointer on each item and returns true to keep going, so the
    // result is the last item enumerated, which these tests treat as the top one. An empty scene
    // gives null.
    static vyn_sceneitem_t *TopItem(vyn_scene_t *scene)
    {
        vyn_sceneitem_t *top = nullptr;
        vyn_scene_enum_items(
            scene,
            [](vyn_scene_t *, vyn_sceneitem_t *item, void *param) {
                *static_cast<vyn_sceneitem_t **>(param) = item;
                return true;
            },
            &top);
        return top;
    }

    // False for an empty scene as well, so tests check Items() separately when that matters.
    static bool TopItemVisible(vyn_scene_t *scene)
    {
        vyn_sceneitem_t *top = TopItem(scene);
        return top && vyn_sceneitem_visible(top);
    }

    // Null when no properties window has been opened under the main window.
    VYNBasicProperties *PropertiesWindow() const { return window->findChild<VYNBasicProperties *>(); }
};

TEST_F(AddSourceTest, AddMenuListsUsableTypesSortedWithSceneGroupAndDeprecated)
{
    // Distinct solid icons, so the cache-key checks below can only pass if the menu takes the
    // window's own icons.
    window->SetSceneIcon(SolidIcon(Qt::red));
    window->SetGroupIcon(SolidIcon(Qt::green));

    // The caller owns the returned menu, so it is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(window->CreateAddSourcePopupMenu());
    ASSERT_TRUE(menu);

    // Case-sensitive order puts capitals first; disabled types are left out,
    // even when they are deprecated too.
    EXPECT_EQ(Texts(menu.get()),
              (QStringList{"Alpha", "Camera", "Image", "Microphone", "Quiet", QTStr("Basic.Scene"),
                           "Scene editing test input", "alpha", "-", QTStr("Group"), "-", QTStr("Deprecated")}));

    // Deprecated types sit in a sub-menu found by its title; only the enabled deprecated type
    // appears there.
    QMenu *deprecated = SubMenu(menu.get(), "Deprecated");
    ASSERT_TRUE(deprecated);
    EXPECT_EQ(Texts(deprecated), QStringList{"Old Capture"});
    // Each entry's data holds the type id that is handed to AddSource when the entry is chosen.
    EXPECT_EQ(Find(deprecated, "Old Capture")->data().toString(), "as_old");

    QAction *scene = Find(menu.get(), QTStr("Basic.Scene"));
    QAction *group = Find(menu.get(), QTStr("Group"));
    EXPECT_EQ(scene->data().toString(), "scene");
    EXPECT_EQ(group->data().toString(), "group");
    EXPECT_EQ(Find(menu.get(), "Camera")->data().toString(), "as_camera");
    EXPECT_EQ(scene->icon().cacheKey(), window->GetSceneIcon().cacheKey());
    EXPECT_EQ(group->icon().cacheKey(), window->GetGroupIcon().cacheKey());
}

TEST_F(AddSourceTest, AddMenuWithoutDeprecatedTypesEndsWithGroup)
{
    // With the only deprecated type disabled, both the sub-menu and the separator before it
    // disappear, leaving one "-" ahead of Group.
    vyn_enable_source_type("as_old", false);

    std::unique_ptr<QMenu> menu(window->CreateAddSourcePopupMenu());
    ASSERT_TRUE(menu);
    QStringList texts = Texts(menu.get());
    EXPECT_EQ(texts.last(), QTStr("Group"));
    EXPECT_EQ(texts.count("-"), 1);
    EXPECT_FALSE(SubMenu(menu.get(), "Deprecated"));
}

TEST_F(AddSourceTest, AddMenuIsNullWithoutUsableType)
{
    const char *id;
    // Every registered input type is disabled; the enumeration stops when vyn_enum_input_types
    // returns false.
    for (size_t i = 0; vyn_enum_input_types(i, &id); i++)
        vyn_enable_source_type(id, false);

    // With nothing to offer, no menu is built, so callers have to handle a null menu.
    EXPECT_EQ(window->CreateAddSourcePopupMenu(), nullptr);
}

TEST_F(AddSourceTest, AddSourceButtonWithoutSceneExplains)
{
    // No scene has been added, so Add shows a help box instead of the dialog; the watcher collects
    // the titles and texts of the boxes shown.
    vyn_test::ModalWatcher watcher;
    Form()->actionAddSource->trigger();

    EXPECT_EQ(watcher.Titles(), QStringList{QTStr("Basic.Main.AddSourceHelp.Title")});
    EXPECT_EQ(watcher.Texts(), QStringList{QTStr("Basic.Main.AddSourceHelp.Text")});
}

TEST_F(AddSourceTest, ChoosingAMenuEntryRunsTheDialogForItsType)
{
    AddScene("Scene");
    std::unique_ptr<QMenu> menu(window->CreateAddSourcePopupMenu());
    ASSERT_TRUE(menu);

    QString proposed;
    // The callback only reads the proposed name, and the scene is still empty afterwards, so the
    // dialog ends without adding anything.
    vyn_test::ModalWatcher watcher(nullptr, [&](QDialog *dialog) {
        if (auto *select = qobject_cast<VYNBasicSourceSelect *>(dialog))
            proposed = ProposedName(select);
        return false;
    });
    Find(menu.get(), "Microphone")->trigger();

    // The proposal is the menu entry's display name, "Microphone", not the type id.
    EXPECT_EQ(proposed, "Microphone");
    EXPECT_TRUE(Items(window->GetCurrentScene()).empty());
}

TEST_F(AddSourceTest, PropertiesOpenOnlyForNewSourcesThatWantThem)
{
    vyn_scene_t *scene = AddScene("Scene");
    VYNSource existing = Create("as_image", "Existing image");

    enum class Choice { CreateNew, PickExisting, Cancel };
    struct Case {
        const char *id;
        Choice choice;
        bool properties;
    } cases[] = {
        {"as_image", Choice::CreateNew, true},     {"as_quiet", Choice::CreateNew, false},
        {"as_alpha", Choice::CreateNew, false},    {"group", Choice::CreateNew, false},
        {"as_image", Choice::PickExisting, false}, {"as_image", Choice::Cancel, false},
    };

    for (const Case &c : cases) {
        // Failures are labelled with the type id and the choice's enum number, for example
        // "as_image choice 1" for PickExisting.
        SCOPED_TRACE(std::string(c.id) + " choice " + std::to_string(int(c.choice)));
        size_t before = Items(scene).size();
        bool handled = false;
        vyn_test::ModalWatcher watcher(nullptr, [&](QDialog *dialog) {
            auto *select = qobject_cast<VYNBasicSourceSelect *>(dialog);
            // handled makes the callback answer only the first select dialog; any later dialog
            // gets false.
            if (!select || handled)
                return false;
            handled = true;
            if (c.choice == Choice::CreateNew)
                CreateNew(select, QString("New %1").arg(c.id), true);
            else if (c.choice == Choice::PickExisting)
                PickExisting(select, "Existing image", true);
            else
                Click(select, QDialogButtonBox::Cancel);
            return true;
        });
        window->AddSource(c.id);
        // Posted events are flushed so that a properties window queued by the addition exists
        // before it is looked for.
        QCoreApplication::sendPostedEvents();

        // Picking "Existing image" also adds one item, because that source was created but never
        // placed in the scene.
        EXPECT_EQ(Items(scene).size(), before + (c.choice == Choice::Cancel ? 0 : 1));
        VYNBasicProperties *properties = PropertiesWindow();
        EXPECT_EQ(properties != nullptr, c.properties);
        // The properties window is deleted so the next case starts with none; when none opened,
        // this deletes a null pointer, which does nothing.
        delete properties;
    }
}

TEST_F(AddSourceTest, EmptyOrNullTypeIdDoesNothing)
{
    AddScene("Scene");
    vyn_test::ModalWatcher watcher;
    // A null id and an empty id both return before any dialog or message box appears.
    window->AddSource(nullptr);
    window->AddSource("");
    EXPECT_TRUE(watcher.Titles().isEmpty());
    EXPECT_FALSE(window->findChild<VYNBasicSourceSelect *>());
}

TEST_F(AddSourceTest, DialogProposesTheFirstFreeName)
{
    AddScene("Scene");
    struct Case {
        std::vector<const char *> taken;
        const char *proposed;
    } cases[] = {
        {{}, "Alpha"},
        {{"Alpha", "Alpha 2", "Alpha 3"}, "Alpha 4"},
        {{"Alpha 2"}, "Alpha"},
        {{"Alpha"}, "Alpha 2"},
    };

    for (const Case &c : cases) {
        std::vector<VYNSource> sources;
        for (const char *name : c.taken)
            sources.push_back(Create("as_image", name));
        auto dialog = Dialog("as_alpha");
        EXPECT_EQ(ProposedName(dialog.get()), c.proposed);
        // The names are removed so the next case starts with none taken.
        for (VYNSource &source : sources)
            vyn_source_remove(source);
    }
}

TEST_F(AddSourceTest, DialogListsVisibleSourcesOfTheTypeSorted)
{
    AddScene("Scene");
    VYNSource hiddenOther = Create("as_image", "A hidden image");
    vyn_source_set_hidden(hiddenOther, true);
    VYNSource zed = Create("as_alpha", "Zed");
    VYNSource hidden = Create("as_alpha", "Hidden");
    vyn_source_set_hidden(hidden, true);
    VYNSource bob = Create("as_alpha", "Bob");
    VYNSource other = Create("as_image", "Other type");
    VYNSource amy = Create("as_alpha", "Amy");

    auto dialog = Dialog("as_alpha");
    // Hidden sources and sources of other types are left out, and the rest are sorted by name:
    // created as Zed, Bob, Amy, they list as Amy, Bob, Zed.
    EXPECT_EQ(Listed(dialog.get()), (QStringList{"Amy", "Bob", "Zed"}));
    EXPECT_TRUE(dialog->findChild<QRadioButton *>("createNew")->isChecked());
    // The list stays disabled until select-existing is chosen.
    EXPECT_FALSE(dialog->findChild<QListWidget *>("sourceList")->isEnabled());
}

TEST_F(AddSourceTest, SceneTypeOffersOnlyOtherScenes)
{
    AddScene("Scene C", false);
    AddScene("Scene A", false);
    AddScene("Scene B");

    auto dialog = Dialog("scene");
    // The scene being edited, Scene B, is left out, and the other scenes are sorted by name.
    EXPECT_EQ(Listed(dialog.get()), (QStringList{"Scene A", "Scene C"}));
    // A scene can only be added by picking an existing one, so create-new and the name field are
    // disabled and select-existing starts checked.
    EXPECT_FALSE(dialog->findChild<QRadioButton *>("createNew")->isEnabled());
    EXPECT_FALSE(dialog->findChild<QLineEdit *>("sourceName")->isEnabled());
    EXPECT_TRUE(dialog->findChild<QRadioButton *>("selectExisting")->isChecked());
    EXPECT_TRUE(dialog->findChild<QListWidget *>("sourceList")->isEnabled());
}

TEST_F(AddSourceTest, GroupTypeOffersGroupsNotInTheScene)
{
    vyn_scene_t *other = AddScene("Other", false);
    vyn_scene_t *scene = AddScene("Scene");
    ASSERT_TRUE(vyn_scene_add_group(scene, "Here"));
    ASSERT_TRUE(vyn_scene_add_group(other, "Elsewhere"));
    // Posted events are flushed so the window has seen both new groups before the dialog lists
    // them.
    QCoreApplication::sendPostedEvents();

    auto dialog = Dialog("group");
    // "Here" is already in the scene being edited, so only the group placed in another scene is
    // offered.
    EXPECT_EQ(Listed(dialog.get()), QStringList{"Elsewhere"});
}

TEST_F(AddSourceTest, CreatingANewSourceIsUndoneAndRedoneWithItsItemId)
{
    vyn_scene_t *other = AddScene("Other", false);
    vyn_scene_t *scene = AddScene("Scene");

    auto dialog = Dialog("as_alpha");
    // Created with visible false, so the item must come back hidden after redo as well.
    CreateNew(dialog.get(), "My Alpha", false);
    ASSERT_EQ(dialog->result(), QDialog::Accepted);
    ASSERT_TRUE(dialog->createdSource);
    EXPECT_STREQ(vyn_source_get_name(dialog->createdSource), "My Alpha");
    EXPECT_EQ(Items(scene), std::vector<std::string>{"My Alpha"});
    EXPECT_FALSE(TopItemVisible(scene));
    int64_t itemId = 0;
    {
        VYNSceneItemAutoRelease item = vyn_scene_sceneitem_from_source(scene, dialog->createdSource);
        itemId = vyn_sceneitem_get_id(item);
    }
    // The dialog is destroyed before undo and redo, so the recorded command must work without it.
    dialog.reset();

    // Shown elsewhere since: undo takes it out of every scene.
    VYNSourceAutoRelease created = vyn_get_source_by_name("My Alpha");
    AddToScene(other, created);
    // The test's own reference is dropped before the undo.
    created = nullptr;
    // Whatever row 0 holds, undo and redo must both leave scene as the current scene.
    scenes->setCurrentRow(0);

    window->UndoStack().undo();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(Exists("My Alpha"));
    EXPECT_TRUE(Items(scene).empty());
    EXPECT_TRUE(Items(other).empty());
    EXPECT_EQ(window->GetCurrentScene().Get(), scene);

    scenes->setCurrentRow(0);
    window->UndoStack().redo();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window->GetCurrentScene().Get(), scene);
    EXPECT_EQ(Items(scene), std::vector<std::string>{"My Alpha"});
    EXPECT_FALSE(TopItemVisible(scene));
    VYNSourceAutoRelease recreated = vyn_get_source_by_name("My Alpha");
    VYNSceneItemAutoRelease item = vyn_scene_sceneitem_from_source(scene, recreated);
    // Redo restores the same item id, not just an item with the same name.
    EXPECT_EQ(vyn_sceneitem_get_id(item), itemId);
}

TEST_F(AddSourceTest, RefusedNamesKeepTheDialogOpen)
{
    vyn_scene_t *scene = AddScene("Scene");
    VYNSource taken = Create("as_image", "Taken");

    struct Case {
        const char *name;
        const char *title;
        const char *text;
    } cases[] = {
        {"", "NoNameEntered.Title", "NoNameEntered.Text"},
        {"Taken", "NameExists.Title", "NameExists.Text"},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto dialog = Dialog("as_alpha");
        vyn_test::ModalWatcher watcher;
        CreateNew(dialog.get(), c.name, true);
        EXPECT_EQ(watcher.Titles(), QStringList{QTStr(c.title)});
        EXPECT_EQ(watcher.Texts(), QStringList{QTStr(c.text)});
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(dialog->createdSource);
        EXPECT_TRUE(Items(scene).empty());
        EXPECT_FALSE(UndoAvailable());
    }
}

TEST_F(AddSourceTest, NameOfBlanksIsAccepted)
{
    vyn_scene_t *scene = AddScene("Scene");
    auto dialog = Dialog("as_alpha");
    // A name made only of spaces is not treated as empty; it is accepted and used exactly as
    // typed.
    CreateNew(dialog.get(), "   ", true);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Items(scene), std::vector<std::string>{"   "});
}

TEST_F(AddSourceTest, AddingAnExistingSourceShowsItAgainAndUndoTakesThatItem)
{
    vyn_scene_t *scene = AddScene("Scene");
    VYNSource shared = Create("as_alpha", "Shared");
    // The source is already shown once, so picking it adds a second item of the same source.
    AddToScene(scene, shared);

    auto dialog = Dialog("as_alpha");
    PickExisting(dialog.get(), "Shared", false);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->createdSource);
    EXPECT_EQ(Items(scene), (std::vector<std::string>{"Shared", "Shared"}));
    // The new item is hidden, as the dialog's visibility box asked.
    EXPECT_FALSE(TopItemVisible(scene));
    dialog.reset();

    // Another item goes on top meanwhile; undo still takes the added one.
    VYNSource later = Create("as_alpha", "Later");
    AddToScene(scene, later);
    ASSERT_EQ(Items(scene), (std::vector<std::string>{"Shared", "Shared", "Later"}));

    window->UndoStack().undo();
    QCoreApplication::sendPostedEvents();
    // Undo removes the added hidden item, not "Later", which is now on top; the source survives
    // because its first item remains.
    EXPECT_EQ(Items(scene), (std::vector<std::string>{"Shared", "Later"}));
    EXPECT_TRUE(Exists("Shared"));
    EXPECT_TRUE(Exists("Later"));
    // Every remaining item being visible shows that the hidden item added by the dialog is the one
    // that went.
    vyn_scene_enum_items(
        scene,
        [](vyn_scene_t *, vyn_sceneitem_t *item, void *) {
            EXPECT_TRUE(vyn_sceneitem_visible(item)) << vyn_source_get_name(vyn_sceneitem_get_source(item));
            return true;
        },
        nullptr);

    // Redo shows it again, hidden, and a second undo finds it once more
    // wherever it was moved.
    window->UndoStack().redo();
    QCoreApplication::sendPostedEvents();
    // Redo puts the item back on top, above "Later".
    EXPECT_EQ(Items(scene), (std::vector<std::string>{"Shared", "Later", "Shared"}));
    EXPECT_FALSE(TopItemVisible(scene));

    vyn_sceneitem_t *top = TopItem(scene);
    ASSERT_TRUE(top);
    // The redone item is moved to the bottom before the second undo.
    vyn_sceneitem_set_order(top, VYN_ORDER_MOVE_BOTTOM);
    window->UndoStack().undo();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Items(scene), (std::vector<std::string>{"Shared", "Later"}));
    // The top item is now "Later" and visible again, so the item removed was the hidden one at the
    // bottom.
    EXPECT_TRUE(TopItemVisible(scene));
}

TEST_F(AddSourceTest, RefusedExistingAddRecordsNoUndo)
{
    // B holds A, so A cannot hold B.
    vyn_scene_t *b = AddScene("Scene B", false);
    vyn_scene_t *a = AddScene("Scene A");
    // Scene B holds Scene A's source, so adding B into A would make a loop.
    AddToScene(b, vyn_scene_get_source(a));
    VYNSource keep = Create("as_alpha", "Keep");
    AddToScene(a, keep);
    // The stack is cleared so UndoAvailable reflects only what the dialog records.
    window->UndoStack().clear();

    auto dialog = Dialog("scene");
    PickExisting(dialog.get(), "Scene B", true);
    // The dialog still closes as accepted, even though the scene is unchanged.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(Items(a), std::vector<std::string>{"Keep"});
    EXPECT_FALSE(UndoAvailable());

    // An undo of a previous command must not take the unrelated item.
    window->UndoStack().undo();
    EXPECT_EQ(Items(a), std::vector<std::string>{"Keep"});
}

TEST_F(AddSourceTest, AddExistingWithoutChoiceStaysOpen)
{
    vyn_scene_t *scene = AddScene("Scene");
    VYNSource source = Create("as_alpha", "Listed");
    auto dialog = Dialog("as_alpha");
    // "Not listed" matches no row, so no source is chosen and the dialog does not accept.
    PickExisting(dialog.get(), "Not listed", true);
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(Items(scene).empty());
}

TEST_F(AddSourceTest, CancelAddsNothing)
{
    vyn_scene_t *scene = AddScene("Scene");
    auto dialog = Dialog("as_alpha");
    Click(dialog.get(), QDialogButtonBox::Cancel);
    // Cancel rejects the dialog, creates no source and records no undo step.
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->createdSource);
    EXPECT_TRUE(Items(scene).empty());
    EXPECT_FALSE(UndoAvailable());
}

TEST_F(AddSourceTest, TypesThatMonitorByDefaultAreMonitoredOnly)
{
    AddScene("Scene");
    struct Case {
        const char *id;
        vyn_monitoring_type expected;
    } cases[] = {{"as_mic", VYN_MONITORING_TYPE_MONITOR_ONLY}, {"as_camera", VYN_MONITORING_TYPE_NONE}};
    for (const Case &c : cases) {
        auto dialog = Dialog(c.id);
        // The type id doubles as the new source's name, so the two cases do not clash.
        CreateNew(dialog.get(), c.id, true);
        ASSERT_TRUE(dialog->createdSource);
        EXPECT_EQ(vyn_source_get_monitoring_type(dialog->createdSource), c.expected) << c.id;
    }
}

TEST_F(AddSourceTest, ListFollowsSourcesOfItsTypeAddedAndRemoved)
{
    AddScene("Scene");
    VYNSource first = Create("as_alpha", "Mid");
    auto dialog = Dialog("as_alpha");

    VYNSource added = Create("as_alpha", "Early");
    VYNSource otherType = Create("as_image", "Image");
    // The slots are called by name through the meta-object, as the source signals would call them.
    // The other type's source is ignored, and "Early" sorts ahead of "Mid".
    QMetaObject::invokeMethod(dialog.get(), "SourceAdded", Q_ARG(VYNSource, added));
    QMetaObject::invokeMethod(dialog.get(), "SourceAdded", Q_ARG(VYNSource, otherType));
    EXPECT_EQ(Listed(dialog.get()), (QStringList{"Early", "Mid"}));

    // Removal matches the name without regard to case.
    vyn_source_set_name(first, "MID");
    QMetaObject::invokeMethod(dialog.get(), "SourceRemoved", Q_ARG(VYNSource, first));
    EXPECT_EQ(Listed(dialog.get()), QStringList{"Early"});
    // Removing a source of another type leaves the list unchanged.
    QMetaObject::invokeMethod(dialog.get(), "SourceRemoved", Q_ARG(VYNSource, otherType));
    EXPECT_EQ(Listed(dialog.get()), QStringList{"Early"});
}

TEST_F(AddSourceTest, NewSourceNamesSkipTakenNames)
{
    VYNSource base = Create("as_alpha", "Mic");
    VYNSource second = Create("as_alpha", "Mic 2");
    VYNSource paren = Create("as_alpha", "Mic (2)");

    struct Case {
        const char *name;
        const char *format;
        const char *expected;
    } cases[] = {
        {"Free", "%s %d", "Free"},
        {"Mic", "%s %d", "Mic 3"},
        {"Mic", "%s (%d)", "Mic (3)"},
        {"Mic 2", "%s %d", "Mic 2 2"},
    };
    for (const Case &c : cases) {
        // The name comes back in a BPtr, which releases it with bfree.
        BPtr<char> name = get_new_source_name(c.name, c.format);
        EXPECT_STREQ(name, c.expected) << c.name << " " << c.format;
    }
}

TEST_F(AddSourceTest, PasteAddsTheCopiedItemOrADuplicate)
{
    vyn_scene_t *scene = AddScene("Scene");
    VYNSource source = Create("as_alpha", "Copied", 100, 50);

    VYNBasic::SourceCopyInfo info;
    // The copy keeps only a weak reference, so it does not keep the source alive.
    info.weak_source = VYNGetWeakRef(source);
    info.visible = false;
    vec2_set(&info.transform.pos, 12.0f, 34.0f);
    vec2_set(&info.transform.scale, 2.0f, 3.0f);
    info.transform.bounds_type = VYN_BOUNDS_NONE;
    info.crop = {1, 2, 3, 4};
    info.blend_method = VYN_BLEND_METHOD_SRGB_OFF;
    info.blend_mode = VYN_BLEND_MULTIPLY;

    // false adds the same source again; true duplicates it under the next free name, "Copied 2".
    VYNBasicSourceSelect::SourcePaste(info, false);
    VYNBasicSourceSelect::SourcePaste(info, true);
    EXPECT_EQ(Items(scene), (std::vector<std::string>{"Copied", "Copied 2"}));

    // Both items get the copied transform, crop, blending and hidden state.
    for (const char *name : {"Copied", "Copied 2"}) {
        SCOPED_TRACE(name);
        VYNSourceAutoRelease pasted = vyn_get_source_by_name(name);
        VYNSceneItemAutoRelease item = vyn_scene_sceneitem_from_source(scene, pasted);
        ASSERT_TRUE(item);
        vyn_transform_info transform = {};
        vyn_sceneitem_get_info(item, &transform);
        EXPECT_FLOAT_EQ(transform.pos.x, 12.0f);
        EXPECT_FLOAT_EQ(transform.scale.y, 3.0f);
        vyn_sceneitem_crop crop = {};
        vyn_sceneitem_get_crop(item, &crop);
        EXPECT_EQ(crop.left, 1);
        EXPECT_EQ(crop.bottom, 4);
        EXPECT_EQ(vyn_sceneitem_get_blending_method(item), VYN_BLEND_METHOD_SRGB_OFF);
        EXPECT_EQ(vyn_sceneitem_get_blending_mode(item), VYN_BLEND_MULTIPLY);
        EXPECT_FALSE(vyn_sceneitem_visible(item));
    }

    // A copy whose source has gone pastes nothing.
    vyn_source_remove(source);
    source = nullptr;
    // Posted events are flushed so the removal is processed before the paste.
    QCoreApplication::sendPostedEvents();
    size_t before = Items(scene).size();
    // The weak reference no longer resolves, so the paste adds no item.
    VYNBasicSourceSelect::SourcePaste(info, false);
    EXPECT_EQ(Items(scene).size(), before);
}
