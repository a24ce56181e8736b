/*
 * Prints two session graphs, heart rate and accumulated coherence score, as a series of boxed
 * strips along a time axis. For one strip, a report fills in an Axis and calls drawLayout(), which
 * draws the box, scale and time marks and sets the graph's edges; the curve is then placed against
 * those edges, so the layout has to come first. A shared cursor carries the next point to draw
 * from one strip to the following one. The yPos member moves down the page as parts are drawn and
 * ends at the lower edge of the box.
 */
#include "hrvreport.h"

#include "formatting.h"
#include "hrv.h"
#include "printdocument.h"
#include "sessiondata.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>

#include <cmath>

namespace {

// Pads the minutes to at least two digits: 5 gives 05:00 and 125 gives 125:00.
QString minuteLabel(double seconds)
{
    return QStringLiteral("%1:00").arg(intMinutes(seconds), 2, 10, QLatin1Char('0'));
}

double heartRate(const Merivo::ibi_t &beat)
{
    return beat.ibi >= 0.1 ? 60000.0 / beat.ibi : 0;
}

} // namespace

void TimeAxisReport::drawLayout(const Axis &axis)
{
    const double L = left();
    const double W = width();
    // The title is drawn above the first strip only, and pushes that strip's box down by half a
    // line.
    if (titlePending) {
        titlePending = false;
        printDocument->setFontAndColor(PrintDocument::kGraphTitle);
        painter->drawText(QPointF(int(L), int(yPos)), axis.title);
        yPos += printDocument->currentHeight() / 2;
    }
    boxTop = yPos;
    doDrawBox(QRectF(L, boxTop, W, pt(125)));

    printDocument->setFontAndColor(PrintDocument::kLegend);
    const double lineHeight = printDocument->currentHeight();
    painter->drawText(QPointF(int(textX), int(boxTop + pt(12))), axis.unit);
    graphTop = boxTop + pt(18);
    yPos = graphTop;
    graphX = L + pt(25);

    // Draws one labelled scale value. The number's width is subtracted from its x position so that
    // numbers of different lengths line up on the right, and a third of the line height lowers the
    // baseline to centre the text on its line.
    const auto labelled = [&](double v, double y) {
        const QString number = QString::number(int(v));
        painter->drawText(
            QPointF(int(int(L + pt(5)) - printDocument->currentWidth(number) + textWidthNN()),
                    int(y + lineHeight / 3)),
            number);
        painter->drawLine(QLineF(L + pt(15), y, graphX, y));
        QPen pen = painter->pen();
        // The bottom value gets a solid line as the base of the graph, the others a dotted one.
        // The pen goes back to solid afterwards because the short ticks and time marks use it too.
        pen.setStyle(v == axis.bottom ? Qt::SolidLine : Qt::DotLine);
        painter->setPen(pen);
        painter->drawLine(QLineF(graphX, y, L + W, y));
        pen.setStyle(Qt::SolidLine);
        painter->setPen(pen);
    };
    if (axis.spacing > 0 && axis.step > 0) {
        double y = graphTop;
        // Runs from the top value down. With top 100, bottom 60, step 10 and labelStep 20, the
        // values 100, 80 and 60 are labelled while 90 and 70 get a short tick. The labelStep must
        // not be 0, as it is the divisor of an integer remainder.
        for (double v = axis.top; v >= axis.bottom; v -= axis.step) {
            if (int(v) % axis.labelStep != 0)
                painter->drawLine(QLineF(L + pt(20), y, L + pt(25), y));
            else
                labelled(v, y);
            // Ends up as the height of the last value drawn, which is what the curves use as their
            // base.
            graphBottom = y;
            y += axis.spacing;
        }
        yPos = graphBottom;
    } else {
        // No range to space the values over: the bottom line alone, where
        // a full axis would end.
        graphBottom = graphTop + pt(89);
        labelled(axis.bottom, graphBottom);
        yPos = graphBottom;
    }

    painter->drawLine(
        QLineF(graphX, boxTop + painter->pen().widthF(), graphX, boxTop + pt(125) - pt(9)));
    painter->drawText(QPointF(graphX + pixelsPerSecond + axis.startOffset, yPos + pt(6)),
                      minuteLabel(stripStart));
    // Marks fall every 20 seconds after the strip's start; the start has its own label above, and
    // the end is left out. The whole-minute test is exact, so it can match only when stripStart is
    // itself a multiple of 20 seconds.
    for (double t = stripStart + 20; t < stripEnd; t += 20) {
        const int x = int(graphX + (t - stripStart) * pixelsPerSecond);
        const bool wholeMinute = std::fmod(t, 60.0) == 0;
        if (wholeMinute) {
            painter->drawLine(QLineF(x, yPos, x, yPos + pt(10)));
            if (intMinutes(t) % axis.labelEveryMinutes == 0)
                painter->drawText(QPointF(x + pt(3), yPos + pt(6)), minuteLabel(t));
        } else if (axis.twentySecondTicks) {
            painter->drawLine(QLineF(x, yPos, x, yPos + pt(5)));
        }
    }
}

