#pragma once

#include "core/ccore.h"

#include <QObject>
#include <QString>

class SensorManager;

// The handheld as one transfer sees it, reached only through the sensor
// manager: the outcome of its last operation, the progress and end of its
// transfer, its id and firmware version.
class Kyrona2Device : public QObject
{
    Q_OBJECT
public:
    // Outcomes of the last operation; any other value is the device's own
    // result code.
    enum State : int
    {
        IdRead = 0,
        NoId = 1,
        NoDevice = 2,
        NotHandheld = 3,
        Pending = 4,
    };

    explicit Kyrona2Device(QObject *parent = nullptr);

    int getDeviceID(QString *id);
    bool isNewDevice();
    Merivo::CCore::SyncStat *parseSessions();

    int state() const { return m_state; }
    void setState(int state) { m_state = state; }
    int syncStatus() const { return m_syncStatus; }
    int syncPercent() const { return m_syncPercent; }
    QString deviceId() const { return m_deviceId; }
    QString firmwareVersion() const { return m_firmwareVersion; }
    int storedSessionCount() const { return m_storedSessionCount; }
    SensorManager *sensorManager() const { return m_sensorManager; }

public slots:
    void ky2SyncDone(int status);
    void ky2SyncPct(int percent);
    void onNewDevId(int status, QString id);

signals:
    void wipeStatus(int phase, int status, int percent);
    void newDevIdResult(int status, QString id);

private:
    Merivo::CCore::SyncStat m_fallbackStatus;
    int m_state = Pending;
    int m_syncStatus = Merivo::kSuccess;
    int m_syncPercent = 0;
    Merivo::CCore::SyncStat *m_statusRecord = nullptr;
    QString m_deviceId;
    QString m_firmwareVersion;
    int m_storedSessionCount = -1;
    SensorManager *m_sensorManager;
    // The manager's status of the last parse, kept so the dump it points at
    // stays the one this transfer read.
    Merivo::CCore::SyncStat m_parsed;
};
