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

#include <cstring>
#include <memory>
#include <vector>

// Keeps one user's sessions and journals in step with the cloud server and sends the account
// requests such as login, logout and user update. onHousekeeping() drives it: when no request is
// pending and the client is not busy, it takes one step through syncUser(), which picks the
// request by m_sync.state. readList() compares the server's ids with the local records, and
// resetLists() with ListMatch turns them into transfer lists. syncSessionOrJournalList() then
// works these off, sessions before journals. Account operations and the pass share m_sync, so a
// logout or a change of user redirects the next step.
#define CLOUD_DEBUG() Ky::debug(__FILE__, __LINE__, Q_FUNC_INFO, "Nubeta").noquote()

namespace {

// One time stamp for every client: the pause line is written at most every
// 30 s.
qint64 lastPauseLine = 0;

// The most sessions asked for in one batch read. The first id counts too, so 45 waiting downloads
// go out as 20, 20 and 5.
constexpr int kSessionBatch = 20;

// The decisions of one sync list reset (a repeated id counts with its later
// entry). Both lists are split by hash into buckets small enough to stay in
// the caches, each bucket keeping its entries in list order, and each bucket
// is matched on its own with its items carrying their times, so that the
// decision is made there and stored in bucket order. The caller then walks
// both lists once, in order, and takes each entry's decision from the next
// place of its bucket: lists of a hundred thousand entries are matched
// without a wait on memory for every lookup or write-back, and the output
// lists are reserved to the size they reach.
class ListMatch
{
public:
    // The values are computed as numbers in matchBucket() and stored as chars, so their order
    // matters; a static_assert there holds three of them in place, and InStep has to be 0.
    enum Local : char
    {
        InStep,        // nothing to move
        UploadNew,     // not on the server
        UploadUpdate,  // later here
        DownloadUpdate // later on the server (the server's time comes along)
    };

    ListMatch(const QVector<SessionJournalAndModDate> &local,
              const QVector<SessionJournalAndModDate> &server)
        : m_memory(scratch())
    {
        // Doubles the bucket count until an average bucket holds at most kBucketEntries. With
        // 100,000 entries on each side, 200,000 is halved to 100,000, 50,000, 25,000 and 12,500,
        // which gives 4 bits or 16 buckets. The limit of 16 bits also keeps the shift in
        // bucketOf() in range.
        while (m_bits < 16 && ((local.size() + server.size()) >> m_bits) > kBucketEntries)
            ++m_bits;
        m_local = split(local, m_memory.local, m_memory.localRange);
        m_server = split(server, m_memory.server, m_memory.serverRange);
        // The result buffers are sized by the item buffers, which split() may just have grown. A
        // decision lies at the same position as its item, so both splits have to run before these
        // lines.
        m_decision = m_memory.decision.at(m_memory.local.size);
        m_serverTime = m_memory.serverTime.at(m_memory.local.size);
        m_fetch = m_memory.fetch.at(m_memory.server.size);
        // The buckets are matched completely before the caller asks for the first decision,
        // because nextLocal() and nextServer() use up the ranges that matchBucket() reads.
        for (std::size_t b = 0; b < m_memory.localRange.size(); ++b)
            matchBucket(b);
    }
    int uploads() const { return m_uploads; }
    int downloads() const { return m_downloads; }

    // The decision of the next local entry, `entry` (the local list is
    // walked in order, once); `serverTime` gets the server's time of a
    // DownloadUpdate.
    Local nextLocal(const SessionJournalAndModDate &entry, qint64 *serverTime)
    {
        // The begin of the bucket's range serves as the read cursor. As split() kept list order
        // inside the bucket, the next unread place belongs to this entry. Skipping an entry, or
        // asking twice for one, would shift the later answers of that bucket.
        const int at = m_memory.localRange[bucketOf(itemOf(entry).hash())].begin++;
        const Local decision = Local(m_decision[at]);
        if (decision == DownloadUpdate)
            *serverTime = m_serverTime[at];
        return decision;
    }
    // Whether the next server entry, `entry`, is to be downloaded as a new
    // item (the server list is walked in order, once).
    bool nextServer(const SessionJournalAndModDate &entry)
    {
        // Same cursor scheme as nextLocal(), on the server ranges. It does not depend on how far
        // the local list has been walked.
        return m_fetch[m_memory.serverRange[bucketOf(itemOf(entry).hash())].begin++] != 0;
    }

private:
    // Entries of both lists in a bucket, at the most: a bucket's items and
    // its table stay in the second-level cache, and the lists are split into
    // few enough buckets that the split writes a handful of streams.
    static constexpr int kBucketEntries = 16384;

