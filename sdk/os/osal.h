#pragma once

// The SDK's only door to the operating system: a millisecond tick count,
// named joinable threads, mutexes and binary semaphores with time-outs, and
// timer queues whose timers call back on a fixed grid on a thread of their own.
//
// Every time-out and every timer deadline is measured on the monotonic clock,
// so a change of the wall clock never makes a wait end early or late, and a
// timer never fires in a burst or stalls because the wall clock jumped.
// Failures are thrown as plain texts (const char *).

#include <cstdint>

namespace CCoreSpace {

class TIMER_QUEUE_HANDLE;
class TIMER_QUEUE_COLLECTION;

class OSal
{
public:
    // Wait without limit.
    static constexpr unsigned int kInfinite = 0xFFFFFFFFu;

    class Mutex
    {
    public:
        virtual ~Mutex() = default;
        virtual bool Lock(unsigned int timeoutMs) = 0;
        virtual bool Unlock() = 0;

        // An error-checking mutex: a second lock by the holder fails.
        static Mutex *Create();
        // A mutex the holding thread may lock again (and must unlock as often);
        // for objects whose locked operations call other locked operations.
        static Mutex *CreateNesting();
    };

    class Semaphore
    {
    public:
        virtual ~Semaphore() = default;
        virtual bool Post() = 0;
        virtual bool Pend(unsigned int timeoutMs) = 0;

        static Semaphore *Create();
    };

    // Base of every stateful SDK object: owns one mutex.
    class LockableObject
    {
    public:
        LockableObject() = default;
        LockableObject(const LockableObject &) = delete;
        LockableObject &operator=(const LockableObject &) = delete;
        virtual ~LockableObject();
        // Creates the mutex when there is none yet; true when it exists.
        virtual bool init();

        Mutex *mutex() const { return m_mutex; }

    protected:
        // For constructors of derived classes: creates the mutex or throws
        // "Error initializing LockableObject".
        void requireMutex();
        void requireNestingMutex();

        Mutex *m_mutex = nullptr;
    };

    // The clock that timers run on: milliseconds since the tick reference,
    // and a wait for the timer's stop request. Tests put a simulated clock
    // here; the default is the monotonic clock and a timed semaphore wait.
    class TimerClock
    {
    public:
        virtual ~TimerClock() = default;
        virtual uint64_t NowMs() = 0;
        // Waits up to `ms` for `stop` to be posted; true when it was posted.
        virtual bool WaitForStop(Semaphore *stop, unsigned int ms) = 0;
    };

    struct Thread;
    typedef void (*ThreadFunction)(void *argument);
    typedef void (*TimerCallback)(void *context);

    static constexpr int kMaxNameLength = 29;

    // 32-bit milliseconds since the whole second in which the reference was
    // taken; wraps at 2^32.
    static uint32_t GetTickCount();
    // The same count without the 32-bit wrap, for deadlines.
    static uint64_t GetTickCount64();
    // The count between a reference and a later reading of the monotonic
    // clock (seconds, nanoseconds).
    static uint64_t TicksBetween(int64_t refSeconds, int64_t nowSeconds, long nowNanoseconds);

    static Thread *OSCreateThread(ThreadFunction function, void *argument, const char *name);
    static void OSJoinAndCloseThread(Thread *thread);
    // The threads OSCreateThread started that OSJoinAndCloseThread has not
    // yet joined, in the whole process.
    static int OSUnjoinedThreads();
    static const char *ThreadName(const Thread *thread);
    // For a thread that works off what another thread queued for it: once
    // woken it waits for the processor instead of preempting the thread that
    // woke it, which then goes back to sleep first. That saves two switches
    // per hand-over where both share a processor. False when the system
    // does not allow it; the thread then runs as before.
    static bool OSYieldToWaker();
    // A full fence on every thread of the process, for an ordering that one
    // side needs seldom and the other on every call: when OSProcessFence
    // returns, every other thread has passed a fence since it was called, so
    // each of its memory accesses is either visible to the caller's later
    // loads or comes after, and sees, all the caller stored before the call.
    // The other side then needs no more than a compiler barrier.
    // OSEnableProcessFence sets it up for the process and is called once;
    // false where the system has no such fence (or kNoProcessFence is set
    // in the environment): OSProcessFence must then not be called.
    static constexpr const char *kNoProcessFence = "KYRONA_NO_PROCESS_FENCE";
    static bool OSEnableProcessFence();
    static void OSProcessFence();

