// The front-end callbacks table as plug-ins see it: through the functions of
// the front-end library, from the GUI thread and from threads of their own.

#include "managers_fixture.hpp"

#include <QDockWidget>
#include <QMenu>
#include <QThread>

#include <atomic>
#include <thread>

#include "main-window/vyn_studio_api.hpp"

using namespace vyn_test;

namespace
{
// A main window with the slots of neighbouring parts that the table posts,
// recording what reaches them and on which thread.
class RecordingWindow : public VYNBasic
{
    Q_OBJECT

public:
    // What the posted slots received, and the thread the last slot ran on.
    std::vector<SavedProjectorInfo> projectors;
    std::vector<std::string> calls;
    std::vector<std::string> sceneNames;
    QThread *slotThread = nullptr;
    // Value returned by AddSceneCollection, so a test can check that the front-end call passes
    // back the slot's own result.
    bool addResult = true;

public slots:
    void OpenSavedProjector(SavedProjectorInfo *info)
    {
        projectors.push_back(*info);
        slotThread = QThread::currentThread();
    }
    void StartStreaming()
    {
        calls.push_back("StartStreaming");
        slotThread = QThread::currentThread();
    }
    void SetCurrentScene(VYNSource scene, bool)
    {
        sceneNames.push_back(vyn_source_get_name(scene));
        slotThread = QThread::currentThread();
    }
    bool AddSceneCollection(bool create_new, const QString &name)
    {
        calls.push_back(std::string(create_new ? "new " : "copy ") + name.toStdString());
        slotThread = QThread::currentThread();
        return addResult;
    }
};

class StudioApiTest : public ManagersTest
{
protected:
    void SetUp() override
    {
        ManagersTest::SetUp();
        // Detaches the base fixture's RecordEvent for this fixture, so only callbacks a test
        // registers react to events.
        vyn_frontend_remove_event_callback(RecordEvent, this);
        recording = new RecordingWindow();
        // window owns the recording window, and recording is a typed, non-owning alias to it.
        window.reset(recording);
        ASSERT_TRUE(window->InitBasicConfig());
        // Zero lets events reach callbacks. The deferred-saves test sets it to 1 to hold them
        // back.
        VYNManagersTest::DisableSaving(window.get()) = 0;
    }

    RecordingWindow *recording = nullptr;
};

struct Order {
    // Letters of the callbacks in the order they ran.
    std::vector<char> calls;
};

void CallbackA(enum vyn_frontend_event, void *data)
{
    static_cast<Order *>(data)->calls.push_back('A');
}
void CallbackB(enum vyn_frontend_event, void *data)
{
    static_cast<Order *>(data)->calls.push_back('B');
}
void CallbackC(enum vyn_frontend_event, void *data)
{
    static_cast<Order *>(data)->calls.push_back('C');
    // Removes itself while an event is being dispatched. The ordering test checks that B and A
    // still run that same round.
    vyn_frontend_remove_event_callback(CallbackC, data);
}

} // namespace

TEST_F(StudioApiTest, TheTableIsInstalledAtConstructionAndAnswersForTheWindow)
{
    EXPECT_EQ(vyn_frontend_get_main_window(), static_cast<QMainWindow *>(window.get()));
    EXPECT_EQ(vyn_frontend_get_profile_config(), window->Config());
    EXPECT_EQ(vyn_frontend_get_global_config(), App()->GlobalConfigFile());
    EXPECT_STREQ(vyn_frontend_get_locale_string("Basic.Stats"), Str("Basic.Stats"));
    // An unknown key comes back as the key itself.
    EXPECT_STREQ(vyn_frontend_get_locale_string("No.Such.Key"), "No.Such.Key");

    // The plug-ins' translation hooks are not asked for locale strings.
    vyn_frontend_push_ui_translation([](const char *, const char **out) {
        *out = "from the hook";
        return true;
    });
    EXPECT_STREQ(vyn_frontend_get_locale_string("No.Such.Key"), "No.Such.Key");
    vyn_frontend_pop_ui_translation();

    // These defaults hold before any output handler exists.
    EXPECT_EQ(vyn_frontend_get_streaming_output(), nullptr) << "no output handler yet";
    EXPECT_FALSE(vyn_frontend_recording_split_file());
    EXPECT_FALSE(vyn_frontend_recording_paused());
}

