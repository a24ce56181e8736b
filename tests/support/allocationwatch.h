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

void *operator new(std::size_t size)
{
    ++KyTest::allocations;
    if (void (*watch)() = KyTest::onAllocation.load())
        watch();
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
