// The Scene Collection menu and the collection operations of the front-end API.

#include "managers_fixture.hpp"

#include <QDir>

#include <filesystem>
#include <map>
#include <string>

#include "file_open_watch.hpp"
#include "file_text.hpp"
#include "log_capture.hpp"
#include "main-window/scene_collection_file.hpp"
#include "shell/bounded_file.hpp"

using namespace vyn_test;

namespace
{
// ASSERT_TRUE inside a void helper returns only from the helper, so a failed write lets the
// calling test go on and fail on its own checks.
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
    // A file with a name is listed by that name, and one without a name or that does not parse is
    // listed by its file name without .json. Notes.txt and the folder called Folder.json are left
    // out.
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
    // Keyed by listed name, so the map also shows that each name came once, with its full path.
    EXPECT_EQ(listed, (std::map<std::string, std::string>{{"Broken", dir + "Broken.json"},
                                                          {"My Show", dir + "My_Show.json"},
                                                          {"Nameless", dir + "Nameless.json"}}));

    std::vector<std::string> fromApi;
    // The API hands back a null-terminated array of names, which the caller frees with bfree.
    char **names = vyn_frontend_get_scene_collections();
    for (char **name = names; *name; name++)
        fromApi.push_back(*name);
    bfree(names);
    EXPECT_EQ(fromApi.size(), 3u);

    int calls = 0;
    // The callback returns true on its first call and false on its second, so a count of exactly
    // two shows that enumeration stops at the first false.
    EnumSceneCollections([&](const char *, const char *) { return ++calls < 2; });
    EXPECT_EQ(calls, 2) << "false stops the enumeration";

    EXPECT_TRUE(SceneCollectionExists("My Show"));
    // Case and the underscore of the file name both matter: only the exact stored name "My Show"
    // exists.
    EXPECT_FALSE(SceneCollectionExists("my show")) << "names are compared byte for byte";
    EXPECT_FALSE(SceneCollectionExists("My_Show"));
}

// Listing reads only each file's name; it must name every file as a full read
// of the file (falling back to its backup) names it.
TEST_F(SceneCollectionManagerTest, ListedNameIsTheNameAFullReadGives)
{
    // One collection file and an optional backup per case, with the name the listing must report;
    // an empty name means a full read yields none.
    struct Case {
        const char *what;
        const char *file;   // null: no file
        const char *backup; // null: no backup
        const char *name;
    };
    // Three hundred nested arrays, deep enough that the test expects both readers to reject the
    // main file and fall back to the backup.
    std::string deep = std::string(300, '[') + std::string(300, ']');
    std::string tooDeep = R"({"name": "Deep", "x": )" + deep + "}";
    std::string deepBackup = R"({"name": "Shallow"})";
    // A number past a double's range does not make a file unreadable: that case expects the main
    // file's name, not the backup's.
    const Case cases[] = {
        {"plain", R"({"name": "Show", "sources": [{"name": "Inner"}]})", nullptr, "Show"},
        {"name after the sources", R"({"sources": [{"name": "Inner", "settings": {"name": "x"}}], "name": "Late"})",
         nullptr, "Late"},
        {"a later key replaces an earlier one", R"({"name": "First", "name": "Second"})", nullptr, "Second"},
        {"a later non-text name leaves none", R"({"name": "First", "name": 3})", nullptr, ""},
        {"non-text name", R"({"name": {"name": "Inner"}})", nullptr, ""},
        {"nested names only", R"({"scene": {"name": "Inner"}, "list": [{"name": "Item"}]})", nullptr, ""},
        {"escaped and non-ASCII text", R"({"name": "Caf\u00e9 \"Live\" \u2013 ü"})", nullptr, "Café \"Live\" – ü"},
        {"broken file, backup read", "{ \"name\": \"Broken\", ", R"({"name": "From backup"})", "From backup"},
        {"array at the top, backup read", R"([{"name": "Top"}])", R"({"name": "From backup"})", "From backup"},
        {"text after the object, backup read", R"({"name": "A"} {"name": "B"})", R"({"name": "From backup"})",
         "From backup"},
        {"too deep, backup read", tooDeep.c_str(), deepBackup.c_str(), "Shallow"},
        {"a number past a double's range", R"({"x": 1e400, "name": "Far", "y": [-2e999]})", R"({"name": "Backup"})",
         "Far"},
        {"only the backup", nullptr, R"({"name": "Only backup"})", "Only backup"},
        {"both broken", "{", "[", ""},
    };

    std::string dir = ScenesPath();
    os_mkdirs(dir.c_str());
    int n = 0;
    for (const Case &c : cases) {
        // Each case gets its own caseN.json and caseN.json.bak, so no backup from an earlier case
        // is picked up.
        std::string path = dir + "case" + std::to_string(n++) + ".json";
        if (c.file)
            WriteCollection(path, c.file);
        if (c.backup)
            WriteCollection(path + ".bak", c.backup);

        // The full read with the "bak" fallback is the reference that the name-only read must
        // agree with, and the fixed expected name guards against both being wrong alike.
        VYNDataAutoRelease full = vyn_data_create_from_json_file_safe(path.c_str(), "bak");
        EXPECT_EQ(SceneCollectionFile::ReadName(path.c_str()), vyn_data_get_string(full, "name")) << c.what;
        EXPECT_EQ(SceneCollectionFile::ReadName(path.c_str()), c.name) << c.what;
    }
}