    // An entry in a bucket: its id as two words and its time.
    struct Item
    {
        quint64 low;
        quint64 high;
        qint64 time;
        // Random ids spread well under a multiply of their two halves.
        quint32 hash() const
        {
            // Takes the upper half of the product, where the multiply has mixed in the bits of
            // both words. bucketOf() uses the top bits of this value and probe() starts from the
            // low ones.
            return quint32(((low ^ (high * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full) >> 32);
        }
        bool sameId(const Item &other) const { return low == other.low && high == other.high; }
    };
    struct Slot
    {
        quint32 hash = 0;
        // Refers to the server entry that currently stands for the id. The number is relative to
        // the start of the bucket, not to the whole server buffer.
        int item = -1; // in the bucket's server items; -1 empty
    };
    // A half-open stretch of an item buffer. During the split end is the write position; after the
    // matching begin becomes the caller's read position.
    struct Range
    {
        int begin;
        int end;
    };
    // Room for trivial values, grown when too small and never cleared: every
    // value is written before it is read.
    template <typename T>
    struct Buffer
    {
        std::unique_ptr<T[]> data;
        std::size_t size = 0;
        // Growing replaces the block without copying, so earlier contents are lost and pointers
        // from an earlier call become invalid. A smaller request returns the larger block as it
        // is, and size keeps telling the real capacity.
        T *at(std::size_t count)
        {
            if (count > size) {
                data.reset(new T[count]);
                size = count;
            }
            return data.get();
        }
    };

    // The working memory of the matches on this thread, kept from one call
    // to the next: a sync pass matches two pairs of lists, and a large
    // account's lists would otherwise take megabytes of fresh pages from the
    // system every time.
    struct Scratch
    {
        // Since this memory is shared by the matches of a thread, only one ListMatch may be in use
        // on a thread at a time: a second one would overwrite the ranges and decisions the first
        // is still handing out.
        Buffer<Item> local;
        Buffer<Item> server;
        Buffer<char> decision;
        Buffer<qint64> serverTime;
        Buffer<char> fetch;
        std::vector<Range> localRange;
        std::vector<Range> serverRange;
        std::vector<Slot> table;
        // Remembers for each server item of the current bucket which slot its id ended in, so the
        // last loop of matchBucket() needs no second probe.
        std::vector<int> slotOf;
        // Indexed by slot, not by item, so repeated server entries of one id share a single mark.
        std::vector<char> matched;
    };
    static Scratch &scratch()
    {
        thread_local Scratch memory;
        return memory;
    }

    static Item itemOf(const SessionJournalAndModDate &entry)
    {
        Item item;
        static_assert(sizeof entry.id == 2 * sizeof item.low, "a UUID is two words");
        // The id is copied out bytewise, which is valid whatever the member layout of QUuid. The
        // words serve only for hashing and comparing, so their byte order does not matter as long
        // as both lists go through here.
        std::memcpy(&item.low, &entry.id, sizeof item.low);
        std::memcpy(&item.high, reinterpret_cast<const char *>(&entry.id) + sizeof item.low,
                    sizeof item.high);
        item.time = entry.lastModified;
        return item;
    }
    std::size_t bucketOf(quint32 hash) const
    {
        // With no bits there is a single bucket, and the shift would be by 32, which is undefined
        // for a 32-bit value. With 4 bits the hash is shifted by 28, giving buckets 0 to 15.
        return m_bits == 0 ? 0 : std::size_t(hash >> (32 - m_bits));
    }

    // The entries as items, bucket by bucket, each bucket in list order.
    // Each bucket first gets room for a good deal more than its share,
    // which random ids never fill, so the list is read once; only a list
    // whose ids crowd into one bucket is counted out first.
    Item *split(const QVector<SessionJournalAndModDate> &entries, Buffer<Item> &items,
                std::vector<Range> &ranges) const
    {
        const std::size_t buckets = std::size_t(1) << m_bits;
        const std::size_t share = std::size_t(entries.size()) / buckets;
        // A quarter more than the share plus 64 places. For 100,000 entries in 16 buckets the
        // share is 6250 and the room 6250 + 1562 + 64 = 7876. The fixed 64 also covers the
        // remainder lost in the division, so the whole buffer can hold the list in any
        // distribution, which splitCounted() relies on.
        const int room = int(share + share / 4 + 64);
        Item *out = items.at(std::size_t(room) * buckets);
        ranges.resize(buckets);
        for (std::size_t b = 0; b < buckets; ++b)
            ranges[b] = Range{int(b) * room, int(b) * room};
        for (const SessionJournalAndModDate &entry : entries) {
            const Item item = itemOf(entry);
            Range &range = ranges[bucketOf(item.hash())];
            // A full bucket would run into its neighbour. The split then starts over from the
            // first entry in the same buffer, and what was written so far is simply overwritten.
            if (range.end - range.begin == room)
                return splitCounted(entries, out, ranges);
            out[range.end++] = item;
        }
        return out;
    }
    Item *splitCounted(const QVector<SessionJournalAndModDate> &entries, Item *out,
                       std::vector<Range> &ranges) const
    {
        for (Range &range : ranges)
            range = Range{0, 0};
        // In this loop end is only a counter; the next loop turns the counts into start positions.
        for (const SessionJournalAndModDate &entry : entries)
            ++ranges[bucketOf(itemOf(entry).hash())].end;
        int at = 0;
        for (Range &range : ranges) {
            // Lays the buckets end to end without gaps. Counts of 3, 0 and 2 give the starts 0, 3
            // and 3; the filling loop then moves the ends to 3, 3 and 5.
            range.begin = at;
            at += range.end;
            range.end = range.begin;
        }
        for (const SessionJournalAndModDate &entry : entries) {
            const Item item = itemOf(entry);
            out[ranges[bucketOf(item.hash())].end++] = item;
        }
        return out;
    }

    // The slot of an id (`item`, `hash`) in `table` (`mask` + 1 slots) of the
    // bucket's server items `server`: its own, or the empty one where it
    // would go.
    static std::size_t probe(const Slot *table, std::size_t mask, const Item &item, quint32 hash,
                             const Item *server)
    {
        // The items of one bucket have the same top hash bits, so the slot is taken from the low
        // bits, with higher ones folded in.
        std::size_t at = std::size_t(hash ^ (hash >> 15)) & mask;
        for (;;) {
            const Slot &slot = table[at];
            // The stored hash is compared first, so the server item is read only when the hashes
            // agree. The loop ends because matchBucket() makes the table at least twice as large
            // as the number of items, which leaves an empty slot to stop at.
            if (slot.item < 0 || (slot.hash == hash && server[slot.item].sameId(item)))
                return at;
            at = (at + 1) & mask;
        }
    }

    // The working memory is reached through plain pointers and the counts
    // are kept in locals: the loops' byte stores could otherwise alias them,
    // and they would be read again from memory on every entry.
    void matchBucket(std::size_t b)
    {
        const Range serverRange = m_memory.serverRange[b];
        const Item *const server = m_server + serverRange.begin;
        const int count = serverRange.end - serverRange.begin;
        std::size_t capacity = 16;
        // The capacity stays a power of two so that mask can replace a division. 8 server items
        // fit the smallest table of 16, while 10 need 32.
        while (capacity < std::size_t(count) * 2)
            capacity <<= 1;
        // Table and marks are reused from bucket to bucket and must be wiped here, or ids of the
        // previous bucket would be found. slotOf needs no wiping, as the loop below writes an
        // entry for each item.
        m_memory.table.assign(capacity, Slot());
        m_memory.matched.assign(capacity, 0);
        m_memory.slotOf.resize(std::size_t(count));
        Slot *const table = m_memory.table.data();
        char *const matched = m_memory.matched.data();
        int *const slotOf = m_memory.slotOf.data();
        const std::size_t mask = capacity - 1;
        // Later entries of an id take its slot over.
        for (int k = 0; k < count; ++k) {
            const quint32 hash = server[k].hash();
            const std::size_t at = probe(table, mask, server[k], hash, server);
            table[at].hash = hash;
            table[at].item = k;
            slotOf[k] = int(at);
        }
        const Range localRange = m_memory.localRange[b];
        const Item *const local = m_local;
        char *const decisions = m_decision;
        qint64 *const serverTimes = m_serverTime;
        const Item absent{0, 0, 0}; // the server entry of an id the server lacks
        int uploads = 0;
        int downloads = 0;
        // j counts through the whole local buffer, not from the start of the bucket, so that
        // decisions and server times land where nextLocal() looks for them.
        for (int j = localRange.begin; j < localRange.end; ++j) {
            const Item &item = local[j];
            const std::size_t at = probe(table, mask, item, item.hash(), server);
            const int k = table[at].item;
            // Past the probe the decision is worked out without branches:
            // on the times of random ids the processor would guess wrong
            // about half of the time.
            const bool found = k >= 0;
            const qint64 there = (found ? &server[k] : &absent)->time;
            // An id the server lacks ends at an empty slot and adds 0 there. The mark is also set
            // when the local time is 0, which is how a local entry without a time keeps the
            // server's copy from being downloaded.
            matched[at] |= char(found);
            const bool moved = (item.time != 0) & (item.time != there);
            static_assert(UploadNew == 1 && UploadUpdate == 2 && DownloadUpdate == 3,
                          "the decisions' numbers");
            // Not moved gives 0. Moved and not found gives 1 * (1 + 0) = UploadNew. With 700 here
            // and 500 there it is 1 + (2 - 1) = UploadUpdate, and with 500 here and 700 there 1 +
            // (2 - 0) = DownloadUpdate. Equal times, or a local time of 0, count as not moved.
            const int decision = int(moved) * (1 + int(found) * (2 - int(item.time > there)));
            serverTimes[j] = there;
            decisions[j] = char(decision);
            uploads += int(decision == UploadNew) + int(decision == UploadUpdate);
            downloads += int(decision == DownloadUpdate);
        }
        char *const fetches = m_fetch + serverRange.begin;
        for (int k = 0; k < count; ++k) {
            // What no local entry has claimed is new here. A server entry without a time is left
            // out, because a time of 0 stands for an entry that is not to be moved.
            const bool fetch = (matched[slotOf[k]] == 0) & (server[k].time != 0);
            fetches[k] = fetch;
            downloads += fetch;
        }
        m_uploads += uploads;
        m_downloads += downloads;
    }

    Scratch &m_memory;
    // The number of hash bits that choose the bucket. Both splits and both walks have to see the
    // same value, so it is fixed at the start of the constructor.
    int m_bits = 0;
    const Item *m_local = nullptr;
    const Item *m_server = nullptr;
    char *m_decision = nullptr;
    qint64 *m_serverTime = nullptr;
    char *m_fetch = nullptr;
    int m_uploads = 0;
    int m_downloads = 0;
};

// An entry made from the bare id (no KyUuid on the way).
SessionJournalAndModDate listEntry(const QUuid &id, qint64 modified, bool update)
{
    SessionJournalAndModDate entry;
    entry.id = id;
    entry.lastModified = modified;
    entry.update = update;
    return entry;
}

} // namespace

// --- bookkeeping ------------------------------------------------------------

bool Nubo::SyncSessionData::SyncItems::isJournal() const
{
    return this == &parent->journals;
}

// Forgets the open transfers of this kind together with their counts, so that isSyncing() no
// longer reports them.
void Nubo::SyncSessionData::SyncItems::clear()
{
    uploadList.clear();
    downloadList.clear();
    deleteList.clear();
    total = 0;
    remaining = 0;
}

// Adds to the transfer lists instead of replacing them: what an earlier pass left in them stays
// and is counted again in total. Only deleteList is replaced. The lists are later taken from the
// end, so new server items are fetched before the updates appended ahead of them.
void Nubo::SyncSessionData::SyncItems::resetLists(bool readOnly,
                                                  const QVector<SessionJournalAndModDate> &local,
                                                  const QVector<SessionJournalAndModDate> &server,
                                                  const QVector<QString> &deleted)
{
    Ky::debug() << "*** resetLists ***";
    total = 0;
    remaining = 0;
    deleteList = deleted;
    ListMatch match(local, server);
    if (!readOnly)
        uploadList.reserve(uploadList.size() + match.uploads());
    downloadList.reserve(downloadList.size() + match.downloads());
    for (const SessionJournalAndModDate &entry : local) {
        qint64 serverTime = 0;
        // The decision is fetched even for a read-only user whose uploads are dropped, since the
        // match has to be walked entry by entry.
        const ListMatch::Local decision = match.nextLocal(entry, &serverTime);
        if (decision == ListMatch::DownloadUpdate)
            downloadList.append(listEntry(entry.id, serverTime, true));
        else if (decision != ListMatch::InStep && !readOnly)
            uploadList.append(
                listEntry(entry.id, entry.lastModified, decision == ListMatch::UploadUpdate));
    }
    for (const SessionJournalAndModDate &entry : server) {
        if (match.nextServer(entry))
            downloadList.append(listEntry(entry.id, entry.lastModified, false));
    }
    // Also drops uploads queued before this call, for instance while the user could still write.
    if (readOnly)
        uploadList.clear();
    total = uploadList.size() + downloadList.size();
    remaining = total;
}

// Binds the sync data to another user. The lists are emptied so that the former user's items are
// not sent for the new one, and a lastSync of 0 makes a pass due at once. The state is left alone,
// so a caller that wants a fresh start sets it as well.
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
    // Only reaching StateDone with a nonzero stamp counts as a completed sync. With a stamp of 0
    // the old lastSync stays, and the hourly check in onHousekeeping() goes on counting from
    // there.
    if (newState != StateDone || !stamp)
        return;
    lastSync = cloud->now();
    if (UserModel *list = cloud->users())
        list->setCloudLastSync(time_t(lastSync), -1);
}

QString Nubo::SyncSessionData::stateDescr(int state)
{
    // Indexed by the state's number, so the names have to follow the order of the enumerators, and
    // a new state needs its name here.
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
    // Sessions decide as long as their count is not zero; the journals are looked at only
    // afterwards. A negative count reads as not syncing.
    if (m_sync.sessions.remaining != 0)
        return m_sync.sessions.remaining > 0;
    return m_sync.journals.remaining > 0;
}

void Nubo::forceSync()
{
    ++m_forceSyncRequests;
    // A pass already under way is not restarted; the request is then only counted. From rest the
    // pass begins at StateUser and skips the login step.
    if (m_sync.state == SyncSessionData::StateDone)
        m_sync.setState(SyncSessionData::StateUser);
}

// Only notes the wish; the request goes out from syncUser() on a later tick. The user is fixed
// now, because another one may be current by then.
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

// Signs the sync user in where needed; a null id keeps the one already set. Returns 1 when a token
// is already there, 2 when a login request was sent, 4 when the user is not in the list and 5 when
// no local password is stored, in which case the pass is stopped.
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
    // The body is built and sent before the pending mark and the stored user are cleared; from
    // then on syncUser() goes back to normal steps.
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
    // Local users are not sent to the server.
    if (user->userId().kind() == UserId::LocalUser)
        return;
    CLOUD_DEBUG() << list->getName(user->userId());
    sendJSON(userToJSON(user->userId(), ReqUserUpdate), user->userId(), ReqUserUpdate, KyUuid());
}

