/* The Python host. One interpreter serves every Python script: it is
 * started once by vyn_scripting_load_python, which binds the runtime found
 * in the folder the host names, and finalised when the library unloads; a
 * finalised interpreter is never entered or started again in the process.
 *
 * A script is a module of its own, made from its file at every load: it is
 * never looked up on the module search path and never put in sys.modules,
 * so another module of the same name cannot run in its place, two scripts
 * with the same file name stay apart, and a reload runs the file afresh
 * (a hook taken out of the file is gone after the reload). Script folders
 * are not added to the search path. Every frame the scripts' script_tick
 * and then the timers run in the host's frames (vyn-scripting-frames.c).
 *
 * Every call into a script's code is listed (python_call_begin) so that the
 * watch thread stops it past its limit. Nothing waits for a Python call but
 * the interpreter lock, which a running call lets go of regularly, and the
 * engine's removal of a registration whose call is in progress: that is
 * waited for at most the wait limit (withdraw_script_callbacks, the frame
 * tick), and the interpreter is not shut down while a call still runs. */

#include "vyn-scripting-python.h"

#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <render/vyn-render.h>
#include <util/bmem.h>
#include <util/platform.h>
#include <util/threading.h>

#include "vyn-scripting-python-value.h"

struct python_script *cur_python_script = NULL;
struct python_script_callback *cur_python_cb = NULL;

PyObject *py_vynpython = NULL;

static struct python_version python_version = {0, 0};
static wchar_t home_path[1024];

static bool python_loaded = false;
/* Set once the interpreter was finalised: it is never started again. */
static bool python_finalized = false;
static bool python_setup_complete = false;
static bool python_locks_ready = false;
static volatile bool python_live = false;

/* Never destroyed: a frame left running in a script's call takes them when
 * it returns. */
static struct script_tick_list ticks = {PTHREAD_MUTEX_INITIALIZER, NULL};

pthread_mutex_t python_timer_mutex;
static pthread_once_t timer_mutex_once = PTHREAD_ONCE_INIT;
struct script_timer *first_python_timer = NULL;

struct script_frames *python_frames = NULL;

/* Every folder added to sys.path, so none is added twice. */
static char **python_paths = NULL;
static size_t python_paths_count = 0;

static swig_module_info *swig_types = NULL;

static void python_frame(float seconds);
static bool python_frame_busy(void);

bool python_ready(void)
{
    return __atomic_load_n(&python_live, __ATOMIC_ACQUIRE);
}

/* ---------------------------------------------------------------------------
 * Errors and conversions */

/* Printing a SystemExit would end the whole program: it is logged and
 * dropped instead. */
bool py_error_(const char *func, int line)
{
    PyObject *type, *value, *traceback;

    if (!PyErr_Occurred())
        return false;
    blog(LOG_WARNING, "[Python] Python failure in %s:%d:", func, line);
    PyErr_Fetch(&type, &value, &traceback);
    if (type && PyType_Check(type) && strcmp(((PyTypeObject *)type)->tp_name, "SystemExit") == 0) {
        script_error(cur_python_script ? &cur_python_script->base : NULL,
                     "SystemExit: a script cannot end the program");
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return true;
    }
    PyErr_Restore(type, value, traceback);
    python_print_error();
    return true;
}

static swig_type_info *find_swig_type(const char *type, const char *id, const char *func, int line)
{
    if (!swig_types)
        swig_types = SWIG_Python_GetModule(NULL);
    swig_type_info *info = swig_types ? SWIG_TypeQueryModule(swig_types, swig_types, type) : NULL;
    if (!info)
        script_warn(cur_python_script ? &cur_python_script->base : NULL,
                    "[Python] %s:%d: SWIG could not find type: %s%s%s", func, line, id ? id : "", id ? "::" : "", type);
    return info;
}

vyn_script_lease_t vyn_python_script_lease(void)
{
    return cur_python_script ? cur_python_script->lease : VYN_SCRIPT_NO_LEASE;
}

/* Reads the object and holds it for the running call (see
 * vyn_script_lease_hold); one whose holder let go of it converts to nothing
 * (gone set), without an error. */
static bool to_libvyn(const char *type, PyObject *py_in, void *libvyn_out, bool *gone, const char *id, const char *func,
                      int line)
{
    swig_type_info *info = find_swig_type(type, id, func, line);
    *gone = false;
    if (!info)
        return false;
    int ret = SWIG_ConvertPtr(py_in, (void **)libvyn_out, info, 0);
    if (!SWIG_IsOK(ret)) {
        /* A failed lookup of the object's "this" leaves no error behind. */
        PyErr_Clear();
        script_warn(cur_python_script ? &cur_python_script->base : NULL,
                    "[Python] %s:%d: SWIG failed to convert python object to vyn object: %s%s%s", func, line,
                    id ? id : "", id ? "::" : "", type);
        return false;
    }
    if (!vyn_py_value_hold(py_in)) {
        *(void **)libvyn_out = NULL;
        *gone = true;
        return false;
    }
    return true;
}

