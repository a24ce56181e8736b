/*
 * Checks a session record in memory, with no database involved: what a new one holds, what reset()
 * clears, and that a changed copy leaves its source alone. The second half covers the artifact
 * marks of the beats, which are unpacked from a byte array into the beats and packed back into one
 * byte per beat. The reset test first dirties a record with fill() and then runs the same
 * emptiness checks that a new record has to pass, so those two helpers have to be kept in step
 * with the record's fields.
 */
#include "sessionrecord.h"

#include <QtTest>

using Merivo::ibi_t;

class TstSessionRecord : public QObject
{
    Q_OBJECT
private slots:
    void newRecordIsEmpty();
    void resetKeepsIdentity();
    void copiesAreIndependent();
    void setArtifacts_data();
    void setArtifacts();
    void setArtifactsNeedsOneFlagPerBeat();
    void createArtifactsFromSampled();
};

namespace {

// The ids are left out because the two callers expect different things of them: null in a new
// record, unchanged after reset(). A failing QCOMPARE returns from this helper but not from its
// caller; the test is still marked as failed.
void verifyEmpty(const SessionRecord &record)
{
    const DeviceDescription &d = record.deviceDescription;
    QCOMPARE(d.coreModuleVersion, QStringLiteral("Unknown"));
    QCOMPARE(d.sensorVersion, QStringLiteral("Unknown"));
    QCOMPARE(d.devDescr, QStringLiteral("Unknown"));
    QCOMPARE(d.osDescr, QStringLiteral("Unknown"));
    QCOMPARE(d.devType, -1);
    QCOMPARE(d.osType, -1);
    QCOMPARE(d.osVer, -1);
    QCOMPARE(d.softwareType, -1);
    QCOMPARE(d.sensorType, -1);
    // Checked as text and as raw parts, since an unset version has to print as Unknown and not as
    // numbers made from -1.
    QCOMPARE(DeviceDescription::softwareVerString(d.softwareVer), QStringLiteral("Unknown"));
    QCOMPARE(d.softwareVer.minor, -1);
    QCOMPARE(d.softwareVer.build, -1);
    for (time_t t : {record.pulseStartTime, record.pulseEndTime, record.ibiStartTime,
                     record.ibiEndTime, record.zoneEPStartTime, record.zoneEPEndTime,
                     record.dateCreated, record.lastModified, record.ky2StartTime})
        QCOMPARE(t, time_t(0));
    // An empty interval is not all zeros: its length is 0, but its type and its mark are both 1.
    for (const ibi_t &interval : {record.pulseInterval, record.ibiInterval}) {
        QCOMPARE(interval.ibi, 0.0);
        QCOMPARE(interval.type, 1);
        QCOMPARE(int(interval.artifact), 1);
    }
    QCOMPARE(record.entrainmentInterval, 0.0);
    QVERIFY(record.liveIbi.isEmpty());
    QVERIFY(record.sampledIbi.isEmpty());
    QVERIFY(record.accumZoneScore.isEmpty());
    QVERIFY(record.zoneScore.isEmpty());
    QVERIFY(record.powerSpectrum.isEmpty());
    QVERIFY(record.pulse.isEmpty());
    QVERIFY(record.entrainmentParameter.isEmpty());
    QVERIFY(record.tags.isEmpty());
    QCOMPARE(record.pctMedium, 0.0f);
    QCOMPARE(record.pctHigh, 0.0f);
    // The resting value is 1, so a reset that zeroed the numbers would fail here.
    QCOMPARE(record.challengeLevel, 1);
    // isNull() is stricter than isEmpty(): an empty but non-null string would fail.
    QVERIFY(record.ky2DevID.isNull());
    QVERIFY(record.ky2FWVer.isNull());
    QCOMPARE(record.deleteFlag, false);
    QCOMPARE(record.validStatus, 0);
    QCOMPARE(record.avgHRWithoutArtifacts, 0);
    QCOMPARE(record.latitude, 0.0f);
    QCOMPARE(record.longitude, 0.0f);
    QCOMPARE(record.achievement, 0);
    QCOMPARE(record.avgCoherence, 0.0f);
}

// The values differ from those verifyEmpty() expects, otherwise a reset() that skipped a field
// would go unnoticed. A new field of the record needs a line in both helpers to be covered.
void fill(SessionRecord &record)
{
    record.deviceDescription.coreModuleVersion = QStringLiteral("412");
    record.deviceDescription.devType = 2;
    record.deviceDescription.softwareVer = {3, 6, 1};
    record.pulseStartTime = record.ibiEndTime = record.lastModified = 1700000000;
    // Mark 0 is the changed state here, because an empty interval carries mark 1.
    record.pulseInterval = ibi_t(33.3, 1, 0);
    record.entrainmentInterval = 5;
    record.liveIbi = {ibi_t(800, 0, 0)};
    record.sampledIbi = {ibi_t(800, 1, 0), ibi_t(810, 1, 2)};
    record.accumZoneScore = {1, 2};
    record.zoneScore = QByteArray("\x01\x02", 2);
    record.powerSpectrum = {OneSpectrum(20)};
    record.pulse = {100, -100};
    record.entrainmentParameter = {1.5f};
    record.pctMedium = 40;
    record.challengeLevel = 3;
    record.tags = {SessionTag{1.0, QStringLiteral("t"), QString()}};
    record.ky2DevID = QStringLiteral("dev");
    record.deleteFlag = true;
    record.validStatus = 1;
    record.avgHRWithoutArtifacts = 70;
    record.latitude = 47.5f;
    record.achievement = 12;
    record.avgCoherence = 2.5f;
}

} // namespace

