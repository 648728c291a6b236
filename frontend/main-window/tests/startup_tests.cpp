/*
 * Tests of the main window's start-up, run through VYNInit against files the tests write into the
 * user's config folders: a profile is a folder holding basic.ini, and a collection is a JSON file
 * with one scene. StartupTest points the global config at these files and records every file and
 * folder it creates, so TearDown can remove them and reset the global Profile and ProfileDir keys.
 * Each test sets config keys or opt_* start options before VYNInit. It then checks the log through
 * LogCapture, the message boxes through ModalWatcher, and the menus, the status bar and the files
 * on disk. Two derived fixtures cover a canvas the graphics device refuses and outputs whose
 * stream encoder the engine cannot make.
 */
#include "collection_fixture.hpp"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <core/vyn-test.h>

#include "file_text.hpp"
#include "log_capture.hpp"
#include "modal_watcher.hpp"
#include "outputs/window_basic_main_outputs.hpp"
#include "process_until.hpp"
#include "settings/window_basic_settings.hpp"
#include "shell/command_line.hpp"

using testing::_;

namespace
{
// The window starts up on its own: modules, scene list and menus are what
// its start-up makes of the files on disk.
class StartupTest : public CollectionTest
{
protected:
    // StartedBy::WindowStartUp is handed to CollectionTest. Each test therefore arranges files and
    // config first and then calls window->VYNInit itself.
    StartupTest() : CollectionTest(StartedBy::WindowStartUp) {}

    void TearDown() override
    {
        // The base teardown runs before the files and folders written here are removed.
        CollectionTest::TearDown();
        // WriteFile queues each path together with its ".bak" sibling. A sibling that was never
        // made only makes os_unlink fail, and that result is not checked.
        for (const std::string &path : written)
            os_unlink(path.c_str());
        // Files go before folders, so a profile folder is empty by the time os_rmdir runs. A
        // folder that still holds other files is left in place.
        for (const std::string &dir : createdDirs)
            os_rmdir(dir.c_str());
        // UseProfile changes the global config, which outlives the test. Profile and ProfileDir
        // are reset to "Untitled" so the next test starts from the same pair.
        config_t *global = App()->GlobalConfigFile();
        config_set_string(global, "Basic", "Profile", "Untitled");
        config_set_string(global, "Basic", "ProfileDir", "Untitled");
        ResetCommandLineOptions();
    }

    // A profile folder with its basic.ini.
    void WriteProfile(const char *dir, const std::string &ini)
    {
        char path[512];
        // GetConfigPath resolves the folder under the user's config folder. ASSERT_GT requires a
        // positive length. A failure returns only from this helper, so callers use
        // ASSERT_NO_FATAL_FAILURE or let the test go on.
        ASSERT_GT(GetConfigPath(path, sizeof(path), (std::string("Kelbo/basic/profiles/") + dir).c_str()), 0);
        os_mkdirs(path);
        // The folder is recorded before basic.ini is written, so TearDown removes it even when the
        // write assertion fails.
        createdDirs.push_back(path);
        WriteFile(std::string(path) + "/basic.ini", ini);
    }

    // A collection file holding one scene of that name.
    void WriteCollection(const char *file, const char *name, const char *scene)
    {
        // The scene is named as both current_scene and current_program_scene, so studio mode
        // starts its program view on it too. For example, WriteCollection("Alpha", "Alpha", "Alpha
        // Scene") writes one scene source called "Alpha Scene" with no items to
        // CollectionPath("Alpha").
        std::string text = std::string("{\"name\": \"") + name + "\", \"current_scene\": \"" + scene +
                           "\", \"current_program_scene\": \"" + scene +
                           "\", \"sources\": [{\"id\": \"scene\", \"name\": \"" + scene +
                           "\", \"settings\": {\"items\": []}}]}";
        WriteFile(CollectionPath(file), text);
    }

    // The display name and the folder can differ, as with the profile named "Stream A" that lives
    // in folder "Stream_A".
    void UseProfile(const char *name, const char *dir)
    {
        config_set_string(App()->GlobalConfigFile(), "Basic", "Profile", name);
        config_set_string(App()->GlobalConfigFile(), "Basic", "ProfileDir", dir);
    }

    // The collection's name and its file are set separately. Start-up locates the file through
    // SceneCollectionFile.
    void UseCollection(const char *name, const char *file)
    {
        config_set_string(App()->GlobalConfigFile(), "Basic", "SceneCollection", name);
        config_set_string(App()->GlobalConfigFile(), "Basic", "SceneCollectionFile", file);
    }

