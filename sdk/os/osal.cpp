/*
 * Builds tick counts, threads, mutexes, a one-flag semaphore and periodic timers on pthreads and
 * the monotonic clock. The timers join the other parts together: a queue links timer records, and
 * each record has a thread that sleeps on a stop semaphore until its next deadline and then runs
 * the callback. Deleting the queue sets each timer's stop flag, posts that semaphore and joins the
 * thread. A mutex or semaphore that cannot be built throws a string literal, which the init
 * functions and CreateTimerQueueTimer turn into false. OSEnableProcessFence must have returned
 * true before OSProcessFence is used.
 */
#include "osal.h"

#include <pthread.h>
#include <sched.h>

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <unistd.h>

namespace CCoreSpace {

namespace {

timespec monotonicNow()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// The tick reference: taken once, never changed. A function-local static so
// that it is ready even for objects constructed before this file's statics.
int64_t tickReferenceSeconds()
{
    static const int64_t reference = monotonicNow().tv_sec;
    return reference;
}

timespec deadlineAfter(unsigned int timeoutMs)
{
    timespec deadline = monotonicNow();
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    // 1500 ms after a time with 700000000 ns gives 1200000000 ns, which carries into 2 s and
    // 200000000 ns. The sum stays below two seconds, so one carry is enough. Without it
    // pthread_cond_timedwait would return EINVAL at once and the loop in Pend would spin.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

class MonotonicTimerClock : public OSal::TimerClock
{
public:
    uint64_t NowMs() override { return OSal::GetTickCount64(); }
    bool WaitForStop(OSal::Semaphore *stop, unsigned int ms) override { return stop->Pend(ms); }
};

// Visible in debuggers and top; the system keeps at most 15 characters.
void showThreadName(pthread_t thread, const char *name)
{
    // pthread_setname_np refuses a longer name instead of cutting it, so it is cut here. An empty
    // name leaves the thread's current one in place.
    char shortName[16];
    std::snprintf(shortName, sizeof shortName, "%.15s", name);
    if (shortName[0])
        pthread_setname_np(thread, shortName);
}

void copyName(char *target, const char *name)
{
    std::strncpy(target, name ? name : "", OSal::kMaxNameLength);
    // strncpy writes no terminator when the name fills the limit, so `target` needs kMaxNameLength
    // + 1 characters.
    target[OSal::kMaxNameLength] = '\0';
}

} // namespace

// ---- tick count -------------------------------------------------------------

uint64_t OSal::TicksBetween(int64_t refSeconds, int64_t nowSeconds, long nowNanoseconds)
{
    // With a reference of 100 s and a time of 102 s and 345678901 ns this gives 2 * 1000 + 345 =
    // 2345. The reference is in whole seconds, so the count may start anywhere from 0 to 999.
    return uint64_t(nowSeconds - refSeconds) * 1000u + uint64_t(nowNanoseconds / 1000000L);
}

uint64_t OSal::GetTickCount64()
{
    const int64_t reference = tickReferenceSeconds();
    const timespec now = monotonicNow();
    return TicksBetween(reference, now.tv_sec, now.tv_nsec);
}

uint32_t OSal::GetTickCount()
{
    // The low 32 bits wrap to 0 after about 49.7 days, so callers should compare ticks by unsigned
    // difference.
    return uint32_t(GetTickCount64());
}

OSal::OSal()
{
    tickReferenceSeconds();
}

OSal &OSal::Instance()
{
    static OSal instance;
    return instance;
}

namespace {
// Built when the program loads, as the SDK's static instance always was.
[[maybe_unused]] OSal &g_loadTimeInstance = OSal::Instance();
} // namespace

OSal::TimerClock *OSal::MonotonicClock()
{
    // One stateless clock serves all timers that were given none; it must not be deleted.
    static MonotonicTimerClock clock;
    return &clock;
}

// ---- threads ----------------------------------------------------------------

struct OSal::Thread
{
    // The function and argument are set before pthread_create, so the new thread can read them
    // without a lock.
    ThreadFunction function = nullptr;
    void *argument = nullptr;
    pthread_t thread{};
    pthread_attr_t attributes{};
    char name[kMaxNameLength + 1] = {};
};

namespace {
// A thread that has already returned still counts here until it is joined.
std::atomic<int> unjoinedThreads{0};

void *threadEntry(void *record)
{
    auto *thread = static_cast<OSal::Thread *>(record);
    thread->function(thread->argument);
    return nullptr;
}
} // namespace

OSal::Thread *OSal::OSCreateThread(ThreadFunction function, void *argument, const char *name)
{
    auto *thread = new (std::nothrow) Thread;
    if (!thread)
        return nullptr;
    thread->function = function;
    thread->argument = argument;
    copyName(thread->name, name);
    if (pthread_attr_init(&thread->attributes) != 0) {
        delete thread;
        return nullptr;
    }
    if (pthread_create(&thread->thread, &thread->attributes, threadEntry, thread) != 0) {
        pthread_attr_destroy(&thread->attributes);
        delete thread;
        return nullptr;
    }
    ++unjoinedThreads;
    // The thread may already have ended here, but its handle stays valid until the join.
    showThreadName(thread->thread, thread->name);
    return thread;
}

// Waits without limit, so the caller must first make the thread's function return. The record is
// freed after the join because threadEntry reads it; the pointer must not be used again, and a
// thread must not pass its own record.
void OSal::OSJoinAndCloseThread(Thread *thread)
{
    if (!thread)
        return;
    pthread_join(thread->thread, nullptr);
    --unjoinedThreads;
    pthread_attr_destroy(&thread->attributes);
    delete thread;
}

int OSal::OSUnjoinedThreads()
{
    return unjoinedThreads.load();
}

const char *OSal::ThreadName(const Thread *thread)
{
    return thread ? thread->name : "";
}

bool OSal::OSYieldToWaker()
{
    // A batch thread keeps its share of the processor but never preempts on
    // wake-up; unprivileged threads may choose it.
    sched_param parameters{};
    // SCHED_BATCH accepts only priority 0, and a pid of 0 means the calling thread.
    parameters.sched_priority = 0;
    return sched_setscheduler(0, SCHED_BATCH, &parameters) == 0;
}

#if defined(__linux__) && defined(__NR_membarrier)
namespace {

long membarrier(int command)
{
    return syscall(__NR_membarrier, command, 0, 0);
}

} // namespace
#endif

bool OSal::OSEnableProcessFence()
{
    // An empty value counts as not set; any other text switches the fence off.
    const char *refused = std::getenv(kNoProcessFence);
    if (refused && *refused)
        return false;
#if defined(__linux__) && defined(__NR_membarrier)
    // The expedited barrier interrupts only the processors that run a thread
    // of this process, once the process is registered for it. A container's
    // system call filter may refuse any of the steps.
    const long offered = membarrier(MEMBARRIER_CMD_QUERY);
    const long needed =
        MEMBARRIER_CMD_PRIVATE_EXPEDITED | MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED;
    // The sign is tested first because a failed query gives -1, whose bits would all match the
    // mask. Registration has to come before the first barrier, which the kernel otherwise refuses.
    // That trial barrier is what OSProcessFence later relies on.
    return offered >= 0 && (offered & needed) == needed &&
           membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
           membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
#else
    return false;
#endif
}

// Call this only after OSEnableProcessFence returned true; where the barrier is unavailable it
// ends the process.
void OSal::OSProcessFence()
{
#if defined(__linux__) && defined(__NR_membarrier)
    // It has worked once for the registered process and has no reason to
    // fail since; going on without it would leave the other side unordered.
    if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
        return;
#endif
    std::abort();
}

// ---- mutex ------------------------------------------------------------------

struct DarwinMutex::Impl
{
    pthread_mutexattr_t attributes;
    pthread_mutex_t mutex;
};

DarwinMutex::DarwinMutex(Kind kind)
{
    m_impl = new (std::nothrow) Impl;
    if (!m_impl)
        throw "allocation error in DarwinMutex::DarwinMutex\n";
    pthread_mutexattr_init(&m_impl->attributes);
    // With the error-checking kind, a second Lock without time limit by the owner returns false
    // instead of hanging. The nesting kind counts it, and needs one Unlock for each Lock.
    pthread_mutexattr_settype(&m_impl->attributes,
                              kind == Nesting ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ERRORCHECK);
    if (pthread_mutex_init(&m_impl->mutex, &m_impl->attributes) != 0) {
        pthread_mutexattr_destroy(&m_impl->attributes);
        delete m_impl;
        throw "Error initializing mutex";
    }
}

DarwinMutex::~DarwinMutex()
{
    pthread_mutex_destroy(&m_impl->mutex);
    pthread_mutexattr_destroy(&m_impl->attributes);
    delete m_impl;
}

bool DarwinMutex::Lock(unsigned int timeoutMs)
{
    if (timeoutMs == OSal::kInfinite)
        return pthread_mutex_lock(&m_impl->mutex) == 0;
    return timedLock(timeoutMs) == 0;
}

// False when the calling thread does not hold the mutex, which both kinds check.
bool DarwinMutex::Unlock()
{
    return pthread_mutex_unlock(&m_impl->mutex) == 0;
}

// Polls instead of sleeping on the mutex. A free mutex is taken at once; a busy one is tried again
// about every 25 ms. A limit of 60 ms gives tries near 0, 25 and 50 ms and failure near 75 ms, and
// a limit of 0 still sleeps once before failing.
int DarwinMutex::timedLock(unsigned int timeoutMs)
{
    const uint64_t start = OSal::GetTickCount64();
    for (;;) {
        const int result = pthread_mutex_trylock(&m_impl->mutex);
        if (result == 0)
            return 0;
        usleep(25000);
        // Signed arithmetic lets an overrun show as a negative number instead of a huge unsigned
        // one.
        const int64_t remaining = int64_t(timeoutMs) - int64_t(OSal::GetTickCount64() - start);
        if (remaining < 0)
            return result;
    }
}

OSal::Mutex *OSal::Mutex::Create()
{
    return new DarwinMutex(DarwinMutex::ErrorChecking);
}

OSal::Mutex *OSal::Mutex::CreateNesting()
{
    return new DarwinMutex(DarwinMutex::Nesting);
}

// ---- semaphore --------------------------------------------------------------

struct DarwinSemaphore::Impl
{
    // This is a flag and not a count: two posts before a Pend release only one waiter.
    bool signalled = false;
    pthread_mutex_t mutex;
    pthread_cond_t condition;
};

DarwinSemaphore::DarwinSemaphore()
{
    m_impl = new (std::nothrow) Impl;
    if (!m_impl)
        throw "Allocation error in DarwinSemaphore constructor";
    if (pthread_mutex_init(&m_impl->mutex, nullptr) != 0) {
        delete m_impl;
        throw "Error initializing semaphore";
    }
    pthread_condattr_t attributes;
    bool ok = pthread_condattr_init(&attributes) == 0;
    // deadlineAfter measures on the monotonic clock, so the condition must use it too; by default
    // it would compare the deadline with the wall clock.
    ok = ok && pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0;
    ok = ok && pthread_cond_init(&m_impl->condition, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
    if (!ok) {
        pthread_mutex_destroy(&m_impl->mutex);
        delete m_impl;
        throw "Error initializing semaphore";
    }
}

DarwinSemaphore::~DarwinSemaphore()
{
    pthread_cond_destroy(&m_impl->condition);
    pthread_mutex_destroy(&m_impl->mutex);
    delete m_impl;
}

bool DarwinSemaphore::Post()
{
    pthread_mutex_lock(&m_impl->mutex);
    // Setting the flag under the mutex means a waiter cannot miss the post between testing the
    // flag and going to sleep.
    m_impl->signalled = true;
    const bool woken = pthread_cond_signal(&m_impl->condition) == 0;
    pthread_mutex_unlock(&m_impl->mutex);
    return woken;
}

bool DarwinSemaphore::Pend(unsigned int timeoutMs)
{
    pthread_mutex_t *raw = &m_impl->mutex;
    pthread_mutex_lock(raw);
    // Only a post ends the wait early: a wake-up that finds the flag clear
    // (spurious, or taken by another waiter) waits again until the deadline.
    if (timeoutMs == OSal::kInfinite) {
        while (!m_impl->signalled)
            pthread_cond_wait(&m_impl->condition, raw);
    } else {
        // Computed once before the loop, so repeated wake-ups do not lengthen the wait.
        const timespec deadline = deadlineAfter(timeoutMs);
        while (!m_impl->signalled) {
            if (pthread_cond_timedwait(&m_impl->condition, raw, &deadline) == ETIMEDOUT)
                break;
        }
    }
    // The flag decides even after a time-out, so a post that arrives just then still counts.
    // Clearing it uses up the post.
    const bool got = m_impl->signalled;
    m_impl->signalled = false;
    pthread_mutex_unlock(raw);
    return got;
}

OSal::Semaphore *OSal::Semaphore::Create()
{
    return new DarwinSemaphore;
}

// ---- lockable objects -------------------------------------------------------

OSal::LockableObject::~LockableObject()
{
    delete m_mutex;
}

bool OSal::LockableObject::init()
{
    // An existing mutex is kept, whichever kind it is. Nothing guards this test, so it belongs
    // before the object is shared between threads.
    if (!m_mutex) {
        try {
            m_mutex = Mutex::Create();
        } catch (const char *) {
            m_mutex = nullptr;
        }
    }
    return m_mutex != nullptr;
}

void OSal::LockableObject::requireMutex()
{
    if (!init())
        throw "Error initializing LockableObject";
}

void OSal::LockableObject::requireNestingMutex()
{
    // The first choice wins: a mutex already made by init() stays and does not become a nesting
    // one.
    if (!m_mutex) {
        try {
            m_mutex = Mutex::CreateNesting();
        } catch (const char *) {
            throw "Error initializing LockableObject";
        }
    }
}

OSDevice::OSDevice()
{
    requireMutex();
}

// ---- timers -----------------------------------------------------------------

TIMER_QUEUE_HANDLE::TIMER_QUEUE_HANDLE(const char *name, OSal::TimerClock *clock)
    : m_clock(clock ? clock : OSal::MonotonicClock())
{
    copyName(m_name, name);
}

// The flag is set before the post, so the woken thread finds it. The semaphores are deleted after
// the join because the thread uses both. A running callback is waited for, so the timer must not
// be destroyed from its own callback, nor while holding a lock the callback needs.
TIMER_QUEUE_HANDLE::~TIMER_QUEUE_HANDLE()
{
    if (m_thread) {
        {
            OSLocker lock(m_mutex);
            m_stop = true;
        }
        m_stopSemaphore->Post();
        OSal::OSJoinAndCloseThread(m_thread);
        m_thread = nullptr;
    }
    delete m_startSemaphore;
    delete m_stopSemaphore;
}

bool TIMER_QUEUE_HANDLE::init(OSal::TimerCallback callback, unsigned int periodMs, void *context)
{
    // A period of 0 would divide by zero in run(). The inherited init() creates the mutex that
    // stopRequested takes.
    if (!init() || !callback || periodMs == 0)
        return false;
    m_callback = callback;
    m_periodMs = periodMs;
    m_context = context;
    m_stop = false;
    try {
        m_startSemaphore = OSal::Semaphore::Create();
        m_stopSemaphore = OSal::Semaphore::Create();
    } catch (const char *) {
        return false;
    }
    m_thread = OSal::OSCreateThread(&TIMER_QUEUE_HANDLE::TimerThread, this, "TIMER_CALLBACK_FN");
    if (!m_thread)
        return false;
    // The record keeps the common name; the system shows which timer it is.
    showThreadName(m_thread->thread, m_name);
    // run() posts this first, so success means that the thread is really running.
    m_startSemaphore->Pend(OSal::kInfinite);
    return true;
}

void TIMER_QUEUE_HANDLE::TimerThread(void *self)
{
    static_cast<TIMER_QUEUE_HANDLE *>(self)->run();
}

bool TIMER_QUEUE_HANDLE::stopRequested()
{
    OSLocker lock(m_mutex);
    return m_stop;
}

void TIMER_QUEUE_HANDLE::run()
{
    m_startSemaphore->Post();
    // Deadlines are kept in 64 bits, so the 32-bit tick wrap is invisible here.
    const uint64_t period = m_periodMs;
    // Rounds up to a multiple of the period. With a period of 100 and a start at 250 the base is
    // 300 and the first deadline 400, so the first call comes more than one and at most two
    // periods after the start.
    const uint64_t base = ((m_clock->NowMs() + period) / period) * period;
    if (stopRequested())
        return;
    uint64_t deadline = base + period;
    for (;;) {
        const uint64_t now = m_clock->NowMs();
        if (now >= deadline) {
            // A late timer catches up: one call for every grid point that passed.
            m_callback(m_context);
        } else {
            const uint64_t wait = deadline - now;
            // kInfinite would mean a wait without end, so longer waits are held one below it.
            const bool stopPosted = m_clock->WaitForStop(
                m_stopSemaphore, wait >= OSal::kInfinite ? OSal::kInfinite - 1 : unsigned(wait));
            if (!stopPosted)
                m_callback(m_context);
        }
        // Tested after every call, so a stop also ends a run of late calls early.
        if (stopRequested())
            return;
        // Adding to the old deadline keeps the grid free of drift. With a period of 100, a
        // callback that runs from 400 to 650 is followed at once by the calls for 500 and 600,
        // then by a wait of 50 ms.
        deadline += period;
    }
}

TIMER_QUEUE_COLLECTION::TIMER_QUEUE_COLLECTION(OSal::TimerClock *clock)
    : m_clock(clock ? clock : OSal::MonotonicClock())
{
    requireMutex();
}

TIMER_QUEUE_COLLECTION::~TIMER_QUEUE_COLLECTION()
{
    // The lock is held while each timer's thread is joined, so a callback must not add a timer to
    // this queue during deletion.
    OSLocker lock(m_mutex);
    while (m_head) {
        Entry *entry = m_head;
        m_head = entry->next;
        delete entry->timer;
        delete entry;
    }
}

void TIMER_QUEUE_COLLECTION::link(TIMER_QUEUE_HANDLE *timer)
{
    // New entries go to the head, so timers are destroyed newest first. From here on the
    // collection owns the timer.
    OSLocker lock(m_mutex);
    auto *entry = new Entry{m_head, nullptr, timer, this};
    if (m_head)
        m_head->previous = entry;
    m_head = entry;
}

TIMER_QUEUE_COLLECTION *OSal::CreateTimerQueue()
{
    return CreateTimerQueue(nullptr);
}

TIMER_QUEUE_COLLECTION *OSal::CreateTimerQueue(TimerClock *clock)
{
    // The clock is borrowed and must outlive the queue. A failure to create the queue's mutex is
    // thrown on to the caller.
    return new TIMER_QUEUE_COLLECTION(clock);
}

// Returns after the timer threads have ended, so the callbacks' contexts may be freed afterwards.
int OSal::DeleteTimerQueue(TIMER_QUEUE_COLLECTION *queue)
{
    delete queue;
    return 0;
}

// The due time and flags have no effect; the period alone sets the first call. `out` receives the
// queue and not the timer, which therefore lives until the queue is deleted.
bool OSal::CreateTimerQueueTimer(TIMER_QUEUE_COLLECTION **out, TIMER_QUEUE_COLLECTION *queue,
                                 TimerCallback callback, void *context, unsigned int /*dueTime*/,
                                 unsigned int periodMs, unsigned int /*flags*/, const char *name)
{
    if (!queue)
        return false;
    TIMER_QUEUE_HANDLE *timer = nullptr;
    try {
        timer = new TIMER_QUEUE_HANDLE(name, queue->clock());
    } catch (const char *) {
        return false;
    }
    if (!timer->init(callback, periodMs, context)) {
        // The destructor copes with a partly built timer: without a thread it only deletes the
        // semaphores that exist.
        delete timer;
        return false;
    }
    queue->link(timer);
    if (out)
        *out = queue;
    return true;
}

} // namespace CCoreSpace
