// The live data path's dispatchers on real device sessions: the score and
// error dispatchers, the power spectrum, the beat gate as the data collector
// meets it, and the status light of a new score.

#include "asyncrecorder.h"
#include "collector/datacollector.h"
#include "core/ccoreapi.h"
#include "core/ccoreprivate.h"
#include "signalwait.h"
#include "usb/virtual/syntheticpulsewave.h"
#include "virtualsensorfixture.h"

#include <QtTest>

#include <mutex>
#include <vector>

using CCoreSpace::CCorePrivate;

// Lets the vector travel in a QVariant, which Qt Test uses for data columns. It has to stand at
// global scope, outside the unnamed namespace, and before the first addColumn() with this type.
Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

struct Score
{
    int level;
    int accumulated;
    float coherence;
    int time;
    // The pointer exactly as the callback received it; nothing it points to is copied, and the
    // test only compares it with null.
    int *spectrum;
};

struct Beat
{
    int ibi;
    int time;
};

// What the session's callbacks receive; the session's context points here.
class Received : public KyTest::AsyncRecorder
{
public:
    // Starts from the base class's set and adds three entries, so the open and close results that
    // waitFor() and waitForClose() wait for are still recorded.
    CCoreCallbacks callbacks()
    {
        CCoreCallbacks set = AsyncRecorder::callbacks();
        set.score = &Received::onScore;
        set.ibi = &Received::onBeat;
        set.error = &Received::onError;
        return set;
    }

    std::vector<Score> scores;
    std::vector<Beat> beats;
    std::vector<int> errors;

private:
    // The callbacks are static and get only the session handle, so each finds its object through
    // the session's context.
    static Received *of(CCoreHandle session) { return static_cast<Received *>(session->context()); }
    static int onScore(CCoreHandle session, int level, int accumulated, float coherence, int time,
                       int *spectrum)
    {
        Received *self = of(session);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->scores.push_back({level, accumulated, coherence, time, spectrum});
        return 1;
    }
    static int onBeat(CCoreHandle session, int ibi, int time, unsigned int)
    {
        Received *self = of(session);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->beats.push_back({ibi, time});
        return 1;
    }
    static int onError(CCoreHandle session, int code)
    {
        Received *self = of(session);
        std::lock_guard<std::mutex> guard(self->m_lock);
        self->errors.push_back(code);
        return 1;
    }

    std::mutex m_lock;
};

// A driverless session without timers, started by its open thread; only the
// test feeds it.
CCoreHandle openDriverless(Received &received, int modeFlags)
{
    CCoreHandle session = CCoreOpenAsync(4 | modeFlags, 1, nullptr, received.callbacks());
    // Waits until the open thread has reported, so the session is started before a test feeds it.
    // A failure comes back as null because QVERIFY returns without a value and cannot be used
    // here; callers check the handle.
    if (!received.waitFor(1) || received.results()[0].result != 1)
        return nullptr;
    return session;
}

void closeSession(CCoreHandle session, Received &received)
{
    CCoreClose(session);
    // The recorder is a local of the test and the session's callbacks write into it, so the test
    // must not return before the close has been reported.
    QVERIFY(received.waitForClose());
}

} // namespace

class TestCCoreApiDispatch : public QObject
{
    Q_OBJECT

private slots:
    void scoreDispatcher_data();
    void scoreDispatcher();
    void errorsOnlyWhileStarted();
    void noSpectrumWithoutValues();
    void beatsBeforeFirstValueCountButAreNotDelivered();
    void newScoreSetsTheLight_data();
    void newScoreSetsTheLight();
    void startingAgainWhileTheTimersRun();
};

void TestCCoreApiDispatch::scoreDispatcher_data()
{
    QTest::addColumn<int>("modeFlags");
    QTest::addColumn<int>("calls");
    QTest::newRow("callback mode") << 0x100 << 2;
    // Polled mode expects the same stored value counts as callback mode, but no call of the score
    // callback.
    QTest::newRow("polled mode") << 0x200 << 0;
}

void TestCCoreApiDispatch::scoreDispatcher()
{
    QFETCH(int, modeFlags);
    QFETCH(int, calls);
    Received received;
    CCoreHandle session = openDriverless(received, modeFlags);
    QVERIFY(session);
    QCOMPARE(session->storedValueCount(), 0);
    CCoreDoNewscoreCallback(session, 2, 50, 5000, 1.5f);
    // The first score opens both gates at once.
    QCOMPARE(session->storedValueCount(), 129);
    session->StoreIBI(900);
    CCoreDoNewscoreCallback(session, 1, 51, 10000, 0.5f);
    // The second score stores nothing more: 129 after the first, plus the one interval stored by
    // hand, makes 130.
    QCOMPARE(session->storedValueCount(), 130);
    QCOMPARE(int(received.scores.size()), calls);
    if (calls) {
        const Score &first = received.scores[0];
        QCOMPARE(first.level, 2);
        QCOMPARE(first.accumulated, 50);
        QCOMPARE(first.coherence, 1.5f);
        QCOMPARE(first.time, 5000);
        // Nothing fills the spectrum of a session without the handheld.
        QVERIFY(!first.spectrum);
        QCOMPARE(received.scores[1].time, 10000);
    }
    closeSession(session, received);
}

void TestCCoreApiDispatch::errorsOnlyWhileStarted()
{
    Received received;
    CCoreHandle session = openDriverless(received, 0);
    QVERIFY(session);
    // The dispatcher returns 1 when the error was delivered to a started session, and the code is
    // kept as the last error.
    QCOMPARE(CCoreDoErrorCallback(session, 102), 1);
    QCOMPARE(session->lastError(), 102);
    CCoreStopDevice(session);
    // After the stop the call returns 0 and 104 never reaches the callback, so the list below
    // still holds 102 alone.
    QCOMPARE(CCoreDoErrorCallback(session, 104), 0);
    QCOMPARE(received.errors, std::vector<int>({102}));
    closeSession(session, received);
}

