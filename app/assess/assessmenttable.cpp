#include "assessmenttable.h"

#include "coherence/ibi2coherence.h"
#include "core/ccore.h"
#include "kylog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace KyAssess {

namespace {

const QString kAssessment = QStringLiteral("Assessment");
const QString kAssessLimits = QStringLiteral("AssessLimits");
constexpr int kFirstNormsAge = 10;
constexpr int kLastNormsAge = 90;

// A failed statement: the message, the error and the statement text, then
// the bound values.
void logFailure(const char *message, const QSqlQuery &query)
{
    Ky::error() << message << query.lastError().text() << query.lastQuery() << query.boundValues();
}

void createIfMissing(QSqlDatabase &database, const QStringList &tables, const QString &name,
                     const QString &statement, const char *failure)
{
    if (tables.contains(name, Qt::CaseInsensitive))
        return;
    QSqlQuery create(database);
    if (!create.exec(statement))
        Ky::error() << failure << statement << create.lastError();
    create.finish();
}

} // namespace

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
    const QStringList tables = database.tables(QSql::Tables);
    createIfMissing(database, tables, kAssessment, createAssessmentStatement(),
                    "Error creating Assessment table ");
    createIfMissing(database, tables, kAssessLimits, createLimitsStatement(),
                    "Error creating AssessLimits table ");

    Merivo::CCore core;
    const Merivo::AssessmentNormsRow *norms = core.assessmentNorms();
    const int version = norms[kFirstNormsAge].version;

    QSqlQuery stored(database);
    bool found = false;
    if (stored.prepare(
            QStringLiteral("Select Version from AssessLimits where Version >= :version"))) {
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

    QSqlQuery insert(database);
    if (!insert.prepare(QStringLiteral(
            "insert into AssessLimits (Version, Age , MHRRlower , MHRRupper , IBIlower , IBIupper "
            ", SDNNlower , SDNNupper , RMSSDlower, RMSSDupper, NormCoherenceLower, "
            "NormCoherenceUpper, MHRRLow3, MHRRLow2, MHRRLow1, MHRRHigh1, MHRRHigh2, MHRRHigh3 )  "
            "values (:version, :age,:mhrrLower, :mhrrUpper,  :ibiLower, :ibiUpper, :sdnnLower, "
            ":sdnnUpper, :rmssdLower, :rmssdUpper, :normCohLower, :normCohUpper, :mhrrLow3, "
            ":mhrrLow2, :mhrrLow1, :mhrrHigh1, :mhrrHigh2, :mhrrHigh3)"))) {
        logFailure("Add AssessLimits record Failed", insert);
        return;
    }
    for (int age = kFirstNormsAge; age <= kLastNormsAge; ++age) {
        const Merivo::AssessmentNormsRow &row = norms[age];
        const double bounds[] = {
            row.MHRRlower,          row.MHRRupper,          row.IBIlower,   row.IBIupper,
            row.SDNNlower,          row.SDNNupper,          row.RMSSDlower, row.RMSSDupper,
            row.NormCoherenceLower, row.NormCoherenceUpper, row.MHRRLow3,   row.MHRRLow2,
            row.MHRRLow1,           row.MHRRHigh1,          row.MHRRHigh2,  row.MHRRHigh3};
        insert.bindValue(0, row.version);
        insert.bindValue(1, row.age);
        for (int i = 0; i < 16; ++i)
            insert.bindValue(2 + i, bounds[i]);
        if (!insert.exec())
            logFailure("Add AssessLimits record Failed", insert);
    }
}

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
    if (!database.tables(QSql::Tables).contains(kAssessment, Qt::CaseInsensitive))
        return true;
    QSqlQuery remove(database);
    bool ok = remove.prepare(QStringLiteral("DELETE FROM assessment WHERE UserUuid = :user"));
    if (ok) {
        remove.bindValue(QStringLiteral(":user"), user.toString());
        ok = remove.exec();
    }
    if (!ok)
        logFailure("Delete user's results failed", remove);
    return ok;
}

} // namespace KyAssess
