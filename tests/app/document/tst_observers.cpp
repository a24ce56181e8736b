// The controller's live-data registrations and the pulse watchdog, over the
// real sensor manager's signals, with the watchdog on a clock of the test's.

#include "documentcontroller.h"
#include "documentwindowstandin.h"
#include "messagecapture.h"
#include "sensormanager.h"
#include "testenvironment.h"

#include <QSignalSpy>
#include <QtTest>

// Counts what reaches each of the four observer kinds.
class Receiver : public QObject, public LiveDataObserver
{
    Q_OBJECT
public:
    int scores = 0;
    int beats = 0;
    int batches = 0;
    int liveBeats = 0;

    void onScore(int, int, float, float, int *, int) override { ++scores; }
    void onIbi(int, int, int) override { ++beats; }
    void onPpg(const QByteArray &, bool) override { ++batches; }
    void onRealIbi(int, int, int) override { ++liveBeats; }
};

// Takes the scores only.
class ScoreReceiver : public QObject, public LiveDataObserver
{
    Q_OBJECT
public:
    int scores = 0;

    void onScore(int, int, float, float, int *, int) override { ++scores; }
};

class TestObservers : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void duplicateConnectsOnceAndNamesBothLines();
    void watchdogArmedOnceByFirstBeatRegistration();
    void invalidTypeAndUnknownRemovalAreLogged();
    void removingPulseObserversKeepsBeatsAndSilencesWatchdog();
    void setObserversSkipsNullReceivers();
    void kindNotTakenIsRefused();
    void deletedObserverHearsNothingAndUnsetsCleanly();
    void watchdogWarnsClearsAndStops();

private:
    void emitAll();
    int watchdogEntries() const;

    // The three objects are made in init and deleted in cleanup around each test, so no
    // registration, timer or database file passes from one test to the next.
    KyTest::ScratchDir *m_dir = nullptr;
    WindowStandIn *m_window = nullptr;
    DocumentController *m_controller = nullptr;
    // Seconds that the watchdog takes for the present time. It starts above zero because a
    // lastBeat of zero stands for no beat yet.
    time_t m_now = 1000;
};

// The order matters: the controller opens its file inside the scratch directory and is given the
// window, so both must exist first. The window gets its pointer back to the controller only
// afterwards.
void TestObservers::init()
{
    m_dir = new KyTest::ScratchDir;
    m_window = new WindowStandIn;
    m_controller = new DocumentController(m_dir->filePath("observers.kydb"), m_window);
    m_window->controller = m_controller;
    QVERIFY(m_controller->isOpen());
    m_now = 1000;
    // The lambda reads m_now at every call, so a test moves the watchdog's time by plain
    // assignment and need not install the clock again.
    m_controller->pulseTimeout()->setClock([this] { return m_now; });
}

void TestObservers::cleanup()
{
    // Reverse order of creation: the controller goes while its window and the directory with its
    // file still exist.
    delete m_controller;
    delete m_window;
    delete m_dir;
}

// Emits one signal of each kind straight from the manager, so no sensor is needed. A counter
// therefore rises by exactly one for each live connection of its kind, and a doubled connection
// shows as 2.
void TestObservers::emitAll()
{
    SensorManager *manager = m_controller->sensorManager();
    emit manager->scoreChanged(1, 2, 3.0f, 60.0f, nullptr, 5000);
    emit manager->ibiEvent(1000, 0, 500);
    emit manager->ppgEvent(QByteArray(240, 0), true);
    emit manager->realIbiEvent(1000, 0, 500);
}

// The watchdog stands in the same observer list as the receivers. This counts its entries, so that
// a test can tell one registration from several.
int TestObservers::watchdogEntries() const
{
    int count = 0;
    for (const auto &entry : m_controller->observers())
        count += entry.observer == m_controller->pulseTimeout() ? 1 : 0;
    return count;
}

void TestObservers::duplicateConnectsOnceAndNamesBothLines()
{
    Receiver receiver;
    KyTest::MessageCapture log;
    // The last argument is the caller's line number. Distinct values such as 1111 and 2222 let the
    // test find both the first and the repeated registration in one message.
    m_controller->setObserver(DocumentController::ScoreObserver, &receiver, 1111);
    m_controller->setObserver(DocumentController::ScoreObserver, &receiver, 2222);
    m_controller->setObserver(DocumentController::PulseObserver, &receiver, 3333);

    // One message from three calls: a duplicate is the same receiver with the same kind, so the
    // pulse registration at 3333 is none. This check also makes sure that the search below finds a
    // line to dereference.
    QCOMPARE(log.count(QStringLiteral("observer already set Type")), 1);
    const auto it = std::find_if(log.lines().begin(), log.lines().end(), [](const auto &line) {
        return line.text.contains(QStringLiteral("observer already set Type"));
    });
    QVERIFY(it->text.contains(QStringLiteral("1111")));
    QVERIFY(it->text.contains(QStringLiteral("2222")));

    emitAll();
    // A second connection from the repeated call would give 2 here.
    QCOMPARE(receiver.scores, 1);
    QCOMPARE(receiver.batches, 1);
    QCOMPARE(receiver.beats, 0);
    QVERIFY(m_controller->isObserverSet(DocumentController::ScoreObserver, &receiver));
    QVERIFY(!m_controller->isObserverSet(DocumentController::BeatObserver, &receiver));

    m_controller->unsetAllObservers();
    emitAll();
    QCOMPARE(receiver.scores, 1);
    QCOMPARE(receiver.batches, 1);
    QVERIFY(m_controller->observers().isEmpty());
}

