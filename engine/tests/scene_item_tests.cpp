/*
 * Exercises scene items through the public API: how position, scale, crop, rotation, alignment and
 * bounds shape the box and draw matrices, how crops are clamped, which signals fire, how activity
 * reaches sources, and how grouping, reordering, ids, transform states, hotkeys, transitions,
 * removal and threads behave. Each test starts from SceneItemTest, which builds one scene named
 * "Scene" in SetUp and adds sized inputs with Add, so the base fixture releases the sources and
 * scene at teardown. The helpers point and corners push coordinates through an item's matrices, so
 * assertions compare parent-space positions within a small tolerance.
 */
#include "scene_test_env.hpp"
#include "test_home.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace engine_test;

namespace
{

// Gives every test a fresh scene; items made through Add have their sources in the base fixture's
// owned list, and the scene is in its scenes list, so teardown releases both.
class SceneItemTest : public SceneTest
{
protected:
    vyn_scene_t *scene = nullptr;

    // The base SetUp runs first so the base fixture is ready before Scene creates and records the
    // scene.
    void SetUp() override
    {
        SceneTest::SetUp();
        scene = Scene("Scene");
    }

    // Creates an input of the given size and adds it to the fixture's scene; the result is null if
    // vyn_scene_add refuses the source.
    vyn_sceneitem_t *Add(const char *name, int width = 100, int height = 50)
    {
        return vyn_scene_add(scene, Input(name, width, height));
    }

    vyn_source_t *SceneSource() { return vyn_scene_get_source(scene); }
};

// Maps (x, y, 0) through m and keeps x and y. With a box transform the inputs are unit-square
// coordinates; with a draw transform they are source pixels.
struct vec2 point(const struct matrix4 &m, float x, float y)
{
    struct vec3 in, out;
    vec3_set(&in, x, y, 0.0f);
    vec3_transform(&out, &in, &m);
    struct vec2 p;
    vec2_set(&p, out.x, out.y);
    return p;
}

// A tolerance of 0.01 absorbs the float error that rotations and matrix products bring in.
void expect_point(const struct vec2 &p, float x, float y, const char *what)
{
    EXPECT_NEAR(p.x, x, 0.01f) << what;
    EXPECT_NEAR(p.y, y, 0.01f) << what;
}

/* The four corners of an item's box in its parent. */
std::vector<struct vec2> corners(vyn_sceneitem_t *item)
{
    struct matrix4 box;
    vyn_sceneitem_get_box_transform(item, &box);
    // The corners come in the order top left, top right, bottom left, bottom right, so index 1 is
    // the right end of the top edge and index 3 the bottom right.
    return {point(box, 0, 0), point(box, 1, 0), point(box, 0, 1), point(box, 1, 1)};
}

// Copies the pointer value stored under "item"; if the key is absent the result stays null.
void *read_item(calldata_t *cd)
{
    void *ptr = nullptr;
    calldata_get_data(cd, "item", &ptr, sizeof(ptr));
    return ptr;
}

} // namespace

TEST_F(SceneItemTest, BoxAndDrawTransformsFollowPositionScaleCropAndRotation)
{
    vyn_sceneitem_t *item = Add("Cam", 100, 50);
    struct vec2 pos, scale;
    vec2_set(&pos, 10.0f, 20.0f);
    vec2_set(&scale, 2.0f, 3.0f);
    vyn_sceneitem_set_pos(item, &pos);
    vyn_sceneitem_set_scale(item, &scale);
    // The sides are left, top, right, bottom, so the cropped source is 100 - 10 - 20 = 70 wide and
    // 50 - 5 - 15 = 30 high.
    struct vyn_sceneitem_crop crop = {10, 5, 20, 15};
    vyn_sceneitem_set_crop(item, &crop);

    /* Top-left alignment: the box starts at the position and is the cropped
     * size times the scale. */
    std::vector<struct vec2> c = corners(item);
    expect_point(c[0], 10, 20, "top left");
    // The bottom right is 10 + 140 = 150 and 20 + 90 = 110.
    expect_point(c[3], 10 + 70 * 2, 20 + 30 * 3, "bottom right");
    struct vec2 box_scale;
    vyn_sceneitem_get_box_scale(item, &box_scale);
    // The box scale is the box's size in the parent: 70·2 by 30·3.
    EXPECT_FLOAT_EQ(box_scale.x, 140.0f);
    EXPECT_FLOAT_EQ(box_scale.y, 90.0f);

    /* The draw transform maps source pixels. */
    struct matrix4 draw;
    vyn_sceneitem_get_draw_transform(item, &draw);
    // Source pixel (1,1) lands at 10 + 1·2 and 20 + 1·3, so the draw transform measures from the
    // corner of the cropped area and applies scale, then position.
    expect_point(point(draw, 1, 1), 12, 23, "draw");

    /* Centre alignment puts the box's centre on the position; rotation turns
     * around it. */
    vyn_sceneitem_set_alignment(item, VYN_ALIGN_CENTER);
    // The 140x90 box is centred on (10,20), so before rotating its top left sits at (-70,-45) from
    // the centre; turning 90 degrees takes that to (45,-70).
    vyn_sceneitem_set_rot(item, 90.0f);
    c = corners(item);
    struct vec2 centre;
    // The midpoint of two opposite corners is the box's centre, whatever the rotation.
    vec2_set(&centre, (c[0].x + c[3].x) / 2, (c[0].y + c[3].y) / 2);
    expect_point(centre, 10, 20, "centre stays");
    expect_point(c[0], 10 + 45, 20 - 70, "rotated top left");

    /* A negative scale flips the box. */
    vyn_sceneitem_set_rot(item, 0.0f);
    vyn_sceneitem_set_alignment(item, VYN_ALIGN_TOP | VYN_ALIGN_LEFT);
    vec2_set(&scale, -1.0f, 1.0f);
    // A scale of -1 makes the box 70 wide towards negative x, so the top-right corner ends at 10 -
    // 70.
    vyn_sceneitem_set_scale(item, &scale);
    c = corners(item);
    expect_point(c[1], 10 - 70, 20, "flipped right edge");
}

