/*
 * Reads journal entries for a sync: two lookups go through JournalTable, the third is a query of
 * its own, all on the caller's database.
 */
#include "cloudjournal.h"

#include "journaltable.h"
#include "kylog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// A live entry has no delete flag; deleting sets it to 1.
const char kLive[] = "DeleteFlag IS NULL";

} // namespace

JournalRecord journalByUuid(QSqlDatabase &database, const JournalId &id)
{
    JournalTable table(&database);
    return table.getJournalByJournalUuid(id);
}

QStringList deletedJournals(QSqlDatabase &database, const UserId &user)
{
    JournalTable table(&database);
    QStringList ids;
    for (const JournalId &id : table.deletedJournals(user))
        ids << id.toString();
    return ids;
}

// Rows with the same creation date are ordered by rowid. A query that fails gives an empty list,
// the same as a user without live entries, and a LastModified of NULL comes out as 0.
QList<QPair<JournalId, qint64>> journalModTimes(QSqlDatabase &database, const UserId &user)
{
    QList<QPair<JournalId, qint64>> entries;
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT JournalUuid, LastModified FROM Journal WHERE UserUuid = "
                                 ":user AND ") +
                  QLatin1String(kLive) + QStringLiteral(" ORDER BY DateCreated, rowid"));
    query.bindValue(QStringLiteral(":user"), user.toString());
    if (query.exec()) {
        while (query.next())
            entries.append({JournalId(query.value(0).toString()), query.value(1).toLongLong()});
    }
    return entries;
}
