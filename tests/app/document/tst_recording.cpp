// A recording's course in a real document window, with the real device SDK
// and a virtual sensor: refused starts, failed starts, device errors, the
// page states, the session-length timer, the no-data stop, the watchdog
// during a stop, and the stops that meet each other.

#include "breathpacer.h"
#include "cwidget.h"
#include "documentui.h"
#include "kymenuaction.h"
#include "nativewidget.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "recordingfixture.h"
#include "spectrumwidget.h"
#include "splitters.h"
#include "tcpxml.h"
#include "virtualsensorfixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QtTest>

namespace {

// The tests compare this text with the whole urgent line, so a change of wording in the program
// has to be made here too.
const QString kNotFound =
    QStringLiteral("Could not find Kyrona device. Check if plugged in, or reinsert.");
// This follows kNotFound directly, so the line break at its start is part of the expected text.
const QString kReseat = QStringLiteral("\n(Try reseat (unplug/replug) your sensor?)");

} // namespace

// Each window test builds its own DocumentFixture and RecordingWindow. Where a sensor plug is
// needed from the start it is declared before them: locals are destroyed in reverse order, so the
// plug outlives the window that uses it.
class TestRecording : public QObject
{
    Q_OBJECT
private slots:
    void startWithoutUser();
    void startWhileAnotherRunHoldsTheSensor();
    void twoFailedStartsAskForReseat();
    void errorTexts_data();
    void errorTexts();
    void errorOfAnotherRunIgnored();
    void urgentTextBringsTheSessionView();
    void sessionLength_data();
    void sessionLength();
    void noPulseStops();
    void watchdogWhileStopping();
    void stopsWithinOneSecondEndOnce();
    void lostSensorStops();
    void startMeetingARunningDeviceCanBeStopped();
    void calibration_data();
    void calibration();
};

void TestRecording::startWithoutUser()
{
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    // Index -1 leaves no current user. The refusal has to come before the sensor is taken, which
    // is why the lock and the device are both checked afterwards.
    rec.controller->userModel().setCurrentIdx(-1);
    rec.controller->startRecording();
    QCOMPARE(rec.ordinaryLine(), QStringLiteral("Please selected a user"));
    QVERIFY(!rec.manager->getSemaphoreDatabaseLock());
    QVERIFY(!rec.manager->isRunning());
}

void TestRecording::startWhileAnotherRunHoldsTheSensor()
{
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    // This second controller has no window. It serves only as a different holder of the sensor,
    // since the lock is told apart by controller pointer.
    DocumentController other(fixture.databaseWithOneUser(QStringLiteral("other.kydb")), nullptr);
    rec.manager->setSemaphoreDatabaseLock(&other);

    // The answer is set before the start because the message box is shown and answered inside
    // startRecording(): the box is already counted on the next line.
    fixture.responder.answer(QMessageBox::Ok);
    rec.controller->startRecording();
    QCOMPARE(fixture.responder.seen().size(), 1);
    QCOMPARE(fixture.responder.seen().last().text,
             QStringLiteral("Another Database Session Already Running"));
    QCOMPARE(rec.manager->getSemaphoreDatabaseLock(), &other);
    QVERIFY(!rec.manager->isRunning());
    // The lock is given back by hand. `other` is the first local to be destroyed, and the manager
    // would otherwise go on holding a pointer to it.
    rec.manager->setSemaphoreDatabaseLock(nullptr);
}

void TestRecording::twoFailedStartsAskForReseat()
{
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);

    // No sensor plugged in.
    rec.controller->startRecording();
    QVERIFY(KyTest::waitUntil([&] { return rec.urgentLine() == kNotFound; }, 20000));
    // The message can appear before the failed run is over, so the end is awaited before the count
    // and the page state are read and before the next start.
    QVERIFY(rec.waitForEnd());
    QCOMPARE(rec.controller->failedStarts(), 1);
    QCOMPARE(rec.window->viewmode.getHardwareError(), Viewmode::DeviceStartFailed);
    QVERIFY(!rec.window->viewmode.isRecording());

    rec.controller->startRecording();
    // The comparison is of the whole line: the second failure in a row shows the same message with
    // the reseat hint added, not the hint alone.
    QVERIFY(KyTest::waitUntil([&] { return rec.urgentLine() == kNotFound + kReseat; }, 20000));
    QVERIFY(rec.waitForEnd());
    QCOMPARE(rec.controller->failedStarts(), 2);
    QVERIFY(!rec.states.contains(QStringLiteral("session_started")));

    // The sensor appears only now, so the same window goes from two failures to a start that
    // works.
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    rec.controller->startRecording();
    QVERIFY(rec.waitForState(QStringLiteral("session_started")));
    // A start that succeeds sets the count back from 2 to 0, so the count is of failures in a row
    // and not of all failures.
    QCOMPARE(rec.controller->failedStarts(), 0);
    rec.controller->stopRecordingOrReplaying();
    QVERIFY(rec.waitForEnd());
}

