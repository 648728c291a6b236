/* The module's file threads: a queue of lookups and one of opens, served
 * by up to kFileThreads threads that nothing waits for, each mount's files
 * (and each network host's inputs) by up to kThreadsPerMount of them. */

#include "file_threads.hpp"

#include <vyn.h>

#include <core/vyn-test.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace synthetic
{
namespace
{

/* How long a thread without work stays. */
constexpr auto kIdleEnd = std::chrono::seconds(10);
/* How long the list of mounts is taken as it was read. */
constexpr auto kMountsKept = std::chrono::seconds(2);

/* A mount point as the kernel lists it, its octal escapes (a space is
 * "\040") undone. */
std::string Unescape(const std::string &field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); i++) {
        const bool escape = field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
                            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7';
        if (escape) {
            out += (char)((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

/* The mount that holds `path`, told from the path alone (the longest mount
 * point it starts with), never by looking at the file: a look at a file on
 * a hung mount would hang. Paths that are not absolute share "". */
class Mounts
{
public:
    std::string Of(const std::string &path)
    {
        if (path.empty() || path[0] != '/')
            return {};
        std::lock_guard lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        if (points.empty() || now - read_at > kMountsKept) {
            Read();
            read_at = now;
        }
        for (const std::string &point : points) {
            if (path.compare(0, point.size(), point) == 0 &&
                (point.size() == 1 || path.size() == point.size() || path[point.size()] == '/'))
                return point;
        }
        return "/";
    }

private:
    /* Longest first. */
    void Read()
    {
        points.clear();
        std::ifstream info("/proc/self/mountinfo");
        std::string line;
        while (std::getline(info, line)) {
            std::istringstream fields(line);
            std::string id, parent, device, root, point;
            if (fields >> id >> parent >> device >> root >> point)
                points.push_back(Unescape(point));
        }
        std::sort(points.begin(), points.end(),
                  [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    }

    std::mutex mutex;
    std::vector<std::string> points;
    std::chrono::steady_clock::time_point read_at;
};

class FileThreads
{
public:
    /* Lives as long as the process: a thread left in a read may come back
     * at any time, even after the module was unloaded. */
    static FileThreads &Get()
    {
        static FileThreads *threads = new FileThreads();
        return *threads;
    }

    bool Queue(FileWork kind, const std::string &path, const std::string &host, std::function<void()> work)
    {
        /* A host's share is apart from every mount's: mount points start
         * with '/', and files by relative paths share "". */
        std::string mount = host.empty() ? mounts.Of(path) : "host:" + host;
        std::lock_guard lock(mutex);
        stopping = false;
        std::deque<Work> &queue = kind == FileWork::Lookup ? lookups : opens;
        queue.push_back({std::move(mount), std::move(work)});
        /* A thread waiting takes it if its mount has a thread to spare; one
         * more starts while there is more work than threads waiting. */
        if (idle > 0)
            wake.notify_all();
        if (lookups.size() + opens.size() > idle && running < kFileThreads)
            StartLocked();
        if (running > 0)
            return true;
        queue.pop_back();
        return false;
    }

    void Stop()
    {
        std::lock_guard lock(mutex);
        stopping = true;
        wake.notify_all();
    }

private:
    struct Work {
        std::string mount;
        std::function<void()> run;
    };

    bool StartLocked()
    {
        try {
            if (vyn_test_should_fail(VYN_TEST_FAIL_FILE_THREAD))
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            std::thread([this] { Run(); }).detach();
        } catch (const std::system_error &error) {
            blog(LOG_WARNING, "No thread could be started to open files: %s", error.what());
            return false;
        }
        running++;
        return true;
    }

    /* The first work, lookups first, whose mount has a thread to spare. */
    bool TakeLocked(Work &taken)
    {
        for (std::deque<Work> *queue : {&lookups, &opens}) {
            auto it = std::find_if(queue->begin(), queue->end(), [&](const Work &work) {
                auto in = busy.find(work.mount);
                return in == busy.end() || in->second < kThreadsPerMount;
            });
            if (it != queue->end()) {
                taken = std::move(*it);
                queue->erase(it);
                busy[taken.mount]++;
                return true;
            }
        }
        return false;
    }

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            Work work;
            if (!TakeLocked(work)) {
                if (stopping)
                    break;
                idle++;
                const bool woken = wake.wait_for(lock, kIdleEnd, [&] { return TakeLocked(work) || stopping; });
                idle--;
                if (!woken)
                    break;
                if (!work.run)
                    continue;
            }
            lock.unlock();
            work.run();
            /* What the work held goes outside the lock. */
            work.run = nullptr;
            lock.lock();
            if (--busy[work.mount] == 0)
                busy.erase(work.mount);
            /* Work of that mount may run now. */
            wake.notify_all();
        }
        running--;
    }

    Mounts mounts;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Work> lookups;
    std::deque<Work> opens;
    std::map<std::string, size_t> busy; /* threads in the files of each mount */
    size_t running = 0;
    size_t idle = 0;
    bool stopping = false;
};

} // namespace

bool QueueFileWork(FileWork kind, const std::string &path, const std::string &host, std::function<void()> work)
{
    return FileThreads::Get().Queue(kind, path, host, std::move(work));
}

void StopFileThreads()
{
    FileThreads::Get().Stop();
}

} // namespace synthetic