namespace
{

/* Crops at the ends of an int: each side is kept from 0 to the largest crop,
 * and the cropped size never wraps round. A source of 100x50. */
struct CropCase {
    // The sides as handed to vyn_sceneitem_set_crop.
    struct vyn_sceneitem_crop crop;
    // The sides expected back from vyn_sceneitem_get_crop after clamping.
    struct vyn_sceneitem_crop kept;
    float width, height; /* of the box at scale 1 */
};

// The largest value any one side is kept at.
constexpr int kMax = VYN_SCENEITEM_CROP_MAX;

// Worked rows: all INT_MAX clamp to kMax and leave a 0x0 box; all INT_MIN clamp to 0 and keep
// 100x50; left INT_MIN, top 10, right INT_MAX and bottom INT_MIN give 0, 10, kMax and 0, a width
// of 0 and a height of 50 - 10 = 40; left and right of 60 each add up to 120 on a 100-wide source
// and give a width of 0, not -20.
const CropCase kCropCases[] = {
    {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {kMax, kMax, kMax, kMax}, 0, 0},
    {{INT_MIN, INT_MIN, INT_MIN, INT_MIN}, {0, 0, 0, 0}, 100, 50},
    {{INT_MAX, 0, INT_MAX, 0}, {kMax, 0, kMax, 0}, 0, 50},
    {{INT_MIN, 10, INT_MAX, INT_MIN}, {0, 10, kMax, 0}, 0, 40},
    {{60, 0, 60, 0}, {60, 0, 60, 0}, 0, 50},
    {{10, 5, 20, 15}, {10, 5, 20, 15}, 70, 30},
};

// Checks every side and the box size at the item's current scale, which these tests leave unset.
void expect_crop(vyn_sceneitem_t *item, const CropCase &c)
{
    struct vyn_sceneitem_crop crop;
    vyn_sceneitem_get_crop(item, &crop);
    EXPECT_EQ(crop.left, c.kept.left);
    EXPECT_EQ(crop.top, c.kept.top);
    EXPECT_EQ(crop.right, c.kept.right);
    EXPECT_EQ(crop.bottom, c.kept.bottom);
    struct vec2 box;
    vyn_sceneitem_get_box_scale(item, &box);
    EXPECT_FLOAT_EQ(box.x, c.width);
    EXPECT_FLOAT_EQ(box.y, c.height);
}

} // namespace

TEST_F(SceneItemTest, CropsAtTheEndsOfAnIntKeepTheCroppedSizeInRange)
{
    vyn_sceneitem_t *item = Add("Cam", 100, 50);
    // All cases run on the same item; each set replaces the previous crop entirely, so no case
    // depends on the one before it.
    for (const CropCase &c : kCropCases) {
        // Tags any failure with the crop being tested.
        SCOPED_TRACE(::testing::Message()
                     << c.crop.left << "," << c.crop.top << "," << c.crop.right << "," << c.crop.bottom);
        vyn_sceneitem_set_crop(item, &c.crop);
        expect_crop(item, c);
    }

    /* A transform state (an undo step) holding sides beyond an int. */
    vyn_data_t *states = vyn_scene_save_transform_states(scene, true);
    vyn_data_array_t *infos = vyn_data_get_array(states, "items_info");
    // The scene holds one item, so index 0 is its record.
    vyn_data_t *info = vyn_data_array_item(infos, 0);
    // These values are beyond the range of an int: 10^12 is expected to clamp to kMax and -10^12
    // to 0.
    vyn_data_set_int(info, "crop_left", 1000000000000LL);
    vyn_data_set_int(info, "crop_top", -1000000000000LL);
    vyn_data_set_int(info, "crop_right", 0);
    vyn_data_set_int(info, "crop_bottom", 10);
    // The text is copied into a std::string, so it outlives the records released below.
    std::string text = vyn_data_get_json(states);
    vyn_data_release(info);
    vyn_data_array_release(infos);
    vyn_data_release(states);
    // Only the text is passed; no scene handle goes with it.
    vyn_scene_load_transform_states(text.c_str());
    // Left kMax on a 100-wide source leaves a width of 0; the height is 50 - 0 - 10 = 40.
    expect_crop(item, {{}, {kMax, 0, 0, 10}, 0, 40});
}