void TestRecording::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "Internal: Invalid Error Code";
    QTest::newRow("1") << 1 << "No error";
    QTest::newRow("101") << 101 << "Internal: Initialize Failed";
    QTest::newRow("102") << 102 << "Sensor not detected";
    QTest::newRow("103") << 103 << "Internal: Invalid timer handle";
    QTest::newRow("104") << 104 << "Internal: Failed to create timer";
    QTest::newRow("105") << 105 << "Internal: Session thread failed";
    QTest::newRow("106") << 106 << "Failed to close session";
    QTest::newRow("107") << 107 << "Artifact";
    QTest::newRow("108") << 108 << "Internal: Invalid Request";
    QTest::newRow("109") << 109 << "Internal: Invalid argument to Xio command";
    QTest::newRow("110") << 110 << "Internal: Alert User";
    QTest::newRow("111") << 111 << "Error writing to Kyrona2 handheld";
    QTest::newRow("1000") << 1000 << "New Device";
    QTest::newRow("1001") << 1001 << "Sync: Can't get sessions";
    // Code -1 has a text of its own. Codes 2 and 112 lie just past the known runs 1 and 101 to
    // 111, and check that such gaps fall back to the unknown text.
    QTest::newRow("-1") << -1 << "Invalid for this device type";
    QTest::newRow("2") << 2 << "Unknown error code";
    QTest::newRow("112") << 112 << "Unknown error code";
}

void TestRecording::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(Document::sensorErrorText(code), text);
}

void TestRecording::errorOfAnotherRunIgnored()
{
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    // The id last reported decides whose error comes next. An id 50 above this window's belongs to
    // another run, so error 107 must change neither the urgent line nor the states.
    rec.window->onSensorStatusChange(rec.window->windowId() + 50);
    rec.window->onSensorError(107);
    QVERIFY(rec.urgentLine().trimmed().isEmpty());
    QVERIFY(rec.states.isEmpty());

    // The same error under the window's own id does get through, which shows that the silence
    // above came from the id and not from the code.
    rec.window->onSensorStatusChange(rec.window->windowId());
    rec.window->onSensorError(107);
    QCOMPARE(rec.urgentLine(), QStringLiteral("Artifact"));
    QCOMPARE(rec.states, QStringList{QStringLiteral("kyrona_needs_attention")});
    rec.window->onSensorStatusChange(-1);
}

void TestRecording::urgentTextBringsTheSessionView()
{
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    rec.window->getUi()->viewMenu.actions.progress->trigger();
    QCOMPARE(rec.window->viewmode.widget(), Viewmode::ProgressView);
    // Clearing the urgent line moves nothing.
    rec.window->info(QString(), true);
    // The wait lets the event loop run, so that a view change that was merely queued would show up
    // before the check.
    QTest::qWait(50);
    QCOMPARE(rec.window->viewmode.widget(), Viewmode::ProgressView);

    rec.window->onSensorStatusChange(rec.window->windowId());
    rec.window->onSensorError(107);
    QCOMPARE(rec.urgentLine(), QStringLiteral("Artifact"));
    // The text is there at once, but the change of view may come through the event loop, so this
    // comparison is retried instead of made once.
    QTRY_COMPARE(rec.window->viewmode.widget(), Viewmode::SessionView);
    rec.window->onSensorStatusChange(-1);
}

void TestRecording::sessionLength_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("minutes");
    // An invalid QVariant means that the preference is not written at all. A stored 0 is treated
    // like an absent one, and both give 60 minutes.
    QTest::newRow("absent") << QVariant() << 60;
    QTest::newRow("zero") << QVariant(0) << 60;
    QTest::newRow("five") << QVariant(5) << 5;
}

