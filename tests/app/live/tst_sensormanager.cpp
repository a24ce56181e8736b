#include "dialogresponder.h"
#include "messagecapture.h"
#include "sensormanager.h"
#include "sensorwindowstandin.h"
#include "signalwait.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace {

// Counts exact matches, so a signal that arrives twice through a doubled connection shows as 2,
// where a mere contains() would pass.
int countOf(const QList<int> &list, int value)
{
    return int(std::count(list.begin(), list.end(), value));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and here that order matters:
// pulseBatches() expects the flag of the first pulse batch since the manager was built, so a test
// that delivers pulse batches must not be placed before it.
class TestSensorManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void resultCodeTexts_data();
    void resultCodeTexts();
    void lockRefusesSecondWindow();
    void lockRoutesRunSignalsToHolderOnly();
    void cleanCloseKeepsEarlierError();
    void handheldRemovalLines_data();
    void handheldRemovalLines();
    void tcpCommandsGoToActiveWindow();
    void idleTimerDrivesTarget();

    void pacingReleasesOnePerInterval();
    void pacingMarks_data();
    void pacingMarks();
    void dryQueueBacksOff();
    void pulseBatches();
    void pulseBlockKeepsInnerZeros();
    void scoreSpectrumTravelsByValue();
    void leadInAndScoresFromBeats();

private:
    KyTest::ScratchDir m_dir;
    SensorManager *m_manager = nullptr;
    // Each window is built on the raw pointer of its controller. Members are destroyed in reverse
    // order, so declaring the controllers first lets the windows go before them, the same order
    // cleanup() uses.
    std::unique_ptr<ControllerStandIn> m_c1, m_c2;
    std::unique_ptr<WindowStandIn> m_w1, m_w2;
};

void TestSensorManager::initTestCase()
{
    // These checks run before any test has touched the manager, so they pin its resting state: one
    // instance, no run, not busy and no lock holder.
    m_manager = SensorManager::getInstance();
    QCOMPARE(SensorManager::getInstance(), m_manager);
    QVERIFY(!m_manager->isRunning());
    QVERIFY(!m_manager->busy());
    QVERIFY(!m_manager->getSemaphoreDatabaseLock());
}

void TestSensorManager::init()
{
    m_c1 = std::make_unique<ControllerStandIn>(m_dir.filePath("one.kydb"));
    m_c2 = std::make_unique<ControllerStandIn>(m_dir.filePath("two.kydb"));
    m_w1 = std::make_unique<WindowStandIn>(m_c1.get());
    m_w2 = std::make_unique<WindowStandIn>(m_c2.get());
    // The lock is held by a controller, but run signals end at a window, and this function links
    // the two. It reads the members at the time of the call, so it follows the new pair after each
    // init(); a controller that is neither of the two gives nullptr.
    m_manager->setWindowResolver([this](DocumentController *c) -> SensorWindow * {
        return c == m_c1.get() ? m_w1.get() : c == m_c2.get() ? m_w2.get() : nullptr;
    });
}

void TestSensorManager::cleanup()
{
    m_manager->setSemaphoreDatabaseLock(nullptr);
    m_manager->setActiveWindow(nullptr);
    // Pacing state and pulse delivery belong to the manager and would carry over into the next
    // test, for example as a poll timer still running after dryQueueBacksOff().
    m_manager->pacing().reset(false);
    m_manager->stopPPG();
    m_w1.reset();
    m_w2.reset();
    m_c1.reset();
    m_c2.reset();
}

void TestSensorManager::resultCodeTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // Besides the known codes, the table probes the gaps: 2 lies just after the success code and
    // 112 just after the run 101 to 111, and both must give the unknown text. 0 and -1 have texts
    // of their own and must not fall into that default.
    const QList<QPair<int, const char *>> table = {
        {0, "Internal: Invalid Error Code"},
        {1, "No error"},
        {101, "Internal: Initialize Failed"},
        {102, "Sensor not detected"},
        {103, "Internal: Invalid timer handle"},
        {104, "Internal: Failed to create timer"},
        {105, "Internal: Session thread failed"},
        {106, "Failed to close session"},
        {107, "Artifact"},
        {108, "Internal: Invalid Request"},
        {109, "Internal: Invalid argument to Xio command"},
        {110, "Internal: Alert User"},
        {111, "Error writing to Kyrona2 handheld"},
        {1000, "New Device"},
        {1001, "Sync: Can't get sessions"},
        {-1, "Invalid for this device type"},
        {2, "Unknown error code"},
        {112, "Unknown error code"},
    };
    for (const auto &row : table)
        QTest::newRow(QByteArray::number(row.first)) << row.first << QString(row.second);
}