void TstSessionRecord::newRecordIsEmpty()
{
    const SessionRecord record;
    QCOMPARE(record.sessionId.kind(), SessionId::NullSession);
    QVERIFY(record.sessionId.isNull());
    QCOMPARE(record.userId.kind(), UserId::NullUser);
    verifyEmpty(record);
}

void TstSessionRecord::resetKeepsIdentity()
{
    SessionRecord record;
    // The new id already has the kind StoredSession although no row exists; the kind check after
    // reset() relies on that.
    const SessionId session = SessionId::create();
    const UserId user = UserId::temporaryUserId();
    record.sessionId = session;
    record.userId = user;
    fill(record);
    record.reset();
    verifyEmpty(record);
    QCOMPARE(record.sessionId, session);
    QCOMPARE(record.sessionId.kind(), SessionId::StoredSession);
    QCOMPARE(record.userId, user);
    QCOMPARE(record.userId.kind(), user.kind());
}

// Qt containers and strings share their data until one side writes. The writes go to the copy, one
// each in the beats, the tags and the nested device description, and the original must still show
// what fill() put there.
void TstSessionRecord::copiesAreIndependent()
{
    SessionRecord original;
    fill(original);
    SessionRecord copy(original);
    copy.sampledIbi[0].artifact = ibi_t::kOutlier;
    copy.tags[0].title = QStringLiteral("changed");
    copy.deviceDescription.coreModuleVersion = QStringLiteral("1");
    QCOMPARE(int(original.sampledIbi[0].artifact), 0);
    QCOMPARE(original.tags[0].title, QStringLiteral("t"));
    QCOMPARE(original.deviceDescription.coreModuleVersion, QStringLiteral("412"));
    QCOMPARE(copy.sampledIbi.size(), 2);
}

