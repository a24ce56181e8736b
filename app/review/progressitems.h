#pragma once

#include <QGraphicsLineItem>
#include <QGraphicsObject>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QList>
#include <QVariant>

#include <type_traits>

class ProgressHost;
class ProgressView;
class QGraphicsSceneHoverEvent;
class QGraphicsSceneMouseEvent;

// Items whose emphasis follows the chart's tab carry this under data key 1.
extern const QVariant kChangesOpacity;
constexpr int kOpacityKey = 1;

// Whether an area of the scene lies in what the chart's backgrounds were
// last asked to paint.
bool progressExposed(const ProgressView *view, const QRectF &area);

// The grid behind one of the chart's two graphs. It records the exposed
// part of every paint for the other items, and turns pointing and clicks
// into slot numbers.
class GraphBackground : public QGraphicsObject
{
    Q_OBJECT
public:
    GraphBackground(ProgressView *view, int width, int height, int gridSpacing, int pitch);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    ProgressView *view;
    int width;
    int height;
    int gridSpacing;
    int pitch;
    int lastHovered = -1;

signals:
    void hovered(int sessionIdx);

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    int slotAt(const QPointF &scenePos) const;
};

// The ticks between the dates of the slots.
class TickMarks : public QGraphicsRectItem
{
public:
    TickMarks(ProgressView *view, int width, int height, int kind);
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    int width;
    int height;
    ProgressView *view;
    int kind;
};

// One part of a slot's stacked coherence-ratio bar; it points and clicks
// like the background it covers.
class StackedBarGraph : public QObject, public QGraphicsRectItem
{
    Q_OBJECT
public:
    explicit StackedBarGraph(ProgressView *view);
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    ProgressView *view;

signals:
    void hovered(int sessionIdx);

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
};

// A standard item that paints only inside the exposed part of the chart.
// It takes no clicks, so they reach the bar or background under it.
template <class T>
class ClipItem : public T
{
public:
    explicit ClipItem(ProgressView *view)
        : view(view)
    {
        T::setAcceptedMouseButtons(Qt::NoButton);
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        if (progressExposed(view, area()))
            T::paint(painter, option, widget);
    }

    ProgressView *view;

private:
    QRectF area() const
    {
        QRectF rect = T::boundingRect();
        if constexpr (std::is_same<T, QGraphicsLineItem>::value) {
            // A vertical line is narrower than a pixel.
            if (rect.width() < 1)
                rect.setWidth(1);
            return rect;
        } else {
            return rect.translated(T::pos());
        }
    }
};

// A pool of items of one kind, handed out one by one and taken back all at
// once before the scene is cleared, so that items are reused across resets.
template <class T>
class CachedItems
{
public:
    explicit CachedItems(ProgressView *view)
        : view(view)
    {}
    CachedItems(const CachedItems &) = delete;
    CachedItems &operator=(const CachedItems &) = delete;

    ~CachedItems()
    {
        // Handed-out items belong to the scene until taken back; a scene that
        // went first deleted them.
        for (int i = sceneGone ? used : 0; i < items.size(); ++i)
            delete items.at(i);
    }

    T *next()
    {
        if (used >= capacity)
            more();
        return items.at(used++);
    }

    void more()
    {
        capacity = capacity ? capacity * 2 : 200;
        for (int i = items.size(); i < capacity; ++i)
            items.append(new T(view));
    }

    void remove(QGraphicsScene *scene)
    {
        for (int i = 0; i < used; ++i) {
            T *item = items.at(i);
            item->setData(kOpacityKey, QVariant());
            if (scene && item->scene() == scene)
                scene->removeItem(item);
        }
        used = 0;
    }

    void flipOpacity()
    {
        for (T *item : qAsConst(items)) {
            if (item->data(kOpacityKey) != kChangesOpacity)
                continue;
            if (item->opacity() != 1.0) {
                item->setOpacity(1.0);
                item->setZValue(item->type() == QGraphicsPixmapItem::Type ? 3 : 2);
            } else {
                item->setOpacity(0.4);
                item->setZValue(1);
            }
        }
    }

    QList<T *> items;
    ProgressView *view;
    int used = 0;
    int capacity = 0;
    bool sceneGone = false;
};

// The scene of a progress page: a release on no item is a click on the
// chart's background.
class MyGraphicsScene : public QGraphicsScene
{
    Q_OBJECT
public:
    explicit MyGraphicsScene(ProgressHost *host, QObject *parent = nullptr);

    ProgressHost *host() const { return m_host; }

signals:
    void clickOnBackground();

protected:
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    ProgressHost *m_host;
};
