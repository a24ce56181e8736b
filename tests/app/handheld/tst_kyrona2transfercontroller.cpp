// The handheld transfer's controller and its session conversion, over a real
// document window and the virtual handheld behind the sensor driver, with
// the database file checked by the sqlite3 tool.
#include "document.h"
#include "documentcontroller.h"
#include "handheldwindowfixture.h"
#include "kyccore.h"
#include "kyrona2transfercontroller.h"
#include "primarytable.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "usermodel.h"

#include "drivers/kyrv2info.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <memory>

#include <signal.h>

using HandheldTest::sessionOnDay;
using KyTest::StoredSession;

namespace {

constexpr qint64 kNow = 1700000000; // the injected clock: 2023-11-14

// Packs each value as two little-endian bytes and prints them in uppercase, the form in which
// SQLite's hex() returns a blob. For example 812 is 0x032C, so it becomes "2C03". Values must fit
// a qint16, since the cast would change larger ones.
QString int16Hex(const QList<int> &values)
{
    QByteArray bytes;
    for (int v : values) {
        char le[2];
        qToLittleEndian<qint16>(qint16(v), le);
        bytes.append(le, 2);
    }
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Packs each value into one byte, giving the hex text of columns that hold one byte per entry. {2,
// 1, 0} becomes "020100". Only the low eight bits of a value are kept.
QString byteHex(const QList<int> &values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(char(v & 0xff));
    return QString::fromLatin1(bytes.toHex().toUpper());
}

} // namespace

// The first half of the slots share one transfer: initTestCase converts a dump holding one session
// per case, and the slots up to the sync log check then read the resulting rows back with sqlite3.
// The later slots each plug in a handheld of their own, some on the shared window and some on a
// fresh database. Qt Test runs the slots in declaration order, and a few rely on it: the log check
// empties the log folder that a later slot expects to find empty.
class TstKyrona2TransferController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void devErrString_data();
    void devErrString();

    void levelShares_data();
    void levelShares();
    void sampledBeats_data();
    void sampledBeats();
    void startTimes_data();
    void startTimes();
    void liveBeatsGiveTheEnd();
    void storedFields();
    void syncLogHoldsTheRawDump();

    void newHandheldGetsAnId();
    void handheldOfAnotherUser();
    void failedIdWriteBindsNothing();
    void endWithoutSessionsRefusesTheParse();
    void noSessionsWritesTheLog();
    void deleteOnlyWhenEveryRecordIsKept_data();
    void deleteOnlyWhenEveryRecordIsKept();
    void repeatedTransferStoresOnlyDuplicates();
    void killedPartWayLosesNothing();

private:
    // One named session of the shared dump. Its index in m_cases is also its index among the
    // parsed sessions, which initTestCase uses when it edits a record and reads the rows.
    struct Case
    {
        // Unique up to the first '|'. After the conversion it reads like "2 1 0|34|33|33|start",
        // with the low, medium and high shares and the start in seconds.
        QString name;
        StoredSession session;
    };
    // Gives -1 for a name that no case has. Either form of the name, with or without the figures,
    // finds the case.
    int indexOf(const QString &name) const;
    // The columns of the row stored for case `name`.
    QString column(const QString &name, const QString &columns) const;

    // Owns the application state and the temporary folder behind the shared window, so it has to
    // outlive each slot that uses m_window, m_path or m_logs.
    std::unique_ptr<DocumentFixture> m_fixture;
    QPointer<Document> m_window;
    QString m_path;
    QString m_logs;
    QList<Case> m_cases;
    QString m_userId;
    // The raw dump of the shared transfer as hex, kept here because the log is compared in a later
    // slot, after the device has been closed.
    QString m_rawDump;
};

// Compares the whole part before the first '|', not a prefix, so "0 812" does not match the case
// "0 812 790".
int TstKyrona2TransferController::indexOf(const QString &name) const
{
    // After the conversion a case's name carries its row's figures.
    for (int i = 0; i < m_cases.size(); ++i)
        if (m_cases[i].name.section(QLatin1Char('|'), 0, 0) == name.section(QLatin1Char('|'), 0, 0))
            return i;
    return -1;
}

// Finds the row by the start time the handheld stored, which is unique because each case has its
// own day. The name must belong to a case, since the index is used unchecked.
QString TstKyrona2TransferController::column(const QString &name, const QString &columns) const
{
    const int i = indexOf(name);
    // This case had its parsed start overwritten with 0 before the conversion, so its row is keyed
    // by 0 and not by the start its session was built with.
    const qint64 start =
        name.startsWith(QLatin1String("start 0")) ? 0 : m_cases[i].session.startTime();
    return KyTest::sqlite3(
        m_path,
        QStringLiteral("SELECT %1 FROM Session WHERE ky2Starttime=%2").arg(columns).arg(start));
}

// Builds the shared dump, transfers it once and keeps what the later slots compare. If a check
// fails here, Qt Test skips the test slots, so none of them runs on a half-filled database.
void TstKyrona2TransferController::initTestCase()
{
    m_fixture = std::make_unique<DocumentFixture>();
    m_logs = m_fixture->dir.filePath(QStringLiteral("logs"));
    QDir().mkpath(m_logs);
    m_fixture->app.logFolder = m_logs;
    m_path = HandheldTest::databaseWithUsers(
        *m_fixture, {{QStringLiteral("Ada"), QStringLiteral("Lovelace"), QString(), true}});
    QVERIFY(!m_path.isEmpty());
    m_window = m_fixture->open(m_path);
    QVERIFY(m_window);
    UserModel &users = m_window->controller.userModel();
    m_userId = users.userIdx2userId(users.currentIdx()).toString();

    int day = 1;
    // Takes the levels, then optional sampled beats, then optional live beats. Advancing the day
    // on each call keeps the start times distinct; two cases on one day would break the lookup by
    // start time.
    auto add = [&](const QString &name, const std::vector<int> &levels,
                   const std::vector<int> &sampled = {}, const std::vector<int> &live = {}) {
        m_cases.append({name, sessionOnDay(day++, levels, sampled, live)});
    };
    add(QStringLiteral("2 1 0"), {2, 1, 0});
    add(QStringLiteral("1 2 0x6"), {1, 2, 0, 0, 0, 0, 0, 0});
    add(QStringLiteral("1 2x7"), {1, 2, 2, 2, 2, 2, 2, 2});
    add(QStringLiteral("1 1 2"), {1, 1, 2});
    add(QStringLiteral("all 0"), {0, 0, 0, 0});
    add(QStringLiteral("all 2"), {2, 2, 2, 2, 2});
    add(QStringLiteral("3 2"), {3, 2});
    add(QStringLiteral("0 812 790"), {1, 1, 1}, {0, 812, 790});
    add(QStringLiteral("0 812"), {1, 1}, {0, 812});
    add(QStringLiteral("range edges"), {1, 1, 1, 1}, {333, 2000, 332, 2001});
    add(QStringLiteral("59999 ms"), {1, 1}, {}, {30000, 29999});
    add(QStringLiteral("future"), {2, 2});
    // Puts the start later than the injected clock, so the conversion has to fall back to the
    // clock's time. It must follow the add directly, as it changes the last case.
    m_cases.last().session.year = 40;
    // Both start at the injected now; their lengths tell them apart.
    add(QStringLiteral("start 0"), {2, 1}, {}, {5000, 5000});

    CCoreSpace::VirtualHandheld::Config config;
    std::vector<StoredSession> sessions;
    for (const Case &c : m_cases)
        sessions.push_back(c.session);
    config.storedText = KyTest::handheldDump(sessions, "2.14b");
    KyTest::VirtualHandheldPlug plug(config);

    Kyrona2TransferController controller(m_window);
    // Set before the conversion, because sessions with a future or zero start take the clock's
    // time; with the real clock startTimes could not name the expected value.
    controller.setClock([] { return kNow; });
    QVERIFY(HandheldTest::readDump(controller, false));
    int count = 0;
    QCOMPARE(int(controller.parseSessions(&count)), 1);
    QCOMPARE(count, m_cases.size());
    // A record whose start the handheld stored as 0.
    TagCCoreKYRV2INFO *dump = SensorManager::getInstance()->getSyncKy2Data()->dump;
    QVERIFY(dump);
    // Changed after the parse and before the conversion, so the conversion sees the 0 while the
    // dump itself was read with a normal start.
    dump->sessions[indexOf(QStringLiteral("start 0"))].startTime = 0;
    m_rawDump = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(dump->rawDump), int(dump->rawLength)).toHex());
    // Both numbers matter: convertAll reports the sessions it went through, refused ones included,
    // while added() counts the stored rows.
    QCOMPARE(HandheldTest::convertAll(controller, count), count);
    QCOMPARE(controller.added(), count);
    QCOMPARE(controller.duplicates(), 0);
    for (int i = 0; i < m_cases.size(); ++i) {
        // The row figures are read here, while the controller exists, and travel to the
        // data-driven slots inside the case name.
        const Kyrona2TransferController::Session *row = controller.getSessionInfo(i);
        QVERIFY(row);
        QCOMPARE(row->status, 1);
        m_cases[i].name += QStringLiteral("|%1|%2|%3|%4")
                               .arg(row->low)
                               .arg(row->medium)
                               .arg(row->high)
                               .arg(row->start.toSecsSinceEpoch());
    }
    // One past the last session must give null, not a stale or out-of-range row.
    QVERIFY(!controller.getSessionInfo(count));
    controller.closeDevice();
}

