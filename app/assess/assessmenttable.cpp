/*
 * Keeps assessment results in table Assessment and the reference limits per age in AssessLimits,
 * using prepared QtSql statements. Constructing the object creates and seeds the tables first and
 * then loads the two history lists from them. The static functions work on the connection they are
 * given and never touch those lists, so refresh has to run again before a store, a delete or a
 * change of user shows up there. Storing goes through toDatabase, which screens the record and
 * then inserts or updates, with bindMeasures shared by both. Failed statements are logged; only
 * changeUserId and deleteForUser also return a success flag.
 */
#include "assessmenttable.h"

#include "coherence/ibi2coherence.h"
#include "core/ccore.h"
#include "kylog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace KyAssess {

namespace {

const QString kAssessment = QStringLiteral("Assessment");
const QString kAssessLimits = QStringLiteral("AssessLimits");
// Seeding uses these ages as direct indexes into the SDK's norms array, from norms[10] to
// norms[90]. NormsForAge clamps to the same range, so a clamped age always asks for an age that
// seeding covers.
constexpr int kFirstNormsAge = 10;
constexpr int kLastNormsAge = 90;
// Length of the three parallel arrays below. One index must mean the same bound in all of them:
// index 2 is ":ibiLower", "IBIlower" and the member IBIlower. Reordering one array alone would
// store or load values under the wrong bound without any error.
constexpr int kNormsBounds = 16;

// The placeholders and the columns of the 16 bounds, in the column order of
// AssessLimits, which is also their order in a norms row.
const char *const kBoundPlaceholders[kNormsBounds] = {
    ":mhrrLower",  ":mhrrUpper",  ":ibiLower",     ":ibiUpper",     ":sdnnLower", ":sdnnUpper",
    ":rmssdLower", ":rmssdUpper", ":normCohLower", ":normCohUpper", ":mhrrLow3",  ":mhrrLow2",
    ":mhrrLow1",   ":mhrrHigh1",  ":mhrrHigh2",    ":mhrrHigh3"};
// NormsForAge looks these names up in the result row, so they have to match the column names in
// createLimitsStatement, apart from case.
const char *const kBoundColumns[kNormsBounds] = {
    "MHRRlower",          "MHRRupper",          "IBIlower",   "IBIupper",
    "SDNNlower",          "SDNNupper",          "RMSSDlower", "RMSSDupper",
    "NormCoherenceLower", "NormCoherenceUpper", "MHRRLow3",   "MHRRLow2",
    "MHRRLow1",           "MHRRHigh1",          "MHRRHigh2",  "MHRRHigh3"};

using NormsBound = double Merivo::AssessmentNormsRow::*;
// Pointers to members let a single loop copy all bounds between a norms row and the database,
// instead of sixteen separate assignments in each direction.
const NormsBound kBoundMembers[kNormsBounds] = {&Merivo::AssessmentNormsRow::MHRRlower,
                                                &Merivo::AssessmentNormsRow::MHRRupper,
                                                &Merivo::AssessmentNormsRow::IBIlower,
                                                &Merivo::AssessmentNormsRow::IBIupper,
                                                &Merivo::AssessmentNormsRow::SDNNlower,
                                                &Merivo::AssessmentNormsRow::SDNNupper,
                                                &Merivo::AssessmentNormsRow::RMSSDlower,
                                                &Merivo::AssessmentNormsRow::RMSSDupper,
                                                &Merivo::AssessmentNormsRow::NormCoherenceLower,
                                                &Merivo::AssessmentNormsRow::NormCoherenceUpper,
                                                &Merivo::AssessmentNormsRow::MHRRLow3,
                                                &Merivo::AssessmentNormsRow::MHRRLow2,
                                                &Merivo::AssessmentNormsRow::MHRRLow1,
                                                &Merivo::AssessmentNormsRow::MHRRHigh1,
                                                &Merivo::AssessmentNormsRow::MHRRHigh2,
                                                &Merivo::AssessmentNormsRow::MHRRHigh3};

// A failed statement: the message, the error and the statement text, then
// the bound values.
void logFailure(const char *message, const QSqlQuery &query)
{
    // Call this before the query is finished or reused, while it still holds the error and the
    // bound values of the failed statement.
    Ky::error() << message << query.lastError().text() << query.lastQuery() << query.boundValues();
}

// A failed creation is only logged and the caller carries on, so later statements on the missing
// table fail and log their own errors.
void createIfMissing(QSqlDatabase &database, const QStringList &tables, const QString &name,
                     const QString &statement, const char *failure)
{
    // The comparison ignores case because the SQL here writes the table name both as Assessment
    // and as assessment.
    if (tables.contains(name, Qt::CaseInsensitive))
        return;
    QSqlQuery create(database);
    if (!create.exec(statement))
        Ky::error() << failure << statement << create.lastError();
    create.finish();
}

} // namespace