TEST_F(SceneItemTest, ACollectionWithCropsAtTheEndsOfAnIntLoadsThemInRange)
{
    // A collection file on disk, read through the test data path.
    vyn_data_t *collection = vyn_data_create_from_json_file(vyn_test::DataPath("crop_extremes.json").c_str());
    ASSERT_NE(collection, nullptr);
    vyn_data_array_t *records = vyn_data_get_array(collection, "sources");
    // The file holds two source records.
    EXPECT_EQ(LoadAndKeep(records), 2u);
    vyn_data_array_release(records);
    vyn_data_release(collection);

    // vyn_get_source_by_name returns a reference, and owned releases it at teardown.
    vyn_source_t *main_source = vyn_get_source_by_name("Main");
    ASSERT_NE(main_source, nullptr);
    owned.push_back(main_source);
    vyn_scene_t *loaded = vyn_scene_from_source(main_source);
    ASSERT_NE(loaded, nullptr);

    // Only kept, width and height are checked, so the crop fields are left empty. Item ids 1 to 5
    // are expected to match these rows in order.
    const CropCase expected[] = {
        {{}, {kMax, kMax, kMax, kMax}, 0, 0}, {{}, {0, 0, 0, 0}, 100, 50},   {{}, {kMax, 0, kMax, 0}, 0, 50},
        {{}, {kMax, 0, 0, 10}, 0, 40},        {{}, {10, 5, 20, 15}, 70, 30},
    };
    for (size_t i = 0; i < std::size(expected); i++) {
        SCOPED_TRACE(::testing::Message() << "item " << i + 1);
        // The loaded items are looked up by id, from 1 upwards.
        vyn_sceneitem_t *item = vyn_scene_find_sceneitem_by_id(loaded, (int64_t)i + 1);
        ASSERT_NE(item, nullptr);
        expect_crop(item, expected[i]);
    }
}

TEST_F(SceneItemTest, BoundsTypesScaleIntoTheBounds)
{
    // The source is 200x50 and the bounds are 100x100, so shrinking to fit halves it and filling
    // doubles it.
    vyn_sceneitem_t *item = Add("Wide", 200, 50);
    struct vec2 bounds;
    vec2_set(&bounds, 100.0f, 100.0f);
    vyn_sceneitem_set_bounds(item, &bounds);
    // Inner takes min(100/200, 100/50) = 0.5, giving 100x25; outer takes the larger factor, 2,
    // giving 400x100; to-width matches inner and to-height matches outer; max-only shrinks this
    // oversized source as inner does.
    const struct {
        enum vyn_bounds_type type;
        float width, height; /* of the drawn source */
    } cases[] = {
        {VYN_BOUNDS_STRETCH, 100, 100},         {VYN_BOUNDS_SCALE_INNER, 100, 25},
        {VYN_BOUNDS_SCALE_OUTER, 400, 100},     {VYN_BOUNDS_SCALE_TO_WIDTH, 100, 25},
        {VYN_BOUNDS_SCALE_TO_HEIGHT, 400, 100}, {VYN_BOUNDS_MAX_ONLY, 100, 25},
    };
    for (const auto &bc : cases) {
        vyn_sceneitem_set_bounds_type(item, bc.type);
        struct matrix4 draw;
        vyn_sceneitem_get_draw_transform(item, &draw);
        struct vec2 origin = point(draw, 0, 0);
        // (200,50) is the source's far corner, so its offset from the origin is the drawn size.
        struct vec2 end = point(draw, 200, 50);
        EXPECT_NEAR(end.x - origin.x, bc.width, 0.01f) << bc.type;
        EXPECT_NEAR(end.y - origin.y, bc.height, 0.01f) << bc.type;
        struct vec2 box;
        vyn_sceneitem_get_box_scale(item, &box);
        // The box always takes the bounds' width, whatever the type.
        EXPECT_FLOAT_EQ(box.x, 100.0f);
    }
    /* Centred in the bounds by default. */
    vyn_sceneitem_set_bounds_type(item, VYN_BOUNDS_SCALE_INNER);
    struct matrix4 draw;
    vyn_sceneitem_get_draw_transform(item, &draw);
    // A 25-high image centred in 100 starts at (100 - 25) / 2 = 37.5.
    expect_point(point(draw, 0, 0), 0, 37.5f, "centred");
    vyn_sceneitem_set_bounds_alignment(item, VYN_ALIGN_BOTTOM);
    vyn_sceneitem_get_draw_transform(item, &draw);
    // Bottom alignment puts it at 100 - 25 = 75.
    expect_point(point(draw, 0, 0), 0, 75, "bottom");

    /* A source without size gives no NaN. */
    vyn_sceneitem_t *empty = Add("Empty", 0, 0);
    vyn_sceneitem_set_bounds_type(empty, VYN_BOUNDS_SCALE_INNER);
    vyn_sceneitem_set_bounds(empty, &bounds);
    vyn_sceneitem_get_draw_transform(empty, &draw);
    EXPECT_FALSE(std::isnan(draw.x.x));
}

