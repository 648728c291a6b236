// A scene's override transition and the show and hide transitions of scene
// items: the menus that set them, copy and paste, and undo.

#include "transitions_fixture.hpp"

#include <QMenu>
#include <QSpinBox>

namespace
{

// Returns the first action whose text matches exactly, or null; tests that trigger the result
// directly assume the entry exists.
QAction *Entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The texts of the checked actions in menu order, which shows the transition the menu marks as
// current.
QStringList Checked(QMenu *menu)
{
    QStringList checked;
    for (QAction *action : menu->actions())
        if (action->isChecked())
            checked << action->text();
    return checked;
}

// The wrapper releases the created source's reference on return; callers keep only the returned
// item.
vyn_sceneitem_t *AddItem(vyn_source_t *scene, const char *name)
{
    VYNSourceAutoRelease source = vyn_source_create("color_source", name, nullptr, nullptr);
    return vyn_scene_add(vyn_scene_from_source(scene), source);
}

} // namespace

class ItemTransitionsTest : public TransitionsTest
{
protected:
    // Undoes entries until none is left; their number.
    int UndoAll()
    {
        int undone = 0;
        // The cap of 100 ends the loop even if undo never turns the action off; the returned count
        // lets tests check exactly how many entries were recorded.
        while (window->ui->actionMainUndo->isEnabled() && undone < 100) {
            Undo().undo();
            undone++;
        }
        return undone;
    }
};

TEST_F(ItemTransitionsTest, TheOverrideMenuShowsAndWritesTheEditedScenesOverride)
{
    vyn_source_t *a = AddScene("A");
    window->SetCurrentScene(VYNSource(a), true);

    std::unique_ptr<QMenu> menu(window->CreatePerSceneTransitionMenu());
    EXPECT_EQ(menu->title(), QTStr("TransitionOverride"));
    EXPECT_EQ(Checked(menu.get()), QStringList({QTStr("None")}));
    auto *duration = menu->findChild<QSpinBox *>();
    ASSERT_NE(duration, nullptr);
    EXPECT_EQ(duration->value(), 300);

    Entry(menu.get(), "Cut")->trigger();
    duration->setValue(1500);
    // The settings are read back after the menu changes, so the menu writes the override into the
    // scene's private settings at once.
    VYNDataAutoRelease settings = vyn_source_get_private_settings(a);
    EXPECT_STREQ(vyn_data_get_string(settings, "transition"), "Cut");
    EXPECT_EQ(vyn_data_get_int(settings, "transition_duration"), 1500);

    std::unique_ptr<QMenu> again(window->CreatePerSceneTransitionMenu());
    EXPECT_EQ(Checked(again.get()), QStringList({"Cut"}));
    EXPECT_EQ(again->findChild<QSpinBox *>()->value(), 1500);

    // A renamed transition leaves the override behind: the scene switches
    // with the selected transition again.
    vyn_source_set_name(CutTransition(), "Hard Cut");
    // The transitions list entry at index 1 is renamed too, so the list matches the source's new
    // name.
    window->ui->transitions->setItemText(1, "Hard Cut");
    EXPECT_STREQ(vyn_data_get_string(settings, "transition"), "Cut");
    EXPECT_EQ(window->GetOverrideTransition(VYNSource(a)).Get(), nullptr);

    // "None" writes an empty transition name instead of removing the key.
    Entry(again.get(), QTStr("None"))->trigger();
    EXPECT_STREQ(vyn_data_get_string(settings, "transition"), "");
}

