/* The hotkey thread: it reads the keyboard of the window server every 25 ms,
 * as the Mac's global key state is read, so that bound keys act while
 * another application has the focus. A key that went down or up between two
 * looks is handed on as vyn_hotkey_inject_event hands on the keys the
 * program's own windows see; those windows hand their keys on too, and a
 * binding already down stays down, so a key is never pressed twice. Keys
 * held when reading starts count from their next press. */

#include <core/vyn-hotkey.h>
#include <core/vyn-internal.h>
#include <util/base.h>
#include <util/threading.h>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

constexpr auto poll_interval = std::chrono::milliseconds(25);

struct KeyboardReader {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool stop = false;
};

KeyboardReader &reader()
{
    static KeyboardReader *r = new KeyboardReader();
    return *r;
}

/* The server's table of key symbols by key code. */
struct KeyMap {
    xcb_keycode_t min_code = 0;
    int per_code = 0;
    std::vector<xcb_keysym_t> syms;

    xcb_keysym_t sym(xcb_keycode_t code, int column) const
    {
        if (code < min_code || column >= per_code)
            return 0;
        size_t at = size_t(code - min_code) * size_t(per_code) + size_t(column);
        return at < syms.size() ? syms[at] : 0;
    }
};

/* Read again at every change of the keys held: a change of the keyboard
 * layout shows at the next key. */
bool read_key_map(xcb_connection_t *connection, KeyMap &map)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&free)> reply(
        xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count),
                                       nullptr),
        &free);
    if (!reply)
        return false;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    map.min_code = setup->min_keycode;
    map.per_code = reply->keysyms_per_keycode;
    map.syms.assign(syms, syms + length);
    return true;
}

/* The modifier a key is, as the program's windows report it: their Control
 * (the Mac's Command key) is the command modifier, their Meta (the logo key)
 * the control modifier. */
uint32_t modifier_of(xcb_keysym_t sym)
{
    switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return INTERACT_SHIFT_KEY;
    case XK_Control_L:
    case XK_Control_R:
        return INTERACT_COMMAND_KEY;
    case XK_Super_L:
    case XK_Super_R:
        return INTERACT_CONTROL_KEY;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return INTERACT_ALT_KEY;
    default:
        return 0;
    }
}

using Keys = std::array<uint8_t, 32>;

bool held(const Keys &keys, int code)
{
    return (keys[size_t(code) / 8] >> (code % 8)) & 1;
}

bool query_keys(xcb_connection_t *connection, Keys &keys)
{
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&free)> reply(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr), &free);
    if (!reply)
        return false;
    memcpy(keys.data(), reply->keys, keys.size());
    return true;
}

/* `shown`: the keys held when reading started. */
void read_keyboard(xcb_connection_t *connection, Keys shown)
{
    KeyboardReader &r = reader();
    KeyMap map;
    uint32_t modifiers = 0;
    /* The key each held code pressed, so that its release lets go of the
     * same key whatever the modifiers are by then. */
    std::array<vyn_key_t, 256> pressed{};

    for (;;) {
        {
            std::unique_lock lock(r.mutex);
            if (r.wake.wait_for(lock, poll_interval, [&r] { return r.stop; }))
                return;
        }

        Keys keys;
        if (!query_keys(connection, keys)) {
            if (xcb_connection_has_error(connection)) {
                blog(LOG_WARNING, "Hotkeys: the window server's keyboard can no longer be read");
                return;
            }
            continue;
        }
        if (keys == shown || !read_key_map(connection, map))
            continue;

        uint32_t now = 0;
        for (int code = map.min_code; code < 256; code++) {
            if (held(keys, code))
                now |= modifier_of(map.sym(xcb_keycode_t(code), 0));
        }
        if (now != modifiers) {
            bool more = (now & ~modifiers) != 0;
            modifiers = now;
            vyn_hotkey_inject_event({modifiers, VYN_KEY_NONE}, more);
        }

        for (int code = map.min_code; code < 256; code++) {
            bool down = held(keys, code);
            if (down == held(shown, code))
                continue;
            xcb_keysym_t plain = map.sym(xcb_keycode_t(code), 0);
            if (modifier_of(plain))
                continue;
            if (down) {
                /* With Shift the key's shifted symbol, as the program's
                 * windows report it. */
                xcb_keysym_t shifted = map.sym(xcb_keycode_t(code), 1);
                xcb_keysym_t sym = (modifiers & INTERACT_SHIFT_KEY) && shifted ? shifted : plain;
                pressed[size_t(code)] = vyn_key_from_x_keysym(sym);
                if (pressed[size_t(code)] != VYN_KEY_NONE)
                    vyn_hotkey_inject_event({modifiers, pressed[size_t(code)]}, true);
            } else if (pressed[size_t(code)] != VYN_KEY_NONE) {
                vyn_hotkey_inject_event({modifiers, pressed[size_t(code)]}, false);
                pressed[size_t(code)] = VYN_KEY_NONE;
            }
        }
        shown = keys;
    }
}

void stop_reading()
{
    KeyboardReader &r = reader();
    std::thread thread;
    {
        std::lock_guard lock(r.mutex);
        r.stop = true;
        thread = std::move(r.thread);
    }
    r.wake.notify_all();
    if (thread.joinable())
        thread.join();
}

} // namespace

void vyn_hotkeys_set_x11_connection(void *connection)
{
    stop_reading();
    auto *xcb = static_cast<xcb_connection_t *>(connection);
    if (!xcb)
        return;
    /* Keys held now count from their next press; a key pressed once this
     * returns is seen. */
    Keys held_now;
    if (xcb_connection_has_error(xcb) || !query_keys(xcb, held_now)) {
        blog(LOG_WARNING, "%s: the window server's keyboard cannot be read", __func__);
        return;
    }
    KeyboardReader &r = reader();
    std::lock_guard lock(r.mutex);
    r.stop = false;
    r.thread = std::thread([xcb, held_now] {
        os_set_thread_name("vyn-hotkeys");
        read_keyboard(xcb, held_now);
    });
}

extern "C" void vyn_hotkeys_stop_keyboard(void)
{
    stop_reading();
}
