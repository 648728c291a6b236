/* Engine life cycle and global state. */

#include <core/vyn-internal.h>
#include <core/vyn-test.h>

#include <callback/calldata.h>
#include <callback/proc.h>
#include <callback/signal.h>
#include <data/vyn-data.h>
#include <render/vyn-render.h>
#include <util/profiler.h>

#include <cstdlib>
#include <cstring>
#include <map>

// Stays null before vyn_startup and after vyn_shutdown, so vyn_initialized is just this check, and
// most getters below return null or refuse work while it is null.
struct vyn_core_data *vyn = nullptr;

namespace
{

// Guards both vectors, which vyn_set_cmdline_args always rebuilds together.
std::mutex cmdline_mutex;
std::vector<std::string> cmdline_args;
// Holds c_str pointers into cmdline_args, followed by one trailing null; they stay valid only
// until the next vyn_set_cmdline_args call replaces the strings.
std::vector<const char *> cmdline_argv;

// One flag per fail point; being atomic, a flag can be set and read from any thread without a
// lock.
std::atomic<bool> fail_points[VYN_TEST_FAIL_COUNT];
std::atomic<vyn_test_file_hook_t> file_hook{nullptr};

std::mutex standin_mutex;
std::map<std::string, std::string> standin_settings;

// Registered on vyn->signals in vyn_startup before anything can emit them; channel_change is
// emitted by vyn_set_output_source.
const char *global_signals[] = {
    "void source_create(ptr source)",
    "void source_destroy(ptr source)",
    "void source_remove(ptr source)",
    "void source_update(ptr source)",
    "void source_save(ptr source)",
    "void source_load(ptr source)",
    "void source_activate(ptr source)",
    "void source_deactivate(ptr source)",
    "void source_show(ptr source)",
    "void source_hide(ptr source)",
    "void source_audio_activate(ptr source)",
    "void source_audio_deactivate(ptr source)",
    "void source_filter_add(ptr source, ptr filter)",
    "void source_filter_remove(ptr source, ptr filter)",
    "void source_rename(ptr source, string new_name, string prev_name)",
    "void source_volume(ptr source, float volume)",
    "void source_transition_start(ptr source)",
    "void source_transition_video_stop(ptr source)",
    "void source_transition_stop(ptr source)",
    "void channel_change(int channel, ptr source, ptr prev_source)",
    "void hotkey_layout_change()",
    "void hotkey_register(ptr key)",
    "void hotkey_unregister(ptr key)",
    "void hotkey_bindings_changed(ptr key)",
};

/* The destroy queue: objects whose last reference went are destroyed here,
 * one at a time, on the engine's own thread. */
struct DestroyQueue {
    // Guards work, busy and stop; the work itself runs with it released.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> work;
    // True while an item runs outside the lock; without it, Wait could return while the last item
    // still runs, because work is already empty by then.
    bool busy = false;
    // Set by vyn_shutdown; Run still drains every queued item before it exits.
    bool stop = false;
    std::thread thread;

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            // The predicate covers spurious wake-ups and a notify that came before this wait
            // began.
            wake.wait(lock, [this] { return stop || !work.empty(); });
            // Leaves only when both conditions hold, so work pushed before stop still runs.
            if (work.empty() && stop)
                break;
            std::function<void()> next = std::move(work.front());
            work.pop_front();
            busy = true;
            // Unlocked so the item, or other threads, can push more work without deadlocking;
            // anything pushed meanwhile goes to the back of the queue.
            lock.unlock();
            next();
            lock.lock();
            busy = false;
            if (work.empty())
                idle.notify_all();
        }
    }

    // Returns false at once when nothing is queued or running, otherwise blocks until the queue is
    // empty and idle and returns true.
    bool Wait()
    {
        std::unique_lock lock(mutex);
        if (work.empty() && !busy)
            return false;
        idle.wait(lock, [this] { return work.empty() && !busy; });
        return true;
    }
};

DestroyQueue *destroy_queue = nullptr;
// Set only on the queue's own thread, so waiting calls made from inside destroy work can tell they
// would wait on themselves.
thread_local bool in_destroy_thread = false;
// Per thread, set through vyn_set_graphics_task_thread and read by vyn_in_task_thread.
thread_local bool in_graphics_task = false;

