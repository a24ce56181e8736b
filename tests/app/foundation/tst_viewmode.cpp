/*
 * Pins down how a Viewmode value reacts to its setters: which recording state follows from the
 * view, what a state change does to the calibration, which session ids count as existing, and what
 * a copy carries. turnOnRecording() and turnOnReplaying() choose the state from the view, so the
 * view has to be set before them. Many enums are compared as plain numbers, which fixes their
 * values too. Each case works on its own local object.
 */
#include "viewmode.h"

#include <QtTest>

class TstViewmode : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void turnOnRecording_data();
    void turnOnRecording();
    void turnOnReplaying_data();
    void turnOnReplaying();
    void stoppingClearsCalibration_data();
    void stoppingClearsCalibration();
    void existingSession_data();
    void existingSession();
    void builtWithArgumentsKeepsOtherDefaults();
    void copiesCarryEverything();
};

void TstViewmode::defaults()
{
    const Viewmode v;
    QCOMPARE(int(v.widget()), 0);
    QVERIFY(!v.isRecording());
    QVERIFY(!v.isReplaying());
    QVERIFY(!v.isCalibrated());
    QCOMPARE(int(v.getHardwareError()), 0);
    QVERIFY(!v.existingSession());
    QCOMPARE(v.stoppingState, 0);
}

void TstViewmode::turnOnRecording_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("state");
    // Views 0 and 1 share state 1 and view 3 has its own state 3; the other values tried here give
    // 2. -1 does not fall in with 0 and 1, since as an unsigned number it is very large.
    QTest::newRow("session view") << 0 << 1;
    QTest::newRow("progress") << 1 << 1;
    QTest::newRow("applets") << 2 << 2;
    QTest::newRow("assessment") << 3 << 3;
    QTest::newRow("view 7") << 7 << 2;
    QTest::newRow("negative view") << -1 << 2; // compared as unsigned
}

void TstViewmode::turnOnRecording()
{
    QFETCH(int, view);
    QFETCH(int, state);
    Viewmode v;
    v.setWidget(Viewmode::Widget(view));
    v.turnOnRecording();
    QCOMPARE(int(v.recording()), state);
    QVERIFY(v.isRecording());
    QVERIFY(!v.isReplaying());
    // Starting a recording also moves the stopping state away from its default 0.
    QCOMPARE(v.stoppingState, int(Viewmode::StartUnderWay));
}

void TstViewmode::turnOnReplaying_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("state");
    QTest::newRow("session view") << 0 << 4;
    QTest::newRow("progress") << 1 << 4;
    // Replaying has two states here, 4 for views 0 and 1 and 5 for views 2 and 3. Unlike
    // recording, the assessment view shares the state of the applets.
    QTest::newRow("applets") << 2 << 5;
    QTest::newRow("assessment") << 3 << 5;
}

void TstViewmode::turnOnReplaying()
{
    QFETCH(int, view);
    QFETCH(int, state);
    Viewmode v;
    v.setWidget(Viewmode::Widget(view));
    // Set to something other than the default beforehand, so that a reset by turnOnReplaying()
    // would show.
    v.stoppingState = Viewmode::StopRequested;
    v.turnOnReplaying();
    QCOMPARE(int(v.recording()), state);
    QVERIFY(v.isReplaying());
    QVERIFY(!v.isRecording());
    QCOMPARE(v.stoppingState, int(Viewmode::StopRequested));
}

void TstViewmode::stoppingClearsCalibration_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("calibrated");
    // Only the change to state 0 drops the calibration; changing to replay, or setting the running
    // state 1 again, keeps it.
    QTest::newRow("stop") << 0 << false;
    QTest::newRow("replay") << 4 << true;
    QTest::newRow("record") << 1 << true;
}

void TstViewmode::stoppingClearsCalibration()
{
    QFETCH(int, state);
    QFETCH(bool, calibrated);
    Viewmode v;
    // The default view 0 gives recording state 1, so each row starts from a calibrated recording.
    v.turnOnRecording();
    v.setCalibrated(true);
    v.setRecording(Viewmode::Recording(state));
    QCOMPARE(v.isCalibrated(), calibrated);
}

void TstViewmode::existingSession_data()
{
    QTest::addColumn<KyUuid>("id");
    QTest::addColumn<bool>("existing");
    // The null id and the three reserved ids do not count as existing sessions.
    QTest::newRow("null") << KyUuid() << false;
    QTest::newRow("current") << SessionId::kCurrentSessionId() << false;
    QTest::newRow("recording") << SessionId::kSessionRecordingInProgressId() << false;
    QTest::newRow("duplicate") << KyUuid::kDuplicateId() << false;
    // No such session is created anywhere in this test: the answer comes from the id alone, not
    // from a lookup.
    QTest::newRow("stored") << KyUuid(QStringLiteral("9a3f5c2e-1b7d-4e8a-9c0f-2d4b6a8e1f30"))
                            << true;
}

void TstViewmode::existingSession()
{
    QFETCH(KyUuid, id);
    QFETCH(bool, existing);
    Viewmode v;
    v.setSessionId(SessionId(id));
    QCOMPARE(v.existingSession(), existing);
}

void TstViewmode::builtWithArgumentsKeepsOtherDefaults()
{
    const Viewmode v(Viewmode::ProgressView, Viewmode::ReplayingSessionView,
                     SessionId(SessionId::kSessionRecordingInProgressId()));
    QCOMPARE(int(v.widget()), 1);
    QVERIFY(v.isReplaying());
    // Only the id is passed in; the kind follows from it.
    QCOMPARE(int(v.sessionId().kind()), int(SessionId::RecordingSession));
    QCOMPARE(int(v.getHardwareError()), 0);
    QVERIFY(!v.isCalibrated());
    QCOMPARE(int(v.assessmentLock), 0);
}

void TstViewmode::copiesCarryEverything()
{
    Viewmode v(Viewmode::AssessmentView, Viewmode::NotRecording,
               SessionId(SessionId::kCurrentSessionId()));
    // The assessment view turns this into recording state 3, the value expected in the copy.
    v.turnOnRecording();
    v.setCalibrated(true);
    v.setHardwareError(Viewmode::NoPulseData);
    v.lockAssessment(Viewmode::AssessmentRecording);
    v.transferOpen = true;
    v.separateAppletWindow = true;
    Viewmode copy;
    // Assigns to an object already built with defaults, so each field checked below must be
    // overwritten by the assignment.
    copy = v;
    QCOMPARE(int(copy.recording()), 3);
    QVERIFY(copy.isCalibrated());
    QCOMPARE(int(copy.getHardwareError()), 3);
    QCOMPARE(int(copy.assessmentLock), 4);
    QCOMPARE(int(copy.sessionId().kind()), int(SessionId::CurrentSession));
    QVERIFY(copy.transferOpen);
    QVERIFY(copy.separateAppletWindow);
    // It travels through queued signals as a registered value type.
    const QVariant asVariant = QVariant::fromValue(v);
    QCOMPARE(int(asVariant.value<Viewmode>().recording()), 3);
}

QTEST_GUILESS_MAIN(TstViewmode)
#include "tst_viewmode.moc"
