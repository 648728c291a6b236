/* Missing files reported by sources. */

#include "engine_test_env.hpp"

using namespace engine_test;

TEST_F(EngineTest, SourcesReportMissingFilesAndTakeNewPaths)
{
    VYNDataAutoRelease settings = vyn_data_create_from_json(R"({"file": "missing:/old/clip.png"})");
    VYNSourceAutoRelease source = vyn_source_create(kInput, "Clip \xe2\x98\x83", settings, nullptr);
    VYNDataAutoRelease fine = vyn_data_create_from_json(R"({"file": "/present.png"})");
    VYNSourceAutoRelease present = vyn_source_create(kInput, "Present", fine, nullptr);

    /* A filter's missing files count for its source. */
    VYNDataAutoRelease mask = vyn_data_create_from_json(R"({"file": "missing:/mask.png"})");
    VYNSourceAutoRelease filter = vyn_source_create(kFilter, "Mask", mask, nullptr);
    vyn_source_filter_add(present, filter);

    VYNMissingFilesAutoDestroy all = vyn_missing_files_create();
    vyn_enum_all_sources(
        [](void *param, vyn_source_t *s) {
            vyn_missing_files_t *own = vyn_source_get_missing_files(s);
            vyn_missing_files_append(static_cast<vyn_missing_files_t *>(param), own);
            vyn_missing_files_destroy(own);
            return true;
        },
        all.Get());
    ASSERT_EQ(vyn_missing_files_count(all), 2u);
    vyn_missing_file_t *clip = vyn_missing_files_get_file(all, 0);
    EXPECT_STREQ(vyn_missing_file_get_path(clip), "missing:/old/clip.png");
    EXPECT_STREQ(vyn_missing_file_get_source_name(clip), "Clip \xe2\x98\x83");
    EXPECT_STREQ(vyn_missing_file_get_source_name(vyn_missing_files_get_file(all, 1)), "Mask");
    EXPECT_EQ(vyn_missing_files_get_file(all, 2), nullptr);

    /* The new path reaches the source through its callback. */
    vyn_missing_file_issue_callback(clip, "/new/clip.png");
    EXPECT_EQ(DataOf(source)->missing_path, "/new/clip.png");
    VYNMissingFilesAutoDestroy after = vyn_source_get_missing_files(source);
    EXPECT_EQ(vyn_missing_files_count(after), 0u);

    /* A cleared row hands an empty path. */
    vyn_missing_file_issue_callback(vyn_missing_files_get_file(all, 1), "");
    EXPECT_EQ(DataOf(filter)->missing_path, "");
}

TEST_F(EngineTest, MissingFileOfAGoneSourceCallsNothing)
{
    VYNDataAutoRelease settings = vyn_data_create_from_json(R"({"file": "missing:/x"})");
    vyn_source_t *source = vyn_source_create(kInput, "Gone", settings, nullptr);
    VYNMissingFilesAutoDestroy files = vyn_source_get_missing_files(source);
    ASSERT_EQ(vyn_missing_files_count(files), 1u);
    vyn_source_release(source);
    vyn_wait_for_destroy_queue();
    vyn_missing_file_issue_callback(vyn_missing_files_get_file(files, 0), "/y");
    EXPECT_STREQ(vyn_missing_file_get_source_name(vyn_missing_files_get_file(files, 0)), "Gone");
}

TEST(MissingFiles, ListsCopyOnAppendAndAcceptNull)
{
    int calls = 0;
    vyn_missing_files_t *src = vyn_missing_files_create();
    vyn_missing_file_t *file = vyn_missing_file_create(
        "/a", [](void *, const char *, void *data) { ++*static_cast<int *>(data); }, VYN_MISSING_FILE_SCRIPT, nullptr,
        &calls);
    EXPECT_TRUE(vyn_missing_files_add_file(src, file));
    EXPECT_FALSE(vyn_missing_files_add_file(src, file)) << "an entry is listed once";

    vyn_missing_files_t *dst = vyn_missing_files_create();
    vyn_missing_files_append(dst, src);
    vyn_missing_files_append(dst, src);
    vyn_missing_files_destroy(src);
    ASSERT_EQ(vyn_missing_files_count(dst), 1u);
    vyn_missing_file_issue_callback(vyn_missing_files_get_file(dst, 0), "/b");
    EXPECT_EQ(calls, 1);
    vyn_missing_files_destroy(dst);

    vyn_missing_files_destroy(nullptr);
    EXPECT_EQ(vyn_missing_files_count(nullptr), 0u);
    EXPECT_EQ(vyn_missing_files_get_file(nullptr, 0), nullptr);
    vyn_missing_file_issue_callback(nullptr, "/x");
}