    // The menu's entries (the actions that name a file) with their check
    // marks; only the names this test wrote, since earlier tests of the run
    // leave their own profiles and collections behind.
    static std::vector<std::pair<std::string, bool>> Entries(QMenu *menu)
    {
        // This local set is separate from the member `written`. It filters the menu down to names
        // these tests create.
        static const std::set<std::string> written = {"First", "Second", "Alpha", "Beta"};
        std::vector<std::pair<std::string, bool>> entries;
        for (QAction *action : menu->actions()) {
            // Only actions carrying a "file_name" property count as entries, which leaves out the
            // menu's other commands.
            if (!action->property("file_name").isNull() && written.count(action->text().toStdString()))
                entries.emplace_back(action->text().toStdString(), action->isChecked());
        }
        // Sorting makes the comparison independent of menu order. For example, {("Second", true),
        // ("First", false)} becomes First then Second.
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    QMenu *ProfileMenu() const { return window->findChild<QMenu *>("profileMenu"); }
    QMenu *CollectionMenu() const { return window->findChild<QMenu *>("sceneCollectionMenu"); }

    std::string StatusMessage() const
    {
        auto *statusBar = window->findChild<QStatusBar *>("statusbar");
        // A missing status bar yields a marker string instead of a null dereference, so EXPECT_EQ
        // reports a mismatch.
        return statusBar ? statusBar->currentMessage().toStdString() : "(no status bar)";
    }

    std::string CurrentSceneName() const
    {
        VYNSource scene = window->GetCurrentSceneSource();
        // When there is no current scene, "(none)" is returned, so comparisons fail readably.
        return scene ? vyn_source_get_name(scene) : "(none)";
    }

    static std::string GlobalString(const char *name)
    {
        const char *value = config_get_string(App()->GlobalConfigFile(), "Basic", name);
        // config_get_string gives null for an unset key. Mapping it to "" lets tests compare the
        // result with std::string.
        return value ? value : "";
    }

private:
    void WriteFile(const std::string &path, const std::string &text)
    {
        // The path is queued for removal only after a successful write, because ASSERT returns
        // before the push_back otherwise.
        ASSERT_TRUE(os_quick_write_utf8_file(path.c_str(), text.c_str(), text.size(), false)) << path;
        written.push_back(path);
        written.push_back(path + ".bak");
    }

    // These are the paths of files and their ".bak" siblings, unlinked in TearDown.
    std::vector<std::string> written;
    // These are profile folders, removed in TearDown after their files.
    std::vector<std::string> createdDirs;
};
} // namespace

TEST_F(StartupTest, FirstStartCreatesTheDefaultCollectionAndAnnouncesTheEnd)
{
    vyn_test::LogCapture log;
    {
        // InSequence requires the collection cleanup event to come before FINISHED_LOADING.
        testing::InSequence order;
        EXPECT_CALL(api, on_event(VYN_FE_SCENE_COLLECTION_CLEANUP));
        EXPECT_CALL(api, on_event(VYN_FE_FINISHED_LOADING));
    }
    window->VYNInit();

    auto lines = log.Lines();
    // The lambda returns the index of the first log line equal to `text`, or -1 when there is
    // none. The ASSERT_GE checks below rule out -1.
    auto position = [&lines](const std::string &text) {
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i].second == text)
                return int(i);
        }
        return -1;
    };
    int complete = position("==== Startup complete ===============================================");
    int noFile = position("No scene file found, creating default scene");
    ASSERT_GE(complete, 0);
    ASSERT_GE(noFile, 0);
    // The "Startup complete" line must have a smaller index than the default-scene line.
    EXPECT_LT(complete, noFile) << "the start-up line comes before the collection";

    // A save count of zero is taken as live saving after start-up, per the message.
    EXPECT_EQ(SaveCounter(), 0) << "saving is live after start-up";
    EXPECT_EQ(PrimitivesCreated(), 12);
    EXPECT_TRUE(config_get_bool(App()->GlobalConfigFile(), "General", "FirstRun"));
    EXPECT_TRUE(window->isVisible());

    // The default collection is on disk after the first turn of the loop.
    QCoreApplication::processEvents();
    VYNDataAutoRelease saved = vyn_data_create_from_json_file(CollectionPath().c_str());
    ASSERT_TRUE(saved);
    VYNDataArrayAutoRelease sources = vyn_data_get_array(saved, "sources");
    // The default collection written on the first turn of the loop holds a single source.
    EXPECT_EQ(vyn_data_array_count(sources), 1u);
}

// A module's name is its folder's name in the user's plugins folder, and a
// module that fails is named in a box as written, never read as markup.
TEST_F(StartupTest, PluginsThatFailToLoadAreNamedAsWritten)
{
    char base[512];
    ASSERT_GT(GetConfigPath(base, sizeof(base), "Kelbo/plugins"), 0);
    const std::filesystem::path plugins = base;
    // The destructor removes the plugins folder whenever the test exits, including on a failed
    // ASSERT.
    struct RemoveOnExit {
        std::filesystem::path folder;
        ~RemoveOnExit() { std::filesystem::remove_all(folder); }
    } remove{plugins};
    // The name contains markup-like tags. The box must show them literally, not render them.
    const std::string name = "<img src=broken.png><b>Broken";
    // The path takes a bundle shape: <name>.plugin/Contents/MacOS/<name>. The file holds plain
    // text, so loading it as a library fails.
    const std::filesystem::path binary = plugins / (name + ".plugin") / "Contents" / "MacOS" / name;
    std::filesystem::create_directories(binary.parent_path());
    std::ofstream(binary) << "not a library";

    vyn_test::ModalWatcher watcher;
    window->VYNInit();

    // indexOf gives -1 when no box had this title. Titles, Texts and Formats are parallel lists
    // indexed by the same box.
    qsizetype box = watcher.Titles().indexOf(QTStr("PluginsFailedToLoad.Title"));
    ASSERT_GE(box, 0) << watcher.Titles().join(", ").toStdString();
    // The name must appear verbatim and be followed by a newline.
    EXPECT_TRUE(watcher.Texts()[box].contains(QString::fromStdString(name + "\n")))
        << watcher.Texts()[box].toStdString();
    EXPECT_EQ(watcher.Formats()[box], Qt::PlainText);
}

TEST_F(StartupTest, WindowStartsHiddenOnlyWhenTheTrayIsEnabledAndAsked)
{
    // Tray disabled but "start in tray" asked for: the window must still show. The two keys are
    // set back to true at the end of the test.
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SysTrayEnabled", false);
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SysTrayWhenStarted", true);
    window->VYNInit();
    EXPECT_TRUE(window->isVisible()) << "without the tray the window always shows";
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SysTrayEnabled", true);
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SysTrayWhenStarted", false);
}

