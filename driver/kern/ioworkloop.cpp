/*
 * Implements a gate as a depth count and an owning thread, both guarded by a mutex that is held
 * only briefly, so gated code runs without that mutex. Command gates reach the loop through the
 * pointer set when they are added to it, and bracket an action with closing and opening the gate.
 * A sleep gives the gate up and queues a record on the sleeper's own stack; a wake-up marks
 * matching records, and each sleeper retakes the gate before it returns.
 */
#include "ioworkloop.h"

#include <algorithm>

IOWorkLoop *IOWorkLoop::workLoop()
{
    return new IOWorkLoop;
}

IOWorkLoop::~IOWorkLoop() = default;

IOReturn IOWorkLoop::addEventSource(IOEventSource *source)
{
    if (!source)
        return kIOReturnBadArgument;
    std::lock_guard<std::mutex> guard(m_lock);
    // Adding a source twice succeeds without a second retain, so a single removal still balances
    // it.
    if (std::find(m_sources.begin(), m_sources.end(), source) != m_sources.end())
        return kIOReturnSuccess;
    source->retain();
    source->m_workLoop = this;
    m_sources.push_back(source);
    return kIOReturnSuccess;
}

IOReturn IOWorkLoop::removeEventSource(IOEventSource *source)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = std::find(m_sources.begin(), m_sources.end(), source);
        if (it == m_sources.end())
            return kIOReturnBadArgument;
        m_sources.erase(it);
        source->m_workLoop = nullptr;
    }
    // Released after the lock is dropped, since this may be the last reference and run the
    // source's destructor.
    source->release();
    return kIOReturnSuccess;
}

void IOWorkLoop::takeGateLocked(std::unique_lock<std::mutex> &lock, int depth)
{
    if (m_depth != 0) {
        ++m_gateWaiters;
        // The depth is tested again after each wake-up, because another thread may take the gate
        // between the notify and this thread's return from the wait.
        m_gateFree.wait(lock, [&] { return m_depth == 0; });
        --m_gateWaiters;
    }
    m_owner = std::this_thread::get_id();
    m_depth = depth;
}

void IOWorkLoop::giveGateLocked()
{
    m_depth = 0;
    m_owner = std::thread::id();
    if (m_gateWaiters > 0)
        m_gateFree.notify_one();
}

void IOWorkLoop::closeGate()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Without this branch a holder that enters again would wait for itself forever.
    if (m_depth > 0 && m_owner == std::this_thread::get_id()) {
        ++m_depth;
        return;
    }
    takeGateLocked(lock, 1);
}

void IOWorkLoop::openGate()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the outermost exit frees the gate: at depth 2 the first call leaves 1 and the owner
    // stays.
    if (m_depth > 0 && --m_depth == 0)
        giveGateLocked();
}

bool IOWorkLoop::inGate() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_depth > 0 && m_owner == std::this_thread::get_id();
}

int IOWorkLoop::sleepGate(void *event, unsigned interruptible)
{
    uthread *self = current_uthread();
    const bool signals = interruptible != THREAD_UNINT;
    if (signals)
        setSleepingOn(self, this);
    int result;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        Sleeper sleeper{event, false, {}};
        m_sleepers.push_back(&sleeper);
        // The whole depth is given up and later restored: a thread that entered twice sleeps with
        // the gate free, then resumes at depth 2, so its two exits still match.
        const int depth = m_depth;
        giveGateLocked();
        sleeper.changed.wait(
            lock, [&] { return sleeper.woken || (signals && self->signalPending.load()); });
        // A wake-up wins when a signal is pending as well.
        result = sleeper.woken ? THREAD_AWAKENED : THREAD_INTERRUPTED;
        // The record lives on this stack, so it must leave the list before the function returns.
        m_sleepers.remove(&sleeper);
        takeGateLocked(lock, depth);
    }
    if (signals)
        setSleepingOn(self, nullptr);
    return result;
}

void IOWorkLoop::wakeLocked(void *event, bool oneThread)
{
    for (Sleeper *sleeper : m_sleepers) {
        // Skipping sleepers already woken lets two single wake-ups in a row reach two different
        // sleepers, the longest waiting first.
        if (sleeper->event == event && !sleeper->woken) {
            sleeper->woken = true;
            sleeper->changed.notify_one();
            if (oneThread)
                break;
        }
    }
}

void IOWorkLoop::wakeupGate(void *event, bool oneThread)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const std::thread::id self = std::this_thread::get_id();
    // Outside the gate, a holder may be between its check and its sleep:
    // the wake-up waits until the gate is free.
    if (m_depth > 0 && m_owner != self) {
        ++m_gateWaiters;
        m_gateFree.wait(lock, [&] { return m_depth == 0; });
        --m_gateWaiters;
        // Others that wait for the gate are not kept waiting by this one.
        if (m_gateWaiters > 0)
            m_gateFree.notify_one();
    }
    wakeLocked(event, oneThread);
}

void IOWorkLoop::notifySleepers()
{
    // Taking the lock keeps the notify from falling between a sleeper's test of its condition and
    // its wait.
    std::lock_guard<std::mutex> guard(m_lock);
    for (Sleeper *sleeper : m_sleepers)
        sleeper->changed.notify_one();
}

void kernNotifySleeper(IOWorkLoop *loop)
{
    loop->notifySleepers();
}

IOCommandGate *IOCommandGate::commandGate(OSObject *owner, Action action)
{
    return new IOCommandGate(owner, action);
}

IOReturn IOCommandGate::runAction(Action action, void *arg0, void *arg1, void *arg2, void *arg3)
{
    // A null action selects the one given when the gate was made.
    if (!action)
        action = m_action;
    IOWorkLoop *loop = getWorkLoop();
    if (!action || !loop)
        return kIOReturnNotPermitted;
    // The loop lives while a thread is in its gate, also when the gate is
    // taken off it meanwhile.
    loop->retain();
    loop->closeGate();
    const IOReturn result = action(owner(), arg0, arg1, arg2, arg3);
    loop->openGate();
    loop->release();
    return result;
}

IOReturn IOCommandGate::commandSleep(void *event, UInt32 interruptible)
{
    IOWorkLoop *loop = getWorkLoop();
    if (!loop || !loop->inGate())
        return kIOReturnNotPermitted;
    return loop->sleepGate(event, interruptible);
}

void IOCommandGate::commandWakeup(void *event, bool oneThread)
{
    IOWorkLoop *loop = getWorkLoop();
    if (!loop)
        return;
    loop->retain();
    loop->wakeupGate(event, oneThread);
    loop->release();
}