TEST_F(SceneItemTest, StateChangesRaiseTheirSignals)
{
    vyn_sceneitem_t *item = Add("Cam");
    signal_handler_t *signals = vyn_source_get_signal_handler(SceneSource());
    // Records which item changed and its new visibility.
    SignalRecorder visible(signals, "item_visible", [](calldata_t *cd, Recorded &rec) {
        rec.pointer = read_item(cd);
        rec.flag = calldata_bool(cd, "visible");
    });
    SignalRecorder locked(signals, "item_locked",
                          [](calldata_t *cd, Recorded &rec) { rec.flag = calldata_bool(cd, "locked"); });
    SignalRecorder selected(signals, "item_select");
    SignalRecorder deselected(signals, "item_deselect");
    SignalRecorder transformed(signals, "item_transform",
                               [](calldata_t *cd, Recorded &rec) { rec.pointer = read_item(cd); });

    vyn_sceneitem_set_visible(item, false);
    // A second call with the same value must raise nothing; the count of 1 below depends on it.
    vyn_sceneitem_set_visible(item, false);
    vyn_sceneitem_set_locked(item, true);
    vyn_sceneitem_select(item, true);
    vyn_sceneitem_select(item, false);
    // A rotation change raises item_transform; more than one may arrive, so only the last is
    // checked.
    vyn_sceneitem_set_rot(item, 5.0f);

    ASSERT_EQ(visible.Count(), 1u) << "no signal when nothing changes";
    EXPECT_EQ(visible.At(0).pointer, item);
    EXPECT_FALSE(visible.At(0).flag);
    ASSERT_EQ(locked.Count(), 1u);
    EXPECT_TRUE(locked.At(0).flag);
    EXPECT_EQ(selected.Count(), 1u);
    EXPECT_EQ(deselected.Count(), 1u);
    ASSERT_GE(transformed.Count(), 1u);
    EXPECT_EQ(transformed.At(transformed.Count() - 1).pointer, item);
    EXPECT_FALSE(vyn_sceneitem_visible(item));
    EXPECT_TRUE(vyn_sceneitem_locked(item));
    EXPECT_FALSE(vyn_sceneitem_selected(item));

    /* Deferred: position and crop arrive together, once. */
    vyn_sceneitem_set_rot(item, 0.0f);
    size_t before = transformed.Count();
    // Between begin and end, changes are applied without raising item_transform; end raises one
    // for them all.
    vyn_sceneitem_defer_update_begin(item);
    struct vec2 pos;
    vec2_set(&pos, 3, 4);
    vyn_sceneitem_set_pos(item, &pos);
    struct vyn_sceneitem_crop crop = {1, 1, 1, 1};
    vyn_sceneitem_set_crop(item, &crop);
    EXPECT_EQ(transformed.Count(), before);
    vyn_sceneitem_defer_update_end(item);
    EXPECT_EQ(transformed.Count(), before + 1);
    std::vector<struct vec2> c = corners(item);
    // A crop of 1 on each side leaves 98x48 at (3,4), so the bottom right is (101,52).
    expect_point(c[3], 3 + 98, 4 + 48, "applied at the end");
}

TEST_F(SceneItemTest, VisibleItemsPassTheSceneActiveStateToTheirSources)
{
    vyn_sceneitem_t *item = Add("Cam");
    vyn_source_t *cam = vyn_sceneitem_get_source(item);
    // The scene source is not active yet, so the visible item's source is not active either.
    EXPECT_FALSE(vyn_source_active(cam));
    // Activating the scene source reaches the source of each visible item.
    vyn_source_inc_active(SceneSource());
    EXPECT_TRUE(vyn_source_active(cam));
    vyn_sceneitem_set_visible(item, false);
    EXPECT_FALSE(vyn_source_active(cam));
    vyn_sceneitem_set_visible(item, true);
    EXPECT_TRUE(vyn_source_active(cam));

    /* Through a group, and back out of it. */
    vyn_sceneitem_t *items[] = {item};
    // The group is created in an active scene, so it comes up active and keeps the item's source
    // active.
    vyn_sceneitem_t *group = vyn_scene_insert_group(scene, "G", items, 1);
    EXPECT_TRUE(vyn_source_active(vyn_sceneitem_get_source(group)));
    EXPECT_TRUE(vyn_source_active(cam));
    // Hiding the group turns off the item inside it, though the item itself is still visible.
    vyn_sceneitem_set_visible(group, false);
    EXPECT_FALSE(vyn_source_active(cam));
    vyn_sceneitem_set_visible(group, true);
    // The group is shown again first, so that after ungrouping the item sits visible in an active
    // scene.
    vyn_sceneitem_group_ungroup(group);
    EXPECT_TRUE(vyn_source_active(cam));

    vyn_sceneitem_remove(item);
    EXPECT_FALSE(vyn_source_active(cam));
    // Balances the inc_active above.
    vyn_source_dec_active(SceneSource());
}

