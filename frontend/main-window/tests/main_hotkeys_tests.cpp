#include <gtest/gtest.h>

#include <QPushButton>
#include <QThread>

#include <string>
#include <thread>

#include "log_capture.hpp"
#include "main_window_fixture.hpp"

using vyn_test::FakeOutputs;
using vyn_test::MainWindowTest;

namespace
{

// The window with the output and preview slots of the neighbouring parts,
// recording which ran and on which thread.
class HotkeyBasic : public VYNBasic
{
    Q_OBJECT

public:
    QStringList ran;
    bool allOnGuiThread = true;

public slots:
    void StartStreaming() { Ran("StartStreaming"); }
    void StopStreaming() { Ran("StopStreaming"); }
    void StartRecording() { Ran("StartRecording"); }
    void StopRecording() { Ran("StopRecording"); }
    void PauseRecording() { Ran("PauseRecording"); }
    void StartVirtualCam() { Ran("StartVirtualCam"); }
    void Screenshot() { Ran("Screenshot"); }

private:
    void Ran(const QString &slot)
    {
        ran << slot;
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == thread();
    }
};

struct Registered {
    std::string name;
    vyn_hotkey_id id;
};

std::vector<Registered> WindowHotkeys()
{
    std::vector<Registered> found;
    vyn_enum_hotkeys(
        [](void *data, vyn_hotkey_id id, vyn_hotkey_t *key) {
            std::string name = vyn_hotkey_get_name(key);
            if (name.rfind("VYNBasic.", 0) == 0)
                static_cast<std::vector<Registered> *>(data)->push_back({name, id});
            return true;
        },
        &found);
    return found;
}

vyn_hotkey_id HotkeyId(const std::string &name)
{
    for (const Registered &hotkey : WindowHotkeys())
        if (hotkey.name == name)
            return hotkey.id;
    return VYN_INVALID_HOTKEY_ID;
}

// A routed press and release, as the GUI thread gets them.
void Tap(const char *name)
{
    vyn_hotkey_trigger_routed_callback(HotkeyId(name), true);
    vyn_hotkey_trigger_routed_callback(HotkeyId(name), false);
}

size_t BindingCount(const std::string &name)
{
    VYNDataArrayAutoRelease bindings = vyn_hotkey_save(HotkeyId(name));
    return vyn_data_array_count(bindings);
}

constexpr const char *kF1 = "{\"bindings\": [{\"key\": \"VYN_KEY_F1\"}]}";
constexpr const char *kF2Shift = "{\"bindings\": [{\"key\": \"VYN_KEY_F2\", \"shift\": true}]}";

class MainHotkeys : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        main = MakeWindow<HotkeyBasic>();
        ASSERT_TRUE(main->InitBasicConfig());
        outputs = new FakeOutputs(main);
        main->outputHandler.reset(outputs);
        streamButton = main->ui->streamButton;
    }

    void TearDown() override
    {
        vyn_hotkey_set_callback_routing_func(nullptr, nullptr);
        if (window)
            main->ClearHotkeys();
        MainWindowTest::TearDown();
    }

    // Presses and releases a key as the engine's key handling would, from
    // another thread, then lets the GUI thread run what was posted.
    void Press(vyn_key_combination_t combination)
    {
        std::thread([&] {
            vyn_hotkey_inject_event(combination, true);
            vyn_hotkey_inject_event(combination, false);
        }).join();
        for (int i = 0; i < 3; i++)
            QCoreApplication::processEvents();
    }

    HotkeyBasic *main = nullptr;
    FakeOutputs *outputs = nullptr;
    QPushButton *streamButton = nullptr;
};

} // namespace

TEST_F(MainHotkeys, BindingsComeFromTheProfileAndBadTextLeavesAHotkeyUnbound)
{
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.StartStreaming", kF1);
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.StopStreaming", "not json");
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.Screenshot", "{}");
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.ResetStats", kF2Shift);
    // A number past the range of a double is named, and the binding kept.
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.StopRecording",
                      "{\"bindings\": [{\"key\": \"VYN_KEY_F3\", \"extra\": 1e400}]}");
    const std::string replaced = "vyn_data_create_from_json: the text, line 1: the number 1e400 under 'extra' is past "
                                 "the range of a number; 1.7976931348623157e+308 takes its place";

    vyn_test::LogCapture log;
    main->InitHotkeys();
    main->CreateHotkeys();

    EXPECT_EQ(BindingCount("VYNBasic.StartStreaming"), 1u);
    EXPECT_EQ(BindingCount("VYNBasic.ResetStats"), 1u);
    EXPECT_EQ(BindingCount("VYNBasic.StopRecording"), 1u);
    EXPECT_EQ(BindingCount("VYNBasic.StopStreaming"), 0u);
    EXPECT_EQ(BindingCount("VYNBasic.Screenshot"), 0u);
    EXPECT_EQ(BindingCount("VYNBasic.StartRecording"), 0u);
    EXPECT_TRUE(log.Contains(replaced, LOG_WARNING));
    for (const auto &[level, line] : log.Lines()) {
        if (line != replaced)
            EXPECT_GT(level, LOG_WARNING) << line;
    }

    VYNDataArrayAutoRelease saved = vyn_hotkey_save(HotkeyId("VYNBasic.ResetStats"));
    VYNDataAutoRelease binding = vyn_data_array_item(saved, 0);
    EXPECT_STREQ(vyn_data_get_string(binding, "key"), "VYN_KEY_F2");
    EXPECT_TRUE(vyn_data_get_bool(binding, "shift"));
}

