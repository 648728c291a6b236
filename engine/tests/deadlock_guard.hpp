#pragma once

// Runs a call that must come back, on a thread of its own. When it does not
// come back in time the engine is deadlocked: that cannot be undone, and the
// rest of the run would hang on it, so the test program ends at once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

namespace engine_test
{

template <class Call> void ReturnsWithin(std::chrono::seconds limit, const char *what, Call &&call)
{
    std::packaged_task<void()> task(std::forward<Call>(call));
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not return within " << limit.count() << " s: a deadlock";
        std::fflush(stdout);
        std::_Exit(1);
    }
    thread.join();
    done.get();
}

} // namespace engine_test
