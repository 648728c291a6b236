// Walks of a scene's tree keep their place on the heap: on a thread with a
// small stack they reach the bottom of groups nested thousands deep, in the
// source list's order, and so do the program's walks built on them: hit
// tests, handles, moves, the box of the selection, transform commands, the
// source list and scene backups.

#include "preview_fixture.hpp"

#include <functional>
#include <string>
#include <vector>

#include "canvas/scene_tree_walk.hpp"
#include "scene-editing/source_tree.hpp"
#include "small_stack.hpp"

namespace
{

// Nesting depth of the groups built in SetUp. Every expected count and name below is derived from
// it; for example, the skip test expects kDepth / 2 + 2 = 502 entered items.
constexpr int kDepth = 1000;

// Level 0 names the outermost group, which is added straight to the fixture's scene. Level kDepth
// - 1 names the innermost one, which holds Bottom.
std::string GroupName(int level)
{
    return "Group " + std::to_string(level);
}

// Walks are compared by these source names, so each source added in SetUp gets a distinct one.
std::string NameOf(vyn_sceneitem_t *item)
{
    return vyn_source_get_name(vyn_sceneitem_get_source(item));
}

using Items = std::vector<vyn_sceneitem_t *>;

// Unwraps the holders into raw pointers, keeping their order, so results can be compared with
// groups, bottom and top through EXPECT_EQ.
Items Raw(const std::vector<VYNSceneItem> &items)
{
    Items raw;
    for (const VYNSceneItem &item : items)
        raw.push_back(item.Get());
    return raw;
}

} // namespace

class SceneTreeWalkTest : public PreviewTest
{
protected:
    // Groups nested kDepth deep, each inside the last, a rectangle "Bottom" in
    // the innermost one and a rectangle "Top" above the outermost.
    void SetUp() override
    {
        PreviewTest::SetUp();
        // inner is the scene the next group goes into. It starts as the fixture's scene and then
        // becomes each new group's own scene, so every group nests inside the one before.
        vyn_scene_t *inner = scene;
        for (int level = 0; level < kDepth; level++) {
            VYNSourceAutoRelease group = vyn_source_create("group", GroupName(level).c_str(), nullptr, nullptr);
            vyn_sceneitem_t *item = vyn_scene_add(inner, group);
            // A fatal assertion here ends SetUp early, and gtest then skips the test body instead
            // of running it on a partly built tree.
            ASSERT_NE(item, nullptr) << level;
            // groups[level] is the item of that group inside its parent, so groups[0] sits in the
            // scene and groups.back() holds Bottom.
            groups.push_back(item);
            inner = vyn_group_from_source(group);
        }
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_int(settings, "width", 10);
        vyn_data_set_int(settings, "height", 10);
        // Bottom is 10 x 10 like Top, so once the outermost group and Top are moved to the same
        // point, both cover the same canvas square.
        VYNSourceAutoRelease rect = vyn_source_create("canvas_test_rect", "Bottom", settings, nullptr);
        bottom = vyn_scene_add(inner, rect);
        ASSERT_NE(bottom, nullptr);
        // Top is added to the scene after the groups, which puts it last in walk order, after all
        // of Bottom's ancestors.
        top = AddRect("Top", 0.0f, 0.0f, 10, 10);
        ASSERT_NE(top, nullptr);
    }

    // The names of the items entered and left, in order, by a walk on a
    // small stack whose `enter` step answers `decide(item)`.
    struct Trace {
        std::vector<std::string> entered, left;
    };
    // The trace is read only after RunOnSmallStack returns, so the walk must have finished by
    // then. Both callbacks fill it by reference.
    Trace Walk(const std::function<SceneTreeStep(vyn_sceneitem_t *)> &decide)
    {
        Trace trace;
        vyn_test::RunOnSmallStack([&] {
            WalkSceneTree(
                scene,
                [&](vyn_sceneitem_t *item) {
                    // The name is recorded before decide runs, so an item answered with Skip or
                    // Stop still appears in entered.
                    trace.entered.push_back(NameOf(item));
                    return decide(item);
                },
                [&](vyn_sceneitem_t *item) { trace.left.push_back(NameOf(item)); });
        });
        return trace;
    }

