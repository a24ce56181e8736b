#include "json.h"

#include <cmath>

namespace {

QString quotedString(const QString &key, const QString &value, bool escapeNewlines)
{
    if (key == QLatin1String("Statistics") || key == QLatin1String("Tags"))
        return QLatin1Char('"') + QString::fromLatin1(value.toUtf8().toPercentEncoding()) +
               QLatin1Char('"');
    const bool newlines = escapeNewlines && key != QLatin1String("Email");
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('"'))
            out += QLatin1String("\\\"");
        else if (c == QLatin1Char('\n') && newlines)
            out += QLatin1String("\\n");
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace

QString *JSON::addElement(QString *text, const QString &key, const QString &value, int intValue,
                          float floatValue, unsigned long unsignedValue, long longValue,
                          bool escapeNewlines)
{
    if (!text->endsWith(QLatin1Char('{')))
        *text += QLatin1Char(',');
    *text += QLatin1String("\n\t");
    *text += QLatin1Char('"') + key + QLatin1String("\":");
    if (intValue != kNoInt)
        *text += QString::number(intValue);
    else if (!std::isnan(floatValue) && floatValue != kNoFloat)
        *text += QString::number(double(floatValue), 'g', 6);
    else if (unsignedValue != kNoUnsigned)
        *text += QString::number(unsignedValue);
    else if (longValue != kNoLong)
        *text += QString::number(longValue);
    else
        *text += quotedString(key, value, escapeNewlines);
    return text;
}
