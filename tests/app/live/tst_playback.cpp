/*
 * Runs the pulse, beat and score playback threads against the shared sensor manager and checks the
 * signals it emits. A test fills a thread's buffer through produce(), starts the thread, waits for
 * signals or semaphores, and ends it with done(). The beat thread also needs the sensor lock for
 * its controller, so some tests check who holds it and how the end of a run reaches the window.
 * init() and cleanup() give each test new controllers and a free lock, since the manager outlives
 * them.
 */
#include "playbackthreads.h"
#include "sensorwindowstandin.h"
#include "signalwait.h"
#include "storefixture.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Writes records the way the document controller's producers do: one free
// slot taken, the record written, one ready record given.
template <typename Write>
bool produce(PlaybackThread &thread, Write write)
{
    // Taking the slot without waiting makes a full buffer fail the test instead of hanging it.
    if (!thread.readyToWrite()->tryAcquire())
        return false;
    write(*thread.dataStream());
    // Released only after the write, so that the thread cannot start on a half-written record.
    thread.readyToRead()->release();
    return true;
}

void fillPulse(PpgPlaybackThread &thread, int samples, bool pacing)
{
    // Each sample takes 8 bytes, a 32-bit time and a 32-bit value, so 45 samples need 360 bytes.
    thread.reset(nullptr, pacing ? 1 : 0, samples * 8);
    for (int i = 0; i < samples; ++i)
        QVERIFY(
            produce(thread, [&](QDataStream &out) { out << qint32(i * 4) << qint32(500 + i); }));
}

void fillBeats(IbiPlaybackThread &thread, int n, bool pacing)
{
    thread.reset(pacing ? 500.0ms : 0.0ms, n);
    for (int i = 0; i < n; ++i)
        QVERIFY(produce(thread, [&](QDataStream &out) {
            // The record holds the interval in ms, the mark, a zero and the beat's time in
            // seconds. The signal reports that time in ms: beat 3, written with 1.5, arrives as
            // 1500.
            out << 1000.0 + i << qint32(0) << qint32(0) << 0.5 * i;
        }));
}

void writeScore(QDataStream &out, float level, double time)
{
    // The field order must match the score records in storedSessionReplay(): level, accumulated
    // score, two ratios, the power values, and the time in seconds last.
    out << level << 4.0f << 1.5f << 0.15f;
    for (int i = 0; i < EcPlaybackThread::kPowerValues; ++i)
        out << qint32(i * 10);
    out << time;
}

} // namespace

class TestPlayback : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void pulseBatchesOfThirty_data();
    void pulseBatchesOfThirty();
    void storedSessionReplay();
    void beatsWithoutPacing();
    void beatReplayRefusedWhileRecording();
    void doneFromBlockedWait();
    void doneOnIdleThreadDoesNothing();
    void startStopCycles();

private:
    // The directory lasts as long as the test object, so init() opens the same two database paths
    // before each test.
    KyTest::ScratchDir m_dir;
    SensorManager *m_manager = nullptr;
    std::unique_ptr<ControllerStandIn> m_replayer, m_recorder;
    std::unique_ptr<WindowStandIn> m_window;
};

void TestPlayback::init()
{
    m_manager = SensorManager::getInstance();
    m_replayer = std::make_unique<ControllerStandIn>(m_dir.filePath("replay.kydb"));
    m_recorder = std::make_unique<ControllerStandIn>(m_dir.filePath("record.kydb"));
    m_window = std::make_unique<WindowStandIn>(m_replayer.get());
    // Only the replaying controller has a window; the recorder resolves to none.
    m_manager->setWindowResolver([this](DocumentController *c) -> SensorWindow * {
        return c == m_replayer.get() ? m_window.get() : nullptr;
    });
}

void TestPlayback::cleanup()
{
    // Events still queued are delivered while the window and controllers exist. The lock is then
    // cleared before its possible holder is destroyed, and the window goes before the controller
    // it points to.
    QCoreApplication::processEvents();
    m_manager->setSemaphoreDatabaseLock(nullptr);
    m_manager->pacing().reset(false);
    m_window.reset();
    m_replayer.reset();
    m_recorder.reset();
}

void TestPlayback::pulseBatchesOfThirty_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("batches");
    QTest::newRow("60") << 60 << 2;
    // Only full batches are sent: 45 samples give one batch, and the other 15 are never emitted.
    QTest::newRow("45") << 45 << 1;
    QTest::newRow("29") << 29 << 0;
}