void TestObservers::watchdogArmedOnceByFirstBeatRegistration()
{
    Receiver first, second;
    SessionPulseTimeout *watchdog = m_controller->pulseTimeout();
    QVERIFY(!watchdog->timer.isActive());
    m_controller->setObserver(DocumentController::BeatObserver, &first, 10);
    // The timer starts with the first beat registration, not with the controller, and ticks every
    // 1000 ms.
    QVERIFY(watchdog->timer.isActive());
    QCOMPARE(watchdog->timer.interval(), 1000);
    m_controller->setObserver(DocumentController::BeatObserver, &second, 11);
    QCOMPARE(watchdogEntries(), 1);

    KyTest::MessageCapture log;
    // Registering the watchdog by hand counts as a duplicate, because the first beat registration
    // has already entered it in the list.
    m_controller->setObserver(DocumentController::BeatObserver, watchdog, 12);
    QCOMPARE(log.count(QStringLiteral("observer already set Type")), 1);
    QCOMPARE(watchdogEntries(), 1);

    m_now = 4242;
    emitAll();
    QCOMPARE(first.beats, 1);
    QCOMPARE(second.beats, 1);
    // The beat is stamped with the clock's 4242, not with the 1000 that the signal carries.
    QCOMPARE(watchdog->lastBeat, time_t(4242));
}

void TestObservers::invalidTypeAndUnknownRemovalAreLogged()
{
    Receiver receiver;
    KyTest::MessageCapture log;
    m_controller->setObserver(DocumentController::ObserverType(7), &receiver, 77);
    QCOMPARE(log.count(QStringLiteral("setObserver for invalid type:  ")), 1);
    emitAll();
    // The refused registration must not have connected the receiver to any of the signals.
    QCOMPARE(receiver.scores + receiver.beats + receiver.batches + receiver.liveBeats, 0);

    m_controller->unsetObserver(DocumentController::ScoreObserver, &receiver, 88);
    QCOMPARE(log.count(QStringLiteral("Internal error, unset ")), 1);

    m_controller->unsetObserver(DocumentController::ObserverType(7), &receiver, 99);
    QCOMPARE(log.count(QStringLiteral("internal error.  unsetObserver for invalid type")), 1);
    QVERIFY(m_controller->observers().isEmpty());
}

void TestObservers::removingPulseObserversKeepsBeatsAndSilencesWatchdog()
{
    Receiver receiver;
    m_window->mode.turnOnReplaying();
    m_controller->setObserver(DocumentController::BeatObserver, &receiver, 1);
    m_controller->setObserver(DocumentController::PulseObserver, &receiver, 2);
    SessionPulseTimeout *watchdog = m_controller->pulseTimeout();
    emitAll();
    QVERIFY(watchdog->lastBeat != 0);

    // Removes a single kind for all its receivers. The beat registration stays in the list, yet
    // the watchdog stops and forgets its last beat.
    m_controller->unsetObservers(DocumentController::PulseObserver);
    QVERIFY(!watchdog->timer.isActive());
    QCOMPARE(watchdog->lastBeat, time_t(0));
    QVERIFY(m_controller->isObserverSet(DocumentController::BeatObserver, &receiver));

    emitAll();
    // Beats rise from 1 to 2 in the second round, while batches stay at the 1 of the first.
    QCOMPARE(receiver.beats, 2);
    QCOMPARE(receiver.batches, 1);

    // Silenced: with no timer connection, a tick that would stop does not
    // come, and the window sees nothing.
    m_now += 100;
    // Longer than the 1000 ms interval, so a timer still running would tick at least once, with
    // the clock 100 seconds past the beat.
    QTest::qWait(1200);
    QVERIFY(m_window->infos.isEmpty());
}

