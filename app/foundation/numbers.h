#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>

namespace Ky {

// `to` - `from` for two values read from a file or a setting, held at
// qint64's range where the difference would overflow.
inline qint64 difference(qint64 to, qint64 from)
{
    qint64 result = 0;
    if (__builtin_sub_overflow(to, from, &result))
        return to > from ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return result;
}

// Milliseconds for a timer: truncated toward zero and held at int's range;
// not a number gives 0. Intervals come from settings and user records.
inline int timerMilliseconds(double milliseconds)
{
    if (std::isnan(milliseconds))
        return 0;
    if (milliseconds >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (milliseconds <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(milliseconds);
}

} // namespace Ky
