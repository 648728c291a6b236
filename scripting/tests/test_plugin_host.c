/* A program that loads the scripting library only through a plug-in module
 * (test_plugin.c), as the program does: it opens the plug-in, which runs the
 * script named on the command line, creates a source of the type the script
 * registers, stops and closes the plug-in, and then keeps using the source
 * and shuts the engine down. Each step prints a line once it is done. With
 * "--python" it has the plug-in start Python for the script instead, twice
 * over, closing it in between. */

#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <vyn.h>

/* Only the steps go to the output; warnings and errors to stderr. */
static void log_problems(int level, const char *format, va_list args, void *param)
{
    (void)param;
    if (level > LOG_WARNING)
        return;
    vfprintf(stderr, format, args);
    fprintf(stderr, "\n");
}

static void step(const char *line)
{
    printf("%s\n", line);
    fflush(stdout);
}

/* Python: the plug-in starts Python and runs the script, stops and is
 * closed, twice; the interpreter finalised by the first stop must not be
 * started again by the second. */
static int run_python(const char *plugin_path, const char *python_dir, const char *script_path)
{
    for (int round = 0; round < 2; round++) {
        void *plugin = dlopen(plugin_path, RTLD_NOW | RTLD_LOCAL);
        bool (*start)(const char *, const char *) =
            plugin ? (bool (*)(const char *, const char *))dlsym(plugin, "test_plugin_start_python") : NULL;
        void (*stop)(void) = plugin ? (void (*)(void))dlsym(plugin, "test_plugin_stop") : NULL;
        if (!start || !stop)
            return 4;
        printf("python started: %d\n", start(python_dir, script_path));
        stop();
        dlclose(plugin);
        step("plug-in closed");
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "--python") == 0) {
        base_set_log_handler(log_problems, NULL);
        if (!vyn_startup("en-US", NULL, NULL))
            return 3;
        int ret = run_python(argv[2], argv[3], argv[4]);
        vyn_shutdown();
        step("engine shut down");
        return ret;
    }
    if (argc != 4)
        return 2;
    const char *plugin_path = argv[1], *script_path = argv[2], *source_id = argv[3];
    base_set_log_handler(log_problems, NULL);
    if (!vyn_startup("en-US", NULL, NULL))
        return 3;

    void *plugin = dlopen(plugin_path, RTLD_NOW | RTLD_LOCAL);
    bool (*start)(const char *) = plugin ? (bool (*)(const char *))dlsym(plugin, "test_plugin_start") : NULL;
    void (*stop)(void) = plugin ? (void (*)(void))dlsym(plugin, "test_plugin_stop") : NULL;
    if (!start || !stop || !start(script_path))
        return 4;
    vyn_source_t *source = vyn_source_create(source_id, "kept", NULL, NULL);
    if (!source)
        return 5;
    step("source created");

    stop();
    dlclose(plugin);
    step("plug-in closed");

    const char *name = vyn_source_get_display_name(source_id);
    printf("type name: %s\n", name ? name : "(none)");
    printf("width: %u\n", vyn_source_get_width(source));
    vyn_source_release(source);
    step("source released");
    vyn_shutdown();
    step("engine shut down");
    return 0;
}
