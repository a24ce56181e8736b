#pragma once

// Beat streams generated for tests and benchmarks of the coherence road.
// Header-only and free of Qt so that benchmarks can share it.

#include "coherence/coherencetypes.h"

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

} // namespace KyTest
