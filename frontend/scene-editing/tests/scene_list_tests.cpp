// The scene list follows the engine's scenes and keeps the current scene.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListWidget>

#include <string>
#include <vector>

#include <util/config-file.h>
#include <vyn-frontend-api.h>
#include <vyn.hpp>

#include "main-window/window_basic_main.hpp"
#include "scene_editing_fixture.hpp"
#include "scene-editing/scene_tree.hpp"
#include "shell/vyn_app.hpp"
#include "log_capture.hpp"

// Records every frontend event delivered during a test, in order, on top of the scene-editing
// fixture.
class SceneListTest : public SceneEditingTest
{
protected:
    void SetUp() override
    {
        SceneEditingTest::SetUp();
        // Registered after the base setup, so events raised while the base fixture builds the
        // window are not recorded; the fixture itself is the callback data.
        vyn_frontend_add_event_callback(RecordEvent, this);
    }

    void TearDown() override
    {
        // Must pass the same callback and data as in SetUp, and runs before the base teardown so
        // events raised there are not recorded.
        vyn_frontend_remove_event_callback(RecordEvent, this);
        SceneEditingTest::TearDown();
    }

    // How many times one event was recorded; 0 if it never fired.
    int Count(vyn_frontend_event event) const { return int(std::count(events.begin(), events.end(), event)); }

    // Static so it can be passed as a plain C callback; data is the fixture registered in SetUp.
    static void RecordEvent(vyn_frontend_event event, void *data)
    {
        static_cast<SceneListTest *>(data)->events.push_back(event);
    }

    std::vector<vyn_frontend_event> events;
};

TEST_F(SceneListTest, NewScenesAreListedAtTheBottomWithTheirSceneAndSelectHotkey)
{
    vyn_test::LogCapture log;
    // Saving is made live before the scenes are added; the user log line and the two list-changed
    // events below depend on that (compare the quiet test that follows).
    LiveSaving();
    vyn_scene_t *first = NewScene("First");
    vyn_scene_t *second = NewScene("Second");

    ASSERT_EQ(Names(), (std::vector<std::string>{"First", "Second"}));
    // Each row's UserRole holds a VYNScene, compared by pointer with the scene that was created.
    EXPECT_EQ(List()->item(0)->data(Qt::UserRole).value<VYNScene>().Get(), first);
    EXPECT_EQ(List()->item(1)->data(Qt::UserRole).value<VYNScene>().Get(), second);
    EXPECT_TRUE(log.Contains("User added scene 'Second'"));
    EXPECT_EQ(Count(VYN_FE_SCENE_LIST_CHANGED), 2);

    bool found = false;
    // Visits every hotkey; the callback returns true to keep going and sets found when a
    // SelectScene hotkey is registered by a source.
    vyn_enum_hotkeys(
        [](void *param, vyn_hotkey_id, vyn_hotkey_t *key) {
            if (std::string(vyn_hotkey_get_name(key)) == "VYNBasic.SelectScene" &&
                vyn_hotkey_get_registerer_type(key) == VYN_HOTKEY_REGISTERER_SOURCE)
                *static_cast<bool *>(param) = true;
            return true;
        },
        &found);
    EXPECT_TRUE(found);
}

TEST_F(SceneListTest, ScenesAddedWhileACollectionLoadsAreListedQuietly)
{
    vyn_test::LogCapture log;
    // Saving is not live here, so the scene is listed but raises no user log line and no
    // list-changed event.
    NewScene("Quiet");
    EXPECT_EQ(Names(), std::vector<std::string>{"Quiet"});
    EXPECT_FALSE(log.Contains("User added scene"));
    EXPECT_EQ(Count(VYN_FE_SCENE_LIST_CHANGED), 0);
}

TEST_F(SceneListTest, RemovingASceneDropsItsItemAndTellsPlugins)
{
    LiveSaving();
    NewScene("Keep");
    vyn_scene_t *gone = NewScene("Gone");
    // Drops the events of the two additions so the count below covers only the removal.
    events.clear();

    vyn_test::LogCapture log;
    vyn_source_remove(vyn_scene_get_source(gone));
    // The list shows the removal only after posted events have run.
    QCoreApplication::sendPostedEvents();

    EXPECT_EQ(Names(), std::vector<std::string>{"Keep"});
    EXPECT_TRUE(log.Contains("User Removed scene 'Gone'"));
    EXPECT_EQ(Count(VYN_FE_SCENE_LIST_CHANGED), 1);
}

