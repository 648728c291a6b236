/* The watch thread of the Python host, "scripting: watch". Python code cannot
 * be stopped from inside a call as Lua's hook does, so this thread looks at
 * the listed Python calls a few times a second and raises ScriptTimeout in
 * the thread of each call past its limit, with the interpreter lock held:
 * the call's code meets the exception at its next check, within the
 * interpreter's switch interval. A call blocked in a C function meets it
 * only when that returns. The end of a call clears a stop that has not
 * reached its code yet (python_call_end), so the exception never lands in a
 * later call.
 *
 * The exception, once made in the call's thread, traces the rest of the
 * call: every line and every function it runs from then on (an except or
 * finally block, a finalizer) raises ScriptTimeout again, so no handler can
 * catch it and go on. The call's end takes the trace away. */

#include "vyn-scripting-python.h"

#include <util/bmem.h>
#include <util/threading.h>

/* A BaseException, so that a script's "except Exception" lets it pass. Its
 * __init__, a function of the host (no Python code, which the trace would
 * stop), traces the rest of the stopped call; BaseException's __new__ keeps
 * the arguments. */
static const char *timeout_class = "def _vyn_timeout_class(init):\n"
                                   "\tclass ScriptTimeout(BaseException):\n"
                                   "\t\t\"\"\"A call of a script that ran past its time limit.\"\"\"\n"
                                   "\t\t__qualname__ = 'ScriptTimeout'\n"
                                   "\t\t__init__ = init\n"
                                   "\treturn ScriptTimeout\n";

static struct {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    struct script_thread *thread;
    bool exit;
    PyObject *timeout;
    /* The globals of __main__, where the host's own Python code lives. */
    PyObject *main_dict;
} watch = {.mutex = PTHREAD_MUTEX_INITIALIZER};

/* This thread's stopped call whose rest is traced, and the trace it had. */
static _Thread_local struct script_call *traced_call = NULL;
static _Thread_local PyObject *previous_trace = NULL;
/* The host prints an error: its own code writes the lines. */
static _Thread_local unsigned printing = 0;

/* Raises the exception in the call's thread when the call still runs: its
 * end needs the interpreter lock, which this thread holds meanwhile. */
static void stop_call(uint64_t id)
{
    PyGILState_STATE gil = PyGILState_Ensure();
    pthread_t thread;
    if (script_call_stop(id, &thread))
        PyThreadState_SetAsyncExc((unsigned long)thread, watch.timeout);
    PyGILState_Release(gil);
}

static void *watch_thread(void *unused)
{
    (void)unused;
    os_set_thread_name("scripting: watch");

    pthread_mutex_lock(&watch.mutex);
    while (!watch.exit) {
        /* A few looks within the limit. */
        uint64_t period = script_call_limit(SCRIPT_CALL) / 4;
        if (period > 250000000ull)
            period = 250000000ull;
        struct timespec deadline = os_monotonic_deadline((unsigned long)(period / 1000000) + 1);
        pthread_cond_timedwait(&watch.cond, &watch.mutex, &deadline);
        if (watch.exit)
            break;
        pthread_mutex_unlock(&watch.mutex);

        uint64_t ids[16];
        size_t count = script_calls_past_limit(VYN_SCRIPT_LANG_PYTHON, ids, sizeof(ids) / sizeof(ids[0]));
        for (size_t i = 0; i < count && python_ready(); i++)
            stop_call(ids[i]);

        pthread_mutex_lock(&watch.mutex);
    }
    pthread_mutex_unlock(&watch.mutex);
    return NULL;
}

/* ---------------------------------------------------------------------------
 * The rest of a stopped call */

/* Every line and every call of the script's code raises the exception
 * again, but for the host's own code while it prints an error. */
static int trace_stopped(PyObject *obj, PyFrameObject *frame, int what, PyObject *arg)
{
    (void)obj;
    (void)frame;
    (void)arg;
    if (what != PyTrace_LINE && what != PyTrace_CALL)
        return 0;
    if (printing && PyEval_GetGlobals() == watch.main_dict)
        return 0;
    PyErr_SetNone(watch.timeout);
    return -1;
}

static PyObject *call_sys(const char *name, PyObject *arg)
{
    PyObject *sys = PyImport_ImportModule("sys");
    PyObject *func = sys ? PyObject_GetAttrString(sys, name) : NULL;
    PyObject *ret = func ? PyObject_CallFunctionObjArgs(func, arg, NULL) : NULL;
    Py_XDECREF(func);
    Py_XDECREF(sys);
    if (!ret)
        PyErr_Clear();
    return ret;
}

/* The exception's __init__, in the thread it is raised in: the outermost
 * stopped call of the thread is traced until it ends. */
