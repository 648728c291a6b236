/* Opens of the sources' files on the module's file threads, one at a time
 * for each source, and the warning that names a file still opening after a
 * few seconds. */

#include "file_threads.hpp"
#include "synthetic.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <utility>

namespace synthetic
{

/* One request to open a source's file(s); shared by the opener, the thread
 * that runs it and the slow-open watch. */
struct OpenRequest {
    std::unique_ptr<OpenJob> job;
    uint64_t number = 0;
    std::string source_name;
    /* Set once a later request or the source's end made this one useless
     * (Supersede), under `mutex`, whose `woken` wakes a job that pauses. */
    std::atomic<bool> superseded{false};
    std::condition_variable woken;

    /* The file the job is opening, how many opens of a file it has begun
     * (the watch looks at each one), and whether it has finished. */
    std::mutex mutex;
    std::string opening;
    uint64_t opening_count = 0;
    bool finished = false;
};

/* What a source's opener shares with the file threads, which may outlive
 * the source (a thread stuck in a read). */
struct OpenerShared {
    /* Held while a job applies; Drop and Stop wait for it. */
    std::mutex apply_mutex;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    /* Cleared (under apply_mutex and mutex) when the source goes. */
    bool alive = true;
    uint64_t requested = 0; /* the latest request's number */
    uint64_t finished = 0;  /* the latest number whose request has finished */
    /* The request on a file thread (or queued for one), and the one that
     * runs after it; any other was superseded before it began. */
    std::shared_ptr<OpenRequest> running;
    std::shared_ptr<OpenRequest> waiting;
    /* Jobs between their Apply and the end of their After. */
    int after_running = 0;
};

namespace
{

using Clock = std::chrono::steady_clock;

void Supersede(OpenRequest &request)
{
    {
        std::lock_guard lock(request.mutex);
        request.superseded = true;
    }
    request.woken.notify_all();
}

/* How long a file may take to open before the log names it. */
constexpr auto kSlowOpen = std::chrono::seconds(5);

/* Wakes at the time each open becomes slow and names the file when it is
 * still opening then, whether or not a later request superseded it. One
 * per module; it lives as long as the process, so a file thread left
 * behind never meets it destroyed. */
class SlowOpenWatch
{
public:
    static SlowOpenWatch &Get()
    {
        static SlowOpenWatch *watch = new SlowOpenWatch();
        return *watch;
    }

