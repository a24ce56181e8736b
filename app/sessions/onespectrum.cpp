#include "onespectrum.h"

#include <algorithm>

OneSpectrum::OneSpectrum(double seconds, const int *power)
    : time(seconds)
{
    // A null pointer leaves every bin 0.
    if (power)
        std::copy(power, power + kBins, bins.begin());
}
