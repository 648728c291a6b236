/*
 * Replaces the engine's log handler with one that formats each message into a line kept with its
 * level, and puts the saved handler and its parameter back on destruction. A mutex guards the list
 * because Handler and Lines may run on different threads, and Lines hands out a copy.
 */
#pragma once

// Collects the engine's log lines while it exists.

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <util/base.h>

class LogCapture
{
public:
    struct Line {
        int level;
        std::string text;
    };

    LogCapture()
    {
        base_get_log_handler(&previous, &previousParam);
        base_set_log_handler(Handler, this);
    }
    ~LogCapture() { base_set_log_handler(previous, previousParam); }

    std::vector<Line> Lines()
    {
        std::lock_guard lock(mutex);
        return lines;
    }

private:
    static void Handler(int level, const char *format, va_list args, void *param)
    {
        auto *self = static_cast<LogCapture *>(param);
        char text[1024];
        // Text past 1023 characters is cut off, and vsnprintf always ends the buffer with a NUL.
        vsnprintf(text, sizeof(text), format, args);
        std::lock_guard lock(self->mutex);
        self->lines.push_back({level, text});
    }

    std::mutex mutex;
    std::vector<Line> lines;
    log_handler_t previous = nullptr;
    void *previousParam = nullptr;
};
