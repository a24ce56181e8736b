/*
 * Keeps two maps, session to summary and session to owner, and answers listings and figures from
 * them and from the session table. A load hands the linked journal texts to that table and then
 * keeps its pointer, which later serves the date shift, the first and last times and the status
 * figures. Scores written with summaries are passed on to the user list and to listeners of the
 * signal. Because entry() adds a default summary for an unknown id, a summary may exist without an
 * owner, so the listing of a user's sessions starts from the owner map.
 */
#include "inspectormodel.h"

#include "clienttable.h"
#include "inspectorstore.h"
#include "journalrecord.h"
#include "journaltable.h"
#include "usermodel.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaMethod>

#include <algorithm>
#include <limits>
#include <vector>

InspectorModel::InspectorModel(QSqlDatabase *database, UserModel *users, ClientTable *clients,
                               const QString &databaseFilePath)
    : m_database(database)
    , m_userModel(users)
    , m_clientTable(clients)
    , m_databasePath(databaseFilePath)
{}

void InspectorModel::fromDatabase(ClientTable *clients, InspectorStore *sessions)
{
    // A missing client table or a failed load of the users stops here, leaving both maps and the
    // remembered session table as they were.
    if (!clients || !clients->fromDatabase())
        return;
    fromDatabase(sessions);
}

void InspectorModel::fromDatabase(InspectorStore *sessions)
{
    if (!sessions)
        return;
    JournalTable journals(m_database);
    sessions->getSessionMetaData(journals.getAllUserJournalsLinkedToSessions());
    // Until this is set, the date shift returns false, getStatusValues returns -1 and the first
    // and last times stay 0.
    m_sessions = sessions;
}

void InspectorModel::offerMaxAchievement(const UserId &user, int achievement)
{
    // The user list is updated before the signal goes out, so a directly connected slot that reads
    // the list finds this offer already considered.
    if (m_userModel)
        m_userModel->setMaxAchievement(user, achievement);
    emit maxAchievement(user, achievement);
}

void InspectorModel::setInspectorForOneSession(const SessionId &session, quint64 startTime,
                                               duration seconds, int level, const QString &journal,
                                               quint64 lastModified, float avgCoherence,
                                               int achievement, const UserId &user, float pctMedium,
                                               float pctHigh, int avgHR,
                                               const DeviceDescription &device)
{
    // Owner and summary are written under the same key; an earlier summary of this session is
    // replaced whole, not merged.
    sessionOwner.insert(session, user);
    Cache cache;
    cache.recordingDevice = device;
    cache.level = level;
    cache.durationSecs = seconds;
    cache.startedAt = startTime;
    cache.modifiedAt = lastModified;
    cache.averageCoherence = avgCoherence;
    cache.achievementScore = achievement;
    cache.journalText = journal;
    cache.percentMedium = pctMedium;
    cache.percentHigh = pctHigh;
    cache.meanHeartRate = avgHR;
    summaries.insert(session, cache);
    offerMaxAchievement(user, achievement);
}

