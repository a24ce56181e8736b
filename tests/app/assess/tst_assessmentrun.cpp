// Whole assessments with the real device SDK and a virtual pulse sensor
// (65 bpm, breathing at 0.1 Hz) paced by the same clock as the session,
// running eight times as fast as real time; rows checked with sqlite3.
#include "assessfixture.h"
#include "assessmenttable.h"
#include "assessmentview.h"
#include "documentcontroller.h"
#include "onesession.h"
#include "preferencesmodel.h"
#include "reviewsession.h"
#include "sensormanager.h"
#include "sessionhrvgraph.h"
#include "sqlitefile.h"
#include "testenvironment.h"
#include "usersettings.h"
#include "virtualhandheldfixture.h"
#include "virtualsensorfixture.h"

#include <QLabel>
#include <QPushButton>
#include <QSqlDatabase>
#include <QtTest>

using namespace KyAssess;

// Runs complete assessments against a simulated sensor and checks the session's state, the view's
// counters and the stored rows. QtTest calls init and cleanup around every test function and data
// row, so each starts with a new database, controller and view. A test plugs in its device first,
// then calls start, waits for the state changes and deletes the session, which gives back the
// sensor lock. Waiting limits are real milliseconds, while session and sensor count clock time
// eight times as fast.
class TstAssessmentRun : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hrvTwoMinutes();
    void deepBreathing();
    void endings_data();
    void endings();
    void backWhileMeasuring();

private:
    void start(OneSession *session);
    void plugSensor(bool silent);
    QString sql(const QString &statement) const { return m_data->sql(statement); }

    // Declared first, so it is destroyed last: the sensor's clock callback and the installed
    // AssessClock both refer to it.
    AssessFixture::FastClock m_clock{8};
    std::unique_ptr<KyTest::VirtualSensorPlug> m_sensor;
    std::unique_ptr<AssessFixture::Database> m_data;
    std::unique_ptr<DocumentController> m_controller;
    std::unique_ptr<AssessFixture::CountingView> m_view;
};

void TstAssessmentRun::init()
{
    AssessClock::replace(&m_clock);
    m_data = std::make_unique<AssessFixture::Database>(QStringLiteral("run"));
    QVERIFY(m_data->db.isOpen());
    // Two minutes are 120 s on the session's clock, about 15 s of real time.
    m_data->prefs.set(QStringLiteral("HrvAssessmentDuration"), 2);

    m_controller = std::make_unique<DocumentController>(
        m_data->dir.filePath(QStringLiteral("window.kydb")), nullptr);
    m_view = std::make_unique<AssessFixture::CountingView>();
    m_data->attach(*m_view);
    m_view->controller = m_controller.get();
    m_view->show();
}

// Takes things down in order of dependency. The view goes before the controller and database it
// was attached to, the lock is emptied while its controller still exists so that no pointer to a
// destroyed one remains, and the test clock is taken out last.
void TstAssessmentRun::cleanup()
{
    m_view.reset();
    SensorManager::getInstance()->setSemaphoreDatabaseLock(nullptr);
    m_controller.reset();
    m_data.reset();
    m_sensor.reset();
    AssessClock::replace(nullptr);
}

// Sensor and session must read the same clock. At 65 bpm a beat is due every 923 ms of clock time,
// about 115 ms of real time, and the session still measures 923 ms because its own clock runs just
// as fast. A silent sensor can be opened but delivers no pulse.
void TstAssessmentRun::plugSensor(bool silent)
{
    CCoreSpace::VirtualPulseSensor::Config config;
    config.bpm = 65;
    config.breathHz = 0.1;
    m_sensor = std::make_unique<KyTest::VirtualSensorPlug>(KyTest::VirtualSensorPlug::DirectOnly,
                                                           config, true);
    m_sensor->sensor->setClock([this] { return m_clock.nowMs(); });
    m_sensor->sensor->setSilent(silent);
}

