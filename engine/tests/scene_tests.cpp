/*
 * Tests scenes as a whole: the creation signal and naming, bottom-first item order and moves,
 * refusal of cycles, removal of a source from every scene, concurrent add and enumerate, atomic
 * updates, saving and loading in a new engine, importer records with bad keys, updates from saved
 * item lists, saved records as fixed snapshots, and duplication. Tests use the SceneTest fixture
 * directly: Input and Scene register what they create for release at teardown, and item_names
 * gives the top-level source names, bottom first. The internal scene header is included so the
 * item's toggle_visibility pair can be read.
 */
#include "scene_test_env.hpp"

#include <core/vyn-scene-internal.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace engine_test;

namespace
{

// The callback returns true to visit every item. Only top-level items are listed, so a group's
// children do not appear.
std::vector<std::string> item_names(vyn_scene_t *scene)
{
    std::vector<std::string> names;
    vyn_scene_enum_items(
        scene,
        [](vyn_scene_t *, vyn_sceneitem_t *item, void *param) {
            static_cast<std::vector<std::string> *>(param)->push_back(
                vyn_source_get_name(vyn_sceneitem_get_source(item)));
            return true;
        },
        &names);
    return names;
}

using Names = std::vector<std::string>;

// Copies the pointer value stored under name; it stays null if the key is absent.
void *read_ptr(calldata_t *cd, const char *name)
{
    void *ptr = nullptr;
    calldata_get_data(cd, name, &ptr, sizeof(ptr));
    return ptr;
}

} // namespace

TEST_F(SceneTest, CreatingASceneAnnouncesItBeforeTheCallReturns)
{
    // Set only while vyn_scene_create runs, so a true flag shows the signal came from inside the
    // call.
    std::atomic<bool> in_call{false};
    SignalRecorder created(vyn_get_signal_handler(), "source_create", [&](calldata_t *cd, Recorded &rec) {
        rec.pointer = read_ptr(cd, "source");
        rec.flag = in_call;
    });
    vyn_scene_t *scene = nullptr;
    // Runs the creation on another thread and returns that thread's id for comparing with the
    // recorded one.
    std::thread::id worker = RunOnWorker([&] {
        in_call = true;
        scene = vyn_scene_create("Scene 1");
        in_call = false;
    });
    // Registered before the assertion, so teardown still releases the scene if a check below
    // fails.
    scenes.push_back(scene);
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(created.Count(), 1u);
    EXPECT_TRUE(created.At(0).flag);
    EXPECT_EQ(created.At(0).thread, worker);
    // The signal carries the scene's source, not the scene handle.
    EXPECT_EQ(created.At(0).pointer, vyn_scene_get_source(scene));

    vyn_source_t *source = vyn_scene_get_source(scene);
    EXPECT_EQ(vyn_scene_from_source(source), scene);
    EXPECT_EQ(vyn_group_from_source(source), nullptr);
    EXPECT_EQ(vyn_source_get_type(source), VYN_SOURCE_TYPE_SCENE);
    EXPECT_STREQ(vyn_source_get_id(source), "scene");

    /* Scenes share the one namespace of sources. */
    vyn_source_t *found = vyn_get_source_by_name("Scene 1");
    EXPECT_EQ(found, source);
    vyn_source_release(found);
    // The name is taken, so creation fails and returns null.
    EXPECT_EQ(vyn_scene_create("Scene 1"), nullptr);

    /* A private scene is neither announced nor listed. */
    vyn_scene_t *hidden = vyn_scene_create_private(nullptr);
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(vyn_obj_is_private(vyn_scene_get_source(hidden)));
    // Still one: the private scene raised no source_create.
    EXPECT_EQ(created.Count(), 1u);
    vyn_scene_release(hidden);
}

