// A stored session played again in a real document window: the records its
// producers write for the three replay threads, the replay's course through
// the real sensor manager to a client of the live-data stream, a refused
// replay, a stop half-way, a session without pulse samples and a session
// that cannot be read.

#include "documentfixture.h"
#include "hrgraphcontainer.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "pulsegraphcontainer.h"
#include "replayrecords.h"
#include "sensormanager.h"
#include "sessiondata.h"
#include "signalwait.h"
#include "storedsessionfixture.h"
#include "streamclient.h"
#include "tcpxml.h"
#include "testenvironment.h"

#include "document.h"
#include "documentcontroller.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

using Merivo::ibi_t;

namespace {

// The 20-s fixture: a beat every 500 ms, a score every 5 s, 64 pulse
// samples a second.
const KyTest::SessionShape kTwentySeconds{20, 40, 4, 1280, true, 1700000000};

// The blanks only group the bytes for reading. Literals split over two lines are joined before
// this runs, so a missing blank at the join does no harm.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A failed query gives -1, which cannot be mistaken for the 0 of an empty table.
int rows(DocumentController &controller)
{
    QSqlQuery query(*controller.database());
    return query.exec(QStringLiteral("SELECT count(*) FROM Session")) && query.next()
               ? query.value(0).toInt()
               : -1;
}

// Objects given to deleteLater() may outlive a plain processEvents(), so their delete events are
// sent explicitly, for every receiver. The second call then handles what the destructors have
// posted.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// One beat line of the stream: its session time and interval.
struct StreamBeat
{
    // A value of -1 means that the attribute was absent. The replay test relies on this: a message
    // counts as a beat only when its interval is 0 or more.
    int stime = -1;
    int ibi = -1;
    int sstat = -1;
    qint64 arrivedMs = 0;
};

StreamBeat parseBeat(const QByteArray &message, qint64 arrivedMs)
{
    StreamBeat beat;
    beat.arrivedMs = arrivedMs;
    const QString text = QString::fromUtf8(message);
    // Any other kind of message comes back with just its arrival time set, so callers can pass in
    // everything they receive.
    if (!text.startsWith(QLatin1String("<D01")))
        return beat;
    // The blank before the name keeps a search from matching the tail of a longer attribute name.
    // The closing quote must follow the digits, so a value with a fraction counts as absent and
    // gives -1.
    const auto attribute = [&text](const char *name) {
        const QRegularExpression pattern(QLatin1Char(' ') + QLatin1String(name) +
                                         QLatin1String("=\"(-?\\d+)\""));
        const QRegularExpressionMatch match = pattern.match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    beat.stime = attribute("STIME");
    beat.ibi = attribute("IBI");
    beat.sstat = attribute("SSTAT");
    return beat;
}

} // namespace

class TstReplay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void beatRecords_data();
    void beatRecords();
    void scoreRecords_data();
    void scoreRecords();
    void pulseRecords();
    void animatedReplay();
    void sensorHeldElsewhere();
    void stopHalfway();
    void replayRightAfterAStop();
    void windowDeletedWhileReplaying();
    void withoutPulseSamples();
    void rowNotFound_data();
    void rowNotFound();

private:
    // A window showing a stored session of `shape` (with `fill` applied on
    // top), its id in `id`.
    Document *windowWith(DocumentFixture &fixture, const KyTest::SessionShape &shape, SessionId &id,
                         const std::function<void(Session &)> &fill = {});
    // Makes `window` the sensor's window, showing stored session `id`.
    static void showSession(Document *window, const SessionId &id);
};

void TstReplay::initTestCase()
{
    // This comes first because the next lines write preferences, which must not land in the real
    // settings of whoever runs the tests.
    QVERIFY(KyTest::isIsolatedHome());
    PreferencesModel prefs;
    prefs.set(PrefStrings::ENABLE_TCP, true);
    // The setting is written out before the first getInstance() of this test program, so that the
    // server finds it when it decides whether to listen.
    prefs.sync();
    QVERIFY(Tcpxml::getInstance(nullptr, false, 0)->isListening());
}

