// The layout check on fixture files: the state it returns, what it writes
// (checked with the sqlite3 tool) and what it must leave alone.

#include "assessmenttable.h"
#include "journaltable.h"
#include "messagecapture.h"
#include "primarytable.h"
#include "sqlitefile.h"
#include "testenvironment.h"
#include "upgradedatabase.h"

#include <QSqlDatabase>
#include <QtTest>

#include <tuple>

Q_DECLARE_METATYPE(UpgradeDatabase::UpgradeState)

namespace {

using Result = std::tuple<UpgradeDatabase::UpgradeState, int, int>;

// Runs one check on a connection of its own. If the file can't be opened, the result stays
// NoUpgrade with -1 and -1, so a test that looks at the state alone could mistake a failed open
// for a current file. The version or the revision tells the two apart.
Result check(const QString &path, bool readOnly = false)
{
    const QString name = QStringLiteral("check");
    Result result{UpgradeDatabase::NoUpgrade, -1, -1};
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        // Connect options take effect when the connection is opened, so this has to come before
        // open().
        if (readOnly)
            database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (database.open())
            result = UpgradeDatabase::needsUpgrade(database);
        // Closing here lets go of the file before the caller hashes it or queries it with the
        // sqlite3 tool.
        database.close();
    }
    // removeDatabase() needs every QSqlDatabase copy of the connection to be gone, otherwise Qt
    // warns that it is still in use. The inner block ends the life of the local one first, and the
    // name is then free for the next call.
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Gives two statements joined by "; ", which statementsOf() takes apart again. version(32) becomes
// the CREATE TABLE and "INSERT INTO VersionTable VALUES (32)".
QString version(int value)
{
    return QStringLiteral("CREATE TABLE VersionTable (Version INTEGER); INSERT INTO VersionTable "
                          "VALUES (%1)")
        .arg(value);
}

// Built like version(). A layout that leaves this part out stands for a file without
// RevisionTable.
QString revision(int value)
{
    return QStringLiteral("CREATE TABLE RevisionTable (Revision INTEGER); INSERT INTO "
                          "RevisionTable VALUES (%1)")
        .arg(value);
}

// The tables every repair touches, each holding a row that one repair
// changes: a quoted "false" delete flag, a handheld session without pulse
// beside one with pulse, a journal entry without LastModified, an
// assessment, limits without the six MHRR columns, the three leftovers.
QStringList repairableTables()
{
    // Earlier layouts of User carried the delete flag.
    return {QStringLiteral("CREATE TABLE User (UserUuid TEXT, FirstName TEXT, DeleteFlag TEXT)"),
            QStringLiteral("INSERT INTO User (UserUuid, FirstName, DeleteFlag) VALUES "
                           "('u1', 'Ann', '\"false\"'), ('u2', 'Bo', 'false')"),
            PrimaryTable::createTableStatement(),
            QStringLiteral("INSERT INTO Session (SessionUuid, SensorTypeCode, Pulse) VALUES "
                           "('nopulse', 2, NULL), ('pulse', 2, x'01'), ('usb', 1, NULL)"),
            JournalTable::createTableStatement(),
            QStringLiteral("INSERT INTO Journal (JournalUuid, DateCreated, LastModified) VALUES "
                           "('j1', 5, NULL), ('j2', 6, 9)"),
            KyAssess::AssessmentTable::createAssessmentStatement(),
            QStringLiteral("INSERT INTO Assessment (SessionUuid, DateCreated) VALUES ('a1', 1)"),
            QStringLiteral("CREATE TABLE AssessLimits (Version INTEGER, Age INTEGER)"),
            QStringLiteral("CREATE TABLE PrimaryOld (x)"),
            QStringLiteral("CREATE TABLE ClientOld (x)"),
            QStringLiteral("CREATE TABLE OldPrimaryData (x)")};
}

// sqlite3 queries whose answers show which repair ran.
const QString kFlags = QStringLiteral("SELECT UserUuid || '=' || ifnull(DeleteFlag, 'null') FROM "
                                      "User ORDER BY UserUuid");
// A repaired handheld session shows here as nopulse=4 instead of nopulse=2. The sessions pulse and
// usb must keep 2 and 1.
const QString kCodes =
    QStringLiteral("SELECT SessionUuid || '=' || SensorTypeCode FROM Session ORDER BY SessionUuid");
// The answer has one line per entry in the order j1, j2. A repaired file gives 5 and 9, since j1
// takes its DateCreated and j2 keeps the value it had.
const QString kModified =
    QStringLiteral("SELECT ifnull(LastModified, 'null') FROM Journal ORDER BY JournalUuid");
// The fixture starts with the two columns Version and Age, so 2 means untouched and 8 means that
// the six MHRR columns were added.
const QString kLimitColumns =
    QStringLiteral("SELECT count(*) FROM pragma_table_info('AssessLimits')");
// The inner query sorts the names so that the joined list can be compared as one string. Indexes
// are left out by the type filter and have their own query, kIndex.
const QString kTables =
    QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type "
                   "= 'table' ORDER BY name)");