bool py_to_libvyn_(const char *type, PyObject *py_in, void *libvyn_out, const char *id, const char *func, int line)
{
    bool gone;
    if (to_libvyn(type, py_in, libvyn_out, &gone, id, func, line))
        return true;
    if (gone) {
        char text[256];
        snprintf(text, sizeof(text), "in method '%s', the %s %s", func, type,
                 vyn_script_hold_error(VYN_SCRIPT_GONE, 0));
        PyErr_SetString(PyExc_RuntimeError, text);
    }
    return false;
}

bool py_give_up_libvyn_(const char *type, PyObject *py_in, void *libvyn_out, enum vyn_script_hold *hold,
                        const char *func, int line)
{
    /* Only an object holding a reference gives it: nothing is used. */
    size_t holds = vyn_script_holds_mark();
    bool gone;
    *hold = VYN_SCRIPT_HOLDS;
    if (!to_libvyn(type, py_in, libvyn_out, &gone, NULL, func, line)) {
        if (!gone)
            return false;
        *hold = VYN_SCRIPT_GONE;
        return true;
    }
    *hold = vyn_py_value_holds(py_in, 0, false, NULL);
    if (*hold != VYN_SCRIPT_HOLDS)
        *(void **)libvyn_out = NULL;
    else
        vyn_py_value_give_up(py_in, 0);
    vyn_script_holds_release(holds);
    return true;
}

bool py_hand_over_properties_(PyObject *py_in, vyn_properties_t **props, const char *func, int line)
{
    static const char *type = "vyn_properties_t *";
    /* Only properties the script holds are handed over: nothing is used. */
    size_t holds = vyn_script_holds_mark();
    bool gone;
    enum vyn_script_hold hold = VYN_SCRIPT_GONE;
    if (to_libvyn(type, py_in, props, &gone, NULL, func, line))
        hold = vyn_py_value_holds(py_in, 0, false, NULL);
    else if (!gone)
        return false;
    vyn_script_holds_release(holds);
    if (hold == VYN_SCRIPT_LENT || hold == VYN_SCRIPT_GONE) {
        script_warn(cur_python_script ? &cur_python_script->base : NULL, "[Python] %s:%d: %s %s", func, line, type,
                    vyn_script_hold_error(hold, 0));
        return false;
    }
    if (hold == VYN_SCRIPT_HOLDS) {
        vyn_py_value_taken_over(py_in, 0, NULL, false);
        watch_handed_properties(*props);
    }
    return true;
}

/* A made object, or None with the conversion warning. */
static bool made_object(PyObject *obj, PyObject **py_out, const char *type, const char *id, const char *func, int line)
{
    *py_out = obj;
    if (obj && obj != Py_None)
        return true;
    if (!obj)
        PyErr_Clear();
    script_warn(cur_python_script ? &cur_python_script->base : NULL,
                "[Python] %s:%d: SWIG failed to convert vyn object to python object: %s%s%s", func, line, id ? id : "",
                id ? "::" : "", type);
    Py_XDECREF(obj);
    Py_INCREF(Py_None);
    *py_out = Py_None;
    return false;
}

bool libvyn_to_py_(const char *type, void *libvyn_in, bool owned, PyObject **py_out, const char *id, const char *func,
                   int line)
{
    swig_type_info *info = find_swig_type(type, id, func, line);
    PyObject *obj = NULL;
    if (info && owned)
        obj = vyn_py_new_value(libvyn_in, info, SWIG_POINTER_OWN, VYN_SCRIPT_NO_LEASE, NULL);
    else if (info)
        obj = vyn_py_new_lent(libvyn_in, info, NULL);
    return made_object(obj, py_out, type, id, func, line);
}

bool libvyn_lent_to_py_(const char *type, void *libvyn_in, PyObject *holder, PyObject **py_out, const char *func,
                        int line)
{
    swig_type_info *info = find_swig_type(type, NULL, func, line);
    PyObject *obj = info ? vyn_py_new_lent(libvyn_in, info, holder) : NULL;
    return made_object(obj, py_out, type, NULL, func, line);
}

