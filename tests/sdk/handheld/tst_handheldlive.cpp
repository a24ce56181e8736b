// A live handheld session through the function interface, with the virtual
// handheld behind the driver's node: the beats, resampled beats and scores
// the handheld reports reach the session's callbacks, and closing the
// session stops the handheld.

#include "virtualhandheldfixture.h"

#include "core/ccore.h"

#include <QtTest>

#include <algorithm>
#include <mutex>
#include <thread>

using namespace CCoreSpace;

namespace {

// The arguments of one beat or resampled beat. The handlers fill it by position, so the field
// order must stay that of their arguments.
struct Beat
{
    int ibi;
    int time;
    unsigned artifact;
};

struct Score
{
    int level;
    int accumulated;
    float coherence;
    int time;
};

// Collects what the function interface's callbacks deliver. The session holds a pointer to it as
// context, so it must outlive the last callback, the one that reports the close.
struct Received
{
    std::mutex lock;
    std::vector<Beat> beats;
    std::vector<Beat> resampled;
    std::vector<Score> scores;
    // One copy per asynchronous outcome: the start comes first, and the end of the session is
    // recognised by a null session.
    std::vector<CCoreAsync> results;

    // Runs r under the lock and returns by value, so a caller gets a copy it can walk through
    // while callbacks go on adding. The mutex is not recursive: r must not call read again.
    template <typename Read>
    auto read(Read r)
    {
        std::lock_guard<std::mutex> guard(lock);
        return r();
    }
};

// Turns the context back into the recorder; it must be the pointer that was put last into
// CCoreCallbacks.
Received *received(void *context)
{
    return static_cast<Received *>(context);
}

// The beat and score handlers get no context argument and find their recorder here. It must be set
// before a session with these handlers opens, since they use it without a null check.
Received *g_received = nullptr;

int onBeat(CCoreHandle, int ibi, int time, unsigned artifact)
{
    std::lock_guard<std::mutex> guard(g_received->lock);
    g_received->beats.push_back({ibi, time, artifact});
    return 1;
}

int onResampled(CCoreHandle, int ibi, int time, unsigned artifact)
{
    std::lock_guard<std::mutex> guard(g_received->lock);
    g_received->resampled.push_back({ibi, time, artifact});
    return 1;
}

int onScore(CCoreHandle, int level, int accumulated, float coherence, int time, int *)
{
    std::lock_guard<std::mutex> guard(g_received->lock);
    g_received->scores.push_back({level, accumulated, coherence, time});
    return 1;
}

int onAsync(CCoreAsync *outcome)
{
    Received *r = received(outcome->context);
    std::lock_guard<std::mutex> guard(r->lock);
    // Stored as a copy, so the test does not depend on the outcome pointer after the handler has
    // returned.
    r->results.push_back(*outcome);
    return 1;
}

// The six intervals all differ, so a single received beat tells its place in the cycle.
const std::vector<int> kBeats = {1000, 900, 820, 880, 960, 1040};

// A core that records what its handlers receive.
class RecordingCore : public Merivo::CCore
{
public:
    // Closes while the overrides and vectors of this class still exist; in the base destructor
    // both would already be gone.
    ~RecordingCore() override { close(0); }
    void liveIbi(Merivo::ibi_t beat) override
    {
        std::lock_guard<std::mutex> guard(lock);
        beats.push_back(beat);
    }
    void ky2resampled(Merivo::ibi_t beat) override
    {
        std::lock_guard<std::mutex> guard(lock);
        resampled.push_back(beat);
    }
    void ky2score(int level, int accumulated, float coherence, int time) override
    {
        std::lock_guard<std::mutex> guard(lock);
        scores.push_back({level, accumulated, coherence, time});
    }
    // Keeps result and sensor together, so one comparison shows both that the start succeeded and
    // which sensor was chosen.
    void started(Merivo::ErrorType result, Merivo::SensorType sensor) override
    {
        std::lock_guard<std::mutex> guard(lock);
        starts.emplace_back(result, sensor);
    }
    void done(Merivo::ErrorType result) override
    {
        std::lock_guard<std::mutex> guard(lock);
        dones.push_back(result);
    }
    // Same contract as Received::read: a copy made under the lock, with no nested call.
    template <typename Read>
    auto read(Read r)
    {
        std::lock_guard<std::mutex> guard(lock);
        return r();
    }

