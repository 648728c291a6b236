/* Start-up of the program with a scene collection of 2,000 and of 10,000
 * items, from the moment the process is started to the moment the X server
 * maps the main window (the first time the user can see it):
 *   Startup<n>/program  - the built program, started with a user folder that
 *                         holds the collection in the program's own layout
 *                         (100 colour inputs a scene, the scenes written
 *                         before the inputs);
 *   Startup<n>/baseline - a bare Qt Widgets window that makes its OpenGL
 *                         contexts the same way, so the floor holds the
 *                         loading of Qt and of the GL driver.
 * The program's run also reports its resident memory once the window is
 * shown, less the bare window's, per item (bytes_per_item).
 * The window is found by its title among the top-level windows the X server
 * maps; then the process is interrupted as with Ctrl+C and waited for, outside
 * the measured time. Each program run must have logged the collection's last
 * scene among the loaded ones, so a start that fell back to a default
 * collection is an error, not a fast time. Run under Xvfb (scripts/bench.sh does). */

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "build_location.hpp"
#include "program_spawn.hpp"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kItemsPerScene = 100;
constexpr const char *kProgramTitle = "Kelbo-VYN-Real-Time";
constexpr const char *kBaselineTitle = "Bare start-up window";
constexpr auto kStartLimit = std::chrono::seconds(120);

std::string ItemName(int scene, int item)
{
    return "Input " + std::to_string(scene) + "." + std::to_string(item);
}

nlohmann::json SceneRecord(int scene)
{
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < kItemsPerScene; i++) {
        items.push_back({{"name", ItemName(scene, i)},
                         {"id", i + 1},
                         {"visible", i % 4 != 0},
                         {"locked", false},
                         {"rot", 0.0},
                         {"pos", {{"x", 10.0 * i}, {"y", 5.0 * scene}}},
                         {"scale", {{"x", 1.0}, {"y", 1.0}}},
                         {"align", 5}});
    }
    return {{"id", "scene"},
            {"versioned_id", "scene"},
            {"name", "Scene " + std::to_string(scene)},
            {"settings", {{"items", items}, {"id_counter", kItemsPerScene}, {"custom_size", false}}}};
}

nlohmann::json InputRecord(int scene, int item)
{
    return {{"id", "color_source"},
            {"versioned_id", "color_source"},
            {"name", ItemName(scene, item)},
            {"settings",
             {{"color", 0xff000000u + (unsigned)(scene * 7919 + item * 104729) % 0xffffffu},
              {"width", 320 + item % 7},
              {"height", 180 + item % 5}}},
            {"volume", 1.0},
            {"mixers", 0}};
}

/* A user folder whose default collection holds the given number of items. */
struct UserFolder {
    fs::path home;
    fs::path config;
    std::string collection;
    std::string lastScene;

    explicit UserFolder(int items)
    {
        std::string pattern = (fs::temp_directory_path() / "vyn-startup-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            abort();
        home = pattern;
        config = home / ".config/Kelbo";
        fs::create_directories(config / "basic/scenes");
        std::ofstream(config / "global.ini") << "[General]\nMacOSPermissionsDialogLastShown=1\n";

        int scenes = items / kItemsPerScene;
        nlohmann::json sources = nlohmann::json::array();
        nlohmann::json order = nlohmann::json::array();
        for (int s = 0; s < scenes; s++) {
            sources.push_back(SceneRecord(s));
            order.push_back({{"name", "Scene " + std::to_string(s)}});
        }
        for (int s = 0; s < scenes; s++)
            for (int i = 0; i < kItemsPerScene; i++)
                sources.push_back(InputRecord(s, i));
        nlohmann::json root = {{"name", "Untitled"},
                               {"current_scene", "Scene 0"},
                               {"current_program_scene", "Scene 0"},
                               {"scene_order", order},
                               {"sources", sources}};
        collection = root.dump(4) + "\n";
        lastScene = "- scene 'Scene " + std::to_string(scenes - 1) + "':";
    }
    ~UserFolder()
    {
        std::error_code ec;
        fs::remove_all(home, ec);
    }

    /* Every start finds the collection as prepared (the program saves it
     * again when it closes) and leaves one new log. */
    void Reset() const
    {
        std::ofstream(config / "basic/scenes/Untitled.json", std::ios::trunc) << collection;
        std::error_code ec;
        fs::remove_all(config / "logs", ec);
    }

    /* True when the run's log lists the whole collection. */
    bool LoggedCollection() const
    {
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(config / "logs", ec)) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            std::string log = text.str();
            if (log.find(lastScene) != std::string::npos)
                return true;
        }
        return false;
    }
};

