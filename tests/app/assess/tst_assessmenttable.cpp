// The Assessment and AssessLimits tables on a real SQLite file: creation,
// the reference limits of the current norms version, and moving a user's
// results to a new id.
#include "assessmenttable.h"
#include "messagecapture.h"
#include "testenvironment.h"
#include "usersfixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

// Unlike the storage tests, init here opens an empty database without creating tables, so a test
// can choose what createTable finds: nothing, older limits, or a table in another spelling.
class TstAssessmentTable : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void newDatabaseGetsLimits();
    void secondCreationAddsNothing();
    void storedVersions_data();
    void storedVersions();
    void otherCaseTableCountsAsPresent();
    void changeUserIdMovesOnlyThatUser();
    void changeUserIdWithoutTable();
    void changeUserIdFailureReported();

private:
    bool exec(const QString &statement);

    std::unique_ptr<KyTest::ScratchDir> m_dir;
    QSqlDatabase m_db;
};

void TstAssessmentTable::init()
{
    m_dir = std::make_unique<KyTest::ScratchDir>();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("assess"));
    m_db.setDatabaseName(m_dir->filePath(QStringLiteral("assess.kydb")));
    QVERIFY(m_db.open());
}

// The connection must have no copies left when it is removed by name, and the file must be closed
// before its folder goes.
void TstAssessmentTable::cleanup()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("assess"));
    m_dir.reset();
}

// Runs on the connection under test and logs the SQL error on failure, so a broken set-up
// statement can be told from a failed expectation.
bool TstAssessmentTable::exec(const QString &statement)
{
    QSqlQuery query(m_db);
    if (query.exec(statement))
        return true;
    qWarning() << statement << query.lastError();
    return false;
}

void TstAssessmentTable::newDatabaseGetsLimits()
{
    KyAssess::AssessmentTable::createTable(m_db);
    QVERIFY(m_db.tables().contains(QStringLiteral("Assessment")));
    // The single result row means that version 3 alone is seeded, with 81 rows: one for each age
    // from 10 to 90, both ends included.
    QCOMPARE(
        UsersFixture::rows(m_db, QStringLiteral("SELECT Version, count(*), min(Age), max(Age) FROM "
                                                "AssessLimits GROUP BY Version")),
        QStringList{QStringLiteral("3|81|10|90")});
    // SELECT * also fixes the column order of the table. Checking the first and last age shows
    // that the values were not shifted against the ages.
    QCOMPARE(UsersFixture::rows(
                 m_db, QStringLiteral("SELECT * FROM AssessLimits WHERE Age IN (10, 90) ORDER "
                                      "BY Age")),
             QStringList({"3|10|12.9|55.9|528.7|991.5|46.2|187.4|29.5|207.4|50|100|16.64|20.88|"
                          "24.42|29.49|34.5|43.28",
                          "3|90|3.7|16|658.3|1117.6|19.8|79.5|7.7|53.2|50|100|4.81|6.02|7.04|"
                          "8.48|9.91|12.41"}));
}

// Creation can be repeated at each opening: the count stays at 81 instead of doubling, and no
// critical message is logged.
void TstAssessmentTable::secondCreationAddsNothing()
{
    KyAssess::AssessmentTable::createTable(m_db);
    KyTest::MessageCapture capture;
    KyAssess::AssessmentTable::createTable(m_db);
    QCOMPARE(
        UsersFixture::scalar(m_db, QStringLiteral("SELECT count(*) FROM AssessLimits")).toInt(),
        81);
    QCOMPARE(capture.count(QtCriticalMsg), 0);
}

// The limits are seeded when no stored row has the current version, 3, or a newer one. rowsAfter
// is the total over all versions.
void TstAssessmentTable::storedVersions_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("rowsAfter");

    // Version 4 counts as up to date, so nothing is added and the one row remains.
    QTest::newRow("newer version only")
        << QStringList{"INSERT INTO AssessLimits (Version, Age) VALUES (4, 30)"} << 1;
    // Older rows do not block seeding and are not removed: 2 stored rows plus 81 new ones make 83.
    QTest::newRow("older version only")
        << QStringList{"INSERT INTO AssessLimits (Version, Age) VALUES (2, 30)",
                       "INSERT INTO AssessLimits (Version, Age) VALUES (2, 40)"}
        << 83;
    // One row of version 3 is enough to skip seeding; the other 80 ages are not filled in. That is
    // why the seeding has to succeed or fail as a whole.
    QTest::newRow("one row of the current version")
        << QStringList{"INSERT INTO AssessLimits (Version, Age) VALUES (3, 30)"} << 1;
}