TEST_F(SceneListTest, SelectingARowMakesItsSceneCurrent)
{
    vyn_scene_t *a = NewScene("A");
    vyn_scene_t *b = NewScene("B");
    // Saving is made live and events cleared after both scenes exist, so only the row change is
    // measured.
    LiveSaving();
    events.clear();

    List()->setCurrentRow(1);

    VYNScene current = window->GetCurrentScene();
    EXPECT_EQ(current.Get(), b);
    EXPECT_EQ(window->GetCurrentSceneSource().Get(), vyn_scene_get_source(b));
    EXPECT_EQ(Count(VYN_FE_PREVIEW_SCENE_CHANGED), 1);

    // Removing the current scene makes the remaining one current; removing the last leaves no
    // current scene.
    vyn_source_remove(vyn_scene_get_source(b));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window->GetCurrentScene().Get(), a);
    vyn_source_remove(vyn_scene_get_source(a));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(window->GetCurrentScene());
}

TEST_F(SceneListTest, MovingTheCurrentSceneKeepsItCurrentAndRequestsNoSave)
{
    // startRow is the row selected before the move, expected the names afterwards, and currentRow
    // the row where that same scene ends up.
    struct Case {
        const char *what;
        int startRow;
        void (*move)(VYNBasic *);
        std::vector<std::string> expected;
        int currentRow;
    };
    // Moves at an edge leave the order alone; for example "to the top" from row 2 gives C, A, B
    // and the current row becomes 0.
    const Case cases[] = {
        {"up", 1, [](VYNBasic *w) { w->ChangeSceneIndex(true, -1, 0); }, {"B", "A", "C"}, 0},
        {"up at the top", 0, [](VYNBasic *w) { w->ChangeSceneIndex(true, -1, 0); }, {"A", "B", "C"}, 0},
        {"down at the bottom", 2, [](VYNBasic *w) { w->ChangeSceneIndex(true, 1, 2); }, {"A", "B", "C"}, 2},
        {"to the top", 2, [](VYNBasic *w) { w->MoveSceneToTop(); }, {"C", "A", "B"}, 0},
        {"to the bottom", 0, [](VYNBasic *w) { w->MoveSceneToBottom(); }, {"B", "C", "A"}, 2},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vyn_scene_t *a = NewScene("A");
        vyn_scene_t *b = NewScene("B");
        vyn_scene_t *cs = NewScene("C");
        vyn_scene_t *scenes[] = {a, b, cs};
        List()->setCurrentRow(c.startRow);
        // Saving is made live and the changed flag and events cleared after the selection, so the
        // checks below see only the move.
        LiveSaving();
        ClearChanged();
        events.clear();

        c.move(window.get());

        EXPECT_EQ(Names(), c.expected);
        EXPECT_EQ(List()->currentRow(), c.currentRow);
        // Whatever the move does, the scene selected at startRow is still current.
        EXPECT_EQ(window->GetCurrentScene().Get(), scenes[c.startRow]);
        EXPECT_FALSE(Changed());
        EXPECT_TRUE(events.empty());

        // All three scenes are removed so the next case starts from an empty list, which the
        // assertion below checks.
        for (vyn_scene_t *scene : scenes)
            vyn_source_remove(vyn_scene_get_source(scene));
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(List()->count(), 0);
    }
}

TEST_F(SceneListTest, AnItemAddedByTheUserBecomesTheOnlySelectedItem)
{
    vyn_scene_t *scene = NewScene("Scene");
    VYNSourceAutoRelease color = CreateInput("Colour");
    ASSERT_TRUE(color);
    vyn_sceneitem_t *old = vyn_scene_add(scene, color);
    // Flushed before the selection, so the handling of the first addition has already run.
    QCoreApplication::sendPostedEvents();
    // Items added while a collection loads keep the selection they have.
    vyn_sceneitem_select(old, true);

    LiveSaving();
    vyn_test::LogCapture log;
    vyn_sceneitem_t *added = vyn_scene_add(scene, color);

    // Once saving is live, a user addition requests a save, becomes the only selected item and is
    // logged with its source name, type and scene.
    EXPECT_TRUE(Changed());
    EXPECT_TRUE(vyn_sceneitem_selected(added));
    EXPECT_FALSE(vyn_sceneitem_selected(old));
    EXPECT_TRUE(log.Contains("User added source 'Colour' (scene_editing_test_input) to scene 'Scene'"));
}

TEST_F(SceneListTest, RenamingASceneRenamesItsRow)
{
    LiveSaving();
    vyn_scene_t *scene = NewScene("Old");
    NewScene("Other");
    // Cleared after both additions, so Changed reflects only the rename; the row is renamed in
    // place and the order kept.
    ClearChanged();

    vyn_source_set_name(vyn_scene_get_source(scene), "New");

    EXPECT_TRUE(Changed());
    EXPECT_EQ(Names(), (std::vector<std::string>{"New", "Other"}));
}