void RunTaskNow(vyn_task_t task, void *param)
{
    if (task)
        task(param);
}

} // namespace

/* ------------------------------------------------------------------ */
/* Command line */

void vyn_set_cmdline_args(int argc, const char *const *argv)
{
    std::lock_guard lock(cmdline_mutex);
    cmdline_args.clear();
    cmdline_argv.clear();
    // A null argv yields no arguments, and null entries become empty strings: argc 2 with {"a",
    // null} gives args {"a", ""} and argv {"a", "", null}.
    for (int i = 0; argv && i < argc; i++)
        cmdline_args.emplace_back(argv[i] ? argv[i] : "");
    for (const std::string &arg : cmdline_args)
        cmdline_argv.push_back(arg.c_str());
    cmdline_argv.push_back(nullptr);
}

int vyn_get_cmdline_argc(void)
{
    std::lock_guard lock(cmdline_mutex);
    return (int)cmdline_args.size();
}

const char *const *vyn_get_cmdline_argv(void)
{
    std::lock_guard lock(cmdline_mutex);
    // Null only before the first call; after a call with argc 0 it points at a lone null entry.
    return cmdline_argv.empty() ? nullptr : cmdline_argv.data();
}

/* ------------------------------------------------------------------ */
/* Failure injection */

void vyn_test_set_fail(enum vyn_test_fail_point point, bool fail)
{
    // Out-of-range points are ignored.
    if (point >= 0 && point < VYN_TEST_FAIL_COUNT)
        fail_points[point] = fail;
}

bool vyn_test_should_fail(int point)
{
    return point >= 0 && point < VYN_TEST_FAIL_COUNT && fail_points[point].load();
}

void vyn_test_set_file_hook(vyn_test_file_hook_t hook)
{
    file_hook = hook;
}

void vyn_test_file_access(const char *path, enum vyn_test_file_access access)
{
    // Loaded once into a local, so a hook reset at the same moment is either called or skipped,
    // never half-read; a null path reaches the hook as an empty string.
    if (vyn_test_file_hook_t hook = file_hook.load())
        hook(path ? path : "", access);
}

/* ------------------------------------------------------------------ */
/* The stand-in's settings */

void vyn_test_set_standin_setting(const char *name, const char *value)
{
    if (!name)
        return;
    std::lock_guard lock(standin_mutex);
    // A null value removes the name, so later lookups fall back to the environment.
    if (value)
        standin_settings[name] = value;
    else
        standin_settings.erase(name);
}

// Looks in the settings map first, then the environment variable of the same name, then returns an
// empty string; a map entry wins over the environment.
std::string vyn_standin_setting(const char *name)
{
    {
        std::lock_guard lock(standin_mutex);
        auto it = standin_settings.find(name);
        if (it != standin_settings.end())
            return it->second;
    }
    // The map lock is already released here, so getenv runs unlocked.
    const char *env = getenv(name);
    return env ? env : "";
}

// Clears fail points, clock, test output defaults and settings; counters are cleared separately by
// vyn_test_reset_counters.
void vyn_test_reset(void)
{
    for (std::atomic<bool> &point : fail_points)
        point = false;
    vyn_test_set_clock(nullptr, nullptr);
    vyn_test_set_test_output_defaults(nullptr);
    std::lock_guard lock(standin_mutex);
    standin_settings.clear();
}

static std::atomic<uint64_t> test_counters[VYN_TEST_COUNT_COUNT];

void vyn_test_count(enum vyn_test_counter counter, uint64_t n)
{
    // Relaxed, since the counters are plain tallies with no ordering against other data.
    test_counters[counter].fetch_add(n, std::memory_order_relaxed);
}

uint64_t vyn_test_counter(enum vyn_test_counter counter)
{
    // Out-of-range counters read as 0.
    return counter >= 0 && counter < VYN_TEST_COUNT_COUNT ? test_counters[counter].load() : 0;
}

void vyn_test_reset_counters(void)
{
    for (auto &counter : test_counters)
        counter = 0;
}

/* ------------------------------------------------------------------ */
/* Start-up and shutdown */

