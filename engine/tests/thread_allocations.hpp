#pragma once

/* Counts what the calling thread allocates with operator new while an object
 * of this class lives: the engine tests' program replaces the global
 * operator new and delete (thread_allocations.cpp). Allocations of C code
 * (malloc) and over-aligned ones are not counted. */

#include <cstdint>

namespace engine_test
{

class ThreadAllocations
{
public:
    ThreadAllocations();
    ~ThreadAllocations();
    ThreadAllocations(const ThreadAllocations &) = delete;
    ThreadAllocations &operator=(const ThreadAllocations &) = delete;

    /* Allocations made on this thread since the object was made. */
    uint64_t Count() const;
};

} // namespace engine_test
