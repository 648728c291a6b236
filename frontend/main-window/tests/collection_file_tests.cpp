/*
 * Tests how the main window loads, saves and clears a scene collection file, using the
 * CollectionTest fixture's window, mocked frontend `api` and CollectionPath. Each test writes JSON
 * or builds sources, calls Load or SaveProjectNow, and then checks the saved file, engine
 * channels, global config, dialogs or logged lines. Several tests check that work the window
 * leaves for the event loop, such as the first save and the missing-files dialog, has not happened
 * until processEvents runs. BlockedFiles uses MediaOpenHold to make opens of a temporary folder's
 * files block, and checks that neither Load nor closing the window waits for them.
 */
#include "collection_fixture.hpp"

#include <QApplication>
#include <QSpinBox>
#include <QTemporaryDir>

#include <set>

#include <nlohmann/json.hpp>

#include "canvas/window_basic_preview.hpp"
#include "file_text.hpp"
#include "log_capture.hpp"
#include "main-window/scene_collection_file.hpp"
#include "media_open_hold.hpp"
#include "main-window/window_missing_files.hpp"
#include "modal_watcher.hpp"
#include "shell/command_line.hpp"

using testing::_;

namespace
{

// Holds helpers shared by the tests below.
class CollectionFile : public CollectionTest
{
protected:
    // Reads back what the last save wrote at CollectionPath. Tests assert the result is set before
    // reading from it.
    VYNDataAutoRelease ReadSaved()
    {
        return VYNDataAutoRelease(vyn_data_create_from_json_file(CollectionPath().c_str()));
    }

    // Reads the raw text, so only keys actually written to the file count. A file that cannot be
    // read parses as "{}" and gives an empty set.
    static std::set<std::string> Keys(const std::string &path)
    {
        std::set<std::string> keys;
        char *text = os_quick_read_utf8_file(path.c_str());
        nlohmann::json json = nlohmann::json::parse(text ? text : "{}");
        bfree(text);
        for (const auto &[key, value] : json.items())
            keys.insert(key);
        return keys;
    }

    // What the transition on the program channel shows.
    static vyn_source_t *ProgramScene()
    {
        // Channel 0 holds the transition, and its active source is the program scene. Callers wrap
        // the result in VYNSourceAutoRelease.
        VYNSourceAutoRelease transition = vyn_get_output_source(0);
        return transition ? vyn_transition_get_active_source(transition) : nullptr;
    }

    // A set of names, so the order of items does not matter and duplicates collapse.
    static std::set<std::string> Names(vyn_data_array_t *array)
    {
        std::set<std::string> names;
        for (size_t i = 0; i < vyn_data_array_count(array); i++) {
            VYNDataAutoRelease item = vyn_data_array_item(array, i);
            names.insert(vyn_data_get_string(item, "name"));
        }
        return names;
    }

    void WriteText(const std::string &path, const char *text)
    {
        ASSERT_TRUE(os_quick_write_utf8_file(path.c_str(), text, strlen(text), false));
    }
};

} // namespace

