// When a source leaves the collection: removed, or no longer shown by any
// item of the collection's scenes and the groups inside them, judged once a
// change is complete.

#include "scene_editing_fixture.hpp"

#include <functional>
#include <thread>

#include "process_until.hpp"
#include "scene-editing/source_collection_watch.hpp"

namespace
{
// Builds on the scene-editing fixture's NewScene and CreateInput, and adds only a helper that
// delivers posted events.
class SourceCollectionWatchTest : public SceneEditingTest
{
protected:
    // Runs the queued looks of the watches.
    static void Settle()
    {
        QCoreApplication::sendPostedEvents();
        // Called a second time so that events posted by handlers during the first pass are
        // delivered too.
        QCoreApplication::sendPostedEvents();
    }
};

} // namespace

TEST_F(SourceCollectionWatchTest, ASourceLeavesWithItsLastItemOrItsRemovalAndNotBefore)
{
    struct Case {
        const char *what;
        // Builds the collection around the watched source and changes it;
        // `changed` runs once the watch exists.
        std::function<void(vyn_scene_t *main, vyn_source_t *watched, std::function<void()> &change)> build;
        // Whether LeftCollection fires exactly once for the change alone, before the source is
        // removed.
        bool leaves;
    } cases[] = {
        {"its only item is removed",
         [](vyn_scene_t *main, vyn_source_t *watched, std::function<void()> &change) {
             vyn_sceneitem_t *item = vyn_scene_add(main, watched);
             change = [item] { vyn_sceneitem_remove(item); };
         },
         true},
        {"one of two items in two scenes is removed",
         [this](vyn_scene_t *main, vyn_source_t *watched, std::function<void()> &change) {
             vyn_sceneitem_t *item = vyn_scene_add(main, watched);
             // A second item in another scene keeps the source shown after the first item goes.
             vyn_scene_add(NewScene("Other"), watched);
             change = [item] { vyn_sceneitem_remove(item); };
         },
         false},
        {"its item in a group is removed",
         [](vyn_scene_t *main, vyn_source_t *watched, std::function<void()> &change) {
             vyn_sceneitem_t *item = vyn_scene_add(main, watched);
             vyn_sceneitem_t *group = vyn_scene_add_group(main, "Group A");
             ASSERT_TRUE(group);
             // The item is moved into the group, so the source is shown only through the group.
             vyn_sceneitem_group_add_item(group, item);
             change = [item] { vyn_sceneitem_remove(item); };
         },
         true},
        {"the group that holds its item is removed",
         [](vyn_scene_t *main, vyn_source_t *watched, std::function<void()> &change) {
             vyn_sceneitem_t *item = vyn_scene_add(main, watched);
             vyn_sceneitem_t *group = vyn_scene_add_group(main, "Group B");
             ASSERT_TRUE(group);
             vyn_sceneitem_group_add_item(group, item);
             // Removing the group takes away the source's only showing, which counts as leaving.
             change = [group] { vyn_sceneitem_remove(group); };
         },
         true},
        {"its item is taken out and put back in one go",
         [](vyn_scene_t *main, vyn_source_t *watched, std::function<void()> &change) {
             vyn_sceneitem_t *item = vyn_scene_add(main, watched);
             // Removal and re-adding happen in one change with no settling between; judged
             // afterwards the source is still shown, so it does not leave.
             change = [main, watched, item] {
                 vyn_sceneitem_remove(item);
                 vyn_scene_add(main, watched);
             };
         },
         false},
        {"it is removed",
         [](vyn_scene_t *main, vyn_source_t *watched, std::function<void()> &change) {
             // The source is in no scene at all; removing it still counts as leaving.
             change = [watched] { vyn_source_remove(watched); };
         },
         true},
        {"another source's item is removed while it is in no scene",
         [](vyn_scene_t *main, vyn_source_t *, std::function<void()> &change) {
             // The watched source is in no scene from the start: being absent when the watch is
             // made is not leaving, and removing another source's item changes nothing.
             VYNSourceAutoRelease other = CreateInput("Other input");
             vyn_sceneitem_t *item = vyn_scene_add(main, other);
             change = [item] { vyn_sceneitem_remove(item); };
         },
         false},
        {"its item is removed from another thread",
         [](vyn_scene_t *main, vyn_source_t *watched, std::function<void()> &change) {
             vyn_sceneitem_t *item = vyn_scene_add(main, watched);
             // The removal runs on another thread, which is joined before Settle, so the watch
             // must answer through posted events on this thread.
             change = [item] { std::thread([item] { vyn_sceneitem_remove(item); }).join(); };
         },
         true},
        {"it stays on an output channel",
         [](vyn_scene_t *main, vyn_source_t *watched, std::function<void()> &change) {
             vyn_sceneitem_t *item = vyn_scene_add(main, watched);
             // Output channel 3 keeps the source in use after its only item is removed; the loop
             // clears the channel before the final removal.
             vyn_set_output_source(3, watched);
             change = [item] { vyn_sceneitem_remove(item); };
         },
         false},
    };

    // Numbers the names so each case gets its own scene and source names.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vyn_scene_t *main = NewScene(("Main " + std::to_string(n)).c_str());
        VYNSourceAutoRelease watched = CreateInput(("Watched " + std::to_string(n++)).c_str());
        std::function<void()> change;
        c.build(main, watched, change);
        // Settled before the watch exists, so building the case is not judged as the change.
        Settle();

        int left = 0;
        SourceCollectionWatch watch(watched, nullptr);
        // Connected after construction, so the counter hears only emissions that come later.
        QObject::connect(&watch, &SourceCollectionWatch::LeftCollection, [&left] { left++; });
        change();
        Settle();
        EXPECT_EQ(left, c.leaves ? 1 : 0);

        vyn_set_output_source(3, nullptr);
        vyn_source_remove(watched);
        Settle();
        // Each case sums to one: a source that already left is not reported again on removal, and
        // one that stayed is reported on removal.
        EXPECT_EQ(left, 1) << "removal always ends it, once";
    }
}

