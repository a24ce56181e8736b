// The order in which a device run opens its two cores: the device core
// first, then the calculation core. Seen from inside the start: every
// allocation it makes on the main thread notes the challenge levels both
// cores stand at in that moment, so the calculation core's fresh calculator
// shows whether the device core had been opened before it.

#include "allocationwatch.h"
#include "sensormanager.h"
#include "sensorwindowstandin.h"
#include "signalwait.h"
#include "testenvironment.h"
#include "virtualsensorfixture.h"

#include <QtTest>

#include <thread>

namespace {

struct Levels
{
    int device;
    int calculation;
};

constexpr int kMaxNoted = 4096;
std::thread::id g_mainThread;
KyCCore *g_core = nullptr;
Levels g_noted[kMaxNoted];
int g_notedCount = 0;

void note()
{
    if (std::this_thread::get_id() != g_mainThread || g_notedCount == kMaxNoted)
        return;
    g_noted[g_notedCount++] = {int(g_core->challengeLevel()),
                               int(g_core->calculator().challengeLevel())};
}

} // namespace

class TestSensorManagerOpen : public QObject
{
    Q_OBJECT
private slots:
    void deviceCoreOpensBeforeCalculationCore();
};

void TestSensorManagerOpen::deviceCoreOpensBeforeCalculationCore()
{
    CCoreSpace::VirtualPulseSensor::Config config;
    config.beatsMs = {1000};
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, config, true);
    KyTest::ScratchDir dir;
    ControllerStandIn controller(dir.filePath("open.kydb"));
    WindowStandIn window(&controller);
    SensorManager *manager = SensorManager::getInstance();
    manager->setActiveWindow(&window);
    QVERIFY(manager->takeSensorLock(&controller));

    // Both cores stand at another level before the run.
    const Merivo::ChallengeLevels level = Merivo::kChallengeHighest;
    g_core = &manager->core();
    QVERIFY(g_core->challengeLevel() != level);
    QVERIFY(g_core->calculator().challengeLevel() != level);

    g_mainThread = std::this_thread::get_id();
    g_notedCount = 0;
    KyTest::onAllocation.store(&note);
    manager->start(level, 7);
    KyTest::onAllocation.store(nullptr);
    QCOMPARE(g_core->challengeLevel(), level);
    QCOMPARE(g_core->calculator().challengeLevel(), level);

    int deviceOnly = 0;
    int calculationOnly = 0;
    for (int i = 0; i < g_notedCount; ++i) {
        if (g_noted[i].device == level && g_noted[i].calculation != level)
            ++deviceOnly;
        if (g_noted[i].calculation == level && g_noted[i].device != level)
            ++calculationOnly;
    }
    // The device session was allocated while only the device core had its
    // level, and nothing of the calculation core came before it.
    QVERIFY(deviceOnly > 0);
    QCOMPARE(calculationOnly, 0);

    QVERIFY(KyTest::waitUntil([&] { return !window.startsDone.isEmpty(); }, 20000));
    manager->doStopDevice(SensorManager::StopAndWait);
    QVERIFY(KyTest::waitUntil([&] { return !window.stopsDone.isEmpty(); }, 20000));
    QVERIFY(!manager->isRunning());
    manager->setSemaphoreDatabaseLock(nullptr);
    manager->setActiveWindow(nullptr);
}

QTEST_MAIN(TestSensorManagerOpen)
#include "tst_sensormanageropen.moc"
