#include "nubo.h"

#include "kylog.h"

#include <QJsonDocument>
#include <QTimer>

const QString Nubo::kCloudName = QStringLiteral("Nubeta");
const QString Nubo::kCloudWebAddress = QStringLiteral("https://www.nubeta.com");
const QString Nubo::kNetworkDown = QStringLiteral("Network Down");

namespace {

Nubo::Factory &factory()
{
    static Nubo::Factory installed;
    return installed;
}

} // namespace

QString Nubo::kUrlStrings(CommType kind)
{
    static const char *const paths[] = {
        "session/read", "session/write",  "session/update", "user/read",   "user/write",
        "user/update",  "user/login",     "user/read",      "user/read",   "user/logout",
        "journal/read", "journal/write",  "journal/update", "user/exists", "user/exists",
        "user/update",  "service/status", "session/read",
    };
    if (kind < 0 || kind >= int(sizeof paths / sizeof paths[0]))
        return QStringLiteral("Internal Error:  missing CommType case: ") + QString::number(kind);
    return QString::fromLatin1(paths[kind]);
}

QString Nubo::maskedBody(const QJsonObject &body)
{
    QJsonObject masked = body;
    for (auto it = masked.begin(); it != masked.end(); ++it) {
        if (it.key().compare(QLatin1String("password"), Qt::CaseInsensitive) == 0)
            it.value() = QStringLiteral("********");
    }
    return QString::fromUtf8(QJsonDocument(masked).toJson(QJsonDocument::Compact));
}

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
{
    setObjectName(QStringLiteral("Nubo"));
}

void Nubo::forceSync()
{
    ++m_forceSyncRequests;
}

void Nubo::onUserChanged(int) {}

void Nubo::testConnection()
{
    logRequest(ReqServiceStatus, {});
}

void Nubo::resetServerStatus()
{
    m_serverStatus = ServerUnknown;
}

void Nubo::userExists(const QString &email)
{
    logRequest(ReqUserExistsQuery, {{QStringLiteral("email"), email}});
    answerNetworkDown();
}

void Nubo::login(const QString &email, const QString &password)
{
    logRequest(ReqUserLogin,
               {{QStringLiteral("Email"), email}, {QStringLiteral("Password"), password}});
    answerNetworkDown();
}

void Nubo::login(const UserId &id)
{
    logRequest(ReqUserLogin, {{QStringLiteral("UserUuid"), id.toString()}});
    answerNetworkDown();
}

void Nubo::registerUser(const UserId &id)
{
    logRequest(ReqUserWrite, {{QStringLiteral("UserUuid"), id.toString()}});
    answerNetworkDown();
}

void Nubo::upload(const UserId &id)
{
    logRequest(ReqUserWrite, {{QStringLiteral("UserUuid"), id.toString()}});
    answerNetworkDown();
}

void Nubo::logout(const UserId &id)
{
    logRequest(ReqUserLogout, {{QStringLiteral("UserUuid"), id.toString()}});
    answerNetworkDown();
}

// Without a transport there is no network access to give the proxy to.
void Nubo::setProxy() {}

void Nubo::onUpdateUser(const UserClass *) {}

void Nubo::logRequest(CommType kind, const QJsonObject &body) const
{
    Ky::info(__FILE__, __LINE__, Q_FUNC_INFO, "Nubeta")
        << "Cloud request" << kUrlStrings(kind) << maskedBody(body);
}

void Nubo::answerNetworkDown()
{
    QTimer::singleShot(0, this, [this] { emit newUserResult(false, ReqNone, kNetworkDown); });
}
