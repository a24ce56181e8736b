// The handheld services of the sensor manager: reading its stored sessions,
// its id, wiping it and giving it a new id. Every job runs on the GUI
// thread; its steps are spaced by single-shot timers so the window stays
// responsive while each SDK step blocks. Only the close of a transfer given
// up runs on a thread of its own, which the next job waits for.

#include "kylog.h"
#include "sensormanager.h"

#include <QFile>

#include <cstdio>
#include <random>

namespace {

constexpr int kStepSpacingMs = 1;

class CoreSteps : public SensorManager::TransferSteps
{
public:
    explicit CoreSteps(Merivo::CCore &core)
        : m_core(core)
    {}
    int syncStart(Merivo::CCore::SyncStat::State step) override { return m_core.syncStart(step); }
    Merivo::CCore::SyncStat syncContinue() override { return m_core.syncContinue(); }
    std::vector<int> syncDevId() override { return m_core.syncDevId(); }
    int setDevId(char *id) override { return m_core.setDevId(id); }
    int close(int options) override { return m_core.close(options); }

private:
    Merivo::CCore &m_core;
};
constexpr int kDumpPollMs = 500;

} // namespace

// Null selects the steps backed by the manager's own core, built on the first call. An object
// passed in stays the caller's and must live as long as it is set.
void SensorManager::setTransferSteps(TransferSteps *steps)
{
    // A close still running on its thread uses the previous steps object, which must not be
    // replaced under it.
    awaitAbandonedClose();
    if (!m_coreSteps)
        m_coreSteps = std::make_unique<CoreSteps>(m_core);
    m_steps = steps ? steps : m_coreSteps.get();
}

QString SensorManager::idTextOf(const std::vector<int> &bytes) const
{
    QString text;
    // The mask keeps two digits per byte: 10 gives "0a", and -1 gives "ff" instead of "ffffffff".
    for (int byte : bytes)
        text += QString::asprintf("%02x", unsigned(byte) & 0xffu);
    return text;
}

void SensorManager::beginTransfer(int job)
{
    awaitAbandonedClose();
    m_job = job;
    m_step = 0;
    // Success is the state in which slotKy2Continue issues a step, so this makes its first call
    // start with step 0.
    m_result = Merivo::kSuccess;
    m_syncData = Merivo::CCore::SyncStat();
    m_lastPercent = 0;
    m_retries = 0;
    m_syncStopped = false;
}

// True for sixteen bytes of 0xff, in the lower case that idTextOf writes.
bool SensorManager::isNewDevice(const QString &idText)
{
    return idText == QLatin1String("ffffffffffffffffffffffffffffffff");
}

void SensorManager::syncKy2(bool deleteAfter)
{
    beginTransfer(SyncJob);
    m_deleteAfter = deleteAfter;
    slotKy2Continue();
}

// Runs one step per call and picks it by m_result: success issues the next syncStart, 0 means the
// steps are through and the transfer is polled, and anything else ends the job with that code.
// ky2SyncDone is emitted once, when no further timer is set.
void SensorManager::slotKy2Continue()
{
    if (m_syncStopped)
        return;
    if (m_result != 0 && m_result != Merivo::kSuccess) {
        emit ky2SyncDone(m_result);
        return;
    }
    if (m_result == Merivo::kSuccess) {
        m_result = m_steps->syncStart(Merivo::CCore::SyncStat::State(m_step));
        // The id is taken even when this step fails, so the text is current when the failure is
        // reported on the next call.
        if (m_step == Merivo::CCore::SyncStat::kReadIdAndClock)
            m_deviceIdText = idTextOf(m_steps->syncDevId());
        ++m_step;
        QTimer::singleShot(kStepSpacingMs, this, &SensorManager::slotKy2Continue);
        return;
    }
    m_syncData = m_steps->syncContinue();
    // Repeated percentages are not signalled: polls of 40, 40 and 100 emit 40 and 100.
    if (m_syncData.percent != m_lastPercent) {
        m_lastPercent = m_syncData.percent;
        emit ky2SyncPct(m_syncData.percent);
    }
    // m_result stays 0 here, so the next call polls again. An error code ends the job at any
    // percentage.
    if (m_syncData.percent != 100 && m_syncData.code == Merivo::kSuccess)
        QTimer::singleShot(kDumpPollMs, this, &SensorManager::slotKy2Continue);
    else
        emit ky2SyncDone(m_syncData.code);
}

void SensorManager::stopSync()
{
    constexpr int kCloseAbandoned = 4;
    // A timer already pending finds this flag and returns without emitting ky2SyncDone.
    m_syncStopped = true;
    m_deleteAfter = false;
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier
    // close is joined first.
    awaitAbandonedClose();
    m_core.resetLiveState(true);
    m_abandonedClosing = true;
    // The thread gets its own copy of the pointer and does not read m_steps.
    TransferSteps *steps = m_steps;
    m_abandonedClose = std::thread([this, steps] {
        const int result = steps->close(kCloseAbandoned);
        if (result != Merivo::kSuccess)
            Ky::debug() << "The close of the transfer given up:" << result;
        m_abandonedClosing = false;
    });
}

// Blocks the calling thread until that close returns. After the join the thread is no longer
// joinable, so further calls cost nothing.
void SensorManager::awaitAbandonedClose()
{
    if (m_abandonedClose.joinable())
        m_abandonedClose.join();
}

Merivo::CCore::SyncStat SensorManager::syncContinue()
{
    awaitAbandonedClose();
    return m_steps->syncContinue();
}

int SensorManager::syncClose()
{
    awaitAbandonedClose();
    m_core.resetLiveState(true);
    // stopSync clears m_deleteAfter, so a transfer given up is not closed with the deleting
    // option.
    return m_steps->close(m_deleteAfter ? 2 : 0);
}