// SessionUuid is the primary key, so a session has at most one row. DateCreated is unique as well
// and holds whole seconds, so two sessions cannot share the same second, even for different users.
// The statement has no "if not exists" and relies on createIfMissing to check first.
QString AssessmentTable::createAssessmentStatement()
{
    return QStringLiteral(
        "Create TABLE Assessment (SessionUuid Text, UserUuid Text, DateCreated INTEGER "
        "unique,Type INTEGER, VLF REAL, LF REAL, HF REAL, TP REAL, NormCoherence REAL, Intervals "
        "INTEGER, Duration INTEGER, MHRR REAL, MhrrQuality INTEGER, meanBPM REAL,SDNN REAL, "
        "RMSSD REAL, MeanRR REAL, Percent REAL, LiveIBI Text, Age INTEGER, Gender INTEGER, "
        "ValuesForThisAge Text, GaugeLimitForThisAge REAL, LimitsVersion float, LastModified "
        "INTEGER,Primary Key (SessionUuid));");
}

// The key (Version, Age) lets several norms versions lie side by side with one row per age, and
// makes the database refuse a second copy of the same version and age.
QString AssessmentTable::createLimitsStatement()
{
    return QStringLiteral(
        "Create TABLE AssessLimits (Version INTEGER, Age Integer, MHRRlower REAL, MHRRupper REAL, "
        "IBIlower REAL, IBIupper REAL, SDNNlower REAL, SDNNupper REAL, RMSSDlower REAL, "
        "RMSSDupper REAL, NormCoherenceLower REAL, NormCoherenceUpper REAL, MHRRLow3 REAL, "
        "MHRRLow2 REAL, MHRRLow1 REAL, MHRRHigh1 REAL, MHRRHigh2 REAL, MHRRHigh3 REAL,  Primary "
        "Key (Version, Age))");
}

