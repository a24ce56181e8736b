#pragma once

// Beat streams generated for tests and benchmarks of the coherence road.
// Header-only and free of Qt so that benchmarks can share it.

#include "coherence/ibi2coherence.h"

#include <cmath>
#include <random>
#include <vector>

namespace KyTest {

// Live beats whose interval swings sinusoidally around `meanMs` with the
// given amplitude and frequency (a breathing rhythm), for `seconds` of beats.
inline std::vector<Merivo::ibi_t> breathingBeats(double seconds, double meanMs, double amplitudeMs,
                                                 double hertz)
{
    std::vector<Merivo::ibi_t> beats;
    const double twoPi = 2.0 * 3.14159265358979323846;
    double t = 0;
    while (t < seconds) {
        const double ibi = meanMs + amplitudeMs * std::sin(twoPi * hertz * t);
        beats.emplace_back(ibi, Merivo::ibi_t::kLive, Merivo::ibi_t::rangeArtifact(ibi));
        t += ibi / 1000.0;
    }
    return beats;
}

// Live beats with independent uniform jitter of +-`amplitudeMs` and no rhythm.
inline std::vector<Merivo::ibi_t> jitterBeats(double seconds, double meanMs, double amplitudeMs,
                                              unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-amplitudeMs, amplitudeMs);
    std::vector<Merivo::ibi_t> beats;
    double t = 0;
    while (t < seconds) {
        const double ibi = meanMs + jitter(random);
        beats.emplace_back(ibi, Merivo::ibi_t::kLive, Merivo::ibi_t::rangeArtifact(ibi));
        t += ibi / 1000.0;
    }
    return beats;
}

// A breathing rhythm with an ectopic beat every `every` beats: a premature
// beat of 55 % of the interval followed by its compensatory pause.
inline std::vector<Merivo::ibi_t> ectopicBeats(double seconds, double meanMs, double amplitudeMs,
                                               double hertz, int every)
{
    std::vector<Merivo::ibi_t> beats = breathingBeats(seconds, meanMs, amplitudeMs, hertz);
    for (size_t i = size_t(every); i + 1 < beats.size(); i += size_t(every)) {
        const double normal = beats[i].ibi;
        beats[i].ibi = 0.55 * normal;
        beats[i + 1].ibi = beats[i + 1].ibi + 0.45 * normal;
        for (size_t k = i; k <= i + 1; ++k)
            beats[k].artifact = Merivo::ibi_t::rangeArtifact(beats[k].ibi);
    }
    return beats;
}

// A breathing rhythm with values the range rule rejects (missed and double
// detections, 250 ms and 2,400 ms), beats a user removed (artifact 3) and a
// few beats accepted despite their range mark (type 2).
inline std::vector<Merivo::ibi_t> outOfRangeBeats(double seconds, double meanMs, double amplitudeMs,
                                                  double hertz)
{
    std::vector<Merivo::ibi_t> beats = breathingBeats(seconds, meanMs, amplitudeMs, hertz);
    for (size_t i = 0; i < beats.size(); ++i) {
        Merivo::ibi_t &b = beats[i];
        if (i % 53 == 20)
            b = Merivo::ibi_t(250, Merivo::ibi_t::kLive, Merivo::ibi_t::kOutOfRange);
        else if (i % 71 == 40)
            b = Merivo::ibi_t(2400, Merivo::ibi_t::kLive, Merivo::ibi_t::kOutOfRange);
        else if (i % 89 == 60)
            b.artifact = Merivo::ibi_t::kUserRemoved;
        else if (i % 97 == 80)
            b = Merivo::ibi_t(300, Merivo::ibi_t::kAccepted, Merivo::ibi_t::kOutOfRange);
    }
    return beats;
}

// The number of points an HRV assessment resamples `beats` to.
inline size_t pointsOf(const std::vector<Merivo::ibi_t> &beats)
{
    Merivo::IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    const std::vector<Merivo::ibi_t> used = Merivo::IBI2Coherence::neighborPolicy(beats).beats;
    size_t n = 0;
    for (size_t i = 0; i < used.size(); ++i)
        n += size_t(calc.liveToResample(used[i], i + 1 == used.size()).count);
    return n;
}

// A breathing rhythm with a little jitter whose resampled list, after the
// artifact policy, holds exactly `count` points.
inline std::vector<Merivo::ibi_t> recordingOfPoints(size_t count, unsigned seed)
{
    std::vector<Merivo::ibi_t> rhythm = breathingBeats(count * 0.5 + 60, 850, 70, 0.1);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-25, 25);
    for (Merivo::ibi_t &beat : rhythm)
        beat.ibi += jitter(random);
    // Grow to the first length that reaches the count, then shorten the
    // last beat until the count is met exactly.
    size_t k = size_t(count * 0.5 / 0.85 * 0.97);
    std::vector<Merivo::ibi_t> beats(rhythm.begin(), rhythm.begin() + long(k));
    while (pointsOf(beats) < count)
        beats.push_back(rhythm[beats.size()]);
    while (pointsOf(beats) > count)
        beats.back().ibi -= 5;
    return beats;
}

} // namespace KyTest
