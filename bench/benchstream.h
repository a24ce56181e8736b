#pragma once

// The one-hour beat stream that the scoring benchmark and its numpy peer
// both score: about 4,300 beats at 72 beats per minute breathing at 0.1 Hz,
// 7,200 grid points, 716 scores.

#include "../tests/support/syntheticbeats.h"

namespace KyBench {

inline std::vector<Merivo::ibi_t> oneHourStream()
{
    return KyTest::breathingBeats(3600, 837, 80, 0.1);
}

} // namespace KyBench
