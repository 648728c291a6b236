/* The functions the library adds to "vynpython": the script log, timers,
 * tick callbacks, signals, hotkeys and property callbacks that keep a
 * script's function as an engine callback, enumerations as lists, and the
 * calldata readers; and the trampolines through which the engine calls those
 * functions.
 *
 * A callback is a record (vyn-scripting-internal.h) made and removed under
 * the interpreter lock. Engine registrations that take an engine lock which
 * the engine also holds while it calls a trampoline (signal handlers, the
 * front end waiting for its UI thread) run with the
 * interpreter lock let go, so a trampoline waiting for that lock and the
 * registration never wait for each other. */

#include "vyn-scripting-python.h"

#include <stdio.h>
#include <string.h>

#include <callback/signal.h>
#include <core/vyn-hotkey.h>
#include <core/vyn-properties.h>
#include <core/vyn-scene.h>
#include <core/vyn-source.h>
#include <render/vyn-render.h>
#include <util/bmem.h>

/* ---------------------------------------------------------------------------
 * Arguments */

/* Parses args with the format; a wrong argument raises the parser's
 * TypeError naming `name`. */
bool py_parse_args(PyObject *args, const char *name, const char *format, ...)
{
    /* Provides the "vynpython" functions that keep a script's Python function as an engine
       callback, together with the shared machinery for entering and leaving a script.
       add_python_script_callback links a record to the running script and holds a reference to the
       function. Each registration sets a withdraw hook, and sometimes an on_remove hook, and
       remove_python_script_callback drops the record and the function. Trampolines enter through
       python_entry_begin and python_entry_end. These take the interpreter lock, set
       cur_python_script and cur_python_cb (state shared with vyn_python_unlocked_begin and
       vyn_python_unlocked_end), pin the script, and open a lease for what the callback is given.
       Functions that convert engine values mark holds first and pass their result through
       py_holds_released. */
    char full[128];
    va_list va;
    /* The format gets ":name" appended, and PyArg_VaParse uses that part as the function name in
       its errors. For example, "Os" and "calldata_source" give "Os:calldata_source". A longer
       result is cut at 127 bytes by snprintf. */
    snprintf(full, sizeof(full), "%s:%s", format, name);
    va_start(va, format);
    bool ok = PyArg_VaParse(args, full, va) != 0;
    va_end(va);
    return ok;
}

static inline bool py_is_function(PyObject *obj)
{
    /* This is an exact type check. Bound methods, builtins, callable instances and subclasses of
       function do not pass, and callers then register nothing. */
    return obj && Py_TYPE(obj) == &PyFunction_Type;
}

struct python_script *require_script(void)
{
    /* Outside a script this raises a RuntimeError and returns null, so callers can simply return
       null. */
    if (!cur_python_script)
        PyErr_SetString(PyExc_RuntimeError, "No active script, report this to Zuk");
    return cur_python_script;
}

PyObject *py_none(void)
{
    /* Returns a new reference to None, as every C function here must return an owned object. */
    Py_INCREF(Py_None);
    return Py_None;
}

void vyn_python_unlocked_begin(struct vyn_python_unlocked *call)
{
    struct python_script *data = cur_python_script;
    /* The running script and callback are saved because other Python code may run and change them
       while the lock is let go. The end restores them. */
    call->script = data;
    call->cb = cur_python_cb;
    if (data) {
        /* The unload count is taken as a snapshot and the script is pinned. The pin keeps the
           script's data alive across the wait, and a changed count later shows that an unload
           happened. */
        call->unloads = data->unloads;
        data->pins++;
    }
    /* This must come last, because the lines above read Python-side state that is valid only while
       the lock is held. */
    call->state = PyEval_SaveThread();
}

bool vyn_python_unlocked_end(struct vyn_python_unlocked *call)
{
    struct python_script *data = call->script;

    /* The lock is taken back before any script state is touched or any exception is raised. */
    PyEval_RestoreThread(call->state);
    cur_python_script = data;
    cur_python_cb = call->cb;
    if (!data)
        return true;

    /* For example, if unloads was 3 at the begin and is 4 now, the call fails even if the script
       was loaded again. A false return from unpin_python_script fails it in the same way. */
    bool unloaded = data->unloads != call->unloads;
    if (!unpin_python_script(data) || unloaded) {
        /* The running script is cleared so that code after the failed call does not act for a
           script that was unloaded. */
        cur_python_script = NULL;
        cur_python_cb = NULL;
        PyErr_SetString(PyExc_RuntimeError, "the script was unloaded while a call waited");
        return false;
    }
    return true;
}

/* ---------------------------------------------------------------------------
 * Records */

struct python_script_callback *add_python_script_callback(PyObject *func, size_t extra_size)
{
    /* A running script is a precondition, and no null check is made here. Every caller first goes
       through require_script, directly or through py_function_param. */
    struct python_script *data = cur_python_script;
    /* extra_size bytes follow the record. For example, a timer asks for sizeof(struct
       script_timer), which python_timer_of then finds. */
    struct python_script_callback *cb =
        add_script_callback(&data->first_callback, &data->base, sizeof(struct python_script_callback) + extra_size);
    /* The record keeps its own reference to func, so the script may drop its own. That reference
       is released when the record is removed. */
    Py_XINCREF(func);
    cb->func = func;
    return cb;
}

