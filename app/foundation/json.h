#pragma once

#include <QString>

// Writes JSON text by appending to a caller's string. The writer builds no
// tree: the caller opens and closes objects itself, and the text is exactly
// what the calls append, in their order.
class JSON
{
public:
    // A numeric slot that holds its marker is empty. The float marker is the
    // float nearest to the integer one; a NaN counts as empty too.
    static constexpr int kNoInt = int(0xDEADFEED);
    static constexpr float kNoFloat = -559022336.0f;
    static constexpr unsigned long kNoUnsigned = 0xFFFFFFFFDEADFEEDul;
    static constexpr long kNoLong = long(int(0xDEADFEED));

    // Appends one member: a comma unless the text ends in "{", a line feed
    // and a tab, then "key": and the first filled slot (integer, float,
    // unsigned, long), else the string value in double quotes. String values
    // escape backslashes and double quotes; with escapeNewlines each line
    // feed becomes \n, except under "Email". Values under "Statistics" and
    // "Tags" are percent-encoded UTF-8 instead. Returns text.
    static QString *addElement(QString *text, const QString &key, const QString &value,
                               int intValue = kNoInt, float floatValue = kNoFloat,
                               unsigned long unsignedValue = kNoUnsigned, long longValue = kNoLong,
                               bool escapeNewlines = true);
};
