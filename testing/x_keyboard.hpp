#pragma once

// A keyboard on the X server: presses and releases keys through the XTEST
// extension on a connection of its own, so the server delivers them to the
// window with the input focus exactly as it delivers a real key stroke.

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace vyn_test
{

class XKeyboard
{
public:
    XKeyboard() : connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection))
            return;
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xtestExtension);
        available = extension && extension->present;
    }
    ~XKeyboard() { xcb_disconnect(connection); }
    XKeyboard(const XKeyboard &) = delete;
    XKeyboard &operator=(const XKeyboard &) = delete;

    // False without a server or without XTEST.
    bool Available() const { return available; }

    // The key code that gives the key symbol without modifiers, 0 when none.
    xcb_keycode_t KeyCode(uint32_t keysym) const
    {
        const xcb_setup_t *setup = xcb_get_setup(connection);
        uint8_t count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&free)> mapping(
            xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, count),
                                           nullptr),
            &free);
        if (!mapping)
            return 0;
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        for (int code = 0; code < count; code++)
            if (keysyms[code * mapping->keysyms_per_keycode] == keysym)
                return xcb_keycode_t(setup->min_keycode + code);
        return 0;
    }

    // A press and a release of the key; true once the server took both.
    bool Tap(xcb_keycode_t code) { return Press(code) && Release(code); }
    // A key held down (a modifier for the keys tapped meanwhile) and let go.
    bool Press(xcb_keycode_t code) { return Send(XCB_KEY_PRESS, code); }
    bool Release(xcb_keycode_t code) { return Send(XCB_KEY_RELEASE, code); }

private:
    struct FakeInput {
        uint8_t majorOpcode;
        uint8_t minorOpcode;
        uint16_t length;
        uint8_t type;
        uint8_t detail;
        uint8_t pad0[2];
        uint32_t time;
        xcb_window_t root;
        uint8_t pad1[8];
        int16_t rootX;
        int16_t rootY;
        uint8_t pad2[7];
        uint8_t deviceId;
    };
    static_assert(sizeof(FakeInput) == 36);

    bool Send(uint8_t type, xcb_keycode_t code)
    {
        static const xcb_protocol_request_t request = {2, &xtestExtension, FakeInputOpcode, 1};
        FakeInput input = {};
        input.type = type;
        input.detail = code;
        struct iovec parts[4];
        parts[2].iov_base = &input;
        parts[2].iov_len = sizeof(input);
        parts[3].iov_base = nullptr;
        parts[3].iov_len = 0;
        xcb_void_cookie_t cookie = {xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &request)};
        xcb_generic_error_t *error = xcb_request_check(connection, cookie);
        free(error);
        return error == nullptr;
    }

    static constexpr uint8_t FakeInputOpcode = 2;
    static inline xcb_extension_t xtestExtension = {"XTEST", 0};

    xcb_connection_t *connection;
    bool available = false;
};

} // namespace vyn_test
