#pragma once

// Replaces the global allocation functions of the test program whose one
// source file includes this header: every allocation is counted, and a test
// may have each one call a function of its own (on the allocating thread,
// before the memory is taken; the function must not allocate).

#include <atomic>
#include <cstdlib>
#include <new>

namespace KyTest {
inline std::atomic<long> allocations{0};
inline std::atomic<void (*)()> onAllocation{nullptr};
} // namespace KyTest

namespace KyTest {
inline void *watchedAllocation(std::size_t size) noexcept
{
    ++allocations;
    if (void (*watch)() = onAllocation.load())
        watch();
    return std::malloc(size ? size : 1);
}
} // namespace KyTest

// Every form that takes memory from, or gives it back to, these functions
// is replaced together: a sanitizer's own nothrow or array form would
// otherwise pair with the plain free below (the SDK's semaphores are made
// with new (std::nothrow)).
void *operator new(std::size_t size)
{
    if (void *p = KyTest::watchedAllocation(size))
        return p;
    throw std::bad_alloc();
}

void *operator new[](std::size_t size)
{
    if (void *p = KyTest::watchedAllocation(size))
        return p;
    throw std::bad_alloc();
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return KyTest::watchedAllocation(size);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return KyTest::watchedAllocation(size);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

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