/* The title of a window, as the window manager would show it. */
std::string WindowTitle(Display *display, Window window)
{
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char *name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

/* Resident memory of a process in bytes, or a negative number. */
double ResidentBytes(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    while (in >> key) {
        if (key == "Rss:") {
            double kilobytes = -1;
            in >> kilobytes;
            return kilobytes * 1024.0;
        }
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return -1;
}

/* A started process: its id, and whether it is still to be reaped. */
struct Child {
    pid_t pid = -1;

    bool Running()
    {
        if (pid <= 0)
            return false;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        return true;
    }

    /* Ends the process as Ctrl+C does and waits for it. */
    void Interrupt()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGINT);
        int status;
        waitpid(pid, &status, 0);
        pid = -1;
    }
};

/* Starts the command with the user folder's HOME and waits until the X
 * server maps a top-level window whose title starts with `title`. Returns
 * the seconds from the start to the map, or a negative number when the
 * process ended or the limit passed first. */
double StartUntilShown(Display *display, const std::vector<std::string> &command, const UserFolder &folder,
                       const char *title, Child &child)
{
    XSync(display, True);
    auto start = Clock::now();
    child.pid = vyn_test::SpawnWithHome(command, folder.home, "/dev/null");
    if (child.pid < 0)
        return -1;

    Window root = DefaultRootWindow(display);
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    while (Clock::now() - start < kStartLimit) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.event != root || event.xmap.override_redirect)
                continue;
            auto shown = Clock::now();
            if (WindowTitle(display, event.xmap.window).starts_with(title))
                return std::chrono::duration<double>(shown - start).count();
        }
        if (!child.Running())
            return -1;
        poll(&fd, 1, 100);
    }
    return -1;
}

void Startup(benchmark::State &state, bool program)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display (run under Xvfb)");
        return;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);

    UserFolder folder((int)state.range(0));
    std::vector<std::string> command =
        program ? std::vector<std::string>{vyn_test::BesideExecutable(VYN_PROGRAM), "--multi"}
                : std::vector<std::string>{vyn_test::BesideExecutable(VYN_BARE_WINDOW), kBaselineTitle};
    const char *title = program ? kProgramTitle : kBaselineTitle;

    /* One start beforehand: the files are in the page cache and the user
     * folder holds what the program writes on its first start. */
    folder.Reset();
    Child warm;
    bool ok = StartUntilShown(display, command, folder, title, warm) >= 0;
    warm.Interrupt();
    if (!ok || (program && !folder.LoggedCollection())) {
        state.SkipWithError("the window was not shown, or not with the collection");
        XCloseDisplay(display);
        return;
    }

    /* The bare window's resident memory once shown, the floor of the
     * program's memory per item. */
    double floorBytes = 0;
    if (program) {
        Child bare;
        ok = StartUntilShown(display, {vyn_test::BesideExecutable(VYN_BARE_WINDOW), kBaselineTitle}, folder,
                             kBaselineTitle, bare) >= 0;
        floorBytes = ok ? ResidentBytes(bare.pid) : -1;
        bare.Interrupt();
    }

    double residentBytes = 0;
    for (auto _ : state) {
        folder.Reset();
        Child child;
        double seconds = StartUntilShown(display, command, folder, title, child);
        residentBytes = seconds < 0 ? -1 : ResidentBytes(child.pid);
        child.Interrupt();
        if (seconds < 0 || residentBytes < 0 || (program && !folder.LoggedCollection())) {
            state.SkipWithError("the window was not shown, or not with the collection");
            break;
        }
        state.SetIterationTime(seconds);
    }
    if (program && floorBytes > 0)
        state.counters["bytes_per_item"] = (residentBytes - floorBytes) / (double)state.range(0);
    XCloseDisplay(display);
}

void Sizes(benchmark::internal::Benchmark *bench)
{
    bench->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
}

} // namespace

BENCHMARK_CAPTURE(Startup, baseline, false)->Name("Startup2000/baseline")->Arg(2000)->Apply(Sizes);
BENCHMARK_CAPTURE(Startup, program, true)->Name("Startup2000/program")->Arg(2000)->Apply(Sizes);
BENCHMARK_CAPTURE(Startup, baseline, false)->Name("Startup10000/baseline")->Arg(10000)->Apply(Sizes);
BENCHMARK_CAPTURE(Startup, program, true)->Name("Startup10000/program")->Arg(10000)->Apply(Sizes);
