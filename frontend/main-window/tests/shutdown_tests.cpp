#include "collection_fixture.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QThread>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>

#include "log_capture.hpp"
#include "main_window_fixture.hpp"
#include "modal_watcher.hpp"
#include "settings/window_basic_settings.hpp"
#include "shell/command_line.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/vyn_app.hpp"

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

TEST_F(Shutdown, RequestsInsideALocalEventLoopShareOneRetry)
{
    struct CloseCounter : QObject {
        int closes = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            closes += event->type() == QEvent::Close;
            return false;
        }
    } counter;
    window->installEventFilter(&counter);
    window->show();

    insideEventLoop++;
    for (int i = 0; i < 5; i++)
        EXPECT_FALSE(window->close());
    ASSERT_EQ(counter.closes, 5);

    // Started after the retries with their delay (a second), so it fires
    // after each of them has come once, while the blocking call still runs.
    bool retried = false;
    QTimer::singleShot(1000, [&retried] { retried = true; });
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return retried; }, 30000));
    EXPECT_EQ(counter.closes, 6) << "one retry, not one for each request";
    EXPECT_TRUE(window->isVisible());

    // The one retry goes on and closes once the call has returned.
    insideEventLoop--;
    EXPECT_TRUE(vyn_test::ProcessUntil([&] { return !window->isVisible(); }, 30000));
    window->removeEventFilter(&counter);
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

namespace
{

// Removes the current collection's file, once what was pending has been
// written, so that what is there later was written since; `path` names it.
void RemoveCurrentCollectionFile(std::string &path)
{
    char buffer[1024];
    std::string file = std::string("Kelbo/basic/scenes/") +
                       config_get_string(App()->GlobalConfigFile(), "Basic", "SceneCollectionFile") + ".json";
    ASSERT_GT(GetConfigPath(buffer, sizeof(buffer), file.c_str()), 0);
    path = buffer;
    QCoreApplication::processEvents();
    os_unlink(path.c_str());
}

// How the close reaches the main window while a nested loop runs.
enum class CloseBy {
    // Ctrl+C: what the signal handler hands to the GUI thread.
    Interrupt,
    // The user's ways out while the nested loop still runs; the user then
    // answers the window that runs the loop.
    // File > Exit (and the quit shortcut where the system gives it one).
    FileExit,
    // Exit in the tray icon's menu.
    TrayExit,
    // The window manager's close button of the main window.
    WindowManager,
};

const char *CloseByName(CloseBy closeBy)
{
    switch (closeBy) {
    case CloseBy::Interrupt:
        return "Interrupt";
    case CloseBy::FileExit:
        return "FileExit";
    case CloseBy::TrayExit:
        return "TrayExit";
    case CloseBy::WindowManager:
        return "WindowManager";
    }
    return "";
}

struct NestedLoopCase {
    const char *name;
    // Opens, as the user would, what runs a loop of its own; returns once
    // that has closed.
    std::function<void(VYNBasic *)> open;
    // The window of that loop is up.
    std::function<bool()> shown;
};

void OpenSourceMenu(VYNBasic *main)
{
    auto *sources = main->findChild<QWidget *>("sources");
    ASSERT_TRUE(sources);
    emit sources->customContextMenuRequested(QPoint(1, 1));
}

void TriggerAction(VYNBasic *main, const char *name)
{
    auto *action = main->findChild<QAction *>(name);
    ASSERT_TRUE(action);
    action->trigger();
}

bool MenuShown()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

template <typename Window> bool ModalShown()
{
    QWidget *modal = QApplication::activeModalWidget();
    return qobject_cast<Window *>(modal) && modal->isVisible();
}

const NestedLoopCase nestedLoopCases[] = {
    {"SourceContextMenu", OpenSourceMenu, MenuShown},
    {"SceneRemovalQuestion", [](VYNBasic *main) { TriggerAction(main, "actionRemoveScene"); }, ModalShown<QMessageBox>},
    {"SceneNameDialog", [](VYNBasic *main) { TriggerAction(main, "actionAddScene"); }, ModalShown<QDialog>},
    {"SettingsDialog", [](VYNBasic *main) { TriggerAction(main, "action_Settings"); }, ModalShown<VYNBasicSettings>},
};

class NestedLoopShutdown : public testing::TestWithParam<std::tuple<NestedLoopCase, CloseBy>>
{
protected:
    static std::set<std::string> SavedScenes(const std::string &path)
    {
        std::set<std::string> scenes;
        VYNDataAutoRelease saved = vyn_data_create_from_json_file(path.c_str());
        VYNDataArrayAutoRelease sources = vyn_data_get_array(saved, "sources");
        for (size_t i = 0; i < vyn_data_array_count(sources); i++) {
            VYNDataAutoRelease source = vyn_data_array_item(sources, i);
            if (strcmp(vyn_data_get_string(source, "id"), "scene") == 0)
                scenes.insert(vyn_data_get_string(source, "name"));
        }
        return scenes;
    }
};

} // namespace

