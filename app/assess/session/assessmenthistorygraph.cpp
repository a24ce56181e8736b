/*
 * Paints the heading and, if the card has results, a value grid with the results as a line of dots
 * over it. paintEvent() collects the values, gets the axis from valueRange() and the column width
 * from columns(), and passes both to drawGrid() before plotting on the same scale. The two methods
 * share a plot area that leaves 30 pixels at the left and 50 at the bottom, so these numbers must
 * change together.
 */
#include "assessmenthistorygraph.h"

#include "assessmentrecord.h"
#include "formatting.h"
#include "highdpi.h"
#include "oneassessment.h"

#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace KyAssess {

namespace {

const QColor kGrey(QStringLiteral("#818181"));
const QColor kPurple(QStringLiteral("#8a2ebc"));

void setPixelSize(QPainter *painter, int size)
{
    QFont font = painter->font();
    font.setPixelSize(KyHiDPI(size));
    painter->setFont(font);
}

QString oneDecimal(double value)
{
    return QString::asprintf("%.1f", value);
}

} // namespace

AssessmentHistoryGraph::AssessmentHistoryGraph(OneAssessment *owner)
    : QWidget(owner)
    , card(owner)
{
    setObjectName(QStringLiteral("AssessmentHistoryGraph"));
}

// The list must not be empty, since both iterators are dereferenced. Results all at 20 end up as
// 25 and 15; all at 0 give 5 and 0, as the bottom is held at 0.
void AssessmentHistoryGraph::valueRange(const QList<double> &mhrrs, double *top, double *bottom)
{
    const auto [low, high] = std::minmax_element(mhrrs.cbegin(), mhrrs.cend());
    *top = roundTo(*high, 5);
    *bottom = roundTo(*low, -5);
    // Equal results on a multiple of 5 would leave no range to scale by.
    if (*top - *bottom <= 0) {
        *top += 5;
        *bottom = std::max(0.0, *bottom - 5);
    }
}

void AssessmentHistoryGraph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const PainterState saved = savePainterState(&painter);
    painter.setPen(kGrey);
    setPixelSize(&painter, 12);
    const double textX = 30 + KyHiDPI::scaled4();
    painter.drawText(QPointF(textX, KyHiDPI(14)), tr("MHRR"));
    painter.drawText(QPointF(textX, KyHiDPI(28)), tr("History (BPM)"));
    restorePainterState(&painter, saved);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    const QList<AssessmentItem> *items = card ? card->history() : nullptr;
    // Without results just the heading shows; this return also keeps an empty list from
    // valueRange().
    if (!items || items->isEmpty())
        return;
    const int n = items->size();
    QList<double> mhrrs;
    for (const AssessmentItem &item : *items)
        mhrrs.append(item.mhrr);
    double top = 0;
    double bottom = 0;
    valueRange(mhrrs, &top, &bottom);
    const double range = top - bottom;
    // With 5 results there are 8 columns, so a width of 350 gives steps of 320 / 8 = 40; 8 results
    // already take 16 columns.
    const double step = double(width() - 30) / columns(n);
    drawGrid(&painter, top, range, step);

    // Puts top at y 0 and bottom at height() - 50. With height 250 and an axis from 80 to 60 the
    // scale is 10, so a result of 75 lies at y 50. Result i falls on vertical grid line i + 1.
    const double scale = (height() - 50) / range;
    auto x = [step](int i) { return 30 + step + i * step; };
    auto y = [&](int i) { return (top - mhrrs.at(i)) * scale; };

    QPen pen = painter.pen();
    pen.setWidth(3);
    pen.setColor(kPurple);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    setPixelSize(&painter, 8);
    const QString format = QLocale()
                               .dateFormat(QLocale::ShortFormat)
                               .replace(QStringLiteral("yyyy"), QStringLiteral("yy"));
    const double d = 3;
    for (int i = 0; i < n; ++i) {
        painter.setPen(pen);
        painter.setBrush(kPurple);
        // The first result has no predecessor; a line of no length with round caps still leaves a
        // dot.
        if (i == 0)
            painter.drawLine(QPointF(x(0), y(0)), QPointF(x(0), y(0)));
        else
            painter.drawLine(QPointF(x(i - 1), y(i - 1)), QPointF(x(i), y(i)));
        painter.drawEllipse(QRectF(x(i) - d / 2, y(i) - d / 2, d, d));

        // After this turn x runs up the widget and y runs to the right, so -height() is the lower
        // edge and x(i) places the date under its dot. The turn back keeps the rotations from
        // adding up over the loop.
        painter.rotate(-90);
        painter.setPen(kGrey);
        painter.drawText(QRectF(-height() + KyHiDPI::scaled5(), x(i) - 10, 40, 12), Qt::AlignCenter,
                         items->at(i).dateCreated.date().toString(format));
        painter.rotate(90);
    }
    restorePainterState(&painter, saved);
}

void AssessmentHistoryGraph::drawGrid(QPainter *painter, double top, double range, double step)
{
    const PainterState saved = savePainterState(painter);
    QPen pen = painter->pen();
    pen.setColor(QColor(QStringLiteral("#eeeeee")));
    painter->setPen(pen);
    painter->drawRect(QRect(QPoint(30, 1), QPoint(width() - 2, height() - 51)));
    // At height 250 the lines lie at 50, 100 and 150; an axis from 80 to 60 labels them 75.0, 70.0
    // and 65.0.
    const int q = (height() - 50) / 4;
    for (int k = 1; k <= 3; ++k)
        painter->drawLine(30, k * q, width(), k * q);

    painter->save();
    setPixelSize(painter, 10);
    painter->setPen(kGrey);
    const double boxX = KyHiDPI::scaled3();
    const double boxWidth = 0.8 * 30;
    painter->drawText(QRectF(boxX, 0, boxWidth, 12), Qt::AlignLeft, oneDecimal(top));
    for (int k = 1; k <= 3; ++k)
        painter->drawText(QRectF(boxX, k * q - 8, boxWidth, 12), Qt::AlignRight,
                          oneDecimal(top - k * range / 4));
    painter->drawText(QRectF(boxX, (height() - 50) - 6, boxWidth, 12), Qt::AlignRight,
                      oneDecimal(std::max(0.0, top - range)));
    painter->restore();

    // Width 0 is Qt's cosmetic pen, one pixel wide under any transform.
    pen.setWidth(0);
    painter->setPen(pen);
    // The loop ends only when x passes the width, which a step of 0 or less would never bring
    // about. The test follows the drawing, so the last line may lie on or beyond the edge.
    if (width() > 0 && step > 0) {
        for (int k = 1;; ++k) {
            const double x = 30 + k * step;
            painter->drawLine(QPointF(x, 0), QPointF(x, height() - 50));
            if (x >= width())
                break;
        }
    }
    restorePainterState(painter, saved);
}

} // namespace KyAssess
