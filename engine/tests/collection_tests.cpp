/* Large collections: a collection saved and loaded again is the same,
 * whatever order its records come in, and finding sources, hotkeys and
 * items looks at a bounded number of objects per lookup. */

#include "collection_sources.hpp"
#include "data_test_util.hpp"
#include "sanitized.hpp"
#include "scene_test_env.hpp"

#include <core/vyn-hotkey.h>
#include <core/vyn-scene-internal.h>
#include <core/vyn-scene.h>
#include <core/vyn-test.h>
#include <data/vyn-data.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace engine_test;

namespace
{

/* Every public source, saved in the order the engine lists them. */
std::string SaveCollection()
{
    vyn_data_array_t *sources = vyn_save_sources();
    vyn_data_t *root = vyn_data_create();
    vyn_data_set_array(root, "sources", sources);
    std::string json = vyn_data_get_json_pretty(root);
    vyn_data_release(root);
    vyn_data_array_release(sources);
    return json;
}

/* Builds `scenes` scenes of `per_scene` items each, every item showing an
 * input of its own; the last scene groups two of its items. Some inputs
 * carry filters, audio settings and bound hotkeys, some items bound show
 * and hide keys. */
void BuildCollection(int scenes, int per_scene, std::vector<vyn_source_t *> &held)
{
    for (int s = 0; s < scenes; s++) {
        std::string scene_name = "Scene " + std::to_string(s);
        vyn_scene_t *scene = vyn_scene_create(scene_name.c_str());
        std::vector<vyn_sceneitem_t *> items;
        for (int i = 0; i < per_scene; i++) {
            std::string name = "Input " + std::to_string(s) + "." + std::to_string(i);
            vyn_data_t *settings = vyn_data_create();
            vyn_data_set_int(settings, "width", 10 + i);
            vyn_data_set_int(settings, "height", 20 + s);
            vyn_data_set_string(settings, "text", name.c_str());
            vyn_source_t *input = vyn_source_create(kInput, name.c_str(), settings, nullptr);
            vyn_data_release(settings);
            if (i % 7 == 0) {
                vyn_source_t *filter = vyn_source_create(kFilter, ("Filter of " + name).c_str(), nullptr, nullptr);
                vyn_source_filter_add(input, filter);
                vyn_source_release(filter);
                vyn_source_set_volume(input, 0.25f);
                vyn_source_set_muted(input, true);
            }
            vyn_sceneitem_t *item = vyn_scene_add(scene, input);
            struct vec2 pos = {(float)i, (float)-s};
            vyn_sceneitem_set_pos(item, &pos);
            vyn_sceneitem_set_visible(item, i % 3 != 0);
            items.push_back(item);
            held.push_back(input);
        }
        if (s == scenes - 1 && per_scene >= 3) {
            vyn_sceneitem_t *grouped[] = {items[1], items[2]};
            vyn_scene_insert_group(scene, "Group", grouped, 2);
        }
        held.push_back(vyn_source_get_ref(vyn_scene_get_source(scene)));
        vyn_scene_release(scene);
    }

    /* Keys bound to a few hotkeys of sources and of scene items. */
    vyn_enum_hotkeys(
        [](void *, vyn_hotkey_id id, vyn_hotkey_t *) {
            if (id % 11 == 0) {
                vyn_key_combination_t combo{INTERACT_SHIFT_KEY, (vyn_key_t)(VYN_KEY_A + id % 26)};
                vyn_hotkey_load_bindings(id, &combo, 1);
            }
            return true;
        },
        nullptr);
}

/* The records with the scenes moved before everything else, as collections
 * written by other programs have them. */
std::string ScenesFirst(const std::string &json)
{
    vyn_data_t *root = vyn_data_create_from_json(json.c_str());
    vyn_data_array_t *sources = vyn_data_get_array(root, "sources");
    vyn_data_array_t *reordered = vyn_data_array_create();
    for (bool scenes : {true, false}) {
        for (size_t i = 0; i < vyn_data_array_count(sources); i++) {
            vyn_data_t *record = vyn_data_array_item(sources, i);
            bool is_scene = std::string(vyn_data_get_string(record, "id")) == "scene";
            if (is_scene == scenes)
                vyn_data_array_push_back(reordered, record);
            vyn_data_release(record);
        }
    }
    vyn_data_set_array(root, "sources", reordered);
    std::string out = vyn_data_get_json_pretty(root);
    vyn_data_array_release(reordered);
    vyn_data_array_release(sources);
    vyn_data_release(root);
    return out;
}

/* Empty when both collections hold the same records in the same order,
 * else the first record that differs, as it is on each side. */
std::string FirstDifference(const std::string &expected, const std::string &actual)
{
    /* Both sides are written the same way: the same text holds the same
     * records. */
    if (expected == actual)
        return "";
    vyn_data_t *a = vyn_data_create_from_json(expected.c_str());
    vyn_data_t *b = vyn_data_create_from_json(actual.c_str());
    vyn_data_array_t *left = vyn_data_get_array(a, "sources");
    vyn_data_array_t *right = vyn_data_get_array(b, "sources");
    size_t count = std::max(vyn_data_array_count(left), vyn_data_array_count(right));
    std::string out;
    for (size_t i = 0; i < count && out.empty(); i++) {
        vyn_data_t *x = vyn_data_array_item(left, i);
        vyn_data_t *y = vyn_data_array_item(right, i);
        std::string tx = x ? vyn_data_get_json_pretty(x) : "(none)";
        std::string ty = y ? vyn_data_get_json_pretty(y) : "(none)";
        if (tx != ty)
            out = "record " + std::to_string(i) + "\nexpected: " + tx + "\nactual: " + ty;
        vyn_data_release(x);
        vyn_data_release(y);
    }
    vyn_data_array_release(left);
    vyn_data_array_release(right);
    vyn_data_release(a);
    vyn_data_release(b);
    return out;
}

/* Loads the collection's sources, holding each one. */
void LoadCollection(const std::string &json, std::vector<vyn_source_t *> &held)
{
    vyn_data_t *root = vyn_data_create_from_json(json.c_str());
    collection_sources::LoadHeld(root, held);
    vyn_data_release(root);
}

class CollectionTest : public SceneTest
{
protected:
    void Restart()
    {
        for (vyn_source_t *source : held)
            vyn_source_release(source);
        held.clear();
        TearDown();
        owned.clear();
        scenes.clear();
        SetUp();
    }

