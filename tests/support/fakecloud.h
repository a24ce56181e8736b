#pragma once

#include "nubo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace KyTest {

// A scripted cloud service behind the cloud client's members: it records
// every call (with the password it was handed) and answers as the service
// would, a turn of the event loop later. Reachable: the status request is
// answered, the accounts below serve user-exists and log-in, registration
// creates an account and re-keys the user, user updates are answered. Slow:
// nothing is answered until the test asks (answerStatus, releaseHeld).
// Unavailable: the status is unavailable from the start. DownAfterTest: the
// status request is answered, every later request gets "Network Down".
class FakeCloud : public Nubo
{
    Q_OBJECT
public:
    enum Behaviour
    {
        Reachable,
        Slow,
        Unavailable,
        DownAfterTest,
    };
    struct Account
    {
        Account() = default;
        Account(QString email, QString password, UserId id, QString token = QString(),
                QString first = QString(), QString last = QString(), int dob = 0,
                int gender = UserClass::GenderNotGiven)
            : email(std::move(email))
            , password(std::move(password))
            , id(std::move(id))
            , token(std::move(token))
            , first(std::move(first))
            , last(std::move(last))
            , dob(dob)
            , gender(gender)
        {}

        QString email;
        QString password;
        UserId id;
        QString token;
        QString first;
        QString last;
        int dob = 0;
        int gender = UserClass::GenderNotGiven;
        time_t created = 1700000000;
        time_t updated = 1700000100;
        ChallengeLevel level = 2;
        QString settings;
        bool readOnly = false;
    };
    struct Call
    {
        QString request; // the URL path
        QString email;
        QString password;
        UserId user;
    };

    FakeCloud(DocumentController *controller, QObject *parent, Behaviour behaviour);

    // Makes every controller built while it lives use a fake cloud of this
    // behaviour; the latest one is at hand through cloud().
    class Installer
    {
    public:
        explicit Installer(Behaviour behaviour, int statusAtStart = ServerUnknown);
        ~Installer();
        FakeCloud *cloud() const { return s_latest; }
    };

    // A cloud id, as the service gives out.
    static UserId newCloudId();

    void setStatus(int status) { setServerStatus(status); }
    // The late status answer of a slow service.
    void answerStatus();
    // Delivers the replies a slow service holds, in order.
    void releaseHeld();
    int heldReplies() const { return m_held.size(); }

    QStringList requests() const;
    const QList<Call> &calls() const { return m_calls; }

    QList<Account> accounts;
    // When not empty, registrations and updates are refused with this text.
    QString registrationRefusal;
    QString updateRefusal;
    // Holds the replies of requests (not the status answer) until released.
    bool holdReplies = false;

    void testConnection() override;
    void resetServerStatus() override;
    void userExists(const QString &email) override;
    void login(const QString &email, const QString &password) override;
    void login(const UserId &id) override;
    void registerUser(const UserId &id) override;
    void upload(const UserId &id) override;
    // Clears the named user's token and local password, as the service's
    // "Logout Successful" does, and reports (false, ReqUserLogout).
    void logout(const UserId &id) override;
    void setProxy() override { ++proxyChanges; }

    // How often the client was told to take the application's proxy.
    int proxyChanges = 0;

public slots:
    void onUpdateUser(const UserClass *user) override;

private:
    void record(CommType kind, const QString &email, const QString &password, const UserId &user);
    void reply(std::function<void()> answer);
    void answerLogin(const QString &email, const QString &password, const UserId &requester);
    void answerWrite(const UserId &id);
    Account *account(const QString &email);

    static FakeCloud *s_latest;
    Behaviour m_behaviour;
    bool m_tested = false;
    QList<Call> m_calls;
    QList<std::function<void()>> m_held;
};

} // namespace KyTest