bool vyn_startup(const char *locale, const char *module_config_path, profiler_name_store_t *store)
{
    // A second start-up is refused and leaves the running engine untouched.
    if (vyn) {
        blog(LOG_WARNING, "%s: the engine is already running", __func__);
        return false;
    }
    if (vyn_test_should_fail(VYN_TEST_FAIL_STARTUP)) {
        blog(LOG_ERROR, "%s: start-up failed", __func__);
        return false;
    }

    vyn = new vyn_core_data();
    // A null or empty locale becomes "en-US".
    vyn->locale = locale && *locale ? locale : "en-US";
    vyn->module_config_path = module_config_path ? module_config_path : "";
    // name_store_owned tells vyn_shutdown to free only a store created here; a caller's store
    // stays the caller's.
    if (store) {
        vyn->name_store = store;
    } else {
        vyn->name_store = profiler_name_store_create();
        vyn->name_store_owned = true;
    }

    vyn->signals = signal_handler_create();
    for (const char *decl : global_signals)
        signal_handler_add(vyn->signals, decl);
    vyn->procs = proc_handler_create();

    vyn->private_data = vyn_data_create();
    vyn_data_set_bool(vyn->private_data, "vcamEnabled", false);

    // Created before anything can release objects; the thread marks itself before running so
    // vyn_in_task_thread is right from its first item.
    destroy_queue = new DestroyQueue();
    destroy_queue->thread = std::thread([] {
        in_destroy_thread = true;
        destroy_queue->Run();
    });
    vyn_transitions_start();

    // Each start-up hook is called only when set; if hotkeys fail, vyn_shutdown tears down what
    // was built so far and resets vyn to null, so a later start-up can run.
    if (vyn_hotkeys_init && !vyn_hotkeys_init()) {
        blog(LOG_ERROR, "%s: the hotkey system could not start", __func__);
        vyn_shutdown();
        return false;
    }
    if (vyn_scenes_init)
        vyn_scenes_init();
    if (vyn_av_startup)
        vyn_av_startup();

    blog(LOG_INFO, "Engine started (locale %s)", vyn->locale.c_str());
    return true;
}

bool vyn_initialized(void)
{
    return vyn != nullptr;
}

static void release_channels(void)
{
    // Clearing each channel emits channel_change and drops the channel's reference and its active
    // and showing counts.
    for (uint32_t i = 0; i < MAX_CHANNELS; i++)
        vyn_set_output_source(i, nullptr);
}

void vyn_shutdown(void)
{
    if (!vyn)
        return;

    /* The graphics thread stops before the sources it draws go away, and the
     * audio thread before the sources it mixes: a tick holds a reference to
     * every source it mixes, and one still running (on a busy machine, or
     * held up by a source) would keep sources that every caller let go alive
     * past the check below. */
    vyn_video_free();
    if (vyn_av_shutdown)
        vyn_av_shutdown();
    release_channels();
    /* Running transitions end here, so nothing is left to announce. */
    vyn_transitions_stop();
    // Runs after channels and transitions let go, so the destroy work they queued finishes before
    // the leftover sources are logged.
    vyn_wait_for_destroy_queue();

    /* Sources still referenced by callers stay alive: their owners may
     * release them later. */
    {
        std::lock_guard lock(vyn->sources_mutex);
        for (vyn_source_t *source : vyn->sources) {
            // Filters are left out of the log.
            if (source->filter_parent)
                continue;
            blog(LOG_INFO, "%s: source '%s' (%s) is still referenced", __func__, vyn_source_name_ptr(source),
                 source->id.c_str());
        }
    }

    if (vyn_scenes_free)
        vyn_scenes_free();
    if (vyn_hotkeys_free)
        vyn_hotkeys_free();

    {
        // stop is set under the lock so Run cannot miss it between its check and its wait.
        std::unique_lock lock(destroy_queue->mutex);
        destroy_queue->stop = true;
        destroy_queue->wake.notify_all();
    }
    // The join returns only after Run has drained every queued item.
    destroy_queue->thread.join();
    delete destroy_queue;
    // From here on vyn_destroy_queue_push runs work on the caller's thread.
    destroy_queue = nullptr;

    // Types and modules are freed only after the queue drained, so no queued destroy work runs
    // after them.
    vyn_source_types_free();
    vyn_modules_free();

    vyn_data_release(vyn->private_data);
    proc_handler_destroy(vyn->procs);
    signal_handler_destroy(vyn->signals);
    if (vyn->name_store_owned)
        profiler_name_store_free(vyn->name_store);

    // Deleted last; afterwards the getters return null again.
    delete vyn;
    vyn = nullptr;
    blog(LOG_INFO, "Engine stopped");
}