void TstKyrona2TransferController::cleanupTestCase()
{
    m_fixture.reset();
}

// Covers a positive code, a negative one, one from the sync range and one without a text of its
// own, which still has to show its number.
void TstKyrona2TransferController::devErrString_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("no sensor") << 102 << "(Sensor Error: 102 Sensor not detected)";
    QTest::newRow("wrong device") << -1 << "(Sensor Error: -1 Invalid for this device type)";
    QTest::newRow("unknown") << 5 << "(Sensor Error: 5 Unknown error code)";
    QTest::newRow("no sessions") << 1001 << "(Sensor Error: 1001 Sync: Can't get sessions)";
}

void TstKyrona2TransferController::devErrString()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(KyCCore::devErrString(Merivo::ErrorType(code)), text);
}

// The shares are rounded percentages that must add up to 100. Three equal levels round to 33 each,
// 99 in all, so low becomes 34. In "1 2 0x6" the shares 75, 12.5 and 12.5 round to 75, 13 and 13,
// 101 in all, so low drops to 74.
void TstKyrona2TransferController::levelShares_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("medium");
    QTest::addColumn<int>("high");
    QTest::addColumn<QString>("zoneScore");
    QTest::newRow("99 mended on low") << "2 1 0" << 34 << 33 << 33 << byteHex({2, 1, 0});
    QTest::newRow("101 mended on low")
        << "1 2 0x6" << 74 << 13 << 13 << byteHex({1, 2, 0, 0, 0, 0, 0, 0});
    // With no low share to correct, medium takes the difference: 12.5 and 87.5 round to 13 and 88,
    // which is 101, so medium becomes 12 and low stays 0.
    QTest::newRow("101 mended on medium")
        << "1 2x7" << 0 << 12 << 88 << byteHex({1, 2, 2, 2, 2, 2, 2, 2});
    QTest::newRow("no low") << "1 1 2" << 0 << 67 << 33 << byteHex({1, 1, 2});
    QTest::newRow("all low") << "all 0" << 100 << 0 << 0 << byteHex({0, 0, 0, 0});
    QTest::newRow("all high") << "all 2" << 0 << 0 << 100 << byteHex({2, 2, 2, 2, 2});
    // A level above 2 adds to the low share, yet ZoneScore keeps the byte as recorded, so the blob
    // reads "0302" and not "0002".
    QTest::newRow("level 3 counts low") << "3 2" << 50 << 0 << 50 << byteHex({3, 2});
}

