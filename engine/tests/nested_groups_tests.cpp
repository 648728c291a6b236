// Groups nested 2,000 deep, each inside the last: every walk of the engine
// over them (drawing, showing and activating, resizing, saving, loading,
// releasing) runs on a thread with a small stack, where a walk that calls
// itself once per level runs out of it.

#include "gl_canvas_fixture.hpp"
#include "scene_test_env.hpp"
#include "small_stack.hpp"

#include <callback/signal.h>
#include <core/vyn-scene.h>

#include <mutex>
#include <string>
#include <vector>

using namespace engine_test;
using vyn_graphics_test::CapturedLog;

namespace
{

constexpr int kNestingDepth = 2000;

std::string GroupName(int level)
{
    return "Group " + std::to_string(level);
}

/* Groups "Group 0" .. "Group <depth-1>", each in the one before, the first
 * in `scene`; the caller owns the group sources. Returns the innermost. */
vyn_scene_t *NestGroups(vyn_scene_t *scene, int depth, std::vector<vyn_source_t *> &owned)
{
    vyn_scene_t *inner = scene;
    for (int level = 0; level < depth; level++) {
        vyn_source_t *group = vyn_source_create("group", GroupName(level).c_str(), nullptr, nullptr);
        owned.push_back(group);
        if (!vyn_scene_add(inner, group))
            return nullptr;
        inner = vyn_group_from_source(group);
    }
    return inner;
}

/* The names of the sources whose "source_show" (or another global signal)
 * was raised, in order. */
class GlobalNames
{
public:
    explicit GlobalNames(const char *signal) : signal(signal)
    {
        signal_handler_connect(vyn_get_signal_handler(), signal, &GlobalNames::Callback, this);
    }
    ~GlobalNames() { signal_handler_disconnect(vyn_get_signal_handler(), signal, &GlobalNames::Callback, this); }

    std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex);
        return std::move(names);
    }

private:
    static void Callback(void *param, calldata_t *cd)
    {
        auto *self = static_cast<GlobalNames *>(param);
        auto *source = static_cast<vyn_source_t *>(calldata_ptr(cd, "source"));
        std::lock_guard lock(self->mutex);
        self->names.emplace_back(vyn_source_get_name(source));
    }

    const char *signal;
    std::mutex mutex;
    std::vector<std::string> names;
};

class NestedGroupsTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        deep = Scene("Deep");
        bottomSource = Input("Bottom", 100, 50);
        /* Adding the bottom item resizes every group above it. */
        vyn_test::RunOnSmallStack([&] {
            innermost = NestGroups(deep, kNestingDepth, owned);
            if (innermost)
                bottom = vyn_scene_add(innermost, bottomSource);
        });
        ASSERT_NE(bottom, nullptr);
    }

    vyn_source_t *DeepSource() { return vyn_scene_get_source(deep); }

    vyn_scene_t *deep = nullptr;
    vyn_scene_t *innermost = nullptr;
    vyn_source_t *bottomSource = nullptr;
    vyn_sceneitem_t *bottom = nullptr;
};

} // namespace

TEST_F(NestedGroupsTest, EveryGroupTakesTheSizeOfWhatItHolds)
{
    for (int level : {0, kNestingDepth / 2, kNestingDepth - 1}) {
        vyn_source_t *group = vyn_get_source_by_name(GroupName(level).c_str());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(vyn_source_get_width(group), 100u) << level;
        EXPECT_EQ(vyn_source_get_height(group), 50u) << level;
        vyn_source_release(group);
    }
}

// Searches of the scene with its groups reach the bottom; the scene's own
// items are searched alone when asked.
TEST_F(NestedGroupsTest, SearchesReachTheBottom)
{
    vyn_sceneitem_t *by_name = nullptr, *innermost_item = nullptr, *own_item = nullptr, *by_id = nullptr;
    vyn_sceneitem_t *from_source = nullptr;
    vyn_test::RunOnSmallStack([&] {
        by_name = vyn_scene_find_source_recursive(deep, "Bottom");
        innermost_item = vyn_scene_find_source_recursive(deep, GroupName(kNestingDepth - 1).c_str());
        own_item = vyn_scene_find_source(deep, "Bottom");
        by_id = vyn_scene_find_sceneitem_by_id(deep, vyn_sceneitem_get_id(bottom));
        from_source = vyn_scene_sceneitem_from_source(deep, bottomSource);
    });
    EXPECT_EQ(by_name, bottom);
    EXPECT_EQ(vyn_sceneitem_group_get_scene(innermost_item), innermost);
    EXPECT_EQ(own_item, nullptr) << "not among the scene's own items";
    EXPECT_EQ(by_id, bottom);
    EXPECT_EQ(from_source, bottom);
    vyn_sceneitem_release(from_source);
}

