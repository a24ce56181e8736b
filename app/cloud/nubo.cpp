/*
 * Talks to the cloud service over HTTPS, one request at a time. ping() and sendJSON() put the
 * running request into m_pending; its Transaction connects the reply's signals and stops the
 * housekeeping timer, and its destructor starts the timer again. Bytes gather in slotReadyRead(),
 * and replyFinished() then either reports the network as down or works out the kind of answer and
 * the user and hands both to dispatch(). Address and keys come from the sites file; without them,
 * or without a host object as parent, nothing is sent.
 */
#include "nubo.h"

#include "datapaths.h"
#include "kylog.h"
#include "nubohost.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "proxy.h"
#include "usermodel.h"
#include "usersettings.h"
#include "viewmode.h"

#include <QDateTime>
#include <QHostAddress>
#include <QUrl>

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QSslConfiguration>
#include <QTimer>
#include <cstring>

const QString Nubo::kCloudName = QStringLiteral("Nubeta");
const QString Nubo::kCloudWebAddress = QStringLiteral("https://www.nubeta.com");
const QString Nubo::kCloudStagingWebAddress = QStringLiteral("https://stage.nubeta.com");
const QString Nubo::kNetworkDown = QStringLiteral("Network Down");
const QString Nubo::kToken = QStringLiteral("Token");
const QString Nubo::kTokenType = QStringLiteral("TokenType");
const QString Nubo::kReadOnly = QStringLiteral("ReadOnly");
const QString Nubo::kLastSyncDate = QStringLiteral("LastSync");
const QString Nubo::kResponse = QStringLiteral("Response");
const QByteArray Nubo::kHeaderResource = QByteArrayLiteral("X-Resource");
const QString Nubo::kUserUuid = QStringLiteral("UserUuid");
const QString Nubo::kSitesFile = QStringLiteral("sites.ini");

