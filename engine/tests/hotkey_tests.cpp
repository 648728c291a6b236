/*
 * Tests of the hotkey system: key names, native codes and X key symbols; the text of key
 * combinations; loading, saving and reading back bindings; turning key events into presses and
 * releases; keys typed on a real X server; rerouted callbacks; atomic updates; hotkey pairs; and
 * the hotkeys a source owns as it is saved, loaded and given filters. Presses records every
 * callback under its mutex so that tests can count calls, wait for them and check the calling
 * thread. bindings_of and same read a hotkey's bindings back through enumeration and compare them
 * in order. Most tests register their own hotkeys with record_press and drive them through
 * vyn_hotkey_inject_event.
 */
#include "engine_test_env.hpp"

#include <core/vyn-internal.h>

#include "test_home.hpp"
#include "x_keyboard.hpp"
#include "x_screen_lock.hpp"

#include <X11/keysym.h>
#include <X11/XF86keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace engine_test;

namespace
{

// calls and threads grow together, so index i of each describes the same callback.
struct Presses {
    std::mutex mutex;
    std::vector<std::pair<vyn_hotkey_id, bool>> calls;
    std::vector<std::thread::id> threads;

    void Add(vyn_hotkey_id id, bool pressed)
    {
        std::lock_guard lock(mutex);
        calls.emplace_back(id, pressed);
        threads.push_back(std::this_thread::get_id());
        // Wakes WaitFor so that it can check the new count.
        changed.notify_all();
    }
    size_t Count()
    {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    // Waits, within a bound, for the calls to reach `count`.
    bool WaitFor(size_t count)
    {
        std::unique_lock lock(mutex);
        // Bounded, so that a press that never comes fails the wait instead of hanging the test.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return calls.size() >= count; });
    }
    std::condition_variable changed;
};

// Checks that the hotkey handed in carries the id it was called with, then records the call in the
// Presses that data points to.
void record_press(void *data, vyn_hotkey_id id, vyn_hotkey_t *hotkey, bool pressed)
{
    EXPECT_EQ(vyn_hotkey_get_id(hotkey), id);
    static_cast<Presses *>(data)->Add(id, pressed);
}

vyn_key_combination_t combo(vyn_key_t key, uint32_t modifiers = 0)
{
    // Zero-initialised, so any field this helper does not set stays zero.
    vyn_key_combination_t c{};
    c.key = key;
    c.modifiers = modifiers;
    return c;
}

// Collects, in enumeration order, every binding whose hotkey is id. The callback returns true so
// that the enumeration goes on past each match.
std::vector<vyn_key_combination_t> bindings_of(vyn_hotkey_id id)
{
    struct Collect {
        vyn_hotkey_id id;
        std::vector<vyn_key_combination_t> combos;
    } collect{id, {}};
    vyn_enum_hotkey_bindings(
        [](void *data, size_t, vyn_hotkey_binding_t *binding) {
            auto *c = static_cast<Collect *>(data);
            if (vyn_hotkey_binding_get_hotkey_id(binding) == c->id)
                c->combos.push_back(vyn_hotkey_binding_get_key_combination(binding));
            return true;
        },
        &collect);
    return collect.combos;
}

// Order matters. Only key and modifiers are compared.
bool same(const std::vector<vyn_key_combination_t> &a, const std::vector<vyn_key_combination_t> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].key != b[i].key || a[i].modifiers != b[i].modifiers)
            return false;
    }
    return true;
}

void *read_key(calldata_t *cd)
{
    // Starts null; this is what is returned if calldata_get_data does not fill it.
    void *key = nullptr;
    calldata_get_data(cd, "key", &key, sizeof(key));
    return key;
}

class HotkeyTest : public EngineTest
{
};

} // namespace

