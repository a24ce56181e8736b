#pragma once

// What the assessment session tests share: a scratch database with the
// assessment tables, an installed settings store, and a view that counts
// the cards' closing hand-offs and stores for a user of 40, female.
#include "assessclock.h"
#include "assessmenttable.h"
#include "assessmentview.h"
#include "onesession.h"
#include "preferencesmodel.h"
#include "sqlitefile.h"
#include "testenvironment.h"
#include "usersettings.h"
#include "virtualsensorfixture.h"

#include <QElapsedTimer>
#include <QSqlDatabase>

namespace AssessFixture {

// The measurement's clock and timer periods, `speed` times as fast as real
// time; a virtual sensor paced by nowMs() keeps step with it.
class FastClock : public KyAssess::AssessClock
{
public:
    explicit FastClock(double speed)
        : m_speed(speed)
    {
        m_timer.start();
    }
    double nowMs() const override { return double(m_timer.nsecsElapsed()) / 1e6 * m_speed; }
    int periodMs(int nominalMs) const override { return qMax(1, int(nominalMs / m_speed)); }

private:
    double m_speed;
    QElapsedTimer m_timer;
};

// A virtual sensor at 65 bpm, breathing at 0.1 Hz, paced by a clock eight
// times as fast as real time, which the assessments use while it lives.
struct FastSensor
{
    FastSensor()
    {
        KyAssess::AssessClock::replace(&clock);
        plug.sensor->setClock([this] { return clock.nowMs(); });
    }
    ~FastSensor() { KyAssess::AssessClock::replace(nullptr); }
    FastSensor(const FastSensor &) = delete;
    FastSensor &operator=(const FastSensor &) = delete;

    static CCoreSpace::VirtualPulseSensor::Config breathing()
    {
        CCoreSpace::VirtualPulseSensor::Config config;
        config.bpm = 65;
        config.breathHz = 0.1;
        return config;
    }

    FastClock clock{8};
    KyTest::VirtualSensorPlug plug{KyTest::VirtualSensorPlug::DirectOnly, breathing(), true};
};

class CountingView : public KyAssess::AssessmentView
{
public:
    CountingView()
    {
        pageSize = QSize(1100, 700);
        resize(1100, 700);
        currentUser = UserId(QStringLiteral("11111111-2222-4333-8444-555555555551"));
        userAge = 40;
        userGender = 1;
    }
    // As the card closes a session: it stores what may be stored.
    void finishSession(KyAssess::OneSession *session) override
    {
        session->storeRecord();
        ++finished;
        problemAtFinish = sensorProblem;
    }
    int finished = 0;
    // The sensor notice the page shows when it takes the session back.
    int problemAtFinish = -1;
};

class Database
{
public:
    explicit Database(const QString &connection)
        : m_connection(connection)
        , path(dir.filePath(QStringLiteral("assess.kydb")))
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open())
            KyAssess::AssessmentTable::createTable(db);
        UserSettings::install(&prefs);
        prefs.set(QStringLiteral("AssessHidePulse"), false);
        // Each case starts from the default duration, whatever the last one stored.
        prefs.remove(QStringLiteral("HrvAssessmentDuration"));
    }
    ~Database()
    {
        UserSettings::install(nullptr);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    QString sql(const QString &statement) const { return KyTest::sqlite3(path, statement); }
    void attach(KyAssess::AssessmentView &view) { view.database = &db; }

private:
    QString m_connection;

public:
    KyTest::ScratchDir dir;
    QString path;
    QSqlDatabase db;
    PreferencesModel prefs;
};

} // namespace AssessFixture
