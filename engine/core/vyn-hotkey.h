#pragma once

/* Hotkeys: named actions that registrants (the front end, sources, outputs,
 * encoders, services) offer, and the key combinations bound to them. Key
 * events reach the engine through vyn_hotkey_inject_event; a press of a bound
 * combination calls the hotkey's callback, or, while rerouting is on, the
 * front end's routing function, which later runs the callback on its own
 * thread through vyn_hotkey_trigger_routed_callback.
 *
 * Global signals: "hotkey_register" ("key"), "hotkey_unregister" ("key",
 * raised while the hotkey is still listed), "hotkey_bindings_changed" ("key",
 * raised inside the call that changed the bindings) and "hotkey_layout_change"
 * (no parameters). "key" is a vyn_hotkey_t pointer. */

#include <core/vyn-defs.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vyn_data vyn_data_t;
typedef struct vyn_data_array vyn_data_array_t;
struct dstr;

typedef size_t vyn_hotkey_id;
typedef size_t vyn_hotkey_pair_id;

#define VYN_INVALID_HOTKEY_ID ((vyn_hotkey_id)-1)
#define VYN_INVALID_HOTKEY_PAIR_ID ((vyn_hotkey_pair_id)-1)

enum vyn_key {
    VYN_KEY_NONE = 0,
#define VYN_HOTKEY_KEY(name) VYN_KEY_##name,
#define VYN_HOTKEY_MOUSE_KEY(n) VYN_KEY_MOUSE##n = 432 + (n),
#include <core/vyn-hotkey-keys.h>
#undef VYN_HOTKEY_KEY
#undef VYN_HOTKEY_MOUSE_KEY
    VYN_KEY_LAST_VALUE
};
typedef enum vyn_key vyn_key_t;

/* The modifier bits are the interaction flags: INTERACT_SHIFT_KEY,
 * INTERACT_CONTROL_KEY, INTERACT_ALT_KEY, INTERACT_COMMAND_KEY. As a 64-bit
 * value the modifiers are the low 32 bits and the key the high 32 bits. */
struct vyn_key_combination {
    uint32_t modifiers;
    vyn_key_t key;
};
typedef struct vyn_key_combination vyn_key_combination_t;

static inline bool vyn_key_combination_is_empty(vyn_key_combination_t combo)
{
    return !combo.modifiers && combo.key == VYN_KEY_NONE;
}

enum vyn_hotkey_registerer_type {
    VYN_HOTKEY_REGISTERER_FRONTEND = 0,
    VYN_HOTKEY_REGISTERER_SOURCE = 1,
    VYN_HOTKEY_REGISTERER_OUTPUT = 2,
    VYN_HOTKEY_REGISTERER_ENCODER = 3,
    VYN_HOTKEY_REGISTERER_SERVICE = 4,
};
typedef enum vyn_hotkey_registerer_type vyn_hotkey_registerer_t;

typedef struct vyn_hotkey vyn_hotkey_t;
typedef struct vyn_hotkey_binding vyn_hotkey_binding_t;

typedef void (*vyn_hotkey_func)(void *data, vyn_hotkey_id id, vyn_hotkey_t *hotkey, bool pressed);
/* True when the callback acted; while one half of a pair is held down after
 * acting, the other half does nothing. */
typedef bool (*vyn_hotkey_active_func)(void *data, vyn_hotkey_pair_id id, vyn_hotkey_t *hotkey, bool pressed);

/* ------------------------------------------------------------------------- */
/* The hotkey record */

EXPORT vyn_hotkey_id vyn_hotkey_get_id(const vyn_hotkey_t *key);
EXPORT const char *vyn_hotkey_get_name(const vyn_hotkey_t *key);
EXPORT const char *vyn_hotkey_get_description(const vyn_hotkey_t *key);
EXPORT vyn_hotkey_registerer_t vyn_hotkey_get_registerer_type(const vyn_hotkey_t *key);
/* A weak reference to the registering object (a vyn_weak_source_t for a
 * source, the object's weak object otherwise); null for the front end. */
EXPORT void *vyn_hotkey_get_registerer(const vyn_hotkey_t *key);
EXPORT vyn_hotkey_id vyn_hotkey_get_pair_partner_id(const vyn_hotkey_t *key);

EXPORT vyn_hotkey_id vyn_hotkey_binding_get_hotkey_id(vyn_hotkey_binding_t *binding);
EXPORT vyn_hotkey_t *vyn_hotkey_binding_get_hotkey(vyn_hotkey_binding_t *binding);
EXPORT vyn_key_combination_t vyn_hotkey_binding_get_key_combination(vyn_hotkey_binding_t *binding);