// Both cases of a letter name one key; left and right modifiers name one key; both keypad symbols
// of the 7 key name NUM7; Return and keypad Enter stay distinct.
TEST_F(HotkeyTest, XKeySymbolsAreTheKeysTheyName)
{
    struct Case {
        uint32_t keysym;
        const char *name;
    } cases[] = {
        {XK_a, "VYN_KEY_A"},
        {XK_A, "VYN_KEY_A"},
        {XK_z, "VYN_KEY_Z"},
        {XK_Z, "VYN_KEY_Z"},
        {XK_0, "VYN_KEY_0"},
        {XK_9, "VYN_KEY_9"},
        {XK_space, "VYN_KEY_SPACE"},
        {XK_exclam, "VYN_KEY_EXCLAM"},
        {XK_at, "VYN_KEY_AT"},
        {XK_bracketleft, "VYN_KEY_BRACKETLEFT"},
        {XK_grave, "VYN_KEY_QUOTELEFT"},
        {XK_braceleft, "VYN_KEY_BRACELEFT"},
        {XK_asciitilde, "VYN_KEY_ASCIITILDE"},
        {XK_F1, "VYN_KEY_F1"},
        {XK_F6, "VYN_KEY_F6"},
        {XK_F12, "VYN_KEY_F12"},
        {XK_F35, "VYN_KEY_F35"},
        {XK_Shift_L, "VYN_KEY_SHIFT"},
        {XK_Shift_R, "VYN_KEY_SHIFT"},
        {XK_Control_L, "VYN_KEY_CONTROL"},
        {XK_Alt_R, "VYN_KEY_ALT"},
        {XK_Super_L, "VYN_KEY_META"},
        {XK_ISO_Level3_Shift, "VYN_KEY_ALTGR"},
        {XK_Caps_Lock, "VYN_KEY_CAPSLOCK"},
        {XK_Return, "VYN_KEY_RETURN"},
        {XK_KP_Enter, "VYN_KEY_ENTER"},
        {XK_Escape, "VYN_KEY_ESCAPE"},
        {XK_Delete, "VYN_KEY_DELETE"},
        {XK_Page_Down, "VYN_KEY_PAGEDOWN"},
        {XK_Left, "VYN_KEY_LEFT"},
        {XK_KP_7, "VYN_KEY_NUM7"},
        {XK_KP_Home, "VYN_KEY_NUM7"},
        {XK_KP_Decimal, "VYN_KEY_NUMPERIOD"},
        {XK_KP_Divide, "VYN_KEY_NUMSLASH"},
        {XF86XK_AudioRaiseVolume, "VYN_KEY_VK_VOLUME_UP"},
        {XF86XK_AudioPlay, "VYN_KEY_VK_MEDIA_PLAY_PAUSE"},
    };
    // The failing key symbol is printed in hex so that the case can be found.
    for (const Case &c : cases)
        EXPECT_STREQ(vyn_key_to_name(vyn_key_from_x_keysym(c.keysym)), c.name) << std::hex << c.keysym;

    /* Symbols of no key: none of them is taken for another key. */
    for (uint32_t keysym : {0u, uint32_t(XK_Multi_key), uint32_t(XK_eacute), uint32_t(XK_dead_grave), 0x1000000u})
        EXPECT_EQ(vyn_key_from_x_keysym(keysym), VYN_KEY_NONE) << std::hex << keysym;
}

TEST_F(HotkeyTest, KeyNamesNumbersAndNativeCodes)
{
    // Pins the numbers of two mouse keys and the native codes of a few keys, including an
    // out-of-range code that maps to no key.
    EXPECT_EQ((int)VYN_KEY_MOUSE3, 435);
    EXPECT_EQ((int)VYN_KEY_MOUSE27, 459);
    EXPECT_EQ(vyn_key_from_virtual_key(57), VYN_KEY_CAPSLOCK);
    EXPECT_EQ(vyn_key_from_virtual_key(0x00), VYN_KEY_A);
    EXPECT_EQ(vyn_key_from_virtual_key(9999), VYN_KEY_NONE);

    /* Every key's name reads back as the key; every native code maps to a
     * key whose code is that code. */
    for (int key = 1; key < VYN_KEY_LAST_VALUE; key++) {
        const char *name = vyn_key_to_name((vyn_key_t)key);
        // A key with an empty name is not checked here.
        if (!*name)
            continue;
        EXPECT_EQ(strncmp(name, "VYN_KEY_", 8), 0) << name;
        EXPECT_EQ(vyn_key_from_name(name), (vyn_key_t)key) << name;
        int code = vyn_key_to_virtual_key((vyn_key_t)key);
        // A negative code means the key has no native code, so only keys that have one are
        // round-tripped.
        if (code >= 0)
            EXPECT_EQ(vyn_key_from_virtual_key(code), (vyn_key_t)key) << name;
    }
    // Names as they are written out convert to a key and back to the same text.
    const char *written[] = {"VYN_KEY_NUM0", "VYN_KEY_F1",          "VYN_KEY_ASCIITILDE",
                             "VYN_KEY_PLUS", "VYN_KEY_BRACKETLEFT", "VYN_KEY_MOUSE3"};
    for (const char *name : written)
        EXPECT_STREQ(vyn_key_to_name(vyn_key_from_name(name)), name);
    EXPECT_EQ(vyn_key_from_name("VYN_KEY_NOPE"), VYN_KEY_NONE);
    // A null name gives no key rather than being read.
    EXPECT_EQ(vyn_key_from_name(nullptr), VYN_KEY_NONE);
}

TEST_F(HotkeyTest, CombinationTextUsesTheTranslations)
{
    // Only these three translations are set. The Insert case below shows that a key with no
    // translation set uses its own text.
    struct vyn_hotkeys_translations t = {};
    t.del = "Entf";
    t.mouse_num = "Maustaste %1";
    t.apple_keypad_num = "Ziffernblock %1";
    // Mouse and keypad translations place the key's number where %1 stands. A combination of
    // modifiers only gives the modifiers' text alone.
    vyn_hotkeys_set_translations_s(&t, sizeof(t));

    const struct {
        vyn_key_combination_t combo;
        const char *text;
    } cases[] = {
        {combo(VYN_KEY_A), "A"},
        {combo(VYN_KEY_DELETE), "Entf"},
        {combo(VYN_KEY_MOUSE3), "Maustaste 3"},
        {combo(VYN_KEY_NUM7), "Ziffernblock 7"},
        {combo(VYN_KEY_F5, INTERACT_CONTROL_KEY | INTERACT_SHIFT_KEY), "\xE2\x8C\x83\xE2\x87\xA7"
                                                                       "F5"},
        {combo(VYN_KEY_NONE, INTERACT_COMMAND_KEY), "\xE2\x8C\x98"},
        {combo(VYN_KEY_INSERT), "Insert"},
    };
    for (const auto &c : cases) {
        // Zero-initialised so that the string starts empty; it is freed after each case.
        struct dstr str = {};
        vyn_key_combination_to_str(c.combo, &str);
        EXPECT_STREQ(str.array, c.text);
        dstr_free(&str);
    }
}

