#pragma once

#include "jsonvalue.h"
#include "kyuuid.h"
#include "userclass.h"

#include <QByteArray>
#include <QDebug>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QVector>

#include <ctime>
#include <functional>
#include <memory>

class DocumentController;
class JournalRecord;
class NuboHost;
class QNetworkAccessManager;
class QTimer;
class Session;
class UserModel;

// One entry of a sync list: an item, its last change and whether the other
// side holds it too (so an upload is an update, not a write).
struct SessionJournalAndModDate
{
    SessionJournalAndModDate() = default;
    SessionJournalAndModDate(const KyUuid &item, qint64 modified, bool isUpdate)
        : id(item.getUuid())
        , lastModified(modified)
        , update(isUpdate)
    {}
    KyUuid uuid() const { return KyUuid(id); }

    // The bare UUID value: lists of many thousands of entries stay small.
    QUuid id;
    qint64 lastModified = 0;
    bool update = false;
};

// The cloud client of one open database: keeps the database's cloud users,
// their sessions and journal entries in step with the cloud service over its
// HTTPS JSON interface, one request at a time, driven by a housekeeping
// timer on the GUI thread. Its Qt parent is the controller, which frees it.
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

    // The sync bookkeeping of the running pass.
    class SyncSessionData
    {
    public:
        enum State : int
        {
            StateDone = 0,
            StateLogin = 1,
            StateUser = 2,
            StateGetSessionList = 3,
            StateSessions = 4,
            StateGetJournalList = 5,
            StateJournals = 6,
            StateSendLastSyncDateToServer = 7,
        };
        // The lists of one item kind for the running pass.
        class SyncItems
        {
        public:
            explicit SyncItems(SyncSessionData *parent)
                : parent(parent)
            {}
            bool isJournal() const;
            // Decides what travels: see the reconciliation rules in the
            // source. Entries left by an interrupted pass stay.
            void resetLists(bool readOnly, const QVector<SessionJournalAndModDate> &local,
                            const QVector<SessionJournalAndModDate> &server,
                            const QVector<QString> &deleted);
            void clear();

            SyncSessionData *parent;
            QVector<SessionJournalAndModDate> uploadList;
            QVector<SessionJournalAndModDate> downloadList;
            QVector<QString> deleteList;
            int total = 0;
            int remaining = 0;
        };

        explicit SyncSessionData(Nubo *cloud)
            : cloud(cloud)
        {}
        // Another user: its pass starts afresh (the state stays).
        void reset(const UserId &user);
        // `stamp` 0 ends a pass without recording a sync time (a pass cut
        // short).
        void setState(State state, int stamp = 1);
        static QString stateDescr(int state);

        UserId user;
        Nubo *cloud;
        // The user a log-out was asked for; it survives a change of the
        // sync user, so that this user and no other is logged out.
        bool logoutPending = false;
        UserId logoutUser;
        State state = StateDone;
        qint64 lastSync = 0;
        SyncItems sessions{this};
        SyncItems journals{this};
    };

    // The one request in flight.
    class Transaction : public QObject
    {
    public:
        Transaction(Nubo *cloud, QNetworkReply *reply);
        Transaction(Nubo *cloud, QNetworkReply *reply, CommType kind, const UserId &user,
                    const KyUuid &item);
        ~Transaction() override;

        CommType kind = ReqServiceStatus;
        QByteArray body;
        QNetworkReply *reply;
        UserId user;
        KyUuid item;
        // The ids a batch download asked for.
        QStringList batch;
        Nubo *cloud;
        int networkError = 0;
        // The reply outgrew kReplyLimit: the rest is read and thrown away,
        // and the request ends as lost.
        bool oversized = false;
    };

    // The longest reply body taken; a longer one is dropped unread.
    static constexpr int kReplyLimit = 64 * 1024 * 1024;

    // The service's display name, "Nubeta"; also the log category.
    static const QString kCloudName;
    // Where the service's users edit their e-mail address and password.
    static const QString kCloudWebAddress;
    static const QString kCloudStagingWebAddress;
    // The reply text of a request that found no network.
    static const QString kNetworkDown;
    static const QString kToken;
    static const QString kTokenType;
    static const QString kReadOnly;
    static const QString kLastSyncDate;
    static const QString kResponse;
    static const QByteArray kHeaderResource;
    static const QString kUserUuid;
    // The file below the data folder that holds the service's addresses and
    // keys; an installation without it never talks to the service.
    static const QString kSitesFile;

    // The URL path of a request kind.
    static QString kUrlStrings(CommType kind);
    // The reply name of a request kind.
    static QString kReplyStrings(CommType kind);
    static CommType replyToCommType(const QString &name);
    // A long JSON text with its number arrays cut for the log.
    static QString shorterString(const QString &text);
    // A request body as it may be logged: every password member masked.
    static QString maskedBody(const QJsonObject &body);

    // The API base address: staging when "KYTESTCLOUDSERVER" is not empty.
    static QString kHttpString();
    // The API key that goes with a base address; empty when none is
    // installed (or it is not 32 lower-case letters and digits).
    static QString apiKeyFor(const QString &base);
    // The service's web site for its pages, and its staging site: the sites
    // file's "Cloud/WebHost" and "Cloud/StagingWebHost" (a host name, or an
    // HTTP address of this computer for tests), else the built-in ones.
    static QString webHost();
    static QString stagingWebHost();
    // The site the program's own cloud pages open: the staging one while the
    // environment asks for the test server.
    static QString currentWebHost();

    // The controller builds its client through create(); tests install a
    // factory for a scripted service. An empty factory builds this class.
    using Factory = std::function<Nubo *(DocumentController *, QObject *)>;
    static void setFactory(Factory factory);
    static Nubo *create(DocumentController *controller, QObject *parent);

    // The parent, when it implements NuboHost, is the document the client
    // works for; without one the client sends nothing.
    Nubo(DocumentController *controller, QObject *parent);
    ~Nubo() override;

    DocumentController *controller() const { return m_controller; }
    NuboHost *host() const { return m_host; }

    // Seconds since 1970; tests set their own.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    qint64 now() const;
    // The housekeeping interval, the pause after a reply and the delay of the
    // first ping (5000, 500 and 1000 ms); tests and benchmarks shorten them.
    void setStepDelays(int tickMs, int afterReplyMs, int firstPingMs);
    // A request without progress for this long fails as a network failure.
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }

    // Starts a pass now when none runs.
    void forceSync();
    int forceSyncRequests() const { return m_forceSyncRequests; }
    // Sessions the last session list decided to move.
    int syncSessionsTotal() const { return m_syncSessionsTotal; }
    // True while a sync pass still has sessions or journal entries waiting.
    virtual bool isSyncing() const;
    // Asks for a log-out of the window's current user: the next step sends it.
    virtual void logout(const UserId &id = UserId());

    int serverStatus() const { return m_serverStatus; }
    bool serverAvailable() const { return m_serverStatus == ServerAvailable; }
    bool getSlowNetwork() const { return m_slowNetwork; }
    void setSlowNetwork(bool slow) { m_slowNetwork = slow; }
    bool hasPendingRequest() const { return m_pending != nullptr; }
    const SyncSessionData &syncData() const { return m_sync; }
    SyncSessionData &syncData() { return m_sync; }
    KyUuid deviceId() const { return m_deviceId; }
    qint64 lastReplyTime() const { return m_lastReplyTime; }

    // The application's proxy on the client and the application.
    virtual void setProxy();

    // Asks for the service status; serviceAvailable() follows when the
    // service answers, serviceUnavailable() when none is configured or the
    // request fails or times out.
    virtual void testConnection();
    // A service address and a well-formed key are installed, and the client
    // works for a document.
    bool serviceConfigured() const;
    // Status unknown; a pending request is dropped without a result.
    virtual void resetServerStatus();
    virtual void userExists(const QString &email);
    virtual void login(const QString &email, const QString &password);
    // 1 holds a token, 2 sent, 4 no such user, 5 no local password. The void
    // form keeps the callers that ignore the answer.
    virtual void login(const UserId &id);
    int loginUser(const UserId &id);
    virtual void registerUser(const UserId &id);
    virtual void upload(const UserId &id);
    void update(const UserClass *user);
    void doLogout();
    QString getCurrentUserToken() const;

    // Records.
    QString userToJSON(const UserId &user, CommType kind) const;
    QString userToJSON(const UserId &user, CommType kind, bool withPassword) const;
    static QString toJSON(const QString &email, const QString &password, CommType kind);
    QString toJSON(const KyUuid &id, CommType kind, bool exportForm, bool);
    QString toJSON(Session &session, bool exportForm);
    // The session record of what it is handed alone: safe off the GUI thread.
    // The export form logs `statistics`, the usage text that the GUI thread
    // took for it, since the window's counters and settings are not read
    // here; the cloud form takes its own on the GUI thread.
    QString sessionRecordFor(Session &session, bool exportForm, const QString &token,
                             const QString &statistics = QString()) const;
    // The usage text for the export form's log line, taken on the GUI thread.
    QString usageStatistics() const;
    bool readSession(const JsonValue &record);
    bool readBatchSession(const JsonValue &reply);
    bool readJournal(const JsonValue &record);
    // "PctMedium" and "PctHigh" of a session record.
    static void roundedPercentages(float medium, float high, int *mediumOut, int *highOut);
    // Whether every number of a reply (or one record of it) that the readers
    // convert fits what it is converted to; a reply with one that does not
    // is malformed and nothing of it is taken.
    static bool numbersInRange(const JsonValue &reply);
    // Whether the statistics ride with the next session record (at most
    // once per 86401 s).
    bool shouldSendStatistics() const;
    // The cloud form of a session's record in the log, without its token,
    // while the session dumps are on.
    void dumpSessionInJSON(Session &session) const;
    void dumpSessionInJSON(const SessionId &id) const;
    // The database's users for a client that no document hosts (tools and
    // tests); a hosted client reads its document's list.
    void setUsers(const UserModel *users) { m_looseUsers = users; }

    // One sync step.
    void syncUser();

    void sendJSON(const QString &body, const UserId &user, CommType kind, const KyUuid &item);

