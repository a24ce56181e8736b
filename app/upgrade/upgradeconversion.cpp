// The conversion thread: the ladder of legacy layouts, the users and the
// sessions of the new file.
#include "upgradedatabase.h"

#include "clienttable.h"
#include "journaltable.h"
#include "kylog.h"
#include "legacyrowstatements.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "samplebound.h"
#include "session.h"
#include "sessiontag.h"
#include "sessionvalues.h"
#include "upgradehost.h"
#include "usersettings.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <unistd.h>

namespace {

const QString kDriver = QStringLiteral("QSQLITE");
// Versions below this climb the ladder on a working copy, this version itself is opened read-only,
// and accepted higher versions only have their version numbers raised in place.
constexpr int kLatestLegacyVersion = 10;
// Compared with Client.DateUpdated in repairGender: only rows updated after this value take part
// in the swap of 0 and 1.
constexpr qint64 kGenderThreshold = 1304900000;
// Far beyond any real number of users sharing a name and an e-mail.
constexpr int kMaxRenames = 1000;
// SQLite's primary result code for a violated constraint. Extended codes keep it in their low
// byte, so callers mask with 0xff before comparing.
constexpr int kConstraintViolation = 19;

// The columns of the legacy session table, in order, with RealIBI under its
// later name.
const char *const kPrimaryColumns[][2] = {
    {"TestRecID", "INTEGER PRIMARY KEY AUTOINCREMENT"},
    {"ClientRecID", "INTEGER NOT NULL"},
    {"DateCreated", "INTEGER"},
    {"LastModified", "INTEGER"},
    {"Title", "TEXT"},
    {"Comment", "TEXT"},
    {"CoreModuleVersion", "TEXT"},
    {"SensorVersion", "TEXT"},
    {"ChallengeLevel", "INTEGER"},
    {"PulseStartTime", "INTEGER"},
    {"PulseEndTime", "INTEGER"},
    {"IBIStartTime", "INTEGER"},
    {"IBIEndTime", "INTEGER"},
    {"ZoneEPStartTime", "INTEGER"},
    {"ZoneEPEndTime", "INTEGER"},
    {"PulseIntervalTime", "FLOAT"},
    {"IBIIntervalTime", "FLOAT"},
    {"EntrainmentIntervalTime", "FLOAT"},
    {"Pulse", "BLOB"},
    {"SampledIBI", "BLOB"},
    {"ArtifactFlag", "BLOB"},
    {"AccumZoneScore", "BLOB"},
    {"ZoneScore", "BLOB"},
    {"EntrainmentParameter", "BLOB"},
    {"PctMedium", "FLOAT(4)"},
    {"PctHigh", "FLOAT(4)"},
    {"Free2", "BLOB"},
    {"Free3", "BLOB"},
    {"Endian", "INTEGER"},
};

// The oldest Client layout, without its unique constraint, so that the copy
// keeps every row.
const QString kClientTemp = QStringLiteral(
    "CREATE TABLE ClientTemp (ClientRecID INTEGER PRIMARY KEY, FirstName TEXT, LastName TEXT, "
    "DOB INTEGER, Sex INTEGER, Settings BLOB, DateCreated INTEGER, DateUpdated INTEGER, "
    "DefaultChallengeLevel INTEGER, Email TEXT, Password TEXT, ClientGroupId TEXT, "
    "TimeCorrection FLOAT(0), BRecent INTEGER)");

// Lists the bound values for an error message, without their placeholder names. A blob appears by
// size only, so a 4096-byte series is logged as <4096 bytes> rather than flooding the log with its
// content.
QString boundValues(const QSqlQuery &query)
{
    QStringList values;
    const QVariantList bound = query.boundValues().values();
    for (const QVariant &value : bound) {
        values << (value.type() == QVariant::ByteArray
                       ? QStringLiteral("<%1 bytes>").arg(value.toByteArray().size())
                       : value.toString());
    }
    return values.join(QStringLiteral(", "));
}

// The working copy and the new file are worthless until the run has ended
// well, so neither needs a journal on disk or a sync per transaction; the
// journal in memory still lets a row be rolled back.
bool fastWrites(QSqlDatabase &database)
{
    // SQLite refuses to change the synchronous setting inside a transaction, so this has to run
    // after the connection opens and before transaction() is called on it.
    QSqlQuery pragma(database);
    return pragma.exec(QStringLiteral("PRAGMA journal_mode = MEMORY")) &&
           pragma.exec(QStringLiteral("PRAGMA synchronous = OFF"));
}

bool syncToDisk(const QString &path)
{
    // ReadWrite opens the existing file without truncating it, where WriteOnly alone would empty
    // it. The sync needs a valid descriptor, so a failed open counts as a failed sync.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && ::fsync(file.handle()) == 0;
}

// Runs the statements of one ladder step; the message names the failed one.
struct Step
{
    // Both members are raw pointers that Step does not own. Text built at run time must stay alive
    // in a named variable until the step has been executed.
    const char *statement;
    const char *message;
};

} // namespace