// The signal must be raised inside vyn_hotkey_load_bindings, on the thread that called it, and
// must carry the hotkey being loaded. One load of three combinations gives exactly one signal.
TEST_F(HotkeyTest, LoadBindingsSignalsSynchronouslyOnTheCallingThread)
{
    Presses presses;
    vyn_hotkey_id id = vyn_hotkey_register_frontend("VYNBasic.StartStreaming", "Start", record_press, &presses);
    ASSERT_NE(id, VYN_INVALID_HOTKEY_ID);

    std::atomic<vyn_hotkey_id> seen_inside{VYN_INVALID_HOTKEY_ID};
    std::atomic<bool> in_call{false};
    SignalRecorder changed(vyn_get_signal_handler(), "hotkey_bindings_changed", [&](calldata_t *cd, Recorded &rec) {
        rec.pointer = read_key(cd);
        // in_call is true only while the worker is inside the load, so a true flag shows the
        // signal came before the call returned.
        rec.flag = in_call;
        seen_inside = vyn_hotkey_get_id(static_cast<vyn_hotkey_t *>(rec.pointer));
    });

    vyn_key_combination_t combos[] = {combo(VYN_KEY_S, INTERACT_CONTROL_KEY), {}, combo(VYN_KEY_MOUSE4)};
    // RunOnWorker returns the worker's thread id, which is compared with the thread the signal was
    // recorded on.
    std::thread::id worker = RunOnWorker([&] {
        in_call = true;
        vyn_hotkey_load_bindings(id, combos, 3);
        in_call = false;
    });
    ASSERT_EQ(changed.Count(), 1u);
    EXPECT_TRUE(changed.At(0).flag) << "raised after the call returned";
    EXPECT_EQ(changed.At(0).thread, worker);
    EXPECT_EQ(seen_inside.load(), id);
    /* The empty combination is not a binding. */
    EXPECT_TRUE(same(bindings_of(id), {combos[0], combos[2]}));
}

TEST_F(HotkeyTest, SavedBindingsLoadBackAsTheSameCombinations)
{
    Presses presses;
    vyn_hotkey_id a = vyn_hotkey_register_frontend("a", "A", record_press, &presses);
    vyn_hotkey_id b = vyn_hotkey_register_frontend("b", "B", record_press, &presses);
    // A combination with Shift and no key is kept as a binding, unlike the all-empty combination
    // in the test above.
    std::vector<vyn_key_combination_t> combos = {
        combo(VYN_KEY_A),
        combo(VYN_KEY_F12, INTERACT_SHIFT_KEY | INTERACT_CONTROL_KEY | INTERACT_ALT_KEY | INTERACT_COMMAND_KEY),
        combo(VYN_KEY_MOUSE5, INTERACT_ALT_KEY),
        combo(VYN_KEY_NONE, INTERACT_SHIFT_KEY),
        combo(VYN_KEY_NUMASTERISK),
    };
    vyn_hotkey_load_bindings(a, combos.data(), combos.size());

    /* Through the text a profile stores: {"bindings": [...]}. */
    vyn_data_array_t *saved = vyn_hotkey_save(a);
    /* Every binding object carries the key and all four modifiers, false
     * where one is off. */
    ASSERT_EQ(vyn_data_array_count(saved), combos.size());
    for (size_t i = 0; i < combos.size(); i++) {
        // Each item from vyn_data_array_item is released by its holder at the end of the
        // iteration.
        VYNDataAutoRelease item = vyn_data_array_item(saved, i);
        EXPECT_STREQ(vyn_data_get_string(item, "key"), vyn_key_to_name(combos[i].key)) << i;
        const struct {
            const char *name;
            uint32_t bit;
        } modifiers[] = {{"shift", INTERACT_SHIFT_KEY},
                         {"control", INTERACT_CONTROL_KEY},
                         {"alt", INTERACT_ALT_KEY},
                         {"command", INTERACT_COMMAND_KEY}};
        for (const auto &m : modifiers) {
            // The modifier has to be written even when it is off.
            EXPECT_TRUE(vyn_data_has_user_value(item, m.name)) << i << " " << m.name;
            EXPECT_EQ(vyn_data_get_bool(item, m.name), (combos[i].modifiers & m.bit) != 0) << i << " " << m.name;
        }
    }
    vyn_data_t *wrapper = vyn_data_create();
    vyn_data_set_array(wrapper, "bindings", saved);
    std::string json = vyn_data_get_json(wrapper);
    vyn_data_release(wrapper);
    vyn_data_array_release(saved);
    EXPECT_NE(json.find("\"VYN_KEY_F12\""), std::string::npos) << json;

    vyn_data_t *parsed = vyn_data_create_from_json(json.c_str());
    vyn_data_array_t *bindings = vyn_data_get_array(parsed, "bindings");
    // Loading into b, a different hotkey, shows that the bindings come from the parsed text, not
    // from a.
    vyn_hotkey_load(b, bindings);
    EXPECT_TRUE(same(bindings_of(b), combos));

    /* A null array leaves the hotkey unbound; unknown key names are no
     * binding; files of earlier versions, which left out the modifiers
     * that are off, load as before. */
    vyn_hotkey_load(b, nullptr);
    EXPECT_TRUE(bindings_of(b).empty());
    // The entry with an unknown key name is dropped. The Q entry names only alt, so shift, control
    // and command are read as off.
    vyn_data_t *odd =
        vyn_data_create_from_json(R"({"bindings":[{"key":"VYN_KEY_WHAT"},{"key":"VYN_KEY_Q","alt":true}]})");
    vyn_data_array_t *odd_bindings = vyn_data_get_array(odd, "bindings");
    vyn_hotkey_load(b, odd_bindings);
    EXPECT_TRUE(same(bindings_of(b), {combo(VYN_KEY_Q, INTERACT_ALT_KEY)}));

    vyn_data_array_release(odd_bindings);
    vyn_data_release(odd);
    vyn_data_array_release(bindings);
    vyn_data_release(parsed);
}

