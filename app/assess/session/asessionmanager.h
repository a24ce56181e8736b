#pragma once

#include "core/ccore.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace KyAssess {

class ASessionManager;
class OneSession;

// The assessment's own device core: every SDK callback goes to its manager.
class ASessionCCore : public Merivo::CCore
{
public:
    ~ASessionCCore() override;

    void liveIbi(Merivo::ibi_t beat) override;
    void ppg(int *samples, std::chrono::duration<double> time) override;
    void ky2score(int level, int accumulatedScore, float coherence, int sessionTime) override;
    void done(Merivo::ErrorType result) override;
    void started(Merivo::ErrorType result, Merivo::SensorType sensor) override;
    void error(Merivo::ErrorType result) override;

    ASessionManager *owner = nullptr;
};

// Owns the assessment's device core while a measurement runs and turns each
// SDK callback, which arrives on an SDK thread, into a signal that reaches
// the session on the GUI thread. Deleting it closes the device.
class ASessionManager : public QObject
{
    Q_OBJECT
public:
    // The pulse block size the core is set to when it opens.
    static constexpr int kBlockSize = 15;
    // Bytes of every pulse block signal: 30 samples of 32 bits.
    static constexpr int kBlockBytes = 120;

    explicit ASessionManager(OneSession *session);
    ~ASessionManager() override;

    void onPulse(int *samples, std::chrono::duration<double> time);
    // Asks the core to stop unless someone did already; true when this call did.
    bool stopOnce();

    ASessionCCore core;
    OneSession *session;
    std::atomic<int> ppgBlockSize{0};
    bool firstBeatSeen = false;
    std::atomic<bool> stopping{false};
    std::atomic<int> sensorType{Merivo::kSensorUnknown};

    // Called on the closing thread when the device run has ended.
    void runEnded();

signals:
    void onRealIBI(int interval, int artifact, int time);
    void ppg(QByteArray samples, double seconds);
    void complete();
    void onIbiReady(int code, int sensorType);
    void sensorError(int code);

private:
    std::mutex m_endLock;
    std::condition_variable m_endSignal;
    bool m_ended = false;
    // Whether open began a run whose end the SDK reports.
    bool m_runStarted = false;
};

} // namespace KyAssess
