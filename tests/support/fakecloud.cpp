/*
 * Stands in for the cloud client and serves requests from an in-memory account list. A request is
 * first recorded, then its outcome is passed as a closure to reply(), which queues it on the event
 * loop, holds it or replaces it with a network failure. The closures look users up again when they
 * run, since the user model may have changed meanwhile, and report through the client's signals.
 * Successful log-ins and registrations also update the controller's user model.
 */
#include "fakecloud.h"

#include "clienttable.h"
#include "documentcontroller.h"
#include "usermodel.h"

#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>

namespace KyTest {

// Shared by all installers and set only by the factory; a cloud constructed directly does not
// appear here.
FakeCloud *FakeCloud::s_latest = nullptr;

FakeCloud::FakeCloud(DocumentController *controller, QObject *parent, Behaviour behaviour)
    : Nubo(controller, parent)
    , m_behaviour(behaviour)
{
    setServerStatus(behaviour == Unavailable ? ServerUnavailable : ServerUnknown);
}

FakeCloud::Installer::Installer(Behaviour behaviour, int statusAtStart)
{
    s_latest = nullptr;
    Nubo::setFactory([behaviour, statusAtStart](DocumentController *controller, QObject *parent) {
        auto *cloud = new FakeCloud(controller, parent, behaviour);
        // An unavailable cloud keeps the status from its constructor, so statusAtStart is ignored
        // for it.
        if (behaviour != Unavailable)
            cloud->setStatus(statusAtStart);
        s_latest = cloud;
        return cloud;
    });
}

FakeCloud::Installer::~Installer()
{
    Nubo::setFactory(nullptr);
    s_latest = nullptr;
}

// Draws random UUIDs until UserId classifies one as a cloud user, since not every UUID need count
// as one.
UserId FakeCloud::newCloudId()
{
    for (;;) {
        const UserId id(QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (id.kind() == UserId::CloudUser)
            return id;
    }
}

void FakeCloud::answerStatus()
{
    // Set before the signal, so that slots reading the status already find the service available.
    setServerStatus(ServerAvailable);
    emit serviceAvailable();
}

void FakeCloud::releaseHeld()
{
    // The list is copied and cleared first, so a request made by a slot during delivery is held
    // for the next release instead of changing the list being walked.
    const QList<std::function<void()>> held = m_held;
    m_held.clear();
    for (const auto &answer : held)
        answer();
}

QStringList FakeCloud::requests() const
{
    QStringList paths;
    for (const Call &call : m_calls)
        paths.append(call.request);
    return paths;
}

void FakeCloud::record(CommType kind, const QString &email, const QString &password,
                       const UserId &user)
{
    m_calls.append({kUrlStrings(kind), email, password, user});
    QJsonObject body{{QStringLiteral("Email"), email},
                     {QStringLiteral("UserUuid"), user.toString()}};
    // A null password leaves the field out of the logged body; an empty but non-null one is still
    // logged.
    if (!password.isNull())
        body.insert(QStringLiteral("Password"), password);
    logRequest(kind, body);
}

// Holding takes precedence over the network failure, and held answers later run directly inside
// releaseHeld(). Otherwise the answer waits for the event loop, so callers never get a result
// before their request returns.
void FakeCloud::reply(std::function<void()> answer)
{
    if (m_behaviour == Slow || holdReplies) {
        m_held.append(std::move(answer));
        return;
    }
    // Decided when the request is made: one sent before the status answer has arrived still gets
    // its normal reply. The failure carries ReqNone whatever was asked.
    if (m_behaviour == DownAfterTest && m_tested)
        answer = [this] { emit newUserResult(false, ReqNone, kNetworkDown); };
    QPointer<FakeCloud> self(this);
    QTimer::singleShot(0, this, [self, answer] {
        if (self)
            answer();
    });
}

// Ignores the case of the email. The pointer leads into the accounts list, so it must not be kept
// across an append.
FakeCloud::Account *FakeCloud::account(const QString &email)
{
    for (Account &entry : accounts) {
        if (entry.email.compare(email, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

void FakeCloud::testConnection()
{
    record(ReqServiceStatus, QString(), QString(), UserId());
    // m_tested stays false here; the test supplies the answer through answerStatus().
    if (m_behaviour == Slow)
        return;
    QTimer::singleShot(0, this, [this] {
        m_tested = true;
        answerStatus();
    });
}

void FakeCloud::resetServerStatus()
{
    Nubo::resetServerStatus();
    // Held replies are dropped, not delivered, so their requests get no result.
    m_held.clear();
}

void FakeCloud::userExists(const QString &email)
{
    record(ReqUserExistsQuery, email, QString(), UserId());
    reply([this, email] {
        // The answer carries the email as the account spells it, not as the caller typed it.
        if (const Account *found = account(email))
            emit userExistsResult(true, ReqUserExists, found->email);
        else
            emit userExistsResult(false, ReqUserExists, QString());
    });
}

void FakeCloud::login(const QString &email, const QString &password)
{
    record(ReqUserLogin, email, password, UserId());
    reply([this, email, password] { answerLogin(email, password, UserId()); });
}

void FakeCloud::login(const UserId &id)
{
    UserModel &users = controller()->userModel();
    const UserClass *user = users.ptrUserAt(users.Uuid2Idx(id));
    // Without a user, with a token already present or with no local password, nothing is recorded
    // and no signal follows.
    if (!user || !user->getCloudToken(nullptr).isEmpty() || user->localPassword().isEmpty())
        return;
    const QString email = user->identity().email;
    const QString password = user->localPassword();
    record(ReqUserLogin, email, password, id);
    reply([this, email, password, id] { answerLogin(email, password, id); });
}

// Checks the credentials first, then that a cloud requester owns the account found. If the user
// model already has the account's user, its token is stored and loginResult follows; otherwise
// loginLinkResult carries the account's details and the model is left alone.
void FakeCloud::answerLogin(const QString &email, const QString &password, const UserId &requester)
{
    const Account *found = account(email);
    if (!found || found->password != password) {
        emit loginResult(false, ReqUserLogin, QStringLiteral("Invalid Email or Password"), false);
        return;
    }
    if (requester.kind() == UserId::CloudUser && requester != found->id) {
        emit loginResult(false, ReqUserLogin, QStringLiteral("Mismatch UserUuid/EMail"), false);
        return;
    }
    UserModel &users = controller()->userModel();
    if (UserClass *user = users.ptrUserAt(users.Uuid2Idx(found->id))) {
        users.setCloudToken(found->token, user, found->readOnly);
        controller()->clientTable()->updateLocalCloudInfo(*user, found->id);
        emit loginResult(true, ReqUserLogin, found->id.toString(), found->readOnly);
        return;
    }
    emit loginLinkResult(true, ReqUserLogin, found->id.toString(), found->token, found->first,
                         found->last, found->dob, found->gender, found->created, found->updated,
                         found->level, found->settings, found->readOnly);
}

void FakeCloud::logout(const UserId &id)
{
    record(ReqUserLogout, QString(), QString(), id);
    reply([this, id] {
        UserModel &users = controller()->userModel();
        if (UserClass *user = users.ptrUserAt(users.Uuid2Idx(id))) {
            users.setCloudToken(QString(), user, false);
            users.setLocalPassword(QString(), user);
        }
        // Done even when the user is no longer in the model.
        ClientTable::deleteCloudtoken(id);
        emit loginResult(false, ReqUserLogout, QString(), false);
    });
}

void FakeCloud::registerUser(const UserId &id)
{
    answerWrite(id);
}

void FakeCloud::upload(const UserId &id)
{
    answerWrite(id);
}

// Serves both registration and upload. Email and password are those at the time of the request,
// while the names are read when the reply runs. Refusals are tried in order: the scripted text, an
// email already taken, then a missing user. Of two queued writes for one email, the second is
// therefore refused once the first has succeeded.
void FakeCloud::answerWrite(const UserId &id)
{
    UserModel &users = controller()->userModel();
    const UserClass *user = users.ptrUserAt(users.Uuid2Idx(id));
    const QString email = user ? user->identity().email : QString();
    const QString password = user ? user->localPassword() : QString();
    record(ReqUserWrite, email, password, id);
    reply([this, id, email, password] {
        if (!registrationRefusal.isEmpty()) {
            emit newUserResult(false, ReqUserWrite, registrationRefusal);
            return;
        }
        if (account(email)) {
            emit newUserResult(false, ReqUserWrite, QStringLiteral("Email Already Registered"));
            return;
        }
        UserModel &list = controller()->userModel();
        const UserClass *current = list.ptrUserAt(list.Uuid2Idx(id));
        if (!current) {
            emit newUserResult(false, ReqUserWrite, QStringLiteral("Server err: no email"));
            return;
        }
        Account created;
        created.email = email;
        created.password = password;
        created.id = newCloudId();
        // An id beginning 1b4e28ba gives "token-1b4e28ba".
        created.token = QStringLiteral("token-") + created.id.toString().left(8);
        created.first = current->identity().firstName;
        created.last = current->identity().lastName;
        accounts.append(created);

        UserClass::ConstMembers identity = current->identity();
        identity.userId = created.id;
        const UserClass rekeyed(identity, *current);
        // The old id finds the entry to replace; from here on the user is known by the new cloud
        // id, which is why the token is set through a fresh lookup.
        if (!list.updateUser(rekeyed, id, false)) {
            emit newUserResult(false, ReqUserWrite, QStringLiteral("Server err: no email"));
            return;
        }
        list.setCloudToken(created.token, list.ptrUserAt(list.Uuid2Idx(created.id)), false);
        emit newUserResult(true, ReqUserWrite, created.id.toString());
        emit loginResult(true, ReqUserWrite, created.id.toString(), false);
    });
}

void FakeCloud::onUpdateUser(const UserClass *user)
{
    // Users without a cloud id, and one still being added, are skipped without a record or a
    // reply.
    if (!user || user->userId().kind() != UserId::CloudUser || controller()->addingNewUser(-1))
        return;
    const UserId id = user->userId();
    record(ReqUserUpdate, user->identity().email, QString(), id);
    reply([this, id] {
        if (!updateRefusal.isEmpty()) {
            emit newUserResult(false, ReqUserUpdate, updateRefusal);
            return;
        }
        UserModel &users = controller()->userModel();
        // Looked up at reply time, because the index may have shifted or the user gone since the
        // request.
        const int index = users.Uuid2Idx(id);
        if (index < 0) {
            emit newUserResult(false, ReqUserUpdate, QStringLiteral("User Not Found"));
            return;
        }
        users.setCloudStatus(UserClass::CloudSynced, index);
        emit newUserResult(true, ReqUserUpdate, id.toString());
    });
}

} // namespace KyTest