/* ------------------------------------------------------------------------- */
/* Registration. Every register answers VYN_INVALID_HOTKEY_ID (or _PAIR_ID)
 * when refused: a null name or callback, or a registerer that is missing. */

EXPORT vyn_hotkey_id vyn_hotkey_register_frontend(const char *name, const char *description, vyn_hotkey_func func,
                                                  void *data);
/* Bindings stored under the name in the source's saved "hotkeys" record are
 * loaded at once; the hotkey goes away with the source. */
EXPORT vyn_hotkey_id vyn_hotkey_register_source(vyn_source_t *source, const char *name, const char *description,
                                                vyn_hotkey_func func, void *data);
EXPORT vyn_hotkey_id vyn_hotkey_register_output(vyn_output_t *output, const char *name, const char *description,
                                                vyn_hotkey_func func, void *data);
EXPORT vyn_hotkey_id vyn_hotkey_register_encoder(vyn_encoder_t *encoder, const char *name, const char *description,
                                                 vyn_hotkey_func func, void *data);
EXPORT vyn_hotkey_id vyn_hotkey_register_service(vyn_service_t *service, const char *name, const char *description,
                                                 vyn_hotkey_func func, void *data);

EXPORT vyn_hotkey_pair_id vyn_hotkey_pair_register_frontend(const char *name0, const char *description0,
                                                            const char *name1, const char *description1,
                                                            vyn_hotkey_active_func func0, vyn_hotkey_active_func func1,
                                                            void *data0, void *data1);
EXPORT vyn_hotkey_pair_id vyn_hotkey_pair_register_source(vyn_source_t *source, const char *name0,
                                                          const char *description0, const char *name1,
                                                          const char *description1, vyn_hotkey_active_func func0,
                                                          vyn_hotkey_active_func func1, void *data0, void *data1);
EXPORT vyn_hotkey_pair_id vyn_hotkey_pair_register_output(vyn_output_t *output, const char *name0,
                                                          const char *description0, const char *name1,
                                                          const char *description1, vyn_hotkey_active_func func0,
                                                          vyn_hotkey_active_func func1, void *data0, void *data1);

EXPORT void vyn_hotkey_unregister(vyn_hotkey_id id);
EXPORT void vyn_hotkey_pair_unregister(vyn_hotkey_pair_id id);

EXPORT void vyn_hotkey_set_name(vyn_hotkey_id id, const char *name);
EXPORT void vyn_hotkey_set_description(vyn_hotkey_id id, const char *desc);
/* The two hotkey ids of a pair; false for an unknown pair. */
EXPORT bool vyn_hotkey_pair_get_ids(vyn_hotkey_pair_id id, vyn_hotkey_id *id0, vyn_hotkey_id *id1);

/* ------------------------------------------------------------------------- */
/* Bindings */

/* Replaces the hotkey's bindings (empty combinations are skipped) and raises
 * "hotkey_bindings_changed" on the calling thread before returning. */
EXPORT void vyn_hotkey_load_bindings(vyn_hotkey_id id, vyn_key_combination_t *combinations, size_t num);
/* The bindings as objects {"key": "VYN_KEY_*", "shift", "control", "alt",
 * "command"} (a modifier is written only when set); new reference. */
EXPORT vyn_data_array_t *vyn_hotkey_save(vyn_hotkey_id id);
/* Replaces the bindings from such an array; null leaves the hotkey unbound. */
EXPORT void vyn_hotkey_load(vyn_hotkey_id id, vyn_data_array_t *data);
EXPORT void vyn_hotkey_pair_save(vyn_hotkey_pair_id id, vyn_data_array_t **data0, vyn_data_array_t **data1);
EXPORT void vyn_hotkey_pair_load(vyn_hotkey_pair_id id, vyn_data_array_t *data0, vyn_data_array_t *data1);

typedef bool (*vyn_hotkey_enum_func)(void *data, vyn_hotkey_id id, vyn_hotkey_t *key);
typedef bool (*vyn_hotkey_binding_enum_func)(void *data, size_t idx, vyn_hotkey_binding_t *binding);
/* Both stop when the callback answers false. Hotkeys come in registration
 * order, bindings in binding order. */
EXPORT void vyn_enum_hotkeys(vyn_hotkey_enum_func func, void *data);
EXPORT void vyn_enum_hotkey_bindings(vyn_hotkey_binding_enum_func func, void *data);

/* Runs func under the hotkey lock. The lock is re-entrant: func may call any
 * hotkey function. */