// A scene or group above the innermost group is refused however far up it
// is, each with the warning of a cycle, and a group shown elsewhere as being
// in a scene. The lower half of the chain, cut loose and put in another
// scene, takes the scene above it as its new top: that one is refused, and
// the scene it was cut from may go in.
TEST_F(NestedGroupsTest, WhatIsAboveIsRefusedAtAnyDepth)
{
    const std::string inner = GroupName(kNestingDepth - 1);
    auto tryAdd = [&](const std::string &name) {
        vyn_source_t *source = vyn_get_source_by_name(name.c_str());
        CapturedLog log;
        vyn_sceneitem_t *item = nullptr;
        vyn_test::RunOnSmallStack([&] { item = vyn_scene_add(innermost, source); });
        vyn_source_release(source);
        std::vector<std::string> lines = log.Lines();
        return std::make_pair(item != nullptr, lines.empty() ? std::string() : lines.back());
    };
    auto cycle = [](const std::string &name) {
        return "vyn_scene_add: adding '" + name + "' would show it inside itself";
    };
    struct Case {
        std::string source;
        bool added;
        std::string warning;
    };
    const int cut = kNestingDepth / 2;
    const Case before[] = {
        {"Deep", false, cycle("Deep")},
        {GroupName(0), false, cycle(GroupName(0))},
        {GroupName(cut), false, cycle(GroupName(cut))},
        {GroupName(kNestingDepth - 2), false,
         "vyn_scene_add: adding '" + GroupName(kNestingDepth - 2) + "' to '" + inner +
             "' would show the scene inside itself"},
        {inner, false, "vyn_scene_add: adding '" + inner + "' to '" + inner + "' would show the scene inside itself"},
    };
    for (const Case &c : before)
        EXPECT_EQ(tryAdd(c.source), std::make_pair(c.added, c.warning)) << c.source;

    vyn_sceneitem_t *cutItem = vyn_scene_find_source_recursive(deep, GroupName(cut).c_str());
    ASSERT_NE(cutItem, nullptr);
    vyn_source_t *cutSource = vyn_sceneitem_get_source(cutItem);
    vyn_scene_t *other = Scene("Other");
    vyn_sceneitem_t *moved = nullptr;
    vyn_test::RunOnSmallStack([&] {
        vyn_sceneitem_remove(cutItem);
        moved = vyn_scene_add(other, cutSource);
    });
    ASSERT_NE(moved, nullptr);

    const Case after[] = {
        {"Other", false, cycle("Other")},
        {GroupName(cut), false, cycle(GroupName(cut))},
        {GroupName(cut / 2), false, "vyn_scene_add: group '" + GroupName(cut / 2) + "' is already in a scene"},
        {"Deep", true, ""},
    };
    for (const Case &c : after)
        EXPECT_EQ(tryAdd(c.source), std::make_pair(c.added, c.warning)) << c.source;
}

// Showing and activating the scene reaches every group and the bottom, each
// right after the group holding it; hiding and deactivating undo it.
TEST_F(NestedGroupsTest, ShowingAndActivatingReachTheBottomInTreeOrder)
{
    std::vector<std::string> expected{"Deep"};
    for (int level = 0; level < kNestingDepth; level++)
        expected.push_back(GroupName(level));
    expected.push_back("Bottom");

    struct Step {
        const char *signal;
        void (*change)(vyn_source_t *);
        bool (*state)(const vyn_source_t *);
        bool on;
    };
    const Step steps[] = {
        {"source_show", vyn_source_inc_showing, vyn_source_showing, true},
        {"source_activate", vyn_source_inc_active, vyn_source_active, true},
        {"source_deactivate", vyn_source_dec_active, vyn_source_active, false},
        {"source_hide", vyn_source_dec_showing, vyn_source_showing, false},
    };
    vyn_source_t *innermostGroup = vyn_scene_get_source(innermost);
    for (const Step &step : steps) {
        GlobalNames names(step.signal);
        vyn_test::RunOnSmallStack([&] { step.change(DeepSource()); });
        EXPECT_EQ(step.state(bottomSource), step.on) << step.signal;
        EXPECT_EQ(step.state(innermostGroup), step.on) << step.signal;
        std::vector<std::string> seen = names.Take();
        EXPECT_TRUE(seen == expected) << step.signal << ": " << seen.size() << " sources, first "
                                      << (seen.empty() ? "none" : seen.front());
    }
}

