// Walks of a scene's tree keep their place on the heap: on a thread with a
// small stack they reach the bottom of groups nested thousands deep, in the
// source list's order.

#include "preview_fixture.hpp"

#include <functional>
#include <string>
#include <vector>

#include "canvas/scene_tree_walk.hpp"
#include "small_stack.hpp"

namespace
{

constexpr int kDepth = 1000;

std::string GroupName(int level)
{
    return "Group " + std::to_string(level);
}

std::string NameOf(vyn_sceneitem_t *item)
{
    return vyn_source_get_name(vyn_sceneitem_get_source(item));
}

using Items = std::vector<vyn_sceneitem_t *>;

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
        vyn_scene_t *inner = scene;
        for (int level = 0; level < kDepth; level++) {
            VYNSourceAutoRelease group = vyn_source_create("group", GroupName(level).c_str(), nullptr, nullptr);
            vyn_sceneitem_t *item = vyn_scene_add(inner, group);
            ASSERT_NE(item, nullptr) << level;
            groups.push_back(item);
            inner = vyn_group_from_source(group);
        }
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_int(settings, "width", 10);
        vyn_data_set_int(settings, "height", 10);
        VYNSourceAutoRelease rect = vyn_source_create("canvas_test_rect", "Bottom", settings, nullptr);
        bottom = vyn_scene_add(inner, rect);
        ASSERT_NE(bottom, nullptr);
        top = AddRect("Top", 0.0f, 0.0f, 10, 10);
        ASSERT_NE(top, nullptr);
    }

    // The names of the items entered and left, in order, by a walk on a
    // small stack whose `enter` step answers `decide(item)`.
    struct Trace {
        std::vector<std::string> entered, left;
    };
    Trace Walk(const std::function<SceneTreeStep(vyn_sceneitem_t *)> &decide)
    {
        Trace trace;
        vyn_test::RunOnSmallStack([&] {
            WalkSceneTree(
                scene,
                [&](vyn_sceneitem_t *item) {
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
    const std::string skipped = GroupName(kDepth / 2);
    Trace trace = Walk(
        [&](vyn_sceneitem_t *item) { return NameOf(item) == skipped ? SceneTreeStep::Skip : SceneTreeStep::Visit; });
    ASSERT_EQ(trace.entered.size(), size_t(kDepth / 2 + 2));
    EXPECT_EQ(trace.entered[kDepth / 2], skipped);
    EXPECT_EQ(trace.entered.back(), "Top");
    ASSERT_EQ(trace.left.size(), size_t(kDepth / 2 + 1));
    EXPECT_EQ(trace.left.front(), GroupName(kDepth / 2 - 1));
    EXPECT_EQ(trace.left.back(), "Top");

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
