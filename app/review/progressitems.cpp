/*
 * Draws the chart's grid, ticks and bars and turns mouse positions into slot numbers by dividing
 * the scene x by the slot pitch. A background's paint first records the exposed range in the view,
 * and bars then consult it to skip painting outside that range. Hovering is reported by signal,
 * while clicks and double clicks call the view directly. The scene itself reports releases that no
 * item has grabbed.
 */
#include "progressitems.h"

#include "kylog.h"
#include "progressview.h"

#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>

GraphBackground::GraphBackground(ProgressView *view, int width, int height, int gridSpacing,
                                 int pitch)
    : view(view)
    , width(width)
    , height(height)
    , gridSpacing(gridSpacing)
    , pitch(pitch)
{
    // Without this flag exposedRect would cover the whole item, and each paint would draw the full
    // width.
    setFlag(ItemUsesExtendedStyleOption);
    setAcceptHoverEvents(true);
}

QRectF GraphBackground::boundingRect() const
{
    return QRectF(0, 0, width, height);
}

void GraphBackground::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const QRectF exposed = option->exposedRect;
    if (view)
        view->setExposed(QRectF(exposed.x(), 0, exposed.width(), view->height()));
    // With a spacing of 0 the loop over the horizontal lines would never move up and never end.
    if (gridSpacing == 0) {
        Ky::warn() << "virtual void GraphBackground::paint(QPainter*, const "
                      "QStyleOptionGraphicsItem*, QWidget*)"
                   << "number of sessions is 0???";
        return;
    }
    painter->save();
    const qreal left = exposed.left();
    const qreal right = exposed.right();
    QPen grid(QColor(204, 204, 204), 0.5, Qt::DashLine);
    // The dashes keep their places whatever part is exposed, as if every
    // line began at the item's left edge; scrolling would otherwise leave
    // seams. Below a width of 1 the pattern counts in whole pixels.
    grid.setDashOffset(left / std::max<qreal>(grid.widthF(), 1));
    painter->setPen(grid);
    // Lines are counted from the bottom edge: height 100 and spacing 30 give 100, 70, 40 and 10.
    // With height 90 the last is 30, and the top edge is left to the line drawn further down.
    for (int y = height;; y -= gridSpacing) {
        painter->drawLine(QLineF(left, y, right, y));
        if (y <= gridSpacing)
            break;
    }
    grid.setDashOffset(0);
    painter->setPen(grid);
    // Only the slot boundaries inside the exposed range.
    const int firstK = std::max(1, int(left) / pitch);
    for (int k = firstK; k * pitch < width; ++k) {
        const int x = k * pitch;
        if (x < left)
            continue;
        if (x > right + pitch)
            break;
        painter->drawLine(QLineF(x, 0, x, height));
    }
    painter->setPen(QPen(QColor(120, 120, 120)));
    painter->drawLine(QLineF(left, height, right, height));
    painter->drawLine(QLineF(width, 0, width, height));
    if (y() != 0)
        painter->drawLine(QLineF(left, 0, right, 0));
    painter->restore();
}

// With a pitch of 20, x = 59 is slot 2. The result is not limited to existing slots.
int GraphBackground::slotAt(const QPointF &scenePos) const
{
    return int(scenePos.x()) / pitch;
}

void GraphBackground::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    emit hovered(slotAt(event->scenePos()));
}

void GraphBackground::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    const int slot = slotAt(event->scenePos());
    // Moves within one slot stay silent. Entering emits regardless and leaves lastHovered alone,
    // so coming back to the same slot is still reported.
    if (slot != lastHovered) {
        lastHovered = slot;
        emit hovered(slot);
    }
}

void GraphBackground::hoverLeaveEvent(QGraphicsSceneHoverEvent *) {}

void GraphBackground::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Accepting the press makes this item the mouse grabber; otherwise the release, which does the
    // choosing, would not arrive here.
    event->accept();
}

void GraphBackground::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (view)
        view->onChosen(slotAt(event->scenePos()), event, true);
}

void GraphBackground::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    if (view)
        view->handleDoubleClick(event, this);
}

TickMarks::TickMarks(ProgressView *view, int width, int height, int kind)
    : QGraphicsRectItem(0, 0, width, height)
    , width(width)
    , height(height)
    , view(view)
    , kind(kind)
{
    setFlag(ItemUsesExtendedStyleOption);
    // Presses pass through to whatever lies beneath the ticks.
    setAcceptedMouseButtons(Qt::NoButton);
}

void TickMarks::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    if (!view || view->ctx().count == 0)
        return;
    const int pitch = view->pitch();
    const int length = view->pageLayout()->legends.dateTickLength;
    const QRectF exposed = option->exposedRect;
    painter->save();
    painter->setPen(QPen(QColor(192, 192, 192)));
    const int first = std::max(0, int(exposed.left()) / pitch);
    // The count itself is included to close the last slot: 3 slots have ticks at 0, 1, 2 and 3
    // pitches.
    for (int k = first; k <= view->ctx().count; ++k) {
        const int x = k * pitch;
        if (x > exposed.right() + 1)
            break;
        painter->drawLine(x, 0, x, length);
    }
    painter->restore();
}

StackedBarGraph::StackedBarGraph(ProgressView *view)
    : view(view)
{
    connect(this, &StackedBarGraph::hovered, view, &ProgressView::onHovered);
}

void StackedBarGraph::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                            QWidget *widget)
{
    // Adding pos() takes the rectangle out of the item's own coordinates, to match the range
    // recorded by the backgrounds.
    if (progressExposed(view, boundingRect().translated(pos())))
        QGraphicsRectItem::paint(painter, option, widget);
}

void StackedBarGraph::hoverEnterEvent(QGraphicsSceneHoverEvent *event)
{
    emit hovered(int(event->scenePos().x()) / view->pitch());
}

void StackedBarGraph::hoverLeaveEvent(QGraphicsSceneHoverEvent *) {}

void StackedBarGraph::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
}

void StackedBarGraph::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    view->onChosen(int(event->scenePos().x()) / view->pitch(), event, true);
}

void StackedBarGraph::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    view->handleDoubleClick(event, this);
}

MyGraphicsScene::MyGraphicsScene(ProgressHost *host, QObject *parent)
    : QGraphicsScene(parent)
    , m_host(host)
{}

void MyGraphicsScene::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    bool visible = false;
    for (QGraphicsView *view : views())
        visible = visible || view->isVisible();
    // With no visible view the release is dropped entirely: no signal, and no item receives it.
    if (!visible)
        return;
    // This must be asked before the base class handles the release, because that ends the grab and
    // every click would then look like one on the background.
    if (!mouseGrabberItem())
        emit clickOnBackground();
    QGraphicsScene::mouseReleaseEvent(event);
}
