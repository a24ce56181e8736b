/*
 * Paints the dotted rate grid, the time axis and its labels behind the graph, and turns a
 * Shift-press into a pending tag time on the graph. Each paint asks the graph for its heights,
 * step and scale, so this item stores no scale of its own. Only its size is fixed, at
 * construction. The rectangle last painted is stored too, and exposedRect() hands it out.
 */
#include "hrvgraphbackground.h"

#include "formatting.h"
#include "graphhost.h"
#include "highdpi.h"
#include "hrgraphcontainer.h"
#include "hrv.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTimer>

#include <cmath>

HRVGraphBackground::HRVGraphBackground(HRV *graph, int width, int height)
    : m_graph(graph)
    , m_width(width)
    , m_height(height)
{
    // Without this flag Qt reports the whole bounding rectangle as exposed, and the clipping in
    // paint() would save nothing.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, true);
}

QRectF HRVGraphBackground::boundingRect() const
{
    return QRectF(0, 0, m_width, m_height);
}

void HRVGraphBackground::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    m_exposed = option->exposedRect;
    const double left = std::max(1.0, m_exposed.left());
    const double right = m_exposed.left() + m_exposed.width();
    const int plot = m_graph->plotHeight();
    const double axis = plot - m_graph->timeAxisHeight();

    QPen grid(QColor(0xcc, 0xcc, 0xcc));
    grid.setStyle(Qt::DotLine);
    painter->setPen(grid);
    const int gridStep = m_graph->gridStep();
    if (gridStep > 0) {
        for (int rate = m_graph->topBpm(); rate >= m_graph->bottomBpm(); rate -= gridStep) {
            // The graph maps beat intervals, not rates, to a height, so each rate is converted
            // first: 60 becomes 60000 / 60 = 1000 ms. A step of 0 would never end this loop, hence
            // the check before it.
            const double y = m_graph->ibi2Y(Merivo::ibi_t(60000.0 / rate, 1, 0));
            painter->drawLine(QPointF(left, y), QPointF(right, y));
        }
    }

    const double s = m_graph->pixelsPerSecond() * m_graph->tickSeconds();
    const int first = int(6 * s);
    const int r = int(std::lround(6 * s));
    if (s > 0 && first < m_width) {
        auto vertical = [&](double x) {
            if (x >= m_exposed.left() && x <= right)
                painter->drawLine(QPointF(x, 0), QPointF(x, axis));
        };
        vertical(first);
        // Subtracting k / 2 offsets the rounding of r. With s = 10.1, six ticks are 60.6 pixels
        // and r is 61, so k = 2 gives 122 - 1 = 121 against an exact 121.2. An r of 0 would loop
        // forever.
        for (int k = 2; r > 0 && k * r < m_width; ++k)
            vertical(k * r - k / 2);
    }

    painter->setPen(QPen(QColor(0x78, 0x78, 0x78)));
    QFont font = painter->font();
    const double nine = KyHiDPI(9);
    font.setPixelSize(int(nine));
    painter->setFont(font);
    painter->drawLine(QPointF(0, axis), QPointF(m_width, axis));
    painter->drawLine(QPointF(m_width, 0), QPointF(m_width, axis));
    // With s at 0, x would stay 0 below and the loop could miss its exit.
    if (s <= 0)
        return;
    for (int i = 0;; ++i) {
        const int x = int(i * s);
        if (x >= m_width || x >= right)
            break;
        if (x < m_exposed.left())
            continue;
        if (i == 0) {
            painter->drawText(QPointF(x + double(KyHiDPI(3)), axis + nine + double(KyHiDPI(5))),
                              QStringLiteral("Min:Sec"));
        } else if (i % 6 == 0) {
            const double t = i * m_graph->tickSeconds();
            painter->drawText(QPointF(x, axis + nine),
                              QString::asprintf("%02d:%02d", intMinutes(t), modSeconds(t)));
            painter->drawLine(QPointF(x, axis), QPointF(x, plot));
        } else {
            painter->drawLine(QPointF(x, plot - m_minorTickShare * m_graph->timeAxisHeight()),
                              QPointF(x, axis));
        }
    }
}

void HRVGraphBackground::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    GraphHost *host = m_graph->container()->host();
    if (host && !host->getSessionInView().isNull() && (event->modifiers() & Qt::ShiftModifier)) {
        const double t = m_graph->posToTime(event->pos()).count();
        // A pending time of 0 means none is waiting, so a second press before the first is handled
        // changes nothing. The time is stored before the timer starts; the timer lets this event
        // finish before the graph acts on it.
        if (t > 0 && m_graph->pendingTagTime() == 0) {
            m_graph->setPendingTagTime(HRV::duration(t));
            QTimer::singleShot(1, m_graph, &HRV::handleMousePress);
        }
    }
    QGraphicsItem::mousePressEvent(event);
}