TEST_F(SceneItemTest, GroupingKeepsItemsInPlaceAndUngroupingRestoresThem)
{
    vyn_sceneitem_t *a = Add("A");
    vyn_sceneitem_t *b = Add("B");
    // Added last, Top is the highest of the three.
    vyn_sceneitem_t *top = Add("Top");
    struct vec2 pos;
    vec2_set(&pos, 100, 200);
    vyn_sceneitem_set_pos(a, &pos);
    vec2_set(&pos, 300, 250);
    vyn_sceneitem_set_pos(b, &pos);
    vyn_sceneitem_set_rot(b, 30.0f);
    // The corners before grouping are the reference for every later check.
    std::vector<struct vec2> a_before = corners(a), b_before = corners(b);

    vyn_sceneitem_t *items[] = {a, b};
    vyn_sceneitem_t *group = vyn_scene_insert_group(scene, "G", items, 2);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(vyn_sceneitem_get_scene(a), vyn_sceneitem_group_get_scene(group));
    EXPECT_EQ(vyn_sceneitem_get_group(scene, a), group);
    EXPECT_EQ(vyn_sceneitem_get_group(scene, top), nullptr);
    /* The group takes the grouped items' place, under "Top". */
    EXPECT_EQ(vyn_sceneitem_get_order_position(group), 0);
    EXPECT_EQ(vyn_sceneitem_get_order_position(top), 1);

    /* The group's box is the items' bounding box; the items still draw in
     * the same places. */
    struct vec2 gpos;
    // With a at (100,200) and b's box lying to its right and below, the bounding box starts at a's
    // top left.
    vyn_sceneitem_get_pos(group, &gpos);
    EXPECT_NEAR(gpos.x, 100.0f, 0.01f);
    EXPECT_NEAR(gpos.y, 200.0f, 0.01f);
    struct matrix4 group_draw, a_draw;
    vyn_sceneitem_get_draw_transform(group, &group_draw);
    vyn_sceneitem_get_draw_transform(a, &a_draw);
    struct matrix4 a_in_canvas;
    // The item's draw transform works inside the group; multiplying by the group's draw transform
    // gives canvas coordinates.
    matrix4_mul(&a_in_canvas, &a_draw, &group_draw);
    expect_point(point(a_in_canvas, 0, 0), a_before[0].x, a_before[0].y, "grouped item in place");

    /* Moving the group moves its items; ungrouping keeps them where they
     * are drawn. */
    vec2_set(&pos, gpos.x + 10, gpos.y + 5);
    // Moves the group by (10,5).
    vyn_sceneitem_set_pos(group, &pos);
    // Ungrouping keeps the items where they are drawn, so b's corners are the old ones shifted by
    // (10,5) and its rotation stays 30.
    vyn_sceneitem_group_ungroup(group);
    EXPECT_EQ(vyn_sceneitem_get_scene(a), scene);
    std::vector<struct vec2> b_after = corners(b);
    for (size_t i = 0; i < 4; i++)
        expect_point(b_after[i], b_before[i].x + 10, b_before[i].y + 5, "ungrouped");
    EXPECT_FLOAT_EQ(vyn_sceneitem_get_rot(b), 30.0f);
    EXPECT_EQ(vyn_scene_get_group(scene, "G"), nullptr);

    /* Items of another scene cannot be grouped here. */
    vyn_scene_t *other = vyn_scene_create("Other");
    // The same source shown in a second scene.
    vyn_sceneitem_t *foreign = vyn_scene_add(other, vyn_sceneitem_get_source(a));
    vyn_sceneitem_t *mixed[] = {a, foreign};
    // One item belongs to another scene, so the whole group is refused.
    EXPECT_EQ(vyn_scene_insert_group(scene, "Bad", mixed, 2), nullptr);
    vyn_scene_release(other);
}

TEST_F(SceneItemTest, ReorderItems2MovesItemsInAndOutOfGroups)
{
    vyn_sceneitem_t *a = Add("A");
    vyn_sceneitem_t *b = Add("B");
    // An empty group.
    vyn_sceneitem_t *group = vyn_scene_add_group(scene, "G");
    ASSERT_NE(group, nullptr);
    struct vec2 pos;
    vec2_set(&pos, 50, 60);
    vyn_sceneitem_set_pos(a, &pos);
    std::vector<struct vec2> a_before = corners(a);

    SignalRecorder reordered(vyn_source_get_signal_handler(SceneSource()), "reorder");
    // Each entry is a group and an item, listed bottom first; a null group means the scene's top
    // level.
    struct vyn_sceneitem_order_info order[] = {{nullptr, b}, {nullptr, group}, {group, a}};
    EXPECT_TRUE(vyn_scene_reorder_items2(scene, order, 3));
    EXPECT_GE(reordered.Count(), 1u);
    EXPECT_EQ(vyn_sceneitem_get_group(scene, a), group);
    EXPECT_EQ(vyn_sceneitem_get_order_position(b), 0);

    struct matrix4 gd, ad, canvas;
    vyn_sceneitem_get_draw_transform(group, &gd);
    vyn_sceneitem_get_draw_transform(a, &ad);
    matrix4_mul(&canvas, &ad, &gd);
    // a keeps its drawn place when it is moved into the group.
    expect_point(point(canvas, 0, 0), a_before[0].x, a_before[0].y, "moved into the group in place");

    /* A list that forgets an item changes nothing. */
    struct vyn_sceneitem_order_info partial[] = {{nullptr, group}, {group, a}};
    EXPECT_FALSE(vyn_scene_reorder_items2(scene, partial, 2));
    EXPECT_EQ(vyn_sceneitem_get_order_position(b), 0);
    /* A group cannot go into a group. */
    struct vyn_sceneitem_order_info nested[] = {{nullptr, b}, {group, group}, {group, a}};
    EXPECT_FALSE(vyn_scene_reorder_items2(scene, nested, 3));
}