// Checks the figures twice: those the controller reported, taken from the case name, and those in
// the database. The stored medium and high are real numbers, hence the ".0" in the expected text.
void TstKyrona2TransferController::levelShares()
{
    QFETCH(QString, name);
    QFETCH(int, low);
    QFETCH(int, medium);
    QFETCH(int, high);
    QFETCH(QString, zoneScore);
    const int i = indexOf(name);
    QVERIFY(i >= 0);
    const QString found = m_cases[i].name;
    const QStringList parts = found.split(QLatin1Char('|'));
    QCOMPARE(parts.size(), 5);
    QCOMPARE(parts[1].toInt(), low);
    QCOMPARE(parts[2].toInt(), medium);
    QCOMPARE(parts[3].toInt(), high);
    QCOMPARE(column(found, QStringLiteral("PctMedium, PctHigh, hex(ZoneScore)")),
             QStringLiteral("%1.0|%2.0|%3").arg(medium).arg(high).arg(zoneScore));
}

// ArtifactFlag has one byte per beat, 1 for a beat outside the range. The edges 333 and 2000 are
// inside, while 332 and 2001 are flagged but stored unchanged.
void TstKyrona2TransferController::sampledBeats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sampled");
    QTest::addColumn<QString>("marks");
    QTest::newRow("a first 0 takes the second")
        << "0 812 790" << int16Hex({812, 812, 790}) << byteHex({0, 0, 0});
    // With only two beats the leading 0 is not replaced by the second beat, so it stays in the
    // blob and is flagged as out of range.
    QTest::newRow("two beats keep their 0") << "0 812" << int16Hex({0, 812}) << byteHex({1, 0});
    QTest::newRow("range edges") << "range edges" << int16Hex({333, 2000, 332, 2001})
                                 << byteHex({0, 0, 1, 1});
}