void remove_python_script_callback(struct python_script_callback *cb)
{
    /* A false return means the record was already removed. Returning here makes on_remove and the
       function's release run only once per record. */
    if (!remove_script_callback(&cb->base))
        return;
    /* on_remove runs while the function is still referenced. Clearing func afterward makes
       python_entry_begin refuse any later entry through this record. */
    if (cb->base.on_remove)
        cb->base.on_remove(&cb->base);
    Py_XDECREF(cb->func);
    cb->func = NULL;
}

typedef bool (*callback_match_t)(struct python_script_callback *cb, void *param);

/* The newest record of the current script whose function is `func` and that
 * `match` accepts. */
static struct python_script_callback *find_callback(PyObject *func, callback_match_t match, void *param)
{
    /* With no running script, nothing is searched and nothing is found. */
    if (!cur_python_script)
        return NULL;
    for (struct script_callback *base = cur_python_script->first_callback; base; base = base->next) {
        struct python_script_callback *cb = (struct python_script_callback *)base;
        /* Functions are compared by identity. A function registered twice has one record removed
           per call. */
        if (cb->func == func && (!match || match(cb, param)))
            return cb;
    }
    return NULL;
}

static void remove_matching_callback(PyObject *func, callback_match_t match, void *param)
{
    struct python_script_callback *cb = find_callback(func, match, param);
    if (cb)
        remove_python_script_callback(cb);
}

/* The functions that take exactly one plain function and need a script:
 * the function, or null (a RuntimeError raised when there is no script). */
PyObject *py_function_param(PyObject *args, const char *name, bool *failed)
{
    PyObject *func;
    *failed = false;
    if (!py_parse_args(args, name, "O", &func)) {
        *failed = true;
        return NULL;
    }
    if (!require_script()) {
        *failed = true;
        return NULL;
    }
    /* There are three outcomes. On a parse error or with no script, *failed is set with an
       exception raised. Anything other than a plain function gives null with no error. Otherwise
       the function itself is returned, borrowed from args. */
    return py_is_function(func) ? func : NULL;
}

PyObject *py_remove_callback_of_param(PyObject *args, const char *name)
{
    bool failed;
    PyObject *func = py_function_param(args, name, &failed);
    if (failed)
        return NULL;
    if (func)
        remove_matching_callback(func, NULL, NULL);
    return py_none();
}

/* ---------------------------------------------------------------------------
 * Entering a script from an engine callback */

void python_call_begin(struct script_call *call, struct python_script *data, struct python_script_callback *cb,
                       const char *name, enum script_call_kind kind)
{
    /* A callback entry passes its record's base, so the generic call bookkeeping can tell which
       callback is running. */
    script_call_begin(call, &data->base, cb ? &cb->base : NULL, name, kind);
}

void python_call_end(struct script_call *call)
{
    /* The rest runs only when script_call_end returns true. The warning it then logs uses the
       past-limit text. */
    if (!script_call_end(call))
        return;
    python_watch_call_end(call);
    /* Clears any asynchronous exception still queued for this thread, so that it cannot surface in
       whatever Python code runs on the thread next. */
    PyThreadState_SetAsyncExc((unsigned long)pthread_self(), NULL);
    char text[160];
    script_call_stop_text(call, SCRIPT_CALL_PAST_LIMIT, text, sizeof(text));
    script_warn(call->script, "%s %s", call->name, text);
}

/* The script stays pinned while the call runs: a destroy meanwhile (the
 * call lets go of the interpreter lock now and then) leaves its record to
 * the call's end. */
bool python_entry_begin(struct python_entry *entry, struct python_script_callback *cb, const char *name)
{
    /* These checks run before the lock is taken, so a removed record, a Python runtime that is not
       ready, or a left frame costs no wait for the interpreter lock. */
    if (script_callback_removed(&cb->base) || !python_ready() || script_frame_left())
        return false;

    entry->gil = PyGILState_Ensure();
    /* Checked again under the lock: the script may have dropped the record
     * while this thread waited for it. */
    if (script_callback_removed(&cb->base) || !cb->func) {
        PyGILState_Release(entry->gil);
        return false;
    }
    entry->data = (struct python_script *)cb->base.script;
    /* The previous script and callback are saved because an entry can happen inside another
       script's call into the engine. The end restores them. */
    entry->prev_script = cur_python_script;
    entry->prev_cb = cur_python_cb;
    cur_python_script = entry->data;
    cur_python_cb = cb;
    /* The pin keeps the script's data alive for the whole call, even if it is destroyed meanwhile. */
    entry->data->pins++;
    /* This begins a fresh lease under the script's lease with no object. Everything the callback
       is handed is lent under it, and it lives until python_entry_end ends it. */
    entry->lease = vyn_script_lease_begin(entry->data->lease, NULL);
    python_call_begin(&entry->call, entry->data, cb, name, SCRIPT_CALL);
    return true;
}

void python_entry_end(struct python_entry *entry)
{
    /* The order matters. The call's bookkeeping ends and the previous script is restored while the
       lock is still held, the unpin comes next, and only then is the lock released. */
    python_call_end(&entry->call);
    cur_python_script = entry->prev_script;
    cur_python_cb = entry->prev_cb;
    unpin_python_script(entry->data);
    PyGILState_Release(entry->gil);
    /* What the callback was given is gone with it. The end waits for the
     * calls that use it, which take the interpreter lock again when the
     * engine returns: it must not hold the lock. */
    vyn_script_lease_end(entry->lease);
}

/* Calls the record's function with the tuple (consumed); null on an error,
 * which is logged with the trampoline's name. */