TEST_F(CollectionFile, FirstStartBuildsAndSavesTheDefaultCollection)
{
    LiveSaving();
    vyn_test::LogCapture log;
    // The collection file does not exist yet, so Load builds the default collection, as the logged
    // line checked below shows.
    window->Load(CollectionPath().c_str());
    EXPECT_TRUE(log.Contains("No scene file found, creating default scene", LOG_INFO));
    // The file is not on disk right after Load. The processEvents call that follows runs the
    // deferred save.
    EXPECT_FALSE(os_file_exists(CollectionPath().c_str())) << "the save waits for the event loop";

    QCoreApplication::processEvents();
    VYNDataAutoRelease saved = ReadSaved();
    ASSERT_TRUE(saved);
    // Each listed key must appear in the saved file. Keys beyond these are not checked.
    std::set<std::string> expected = {"current_scene",
                                      "current_program_scene",
                                      "scene_order",
                                      "name",
                                      "sources",
                                      "groups",
                                      "quick_transitions",
                                      "transitions",
                                      "saved_projectors",
                                      "current_transition",
                                      "transition_duration",
                                      "preview_locked",
                                      "scaling_enabled",
                                      "scaling_level",
                                      "scaling_off_x",
                                      "scaling_off_y",
                                      "modules"};
    std::set<std::string> keys = Keys(CollectionPath());
    for (const std::string &key : expected)
        EXPECT_TRUE(keys.count(key)) << key;

    VYNDataArrayAutoRelease sources = vyn_data_get_array(saved, "sources");
    // The default collection holds exactly one source: the scene "Scene".
    ASSERT_EQ(vyn_data_array_count(sources), 1u) << "one scene";
    EXPECT_EQ(Names(sources), std::set<std::string>{"Scene"});
    EXPECT_STREQ(vyn_data_get_string(saved, "current_scene"), "Scene");
    EXPECT_STREQ(vyn_data_get_string(saved, "name"), "Test Collection");
    // 300 is the default transition duration. It is also the value that an unusable duration falls
    // back to in NumbersTheProgramCannotUseFallBackToTheDefaults.
    EXPECT_EQ(vyn_data_get_int(saved, "transition_duration"), 300);
}

TEST_F(CollectionFile, DevicesAreSavedUnderFixedKeysAndLeftOutOfSources)
{
    LiveSaving();
    VYNSourceAutoRelease desktop = CreateInput("Desktop Audio");
    VYNSourceAutoRelease mic = CreateInput("Mic/Aux");
    VYNSourceAutoRelease camera = CreateInput("Camera");
    // Channels 1 and 3 are saved under DesktopAudioDevice1 and AuxAudioDevice1, as the checks
    // below read them. Channel 2 is left empty.
    vyn_set_output_source(1, desktop);
    vyn_set_output_source(3, mic);
    VYNSceneAutoRelease scene = vyn_scene_create("Main");
    vyn_scene_add(scene, camera);
    // The program scene is read through the transition on channel 0 (see ProgramScene), so
    // transitions are set up before the scene is made current.
    window->InitDefaultTransitions();
    window->SetCurrentScene(scene.Get(), true);

    window->SaveProjectNow();
    VYNDataAutoRelease saved = ReadSaved();
    ASSERT_TRUE(saved);

    VYNDataAutoRelease desktopData = vyn_data_get_obj(saved, "DesktopAudioDevice1");
    VYNDataAutoRelease micData = vyn_data_get_obj(saved, "AuxAudioDevice1");
    ASSERT_TRUE(desktopData);
    ASSERT_TRUE(micData);
    EXPECT_STREQ(vyn_data_get_string(desktopData, "name"), "Desktop Audio");
    EXPECT_FALSE(vyn_data_has_user_value(saved, "DesktopAudioDevice2")) << "an empty channel writes no key";
    // This guard ensures Str really translates the key. Otherwise the next check would repeat the
    // fixed-key check and prove nothing.
    ASSERT_STRNE(Str("DesktopAudioDevice1"), "DesktopAudioDevice1");
    EXPECT_FALSE(vyn_data_has_user_value(saved, Str("DesktopAudioDevice1"))) << "no key in the language's text";

    VYNDataArrayAutoRelease sources = vyn_data_get_array(saved, "sources");
    // Only the scene and its camera are in `sources`. The device inputs are saved solely under
    // their channel keys.
    EXPECT_EQ(Names(sources), (std::set<std::string>{"Main", "Camera"}));
    EXPECT_STREQ(vyn_data_get_string(saved, "current_program_scene"), "Main");
}

