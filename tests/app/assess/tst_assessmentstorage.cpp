// Assessment results on a real SQLite file: the beats text, the length
// rule, inserting and rewriting rows, loading them back, the history lists,
// deleting, the reference limits by version and age, and the seeding of the
// limits as one unit. Rows are checked with the sqlite3 tool.
#include "assessmenttable.h"
#include "messagecapture.h"
#include "sqlitefile.h"
#include "testenvironment.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using KyAssess::AssessmentRecord;
using KyAssess::AssessmentTable;

// Declared at global scope, outside the unnamed namespace, because the beat vectors travel through
// QVariant when addColumn and QFETCH handle them in beatsText and lengthRule.
Q_DECLARE_METATYPE(QVector<Merivo::ibi_t>)

namespace {

// The two ids differ in their first group, which is enough to tell whose row was listed, rewritten
// or deleted.
const UserId kUser(QStringLiteral("11111111-2222-4333-8444-555555555551"));
const UserId kOtherUser(QStringLiteral("99999999-2222-4333-8444-555555555551"));

// Builds beats whose sum is count times interval in milliseconds, so 55 beats of 1000 make exactly
// 55 s for the length rule. They carry artifact 0.
QVector<Merivo::ibi_t> steadyBeats(int count, double interval)
{
    return QVector<Merivo::ibi_t>(count, Merivo::ibi_t(interval, Merivo::ibi_t::kLive, 0));
}

// Makes a record with fixed measures and a fresh session id per call. Two calls with the same
// arguments therefore give two different rows; to store the same row again, copy the record
// instead. The measures that roundTrip compares as doubles differ from each other, so two swapped
// columns would show, and they are exact binary fractions, so they can be compared without
// rounding.
AssessmentRecord record(Merivo::AssessmentType type, const QDateTime &date,
                        const QVector<Merivo::ibi_t> &beats, int age = 40, int gender = 1)
{
    Merivo::Assessment measures;
    measures.type = type;
    measures.vlf = 1.25;
    measures.lf = 2.5;
    measures.hf = 3.75;
    measures.tp = 7.5;
    measures.normCoherence = 0.625;
    measures.intervals = beats.size();
    // Stays at 60.5 whatever the beats add up to. The "54.9 s" row of lengthRule is still refused,
    // which shows that the length is taken from the beats and not from this field.
    measures.duration = 60.5;
    measures.mhrr = 17.25;
    measures.mhrrQuality = 1;
    measures.meanBpm = 65.5;
    measures.sdnn = 42.125;
    measures.rmssd = 33.5;
    measures.meanRr = Merivo::ibi_t(916.25, Merivo::ibi_t::kResampled, 0);
    measures.percent = 55.5;
    // These come back as the text "40,7.67,17.84,28": whole numbers are written without decimals.
    measures.valuesForThisAge = {40, 7.67, 17.84, 28};
    measures.gaugeLimitForThisAge = 22.5;
    // The 3 is the version of the limits that the record was judged by; roundTrip reads it back as
    // limitsVersion.
    return AssessmentRecord(nullptr, measures, date, SessionId::create(), beats, 3, age, gender);
}

} // namespace

// QtTest calls init and cleanup around each test function and around each data row, so no test
// sees rows left by another. Tests write through m_db and mostly read back with sql(), which looks
// at the file from outside the connection.
class TstAssessmentStorage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void beatsText_data();
    void beatsText();
    void lengthRule_data();
    void lengthRule();
    void storedTwiceIsRewritten();
    void sameSecondRefused();
    void roundTrip();
    void missingIdGivesEmptyRecord();
    void historyListsNewestFirst();
    void deleting();
    void normsForAge_data();
    void normsForAge();
    void seedingIsOneUnit();

private:
    // Goes through the sqlite3 tool instead of m_db, so it sees what has been committed to the
    // file, not what the connection still holds in an open transaction. Columns come back joined
    // by "|" and rows by a newline.
    QString sql(const QString &statement) const { return KyTest::sqlite3(m_path, statement); }
    bool exec(const QString &statement);

    // Owns the folder that holds the database file, so it must outlive the open connection.
    std::unique_ptr<KyTest::ScratchDir> m_dir;
    QString m_path;
    QSqlDatabase m_db;
};