PyObject *py_entry_call(struct python_script_callback *cb, PyObject *args, const char *name, int line)
{
    /* A null tuple means Py_BuildValue failed. The error is logged under the trampoline's name,
       and the function is never called. */
    if (!args) {
        py_error_(name, line);
        return NULL;
    }
    /* The tuple is released after the call whether or not the call succeeded. A null ret means the
       function raised. */
    PyObject *ret = PyObject_CallObject(cb->func, args);
    Py_DECREF(args);
    if (PyErr_Occurred())
        py_error_(name, line);
    return ret;
}

/* ---------------------------------------------------------------------------
 * Script log: lines are logged when they end; an unfinished line waits for
 * the next text. */

static struct dstr cur_py_log_chunk = {0};
/* Set for the span of one log call. Text that reaches the log functions again during that span is
   dropped, not appended. */
static bool calling_self = false;

void free_python_log_chunk(void)
{
    dstr_free(&cur_py_log_chunk);
}

static PyObject *py_script_log_internal(PyObject *args, bool add_endl)
{
    int level;
    PyObject *text;

    /* "U" accepts only str, so bytes passed as the text raise a TypeError that names
       py_script_log_internal. */
    if (!py_parse_args(args, "py_script_log_internal", "iU", &level, &text))
        return NULL;
    /* A log line caused by logging (an error printed to sys.stderr) is
     * dropped. */
    if (calling_self)
        return py_none();
    /* A path whose bytes are no UTF-8 reaches Python text as escapes that no
     * UTF-8 holds (a traceback names such a file): they are logged as
     * Python's own error output writes them, "\udce9". */
    PyObject *utf8 = PyUnicode_AsEncodedString(text, "utf-8", "backslashreplace");
    /* An encoding failure returns null with Python's exception, and the pending chunk is left as
       it was. */
    if (!utf8)
        return NULL;
    const char *msg = PyBytes_AS_STRING(utf8);
    /* Empty text changes nothing, not even the pending chunk. */
    if (!*msg) {
        Py_DECREF(utf8);
        return py_none();
    }
    /* Set before the chunk and the log are touched, because both can cause text to be written back
       to the log. */
    calling_self = true;

    dstr_cat(&cur_py_log_chunk, msg);
    if (add_endl)
        dstr_cat_ch(&cur_py_log_chunk, '\n');

    const char *start = cur_py_log_chunk.array;
    /* The last newline is used, so everything before it goes out in one log call, possibly several
       lines. For example, a pending "wor" plus "ld\nfoo" logs "world" and keeps "foo". */
    const char *endl = strrchr(start, '\n');
    if (endl) {
        /* "%.*s" stops just before the final newline, so no empty line is logged. Outside a script
           the log gets no script. */
        script_log(cur_python_script ? &cur_python_script->base : NULL, level, "%.*s", (int)(endl - start), start);
        if (endl[1]) {
            /* The rest is copied out first, because it points into the very buffer that dstr_copy
               would overwrite. */
            char *rest = bstrdup(endl + 1);
            dstr_copy(&cur_py_log_chunk, rest);
            bfree(rest);
        } else {
            /* Text that ended exactly at a newline leaves nothing pending, so the buffer is freed. */
            dstr_free(&cur_py_log_chunk);
        }
    }

    calling_self = false;
    Py_DECREF(utf8);
    return py_none();
}

static PyObject *py_script_log_no_endl(PyObject *self, PyObject *args)
{
    (void)self;
    return py_script_log_internal(args, false);
}

static PyObject *py_script_log(PyObject *self, PyObject *args)
{
    (void)self;
    return py_script_log_internal(args, true);
}

/* ---------------------------------------------------------------------------
 * Timers */

static void defer_timer_init(void *p_cb)
{
    /* The timer lives in the extra space that timer_add asked for after the record. */
    struct script_timer *timer = python_timer_of(p_cb);
    pthread_mutex_lock(&python_timer_mutex);
    /* The removal check happens under the timer lock, so a record removed between the post and now
       is never linked for the frame tick. */
    if (!script_callback_removed(p_cb))
        script_timer_link(&first_python_timer, timer);
    pthread_mutex_unlock(&python_timer_mutex);
}

/* The frame tick walks the timers under their lock: once the timer is out
 * of the list, no walk reaches it. */
static void withdraw_timer(struct script_callback *cb)
{
    pthread_mutex_lock(&python_timer_mutex);
    script_timer_unlink(python_timer_of((struct python_script_callback *)cb));
    pthread_mutex_unlock(&python_timer_mutex);
}

static PyObject *timer_remove(PyObject *self, PyObject *args)
{
    PyObject *func;
    (void)self;
    if (!py_parse_args(args, "timer_remove", "O", &func) || !require_script())
        return NULL;
    /* Any object is accepted. The newest record of this script whose function it is gets removed,
       whatever kind of record it is. */
    remove_matching_callback(func, NULL, NULL);
    return py_none();
}