const char *vyn_get_locale(void)
{
    return vyn ? vyn->locale.c_str() : nullptr;
}

void vyn_set_locale(const char *locale)
{
    VYN_CHECK_PTR(vyn, "engine", );
    VYN_CHECK_PTR(locale, "locale", );
    // Replacing the string can invalidate a pointer returned earlier by vyn_get_locale.
    vyn->locale = locale;
}

const char *vyn_get_module_config_path(void)
{
    return vyn ? vyn->module_config_path.c_str() : nullptr;
}

profiler_name_store_t *vyn_get_profiler_name_store(void)
{
    return vyn ? vyn->name_store : nullptr;
}

/* ------------------------------------------------------------------ */
/* Tasks */

void vyn_set_ui_task_handler(vyn_task_handler_t handler)
{
    VYN_CHECK_PTR(vyn, "engine", );
    // The handler is swapped under task_mutex, the same lock vyn_queue_task reads it under.
    std::lock_guard lock(vyn->task_mutex);
    vyn->ui_task_handler = handler;
}

namespace
{
struct WaitedTask {
    vyn_task_t task = nullptr;
    void *param = nullptr;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
};
} // namespace

void vyn_queue_task(enum vyn_task_type type, vyn_task_t task, void *param, bool wait)
{
    VYN_CHECK_PTR(vyn, "engine", );
    VYN_CHECK_PTR(task, "task", );

    if (type == VYN_TASK_UI) {
        vyn_task_handler_t handler;
        {
            std::lock_guard lock(vyn->task_mutex);
            handler = vyn->ui_task_handler;
        }
        // Called outside the lock, so the handler may queue tasks itself; with no handler, the
        // task runs inline whether or not wait was asked.
        if (handler)
            handler(task, param, wait);
        else
            RunTaskNow(task, param);
        return;
    }

    // Any type other than UI and destroy is logged and dropped.
    if (type != VYN_TASK_DESTROY) {
        blog(LOG_WARNING, "%s: unknown task type %d", __func__, (int)type);
        return;
    }
    /* Waited work without the destroy thread runs here and now: queued
     * behind the work running on this thread, it would never come. */
    if (wait && (in_destroy_thread || !destroy_queue)) {
        RunTaskNow(task, param);
        return;
    }
    if (!wait) {
        // Not waiting: the lambda holds its own copies of task and param.
        vyn_destroy_queue_push([task, param] { task(param); });
        return;
    }
    // Lives on this stack frame, which the wait below keeps alive until the queued work has set
    // done.
    WaitedTask waited;
    waited.task = task;
    waited.param = param;
    vyn_destroy_queue_push([&waited] {
        waited.task(waited.param);
        // done is set under the mutex, so the waiter cannot check it and then miss the notify.
        std::lock_guard lock(waited.mutex);
        waited.done = true;
        waited.done_cv.notify_all();
    });
    std::unique_lock lock(waited.mutex);
    waited.done_cv.wait(lock, [&waited] { return waited.done; });
}

bool vyn_in_task_thread(enum vyn_task_type type)
{
    return (type == VYN_TASK_DESTROY && in_destroy_thread) || (type == VYN_TASK_GRAPHICS && in_graphics_task);
}

void vyn_set_graphics_task_thread(bool graphics)
{
    in_graphics_task = graphics;
}

/* Without the destroy thread (before start-up, after shut-down) the work
 * runs at once; work it pushes (a scene releasing the groups it holds,
 * thousands deep) runs after it in the same loop, not from inside it. */
static thread_local std::deque<std::function<void()>> *work_running_here = nullptr;

