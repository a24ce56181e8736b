/*
 * Writes one journal entry to the journal table through prepared queries: insert, update, or
 * marking as deleted. The methods are const and work from the record's fields, so the caller sets
 * text, mood and time beforehand. A failed query is logged and reported as false.
 */
#include "journalrecord.h"

#include "kylog.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// A null id is bound as SQL NULL, so an entry without a session has no session value instead of
// the text of an empty id.
QVariant idValue(const KyUuid &id)
{
    return id.isNull() ? QVariant(QVariant::String) : QVariant(id.toString());
}

} // namespace

JournalRecord::JournalRecord(const JournalId &journalId, const SessionId &sessionId,
                             const UserId &userId, qint64 dateCreated, qint64 lastModified,
                             const QString &mood, const QString &content)
    : journalId(journalId)
    , sessionId(sessionId)
    , userId(userId)
    , dateCreated(dateCreated)
    , lastModified(lastModified)
    , mood(mood)
    , content(content)
{}

// With add false, just content, mood and modification time are written; the user, session and
// creation time stay as inserted. An update that matches no row still returns true, because only a
// failing query counts as an error, so the caller must know whether the row exists.
bool JournalRecord::updateDatabase(QSqlDatabase &database, bool add) const
{
    QSqlQuery query(database);
    if (add) {
        query.prepare(QStringLiteral(
            "insert into journal (journaluuid, useruuid, sessionuuid, datecreated, lastmodified, "
            "mood, content) values (:journalid, :userid, :sessionid, :datecreated, "
            ":lastmodified, :mood, :content )"));
        query.bindValue(QStringLiteral(":journalid"), journalId.toString());
        query.bindValue(QStringLiteral(":userid"), userId.toString());
        query.bindValue(QStringLiteral(":sessionid"), idValue(sessionId));
        query.bindValue(QStringLiteral(":datecreated"), dateCreated);
    } else {
        query.prepare(
            QStringLiteral("update journal set content = :content, mood = :mood, "
                           "lastModified = :lastmodified where journaluuid = :journalid"));
        query.bindValue(QStringLiteral(":journalid"), journalId.toString());
    }
    query.bindValue(QStringLiteral(":lastmodified"), lastModified);
    query.bindValue(QStringLiteral(":mood"), mood);
    // An empty entry is the empty text, never NULL.
    query.bindValue(QStringLiteral(":content"), content.isNull() ? QStringLiteral("") : content);
    // The log gets the length of the content and not the text itself.
    if (!query.exec()) {
        // The message is a text, so the log shows it in double quotes.
        Ky::error() << (add ? QStringLiteral("Add Journal failed:")
                            : QStringLiteral("Update Journal failed:"))
                    << query.lastError().text() << query.lastQuery() << journalId.toString()
                    << sessionId.toString() << userId.toString() << dateCreated << lastModified
                    << mood << content.size() << "characters";
        return false;
    }
    return true;
}

// The row stays in the table, marked as deleted and with a new modification time. That time goes
// to the database alone; the record in memory keeps its old one.
bool JournalRecord::setDeleteFlag(QSqlDatabase &database) const
{
    QSqlQuery query(database);
    query.prepare(QStringLiteral("update journal set deleteFlag = 1, lastmodified = :lastmodified "
                                 "where journaluuid = :journaluuid"));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    query.bindValue(QStringLiteral(":lastmodified"), now);
    query.bindValue(QStringLiteral(":journaluuid"), journalId.toString());
    if (!query.exec()) {
        Ky::error() << "Journal delete failed" << query.lastError().text() << query.lastQuery()
                    << now << journalId.toString();
        return false;
    }
    return true;
}
