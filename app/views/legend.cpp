/*
 * Draws a vertical heart-rate scale in a scene of its own, taking its rates and heights from the
 * HRV graph. The constructor sizes the view and scene but adds no items; doTicks() fills the
 * scene. Nothing here watches the graph, so doTicks() must run again after an axis change.
 */
#include "legend.h"

#include "formatting.h"
#include "highdpi.h"
#include "hrgraphcontainer.h"
#include "hrv.h"

#include <QGraphicsScene>
#include <QGraphicsTextItem>

namespace {

const QColor kAxisColour(0x78, 0x78, 0x78);

QGraphicsTextItem *addAxisText(QGraphicsScene *scene, const QString &text)
{
    QGraphicsTextItem *item = scene->addText(text);
    QFont font = item->font();
    font.setPixelSize(int(double(KyHiDPI(9))));
    item->setFont(font);
    item->setDefaultTextColor(kAxisColour);
    return item;
}

} // namespace

Legend::Legend(HRGraphContainer *frame, HRV *graph)
    : QGraphicsView(frame)
    , m_graph(graph)
{
    setGeometry(0, 0, graph->legendWidth(), frame->height());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    auto *scene = new QGraphicsScene(frame);
    setScene(scene);
    // The ticks stand the lift above their rates' heights in the graph, and
    // the view shows its scene from that height down, so that they meet the
    // graph's grid lines however much taller than the plot the strip is.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Needs the scene set above, as setSceneHeight() reaches it through scene().
    setSceneHeight(graph->height());
}

void Legend::setSceneHeight(int height)
{
    scene()->setSceneRect(5, -KyHiDPI::scaled3(), m_graph->legendWidth(), height);
}

double Legend::labelX(int rate)
{
    return rate >= 10 && rate < 100 ? double(KyHiDPI(5)) : 0.0;
}

void Legend::doTicks()
{
    QGraphicsScene *s = scene();
    s->clear();
    addAxisText(s, QStringLiteral("BPM"))->setPos(QPointF(KyHiDPI(QPointF(15, -6))));

    const int tick = m_graph->tickStep();
    const int label = m_graph->labelStep();
    // A step of zero would keep the loops below from ending.
    if (tick <= 0 || label <= 0)
        return;
    const int width = m_graph->legendWidth();
    const double lift = KyHiDPI::scaled3();
    // A grid step of 10 and a tick step of 2 make every fifth tick long; the floor of 1 keeps the
    // modulo below from dividing by zero.
    const int longEvery = std::max(1, int(roundTo(double(m_graph->gridStep()) / tick, 1)));
    const QPen pen(kAxisColour);
    int k = 0;
    for (int rate = m_graph->topBpm(); rate >= m_graph->bottomBpm(); rate -= tick, ++k) {
        // The graph maps beat intervals in milliseconds, so 60 BPM is looked up as 1000 and 120 as
        // 500.
        const double y = m_graph->ibi2Y(Merivo::ibi_t(60000.0 / rate, 1, 0)) - lift;
        const int length = k % longEvery == 0 ? m_graph->longTick() : m_graph->shortTick();
        s->addLine(width - length, y, width, y, pen);
    }
    // With rates from 100 to 40 and a step of 25 this numbers 100, 75 and 50, but not the bottom.
    for (int rate = m_graph->topBpm(); rate >= m_graph->bottomBpm(); rate -= label) {
        QGraphicsTextItem *number = addAxisText(s, QString::number(rate));
        const double y = int(m_graph->ibi2Y(Merivo::ibi_t(60000.0 / rate, 1, 0)) - lift) -
                         number->boundingRect().height() / 2;
        number->setPos(labelX(rate), y);
    }
}
