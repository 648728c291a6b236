/* The scripting library's published interface: it hands each script to the
 * host of its language by file extension, keeps the callback records that
 * scripts drop until the library unloads, and writes the script log. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <core/vyn-hotkey.h>
#include <core/vyn-scene.h>
#include <core/vyn-source.h>
#include <util/bmem.h>
#include <util/platform.h>

#include "vyn-scripting-internal.h"

static bool scripting_loaded = false;

static const char *supported_formats[] = {"lua", "py", NULL};

/* ---------------------------------------------------------------------------
 * Log */

static pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;
static vyn_scripting_log_func log_callback = NULL;
static void *log_param = NULL;

static const char *lang_log_names[] = {"(Unknown language)", "Lua", "Python"};

#define LOG_LINE_SIZE 2048

static void log_line(vyn_script_t *script, int level, const char *prefix, const char *line, size_t len)
{
    char text[LOG_LINE_SIZE];
    vyn_scripting_log_func callback;
    void *param;
    int prefix_len = snprintf(text, sizeof(text), "%s", prefix);
    size_t room = sizeof(text) - 1 - (size_t)prefix_len;
    if (len > room)
        len = room;
    memcpy(text + prefix_len, line, len);
    text[prefix_len + len] = 0;

    pthread_mutex_lock(&log_mutex);
    callback = log_callback;
    param = log_param;
    pthread_mutex_unlock(&log_mutex);
    if (callback)
        callback(param, script, level, text + prefix_len);
    blog(level, "%s", text);
}

/* Each line of the message becomes a log line of its own with the prefix, so
 * a script's text can never pass for a line of another script or of the
 * program. A final line break ends the last line rather than starting an
 * empty one. */
void script_log_va(vyn_script_t *script, int level, const char *format, va_list args)
{
    char prefix[256];
    struct dstr msg = {0};
    const char *start, *line;

    if (script) {
        const char *lang = script->lang <= VYN_SCRIPT_LANG_PYTHON ? lang_log_names[script->lang] : "(Unknown)";
        snprintf(prefix, sizeof(prefix), "[%s: %s] ", lang, script->file.array ? script->file.array : "");
    } else {
        snprintf(prefix, sizeof(prefix), "[Unknown Script] ");
    }

    dstr_vprintf(&msg, format, args);
    start = msg.array ? msg.array : "";
    line = start;
    do {
        const char *end = strchr(line, '\n');
        size_t len = end ? (size_t)(end - line) : strlen(line);
        /* The empty rest after a final line break is no line. */
        if (end || len || line == start)
            log_line(script, level, prefix, line, len);
        line = end ? end + 1 : NULL;
    } while (line);
    dstr_free(&msg);
}

void script_log(vyn_script_t *script, int level, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    script_log_va(script, level, format, args);
    va_end(args);
}

void vyn_scripting_set_log_callback(vyn_scripting_log_func log_func, void *param)
{
    pthread_mutex_lock(&log_mutex);
    log_callback = log_func;
    log_param = param;
    pthread_mutex_unlock(&log_mutex);
}

void init_script_header(vyn_script_t *script, enum vyn_script_lang lang, const char *path, vyn_data_t *settings,
                        struct dstr *dir)
{
    const char *slash = strrchr(path, '/');

    script->lang = lang;
    dstr_copy(&script->path, path);
    if (slash) {
        dstr_copy(&script->file, slash + 1);
        dstr_ncopy(dir, path, (size_t)(slash - path) + 1);
    } else {
        dstr_copy(&script->file, path);
    }
    script->settings = vyn_data_create();
    if (settings)
        vyn_data_apply(script->settings, settings);
}

void free_script_header(vyn_script_t *script)
{
    dstr_free(&script->path);
    dstr_free(&script->file);
    dstr_free(&script->desc);
    vyn_data_release(script->settings);
}

/* ---------------------------------------------------------------------------
 * Callback records */

/* Never destroyed: a call left running may still remove a record. */
static pthread_mutex_t detach_mutex = PTHREAD_MUTEX_INITIALIZER;
static struct script_callback *detached_callbacks = NULL;

