// Listing the scene-collection files and naming a new collection.

#include "managers_fixture.hpp"

using namespace vyn_test;

namespace
{
void WriteCollection(const std::string &path, const std::string &text)
{
    ASSERT_TRUE(os_quick_write_utf8_file(path.c_str(), text.c_str(), text.size(), false));
}
} // namespace

using SceneCollectionManagerTest = ManagersTest;

TEST_F(SceneCollectionManagerTest, CollectionsAreListedByTheirNameOrElseTheirFileName)
{
    std::string dir = ScenesPath();
    os_mkdirs(dir.c_str());
    WriteCollection(dir + "My_Show.json", R"({"name": "My Show", "sources": []})");
    WriteCollection(dir + "Nameless.json", R"({"sources": []})");
    WriteCollection(dir + "Broken.json", "{ not json");
    WriteCollection(dir + "Notes.txt", "not a collection");
    os_mkdirs((dir + "Folder.json").c_str());

    std::map<std::string, std::string> listed;
    EnumSceneCollections([&](const char *name, const char *path) {
        listed[name] = path;
        return true;
    });
    EXPECT_EQ(listed, (std::map<std::string, std::string>{{"Broken", dir + "Broken.json"},
                                                          {"My Show", dir + "My_Show.json"},
                                                          {"Nameless", dir + "Nameless.json"}}));

    std::vector<std::string> fromApi;
    char **names = vyn_frontend_get_scene_collections();
    for (char **name = names; *name; name++)
        fromApi.push_back(*name);
    bfree(names);
    EXPECT_EQ(fromApi.size(), 3u);

    int calls = 0;
    EnumSceneCollections([&](const char *, const char *) { return ++calls < 2; });
    EXPECT_EQ(calls, 2) << "false stops the enumeration";

    EXPECT_TRUE(SceneCollectionExists("My Show"));
    EXPECT_FALSE(SceneCollectionExists("my show")) << "names are compared byte for byte";
    EXPECT_FALSE(SceneCollectionExists("My_Show"));
}

TEST_F(SceneCollectionManagerTest, TheNameDialogRefusesEmptyAndTakenNamesAndGivesAFreeFileName)
{
    std::string dir = ScenesPath();
    os_mkdirs(dir.c_str());
    WriteCollection(dir + "My_Show.json", R"({"name": "My Show"})");

    std::string name, file;
    {
        DialogAnswers answers({"", "My Show", "My_Show"});
        EXPECT_TRUE(GetSceneCollectionName(window.get(), name, file, "My Show"));
        EXPECT_EQ(answers.namesAsked, 3);
        EXPECT_EQ(answers.boxTitles, QStringList({QTStr("NoNameEntered.Title"), QTStr("NameExists.Title")}))
            << "the old name itself counts as taken";
    }
    EXPECT_EQ(name, "My_Show");
    EXPECT_EQ(file, "My_Show2") << "the file-safe form of the name is taken";

    DialogAnswers cancel({std::nullopt});
    EXPECT_FALSE(GetSceneCollectionName(window.get(), name, file));
}