void TstKyrona2TransferController::sampledBeats()
{
    QFETCH(QString, name);
    QFETCH(QString, sampled);
    QFETCH(QString, marks);
    QString found;
    // The '|' after the name makes the match exact: "0 812|" is no prefix of "0 812 790|...".
    for (const Case &c : m_cases)
        if (c.name.startsWith(name + QLatin1Char('|')))
            found = c.name;
    QVERIFY(!found.isEmpty());
    QCOMPARE(column(found, QStringLiteral("hex(SampledIBI), hex(ArtifactFlag)")),
             sampled + QLatin1Char('|') + marks);
}

void TstKyrona2TransferController::startTimes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("start");
    QTest::newRow("later than now") << "future" << kNow;
    QTest::newRow("stored as 0") << "start 0" << kNow;
    // Day 1 is the day of the first case added in initTestCase. Adding a case before "2 1 0" there
    // would shift it and break this row.
    QTest::newRow("in the past") << "2 1 0" << qint64(sessionOnDay(1, {}).startTime());
}

void TstKyrona2TransferController::startTimes()
{
    QFETCH(QString, name);
    QFETCH(qint64, start);
    QString found;
    int index = -1;
    for (int i = 0; i < m_cases.size(); ++i)
        if (m_cases[i].name.startsWith(name + QLatin1Char('|'))) {
            found = m_cases[i].name;
            index = i;
        }
    QVERIFY(index >= 0);
    QCOMPARE(found.split(QLatin1Char('|')).at(4).toLongLong(), start);
    // ky2Starttime keeps what the handheld stored even when the other start columns were replaced
    // by the clock's time. For "future" the row therefore holds kNow twice and the future start
    // once.
    const qint64 stored = name == QLatin1String("start 0") ? 0 : m_cases[index].session.startTime();
    QCOMPARE(KyTest::sqlite3(m_path, QStringLiteral("SELECT IBIStartTime, ZoneEPStartTime, "
                                                    "ky2Starttime FROM Session WHERE "
                                                    "ky2Starttime=%1")
                                         .arg(stored)),
             QStringLiteral("%1|%1|%2").arg(start).arg(stored));
}

// The end comes from the live beats: 30000 + 29999 = 59999 ms. This gives 59 whole seconds, so the
// sum is cut down and not rounded to 60.
void TstKyrona2TransferController::liveBeatsGiveTheEnd()
{
    QString found;
    for (const Case &c : m_cases)
        if (c.name.startsWith(QLatin1String("59999 ms|")))
            found = c.name;
    const QStringList values =
        column(found, QStringLiteral("IBIEndTime - IBIStartTime, ZoneEPEndTime - ZoneEPStartTime, "
                                     "hex(LiveIBI)"))
            .split(QLatin1Char('|'));
    QCOMPARE(values.size(), 3);
    QCOMPARE(values[0], QStringLiteral("59"));
    QCOMPARE(values[1], QStringLiteral("59"));
    QCOMPARE(values[2], int16Hex({30000, 29999}));
}