bool libvyn_leased_to_py_(const char *type, void *libvyn_in, vyn_script_lease_t lease, PyObject **py_out,
                          const char *func, int line)
{
    swig_type_info *info = find_swig_type(type, NULL, func, line);
    PyObject *obj = info ? vyn_py_new_leased(libvyn_in, info, lease) : NULL;
    return made_object(obj, py_out, type, NULL, func, line);
}

void py_type_name(PyObject *obj, char *name, size_t size)
{
    SwigPyObject *swig_obj = SWIG_Python_GetSwigThis(obj);
    PyErr_Clear();
    /* An engine object's type reads "vyn_source_t *|struct vyn_source *". */
    const char *type = swig_obj && swig_obj->ty ? swig_obj->ty->str : Py_TYPE(obj)->tp_name;
    snprintf(name, size, "%.*s", (int)strcspn(type, "|"), type);
}

/* ---------------------------------------------------------------------------
 * Interpreter set-up */

static void add_to_python_path(const char *dir)
{
    if (!dir || !*dir)
        return;
    for (size_t i = 0; i < python_paths_count; i++) {
        if (strcmp(python_paths[i], dir) == 0)
            return;
    }

    PyObject *path = PySys_GetObject("path");
    if (py_error() || !path || !PyList_Check(path))
        return;
    PyObject *str = PyUnicode_DecodeFSDefault(dir);
    if (py_error() || !str)
        return;
    PyList_Append(path, str);
    Py_DECREF(str);
    if (py_error())
        return;
    python_paths = brealloc(python_paths, (python_paths_count + 1) * sizeof(*python_paths));
    python_paths[python_paths_count++] = bstrdup(dir);
}

/* sys.stdout and sys.stderr become the script log. */
static const char *redirect_output = "import sys\n"
                                     "import os\n"
                                     "import vynpython\n"
                                     "class stdout_logger(object):\n"
                                     "\tdef write(self, message):\n"
                                     "\t\tvynpython.script_log_no_endl(vynpython.LOG_INFO, message)\n"
                                     "\tdef flush(self):\n"
                                     "\t\tpass\n"
                                     "class stderr_logger(object):\n"
                                     "\tdef write(self, message):\n"
                                     "\t\tvynpython.script_log_no_endl(vynpython.LOG_ERROR, message)\n"
                                     "\tdef flush(self):\n"
                                     "\t\tpass\n"
                                     "os.environ['PYTHONUNBUFFERED'] = '1'\n"
                                     "sys.stdout = stdout_logger()\n"
                                     "sys.stderr = stderr_logger()\n";

/* Threads that scripts started: Python waits at its shutdown for every one
 * that is no daemon. They get `timeout` seconds in all to end; those still
 * running are then not waited for (as daemons), and their names returned.
 * Importing threading here makes the thread that starts Python its main
 * thread. */
static const char *thread_release =
    "import threading\n"
    "def _vyn_release_threads(timeout):\n"
    "\timport time\n"
    "\tend = time.monotonic() + timeout\n"
    "\tdef waited_for(t):\n"
    "\t\treturn (t is not threading.main_thread() and t is not threading.current_thread()\n"
    "\t\t\tand not t.daemon and t.is_alive())\n"
    "\tfor t in threading.enumerate():\n"
    "\t\tif waited_for(t):\n"
    "\t\t\tt.join(max(0.0, end - time.monotonic()))\n"
    "\tleft = []\n"
    "\tfor t in threading.enumerate():\n"
    "\t\tif waited_for(t):\n"
    "\t\t\tleft.append(t.name)\n"
    "\t\t\tt._daemonic = True\n"
    "\t\t\tlock = getattr(t, '_tstate_lock', None)\n"
    "\t\t\tlocks = getattr(threading, '_shutdown_locks', None)\n"
    "\t\t\tif lock is not None and locks is not None:\n"
    "\t\t\t\twith threading._shutdown_locks_lock:\n"
    "\t\t\t\t\tlocks.discard(lock)\n"
    "\treturn left\n";

/* The bundle's folders where the binding module lives. */
static void add_bundle_paths(void)
{
    static const char *folders[] = {"PlugIns", "Resources"};
    for (size_t i = 0; i < sizeof(folders) / sizeof(folders[0]); i++) {
        char *dir = scripting_bundle_path(folders[i]);
        add_to_python_path(dir);
        bfree(dir);
    }
}