void TestRecording::sessionLength()
{
    QFETCH(QVariant, stored);
    QFETCH(int, minutes);
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    // The preference is stored before the window opens, so the window cannot have read an earlier
    // value.
    if (stored.isValid())
        fixture.app.preferences()->set(PrefStrings::SESSION_DURATION, stored);
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    // A minute of 200 ms: five of them end the session a second after the
    // first beat, sixty would take twelve.
    rec.controller->setMinuteMs(200);

    QElapsedTimer clock;
    clock.start();
    rec.controller->startRecording();
    QVERIFY(rec.waitForState(QStringLiteral("session_started")));
    // The length counts from the first beat, not from the start.
    QVERIFY(!rec.controller->sessionTimer());
    QVERIFY(rec.waitForState(QStringLiteral("calibration_complete")));
    const qint64 firstBeat = clock.elapsed();
    QVERIFY(rec.controller->sessionTimer());
    // With the short minute, 5 gives 1000 ms and the default 60 gives 12000 ms.
    QCOMPARE(rec.controller->sessionTimer()->interval(), minutes * 200);
    QVERIFY(rec.controller->sessionTimer()->isActive());

    if (minutes == 5) {
        QVERIFY(rec.waitForState(QStringLiteral("session_stopped"), 10000));
        const qint64 ended = clock.elapsed();
        // The bound is 900 ms and not 1000 because the clock is read only after the wait has
        // noticed the first beat, when the timer has already run for a moment, and because a
        // coarse timer may fire slightly early.
        QVERIFY2(ended - firstBeat >= 900, qPrintable(QString::number(ended - firstBeat)));
        QVERIFY(rec.waitForEnd());
    } else {
        rec.controller->stopRecordingOrReplaying();
        QVERIFY(rec.waitForEnd());
    }
    // The timer must be gone after either kind of end, by its own timeout or by a stop. It is
    // polled for, as its removal may come after the end that waitForEnd() sees.
    QVERIFY(KyTest::waitUntil([&] { return !rec.controller->sessionTimer(); }));
}

void TestRecording::noPulseStops()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    // The no-data watch fires long before the sensor's first beat.
    rec.window->hrGraph->setIntervals(200, 25000);
    rec.controller->startRecording();
    // Seeing this state first shows that the device did start, so the end that follows is the
    // no-data stop and not a failed start.
    QVERIFY(rec.waitForState(QStringLiteral("session_started")));
    QVERIFY(rec.waitForEnd());
    QCOMPARE(rec.urgentLine(), QStringLiteral("No pulse detected, stopped. Please try again."));
    QVERIFY(!rec.states.contains(QStringLiteral("calibration_complete")));
    QVERIFY(rec.controller->observers().isEmpty());
}

void TestRecording::watchdogWhileStopping()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    // The watchdog reads this variable through the lambda's reference, so adding to it moves the
    // watchdog's time without any waiting.
    time_t now = 5000;
    SessionPulseTimeout *watchdog = rec.controller->pulseTimeout();
    watchdog->setClock([&] { return now; });
    QVERIFY(rec.startAndCalibrate());
    // A beat has to be stamped with 5000 first, because the steps below are measured from it.
    QVERIFY(KyTest::waitUntil([&] { return watchdog->lastBeat == now; }));

    // The watchdog now sees 5006, 6 s after the beat stamped 5000, which is enough for the warning
    // but not for the timeout. No event loop runs between the wait above and this call of
    // onTimer().
    now += 6;
    watchdog->onTimer();
    QCOMPARE(rec.ordinaryLine(), QStringLiteral("Missing pulse..."));

    QSignalSpy stops(rec.controller, &DocumentController::stopSignal);
    rec.window->on_stop_triggered();
    QVERIFY(rec.manager->busy());
    // With a stop under way the watchdog takes its warning back, although the pulse is still
    // missing.
    watchdog->onTimer();
    QVERIFY(rec.ordinaryLine().isEmpty());
    // The time is now 5000 + 6 + 25 = 5031, 31 s after that beat and past the timeout. The urgent
    // text still appears, but the watchdog must not ask for another stop.
    now += 25;
    watchdog->onTimer();
    QVERIFY(rec.ordinaryLine().isEmpty());
    QCOMPARE(rec.urgentLine(), QStringLiteral("Pulse Timed out"));
    // The stop already under way is the only one.
    QCOMPARE(stops.count(), 0);
    QVERIFY(rec.waitForEnd());
    QCOMPARE(rec.states.count(QStringLiteral("session_stopped")), 1);
    QVERIFY(!watchdog->timer.isActive());
}

void TestRecording::stopsWithinOneSecondEndOnce()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    QVERIFY(rec.startAndCalibrate());
    // The parentheses are needed because the preprocessor would otherwise split the braced list at
    // its comma into two macro arguments.
    QCOMPARE(rec.states, (QStringList{"session_started", "calibration_complete"}));

    QSignalSpy stops(rec.controller, &DocumentController::stopSignal);
    // Message 3 is the stop command. Four stops by different routes follow each other with no
    // event loop between them, and a fifth comes 300 ms later, yet only one stopSignal may result.
    rec.controller->onTcpXmlMsg(3, QString());
    rec.window->on_stop_triggered();
    rec.controller->stopRecordingOrReplaying();
    rec.controller->pulseTimeout()->onTimer();
    QTest::qWait(300);
    rec.controller->onTcpXmlMsg(3, QString());
    QCOMPARE(stops.count(), 1);
    QVERIFY(rec.waitForEnd());
    // A second end that was queued late would add another session_stopped, so the loop runs a
    // little longer before the list is compared.
    QTest::qWait(200);
    QCOMPARE(rec.states,
             (QStringList{"session_started", "calibration_complete", "session_stopped"}));
    QVERIFY(rec.controller->observers().isEmpty());
    QCOMPARE(rec.window->viewmode.stoppingState, int(Viewmode::NotStopping));
    // The next start after one stop works as the first.
    QVERIFY(rec.startAndCalibrate());
    // Message 2 is the start command. Sent during a run it must neither show a message box nor, as
    // the final list shows, add a second session_started.
    rec.controller->onTcpXmlMsg(2, QString());
    QCOMPARE(fixture.responder.seen().size(), 0);
    rec.controller->onTcpXmlMsg(3, QString());
    QVERIFY(rec.waitForEnd());
    QCOMPARE(rec.states,
             (QStringList{"session_started", "calibration_complete", "session_stopped"}));
}

