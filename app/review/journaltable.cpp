/*
 * Stores and reads journal entries through a database connection that the table borrows; its
 * instance methods do nothing or return an empty result while that pointer is null. Selects of
 * whole rows pass through readRecords, which hands each row's fields to a callback that either
 * prepends to the list of doQuery or builds nodes for the shared `journals`. Both put a row at the
 * front, so the order of the query comes out reversed. An entry counts as live while its delete
 * flag is NULL. A failed statement is logged, and callers see false or an empty result.
 */
#include "journaltable.h"

#include "journalhost.h"
#include "kylog.h"
#include "usermodel.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {

// A user's live entries, oldest first: what getJournals and journalTimes
// read.
const QLatin1String kUserEntries(
    "from journal where useruuid = :useruuid and deleteflag is null order by datecreated");

// A failed select: its message, the driver's error and the statement, with
// the bound ids (never an entry's text).
void logFailedSelect(const char *message, const QSqlQuery &query)
{
    Ky::error() << message << query.lastError().text() << query.lastQuery()
                << query.boundValues().values();
}

// Runs a prepared select and hands the fields of each row's record to
// `add`, in row order. Ids are objects of their own: the session id is one
// reused for every row, the owner one per distinct text.
template <typename Add>
void readRecords(QSqlQuery &query, Add add)
{
    // A failed select adds nothing, so to the caller it looks the same as a select without rows.
    if (!query.exec()) {
        logFailedSelect("Journal query failed", query);
        return;
    }
    // The positions are looked up once by name, so the column order of a `select *` does not
    // matter. The statement has to return all seven columns.
    const QSqlRecord columns = query.record();
    const int journal = columns.indexOf(QStringLiteral("JournalUuid"));
    const int session = columns.indexOf(QStringLiteral("SessionUuid"));
    const int user = columns.indexOf(QStringLiteral("UserUuid"));
    const int modified = columns.indexOf(QStringLiteral("LastModified"));
    const int created = columns.indexOf(QStringLiteral("DateCreated"));
    const int mood = columns.indexOf(QStringLiteral("Mood"));
    const int content = columns.indexOf(QStringLiteral("Content"));
    SessionId sessionId;
    QString ownerText;
    UserId owner;
    bool ownerRead = false;
    while (query.next()) {
        const QVariant sessionText = query.value(session);
        // The same object is refilled for each row, so `add` must copy the session id and not keep
        // a reference to it.
        sessionId.setUuid(sessionText.isNull() ? QUuid() : QUuid(sessionText.toString()));
        const QString userText = query.value(user).toString();
        // A null QString equals an empty one, hence the separate isNull comparison. The flag
        // forces the first row through, whose null text would otherwise match the initial
        // ownerText. Three rows owned by A, A, B build two owners.
        if (!ownerRead || userText != ownerText || userText.isNull() != ownerText.isNull()) {
            owner = UserId(userText);
            ownerText = userText;
            ownerRead = true;
        }
        add(JournalId(query.value(journal).toString()), sessionId, owner,
            query.value(created).toLongLong(), query.value(modified).toLongLong(),
            query.value(mood).toString(), query.value(content).toString());
    }
}

} // namespace

// Without a host there is no current user to ask for, so `journals` stays empty until getJournals
// is called with a user.
JournalTable::JournalTable(QSqlDatabase *database)
    : m_database(database)
{
    createTable();
}

JournalTable::JournalTable(QObject *parent, JournalHost *host, QSqlDatabase *database)
    : QObject(parent)
    , m_database(database)
    , m_host(host)
{
    // The table has to exist before the select. The null id makes getJournals ask the host for its
    // current user.
    createTable();
    getJournals(UserId());
}

QString JournalTable::createTableStatement()
{
    return QStringLiteral("Create TABLE Journal ( JournalUuid TEXT, UserUuid TEXT, SessionUuid "
                          "TEXT, DateCreated INTEGER, LastModified INTEGER, Mood TEXT, Content "
                          "TEXT, DeleteFlag INTEGER, PRIMARY KEY (JournalUuid)) ;");
}

void JournalTable::createTable()
{
    // The name is compared without case because the statements here write both `Journal` and
    // `journal`, which SQL takes as the same table.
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
    // True also when no row belonged to `from`; only a failed statement gives false.
    return true;
}

