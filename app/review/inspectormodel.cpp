#include "inspectormodel.h"

#include "journalrecord.h"
#include "journaltable.h"
#include "primarytable.h"

#include <algorithm>

InspectorModel::InspectorModel(QSqlDatabase *database, QObject *parent)
    : QObject(parent)
    , m_database(database)
{}

void InspectorModel::fromDatabase(PrimaryTable *sessions)
{
    if (!sessions)
        return;
    JournalTable journals(m_database);
    sessions->getSessionMetaData(journals.getAllUserJournalsLinkedToSessions());
    m_primaryTable = sessions;
}

void InspectorModel::setInspectorForOneSession(const SessionId &session, quint64 startTime,
                                               duration seconds, int level, const QString &journal,
                                               quint64 lastModified, float avgCoherence,
                                               int achievement, const UserId &user, float pctMedium,
                                               float pctHigh, int avgHR,
                                               const DeviceDescription &device)
{
    sessionOwner.insert(session, user);
    Cache &cache = entry(session);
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
    emit maxAchievement(user, achievement);
}

void InspectorModel::deleteSession(const SessionId &session)
{
    const UserId owner = sessionOwner.value(session);
    if (m_primaryTable)
        emit maxAchievement(owner, m_primaryTable->getMaxAchievementForUser(owner));
    summaries.remove(session);
    sessionOwner.remove(session);
}

void InspectorModel::changeUserId(const UserId &from, const UserId &to)
{
    for (auto it = sessionOwner.begin(); it != sessionOwner.end(); ++it) {
        if (it.value() == from)
            it.value() = to;
    }
}

void InspectorModel::mapSession(const SessionId &from, const SessionId &to, const UserId &user)
{
    sessionOwner.insert(to, user);
    summaries.insert(to, entry(from));
    summaries.remove(from);
    sessionOwner.remove(from);
}

void InspectorModel::onJournalAdded(const JournalRecord &record)
{
    auto it = summaries.find(record.sessionId);
    if (it != summaries.end())
        it->journalText = record.content;
}

void InspectorModel::onJournalRemoved(const JournalRecord &record)
{
    auto it = summaries.find(record.sessionId);
    if (it != summaries.end())
        it->journalText.clear();
}

void InspectorModel::roundShares(double medium, double high, int &lowPct, int &mediumPct,
                                 int &highPct)
{
    const auto halfUp = [](double value) { return int(std::max(value, 0.0) + 0.5); };
    mediumPct = halfUp(medium);
    highPct = halfUp(high);
    lowPct = halfUp(100.0 - medium - high);
    if (lowPct + mediumPct + highPct == 100)
        return;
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
    length = duration(0);
    lowPct = mediumPct = highPct = 0;
    if (session.kind() != SessionId::StoredSession || !m_primaryTable)
        return -1;
    const QList<QVariant> row = m_primaryTable->getSessionItems(
        session, QStringLiteral("avgHRWithoutArtifacts"), QStringLiteral("PctMedium"),
        QStringLiteral("PctHigh"), QStringLiteral("ValidStatus"));
    if (row.size() < 4 || !row.at(0).isValid())
        return -1;
    const Cache &cached = entry(session);
    meanHR = row.at(0).toInt();
    length = cached.durationSecs;
    avgCoherence = cached.averageCoherence;
    achievement = cached.achievementScore;
    roundShares(row.at(1).toDouble(), row.at(2).toDouble(), lowPct, mediumPct, highPct);
    return row.at(3).toInt() == -1 ? -1 : 0;
}
