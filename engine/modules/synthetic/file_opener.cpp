/* Opens of the sources' files on threads of their own, and the warning that
 * names a file still opening after a few seconds. */

#include "synthetic.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

namespace synthetic
{

/* What a source's opener shares with its workers, which may outlive the
 * source (a worker stuck in a read). */
struct OpenerShared {
    /* Held while a job applies; the source's end waits for it. */
    std::mutex apply_mutex;
    /* Cleared (under apply_mutex) when the source goes. */
    std::atomic<bool> alive{true};

    mutable std::mutex mutex;
    mutable std::condition_variable finished_cv;
    uint64_t started = 0;  /* the latest job's number */
    uint64_t finished = 0; /* the latest number whose job has finished */
    /* The file the latest job is opening, and how many opens of a file it
     * has begun (the watch looks at each one). */
    std::string opening;
    uint64_t opening_count = 0;
    std::string source_name;
};

namespace
{

using Clock = std::chrono::steady_clock;

/* How long a file may take to open before the log names it. */
constexpr auto kSlowOpen = std::chrono::seconds(5);

/* Wakes at the time each open becomes slow and names the file when it is
 * still opening then. One per module; it lives as long as the process, so a
 * worker left behind never meets it destroyed. */
class SlowOpenWatch
{
public:
    static SlowOpenWatch &Get()
    {
        static SlowOpenWatch *watch = new SlowOpenWatch();
        return *watch;
    }

    void Add(const std::shared_ptr<OpenerShared> &shared, uint64_t job, uint64_t count)
    {
        std::lock_guard lock(mutex);
        if (!thread.joinable()) {
            stop = false;
            thread = std::thread([this] { Run(); });
        }
        entries.push_back({Clock::now() + kSlowOpen, shared, job, count});
        wake.notify_all();
    }

    void Stop()
    {
        std::thread ending;
        {
            std::lock_guard lock(mutex);
            stop = true;
            entries.clear();
            wake.notify_all();
            ending.swap(thread);
        }
        if (ending.joinable())
            ending.join();
    }

private:
    struct Entry {
        Clock::time_point due;
        std::weak_ptr<OpenerShared> shared;
        uint64_t job;
        uint64_t count;
    };

    /* The delay is the same for every open, so the entries are in the
     * order they fall due. */
    void Run()
    {
        std::unique_lock lock(mutex);
        while (!stop) {
            if (entries.empty()) {
                wake.wait(lock);
                continue;
            }
            if (Clock::now() < entries.front().due) {
                wake.wait_until(lock, entries.front().due);
                continue;
            }
            Entry entry = std::move(entries.front());
            entries.pop_front();
            lock.unlock();
            Check(entry);
            lock.lock();
        }
    }

    static void Check(const Entry &entry)
    {
        std::shared_ptr<OpenerShared> shared = entry.shared.lock();
        if (!shared || !shared->alive)
            return;
        std::string name, file;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->started != entry.job || shared->finished >= entry.job || shared->opening_count != entry.count)
                return;
            name = shared->source_name;
            file = shared->opening;
        }
        blog(LOG_WARNING, "Source '%s': file '%s' has not opened after %d seconds", name.c_str(), file.c_str(),
             (int)std::chrono::duration_cast<std::chrono::seconds>(kSlowOpen).count());
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Entry> entries;
    std::thread thread;
    bool stop = false;
};

/* The job's side of OpenProgress. */
class JobProgress final : public OpenProgress
{
public:
    JobProgress(std::shared_ptr<OpenerShared> shared, uint64_t job) : shared(std::move(shared)), job(job) {}

    void Opening(const std::string &path) override
    {
        uint64_t count;
        {
            std::lock_guard lock(shared->mutex);
            if (shared->started != job || !shared->alive)
                return;
            shared->opening = path;
            count = ++shared->opening_count;
        }
        SlowOpenWatch::Get().Add(shared, job, count);
    }

private:
    std::shared_ptr<OpenerShared> shared;
    uint64_t job;
};

void RunJob(std::shared_ptr<OpenerShared> shared, uint64_t number, std::unique_ptr<OpenJob> job)
{
    JobProgress progress(shared, number);
    job->Open(progress);
    bool applied = false;
    {
        std::lock_guard apply(shared->apply_mutex);
        bool latest;
        {
            std::lock_guard lock(shared->mutex);
            latest = shared->started == number;
        }
        if (shared->alive && latest) {
            job->Apply();
            applied = true;
        }
    }
    if (applied)
        job->After();
    {
        std::lock_guard lock(shared->mutex);
        shared->finished = std::max(shared->finished, number);
        shared->finished_cv.notify_all();
    }
    job.reset();
}

} // namespace

FileOpener::FileOpener() : shared(std::make_shared<OpenerShared>()) {}

FileOpener::~FileOpener()
{
    Stop();
}

void FileOpener::Start(vyn_source_t *source, std::unique_ptr<OpenJob> job)
{
    const char *name = vyn_source_get_name(source);
    uint64_t number;
    {
        std::lock_guard lock(shared->mutex);
        number = ++shared->started;
        shared->source_name = name ? name : "";
        shared->opening.clear();
    }
    /* Nothing waits for the worker: it ends on its own, whenever its open
     * returns. */
    try {
        std::thread(RunJob, shared, number, std::move(job)).detach();
    } catch (const std::system_error &) {
        blog(LOG_WARNING, "Source '%s': no thread could be started to open its file", name ? name : "");
        std::lock_guard lock(shared->mutex);
        shared->finished = std::max(shared->finished, number);
        shared->finished_cv.notify_all();
    }
}

void FileOpener::Drop()
{
    std::lock_guard apply(shared->apply_mutex);
    std::lock_guard lock(shared->mutex);
    shared->finished = ++shared->started;
    shared->opening.clear();
    shared->finished_cv.notify_all();
}

bool FileOpener::Pending() const
{
    std::lock_guard lock(shared->mutex);
    return shared->finished < shared->started;
}

bool FileOpener::Wait(int64_t ms) const
{
    std::unique_lock lock(shared->mutex);
    return shared->finished_cv.wait_for(lock, std::chrono::milliseconds(ms),
                                        [&] { return shared->finished >= shared->started; });
}

void FileOpener::Stop()
{
    std::lock_guard apply(shared->apply_mutex);
    shared->alive = false;
}

void StopSlowOpenWatch()
{
    SlowOpenWatch::Get().Stop();
}

} // namespace synthetic