// Saved source by source, the tree loads back in a fresh engine with every
// group where it was, and saves again the same.
TEST_F(NestedGroupsTest, SavedTreeLoadsBackTheSame)
{
    auto saveAll = [](std::string &json) {
        std::vector<std::string> names{"Bottom", "Deep"};
        for (int level = 0; level < kNestingDepth; level++)
            names.push_back(GroupName(level));
        return SaveSources(names, json);
    };
    std::string before;
    vyn_data_array_t *saved = nullptr;
    vyn_test::RunOnSmallStack([&] { saved = saveAll(before); });
    ASSERT_EQ(vyn_data_array_count(saved), (size_t)kNestingDepth + 2);

    StartFreshEngine();
    size_t loaded = 0;
    vyn_test::RunOnSmallStack([&] { loaded = LoadAndKeep(saved); });
    vyn_data_array_release(saved);
    ASSERT_EQ(loaded, (size_t)kNestingDepth + 2);

    vyn_source_t *loadedBottom = vyn_get_source_by_name("Bottom");
    vyn_source_t *loadedDeep = vyn_get_source_by_name("Deep");
    owned.push_back(loadedBottom);
    owned.push_back(loadedDeep);
    vyn_sceneitem_t *item = vyn_scene_find_source_recursive(vyn_scene_from_source(loadedDeep), "Bottom");
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(vyn_source_get_name(vyn_scene_get_source(vyn_sceneitem_get_scene(item))),
                 GroupName(kNestingDepth - 1).c_str());

    std::string after;
    vyn_test::RunOnSmallStack([&] { vyn_data_array_release(saveAll(after)); });
    EXPECT_TRUE(after == before) << "the loaded tree saves differently";
}

// Released while shown and active, the whole tree goes: every group and the
// bottom are destroyed and hidden on the way.
TEST_F(NestedGroupsTest, ReleasedTreeIsDestroyedToTheBottom)
{
    vyn_test::RunOnSmallStack([&] {
        vyn_source_inc_showing(DeepSource());
        vyn_source_inc_active(DeepSource());
    });
    ASSERT_TRUE(vyn_source_active(bottomSource));

    vyn_weak_source_t *weakInnermost = vyn_source_get_weak_source(vyn_scene_get_source(innermost));
    vyn_test::RunOnSmallStack([&] {
        vyn_source_dec_active(DeepSource());
        vyn_source_dec_showing(DeepSource());
        vyn_scene_release(deep);
        for (vyn_source_t *source : owned)
            if (source != bottomSource)
                vyn_source_release(source);
    });
    scenes.clear();
    owned = {bottomSource};
    vyn_wait_for_destroy_queue();

    EXPECT_TRUE(vyn_weak_source_expired(weakInnermost));
    vyn_weak_source_release(weakInnermost);
    vyn_source_t *group = vyn_get_source_by_name(GroupName(kNestingDepth / 2).c_str());
    EXPECT_EQ(group, nullptr);
    vyn_source_release(group);
    EXPECT_FALSE(vyn_source_showing(bottomSource));
    EXPECT_FALSE(vyn_source_active(bottomSource));
}

namespace
{

class NestedGroupsDrawTest : public GLCanvasTest
{
protected:
    void TearDown() override
    {
        vyn_set_output_source(0, nullptr);
        for (vyn_source_t *source : owned)
            vyn_source_release(source);
        vyn_scene_release(scene);
        GLCanvasTest::TearDown();
    }

    /* A scene with a red box at (40, 20) at the bottom of the groups. */
    void Build(int depth = kNestingDepth, int cx = 16, int cy = 16)
    {
        scene = vyn_scene_create("Deep");
        vyn_source_t *red = Colour("Red", 0xFF0000FF, cx, cy);
        owned.push_back(red);
        vyn_test::RunOnSmallStack([&] {
            vyn_scene_t *inner = NestGroups(scene, depth, owned);
            vyn_sceneitem_t *item = inner ? vyn_scene_add(inner, red) : nullptr;
            if (item) {
                struct vec2 pos = {40.0f, 20.0f};
                vyn_sceneitem_set_pos(item, &pos);
            }
            built = item != nullptr;
        });
    }

    vyn_scene_t *scene = nullptr;
    std::vector<vyn_source_t *> owned;
    bool built = false;
};

} // namespace