// A binding matches only with exactly its modifiers. A hotkey with two bindings presses on the
// first bound key held and releases only when the last one is let go, with one callback call for
// each.
TEST_F(HotkeyTest, InjectedEventsPressAndReleaseBoundHotkeys)
{
    Presses presses;
    vyn_hotkey_id id = vyn_hotkey_register_frontend("h", "H", record_press, &presses);
    vyn_key_combination_t bound[] = {combo(VYN_KEY_R, INTERACT_CONTROL_KEY), combo(VYN_KEY_MOUSE3)};
    vyn_hotkey_load_bindings(id, bound, 2);

    const struct {
        vyn_key_combination_t event;
        bool pressed;
        size_t calls_after;
        const char *what;
    } steps[] = {
        {combo(VYN_KEY_R), true, 0, "plain R does not match control+R"},
        {combo(VYN_KEY_R), false, 0, "releasing unbound R does nothing"},
        {combo(VYN_KEY_R, INTERACT_CONTROL_KEY | INTERACT_SHIFT_KEY), true, 0, "extra modifiers do not match"},
        {combo(VYN_KEY_R, INTERACT_CONTROL_KEY), true, 1, "control+R presses"},
        {combo(VYN_KEY_R, INTERACT_CONTROL_KEY), true, 1, "a repeated press is no new press"},
        {combo(VYN_KEY_MOUSE3), true, 1, "a second binding held adds no press"},
        {combo(VYN_KEY_R), false, 1, "the hotkey stays down while the mouse key is held"},
        {combo(VYN_KEY_MOUSE3), false, 2, "the last binding released releases"},
    };
    // Each count is checked right after its injection, so the test expects the callback to run
    // within vyn_hotkey_inject_event.
    for (const auto &step : steps) {
        vyn_hotkey_inject_event(step.event, step.pressed);
        EXPECT_EQ(presses.Count(), step.calls_after) << step.what;
    }
    // The first call is the press and the second the release.
    EXPECT_TRUE(presses.calls[0].second);
    EXPECT_FALSE(presses.calls[1].second);

    /* With background presses off, presses are ignored. */
    vyn_hotkey_enable_background_press(false);
    vyn_hotkey_inject_event(combo(VYN_KEY_MOUSE3), true);
    EXPECT_EQ(presses.Count(), 2u);
    vyn_hotkey_enable_background_press(true);
    vyn_hotkey_inject_event(combo(VYN_KEY_MOUSE3), true);
    EXPECT_EQ(presses.Count(), 3u);
}

// Keys pressed on the X server press hotkeys through the hotkey thread
// while a window of another client has the focus, with the modifiers held
// there; a key without the bound modifier presses nothing.
TEST_F(HotkeyTest, KeysOfTheXServerPressHotkeysWhileAnotherClientHasTheFocus)
{
    // The test is skipped where no X display is set.
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    vyn_test::XScreenLock screen;
    vyn_test::XKeyboard keyboard;
    ASSERT_TRUE(keyboard.Available());

    // Another client's window with the keyboard focus.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    // The window is 200 by 100 on the first screen's root. The client takes the input focus, so
    // the engine's connection is not the focused client.
    xcb_screen_t *xscreen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    xcb_window_t window = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, window, xscreen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, xscreen->root_visual, 0, nullptr);
    xcb_map_window(other, window);
    xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    // Waiting for a reply means the server has handled the requests sent before it; the reply
    // itself is freed unread.
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));

    Presses plain, shifted;
    vyn_hotkey_id f7 = vyn_hotkey_register_frontend("f7", "F7", record_press, &plain);
    vyn_hotkey_id shiftF5 = vyn_hotkey_register_frontend("shift+f5", "Shift+F5", record_press, &shifted);
    vyn_key_combination_t f7Binding = combo(VYN_KEY_F7);
    vyn_key_combination_t shiftF5Binding = combo(VYN_KEY_F5, INTERACT_SHIFT_KEY);
    vyn_hotkey_load_bindings(f7, &f7Binding, 1);
    vyn_hotkey_load_bindings(shiftF5, &shiftF5Binding, 1);

    // The engine reads the keyboard through a connection of its own program.
    xcb_connection_t *program = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(program));
    // From here the engine reads the keyboard through this connection.
    vyn_hotkeys_set_x11_connection(program);

    // Held until the hotkey is seen, as a hand holds a key: the thread looks
    // at the keys every few milliseconds.
    auto hold = [&](std::initializer_list<uint32_t> keysyms, Presses &presses, size_t count) {
        std::vector<xcb_keycode_t> codes;
        for (uint32_t keysym : keysyms) {
            codes.push_back(keyboard.KeyCode(keysym));
            EXPECT_TRUE(keyboard.Press(codes.back()));
        }
        EXPECT_TRUE(presses.WaitFor(count)) << "no press";
        // Released in reverse order, so modifiers are let go after the keys they modify.
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            EXPECT_TRUE(keyboard.Release(*code));
        EXPECT_TRUE(presses.WaitFor(count + 1)) << "no release";
    };

    hold({XK_F7}, plain, 1);
    hold({XK_Shift_L, XK_F5}, shifted, 1);
    // F5 alone is not Shift+F5: held down before F7, it was seen once F7 is.
    hold({XK_F5, XK_F7}, plain, 3);

    // The engine is handed a null connection before the checks, and before this connection is
    // disconnected at the end.
    vyn_hotkeys_set_x11_connection(nullptr);
    ASSERT_EQ(plain.Count(), 4u);
    // Two presses and two releases of F7. Shift+F5 has only its own pair of calls: holding F5
    // without Shift added none.
    EXPECT_TRUE(plain.calls[0].second && !plain.calls[1].second && plain.calls[2].second && !plain.calls[3].second);
    ASSERT_EQ(shifted.Count(), 2u);
    EXPECT_TRUE(shifted.calls[0].second);
    EXPECT_FALSE(shifted.calls[1].second);

    xcb_disconnect(program);
    xcb_disconnect(other);
}