// The outermost call on a thread owns the deque and loops over it; nested calls only append.
// Example: work releasing a scene pushes three group releases, and they run in order after that
// work returns, keeping the stack one level deep.
static void run_destroy_work_here(std::function<void()> work)
{
    if (work_running_here) {
        work_running_here->push_back(std::move(work));
        return;
    }
    std::deque<std::function<void()>> pending;
    pending.push_back(std::move(work));
    work_running_here = &pending;
    while (!pending.empty()) {
        std::function<void()> next = std::move(pending.front());
        pending.pop_front();
        next();
    }
    // Cleared once the deque is empty, so the next push on this thread starts a fresh loop.
    work_running_here = nullptr;
}

void vyn_destroy_queue_push(std::function<void()> work)
{
    // Without a queue, the work runs on the caller's thread.
    if (!destroy_queue) {
        run_destroy_work_here(std::move(work));
        return;
    }
    std::lock_guard lock(destroy_queue->mutex);
    destroy_queue->work.push_back(std::move(work));
    destroy_queue->wake.notify_all();
}

bool vyn_wait_for_destroy_queue(void)
{
    // Waiting from the destroy thread would wait on itself, and with no queue nothing can be
    // pending, so both return false.
    if (!destroy_queue || in_destroy_thread)
        return false;
    return destroy_queue->Wait();
}

/* ------------------------------------------------------------------ */
/* Private data, handlers, channels */

void vyn_apply_private_data(vyn_data_t *settings)
{
    VYN_CHECK_PTR(vyn, "engine", );
    VYN_CHECK_PTR(settings, "settings", );
    vyn_data_apply(vyn->private_data, settings);
}

vyn_data_t *vyn_get_private_data(void)
{
    VYN_CHECK_PTR(vyn, "engine", nullptr);
    // The caller gets its own reference and must release it.
    vyn_data_addref(vyn->private_data);
    return vyn->private_data;
}

signal_handler_t *vyn_get_signal_handler(void)
{
    return vyn ? vyn->signals : nullptr;
}

proc_handler_t *vyn_get_proc_handler(void)
{
    return vyn ? vyn->procs : nullptr;
}

vyn_source_t *vyn_get_output_source(uint32_t channel)
{
    /* The render loop asks every frame, also before the engine started. */
    if (!vyn)
        return nullptr;
    if (channel >= MAX_CHANNELS) {
        blog(LOG_WARNING, "%s: channel %u is out of range", __func__, channel);
        return nullptr;
    }
    std::lock_guard lock(vyn->channels_mutex);
    // Returns a new reference, or null when the channel is empty.
    return vyn_source_get_ref(vyn->channels[channel]);
}

void vyn_set_output_source(uint32_t channel, vyn_source_t *source)
{
    VYN_CHECK_PTR(vyn, "engine", );
    if (channel >= MAX_CHANNELS) {
        blog(LOG_WARNING, "%s: channel %u is out of range", __func__, channel);
        return;
    }
    if (source && !vyn_source_valid(source, __func__))
        return;
    /* The channel holds its own reference; a source going away is refused. */
    vyn_source_t *ref = vyn_source_get_ref(source);
    if (source && !ref) {
        blog(LOG_WARNING, "%s: the source is going away", __func__);
        return;
    }

    vyn_source_t *prev;
    {
        std::lock_guard lock(vyn->channels_mutex);
        prev = vyn->channels[channel];
        vyn->channels[channel] = ref;
    }
    // Setting the same source again drops the extra reference and emits no signal, leaving the
    // counts unchanged.
    if (prev == ref) {
        vyn_source_release(prev);
        return;
    }

    calldata_t cd;
    calldata_init(&cd);
    calldata_set_int(&cd, "channel", channel);
    // prev is still referenced while the signal runs, because it is released only at the end.
    calldata_set_ptr(&cd, "source", source);
    calldata_set_ptr(&cd, "prev_source", prev);
    signal_handler_signal(vyn->signals, "channel_change", &cd);
    calldata_free(&cd);

    /* What a channel shows is active and showing. */
    if (ref) {
        vyn_source_inc_active(ref);
        vyn_source_inc_showing(ref);
    }
    // The channel's old reference is released last, after its showing and active counts drop.
    if (prev) {
        vyn_source_dec_showing(prev);
        vyn_source_dec_active(prev);
        vyn_source_release(prev);
    }
}

/* ------------------------------------------------------------------ */
/* Objects and weak objects */