// Prepares a run without converting anything: it names the two connections, reads the cloud
// setting once for use with each user, clears files of an earlier run and counts the legacy
// sessions. The count is only needed for progress and the closing tally, so a file that cannot be
// opened or counted is no error here.
UpgradeDatabase::UpgradeDatabase(UpgradeHost *host, int version, UpgradeRun *dialog)
    : m_dialog(dialog)
    , m_host(host)
    , m_version(version)
    , m_path(host ? host->upgradePath() : QString())
{
    dialog->newName = QStringLiteral("newDB");
    dialog->oldName = QStringLiteral("oldDB");
    if (PreferencesModel *settings = UserSettings::store())
        m_alwaysPromptCloud = settings->get(PrefStrings::ALWAYS_PROMPT_NUBETA).toBool();
    // Done before the database is opened, so that a half-written result of an earlier run is gone
    // even if run() is never called.
    removeLeftovers();
    {
        // The inner braces end the life of the query and then of the connection handle. Qt wants
        // no handle or query left on a connection when removeDatabase is called, and run()
        // registers the same name again later.
        QSqlDatabase old = QSqlDatabase::addDatabase(kDriver, dialog->oldName);
        old.setDatabaseName(m_path);
        old.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (old.open()) {
            QSqlQuery count(old);
            if (count.exec(QStringLiteral("select count(*) from PrimaryData")) && count.next())
                m_total = count.value(0).toInt();
        }
        old.close();
    }
    QSqlDatabase::removeDatabase(dialog->oldName);
}

UpgradeDatabase::~UpgradeDatabase() = default;

// The name is built on the converted name, so the working copy lies beside the new file and can be
// confused neither with it nor with the original.
QString UpgradeDatabase::workingPath(const QString &path)
{
    return convertedPath(path) + QStringLiteral(".work");
}

void UpgradeDatabase::removeLeftovers() const
{
    // The names to delete are derived from the .kydb ending. For any other name they would not
    // differ from the database itself, and the removal would delete the user's data.
    if (!m_path.endsWith(QLatin1String(".kydb")))
        return;
    QFile::remove(convertedPath(m_path));
    QFile::remove(workingPath(m_path));
}

bool UpgradeDatabase::cancelled() const
{
    // The flag belongs to the dialog and is read atomically, so it can be set from another thread
    // while the conversion is working.
    return m_dialog->cancelFlag.load();
}

// Tells the caller whether to stop and, the first time, records the cancel as the outcome. An
// outcome that is already set stays, so a failure noted earlier is not turned into a cancel.
bool UpgradeDatabase::stopIfCancelled()
{
    if (!cancelled())
        return false;
    if (m_outcome == NotRun) {
        Ky::debug() << "User cancelled";
        m_outcome = Cancelled;
        m_reason = tr("User cancelled");
    }
    return true;
}

void UpgradeDatabase::fail(const QString &reason)
{
    // The first reason wins. That lets run() finish with a general message: after a cancel or a
    // more exact failure this call changes nothing.
    if (m_outcome == NotRun) {
        m_outcome = Failed;
        m_reason = reason;
    }
}

// Runs one statement that needs no bound values. The line number comes from the caller's __LINE__,
// so the log points to the place of the call and not to this helper.
bool UpgradeDatabase::executeCommand(int line, QSqlDatabase *database, const QString &statement)
{
    QSqlQuery query(*database);
    if (query.prepare(statement) && query.exec()) {
        // Finishing releases the statement at once, so it cannot stay active on the connection and
        // get in the way of a later schema change or commit.
        query.finish();
        return true;
    }
    Ky::error() << "SQL command failed (line:" << line << ")" << statement
                << query.lastError().text();
    query.finish();
    return false;
}

// Executes a query its caller has prepared and bound, and logs the values along with the failure.
// The error argument is written only on failure; after a success it keeps its old value, so
// callers must look at the return value first.
bool UpgradeDatabase::tryExec(QSqlQuery *query, QString description, int line, int *error)
{
    if (query->exec())
        return true;
    const QSqlError failure = query->lastError();
    Ky::error() << description << query->lastQuery() << failure.text() << boundValues(*query)
                << "Line:" << line << failure.nativeErrorCode();
    // The driver hands the code over as text. A text that is no number becomes 0, which matches no
    // constraint violation.
    if (error)
        *error = failure.nativeErrorCode().toInt();
    return false;
}