    std::mutex lock;
    std::vector<Merivo::ibi_t> beats;
    std::vector<Merivo::ibi_t> resampled;
    std::vector<Score> scores;
    std::vector<std::pair<Merivo::ErrorType, Merivo::SensorType>> starts;
    std::vector<Merivo::ErrorType> dones;
};

} // namespace

class TestHandheldLive : public QObject
{
    Q_OBJECT

private slots:
    void liveSessionReachesTheCallbacks();
    void queuesStayBoundedInALongSession();
    void liveSessionThroughTheFacade();
    void closeDuringOpenKeepsTheThreadRecord();
};

void TestHandheldLive::liveSessionReachesTheCallbacks()
{
    VirtualHandheld::Config config;
    config.beatsMs = kBeats;
    config.speed = 20;
    KyTest::VirtualHandheldPlug plug(config);
    Received r;
    g_received = &r;
    // The null entries are handlers this test leaves out. The last entry is the context that
    // onAsync gets back.
    CCoreCallbacks callbacks{&onScore, nullptr, &onBeat, &onResampled, nullptr, &onAsync, &r};
    int result = 0;
    CCoreHandle session =
        CCoreOpenAsync(CCoreDeviceHandheld | CCoreFlagBeatsAlways, 2, &result, callbacks);
    QVERIFY(session);
    // Opening returns before the device has started, so the first outcome is waited for, with
    // events processed meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(r.read([&] { return r.results.size(); }), size_t(1), 10000);
    const CCoreAsync started = r.read([&] { return r.results[0]; });
    QCOMPARE(started.result, 1);
    QCOMPARE(started.deviceType, int(CCoreDeviceHandheld));
    QCOMPARE(CCoreXio(session, 2, nullptr), 14);

    // Twelve beats are two rounds of the six intervals, so the check below also covers the wrap
    // from 1040 back to 1000.
    QTRY_VERIFY_WITH_TIMEOUT(r.read([&] {
        return r.beats.size() >= 12 && r.resampled.size() >= 12 && r.scores.size() >= 12;
    }),
                             15000);
    CCoreClose(session);
    // The outcome with the null session marks the end; the recorded values are examined only after
    // it.
    QTRY_COMPARE_WITH_TIMEOUT(r.read([&] { return r.results.size(); }), size_t(2), 15000);
    QVERIFY(!r.read([&] { return r.results[1].session; }));

    // Beats come in the handheld's order, their times adding up.
    const std::vector<Beat> beats = r.read([&] { return r.beats; });
    // The first beat received may be any of the cycle, so the comparison starts from its place:
    // after 880 it expects 960, 1040 and then 1000.
    const auto first = std::find(kBeats.begin(), kBeats.end(), beats[0].ibi);
    QVERIFY(first != kBeats.end());
    size_t index = size_t(first - kBeats.begin());
    // The sum starts at zero, so the first beat's time must equal its own interval: 1000, 900, 820
    // give the times 1000, 1900, 2720.
    int time = 0;
    for (const Beat &beat : beats) {
        QCOMPARE(beat.ibi, kBeats[index++ % kBeats.size()]);
        time += beat.ibi;
        QCOMPARE(beat.time, time);
        QCOMPARE(beat.artifact, 0u);
    }
    // Resampled beats are the handheld's current interval on its 500 ms grid.
    const std::vector<Beat> resampled = r.read([&] { return r.resampled; });
    int previous = 0;
    for (const Beat &beat : resampled) {
        // Only membership is checked, because an interval longer than the grid step can be
        // reported more than once.
        QVERIFY(std::find(kBeats.begin(), kBeats.end(), beat.ibi) != kBeats.end());
        QCOMPARE(beat.time % 500, 0);
        // Times must grow strictly. As previous starts at 0, the first one has to be 500 or later.
        QVERIFY(beat.time > previous);
        previous = beat.time;
    }
    // Scores carry the level, accumulated score and coherence of the records.
    for (const Score &score : r.read([&] { return r.scores; })) {
        QVERIFY(score.level >= 0 && score.level <= 2);
        // Comparing floats exactly is sound here, since these four values have exact binary forms.
        QVERIFY(score.coherence == 1.0f || score.coherence == 1.5f || score.coherence == 2.0f ||
                score.coherence == 2.5f);
        // Coherence 1.0 gives level 0, 1.5 and 2.0 give level 1, and 2.5 gives level 2; the lower
        // limit itself belongs to level 1.
        QCOMPARE(score.level, score.coherence < 1.5f ? 0 : score.coherence < 2.2f ? 1 : 2);
        QCOMPARE(score.time % 500, 0);
    }

    // Closing stopped the handheld and gave the serial channel back.
    const std::vector<std::string> commands = plug.handheld->commands();
    QCOMPARE(std::vector<std::string>(commands.begin(), commands.begin() + 3),
             (std::vector<std::string>{"J-\r", "SR\r", "CL 2\r"}));
    // Only the two ends of the command list are compared. PD must come before J+, which is the
    // counterpart of the J- sent first.
    QCOMPARE(std::vector<std::string>(commands.end() - 2, commands.end()),
             (std::vector<std::string>{"PD\r", "J+\r"}));
    QCOMPARE(plug.handheld->routingMode(), uint8_t(0));
    QVERIFY(!plug.handheld->liveRunning());
    // The recorder is a local of this test, so the pointer would dangle after the return.
    g_received = nullptr;
}