TEST_F(StartupTest, StudioModeAtStartComesFromTheCommandLineBeforeTheSetting)
{
    config_t *global = App()->GlobalConfigFile();
    config_set_bool(global, "BasicWindow", "PreviewProgramMode", false);
    // The command-line option is set against a setting of false, so the option's precedence is
    // what the test measures.
    opt_studio_mode = true;

    window->VYNInit();

    EXPECT_TRUE(window->IsPreviewProgramMode());
    // VYNInit clears the option after using it.
    EXPECT_FALSE(opt_studio_mode) << "the option acts once";
    auto *modeSwitch = window->findChild<QPushButton *>("modeSwitch");
    ASSERT_NE(modeSwitch, nullptr);
    EXPECT_TRUE(modeSwitch->isChecked());
    // The collection loaded in studio mode: its scene is on program.
    VYNSource program = window->GetProgramSource();
    ASSERT_TRUE(program);
    EXPECT_STREQ(vyn_source_get_name(program), Str("Basic.Scene"));
    // The first collection's quick transitions have their buttons.
    EXPECT_EQ(QuickTransitionButtons(), QStringList({"Cut", "Fade (300ms)", QTStr("FadeToBlack") + " (300ms)"}));

    // The window remembers the mode when it goes.
    api.Unregister();
    // Destroying the window writes PreviewProgramMode back to the global config. The value is then
    // reset to false so later tests do not start in studio mode.
    window.reset();
    EXPECT_TRUE(config_get_bool(global, "BasicWindow", "PreviewProgramMode"));
    config_set_bool(global, "BasicWindow", "PreviewProgramMode", false);
}

TEST_F(StartupTest, StudioModeAtStartFollowsTheSetting)
{
    config_t *global = App()->GlobalConfigFile();
    // Here only the setting turns studio mode on. SceneDuplicationMode is set to false for this
    // start, and both keys are put back afterwards.
    config_set_bool(global, "BasicWindow", "PreviewProgramMode", true);
    config_set_bool(global, "BasicWindow", "SceneDuplicationMode", false);

    window->VYNInit();

    EXPECT_TRUE(window->IsPreviewProgramMode());
    config_set_bool(global, "BasicWindow", "PreviewProgramMode", false);
    config_set_bool(global, "BasicWindow", "SceneDuplicationMode", true);
}

// Whichever way a collection comes in while studio mode is on, the program
// view shows its program scene and the label above the view names it.
TEST_F(StartupTest, StudioModeNamesAndShowsTheProgramSceneAfterEveryCollectionLoad)
{
    WriteCollection("Alpha", "Alpha", "Alpha Scene");
    WriteCollection("Beta", "Beta", "Beta Scene");
    UseCollection("Alpha", "Alpha");
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "StudioModeLabels", true);
    opt_studio_mode = true;
    // Every question is answered Yes, so the removal step really removes the collection.
    vyn_test::ModalWatcher answers([](QMessageBox *box) { return box->button(QMessageBox::Yes); });

    // An empty programScene means the expected name is worked out in the loop rather than fixed in
    // the table.
    struct Step {
        const char *what;
        std::function<void()> act;
        std::string programScene;
    } steps[] = {
        {"start", [this] { window->VYNInit(); }, "Alpha Scene"},
        {"new", [] { ASSERT_TRUE(vyn_frontend_add_scene_collection("Fresh")); }, Str("Basic.Scene")},
        {"switch", [] { vyn_frontend_set_current_scene_collection("Beta"); }, "Beta Scene"},
        {"remove", [this] { window->findChild<QAction *>("actionRemoveSceneCollection")->trigger(); }, ""},
        {"import", [this] { QMetaObject::invokeMethod(window.get(), "on_actionImportSceneCollection_triggered"); }, ""},
    };

    std::string expected;
    // `expected` carries over between steps. Import leaves it as the remove step set it.
    for (Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // processEvents lets the work each step queues run before the checks.
        QCoreApplication::processEvents();
        // The removed collection gives way to another one; import keeps the
        // one loaded.
        if (!step.programScene.empty())
            expected = step.programScene;
        else if (std::string(step.what) == "remove")
            expected = GlobalString("SceneCollection") == "Fresh" ? Str("Basic.Scene") : "Alpha Scene";

        ASSERT_TRUE(window->IsPreviewProgramMode());
        VYNSource program = window->GetProgramSource();
        ASSERT_TRUE(program);
        EXPECT_EQ(vyn_source_get_name(program), expected);
        ASSERT_NE(ProgramLabel(), nullptr);
        EXPECT_EQ(ProgramLabel()->text().toStdString(),
                  QTStr("StudioMode.ProgramSceneName").arg(QString::fromStdString(expected)).toStdString());

        // Output channel 0 holds the transition whose active source is the scene on program. A
        // null source means the program view is black.
        VYNSourceAutoRelease transition = vyn_get_output_source(0);
        ASSERT_TRUE(transition);
        VYNSourceAutoRelease shown = vyn_transition_get_active_source(transition);
        ASSERT_TRUE(shown) << "the program view is black";
        EXPECT_EQ(vyn_source_get_name(shown), expected);
    }
    // Exactly one removal question was shown and answered Yes.
    EXPECT_EQ(answers.Titles().count(QTStr("ConfirmRemove.Title")), 1);
}