// Sorts the file by version first: refused, raised in place, or converted. A conversion runs the
// ladder if needed, builds the new file, syncs it and makes room for the archive. Each way out
// leaves m_outcome set, and the new file survives only when all of it succeeded.
void UpgradeDatabase::run()
{
    // The constructor has cleaned up already, but files may have appeared since. QFile::copy does
    // not overwrite, so a working copy left in place would make the copy below fail.
    removeLeftovers();
    if (!m_path.endsWith(QLatin1String(".kydb"))) {
        // The new and archive names would not differ from the file itself.
        Ky::error() << "Database name does not end in .kydb, not converted:" << m_path;
        m_outcome = Refused;
        m_reason = tr("Only files whose names end in .kydb can be converted.");
        return;
    }
    if (m_version == 3) {
        Ky::error() << "Invalid Database Version 3, exiting";
        m_outcome = Refused;
        m_reason = tr("Database version 3 is not supported.");
        return;
    }
    if (m_version > kCurrentVersion) {
        Ky::error() << "Invalid database version " << m_version
                    << " exiting.\nMust upgrade to use this data";
        m_outcome = Refused;
        m_reason = tr("The database was written by a newer version of Kyrona (version %1).")
                       .arg(m_version);
        return;
    }
    if (m_version == 5) {
        Ky::error() << "Unsupported database version 5 exiting.";
        m_outcome = Refused;
        m_reason = tr("Database version 5 is not supported.");
        return;
    }
    // Versions 3 and 5 and those above the current one have returned by now. What is left above 10
    // differs only in its version numbers and needs no new file.
    if (m_version > kLatestLegacyVersion) {
        if (raiseInPlace())
            m_outcome = RaisedInPlace;
        return;
    }

    // The ladder changes the layout on a private copy; a file already at the
    // last legacy layout is only read.
    const bool needsLadder = m_version < kLatestLegacyVersion;
    // With a file version of 7 the path is copied to the working name and the ladder changes that
    // copy; with 10 no copy is made and the original itself is opened read-only.
    const QString work = workingPath(m_path);
    const QString target = convertedPath(m_path);
    if (needsLadder && !QFile::copy(m_path, work)) {
        Ky::error() << "Error copying the database for its conversion" << work;
        fail(tr("The database could not be copied for its conversion."));
        return;
    }
    bool ok = false;
    {
        // The block bounds the life of both connection handles. They are closed before the working
        // copy is removed and before the target is synced and perhaps deleted.
        QSqlDatabase legacy = QSqlDatabase::addDatabase(kDriver, m_dialog->oldName);
        legacy.setDatabaseName(needsLadder ? work : m_path);
        if (!needsLadder)
            legacy.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        legacy.open();
        // Each user's rows are read apart from the others': a cache that
        // keeps the table's own pages from one user to the next reads each
        // of them from the file once. The pages are read through a mapping
        // of the file rather than a call per page; only this connection
        // touches the file while the run lasts.
        QSqlQuery(legacy).exec(QStringLiteral("PRAGMA cache_size = -16384"));
        // The mapping limit is 1 GiB. SQLite reads pages beyond a mapping limit in the ordinary
        // way, so a larger file still works. The negative cache size above counts KiB and stands
        // for 16 MiB.
        QSqlQuery(legacy).exec(QStringLiteral("PRAGMA mmap_size = 1073741824"));
        QSqlDatabase converted = QSqlDatabase::addDatabase(kDriver, m_dialog->newName);
        converted.setDatabaseName(target);
        ok = !needsLadder || (fastWrites(legacy) && ladder(legacy));
        if (ok) {
            // The new file is first created here, after the ladder has succeeded, so a failed
            // ladder leaves no target behind.
            if (!converted.open() || !fastWrites(converted)) {
                Ky::error() << "Error opening the new database" << converted.lastError().text();
                fail(tr("The new database could not be created."));
                ok = false;
            } else {
                ok = buildNewFile(legacy, converted);
            }
        }
        converted.close();
        legacy.close();
    }
    // Runs on success and failure alike. Without a ladder there is no such file, and the failed
    // removal has no effect.
    QFile::remove(work);
    // Written without syncing: the file is made durable once, whole, before
    // it may take the database's name.
    if (ok && !syncToDisk(target)) {
        Ky::error() << "Error writing the new database to disk" << target;
        ok = false;
    }
    // A cancel comes through here too: the unfinished file is deleted, and fail() leaves the
    // recorded Cancelled outcome as it is.
    if (!ok) {
        QFile::remove(target);
        fail(tr("A step of the conversion failed; see the log."));
        return;
    }

    // The controller keeps the original under the archive name: an earlier
    // archive moves to the first free numbered name.
    const QString archive = archivePath(m_path);
    // QFile::rename does not overwrite, so a taken name makes it fail and the loop tries the next
    // number. If the archive name with 1 added exists, the earlier archive gets the one with 2.
    // The loop ends as soon as the archive name itself is free.
    for (int n = 1; QFileInfo::exists(archive) && n <= kMaxRenames; ++n)
        QFile::rename(archive, archive + QString::number(n));
    m_outcome = Converted;
}

