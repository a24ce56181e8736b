#include "inspectormodel.h"

#include "journalrecord.h"
#include "journaltable.h"
#include "primarytable.h"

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

void InspectorModel::setDeviceDescription(const SessionId &session, const DeviceDescription &device)
{
    entry(session).recordingDevice = device;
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