// Every collection is read at start for its name: a file past the limit of
// a collection is not even opened, but listed under its file name, and the
// log names it with its size.
TEST_F(SceneCollectionManagerTest, ACollectionFilePastItsLimitIsListedUnread)
{
    std::string dir = ScenesPath();
    os_mkdirs(dir.c_str());
    WriteCollection(dir + "Small.json", R"({"name": "Small"})");
    const std::string huge = dir + "Huge.json";
    WriteCollection(huge, R"({"name": "Huge", "sources": [)");
    // Sparse: no disk is written for it.
    std::filesystem::resize_file(huge, kMaxCollectionFileBytes + 1);

    // Watches for any open or read of the file, so the listing must decide from the size alone.
    FileEventWatch watch(huge, IN_OPEN | IN_ACCESS);
    ASSERT_TRUE(watch.Watching());
    LogCapture log;
    std::map<std::string, std::string> listed;
    EnumSceneCollections([&](const char *name, const char *path) {
        listed[name] = path;
        return true;
    });
    EXPECT_EQ(listed, (std::map<std::string, std::string>{{"Huge", huge}, {"Small", dir + "Small.json"}}));
    EXPECT_FALSE(watch.Happened()) << "the file was opened or read";
    // Built from kMaxCollectionFileBytes, so the expected text uses the same limit as the code and
    // reports the size set on the file, the limit plus one.
    const std::string refusal = "Scene collection file '" + huge + "' is " +
                                std::to_string(kMaxCollectionFileBytes + 1) + " bytes or more, past the limit of " +
                                std::to_string(kMaxCollectionFileBytes) + " bytes; it is not read";
    EXPECT_TRUE(log.Contains(refusal, LOG_WARNING)) << refusal;
}

TEST_F(SceneCollectionManagerTest, TheNameDialogRefusesEmptyAndTakenNamesAndGivesAFreeFileName)
{
    std::string dir = ScenesPath();
    os_mkdirs(dir.c_str());
    WriteCollection(dir + "My_Show.json", R"({"name": "My Show"})");

    std::string name, file;
    {
        // The dialog is answered three times. The empty name is refused with the no-name box and
        // "My Show" is refused as taken. "My_Show" is accepted because names are compared exactly.
        DialogAnswers answers({"", "My Show", "My_Show"});
        EXPECT_TRUE(GetSceneCollectionName(window.get(), name, file, "My Show"));
        EXPECT_EQ(answers.namesAsked, 3);
        EXPECT_EQ(answers.boxTitles, QStringList({QTStr("NoNameEntered.Title"), QTStr("NameExists.Title")}))
            << "the old name itself counts as taken";
    }
    EXPECT_EQ(name, "My_Show");
    // The file form of the accepted name, My_Show, is already used by My_Show.json, so My_Show2 is
    // given instead.
    EXPECT_EQ(file, "My_Show2") << "the file-safe form of the name is taken";

    // A nullopt answer cancels the dialog, which makes the call return false.
    DialogAnswers cancel({std::nullopt});
    EXPECT_FALSE(GetSceneCollectionName(window.get(), name, file));
}

