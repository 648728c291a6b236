/* A front-end plug-in as a module of its own for the tests: it loads the
 * scripting library and runs one script, and it is closed again by the
 * plug-in host (test_plugin_host.c), which does not link the library. */

#include <stdbool.h>

#include <vyn-scripting.h>

static vyn_script_t *script = NULL;

__attribute__((visibility("default"))) bool test_plugin_start(const char *path)
{
    if (!vyn_scripting_load())
        return false;
    script = vyn_script_create(path, NULL);
    return vyn_script_loaded(script);
}

__attribute__((visibility("default"))) void test_plugin_stop(void)
{
    vyn_script_destroy(script);
    script = NULL;
    vyn_scripting_unload();
}

__attribute__((visibility("default"))) bool test_plugin_start_python(const char *python_dir, const char *path)
{
    return vyn_scripting_load() && vyn_scripting_load_python(python_dir) && test_plugin_start(path);
}