// The program's own run: the window VYNInit makes (deleted when closed,
// which ends the application's loop), inside the application's loop.
TEST_P(NestedLoopShutdown, TheWindowClosesOnTheApplicationsLoop)
{
    const auto &[nested, closeBy] = GetParam();

    App()->AppInit();
    ASSERT_TRUE(App()->VYNInit());
    QPointer<VYNBasic> main = qobject_cast<VYNBasic *>(App()->GetMainWindow());
    ASSERT_TRUE(main);
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return main->isVisible(); }));
    if (closeBy == CloseBy::TrayExit) {
        // Where the system has no tray the program makes no icon.
        if (!main->GetSystemTrayIcon())
            main->SystemTrayInit();
        QMenu *tray = main->GetSystemTrayIcon()->contextMenu();
        ASSERT_TRUE(tray && !tray->actions().isEmpty());
        ASSERT_EQ(tray->actions().last()->text(), "Exit");
    }

    // A second scene, current, so that removing it asks first.
    {
        VYNSceneAutoRelease second = vyn_scene_create("Second");
        main->SetCurrentScene(VYNSource(vyn_scene_get_source(second)), true);
    }
    QCoreApplication::sendPostedEvents();

    // Only the shutdown writes the collection from here on.
    std::string path;
    ASSERT_NO_FATAL_FAILURE(RemoveCurrentCollectionFile(path));

    vyn_test::LogCapture log;
    bool returned = false;
    // What the shutdown found when it began.
    struct AtShutdown {
        const bool &returned;
        bool began = false;
        bool nestedCallReturned = false;
        int loopLevel = -1;
    } atShutdown{returned};
    auto shuttingDown = [](vyn_frontend_event event, void *data) {
        auto *at = static_cast<AtShutdown *>(data);
        if (event != VYN_FE_SCRIPTING_SHUTDOWN)
            return;
        at->began = true;
        at->nestedCallReturned = at->returned;
        at->loopLevel = QThread::currentThread()->loopLevel();
    };
    vyn_frontend_add_event_callback(shuttingDown, &atShutdown);
    QTimer::singleShot(0, main, [&] {
        nested.open(main);
        returned = true;
    });
    QTimer closer;
    closer.callOnTimeout([&] {
        if (!nested.shown())
            return;
        closer.stop();
        switch (closeBy) {
        case CloseBy::Interrupt:
            CloseMainWindowOnInterrupt(App()->GetMainWindow());
            return;
        case CloseBy::FileExit:
            TriggerAction(main, "actionE_xit");
            break;
        case CloseBy::TrayExit:
            main->GetSystemTrayIcon()->contextMenu()->actions().last()->trigger();
            break;
        case CloseBy::WindowManager:
            main->windowHandle()->close();
            break;
        }
        EXPECT_TRUE(main && main->isVisible()) << "the close waits for the nested loop";
        EXPECT_FALSE(log.Contains("==== Shutting down ==================================================", LOG_INFO));
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        else if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start(5);
    QTimer::singleShot(60000, App(), [] { QCoreApplication::exit(1); });

    EXPECT_EQ(App()->exec(), 0) << "the program did not come to its end";
    vyn_frontend_remove_event_callback(shuttingDown, &atShutdown);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(main.isNull());
    ASSERT_TRUE(atShutdown.began);
    EXPECT_TRUE(atShutdown.nestedCallReturned) << "the window was torn down under the code that opened " << nested.name;
    EXPECT_EQ(atShutdown.loopLevel, 1) << "the shutdown ran inside a nested loop";
    EXPECT_TRUE(log.Contains("==== Shutting down ==================================================", LOG_INFO));
    ASSERT_TRUE(os_file_exists(path.c_str())) << "the collection was saved";
    // Closed as their close buttons close them, the question and the dialog
    // changed nothing: the removal was not confirmed, no scene was added.
    EXPECT_EQ(SavedScenes(path), (std::set<std::string>{"Scene", "Second"}));
}

INSTANTIATE_TEST_SUITE_P(Shutdown, NestedLoopShutdown,
                         testing::Combine(testing::ValuesIn(nestedLoopCases),
                                          testing::Values(CloseBy::Interrupt, CloseBy::FileExit, CloseBy::TrayExit,
                                                          CloseBy::WindowManager)),
                         [](const testing::TestParamInfo<NestedLoopShutdown::ParamType> &info) {
                             return std::string(std::get<0>(info.param).name) + CloseByName(std::get<1>(info.param));
                         });

namespace
{

// What is open when a request to end the program comes (SIGTERM, SIGHUP,
// Ctrl+C again), with the outputs active.
struct EndRequestCase {
    const char *name;
    // Opens, as the user would, what the request finds; returns once it has
    // closed.
    std::function<void(VYNBasic *)> open;
    // The request comes now.
    std::function<bool(VYNBasic *)> ready;
};

QMessageBox *OpenQuestion(const QString &title)
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box && box->isVisible() && box->windowTitle() == title ? box : nullptr;
}

// The settings dialog, once open, with a change on its first page that is
// not yet applied.
VYNBasicSettings *ChangedSettings()
{
    auto *settings = qobject_cast<VYNBasicSettings *>(QApplication::activeModalWidget());
    if (!settings || !settings->isVisible())
        return nullptr;
    auto *box = settings->findChild<QCheckBox *>("hideProjectorCursor");
    if (!box)
        return nullptr;
    if (!settings->property("changedByTest").toBool()) {
        box->click();
        settings->setProperty("changedByTest", true);
    }
    return settings;
}

const EndRequestCase endRequestCases[] = {
    {"NothingOpen", [](VYNBasic *) {}, [](VYNBasic *) { return true; }},
    // The user closed the window and the program asks whether to exit.
    {"ExitQuestionOpen", [](VYNBasic *main) { main->close(); },
     [](VYNBasic *) { return OpenQuestion(QTStr("ConfirmExit.Title")) != nullptr; }},
    // A settings change not yet applied.
    {"ChangedSettings", [](VYNBasic *main) { TriggerAction(main, "action_Settings"); },
     [](VYNBasic *) { return ChangedSettings() != nullptr; }},
    // The user closed the settings, which ask whether to keep the change.
    {"SettingsQuestionOpen", [](VYNBasic *main) { TriggerAction(main, "action_Settings"); },
     [](VYNBasic *) {
         if (OpenQuestion(QTStr("Basic.Settings.ConfirmTitle")))
             return true;
         if (VYNBasicSettings *settings = ChangedSettings(); settings && !settings->property("closedByTest").toBool()) {
             settings->setProperty("closedByTest", true);
             QTimer::singleShot(0, settings, &QWidget::close);
         }
         return false;
     }},
};

class EndRequestShutdown : public testing::TestWithParam<EndRequestCase>
{
};

} // namespace