const QString kIndex = QStringLiteral(
    "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'ValidStatusIndex'");
// Gives for example "32/3". group_concat also brings surplus rows to light: a second version row
// would read "32,32/3". Both tables must exist, so rows whose file lacks one of them query
// something else.
const QString kLayout =
    QStringLiteral("SELECT (SELECT group_concat(Version) FROM VersionTable) || '/' || (SELECT "
                   "group_concat(Revision) FROM RevisionTable)");

// The fixture parts as single statements.
QStringList statementsOf(const QStringList &parts)
{
    // The cut is at a semicolon followed by a space, so no fixture part may have that pair inside
    // a string literal. A part without it passes through as one statement.
    QStringList statements;
    for (const QString &part : parts)
        statements += part.split(QStringLiteral("; "), Qt::SkipEmptyParts);
    return statements;
}

} // namespace

// Qt Test calls init() before every test function and before each data row, so each starts with
// its own folder and builds its own fixture. Functions ending in _data fill the table that the
// function of the same name fetches from.
class TstUpgradeDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void stateAndRepairs_data();
    void stateAndRepairs();
    void currentFileIsOnlyRead();
    void readOnlyConnectionOnlyReads();
    void newerFileKeepsItsBytes_data();
    void newerFileKeepsItsBytes();
    void oldestRevisionRepairsRunInOrder();
    void existingLimitColumnsAreWarnedAndSkipped();
    void repairsRunOncePerFile();
    void failedRepairIsLoggedAndTheCheckGoesOn();
    void fileNames_data();
    void fileNames();

private:
    std::unique_ptr<KyTest::ScratchDir> m_dir;
    // Set by init(), which makes no file there; the tests do that through makeDatabase().
    QString m_path;
};

void TstUpgradeDatabase::initTestCase()
{
    qRegisterMetaType<UpgradeDatabase::UpgradeState>();
    // The tests read the files back through the sqlite3 tool. If it gives no answer here,
    // initTestCase() fails and Qt Test runs none of the test functions, instead of letting each
    // fail for the same reason. The in-memory database needs no file.
    QVERIFY(!KyTest::sqlite3(QStringLiteral(":memory:"), QStringLiteral("SELECT 1")).isNull());
}

void TstUpgradeDatabase::init()
{
    // Assigning the new folder destroys the ScratchDir object of the previous run.
    m_dir = std::make_unique<KyTest::ScratchDir>();
    m_path = m_dir->filePath(QStringLiteral("fixture.kydb"));
}