EXPORT void vyn_hotkey_update_atomic(void (*func)(void *data), void *data);

/* ------------------------------------------------------------------------- */
/* Key events and routing */

/* Thread-safe. A press of a bound combination presses its hotkey; a release
 * of the bound key releases it. */
EXPORT void vyn_hotkey_inject_event(vyn_key_combination_t hotkey, bool pressed);
/* While disabled, presses are ignored (releases still count). */
EXPORT void vyn_hotkey_enable_background_press(bool enable);

/* The X server whose keyboard the hotkey thread reads (an xcb_connection_t,
 * the one the program's windows are on), so that bound keys act while
 * another application has the focus; null stops reading. The caller keeps
 * the connection open until it sets another or the engine shuts down. A key
 * that goes down presses as vyn_hotkey_inject_event does. */
EXPORT void vyn_hotkeys_set_x11_connection(void *connection);

EXPORT void vyn_hotkey_enable_callback_rerouting(bool enable);
typedef void (*vyn_hotkey_callback_router_func)(void *data, vyn_hotkey_id id, bool pressed);
/* (null, null) removes the routing function. */
EXPORT void vyn_hotkey_set_callback_routing_func(vyn_hotkey_callback_router_func func, void *data);
/* Runs the hotkey's own callback on the calling thread (rerouting on). */
EXPORT void vyn_hotkey_trigger_routed_callback(vyn_hotkey_id id, bool pressed);

/* ------------------------------------------------------------------------- */
/* Keys and their texts */

/* "VYN_KEY_A"; "" for a number that is no key. */
EXPORT const char *vyn_key_to_name(vyn_key_t key);
/* VYN_KEY_NONE for an unknown name. */
EXPORT vyn_key_t vyn_key_from_name(const char *name);
/* Native (virtual) key codes of the keyboard; Caps Lock is 57. */
EXPORT vyn_key_t vyn_key_from_virtual_key(int code);
EXPORT int vyn_key_to_virtual_key(vyn_key_t key);
/* An X key symbol, as X11 and Wayland keyboards report keys: either case of a
 * letter is its key; VYN_KEY_NONE for a symbol that is no key. */
EXPORT vyn_key_t vyn_key_from_x_keysym(uint32_t keysym);
/* The key's display text in the current keyboard layout. */
EXPORT void vyn_key_to_str(vyn_key_t key, struct dstr *str);
EXPORT void vyn_key_combination_to_str(vyn_key_combination_t combination, struct dstr *str);

/* Texts of special keys, in the order of the record (38 pointers; entries
 * 18-20, the modifier names, may be null). Every pointer may be null. */
struct vyn_hotkeys_translations {
    const char *insert;
    const char *del;
    const char *home;
    const char *end;
    const char *page_up;
    const char *page_down;
    const char *num_lock;
    const char *scroll_lock;
    const char *caps_lock;
    const char *backspace;
    const char *tab;
    const char *print;
    const char *pause;
    const char *left;
    const char *right;
    const char *up;
    const char *down;
    const char *shift;
    const char *alt;
    const char *control;
    const char *meta; /* super */
    const char *menu;
    const char *space;
    const char *numpad_num; /* "%1" is replaced by the digit */
    const char *numpad_divide;
    const char *numpad_multiply;
    const char *numpad_minus;
    const char *numpad_plus;
    const char *numpad_decimal;
    const char *apple_keypad_num; /* "%1" is replaced by the digit */
    const char *apple_keypad_divide;
    const char *apple_keypad_multiply;
    const char *apple_keypad_minus;
    const char *apple_keypad_plus;
    const char *apple_keypad_decimal;
    const char *apple_keypad_equal;
    const char *mouse_num; /* "%1" is replaced by the button number */
    const char *escape;
};

/* The engine copies the texts; size is the record's size in bytes. */
EXPORT void vyn_hotkeys_set_translations_s(struct vyn_hotkeys_translations *translations, size_t size);
#define vyn_hotkeys_set_translations(translations)                                                                     \
    vyn_hotkeys_set_translations_s(translations, sizeof(struct vyn_hotkeys_translations))
/* Descriptions of the audio hotkeys of sources. */
EXPORT void vyn_hotkeys_set_audio_hotkeys_translations(const char *mute, const char *unmute, const char *push_to_mute,
                                                       const char *push_to_talk);
/* Descriptions of the show and hide hotkeys of scene items; "%1" is replaced
 * by the item's source name. */
EXPORT void vyn_hotkeys_set_sceneitem_hotkeys_translations(const char *show, const char *hide);

#ifdef __cplusplus
}
#endif