// With rerouting on, a press found by the engine goes only to the routing function.
// vyn_hotkey_trigger_routed_callback then runs the hotkey's own callback on whichever thread calls
// it.
TEST_F(HotkeyTest, ReroutedPressesRunOnTheThreadThatTriggersThem)
{
    Presses presses;
    vyn_hotkey_id id = vyn_hotkey_register_frontend("h", "H", record_press, &presses);
    vyn_key_combination_t bound = combo(VYN_KEY_F1);
    vyn_hotkey_load_bindings(id, &bound, 1);

    struct Routed {
        std::vector<std::pair<vyn_hotkey_id, bool>> calls;
    } routed;
    vyn_hotkey_enable_callback_rerouting(true);
    vyn_hotkey_set_callback_routing_func(
        [](void *data, vyn_hotkey_id hid, bool pressed) {
            static_cast<Routed *>(data)->calls.emplace_back(hid, pressed);
        },
        &routed);

    /* The press found on another thread reaches only the routing function. */
    RunOnWorker([&] { vyn_hotkey_inject_event(bound, true); });
    ASSERT_EQ(routed.calls.size(), 1u);
    EXPECT_EQ(routed.calls[0].first, id);
    EXPECT_EQ(presses.Count(), 0u);

    /* The front end's thread then runs the hotkey's own callback. */
    std::thread::id gui = RunOnWorker([&] { vyn_hotkey_trigger_routed_callback(id, true); });
    ASSERT_EQ(presses.Count(), 1u);
    // The callback ran on the thread that called the trigger, whose id RunOnWorker returned.
    EXPECT_EQ(presses.threads[0], gui);

    // Rerouting stays on with no routing function set, so this release reaches neither the routing
    // function nor the hotkey's callback.
    vyn_hotkey_set_callback_routing_func(nullptr, nullptr);
    vyn_hotkey_inject_event(bound, false);
    EXPECT_EQ(routed.calls.size(), 1u);
    EXPECT_EQ(presses.Count(), 1u);
}

// While one thread presses and releases B without pause, the main thread rebinds the hotkey 50
// times through vyn_hotkey_update_atomic, alternating C (even rounds) and B (odd rounds). Each
// rebinding raises one bindings-changed signal.
TEST_F(HotkeyTest, AtomicUpdateMayLoadBindingsWhileAnotherThreadInjects)
{
    Presses presses;
    vyn_hotkey_id id = vyn_hotkey_register_frontend("h", "H", record_press, &presses);
    SignalRecorder changed(vyn_get_signal_handler(), "hotkey_bindings_changed");

    std::atomic<bool> stop{false};
    std::thread injector([&] {
        while (!stop) {
            vyn_hotkey_inject_event(combo(VYN_KEY_B), true);
            vyn_hotkey_inject_event(combo(VYN_KEY_B), false);
        }
    });
    struct Update {
        vyn_hotkey_id id;
        int round;
    };
    for (int round = 0; round < 50; round++) {
        // update goes out of scope at the end of the round, so the update function has to run
        // within vyn_hotkey_update_atomic.
        Update update{id, round};
        vyn_hotkey_update_atomic(
            [](void *data) {
                auto *u = static_cast<Update *>(data);
                vyn_key_combination_t c = combo(u->round % 2 ? VYN_KEY_B : VYN_KEY_C);
                vyn_hotkey_load_bindings(u->id, &c, 1);
            },
            &update);
    }
    // The injector is joined before the calls are read, so no press arrives during the count
    // below.
    stop = true;
    injector.join();
    EXPECT_EQ(changed.Count(), 50u);
    /* Every press found its release. */
    std::lock_guard lock(presses.mutex);
    size_t down = 0;
    for (const auto &call : presses.calls)
        down += call.second ? 1 : 0;
    // The number of releases (all calls minus presses) may not exceed the number of presses.
    EXPECT_LE(presses.calls.size() - down, down);
}