TEST_F(ItemTransitionsTest, ChoosingAShowTransitionCreatesOneNamedAfterTheSourceWithUndo)
{
    vyn_source_t *a = AddScene("A");
    window->SetCurrentScene(VYNSource(a), true);
    vyn_sceneitem_t *item = AddItem(a, "Logo");
    vyn_sceneitem_select(item, true);
    // The main duration box sets the duration the show-transition menu starts with and the
    // duration the new transition gets.
    window->ui->transitionDuration->setValue(800);

    {
        std::unique_ptr<QMenu> menu(window->CreateVisibilityTransitionMenu(true));
        EXPECT_EQ(menu->title(), QTStr("ShowTransition"));
        EXPECT_EQ(Checked(menu.get()), QStringList({QTStr("None")}));
        EXPECT_EQ(menu->findChild<QSpinBox *>()->value(), 800);
        // Copy and Paste stay off while the item has no show transition and nothing has been
        // copied.
        EXPECT_FALSE(Entry(menu.get(), QTStr("Copy"))->isEnabled());
        EXPECT_FALSE(Entry(menu.get(), QTStr("Paste"))->isEnabled());

        // "None" on an item without a show transition changes nothing.
        Entry(menu.get(), QTStr("None"))->trigger();
        EXPECT_FALSE(window->ui->actionMainUndo->isEnabled());

        // Choosing a type creates a new transition of it, named after the item plus the menu's
        // title, and records one undo entry.
        Entry(menu.get(), "Fade")->trigger();
    }

    vyn_source_t *show = vyn_sceneitem_get_transition(item, true);
    ASSERT_NE(show, nullptr);
    EXPECT_STREQ(vyn_source_get_id(show), "fade_transition");
    EXPECT_EQ(QString::fromUtf8(vyn_source_get_name(show)), "Logo " + QTStr("ShowTransition"));
    EXPECT_EQ(vyn_sceneitem_get_transition_duration(item, true), 800u);
    // Only the show side is set; the hide side of the same item stays empty.
    EXPECT_EQ(vyn_sceneitem_get_transition(item, false), nullptr);
    EXPECT_EQ(window->ui->actionMainUndo->text(),
              QTStr("Undo.Item.Undo").arg(QTStr("Undo.ShowTransition").arg("Logo")));

    {
        // The same type again keeps the transition and records nothing; the
        // duration box records nothing either.
        std::unique_ptr<QMenu> menu(window->CreateVisibilityTransitionMenu(true));
        EXPECT_EQ(Checked(menu.get()), QStringList({"Fade"}));
        Entry(menu.get(), "Fade")->trigger();
        EXPECT_EQ(vyn_sceneitem_get_transition(item, true), show);
        menu->findChild<QSpinBox *>()->setValue(1000);
        EXPECT_EQ(vyn_sceneitem_get_transition_duration(item, true), 1000u);
    }
    // The single recorded entry is the Fade choice; undoing it removes the transition, including
    // the later duration change.
    EXPECT_EQ(UndoAll(), 1);
    EXPECT_EQ(vyn_sceneitem_get_transition(item, true), nullptr);

    Undo().redo();
    ASSERT_NE(vyn_sceneitem_get_transition(item, true), nullptr);
    // Redo builds the transition again, so it is checked by type rather than against the earlier
    // pointer.
    EXPECT_STREQ(vyn_source_get_id(vyn_sceneitem_get_transition(item, true)), "fade_transition");
}

TEST_F(ItemTransitionsTest, ATransitionWithPropertiesOpensThemWhenChosenAndFromItsMenu)
{
    vyn_source_t *a = AddScene("A");
    window->SetCurrentScene(VYNSource(a), true);
    vyn_sceneitem_t *item = AddItem(a, "Logo");
    vyn_sceneitem_select(item, true);

    // Fade has no properties: no window, no menu entry.
    {
        std::unique_ptr<QMenu> menu(window->CreateVisibilityTransitionMenu(false));
        Entry(menu.get(), "Fade")->trigger();
    }
    // Choosing Fade opened no properties window.
    EXPECT_FALSE(PropertiesWindow());
    {
        std::unique_ptr<QMenu> menu(window->CreateVisibilityTransitionMenu(false));
        EXPECT_EQ(Entry(menu.get(), QTStr("Properties")), nullptr);
    }

    // A type with properties opens its window at once, on the new transition.
    const char *type = "fade_to_color_transition";
    // Menu entries are labelled by the type's display name, so the entry is looked up by that name
    // rather than by the type id.
    QString typeName = QString::fromUtf8(vyn_source_get_display_name(type));
    {
        std::unique_ptr<QMenu> menu(window->CreateVisibilityTransitionMenu(false));
        Entry(menu.get(), typeName)->trigger();
    }
    vyn_source_t *hide = vyn_sceneitem_get_transition(item, false);
    ASSERT_NE(hide, nullptr);
    EXPECT_STREQ(vyn_source_get_id(hide), type);
    ASSERT_TRUE(PropertiesWindow());
    EXPECT_TRUE(PropertiesWindow()->windowTitle().contains(QString::fromUtf8(vyn_source_get_name(hide))))
        << PropertiesWindow()->windowTitle().toStdString();
    PropertiesWindow()->close();
    // Runs the closed window's deferred deletion now, so PropertiesWindow reports none before the
    // next step.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(PropertiesWindow());

    // Its menu now has "Properties", which opens the same transition.
    {
        std::unique_ptr<QMenu> menu(window->CreateVisibilityTransitionMenu(false));
        QAction *properties = Entry(menu.get(), QTStr("Properties"));
        ASSERT_NE(properties, nullptr);
        properties->trigger();
    }
    ASSERT_TRUE(PropertiesWindow());
    EXPECT_TRUE(PropertiesWindow()->windowTitle().contains(QString::fromUtf8(vyn_source_get_name(hide))));
    PropertiesWindow()->close();
}

