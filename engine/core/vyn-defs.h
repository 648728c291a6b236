/*
 * Declares the engine's opaque handle types and the numbered enumerations and bit flags that
 * callers pass to and get back from the object APIs. Each handle is an incomplete struct, so
 * callers can only hold and pass pointers to it. Enumerations list values that stand alone, while
 * the #define groups are single bits meant to be OR'd into one word.
 */
#pragma once

/* Handle types and constants shared by every family of the engine's object
 * model: sources, scenes and items, filters, transitions, properties and
 * hotkeys. The numbers are part of the saved records and of the front end's
 * switches, so they never change. */

#include <util/c99defs.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Incomplete types: code that includes only this header cannot read their fields or take their
   size. */
typedef struct vyn_object vyn_object_t;
typedef struct vyn_weak_object vyn_weak_object_t;
typedef struct vyn_source vyn_source_t;
typedef struct vyn_weak_source vyn_weak_source_t;
typedef struct vyn_scene vyn_scene_t;
typedef struct vyn_scene_item vyn_sceneitem_t;
typedef struct vyn_properties vyn_properties_t;
typedef struct vyn_property vyn_property_t;
typedef struct vyn_module vyn_module_t;
typedef struct vyn_output vyn_output_t;
typedef struct vyn_encoder vyn_encoder_t;
typedef struct vyn_service vyn_service_t;
typedef struct vyn_missing_file vyn_missing_file_t;
typedef struct vyn_missing_files vyn_missing_files_t;
typedef struct gs_effect gs_effect_t;

/* Kinds of source types. A group answers VYN_SOURCE_TYPE_SCENE too. */
enum vyn_source_type {
    /* Most enumerations here start at 0, so a zero-filled field reads as their first value. */
    VYN_SOURCE_TYPE_INPUT = 0,
    VYN_SOURCE_TYPE_FILTER = 1,
    VYN_SOURCE_TYPE_TRANSITION = 2,
    VYN_SOURCE_TYPE_SCENE = 3,
};

/* Output flags of a source type. */
#define VYN_SOURCE_VIDEO (1 << 0)
/* Bits combine, e.g. VYN_SOURCE_VIDEO | VYN_SOURCE_AUDIO is 3. */
#define VYN_SOURCE_AUDIO (1 << 1)
#define VYN_SOURCE_ASYNC (1 << 2)
/* A two-bit mask, 5: testing for it needs (flags & VYN_SOURCE_ASYNC_VIDEO) ==
   VYN_SOURCE_ASYNC_VIDEO, since a nonzero result alone is true for VIDEO or ASYNC by itself. */
#define VYN_SOURCE_ASYNC_VIDEO (VYN_SOURCE_ASYNC | VYN_SOURCE_VIDEO)
#define VYN_SOURCE_CUSTOM_DRAW (1 << 3)
/* No flag in this list takes bit 4. */
#define VYN_SOURCE_INTERACTION (1 << 5)
#define VYN_SOURCE_COMPOSITE (1 << 6)
#define VYN_SOURCE_DO_NOT_DUPLICATE (1 << 7)
#define VYN_SOURCE_DEPRECATED (1 << 8)
#define VYN_SOURCE_DO_NOT_SELF_MONITOR (1 << 9)
#define VYN_SOURCE_CAP_DISABLED (1 << 10)
#define VYN_SOURCE_MONITOR_BY_DEFAULT (1 << 11)
#define VYN_SOURCE_SUBMIX (1 << 12)
#define VYN_SOURCE_CONTROLLABLE_MEDIA (1 << 13)
#define VYN_SOURCE_CEA_708 (1 << 14)
#define VYN_SOURCE_SRGB (1 << 15)
#define VYN_SOURCE_CAP_DONT_SHOW_PROPERTIES (1 << 16)

/* The source's own flag word (vyn_source_get_flags). */
#define VYN_SOURCE_FLAG_FORCE_MONO (1 << 1)

