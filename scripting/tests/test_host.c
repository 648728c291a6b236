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
 * ("sigint kept: 1").
 *
 * With "--stuck <script> <fifo or -> <python folder or ->" it runs a script
 * whose hotkey blocks (the script logs "blocked" first), with the wait limit
 * at one second: it presses the hotkey, destroys the script and unloads the
 * library ("destroy: <ms>", "unload: <ms>"), then, with a FIFO, opens it for
 * writing so that a read of the script returns, waits until no call of a
 * script runs ("returned: 1"), shuts down and ends ("exit").
 *
 * With "--teardown <script> <graphics module> <fifo or -> <python folder or
 * -> <how>" it runs the script in an engine with video (frames on their own
 * clock), with the limits at 0.3 seconds a call, 0.6 a load and 1 second a
 * wait, until the script logs "blocked" (a FIFO path is its setting "fifo"):
 * then it destroys the script, unloads the library, frees the video and
 * shuts the engine down, and prints how long that took ("teardown: <ms>")
 * before it ends ("exit"). <how> says what else happens:
 * - "scripts-first": nothing;
 * - "video-first": the video is freed before the script is destroyed and the
 *   library unloads;
 * - "routed-hotkey": hotkeys are routed to this thread, as the program's
 *   window routes them; the host presses one of its own, and its callback,
 *   with the hotkeys' lock held, waits for "blocked" and then updates the
 *   script ("updated: <ms>"); the host then waits for "returned". */

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <util/platform.h>
#include <vyn.h>
#include <vyn-scripting-internal.h>
#include <vyn-scripting.h>

static pthread_mutex_t lines_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t lines_cond = PTHREAD_COND_INITIALIZER;
/* Whether the script logged "blocked", and "returned". */
static bool blocked = false;
static bool returned = false;

static void print_line(void *param, vyn_script_t *script, int level, const char *msg)
{
    (void)param;
    (void)script;
    (void)level;
    printf("log: %s\n", msg);
    fflush(stdout);
    bool is_blocked = strcmp(msg, "blocked") == 0, is_returned = strcmp(msg, "returned") == 0;
    if (is_blocked || is_returned) {
        pthread_mutex_lock(&lines_mutex);
        blocked = blocked || is_blocked;
        returned = returned || is_returned;
        pthread_cond_broadcast(&lines_cond);
        pthread_mutex_unlock(&lines_mutex);
    }
}

static bool wait_line(const bool *seen)
{
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 60;
    pthread_mutex_lock(&lines_mutex);
    while (!*seen && pthread_cond_timedwait(&lines_cond, &lines_mutex, &deadline) == 0)
        ;
    bool ok = *seen;
    pthread_mutex_unlock(&lines_mutex);
    return ok;
}

static bool wait_blocked(void)
{
    return wait_line(&blocked);
}

static long ms_since(uint64_t start)
{
    return (long)((os_gettime_ns() - start) / 1000000);
}

struct routed_update {
    vyn_script_t *script;
    long ms;
};

/* Runs with the hotkeys' lock held, as every routed hotkey's callback. */
static void update_on_hotkey(void *data, vyn_hotkey_id id, vyn_hotkey_t *hotkey, bool pressed)
{
    struct routed_update *update = data;
    (void)id;
    (void)hotkey;
    if (!pressed || !wait_blocked())
        return;
    uint64_t start = os_gettime_ns();
    vyn_script_update(update->script, NULL);
    update->ms = ms_since(start);
}

static void press_routed_hotkey(vyn_script_t *script)
{
    struct routed_update update = {script, -1};
    vyn_hotkey_id id = vyn_hotkey_register_frontend("host.update", "Update", update_on_hotkey, &update);
    vyn_hotkey_enable_callback_rerouting(true);
    vyn_hotkey_trigger_routed_callback(id, true);
    vyn_hotkey_unregister(id);
    printf("updated: %ld\n", update.ms);
    fflush(stdout);
    /* The script's call into the engine goes on once the hotkey returned. */
    wait_line(&returned);
}

