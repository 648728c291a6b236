/* A front-end plug-in that hosts scripts through the scripting library, as a
 * script tool does inside the program: the test loads it into the process of
 * a running main window and hands it one script. */

#include <stdbool.h>
#include <stddef.h>

#include <vyn-scripting.h>

static vyn_script_t *script;

__attribute__((visibility("default"))) bool vyn_test_scripting_plugin_load(const char *path)
{
    if (!vyn_scripting_load())
        return false;
    script = vyn_script_create(path, NULL);
    return script && vyn_script_loaded(script);
}

__attribute__((visibility("default"))) void vyn_test_scripting_plugin_unload(void)
{
    vyn_script_destroy(script);
    script = NULL;
    vyn_scripting_unload();
}
