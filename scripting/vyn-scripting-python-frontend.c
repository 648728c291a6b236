/* The front-end functions of "vynpython": scenes, transitions, scene
 * collections and profiles of the main window, and front-end event and save
 * callbacks.
 *
 * Most front-end operations run on the main window's thread and wait for it
 * when called from another one, while the main window may deliver an event
 * or a save to a script, which needs the interpreter lock: every front-end
 * call is made with that lock let go. Event and save registrations are
 * callback records registered on the deferred-call thread; a removed record
 * unregisters itself at its next event or save without entering Python. */

#include "vyn-scripting-python.h"

#include <util/bmem.h>
#include <vyn-frontend-api.h>

/* ---------------------------------------------------------------------------
 * Lists */

static PyObject *name_list(char **names)
{
    /* Wraps the main window's front-end getters and setters, and its event and save callback
       registration, as functions of the "vynpython" module. Each wrapper calls the front end
       between vyn_python_unlocked_begin and vyn_python_unlocked_end, and only then builds Python
       objects from what came back. If the script was unloaded during that wait, the result is
       handed back to the engine and the wrapper returns null with the RuntimeError already raised.
       The shared helpers at the top take the front-end function as a pointer, so each exported
       function is a one-line call. Callback registration creates a record under the lock and posts
       the actual registration to the deferred-call thread. Each trampoline checks the record
       before it takes the interpreter lock. */
    PyObject *list = PyList_New(0);
    /* The walk stops at the first null entry. A null array gives an empty list. If PyList_New
       fails, the loop is skipped, but the array is still freed below. */
    for (int i = 0; list && names && names[i]; i++) {
        PyObject *name = PyUnicode_FromString(names[i]);
        if (name) {
            /* PyList_Append takes its own reference to the string, so the local one is dropped at
               once. A name that fails to convert is left out of the list. */
            PyList_Append(list, name);
            Py_DECREF(name);
        }
    }
    /* Freed here whatever happened above, because the caller passes ownership of the array to this
       function. */
    bfree(names);
    return list;
}

/* Each entry keeps the reference the list gave it; one that does not convert
 * is released. */
static PyObject *source_list(struct vyn_frontend_source_list *sources)
{
    /* The loop still runs when the list could not be made, so that every reference the front end
       handed out is released rather than lost. */
    PyObject *list = PyList_New(0);
    for (size_t i = 0; i < sources->count; i++) {
        PyObject *py_source = NULL;
        /* With true, the wrapper takes over the front end's reference (own = 1). After a failed
           conversion, a wrapper that was partly made is dropped first, and then the reference is
           released by hand. */
        if (!list || !libvyn_to_py(vyn_source_t, sources->array[i], true, &py_source)) {
            Py_XDECREF(py_source);
            vyn_source_release(sources->array[i]);
            continue;
        }
        PyList_Append(list, py_source);
        Py_DECREF(py_source);
    }
    /* Only the array block is freed here. Each source's reference now lives in a wrapper or was
       released in the loop. */
    bfree(sources->array);
    return list;
}

/* These signatures match the front-end getters, so one helper of each shape serves every function
   of that shape. */
typedef char **(*name_list_func)(void);
typedef void (*source_list_func)(struct vyn_frontend_source_list *list);
typedef vyn_source_t *(*source_func)(void);
typedef char *(*string_func)(void);

static PyObject *get_name_list(name_list_func get)
{
    struct vyn_python_unlocked call;
    /* Pins the current script, records it, and lets go of the interpreter lock before the front
       end may wait for the main window's thread. */
    vyn_python_unlocked_begin(&call);
    char **names = get();
    /* The front end has already returned a list that nothing will take over. It is freed even
       though the call failed. */
    if (!vyn_python_unlocked_end(&call)) {
        bfree(names);
        return NULL;
    }
    return name_list(names);
}

static PyObject *get_source_list(source_list_func get)
{
    /* Zeroed so the list is empty before the front end fills it in, and so freeing it on the
       failure path never reads garbage. */
    struct vyn_frontend_source_list list = {0};
    struct vyn_python_unlocked call;
    vyn_python_unlocked_begin(&call);
    get(&list);
    if (!vyn_python_unlocked_end(&call)) {
        /* On the unload path, everything the front end filled in is given back, because no Python
           list will hold it. */
        vyn_frontend_source_list_free(&list);
        return NULL;
    }
    return source_list(&list);
}

