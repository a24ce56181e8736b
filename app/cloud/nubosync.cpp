// The account operations and the sync pass of the cloud client.
#include "nubo.h"

#include "cloudjournal.h"
#include "inspectormodel.h"
#include "json.h"
#include "kylog.h"
#include "nubohost.h"
#include "primarytable.h"
#include "usermodel.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>
#include <QUuid>

#include <vector>

#define CLOUD_DEBUG() Ky::debug(__FILE__, __LINE__, Q_FUNC_INFO, "Nubeta").noquote()

namespace {

// One time stamp for every client: the pause line is written at most every
// 30 s.
qint64 lastPauseLine = 0;

constexpr int kSessionBatch = 20;

// Which entries of the local and the server list share an id (a repeated
// id counts with its later entry). Both lists are first split by hash into
// buckets small enough to stay in the caches and each bucket is matched on
// its own: lists of a hundred thousand entries are matched without a wait
// on memory for every lookup.
class ListMatch
{
public:
    ListMatch(const QVector<SessionJournalAndModDate> &local,
              const QVector<SessionJournalAndModDate> &server)
        : m_local(scratch().local)
        , m_server(scratch().server)
        , m_serverOf(scratch().serverOf)
        , m_matched(scratch().matched)
    {
        m_serverOf.assign(std::size_t(local.size()), -1);
        m_matched.assign(std::size_t(server.size()), 0);
        int bits = 0;
        while (bits < 16 && ((local.size() + server.size()) >> bits) > kBucketEntries)
            ++bits;
        split(local, bits, m_local, scratch().localStart);
        split(server, bits, m_server, scratch().serverStart);
        const std::vector<int> &localStart = scratch().localStart;
        const std::vector<int> &serverStart = scratch().serverStart;
        for (std::size_t b = 0; b + 1 < localStart.size(); ++b)
            matchBucket(localStart[b], localStart[b + 1], serverStart[b], serverStart[b + 1],
                        scratch().table, scratch().slotOf);
    }
    // The server entry with local entry i's id, or -1.
    int serverOf(int i) const { return m_serverOf[std::size_t(i)]; }
    // Whether a local entry has server entry s's id.
    bool onBothSides(int s) const { return m_matched[std::size_t(s)] != 0; }

private:
    static constexpr int kBucketEntries = 4096;

    struct Item
    {
        QUuid id;
        quint32 hash;
        int index;
    };
    struct Slot
    {
        quint32 hash = 0;
        int item = -1;
        bool matched = false;
    };

    // The working memory of the matches on this thread, kept from one call
    // to the next: a sync pass matches two pairs of lists, and a large
    // account's lists would otherwise take megabytes of fresh pages from the
    // system every time.
    struct Scratch
    {
        std::vector<Item> local;
        std::vector<Item> server;
        std::vector<int> serverOf;
        std::vector<char> matched;
        std::vector<int> localStart;
        std::vector<int> serverStart;
        std::vector<int> next;
        std::vector<Slot> table;
        std::vector<int> slotOf;
    };
    static Scratch &scratch()
    {
        thread_local Scratch memory;
        return memory;
    }

    static quint32 hashOf(const QUuid &id) { return quint32(qHash(id)) * 2654435761u; }

    // The entries as items, bucket by bucket, each bucket in list order;
    // `start` gets where each bucket starts (and, last, the end).
    static void split(const QVector<SessionJournalAndModDate> &entries, int bits,
                      std::vector<Item> &items, std::vector<int> &start)
    {
        const int buckets = 1 << bits;
        start.assign(std::size_t(buckets) + 1, 0);
        for (const SessionJournalAndModDate &entry : entries)
            ++start[bucketOf(hashOf(entry.id), bits) + 1];
        for (int b = 0; b < buckets; ++b)
            start[std::size_t(b) + 1] += start[std::size_t(b)];
        std::vector<int> &next = scratch().next;
        next.assign(start.begin(), start.end() - 1);
        items.resize(std::size_t(entries.size()));
        for (int i = 0; i < entries.size(); ++i) {
            const quint32 hash = hashOf(entries.at(i).id);
            items[std::size_t(next[bucketOf(hash, bits)]++)] = Item{entries.at(i).id, hash, i};
        }
    }
    static std::size_t bucketOf(quint32 hash, int bits)
    {
        return bits == 0 ? 0 : std::size_t(hash >> (32 - bits));
    }