TEST_F(CollectionFile, DevicesLoadFromFixedAndFromTranslatedKeys)
{
    // A file of an older version keys its devices by the language's text.
    std::string text = std::string(R"({"name": "Old", "current_scene": "Main", "sources": [)") +
                       R"({"id": "scene", "versioned_id": "scene", "name": "Main", "settings": {}}],)" +
                       R"("DesktopAudioDevice1": {"id": "collection_test_input", "name": "Fixed"},)" + "\"" +
                       Str("AuxAudioDevice1") + R"(": {"id": "collection_test_input", "name": "Translated"}})";
    // This is the same guard: without a translation, the file would hold two fixed keys.
    ASSERT_STRNE(Str("AuxAudioDevice1"), "AuxAudioDevice1") << "the locale translates the device keys";
    WriteText(CollectionPath(), text.c_str());

    vyn_test::LogCapture log;
    window->Load(CollectionPath().c_str());
    // Channel 1 comes from the fixed key and channel 3 from the translated one.
    VYNSourceAutoRelease first = vyn_get_output_source(1);
    VYNSourceAutoRelease third = vyn_get_output_source(3);
    ASSERT_TRUE(first);
    ASSERT_TRUE(third);
    EXPECT_STREQ(vyn_source_get_name(first), "Fixed");
    EXPECT_STREQ(vyn_source_get_name(third), "Translated");
    EXPECT_TRUE(log.Contains("[Loaded global audio device]: 'Translated'", LOG_INFO));

    // The next save moves the old key to the fixed one.
    LiveSaving();
    window->SaveProjectNow();
    VYNDataAutoRelease saved = ReadSaved();
    // After the save, only the fixed key remains and the translated key is gone.
    EXPECT_TRUE(vyn_data_has_user_value(saved, "AuxAudioDevice1"));
    EXPECT_FALSE(vyn_data_has_user_value(saved, Str("AuxAudioDevice1")));
}

TEST_F(CollectionFile, UnreadableFileAndBackupAreKeptAsideAndTheUserIsTold)
{
    // Both the file and its backup are unreadable, so Load has nothing to fall back on.
    WriteText(CollectionPath(), "{ not json");
    WriteText(CollectionPath() + ".bak", "also not json");

    LiveSaving();
    vyn_test::ModalWatcher watcher;
    window->Load(CollectionPath().c_str());
    // Exactly one dialog is shown, and its text names the path the broken file was moved to.
    ASSERT_EQ(watcher.Titles().size(), 1);
    EXPECT_EQ(watcher.Titles()[0], "Scene Collection Unreadable");
    EXPECT_TRUE(watcher.Texts()[0].contains(QString::fromStdString(CollectionPath() + ".corrupt")));

    // Both files were moved aside with their text unchanged: the main file to ".corrupt" and the
    // backup to ".bak.corrupt".
    char *kept = os_quick_read_utf8_file((CollectionPath() + ".corrupt").c_str());
    EXPECT_STREQ(kept, "{ not json");
    bfree(kept);
    kept = os_quick_read_utf8_file((CollectionPath() + ".bak.corrupt").c_str());
    EXPECT_STREQ(kept, "also not json");
    bfree(kept);

    // The default collection takes the name only now.
    QCoreApplication::processEvents();
    // The deferred save wrote the default collection, with its one scene.
    VYNDataAutoRelease saved = ReadSaved();
    ASSERT_TRUE(saved);
    VYNDataArrayAutoRelease sources = vyn_data_get_array(saved, "sources");
    EXPECT_EQ(vyn_data_array_count(sources), 1u);
}

TEST_F(CollectionFile, BackupIsLoadedWhenTheFileIsBrokenAndTheFileIsKeptAside)
{
    // The main file is broken but the backup is valid JSON.
    WriteText(CollectionPath(), "{ broken");
    WriteText(CollectionPath() + ".bak", R"({"name": "From Backup", "current_scene": "Kept", "sources": [)"
                                         R"({"id": "scene", "name": "Kept", "settings": {}}]})");
    LiveSaving();
    vyn_test::ModalWatcher watcher;
    window->Load(CollectionPath().c_str());
    // The backup's scene exists, which shows that the backup was the file loaded.
    VYNSourceAutoRelease kept = vyn_get_source_by_name("Kept");
    EXPECT_TRUE(kept);
    EXPECT_STREQ(config_get_string(App()->GlobalConfigFile(), "Basic", "SceneCollection"), "From Backup");
    // The name comes from the backup, but the configured file stays the one at CollectionPath.
    EXPECT_STREQ(config_get_string(App()->GlobalConfigFile(), "Basic", "SceneCollectionFile"), "Test_Collection");

    // The user learns which file was loaded and where the broken one is.
    ASSERT_EQ(watcher.Titles().size(), 1);
    EXPECT_TRUE(watcher.Texts()[0].contains(QString::fromStdString(CollectionPath() + ".corrupt")));
    EXPECT_TRUE(watcher.Texts()[0].contains(QString::fromStdString(CollectionPath() + ".bak")));

    // Saves rotate the file into the backup; the broken file survives them.
    window->SaveProjectNow();
    // The second save rotates a readable main file into ".bak". Across both saves, ".corrupt"
    // keeps the original broken text.
    window->SaveProjectNow();
    EXPECT_EQ(vyn_test::ReadFile(CollectionPath() + ".corrupt"), "{ broken");
    VYNDataAutoRelease saved = ReadSaved();
    ASSERT_TRUE(saved);
    EXPECT_STREQ(vyn_data_get_string(saved, "name"), "From Backup");
}

