#pragma once

class ClientTable;
class PrimaryTable;
class QSqlDatabase;
class UserId;

// What the user list needs of the database that holds it: the connection and
// its tables, to re-key or delete a user's rows, and a word when a user's id
// changed, so that the window follows it. The document controller fills it.
class UserModelHost
{
public:
    virtual ~UserModelHost() = default;

    virtual QSqlDatabase *database() = 0;
    virtual PrimaryTable *primaryTable() const = 0;
    virtual ClientTable *clientTable() const = 0;
    virtual void onUserIdChanged(const UserId &from, const UserId &to) = 0;
};
