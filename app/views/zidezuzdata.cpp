/*
 * Works out the value range and pixel scale of a small graph, and the tick ring that sums up a
 * session's scores. A range comes in one go from the stored session or grows score by score, with
 * floor and ceiling carrying the coherence range from one score to the next. Drawing code reads
 * top, bottom and pixelsPerVal together, so a change of range has to renew the scale too.
 */
#include "zidezuzdata.h"

#include "primarytable.h"
#include "sessiondata.h"

#include <algorithm>
#include <cmath>

namespace {

float roundHalfUp(float v)
{
    return std::floor(v + 0.5f);
}

} // namespace

void GraphData::setPixelsPerSecond(float width)
{
    pixelsPerSecond = width * 0.011111111f;
}

void GraphData::resetPixelsPerVal()
{
    // An empty or inverted range keeps the former scale, which avoids a division by zero.
    if (top - bottom > 0)
        pixelsPerVal = height / (top - bottom);
}

float GraphData::presetTop(int level)
{
    static const float tops[4] = {1.5f, 2.3f, 4.3f, 6.0f};
    return level >= 1 && level <= 4 ? tops[level - 1] : -1.0f;
}

bool GraphData::resetCotTopBottomWithCS(float cs, bool *changed)
{
    if (changed)
        *changed = false;
    if (cs < top && cs > bottom)
        return false;

    const float cap = presetTop(challenge);
    // Top below bottom marks a range not set yet, as newSession leaves it (0 and 200): the level's
    // preset is taken and `changed` stays false.
    if (cs <= cap && top < bottom) {
        top = ceiling = cap;
        bottom = floor = 0;
        if (cap > 0)
            pixelsPerVal = height / cap;
        return true;
    }

    if (cs > 0.02f && bottom == 0)
        bottom = floor;
    if (cs > top)
        top = std::max(ceiling, cs);
    if (cs < bottom)
        bottom = std::min(floor, cs);

    // Top gains headroom in half steps: 2.4 doubles to 4.8, rounds to 5, and (5 + 1) * 0.5 gives
    // 3.0. Bottom goes to the nearest half.
    top = (roundHalfUp(2 * top) + 1) * 0.5f;
    bottom = roundHalfUp(2 * bottom) * 0.5f;

    if (top >= 2 && !(top < bottom)) {
        if (top == bottom)
            bottom = floor = 0;
        else
            floor = bottom;
        ceiling = top;
    } else {
        top = ceiling = 2;
        bottom = floor = 0;
    }
    if (ceiling - floor > 0)
        pixelsPerVal = height / (ceiling - floor);
    if (changed)
        *changed = true;
    return true;
}

void GraphData::computeCOTRange()
{
    if (!sessionData || sessionData->ratios.isEmpty()) {
        resetCotTopBottomWithCS(0, nullptr);
        return;
    }
    for (const KyPoint<double> &ratio : sessionData->ratios) {
        const double cs = PrimaryTable::Gamification::coherenceScore(ratio.value, false);
        if (cs >= 0.05)
            resetCotTopBottomWithCS(float(cs), nullptr);
    }
}

void GraphData::computeHRVRange()
{
    if (sessionData && !sessionData->ratios.isEmpty()) {
        top = float(sessionData->hrv.axisHigh);
        bottom = float(sessionData->hrv.axisLow);
    } else {
        top = 80;
        bottom = 60;
    }
    resetPixelsPerVal();
}

void EggTimer::reset()
{
    count = 0;
    ticks.fill(-1);
    start = 0;
    emptyTicks = kTicks;
    filledTicks = 0;
}

void EggTimer::incr(float mediumShare, float highShare)
{
    ticks.fill(-1);
    // The ring fills during the first 36 scores. After that it turns one place per score, and at
    // multiples of 36 it loses a tick until 26 are left.
    if (count < kTicks) {
        ++filledTicks;
        --emptyTicks;
        start = 0;
    } else if (count % kTicks == 0 && filledTicks >= 27) {
        --filledTicks;
        ++emptyTicks;
        start = 1;
    } else {
        start = (start + 1) % kTicks;
    }

    // With 5 filled ticks and shares of 0.5 each, medium rounds to 3, high gets the 2 that remain
    // and low gets none.
    const int medium = int(roundHalfUp(mediumShare * float(filledTicks)));
    // Rounding both shares up can ask for more ticks than the arc holds:
    // the high ticks give way.
    const int high = std::min(int(roundHalfUp(highShare * float(filledTicks))),
                              std::max(0, filledTicks - medium));
    const int low = filledTicks - medium - high;
    for (int k = 0; k < filledTicks; ++k) {
        const int level = k < low ? 0 : (k < low + medium ? 1 : 2);
        ticks[size_t((start + k) % kTicks)] = level;
    }
    ++count;
}
