#pragma once

/* Internals of the engine's object model, shared by the source, scene,
 * property and hotkey parts. C++ only; never installed for callers. */

#ifndef __cplusplus
#error "vyn-internal.h is for the engine's C++ sources"
#endif

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <core/vyn-core.h>
#include <core/vyn-missing-files.h>
#include <core/vyn-module.h>
#include <core/vyn-source.h>
#include <core/vyn-test.h>
#include <core/vyn-transition.h>
#include <util/base.h>
#include <util/bmem.h>

/* Objects of the engine are allocated through bmalloc, so bnum_allocs
 * counts them. */
#define VYN_BMEM_ALLOCATED                                                                                             \
    static void *operator new(size_t size)                                                                             \
    {                                                                                                                  \
        return bmalloc(size);                                                                                          \
    }                                                                                                                  \
    static void operator delete(void *ptr)                                                                             \
    {                                                                                                                  \
        bfree(ptr);                                                                                                    \
    }

/* Warns once, naming the function, and returns when a parameter is null. */
#define VYN_CHECK_PTR(ptr, name, ret)                                                                                  \
    do {                                                                                                               \
        if (!(ptr)) {                                                                                                  \
            blog(LOG_WARNING, "%s: null '%s' parameter", __func__, name);                                              \
            return ret;                                                                                                \
        }                                                                                                              \
    } while (0)

/* ------------------------------------------------------------------ */
/* Reference counts and the common object header */

enum vyn_obj_type {
    VYN_OBJ_TYPE_INVALID = 0,
    VYN_OBJ_TYPE_SOURCE = 1,
    VYN_OBJ_TYPE_OUTPUT = 2,
    VYN_OBJ_TYPE_ENCODER = 3,
    VYN_OBJ_TYPE_SERVICE = 4,
};

struct vyn_context_data;

/* The control block every reference-counted object shares with its weak
 * references. `refs` counts strong references; `weak_refs` counts weak
 * references plus one held by the object while it lives. */
struct vyn_weak_object {
    VYN_BMEM_ALLOCATED
    std::atomic<long> refs{1};
    std::atomic<long> weak_refs{1};
    struct vyn_context_data *object = nullptr;
};

/* A weak source is the same control block as its source's weak object. */
struct vyn_weak_source : vyn_weak_object {
};

/* Takes a strong reference unless the count already reached zero. */
bool vyn_weak_ref_try_addref(struct vyn_weak_object *control);
/* Drops a strong reference; true when it was the last. */
bool vyn_weak_ref_release(struct vyn_weak_object *control);
void vyn_weak_ref_weak_release(struct vyn_weak_object *control);

/* Header of every engine object (sources, outputs, encoders, services). */
struct vyn_context_data {
    enum vyn_obj_type type = VYN_OBJ_TYPE_INVALID;
    struct vyn_weak_object *control = nullptr;
    std::string name;
    bool has_name = false;
    bool is_private = false;
    vyn_data_t *settings = nullptr;
    signal_handler_t *signals = nullptr;
    proc_handler_t *procs = nullptr;
    void *data = nullptr; /* the type's data */
    /* Drops one strong reference of the object (vyn_object_release). */
    void (*release)(struct vyn_context_data *context) = nullptr;
    /* The type id of the object (vyn_obj_get_id). */
    const char *(*get_id)(struct vyn_context_data *context) = nullptr;
    bool invalid = false;
};

/* ------------------------------------------------------------------ */
/* Source types */

struct vyn_source_type_entry {
    VYN_BMEM_ALLOCATED
    struct vyn_source_info info {
    };
    std::string id;
    std::string unversioned_id;
    bool enabled = true;
    vyn_module_t *module = nullptr;
};

/* The registered type of that (versioned, or else unversioned) id, or null. */
struct vyn_source_type_entry *vyn_find_source_type(const char *id);

/* ------------------------------------------------------------------ */
/* Sources */

struct vyn_source {
    VYN_BMEM_ALLOCATED
    struct vyn_context_data context;

    /* A copy of the type's description; for an unknown id all callbacks
     * are null and context.invalid is set. */
    struct vyn_source_info info {
    };
    vyn_module_t *module = nullptr;
    std::string id;
    std::string unversioned_id;

    /* Guards the fields below that change after creation. */
    mutable std::recursive_mutex mutex;

    /* The name as handed out by vyn_source_get_name: an unchanging copy per
     * name the source had, so a name read on one thread stays readable
     * while another thread renames the source. All copies live as long as
     * the source. */
    std::atomic<const char *> shown_name{nullptr};
    std::vector<char *> name_copies;

    vyn_data_t *private_settings = nullptr;
    vyn_data_t *hotkey_data = nullptr; /* the saved "hotkeys" record */
    /* The names of hotkey_data that a hotkey of the source took. */
    std::set<std::string> claimed_hotkeys;