// Writes to the user's own database, unlike the conversion, which works on a copy or reads only.
// Both numbers change in one transaction, so the file cannot end up with the new version and the
// old revision.
bool UpgradeDatabase::raiseInPlace()
{
    bool ok = false;
    {
        QSqlDatabase legacy = QSqlDatabase::addDatabase(kDriver, m_dialog->oldName);
        legacy.setDatabaseName(m_path);
        if (legacy.open() && legacy.transaction()) {
            ok = executeCommand(__LINE__, &legacy,
                                QStringLiteral("update VersionTable set Version = ") +
                                    QString::number(kCurrentVersion)) &&
                 executeCommand(__LINE__, &legacy,
                                QStringLiteral("update RevisionTable set Revision = ") +
                                    QString::number(kCurrentRevision));
            // The comma expression rolls back and then yields false, so a failed update leaves
            // both numbers as they were.
            ok = ok ? legacy.commit() : (legacy.rollback(), false);
        }
        legacy.close();
    }
    if (!ok)
        fail(tr("The database's version could not be raised."));
    return ok;
}

// Brings the working copy to the last legacy layout. Each rung is guarded by the file's version,
// so a run starts at the first rung the file lacks: version 7 gets the ky2 columns and
// PowerSpectrum, version 0 also everything before them. SQLite's schema changes are transactional,
// so one transaction covers the whole ladder.
bool UpgradeDatabase::ladder(QSqlDatabase &legacy)
{
    // A cancel is seen before each statement.
    auto steps = [this, &legacy](std::initializer_list<Step> list) {
        for (const Step &step : list) {
            if (stopIfCancelled())
                return false;
            QSqlQuery query(legacy);
            if (!query.exec(QString::fromLatin1(step.statement))) {
                Ky::error() << step.message << query.lastError().text() << step.statement;
                return false;
            }
        }
        return true;
    };
    if (!legacy.transaction()) {
        Ky::error() << "Error starting the conversion" << legacy.lastError().text();
        return false;
    }
    // Where a run stopped shows in the debug log; a cancelled run goes no
    // further.
    auto reached = [this](const char *step) {
        if (stopIfCancelled())
            return false;
        Ky::debug() << "Legacy conversion step:" << step;
        return true;
    };
    bool ok = true;
    if (ok && m_version < 1 && reached("Client copy")) {
        QSqlQuery create(legacy);
        if (!create.exec(kClientTemp)) {
            Ky::error() << "Error creating Temporary Client table" << create.lastError().text();
            ok = false;
        }
        // The copy uses select * and therefore matches columns by position: the column order of
        // kClientTemp must stay that of the old Client table. The old table has to be dropped
        // before the copy can take its name.
        ok = ok && steps({{"insert into ClientTemp select * from Client",
                           "Error transferring Client data to Temporary Client table"},
                          {"drop table Client", "Error deleting Client table"},
                          {"alter table ClientTemp rename to Client",
                           "Error renaming ClientTemp table to Client"}});
    }
    // Levels in these files count one lower than in later layouts, so a stored 0 becomes 1 and a 3
    // becomes 4. The users' defaults and the sessions must move together. The version guard keeps
    // the shift from being applied to later files.
    if (ok && m_version < 2 && reached("challenge levels")) {
        ok = steps({{"update Client set DefaultChallengeLevel = DefaultChallengeLevel + 1",
                     "Error updating Client"},
                    {"update PrimaryData set ChallengeLevel = ChallengeLevel + 1",
                     "Error updating PrimaryData"}});
    }
    // Rebuilds the table to rename one column, with all three lists made from kPrimaryColumns in a
    // single loop so that they stay in step.
    if (ok && m_version < 4 && reached("SampledIBI rebuild")) {
        QStringList declared;
        QStringList names;
        QStringList sources;
        for (const auto &column : kPrimaryColumns) {
            declared << QString::fromLatin1(column[0]) + QLatin1Char(' ') +
                            QString::fromLatin1(column[1]);
            names << QString::fromLatin1(column[0]);
            // Only the source name differs: the insert writes SampledIBI and the select reads
            // RealIBI at the same position, while each other column is copied under its own name.
            sources << (names.last() == QLatin1String("SampledIBI") ? QStringLiteral("RealIBI")
                                                                    : names.last());
        }
        // The two byte arrays are named variables because Step keeps only their pointers;
        // temporaries would be gone before the statements run.
        const QByteArray create =
            QStringLiteral("create table PrimaryTemp (%1)").arg(declared.join(", ")).toUtf8();
        const QByteArray copy = QStringLiteral("insert into PrimaryTemp (%1) select %2 from "
                                               "PrimaryData")
                                    .arg(names.join(", "), sources.join(", "))
                                    .toUtf8();
        ok = steps({{create.constData(), "Error creating Temporary Primary table"},
                    {copy.constData(), "Error transferring PrimaryData to Temporary PrimaryData "
                                       "table"},
                    {"alter table PrimaryData rename to OldPrimaryData",
                     "Error deleting PrimaryTemp table"},
                    {"alter table PrimaryTemp rename to PrimaryData",
                     "Error renaming PrimaryTemp table to PrimaryData "}});
        // A drop that fails does not stop the run. The leftover table exists only in the working
        // copy, which is deleted at the end, and the later steps read PrimaryData.
        if (ok && !steps({{"drop table OldPrimaryData", "Failed to delete table OldPrimaryData"}}))
            ok = true;
    }
    if (ok && m_version < 7 && reached("tags")) {
        QSqlQuery add(legacy);
        if (!add.exec(QStringLiteral("alter Table PrimaryData add column Tags TEXT")))
            Ky::error() << "Error updating PrimayTable" << add.lastError().text();
        else
            ok = convertTags(legacy);
    }
    if (ok && m_version < 8 && reached("ky2 columns")) {
        ok = steps(
            {{"alter table PrimaryData add column ky2StartTime INT",
              "Error adding ky2StartTime Column\n"},
             {"alter table PrimaryData add column ky2DevID TEXT", "Error adding ky2DevID Column\n"},
             {"alter table PrimaryData add column ky2FWVer TEXT",
              "Error adding column ky2FWVer\n"}});
        if (ok)
            Ky::info() << "Added 3 columns to PrimaryTable: ky2StartTime, ky2FWVer, ky2DevID";
    }
    // Applies to version 8 alone: neither older nor newer files have their values swapped.
    if (ok && m_version == 8 && reached("gender repair"))
        ok = repairGender(legacy);
    // A failure here is only logged and the ladder goes on, unlike most of the earlier rungs.
    if (ok && m_version < 10 && reached("PowerSpectrum")) {
        QSqlQuery add(legacy);
        if (!add.exec(QStringLiteral("alter table PrimaryData add column PowerSpectrum BLOB")))
            Ky::debug() << "Error adding PowerSpectrum Column\n" << add.lastError().text();
    }
    // Looks at the flag once more, because a cancel seen by reached() skips rungs without clearing
    // ok. Without this check a partly converted copy would be committed.
    if (!ok || stopIfCancelled()) {
        legacy.rollback();
        return false;
    }
    if (!legacy.commit()) {
        Ky::error() << "Error ending the conversion's ladder" << legacy.lastError().text();
        legacy.rollback();
        return false;
    }
    return true;
}

