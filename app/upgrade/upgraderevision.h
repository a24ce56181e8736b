#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSqlQuery>
#include <QStringList>

#include <tuple>

class PrimaryTable;
class Session;
class UpgradeHost;

// Recomputes the score fields of one session record from its beats with a
// calculation-only core of its own.
class RescoreOneSession
{
public:
    static void rescore(Session *session);
    // The medium and high shares in whole percent of n score events, made
    // to add up with the low share to 100 where the low share rounds to 0.
    static void shares(int mediumCount, int highCount, int n, int &medium, int &high);
};

// Raises a database of an older revision to the current one. At revision 1
// the file is copied first and the sessions of the USB stick sensor are
// rescored in the background, one per event-loop turn; the revision is
// recorded only once that walk has ended, so a failed selection, or a window
// closed midway, leaves the file to start again at its next opening, with the
// copy the first opening made. A copy that cannot be made is reported to the
// user; the stored scores then stay and the revision is recorded.
class UpgradeRevision : public QObject
{
    Q_OBJECT
public:
    UpgradeRevision(UpgradeHost *host, std::tuple<int, int> versionAndRevision);
    ~UpgradeRevision() override;

    UpgradeHost *host() const { return m_host; }
    std::tuple<int, int> versionAndRevision() const { return m_versionAndRevision; }
    int count() const { return m_count; }
    // The owner goes away: nothing more is written or refreshed.
    void abandon();

public slots:
    void upgradeOneSession();
    void doBackup();

private:
    bool selectSessions(QSqlQuery &query, bool countOnly);
    void stop();

    QStringList m_readOnlyUsers;
    UpgradeHost *m_host;
    QSqlQuery m_query;
    RescoreOneSession *m_rescore = nullptr;
    PrimaryTable *m_table = nullptr;
    int m_count = 0;
    // Rows the walk visits, for the progress lines of the log.
    int m_total = 0;
    int m_visited = 0;
    QElapsedTimer m_start;
    std::tuple<int, int> m_versionAndRevision;
    bool m_done = false;
    bool m_abandoned = false;
};