// A scene stays in the collection while a scene that showed it lets it go;
// it leaves when it is removed.
TEST_F(SourceCollectionWatchTest, AScenesItemInAnotherSceneIsNotTheScene)
{
    vyn_scene_t *outer = NewScene("Outer");
    vyn_scene_t *inner = NewScene("Inner");
    // The inner scene's source is shown as an item of the outer scene.
    vyn_sceneitem_t *item = vyn_scene_add(outer, vyn_scene_get_source(inner));
    Settle();

    int left = 0;
    SourceCollectionWatch watch(vyn_scene_get_source(inner), nullptr);
    QObject::connect(&watch, &SourceCollectionWatch::LeftCollection, [&left] { left++; });
    vyn_sceneitem_remove(item);
    Settle();
    // The inner scene does not leave when the outer scene lets go of it; it leaves only on its own
    // removal.
    EXPECT_EQ(left, 0);

    vyn_source_remove(vyn_scene_get_source(inner));
    Settle();
    EXPECT_EQ(left, 1);
}

// A watch made for a source that has already left tells so once the event
// loop comes back, to whoever connected to it after making it.
TEST_F(SourceCollectionWatchTest, ASourceGoneBeforeTheWatchIsToldAfterwards)
{
    vyn_scene_t *main = NewScene("Main");
    VYNSourceAutoRelease watched = CreateInput("Watched");
    vyn_scene_add(main, watched);
    // The source is removed and settled before the watch is made.
    vyn_source_remove(watched);
    Settle();

    int left = 0;
    SourceCollectionWatch watch(watched, nullptr);
    QObject::connect(&watch, &SourceCollectionWatch::LeftCollection, [&left] { left++; });
    EXPECT_EQ(left, 0) << "told before anyone could hear it";
    Settle();
    EXPECT_EQ(left, 1);
    Settle();
    EXPECT_EQ(left, 1) << "told once";
}