TEST_F(CollectionFile, StartingSceneAndStartFlagsActOnTheFirstLoadOnly)
{
    // The file has two scenes, "A" and "S", and "A" is both the current and the program scene.
    const char *file =
        R"({"name": "Scenes", "current_scene": "A", "current_program_scene": "A", "sources": [)"
        R"({"id": "scene", "name": "A", "settings": {}}, {"id": "scene", "name": "S", "settings": {}}]})";
    WriteText(CollectionPath(), file);

    // Each case gives a starting-scene option and the program scene it must produce. The unknown
    // "Nowhere" leaves the file's "A".
    struct Case {
        const char *option;
        const char *program;
    } cases[] = {{"S", "S"}, {"Nowhere", "A"}};

    for (const Case &c : cases) {
        SCOPED_TRACE(c.option);
        // Both options are globals. The checks after the first Load expect that Load cleared them.
        opt_starting_scene = c.option;
        opt_start_streaming = true;
        vyn_test::LogCapture log;
        window->Load(CollectionPath().c_str());
        VYNSourceAutoRelease program = ProgramScene();
        ASSERT_TRUE(program);
        EXPECT_STREQ(vyn_source_get_name(program), c.program);
        EXPECT_TRUE(opt_starting_scene.empty());
        EXPECT_FALSE(opt_start_streaming);
        EXPECT_TRUE(log.Contains("Starting stream due to command line parameter", LOG_INFO));

        // A later switch finds neither the scene option nor the start flag.
        vyn_test::LogCapture again;
        // A second Load of the same file puts "A" back on program and logs no stream start.
        window->Load(CollectionPath().c_str());
        VYNSourceAutoRelease after = ProgramScene();
        EXPECT_STREQ(vyn_source_get_name(after), "A");
        EXPECT_FALSE(again.Contains("Starting stream due to command line parameter"));
        // Runs whatever the loads queued before the next case sets the options again.
        QCoreApplication::processEvents();
    }
}

TEST_F(CollectionFile, NameFallsBackToTheConfiguredOne)
{
    // An empty name falls back to the name held in the global config, "Test Collection".
    WriteText(CollectionPath(), R"({"name": "", "sources": []})");
    window->Load(CollectionPath().c_str());
    EXPECT_STREQ(config_get_string(App()->GlobalConfigFile(), "Basic", "SceneCollection"), "Test Collection");
}

// A collection may leave out any of its lists (an imported one has no quick
// transitions or projectors, a hand-written one not even sources): a list
// left out is an empty one, not a missing object to warn about.
TEST_F(CollectionFile, ListsLeftOutLoadAsEmptyWithoutAWarning)
{
    // One file has only a name, and one has lists that are present but empty.
    for (const char *text : {R"({"name": "Sparse"})", R"({"name": "Sparse", "sources": [], "transitions": []})"}) {
        SCOPED_TRACE(text);
        WriteText(CollectionPath(), text);
        vyn_test::LogCapture log;
        window->Load(CollectionPath().c_str());
        for (const auto &[level, line] : log.Lines())
            EXPECT_GT(level, LOG_WARNING) << line;
        EXPECT_STREQ(config_get_string(App()->GlobalConfigFile(), "Basic", "SceneCollection"), "Sparse");
    }
}