    /* Set once creation finished: until then the source holds its name but
     * is not found or listed. */
    std::atomic<bool> ready{false};
    std::atomic<bool> removed{false};
    std::atomic<bool> destroying{false};
    std::atomic<bool> hidden{false};
    std::atomic<bool> enabled{true};
    std::atomic<long> show_refs{0};
    std::atomic<long> activate_refs{0};
    std::atomic<bool> audio_active{false};

    /* Audio settings */
    bool user_muted = false;
    float user_volume = 1.0f;
    float balance = 0.5f;
    int64_t sync_offset = 0;
    enum vyn_monitoring_type monitoring_type = VYN_MONITORING_TYPE_NONE;
    uint32_t audio_mixers = 0x3F;
    uint32_t flags = 0;
    bool push_to_mute_enabled = false;
    uint64_t push_to_mute_delay = 0;
    bool push_to_talk_enabled = false;
    uint64_t push_to_talk_delay = 0;

    enum vyn_deinterlace_mode deinterlace_mode = VYN_DEINTERLACE_MODE_DISABLE;
    enum vyn_deinterlace_field_order deinterlace_field_order = VYN_DEINTERLACE_FIELD_ORDER_TOP;

    /* Filters, first applied first; each holds a strong reference. */
    std::vector<vyn_source_t *> filters;
    vyn_source_t *filter_parent = nullptr; /* borrowed: the parent owns the filter */

    /* Transition state; valid for transitions only. */
    struct vyn_transition_state *transition = nullptr;

    /* Hotkey ids kept for the hotkey part (mute/unmute pair, push-to-mute,
     * push-to-talk). (size_t)-1 is no hotkey. */
    size_t mute_unmute_key = (size_t)-1;
    size_t push_to_mute_key = (size_t)-1;
    size_t push_to_talk_key = (size_t)-1;
    std::atomic<bool> push_to_mute_pressed{false};
    std::atomic<bool> push_to_talk_pressed{false};

    /* Its place in the global list and whether the name index holds it
     * (under sources_mutex). */
    std::list<vyn_source_t *>::iterator list_pos;
    bool listed = false;
    bool name_indexed = false;
};

/* The names of the hotkeys a source with sound gets from the engine: the
 * mute/unmute pair, push-to-mute and push-to-talk. */
inline constexpr const char *vyn_source_audio_hotkey_names[] = {"libvyn.mute", "libvyn.unmute", "libvyn.push-to-mute",
                                                                "libvyn.push-to-talk"};
/* Whether the source gets those hotkeys: a source of its own sound, the
 * kind the mixer shows. A filter's sound is its parent's, muted with it. */
bool vyn_source_has_audio_hotkeys(const vyn_source_t *source);

/* The source's name for reading on any thread ("" when it has none). */
const char *vyn_source_name_ptr(const vyn_source_t *source);

/* True for a live, non-null source; else warns naming `func`. */
bool vyn_source_valid(const vyn_source_t *source, const char *func);
/* Raises a signal without parameters except "source" on the source. */
void vyn_source_signal(vyn_source_t *source, const char *signal);
/* Raises a global signal with only "source" set. */
void vyn_global_source_signal(const char *signal, vyn_source_t *source);

/* The video filter chain: a filter draws when it is enabled and its type
 * draws video. Each filter applies to the drawing filter before it in its
 * parent's list, the first one to the parent itself. */
bool vyn_is_video_filter(const vyn_source_t *filter);
/* New references, or null: the last drawing filter of `source`; what
 * `filter` applies to (a filter, or its parent). */
vyn_source_t *vyn_source_last_video_filter_ref(vyn_source_t *source);
vyn_source_t *vyn_filter_target_ref(vyn_source_t *filter);
/* New references to the drawing filters that `filter` applies over, the
 * first applied first (into `below`), and to its parent (returned; null
 * when it has none). */
vyn_source_t *vyn_filter_chain_below_refs(vyn_source_t *filter, std::vector<vyn_source_t *> &below);
/* The size a drawing filter gives: its type's own size when the type tells
 * one, else the size of what it applies to. */
void vyn_filter_output_size(vyn_source_t *filter, uint32_t *cx, uint32_t *cy);

/* Runs the enabled audio filters of `source` in order over its audio of
 * this tick (audio thread). */
void vyn_source_filter_audio(vyn_source_t *source, float *const *planes, size_t channels, uint32_t frames,
                             uint32_t sample_rate);

/* True when `child` shows `parent` somewhere below it (through
 * enum_all_sources); used to refuse cycles. */
bool vyn_source_shows(vyn_source_t *child, vyn_source_t *parent);

/* ------------------------------------------------------------------ */
/* Hooks of the other object-model parts. Weak, so the core links and runs
 * before those parts exist; each is called only when defined. */