TEST_F(ItemTransitionsTest, APastedHideTransitionGivesEverySelectedItemItsOwnCopy)
{
    vyn_source_t *a = AddScene("A");
    window->SetCurrentScene(VYNSource(a), true);
    vyn_sceneitem_t *source = AddItem(a, "One");
    vyn_sceneitem_t *targets[] = {AddItem(a, "Two"), AddItem(a, "Three"), AddItem(a, "Four")};

    vyn_sceneitem_select(source, true);
    {
        std::unique_ptr<QMenu> menu(window->CreateVisibilityTransitionMenu(false));
        Entry(menu.get(), "Cut")->trigger();
    }
    vyn_source_t *hide = vyn_sceneitem_get_transition(source, false);
    ASSERT_NE(hide, nullptr);
    {
        std::unique_ptr<QMenu> menu(window->CreateVisibilityTransitionMenu(false));
        ASSERT_TRUE(Entry(menu.get(), QTStr("Copy"))->isEnabled());
        Entry(menu.get(), QTStr("Copy"))->trigger();
    }
    // Clears the undo history so that the later count covers only the paste.
    Undo().clear();

    vyn_sceneitem_select(source, false);
    for (vyn_sceneitem_t *target : targets)
        vyn_sceneitem_select(target, true);
    {
        // A copied hide transition can be pasted as a show transition too;
        // here it goes to the hide side.
        std::unique_ptr<QMenu> menu(window->CreateVisibilityTransitionMenu(false));
        ASSERT_TRUE(Entry(menu.get(), QTStr("Paste"))->isEnabled());
        // One paste hands each of the three selected items a transition of its own.
        Entry(menu.get(), QTStr("Paste"))->trigger();
    }

    std::vector<vyn_source_t *> pasted;
    for (vyn_sceneitem_t *target : targets) {
        vyn_source_t *copy = vyn_sceneitem_get_transition(target, false);
        ASSERT_NE(copy, nullptr);
        // Each copy is a new source with the original's name and type, and none is shared between
        // the targets.
        EXPECT_NE(copy, hide);
        EXPECT_STREQ(vyn_source_get_name(copy), vyn_source_get_name(hide));
        EXPECT_STREQ(vyn_source_get_id(copy), "cut_transition");
        EXPECT_EQ(std::find(pasted.begin(), pasted.end(), copy), pasted.end());
        pasted.push_back(copy);
    }
    // The paste records one undo entry per target item: three here.
    EXPECT_EQ(UndoAll(), 3);
    for (vyn_sceneitem_t *target : targets)
        EXPECT_EQ(vyn_sceneitem_get_transition(target, false), nullptr);

    // Once the copied transition is gone there is nothing to paste.
    vyn_sceneitem_set_transition(source, false, nullptr);
    std::unique_ptr<QMenu> menu(window->CreateVisibilityTransitionMenu(true));
    EXPECT_FALSE(Entry(menu.get(), QTStr("Paste"))->isEnabled());
}

TEST_F(ItemTransitionsTest, UndoDoesNothingOnceTheItemIsGone)
{
    vyn_source_t *a = AddScene("A");
    window->SetCurrentScene(VYNSource(a), true);
    vyn_sceneitem_t *item = AddItem(a, "Logo");
    vyn_sceneitem_select(item, true);
    {
        std::unique_ptr<QMenu> menu(window->CreateVisibilityTransitionMenu(true));
        Entry(menu.get(), "Fade")->trigger();
    }
    // The item is removed after its undo entry was recorded.
    vyn_sceneitem_remove(item);
    EXPECT_EQ(UndoAll(), 1);
    // Undo still consumes the single entry, and redo runs with the item gone; the test checks no
    // transition state afterwards.
    Undo().redo();
}