void TestSensorManager::resultCodeTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(KyCCore::errorText(code), text);
}

void TestSensorManager::lockRefusesSecondWindow()
{
    // The lock does not nest: once m_c1 holds it, a second request fails for m_c2 and for m_c1
    // itself, and neither refusal changes the holder.
    QVERIFY(m_manager->takeSensorLock(m_c1.get()));
    QCOMPARE(m_manager->getSemaphoreDatabaseLock(), m_c1.get());
    QVERIFY(!m_manager->takeSensorLock(m_c2.get()));
    QVERIFY(!m_manager->takeSensorLock(m_c1.get()));
    QCOMPARE(m_manager->getSemaphoreDatabaseLock(), m_c1.get());

    KyTest::MessageCapture log;
    // The setter has no result to test, so a refusal shows as one logged message and an unchanged
    // holder. Setting nullptr, as done further down, is how the lock is given up.
    m_manager->setSemaphoreDatabaseLock(m_c2.get());
    QCOMPARE(log.count("Set Semaphore lock when it's already set"), 1);
    QCOMPARE(m_manager->getSemaphoreDatabaseLock(), m_c1.get());

    // The refused window tells its user why.
    KyTest::DialogResponder responder;
    // The answer has to be lined up before the dialog is asked for, since the checks below run
    // after lockedMessage() has returned.
    responder.answer(QMessageBox::Ok);
    SensorManager::lockedMessage();
    QCOMPARE(responder.seen().size(), 1);
    QCOMPARE(responder.seen().first().text, QString("Another Database Session Already Running"));
    QVERIFY(responder.seen().first().expected);

    m_manager->setSemaphoreDatabaseLock(nullptr);
    QVERIFY(!m_manager->getSemaphoreDatabaseLock());
    QVERIFY(m_manager->takeSensorLock(m_c2.get()));
}

void TestSensorManager::lockRoutesRunSignalsToHolderOnly()
{
    QVERIFY(m_manager->takeSensorLock(m_c1.get()));
    m_manager->setSemaphoreDatabaseLock(m_c1.get()); // refused: one set of connections stays
    // Signals are public functions in Qt, so the test can emit them itself without a run. Each
    // round uses its own status number, 7, 8 and 9, which tells a late or misrouted delivery apart
    // from a proper one.
    emit m_manager->runStatusChanged(7);
    emit m_manager->error(102);
    emit m_manager->startSessionDone(102);
    emit m_manager->stopDeviceDone(102);
    QCOMPARE(m_w1->statusChanges, QList<int>{7});
    QCOMPARE(m_w1->errors, QList<int>{102});
    QCOMPARE(m_w1->startsDone, QList<int>{102});
    QCOMPARE(m_w1->stopsDone, QList<int>{102});
    QVERIFY(m_w2->statusChanges.isEmpty());

    // Giving up the lock has to undo the connections made for the first window. With the second
    // one holding it, 8 and 1 must arrive there, while the first window's lists stay at {7} and
    // {102}.
    m_manager->setSemaphoreDatabaseLock(nullptr);
    QVERIFY(m_manager->takeSensorLock(m_c2.get()));
    emit m_manager->runStatusChanged(8);
    emit m_manager->stopDeviceDone(1);
    QCOMPARE(m_w1->statusChanges, QList<int>{7});
    QCOMPARE(m_w1->stopsDone, QList<int>{102});
    QCOMPARE(m_w2->statusChanges, QList<int>{8});
    QCOMPARE(m_w2->stopsDone, QList<int>{1});

    // Taken again by the first window: each signal arrives once.
    m_manager->setSemaphoreDatabaseLock(nullptr);
    QVERIFY(m_manager->takeSensorLock(m_c1.get()));
    emit m_manager->runStatusChanged(9);
    // The first window has 7 from its earlier turn as well, so just the 9s are counted; a
    // connection surviving from that turn would make it 2.
    QCOMPARE(countOf(m_w1->statusChanges, 9), 1);
}

