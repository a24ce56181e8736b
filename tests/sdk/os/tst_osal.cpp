/*
 * Checks the tick counts, semaphores, timer queues, mutexes and threads of OSal. The tests of the
 * timer grid run on a SimulatedClock: the timer thread waits through it, simulated time jumps
 * ahead, and CallbackLog notes the time of each call and posts a semaphore at the wanted number.
 * The other tests use real time, with upper bounds wide enough for a busy machine. Clocks, logs
 * and counters live on the test's stack, so a test deletes its timer queue before it reads the
 * results and leaves.
 */
#include "os/osal.h"

#include <QtTest>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using CCoreSpace::DarwinMutex;
using CCoreSpace::OSal;

namespace {

// A simulated clock for timers: waiting advances simulated time at once, up
// to a limit where the timer thread parks until it is stopped.
class SimulatedClock : public OSal::TimerClock
{
public:
    // The limit is the last time a wait may reach, so a test that sets it to its last expected
    // call gets no further ones.
    SimulatedClock(uint64_t start, uint64_t limit)
        : m_now(start)
        , m_limit(limit)
    {}

    uint64_t NowMs() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_now;
    }
    // Returns false when the wait ran its full length and true when the timer was told to stop.
    bool WaitForStop(OSal::Semaphore *stop, unsigned int ms) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // A wait that ends exactly on the limit still passes, so a call due at that time is
            // made.
            if (m_now + ms <= m_limit) {
                m_now += ms;
                return false;
            }
        }
        // The lock is released before parking here, so NowMs and advance stay usable from other
        // threads while the timer thread waits for its stop.
        return stop->Pend(OSal::kInfinite);
    }
    // Moves time on from within a callback, as if the callback had taken that long. It ignores the
    // limit.
    void advance(uint64_t ms)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_now += ms;
    }

private:
    std::mutex m_lock;
    uint64_t m_now;
    uint64_t m_limit;
};

struct CallbackLog
{
    // Must be set before the timer is created, because the callback uses it without a check.
    SimulatedClock *clock = nullptr;
    std::mutex lock;
    std::vector<uint64_t> times;
    int slowCalls = 0; // this many first calls take `slowMs` each
    uint64_t slowMs = 0;
    OSal::Semaphore *done = nullptr;
    // The number of calls after which `done` is posted; zero never matches, as a call is counted
    // before the comparison.
    size_t wanted = 0;

    static void record(void *context)
    {
        auto *log = static_cast<CallbackLog *>(context);
        // Read before the slow part below advances the clock, so the log holds the start of each
        // callback.
        const uint64_t now = log->clock->NowMs();
        bool reached;
        {
            std::lock_guard<std::mutex> guard(log->lock);
            log->times.push_back(now);
            // Equality rather than "at least", so the semaphore is posted once however many calls
            // follow.
            reached = log->times.size() == log->wanted;
        }
        // Outside the lock because only the timer's callback touches this count once the timer
        // runs.
        if (log->slowCalls > 0) {
            --log->slowCalls;
            log->clock->advance(log->slowMs);
        }
        if (reached && log->done)
            log->done->Post();
    }
    std::vector<uint64_t> snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return times;
    }
};

// ThreadSanitizer reports every unlock by a thread that does not hold the
// mutex as an error of its own, even when the mutex refuses it as it should.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnlockMisuseIsReported = true;
#else
// Lets the mutex tests leave out their deliberate wrong unlocks under that tool.
constexpr bool kUnlockMisuseIsReported = false;
#endif

qint64 elapsedMs(const QElapsedTimer &t)
{
    return t.elapsed();
}

} // namespace

class TestOsal : public QObject
{
    Q_OBJECT

private slots:
    void tickArithmetic_data();
    void tickArithmetic();
    void tickCountAdvancesWithTime();

    void semaphoreTimesOut();
    void semaphorePostsDoNotAccumulate();
    void semaphoreWakesWaiterOnPost();

    void timerFiresOnGrid_data();
    void timerFiresOnGrid();
    void timerCatchesUpAfterSlowCallback();
    void timerOnRealClockStopsWhenQueueIsDeleted();
    void timerQueueRefusesMissingQueue();
    void timerThreadShowsTimerName_data();
    void timerThreadShowsTimerName();