/* The source carries the front end's reference, which the script releases. */
static PyObject *get_source(source_func get)
{
    PyObject *py_source = NULL;
    struct vyn_python_unlocked call;
    vyn_python_unlocked_begin(&call);
    /* The front end's reference comes back with the source. This helper must either hand it to a
       wrapper or release it. */
    vyn_source_t *source = get();
    if (!vyn_python_unlocked_end(&call)) {
        vyn_source_release(source);
        return NULL;
    }
    /* A source that cannot be wrapped gives None instead of an error, and its reference is
       released so that it is not kept. */
    if (!libvyn_to_py(vyn_source_t, source, true, &py_source)) {
        vyn_source_release(source);
        Py_XDECREF(py_source);
        return py_none();
    }
    return py_source;
}

static PyObject *get_string(string_func get)
{
    struct vyn_python_unlocked call;
    vyn_python_unlocked_begin(&call);
    char *text = get();
    if (!vyn_python_unlocked_end(&call)) {
        bfree(text);
        return NULL;
    }
    /* A null string from the front end becomes None. Otherwise the text is copied into a Python
       str and the bmalloc'd original is freed. For example, "Default" becomes 'Default' and its
       buffer is freed. */
    PyObject *ret = text ? PyUnicode_FromString(text) : py_none();
    bfree(text);
    return ret;
}

/* The front end is called only with a source. */
static PyObject *set_source(PyObject *args, const char *name, void (*set)(vyn_source_t *source))
{
    PyObject *py_source;
    vyn_source_t *source = NULL;
    /* The mark is taken before the argument is converted, so the hold that the conversion places
       on the value's lease is among those released at the end. */
    size_t holds = vyn_script_holds_mark();
    if (!py_parse_args(args, name, "O", &py_source))
        return NULL;
    /* A None or emptied value converts to a null source. It returns None without calling the front
       end, unless the conversion raised. */
    if (!py_to_libvyn(vyn_source_t, py_source, &source) || !source)
        return PyErr_Occurred() ? NULL : py_none();

    struct vyn_python_unlocked call;
    /* The hold taken during conversion lasts through the unlocked call, so the source cannot go,
       and its lease cannot end, while the main window's thread uses it. */
    vyn_python_unlocked_begin(&call);
    set(source);
    bool ended = vyn_python_unlocked_end(&call);
    /* py_holds_released drops the holds in both cases. When the script was unloaded, null is
       passed through so that the RuntimeError reaches the caller. */
    return py_holds_released(holds, ended ? py_none() : NULL);
}

static PyObject *set_name(PyObject *args, const char *name, void (*set)(const char *name))
{
    const char *value;
    /* The "s" format gives a UTF-8 buffer owned by the str in args. args lives until this function
       returns, so the buffer stays valid across the unlocked call. */
    if (!py_parse_args(args, name, "s", &value))
        return NULL;

    struct vyn_python_unlocked call;
    vyn_python_unlocked_begin(&call);
    set(value);
    return vyn_python_unlocked_end(&call) ? py_none() : NULL;
}

/* ---------------------------------------------------------------------------
 * Scenes and transitions */

static PyObject *get_scene_names(PyObject *self, PyObject *args)
{
    (void)self;
    (void)args;
    return get_name_list(vyn_frontend_get_scene_names);
}

static PyObject *get_scenes(PyObject *self, PyObject *args)
{
    (void)self;
    (void)args;
    return get_source_list(vyn_frontend_get_scenes);
}

static PyObject *get_current_scene(PyObject *self, PyObject *args)
{
    (void)self;
    (void)args;
    /* The current scene comes back with a reference that the script must release, like any other
       source the front end returns. */
    return get_source(vyn_frontend_get_current_scene);
}

static PyObject *set_current_scene(PyObject *self, PyObject *args)
{
    (void)self;
    return set_source(args, "set_current_scene", vyn_frontend_set_current_scene);
}

static PyObject *get_transitions(PyObject *self, PyObject *args)
{
    (void)self;
    (void)args;
    return get_source_list(vyn_frontend_get_transitions);
}

static PyObject *get_current_transition(PyObject *self, PyObject *args)
{
    (void)self;
    (void)args;
    return get_source(vyn_frontend_get_current_transition);
}

static PyObject *set_current_transition(PyObject *self, PyObject *args)
{
    (void)self;
    return set_source(args, "set_current_transition", vyn_frontend_set_current_transition);
}

