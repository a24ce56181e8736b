#pragma once

// What the reader threads of both device paths share: a stop request that
// also ends the reader's waits, and the pause after a failed read, so that a
// device that is gone or failing never makes a reader spin.

#include "os/osal.h"

#include <atomic>
#include <memory>

namespace CCoreSpace {

// Copies a reader thread's name, cut to the longest name a thread keeps.
void copyThreadName(char (&target)[OSal::kMaxNameLength + 1], const char *name);

class ReaderControl
{
public:
    ReaderControl();
    ~ReaderControl();
    ReaderControl(const ReaderControl &) = delete;
    ReaderControl &operator=(const ReaderControl &) = delete;

    bool stopRequested() const { return m_stop.load(); }
    void clearStop() { m_stop = false; }
    // Sets the stop flag and ends a pause in progress.
    void requestStop();

    // After a read that failed with `error` (an errno value): a device that is
    // gone is not read again until stopped; other failures pause for a time
    // that doubles up to half a second; an interrupted or timed-out read goes
    // on at once. A successful read resets the pause.
    void afterReadError(int error);
    void afterReadSuccess() { m_backoffMs = kFirstBackoffMs; }

    // Starts `body` on a thread named `name` and returns once it runs; the
    // body calls begin() first and stopped()->Post() last.
    bool start(OSal::Thread **thread, OSal::ThreadFunction body, void *argument, const char *name);
    // On the reader's thread: lets start() return, and has the reader hand
    // each report on to the driver's reading thread without either
    // preempting the other, nor whatever runs when a report lands.
    void begin();
    // Stops the reader: `interrupt` ends the read it may be waiting in.
    template <typename Interrupt>
    void stop(OSal::Thread *&thread, Interrupt interrupt)
    {
        requestStop();
        interrupt();
        m_stopped->Pend(OSal::kInfinite);
        OSal::OSJoinAndCloseThread(thread);
        thread = nullptr;
    }

    OSal::Semaphore *stopped() const { return m_stopped.get(); }

private:
    static constexpr unsigned int kFirstBackoffMs = 5;
    static constexpr unsigned int kLongestBackoffMs = 500;

    std::atomic<bool> m_stop{false};
    std::unique_ptr<OSal::Semaphore> m_started;
    std::unique_ptr<OSal::Semaphore> m_stopped;
    std::unique_ptr<OSal::Semaphore> m_wake;
    unsigned int m_backoffMs = kFirstBackoffMs;
};

} // namespace CCoreSpace
