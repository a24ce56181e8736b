/*
 * Feeds samples along two paths: the PPG path averages them and fills blocks for the session, the
 * IBI path filters them and times threshold crossings into beat intervals. The driver's scales are
 * read afresh on each call, so m_driver must be set, while a null session only drops the reports.
 * Only the block size request is built to cross threads.
 */
#include "datacollector.h"

#include "os/numeric.h"
#include "os/osal.h"

#include <algorithm>
#include <iterator>

namespace CCoreSpace {

CDataCollector::CDataCollector(CollectorSession *session, const CollectorScaleSource *driver,
                               int averageWindow, int thresholdCentre, int hysteresis)
    : m_pulseAverage(unsigned(averageWindow))
    , m_thresholdCentre(thresholdCentre)
    , m_hysteresis(hysteresis)
    , m_session(session)
    , m_driver(driver)
{}

// Thresholds, session and block size survive, as does a size request still pending.
void CDataCollector::reinitialize()
{
    m_pulseAverage.reinitialize();
    for (int i = 0; i < kPhases; ++i) {
        m_highPass[i].reinitialize();
        m_lowPass[i].reinitialize();
    }
    m_averageDecimationCount = 0;
    m_newPulseAverage = false;
    m_newIbiSample = false;
    m_samplesSinceBeat = 0;
    m_phaseCount = 0;
    m_totalSamples = 0;
    m_below = false;
    m_lastBeatLength = 0;
    std::fill(std::begin(m_block), std::end(m_block), 0);
    m_blockFill = 0;
    m_lastIbi = 0;
}

int CDataCollector::setBlockSize(int size)
{
    if (size <= 0)
        return m_requestedBlockSize.load();
    const int previous = m_requestedBlockSize.exchange(std::min(size, kMaxBlockSize));
    // Stored after the size, so a reader that sees the flag also sees the new size.
    m_blockSizeChanged.store(true, std::memory_order_release);
    return previous;
}

void CDataCollector::applyBlockSizeRequest()
{
    // The block buffer belongs to the reading thread; a new size from another
    // thread is taken over here, between two samples.
    if (m_blockSizeChanged.exchange(false, std::memory_order_acquire)) {
        m_blockSize = m_requestedBlockSize.load();
        m_blockFill = 0;
    }
}

void CDataCollector::collectNewSamplePpg(unsigned int sample)
{
    applyBlockSizeRequest();
    const CollectorScales &scales = m_driver->collectorScales();

    m_pulseAverage.averageNewSample(float(sample));
    if (++m_averageDecimationCount >= scales.samplesPerReport) {
        m_averageDecimationCount = 0;
        m_newPulseAverage = true;
    }

    // Clearing first leaves a 0 after the last sample; the buffer has one spare element for this
    // even at 250 samples.
    if (m_blockFill == 0)
        std::fill(std::begin(m_block), std::end(m_block), 0);
    if (m_session && m_session->collectorStartTick() == 0 && m_blockFill != 0)
        m_session->setCollectorStartTick(OSal::GetTickCount());

    m_block[m_blockFill] = truncatedInt(float(sample) * scales.pulseScale + 0.5f);
    ++m_blockFill;
    if (m_blockFill >= m_blockSize) {
        if (m_session)
            m_session->newPpgBlock(m_block);
        m_blockFill = 0;
    }
}

void CDataCollector::collectNewSampleIbi(unsigned int sample)
{
    const CollectorScales &scales = m_driver->collectorScales();
    ++m_totalSamples;
    ++m_phaseCount;
    if (scales.ibiDecimation > 0 && m_phaseCount % scales.ibiDecimation == 0)
        m_newIbiSample = true;
    // Ten filter pairs take turns, so each sees every tenth sample and its ten taps reach back 90
    // samples.
    const int k = m_phaseCount % kPhases;
    const int filtered = m_lowPass[k].filterNewValueLp(m_highPass[k].filterNewValueHp(int(sample)));
    risingEdgeIbi(filtered);
}

// A beat is a fall below centre − hysteresis; the next needs a rise above centre + hysteresis
// first. With 100 and 10, 89 triggers and 111 re-arms.
void CDataCollector::risingEdgeIbi(int filtered)
{
    const int c = m_samplesSinceBeat;
    m_samplesSinceBeat = c + 1;
    // After 2500 samples without a beat the length reads 1000, until the next beat overwrites it;
    // the counter runs on.
    if (c >= 2499)
        m_lastBeatLength = 1000;

    if (m_below) {
        if (filtered > m_thresholdCentre + m_hysteresis)
            m_below = false;
        return;
    }
    if (filtered >= m_thresholdCentre - m_hysteresis)
        return;

    m_below = true;
    m_lastBeatLength = c + 1;
    m_samplesSinceBeat = 0;
    // Together with the lower bound this keeps a beat within 80 to 3000 samples.
    if (c >= 3000)
        m_lastBeatLength = 3000;
    if (c + 1 <= 79)
        m_lastBeatLength = 80;

    const float ibiScale = m_driver->collectorScales().ibiScale;
    // The scale covers two samples, hence the half: 200 samples at 5.113 give 511 ms.
    const int ibi = int16_t(int((float(m_lastBeatLength) * ibiScale + 0.5f) * 0.5f));
    m_lastIbi = ibi;
    if (!m_session)
        return;
    // The beat is reported with the time before it; the clock advances even when newIbi is
    // skipped.
    const int sessionTime = m_session->sessionTime();
    if (m_session->storedValueCount() > 0)
        m_session->newIbi(ibi, sessionTime);
    if (m_session->isPolledMode())
        m_session->setPolledLastIbi(ibi);
    m_session->setSessionTime(sessionTime + ibi);
}

} // namespace CCoreSpace