// Leaves an open database with both tables made and the limits seeded; normsForAge and
// seedingIsOneUnit build on that.
void TstAssessmentStorage::init()
{
    m_dir = std::make_unique<KyTest::ScratchDir>();
    m_path = m_dir->filePath(QStringLiteral("assess.kydb"));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("storage"));
    m_db.setDatabaseName(m_path);
    QVERIFY(m_db.open());
    AssessmentTable::createTable(m_db);
}

// The order matters. Qt warns that a connection is still in use if removeDatabase is called while
// a QSqlDatabase copy exists, so m_db is replaced by an empty one first. The folder goes last,
// because some platforms cannot delete a file that is still open.
void TstAssessmentStorage::cleanup()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("storage"));
    m_dir.reset();
}

// Runs set-up statements on the test's own connection. The query is local, so it is gone before
// cleanup removes the connection. A failure is logged with its SQL error, since QVERIFY alone
// would just report false.
bool TstAssessmentStorage::exec(const QString &statement)
{
    QSqlQuery query(m_db);
    if (query.exec(statement))
        return true;
    qWarning() << statement << query.lastError();
    return false;
}

void TstAssessmentStorage::beatsText_data()
{
    using B = Merivo::ibi_t;
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<Merivo::ibi_t>>("beats");
    QTest::addColumn<QString>("written");

    // Shows the three spellings of a beat. A bare number is type 1 with artifact 0, the suffix "l"
    // is type 0 with artifact 0, and other combinations are spelled out: 1500-a2-t1 is artifact 2,
    // type 1.
    const QVector<B> three{B(812.5, 1, 0), B(790, 0, 0), B(1500, 1, 2)};
    QTest::newRow("three kinds") << "812.5,790l,1500-a2-t1" << three << "812.5,790l,1500-a2-t1";
    // Parsing ends at the first empty item, so the 790l behind it is dropped and the text written
    // back is just "812.5".
    QTest::newRow("empty item stops") << "812.5,,790l" << QVector<B>{B(812.5, 1, 0)} << "812.5";
    // The empty item after the last comma also ends parsing, but here nothing follows it, so both
    // beats are kept and the comma is not written back.
    QTest::newRow("trailing separator")
        << "812.5,790l," << QVector<B>{B(812.5, 1, 0), B(790, 0, 0)} << "812.5,790l";
    QTest::newRow("empty text") << "" << QVector<B>{} << "";
    // The parser itself sets artifact 1 on the 250 beat, although the text does not mention one.
    // The short "l" form cannot carry an artifact, so the beat is written back in the long form as
    // 250-a1-t0.
    QTest::newRow("out of range live beat")
        << "250l,650-a3-t2" << QVector<B>{B(250, 0, 1), B(650, 2, 3)} << "250-a1-t0,650-a3-t2";
}

// Parses the text, compares beat by beat, then writes the parsed beats out again. The written text
// may differ from the input, which is why it has its own column.
void TstAssessmentStorage::beatsText()
{
    QFETCH(QString, text);
    QFETCH(QVector<Merivo::ibi_t>, beats);
    QFETCH(QString, written);

    const QVector<Merivo::ibi_t> parsed = AssessmentTable::convertIBIStringToVec(text);
    // QCOMPARE leaves the function on failure, so the loop below cannot index past the end of
    // parsed.
    QCOMPARE(parsed.size(), beats.size());
    for (int i = 0; i < beats.size(); ++i) {
        QCOMPARE(parsed[i].ibi, beats[i].ibi);
        QCOMPARE(parsed[i].type, beats[i].type);
        QCOMPARE(int(parsed[i].artifact), int(beats[i].artifact));
    }
    AssessmentRecord r(Merivo::kAssessmentHrv);
    r.beats = parsed;
    QCOMPARE(r.beatsText(), written);
}

