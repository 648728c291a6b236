/*
 * Records nested timed sections from any thread into shared call trees guarded by one mutex, and
 * turns copies of those trees into log reports and a gzip CSV file. profile_start and profile_end
 * keep a thread-local stack of frames, each pointing at the tree entry it times; closing a frame
 * adds its duration in microseconds to that entry's histogram. profiler_free clears the trees and
 * bumps a generation counter, so every thread drops its stale stack the next time it calls in.
 * Snapshots clone the trees under the lock, so printing and dumping run without holding it.
 */
#include "profiler.h"
#include "base.h"
#include "platform.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

/* ---------------------------------------------------------------------------
 * Name store */

struct profiler_name_store {
    std::mutex mutex;
    // A set makes equal text share one node, so storing a duplicate name returns the pointer
    // already handed out.
    std::set<std::string> names; // nodes never move, so c_str() stays valid
};

profiler_name_store_t *profiler_name_store_create(void)
{
    return new profiler_name_store;
}

void profiler_name_store_free(profiler_name_store_t *store)
{
    delete store;
}

const char *profile_store_name(profiler_name_store_t *store, const char *format, ...)
{
    if (!store || !format)
        return nullptr;
    va_list args, copy;
    va_start(args, format);
    va_copy(copy, args);
    // The first vsnprintf with a null buffer only measures, and it consumes its va_list, so it
    // works on a copy and args stays usable for the real write; a negative length from a bad
    // format yields an empty name.
    int len = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string name(len > 0 ? (size_t)len : 0, '\0');
    if (len > 0)
        vsnprintf(name.data(), name.size() + 1, format, args);
    va_end(args);

    std::lock_guard<std::mutex> lock(store->mutex);
    // insert returns the existing element when the text is already stored, so the pointer comes
    // from whichever node holds it.
    return store->names.insert(std::move(name)).first->c_str();
}

/* ---------------------------------------------------------------------------
 * Recorded call trees */

namespace
{

using Histogram = std::map<uint64_t, uint64_t>; // microseconds -> count

struct ProfileEntry {
    std::string name;
    uint64_t expectedTimeBetweenCalls = 0; // ns
    Histogram times;
    Histogram timeBetweenCalls;
    uint64_t lastStart = 0;
    bool everStarted = false;
    std::vector<std::unique_ptr<ProfileEntry>> children;

    // Linear search by name, creating the child on first use; the returned pointer stays valid
    // when the vector grows because only the unique_ptrs move.
    ProfileEntry *Child(const std::string &childName)
    {
        for (auto &child : children) {
            if (child->name == childName)
                return child.get();
        }
        children.push_back(std::make_unique<ProfileEntry>());
        children.back()->name = childName;
        return children.back().get();
    }