TEST_F(SceneTest, ItemsListBottomFirstAndMoveAsAsked)
{
    vyn_scene_t *scene = Scene("Scene");
    SignalRecorder added(vyn_source_get_signal_handler(vyn_scene_get_source(scene)), "item_add",
                         [](calldata_t *cd, Recorded &rec) { rec.pointer = read_ptr(cd, "item"); });
    SignalRecorder reordered(vyn_source_get_signal_handler(vyn_scene_get_source(scene)), "reorder");

    vyn_sceneitem_t *a = vyn_scene_add(scene, Input("A"));
    vyn_sceneitem_t *b = vyn_scene_add(scene, Input("B"));
    vyn_sceneitem_t *c = vyn_scene_add(scene, Input("C"));
    ASSERT_TRUE(a && b && c);
    // Items list bottom first, in the order they were added.
    EXPECT_EQ(item_names(scene), (Names{"A", "B", "C"}));
    ASSERT_EQ(added.Count(), 3u);
    EXPECT_EQ(added.At(2).pointer, c);
    EXPECT_EQ(vyn_sceneitem_get_scene(a), scene);
    EXPECT_NE(vyn_sceneitem_get_id(a), vyn_sceneitem_get_id(b));

    const struct {
        vyn_sceneitem_t *item;
        enum vyn_order_movement movement;
        Names after;
    } moves[] = {
        {a, VYN_ORDER_MOVE_UP, {"B", "A", "C"}},     {a, VYN_ORDER_MOVE_TOP, {"B", "C", "A"}},
        {a, VYN_ORDER_MOVE_TOP, {"B", "C", "A"}},    {b, VYN_ORDER_MOVE_DOWN, {"B", "C", "A"}},
        {a, VYN_ORDER_MOVE_BOTTOM, {"A", "B", "C"}}, {b, VYN_ORDER_MOVE_DOWN, {"B", "A", "C"}},
    };
    // Counts only the moves that changed the list, four of the six, to match the reorder signals.
    size_t expected_reorders = 0;
    Names before = item_names(scene);
    for (const auto &move : moves) {
        vyn_sceneitem_set_order(move.item, move.movement);
        EXPECT_EQ(item_names(scene), move.after);
        if (move.after != before)
            expected_reorders++;
        before = move.after;
    }
    EXPECT_EQ(reordered.Count(), expected_reorders) << "a move that changes nothing raises nothing";

    // Position 0 is the bottom: from B,A,C, moving C there gives C,B,A and leaves a at 2.
    vyn_sceneitem_set_order_position(c, 0);
    EXPECT_EQ(item_names(scene), (Names{"C", "B", "A"}));
    EXPECT_EQ(vyn_sceneitem_get_order_position(a), 2);

    vyn_sceneitem_t *order[] = {a, b, c};
    // The list gives the new order bottom first and must name each item once.
    EXPECT_TRUE(vyn_scene_reorder_items(scene, order, 3));
    EXPECT_EQ(item_names(scene), (Names{"A", "B", "C"}));
    // a appears twice, so the call fails and leaves the order as it was.
    vyn_sceneitem_t *bad[] = {a, a, c};
    EXPECT_FALSE(vyn_scene_reorder_items(scene, bad, 3));
    EXPECT_EQ(item_names(scene), (Names{"A", "B", "C"}));
}

TEST_F(SceneTest, CyclesAreRefused)
{
    vyn_scene_t *outer = Scene("Outer");
    vyn_scene_t *inner = Scene("Inner");
    vyn_source_t *outer_source = vyn_scene_get_source(outer);
    vyn_source_t *inner_source = vyn_scene_get_source(inner);

    EXPECT_EQ(vyn_scene_add(outer, outer_source), nullptr);
    ASSERT_NE(vyn_scene_add(outer, inner_source), nullptr);
    // Inner is already in outer, so outer in inner would be a loop.
    EXPECT_EQ(vyn_scene_add(inner, outer_source), nullptr) << "a scene inside itself through another";

    /* Through a group of the inner scene. */
    vyn_sceneitem_t *group = vyn_scene_add_group(inner, "Group");
    ASSERT_NE(group, nullptr);
    // The group's scene is inside inner, which is inside outer, so both additions would make a
    // loop.
    EXPECT_EQ(vyn_scene_add(vyn_sceneitem_group_get_scene(group), outer_source), nullptr);
    EXPECT_EQ(vyn_scene_add(vyn_sceneitem_group_get_scene(group), inner_source), nullptr);

    /* A group is shown once only. */
    EXPECT_EQ(vyn_scene_add(outer, vyn_sceneitem_get_source(group)), nullptr);
    EXPECT_EQ(vyn_scene_add(nullptr, inner_source), nullptr);
    EXPECT_EQ(vyn_scene_add(outer, nullptr), nullptr);
    // Of every add above, only inner's went through.
    EXPECT_EQ(item_names(outer), (Names{"Inner"}));
}