// The program draws the tree on its graphics thread, and a thread with a
// small stack draws it the same: the box at the bottom shows where it was
// put, and the rest of the canvas stays clear.
TEST_F(NestedGroupsDrawTest, BoxAtTheBottomIsDrawn)
{
    Build();
    ASSERT_TRUE(built);
    CanvasFrame program = Draw(vyn_scene_get_source(scene));

    CanvasFrame small;
    vyn_test::RunOnSmallStack(
        [&] {
            vyn_enter_graphics();
            gs_texrender_t *target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
            if (gs_texrender_begin(target, kCanvasWidth, kCanvasHeight)) {
                struct vec4 clear = {};
                gs_clear(GS_CLEAR_COLOR, &clear, 1.0f, 0);
                gs_ortho(0.0f, (float)kCanvasWidth, 0.0f, (float)kCanvasHeight, -100.0f, 100.0f);
                vyn_source_video_render(vyn_scene_get_source(scene));
                gs_texrender_end(target);
                small = ReadBack(gs_texrender_get_texture(target));
            }
            gs_texrender_destroy(target);
            vyn_leave_graphics();
        },
        256 * 1024);

    for (const CanvasFrame *frame : {&program, &small}) {
        ASSERT_TRUE(frame->Valid());
        EXPECT_EQ(Hex(frame->Rgb(45, 25)), "FF0000");
        EXPECT_EQ(Hex(frame->Rgb(10, 10)), "000000");
        EXPECT_EQ(Hex(frame->Rgb(60, 25)), "000000");
    }
}

// Every group cropped by a row: each level draws through the next, and the
// drawing stops at a depth the graphics thread's stack holds, with one
// warning (past 200 levels). The box is tall enough to keep every level's
// height.
TEST_F(NestedGroupsDrawTest, CroppedGroupsStopAtALimitWithOneWarning)
{
    constexpr int kDepth = 300;
    Build(kDepth, 4, kDepth + 100);
    ASSERT_TRUE(built);
    vyn_test::RunOnSmallStack([&] {
        vyn_scene_t *inner = scene;
        for (int level = 0; level < kDepth; level++) {
            vyn_sceneitem_t *group = vyn_scene_find_source(inner, GroupName(level).c_str());
            struct vyn_sceneitem_crop crop = {0, 0, 0, 1};
            vyn_sceneitem_set_crop(group, &crop);
            inner = vyn_sceneitem_group_get_scene(group);
        }
    });
    CapturedLog log;
    for (int frame = 0; frame < 2; frame++)
        ASSERT_TRUE(Draw(vyn_scene_get_source(scene)).Valid());
    int warnings = 0;
    for (const std::string &line : log.Lines())
        warnings += line.find("levels deep") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

// A group is as large as the bounds of what it holds; cropped, it is drawn
// through a frame of that size. Bounds far beyond what the graphics device
// makes leave the group undrawn, with one warning over many frames, while
// the rest of the scene draws.
TEST_F(NestedGroupsDrawTest, AGroupBeyondTheDeviceDrawsNothingWithOneWarning)
{
    scene = vyn_scene_create("Huge");
    vyn_source_t *red = Colour("Red", 0xFF0000FF, 16, 16);
    vyn_source_t *blue = Colour("Blue", 0xFFFF0000, 400, 300);
    vyn_source_t *group = vyn_source_create("group", "Huge Group", nullptr, nullptr);
    owned = {red, blue, group};

    vyn_sceneitem_t *groupItem = vyn_scene_add(scene, group);
    ASSERT_NE(groupItem, nullptr);
    vyn_sceneitem_t *inside = vyn_scene_add(vyn_group_from_source(group), blue);
    ASSERT_NE(inside, nullptr);
    struct vec2 bounds = {300000900.0f, 200.0f};
    vyn_sceneitem_set_bounds_type(inside, VYN_BOUNDS_SCALE_INNER);
    vyn_sceneitem_set_bounds(inside, &bounds);
    vyn_sceneitem_set_rot(inside, 33.0f);
    struct vyn_sceneitem_crop crop = {5, 5, 5, 5};
    vyn_sceneitem_set_crop(groupItem, &crop);
    vyn_sceneitem_set_rot(groupItem, 20.0f);

    vyn_sceneitem_t *box = vyn_scene_add(scene, red);
    ASSERT_NE(box, nullptr);
    struct vec2 pos = {40.0f, 20.0f};
    vyn_sceneitem_set_pos(box, &pos);

    CapturedLog log;
    CanvasFrame frame;
    for (int i = 0; i < 3; i++) {
        frame = Draw(vyn_scene_get_source(scene));
        ASSERT_TRUE(frame.Valid());
    }
    EXPECT_EQ(Hex(frame.Rgb(45, 25)), "FF0000");
    EXPECT_EQ(Hex(frame.Rgb(200, 150)), "000000") << "the group draws nothing";
    int warnings = 0;
    for (const std::string &line : log.Lines())
        warnings += line.find("cannot make a size of") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}
