/*
 * Tests the main window's hotkeys: bindings read from the profile's Hotkeys section, the order of
 * registration, presses handed from another thread to the GUI thread, the state checks inside each
 * callback, the context bar keys and a profile switch. HotkeyBasic replaces the output and
 * screenshot slots with recorders, so a test sees which slot ran and on which thread.
 * WindowHotkeys lists the engine's hotkeys whose names start with "VYNBasic.", and HotkeyId, Tap
 * and BindingCount build on that list. The MainHotkeys fixture installs FakeOutputs as the output
 * handler, so a test sets streaming and recording activity directly. The last test runs the built
 * program under X11 and presses real keys while another client's window holds the focus.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QPushButton>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include "log_capture.hpp"
#include "main_window_fixture.hpp"
#include "program_run.hpp"
#include "x_keyboard.hpp"
#include "x_screen_lock.hpp"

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
    // Names of the recorded slots in the order they ran; the tests compare it with a whole
    // QStringList, so an extra or repeated call fails them.
    QStringList ran;
    // Starts true and turns false for good once any recorded slot runs on a thread other than the
    // window's own.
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
    // Every recorder goes through here, so each run adds one entry and one thread check.
    void Ran(const QString &slot)
    {
        ran << slot;
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == thread();
    }
};

// One of the window's hotkeys as the engine enumerates it: its registered name and its id.
struct Registered {
    std::string name;
    vyn_hotkey_id id;
};

// Walks every registered hotkey in the engine's order and keeps those of the main window; the
// callback returns true so the walk goes on to the end.
std::vector<Registered> WindowHotkeys()
{
    std::vector<Registered> found;
    vyn_enum_hotkeys(
        [](void *data, vyn_hotkey_id id, vyn_hotkey_t *key) {
            std::string name = vyn_hotkey_get_name(key);
            // rfind starting at position 0 only matches at the start, so this is a prefix test.
            if (name.rfind("VYNBasic.", 0) == 0)
                static_cast<std::vector<Registered> *>(data)->push_back({name, id});
            return true;
        },
        &found);
    return found;
}

// A linear search of a fresh list; a name that is not registered, such as a virtual camera key
// while the camera is off, gives VYN_INVALID_HOTKEY_ID.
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
    // Calls the routed callback directly on the calling thread, bypassing key injection and the
    // routing function; the press acts and the release follows it.
    vyn_hotkey_trigger_routed_callback(HotkeyId(name), true);
    vyn_hotkey_trigger_routed_callback(HotkeyId(name), false);
}

// Saves the hotkey's current bindings into a data array and counts its items; the auto-release
// wrapper frees the array.
size_t BindingCount(const std::string &name)
{
    VYNDataArrayAutoRelease bindings = vyn_hotkey_save(HotkeyId(name));
    return vyn_data_array_count(bindings);
}

// Profile values in the JSON form the hotkeys load: one unmodified F1 binding, and one F2 binding
// with shift held.
constexpr const char *kF1 = "{\"bindings\": [{\"key\": \"VYN_KEY_F1\"}]}";
constexpr const char *kF2Shift = "{\"bindings\": [{\"key\": \"VYN_KEY_F2\", \"shift\": true}]}";

class MainHotkeys : public MainWindowTest
{
protected:
    // InitBasicConfig has to succeed before any test calls Config(); outputHandler takes the
    // FakeOutputs, and `outputs` keeps a second pointer so tests can flip its activity flags.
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
        // The routing function is cleared first, so a later press is not posted to a window that
        // is going away; ClearHotkeys runs only while the window still exists, since one test
        // destroys it itself.
        vyn_hotkey_set_callback_routing_func(nullptr, nullptr);
        if (window)
            main->ClearHotkeys();
        MainWindowTest::TearDown();
    }

    // Presses and releases a key as the engine's key handling would, from
    // another thread, then lets the GUI thread run what was posted.
    void Press(vyn_key_combination_t combination)
    {
        // The events come from a separate thread, as the engine's key handling sends them; join
        // ensures both were handed over before the GUI thread processes anything, and it also
        // keeps the by-reference capture valid.
        std::thread([&] {
            vyn_hotkey_inject_event(combination, true);
            vyn_hotkey_inject_event(combination, false);
        }).join();
        // Several passes, so that a call queued while an earlier pass runs also gets to run.
        for (int i = 0; i < 3; i++)
            QCoreApplication::processEvents();
    }

    // Points into the fixture's `window`, which owns it; a test that destroys the window sets this
    // to null.
    HotkeyBasic *main = nullptr;
    FakeOutputs *outputs = nullptr;
    QPushButton *streamButton = nullptr;
};

} // namespace

TEST_F(MainHotkeys, BindingsComeFromTheProfileAndBadTextLeavesAHotkeyUnbound)
{
    // One value for each outcome: a valid binding, text that is not JSON, an empty object, a
    // binding with a modifier, and below that a binding carrying an out-of-range number.
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.StartStreaming", kF1);
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.StopStreaming", "not json");
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.Screenshot", "{}");
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.ResetStats", kF2Shift);
    // A number past the range of a double is named, and the binding kept.
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.StopRecording",
                      "{\"bindings\": [{\"key\": \"VYN_KEY_F3\", \"extra\": 1e400}]}");
    // The single warning the load may log; every other captured line must have a level number
    // above LOG_WARNING.
    const std::string replaced = "vyn_data_create_from_json: the text, line 1: the number 1e400 under 'extra' is past "
                                 "the range of a number; 1.7976931348623157e+308 takes its place";

    vyn_test::LogCapture log;
    main->InitHotkeys();
    main->CreateHotkeys();

    // The F1, shift-F2 and F3 bindings load. The bad text, the empty object and StartRecording,
    // which has no entry at all, each leave zero bindings.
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

    // Round trip: the saved binding keeps both the key name and the shift flag that came from the
    // profile.
    VYNDataArrayAutoRelease saved = vyn_hotkey_save(HotkeyId("VYNBasic.ResetStats"));
    VYNDataAutoRelease binding = vyn_data_array_item(saved, 0);
    EXPECT_STREQ(vyn_data_get_string(binding, "key"), "VYN_KEY_F2");
    EXPECT_TRUE(vyn_data_get_bool(binding, "shift"));
}

// A window that goes takes its hotkeys and the routing along: a key pressed
// afterwards (the engine's hotkey thread goes on reading the keyboard)
// reaches no window.
TEST_F(MainHotkeys, AWindowThatGoesTakesItsHotkeysAndTheRoutingAlong)
{
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.StartStreaming", kF1);
    main->InitHotkeys();
    main->CreateHotkeys();
    ASSERT_FALSE(WindowHotkeys().empty());

    // Destroying the window has to unregister its hotkeys; `main` is nulled because it would
    // otherwise dangle.
    window.reset();
    main = nullptr;
    EXPECT_TRUE(WindowHotkeys().empty());

    int pressed = 0;
    // A frontend hotkey that lives outside any window counts its calls in `pressed`, so it shows
    // whether a press is still delivered.
    vyn_hotkey_id probe = vyn_hotkey_register_frontend(
        "probe", "Probe", [](void *data, vyn_hotkey_id, vyn_hotkey_t *, bool) { ++*static_cast<int *>(data); },
        &pressed);
    vyn_key_combination_t f2 = {0, VYN_KEY_F2};
    vyn_hotkey_load_bindings(probe, &f2, 1);
    // Still rerouted, the press finds no routing function to post it to.
    vyn_hotkey_inject_event(f2, true);
    vyn_hotkey_inject_event(f2, false);
    QCoreApplication::processEvents();
    // Zero after processing events shows the press was neither run directly nor posted anywhere
    // that later ran it.
    EXPECT_EQ(pressed, 0);
    vyn_hotkey_unregister(probe);
}

TEST_F(MainHotkeys, TheWindowRegistersItsHotkeysInOrder)
{
    // Registration alone, without InitHotkeys, is enough to check the names and their order.
    main->CreateHotkeys();
    std::vector<std::string> names;
    for (const Registered &hotkey : WindowHotkeys())
        names.push_back(hotkey.name);
    // Nineteen hotkeys with the virtual camera off.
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
    // With the camera on there are 21 hotkeys: StopReplayBuffer stays at index 9, the camera pair
    // takes 10 and 11, and EnablePreview moves to 12.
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
    // Goes through the engine's key handling and the routing function, unlike Tap.
    Press({0, VYN_KEY_F1});
    EXPECT_EQ(main->ran, QStringList{"StartStreaming"}); // the release did nothing
    // Shows the routed press was carried over to the window's thread before the slot ran.
    EXPECT_TRUE(main->allOnGuiThread);
    EXPECT_TRUE(log.Contains("Starting stream due to hotkey", LOG_INFO));

    // A disabled stream button, or a stream already running, ignores it silently.
    main->ran.clear();
    vyn_test::LogCapture quiet;
    // First case: the button is disabled. Second case: the button is enabled but the output
    // reports an active stream. Both must stay silent.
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
    // Tap runs each callback synchronously, so each check below follows its press without
    // processing events.
    auto press = Tap;

    // No pause button: the pause keys do nothing.
    press("VYNBasic.PauseRecording");
    // The record button not checked: stopping does nothing even while recording.
    outputs->recordingActive = true;
    press("VYNBasic.StopRecording");
    // Preview on: enabling does nothing; off: it runs.
    press("VYNBasic.EnablePreview");
    // EnablePreview records no slot, so its check here only covers the two slot-backed keys; it is
    // checked through previewDisplayOn below.
    EXPECT_TRUE(main->ran.isEmpty());

    // A checkable pause button parented to the window gives the pause key the button it needs.
    QPushButton pause(main);
    pause.setCheckable(true);
    main->pauseButton = &pause;
    main->previewDisplayOn = false;
    vyn_test::LogCapture log;
    press("VYNBasic.PauseRecording");
    press("VYNBasic.EnablePreview");
    // Only PauseRecording appears, because enabling preview changes previewDisplayOn rather than
    // calling a recorded slot.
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
    // The window is shown so that isVisible() can turn true for the container; a child of a hidden
    // window is never visible.
    main->show();
    container->hide();
    main->InitHotkeys();
    main->CreateHotkeys();

    Tap("VYNBasic.HideContextBar");
    EXPECT_FALSE(container->isVisible());

    Tap("VYNBasic.ShowContextBar");
    EXPECT_TRUE(container->isVisible());
    // Showing the bar also stores the choice in the global config, and hiding it stores false.
    EXPECT_TRUE(config_get_bool(GetGlobalConfig(), "BasicWindow", "ShowContextToolbars"));

    Tap("VYNBasic.HideContextBar");
    EXPECT_FALSE(container->isVisible());
    EXPECT_FALSE(config_get_bool(GetGlobalConfig(), "BasicWindow", "ShowContextToolbars"));
}

TEST_F(MainHotkeys, PostedHotkeysRunAfterTheCallbackReturns)
{
    main->InitHotkeys();
    main->CreateHotkeys();
    // The callback runs at once, but the screenshot slot is only queued to the window.
    Tap("VYNBasic.Screenshot");
    EXPECT_TRUE(main->ran.isEmpty());
    // One pass of the event loop runs the queued slot.
    QCoreApplication::processEvents();
    EXPECT_EQ(main->ran, QStringList{"Screenshot"});
}

TEST_F(MainHotkeys, AProfileSwitchAppliesTheNewBindings)
{
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.StartStreaming", kF1);
    main->InitHotkeys();
    main->CreateHotkeys();

    // F1 moves from StartStreaming to StartRecording in the config; ClearHotkeys then
    // CreateHotkeys re-reads the profile, which is what a profile switch does.
    config_remove_value(main->Config(), "Hotkeys", "VYNBasic.StartStreaming");
    config_set_string(main->Config(), "Hotkeys", "VYNBasic.StartRecording", kF1);
    main->ClearHotkeys();
    main->CreateHotkeys();

    Press({0, VYN_KEY_F1});
    // Only the new binding fires, so the old F1 binding was dropped rather than kept alongside.
    EXPECT_EQ(main->ran, QStringList{"StartRecording"});
}

#include "main_hotkeys_tests.moc"

// With hotkeys never disabled, keys pressed while a window of another X
// client has the focus reach the program's hotkeys: the program, started as
// a user starts it, sees none of those keys through its own windows.
TEST(MainHotkeysOnX11, KeysActWhileAnotherApplicationHasTheFocus)
{
    // The test needs a running X server, which DISPLAY names.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server";

    vyn_test::ProgramRun run;
    // The global ini selects the Untitled profile and sets the hotkey focus type under test.
    run.WriteGlobalIni("[General]\nMacOSPermissionsDialogLastShown=1\nHotkeyFocusType=NeverDisableHotkeys\n"
                       "[Basic]\nProfile=Untitled\nProfileDir=Untitled\n");
    // A profile with a small video size and three bindings, one of them with shift held.
    std::filesystem::create_directories(run.UserFolder() / "basic/profiles/Untitled");
    std::ofstream(run.UserFolder() / "basic/profiles/Untitled/basic.ini")
        << "[General]\nName=Untitled\n"
        << "[Video]\nBaseCX=640\nBaseCY=360\nOutputCX=640\nOutputCY=360\nFPSCommon=10\n"
        << "[Hotkeys]\n"
        << "VYNBasic.DisablePreview={\"bindings\": [{\"key\": \"VYN_KEY_F7\"}]}\n"
        << "VYNBasic.EnablePreview={\"bindings\": [{\"key\": \"VYN_KEY_F9\"}]}\n"
        << "VYNBasic.HideContextBar={\"bindings\": [{\"key\": \"VYN_KEY_F5\", \"shift\": true}]}\n";
    ASSERT_TRUE(run.OnXServer());

    vyn_test::XScreenLock screen;
    vyn_test::XKeyboard keyboard;
    ASSERT_TRUE(keyboard.Available());
    // The built program runs as a separate process, and its log output is read back from it.
    run.Start(vyn_test::BundleExecutable(), {"--multi"});
    QString output;
    // Up, with its collection (a new user's default one) loaded.
    ASSERT_TRUE(run.WaitForOutput("Switched to scene 'Scene'", output)) << output.toStdString();

    // The program's window takes the keyboard focus as it comes up; then
    // another client's window takes it from the program.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    // A second X connection acts as the other client that takes the focus.
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_screen_t *xscreen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    // Asks the server which window has the input focus; a failed reply counts as XCB_NONE, and the
    // reply is freed either way.
    auto focused = [other] {
        xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr);
        xcb_window_t focus = reply ? reply->focus : XCB_NONE;
        free(reply);
        return focus;
    };
    // Polls every 10 ms for up to 30 s until the focus is on an actual window, meaning not none,
    // not pointer-root and not the root window.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() &&
           (focused() == XCB_NONE || focused() == XCB_INPUT_FOCUS_POINTER_ROOT || focused() == xscreen->root))
        QThread::msleep(10);
    ASSERT_FALSE(deadline.hasExpired()) << "the program never took the focus";
    const xcb_window_t programWindow = focused();

    // A plain 300×200 window on the root, mapped and then focused, so the program loses the focus
    // to another client.
    xcb_window_t window = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, window, xscreen->root, 0, 0, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, xscreen->root_visual, 0, nullptr);
    xcb_map_window(other, window);
    xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // Checked here, so that keys sent afterwards cannot reach the program through a focused window
    // of its own.
    ASSERT_EQ(focused(), window);
    ASSERT_NE(window, programWindow);

    // Each combination is held until its hotkey's line is logged, as a hand
    // holds a key, then let go.
    struct Case {
        std::vector<uint32_t> keysyms;
        const char *line;
    } cases[] = {
        {{XK_F7}, "Disabling preview due to hotkey"},
        {{XK_F9}, "Enabling preview due to hotkey"},
        {{XK_Shift_L, XK_F5}, "Hiding Context Bar due to hotkey"},
    };
    // Keys are pressed in the listed order and released in reverse; for example Shift_L goes down,
    // then F5, and F5 comes up before Shift_L.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<xcb_keycode_t> codes;
        for (uint32_t keysym : c.keysyms) {
            codes.push_back(keyboard.KeyCode(keysym));
            EXPECT_TRUE(keyboard.Press(codes.back()));
        }
        EXPECT_TRUE(run.WaitForOutput(c.line, output)) << output.toStdString();
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            EXPECT_TRUE(keyboard.Release(*code));
    }
    // The focus must still be on the other client at the end, or the presses could have arrived
    // through the program's own window.
    EXPECT_EQ(focused(), window) << "the other client kept the focus throughout";

    xcb_disconnect(other);
    // SIGINT ends the program the way a user's interrupt would; it must exit within 60 s with code
    // 0.
    kill(static_cast<pid_t>(run.process.processId()), SIGINT);
    ASSERT_TRUE(run.Finish(output, 60000)) << output.toStdString();
    EXPECT_EQ(run.process.exitCode(), 0) << output.toStdString();
}
