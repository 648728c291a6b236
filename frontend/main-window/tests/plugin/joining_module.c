/* An engine module for the program's exit test. Its thread asks the front
 * end for the current scene over and over, and the module joins that thread
 * when the engine unloads it, which happens after the program's event loop
 * has ended. */

#include <pthread.h>
#include <stdatomic.h>
#include <stdbool.h>

#include <util/base.h>
#include <vyn-frontend-api.h>
#include <vyn.h>

static pthread_t worker;
static atomic_bool stop;
static bool started;
static atomic_ulong calls;

static void *run(void *arg)
{
    (void)arg;
    while (!atomic_load(&stop)) {
        vyn_source_release(vyn_frontend_get_current_scene());
        atomic_fetch_add(&calls, 1);
    }
    return NULL;
}

__attribute__((visibility("default"))) bool vyn_module_load(void)
{
    atomic_store(&stop, false);
    started = pthread_create(&worker, NULL, run, NULL) == 0;
    return started;
}

__attribute__((visibility("default"))) void vyn_module_unload(void)
{
    if (!started)
        return;
    atomic_store(&stop, true);
    pthread_join(worker, NULL);
    blog(LOG_INFO, "vyn-test-joining: thread joined after %lu calls", (unsigned long)atomic_load(&calls));
}
