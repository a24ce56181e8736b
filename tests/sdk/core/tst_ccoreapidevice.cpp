#include "asyncrecorder.h"
#include "core/ccoreapi.h"
#include "core/ccoreprivate.h"
#include "signalwait.h"
#include "virtualsensorfixture.h"

#include <QtTest>

#include <algorithm>
#include <dirent.h>
#include <mutex>
#include <vector>

using namespace CCoreSpace;

namespace {

int entriesIn(const char *folder)
{
    int count = 0;
    if (DIR *dir = opendir(folder)) {
        while (dirent *entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// Beats as the session's beat callback hands them over.
class BeatRecorder : public KyTest::AsyncRecorder
{
public:
    static constexpr size_t kKept = 200;

    CCoreCallbacks callbacks()
    {
        CCoreCallbacks set = AsyncRecorder::callbacks();
        set.ibi = &BeatRecorder::beat;
        return set;
    }

    static int beat(CCoreHandle session, int ibi, int, unsigned int)
    {
        auto *self = static_cast<BeatRecorder *>(session->context());
        std::lock_guard<std::mutex> lock(self->m_beatLock);
        ++self->m_count;
        if (self->m_beats.size() < kKept)
            self->m_beats.push_back(ibi);
        return 1;
    }

    std::vector<int> beats()
    {
        std::lock_guard<std::mutex> lock(m_beatLock);
        return m_beats;
    }
    long count()
    {
        std::lock_guard<std::mutex> lock(m_beatLock);
        return m_count;
    }

private:
    std::mutex m_beatLock;
    std::vector<int> m_beats;
    long m_count = 0;
};

VirtualPulseSensor::Config steadyBeats(int variant, double intervalMs)
{
    VirtualPulseSensor::Config config;
    config.variant = variant;
    config.beatsMs = {intervalMs};
    return config;
}

} // namespace

// Device sessions with the virtual pulse sensor plugged in.
class TestCCoreApiDevice : public QObject
{
    Q_OBJECT

private slots:
    void automaticOpenFindsSensor();
    void variantsDecoded_data();
    void variantsDecoded();
    void startingAgainKeepsOneOfEach();
    void repeatedCyclesLeaveNothingBehind_data();
    void repeatedCyclesLeaveNothingBehind();
};

void TestCCoreApiDevice::automaticOpenFindsSensor()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, steadyBeats(13, 900));
    BeatRecorder recorder;
    CCoreHandle h = CCoreOpenAsync(0x1002, 1, nullptr, recorder.callbacks());
    QVERIFY(recorder.waitFor(1));
    const auto opened = recorder.results()[0];
    QVERIFY(opened.withSession);
    QCOMPARE(opened.result, 1);
    QCOMPARE(opened.deviceType, 0);
    // The handheld was tried first.
    QCOMPARE(h->retryCount(), 1);
    QCOMPARE(CCoreXio(h, 14, nullptr), 512);
    QCOMPARE(CCoreXio(h, 2, nullptr), 13);
    QCOMPARE(CCoreXio(h, 12, nullptr), 2125);
    QCOMPARE(CCoreXio(h, 5, nullptr), 108);
    QCOMPARE(CCoreSetPPGSize(h, 0), 30);
    QVERIFY(h->isSessionStarted());
    QVERIFY(KyTest::waitUntil([&] { return recorder.count() > 5; }, 10000));

    CCoreClose(h);
    QVERIFY(recorder.waitForClose());
    const long beatsAtClose = recorder.count();
    const auto closed = recorder.results().back();
    QCOMPARE(closed.deviceType, 0);
    QCOMPARE(closed.result, 1);
    // The device stopped before the session went: no beat follows.
    QTest::qWait(200);
    QCOMPARE(recorder.count(), beatsAtClose);
}

void TestCCoreApiDevice::variantsDecoded_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("found");
    QTest::addColumn<double>("pairMs");
    QTest::newRow("11") << 11 << 11 << 5.113;
    QTest::newRow("12") << 12 << 12 << 5.3893;
    QTest::newRow("13") << 13 << 13 << 4.0;
    QTest::newRow("14, found as 11") << 14 << 11 << 5.113;
}