static bool setup_interpreter(const char *python_dir)
{
    bool ok = false;

    if (python_dir && *python_dir) {
        os_utf8_to_wcs(python_dir, 0, home_path, sizeof(home_path) / sizeof(home_path[0]));
        Py_SetPythonHome(home_path);
    }

    /* Without Python's own signal handlers: the program's (an interrupt
     * closes its main window) stay in place. */
    Py_InitializeEx(0);
    if (!Py_IsInitialized())
        return false;

    if (python_version.minor <= 6) {
        PyEval_InitThreads();
        if (!PyEval_ThreadsInitialized())
            goto release;
    }

    PySys_SetArgv(1, (wchar_t *[]){L""});
    add_bundle_paths();

    py_vynpython = PyImport_ImportModule("vynpython");
    if (py_error() || !py_vynpython) {
        blog(LOG_WARNING, "[Python] Error importing vynpython.py', unloading vyn-python");
        goto release;
    }

    python_loaded = PyRun_SimpleStringFlags(redirect_output, NULL) == 0;
    py_error();
    PyRun_SimpleStringFlags(thread_release, NULL);
    py_error();

    add_python_script_functions(py_vynpython);
    py_error();
    add_python_frontend_funcs(py_vynpython);
    py_error();
    ok = true;

release:
    PyEval_ReleaseThread(PyGILState_GetThisThreadState());
    return ok;
}

/* The threads scripts started have the wait limit to end; the interpreter
 * does not wait for those that do not. The interpreter lock is held. */
static void release_script_threads(void)
{
    PyObject *main = PyImport_ImportModule("__main__");
    PyObject *release = main ? PyObject_GetAttrString(main, "_vyn_release_threads") : NULL;
    PyObject *args = release ? Py_BuildValue("(d)", (double)script_wait_limit() / 1e9) : NULL;
    PyObject *left = args ? PyObject_CallObject(release, args) : NULL;
    Py_ssize_t count = left && PyList_Check(left) ? PyList_Size(left) : 0;
    for (Py_ssize_t i = 0; i < count; i++) {
        PyObject *name = PyUnicode_AsUTF8String(PyList_GetItem(left, i));
        blog(LOG_WARNING,
             "[Python] A thread a script started (%s) has not ended: the interpreter shuts down without it",
             name ? PyBytes_AS_STRING(name) : "?");
        Py_XDECREF(name);
    }
    Py_XDECREF(left);
    Py_XDECREF(args);
    Py_XDECREF(release);
    Py_XDECREF(main);
    PyErr_Clear();
}

/* A set-up that failed after the interpreter started leaves nothing half
 * made: the interpreter is finalised (and never started again). */
static void finalize_interpreter(void)
{
    __atomic_store_n(&python_live, false, __ATOMIC_RELEASE);
    PyGILState_Ensure();
    release_script_threads();
    Py_XDECREF(py_vynpython);
    py_vynpython = NULL;
    swig_types = NULL;
    Py_Finalize();
    python_finalized = true;
    python_loaded = false;
}

bool vyn_scripting_load_python(const char *python_dir)
{
    if (python_loaded)
        return true;
    if (python_finalized) {
        blog(LOG_WARNING, "[Python] The interpreter was shut down and cannot run again in this process");
        return false;
    }
    if (!python_locks_ready) {
        blog(LOG_WARNING, "[Python] The scripting library is not loaded");
        return false;
    }
    if (!import_python(python_dir, &python_version))
        return false;

    /* The interpreter is the process's: once started, the library stays to
     * remember that it cannot start again after it was finalised. */
    scripting_keep_loaded();
    bool ok = setup_interpreter(python_dir);
    if (!ok || !python_loaded) {
        blog(LOG_WARNING, "[Python] Failed to load python plugin");
        if (Py_IsInitialized())
            finalize_interpreter();
        return false;
    }

    python_setup_complete = true;
    __atomic_store_n(&python_live, true, __ATOMIC_RELEASE);
    python_watch_start();
    __atomic_store_n(&python_frames, script_frames_start(python_frame, python_frame_busy), __ATOMIC_RELEASE);
    return true;
}

bool vyn_scripting_python_loaded(void)
{
    return python_loaded;
}

bool vyn_scripting_python_runtime_linked(void)
{
    return true;
}

int vyn_scripting_python_version(char *version, size_t size)
{
    return snprintf(version, size, "%d.%d", python_version.major, python_version.minor);
}

/* Never destroyed, as the tick lock. */
static void init_timer_mutex(void)
{
    pthread_mutex_init_recursive(&python_timer_mutex);
}

bool vyn_python_load(void)
{
    pthread_once(&timer_mutex_once, init_timer_mutex);
    python_locks_ready = true;
    return true;
}

/* The frame tick goes before the interpreter: a tick waiting for the
 * interpreter lock must not find a finalised interpreter. Neither does a
 * call that still runs (blocked in a C function): the interpreter is then
 * left as it is, never to be entered or started again. */
