// Streamlabs hotkeys: each action becomes one of this program's hotkey names
// and each key code (the browser's names, KeyA, Digit1, ArrowUp ...) the
// engine's key name, with the four modifiers kept as they are.

#include <cstring>

#include "importers/sl_importer.hpp"

using json = nlohmann::json;

namespace
{
// The tables below are searched front to back and the first entry with an equal from wins.
struct NamePair {
    const char *from;
    const char *to;
};

// The two visibility entries are prefixes that HotkeyName completes with the item's source name;
// the others are complete hotkey names.
const NamePair actionNames[] = {
    {"TOGGLE_SOURCE_VISIBILITY_SHOW", ImportShowItemHotkey},
    {"TOGGLE_SOURCE_VISIBILITY_HIDE", ImportHideItemHotkey},
    {"SWITCH_TO_SCENE", "VYNBasic.SelectScene"},
    {"TOGGLE_MUTE", "libvyn.mute"},
    {"TOGGLE_UNMUTE", "libvyn.unmute"},
    {"PUSH_TO_MUTE", "libvyn.push-to-mute"},
    {"PUSH_TO_TALK", "libvyn.push-to-talk"},
    {"GAME_CAPTURE_HOTKEY_START", "hotkey_start"},
    {"GAME_CAPTURE_HOTKEY_STOP", "hotkey_stop"},
};

// Codes TranslateSLKey cannot derive from a prefix; NumpadAdd and the other longer numpad names
// land here because only seven-character Numpad codes are handled by pattern.
const NamePair keyNames[] = {
    {"Backquote", "VYN_KEY_ASCIITILDE"},
    {"Backspace", "VYN_KEY_BACKSPACE"},
    {"Tab", "VYN_KEY_TAB"},
    {"Space", "VYN_KEY_SPACE"},
    {"Period", "VYN_KEY_PERIOD"},
    {"Slash", "VYN_KEY_SLASH"},
    {"Backslash", "VYN_KEY_BACKSLASH"},
    {"Minus", "VYN_KEY_MINUS"},
    {"Comma", "VYN_KEY_COMMA"},
    {"Plus", "VYN_KEY_PLUS"},
    {"Quote", "VYN_KEY_APOSTROPHE"},
    {"Semicolon", "VYN_KEY_SEMICOLON"},
    {"NumpadSubtract", "VYN_KEY_NUMMINUS"},
    {"NumpadAdd", "VYN_KEY_NUMPLUS"},
    {"NumpadDecimal", "VYN_KEY_NUMPERIOD"},
    {"NumpadDivide", "VYN_KEY_NUMSLASH"},
    {"NumpadMultiply", "VYN_KEY_NUMASTERISK"},
    {"Enter", "VYN_KEY_RETURN"},
    {"CapsLock", "VYN_KEY_CAPSLOCK"},
    {"NumLock", "VYN_KEY_NUMLOCK"},
    {"ScrollLock", "VYN_KEY_SCROLLLOCK"},
    {"Pause", "VYN_KEY_PAUSE"},
    {"Insert", "VYN_KEY_INSERT"},
    {"Home", "VYN_KEY_HOME"},
    {"End", "VYN_KEY_END"},
    {"Escape", "VYN_KEY_ESCAPE"},
    {"Delete", "VYN_KEY_DELETE"},
    {"ArrowUp", "VYN_KEY_UP"},
    {"ArrowDown", "VYN_KEY_DOWN"},
    {"ArrowLeft", "VYN_KEY_LEFT"},
    {"ArrowRight", "VYN_KEY_RIGHT"},
    {"PageUp", "VYN_KEY_PAGEUP"},
    {"PageDown", "VYN_KEY_PAGEDOWN"},
    {"BracketLeft", "VYN_KEY_BRACKETLEFT"},
    {"BracketRight", "VYN_KEY_BRACKETRIGHT"},
};

bool StartsWith(const std::string &text, const char *prefix)
{
    // A text shorter than the prefix compares unequal, so the result is false.
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// An action that is not known gives the empty name.
std::string HotkeyName(const std::string &action, const std::string &item_name)
{
    for (const NamePair &pair : actionNames) {
        if (action != pair.from)
            continue;
        std::string name = pair.to;
        // The two visibility hotkeys belong to the item of the named source.
        if (StartsWith(action, "TOGGLE_SOURCE_VISIBILITY_"))
            name += item_name;
        return name;
    }
    // The caller still stores the bindings, under this empty name.
    return std::string();
}
} // namespace

// An empty result means the code matched no rule and no table entry.
std::string TranslateSLKey(const std::string &key)
{
    // "Numpad7" gives "VYN_KEY_NUM7", while the nine-character "NumpadAdd" falls through to the
    // table.
    if (StartsWith(key, "Numpad") && key.size() == 7)
        return "VYN_KEY_NUM" + key.substr(6);
    // "KeyA" gives "VYN_KEY_A" and "Digit1" below gives "VYN_KEY_1".
    if (StartsWith(key, "Key"))
        return "VYN_KEY_" + key.substr(3);
    if (StartsWith(key, "Digit"))
        return "VYN_KEY_" + key.substr(5);
    // "F1" and "F12" pass through as "VYN_KEY_F1" and "VYN_KEY_F12"; this test sees only codes the
    // prefixes above left.
    if (!key.empty() && key[0] == 'F' && key.size() <= 3)
        return "VYN_KEY_" + key;

    for (const NamePair &pair : keyNames) {
        if (key == pair.from)
            return pair.to;
    }
    return std::string();
}

void get_hotkey_bindings(json &hotkeys, const json &list, const std::string &item_name)
{
    // hotkeys is left as it was, even when it is not an object.
    if (!list.is_array())
        return;
    // Entries are merged into what the caller passed in, so a scene's own hotkeys and its items'
    // hotkeys share one object.
    if (!hotkeys.is_object())
        hotkeys = json::object();

    for (const json &hotkey : list) {
        // A missing or non-text actionName reads as empty and so gives the empty name.
        std::string name = HotkeyName(JsonText(JsonMember(hotkey, "actionName")), item_name);

        // Each hotkey gets a fresh array, so one without a bindings array still replaces what an
        // earlier hotkey stored under its name.
        json bindings = json::array();
        const json &keys = JsonMember(hotkey, "bindings");
        if (keys.is_array()) {
            for (const json &binding : keys) {
                const json &modifiers = JsonMember(binding, "modifiers");
                // Modifier values are copied as the file gives them, with meta stored as command;
                // only the key is translated, and an unknown key becomes the empty string.
                bindings.push_back({
                    {"key", TranslateSLKey(JsonText(JsonMember(binding, "key")))},
                    {"control", JsonMember(modifiers, "ctrl")},
                    {"shift", JsonMember(modifiers, "shift")},
                    {"alt", JsonMember(modifiers, "alt")},
                    {"command", JsonMember(modifiers, "meta")},
                });
            }
        }

        // A later hotkey of the same name replaces an earlier one.
        hotkeys[name] = std::move(bindings);
    }
}
