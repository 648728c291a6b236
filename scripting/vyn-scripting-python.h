#pragma once

/* The Python host's shared pieces: the script record, the callback record
 * and the timer, the running script and callback, the interpreter lock, and
 * the conversion of engine objects to and from Python objects through the
 * binding module's type table. All Python code of all scripts runs under the
 * one interpreter lock; the running script and callback are process-wide
 * and meaningful only while it is held. */

#include "vyn-scripting-python-import.h"

#include <pthread.h>
#include <stddef.h>

#include "vyn-scripting-internal.h"
#include "vyn-scripting-ownership.h"

struct python_script {
    vyn_script_t base;

    struct dstr dir;
    struct dstr module_name;

    PyObject *module;
    /* What the script's lent objects live under while it is loaded. */
    vyn_script_lease_t lease;
    PyObject *save;
    PyObject *update;
    PyObject *get_properties;

    struct script_callback *first_callback;

    /* Pins of the record by code that may let go of the interpreter lock
     * while it holds the record (a script call waiting for another thread,
     * a frame running the ticks); a destroyed script is freed by its last
     * unpin. Pins and unloads change under the interpreter lock. */
    unsigned pins;
    unsigned unloads;
    bool destroyed;

    PyObject *tick;
    struct script_tick_link tick_link;
};

static inline struct python_script *python_script_of_tick(struct script_tick_link *link)
{
    return (struct python_script *)((char *)link - offsetof(struct python_script, tick_link));
}

/* The Python part of a callback record: the script's function (null once
 * the record is removed by a script function). */
struct python_script_callback {
    struct script_callback base;
    PyObject *func;
};

static inline struct script_timer *python_timer_of(struct python_script_callback *cb)
{
    return (struct script_timer *)(cb + 1);
}

static inline struct python_script_callback *python_timer_cb(struct script_timer *timer)
{
    return (struct python_script_callback *)timer - 1;
}

extern struct python_script *cur_python_script;
extern struct python_script_callback *cur_python_cb;

/* True while the interpreter can be entered. */
bool python_ready(void);

/* The timer list, walked every frame; never held while Python runs. */
extern pthread_mutex_t python_timer_mutex;
extern struct script_timer *first_python_timer;

/* The host's frames, while Python runs. */
extern struct script_frames *python_frames;

/* The binding module, held while Python is loaded. */
extern PyObject *py_vynpython;

/* Logs a pending Python error with its traceback: the warning names the
 * operation and the place, the traceback goes through sys.stderr. True when
 * an error was pending. */
bool py_error_(const char *func, int line);
#define py_error() py_error_(__func__, __LINE__)

/* Engine objects as Python objects. A null pointer converts to None (and
 * false); None converts to a null pointer. An object is made holding a
 * reference the script releases (owned) or lent for as long as the script is
 * loaded; libvyn_lent_to_py_ lends it through the object holder (a call's
 * argument) instead, libvyn_leased_to_py_ under a lease (a callback's); see
 * vyn-scripting-ownership.h. Failures are logged with the context (or
 * null), the caller's name and line. */
bool libvyn_to_py_(const char *type, void *libvyn_in, bool owned, PyObject **py_out, const char *id, const char *func,
                   int line);
bool libvyn_lent_to_py_(const char *type, void *libvyn_in, PyObject *holder, PyObject **py_out, const char *func,
                        int line);
bool libvyn_leased_to_py_(const char *type, void *libvyn_in, vyn_script_lease_t lease, PyObject **py_out,
                          const char *func, int line);
/* Reads an engine object and holds it until the caller releases the holds
 * of its call (vyn_script_holds_release from a mark taken before, or
 * py_holds_released). An object whose holder let go of it converts to
 * nothing, with a RuntimeError raised for the calling script. */
bool py_to_libvyn_(const char *type, PyObject *py_in, void *libvyn_out, const char *id, const char *func, int line);

/* The result of a call, once the holds it took from the mark are
 * released. */
static inline PyObject *py_holds_released(size_t mark, PyObject *result)
{
    vyn_script_holds_release(mark);
    return result;
}
/* An engine object whose reference the script gives up, as a release does:
 * `hold` says whether the object held one. When it did, the pointer is given
 * (the object emptied with its last reference); otherwise it is null and
 * nothing is given up. False when the object is no such engine object. */
bool py_give_up_libvyn_(const char *type, PyObject *py_in, void *libvyn_out, enum vyn_script_hold *hold,
                        const char *func, int line);
/* Properties the script hands over to the library's caller, which destroys
 * them (what a hook returns): the script's object is only lent afterwards,
 * until they are destroyed. An object that is only lent itself, or that its
 * holder let go of, is refused with a warning. */