void TstAssessmentStorage::lengthRule_data()
{
    QTest::addColumn<QVector<Merivo::ibi_t>>("beats");
    QTest::addColumn<bool>("validDate");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("warnings");

    // 54 beats of 1000 ms and one of 900 ms give 54.9 s, just under the limit. The next row, at
    // exactly 55 s, is stored, so the limit itself is long enough.
    QVector<Merivo::ibi_t> short549 = steadyBeats(54, 1000);
    short549 << Merivo::ibi_t(900, Merivo::ibi_t::kLive, 0);
    QTest::newRow("54.9 s") << short549 << true << false << 1;
    QTest::newRow("55 s") << steadyBeats(55, 1000) << true << true << 0;
    // An empty record is dropped without a warning; the "to short" message is for recordings that
    // do have beats.
    QTest::newRow("no beats") << QVector<Merivo::ibi_t>{} << true << false << 0;
    QTest::newRow("null date") << steadyBeats(60, 1000) << false << false << 0;
    // Ten seconds with a valid date would earn the warning. Zero warnings here means that a null
    // date settles the matter before the length is reported.
    QTest::newRow("short with null date") << steadyBeats(10, 1000) << false << false << 0;
}

void TstAssessmentStorage::lengthRule()
{
    QFETCH(QVector<Merivo::ibi_t>, beats);
    QFETCH(bool, validDate);
    QFETCH(bool, stored);
    QFETCH(int, warnings);

    const QDateTime date = validDate ? QDateTime::fromSecsSinceEpoch(1700000000) : QDateTime();
    // Must exist before toDatabase runs, or the warning would be missed.
    KyTest::MessageCapture capture;
    AssessmentTable::toDatabase(record(Merivo::kAssessmentHrv, date, beats), m_db, kUser);
    QCOMPARE(sql(QStringLiteral("select count(*) from Assessment")),
             stored ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(capture.count(QStringLiteral("Session not saved -- to short")), warnings);
    QCOMPARE(capture.count(QtCriticalMsg), 0);
    // Rows refused without the length warning must be entirely silent, at whatever message level.
    if (!stored && warnings == 0)
        QCOMPARE(capture.lines().size(), 0);
}

// Storing a session id that is already in the table updates its row. The measures, the user and
// LastModified take the new values, while Age and Gender keep those of the first store: 77 and 0
// are offered, 40 and 1 remain.
void TstAssessmentStorage::storedTwiceIsRewritten()
{
    AssessmentRecord first =
        record(Merivo::kAssessmentHrv, QDateTime::fromSecsSinceEpoch(1700000000),
               steadyBeats(70, 1000), 40, 1);
    AssessmentTable::toDatabase(first, m_db, kUser);
    // An old modification time, so the rewrite must visibly set a new one.
    QVERIFY(exec(QStringLiteral("update Assessment set LastModified = 5")));

    // The copy keeps the session id, and that is what turns the second store into a rewrite.
    AssessmentRecord second(first);
    second.age = 77;
    second.gender = 0;
    second.assessment.mhrr = 21.5;
    // Taken before the store and compared with >=, because times are in whole seconds and both may
    // fall in the same one.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    AssessmentTable::toDatabase(second, m_db, kOtherUser);

    QCOMPARE(sql(QStringLiteral("select count(*), Age, Gender, MHRR, UserUuid from Assessment")),
             QStringLiteral("1|40|1|21.5|") + kOtherUser.toString());
    QVERIFY(sql(QStringLiteral("select LastModified from Assessment")).toLongLong() >= before);
}

// Two records of one user with different ids and types but the same second: the second is refused
// with one message and the first stays. In the result "1|2", 1 is the row count and 2 is the
// stored type of the HRV record. Tests that need several rows must therefore space their dates.
void TstAssessmentStorage::sameSecondRefused()
{
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000);
    AssessmentTable::toDatabase(record(Merivo::kAssessmentHrv, date, steadyBeats(60, 1000)), m_db,
                                kUser);
    KyTest::MessageCapture capture;
    AssessmentTable::toDatabase(
        record(Merivo::kAssessmentDeepBreathing, date, steadyBeats(60, 1000)), m_db, kUser);
    QCOMPARE(capture.count(QStringLiteral("Add Assessment Failed")), 1);
    QCOMPARE(sql(QStringLiteral("select count(*), Type from Assessment")), QStringLiteral("1|2"));
}

