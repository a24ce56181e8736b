/*
 * Checks that a session row written straight into a test database comes back correctly through
 * fromDatabase(). The usual path is a QVariantMap of columns, built by rowOf() or liveRow(),
 * inserted with SessionDb and then loaded into the table's current session, where the fields are
 * compared. Rows that are missing, deleted or not valid must give a successful load with reset
 * fields, while a failing statement must give false. The tests share the dialog responder, which
 * is renewed around each run, and each test opens its own database, so no rows pass from one to
 * the next.
 */
#include "dialogresponder.h"
#include "messagecapture.h"
#include "primarytable.h"
#include "sessiondb.h"

#include <QThread>
#include <QtTest>

#include <memory>

using Merivo::ibi_t;

// Loading a stored row into a session, every conversion of it, and rows
// that are old, broken or not there.
class TstSessionLoad : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls init() before and cleanup() after every test function, and again for every data
    // row of one.
    void init();
    void cleanup();

    void fullRecordReadsBack();
    // QtTest pairs these slots by name: the _data slot fills the table first, then the slot
    // without the suffix runs once per row. Renaming one of them alone breaks the pair.
    void conversions_data();
    void conversions();
    void artifactFlagsNeedOneBytePerBeat();
    void olderLayoutWithoutLocation();
    void onlyLiveRowsLoad_data();
    void onlyLiveRowsLoad();
    void failingStatementResets();
    void failureOnWorkerThreadIsLoggedOnly();
    void badColumnsLoadWithoutCrash_data();
    void badColumnsLoadWithoutCrash();

private:
    // Lives from init() to cleanup(), so boxes seen in one test never count in another.
    std::unique_ptr<KyTest::DialogResponder> m_boxes;
};

