/*
 * Starts a reader thread, paces its retries and wakes it to stop; m_stop alone says that it should
 * end, while m_wake merely cuts a pause short.
 */
#include "readerthread.h"

#include <algorithm>
#include <cerrno>

#include <cstdio>

namespace CCoreSpace {

void copyThreadName(char (&target)[OSal::kMaxNameLength + 1], const char *name)
{
    std::snprintf(target, sizeof target, "%s", name ? name : "");
}

ReaderControl::ReaderControl()
    : m_started(OSal::Semaphore::Create())
    , m_stopped(OSal::Semaphore::Create())
    , m_wake(OSal::Semaphore::Create())
{}

ReaderControl::~ReaderControl() = default;

void ReaderControl::requestStop()
{
    // Set before the post, so a reader woken by it already sees the request.
    m_stop = true;
    m_wake->Post();
}

bool ReaderControl::start(OSal::Thread **thread, OSal::ThreadFunction body, void *argument,
                          const char *name)
{
    clearStop();
    *thread = OSal::OSCreateThread(body, argument, name);
    if (!*thread)
        return false;
    m_started->Pend(OSal::kInfinite);
    return true;
}

void ReaderControl::begin()
{
    m_started->Post();
    OSal::OSYieldToWaker();
}

void ReaderControl::afterReadError(int error)
{
    if (m_stop.load())
        return;
    switch (error) {
    case EINTR:
    case ETIMEDOUT:
    case EAGAIN:
        return;
    case ENODEV:
    case ENXIO:
        // The loop keeps a stale wake from ending this wait.
        while (!m_stop.load())
            m_wake->Pend(OSal::kInfinite);
        return;
    default:
        m_wake->Pend(m_backoffMs);
        // Pauses run 5, 10, 20 and so on to 320, then 500 instead of 640.
        m_backoffMs = std::min(m_backoffMs * 2, kLongestBackoffMs);
        return;
    }
}

} // namespace CCoreSpace