namespace {

// Bounds the index into the path table and the reply table below; a kind added after it needs an
// entry in both and this constant moved.
constexpr int kLastKind = Nubo::ReqSessionReadBatch;
constexpr int kApiKeyLength = 32;

// A static inside a function is built on first use, so a factory can be installed before this
// file's own globals are set up.
Nubo::Factory &factory()
{
    static Nubo::Factory installed;
    return installed;
}

// QSettings can't be copied; returning the fresh object directly builds it in place at the caller.
QSettings sites()
{
    return QSettings(DataPaths::dataFolder() + QLatin1Char('/') + Nubo::kSitesFile,
                     QSettings::IniFormat);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// Macros, so that file, line and function are those of the place that logs.
#define CLOUD_DEBUG() Ky::debug(__FILE__, __LINE__, Q_FUNC_INFO, "Nubeta").noquote()
#define CLOUD_INFO() Ky::info(__FILE__, __LINE__, Q_FUNC_INFO, "Nubeta").noquote()

// --- tables -----------------------------------------------------------------

QString Nubo::kUrlStrings(CommType kind)
{
    // The index is the CommType, so the order must match the enum. Several kinds share a path, for
    // example 3, 7 and 8 are all user/read, so a path can't be turned back into a kind.
    static const char *const paths[] = {
        "session/read", "session/write",  "session/update", "user/read",   "user/write",
        "user/update",  "user/login",     "user/read",      "user/read",   "user/logout",
        "journal/read", "journal/write",  "journal/update", "user/exists", "user/exists",
        "user/update",  "service/status", "session/read",
    };
    if (kind < 0 || kind > kLastKind)
        return QStringLiteral("Internal Error:  missing CommType case: ") + QString::number(kind);
    return QString::fromLatin1(paths[kind]);
}

QString Nubo::kReplyStrings(CommType kind)
{
    static const char *const names[] = {
        "SessionRead", "SessionWrite",  "SessionUpdate",    "UserRead",   "UserWrite",
        "UserUpdate",  "UserLogin",     "UserRead",         "UserRead",   "UserLogout",
        "JournalRead", "JournalWrite",  "JournalUpdate",    "UserExists", "UserExists",
        "LastSync",    "ServiceStatus", "SessionReadBatch",
    };
    if (kind < 0 || kind > kLastKind)
        return QStringLiteral("Internal Error:  missing reply CommType case.");
    return QString::fromLatin1(names[kind]);
}

// The first match wins: "UserRead" stands at 3, 7 and 8 and gives 3. replyFinished() tells the
// list answers apart by their content. A name not in the table gives ReqUnknown.
Nubo::CommType Nubo::replyToCommType(const QString &name)
{
    for (int kind = 0; kind <= kLastKind; ++kind) {
        if (kReplyStrings(CommType(kind)) == name)
            return CommType(kind);
    }
    return ReqUnknown;
}

// Shortens long arrays for the log; a text under 2000 characters is left as it is.
QString Nubo::shorterString(const QString &text)
{
    if (text.size() < 2000)
        return text;
    QString out = text;
    int pos = 0;
    while (pos < out.size()) {
        const int open = out.indexOf(QLatin1Char('['), pos);
        if (open < 0)
            break;
        // An array that begins with a string is kept whole. The search goes on just inside it, so
        // arrays nested in it are still found.
        if (open + 1 < out.size() && out.at(open + 1) == QLatin1Char('"')) {
            pos = open + 1;
            continue;
        }
        const int close = out.indexOf(QLatin1Char(']'), open + 1);
        if (close < 0)
            break;
        // Keeps the first 80 characters of the content. With the brackets at 10 and 200, positions
        // 11 to 90 stay, 91 to 199 become "..." and the search goes on at 91.
        if (close - open - 1 >= 81) {
            out.replace(open + 81, close - (open + 81), QStringLiteral("..."));
            pos = open + 81;
        } else {
            pos = open + 1;
        }
    }
    return out;
}

QString Nubo::maskedBody(const QJsonObject &body)
{
    // Works on a copy, so the body to be sent keeps its values. Only top-level keys are compared:
    // the password in any case, the token name exactly.
    QJsonObject masked = body;
    for (auto it = masked.begin(); it != masked.end(); ++it) {
        if (it.key().compare(QLatin1String("password"), Qt::CaseInsensitive) == 0 ||
            it.key() == kToken)
            it.value() = QStringLiteral("********");
    }
    return QString::fromUtf8(QJsonDocument(masked).toJson(QJsonDocument::Compact));
}

// --- configuration ----------------------------------------------------------

QString Nubo::kHttpString()
{
    // An environment variable with any text in it selects the staging host.
    const bool staging = !qEnvironmentVariable("KYTESTCLOUDSERVER").isEmpty();
    const QString host =
        sites()
            .value(staging ? QStringLiteral("Cloud/StagingHost") : QStringLiteral("Cloud/Host"))
            .toString()
            .trimmed();
    // An empty address means that no service is set up; serviceConfigured() and sendJSON() test
    // for it.
    if (host.isEmpty())
        return QString();
    return QStringLiteral("https://") + host + QStringLiteral("/api/v1");
}

// The staging key is chosen by "stage" in the address passed in, not by the environment variable,
// so the staging host's name has to contain that word.
QString Nubo::apiKeyFor(const QString &base)
{
    const QString key =
        sites()
            .value(base.contains(QLatin1String("stage")) ? QStringLiteral("Cloud/StagingApiKey")
                                                         : QStringLiteral("Cloud/ApiKey"))
            .toString();
    // A key of any other shape counts as none, which leaves the service unconfigured.
    static const QRegularExpression shape(QStringLiteral("^[a-z0-9]{32}$"));
    return shape.match(key).hasMatch() ? key : QString();
}

namespace {

// A site of the sites file: a host name (reached over HTTPS) or a whole
// address; plain HTTP only to this computer, since the pages carry tokens.
QString webSite(const QString &key, const QString &fallback)
{
    const QString value = sites().value(key).toString().trimmed();
    if (value.isEmpty())
        return fallback;
    if (!value.contains(QLatin1String("://")))
        return QStringLiteral("https://") + value;
    const QUrl address(value);
    // A host name that is not a numeric address gives a null QHostAddress, which is not loopback;
    // "localhost" therefore needs its own test below.
    const QHostAddress host(address.host());
    if (address.scheme() == QLatin1String("https") ||
        (address.scheme() == QLatin1String("http") &&
         (host.isLoopback() || address.host() == QLatin1String("localhost"))))
        return value.endsWith(QLatin1Char('/')) ? value.chopped(1) : value;
    Ky::warn() << "Nubo: the web site" << key << "is not an HTTPS address; the default is used";
    return fallback;
}

} // namespace

QString Nubo::webHost()
{
    return webSite(QStringLiteral("Cloud/WebHost"), kCloudWebAddress);
}

QString Nubo::stagingWebHost()
{
    return webSite(QStringLiteral("Cloud/StagingWebHost"), kCloudStagingWebAddress);
}

QString Nubo::currentWebHost()
{
    return qEnvironmentVariableIsEmpty("KYTESTCLOUDSERVER") ? webHost() : stagingWebHost();
}

// Replaces the key of the address now configured by as many X, so a logged URL keeps its length.
QString Nubo::maskKey(const QString &text) const
{
    QString out = text;
    for (const QString &base : {kHttpString()}) {
        const QString key = apiKeyFor(base);
        if (!key.isEmpty())
            out.replace(key, QString(kApiKeyLength, QLatin1Char('X')));
    }
    return out;
}

// --- construction -------------------------------------------------------------

void Nubo::setFactory(Factory installed)
{
    factory() = std::move(installed);
}

Nubo *Nubo::create(DocumentController *controller, QObject *parent)
{
    if (factory())
        return factory()(controller, parent);
    return new Nubo(controller, parent);
}

Nubo::Nubo(DocumentController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_host(dynamic_cast<NuboHost *>(parent))
{
    setObjectName(QStringLiteral("Nubo"));
    m_network = new QNetworkAccessManager(this);
    m_housekeeping = new QTimer(this);
    m_housekeeping->setInterval(m_tickMs);
    // Needs m_network, which it hands the proxy to.
    setProxy();
    m_messages = qEnvironmentVariable("NoNuboMessages").isEmpty();
    connect(m_housekeeping, &QTimer::timeout, this, &Nubo::onHousekeeping);
    connect(m_network, &QNetworkAccessManager::sslErrors, this, &Nubo::handleSslErrors);

    if (PreferencesModel *settings = UserSettings::store()) {
        const QString stored = settings->get(PrefStrings::SYNC_DEVICE_ID).toString();
        m_deviceId = KyUuid(stored);
        Ky::debug() << PrefStrings::SYNC_DEVICE_ID << stored;
        // A missing or unreadable id is replaced and written at once, so the next start finds the
        // same one. Without a settings store the id lasts only as long as this object.
        if (m_deviceId.isNull()) {
            m_deviceId = KyUuid(QUuid::createUuid());
            settings->set(PrefStrings::SYNC_DEVICE_ID, m_deviceId.toString());
            settings->sync();
            Ky::debug() << "deviceId: " << stored << m_deviceId.toString();
        }
    } else {
        m_deviceId = KyUuid(QUuid::createUuid());
    }
    // Given to the logger before the first request is made, since request URLs contain the key.
    const QString key = apiKeyFor(kHttpString());
    if (!key.isEmpty())
        KyLog::setMaskedApiKey(key.toLatin1());

    if (m_host) {
        m_housekeeping->start();
        // The users are read after the client is made: the first ping looks
        // at them when it is due.
        QTimer::singleShot(m_firstPingMs, this, [this] {
            if (users() && users()->size() > 0)
                ping();
        });
    }
}

Nubo::~Nubo()
{
    // Set first: otherwise the Transaction's destructor would start timers on an object that is
    // going away. The request is dropped here while m_network, a child of this object, still
    // exists.
    m_destroying = true;
    m_pending.reset();
}

// Seconds since the epoch, or the value of m_clock when one is set; the limits in ping() and
// testConnection() are in the same unit.
qint64 Nubo::now() const
{
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

void Nubo::setStepDelays(int tickMs, int afterReplyMs, int firstPingMs)
{
    m_tickMs = tickMs;
    m_afterReplyMs = afterReplyMs;
    m_firstPingMs = firstPingMs;
    // A running timer takes the new interval at once; the delay after a reply is read when the
    // next Transaction ends.
    m_housekeeping->setInterval(tickMs);
}

UserModel *Nubo::users() const
{
    return m_host ? &m_host->cloudUsers() : nullptr;
}

// Looked up by id at each call, so no pointer into the user list is kept between steps.
UserClass *Nubo::syncUserRecord() const
{
    UserModel *list = users();
    return list ? list->userAt(list->Uuid2Idx(m_sync.user)) : nullptr;
}

// Every early return leaves the proxy in use as it was. A chosen one is set for this network
// manager and for the whole application.
void Nubo::setProxy()
{
    PreferencesModel *settings = UserSettings::store();
    if (!settings)
        return;
    Proxy proxy(settings);
    const QUrl target(kHttpString());
    QNetworkProxy chosen;
    switch (proxy.type) {
    case Proxy::NoProxy:
        chosen = QNetworkProxy(QNetworkProxy::NoProxy);
        break;
    case Proxy::AutoDetect:
        chosen = proxy.networkProxy(target);
        // The system's choice counts only with both a host and a port.
        if (chosen.type() == QNetworkProxy::NoProxy || chosen.hostName().isEmpty() ||
            chosen.port() == 0)
            return;
        break;
    case Proxy::ManualHttp:
    case Proxy::ManualSocks5:
        chosen = proxy.networkProxy(target);
        break;
    default:
        return;
    }
    m_network->setProxy(chosen);
    QNetworkProxy::setApplicationProxy(chosen);
}

// --- server status ------------------------------------------------------------

bool Nubo::serviceConfigured() const
{
    const QString base = kHttpString();
    return !base.isEmpty() && !apiKeyFor(base).isEmpty() && m_host;
}

void Nubo::testConnection()
{
    // Without a service to ask, the answer is known now: whoever waits for
    // it (the user form) goes on without the service.
    if (!serviceConfigured()) {
        m_serverStatus = ServerUnavailable;
        emit serviceUnavailable();
        return;
    }
    // A reply less than 300 seconds old is answer enough: after 100 seconds the signal goes out at
    // once, after 400 a ping is sent and its reply brings the signal.
    if (now() - m_lastReplyTime >= 300)
        ping();
    else
        emit serviceAvailable();
}

void Nubo::resetServerStatus()
{
    m_serverStatus = ServerUnknown;
    // Also drops the running request, so its answer can't set the status again.
    dropPending();
}

void Nubo::ping()
{
    if (m_pending)
        return;
    const qint64 t = now();
    // Silence for 120 seconds ends the available state. The ping still goes out: with the last
    // reply 130 seconds ago the status changes here, so the limit below, which holds only for an
    // available server, no longer applies.
    if (m_lastPingTime != 0 && m_serverStatus == ServerAvailable && t - m_lastReplyTime >= 120 &&
        m_syncAllowed) {
        Ky::info() << "Server is unavailable";
        m_serverStatus = ServerUnavailable;
        emit serviceUnavailable();
        if (m_host)
            m_host->cloudServiceAvailable(false);
    }
    // With an available server, a reply under 60 or a ping under 30 seconds old makes another ping
    // needless: a reply 70 seconds ago and a ping 10 seconds ago still return here.
    if (m_serverStatus == ServerAvailable && (t - m_lastReplyTime < 60 || t - m_lastPingTime < 30))
        return;
    const QString base = kHttpString();
    if (!serviceConfigured())
        return;
    m_lastPingTime = t;
    QNetworkReply *reply =
        m_network->get(getNetworkRequest(QUrl(base + QStringLiteral("/service/status"))));
    m_pending = std::make_unique<Transaction>(this, reply);
}

QNetworkRequest Nubo::getNetworkRequest(const QUrl &url) const
{
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    request.setSslConfiguration(tls);
    // A transfer that stalls is aborted by Qt and still reaches finished(), so a silent server
    // can't hold m_pending for good.
    request.setTransferTimeout(m_transferTimeoutMs);
    return request;
}

// --- the pending request -----------------------------------------------------------

Nubo::Transaction::Transaction(Nubo *cloud, QNetworkReply *reply)
    : Transaction(cloud, reply, ReqServiceStatus, UserId(), KyUuid())
{}

Nubo::Transaction::Transaction(Nubo *cloud, QNetworkReply *reply, CommType kind, const UserId &user,
                               const KyUuid &item)
    : kind(kind)
    , reply(reply)
    , user(user)
    , item(item)
    , cloud(cloud)
{
    // The slots belong to the client, not to this object, and find the request through m_pending.
    connect(reply, &QIODevice::readyRead, cloud, &Nubo::slotReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, cloud, &Nubo::slotError);
    connect(reply, &QNetworkReply::sslErrors, cloud, &Nubo::slotSslErrors);
    connect(reply, &QNetworkReply::finished, cloud, &Nubo::replyFinishedTest);
    // No housekeeping while a request runs; the destructor starts it again.
    cloud->m_housekeeping->stop();
}

Nubo::Transaction::~Transaction()
{
    // A late answer of a dropped request must change nothing.
    reply->disconnect(cloud);
    // Deleted later, because this can run while the reply is still delivering a signal.
    reply->deleteLater();
    if (cloud->m_destroying)
        return;
    // One early step soon after the reply lets the next piece of work follow without waiting a
    // whole tick; the regular timer starts beside it.
    QTimer::singleShot(cloud->m_afterReplyMs, cloud, &Nubo::onHousekeeping);
    cloud->m_housekeeping->start(cloud->m_tickMs);
}

// Moves the request out first, so m_pending already reads null while the destructor runs.
void Nubo::dropPending()
{
    std::unique_ptr<Transaction> ending = std::move(m_pending);
    ending.reset();
}

// --- sending -------------------------------------------------------------------

void Nubo::sendJSON(const QString &body, const UserId &user, CommType kind, const KyUuid &item)
{
    UserModel *list = users();
    if (!list)
        return;
    const UserClass *record = list->userAt(list->Uuid2Idx(user));
    // Creating, logging in or out and asking whether a user exists work without a stored token.
    // Any other kind returns silently when the user is unknown or has none.
    const bool needsToken = kind != ReqUserWrite && kind != ReqUserLogin && kind != ReqUserLogout &&
                            kind != ReqUserExists && kind != ReqUserExistsQuery;
    if (needsToken && (!record || record->getCloudToken(nullptr).isEmpty()))
        return;
    // A second request is logged and dropped, not queued; the caller has to come again.
    if (m_pending) {
        CLOUD_DEBUG() << "transaction missed" << quoted(kUrlStrings(kind)) << user.toString()
                      << "optional uuid(" << item.toString() << ")";
        CLOUD_DEBUG() << "current transaction" << quoted(kUrlStrings(m_pending->kind));
        return;
    }
    const QString base = kHttpString();
    const QString key = apiKeyFor(base);
    if (base.isEmpty() || key.isEmpty()) {
        CLOUD_DEBUG() << "no service address or key installed; nothing sent";
        return;
    }
    // Reached only when the request will be sent, so a refused one leaves the sync state alone.
    m_sync.reset(user);
    const QByteArray bytes = body.toUtf8();

    // The key follows the path, then come the ids: session/read/KEY/USER/ITEM for one session,
    // user/login/KEY/DEVICE for a login, and just user/exists/KEY for the question about a user.
    QString url = base + QLatin1Char('/') + kUrlStrings(kind) + QLatin1Char('/') + key;
    switch (kind) {
    case ReqSessionRead:
    case ReqSessionUpdate:
    case ReqJournalRead:
    case ReqJournalUpdate:
        url += QLatin1Char('/') + user.toString() + QLatin1Char('/') + item.toString();
        break;
    case ReqUserLogin:
        url += QLatin1Char('/') + m_deviceId.toString();
        break;
    case ReqUserWrite:
    case ReqUserExists:
    case ReqUserExistsQuery:
        break;
    default:
        url += QLatin1Char('/') + user.toString();
        break;
    }

    // A body that names a password or a token is replaced as a whole in the log; others are only
    // shortened.
    const bool secret = body.contains(QLatin1String("Password")) ||
                        body.contains(QLatin1Char('"') + kToken + QLatin1Char('"'));
    const QString shown = secret ? QStringLiteral("(truncated for security)") : shorterString(body);
    const QString maskedUrl = maskKey(url);
    if (m_serverStatus == ServerAvailable) {
        CLOUD_DEBUG() << quoted(maskedUrl) << quoted(shown)
                      << quoted(m_host ? m_host->cloudDatabasePath() : QString());
    }
    Ky::debug().noquote() << quoted(maskedUrl);
    Ky::debug().noquote() << quoted(shown);

    QNetworkRequest request = getNetworkRequest(QUrl(url));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = m_network->post(request, bytes);
    // Qt reports on the reply from the event loop, so slots connected after post() miss nothing.
    m_pending = std::make_unique<Transaction>(this, reply, kind, user, item);
    // The ids asked for are read back from the body and kept with the request. Empty parts are
    // skipped, so an empty text gives an empty list.
    if (kind == ReqSessionReadBatch) {
        const JsonValue parsed = JsonValue::parse(bytes);
        m_pending->batch = parsed.property(QStringLiteral("SessionUuids"))
                               .toString()
                               .split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
}

void Nubo::logRequest(CommType kind, const QJsonObject &body) const
{
    CLOUD_INFO() << "Cloud request" << kUrlStrings(kind) << maskedBody(body);
}

void Nubo::answerNetworkDown()
{
    // Sent from the event loop, so the caller has returned before the result arrives.
    QTimer::singleShot(0, this, [this] { emit newUserResult(false, ReqNone, kNetworkDown); });
}

// --- replies -------------------------------------------------------------------

void Nubo::slotReadyRead()
{
    Ky::debug() << "*** slotReadyRead ***";
    if (!m_pending)
        return;
    char buffer[10240];
    for (;;) {
        std::memset(buffer, 0, sizeof buffer);
        // At most 10239 bytes a round, which leaves the last byte of the cleared buffer zero.
        const qint64 count = m_pending->reply->read(buffer, sizeof buffer - 1);
        if (count > 0) {
            // Tests the sum before appending: with a limit of 100, 95 bytes held and 10 read, 95 >
            // 90 drops the reply. Its body is emptied and an error set, which replyFinished()
            // takes for a network failure. Later bytes are still read, but thrown away.
            if (!m_pending->oversized && m_pending->body.size() > kReplyLimit - count) {
                Ky::warn() << "Cloud reply longer than" << kReplyLimit << "bytes dropped";
                m_pending->oversized = true;
                m_pending->body = QByteArray();
                m_pending->networkError = int(QNetworkReply::UnknownContentError);
            }
            if (!m_pending->oversized)
                m_pending->body.append(buffer, int(count));
            continue;
        }
        if (count < 0)
            Ky::warn() << "error reading from Nubo" << m_pending->body.size();
        break;
    }
}

// Handles the reply one turn of the event loop later, outside its own signal. The request may be
// gone or replaced by then, which replyFinished() checks.
void Nubo::replyFinishedTest()
{
    QTimer::singleShot(0, this, &Nubo::replyFinished);
}

void Nubo::error(QNetworkReply::NetworkError code)
{
    Ky::warn() << "void Nubo::error(QNetworkReply::NetworkError)" << int(code);
}

void Nubo::slotError(QNetworkReply::NetworkError code)
{
    if (serverAvailable())
        CLOUD_INFO() << "Sync issue:"
                     << "void Nubo::slotError(QNetworkReply::NetworkError)" << int(code);
    // Only noted here; replyFinished() decides whether it counts as a failure.
    if (m_pending)
        m_pending->networkError = int(code);
}

// The errors are logged and not ignored, so Qt ends the connection and the request fails.
void Nubo::slotSslErrors(const QList<QSslError> &errors)
{
    for (const QSslError &sslError : errors)
        Ky::warn() << "void Nubo::slotSslErrors(QList<QSslError>)" << sslError.errorString()
                   << int(sslError.error());
}

void Nubo::handleSslErrors(QNetworkReply *, const QList<QSslError> &errors)
{
    Ky::debug() << "handleSslErrors: ";
    for (const QSslError &sslError : errors)
        Ky::debug() << "ssl error: " << sslError.errorString();
}

namespace {

QString networkErrorName(int code)
{
    switch (code) {
    case QNetworkReply::NoError:
        return QStringLiteral("NoError");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("ConnectionRefusedError");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("RemoteHostClosedError");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("HostNotFoundError");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("TimeoutError");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("OperationCanceledError");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("SslHandshakeFailedError");
    case QNetworkReply::TemporaryNetworkFailureError:
        return QStringLiteral("TemporaryNetworkFailureError");
    case QNetworkReply::ProxyConnectionRefusedError:
        return QStringLiteral("ProxyConnectionRefusedError");
    case QNetworkReply::ProxyConnectionClosedError:
        return QStringLiteral("ProxyConnectionClosedError");
    case QNetworkReply::ProxyNotFoundError:
        return QStringLiteral("ProxyNotFoundError");
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("ProxyTimeoutError");
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("ProxyAuthenticationRequiredError");
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("UnknownProxyError");
    case QNetworkReply::ContentAccessDenied:
        return QStringLiteral("ContentAccessDenied");
    case QNetworkReply::ContentOperationNotPermittedError:
        return QStringLiteral("ContentOperationNotPermittedError");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("ContentNotFoundError");
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("AuthenticationRequiredError");
    case QNetworkReply::ContentReSendError:
        return QStringLiteral("ContentReSendError");
    case QNetworkReply::UnknownContentError:
        return QStringLiteral("UnknownContentError");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("ProtocolUnknownError");
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("ProtocolInvalidOperationError");
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("ProtocolFailure");
    default:
        return QStringLiteral("UnknownNetworkError");
    }
}

} // namespace

bool Nubo::isBusy(bool *recording) const
{
    const Viewmode *mode = m_host ? m_host->cloudViewmode() : nullptr;
    const bool rec = mode && mode->isRecording();
    if (recording)
        *recording = rec;
    // Without a view mode nothing counts as busy. The parameter may be null when the caller needs
    // only the answer.
    return mode && (rec || mode->isReplaying() || mode->transferOpen);
}

void Nubo::handleNetworkFailure()
{
    const int code = m_pending->networkError;
    // The same error in a row is logged once; the next answer from the server sets the code back
    // to 0.
    if (code != m_lastErrorCode) {
        Ky::error() << "reply error" << code << networkErrorName(code);
        m_lastErrorCode = code;
    }
    emit newUserResult(false, ReqNone, kNetworkDown);
    // An item request lost on the way still counts as answered, so the pass
    // can end; the item comes again in the next pass.
    const CommType kind = m_pending->kind;
    // Destroys the request, which is why its kind was copied out first.
    dropPending();
    countAnswered(kind);
    // The status first: what the window updates reads it.
    Ky::info() << "Server is unavailable";
    m_serverStatus = ServerUnavailable;
    if (m_host)
        m_host->cloudServiceAvailable(false);
    emit serviceUnavailable();
}

void Nubo::replyFinished()
{
    Ky::debug() << "*** replyFinished ***";
    // A call left over from an earlier request finds the next one still
    // running: it is not this call's to handle.
    if (m_pending && !m_pending->reply->isFinished())
        return;
    // During a recording, a replay or a transfer the answer is thrown away unread and the sync
    // pass ends.
    if (isBusy(nullptr)) {
        dropPending();
        emit nuboProgress(-2, 0, false, 0);
        m_sync.setState(SyncSessionData::StateDone, 0);
        return;
    }
    if (!m_pending)
        return;
    // Bytes still waiting in the reply belong to the answer too.
    if (m_pending->reply->bytesAvailable() > 0)
        slotReadyRead();
    // An error that comes with a body is still an answer from the service and is handled below;
    // only an empty one means that the network failed.
    if (m_pending->body.isEmpty() && m_pending->networkError != 0) {
        handleNetworkFailure();
        return;
    }
    // Any answer, whatever it says, shows that the server is up.
    m_lastErrorCode = 0;
    m_lastReplyTime = now();
    if (m_serverStatus != ServerAvailable) {
        m_serverStatus = ServerAvailable;
        emit serviceAvailable();
    }
    if (m_host)
        m_host->cloudServiceAvailable(true);

    // Followed, not held: the handling below may drop this request and send
    // the next one, which can take the freed one's address.
    const QPointer<Transaction> finished(m_pending.get());
    // Keeps the bytes alive for dispatch(), even if the request is destroyed meanwhile.
    const QByteArray bytes = finished->body;
    const JsonValue reply = JsonValue::parse(bytes);
    const QString name = QString::fromUtf8(finished->reply->rawHeader(kHeaderResource)).trimmed();
    const QString response = reply.property(kResponse).toString();
    const UserId replyUser(
        reply.property(kUserUuid).isString() ? reply.property(kUserUuid).toString() : QString());
    const QString email = reply.property(QStringLiteral("Email")).toString();

    CommType kind = replyToCommType(name);
    // User reads share one resource name. With a user id in it, a reply that has JournalUuids is
    // the journal list and any other the session list; without an id the kind stays as it is.
    if (kind == ReqUserRead && !replyUser.isNull())
        kind = reply.hasProperty(QStringLiteral("JournalUuids")) ? ReqJournalList : ReqSessionList;

    UserModel *list = users();
    UserClass *user = nullptr;
    if (list) {
        // The id decides; the email is used only when the reply carries no id.
        if (replyUser.isNull())
            user = email.isEmpty() ? nullptr : list->email2User(email);
        else
            user = list->ptrUserAt(list->Uuid2Idx(replyUser));
    }

    if (kind == ReqServiceStatus) {
        // Sent even if the server was already available, because testConnection() may have pinged
        // to get this signal.
        emit serviceAvailable();
    } else {
        CLOUD_DEBUG() << "response:" << quoted(response) << "uuid" << replyUser.toString()
                      << quoted(kUrlStrings(kind)) << quoted(name);
        dispatch(kind, response, reply, replyUser, user, bytes);
        if (!m_pending || m_pending.get() != finished) {
            // The reader dropped the request (the user is gone) or sent the
            // next one; the counting and progress of this reply are done.
            if (!m_pending)
                return;
        }
    }
    emitProgress();
    // A request sent during dispatch() is left running; only the one handled here is dropped.
    if (m_pending.get() == finished)
        dropPending();
}