void vyn_python_unload(bool calm)
{
    if (python_setup_complete) {
        vyn_python_stop_frames();
        calm = python_watch_stop() && calm;
        if (calm) {
            finalize_interpreter();
        } else {
            __atomic_store_n(&python_live, false, __ATOMIC_RELEASE);
            python_finalized = true;
            python_loaded = false;
            blog(LOG_WARNING, "[Python] A call of a script still runs: the interpreter is left as it is");
        }
        python_setup_complete = false;
    }
    python_locks_ready = false;
    if (!calm)
        return;
    for (size_t i = 0; i < python_paths_count; i++)
        bfree(python_paths[i]);
    bfree(python_paths);
    python_paths = NULL;
    python_paths_count = 0;
    free_python_log_chunk();
    ticks.first = NULL;
    first_python_timer = NULL;
}

static void remove_callback(struct script_callback *cb)
{
    remove_python_script_callback((struct python_script_callback *)cb);
}

/* ---------------------------------------------------------------------------
 * Scripts */

static void clear_hooks(struct python_script *data)
{
    Py_XDECREF(data->tick);
    Py_XDECREF(data->save);
    Py_XDECREF(data->update);
    Py_XDECREF(data->get_properties);
    data->tick = NULL;
    data->save = NULL;
    data->update = NULL;
    data->get_properties = NULL;
}

/* The module's attribute, or null (without a pending error). */
static PyObject *module_attr(PyObject *module, const char *name)
{
    PyObject *attr = PyObject_GetAttrString(module, name);
    if (!attr)
        PyErr_Clear();
    return attr;
}

/* Calls a function with the script's settings; errors are logged. */
static void call_with_settings(struct python_script *data, PyObject *func)
{
    PyObject *py_settings;
    if (!libvyn_to_py(vyn_data_t, data->base.settings, false, &py_settings))
        return;
    PyObject *ret = PyObject_CallFunctionObjArgs(func, py_settings, NULL);
    py_error();
    Py_XDECREF(ret);
    Py_DECREF(py_settings);
}

static void call_module_hook_with_settings(struct python_script *data, PyObject *module, const char *name)
{
    PyObject *func = module_attr(module, name);
    if (!func)
        return;
    call_with_settings(data, func);
    Py_DECREF(func);
}

static PyObject *script_path_func(PyObject *self, PyObject *args)
{
    (void)args;
    PyObject *dir = PyObject_GetAttrString(self, "__script_dir__");
    return dir;
}

/* A new module made from the script's file and run; null (error pending)
 * when the file cannot be read or its code fails. */
static PyObject *run_script_file(struct python_script *data)
{
    PyObject *util = NULL, *describe_file = NULL, *module_from = NULL;
    PyObject *name = NULL, *path = NULL, *found = NULL, *loader = NULL, *exec = NULL;
    PyObject *module = NULL, *ret = NULL;

    util = PyImport_ImportModule("importlib.util");
    if (!util)
        goto done;
    /* One step at a time: a call made while an error is pending fails in
     * its own right and buries the first error. */
    describe_file = PyObject_GetAttrString(util, "spec_from_file_location");
    module_from = describe_file ? PyObject_GetAttrString(util, "module_from_spec") : NULL;
    /* The path's bytes as Python's os.fsdecode reads them: a name that is no
     * UTF-8 still leads back to the same file. */
    name = module_from ? PyUnicode_DecodeFSDefault(data->module_name.array ? data->module_name.array : "") : NULL;
    path = name ? PyUnicode_DecodeFSDefault(data->base.path.array) : NULL;
    if (!path)
        goto done;
    found = PyObject_CallFunctionObjArgs(describe_file, name, path, NULL);
    if (!found)
        goto done;
    if (found == Py_None) {
        PyErr_SetString(PyExc_RuntimeError, "not a Python source file");
        goto done;
    }
    module = PyObject_CallFunctionObjArgs(module_from, found, NULL);
    loader = module ? PyObject_GetAttrString(found, "loader") : NULL;
    exec = loader ? PyObject_GetAttrString(loader, "exec_module") : NULL;
    ret = exec ? PyObject_CallFunctionObjArgs(exec, module, NULL) : NULL;
    if (!ret) {
        Py_XDECREF(module);
        module = NULL;
    }

done:
    Py_XDECREF(ret);
    Py_XDECREF(exec);
    Py_XDECREF(loader);
    Py_XDECREF(found);
    Py_XDECREF(path);
    Py_XDECREF(name);
    Py_XDECREF(module_from);
    Py_XDECREF(describe_file);
    Py_XDECREF(util);
    return module;
}