static PyObject *trace_rest(PyObject *self, PyObject *args, PyObject *kwargs)
{
    (void)self;
    (void)args;
    (void)kwargs;
    struct script_call *stopped = NULL;
    for (struct script_call *call = script_call_current(); call; call = call->outer) {
        if (__atomic_load_n(&call->stopped, __ATOMIC_ACQUIRE))
            stopped = call;
    }
    if (stopped && !traced_call) {
        PyObject *error_type, *error, *traceback;
        PyErr_Fetch(&error_type, &error, &traceback);
        previous_trace = call_sys("gettrace", NULL);
        PyEval_SetTrace(trace_stopped, NULL);
        traced_call = stopped;
        PyErr_Restore(error_type, error, traceback);
    }
    return py_none();
}

void python_watch_call_end(struct script_call *call)
{
    if (traced_call != call)
        return;
    traced_call = NULL;
    PyEval_SetTrace(NULL, NULL);
    PyObject *previous = previous_trace;
    previous_trace = NULL;
    if (previous && previous != Py_None)
        Py_XDECREF(call_sys("settrace", previous));
    Py_XDECREF(previous);
}

/* The watch raises the stop again while the call is past its limit: one
 * landing in the middle of the report would cut it short (and lose the
 * host's sys.stderr). The report holds the stops off; the watch makes its
 * stops with the interpreter lock held, as the report is written, so none
 * is made once the report has begun. */
void python_print_error(void)
{
    struct script_call *call = script_call_current();
    const bool hold = call && !__atomic_load_n(&call->reporting, __ATOMIC_ACQUIRE);
    if (hold)
        __atomic_store_n(&call->reporting, true, __ATOMIC_RELEASE);
    printing++;
    PyErr_Print();
    printing--;
    if (hold)
        __atomic_store_n(&call->reporting, false, __ATOMIC_RELEASE);
}

/* ---------------------------------------------------------------------------
 * The thread */

/* The interpreter lock is held. */
static PyObject *make_timeout_class(void)
{
    static PyMethodDef trace_rest_def = {"__init__", (PyCFunction)(void (*)(void))trace_rest,
                                         METH_VARARGS | METH_KEYWORDS, NULL};

    if (PyRun_SimpleStringFlags(timeout_class, NULL) != 0)
        return NULL;
    PyObject *main = PyImport_ImportModule("__main__");
    PyObject *maker = main ? PyObject_GetAttrString(main, "_vyn_timeout_class") : NULL;
    PyObject *trace = maker ? PyCFunction_NewEx(&trace_rest_def, NULL, NULL) : NULL;
    PyObject *timeout = trace ? PyObject_CallFunctionObjArgs(maker, trace, NULL) : NULL;
    PyObject *name = timeout ? PyUnicode_FromString("ScriptTimeout") : NULL;
    PyObject *maker_name = name ? PyUnicode_FromString("_vyn_timeout_class") : NULL;
    /* Scripts find it in __main__, where it always was. */
    if (!maker_name || PyObject_SetAttr(main, name, timeout) != 0 || PyObject_SetAttr(main, maker_name, NULL) != 0) {
        Py_XDECREF(timeout);
        timeout = NULL;
    }
    /* The module stays until the interpreter goes. */
    if (timeout)
        watch.main_dict = PyModule_GetDict(main);
    Py_XDECREF(maker_name);
    Py_XDECREF(name);
    Py_XDECREF(trace);
    Py_XDECREF(maker);
    Py_XDECREF(main);
    PyErr_Clear();
    return timeout;
}

bool python_watch_start(void)
{
    PyGILState_STATE gil = PyGILState_Ensure();
    watch.timeout = make_timeout_class();
    PyGILState_Release(gil);
    if (!watch.timeout) {
        blog(LOG_WARNING, "[Python] Calls of scripts cannot be stopped: the exception class cannot be made");
        return false;
    }
    if (os_cond_init_monotonic(&watch.cond) == 0)
        watch.thread = script_thread_start(watch_thread, NULL, NULL);
    if (!watch.thread) {
        blog(LOG_WARNING, "[Python] Calls of scripts cannot be stopped: the watch thread cannot start");
        return false;
    }
    return true;
}

/* The thread may wait for the interpreter lock held by code that never lets
 * go of it: then it is left to that. */
bool python_watch_stop(void)
{
    if (!watch.thread)
        return true;
    pthread_mutex_lock(&watch.mutex);
    watch.exit = true;
    pthread_cond_broadcast(&watch.cond);
    pthread_mutex_unlock(&watch.mutex);
    bool ended = script_thread_join(watch.thread, script_wait_limit());
    watch.thread = NULL;
    return ended;
}
