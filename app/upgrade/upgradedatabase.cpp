#include "upgradedatabase.h"

#include "kylog.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

const char *const kSignature = "static std::tuple<UpgradeDatabase::UpgradeState, int, int> "
                               "UpgradeDatabase::needsUpgrade(QSqlDatabase &)";

const QString kDatabaseSuffix = QStringLiteral(".kydb");

// Holds the revision whose repairs have run; see needsUpgrade.
const QString kRepairTable = QStringLiteral("RepairTable");

bool isListed(const QStringList &tables, const QString &name)
{
    return tables.contains(name, Qt::CaseInsensitive);
}

// The first column of the first row as an integer; 0 when the statement
// fails or finds no row.
int readInt(QSqlDatabase &database, const QString &statement)
{
    QSqlQuery query(database);
    if (!query.exec(statement) || !query.next())
        return 0;
    return query.value(0).toInt();
}

// Runs one statement; a failure is logged as a warning of this check with
// `message` unless the message is null.
bool runStatement(QSqlDatabase &database, const QString &statement, const char *message,
                  const QVariant &bound = QVariant())
{
    QSqlQuery query(database);
    bool ok = query.prepare(statement);
    if (ok) {
        if (bound.isValid())
            query.addBindValue(bound);
        ok = query.exec();
    }
    if (!ok && message) {
        Ky::warn() << kSignature << message << query.lastError().text() << statement << "\nignored";
    }
    return ok;
}

void createBookkeeping(QSqlDatabase &database, const QString &table, const QString &column,
                       int value, const char *createMessage, const char *fieldMessage)
{
    runStatement(database, QStringLiteral("CREATE TABLE %1 (%2 INTEGER)").arg(table, column),
                 createMessage);
    runStatement(database, QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, column),
                 fieldMessage, value);
}

// Repairs of a file of version 32 at revision 1 or lower.
void repairOldestRevision(QSqlDatabase &database, const QStringList &tables)
{
    // Earlier layouts stored the flag as the quoted text "false".
    runStatement(database, QStringLiteral("update User set DeleteFlag = null where DeleteFlag = ?"),
                 nullptr, QStringLiteral("\"false\""));

    for (const QString &old : {QStringLiteral("PrimaryOld"), QStringLiteral("ClientOld"),
                               QStringLiteral("OldPrimaryData")}) {
        if (!isListed(tables, old))
            continue;
        Ky::info() << "Dropping old table: " << old;
        QSqlQuery drop(database);
        if (!drop.exec(QStringLiteral("drop table ") + old)) {
            Ky::error() << kSignature << "Error dropping " << old << " table\n"
                        << drop.lastError().text() << "\nignored";
        }
    }

    QSqlQuery info(database);
    int indexRows = 0;
    if (info.exec(QStringLiteral("PRAGMA INDEX_INFO('ValidStatusIndex')"))) {
        while (info.next())
            ++indexRows;
    }
    info.finish();
    if (indexRows == 0) {
        runStatement(database,
                     QStringLiteral("Create Index ValidStatusIndex on Session(ValidStatus)"),
                     nullptr);
        Ky::info() << "Creating missing index in database, and reducing database footprint"
                   << "ValidStatus Needs Indexing";
    }
}

void repairRevision(QSqlDatabase &database, const QStringList &tables, int revision)
{
    if (revision <= 2 && isListed(tables, QStringLiteral("Assessment")))
        runStatement(database, QStringLiteral("Drop table Assessment"),
                     "Error dropping Assessment table");
    if (revision <= 4) {
        for (const char *column : {"MHRRLow3 REAL", "MHRRLow2 REAL", "MHRRLow1 REAL",
                                   "MHRRHigh1 REAL", "MHRRHigh2 REAL", "MHRRHigh3 REAL"}) {
            runStatement(database,
                         QStringLiteral("Alter table AssessLimits add column ") +
                             QLatin1String(column),
                         "Error adding Pellworth field");
        }
    }
    if (revision <= 6) {
        runStatement(
            database,
            QStringLiteral(
                "update Journal set LastModified = datecreated where LastModified is null"),
            "Error updating LastModified");
    }
}

// True when the repairs of this revision (or of a lower one, whose repairs
// include them) have run on the file already.
bool repairsRecorded(QSqlDatabase &database, const QStringList &tables, int revision)
{
    if (!isListed(tables, kRepairTable))
        return false;
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT count(*) FROM RepairTable WHERE Revision <= ?"));
    query.addBindValue(revision);
    return query.exec() && query.next() && query.value(0).toInt() > 0;
}

void recordRepairs(QSqlDatabase &database, const QStringList &tables, int revision)
{
    if (isListed(tables, kRepairTable))
        runStatement(database, QStringLiteral("DELETE FROM RepairTable"),
                     "Error recording repairs");
    else
        runStatement(database, QStringLiteral("CREATE TABLE RepairTable (Revision INTEGER)"),
                     "Error recording repairs");
    runStatement(database, QStringLiteral("INSERT INTO RepairTable (Revision) VALUES (?)"),
                 "Error recording repairs", revision);
}

} // namespace