    void mutexRefusesSecondLockByHolder();
    void mutexRefusesUnlockByOtherThread();
    void timedLockFailsAfterOneSleep();
    void timedLockGetsMutexReleasedInTime();
    void nestingMutexAdmitsHolder();

    void threadRunsFunctionAndKeepsName();
    void yieldToWakerChangesOnlyTheCallingThread();
};

void TestOsal::tickArithmetic_data()
{
    QTest::addColumn<qint64>("refSeconds");
    QTest::addColumn<qint64>("nowSeconds");
    QTest::addColumn<qint64>("nowNanoseconds");
    QTest::addColumn<quint32>("expected");

    // The count starts at the whole second in which the reference was taken.
    QTest::newRow("same second, start") << qint64(10) << qint64(10) << qint64(0) << quint32(0);
    // Nanoseconds are cut to whole milliseconds, not rounded: 999999999 gives 999, not 1000.
    QTest::newRow("same second, end")
        << qint64(10) << qint64(10) << qint64(999999999) << quint32(999);
    QTest::newRow("next second") << qint64(10) << qint64(11) << qint64(0) << quint32(1000);
    // 4294968 seconds are 4294968000 ms; less 2^32, which is 4294967296, that leaves 704.
    QTest::newRow("wraps at 2^32") << qint64(0) << qint64(4294968) << qint64(0) << quint32(704);
}

void TestOsal::tickArithmetic()
{
    QFETCH(qint64, refSeconds);
    QFETCH(qint64, nowSeconds);
    QFETCH(qint64, nowNanoseconds);
    QFETCH(quint32, expected);
    QCOMPARE(uint32_t(OSal::TicksBetween(refSeconds, nowSeconds, long(nowNanoseconds))), expected);
}

void TestOsal::tickCountAdvancesWithTime()
{
    const uint64_t before = OSal::GetTickCount64();
    // The short count is the low 32 bits of the long one, so it wraps while the long one goes on.
    QCOMPARE(OSal::GetTickCount(), uint32_t(OSal::GetTickCount64()));
    QThread::msleep(60);
    const uint64_t after = OSal::GetTickCount64();
    // One millisecond less than the sleep, because both readings are cut to whole milliseconds.
    QVERIFY(after - before >= 59);
    QVERIFY(after - before < 2000);
}

void TestOsal::semaphoreTimesOut()
{
    std::unique_ptr<OSal::Semaphore> semaphore(OSal::Semaphore::Create());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!semaphore->Pend(250));
    QVERIFY(elapsedMs(timer) >= 249);
    QVERIFY(elapsedMs(timer) < 1500);
}

void TestOsal::semaphorePostsDoNotAccumulate()
{
    std::unique_ptr<OSal::Semaphore> semaphore(OSal::Semaphore::Create());
    QVERIFY(semaphore->Post());
    // The second post succeeds too, but leaves the semaphore as it was: the first wait below uses
    // it up and the next one times out.
    QVERIFY(semaphore->Post());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(semaphore->Pend(1000));
    QVERIFY(elapsedMs(timer) < 500);
    QVERIFY(!semaphore->Pend(50));
}

void TestOsal::semaphoreWakesWaiterOnPost()
{
    std::unique_ptr<OSal::Semaphore> semaphore(OSal::Semaphore::Create());
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = semaphore->Pend(OSal::kInfinite) ? 1 : 0; });
    QThread::msleep(20);
    // Still -1 means that the wait has not returned without a post.
    QCOMPARE(result.load(), -1);
    semaphore->Post();
    waiter.join();
    QCOMPARE(result.load(), 1);
}

void TestOsal::timerFiresOnGrid_data()
{
    QTest::addColumn<quint64>("start");
    QTest::addColumn<uint>("period");
    QTest::addColumn<QVector<quint64>>("expected");

    // Calls fall on multiples of the period, and the first is the second multiple after the start
    // when the start is not itself one: 1234 + 500 = 1734, cut to 1500, plus 500 gives 2000.
    QTest::newRow("period 500 from tick 1234")
        << quint64(1234) << 500u << QVector<quint64>{2000, 2500, 3000};
    // Deadlines live in 64 bits: crossing the 32-bit wrap neither bursts nor stalls.
    const quint64 nearWrap = (quint64(1) << 32) - 1234;
    // The start is 4294966062, so this gives 4294967000, just below 2^32 at 4294967296. The next
    // call, at 4294967500, is already past it.
    const quint64 first = ((nearWrap + 500) / 500) * 500 + 500;
    QTest::newRow("across the 32-bit wrap")
        << nearWrap << 500u << QVector<quint64>{first, first + 500, first + 1000, first + 1500};
    // A start on the grid skips one period: 0 + 55 is a multiple already, and adding 55 gives 110.
    QTest::newRow("period 55 from 0") << quint64(0) << 55u << QVector<quint64>{110, 165, 220};
}

