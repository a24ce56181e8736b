#include "kyronaprivate.h"

#include "kylog.h"

namespace {

const char kSignature[] =
    "static bool kyronaPrivate::validSession(int, int, int, int, QDateTime, int, int)";

constexpr int kLowestHeartRate = 37;
constexpr int kHighestHeartRate = 1000;
constexpr int kFirstYear = 2000;
constexpr int kLowestShareSum = 98;
constexpr int kHighestShareSum = 102;

} // namespace

bool kyronaPrivate::validSession(int heartRate, int low, int medium, int high, QDateTime start,
                                 int usableBeats, int scorePoints)
{
    if (scorePoints < 2) {
        Ky::debug() << kSignature << "session rejected because less than 2 score data points";
        return false;
    }
    if (usableBeats == 0) {
        Ky::debug() << kSignature << "session rejected because no IBI data";
        return false;
    }
    if (heartRate < kLowestHeartRate || heartRate > kHighestHeartRate) {
        Ky::debug() << kSignature << "session rejected because hrt invalid:" << heartRate;
        return false;
    }
    if (start.date().year() < kFirstYear) {
        Ky::debug() << kSignature << "session rejected.  Invalid date" << start;
        return false;
    }
    const qint64 sum = qint64(low) + medium + high;
    if (sum < kLowestShareSum || sum > kHighestShareSum) {
        Ky::debug() << kSignature << "session rejected.  invalid data: " << low << medium << high;
        return false;
    }
    return true;
}
