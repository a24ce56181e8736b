#pragma once

#include <QtGlobal>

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

} // namespace Ky
