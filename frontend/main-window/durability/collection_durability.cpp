// Kills a process with SIGKILL at random moments while it saves a large scene
// collection again and again, and checks after every kill that the next start
// would load the last or the previous save, never an empty or a default one.
//
//   vyn-collection-durability [--count N] [--items N] [--seed N]
//
// Every save carries its number in "transition_duration"; the saving child
// reports each number through a pipe once the write has returned.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>

#include <util/platform.h>
#include <vyn.hpp>

#include "main-window/scene_collection_file.hpp"

namespace
{

constexpr const char *ItemType = "durability_item";

void *CreateItem(vyn_data_t *, vyn_source_t *source)
{
    return source;
}

void DestroyItem(void *) {}

const char *ItemName(void *)
{
    return "Durability item";
}

[[noreturn]] void SaveForever(const std::string &path, int items, long long firstSave, int reportFd)
{
    if (!vyn_startup("en-US", nullptr, nullptr))
        _exit(3);

    vyn_source_info info = {};
    info.id = ItemType;
    info.type = VYN_SOURCE_TYPE_INPUT;
    info.output_flags = VYN_SOURCE_VIDEO;
    info.get_name = ItemName;
    info.create = CreateItem;
    info.destroy = DestroyItem;
    vyn_register_source(&info);

    VYNSceneAutoRelease scene = vyn_scene_create("Scene");
    for (int i = 0; i < items; i++) {
        std::string name = "Item " + std::to_string(i);
        VYNSourceAutoRelease source = vyn_source_create(ItemType, name.c_str(), nullptr, nullptr);
        vyn_scene_add(scene, source);
    }

    vyn_source_t *sceneSource = vyn_scene_get_source(scene);
    for (long long save = firstSave;; save++) {
        VYNDataAutoRelease data = SceneCollectionFile::GenerateSaveData(nullptr, nullptr, int(save), nullptr,
                                                                        sceneSource, sceneSource, nullptr, "Load");
        if (!SceneCollectionFile::Write(data, path.c_str()))
            _exit(4);
        if (write(reportFd, &save, sizeof(save)) != sizeof(save))
            _exit(5);
    }
}

// The number of the save a start would load now, or -1 with a reason.
long long LoadedSave(const std::string &path, int items, std::string &why)
{
    SceneCollectionFile::ReadResult result;
    VYNDataAutoRelease data = SceneCollectionFile::Read(path.c_str(), result);
    if (!data) {
        why = result == SceneCollectionFile::ReadResult::Absent ? "no file" : "unreadable file";
        return -1;
    }
    VYNDataArrayAutoRelease sources = vyn_data_get_array(data, "sources");
    size_t expected = size_t(items) + 1;
    if (vyn_data_array_count(sources) != expected) {
        why = "the file holds " + std::to_string(vyn_data_array_count(sources)) + " sources, not " +
              std::to_string(expected);
        return -1;
    }
    if (strcmp(vyn_data_get_string(data, "current_scene"), "Scene") != 0) {
        why = "the current scene is missing";
        return -1;
    }
    return vyn_data_get_int(data, "transition_duration");
}

// Reads the child's reports until `until` saves have been reported or the
// child has gone quiet for 30 s; returns the last number reported.
bool ReadReports(int fd, long long &last, long long until)
{
    while (last < until) {
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, 30000);
        if (ready <= 0)
            return false;
        long long save;
        ssize_t got = read(fd, &save, sizeof(save));
        if (got != sizeof(save))
            return false;
        last = save;
    }
    return true;
}

void DrainReports(int fd, long long &last)
{
    long long save;
    while (read(fd, &save, sizeof(save)) == sizeof(save))
        last = save;
}

