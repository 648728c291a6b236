#pragma once

// Runs work on a thread with a small stack: a walk that calls itself once per
// nesting level runs out of it at a depth a test builds in moments, long
// before the same walk would fail on a thread's usual stack.

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>

namespace vyn_test
{

inline void RunOnSmallStack(const std::function<void()> &work, size_t stackSize = 64 * 1024)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    auto run = [](void *param) -> void * {
        (*static_cast<const std::function<void()> *>(param))();
        return nullptr;
    };
    int error = pthread_create(&thread, &attr, run, const_cast<std::function<void()> *>(&work));
    pthread_attr_destroy(&attr);
    ASSERT_EQ(error, 0);
    pthread_join(thread, nullptr);
}

} // namespace vyn_test