    void TearDown() override
    {
        for (vyn_source_t *source : held)
            vyn_source_release(source);
        held.clear();
        SceneTest::TearDown();
    }

    /* A collection as the engine writes it. */
    std::string SavedCollection(int scenes, int per_scene)
    {
        Restart();
        BuildCollection(scenes, per_scene, held);
        const std::string saved = SaveCollection();
        Restart();
        return saved;
    }

    std::vector<vyn_source_t *> held;
};

} // namespace

/* A collection of thousands of items (hundreds under a sanitizer) comes back
 * record for record, in its order, whether its sources come before its
 * scenes or after; nothing is refused or warned about on the way. */
TEST_F(CollectionTest, LargeCollectionSurvivesLoadAndSaveUnchanged)
{
    const std::string saved = SavedCollection(4, vyn_test::kSanitized ? 150 : 500);
    ASSERT_NE(saved.find("libvyn.show_scene_item.Input 3.0"), std::string::npos);
    ASSERT_NE(saved.find("\"Group\""), std::string::npos);

    for (bool scenes_first : {false, true}) {
        SCOPED_TRACE(scenes_first ? "scenes first" : "sources first");
        const std::string input = scenes_first ? ScenesFirst(saved) : saved;
        Restart();
        {
            data_test::LogCapture log;
            LoadCollection(input, held);
            EXPECT_EQ(log.Lines(LOG_WARNING), std::vector<std::string>{});
        }
        EXPECT_EQ(FirstDifference(input, SaveCollection()), "");

        /* The items are live again, not just their records. */
        vyn_source_t *last = vyn_get_source_by_name("Scene 3");
        ASSERT_NE(last, nullptr);
        vyn_scene_t *scene = vyn_scene_from_source(last);
        vyn_sceneitem_t *group = vyn_scene_get_group(scene, "Group");
        ASSERT_NE(group, nullptr);
        EXPECT_NE(vyn_scene_find_source_recursive(scene, "Input 3.2"), nullptr);
        EXPECT_EQ(vyn_scene_find_sceneitem_by_id(scene, vyn_sceneitem_get_id(group)), group);
        vyn_source_release(last);
    }
}