TEST_F(StartupTest, MenusListEveryProfileAndCollectionAndPluginsSwitchByNameRightAfterStart)
{
    WriteProfile("First", "[General]\nName=First\n");
    WriteProfile("Second", "[General]\nName=Second\n");
    UseProfile("Second", "Second");
    WriteCollection("Alpha", "Alpha", "Alpha Scene");
    WriteCollection("Beta", "Beta", "Beta Scene");
    UseCollection("Beta", "Beta");

    // A plug-in that switches both as soon as the program has loaded.
    struct Switcher {
        std::vector<std::pair<std::string, bool>> profilesAtLoad, collectionsAtLoad;
        QMenu *profiles;
        QMenu *collections;
    } switcher{{}, {}, ProfileMenu(), CollectionMenu()};
    // At FINISHED_LOADING the callback snapshots both menus, then switches the profile and
    // collection by name, as a plug-in would.
    auto onEvent = [](enum vyn_frontend_event event, void *data) {
        if (event != VYN_FE_FINISHED_LOADING)
            return;
        auto *s = static_cast<Switcher *>(data);
        s->profilesAtLoad = Entries(s->profiles);
        s->collectionsAtLoad = Entries(s->collections);
        vyn_frontend_set_current_profile("First");
        vyn_frontend_set_current_scene_collection("Alpha");
    };
    // The callback is registered before VYNInit so it sees the FINISHED_LOADING event. It is
    // removed right after so later tests do not call it.
    vyn_frontend_add_event_callback(onEvent, &switcher);

    window->VYNInit();
    vyn_frontend_remove_event_callback(onEvent, &switcher);

    using Entry = std::pair<std::string, bool>;
    // At load time the menus already list both entries, with the configured "Second" and "Beta"
    // checked.
    EXPECT_EQ(switcher.profilesAtLoad, (std::vector<Entry>{{"First", false}, {"Second", true}}));
    EXPECT_EQ(switcher.collectionsAtLoad, (std::vector<Entry>{{"Alpha", false}, {"Beta", true}}));

    // The switches took place and the menus follow them.
    EXPECT_EQ(GlobalString("Profile"), "First");
    EXPECT_EQ(GlobalString("ProfileDir"), "First");
    EXPECT_EQ(GlobalString("SceneCollection"), "Alpha");
    EXPECT_EQ(Entries(ProfileMenu()), (std::vector<Entry>{{"First", true}, {"Second", false}}));
    EXPECT_EQ(Entries(CollectionMenu()), (std::vector<Entry>{{"Alpha", true}, {"Beta", false}}));
    VYNSource scene = window->GetCurrentSceneSource();
    ASSERT_TRUE(scene);
    EXPECT_STREQ(vyn_source_get_name(scene), "Alpha Scene");

    // Both menus offer removal, since each lists more than one entry.
    EXPECT_TRUE(window->findChild<QAction *>("actionRemoveProfile")->isEnabled());
    EXPECT_TRUE(window->findChild<QAction *>("actionRemoveSceneCollection")->isEnabled());
}

// Start options that name nothing: start-up goes on with what is configured,
// and each miss is logged and said in the status bar.
TEST_F(StartupTest, StartOptionsThatNameNothingAreLoggedAndShownInTheStatusBar)
{
    WriteCollection("Show", "Show", "Main");
    opt_starting_collection = "No Such Show";
    opt_starting_profile = "No Such Profile";
    opt_starting_scene = "No Such Scene";
    // UseProfile and UseCollection run after InitGlobalConfig, so the configured profile and
    // collection are "Untitled" and "Show" whatever InitGlobalConfig left.
    ASSERT_TRUE(App()->InitGlobalConfig());
    UseProfile("Untitled", "Untitled");
    UseCollection("Show", "Show");

    vyn_test::LogCapture log;
    window->VYNInit();

    for (const char *line : {"Command line option --collection: no scene collection named 'No Such Show'",
                             "Command line option --profile: no profile named 'No Such Profile'",
                             "Command line option --scene: no scene named 'No Such Scene'"})
        EXPECT_TRUE(log.Contains(line, LOG_WARNING)) << line;
    // The status bar joins the three misses with "; ", in the order collection, profile, scene.
    EXPECT_EQ(StatusMessage(), "Scene collection \"No Such Show\" from the command line was not found; "
                               "Profile \"No Such Profile\" from the command line was not found; "
                               "Scene \"No Such Scene\" from the command line was not found");
    EXPECT_EQ(GlobalString("SceneCollection"), "Show");
    EXPECT_EQ(GlobalString("Profile"), "Untitled");
    EXPECT_EQ(CurrentSceneName(), "Main");
}

TEST_F(StartupTest, StartOptionsThatNameWhatExistsAreTakenWithoutAReport)
{
    // The profile's Name= ("Stream A") differs from its folder ("Stream_A").
    WriteProfile("Stream_A", "[General]\nName=Stream A\n");
    WriteCollection("Show", "Show", "Main");
    // The options differ in case from what exists: "show" for Show and "stream a" for the profile
    // named "Stream A".
    opt_starting_collection = "show";
    opt_starting_profile = "stream a";
    opt_starting_scene = "Main";
    ASSERT_TRUE(App()->InitGlobalConfig());

    vyn_test::LogCapture log;
    window->VYNInit();

    // No log line at any level may mention a command-line option.
    for (const auto &[level, line] : log.Lines())
        EXPECT_EQ(line.find("Command line option"), std::string::npos) << line;
    EXPECT_EQ(StatusMessage(), "");
    // The lowercase options resolved to the file "Show" and to the folder "Stream_A". The profile
    // was therefore found by its Name=, not by its folder.
    EXPECT_EQ(GlobalString("SceneCollectionFile"), "Show");
    EXPECT_EQ(GlobalString("ProfileDir"), "Stream_A");
    EXPECT_EQ(CurrentSceneName(), "Main");
}