void TestOsal::timerFiresOnGrid()
{
    QFETCH(quint64, start);
    QFETCH(uint, period);
    QFETCH(QVector<quint64>, expected);

    // The last expected time is the limit, so the timer thread parks after it and the log can be
    // compared as a whole.
    SimulatedClock clock(start, expected.last());
    CallbackLog log;
    log.clock = &clock;
    std::unique_ptr<OSal::Semaphore> done(OSal::Semaphore::Create());
    log.done = done.get();
    log.wanted = size_t(expected.size());

    auto *queue = OSal::CreateTimerQueue(&clock);
    CCoreSpace::TIMER_QUEUE_COLLECTION *out = nullptr;
    QVERIFY(OSal::CreateTimerQueueTimer(&out, queue, &CallbackLog::record, &log, 0, period, 0,
                                        "SYS_TICK"));
    // The timer's handle is the queue itself, so deleting the queue is all the cleanup there is.
    QCOMPARE(out, queue);
    // These ten seconds are real time and are only used up if the calls fail to come.
    QVERIFY(done->Pend(10000));
    QCOMPARE(OSal::DeleteTimerQueue(queue), 0);

    const std::vector<uint64_t> times = log.snapshot();
    QCOMPARE(QVector<quint64>(times.begin(), times.end()), expected);
}

void TestOsal::timerCatchesUpAfterSlowCallback()
{
    // 55 ms timer whose first three callbacks take 120 ms each: every missed
    // grid point is called back at once, none is dropped, and the timer then
    // returns to the grid.
    SimulatedClock clock(0, 495);
    CallbackLog log;
    log.clock = &clock;
    log.slowCalls = 3;
    log.slowMs = 120;
    std::unique_ptr<OSal::Semaphore> done(OSal::Semaphore::Create());
    log.done = done.get();
    log.wanted = 8;

    auto *queue = OSal::CreateTimerQueue(&clock);
    QVERIFY(OSal::CreateTimerQueueTimer(nullptr, queue, &CallbackLog::record, &log, 0, 55, 0,
                                        "PPG_TICK"));
    QVERIFY(done->Pend(10000));
    OSal::DeleteTimerQueue(queue);

    const std::vector<uint64_t> times = log.snapshot();
    // The calls due at 110, 165 and 220 start at 110, 230 and 350, each adding 120 ms. At 470 the
    // ones for 275, 330, 385 and 440 are overdue and run at once; the eighth is on time at 495.
    const std::vector<uint64_t> expected{110, 230, 350, 470, 470, 470, 470, 495};
    QCOMPARE(times, expected);
}

void TestOsal::timerOnRealClockStopsWhenQueueIsDeleted()
{
    struct Counter
    {
        std::atomic<int> calls{0};
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        std::vector<uint32_t> ticks;
        std::mutex lock;
        static void tick(void *context)
        {
            auto *c = static_cast<Counter *>(context);
            // A value other than zero means that another call is still inside, so the timer would
            // be running its callback twice at a time.
            if (c->inside.fetch_add(1) != 0)
                c->overlapped = true;
            {
                std::lock_guard<std::mutex> guard(c->lock);
                c->ticks.push_back(OSal::GetTickCount());
            }
            c->calls.fetch_add(1);
            c->inside.fetch_sub(1);
        }
    } counter;

    auto *queue = OSal::CreateTimerQueue();
    QVERIFY(OSal::CreateTimerQueueTimer(nullptr, queue, &Counter::tick, &counter, 0, 20, 0, "A"));
    QVERIFY(QTest::qWaitFor([&] { return counter.calls.load() >= 3; }, 5000));
    OSal::DeleteTimerQueue(queue);
    // Taken after the deletion has returned: from then on the count must stand still, here for
    // three periods of 20 ms.
    const int afterDelete = counter.calls.load();
    QThread::msleep(60);
    QCOMPARE(counter.calls.load(), afterDelete);
    QVERIFY(!counter.overlapped);
    std::lock_guard<std::mutex> guard(counter.lock);
    for (size_t i = 1; i < counter.ticks.size(); ++i)
        QVERIFY(counter.ticks[i] >= counter.ticks[i - 1]);
}