namespace {

// A session with every field filled with a value of its own.
Session fullRecord()
{
    Session s;
    s.sessionId = SessionId::create();
    // A temporary id is expected to read back with the kind LocalUser.
    s.userId = UserId::temporaryUserId();
    DeviceDescription &d = s.deviceDescription;
    d.coreModuleVersion = QStringLiteral("412");
    d.sensorVersion = QStringLiteral("7");
    d.devType = 3;
    d.osType = 6;
    d.osVer = 12;
    d.devDescr = QStringLiteral("ThinkPad X1");
    d.osDescr = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    d.softwareType = 2;
    d.softwareVer = {4, 0, 17};
    d.sensorType = 2;
    s.pulseStartTime = 1700000001;
    s.pulseEndTime = 1700000302;
    s.ibiStartTime = 1700000003;
    s.ibiEndTime = 1700000304;
    s.zoneEPStartTime = 1700000025;
    s.zoneEPEndTime = 1700000300;
    s.pulseInterval = ibi_t(33, 1, 1); // 33 ms fails the range rule
    s.ibiInterval = ibi_t(500, 1, 0);
    s.entrainmentInterval = 5.0;
    // The live column holds durations only. The mark 1 on 2400 ms therefore has to be what the
    // range rule gives on load, or the record could not read back equal.
    s.liveIbi = {ibi_t(812, 0, 0), ibi_t(2400, 0, 1), ibi_t(795, 0, 0)};
    // The marks 0, 2, 1 and 3 travel in a separate column, ArtifactFlag, with one byte per beat.
    s.sampledIbi = {ibi_t(810, 1, 0), ibi_t(820, 1, 2), ibi_t(300, 1, 1), ibi_t(830, 1, 3)};
    s.accumZoneScore = {0, 1, 3, 2, -1};
    // The length is given because the data starts with a zero byte. Without it the array would end
    // there and be empty.
    s.zoneScore = QByteArray("\x00\x01\x02\x00\xff", 5);
    int bins[OneSpectrum::kBinCount] = {};
    bins[4] = 1200;
    bins[31] = 7;
    // The second spectrum is built without bins, so the round trip also covers that form of the
    // constructor.
    s.powerSpectrum = {OneSpectrum(20, bins), OneSpectrum(25, nullptr)};
    // Includes both limits of a 16-bit short, the width in which the column is packed, so a lost
    // sign or a narrower type would show.
    s.pulse = {512, -300, 0, 32767, -32768};
    // These fractions are exact in binary, so packing them as floats cannot shift them.
    s.entrainmentParameter = {0.5f, 1.25f, 3.0f};
    s.pctMedium = 33.5f;
    s.pctHigh = 12.25f;
    s.challengeLevel = 3;
    s.dateCreated = 1700000003;
    s.lastModified = 1700000500;
    // One tag has an empty note and the other a note with a line break, the cases a line-based
    // text format could easily lose.
    s.tags = {SessionTag{12.5, QStringLiteral("Breath"), QString()},
              SessionTag{60.0, QStringLiteral("Calm"), QStringLiteral("two\nlines")}};
    s.ky2StartTime = 1600000000;
    s.ky2DevID = QStringLiteral("K2-0042");
    s.ky2FWVer = QStringLiteral("1.7");
    s.validStatus = 1;
    s.avgHRWithoutArtifacts = 72;
    s.latitude = 47.25f;
    s.longitude = -8.5f;
    s.achievement = 118;
    s.avgCoherence = 2.75f;
    return s;
}

// The row that saving writes for a record, column by column.
QVariantMap rowOf(const SessionRecord &s)
{
    const DeviceDescription &d = s.deviceDescription;
    // Times are cast to qint64 because QVariant has no constructor for long, which time_t is on
    // some platforms. The entrainment interval is held in seconds but stored in milliseconds, so
    // 5.0 becomes 5000. The two other intervals store only their duration; type and mark must be
    // rebuilt on load. A NULL DeleteFlag stands for a row that is not deleted.
    return {
        {"SessionUuid", s.sessionId.toString()},
        {"UserUuid", s.userId.toString()},
        {"DateCreated", qint64(s.dateCreated)},
        {"LastModified", qint64(s.lastModified)},
        {"CoreModuleVersion", d.coreModuleVersion},
        {"SensorVersion", d.sensorVersion},
        {"DeviceTypeCode", d.devType},
        {"OSTypeCode", d.osType},
        {"OSVerCode", d.osVer},
        {"DeviceDescr", d.devDescr},
        {"OSDescr", d.osDescr},
        {"SoftwareTypeCode", d.softwareType},
        {"SoftwareVer", DeviceDescription::softwareVerString(d.softwareVer)},
        {"SensorTypeCode", d.sensorType},
        {"ChallengeLevel", s.challengeLevel},
        {"PulseStartTime", qint64(s.pulseStartTime)},
        {"PulseEndTime", qint64(s.pulseEndTime)},
        {"IBIStartTime", qint64(s.ibiStartTime)},
        {"IBIEndTime", qint64(s.ibiEndTime)},
        {"ZoneEPStartTime", qint64(s.zoneEPStartTime)},
        {"ZoneEPEndTime", qint64(s.zoneEPEndTime)},
        {"PulseIntervalTime", s.pulseInterval.ibi},
        {"IBIIntervalTime", s.ibiInterval.ibi},
        {"EntrainmentIntervalTime", s.entrainmentInterval * 1000.0},
        {"Pulse", PrimaryTable::convertToVariant<short>(s.pulse)},
        {"SampledIBI", PrimaryTable::convertToVariant<ibi_t, short>(s.sampledIbi)},
        {"LiveIBI", PrimaryTable::convertToVariant<ibi_t, short>(s.liveIbi)},
        {"ArtifactFlag", SessionRecord::createArtifactsFromSampled(s.sampledIbi)},
        {"AccumZoneScore", PrimaryTable::convertToVariant<short>(s.accumZoneScore)},
        {"ZoneScore", s.zoneScore},
        {"EntrainmentParameter", PrimaryTable::convertToVariant<float>(s.entrainmentParameter)},
        {"PctMedium", s.pctMedium},
        {"PctHigh", s.pctHigh},
        {"Tags", SessionTag::convertToString(s.tags)},
        {"ky2Starttime", qint64(s.ky2StartTime)},
        {"ky2DevID", s.ky2DevID},
        {"ky2FWVer", s.ky2FWVer},
        {"PowerSpectrum", PowerSpectrum::toString(s.powerSpectrum)},
        {"DeleteFlag", QVariant()},
        {"ValidStatus", s.validStatus},
        {"AvgHRWithoutArtifacts", s.avgHRWithoutArtifacts},
        {"Latitude", s.latitude},
        {"Longitude", s.longitude},
        {"Achievement", s.achievement},
        {"AvgCoherence", s.avgCoherence},
    };
}

// Compares duration, type and mark separately, so a failure names the part that differs. A failing
// QCOMPARE returns only from this helper: the test is marked as failed, but the caller carries on
// with its next line.
void compareBeats(const QVector<ibi_t> &actual, const QVector<ibi_t> &expected)
{
    // Checked first, because the loop indexes both vectors with the size of the first.
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual.at(i).ibi, expected.at(i).ibi);
        QCOMPARE(actual.at(i).type, expected.at(i).type);
        QCOMPARE(int(actual.at(i).artifact), int(expected.at(i).artifact));
    }
}

