// The reply dispatch of the cloud client and the readers of account replies.
#include "nubo.h"

#include "clienttable.h"
#include "cloudjournal.h"
#include "journalrecord.h"
#include "json.h"
#include "kylog.h"
#include "nubohost.h"
#include "primarytable.h"
#include "usermodel.h"

#include <QDateTime>

// A macro rather than a function, so that the file, line and function logged are those of the
// place that uses it. noquote() prints JSON texts as they are, without escaped quotation marks.
#define CLOUD_DEBUG() Ky::debug(__FILE__, __LINE__, Q_FUNC_INFO, "Nubeta").noquote()

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Logs and nothing else: the caller goes on, so an answer it doesn't know still counts as an
// answer of the pass.
void unexpected(const QString &name, const QString &response)
{
    Ky::warn().noquote() << "Merivo nubo: Unexpected: "
                         << "(" + quoted(name) + ":" + quoted(response) + ").";
}

} // namespace

// Relies on the State numbers being consecutive in the order of a pass: StateUser (2) becomes
// StateGetSessionList (3), and the last state (7) wraps to StateDone (0). A new state must be
// numbered at its place in that order. Called in StateDone it yields StateLogin.
void Nubo::advanceState()
{
    if (m_sync.state == SyncSessionData::StateSendLastSyncDateToServer)
        m_sync.setState(SyncSessionData::StateDone);
    else
        m_sync.setState(SyncSessionData::State(int(m_sync.state) + 1));
}

// Ticks off one item of the running pass. dispatch() comes here after failures too, so an item the
// service refused or that could not be stored does not hold the pass up. A batch read falls to the
// default branch and is not counted here.
void Nubo::countAnswered(CommType kind)
{
    switch (kind) {
    case ReqJournalRead:
    case ReqJournalWrite:
    case ReqJournalUpdate:
        // The test for > 0 comes first, so a reply outside a pass neither drives the count below
        // zero nor changes the state. With 2 waiting, the first reply leaves 1 and the second
        // reaches 0 and ends the pass.
        if (m_sync.journals.remaining > 0 && --m_sync.journals.remaining == 0)
            m_sync.setState(SyncSessionData::StateDone);
        break;
    case ReqSessionRead:
    case ReqSessionWrite:
    case ReqSessionUpdate:
        // While the sync date is being sent, a late session reply must not count: reaching 0 here
        // would throw the pass back from state 7 to the journal list, state 5.
        if (m_sync.state == SyncSessionData::StateSendLastSyncDateToServer)
            break;
        // The last session answered opens the journal half of the pass. Journals follow sessions,
        // and their own last answer ends the pass above.
        if (m_sync.sessions.remaining > 0 && --m_sync.sessions.remaining == 0)
            m_sync.setState(SyncSessionData::StateGetJournalList);
        break;
    default:
        break;
    }
}

void Nubo::emitProgress()
{
    // Sessions go first: while some are waiting the journal counts are not reported. Once they are
    // at 0 the journal counts are sent, even if these are 0 as well.
    if (m_sync.sessions.remaining != 0)
        emit nuboProgress(m_sync.sessions.remaining, m_sync.sessions.total, false,
                          int(m_sync.state));
    else
        emit nuboProgress(m_sync.journals.remaining, m_sync.journals.total, true,
                          int(m_sync.state));
}