void TestObservers::setObserversSkipsNullReceivers()
{
    Receiver a, b;
    m_controller->setObservers(5, DocumentController::LiveBeatObserver, &a, nullptr, &b);
    QCOMPARE(m_controller->observers().size(), 2);
    QCOMPARE(m_controller->observers().at(0).observer, &a);
    QCOMPARE(m_controller->observers().at(1).observer, &b);
    QCOMPARE(m_controller->observers().at(1).line, 5);
    emitAll();
    QCOMPARE(a.liveBeats, 1);
    QCOMPARE(b.liveBeats, 1);
}

void TestObservers::kindNotTakenIsRefused()
{
    ScoreReceiver receiver;
    KyTest::MessageCapture log;
    m_controller->setObservers(6, DocumentController::PulseObserver, &receiver);
    m_controller->setObserver(DocumentController::BeatObserver, &receiver, 7);
    // One refusal from each way of registering: the list call and the single call.
    QCOMPARE(log.count(QStringLiteral("the observer does not take type")), 2);
    QVERIFY(m_controller->observers().isEmpty());
    // A refused beat registration must not arm the watchdog either, or it would run with nobody
    // listening for beats.
    QVERIFY(!m_controller->pulseTimeout()->timer.isActive());

    m_controller->setObserver(DocumentController::ScoreObserver, &receiver, 8);
    emitAll();
    QCOMPARE(receiver.scores, 1);
    QVERIFY(m_controller->isObserverSet(DocumentController::ScoreObserver, &receiver));
}

void TestObservers::deletedObserverHearsNothingAndUnsetsCleanly()
{
    // A window closed during a run (the debug window, the mandala) goes
    // while still registered; the run's end removes its registrations.
    auto *gone = new Receiver;
    Receiver kept;
    m_controller->setObservers(9, DocumentController::ScoreObserver, gone, &kept);
    m_controller->setObserver(DocumentController::PulseObserver, gone, 10);
    // Two registrations still name this object. Qt drops the connections of a destroyed QObject,
    // so the emission below reaches only the other receiver.
    delete gone;
    emitAll();
    QCOMPARE(kept.scores, 1);

    // Capturing starts here so that only messages from the removal are counted.
    KyTest::MessageCapture log;
    m_controller->unsetAllObservers();
    QCOMPARE(log.count(QStringLiteral("Internal error")), 0);
    QVERIFY(m_controller->observers().isEmpty());
    emitAll();
    QCOMPARE(kept.scores, 1);
}

void TestObservers::watchdogWarnsClearsAndStops()
{
    Receiver receiver;
    QSignalSpy stops(m_controller, &DocumentController::stopSignal);
    m_window->mode.turnOnRecording();
    m_controller->setObserver(DocumentController::BeatObserver, &receiver, 1);
    SessionPulseTimeout *watchdog = m_controller->pulseTimeout();
    // Sets the time and calls the timer's slot directly. The real timer needs an event loop, which
    // does not run in this test, so the ticks are exactly those made here.
    const auto tickAt = [&](time_t at) {
        m_now = at;
        watchdog->onTimer();
    };

    // Before the first beat: never a warning, never a stop.
    tickAt(1000);
    tickAt(1100);
    QVERIFY(m_window->infos.isEmpty());
    QCOMPARE(stops.count(), 0);

    m_now = 2000;
    emit m_controller->sensorManager()->ibiEvent(1000, 0, 0);
    // The limit for the warning is exclusive: 2005 - 2000 = 5 seconds is still quiet, 6 seconds
    // warns.
    tickAt(2005);
    QVERIFY(m_window->infos.isEmpty());
    tickAt(2006);
    QCOMPARE(m_window->infos, (QList<QPair<QString, bool>>{{"Missing pulse...", false}}));
    // The silence goes on, but the warning is given once and not at each tick.
    tickAt(2007);
    QCOMPARE(m_window->infos.size(), 1);

    m_now = 2008;
    emit m_controller->sensorManager()->ibiEvent(1000, 0, 500);
    tickAt(2008);
    // A new beat takes the warning back with an empty text, which makes the second entry.
    QCOMPARE(m_window->infos.last(), qMakePair(QString(), false));
    QCOMPARE(m_window->infos.size(), 2);

    // The stop limit is exclusive too, counted from the beat at 2008: 30 seconds pass, 31 seconds
    // stop the run.
    tickAt(2038);
    QCOMPARE(stops.count(), 0);
    tickAt(2039);
    QCOMPARE(stops.count(), 1);
    QCOMPARE(m_window->infos.last(), qMakePair(QStringLiteral("Pulse Timed out"), true));
    // Later ticks before the stop has removed the observers ask no second
    // stop.
    tickAt(2040);
    tickAt(2041);
    QCOMPARE(stops.count(), 1);
}

QTEST_MAIN(TestObservers)
#include "tst_observers.moc"
