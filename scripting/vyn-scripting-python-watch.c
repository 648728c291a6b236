/* The watch thread of the Python host, "scripting: watch". Python code cannot
 * be stopped from inside a call as Lua's hook does, so this thread looks at
 * the listed Python calls a few times a second and raises ScriptTimeout in
 * the thread of each call past its limit, with the interpreter lock held:
 * the call's code meets the exception at its next check, within the
 * interpreter's switch interval. A call that catches it gets it again at the
 * next look, until it ends. A call blocked in a C function meets it only when
 * that returns. The end of a call clears a stop that has not reached its code
 * yet (python_call_end), so the exception never lands in a later call. */

#include "vyn-scripting-python.h"

#include <util/bmem.h>
#include <util/threading.h>

/* A BaseException, so that a script's "except Exception" lets it pass. */
static const char *timeout_class = "class ScriptTimeout(BaseException):\n"
                                   "\t\"\"\"A call of a script that ran past its time limit.\"\"\"\n";

static struct {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    struct script_thread *thread;
    bool exit;
    PyObject *timeout;
} watch = {.mutex = PTHREAD_MUTEX_INITIALIZER};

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

/* The interpreter lock is held. */
static PyObject *make_timeout_class(void)
{
    if (PyRun_SimpleStringFlags(timeout_class, NULL) != 0)
        return NULL;
    PyObject *main = PyImport_ImportModule("__main__");
    if (!main) {
        PyErr_Clear();
        return NULL;
    }
    PyObject *timeout = PyObject_GetAttrString(main, "ScriptTimeout");
    Py_DECREF(main);
    if (!timeout)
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
