/* Hotkey registry, bindings and key events. */

#include <core/vyn-hotkey.h>
#include <core/vyn-internal.h>

#include <callback/calldata.h>
#include <callback/signal.h>
#include <data/vyn-data-reserved.h>
#include <data/vyn-data.h>
#include <util/dstr.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

// A registered hotkey, owned through HotkeyState::hotkeys and deleted only by unregister_locked.
// Its callback fires when the first of its bindings goes down and when the last one comes up, not
// on every binding.
struct vyn_hotkey {
    VYN_BMEM_ALLOCATED
    /* What saving an object's hotkeys reads comes first, in one cache line. */
    vyn_hotkey_id id = VYN_INVALID_HOTKEY_ID;
    // Front-end hotkeys have no registering object and are kept out of by_owner.
    vyn_hotkey_registerer_t registerer_type = VYN_HOTKEY_REGISTERER_FRONTEND;
    /* Number of bindings of this hotkey that are held down. */
    int pressed = 0;
    /* This hotkey's entries of the binding list, in the same order. */
    std::vector<vyn_hotkey_binding_t *> bindings;
    // The key under which the bindings are looked up in a source's saved hotkey record. Renaming
    // the hotkey changes which saved entry matches it.
    std::string name;

    std::string description;
    vyn_hotkey_func func = nullptr;
    void *data = nullptr;

    void *registerer = nullptr;           /* weak reference */
    const void *registerer_obj = nullptr; /* the object itself, only compared */

    // Set only on the two halves of a pair. partner_id is cleared when the other half is
    // unregistered.
    vyn_hotkey_pair_id pair_id = VYN_INVALID_HOTKEY_PAIR_ID;
    vyn_hotkey_id partner_id = VYN_INVALID_HOTKEY_ID;
};

// One key combination of a hotkey. It is listed both in state().bindings and in its hotkey's list,
// and is deleted by remove_bindings_locked. `pressed` is its state after the latest injected
// event.
struct vyn_hotkey_binding {
    VYN_BMEM_ALLOCATED
    vyn_key_combination_t key{};
    bool pressed = false;
    vyn_hotkey_id hotkey_id = VYN_INVALID_HOTKEY_ID;
    vyn_hotkey_t *hotkey = nullptr;
};

namespace
{

// The shared state of two hotkeys that both run pair_trampoline. Index 0 and 1 follow the order of
// registration. pressed[i] is set only when that half's callback accepted a press; while it is
// set, the other half is ignored.
struct HotkeyPair {
    vyn_hotkey_pair_id pair_id = VYN_INVALID_HOTKEY_PAIR_ID;
    vyn_hotkey_id id[2] = {VYN_INVALID_HOTKEY_ID, VYN_INVALID_HOTKEY_ID};
    vyn_hotkey_active_func func[2] = {nullptr, nullptr};
    void *data[2] = {nullptr, nullptr};
    bool pressed[2] = {false, false};
};

// set[i] marks a text the caller gave. An unset entry falls back to the built-in English text.
struct Translations {
    /* One text per pointer of struct vyn_hotkeys_translations. */
    std::string text[sizeof(struct vyn_hotkeys_translations) / sizeof(const char *)];
    bool set[sizeof(struct vyn_hotkeys_translations) / sizeof(const char *)] = {};
};

// The mutex is recursive because code holding it calls public functions that lock it again.
// register_pair calls register_hotkey, pair unregistering calls vyn_hotkey_unregister, and
// callbacks run during event injection may do the same.
struct HotkeyState {
    std::recursive_mutex mutex;
    /* By id; listed in id order, which is registration order. */
    std::unordered_map<vyn_hotkey_id, vyn_hotkey_t *> hotkeys;
    // Pairs by pair id. A pair is erased once both halves are unregistered.
    std::unordered_map<vyn_hotkey_pair_id, HotkeyPair> pairs;
    // Every binding of every hotkey, in the order added. vyn_hotkey_inject_event walks this list.
    std::vector<vyn_hotkey_binding_t *> bindings;
    /* The hotkeys of each registering object (not the front-end's), in the
     * order they were registered, so that saving or destroying one object
     * does not walk every hotkey. */
    std::unordered_map<const void *, std::vector<vyn_hotkey_t *>> by_owner;
    // vyn_hotkeys_free does not reset these counters, so ids keep increasing for the life of the
    // process.
    vyn_hotkey_id next_id = 0;
    vyn_hotkey_pair_id next_pair_id = 0;

    // When set, key events go to `router` instead of the hotkeys' callbacks.
    bool reroute = false;
    vyn_hotkey_callback_router_func router = nullptr;
    void *router_data = nullptr;
    // Atomic because vyn_hotkey_inject_event reads it before taking the mutex.
    std::atomic<bool> press_enabled{true};

