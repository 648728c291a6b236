#pragma once

// Runs the GUI thread's events until done() holds or ten seconds have passed.

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace vyn_test
{

inline bool WaitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

} // namespace vyn_test
