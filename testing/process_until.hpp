#pragma once

// Runs the GUI thread's events until a condition holds or the time is up.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace vyn_test
{

inline bool ProcessUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace vyn_test