// Expects the state of a session that holds no row. It is not the same as a row full of NULLs: a
// reset gives "Unknown" and -1 for the device, where a loaded row without these columns gives an
// empty text and 0.
void verifyReset(const SessionRecord &s)
{
    QCOMPARE(s.deviceDescription.coreModuleVersion, QStringLiteral("Unknown"));
    QCOMPARE(s.deviceDescription.devType, -1);
    QCOMPARE(s.ibiStartTime, time_t(0));
    QCOMPARE(s.lastModified, time_t(0));
    QVERIFY(s.sampledIbi.isEmpty());
    QVERIFY(s.pulse.isEmpty());
    QVERIFY(s.tags.isEmpty());
    QVERIFY(s.powerSpectrum.isEmpty());
    QCOMPARE(s.challengeLevel, 1);
    QCOMPARE(s.validStatus, 0);
    QCOMPARE(s.achievement, 0);
}

// Completes a few columns to a row that the load accepts. The id replaces any SessionUuid in the
// columns, which the all-NULL case relies on.
QVariantMap liveRow(const SessionId &id, const QVariantMap &columns)
{
    QVariantMap row = columns;
    row.insert(QStringLiteral("SessionUuid"), id.toString());
    // Tests for the key and not for its value, so a ValidStatus given by the caller is kept even
    // when it is NULL.
    if (!row.contains(QStringLiteral("ValidStatus")))
        row.insert(QStringLiteral("ValidStatus"), 1);
    return row;
}

} // namespace

void TstSessionLoad::init()
{
    m_boxes = std::make_unique<KyTest::DialogResponder>();
}

void TstSessionLoad::cleanup()
{
    // Has to be read before the responder is released in the next line.
    QCOMPARE(m_boxes->unexpectedCount(), 0);
    m_boxes.reset();
}