enum vyn_icon_type {
    VYN_ICON_TYPE_UNKNOWN = 0,
    VYN_ICON_TYPE_IMAGE = 1,
    VYN_ICON_TYPE_COLOR = 2,
    VYN_ICON_TYPE_SLIDESHOW = 3,
    VYN_ICON_TYPE_AUDIO_INPUT = 4,
    VYN_ICON_TYPE_AUDIO_OUTPUT = 5,
    VYN_ICON_TYPE_DESKTOP_CAPTURE = 6,
    VYN_ICON_TYPE_WINDOW_CAPTURE = 7,
    VYN_ICON_TYPE_GAME_CAPTURE = 8,
    VYN_ICON_TYPE_CAMERA = 9,
    VYN_ICON_TYPE_TEXT = 10,
    VYN_ICON_TYPE_MEDIA = 11,
    VYN_ICON_TYPE_BROWSER = 12,
    VYN_ICON_TYPE_CUSTOM = 13,
    VYN_ICON_TYPE_PROCESS_AUDIO_OUTPUT = 14,
};

enum vyn_monitoring_type {
    VYN_MONITORING_TYPE_NONE = 0,
    VYN_MONITORING_TYPE_MONITOR_ONLY = 1,
    VYN_MONITORING_TYPE_MONITOR_AND_OUTPUT = 2,
};

enum vyn_deinterlace_mode {
    VYN_DEINTERLACE_MODE_DISABLE = 0,
    VYN_DEINTERLACE_MODE_DISCARD = 1,
    VYN_DEINTERLACE_MODE_RETRO = 2,
    VYN_DEINTERLACE_MODE_BLEND = 3,
    /* Each _2X mode directly follows its single-rate mode: BLEND 3 and BLEND_2X 4, LINEAR 5 and 6,
       YADIF 7 and 8. */
    VYN_DEINTERLACE_MODE_BLEND_2X = 4,
    VYN_DEINTERLACE_MODE_LINEAR = 5,
    VYN_DEINTERLACE_MODE_LINEAR_2X = 6,
    VYN_DEINTERLACE_MODE_YADIF = 7,
    VYN_DEINTERLACE_MODE_YADIF_2X = 8,
};

enum vyn_deinterlace_field_order {
    VYN_DEINTERLACE_FIELD_ORDER_TOP = 0,
    VYN_DEINTERLACE_FIELD_ORDER_BOTTOM = 1,
};

enum vyn_scale_type {
    VYN_SCALE_DISABLE = 0,
    VYN_SCALE_POINT = 1,
    VYN_SCALE_BICUBIC = 2,
    VYN_SCALE_BILINEAR = 3,
    VYN_SCALE_LANCZOS = 4,
    VYN_SCALE_AREA = 5,
};

enum vyn_blending_type {
    VYN_BLEND_NORMAL = 0,
    VYN_BLEND_ADDITIVE = 1,
    VYN_BLEND_SUBTRACT = 2,
    VYN_BLEND_SCREEN = 3,
    VYN_BLEND_MULTIPLY = 4,
    VYN_BLEND_LIGHTEN = 5,
    VYN_BLEND_DARKEN = 6,
};

enum vyn_blending_method {
    VYN_BLEND_METHOD_DEFAULT = 0,
    VYN_BLEND_METHOD_SRGB_OFF = 1,
};

enum vyn_bounds_type {
    VYN_BOUNDS_NONE = 0,
    VYN_BOUNDS_STRETCH = 1,
    VYN_BOUNDS_SCALE_INNER = 2,
    VYN_BOUNDS_SCALE_OUTER = 3,
    VYN_BOUNDS_SCALE_TO_WIDTH = 4,
    VYN_BOUNDS_SCALE_TO_HEIGHT = 5,
    VYN_BOUNDS_MAX_ONLY = 6,
};

/* Centre is the absence of any bit; one horizontal and one vertical bit combine, e.g. LEFT | TOP
   is 5, and TOP alone means centred horizontally at the top. */
