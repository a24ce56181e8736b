/*
 * Passes fixed-size records from one thread to another through a ring buffer. Post stores a record
 * under the mutex and then signals the semaphore; Pend looks in the ring first and sleeps on the
 * semaphore only when it is empty. The ring's count decides whether there is a record, and the
 * semaphore is no more than a hint to look again.
 */
#pragma once

#include "os/osal.h"

#include <signal.h>

#include <cstring>

namespace CCoreSpace {

class ABSTRACT_OS_QUEUE
{
public:
    virtual ~ABSTRACT_OS_QUEUE() = default;
};

// A fixed queue of `Slots` records between one producer and one consumer.
// Posting copies the record and never allocates; a full queue drops it.
template <typename Record, int Slots = 128>
class OSQUEUE : public virtual OSal::LockableObject, public ABSTRACT_OS_QUEUE
{
public:
    OSQUEUE()
    {
        if (!init())
            throw "Error initializing LockableObject";
    }
    ~OSQUEUE() override { delete m_semaphore; }

    // Calling it again keeps the semaphore and empties the queue. Slots are cleared and copied as
    // raw memory, so Record must be a plain data type.
    bool init() override
    {
        if (!OSal::LockableObject::init())
            return false;
        if (!m_semaphore) {
            try {
                m_semaphore = OSal::Semaphore::Create();
            } catch (const char *) {
                return false;
            }
        }
        m_read = m_write = m_count = 0;
        std::memset(m_slots, 0, sizeof m_slots);
        return true;
    }

    bool Post(const Record &record)
    {
        bool stored = false;
        {
            OSLocker lock(m_mutex);
            if (m_count < Slots) {
                m_slots[m_write] = record;
                m_write = (m_write + 1) % Slots;
                ++m_count;
                stored = true;
            }
        }
        // Signalled after the lock is released, so the woken reader does not run straight into a
        // mutex still held here.
        m_semaphore->Post();
        return stored;
    }

    // 0 with a record in `out`, 1 when `timeoutMs` passed first. The wait as a
    // whole never exceeds the time-out, however often the semaphore wakes.
    int Pend(unsigned int timeoutMs, Record *out, int signalNumber = -1)
    {
        std::memset(static_cast<void *>(out), 0, sizeof(Record));
        // With a start at tick 1000 and a time-out of 100 the deadline is 1100; a wake at 1040
        // that finds nothing waits only 60 more. A time-out of 0 just looks once.
        const uint64_t deadline = OSal::GetTickCount64() + timeoutMs;
        for (;;) {
            // The semaphore is binary, so several posts may end in a single wake; looking before
            // each sleep finds the records that had no wake of their own.
            if (take(out, signalNumber))
                return 0;
            unsigned int wait = OSal::kInfinite;
            if (timeoutMs != OSal::kInfinite) {
                const uint64_t now = OSal::GetTickCount64();
                if (now >= deadline)
                    return 1;
                wait = unsigned(deadline - now);
            }
            // One last look, as a record may have landed just when the wait ran out.
            if (!m_semaphore->Pend(wait) && timeoutMs != OSal::kInfinite)
                return take(out, signalNumber) ? 0 : 1;
        }
    }

    int count() const
    {
        OSLocker lock(m_mutex);
        return m_count;
    }

private:
    bool take(Record *out, int signalNumber)
    {
        sigset_t blocked;
        sigset_t previous;
        // Signals 1 to 32 can be held off on this thread while it has the mutex, so their handler
        // cannot interrupt the removal here; the default of -1 leaves the mask alone.
        const bool block = signalNumber > 0 && signalNumber <= 32;
        if (block) {
            sigemptyset(&blocked);
            sigaddset(&blocked, signalNumber);
            pthread_sigmask(SIG_BLOCK, &blocked, &previous);
        }
        bool got = false;
        {
            OSLocker lock(m_mutex);
            if (m_count > 0) {
                *out = m_slots[m_read];
                m_read = (m_read + 1) % Slots;
                --m_count;
                got = true;
            }
        }
        if (block)
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return got;
    }

    OSal::Semaphore *m_semaphore = nullptr;
    int m_read = 0;
    int m_write = 0;
    // Tells a full ring from an empty one, since m_read equals m_write in both cases.
    int m_count = 0;
    Record m_slots[Slots];
};

} // namespace CCoreSpace