static bool add_script_attributes(struct python_script *data, PyObject *module)
{
    static PyMethodDef script_path_def[] = {
        {"script_path", script_path_func, METH_NOARGS, "Gets the script path"},
        {NULL, NULL, 0, NULL},
    };

    Py_INCREF(py_vynpython);
    if (PyModule_AddObject(module, "vynpython", py_vynpython) != 0) {
        Py_DECREF(py_vynpython);
        return false;
    }
    PyObject *dir = PyUnicode_DecodeFSDefault(data->dir.array ? data->dir.array : "");
    if (!dir || PyModule_AddObject(module, "__script_dir__", dir) != 0) {
        Py_XDECREF(dir);
        return false;
    }
    PyObject *capsule = PyCapsule_New(data, NULL, NULL);
    if (!capsule)
        return false;
    if (PyModule_AddObject(module, "__script_data__", capsule) != 0) {
        Py_DECREF(capsule);
        return false;
    }
    add_functions_to_py_module(module, script_path_def);
    return true;
}

/* Runs the file as a new module and takes its hooks; the interpreter lock is
 * held. A failed load leaves no callback behind. The returned list holds the
 * records to withdraw once the lock is released. */
static bool load_python_script(struct python_script *data, struct script_callback ***removed, size_t *count,
                               vyn_script_lease_t *failed_lease)
{
    struct python_script *prev_script = cur_python_script;
    struct script_call call;
    bool ok = false;

    *removed = NULL;
    *count = 0;
    cur_python_script = data;
    python_call_begin(&call, data, NULL, "script_load", SCRIPT_CALL_LOAD);
    data->lease = vyn_script_lease_begin(VYN_SCRIPT_NO_LEASE, NULL);

    PyObject *module = run_script_file(data);
    if (!module || !add_script_attributes(data, module)) {
        py_error();
        Py_XDECREF(module);
        *removed = remove_script_callbacks(data->first_callback, count, remove_callback);
        *failed_lease = data->lease;
        data->lease = VYN_SCRIPT_NO_LEASE;
        goto done;
    }

    data->update = module_attr(module, "script_update");
    data->save = module_attr(module, "script_save");
    data->get_properties = module_attr(module, "script_properties");

    call_module_hook_with_settings(data, module, "script_defaults");

    PyObject *describe = module_attr(module, "script_description");
    if (describe) {
        PyObject *desc = PyObject_CallObject(describe, NULL);
        if (!py_error() && desc && PyUnicode_Check(desc)) {
            PyObject *utf8 = PyUnicode_AsUTF8String(desc);
            if (utf8)
                dstr_copy(&data->base.desc, PyBytes_AS_STRING(utf8));
            Py_XDECREF(utf8);
            py_error();
        }
        Py_XDECREF(desc);
        Py_DECREF(describe);
    }

    data->tick = module_attr(module, "script_tick");
    if (data->tick)
        script_tick_join(&ticks, &data->tick_link);

    call_module_hook_with_settings(data, module, "script_load");

    Py_XDECREF(data->module);
    data->module = module;
    ok = true;

done:
    python_call_end(&call);
    cur_python_script = prev_script;
    return ok;
}

static void log_loaded(struct python_script *data)
{
    blog(LOG_INFO, "[vyn-scripting]: Loaded python script: %s", data->base.file.array);
}

bool vyn_python_script_load(vyn_script_t *s)
{
    struct python_script *data = (struct python_script *)s;
    struct script_callback **removed;
    size_t count;

    if (!python_ready() || s->loaded)
        return s->loaded;

    vyn_script_lease_t failed_lease = VYN_SCRIPT_NO_LEASE;
    PyGILState_STATE gil = PyGILState_Ensure();
    s->loaded = load_python_script(data, &removed, &count, &failed_lease);
    PyGILState_Release(gil);
    /* What a failed load was lent (python_entry_end). */
    vyn_script_lease_end(failed_lease);
    withdraw_script_callbacks(removed, count);

    if (s->loaded) {
        log_loaded(data);
        vyn_python_script_update(s, NULL);
    }
    return s->loaded;
}

vyn_script_t *vyn_python_script_create(const char *path, vyn_data_t *settings)
{
    struct python_script *data = bzalloc(sizeof(*data));
    struct dstr normalised = {0};

    dstr_copy(&normalised, path);
    dstr_replace(&normalised, "\\", "/");
    init_script_header(&data->base, VYN_SCRIPT_LANG_PYTHON, normalised.array ? normalised.array : "", settings,
                       &data->dir);
    dstr_free(&normalised);

    /* The module is named after the file, cut at its first ".py". */
    const char *file = data->base.file.array ? data->base.file.array : "";
    const char *ext = strstr(file, ".py");
    dstr_ncopy(&data->module_name, file, ext ? (size_t)(ext - file) : strlen(file));

    vyn_python_script_load(&data->base);
    return &data->base;
}