/* Loading, saving and closing a collection look at a number of objects that
 * grows with the collection, not with its square: each lookup goes through
 * an index instead of walking every source, hotkey or item. A walk would look
 * at hundreds of objects per item in the larger collection, also in the
 * smaller one a sanitizer gets. */
TEST_F(CollectionTest, LookupsPerItemStayBoundedAsCollectionsGrow)
{
    struct Case {
        int scenes;
        int per_scene;
    };
    for (const Case &c : {Case{2, 100}, Case{2, vyn_test::kSanitized ? 400 : 1000}}) {
        SCOPED_TRACE(c.per_scene);
        const std::string saved = ScenesFirst(SavedCollection(c.scenes, c.per_scene));
        const double items = c.scenes * c.per_scene;

        vyn_test_reset_counters();
        LoadCollection(saved, held);
        EXPECT_LE(vyn_test_counter(VYN_TEST_COUNT_SOURCES_BY_NAME) / items, 3.0);
        EXPECT_LE(vyn_test_counter(VYN_TEST_COUNT_ITEMS_BY_ID) / items, 3.0);

        vyn_test_reset_counters();
        EXPECT_EQ(FirstDifference(saved, SaveCollection()), "");
        /* Each source and scene looks at its own hotkeys only: two per item
         * (show, hide) and four per input with audio, a few of the scenes'. */
        EXPECT_LE(vyn_test_counter(VYN_TEST_COUNT_HOTKEYS_OF_OWNER) / items, 8.0);

        vyn_test_reset_counters();
        for (vyn_source_t *source : held)
            vyn_source_remove(source);
        Restart();
        EXPECT_LE(vyn_test_counter(VYN_TEST_COUNT_HOTKEYS_OF_OWNER) / items, 8.0);
        EXPECT_LE(vyn_test_counter(VYN_TEST_COUNT_ITEMS_BY_ID) / items, 3.0);
    }
}

/* Renaming keeps the name index right: the old name is free, the new one is
 * taken, and a source being destroyed does not hold its name. */