// Brings a session from setup into calibration. The action is read from the button's type
// property, where 0 starts, so a temporary button is enough. The view needs its controller by now,
// because the sensor lock is taken in its name.
void TstAssessmentRun::start(OneSession *session)
{
    QVERIFY(session->setup());
    QPushButton startButton;
    startButton.setProperty("type", 0);
    session->on_Button(&startButton);
    QCOMPARE(session->state, OneSession::Calibrating);
    QVERIFY(session->manager);
    QCOMPARE(SensorManager::getInstance()->getSemaphoreDatabaseLock(), m_controller.get());
    QCOMPARE(m_view->lockState, 4);
    QVERIFY(m_view->recording);
}

void TstAssessmentRun::hrvTwoMinutes()
{
    plugSensor(false);
    auto *session = new HRVSession(m_view.get());
    start(session);
    QTRY_COMPARE_WITH_TIMEOUT(session->state, OneSession::Measuring, 20000);
    // Two minutes of counted beats at eight times the speed, with room.
    QTRY_VERIFY_WITH_TIMEOUT(session->review, 60000);
    QCOMPARE(session->state, OneSession::Reviewing);
    QCOMPARE(session->record->type(), Merivo::kAssessmentHrv);
    // The comparisons are made inside the query, where a true one yields 1. A run of 120.6 s at a
    // mean of 66 bpm thus gives the same row as one of exactly 120 s at 65.
    const QStringList row =
        sql(QStringLiteral("select Type, Duration >= 120, abs(meanBPM - 65) <= 2, LimitsVersion, "
                           "Age, Gender, ValuesForThisAge from Assessment"))
            .split(QLatin1Char('|'));
    QCOMPARE(row, QStringList({"2", "1", "1", "3.0", "40", "1", "40,7.67,17.84,28"}));
    // The stored measures are those the SDK computes over the stored beats.
    const AssessmentRecord stored =
        AssessmentTable::fromDatabase(session->record->sessionId, m_data->db);
    // Two minutes at 65 bpm give about 130 beats; the lower bound makes sure the recomputation
    // below has enough input.
    QVERIFY(stored.beats.size() > 100);
    Merivo::CCore core;
    core.openForCalcOnly(Merivo::kChallengeLow, Merivo::kSkipArtifactPolicy);
    const std::vector<Merivo::ibi_t> beats(stored.beats.cbegin(), stored.beats.cend());
    const Merivo::Assessment again =
        core.convertLiveToAssessment(&beats, 40, Merivo::kGenderFemale, Merivo::kAssessmentHrv);
    QCOMPARE(stored.assessment.mhrr, again.mhrr);
    QCOMPARE(stored.assessment.sdnn, again.sdnn);
    QCOMPARE(SensorManager::getInstance()->getSemaphoreDatabaseLock(), m_controller.get());
    QVERIFY(m_view->recording);
    delete session;
    QVERIFY(!SensorManager::getInstance()->getSemaphoreDatabaseLock());
    QVERIFY(!m_view->recording);
    QCOMPARE(m_view->lockState, 1);
}

void TstAssessmentRun::deepBreathing()
{
    plugSensor(false);
    auto *session = new OneMinuteDeepSession(m_view.get());
    start(session);
    QTRY_COMPARE_WITH_TIMEOUT(session->state, OneSession::Preparing, 20000);
    const double prepStart = m_clock.nowMs();
    QTRY_COMPARE_WITH_TIMEOUT(session->state, OneSession::Measuring, 20000);
    // The windows below start near 11 * 60 / 73 = 9.04 s and 22 * 60 / 73 = 18.08 s. Their width
    // leaves room for a beat of 0.92 s and for the polling delay, which the fast clock counts
    // eightfold.
    const double prepSeconds = (m_clock.nowMs() - prepStart) / 1000;
    // A beat after the ball passed dot 11 or 22.
    QVERIFY2((prepSeconds > 9 && prepSeconds < 11.5) || (prepSeconds > 18 && prepSeconds < 20.5),
             qPrintable(QString::number(prepSeconds)));
    QTRY_VERIFY_WITH_TIMEOUT(session->review, 40000);
    QCOMPARE(session->record->type(), Merivo::kAssessmentDeepBreathing);
    // Stored at completion, before Done.
    QCOMPARE(m_view->finished, 0);
    const QStringList row =
        sql(QStringLiteral("select Type, Duration from Assessment")).split(QLatin1Char('|'));
    QCOMPARE(row.value(0), QStringLiteral("1"));
    QVERIFY2(qAbs(row.value(1).toDouble() - 60) <= 3, qPrintable(row.value(1)));
    delete session;
}