    void Add(const std::shared_ptr<OpenRequest> &request, const std::weak_ptr<OpenerShared> &opener, uint64_t count)
    {
        std::lock_guard lock(mutex);
        if (!thread.joinable()) {
            stop = false;
            thread = std::thread([this] { Run(); });
        }
        entries.push_back({Clock::now() + kSlowOpen, request, opener, count});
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
        std::weak_ptr<OpenRequest> request;
        std::weak_ptr<OpenerShared> opener;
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

    /* A source that went names nothing. */
    static void Check(const Entry &entry)
    {
        std::shared_ptr<OpenRequest> request = entry.request.lock();
        std::shared_ptr<OpenerShared> opener = entry.opener.lock();
        if (!request || !opener)
            return;
        {
            std::lock_guard lock(opener->mutex);
            if (!opener->alive)
                return;
        }
        std::string file;
        {
            std::lock_guard lock(request->mutex);
            if (request->finished || request->opening_count != entry.count)
                return;
            file = request->opening;
        }
        blog(LOG_WARNING, "Source '%s': file '%s' has not opened after %d seconds", request->source_name.c_str(),
             file.c_str(), (int)std::chrono::duration_cast<std::chrono::seconds>(kSlowOpen).count());
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Entry> entries;
    std::thread thread;
    bool stop = false;
};

/* The job's side of OpenProgress. */
class RequestProgress final : public OpenProgress
{
public:
    RequestProgress(std::shared_ptr<OpenRequest> request, std::weak_ptr<OpenerShared> opener)
        : request(std::move(request)), opener(std::move(opener))
    {
    }

    void Opening(const std::string &path) override
    {
        uint64_t count;
        {
            std::lock_guard lock(request->mutex);
            request->opening = path;
            count = ++request->opening_count;
        }
        SlowOpenWatch::Get().Add(request, opener, count);
    }
    bool Superseded() const override { return request->superseded; }
    bool Pause(uint64_t ns) const override
    {
        std::unique_lock lock(request->mutex);
        return !request->woken.wait_for(lock, std::chrono::nanoseconds(ns), [&] { return request->superseded.load(); });
    }

private:
    std::shared_ptr<OpenRequest> request;
    std::weak_ptr<OpenerShared> opener;
};

bool QueueRequest(std::shared_ptr<OpenerShared> shared, std::shared_ptr<OpenRequest> request);

/* The thread running a job's After, which the source's end does not wait
 * for when it comes from there. */
thread_local const OpenerShared *after_here = nullptr;

/* Runs a request on a file thread, then queues the request that waited for
 * it. A request superseded before it began does nothing. */
void RunRequest(const std::shared_ptr<OpenerShared> &shared, const std::shared_ptr<OpenRequest> &request)
{
    OpenJob &job = *request->job;
    bool current;
    {
        std::lock_guard lock(shared->mutex);
        current = shared->alive && shared->requested == request->number;
    }
    if (current && !request->superseded) {
        RequestProgress progress(request, shared);
        job.Open(progress);
    }
    bool applied = false;
    {
        std::lock_guard apply(shared->apply_mutex);
        {
            std::lock_guard lock(shared->mutex);
            applied = shared->alive && shared->requested == request->number && !request->superseded;
            if (applied)
                shared->after_running++;
        }
        if (applied)
            job.Apply();
    }
    if (applied) {
        /* The source's end waits for this: the source lives on, and nothing
         * here holds a reference that could be its last. */
        after_here = shared.get();
        job.After();
        after_here = nullptr;
        std::lock_guard lock(shared->mutex);
        shared->after_running--;
        shared->changed.notify_all();
    }
    {
        std::lock_guard lock(request->mutex);
        request->finished = true;
    }
    std::shared_ptr<OpenRequest> next;
    {
        std::lock_guard lock(shared->mutex);
        shared->finished = std::max(shared->finished, request->number);
        next = std::move(shared->waiting);
        shared->running = next;
        shared->changed.notify_all();
    }
    /* This thread runs, so the queue always has one to serve it. */
    if (next)
        QueueRequest(shared, std::move(next));
}

bool QueueRequest(std::shared_ptr<OpenerShared> shared, std::shared_ptr<OpenRequest> request)
{
    const std::string file = request->job->File();
    const std::string host = request->job->Host();
    return QueueFileWork(FileWork::Open, file, host, [shared = std::move(shared), request = std::move(request)] {
        RunRequest(shared, request);
        /* What the job holds (readers that Apply swapped out) is freed
         * here, on the file thread. */
        request->job.reset();
    });
}

} // namespace

FileOpener::FileOpener() : shared(std::make_shared<OpenerShared>()) {}

FileOpener::~FileOpener()
{
    Stop();
}

bool FileOpener::Start(vyn_source_t *source, std::unique_ptr<OpenJob> job)
{
    const char *name = vyn_source_get_name(source);
    auto request = std::make_shared<OpenRequest>();
    request->job = std::move(job);
    request->source_name = name ? name : "";
    std::shared_ptr<OpenRequest> replaced;
    {
        std::lock_guard lock(shared->mutex);
        if (!shared->alive)
            return false;
        request->number = ++shared->requested;
        if (shared->running) {
            /* One open at a time: this one follows the one running, in
             * place of any that waited. */
            Supersede(*shared->running);
            replaced = std::move(shared->waiting);
            shared->waiting = request;
            return true;
        }
        shared->running = request;
    }
    if (QueueRequest(shared, request))
        return true;
    blog(LOG_WARNING, "Source '%s': no thread could be started to open its file", request->source_name.c_str());
    /* A request that came meanwhile and waits for this one cannot run
     * either. */
    std::lock_guard lock(shared->mutex);
    shared->running.reset();
    replaced = std::move(shared->waiting);
    shared->finished = shared->requested;
    shared->changed.notify_all();
    return false;
}

void FileOpener::Drop()
{
    std::shared_ptr<OpenRequest> dropped;
    std::lock_guard apply(shared->apply_mutex);
    std::lock_guard lock(shared->mutex);
    if (shared->running)
        Supersede(*shared->running);
    dropped = std::move(shared->waiting);
    shared->finished = ++shared->requested;
    shared->changed.notify_all();
}

bool FileOpener::Pending() const
{
    std::lock_guard lock(shared->mutex);
    return shared->finished < shared->requested;
}

bool FileOpener::Wait(int64_t ms) const
{
    std::unique_lock lock(shared->mutex);
    return shared->changed.wait_for(lock, std::chrono::milliseconds(ms),
                                    [&] { return shared->finished >= shared->requested; });
}

void FileOpener::Stop()
{
    std::shared_ptr<OpenRequest> dropped;
    {
        std::lock_guard apply(shared->apply_mutex);
        std::lock_guard lock(shared->mutex);
        shared->alive = false;
        if (shared->running)
            Supersede(*shared->running);
        dropped = std::move(shared->waiting);
    }
    if (after_here == shared.get())
        return;
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [&] { return shared->after_running == 0; });
}

void StopFileWork()
{
    SlowOpenWatch::Get().Stop();
    StopFileThreads();
}

} // namespace synthetic
