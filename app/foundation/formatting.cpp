#include "formatting.h"

#include <QLocale>
#include <QPainter>

#include <cmath>
#include <cstdlib>

QString dateFormatWithoutWeekday(const QString &longFormat)
{
    QString format = longFormat;
    format.remove(QStringLiteral("dddd,"));
    format.remove(QStringLiteral("dddd"));
    return format;
}

QString qtDateFormat()
{
    return dateFormatWithoutWeekday(QLocale().dateFormat(QLocale::LongFormat));
}

QString dateOrderWords(const QString &format)
{
    QString text = format;
    auto markFirst = [&text](QChar letter, QChar marker) {
        const int at = text.indexOf(letter, 0, Qt::CaseInsensitive);
        if (at >= 0)
            text[at] = marker;
    };
    markFirst(QLatin1Char('M'), QLatin1Char('1'));
    markFirst(QLatin1Char('D'), QLatin1Char('2'));
    markFirst(QLatin1Char('Y'), QLatin1Char('3'));
    for (QChar letter : {QLatin1Char('m'), QLatin1Char('d'), QLatin1Char('y')})
        text.remove(letter, Qt::CaseInsensitive);
    text.replace(QLatin1Char('1'), QStringLiteral("Month"));
    text.replace(QLatin1Char('3'), QStringLiteral("Year"));
    text.replace(QLatin1Char('2'), QStringLiteral("Day"));
    return text;
}

QString dateFormatString()
{
    return dateOrderWords(qtDateFormat());
}

int intMinutes(double seconds)
{
    return static_cast<int>(seconds) / 60;
}

int modSeconds(double seconds)
{
    return static_cast<int>(seconds) % 60;
}

namespace {

// Steps 2 and 3 of the rounding: lift by 0.99 of a positive step, then cut
// back to a multiple of |step| (C++'s % keeps the sign of the dividend).
int liftAndCut(double value, int step)
{
    const double lifted = step >= 0 ? value + 0.99 * step : value;
    const int c = static_cast<int>(lifted);
    return c - c % std::abs(step);
}

} // namespace

// A step of 0 is never passed; it leaves the value as it is rather than
// dividing by zero.
int roundTo(int value, int step)
{
    if (step == 0 || value % step == 0)
        return value;
    return liftAndCut(value, step);
}

double roundTo(double value, int step)
{
    if (step == 0)
        return value;
    const int whole = static_cast<int>(value);
    if (value - whole < 0.001 && whole % step == 0)
        return value;
    return liftAndCut(value, step);
}

PainterState savePainterState(QPainter *painter)
{
    return {painter->font(), painter->pen(), painter->brush()};
}

void restorePainterState(QPainter *painter, const PainterState &state)
{
    painter->setFont(std::get<0>(state));
    painter->setPen(std::get<1>(state));
    painter->setBrush(std::get<2>(state));
}