    // The slot of `id` in the table of server items from `first`: its own,
    // or the empty one where it would go.
    std::size_t probe(const std::vector<Slot> &table, int first, const QUuid &id,
                      quint32 hash) const
    {
        const std::size_t mask = table.size() - 1;
        std::size_t at = std::size_t(hash ^ (hash >> 15)) & mask;
        for (;;) {
            const Slot &slot = table[at];
            if (slot.item < 0 ||
                (slot.hash == hash && m_server[std::size_t(first + slot.item)].id == id))
                return at;
            at = (at + 1) & mask;
        }
    }

    void matchBucket(int localFrom, int localTo, int serverFrom, int serverTo,
                     std::vector<Slot> &table, std::vector<int> &slotOf)
    {
        const int count = serverTo - serverFrom;
        std::size_t capacity = 16;
        while (capacity < std::size_t(count) * 2)
            capacity <<= 1;
        table.assign(capacity, Slot());
        slotOf.resize(std::size_t(count));
        // Later entries of an id take its slot over.
        for (int k = 0; k < count; ++k) {
            const Item &item = m_server[std::size_t(serverFrom + k)];
            const std::size_t at = probe(table, serverFrom, item.id, item.hash);
            table[at].hash = item.hash;
            table[at].item = k;
            slotOf[std::size_t(k)] = int(at);
        }
        for (int j = localFrom; j < localTo; ++j) {
            const Item &item = m_local[std::size_t(j)];
            Slot &slot = table[probe(table, serverFrom, item.id, item.hash)];
            if (slot.item < 0)
                continue;
            slot.matched = true;
            m_serverOf[std::size_t(item.index)] =
                m_server[std::size_t(serverFrom + slot.item)].index;
        }
        for (int k = 0; k < count; ++k) {
            if (table[std::size_t(slotOf[std::size_t(k)])].matched)
                m_matched[std::size_t(m_server[std::size_t(serverFrom + k)].index)] = 1;
        }
    }

    std::vector<Item> &m_local;
    std::vector<Item> &m_server;
    std::vector<int> &m_serverOf;
    std::vector<char> &m_matched;
};

} // namespace

// --- bookkeeping ------------------------------------------------------------

bool Nubo::SyncSessionData::SyncItems::isJournal() const
{
    return this == &parent->journals;
}

void Nubo::SyncSessionData::SyncItems::clear()
{
    uploadList.clear();
    downloadList.clear();
    deleteList.clear();
    total = 0;
    remaining = 0;
}

void Nubo::SyncSessionData::SyncItems::resetLists(bool readOnly,
                                                  const QVector<SessionJournalAndModDate> &local,
                                                  const QVector<SessionJournalAndModDate> &server,
                                                  const QVector<QString> &deleted)
{
    Ky::debug() << "*** resetLists ***";
    total = 0;
    remaining = 0;
    deleteList = deleted;
    const ListMatch match(local, server);
    uploadList.reserve(uploadList.size() + local.size());
    downloadList.reserve(downloadList.size() + server.size());
    for (int i = 0; i < local.size(); ++i) {
        const SessionJournalAndModDate &entry = local.at(i);
        const int found = match.serverOf(i);
        if (found < 0) {
            if (entry.lastModified != 0) {
                SessionJournalAndModDate fresh = entry;
                fresh.update = false;
                uploadList.append(fresh);
            }
            continue;
        }
        const SessionJournalAndModDate &other = server.at(found);
        if (entry.lastModified == 0 || entry.lastModified == other.lastModified)
            continue;
        if (entry.lastModified > other.lastModified) {
            SessionJournalAndModDate newer = entry;
            newer.update = true;
            uploadList.append(newer);
        } else {
            SessionJournalAndModDate newer = other;
            newer.update = true;
            downloadList.append(newer);
        }
    }
    for (int s = 0; s < server.size(); ++s) {
        const SessionJournalAndModDate &entry = server.at(s);
        if (!match.onBothSides(s) && entry.lastModified != 0) {
            SessionJournalAndModDate fresh = entry;
            fresh.update = false;
            downloadList.append(fresh);
        }
    }
    if (readOnly)
        uploadList.clear();
    total = uploadList.size() + downloadList.size();
    remaining = total;
}