static PyObject *get_transition_duration(PyObject *self, PyObject *args)
{
    (void)self;
    (void)args;
    struct vyn_python_unlocked call;
    vyn_python_unlocked_begin(&call);
    /* The duration is read while the lock is let go. The Python int is built only after the lock
       is taken back. */
    int duration = vyn_frontend_get_transition_duration();
    return vyn_python_unlocked_end(&call) ? PyLong_FromLong(duration) : NULL;
}

static PyObject *set_transition_duration(PyObject *self, PyObject *args)
{
    int duration;
    (void)self;
    /* The "i" format rejects anything that is not an int, and a value out of range for a C int
       raises an OverflowError. The value is passed on unchecked. */
    if (!py_parse_args(args, "set_transition_duration", "i", &duration))
        return NULL;
    struct vyn_python_unlocked call;
    vyn_python_unlocked_begin(&call);
    vyn_frontend_set_transition_duration(duration);
    return vyn_python_unlocked_end(&call) ? py_none() : NULL;
}

/* ---------------------------------------------------------------------------
 * Scene collections and profiles */

static PyObject *get_scene_collections(PyObject *self, PyObject *args)
{
    (void)self;
    (void)args;
    return get_name_list(vyn_frontend_get_scene_collections);
}

static PyObject *get_current_scene_collection(PyObject *self, PyObject *args)
{
    (void)self;
    (void)args;
    return get_string(vyn_frontend_get_current_scene_collection);
}

static PyObject *set_current_scene_collection(PyObject *self, PyObject *args)
{
    (void)self;
    return set_name(args, "set_current_scene_collection", vyn_frontend_set_current_scene_collection);
}

static PyObject *get_profiles(PyObject *self, PyObject *args)
{
    (void)self;
    (void)args;
    return get_name_list(vyn_frontend_get_profiles);
}

static PyObject *get_current_profile(PyObject *self, PyObject *args)
{
    (void)self;
    (void)args;
    return get_string(vyn_frontend_get_current_profile);
}

static PyObject *set_current_profile(PyObject *self, PyObject *args)
{
    (void)self;
    return set_name(args, "set_current_profile", vyn_frontend_set_current_profile);
}

/* ---------------------------------------------------------------------------
 * Event and save callbacks */

static void frontend_event_callback(enum vyn_frontend_event event, void *priv)
{
    /* priv is the record that add_event_callback_defer registered. The front end calls this
       trampoline on its own thread. */
    struct python_script_callback *cb = priv;
    struct python_entry entry;

    if (script_callback_removed(&cb->base)) {
        /* The record unregisters itself from inside its own event, so it is not called for later
           events. */
        vyn_frontend_remove_event_callback(frontend_event_callback, cb);
        return;
    }
    /* A refusal here leaves the registration in place. If the record was removed under the lock,
       the next event reaches the branch above. */
    if (!python_entry_begin(&entry, cb, "frontend_event_callback"))
        return;
    /* The event is passed as a plain int. py_entry_call consumes the tuple and logs any error, and
       the return value is ignored. */
    Py_XDECREF(py_entry_call(cb, Py_BuildValue("(i)", (int)event), "frontend_event_callback", __LINE__));
    python_entry_end(&entry);
}

static void frontend_save_callback(vyn_data_t *save_data, bool saving, void *priv)
{
    struct python_script_callback *cb = priv;
    struct python_entry entry;
    PyObject *py_data = NULL;

    if (script_callback_removed(&cb->base)) {
        vyn_frontend_remove_save_callback(frontend_save_callback, cb);
        return;
    }
    if (!python_entry_begin(&entry, cb, "frontend_save_callback"))
        return;
    /* save_data is wrapped under the entry's lease. Once python_entry_end ends that lease, a
       script that kept the wrapper gets an error instead of touching the engine's data. The
       function is called only if the wrap succeeded. */
    if (libvyn_leased_to_py_("vyn_data_t *", save_data, entry.lease, &py_data, __func__, __LINE__))
        Py_XDECREF(py_entry_call(cb, Py_BuildValue("(OO)", py_data, saving ? Py_True : Py_False),
                                 "frontend_save_callback", __LINE__));
    /* The wrapper is dropped whether or not the call ran. What the script kept of it is bound by
       the lease. */
    Py_XDECREF(py_data);
    python_entry_end(&entry);
}

static void add_event_callback_defer(void *p_cb)
{
    /* Runs on the deferred-call thread. A record removed between the post and now is never
       registered with the front end. */
    if (!script_callback_removed(p_cb))
        vyn_frontend_add_event_callback(frontend_event_callback, p_cb);
}