void InspectorModel::setInspectorForSessions(const std::vector<StoredSummary> &rows,
                                             const std::vector<UserId> &owners)
{
    // A row whose key follows every key of the map goes in beside the last
    // node without a search from the root; rows of one id keep their order,
    // so the later one still wins. The map runs against QUuid's order
    // (variant, then the fields in turn); the ids are sorted by that order
    // worked out once each, apart from the rows, which are large.
    struct Sorted
    {
        int variant;
        quint64 high;
        quint64 low;
        std::size_t row;
    };
    std::vector<Sorted> order;
    order.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The first three fields are packed into one number in order of significance: 1, 2 and 3
        // give 0x0000000100020003. The eight bytes of data4 are packed with the first on top, so
        // comparing two integers gives the same result as comparing the fields in turn.
        const QUuid &id = rows[i].session;
        quint64 low = 0;
        for (const uchar byte : id.data4)
            low = (low << 8) | byte;
        order.push_back({int(id.variant()),
                         (quint64(id.data1) << 32) | (quint64(id.data2) << 16) | id.data3, low, i});
    }
    std::sort(order.begin(), order.end(), [](const Sorted &a, const Sorted &b) {
        // The larger value sorts first at each step, which is ascending order for the map; sorted
        // the other way, the end hint below would be wrong for nearly every row.
        if (a.variant != b.variant)
            return a.variant > b.variant;
        if (a.high != b.high)
            return a.high > b.high;
        if (a.low != b.low)
            return a.low > b.low;
        return a.row < b.row;
    });
    SessionId key;
    for (const Sorted &sorted : order) {
        const StoredSummary &row = rows[sorted.row];
        key.setUuid(row.session);
        // The owner index must lie within owners, as it is not checked. A key that repeats the
        // last one overwrites its value, so of two rows with one id the later row stays.
        sessionOwner.insert(sessionOwner.constEnd(), key, owners[row.owner]);
        summaries.insert(summaries.constEnd(), key, row.cache);
    }

    // Listeners are owed one signal per row, in the order of the rows rather than of the sorted
    // keys.
    if (isSignalConnected(QMetaMethod::fromSignal(&InspectorModel::maxAchievement))) {
        for (const StoredSummary &row : rows)
            offerMaxAchievement(owners[row.owner], row.cache.achievementScore);
        return;
    }
    // With nobody to hear the offers, the user list alone sees them, and it
    // keeps the highest: each owner's highest is offered once.
    if (!m_userModel)
        return;
    // Starting at the lowest int lets any score win, even a negative one. The flags in owns keep
    // that start value from being offered for an owner without rows. Scores of 40, 75 and 60 for
    // one owner lead to a single offer of 75.
    std::vector<int> best(owners.size(), std::numeric_limits<int>::min());
    std::vector<bool> owns(owners.size(), false);
    for (const StoredSummary &row : rows) {
        owns[row.owner] = true;
        best[row.owner] = std::max(best[row.owner], row.cache.achievementScore);
    }
    for (std::size_t i = 0; i < owners.size(); ++i) {
        if (owns[i])
            m_userModel->setMaxAchievement(owners[i], best[i]);
    }
}

void InspectorModel::setDeviceDescription(const SessionId &session, const DeviceDescription &device)
{
    entry(session).recordingDevice = device;
}

void InspectorModel::setSessionTimes(long startTime, long endTime, int level,
                                     const SessionId &session)
{
    // Leaving before entry() keeps a null id from getting a summary of its own.
    if (session.kind() == SessionId::NullSession)
        return;
    Cache &cache = entry(session);
    cache.startedAt = quint64(startTime);
    if (level != -1)
        cache.level = level;
    // A start of 1000 and an end of 1600 give 600 seconds.
    if (endTime != 0)
        cache.durationSecs = duration(double(endTime - startTime));
}

void InspectorModel::setSessionLastModifiedTime(const SessionId &session)
{
    entry(session).modifiedAt = quint64(QDateTime::currentSecsSinceEpoch());
}

void InspectorModel::onJournalAdded(const JournalRecord &record)
{
    if (record.sessionId.isNull())
        return;
    // Uses find() instead of entry(), which would add a default summary for an unknown session.
    auto it = summaries.find(record.sessionId);
    // An entry without text is still an entry: never the null text that
    // stands for "no journal".
    if (it != summaries.end())
        it->journalText = record.content.isNull() ? QStringLiteral("") : record.content;
}

void InspectorModel::onJournalRemoved(const JournalRecord &record)
{
    if (record.sessionId.isNull())
        return;
    auto it = summaries.find(record.sessionId);
    if (it != summaries.end())
        it->journalText = QString();
}