void TestPlayback::pulseBatchesOfThirty()
{
    QFETCH(int, samples);
    QFETCH(int, batches);
    QSignalSpy spy(m_manager, &SensorManager::ppgEvent);
    PpgPlaybackThread thread;
    fillPulse(thread, samples, false);
    thread.start();
    // An empty count shows that the last record was taken, not that it was handled, hence the
    // short extra wait before done().
    QVERIFY(KyTest::waitUntil([&] { return thread.readyToRead()->available() == 0; }));
    QTest::qWait(50);
    thread.done();
    QVERIFY(thread.isFinished());
    QCoreApplication::processEvents();
    QCOMPARE(spy.size(), batches);
    for (int b = 0; b < spy.size(); ++b) {
        const QByteArray batch = spy.at(b).at(0).toByteArray();
        QCOMPARE(batch.size(), 240);
        for (int i = 0; i < 30; ++i) {
            const KyPoint<int> p = SensorManager::PulseBatch::getPointFromArray(i, batch);
            // Values and times run on across batches: pair 0 of batch 1 is sample 30, with value
            // 530 and time 0.12 s.
            QCOMPARE(p.value, 500 + b * 30 + i);
            QCOMPARE(p.time, (b * 30 + i) * 4 * 0.001);
        }
    }
}

void TestPlayback::storedSessionReplay()
{
    // A session as the session store writes and reads it back.
    StoreWindow store;
    SessionId id;
    {
        Session recorded(store.db.connection(), &store.table);
        StoreFixture::fillValidSession(recorded, UserId::temporaryUserId(), 1700000000, 50);
        // Beat 7 alone carries mark 2, which shows that marks stay with their own beat through
        // storage and replay.
        for (int i = 0; i < recorded.sampledIbi.size(); ++i)
            recorded.sampledIbi[i] = Merivo::ibi_t(900 + 4 * i, 1, i == 7 ? 2 : 0);
        for (int i = 0; i < 60; ++i)
            recorded.pulse << short(200 + i);
        recorded.pulseInterval = Merivo::ibi_t(4, 1, 0);
        recorded.accumZoneScore = {3, 5};
        recorded.zoneScore = QByteArray("\x01\x02", 2);
        recorded.entrainmentParameter = {1.25f, 2.5f};
        recorded.entrainmentInterval = 5.0;
        recorded.validStatus = 1;
        int power[OneSpectrum::kBinCount];
        for (int i = 0; i < OneSpectrum::kBinCount; ++i)
            power[i] = 7 * i;
        // The only spectrum lies at 20 s, the time of the first score. The score at 25 s finds no
        // match and must replay with zeros.
        recorded.powerSpectrum = {OneSpectrum(20.0, power)};
        id = recorded.toDatabase(false, false, true, true);
        QCOMPARE(id.kind(), SessionId::StoredSession);
    }
    Session session(store.db.connection(), &store.table);
    QVERIFY(session.fromDatabase(id));
    QCOMPARE(session.sampledIbi.size(), 50);
    QCOMPARE(session.pulse.size(), 60);
    QCOMPARE(session.zoneScore.size(), 2);

    // The three producers, as the document controller writes them.
    auto beats = std::make_unique<IbiPlaybackThread>(m_replayer.get());
    beats->reset(500.0ms, session.sampledIbi.size());
    for (int i = 0; i < session.sampledIbi.size(); ++i) {
        const Merivo::ibi_t &b = session.sampledIbi[i];
        QVERIFY(produce(*beats, [&](QDataStream &out) {
            out << b.ibi << qint32(b.artifact) << qint32(0) << 0.5 * i;
        }));
    }
    auto pulse = std::make_unique<PpgPlaybackThread>();
    pulse->reset(nullptr, 1, session.pulse.size() * 8);
    for (int i = 0; i < session.pulse.size(); ++i)
        QVERIFY(produce(*pulse, [&](QDataStream &out) {
            out << qint32(i * session.pulseInterval.ibi) << qint32(session.pulse[i]);
        }));
    auto scores = std::make_unique<EcPlaybackThread>(1.0ms, session.zoneScore.size());
    // Scores are timed from the first beat: the first comes at 20 s, the next one interval later
    // at 25 s.
    const double firstScore = double(session.zoneEPStartTime - session.ibiStartTime);
    for (int k = 0; k < session.zoneScore.size(); ++k) {
        const double time = firstScore + k * session.entrainmentInterval;
        const OneSpectrum *match = nullptr;
        for (const OneSpectrum &spectrum : session.powerSpectrum)
            if (qAbs(spectrum.time - time) < 0.001)
                match = &spectrum;
        QVERIFY(produce(*scores, [&](QDataStream &out) {
            out << float(session.zoneScore[k]) << float(session.accumZoneScore[k])
                << session.entrainmentParameter[k] << 0.15f;
            for (int i = 0; i < EcPlaybackThread::kPowerValues; ++i)
                out << qint32(match ? match->bins[i] : 0);
            out << time;
        }));
    }

    QElapsedTimer clock;
    QList<qint64> at;
    QList<QVector<int>> spectra;
    QList<QList<QVariant>> values;
    // The power values are copied inside the handler, so the later checks do not depend on the
    // pointer once the threads are gone.
    connect(m_manager, &SensorManager::scoreChanged, this,
            [&](int level, int acc, float coh, float hr, int *power, int t, int count) {
                at.append(clock.elapsed());
                spectra.append(power ? QVector<int>(power, power + count) : QVector<int>());
                values.append({level, acc, coh, hr, t});
            });
    QSignalSpy paced(m_manager, &SensorManager::ibiEvent);
    QSignalSpy batches(m_manager, &SensorManager::ppgEvent);
    // The beat thread emits this when its buffer has run empty, so one signal means that it has
    // used up its records.
    QSignalSpy ended(beats.get(), &PlaybackThread::waitingForData);
    clock.start();
    beats->start();
    pulse->start();
    scores->start();
    // The replay runs in real time and the second score is due after 25 s, so the limit must lie
    // above that.
    QVERIFY(KyTest::waitUntil([&] { return at.size() == 2; }, 30000));
    QVERIFY(KyTest::waitForCount(ended, 1, 5000));
    QVERIFY(KyTest::waitForCount(paced, 50, 3000));
    // The threads go before their data is looked at: receivers hold copies.
    beats->done();
    pulse->done();
    scores->done();
    beats.reset();
    pulse.reset();
    scores.reset();

    QVERIFY2(qAbs(at[0] - 20000) <= 150, qPrintable(QString::number(at[0])));
    QVERIFY2(qAbs(at[1] - 25000) <= 150, qPrintable(QString::number(at[1])));
    QCOMPARE(values[0], (QList<QVariant>{1, 3, 1.25f, 0.15f, 20000}));
    QCOMPARE(values[1], (QList<QVariant>{2, 5, 2.5f, 0.15f, 25000}));
    QCOMPARE(spectra[0].size(), 32);
    for (int i = 0; i < 32; ++i)
        QCOMPARE(spectra[0][i], 7 * i);
    QCOMPARE(spectra[1], QVector<int>(32, 0));

    QCOMPARE(paced.size(), 50);
    for (int i = 0; i < 50; ++i) {
        QCOMPARE(paced.at(i).at(0).toInt(), 900 + 4 * i);
        QCOMPARE(paced.at(i).at(1).toInt(), i == 7 ? 2 : 0);
        QCOMPARE(paced.at(i).at(2).toInt(), 500 * i);
    }
    QCOMPARE(batches.size(), 2);
    // The second batch starts at sample 30, with value 200 + 30 = 230, and ends at sample 59, at
    // 59 * 4 = 236 ms.
    const QByteArray second = batches.at(1).at(0).toByteArray();
    QCOMPARE(SensorManager::PulseBatch::getPointFromArray(0, second).value, 230);
    QCOMPARE(SensorManager::PulseBatch::getPointFromArray(29, second).time, 59 * 4 * 0.001);
    // The handler refers to locals of this test, so it must be disconnected before they go out of
    // scope.
    disconnect(m_manager, &SensorManager::scoreChanged, this, nullptr);
}

