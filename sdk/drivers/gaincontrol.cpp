/*
 * Turns measured amplitudes into votes and their sum into a power level, which leaves the default
 * only at 3, -3 or beyond.
 */
#include "drivers/gaincontrol.h"

namespace CCoreSpace {
namespace GainControl {

int vote(int amplitude, int lowerBound, int upperBound)
{
    if (amplitude <= lowerBound)
        return 1;
    if (amplitude >= upperBound)
        return -1;
    return 0;
}

int levelForVotes(int voteSum)
{
    if (voteSum > 2)
        return highestLevel;
    if (voteSum <= -3)
        return lowestLevel;
    return defaultLevel;
}

} // namespace GainControl
} // namespace CCoreSpace
