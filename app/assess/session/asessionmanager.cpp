#include "asessionmanager.h"

#include "assessmentview.h"
#include "kyccore.h"
#include "kylog.h"
#include "onesession.h"

#include <cstring>

namespace KyAssess {

ASessionCCore::~ASessionCCore()
{
    close(0);
}

void ASessionCCore::liveIbi(Merivo::ibi_t beat)
{
    emit owner->onRealIBI(int(beat.ibi), int(beat.artifact), 0);
    if (!owner->firstBeatSeen) {
        owner->firstBeatSeen = true;
        emit owner->onIbiReady(0, owner->sensorType.load());
    }
}

void ASessionCCore::ppg(int *samples, std::chrono::duration<double> time)
{
    int count = 0;
    const int limit = ASessionManager::kBlockBytes / int(sizeof(int));
    while (count < limit && samples[count] != 0)
        ++count;
    owner->session->ppgCount.fetch_add(count);
    owner->onPulse(samples, time);
}

void ASessionCCore::ky2score(int, int, float, int) {}

void ASessionCCore::done(Merivo::ErrorType)
{
    emit owner->complete();
    owner->runEnded();
}

void ASessionCCore::started(Merivo::ErrorType result, Merivo::SensorType sensor)
{
    if (result != Merivo::kSuccess) {
        Ky::error() << "Assessment Sensor Error:" << KyCCore::errorText(result);
        emit owner->sensorError(result);
        return;
    }
    ppgSize(ASessionManager::kBlockSize);
    owner->ppgBlockSize = ppgSize(0);
    owner->sensorType = sensor;
    if (sensor == Merivo::kSensorHandheld) {
        // Stopped from the GUI thread: a stop from this opening thread would
        // leave the thread that runs it without anyone to join it.
        ASessionManager *manager = owner;
        QMetaObject::invokeMethod(
            manager, [manager] { manager->stopOnce(); }, Qt::QueuedConnection);
        emit owner->onIbiReady(1, Merivo::kSensorHandheld);
    }
}

void ASessionCCore::error(Merivo::ErrorType result)
{
    Ky::debug() << "errString(err)" << KyCCore::errorText(result);
}

ASessionManager::ASessionManager(OneSession *owner)
    : QObject(owner)
    , session(owner)
{
    core.owner = this;
    session->view->setLockState(4);
    session->view->setRecording(true);
    connect(this, &ASessionManager::onRealIBI, session, &OneSession::slotRealIbi);
    connect(this, &ASessionManager::ppg, session, &OneSession::slotPpg);
    connect(this, &ASessionManager::complete, session, &OneSession::slotSessionFinished);
    connect(this, &ASessionManager::onIbiReady, session, &OneSession::slotIbiReady);
    connect(this, &ASessionManager::sensorError, session, &OneSession::slotSensorError);
    m_runStarted = core.open(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
}

ASessionManager::~ASessionManager()
{
    // The device is closed and the run's last callback has come before the
    // core and the session go: the SDK's closing thread reports the end of
    // every run that open began, failed ones included. A run whose thread
    // never started has no end to wait for.
    core.close(0);
    if (!m_runStarted)
        return;
    std::unique_lock<std::mutex> guard(m_endLock);
    if (!m_endSignal.wait_for(guard, std::chrono::seconds(10), [this] { return m_ended; }))
        Ky::error() << "Assessment device core did not report its end";
}

void ASessionManager::runEnded()
{
    std::lock_guard<std::mutex> guard(m_endLock);
    m_ended = true;
    m_endSignal.notify_all();
}

bool ASessionManager::stopOnce()
{
    if (stopping.exchange(true))
        return false;
    core.stop();
    return true;
}

void ASessionManager::onPulse(int *samples, std::chrono::duration<double> time)
{
    QByteArray block(kBlockBytes, '\0');
    std::memcpy(block.data(), samples, kBlockBytes);
    emit ppg(block, time.count());
}

} // namespace KyAssess
