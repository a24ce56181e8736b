/*
 * Opens, starts and closes sessions without hardware and checks the codes, states and timing that
 * result. Synchronous opens return a handle whose device is then started by separate calls.
 * Asynchronous ones return at once and report twice through the recorder: first the outcome of the
 * tries, with the session, and after CCoreClose() the end of the close, without it. The recorder
 * has to outlive that second report. Timing is checked mostly by lower bounds, built from the 250
 * ms pause between tries.
 */
#include "asyncrecorder.h"
#include "core/ccoreapi.h"
#include "core/ccoreprivate.h"
#include "signalwait.h"

#include <QtTest>

#include <chrono>
#include <dirent.h>

using namespace std::chrono;
using CCoreSpace::CCorePrivate;

namespace {

// Counts the process's threads through Linux's /proc/self/task, which has one directory per
// thread. Gives 0 if the directory cannot be opened.
int threadCount()
{
    int count = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        // Skips "." and ".."; the comparison adds 1 for each other entry.
        while (dirent *entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// Uses the steady clock, so a change of the system time cannot distort the limits. Fractions of a
// millisecond are cut off.
int elapsedMs(steady_clock::time_point since)
{
    return int(duration_cast<milliseconds>(steady_clock::now() - since).count());
}

} // namespace

// Device sessions of the function interface with no device attached: open
// flags, result codes, the automatic open's tries and the close thread.
class TestCCoreApiSession : public QObject
{
    Q_OBJECT

private slots:
    void flags_data();
    void flags();
    void nullHandles();
    void queriesBeforeStart();
    void ppgSize();
    void unsupportedTypeFails();
    void absentDevicesAreNotDetected_data();
    void absentDevicesAreNotDetected();
    void driverlessSessionStarts_data();
    void driverlessSessionStarts();
    void automaticOpenAlternatesTenTimes();
    void namedOpenTriesFiveTimes();
    void closeDuringTriesJoinsOpenThread();
    void repeatedSessionsLeaveNoThread();
};

void TestCCoreApiSession::flags_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mode");

    // The low byte picks the type and, by default, the mode; 0x100 and 0x200 override the mode. So
    // 0x201 is type 1, but with mode 512 in place of 256. Types 2 and 4 do not stay as given: they
    // read back as 1 and 3.
    QTest::newRow("sensor") << 0 << 0 << 512;
    QTest::newRow("handheld") << 1 << 1 << 256;
    QTest::newRow("automatic") << 2 << 1 << 256;
    QTest::newRow("facade's flags") << 0x1002 << 1 << 256;
    QTest::newRow("driverless") << 3 << 3 << 512;
    QTest::newRow("driverless without timer") << 4 << 3 << 512;
    QTest::newRow("sensor in callback mode") << 0x100 << 0 << 256;
    QTest::newRow("handheld in polled mode") << 0x201 << 1 << 512;
    QTest::newRow("unsupported") << 7 << 7 << 512;
}

void TestCCoreApiSession::flags()
{
    QFETCH(int, flags);
    int result = 0;
    CCoreHandle h = CCoreOpen(flags, &result);
    QVERIFY(h);
    // Even the unsupported type 7 opens with success; it fails only when its device is started.
    QCOMPARE(result, 1);
    QTEST(h->deviceType(), "type");
    QTEST(CCoreXio(h, 14, nullptr), "mode");
    QCOMPARE(h->beatsAlways(), (flags & 0x1000) ? 1 : 0);
    QVERIFY(h->sensorDriver());
    CCoreClose(h);
}

void TestCCoreApiSession::nullHandles()
{
    // A null handle gives 108 from the starts and the device query, but 0 from the stop and the
    // size setter, whose results are not error codes here.
    QCOMPARE(CCoreStartDevice(nullptr), 108);
    QCOMPARE(CCoreStartSession(nullptr, 1), 108);
    QCOMPARE(CCoreStopDevice(nullptr), 0);
    QCOMPARE(CCoreSetPPGSize(nullptr, 40), 0);
    QCOMPARE(CCoreGetDeviceInfo(nullptr, nullptr, nullptr), 108);
    CCoreClose(nullptr);
    // The result pointer is optional.
    CCoreHandle h = CCoreOpen(0, nullptr);
    QVERIFY(h);
    CCoreClose(h);
}

void TestCCoreApiSession::queriesBeforeStart()
{
    CCoreHandle h = CCoreOpen(0, nullptr);
    QCOMPARE(CCoreXio(h, 5, nullptr), 108);
    QCOMPARE(CCoreXio(h, 2, nullptr), 108);
    // The build number needs no started device, and it is the one in the text below.
    QCOMPARE(CCoreXio(h, 12, nullptr), 2125);
    QCOMPARE(CCoreXio(h, 13, nullptr), 0);
    QCOMPARE(QByteArray(CCore__unused), QByteArray("c_core Build ( 2125 )\n"));
    char first[64] = {};
    char second[64] = {};
    QCOMPARE(CCoreGetDeviceInfo(h, first, second), 108);
    CCoreClose(h);
}

void TestCCoreApiSession::ppgSize()
{
    CCoreHandle h = CCoreOpen(0, nullptr);
    // Each call returns the size in force before it, so a change shows only in the next call. 0
    // and negative sizes change nothing and serve as a query; 300 is cut to 250, as the third call
    // shows.
    QCOMPARE(CCoreSetPPGSize(h, 0), 30);
    QCOMPARE(CCoreSetPPGSize(h, 300), 30);
    QCOMPARE(CCoreSetPPGSize(h, 0), 250);
    QCOMPARE(CCoreSetPPGSize(h, -5), 250);
    QCOMPARE(CCoreSetPPGSize(h, 40), 250);
    QCOMPARE(CCoreSetPPGSize(h, 0), 40);
    CCoreClose(h);
}

void TestCCoreApiSession::unsupportedTypeFails()
{
    CCoreHandle h = CCoreOpen(7, nullptr);
    // A single device start fails without retrying; the retries belong to the session start below.
    QCOMPARE(CCoreStartDevice(h), 101);
    QCOMPARE(CCoreXio(h, 5, nullptr), 108);
    const auto start = steady_clock::now();
    QCOMPARE(CCoreStartSession(h, 1), 101);
    // Five attempts, each after the first preceded by a 250 ms retry.
    QVERIFY(elapsedMs(start) >= 4 * 250);
    // Counts the retries, not the attempts: five attempts make four.
    QCOMPARE(h->retryCount(), 4);
    QCOMPARE(h->lastError(), 101);
    CCoreClose(h);
}

void TestCCoreApiSession::absentDevicesAreNotDetected_data()
{
    QTest::addColumn<int>("flags");
    QTest::newRow("sensor") << 0;
    QTest::newRow("handheld") << 1;
}

void TestCCoreApiSession::absentDevicesAreNotDetected()
{
    QFETCH(int, flags);
    CCoreHandle h = CCoreOpen(flags, nullptr);
    QCOMPARE(CCoreStartDevice(h), 102);
    QVERIFY(!h->isDeviceStarted());
    // Stopping a device that never started does nothing.
    QCOMPARE(CCoreStopDevice(h), 0);
    CCoreClose(h);
}

void TestCCoreApiSession::driverlessSessionStarts_data()
{
    QTest::addColumn<int>("flags");
    QTest::newRow("with timer") << 3;
    QTest::newRow("without timer") << 4;
}

void TestCCoreApiSession::driverlessSessionStarts()
{
    QFETCH(int, flags);
    CCoreHandle h = CCoreOpen(flags, nullptr);
    QCOMPARE(CCoreStartDevice(h), 1);
    QCOMPARE(CCoreStartSession(h, 2), 1);
    QVERIFY(h->isSessionStarted());
    QCOMPARE(h->challengeLevel(), 1);
    // The driverless type answers with the sensor driver, whose sensor is closed.
    QCOMPARE(CCoreXio(h, 2, nullptr), 108);
    // Stopping the device ends the session as well.
    CCoreStopDevice(h);
    QVERIFY(!h->isDeviceStarted());
    QVERIFY(!h->isSessionStarted());
    CCoreClose(h);
}

void TestCCoreApiSession::automaticOpenAlternatesTenTimes()
{
    KyTest::AsyncRecorder recorder;
    int result = 0;
    const auto start = steady_clock::now();
    CCoreHandle h = CCoreOpenAsync(0x1002, 1, &result, recorder.callbacks());
    QVERIFY(h);
    // Only says that the open was launched; the outcome of the tries, 102, comes through the
    // recorder.
    QCOMPARE(result, 1);
    QCOMPARE(CCoreXio(h, 13, nullptr), 1);
    QVERIFY(recorder.waitFor(1, 20000));
    auto results = recorder.results();
    QVERIFY(results[0].withSession);
    QCOMPARE(results[0].result, 102);
    // Ten tries with 250 ms each. The pause also follows the last try, unlike in the synchronous
    // start, where five attempts take four pauses.
    QVERIFY(duration_cast<milliseconds>(results[0].when - start).count() >= 2500);
    // Handheld, sensor, ... ten tries: the type the eleventh would use is the handheld.
    QCOMPARE(results[0].deviceType, 1);
    // In the asynchronous open each failed try counts, the last included, so this is 10 and not 9.
    QCOMPARE(h->retryCount(), 10);
    QCOMPARE(CCoreXio(h, 14, nullptr), 256);
    // The session stays open after the failed tries and still has to be closed by the caller.
    CCoreClose(h);
    QVERIFY(recorder.waitFor(2));
    results = recorder.results();
    QCOMPARE(results.size(), size_t(2));
    QVERIFY(!results[1].withSession);
    QCOMPARE(results[1].result, 1);
    QCOMPARE(results[1].deviceType, 1);
    QCOMPARE(results[1].context, static_cast<void *>(&recorder));
}

void TestCCoreApiSession::namedOpenTriesFiveTimes()
{
    KyTest::AsyncRecorder recorder;
    const auto start = steady_clock::now();
    CCoreHandle h = CCoreOpenAsync(0, 1, nullptr, recorder.callbacks());
    QVERIFY(recorder.waitFor(1, 20000));
    const auto results = recorder.results();
    QCOMPARE(results[0].result, 102);
    QCOMPARE(results[0].deviceType, 0);
    // A type named by the flags gets five tries instead of ten and is not alternated, so the type
    // stays 0.
    QVERIFY(duration_cast<milliseconds>(results[0].when - start).count() >= 5 * 250);
    QCOMPARE(h->retryCount(), 5);
    QCOMPARE(CCoreXio(h, 14, nullptr), 512);
    CCoreClose(h);
    QVERIFY(recorder.waitFor(2));
}

void TestCCoreApiSession::closeDuringTriesJoinsOpenThread()
{
    KyTest::AsyncRecorder recorder;
    CCoreHandle h = CCoreOpenAsync(0x1002, 1, nullptr, recorder.callbacks());
    // Long enough to be in the middle of the tries, which take at least 2500 ms in all.
    QTest::qWait(600);
    QVERIFY(recorder.results().empty());
    const auto start = steady_clock::now();
    CCoreClose(h);
    // The open thread has ended after at most one more try and pause, well
    // before the ten tries would have run out (a slow sanitizer build under
    // load needs the margin).
    QVERIFY(elapsedMs(start) < 2400);
    // The open's result has come; the close thread's may follow at any time.
    auto results = recorder.results();
    QVERIFY(!results.empty());
    QVERIFY(results[0].withSession);
    // The code depends on where the close interrupted the tries, so anything but success is
    // accepted.
    QVERIFY(results[0].result != 1);
    QVERIFY(recorder.waitFor(2));
    results = recorder.results();
    QVERIFY(!results[1].withSession);
    QCOMPARE(results[1].result, 1);
    // Leaves time for a wrong third report to show up.
    QTest::qWait(100);
    QCOMPARE(recorder.results().size(), size_t(2));
}

void TestCCoreApiSession::repeatedSessionsLeaveNoThread()
{
    // Taken before the first session, so that any thread left by the loop raises the count above
    // it.
    const int before = threadCount();
    for (int i = 0; i < 100; ++i) {
        KyTest::AsyncRecorder recorder;
        CCoreHandle h = CCoreOpenAsync(0, 1, nullptr, recorder.callbacks());
        CCoreClose(h);
        // The recorder is destroyed at the end of each round, so the close has to have reported to
        // it before then.
        QVERIFY(recorder.waitForClose());
        CCoreHandle s = CCoreOpen(3, nullptr);
        QCOMPARE(CCoreStartDevice(s), 1);
        QCOMPARE(CCoreStartSession(s, 1), 1);
        CCoreStopDevice(s);
        CCoreClose(s);
    }
    // Joins the last close thread.
    CCoreClose(CCoreOpen(0, nullptr));
    // Polled, as an ended thread may take a moment to leave the list.
    QVERIFY(KyTest::waitUntil([&] { return threadCount() <= before; }, 2000));
}

QTEST_GUILESS_MAIN(TestCCoreApiSession)
#include "tst_ccoreapisession.moc"