void *add_script_callback(struct script_callback **first, vyn_script_t *script, size_t size)
{
    struct script_callback *cb = bzalloc(size);
    cb->script = script;
    cb->next = *first;
    if (*first)
        (*first)->prev_link = &cb->next;
    cb->prev_link = first;
    *first = cb;
    return cb;
}

bool remove_script_callback(struct script_callback *cb)
{
    struct script_callback *next;

    __atomic_exchange_n(&cb->removed, true, __ATOMIC_ACQ_REL);
    if (!cb->prev_link)
        return false;

    next = cb->next;
    if (next)
        next->prev_link = cb->prev_link;
    *cb->prev_link = next;
    cb->prev_link = NULL;

    pthread_mutex_lock(&detach_mutex);
    cb->next = detached_callbacks;
    detached_callbacks = cb;
    pthread_mutex_unlock(&detach_mutex);
    return true;
}

void mark_script_callbacks_removed(struct script_callback *first)
{
    for (struct script_callback *cb = first; cb; cb = cb->next)
        __atomic_store_n(&cb->removed, true, __ATOMIC_RELEASE);
}

struct script_callback **remove_script_callbacks(struct script_callback *first, size_t *count,
                                                 void (*remove)(struct script_callback *cb))
{
    struct script_callback **list = NULL;
    size_t capacity = 0;

    *count = 0;
    while (first) {
        struct script_callback *next = first->next;
        if (*count == capacity) {
            capacity = capacity ? capacity * 2 : 16;
            list = brealloc(list, capacity * sizeof(*list));
        }
        list[(*count)++] = first;
        remove(first);
        first = next;
    }
    return list;
}

/* What the engine's withdrawal of the record waits for: a call through the
 * record itself, and for a signal connection every call through the same
 * handler, whose raise holds its connections while it runs. */
static bool withdrawal_waits_for(const struct script_call *call, const void *param)
{
    const struct script_callback *cb = param;
    if (call->cb == cb)
        return true;
    void *handler = calldata_ptr(&cb->extra, "handler");
    return handler && call->cb && calldata_ptr(&call->cb->extra, "handler") == handler;
}

/* A withdrawal that would wait for a call that does not return is left to
 * the record's entry, which unregisters itself at its next call, and to the
 * library's unload. */
void withdraw_script_callbacks(struct script_callback **list, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (list[i]->withdraw &&
            script_calls_wait(withdrawal_waits_for, list[i], "a callback of the script stays registered", false))
            list[i]->withdraw(list[i]);
    }
    bfree(list);
}

void script_timer_link(struct script_timer **first, struct script_timer *timer)
{
    timer->next = *first;
    if (*first)
        (*first)->p_prev_next = &timer->next;
    timer->p_prev_next = first;
    *first = timer;
}

void script_timer_unlink(struct script_timer *timer)
{
    if (!timer->p_prev_next)
        return;
    if (timer->next)
        timer->next->p_prev_next = timer->p_prev_next;
    *timer->p_prev_next = timer->next;
    timer->next = NULL;
    timer->p_prev_next = NULL;
}

static vyn_hotkey_id script_hotkey_id(struct script_callback *cb)
{
    vyn_hotkey_id id = VYN_INVALID_HOTKEY_ID;
    calldata_get_data(&cb->extra, "id", &id, sizeof(id));
    return id;
}

static void defer_hotkey_unregister(void *p_id)
{
    vyn_hotkey_unregister((vyn_hotkey_id)(uintptr_t)p_id);
}

void on_remove_script_hotkey(struct script_callback *cb)
{
    vyn_hotkey_id id = script_hotkey_id(cb);
    if (id != VYN_INVALID_HOTKEY_ID)
        defer_call_post(defer_hotkey_unregister, (void *)(uintptr_t)id);
}

void withdraw_script_hotkey(struct script_callback *cb)
{
    vyn_hotkey_id id = script_hotkey_id(cb);
    if (id != VYN_INVALID_HOTKEY_ID)
        vyn_hotkey_unregister(id);
}

void release_listed_source(void *source)
{
    vyn_source_release(source);
}

void release_listed_sceneitem(void *item)
{
    vyn_sceneitem_release(item);
}

