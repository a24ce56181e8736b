#pragma once

// Kernel threads and the signals of the threads that call into a driver.
//
// Every thread that runs in the layer, a caller's thread as well as a kernel
// thread, has a `uthread`: the place where a signal waits until the thread's
// next interruptible sleep ends with it (now, or as soon as it sleeps).

#include "iolib.h"

#include <atomic>

class IOWorkLoop;

struct uthread
{
    std::atomic<bool> signalPending{false};
    std::atomic<IOWorkLoop *> sleepingOn{nullptr};
};
uthread *current_uthread();
// Posts a signal to `thread`: its interruptible sleep, now or the next one,
// ends with THREAD_INTERRUPTED.
void uthread_signal(uthread *thread);
// A call returning to its caller takes the signal with it.
void uthread_clear_signal(uthread *thread);

constexpr int THREAD_AWAKENED = 0;
constexpr int THREAD_INTERRUPTED = 2;
constexpr unsigned THREAD_UNINT = 0;
constexpr unsigned THREAD_INTERRUPTIBLE = 1;
constexpr unsigned THREAD_ABORTSAFE = 2;

struct thread;
using thread_t = thread *;
using thread_continue_t = void (*)(void *parameter, int waitResult);

// Starts a thread running `continuation(parameter, THREAD_AWAKENED)`; the
// caller gets a reference to it in `newThread` and gives it back with
// thread_deallocate. The thread ends when the continuation returns.
kern_return_t kernel_thread_start(thread_continue_t continuation, void *parameter,
                                  thread_t *newThread);
void thread_deallocate(thread_t thread);
thread_t current_thread();
// A kernel thread ending itself: it returns from its continuation next.
void thread_terminate(thread_t thread);

// Kernel threads that have not returned yet, and a wait until none has.
int kernThreadsRunning();
void kernWaitForThreads();

// Internal to the layer: the signal lock and the work loop a sleeper wakes on.
void kernNotifySleeper(IOWorkLoop *loop);