void AssessmentTable::createTable(QSqlDatabase &database)
{
    // The list is read once, before anything is created. That is enough, because the two creations
    // concern different tables.
    const QStringList tables = database.tables(QSql::Tables);
    createIfMissing(database, tables, kAssessment, createAssessmentStatement(),
                    "Error creating Assessment table ");
    createIfMissing(database, tables, kAssessLimits, createLimitsStatement(),
                    "Error creating AssessLimits table ");

    Merivo::CCore core;
    const Merivo::AssessmentNormsRow *norms = core.assessmentNorms();
    // The version in the age 10 row stands for the whole array when deciding whether to seed.
    const int version = norms[kFirstNormsAge].version;

    QSqlQuery stored(database);
    // Stays false when the lookup itself fails, so seeding is still tried. If the rows do exist
    // after all, the primary key rejects the first insert and the savepoint is rolled back.
    bool found = false;
    if (stored.prepare(
            QStringLiteral("Select Version from AssessLimits where Version >= :version"))) {
        // One matching row is enough. With version 3 in the SDK, a stored 3 or 4 skips the
        // seeding, while a stored 2 leads to a new set of rows beside the old ones.
        stored.bindValue(QStringLiteral(":version"), version);
        if (stored.exec())
            found = stored.next();
        else
            logFailure("Query AssessLimits Failed", stored);
    } else {
        logFailure("Query AssessLimits Failed", stored);
    }
    stored.finish();
    if (found)
        return;

    // All 81 rows or none: a half-seeded version would be taken as stored by
    // the next opening and its missing ages would read as zero limits.
    QSqlQuery savepoint(database);
    // A savepoint, unlike a plain transaction, can also be nested inside a transaction that the
    // caller has already opened.
    if (!savepoint.exec(QStringLiteral("SAVEPOINT seedAssessLimits"))) {
        logFailure("Add AssessLimits record Failed", savepoint);
        return;
    }
    bool complete = true;
    {
        // The inner block ends the life of the insert query before the savepoint is released or
        // rolled back, so no insert statement is still active at that point.
        QSqlQuery insert(database);
        if (!insert.prepare(QStringLiteral(
                "insert into AssessLimits (Version, Age , MHRRlower , MHRRupper , IBIlower , "
                "IBIupper , SDNNlower , SDNNupper , RMSSDlower, RMSSDupper, NormCoherenceLower, "
                "NormCoherenceUpper, MHRRLow3, MHRRLow2, MHRRLow1, MHRRHigh1, MHRRHigh2, "
                "MHRRHigh3 )  values (:version, :age,:mhrrLower, :mhrrUpper,  :ibiLower, "
                ":ibiUpper, :sdnnLower, :sdnnUpper, :rmssdLower, :rmssdUpper, :normCohLower, "
                ":normCohUpper, :mhrrLow3, :mhrrLow2, :mhrrLow1, :mhrrHigh1, :mhrrHigh2, "
                ":mhrrHigh3)"))) {
            logFailure("Add AssessLimits record Failed", insert);
            complete = false;
        }
        // The complete flag in the loop condition skips all rows when prepare failed and stops at
        // the first row that cannot be inserted.
        for (int age = kFirstNormsAge; complete && age <= kLastNormsAge; ++age) {
            const Merivo::AssessmentNormsRow &row = norms[age];
            // The statement is prepared once and run for each age; binding again replaces the
            // values of the previous row.
            insert.bindValue(QStringLiteral(":version"), row.version);
            insert.bindValue(QStringLiteral(":age"), row.age);
            for (int i = 0; i < kNormsBounds; ++i)
                insert.bindValue(QString::fromLatin1(kBoundPlaceholders[i]), row.*kBoundMembers[i]);
            if (!insert.exec()) {
                logFailure("Add AssessLimits record Failed", insert);
                complete = false;
            }
        }
        insert.finish();
    }
    const QString end = complete ? QStringLiteral("RELEASE seedAssessLimits")
                                 : QStringLiteral("ROLLBACK TO seedAssessLimits");
    if (!savepoint.exec(end))
        logFailure("Add AssessLimits record Failed", savepoint);
    // ROLLBACK TO undoes the inserts but leaves the savepoint itself open, so it has to be
    // released separately. Without this the connection would stay inside the savepoint.
    if (!complete && !savepoint.exec(QStringLiteral("RELEASE seedAssessLimits")))
        logFailure("Add AssessLimits record Failed", savepoint);
    savepoint.finish();
}

// Ids are compared in their toString() form, the same form bindMeasures writes. Rows that `to`
// already has stay as they are, LastModified is not changed, and a `from` without any rows still
// counts as success.
bool AssessmentTable::changeUserId(QSqlDatabase &database, const UserId &from, const UserId &to)
{
    if (!database.tables(QSql::Tables).contains(kAssessment, Qt::CaseInsensitive))
        return true;
    QSqlQuery update(database);
    bool ok = update.prepare(
        QStringLiteral("UPDATE assessment set UserUuid=:to where UserUuid = :from "));
    if (ok) {
        update.bindValue(QStringLiteral(":from"), from.toString());
        update.bindValue(QStringLiteral(":to"), to.toString());
        ok = update.exec();
    }
    if (!ok)
        logFailure("Update UserUuid failed", update);
    return ok;
}