// Dates what a killed save left two hours back: saves remove another
// process's leftovers only once they are an hour old, since a process that
// looks ended from here may be saving from another PID namespace.
void AgeLeftovers(const std::string &path)
{
    for (const char *kind : {".tmp.*", ".bak.new.*"}) {
        std::string pattern = path + kind;
        os_glob_t *leftovers = nullptr;
        if (os_glob(pattern.c_str(), 0, &leftovers) != 0)
            continue;
        for (size_t i = 0; i < leftovers->gl_pathc; i++) {
            timespec times[2];
            clock_gettime(CLOCK_REALTIME, &times[0]);
            times[0].tv_sec -= 2 * 60 * 60;
            times[1] = times[0];
            utimensat(AT_FDCWD, leftovers->gl_pathv[i].path, times, AT_SYMLINK_NOFOLLOW);
        }
        os_globfree(leftovers);
    }
}

} // namespace

int main(int argc, char **argv)
{
    int count = 10;
    int items = 2000;
    unsigned seed = std::random_device{}();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--count") == 0)
            count = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--items") == 0)
            items = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--seed") == 0)
            seed = unsigned(strtoul(argv[i + 1], nullptr, 10));
    }
    printf("seed %u, %d kills, %d items\n", seed, count, items);
    std::mt19937 random(seed);

    char folder[] = "/tmp/vyn-durability-XXXXXX";
    if (!mkdtemp(folder)) {
        perror("mkdtemp");
        return 2;
    }
    std::string path = std::string(folder) + "/Untitled.json";

    long long lastReported = 0;
    int failures = 0;
    for (int round = 0; round < count && failures == 0; round++) {
        int fds[2];
        if (pipe(fds) != 0) {
            perror("pipe");
            return 2;
        }
        pid_t child = fork();
        if (child < 0) {
            perror("fork");
            return 2;
        }
        if (child == 0) {
            close(fds[0]);
            SaveForever(path, items, lastReported + 1, fds[1]);
        }
        close(fds[1]);

        // Let a few saves complete (none in some rounds, so a kill can also
        // land in the first write), then kill at a random moment of a save.
        long long before = lastReported;
        long long waitFor = before + static_cast<long long>(random() % 3);
        if (!ReadReports(fds[0], lastReported, waitFor)) {
            fprintf(stderr, "round %d: the saving process stopped reporting\n", round);
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        AgeLeftovers(path);
        DrainReports(fds[0], lastReported);
        close(fds[0]);

        if (WIFEXITED(status)) {
            fprintf(stderr, "round %d: the saving process exited with %d\n", round, WEXITSTATUS(status));
            return 1;
        }

        // Before the first completed save there is nothing to load yet.
        if (lastReported == 0)
            continue;

        std::string why;
        long long loaded = LoadedSave(path, items, why);
        // The kill may come after a write but before its report.
        if (loaded != lastReported && loaded != lastReported + 1) {
            fprintf(stderr, "round %d: last reported save %lld, a start would load %lld (%s)\n", round, lastReported,
                    loaded, why.empty() ? "an older save" : why.c_str());
            failures++;
        }
        lastReported = loaded > lastReported ? loaded : lastReported;
    }

    // A kill between creating a temporary file (or linking the backup) and
    // renaming it leaves it; every save removes what the saves killed
    // before it left (dated an hour back above), so only the last kill's
    // can remain.
    for (const char *kind : {".tmp.*", ".bak.new.*"}) {
        std::string pattern = path + kind;
        os_glob_t *leftovers = nullptr;
        if (os_glob(pattern.c_str(), 0, &leftovers) != 0)
            continue;
        if (leftovers->gl_pathc > 1) {
            fprintf(stderr, "%zu files %s left: saves did not remove those of the saves killed before them\n",
                    leftovers->gl_pathc, pattern.c_str());
            failures++;
        }
        for (size_t i = 0; i < leftovers->gl_pathc; i++)
            os_unlink(leftovers->gl_pathv[i].path);
        os_globfree(leftovers);
    }
    os_unlink((path + ".bak").c_str());
    os_unlink(path.c_str());
    os_rmdir(folder);
    printf("%s\n", failures ? "FAILED" : "every kill left the last or the previous save");
    return failures ? 1 : 0;
}
