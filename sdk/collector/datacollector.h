#pragma once

#include "firfilter.h"
#include "runningaverage.h"

#include <atomic>
#include <cstdint>

namespace CCoreSpace {

// What the collector needs of the device session it reports to. The device
// session fills it; its calls arrive on the sensor driver's reading thread.
class CollectorSession
{
public:
    virtual ~CollectorSession() = default;
    virtual uint32_t collectorStartTick() const = 0;
    virtual void setCollectorStartTick(uint32_t tick) = 0;
    // Beat-interval values the session's timer has stored so far.
    virtual int storedValueCount() const = 0;
    // True while the session runs in polled mode (mode 512).
    virtual bool isPolledMode() const = 0;
    virtual void setPolledLastIbi(int ibi) = 0;
    // Sum in ms of the session's beats so far.
    virtual int sessionTime() const = 0;
    virtual void setSessionTime(int ms) = 0;
    // A completed pulse-wave block, ended by a 0 value.
    virtual void newPpgBlock(int *samples) = 0;
    virtual void newIbi(int ibi, int sessionTimeMs) = 0;
};

// The values of the sensor descriptor the collector works with.
struct CollectorScales
{
    float ibiScale = 5.113f; // ms per two samples
    float pulseScale = 1.0f;
    int ibiDecimation = 4;
    int samplesPerReport = 4; // also the decimation of the pulse average
};

// Supplies the current descriptor's scales (the sensor driver).
class CollectorScaleSource
{
public:
    virtual ~CollectorScaleSource() = default;
    virtual const CollectorScales &collectorScales() const = 0;
};

// Turns the pulse-wave sample stream into pulse-wave blocks, one beat interval
// per detected heartbeat, and decimated values for the driver's channels.
class CDataCollector
{
public:
    static constexpr int kPhases = 10;
    static constexpr int kMaxBlockSize = 250;
    static constexpr int kDefaultBlockSize = 30;

    CDataCollector(CollectorSession *session, const CollectorScaleSource *driver, int averageWindow,
                   int thresholdCentre, int hysteresis);
    virtual ~CDataCollector() = default;
    CDataCollector(const CDataCollector &) = delete;
    CDataCollector &operator=(const CDataCollector &) = delete;

    void reinitialize();
    void collectNewSamplePpg(unsigned int sample);
    void collectNewSampleIbi(unsigned int sample);
    void risingEdgeIbi(int filtered);

    // From any thread. Sizes above 0 take effect (at most 250) on the reading
    // thread before its next sample and empty the block being filled.
    // Returns the size before the call.
    int setBlockSize(int size);
    int blockSize() const { return m_requestedBlockSize.load(); }

    void setSession(CollectorSession *session) { m_session = session; }

    // Flags the driver clears after publishing.
    bool newPulseAverage() const { return m_newPulseAverage; }
    void clearNewPulseAverage() { m_newPulseAverage = false; }
    bool newIbiSample() const { return m_newIbiSample; }
    void clearNewIbiSample() { m_newIbiSample = false; }

    float pulseAverage() const { return m_pulseAverage.average(); }
    int lastBeatLength() const { return m_lastBeatLength; }
    int lastIbi() const { return m_lastIbi; }
    int samplesSinceBeat() const { return m_samplesSinceBeat; }
    int totalSamples() const { return m_totalSamples; }

private:
    void applyBlockSizeRequest();

    CRunningAverageFloat m_pulseAverage;
    CFirFilterHighPass m_highPass[kPhases];
    CFirFilterLowPass m_lowPass[kPhases];
    int m_averageDecimationCount = 0;
    bool m_newPulseAverage = false;
    bool m_newIbiSample = false;
    int m_samplesSinceBeat = 0;
    int m_phaseCount = 0;
    int m_totalSamples = 0;
    int m_thresholdCentre;
    int m_hysteresis;
    bool m_below = false;
    int m_lastBeatLength = 0;
    int m_block[kMaxBlockSize + 1] = {};
    int m_blockFill = 0;
    int m_blockSize = kDefaultBlockSize;
    int m_lastIbi = 0;
    CollectorSession *m_session;
    const CollectorScaleSource *m_driver;

    std::atomic<int> m_requestedBlockSize{kDefaultBlockSize};
    std::atomic<bool> m_blockSizeChanged{false};
};

} // namespace CCoreSpace
