/* Large collections: a collection saved and loaded again is the same,
 * whatever order its records come in, and finding sources, hotkeys and
 * items looks at a bounded number of objects per lookup. */

#include "data_test_util.hpp"
#include "scene_test_env.hpp"

#include <core/vyn-hotkey.h>
#include <core/vyn-scene.h>
#include <core/vyn-test.h>
#include <data/vyn-data.h>

#include <gtest/gtest.h>

#include <algorithm>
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
    vyn_data_array_t *sources = vyn_data_get_array(root, "sources");
    vyn_load_sources(
        sources,
        [](void *param, vyn_source_t *source) {
            static_cast<std::vector<vyn_source_t *> *>(param)->push_back(vyn_source_get_ref(source));
        },
        &held);
    vyn_data_array_release(sources);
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

    /* A collection as the engine writes it once loaded: items moved into a
     * group after they were added keep their show and hide keys with the
     * scene until the collection is loaded again. */
    std::string SavedCollection(int scenes, int per_scene)
    {
        Restart();
        BuildCollection(scenes, per_scene, held);
        const std::string built = SaveCollection();
        Restart();
        LoadCollection(built, held);
        const std::string saved = SaveCollection();
        Restart();
        return saved;
    }

    std::vector<vyn_source_t *> held;
};

} // namespace

/* A collection of thousands of items comes back record for record, in its
 * order, whether its sources come before its scenes or after; nothing is
 * refused or warned about on the way. */
TEST_F(CollectionTest, LargeCollectionSurvivesLoadAndSaveUnchanged)
{
    const std::string saved = SavedCollection(4, 500);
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
 * an index instead of walking every source, hotkey or item. */
TEST_F(CollectionTest, LookupsPerItemStayBoundedAsCollectionsGrow)
{
    struct Case {
        int scenes;
        int per_scene;
    };
    for (const Case &c : {Case{2, 100}, Case{2, 1000}}) {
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