TEST_F(CollectionTest, NamesFollowRenamesAndRemovals)
{
    vyn_source_t *a = Input("A");
    vyn_source_set_name(a, "B");
    vyn_source_t *found = vyn_get_source_by_name("B");
    EXPECT_EQ(found, a);
    vyn_source_release(found);
    EXPECT_EQ(vyn_get_source_by_name("A"), nullptr);

    vyn_source_t *second = vyn_source_create(kInput, "A", nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(vyn_source_create(kInput, "B", nullptr, nullptr), nullptr);

    vyn_source_remove(second);
    vyn_source_release(second);
    vyn_source_t *again = vyn_source_create(kInput, "A", nullptr, nullptr);
    EXPECT_NE(again, nullptr);
    vyn_source_release(again);
}

namespace
{

/* The bindings of the item's show and hide keys, as saved. */
std::string ToggleBindings(vyn_sceneitem_t *item)
{
    vyn_data_array_t *show = nullptr, *hide = nullptr;
    vyn_hotkey_pair_save(item->toggle_visibility, &show, &hide);
    vyn_data_t *both = vyn_data_create();
    vyn_data_set_array(both, "show", show);
    vyn_data_set_array(both, "hide", hide);
    std::string json = vyn_data_get_json(both);
    vyn_data_release(both);
    vyn_data_array_release(show);
    vyn_data_array_release(hide);
    return json;
}

/* Moves the item into the group (or out of its group when null) by handing
 * the scene its whole tree in a new order, the item on top. */
struct OrderWalk {
    std::vector<vyn_sceneitem_order_info> order;
    vyn_sceneitem_t *moved;
    vyn_sceneitem_t *group;
};

bool CollectOrder(vyn_scene_t *, vyn_sceneitem_t *entry, void *param)
{
    auto *walk = static_cast<OrderWalk *>(param);
    if (vyn_sceneitem_is_group(entry)) {
        OrderWalk members{{}, walk->moved, entry};
        vyn_sceneitem_group_enum_items(entry, CollectOrder, &members);
        walk->order.insert(walk->order.end(), members.order.begin(), members.order.end());
    }
    if (entry != walk->moved)
        walk->order.push_back({walk->group, entry});
    return true;
}

void MoveByOrder(vyn_scene_t *scene, vyn_sceneitem_t *group, vyn_sceneitem_t *item)
{
    OrderWalk walk{{}, item, nullptr};
    vyn_scene_enum_items(scene, CollectOrder, &walk);
    walk.order.push_back({group, item});
    ASSERT_TRUE(vyn_scene_reorder_items2(scene, walk.order.data(), walk.order.size()));
}

} // namespace

/* An item moved between a scene and one of its groups keeps its bound show
 * and hide keys through a save and a load, whichever way it moved. */
TEST_F(CollectionTest, ItemKeysFollowMovesBetweenSceneAndGroup)
{
    struct Case {
        const char *how;
        bool starts_in_group;
        void (*move)(vyn_scene_t *scene, vyn_sceneitem_t *group, vyn_sceneitem_t *item);
    };
    const Case cases[] = {
        {"grouped", false,
         [](vyn_scene_t *scene, vyn_sceneitem_t *, vyn_sceneitem_t *item) {
             vyn_sceneitem_t *items[] = {item};
             ASSERT_NE(vyn_scene_insert_group(scene, "New group", items, 1), nullptr);
         }},
        {"added to a group", false,
         [](vyn_scene_t *, vyn_sceneitem_t *group, vyn_sceneitem_t *item) {
             vyn_sceneitem_group_add_item(group, item);
         }},
        {"dragged into a group", false,
         [](vyn_scene_t *scene, vyn_sceneitem_t *group, vyn_sceneitem_t *item) { MoveByOrder(scene, group, item); }},
        {"ungrouped", true,
         [](vyn_scene_t *, vyn_sceneitem_t *group, vyn_sceneitem_t *) { vyn_sceneitem_group_ungroup(group); }},
        {"removed from its group", true,
         [](vyn_scene_t *, vyn_sceneitem_t *group, vyn_sceneitem_t *item) {
             vyn_sceneitem_group_remove_item(group, item);
         }},
        {"dragged out of its group", true,
         [](vyn_scene_t *scene, vyn_sceneitem_t *, vyn_sceneitem_t *item) { MoveByOrder(scene, nullptr, item); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        Restart();
        vyn_scene_t *scene = vyn_scene_create("Scene");
        held.push_back(vyn_source_get_ref(vyn_scene_get_source(scene)));
        vyn_source_t *moved_input = vyn_source_create(kInput, "Moved", nullptr, nullptr);
        vyn_source_t *other_input = vyn_source_create(kInput, "Other", nullptr, nullptr);
        held.push_back(moved_input);
        held.push_back(other_input);
        vyn_sceneitem_t *other = vyn_scene_add(scene, other_input);
        vyn_sceneitem_t *moved = vyn_scene_add(scene, moved_input);
        std::vector<vyn_sceneitem_t *> grouped{other};
        if (c.starts_in_group)
            grouped.push_back(moved);
        vyn_sceneitem_t *group = vyn_scene_insert_group(scene, "Group", grouped.data(), grouped.size());
        ASSERT_NE(group, nullptr);

        vyn_hotkey_id show_id = VYN_INVALID_HOTKEY_ID, hide_id = VYN_INVALID_HOTKEY_ID;
        ASSERT_TRUE(vyn_hotkey_pair_get_ids(moved->toggle_visibility, &show_id, &hide_id));
        vyn_key_combination_t show_key{INTERACT_ALT_KEY, VYN_KEY_S};
        vyn_key_combination_t hide_key{INTERACT_CONTROL_KEY, VYN_KEY_H};
        vyn_hotkey_load_bindings(show_id, &show_key, 1);
        vyn_hotkey_load_bindings(hide_id, &hide_key, 1);
        const std::string bound = ToggleBindings(moved);

        c.move(scene, group, moved);
        vyn_scene_release(scene);
        EXPECT_EQ(ToggleBindings(moved), bound) << "the keys stay bound while the collection is open";
        const bool in_group_now = vyn_sceneitem_get_group(vyn_scene_from_source(held[0]), moved) != nullptr;
        ASSERT_NE(in_group_now, c.starts_in_group);

        const std::string saved = SaveCollection();
        Restart();
        LoadCollection(saved, held);
        vyn_source_t *loaded_source = vyn_get_source_by_name("Scene");
        ASSERT_NE(loaded_source, nullptr);
        vyn_scene_t *loaded = vyn_scene_from_source(loaded_source);
        vyn_sceneitem_t *loaded_item = vyn_scene_find_source_recursive(loaded, "Moved");
        ASSERT_NE(loaded_item, nullptr);
        EXPECT_EQ(vyn_sceneitem_get_group(loaded, loaded_item) != nullptr, in_group_now);
        EXPECT_EQ(ToggleBindings(loaded_item), bound);
        EXPECT_EQ(FirstDifference(saved, SaveCollection()), "");
        vyn_source_release(loaded_source);
    }
}

/* Filters of a type this engine lacks (a plug-in missing here) are still
 * filters: they share names with each other and with sources as filters of
 * known types do, and the collection comes back whole, also from an undo of
 * the filters. */
TEST_F(CollectionTest, FiltersOfAMissingTypeKeepTheirPlaceAndTheirNames)
{
    const std::string collection = R"({"sources": [
        {"name": "F", "id": ")" + std::string(kInput) +
                                   R"(", "settings": {"width": 4, "height": 4},
         "filters": [
            {"name": "F", "id": "missing_filter_type", "settings": {"marker": 1}},
            {"name": "F", "id": "missing_filter_type", "settings": {"marker": 2}}]},
        {"name": "Other", "id": ")" +
                                   std::string(kInput) +
                                   R"(", "settings": {"width": 4, "height": 4},
         "filters": [{"name": "F", "id": "missing_filter_type", "settings": {"marker": 3}}]}]})";

    LoadCollection(collection, held);

    auto markers = [](const char *name) {
        std::vector<long long> found;
        vyn_source_t *source = vyn_get_source_by_name(name);
        if (!source)
            return found;
        vyn_source_enum_filters(
            source,
            [](vyn_source_t *, vyn_source_t *filter, void *param) {
                vyn_data_t *settings = vyn_source_get_settings(filter);
                static_cast<std::vector<long long> *>(param)->push_back(vyn_data_get_int(settings, "marker"));
                vyn_data_release(settings);
            },
            &found);
        vyn_source_release(source);
        return found;
    };
    EXPECT_EQ(markers("F"), (std::vector<long long>{1, 2}));
    EXPECT_EQ(markers("Other"), (std::vector<long long>{3}));

    /* No filter took a name from the sources. */
    size_t listed = 0;
    vyn_enum_sources(
        [](void *param, vyn_source_t *) {
            ++*static_cast<size_t *>(param);
            return true;
        },
        &listed);
    EXPECT_EQ(listed, 2u);

    /* The filters' backup, as an undo keeps it, restores them as filters. */
    vyn_source_t *source = vyn_get_source_by_name("Other");
    ASSERT_NE(source, nullptr);
    vyn_data_array_t *backup = vyn_source_backup_filters(source);
    vyn_source_restore_filters(source, backup);
    vyn_data_array_release(backup);
    vyn_source_release(source);
    EXPECT_EQ(markers("Other"), (std::vector<long long>{3}));

    /* Saved again, every filter record is there. */
    const std::string saved = SaveCollection();
    for (const char *marker : {"\"marker\": 1", "\"marker\": 2", "\"marker\": 3"})
        EXPECT_NE(saved.find(marker), std::string::npos) << marker;
}

