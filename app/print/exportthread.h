#pragma once

#include "kyuuid.h"
#include "userclass.h"

#include <QIODevice>
#include <QList>
#include <QMap>
#include <QString>
#include <QThread>

#include <functional>

class Nubo;
class QSqlDatabase;
class Session;

// What the thread needs of the window's users, copied on the GUI thread at
// the click so that the thread never reads the window's user list.
struct ExportUser
{
    UserId id;
    QString displayName;
    // The cloud user record in its write form, without the password.
    QString record;
    // The stored fields, for the XML file.
    UserClass::ConstMembers identity;
    QString settings;
    qint64 updated = 0;
    ChallengeLevel defaultChallenge = 0;
    QString syncId;
    bool mostRecent = false;
};

// Writes the chosen sessions to one file. It reads the database through a
// read-only connection of its own and loads every session into a record of
// its own, so the window's connection and current session stay untouched.
class ExportThread : public QThread
{
    Q_OBJECT
public:
    // `users` holds one entry per index of the window's user list;
    // `chosenUsers` and `chosenSessions` the selection in tree order;
    // `statistics` the usage text the session records log, taken on the GUI
    // thread.
    ExportThread(const QSqlDatabase &database, Nubo *cloud, QString fileName,
                 QList<ExportUser> users, QList<int> chosenUsers,
                 QMap<int, QList<SessionId>> chosenSessions, int mode, bool rrOnly,
                 QString statistics = QString(), QObject *parent = nullptr);

    int total() const { return m_total; }

signals:
    // A value of 0 or more is a progress value; -10 means the file is written.
    void progressValueChanged(int val);
    // The file could not be written; an existing one keeps its bytes.
    void exportFailed(QString path, QString reason);

protected:
    void run() override;

private:
    // Writes the XML file into `file`; false when a write failed.
    bool doXML(QIODevice &file);
    QString doJSON();
    QString doRR();
    QString rr(const SessionId &id);
    // Loads into the thread's own record; false (and logged) when the
    // session no longer loads.
    bool load(const SessionId &id, Session &session);
    QString nameOf(const UserId &id) const;
    // Writes the target through `write`, which replaces it only when it
    // succeeded; a failure is logged and signalled.
    bool writeFile(const std::function<bool(QIODevice &)> &write);

    QString m_sourceConnection;
    Nubo *m_cloud;
    QString m_fileName;
    QList<ExportUser> m_users;
    QList<int> m_chosenUsers;
    QMap<int, QList<SessionId>> m_chosenSessions;
    int m_mode;
    bool m_rrOnlyFlag;
    QString m_statistics;
    int m_doneCount = 0;
    int m_total = 0;
    QSqlDatabase *m_database = nullptr;
};