    // Copies the histograms and the whole subtree but not lastStart or everStarted, which only the
    // live trees need for timing the next start.
    std::unique_ptr<ProfileEntry> Clone() const
    {
        auto copy = std::make_unique<ProfileEntry>();
        copy->name = name;
        copy->expectedTimeBetweenCalls = expectedTimeBetweenCalls;
        copy->times = times;
        copy->timeBetweenCalls = timeBetweenCalls;
        for (const auto &child : children)
            copy->children.push_back(child->Clone());
        return copy;
    }
};

using EntryList = std::vector<std::unique_ptr<ProfileEntry>>;

// Same find-or-create rule as Child, for the list of roots.
ProfileEntry *FindOrAdd(EntryList &list, const std::string &name)
{
    for (auto &entry : list) {
        if (entry->name == name)
            return entry.get();
    }
    list.push_back(std::make_unique<ProfileEntry>());
    list.back()->name = name;
    return list.back().get();
}

struct Profiler {
    std::mutex mutex;
    bool enabled = false;
    uint64_t generation = 1; // changes when the trees are freed
    EntryList roots;
};

Profiler &TheProfiler()
{
    static Profiler *profiler = new Profiler; // outlives every thread's exit
    return *profiler;
}

struct Frame {
    // Kept even when entry is null so profile_end can match frames opened while recording was off.
    std::string name;
    ProfileEntry *entry; // null while recording is off
    uint64_t start;
};

struct ThreadStack {
    uint64_t generation = 0;
    std::vector<Frame> frames;
};

thread_local ThreadStack threadStack;

/* Drops frames that point into trees freed since they were opened. The
 * caller holds the profiler's mutex. */
std::vector<Frame> &Frames(Profiler &profiler)
{
    // Example: a thread opens frames in generation 1, then profiler_free makes it 2; the next call
    // on that thread clears its frames before anything reads their freed entries.
    if (threadStack.generation != profiler.generation) {
        threadStack.frames.clear();
        threadStack.generation = profiler.generation;
    }
    return threadStack.frames;
}

void RecordEnd(Profiler &profiler, const Frame &frame, uint64_t now)
{
    // Durations are bucketed in whole microseconds: a start at 1,000,000 ns and an end at
    // 3,500,000 ns add one count to bucket 2500. Nothing is recorded once recording has stopped.
    if (frame.entry && profiler.enabled)
        frame.entry->times[(now - frame.start) / 1000]++;
}

} // namespace

void profiler_start(void)
{
    Profiler &profiler = TheProfiler();
    std::lock_guard<std::mutex> lock(profiler.mutex);
    profiler.enabled = true;
}

void profiler_stop(void)
{
    Profiler &profiler = TheProfiler();
    std::lock_guard<std::mutex> lock(profiler.mutex);
    profiler.enabled = false;
}

void profiler_free(void)
{
    Profiler &profiler = TheProfiler();
    std::lock_guard<std::mutex> lock(profiler.mutex);
    profiler.enabled = false;
    profiler.roots.clear();
    profiler.generation++;
}

void profile_register_root(const char *name, uint64_t expected_time_between_calls)
{
    if (!name)
        return;
    Profiler &profiler = TheProfiler();
    std::lock_guard<std::mutex> lock(profiler.mutex);
    // Creates the root if needed, so a registered root that never finishes shows as "not finished"
    // when printed.
    FindOrAdd(profiler.roots, name)->expectedTimeBetweenCalls = expected_time_between_calls;
}

void profile_start(const char *name)
{
    if (!name)
        return;
    uint64_t now = os_gettime_ns();
    Profiler &profiler = TheProfiler();
    std::lock_guard<std::mutex> lock(profiler.mutex);
    std::vector<Frame> &frames = Frames(profiler);

    ProfileEntry *entry = nullptr;
    if (profiler.enabled) {
        // Only a section opened on an empty stack is a root, and only roots track the gap between
        // starts; starts at 10 ms and 26.7 ms add one count to bucket 16700.
        if (frames.empty()) {
            entry = FindOrAdd(profiler.roots, name);
            if (entry->everStarted && entry->expectedTimeBetweenCalls)
                entry->timeBetweenCalls[(now - entry->lastStart) / 1000]++;
            entry->everStarted = true;
            entry->lastStart = now;
        } else if (frames.back().entry) {
            entry = frames.back().entry->Child(name);
        }
    }
    // The frame is pushed even when nothing is recorded, so each profile_end still finds its
    // match.
    frames.push_back(Frame{name, entry, now});
}

void profile_end(const char *name)
{
    if (!name)
        return;
    uint64_t now = os_gettime_ns();
    Profiler &profiler = TheProfiler();
    std::unique_lock<std::mutex> lock(profiler.mutex);
    std::vector<Frame> &frames = Frames(profiler);

    // index ends one past the innermost frame with this name. With stack [A, B, C], ending "B"
    // gives index 2; the loop then records and pops C, with a warning, and B.
    size_t index = frames.size();
    while (index > 0 && frames[index - 1].name != name)
        index--;
    if (index == 0) {
        // The lock is released before logging so blog never runs while the profiler's mutex is
        // held.
        lock.unlock();
        blog(LOG_WARNING, "profile_end: '%s' was not started on this thread", name);
        return;
    }

    std::vector<std::string> unclosed;
    while (frames.size() >= index) {
        RecordEnd(profiler, frames.back(), now);
        if (frames.size() > index)
            unclosed.push_back(frames.back().name);
        frames.pop_back();
    }
    lock.unlock();
    for (const std::string &inner : unclosed)
        blog(LOG_WARNING, "profile_end: '%s' ended while '%s' was still open", name, inner.c_str());
}