TEST_F(SceneTest, RemovingASourceRemovesItsItemsEverywhere)
{
    vyn_scene_t *one = Scene("One");
    vyn_scene_t *two = Scene("Two");
    vyn_source_t *cam = Input("Cam");
    vyn_scene_add(one, cam);
    vyn_scene_add(one, Input("Other"));
    // Puts cam in the scene of a group in scene two, one level down.
    vyn_sceneitem_t *in_group = vyn_scene_add(vyn_sceneitem_group_get_scene(vyn_scene_add_group(two, "G")), cam);
    ASSERT_NE(in_group, nullptr);
    // The extra reference lets the test read the item after its removal.
    vyn_sceneitem_addref(in_group);

    SignalRecorder removed(vyn_source_get_signal_handler(vyn_scene_get_source(one)), "item_remove",
                           [](calldata_t *cd, Recorded &rec) { rec.pointer = read_ptr(cd, "scene"); });
    // Removing the source takes its items out of every scene, at every depth.
    vyn_source_remove(cam);
    EXPECT_EQ(item_names(one), (Names{"Other"}));
    EXPECT_TRUE(vyn_sceneitem_removed(in_group));
    EXPECT_EQ(vyn_sceneitem_get_scene(in_group), nullptr);
    // One's handler sees only its own item's removal, and the signal names scene one.
    ASSERT_EQ(removed.Count(), 1u);
    EXPECT_EQ(removed.At(0).pointer, one);
    vyn_sceneitem_release(in_group);
}

TEST_F(SceneTest, ItemsAddedOnOneThreadAreSeenInOrderFromAnother)
{
    vyn_scene_t *scene = Scene("Busy");
    std::vector<vyn_source_t *> sources;
    // Sources named S0 to S39, added in that order.
    for (int i = 0; i < 40; i++)
        sources.push_back(Input(("S" + std::to_string(i)).c_str()));

    std::atomic<bool> done{false};
    std::atomic<bool> in_order{true};
    // Each snapshot must read S0, S1 and so on in order; a gap or a swap clears in_order.
    std::thread reader([&] {
        while (!done) {
            Names names = item_names(scene);
            for (size_t i = 0; i < names.size(); i++) {
                if (names[i] != "S" + std::to_string(i))
                    in_order = false;
            }
        }
    });
    std::thread writer([&] {
        for (vyn_source_t *source : sources)
            vyn_scene_add(scene, source);
    });
    writer.join();
    // Set only after the writer has finished, so the reader keeps checking through every add.
    done = true;
    reader.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(item_names(scene).size(), 40u);
}

TEST_F(SceneTest, AtomicUpdateRaisesReorderWhileItRuns)
{
    vyn_scene_t *scene = Scene("Scene");
    vyn_scene_add(scene, Input("A"));
    vyn_scene_add(scene, Input("B"));

    // The flag sits in a struct whose address goes through the callback's data pointer.
    struct State {
        std::atomic<bool> inside{false};
    } state;
    SignalRecorder reordered(vyn_source_get_signal_handler(vyn_scene_get_source(scene)), "reorder",
                             [&](calldata_t *, Recorded &rec) { rec.flag = state.inside; });
    vyn_scene_atomic_update(
        scene,
        [](void *data, vyn_scene_t *s) {
            auto *st = static_cast<State *>(data);
            st->inside = true;
            vyn_scene_enum_items(
                s,
                [](vyn_scene_t *, vyn_sceneitem_t *item, void *) {
                    // Moves the bottom item A to the top; returning false stops the walk after the
                    // first item.
                    vyn_sceneitem_set_order(item, VYN_ORDER_MOVE_TOP);
                    return false;
                },
                nullptr);
            st->inside = false;
        },
        &state);
    // One reorder, raised while the update callback was still running.
    ASSERT_EQ(reordered.Count(), 1u);
    EXPECT_TRUE(reordered.At(0).flag);
    EXPECT_EQ(item_names(scene), (Names{"B", "A"}));
}