Document *TstReplay::windowWith(DocumentFixture &fixture, const KyTest::SessionShape &shape,
                                SessionId &id, const std::function<void(Session &)> &fill)
{
    const QString path = fixture.databaseWithOneUser(QStringLiteral("replay.kydb"));
    // `fill` runs after fillSession(), so a test can overwrite what the shape produced. If storing
    // fails the id is null and the window comes back as nullptr, which the callers check.
    id = KyTest::storeSession(path, [&](Session &s) {
        KyTest::fillSession(s, shape);
        if (fill)
            fill(s);
    });
    Document *window = id.isNull() ? nullptr : fixture.open(path);
    if (window)
        showSession(window, id);
    return window;
}

void TstReplay::showSession(Document *window, const SessionId &id)
{
    // The window becomes the manager's active one first. The view mode and the session in view are
    // then both set to the same id.
    SensorManager::getInstance()->setActiveWindow(window);
    window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, id);
    window->setSessionInView(id);
}

// A beat record is 24 bytes, high byte first: the interval as a double (40 89 65... is 812.7), the
// mark in the next four bytes, four zero bytes, and the time as a double (40 0A 00... is 3.25).
void TstReplay::beatRecords_data()
{
    QTest::addColumn<int>("softwareType");
    QTest::addColumn<QByteArray>("record");
    QTest::newRow("marks kept") << 1
                                << hex("40 89 65 99 99 99 99 9A 00 00 00 01 00 00 00 00"
                                       "40 0A 00 00 00 00 00 00");
    QTest::newRow("software type 5 writes mark 0")
        << 5 << hex("40 89 65 99 99 99 99 9A 00 00 00 00 00 00 00 00 40 0A 00 00 00 00 00 00");
}

void TstReplay::beatRecords()
{
    QFETCH(int, softwareType);
    QFETCH(QByteArray, record);
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    SessionData data;
    data.hrv.beatInterval = 250;
    data.device.softwareType = softwareType;
    // The two beats lie 250 ms apart, matching beatInterval. Only the second record is compared
    // byte by byte, which also checks that it starts one record length into the buffer.
    data.hrv.beats << KyPoint<ibi_t>{ibi_t(700, ibi_t::kResampled, 0), 3.0, nullptr}
                   << KyPoint<ibi_t>{ibi_t(812.7, ibi_t::kResampled, 1), 3.25, nullptr};

    IbiPlaybackThread *thread = window->controller.fillBeatReplay(data);
    QVERIFY(thread);
    QVERIFY(!thread->isRunning());
    QCOMPARE(window->controller.beatReplayThread(), thread);
    const QByteArray &buffer = thread->buffer();
    QCOMPARE(buffer.size(), 2 * ReplayRecords::kBeatBytes);
    QCOMPARE(buffer.mid(ReplayRecords::kBeatBytes), record);
    // The semaphores count records. Both are ready to read and no room is left to write, so a
    // reader can drain the buffer without a producer beside it.
    QCOMPARE(thread->readyToRead()->available(), 2);
    QCOMPARE(thread->readyToWrite()->available(), 0);
    window->controller.deleteReplayThreads();
    // deleteReplayThreads() may leave the deletion to the event loop, so the pending deletes are
    // run before the controller is asked again.
    flushDeletes();
    QVERIFY(!window->controller.beatReplayThread());
}

void TstReplay::scoreRecords_data()
{
    QTest::addColumn<double>("scoreTime");
    QTest::addColumn<bool>("carriesBins");
    // The spectrum lies at 10.0 s; the interval is 5 s.
    QTest::newRow("4.9 s after the spectrum") << 14.9 << true;
    QTest::newRow("at the spectrum") << 10.0 << true;
    QTest::newRow("5.0 s after it") << 15.0 << false;
    // At 9.9 s the spectrum at 10.0 s still lies ahead, and the earlier one at 2.0 s is 7.9 s old,
    // so the bins are written as zeros.
    QTest::newRow("before it") << 9.9 << false;
}