// Inserts the row by hand, so the load is tested apart from the code that saves, then changes one
// column through updateDatabase() and loads again.
void TstSessionLoad::fullRecordReadsBack()
{
    SessionDb db;
    PrimaryTable table(db.connection(), nullptr);
    const Session stored = fullRecord();
    QVERIFY(db.insertRow(rowOf(stored)));

    QVERIFY(table.fromDatabase(stored.sessionId));
    const Session &s = table.currentSession();
    QCOMPARE(s.sessionId, stored.sessionId);
    QCOMPARE(s.sessionId.kind(), SessionId::StoredSession);
    QCOMPARE(s.userId, stored.userId);
    QCOMPARE(s.userId.kind(), UserId::LocalUser);
    const DeviceDescription &d = s.deviceDescription;
    const DeviceDescription &e = stored.deviceDescription;
    QCOMPARE(d.coreModuleVersion, e.coreModuleVersion);
    QCOMPARE(d.sensorVersion, e.sensorVersion);
    QCOMPARE(d.devType, e.devType);
    QCOMPARE(d.osType, e.osType);
    QCOMPARE(d.osVer, e.osVer);
    QCOMPARE(d.devDescr, e.devDescr);
    QCOMPARE(d.osDescr, e.osDescr);
    QCOMPARE(d.softwareType, e.softwareType);
    QVERIFY(d.softwareVer == e.softwareVer);
    QCOMPARE(d.sensorType, e.sensorType);
    QCOMPARE(s.pulseStartTime, stored.pulseStartTime);
    QCOMPARE(s.pulseEndTime, stored.pulseEndTime);
    QCOMPARE(s.ibiStartTime, stored.ibiStartTime);
    QCOMPARE(s.ibiEndTime, stored.ibiEndTime);
    QCOMPARE(s.zoneEPStartTime, stored.zoneEPStartTime);
    QCOMPARE(s.zoneEPEndTime, stored.zoneEPEndTime);
    // Only 33 and 500 were stored. The load must add type 1 to both and the mark 1 to the 33 ms
    // interval.
    compareBeats({s.pulseInterval, s.ibiInterval}, {stored.pulseInterval, stored.ibiInterval});
    QCOMPARE(s.entrainmentInterval, stored.entrainmentInterval);
    // Live beats come back live, with the range rule where no mark is stored.
    compareBeats(s.liveIbi, {ibi_t(812, 0, 0), ibi_t(2400, 0, 1), ibi_t(795, 0, 0)});
    compareBeats(s.sampledIbi, stored.sampledIbi);
    QCOMPARE(s.accumZoneScore, stored.accumZoneScore);
    QCOMPARE(s.zoneScore, stored.zoneScore);
    QCOMPARE(s.powerSpectrum.size(), 2);
    // Bins are compared one by one, since they are a plain array. The second pass covers the
    // spectrum built without bins.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(s.powerSpectrum.at(i).time, stored.powerSpectrum.at(i).time);
        for (int b = 0; b < OneSpectrum::kBinCount; ++b)
            QCOMPARE(s.powerSpectrum.at(i).bins[b], stored.powerSpectrum.at(i).bins[b]);
    }
    QCOMPARE(s.pulse, stored.pulse);
    QCOMPARE(s.entrainmentParameter, stored.entrainmentParameter);
    QCOMPARE(s.pctMedium, stored.pctMedium);
    QCOMPARE(s.pctHigh, stored.pctHigh);
    QCOMPARE(s.challengeLevel, stored.challengeLevel);
    QCOMPARE(s.dateCreated, stored.dateCreated);
    QCOMPARE(s.lastModified, stored.lastModified);
    QCOMPARE(s.tags.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(s.tags.at(i).time, stored.tags.at(i).time);
        QCOMPARE(s.tags.at(i).title, stored.tags.at(i).title);
        QCOMPARE(s.tags.at(i).note, stored.tags.at(i).note);
    }
    QCOMPARE(s.ky2StartTime, stored.ky2StartTime);
    QCOMPARE(s.ky2DevID, stored.ky2DevID);
    QCOMPARE(s.ky2FWVer, stored.ky2FWVer);
    // The column was stored as NULL, which must read as false.
    QCOMPARE(s.deleteFlag, false);
    QCOMPARE(s.validStatus, 1);
    QCOMPARE(s.avgHRWithoutArtifacts, stored.avgHRWithoutArtifacts);
    QCOMPARE(s.latitude, stored.latitude);
    QCOMPARE(s.longitude, stored.longitude);
    QCOMPARE(s.achievement, stored.achievement);
    QCOMPARE(s.avgCoherence, stored.avgCoherence);

    // A column update reads back through the same load.
    QVERIFY(table.updateDatabase(stored.sessionId, QStringLiteral("Tags"),
                                 SessionTag::convertToString({SessionTag{3.0, "x", "y"}})));
    QVERIFY(table.fromDatabase(stored.sessionId));
    QCOMPARE(table.currentSession().tags.size(), 1);
    QCOMPARE(table.currentSession().tags.first().note, QStringLiteral("y"));
    // The call above passes only Tags, so updateDatabase() must move LastModified forward itself.
    // The fixed start value lies behind any correct clock, which makes the strict comparison hold.
    QVERIFY(table.currentSession().lastModified > stored.lastModified);
    // A column that was not named in the update must keep its value.
    QCOMPARE(table.currentSession().achievement, stored.achievement);
}