TEST_F(SceneTest, SavedScenesLoadBackInAFreshEngine)
{
    std::string json;
    {
        vyn_scene_t *scene = Scene("Main");
        // A is 200x100, so its size differs from B's and C's default 100x50.
        vyn_sceneitem_t *a = vyn_scene_add(scene, Input("A", 200, 100));
        vyn_sceneitem_t *b = vyn_scene_add(scene, Input("B"));
        vyn_sceneitem_t *c = vyn_scene_add(scene, Input("C/with ünïcode.png"));
        struct vec2 pos, scale, bounds;
        vec2_set(&pos, 10.5f, -20.0f);
        vec2_set(&scale, -2.0f, 0.5f);
        vec2_set(&bounds, 300.0f, 150.0f);
        vyn_sceneitem_set_pos(a, &pos);
        vyn_sceneitem_set_scale(a, &scale);
        vyn_sceneitem_set_rot(a, 45.0f);
        struct vyn_sceneitem_crop crop = {1, 2, 3, 4};
        vyn_sceneitem_set_crop(a, &crop);
        vyn_sceneitem_set_bounds_type(b, VYN_BOUNDS_SCALE_INNER);
        vyn_sceneitem_set_bounds(b, &bounds);
        vyn_sceneitem_set_bounds_alignment(b, VYN_ALIGN_RIGHT);
        vyn_sceneitem_set_visible(b, false);
        vyn_sceneitem_set_locked(c, true);
        vyn_sceneitem_set_blending_mode(c, VYN_BLEND_MULTIPLY);
        // The private settings come back as a reference, released once the value is set.
        vyn_data_t *priv = vyn_sceneitem_get_private_settings(c);
        vyn_data_set_int(priv, "color-preset", 3);
        vyn_data_release(priv);
        vyn_sceneitem_t *items[] = {b, c};
        vyn_sceneitem_t *group = vyn_scene_insert_group(scene, "Group", items, 2);
        ASSERT_NE(group, nullptr);
        // The id is set after grouping; it must survive the save.
        vyn_sceneitem_set_id(a, 77);

        /* Sources first, then scenes, groups last, as the front end saves. */
        vyn_data_array_release(SaveSources({"A", "B", "C/with ünïcode.png", "Main", "Group"}, json));
    }

    // Tears down the engine, releasing every source and scene made so far, and starts a new one.
    StartFreshEngine();

    vyn_data_t *parsed = vyn_data_create_from_json(json.c_str());
    vyn_data_array_t *array = vyn_data_get_array(parsed, "sources");
    // All five records load.
    EXPECT_EQ(LoadAndKeep(array), 5u);

    vyn_source_t *main_source = vyn_get_source_by_name("Main");
    // The lookup's reference is released by owned at teardown.
    owned.push_back(main_source);
    vyn_scene_t *scene = vyn_scene_from_source(main_source);
    ASSERT_NE(scene, nullptr);
    // B and C now live inside the group, so the top level lists only A and Group.
    EXPECT_EQ(item_names(scene), (Names{"A", "Group"}));

    vyn_sceneitem_t *a = vyn_scene_find_source(scene, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(vyn_sceneitem_get_id(a), 77);
    struct vyn_transform_info info;
    vyn_sceneitem_get_info(a, &info);
    EXPECT_FLOAT_EQ(info.pos.x, 10.5f);
    EXPECT_FLOAT_EQ(info.pos.y, -20.0f);
    EXPECT_FLOAT_EQ(info.scale.x, -2.0f);
    EXPECT_FLOAT_EQ(info.rot, 45.0f);
    struct vyn_sceneitem_crop crop;
    vyn_sceneitem_get_crop(a, &crop);
    EXPECT_EQ(crop.left, 1);
    EXPECT_EQ(crop.bottom, 4);

    vyn_sceneitem_t *group = vyn_scene_get_group(scene, "Group");
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(vyn_sceneitem_is_group(group));
    vyn_scene_t *group_scene = vyn_sceneitem_group_get_scene(group);
    EXPECT_EQ(item_names(group_scene), (Names{"B", "C/with ünïcode.png"}));
    vyn_sceneitem_t *b = vyn_scene_find_source(group_scene, "B");
    vyn_sceneitem_t *c = vyn_scene_find_source(group_scene, "C/with ünïcode.png");
    EXPECT_FALSE(vyn_sceneitem_visible(b));
    EXPECT_EQ(vyn_sceneitem_get_bounds_type(b), VYN_BOUNDS_SCALE_INNER);
    EXPECT_TRUE(vyn_sceneitem_locked(c));
    EXPECT_EQ(vyn_sceneitem_get_blending_mode(c), VYN_BLEND_MULTIPLY);
    // Looked up from the top-level scene, c's group is found.
    EXPECT_EQ(vyn_sceneitem_get_group(scene, c), group);
    vyn_data_t *priv = vyn_sceneitem_get_private_settings(c);
    EXPECT_EQ(vyn_data_get_int(priv, "color-preset"), 3);
    vyn_data_release(priv);
    // The lookup by id from the top scene reaches c inside the group.
    EXPECT_EQ(vyn_scene_find_sceneitem_by_id(scene, vyn_sceneitem_get_id(c)), c);

    vyn_data_array_release(array);
    vyn_data_release(parsed);
}

TEST_F(SceneTest, ItemsRecordsOfImportersLoadWithDefaults)
{
    // A source named Cam must exist, since items are matched to sources by name.
    Input("Cam");
    /* Keys may be missing or carry wrong types; unknown names are skipped. */
    vyn_data_t *settings = vyn_data_create_from_json(R"({"items":[
        {"name":"Cam","pos":{"x":5,"y":6},"bounds_type":2,"bounds":{"x":640,"y":360},"sl_id":"x"},
        {"name":"Missing"},
        {"name":"Cam","scale":"big","visible":"yes","bounds_type":99,"crop_left":"3"}
    ]})");
    // A scene made from settings that carry an "items" list.
    vyn_source_t *source = vyn_source_create("scene", "Imported", settings, nullptr);
    owned.push_back(source);
    vyn_data_release(settings);
    vyn_scene_t *scene = vyn_scene_from_source(source);
    ASSERT_NE(scene, nullptr);
    // The Missing record is skipped and both Cam records load.
    EXPECT_EQ(item_names(scene), (Names{"Cam", "Cam"}));

    struct Items {
        std::vector<vyn_sceneitem_t *> list;
    } items;
    vyn_scene_enum_items(
        scene,
        [](vyn_scene_t *, vyn_sceneitem_t *item, void *param) {
            static_cast<Items *>(param)->list.push_back(item);
            return true;
        },
        &items);
    struct vyn_transform_info info;
    vyn_sceneitem_get_info(items.list[0], &info);
    EXPECT_FLOAT_EQ(info.pos.x, 5.0f);
    EXPECT_FLOAT_EQ(info.scale.x, 1.0f) << "a missing scale is 1";
    EXPECT_EQ(info.bounds_type, VYN_BOUNDS_SCALE_INNER);
    // Without an alignment key the item is aligned top left.
    EXPECT_EQ(info.alignment, (uint32_t)(VYN_ALIGN_TOP | VYN_ALIGN_LEFT));
    EXPECT_TRUE(vyn_sceneitem_visible(items.list[0]));
    vyn_sceneitem_get_info(items.list[1], &info);
    EXPECT_EQ(info.bounds_type, VYN_BOUNDS_NONE) << "an unknown bounds type reads as none";
    // The string scale is ignored and 1 is used.
    EXPECT_FLOAT_EQ(info.scale.y, 1.0f);
}