// Handles one parsed reply by its request kind: it updates the user list or the stored items,
// tells the listeners and moves the pass on. `user` may be null when the list doesn't hold the
// reply's user, and so may the list itself. Branches that break end in countAnswered(); those that
// return leave that out or have done it themselves.
void Nubo::dispatch(CommType kind, const QString &response, const JsonValue &reply,
                    const UserId &replyUser, UserClass *user, const QByteArray &bytes)
{
    UserModel *list = users();
    const QString bodyText = QString::fromUtf8(bytes);
    const QString name = kReplyStrings(kind);
    // Copied here because later branches drop the request in flight. With no request both are
    // null, so a "Flagged" reply that names a real item then matches nothing and is refused.
    const KyUuid requestItem = m_pending ? m_pending->item : KyUuid();
    const UserId requestUser = m_pending ? m_pending->user : UserId();
    // Session and journal records are checked one by one as they are read,
    // so that one bad record of a batch keeps no other out.
    const bool recordReply =
        kind == ReqSessionRead || kind == ReqSessionReadBatch || kind == ReqJournalRead;
    if (!recordReply && !numbersInRange(reply)) {
        Ky::warn() << "Malformed reply refused, a number is out of range:" << name;
        // Somebody may be waiting for the outcome of a login or a new account, so these two kinds
        // also report a failure. The others are just logged.
        if (kind == ReqUserLogin)
            emit loginResult(false, ReqUserLogin, QStringLiteral("Malformed reply"), false);
        else if (kind == ReqUserWrite)
            emit newUserResult(false, ReqUserWrite, QStringLiteral("Malformed reply"));
        // Must come before the state is set: counting the last item moves the pass to
        // StateGetJournalList or ends it with a sync time, and StateDone with stamp 0 has to have
        // the last word.
        countAnswered(kind);
        // The pass cannot go on from a reply it did not take; the next one
        // starts afresh.
        m_sync.setState(SyncSessionData::StateDone, 0);
        return;
    }
    switch (kind) {
    case ReqSessionWrite:
    case ReqJournalWrite:
        // A duplicate is as good as a created item, since the service holds it either way. Nothing
        // has to change locally, hence the empty branch.
        if (response == QLatin1String("Session Created") ||
            response == QLatin1String("Duplicate Session") ||
            response == QLatin1String("Journal Created") ||
            response == QLatin1String("Duplicate Journal")) {
        } else if (response == QLatin1String("Flagged Session")) {
            const SessionId session(KyUuid(
                JSON::getScriptValue(reply, QStringLiteral("SessionUuid"), nullptr).toString()));
            // Only the item this request sent may be flagged: a reply about
            // any other session is not believed.
            if (session.isNull() || session != SessionId(requestItem)) {
                Ky::warn() << "Flagged Session for an item not asked about" << session.toString();
            } else if (PrimaryTable *table = m_host ? m_host->cloudSessionTable() : nullptr) {
                // The session is deleted even if its user is unknown; in that case the progress
                // refresh alone is left out, as it needs the user's id.
                table->deleteSession(session);
                if (user)
                    m_host->cloudRefreshProgress(user->userId(), session);
                else
                    Ky::warn() << "Internal Error: can't find user from cloud message"
                               << "SessionId" << session.toString() << __FILE__ << __LINE__;
            }
        } else if (response == QLatin1String("Flagged Journal")) {
            const JournalId entry(
                JSON::getScriptValue(reply, QStringLiteral("JournalUuid"), nullptr).toString());
            // The two ids are of different types, so their texts are compared.
            if (entry.isNull() || entry.toString() != requestItem.toString()) {
                Ky::warn() << "Flagged Journal for an item not asked about" << entry.toString();
            } else if (m_host) {
                // Unlike a flagged session, a journal entry is marked as deleted and not removed.
                // An entry the database doesn't hold comes back with a null id and is left alone.
                const JournalRecord stored = journalByUuid(*m_host->cloudDatabase(), entry);
                if (!stored.journalId.isNull())
                    stored.setDeleteFlag(*m_host->cloudDatabase());
            }
        } else {
            unexpected(name, response);
        }
        break;
    case ReqSessionUpdate:
    case ReqJournalUpdate:
        if (response != QLatin1String("Session Updated") &&
            response != QLatin1String("Journal Updated"))
            unexpected(name, response);
        break;
    case ReqUserRead:
        if (!user) {
            userDeletedFromServer(bodyText);
            // The pass's progress still closes this reply.
            emitProgress();
            return;
        }
        // The user record is compared in StateUser alone. Advancing from another state would skip
        // a step of the pass.
        if (m_sync.state != SyncSessionData::StateUser) {
            Ky::debug() << "internal error" << __FILE__ << __LINE__ << objectName();
            break;
        }
        {
            // Going through quint32 reads the stamp as unsigned, so a time from 2147483648 on
            // stays positive and still compares as the later one.
            const qint64 server =
                qint64(quint32(JSON::toInteger(reply.property(QStringLiteral("DateUpdated")))));
            const qint64 local = qint64(user->updated());
            // The later change wins: with 200 on the service and 100 here the service's record is
            // taken, the other way round ours is sent, and equal stamps move nothing.
            if (server > local) {
                readUser(reply, m_sync.user, nullptr);
            } else if (local > server) {
                const UserId syncUser = m_sync.user;
                // The answered request is let go before upload() sends the next one, because there
                // is a single slot for a request in flight.
                dropPending();
                upload(syncUser);
            }
        }
        advanceState();
        break;
    case ReqSessionList:
    case ReqJournalList:
        // The list is read while the pass is still in its list state; then state 3 moves to 4, or
        // 5 to 6, where the listed items travel.
        readList(reply, replyUser, kind);
        advanceState();
        break;
    case ReqUserWrite:
        if (response == QLatin1String("User Created")) {
            // An account the reply could not link to the user who asked (a
            // refused re-key, another user's address) is reported as a failed
            // result of this request, not as a success.
            const bool noEmail = reply.property(QStringLiteral("Email")).toString().isEmpty();
            if (noEmail) {
                // Without an address this call just logs the error and returns false, so the
                // failure is reported on the next line.
                readUserCreatedResponse(reply, replyUser);
                emit newUserResult(false, ReqUserWrite, QStringLiteral("Server err: no email"));
            } else {
                // On success the listeners hear twice: uuidChangedAndUpdate() emits its own result
                // first, then this one follows with the same outcome.
                emit loginResult(readUserCreatedResponse(reply, replyUser), ReqUserWrite,
                                 replyUser.toString(), false);
            }
        } else {
            emit newUserResult(false, ReqUserWrite, response);
            Ky::warn() << "Warning: Write User failed:" << replyUser.toString() << quoted(response);
        }
        // Set directly and not by advanceState(), so that the pass continues with the session list
        // from whatever state it was in, after a failed creation as well.
        m_sync.setState(SyncSessionData::StateGetSessionList);
        break;
    case ReqUserUpdate:
    case ReqLastSync:
        // This answer is taken to mean that the account no longer exists. The user becomes a local
        // one and the return keeps the pass from advancing.
        if (response == QLatin1String("Request Failed")) {
            userDeletedFromServer(bodyText);
            return;
        }
        // In the last step the reply confirms the sync date, so the user's cloud status is left
        // alone. In other states the user is marked as synced. Both report ReqUserUpdate as the
        // kind, even for a ReqLastSync reply.
        if (m_sync.state == SyncSessionData::StateSendLastSyncDateToServer) {
            emit newUserResult(true, ReqUserUpdate, replyUser.toString());
        } else if (list && list->Uuid2Idx(replyUser) >= 0) {
            list->setCloudStatus(UserClass::CloudSynced, list->Uuid2Idx(replyUser));
            emit newUserResult(true, ReqUserUpdate, replyUser.toString());
        } else {
            emit newUserResult(false, ReqUserUpdate, response);
        }
        advanceState();
        break;
    case ReqUserLogin:
        if (response == QLatin1String("Login Successful")) {
            if (!readLoginResponse(reply, replyUser, requestUser))
                Ky::warn() << "Login failed" << quoted(response);
            if (m_sync.state == SyncSessionData::StateLogin) {
                m_sync.setState(SyncSessionData::StateUser);
            } else {
                // The current user's stored sync time says when it last
                // reached the service; the pass's own time is cleared so that
                // the next tick syncs at once.
                m_sync.user = UserId();
                m_sync.setState(SyncSessionData::StateDone);
                // Has to follow setState(), which records a sync time when a pass ends with its
                // default stamp; the other way round the zero would be overwritten.
                m_sync.lastSync = 0;
                if (list)
                    onUserChanged(list->currentIdx());
            }
        } else {
            // The state is not touched, so a refused login does not carry the pass on to
            // StateUser.
            emit loginResult(false, ReqUserLogin, response, false);
            Ky::warn() << "Login failed:" << quoted(replyUser.toString()) << quoted(response);
        }
        break;
    case ReqUserLogout:
        if (response == QLatin1String("Logout Successful")) {
            Ky::debug() << "user/logout" << replyUser.toString();
            // The reply may not name its user: the request's user is the one
            // that asked to leave.
            const UserId leaving = replyUser.isNull() ? requestUser : replyUser;
            if (UserClass *gone = list ? list->ptrUserAt(list->Uuid2Idx(leaving)) : nullptr) {
                list->setCloudToken(QString(), gone, false);
                list->setLocalPassword(QString(), gone);
            }
            // The stored token and password are deleted by id, outside the test above, so they go
            // even when the list no longer holds the user.
            ClientTable::deleteCloudtoken(leaving);
            ClientTable::deleteCloudPassword(leaving);
            m_sync.reset(leaving);
            // A log-out that worked is announced with ok false; listeners tell it from a failed
            // login by its kind. userDeletedFromServer() sends the same signal.
            emit loginResult(false, ReqUserLogout, QString(), false);
        } else {
            Ky::warn() << "Logout failed" << quoted(response) << replyUser.toString();
        }
        break;
    case ReqUserExists:
    case ReqUserExistsQuery:
        // Any answer but "Not Found" counts as an existing account. Both query kinds are reported
        // as ReqUserExists, so listeners need to know just that one.
        if (response == QLatin1String("Not Found"))
            emit userExistsResult(false, ReqUserExists, QString());
        else
            emit userExistsResult(
                true, ReqUserExists,
                JSON::getScriptValue(reply, QStringLiteral("Email"), nullptr).toString());
        break;
    case ReqSessionRead:
    case ReqJournalRead:
    case ReqSessionReadBatch:
        if (response == QLatin1String("Missing Required Data")) {
            Ky::warn() << "Nubeta:  Unexpected error retrieving session" << replyUser.toString()
                       << quoted(bodyText);
        } else if (kind == ReqSessionReadBatch) {
            readBatchSession(reply);
        } else {
            const bool stored = kind == ReqSessionRead ? readSession(reply) : readJournal(reply);
            if (!stored) {
                const QString what = kind == ReqSessionRead ? QStringLiteral("Session add failed:")
                                                            : QStringLiteral("Journal add failed:");
                // A lost session is logged as an error, a lost journal entry as a warning. Records
                // can be long, so these lines take the first 250 characters and the debug line
                // below has the shortened whole.
                if (kind == ReqSessionRead)
                    Ky::error() << what << quoted(bodyText.left(250)) << "[...]";
                else
                    Ky::warn() << what << quoted(bodyText.left(250)) << "[...]";
                CLOUD_DEBUG() << shorterString(bodyText);
            }
        }
        break;
    default:
        Ky::warn() << "Internal error: unknown response from Nubeta" << response << int(kind)
                   << kReplyStrings(kind) << bodyText.left(250);
        break;
    }
    countAnswered(kind);
}