/* ---------------------------------------------------------------------------
 * Snapshots */

struct profiler_snapshot {
    EntryList roots;
};

profiler_snapshot_t *profile_snapshot_create(void)
{
    Profiler &profiler = TheProfiler();
    // Allocated before locking, keeping the critical section to the clone itself.
    auto *snap = new profiler_snapshot;
    std::lock_guard<std::mutex> lock(profiler.mutex);
    for (const auto &root : profiler.roots)
        snap->roots.push_back(root->Clone());
    return snap;
}

void profile_snapshot_free(profiler_snapshot_t *snap)
{
    delete snap;
}

namespace
{

uint64_t Count(const Histogram &h)
{
    uint64_t count = 0;
    for (const auto &bucket : h)
        count += bucket.second;
    return count;
}

/* The value below which the given share of the samples lies, in µs. */
uint64_t Percentile(const Histogram &h, double share)
{
    uint64_t total = Count(h);
    // The wanted sample rank is rounded: three samples at share 0.5 give 2, the second smallest. A
    // rank of 0 is raised to 1, and an empty histogram falls through to return 0.
    uint64_t wanted = (uint64_t)((double)total * share + 0.5);
    uint64_t seen = 0;
    if (wanted == 0)
        wanted = 1;
    for (const auto &bucket : h) {
        seen += bucket.second;
        if (seen >= wanted)
            return bucket.first;
    }
    return h.empty() ? 0 : h.rbegin()->first;
}

double Ms(uint64_t us)
{
    return (double)us / 1000.0;
}

std::string Stats(const Histogram &h)
{
    char text[256];
    uint64_t count = Count(h);
    // Callers pass only non-empty histograms, since both branches read the first bucket.
    if (count == 1) {
        snprintf(text, sizeof(text), "%g ms", Ms(h.begin()->first));
    } else {
        snprintf(text, sizeof(text), "min=%g ms, median=%g ms, max=%g ms, 99th percentile=%g ms", Ms(h.begin()->first),
                 Ms(Percentile(h, 0.5)), Ms(h.rbegin()->first), Ms(Percentile(h, 0.99)));
    }
    return text;
}

void PrintEntry(const ProfileEntry &entry, int depth, uint64_t parentCalls)
{
    std::string indent((size_t)depth * 2, ' ');
    uint64_t calls = Count(entry.times);
    // Calls are counted from finished runs only. Thirty child calls under ten parent calls print
    // "3 calls per parent call"; an equal count omits the ratio.
    if (calls == 0) {
        blog(LOG_INFO, "%s%s: not finished", indent.c_str(), entry.name.c_str());
    } else if (parentCalls && calls != parentCalls) {
        blog(LOG_INFO, "%s%s: %s, %g calls per parent call", indent.c_str(), entry.name.c_str(),
             Stats(entry.times).c_str(), (double)calls / (double)parentCalls);
    } else {
        blog(LOG_INFO, "%s%s: %s", indent.c_str(), entry.name.c_str(), Stats(entry.times).c_str());
    }
    for (const auto &child : entry.children)
        PrintEntry(*child, depth + 1, calls);
}

const char separator[] = "=================================================";

} // namespace

void profiler_print(profiler_snapshot_t *snap)
{
    if (!snap)
        return;
    blog(LOG_INFO, "== Profiler Results =============================");
    for (const auto &root : snap->roots)
        PrintEntry(*root, 0, 0);
    blog(LOG_INFO, "%s", separator);
}

