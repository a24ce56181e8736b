// The progress page's two legends.
#include "progress.h"
#include "progresshost.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

const QColor kLegendGrey(120, 120, 120);
const QColor kCaption(56, 56, 56);

} // namespace

LeftLegend::LeftLegend(QWidget *parent, const Layout *layout, ProgressHost *host,
                       ProgressView *view)
    : QWidget(parent)
    , layout(layout)
    , host(host)
    , view(view)
{}

void LeftLegend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(view->labelFontOf());
    painter.setPen(kLegendGrey);
    const int w = width();
    const int hl = height();
    const float plotHeight = float(layout->plotHeight());
    const int total = layout->totalCQGraphHeightIncludingMargins();
    const int barArea = layout->barArea();
    const int topMargin = layout->topMargin();
    const int legendTop = layout->legends.legendTop;
    const int tickLength = layout->tickLength;
    const float avgMin = view->avgScaleMin();
    const float avgMax = view->avgScaleMax();
    const float range = avgMax - avgMin;

    // Each tab labels its own scale.
    if (view->tab() == 1) {
        for (int v : view->axisValues(1)) {
            // The text baseline of label v. With a plot height of 229, legendTop 28 and a scale of
            // 0 to 8.1, the 8 lands at y 27 and the 0 at 253; int(avgMax) drops the headroom above
            // the top label.
            const int y = int(float(int(avgMax) - v) * plotHeight / range + 2 + legendTop - 3);
            painter.drawText(0, y, QString::number(double(v), 'f', 1));
        }
    } else {
        const float top = float(view->achievementTop());
        for (int v : view->axisValues(0)) {
            const int y = int((top - float(v)) * plotHeight / top + 2 + legendTop - 3);
            painter.drawText(0, y, QString::number(v));
        }
    }

    const float start = plotHeight + float(legendTop) - 13;
    const float major = plotHeight / range * float(view->avgScaleGridStep());
    if (layout->height > layout->small.designHeight) {
        const float minor = major * 0.2f;
        int k = 0;
        // Each fifth step is left out here, because the loop below draws a longer major tick
        // there.
        for (float y = start; int(y) > legendTop - 13; y -= minor, ++k) {
            if (k % 5 != 0)
                painter.drawLine(w - tickLength / 2, int(y), w, int(y));
        }
    }
    // With a plot height of 229, a range of 8.1 and a grid step of 2 the ticks stand 56.5 apart,
    // so five fit between 244 and the limit of 15.
    for (float y = start; int(y) >= legendTop - 13; y -= major)
        painter.drawLine(w - tickLength, int(y), w, int(y));

    for (int k = 0; k <= 5; ++k) {
        // barArea / 5 is divided first, so the ticks, the labels and the grid step that display()
        // passes on share one whole-pixel spacing: 243 gives 48, not 48.6.
        const int y = topMargin + total - 11 + k * (barArea / 5);
        painter.drawLine(w - tickLength, y, w, y);
    }
    static const char *const percentages[] = {"100", "80", "60", "40", "20", "0"};
    for (int k = 0; k <= 5; ++k) {
        // Shorter numbers start further right, which roughly lines up their right edges.
        const int x = k == 0 ? -1 : (k == 5 ? 9 : 3);
        painter.drawText(x, k * (barArea / 5) + total + topMargin - 4,
                         QString::fromLatin1(percentages[k]));
    }
    const int axisX = int(layout->legends.leftWidth - 0.5);
    painter.drawLine(axisX, legendTop - 10, axisX, hl - (legendTop - 10) - legendTop);

    painter.setPen(kCaption);
    painter.drawText(8, hl - 50, tr("Level"));
    painter.drawText(8, hl - 35, tr("Date"));
    view->ctx().datePix().draw(painter, QPointF(33, hl - 40));
    // The area is set by painting, so a press before the first paint meets a null rectangle and
    // does nothing; afterwards the bottom 50 pixels react.
    dateSwitchArea = QRect(QPoint(0, hl - 50), QPoint(w - 1, hl - 1));
}

void LeftLegend::mousePressEvent(QMouseEvent *event)
{
    if (!dateSwitchArea.isNull() && dateSwitchArea.contains(event->pos())) {
        // The page and this legend go with the rebuild: leave the handler first.
        ProgressHost *target = host;
        // The lambda takes a copy of the host pointer and needs nothing from this legend when it
        // runs, and the window as context object drops the call if the window is destroyed first.
        QTimer::singleShot(0, target->windowWidget(),
                           [target]() { target->toggleProgressDateOrder(); });
    }
}

ClrLegend::ClrLegend(QWidget *parent, ProgressView *view)
    : QWidget(parent)
    , view(view)
{}

void ClrLegend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(view->legendFontOf());
    painter.setPen(kLegendGrey);
    const QFontMetrics metrics(painter.font());
    const QString caption = tr("Coherence Level Ratios");
    // One value serves as text baseline and as square size, so the squares stand on the line of
    // text.
    const int h = metrics.boundingRect(caption).height() - 5;
    const int smallMargin = 3;
    painter.drawText(0, h, caption);
    int x = metrics.horizontalAdvance(caption) + 15;
    const QString names[] = {tr("Low"), tr("Medium"), tr("High")};
    for (int level = 0; level < 3; ++level) {
        painter.drawText(x, h, names[level]);
        const int square = x + metrics.horizontalAdvance(names[level]) + smallMargin;
        painter.fillRect(QRect(square, 0, h, h),
                         ProgressView::gradientBrush(level, h, 0, 0, false));
        x = square + 20;
    }
}