void TstAssessmentStorage::roundTrip()
{
    QVector<Merivo::ibi_t> beats = steadyBeats(60, 1000);
    // Adds a beat with an artifact and a type 1 beat, so the stored text holds more than one
    // spelling.
    beats << Merivo::ibi_t(1500, 1, 2) << Merivo::ibi_t(812.5, 1, 0);
    // Type, age 52 and gender 0 differ from both the helper's defaults and an empty record's
    // values, so a field that was not loaded cannot pass by chance.
    const AssessmentRecord stored = record(Merivo::kAssessmentDeepBreathing,
                                           QDateTime::fromSecsSinceEpoch(1700000123), beats, 52, 0);
    AssessmentTable::toDatabase(stored, m_db, kUser);

    const AssessmentRecord loaded = AssessmentTable::fromDatabase(stored.sessionId, m_db);
    QCOMPARE(loaded.type(), Merivo::kAssessmentDeepBreathing);
    QCOMPARE(loaded.sessionId, stored.sessionId);
    QCOMPARE(loaded.sessionId.kind(), SessionId::StoredSession);
    QCOMPARE(loaded.date, stored.date);
    QCOMPARE(loaded.beatsText(), stored.beatsText());
    QCOMPARE(loaded.age, 52);
    QCOMPARE(loaded.gender, 0);
    QCOMPARE(loaded.limitsVersion, 3.0f);
    const Merivo::Assessment &a = loaded.assessment;
    const Merivo::Assessment &e = stored.assessment;
    const QVector<double> got{a.vlf,
                              a.lf,
                              a.hf,
                              a.tp,
                              a.normCoherence,
                              a.duration,
                              a.mhrr,
                              a.meanBpm,
                              a.sdnn,
                              a.rmssd,
                              a.meanRr.ibi,
                              a.percent,
                              a.gaugeLimitForThisAge};
    const QVector<double> want{e.vlf,
                               e.lf,
                               e.hf,
                               e.tp,
                               e.normCoherence,
                               e.duration,
                               e.mhrr,
                               e.meanBpm,
                               e.sdnn,
                               e.rmssd,
                               e.meanRr.ibi,
                               e.percent,
                               e.gaugeLimitForThisAge};
    QCOMPARE(got, want);
    QCOMPARE(a.intervals, e.intervals);
    QCOMPARE(a.mhrrQuality, 1);
    QCOMPARE(int(a.meanRr.artifact), 0);
    QCOMPARE(loaded.valuesForThisAgeText(), QStringLiteral("40,7.67,17.84,28"));

    // Stored again, the loaded record writes back the texts it came with.
    const QString before = sql(QStringLiteral("select LiveIBI, ValuesForThisAge from Assessment"));
    // The loaded record has the same session id, so this rewrites the row instead of adding one.
    AssessmentTable::toDatabase(loaded, m_db, kUser);
    QCOMPARE(sql(QStringLiteral("select LiveIBI, ValuesForThisAge from Assessment")), before);
    // Pins the texts to known values; the comparison above would also hold if both stores wrote
    // the same wrong text.
    QCOMPARE(sql(QStringLiteral("select ValuesForThisAge, Duration from Assessment")),
             QStringLiteral("40,7.67,17.84,28|60.5"));
}