    Translations translations;
    // Built-in texts, replaced by vyn_hotkeys_set_audio_hotkeys_translations and
    // vyn_hotkeys_set_sceneitem_hotkeys_translations.
    std::string mute = "Mute", unmute = "Unmute", push_to_mute = "Push-to-mute", push_to_talk = "Push-to-talk";
    std::string sceneitem_show = "Show '%1'", sceneitem_hide = "Hide '%1'";
};

HotkeyState &state()
{
    // Allocated once and never deleted, so the state stays usable no matter the order of static
    // destruction at exit.
    static HotkeyState *s = new HotkeyState();
    return *s;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// Sends the hotkey as "key" on the engine's signal handler; nothing is sent when there is no
// handler.
void hotkey_signal(const char *signal, vyn_hotkey_t *hotkey)
{
    signal_handler_t *handler = vyn_get_signal_handler();
    if (!handler)
        return;
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_ptr(&cd, "key", hotkey);
    signal_handler_signal(handler, signal, &cd);
    calldata_free(&cd);
}

// Callers hold the mutex. An unknown id gives null.
vyn_hotkey_t *find_hotkey(vyn_hotkey_id id)
{
    auto &hotkeys = state().hotkeys;
    auto it = hotkeys.find(id);
    return it == hotkeys.end() ? nullptr : it->second;
}

/* Weak reference of a registering object: the header of every engine object
 * is its context, whose control block is its weak reference. */
void *weak_of(void *obj)
{
    return obj ? vyn_object_get_weak_object(static_cast<vyn_object_t *>(obj)) : nullptr;
}

// Checks the arguments, builds the record without the lock, then assigns the id and stores the
// record under it. Every registerer type except the front end needs an object. Returns the new id,
// or the invalid id on failure.
vyn_hotkey_id register_hotkey(const char *func_name, vyn_hotkey_registerer_t type, void *obj, const char *name,
                              const char *description, vyn_hotkey_func func, void *data)
{
    if (!name || !func) {
        blog(LOG_WARNING, "%s: null '%s' parameter", func_name, !name ? "name" : "func");
        return VYN_INVALID_HOTKEY_ID;
    }
    if (type != VYN_HOTKEY_REGISTERER_FRONTEND && !obj) {
        blog(LOG_WARNING, "%s: null registerer for hotkey '%s'", func_name, name);
        return VYN_INVALID_HOTKEY_ID;
    }

    auto *hotkey = new vyn_hotkey;
    hotkey->name = name;
    hotkey->description = description ? description : "";
    hotkey->func = func;
    hotkey->data = data;
    hotkey->registerer_type = type;
    hotkey->registerer_obj = obj;
    // The weak reference taken here is released in release_registerer.
    hotkey->registerer = weak_of(obj);

    {
        Lock lock(state().mutex);
        // The id is assigned under the lock, so concurrent registrations get distinct, increasing
        // ids.
        hotkey->id = state().next_id++;
        state().hotkeys[hotkey->id] = hotkey;
        if (obj)
            state().by_owner[obj].push_back(hotkey);
        // The registration signal is sent while the lock is still held.
        hotkey_signal("hotkey_register", hotkey);
    }
    return hotkey->id;
}

// Drops the weak reference and clears it, so a second call does nothing.
void release_registerer(vyn_hotkey_t *hotkey)
{
    if (hotkey->registerer)
        vyn_weak_object_release(static_cast<vyn_weak_object_t *>(hotkey->registerer));
    hotkey->registerer = nullptr;
}

/* Drops the hotkey's bindings; the whole list is walked only when it has
 * any. The lock is held. */
void remove_bindings_locked(vyn_hotkey_t *hotkey)
{
    if (hotkey->bindings.empty())
        return;
    // Entries are erased from the shared list before being deleted, so the list never holds a
    // freed pointer. The match is by hotkey pointer.
    std::erase_if(state().bindings, [hotkey](vyn_hotkey_binding_t *binding) { return binding->hotkey == hotkey; });
    for (vyn_hotkey_binding_t *binding : hotkey->bindings)
        delete binding;
    hotkey->bindings.clear();
}

/* Removes the hotkey and its bindings; the lock is held. */
void unregister_locked(vyn_hotkey_t *hotkey, bool signal)
{
    // The signal goes out before anything is torn down, so handlers still see the name and
    // bindings. vyn_hotkeys_free passes false and sends none.
    if (signal)
        hotkey_signal("hotkey_unregister", hotkey);

    remove_bindings_locked(hotkey);

    // For a half of a pair, this id is cleared from the pair, the pair is erased once both ids are
    // cleared, and the partner's link back is cleared.
    if (hotkey->pair_id != VYN_INVALID_HOTKEY_PAIR_ID) {
        auto it = state().pairs.find(hotkey->pair_id);
        if (it != state().pairs.end()) {
            HotkeyPair &pair = it->second;
            for (vyn_hotkey_id &id : pair.id) {
                if (id == hotkey->id)
                    id = VYN_INVALID_HOTKEY_ID;
            }
            if (pair.id[0] == VYN_INVALID_HOTKEY_ID && pair.id[1] == VYN_INVALID_HOTKEY_ID)
                state().pairs.erase(it);
        }
        vyn_hotkey_t *partner = find_hotkey(hotkey->partner_id);
        if (partner)
            partner->partner_id = VYN_INVALID_HOTKEY_ID;
    }

    // The hotkey is removed from every map before it is deleted.
    state().hotkeys.erase(hotkey->id);
    if (hotkey->registerer_obj) {
        auto owner = state().by_owner.find(hotkey->registerer_obj);
        if (owner != state().by_owner.end()) {
            std::erase(owner->second, hotkey);
            if (owner->second.empty())
                state().by_owner.erase(owner);
        }
    }
    release_registerer(hotkey);
    delete hotkey;
}

// The shared callback of both halves of a pair; `data` carries the pair id, not a pointer. While
// one half holds an accepted press, the other half is ignored. A release of a held half only
// clears its flag, without calling the callback. Otherwise the half's callback runs, and a true
// result records the new state. Example: after mute accepts a press, unmute is ignored until
// mute's key is released.
void pair_trampoline(void *data, vyn_hotkey_id id, vyn_hotkey_t *hotkey, bool pressed)
{
    UNUSED_PARAMETER(id);
    auto it = state().pairs.find((vyn_hotkey_pair_id)(uintptr_t)data);
    if (it == state().pairs.end())
        return;
    HotkeyPair &pair = it->second;
    int half = pair.id[0] == hotkey->id ? 0 : 1;
    if (pair.pressed[1 - half])
        return;
    if (pair.pressed[half] && !pressed)
        pair.pressed[half] = false;
    else if (pair.func[half] && pair.func[half](pair.data[half], pair.pair_id, hotkey, pressed))
        pair.pressed[half] = pressed;
}

// The pair is stored before its halves are registered. The mutex is held throughout, so a key
// event cannot reach the halves before they are linked.
vyn_hotkey_pair_id register_pair(const char *func_name, vyn_hotkey_registerer_t type, void *obj, const char *name0,
                                 const char *description0, const char *name1, const char *description1,
                                 vyn_hotkey_active_func func0, vyn_hotkey_active_func func1, void *data0, void *data1)
{
    if (!name0 || !name1 || !func0 || !func1) {
        blog(LOG_WARNING, "%s: null '%s' parameter", func_name, !name0 || !name1 ? "name" : "func");
        return VYN_INVALID_HOTKEY_PAIR_ID;
    }

    Lock lock(state().mutex);
    vyn_hotkey_pair_id pair_id = state().next_pair_id++;
    // The pair id itself is the callback data, read back by pair_trampoline.
    void *pair_data = (void *)(uintptr_t)pair_id;

    HotkeyPair pair;
    pair.pair_id = pair_id;
    pair.func[0] = func0;
    pair.func[1] = func1;
    pair.data[0] = data0;
    pair.data[1] = data1;
    state().pairs[pair_id] = pair;

    vyn_hotkey_id id0 = register_hotkey(func_name, type, obj, name0, description0, pair_trampoline, pair_data);
    vyn_hotkey_id id1 = register_hotkey(func_name, type, obj, name1, description1, pair_trampoline, pair_data);
    // When either half fails, the pair entry and the half that did register are removed again.
    if (id0 == VYN_INVALID_HOTKEY_ID || id1 == VYN_INVALID_HOTKEY_ID) {
        state().pairs.erase(pair_id);
        vyn_hotkey_unregister(id0);
        vyn_hotkey_unregister(id1);
        return VYN_INVALID_HOTKEY_PAIR_ID;
    }

    // Looked up again by id because `pair` above was a copy.
    HotkeyPair &stored = state().pairs[pair_id];
    stored.id[0] = id0;
    stored.id[1] = id1;
    vyn_hotkey_t *h0 = find_hotkey(id0);
    vyn_hotkey_t *h1 = find_hotkey(id1);
    h0->pair_id = h1->pair_id = pair_id;
    h0->partner_id = id1;
    h1->partner_id = id0;
    return pair_id;
}

/* Runs the hotkey's callback, or hands the press to the routing function. */
void call_hotkey(vyn_hotkey_id id, bool pressed)
{
    // Looked up by id because an earlier callback in the same batch may have unregistered this
    // hotkey.
    vyn_hotkey_t *hotkey = find_hotkey(id);
    if (!hotkey)
        return;
    // With rerouting on, only the router gets the id and state. Without a router the event is
    // dropped, and the hotkey's own callback never runs.
    if (state().reroute) {
        if (state().router)
            state().router(state().router_data, id, pressed);
        return;
    }
    hotkey->func(hotkey->data, id, hotkey, pressed);
}

// Replaces all of the hotkey's bindings; empty combinations are skipped. The new bindings all
// start up, so the count of held bindings restarts at 0.
void replace_bindings_locked(vyn_hotkey_t *hotkey, const vyn_key_combination_t *combos, size_t num)
{
    remove_bindings_locked(hotkey);
    hotkey->pressed = 0;
    for (size_t i = 0; i < num; i++) {
        if (vyn_key_combination_is_empty(combos[i]))
            continue;
        auto *binding = new vyn_hotkey_binding;
        binding->key = combos[i];
        binding->hotkey_id = hotkey->id;
        binding->hotkey = hotkey;
        state().bindings.push_back(binding);
        hotkey->bindings.push_back(binding);
    }
}

/* A binding of a key this build does not know (a newer version's, another
 * keyboard's) cannot be pressed or saved as it was: it is left out, and the
 * log names it. */
std::vector<vyn_key_combination_t> combos_from_array(vyn_hotkey_id id, vyn_data_array_t *array)
{
    // A null array gives an empty list, which loads as "no bindings". An empty key name or
    // "VYN_KEY_NONE" is not unknown: it loads as VYN_KEY_NONE with its modifiers.
    std::vector<vyn_key_combination_t> combos;
    size_t count = array ? vyn_data_array_count(array) : 0;
    for (size_t i = 0; i < count; i++) {
        vyn_data_t *item = vyn_data_array_item(array, i);
        vyn_key_combination_t combo{};
        const char *key = vyn_data_get_string(item, "key");
        combo.key = vyn_key_from_name(key);
        if (combo.key == VYN_KEY_NONE && *key && strcmp(key, "VYN_KEY_NONE") != 0) {
            std::string name;
            {
                // The lock is taken only to copy the name for the log. A hotkey gone by then logs
                // an empty name.
                Lock lock(state().mutex);
                if (vyn_hotkey_t *hotkey = find_hotkey(id))
                    name = hotkey->name;
            }
            blog(LOG_WARNING, "vyn_hotkey_load: hotkey '%s': the key '%s' is unknown here; its binding is left out",
                 name.c_str(), key);
            vyn_data_release(item);
            continue;
        }
        if (vyn_data_get_bool(item, "shift"))
            combo.modifiers |= INTERACT_SHIFT_KEY;
        if (vyn_data_get_bool(item, "control"))
            combo.modifiers |= INTERACT_CONTROL_KEY;
        if (vyn_data_get_bool(item, "alt"))
            combo.modifiers |= INTERACT_ALT_KEY;
        if (vyn_data_get_bool(item, "command"))
            combo.modifiers |= INTERACT_COMMAND_KEY;
        vyn_data_release(item);
        combos.push_back(combo);
    }
    return combos;
}

// A null array clears the hotkey's bindings.
void load_array(vyn_hotkey_id id, vyn_data_array_t *array)
{
    std::vector<vyn_key_combination_t> combos = combos_from_array(id, array);
    vyn_hotkey_load_bindings(id, combos.data(), combos.size());
}

/* Loads the bindings stored under the hotkey's name in the source's saved
 * "hotkeys" record. */
void load_from_source(vyn_source_t *source, vyn_hotkey_id id, const char *name)
{
    // The saved array is fetched under the source's lock, and the bindings are loaded after that
    // lock is dropped. The name is marked claimed whenever the source has saved hotkey data, even
    // when it has no entry for that name. With no entry, the hotkey keeps no bindings.
    vyn_data_array_t *array = nullptr;
    {
        std::lock_guard lock(source->mutex);
        if (source->hotkey_data) {
            array = vyn_data_get_array(source->hotkey_data, name);
            source->claimed_hotkeys.insert(name);
        }
    }
    if (array) {
        load_array(id, array);
        vyn_data_array_release(array);
    }
}

// Only the four modifier bits are compared, and they must be equal. Example: a Shift+A binding
// does not match an event with Shift and Control.
bool modifiers_match(const vyn_hotkey_binding_t *binding, uint32_t modifiers)
{
    const uint32_t mask = INTERACT_SHIFT_KEY | INTERACT_CONTROL_KEY | INTERACT_ALT_KEY | INTERACT_COMMAND_KEY;
    return (binding->key.modifiers & mask) == (modifiers & mask);
}

/* ------------------------------------------------------------------------- */
/* Key names and native codes */

const char *const key_names[] = {
    "VYN_KEY_NONE",
#define VYN_HOTKEY_KEY(name) "VYN_KEY_" #name,
#define VYN_HOTKEY_MOUSE_KEY(n)
#include <core/vyn-hotkey-keys.h>
#undef VYN_HOTKEY_KEY
#undef VYN_HOTKEY_MOUSE_KEY
};
// Entry 0 is "VYN_KEY_NONE", so a key's value indexes its name. Mouse keys are not in this table.
const size_t key_name_count = sizeof(key_names) / sizeof(key_names[0]);

/* The keyboard's virtual key codes (the layout of an ANSI Apple keyboard). */
struct VirtualKey {
    int code;
    vyn_key_t key;
};
// Searched linearly in both directions. A code not listed gives VYN_KEY_NONE, and a key not listed
// gives -1.
const VirtualKey virtual_keys[] = {
    {0x00, VYN_KEY_A},
    {0x01, VYN_KEY_S},
    {0x02, VYN_KEY_D},
    {0x03, VYN_KEY_F},
    {0x04, VYN_KEY_H},
    {0x05, VYN_KEY_G},
    {0x06, VYN_KEY_Z},
    {0x07, VYN_KEY_X},
    {0x08, VYN_KEY_C},
    {0x09, VYN_KEY_V},
    {0x0B, VYN_KEY_B},
    {0x0C, VYN_KEY_Q},
    {0x0D, VYN_KEY_W},
    {0x0E, VYN_KEY_E},
    {0x0F, VYN_KEY_R},
    {0x10, VYN_KEY_Y},
    {0x11, VYN_KEY_T},
    {0x12, VYN_KEY_1},
    {0x13, VYN_KEY_2},
    {0x14, VYN_KEY_3},
    {0x15, VYN_KEY_4},
    {0x16, VYN_KEY_6},
    {0x17, VYN_KEY_5},
    {0x18, VYN_KEY_EQUAL},
    {0x19, VYN_KEY_9},
    {0x1A, VYN_KEY_7},
    {0x1B, VYN_KEY_MINUS},
    {0x1C, VYN_KEY_8},
    {0x1D, VYN_KEY_0},
    {0x1E, VYN_KEY_BRACKETRIGHT},
    {0x1F, VYN_KEY_O},
    {0x20, VYN_KEY_U},
    {0x21, VYN_KEY_BRACKETLEFT},
    {0x22, VYN_KEY_I},
    {0x23, VYN_KEY_P},
    {0x24, VYN_KEY_RETURN},
    {0x25, VYN_KEY_L},
    {0x26, VYN_KEY_J},
    {0x27, VYN_KEY_APOSTROPHE},
    {0x28, VYN_KEY_K},
    {0x29, VYN_KEY_SEMICOLON},
    {0x2A, VYN_KEY_BACKSLASH},
    {0x2B, VYN_KEY_COMMA},
    {0x2C, VYN_KEY_SLASH},
    {0x2D, VYN_KEY_N},
    {0x2E, VYN_KEY_M},
    {0x2F, VYN_KEY_PERIOD},
    {0x30, VYN_KEY_TAB},
    {0x31, VYN_KEY_SPACE},
    {0x32, VYN_KEY_ASCIITILDE},
    {0x33, VYN_KEY_BACKSPACE},
    {0x35, VYN_KEY_ESCAPE},
    {0x37, VYN_KEY_META},
    {0x38, VYN_KEY_SHIFT},
    {0x39, VYN_KEY_CAPSLOCK},
    {0x3A, VYN_KEY_ALT},
    {0x3B, VYN_KEY_CONTROL},
    {0x40, VYN_KEY_F17},
    {0x41, VYN_KEY_NUMPERIOD},
    {0x43, VYN_KEY_NUMASTERISK},
    {0x45, VYN_KEY_NUMPLUS},
    {0x47, VYN_KEY_CLEAR},
    {0x48, VYN_KEY_VK_VOLUME_UP},
    {0x49, VYN_KEY_VK_VOLUME_DOWN},
    {0x4A, VYN_KEY_VK_VOLUME_MUTE},
    {0x4B, VYN_KEY_NUMSLASH},
    {0x4C, VYN_KEY_ENTER},
    {0x4E, VYN_KEY_NUMMINUS},
    {0x4F, VYN_KEY_F18},
    {0x50, VYN_KEY_F19},
    {0x51, VYN_KEY_NUMEQUAL},
    {0x52, VYN_KEY_NUM0},
    {0x53, VYN_KEY_NUM1},
    {0x54, VYN_KEY_NUM2},
    {0x55, VYN_KEY_NUM3},
    {0x56, VYN_KEY_NUM4},
    {0x57, VYN_KEY_NUM5},
    {0x58, VYN_KEY_NUM6},
    {0x59, VYN_KEY_NUM7},
    {0x5A, VYN_KEY_F20},
    {0x5B, VYN_KEY_NUM8},
    {0x5C, VYN_KEY_NUM9},
    {0x60, VYN_KEY_F5},
    {0x61, VYN_KEY_F6},
    {0x62, VYN_KEY_F7},
    {0x63, VYN_KEY_F3},
    {0x64, VYN_KEY_F8},
    {0x65, VYN_KEY_F9},
    {0x67, VYN_KEY_F11},
    {0x69, VYN_KEY_F13},
    {0x6A, VYN_KEY_F16},
    {0x6B, VYN_KEY_F14},
    {0x6D, VYN_KEY_F10},
    {0x6E, VYN_KEY_MENU},
    {0x6F, VYN_KEY_F12},
    {0x71, VYN_KEY_F15},
    {0x72, VYN_KEY_INSERT},
    {0x73, VYN_KEY_HOME},
    {0x74, VYN_KEY_PAGEUP},
    {0x75, VYN_KEY_DELETE},
    {0x76, VYN_KEY_F4},
    {0x77, VYN_KEY_END},
    {0x78, VYN_KEY_F2},
    {0x79, VYN_KEY_PAGEDOWN},
    {0x7A, VYN_KEY_F1},
    {0x7B, VYN_KEY_LEFT},
    {0x7C, VYN_KEY_RIGHT},
    {0x7D, VYN_KEY_DOWN},
    {0x7E, VYN_KEY_UP},
};

/* X key symbols of the keys that are no printable Latin-1 character. */
struct KeySym {
    uint32_t keysym;
    vyn_key_t key;
};
// Several symbols give one key (left and right modifiers, the keypad with and without Num Lock),
// so this table is read only from symbol to key.
const KeySym x_keysyms[] = {
    {0xff08, VYN_KEY_BACKSPACE},
    {0xff09, VYN_KEY_TAB},
    {0xff0b, VYN_KEY_CLEAR},
    {0xff0d, VYN_KEY_RETURN},
    {0xff13, VYN_KEY_PAUSE},
    {0xff14, VYN_KEY_SCROLLLOCK},
    {0xff15, VYN_KEY_SYSREQ},
    {0xff1b, VYN_KEY_ESCAPE},
    {0xff50, VYN_KEY_HOME},
    {0xff51, VYN_KEY_LEFT},
    {0xff52, VYN_KEY_UP},
    {0xff53, VYN_KEY_RIGHT},
    {0xff54, VYN_KEY_DOWN},
    {0xff55, VYN_KEY_PAGEUP},
    {0xff56, VYN_KEY_PAGEDOWN},
    {0xff57, VYN_KEY_END},
    {0xff61, VYN_KEY_PRINT},
    {0xff63, VYN_KEY_INSERT},
    {0xff67, VYN_KEY_MENU},
    {0xff6a, VYN_KEY_HELP},
    {0xff7f, VYN_KEY_NUMLOCK},
    /* The keypad, with Num Lock on and off. */
    {0xff8d, VYN_KEY_ENTER},
    {0xff95, VYN_KEY_NUM7},
    {0xff96, VYN_KEY_NUM4},
    {0xff97, VYN_KEY_NUM8},
    {0xff98, VYN_KEY_NUM6},
    {0xff99, VYN_KEY_NUM2},
    {0xff9a, VYN_KEY_NUM9},
    {0xff9b, VYN_KEY_NUM3},
    {0xff9c, VYN_KEY_NUM1},
    {0xff9d, VYN_KEY_NUM5},
    {0xff9e, VYN_KEY_NUM0},
    {0xff9f, VYN_KEY_NUMPERIOD},
    {0xffaa, VYN_KEY_NUMASTERISK},
    {0xffab, VYN_KEY_NUMPLUS},
    {0xffac, VYN_KEY_NUMCOMMA},
    {0xffad, VYN_KEY_NUMMINUS},
    {0xffae, VYN_KEY_NUMPERIOD},
    {0xffaf, VYN_KEY_NUMSLASH},
    {0xffb0, VYN_KEY_NUM0},
    {0xffb1, VYN_KEY_NUM1},
    {0xffb2, VYN_KEY_NUM2},
    {0xffb3, VYN_KEY_NUM3},
    {0xffb4, VYN_KEY_NUM4},
    {0xffb5, VYN_KEY_NUM5},
    {0xffb6, VYN_KEY_NUM6},
    {0xffb7, VYN_KEY_NUM7},
    {0xffb8, VYN_KEY_NUM8},
    {0xffb9, VYN_KEY_NUM9},
    {0xffbd, VYN_KEY_NUMEQUAL},
    /* Modifiers. */
    {0xfe03, VYN_KEY_ALTGR},
    {0xfe20, VYN_KEY_BACKTAB},
    {0xffe1, VYN_KEY_SHIFT},
    {0xffe2, VYN_KEY_SHIFT},
    {0xffe3, VYN_KEY_CONTROL},
    {0xffe4, VYN_KEY_CONTROL},
    {0xffe5, VYN_KEY_CAPSLOCK},
    {0xffe7, VYN_KEY_META},
    {0xffe8, VYN_KEY_META},
    {0xffe9, VYN_KEY_ALT},
    {0xffea, VYN_KEY_ALT},
    {0xffeb, VYN_KEY_META},
    {0xffec, VYN_KEY_META},
    {0xffed, VYN_KEY_HYPER_L},
    {0xffee, VYN_KEY_HYPER_R},
    {0xffff, VYN_KEY_DELETE},
    /* Media keys. */
    {0x1008ff11, VYN_KEY_VK_VOLUME_DOWN},
    {0x1008ff12, VYN_KEY_VK_VOLUME_MUTE},
    {0x1008ff13, VYN_KEY_VK_VOLUME_UP},
    {0x1008ff14, VYN_KEY_VK_MEDIA_PLAY_PAUSE},
    {0x1008ff15, VYN_KEY_VK_MEDIA_STOP},
    {0x1008ff16, VYN_KEY_VK_MEDIA_PREV_TRACK},
    {0x1008ff17, VYN_KEY_VK_MEDIA_NEXT_TRACK},
    {0x1008ff31, VYN_KEY_VK_MEDIA_PLAY_PAUSE},
};
/* F1 to F35 are consecutive symbols. */
constexpr uint32_t x_keysym_f1 = 0xffbe;
// The arithmetic in vyn_key_from_x_keysym depends on these runs being consecutive in the key
// enumeration. If the key list is reordered, the build fails here.
static_assert(VYN_KEY_QUOTELEFT - VYN_KEY_SPACE == 0x60 - 0x20 && VYN_KEY_Z - VYN_KEY_A == 'z' - 'a' &&
                  VYN_KEY_ASCIITILDE - VYN_KEY_BRACELEFT == '~' - '{' && VYN_KEY_F35 - VYN_KEY_F1 == 34,
              "the keys of consecutive symbols are consecutive");

/* Index of each text in struct vyn_hotkeys_translations. */
enum TranslationIndex {
    // T_INSERT is 0, and each following value must be the next pointer of struct
    // vyn_hotkeys_translations. Otherwise texts land on the wrong keys.
    T_INSERT,
    T_DELETE,
    T_HOME,
    T_END,
    T_PAGE_UP,
    T_PAGE_DOWN,
    T_NUM_LOCK,
    T_SCROLL_LOCK,
    T_CAPS_LOCK,
    T_BACKSPACE,
    T_TAB,
    T_PRINT,
    T_PAUSE,
    T_LEFT,
    T_RIGHT,
    T_UP,
    T_DOWN,
    T_SHIFT,
    T_ALT,
    T_CONTROL,
    T_META,
    T_MENU,
    T_SPACE,
    T_NUMPAD_NUM,
    T_NUMPAD_DIVIDE,
    T_NUMPAD_MULTIPLY,
    T_NUMPAD_MINUS,
    T_NUMPAD_PLUS,
    T_NUMPAD_DECIMAL,
    T_APPLE_NUM,
    T_APPLE_DIVIDE,
    T_APPLE_MULTIPLY,
    T_APPLE_MINUS,
    T_APPLE_PLUS,
    T_APPLE_DECIMAL,
    T_APPLE_EQUAL,
    T_MOUSE_NUM,
    T_ESCAPE,
};

// A translation of -1 means the key has no translatable text and its fallback is always shown.
struct NamedKey {
    vyn_key_t key;
    int translation;
    const char *fallback;
};
// Searched linearly by key_text, and the first entry for a key wins. The keypad operators use the
// T_APPLE_* texts.
const NamedKey named_keys[] = {
    {VYN_KEY_INSERT, T_INSERT, "Insert"},
    {VYN_KEY_DELETE, T_DELETE, "Delete"},
    {VYN_KEY_HOME, T_HOME, "Home"},
    {VYN_KEY_END, T_END, "End"},
    {VYN_KEY_PAGEUP, T_PAGE_UP, "Page Up"},
    {VYN_KEY_PAGEDOWN, T_PAGE_DOWN, "Page Down"},
    {VYN_KEY_NUMLOCK, T_NUM_LOCK, "Num Lock"},
    {VYN_KEY_SCROLLLOCK, T_SCROLL_LOCK, "Scroll Lock"},
    {VYN_KEY_CAPSLOCK, T_CAPS_LOCK, "Caps Lock"},
    {VYN_KEY_BACKSPACE, T_BACKSPACE, "Backspace"},
    {VYN_KEY_TAB, T_TAB, "Tab"},
    {VYN_KEY_PRINT, T_PRINT, "Print"},
    {VYN_KEY_PAUSE, T_PAUSE, "Pause"},
    {VYN_KEY_LEFT, T_LEFT, "Left"},
    {VYN_KEY_RIGHT, T_RIGHT, "Right"},
    {VYN_KEY_UP, T_UP, "Up"},
    {VYN_KEY_DOWN, T_DOWN, "Down"},
    {VYN_KEY_SHIFT, T_SHIFT, "Shift"},
    {VYN_KEY_ALT, T_ALT, "Option"},
    {VYN_KEY_CONTROL, T_CONTROL, "Control"},
    {VYN_KEY_META, T_META, "Command"},
    {VYN_KEY_MENU, T_MENU, "Menu"},
    {VYN_KEY_SPACE, T_SPACE, "Space"},
    {VYN_KEY_NUMSLASH, T_APPLE_DIVIDE, "Keypad /"},
    {VYN_KEY_NUMASTERISK, T_APPLE_MULTIPLY, "Keypad *"},
    {VYN_KEY_NUMMINUS, T_APPLE_MINUS, "Keypad -"},
    {VYN_KEY_NUMPLUS, T_APPLE_PLUS, "Keypad +"},
    {VYN_KEY_NUMPERIOD, T_APPLE_DECIMAL, "Keypad ."},
    {VYN_KEY_NUMEQUAL, T_APPLE_EQUAL, "Keypad ="},
    {VYN_KEY_ESCAPE, T_ESCAPE, "Escape"},
    {VYN_KEY_RETURN, -1, "Return"},
    {VYN_KEY_ENTER, -1, "Enter"},
    {VYN_KEY_CLEAR, -1, "Clear"},
};

// `index` must be one of the TranslationIndex values.
std::string translation(int index, const char *fallback)
{
    const Translations &t = state().translations;
    return t.set[index] ? t.text[index] : std::string(fallback);
}

// Only the first "%1" is replaced. A text without it gets the value appended after a space.
// Example: "Mouse %1" with "3" gives "Mouse 3"; a translation "Souris" gives "Souris 3".
std::string replace_placeholder(std::string text, const std::string &value)
{
    size_t pos = text.find("%1");
    if (pos == std::string::npos)
        return text + " " + value;
    return text.replace(pos, 2, value);
}

// The cases are tried in order: mouse buttons, keypad digits, the named keys, then the key's own
// name with its prefix stripped, with printable keys shown as their character.
std::string key_text(vyn_key_t key)
{
    if (key >= VYN_KEY_MOUSE1 && key <= VYN_KEY_MOUSE29) {
        // Mouse numbers are 1-based: VYN_KEY_MOUSE1 shows as 1.
        std::string number = std::to_string((int)key - (int)VYN_KEY_MOUSE1 + 1);
        return replace_placeholder(translation(T_MOUSE_NUM, "Mouse %1"), number);
    }
    if (key >= VYN_KEY_NUM0 && key <= VYN_KEY_NUM9) {
        std::string digit = std::to_string((int)key - (int)VYN_KEY_NUM0);
        return replace_placeholder(translation(T_APPLE_NUM, "Keypad %1"), digit);
    }
    for (const NamedKey &named : named_keys) {
        if (named.key == key)
            return named.translation < 0 ? named.fallback : translation(named.translation, named.fallback);
    }
    const char *name = vyn_key_to_name(key);
    // Keys without a name, and VYN_KEY_NONE, give an empty text.
    if (!*name || key == VYN_KEY_NONE)
        return "";
    // Strips the common prefix, so VYN_KEY_F5 shows as "F5".
    name += strlen("VYN_KEY_");
    /* Printable keys show their character. */
    static const struct {
        vyn_key_t key;
        const char *text;
    } chars[] = {
        {VYN_KEY_EXCLAM, "!"},       {VYN_KEY_QUOTEDBL, "\""},   {VYN_KEY_NUMBERSIGN, "#"},  {VYN_KEY_DOLLAR, "$"},
        {VYN_KEY_PERCENT, "%"},      {VYN_KEY_AMPERSAND, "&"},   {VYN_KEY_APOSTROPHE, "'"},  {VYN_KEY_PARENLEFT, "("},
        {VYN_KEY_PARENRIGHT, ")"},   {VYN_KEY_ASTERISK, "*"},    {VYN_KEY_PLUS, "+"},        {VYN_KEY_COMMA, ","},
        {VYN_KEY_MINUS, "-"},        {VYN_KEY_PERIOD, "."},      {VYN_KEY_SLASH, "/"},       {VYN_KEY_COLON, ":"},
        {VYN_KEY_SEMICOLON, ";"},    {VYN_KEY_LESS, "<"},        {VYN_KEY_EQUAL, "="},       {VYN_KEY_GREATER, ">"},
        {VYN_KEY_QUESTION, "?"},     {VYN_KEY_AT, "@"},          {VYN_KEY_BRACKETLEFT, "["}, {VYN_KEY_BACKSLASH, "\\"},
        {VYN_KEY_BRACKETRIGHT, "]"}, {VYN_KEY_ASCIICIRCUM, "^"}, {VYN_KEY_UNDERSCORE, "_"},  {VYN_KEY_QUOTELEFT, "`"},
        {VYN_KEY_BRACELEFT, "{"},    {VYN_KEY_BAR, "|"},         {VYN_KEY_BRACERIGHT, "}"},  {VYN_KEY_ASCIITILDE, "~"},
    };
    for (const auto &c : chars) {
        if (c.key == key)
            return c.text;
    }
    return name;
}

} // namespace

/* ------------------------------------------------------------------------- */
/* Engine life cycle hooks */

extern "C" bool vyn_hotkeys_init(void)
{
    // Resets routing and re-enables presses. Hotkeys already registered are kept.
    Lock lock(state().mutex);
    state().reroute = false;
    state().router = nullptr;
    state().router_data = nullptr;
    state().press_enabled = true;
    return true;
}

// Unregisters every hotkey without signals. begin() is read again on each turn because each call
// erases the entry. Ids and pair ids keep counting from where they were.
extern "C" void vyn_hotkeys_free(void)
{
    Lock lock(state().mutex);
    while (!state().hotkeys.empty())
        unregister_locked(state().hotkeys.begin()->second, false);
    state().pairs.clear();
    state().translations = Translations();
    state().reroute = false;
    state().router = nullptr;
    state().router_data = nullptr;
}

/* ------------------------------------------------------------------------- */
/* Records */

vyn_hotkey_id vyn_hotkey_get_id(const vyn_hotkey_t *key)
{
    VYN_CHECK_PTR(key, "key", VYN_INVALID_HOTKEY_ID);
    return key->id;
}

const char *vyn_hotkey_get_name(const vyn_hotkey_t *key)
{
    VYN_CHECK_PTR(key, "key", nullptr);
    return key->name.c_str();
}

const char *vyn_hotkey_get_description(const vyn_hotkey_t *key)
{
    VYN_CHECK_PTR(key, "key", nullptr);
    return key->description.c_str();
}

vyn_hotkey_registerer_t vyn_hotkey_get_registerer_type(const vyn_hotkey_t *key)
{
    VYN_CHECK_PTR(key, "key", VYN_HOTKEY_REGISTERER_FRONTEND);
    return key->registerer_type;
}

// Returns the weak reference, not the object. It is null for front-end hotkeys.
void *vyn_hotkey_get_registerer(const vyn_hotkey_t *key)
{
    VYN_CHECK_PTR(key, "key", nullptr);
    return key->registerer;
}

// Invalid for a hotkey outside a pair, or once its partner is unregistered.
vyn_hotkey_id vyn_hotkey_get_pair_partner_id(const vyn_hotkey_t *key)
{
    VYN_CHECK_PTR(key, "key", VYN_INVALID_HOTKEY_ID);
    return key->partner_id;
}

vyn_hotkey_id vyn_hotkey_binding_get_hotkey_id(vyn_hotkey_binding_t *binding)
{
    VYN_CHECK_PTR(binding, "binding", VYN_INVALID_HOTKEY_ID);
    return binding->hotkey_id;
}

vyn_hotkey_t *vyn_hotkey_binding_get_hotkey(vyn_hotkey_binding_t *binding)
{
    VYN_CHECK_PTR(binding, "binding", nullptr);
    return binding->hotkey;
}

vyn_key_combination_t vyn_hotkey_binding_get_key_combination(vyn_hotkey_binding_t *binding)
{
    VYN_CHECK_PTR(binding, "binding", vyn_key_combination_t{});
    return binding->key;
}

/* ------------------------------------------------------------------------- */
/* Registration */

vyn_hotkey_id vyn_hotkey_register_frontend(const char *name, const char *description, vyn_hotkey_func func, void *data)
{
    // Front-end hotkeys have no owner, and no saved bindings are loaded here.
    return register_hotkey(__func__, VYN_HOTKEY_REGISTERER_FRONTEND, nullptr, name, description, func, data);
}

vyn_hotkey_id vyn_hotkey_register_source(vyn_source_t *source, const char *name, const char *description,
                                         vyn_hotkey_func func, void *data)
{
    // Private sources get no hotkeys without any log line. Only a null source is logged.
    if (!source || source->context.is_private) {
        if (!source)
            blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "source");
        return VYN_INVALID_HOTKEY_ID;
    }
    vyn_hotkey_id id = register_hotkey(__func__, VYN_HOTKEY_REGISTERER_SOURCE, source, name, description, func, data);
    // The bindings saved on the source under this name are loaded right after registration.
    if (id != VYN_INVALID_HOTKEY_ID)
        load_from_source(source, id, name);
    return id;
}