void TestSensorManager::cleanCloseKeepsEarlierError()
{
    QVERIFY(m_manager->takeSensorLock(m_c1.get()));
    m_manager->setActiveWindow(m_w1.get());
    QSignalSpy done(m_manager, &SensorManager::done);
    // An error reported during the run outranks a clean end: kArtifact followed by kSuccess must
    // finish as 107, not 1. The manager's done signal is there as soon as core().done() returns,
    // whereas the window's share is waited for.
    m_manager->core().error(Merivo::kArtifact);
    m_manager->core().done(Merivo::kSuccess);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().first().toInt(), 107);
    QVERIFY(KyTest::waitUntil([this] { return !m_w1->stopsDone.isEmpty(); }));
    QCOMPARE(m_w1->stopsDone, QList<int>{107});
    // The window learns the code through its stop result; the status changes just once, to -1.
    QCOMPARE(m_w1->statusChanges, QList<int>{-1});
    QVERIFY(!m_manager->isRunning());
    QVERIFY(!m_manager->busy());
    QCOMPARE(m_manager->core().sensorType(), int(Merivo::kSensorUnknown));
}

void TestSensorManager::handheldRemovalLines_data()
{
    QTest::addColumn<int>("endCode");
    QTest::addColumn<bool>("noPulse");
    QTest::addColumn<QStringList>("lines");
    const QString wait = "Please wait to remove sensor...";
    const QString okay = "Okay to remove sensor now.";
    QTest::newRow("normal stop") << 1 << false << QStringList{wait, okay};
    QTest::newRow("no pulse") << 1 << true
                              << QStringList{wait, "No pulse detected, stopping...", okay};
    // Code 102 stands for a sensor that was not detected. That stop shows the wait line but must
    // not go on to say the sensor can be removed.
    QTest::newRow("handheld lost") << 102 << false << QStringList{wait};
}

void TestSensorManager::handheldRemovalLines()
{
    QFETCH(int, endCode);
    QFETCH(bool, noPulse);
    QFETCH(QStringList, lines);
    QVERIFY(m_manager->takeSensorLock(m_c1.get()));
    m_manager->setActiveWindow(m_w1.get());
    // The missing pulse is not passed along with the stop. It stands in the window's viewmode
    // before the run ends, and the end code stays 1 as in the normal row.
    if (noPulse)
        m_w1->viewmode.setHardwareError(Viewmode::NoPulseData);
    // A handheld run as the SDK reports its start and end.
    m_manager->core().started(Merivo::kSuccess, Merivo::kSensorHandheld);
    // The start has to reach the window before the stop is requested, so that the type compared
    // next and the lines shown later belong to a running handheld session.
    QVERIFY(KyTest::waitUntil([this] { return !m_w1->startsDone.isEmpty(); }));
    QCOMPARE(m_manager->getSensorType(), int(Merivo::kSensorHandheld));
    // The stop comes in two parts: the request, then the end as the SDK would report it, carrying
    // the code of the data row.
    m_manager->doStopDevice(SensorManager::StopNoWait);
    m_manager->core().done(Merivo::ErrorType(endCode));
    QVERIFY(KyTest::waitUntil([this] { return !m_w1->stopsDone.isEmpty(); }));
    QStringList shown;
    // Each entry pairs a text with a flag. Texts are compared as a whole list, so order and number
    // count; the flag is checked apart, set for the no-pulse line and clear for the first line.
    for (const auto &line : m_w1->lines)
        shown << line.first;
    QCOMPARE(shown, lines);
    if (noPulse)
        QVERIFY(m_w1->lines[1].second);
    QVERIFY(!m_w1->lines.first().second);
    // The manager outlives this row, so a short USB run is started and ended after the handheld
    // one. Its pending events are processed here, while the window they may go to still exists.
    m_manager->core().started(Merivo::kSuccess, Merivo::kSensorUsbPulse);
    m_manager->core().done(Merivo::kSuccess);
    QCoreApplication::processEvents();
}