/* Runs a hook with the script's settings as the running script. */
static void run_settings_hook(struct python_script *data, PyObject *func, const char *name)
{
    PyGILState_STATE gil = PyGILState_Ensure();
    struct python_script *prev_script = cur_python_script;
    struct script_call call;
    cur_python_script = data;
    python_call_begin(&call, data, NULL, name, SCRIPT_CALL);
    call_with_settings(data, func);
    python_call_end(&call);
    cur_python_script = prev_script;
    PyGILState_Release(gil);
}

/* Without script_update the settings are not applied either. */
void vyn_python_script_update(vyn_script_t *s, vyn_data_t *settings)
{
    struct python_script *data = (struct python_script *)s;

    if (!s->loaded || !python_ready() || !data->update)
        return;
    if (settings)
        vyn_data_apply(s->settings, settings);
    run_settings_hook(data, data->update, "script_update");
}

void vyn_python_script_save(vyn_script_t *s)
{
    struct python_script *data = (struct python_script *)s;

    if (!s->loaded || !python_ready() || !data->save)
        return;
    run_settings_hook(data, data->save, "script_save");
}

vyn_properties_t *vyn_python_script_get_properties(vyn_script_t *s)
{
    struct python_script *data = (struct python_script *)s;
    vyn_properties_t *props = NULL;

    if (!s->loaded || !python_ready() || !data->get_properties)
        return NULL;

    PyGILState_STATE gil = PyGILState_Ensure();
    struct python_script *prev_script = cur_python_script;
    struct script_call call;
    cur_python_script = data;
    python_call_begin(&call, data, NULL, "script_properties", SCRIPT_CALL);
    PyObject *ret = PyObject_CallObject(data->get_properties, NULL);
    if (!py_error() && ret && !py_hand_over_properties_(ret, &props, __func__, __LINE__))
        props = NULL;
    Py_XDECREF(ret);
    python_call_end(&call);
    cur_python_script = prev_script;
    PyGILState_Release(gil);
    return props;
}

void vyn_python_script_unload(vyn_script_t *s)
{
    struct python_script *data = (struct python_script *)s;
    struct script_callback **removed;
    size_t count;

    if (!s->loaded || !python_ready())
        return;

    /* From here on no engine callback enters the script. */
    PyGILState_STATE gil = PyGILState_Ensure();
    mark_script_callbacks_removed(data->first_callback);
    PyGILState_Release(gil);

    script_tick_leave(&ticks, &data->tick_link);

    gil = PyGILState_Ensure();
    data->unloads++;
    clear_hooks(data);
    removed = remove_script_callbacks(data->first_callback, &count, remove_callback);

    struct python_script *prev_script = cur_python_script;
    cur_python_script = data;
    PyObject *unload = module_attr(data->module, "script_unload");
    if (unload) {
        struct script_call call;
        python_call_begin(&call, data, NULL, "script_unload", SCRIPT_CALL);
        PyObject *ret = PyObject_CallObject(unload, NULL);
        py_error();
        Py_XDECREF(ret);
        Py_DECREF(unload);
        python_call_end(&call);
    }
    vyn_script_lease_t lease = data->lease;
    data->lease = VYN_SCRIPT_NO_LEASE;
    cur_python_script = prev_script;
    PyGILState_Release(gil);
    /* What the script still holds was lent to a script that is gone; the
     * end waits for the calls that use it (python_entry_end). */
    vyn_script_lease_end(lease);

    withdraw_script_callbacks(removed, count);
    s->loaded = false;
    blog(LOG_INFO, "[vyn-scripting]: Unloaded python script: %s", s->file.array);
}

bool unpin_python_script(struct python_script *data)
{
    data->pins--;
    if (!data->destroyed)
        return true;
    if (!data->pins)
        free_python_script(data);
    return false;
}

void free_python_script(struct python_script *data)
{
    free_script_header(&data->base);
    dstr_free(&data->dir);
    dstr_free(&data->module_name);
    bfree(data);
}

/* A pinned script (a call waiting with the interpreter lock let go, a frame
 * running its tick) is freed by its last unpin. */