namespace
{

// Shared by both halves of the pair: streaming decides which half acts.
struct PairState {
    int starts = 0;
    int stops = 0;
    bool streaming = false;
};

// Acts only on a press while not streaming, and returns whether it acted.
bool start_cb(void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed)
{
    auto *s = static_cast<PairState *>(data);
    if (!pressed || s->streaming)
        return false;
    s->starts++;
    s->streaming = true;
    return true;
}

// Acts only on a press while streaming, and returns whether it acted.
bool stop_cb(void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed)
{
    auto *s = static_cast<PairState *>(data);
    if (!pressed || !s->streaming)
        return false;
    s->stops++;
    s->streaming = false;
    return true;
}

} // namespace

TEST_F(HotkeyTest, PairsKnowTheirPartnerAndBlockTheOtherHalfWhileHeld)
{
    PairState state;
    vyn_hotkey_pair_id pair = vyn_hotkey_pair_register_frontend(
        "VYNBasic.StartStreaming", "Start", "VYNBasic.StopStreaming", "Stop", start_cb, stop_cb, &state, &state);
    ASSERT_NE(pair, VYN_INVALID_HOTKEY_PAIR_ID);
    vyn_hotkey_id start_id, stop_id;
    ASSERT_TRUE(vyn_hotkey_pair_get_ids(pair, &start_id, &stop_id));

    struct Found {
        vyn_hotkey_id start, stop;
        std::string names;
        vyn_hotkey_id partner_of_start = 0;
        // The type starts at -1, so the check below fails if the start hotkey is never enumerated.
        int type = -1;
    } found{start_id, stop_id, "", 0, -1};
    vyn_enum_hotkeys(
        [](void *data, vyn_hotkey_id hid, vyn_hotkey_t *key) {
            auto *f = static_cast<Found *>(data);
            f->names += std::string(vyn_hotkey_get_name(key)) + ";";
            if (hid == f->start) {
                f->partner_of_start = vyn_hotkey_get_pair_partner_id(key);
                f->type = vyn_hotkey_get_registerer_type(key);
                EXPECT_EQ(vyn_hotkey_get_registerer(key), nullptr);
            }
            return true;
        },
        &found);
    // Both halves are listed, start first, each under the name it was registered with.
    EXPECT_EQ(found.names, "VYNBasic.StartStreaming;VYNBasic.StopStreaming;");
    EXPECT_EQ(found.partner_of_start, stop_id);
    EXPECT_EQ(found.type, VYN_HOTKEY_REGISTERER_FRONTEND);

    /* Both halves on the same key: the start acts and holds the key, so the
     * stop half does nothing until the key is released. */
    vyn_key_combination_t key = combo(VYN_KEY_F9);
    vyn_hotkey_load_bindings(start_id, &key, 1);
    vyn_hotkey_load_bindings(stop_id, &key, 1);
    vyn_hotkey_inject_event(key, true);
    EXPECT_EQ(state.starts, 1);
    EXPECT_EQ(state.stops, 0);
    // Released and pressed again, the start half now declines because streaming is already set,
    // and the stop half acts.
    vyn_hotkey_inject_event(key, false);
    vyn_hotkey_inject_event(key, true);
    EXPECT_EQ(state.stops, 1);

    /* Unregistering announces each hotkey while it is still listed. */
    SignalRecorder unregistered(vyn_get_signal_handler(), "hotkey_unregister", [](calldata_t *cd, Recorded &rec) {
        struct Probe {
            void *key;
            bool listed = false;
        } probe{read_key(cd)};
        vyn_enum_hotkeys(
            [](void *data, vyn_hotkey_id, vyn_hotkey_t *k) {
                auto *p = static_cast<Probe *>(data);
                p->listed |= k == p->key;
                return true;
            },
            &probe);
        rec.flag = probe.listed;
    });
    vyn_hotkey_pair_unregister(pair);
    // One signal for each half of the pair.
    ASSERT_EQ(unregistered.Count(), 2u);
    EXPECT_TRUE(unregistered.At(0).flag);
    EXPECT_TRUE(unregistered.At(1).flag);
    EXPECT_TRUE(bindings_of(start_id).empty());
    // Once unregistered, the pair id no longer resolves; null out-pointers are passed because no
    // ids are wanted.
    EXPECT_FALSE(vyn_hotkey_pair_get_ids(pair, nullptr, nullptr));
}

