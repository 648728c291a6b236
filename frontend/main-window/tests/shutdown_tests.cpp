#include "collection_fixture.hpp"

#include <QEventLoop>
#include <QTimer>

#include "log_capture.hpp"
#include "main_window_fixture.hpp"
#include "modal_watcher.hpp"
#include "shell/command_line.hpp"
#include "shell/qt_wrappers.hpp"

using testing::_;

namespace
{

class Shutdown : public CollectionTest
{
protected:
    void SetUp() override
    {
        CollectionTest::SetUp();
        if (HasFatalFailure())
            return;
        window->Load(CollectionPath().c_str());
        SetCollectionLoaded();
        LiveSaving();
        QCoreApplication::processEvents();
        RemoveCollectionFiles();
    }
};

} // namespace

TEST_F(Shutdown, CleanCloseSavesAndTellsPluginsInOrder)
{
    {
        testing::InSequence order;
        EXPECT_CALL(api, on_save(_));
        EXPECT_CALL(api, on_event(VYN_FE_SCRIPTING_SHUTDOWN));
        EXPECT_CALL(api, on_event(VYN_FE_SCENE_COLLECTION_CLEANUP));
        EXPECT_CALL(api, on_event(VYN_FE_EXIT));
    }
    vyn_test::LogCapture log;
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(log.Contains("==== Shutting down ==================================================", LOG_INFO));
    EXPECT_TRUE(os_file_exists(CollectionPath().c_str()));
    EXPECT_NE(config_get_string(App()->GlobalConfigFile(), "BasicWindow", "DockState"), nullptr);
    EXPECT_NE(config_get_string(App()->GlobalConfigFile(), "BasicWindow", "geometry"), nullptr);

    // Nothing the cleanup did asks for another save.
    EXPECT_CALL(api, on_save(_)).Times(0);
    QCoreApplication::processEvents();
}

TEST_F(Shutdown, CloseWritesTheCollectionWhileAPluginHoldsSavingBack)
{
    VYNSourceAutoRelease input = CreateInput("Edited During Deferral");
    window->show();
    window->DeferSaveBegin();
    window->SaveProject();
    EXPECT_TRUE(window->close());

    VYNDataAutoRelease saved = vyn_data_create_from_json_file(CollectionPath().c_str());
    ASSERT_TRUE(saved);
    VYNDataArrayAutoRelease sources = vyn_data_get_array(saved, "sources");
    bool found = false;
    for (size_t i = 0; i < vyn_data_array_count(sources); i++) {
        VYNDataAutoRelease source = vyn_data_array_item(sources, i);
        found = found || strcmp(vyn_data_get_string(source, "name"), "Edited During Deferral") == 0;
    }
    EXPECT_TRUE(found);
}

TEST_F(Shutdown, CloseInsideALocalEventLoopIsRetriedUntilItHasEnded)
{
    window->show();
    insideEventLoop++;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());

    QEventLoop loop;
    EXPECT_CALL(api, on_event(_)).Times(testing::AnyNumber());
    EXPECT_CALL(api, on_event(VYN_FE_EXIT)).WillOnce([&loop](vyn_frontend_event) { loop.quit(); });
    // The blocking call returns a little later; the retry closes then.
    QTimer::singleShot(1500, [] { insideEventLoop--; });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(insideEventLoop.load(), 0);
}

TEST_F(Shutdown, HiddenWindowKeepsItsStoredGeometry)
{
    config_set_string(App()->GlobalConfigFile(), "BasicWindow", "geometry", "stored");
    window->hide();
    window->close();
    EXPECT_STREQ(config_get_string(App()->GlobalConfigFile(), "BasicWindow", "geometry"), "stored");
}

TEST_F(Shutdown, ExitStateRecordsThisVersion)
{
    config_set_int(App()->GlobalConfigFile(), "General", "LastVersion", 1);
    window->WriteExitState();
    EXPECT_EQ(config_get_int(App()->GlobalConfigFile(), "General", "LastVersion"), 469827586);
}

TEST_F(Shutdown, ActiveOutputsAskFirstAndNoKeepsTheProgramRunning)
{
    config_set_bool(App()->GlobalConfigFile(), "General", "ConfirmOnExit", true);
    auto *outputs = new vyn_test::FakeOutputs(window.get());
    window->outputHandler.reset(outputs);
    outputs->recordingActive = true;
    window->show();

    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "Yes" : "No");
        restart = true;
        vyn_test::ModalWatcher watcher(
            [accept](QMessageBox *box) { return box->button(accept ? QMessageBox::Yes : QMessageBox::No); });
        EXPECT_EQ(window->close(), accept);
        ASSERT_EQ(watcher.Titles().size(), 1);
        EXPECT_EQ(window->isVisible(), !accept);
        if (!accept)
            EXPECT_FALSE(restart) << "a refused close drops a pending restart";
    }
    restart = false;
    config_set_bool(App()->GlobalConfigFile(), "General", "ConfirmOnExit", false);
}
