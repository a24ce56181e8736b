#pragma once

#include "devicedescription.h"
#include "kyuuid.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <chrono>

class JournalRecord;
class PrimaryTable;
class QSqlDatabase;

// The per-database cache of session summaries and of the session-to-user
// map, kept current by the session store.
class InspectorModel : public QObject
{
    Q_OBJECT
public:
    using duration = std::chrono::duration<double>;

    struct Cache
    {
        DeviceDescription recordingDevice;
        int level = 1;
        duration durationSecs{0};
        quint64 startedAt = 0;
        quint64 modifiedAt = 0;
        float averageCoherence = 0;
        int achievementScore = 0;
        QString journalText;
        float percentMedium = 0;
        float percentHigh = 0;
        int meanHeartRate = 0;
    };

    explicit InspectorModel(QSqlDatabase *database, QObject *parent = nullptr);

    // Fills the cache from every live row of the table, with the journal text
    // linked to each session, and remembers the table for the read-throughs.
    void fromDatabase(PrimaryTable *sessions);

    void setInspectorForOneSession(const SessionId &session, quint64 startTime, duration seconds,
                                   int level, const QString &journal, quint64 lastModified,
                                   float avgCoherence, int achievement, const UserId &user,
                                   float pctMedium, float pctHigh, int avgHR,
                                   const DeviceDescription &device);
    void setDeviceDescription(const SessionId &session, const DeviceDescription &device);
    void deleteSession(const SessionId &session);
    void changeUserId(const UserId &from, const UserId &to);
    void mapSession(const SessionId &from, const SessionId &to, const UserId &user);
    // The journal text cached with a stored session follows its entry; a
    // session the cache does not hold gets no entry from it.
    void onJournalAdded(const JournalRecord &record);
    void onJournalRemoved(const JournalRecord &record);

    // Reading an unknown id leaves a default entry behind, as every reader
    // of one session's fields does.
    Cache &entry(const SessionId &session) { return summaries[session]; }

    QMap<SessionId, Cache> summaries;
    QMap<SessionId, UserId> sessionOwner;

signals:
    // A user's achievement to keep as the best one when it is higher than
    // the one held; the user list takes it.
    void maxAchievement(const UserId &user, int achievement);

private:
    QSqlDatabase *m_database;
    PrimaryTable *m_primaryTable = nullptr;
};