// Gathers the rows of the old tags table into one text per session, stored in PrimaryData.Tags.
// The column must have been added before. The rows come sorted by session, so a change of the
// session number means that the collected group is complete.
bool UpgradeDatabase::convertTags(QSqlDatabase &legacy)
{
    Ky::info() << "converting beta tags table to primaryData tags column";
    QSqlQuery read(legacy);
    if (!read.exec(QStringLiteral(
            "select TestRecId, MSecs, TagName, Note from TagsTable order by TestRecId, MSecs")))
        return true; // a file without tags
    qint64 current = 0;
    QList<SessionTag> tags;
    // Writes the collected group to the session in current and empties the list for the next one.
    // The list is kept when the update fails, but then the whole conversion ends.
    auto write = [&]() {
        QSqlQuery update(legacy);
        update.prepare(QStringLiteral("update PrimaryData set Tags = ? where TestRecID = ?"));
        update.addBindValue(SessionTag::convertToString(tags));
        update.addBindValue(current);
        if (!update.exec()) {
            Ky::error() << "Error setting version 7 tags " << update.lastError().text()
                        << update.lastQuery();
            return false;
        }
        tags.clear();
        return true;
    };
    while (read.next()) {
        if (stopIfCancelled())
            return false;
        const qint64 session = read.value(0).toLongLong();
        // The group is written before current moves on. On the very first row the list is empty,
        // so the starting value 0 is never written as a session number.
        if (session != current && !tags.isEmpty() && !write())
            return false;
        SessionTag tag;
        // The old table holds milliseconds and the tag takes seconds: 1500 becomes 1.5.
        tag.time = read.value(1).toLongLong() * 0.001;
        tag.title = read.value(2).toString();
        tag.note = read.value(3).toString();
        tags.append(tag);
        current = session;
    }
    // The loop writes a group only when the next session begins, so the last group still has to be
    // written here.
    return tags.isEmpty() || write();
}