static PyObject *timer_add(PyObject *self, PyObject *args)
{
    PyObject *func;
    int ms;
    (void)self;
    if (!py_parse_args(args, "timer_add", "Oi", &func, &ms) || !require_script())
        return NULL;

    /* If the object is not a function, the record is still made and holds it. */
    struct python_script_callback *cb = add_python_script_callback(func, sizeof(struct script_timer));
    struct script_timer *timer = python_timer_of(cb);
    /* Milliseconds become nanoseconds. The value is widened before the multiply because, for
       example, 3000 ms is 3,000,000,000 ns, which is past the range of int. */
    timer->interval = (uint64_t)((int64_t)ms * 1000000);
    /* last_ts starts at the video frame time of the add. */
    timer->last_ts = vyn_get_video_frame_time();
    cb->base.withdraw = withdraw_timer;
    /* The timer is linked later on the deferred-call thread. The withdraw hook is set first, so a
       removal at any point after this can unlink it. */
    defer_call_post(defer_timer_init, cb);
    return py_none();
}

/* ---------------------------------------------------------------------------
 * Calldata readers: borrowed objects, no reference added */

static PyObject *calldata_pointer(PyObject *args, const char *name, const char *type)
{
    PyObject *py_cd;
    const char *key;
    calldata_t *cd;
    void *ptr = NULL;
    PyObject *ret = NULL;
    /* The mark is taken before the calldata wrapper is converted, so the hold on its lease is
       released on the way out. */
    size_t holds = vyn_script_holds_mark();

    if (!py_parse_args(args, name, "Os", &py_cd, &key))
        return NULL;
    /* A null calldata without an error returns None, and a conversion error returns null. */
    if (!py_to_libvyn_("calldata_t *", py_cd, &cd, NULL, name, __LINE__) || !cd)
        return PyErr_Occurred() ? NULL : py_none();
    /* ptr starts null, so a key that yields nothing leaves a null pointer, and that becomes None
       below. */
    calldata_get_data(cd, key, &ptr, sizeof(ptr));
    /* The object is lent through the calldata's wrapper, so it is usable only while that wrapper's
       lease lives. A failed wrap gives None. */
    libvyn_lent_to_py_(type, ptr, py_cd, &ret, name, __LINE__);
    return py_holds_released(holds, ret ? ret : py_none());
}

static PyObject *calldata_source(PyObject *self, PyObject *args)
{
    (void)self;
    return calldata_pointer(args, "calldata_source", "vyn_source_t *");
}

static PyObject *calldata_sceneitem(PyObject *self, PyObject *args)
{
    (void)self;
    return calldata_pointer(args, "calldata_sceneitem", "vyn_sceneitem_t *");
}

/* ---------------------------------------------------------------------------
 * Enumerations */

/* A list of engine objects to release, each holding a reference the script
 * took: a list, or None for no list. Any other object raises a TypeError
 * naming the function. */
static PyObject *release_list(PyObject *args, const char *name, const char *type, void (*release)(void *obj))
{
    PyObject *list;
    if (!py_parse_args(args, name, "O", &list))
        return NULL;
    /* None means there is no list, so there is nothing to release. */
    if (list == Py_None)
        return py_none();
    if (!PyList_Check(list)) {
        char type_name[128];
        char message[256];
        py_type_name(list, type_name, sizeof(type_name));
        snprintf(message, sizeof(message), "%s() argument 1 must be list, not %s", name, type_name);
        PyErr_SetString(PyExc_TypeError, message);
        return NULL;
    }

    /* A list released twice, or holding an object only lent to the script,
     * gives nothing up for those; its other objects are still released
     * before the error is raised. */
    Py_ssize_t count = PyList_Size(list);
    /* The first refused item and its reason are remembered. The walk goes on so that every item
       that holds a reference is still released. */
    Py_ssize_t first_refused = -1;
    enum vyn_script_hold refused = VYN_SCRIPT_HOLDS;
    for (Py_ssize_t i = 0; i < count; i++) {
        void *obj = NULL;
        enum vyn_script_hold hold;
        /* Only an item that holds a reference yields an object. Giving it up empties the item's
           value, so releasing the same list again refuses it. */
        if (py_give_up_libvyn_(type, PyList_GetItem(list, i), &obj, &hold, name, __LINE__) && obj)
            release(obj);
        if (hold != VYN_SCRIPT_HOLDS && first_refused < 0) {
            first_refused = i;
            refused = hold;
        }
    }
    if (first_refused >= 0) {
        char message[256];
        /* For example, a lent source at index 2 gives "source_list_release() argument 1: item 2 is
           only lent to the script". */
        snprintf(message, sizeof(message), "%s() argument 1: item %zd %s", name, first_refused,
                 vyn_script_hold_error(refused, 0));
        PyErr_SetString(PyExc_RuntimeError, message);
        return NULL;
    }
    return py_none();
}

static PyObject *source_list_release(PyObject *self, PyObject *args)
{
    (void)self;
    return release_list(args, "source_list_release", "vyn_source_t *", release_listed_source);
}

static PyObject *sceneitem_list_release(PyObject *self, PyObject *args)
{
    (void)self;
    return release_list(args, "sceneitem_list_release", "vyn_sceneitem_t *", release_listed_sceneitem);
}

/* Appends a wrapped object, holding the reference taken for it, to the list;
 * false when it does not convert. */
static bool append_object(PyObject *list, const char *type, void *obj)
{
    PyObject *py_obj = NULL;
    /* With true, the wrapper takes over the reference the caller added. On failure, the caller
       still owns that reference. */
    if (!libvyn_to_py_(type, obj, true, &py_obj, NULL, __func__, __LINE__)) {
        Py_XDECREF(py_obj);
        return false;
    }
    PyList_Append(list, py_obj);
    Py_DECREF(py_obj);
    return true;
}