void Nubo::SyncSessionData::reset(const UserId &newUser)
{
    if (newUser == user && newUser.kind() == user.kind())
        return;
    user = newUser;
    sessions.clear();
    journals.clear();
    lastSync = 0;
}

void Nubo::SyncSessionData::setState(State newState, int stamp)
{
    Ky::debug().noquote() << "*** set state *** "
                          << "State=" + QString::number(int(newState));
    state = newState;
    if (newState != StateDone || !stamp)
        return;
    lastSync = cloud->now();
    if (UserModel *list = cloud->users())
        list->setCloudLastSync(time_t(lastSync), -1);
}

QString Nubo::SyncSessionData::stateDescr(int state)
{
    static const char *const names[] = {
        "StateDone",     "StateLogin",          "StateUser",     "StateGetSessionList",
        "StateSessions", "StateGetJournalList", "StateJournals", "StateSendLastSyncDateToServer",
    };
    if (state < 0 || state > StateSendLastSyncDateToServer)
        return QStringLiteral("Unknown");
    return QString::fromLatin1(names[state]);
}

bool Nubo::isSyncing() const
{
    if (m_sync.sessions.remaining != 0)
        return m_sync.sessions.remaining > 0;
    return m_sync.journals.remaining > 0;
}

void Nubo::forceSync()
{
    ++m_forceSyncRequests;
    if (m_sync.state == SyncSessionData::StateDone)
        m_sync.setState(SyncSessionData::StateUser);
}

void Nubo::logout(const UserId &user)
{
    UserModel *list = users();
    m_sync.logoutPending = true;
    m_sync.logoutUser =
        !user.isNull() ? user : (list ? list->userIdx2userId(list->currentIdx()) : UserId());
    m_sync.setState(SyncSessionData::StateDone);
}

// --- account operations ---------------------------------------------------------------

void Nubo::userExists(const QString &email)
{
    QString body = QStringLiteral("{");
    JSON::addElement(&body, QStringLiteral("email"), email);
    body += QStringLiteral("\n}");
    sendJSON(body, UserId(), ReqUserExistsQuery, KyUuid());
}

void Nubo::login(const QString &email, const QString &password)
{
    sendJSON(toJSON(email, password, ReqUserLogin), UserId(), ReqUserLogin, KyUuid());
}

void Nubo::login(const UserId &id)
{
    loginUser(id);
}

int Nubo::loginUser(const UserId &id)
{
    Ky::debug() << "*** login ***";
    if (!id.isNull())
        m_sync.user = id;
    UserModel *list = users();
    UserClass *user = list ? list->ptrUserAt(list->Uuid2Idx(m_sync.user)) : nullptr;
    if (!user)
        return 4;
    bool readOnly = false;
    if (!user->getCloudToken(&readOnly).isEmpty()) {
        CLOUD_DEBUG() << user->getFirstAndLastNameOrEmail(true) << user->userId().toString()
                      << (readOnly ? "read-only" : "read-write");
        return 1;
    }
    if (user->localPassword().isEmpty()) {
        m_sync.setState(SyncSessionData::StateDone);
        return 5;
    }
    sendJSON(toJSON(user->identity().email, user->localPassword(), ReqUserLogin), user->userId(),
             ReqUserLogin, KyUuid());
    return 2;
}

void Nubo::delayedLogin()
{
    loginUser(UserId());
}

void Nubo::doLogout()
{
    UserModel *list = users();
    // The user that asked to leave, even when another one became current
    // since.
    const UserId leaving = !m_sync.logoutUser.isNull()
                               ? m_sync.logoutUser
                               : (list ? list->userIdx2userId(list->currentIdx()) : UserId());
    sendJSON(userToJSON(leaving, ReqUserLogout), leaving, ReqUserLogout, KyUuid());
    m_sync.logoutPending = false;
    m_sync.logoutUser = UserId();
}

QString Nubo::getCurrentUserToken() const
{
    UserModel *list = users();
    return list ? list->userAt(list->currentIdx())->getCloudToken(nullptr) : QString();
}