TEST_F(HotkeyTest, SourceHotkeysSaveWithTheSourceAndGoAwayWithIt)
{
    vyn_source_t *mic = vyn_source_create(kInput, "Mic", nullptr, nullptr);
    ASSERT_NE(mic, nullptr);
    // Every created source here is expected to have a mute/unmute pair; the record saved below
    // carries its bindings.
    vyn_hotkey_pair_id mute_pair = mic->mute_unmute_key;
    vyn_hotkey_id mute_id, unmute_id;
    ASSERT_TRUE(vyn_hotkey_pair_get_ids(mute_pair, &mute_id, &unmute_id));

    /* The registerer is a weak reference to the source. */
    struct Check {
        vyn_hotkey_id id;
        vyn_source_t *source;
        bool ok = false;
    } check{mute_id, mic};
    vyn_enum_hotkeys(
        [](void *data, vyn_hotkey_id hid, vyn_hotkey_t *key) {
            auto *c = static_cast<Check *>(data);
            if (hid != c->id)
                return true;
            vyn_source_t *resolved =
                vyn_weak_source_get_source(static_cast<vyn_weak_source_t *>(vyn_hotkey_get_registerer(key)));
            c->ok = resolved == c->source && vyn_hotkey_get_registerer_type(key) == VYN_HOTKEY_REGISTERER_SOURCE &&
                    strcmp(vyn_hotkey_get_name(key), "libvyn.mute") == 0;
            // The source from the weak reference is a new reference and is released here.
            // Returning false ends the enumeration once the hotkey is found.
            vyn_source_release(resolved);
            return false;
        },
        &check);
    EXPECT_TRUE(check.ok);

    /* Bindings travel in the saved record and come back with the source. */
    vyn_key_combination_t key = combo(VYN_KEY_M, INTERACT_ALT_KEY);
    vyn_hotkey_load_bindings(mute_id, &key, 1);
    vyn_data_t *record = vyn_save_source(mic);
    vyn_source_remove(mic);
    vyn_source_release(mic);
    // Runs the destroy queue until vyn_wait_for_destroy_queue returns false, so that the removed
    // source and its hotkeys are gone before the check.
    while (vyn_wait_for_destroy_queue()) {
    }
    EXPECT_TRUE(bindings_of(mute_id).empty()) << "hotkeys outlived their source";

    // The loaded source registers new hotkeys and takes their bindings from the record.
    vyn_source_t *again = vyn_load_source(record);
    ASSERT_NE(again, nullptr);
    vyn_hotkey_id again_mute;
    // Only the mute id is wanted, so the unmute out-pointer is null.
    ASSERT_TRUE(vyn_hotkey_pair_get_ids(again->mute_unmute_key, &again_mute, nullptr));
    EXPECT_TRUE(same(bindings_of(again_mute), {key}));

    /* The mute hotkey mutes. */
    vyn_hotkey_inject_event(key, true);
    EXPECT_TRUE(vyn_source_muted(again));
    vyn_hotkey_inject_event(key, false);

    vyn_source_release(again);
    vyn_data_release(record);
}

namespace
{

/* A filter of sound: what it changes is its parent's sound, which the parent's
 * own hotkeys mute. */
constexpr const char *kAudioFilter = "test_audio_filter";

// A filter type with audio output and no audio or video callbacks. Its data is the source pointer,
// and destroying it does nothing.
void RegisterAudioFilter()
{
    vyn_source_info info{};
    info.id = kAudioFilter;
    info.type = VYN_SOURCE_TYPE_FILTER;
    info.output_flags = VYN_SOURCE_AUDIO;
    info.get_name = [](void *) { return "Audio filter"; };
    info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    info.destroy = [](void *) {};
    vyn_register_source(&info);
}

/* The names of the hotkeys the source registered, sorted. */
std::vector<std::string> hotkey_names_of(vyn_source_t *source)
{
    struct Collect {
        vyn_source_t *source;
        std::vector<std::string> names;
    } collect{source, {}};
    vyn_enum_hotkeys(
        [](void *data, vyn_hotkey_id, vyn_hotkey_t *key) {
            auto *c = static_cast<Collect *>(data);
            if (vyn_hotkey_get_registerer_type(key) != VYN_HOTKEY_REGISTERER_SOURCE)
                return true;
            vyn_source_t *owner =
                vyn_weak_source_get_source(static_cast<vyn_weak_source_t *>(vyn_hotkey_get_registerer(key)));
            if (owner == c->source)
                c->names.emplace_back(vyn_hotkey_get_name(key));
            vyn_source_release(owner);
            return true;
        },
        &collect);
    std::sort(collect.names.begin(), collect.names.end());
    return collect.names;
}

// Kept in sorted order, so that it compares equal with what hotkey_names_of returns.
const std::vector<std::string> kAudioHotkeys = {"libvyn.mute", "libvyn.push-to-mute", "libvyn.push-to-talk",
                                                "libvyn.unmute"};

/* The saved record of the source's filter of that name. */
vyn_data_t *saved_filter(vyn_data_t *source_record, const char *name)
{
    vyn_data_array_t *filters = vyn_data_get_array(source_record, "filters");
    vyn_data_t *found = nullptr;
    for (size_t i = 0; !found && i < vyn_data_array_count(filters); i++) {
        vyn_data_t *filter = vyn_data_array_item(filters, i);
        if (strcmp(vyn_data_get_string(filter, "name"), name) == 0)
            found = filter;
        else
            vyn_data_release(filter);
    }
    vyn_data_array_release(filters);
    return found;
}

} // namespace

