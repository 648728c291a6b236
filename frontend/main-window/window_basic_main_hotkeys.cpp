// The window's own hotkeys (outputs, preview, context bar, studio mode,
// statistics, screenshots), their bindings from the profile's [Hotkeys]
// section, and the routing that runs every hotkey callback of the program on
// the GUI thread.

#include "main-window/window_basic_main.hpp"

#include <QGuiApplication>
#include <QPushButton>

#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>
#include <util/bmem.h>
#include <util/json-numbers.h>
#include <vyn-frontend-api.h>

#include "shell/vyn_app.hpp"
#include "ui_window_basic_main.h"

namespace
{

// Turns the opaque data pointer back into the window. Every callback here gets `this` from
// InitHotkeys or CreateHotkeys as that pointer.
VYNBasic *Main(void *data)
{
    return static_cast<VYNBasic *>(data);
}

// Runs one of the output part's slots now (hotkey callbacks already run on
// the GUI thread).
void Run(void *data, const char *slot)
{
    // A direct connection calls the slot at once on the calling thread and looks it up by its name
    // string. The name must be a slot or invokable of VYNBasic, and a misspelt name fails only at
    // run time.
    QMetaObject::invokeMethod(Main(data), slot, Qt::DirectConnection);
}

// A queued connection puts the slot on the window's event loop, so it runs after the hotkey
// callback has returned instead of inside it.
void Post(void *data, const char *slot)
{
    QMetaObject::invokeMethod(Main(data), slot, Qt::QueuedConnection);
}

// Whether the text is JSON, a number past the range of a double aside (the
// full read takes it as the largest one and names it in the log).
bool JsonText(const char *text)
{
    // Text the parser already accepts is used as it is, so the range-clamped copy is only made for
    // rejected text.
    if (nlohmann::json::accept(text))
        return true;
    // The copy is released with bfree when the pointer leaves scope. A null copy makes the text
    // count as not JSON.
    std::unique_ptr<char, decltype(&bfree)> inRange(json_numbers_in_range(text, strlen(text), nullptr, nullptr), bfree);
    return inRange && nlohmann::json::accept(inRange.get());
}

// The bindings stored for a hotkey name in the profile's [Hotkeys] section;
// null (no bindings) when the key is missing, is not JSON or has none.
VYNDataArrayAutoRelease LoadBindings(config_t *config, const char *name)
{
    // A missing key gives null here, which also yields no bindings.
    const char *text = config_get_string(config, "Hotkeys", name);
    // Text is checked with accept before it reaches vyn_data_create_from_json, so text that is not
    // JSON never gets to that call.
    if (!text || !JsonText(text))
        return VYNDataArrayAutoRelease();
    VYNDataAutoRelease data = vyn_data_create_from_json(text);
    if (!data)
        return VYNDataArrayAutoRelease();
    // Only the "bindings" member of the stored object is used. Any other members of the entry are
    // ignored.
    return VYNDataArrayAutoRelease(vyn_data_get_array(data, "bindings"));
}

// The choice is written to the config from GetGlobalConfig under [BasicWindow], so it is not kept
// in the profile. The container's visibility is changed first, and UpdateContextBar(true) is
// called after that.
void SetContextBarVisible(void *data, bool visible)
{
    config_set_bool(GetGlobalConfig(), "BasicWindow", "ShowContextToolbars", visible);
    Main(data)->ui->contextContainer->setVisible(visible);
    Main(data)->UpdateContextBar(true);
}

} // namespace