// --- account replies --------------------------------------------------------------

bool Nubo::readLoginResponse(const JsonValue &reply, const UserId &replyUser,
                             const UserId &requestUser)
{
    // A login ends in one of two ways: a user in the list gets the token at once, while an unknown
    // one is handed to the listeners through loginLinkResult() with all they need to add it. Both
    // return true.
    UserModel *list = users();
    if (!list)
        return false;
    UserClass *user = list->ptrUserAt(list->Uuid2Idx(replyUser));
    const QString token = reply.property(kToken).toString();
    const JsonValue tokenType = reply.property(kTokenType);
    // Checked before any token is stored, so that one cloud user never receives another's login. A
    // requester of another kind is not compared, since its id is not yet the cloud's.
    if (requestUser.kind() == UserId::CloudUser && requestUser != replyUser) {
        emit loginResult(false, ReqUserLogin, QStringLiteral("Mismatch UserUuid/EMail"), false);
        return false;
    }
    // A reply without a token type, or with one that is not text, gives a login that may write.
    const bool readOnly = tokenType.isString() && tokenType.toString() == kReadOnly;
    if (user) {
        list->setCloudToken(token, user, readOnly);
        if (ClientTable *table = m_host->cloudClientTable())
            table->updateLocalCloudInfo(*user, user->userId());
        emit loginResult(true, ReqUserLogin, user->userId().toString(), readOnly);
        return true;
    }
    const QString email = reply.property(QStringLiteral("Email")).toString();
    if (email.isEmpty())
        return false;
    UserClass::ConstMembers identity;
    // replyUser is not in the list at this point, so readUser() takes its other path: it fills
    // `identity` and changes no user.
    readUser(reply, replyUser, &identity);
    const int level = int(JSON::toInteger(reply.property(QStringLiteral("DefaultChallengeLevel"))));
    const QString settings = reply.property(QStringLiteral("Settings")).toString();
    const time_t updated =
        time_t(quint32(JSON::toInteger(reply.property(QStringLiteral("DateUpdated")))));
    emit loginLinkResult(true, ReqUserLogin, replyUser.toString(), token, identity.firstName,
                         identity.lastName, identity.dateOfBirth, identity.sex, identity.created,
                         updated, level, settings, readOnly);
    return true;
}