void TestPlayback::beatsWithoutPacing()
{
    // This changes the shared manager, so the interval is put back to 500 at the end of the test.
    m_manager->pacing().interval = 20.0;
    QSignalSpy beats(m_manager, &SensorManager::ibiEvent);
    // The guarded pointer turns null when the handler below deletes the thread, which lets the
    // checks tell when that happens.
    QPointer<IbiPlaybackThread> thread = new IbiPlaybackThread(m_replayer.get());
    fillBeats(*thread, 5, false);
    // The window frees the replay threads when the replay run has ended,
    // which its done() reports.
    connect(m_manager, &SensorManager::stopDeviceDone, this, [&] { delete thread.data(); });
    thread->start();
    QVERIFY(KyTest::waitForCount(beats, 5, 3000));
    QVERIFY(thread->holdsSensor());
    QCOMPARE(m_manager->getSemaphoreDatabaseLock(), m_replayer.get());
    for (int i = 0; i < 5; ++i)
        QCOMPARE(beats.at(i), (QList<QVariant>{1000 + i, 0, 500 * i}));
    thread->done();
    // The thread must still exist when its own done() returns. The stop signal that deletes it is
    // only delivered later, during the wait on the next line.
    QVERIFY(thread);
    QVERIFY(KyTest::waitUntil([&] { return !m_window->stopsDone.isEmpty(); }));
    QVERIFY(!thread);
    QCOMPARE(m_window->stopsDone, QList<int>{0});
    QCOMPARE(m_window->statusChanges, QList<int>{-1});
    disconnect(m_manager, &SensorManager::stopDeviceDone, this, nullptr);
    m_manager->pacing().interval = 500.0;
}