// Each row stores a single column and names the field it ends up in. Expected values are text so
// that numbers, versions and beats fit one table; a beat is written as duration, type and mark.
void TstSessionLoad::conversions_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    QTest::newRow("entrainment ms")
        << "EntrainmentIntervalTime" << QVariant(5000) << "entrainmentInterval"
        << "5";
    // The fraction must go before the division: 5000.9 becomes 5000 and then 5 seconds. Dividing
    // first would give 5.0009, which still shows in the text that is compared.
    QTest::newRow("entrainment real ms")
        << "EntrainmentIntervalTime" << QVariant(5000.9) << "entrainmentInterval"
        << "5";
    // 71.8 must become 71; rounding would give 72.
    QTest::newRow("heart rate truncated")
        << "AvgHRWithoutArtifacts" << QVariant(71.8) << "avgHRWithoutArtifacts"
        << "71";
    // A version that cannot be read gives -1 in all three parts, so it differs from a real 0.0.0.
    QTest::newRow("unknown version") << "SoftwareVer" << QVariant("Unknown") << "softwareVer"
                                     << "-1.-1.-1";
    QTest::newRow("empty version") << "SoftwareVer" << QVariant("") << "softwareVer"
                                   << "-1.-1.-1";
    QTest::newRow("version") << "SoftwareVer" << QVariant("3.6.1") << "softwareVer"
                             << "3.6.1";
    QTest::newRow("pulse interval truncated")
        << "PulseIntervalTime" << QVariant(500.75) << "pulseInterval"
        << "500 1 0";
    // No mark is stored for this column, so the 1 at the end comes from the range rule, which 250
    // ms fails and 500 ms passes.
    QTest::newRow("short interval marked") << "IBIIntervalTime" << QVariant(250) << "ibiInterval"
                                           << "250 1 1";
    // User kinds are compared by their number: NULL gives 0, and the UUID in the next row gives 2.
    QTest::newRow("null user") << "UserUuid" << QVariant() << "userKind"
                               << "0";
    QTest::newRow("cloud user") << "UserUuid" << QVariant("6f1c2d3e-4a5b-6c7d-8e9f-a0b1c2d3e4f5")
                                << "userKind"
                                << "2";
}

void TstSessionLoad::conversions()
{
    QFETCH(QString, column);
    QFETCH(QVariant, stored);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    SessionDb db;
    PrimaryTable table(db.connection(), nullptr);
    const SessionId id = SessionId::create();
    QVERIFY(db.insertRow(liveRow(id, {{column, stored}})));
    QVERIFY(table.fromDatabase(id));
    const Session &s = table.currentSession();
    const auto beat = [](const ibi_t &b) {
        return QStringLiteral("%1 %2 %3").arg(b.ibi).arg(b.type).arg(int(b.artifact));
    };
    // Turns every field under test into text and then picks one by name. A misspelt name gives an
    // empty string, which no row expects, so it fails instead of passing unnoticed.
    const QMap<QString, QString> fields = {
        {"entrainmentInterval", QString::number(s.entrainmentInterval)},
        {"avgHRWithoutArtifacts", QString::number(s.avgHRWithoutArtifacts)},
        {"softwareVer", QStringLiteral("%1.%2.%3")
                            .arg(s.deviceDescription.softwareVer.major)
                            .arg(s.deviceDescription.softwareVer.minor)
                            .arg(s.deviceDescription.softwareVer.build)},
        {"pulseInterval", beat(s.pulseInterval)},
        {"ibiInterval", beat(s.ibiInterval)},
        {"userKind", QString::number(s.userId.kind())},
    };
    QCOMPARE(fields.value(field), expected);
}