static int free_detached_callbacks(void)
{
    int count = 0;
    pthread_mutex_lock(&detach_mutex);
    struct script_callback *cb = detached_callbacks;
    detached_callbacks = NULL;
    pthread_mutex_unlock(&detach_mutex);

    while (cb) {
        struct script_callback *next = cb->next;
        if (cb->withdraw)
            cb->withdraw(cb);
        calldata_free(&cb->extra);
        bfree(cb);
        cb = next;
        count++;
    }
    return count;
}

/* ---------------------------------------------------------------------------
 * Library */

char *scripting_bundle_path(const char *folder)
{
    Dl_info info = {0};
    if (!dladdr((void *)&scripting_bundle_path, &info) || !info.dli_fname)
        return NULL;
    const char *slash = strrchr(info.dli_fname, '/');
    if (!slash)
        return NULL;

    struct dstr path = {0};
    dstr_ncopy(&path, info.dli_fname, (size_t)(slash - info.dli_fname) + 1);
    dstr_cat(&path, "../");
    dstr_cat(&path, folder);
    char *abs = os_get_abs_path_ptr(path.array);
    dstr_free(&path);
    return abs;
}

/* The engine keeps a source type for the life of the process and calls it
 * (name, sources' release, freeing its data at shutdown) long after the
 * plug-in that loaded this library may have stopped and closed it, and the
 * Python interpreter lives as long as the process. Once a script has
 * registered a type or Python has started, the library therefore stays in
 * memory: closing it would leave the engine calling into unmapped code, and
 * a library loaded afresh would start a finalised interpreter again. */
