#pragma once

#include <QVariant>

#include <QtGlobal>

// Value rules shared by the codecs and the loader of the Session table.
namespace SessionStore {

// Truncation toward zero to a 32-bit int. Values from files may be anything:
// what is not finite gives 0 and what lies outside the int range is clamped,
// never an undefined conversion.
int truncatedInt(double value);

// Column values read as numbers: an integer as it is, a real truncated toward
// zero, a text parsed as a number; anything else (NULL, garbage) gives 0.
int columnInt(const QVariant &value);
qint64 columnInt64(const QVariant &value);

// `to` - `from` for two times read from a file, held at qint64's range where
// the difference would overflow.
qint64 timeSpan(qint64 from, qint64 to);

} // namespace SessionStore