#define VYN_ALIGN_CENTER (0)
#define VYN_ALIGN_LEFT (1 << 0)
#define VYN_ALIGN_RIGHT (1 << 1)
#define VYN_ALIGN_TOP (1 << 2)
#define VYN_ALIGN_BOTTOM (1 << 3)

enum vyn_order_movement {
    VYN_ORDER_MOVE_UP = 0,
    VYN_ORDER_MOVE_DOWN = 1,
    VYN_ORDER_MOVE_TOP = 2,
    VYN_ORDER_MOVE_BOTTOM = 3,
};

enum vyn_scene_duplicate_type {
    VYN_SCENE_DUP_REFS = 0,
    VYN_SCENE_DUP_COPY = 1,
    VYN_SCENE_DUP_PRIVATE_REFS = 2,
    VYN_SCENE_DUP_PRIVATE_COPY = 3,
};

enum vyn_transition_mode {
    VYN_TRANSITION_MODE_AUTO = 0,
    VYN_TRANSITION_MODE_MANUAL = 1,
};

enum vyn_transition_target {
    VYN_TRANSITION_SOURCE_A = 0,
    VYN_TRANSITION_SOURCE_B = 1,
};

enum vyn_media_state {
    VYN_MEDIA_STATE_NONE = 0,
    VYN_MEDIA_STATE_PLAYING = 1,
    VYN_MEDIA_STATE_OPENING = 2,
    VYN_MEDIA_STATE_BUFFERING = 3,
    VYN_MEDIA_STATE_PAUSED = 4,
    VYN_MEDIA_STATE_STOPPED = 5,
    VYN_MEDIA_STATE_ENDED = 6,
    VYN_MEDIA_STATE_ERROR = 7,
};

enum vyn_mouse_button_type {
    MOUSE_LEFT = 0,
    MOUSE_MIDDLE = 1,
    MOUSE_RIGHT = 2,
};

/* Modifier bits of mouse and key events and of key combinations. */
enum vyn_interaction_flags {
    /* Keyboard modifiers take bits 0 to 3 and combine, e.g. shift with control is 6. */
    INTERACT_NONE = 0,
    INTERACT_CAPS_KEY = 1,
    INTERACT_SHIFT_KEY = 1 << 1,
    INTERACT_CONTROL_KEY = 1 << 2,
    INTERACT_ALT_KEY = 1 << 3,
    /* Held mouse buttons take bits 4 to 6, separate from the button numbers of
       vyn_mouse_button_type. */
    INTERACT_MOUSE_LEFT = 1 << 4,
    INTERACT_MOUSE_MIDDLE = 1 << 5,
    INTERACT_MOUSE_RIGHT = 1 << 6,
    INTERACT_COMMAND_KEY = 1 << 7,
    INTERACT_NUMLOCK_KEY = 1 << 8,
    INTERACT_IS_KEY_PAD = 1 << 9,
    INTERACT_IS_LEFT = 1 << 10,
    INTERACT_IS_RIGHT = 1 << 11,
};

/* Audio channel layouts; 2 is stereo. */
enum speaker_layout {
    /* Each value equals the layout's channel count, e.g. 5.1 is six channels and 7.1 eight, so no
       layout has the value 7. */
    SPEAKERS_UNKNOWN = 0,
    SPEAKERS_MONO = 1,
    SPEAKERS_STEREO = 2,
    SPEAKERS_2POINT1 = 3,
    SPEAKERS_4POINT0 = 4,
    SPEAKERS_4POINT1 = 5,
    SPEAKERS_5POINT1 = 6,
    SPEAKERS_7POINT1 = 8,
};

/* Output channels: channel 0 holds the program transition, 1-6 the global
 * audio devices. */
#define MAX_CHANNELS 64
/* Counted apart from the 64 output channels of MAX_CHANNELS. */
#define MAX_AUDIO_MIXES 6

#ifdef __cplusplus
}
#endif