void TestRecording::lostSensorStops()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    QVERIFY(rec.startAndCalibrate());
    // Code 102 is "Sensor not detected". Unlike the artifact error it ends the run: the window
    // leaves the recording state inside this call, while the device's own end is still awaited
    // below.
    rec.window->onSensorError(102);
    QVERIFY(rec.states.contains(QStringLiteral("kyrona_needs_attention")));
    QVERIFY(!rec.window->viewmode.isRecording());
    QVERIFY(rec.waitForEnd());
    QCOMPARE(rec.states.count(QStringLiteral("session_stopped")), 1);
}

void TestRecording::startMeetingARunningDeviceCanBeStopped()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    QVERIFY(rec.startAndCalibrate());
    // The quit path's end of the run frees the sensor while the device
    // still runs.
    rec.window->StopDeviceComplete(1);
    QVERIFY(!rec.manager->getSemaphoreDatabaseLock());
    QVERIFY(rec.manager->isRunning());

    // The device is still running from the first run, so this start has to take the free lock
    // again and put the window back into recording without waiting for a new session_started.
    rec.controller->startRecording();
    QCOMPARE(rec.manager->getSemaphoreDatabaseLock(), rec.controller);
    QVERIFY(rec.window->viewmode.isRecording());
    QCOMPARE(rec.window->viewmode.stoppingState, int(Viewmode::NotStopping));

    rec.controller->stopRecordingOrReplaying();
    // The lock is free as soon as the stop returns, before the device has finished, which is why
    // the end is awaited only afterwards.
    QVERIFY(!rec.manager->getSemaphoreDatabaseLock());
    QVERIFY(rec.waitForEnd());
    QCOMPARE(rec.window->viewmode.stoppingState, int(Viewmode::NotStopping));
}

void TestRecording::calibration_data()
{
    // Whether the mandala window is in sight when the first pulse arrives:
    // then it paces the session and takes the level, else the pacer runs.
    QTest::addColumn<bool>("mandala");
    QTest::newRow("mandala hidden") << false;
    QTest::newRow("mandala shown") << true;
}

void TestRecording::calibration()
{
    QFETCH(bool, mandala);
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    // Challenge 2 given to the window is expected as 3 in the mandala below, one higher. The
    // mandala is first set to 1, so that the check cannot pass on a value left from before.
    rec.window->onChallengeChanged(2);
    if (mandala) {
        // The mandala is a window the user keeps open, not a dialog to answer.
        fixture.responder.leaveAlone(QStringLiteral("NativeWidget"));
        rec.window->doZidezuz(Document::ZidezuzShown);
        QVERIFY(rec.window->zidezuz && rec.window->zidezuz->isVisible());
        rec.window->zidezuz->setChallenge(1);
    }
    CWidget *third = rec.window->splitters->pane(2);
    QVERIFY(third);
    // The pane gets a text first, so that the empty label after the first pulse proves that it was
    // cleared and not that it had never been set.
    third->setMsg(QStringLiteral("Waiting for the sensor"));
    auto *message = third->findChild<QLabel *>(QStringLiteral("msg"));
    QVERIFY(message);
    QCOMPARE(message->text(), QStringLiteral("Waiting for the sensor"));

    rec.controller->startRecording();
    QVERIFY(rec.waitForState(QStringLiteral("session_started")));
    QVERIFY(KyTest::waitUntil([&] { return rec.window->viewmode.isCalibrated(); }, 30000));
    QVERIFY(message->text().isEmpty());
    // Exactly one of the two paces the session: the pacer runs only when the mandala is hidden.
    QCOMPARE(rec.window->breathPacer->isRunning(), !mandala);
    if (mandala)
        QCOMPARE(rec.window->zidezuz->challenge, 3);
    rec.controller->stopRecordingOrReplaying();
    QVERIFY(rec.waitForEnd());
}

QTEST_MAIN(TestRecording)
#include "tst_recording.moc"
