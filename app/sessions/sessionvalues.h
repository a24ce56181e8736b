#pragma once

#include <QVariant>

#include <QtGlobal>

// Value rules shared by the codecs and the loader of the Session table.
namespace SessionStore {

// Truncation toward zero to a 32-bit int. Values from files may be anything:
// what is not finite gives 0 and what lies outside the int range is clamped,
// never an undefined conversion.
int truncatedInt(double value);
// The same for the values that need no clamping, done in place: the sample
// series of a session are written through it element by element.
inline int truncatedIntInline(double value)
{
    // NaN fails both comparisons and takes the full rules.
    if (value > -2147483648.0 && value < 2147483648.0)
        return static_cast<int>(value);
    return truncatedInt(value);
}

// Column values read as numbers: an integer as it is, a real truncated toward
// zero, a text parsed as a number; anything else (NULL, garbage) gives 0.
int columnInt(const QVariant &value);
qint64 columnInt64(const QVariant &value);

// `to` - `from` for two times read from a file, held at qint64's range where
// the difference would overflow.
qint64 timeSpan(qint64 from, qint64 to);

} // namespace SessionStore