TEST_F(CollectionFile, NumbersTheProgramCannotUseFallBackToTheDefaults)
{
    // The widgets are found by object name, and both must exist for the checks below.
    auto *duration = window->findChild<QSpinBox *>("transitionDuration");
    auto *preview = window->findChild<VYNBasicPreview *>("preview");
    ASSERT_TRUE(duration && preview);

    // A duration of 999999 and a scaling level of 100000 are rejected. The scaling falls back as a
    // whole: fixed scaling off, level 0 and offset (0,0), even though the offsets 5 and -5 are
    // themselves usable.
    WriteText(CollectionPath(), R"({"sources": [], "transition_duration": 999999, "scaling_enabled": true,
        "scaling_level": 100000, "scaling_off_x": 5.0, "scaling_off_y": -5.0})");
    window->Load(CollectionPath().c_str());

    EXPECT_EQ(duration->value(), 300);
    EXPECT_FALSE(preview->IsFixedScaling());
    EXPECT_EQ(preview->GetScalingLevel(), 0);
    EXPECT_EQ(preview->GetScrollOffset(), QPointF(0, 0));

    // Usable ones are kept.
    WriteText(CollectionPath(), R"({"sources": [], "transition_duration": 20000, "scaling_enabled": true,
        "scaling_level": -6, "scaling_off_x": 5.0, "scaling_off_y": -5.0})");
    // With duration 20000 and level -6, every value is kept, including the offset (5,-5).
    window->Load(CollectionPath().c_str());
    EXPECT_EQ(duration->value(), 20000);
    EXPECT_TRUE(preview->IsFixedScaling());
    EXPECT_EQ(preview->GetScalingLevel(), -6);
    EXPECT_EQ(preview->GetScrollOffset(), QPointF(5, -5));
}

TEST_F(CollectionFile, ClearingLeavesNoSourceAndNoChannel)
{
    // A device is placed on channel 2 and a scene on channel 0, so the clear must empty both.
    VYNSourceAutoRelease device = CreateInput("Device");
    vyn_set_output_source(2, device);
    VYNSceneAutoRelease scene = vyn_scene_create("Gone");
    VYNSourceAutoRelease input = CreateInput("Input");
    vyn_scene_add(scene, input);
    vyn_set_output_source(0, vyn_scene_get_source(scene));
    // Dropping the test's references means any source found afterwards was kept alive by something
    // the clear failed to release.
    device = nullptr;
    input = nullptr;
    scene = nullptr;

    // The clear must fire the cleanup event exactly once.
    EXPECT_CALL(api, on_event(VYN_FE_SCENE_COLLECTION_CLEANUP)).Times(1);
    window->ClearSceneData();

    for (uint32_t channel = 0; channel < MAX_CHANNELS; channel++) {
        VYNSourceAutoRelease source = vyn_get_output_source(channel);
        EXPECT_FALSE(source) << channel;
    }
    int left = 0;
    // The callback counts sources through `param`, and returning true continues the enumeration.
    vyn_enum_all_sources(
        [](void *param, vyn_source_t *) {
            ++*static_cast<int *>(param);
            return true;
        },
        &left);
    EXPECT_EQ(left, 0);
}

TEST_F(CollectionFile, LoadFiresSceneEventsOnlyAfterItHasFinished)
{
    WriteText(CollectionPath(), R"({"name": "Events", "current_scene": "A", "sources": [)"
                                R"({"id": "scene", "name": "A", "settings": {}}]})");
    LiveSaving();
    // InSequence makes the expectations below match only in the order they are listed.
    testing::InSequence order;
    EXPECT_CALL(api, on_event(VYN_FE_SCENE_COLLECTION_CLEANUP));
    EXPECT_CALL(api, on_preload(_));
    EXPECT_CALL(api, on_load(_));
    // When the scene-changed event fires, no save has happened yet.
    EXPECT_CALL(api, on_event(VYN_FE_SCENE_CHANGED)).WillOnce([this](vyn_frontend_event) {
        EXPECT_EQ(SaveCounter(), 0);
    });
    EXPECT_CALL(api, on_event(VYN_FE_PREVIEW_SCENE_CHANGED));
    // No save happens during the load or during the event processing after it.
    EXPECT_CALL(api, on_save(_)).Times(0);
    window->Load(CollectionPath().c_str());
    QCoreApplication::processEvents();
}

