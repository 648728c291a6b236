#pragma once

// Collects the engine's log lines for the lifetime of the object.

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <util/base.h>

namespace vyn_test
{

class LogCapture
{
public:
    LogCapture()
    {
        base_get_log_handler(&previous, &previousParam);
        base_set_log_handler(&LogCapture::Handler, this);
    }
    ~LogCapture() { base_set_log_handler(previous, previousParam); }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<std::pair<int, std::string>> Lines() const
    {
        std::lock_guard lock(mutex);
        return lines;
    }

    bool Contains(const std::string &text, int level = 0) const
    {
        std::lock_guard lock(mutex);
        for (const auto &[lineLevel, line] : lines) {
            if (line == text && (level == 0 || level == lineLevel))
                return true;
        }
        return false;
    }

private:
    static void Handler(int level, const char *format, va_list args, void *param)
    {
        auto *self = static_cast<LogCapture *>(param);
        char text[8192];
        vsnprintf(text, sizeof(text), format, args);
        std::lock_guard lock(self->mutex);
        self->lines.emplace_back(level, text);
    }

    mutable std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;
    log_handler_t previous = nullptr;
    void *previousParam = nullptr;
};

} // namespace vyn_test