bool AssessmentTable::deleteForUser(QSqlDatabase &database, const UserId &user)
{
    // Checking for the table first keeps a database that never held assessments from being
    // reported as a failure.
    if (!database.tables(QSql::Tables).contains(kAssessment, Qt::CaseInsensitive))
        return true;
    QSqlQuery remove(database);
    bool ok = remove.prepare(QStringLiteral("DELETE FROM assessment WHERE UserUuid = :user"));
    if (ok) {
        remove.bindValue(QStringLiteral(":user"), user.toString());
        ok = remove.exec();
    }
    if (!ok)
        logFailure("Delete Assessment records for one user failed", remove);
    return ok;
}

// The pointer is dereferenced at once and kept for later calls, so it must not be null.
AssessmentTable::AssessmentTable(QSqlDatabase *database, const UserId &currentUser, QObject *parent)
    : QObject(parent)
    , m_database(database)
{
    setObjectName(QStringLiteral("AssessmentTable"));
    // The order matters: refresh selects from the Assessment table, which may not exist until
    // createTable has run.
    createTable(*m_database);
    refresh(currentUser);
}

AssessmentTable::~AssessmentTable() = default;

namespace {

// Keeps the low 32 bits of the seconds, which covers 0 to 4294967295 and leaves those values
// unchanged. An invalid date becomes 0; toDatabase turns such records away earlier, but
// updateDatabase can be called without that check.
qint64 unixSeconds(const QDateTime &date)
{
    return date.isValid() ? static_cast<qint64>(static_cast<quint32>(date.toSecsSinceEpoch())) : 0;
}

// The columns an insert and an update write alike, bound to their named
// placeholders.
void bindMeasures(QSqlQuery &query, const AssessmentRecord &record, const UserId &user)
{
    // Binding by name lets the insert and the update list their columns in different orders. Age
    // and gender are left out on purpose of the shared set, because only the insert has
    // placeholders for them.
    const Merivo::Assessment &a = record.assessment;
    query.bindValue(QStringLiteral(":sessionId"), record.sessionId.toString());
    query.bindValue(QStringLiteral(":dateCreated"), unixSeconds(record.date));
    query.bindValue(QStringLiteral(":userId"), user.toString());
    query.bindValue(QStringLiteral(":type"), static_cast<int>(a.type));
    query.bindValue(QStringLiteral(":vlf"), a.vlf);
    query.bindValue(QStringLiteral(":lf"), a.lf);
    query.bindValue(QStringLiteral(":hf"), a.hf);
    query.bindValue(QStringLiteral(":tp"), a.tp);
    query.bindValue(QStringLiteral(":normCoh"), a.normCoherence);
    query.bindValue(QStringLiteral(":intervals"), a.intervals);
    query.bindValue(QStringLiteral(":duration"), a.duration);
    query.bindValue(QStringLiteral(":mhrr"), a.mhrr);
    query.bindValue(QStringLiteral(":mhrrQuality"), a.mhrrQuality);
    query.bindValue(QStringLiteral(":meanBpm"), a.meanBpm);
    query.bindValue(QStringLiteral(":sdnn"), a.sdnn);
    query.bindValue(QStringLiteral(":rmssd"), a.rmssd);
    // Only the interval length is stored; fromDatabase works out the artifact mark again from that
    // number.
    query.bindValue(QStringLiteral(":meanRr"), a.meanRr.ibi);
    query.bindValue(QStringLiteral(":percent"), a.percent);
    query.bindValue(QStringLiteral(":liveIbi"), record.beatsText());
    query.bindValue(QStringLiteral(":valuesForThisAge"), record.valuesForThisAgeText());
    query.bindValue(QStringLiteral(":gaugeLimitForThisAge"), a.gaugeLimitForThisAge);
    query.bindValue(QStringLiteral(":limitsVersion"), static_cast<double>(record.limitsVersion));
    query.bindValue(
        QStringLiteral(":lastModified"),
        static_cast<qint64>(static_cast<quint32>(QDateTime::currentDateTime().toSecsSinceEpoch())));
}

// This only logs. A record of the not-computed type is still written by both callers.
void checkType(const AssessmentRecord &record, const char *operation)
{
    if (record.type() == Merivo::kAssessmentNotComputed)
        Ky::error() << "Invalid Assessment Type" << operation;
}

} // namespace