TEST_F(CollectionFile, PluginDataTravelsUnderModules)
{
    LiveSaving();
    // The plugin writes "plugin" = 7 into the modules object handed to on_save.
    EXPECT_CALL(api, on_save(_)).WillOnce([](vyn_data_t *modules) { vyn_data_set_int(modules, "plugin", 7); });
    window->SaveProjectNow();

    vyn_data_t *seen = nullptr;
    // on_load must receive that value back from the file. `seen` shows that on_load was called at
    // all.
    EXPECT_CALL(api, on_load(_)).WillOnce([&seen](vyn_data_t *modules) {
        seen = modules;
        EXPECT_EQ(vyn_data_get_int(modules, "plugin"), 7);
    });
    window->Load(CollectionPath().c_str());
    EXPECT_NE(seen, nullptr);
}

TEST_F(CollectionFile, MissingFilesAreOfferedAfterTheLoad)
{
    // Registers a source type for this test only. Every instance reports one missing file,
    // "/nowhere/clip.mov".
    vyn_source_info info = {};
    info.id = "collection_test_media";
    info.type = VYN_SOURCE_TYPE_INPUT;
    info.output_flags = VYN_SOURCE_VIDEO;
    info.get_name = [](void *) { return "Media"; };
    // The source pointer is the instance data, so missing_files receives the source and passes it
    // on with the file.
    info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    info.destroy = [](void *) {};
    info.missing_files = [](void *data) {
        vyn_missing_files_t *files = vyn_missing_files_create();
        vyn_missing_files_add_file(
            files, vyn_missing_file_create("/nowhere/clip.mov", nullptr, VYN_MISSING_FILE_SOURCE, data, nullptr));
        return files;
    };
    vyn_register_source(&info);

    // Scene "A" holds an item "Clip" of the registered type.
    WriteText(CollectionPath(), R"({"name": "Media", "current_scene": "A", "sources": [)"
                                R"({"id": "scene", "name": "A", "settings": {"items": [{"name": "Clip"}]}},)"
                                R"({"id": "collection_test_media", "name": "Clip", "settings": {}}]})");
    window->Load(CollectionPath().c_str());
    // The dialog is not shown until the event loop runs.
    EXPECT_EQ(window->findChild<VYNMissingFiles *>(), nullptr) << "the dialog waits for the event loop";
    QCoreApplication::processEvents();
    auto *dialog = window->findChild<VYNMissingFiles *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(dialog->model()->rowCount(), 1);
    EXPECT_EQ(dialog->model()->files[0].sourceName, "Clip");
    // Deleting the dialog here removes it from the window's children.
    delete dialog;
}

TEST_F(CollectionFile, NothingMissingIsReportedOnlyWhenTheUserAsked)
{
    LiveSaving();
    vyn_test::ModalWatcher watcher;
    // When the user asks for the check and nothing is missing, a "Missing Files Check" message
    // appears.
    window->on_actionShowMissingFiles_triggered();
    ASSERT_EQ(watcher.Titles().size(), 1);
    EXPECT_EQ(watcher.Titles()[0], "Missing Files Check");

    WriteText(CollectionPath(), R"({"name": "Quiet", "sources": []})");
    window->Load(CollectionPath().c_str());
    QCoreApplication::processEvents();
    // The count stays at one, so the load itself added no message.
    EXPECT_EQ(watcher.Titles().size(), 1) << "a load with nothing missing says nothing";
}

namespace
{

// Media and image sources of the collection name files whose open blocks
// (as on a hung network mount) until the test has closed the window and
// shut the engine down.
class BlockedFiles : public CollectionFile
{
protected:
    // Writes the two files with placeholder text, then holds opens of anything under the folder's
    // path.
    void SetUp() override
    {
        CollectionFile::SetUp();
        // If the base SetUp failed, there is no window or engine to work with.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        for (const char *name : {"clip.mkv", "logo.png"})
            WriteText(dir.filePath(name).toStdString(), "not read before the test lets it");
        hold.Begin(dir.path().toStdString() + "/");
    }

