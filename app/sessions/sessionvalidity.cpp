/*
 * Judges a recorded session in steps and logs the reason for a refusal. Both forms of
 * validSession() ask longEnough() first and then go through decide(), one after summing the beats
 * itself, the other with the sums its caller brings. decide() turns the sums into a heart rate and
 * counts the scores; acceptable() tests these numbers and stops at the first rule that fails.
 */
#include "sessionvalidity.h"

#include "kylog.h"

namespace SessionValidity {

namespace {

// The log names the checks as the shell's entry points, where every caller
// used to reach them.
const char kSignature[] = "static bool kyronaQt::validSession(const QVector<Merivo::ibi_t> &, "
                          "const QVector<short> &, int, int, int, QDateTime, uint *)";
const char kRulesSignature[] =
    "static bool kyronaPrivate::validSession(int, int, int, int, QDateTime, int, int)";

constexpr int kMinimumSeconds = 30;
constexpr int kLowestHeartRate = 37;
constexpr int kHighestHeartRate = 1000;
constexpr int kFirstYear = 2000;
// The three shares are whole numbers, so rounding may move their sum off 100: 33 + 33 + 33 is 99
// and passes.
constexpr int kLowestShareSum = 98;
constexpr int kHighestShareSum = 102;

bool longEnough(int beats)
{
    // The length comes from the number of beats on the 500 ms grid, not from their intervals: 60
    // beats make 30 s and pass, 59 make 29.5 s and fail.
    if (beats * kIbiSampleIntervalMs * 0.001 < kMinimumSeconds) {
        Ky::debug() << kSignature << "session rejected because duration less than"
                    << kMinimumSeconds;
        return false;
    }
    return true;
}

bool decide(const BeatSums &sums, const QVector<short> &scores, int low, int medium, int high,
            const QDateTime &start, uint *avgHR)
{
    int scorePoints = 0;
    // Negative scores do not count as data points.
    for (short score : scores) {
        if (score >= 0)
            ++scorePoints;
    }

    // 60 usable beats that sum to 50000 ms give 60 * 60000 / 50000 = 72 beats per minute.
    const double mean = sums.usableSum > 0 ? sums.usable * 60000.0 / double(sums.usableSum) : 0.0;
    if (avgHR)
        *avgHR = mean > 0 && mean < 4294967295.0 ? uint(mean) : 0u;

    // A total of 0 (or less, from negative intervals) has no heart rate; it
    // is given one outside every plausible range instead of a division by 0.
    int heartRate = -1;
    // This rate covers all beats, usable or not, while avgHR above covers the usable ones; the two
    // can differ. The rules test this one, and its default of -1 fails their lower limit.
    if (sums.total > 0) {
        const double rate = sums.count * 60000.0 / double(sums.total);
        heartRate = rate < 2147483647.0 ? int(rate) : 2147483647;
    }
    return acceptable(heartRate, low, medium, high, start, sums.usable, scorePoints);
}

} // namespace

bool validSession(const QVector<Merivo::ibi_t> &beats, const QVector<short> &scores, int low,
                  int medium, int high, QDateTime start, uint *avgHR)
{
    if (!longEnough(beats.size()))
        return false;
    // Sums in 64 bits: a long session of huge intervals must not wrap.
    BeatSums sums;
    for (const Merivo::ibi_t &beat : beats) {
        // A beat warned about here still counts in sums.count and sums.total, so it still affects
        // the rate that is tested.
        if (addToSums(sums, beat)) {
            Ky::warn() << kSignature << "Invalid ibi value"
                       << (std::isfinite(beat.ibi) ? qint64(std::trunc(beat.ibi)) : 0);
        }
    }
    return decide(sums, scores, low, medium, high, start, avgHR);
}

bool validSession(const BeatSums &sums, const QVector<short> &scores, int low, int medium, int high,
                  QDateTime start, uint *avgHR)
{
    // A session that is too short stops at the left side, and avgHR then keeps what the caller had
    // in it.
    return longEnough(sums.count) && decide(sums, scores, low, medium, high, start, avgHR);
}

bool acceptable(int heartRate, int low, int medium, int high, QDateTime start, int usableBeats,
                int scorePoints)
{
    if (scorePoints < 2) {
        Ky::debug() << kRulesSignature << "session rejected because less than 2 score data points";
        return false;
    }
    if (usableBeats == 0) {
        Ky::debug() << kRulesSignature << "session rejected because no IBI data";
        return false;
    }
    if (heartRate < kLowestHeartRate || heartRate > kHighestHeartRate) {
        Ky::debug() << kRulesSignature << "session rejected because hrt invalid:" << heartRate;
        return false;
    }
    // An invalid date has the year 0 in Qt and is refused here as well.
    if (start.date().year() < kFirstYear) {
        Ky::debug() << kRulesSignature << "session rejected.  Invalid date" << start;
        return false;
    }
    const qint64 sum = qint64(low) + medium + high;
    if (sum < kLowestShareSum || sum > kHighestShareSum) {
        Ky::debug() << kRulesSignature << "session rejected.  invalid data: " << low << medium
                    << high;
        return false;
    }
    return true;
}

} // namespace SessionValidity