bool JournalTable::deleteJournalsForUser(QSqlDatabase &database, const UserId &user)
{
    // Deleting from a table that does not exist would be an error, so its absence is settled
    // first.
    if (!database.tables(QSql::Tables).contains(QStringLiteral("Journal"), Qt::CaseInsensitive))
        return true;
    QSqlQuery query(database);
    const QString statement = QStringLiteral("delete from journal where useruuid = :user");
    query.prepare(statement);
    query.bindValue(QStringLiteral(":user"), user.toString());
    if (!query.exec()) {
        Ky::error() << "Delete Journal failed." << user.toString() << query.lastError().text()
                    << statement;
        return false;
    }
    return true;
}

// Runs a select with one placeholder through doQuery. Rows A then B arrive in the list as B, A, so
// the first element is B. A failed select gives the same default record as no match.
JournalRecord JournalTable::liveEntry(const QString &statement, const QString &placeholder,
                                      const KyUuid &id)
{
    if (!m_database)
        return JournalRecord();
    QSqlQuery query(*m_database);
    query.prepare(statement);
    query.bindValue(placeholder, id.toString());
    QList<JournalRecord> records;
    doQuery(query, records);
    // The front holds the last row the query returned.
    return records.isEmpty() ? JournalRecord() : records.first();
}

JournalRecord JournalTable::getJournal(const SessionId &session)
{
    return liveEntry(QStringLiteral("select * from journal where sessionuuid = :sessionuuid and "
                                    "deleteFlag is null"),
                     QStringLiteral(":sessionuuid"), session);
}

QString JournalTable::contentBySessionId(const SessionId &session)
{
    return getJournal(session).content;
}