void vyn_python_script_destroy(vyn_script_t *s)
{
    struct python_script *data = (struct python_script *)s;
    if (!data)
        return;

    if (python_ready()) {
        PyGILState_STATE gil = PyGILState_Ensure();
        /* What goes with the module may run the script's code (__del__). */
        struct script_call call;
        python_call_begin(&call, data, NULL, "destroy", SCRIPT_CALL);
        Py_XDECREF(data->module);
        data->module = NULL;
        python_call_end(&call);
        data->destroyed = true;
        bool calls_out = data->pins != 0;
        PyGILState_Release(gil);
        if (calls_out)
            return;
    }
    free_python_script(data);
}

/* ---------------------------------------------------------------------------
 * Frames: the scripts' ticks, then the timers */

/* Each script's script_tick. The list is copied under its lock and the
 * scripts pinned, so no lock is held while Python runs: a tick that waits
 * for the main window with the interpreter lock let go does not stop the
 * main window from unloading a script. */
static void run_script_ticks(float seconds)
{
    struct python_script **list = NULL;
    size_t count = 0, capacity = 0;

    pthread_mutex_lock(&ticks.mutex);
    bool any = ticks.first != NULL;
    pthread_mutex_unlock(&ticks.mutex);
    if (!any || !python_ready())
        return;

    PyGILState_STATE gil = PyGILState_Ensure();
    pthread_mutex_lock(&ticks.mutex);
    for (struct script_tick_link *link = ticks.first; link; link = link->next) {
        struct python_script *data = python_script_of_tick(link);
        if (count == capacity) {
            capacity = capacity ? capacity * 2 : 8;
            list = brealloc(list, capacity * sizeof(*list));
        }
        list[count++] = data;
        data->pins++;
    }
    pthread_mutex_unlock(&ticks.mutex);

    struct python_script *prev_script = cur_python_script;
    PyObject *args = Py_BuildValue("(f)", (double)seconds);
    for (size_t i = 0; args && i < count; i++) {
        struct python_script *data = list[i];
        PyObject *tick = data->destroyed ? NULL : data->tick;
        if (!tick || script_frame_left())
            continue;
        struct script_call call;
        cur_python_script = data;
        Py_INCREF(tick);
        python_call_begin(&call, data, NULL, "script_tick", SCRIPT_CALL);
        PyObject *ret = PyObject_CallObject(tick, args);
        if (PyErr_Occurred())
            py_error_("python_tick", __LINE__);
        Py_XDECREF(ret);
        Py_DECREF(tick);
        python_call_end(&call);
    }
    cur_python_script = prev_script;
    Py_XDECREF(args);

    for (size_t i = 0; i < count; i++)
        unpin_python_script(list[i]);
    bfree(list);
    PyGILState_Release(gil);
}

/* The timers due at the frame time. They are picked under the timer lock
 * and called without it, for the same reason as the ticks; a timer removed
 * meanwhile is skipped. Records stay allocated until the library unloads,
 * which removes this tick first (or, when this tick is stuck in a call,
 * keeps them). */
static void run_timers(uint64_t ts)
{
    struct python_script_callback **due = NULL;
    size_t count = 0, capacity = 0;

    pthread_mutex_lock(&python_timer_mutex);
    struct script_timer *timer = first_python_timer;
    while (timer) {
        struct script_timer *next = timer->next;
        struct python_script_callback *cb = python_timer_cb(timer);

        if (script_callback_removed(&cb->base)) {
            script_timer_unlink(timer);
        } else if (ts - timer->last_ts >= timer->interval) {
            if (count == capacity) {
                capacity = capacity ? capacity * 2 : 8;
                due = brealloc(due, capacity * sizeof(*due));
            }
            due[count++] = cb;
            timer->last_ts += timer->interval;
        }
        timer = next;
    }
    pthread_mutex_unlock(&python_timer_mutex);

    for (size_t i = 0; i < count; i++) {
        struct python_entry entry;
        if (!python_entry_begin(&entry, due[i], "timer_call"))
            continue;
        PyObject *ret = PyObject_CallObject(due[i]->func, NULL);
        if (PyErr_Occurred())
            py_error_("timer_call", __LINE__);
        Py_XDECREF(ret);
        python_entry_end(&entry);
    }
    bfree(due);
}

static void python_frame(float seconds)
{
    uint64_t ts = vyn_get_video_frame_time();
    run_script_ticks(seconds);
    run_timers(ts);
}

static bool python_frame_busy(void)
{
    return script_ticks_or_timers(&ticks, &python_timer_mutex, &first_python_timer);
}

bool vyn_python_stop_frames(void)
{
    bool stopped = script_frames_stop(python_frames);
    __atomic_store_n(&python_frames, NULL, __ATOMIC_RELEASE);
    return stopped;
}
