/* The engine tests' operator new and delete: malloc and free, as the
 * standard library's, and a count per thread while a ThreadAllocations
 * lives on it. */

#include "thread_allocations.hpp"

#include <cstdlib>
#include <new>

namespace
{

// These flags are thread_local, so while one thread measures, allocations on other threads are
// never counted.
thread_local bool counting = false;
thread_local uint64_t allocations = 0;

void *allocate(std::size_t size)
{
    if (counting)
        allocations++;
    // A zero-size request becomes one byte, so malloc is always asked for a real block.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    // Plain operator new must throw on failure; the nothrow forms below return null instead.
    throw std::bad_alloc();
}

void *allocate_nothrow(std::size_t size) noexcept
{
    if (counting)
        allocations++;
    return std::malloc(size ? size : 1);
}

} // namespace

namespace engine_test
{

ThreadAllocations::ThreadAllocations()
{
    // The thread's count is reset to zero before counting is turned on.
    allocations = 0;
    counting = true;
}

ThreadAllocations::~ThreadAllocations()
{
    counting = false;
}

uint64_t ThreadAllocations::Count() const
{
    return allocations;
}

} // namespace engine_test

void *operator new(std::size_t size)
{
    return allocate(size);
}

void *operator new[](std::size_t size)
{
    return allocate(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return allocate_nothrow(size);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return allocate_nothrow(size);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

// Every delete form frees with free, matching the malloc in the allocate helpers.
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