TEST_F(SceneItemTest, IdsAreUniqueAndTransformStatesRestore)
{
    vyn_sceneitem_t *a = Add("A");
    vyn_sceneitem_t *b = Add("B");
    vyn_sceneitem_set_id(a, 10);
    EXPECT_EQ(vyn_sceneitem_get_id(a), 10);
    // 10 is taken by a, so b keeps an id of its own.
    vyn_sceneitem_set_id(b, 10);
    EXPECT_NE(vyn_sceneitem_get_id(b), 10) << "a taken id is refused";
    vyn_sceneitem_t *c = Add("C");
    // An item added later gets an id above the largest in use.
    EXPECT_GT(vyn_sceneitem_get_id(c), 10);

    // Selecting only b lets the selected-only save hold one record.
    vyn_sceneitem_select(b, true);
    vyn_data_t *all = vyn_scene_save_transform_states(scene, true);
    vyn_data_t *selected = vyn_scene_save_transform_states(scene, false);
    EXPECT_STREQ(vyn_data_get_string(all, "scene_name"), "Scene");
    vyn_data_array_t *infos = vyn_data_get_array(selected, "items_info");
    EXPECT_EQ(vyn_data_array_count(infos), 1u);
    vyn_data_array_release(infos);
    // The text is taken before the changes below so that loading it undoes them.
    std::string text = vyn_data_get_json(all);

    struct vec2 pos;
    vec2_set(&pos, 999, 999);
    vyn_sceneitem_set_pos(a, &pos);
    struct vyn_sceneitem_crop crop = {5, 5, 5, 5};
    vyn_sceneitem_set_crop(b, &crop);
    vyn_scene_load_transform_states(text.c_str());
    vyn_sceneitem_get_pos(a, &pos);
    // a had no position set before the save, so loading brings it back to 0.
    EXPECT_FLOAT_EQ(pos.x, 0.0f);
    vyn_sceneitem_get_crop(b, &crop);
    // b had no crop at the save, so the crop returns to 0.
    EXPECT_EQ(crop.left, 0);

    // Malformed text is passed; nothing is asserted afterwards.
    vyn_scene_load_transform_states("not json");
    vyn_data_release(all);
    vyn_data_release(selected);
}