namespace
{
// Returns "<no file>" when the file is missing or does not parse, so a failed check shows that
// instead of an empty name.
std::string ReadName(const std::string &path)
{
    VYNDataAutoRelease data = vyn_data_create_from_json_file(path.c_str());
    return data ? vyn_data_get_string(data, "name") : "<no file>";
}

// Lists the names in the file's scene_order array, in stored order.
std::vector<std::string> SceneOrder(const std::string &path)
{
    std::vector<std::string> names;
    VYNDataAutoRelease data = vyn_data_create_from_json_file(path.c_str());
    VYNDataArrayAutoRelease order = vyn_data_get_array(data, "scene_order");
    for (size_t i = 0; i < vyn_data_array_count(order); i++) {
        VYNDataAutoRelease item = vyn_data_array_item(order, i);
        names.emplace_back(vyn_data_get_string(item, "name"));
    }
    return names;
}
} // namespace

// A window whose current collection "Main" has its file on disk.
class SceneCollectionMenuTest : public ManagersTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the window and config exist before the current collection
        // is set.
        ManagersTest::SetUp();
        os_mkdirs(ScenesPath().c_str());
        config_set_string(Global(), "Basic", "SceneCollection", "Main");
        config_set_string(Global(), "Basic", "SceneCollectionFile", "Main");
        // Main.json does not exist yet, so this refresh writes it, as the first test checks.
        window->RefreshSceneCollections();
        // Drops the events of the set-up refresh so each test sees only its own.
        events.clear();
    }

    // Gives the path of a collection from its file name without extension.
    std::string Collection(const char *file) { return ScenesPath() + file + ".json"; }
};

TEST_F(SceneCollectionMenuTest, RefreshWritesTheCurrentCollectionEvenWhileSavingIsSuppressed)
{
    EXPECT_TRUE(Exists(Collection("Main"))) << "the set-up refresh found no file and wrote one";
    EXPECT_EQ(ReadName(Collection("Main")), "Main");

    os_unlink(Collection("Main").c_str());
    // Holds saving back with a counter of 3; the refresh must still write the missing current
    // file.
    VYNManagersTest::DisableSaving(window.get()) = 3;
    window->RefreshSceneCollections();
    EXPECT_EQ(VYNManagersTest::DisableSaving(window.get()).load(), 3) << "the counter is put back";
    EXPECT_TRUE(Exists(Collection("Main")));
    EXPECT_EQ(MenuEntries(window->ui->sceneCollectionMenu), QStringList({"Main"}));
    EXPECT_TRUE(MenuEntry(window->ui->sceneCollectionMenu, "Main")->isChecked());
    // With one collection the remove action stays disabled.
    EXPECT_FALSE(window->ui->actionRemoveSceneCollection->isEnabled()) << "a single collection cannot be removed";
}

TEST_F(SceneCollectionMenuTest, ApiAddWritesTheFileRefusesTakenNamesAndAcceptsOtherCase)
{
    LogCapture log;
    EXPECT_TRUE(vyn_frontend_add_scene_collection("My Show"));
    ASSERT_TRUE(Exists(Collection("My_Show")));
    EXPECT_EQ(ReadName(Collection("My_Show")), "My Show");
    // The log line names how the collection was made and its file name.
    EXPECT_TRUE(log.Contains("Added scene collection 'My Show' (clean, My_Show.json)", LOG_INFO));
    // An add fires changing, cleanup, list-changed and changed, in that order.
    EXPECT_EQ(events, (std::vector<int>{VYN_FE_SCENE_COLLECTION_CHANGING, VYN_FE_SCENE_COLLECTION_CLEANUP,
                                        VYN_FE_SCENE_COLLECTION_LIST_CHANGED, VYN_FE_SCENE_COLLECTION_CHANGED}));
    EXPECT_STREQ(config_get_string(Global(), "Basic", "SceneCollection"), "My Show");
    EXPECT_STREQ(config_get_string(Global(), "Basic", "SceneCollectionFile"), "My_Show");
    EXPECT_TRUE(MenuEntry(window->ui->sceneCollectionMenu, "My Show")->isChecked());
    EXPECT_FALSE(MenuEntry(window->ui->sceneCollectionMenu, "Main")->isChecked());
    EXPECT_TRUE(window->ui->actionRemoveSceneCollection->isEnabled());

    events.clear();
    // Adding a name that exists returns false and leaves files, config and events as they were.
    EXPECT_FALSE(vyn_frontend_add_scene_collection("My Show"));
    EXPECT_TRUE(events.empty()) << "a taken name changes nothing";
    EXPECT_STREQ(config_get_string(Global(), "Basic", "SceneCollectionFile"), "My_Show");

    // A name that differs only in case is a new collection with its own my_show file.
    EXPECT_TRUE(vyn_frontend_add_scene_collection("my show"));
    EXPECT_TRUE(Exists(Collection("my_show")));
    EXPECT_EQ(ReadName(Collection("my_show")), "my show");
    EXPECT_EQ(ReadName(Collection("My_Show")), "My Show") << "the other-case collection keeps its file";
    // The three entries are Main, My Show and my show.
    EXPECT_EQ(MenuEntries(window->ui->sceneCollectionMenu).size(), 3);
}

