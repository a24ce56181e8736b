// A device run of the sensor manager against the virtual pulse sensor, as a
// window runs it: the lock, the start, a little over half a minute of live
// data, the stop.

#include "sensormanager.h"
#include "sensorwindowstandin.h"
#include "signalwait.h"
#include "testenvironment.h"
#include "virtualsensorfixture.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>

class TestSensorManagerRun : public QObject
{
    Q_OBJECT
private slots:
    void runWithVirtualSensor();
};

void TestSensorManagerRun::runWithVirtualSensor()
{
    CCoreSpace::VirtualPulseSensor::Config config;
    config.beatsMs = {1000};
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, config, true);

    KyTest::ScratchDir dir;
    ControllerStandIn controller(dir.filePath("run.kydb"));
    WindowStandIn window(&controller);
    SensorManager *manager = SensorManager::getInstance();
    manager->setActiveWindow(&window);
    QVERIFY(manager->takeSensorLock(&controller));

    QElapsedTimer clock;
    struct Beat
    {
        int interval, mark, time;
        qint64 at;
    };
    QList<Beat> paced;
    QList<QList<int>> real;
    QList<QPair<QByteArray, bool>> batches;
    QList<int> scoreTimes, scoreCounts;
    connect(manager, &SensorManager::ibiEvent, this, [&](int i, int m, int t) {
        paced.append({i, m, t, clock.elapsed()});
    });
    connect(manager, &SensorManager::realIbiEvent, this, [&](int i, int z, int t) {
        real.append({i, z, t});
    });
    connect(manager, &SensorManager::ppgEvent, this, [&](const QByteArray &b, bool first) {
        batches.append({b, first});
    });
    connect(manager, &SensorManager::scoreChanged, this,
            [&](int, int, float, float, int *power, int t, int n) {
                scoreTimes.append(t);
                scoreCounts.append(power ? n : -1);
            });

    clock.start();
    manager->start(Merivo::kChallengeLow, 7);
    QVERIFY(manager->busy());
    QCOMPARE(manager->runStatus(), 7);
    QVERIFY(KyTest::waitUntil([&] { return !window.startsDone.isEmpty(); }, 20000));
    QCOMPARE(window.startsDone, QList<int>{1});
    QVERIFY(!manager->busy());
    QCOMPARE(manager->getSensorType(), int(Merivo::kSensorUsbPulse));
    manager->startPPG();
    manager->start(Merivo::kChallengeLow, 8); // already running: ignored
    QCOMPARE(manager->runStatus(), 7);

    QVERIFY(KyTest::waitUntil([&] { return scoreTimes.size() >= 2; }, 60000));
    manager->stopPPG();
    manager->doStopDevice(SensorManager::StopAndWait);
    QVERIFY(KyTest::waitUntil([&] { return !window.stopsDone.isEmpty(); }, 20000));
    QCOMPARE(window.stopsDone, QList<int>{1});
    QCOMPARE(window.statusChanges, (QList<int>{7, -1}));
    QVERIFY(!manager->isRunning());
    manager->setSemaphoreDatabaseLock(nullptr);
    manager->setActiveWindow(nullptr);

    // Raw beats after the lead-in: three summed, one arming, then output.
    QVERIFY(real.size() >= 20);
    // The detector measures on the sensor's sample grid (3.91 ms), so its
    // first beats may be a few ms off the 1000 ms given (or, on a slow
    // machine, one beat may be missed): the lead-in holds whatever they are.
    // At least 3 s were summed before the arming beat, which is not passed on.
    const int leadIn = real.first().at(2) - real.first().at(0);
    QVERIFY2(qAbs(real.first().at(0) - 1000) <= 8, qPrintable(QString::number(real[0][0])));
    QVERIFY2(leadIn >= 3000 - 8 && leadIn <= 3000 + 2000, qPrintable(QString::number(leadIn)));
    for (int i = 1; i < real.size(); ++i) {
        QCOMPARE(real[i].at(1), 0);
        QCOMPARE(real[i].at(2) - real[i - 1].at(2), real[i].at(0));
    }

    // Resampled beats come on a 500 ms grid and at a 500 ms pace, never
    // faster, whatever bursts the device sends them in. A burst hands beats
    // on a few ms apart; a late timer on a loaded machine shortens the gap
    // after it, but never the pace over the whole run.
    QVERIFY(paced.size() >= 40);
    for (int i = 1; i < paced.size(); ++i) {
        QCOMPARE(paced[i].time - paced[i - 1].time, 500);
        const qint64 gap = paced[i].at - paced[i - 1].at;
        QVERIFY2(gap >= 50, qPrintable(QString::number(gap)));
        QVERIFY2(qAbs(paced[i].interval - 1000) <= 8,
                 qPrintable(QString::number(paced[i].interval)));
        QCOMPARE(paced[i].mark, 0);
    }
    const double meanGap = double(paced.last().at - paced.first().at) / (paced.size() - 1);
    QVERIFY2(meanGap >= 450.0 && meanGap <= 5000.0, qPrintable(QString::number(meanGap)));

    // Pulse batches: 240 bytes, times rising evenly, first flagged once.
    QVERIFY(batches.size() >= 20);
    QCOMPARE(std::count_if(batches.begin(), batches.end(), [](const auto &b) { return b.second; }),
             1L);
    QVERIFY(batches.first().second);
    double previous = -1;
    for (const auto &batch : batches) {
        QCOMPARE(batch.first.size(), 240);
        for (int i = 0; i < 30; ++i) {
            const double t = SensorManager::PulseBatch::getPointFromArray(i, batch.first).time;
            QVERIFY(t >= previous);
            if (previous >= 0)
                QVERIFY2(t - previous <= 0.05, qPrintable(QString::number(t - previous)));
            previous = t;
        }
    }

    // Scores after 20 s of resampled data, then every 5 s, each with its
    // whole spectrum.
    QVERIFY2(scoreTimes.first() >= 20000 && scoreTimes.first() <= 25000,
             qPrintable(QString::number(scoreTimes.first())));
    for (int i = 1; i < scoreTimes.size(); ++i)
        QCOMPARE(scoreTimes[i] - scoreTimes[i - 1], 5000);
    for (int n : scoreCounts)
        QCOMPARE(n, 65);
}

QTEST_MAIN(TestSensorManagerRun)
#include "tst_sensormanagerrun.moc"