void TstUpgradeDatabase::stateAndRepairs_data()
{
    QTest::addColumn<QStringList>("layout");
    // The state travels as int, so rows cast the enum on the way in and the test casts the result
    // before comparing.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("revision");
    // Each entry: sqlite3 query, tab, expected answer.
    QTest::addColumn<QStringList>("expected");

    const QStringList repairable = repairableTables();

    // The missing VersionTable is created with 32, while the revision stays 3. Sessions, journal
    // and limits are repaired, but the quoted flag of u1, the Assessment table and the three
    // leftovers stay and no index appears. RepairTable then holds the revision the file had.
    QTest::newRow("no VersionTable, revision 3: steps 6.2, 6.3 and 7")
        << (QStringList{revision(3)} + repairable) << int(UpgradeDatabase::RevisionUpgrade) << 32
        << 3
        << QStringList{kLayout + "\t32/3",
                       kFlags + "\tu1=\"false\"\nu2=false",
                       kCodes + "\tnopulse=4\npulse=2\nusb=1",
                       kModified + "\t5\n9",
                       kLimitColumns + "\t8",
                       kIndex + "\t0",
                       kTables + "\tAssessLimits,Assessment,ClientOld,Journal,OldPrimaryData,"
                                 "PrimaryOld,RepairTable,RevisionTable,Session,User,VersionTable",
                       "SELECT Revision FROM RepairTable\t3"};

    // The mirror image of the row above: the quoted flag is cleared, the leftovers go and the
    // index is created. Because the missing revision is written as 8, sessions, journal and limits
    // stay as they were, and no RepairTable appears.
    QTest::newRow("32 without RevisionTable: step 4, then revision 8")
        << (QStringList{version(32)} + repairable) << int(UpgradeDatabase::NoUpgrade) << 32 << 8
        << QStringList{kLayout + "\t32/8",
                       kFlags + "\tu1=null\nu2=false",
                       kCodes + "\tnopulse=2\npulse=2\nusb=1",
                       kModified + "\tnull\n9",
                       kLimitColumns + "\t2",
                       kIndex + "\t1",
                       kTables + "\tAssessLimits,Assessment,Journal,RevisionTable,Session,User,"
                                 "VersionTable"};

    // Both groups of repairs run, and the Assessment table is dropped as well. The file still says
    // 32/1 afterwards and the state is RevisionUpgrade: the repairs do not raise the revision.
    QTest::newRow("32, revision 1: every repair")
        << (QStringList{version(32), revision(1)} + repairable)
        << int(UpgradeDatabase::RevisionUpgrade) << 32 << 1
        << QStringList{kLayout + "\t32/1",
                       kFlags + "\tu1=null\nu2=false",
                       kCodes + "\tnopulse=4\npulse=2\nusb=1",
                       kModified + "\t5\n9",
                       kLimitColumns + "\t8",
                       kIndex + "\t1",
                       kTables + "\tAssessLimits,Journal,RepairTable,RevisionTable,Session,User,"
                                 "VersionTable",
                       "SELECT Revision FROM RepairTable\t1"};

    // Just past the limit for the session repair, which is still tried at revision 6 in
    // failedRepairIsLoggedAndTheCheckGoesOn(). The state depends on the revision being below 8,
    // not on whether a repair was made.
    QTest::newRow("32, revision 7: nothing to repair, the rescoring still due")
        << (QStringList{version(32), revision(7)} + repairable)
        << int(UpgradeDatabase::RevisionUpgrade) << 32 << 7
        << QStringList{kLayout + "\t32/7", kCodes + "\tnopulse=2\npulse=2\nusb=1",
                       kLimitColumns + "\t2"};

    // The older layout is converted from the file as it is: nothing is
    // added to it.
    QTest::newRow("version 10 without RevisionTable")
        << QStringList{version(10), QStringLiteral("CREATE TABLE Client (ClientRecID INTEGER)")}
        << int(UpgradeDatabase::FullUpgrade) << 10 << 8
        << QStringList{"SELECT Version FROM VersionTable\t10", kTables + "\tClient,VersionTable"};
    // The version decides before the revision does. With version 32, revision 3 would turn nopulse
    // into 4, fill j1 with 5 and bring the limits to 8 columns; here all three keep their old
    // values.
    QTest::newRow("version 10, revision 3: no repair")
        << (QStringList{version(10), revision(3)} + repairableTables())
        << int(UpgradeDatabase::FullUpgrade) << 10 << 3
        << QStringList{kLayout + "\t10/3", kCodes + "\tnopulse=2\npulse=2\nusb=1",
                       kModified + "\tnull\n9", kLimitColumns + "\t2"};
    // The returned 32 and 8 are not read from the file and not written to it either: Recipes must
    // remain the sole table. An empty file, in the next row, returns the same values but does get
    // both tables.
    QTest::newRow("another program's file")
        << QStringList{QStringLiteral("CREATE TABLE Recipes (Name TEXT)")}
        << int(UpgradeDatabase::NoUpgrade) << 32 << 8 << QStringList{kTables + "\tRecipes"};

    QTest::newRow("a new empty file")
        << QStringList() << int(UpgradeDatabase::NoUpgrade) << 32 << 8
        << QStringList{kLayout + "\t32/8", kTables + "\tRevisionTable,VersionTable"};
}