// The program ends without waiting on any question, through the shutdown a
// close runs: the shutdown is logged, the collection saved, and a pending
// change that was never applied is dropped.
TEST_P(EndRequestShutdown, TheProgramEndsAskingNothing)
{
    const EndRequestCase &endCase = GetParam();

    App()->AppInit();
    config_set_bool(App()->GlobalConfigFile(), "General", "ConfirmOnExit", true);
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "HideProjectorCursor", false);
    ASSERT_TRUE(App()->VYNInit());
    QPointer<VYNBasic> main = qobject_cast<VYNBasic *>(App()->GetMainWindow());
    ASSERT_TRUE(main);
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return main->isVisible(); }));
    auto *outputs = new vyn_test::FakeOutputs(main);
    main->outputHandler.reset(outputs);
    outputs->recordingActive = true;

    std::string path;
    ASSERT_NO_FATAL_FAILURE(RemoveCurrentCollectionFile(path));

    vyn_test::LogCapture log;
    bool returned = false;
    QTimer::singleShot(0, main, [&] {
        endCase.open(main);
        returned = true;
    });
    // Every question shown once the request has come; answered with its
    // escape button so that a fault ends the test instead of hanging it.
    bool requested = false;
    QStringList askedAfter;
    QTimer driver;
    driver.callOnTimeout([&] {
        if (!requested) {
            if (!endCase.ready(main))
                return;
            requested = true;
            EndProgramOnRequest(App()->GetMainWindow());
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); box && box->isVisible()) {
            askedAfter << box->windowTitle();
            if (QAbstractButton *escape = box->escapeButton())
                escape->click();
        }
    });
    driver.start(5);
    QTimer::singleShot(60000, App(), [] { QCoreApplication::exit(1); });

    EXPECT_EQ(App()->exec(), 0) << "the program did not come to its end";
    EXPECT_TRUE(requested);
    EXPECT_TRUE(askedAfter.isEmpty()) << askedAfter.join(", ").toStdString();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(main.isNull());
    EXPECT_TRUE(ProgramEndRequested());
    EXPECT_TRUE(log.Contains("==== Shutting down ==================================================", LOG_INFO));
    EXPECT_TRUE(os_file_exists(path.c_str())) << "the collection was saved";
    EXPECT_FALSE(config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "HideProjectorCursor"))
        << "the change that was never applied was saved";
}

INSTANTIATE_TEST_SUITE_P(Shutdown, EndRequestShutdown, testing::ValuesIn(endRequestCases),
                         [](const testing::TestParamInfo<EndRequestCase> &info) {
                             return std::string(info.param.name);
                         });