void TestCCoreApiDevice::variantsDecoded()
{
    QFETCH(int, variant);
    QFETCH(double, pairMs);
    // At the sensor's own rate: unpaced reports would overrun the device
    // layer's report queue, which drops what it cannot hold.
    const double interval = 400.0;
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly,
                                   steadyBeats(variant, interval), true);
    BeatRecorder recorder;
    CCoreHandle h = CCoreOpenAsync(0x1000, 1, nullptr, recorder.callbacks());
    QVERIFY(recorder.waitFor(1));
    QCOMPARE(recorder.results()[0].result, 1);
    QTEST(CCoreXio(h, 2, nullptr), "found");
    QVERIFY(KyTest::waitUntil([&] { return recorder.beats().size() >= 12; }, 30000));
    CCoreClose(h);
    QVERIFY(recorder.waitForClose());

    // Skip the beats around the collector's start; every later one matches
    // the sensor's interval within one sample pair.
    const std::vector<int> beats = recorder.beats();
    for (size_t i = 3; i < beats.size(); ++i) {
        if (std::abs(beats[i] - interval) > pairMs)
            QFAIL(qPrintable(QString("beat %1 is %2 ms").arg(i).arg(beats[i])));
    }
}

void TestCCoreApiDevice::startingAgainKeepsOneOfEach()
{
    // Counted as the SDK starts and joins its threads, not as the system
    // lists them: a joined thread may linger there for a while under load.
    // A join may be another thread's step, so each count is read once it
    // reached the expected one (or after a wide margin, and then compared).
    const auto settlesAt = [](int expected) {
        KyTest::waitUntil([&] { return OSal::OSUnjoinedThreads() == expected; }, 10000);
        return OSal::OSUnjoinedThreads();
    };
    // The close threads of the cases before end on their own and are joined
    // at a later opening: they are all joined first, so that none ends, or
    // is joined, while this case counts.
    QVERIFY(KyTest::waitUntil(
        [] {
            reapFinishedSessionThreads();
            return OSal::OSUnjoinedThreads() == 0;
        },
        10000));
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, steadyBeats(13, 800));
    const int before = OSal::OSUnjoinedThreads();
    CCoreHandle h = CCoreOpen(0, nullptr);
    QCOMPARE(CCoreStartDevice(h), 1);
    const int withReader = OSal::OSUnjoinedThreads();
    QVERIFY(withReader > before);
    QCOMPARE(CCoreStartDevice(h), 1);
    QCOMPARE(settlesAt(withReader), withReader);
    QCOMPARE(CCoreStartSession(h, 1), 1);
    const int withTimers = settlesAt(withReader + 2);
    QCOMPARE(withTimers, withReader + 2);
    QCOMPARE(CCoreStartSession(h, 1), 1);
    QCOMPARE(settlesAt(withTimers), withTimers);
    // The stop joins the reader and the timers; the device's own thread goes
    // with the session.
    CCoreStopDevice(h);
    QCOMPARE(settlesAt(withReader - 1), withReader - 1);
    CCoreClose(h);
    QCOMPARE(settlesAt(before), before);
}

void TestCCoreApiDevice::repeatedCyclesLeaveNothingBehind_data()
{
    QTest::addColumn<int>("path");
    QTest::newRow("direct") << int(KyTest::VirtualSensorPlug::DirectOnly);
    QTest::newRow("driver node") << int(KyTest::VirtualSensorPlug::BehindNode);
}

void TestCCoreApiDevice::repeatedCyclesLeaveNothingBehind()
{
    QFETCH(int, path);
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::Path(path), steadyBeats(11, 800));
    // Two cycles first, so that lazily made process-wide state exists and the
    // first cycle's close thread has been reaped.
    CCoreClose(CCoreOpen(0, nullptr));
    CCoreClose(CCoreOpen(0, nullptr));
    // A close thread ends on its own shortly after its close has returned, so
    // the baseline and the final count are read once no close is in flight.
    QTest::qWait(200);
    const int threads = entriesIn("/proc/self/task");
    const int descriptors = entriesIn("/proc/self/fd");
    for (int i = 0; i < 100; ++i) {
        CCoreHandle h = CCoreOpen(0, nullptr);
        QCOMPARE(CCoreStartDevice(h), 1);
        QCOMPARE(CCoreStartSession(h, 1), 1);
        QCOMPARE(CCoreXio(h, 2, nullptr), 11);
        CCoreStopDevice(h);
        CCoreClose(h);
    }
    KyTest::waitUntil([&] { return entriesIn("/proc/self/task") <= threads; }, 5000);
    QCOMPARE(entriesIn("/proc/self/task"), threads);
    QCOMPARE(entriesIn("/proc/self/fd"), descriptors);
}

QTEST_GUILESS_MAIN(TestCCoreApiDevice)
#include "tst_ccoreapidevice.moc"