extern "C" {
/* Registers the built-in "scene" and "group" types at start-up. */
__attribute__((weak)) void vyn_scenes_init(void);
__attribute__((weak)) void vyn_scenes_free(void);
/* Starts and stops the output side (service procedures, the audio
 * thread). */
__attribute__((weak)) void vyn_av_startup(void);
__attribute__((weak)) void vyn_av_shutdown(void);
/* Starts and stops the hotkey system. */
__attribute__((weak)) bool vyn_hotkeys_init(void);
__attribute__((weak)) void vyn_hotkeys_free(void);
/* Stops the hotkey thread's reading of the window server's keyboard. */
void vyn_hotkeys_stop_keyboard(void);
/* A new source's hotkeys (mute, push-to-talk ...), loaded from its saved
 * "hotkeys" record (may be null); called for public sources. */
__attribute__((weak)) void vyn_source_hotkeys_create(vyn_source_t *source, vyn_data_t *hotkey_data);
/* The source's "hotkeys" record (new reference) or null. */
__attribute__((weak)) vyn_data_t *vyn_source_hotkeys_save(vyn_source_t *source);
__attribute__((weak)) void vyn_source_hotkeys_destroy(vyn_source_t *source);
}

/* ------------------------------------------------------------------ */
/* Global state */

struct vyn_core_data {
    VYN_BMEM_ALLOCATED
    std::string locale;
    std::string module_config_path;
    profiler_name_store_t *name_store = nullptr;
    bool name_store_owned = false;

    signal_handler_t *signals = nullptr;
    proc_handler_t *procs = nullptr;
    vyn_data_t *private_data = nullptr;

    /* Every source, private ones too, in the order they were created; each
     * entry is borrowed (a source leaves the list when its last reference
     * goes). Named public sources are found by name through the index; a
     * name may be held by a source being destroyed and a new one at once. */
    std::recursive_mutex sources_mutex;
    std::list<vyn_source_t *> sources;
    std::unordered_multimap<std::string, vyn_source_t *> sources_by_name;

    std::mutex channels_mutex;
    vyn_source_t *channels[MAX_CHANNELS] = {};

    std::mutex task_mutex;
    vyn_task_handler_t ui_task_handler = nullptr;
};

extern struct vyn_core_data *vyn;

/* Takes a source out of the global list. */
void vyn_sources_remove(vyn_source_t *source);
/* Finds a public source by name in the one namespace of sources, scenes and
 * groups; borrowed, caller holds sources_mutex. With `pending`, sources
 * still being created count too (they hold their names). */
vyn_source_t *vyn_sources_find_locked(const char *name, bool pending = false);

/* Creates a filter from a record of a source's list of filters: of a type
 * this engine lacks, it is still a filter, keeps its settings and takes no
 * name from the sources. */
vyn_source_t *vyn_filter_create_from_record(const char *id, const char *name, vyn_data_t *settings,
                                            vyn_data_t *hotkey_data, const char *func);
/* Loads such a record of `parent`'s filters as vyn_load_source loads a
 * source's. */
vyn_source_t *vyn_load_filter_record(vyn_data_t *data, vyn_source_t *parent, const char *func);

/* True on the thread that is building the sources of a collection
 * (vyn_load_sources) before any of them loads: a type leaves what names
 * other sources to its load, when all of them exist. */
bool vyn_loading_collection(void);

/* Runs `work` on the engine's destroy thread: releasing the last reference
 * never destroys an object under another thread's feet. */
void vyn_destroy_queue_push(std::function<void()> work);

/* Unloads the modules. Their libraries stay mapped until the process ends:
 * a leaked source may still run their code, and the libraries they pull in
 * keep global state that unmapping would strand. */
void vyn_modules_free(void);
void vyn_source_types_free(void);

/* Transition timing thread. */
void vyn_transitions_start(void);
void vyn_transitions_stop(void);
void vyn_transition_free_state(vyn_source_t *transition);
void vyn_transition_init_state(vyn_source_t *transition);

/* What one frame of a transition draws, read at once so that a transition
 * ending meanwhile is seen whole: its sides (referenced), whether it runs,
 * whether it shows B alone (a fixed transition without a duration: a cut),
 * and its time. */
struct vyn_transition_frame {
    vyn_source_t *a = nullptr;
    vyn_source_t *b = nullptr;
    bool running = false;
    bool instant = false;
    float t = 0.0f;
};
vyn_transition_frame vyn_transition_frame_get(vyn_source_t *transition);

/* Failure injection for tests (see core/vyn-test.h); the C parts declare
 * it themselves. */
extern "C" bool vyn_test_should_fail(int point);
/* A setting of the stand-in, as a test set it (core/vyn-test.h) or else
 * from the environment; empty when neither has it. */
std::string vyn_standin_setting(const char *name);
/* Adds to a counter of core/vyn-test.h. */
void vyn_test_count(enum vyn_test_counter counter, uint64_t n = 1);