namespace
{

/* The saved record of the scene's item that shows `name`. */
vyn_data_t *SavedItem(vyn_scene_t *scene, const char *name)
{
    vyn_data_t *record = vyn_save_source(vyn_scene_get_source(scene));
    vyn_data_t *settings = vyn_data_get_obj(record, "settings");
    vyn_data_array_t *items = vyn_data_get_array(settings, "items");
    vyn_data_t *found = nullptr;
    for (size_t i = 0; i < vyn_data_array_count(items) && !found; i++) {
        vyn_data_t *item = vyn_data_array_item(items, i);
        if (std::string(vyn_data_get_string(item, "name")) == name)
            found = item;
        else
            vyn_data_release(item);
    }
    vyn_data_array_release(items);
    vyn_data_release(settings);
    vyn_data_release(record);
    return found;
}

std::string SavedVec2(vyn_data_t *item, const char *key)
{
    vyn_data_t *obj = vyn_data_get_obj(item, key);
    std::string json = obj ? vyn_data_get_json(obj) : "(none)";
    vyn_data_release(obj);
    return json;
}

} // namespace

/* An item's position, scale, rotation or bounds that a float cannot hold (a
 * script, or an edit that overflowed, set it) is saved as its default, not
 * as null that loads as 0; the log names each, and the item takes what was
 * written, so the next save has nothing to replace. */
