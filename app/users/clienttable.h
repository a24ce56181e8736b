#pragma once

#include "userclass.h"

#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

class QSqlError;
class UserModel;

// The User table of one open database, and the users' cloud tokens, which
// live in the credential-backed setting "UserTokenMap" shared by every
// database of the account. No statement, log line or box of this class ever
// carries a password or a token.
class ClientTable : public QObject
{
    Q_OBJECT
public:
    // Creates the User table when the file has none.
    ClientTable(UserModel *userModel, QObject *parent, QSqlDatabase *database);
    ~ClientTable() override;

    static QString createTableStatement();
    // UTC wall-clock time minus local wall-clock time at `instant`, in hours.
    static double timeCorrectionAt(const QDateTime &instant);
    double timeCorrection() const { return m_timeCorrection; }

    // Fills the user list from the table; false when the table cannot be read.
    bool fromDatabase();
    // Inserts the user's row, then stores its token and files it in the list;
    // a user whose row was not inserted goes nowhere. A null id is replaced
    // by a new local id first, so row and list carry the same one.
    bool addUser(const UserClass &user);
    // Rewrites the row of the user's id; false when the statement failed or
    // no row has that id, and then no token is stored either.
    bool updateUser(const UserClass &user);
    void makeMostRecent(UserClass *user);
    bool findUser(const QString &firstName, const QString &lastName, const QString &email,
                  UserId leaveOut);
    UserId email2Uuid(const QString &email);

    // Tokens: the stored map value is the token with its read-only flag
    // beside it; the older "token + R" text is still read.
    static QString getCloudToken(const UserId &id, bool *readOnly);
    static void updateCloudToken(const UserId &id, const QString &token, bool readOnly);
    static void deleteCloudtoken(const UserId &id);
    static bool isCloudAndHasToken(const UserId &id, bool *readOnly);

    // Re-keys the row stored under `currentId` to the record's id and cloud
    // fields, then moves the token entry with it. False, with the token left
    // where it was, when the statement failed or matched no row.
    bool updateLocalCloudInfo(const UserClass &user, const UserId currentId);
    // The two halves of updateLocalCloudInfo, for callers that move the row
    // inside a larger transaction and the token only once it committed.
    bool updateLocalCloudRow(const UserClass &user, const UserId &currentId);
    static void moveCloudToken(const UserId &from, const UserId &to);

    // A user's cloud password kept from an older database, in the platform's
    // credential store under the user's id (never in the file or the
    // settings): the log-in uses it when none was typed in this run.
    static QString storedCloudPassword(const UserId &id);
    static void storeCloudPassword(const UserId &id, const QString &password);
    static void deleteCloudPassword(const UserId &id);

    // Overwrites the password bytes older versions kept in the file's User
    // table, leaving no trace of them in the file.
    static void blankStoredPasswords(QSqlDatabase &database);

public slots:
    void onUpdateUser(const UserClass *user);

private:
    void createTable();
    bool clearMostRecentMark(QSqlError *error);

    UserModel *m_userModel;
    double m_timeCorrection;
    QDateTime m_openingTime;
    QSqlDatabase *m_database;
    UserId m_mostRecentId;
};
