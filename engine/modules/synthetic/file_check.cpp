/* Lookups of the sources' files for the missing files, on the module's file
 * threads: the thread that checks a collection (the program's, while it
 * loads one) waits for them a few seconds at most, whatever blocks them. */

#include "file_threads.hpp"
#include "synthetic.hpp"

#include <core/vyn-test.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace synthetic
{

using LookupClock = std::chrono::steady_clock;

/* A source's file and what its lookups found; shared with the file thread
 * that looks it up, which may outlive the source. */
struct FileLookup {
    std::mutex mutex;
    std::condition_variable answered;
    std::string path;
    uint64_t requested = 0; /* the latest lookup's number */
    LookupClock::time_point requested_at;
    bool running = false; /* a lookup is queued or runs */
    uint64_t answer = 0;  /* the number of the latest lookup answered */
    bool exists = true;
    uint64_t named_late = 0; /* the lookup last named in the log as late */
};

namespace
{

/* How long a check waits for a lookup from when it was made. */
constexpr auto kLookupWait = std::chrono::seconds(3);
/* How old a lookup may be for a check to take its answer. */
constexpr auto kLookupFresh = std::chrono::seconds(1);

/* Every lookup of the module's sources. */
class Lookups
{
public:
    /* Lives as long as the process, as the file threads do. */
    static Lookups &Get()
    {
        static Lookups *lookups = new Lookups();
        return *lookups;
    }

    void Add(const std::shared_ptr<FileLookup> &lookup)
    {
        std::lock_guard lock(mutex);
        if (all.size() >= pruned * 2)
            PruneLocked();
        all.push_back(lookup);
    }

    std::vector<std::shared_ptr<FileLookup>> Live()
    {
        std::lock_guard lock(mutex);
        PruneLocked();
        std::vector<std::shared_ptr<FileLookup>> live;
        live.reserve(all.size());
        for (const std::weak_ptr<FileLookup> &weak : all)
            if (std::shared_ptr<FileLookup> lookup = weak.lock())
                live.push_back(std::move(lookup));
        return live;
    }

private:
    void PruneLocked()
    {
        std::erase_if(all, [](const std::weak_ptr<FileLookup> &weak) { return weak.expired(); });
        pruned = std::max<size_t>(all.size(), 64);
    }

    std::mutex mutex;
    std::vector<std::weak_ptr<FileLookup>> all;
    size_t pruned = 64;
};

/* Looks up the path until the latest request is answered. */
void RunLookup(const std::shared_ptr<FileLookup> &lookup)
{
    std::unique_lock lock(lookup->mutex);
    for (;;) {
        const std::string path = lookup->path;
        const uint64_t number = lookup->requested;
        lock.unlock();
        vyn_test_file_access(path.c_str(), VYN_TEST_FILE_LOOKUP);
        const bool exists = os_file_exists(path.c_str());
        lock.lock();
        lookup->answer = number;
        lookup->exists = exists;
        lookup->answered.notify_all();
        if (lookup->requested == number) {
            lookup->running = false;
            return;
        }
    }
}

/* A new lookup of the path; under the lookup's mutex. A source without a
 * file has nothing to look up. */
void RequestLocked(const std::shared_ptr<FileLookup> &lookup)
{
    lookup->requested++;
    lookup->requested_at = LookupClock::now();
    if (lookup->path.empty()) {
        lookup->answer = lookup->requested;
        lookup->exists = true;
        return;
    }
    if (lookup->running)
        return;
    lookup->running = QueueFileWork(FileWork::Lookup, lookup->path, {}, [lookup] { RunLookup(lookup); });
}

/* Every lookup that is no longer fresh and not still running is made
 * again. */
void RefreshAll()
{
    const LookupClock::time_point now = LookupClock::now();
    for (const std::shared_ptr<FileLookup> &lookup : Lookups::Get().Live()) {
        std::lock_guard lock(lookup->mutex);
        if (!lookup->running && now - lookup->requested_at > kLookupFresh)
            RequestLocked(lookup);
    }
}

} // namespace

FileCheck::FileCheck() : lookup(std::make_shared<FileLookup>())
{
    Lookups::Get().Add(lookup);
}

FileCheck::~FileCheck() = default;

void FileCheck::Track(const std::string &path)
{
    std::lock_guard lock(lookup->mutex);
    if (path == lookup->path && lookup->requested > 0)
        return;
    lookup->path = path;
    RequestLocked(lookup);
}

bool FileCheck::Missing(const std::string &path, const char *source_name)
{
    std::unique_lock lock(lookup->mutex);
    if (path != lookup->path || lookup->requested == 0) {
        lookup->path = path;
        RequestLocked(lookup);
    } else if (!lookup->running && LookupClock::now() - lookup->requested_at > kLookupFresh) {
        lock.unlock();
        RefreshAll();
        lock.lock();
    }
    lookup->answered.wait_until(lock, lookup->requested_at + kLookupWait,
                                [&] { return lookup->answer == lookup->requested || !lookup->running; });
    if (lookup->answer == lookup->requested)
        return !lookup->exists;
    if (lookup->named_late != lookup->requested) {
        lookup->named_late = lookup->requested;
        blog(LOG_WARNING,
             "Source '%s': file '%s' could not be looked up within %d seconds: it is not listed as missing",
             source_name ? source_name : "", path.c_str(),
             (int)std::chrono::duration_cast<std::chrono::seconds>(kLookupWait).count());
    }
    return false;
}

} // namespace synthetic