HRVReport::HRVReport(PrintDocument *printDocument, QPrinter *printer, QPainter *painter,
                     PrintHost *document, double &yPos, SessionId id, SessionData *data)
    : TimeAxisReport(printDocument, printer, painter, document, yPos, id,
                     data ? data->hrv.beats.size() : 0, data)
{
    setObjectName(QStringLiteral("HRV"));
}

// Maps a rate linearly between the graph's edges: on an axis from 60 to 100, a rate of 75 lies
// 25/40, or 0.625, of the way down. The axis must have a range, which the caller checks, and a
// rate outside it gives a point outside the graph.
double HRVReport::beatY(double rate) const
{
    const SessionData::HRV &hrv = sessionData->hrv;
    return graphTop +
           (graphBottom - graphTop) * (hrv.axisHigh - rate) / double(hrv.axisHigh - hrv.axisLow);
}

void HRVReport::drawOneFilmStrip()
{
    const SessionData::HRV &hrv = sessionData->hrv;
    const int range = hrv.axisHigh - hrv.axisLow;
    // Reset per strip, so that doTag() writes its label once in each strip that draws beats with
    // tags enabled.
    tagsLabelDrawn = false;

    Axis axis;
    axis.title = tr("HRV");
    axis.unit = tr("BPM");
    axis.top = hrv.axisHigh;
    axis.bottom = hrv.axisLow;
    axis.startOffset = 1;
    axis.twentySecondTicks = true;
    if (range > 0) {
        BPM<int> step = 0;
        BPM<int> labelStep = 0;
        BPM<int> third = 0;
        HRV::valueRange2Ticks(range, &step, &labelStep, &third);
        // Thins out the ticks when labels are more than three steps apart: a step of 5 with a
        // labelStep of 20 gives 15 < 20, so the step becomes 10.
        if (roundTo(3.0 * step, 1) < labelStep)
            step = int(roundTo(2.0 * step, 1));
        // The intervals share the 89 points left of the 125-point box after 36 for margins. A
        // range of 40 with step 10 gives 4 intervals of 22.25 points. An n of 0 leaves the spacing
        // at 0, and drawLayout() then draws the bottom line alone.
        const int n = int(roundTo(double(range) / step, 1));
        axis.step = step;
        axis.labelStep = labelStep;
        axis.spacing = n > 0 ? (pt(125) - pt(36)) / n : 0;
    }
    drawLayout(axis);

    // An axis without a range has no place for any beat.
    if (range > 0 && hrv.beats.size() >= 2 && cursor < hrv.beats.size()) {
        printDocument->setFontAndColor(PrintDocument::kLineDark);
        // The beat at the cursor is just the starting point; lines are drawn from the next beat
        // on.
        const KyPoint<Merivo::ibi_t> &first = hrv.beats.at(cursor);
        double px = graphX + (first.time - stripStart) * pixelsPerSecond;
        double py = beatY(heartRate(first.value));
        int i = cursor + 1;
        for (; i < hrv.beats.size(); ++i) {
            const KyPoint<Merivo::ibi_t> &beat = hrv.beats.at(i);
            if (beat.time >= stripEnd) {
                // The first beat past this strip becomes the starting point of the next one, so no
                // line joins the two strips.
                cursor = i;
                break;
            }
            if (beat.time < stripStart)
                continue;
            cursor = i;
            const double x = graphX + (beat.time - stripStart) * pixelsPerSecond;
            double y = beatY(heartRate(beat.value));
            // The call may move y to an edge of the graph, and the moved value is where the next
            // line starts.
            doDrawLine(i, px, py, x, &y);
            if (printDocument->options.printTags)
                doTag(beat.time, x);
            px = x;
            py = y;
        }
        // No beat is left, and the check before the loop then keeps later strips from drawing any.
        if (i >= hrv.beats.size())
            cursor = hrv.beats.size();
    }
    yPos = boxTop + pt(125);
}

// Draws the line to one beat and picks its pen. A height beyond the graph or within one point of
// an edge is moved onto that edge, and y1 hands the result back to the caller.
void HRVReport::doDrawLine(int beatIndex, double x0, double y0, double x1, double *y1)
{
    static const QColor artifactColour(255, 96, 84);
    QPen pen = painter->pen();
    bool changed = false;
    const Merivo::ibi_t &beat = sessionData->hrv.beats.at(beatIndex).value;
    // The artifact colour applies to an out-of-range or outlier beat unless its type is kAccepted.
    if ((beat.artifact == Merivo::ibi_t::kOutOfRange || beat.artifact == Merivo::ibi_t::kOutlier) &&
        beat.type != Merivo::ibi_t::kAccepted) {
        pen.setColor(artifactColour);
        painter->setPen(pen);
        changed = true;
    }
    if (!(*y1 - graphTop > pt(1) && graphBottom - *y1 > pt(1))) {
        // The artifact colour wins over the dotted blue of a clipped line, but the height is
        // clipped in both cases.
        if (pen.color() != artifactColour) {
            pen.setColor(QColor(79, 164, 255));
            pen.setStyle(Qt::DotLine);
            painter->setPen(pen);
            changed = true;
        }
        *y1 = *y1 - graphTop <= pt(1) ? graphTop : graphBottom;
    }
    painter->drawLine(QLineF(x0, y0, x1, *y1));
    if (changed)
        printDocument->setFontAndColor(PrintDocument::kLineDark);
}

