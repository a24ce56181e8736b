#pragma once

#include "kyuuid.h"
#include "userclass.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <ctime>
#include <functional>

class DocumentController;
class UserModel;

// The cloud client of one open database. So far it has no transport: the
// service counts as unavailable from the start, a request is answered with
// "Network Down", and the connection test gets no answer. What the user form
// and the window reach is declared here with the results a working client
// gives, so that a client with a transport (or a test's scripted service)
// fills the same members. Its Qt parent is the controller, which frees it.
class Nubo : public QObject
{
    Q_OBJECT
public:
    // The request kinds; the number is also the kind code of the result
    // signals.
    enum CommType : int
    {
        ReqSessionRead = 0,
        ReqSessionWrite = 1,
        ReqSessionUpdate = 2,
        ReqUserRead = 3,
        ReqUserWrite = 4,
        ReqUserUpdate = 5,
        ReqUserLogin = 6,
        ReqSessionList = 7,
        ReqJournalList = 8,
        ReqUserLogout = 9,
        ReqJournalRead = 10,
        ReqJournalWrite = 11,
        ReqJournalUpdate = 12,
        ReqUserExists = 13,
        ReqUserExistsQuery = 14,
        ReqLastSync = 15,
        ReqServiceStatus = 16,
        ReqSessionReadBatch = 17,
        ReqUnknown = 18,
        // The kind of a result that belongs to no request (no network).
        ReqNone = ReqSessionRead,
    };
    enum ServerStatus : int
    {
        ServerAvailable = 0,
        ServerUnknown = -1,
        ServerUnavailable = 1,
    };

    // The service's display name, "Nubeta".
    static const QString kCloudName;
    // Where the service's users edit their e-mail address and password.
    static const QString kCloudWebAddress;
    // The reply text of a request that found no network.
    static const QString kNetworkDown;
    // The URL path of a request kind.
    static QString kUrlStrings(CommType kind);
    // A request body as it may be logged: every password member masked.
    static QString maskedBody(const QJsonObject &body);

    // The controller builds its client through create(); tests install a
    // factory for a scripted service. An empty factory builds this class.
    using Factory = std::function<Nubo *(DocumentController *, QObject *)>;
    static void setFactory(Factory factory);
    static Nubo *create(DocumentController *controller, QObject *parent);

    Nubo(DocumentController *controller, QObject *parent);

    DocumentController *controller() const { return m_controller; }

    // Requests a synchronisation pass now.
    void forceSync();
    // How many passes were asked for with forceSync() in this client's life.
    int forceSyncRequests() const { return m_forceSyncRequests; }
    // Sessions the last sync pass had to send or fetch; 0 without a transport.
    int syncSessionsTotal() const { return m_syncSessionsTotal; }
    // True while a sync pass still has sessions or journal entries waiting.
    bool isSyncing() const { return false; }

    // The database's users, for the records built from them.
    void setUsers(const UserModel *users) { m_users = users; }
    // The user's cloud record for a request kind, as JSON text; so far only
    // the user-write form carries the user's fields.
    QString userToJSON(const UserId &user, CommType kind) const;
    // With cloud logging on: the info line "Session Added Listing" and the
    // session's cloud record.
    void dumpSessionInJSON(const SessionId &session) const;

    int serverStatus() const { return m_serverStatus; }
    bool serverAvailable() const { return m_serverStatus == ServerAvailable; }
    bool getSlowNetwork() const { return m_slowNetwork; }
    void setSlowNetwork(bool slow) { m_slowNetwork = slow; }

    // Asks for the service status; serviceAvailable() follows when the
    // service answers, nothing at all when it does not.
    virtual void testConnection();
    // Status unknown; a pending request is dropped without a result.
    virtual void resetServerStatus();
    // userExistsResult(true, ReqUserExists, e-mail) when an account has it,
    // else userExistsResult(false, ReqUserExists, "").
    virtual void userExists(const QString &email);
    // loginResult, or loginLinkResult for an account no user of the list has.
    virtual void login(const QString &email, const QString &password);
    // Logs in the list's user with its e-mail and local password; nothing
    // for a missing user, one with a token or one without a local password.
    virtual void login(const UserId &id);
    // A new account for the user; a created account re-keys the user to the
    // account's id (newUserResult(true, ReqUserWrite, new id)), then
    // loginResult(true, ReqUserWrite, id, false).
    virtual void registerUser(const UserId &id);
    // The existing local user written as a new account; results as above.
    virtual void upload(const UserId &id);
    // Logs out the user it names: the request follows in the next sync step.
    virtual void logout(const UserId &id);
    // Takes the application's proxy settings for every later request.
    virtual void setProxy();

signals:
    void serviceAvailable();
    void loginResult(bool ok, int kind, QString text, bool readOnly);
    void newUserResult(bool ok, int kind, QString text);
    void userExistsResult(bool exists, int kind, QString text);
    void loginLinkResult(bool ok, int kind, QString id, QString token, QString first, QString last,
                         int dob, int gender, time_t created, time_t updated, ChallengeLevel level,
                         QString settings, bool readOnly);
    void sessionAdded(UserId user, SessionId session);
    void sessionRemoved(UserId user, SessionId session);

public slots:
    void onUserChanged(int index);
    // A changed cloud user of the list is sent as a user update unless the
    // controller is adding a new user; newUserResult(true, ReqUserUpdate, id)
    // answers it.
    virtual void onUpdateUser(const UserClass *user);

protected:
    void setServerStatus(int status) { m_serverStatus = status; }
    // The one log line of every request; passwords never reach it.
    void logRequest(CommType kind, const QJsonObject &body) const;
    // Answers a request later, as a reply from the network would.
    void answerNetworkDown();

private:
    DocumentController *m_controller;
    const UserModel *m_users = nullptr;
    int m_serverStatus = ServerUnavailable;
    bool m_slowNetwork = false;
    int m_forceSyncRequests = 0;
    int m_syncSessionsTotal = 0;
};
