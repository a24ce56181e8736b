/*
 * Provides the basic services of the kernel layer on top of the C and C++ standard libraries:
 * counted heap blocks, a log with a replaceable sink, numbers from the environment, atomic
 * addition and locks. Messages from IOLog and panic meet in writeLog, which formats them and
 * delivers them under the sink's lock. Allocation totals and requested test faults are
 * process-wide atomics, and a fault is used up by the one allocation or thread start that takes
 * it.
 */
#include "iolib.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::atomic<long> gBlocks{0};
std::atomic<long> gBytes{0};
std::atomic<size_t> gFailSize{0};
std::atomic<bool> gFailThread{false};

std::mutex &sinkLock()
{
    // Built on first use, so that logging from another file's static initialiser finds the lock
    // ready.
    static std::mutex lock;
    return lock;
}

IOLogSink &sink()
{
    static IOLogSink s;
    return s;
}

void writeLog(const char *format, va_list arguments)
{
    // Measuring the text uses up a va_list, so the first pass gets a copy and the original serves
    // the second.
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    std::string text(size_t(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, arguments);
    text.resize(size_t(length));
    std::lock_guard<std::mutex> guard(sinkLock());
    // The sink runs with the lock held, so it must not call IOLog or IOLogSetSink itself.
    if (sink())
        sink()(text);
    else
        std::fputs(text.c_str(), stderr);
}

} // namespace

void *IOMalloc(size_t size)
{
    size_t expected = size;
    // The exchange clears the fault as it matches, so two threads asking for the same size cannot
    // both fail. Size 0 is left out because 0 means that no fault is set.
    if (size != 0 && gFailSize.compare_exchange_strong(expected, 0))
        return nullptr;
    // A request for no bytes still gets an address of its own and counts as one block of 0 bytes.
    void *address = std::malloc(size ? size : 1);
    if (!address)
        return nullptr;
    ++gBlocks;
    gBytes += long(size);
    return address;
}

// The size must be the one given to IOMalloc, since the byte total is reduced by it unchecked.
void IOFree(void *address, size_t size)
{
    if (!address)
        return;
    std::free(address);
    --gBlocks;
    gBytes -= long(size);
}

IOMallocCounters IOMallocInUse()
{
    IOMallocCounters counters;
    counters.blocks = gBlocks.load();
    counters.bytes = gBytes.load();
    return counters;
}

void IOLog(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    writeLog(format, arguments);
    va_end(arguments);
}

IOLogSink IOLogSetSink(IOLogSink replacement)
{
    std::lock_guard<std::mutex> guard(sinkLock());
    IOLogSink previous = std::move(sink());
    sink() = std::move(replacement);
    return previous;
}

bool PE_parse_boot_argn(const char *name, void *value, int size)
{
    const char *text = name ? std::getenv(name) : nullptr;
    if (!text || !value || size <= 0)
        return false;
    long long number = 1;
    if (*text) {
        char *end = nullptr;
        errno = 0;
        // Base 0 reads 0x10 as 16 and 010 as 8. Text after the digits is ignored, so 12abc gives
        // 12.
        number = std::strtoll(text, &end, 0);
        if (errno != 0 || end == text)
            return false;
    }
    // The number is cut to the width of the target: 300 stored in one byte becomes 44.
    switch (size) {
    case 1: {
        const int8_t v = int8_t(number);
        std::memcpy(value, &v, 1);
        break;
    }
    case 2: {
        const int16_t v = int16_t(number);
        std::memcpy(value, &v, 2);
        break;
    }
    case 4: {
        const int32_t v = int32_t(number);
        std::memcpy(value, &v, 4);
        break;
    }
    default: {
        const int64_t v = int64_t(number);
        std::memcpy(value, &v, std::min<size_t>(size_t(size), 8));
        break;
    }
    }
    return true;
}

void panic(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    IOLog("panic: ");
    writeLog(format, arguments);
    va_end(arguments);
    IOLog("\n");
    std::abort();
}

SInt32 OSAddAtomic(SInt32 amount, volatile SInt32 *address)
{
    return __atomic_fetch_add(address, amount, __ATOMIC_SEQ_CST);
}

struct IOLock
{
    std::mutex mutex;
};

IOLock *IOLockAlloc()
{
    return new IOLock;
}

void IOLockFree(IOLock *lock)
{
    delete lock;
}

void IOLockLock(IOLock *lock)
{
    lock->mutex.lock();
}

void IOLockUnlock(IOLock *lock)
{
    lock->mutex.unlock();
}

namespace KernTestHooks {
void failNextAllocationOf(size_t size)
{
    gFailSize = size;
}
void failNextThreadStart()
{
    gFailThread = true;
}
void reset()
{
    gFailSize = 0;
    gFailThread = false;
}
} // namespace KernTestHooks

bool kernTakeThreadStartFault()
{
    return gFailThread.exchange(false);
}