vyn_hotkey_id vyn_hotkey_register_output(vyn_output_t *output, const char *name, const char *description,
                                         vyn_hotkey_func func, void *data)
{
    // Only registers. Bindings for outputs, encoders and services come through vyn_hotkey_load.
    return register_hotkey(__func__, VYN_HOTKEY_REGISTERER_OUTPUT, output, name, description, func, data);
}

vyn_hotkey_id vyn_hotkey_register_encoder(vyn_encoder_t *encoder, const char *name, const char *description,
                                          vyn_hotkey_func func, void *data)
{
    return register_hotkey(__func__, VYN_HOTKEY_REGISTERER_ENCODER, encoder, name, description, func, data);
}

vyn_hotkey_id vyn_hotkey_register_service(vyn_service_t *service, const char *name, const char *description,
                                          vyn_hotkey_func func, void *data)
{
    return register_hotkey(__func__, VYN_HOTKEY_REGISTERER_SERVICE, service, name, description, func, data);
}

vyn_hotkey_pair_id vyn_hotkey_pair_register_frontend(const char *name0, const char *description0, const char *name1,
                                                     const char *description1, vyn_hotkey_active_func func0,
                                                     vyn_hotkey_active_func func1, void *data0, void *data1)
{
    return register_pair(__func__, VYN_HOTKEY_REGISTERER_FRONTEND, nullptr, name0, description0, name1, description1,
                         func0, func1, data0, data1);
}