void TstKyrona2TransferController::storedFields()
{
    // DISTINCT folds equal rows, so the single line expected below also proves that all the stored
    // sessions agree in these columns.
    const QString rows = KyTest::sqlite3(
        m_path,
        QStringLiteral("SELECT DISTINCT DeviceTypeCode, OSTypeCode, OSVerCode, DeviceDescr, "
                       "OSDescr, ky2FWVer, SoftwareTypeCode, SoftwareVer, SensorTypeCode, "
                       "IBIIntervalTime, EntrainmentIntervalTime, PulseIntervalTime, "
                       "ky2DevID, UserUuid, ChallengeLevel FROM Session"));
    QCOMPARE(rows, QStringLiteral("7|5|-1|Kyrona2|2.14b|2.14b|4|Unknown|3|500|1000|0.0|%1|%2|2")
                       .arg(HandheldTest::defaultIdText(), m_userId));
    QCOMPARE(KyTest::sqlite3(m_path, QStringLiteral("SELECT count(*) FROM Session")),
             QString::number(m_cases.size()));
    // Achievement and AvgCoherence follow the record's coherence values.
    QVector<float> values;
    const StoredSession &s = m_cases[0].session;
    // The record holds coherence in hundredths, so 250 stands for 2.5. The values are rebuilt from
    // the source session, not from the database, to keep the expected scores independent of what
    // was stored.
    for (const KyTest::StoredSample &sample : s.samples)
        values.append(float(double(sample.coherence100) * 0.01));
    QCOMPARE(column(m_cases[0].name, QStringLiteral("Achievement")),
             QString::number(int(PrimaryTable::Gamification::CA(values))));
    QCOMPARE(column(m_cases[0].name, QStringLiteral("AvgCoherence")).toFloat(),
             float(PrimaryTable::Gamification::CQ(values)));
}

// The log has to match the dump byte for byte. The shared transfer is expected to leave exactly
// one log, named by date and time.
void TstKyrona2TransferController::syncLogHoldsTheRawDump()
{
    const QStringList logs = QDir(m_logs).entryList({QStringLiteral("*.dat")}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d--\\d\\d-\\d\\d-\\d\\d\\.dat$"))
                .match(logs.first())
                .hasMatch());
    QFile file(QDir(m_logs).filePath(logs.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLatin1(file.readAll().toHex()), m_rawDump);
    // Leaves the folder empty, as endWithoutSessionsRefusesTheParse takes any .dat file there as a
    // sign that it wrote a log.
    QFile::remove(file.fileName());
}

// Giving an id to a handheld without one is asynchronous: setUser answers 7 at once and leaves the
// user pointer null, and the outcome follows in setUserResult. Only then is the id expected on
// both the handheld and the current user.
void TstKyrona2TransferController::newHandheldGetsAnId()
{
    CCoreSpace::VirtualHandheld::Config config;
    config.noId = true;
    KyTest::VirtualHandheldPlug plug(config);
    Kyrona2TransferController controller(m_window);
    QVERIFY(m_window->getViewmode()->transferOpen);
    QCOMPARE(controller.getDeviceId(nullptr), int(Kyrona2Device::NoId));
    // The spy has to exist before setUser, or a result sent early would be missed and the wait
    // would time out.
    QSignalSpy result(&controller, &Kyrona2TransferController::setUserResult);
    UserClass *user = nullptr;
    QCOMPARE(int(controller.setUser(Kyrona2TransferController::Override, &user)), 7);
    QVERIFY(!user);
    QVERIFY(KyTest::waitForCount(result, 1, 30000));
    QCOMPARE(result.first().at(0).toInt(), 2);
    QCOMPARE(result.first().at(1).toString(), m_userId);
    const QString written = HandheldTest::idText(plug.handheld->deviceId());
    QVERIFY(!SensorManager::isNewDevice(written));
    UserModel &users = m_window->controller.userModel();
    QCOMPARE(users.ptrUserAt(users.currentIdx())->syncId(), written);
    QCOMPARE(controller.assignedUser(), QStringLiteral("Ada Lovelace"));
}

// Override lets the current user receive the sessions of a handheld bound to someone else. The
// binding itself stays as it was, until assignNameToDevice moves it.
void TstKyrona2TransferController::handheldOfAnotherUser()
{
    DocumentFixture fixture;
    const QString path = HandheldTest::databaseWithUsers(
        fixture, {{QStringLiteral("Ann"), QStringLiteral("Able"), QString(), true},
                  {QStringLiteral("Bob"), QStringLiteral("Baker"), HandheldTest::defaultIdText()}});
    QPointer<Document> window = fixture.open(path);
    QVERIFY(window);
    UserModel &users = window->controller.userModel();
    const int ann = users.userIdxByFirstLast(QStringLiteral("Ann Able"));
    const int bob = users.userIdxByFirstLast(QStringLiteral("Bob Baker"));
    QCOMPARE(users.currentIdx(), ann);

    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump({sessionOnDay(3, {1, 2, 2})});
    KyTest::VirtualHandheldPlug plug(config);
    Kyrona2TransferController controller(window);
    QCOMPARE(controller.getDeviceId(nullptr), int(Kyrona2Device::IdRead));
    UserClass *user = nullptr;
    // The handheld already has an id, so nothing needs writing and the answer 0 comes at once with
    // the user filled in.
    QCOMPARE(int(controller.setUser(Kyrona2TransferController::Override, &user)), 0);
    QCOMPARE(user, users.ptrUserAt(ann));
    QCOMPARE(controller.assignedUser(), QStringLiteral("Bob Baker"));

    QVERIFY(HandheldTest::readDump(controller, false));
    int count = 0;
    QCOMPARE(int(controller.parseSessions(&count)), 1);
    QCOMPARE(HandheldTest::convertAll(controller, count), 1);
    controller.closeDevice();
    // The session belongs to the overriding user, although assignedUser() still names the owner of
    // the id.
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT UserUuid FROM Session")),
             users.userIdx2userId(ann).toString());
    QCOMPARE(controller.assignedUser(), QStringLiteral("Bob Baker"));

    // A name no user has changes nothing.
    controller.assignNameToDevice(QStringLiteral("Nobody Here"));
    QCOMPARE(users.ptrUserAt(bob)->syncId(), HandheldTest::defaultIdText());
    QCOMPARE(users.currentIdx(), ann);

    // An id belongs to one user at a time, so giving it to the new one must also clear it from the
    // old one.
    controller.assignNameToDevice(QStringLiteral("Ann Able"));
    QCOMPARE(users.ptrUserAt(ann)->syncId(), HandheldTest::defaultIdText());
    QVERIFY(users.ptrUserAt(bob)->syncId().isEmpty());
    QCOMPARE(controller.assignedUser(), QStringLiteral("Ann Able"));
    controller.assignNameToDevice(QStringLiteral("Bob Baker"));
    // The reassignment also makes the named user current, and the query below checks that the move
    // reached the database file.
    QCOMPARE(users.currentIdx(), bob);
    QCOMPARE(controller.assignedUser(), QStringLiteral("Bob Baker"));
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT FirstName FROM User WHERE SyncUuid='%1'")
                                       .arg(HandheldTest::defaultIdText())),
             QStringLiteral("Bob"));
}