// A stored flag of 0 leaves the decision to the length: 333 to 2000 ms inclusive gives mark 0,
// anything outside gives 1. A flag other than 0 wins over the length, so 2 on 100 ms stays 2. The
// beat types vary on purpose, since the call has to set them to 1 whatever they were.
void TstSessionRecord::setArtifacts_data()
{
    QTest::addColumn<double>("interval");
    QTest::addColumn<int>("beatType");
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("mark");
    QTest::newRow("0 on 2000 ms") << 2000.0 << 0 << 0 << 0;
    QTest::newRow("0 on 333 ms") << 333.0 << 2 << 0 << 0;
    QTest::newRow("0 on 2001 ms") << 2001.0 << 1 << 0 << 1;
    QTest::newRow("0 on 332 ms") << 332.0 << 1 << 0 << 1;
    QTest::newRow("0 on 2100 ms") << 2100.0 << 1 << 0 << 1;
    QTest::newRow("2 on 800 ms") << 800.0 << 1 << 2 << 2;
    QTest::newRow("2 on 100 ms") << 100.0 << 0 << 2 << 2;
    QTest::newRow("3 on 900 ms") << 900.0 << 2 << 3 << 3;
    // The byte is read as a signed 8-bit number: 0xff becomes -1 and 0x80 becomes -128.
    QTest::newRow("0xff") << 900.0 << 1 << 0xff << -1;
    QTest::newRow("0x80") << 900.0 << 1 << 0x80 << -128;
}

void TstSessionRecord::setArtifacts()
{
    QFETCH(double, interval);
    QFETCH(int, beatType);
    QFETCH(int, flag);
    QFETCH(int, mark);
    QVector<ibi_t> beats = {ibi_t(650, 0, 3), ibi_t(interval, beatType, 1)};
    // The length 1 is needed: without it the zero byte would end the string, leaving one flag for
    // two beats, and a wrong count changes nothing.
    SessionRecord::setArtifacts(&beats, QByteArray("\x00", 1) + char(flag));
    QCOMPARE(beats.at(1).ibi, interval);
    QCOMPARE(beats.at(1).type, 1);
    QCOMPARE(int(beats.at(1).artifact), mark);
    // The first beat had a stored 0: the range rule replaces its old mark.
    QCOMPARE(int(beats.at(0).artifact), 0);
    QCOMPARE(beats.at(0).type, 1);
}

// With 10 beats, arrays of 9, 11 and 0 flags must be ignored as a whole, not applied as far as
// they reach. The beats start with type 0 and mark 3, so a partial run would show: it would set
// type 1 and mark 2.
void TstSessionRecord::setArtifactsNeedsOneFlagPerBeat()
{
    QVector<ibi_t> beats;
    for (int i = 0; i < 10; ++i)
        beats << ibi_t(i % 2 ? 3000 : 800, 0, 3);
    const QVector<ibi_t> before = beats;
    for (int flags : {9, 11, 0}) {
        SessionRecord::setArtifacts(&beats, QByteArray(flags, '\x02'));
        for (int i = 0; i < beats.size(); ++i) {
            QCOMPARE(beats.at(i).ibi, before.at(i).ibi);
            QCOMPARE(beats.at(i).type, before.at(i).type);
            QCOMPARE(beats.at(i).artifact, before.at(i).artifact);
        }
    }
    // Nothing to compare: the check is that a null pointer is accepted without a crash.
    SessionRecord::setArtifacts(nullptr, QByteArray());
}

void TstSessionRecord::createArtifactsFromSampled()
{
    QVector<ibi_t> beats = {ibi_t(800, 1, 0), ibi_t(200, 1, 1), ibi_t(800, 2, 2), ibi_t(800, 1, 3)};
    beats << ibi_t(800, 1, 0);
    // 258 does not fit in a byte. The low eight bits are kept, 258 - 256 = 2, which is the last
    // byte expected below.
    beats.last().artifact = static_cast<ibi_t::ArtifactType>(258);
    // The expected length is spelled out because the first byte is zero and would end a plain C
    // string.
    QCOMPARE(SessionRecord::createArtifactsFromSampled(beats),
             QByteArray("\x00\x01\x02\x03\x02", 5));

    const QByteArray none = SessionRecord::createArtifactsFromSampled({});
    QVERIFY(none.isEmpty());
    // Empty but not null: the column keeps a zero-length value, not NULL.
    QVERIFY(!none.isNull());
}

QTEST_GUILESS_MAIN(TstSessionRecord)
#include "tst_sessionrecord.moc"