TEST_F(CollectionTest, ItemNumbersAFloatCannotHoldAreSavedAsTheirDefaults)
{
    vyn_scene_t *scene = Scene("S");
    vyn_sceneitem_t *item = vyn_scene_add(scene, Input("Wild"));
    ASSERT_NE(item, nullptr);
    struct vec2 pos = {INFINITY, 5.0f}, scale = {NAN, 2.0f}, bounds = {3.0f, -INFINITY};
    vyn_sceneitem_set_pos(item, &pos);
    vyn_sceneitem_set_scale(item, &scale);
    vyn_sceneitem_set_bounds(item, &bounds);
    vyn_sceneitem_set_rot(item, INFINITY);

    data_test::LogCapture log;
    vyn_data_t *saved = SavedItem(scene, "Wild");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(SavedVec2(saved, "pos"), R"({"x":0.0,"y":5.0})");
    EXPECT_EQ(SavedVec2(saved, "scale"), R"({"x":1.0,"y":2.0})");
    EXPECT_EQ(SavedVec2(saved, "bounds"), R"({"x":3.0,"y":0.0})");
    EXPECT_EQ(vyn_data_get_user_kind(saved, "rot"), VYN_DATA_USER_DOUBLE);
    EXPECT_EQ(vyn_data_get_double(saved, "rot"), 0.0);
    vyn_data_release(saved);
    for (const char *line : {"item 'Wild' of 'S': position x inf cannot be kept as a float; 0 takes its place",
                             "item 'Wild' of 'S': scale x nan cannot be kept as a float; 1 takes its place",
                             "item 'Wild' of 'S': bounds y -inf cannot be kept as a float; 0 takes its place",
                             "item 'Wild' of 'S': rotation inf cannot be kept as a float; 0 takes its place"})
        EXPECT_TRUE(log.Contains(line, LOG_WARNING)) << line;

    vyn_sceneitem_get_pos(item, &pos);
    EXPECT_EQ(pos.x, 0.0f);
    EXPECT_EQ(vyn_sceneitem_get_rot(item), 0.0f);
    log.Clear();
    vyn_data_release(SavedItem(scene, "Wild"));
    EXPECT_FALSE(log.Contains("cannot be kept as a float"));
}

/* The transform states undo and redo keep (an item's edit) hold what the
 * collection would: a value a float cannot hold is written as its default,
 * not as null that undo would put back as 0; a null in a state of before
 * this was so is read as the default too. */