// Gives the engine translated names for keys and for the audio and scene item hotkeys. It then
// sends every hotkey callback through HotkeyTriggered, and on X11 hands the engine the display
// connection.
void VYNBasic::InitHotkeys()
{
    ProfileScope("VYNBasic::InitHotkeys");

    // The id must be known to the meta-type system under this name, because HotkeyTriggered passes
    // it through Q_ARG and that call is queued when it comes from another thread.
    qRegisterMetaType<vyn_hotkey_id>("vyn_hotkey_id");

    // Zero-initialised, so any field not set below stays null. Its size is passed along with it.
    struct vyn_hotkeys_translations t = {};
    t.insert = Str("Hotkeys.Insert");
    t.del = Str("Hotkeys.Delete");
    t.home = Str("Hotkeys.Home");
    t.end = Str("Hotkeys.End");
    t.page_up = Str("Hotkeys.PageUp");
    t.page_down = Str("Hotkeys.PageDown");
    t.num_lock = Str("Hotkeys.NumLock");
    t.scroll_lock = Str("Hotkeys.ScrollLock");
    t.caps_lock = Str("Hotkeys.CapsLock");
    t.backspace = Str("Hotkeys.Backspace");
    t.tab = Str("Hotkeys.Tab");
    t.print = Str("Hotkeys.Print");
    t.pause = Str("Hotkeys.Pause");
    t.left = Str("Hotkeys.Left");
    t.right = Str("Hotkeys.Right");
    t.up = Str("Hotkeys.Up");
    t.down = Str("Hotkeys.Down");
    t.meta = Str("Hotkeys.Super");
    t.menu = Str("Hotkeys.Menu");
    t.space = Str("Hotkeys.Space");
    t.numpad_num = Str("Hotkeys.NumpadNum");
    t.numpad_divide = Str("Hotkeys.NumpadDivide");
    t.numpad_multiply = Str("Hotkeys.NumpadMultiply");
    t.numpad_minus = Str("Hotkeys.NumpadSubtract");
    t.numpad_plus = Str("Hotkeys.NumpadAdd");
    t.numpad_decimal = Str("Hotkeys.NumpadDecimal");
    t.apple_keypad_num = Str("Hotkeys.AppleKeypadNum");
    t.apple_keypad_divide = Str("Hotkeys.AppleKeypadDivide");
    t.apple_keypad_multiply = Str("Hotkeys.AppleKeypadMultiply");
    t.apple_keypad_minus = Str("Hotkeys.AppleKeypadSubtract");
    t.apple_keypad_plus = Str("Hotkeys.AppleKeypadAdd");
    t.apple_keypad_decimal = Str("Hotkeys.AppleKeypadDecimal");
    t.apple_keypad_equal = Str("Hotkeys.AppleKeypadEqual");
    t.mouse_num = Str("Hotkeys.MouseButton");
    t.escape = Str("Hotkeys.Escape");
    vyn_hotkeys_set_translations_s(&t, sizeof(t));

    vyn_hotkeys_set_audio_hotkeys_translations(Str("Mute"), Str("Unmute"), Str("Push-to-mute"), Str("Push-to-talk"));
    vyn_hotkeys_set_sceneitem_hotkeys_translations(Str("SceneItemShow"), Str("SceneItemHide"));

    // With rerouting on, a triggered hotkey goes to the routing function with its id and press
    // state. ProcessHotkey then has vyn_hotkey_trigger_routed_callback run the hotkey's own
    // callback.
    vyn_hotkey_enable_callback_rerouting(true);
    // `this` becomes the data argument of HotkeyTriggered.
    vyn_hotkey_set_callback_routing_func(VYNBasic::HotkeyTriggered, this);

    // Keys pressed while another application has the focus reach the engine
    // from the keyboard of the X server the windows are on (off screen they
    // are on none, whatever display there is).
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // nativeInterface gives null when the application is not running on X11. The platform check
    // also limits this to the xcb plugin.
    if (x11 && QGuiApplication::platformName() == "xcb")
        vyn_hotkeys_set_x11_connection(x11->connection());
}

// Static routing target, which may be called off the GUI thread. invokeMethod with the default
// connection type queues the call when the caller is on another thread, and calls at once when it
// is already on the window's thread.
void VYNBasic::HotkeyTriggered(void *data, vyn_hotkey_id id, bool pressed)
{
    QMetaObject::invokeMethod(Main(data), "ProcessHotkey", Q_ARG(vyn_hotkey_id, id), Q_ARG(bool, pressed));
}