void TestOsal::timerThreadShowsTimerName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("pulse-wave tick") << QByteArray("PPG_TICK") << QByteArray("PPG_TICK");
    // Linux keeps 15 characters of a thread's name and a terminating zero, hence the cut after
    // "to" and the buffer of 16 below.
    QTest::newRow("cut to the system's length")
        << QByteArray("a-timer-name-too-long") << QByteArray("a-timer-name-to");
}

// Top and debuggers tell the session's timers apart by their threads' names.
void TestOsal::timerThreadShowsTimerName()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);
    struct Seen
    {
        std::mutex lock;
        QByteArray name;
        static void tick(void *context)
        {
            auto *seen = static_cast<Seen *>(context);
            char buffer[16] = {};
            // Asked from inside the callback, because the name belongs to the timer's own thread.
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            std::lock_guard<std::mutex> guard(seen->lock);
            seen->name = buffer;
        }
    } seen;
    auto *queue = OSal::CreateTimerQueue();
    QVERIFY(
        OSal::CreateTimerQueueTimer(nullptr, queue, &Seen::tick, &seen, 0, 5, 0, name.constData()));
    QVERIFY(QTest::qWaitFor(
        [&] {
            std::lock_guard<std::mutex> guard(seen.lock);
            return !seen.name.isEmpty();
        },
        5000));
    OSal::DeleteTimerQueue(queue);
    QCOMPARE(seen.name, shown);
}

void TestOsal::timerQueueRefusesMissingQueue()
{
    QVERIFY(!OSal::CreateTimerQueueTimer(nullptr, nullptr, &CallbackLog::record, nullptr, 0, 10, 0,
                                         "X"));
    // Deleting a missing queue counts as success, so cleanup code needs no check of its own.
    QCOMPARE(OSal::DeleteTimerQueue(nullptr), 0);
}

void TestOsal::mutexRefusesSecondLockByHolder()
{
    std::unique_ptr<OSal::Mutex> mutex(OSal::Mutex::Create());
    QVERIFY(mutex->Lock(OSal::kInfinite));
    // The holder is refused at once even with an endless timeout; waiting would block it on itself
    // forever.
    QVERIFY(!mutex->Lock(OSal::kInfinite));
    // The refused lock did not count, so a single unlock frees the mutex and another one is
    // refused.
    QVERIFY(mutex->Unlock());
    if (!kUnlockMisuseIsReported)
        QVERIFY(!mutex->Unlock());
}

void TestOsal::mutexRefusesUnlockByOtherThread()
{
    if (kUnlockMisuseIsReported)
        QSKIP("the sanitizer reports the refused unlock itself");
    std::unique_ptr<OSal::Mutex> mutex(OSal::Mutex::Create());
    QVERIFY(mutex->Lock(OSal::kInfinite));
    std::atomic<int> unlocked{-1};
    std::thread other([&] { unlocked = mutex->Unlock() ? 1 : 0; });
    other.join();
    QCOMPARE(unlocked.load(), 0);
    // The refused unlock on the other thread left the mutex with its holder, who can still release
    // it.
    QVERIFY(mutex->Unlock());
}

void TestOsal::timedLockFailsAfterOneSleep()
{
    DarwinMutex mutex;
    std::unique_ptr<OSal::Semaphore> held(OSal::Semaphore::Create());
    std::unique_ptr<OSal::Semaphore> release(OSal::Semaphore::Create());
    // The mutex is held by another thread because a second lock by its own holder is refused for a
    // different reason, without testing the timeout.
    std::thread holder([&] {
        mutex.Lock(OSal::kInfinite);
        held->Post();
        release->Pend(OSal::kInfinite);
        mutex.Unlock();
    });
    // Waits until the mutex is really taken; otherwise the timed lock below could get it.
    QVERIFY(held->Pend(5000));

    QElapsedTimer timer;
    timer.start();
    // timedLock reports failure as a nonzero value, the opposite of Lock. Even a timeout of zero
    // sleeps once before giving up, hence the lower bound of 24 ms.
    QVERIFY(mutex.timedLock(0) != 0);
    QVERIFY(elapsedMs(timer) >= 24);
    QVERIFY(!mutex.Lock(0));

    release->Post();
    holder.join();
}