TEST_F(CollectionTest, TransformStatesForUndoKeepItemNumbersFinite)
{
    vyn_scene_t *scene = Scene("S");
    vyn_sceneitem_t *item = vyn_scene_add(scene, Input("Wild"));
    ASSERT_NE(item, nullptr);
    struct vec2 pos = {INFINITY, 5.0f}, scale = {NAN, 2.0f}, bounds = {3.0f, -INFINITY};
    vyn_sceneitem_set_pos(item, &pos);
    vyn_sceneitem_set_scale(item, &scale);
    vyn_sceneitem_set_bounds(item, &bounds);
    vyn_sceneitem_set_rot(item, INFINITY);

    data_test::LogCapture log;
    vyn_data_t *states = vyn_scene_save_transform_states(scene, true);
    std::string text = vyn_data_get_json(states);
    vyn_data_release(states);
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    for (const char *line : {"item 'Wild' of 'S': position x inf cannot be kept as a float; 0 takes its place",
                             "item 'Wild' of 'S': scale x nan cannot be kept as a float; 1 takes its place",
                             "item 'Wild' of 'S': bounds y -inf cannot be kept as a float; 0 takes its place",
                             "item 'Wild' of 'S': rotation inf cannot be kept as a float; 0 takes its place"})
        EXPECT_TRUE(log.Contains(line, LOG_WARNING)) << line;

    /* Undo puts the state back: the defaults, not 0. */
    struct vec2 other = {7.0f, 7.0f};
    vyn_sceneitem_set_scale(item, &other);
    vyn_scene_load_transform_states(text.c_str());
    vyn_sceneitem_get_pos(item, &pos);
    vyn_sceneitem_get_scale(item, &scale);
    vyn_sceneitem_get_bounds(item, &bounds);
    EXPECT_EQ(pos.x, 0.0f);
    EXPECT_EQ(pos.y, 5.0f);
    EXPECT_EQ(scale.x, 1.0f);
    EXPECT_EQ(scale.y, 2.0f);
    EXPECT_EQ(bounds.y, 0.0f);
    EXPECT_EQ(vyn_sceneitem_get_rot(item), 0.0f);

    /* A state written with nulls (by an earlier version) reads the same. */
    const std::string nulls = R"({"scene_name": "S", "items_info": [{"id": )" +
                              std::to_string(vyn_sceneitem_get_id(item)) +
                              R"(, "pos": {"x": 4.0, "y": 4.0}, "scale": {"x": null, "y": 3.0}, "rot": null}]})";
    log.Clear();
    vyn_scene_load_transform_states(nulls.c_str());
    vyn_sceneitem_get_scale(item, &scale);
    EXPECT_EQ(scale.x, 1.0f);
    EXPECT_EQ(scale.y, 3.0f);
    EXPECT_TRUE(
        log.Contains("item 'Wild' of 'S': scale x null cannot be kept as a float; 1 takes its place", LOG_WARNING));
}

/* A source's saved bindings of hotkeys that nothing registered (a plug-in
 * missing here, an item that did not load) are saved again; those of a
 * hotkey that was registered once and is gone (an item removed since) go
 * with their hotkey. */
TEST_F(CollectionTest, BindingsOfHotkeysNoneTookAreSavedAgainUntilOneTakesThem)
{
    const std::string f7 = R"([{"key": "VYN_KEY_F7", "shift": false, "control": false, "alt": true,
                               "command": false}])";
    const std::string collection = R"({"sources": [
        {"name": "S", "id": "scene", "settings": {"items": [{"name": "In", "id": 1}]},
         "hotkeys": {"libvyn.show_scene_item.In": )" +
                                   f7 + R"(, "libvyn.show_scene_item.Gone": )" + f7 + R"(}},
        {"name": "In", "id": ")" + std::string(kInput) +
                                   R"(", "settings": {"width": 4, "height": 4},
         "hotkeys": {"plugin.missing_hotkey": )" +
                                   f7 + R"(}}]})";
    LoadCollection(collection, held);

    auto saved_hotkeys = [](const char *name) {
        vyn_source_t *source = vyn_get_source_by_name(name);
        vyn_data_t *record = source ? vyn_save_source(source) : nullptr;
        vyn_data_t *hotkeys = vyn_data_get_obj(record, "hotkeys");
        std::vector<std::string> bound;
        for (const char *key : {"libvyn.show_scene_item.In", "libvyn.show_scene_item.Gone", "plugin.missing_hotkey"}) {
            vyn_data_array_t *bindings = vyn_data_get_array(hotkeys, key);
            if (bindings && vyn_data_array_count(bindings) == 1)
                bound.push_back(key);
            vyn_data_array_release(bindings);
        }
        vyn_data_release(hotkeys);
        vyn_data_release(record);
        vyn_source_release(source);
        return bound;
    };
    EXPECT_EQ(saved_hotkeys("S"),
              (std::vector<std::string>{"libvyn.show_scene_item.In", "libvyn.show_scene_item.Gone"}));
    EXPECT_EQ(saved_hotkeys("In"), (std::vector<std::string>{"plugin.missing_hotkey"}));

    /* The item goes, and its keys with it. */
    vyn_source_t *scene_source = vyn_get_source_by_name("S");
    vyn_sceneitem_t *item = vyn_scene_find_source(vyn_scene_from_source(scene_source), "In");
    ASSERT_NE(item, nullptr);
    vyn_sceneitem_remove(item);
    vyn_source_release(scene_source);
    EXPECT_EQ(saved_hotkeys("S"), (std::vector<std::string>{"libvyn.show_scene_item.Gone"}));
}
