#pragma once

#include "journalrecord.h"

#include "kyuuid.h"
#include <QList>
#include <QMap>

#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <list>

class JournalHost;
class QDebug;
class QSqlDatabase;
class QSqlQuery;

// Access to the Journal table of one database. Creates the table when the
// file has none.
class JournalTable : public QObject
{
    Q_OBJECT
public:
    explicit JournalTable(QSqlDatabase *database);
    // Bound to a window: `journals` then holds the live entries of the
    // window's current user.
    JournalTable(QObject *parent, JournalHost *host, QSqlDatabase *database);

    // Filled by getJournals, newest first. The journal dialog keeps pointers
    // to the elements, so they must stay where they are while others are
    // added or removed: a linked list.
    std::list<JournalRecord> journals;

    static QString createTableStatement();
    void createTable();

    // The live entry linked to the session (the last one the query returns
    // when there are several); a default record when there is none.
    JournalRecord getJournal(const SessionId &session);

    // The text of the live entry linked to the session; empty when none.
    QString contentBySessionId(const SessionId &session);

    // Links the entries written while a recording ran to the stored session;
    // a null id leaves them linked to no session. False when the statement
    // failed.
    bool updateSessionIdFromInProgress(const SessionId &session);

    // Session id text to entry text of every live entry linked to a session.
    QMap<QString, QString> getAllUserJournalsLinkedToSessions();

    // Adds the user's live entries to `journals`, newest first (entries of
    // one second in reverse row order). A null user is the window's current
    // user; only a window-bound table knows it.
    void getJournals(const UserId &user);

    // The ids and creation times of the entries getJournals would add for a
    // user, in its order, without building the entries.
    QVector<QPair<QString, qint64>> journalTimes(const UserId &user);

    // The live entry with that id, or a default record.
    JournalRecord getJournalByJournalUuid(const JournalId &journal);

    // The ids of the user's deleted entries, for the cloud service.
    QList<JournalId> deletedJournals(const UserId &user);

    // Where the bold part of an entry ends: after its first line, or else
    // after its first sentence; 0 when the whole text is bold.
    static int splitPosition(const QString &text);

    // Rich text of an entry whose first line, or else first sentence, is
    // bold. With escape the entry's own characters show as typed.
    static QString convertContentToHTML(const QString &text, bool escape);

    // Gives every entry of `from`, deleted ones included, the owner `to`.
    // False when the statement failed.
    bool changeUserId(const UserId &from, const UserId &to);
    // Removes every entry of the user, deleted ones included. A file
    // without a journal has none and succeeds.
    static bool deleteJournalsForUser(QSqlDatabase &database, const UserId &user);

    // Runs a prepared select and puts one record per row at the front of
    // `records`, so that they stand in reverse row order.
    static void doQuery(QSqlQuery &query, QList<JournalRecord> &records);

private:
    // The live entry a one-id select finds (the last row it returns).
    JournalRecord liveEntry(const QString &statement, const QString &placeholder, const KyUuid &id);

    QSqlDatabase *m_database;
    JournalHost *m_host = nullptr;
};

// The entry as the log may show it: ids, date, mood and the text's length,
// never the text.
QDebug operator<<(QDebug stream, const JournalRecord &record);