signals:
    void loginLinkResult(bool ok, int kind, QString id, QString token, QString first, QString last,
                         int dob, int gender, time_t created, time_t updated, ChallengeLevel level,
                         QString settings, bool readOnly);
    void loginResult(bool ok, int kind, QString text, bool readOnly);
    void newUserResult(bool ok, int kind, QString text);
    void sessionAdded(UserId user, SessionId session);
    void sessionRemoved(UserId user, SessionId session);
    void journalAdded(const JournalRecord &record);
    void journalRemoved(const JournalRecord &record);
    void nuboProgress(int remaining, int total, bool isJournal, int state);
    void userExistsResult(bool exists, int kind, QString text);
    void serviceUnavailable();
    void serviceAvailable();

public slots:
    void replyFinished();
    void replyFinishedTest();
    void error(QNetworkReply::NetworkError code);
    void slotError(QNetworkReply::NetworkError code);
    void slotSslErrors(const QList<QSslError> &errors);
    void handleSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void slotReadyRead();
    // A changed cloud user of the list is sent as a user update unless the
    // controller is adding a new user.
    virtual void onUpdateUser(const UserClass *user);
    void delayedLogin();
    virtual void onHousekeeping();
    void onUserChanged(int index);
    void ping();

protected:
    void setServerStatus(int status) { m_serverStatus = status; }
    // The one log line of every request; passwords never reach it.
    void logRequest(CommType kind, const QJsonObject &body) const;
    // Answers a request later, as a reply from the network would.
    void answerNetworkDown();