void TstUpgradeDatabase::stateAndRepairs()
{
    QFETCH(QStringList, layout);
    QFETCH(int, state);
    // From here on the local names version and revision hide the helper functions of the same
    // names.
    QFETCH(int, version);
    QFETCH(int, revision);
    QFETCH(QStringList, expected);

    QVERIFY(KyTest::makeDatabase(m_path, statementsOf(layout)));

    const Result result = check(m_path);
    QCOMPARE(int(std::get<0>(result)), state);
    QCOMPARE(std::get<1>(result), version);
    QCOMPARE(std::get<2>(result), revision);
    // A failed comparison leaves the function, so the entries after it are not looked at. Answers
    // with several rows are separated by line breaks, as in "5\n9" for kModified.
    for (const QString &entry : expected) {
        const QStringList parts = entry.split(QLatin1Char('\t'));
        QCOMPARE(KyTest::sqlite3(m_path, parts.at(0)), parts.at(1));
    }
}

void TstUpgradeDatabase::currentFileIsOnlyRead()
{
    QVERIFY(KyTest::makeDatabase(
        m_path, statementsOf(QStringList{version(32), revision(8)} + repairableTables())));
    // Taken after the fixture is written and before the check, so a difference can come from the
    // check alone. The fixture holds repairable rows, which a repair run by mistake would change.
    const QByteArray before = KyTest::sha256(m_path);
    KyTest::MessageCapture log;
    const Result result = check(m_path);
    QCOMPARE(int(std::get<0>(result)), int(UpgradeDatabase::NoUpgrade));
    QCOMPARE(std::get<2>(result), 8);
    QCOMPARE(KyTest::sha256(m_path), before);
    QCOMPARE(log.count(QtWarningMsg), 0);
    QCOMPARE(log.count(QStringLiteral("Version= 32")), 1);
}

void TstUpgradeDatabase::readOnlyConnectionOnlyReads()
{
    // Every repair is due, yet nothing may be written.
    QVERIFY(KyTest::makeDatabase(
        m_path, statementsOf(QStringList{version(32), revision(1)} + repairableTables())));
    const QByteArray before = KyTest::sha256(m_path);
    KyTest::MessageCapture log;
    const Result result = check(m_path, true);
    QCOMPARE(int(std::get<0>(result)), int(UpgradeDatabase::RevisionUpgrade));
    QCOMPARE(std::get<1>(result), 32);
    QCOMPARE(std::get<2>(result), 1);
    QCOMPARE(KyTest::sha256(m_path), before);
    // Equal bytes would not be enough here, because a read-only connection refuses writes anyway.
    // A refused repair would log a warning, so the zero shows that none was attempted.
    QCOMPARE(log.count(QtWarningMsg), 0);
}

void TstUpgradeDatabase::newerFileKeepsItsBytes_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<int>("revision");
    QTest::newRow("33, revision 3, repairable rows")
        << (QStringList{version(33), revision(3)} + repairableTables()) << 3;
    // Without RevisionTable a newer file reports revision 0, whereas the older and current layouts
    // report 8.
    QTest::newRow("33 without RevisionTable") << QStringList{version(33)} << 0;
    QTest::newRow("40, revision 1")
        << (QStringList{version(40), revision(1)} + repairableTables()) << 1;
}