// The stored flags count only when there is exactly one byte per beat. Otherwise the whole blob is
// ignored and the range rule decides alone.
void TstSessionLoad::artifactFlagsNeedOneBytePerBeat()
{
    SessionDb db;
    PrimaryTable table(db.connection(), nullptr);
    QVector<ibi_t> beats;
    // Every third beat has 2100 ms and fails the range rule; the others have 800 ms and pass. All
    // are built with mark 0, and packing keeps only the durations, so the marks seen later come
    // from the load.
    for (int i = 0; i < 120; ++i)
        beats << ibi_t(i % 3 == 0 ? 2100 : 800, 1, 0);
    const QVariant packed = PrimaryTable::convertToVariant<ibi_t, short>(beats);

    // 119 flags for 120 beats. All flags are 2, so a load that used any of them would show a 2
    // where the loop expects 0 or 1.
    const SessionId mismatched = SessionId::create();
    QVERIFY(db.insertRow(
        liveRow(mismatched, {{"SampledIBI", packed}, {"ArtifactFlag", QByteArray(119, '\x02')}})));
    QVERIFY(table.fromDatabase(mismatched));
    // This refers into the table's current session, so the checks on it must come before the
    // second load below.
    const QVector<ibi_t> &ruled = table.currentSession().sampledIbi;
    QCOMPARE(ruled.size(), 120);
    for (int i = 0; i < 120; ++i) {
        QCOMPARE(int(ruled.at(i).artifact), i % 3 == 0 ? 1 : 0);
        QCOMPARE(ruled.at(i).type, 1);
    }

    // With the right length, a byte other than zero is taken as it is, and a zero leaves the beat
    // to the range rule. Beat 1 thus keeps 2 although 800 ms passes, beat 3 gets 1 from its 2100
    // ms, and beat 5 stays 0.
    QByteArray flags(120, '\0');
    flags[1] = 2; // 800 ms marked by the policy
    flags[3] = 0; // 2100 ms: the range rule
    flags[4] = 3; // removed by the user
    const SessionId matched = SessionId::create();
    QVERIFY(db.insertRow(liveRow(matched, {{"SampledIBI", packed}, {"ArtifactFlag", flags}})));
    QVERIFY(table.fromDatabase(matched));
    const QVector<ibi_t> &marked = table.currentSession().sampledIbi;
    QCOMPARE(int(marked.at(1).artifact), 2);
    QCOMPARE(int(marked.at(3).artifact), 1);
    QCOMPARE(int(marked.at(4).artifact), 3);
    QCOMPARE(int(marked.at(5).artifact), 0);
}

// A table that lacks many of the columns must still load: what is there is read, and the rest
// comes back as zero or empty.
void TstSessionLoad::olderLayoutWithoutLocation()
{
    SessionDb db;
    // A plain CREATE TABLE fails if the table exists, so it runs on the fresh database before
    // PrimaryTable is built.
    QVERIFY(db.exec(QStringLiteral(
        "CREATE TABLE Session (SessionUuid Text, UserUuid Text, DeleteFlag INTEGER, "
        "ValidStatus INTEGER, ChallengeLevel INTEGER, ky2Starttime INTEGER, Achievement INTEGER, "
        "PRIMARY KEY (SessionUuid))")));
    PrimaryTable table(db.connection(), nullptr);
    const SessionId id = SessionId::create();
    QVERIFY(db.insertRow(
        liveRow(id, {{"ChallengeLevel", 2}, {"ky2Starttime", 1234}, {"Achievement", 50}})));
    // Set beforehand, so the zero checked below proves that the load clears the field even though
    // its column does not exist.
    table.currentSession().latitude = 10;
    QVERIFY(table.fromDatabase(id));
    const Session &s = table.currentSession();
    QCOMPARE(s.latitude, 0.0f);
    QCOMPARE(s.longitude, 0.0f);
    QCOMPARE(s.challengeLevel, 2);
    QCOMPARE(s.ky2StartTime, time_t(1234));
    QCOMPARE(s.achievement, 50);
    // A row was found, so the missing columns read as empty and 0, not as the "Unknown" and -1 of
    // a reset.
    QCOMPARE(s.deviceDescription.coreModuleVersion, QString());
    QCOMPARE(s.deviceDescription.devType, 0);
}

void TstSessionLoad::onlyLiveRowsLoad_data()
{
    QTest::addColumn<QVariant>("deleteFlag");
    QTest::addColumn<QVariant>("validStatus");
    // An invalid validStatus tells the test to insert no second row at all.
    QTest::newRow("missing row") << QVariant() << QVariant();
    QTest::newRow("deleted") << QVariant(1) << QVariant(1);
    QTest::newRow("not valid") << QVariant() << QVariant(-1);
    // A typed null: isValid() is true, so the row is inserted, yet the column itself is NULL.
    QTest::newRow("not decided") << QVariant() << QVariant(QVariant::Int);
}