void AssessmentTable::toDatabase(const AssessmentRecord &record, QSqlDatabase &database,
                                 const UserId &user)
{
    // The length comes from the beats themselves and not from the record's duration measure.
    const double seconds = record.beatsSeconds();
    // A record without beats is dropped silently, whereas a short one with a valid date leaves a
    // warning in the log.
    if (seconds == 0)
        return;
    // For example, 68 beats of 800 ms make 54.4 s and are not stored, while 69 make 55.2 s and
    // pass. Exactly 55 s passes too.
    if (seconds < 55) {
        if (record.date.isValid())
            Ky::warn() << "Session not saved -- to short";
        return;
    }
    if (!record.date.isValid())
        return;

    QSqlQuery find(database);
    // A failed lookup leaves this false and the insert is tried anyway. Should the session have a
    // row already, the primary key makes that insert fail, so no duplicate can appear.
    bool stored = false;
    if (find.prepare(
            QStringLiteral("select count(*) from assessment where sessionuuid = :sessionId"))) {
        find.bindValue(QStringLiteral(":sessionId"), record.sessionId.toString());
        if (find.exec()) {
            stored = find.next() && find.value(0).toInt() != 0;
        } else {
            logFailure("find Assessment Failed", find);
        }
    } else {
        logFailure("find Assessment Failed", find);
    }
    find.finish();
    // A session stored before is rewritten in place, so storing the same record twice leaves one
    // row.
    if (stored) {
        updateDatabase(record, database, user);
        return;
    }

    checkType(record, "toDatabase");
    QSqlQuery insert(database);
    bool ok = insert.prepare(QStringLiteral(
        "insert into assessment (SessionUuid, DateCreated, UserUuid, Type, VLF, LF, HF, TP, "
        "NormCoherence, Intervals, Duration, MHRR, MhrrQuality, meanBPM, SDNN, RMSSD, MeanRR, "
        "Percent, LiveIBI, ValuesForThisAge, GaugeLimitForThisAge, LimitsVersion, Age, Gender, "
        "LastModified) values (:sessionId, :dateCreated, :userId, :type, :vlf, :lf, :hf, :tp, "
        ":normCoh, :intervals, :duration, :mhrr, :mhrrQuality, :meanBpm, :sdnn, :rmssd, "
        ":meanRr, :percent, :liveIbi, :valuesForThisAge, :gaugeLimitForThisAge, "
        ":limitsVersion, :age, :gender, :lastModified)"));
    if (ok) {
        bindMeasures(insert, record, user);
        // Age and gender are written only here, at the first store. A later update keeps the
        // values from that time even if the record now carries others.
        insert.bindValue(QStringLiteral(":age"), record.age);
        insert.bindValue(QStringLiteral(":gender"), record.gender);
        ok = insert.exec();
    }
    if (!ok)
        logFailure("Add Assessment Failed", insert);
    insert.finish();
}

// Called directly, this skips the length and date checks of toDatabase. If no row has the session
// id, the statement succeeds, changes nothing and logs nothing.
void AssessmentTable::updateDatabase(const AssessmentRecord &record, QSqlDatabase &database,
                                     const UserId &user)
{
    checkType(record, "updateDatabase");
    QSqlQuery update(database);
    bool ok = update.prepare(QStringLiteral(
        "update assessment set DateCreated = :dateCreated, UserUuid = :userId, Type = :type, "
        "VLF = :vlf, LF = :lf, HF = :hf, TP = :tp, NormCoherence = :normCoh, Intervals = "
        ":intervals, Duration = :duration, MHRR = :mhrr, MhrrQuality = :mhrrQuality, meanBPM = "
        ":meanBpm, SDNN = :sdnn, RMSSD = :rmssd, MeanRR = :meanRr, Percent = :percent, LiveIBI "
        "= :liveIbi, ValuesForThisAge = :valuesForThisAge, GaugeLimitForThisAge = "
        ":gaugeLimitForThisAge, LimitsVersion = :limitsVersion, LastModified = :lastModified "
        "where SessionUuid = :sessionId"));
    if (ok) {
        bindMeasures(update, record, user);
        ok = update.exec();
    }
    if (!ok)
        logFailure("Update Assessment Failed", update);
    update.finish();
}