    std::vector<vyn_sceneitem_t *> groups;
    vyn_sceneitem_t *bottom = nullptr;
    vyn_sceneitem_t *top = nullptr;
};

TEST_F(SceneTreeWalkTest, EachItemIsEnteredBeforeAndLeftAfterTheItemsOfItsGroup)
{
    // Entering is pre-order and leaving is post-order. With kDepth 3, entered would be Group 0,
    // Group 1, Group 2, Bottom, Top, and left would be Bottom, Group 2, Group 1, Group 0, Top.
    std::vector<std::string> wantEntered, wantLeft{"Bottom"};
    for (int level = 0; level < kDepth; level++) {
        wantEntered.push_back(GroupName(level));
        wantLeft.push_back(GroupName(kDepth - 1 - level));
    }
    wantEntered.insert(wantEntered.end(), {"Bottom", "Top"});
    wantLeft.push_back("Top");

    Trace trace = Walk([](vyn_sceneitem_t *) { return SceneTreeStep::Visit; });
    EXPECT_EQ(trace.entered, wantEntered);
    EXPECT_EQ(trace.left, wantLeft);
}

TEST_F(SceneTreeWalkTest, SkipLeavesOutAGroupsItemsAndStopEndsTheWalk)
{
    // Group 500 is skipped. Entered holds Group 0 to Group 500 plus Top (502 names); left holds
    // Group 499 down to Group 0 plus Top (501). So a skipped group is entered, but its items are
    // never visited and it is never left.
    const std::string skipped = GroupName(kDepth / 2);
    Trace trace = Walk(
        [&](vyn_sceneitem_t *item) { return NameOf(item) == skipped ? SceneTreeStep::Skip : SceneTreeStep::Visit; });
    ASSERT_EQ(trace.entered.size(), size_t(kDepth / 2 + 2));
    EXPECT_EQ(trace.entered[kDepth / 2], skipped);
    EXPECT_EQ(trace.entered.back(), "Top");
    ASSERT_EQ(trace.left.size(), size_t(kDepth / 2 + 1));
    EXPECT_EQ(trace.left.front(), GroupName(kDepth / 2 - 1));
    EXPECT_EQ(trace.left.back(), "Top");

    // Stop at Bottom: Group 0 to Group 999 and Bottom are entered (1001 names), and none of the
    // groups still open is left afterwards.
    trace = Walk([&](vyn_sceneitem_t *item) { return item == bottom ? SceneTreeStep::Stop : SceneTreeStep::Visit; });
    EXPECT_EQ(trace.entered.size(), size_t(kDepth + 1));
    EXPECT_EQ(trace.entered.back(), "Bottom");
    EXPECT_TRUE(trace.left.empty());
}

// Selecting one item, finding the first selected one and listing the
// selection reach the innermost group's items.
TEST_F(SceneTreeWalkTest, SelectionIsFoundAndSetAtAnyDepth)
{
    vyn_sceneitem_t *middle = groups[kDepth / 2];
    // Top and Group 3 are selected first, so the test shows that SelectOnlyTreeItem clears
    // selections outside the innermost group.
    vyn_sceneitem_select(top, true);
    vyn_sceneitem_select(groups[3], true);

    VYNSceneItem first;
    std::vector<VYNSceneItem> all, outermost;
    vyn_test::RunOnSmallStack([&] {
        SelectOnlyTreeItem(scene, bottom);
        first = FirstSelectedItem(scene);
        all = SelectedTreeItems(scene, false);
    });
    EXPECT_TRUE(vyn_sceneitem_selected(bottom));
    EXPECT_FALSE(vyn_sceneitem_selected(top));
    EXPECT_FALSE(vyn_sceneitem_selected(groups[3]));
    EXPECT_EQ(first.Get(), bottom);
    EXPECT_EQ(Raw(all), Items{bottom});

    // Group 500 comes before Bottom in walk order, so it becomes the first selected item. The
    // outermost listing drops Bottom because Bottom lies inside the selected Group 500.
    vyn_sceneitem_select(middle, true);
    vyn_test::RunOnSmallStack([&] {
        first = FirstSelectedItem(scene);
        all = SelectedTreeItems(scene, false);
        outermost = SelectedTreeItems(scene, true);
    });
    EXPECT_EQ(first.Get(), middle);
    EXPECT_EQ(Raw(all), (Items{middle, bottom}));
    EXPECT_EQ(Raw(outermost), Items{middle});
}