void Nubo::onUpdateUser(const UserClass *user)
{
    // While the host is still adding a user, changes to user records are not passed on.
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
    // A change signal for the user already being synced leaves the running pass and its lists
    // untouched.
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
    // Picks up the current user at the start, and again after syncSessionJournalList() has reset
    // the data to a null user.
    if (m_sync.user.isNull())
        m_sync.reset(list->userIdx2userId(list->currentIdx()));
    const UserClass *user = list->userAt(list->Uuid2Idx(m_sync.user));
    bool stepped = false;
    // A step needs a free line and something to sign in with, either a token or a stored password.
    // A pending logout passes without both, so that it is not held up.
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
            // While recording, the tick ends before the ping() below. The other reasons for being
            // busy still reach it.
            if (recording)
                return;
        } else {
            m_syncAllowed = true;
            stepped = true;
            if (m_sync.state == SyncSessionData::StateDone) {
                // The time is in seconds, so a pass starts by itself an hour after the last one.
                // After a reset lastSync is 0 and the condition holds at once.
                if (now() - m_sync.lastSync > 3600)
                    m_sync.setState(SyncSessionData::StateLogin);
                // Still at rest, so this tick only reports progress and, for a cloud user without
                // a token, starts a login. A pending logout skips this block, which leaves stepped
                // true and lets syncUser() send it.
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
                // Checked after the step. The progress report then carries -4 with the total of
                // the kind in work, which is the journals once no sessions remain.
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
        // With a token already there no login request is sent, so no reply could move the pass on
        // and it is advanced here. After the other results the state is left as loginUser() set
        // it.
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
    // A read-only user writes nothing to the server, not even the sync date, so the pass ends here
    // directly.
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
    // Works with the user current in the list, not with m_sync.user. If that is no cloud user, the
    // lists are dropped and the null user makes the next tick choose again.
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
    // Nothing to move for this kind: sessions hand over to the journal list, journals to the
    // closing sync date.
    if (items->total == 0) {
        m_sync.setState(journal ? SyncSessionData::StateSendLastSyncDateToServer
                                : SyncSessionData::StateGetJournalList);
        return;
    }
    const QString token = user.getCloudToken(nullptr);
    // Used for session downloads only, since the journal branch returns earlier; that is why the
    // next state can be fixed as StateGetJournalList.
    auto countDown = [&] {
        if (--items->remaining == 0)
            m_sync.setState(SyncSessionData::StateGetJournalList);
    };
    if (!items->downloadList.isEmpty()) {
        const SessionJournalAndModDate entry = items->downloadList.takeLast();
        // The item was deleted here but is still on the server, so the server is told to delete it
        // instead of sending it back.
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
        // Batch items are counted off when they are requested, not when they arrive. If nothing
        // else remains, the state has moved to StateGetJournalList before the last batch is sent.
        countDown();
        // On a slow network the batch stays at the one id taken above.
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
        // The request is filed under the id taken first; the others travel only in SessionUuids.
        sendJSON(body, user.userId(), ReqSessionReadBatch, entry.uuid());
        return;
    }
    if (!items->uploadList.isEmpty()) {
        const SessionJournalAndModDate entry = items->uploadList.takeLast();
        // upload() counts the item again, so the figures are unchanged while its request runs. An
        // entry without a time is not uploaded and thereby leaves the count for good.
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
    // Counted here so that an upload started outside the lists shows up in the progress too.
    ++items.total;
    ++items.remaining;
    const CommType kind = isJournal ? (isUpdate ? ReqJournalUpdate : ReqJournalWrite)
                                    : (isUpdate ? ReqSessionUpdate : ReqSessionWrite);
    // An empty record means there is nothing to send. The item is then taken off remaining again
    // below, and the pass moves on if it was the last one.
    const QString record = toJSON(id, kind, false, false);
    UserModel *list = users();
    if (!record.isEmpty() && list) {
        sendJSON(record, list->userIdx2userId(list->currentIdx()), kind, id);
        return;
    }
    if (--items.remaining == 0)
        m_sync.setState(isJournal ? SyncSessionData::StateDone
                                  : SyncSessionData::StateGetJournalList);
    // No request went out, so no reply will trigger the next step. The timer does it instead of
    // leaving the pass idle until the next regular tick.
    QTimer::singleShot(m_afterReplyMs, this, &Nubo::onHousekeeping);
}

// Deleting is an ordinary update request whose body carries only the token and the flag, without
// the record itself.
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

// Writes counts and ids to the debug log and changes nothing. It runs before the step takes an
// item, so the log shows the lists as that step finds them.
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
    // Ids and times are parallel arrays, paired by position. An empty id is skipped without
    // shifting the pairs after it. A missing time becomes 0, so that entry is not downloaded as
    // new, while a local copy with a time is uploaded as an update.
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
                // Left out of the local list, so the match treats the session as absent here and
                // the server's copy can be downloaded.
                if (modified == 0)
                    continue;
                local.append({id, modified, false});
            }
            PrimaryTable *table = m_host->cloudSessionTable();
            const QStringList invalid = table->invalidSessions(userId);
            Ky::debug() << "local invalidlist for UserId" << userId.toString() << invalid;
            // Invalid sessions do go in, with time 0: they are neither uploaded nor, having
            // claimed their id in the match, downloaded as new.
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
    // A user missing from the list counts as one who may write.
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

// Prints both lists with their sizes and counts. A total of 0 shortens this to a pair of brackets,
// whatever the lists hold.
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
    // With all four lists empty nothing is printed, not even the user or the state.
    if (data.sessions.uploadList.isEmpty() && data.sessions.downloadList.isEmpty() &&
        data.journals.uploadList.isEmpty() && data.journals.downloadList.isEmpty())
        return stream;
    const qint64 now = data.cloud ? data.cloud->now() : QDateTime::currentSecsSinceEpoch();
    // Minutes until the hourly pass of onHousekeeping(): 900 seconds after the last sync this
    // gives 60 - 15 = 45. It turns negative when the pass is overdue, and shows 60 while no sync
    // is recorded.
    const double next = data.lastSync == 0 ? 60.0 : 60.0 - double(now - data.lastSync) / 60.0;
    stream.nospace().noquote() << data.user.toString() << " \""
                               << Nubo::SyncSessionData::stateDescr(data.state) << "\"\nSessions\t"
                               << data.sessions << "\nJournals\t" << data.journals
                               << "\n\tNext Sync (minutes): " << next;
    return stream;
}