AssessmentRecord AssessmentTable::fromDatabase(const SessionId &sessionId, QSqlDatabase &database)
{
    QSqlQuery select(database);
    bool ok =
        select.prepare(QStringLiteral("select * from assessment where SessionUuid = :sessionId"));
    if (ok) {
        select.bindValue(QStringLiteral(":sessionId"), sessionId.toString());
        ok = select.exec();
    }
    if (!ok)
        logFailure("Find Assessment Failed", select);
    // A failed query and an unknown session give the caller the same empty record; only the log
    // tells them apart. The call to next() also moves the query onto the row, which the record
    // must be on before its values can be read.
    if (!ok || !select.next())
        return AssessmentRecord(Merivo::kAssessmentNotComputed);

    // QSqlRecord finds columns by name without regard to case.
    const QSqlRecord row = select.record();
    // The lambda captures the row by reference, so it is only usable within this function.
    auto value = [&](const char *column) { return row.value(QString::fromLatin1(column)); };
    AssessmentRecord record(static_cast<Merivo::AssessmentType>(value("Type").toInt()));
    Merivo::Assessment &a = record.assessment;
    a.vlf = value("VLF").toDouble();
    a.lf = value("LF").toDouble();
    a.hf = value("HF").toDouble();
    a.tp = value("TP").toDouble();
    a.normCoherence = value("NormCoherence").toDouble();
    a.intervals = value("Intervals").toInt();
    a.duration = value("Duration").toDouble();
    a.mhrr = value("MHRR").toDouble();
    a.mhrrQuality = value("MHRRQuality").toInt();
    a.meanBpm = value("meanBPM").toDouble();
    a.sdnn = value("SDNN").toDouble();
    a.rmssd = value("RMSSD").toDouble();
    const double meanRr = value("MeanRR").toDouble();
    // The stored number carries no flags, so the value is marked as resampled and its artifact is
    // derived afresh from the range check.
    a.meanRr =
        Merivo::ibi_t(meanRr, Merivo::ibi_t::kResampled, Merivo::ibi_t::rangeArtifact(meanRr));
    a.percent = value("Percent").toDouble();
    // Reverses valuesForThisAgeText, which produced the stored text through the matching toText().
    a.valuesForThisAge.parseText(value("ValuesForThisAge").toString().toStdString());
    a.gaugeLimitForThisAge = value("GaugeLimitForThisAge").toDouble();
    record.beats = convertIBIStringToVec(value("LiveIBI").toString());
    record.limitsVersion = static_cast<float>(value("LimitsVersion").toInt());
    // The column holds whole seconds, so the date comes back without the milliseconds it may have
    // had when it was stored.
    record.date = QDateTime::fromSecsSinceEpoch(value("DateCreated").toLongLong());
    record.age = value("Age").toInt();
    record.gender = value("Gender").toInt();
    // The id is taken from the argument, as the row was selected by it. The empty record returned
    // above never gets one.
    record.sessionId = sessionId;
    select.finish();
    return record;
}