void TestCCoreApiDispatch::noSpectrumWithoutValues()
{
    QVERIFY(!CCoreGetPwrSpec(nullptr));
    // Opened but never started, which is a separate reason for a null result from the missing
    // session above.
    CCoreHandle idle = CCoreOpen(0x104, nullptr);
    QVERIFY(!CCoreGetPwrSpec(idle));
    CCoreClose(idle);

    Received received;
    CCoreHandle session = openDriverless(received, 0x100);
    QVERIFY(session);
    for (int i = 0; i < 40; ++i)
        session->StoreIBI(900);
    // Started, forty values, callback mode: still null, all values are 0.
    QVERIFY(!CCoreGetPwrSpec(session));
    closeSession(session, received);
}

void TestCCoreApiDispatch::beatsBeforeFirstValueCountButAreNotDelivered()
{
    Received received;
    CCoreHandle session = openDriverless(received, 0);
    QVERIFY(session);
    CCoreSpace::CDataCollector *collector = session->collector();
    QVERIFY(collector);

    // The sensor driver's default variant: two samples per 5.113 ms.
    CCoreSpace::SyntheticPulseWave::Options options;
    CCoreSpace::SyntheticPulseWave wave(options, {800.0}, true);
    auto feed = [&](double ms) {
        // The end is relative to the wave's own clock, so a second feed() continues the same pulse
        // where the first one stopped instead of starting a new one.
        const double until = wave.timeMs() + ms;
        while (wave.timeMs() < until) {
            const unsigned int sample = wave.nextSample();
            // The same sample goes to both paths, as the collector expects the pulse and beat
            // sides to advance together.
            collector->collectNewSamplePpg(sample);
            collector->collectNewSampleIbi(sample);
        }
    };
    feed(6000);
    QVERIFY(received.beats.empty());
    // Six seconds at one beat per 800 ms hold about seven beats. None was delivered, but their
    // intervals have moved the session time on, and at least 3000 ms of it is required here.
    const int counted = session->sessionTime();
    QVERIFY(counted >= 3000);

    // One stored value is enough to open the gate; the collector and the wave carry on unchanged.
    session->StoreIBI(800);
    feed(4000);
    // Four seconds hold five intervals of 800 ms; asking for four leaves room for where in the
    // pulse the feed begins and ends.
    QVERIFY(received.beats.size() >= 4);
    // The first delivered beat carries the time of the beats before it.
    QCOMPARE(received.beats[0].time, counted);
    // A beat's time is the session time before its own interval is added, so each must equal the
    // previous time plus the previous interval. A lost or doubly counted beat would break the
    // chain.
    for (size_t i = 1; i < received.beats.size(); ++i)
        QCOMPARE(received.beats[i].time, received.beats[i - 1].time + received.beats[i - 1].ibi);
    closeSession(session, received);
}

void TestCCoreApiDispatch::newScoreSetsTheLight_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<std::vector<uint8_t>>("light");
    QTest::newRow("low") << 0 << std::vector<uint8_t>({0, 200, 0});
    QTest::newRow("medium") << 1 << std::vector<uint8_t>({170, 200, 0});
    QTest::newRow("high") << 2 << std::vector<uint8_t>({85, 200, 0});
    // A level above 2 gives the same light as level 0.
    QTest::newRow("beyond") << 3 << std::vector<uint8_t>({0, 200, 0});
}

void TestCCoreApiDispatch::newScoreSetsTheLight()
{
    QFETCH(int, level);
    CCoreSpace::VirtualPulseSensor::Config config;
    config.variant = 12;
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, config);
    CCoreHandle session = CCoreOpen(0, nullptr);
    QCOMPARE(CCoreStartDevice(session), 1);
    // Opening turned the light off.
    QCOMPARE(plug.sensor->statusLight(), std::vector<uint8_t>({0, 0, 0}));
    // The light was just seen at all zeros, and each row expects something else, so even the low
    // row proves that the score wrote to the sensor.
    QCOMPARE(session->reportNewScore(level, 0, 0, 0.0f), 1);
    QTEST(plug.sensor->statusLight(), "light");
    CCoreStopDevice(session);
    CCoreClose(session);
}

void TestCCoreApiDispatch::startingAgainWhileTheTimersRun()
{
    CCoreSpace::VirtualPulseSensor::Config config;
    config.beatsMs = {800};
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, config, true);
    CCoreHandle session = CCoreOpen(0x1000, nullptr);
    QCOMPARE(CCoreStartDevice(session), 1);
    QCOMPARE(CCoreStartSession(session, 1), 1);
    // From the eighth stored value on, every half second adds to the history.
    QVERIFY(KyTest::waitUntil([&] { return session->historyLength() >= 3; }, 15000));
    QVERIFY(session->storedValueCount() >= 8);
    // A new start empties the history while the old timers may be running.
    QCOMPARE(CCoreStartSession(session, 1), 1);
    // Read once and kept as the new baseline, because a timer may add an entry between the restart
    // and this line. That is also why 1 is accepted and not just 0; the history held at least 3
    // before.
    const int emptied = session->historyLength();
    QVERIFY(emptied <= 1);
    // Two more entries show that the timers still run after the second start; at one every half
    // second they need about a second of the five allowed.
    QVERIFY(KyTest::waitUntil([&] { return session->historyLength() >= emptied + 2; }, 5000));
    CCoreStopDevice(session);
    CCoreClose(session);
}

QTEST_GUILESS_MAIN(TestCCoreApiDispatch)
#include "tst_ccoreapidispatch.moc"