void TstReplay::scoreRecords()
{
    QFETCH(double, scoreTime);
    QFETCH(bool, carriesBins);
    KyTest::ScratchDir dir;
    DocumentController controller(dir.filePath(QStringLiteral("s.kydb")), nullptr);
    SessionData data;
    // The interval is in milliseconds while the times of scores and spectra are in seconds, so
    // 5000 here is the 5 s of the table.
    data.accumScore.interval = 5000;
    // Each bin gets a different value, so a shifted or swapped bin would be noticed.
    int bins[OneSpectrum::kBinCount];
    for (int k = 0; k < OneSpectrum::kBinCount; ++k)
        bins[k] = 1000 + k;
    data.spectra << OneSpectrum(2.0, nullptr) << OneSpectrum(10.0, bins);
    data.score.points << KyPoint<int>{1, scoreTime, nullptr};
    data.accumScore.points << KyPoint<int>{7, scoreTime, nullptr};
    data.ratios << KyPoint<double>{0.1, scoreTime, nullptr};

    EcPlaybackThread *thread = controller.fillScoreReplay(data);
    QVERIFY(thread);
    const QByteArray &buffer = thread->buffer();
    QCOMPARE(buffer.size(), ReplayRecords::kScoreBytes);
    // The record opens with four doubles, high byte first. The first two are the score 1.0 and the
    // accumulated score 7.0.
    QCOMPARE(buffer.mid(0, 8), hex("3F F0 00 00 00 00 00 00"));
    QCOMPARE(buffer.mid(8, 8), hex("40 1C 00 00 00 00 00 00"));
    // This is 0.1 rounded to a float and widened again: the double 0.1 would end in 99 99 99 9A
    // instead of A0 00 00 00. The next field is 0.15, rounded in the same way.
    QCOMPARE(buffer.mid(16, 8), hex("3F B9 99 99 A0 00 00 00"));
    QCOMPARE(buffer.mid(24, 8), hex("3F C3 33 33 40 00 00 00"));
    QDataStream in(buffer);
    // The four doubles just checked take 4 x 8 = 32 bytes. The bins follow as 32-bit integers, and
    // the score's time comes after them.
    in.skipRawData(32);
    for (int k = 0; k < OneSpectrum::kBinCount; ++k) {
        qint32 bin = -1;
        in >> bin;
        QCOMPARE(bin, carriesBins ? 1000 + k : 0);
    }
    double time = 0;
    in >> time;
    QCOMPARE(time, scoreTime);
    QCOMPARE(thread->readyToRead()->available(), 1);
    controller.deleteReplayThreads();
    flushDeletes();
}

void TstReplay::pulseRecords()
{
    KyTest::ScratchDir dir;
    DocumentController controller(dir.filePath(QStringLiteral("p.kydb")), nullptr);
    Session session;
    session.pulseStartTime = 1700000000;
    session.pulseEndTime = 1700000003;
    // The samples include both ends of the 16-bit range and negative values, so a lost sign would
    // show.
    session.pulse = {-5, 0, 7, 32767, -32768, 1, 2};

    PpgPlaybackThread *thread = controller.fillPulseReplay(session);
    QVERIFY(thread);
    const QByteArray &buffer = thread->buffer();
    QCOMPARE(buffer.size(), session.pulse.size() * ReplayRecords::kPulseBytes);
    // The value of the first record starts at byte 4, after its time. The sample -5 must be
    // widened with its sign, to FF FF FF FB and not 00 00 FF FB.
    QCOMPARE(buffer.mid(4, 4), hex("FF FF FF FB"));
    // Seven samples over 3 s lie 428.57 ms apart. Each offset is cut to whole milliseconds only
    // after multiplying, so the last one is 6 x 428.57 = 2571 and not 6 x 428 = 2568.
    const double interval = 3.0 / 7 * 1000;
    QDataStream in(buffer);
    qint32 base = 0;
    for (int j = 0; j < session.pulse.size(); ++j) {
        qint32 time = 0;
        qint32 value = 0;
        in >> time >> value;
        // Only differences from the first record are checked, so the test does not depend on where
        // the times start.
        if (j == 0)
            base = time;
        QCOMPARE(time - base, qint32(j * interval));
        QCOMPARE(value, qint32(session.pulse.at(j)));
    }
    QCOMPARE(thread->readyToRead()->available(), 7);

    // Nothing to replay, no thread.
    controller.deleteReplayThreads();
    session.pulse.clear();
    QVERIFY(!controller.fillPulseReplay(session));
    // This is asked before the pending deletes are run, so the controller must not still hand out
    // the thread of the earlier session.
    QVERIFY(!controller.pulseReplayThread());
    flushDeletes();
}