void TestPlayback::beatReplayRefusedWhileRecording()
{
    // The recorder takes the lock first, so the beat thread is refused and finishes by itself
    // without touching that lock.
    QVERIFY(m_manager->takeSensorLock(m_recorder.get()));
    QSignalSpy queued(m_manager, &SensorManager::queueUpIbiEvent);
    QSignalSpy done(m_manager, &SensorManager::done);
    IbiPlaybackThread thread(m_replayer.get());
    fillBeats(thread, 4, false);
    thread.start();
    QVERIFY(KyTest::waitUntil([&] { return thread.isFinished(); }));
    QVERIFY(!thread.holdsSensor());
    QCOMPARE(m_manager->getSemaphoreDatabaseLock(), m_recorder.get());
    // A thread that never got the sensor has no run to end, so done() must not make the manager
    // emit its own done signal.
    thread.done();
    QCOMPARE(queued.size(), 0);
    QCOMPARE(done.size(), 0);
}

void TestPlayback::doneFromBlockedWait()
{
    // Every thread blocked: the beats and pulse on their empty buffer, the
    // scores on a record far in the future.
    IbiPlaybackThread beats(m_replayer.get());
    fillBeats(beats, 1, true);
    PpgPlaybackThread pulse;
    fillPulse(pulse, 1, true);
    EcPlaybackThread scores(1.0ms, 1);
    // Due 600 s after the start, this record keeps the score thread in a timed wait for the whole
    // test.
    QVERIFY(produce(scores, [](QDataStream &out) { writeScore(out, 0.0f, 600.0); }));
    QSignalSpy waiting(&beats, &PlaybackThread::waitingForData);
    beats.start();
    pulse.start();
    scores.start();
    QVERIFY(KyTest::waitForCount(waiting, 1, 3000));
    // Only the beat thread reports that it is waiting; the pause gives the other two time to block
    // as well.
    QTest::qWait(100);

    for (PlaybackThread *thread :
         {static_cast<PlaybackThread *>(&beats), static_cast<PlaybackThread *>(&pulse),
          static_cast<PlaybackThread *>(&scores)}) {
        QElapsedTimer clock;
        clock.start();
        // done() has to wake the thread from its wait and see it finished; 150 ms is far below the
        // time left on the score record.
        thread->done();
        QVERIFY2(clock.elapsed() < 150, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(thread->isFinished());
    }
}

void TestPlayback::doneOnIdleThreadDoesNothing()
{
    QSignalSpy done(m_manager, &SensorManager::done);
    IbiPlaybackThread thread(m_replayer.get());
    fillBeats(thread, 2, false);
    // The thread holds records but was never started, so done() must return without reporting the
    // end of a run.
    thread.done();
    QCOMPARE(done.size(), 0);
    EcPlaybackThread scores(0.0ms, 0);
    scores.done();
}

void TestPlayback::startStopCycles()
{
    // The cycles vary the timing to catch races between starting and stopping: even ones are
    // paced, odd ones are not, and every third handles events before the stop. The 31 pulse
    // samples make one full batch and leave one over.
    for (int cycle = 0; cycle < 100; ++cycle) {
        auto beats = std::make_unique<IbiPlaybackThread>(m_replayer.get());
        fillBeats(*beats, 3, cycle % 2 == 0);
        auto pulse = std::make_unique<PpgPlaybackThread>();
        fillPulse(*pulse, 31, cycle % 2 == 0);
        auto scores = std::make_unique<EcPlaybackThread>(cycle % 2 ? 0.0ms : 1.0ms, 1);
        QVERIFY(produce(*scores, [](QDataStream &out) { writeScore(out, 1.0f, 0.01); }));
        beats->start();
        pulse->start();
        scores->start();
        if (cycle % 3 == 0)
            QCoreApplication::processEvents();
        beats->done();
        pulse->done();
        scores->done();
        // The beat thread is destroyed before the queued events are handled, so events it left
        // behind must not depend on it.
        beats.reset();
        QCoreApplication::processEvents();
        m_manager->setSemaphoreDatabaseLock(nullptr);
    }
    QCoreApplication::processEvents();
    // Events delivered late must not have taken the lock again after the last cycle cleared it.
    QVERIFY(!m_manager->getSemaphoreDatabaseLock());
}

QTEST_MAIN(TestPlayback)
#include "tst_playback.moc"