// A refused id write must leave the user's sync id alone; otherwise the database would name a
// handheld that does not carry that id.
void TstKyrona2TransferController::failedIdWriteBindsNothing()
{
    CCoreSpace::VirtualHandheld::Config config;
    config.noId = true;
    config.refuseFeatures = {'w'};
    KyTest::VirtualHandheldPlug plug(config);
    UserModel &users = m_window->controller.userModel();
    // Read instead of assumed empty, because newHandheldGetsAnId may already have given this
    // shared user an id.
    const QString before = users.ptrUserAt(users.currentIdx())->syncId();
    Kyrona2TransferController controller(m_window);
    controller.getDeviceId(nullptr);
    QSignalSpy result(&controller, &Kyrona2TransferController::setUserResult);
    // The answer is the same 7 as for a write that works; the failure shows only in the negative
    // result of the signal and in idWriteFailure().
    QCOMPARE(int(controller.setUser(Kyrona2TransferController::Override, nullptr)), 7);
    QVERIFY(KyTest::waitForCount(result, 1, 30000));
    QVERIFY(result.first().at(0).toInt() < 0);
    QCOMPARE(controller.idWriteFailure(), 111);
    QCOMPARE(users.ptrUserAt(users.currentIdx())->syncId(), before);
    QCOMPARE(controller.assignedUser(), QStringLiteral("No Assigned User"));
}

void TstKyrona2TransferController::endWithoutSessionsRefusesTheParse()
{
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump({sessionOnDay(5, {1, 2})});
    KyTest::VirtualHandheldPlug plug(config);
    HandheldTest::CutShortSteps steps(1);
    HandheldTest::ScopedSteps scoped(&steps);
    Kyrona2TransferController controller(m_window);
    controller.setLogFolder(m_logs);
    // Asks for deletion on purpose, so the checks after the close prove that the failed read, and
    // not the flag, kept the data.
    QVERIFY(HandheldTest::readDump(controller, true));
    QCOMPARE(controller.device().syncStatus(), 1001);
    QCOMPARE(controller.device().state(), 1001);
    // Starts at -1 so that the 0 below proves parseSessions set the count even when it refuses.
    int count = -1;
    QCOMPARE(int(controller.parseSessions(&count)), 101);
    QCOMPARE(count, 0);
    QVERIFY(QDir(m_logs).entryList({QStringLiteral("*.dat")}, QDir::Files).isEmpty());
    // Nothing was stored, so the close must not delete what the handheld holds.
    controller.closeDevice();
    QVERIFY(!steps.closes.isEmpty());
    QVERIFY(!steps.closes.contains(2) && !steps.closes.contains(3));
    // Checked from the handheld's side too: no 'E' feature was set and the stored text is
    // unchanged.
    QCOMPARE(KyTest::featureSets(*plug.handheld, 'E'), 0);
    QCOMPARE(plug.handheld->storedText(), config.storedText);
}