static bool enum_sources_proc(void *param, vyn_source_t *source)
{
    /* A null result from vyn_source_get_ref is skipped. Otherwise the wrapper owns the reference
       that was taken here. */
    source = vyn_source_get_ref(source);
    if (source && !append_object(param, "vyn_source_t *", source))
        vyn_source_release(source);
    /* This always returns true, so the engine's enumeration continues past a source that failed to
       convert. */
    return true;
}

static PyObject *enum_sources(PyObject *self, PyObject *args)
{
    (void)self;
    (void)args;
    PyObject *list = PyList_New(0);
    /* If PyList_New failed, null is returned with its exception, and nothing is enumerated. */
    if (list)
        vyn_enum_sources(enum_sources_proc, list);
    return list;
}

static bool enum_items_proc(vyn_scene_t *scene, vyn_sceneitem_t *item, void *param)
{
    (void)scene;
    /* The reference is added before wrapping so the wrapper's reference is its own. It is released
       again if wrapping fails. */
    vyn_sceneitem_addref(item);
    if (!append_object(param, "vyn_sceneitem_t *", item))
        vyn_sceneitem_release(item);
    return true;
}

static PyObject *scene_enum_items(PyObject *self, PyObject *args)
{
    PyObject *py_scene;
    vyn_scene_t *scene;
    size_t holds = vyn_script_holds_mark();
    (void)self;
    if (!py_parse_args(args, "scene_enum_items", "O", &py_scene))
        return NULL;
    if (!py_to_libvyn(vyn_scene_t, py_scene, &scene))
        return PyErr_Occurred() ? NULL : py_none();
    PyObject *list = PyList_New(0);
    if (list)
        vyn_scene_enum_items(scene, enum_items_proc, list);
    /* The holds keep the scene converted above alive until the whole enumeration has finished. */
    return py_holds_released(holds, list);
}

static PyObject *sceneitem_group_enum_items(PyObject *self, PyObject *args)
{
    PyObject *py_item;
    vyn_sceneitem_t *group;
    size_t holds = vyn_script_holds_mark();
    (void)self;
    if (!py_parse_args(args, "sceneitem_group_enum_items", "O", &py_item))
        return NULL;
    if (!py_to_libvyn(vyn_sceneitem_t, py_item, &group))
        return PyErr_Occurred() ? NULL : py_none();
    PyObject *list = PyList_New(0);
    if (list)
        vyn_sceneitem_group_enum_items(group, enum_items_proc, list);
    return py_holds_released(holds, list);
}

/* ---------------------------------------------------------------------------
 * Tick callbacks */

/* Run in the scripts' frames; false once the record went. */
static bool vyn_python_tick_callback(void *priv, float seconds)
{
    struct python_script_callback *cb = priv;
    struct python_entry entry;

    if (script_callback_removed(&cb->base))
        return false;
    /* A refusal keeps the tick registered by returning true. Only a removed record makes the
       frames drop it. */
    if (!python_entry_begin(&entry, cb, "vyn_python_tick_callback"))
        return true;
    PyObject *ret = py_entry_call(cb, Py_BuildValue("(f)", (double)seconds), "vyn_python_tick_callback", __LINE__);
    Py_XDECREF(ret);
    python_entry_end(&entry);
    return true;
}

static void withdraw_tick(struct script_callback *cb)
{
    /* python_frames is read with an acquire load, the same way the add does. */
    script_frames_remove_tick(__atomic_load_n(&python_frames, __ATOMIC_ACQUIRE), vyn_python_tick_callback, cb);
}

static PyObject *vyn_python_remove_tick_callback(PyObject *self, PyObject *args)
{
    (void)self;
    return py_remove_callback_of_param(args, "vyn_python_remove_tick_callback");
}

static PyObject *vyn_python_add_tick_callback(PyObject *self, PyObject *args)
{
    bool failed;
    (void)self;
    PyObject *func = py_function_param(args, "vyn_python_add_tick_callback", &failed);
    if (failed)
        return NULL;
    if (!func)
        return py_none();

    struct python_script_callback *cb = add_python_script_callback(func, 0);
    cb->base.withdraw = withdraw_tick;
    /* Unlike front-end callbacks, the tick is added at once, while the lock is held. */
    script_frames_add_tick(__atomic_load_n(&python_frames, __ATOMIC_ACQUIRE), vyn_python_tick_callback, cb);
    return py_none();
}

/* ---------------------------------------------------------------------------
 * Signals: connected at once, with the interpreter lock let go */

static void signal_callback(struct python_script_callback *cb, const char *signal, calldata_t *cd, const char *name)
{
    struct python_entry entry;

    if (script_callback_removed(&cb->base)) {
        /* take_signal_connection lets only one side disconnect, either this handler or
           withdraw_signal. This side removes itself from inside the signal being emitted. */
        if (take_signal_connection(&cb->base))
            signal_handler_remove_current();
        return;
    }
    if (!python_entry_begin(&entry, cb, name))
        return;
    PyObject *py_cd = NULL;
    /* The calldata is lent under the entry's lease. A script that keeps it gets an error after the
       callback returns. */
    if (libvyn_leased_to_py_("calldata_t *", cd, entry.lease, &py_cd, name, __LINE__)) {
        /* A global handler passes the signal's name ahead of the calldata. */
        PyObject *args = signal ? Py_BuildValue("(sO)", signal, py_cd) : Py_BuildValue("(O)", py_cd);
        Py_XDECREF(py_entry_call(cb, args, name, __LINE__));
    }
    Py_XDECREF(py_cd);
    python_entry_end(&entry);
}