void profiler_print_time_between_calls(profiler_snapshot_t *snap)
{
    if (!snap)
        return;
    blog(LOG_INFO, "== Profiler Time Between Calls ==================");
    for (const auto &root : snap->roots) {
        const Histogram &h = root->timeBetweenCalls;
        uint64_t count = Count(h);
        if (!root->expectedTimeBetweenCalls || count == 0)
            continue;
        /* Within 2% of the expected time counts as on time. */
        uint64_t expected = root->expectedTimeBetweenCalls / 1000;
        // Example: an expected 16,666,667 ns becomes 16666 µs, and 16666 / 50 = 333, so buckets
        // 16333 to 16999 µs count as on time.
        uint64_t lowLimit = expected - expected / 50, highLimit = expected + expected / 50;
        uint64_t lower = 0, higher = 0;
        for (const auto &bucket : h) {
            if (bucket.first < lowLimit)
                lower += bucket.second;
            else if (bucket.first > highLimit)
                higher += bucket.second;
        }
        blog(LOG_INFO, "%s: %s, %g%% within 2%% of %g ms (%g%% lower, %g%% higher)", root->name.c_str(),
             Stats(h).c_str(), 100.0 * (double)(count - lower - higher) / (double)count, Ms(expected),
             100.0 * (double)lower / (double)count, 100.0 * (double)higher / (double)count);
    }
    blog(LOG_INFO, "%s", separator);
}

/* ---------------------------------------------------------------------------
 * CSV dump */

namespace
{

std::string CsvQuoted(const std::string &text)
{
    // Embedded quotes are doubled: a"b becomes "a""b".
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

void CsvRows(std::string &csv, const ProfileEntry &entry, uint64_t parentId, uint64_t &nextId)
{
    // Ids are assigned depth-first from 1 and roots get parent 0; an entry with no buckets writes
    // no rows but still uses an id, so its children's parent_id stays consistent.
    uint64_t id = nextId++;
    std::string prefix = std::to_string(id) + "," + std::to_string(parentId) + "," + CsvQuoted(entry.name) + ",";
    for (const auto &bucket : entry.times)
        csv += prefix + "0," + std::to_string(bucket.first) + "," + std::to_string(bucket.second) + "\n";
    for (const auto &bucket : entry.timeBetweenCalls)
        csv += prefix + "1," + std::to_string(bucket.first) + "," + std::to_string(bucket.second) + "\n";
    for (const auto &child : entry.children)
        CsvRows(csv, *child, id, nextId);
}

bool Gzip(const std::string &in, std::string &out)
{
    z_stream zs = {};
    // windowBits 15 + 16 makes deflate write a gzip header and trailer instead of a zlib one.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // Sizing the output with deflateBound lets a single Z_FINISH call finish the stream; any other
    // result makes Gzip return false.
    out.resize(deflateBound(&zs, (uLong)in.size()));
    zs.next_in = (Bytef *)in.data();
    zs.avail_in = (uInt)in.size();
    zs.next_out = (Bytef *)out.data();
    zs.avail_out = (uInt)out.size();
    int ret = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return ret == Z_STREAM_END;
}

} // namespace

bool profiler_snapshot_dump_csv_gz(const profiler_snapshot_t *snap, const char *filename)
{
    if (!snap || !filename)
        return false;
    std::string csv = "id,parent_id,name,time_between_calls,time_delta_us,count\n";
    uint64_t nextId = 1;
    for (const auto &root : snap->roots)
        CsvRows(csv, *root, 0, nextId);

    std::string gz;
    if (!Gzip(csv, gz))
        return false;
    // Saved with the "tmp" temporary extension and no backup, so the previous dump is overwritten
    // whole.
    return os_quick_write_utf8_file_safe(filename, gz.data(), gz.size(), false, "tmp", nullptr);
}