bool Nubo::readUserCreatedResponse(const JsonValue &reply, const UserId &replyUser)
{
    const QString email = reply.property(QStringLiteral("Email")).toString();
    if (email.isEmpty()) {
        Ky::error() << "Server responded to new user with blank email address. Can't find user";
        return false;
    }
    return uuidChangedAndUpdate(ReqUserWrite, email, reply.property(kToken).toString(), replyUser,
                                reply);
}

// Links a cloud account to this database. A list user with the same address keeps its data and
// takes over the cloud id; if there is none, a new record is built from the reply. `email` decides
// between the two, `cloudId` is used for the first case alone.
bool Nubo::uuidChangedAndUpdate(CommType kind, const QString &email, const QString &token,
                                const UserId &cloudId, const JsonValue &reply)
{
    UserModel *list = users();
    if (!list)
        return false;
    if (UserClass *user = list->email2User(email)) {
        // Only the user this request was made for may take the account: a
        // reply naming another local user's address re-keys nobody.
        const UserId requester = m_pending ? m_pending->user : UserId();
        if (user->userId() != requester) {
            Ky::warn() << "Account reply for another user's address; nobody re-keyed"
                       << requester.toString();
            return false;
        }
        // Kept because updateUser() must find the record under its old id, while the copy it is
        // given already carries the new one.
        const UserId oldId = user->userId();
        UserClass::ConstMembers identity = user->identity();
        identity.userId = cloudId;
        UserClass copy(identity, *user);
        // A re-key that failed leaves the user, its token and the pass as
        // they were, and says so.
        if (!list->updateUser(copy, oldId, false)) {
            Ky::error() << "Re-keying the user to its cloud id failed" << oldId.toString();
            return false;
        }
        // Looked up afresh under the new id, as the pointer from before the update must not be
        // relied on. The token is set after this, so it lands on the re-keyed record.
        user = list->ptrUserAt(list->Uuid2Idx(cloudId));
        if (!user)
            return false;
        list->setCloudToken(token, user, false);
        // The pass's bookkeeping still names the old id, under which the list no longer has this
        // user.
        m_sync.reset(cloudId);
        const int index = list->Uuid2Idx(cloudId);
        list->setAutoShowCloud(index, true);
        const UserClass *moved = list->ptrUserAt(index);
        if (kind == ReqUserLogin)
            emit loginResult(true, ReqUserLogin, cloudId.toString(),
                             moved ? moved->isReadOnly() : false);
        else if (kind == ReqUserWrite)
            emit newUserResult(true, ReqUserWrite, cloudId.toString());
        return true;
    }
    UserClass::ConstMembers identity;
    identity.firstName = reply.property(QStringLiteral("FirstName")).toString();
    identity.lastName = reply.property(QStringLiteral("LastName")).toString();
    identity.email = reply.property(QStringLiteral("Email")).toString();
    identity.dateOfBirth = int(JSON::toInteger(reply.property(QStringLiteral("DOB"))));
    identity.created = time_t(JSON::toInteger(reply.property(QStringLiteral("DateCreated"))));
    identity.sex = int(JSON::toInteger(reply.property(QStringLiteral("Gender"))));
    identity.timeCorrection = 0;
    identity.userId = UserId(reply.property(kUserUuid).toString());
    // The creation time also serves as the time of the last change. With an account created at 100
    // and changed at 150, the next user read finds 150 > 100 and fetches the current record.
    const UserClass record(
        identity, QStringLiteral("00000000-0000-0000-0000-000000000000"), false,
        reply.property(QStringLiteral("Settings")).toString(), identity.created, token, false,
        int(JSON::toInteger(reply.property(QStringLiteral("DefaultChallengeLevel")))),
        UserClass::CloudSynced, QString(), time_t(now()));
    if (ClientTable *table = m_host->cloudClientTable())
        table->addUser(record);
    // The record went in through the client table, so finding it in the list by its address is the
    // proof that the link worked. The id reported below is the one found there.
    UserClass *found = list->email2User(identity.email);
    if (!found) {
        Ky::error() << "Failed to link to Nubeta user" << quoted(identity.email);
        return false;
    }
    list->setAutoShowCloud(list->Uuid2Idx(found->userId()), true);
    emit loginResult(true, kind, found->userId().toString(), false);
    m_host->cloudServiceAvailable(true);
    return true;
}