// Finding no row to load is not an error: fromDatabase() returns true, shows no box and logs
// nothing, and the caller sees only reset fields. A full record is loaded first so that any value
// left over from it would be noticed.
void TstSessionLoad::onlyLiveRowsLoad()
{
    QFETCH(QVariant, deleteFlag);
    QFETCH(QVariant, validStatus);
    SessionDb db;
    PrimaryTable table(db.connection(), nullptr);
    const Session first = fullRecord();
    QVERIFY(db.insertRow(rowOf(first)));
    QVERIFY(table.fromDatabase(first.sessionId));

    const SessionId other = SessionId::create();
    if (validStatus.isValid()) {
        // The 5 would appear as the achievement if this row were read in spite of its state;
        // verifyReset() expects 0.
        QVERIFY(db.insertRow({{"SessionUuid", other.toString()},
                              {"DeleteFlag", deleteFlag},
                              {"ValidStatus", validStatus},
                              {"Achievement", 5}}));
    }
    // Starts after the first load, so it holds only messages from the load under test.
    KyTest::MessageCapture capture;
    QVERIFY(table.fromDatabase(other));
    const Session &s = table.currentSession();
    verifyReset(s);
    // The ids stay those of the session loaded before.
    QCOMPARE(s.sessionId, first.sessionId);
    QCOMPARE(s.userId, first.userId);
    QVERIFY(m_boxes->seen().isEmpty());
    QCOMPARE(capture.lines().size(), 0);
}

// Contrast to a row that is not there: when the statement itself fails, the load returns false,
// shows one box and logs one critical message, but the fields are reset all the same.
void TstSessionLoad::failingStatementResets()
{
    SessionDb db;
    PrimaryTable table(db.connection(), nullptr);
    const Session first = fullRecord();
    QVERIFY(db.insertRow(rowOf(first)));
    QVERIFY(table.fromDatabase(first.sessionId));
    // The same id loaded a moment ago, so the missing table is the only reason left for a failure.
    QVERIFY(db.exec(QStringLiteral("DROP TABLE Session")));

    KyTest::MessageCapture capture;
    // The answer must be in place before the load, because the box opens inside that call.
    m_boxes->answer(QMessageBox::Ok);
    QVERIFY(!table.fromDatabase(first.sessionId));
    verifyReset(table.currentSession());
    QCOMPARE(m_boxes->seen().size(), 1);
    // The error text, a blank and the error number.
    const QString text = m_boxes->seen().first().text;
    QVERIFY2(QRegularExpression(QStringLiteral("^no such table: Session .* \\d+$"))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    QCOMPARE(capture.count(QtCriticalMsg), 1);
    QCOMPARE(capture.count(QStringLiteral(
                 "KyError bool Session::fromDatabase(SessionId) Error: Session info QSqlError(")),
             1);

    // A session without a connection fails the same way.
    Session detached;
    // Filled first, so that the empty vector afterwards shows the reset and not just a new
    // session.
    detached.pulse = {1, 2};
    QVERIFY(!detached.fromDatabase(first.sessionId));
    QVERIFY(detached.pulse.isEmpty());
}

void TstSessionLoad::failureOnWorkerThreadIsLoggedOnly()
{
    // The export loads on its own thread and connection, where no box can be
    // shown: the failure is logged and the load still fails cleanly.
    KyTest::MessageCapture capture;
    // Both start with the value the test does not want, so a thread that never ran the load would
    // fail the checks.
    bool loaded = true;
    bool emptied = false;
    // A Qt SQL connection may be used only in the thread that created it, so the database is
    // opened inside the lambda. It is declared before the session that uses it and is therefore
    // destroyed after it.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        SessionDb db;
        Session session(db.connection(), nullptr);
        session.pulse = {1, 2};
        // The table was never created here, so this is a failing statement and not a missing row,
        // which would return true.
        loaded = session.fromDatabase(SessionId::create());
        emptied = session.pulse.isEmpty();
    }));
    worker->start();
    // The results are read only after wait() has returned true, because the lambda writes to these
    // locals by reference.
    QVERIFY(worker->wait(30000));
    QVERIFY(!loaded);
    QVERIFY(emptied);
    QVERIFY(m_boxes->seen().isEmpty());
    QCOMPARE(capture.count(QStringLiteral("Error getting Session Info info")), 1);
    QCOMPARE(capture.count(QtCriticalMsg), 1);
}