void TstAssessmentRun::endings_data()
{
    // device picks what is plugged in. A sensorProblem of -1 or an empty message means that this
    // outcome is not checked for the row.
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("deep");
    QTest::addColumn<int>("sensorProblem");
    QTest::addColumn<QString>("message");

    QTest::newRow("no device") << "none" << false << 2 << QString();
    QTest::newRow("handheld") << "handheld" << false << 1
                              << "Kyrona2 sensor unsupported. Stopping...";
    QTest::newRow("silent sensor")
        << "silent" << false << 3 << "No Sensor Detected. Please adjust sensor or restart.";
    // The device's close takes real seconds, which the fast clock counts
    // eightfold: the watchdog may see a missing pulse before the end.
    QTest::newRow("cancel while calibrating") << "cancel" << true << -1 << QString();
}

void TstAssessmentRun::endings()
{
    QFETCH(QString, device);
    QFETCH(bool, deep);
    QFETCH(int, sensorProblem);
    QFETCH(QString, message);
    std::unique_ptr<KyTest::VirtualHandheldPlug> handheld;
    if (device == QLatin1String("handheld"))
        handheld = std::make_unique<KyTest::VirtualHandheldPlug>();
    else if (device != QLatin1String("none"))
        plugSensor(true);

    OneSession *session = deep ? static_cast<OneSession *>(new OneMinuteDeepSession(m_view.get()))
                               : new HRVSession(m_view.get());
    start(session);
    if (device == QLatin1String("cancel")) {
        // 300 ms of real time are 2.4 s on the session's clock, well within the 10 s without a
        // beat after which the watchdog ends a session.
        QTest::qWait(300);
        QCOMPARE(session->state, OneSession::Calibrating);
        QPushButton cancel;
        cancel.setProperty("type", 2);
        session->on_Button(&cancel);
    }
    if (!message.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(session->hrvGraph->message, 30000);
        QCOMPARE(session->hrvGraph->message->text(), message);
        if (device == QLatin1String("silent"))
            QCOMPARE(session->hrvGraph->message->pos(), QPoint(50, 10));
    }
    QTRY_COMPARE_WITH_TIMEOUT(session->state, OneSession::Done, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_view->finished, 1, 5000);
    if (sensorProblem >= 0)
        QCOMPARE(m_view->problemAtFinish, sensorProblem);
    QVERIFY(!session->review);
    QCOMPARE(sql(QStringLiteral("select count(*) from Assessment")), QStringLiteral("0"));
    delete session;
    QVERIFY(!SensorManager::getInstance()->getSemaphoreDatabaseLock());
}

void TstAssessmentRun::backWhileMeasuring()
{
    plugSensor(false);
    auto *session = new HRVSession(m_view.get());
    start(session);
    // 56 s of counted beats take about 7 s of real time. That is less than the 64 s of valid beats
    // the SDK needs for a result, which is why the table is expected to be empty at the end.
    QTRY_VERIFY_WITH_TIMEOUT(session->goodSeconds >= 56, 30000);
    QCOMPARE(session->state, OneSession::Measuring);
    // The card stores what may be stored and deletes the session while the
    // core still streams.
    session->slotBackButton();
    QTRY_COMPARE_WITH_TIMEOUT(m_view->finished, 1, 5000);
    delete session;
    QCOMPARE(sql(QStringLiteral("select count(*) from Assessment")), QStringLiteral("0"));
    QVERIFY(!SensorManager::getInstance()->getSemaphoreDatabaseLock());
}

// The moc output is included after this because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TstAssessmentRun)
#include "tst_assessmentrun.moc"