TEST_F(SceneItemTest, ShowAndHideHotkeysAndTransitions)
{
    vyn_sceneitem_t *item = Add("Cam");
    struct Found {
        vyn_hotkey_id show = VYN_INVALID_HOTKEY_ID, hide = VYN_INVALID_HOTKEY_ID;
        std::string description;
    } found;
    // Walks every hotkey; returning true keeps the walk going, so both names are checked. The
    // names end with the source's name.
    vyn_enum_hotkeys(
        [](void *data, vyn_hotkey_id id, vyn_hotkey_t *key) {
            auto *f = static_cast<Found *>(data);
            std::string name = vyn_hotkey_get_name(key);
            if (name == "libvyn.show_scene_item.Cam") {
                f->show = id;
                f->description = vyn_hotkey_get_description(key);
            } else if (name == "libvyn.hide_scene_item.Cam") {
                f->hide = id;
            }
            return true;
        },
        &found);
    ASSERT_NE(found.hide, VYN_INVALID_HOTKEY_ID);
    EXPECT_EQ(found.description, "Show 'Cam'");

    vyn_key_combination_t key{};
    key.key = VYN_KEY_H;
    // Binds H to the hide key; pressing it hides the item, and the release is sent after.
    vyn_hotkey_load_bindings(found.hide, &key, 1);
    vyn_hotkey_inject_event(key, true);
    EXPECT_FALSE(vyn_sceneitem_visible(item));
    vyn_hotkey_inject_event(key, false);

    /* Transitions: a private copy per direction, saved as an opaque record. */
    vyn_source_t *fade = vyn_source_create_private(kTransition, "Fade", nullptr);
    vyn_sceneitem_set_transition(item, true, fade);
    vyn_sceneitem_set_transition_duration(item, true, 700);
    // The test's own reference is dropped here, yet fade is still used later, so the item's hold
    // keeps it alive.
    vyn_source_release(fade);
    EXPECT_EQ(vyn_sceneitem_get_transition(item, true), fade);
    EXPECT_EQ(vyn_sceneitem_get_transition(item, false), nullptr);
    // The record holds the transition type and duration.
    vyn_data_t *saved = vyn_sceneitem_transition_save(item, true);
    EXPECT_STREQ(vyn_data_get_string(saved, "id"), kTransition);
    EXPECT_EQ(vyn_data_get_int(saved, "duration"), 700);

    vyn_sceneitem_t *other = Add("Other");
    // false loads the record as other's hide transition.
    vyn_sceneitem_transition_load(other, saved, false);
    ASSERT_NE(vyn_sceneitem_get_transition(other, false), nullptr);
    EXPECT_EQ(vyn_sceneitem_get_transition_duration(other, false), 700u);
    vyn_data_t *again = vyn_sceneitem_transition_save(other, false);
    // Saving other's loaded transition gives back the same JSON.
    EXPECT_STREQ(vyn_data_get_json(again), vyn_data_get_json(saved));
    vyn_data_release(again);
    vyn_data_release(saved);

    /* Showing plays the show transition towards the item's source; hiding
     * plays the hide transition away from it. */
    vyn_source_t *hide = vyn_source_create_private(kTransition, "Hide", nullptr);
    vyn_sceneitem_set_transition(other, false, hide);
    vyn_source_release(hide);
    // The item was hidden by the hotkey above, so making it visible plays its show transition.
    vyn_sceneitem_set_visible(item, true);
    // vyn_transition_get_source returns a reference, released after the comparison.
    vyn_source_t *towards = vyn_transition_get_source(fade, VYN_TRANSITION_SOURCE_B);
    EXPECT_EQ(towards, vyn_sceneitem_get_source(item));
    vyn_source_release(towards);
    vyn_sceneitem_set_visible(other, false);
    vyn_source_t *away = vyn_transition_get_source(hide, VYN_TRANSITION_SOURCE_A);
    EXPECT_EQ(away, vyn_sceneitem_get_source(other));
    vyn_source_release(away);

    /* Not a transition: refused. */
    vyn_sceneitem_set_transition(other, true, vyn_sceneitem_get_source(item));
    EXPECT_EQ(vyn_sceneitem_get_transition(other, true), nullptr);
    // null clears the slot.
    vyn_sceneitem_set_transition(other, false, nullptr);
    EXPECT_EQ(vyn_sceneitem_get_transition(other, false), nullptr);
}

TEST_F(SceneItemTest, NullAndReleasedHandlesAreRefused)
{
    vyn_sceneitem_t *item = Add("Cam");
    // The extra reference keeps the handle usable after removal.
    vyn_sceneitem_addref(item);
    vyn_sceneitem_remove(item);
    EXPECT_TRUE(vyn_sceneitem_removed(item));
    /* A removed item keeps answering but changes nothing in the scene. */
    vyn_sceneitem_set_visible(item, false);
    vyn_sceneitem_set_order(item, VYN_ORDER_MOVE_TOP);
    vyn_sceneitem_remove(item);
    // Drops the reference taken by vyn_sceneitem_addref.
    vyn_sceneitem_release(item);

    // Each call on null returns a default value without touching anything.
    vyn_sceneitem_release(nullptr);
    vyn_scene_release(nullptr);
    vyn_sceneitem_set_pos(nullptr, nullptr);
    EXPECT_EQ(vyn_sceneitem_get_scene(nullptr), nullptr);
    EXPECT_FALSE(vyn_sceneitem_visible(nullptr));
    EXPECT_EQ(vyn_scene_find_source(nullptr, "x"), nullptr);
    EXPECT_EQ(vyn_scene_from_source(nullptr), nullptr);
    vyn_scene_enum_items(nullptr, nullptr, nullptr);
}

TEST_F(SceneItemTest, ABoxFollowsItsSourceWhenTheSourceChangesSize)
{
    vyn_sceneitem_t *item = Add("Image", 100, 50);
    vyn_sceneitem_t *items[] = {item};
    vyn_sceneitem_t *group = vyn_scene_insert_group(scene, "G", items, 1);
    // Listens on the group's own signal handler, where changes to the item inside it are raised.
    SignalRecorder transformed(vyn_source_get_signal_handler(vyn_sceneitem_get_source(group)), "item_transform");

    vyn_data_t *bigger = vyn_data_create();
    vyn_data_set_int(bigger, "width", 400);
    vyn_data_set_int(bigger, "height", 300);
    // The input reads its width and height from its settings, so this resizes it to 400x300.
    vyn_source_update(vyn_sceneitem_get_source(item), bigger);
    vyn_data_release(bigger);

    /* Noticed on the next tick of the scene that holds the item. */
    vyn_source_video_tick(vyn_sceneitem_get_source(group), 0.016f);
    struct vec2 box;
    vyn_sceneitem_get_box_scale(item, &box);
    EXPECT_FLOAT_EQ(box.x, 400.0f);
    EXPECT_FLOAT_EQ(box.y, 300.0f);
    EXPECT_GE(transformed.Count(), 1u);
    /* The group grew with it. */
    EXPECT_EQ(vyn_source_get_width(vyn_sceneitem_get_source(group)), 400u);
    EXPECT_EQ(vyn_source_get_height(vyn_sceneitem_get_source(group)), 300u);
    /* Without video, a scene is 1920x1080. */
    EXPECT_EQ(vyn_source_get_width(SceneSource()), 1920u);
}