// Runs on the GUI thread, so the callbacks it triggers can use Run with a direct connection and
// touch widgets.
void VYNBasic::ProcessHotkey(vyn_hotkey_id id, bool pressed)
{
    vyn_hotkey_trigger_routed_callback(id, pressed);
}

// Registers each hotkey under a fixed name and loads its bindings from [Hotkeys] of basicConfig.
// Each id is stored in a member, and ClearHotkeys later unregisters it from there.
void VYNBasic::CreateHotkeys()
{
    ProfileScope("VYNBasic::CreateHotkeys");

    // A pair has two halves, each with its own name, translated description and bindings. Each
    // half's function returns true only when it acted.
    auto registerPair = [this](const char *name0, const char *desc0, const char *name1, const char *desc1,
                               vyn_hotkey_active_func func0, vyn_hotkey_active_func func1) {
        // The same `this` is passed as data to both halves.
        vyn_hotkey_pair_id id =
            vyn_hotkey_pair_register_frontend(name0, Str(desc0), name1, Str(desc1), func0, func1, this, this);
        // A missing or unreadable entry gives an empty wrapper, so that half loads with no
        // bindings.
        VYNDataArrayAutoRelease bindings0 = LoadBindings(basicConfig, name0);
        VYNDataArrayAutoRelease bindings1 = LoadBindings(basicConfig, name1);
        vyn_hotkey_pair_load(id, bindings0, bindings1);
        return id;
    };
    auto registerSingle = [this](const char *name, const char *desc, vyn_hotkey_func func) {
        vyn_hotkey_id id = vyn_hotkey_register_frontend(name, Str(desc), func, this);
        VYNDataArrayAutoRelease bindings = LoadBindings(basicConfig, name);
        vyn_hotkey_load(id, bindings);
        return id;
    };

    streamHotkeyPair = registerPair(
        "VYNBasic.StartStreaming", "Basic.Main.StartStreaming", "VYNBasic.StopStreaming", "Basic.Main.StopStreaming",
        [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
            // Start acts only on a press, only when streaming is inactive and only when the stream
            // button is enabled. A disabled button blocks the hotkey as it blocks a click, and a
            // key release returns false.
            if (!pressed || Main(data)->StreamingActive() || !Main(data)->ui->streamButton->isEnabled())
                return false;
            blog(LOG_INFO, "Starting stream due to hotkey");
            Run(data, "StartStreaming");
            return true;
        },
        [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
            // Stop mirrors start: it needs an active stream and an enabled button.
            if (!pressed || !Main(data)->StreamingActive() || !Main(data)->ui->streamButton->isEnabled())
                return false;
            blog(LOG_INFO, "Stopping stream due to hotkey");
            Run(data, "StopStreaming");
            return true;
        });

    forceStopHotkey = registerSingle("VYNBasic.ForceStopStreaming", "Basic.Main.ForceStopStreaming",
                                     [](void *data, vyn_hotkey_id, vyn_hotkey_t *, bool pressed) {
                                         // Unlike the stop half above, there is no button check,
                                         // so this acts on any press while streaming is active.
                                         if (pressed && Main(data)->StreamingActive())
                                             Run(data, "ForceStopStreaming");
                                     });

    recordHotkeyPair = registerPair(
        "VYNBasic.StartRecording", "Basic.Main.StartRecording", "VYNBasic.StopRecording", "Basic.Main.StopRecording",
        [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
            // Both RecordingActive and the record button's checked state must agree. For example,
            // if recording is active but the button is unchecked, neither half acts.
            if (!pressed || Main(data)->RecordingActive() || Main(data)->ui->recordButton->isChecked())
                return false;
            blog(LOG_INFO, "Starting recording due to hotkey");
            Run(data, "StartRecording");
            return true;
        },
        [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
            if (!pressed || !Main(data)->RecordingActive() || !Main(data)->ui->recordButton->isChecked())
                return false;
            blog(LOG_INFO, "Stopping recording due to hotkey");
            Run(data, "StopRecording");
            return true;
        });

    pauseHotkeyPair = registerPair(
        "VYNBasic.PauseRecording", "Basic.Main.PauseRecording", "VYNBasic.UnpauseRecording",
        "Basic.Main.UnpauseRecording",
        [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
            // A null pauseButton makes both halves do nothing. Otherwise the button's checked
            // state alone picks which half may act.
            QPushButton *pause = Main(data)->pauseButton;
            if (!pressed || !pause || pause->isChecked())
                return false;
            blog(LOG_INFO, "Pausing recording due to hotkey");
            Run(data, "PauseRecording");
            return true;
        },
        [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
            QPushButton *pause = Main(data)->pauseButton;
            if (!pressed || !pause || !pause->isChecked())
                return false;
            blog(LOG_INFO, "Unpausing recording due to hotkey");
            Run(data, "UnpauseRecording");
            return true;
        });

    splitRecordingHotkey = registerSingle("VYNBasic.SplitFile", "Basic.Main.SplitFile",
                                          [](void *, vyn_hotkey_id, vyn_hotkey_t *, bool pressed) {
                                              // data is unused. The split is requested through the
                                              // frontend API on every press, with no state check
                                              // here.
                                              if (pressed)
                                                  vyn_frontend_recording_split_file();
                                          });

    replayHotkeyPair = registerPair(
        "VYNBasic.StartReplayBuffer", "Basic.Main.StartReplayBuffer", "VYNBasic.StopReplayBuffer",
        "Basic.Main.StopReplayBuffer",
        [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
            // The replay buffer halves test only ReplayBufferActive and look at no button state.
            if (!pressed || Main(data)->ReplayBufferActive())
                return false;
            blog(LOG_INFO, "Starting replay buffer due to hotkey");
            Run(data, "StartReplayBuffer");
            return true;
        },
        [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
            if (!pressed || !Main(data)->ReplayBufferActive())
                return false;
            blog(LOG_INFO, "Stopping replay buffer due to hotkey");
            Run(data, "StopReplayBuffer");
            return true;
        });

    // Registered only when vcamEnabled. ClearHotkeys unregisters virtualCamHotkeyPair only if it
    // is not the invalid pair id.
    if (vcamEnabled) {
        virtualCamHotkeyPair = registerPair(
            "VYNBasic.StartVirtualCam", "Basic.Main.StartVirtualCam", "VYNBasic.StopVirtualCam",
            "Basic.Main.StopVirtualCam",
            [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
                if (!pressed || Main(data)->VirtualCamActive())
                    return false;
                blog(LOG_INFO, "Starting virtual camera due to hotkey");
                Run(data, "StartVirtualCam");
                return true;
            },
            [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
                if (!pressed || !Main(data)->VirtualCamActive())
                    return false;
                blog(LOG_INFO, "Stopping virtual camera due to hotkey");
                Run(data, "StopVirtualCam");
                return true;
            });
    }

    previewHotkeyPair = registerPair(
        "VYNBasic.EnablePreview", "Basic.Main.PreviewConextMenu.Enable", "VYNBasic.DisablePreview",
        "Basic.Main.Preview.Disable",
        [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
            // These halves call EnablePreview and DisablePreview directly rather than through Run.
            // previewDisplayOn picks which half may act.
            if (!pressed || Main(data)->previewDisplayOn)
                return false;
            blog(LOG_INFO, "Enabling preview due to hotkey");
            Main(data)->EnablePreview();
            return true;
        },
        [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
            if (!pressed || !Main(data)->previewDisplayOn)
                return false;
            blog(LOG_INFO, "Disabling preview due to hotkey");
            Main(data)->DisablePreview();
            return true;
        });

    contextBarHotkeyPair = registerPair(
        "VYNBasic.ShowContextBar", "Basic.Main.ShowContextBar", "VYNBasic.HideContextBar", "Basic.Main.HideContextBar",
        [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
            // isVisible is false while any ancestor is hidden. So with the window itself hidden,
            // Show can act even though the setting is already on.
            if (!pressed || Main(data)->ui->contextContainer->isVisible())
                return false;
            blog(LOG_INFO, "Showing Context Bar due to hotkey");
            SetContextBarVisible(data, true);
            return true;
        },
        [](void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed) {
            if (!pressed || !Main(data)->ui->contextContainer->isVisible())
                return false;
            blog(LOG_INFO, "Hiding Context Bar due to hotkey");
            SetContextBarVisible(data, false);
            return true;
        });

    studioModeHotkey = registerSingle("VYNBasic.TogglePreviewProgram", "Basic.TogglePreviewProgramMode",
                                      [](void *data, vyn_hotkey_id, vyn_hotkey_t *, bool pressed) {
                                          // The slot is posted, so it runs after this callback has
                                          // returned.
                                          if (pressed)
                                              Post(data, "on_modeSwitch_clicked");
                                      });

    studioTransitionHotkey = registerSingle("VYNBasic.Transition", "Transition",
                                            [](void *data, vyn_hotkey_id, vyn_hotkey_t *, bool pressed) {
                                                if (pressed)
                                                    Post(data, "TransitionClicked");
                                            });

    statsResetHotkey = registerSingle("VYNBasic.ResetStats", "Basic.Stats.ResetStats",
                                      [](void *data, vyn_hotkey_id, vyn_hotkey_t *, bool pressed) {
                                          // ResetStatsHotkey resets the stats windows that are
                                          // children of the main window.
                                          if (pressed)
                                              Post(data, "ResetStatsHotkey");
                                      });

    canvasScreenshotHotkey = registerSingle("VYNBasic.Screenshot", "Screenshot",
                                            [](void *data, vyn_hotkey_id, vyn_hotkey_t *, bool pressed) {
                                                if (pressed)
                                                    Post(data, "Screenshot");
                                            });

    selectedSourceScreenshotHotkey = registerSingle("VYNBasic.SelectedSourceScreenshot", "Screenshot.SourceHotkey",
                                                    [](void *data, vyn_hotkey_id, vyn_hotkey_t *, bool pressed) {
                                                        if (pressed)
                                                            Post(data, "ScreenshotSelectedSource");
                                                    });
}