TEST_F(SceneTest, UpdateWithSavedItemsReplacesTheList)
{
    vyn_scene_t *scene = Scene("Undo");
    vyn_source_t *source = vyn_scene_get_source(scene);
    vyn_scene_add(scene, Input("A"));
    vyn_sceneitem_t *b = vyn_scene_add(scene, Input("B"));
    int64_t b_id = vyn_sceneitem_get_id(b);
    // The record is saved while both A and B are present.
    vyn_data_t *before = vyn_save_source(source);
    // vyn_data_get_obj returns a reference, released at the end.
    vyn_data_t *before_settings = vyn_data_get_obj(before, "settings");

    vyn_sceneitem_remove(b);
    EXPECT_EQ(item_names(scene), (Names{"A"}));
    vyn_sceneitem_t *a = vyn_scene_find_source(scene, "A");

    SignalRecorder refreshed(vyn_source_get_signal_handler(source), "refresh");
    // Updating with the saved settings puts B back and raises refresh once.
    vyn_source_update(source, before_settings);
    EXPECT_EQ(item_names(scene), (Names{"A", "B"}));
    EXPECT_EQ(refreshed.Count(), 1u);
    vyn_sceneitem_t *b_again = vyn_scene_find_source(scene, "B");
    ASSERT_NE(b_again, nullptr);
    EXPECT_EQ(vyn_sceneitem_get_id(b_again), b_id) << "item ids survive undo";

    /* Applying the same list again changes nothing. */
    vyn_sceneitem_t *a_now = vyn_scene_find_source(scene, "A");
    // The same list again keeps item A's handle and raises no second refresh.
    vyn_source_update(source, before_settings);
    EXPECT_EQ(vyn_scene_find_source(scene, "A"), a_now);
    EXPECT_EQ(refreshed.Count(), 1u);
    (void)a;

    vyn_data_release(before_settings);
    vyn_data_release(before);
}

