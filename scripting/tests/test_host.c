/* A minimal front-end plug-in host for the tests: loads the library, creates
 * the script named on the command line and prints every line the script
 * logs ("log: ...") and then its settings as JSON ("settings: ..."). The
 * tests start it with the libraries found in another folder.
 *
 * With "--python" followed by folders it starts Python from each folder in
 * turn ("load <folder>: <result> <version>"), printing the program's log
 * lines ("blog: ..."), then unloads and loads the library and starts Python
 * from the last folder again ("again: <result>"). A folder "-" stands for
 * none. It tells whether its own interrupt handler outlived the loads
 * ("sigint kept: 1"). */

#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <vyn.h>
#include <vyn-scripting.h>

static void print_line(void *param, vyn_script_t *script, int level, const char *msg)
{
    (void)param;
    (void)script;
    (void)level;
    printf("log: %s\n", msg);
}

static void print_blog(int level, const char *format, va_list args, void *param)
{
    (void)level;
    (void)param;
    printf("blog: ");
    vprintf(format, args);
    printf("\n");
}

static void on_sigint(int sig)
{
    (void)sig;
}

static const char *folder_arg(const char *arg)
{
    return strcmp(arg, "-") == 0 ? NULL : arg;
}

static void print_load(const char *label, const char *folder)
{
    char version[16];
    bool loaded = vyn_scripting_load_python(folder);
    vyn_scripting_python_version(version, sizeof(version));
    printf("%s %s: %d %s\n", label, folder ? folder : "-", loaded, version);
}

static int run_python(int count, char **folders)
{
    char version[16];

    base_set_log_handler(print_blog, NULL);
    signal(SIGINT, on_sigint);
    vyn_scripting_python_version(version, sizeof(version));
    printf("before: %d %s\n", vyn_scripting_python_loaded(), version);
    if (!vyn_scripting_load())
        return 4;
    for (int i = 0; i < count; i++)
        print_load("load", folder_arg(folders[i]));
    struct sigaction action;
    sigaction(SIGINT, NULL, &action);
    printf("sigint kept: %d\n", action.sa_handler == on_sigint);

    vyn_scripting_unload();
    if (!vyn_scripting_load())
        return 4;
    print_load("again", folder_arg(folders[count - 1]));
    printf("loaded: %d\n", vyn_scripting_python_loaded());
    vyn_scripting_unload();
    fflush(stdout);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "--python") == 0) {
        if (!vyn_startup("en-US", NULL, NULL))
            return 3;
        int ret = run_python(argc - 2, argv + 2);
        vyn_shutdown();
        return ret;
    }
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