static void calldata_signal_callback(void *priv, calldata_t *cd)
{
    signal_callback(priv, NULL, cd, "calldata_signal_callback");
}

static void calldata_signal_callback_global(void *priv, const char *signal, calldata_t *cd)
{
    signal_callback(priv, signal, cd, "calldata_signal_callback_global");
}

static void withdraw_signal(struct script_callback *base)
{
    struct python_script_callback *cb = (struct python_script_callback *)base;
    /* The handler and signal come from the record's extra, where the connect functions stored
       them. */
    if (take_signal_connection(&cb->base))
        signal_handler_disconnect(calldata_ptr(&base->extra, "handler"), calldata_string(&base->extra, "signal"),
                                  calldata_signal_callback, cb);
}

static void withdraw_signal_global(struct script_callback *base)
{
    struct python_script_callback *cb = (struct python_script_callback *)base;
    if (take_signal_connection(&cb->base))
        signal_handler_disconnect_global(calldata_ptr(&base->extra, "handler"), calldata_signal_callback_global, cb);
}

/* Parses (handler, [signal,] function); *func is null for an object that is
 * not a plain function. False with an exception raised. The handler is held
 * until the caller releases its holds. */
static bool signal_args(PyObject *args, const char *name, signal_handler_t **handler, const char **signal,
                        PyObject **func)
{
    PyObject *py_handler;
    bool ok = signal ? py_parse_args(args, name, "OsO", &py_handler, signal, func)
                     : py_parse_args(args, name, "OO", &py_handler, func);
    if (!ok || !require_script())
        return false;
    /* A conversion failure, a null handler or a non-function clears *func, and the caller then
       returns None. The return value below tells an error apart from that case. */
    if (!py_to_libvyn(signal_handler_t, py_handler, handler) || !*handler || !py_is_function(*func))
        *func = NULL;
    return !PyErr_Occurred();
}

static PyObject *vyn_python_signal_handler_connect(PyObject *self, PyObject *args)
{
    signal_handler_t *handler;
    const char *signal;
    PyObject *func;
    size_t holds = vyn_script_holds_mark();
    (void)self;
    /* The holds are released on the error path too, because signal_args may already have held the
       handler. */
    if (!signal_args(args, "vyn_python_signal_handler_connect", &handler, &signal, &func))
        return py_holds_released(holds, NULL);
    if (!func)
        return py_holds_released(holds, py_none());

    struct python_script_callback *cb = add_python_script_callback(func, 0);
    /* The handler and signal are stored in the record's extra for the withdraw hook and for
       matching in disconnect. */
    calldata_set_ptr(&cb->base.extra, "handler", handler);
    calldata_set_string(&cb->base.extra, "signal", signal);
    cb->base.withdraw = withdraw_signal;
    struct vyn_python_unlocked call;
    vyn_python_unlocked_begin(&call);
    /* The connection is made with the lock let go, because the handler's lock may be held while an
       emit waits for the interpreter lock in signal_callback. */
    signal_handler_connect_ref(handler, signal, calldata_signal_callback, cb);
    /* The connection is marked only after connect has returned, so take_signal_connection has a
       real connection to take. */
    set_signal_connected(&cb->base);
    bool ended = vyn_python_unlocked_end(&call);
    return py_holds_released(holds, ended ? py_none() : NULL);
}

static PyObject *vyn_python_signal_handler_connect_global(PyObject *self, PyObject *args)
{
    signal_handler_t *handler;
    PyObject *func;
    size_t holds = vyn_script_holds_mark();
    (void)self;
    if (!signal_args(args, "vyn_python_signal_handler_connect_global", &handler, NULL, &func))
        return py_holds_released(holds, NULL);
    if (!func)
        return py_holds_released(holds, py_none());

    struct python_script_callback *cb = add_python_script_callback(func, 0);
    calldata_set_ptr(&cb->base.extra, "handler", handler);
    cb->base.withdraw = withdraw_signal_global;
    struct vyn_python_unlocked call;
    vyn_python_unlocked_begin(&call);
    signal_handler_connect_global_ref(handler, calldata_signal_callback_global, cb);
    set_signal_connected(&cb->base);
    bool ended = vyn_python_unlocked_end(&call);
    return py_holds_released(holds, ended ? py_none() : NULL);
}

struct signal_match {
    signal_handler_t *handler;
    const char *signal;
};

static bool match_handler_and_signal(struct python_script_callback *cb, void *param)
{
    struct signal_match *match = param;
    const char *cb_signal = calldata_string(&cb->base.extra, "signal");
    if (calldata_ptr(&cb->base.extra, "handler") != match->handler)
        return false;
    /* A null signal in the match, as in the global disconnect, accepts a record with any signal.
       The handler must always match. */
    return !match->signal || (cb_signal && strcmp(cb_signal, match->signal) == 0);
}

static PyObject *vyn_python_signal_handler_disconnect(PyObject *self, PyObject *args)
{
    struct signal_match match;
    PyObject *func;
    size_t holds = vyn_script_holds_mark();
    (void)self;
    if (!signal_args(args, "vyn_python_signal_handler_disconnect", &match.handler, &match.signal, &func))
        return py_holds_released(holds, NULL);
    if (func)
        remove_matching_callback(func, match_handler_and_signal, &match);
    return py_holds_released(holds, py_none());
}