void TestOsal::timedLockGetsMutexReleasedInTime()
{
    DarwinMutex mutex;
    std::unique_ptr<OSal::Semaphore> held(OSal::Semaphore::Create());
    std::thread holder([&] {
        mutex.Lock(OSal::kInfinite);
        held->Post();
        // Keeps the mutex for 40 ms after reporting it held, so the lock below has to wait and
        // gets it well within its 2000 ms.
        QThread::msleep(40);
        mutex.Unlock();
    });
    QVERIFY(held->Pend(5000));
    QVERIFY(mutex.Lock(2000));
    QVERIFY(mutex.Unlock());
    holder.join();
}

void TestOsal::nestingMutexAdmitsHolder()
{
    std::unique_ptr<OSal::Mutex> mutex(OSal::Mutex::CreateNesting());
    // Tries from a new thread, since this one would be let in as the holder. A lock it gets is
    // given back before the thread ends, so the mutex is free again for the next step.
    const auto otherThreadGetsIt = [&] {
        std::atomic<bool> got{false};
        std::thread other([&] {
            got = mutex->Lock(0);
            if (got)
                mutex->Unlock();
        });
        other.join();
        return got.load();
    };
    QVERIFY(mutex->Lock(OSal::kInfinite));
    QVERIFY(mutex->Lock(OSal::kInfinite));
    QVERIFY(mutex->Unlock());
    // Still held once: another thread cannot take it yet.
    QVERIFY(!otherThreadGetsIt());
    QVERIFY(mutex->Unlock());
    QVERIFY(otherThreadGetsIt());
}

void TestOsal::threadRunsFunctionAndKeepsName()
{
    struct Work
    {
        std::atomic<int> value{0};
        static void run(void *argument) { static_cast<Work *>(argument)->value = 42; }
    } work;

    OSal::Thread *thread =
        OSal::OSCreateThread(&Work::run, &work, "a-thread-name-longer-than-twenty-nine");
    QVERIFY(thread);
    // OSal keeps the first 29 characters of the name. It is read before the join, which also
    // closes the thread.
    QCOMPARE(QByteArray(OSal::ThreadName(thread)), QByteArray("a-thread-name-longer-than-twe"));
    OSal::OSJoinAndCloseThread(thread);
    QCOMPARE(work.value.load(), 42);

    thread = OSal::OSCreateThread(&Work::run, &work, nullptr);
    QVERIFY(thread);
    // A missing name reads back as an empty string, not as null.
    QCOMPARE(QByteArray(OSal::ThreadName(thread)), QByteArray());
    OSal::OSJoinAndCloseThread(thread);
    // A null thread is accepted, and there is nothing to wait for.
    OSal::OSJoinAndCloseThread(nullptr);
}

void TestOsal::yieldToWakerChangesOnlyTheCallingThread()
{
    // The threads that hand reports on rely on it; an unprivileged process
    // may always choose it.
    struct Work
    {
        std::atomic<bool> applied{false};
        std::atomic<int> policy{-1};
        static void run(void *argument)
        {
            auto *work = static_cast<Work *>(argument);
            work->applied = OSal::OSYieldToWaker();
            // On Linux a zero stands for the calling thread, so this reads the policy of the new
            // thread and not that of the test.
            work->policy = sched_getscheduler(0);
        }
    } work;
    const int before = sched_getscheduler(0);
    OSal::Thread *thread = OSal::OSCreateThread(&Work::run, &work, "yielding");
    QVERIFY(thread);
    OSal::OSJoinAndCloseThread(thread);
    QVERIFY(work.applied.load());
    QCOMPARE(work.policy.load(), int(SCHED_BATCH));
    // The test's own thread must keep the policy it had before; the change stays with the thread
    // that asked for it.
    QCOMPARE(sched_getscheduler(0), before);
}

QTEST_GUILESS_MAIN(TestOsal)
#include "tst_osal.moc"
