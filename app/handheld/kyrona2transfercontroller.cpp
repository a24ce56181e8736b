/*
 * Runs one handheld transfer on a chain of signals and a few pieces of shared state. Requests go
 * to the sensor manager, whose answers travel through the device object, and the user model ties a
 * device id to a user. The expected order is setUser, getSessions, parseSessions, the conversion
 * of the records, then closeDevice. The parse result in m_lastStatus outlives parseSessions: the
 * log writes its raw dump, and the close compares its session count with the records processed
 * before it lets the handheld delete anything.
 */
#include "kyrona2transfercontroller.h"

#include "kyccore.h"
#include "kylog.h"
#include "kyrona2transferhost.h"
#include "privatefiles.h"
#include "sensormanager.h"
#include "usermodel.h"
#include "viewmode.h"

#include "drivers/kyrv2info.h"

#include <QDir>
#include <QFile>

// Its one owner is the object that holds it (the transfer dialog, by value):
// it is no child of the window, which would delete it a second time.
Kyrona2TransferController::Kyrona2TransferController(Kyrona2TransferHost *host)
    : QObject(nullptr)
    , m_device(this)
    , m_primaryTable(host->primaryTable())
    , m_userModel(host->getUserModel())
    , m_host(host)
    , m_window(host->windowWidget())
{
    // The cloud client's housekeeping leaves the database alone meanwhile.
    m_host->getViewmode()->transferOpen = true;
}

Kyrona2TransferController::~Kyrona2TransferController()
{
    // m_window turns null once the window is destroyed, and the view state belongs to the host
    // behind it, so the flag is cleared only while the window still lives.
    if (m_window)
        m_host->getViewmode()->transferOpen = false;
}

// Sets m_user and m_assignedUserIdx together from the user whose sync id equals the device's id.
// With no such user the index is -1, whatever the model left in the local variable.
void Kyrona2TransferController::lookUpAssignedUser()
{
    int index = -1;
    m_user = m_userModel->userBySyncUuid(m_device.deviceId(), &index);
    m_assignedUserIdx = m_user ? index : -1;
}

// Has two outcomes. A device with an id gives the window's current user at once, through `user`
// when that is not null. A new device only starts the id write and returns SettingNewId with
// `user` untouched; the answer comes later through setUserResult.
Kyrona2TransferController::SetUserStat Kyrona2TransferController::setUser(SetUserOverride,
                                                                          UserClass **user)
{
    lookUpAssignedUser();
    Ky::debug() << "Kyrona2TransferController::SetUserStat "
                   "Kyrona2TransferController::setUser(Kyrona2TransferController::"
                   "SetUserOverride, UserClass **)"
                << "current user is "
                << m_userModel->getFirstAndLastNameOrEmail(m_userModel->currentIdx())
                << m_device.deviceId();
    if (m_device.isNewDevice()) {
        SensorManager *manager = m_device.sensorManager();
        // Both links of the chain from manager to device to this object must stand before the
        // write is requested, or its answer could be missed. The unique connections keep a second
        // call from delivering one answer twice.
        connect(&m_device, &Kyrona2Device::newDevIdResult, this,
                &Kyrona2TransferController::onNewDevIdResult, Qt::UniqueConnection);
        connect(manager, &SensorManager::newDevIdResult, &m_device, &Kyrona2Device::onNewDevId,
                Qt::UniqueConnection);
        manager->ky2SetDevId();
        return SettingNewId;
    }
    m_user = m_userModel->ptrUserAt(m_userModel->currentIdx());
    if (user)
        *user = m_user;
    return UserSet;
}

void Kyrona2TransferController::onNewDevIdResult(int status, QString id)
{
    // The chain serves a single answer and is taken down first, on success and failure alike; a
    // later setUser builds it again.
    disconnect(&m_device, &Kyrona2Device::newDevIdResult, this,
               &Kyrona2TransferController::onNewDevIdResult);
    disconnect(m_device.sensorManager(), &SensorManager::newDevIdResult, &m_device,
               &Kyrona2Device::onNewDevId);
    // An id the handheld did not take would bind a user to an id no handheld
    // carries: nothing is bound, and the caller shows the device's answer.
    if (status != Merivo::kSuccess) {
        m_idWriteFailure = status;
        Ky::error() << "void Kyrona2TransferController::onNewDevIdResult(int, QString)"
                    << "the handheld refused its new id" << status;
        emit setUserResult(-1, QString());
        return;
    }
    // The id is bound to the current user before the lookup, which finds the user by that id. The
    // signal then carries status 2 and the user's id, or an empty string when the lookup finds
    // nobody.
    m_idWriteFailure = 0;
    m_userModel->setSyncUuid(m_userModel->currentIdx(), id);
    lookUpAssignedUser();
    emit setUserResult(2, m_user ? m_user->userId().toString() : QString());
}

QString Kyrona2TransferController::assignedUser() const
{
    if (m_assignedUserIdx == -1)
        return tr("No Assigned User");
    return m_userModel->getFirstAndLastNameOrEmail(m_assignedUserIdx);
}

