#pragma once

#include "jsonvalue.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QVariant>
#include <QVector>

// Writes JSON text by appending to a caller's string, and reads members of
// a parsed reply. The writer builds no tree: the caller opens and closes
// objects and arrays itself, and the text is exactly what the calls append,
// in their order.
class JSON
{
public:
    // A numeric slot that holds its marker is empty. The float marker is the
    // float nearest to the integer one; a NaN or an infinity counts as empty
    // too.
    static constexpr int kNoInt = int(0xDEADFEED);
    static constexpr float kNoFloat = -559022336.0f;
    static constexpr unsigned long kNoUnsigned = 0xFFFFFFFFDEADFEEDul;
    static constexpr long kNoLong = long(int(0xDEADFEED));

    static const QChar kQuote;
    static const QChar kColon;
    static const QChar kLeftBracket;
    static const QChar kRightBracket;

    // Appends one member: a comma unless the text ends in "{", a line feed
    // and a tab, then "key": and the first filled slot (integer, float,
    // unsigned, long), else the string value in double quotes. String values
    // escape backslashes, double quotes and every control character, so the
    // text is always valid JSON; a line feed becomes \n. Values under
    // "Statistics" and "Tags" are percent-encoded UTF-8 instead. Returns
    // text.
    static QString *addElement(QString *text, const QString &key, const QString &value,
                               int intValue = kNoInt, float floatValue = kNoFloat,
                               unsigned long unsignedValue = kNoUnsigned, long longValue = kNoLong,
                               bool escapeNewlines = true);
    static QString *addElement(QString *text, const QString &key, int value);
    static QString *addElement(QString *text, const QString &key, float value);
    static QString *addElement(QString *text, const QString &key, long value);

    // One array element: a comma unless the text ends in "[", then the value.
    // Integers below -2000000 are written as -1; a double that is not finite
    // as null.
    static QString *addArrayValue(QString *text, double value);
    static QString *addArrayValue(QString *text, int value);

    // QString::number(value, 'g', 6), the form every real takes here.
    static QString number(double value);

    // A copy with a tab after every line feed.
    static QString indent(const QString &text);
    // Appends `text` to `out` as `indent` gives it.
    static void appendIndented(QString *out, const QString &text);

    // The member `name` of an object. Strings come back as text (an empty one
    // as a null string); the values of "Tags" and "Statistics", which the
    // writer percent-encodes, are decoded. Other kinds come back as the
    // parser gives them. A missing member clears ok, logs a warning and
    // gives an invalid value.
    static QVariant getScriptValue(const JsonValue &object, const QString &name, bool *ok);

    // An array member as bytes: each element's integer value, low 8 bits.
    // Elements whose text is empty are skipped; a missing member is empty.
    static void getArray(const JsonValue &object, const QString &name, QByteArray &out);
    // An array member as 16-bit integers (numbers cut toward zero, low 16
    // bits) or floats; elements that are not numbers count as 0.
    template <typename T>
    static void getArray(const JsonValue &object, const QString &name, QVector<T> *out);

    // The number a value stands for, by the script rule for integers:
    // numbers cut toward zero, numeric text as its number, true as 1, anything
    // else 0.
    static double toInteger(const JsonValue &value);
};

extern template void JSON::getArray<short>(const JsonValue &, const QString &, QVector<short> *);
extern template void JSON::getArray<float>(const JsonValue &, const QString &, QVector<float> *);
