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

} // namespace KyTest
