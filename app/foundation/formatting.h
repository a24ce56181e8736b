#pragma once

#include <QBrush>
#include <QFont>
#include <QPen>
#include <QString>

#include <tuple>

class QPainter;

// Small helpers shared by graphs, reports and forms.

// The default locale's long date format without the weekday.
QString qtDateFormat();
// The order of month, day and year in qtDateFormat(), as words
// ("Month/Day/Year").
QString dateFormatString();
// The same two for a given long format, so they can be checked for any locale.
QString dateFormatWithoutWeekday(const QString &longFormat);
QString dateOrderWords(const QString &format);

// Whole minutes and the remaining seconds of a duration, both truncated
// toward zero (125.7 s gives 2 and 5).
int intMinutes(double seconds);
int modSeconds(double seconds);

// Rounds a value to a multiple of `step`: up for positive steps, toward zero
// for negative ones. `step` must not be 0.
int roundTo(int value, int step);
double roundTo(double value, int step);

using PainterState = std::tuple<QFont, QPen, QBrush>;
PainterState savePainterState(QPainter *painter);
void restorePainterState(QPainter *painter, const PainterState &state);