TEST_F(MainHotkeys, TheWindowRegistersItsHotkeysInOrder)
{
    main->CreateHotkeys();
    std::vector<std::string> names;
    for (const Registered &hotkey : WindowHotkeys())
        names.push_back(hotkey.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "VYNBasic.StartStreaming", "VYNBasic.StopStreaming", "VYNBasic.ForceStopStreaming",
                         "VYNBasic.StartRecording", "VYNBasic.StopRecording", "VYNBasic.PauseRecording",
                         "VYNBasic.UnpauseRecording", "VYNBasic.SplitFile", "VYNBasic.StartReplayBuffer",
                         "VYNBasic.StopReplayBuffer", "VYNBasic.EnablePreview", "VYNBasic.DisablePreview",
                         "VYNBasic.ShowContextBar", "VYNBasic.HideContextBar", "VYNBasic.TogglePreviewProgram",
                         "VYNBasic.Transition", "VYNBasic.ResetStats", "VYNBasic.Screenshot",
                         "VYNBasic.SelectedSourceScreenshot"}));

    main->ClearHotkeys();
    EXPECT_TRUE(WindowHotkeys().empty());

    // With a virtual camera its pair comes after the replay buffer's.
    main->vcamEnabled = true;
    main->CreateHotkeys();
    names.clear();
    for (const Registered &hotkey : WindowHotkeys())
        names.push_back(hotkey.name);
    ASSERT_EQ(names.size(), 21u);
    EXPECT_EQ(names[10], "VYNBasic.StartVirtualCam");
    EXPECT_EQ(names[11], "VYNBasic.StopVirtualCam");
    main->ClearHotkeys();
    EXPECT_TRUE(WindowHotkeys().empty());
}

TEST_F(MainHotkeys, APressRunsOnTheGuiThreadWithItsLogLine)
{
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.StartStreaming", kF1);
    main->InitHotkeys();
    main->CreateHotkeys();

    vyn_test::LogCapture log;
    Press({0, VYN_KEY_F1});
    EXPECT_EQ(main->ran, QStringList{"StartStreaming"}); // the release did nothing
    EXPECT_TRUE(main->allOnGuiThread);
    EXPECT_TRUE(log.Contains("Starting stream due to hotkey", LOG_INFO));

    // A disabled stream button, or a stream already running, ignores it silently.
    main->ran.clear();
    vyn_test::LogCapture quiet;
    streamButton->setEnabled(false);
    Press({0, VYN_KEY_F1});
    streamButton->setEnabled(true);
    outputs->streamingActive = true;
    Press({0, VYN_KEY_F1});
    EXPECT_TRUE(main->ran.isEmpty());
    EXPECT_FALSE(quiet.Contains("Starting stream due to hotkey"));
}

TEST_F(MainHotkeys, CallbacksActOnlyWhenTheWindowIsInTheRightState)
{
    main->InitHotkeys();
    main->CreateHotkeys();
    auto press = Tap;

    // No pause button: the pause keys do nothing.
    press("VYNBasic.PauseRecording");
    // The record button not checked: stopping does nothing even while recording.
    outputs->recordingActive = true;
    press("VYNBasic.StopRecording");
    // Preview on: enabling does nothing; off: it runs.
    press("VYNBasic.EnablePreview");
    EXPECT_TRUE(main->ran.isEmpty());

    QPushButton pause(main);
    pause.setCheckable(true);
    main->pauseButton = &pause;
    main->previewDisplayOn = false;
    vyn_test::LogCapture log;
    press("VYNBasic.PauseRecording");
    press("VYNBasic.EnablePreview");
    EXPECT_EQ(main->ran, QStringList{"PauseRecording"});
    EXPECT_TRUE(main->previewDisplayOn);
    EXPECT_TRUE(log.Contains("Pausing recording due to hotkey", LOG_INFO));
    EXPECT_TRUE(log.Contains("Enabling preview due to hotkey", LOG_INFO));

    // Without a virtual camera its keys are not there to press.
    EXPECT_EQ(HotkeyId("VYNBasic.StartVirtualCam"), VYN_INVALID_HOTKEY_ID);
}

TEST_F(MainHotkeys, ContextBarKeysShowAndHideTheBar)
{
    QWidget *container = main->ui->contextContainer;
    main->show();
    container->hide();
    main->InitHotkeys();
    main->CreateHotkeys();

    Tap("VYNBasic.HideContextBar");
    EXPECT_FALSE(container->isVisible());

    Tap("VYNBasic.ShowContextBar");
    EXPECT_TRUE(container->isVisible());
    EXPECT_TRUE(config_get_bool(GetGlobalConfig(), "BasicWindow", "ShowContextToolbars"));

    Tap("VYNBasic.HideContextBar");
    EXPECT_FALSE(container->isVisible());
    EXPECT_FALSE(config_get_bool(GetGlobalConfig(), "BasicWindow", "ShowContextToolbars"));
}

TEST_F(MainHotkeys, PostedHotkeysRunAfterTheCallbackReturns)
{
    main->InitHotkeys();
    main->CreateHotkeys();
    Tap("VYNBasic.Screenshot");
    EXPECT_TRUE(main->ran.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(main->ran, QStringList{"Screenshot"});
}

TEST_F(MainHotkeys, AProfileSwitchAppliesTheNewBindings)
{
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.StartStreaming", kF1);
    main->InitHotkeys();
    main->CreateHotkeys();

    config_remove_value(main->Config(), "Hotkeys", "VYNBasic.StartStreaming");
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.StartRecording", kF1);
    main->ClearHotkeys();
    main->CreateHotkeys();

    Press({0, VYN_KEY_F1});
    EXPECT_EQ(main->ran, QStringList{"StartRecording"});
}

#include "main_hotkeys_tests.moc"
