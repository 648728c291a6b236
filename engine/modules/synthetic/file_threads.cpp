/* The module's file threads: a queue of lookups and one of opens, served
 * by up to kFileThreads threads that nothing waits for. */

#include "file_threads.hpp"

#include <vyn.h>

#include <core/vyn-test.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace synthetic
{
namespace
{

/* How long a thread without work stays. */
constexpr auto kIdleEnd = std::chrono::seconds(10);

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

    bool Queue(FileWork kind, std::function<void()> work)
    {
        std::lock_guard lock(mutex);
        stopping = false;
        std::deque<std::function<void()>> &queue = kind == FileWork::Lookup ? lookups : opens;
        queue.push_back(std::move(work));
        /* Each thread waiting takes one piece of work. */
        if (lookups.size() + opens.size() <= idle) {
            wake.notify_one();
            return true;
        }
        if (running < kFileThreads && StartLocked())
            return true;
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

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            if (lookups.empty() && opens.empty()) {
                if (stopping)
                    break;
                idle++;
                const bool woken =
                    wake.wait_for(lock, kIdleEnd, [&] { return !lookups.empty() || !opens.empty() || stopping; });
                idle--;
                if (!woken)
                    break;
                continue;
            }
            std::deque<std::function<void()>> &queue = lookups.empty() ? opens : lookups;
            std::function<void()> work = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            work();
            /* What the work held goes outside the lock. */
            work = nullptr;
            lock.lock();
        }
        running--;
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> lookups;
    std::deque<std::function<void()>> opens;
    size_t running = 0;
    size_t idle = 0;
    bool stopping = false;
};

} // namespace

bool QueueFileWork(FileWork kind, std::function<void()> work)
{
    return FileThreads::Get().Queue(kind, std::move(work));
}

void StopFileThreads()
{
    FileThreads::Get().Stop();
}

} // namespace synthetic