void Nubo::registerUser(const UserId &id)
{
    sendJSON(userToJSON(id, ReqUserWrite), id, ReqUserWrite, KyUuid());
}

void Nubo::upload(const UserId &id)
{
    Ky::debug() << "*** upload - user only ***";
    Ky::info() << "void Nubo::upload(UserId)" << __LINE__ << id.toString();
    sendJSON(userToJSON(id, ReqUserWrite), id, ReqUserWrite, KyUuid());
}

void Nubo::update(const UserClass *user)
{
    UserModel *list = users();
    if (!user || !list)
        return;
    Ky::debug().noquote() << "*** update User=" << '"' + list->getName(user->userId()) + '"';
    if (user->userId().kind() == UserId::LocalUser)
        return;
    CLOUD_DEBUG() << list->getName(user->userId());
    sendJSON(userToJSON(user->userId(), ReqUserUpdate), user->userId(), ReqUserUpdate, KyUuid());
}

void Nubo::onUpdateUser(const UserClass *user)
{
    if (m_host && m_host->cloudAddingNewUser())
        return;
    update(user);
}

void Nubo::onUserChanged(int index)
{
    UserModel *list = users();
    if (!list)
        return;
    const UserClass *user = list->userAt(index);
    Ky::debug() << "*** onUserChanged User=" << user->userId().toString() << " at position "
                << index;
    if (user->userId() != m_sync.user || user->userId().kind() != m_sync.user.kind()) {
        m_sync.reset(user->userId());
        m_sync.setState(SyncSessionData::StateUser);
    }
}

// --- the housekeeping tick -------------------------------------------------------------

void Nubo::onHousekeeping()
{
    Ky::debug() << "onHousekeeping";
    UserModel *list = users();
    if (!list)
        return;
    if (m_sync.user.isNull())
        m_sync.reset(list->userIdx2userId(list->currentIdx()));
    const UserClass *user = list->userAt(list->Uuid2Idx(m_sync.user));
    bool stepped = false;
    if (list->size() > 0 && !m_pending &&
        (!user->getCloudToken(nullptr).isEmpty() || !user->localPassword().isEmpty() ||
         m_sync.logoutPending)) {
        bool recording = false;
        const bool busy = isBusy(&recording) || (m_host && m_host->cloudAddingNewUser());
        if (busy) {
            m_syncAllowed = false;
            const qint64 t = now();
            if (t - lastPauseLine > 30) {
                CLOUD_DEBUG() << "No sync: recording or replaying or adding user";
                lastPauseLine = t;
            }
            emit nuboProgress(-2, 0, false, 0);
            if (recording)
                return;
        } else {
            m_syncAllowed = true;
            stepped = true;
            if (m_sync.state == SyncSessionData::StateDone) {
                if (now() - m_sync.lastSync > 3600)
                    m_sync.setState(SyncSessionData::StateLogin);
                if (m_sync.state == SyncSessionData::StateDone && !m_sync.logoutPending) {
                    if (user->userId().kind() == UserId::CloudUser &&
                        user->getCloudToken(nullptr).isEmpty()) {
                        Ky::debug() << "no token -- call login";
                        m_sync.setState(SyncSessionData::StateLogin);
                        loginUser(UserId());
                    }
                    if (!user->getCloudToken(nullptr).isEmpty())
                        emitProgress();
                    else
                        emit nuboProgress(-1, 0, false, 0);
                    stepped = false;
                }
            }
            if (stepped) {
                syncUser();
                if (m_serverStatus != ServerAvailable) {
                    const bool journal = m_sync.sessions.remaining == 0;
                    emit nuboProgress(-4, journal ? m_sync.journals.total : m_sync.sessions.total,
                                      journal, int(m_sync.state));
                } else {
                    emitProgress();
                }
            }
        }
    }
    ping();
}

