#pragma once

// Tells whether anything in this process or another opened or read a file
// while the object lived: the kernel reports every open of a watched file.

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace vyn_test
{

class FileOpenWatch
{
public:
    explicit FileOpenWatch(const std::string &path)
    {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0)
            watch = inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~FileOpenWatch()
    {
        if (fd >= 0)
            close(fd);
    }

    FileOpenWatch(const FileOpenWatch &) = delete;
    FileOpenWatch &operator=(const FileOpenWatch &) = delete;

    // False when the file could not be watched (the test cannot tell then).
    bool Watching() const { return fd >= 0 && watch >= 0; }

    // Whether the file was opened or read since the watch began (or since
    // the last call); the events are read without waiting, since the kernel
    // queues them before the open returns.
    bool Opened()
    {
        bool opened = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            ssize_t got = read(fd, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                opened |= (event->mask & (IN_OPEN | IN_ACCESS)) != 0;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opened;
    }

private:
    int fd = -1;
    int watch = -1;
};

} // namespace vyn_test