// Without a collection file the default collection holds one scene, which
// the option may name; any other name is reported.
TEST_F(StartupTest, AStartSceneMissingFromTheDefaultCollectionIsReported)
{
    // No collection file is written, so the default collection with its single scene is loaded.
    opt_starting_scene = "No Such Scene";
    vyn_test::LogCapture log;
    window->VYNInit();
    EXPECT_TRUE(log.Contains("Command line option --scene: no scene named 'No Such Scene'", LOG_WARNING));
    EXPECT_EQ(StatusMessage(), "Scene \"No Such Scene\" from the command line was not found");
}

TEST_F(StartupTest, AnUnavailableSimpleModeEncoderFallsBackToX264AtStart)
{
    // The profile's simple-mode stream and recording encoders are set to nvenc and qsv. The test
    // expects both to be unavailable at start-up.
    WriteProfile("Encoders", "[General]\nName=Encoders\n[Output]\nMode=Simple\n"
                             "[SimpleOutput]\nStreamEncoder=nvenc\nRecEncoder=qsv\n");
    UseProfile("Encoders", "Encoders");
    UseCollection("Test Collection", "Test_Collection");

    vyn_test::LogCapture log;
    // ASSERT_NO_THROW: the unavailable encoders must not abort VYNInit.
    ASSERT_NO_THROW(window->VYNInit());
    EXPECT_TRUE(log.Contains("==== Startup complete ===============================================", LOG_INFO));

    EXPECT_STREQ(config_get_string(window->Config(), "SimpleOutput", "StreamEncoder"), "x264");
    EXPECT_STREQ(config_get_string(window->Config(), "SimpleOutput", "RecEncoder"), "x264");
    // The log names both encoders of each replacement.
    for (const char *line :
         {"[SimpleOutput] StreamEncoder: encoder 'nvenc' is not available on this machine, replaced by 'x264'",
          "[SimpleOutput] RecEncoder: encoder 'qsv' is not available on this machine, replaced by 'x264'"})
        EXPECT_TRUE(log.Contains(line, LOG_WARNING)) << line;

    // The profile file itself carries the fallback.
    char path[512];
    ASSERT_GT(GetConfigPath(path, sizeof(path), "Kelbo/basic/profiles/Encoders/basic.ini"), 0);
    ConfigFile saved;
    // The profile is reopened from disk to check that the replacement was written, not only held
    // in memory.
    ASSERT_EQ(saved.Open(path, CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
    EXPECT_STREQ(config_get_string(saved, "SimpleOutput", "StreamEncoder"), "x264");
    EXPECT_STREQ(config_get_string(saved, "SimpleOutput", "RecEncoder"), "x264");
}

TEST_F(StartupTest, SwitchingToAProfileWithAnUnavailableEncoderFallsBackToX264)
{
    WriteProfile("Plain", "[General]\nName=Plain\n");
    // Unlike the start-up case, the bad encoders reach the window through a profile switch after
    // start.
    WriteProfile("Encoders", "[General]\nName=Encoders\n[Output]\nMode=Simple\n"
                             "[SimpleOutput]\nStreamEncoder=amd\nRecEncoder=qsv\n");
    UseProfile("Plain", "Plain");
    UseCollection("Test Collection", "Test_Collection");
    window->VYNInit();

    vyn_frontend_set_current_profile("Encoders");
    EXPECT_EQ(GlobalString("Profile"), "Encoders");
    EXPECT_STREQ(config_get_string(window->Config(), "SimpleOutput", "StreamEncoder"), "x264");
    EXPECT_STREQ(config_get_string(window->Config(), "SimpleOutput", "RecEncoder"), "x264");
}

// A profile whose canvas the graphics device cannot make does not end the
// start on its own: the default size is offered in a question that names the
// keys. Taken, start-up goes on with it and the profile keeps it; declined,
// start-up ends with the error it has for invalid video parameters.
class HugeCanvasStartupTest : public StartupTest
{
protected:
    // Starts on a profile with a canvas of 99999999x99999999, answering the
    // question with `answer`; the text thrown, if any.
    std::string StartAnswering(QMessageBox::StandardButton answer)
    {
        WriteProfile("Huge", "[General]\nName=Huge\n[Video]\nBaseCX=99999999\nBaseCY=99999999\n"
                             "OutputCX=1280\nOutputCY=720\n");
        UseProfile("Huge", "Huge");

        // The watcher answers the single expected question with `answer`.
        vyn_test::ModalWatcher watcher([answer](QMessageBox *box) { return box->button(answer); });
        vyn_test::LogCapture log;
        std::string thrown;
        // VYNInit reports a failed start by throwing a const char*. An empty `thrown` therefore
        // means start-up finished.
        try {
            window->VYNInit();
        } catch (const char *error) {
            thrown = error;
        }

        // Exactly one message box is expected, with the refused-size title.
        EXPECT_EQ(watcher.Titles(), QStringList{QTStr("Basic.VideoSizeRefused.Title")});
        // value(0) gives an empty string when no box was shown, so the contains() checks fail
        // instead of reading past the list.
        question = watcher.Texts().value(0);
        EXPECT_TRUE(question.contains("[Video] BaseCX=99999999, BaseCY=99999999\n")) << question.toStdString();
        EXPECT_TRUE(log.Contains(
            "Video: [Video] BaseCX=99999999, BaseCY=99999999 is beyond what the graphics device can make", LOG_ERROR));
        return thrown;
    }

    QString question;
};

TEST_F(HugeCanvasStartupTest, DecliningTheDefaultSizeEndsTheStart)
{
    // Declining leaves the huge canvas in place, and video initialisation throws this exact text.
    EXPECT_EQ(StartAnswering(QMessageBox::No), "Failed to initialize video:  Invalid parameters");
}

TEST_F(HugeCanvasStartupTest, TakingTheDefaultSizeStartsWithItAndKeepsIt)
{
    // An empty result means VYNInit returned without throwing.
    ASSERT_EQ(StartAnswering(QMessageBox::Yes), "");

    // The default canvas runs, the question named it, and the profile on
    // disk holds it.
    struct vyn_video_info ovi = {};
    ASSERT_TRUE(vyn_get_video_info(&ovi));
    // The running canvas is no longer the requested 99999999 wide.
    EXPECT_NE(ovi.base_width, 99999999u);
    EXPECT_EQ(ovi.base_width, config_get_uint(window->Config(), "Video", "BaseCX"));
    EXPECT_EQ(ovi.base_height, config_get_uint(window->Config(), "Video", "BaseCY"));
    // The question named the default size as WIDTHxHEIGHT. For example, a 1920x1080 default must
    // appear as "1920x1080".
    EXPECT_TRUE(question.contains(QString("%1x%2").arg(ovi.base_width).arg(ovi.base_height)));

    char path[512];
    ASSERT_GT(GetConfigPath(path, sizeof(path), "Kelbo/basic/profiles/Huge/basic.ini"), 0);
    ConfigFile saved;
    ASSERT_EQ(saved.Open(path, CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
    EXPECT_EQ(config_get_uint(saved, "Video", "BaseCX"), ovi.base_width);
    EXPECT_EQ(config_get_uint(saved, "Video", "BaseCY"), ovi.base_height);
    // The output size on disk must match what the running video reports.
    EXPECT_EQ(config_get_uint(saved, "Video", "OutputCX"), ovi.output_width);
    EXPECT_EQ(config_get_uint(saved, "Video", "OutputCY"), ovi.output_height);
}

namespace
{
// The window's hotkey of that name, pressed and released as the GUI thread
// gets them.
void TapWindowHotkey(const char *name)
{
    // The search starts at VYN_INVALID_HOTKEY_ID, so an unknown name fails the ASSERT below.
    struct Search {
        const char *name;
        vyn_hotkey_id id;
    } search{name, VYN_INVALID_HOTKEY_ID};
    vyn_enum_hotkeys(
        [](void *data, vyn_hotkey_id id, vyn_hotkey_t *key) {
            auto *s = static_cast<Search *>(data);
            // Returning true continues the enumeration; returning false stops it at the first
            // hotkey with this name.
            if (strcmp(vyn_hotkey_get_name(key), s->name) != 0)
                return true;
            s->id = id;
            return false;
        },
        &search);
    ASSERT_NE(search.id, VYN_INVALID_HOTKEY_ID) << name;
    // The hotkey is pressed and then released, through the routed callback rather than a direct
    // call.
    vyn_hotkey_trigger_routed_callback(search.id, true);
    vyn_hotkey_trigger_routed_callback(search.id, false);
}
} // namespace

// A profile whose outputs cannot be built, here one in advanced mode whose
// stream encoder the engine fails to make, does not end the start: the
// program runs with its outputs off, says why once its window is up, keeps
// the profile as it is, and the settings dialog can mend it.
class UnbuildableOutputsStartupTest : public StartupTest
{
protected:
    // This text must match the reason the window logs and shows. It is embedded in the box text
    // and in the three "Not starting" warnings.
    static constexpr const char *Reason = "Failed to create streaming video encoder (advanced output)";

    void SetUp() override
    {
        StartupTest::SetUp();
        // The recordings go to this temporary folder. SetUp stops if it could not be made.
        ASSERT_TRUE(recordings.isValid());
        // A small canvas at 10 frames a second keeps the software encoder
        // light once recording works again.
        WriteProfile("NoEncoder", "[General]\nName=NoEncoder\n"
                                  "[Video]\nBaseCX=640\nBaseCY=360\nOutputCX=640\nOutputCY=360\nFPSCommon=10\n"
                                  "[Output]\nMode=Advanced\n"
                                  "[AdvOut]\nEncoder=vyn_x264\nRecEncoder=none\nRecFormat=mkv\nRecFilePath=" +
                                      recordings.path().toStdString() + "\n");
        UseProfile("NoEncoder", "NoEncoder");
        ASSERT_GT(GetConfigPath(profilePath, sizeof(profilePath), "Kelbo/basic/profiles/NoEncoder/basic.ini"), 0);
        // The fail switch is set after the profile is written and before any start, so VYNInit's
        // output build fails.
        vyn_test_set_fail(VYN_TEST_FAIL_ENCODER_CREATE, true);
        // This snapshot of basic.ini is taken before start-up, so tests can prove the profile was
        // left unchanged.
        profileBefore = vyn_test::ReadFile(profilePath);
    }

    void TearDown() override
    {
        // The fail switch and both start options are cleared so they do not carry into the next
        // test.
        vyn_test_set_fail(VYN_TEST_FAIL_ENCODER_CREATE, false);
        opt_start_recording = false;
        opt_start_streaming = false;
        StartupTest::TearDown();
    }

    // Runs start-up, which must not throw: `boxes` records the message boxes
    // it shows, `windowUp` whether the main window was up for each.
    void Start()
    {
        ASSERT_NO_THROW(window->VYNInit());
        EXPECT_TRUE(window->isVisible());
    }

    static QString BuildFailedText() { return QTStr("Output.BuildFailed.Text").arg(Reason); }
    // This returns `count` copies of the title. For example, 3 covers the start-up box plus one
    // box per click on record and stream.
    static QStringList BuildFailedTitles(int count)
    {
        QStringList titles;
        for (int i = 0; i < count; i++)
            titles << QTStr("Output.BuildFailed.Title");
        return titles;
    }

    QPushButton *Button(const char *name) const { return window->findChild<QPushButton *>(name); }

    QTemporaryDir recordings;
    char profilePath[512] = {};
    std::string profileBefore;
    // Each entry records, at the moment a box was shown, whether the main window was already
    // visible.
    std::vector<bool> windowUp;
    // Questions are answered yes (to record a collection without sources).
    vyn_test::ModalWatcher boxes{[this](QMessageBox *box) -> QAbstractButton * {
        // `window` can be null or hidden; either case records false.
        windowUp.push_back(window && window->isVisible());
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::YesRole)
                return button;
        return nullptr;
    }};
};

TEST_F(UnbuildableOutputsStartupTest, StartsWithTheOutputsOffSaysWhyOnceAndEveryStartRequestCopes)
{
    vyn_test::LogCapture log;
    // Any other front-end event is allowed. FINISHED_LOADING must still come, as its own
    // expectation.
    EXPECT_CALL(api, on_event(_)).Times(testing::AnyNumber());
    EXPECT_CALL(api, on_event(VYN_FE_FINISHED_LOADING));
    ASSERT_NO_FATAL_FAILURE(Start());

    EXPECT_EQ(window->OutputHandler(), nullptr);
    EXPECT_TRUE(log.Contains(std::string("Failed to build the outputs: ") + Reason, LOG_ERROR));
    EXPECT_EQ(boxes.Titles(), BuildFailedTitles(1));
    EXPECT_EQ(boxes.Texts(), QStringList{BuildFailedText()});
    // Only one box was shown, and only after the main window was visible.
    EXPECT_EQ(windowUp, std::vector<bool>{true}) << "the box waits for the main window";
    EXPECT_EQ(SaveCounter(), 0) << "start-up went to its end";
    EXPECT_EQ(vyn_test::ReadFile(profilePath), profileBefore) << "the profile keeps what the user chose";

    // A click on a start button says again why nothing starts.
    QPushButton *record = Button("recordButton");
    QPushButton *stream = Button("streamButton");
    ASSERT_TRUE(record && stream);
    record->click();
    stream->click();
    // Each click added one box, so the count rises from 1 to 3.
    EXPECT_EQ(boxes.Titles(), BuildFailedTitles(3));
    EXPECT_EQ(boxes.Texts().value(2), BuildFailedText());
    EXPECT_FALSE(record->isChecked());
    EXPECT_FALSE(stream->isChecked());
    EXPECT_TRUE(stream->isEnabled());

    // Hotkeys and plug-ins start without a click: the log says why nothing
    // started, and no box interrupts the user.
    TapWindowHotkey("VYNBasic.StartRecording");
    TapWindowHotkey("VYNBasic.StartStreaming");
    TapWindowHotkey("VYNBasic.StartReplayBuffer");
    vyn_frontend_recording_start();
    vyn_frontend_streaming_start();
    vyn_frontend_replay_buffer_start();
    vyn_frontend_replay_buffer_save();
    // countLines counts only warnings whose text matches exactly.
    auto countLines = [&log](const std::string &text) {
        int count = 0;
        for (const auto &[level, line] : log.Lines())
            count += level == LOG_WARNING && line == text ? 1 : 0;
        return count;
    };
    const std::string notRecording =
        std::string("Not starting the recording: the outputs could not be built (") + Reason + ")";
    const std::string notStreaming =
        std::string("Not starting the stream: the outputs could not be built (") + Reason + ")";
    const std::string notReplaying =
        std::string("Not starting the replay buffer: the outputs could not be built (") + Reason + ")";
    // The count is polled because the routed hotkeys are handled by the GUI thread and log on a
    // later turn of the loop. Each of the three warnings must reach exactly 2.
    ASSERT_TRUE(vyn_test::ProcessUntil([&] {
        return countLines(notRecording) == 2 && countLines(notStreaming) == 2 && countLines(notReplaying) == 2;
    })) << countLines(notRecording)
        << " " << countLines(notStreaming) << " " << countLines(notReplaying);
    // The hotkeys and the front-end calls added no boxes: the count stays at 3.
    EXPECT_EQ(boxes.Titles().size(), 3);
    EXPECT_FALSE(window->RecordingActive());
    EXPECT_FALSE(window->StreamingActive());
    EXPECT_FALSE(recording_active.load());
    EXPECT_FALSE(streaming_active.load());

    // The front end hands plug-ins no outputs.
    EXPECT_EQ(vyn_frontend_get_streaming_output(), nullptr);
    EXPECT_EQ(vyn_frontend_get_recording_output(), nullptr);
    EXPECT_EQ(vyn_frontend_get_replay_buffer_output(), nullptr);
    EXPECT_FALSE(vyn_frontend_recording_split_file());

    // Closing asks nothing about outputs and shuts down as usual.
    config_set_bool(App()->GlobalConfigFile(), "General", "ConfirmOnExit", true);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(log.Contains("==== Shutting down =================================================="));
    config_remove_value(App()->GlobalConfigFile(), "General", "ConfirmOnExit");
    EXPECT_EQ(boxes.Titles().size(), 3);
    // basic.ini is still byte-for-byte as before start-up, even after the shutdown.
    EXPECT_EQ(vyn_test::ReadFile(profilePath), profileBefore);
}

// The start options act once the collection has loaded; without outputs
// they are logged and start nothing.
TEST_F(UnbuildableOutputsStartupTest, StartOptionsWithoutOutputsAreLoggedAndStartNothing)
{
    opt_start_recording = true;
    opt_start_streaming = true;
    vyn_test::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(Start());
    // Start-up cleared both options after acting on them.
    EXPECT_FALSE(opt_start_recording);
    EXPECT_FALSE(opt_start_streaming);

    ASSERT_TRUE(vyn_test::ProcessUntil([&] {
        return log.Contains(std::string("Not starting the recording: the outputs could not be built (") + Reason + ")",
                            LOG_WARNING) &&
               log.Contains(std::string("Not starting the stream: the outputs could not be built (") + Reason + ")",
                            LOG_WARNING);
    }));
    // Both options were acted on, logged as starting, and then refused with warnings.
    EXPECT_TRUE(log.Contains("Starting recording due to command line parameter", LOG_INFO));
    EXPECT_TRUE(log.Contains("Starting stream due to command line parameter", LOG_INFO));
    // Only the start-up box was shown; the start options opened none.
    EXPECT_EQ(boxes.Titles(), BuildFailedTitles(1));
    EXPECT_FALSE(recording_active.load());
    EXPECT_FALSE(Button("recordButton")->isChecked());
    EXPECT_EQ(Button("streamButton")->text(), QTStr("Basic.Main.StartStreaming"));
}

// Once the engine can make encoders again, another encoder chosen in the
// settings dialog builds the outputs, and the recording runs and writes its
// file.
TEST_F(UnbuildableOutputsStartupTest, AnEncoderChosenInSettingsBringsTheOutputsBackAndRecordingWorks)
{
    // Apple's software H.264 encoder, which every machine has.
    static constexpr const char *Replacement = "com.apple.videotoolbox.videoencoder.h264";

    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(window->OutputHandler(), nullptr);

    // Encoder creation works again, so the rebuild triggered by Apply can succeed.
    vyn_test_set_fail(VYN_TEST_FAIL_ENCODER_CREATE, false);
    {
        // The dialog lives on the stack and is destroyed at the end of the block, after Apply has
        // run.
        VYNBasicSettings settings(window.get());
        settings.show();
        auto *encoder = settings.findChild<QComboBox *>("advOutEncoder");
        ASSERT_NE(encoder, nullptr);
        // The replacement encoder must be listed in the combo box, or findData gives -1.
        ASSERT_GE(encoder->findData(Replacement), 0);
        encoder->setCurrentIndex(encoder->findData(Replacement));
        QPushButton *apply = settings.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Apply);
        ASSERT_TRUE(apply->isEnabled());
        apply->click();
        // A disabled Apply button means the change was taken in.
        EXPECT_FALSE(apply->isEnabled());
    }
    EXPECT_EQ(boxes.Titles(), BuildFailedTitles(1)) << "the rebuild succeeded quietly";
    ASSERT_NE(window->OutputHandler(), nullptr);
    ConfigFile saved;
    ASSERT_EQ(saved.Open(profilePath, CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
    EXPECT_STREQ(config_get_string(saved, "AdvOut", "Encoder"), Replacement);

    QPushButton *record = Button("recordButton");
    record->click();
    // The wait allows up to 20000 ms for the encoder to start.
    ASSERT_TRUE(vyn_test::ProcessUntil([] { return recording_active.load(); }, 20000))
        << boxes.Titles().join(", ").toStdString();
    EXPECT_TRUE(record->isChecked());
    record->click();
    ASSERT_TRUE(vyn_test::ProcessUntil([] { return !recording_active.load(); }, 20000));
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return !record->isChecked(); }));

    const std::string file = window->OutputHandler()->lastRecordPath;
    // rfind(prefix, 0) == 0 holds only when the path begins with the temporary folder.
    EXPECT_EQ(file.rfind(recordings.path().toStdString(), 0), 0u) << file;
    // The recording must have written a non-empty file.
    EXPECT_TRUE(vyn_test::ProcessUntil([&] { return os_get_file_size(file.c_str()) > 0; })) << file;
    EXPECT_EQ(boxes.Titles().count(QTStr("Output.BuildFailed.Title")), 1);
}

TEST_F(CollectionTest, ACollectionFileNameFromTheSettingsNeverLeavesTheScenesFolder)
{
    // "scenes/../../x.json" is a file two folders up, beside global.ini.
    const std::string outside = CollectionPath("../../x");
    const char *text = R"({"name": "Outside", "current_scene": "Out", "sources": [)"
                       R"({"id": "scene", "name": "Out", "settings": {}}]})";
    ASSERT_TRUE(os_quick_write_utf8_file(outside.c_str(), text, 0, false));

    config_t *global = App()->GlobalConfigFile();
    // Each value is a name that would leave or miss the scenes folder: a parent path, ".." and "."
    // themselves, an empty name, an absolute path and backslash separators. Each must make VYNInit
    // throw.
    for (const char *bad : {"../../x", "..", ".", "", "/tmp/x", "..\\..\\x"}) {
        SCOPED_TRACE(bad);
        config_set_string(global, "Basic", "SceneCollectionFile", bad);
        EXPECT_THROW(window->VYNInit(), const char *);
        // No source named "Out" may exist, which shows the outside file was not read.
        VYNSourceAutoRelease loaded = vyn_get_source_by_name("Out");
        EXPECT_FALSE(loaded) << "nothing was read from outside the folder";
    }

    // Nor does a save.
    config_set_string(global, "Basic", "SceneCollectionFile", "../../x");
    LiveSaving();
    window->SaveProjectNow();
    QCoreApplication::processEvents();
    // The outside file must still hold exactly the text written at the start of the test.
    EXPECT_EQ(vyn_test::ReadFile(outside), text);
    os_unlink(outside.c_str());
}