void Nubo::syncUser()
{
    Ky::debug() << "*** syncUser ***";
    // A log-out asked for goes first, whoever the sync user is now.
    if (m_sync.logoutPending) {
        doLogout();
        return;
    }
    if (m_sync.user.kind() != UserId::CloudUser) {
        ping();
        return;
    }
    switch (m_sync.state) {
    case SyncSessionData::StateLogin:
        if (loginUser(UserId()) == 1)
            advanceState();
        break;
    case SyncSessionData::StateUser:
        download(m_sync.user);
        break;
    case SyncSessionData::StateGetSessionList:
        getListFromServer(m_sync.user, ReqSessionList);
        break;
    case SyncSessionData::StateSessions:
    case SyncSessionData::StateJournals:
        syncSessionJournalList();
        break;
    case SyncSessionData::StateGetJournalList:
        getListFromServer(m_sync.user, ReqJournalList);
        break;
    case SyncSessionData::StateSendLastSyncDateToServer:
        sendLastSyncDateToServer(m_sync.user);
        break;
    default:
        break;
    }
}

void Nubo::download(const UserId &user)
{
    Ky::debug() << "*** download ***";
    sendJSON(userToJSON(user, ReqUserRead), user, ReqUserRead, KyUuid());
}

void Nubo::getListFromServer(const UserId &user, CommType kind)
{
    sendJSON(userToJSON(user, kind), user, kind, KyUuid());
}

void Nubo::sendLastSyncDateToServer(const UserId &userId)
{
    Ky::debug() << "*** sendLastSyncDateToServer User iD=" << userId.toString();
    UserModel *list = users();
    const UserClass *user = list ? list->userAt(list->Uuid2Idx(userId)) : nullptr;
    if (!user)
        return;
    if (user->isReadOnly()) {
        m_sync.setState(SyncSessionData::StateDone);
        return;
    }
    QString body = QStringLiteral("{");
    JSON::addElement(&body, kToken, user->getCloudToken(nullptr));
    JSON::addElement(&body, kLastSyncDate, long(now()));
    body += QLatin1Char('}');
    sendJSON(body, userId, ReqLastSync, KyUuid());
}

void Nubo::syncSessionJournalList()
{
    Ky::debug() << "*** syncSessionJournalList ***";
    printSessionAndJournalLists();
    UserModel *list = users();
    const UserClass *current = list ? list->userAt(list->currentIdx()) : nullptr;
    if (current && current->userId().kind() == UserId::CloudUser) {
        syncSessionOrJournalList(m_sync.state == SyncSessionData::StateJournals ? &m_sync.journals
                                                                                : &m_sync.sessions,
                                 *current);
    } else {
        m_sync.reset(UserId());
    }
}

void Nubo::syncSessionOrJournalList(SyncSessionData::SyncItems *items, const UserClass &user)
{
    const bool journal = items->isJournal();
    if (items->total == 0) {
        m_sync.setState(journal ? SyncSessionData::StateSendLastSyncDateToServer
                                : SyncSessionData::StateGetJournalList);
        return;
    }
    const QString token = user.getCloudToken(nullptr);
    auto countDown = [&] {
        if (--items->remaining == 0)
            m_sync.setState(SyncSessionData::StateGetJournalList);
    };
    if (!items->downloadList.isEmpty()) {
        const SessionJournalAndModDate entry = items->downloadList.takeLast();
        if (items->deleteList.contains(entry.uuid().toString())) {
            deleteFromServer(entry.uuid(), journal);
            return;
        }
        if (journal) {
            QString body = QStringLiteral("{");
            JSON::addElement(&body, kToken, token);
            JSON::addElement(&body, QStringLiteral("ReadType"), QStringLiteral("full"));
            body += QStringLiteral("\n}");
            sendJSON(body, user.userId(), ReqJournalRead, entry.uuid());
            return;
        }
        QString ids = entry.uuid().toString();
        int count = 1;
        countDown();
        while (!m_slowNetwork && !items->downloadList.isEmpty() && count < kSessionBatch) {
            const SessionJournalAndModDate next = items->downloadList.takeLast();
            countDown();
            ids += QLatin1Char(',') + next.uuid().toString();
            ++count;
        }
        QString body = QStringLiteral("{");
        JSON::addElement(&body, kToken, token);
        JSON::addElement(&body, QStringLiteral("ReadType"), QStringLiteral("full"));
        JSON::addElement(&body, QStringLiteral("SessionUuids"), ids);
        body += QStringLiteral("\n}");
        sendJSON(body, user.userId(), ReqSessionReadBatch, entry.uuid());
        return;
    }
    if (!items->uploadList.isEmpty()) {
        const SessionJournalAndModDate entry = items->uploadList.takeLast();
        --items->total;
        --items->remaining;
        if (entry.lastModified != 0)
            upload(entry.uuid(), journal, entry.update);
    }
}