void TestSensorManager::tcpCommandsGoToActiveWindow()
{
    // No lock is taken in this test, so the routing follows the active window alone. The early
    // command is dropped, not stored: the list below is {2, 4}, not {2, 2, 4}.
    m_manager->slotTcpXmlMsg(2, QString()); // no active window: dropped
    QVERIFY(m_c1->commands.isEmpty());
    m_manager->setActiveWindow(m_w1.get());
    m_manager->slotTcpXmlMsg(2, QString());
    m_manager->slotTcpXmlMsg(4, QString());
    QCOMPARE(m_c1->commands, (QList<int>{2, 4}));
    QVERIFY(m_c2->commands.isEmpty());
}

// Notes the time of each tick on its own clock. The clock has to be started before the first tick,
// because elapsed() has no defined value on a timer that was not started.
class IdleTarget : public QObject
{
    Q_OBJECT
public:
    int ticks = 0;
    QElapsedTimer clock;
    QList<qint64> at;
public slots:
    void Task_idle()
    {
        ++ticks;
        at.append(clock.elapsed());
    }
};

void TestSensorManager::idleTimerDrivesTarget()
{
    IdleTarget first, second;
    m_manager->connectTimers(&first, [&first] { first.Task_idle(); });
    // The second target replaces the first instead of joining it, which is why first.ticks must
    // still be 0 at the end.
    m_manager->connectTimers(&second, [&second] { second.Task_idle(); });
    second.clock.start();
    m_manager->startIdleTimer();
    QVERIFY(m_manager->idleTimerActive());
    QVERIFY(KyTest::waitUntil([&] { return second.ticks >= 3; }, 6000));
    m_manager->stopIdleTimer();
    // A whole second each time: a coarse timer may fire 5 % early and the
    // early ticks add up.
    for (int k = 0; k < 3; ++k) {
        // The lower slack stays at 10 ms and does not grow with the ticks: the first may fall
        // between 990 and 1400 ms, the third between 2990 and 3400. A timer firing 5 % early would
        // come at 950 and fail at once.
        QVERIFY2(second.at[k] >= 1000 * (k + 1) - 10 && second.at[k] <= 1000 * (k + 1) + 400,
                 qPrintable(QString::number(second.at[k])));
    }
    QVERIFY(!m_manager->idleTimerActive());
    QCOMPARE(first.ticks, 0);
    // Both targets are locals held by reference in the callbacks, so the manager has to let go of
    // them before the test returns.
    m_manager->connectTimers(nullptr);
}

void TestSensorManager::pacingReleasesOnePerInterval()
{
    QSignalSpy beats(m_manager, &SensorManager::ibiEvent);
    QElapsedTimer clock;
    QList<qint64> at;
    connect(m_manager, &SensorManager::ibiEvent, this, [&] { at.append(clock.elapsed()); });
    clock.start();
    // A burst of three, one consumed silently, then one more.
    m_manager->signalIbiData(900, 0, 500, SensorManager::ResampledIbi);
    // An interval of 0 marks a beat that uses up its place in the queue without a signal. With the
    // first beat out at time T, the zero goes at T+500, 950 at T+1000 and 1000 at T+1500, which
    // gives the gaps of 1000 and 500 ms checked below.
    m_manager->signalIbiData(0, 0, 1000, SensorManager::ResampledIbi);
    m_manager->signalIbiData(950, 0, 1500, SensorManager::ResampledIbi);
    m_manager->signalIbiData(1000, 0, 2000, SensorManager::ResampledIbi);
    QVERIFY(KyTest::waitForCount(beats, 3, 4000));
    // Longer than one 500 ms interval, so a fourth signal, such as one for the zero beat, would
    // still be caught.
    QTest::qWait(700);
    QCOMPARE(beats.size(), 3);
    QCOMPARE(beats.at(0), (QList<QVariant>{900, 0, 500}));
    QCOMPARE(beats.at(1), (QList<QVariant>{950, 0, 1500}));
    QCOMPARE(beats.at(2), (QList<QVariant>{1000, 0, 2000}));
    // The zero beat took one tick of its own.
    QVERIFY2(qAbs(at[1] - at[0] - 1000) <= 60, qPrintable(QString::number(at[1] - at[0])));
    QVERIFY2(qAbs(at[2] - at[1] - 500) <= 60, qPrintable(QString::number(at[2] - at[1])));
    // The lambda refers to locals, so its connection has to go before they do. The spy is a
    // receiver of its own and is not affected.
    disconnect(m_manager, &SensorManager::ibiEvent, this, nullptr);
}