void TstReplay::animatedReplay()
{
    DocumentFixture fixture;
    SessionId id;
    Document *window = windowWith(fixture, kTwentySeconds, id);
    QVERIFY(window);
    DocumentController &controller = window->controller;
    SensorManager *manager = SensorManager::getInstance();
    // The count is taken before the replay and compared at the end: playing a session must not
    // store it as a new one.
    const int storedRows = rows(controller);
    QCOMPARE(storedRows, 1);

    StreamClient client;
    QVERIFY(client.connectTo(QHostAddress::LocalHost,
                             Tcpxml::getInstance(nullptr, false, 0)->serverPort()));
    // The server greets a client it has taken.
    const QList<QByteArray> greeting = client.take(1, 5000);
    QCOMPARE(greeting.size(), 1);
    QVERIFY(greeting.at(0).startsWith("<BRDCST"));

    window->on_replay_triggered();
    // What the replay loaded into the session table.
    const QVector<ibi_t> stored = controller.primaryTable()->currentSession().sampledIbi;
    QCOMPARE(stored.size(), 40);
    QVERIFY(window->getViewmode()->isReplaying());
    QVERIFY(controller.beatReplayThread());
    QVERIFY(controller.scoreReplayThread());
    QVERIFY(controller.pulseReplayThread());

    // The sensor is not necessarily taken by the time the trigger returns, so the lock is polled
    // for.
    QVERIFY(KyTest::waitUntil([&] { return manager->getSemaphoreDatabaseLock() == &controller; }));

    QElapsedTimer clock;
    clock.start();
    QList<StreamBeat> beats;
    bool started = false;
    // The limit is twice the 20 s that the session lasts, so a stalled replay ends the loop and
    // fails on the count below.
    while (beats.size() < 40 && clock.elapsed() < 40000) {
        for (const QByteArray &message : client.take(1, 100)) {
            // The start command comes before the first beat.
            if (message.startsWith("<CMD ID=\"2\""))
                started = beats.isEmpty();
            const StreamBeat beat = parseBeat(message, clock.elapsed());
            if (beat.ibi >= 0)
                beats << beat;
        }
    }
    QVERIFY(started);
    QStringList times;
    for (const StreamBeat &beat : beats)
        times << QString::number(beat.stime);
    // On failure the message lists the session times that did arrive, which shows where beats are
    // missing.
    QVERIFY2(beats.size() == 40, qPrintable(times.join(QLatin1Char(' '))));
    for (int j = 0; j < beats.size(); ++j) {
        QCOMPARE(beats.at(j).sstat, 2);
        QCOMPARE(beats.at(j).ibi, int(stored.at(j).ibi));
        // Session times count from 0 in steps of 500 ms, so the fortieth beat is at 39 x 500 =
        // 19500.
        QCOMPARE(beats.at(j).stime, j * 500);
        // None earlier than its offset from the first, give or take the
        // pacing timer's coarseness.
        const qint64 offset = beats.at(j).arrivedMs - beats.at(0).arrivedMs;
        // Only beats that come too early fail: beat 10 may arrive from 4950 ms after the first. A
        // slow machine may deliver late without failing the test.
        QVERIFY2(offset >= j * 500 - 50,
                 qPrintable(QStringLiteral("beat %1 after %2 ms").arg(j).arg(offset)));
    }

    // It ends by itself.
    QVERIFY(KyTest::waitUntil(
        [&] {
            // Both conditions are awaited together, as the lock and the view need not change at
            // the same moment.
            return !manager->getSemaphoreDatabaseLock() && !window->getViewmode()->isReplaying();
        },
        10000));
    QCOMPARE(int(window->getViewmode()->recording()), int(Viewmode::NotRecording));
    QVERIFY(controller.observers().isEmpty());
    flushDeletes();
    QVERIFY(!controller.beatReplayThread());
    QVERIFY(!controller.scoreReplayThread());
    QVERIFY(!controller.pulseReplayThread());
    QCOMPARE(rows(controller), storedRows);
    QVERIFY(!controller.wholeSessionDrawing());
}