// The microphone registers all four sound hotkeys. The filter on it registers none, and its hotkey
// ids stay invalid.
TEST_F(HotkeyTest, MuteAndPushToTalkBelongToSourcesOfTheirOwnSoundNotToFilters)
{
    RegisterAudioFilter();
    vyn_source_t *mic = vyn_source_create(kInput, "Mic", nullptr, nullptr);
    vyn_source_t *gain = vyn_source_create(kAudioFilter, "Gain", nullptr, nullptr);
    vyn_source_filter_add(mic, gain);

    EXPECT_EQ(hotkey_names_of(mic), kAudioHotkeys);
    EXPECT_TRUE(hotkey_names_of(gain).empty());
    EXPECT_EQ(gain->mute_unmute_key, VYN_INVALID_HOTKEY_PAIR_ID);
    EXPECT_EQ(gain->push_to_mute_key, VYN_INVALID_HOTKEY_ID);
    EXPECT_EQ(gain->push_to_talk_key, VYN_INVALID_HOTKEY_ID);

    /* The filter's record holds no hotkeys; its parent's holds its own. */
    vyn_data_t *record = vyn_save_source(mic);
    vyn_data_t *filter_record = saved_filter(record, "Gain");
    ASSERT_NE(filter_record, nullptr);
    // No hotkeys key is saved for the filter at all, not even an empty one.
    EXPECT_FALSE(vyn_data_has_user_value(filter_record, "hotkeys"));
    vyn_data_t *hotkeys = vyn_data_get_obj(record, "hotkeys");
    for (const std::string &name : kAudioHotkeys)
        EXPECT_TRUE(vyn_data_has_user_value(hotkeys, name.c_str())) << name;
    vyn_data_release(hotkeys);
    vyn_data_release(filter_record);
    vyn_data_release(record);

    vyn_source_release(gain);
    vyn_source_release(mic);
}

// The collection file gives the Mic audio filters that carry mute and push-to-talk keys. Loading
// keeps the filters' settings and state but drops those keys, and the Mic's own binding still
// mutes it.
TEST_F(HotkeyTest, ACollectionWhoseAudioFiltersHoldMuteKeysLoadsAndDropsThem)
{
    RegisterAudioFilter();
    std::string path =
        std::string(vyn_test::Location("VYN_ENGINE_TEST_DATA_DIR")) + "/collections/audio-filter-hotkeys.json";
    vyn_data_t *collection = vyn_data_create_from_json_file(path.c_str());
    ASSERT_NE(collection, nullptr) << path;
    vyn_data_array_t *sources = vyn_data_get_array(collection, "sources");
    /* The loader lets go of what it built: the test holds the source. */
    vyn_source_t *mic = nullptr;
    vyn_load_sources(
        sources,
        [](void *data, vyn_source_t *source) {
            // data is the address of mic. The matching source gets a reference of its own, which
            // the test releases at the end.
            if (strcmp(vyn_source_get_name(source), "Mic") == 0)
                *static_cast<vyn_source_t **>(data) = vyn_source_get_ref(source);
        },
        &mic);
    vyn_data_array_release(sources);
    vyn_data_release(collection);
    ASSERT_NE(mic, nullptr);
    // Both filters are released at the end of the test.
    vyn_source_t *gain = vyn_source_get_filter_by_name(mic, "Gain");
    vyn_source_t *gate = vyn_source_get_filter_by_name(mic, "Gate");
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(gate, nullptr);

    /* The filters load whole, without hotkeys; the source keeps its own
     * binding, and the key mutes it. */
    vyn_data_t *settings = vyn_source_get_settings(gain);
    EXPECT_DOUBLE_EQ(vyn_data_get_double(settings, "db"), 6.0);
    vyn_data_release(settings);
    EXPECT_FALSE(vyn_source_enabled(gate));
    EXPECT_TRUE(hotkey_names_of(gain).empty());
    EXPECT_TRUE(hotkey_names_of(gate).empty());
    EXPECT_EQ(hotkey_names_of(mic), kAudioHotkeys);
    vyn_hotkey_id mute_id;
    ASSERT_TRUE(vyn_hotkey_pair_get_ids(mic->mute_unmute_key, &mute_id, nullptr));
    vyn_key_combination_t alt_m = combo(VYN_KEY_M, INTERACT_ALT_KEY);
    EXPECT_TRUE(same(bindings_of(mute_id), {alt_m}));
    vyn_hotkey_inject_event(alt_m, true);
    EXPECT_TRUE(vyn_source_muted(mic));
    vyn_hotkey_inject_event(alt_m, false);

    /* Saved again, the filters hold no mute or push-to-talk keys; a key of
     * another kind is kept. */
    vyn_data_t *record = vyn_save_source(mic);
    vyn_data_t *gain_record = saved_filter(record, "Gain");
    vyn_data_t *gate_record = saved_filter(record, "Gate");
    ASSERT_NE(gain_record, nullptr);
    ASSERT_NE(gate_record, nullptr);
    EXPECT_FALSE(vyn_data_has_user_value(gain_record, "hotkeys"));
    vyn_data_t *gate_hotkeys = vyn_data_get_obj(gate_record, "hotkeys");
    // gate.toggle is not one of the sound hotkeys, so the Gate filter keeps it on saving.
    EXPECT_TRUE(vyn_data_has_user_value(gate_hotkeys, "gate.toggle"));
    for (const std::string &name : kAudioHotkeys)
        EXPECT_FALSE(vyn_data_has_user_value(gate_hotkeys, name.c_str())) << name;
    vyn_data_release(gate_hotkeys);
    vyn_data_release(gate_record);
    vyn_data_release(gain_record);
    vyn_data_release(record);

    vyn_source_release(gate);
    vyn_source_release(gain);
    // mic is removed before its last reference is released.
    vyn_source_remove(mic);
    vyn_source_release(mic);
}