bool vyn_weak_ref_try_addref(struct vyn_weak_object *control)
{
    // Adds a strong reference only while refs is above 0, so a dead object is never revived: refs
    // 1 becomes 2 and returns true, refs 0 returns false.
    if (!control)
        return false;
    long refs = control->refs.load();
    while (refs > 0) {
        // On failure compare_exchange_weak reloads refs, and the loop checks again.
        if (control->refs.compare_exchange_weak(refs, refs + 1))
            return true;
    }
    return false;
}

bool vyn_weak_ref_release(struct vyn_weak_object *control)
{
    // True when this call dropped the last strong reference, from 1 to 0.
    return control->refs.fetch_sub(1) == 1;
}

void vyn_weak_ref_weak_release(struct vyn_weak_object *control)
{
    // The control block is deleted when the last weak reference goes.
    if (control && control->weak_refs.fetch_sub(1) == 1)
        delete control;
}

static vyn_context_data *context_of(void *obj)
{
    // Every object passed to these functions is treated as a vyn_context_data.
    return static_cast<vyn_context_data *>(obj);
}

bool vyn_obj_is_private(void *obj)
{
    VYN_CHECK_PTR(obj, "obj", false);
    return context_of(obj)->is_private;
}

const char *vyn_obj_get_id(void *obj)
{
    VYN_CHECK_PTR(obj, "obj", nullptr);
    vyn_context_data *context = context_of(obj);
    return context->get_id ? context->get_id(context) : nullptr;
}

bool vyn_obj_invalid(void *obj)
{
    VYN_CHECK_PTR(obj, "obj", true);
    return context_of(obj)->invalid;
}

void *vyn_obj_get_data(void *obj)
{
    VYN_CHECK_PTR(obj, "obj", nullptr);
    return context_of(obj)->data;
}

vyn_weak_object_t *vyn_object_get_weak_object(vyn_object_t *obj)
{
    VYN_CHECK_PTR(obj, "obj", nullptr);
    vyn_weak_object *control = context_of(obj)->control;
    // Each call adds a weak reference, which vyn_weak_object_release must give back.
    control->weak_refs.fetch_add(1);
    return control;
}

vyn_object_t *vyn_weak_object_get_object(vyn_weak_object_t *weak)
{
    if (!weak)
        return nullptr;
    // On success the caller holds a new strong reference and must release it.
    if (!vyn_weak_ref_try_addref(weak))
        return nullptr;
    return reinterpret_cast<vyn_object_t *>(weak->object);
}

bool vyn_weak_object_expired(vyn_weak_object_t *weak)
{
    return !weak || weak->refs.load() <= 0;
}

bool vyn_weak_object_references_object(vyn_weak_object_t *weak, vyn_object_t *obj)
{
    // True only while the object is alive and its own control block is this weak object.
    return weak && obj && context_of(obj)->control == weak && weak->refs.load() > 0;
}

void vyn_weak_object_addref(vyn_weak_object_t *weak)
{
    if (weak)
        weak->weak_refs.fetch_add(1);
}

void vyn_weak_object_release(vyn_weak_object_t *weak)
{
    vyn_weak_ref_weak_release(weak);
}

void vyn_object_release(vyn_object_t *obj)
{
    if (!obj)
        return;
    vyn_context_data *context = context_of(obj);
    // The object's release callback, when set, decides what dropping a reference does.
    if (context->release)
        context->release(context);
}

/* ------------------------------------------------------------------ */
/* File-safe names */

char *vyn_get_file_safe_name(const char *name)
{
    if (!name)
        name = "";
    std::string out;
    for (const char *p = name; *p; p++) {
        unsigned char c = (unsigned char)*p;
        // Control characters, DEL and path or shell symbols become '_'; the terminating NUL never
        // reaches strchr, because the loop stops there.
        if (c < 0x20 || c == 0x7F || strchr("/\\:*?\"<>|", c))
            out += '_';
        else
            out += (char)c;
    }
    /* No name made only of dots, and none that hides as a dot file. */
    if (out.empty() || out.find_first_not_of('.') == std::string::npos)
        out.insert(0, "_");
    else if (out[0] == '.')
        out[0] = '_';
    // The returned copy belongs to the caller.
    return bstrdup(out.c_str());
}