static PyObject *vyn_python_signal_handler_disconnect_global(PyObject *self, PyObject *args)
{
    /* Zeroed because signal_args with no signal leaves match.signal untouched. */
    struct signal_match match = {NULL, NULL};
    PyObject *func;
    size_t holds = vyn_script_holds_mark();
    (void)self;
    if (!signal_args(args, "vyn_python_signal_handler_disconnect_global", &match.handler, NULL, &func))
        return py_holds_released(holds, NULL);
    if (func)
        remove_matching_callback(func, match_handler_and_signal, &match);
    return py_holds_released(holds, py_none());
}

/* ---------------------------------------------------------------------------
 * Hotkeys: the engine's callback only posts; the Python call runs on the
 * deferred-call thread. */

static void call_hotkey(void *p_cb, bool pressed)
{
    struct python_script_callback *cb = p_cb;
    struct python_entry entry;
    /* Runs on the deferred-call thread. A record removed after the post is refused by
       python_entry_begin. */
    if (!python_entry_begin(&entry, cb, "hotkey_callback"))
        return;
    Py_XDECREF(py_entry_call(cb, Py_BuildValue("(O)", pressed ? Py_True : Py_False), "hotkey_callback", __LINE__));
    python_entry_end(&entry);
}

static void defer_hotkey_pressed(void *p_cb)
{
    call_hotkey(p_cb, true);
}

static void defer_hotkey_unpressed(void *p_cb)
{
    call_hotkey(p_cb, false);
}

static void hotkey_callback(void *priv, vyn_hotkey_id id, vyn_hotkey_t *hotkey, bool pressed)
{
    struct python_script_callback *cb = priv;
    (void)id;
    (void)hotkey;
    /* A removed record posts nothing, so no Python call is queued for it. */
    if (script_callback_removed(&cb->base))
        return;
    defer_call_post(pressed ? defer_hotkey_pressed : defer_hotkey_unpressed, cb);
}

static PyObject *hotkey_unregister(PyObject *self, PyObject *args)
{
    (void)self;
    return py_remove_callback_of_param(args, "hotkey_unregister");
}

static PyObject *hotkey_register_frontend(PyObject *self, PyObject *args)
{
    const char *name, *desc;
    PyObject *func;
    vyn_hotkey_id id = VYN_INVALID_HOTKEY_ID;
    (void)self;

    if (!py_parse_args(args, "hotkey_register_frontend", "ssO", &name, &desc, &func) || !require_script())
        return NULL;
    if (py_is_function(func)) {
        struct python_script_callback *cb = add_python_script_callback(func, 0);
        /* Both hooks are set before registering, so a failed registration can be removed through
           them right away. */
        cb->base.on_remove = on_remove_script_hotkey;
        cb->base.withdraw = withdraw_script_hotkey;
        id = vyn_hotkey_register_frontend(name, desc, hotkey_callback, cb);
        /* The id is stored in the record's extra under "id", which is where the hotkey hooks find
           it. */
        calldata_set_data(&cb->base.extra, "id", &id, sizeof(id));
        if (id == VYN_INVALID_HOTKEY_ID)
            remove_python_script_callback(cb);
    }
    /* An argument that is not a function registers nothing and returns the invalid id. */
    return PyLong_FromUnsignedLongLong((unsigned long long)id);
}

/* ---------------------------------------------------------------------------
 * Property callbacks; only the object True asks the view to rebuild */

static bool property_callback(struct python_script_callback *cb, vyn_properties_t *props, vyn_property_t *p,
                              vyn_data_t *settings, const char *name)
{
    struct python_entry entry;
    PyObject *py_props = NULL, *py_p = NULL, *py_settings = NULL;
    bool ret = false;

    if (!python_entry_begin(&entry, cb, name))
        return false;
    /* Each object is wrapped under the entry's lease. The settings are optional: a button's
       callback gets none and is called with two arguments. */
    if (libvyn_leased_to_py_("vyn_properties_t *", props, entry.lease, &py_props, name, __LINE__) &&
        libvyn_leased_to_py_("vyn_property_t *", p, entry.lease, &py_p, name, __LINE__) &&
        (!settings || libvyn_leased_to_py_("vyn_data_t *", settings, entry.lease, &py_settings, name, __LINE__))) {
        PyObject *args =
            settings ? Py_BuildValue("(OOO)", py_props, py_p, py_settings) : Py_BuildValue("(OO)", py_props, py_p);
        PyObject *result = py_entry_call(cb, args, name, __LINE__);
        /* Only the exact True object counts. A truthy value such as 1 does not ask the view to
           rebuild. */
        ret = result == Py_True;
        Py_XDECREF(result);
    }
    Py_XDECREF(py_settings);
    Py_XDECREF(py_p);
    Py_XDECREF(py_props);
    python_entry_end(&entry);
    return ret;
}

static bool button_prop_clicked(vyn_properties_t *props, vyn_property_t *p, void *data)
{
    return property_callback(data, props, p, NULL, "button_prop_clicked");
}

static bool modified_callback(void *p_cb, vyn_properties_t *props, vyn_property_t *p, vyn_data_t *settings)
{
    return property_callback(p_cb, props, p, settings, "modified_callback");
}