// Runs the steps up to the id in one blocking call, stopping at the first that does not succeed.
// It overwrites m_job, m_step and m_result, so callers save what they still need. If an earlier
// step fails, idText is left untouched.
int SensorManager::ky2DevID(QString *idText)
{
    awaitAbandonedClose();
    m_core.resetLiveState(true);
    m_job = ReadIdJob;
    m_step = 0;
    m_result = Merivo::kSuccess;
    int result = Merivo::kSuccess;
    for (int step = 0; step <= Merivo::CCore::SyncStat::kReadIdAndClock; ++step) {
        result = m_steps->syncStart(Merivo::CCore::SyncStat::State(step));
        if (step == Merivo::CCore::SyncStat::kReadIdAndClock || result != Merivo::kSuccess) {
            if (step == Merivo::CCore::SyncStat::kReadIdAndClock) {
                m_deviceIdText = idTextOf(m_steps->syncDevId());
                if (idText)
                    *idText = m_deviceIdText;
            }
            break;
        }
    }
    m_core.resetLiveState(true);
    const int closed = m_steps->close(0);
    // A failed step outranks the result of the close, which is made either way.
    return result == Merivo::kSuccess ? closed : result;
}

void SensorManager::wipeKy2()
{
    m_job = WipeJob;
    m_step = 0;
    m_result = Merivo::kSuccess;
    m_retries = 0;
    slotWipeKy2part2();
}

void SensorManager::slotWipeKy2part2()
{
    awaitAbandonedClose();
    // A retry timer may fire after another job has taken over.
    if (m_job != WipeJob)
        return;
    // The first attempt counts as retry 0, so a limit of 2 would allow three closes before giving
    // up.
    if (m_retries > kWipeRetries) {
        emit wipeStatus(3, m_result, 0);
        return;
    }
    // After a failed close m_result still holds its error, so a retry skips the steps and repeats
    // only the close.
    if (m_result == Merivo::kSuccess) {
        m_deviceIdText.clear();
        // Through the request of the stored sessions: the format close
        // deletes what that request found.
        while (m_result == Merivo::kSuccess) {
            m_result = m_steps->syncStart(Merivo::CCore::SyncStat::State(m_step));
            if (m_step == Merivo::CCore::SyncStat::kReadIdAndClock) {
                const std::vector<int> id = m_steps->syncDevId();
                std::printf("%s\n", qPrintable(idTextOf(id)));
                // Raw byte values, one per character, until ky2DevID below replaces them with the
                // hex text.
                for (int byte : id)
                    m_deviceIdText += QChar(ushort(unsigned(byte) & 0xffu));
            }
            ++m_step;
        }
    }
    m_core.resetLiveState(true);
    m_result = m_steps->close(3);
    if (m_result == Merivo::kSuccess || m_result == Merivo::kHandheldWithoutId) {
        // Reading the id resets the transfer state: the wipe's own result is
        // what is reported.
        const int wiped = m_result;
        ky2DevID(&m_deviceIdText);
        emit wipeStatus(3, wiped, 100);
        return;
    }
    ++m_retries;
    m_step = 0;
    m_job = WipeJob;
    QTimer::singleShot(m_wipeRetryInterval, this, &SensorManager::slotWipeKy2part2);
}

QByteArray SensorManager::makeDeviceId()
{
    quint32 seed = 0;
    QFile random(QStringLiteral("/dev/urandom"));
    if (!random.open(QIODevice::ReadOnly) ||
        random.read(reinterpret_cast<char *>(&seed), sizeof seed) != qint64(sizeof seed))
        seed = std::random_device()();
    std::mt19937 generator(seed);
    // Without 0 and 0xff among the bytes, an id holds no terminator and cannot match the text
    // isNewDevice looks for.
    std::uniform_int_distribution<int> byte(1, 239);
    QByteArray id(16, '\0');
    for (char &c : id)
        c = char(byte(generator));
    return id;
}

void SensorManager::ky2SetDevId()
{
    Ky::debug() << "void SensorManager::ky2SetDevId()";
    beginTransfer(NewIdJob);
    // Kept so that the slot can disconnect itself: later syncs emit the same signal.
    m_newIdConnection =
        connect(this, &SensorManager::ky2SyncDone, this, &SensorManager::slotKy2NewDevIdPart2);
    slotKy2Continue();
}

void SensorManager::slotKy2NewDevIdPart2(int result)
{
    awaitAbandonedClose();
    disconnect(m_newIdConnection);
    if (m_job != NewIdJob) {
        Ky::debug() << "calling by mistake" << m_job;
        return;
    }
    // Only a handheld that reports having no id gets one; any other result is passed on with the
    // id read.
    if (result != Merivo::kHandheldWithoutId) {
        emit newDevIdResult(result, m_deviceIdText);
        return;
    }
    QByteArray id = makeDeviceId();
    std::printf(" new device:");
    for (char c : id)
        std::printf("%02x", unsigned(quint8(c)));
    std::printf("\n");
    std::fflush(stdout);

    int status = m_steps->setDevId(id.data());
    if (status == Merivo::kSuccess) {
        m_core.resetLiveState(true);
        status = m_steps->close(0);
    }
    QString text;
    // Through quint8, since a negative char would be sign-extended: 0xc8 would print as
    // "ffffffc8".
    for (char c : id)
        text += QString::asprintf("%02x", unsigned(quint8(c)));
    m_deviceIdText = text;
    m_core.resetLiveState(true);
    // When setDevId failed this is the only close; its result is dropped so that status keeps the
    // earlier one.
    m_steps->close(0);
    emit newDevIdResult(status, text);
}