/* A saved record is what the scene was at the save: later changes to its
 * items, their settings and transitions leave it as it was, and the scene
 * keeps no list of its own from the save that an update could bring back. */
TEST_F(SceneTest, SavedRecordKeepsTheSceneAsItWasSaved)
{
    vyn_scene_t *scene = Scene("Snapshot");
    vyn_source_t *source = vyn_scene_get_source(scene);
    vyn_sceneitem_t *a = vyn_scene_add(scene, Input("A"));
    vyn_scene_add(scene, Input("B"));
    // The reference is kept so the settings can be changed after the save.
    vyn_data_t *priv = vyn_sceneitem_get_private_settings(a);
    vyn_data_set_int(priv, "color-preset", 1);
    vyn_source_t *fade = vyn_source_create_private(kTransition, "Fade", nullptr);
    vyn_sceneitem_set_transition(a, true, fade);
    // The transition's settings are kept for the same reason; the test's hold on fade itself is
    // dropped below.
    vyn_data_t *fade_settings = vyn_source_get_settings(fade);
    vyn_data_set_int(fade_settings, "duration-hint", 1);
    vyn_source_release(fade);

    vyn_data_t *record = vyn_save_source(source);
    std::string saved = vyn_data_get_json(record);
    EXPECT_NE(saved.find("\"color-preset\":1"), std::string::npos);
    EXPECT_NE(saved.find("\"duration-hint\":1"), std::string::npos);

    vyn_data_set_int(priv, "color-preset", 2);
    vyn_data_set_int(fade_settings, "duration-hint", 2);
    vyn_sceneitem_remove(vyn_scene_find_source(scene, "B"));
    // Changes after the save do not reach the saved record.
    EXPECT_EQ(vyn_data_get_json(record), saved);

    /* An update that names no items leaves the list as the user left it. */
    vyn_data_t *unrelated = vyn_data_create();
    vyn_source_update(source, unrelated);
    vyn_data_release(unrelated);
    EXPECT_EQ(item_names(scene), (Names{"A"}));

    /* Saved again, the record holds the scene as it is now. */
    vyn_data_t *again = vyn_save_source(source);
    std::string now = vyn_data_get_json(again);
    EXPECT_NE(now.find("\"color-preset\":2"), std::string::npos);
    // B is gone from the new save.
    EXPECT_EQ(now.find("\"B\""), std::string::npos);
    vyn_data_t *settings = vyn_data_get_obj(record, "settings");
    // The old record's items restore A and B.
    vyn_source_update(source, settings);
    EXPECT_EQ(item_names(scene), (Names{"A", "B"})) << "the first record still restores what it saved";

    vyn_data_release(settings);
    vyn_data_release(again);
    vyn_data_release(record);
    vyn_data_release(fade_settings);
    vyn_data_release(priv);
}