void TstAssessmentTable::storedVersions()
{
    QFETCH(QStringList, stored);
    QFETCH(int, rowsAfter);
    // Creates just the limits table, so that the chosen rows are in place before createTable looks
    // at them.
    QVERIFY(exec(KyAssess::AssessmentTable::createLimitsStatement()));
    for (const QString &statement : stored)
        QVERIFY(exec(statement));
    KyAssess::AssessmentTable::createTable(m_db);
    QCOMPARE(
        UsersFixture::scalar(m_db, QStringLiteral("SELECT count(*) FROM AssessLimits")).toInt(),
        rowsAfter);
}

// SQLite ignores case in table names, so "assessment" and "Assessment" are the same table. The
// stored CREATE text must be unchanged, which shows that the old table was neither replaced nor
// altered.
void TstAssessmentTable::otherCaseTableCountsAsPresent()
{
    const QString table = QStringLiteral("CREATE TABLE assessment (SessionUuid Text)");
    QVERIFY(exec(table));
    KyAssess::AssessmentTable::createTable(m_db);
    QCOMPARE(
        UsersFixture::rows(m_db, QStringLiteral("SELECT sql FROM sqlite_master WHERE lower(name) = "
                                                "'assessment'")),
        QStringList{table});
}

// s1 and s3 share the old user id and must both move; s2 belongs to someone else and must keep its
// id. The dates 1, 2 and 3 differ because results of the same second can clash.
void TstAssessmentTable::changeUserIdMovesOnlyThatUser()
{
    KyAssess::AssessmentTable::createTable(m_db);
    QVERIFY(exec(QStringLiteral("INSERT INTO Assessment (SessionUuid, UserUuid, DateCreated) "
                                "VALUES ('s1', '11111111-0000-0000-0000-000000000001', 1), "
                                "('s2', '22222222-0000-0000-0000-000000000001', 2), "
                                "('s3', '11111111-0000-0000-0000-000000000001', 3)")));
    const UserId from(QStringLiteral("11111111-0000-0000-0000-000000000001"));
    const UserId to(QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"));
    QVERIFY(KyAssess::AssessmentTable::changeUserId(m_db, from, to));
    QCOMPARE(UsersFixture::rows(
                 m_db, QStringLiteral("SELECT SessionUuid, UserUuid FROM Assessment ORDER BY "
                                      "SessionUuid")),
             QStringList({"s1|" + to.toString(), "s2|22222222-0000-0000-0000-000000000001",
                          "s3|" + to.toString()}));
}

// With no table there is nothing to move, which counts as success. The call must not create the
// table as a side effect, in whatever spelling.
void TstAssessmentTable::changeUserIdWithoutTable()
{
    QVERIFY(KyAssess::AssessmentTable::changeUserId(m_db, UserId::temporaryUserId(),
                                                    UserId::temporaryUserId()));
    QVERIFY(!m_db.tables().contains(QStringLiteral("Assessment"), Qt::CaseInsensitive));
}

void TstAssessmentTable::changeUserIdFailureReported()
{
    // A damaged table without the user column: the statement fails.
    QVERIFY(exec(QStringLiteral("CREATE TABLE Assessment (SessionUuid Text)")));
    KyTest::MessageCapture capture;
    // In contrast to a missing table, a failing statement returns false and logs one message. The
    // ids play no part, since the column itself is absent.
    QVERIFY(!KyAssess::AssessmentTable::changeUserId(m_db, UserId::temporaryUserId(),
                                                     UserId::temporaryUserId()));
    QCOMPARE(capture.count(QStringLiteral("Update UserUuid failed")), 1);
}

QTEST_MAIN(TstAssessmentTable)
#include "tst_assessmenttable.moc"
