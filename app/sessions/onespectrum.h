#pragma once

#include <array>

// One stored power spectrum: the time of its score event (seconds from the
// session start) and its 32 integer power bins.
struct OneSpectrum
{
    static constexpr int kBins = 32;

    OneSpectrum(double seconds, const int *power);

    double time = 0;
    std::array<int, kBins> bins{};
};
