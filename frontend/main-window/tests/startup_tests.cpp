#include "collection_fixture.hpp"

#include <QPushButton>

#include "log_capture.hpp"
#include "shell/command_line.hpp"

using testing::_;

TEST_F(CollectionTest, FirstStartCreatesTheDefaultCollectionAndAnnouncesTheEnd)
{
    vyn_test::LogCapture log;
    {
        testing::InSequence order;
        EXPECT_CALL(api, on_event(VYN_FE_SCENE_COLLECTION_CLEANUP));
        EXPECT_CALL(api, on_event(VYN_FE_FINISHED_LOADING));
    }
    window->VYNInit();

    auto lines = log.Lines();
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
    EXPECT_LT(complete, noFile) << "the start-up line comes before the collection";

    EXPECT_EQ(SaveCounter(), 0) << "saving is live after start-up";
    EXPECT_EQ(PrimitivesCreated(), 12);
    EXPECT_TRUE(config_get_bool(App()->GlobalConfigFile(), "General", "FirstRun"));
    EXPECT_TRUE(window->isVisible());

    // The default collection is on disk after the first turn of the loop.
    QCoreApplication::processEvents();
    VYNDataAutoRelease saved = vyn_data_create_from_json_file(CollectionPath().c_str());
    ASSERT_TRUE(saved);
    VYNDataArrayAutoRelease sources = vyn_data_get_array(saved, "sources");
    EXPECT_EQ(vyn_data_array_count(sources), 1u);
}

TEST_F(CollectionTest, WindowStartsHiddenOnlyWhenTheTrayIsEnabledAndAsked)
{
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SysTrayEnabled", false);
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SysTrayWhenStarted", true);
    window->VYNInit();
    EXPECT_TRUE(window->isVisible()) << "without the tray the window always shows";
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SysTrayEnabled", true);
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SysTrayWhenStarted", false);
}

TEST_F(CollectionTest, StudioModeAtStartComesFromTheCommandLineBeforeTheSetting)
{
    config_t *global = App()->GlobalConfigFile();
    config_set_bool(global, "BasicWindow", "PreviewProgramMode", false);
    opt_studio_mode = true;

    window->VYNInit();

    EXPECT_TRUE(window->IsPreviewProgramMode());
    EXPECT_FALSE(opt_studio_mode) << "the option acts once";
    auto *modeSwitch = window->findChild<QPushButton *>("modeSwitch");
    ASSERT_NE(modeSwitch, nullptr);
    EXPECT_TRUE(modeSwitch->isChecked());
    // The collection loaded in studio mode: its scene is on program.
    VYNSource program = window->GetProgramSource();
    ASSERT_TRUE(program);
    EXPECT_STREQ(vyn_source_get_name(program), Str("Basic.Scene"));

    // The window remembers the mode when it goes.
    api.Unregister();
    window.reset();
    EXPECT_TRUE(config_get_bool(global, "BasicWindow", "PreviewProgramMode"));
    config_set_bool(global, "BasicWindow", "PreviewProgramMode", false);
}

TEST_F(CollectionTest, StudioModeAtStartFollowsTheSetting)
{
    config_t *global = App()->GlobalConfigFile();
    config_set_bool(global, "BasicWindow", "PreviewProgramMode", true);
    config_set_bool(global, "BasicWindow", "SceneDuplicationMode", false);

    window->VYNInit();

    EXPECT_TRUE(window->IsPreviewProgramMode());
    config_set_bool(global, "BasicWindow", "PreviewProgramMode", false);
    config_set_bool(global, "BasicWindow", "SceneDuplicationMode", true);
}