// Exchanges 0 and 1 in Client.Sex for rows updated after the threshold, with 2 as a parking value.
// A 1 goes to 2 and ends as 0, while a 0 goes to 1. Without the detour the second update would
// also catch the rows changed by the first and all would end up alike.
bool UpgradeDatabase::repairGender(QSqlDatabase &legacy)
{
    struct Swap
    {
        int from;
        int to;
        const char *message;
        const char *failure;
    };
    // The order is fixed: the ones must be parked as 2 before the zeros become 1.
    const Swap swaps[] = {
        {1, 2, "Warning: swapped 0 and 1 values as necessary for Gender (1->0):",
         "Error repairing Client gender row(step1)"},
        {0, 1, "Warning: swapped 0 and 1 values as necessary for Gender (0->1):",
         "Error repairing Client gender row(step2)"},
    };
    for (const Swap &swap : swaps) {
        QSqlQuery count(legacy);
        count.prepare(
            QStringLiteral("select count(*) from Client where Sex = ? and DateUpdated > ?"));
        count.addBindValue(swap.from);
        count.addBindValue(kGenderThreshold);
        if (!count.exec() || !count.next()) {
            Ky::error() << swap.failure << count.lastError().text();
            return false;
        }
        const int rows = count.value(0).toInt();
        // Nothing to change is no error; skipping the update also keeps the warning about swapped
        // values out of the log.
        if (rows == 0)
            continue;
        QSqlQuery update(legacy);
        update.prepare(
            QStringLiteral("update Client set Sex = ? where Sex = ? and DateUpdated > ?"));
        update.addBindValue(swap.to);
        update.addBindValue(swap.from);
        update.addBindValue(kGenderThreshold);
        if (!update.exec()) {
            Ky::error() << swap.failure << update.lastError().text();
            return false;
        }
        Ky::info() << swap.message << rows << "records";
    }
    QSqlQuery last(legacy);
    // Brings the parked rows to their final value and so must come after both swaps.
    if (!last.exec(QStringLiteral("update Client set sex=0 where sex=2"))) {
        Ky::error() << "Error repairing Client gender row(step3)\n" << last.lastError().text();
        return false;
    }
    return true;
}

// Creates the tables, then converts the users, then the sessions. The order is needed because the
// sessions are looked up through the User rows just inserted; these are visible before the commit
// since the same connection reads them.
bool UpgradeDatabase::buildNewFile(QSqlDatabase &legacy, QSqlDatabase &target)
{
    // The new file is complete or empty: one transaction holds it all.
    if (!target.transaction()) {
        Ky::error() << "Error starting the new database" << target.lastError().text();
        return false;
    }
    // The index statement comes after the one for its table, as SQLite cannot index a table that
    // does not exist yet.
    const QString statements[] = {
        JournalTable::createTableStatement(),
        QStringLiteral("Create table VersionTable (Version INTEGER)"),
        QStringLiteral("Create table RevisionTable (Revision INTEGER)"),
        ClientTable::createTableStatement(),
        PrimaryTable::createTableStatement(),
        PrimaryTable::createIndexStatement(),
    };
    bool ok = true;
    for (const QString &statement : statements) {
        if (stopIfCancelled() || !executeCommand(__LINE__, &target, statement)) {
            ok = false;
            break;
        }
    }
    ok = ok && convertUsers(legacy, target);
    if (ok && m_dialog && m_dialog->owner) {
        // The pointer is copied so that the queued lambda does not capture this: it may run after
        // this object has gone. The owner as context makes Qt run it in the owner's thread and
        // drop it if the owner is destroyed first.
        UpgradeHost *host = m_host;
        QMetaObject::invokeMethod(
            m_dialog->owner.data(),
            [host]() {
                if (PreferencesModel *settings = UserSettings::store())
                    settings->remove(PrefStrings::MAIN_WINDOW_SIZE);
                if (host)
                    host->resetLayoutAfterConversion();
            },
            Qt::QueuedConnection);
    }
    ok = ok && convertSessions(legacy, target);
    if (ok) {
        executeCommand(
            __LINE__, &target,
            QStringLiteral("insert into VersionTable (Version) values (%1)").arg(kCurrentVersion));
        executeCommand(__LINE__, &target,
                       QStringLiteral("insert into RevisionTable (Revision) values (%1)")
                           .arg(kCurrentRevision));
        if (!target.commit()) {
            Ky::error() << "Error writing the new database" << target.lastError().text();
            ok = false;
        }
    }
    if (!ok)
        target.rollback();
    return ok;
}