// Does two jobs. For a user in the list it writes the reply's data into that user; for an unknown
// one it fills `identityOut`, if given, and leaves the list as it is.
void Nubo::readUser(const JsonValue &reply, const UserId &userId,
                    UserClass::ConstMembers *identityOut)
{
    Ky::debug() << "*** readUser ***";
    UserModel *list = users();
    // The settings travel as hexadecimal digits of UTF-8 text: "7b7d" becomes "{}".
    const QByteArray settings = QByteArray::fromHex(
        JSON::getScriptValue(reply, QStringLiteral("Settings"), nullptr).toString().toUtf8());
    UserClass *user = list ? list->ptrUserAt(list->Uuid2Idx(userId)) : nullptr;
    // Starting from the present identity keeps what the reply does not set here, such as the user
    // id and the time correction.
    UserClass::ConstMembers identity = user ? user->identity() : UserClass::ConstMembers();
    identity.firstName =
        JSON::getScriptValue(reply, QStringLiteral("FirstName"), nullptr).toString();
    identity.lastName = JSON::getScriptValue(reply, QStringLiteral("LastName"), nullptr).toString();
    identity.dateOfBirth = int(JSON::toInteger(reply.property(QStringLiteral("DOB"))));
    identity.sex = int(JSON::toInteger(reply.property(QStringLiteral("Gender"))));
    identity.created = time_t(JSON::toInteger(reply.property(QStringLiteral("DateCreated"))));
    identity.email = JSON::getScriptValue(reply, QStringLiteral("Email"), nullptr).toString();
    if (!user) {
        // The user id is not among the members copied, so the caller has to take it from the reply
        // itself.
        if (identityOut) {
            identityOut->firstName = identity.firstName;
            identityOut->lastName = identity.lastName;
            identityOut->dateOfBirth = identity.dateOfBirth;
            identityOut->sex = identity.sex;
            identityOut->created = identity.created;
            identityOut->email = identity.email;
        }
        return;
    }
    bool readOnly = false;
    // A profile reply is no login: token, read-only mark, sync id, cloud status and local password
    // are carried over, or the update would wipe them.
    const QString token = user->getCloudToken(&readOnly);
    // The record takes the service's DateUpdated as its own, so that the next comparison in
    // dispatch() finds equal stamps and sends nothing back.
    const UserClass record(
        identity, user->syncId(), user->isMostRecent(), QString::fromUtf8(settings),
        time_t(JSON::toInteger(reply.property(QStringLiteral("DateUpdated")))), token, readOnly,
        int(JSON::toInteger(reply.property(QStringLiteral("DefaultChallengeLevel")))),
        user->cloudStatus(), user->localPassword(), time_t(now()));
    list->updateUser(record, userId, false);
}

void Nubo::userDeletedFromServer(const QString &text)
{
    Ky::warn() << "User not found in cloud, resetting to local user" << quoted(text.left(250));
    UserModel *list = users();
    // The user comes from the request, because the reply may name nobody the list knows. It is
    // copied before the request is dropped at the end.
    const UserId gone = m_pending ? m_pending->user : UserId();
    if (UserClass *user = list ? list->ptrUserAt(list->Uuid2Idx(gone)) : nullptr)
        list->resetUserToLocalFromCloud(user);
    // The -1 is no count, as emitProgress() reports 0 or more: it tells listeners that the pass
    // broke off.
    emit nuboProgress(-1, 0, false, 0);
    emit loginResult(false, ReqUserLogout, QString(), false);
    dropPending();
}