void HRVReport::doTag(double beatTime, double x)
{
    // Taken before the font and colour change below, so the offset uses the width of the curve's
    // pen.
    const double base = graphBottom - 2 * painter->pen().width();
    printDocument->setFontAndColor(PrintDocument::kLegend);
    if (!tagsLabelDrawn) {
        tagsLabelDrawn = true;
        painter->drawText(QPointF(graphX, base - printDocument->currentHeight() / 2), tr("Tags"));
    }
    if (sessionData->hrv.findTag(beatTime)) {
        const double range = sessionData->hrv.axisHigh - sessionData->hrv.axisLow;
        // The marker's tip sits about a fifth of the range above the base: for a range of 40, g is
        // 8 and the tip is 32/40 of the way down.
        const double g = roundTo(0.2 * range, 1);
        const double tip = graphTop + (graphBottom - graphTop) * (range - g) / range;
        const QPointF corners[3] = {{x - pt(3.125), base}, {x + pt(3.125), base}, {x, tip}};
        painter->setBrush(QColor(255, 255, 60));
        painter->drawPolygon(corners, 3);
        painter->setBrush(Qt::NoBrush);
    }
    // The caller goes on drawing the curve with the current pen, so the line style has to be put
    // back.
    printDocument->setFontAndColor(PrintDocument::kLineDark);
}

ACSReport::ACSReport(PrintDocument *printDocument, QPrinter *printer, QPainter *painter,
                     PrintHost *document, double &yPos, SessionId id, SessionData *data)
    : TimeAxisReport(printDocument, printer, painter, document, yPos, id,
                     data ? data->accumScore.points.size() : 0, data)
{
    setObjectName(QStringLiteral("ACS"));
}

void ACSReport::drawOneFilmStrip()
{
    // Leaves before drawLayout(), so no box or title is printed and yPos does not move.
    if (sessionData->score.pctLow == 100)
        return;
    const SessionData::ACCCUMSCORE &acs = sessionData->accumScore;
    Axis axis;
    axis.title = tr("Accumulated Coherence Score");
    axis.unit = tr("Score");
    axis.top = acs.maxScore;
    axis.bottom = 0;
    axis.startOffset = pt(1);
    axis.labelEveryMinutes = 2;
    if (acs.maxScore > 0 && acs.steps[0] > 0) {
        axis.step = acs.steps[0];
        // Kept at 1 or more because drawLayout() divides by it.
        axis.labelStep = std::max(1, int(acs.steps[1]));
        // One step's share of the 89-point graph height: a step of 25 with a maximum of 100 gives
        // 22.25 points.
        axis.spacing = pt(89) * acs.steps[0] / acs.maxScore;
    }
    drawLayout(axis);

    const QList<KyPoint<int>> &points = acs.points;
    if (acs.maxScore > 0 && points.size() >= 2 && cursor < points.size()) {
        printDocument->setFontAndColor(PrintDocument::kLineDark);
        const auto pointAt = [&](const KyPoint<int> &p) {
            const double x = graphX + (p.time - stripStart) * pixelsPerSecond;
            // A value of -1 is placed on the base line instead of below it. Otherwise, with a
            // maximum of 200, a score of 50 lies 150/200 of the way down.
            const double y = p.value == -1
                                 ? graphBottom
                                 : graphTop + (graphBottom - graphTop) * (acs.maxScore - p.value) /
                                                  double(acs.maxScore);
            return QPointF(x, y);
        };
        // Tied to the graph's edges rather than to the curve, so a given score has the same shade
        // wherever it occurs in the strip.
        QLinearGradient gradient(graphX, graphBottom, graphX, graphTop);
        gradient.setColorAt(0, QColor(150, 150, 150));
        gradient.setColorAt(1, QColor(209, 209, 209));
        // The path follows the curve from the lower left corner and is closed along the base line
        // further down, giving the area to fill.
        QPainterPath path(QPointF(graphX, graphBottom));
        QPointF previous = pointAt(points.at(cursor));
        path.lineTo(previous);
        int i = cursor + 1;
        for (; i < points.size(); ++i) {
            if (points.at(i).time >= stripEnd) {
                cursor = i;
                break;
            }
            if (points.at(i).time < stripStart)
                continue;
            cursor = i;
            const QPointF point = pointAt(points.at(i));
            path.lineTo(point);
            painter->drawLine(QLineF(previous, point));
            previous = point;
        }
        if (i >= points.size())
            cursor = points.size();
        // Drops from the last point drawn, not from the strip's right end, so the fill stops where
        // the data stops.
        path.lineTo(previous.x(), graphBottom);
        path.lineTo(graphX, graphBottom);
        painter->setBrush(gradient);
        painter->drawPath(path);
        painter->setBrush(Qt::NoBrush);
    }
    // The layout left yPos at the time axis; this moves it to the lower edge of the box.
    yPos = boxTop + pt(125);
}
