#include "kyronaqt.h"

#include "kyronaprivate.h"

#include "kylog.h"
#include "platformglue.h"

#include <cmath>

namespace {

const char kSignature[] = "static bool kyronaQt::validSession(const QVector<Merivo::ibi_t> &, "
                          "const QVector<short> &, int, int, int, QDateTime, uint *)";

constexpr int kMinimumSeconds = 30;
constexpr int kLongestBeatMs = 30000;

} // namespace

bool kyronaQt::validSession(const QVector<Merivo::ibi_t> &beats, const QVector<short> &scores,
                            int low, int medium, int high, QDateTime start, uint *avgHR)
{
    if (beats.size() * kIbiSampleIntervalMs * 0.001 < kMinimumSeconds) {
        Ky::debug() << kSignature << "session rejected because duration less than"
                    << kMinimumSeconds;
        return false;
    }

    int scorePoints = 0;
    for (short score : scores) {
        if (score >= 0)
            ++scorePoints;
    }

    // Sums in 64 bits: a long session of huge intervals must not wrap.
    qint64 total = 0;
    qint64 usableSum = 0;
    int usable = 0;
    for (const Merivo::ibi_t &beat : beats) {
        const qint64 interval = std::isfinite(beat.ibi) ? qint64(std::trunc(beat.ibi)) : 0;
        total += interval;
        if (!beat.isValid())
            continue;
        if (interval > kLongestBeatMs) {
            Ky::warn() << kSignature << "Invalid ibi value" << interval;
            continue;
        }
        usableSum += interval;
        ++usable;
    }

    const double mean = usableSum > 0 ? usable * 60000.0 / double(usableSum) : 0.0;
    if (avgHR)
        *avgHR = mean > 0 && mean < 4294967295.0 ? uint(mean) : 0u;

    // A total of 0 (or less, from negative intervals) has no heart rate; it
    // is given one outside every plausible range instead of a division by 0.
    int heartRate = -1;
    if (total > 0) {
        const double rate = beats.size() * 60000.0 / double(total);
        heartRate = rate < 2147483647.0 ? int(rate) : 2147483647;
    }
    return kyronaPrivate::validSession(heartRate, low, medium, high, start, usable, scorePoints);
}

void kyronaQt::getLocation(float *latitude, float *longitude, QWidget *parent)
{
    ::getLocation(latitude, longitude, parent);
}