void TestSensorManager::pacingMarks_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("mark");
    QTest::addColumn<int>("released");
    // The mark is settled on release. Intervals of 2100 and 320 go in with 0 and come out with 1,
    // while 2000 is still accepted, so the upper bound is inclusive. A mark already set, here 2,
    // is passed through unchanged.
    QTest::newRow("long beat") << 2100 << 0 << 1;
    QTest::newRow("short beat") << 320 << 0 << 1;
    QTest::newRow("upper bound") << 2000 << 0 << 0;
    QTest::newRow("policy mark kept") << 1000 << 2 << 2;
}

void TestSensorManager::pacingMarks()
{
    QFETCH(int, interval);
    QFETCH(int, mark);
    QFETCH(int, released);
    // A tenth of the usual 500 ms, to keep the rows short. The usual value is put back at the end,
    // since the other pacing tests count on it.
    m_manager->pacing().interval = 50.0;
    QSignalSpy beats(m_manager, &SensorManager::ibiEvent);
    m_manager->signalIbiData(interval, mark, 500, SensorManager::ResampledIbi);
    QVERIFY(KyTest::waitForCount(beats, 1, 2000));
    QCOMPARE(beats.first().at(1).toInt(), released);
    m_manager->pacing().interval = 500.0;
}

void TestSensorManager::dryQueueBacksOff()
{
    SensorManager::EmulateSampledEvents &pacing = m_manager->pacing();
    QSignalSpy beats(m_manager, &SensorManager::ibiEvent);
    QElapsedTimer clock;
    qint64 dryAt = -1;
    QList<qint64> polls;
    QList<int> delays;
    // Qt calls slots in the order they were connected, so this relies on the manager's own slot
    // having run first. A poll timer active at this point means the tick found the queue empty,
    // and its interval is the first delay.
    connect(&pacing.timer, &QTimer::timeout, this, [&] {
        if (dryAt < 0 && pacing.pollTimer.isActive()) {
            dryAt = clock.elapsed();
            delays.append(pacing.pollTimer.interval());
        }
    });
    connect(&pacing.pollTimer, &QTimer::timeout, this, [&] {
        polls.append(clock.elapsed() - dryAt);
        // Read after the manager's slot too, so this is the wait that follows the poll. The first
        // three polls add 75, 100 and 125 to the initial 50; the entry added by the fourth is cut
        // off by mid(0, 4).
        delays.append(pacing.pollTimer.interval());
    });
    clock.start();
    m_manager->signalIbiData(1000, 0, 500, SensorManager::ResampledIbi);
    QVERIFY(KyTest::waitUntil([&] { return polls.size() >= 4; }, 4000));
    QVERIFY(!pacing.timer.isActive());
    QCOMPARE(delays.mid(0, 4), (QList<int>{50, 75, 100, 125}));
    // Sums of the delays, counted from the tick that ran dry: 50, 50 + 75 = 125, then 225 and 350.
    const QList<qint64> expected{50, 125, 225, 350};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(qAbs(polls[i] - expected[i]) <= 30, qPrintable(QString::number(polls[i])));

    // After a long dry spell the next poll is far off; a beat arriving now
    // restarts the rhythm from itself and goes out at the next tick.
    pacing.backOff = 3000.0;
    // The changed back-off takes hold when a poll next sets the timer, so the test waits for 3000
    // to show before it sends the beat.
    QVERIFY(KyTest::waitUntil([&] { return pacing.pollTimer.interval() == 3000; }, 2000));
    QElapsedTimer latency;
    latency.start();
    m_manager->signalIbiData(980, 0, 1000, SensorManager::ResampledIbi);
    QVERIFY(!pacing.pollTimer.isActive());
    QVERIFY(KyTest::waitForCount(beats, 2, 4000));
    // One interval of 500 ms plus slack. A beat left for the pending poll could wait nearly 3000
    // ms.
    QVERIFY2(latency.elapsed() <= 500 + 100, qPrintable(QString::number(latency.elapsed())));
    QCOMPARE(beats.at(1), (QList<QVariant>{980, 0, 1000}));
    QVERIFY(pacing.timer.isActive());
    QCOMPARE(pacing.backOff, SensorManager::EmulateSampledEvents::kFirstBackOffMs);
    disconnect(&pacing.timer, nullptr, this, nullptr);
    disconnect(&pacing.pollTimer, nullptr, this, nullptr);
}