// An empty handheld is a successful transfer: the parse returns 1 with a count of 0, unlike the
// 101 of a read that was cut short, and the log is still written.
void TstKyrona2TransferController::noSessionsWritesTheLog()
{
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump({});
    KyTest::VirtualHandheldPlug plug(config);
    Kyrona2TransferController controller(m_window);
    // Windows of other cases replaced the application window.
    controller.setLogFolder(m_logs);
    QVERIFY(HandheldTest::readDump(controller, false));
    int count = -1;
    QCOMPARE(int(controller.parseSessions(&count)), 1);
    QCOMPARE(count, 0);
    QVERIFY(controller.lastLogPath().startsWith(m_logs + QLatin1Char('/')));
    QFile log(controller.lastLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const TagCCoreKYRV2INFO *dump = SensorManager::getInstance()->getSyncKy2Data()->dump;
    QVERIFY(dump);
    QCOMPARE(log.readAll(),
             QByteArray(reinterpret_cast<const char *>(dump->rawDump), int(dump->rawLength)));
    // The user's alone whatever the umask the test runs under.
    QCOMPARE(log.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    controller.closeDevice();
    QFile::remove(controller.lastLogPath());
}

// Erasing needs both the delete flag and a store that kept all the records. One refused session is
// enough to leave the whole dump on the handheld.
void TstKyrona2TransferController::deleteOnlyWhenEveryRecordIsKept_data()
{
    QTest::addColumn<bool>("refusedRecord");
    QTest::addColumn<bool>("deleteFlag");
    QTest::addColumn<bool>("erased");
    QTest::newRow("all stored, delete") << false << true << true;
    QTest::newRow("all stored, keep") << false << false << false;
    QTest::newRow("one refused, delete") << true << true << false;
}

void TstKyrona2TransferController::deleteOnlyWhenEveryRecordIsKept()
{
    QFETCH(bool, refusedRecord);
    QFETCH(bool, deleteFlag);
    QFETCH(bool, erased);
    DocumentFixture fixture;
    const QString path = HandheldTest::databaseWithUsers(
        fixture, {{QStringLiteral("Cy"), QStringLiteral("Cole"), QString(), true}});
    QPointer<Document> window = fixture.open(path);
    QVERIFY(window);
    std::vector<StoredSession> sessions{sessionOnDay(7, {1, 2, 2}), sessionOnDay(8, {0, 1})};
    // Every sampled beat out of range: the store refuses the session.
    if (refusedRecord)
        sessions.push_back(sessionOnDay(9, {1, 1}, {100, 100}));
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump(sessions);
    KyTest::VirtualHandheldPlug plug(config);
    Kyrona2TransferController controller(window);
    QVERIFY(HandheldTest::readDump(controller, deleteFlag));
    int count = 0;
    QCOMPARE(int(controller.parseSessions(&count)), 1);
    QCOMPARE(HandheldTest::convertAll(controller, count), int(sessions.size()));
    QCOMPARE(controller.notAdded(), refusedRecord ? 1 : 0);
    if (refusedRecord)
        QCOMPARE(controller.getSessionInfo(2)->status, -2);
    QCOMPARE(controller.everyRecordKept(), !refusedRecord);
    // The close succeeds in each of the three cases; whether it erased anything can only be seen
    // on the handheld.
    QCOMPARE(controller.closeDevice(), 1);
    QCOMPARE(plug.handheld->recordedLength() == 0, erased);
    if (!erased)
        QCOMPARE(plug.handheld->storedText(), config.storedText);
    // Two rows in each case: a refused session leaves no row and does not undo the good ones.
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT count(*) FROM Session")),
             QStringLiteral("2"));
}

// The same dump is read three times from an undeleted handheld. A session counts as a duplicate
// only for the user who already has it.
void TstKyrona2TransferController::repeatedTransferStoresOnlyDuplicates()
{
    DocumentFixture fixture;
    const QString path = HandheldTest::databaseWithUsers(
        fixture, {{QStringLiteral("Di"), QStringLiteral("Dane"), QString(), true},
                  {QStringLiteral("Ed"), QStringLiteral("Eve"), QString()}});
    QPointer<Document> window = fixture.open(path);
    QVERIFY(window);
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump({sessionOnDay(10, {1, 2}), sessionOnDay(11, {2, 2})});
    KyTest::VirtualHandheldPlug plug(config);
    // A failed check returns from this lambda alone and leaves the outputs at their previous
    // values, so the comparisons after each call matter as well.
    auto transfer = [&](int *added, int *duplicates) {
        Kyrona2TransferController controller(window);
        QVERIFY(HandheldTest::readDump(controller, false));
        int count = 0;
        QCOMPARE(int(controller.parseSessions(&count)), 1);
        HandheldTest::convertAll(controller, count);
        // Status is -3 for a duplicate and 1 for a stored row. One expected value serves the whole
        // loop because each transfer here is either all new or all duplicates.
        for (int i = 0; i < count; ++i)
            QCOMPARE(controller.getSessionInfo(i)->status, controller.duplicates() ? -3 : 1);
        controller.closeDevice();
        *added = controller.added();
        *duplicates = controller.duplicates();
    };
    int added = 0;
    int duplicates = 0;
    transfer(&added, &duplicates);
    QCOMPARE(added, 2);
    transfer(&added, &duplicates);
    QCOMPARE(added, 0);
    QCOMPARE(duplicates, 2);
    // For another user they are new.
    UserModel &users = window->controller.userModel();
    // Changes the current user between two transfers; the next controller then stores under that
    // user, giving two users with two rows each.
    window->controller.syncUsers(users.userIdx2userId(users.userIdxByFirstLast("Ed Eve")));
    transfer(&added, &duplicates);
    QCOMPARE(added, 2);
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT count(DISTINCT UserUuid), count(*) FROM "
                                                  "Session")),
             QStringLiteral("2|4"));
}

