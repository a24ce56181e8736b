// The facade's device operations around a session: levels, repeated opens,
// the close's pause, the block size and the status light, and what arrives
// when sessions are stopped, closed and opened again in quick succession.

#include "recordingcore.h"
#include "virtualsensorfixture.h"

#include <QtTest>

#include <dirent.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;
using KyTest::RecordingCore;

namespace {

// The scheduling policies of this process's threads called `name`.
std::vector<int> policiesOfThreads(const std::string &name)
{
    std::vector<int> policies;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return policies;
    while (dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::string comm;
        std::ifstream(std::string("/proc/self/task/") + task->d_name + "/comm") >> comm;
        if (comm == name)
            policies.push_back(sched_getscheduler(pid_t(std::stoi(task->d_name))));
    }
    closedir(tasks);
    return policies;
}

int elapsedMs(steady_clock::time_point since)
{
    return int(duration_cast<milliseconds>(steady_clock::now() - since).count());
}

CCoreSpace::VirtualPulseSensor::Config sensorVariant(int variant)
{
    CCoreSpace::VirtualPulseSensor::Config config;
    config.variant = variant;
    config.beatsMs = {800};
    return config;
}

// Can hold the reading thread in a beat handler until released, so that a
// session's end waits for the test.
class HoldingCore : public RecordingCore
{
public:
    void liveIbi(Merivo::ibi_t beat) override
    {
        RecordingCore::liveIbi(beat);
        std::unique_lock<std::mutex> lock(m_holdLock);
        if (!m_holding)
            return;
        m_held = true;
        m_holdChanged.notify_all();
        m_holdChanged.wait(lock, [&] { return !m_holding; });
    }