TEST_F(StudioApiTest, EventsReachTheNewestCallbackFirstAndSelfRemovalSkipsNoOther)
{
    Order order;
    vyn_frontend_add_event_callback(CallbackA, &order);
    vyn_frontend_add_event_callback(CallbackB, &order);
    vyn_frontend_add_event_callback(CallbackC, &order);
    // Re-adding the same function and data is ignored. The result C, B, A shows that B also kept
    // its first position rather than moving to newest.
    vyn_frontend_add_event_callback(CallbackB, &order); // registered once only

    window->api->on_event(VYN_FE_SCENE_CHANGED);
    EXPECT_EQ(order.calls, (std::vector<char>{'C', 'B', 'A'}));

    order.calls.clear();
    window->api->on_event(VYN_FE_SCENE_CHANGED);
    EXPECT_EQ(order.calls, (std::vector<char>{'B', 'A'})) << "C removed itself";

    // Removed because they point at the local order.
    vyn_frontend_remove_event_callback(CallbackA, &order);
    vyn_frontend_remove_event_callback(CallbackB, &order);
}

TEST_F(StudioApiTest, DeferredSavesHoldBackEveryEventButCleanupAndExit)
{
    Order order;
    vyn_frontend_add_event_callback(CallbackA, &order);
    // A nonzero value holds back events. Only cleanup and exit still get through, so the count is
    // 2.
    VYNManagersTest::DisableSaving(window.get()) = 1;

    window->api->on_event(VYN_FE_SCENE_CHANGED);
    EXPECT_TRUE(order.calls.empty());
    window->api->on_event(VYN_FE_SCENE_COLLECTION_CLEANUP);
    window->api->on_event(VYN_FE_EXIT);
    EXPECT_EQ(order.calls.size(), 2u);

    VYNManagersTest::DisableSaving(window.get()) = 0;
    // After processing queued events the count is still 2, so a held-back event is dropped, not
    // queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(order.calls.size(), 2u) << "a held-back event is never delivered later";
    vyn_frontend_remove_event_callback(CallbackA, &order);
}

TEST_F(StudioApiTest, ProjectorTypesAreMatchedWithoutRegardToCase)
{
    // Type names match without regard to case. Null and an unrecognized name such as "Window" both
    // give Preview.
    struct {
        const char *type;
        ProjectorType expected;
    } cases[] = {
        {"source", ProjectorType::Source},
        {"SCENE", ProjectorType::Scene},
        {"studioprogram", ProjectorType::StudioProgram},
        {"Multiview", ProjectorType::Multiview},
        {"Preview", ProjectorType::Preview},
        {nullptr, ProjectorType::Preview},
        {"Window", ProjectorType::Preview},
    };
    for (const auto &c : cases)
        vyn_frontend_open_projector(c.type, 2, "AAAA", "Scene 1");

    // Counted without processing events, so from the GUI thread each call reaches the slot before
    // it returns.
    ASSERT_EQ(recording->projectors.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(recording->projectors[i].type, cases[i].expected) << (cases[i].type ? cases[i].type : "null");
        EXPECT_EQ(recording->projectors[i].monitor, 2);
        EXPECT_EQ(recording->projectors[i].geometry, "AAAA");
        EXPECT_EQ(recording->projectors[i].name, "Scene 1");
        EXPECT_FALSE(recording->projectors[i].alwaysOnTop);
    }

    // Null geometry and name arrive as empty strings.
    vyn_frontend_open_projector("Source", -1, nullptr, nullptr);
    EXPECT_EQ(recording->projectors.back().geometry, "");
    EXPECT_EQ(recording->projectors.back().name, "");
}