bool py_hand_over_properties_(PyObject *py_in, vyn_properties_t **props, const char *func, int line);

/* The type of the object for a message: an engine object's type name
 * ("vyn_source_t *"), else Python's name of the type ("int"). */
void py_type_name(PyObject *obj, char *name, size_t size);

#define py_to_libvyn(type, py_obj, libvyn_out) py_to_libvyn_(#type " *", py_obj, libvyn_out, NULL, __func__, __LINE__)
#define libvyn_to_py(type, libvyn_obj, owned, py_obj)                                                                  \
    libvyn_to_py_(#type " *", libvyn_obj, owned, py_obj, NULL, __func__, __LINE__)
#define libvyn_lent_to_py(type, libvyn_obj, holder, py_obj)                                                            \
    libvyn_lent_to_py_(#type " *", libvyn_obj, holder, py_obj, __func__, __LINE__)

/* Stores each function of a null-terminated table in the module's
 * dictionary, bound to the module. */
void add_functions_to_py_module(PyObject *module, PyMethodDef *method_list);
void add_python_script_functions(PyObject *module);
void add_python_frontend_funcs(PyObject *module);

/* Callback records of the current script. */
struct python_script_callback *add_python_script_callback(PyObject *func, size_t extra_size);
/* Removes the record (nothing for one already detached): its on_remove runs
 * and its function is dropped. The interpreter lock is held. */
void remove_python_script_callback(struct python_script_callback *cb);
/* Frees the unfinished log line. */
void free_python_log_chunk(void);

/* The current script, or a RuntimeError raised and null. */
struct python_script *require_script(void);

/* A call into a script's Python code, listed while it runs; the interpreter
 * lock is held at both ends. A call the watch thread stopped is logged
 * ("<name> ran for more than 5 seconds (processor time) and was stopped")
 * and the stop cleared if it has not reached the code yet, so it never
 * lands in a later call. */
void python_call_begin(struct script_call *call, struct python_script *data, struct python_script_callback *cb,
                       const char *name, enum script_call_kind kind);
void python_call_end(struct script_call *call);

/* The watch thread, which stops Python calls past their limit: it raises an
 * exception of its own class (ScriptTimeout, a BaseException) in the
 * call's thread, and the rest of the call raises it again. Stopping it waits at most the
 * wait limit; false when it stays stuck (waiting for the interpreter
 * lock). */
bool python_watch_start(void);
bool python_watch_stop(void);
/* At the end of a call (python_call_end): a trace of its stopped rest goes. */
void python_watch_call_end(struct script_call *call);
/* PyErr_Print for the host: its own code that writes the lines runs also
 * in the rest of a stopped call. */
void python_print_error(void);

/* Engine entries into a script through a callback record: the interpreter
 * lock is taken, the record's script and the record made current and the
 * script pinned for the call. */
struct python_entry {
    struct script_call call;
    struct python_script *data;
    PyGILState_STATE gil;
    struct python_script *prev_script;
    struct python_script_callback *prev_cb;
    /* What the callback's arguments are lent under: it ends with the call. */
    vyn_script_lease_t lease;
};

/* False, with nothing held, when the record is removed or Python gone. */
bool python_entry_begin(struct python_entry *entry, struct python_script_callback *cb, const char *name);
void python_entry_end(struct python_entry *entry);

/* Frees a destroyed script's record. */
void free_python_script(struct python_script *data);
/* Drops a pin (the interpreter lock is held); false when the script was
 * destroyed meanwhile (its record is then freed by the last unpin). */
bool unpin_python_script(struct python_script *data);

/* Lets go of the interpreter lock for a call that may wait for a thread
 * that needs it (vyn_python_unlocked_begin, vyn-scripting-ownership.h): a
 * front-end call waiting for the main window, an engine registration whose
 * lock the engine holds while it calls a trampoline, and every engine call
 * of the binding module. */

/* Parses args with the format; a wrong argument raises the parser's
 * TypeError naming `name`. */
bool py_parse_args(PyObject *args, const char *name, const char *format, ...);
/* A new reference to None. */
PyObject *py_none(void);
/* For functions that take exactly one function and need a script: the
 * function, or null when the argument is not a plain function; *failed with
 * an exception raised. */
PyObject *py_function_param(PyObject *args, const char *name, bool *failed);
/* Removes the newest record of the current script holding the function
 * argument. */
PyObject *py_remove_callback_of_param(PyObject *args, const char *name);
/* Calls the record's function with the tuple (consumed, may be null on a
 * failed build); null on an error, which is logged with the name. */
PyObject *py_entry_call(struct python_script_callback *cb, PyObject *args, const char *name, int line);
