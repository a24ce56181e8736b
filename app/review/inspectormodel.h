#pragma once

#include "devicedescription.h"
#include "kyuuid.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVector>

#include <chrono>
#include <cstddef>
#include <vector>

class ClientTable;
class InspectorStore;
class JournalRecord;
class QSqlDatabase;
class UserModel;

// The per-database cache of session summaries and of the session-to-user
// map, kept current by the session store, the window and the cloud client.
// Only the date and time shift writes back to the database, and it shifts
// the row first.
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

    enum SessionsOrJournals
    {
        Sessions = 1,
        Journals = 2,
    };

    explicit InspectorModel(QSqlDatabase *database, UserModel *users = nullptr,
                            ClientTable *clients = nullptr,
                            const QString &databaseFilePath = QString());

    // Loads the users, then (when that worked) the summaries.
    void fromDatabase(ClientTable *clients, InspectorStore *sessions);
    // Fills the cache from every live row of the table, with the journal text
    // linked to each session, and remembers the table for the read-throughs.
    // Entries are (re)written, never emptied first.
    void fromDatabase(InspectorStore *sessions);

    void setInspectorForOneSession(const SessionId &session, quint64 startTime, duration seconds,
                                   int level, const QString &journal, quint64 lastModified,
                                   float avgCoherence, int achievement, const UserId &user,
                                   float pctMedium, float pctHigh, int avgHR,
                                   const DeviceDescription &device);
    // One stored row's summary, as the session store reads it; its owner is
    // the one at `owner` among the owners handed over with the rows.
    struct StoredSummary
    {
        QUuid session;
        std::size_t owner = 0;
        Cache cache;
    };
    // What setInspectorForOneSession does for each row in turn; the maps are
    // filled in key order, which a whole table's rows make much cheaper.
    void setInspectorForSessions(const std::vector<StoredSummary> &rows,
                                 const std::vector<UserId> &owners);
    void setDeviceDescription(const SessionId &session, const DeviceDescription &device);
    // An end time of 0 keeps the duration, a level of -1 keeps the level.
    void setSessionTimes(long startTime, long endTime, int level, const SessionId &session);
    void setSessionLastModifiedTime(const SessionId &session);
    // The journal text cached with a stored session follows its entry; a
    // session the cache does not hold gets no entry from it.
    void onJournalAdded(const JournalRecord &record);
    void onJournalRemoved(const JournalRecord &record);

    void deleteSession(const SessionId &session);
    void deleteUser(const UserId &user);
    void changeUserId(const UserId &from, const UserId &to);
    void mapSession(const SessionId &from, const SessionId &to, const UserId &user);
    // Shifts every stored time of the row, then the cached start. The cache
    // moves only when the row's shift was committed; false otherwise.
    bool resetSessionTimesByDelta(const SessionId &session, int deltaSeconds);

    // The user's sessions or journal entries, oldest first. With Sessions
    // the start times are appended to `startTimes` in the same order.
    QList<KyUuid> userSessionsOrJournals(const UserId &user, SessionsOrJournals what,
                                         QList<quint64> *startTimes = nullptr) const;
    QString getJournal(const SessionId &session, bool asHtml);
    void getFirstAndLastSession(const UserId &user, long &first, long &last) const;
    // The figures the session strip, the session loader and the report show
    // of a stored session: its shares, mean heart rate (whole beats per
    // minute), length, average coherence and achievement. 0 when found; -1
    // for any other id, a session without a live row, or one marked not
    // valid. Length and shares are 0 unless found.
    int getStatusValues(const SessionId &session, int &lowPct, int &mediumPct, int &highPct,
                        double &meanHR, duration &length, float &avgCoherence, int &achievement);
    // Whole percentages of the medium and high shares (in percent) and of
    // the rest, corrected to add up to 100: low takes the difference when
    // it is not 0, else medium, else high becomes 100.
    static void roundShares(double mediumPct, double highPct, int &lowPct, int &mediumPctOut,
                            int &highPctOut);
    QString getDbFileWithoutPath() const;
    QString databasePath() const { return m_databasePath; }

    // Reading an unknown id leaves a default entry behind, as every reader
    // of one session's fields does.
    Cache &entry(const SessionId &session) { return summaries[session]; }

    QMap<SessionId, Cache> summaries;
    QMap<SessionId, UserId> sessionOwner;

signals:
    // A user's achievement offered as the best one; the user list keeps the
    // higher of it and the one it holds.
    void maxAchievement(const UserId &user, int achievement);

private:
    void offerMaxAchievement(const UserId &user, int achievement);

    QSqlDatabase *m_database;
    UserModel *m_userModel;
    ClientTable *m_clientTable;
    InspectorStore *m_sessions = nullptr;
    QString m_databasePath;
};