TEST_F(SceneTest, DuplicatesShareOrCopySources)
{
    vyn_scene_t *scene = Scene("Original");
    vyn_source_t *cam = Input("Cam");
    vyn_sceneitem_t *item = vyn_scene_add(scene, cam);
    struct vec2 pos;
    vec2_set(&pos, 42.0f, 7.0f);
    vyn_sceneitem_set_pos(item, &pos);
    vyn_sceneitem_t *group_items[] = {item};
    // Puts the Cam item inside group G, then adds Top above it.
    vyn_scene_insert_group(scene, "G", group_items, 1);
    vyn_scene_add(scene, Input("Top"));

    vyn_sceneitem_t *top = vyn_scene_find_source(scene, "Top");
    vyn_hotkey_id show_id = VYN_INVALID_HOTKEY_ID;
    // Reads the show key from the item's hotkey pair, then binds Alt+T to it.
    ASSERT_TRUE(vyn_hotkey_pair_get_ids(top->toggle_visibility, &show_id, nullptr));
    vyn_key_combination_t key{INTERACT_ALT_KEY, VYN_KEY_T};
    vyn_hotkey_load_bindings(show_id, &key, 1);

    // The copy shows the same sources, under the new name Copy.
    vyn_scene_t *refs = vyn_scene_duplicate(scene, "Copy", VYN_SCENE_DUP_REFS);
    scenes.push_back(refs);
    ASSERT_NE(refs, nullptr);
    EXPECT_FALSE(vyn_obj_is_private(vyn_scene_get_source(refs)));
    Names names = item_names(refs);
    // The copy's top level holds G's copy and Top.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], "G") << "a group is copied under a new name";
    EXPECT_EQ(names[1], "Top");
    vyn_sceneitem_t *cam_copy = vyn_scene_find_source_recursive(refs, "Cam");
    ASSERT_NE(cam_copy, nullptr);
    EXPECT_EQ(vyn_sceneitem_get_source(cam_copy), cam) << "type 0 shows the same sources";
    /* The copy's item keeps the show key. */
    vyn_hotkey_id copy_show = VYN_INVALID_HOTKEY_ID;
    // The binding was copied with the item.
    ASSERT_TRUE(vyn_hotkey_pair_get_ids(vyn_scene_find_source(refs, "Top")->toggle_visibility, &copy_show, nullptr));
    vyn_data_array_t *bindings = vyn_hotkey_save(copy_show);
    EXPECT_EQ(vyn_data_array_count(bindings), 1u);
    vyn_data_array_release(bindings);

    /* A duplicated group is a group. */
    vyn_source_t *group_copy =
        vyn_source_duplicate(vyn_sceneitem_get_source(vyn_scene_get_group(scene, "G")), "G copy", false);
    ASSERT_NE(group_copy, nullptr);
    EXPECT_TRUE(vyn_source_is_group(group_copy));
    EXPECT_EQ(item_names(vyn_group_from_source(group_copy)).size(), 1u);
    vyn_source_release(group_copy);

    // A private copy can reuse the name Original because it is not listed.
    vyn_scene_t *program = vyn_scene_duplicate(scene, "Original", VYN_SCENE_DUP_PRIVATE_COPY);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(vyn_obj_is_private(vyn_scene_get_source(program)));
    vyn_sceneitem_t *private_cam = vyn_scene_find_source_recursive(program, "Cam");
    ASSERT_NE(private_cam, nullptr);
    // The private copy holds a private duplicate of Cam, not cam itself.
    EXPECT_NE(vyn_sceneitem_get_source(private_cam), cam);
    EXPECT_TRUE(vyn_obj_is_private(vyn_sceneitem_get_source(private_cam)));
    struct vec2 copied;
    vyn_sceneitem_get_pos(private_cam, &copied);
    struct vec2 original;
    vyn_sceneitem_get_pos(vyn_scene_find_source_recursive(scene, "Cam"), &original);
    EXPECT_FLOAT_EQ(copied.x, original.x);
    // The copy keeps the position and item id of the original.
    EXPECT_EQ(vyn_sceneitem_get_id(private_cam), vyn_sceneitem_get_id(vyn_scene_find_source_recursive(scene, "Cam")));
    vyn_scene_release(program);
}