// A separate process does the transfer so that it can be killed for real. What it had stored must
// be intact, and a second run must add just the rest.
void TstKyrona2TransferController::killedPartWayLosesNothing()
{
    DocumentFixture fixture;
    const QString path = HandheldTest::databaseWithUsers(
        fixture, {{QStringLiteral("Fay"), QStringLiteral("Ford"), QString(), true}});
    const QString rows = QStringLiteral("SELECT count(*) FROM Session");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(KY_TRANSFER_CHILD),
                {path, QStringLiteral("50"), QStringLiteral("20")});
    QVERIFY(child.waitForStarted());
    // Waits until some rows are in the file, so the kill comes after real progress. Output that is
    // not a number reads as 0 and keeps the wait going. SIGKILL cannot be caught, so the child
    // gets no chance to tidy up.
    QVERIFY(KyTest::waitUntil([&] { return KyTest::sqlite3(path, rows).toInt() >= 10; }, 60000));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    // The kill may land inside a write: its journal is rolled back first.
    QCOMPARE(KyTest::sqlite3Recovering(path, QStringLiteral("PRAGMA integrity_check")),
             QStringLiteral("ok"));
    const int kept = KyTest::sqlite3(path, rows).toInt();
    // The upper bound shows the kill came before the transfer had finished; with all 50 rows
    // present the test would prove nothing.
    QVERIFY2(kept >= 10 && kept < 50, qPrintable(QString::number(kept)));
    // Every stored row is whole: its beats and levels are there.
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT count(*) FROM Session WHERE "
                                                  "length(SampledIBI) = 80 AND length(ZoneScore) "
                                                  "= 40 AND ky2DevID IS NOT NULL")),
             QString::number(kept));

    QProcess rerun;
    rerun.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    rerun.start(QStringLiteral(KY_TRANSFER_CHILD),
                {path, QStringLiteral("50"), QStringLiteral("0")});
    QVERIFY(rerun.waitForFinished(120000));
    QCOMPARE(rerun.exitCode(), 0);
    const QStringList lines =
        QString::fromLatin1(rerun.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // Rows from the killed run come back as duplicates and the others are added. With 12 kept, the
    // line reads "done added 38 duplicates 12".
    QCOMPARE(lines.last(), QStringLiteral("done added %1 duplicates %2").arg(50 - kept).arg(kept));
    QCOMPARE(KyTest::sqlite3(path, rows), QStringLiteral("50"));
}

// Supplies main() with the application object that the window code needs. The .moc include after
// it is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstKyrona2TransferController)
#include "tst_kyrona2transfercontroller.moc"