// Every walk of the program over a scene's groups, each on a small stack,
// reaches the innermost item kDepth groups deep. The outermost group is moved
// to (100, 50) and "Top" lies over "Bottom" there: both cover the canvas from
// (100, 50) to (110, 60).
TEST_F(SceneTreeWalkTest, EveryWalkOfTheProgramReachesTheInnermostGroup)
{
    vec2 at = Vec(100.0f, 50.0f);
    vyn_sceneitem_set_pos(groups[0], &at);
    vyn_sceneitem_set_pos(top, &at);
    // With the placement and pixel ratio set this way, the points handed to the preview below are
    // the canvas points named in this test's comment.
    SetPlacement(0, 0, 1.0f);
    PixelRatio() = 1.0f;
    auto selectOnly = [&](std::initializer_list<vyn_sceneitem_t *> items) {
        // Passing nullptr clears every selection in the tree before the given items are selected.
        SelectOnlyTreeItem(scene, nullptr);
        for (vyn_sceneitem_t *item : items)
            vyn_sceneitem_select(item, true);
    };
    config_t *global = App()->GlobalConfigFile();
    // Only screen snapping is on, so the box snaps to canvas edges and not to other sources or the
    // centre. SnapDistance 10 decides what counts as near.
    auto setScreenSnapping = [global](bool on) {
        config_set_bool(global, "BasicWindow", "SnappingEnabled", on);
        config_set_bool(global, "BasicWindow", "ScreenSnapping", on);
        config_set_bool(global, "BasicWindow", "SourceSnapping", false);
        config_set_bool(global, "BasicWindow", "CenterSnapping", false);
        config_set_double(global, "BasicWindow", "SnapDistance", 10.0);
    };
    VYNBasicPreview *preview = Preview();

    {
        SCOPED_TRACE("a selected item under the pointer");
        selectOnly({bottom});
        bool onBottom = false, offBottom = true;
        vyn_test::RunOnSmallStack([&] {
            // (105, 55) lies inside Bottom's square from (100, 50) to (110, 60); (5, 5) lies
            // outside it.
            onBottom = preview->SelectedAtPos(Vec(105.0f, 55.0f));
            offBottom = preview->SelectedAtPos(Vec(5.0f, 5.0f));
        });
        EXPECT_TRUE(onBottom);
        EXPECT_FALSE(offBottom);
    }
    {
        SCOPED_TRACE("the handle under the pointer, of the topmost item");
        vyn_sceneitem_t *grabbed[2] = {};
        uint32_t handles[2] = {};
        // Round 0 has only Bottom selected, left over from the block above. Round 1 adds Top,
        // which lies above Bottom at the same corner (110, 60) and so takes the handle.
        for (int i = 0; i < 2; i++) {
            if (i == 1)
                vyn_sceneitem_select(top, true);
            vyn_test::RunOnSmallStack([&] { preview->GetStretchHandleData(Vec(110.0f, 60.0f), true); });
            grabbed[i] = preview->DragItem();
            handles[i] = preview->DragHandle();
        }
        EXPECT_EQ(grabbed[0], bottom);
        EXPECT_EQ(grabbed[1], top);
        for (uint32_t handle : handles)
            EXPECT_EQ(handle, uint32_t(PreviewHandleFlags::BottomRight));
    }
    {
        // The box of the selection, moved by the offset, snaps to the
        // canvas's right and top edges when it is 10 wide and starts at 50.
        SCOPED_TRACE("the box around the selection");
        selectOnly({bottom});
        setScreenSnapping(true);
        // For x, Bottom's right edge moves to 110 + 1805 = 1915, which is within 10 of the edge
        // reached by 110 + 1810 = 1920. For y, its top moves to 50 - 47 = 3, which is within 10 of
        // 0, so the offset becomes -50.
        vec2 offset = Vec(1805.0f, -47.0f);
        vyn_test::RunOnSmallStack([&] { preview->SnapItemMovement(offset); });
        EXPECT_FLOAT_EQ(offset.x, 1810.0f);
        EXPECT_FLOAT_EQ(offset.y, -50.0f);
    }
    {
        // The innermost group keeps its size meanwhile, as during a drag.
        SCOPED_TRACE("moving the selection");
        selectOnly({bottom, top});
        setScreenSnapping(false);
        // With the press at (0, 0), a move to (7, 3) shifts each selected item by (7, 3) in its
        // parent's coordinates. Bottom goes from (0, 0) to (7, 3) and Top from (100, 50) to (107,
        // 53), while the outermost group stays at x 100.
        SetPressPos(0.0f, 0.0f);
        // Begin and end are paired around the move, so the innermost group's size is held only for
        // this block.
        vyn_sceneitem_defer_group_resize_begin(groups.back());
        vyn_test::RunOnSmallStack([&] { preview->MoveItems(Vec(7.0f, 3.0f)); });
        EXPECT_EQ(Pos(bottom).x, 7.0f);
        EXPECT_EQ(Pos(bottom).y, 3.0f);
        EXPECT_EQ(Pos(top).x, 107.0f);
        EXPECT_EQ(Pos(top).y, 53.0f);
        EXPECT_EQ(Pos(groups[0]).x, 100.0f);
        vyn_sceneitem_defer_group_resize_end(groups.back());
    }
    {
        SCOPED_TRACE("changing the selected items that are not locked, a group's items first");
        selectOnly({bottom, groups[3], top});
        // Top is locked only for this call and unlocked after it, so later blocks see it as
        // movable. The callback sees Bottom before Group 3, inner items first.
        vyn_sceneitem_set_locked(top, true);
        std::vector<std::string> changed;
        vyn_test::RunOnSmallStack(
            [&] { ChangeSelectedTreeItems(scene, [&](vyn_sceneitem_t *item) { changed.push_back(NameOf(item)); }); });
        vyn_sceneitem_set_locked(top, false);
        EXPECT_EQ(changed, (std::vector<std::string>{"Bottom", GroupName(3)}));
    }
    {
        SCOPED_TRACE("the rows of the source list, down to a collapsed group");
        auto rows = [&] {
            std::vector<VYNSceneItem> items;
            vyn_test::RunOnSmallStack([&] { items = SourceListItems(scene); });
            std::vector<std::string> names;
            for (const VYNSceneItem &item : items)
                names.push_back(NameOf(item));
            return names;
        };
        auto topAndGroupsTo = [](int last) {
            std::vector<std::string> names{"Top"};
            for (int level = 0; level <= last; level++)
                names.push_back(GroupName(level));
            return names;
        };
        // Rows run Top first, then Group 0 to Group 999, then Bottom, so the source list reaches
        // all the way down.
        std::vector<std::string> expanded = topAndGroupsTo(kDepth - 1);
        expanded.push_back("Bottom");
        EXPECT_EQ(rows(), expanded);

        VYNDataAutoRelease state = vyn_sceneitem_get_private_settings(groups[kDepth / 2]);
        // Marking Group 500 collapsed hides everything inside it, so the rows end at Group 500.
        vyn_data_set_bool(state, "collapsed", true);
        EXPECT_EQ(rows(), topAndGroupsTo(kDepth / 2));
    }
    {
        SCOPED_TRACE("the backup of the scene: a group's sources before the group's");
        VYNData backup;
        vyn_test::RunOnSmallStack([&] { backup = window->BackupScene(scene); });
        VYNDataArrayAutoRelease records = vyn_data_get_array(backup, "array");
        std::vector<std::string> names;
        for (size_t i = 0; i < vyn_data_array_count(records); i++) {
            VYNDataAutoRelease record = vyn_data_array_item(records, i);
            names.push_back(vyn_data_get_string(record, "name"));
        }
        // Every source inside a group is recorded before that group. The order is therefore
        // Bottom, Group 999 down to Group 0, then Top, with the scene itself last.
        std::vector<std::string> want{"Bottom"};
        for (int level = kDepth - 1; level >= 0; level--)
            want.push_back(GroupName(level));
        want.insert(want.end(), {"Top", "Scene"});
        EXPECT_EQ(names, want);
    }
}
