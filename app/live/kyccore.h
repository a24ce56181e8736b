#pragma once

#include "core/ccore.h"

#include <QString>

#include <array>
#include <atomic>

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
    bool isArmed() const { return m_armed; }

    static QString errorText(int code);

private:
    SensorManager *m_manager;
    Merivo::CCore m_calc;
    // Live fields: written by the reading thread during a run and reset by
    // the open and close threads, which run only before and after it.
    double m_summedSecs = 0.0;
    Merivo::ibi_t m_lastRaw;
    int m_resampledCount = 0;
    double m_firstResampled = 0.0;
    bool m_armed = false;
    std::array<int, Merivo::kSpectrumBins> m_power{};
    std::atomic<int> m_sensorType{Merivo::kSensorUnknown};
    std::atomic<int> m_lastError{Merivo::kSuccess};
};