// Copies each Client row into the new User table under a fresh id. A user that cannot be inserted
// is counted and skipped and does not fail the run; only a cancel or an unreadable Client table
// returns false.
bool UpgradeDatabase::convertUsers(QSqlDatabase &legacy, QSqlDatabase &target)
{
    QSqlQuery clients(legacy);
    clients.prepare(QStringLiteral("Select * from client"));
    if (!tryExec(&clients, QStringLiteral("Get Client recid"), __LINE__))
        return false;
    QSqlQuery insert(target);
    // Prepared once and executed per user. Values stay bound between executions, so each pass must
    // bind every placeholder anew or a user would inherit a value from the one before.
    insert.prepare(QStringLiteral(
        "insert into User (UserUuid, FirstName, LastName, DOB, Sex, Settings, DateCreated, "
        "DateUpdated, DefaultChallengeLevel, Email, Password, BRecent, ClientRecID) values "
        "(:UserUuid, :FirstName, :LastName, :DOB, :Sex, :Settings, :DateCreated, :DateUpdated, "
        ":DefaultChallengeLevel, :Email, :Password, :BRecent, :ClientRecID)"));
    while (clients.next()) {
        if (stopIfCancelled())
            return false;
        const QSqlRecord row = clients.record();
        const QString firstName = row.value(QStringLiteral("FirstName")).toString();
        const QString lastName = row.value(QStringLiteral("LastName")).toString();
        QString settingsText =
            QString::fromUtf8(row.value(QStringLiteral("Settings")).toByteArray());
        // Empty text is not reported as a problem. Unreadable text is cleared after the report and
        // from there takes the same path as empty text.
        if (!settingsText.isEmpty() && !QDomDocument().setContent(settingsText)) {
            // The reader would report this with a box, which only the GUI
            // thread may show: the dialog shows it once the run is over.
            Ky::warn() << "Unreadable settings of a legacy user, defaults used";
            m_tally.problems
                << tr("The settings of %1 %2 could not be read; the defaults are used.")
                       .arg(firstName, lastName);
            settingsText.clear();
        }
        UserClass user;
        UserClass::fromXmlString(settingsText, &user);

        int dob = row.value(QStringLiteral("DOB")).toInt();
        // These two dates are stored as 0, while another value such as 19850312 is kept. A missing
        // date also gives 0, through toInt().
        if (dob == 19700101 || dob == 20000101)
            dob = 0;
        // The same id goes into the row and into m_cloudPasswords, which is what ties a password
        // to its user later on.
        const UserId id = UserId::temporaryUserId();
        insert.bindValue(QStringLiteral(":UserUuid"), id.toString());
        insert.bindValue(QStringLiteral(":FirstName"), firstName);
        insert.bindValue(QStringLiteral(":LastName"), lastName);
        insert.bindValue(QStringLiteral(":DOB"), dob);
        insert.bindValue(QStringLiteral(":Sex"), row.value(QStringLiteral("Sex")));
        // Every converted user is offered the cloud, where the setting asks
        // for the offer.
        insert.bindValue(QStringLiteral(":Settings"),
                         UserClass::toXmlString(user, m_alwaysPromptCloud));
        // These columns are copied unchanged. Each name serves both as the legacy column and, with
        // a colon in front, as the placeholder, so the two must be spelled alike.
        for (const char *column : {"DateCreated", "DateUpdated", "DefaultChallengeLevel", "Email",
                                   "BRecent", "ClientRecID"}) {
            const QString name = QString::fromLatin1(column);
            insert.bindValue(QLatin1Char(':') + name, row.value(name));
        }
        // The legacy password is never carried into the new file: once the
        // run has succeeded it goes into the credential store, for the log-in.
        insert.bindValue(QStringLiteral(":Password"), QVariant(QVariant::String));

        int error = 0;
        bool inserted = tryExec(&insert, QStringLiteral("Create User record"), __LINE__, &error);
        // Repeats the insert only for a constraint violation; an extended code such as 2067 gives
        // 19 after the mask. The number is always added to the original name, so Ann becomes Ann-1
        // and then Ann-2, not Ann-1-2. Other errors end the loop at once, since a new name would
        // not help.
        for (int n = 1; !inserted && (error & 0xff) == kConstraintViolation && n <= kMaxRenames;
             ++n) {
            Ky::debug() << "renaming the user to prevent a duplicate";
            insert.bindValue(QStringLiteral(":FirstName"),
                             firstName + QLatin1Char('-') + QString::number(n));
            inserted = tryExec(&insert, QStringLiteral("Create User record"), __LINE__, &error);
        }
        // The column holds the password bytes as hexadecimal digits; bytes
        // that are no text could never be sent at a log-in.
        const QByteArray passwordBytes =
            QByteArray::fromHex(row.value(QStringLiteral("Password")).toString().toLatin1());
        // Bytes that are no valid UTF-8 decode to replacement characters, which encode back to
        // different bytes. The comparison below therefore fails for them: FF would come back as EF
        // BF BD. The digits 6869 give hi and pass.
        const QString password = QString::fromUtf8(passwordBytes);
        if (inserted && !password.isEmpty() && password.toUtf8() == passwordBytes)
            m_cloudPasswords.append({id, password});
        if (!inserted) {
            ++m_tally.usersNotInserted;
            Ky::warn() << "Legacy user not converted, its sessions stay behind:"
                       << row.value(QStringLiteral("ClientRecID")).toInt();
        }
    }
    return true;
}