vyn_hotkey_pair_id vyn_hotkey_pair_register_source(vyn_source_t *source, const char *name0, const char *description0,
                                                   const char *name1, const char *description1,
                                                   vyn_hotkey_active_func func0, vyn_hotkey_active_func func1,
                                                   void *data0, void *data1)
{
    if (!source || source->context.is_private) {
        if (!source)
            blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "source");
        return VYN_INVALID_HOTKEY_PAIR_ID;
    }
    // If registration failed, vyn_hotkey_pair_get_ids finds no pair and nothing is loaded.
    vyn_hotkey_pair_id pair_id = register_pair(__func__, VYN_HOTKEY_REGISTERER_SOURCE, source, name0, description0,
                                               name1, description1, func0, func1, data0, data1);
    vyn_hotkey_id id0, id1;
    if (vyn_hotkey_pair_get_ids(pair_id, &id0, &id1)) {
        load_from_source(source, id0, name0);
        load_from_source(source, id1, name1);
    }
    return pair_id;
}

vyn_hotkey_pair_id vyn_hotkey_pair_register_output(vyn_output_t *output, const char *name0, const char *description0,
                                                   const char *name1, const char *description1,
                                                   vyn_hotkey_active_func func0, vyn_hotkey_active_func func1,
                                                   void *data0, void *data1)
{
    return register_pair(__func__, VYN_HOTKEY_REGISTERER_OUTPUT, output, name0, description0, name1, description1,
                         func0, func1, data0, data1);
}