// Looking up an unknown id is not an error: no critical message appears and the result is a record
// with default values. Callers can recognise it by its null session id. Gender is -1, which
// differs from the stored 0 and 1.
void TstAssessmentStorage::missingIdGivesEmptyRecord()
{
    KyTest::MessageCapture capture;
    const AssessmentRecord loaded = AssessmentTable::fromDatabase(SessionId::create(), m_db);
    QCOMPARE(loaded.type(), Merivo::kAssessmentNotComputed);
    QVERIFY(loaded.sessionId.isNull());
    QVERIFY(loaded.beats.isEmpty());
    QCOMPARE(loaded.gender, -1);
    QCOMPARE(loaded.assessment.mhrrQuality, 2);
    QCOMPARE(int(loaded.assessment.meanRr.artifact), 1);
    QVERIFY(!loaded.date.isValid());
    QCOMPARE(capture.count(QtCriticalMsg), 0);
}

// The lists are split by type and limited to one user. The newest row belongs to the other user,
// so it would come first in hrvItems if the user were ignored.
void TstAssessmentStorage::historyListsNewestFirst()
{
    const struct
    {
        Merivo::AssessmentType type;
        qint64 seconds;
        const UserId *user;
    } rows[] = {{Merivo::kAssessmentHrv, 1700000100, &kUser},
                {Merivo::kAssessmentDeepBreathing, 1700000200, &kUser},
                {Merivo::kAssessmentHrv, 1700000300, &kUser},
                {Merivo::kAssessmentHrv, 1700000400, &kOtherUser}};
    QStringList hrvIds;
    for (const auto &row : rows) {
        AssessmentRecord r =
            record(row.type, QDateTime::fromSecsSinceEpoch(row.seconds), steadyBeats(60, 1000));
        // Gives the rows an mhrr of 100, 200, 300 and 400, so the value alone tells which row a
        // list item came from.
        r.assessment.mhrr = row.seconds - 1700000000;
        AssessmentTable::toDatabase(r, m_db, *row.user);
        // Rows are stored oldest first, so prepending leaves the expected ids newest first: 300,
        // then 100.
        if (row.type == Merivo::kAssessmentHrv && row.user == &kUser)
            hrvIds.prepend(r.sessionId.toString());
    }

    // The constructor already fills both lists; no refresh call is needed before reading them.
    AssessmentTable table(&m_db, kUser);
    QCOMPARE(table.objectName(), QStringLiteral("AssessmentTable"));
    QCOMPARE(table.hrvItems.size(), 2);
    QCOMPARE(table.hrvItems[0].sessionId.toString(), hrvIds[0]);
    QCOMPARE(table.hrvItems[1].sessionId.toString(), hrvIds[1]);
    QCOMPARE(table.hrvItems[0].mhrr, 300.0);
    QCOMPARE(table.hrvItems[0].dateCreated, QDateTime::fromSecsSinceEpoch(1700000300));
    QCOMPARE(table.hrvItems[0].type, Merivo::kAssessmentHrv);
    QCOMPARE(table.oneMinuteDeepItems.size(), 1);
    QCOMPARE(table.oneMinuteDeepItems[0].mhrr, 200.0);

    // A user without results. Both lists must end up empty, so refresh has to replace their
    // contents and not append to them.
    table.refresh(UserId(QStringLiteral("00000000-2222-4333-8444-555555555551")));
    QVERIFY(table.hrvItems.isEmpty());
    QVERIFY(table.oneMinuteDeepItems.isEmpty());
}

// The first two rows belong to kUser and the third to kOtherUser. deleteRec takes out the first by
// id, then deleteForUser takes the second and must leave the third. Dates are one second apart
// because rows of the same second are refused.
void TstAssessmentStorage::deleting()
{
    QStringList ids;
    for (int i = 0; i < 3; ++i) {
        AssessmentRecord r =
            record(Merivo::kAssessmentHrv, QDateTime::fromSecsSinceEpoch(1700000000 + i),
                   steadyBeats(60, 1000));
        AssessmentTable::toDatabase(r, m_db, i == 2 ? kOtherUser : kUser);
        ids << r.sessionId.toString();
    }
    AssessmentTable::deleteRec(SessionId(KyUuid(ids[0])), m_db);
    QCOMPARE(sql(QStringLiteral("select SessionUuid from Assessment order by DateCreated")),
             ids[1] + QLatin1Char('\n') + ids[2]);
    QVERIFY(AssessmentTable::deleteForUser(m_db, kUser));
    QCOMPARE(sql(QStringLiteral("select SessionUuid from Assessment")), ids[2]);
}