bool UpgradeDatabase::holdsOurTables(const QStringList &tables)
{
    // The bookkeeping tables, the current layout's own and the legacy ones.
    for (const char *name : {"VersionTable", "RevisionTable", "RepairTable", "Session", "User",
                             "Journal", "PrimaryData", "Client"}) {
        if (isListed(tables, QLatin1String(name)))
            return true;
    }
    return false;
}

UpgradeDatabase::StoredLayout UpgradeDatabase::readLayout(QSqlDatabase &database)
{
    StoredLayout layout;
    const QStringList tables = database.tables(QSql::Tables);
    layout.hasVersionTable = isListed(tables, QStringLiteral("VersionTable"));
    if (layout.hasVersionTable)
        layout.version = readInt(database, QStringLiteral("SELECT Version FROM VersionTable"));
    layout.hasRevisionTable = isListed(tables, QStringLiteral("RevisionTable"));
    if (layout.hasRevisionTable)
        layout.revision = readInt(database, QStringLiteral("SELECT Revision FROM RevisionTable"));
    return layout;
}

UpgradeDatabase::UpgradeState UpgradeDatabase::stateOf(int version, int revision)
{
    if (version < kCurrentVersion)
        return FullUpgrade;
    if (version > kCurrentVersion)
        return NewerDatabase;
    return revision > 7 ? NoUpgrade : RevisionUpgrade;
}

std::tuple<UpgradeDatabase::UpgradeState, int, int>
UpgradeDatabase::needsUpgrade(QSqlDatabase &database)
{
    const QStringList tables = database.tables(QSql::Tables);
    const StoredLayout stored = readLayout(database);
    int version = stored.hasVersionTable ? stored.version : kCurrentVersion;
    int revision = stored.revision;
    Ky::debug() << "Version=" << version;

    // A newer program's file is only read: its layout is not ours to change.
    if (version > kCurrentVersion)
        return {NewerDatabase, version, revision};
    // An older layout is converted from its untouched original, and another
    // program's file is not ours at all: neither is written, nor is any file
    // on a read-only connection. What is missing reads as the steps below
    // would write it.
    const bool readOnly =
        database.connectOptions().contains(QLatin1String("QSQLITE_OPEN_READONLY"));
    if (version < kCurrentVersion || readOnly || (!tables.isEmpty() && !holdsOurTables(tables))) {
        if (!stored.hasRevisionTable)
            revision = kCurrentRevision;
        return {stateOf(version, revision), version, revision};
    }

    if (!database.transaction()) {
        Ky::warn() << kSignature << "Error starting the layout check" << database.lastError().text()
                   << "\nignored";
    }
    if (!stored.hasVersionTable) {
        createBookkeeping(database, QStringLiteral("VersionTable"), QStringLiteral("Version"),
                          version, "Error creating Version table",
                          "Error creating Version field in Version table");
    }

    // A missing RevisionTable counts as revision 0 for the oldest repairs
    // and is then created with the current revision, which ends them; a
    // stored revision stays for the revision upgrade, so the record of the
    // repairs is what keeps them from running twice.
    const bool alreadyRepaired =
        stored.hasRevisionTable && repairsRecorded(database, tables, revision);
    bool repaired = false;
    if (!alreadyRepaired && version == kCurrentVersion && revision <= 1) {
        repairOldestRevision(database, tables);
        repaired = true;
    }
    if (!stored.hasRevisionTable) {
        revision = kCurrentRevision;
        createBookkeeping(database, QStringLiteral("RevisionTable"), QStringLiteral("Revision"),
                          revision, "Error creating Revision table",
                          "Error creating Revision field in RevisionTable table");
    }
    if (!alreadyRepaired && version == kCurrentVersion && revision <= 6) {
        repairRevision(database, tables, revision);
        repaired = true;
    }
    if (!alreadyRepaired && revision < 7) {
        runStatement(
            database,
            QStringLiteral(
                "update session set sensortypecode = 4 where sensortypecode = 2 and pulse is null"),
            "Error updating SensorTypeCode");
        repaired = true;
    }
    if (repaired && stored.hasRevisionTable)
        recordRepairs(database, tables, revision);

    if (!database.commit()) {
        Ky::warn() << kSignature << "Error ending the layout check" << database.lastError().text()
                   << "\nignored";
        database.rollback();
    }
    return {stateOf(version, revision), version, revision};
}

QString UpgradeDatabase::convertedPath(const QString &path)
{
    if (path.endsWith(kDatabaseSuffix))
        return path.chopped(kDatabaseSuffix.size()) + QStringLiteral(".new");
    return path + QStringLiteral(".new");
}

QString UpgradeDatabase::archivePath(const QString &path)
{
    if (path.endsWith(kDatabaseSuffix))
        return path.chopped(kDatabaseSuffix.size()) + QStringLiteral(".Archive");
    return path + QStringLiteral(".Archive");
}

void UpgradeDatabase::logTenth(int done, int total, const char *what)
{
    if (total <= 0 || done <= 0)
        return;
    const qint64 tenth = qint64(done) * 10 / total;
    if (tenth != qint64(done - 1) * 10 / total)
        Ky::debug() << what << tenth * 10 << "%";
}