void TestSensorManager::pulseBatches()
{
    QSignalSpy batches(m_manager, &SensorManager::ppgEvent);
    int block[31];
    for (int i = 0; i < 30; ++i)
        block[i] = 100 + i;
    block[30] = 0;

    // Blocks handed over before startPPG() or after stopPPG() are dropped, not kept for later:
    // four calls give two batches.
    m_manager->preparePPG(block, 1000); // delivery off
    QCOMPARE(batches.size(), 0);
    m_manager->startPPG();
    m_manager->preparePPG(block, 1000);
    m_manager->preparePPG(block, 1300);
    m_manager->stopPPG();
    m_manager->preparePPG(block, 1600);
    QCOMPARE(batches.size(), 2);

    const QByteArray first = batches.at(0).at(0).toByteArray();
    const QByteArray second = batches.at(1).at(0).toByteArray();
    QCOMPARE(first.size(), 240);
    QCOMPARE(second.size(), 240);
    // A batch packs 30 points into 240 bytes, 8 for each. The first batch has all its points at
    // its own 1000 ms. The second, given at 1300, spreads its points in steps of 10 ms from the
    // first one's time: point 5 stands at 1.05 s there and at 1.0 s in the first batch.
    for (int i = 0; i < 30; ++i) {
        const KyPoint<int> a = SensorManager::PulseBatch::getPointFromArray(i, first);
        const KyPoint<int> b = SensorManager::PulseBatch::getPointFromArray(i, second);
        QCOMPARE(a.value, 100 + i);
        QCOMPARE(a.time, 1.0);
        QCOMPARE(b.value, 100 + i);
        QCOMPARE(b.time, (1000 + i * 10) * 0.001);
    }
    // The receiver of the first batch keeps it after the next one is built.
    QCOMPARE(SensorManager::PulseBatch::getPointFromArray(5, first).time, 1.0);

    // The first batch since the manager was built is flagged.
    QCOMPARE(batches.at(0).at(1).toBool(), true);
    QCOMPARE(batches.at(1).at(1).toBool(), false);
}

void TestSensorManager::pulseBlockKeepsInnerZeros()
{
    QSignalSpy batches(m_manager, &SensorManager::ppgEvent);
    // A flat stretch of the wave reads 0 in the middle of a block.
    int block[31];
    // The 0 at index 10 is a sample, unlike the closing 0 at index 30. Code that took the first 0
    // for the end of the block would lose points 10 to 29.
    for (int i = 0; i < 30; ++i)
        block[i] = i == 10 ? 0 : 200 + i;
    block[30] = 0;
    m_manager->startPPG();
    for (int b = 0; b < 6; ++b)
        m_manager->preparePPG(block, 1000 + b * 300);
    m_manager->stopPPG();
    QCOMPARE(batches.size(), 6);
    for (int b = 0; b < 6; ++b) {
        const QByteArray batch = batches.at(b).at(0).toByteArray();
        for (int i = 0; i < 30; ++i)
            QCOMPARE(SensorManager::PulseBatch::getPointFromArray(i, batch).value, block[i]);
    }
}

class ScoreReceiver : public QObject
{
    Q_OBJECT
public:
    QList<int> firstBins;
public slots:
    void onScore(int, int, float, float, int *power, int)
    {
        // The value is taken during the call and the pointer is not kept. A null spectrum is noted
        // as -1.
        firstBins.append(power ? power[0] : -1);
    }
};