// An unknown id does nothing.
void vyn_hotkey_unregister(vyn_hotkey_id id)
{
    Lock lock(state().mutex);
    vyn_hotkey_t *hotkey = find_hotkey(id);
    if (hotkey)
        unregister_locked(hotkey, true);
}

void vyn_hotkey_pair_unregister(vyn_hotkey_pair_id id)
{
    Lock lock(state().mutex);
    auto it = state().pairs.find(id);
    if (it == state().pairs.end())
        return;
    // The ids are copied out first because unregistering the second half erases the pair entry.
    vyn_hotkey_id id0 = it->second.id[0], id1 = it->second.id[1];
    vyn_hotkey_unregister(id0);
    vyn_hotkey_unregister(id1);
}

// A null name is ignored. Renaming changes which saved entry of a source matches this hotkey.
void vyn_hotkey_set_name(vyn_hotkey_id id, const char *name)
{
    Lock lock(state().mutex);
    vyn_hotkey_t *hotkey = find_hotkey(id);
    if (hotkey && name)
        hotkey->name = name;
}

void vyn_hotkey_set_description(vyn_hotkey_id id, const char *desc)
{
    Lock lock(state().mutex);
    vyn_hotkey_t *hotkey = find_hotkey(id);
    if (hotkey)
        hotkey->description = desc ? desc : "";
}