// The counter is run past 1500, well above the bound, so a queue that kept an entry for each count
// would break the upper limit. The lower limit of 1000 shows that old entries are trimmed without
// emptying the queue.
void TestHandheldLive::queuesStayBoundedInALongSession()
{
    VirtualHandheld::Config config;
    config.speed = 1000;
    KyTest::VirtualHandheldPlug plug(config);
    KyTest::HandheldSession s;
    QCOMPARE(s.started, 1);
    QCOMPARE(CCoreStartSession(s.session, 1), 1);
    kyrv2Interface *driver = s.driver();
    // Nobody takes the values, so only the bound keeps the queues small.
    QTRY_VERIFY_WITH_TIMEOUT(driver->GetSessionTimeCounter() > 1500, 20000);
    QVERIFY(driver->sessionTimeQueueSize() <= 1025);
    QVERIFY(driver->sessionTimeQueueSize() >= 1000);
    CCoreStopDevice(s.session);
}

void TestHandheldLive::liveSessionThroughTheFacade()
{
    VirtualHandheld::Config config;
    config.beatsMs = kBeats;
    config.speed = 20;
    KyTest::VirtualHandheldPlug plug(config);
    // Declared after the plug and so destroyed before it: the closing in its destructor still
    // finds the virtual handheld in place.
    RecordingCore core;
    core.open(Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy);
    // Automatic choice tries the handheld first.
    QTRY_COMPARE_WITH_TIMEOUT(core.read([&] { return core.starts.size(); }), size_t(1), 10000);
    QCOMPARE(core.read([&] { return core.starts[0]; }),
             std::make_pair(Merivo::kSuccess, Merivo::kSensorHandheld));
    QCOMPARE(core.sdkBuild(), 2125);
    QCOMPARE(core.coreSensorVersion(), 14);
    QTRY_VERIFY_WITH_TIMEOUT(core.read([&] {
        return core.beats.size() >= 8 && core.resampled.size() >= 8 && core.scores.size() >= 8;
    }),
                             15000);
    // Stopping reports through done, and the vectors are checked once that has arrived. The
    // session itself is closed later, by the destructor.
    core.stop();
    QTRY_COMPARE_WITH_TIMEOUT(core.read([&] { return core.dones.size(); }), size_t(1), 15000);
    for (const Merivo::ibi_t &beat : core.read([&] { return core.beats; })) {
        QVERIFY(std::find(kBeats.begin(), kBeats.end(), int(beat.ibi)) != kBeats.end());
        QCOMPARE(beat.type, int(Merivo::ibi_t::kLive));
        QCOMPARE(beat.artifact, Merivo::ibi_t::kNoArtifact);
    }
    for (const Merivo::ibi_t &beat : core.read([&] { return core.resampled; })) {
        QVERIFY(std::find(kBeats.begin(), kBeats.end(), int(beat.ibi)) != kBeats.end());
        QCOMPARE(beat.type, int(Merivo::ibi_t::kResampled));
    }
    for (const Score &score : core.read([&] { return core.scores; }))
        QCOMPARE(score.time % 500, 0);
    // The medium challenge leads to the same third command as the 2 passed to CCoreOpenAsync in
    // the first test.
    QCOMPARE(plug.handheld->commands()[2], std::string("CL 2\r"));
    QCOMPARE(plug.handheld->routingMode(), uint8_t(0));
}

