/*
 * Appends JSON members and array elements to a caller's string, and turns parsed values back into
 * Qt types. The writer keeps no state beside the string: its last character decides whether a
 * comma is due, so the opening bracket must be appended first with nothing after it. Reading and
 * writing share one test for the names whose strings are percent-encoded. The readers fall back on
 * a value's text form where it is not a number, to convert it or to see whether it is empty.
 */
#include "json.h"

#include <QDebug>
#include <QUrl>

#include <charconv>
#include <cmath>
#include <limits>

const QChar JSON::kQuote = QLatin1Char('"');
const QChar JSON::kColon = QLatin1Char(':');
const QChar JSON::kLeftBracket = QLatin1Char('[');
const QChar JSON::kRightBracket = QLatin1Char(']');

namespace {

// The match is exact, case included. A name added here changes the writer and getScriptValue
// together, which keeps the two directions in step.
bool isEncodedKey(const QString &key)
{
    return key == QLatin1String("Statistics") || key == QLatin1String("Tags");
}

QString quotedString(const QString &key, const QString &value)
{
    // Percent-encoding leaves only unreserved ASCII characters and percent signs, so this branch
    // needs no JSON escapes.
    if (isEncodedKey(key))
        return QLatin1Char('"') + QString::fromLatin1(value.toUtf8().toPercentEncoding()) +
               QLatin1Char('"');
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            // A raw control character would make the text unreadable for
            // any JSON parser, the service's included.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

void appendInteger(QString *text, qint64 value)
{
    // The longest qint64, with its minus sign, takes 20 characters, so the conversion cannot run
    // out of room.
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    text->append(QLatin1String(digits, int(end.ptr - digits)));
}

// Whole numbers below a million, the beat intervals among them, read the
// same in the integer form, which is far cheaper than the shortest double
// form; minus zero keeps its sign through the general path.
bool isSmallWhole(double value)
{
    // The range tests must come before the cast, since converting a NaN or an oversized double to
    // qint64 is undefined. The bound also matches the six-digit form: 999999 reads the same both
    // ways, while 1000000 becomes 1e+06.
    return value > -1e6 && value < 1e6 && value != 0.0 && value == double(qint64(value));
}

void appendNumber(QString *text, double value)
{
    // Six digits hide the tail left by widening a float: 0.1f turns into 0.10000000149 and is
    // still written as 0.1.
    if (isSmallWhole(value))
        appendInteger(text, qint64(value));
    else
        *text += QString::number(value, 'g', 6);
}

} // namespace

QString *JSON::addElement(QString *text, const QString &key, const QString &value, int intValue,
                          float floatValue, unsigned long unsignedValue, long longValue, bool)
{
    if (!text->endsWith(QLatin1Char('{')))
        *text += QLatin1Char(',');
    *text += QLatin1String("\n\t");
    *text += QLatin1Char('"') + key + QLatin1String("\":");
    // The order of the tests is the precedence of the slots. A number equal to its own marker
    // cannot be written and falls through; with no slot filled the string is used, so a NaN given
    // to the float overload comes out as an empty quoted string.
    if (intValue != kNoInt)
        *text += QString::number(intValue);
    else if (std::isfinite(floatValue) && floatValue != kNoFloat)
        // An infinity has no JSON form: like a NaN it leaves the slot empty.
        appendNumber(text, double(floatValue));
    else if (unsignedValue != kNoUnsigned)
        *text += QString::number(unsignedValue);
    else if (longValue != kNoLong)
        *text += QString::number(longValue);
    else
        *text += quotedString(key, value);
    return text;
}

QString *JSON::addElement(QString *text, const QString &key, int value)
{
    return addElement(text, key, QString(), value);
}

QString *JSON::addElement(QString *text, const QString &key, float value)
{
    return addElement(text, key, QString(), kNoInt, value);
}

QString *JSON::addElement(QString *text, const QString &key, long value)
{
    return addElement(text, key, QString(), kNoInt, kNoFloat, kNoUnsigned, value);
}

QString *JSON::addArrayValue(QString *text, double value)
{
    // Only a trailing bracket suppresses the comma. An empty string gets one too, and testing for
    // it first keeps at() within range.
    if (text->isEmpty() || text->at(text->size() - 1) != kLeftBracket)
        *text += QLatin1Char(',');
    // No JSON reader takes "inf" or "nan".
    if (std::isfinite(value))
        appendNumber(text, value);
    else
        *text += QLatin1String("null");
    return text;
}

QString *JSON::addArrayValue(QString *text, int value)
{
    if (text->isEmpty() || text->at(text->size() - 1) != kLeftBracket)
        *text += QLatin1Char(',');
    // The bound itself passes: -2000000 is written unchanged, -2000001 as -1.
    appendInteger(text, value < -2000000 ? -1 : value);
    return text;
}

QString JSON::number(double value)
{
    if (isSmallWhole(value))
        return QString::number(qint64(value));
    return QString::number(value, 'g', 6);
}

QString JSON::indent(const QString &text)
{
    QString out;
    appendIndented(&out, text);
    return out;
}

void JSON::appendIndented(QString *out, const QString &text)
{
    // Whole lines at a time: a record holds few line feeds and long lines.
    out->reserve(out->size() + text.size() + text.count(QLatin1Char('\n')));
    int from = 0;
    for (int at = text.indexOf(QLatin1Char('\n')); at >= 0;
         at = text.indexOf(QLatin1Char('\n'), from)) {
        // The piece includes its line feed, so the tab opens the next line, even an empty last
        // one.
        out->append(text.constData() + from, at + 1 - from);
        *out += QLatin1Char('\t');
        from = at + 1;
    }
    out->append(text.constData() + from, text.size() - from);
}

QVariant JSON::getScriptValue(const JsonValue &object, const QString &name, bool *ok)
{
    const JsonValue value = object.property(name);
    if (ok)
        *ok = value.isValid();
    if (!value.isValid()) {
        qWarning().noquote() << QStringLiteral("Internal error:  invalid property")
                             << '"' + name + '"';
        return QVariant();
    }
    if (!value.isString())
        return value.toVariant();
    QString text = value.toString();
    // Decoding works on UTF-8 bytes, so a character that was written as several percent codes
    // comes back whole.
    if (isEncodedKey(name))
        text = QUrl::fromPercentEncoding(text.toUtf8());
    if (text.isEmpty())
        return QVariant(QString());
    return QVariant(text);
}

double JSON::toInteger(const JsonValue &value)
{
    double number = 0;
    switch (value.type()) {
    case JsonValue::Number:
        number = value.toNumber();
        break;
    case JsonValue::Bool:
        number = value.toBool() ? 1 : 0;
        break;
    case JsonValue::String:
    case JsonValue::Array: {
        // An array counts through its joined text: [5] gives 5, while [1,2] reads "1,2", is no
        // number and gives 0.
        const QString text = value.textForm().trimmed();
        bool ok = false;
        number = text.toDouble(&ok);
        // Reached only when the decimal reading failed; "0x1F" gives 31.
        if (!ok && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            number = double(text.midRef(2).toLongLong(&ok, 16));
        if (!ok)
            number = 0;
        break;
    }
    default:
        break;
    }
    if (!std::isfinite(number))
        return 0;
    return std::trunc(number);
}

void JSON::getArray(const JsonValue &object, const QString &name, QByteArray &out)
{
    out.clear();
    const JsonValue array = object.property(name);
    if (!array.isArray() && !array.isObject())
        return;
    out.reserve(array.size());
    for (const JsonValue::Member &element : array.members()) {
        // Skipped elements leave no gap, so the result can be shorter than the array and later
        // positions shift down.
        if ((element.second.isString() || element.second.isArray()) &&
            element.second.textForm().isEmpty())
            continue;
        // The remainder keeps the sign of the number, hence the added 256: 300 gives 44 and -1
        // gives 255.
        const double whole = std::fmod(toInteger(element.second), 256.0);
        out.append(char(int(whole < 0 ? whole + 256 : whole)));
    }
}

// Unlike the byte version, this one does not convert text or booleans: "12" becomes 0 here and 12
// there. Empty text is skipped in both.
template <typename T>
void JSON::getArray(const JsonValue &object, const QString &name, QVector<T> *out)
{
    *out = QVector<T>();
    const JsonValue array = object.property(name);
    if (!array.isArray() && !array.isObject())
        return;
    out->reserve(array.size());
    for (const JsonValue::Member &element : array.members()) {
        const JsonValue &value = element.second;
        if ((value.isString() || value.isArray()) && value.textForm().isEmpty())
            continue;
        if (!value.isNumber()) {
            out->append(T(0));
            continue;
        }
        if constexpr (std::is_same_v<T, float>) {
            out->append(float(value.toNumber()));
        } else {
            // The script rule for 32-bit integers: cut toward zero, then
            // modulo 2^32; the element keeps the low 16 bits.
            const double number = value.toNumber();
            // Wrapping first brings the value into the range of quint32, outside which the cast
            // would be undefined. For short, 70000 becomes 4464, and -1 becomes 4294967295, whose
            // low 16 bits are -1 again.
            double whole = std::isfinite(number) ? std::fmod(std::trunc(number), 4294967296.0) : 0;
            if (whole < 0)
                whole += 4294967296.0;
            out->append(T(quint16(quint32(whole) & 0xFFFFu)));
        }
    }
}

// The template's body is in this file, so a further element type needs a line here and its extern
// twin in the header.
template void JSON::getArray<short>(const JsonValue &, const QString &, QVector<short> *);
template void JSON::getArray<float>(const JsonValue &, const QString &, QVector<float> *);
