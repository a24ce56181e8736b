#pragma once

// Conversions of measured values from outside (device reports, stored
// records) into integers. A damaged or hostile value must not reach a
// float-to-int conversion that the language leaves undefined.

#include <climits>
#include <cmath>

namespace CCoreSpace {

// `value` truncated toward zero, held at int's range; NaN gives 0.
template <typename Float>
int truncatedInt(Float value)
{
    if (std::isnan(value))
        return 0;
    // Both bounds are exact in float and double: 2^31 and -2^31.
    if (value >= Float(2147483648.0))
        return INT_MAX;
    if (value <= Float(-2147483648.0))
        return INT_MIN;
    return int(value);
}

} // namespace CCoreSpace
