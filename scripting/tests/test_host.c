/* A minimal front-end plug-in host for the tests: loads the library, creates
 * the script named on the command line and prints every line the script
 * logs ("log: ...") and then its settings as JSON ("settings: ..."). The
 * tests start it with the libraries found in another folder. */

#include <stdio.h>

#include <vyn.h>
#include <vyn-scripting.h>

static void print_line(void *param, vyn_script_t *script, int level, const char *msg)
{
    (void)param;
    (void)script;
    (void)level;
    printf("log: %s\n", msg);
}

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    if (!vyn_startup("en-US", NULL, NULL))
        return 3;
    vyn_scripting_set_log_callback(print_line, NULL);
    if (!vyn_scripting_load())
        return 4;

    vyn_script_t *script = vyn_script_create(argv[1], NULL);
    vyn_data_t *settings = vyn_script_get_settings(script);
    printf("settings: %s\n", vyn_script_loaded(script) ? vyn_data_get_json(settings) : "not loaded");
    fflush(stdout);
    vyn_data_release(settings);

    vyn_script_destroy(script);
    vyn_scripting_unload();
    vyn_shutdown();
    return 0;
}