void scripting_keep_loaded(void)
{
    static bool kept = false;
    if (__atomic_exchange_n(&kept, true, __ATOMIC_ACQ_REL))
        return;

    Dl_info info = {0};
    if (!dladdr((void *)&scripting_keep_loaded, &info) || !info.dli_fname ||
        !dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
        blog(LOG_WARNING, "[Scripting] The library cannot be kept loaded: %s", dlerror());
}

bool vyn_scripting_load(void)
{
    if (scripting_loaded)
        return true;
    if (!defer_call_start())
        return false;
    if (!vyn_lua_load()) {
        defer_call_stop();
        return false;
    }
    if (!vyn_python_load()) {
        vyn_lua_unload(true);
        defer_call_stop();
        return false;
    }
    scripting_loaded = true;
    return true;
}

/* The deferred-call thread stops first, so nothing it runs can meet a host
 * being torn down, and the frame ticks, which may hold records they
 * picked; the dropped records are then withdrawn from the engine and freed
 * before the hosts go, as a host's lists may still reach them.
 *
 * A script call that does not return within the wait limit (blocked in a C
 * function) may still reach every record and every state
 * the library kept for scripts that went, and the locks and queues it knew:
 * then they all stay as they are, and the library stays in memory, so that
 * the call, if it ever returns, finds them. A later unload frees them once
 * nothing runs any more. */
void vyn_scripting_unload(void)
{
    if (!scripting_loaded)
        return;

    bool calm = defer_call_stop();
    calm = vyn_lua_stop_frames() && calm;
    calm = vyn_python_stop_frames() && calm;
    /* Calls given up before are not waited for again, but they still run. */
    if (script_calls_wait(script_call_any, NULL, "it is left behind at unload", false) && script_calls_running())
        script_calls_give_up(script_call_any, NULL, "it is left behind at unload", true);
    calm = calm && !script_calls_running() && script_frames_left_idle();

    int count = 0;
    if (calm) {
        vyn_lua_free_retired();
        count = free_detached_callbacks();
    } else {
        scripting_keep_loaded();
    }
    blog(LOG_INFO, "[Scripting] Total detached callbacks: %d", count);

    vyn_lua_unload(calm);
    vyn_python_unload(calm);
    vyn_script_leases_free();
    scripting_loaded = false;
}

const char **vyn_scripting_supported_formats(void)
{
    return supported_formats;
}

/* ---------------------------------------------------------------------------
 * Scripts */

vyn_script_t *vyn_script_create(const char *path, vyn_data_t *settings)
{
    const char *ext;

    if (!scripting_loaded)
        return NULL;
    if (!path) {
        warn_null_param("vyn_script_create", "path");
        return NULL;
    }
    ext = strrchr(path, '.');
    if (!ext)
        return NULL;

    if (strcmp(ext, ".lua") == 0)
        return vyn_lua_script_create(path, settings);
    if (strcmp(ext, ".py") == 0)
        return vyn_python_script_create(path, settings);

    blog(LOG_WARNING, "Unsupported/unknown script type: %s", path);
    return NULL;
}

/* Every deferred call that could still enter the script has run before its
 * record goes, unless the deferred-call thread is stuck in a call: calls
 * through removed records never reach the script record, and a script left
 * behind keeps its record. */
void vyn_script_destroy(vyn_script_t *script)
{
    if (!script)
        return;
    switch (script->lang) {
    case VYN_SCRIPT_LANG_LUA:
        vyn_lua_script_unload(script);
        defer_call_wait();
        vyn_lua_script_destroy(script);
        break;
    case VYN_SCRIPT_LANG_PYTHON:
        vyn_python_script_unload(script);
        defer_call_wait();
        vyn_python_script_destroy(script);
        break;
    default:
        break;
    }
}

bool vyn_script_reload(vyn_script_t *script)
{
    if (!scripting_loaded)
        return false;
    if (!script) {
        warn_null_param("vyn_script_reload", "script");
        return false;
    }

    switch (script->lang) {
    case VYN_SCRIPT_LANG_LUA:
        vyn_lua_script_unload(script);
        defer_call_wait();
        vyn_lua_script_load(script);
        break;
    case VYN_SCRIPT_LANG_PYTHON:
        vyn_python_script_unload(script);
        defer_call_wait();
        vyn_python_script_load(script);
        break;
    default:
        break;
    }
    return script->loaded;
}

bool vyn_script_loaded(const vyn_script_t *script)
{
    if (!script) {
        warn_null_param("vyn_script_loaded", "script");
        return false;
    }
    return script->loaded;
}

void vyn_script_update(vyn_script_t *script, vyn_data_t *settings)
{
    if (!script) {
        warn_null_param("vyn_script_update", "script");
        return;
    }
    if (script->lang == VYN_SCRIPT_LANG_LUA)
        vyn_lua_script_update(script, settings);
    else if (script->lang == VYN_SCRIPT_LANG_PYTHON)
        vyn_python_script_update(script, settings);
}

vyn_data_t *vyn_script_save(vyn_script_t *script)
{
    if (!script) {
        warn_null_param("vyn_script_save", "script");
        return NULL;
    }
    if (script->lang == VYN_SCRIPT_LANG_LUA)
        vyn_lua_script_save(script);
    else if (script->lang == VYN_SCRIPT_LANG_PYTHON)
        vyn_python_script_save(script);
    vyn_data_addref(script->settings);
    return script->settings;
}

vyn_properties_t *vyn_script_get_properties(vyn_script_t *script)
{
    vyn_properties_t *props = NULL;

    if (!script) {
        warn_null_param("vyn_script_get_properties", "script");
        return NULL;
    }
    if (script->lang == VYN_SCRIPT_LANG_LUA)
        props = vyn_lua_script_get_properties(script);
    else if (script->lang == VYN_SCRIPT_LANG_PYTHON)
        props = vyn_python_script_get_properties(script);
    if (!props)
        props = vyn_properties_create();
    return props;
}

vyn_data_t *vyn_script_get_settings(vyn_script_t *script)
{
    if (!script) {
        warn_null_param("vyn_script_get_settings", "script");
        return NULL;
    }
    vyn_data_addref(script->settings);
    return script->settings;
}

enum vyn_script_lang vyn_script_get_lang(const vyn_script_t *script)
{
    if (!script) {
        warn_null_param("vyn_script_get_lang", "script");
        return VYN_SCRIPT_LANG_UNKNOWN;
    }
    return script->lang;
}

const char *vyn_script_get_path(const vyn_script_t *script)
{
    if (!script) {
        warn_null_param("vyn_script_get_path", "script");
        return "";
    }
    return script->path.array ? script->path.array : "";
}

const char *vyn_script_get_file(const vyn_script_t *script)
{
    if (!script) {
        warn_null_param("vyn_script_get_file", "script");
        return "";
    }
    return script->file.array ? script->file.array : "";
}

const char *vyn_script_get_description(const vyn_script_t *script)
{
    if (!script) {
        warn_null_param("vyn_script_get_description", "script");
        return NULL;
    }
    return script->desc.array;
}
