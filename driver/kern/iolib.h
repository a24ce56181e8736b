#pragma once

// The kernel services every part of the in-process kernel layer shares:
// result codes, counted allocations, the kernel log, boot arguments, atomic
// addition, plain locks and the panic that ends the process.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

using IOReturn = int;
using kern_return_t = int;
using IOOptionBits = uint32_t;
using IOByteCount = size_t;
using UInt8 = uint8_t;
using UInt16 = uint16_t;
using UInt32 = uint32_t;
using UInt64 = uint64_t;
using SInt32 = int32_t;

constexpr IOReturn kIOReturnSuccess = 0;
constexpr IOReturn kIOReturnError = int(0xE00002BCu);
constexpr IOReturn kIOReturnNoMemory = int(0xE00002BDu);
constexpr IOReturn kIOReturnNoResources = int(0xE00002BEu);
constexpr IOReturn kIOReturnNoDevice = int(0xE00002C0u);
constexpr IOReturn kIOReturnBadArgument = int(0xE00002C2u);
constexpr IOReturn kIOReturnNotOpen = int(0xE00002CDu);
constexpr IOReturn kIOReturnIOError = int(0xE00002CAu);
constexpr IOReturn kIOReturnNotResponding = int(0xE00002EDu);
constexpr IOReturn kIOReturnAborted = int(0xE00002EBu);

constexpr kern_return_t KERN_SUCCESS = 0;
constexpr kern_return_t KERN_RESOURCE_SHORTAGE = 6;

// Allocation of kernel memory, counted so that a test can tell that a driver
// gave back everything it took. Null when the memory cannot be had.
void *IOMalloc(size_t size);
void IOFree(void *address, size_t size);

struct IOMallocCounters
{
    long blocks = 0;
    long bytes = 0;
};
IOMallocCounters IOMallocInUse();

// The kernel log. Every text goes to the sink, as written; without a sink of
// its own the process's standard error stream stands for the kernel log.
void IOLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
using IOLogSink = std::function<void(const std::string &text)>;
// Returns the sink it replaces; an empty sink restores the standard error.
IOLogSink IOLogSetSink(IOLogSink sink);

// Boot arguments: the process environment plays the boot command line.
// `value` receives the number the argument gives (1 for an argument that is
// present without a number); false when it is absent.
bool PE_parse_boot_argn(const char *name, void *value, int size);

// Logs the message, as the kernel would on the console, and ends the process.
[[noreturn]] void panic(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Adds `amount` and answers the value before the addition.
SInt32 OSAddAtomic(SInt32 amount, volatile SInt32 *address);

// A plain sleeping lock.
struct IOLock;
IOLock *IOLockAlloc();
void IOLockFree(IOLock *lock);
void IOLockLock(IOLock *lock);
void IOLockUnlock(IOLock *lock);

// Faults a test can ask the layer for, each once: the next allocation of
// exactly `size` bytes fails; the next kernel thread cannot be started.
namespace KernTestHooks {
void failNextAllocationOf(size_t size);
void failNextThreadStart();
void reset();
} // namespace KernTestHooks

// Internal to the layer: true once when a thread start is to fail.
bool kernTakeThreadStartFault();