    static TIMER_QUEUE_COLLECTION *CreateTimerQueue();
    // A queue whose timers run on `clock` (not owned; must outlive the queue).
    static TIMER_QUEUE_COLLECTION *CreateTimerQueue(TimerClock *clock);
    static int DeleteTimerQueue(TIMER_QUEUE_COLLECTION *queue);
    static bool CreateTimerQueueTimer(TIMER_QUEUE_COLLECTION **out, TIMER_QUEUE_COLLECTION *queue,
                                      TimerCallback callback, void *context, unsigned int dueTime,
                                      unsigned int periodMs, unsigned int flags, const char *name);

    static TimerClock *MonotonicClock();

    // The SDK's one instance; built when the program loads, which also takes
    // the tick reference.
    static OSal &Instance();

    void *m_reserved = nullptr;
    // What a driver's device handle holds while no device is open.
    void *m_noDevice = nullptr;

private:
    OSal();
};

// The POSIX implementation of OSal::Mutex (the name is the one the SDK's
// callers know).
class DarwinMutex : public OSal::Mutex
{
public:
    enum Kind
    {
        ErrorChecking,
        Nesting
    };
    explicit DarwinMutex(Kind kind = ErrorChecking);
    ~DarwinMutex() override;
    DarwinMutex(const DarwinMutex &) = delete;
    DarwinMutex &operator=(const DarwinMutex &) = delete;

    bool Lock(unsigned int timeoutMs) override;
    bool Unlock() override;
    // 0 when the mutex was got, else the failure code of the last try.
    int timedLock(unsigned int timeoutMs);

private:
    struct Impl;
    Impl *m_impl;
};

class DarwinSemaphore : public OSal::Semaphore
{
public:
    DarwinSemaphore();
    ~DarwinSemaphore() override;
    DarwinSemaphore(const DarwinSemaphore &) = delete;
    DarwinSemaphore &operator=(const DarwinSemaphore &) = delete;

    bool Post() override;
    bool Pend(unsigned int timeoutMs) override;

private:
    struct Impl;
    Impl *m_impl;
};

// Holds a LockableObject's mutex for one scope.
class OSLocker
{
public:
    explicit OSLocker(OSal::Mutex *mutex)
        : m_mutex(mutex)
    {
        m_locked = m_mutex && m_mutex->Lock(OSal::kInfinite);
    }
    ~OSLocker()
    {
        if (m_locked)
            m_mutex->Unlock();
    }
    OSLocker(const OSLocker &) = delete;
    OSLocker &operator=(const OSLocker &) = delete;
    bool isLocked() const { return m_locked; }

private:
    OSal::Mutex *m_mutex;
    bool m_locked;
};

class OSDevice : public OSal::LockableObject
{
public:
    OSDevice();
    void *m_device = nullptr;
};

// One periodic timer with its own thread.
class TIMER_QUEUE_HANDLE : public OSal::LockableObject
{
public:
    TIMER_QUEUE_HANDLE(const char *name, OSal::TimerClock *clock);
    ~TIMER_QUEUE_HANDLE() override;
    using OSal::LockableObject::init;
    virtual bool init(OSal::TimerCallback callback, unsigned int periodMs, void *context);

    const char *name() const { return m_name; }

private:
    static void TimerThread(void *self);
    void run();
    bool stopRequested();

    char m_name[OSal::kMaxNameLength + 1] = {};
    bool m_stop = false;
    OSal::Thread *m_thread = nullptr;
    OSal::Semaphore *m_startSemaphore = nullptr;
    OSal::Semaphore *m_stopSemaphore = nullptr;
    OSal::TimerCallback m_callback = nullptr;
    unsigned int m_periodMs = 0;
    void *m_context = nullptr;
    OSal::TimerClock *m_clock;
};

class TIMER_QUEUE_COLLECTION : public OSal::LockableObject
{
public:
    explicit TIMER_QUEUE_COLLECTION(OSal::TimerClock *clock);
    ~TIMER_QUEUE_COLLECTION() override;

    struct Entry
    {
        Entry *next;
        Entry *previous;
        TIMER_QUEUE_HANDLE *timer;
        TIMER_QUEUE_COLLECTION *queue;
    };

    OSal::TimerClock *clock() const { return m_clock; }
    void link(TIMER_QUEUE_HANDLE *timer);

private:
    Entry *m_head = nullptr;
    OSal::TimerClock *m_clock;
};

} // namespace CCoreSpace
