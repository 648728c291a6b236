#pragma once

// Runs the GUI thread's events until a condition holds or the time is up.
//
// Between two checks the thread sleeps until the next event arrives, or for a
// millisecond at most: the condition may be set by another thread without an
// event, and a loop that checks without sleeping takes a core from the very
// threads it waits for.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

namespace vyn_test
{

inline bool ProcessUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(1);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace vyn_test