void InspectorModel::deleteSession(const SessionId &session)
{
    // Copied by value because the map entry it comes from is removed below.
    const UserId owner = sessionOwner.value(session);
    if (m_sessions)
        offerMaxAchievement(owner, m_sessions->getMaxAchievementForUser(owner));
    summaries.remove(session);
    sessionOwner.remove(session);
}

void InspectorModel::deleteUser(const UserId &user)
{
    // The ids come as a list of their own, so removing from the maps does not disturb the loop.
    // Sessions are found through the owner map, so both removals must happen together.
    for (const KyUuid &id : userSessionsOrJournals(user, Sessions)) {
        const SessionId session(id);
        summaries.remove(session);
        sessionOwner.remove(session);
    }
}

void InspectorModel::changeUserId(const UserId &from, const UserId &to)
{
    // Only values change, never keys, so the map can be edited in place; the summaries hold no
    // user id and need no update.
    for (auto it = sessionOwner.begin(); it != sessionOwner.end(); ++it) {
        if (it.value() == from)
            it.value() = to;
    }
}

void InspectorModel::mapSession(const SessionId &from, const SessionId &to, const UserId &user)
{
    sessionOwner.insert(to, user);
    // The summary has to be copied before the old id is removed; if the old id had none, the new
    // one gets a default summary.
    summaries.insert(to, entry(from));
    summaries.remove(from);
    sessionOwner.remove(from);
}

bool InspectorModel::resetSessionTimesByDelta(const SessionId &session, int deltaSeconds)
{
    if (!m_sessions || !m_sessions->resetDateTime(session, deltaSeconds))
        return false;
    // A negative shift wraps to a huge unsigned number, and the addition wraps back: 1000 shifted
    // by -60 becomes 940.
    if (!session.isNull())
        entry(session).startedAt += quint64(qint64(deltaSeconds));
    return true;
}

namespace {

// The listing's order is that of the text "%011ld <id text>": numeric for
// start times of up to eleven digits, by the padded text beyond that.
struct Listed
{
    quint64 start;
    const SessionId *id;
};

bool listedBefore(const Listed &a, const Listed &b)
{
    // Below this limit the padded texts have equal length and sort like the numbers, so no text is
    // built unless the starts are equal. From twelve digits on the texts decide: 100000000000
    // sorts before 20000000000, because its first digit is smaller.
    constexpr quint64 kElevenDigits = 100000000000ULL;
    if (a.start < kElevenDigits && b.start < kElevenDigits) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.id->toString() < b.id->toString();
    }
    const auto key = [](const Listed &l) {
        return QString::asprintf("%011lld ", static_cast<long long>(l.start)) + l.id->toString();
    };
    return key(a) < key(b);
}

} // namespace

QList<KyUuid> InspectorModel::userSessionsOrJournals(const UserId &user, SessionsOrJournals what,
                                                     QList<quint64> *startTimes) const
{
    QList<KyUuid> ids;
    if (what == Sessions) {
        // Both maps run in the same key order: one walk finds each owned
        // session's summary without a lookup.
        std::vector<Listed> listed;
        auto summary = summaries.cbegin();
        for (auto it = sessionOwner.cbegin(); it != sessionOwner.cend(); ++it) {
            if (it.value() != user)
                continue;
            // The summary position only moves forward, so the whole listing takes one pass over
            // each map. Summaries without an owner are skipped here.
            while (summary != summaries.cend() && summary.key() < it.key())
                ++summary;
            // An owned session without a summary is still listed, with start 0, and so sorts to
            // the front.
            const bool known = summary != summaries.cend() && !(it.key() < summary.key());
            listed.push_back({known ? summary->startedAt : 0, &it.key()});
        }
        std::sort(listed.begin(), listed.end(), listedBefore);
        ids.reserve(int(listed.size()));
        for (const Listed &l : listed) {
            if (startTimes)
                startTimes->append(l.start);
            ids.append(*l.id);
        }
        return ids;
    }

    JournalTable table(m_database);
    // The user's entries as getJournals lists them (newest first); creation
    // times compare as their decimal texts, entries of one second keep that
    // order, each listed once.
    const QVector<QPair<QString, qint64>> times = table.journalTimes(user);
    // The pointers refer into times, which must stay unchanged until the ids are built.
    std::vector<std::pair<QString, const QString *>> entries;
    entries.reserve(size_t(times.size()));
    for (const auto &entry : times)
        entries.emplace_back(QString::number(entry.second), &entry.first);
    // Text order puts 1000 before 999. The sort must be stable, or entries of the same second
    // could lose their order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    ids.reserve(int(entries.size()));
    for (const auto &e : entries)
        ids.append(KyUuid(*e.second));
    return ids;
}

