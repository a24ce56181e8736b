#pragma once

#include "journalrecord.h"

#include "kyuuid.h"
#include <QList>
#include <QMap>
#include <QPair>

#include <QObject>
#include <QString>

class QSqlDatabase;
class QSqlQuery;

// Access to the Journal table of one database. Creates the table when the
// file has none.
class JournalTable : public QObject
{
    Q_OBJECT
public:
    explicit JournalTable(QSqlDatabase *database);

    static QString createTableStatement();
    void createTable();

    // The live entry linked to the session (the last one the query returns
    // when there are several); a default record when there is none.
    JournalRecord getJournal(const SessionId &session);

    // The text of the live entry linked to the session; empty when none.
    QString contentBySessionId(const SessionId &session);

    // Links the entries written while a recording ran to the stored session.
    // False when the statement failed.
    bool updateSessionIdFromInProgress(const SessionId &session);

    // Session id text to entry text of every live entry linked to a session.
    QMap<QString, QString> getAllUserJournalsLinkedToSessions();

    // Id and creation time of the user's live entries, newest first (ties
    // in reverse row order).
    QList<QPair<JournalId, qint64>> getJournalTimes(const UserId &user);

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
    QSqlDatabase *m_database;
};