QList<AssessmentItem> AssessmentTable::assessmentsForUser(const UserId &user,
                                                          Merivo::AssessmentType type,
                                                          QSqlDatabase &database)
{
    QList<AssessmentItem> items;
    QSqlQuery select(database);
    // Only the three columns a list entry needs are read, which avoids loading the beat text of
    // every session. The values are fetched by position below, so the column order here must stay
    // in step with the indexes 0, 1 and 2.
    bool ok = select.prepare(QStringLiteral(
        "select SessionUuid, DateCreated, MHRR from assessment where UserUuid = :userId and "
        "Type = :type order by datecreated desc"));
    if (ok) {
        select.bindValue(QStringLiteral(":userId"), user.toString());
        select.bindValue(QStringLiteral(":type"), static_cast<int>(type));
        ok = select.exec();
    }
    if (!ok) {
        logFailure("find Assessment Failed", select);
        // After a failure the list is empty, just as for a user who has no results of this type.
        return items;
    }
    while (select.next()) {
        AssessmentItem item;
        item.sessionId = SessionId(KyUuid(select.value(0).toString()));
        item.dateCreated = QDateTime::fromSecsSinceEpoch(select.value(1).toLongLong());
        // Every row matches the requested type through the where clause, so the column need not be
        // selected.
        item.type = type;
        item.mhrr = select.value(2).toDouble();
        items.append(item);
    }
    select.finish();
    return items;
}

// Both lists are replaced as a whole, so nothing of a previous user remains. Results of other
// types are stored but appear in neither list.
void AssessmentTable::refresh(const UserId &user)
{
    oneMinuteDeepItems = assessmentsForUser(user, Merivo::kAssessmentDeepBreathing, *m_database);
    hrvItems = assessmentsForUser(user, Merivo::kAssessmentHrv, *m_database);
}

// An id without a row is not an error: the statement succeeds and removes nothing. The caller gets
// no result either way.
void AssessmentTable::deleteRec(const SessionId &sessionId, QSqlDatabase &database)
{
    QSqlQuery remove(database);
    bool ok =
        remove.prepare(QStringLiteral("delete from  assessment where SessionUuid = :sessionId"));
    if (ok) {
        remove.bindValue(QStringLiteral(":sessionId"), sessionId.toString());
        ok = remove.exec();
    }
    if (!ok)
        Ky::error() << remove.lastError().text() << remove.lastQuery() << remove.boundValues();
    remove.finish();
}

// Reads the text that AssessmentRecord::beatsText writes, one beat between commas: "812.5,790l"
// gives two beats.
QVector<Merivo::ibi_t> AssessmentTable::convertIBIStringToVec(const QString &text)
{
    QVector<Merivo::ibi_t> beats;
    // Splitting an empty string would yield one empty item, so the case of no beats is settled
    // first.
    if (text.isEmpty())
        return beats;
    const QStringList items = text.split(QLatin1Char(','));
    beats.reserve(items.size());
    for (const QString &item : items) {
        // The first empty item ends the list. A trailing comma as in "800,790," is harmless, but
        // "800,,790" yields only the beat of 800.
        if (item.isEmpty())
            break;
        Merivo::ibi_t beat;
        beat.parseText(item.toStdString());
        beats.append(beat);
    }
    return beats;
}

Merivo::AssessmentNormsRow AssessmentTable::NormsForAge(int version, int age) const
{
    // The braces set all bounds to 0, which is what the caller receives when the query fails or no
    // row matches.
    Merivo::AssessmentNormsRow norms{};
    norms.version = version;
    norms.age = age;
    // Only the lookup uses the clamped age. For age 95 the row of age 90 is read while the result
    // still says 95; age 7 likewise gets the limits of age 10.
    const int clamped = qBound(kFirstNormsAge, age, kLastNormsAge);
    QSqlQuery select(*m_database);
    bool ok = select.prepare(
        QStringLiteral("Select * from AssessLimits where Version = :version and Age = :age"));
    if (ok) {
        // The version has to match exactly; no older or newer set is tried in its place.
        select.bindValue(QStringLiteral(":version"), version);
        select.bindValue(QStringLiteral(":age"), clamped);
        ok = select.exec();
    }
    if (!ok) {
        logFailure("Query AssessLimits Failed", select);
        return norms;
    }
    if (select.next()) {
        const QSqlRecord row = select.record();
        // Reading by column name keeps this independent of the order in which the table's columns
        // were created.
        for (int i = 0; i < kNormsBounds; ++i)
            norms.*kBoundMembers[i] = row.value(QString::fromLatin1(kBoundColumns[i])).toDouble();
    }
    select.finish();
    return norms;
}

} // namespace KyAssess
