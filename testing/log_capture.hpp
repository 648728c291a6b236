#pragma once

// Collects the engine's log lines for the lifetime of the object.

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <util/base.h>

namespace vyn_test
{

// Installs a log handler with data of its own (made here) while alive, then
// sets the handler it replaced back. The data goes only when that set has
// waited for every thread inside the handler: after a set that gave up
// waiting for one (a thread blocked for good), that thread may still write
// into it, and it is kept for the rest of the process.
template <typename Data> class ScopedLogHandler
{
public:
    template <typename... Args>
    explicit ScopedLogHandler(log_handler_t handler, Args &&...args) : data(new Data(std::forward<Args>(args)...))
    {
        base_get_log_handler(&previous, &previousParam);
        base_set_log_handler(handler, data);
    }
    ~ScopedLogHandler()
    {
        if (base_set_log_handler(previous, previousParam))
            delete data;
    }

    ScopedLogHandler(const ScopedLogHandler &) = delete;
    ScopedLogHandler &operator=(const ScopedLogHandler &) = delete;

    Data &operator*() const { return *data; }
    Data *operator->() const { return data; }

private:
    Data *data;
    log_handler_t previous = nullptr;
    void *previousParam = nullptr;
};

class LogCapture
{
public:
    LogCapture() : captured(&LogCapture::Handler) {}

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<std::pair<int, std::string>> Lines() const
    {
        std::lock_guard lock(captured->mutex);
        return captured->lines;
    }

    bool Contains(const std::string &text, int level = 0) const
    {
        std::lock_guard lock(captured->mutex);
        return captured->ContainsLocked(text, level);
    }

    // Whether the line comes within `timeout` (a line logged by a thread of
    // its own, or after a while).
    bool WaitFor(const std::string &text, int level, std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(captured->mutex);
        return captured->added.wait_for(lock, timeout, [&] { return captured->ContainsLocked(text, level); });
    }

private:
    struct Captured {
        mutable std::mutex mutex;
        mutable std::condition_variable added;
        std::vector<std::pair<int, std::string>> lines;

        bool ContainsLocked(const std::string &text, int level) const
        {
            for (const auto &[lineLevel, line] : lines) {
                if (line == text && (level == 0 || level == lineLevel))
                    return true;
            }
            return false;
        }
    };

    static void Handler(int level, const char *format, va_list args, void *param)
    {
        auto *self = static_cast<Captured *>(param);
        char text[8192];
        vsnprintf(text, sizeof(text), format, args);
        std::lock_guard lock(self->mutex);
        self->lines.emplace_back(level, text);
        self->added.notify_all();
    }

    ScopedLogHandler<Captured> captured;
};

} // namespace vyn_test
