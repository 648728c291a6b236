// Scene names and source lists over real engine sources: the names come out
// packed in list order, and every reference the table handed out is released.

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <core/vyn-core.h>
#include <core/vyn-source.h>
#include <vyn-frontend-api.h>
#include <vyn-frontend-internal.hpp>

#include "mock_callbacks.hpp"

using testing::_;
using testing::NiceMock;

namespace
{

const char *TestSourceName(void *)
{
    return "Front-end test source";
}
void *TestSourceCreate(vyn_data_t *, vyn_source_t *source)
{
    return source;
}
void TestSourceDestroy(void *) {}

class EngineSources : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        vyn_source_info info = {};
        info.id = "frontend_api_test_source";
        info.type = VYN_SOURCE_TYPE_INPUT;
        info.get_name = TestSourceName;
        info.create = TestSourceCreate;
        info.destroy = TestSourceDestroy;
        vyn_register_source(&info);

        table = new NiceMock<MockCallbacks>();
        vyn_frontend_set_callbacks_internal(table);
    }

    void TearDown() override
    {
        vyn_frontend_set_callbacks_internal(nullptr);
        for (vyn_weak_source_t *weak : weaks)
            vyn_weak_source_release(weak);
        vyn_shutdown();
    }

    // A source held by the test (one reference), watched through a weak
    // reference.
    vyn_source_t *Create(const char *name)
    {
        vyn_source_t *source = vyn_source_create("frontend_api_test_source", name, nullptr, nullptr);
        EXPECT_NE(source, nullptr);
        weaks.push_back(vyn_source_get_weak_source(source));
        return source;
    }

    // The table hands out a new reference to each source, as the main window does.
    void TableListsScenes(std::vector<vyn_source_t *> scenes)
    {
        ON_CALL(*table, vyn_frontend_get_scenes(_)).WillByDefault([scenes](vyn_frontend_source_list *list) {
            for (vyn_source_t *scene : scenes)
                vyn_frontend_source_list_push(list, vyn_source_get_ref(scene));
        });
    }

    NiceMock<MockCallbacks> *table = nullptr;
    std::vector<vyn_weak_source_t *> weaks;
};

} // namespace

TEST_F(EngineSources, SceneNamesArePackedInListOrderAndNoReferenceStays)
{
    vyn_source_t *first = Create("Scene B");
    vyn_source_t *second = Create("A");
    TableListsScenes({first, second});

    char **names = vyn_frontend_get_scene_names();
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "Scene B");
    EXPECT_STREQ(names[1], "A");
    EXPECT_EQ(names[2], nullptr);
    // One block: the strings follow the three pointers.
    EXPECT_EQ(names[0], reinterpret_cast<char *>(names + 3));
    EXPECT_EQ(names[1], names[0] + std::strlen("Scene B") + 1);
    bfree(names);

    // Our own reference is the last one: dropping it ends each source.
    for (size_t i = 0; i < weaks.size(); i++)
        EXPECT_FALSE(vyn_weak_source_expired(weaks[i]));
    vyn_source_release(first);
    vyn_source_release(second);
    for (size_t i = 0; i < weaks.size(); i++)
        EXPECT_TRUE(vyn_weak_source_expired(weaks[i])) << "reference left behind on source " << i;
}

TEST_F(EngineSources, NoScenesGiveABlockHoldingOnlyTheNull)
{
    TableListsScenes({});
    char **names = vyn_frontend_get_scene_names();
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names[0], nullptr);
    bfree(names);
}

TEST_F(EngineSources, SourceListFreeReleasesEveryEntryAndEmptiesTheList)
{
    vyn_source_t *source = Create("Transition");
    vyn_frontend_source_list list = {};
    for (int i = 0; i < 3; i++)
        vyn_frontend_source_list_push(&list, vyn_source_get_ref(source));

    vyn_frontend_source_list_free(&list);
    EXPECT_EQ(list.array, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.capacity, 0u);
    vyn_frontend_source_list_free(&list);
    vyn_frontend_source_list_free(nullptr);

    EXPECT_FALSE(vyn_weak_source_expired(weaks[0]));
    vyn_source_release(source);
    EXPECT_TRUE(vyn_weak_source_expired(weaks[0]));
}
