/*
 * Wraps the sensor manager for one transfer and turns its result codes into the few states the
 * dialog tests. getDeviceID and parseSessions ask the manager directly, while ky2SyncDone,
 * ky2SyncPct and onNewDevId are slots that take in what is reported to them. The dialog then polls
 * the stored percentage and status. A result code without a state of its own is passed on as the
 * state.
 */
#include "kyrona2device.h"

#include "kylog.h"
#include "sensormanager.h"

#include "drivers/kyrv2info.h"

Kyrona2Device::Kyrona2Device(QObject *parent)
    : QObject(parent)
    , m_sensorManager(SensorManager::getInstance())
{
    m_fallbackStatus.code = Merivo::kSuccess;
    m_fallbackStatus.percent = 0;
    m_fallbackStatus.dump = nullptr;
}

int Kyrona2Device::getDeviceID(QString *id)
{
    m_state = Pending;
    m_deviceId.clear();
    QString text;
    const int result = m_sensorManager->ky2DevID(&text);
    switch (result) {
    case Merivo::kSuccess:
        m_state = IdRead;
        break;
    case Merivo::kHandheldWithoutId:
        m_state = NoId;
        break;
    case Merivo::kSensorNotDetected:
        m_state = NoDevice;
        break;
    case 0:
        m_state = NotHandheld;
        break;
    default:
        m_state = result;
        break;
    }
    m_deviceId = text;
    if (id)
        *id = m_deviceId;
    return m_state;
}

bool Kyrona2Device::isNewDevice()
{
    // An empty id may just mean that nobody has asked yet, so it is read on demand.
    if (m_deviceId.isEmpty())
        getDeviceID(nullptr);
    const bool isNew = SensorManager::isNewDevice(m_deviceId);
    if (isNew)
        Ky::info() << "New Device";
    return isNew;
}

Merivo::CCore::SyncStat *Kyrona2Device::parseSessions()
{
    // The status is copied into m_parsed and the returned pointer is to that member, so the next
    // parse overwrites what the caller sees.
    m_parsed = m_sensorManager->syncContinue();
    if (m_parsed.code == Merivo::kSuccess && m_parsed.dump) {
        if (m_firmwareVersion.isEmpty() && m_parsed.dump->firmwareVersion)
            m_firmwareVersion = QString::fromLatin1(m_parsed.dump->firmwareVersion);
        m_storedSessionCount = m_parsed.dump->sessionCount;
        Ky::debug() << "CCore::SyncStat *Kyrona2Device::parseSessions()"
                    << "numSessions is" << m_storedSessionCount;
    }
    return &m_parsed;
}

void Kyrona2Device::ky2SyncDone(int status)
{
    m_syncStatus = status;
    m_statusRecord = m_sensorManager->getSyncKy2Data();
    if (!m_statusRecord) {
        // Gives m_statusRecord something to point at, so that it is not null once a sync has
        // ended.
        m_fallbackStatus.code = status;
        m_statusRecord = &m_fallbackStatus;
        m_state = NoDevice;
        return;
    }
    switch (m_statusRecord->code) {
    case Merivo::kSuccess:
        m_state = IdRead;
        break;
    case Merivo::kSensorNotDetected:
        m_state = NoDevice;
        break;
    case -1:
        m_state = NotHandheld;
        break;
    default:
        m_state = status;
        break;
    }
}

void Kyrona2Device::ky2SyncPct(int percent)
{
    m_syncPercent = percent;
}

void Kyrona2Device::onNewDevId(int status, QString id)
{
    m_deviceId = id;
    emit newDevIdResult(status, id);
}