void TestHandheldLive::closeDuringOpenKeepsTheThreadRecord()
{
    // A handheld that refuses every session start, closed while the open
    // thread is still asking it: until that thread has ended the session
    // still has its thread record, so the open thread makes no further
    // attempts and the session reports a thread at work.
    VirtualHandheld::Config config;
    // With CL refused the start cannot succeed, which keeps the open thread busy long enough to be
    // closed in the middle of its attempts.
    config.refuse = {"CL"};
    KyTest::VirtualHandheldPlug plug(config);
    Received r;
    g_received = &r;
    CCoreCallbacks callbacks{nullptr, nullptr, nullptr, nullptr, nullptr, &onAsync, &r};
    int result = 0;
    CCoreHandle session = CCoreOpenAsync(CCoreDeviceHandheld, 2, &result, callbacks);
    QVERIFY(session);
    // Takes a fresh copy of the command list on each call and counts the entries that begin with
    // "CL "; rfind with position 0 looks at the start of the string only.
    const auto asked = [&] {
        const std::vector<std::string> commands = plug.handheld->commands();
        return std::count_if(commands.begin(), commands.end(),
                             [](const std::string &c) { return c.rfind("CL ", 0) == 0; });
    };
    // Waiting for the first CL makes sure the close falls into a start attempt and not before it.
    QTRY_VERIFY_WITH_TIMEOUT(asked() > 0, 10000);
    QElapsedTimer closing;
    closing.start();
    // The close waits for the open thread, so it gets a thread of its own and leaves this one free
    // to query the session meanwhile.
    std::thread closer([session] { CCoreClose(session); });
    // The refused start is still being repeated to the device meanwhile.
    QTest::qWait(50);
    // Kept in a variable and compared only after the join: a failing QCOMPARE returns at once, and
    // destroying a thread that was not joined ends the program.
    const int working = CCoreXio(session, 13, nullptr);
    closer.join();
    const qint64 closeMs = closing.elapsed();
    QCOMPARE(working, 1);
    // One start attempt sends its command up to ten times; the five attempts
    // of a session without its record kept the close waiting for over 7 s.
    QVERIFY2(asked() <= 10, qPrintable(QString::number(asked())));
    QVERIFY2(closeMs < 4000, qPrintable(QString::number(closeMs)));
    // The recorder must stay alive until the closing outcome has been written to it, so the test
    // does not return before that.
    QTRY_VERIFY_WITH_TIMEOUT(
        r.read([&] { return !r.results.empty() && !r.results.back().session; }), 15000);
    g_received = nullptr;
}

QTEST_GUILESS_MAIN(TestHandheldLive)
#include "tst_handheldlive.moc"