void TstReplay::sensorHeldElsewhere()
{
    DocumentFixture fixture;
    SessionId id;
    Document *window = windowWith(fixture, kTwentySeconds, id);
    QVERIFY(window);
    DocumentController other(fixture.databaseWithOneUser(QStringLiteral("other.kydb")), nullptr);
    SensorManager *manager = SensorManager::getInstance();
    manager->setSemaphoreDatabaseLock(&other);

    fixture.responder.answer(QMessageBox::Ok);
    window->on_replay_triggered();
    // The lock is given back before the checks, because a failed QCOMPARE returns at once and
    // would destroy `other` while the manager still points to it.
    manager->setSemaphoreDatabaseLock(nullptr);
    QCOMPARE(fixture.responder.seen().size(), 1);
    QCOMPARE(fixture.responder.seen().last().text,
             QStringLiteral("Another Database Session Already Running"));
    QCOMPARE(int(window->getViewmode()->recording()), int(Viewmode::NotRecording));
    // A refused replay leaves the window on the stored session it was showing, so the user loses
    // nothing from view.
    QCOMPARE(window->getViewmode()->sessionId(), id);
    QVERIFY(!window->controller.beatReplayThread());
    QVERIFY(window->controller.observers().isEmpty());
}

void TstReplay::stopHalfway()
{
    DocumentFixture fixture;
    SessionId id;
    Document *window = windowWith(fixture, kTwentySeconds, id);
    QVERIFY(window);
    DocumentController &controller = window->controller;
    SensorManager *manager = SensorManager::getInstance();

    window->on_replay_triggered();
    // A QPointer becomes null when its object is deleted, so these three can show both that the
    // threads have stopped and, later, that they are gone.
    QPointer<IbiPlaybackThread> beats = controller.beatReplayThread();
    QPointer<EcPlaybackThread> scores = controller.scoreReplayThread();
    QPointer<PpgPlaybackThread> pulse = controller.pulseReplayThread();
    QVERIFY(beats && scores && pulse);
    QVERIFY(KyTest::waitUntil([&] { return manager->getSemaphoreDatabaseLock() == &controller; }));
    // Four points at 500 ms apart put the stop well inside the session, after real data has
    // reached the graph.
    QVERIFY(KyTest::waitUntil([&] { return window->hrGraph->graph.points().size() >= 4; }, 10000));

    controller.stopRecordingOrReplaying();
    // No event loop runs between the stop and these checks, so the lock, the view and the
    // observers must all be settled inside the call.
    QVERIFY(!manager->getSemaphoreDatabaseLock());
    QVERIFY(!window->getViewmode()->isReplaying());
    QVERIFY(controller.observers().isEmpty());
    // This has to stay before flushDeletes(): afterwards the pointers are null and could not be
    // followed.
    QVERIFY(!beats->isRunning() && !scores->isRunning() && !pulse->isRunning());
    flushDeletes();
    QVERIFY(!beats && !scores && !pulse);
    QVERIFY(window->hrGraph->graph.points().size() < 40);

    // The window can replay again afterwards.
    window->on_replay_triggered();
    QVERIFY(controller.beatReplayThread());
    QVERIFY(KyTest::waitUntil([&] { return manager->getSemaphoreDatabaseLock() == &controller; }));
    controller.stopRecordingOrReplaying();
    QVERIFY(!manager->getSemaphoreDatabaseLock());
    flushDeletes();
}

void TstReplay::replayRightAfterAStop()
{
    DocumentFixture fixture;
    SessionId id;
    // Four seconds: eight beats, one score.
    Document *window = windowWith(fixture, {4, 8, 1, 256, true, 1700000000}, id);
    QVERIFY(window);
    DocumentController &controller = window->controller;
    SensorManager *manager = SensorManager::getInstance();
    QSignalSpy stops(&controller, &DocumentController::stopSignal);

    window->on_replay_triggered();
    QVERIFY(KyTest::waitUntil([&] { return manager->getSemaphoreDatabaseLock() == &controller; }));
    controller.stopRecordingOrReplaying();
    QVERIFY(!manager->getSemaphoreDatabaseLock());
    // The signal is already counted when the stop returns, so the second one awaited below can
    // only come from the new replay.
    QCOMPARE(stops.count(), 1);

    // Started again at once, as a script runner does: the first stop's
    // tidying up must leave the new replay running.
    window->on_replay_triggered();
    QVERIFY(window->getViewmode()->isReplaying());
    // This lets the event loop run whatever the first stop left behind, which is the moment at
    // which the new replay could be ended by mistake.
    QTest::qWait(50);
    QVERIFY(window->getViewmode()->isReplaying());
    // It ends by itself and says so.
    QVERIFY(KyTest::waitUntil([&] { return stops.count() == 2; }, 20000));
    QVERIFY(!window->getViewmode()->isReplaying());
    QVERIFY(KyTest::waitUntil([&] { return !manager->getSemaphoreDatabaseLock(); }, 5000));
    flushDeletes();
}