void TestSensorManager::scoreSpectrumTravelsByValue()
{
    // Receivers that take the six values without the spectrum's length, as
    // the document controller's observers do, keep working.
    ScoreReceiver receiver;
    QVERIFY(connect(m_manager, &SensorManager::scoreChanged, &receiver, &ScoreReceiver::onScore));

    QList<QVector<int>> seen;
    QList<int> counts;
    connect(m_manager, &SensorManager::scoreChanged, this,
            [&](int, int, float, float, int *power, int, int count) {
                counts.append(count);
                seen.append(power ? QVector<int>(power, power + count) : QVector<int>());
            });
    int power[65];
    for (int i = 0; i < 65; ++i)
        power[i] = i;
    // The scores arrive through the event loop, after this array has been overwritten with -1.
    // Receivers must still see 0 to 64, which works only if the values were copied when the score
    // was signalled.
    m_manager->signalEcData(1, 3, 2.5f, 60.0f, power, 65, 20000);
    for (int &v : power)
        v = -1; // the emitter's next score
    m_manager->signalEcData(2, 5, 3.5f, 61.0f, nullptr, 0, 25000);
    QVERIFY(KyTest::waitUntil([&] { return seen.size() == 2; }));
    QCOMPARE(counts, (QList<int>{65, 0}));
    QCOMPARE(seen[0].size(), 65);
    for (int i = 0; i < 65; ++i)
        QCOMPARE(seen[0][i], i);
    QVERIFY(seen[1].isEmpty());
    QCOMPARE(receiver.firstBins, (QList<int>{0, -1}));
    disconnect(m_manager, &SensorManager::scoreChanged, this, nullptr);
}

void TestSensorManager::leadInAndScoresFromBeats()
{
    KyCCore &core = m_manager->core();
    core.resetLiveState(true);
    core.calculator().openForCalcOnly(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    QSignalSpy real(m_manager, &SensorManager::realIbiEvent);
    QSignalSpy queued(m_manager, &SensorManager::queueUpIbiEvent);
    QList<int> scoreTimes;
    QList<int> counts;
    connect(m_manager, &SensorManager::scoreChanged, this,
            [&](int, int, float, float, int *, int t, int n) {
                scoreTimes.append(t);
                counts.append(n);
            });

    KyTest::MessageCapture log;
    // An invalid beat at the very start is thrown away and adds nothing to the time: the first
    // real beat below stands at 4000, not 4250.
    core.liveIbi(Merivo::ibi_t(250, Merivo::ibi_t::kLive, Merivo::ibi_t::kOutOfRange));
    QCOMPARE(log.count("discard first invalid value"), 1);
    // Three valid beats arm the core without being signalled. The fourth is the first to come out,
    // and its time of 4000 includes the three held back.
    for (int i = 0; i < 3; ++i)
        core.liveIbi(Merivo::ibi_t(1000, Merivo::ibi_t::kLive, 0));
    QCOMPARE(real.size(), 0);
    QVERIFY(core.isArmed());
    core.liveIbi(Merivo::ibi_t(1000, Merivo::ibi_t::kLive, 0));
    QCOMPARE(real.size(), 1);
    QCOMPARE(real.first(), (QList<QVariant>{1000, 0, 4000}));
    // After the lead-in a short beat counts as a real beat.
    core.liveIbi(Merivo::ibi_t(250, Merivo::ibi_t::kLive, Merivo::ibi_t::kOutOfRange));
    QCOMPARE(real.size(), 2);
    QCOMPARE(real.last().at(1).toInt(), 0);

    // 23 beats of 1050 and 22 of 950 add about 45 s of data. On a 500 ms grid that is well over 60
    // values, and it reaches past the third score, due near 30 s.
    for (int i = 0; i < 45; ++i)
        core.liveIbi(Merivo::ibi_t(i % 2 ? 950 : 1050, Merivo::ibi_t::kLive, 0));
    QVERIFY(queued.size() > 60);
    // Resampled times stand on the 500 ms grid from the first value.
    const int base = queued.first().at(2).toInt();
    for (int i = 0; i < queued.size(); ++i)
        QCOMPARE(queued.at(i).at(2).toInt(), base + 500 * i);

    QVERIFY(KyTest::waitUntil([&] { return scoreTimes.size() >= 3; }));
    // The first score is due near 20 s and may shift by a beat; from there the distance is exactly
    // 5000 ms.
    QVERIFY2(qAbs(scoreTimes[0] - 20000) <= 1000, qPrintable(QString::number(scoreTimes[0])));
    for (int i = 1; i < scoreTimes.size(); ++i)
        QCOMPARE(scoreTimes[i] - scoreTimes[i - 1], 5000);
    for (int n : counts)
        QCOMPARE(n, 65);
    disconnect(m_manager, &SensorManager::scoreChanged, this, nullptr);
    core.resetLiveState(true);
}

QTEST_MAIN(TestSensorManager)
#include "tst_sensormanager.moc"
