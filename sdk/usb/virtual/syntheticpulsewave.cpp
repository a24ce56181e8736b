/*
 * Turns beat onset times into raw samples, one sample period per call. nextSample lets
 * advanceBeats add the onsets that have come due, sums pulseShape over those still in m_recent and
 * subtracts the sum from the resting level. Each call moves this state forward, so samples come
 * only in time order.
 */
#include "syntheticpulsewave.h"

#include <cmath>
#include <utility>

namespace CCoreSpace {

namespace {
constexpr double kPi = 3.14159265358979323846;
// Beyond this the wave of one beat has died away.
constexpr double kPulseSpanMs = 600.0;
} // namespace

SyntheticPulseWave::SyntheticPulseWave(const Options &options, std::vector<double> intervalsMs,
                                       bool repeat)
    : m_options(options)
    , m_intervals(std::move(intervalsMs))
    , m_repeat(repeat)
    , m_nextOnset(options.leadInMs)
{
    m_finished = m_intervals.empty();
}

SyntheticPulseWave::SyntheticPulseWave(const Options &options, double bpm, double breathHz,
                                       double breathDepthBpm)
    : m_options(options)
    , m_byRate(true)
    , m_bpm(bpm)
    , m_breathHz(breathHz)
    , m_breathDepth(breathDepthBpm)
    , m_nextOnset(options.leadInMs)
{
    m_finished = bpm <= 0.0;
}

double SyntheticPulseWave::pulseShape(double t) const
{
    const Shape &s = m_options.shape;
    if (t < 0.0)
        return 0.0;
    double systolic;
    // The rise is half a cosine wave from 0 to 1, and the decay starts at 1, so the two meet
    // without a jump.
    if (t < s.riseMs) {
        systolic = 0.5 * (1.0 - std::cos(kPi * t / s.riseMs));
    } else {
        const double x = (t - s.riseMs) / s.fallMs;
        systolic = std::exp(-x * x);
    }
    const double d = (t - s.dicroticMs) / s.dicroticWidthMs;
    return systolic + s.dicroticHeight * std::exp(-d * d);
}

double SyntheticPulseWave::nextInterval()
{
    if (m_byRate) {
        const double t = m_nextOnset - m_options.leadInMs;
        // The rate is taken at the onset and holds for the whole beat. At 60 bpm with a depth of
        // 6, the crest of a breath gives 66 bpm, or about 909 ms.
        const double bpm = m_bpm + m_breathDepth * std::sin(2.0 * kPi * m_breathHz * t / 1000.0);
        return 60000.0 / bpm;
    }
    if (m_nextInterval >= m_intervals.size()) {
        if (!m_repeat)
            return -1.0;
        m_nextInterval = 0;
    }
    return m_intervals[m_nextInterval++];
}

void SyntheticPulseWave::advanceBeats(double t)
{
    // The onset is recorded before the next interval is fetched, so three intervals without repeat
    // give four beats.
    while (!m_finished && m_nextOnset <= t) {
        m_recent.push_back(m_nextOnset);
        m_onsets.push_back(m_nextOnset);
        const double interval = nextInterval();
        if (interval > 0.0)
            m_nextOnset += interval;
        else
            m_finished = true;
    }
    while (!m_recent.empty() && t - m_recent.front() > kPulseSpanMs)
        m_recent.pop_front();
}

unsigned int SyntheticPulseWave::nextSample()
{
    const double t = timeMs();
    ++m_sampleIndex;
    advanceBeats(t);
    double height = 0.0;
    for (double onset : m_recent)
        height += pulseShape(t - onset);
    const double value = m_options.restingLevel - m_options.amplitude * height;
    // Rounds to the nearest count and stops at 0. With the default options, a peak gives 560 - 300
    // = 260.
    return value <= 0.0 ? 0u : unsigned(value + 0.5);
}

} // namespace CCoreSpace
