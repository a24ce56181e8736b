#pragma once

// The work loop of a provider and the command gates on it. A gate admits one
// thread at a time (the holder may enter again); a thread in the gate may
// sleep on an event address, giving the gate up until a wake-up on that
// address (or, for an interruptible sleep, a signal) ends the sleep.
//
// A wake-up from outside the gate waits while another thread holds the
// gate, so it can never fall between a gated check of a condition and the
// sleep that follows it. Each sleeper is woken alone, only by what it sleeps
// for.

#include "kthread.h"
#include "osobject.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class IOEventSource;

class IOWorkLoop : public OSObject
{
public:
    static IOWorkLoop *workLoop();

    IOReturn addEventSource(IOEventSource *source);
    IOReturn removeEventSource(IOEventSource *source);

    void closeGate();
    void openGate();
    bool inGate() const;
    // Called in the gate. THREAD_AWAKENED or THREAD_INTERRUPTED.
    int sleepGate(void *event, unsigned interruptible);
    void wakeupGate(void *event, bool oneThread);

    // Internal to the layer.
    void notifySleepers();
    static void setSleepingOn(uthread *sleeper, IOWorkLoop *loop);

protected:
    IOWorkLoop() = default;
    ~IOWorkLoop() override;

private:
    struct Sleeper
    {
        void *event;
        bool woken;
        std::condition_variable changed; // only this sleeper waits on it
    };

    // Under m_lock: takes the gate for this thread, waiting while another
    // holds it; gives it up, waking one thread that waits for it.
    void takeGateLocked(std::unique_lock<std::mutex> &lock, int depth);
    void giveGateLocked();
    void wakeLocked(void *event, bool oneThread);

    mutable std::mutex m_lock;
    std::condition_variable m_gateFree;
    int m_gateWaiters = 0;
    std::thread::id m_owner;
    int m_depth = 0;
    std::list<Sleeper *> m_sleepers;
    std::vector<IOEventSource *> m_sources;
};

class IOEventSource : public OSObject
{
public:
    IOWorkLoop *getWorkLoop() const { return m_workLoop.load(); }
    OSObject *owner() const { return m_owner; }

protected:
    explicit IOEventSource(OSObject *owner)
        : m_owner(owner)
    {}

private:
    friend class IOWorkLoop;
    OSObject *m_owner;
    std::atomic<IOWorkLoop *> m_workLoop{nullptr};
};

class IOCommandGate : public IOEventSource
{
public:
    using Action = IOReturn (*)(OSObject *owner, void *arg0, void *arg1, void *arg2, void *arg3);

    static IOCommandGate *commandGate(OSObject *owner, Action action = nullptr);

    // Runs `action` in the gate, on the calling thread.
    IOReturn runAction(Action action, void *arg0 = nullptr, void *arg1 = nullptr,
                       void *arg2 = nullptr, void *arg3 = nullptr);
    // In the gate only: THREAD_AWAKENED after a wake-up on `event`,
    // THREAD_INTERRUPTED when an interruptible sleep met a signal.
    IOReturn commandSleep(void *event, UInt32 interruptible = THREAD_ABORTSAFE);
    void commandWakeup(void *event, bool oneThread = false);

protected:
    IOCommandGate(OSObject *owner, Action action)
        : IOEventSource(owner)
        , m_action(action)
    {}

private:
    Action m_action;
};

constexpr IOReturn kIOReturnNotPermitted = int(0xE00002E2u);