// Binds the device to the user found by name. An unknown name is logged and leaves the assigned
// index at -1, with the model unchanged.
void Kyrona2TransferController::assignNameToDevice(const QString &name)
{
    static const char signature[] = "void Kyrona2TransferController::assignNameToDevice(QString)";
    m_assignedUserIdx = m_userModel->userIdxByFirstLast(name);
    if (m_assignedUserIdx == -1) {
        Ky::error() << signature << "Unexpected: No user" << name;
        return;
    }
    m_userModel->setSyncUuid(m_assignedUserIdx, m_device.deviceId());
    // Reads the binding back from the model, so that m_user and the index both reflect what it now
    // holds.
    lookUpAssignedUser();
    // The host is told only when the assigned user is not already the current one.
    if (m_assignedUserIdx != -1 && m_assignedUserIdx != m_userModel->currentIdx())
        m_host->transferShowsUser(m_assignedUserIdx);
    Ky::debug() << signature << "Setting user for kyrona2" << name;
}

void Kyrona2TransferController::getSessions(bool deleteAfterImport)
{
    SensorManager *manager = m_device.sensorManager();
    connect(manager, &SensorManager::ky2SyncDone, &m_device, &Kyrona2Device::ky2SyncDone,
            Qt::UniqueConnection);
    connect(manager, &SensorManager::ky2SyncPct, &m_device, &Kyrona2Device::ky2SyncPct,
            Qt::UniqueConnection);
    // Pending is set before the sync starts, so that a state reported by the sync is not
    // overwritten. While it lasts, parseSessions refuses to run.
    m_device.setState(Kyrona2Device::Pending);
    manager->syncKy2(deleteAfterImport);
}

// Parses the dump once the device state is IdRead or NoId. `count` may be null; otherwise it is
// zeroed first, so every early or failed return leaves it at 0. A call in another state returns
// kInitFailed and keeps the previous m_lastStatus.
Merivo::ErrorType Kyrona2TransferController::parseSessions(int *count)
{
    if (count)
        *count = 0;
    if (m_device.state() != Kyrona2Device::IdRead && m_device.state() != Kyrona2Device::NoId)
        return Merivo::kInitFailed;
    m_lastStatus = m_device.parseSessions();
    if (m_lastStatus->code == Merivo::kSuccess && m_lastStatus->dump) {
        if (count)
            *count = m_lastStatus->dump->sessionCount;
        // The raw dump is logged before any record is converted, so the log does not depend on how
        // the conversion goes.
        log();
        return Merivo::kSuccess;
    }
    const int code = m_lastStatus->code;
    Ky::warn() << "Merivo::ErrorType Kyrona2TransferController::parseSessions(int *)"
               << "Error parsing sessions" << KyCCore::errorText(code) << code;
    return Merivo::ErrorType(code);
}

QString Kyrona2TransferController::logFolder() const
{
    if (!m_logFolder.isEmpty())
        return m_logFolder;
    return m_host->transferLogFolder();
}

// Writes the raw dump as received, and returns quietly without a dump, without a folder or when
// the file cannot be opened. The name has a resolution of one second, so a second log within the
// same second replaces the first.
void Kyrona2TransferController::log()
{
    const TagCCoreKYRV2INFO *dump = m_lastStatus ? m_lastStatus->dump : nullptr;
    const QString folder = logFolder();
    if (!dump || folder.isEmpty())
        return;
    const QString path =
        folder + QLatin1Char('/') +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd--hh-mm-ss")) +
        QLatin1String(".dat");
    Ky::info() << "Writing log to " << path
               << QString::fromLatin1(dump->firmwareVersion ? dump->firmwareVersion : "");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(reinterpret_cast<const char *>(dump->rawDump), qint64(dump->rawLength));
    file.close();
    PrivateFiles::restrictFile(path);
    // Set only after the file was opened and written to, so a failed open keeps the earlier path.
    m_lastLogPath = path;
}

bool Kyrona2TransferController::everyRecordKept() const
{
    // Without a dump the count is -1, which a processed count starting at 0 does not match. With
    // 12 sessions in the dump, the result is true only at m_index 12 and m_notAdded 0; stopping at
    // 11, or one record not added, makes it false.
    const int count = m_lastStatus && m_lastStatus->dump ? m_lastStatus->dump->sessionCount : -1;
    return m_lastStatus && m_lastStatus->code == Merivo::kSuccess && m_lastStatus->dump &&
           m_index == count && m_notAdded == 0;
}

int Kyrona2TransferController::closeDevice()
{
    SensorManager *manager = m_device.sensorManager();
    // The handheld's copy is the only one of a session the database lacks.
    if (manager->deletesAtClose() && !everyRecordKept()) {
        Ky::warn() << "int Kyrona2TransferController::closeDevice()"
                   << "not every session transferred, the handheld keeps them";
        // Must come before syncClose, because the deletion is part of that close.
        manager->keepStoredSessions();
    }
    return manager->syncClose();
}

// Starts the wipe after linking manager to device to this object, so that progress reaches this
// object's own wipeStatus signal from the first report on.
void Kyrona2TransferController::wipe()
{
    SensorManager *manager = m_device.sensorManager();
    connect(manager, &SensorManager::wipeStatus, &m_device, &Kyrona2Device::wipeStatus,
            Qt::UniqueConnection);
    connect(&m_device, &Kyrona2Device::wipeStatus, this, &Kyrona2TransferController::wipeStatus,
            Qt::UniqueConnection);
    manager->wipeKy2();
}

qint64 Kyrona2TransferController::now() const
{
    return m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
}

// Returns the outcome of a record already processed, else null. At m_index 3 only positions 0 to 2
// can answer, and the list size is checked as well. The caller gets a borrowed pointer.
Kyrona2TransferController::Session *Kyrona2TransferController::getSessionInfo(int position) const
{
    if (position < 0 || position >= m_index || position >= m_sessions.size())
        return nullptr;
    return m_sessions.at(position);
}
