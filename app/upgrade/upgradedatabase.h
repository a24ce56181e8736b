#pragma once

#include "coherence/coherencetypes.h"
#include "devicedescription.h"
#include "kyuuid.h"
#include "userclass.h"

#include <QByteArray>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <memory>
#include <tuple>

class QSqlDatabase;
class QSqlQuery;
class Session;
class UpgradeHost;

// What a conversion shares with the window that runs it: the names of its
// two connections, the user's Cancel, and the window, with which the
// thread's queued calls to the GUI thread end.
struct UpgradeRun
{
    QString newName;
    QString oldName;
    std::atomic<bool> cancelFlag{false};
    QPointer<QObject> owner;
};

// The layout check of a user database and the conversion of an older layout
// into a new file beside it. The conversion runs on its own thread with its
// own connections; the original file is only read: the ladder of in-place
// steps works on a private copy.
class UpgradeDatabase : public QThread
{
    Q_OBJECT
public:
    enum UpgradeState : int
    {
        NoUpgrade = 0,       // version 32, revision above 7
        FullUpgrade = 1,     // version 31 or lower: the layout must be converted
        RevisionUpgrade = 2, // version 32, revision 7 or lower
        NewerDatabase = 3,   // version 33 or higher
    };

    // The layout the table objects of the program create and read.
    static constexpr int kCurrentVersion = 32;
    static constexpr int kCurrentRevision = 8;

    // What the file says about its layout, read without writing anything.
    struct StoredLayout
    {
        bool hasVersionTable = false;
        int version = 0; // 0 without the table or its row
        bool hasRevisionTable = false;
        int revision = 0; // 0 without the table or its row
    };

    // Reads the layout of the open connection, creates the bookkeeping
    // tables when they are missing and applies the in-place repairs of the
    // stored revision, all in one transaction. The repairs run once per
    // file: that they ran is recorded beside them, so the stored revision
    // stays as it was for the revision upgrade. Only a file of the current
    // layout (or a new, empty one) is written: a file of an older or a newer
    // layout, one that holds none of the program's tables, and any file on a
    // read-only connection are only read. Problems are logged, never shown.
    static std::tuple<UpgradeState, int, int> needsUpgrade(QSqlDatabase &database);

    // Whether the file's tables include one of a layout of this program,
    // old or current.
    static bool holdsOurTables(const QStringList &tables);

    static StoredLayout readLayout(QSqlDatabase &database);
    static UpgradeState stateOf(int version, int revision);

    // The conversion's new file and the name the old file is kept under:
    // the final ".kydb" of the path gives way to ".new" and ".Archive"; a
    // path without that ending gets them appended, so neither ever names
    // the database file itself.
    static QString convertedPath(const QString &path);
    static QString archivePath(const QString &path);
    // A debug line "<what> N %" when the `done`-th of `total` rows is the
    // first of a new tenth (10, 20 … 100 %): where a long run stopped shows
    // in the log.
    static void logTenth(int done, int total, const char *what);
    // The private copy the ladder works on.
    static QString workingPath(const QString &path);

    // How a run ended.
    enum Outcome : int
    {
        NotRun = 0,
        Converted = 1,     // the new file is complete
        RaisedInPlace = 2, // versions 11 to 31: the original holds 32/8
        Refused = 3,       // a version this program does not convert
        Failed = 4,        // a step failed; nothing of the new file is kept
        Cancelled = 5,     // the user cancelled; nothing of the new file is kept
    };

    // What a converted run left out, for the user and the log.
    struct Tally
    {
        int usersNotInserted = 0;
        int orphanSessions = 0; // rows whose owner was not converted
        int refusedSessions = 0;
        int oversizedSessions = 0; // rows too large for any session, named in problems
        QStringList problems;      // texts for the user, e.g. unreadable settings
    };

    // GUI thread: counts the legacy rows; the dialog gives the connection
    // names and the cancel flag.
    UpgradeDatabase(UpgradeHost *host, int version, UpgradeRun *dialog);
    ~UpgradeDatabase() override;

    Outcome outcome() const { return m_outcome; }
    QString reason() const { return m_reason; }
    const Tally &tally() const { return m_tally; }
    int total() const { return m_total; }
    // The converted users' legacy cloud passwords, by their new ids.
    const QVector<QPair<UserId, QString>> &cloudPasswords() const { return m_cloudPasswords; }

    // Runs one statement on its own query; failures are logged with `line`.
    static bool executeCommand(int line, QSqlDatabase *database, const QString &statement);
    // Runs a prepared and bound query; failures are logged with the
    // description, the bound values and `line`; *error gets the native
    // error number.
    static bool tryExec(QSqlQuery *query, QString description, int line, int *error = nullptr);

    // One legacy PrimaryData row into the working session and the new file.
    // False only when its journal entry could not be written, and then
    // nothing of the row is stored; a session the store refuses leaves its
    // entry behind, unlinked.
    bool processOneSession(QSqlQuery *row, Session *session, const UserId &user,
                           QSqlDatabase *newDatabase);

    static void rescoreRatios(QVector<float> &ratios, ChallengeLevel level, QByteArray &zoneScore,
                              QVector<short> &accumZoneScore, int &pctHigh, int &pctMedium);
    static DeviceDescription doDeviceDescription(int coreModuleVersion, int sensorVersion,
                                                 QString comment);

signals:
    void newPB(int percent);

protected:
    void run() override;

private:
    bool ladder(QSqlDatabase &legacy);
    bool convertTags(QSqlDatabase &legacy);
    bool repairGender(QSqlDatabase &legacy);
    bool raiseInPlace();
    bool buildNewFile(QSqlDatabase &legacy, QSqlDatabase &target);
    bool convertUsers(QSqlDatabase &legacy, QSqlDatabase &target);
    bool convertSessions(QSqlDatabase &legacy, QSqlDatabase &target);
    bool cancelled() const;
    // True once the user has cancelled, which then is the run's outcome.
    bool stopIfCancelled();
    void fail(const QString &reason);
    void removeLeftovers() const;

    // The statements of one legacy row, prepared once per run on the new
    // file instead of once per row.
    struct RowStatements;
    std::unique_ptr<RowStatements> m_rowStatements;

    UpgradeRun *m_dialog;
    UpgradeHost *m_host;
    int m_version;
    // Taken from the settings store on the GUI thread: the run never reads it.
    bool m_alwaysPromptCloud = false;
    int m_total = 0;
    int m_progressCount = 0;
    QString m_path;
    Outcome m_outcome = NotRun;
    QString m_reason;
    Tally m_tally;
    QVector<QPair<UserId, QString>> m_cloudPasswords;
};

// The legacy integer BLOBs: 4-byte little-endian elements, a remainder of
// 1 to 3 bytes ignored.
QByteArray convertFromIntBlobToByteArray(const QVariant &value);
QVector<short> convertFromIntBlobToShortVector(const QVariant &value);
QVector<Merivo::ibi_t> convertFromIntBlobToIBIVector(const QVariant &value);