    void TearDown() override
    {
        // Closes the window and shuts the engine down.
        CollectionFile::TearDown();
        // Runs after the window is closed and the engine shut down, when the held opens must have
        // been let go.
        EXPECT_TRUE(hold.WaitForHeld(2)) << "the opens were let go";
        EXPECT_FALSE(hold.TimedOut()) << "the program waited for a file to open";
        hold.End();
    }

    // Writes a collection whose scene "A" shows the folder's clip ("Clip")
    // and logo ("Logo"), and an image of `lost` ("Lost") when one is given.
    void WriteBlockedCollection(const std::string &lost = {})
    {
        // The paths are absolute and point into the temporary folder whose opens are held.
        const std::string clip = dir.filePath("clip.mkv").toStdString(), logo = dir.filePath("logo.png").toStdString();
        std::string items = R"({"name": "Clip", "id": 1}, {"name": "Logo", "id": 2})";
        std::string sources = R"({"id": "ffmpeg_source", "name": "Clip", "settings": {"local_file": ")" + clip +
                              R"("}}, {"id": "image_source", "name": "Logo", "settings": {"file": ")" + logo + R"("}})";
        // The optional third item and source, "Lost", are added only when a path is given.
        if (!lost.empty()) {
            items += R"(, {"name": "Lost", "id": 3})";
            sources += R"(, {"id": "image_source", "name": "Lost", "settings": {"file": ")" + lost + R"("}})";
        }
        // The scene "A" lists the items, and the sources follow it in the same array.
        const std::string text = R"({"name": "Blocked", "current_scene": "A", "sources": [)"
                                 R"({"id": "scene", "name": "A", "settings": {"items": [)" +
                                 items + "]}}, " + sources + "]}";
        WriteText(CollectionPath(), text.c_str());
    }

    QTemporaryDir dir;
    // A reference to the single object returned by MediaOpenHold::Get.
    vyn_test::MediaOpenHold &hold = vyn_test::MediaOpenHold::Get();
};

} // namespace

TEST_F(BlockedFiles, TheCollectionLoadsAndTheWindowClosesWhileFilesAreStillOpening)
{
    WriteBlockedCollection();
    window->Load(CollectionPath().c_str());
    // `TimedOut` false means Load returned without waiting for a held open.
    EXPECT_FALSE(hold.TimedOut()) << "the load waited for a file to open";
    EXPECT_TRUE(hold.WaitForHeld(2));
    for (const char *name : {"Clip", "Logo"}) {
        VYNSourceAutoRelease source = vyn_get_source_by_name(name);
        ASSERT_NE(source.Get(), nullptr) << name;
        // A width of 0 shows that the source has nothing to display until its file opens.
        EXPECT_EQ(vyn_source_get_width(source), 0u) << name << " shows something before its file opened";
    }
    window->show();
    // close returning true means the window accepted the close while the opens were still held.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(hold.TimedOut()) << "the close waited for a file to open";
}

TEST_F(BlockedFiles, TheCollectionLoadsWhileTheLookupsOfItsFilesBlock)
{
    // The folder's lookups block as well as its opens: the missing-files
    // check of the load waits for them a few seconds at most, and offers the
    // file missing elsewhere.
    hold.Begin(dir.path().toStdString() + "/", vyn_test::MediaOpenHold::Opens | vyn_test::MediaOpenHold::Lookups);
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // "lost.png" is never written and lies outside the held folder, so it really is missing and
    // looking it up does not block.
    WriteBlockedCollection(elsewhere.filePath("lost.png").toStdString());
    window->Load(CollectionPath().c_str());
    EXPECT_FALSE(hold.TimedOut()) << "the load waited for a lookup";
    QCoreApplication::processEvents();
    auto *dialog = window->findChild<VYNMissingFiles *>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->model()->rowCount(), 1);
    // Only "Lost" is offered. Clip and Logo are not reported as missing.
    EXPECT_EQ(dialog->model()->files[0].sourceName, "Lost");
    delete dialog;
}
