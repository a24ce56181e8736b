/*
 * Turns the beats of one recording into a curve on the report page. The constructor fixes the rate
 * range, the plot rectangle and the pixel scales, and painting then only reads them. paintEvent()
 * draws both legends first and the curve over them, asking the subclass through ibiToY() how high
 * a beat lies. The base drawVerticalLegend() fills middle, labelX and tickX, so an override has to
 * call it before it places its own labels.
 */
#include "printreportgraph.h"

#include "assessmentrecord.h"
#include "formatting.h"
#include "highdpi.h"
#include "onesession.h"
#include "report.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace KyAssess {

namespace {

double k(double pixels)
{
    return double(KyHiDPI(pixels));
}

const QColor kLegend(QStringLiteral("#414141"));

void legendFont(QPainter &painter)
{
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(kLegend);
}

QString label(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

PrintReportGraph::PrintReportGraph(Report *owner)
    : QWidget(&owner->page)
    , report(owner)
    , session(&owner->session)
{
    setObjectName(QStringLiteral("PrintReportGraph"));
    // The range covers at least 40 to 120 BPM and widens for a recording that goes beyond, so top
    // - bottom is 80 or more and can divide below.
    top = std::max(session->maxBpm, 120);
    bottom = std::min(session->minBpm, 40);
    // The size comes before the plot, which is cut out of width() and height(). Unscaled, the
    // origin is 70 - 24.5 + 5 = 50.5 and the plot is 650 by 310 pixels at (50, 35).
    resize(KyHiDPI(QSize(770, 380)));
    timeOrigin = k(70 + (0.3 * 70 - 70) / 2 + 5);
    plot = QRectF(int(timeOrigin), k(70) / 2, width() - int(timeOrigin) - k(70),
                  height() - k(35) - k(35));
    pixelsPerBpm = plot.height() / (top - bottom);
    // 300000 ms across 650 pixels gives 2.17 pixels per second. A recording of length 0 gets 0
    // instead of a division by zero.
    pixelsPerSecond = session->lengthMs > 0 ? plot.width() / (session->lengthMs * 0.001) : 0;
}

PrintReportGraph::~PrintReportGraph() = default;

bool PrintReportGraph::isDrawn(const Merivo::ibi_t &beat)
{
    return beat.isValid();
}

void PrintReportGraph::drawVerticalLegend(QPainter &painter)
{
    const PainterState saved = savePainterState(&painter);
    middle = height() / 2.0;
    tickX = plot.x() - k(5);
    legendFont(painter);
    // Turned by -90 degrees, a point (a, b) lands at (b, -a), so the word reads upwards, 12 pixels
    // from the left edge.
    painter.rotate(-90);
    painter.drawText(QPointF(-k(10) - int(middle), k(12)), QStringLiteral("BPM"));
    painter.rotate(90);
    labelX = k(0.3 * 70);
    painter.drawLine(QPointF(plot.x(), plot.y()), QPointF(plot.x(), plot.y() + plot.height()));
    restorePainterState(&painter, saved);
}

void PrintReportGraph::drawBottomLegend(QPainter &painter)
{
    QPen pen = painter.pen();
    pen.setColor(kLegend);
    pen.setWidthF(1);
    painter.setPen(pen);
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    labelX = k(21);
    const double plotBottom = plot.y() + plot.height();
    painter.drawLine(QPointF(plot.x(), plotBottom), QPointF(plot.right(), plotBottom));
    const double lengthMs = session->lengthMs;
    // Aims at five steps: 300000 ms gives 60 s, before rounding with a grain of 10, or 50 for
    // longer recordings. A step of 0 must not reach the loop, which would never end.
    const double step = roundTo(lengthMs * 0.0002, lengthMs > 300000 ? 50 : 10);
    if (step > 0) {
        // The factor 0.98 pulls each label 2% towards the origin: with a 650 pixel plot, the one
        // for the full length starts 13 pixels early.
        for (double t = 0; t * 1000 <= lengthMs; t += step)
            painter.drawText(QPointF(plot.x() + t * 0.98 * pixelsPerSecond, plotBottom + k(10)),
                             label(t));
    }
    painter.drawText(QPointF(width() / 2.0 - k(30), plotBottom + k(20)), tr("Seconds"));
}

void PrintReportGraph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const PainterState saved = savePainterState(&painter);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    drawVerticalLegend(painter);
    drawBottomLegend(painter);
    painter.setPen(QColor(QStringLiteral("#D4D4D4")));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(1, 1, width() - 3, height() - 3);

    const QVector<Merivo::ibi_t> &beats = session->record->beats;
    QPainterPath path;
    double x = timeOrigin;
    for (const Merivo::ibi_t &beat : beats) {
        // Time advances for skipped beats too, so later ones keep their place and a straight line
        // bridges the gap.
        x += beat.ibi * 0.001 * pixelsPerSecond;
        if (!isDrawn(beat))
            continue;
        const QPointF point(x, ibiToY(beat));
        if (path.elementCount() == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    if (path.elementCount() > 0) {
        QPen curve(QColor(QStringLiteral("#8602BB")), KyHiDPI::scaled2());
        curve.setJoinStyle(Qt::RoundJoin);
        painter.setPen(curve);
        painter.drawPath(path);
    }
    restorePainterState(&painter, saved);
}

HrvPrintReportGraph::HrvPrintReportGraph(HrvReport *owner)
    : PrintReportGraph(owner)
{
    setObjectName(QStringLiteral("HrvPrintReportGraph"));
}

double HrvPrintReportGraph::ibiToY(Merivo::ibi_t beat)
{
    // The scale is linear in the interval, not in the rate, with short intervals at the top. For
    // 40 to 120 BPM it runs from 500 to 1500 ms, so a beat of 1000 ms (60 BPM) lies halfway down.
    const double shortest = 60000.0 / top;
    const double longest = 60000.0 / bottom;
    return plot.y() + (beat.ibi - shortest) * plot.height() / (longest - shortest);
}

void HrvPrintReportGraph::drawVerticalLegend(QPainter &painter)
{
    PrintReportGraph::drawVerticalLegend(painter);
    const PainterState saved = savePainterState(&painter);
    legendFont(painter);
    const double right = plot.x() + plot.width();
    // Ticks are 200 ms apart and labelled in BPM on the left and ms on the right: 500 ms is 120
    // BPM, 700 ms is 86, and so on to 1500 ms and 40.
    for (double i = 60000.0 / top; i <= 60000.0 / bottom; i += 200) {
        const double y = ibiToY(Merivo::ibi_t(i, Merivo::ibi_t::kLive, 0));
        painter.drawText(QPointF(labelX, y), label(std::round(60000 / i)));
        painter.drawLine(QPointF(tickX, y), QPointF(plot.x(), y));
        painter.drawText(QPointF(right + k(10), y), label(i));
        painter.drawLine(QPointF(right, y), QPointF(right + k(5), y));
    }
    painter.drawLine(QPointF(right, plot.y()), QPointF(right, plot.y() + plot.height()));
    painter.rotate(-90);
    painter.drawText(QPoint(int(-middle - k(30)), int(right + k(50))), tr("Milliseconds"));
    painter.rotate(90);
    restorePainterState(&painter, saved);
}

OneMinuteDeepPrintReportGraph::OneMinuteDeepPrintReportGraph(OneMinuteDeepReport *owner)
    : PrintReportGraph(owner)
{
    setObjectName(QStringLiteral("OneMinuteDeepPrintReportGraph"));
}

double OneMinuteDeepPrintReportGraph::ibiToY(Merivo::ibi_t beat)
{
    // The rate is cut to a whole number, so 850 ms counts as 70 BPM. An interval near 0 counts as
    // rate 0, which avoids the division.
    const int rate = beat.ibi < 0.1 ? 0 : int(60000 / beat.ibi);
    return plot.y() + plot.height() - (rate - bottom) * pixelsPerBpm;
}

void OneMinuteDeepPrintReportGraph::drawVerticalLegend(QPainter &painter)
{
    PrintReportGraph::drawVerticalLegend(painter);
    const PainterState saved = savePainterState(&painter);
    legendFont(painter);
    const double plotBottom = plot.y() + plot.height();
    painter.drawText(QPointF(labelX, plot.y() + k(2)), QString::number(top));
    // The middle of the widget is also the middle of the plot, as the margins above and below are
    // equal; for 40 to 120 the label is 80.
    painter.drawText(QPointF(labelX, middle + k(2)),
                     QString::number(int(bottom + roundTo((top - bottom) * 0.5, 1))));
    painter.drawText(QPointF(labelX, plotBottom + k(2)), QString::number(bottom));
    for (double y : {plot.y(), middle, plotBottom})
        painter.drawLine(QPointF(tickX, y), QPointF(plot.x(), y));
    restorePainterState(&painter, saved);
}

} // namespace KyAssess