void Nubo::upload(const KyUuid &id, bool isJournal, bool isUpdate)
{
    Ky::debug() << "*** upload ***";
    if (m_pending) {
        CLOUD_DEBUG() << "upload delayed because we're already doing a transaction.";
        return;
    }
    Ky::debug() << id.toString() << (isJournal ? "journal" : "session")
                << (isUpdate ? "update" : "write");
    SyncSessionData::SyncItems &items = isJournal ? m_sync.journals : m_sync.sessions;
    ++items.total;
    ++items.remaining;
    const CommType kind = isJournal ? (isUpdate ? ReqJournalUpdate : ReqJournalWrite)
                                    : (isUpdate ? ReqSessionUpdate : ReqSessionWrite);
    const QString record = toJSON(id, kind, false, false);
    UserModel *list = users();
    if (!record.isEmpty() && list) {
        sendJSON(record, list->userIdx2userId(list->currentIdx()), kind, id);
        return;
    }
    if (--items.remaining == 0)
        m_sync.setState(isJournal ? SyncSessionData::StateDone
                                  : SyncSessionData::StateGetJournalList);
    QTimer::singleShot(m_afterReplyMs, this, &Nubo::onHousekeeping);
}

void Nubo::deleteFromServer(const KyUuid &id, bool isJournal)
{
    Ky::debug() << "*** deleteFromServer  Uuid=" << id.toString()
                << (isJournal ? " is a Journal)" : " is not a journal");
    QString body = QStringLiteral("{");
    JSON::addElement(&body, kToken, getCurrentUserToken());
    JSON::addElement(&body, QStringLiteral("DeleteFlag"), 1);
    body += QStringLiteral("\n}");
    Ky::debug() << "DeleteFlag 1";
    UserModel *list = users();
    sendJSON(body, list ? list->userIdx2userId(list->currentIdx()) : UserId(),
             isJournal ? ReqJournalUpdate : ReqSessionUpdate, id);
}

void Nubo::printSessionAndJournalLists() const
{
    for (const bool journal : {false, true}) {
        const SyncSessionData::SyncItems &items = journal ? m_sync.journals : m_sync.sessions;
        const char *kind = journal ? "journals" : "sessions";
        Ky::debug().noquote() << QStringLiteral("*** syncSessionJData.%1.total ***").arg(kind)
                              << items.total;
        Ky::debug().noquote()
            << QStringLiteral("*** syncSessionJData.%1.downloadlist.isEmpty() ***").arg(kind)
            << (items.downloadList.isEmpty() ? "true" : "false");
        for (int i = 0; i < items.downloadList.size(); ++i)
            Ky::debug().noquote()
                << QStringLiteral("syncSessionData.%1.downloadList.at(%2)=").arg(kind).arg(i)
                << items.downloadList.at(i).uuid().toString();
        Ky::debug().noquote()
            << QStringLiteral("*** syncSessionJData.%1.uploadlist.isEmpty() ***").arg(kind)
            << (items.uploadList.isEmpty() ? "true" : "false");
        for (int i = 0; i < items.uploadList.size(); ++i)
            Ky::debug().noquote()
                << QStringLiteral("syncSessionData.%1.uploadList.at(%2)=").arg(kind).arg(i)
                << items.uploadList.at(i).uuid().toString();
    }
}