static PyObject *properties_add_button(PyObject *self, PyObject *args)
{
    PyObject *py_props, *func;
    const char *name, *text;
    vyn_properties_t *props;
    PyObject *py_p = NULL;
    size_t holds = vyn_script_holds_mark();
    (void)self;

    if (!py_parse_args(args, "properties_add_button", "OssO", &py_props, &name, &text, &func) || !require_script())
        return NULL;
    /* A null properties object or a non-function returns None without making a record. A
       conversion error returns null. */
    if (!py_to_libvyn(vyn_properties_t, py_props, &props) || !props || !py_is_function(func))
        return py_holds_released(holds, PyErr_Occurred() ? NULL : py_none());

    struct python_script_callback *cb = add_python_script_callback(func, 0);
    /* The record is the button's callback data, and button_prop_clicked gets it back as data. */
    vyn_property_t *p = vyn_properties_add_button2(props, name, text, button_prop_clicked, cb);
    /* The new property is lent through the properties wrapper, so it lives only as long as that
       wrapper's lease. */
    if (!p || !libvyn_lent_to_py(vyn_property_t, p, py_props, &py_p)) {
        Py_XDECREF(py_p);
        return py_holds_released(holds, py_none());
    }
    return py_holds_released(holds, py_p);
}

static PyObject *property_set_modified_callback(PyObject *self, PyObject *args)
{
    PyObject *py_p, *func;
    vyn_property_t *p;
    size_t holds = vyn_script_holds_mark();
    (void)self;

    if (!py_parse_args(args, "property_set_modified_callback", "OO", &py_p, &func) || !require_script())
        return NULL;
    if (!py_to_libvyn(vyn_property_t, py_p, &p) || !p || !py_is_function(func))
        return py_holds_released(holds, PyErr_Occurred() ? NULL : py_none());

    struct python_script_callback *cb = add_python_script_callback(func, 0);
    /* The record is the callback data that modified_callback gets back as p_cb. */
    vyn_property_set_modified_callback2(p, modified_callback, cb);
    return py_holds_released(holds, py_none());
}

/* ---------------------------------------------------------------------------
 * Inside a callback: drops that callback */

static PyObject *remove_current_callback(PyObject *self, PyObject *args)
{
    (void)self;
    (void)args;
    /* Outside a callback, cur_python_cb is null and nothing is removed. */
    if (cur_python_cb)
        remove_python_script_callback(cur_python_cb);
    return py_none();
}

/* ------------------------------------------------------------------------- */

void add_functions_to_py_module(PyObject *module, PyMethodDef *method_list)
{
    PyObject *dict = PyModule_GetDict(module);
    PyObject *name = PyModule_GetNameObject(module);
    /* Without the module's dict or its name, no function is added. */
    if (!dict || !name) {
        Py_XDECREF(name);
        return;
    }

    for (PyMethodDef *ml = method_list; ml->ml_name; ml++) {
        /* PyCMethod_New is used when it is available, and PyCFunction_NewEx otherwise. Both bind
           the module as self and its name as the function's module. */
        PyObject *func =
            Import_PyCMethod_New ? PyCMethod_New(ml, module, name, NULL) : PyCFunction_NewEx(ml, module, name);
        if (!func)
            continue;
        /* The dict takes its own reference, so the local one is dropped. A function that fails to
           be made is skipped. */
        PyDict_SetItemString(dict, ml->ml_name, func);
        Py_DECREF(func);
    }
    Py_DECREF(name);
}

void add_python_script_functions(PyObject *module)
{
    static PyMethodDef functions[] = {
        {"script_log_no_endl", py_script_log_no_endl, METH_VARARGS, NULL},
        {"script_log", py_script_log, METH_VARARGS, NULL},
        {"timer_remove", timer_remove, METH_VARARGS, NULL},
        {"timer_add", timer_add, METH_VARARGS, NULL},
        {"calldata_source", calldata_source, METH_VARARGS, NULL},
        {"calldata_sceneitem", calldata_sceneitem, METH_VARARGS, NULL},
        {"source_list_release", source_list_release, METH_VARARGS, NULL},
        {"sceneitem_list_release", sceneitem_list_release, METH_VARARGS, NULL},
        {"vyn_enum_sources", enum_sources, METH_VARARGS, NULL},
        {"vyn_scene_enum_items", scene_enum_items, METH_VARARGS, NULL},
        {"vyn_sceneitem_group_enum_items", sceneitem_group_enum_items, METH_VARARGS, NULL},
        {"vyn_remove_tick_callback", vyn_python_remove_tick_callback, METH_VARARGS, NULL},
        {"vyn_add_tick_callback", vyn_python_add_tick_callback, METH_VARARGS, NULL},
        {"signal_handler_disconnect", vyn_python_signal_handler_disconnect, METH_VARARGS, NULL},
        {"signal_handler_connect", vyn_python_signal_handler_connect, METH_VARARGS, NULL},
        {"signal_handler_disconnect_global", vyn_python_signal_handler_disconnect_global, METH_VARARGS, NULL},
        {"signal_handler_connect_global", vyn_python_signal_handler_connect_global, METH_VARARGS, NULL},
        {"vyn_hotkey_unregister", hotkey_unregister, METH_VARARGS, NULL},
        {"vyn_hotkey_register_frontend", hotkey_register_frontend, METH_VARARGS, NULL},
        {"vyn_properties_add_button", properties_add_button, METH_VARARGS, NULL},
        {"vyn_property_set_modified_callback", property_set_modified_callback, METH_VARARGS, NULL},
        {"remove_current_callback", remove_current_callback, METH_VARARGS, NULL},
        {NULL, NULL, 0, NULL},
    };

    add_functions_to_py_module(module, functions);
}
