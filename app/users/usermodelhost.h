#pragma once

class ClientTable;
class PrimaryTable;
class QSqlDatabase;
class QString;
class UserId;

// What the user list needs of the database that holds it: the connection and
// its tables, to re-key or delete a user's rows (the sessions and the journal
// through the store that owns them), and a word when a user's id changed, so
// that the window follows it. The document controller fills it.
class UserModelHost
{
public:
    virtual ~UserModelHost() = default;

    virtual QSqlDatabase *database() = 0;
    virtual PrimaryTable *primaryTable() const = 0;
    virtual ClientTable *clientTable() const = 0;
    virtual void onUserIdChanged(const UserId &from, const UserId &to) = 0;

    // A user's session rows and journal entries, moved to a new id or
    // removed within the transaction the user list holds on database().
    // Each reports its own failure; false when nothing could be done.
    virtual bool moveUserSessions(const UserId &from, const UserId &to) = 0;
    virtual bool moveUserJournal(const UserId &from, const UserId &to) = 0;
    virtual bool deleteUserSessions(const UserId &user, QString *failure) = 0;
    virtual bool deleteUserJournals(const UserId &user) = 0;
};
