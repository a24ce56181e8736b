#include "journaltable.h"

#include "kylog.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

JournalTable::JournalTable(QSqlDatabase *database)
    : m_database(database)
{
    createTable();
}

QString JournalTable::createTableStatement()
{
    return QStringLiteral("Create TABLE Journal ( JournalUuid TEXT, UserUuid TEXT, SessionUuid "
                          "TEXT, DateCreated INTEGER, LastModified INTEGER, Mood TEXT, Content "
                          "TEXT, DeleteFlag INTEGER, PRIMARY KEY (JournalUuid)) ;");
}

void JournalTable::createTable()
{
    if (!m_database ||
        m_database->tables().contains(QStringLiteral("Journal"), Qt::CaseInsensitive))
        return;
    QSqlQuery query(*m_database);
    if (!query.exec(createTableStatement())) {
        Ky::error() << "Error creating Journal table " << createTableStatement()
                    << query.lastError().text();
    }
}

bool JournalTable::changeUserId(const UserId &from, const UserId &to)
{
    if (!m_database)
        return false;
    QSqlQuery query(*m_database);
    const QString statement =
        QStringLiteral("update journal set useruuid = :to where useruuid = :from");
    query.prepare(statement);
    query.bindValue(QStringLiteral(":from"), from.toString());
    query.bindValue(QStringLiteral(":to"), to.toString());
    if (!query.exec()) {
        Ky::error() << "Journal change useruuid failed from " << from.toString() << "to"
                    << to.toString() << query.lastError().text() << statement;
        return false;
    }
    return true;
}

bool JournalTable::deleteJournalsForUser(QSqlDatabase &database, const UserId &user)
{
    if (!database.tables(QSql::Tables).contains(QStringLiteral("Journal"), Qt::CaseInsensitive))
        return true;
    QSqlQuery query(database);
    const QString statement = QStringLiteral("delete from journal where useruuid = :user");
    query.prepare(statement);
    query.bindValue(QStringLiteral(":user"), user.toString());
    if (!query.exec()) {
        Ky::error() << "Journal deleteJournalsForUser failed" << query.lastError().text()
                    << statement << user.toString();
        return false;
    }
    return true;
}

JournalRecord JournalTable::getJournal(const SessionId &session)
{
    if (!m_database)
        return JournalRecord();
    QSqlQuery query(*m_database);
    query.prepare(QStringLiteral(
        "select * from journal where sessionuuid = :sessionuuid and deleteFlag is null"));
    query.bindValue(QStringLiteral(":sessionuuid"), session.toString());
    QList<JournalRecord> records;
    doQuery(query, records);
    return records.isEmpty() ? JournalRecord() : records.first();
}

QString JournalTable::contentBySessionId(const SessionId &session)
{
    return getJournal(session).content;
}

bool JournalTable::updateSessionIdFromInProgress(const SessionId &session)
{
    if (!m_database)
        return false;
    QSqlQuery query(*m_database);
    query.prepare(
        QStringLiteral("update journal set sessionuuid = :session where sessionuuid = :running"));
    query.bindValue(QStringLiteral(":session"), session.toString());
    query.bindValue(QStringLiteral(":running"),
                    SessionId::kSessionRecordingInProgressId().toString());
    if (!query.exec()) {
        Ky::error() << "Journal updateSessionIdFromInProgress failed" << query.lastError().text();
        return false;
    }
    return true;
}

QMap<QString, QString> JournalTable::getAllUserJournalsLinkedToSessions()
{
    QMap<QString, QString> texts;
    if (!m_database)
        return texts;
    QSqlQuery query(*m_database);
    if (!query.exec(QStringLiteral("select sessionuuid, content from journal where sessionuuid "
                                   "is not null and deleteFlag is null")))
        return texts;
    // A NULL text is still an entry: the empty text, never the null string
    // that stands for "no journal" in the summary cache.
    while (query.next()) {
        const QString content = query.value(1).toString();
        texts.insert(query.value(0).toString(), content.isNull() ? QStringLiteral("") : content);
    }
    return texts;
}

QList<QPair<JournalId, qint64>> JournalTable::getJournalTimes(const UserId &user)
{
    QList<QPair<JournalId, qint64>> times;
    if (!m_database || user.isNull())
        return times;
    QSqlQuery query(*m_database);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select journaluuid, datecreated from journal where useruuid = "
                                 ":useruuid and deleteflag is null order by datecreated"));
    query.bindValue(QStringLiteral(":useruuid"), user.toString());
    if (!query.exec())
        return times;
    while (query.next())
        times.prepend({JournalId(query.value(0).toString()), query.value(1).toLongLong()});
    return times;
}

QString JournalTable::convertContentToHTML(const QString &text, bool escape)
{
    if (text.isEmpty())
        return text;
    const QString content = escape ? text.toHtmlEscaped() : text;
    int split = content.indexOf(QLatin1Char('\n'));
    if (split < 0) {
        const int period = content.indexOf(QLatin1String(". "));
        split = period < 0 ? -1 : period + 1;
    }
    if (split > 0)
        return QStringLiteral("<b>") + content.left(split) + QStringLiteral("</b><p>") +
               content.mid(split);
    return QStringLiteral("<b>") + content + QStringLiteral("</b>");
}

void JournalTable::doQuery(QSqlQuery &query, QList<JournalRecord> &records)
{
    if (!query.exec())
        return;
    const QSqlRecord columns = query.record();
    const int journal = columns.indexOf(QStringLiteral("JournalUuid"));
    const int session = columns.indexOf(QStringLiteral("SessionUuid"));
    const int user = columns.indexOf(QStringLiteral("UserUuid"));
    const int modified = columns.indexOf(QStringLiteral("LastModified"));
    const int created = columns.indexOf(QStringLiteral("DateCreated"));
    const int mood = columns.indexOf(QStringLiteral("Mood"));
    const int content = columns.indexOf(QStringLiteral("Content"));
    while (query.next()) {
        const QVariant sessionText = query.value(session);
        records.prepend(JournalRecord(
            JournalId(query.value(journal).toString()),
            sessionText.isNull() ? SessionId() : SessionId(KyUuid(sessionText.toString())),
            UserId(query.value(user).toString()), query.value(created).toLongLong(),
            query.value(modified).toLongLong(), query.value(mood).toString(),
            query.value(content).toString()));
    }
}
