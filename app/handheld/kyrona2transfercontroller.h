#pragma once

#include "kyrona2device.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class Kyrona2TransferHost;
class PrimaryTable;
class QWidget;
class UserClass;
class UserModel;

// The work of one handheld transfer: the handheld's id and the user it is
// bound to, reading and parsing its dump, the sync log, turning its records
// into stored sessions of the window's current user, the close that may
// delete the handheld's sessions, and the wipe. GUI thread only.
class Kyrona2TransferController : public QObject
{
    Q_OBJECT
public:
    enum SetUserStat : int
    {
        UserSet = 0,
        SettingNewId = 7,
    };
    enum SetUserOverride : int
    {
        NoOverride = 0,
        Override = 1,
    };

    // What became of one record of the dump.
    class Session : public QObject
    {
    public:
        enum Status : int
        {
            Created = 0,
            Converted = 1,
            // The record held no levels or no sampled beats.
            Skipped = -1,
            NotStored = -2,
            Duplicate = -3,
        };
        explicit Session(QObject *parent)
            : QObject(parent)
        {}

        int status = Created;
        QDateTime start;
        int duration = 0;
        int low = 0;
        int medium = 0;
        int high = 0;
        qint64 storedStart = 0;
    };

    explicit Kyrona2TransferController(Kyrona2TransferHost *host);
    ~Kyrona2TransferController() override;

    int getDeviceId(QString *id) { return m_device.getDeviceID(id); }
    SetUserStat setUser(SetUserOverride override, UserClass **user);
    QString assignedUser() const;
    int assignedUserIndex() const { return m_assignedUserIdx; }
    void assignNameToDevice(const QString &name);
    void getSessions(bool deleteAfterImport);
    Merivo::ErrorType parseSessions(int *count);
    void log();
    int closeDevice();
    void wipe();

    int toDatabase(int *duplicates);
    Session *getSessionInfo(int position) const;

    // True once every record that held levels and beats is stored or was
    // stored before: only then may the close delete the handheld's sessions.
    bool everyRecordKept() const;
    // The result of the last failed id write, 0 when none failed.
    int idWriteFailure() const { return m_idWriteFailure; }

    Kyrona2Device &device() { return m_device; }
    const Kyrona2Device &device() const { return m_device; }
    QString deviceId() const { return m_device.deviceId(); }
    int added() const { return m_added; }
    int notAdded() const { return m_notAdded; }
    int duplicates() const { return m_duplicates; }
    int processed() const { return m_index; }
    // The sync log's folder (the application's log folder unless set) and
    // the conversion's clock in seconds since 1970; tests set their own.
    void setLogFolder(const QString &folder) { m_logFolder = folder; }
    QString logFolder() const;
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // The path of the last sync log written, empty when none was.
    QString lastLogPath() const { return m_lastLogPath; }

public slots:
    void onNewDevIdResult(int status, QString id);

signals:
    void wipeStatus(int phase, int status, int percent);
    void setUserResult(int status, QString userId);

private:
    void lookUpAssignedUser();
    qint64 now() const;

    Kyrona2Device m_device;
    QList<Session *> m_sessions;
    int m_assignedUserIdx = -1;
    UserClass *m_user = nullptr;
    int m_index = 0;
    int m_added = 0;
    int m_notAdded = 0;
    int m_duplicates = 0;
    PrimaryTable *m_primaryTable;
    UserModel *m_userModel;
    // Guarded: a window that closes frees its dialog, and with it this, only
    // after its own members are gone.
    Kyrona2TransferHost *m_host;
    QPointer<QWidget> m_window;
    Merivo::CCore::SyncStat *m_lastStatus = nullptr;
    int m_idWriteFailure = 0;
    QString m_logFolder;
    QString m_lastLogPath;
    std::function<qint64()> m_clock;
    // Reloading every summary after each record grows with the database;
    // the views follow at this pace, and at once after the last record.
    static constexpr int kReloadSpacingMs = 250;
    QElapsedTimer m_sinceReload;
};
