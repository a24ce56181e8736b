#pragma once

#include "core/ccore.h"

#include <QString>

#include <array>
#include <atomic>
#include <mutex>

class SensorManager;

// The program's device core: it turns the SDK's handlers, called on the
// SDK's own threads, into the live data signals of the sensor manager. A
// second, calculation-only core resamples the beats and scores them.
class KyCCore : public Merivo::CCore
{
public:
    explicit KyCCore(SensorManager *manager);
    ~KyCCore() override;

    void liveIbi(Merivo::ibi_t beat) override;
    void ppg(int *samples, std::chrono::duration<double> time) override;
    void ky2score(int level, int accumulatedScore, float coherence, int sessionTime) override;
    void ky2resampled(Merivo::ibi_t beat) override;
    void done(Merivo::ErrorType result) override;
    void started(Merivo::ErrorType result, Merivo::SensorType sensor) override;
    void error(Merivo::ErrorType result) override;

    // Clears what belongs to one run; the end of a run also forgets the
    // device kind.
    void resetLiveState(bool runEnded);

    Merivo::CCore &calculator() { return m_calc; }
    int sensorType() const { return m_sensorType.load(); }
    int lastError() const { return m_lastError.load(); }
    void setLastError(int code) { m_lastError.store(code); }
    bool isArmed() const
    {
        std::lock_guard<std::mutex> guard(m_liveLock);
        return m_armed;
    }

    static QString errorText(int code);
    // The text a window shows for a device result: the code and its text, framed.
    static QString devErrString(Merivo::ErrorType code);

private:
    SensorManager *m_manager;
    Merivo::CCore m_calc;
    // Live fields, written by the reading thread. The reading thread may
    // deliver its first beats while the open thread still reports the start
    // (which resets them), so every access holds m_liveLock.
    mutable std::mutex m_liveLock;
    double m_summedSecs = 0.0;
    Merivo::ibi_t m_lastRaw;
    int m_resampledCount = 0;
    double m_firstResampled = 0.0;
    bool m_armed = false;
    std::array<int, Merivo::kSpectrumBins> m_power{};
    std::atomic<int> m_sensorType{Merivo::kSensorUnknown};
    std::atomic<int> m_lastError{Merivo::kSuccess};
};