// The outputs are written only when the pair exists; null output pointers are allowed.
bool vyn_hotkey_pair_get_ids(vyn_hotkey_pair_id id, vyn_hotkey_id *id0, vyn_hotkey_id *id1)
{
    Lock lock(state().mutex);
    auto it = state().pairs.find(id);
    if (it == state().pairs.end())
        return false;
    if (id0)
        *id0 = it->second.id[0];
    if (id1)
        *id1 = it->second.id[1];
    return true;
}

/* ------------------------------------------------------------------------- */
/* Bindings */

void vyn_hotkey_load_bindings(vyn_hotkey_id id, vyn_key_combination_t *combinations, size_t num)
{
    // A count of 0 with null combinations is allowed and removes every binding.
    if (num && !combinations) {
        blog(LOG_WARNING, "%s: null '%s' parameter", __func__, "combinations");
        return;
    }
    Lock lock(state().mutex);
    vyn_hotkey_t *hotkey = find_hotkey(id);
    if (!hotkey) {
        blog(LOG_WARNING, "%s: no hotkey with id %zu", __func__, id);
        return;
    }
    replace_bindings_locked(hotkey, combinations, num);
    // Sent with the lock held.
    hotkey_signal("hotkey_bindings_changed", hotkey);
}

namespace
{

// Writes one item per binding, in binding order. A key outside the known names is saved as an
// empty name. The caller owns the array.
vyn_data_array_t *save_bindings_locked(const vyn_hotkey_t *hotkey)
{
    vyn_data_array_t *array = vyn_data_array_create();
    for (vyn_hotkey_binding_t *binding : hotkey->bindings) {
        vyn_data_t *item = vyn_data_create();
        vyn_data_set_string(item, "key", vyn_key_to_name(binding->key.key));
        /* Every modifier is written, false where it is off; files that
         * leave the false ones out still load. */
        uint32_t mods = binding->key.modifiers;
        vyn_data_set_bool(item, "shift", (mods & INTERACT_SHIFT_KEY) != 0);
        vyn_data_set_bool(item, "control", (mods & INTERACT_CONTROL_KEY) != 0);
        vyn_data_set_bool(item, "alt", (mods & INTERACT_ALT_KEY) != 0);
        vyn_data_set_bool(item, "command", (mods & INTERACT_COMMAND_KEY) != 0);
        vyn_data_array_push_back(array, item);
        vyn_data_release(item);
    }
    return array;
}

} // namespace

// An unknown id gives null.
vyn_data_array_t *vyn_hotkey_save(vyn_hotkey_id id)
{
    Lock lock(state().mutex);
    vyn_hotkey_t *hotkey = find_hotkey(id);
    return hotkey ? save_bindings_locked(hotkey) : nullptr;
}

void vyn_hotkey_load(vyn_hotkey_id id, vyn_data_array_t *data)
{
    load_array(id, data);
}

void vyn_hotkey_pair_save(vyn_hotkey_pair_id id, vyn_data_array_t **data0, vyn_data_array_t **data1)
{
    // The ids start invalid because vyn_hotkey_pair_get_ids leaves them untouched for an unknown
    // pair.
    vyn_hotkey_id id0 = VYN_INVALID_HOTKEY_ID, id1 = VYN_INVALID_HOTKEY_ID;
    vyn_hotkey_pair_get_ids(id, &id0, &id1);
    if (data0)
        *data0 = vyn_hotkey_save(id0);
    if (data1)
        *data1 = vyn_hotkey_save(id1);
}