static void withdraw_event_callback(struct script_callback *cb)
{
    /* Used as the record's withdraw hook. It takes the same callback and record pair that the
       registration used. */
    vyn_frontend_remove_event_callback(frontend_event_callback, cb);
}

static void add_save_callback_defer(void *p_cb)
{
    if (!script_callback_removed(p_cb))
        vyn_frontend_add_save_callback(frontend_save_callback, p_cb);
}

static void withdraw_save_callback(struct script_callback *cb)
{
    vyn_frontend_remove_save_callback(frontend_save_callback, cb);
}

static PyObject *add_deferred_callback(PyObject *args, const char *name, defer_call_cb registration,
                                       void (*withdraw)(struct script_callback *cb))
{
    bool failed;
    PyObject *func = py_function_param(args, name, &failed);
    /* A bad argument list, or no running script, has already raised. Anything other than a plain
       function gives None and registers nothing. */
    if (failed)
        return NULL;
    if (func) {
        /* Front-end records need no space past the base record. The record holds a reference to
           func until it is removed. */
        struct python_script_callback *cb = add_python_script_callback(func, 0);
        cb->base.withdraw = withdraw;
        /* The withdraw hook is set before the post, so the record carries it from the moment it
           exists. The registration itself happens later, after this function has returned. */
        defer_call_post(registration, cb);
    }
    return py_none();
}

static PyObject *remove_event_callback(PyObject *self, PyObject *args)
{
    (void)self;
    /* No matcher is given, so the newest record of the script whose function is this one is
       removed, whatever it was registered for. */
    return py_remove_callback_of_param(args, "remove_event_callback");
}

static PyObject *add_event_callback(PyObject *self, PyObject *args)
{
    (void)self;
    return add_deferred_callback(args, "add_event_callback", add_event_callback_defer, withdraw_event_callback);
}

static PyObject *remove_save_callback(PyObject *self, PyObject *args)
{
    (void)self;
    return py_remove_callback_of_param(args, "remove_save_callback");
}

static PyObject *add_save_callback(PyObject *self, PyObject *args)
{
    (void)self;
    return add_deferred_callback(args, "add_save_callback", add_save_callback_defer, withdraw_save_callback);
}

/* ------------------------------------------------------------------------- */

void add_python_frontend_funcs(PyObject *module)
{
    /* Static because the function objects made from it point into the table for as long as the
       module lives. The all-null entry ends the walk in add_functions_to_py_module. */
    static PyMethodDef functions[] = {
        {"vyn_frontend_get_scene_names", get_scene_names, METH_NOARGS, NULL},
        {"vyn_frontend_get_scenes", get_scenes, METH_NOARGS, NULL},
        {"vyn_frontend_get_current_scene", get_current_scene, METH_NOARGS, NULL},
        {"vyn_frontend_set_current_scene", set_current_scene, METH_VARARGS, NULL},
        {"vyn_frontend_get_transitions", get_transitions, METH_NOARGS, NULL},
        {"vyn_frontend_get_current_transition", get_current_transition, METH_NOARGS, NULL},
        {"vyn_frontend_set_current_transition", set_current_transition, METH_VARARGS, NULL},
        {"vyn_frontend_set_transition_duration", set_transition_duration, METH_VARARGS, NULL},
        {"vyn_frontend_get_transition_duration", get_transition_duration, METH_NOARGS, NULL},
        {"vyn_frontend_get_scene_collections", get_scene_collections, METH_NOARGS, NULL},
        {"vyn_frontend_get_current_scene_collection", get_current_scene_collection, METH_NOARGS, NULL},
        {"vyn_frontend_set_current_scene_collection", set_current_scene_collection, METH_VARARGS, NULL},
        {"vyn_frontend_get_profiles", get_profiles, METH_NOARGS, NULL},
        {"vyn_frontend_get_current_profile", get_current_profile, METH_NOARGS, NULL},
        {"vyn_frontend_set_current_profile", set_current_profile, METH_VARARGS, NULL},
        {"vyn_frontend_remove_save_callback", remove_save_callback, METH_VARARGS, NULL},
        {"vyn_frontend_add_save_callback", add_save_callback, METH_VARARGS, NULL},
        {"vyn_frontend_remove_event_callback", remove_event_callback, METH_VARARGS, NULL},
        {"vyn_frontend_add_event_callback", add_event_callback, METH_VARARGS, NULL},
        {NULL, NULL, 0, NULL},
    };

    add_functions_to_py_module(module, functions);
}
