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
#include "sqlitefile.h"
#include "testenvironment.h"
#include "usersettings.h"
#include "virtualsensorfixture.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QtTest>

using namespace KyAssess;

namespace {

constexpr double kSpeed = 8;

class FastClock : public AssessClock
{
public:
    FastClock() { m_timer.start(); }
    double nowMs() const override { return double(m_timer.nsecsElapsed()) / 1e6 * kSpeed; }
    int periodMs(int nominalMs) const override { return qMax(1, int(nominalMs / kSpeed)); }

private:
    QElapsedTimer m_timer;
};

} // namespace

class TstAssessmentRun : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hrvTwoMinutes();
    void deepBreathing();

private:
    void start(OneSession *session);
    QString sql(const QString &statement) const { return m_data->sql(statement); }

    FastClock m_clock;
    std::unique_ptr<KyTest::VirtualSensorPlug> m_sensor;
    std::unique_ptr<AssessFixture::Database> m_data;
    std::unique_ptr<DocumentController> m_controller;
    std::unique_ptr<AssessFixture::CountingView> m_view;
};

void TstAssessmentRun::init()
{
    AssessClock::replace(&m_clock);
    CCoreSpace::VirtualPulseSensor::Config config;
    config.bpm = 65;
    config.breathHz = 0.1;
    m_sensor = std::make_unique<KyTest::VirtualSensorPlug>(KyTest::VirtualSensorPlug::DirectOnly,
                                                           config, true);
    m_sensor->sensor->setClock([this] { return m_clock.nowMs(); });
    m_data = std::make_unique<AssessFixture::Database>(QStringLiteral("run"));
    QVERIFY(m_data->db.isOpen());
    m_data->prefs.set(QStringLiteral("HrvAssessmentDuration"), 2);

    m_controller = std::make_unique<DocumentController>(
        m_data->dir.filePath(QStringLiteral("window.kydb")), nullptr);
    m_view = std::make_unique<AssessFixture::CountingView>();
    m_data->attach(*m_view);
    m_view->controller = m_controller.get();
    m_view->show();
}

void TstAssessmentRun::cleanup()
{
    m_view.reset();
    SensorManager::getInstance()->setSemaphoreDatabaseLock(nullptr);
    m_controller.reset();
    m_data.reset();
    m_sensor.reset();
    AssessClock::replace(nullptr);
}

void TstAssessmentRun::start(OneSession *session)
{
    QVERIFY(session->setup());
    QPushButton startButton;
    startButton.setProperty("type", 0);
    session->on_Button(&startButton);
    QCOMPARE(session->state, OneSession::Calibrating);
    QVERIFY(session->manager);
    QCOMPARE(SensorManager::getInstance()->getSemaphoreDatabaseLock(), m_controller.get());
}

void TstAssessmentRun::hrvTwoMinutes()
{
    auto *session = new HRVSession(m_view.get());
    start(session);
    QTRY_COMPARE_WITH_TIMEOUT(session->state, OneSession::Measuring, 20000);
    // Two minutes of counted beats at eight times the speed, with room.
    QTRY_VERIFY_WITH_TIMEOUT(session->review, 60000);
    QCOMPARE(session->state, OneSession::Reviewing);
    QCOMPARE(session->record->type(), Merivo::kAssessmentHrv);
    const QStringList row =
        sql(QStringLiteral("select Type, Duration >= 120, abs(meanBPM - 65) <= 2, LimitsVersion, "
                           "Age, Gender, ValuesForThisAge from Assessment"))
            .split(QLatin1Char('|'));
    QCOMPARE(row, QStringList({"2", "1", "1", "3.0", "40", "1", "40,7.67,17.84,28"}));
    // The stored measures are those the SDK computes over the stored beats.
    const AssessmentRecord stored =
        AssessmentTable::fromDatabase(session->record->sessionId, m_data->db);
    QVERIFY(stored.beats.size() > 100);
    Merivo::CCore core;
    core.openForCalcOnly(Merivo::kChallengeLow, Merivo::kSkipArtifactPolicy);
    const std::vector<Merivo::ibi_t> beats(stored.beats.cbegin(), stored.beats.cend());
    const Merivo::Assessment again =
        core.convertLiveToAssessment(&beats, 40, Merivo::kGenderFemale, Merivo::kAssessmentHrv);
    QCOMPARE(stored.assessment.mhrr, again.mhrr);
    QCOMPARE(stored.assessment.sdnn, again.sdnn);
    QCOMPARE(SensorManager::getInstance()->getSemaphoreDatabaseLock(), m_controller.get());
    delete session;
    QVERIFY(!SensorManager::getInstance()->getSemaphoreDatabaseLock());
}

void TstAssessmentRun::deepBreathing()
{
    auto *session = new OneMinuteDeepSession(m_view.get());
    start(session);
    QTRY_COMPARE_WITH_TIMEOUT(session->state, OneSession::Preparing, 20000);
    const double prepStart = m_clock.nowMs();
    QTRY_COMPARE_WITH_TIMEOUT(session->state, OneSession::Measuring, 20000);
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

QTEST_MAIN(TstAssessmentRun)
#include "tst_assessmentrun.moc"