void TstReplay::windowDeletedWhileReplaying()
{
    // The program's end deletes its windows without closing them.
    DocumentFixture fixture;
    SessionId id;
    QPointer<Document> window = windowWith(fixture, kTwentySeconds, id);
    QVERIFY(window);
    SensorManager *manager = SensorManager::getInstance();
    window->on_replay_triggered();
    QVERIFY(KyTest::waitUntil([&] { return window->hrGraph->graph.points().size() >= 2; }, 10000));
    // The window is deleted directly, with no close event and no stop before it, so its
    // destruction alone has to end the replay and free the sensor.
    delete window.data();
    flushDeletes();
    // The sensor is free again, and another window can replay.
    QVERIFY(!manager->getSemaphoreDatabaseLock());
    // This opens the database file that windowWith() made, so the id stored there is still valid
    // in the new window.
    Document *next = fixture.open(fixture.dir.filePath(QStringLiteral("replay.kydb")));
    QVERIFY(next);
    showSession(next, id);
    next->on_replay_triggered();
    QVERIFY(next->getViewmode()->isReplaying());
    QVERIFY(KyTest::waitUntil([&] { return manager->getSemaphoreDatabaseLock() == &next->controller; }));
    next->controller.stopRecordingOrReplaying();
    QVERIFY(!manager->getSemaphoreDatabaseLock());
    flushDeletes();
}

void TstReplay::withoutPulseSamples()
{
    DocumentFixture fixture;
    SessionId id;
    KyTest::SessionShape shape = kTwentySeconds;
    // The shape is copied because the shared one is constant. Without samples no pulse thread is
    // made, and the beats must still reach the graph with the other two threads.
    shape.pulseSamples = 0;
    Document *window = windowWith(fixture, shape, id);
    QVERIFY(window);
    DocumentController &controller = window->controller;
    window->on_replay_triggered();
    QVERIFY(controller.beatReplayThread());
    QVERIFY(controller.scoreReplayThread());
    QVERIFY(!controller.pulseReplayThread());
    QVERIFY(KyTest::waitUntil([&] { return window->hrGraph->graph.points().size() >= 2; }, 10000));
    controller.stopRecordingOrReplaying();
    QVERIFY(!SensorManager::getInstance()->getSemaphoreDatabaseLock());
    flushDeletes();
}

void TstReplay::rowNotFound_data()
{
    // A null id stands for a window with no session in view. The other row uses a fresh id that no
    // stored session has, so the lookup itself fails.
    QTest::addColumn<bool>("nullId");
    QTest::newRow("unknown session") << false;
    QTest::newRow("no session in view") << true;
}

void TstReplay::rowNotFound()
{
    QFETCH(bool, nullId);
    DocumentFixture fixture;
    SessionId id;
    Document *window = windowWith(fixture, kTwentySeconds, id);
    QVERIFY(window);
    // Something of an earlier session is on the pulse graph.
    window->pulseGraph->pulse->replayMode = true;
    window->pulseGraph->onPpg(QByteArray(SensorManager::PulseBatch::kBytes, '\1'), true);
    // The graph must hold something now, or the count of 0 after the refused replay would prove
    // nothing.
    QVERIFY(window->pulseGraph->pulse->store().count() > 0);

    const SessionId missing = nullId ? SessionId() : SessionId::create();
    // The window showed a real session until here. Both the view mode and the session in view are
    // moved to the missing id, as showSession() does for a valid one.
    window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, missing);
    window->setSessionInView(missing);
    window->on_replay_triggered();
    QVERIFY(!window->controller.beatReplayThread());
    QVERIFY(!window->controller.scoreReplayThread());
    QVERIFY(!window->controller.pulseReplayThread());
    QVERIFY(window->controller.observers().isEmpty());
    QVERIFY(!SensorManager::getInstance()->getSemaphoreDatabaseLock());
    // The old samples are cleared even though no replay starts, so the graph does not go on
    // showing another session's pulse.
    QCOMPARE(window->pulseGraph->pulse->store().count(), 0);
    // Nothing plays, so nothing is left in a replaying state.
    QCOMPARE(int(window->getViewmode()->recording()), int(Viewmode::NotRecording));
    QVERIFY(!window->controller.wholeSessionDrawing());
}

QTEST_MAIN(TstReplay)
#include "tst_replay.moc"