static int run_teardown(const char *path, const char *graphics, const char *fifo, const char *python_dir,
                        const char *how)
{
    vyn_scripting_set_log_callback(print_line, NULL);
    script_set_limits(300000000ull, 600000000ull, 1000000000ull);
    struct vyn_video_info info = {0};
    info.graphics_module = graphics;
    info.fps_num = 50;
    info.fps_den = 1;
    info.base_width = info.output_width = 640;
    info.base_height = info.output_height = 360;
    info.output_format = VIDEO_FORMAT_NV12;
    info.colorspace = VIDEO_CS_709;
    info.range = VIDEO_RANGE_PARTIAL;
    if (vyn_reset_video(&info) != VYN_VIDEO_SUCCESS)
        return 7;
    if (!vyn_scripting_load())
        return 4;
    if (python_dir && !vyn_scripting_load_python(python_dir))
        return 6;

    vyn_data_t *settings = vyn_data_create();
    if (fifo)
        vyn_data_set_string(settings, "fifo", fifo);
    uint64_t start = os_gettime_ns();
    vyn_script_t *script = vyn_script_create(path, settings);
    vyn_data_release(settings);
    printf("create: %ld\n", ms_since(start));
    fflush(stdout);

    if (strcmp(how, "routed-hotkey") == 0)
        press_routed_hotkey(script);
    if (!wait_blocked())
        return 5;

    start = os_gettime_ns();
    if (strcmp(how, "video-first") == 0)
        vyn_video_free();
    vyn_script_destroy(script);
    vyn_scripting_unload();
    vyn_video_free();
    vyn_shutdown();
    printf("teardown: %ld\n", ms_since(start));
    return 0;
}

static int run_stuck(const char *path, const char *fifo, const char *python_dir)
{
    vyn_scripting_set_log_callback(print_line, NULL);
    script_set_limits(300000000ull, 600000000ull, 1000000000ull);
    if (!vyn_scripting_load())
        return 4;
    if (python_dir && !vyn_scripting_load_python(python_dir))
        return 6;

    vyn_data_t *settings = vyn_data_create();
    if (fifo)
        vyn_data_set_string(settings, "fifo", fifo);
    vyn_script_t *script = vyn_script_create(path, settings);
    vyn_data_release(settings);
    settings = vyn_script_get_settings(script);
    vyn_hotkey_id id = (vyn_hotkey_id)vyn_data_get_int(settings, "id");
    vyn_data_release(settings);
    vyn_key_combination_t combo = {0, VYN_KEY_F6};
    vyn_hotkey_load_bindings(id, &combo, 1);
    vyn_hotkey_inject_event(combo, true);
    vyn_hotkey_inject_event(combo, false);
    if (!wait_blocked())
        return 5;

    uint64_t start = os_gettime_ns();
    vyn_script_destroy(script);
    printf("destroy: %ld\n", ms_since(start));
    start = os_gettime_ns();
    vyn_scripting_unload();
    printf("unload: %ld\n", ms_since(start));
    fflush(stdout);

    if (fifo) {
        int fd = open(fifo, O_WRONLY);
        if (fd >= 0)
            close(fd);
        printf("returned: %d\n", script_wait_until(script_calls_none, NULL, 30000000000ull));
    }
    return 0;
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
    if (argc == 7 && strcmp(argv[1], "--teardown") == 0) {
        if (!vyn_startup("en-US", NULL, NULL))
            return 3;
        int ret = run_teardown(argv[2], argv[3], folder_arg(argv[4]), folder_arg(argv[5]), argv[6]);
        vyn_shutdown();
        printf("exit\n");
        fflush(stdout);
        return ret;
    }
    if (argc == 5 && strcmp(argv[1], "--stuck") == 0) {
        if (!vyn_startup("en-US", NULL, NULL))
            return 3;
        int ret = run_stuck(argv[2], folder_arg(argv[3]), folder_arg(argv[4]));
        vyn_shutdown();
        printf("exit\n");
        fflush(stdout);
        return ret;
    }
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