    bool openUntilFirstBeat()
    {
        open(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
        return waitFor(Started, 1, 20000) && waitFor(LiveIbi, 1, 10000);
    }
    // Holds the reading thread at its next beat; true once it is held.
    bool holdReadingThread()
    {
        std::unique_lock<std::mutex> lock(m_holdLock);
        m_holding = true;
        return m_holdChanged.wait_for(lock, seconds(10), [&] { return m_held; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_holdLock);
        m_holding = false;
        m_held = false;
        m_holdChanged.notify_all();
    }

private:
    std::mutex m_holdLock;
    std::condition_variable m_holdChanged;
    bool m_holding = false;
    bool m_held = false;
};

} // namespace

class TestLiveFacade : public QObject
{
    Q_OBJECT

private slots:
    void withoutDevice();
    void openWithNothingPluggedIn();
    void operationsDuringSession();
    void stopThenOpenAndCloseEndOnce();
    void closeThenOpenKeepsTheNewSession();
};

void TestLiveFacade::withoutDevice()
{
    RecordingCore core;
    QCOMPARE(core.challengeLevel(), Merivo::kChallengeLow);
    QCOMPARE(core.setSensorScore(Merivo::kLightHigh), 0);
    QCOMPARE(core.ppgSize(0), 0);
    QCOMPARE(core.ppgSize(40), 0);
    QCOMPARE(core.sensorVersion(), int(Merivo::kInvalidRequest));
    const auto start = steady_clock::now();
    QCOMPARE(core.close(0), Merivo::kSuccess);
    QVERIFY(elapsedMs(start) < 500);
    core.stop();
    std::this_thread::sleep_for(milliseconds(100));
    QVERIFY(core.events().empty());
}

void TestLiveFacade::openWithNothingPluggedIn()
{
    RecordingCore core;
    core.open(Merivo::kChallengeNone, Merivo::kApplyArtifactPolicy);
    QCOMPARE(core.challengeLevel(), Merivo::kChallengeLow);
    // A second open while the first is trying keeps the new level but
    // opens nothing.
    core.open(Merivo::kChallengeHigh, Merivo::kSkipArtifactPolicy);
    QCOMPARE(core.challengeLevel(), Merivo::kChallengeHigh);
    QVERIFY(core.waitFor(RecordingCore::Started, 1, 20000));
    const auto started = core.events(RecordingCore::Started)[0];
    QCOMPARE(started.code, int(Merivo::kSensorNotDetected));
    // Ten tries alternate, handheld first: the next would be the handheld.
    QCOMPARE(started.sensor, int(Merivo::kSensorHandheld));
    QCOMPARE(started.thread, std::string("CCoreOpenAsync"));
    QCOMPARE(core.sdkBuild(), 0);
    // The idle session still holds the core until it is stopped.
    core.open(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    core.stop();
    QVERIFY(core.waitFor(RecordingCore::Done, 1, 10000));
    std::this_thread::sleep_for(milliseconds(300));
    const auto events = core.events();
    QCOMPARE(events.size(), size_t(2));
    QCOMPARE(events[1].kind, RecordingCore::Done);
    QCOMPARE(events[1].code, int(Merivo::kSuccess));
    QCOMPARE(events[1].thread, std::string("CCoreClose"));
}

void TestLiveFacade::operationsDuringSession()
{
    // The variant with a status light.
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, sensorVariant(12), true);
    RecordingCore core;
    core.open(Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy);
    QVERIFY(core.waitFor(RecordingCore::Started, 1, 20000));
    QCOMPARE(core.events(RecordingCore::Started)[0].code, int(Merivo::kSuccess));
    QCOMPARE(core.coreSensorVersion(), 12);
    QCOMPARE(core.sensorVersion(), int(Merivo::kInvalidRequest));

    QCOMPARE(core.setSensorScore(Merivo::kLightMedium), 1);
    QCOMPARE(plug.sensor->statusLight(), std::vector<uint8_t>({170, 200, 0}));

    QCOMPARE(core.ppgSize(0), 30);
    QCOMPARE(core.ppgSize(40), 30);
    QCOMPARE(core.ppgSize(0), 40);
    const size_t before = core.count(RecordingCore::Ppg);
    QVERIFY(core.waitFor(RecordingCore::Ppg, before + 3, 20000));
    QCOMPARE(core.events(RecordingCore::Ppg).back().samples.size(), size_t(40));

    // The USB reader and the driver's reading thread hand every report on
    // without preempting each other; the timers are left as they are.
    QCOMPARE(policiesOfThreads("CDrvV913"), std::vector<int>({SCHED_BATCH, SCHED_BATCH}));
    QCOMPARE(policiesOfThreads("PPG_TICK"), std::vector<int>({SCHED_OTHER}));

    // Closing with a device waits for it to settle first.
    const auto start = steady_clock::now();
    QCOMPARE(core.close(0), Merivo::kSuccess);
    QVERIFY(elapsedMs(start) >= 2000);
    QCOMPARE(core.ppgSize(0), 0);
    QVERIFY(core.waitFor(RecordingCore::Done, 1, 10000));
    std::this_thread::sleep_for(milliseconds(300));
    QCOMPARE(core.events().back().kind, RecordingCore::Done);
    QCOMPARE(core.events().back().thread, std::string("CCoreClose"));
}

void TestLiveFacade::stopThenOpenAndCloseEndOnce()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, sensorVariant(13), true);
    HoldingCore core;
    QVERIFY(core.openUntilFirstBeat());
    QVERIFY(core.holdReadingThread());
    core.stop();
    // The stop's close waits for the reading thread: an open is ignored
    // until done, and the session is closed only once.
    core.open(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    core.stop();
    QCOMPARE(core.setSensorScore(Merivo::kLightHigh), 0);
    QCOMPARE(core.ppgSize(0), 0);
    QCOMPARE(core.count(RecordingCore::Done), size_t(0));
    core.release();
    QCOMPARE(core.close(0), Merivo::kSuccess);
    QVERIFY(core.waitFor(RecordingCore::Done, 1, 10000));
    std::this_thread::sleep_for(milliseconds(800));
    QCOMPARE(core.count(RecordingCore::Done), size_t(1));
    QCOMPARE(core.count(RecordingCore::Started), size_t(1));
    QCOMPARE(core.events().back().kind, RecordingCore::Done);
}

void TestLiveFacade::closeThenOpenKeepsTheNewSession()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, sensorVariant(13), true);
    HoldingCore core;
    QVERIFY(core.openUntilFirstBeat());
    // The first session's end waits for its reading thread while the second
    // session opens.
    QVERIFY(core.holdReadingThread());
    QCOMPARE(core.close(0), Merivo::kSuccess);
    core.open(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    QCOMPARE(core.count(RecordingCore::Done), size_t(0));
    core.release();
    QVERIFY(core.waitFor(RecordingCore::Done, 1, 10000));
    QVERIFY(core.waitFor(RecordingCore::Started, 2, 20000));
    QCOMPARE(core.events(RecordingCore::Started)[1].code, int(Merivo::kSuccess));
    // The first session's end left the second one's handle alone.
    QCOMPARE(core.ppgSize(0), 30);
    const size_t blocks = core.count(RecordingCore::Ppg);
    QVERIFY(core.waitFor(RecordingCore::Ppg, blocks + 1, 20000));
    core.stop();
    QVERIFY(core.waitFor(RecordingCore::Done, 2, 10000));
    std::this_thread::sleep_for(milliseconds(300));
    QCOMPARE(core.count(RecordingCore::Done), size_t(2));
    QCOMPARE(core.events().back().kind, RecordingCore::Done);
}

QTEST_GUILESS_MAIN(TestLiveFacade)
#include "tst_livefacade.moc"
