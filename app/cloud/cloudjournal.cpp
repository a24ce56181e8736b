#include "cloudjournal.h"

#include "kylog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

const char kLive[] = "(DeleteFlag IS NULL OR DeleteFlag = 0)";

} // namespace

JournalRecord journalByUuid(QSqlDatabase &database, const JournalId &id)
{
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT JournalUuid, SessionUuid, UserUuid, DateCreated, "
                                 "LastModified, Mood, Content FROM Journal WHERE JournalUuid = "
                                 ":id AND ") +
                  QLatin1String(kLive));
    query.bindValue(QStringLiteral(":id"), id.toString());
    if (!query.exec()) {
        Ky::warn() << "Journal query failed" << query.lastError().text();
        return JournalRecord();
    }
    if (!query.next())
        return JournalRecord();
    const QString session = query.value(1).toString();
    return JournalRecord(JournalId(query.value(0).toString()),
                         session.isEmpty() ? SessionId() : SessionId(KyUuid(session)),
                         UserId(query.value(2).toString()), query.value(3).toLongLong(),
                         query.value(4).toLongLong(), query.value(5).toString(),
                         query.value(6).toString());
}

QStringList deletedJournals(QSqlDatabase &database, const UserId &user)
{
    QStringList ids;
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT JournalUuid FROM Journal WHERE UserUuid = :user AND "
                                 "DeleteFlag IS NOT NULL AND DeleteFlag <> 0"));
    query.bindValue(QStringLiteral(":user"), user.toString());
    if (query.exec()) {
        while (query.next())
            ids << query.value(0).toString();
    }
    return ids;
}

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