// Rows with damaged content that still count as live, so the load has to go through every column
// instead of skipping the row.
void TstSessionLoad::badColumnsLoadWithoutCrash_data()
{
    QTest::addColumn<QVariantMap>("columns");

    QVariantMap nulls;
    for (const QString &name : PrimaryTable::fieldStringList())
        nulls.insert(name, QVariant());
    // With the key gone, liveRow() fills in 1. A NULL status would keep the row from loading.
    nulls.remove(QStringLiteral("ValidStatus"));
    QTest::newRow("every column NULL") << nulls;

    // Lengths do not divide by the element size, such as 7 bytes for 2-byte pulse samples. The tag
    // text announces 9 records and breaks off inside the first one.
    QTest::newRow("odd and truncated blobs")
        << QVariantMap{{"Pulse", QByteArray(7, '\x7f')},
                       {"SampledIBI", QByteArray(1, '\x01')},
                       {"LiveIBI", QByteArray(5, '\xff')},
                       {"ArtifactFlag", QByteArray(3, '\x09')},
                       {"AccumZoneScore", QByteArray(3, '\x80')},
                       {"ZoneScore", QByteArray(1, '\x80')},
                       {"EntrainmentParameter", QByteArray(7, '\xff')},
                       {"Tags", QByteArray("TagRecords Count=9\nIdx=0\nMsecs=", 31)},
                       {"PowerSpectrum", QByteArray("20:1-2-3\n", 9)}};

    QVariantMap garbage;
    for (const QString &name : PrimaryTable::fieldStringList())
        garbage.insert(name, QStringLiteral("\x01garbage:-=\n}ENDNOTE\nIdx"));
    // The id is supplied by liveRow(), and text in the two status columns could keep the row from
    // loading at all.
    garbage.remove(QStringLiteral("SessionUuid"));
    garbage.remove(QStringLiteral("ValidStatus"));
    garbage.remove(QStringLiteral("DeleteFlag"));
    QTest::newRow("garbage text everywhere") << garbage;

    // Values beyond what the fields can hold, for example 1 << 40 for a 32-bit int or 1e300 for a
    // float. No result is expected for them beyond a load that completes.
    QTest::newRow("numbers out of range")
        << QVariantMap{{"DateCreated", 1e300},
                       {"LastModified", -1e300},
                       {"ChallengeLevel", qint64(1) << 40},
                       {"PulseIntervalTime", 1e12},
                       {"IBIIntervalTime", -1e12},
                       {"EntrainmentIntervalTime", 9e18},
                       {"AvgHRWithoutArtifacts", 1e20},
                       {"Achievement", QStringLiteral("99999999999999999999")},
                       {"Latitude", 1e300}};
}

// Checks only what must hold for any content: the load succeeds, the id and status are right, and
// the series have the expected length and beat type. The converted values themselves are left
// open.
void TstSessionLoad::badColumnsLoadWithoutCrash()
{
    QFETCH(QVariantMap, columns);
    SessionDb db;
    PrimaryTable table(db.connection(), nullptr);
    const SessionId id = SessionId::create();
    QVERIFY(db.insertRow(liveRow(id, columns)));
    QVERIFY(table.fromDatabase(id));
    const Session &s = table.currentSession();
    QCOMPARE(s.sessionId, id);
    QCOMPARE(s.validStatus, 1);
    // Whatever came in, the series are whole elements of what was stored.
    const auto elements = [&](const char *column, int width) {
        // Integer division drops a partial element at the end: 7 bytes give 3 shorts or 1 float,
        // and 1 byte gives none. A column the row does not name yields no bytes, so its series
        // must be empty.
        return columns.value(QLatin1String(column)).toByteArray().size() / width;
    };
    QCOMPARE(s.pulse.size(), elements("Pulse", 2));
    QCOMPARE(s.sampledIbi.size(), elements("SampledIBI", 2));
    QCOMPARE(s.liveIbi.size(), elements("LiveIBI", 2));
    QCOMPARE(s.accumZoneScore.size(), elements("AccumZoneScore", 2));
    QCOMPARE(s.entrainmentParameter.size(), elements("EntrainmentParameter", 4));
    // The type follows from the column, 1 for sampled and 0 for live beats, however damaged the
    // blob is.
    for (const ibi_t &beat : s.sampledIbi)
        QCOMPARE(beat.type, 1);
    for (const ibi_t &beat : s.liveIbi)
        QCOMPARE(beat.type, 0);
}

// Supplies main() with the application object and runs the test slots. The class is declared in a
// .cpp file, so its moc output has to be included here as well, or the link fails.
QTEST_MAIN(TstSessionLoad)
#include "tst_sessionload.moc"