QString InspectorModel::getJournal(const SessionId &session, bool asHtml)
{
    const QString text = entry(session).journalText;
    return asHtml ? JournalTable::convertContentToHTML(text, true) : text;
}

void InspectorModel::getFirstAndLastSession(const UserId &user, long &first, long &last) const
{
    // Zeroed first so that the caller gets defined values even before a table has been loaded.
    first = 0;
    last = 0;
    if (m_sessions)
        m_sessions->getFirstAndLastForThisUser(user, first, last);
}

void InspectorModel::roundShares(double medium, double high, int &lowPct, int &mediumPct,
                                 int &highPct)
{
    // The cast cuts off the fraction, so adding 0.5 rounds 33.5 to 34. Negative values become 0,
    // as happens to the rest when medium and high exceed 100 together.
    const auto halfUp = [](double value) { return int(std::max(value, 0.0) + 0.5); };
    mediumPct = halfUp(medium);
    highPct = halfUp(high);
    lowPct = halfUp(100.0 - medium - high);
    if (lowPct + mediumPct + highPct == 100)
        return;
    // Shares of 33.5 and 33.5 round to 34 and 34 with a rest of 33, which makes 101, so low drops
    // to 32. With 50.5 and 49.5 low is 0, and medium drops from 51 to 50.
    if (lowPct != 0) {
        lowPct = 100 - mediumPct - highPct;
    } else if (mediumPct != 0) {
        mediumPct = 100 - highPct;
    } else if (highPct != 0) {
        highPct = 100;
    }
}

int InspectorModel::getStatusValues(const SessionId &session, int &lowPct, int &mediumPct,
                                    int &highPct, double &meanHR, duration &length,
                                    float &avgCoherence, int &achievement)
{
    // Only length and shares are reset; on an early return the heart rate, coherence and
    // achievement keep whatever the caller had in them.
    length = duration(0);
    lowPct = mediumPct = highPct = 0;
    if (session.kind() != SessionId::StoredSession || !m_sessions)
        return -1;
    // The columns are read by position below, so their order here must match the indexes.
    const QList<QVariant> row = m_sessions->sessionItems(
        session, {QStringLiteral("avgHRWithoutArtifacts"), QStringLiteral("PctMedium"),
                  QStringLiteral("PctHigh"), QStringLiteral("ValidStatus")});
    if (row.size() < 4 || !row.at(0).isValid())
        return -1;
    const Cache &cached = entry(session);
    meanHR = row.at(0).toInt();
    length = cached.durationSecs;
    avgCoherence = cached.averageCoherence;
    achievement = cached.achievementScore;
    roundShares(row.at(1).toDouble(), row.at(2).toDouble(), lowPct, mediumPct, highPct);
    // A row marked -1 has already filled the outputs by now, so callers must go by the return
    // value.
    return row.at(3).toInt() == -1 ? -1 : 0;
}

QString InspectorModel::getDbFileWithoutPath() const
{
    const QFileInfo file(m_databasePath);
    // The name is split at its first dot and joined again, so data.user.db comes back whole.
    return file.baseName() + QLatin1Char('.') + file.completeSuffix();
}