bool JournalTable::updateSessionIdFromInProgress(const SessionId &session)
{
    if (!m_database)
        return false;
    // Rows marked deleted are relinked too, as the statement has no condition on the delete flag.
    QSqlQuery query(*m_database);
    query.prepare(QStringLiteral(
        "update journal set sessionuuid = :sessionuuid where sessionuuid = :inprogress"));
    // A null id is bound as SQL NULL, not as text, because getAllUserJournalsLinkedToSessions
    // picks linked entries with `is not null`; any text would count as a link.
    query.bindValue(QStringLiteral(":sessionuuid"),
                    session.isNull() ? QVariant(QVariant::String) : QVariant(session.toString()));
    query.bindValue(QStringLiteral(":inprogress"),
                    SessionId::kSessionRecordingInProgressId().toString());
    if (!query.exec()) {
        Ky::error() << "Journal set sessionid failed. SessionId:" << session.toString()
                    << query.lastError().text() << query.lastQuery();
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
    query.setForwardOnly(true);
    // There is no condition on the user: entries of every owner in the database are returned.
    const QString statement = QStringLiteral(
        "select sessionuuid, content from journal where sessionuuid is not null and deleteFlag "
        "is null");
    if (!query.exec(statement)) {
        Ky::error() << "Error finding journals of sessions" << query.lastError().text()
                    << statement;
        return texts;
    }
    // A NULL text is still an entry: the empty text, never the null string
    // that stands for "no journal" in the summary cache.
    while (query.next()) {
        const QString content = query.value(1).toString();
        // insert replaces an existing key, so when a session has several live entries the row read
        // last wins, as in getJournal.
        texts.insert(query.value(0).toString(), content.isNull() ? QStringLiteral("") : content);
    }
    return texts;
}

void JournalTable::getJournals(const UserId &user)
{
    if (!m_database)
        return;
    UserId owner = user;
    // The host is needed only for a null id; a table without one can still load a user that is
    // named.
    if (owner.isNull()) {
        UserModel *users = m_host ? m_host->journalUsers() : nullptr;
        if (!users) {
            Ky::error() << "JournalTable::getJournals"
                        << "no user given and no window to name the current one";
            return;
        }
        owner = users->userIdx2userId(users->currentIdx());
    }
    QSqlQuery query(*m_database);
    // Only next() is used, so the driver need not keep rows already passed. This has to be set
    // before the query runs.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select * ") + kUserEntries);
    query.bindValue(QStringLiteral(":useruuid"), owner.toString());
    // Built where they stay, newest first, then put in front of what the
    // list held.
    std::list<JournalRecord> rows;
    // The select returns the oldest first, and each row goes to the front: creation times 10, 20,
    // 30 end up as 30, 20, 10.
    readRecords(query, [&rows](auto &&...fields) { rows.emplace_front(fields...); });
    // splice moves the nodes without copying them, so pointers to elements already in `journals`
    // stay valid. Nothing is cleared: loading the same user twice lists the entries twice.
    journals.splice(journals.begin(), rows);
}

QVector<QPair<QString, qint64>> JournalTable::journalTimes(const UserId &user)
{
    QVector<QPair<QString, qint64>> times;
    // Unlike in getJournals, a null user is not replaced by the current one; the result is empty.
    if (!m_database || user.isNull())
        return times;
    // The rows getJournals reads, in its order.
    QSqlQuery query(*m_database);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select journaluuid, datecreated ") + kUserEntries);
    query.bindValue(QStringLiteral(":useruuid"), user.toString());
    if (!query.exec()) {
        logFailedSelect("Journal query failed", query);
        return times;
    }
    while (query.next())
        times.append({query.value(0).toString(), query.value(1).toLongLong()});
    // Reversing the rows, rather than selecting in descending order, also reverses entries of the
    // same second, which is how getJournals leaves them. A descending sort would not promise that.
    std::reverse(times.begin(), times.end());
    return times;
}

JournalRecord JournalTable::getJournalByJournalUuid(const JournalId &journal)
{
    return liveEntry(QStringLiteral("select * from journal where journaluuid = :journaluuid and "
                                    "deleteFlag is null"),
                     QStringLiteral(":journaluuid"), journal);
}

QList<JournalId> JournalTable::deletedJournals(const UserId &user)
{
    QList<JournalId> ids;
    if (!m_database)
        return ids;
    QSqlQuery query(*m_database);
    query.setForwardOnly(true);
    // Deleted means exactly 1 here, while live means NULL elsewhere. A row holding 0 would appear
    // in neither, so a flag must be cleared to NULL.
    query.prepare(QStringLiteral(
        "SELECT journaluuid FROM journal where deleteflag = 1 and UserUuid = :useruuid"));
    query.bindValue(QStringLiteral(":useruuid"), user.toString());
    if (!query.exec()) {
        logFailedSelect("Error finding deleted journals", query);
        return ids;
    }
    while (query.next())
        ids.append(JournalId(query.value(0).toString()));
    return ids;
}

// A line break wins even when a sentence ends before it. "Calm. Slept well" has its period at 4
// and gives 5, which keeps the period in the bold part. A text that begins with a line break gives
// 0, the same as a text with no break at all.
int JournalTable::splitPosition(const QString &text)
{
    int split = text.indexOf(QLatin1Char('\n'));
    if (split < 0) {
        const int period = text.indexOf(QLatin1String(". "));
        split = period < 0 ? 0 : period + 1;
    }
    return split;
}

QString JournalTable::convertContentToHTML(const QString &text, bool escape)
{
    if (text.isEmpty())
        return text;
    // Escaping comes before the split because it lengthens the text: in "a<b" followed by a line
    // break, the break moves from 3 to 6. A position taken from the raw text could cut an entity
    // in two.
    const QString content = escape ? text.toHtmlEscaped() : text;
    const int split = splitPosition(content);
    // The separator stays at the start of the second part, where HTML ignores it as leading white
    // space: "Calm. Slept" becomes "<b>Calm.</b><p> Slept".
    if (split > 0)
        return QStringLiteral("<b>") + content.left(split) + QStringLiteral("</b><p>") +
               content.mid(split);
    return QStringLiteral("<b>") + content + QStringLiteral("</b>");
}

void JournalTable::doQuery(QSqlQuery &query, QList<JournalRecord> &records)
{
    readRecords(query, [&records](auto &&...fields) { records.prepend(JournalRecord(fields...)); });
}

QDebug operator<<(QDebug stream, const JournalRecord &record)
{
    // Restores the caller's spacing and quoting settings when the function returns, since nospace
    // and noquote change the stream itself.
    const QDebugStateSaver saver(stream);
    stream.nospace().noquote()
        << "Journal:jId: " << record.journalId.toString().left(7)
        << " :uId: " << record.userId.toString().left(7)
        << " :sId: " << record.sessionId.toString().left(7) << " : "
        << QDateTime::fromSecsSinceEpoch(record.dateCreated).toString(QStringLiteral("yy/MM/dd"))
        << " : " << record.mood << " : " << record.content.size() << " characters";
    return stream;
}