void TstUpgradeDatabase::newerFileKeepsItsBytes()
{
    QFETCH(QStringList, layout);
    QFETCH(int, revision);
    QVERIFY(KyTest::makeDatabase(m_path, statementsOf(layout)));
    const QByteArray before = KyTest::sha256(m_path);
    // Two empty hashes would compare equal and prove nothing.
    QVERIFY(!before.isEmpty());

    const Result result = check(m_path);
    QCOMPARE(int(std::get<0>(result)), int(UpgradeDatabase::NewerDatabase));
    // The rows carry no version column, so one lower bound covers both 33 and 40.
    QVERIFY(std::get<1>(result) >= 33);
    QCOMPARE(std::get<2>(result), revision);
    QCOMPARE(KyTest::sha256(m_path), before);
    // No journal or other side file was left behind either.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"fixture.kydb"});
}

void TstUpgradeDatabase::oldestRevisionRepairsRunInOrder()
{
    QVERIFY(KyTest::makeDatabase(
        m_path, statementsOf(QStringList{version(32), revision(1)} + repairableTables())));

    KyTest::MessageCapture log;
    check(m_path);
    QStringList steps;
    for (const KyTest::MessageCapture::Line &line : log.lines()) {
        // Keeps these three kinds of message in the order they were logged; others are passed
        // over. The texts are compared in full, down to the two spaces before a quoted table name.
        if (line.text.contains(QStringLiteral("Dropping old table")) ||
            line.text.contains(QStringLiteral("Creating missing index")) ||
            line.text.contains(QStringLiteral("Version=")))
            steps << line.text;
    }
    QCOMPARE(steps, (QStringList{
                        "Version= 32",
                        "Dropping old table:  \"PrimaryOld\"",
                        "Dropping old table:  \"ClientOld\"",
                        "Dropping old table:  \"OldPrimaryData\"",
                        "Creating missing index in database, and reducing database footprint "
                        "ValidStatus Needs Indexing",
                    }));
    QCOMPARE(log.count(QtWarningMsg), 0);
    QCOMPARE(log.count(QtCriticalMsg), 0);
}

void TstUpgradeDatabase::existingLimitColumnsAreWarnedAndSkipped()
{
    QVERIFY(KyTest::makeDatabase(
        m_path,
        statementsOf({version(32), revision(4),
                      QStringLiteral("CREATE TABLE AssessLimits (Version INTEGER, MHRRLow2 REAL, "
                                     "MHRRHigh3 REAL)")})));
    KyTest::MessageCapture log;
    check(m_path);
    // Two of the six MHRR columns exist already, so two additions fail and four succeed. Counting
    // by text keeps out warnings about other tables, which this file does not have.
    QCOMPARE(log.count(QStringLiteral("Error adding Pellworth field")), 2);
    QCOMPARE(log.count(QStringLiteral("\"Alter table AssessLimits add column MHRRLow2 REAL\"")), 1);
    QCOMPARE(log.count(QStringLiteral("\"Alter table AssessLimits add column MHRRHigh3 REAL\"")),
             1);
    // SQLite appends added columns at the end, so the list also shows the order of the additions:
    // Low3, Low1, High1, High2 after the three original columns. A failure does not stop those
    // that follow.
    QCOMPARE(KyTest::sqlite3(m_path, QStringLiteral("SELECT group_concat(name, ',') FROM "
                                                    "pragma_table_info('AssessLimits')")),
             QStringLiteral("Version,MHRRLow2,MHRRHigh3,MHRRLow3,MHRRLow1,MHRRHigh1,MHRRHigh2"));
}