private:
    friend class Transaction;
    // The fuzz target's way in: it hands canned replies to replyFinished as
    // the network would.
    friend struct NuboReplyFeed;

    UserModel *users() const;
    UserClass *syncUserRecord() const;
    bool isBusy(bool *recording) const;
    QNetworkRequest getNetworkRequest(const QUrl &url) const;
    QString maskKey(const QString &text) const;
    void dropPending();
    void advanceState();
    void emitProgress();
    void handleNetworkFailure();
    void dispatch(CommType kind, const QString &response, const JsonValue &reply,
                  const UserId &replyUser, UserClass *user, const QByteArray &bytes);

    // Account replies.
    bool readLoginResponse(const JsonValue &reply, const UserId &replyUser,
                           const UserId &requestUser);
    bool readUserCreatedResponse(const JsonValue &reply, const UserId &replyUser);
    bool uuidChangedAndUpdate(CommType kind, const QString &email, const QString &token,
                              const UserId &cloudId, const JsonValue &reply);
    void readUser(const JsonValue &reply, const UserId &user, UserClass::ConstMembers *identity);
    void userDeletedFromServer(const QString &text);

    // Sync steps.
    void download(const UserId &user);
    void getListFromServer(const UserId &user, CommType kind);
    void syncSessionJournalList();
    void syncSessionOrJournalList(SyncSessionData::SyncItems *items, const UserClass &user);
    void upload(const KyUuid &id, bool isJournal, bool isUpdate);
    void deleteFromServer(const KyUuid &id, bool isJournal);
    void sendLastSyncDateToServer(const UserId &user);
    void printSessionAndJournalLists() const;
    bool readList(const JsonValue &reply, const UserId &user, CommType kind);
    void countAnswered(CommType kind);

    DocumentController *m_controller;
    NuboHost *m_host = nullptr;
    const UserModel *m_looseUsers = nullptr;
    bool m_messages = true;
    int m_lastErrorCode = 0;
    SyncSessionData m_sync{this};
    QNetworkAccessManager *m_network = nullptr;
    std::unique_ptr<Transaction> m_pending;
    QTimer *m_housekeeping = nullptr;
    bool m_syncAllowed = false;
    bool m_slowNetwork = false;
    qint64 m_lastReplyTime = 0;
    qint64 m_lastPingTime = 0;
    KyUuid m_deviceId;
    int m_serverStatus = ServerUnknown;
    int m_forceSyncRequests = 0;
    int m_syncSessionsTotal = 0;
    int m_tickMs = 5000;
    int m_afterReplyMs = 500;
    int m_firstPingMs = 1000;
    int m_transferTimeoutMs = 60000;
    bool m_destroying = false;
    std::function<qint64()> m_clock;
};

QDebug operator<<(QDebug stream, const SessionJournalAndModDate &entry);
QDebug operator<<(QDebug stream, const Nubo::SyncSessionData::SyncItems &items);
QDebug operator<<(QDebug stream, const Nubo::SyncSessionData &data);