TEST_F(SceneCollectionMenuTest, DuplicateWritesTheCurrentScenesUnderTheNewName)
{
    AddScene("Studio");
    LogCapture log;
    {
        DialogAnswers answers({"Copy"});
        window->ui->actionDupSceneCollection->trigger();
    }
    ASSERT_TRUE(Exists(Collection("Copy")));
    EXPECT_EQ(ReadName(Collection("Copy")), "Copy");
    // The duplicate holds the scene added to Main just before.
    EXPECT_EQ(SceneOrder(Collection("Copy")), std::vector<std::string>({"Studio"}));
    EXPECT_TRUE(log.Contains("Added scene collection 'Copy' (duplicate, Copy.json)", LOG_INFO));
    // Duplicating leaves the current collection's file and name unchanged.
    EXPECT_EQ(ReadName(Collection("Main")), "Main");
}

TEST_F(SceneCollectionMenuTest, RenameDeletesTheOldFilesOnlyOnceTheNewOneIsWritten)
{
    // A backup beside Main.json, so the rename can be seen to delete it as well.
    std::string backup = Collection("Main") + ".bak";
    WriteCollection(backup, R"({"name": "Main"})");

    {
        // Cancelling the name dialog must leave files and events untouched.
        DialogAnswers cancel({std::nullopt});
        window->ui->actionRenameSceneCollection->trigger();
    }
    EXPECT_TRUE(events.empty()) << "a cancelled rename fires nothing";
    EXPECT_TRUE(Exists(Collection("Main")));

    // While saving is held back the collection cannot be written under the
    // new name, so it keeps its old name and files.
    VYNManagersTest::DisableSaving(window.get()) = 1;
    {
        DialogAnswers answers({"Show"});
        window->ui->actionRenameSceneCollection->trigger();
    }
    // Put back to 0 so the later steps save normally.
    VYNManagersTest::DisableSaving(window.get()) = 0;
    EXPECT_TRUE(Exists(Collection("Main")));
    EXPECT_TRUE(Exists(backup));
    EXPECT_FALSE(Exists(Collection("Show")));
    EXPECT_STREQ(config_get_string(Global(), "Basic", "SceneCollection"), "Main");
    EXPECT_STREQ(config_get_string(Global(), "Basic", "SceneCollectionFile"), "Main");
    EXPECT_TRUE(events.empty());

    // A scene gives the renamed file content to compare.
    AddScene("Studio");
    LogCapture log;
    {
        DialogAnswers answers({"Show"});
        window->ui->actionRenameSceneCollection->trigger();
    }
    ASSERT_TRUE(Exists(Collection("Show")));
    EXPECT_EQ(ReadName(Collection("Show")), "Show");
    EXPECT_EQ(SceneOrder(Collection("Show")), std::vector<std::string>({"Studio"}));
    EXPECT_FALSE(Exists(Collection("Main")));
    // The old file and its backup are gone only after Show.json exists.
    EXPECT_FALSE(Exists(backup));
    EXPECT_TRUE(log.Contains("Renamed scene collection to 'Show' (Show.json)", LOG_INFO));
    // A rename fires only the renamed event.
    EXPECT_EQ(events, (std::vector<int>{VYN_FE_SCENE_COLLECTION_RENAMED}));
    EXPECT_EQ(MenuEntries(window->ui->sceneCollectionMenu), QStringList({"Show"}));
}