void TstUpgradeDatabase::repairsRunOncePerFile()
{
    QVERIFY(KyTest::makeDatabase(
        m_path, statementsOf(QStringList{version(32), revision(2)} + repairableTables())));

    QCOMPARE(int(std::get<0>(check(m_path))), int(UpgradeDatabase::RevisionUpgrade));
    // The comma belongs to the search text: in the sorted list Assessment would be followed by
    // Journal, so it would show up as "Assessment,".
    QCOMPARE(KyTest::sqlite3(m_path, kTables).contains(QStringLiteral("Assessment,")), false);

    // Written between two openings while the revision is still 2: a new
    // assessment, a handheld session without pulse, a journal entry
    // without LastModified.
    QVERIFY(KyTest::makeDatabase(
        m_path,
        {KyAssess::AssessmentTable::createAssessmentStatement(),
         QStringLiteral("INSERT INTO Assessment (SessionUuid, DateCreated) VALUES ('a2', 2)"),
         QStringLiteral("INSERT INTO Session (SessionUuid, SensorTypeCode) VALUES "
                        "('later', 2)"),
         QStringLiteral("INSERT INTO Journal (JournalUuid, DateCreated) VALUES ('j3', 7)")}));
    // Taken after the new rows went in, so it covers just the second check.
    const QByteArray before = KyTest::sha256(m_path);

    const Result again = check(m_path);
    // The revision in the file is still 2, so the upgrade remains due; what must not happen again
    // is the repair.
    QCOMPARE(int(std::get<0>(again)), int(UpgradeDatabase::RevisionUpgrade));
    QCOMPARE(std::get<2>(again), 2);
    QCOMPARE(KyTest::sqlite3(m_path, QStringLiteral("SELECT SessionUuid FROM Assessment")),
             QStringLiteral("a2"));
    // A second repair would have turned this into 4, as it does for nopulse on the first opening.
    QCOMPARE(KyTest::sqlite3(
                 m_path, QStringLiteral("SELECT SensorTypeCode FROM Session WHERE SessionUuid = "
                                        "'later'")),
             QStringLiteral("2"));
    // j1 got its 5 from the first opening, while j3, added later, stays without a value.
    QCOMPARE(KyTest::sqlite3(m_path, kModified), QStringLiteral("5\n9\nnull"));
    QCOMPARE(KyTest::sha256(m_path), before);
}

void TstUpgradeDatabase::failedRepairIsLoggedAndTheCheckGoesOn()
{
    // Revision 6 without Journal or Session: both repairs fail, the state
    // stays what the revision says.
    QVERIFY(KyTest::makeDatabase(m_path, statementsOf({version(32), revision(6)})));
    KyTest::MessageCapture log;
    const Result result = check(m_path);
    QCOMPARE(int(std::get<0>(result)), int(UpgradeDatabase::RevisionUpgrade));
    QCOMPARE(std::get<2>(result), 6);
    QCOMPARE(log.count(QStringLiteral("Error updating LastModified")), 1);
    QCOMPARE(log.count(QStringLiteral("Error updating SensorTypeCode")), 1);
    // Whatever warnings the check logs must end by saying that the failure was ignored, not just
    // the two counted above.
    for (const KyTest::MessageCapture::Line &line : log.lines()) {
        if (line.type == QtWarningMsg)
            QVERIFY2(line.text.endsWith(QStringLiteral("\nignored")), qPrintable(line.text));
    }
}

void TstUpgradeDatabase::fileNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("converted");
    QTest::addColumn<QString>("archive");
    QTest::newRow("plain") << "/d/x.kydb"
                           << "/d/x.new"
                           << "/d/x.Archive";
    // The suffix is replaced at the end of the path alone; the same text in a folder name stays.
    QTest::newRow("folder named like a database") << "/d/x.kydb/n.kydb"
                                                  << "/d/x.kydb/n.new"
                                                  << "/d/x.kydb/n.Archive";
    // One suffix is taken off, not both: a.kydb.kydb becomes a.kydb.new.
    QTest::newRow("suffix twice") << "/d/a.kydb.kydb"
                                  << "/d/a.kydb.new"
                                  << "/d/a.kydb.Archive";
    QTest::newRow("no suffix") << "/d/notes"
                               << "/d/notes.new"
                               << "/d/notes.Archive";
    // The suffix is matched by case, so .KYDB counts as part of the name and the new ending is
    // added after it.
    QTest::newRow("other case") << "/d/X.KYDB"
                                << "/d/X.KYDB.new"
                                << "/d/X.KYDB.Archive";
}

void TstUpgradeDatabase::fileNames()
{
    QFETCH(QString, path);
    QFETCH(QString, converted);
    QFETCH(QString, archive);
    QCOMPARE(UpgradeDatabase::convertedPath(path), converted);
    QCOMPARE(UpgradeDatabase::archivePath(path), archive);
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc include below has to
// stay, since a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TstUpgradeDatabase)
#include "tst_upgradedatabase.moc"
