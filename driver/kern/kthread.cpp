/*
 * Runs each kernel thread as a detached std::thread with a reference-counted record, and posts the
 * signals that interrupt sleepers. gThreadsRunning, under gThreadsLock, counts the threads until
 * they end, and kernWaitForThreads waits for 0. gSignalLock makes posting a signal and recording a
 * sleep exclude each other.
 */
#include "kthread.h"

#include "ioworkloop.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>

struct thread
{
    std::atomic<int> references{2}; // the creator's and the running thread's own
    std::atomic<bool> terminated{false};
};

namespace {

std::mutex gSignalLock;
std::mutex gThreadsLock;
std::condition_variable gThreadsChanged;
int gThreadsRunning = 0;
thread_local thread_t tCurrent = nullptr;

void dropReference(thread_t t)
{
    if (t && t->references.fetch_sub(1) == 1)
        delete t;
}

} // namespace

uthread *current_uthread()
{
    thread_local uthread self;
    return &self;
}

void uthread_signal(uthread *target)
{
    // Held until the notify is done, so setSleepingOn cannot change the loop meanwhile; the flag
    // is set first so that the woken thread finds it.
    std::lock_guard<std::mutex> guard(gSignalLock);
    target->signalPending = true;
    if (IOWorkLoop *loop = target->sleepingOn.load())
        kernNotifySleeper(loop);
}

void uthread_clear_signal(uthread *target)
{
    std::lock_guard<std::mutex> guard(gSignalLock);
    target->signalPending = false;
}

void IOWorkLoop::setSleepingOn(uthread *sleeper, IOWorkLoop *loop)
{
    std::lock_guard<std::mutex> guard(gSignalLock);
    sleeper->sleepingOn = loop;
}

kern_return_t kernel_thread_start(thread_continue_t continuation, void *parameter,
                                  thread_t *newThread)
{
    if (!continuation || kernTakeThreadStartFault())
        return KERN_RESOURCE_SHORTAGE;
    auto *t = new thread;
    {
        std::lock_guard<std::mutex> guard(gThreadsLock);
        // Counted before the thread exists, so a wait that starts right after this call cannot see
        // 0 too early.
        ++gThreadsRunning;
    }
    std::thread([t, continuation, parameter] {
        pthread_setname_np(pthread_self(), "kernel_thread");
        tCurrent = t;
        continuation(parameter, THREAD_AWAKENED);
        tCurrent = nullptr;
        dropReference(t);
        std::lock_guard<std::mutex> guard(gThreadsLock);
        --gThreadsRunning;
        gThreadsChanged.notify_all();
    }).detach();
    // With no newThread the creator's reference is dropped here; the later of the two drops
    // deletes the record.
    if (newThread)
        *newThread = t;
    else
        dropReference(t);
    return KERN_SUCCESS;
}

void thread_deallocate(thread_t t)
{
    dropReference(t);
}

thread_t current_thread()
{
    return tCurrent;
}

void thread_terminate(thread_t t)
{
    if (t)
        t->terminated = true;
}

int kernThreadsRunning()
{
    std::lock_guard<std::mutex> guard(gThreadsLock);
    return gThreadsRunning;
}

void kernWaitForThreads()
{
    std::unique_lock<std::mutex> lock(gThreadsLock);
    gThreadsChanged.wait(lock, [] { return gThreadsRunning == 0; });
}