// Reports the oversized sessions first, then walks through the converted users and hands each of
// their remaining rows to processOneSession. Sessions whose user did not make it into the new file
// are not visited and show up as orphans in the tally.
bool UpgradeDatabase::convertSessions(QSqlDatabase &legacy, QSqlDatabase &target)
{
    // The table object stands on the new file, which has its Session table
    // already: the legacy file is never written here.
    PrimaryTable table(&target, nullptr);
    // One Session object serves all rows of the run and is handed to processOneSession again for
    // each of them.
    Session session(&target, &table);
    m_rowStatements = std::make_unique<RowStatements>(target);
    // Gone before the connection is: the dialog removes it once the run ends.
    const auto dropStatements = qScopeGuard([this]() { m_rowStatements.reset(); });
    QSqlQuery users(target);
    users.prepare(QStringLiteral("select clientRecId, UserUuid from user"));
    if (!tryExec(&users, QStringLiteral("Get User Id's"), __LINE__))
        return false;
    // A row whose sample columns hold more than any recording is left out
    // unread and named to the user: its series would fill the memory.
    const SampleBound bound(SampleBound::Layout::Legacy,
                            legacy.record(QStringLiteral("PrimaryData")));
    QSqlQuery oversized(legacy);
    // Forward-only results are not cached by Qt, which keeps memory flat however many rows are
    // returned.
    oversized.setForwardOnly(true);
    if (!oversized.exec(QStringLiteral("select TestRecID, IBIStartTime, ") + bound.sizes() +
                        QStringLiteral(" from PrimaryData where ") + bound.exceeded())) {
        Ky::error() << "Error sizing the legacy sessions" << oversized.lastError().text();
        return false;
    }
    while (oversized.next()) {
        // Columns 0 and 1 are the record number and the start time; the sizes follow, which is why
        // over() is told to begin at column 2.
        const QString name = QLatin1Char('#') + oversized.value(0).toString();
        m_tally.problems << SampleBound::refusal(SampleBound::Purpose::Convert,
                                                 SessionStore::columnInt64(oversized.value(1)),
                                                 name, bound.over(oversized, 2, name));
        ++m_tally.oversizedSessions;
        // Counted as handled, so that these rows are not reported a second time as orphans at the
        // end.
        ++m_progressCount;
    }
    oversized.finish();

    bool stopped = cancelled();
    // A query per user over the whole table would read every page of its
    // rows again for each user: one pass lists the owner of each row, and
    // each user's rows are then read by their row numbers, in the order the
    // table holds them. The list lives in the connection's own temporary
    // store; the legacy file is not written.
    bool owned = false;
    QSqlQuery rows(legacy);
    rows.setForwardOnly(true);
    while (!stopped && users.next()) {
        const UserId user(users.value(1).toString());
        // The owner list is built when the first user turns up, so a file without converted users
        // is spared the pass. Rows over the bound are left out by the same condition that reported
        // them above. The index on client and row serves both the lookup and the order.
        if (!owned) {
            owned = executeCommand(__LINE__, &legacy,
                                   QStringLiteral("CREATE TEMP TABLE LegacyOwner AS SELECT "
                                                  "rowid AS row, ClientRecID AS client FROM "
                                                  "PrimaryData WHERE NOT ") +
                                       bound.exceeded()) &&
                    executeCommand(__LINE__, &legacy,
                                   QStringLiteral("CREATE INDEX temp.LegacyOwnerRows ON "
                                                  "LegacyOwner (client, row)")) &&
                    rows.prepare(QStringLiteral(
                        "select PrimaryData.* from LegacyOwner join PrimaryData on "
                        "PrimaryData.rowid = LegacyOwner.row where LegacyOwner.client = "
                        ":clientId order by LegacyOwner.row"));
            if (!owned) {
                Ky::error() << "Error listing the owners of the legacy sessions"
                            << rows.lastError().text();
                return false;
            }
        }
        // The query was prepared once with the list; each user only binds a new client number and
        // executes it again.
        rows.bindValue(QStringLiteral(":clientId"), users.value(0));
        if (!tryExec(&rows, QStringLiteral("Get primarydata Id"), __LINE__))
            return false;
        // The flag is tested before the next row is fetched, so a cancel takes effect between two
        // sessions and not within one.
        while (!cancelled() && rows.next())
            processOneSession(&rows, &session, user, &target);
        stopped = cancelled();
    }
    // The loops only read the flag; this call records the cancel as the outcome. The false return
    // then makes buildNewFile roll back all that was written.
    if (stopped) {
        stopIfCancelled();
        return false;
    }
    // What was neither processed nor oversized has no converted user: with a total of 100 and a
    // progress of 97, three are orphans. The total was counted when the object was made and may be
    // lower than the progress, hence the floor of 0.
    m_tally.orphanSessions = qMax(0, m_total - m_progressCount);
    Ky::info() << "Legacy sessions converted:"
               << m_progressCount - m_tally.refusedSessions - m_tally.oversizedSessions << "of"
               << m_total;
    if (m_tally.orphanSessions > 0)
        Ky::warn() << "Legacy sessions without a converted user:" << m_tally.orphanSessions;
    if (m_tally.refusedSessions > 0)
        Ky::warn() << "Legacy sessions not converted:" << m_tally.refusedSessions;
    if (m_tally.usersNotInserted > 0)
        Ky::warn() << "Legacy users not converted:" << m_tally.usersNotInserted;
    return true;
}
