#pragma once

// Tells whether anything in this process or another opened, read or closed a
// file while the object lived: the kernel reports each such event of a
// watched file.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace vyn_test
{

// The events of `mask` (inotify's IN_ flags) of one file.
class FileEventWatch
{
public:
    FileEventWatch(const std::string &path, uint32_t mask) : mask(mask)
    {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0)
            watch = inotify_add_watch(fd, path.c_str(), mask);
    }
    ~FileEventWatch()
    {
        if (fd >= 0)
            close(fd);
    }

    FileEventWatch(const FileEventWatch &) = delete;
    FileEventWatch &operator=(const FileEventWatch &) = delete;

    // False when the file could not be watched (the test cannot tell then).
    bool Watching() const { return fd >= 0 && watch >= 0; }

    // Whether an event came since the watch began (or since the last call);
    // the events are read without waiting, since the kernel queues them
    // before the call that makes them returns.
    bool Happened()
    {
        bool happened = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t got = read(fd, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                happened |= (event->mask & mask) != 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return happened;
    }

    // Whether an event comes within `timeout` (or came since the last call).
    bool WaitFor(std::chrono::milliseconds timeout)
    {
        pollfd ready = {fd, POLLIN, 0};
        return poll(&ready, 1, (int)timeout.count()) == 1 && Happened();
    }

private:
    uint32_t mask;
    int fd = -1;
    int watch = -1;
};

// Opens and reads of one file.
class FileOpenWatch : public FileEventWatch
{
public:
    explicit FileOpenWatch(const std::string &path) : FileEventWatch(path, IN_OPEN | IN_ACCESS) {}

    // Whether the file was opened or read since the watch began (or since
    // the last call).
    bool Opened() { return Happened(); }
};

} // namespace vyn_test