void vyn_hotkey_pair_load(vyn_hotkey_pair_id id, vyn_data_array_t *data0, vyn_data_array_t *data1)
{
    vyn_hotkey_id id0, id1;
    if (!vyn_hotkey_pair_get_ids(id, &id0, &id1))
        return;
    // A null array clears that half's bindings.
    load_array(id0, data0);
    load_array(id1, data1);
}

// Sorting the ids gives registration order, since ids increase and the map has no order. The
// callback runs with the lock held, and a false result stops the walk. Each id is looked up again,
// so a hotkey the callback unregistered is skipped.
void vyn_enum_hotkeys(vyn_hotkey_enum_func func, void *data)
{
    VYN_CHECK_PTR(func, "func", );
    Lock lock(state().mutex);
    std::vector<vyn_hotkey_id> ids;
    ids.reserve(state().hotkeys.size());
    for (const auto &entry : state().hotkeys)
        ids.push_back(entry.first);
    std::sort(ids.begin(), ids.end());
    for (vyn_hotkey_id id : ids) {
        vyn_hotkey_t *hotkey = find_hotkey(id);
        if (hotkey && !func(data, id, hotkey))
            break;
    }
}

// The index passed is the binding's position in the global list. The callback runs with the lock
// held, and a false result stops the walk.
void vyn_enum_hotkey_bindings(vyn_hotkey_binding_enum_func func, void *data)
{
    VYN_CHECK_PTR(func, "func", );
    Lock lock(state().mutex);
    for (size_t i = 0; i < state().bindings.size(); i++) {
        if (!func(data, i, state().bindings[i]))
            break;
    }
}

// The callback runs under the hotkey mutex. Since it is recursive, the callback may call the other
// functions here.
void vyn_hotkey_update_atomic(void (*func)(void *data), void *data)
{
    VYN_CHECK_PTR(func, "func", );
    Lock lock(state().mutex);
    func(data);
}

/* ------------------------------------------------------------------------- */
/* Key events */

void vyn_hotkey_inject_event(vyn_key_combination_t hotkey, bool pressed)
{
    // Read without the lock. When presses are disabled only presses are dropped: releases are
    // still processed, so held hotkeys are let go.
    if (pressed && !state().press_enabled)
        return;

    Lock lock(state().mutex);
    /* Work out the changes first and call back afterwards: a callback may
     * change the bindings or unregister hotkeys. */
    std::vector<std::pair<vyn_hotkey_id, bool>> triggers;
    // A binding with no key is down exactly while the modifiers match. A binding of the event's
    // key is down on a matching press and up on a release or a press with other modifiers.
    // Bindings of other keys keep their state. Example: Ctrl+K held, then an event changing only
    // the modifiers leaves it down until K's release.
    for (vyn_hotkey_binding_t *binding : state().bindings) {
        bool match = modifiers_match(binding, hotkey.modifiers);
        bool modifiers_only = binding->key.key == VYN_KEY_NONE;
        bool down;
        if (modifiers_only)
            down = match;
        else if (binding->key.key == hotkey.key)
            down = pressed && match;
        else
            down = binding->pressed;

        if (down == binding->pressed)
            continue;
        binding->pressed = down;
        vyn_hotkey_t *key = binding->hotkey;
        key->pressed += down ? 1 : -1;
        // Only the hotkey's edges are triggered. Example: with two of its bindings down, releasing
        // one leaves pressed at 1 and calls nothing; the second release reaches 0 and triggers a
        // release.
        if ((down && key->pressed == 1) || (!down && key->pressed == 0))
            triggers.emplace_back(key->id, down);
    }
    // The callbacks run after the walk, still under the recursive lock, in the order the bindings
    // were listed.
    for (const auto &trigger : triggers)
        call_hotkey(trigger.first, trigger.second);
}

void vyn_hotkey_enable_background_press(bool enable)
{
    state().press_enabled = enable;
}

void vyn_hotkey_enable_callback_rerouting(bool enable)
{
    Lock lock(state().mutex);
    state().reroute = enable;
}

void vyn_hotkey_set_callback_routing_func(vyn_hotkey_callback_router_func func, void *data)
{
    Lock lock(state().mutex);
    state().router = func;
    state().router_data = data;
}

// Runs the hotkey's real callback, but only while rerouting is on. Otherwise, or for an unknown
// id, nothing happens.
void vyn_hotkey_trigger_routed_callback(vyn_hotkey_id id, bool pressed)
{
    Lock lock(state().mutex);
    if (!state().reroute)
        return;
    vyn_hotkey_t *hotkey = find_hotkey(id);
    if (hotkey)
        hotkey->func(hotkey->data, id, hotkey, pressed);
}

/* ------------------------------------------------------------------------- */
/* Keys */

const char *vyn_key_to_name(vyn_key_t key)
{
    // Keys below the table's size index it directly; anything else is checked against the mouse
    // range and then gives "".
    if ((size_t)key < key_name_count)
        return key_names[key];
    if (key >= VYN_KEY_MOUSE1 && key <= VYN_KEY_MOUSE29) {
        static const char *const mouse_names[] = {
#define VYN_HOTKEY_KEY(name)
#define VYN_HOTKEY_MOUSE_KEY(n) "VYN_KEY_MOUSE" #n,
#include <core/vyn-hotkey-keys.h>
#undef VYN_HOTKEY_KEY
#undef VYN_HOTKEY_MOUSE_KEY
        };
        return mouse_names[key - VYN_KEY_MOUSE1];
    }
    return "";
}

vyn_key_t vyn_key_from_name(const char *name)
{
    // A null or empty name gives VYN_KEY_NONE. The keyboard names are searched before the mouse
    // names, both linearly.
    if (!name || !*name)
        return VYN_KEY_NONE;
    for (size_t i = 0; i < key_name_count; i++) {
        if (strcmp(key_names[i], name) == 0)
            return (vyn_key_t)i;
    }
    for (int key = VYN_KEY_MOUSE1; key <= VYN_KEY_MOUSE29; key++) {
        if (strcmp(vyn_key_to_name((vyn_key_t)key), name) == 0)
            return (vyn_key_t)key;
    }
    return VYN_KEY_NONE;
}

vyn_key_t vyn_key_from_virtual_key(int code)
{
    for (const VirtualKey &vk : virtual_keys) {
        if (vk.code == code)
            return vk.key;
    }
    return VYN_KEY_NONE;
}

int vyn_key_to_virtual_key(vyn_key_t key)
{
    for (const VirtualKey &vk : virtual_keys) {
        if (vk.key == key)
            return vk.code;
    }
    return -1;
}

vyn_key_t vyn_key_from_x_keysym(uint32_t keysym)
{
    /* The printable Latin-1 characters from the space to the backquote, and
     * the braces, bar and tilde, are consecutive both as symbols and as keys;
     * a small letter is its capital's key. */
    if (keysym >= 0x20 && keysym <= 0x60)
        return (vyn_key_t)(VYN_KEY_SPACE + (keysym - 0x20));
    if (keysym >= 'a' && keysym <= 'z')
        return (vyn_key_t)(VYN_KEY_A + (keysym - 'a'));
    if (keysym >= '{' && keysym <= '~')
        return (vyn_key_t)(VYN_KEY_BRACELEFT + (keysym - '{'));
    // F keys are found by offset: the fifth symbol of the run gives VYN_KEY_F5. Only 35 are
    // accepted, matching VYN_KEY_F1 to VYN_KEY_F35.
    if (keysym >= x_keysym_f1 && keysym < x_keysym_f1 + 35)
        return (vyn_key_t)(VYN_KEY_F1 + (keysym - x_keysym_f1));
    // Symbols outside the ranges above go through the table; unlisted ones give VYN_KEY_NONE.
    for (const KeySym &entry : x_keysyms) {
        if (entry.keysym == keysym)
            return entry.key;
    }
    return VYN_KEY_NONE;
}

void vyn_key_to_str(vyn_key_t key, struct dstr *str)
{
    VYN_CHECK_PTR(str, "str", );
    std::string text;
    {
        // The lock is held because key_text reads the translations.
        Lock lock(state().mutex);
        text = key_text(key);
    }
    dstr_copy(str, text.c_str());
}