TEST_F(StudioApiTest, ScenesAndTransitionsAreReadFromTheWindowsLists)
{
    AddScene("Scene A");
    AddScene("Scene B");
    window->ui->scenes->setCurrentRow(1);

    // A null-terminated array that the test frees with a single bfree.
    char **names = vyn_frontend_get_scene_names();
    ASSERT_NE(names, nullptr);
    ASSERT_STREQ(names[0], "Scene A");
    ASSERT_STREQ(names[1], "Scene B");
    EXPECT_EQ(names[2], nullptr);
    bfree(names);

    VYNSourceAutoRelease current = vyn_frontend_get_current_scene();
    ASSERT_NE(current, nullptr);
    // The current scene follows the list's current row: row 1 gives "Scene B".
    EXPECT_STREQ(vyn_source_get_name(current), "Scene B");
    EXPECT_EQ(vyn_frontend_get_current_preview_scene(), nullptr) << "only in studio mode";

    // The duration is read from and written to the window's spin box.
    window->ui->transitionDuration->setValue(450);
    EXPECT_EQ(vyn_frontend_get_transition_duration(), 450);
    vyn_frontend_set_transition_duration(700);
    EXPECT_EQ(window->ui->transitionDuration->value(), 700);
}

TEST_F(StudioApiTest, CallsFromAPluginThreadRunOnTheGuiThread)
{
    AddScene("Scene A");
    VYNSourceAutoRelease sceneSource = vyn_get_source_by_name("Scene A");

    std::atomic<bool> done = false;
    bool added = false;
    QAction *action = nullptr;
    QDockWidget *dock = nullptr;
    char *profile = nullptr;

    // Every front-end call here is made off the GUI thread.
    std::thread plugin([&] {
        added = vyn_frontend_add_scene_collection("Show");
        action = static_cast<QAction *>(vyn_frontend_add_tools_menu_qaction("Plug-in tool"));
        vyn_frontend_set_current_scene(sceneSource);
        profile = vyn_frontend_get_current_profile();
        vyn_frontend_streaming_start();
        done = true;
    });
    // The GUI thread processes events while the plug-in thread runs. Calls that wait for the GUI
    // thread could not finish if this thread only joined.
    ASSERT_TRUE(ProcessUntil([&] { return done.load(); }));
    plugin.join();

    EXPECT_TRUE(added);
    ASSERT_NE(action, nullptr);
    // The action is created on the GUI thread, and adding it enables the Tools menu.
    EXPECT_EQ(action->thread(), qApp->thread());
    EXPECT_TRUE(window->ui->menuTools->actions().contains(action));
    EXPECT_TRUE(window->ui->menuTools->isEnabled());
    EXPECT_EQ(recording->sceneNames, (std::vector<std::string>{"Scene A"}))
        << "setting the scene waits for the GUI thread";
    EXPECT_STREQ(profile, "Untitled");
    bfree(profile);

    // Starting the stream does not wait, so its slot may run only after the thread is done. Hence
    // a second wait, for two calls in the order the thread made them.
    ASSERT_TRUE(ProcessUntil([&] { return recording->calls.size() == 2; }));
    EXPECT_EQ(recording->calls, (std::vector<std::string>{"new Show", "StartStreaming"}));
    EXPECT_EQ(recording->slotThread, qApp->thread());

    recording->addResult = false;
    // Called from the GUI thread, the front-end call returns whatever the slot returned.
    EXPECT_FALSE(vyn_frontend_add_scene_collection("Show")) << "the slot's own result";
    (void)dock;
}

TEST_F(StudioApiTest, ToolsMenuItemsCallThePluginWithItsData)
{
    // Static so the captureless callback can reach it. The trigger passes &data, adding 7 to 0.
    static int calls = 0;
    int data = 7;
    vyn_frontend_add_tools_menu_item(
        "Run", [](void *param) { calls += *static_cast<int *>(param); }, &data);

    // The new item is appended last to the Tools menu.
    QAction *item = window->ui->menuTools->actions().last();
    EXPECT_EQ(item->text(), "Run");
    item->trigger();
    EXPECT_EQ(calls, 7);
}

#include "studio_api_tests.moc"
