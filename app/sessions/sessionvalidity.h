#pragma once

#include "coherence/coherencetypes.h"

#include <QDateTime>
#include <QVector>

#include <cmath>

// Whether a recorded session is worth keeping: long enough, with scores,
// beats, a plausible heart rate, a real date and level shares that add up.
// The store, the legacy conversion and the shell all decide by these rules.
namespace SessionValidity {

// The grid step of resampled beats, in milliseconds.
constexpr double kIbiSampleIntervalMs = 500.0;

// What validSession reads of the beats: their number, the sum of their
// intervals in whole milliseconds, and the sum and number of the usable
// ones of at most kLongestBeatMs.
struct BeatSums
{
    int count = 0;
    qint64 total = 0;
    qint64 usableSum = 0;
    int usable = 0;
};
constexpr qint64 kLongestBeatMs = 30000;

// Adds one beat; true when it is usable but longer than kLongestBeatMs,
// which leaves it out of the usable sums (validSession warns about it).
inline bool addToSums(BeatSums &sums, const Merivo::ibi_t &beat)
{
    const qint64 interval = std::isfinite(beat.ibi) ? qint64(std::trunc(beat.ibi)) : 0;
    ++sums.count;
    sums.total += interval;
    if (!beat.isValid())
        return false;
    if (interval > kLongestBeatMs)
        return true;
    sums.usableSum += interval;
    ++sums.usable;
    return false;
}

// True when the session is valid. Unless it is shorter than 30 s, the mean
// heart rate of the usable beats is written to avgHR whatever the answer.
bool validSession(const QVector<Merivo::ibi_t> &beats, const QVector<short> &scores, int low,
                  int medium, int high, QDateTime start, uint *avgHR);

// The same for a caller that summed the beats already, none of them usable
// and too long.
bool validSession(const BeatSums &sums, const QVector<short> &scores, int low, int medium, int high,
                  QDateTime start, uint *avgHR);

// The rules on what the two above worked out of the beats and scores.
bool acceptable(int heartRate, int low, int medium, int high, QDateTime start, int usableBeats,
                int scorePoints);

} // namespace SessionValidity
