/* A plug-in written in C that the main window's tests load with dlopen. Its
 * worker thread drives the program through the front-end API while the GUI
 * thread switches profiles and scene collections: it reads the lists and the
 * current names, registers and removes event callbacks and frees what the
 * calls hand out. */

#include <pthread.h>
#include <stdatomic.h>
#include <string.h>

#include <util/bmem.h>
#include <util/config-file.h>
#include <vyn-frontend-api.h>

static pthread_t worker;
static atomic_int events_seen;
static atomic_int failures;
static atomic_int finished;
static atomic_int rounds_done;
static atomic_int stop;

/* The configuration objects and a text of each, as first handed out: they
 * must stay valid and unchanged while the GUI thread switches profiles. */
static config_t *profile_config;
static config_t *global_config;
static const char *kept_name;
static char kept_name_copy[256];

static void on_event(enum vyn_frontend_event event, void *data)
{
    (void)event;
    (void)data;
    atomic_fetch_add(&events_seen, 1);
}

static void check_names(char **names)
{
    if (!names) {
        atomic_fetch_add(&failures, 1);
        return;
    }
    for (char **name = names; *name; name++) {
        if (!**name)
            atomic_fetch_add(&failures, 1);
    }
    bfree(names);
}

static int text_ok(const char *text)
{
    return text && *text && strlen(text) < sizeof(kept_name_copy);
}

/* Reads the profile's and the program's configuration, as plug-ins do. */
static void check_configs(void)
{
    config_t *profile = vyn_frontend_get_profile_config();
    config_t *global = vyn_frontend_get_global_config();
    if (!profile_config) {
        profile_config = profile;
        global_config = global;
        kept_name = config_get_string(profile, "General", "Name");
        if (!text_ok(kept_name))
            atomic_fetch_add(&failures, 1);
        else
            strcpy(kept_name_copy, kept_name);
    }
    if (profile != profile_config || global != global_config)
        atomic_fetch_add(&failures, 1);
    if (!text_ok(config_get_string(profile, "General", "Name")))
        atomic_fetch_add(&failures, 1);
    if (!text_ok(config_get_string(global, "Basic", "Profile")))
        atomic_fetch_add(&failures, 1);
    (void)config_get_int(profile, "Video", "BaseCX");
    if (kept_name && strcmp(kept_name, kept_name_copy) != 0)
        atomic_fetch_add(&failures, 1);
}

static void *run(void *arg)
{
    (void)arg;
    while (!atomic_load(&stop)) {
        check_configs();

        vyn_frontend_add_event_callback(on_event, NULL);

        check_names(vyn_frontend_get_profiles());
        check_names(vyn_frontend_get_scene_collections());
        check_names(vyn_frontend_get_scene_names());

        char *profile = vyn_frontend_get_current_profile();
        if (!profile || !*profile)
            atomic_fetch_add(&failures, 1);
        bfree(profile);
        bfree(vyn_frontend_get_current_scene_collection());

        struct vyn_frontend_source_list scenes = {0};
        vyn_frontend_get_scenes(&scenes);
        vyn_frontend_source_list_free(&scenes);

        vyn_source_t *scene = vyn_frontend_get_current_scene();
        vyn_source_release(scene);

        (void)vyn_frontend_streaming_active();
        (void)vyn_frontend_get_transition_duration();

        vyn_frontend_remove_event_callback(on_event, NULL);
        atomic_fetch_add(&rounds_done, 1);
    }
    atomic_store(&finished, 1);
    return NULL;
}

/* Starts the worker; it runs rounds until vyn_test_plugin_stop. */
__attribute__((visibility("default"))) int vyn_test_plugin_start(void)
{
    atomic_store(&failures, 0);
    atomic_store(&finished, 0);
    atomic_store(&rounds_done, 0);
    atomic_store(&stop, 0);
    profile_config = NULL;
    global_config = NULL;
    kept_name = NULL;
    return pthread_create(&worker, NULL, run, NULL) == 0;
}

/* Rounds the worker has completed so far. */
__attribute__((visibility("default"))) int vyn_test_plugin_rounds(void)
{
    return atomic_load(&rounds_done);
}

/* Asks the worker to stop after its current round. */
__attribute__((visibility("default"))) void vyn_test_plugin_stop(void)
{
    atomic_store(&stop, 1);
}

/* Whether the worker has left its loop. */
__attribute__((visibility("default"))) int vyn_test_plugin_finished(void)
{
    return atomic_load(&finished);
}

/* Waits for the worker; returns the number of failed checks. */
__attribute__((visibility("default"))) int vyn_test_plugin_join(void)
{
    pthread_join(worker, NULL);
    return atomic_load(&failures);
}