namespace
{

/* The ids of hotkeys by name. */
vyn_hotkey_id hotkey_named(const std::string &name)
{
    // Carries the wanted name in and the found id out through the callback's data pointer.
    struct Find {
        std::string name;
        vyn_hotkey_id id = VYN_INVALID_HOTKEY_ID;
    } find{name};
    vyn_enum_hotkeys(
        [](void *data, vyn_hotkey_id id, vyn_hotkey_t *key) {
            auto *f = static_cast<Find *>(data);
            if (f->name == vyn_hotkey_get_name(key))
                f->id = id;
            // Returning false stops the walk once a match is found; with no match the id stays
            // invalid.
            return f->id == VYN_INVALID_HOTKEY_ID;
        },
        &find);
    return find.id;
}

} // namespace

TEST_F(SceneItemTest, ItemHotkeysFollowRenamesAndTravelWithTheScene)
{
    vyn_sceneitem_t *item = Add("Cam");
    // A name with non-ASCII text and a slash; the hotkey names follow the rename.
    vyn_source_set_name(vyn_sceneitem_get_source(item), "Camera ✓/1");
    EXPECT_EQ(hotkey_named("libvyn.show_scene_item.Cam"), VYN_INVALID_HOTKEY_ID);
    vyn_hotkey_id show = hotkey_named("libvyn.show_scene_item.Camera ✓/1");
    ASSERT_NE(show, VYN_INVALID_HOTKEY_ID);

    vyn_key_combination_t key{};
    key.key = VYN_KEY_F3;
    key.modifiers = INTERACT_SHIFT_KEY;
    // Binds Shift+F3 to the show key.
    vyn_hotkey_load_bindings(show, &key, 1);

    /* The binding is saved with the scene and comes back with it. */
    vyn_data_t *record = vyn_save_source(SceneSource());
    vyn_scene_release(scene);
    // The scene is dropped from scenes so that TearDown does not release it a second time.
    scenes.clear();
    scene = nullptr;
    // Drains the destroy queue until it reports nothing left, so the item's hotkeys are gone
    // before the check below.
    while (vyn_wait_for_destroy_queue()) {
    }
    EXPECT_EQ(hotkey_named("libvyn.show_scene_item.Camera ✓/1"), VYN_INVALID_HOTKEY_ID);

    vyn_source_t *again = vyn_load_source(record);
    ASSERT_NE(again, nullptr);
    owned.push_back(again);
    // The loaded scene is not in scenes; owned releases its source at teardown.
    vyn_source_load2(again);
    scene = vyn_scene_from_source(again);
    vyn_hotkey_id restored = hotkey_named("libvyn.show_scene_item.Camera ✓/1");
    ASSERT_NE(restored, VYN_INVALID_HOTKEY_ID);
    // The restored hotkey has exactly the one Shift+F3 binding.
    vyn_data_array_t *bindings = vyn_hotkey_save(restored);
    ASSERT_EQ(vyn_data_array_count(bindings), 1u);
    vyn_data_t *binding = vyn_data_array_item(bindings, 0);
    EXPECT_STREQ(vyn_data_get_string(binding, "key"), "VYN_KEY_F3");
    EXPECT_TRUE(vyn_data_get_bool(binding, "shift"));
    vyn_data_release(binding);
    vyn_data_array_release(bindings);
    vyn_data_release(record);
}

/* An item removed on one thread while the last reference of its scene goes
 * on another: the scene's destruction and the item's activity update must
 * not meet in a freed scene (the sanitizer runs catch it). */
TEST_F(SceneItemTest, RemovingAnItemWhileItsSceneIsDestroyedIsSafe)
{
    // One shared input for all rounds; it is owned by the fixture.
    vyn_source_t *cam = Input("Cam");
    for (int round = 0; round < 200; round++) {
        // A new private scene each round, so the race is tried 200 times.
        vyn_scene_t *doomed = vyn_scene_create_private("Doomed");
        vyn_sceneitem_t *item = vyn_scene_add(doomed, cam);
        // The extra reference keeps the item valid after the scene's release, so the remover still
        // holds a live handle.
        vyn_sceneitem_addref(item);

        std::atomic<bool> go{false};
        // Spins until go is set, so the remove starts at about the same moment as the release.
        std::thread remover([&] {
            while (!go.load()) {
            }
            vyn_sceneitem_remove(item);
        });
        go = true;
        vyn_scene_release(doomed);
        remover.join();
        // Drops the reference taken by vyn_sceneitem_addref in this round.
        vyn_sceneitem_release(item);
    }
    // The scenes were never activated, and after all rounds cam is expected to be inactive.
    EXPECT_FALSE(vyn_source_active(cam));
}