// The expected text is the version, the age asked for, then the sixteen bounds in the order listed
// in normsForAge.
void TstAssessmentStorage::normsForAge_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("age");
    QTest::addColumn<QString>("row");

    const QString age10 = QStringLiteral("3|5|12.9|55.9|528.7|991.5|46.2|187.4|29.5|207.4|50|100|"
                                         "16.64|20.88|24.42|29.49|34.5|43.28");
    // Ages under 10 use the bounds of age 10, but the returned row keeps the requested age, hence
    // "3|5" at the front. Age 95 below likewise reads the bounds of 90.
    QTest::newRow("below 10 reads 10") << 3 << 5 << age10;
    QTest::newRow("age 50") << 3 << 50
                            << "3|50|6.9|29.9|593.5|1054.6|30.2|122|15.1|105|50|100|8.95|11.21|"
                               "13.11|15.82|18.49|23.18";
    QTest::newRow("above 90 reads 90") << 3 << 95
                                       << "3|95|3.7|16|658.3|1117.6|19.8|79.5|7.7|53.2|50|100|"
                                          "4.81|6.02|7.04|8.48|9.91|12.41";
    // Without rows for a version the bounds are zero, while version and age are still echoed. No
    // other version is used instead.
    QTest::newRow("version without rows") << 2 << 40 << "2|40|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0";
}

void TstAssessmentStorage::normsForAge()
{
    QFETCH(int, version);
    QFETCH(int, age);
    QFETCH(QString, row);

    const AssessmentTable table(&m_db, kUser);
    const Merivo::AssessmentNormsRow n = table.NormsForAge(version, age);
    const double bounds[] = {n.MHRRlower,          n.MHRRupper,          n.IBIlower,   n.IBIupper,
                             n.SDNNlower,          n.SDNNupper,          n.RMSSDlower, n.RMSSDupper,
                             n.NormCoherenceLower, n.NormCoherenceUpper, n.MHRRLow3,   n.MHRRLow2,
                             n.MHRRLow1,           n.MHRRHigh1,          n.MHRRHigh2,  n.MHRRHigh3};
    QStringList got{QString::number(n.version), QString::number(n.age)};
    // QString::number keeps six significant digits and drops trailing zeros, so 100.0 becomes
    // "100" and 1054.6 stays whole.
    for (double bound : bounds)
        got << QString::number(bound);
    QCOMPARE(got.join(QLatin1Char('|')), row);
}

// Seeding must leave either the full set or nothing. A half-filled table would stay that way,
// because createTable adds no limits once a row of the current version exists.
void TstAssessmentStorage::seedingIsOneUnit()
{
    QVERIFY(exec(QStringLiteral("delete from AssessLimits")));
    // Makes the insert for age 50 fail, so rows already inserted before it have to be rolled back
    // with it.
    QVERIFY(exec(QStringLiteral("create trigger refuseFifty before insert on AssessLimits when "
                                "new.Age = 50 begin select raise(abort, 'refused'); end")));
    {
        KyTest::MessageCapture capture;
        AssessmentTable::createTable(m_db);
        QCOMPARE(capture.count(QStringLiteral("Add AssessLimits record Failed")), 1);
    }
    QCOMPARE(sql(QStringLiteral("select count(*) from AssessLimits where Version = 3")),
             QStringLiteral("0"));
    QCOMPARE(sql(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));

    // With the obstacle gone, the same connection must be able to seed again. The 81 rows are one
    // per age from 10 to 90, and the sqlite3 tool sees them only if they were committed.
    QVERIFY(exec(QStringLiteral("drop trigger refuseFifty")));
    AssessmentTable::createTable(m_db);
    QCOMPARE(sql(QStringLiteral("select count(*) from AssessLimits where Version = 3")),
             QStringLiteral("81"));
}

QTEST_MAIN(TstAssessmentStorage)
#include "tst_assessmentstorage.moc"