TEST_F(SceneCollectionMenuTest, RemoveSwitchesToAnotherCollectionAndNamesBothFiles)
{
    WriteCollection(Collection("Other"), R"({"name": "Other Show", "sources": []})");
    window->RefreshSceneCollections();
    // A backup of Main, to check that removal deletes both files.
    WriteCollection(Collection("Main") + ".bak", R"({"name": "Main"})");
    events.clear();

    LogCapture log;
    DialogAnswers answers({});
    window->ui->actionRemoveSceneCollection->trigger();

    // The confirmation text names the collection being removed.
    EXPECT_EQ(answers.boxTexts, QStringList({QTStr("ConfirmRemove.Text").replace("%1", "Main")}));
    EXPECT_FALSE(Exists(Collection("Main")));
    EXPECT_FALSE(Exists(Collection("Main") + ".bak"));
    // After the removal, the remaining collection, Other Show in Other.json, becomes current.
    EXPECT_STREQ(config_get_string(Global(), "Basic", "SceneCollection"), "Other Show");
    EXPECT_STREQ(config_get_string(Global(), "Basic", "SceneCollectionFile"), "Other");
    EXPECT_TRUE(
        log.Contains("Removed scene collection 'Main' (Main.json), switched to 'Other Show' (Other.json)", LOG_INFO));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), VYN_FE_SCENE_COLLECTION_CHANGING);
    // Whatever fires in between, the sequence ends with list-changed and then changed.
    EXPECT_EQ(std::vector<int>(events.end() - 2, events.end()),
              (std::vector<int>{VYN_FE_SCENE_COLLECTION_LIST_CHANGED, VYN_FE_SCENE_COLLECTION_CHANGED}));
    EXPECT_EQ(MenuEntries(window->ui->sceneCollectionMenu), QStringList({"Other Show"}));
    EXPECT_FALSE(window->ui->actionRemoveSceneCollection->isEnabled());

    events.clear();
    // The action is disabled now, so the slot is called directly to check that the last collection
    // is kept even then.
    QMetaObject::invokeMethod(window.get(), "on_actionRemoveSceneCollection_triggered");
    EXPECT_TRUE(Exists(Collection("Other"))) << "the last collection is never removed";
    EXPECT_TRUE(events.empty());
}

TEST_F(SceneCollectionMenuTest, SwitchingLoadsTheEntryAndTheCurrentEntryChangesNothing)
{
    WriteCollection(Collection("Other"), R"({"name": "Other Show", "sources": []})");
    window->RefreshSceneCollections();
    events.clear();

    // Triggering the entry of the current collection fires no event and keeps it checked.
    MenuEntry(window->ui->sceneCollectionMenu, "Main")->trigger();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(MenuEntry(window->ui->sceneCollectionMenu, "Main")->isChecked());

    LogCapture log;
    MenuEntry(window->ui->sceneCollectionMenu, "Other Show")->trigger();
    // Switching stores the new file name in the global config.
    EXPECT_STREQ(config_get_string(Global(), "Basic", "SceneCollectionFile"), "Other");
    EXPECT_TRUE(log.Contains("Switched to scene collection 'Other Show' (Other.json)", LOG_INFO));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), VYN_FE_SCENE_COLLECTION_CHANGING);
    EXPECT_EQ(events.back(), VYN_FE_SCENE_COLLECTION_CHANGED);
    EXPECT_TRUE(MenuEntry(window->ui->sceneCollectionMenu, "Other Show")->isChecked());
    EXPECT_FALSE(MenuEntry(window->ui->sceneCollectionMenu, "Main")->isChecked());
}

TEST_F(SceneCollectionMenuTest, ExportReplacesTheTargetWholeAndReportsFailure)
{
    AddScene("Studio");
    std::string target = QDir::homePath().toStdString() + "/export.json";
    // An old target with other text, so the export must replace it whole.
    WriteCollection(target, "old export");
    {
        DialogAnswers answers({target});
        window->ui->actionExportSceneCollection->trigger();
        // A successful export opens no message box.
        EXPECT_TRUE(answers.boxTitles.isEmpty());
    }
    // The export holds the scene added just before, so the collection was saved before it was
    // copied.
    EXPECT_EQ(SceneOrder(target), std::vector<std::string>({"Studio"})) << "the collection as just saved";
    // The export leaves no temporary file beside the target.
    EXPECT_TRUE(vyn_test::TempFilesBeside(target).empty());

    // A copy that fails leaves the existing target untouched.
    EXPECT_FALSE(ExportSceneCollectionFile(QString::fromStdString(ScenesPath() + "Missing.json"),
                                           QString::fromStdString(target)));
    // The failed copy from a missing source left the target as the first export wrote it.
    EXPECT_EQ(SceneOrder(target), std::vector<std::string>({"Studio"}));

    // A target in a folder that does not exist makes the export fail with the ExportFailed box.
    DialogAnswers answers({QDir::homePath().toStdString() + "/no-such-folder/export.json"});
    window->ui->actionExportSceneCollection->trigger();
    EXPECT_EQ(answers.boxTitles, QStringList({QTStr("Basic.MainMenu.SceneCollection.ExportFailed.Title")}));
}