bool Nubo::readList(const JsonValue &reply, const UserId &userId, CommType kind)
{
    Ky::debug() << "*** readList ***";
    const bool journal = kind == ReqJournalList;
    const JsonValue ids =
        reply.property(journal ? QStringLiteral("JournalUuids") : QStringLiteral("SessionUuids"));
    const JsonValue times = reply.property(QStringLiteral("LastModified"));
    QVector<SessionJournalAndModDate> server;
    for (int i = 0; i < ids.size(); ++i) {
        const QString text = ids.at(i).textForm();
        if (text.isEmpty())
            continue;
        SessionJournalAndModDate entry;
        entry.id = QUuid(text);
        entry.lastModified = times.at(i).isValid() ? qint64(JSON::toInteger(times.at(i))) : 0;
        server.append(entry);
    }
    QVector<SessionJournalAndModDate> local;
    QVector<QString> deleted;
    if (m_host) {
        if (!journal) {
            InspectorModel *inspector = m_host->cloudInspector();
            const QList<KyUuid> mine =
                inspector ? inspector->userSessionsOrJournals(userId, InspectorModel::Sessions)
                          : QList<KyUuid>();
            for (const KyUuid &id : mine) {
                const qint64 modified =
                    qint64(inspector->summaries.value(SessionId(id)).modifiedAt);
                if (modified == 0)
                    continue;
                local.append({id, modified, false});
            }
            PrimaryTable *table = m_host->cloudSessionTable();
            const QStringList invalid = table->invalidSessions(userId);
            Ky::debug() << "local invalidlist for UserId" << userId.toString() << invalid;
            for (const QString &id : invalid)
                local.append({KyUuid(id), 0, false});
            for (const SessionId &id : table->deletedSessions(userId))
                deleted.append(id.toString());
            Ky::debug() << "localdeletelist for UserId" << userId.toString() << deleted.size();
        } else {
            QSqlDatabase &database = *m_host->cloudDatabase();
            for (const auto &entry : journalModTimes(database, userId)) {
                if (entry.second != 0)
                    local.append({entry.first, entry.second, false});
            }
            for (const QString &id : deletedJournals(database, userId))
                deleted.append(id);
        }
    }
    UserModel *list = users();
    const UserClass *user = list ? list->ptrUserAt(list->Uuid2Idx(userId)) : nullptr;
    const bool readOnly = user && user->isReadOnly();
    SyncSessionData::SyncItems &items = journal ? m_sync.journals : m_sync.sessions;
    items.resetLists(readOnly, local, server, deleted);
    if (!journal)
        m_syncSessionsTotal = items.total;
    Ky::debug() << m_sync;
    return true;
}

// --- debug output ---------------------------------------------------------------

QDebug operator<<(QDebug stream, const SessionJournalAndModDate &entry)
{
    QDebugStateSaver saver(stream);
    stream.nospace().noquote() << entry.uuid().toString() << "/\""
                               << (entry.lastModified == 0 ? QStringLiteral("invalid")
                                                           : QString::number(entry.lastModified))
                               << '"';
    return stream;
}

namespace {

void writeList(QDebug &stream, const QVector<SessionJournalAndModDate> &list)
{
    stream << '(';
    for (int i = 0; i < list.size(); ++i)
        stream << (i ? ", " : "") << list.at(i);
    stream << ')';
}

} // namespace

QDebug operator<<(QDebug stream, const Nubo::SyncSessionData::SyncItems &items)
{
    QDebugStateSaver saver(stream);
    stream.nospace().noquote();
    if (items.total == 0) {
        stream << "[]";
        return stream;
    }
    stream << "upCount: " << items.uploadList.size() << ' ';
    writeList(stream, items.uploadList);
    stream << "\n\t\tdownCount: " << items.downloadList.size() << ' ';
    writeList(stream, items.downloadList);
    stream << "\n\t\ttotal: " << items.total << " remaining: " << items.remaining;
    return stream;
}

QDebug operator<<(QDebug stream, const Nubo::SyncSessionData &data)
{
    QDebugStateSaver saver(stream);
    if (data.sessions.uploadList.isEmpty() && data.sessions.downloadList.isEmpty() &&
        data.journals.uploadList.isEmpty() && data.journals.downloadList.isEmpty())
        return stream;
    const qint64 now = data.cloud ? data.cloud->now() : QDateTime::currentSecsSinceEpoch();
    const double next = data.lastSync == 0 ? 60.0 : 60.0 - double(now - data.lastSync) / 60.0;
    stream.nospace().noquote() << data.user.toString() << " \""
                               << Nubo::SyncSessionData::stateDescr(data.state) << "\"\nSessions\t"
                               << data.sessions << "\nJournals\t" << data.journals
                               << "\n\tNext Sync (minutes): " << next;
    return stream;
}
