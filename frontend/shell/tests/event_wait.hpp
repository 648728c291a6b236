#pragma once

// Runs the GUI thread's events until done() holds or ten seconds have passed.

#include <functional>

#include "process_until.hpp"

namespace vyn_test
{

inline bool WaitUntil(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return ProcessUntil(done, timeoutMs);
}

} // namespace vyn_test