void vyn_key_combination_to_str(vyn_key_combination_t combination, struct dstr *str)
{
    VYN_CHECK_PTR(str, "str", );
    std::string text;
    {
        Lock lock(state().mutex);
        /* Modifier symbols in the keyboard's order: control, option, shift,
         * command. */
        if (combination.modifiers & INTERACT_CONTROL_KEY)
            text += "\xE2\x8C\x83";
        if (combination.modifiers & INTERACT_ALT_KEY)
            text += "\xE2\x8C\xA5";
        if (combination.modifiers & INTERACT_SHIFT_KEY)
            text += "\xE2\x87\xA7";
        if (combination.modifiers & INTERACT_COMMAND_KEY)
            text += "\xE2\x8C\x98";
        // The key's text follows the modifier symbols with no separator.
        text += key_text(combination.key);
    }
    dstr_copy(str, text.c_str());
}

void vyn_hotkeys_set_translations_s(struct vyn_hotkeys_translations *translations, size_t size)
{
    VYN_CHECK_PTR(translations, "translations", );
    // At most `size` bytes are read, capped at the struct's size, so a caller with a shorter
    // struct passes fewer texts. All texts are replaced at once: any entry not given falls back to
    // its built-in text.
    const size_t count = std::min(size, sizeof(struct vyn_hotkeys_translations)) / sizeof(const char *);
    const char *const *texts = reinterpret_cast<const char *const *>(translations);
    Lock lock(state().mutex);
    Translations &t = state().translations;
    t = Translations();
    for (size_t i = 0; i < count; i++) {
        if (texts[i]) {
            t.text[i] = texts[i];
            t.set[i] = true;
        }
    }
}

// A null argument keeps the current text. The texts are copied when a source's audio hotkeys are
// created, so existing hotkeys keep their descriptions.
void vyn_hotkeys_set_audio_hotkeys_translations(const char *mute, const char *unmute, const char *push_to_mute,
                                                const char *push_to_talk)
{
    Lock lock(state().mutex);
    if (mute)
        state().mute = mute;
    if (unmute)
        state().unmute = unmute;
    if (push_to_mute)
        state().push_to_mute = push_to_mute;
    if (push_to_talk)
        state().push_to_talk = push_to_talk;
}

void vyn_hotkeys_set_sceneitem_hotkeys_translations(const char *show, const char *hide)
{
    Lock lock(state().mutex);
    if (show)
        state().sceneitem_show = show;
    if (hide)
        state().sceneitem_hide = hide;
}

/* ------------------------------------------------------------------------- */
/* Hotkeys of sources */

namespace
{

// Returns true only when it changed the mute state; pair_trampoline then holds this half, which
// blocks unmute until the release. A release always returns false.
bool mute_pressed(void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed)
{
    auto *source = static_cast<vyn_source_t *>(data);
    if (!pressed || vyn_source_muted(source))
        return false;
    vyn_source_set_muted(source, true);
    return true;
}

bool unmute_pressed(void *data, vyn_hotkey_pair_id, vyn_hotkey_t *, bool pressed)
{
    auto *source = static_cast<vyn_source_t *>(data);
    if (!pressed || !vyn_source_muted(source))
        return false;
    vyn_source_set_muted(source, false);
    return true;
}

// Sets the source's flag directly on press and release.
void push_to_mute_pressed(void *data, vyn_hotkey_id, vyn_hotkey_t *, bool pressed)
{
    static_cast<vyn_source_t *>(data)->push_to_mute_pressed = pressed;
}

void push_to_talk_pressed(void *data, vyn_hotkey_id, vyn_hotkey_t *, bool pressed)
{
    static_cast<vyn_source_t *>(data)->push_to_talk_pressed = pressed;
}

/* Calls fn(hotkey, how many the source holds) for each hotkey the source
 * registered, in registration order; the lock is held and fn must not
 * register or unregister any. */
template <typename Fn> void for_each_source_hotkey_locked(const vyn_source_t *source, Fn fn)
{
    auto owner = state().by_owner.find(source);
    if (owner == state().by_owner.end())
        return;
    const std::vector<vyn_hotkey_t *> &owned = owner->second;
    vyn_test_count(VYN_TEST_COUNT_HOTKEYS_OF_OWNER, owned.size());
    // Only hotkeys of the source type are passed, though `owned` counts all of the object's
    // hotkeys.
    for (vyn_hotkey_t *hotkey : owned)
        if (hotkey->registerer_type == VYN_HOTKEY_REGISTERER_SOURCE)
            fn(hotkey, owned.size());
}

} // namespace

// Sources without audio hotkeys get none. The texts are copied under the hotkey lock, the
// registrations run without it, and the ids are stored under the source's lock.
extern "C" void vyn_source_hotkeys_create(vyn_source_t *source, vyn_data_t *hotkey_data)
{
    UNUSED_PARAMETER(hotkey_data); /* kept in source->hotkey_data, read at registration */
    if (!vyn_source_has_audio_hotkeys(source))
        return;

    std::string mute, unmute, ptm, ptt;
    {
        Lock lock(state().mutex);
        mute = state().mute;
        unmute = state().unmute;
        ptm = state().push_to_mute;
        ptt = state().push_to_talk;
    }
    const auto &names = vyn_source_audio_hotkey_names;
    // Each registration loads the bindings saved under its name from the source's saved record.
    vyn_hotkey_pair_id pair = vyn_hotkey_pair_register_source(source, names[0], mute.c_str(), names[1], unmute.c_str(),
                                                              mute_pressed, unmute_pressed, source, source);
    vyn_hotkey_id ptm_id = vyn_hotkey_register_source(source, names[2], ptm.c_str(), push_to_mute_pressed, source);
    vyn_hotkey_id ptt_id = vyn_hotkey_register_source(source, names[3], ptt.c_str(), push_to_talk_pressed, source);

    std::lock_guard lock(source->mutex);
    source->mute_unmute_key = pair;
    source->push_to_mute_key = ptm_id;
    source->push_to_talk_key = ptt_id;
}

// Returns null when the source owns no hotkeys; otherwise the caller owns the record.
extern "C" vyn_data_t *vyn_source_hotkeys_save(vyn_source_t *source)
{
    if (!source)
        return nullptr;
    Lock lock(state().mutex);
    /* The keys are set in name order, so each is added at the end of the
     * record: a scene holds two hotkeys for each of its items. */
    std::vector<vyn_hotkey_t *> hotkeys;
    for_each_source_hotkey_locked(source, [&](vyn_hotkey_t *hotkey, size_t owned) {
        if (hotkeys.empty())
            hotkeys.reserve(owned);
        hotkeys.push_back(hotkey);
    });
    if (hotkeys.empty())
        return nullptr;
    // Example: hotkeys named "b" and "a" are written as "a", then "b".
    std::sort(hotkeys.begin(), hotkeys.end(),
              [](const vyn_hotkey_t *a, const vyn_hotkey_t *b) { return a->name < b->name; });
    vyn_data_t *record = vyn_data_create_reserved(hotkeys.size());
    for (vyn_hotkey_t *hotkey : hotkeys) {
        vyn_data_array_t *array = save_bindings_locked(hotkey);
        vyn_data_set_array(record, hotkey->name.c_str(), array);
        vyn_data_array_release(array);
    }
    return record;
}

// The ids are collected first because each unregistration edits the owner's vector being walked.
// The source's hotkey fields are reset afterwards, under the source's lock.
extern "C" void vyn_source_hotkeys_destroy(vyn_source_t *source)
{
    if (!source)
        return;
    Lock lock(state().mutex);
    /* By id: unregistering one of a pair unregisters its partner too. */
    std::vector<vyn_hotkey_id> ids;
    for_each_source_hotkey_locked(source, [&](vyn_hotkey_t *hotkey, size_t) { ids.push_back(hotkey->id); });
    for (vyn_hotkey_id id : ids)
        vyn_hotkey_unregister(id);
    std::lock_guard source_lock(source->mutex);
    source->mute_unmute_key = VYN_INVALID_HOTKEY_PAIR_ID;
    source->push_to_mute_key = VYN_INVALID_HOTKEY_ID;
    source->push_to_talk_key = VYN_INVALID_HOTKEY_ID;
}

/* Texts for the show and hide hotkeys of scene items. */
std::string vyn_hotkeys_sceneitem_description(bool show, const char *source_name)
{
    // Example: "Show '%1'" with "Camera" gives "Show 'Camera'". A null name fills in an empty
    // text.
    Lock lock(state().mutex);
    std::string text = show ? state().sceneitem_show : state().sceneitem_hide;
    return replace_placeholder(text, source_name ? source_name : "");
}
