#pragma once

// Holds the opens of chosen files (or network addresses) until the test lets
// them go, as a file on a hung network mount holds the thread that opens it:
// FFmpeg's opens, the engine stand-in's reads of whole files (a text
// source's) and, when asked, its lookups of files for the missing files.
// FFmpeg reports each open on its log just before it opens the file, and the
// stand-in tells its test hook before each read or lookup; the hold waits
// inside that report. An open nobody lets go is let go by itself after
// kHoldLimit, and the hold says so (TimedOut): code that waits for the open
// fails its test rather than hang it. FFmpeg's log callback and the
// stand-in's hook are the process's, so there is one hold; it lives as long
// as the process, since a held thread may leave it at any time.

extern "C" {
#include <libavutil/log.h>
}

#include <core/vyn-test.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

namespace vyn_test
{

class MediaOpenHold
{
public:
    // Long enough for anything that is not stuck to end on a busy machine.
    static constexpr auto kHoldLimit = std::chrono::seconds(30);

    static MediaOpenHold &Get()
    {
        static MediaOpenHold *hold = new MediaOpenHold();
        return *hold;
    }

    // What is held: opens and reads, lookups, or both.
    enum Holds : unsigned { Opens = 1, Lookups = 2 };

    // Holds every open (or lookup) of a file whose path starts with `prefix`
    // from now on.
    void Begin(const std::string &prefix, unsigned holds = Opens)
    {
        {
            std::lock_guard lock(mutex);
            holding = prefix;
            holdingWhat = holds;
            finished = timedOut = false;
        }
        av_log_set_callback(&MediaOpenHold::Callback);
        vyn_test_set_file_hook(&MediaOpenHold::FileHook);
    }
    // Lets every open go, now and from now on.
    void End()
    {
        std::lock_guard lock(mutex);
        holding.clear();
        round++;
        cv.notify_all();
    }
    // Lets the opens held now go on; later ones are held again.
    void Release()
    {
        std::lock_guard lock(mutex);
        round++;
        cv.notify_all();
    }
    // What the test waits for has ended, so WaitForHeld stops waiting.
    void Finished()
    {
        std::lock_guard lock(mutex);
        finished = true;
        cv.notify_all();
    }
    // True once `count` opens are held at once; false once Finished was
    // called, or after kHoldLimit.
    bool WaitForHeld(size_t count = 1)
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, kHoldLimit, [&] { return held >= count || finished; });
        return held >= count;
    }
    // Waits until no thread is inside the hold (the ones let go have left).
    bool WaitUntilNoneHeld()
    {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, kHoldLimit, [&] { return held == 0; });
    }
    // Whether an open was let go by the limit rather than by the test.
    bool TimedOut()
    {
        std::lock_guard lock(mutex);
        return timedOut;
    }

private:
    static void Callback(void *context, int level, const char *format, va_list args)
    {
        if (strcmp(format, "Opening '%s' for %s\n") == 0) {
            va_list copy;
            va_copy(copy, args);
            std::string url = va_arg(copy, const char *);
            va_end(copy);
            // The stand-in opens a local file as "file:<path>".
            if (url.starts_with("file:"))
                url.erase(0, 5);
            if (Get().Hold(url, Opens))
                return;
        }
        av_log_default_callback(context, level, format, args);
    }

    static void FileHook(const char *path, enum vyn_test_file_access access)
    {
        Get().Hold(path, access == VYN_TEST_FILE_LOOKUP ? Lookups : Opens);
    }

    // Holds an open or lookup of a chosen file; false for any other.
    bool Hold(const std::string &url, Holds what)
    {
        std::unique_lock lock(mutex);
        if (holding.empty() || !(holdingWhat & what) || url.compare(0, holding.size(), holding) != 0)
            return false;
        // Once one open was let go by the limit, the test has failed: the
        // rest go on at once.
        if (timedOut)
            return true;
        const unsigned long heldRound = round;
        held++;
        cv.notify_all();
        if (!cv.wait_for(lock, kHoldLimit, [&] { return round != heldRound; }))
            timedOut = true;
        held--;
        cv.notify_all();
        return true;
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::string holding;
    unsigned holdingWhat = Opens;
    unsigned long round = 0;
    size_t held = 0;
    bool finished = false;
    bool timedOut = false;
};

} // namespace vyn_test
