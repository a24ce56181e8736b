#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace CCoreSpace {

// A synthetic photoplethysmograph: raw sensor samples (the values the data
// collector receives) of a clean pulse wave with a dicrotic notch, at a fixed
// sample rate, with beats at given intervals or at a rate modulated by
// breathing.
//
// The light reaching the sensor falls as blood fills the finger, so each beat
// is a steep dip of the raw value below the resting level. The resting level
// of 560 puts the beat detector's filtered signal (whose gain for a constant
// input is 0.0911) at its threshold centre of 51; the default dip of 300
// counts lies in the middle of the range the gain control aims for (200 to
// 700), where the detector finds every beat with a wide margin on both
// thresholds.
class SyntheticPulseWave
{
public:
    struct Shape
    {
        double riseMs = 40.0;      // onset to systolic peak
        double fallMs = 80.0;      // width of the systolic decay
        double dicroticMs = 200.0; // onset to the peak of the dicrotic wave
        double dicroticWidthMs = 50.0;
        double dicroticHeight = 0.25; // relative to the systolic peak
    };

    struct Options
    {
        double samplePeriodMs = 5.113 / 2.0; // two samples per 5.113 ms
        double restingLevel = 560.0;
        double amplitude = 300.0;
        double leadInMs = 1000.0; // flat signal before the first beat
        Shape shape;
    };

    // Beats at the given intervals (ms), repeated when `repeat` is set;
    // otherwise the wave stays flat after the last one.
    SyntheticPulseWave(const Options &options, std::vector<double> intervalsMs, bool repeat);
    // Beats at `bpm`, modulated by breathing: the rate swings by
    // ±`breathDepthBpm` at `breathHz`.
    SyntheticPulseWave(const Options &options, double bpm, double breathHz, double breathDepthBpm);

    // The next raw sample (at least 0).
    unsigned int nextSample();
    // Time of the sample nextSample() returns next, in ms from the start.
    double timeMs() const { return double(m_sampleIndex) * m_options.samplePeriodMs; }
    uint64_t sampleIndex() const { return m_sampleIndex; }
    // Onset times (ms) of the beats generated so far.
    const std::vector<double> &beatOnsets() const { return m_onsets; }
    const Options &options() const { return m_options; }

    // The wave's normalised height (0 … about 1) at `t` ms after an onset.
    double pulseShape(double t) const;

private:
    double nextInterval();
    void advanceBeats(double t);

    Options m_options;
    std::vector<double> m_intervals;
    size_t m_nextInterval = 0;
    bool m_repeat = false;
    bool m_byRate = false;
    double m_bpm = 60.0;
    double m_breathHz = 0.0;
    double m_breathDepth = 0.0;

    uint64_t m_sampleIndex = 0;
    double m_nextOnset;
    bool m_finished = false;
    std::deque<double> m_recent; // onsets still shaping the wave
    std::vector<double> m_onsets;
};

} // namespace CCoreSpace
