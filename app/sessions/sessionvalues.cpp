/*
 * Turns reals and database values into integers, holding them at the limits of the target type.
 * Two templates do the work, truncated() for reals and columnNumber() for variants, and the
 * exported functions choose the width.
 */
#include "sessionvalues.h"

#include "numbers.h"

#include <cmath>
#include <limits>

namespace SessionStore {

namespace {

template <typename Int>
Int truncated(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double t = std::trunc(value);
    // The upper limit as a double rounds up to 2^63 for 64-bit ints, so the
    // comparison has to be >=.
    if (t >= static_cast<double>(std::numeric_limits<Int>::max()))
        return std::numeric_limits<Int>::max();
    // The lower limit is a power of two and exact as a double, so it needs no such care.
    if (t <= static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    return static_cast<Int>(t);
}

template <typename Int>
Int columnNumber(const QVariant &value)
{
    // Integers stay integers: a double would lose digits beyond 2^53.
    switch (value.userType()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool: {
        const qlonglong v = value.toLongLong();
        if (v > std::numeric_limits<Int>::max())
            return std::numeric_limits<Int>::max();
        if (v < std::numeric_limits<Int>::min())
            return std::numeric_limits<Int>::min();
        return static_cast<Int>(v);
    }
    // Has its own case because a value above 2^63 - 1 would turn negative as a qlonglong.
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        return v > qulonglong(std::numeric_limits<Int>::max()) ? std::numeric_limits<Int>::max()
                                                               : static_cast<Int>(v);
    }
    default:
        break;
    }
    bool ok = false;
    // Reals and texts meet here: 12.9 and "12.9" both give 12.
    const double d = value.toDouble(&ok);
    return ok ? truncated<Int>(d) : 0;
}

} // namespace

int truncatedInt(double value)
{
    return truncated<int>(value);
}

int columnInt(const QVariant &value)
{
    return columnNumber<int>(value);
}

qint64 columnInt64(const QVariant &value)
{
    return columnNumber<qint64>(value);
}

qint64 timeSpan(qint64 from, qint64 to)
{
    // The arguments change places: from 100 to 160 is 160 - 100 = 60.
    return Ky::difference(to, from);
}

} // namespace SessionStore