void VYNBasic::ClearHotkeys()
{
    auto unregisterPair = [](vyn_hotkey_pair_id &id) {
        // Each id is reset to the invalid value, so a second ClearHotkeys, or an id that was never
        // registered, skips the unregister call.
        if (id != VYN_INVALID_HOTKEY_PAIR_ID)
            vyn_hotkey_pair_unregister(id);
        id = VYN_INVALID_HOTKEY_PAIR_ID;
    };
    auto unregisterSingle = [](vyn_hotkey_id &id) {
        if (id != VYN_INVALID_HOTKEY_ID)
            vyn_hotkey_unregister(id);
        id = VYN_INVALID_HOTKEY_ID;
    };

    unregisterPair(streamHotkeyPair);
    unregisterPair(recordHotkeyPair);
    unregisterPair(pauseHotkeyPair);
    unregisterSingle(splitRecordingHotkey);
    unregisterPair(replayHotkeyPair);
    unregisterPair(virtualCamHotkeyPair);
    unregisterPair(previewHotkeyPair);
    unregisterPair(contextBarHotkeyPair);
    unregisterSingle(forceStopHotkey);
    unregisterSingle(studioModeHotkey);
    unregisterSingle(studioTransitionHotkey);
    unregisterSingle(statsResetHotkey);
    unregisterSingle(canvasScreenshotHotkey);
    unregisterSingle(selectedSourceScreenshotHotkey);
}
