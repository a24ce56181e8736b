#pragma once

#include <QGraphicsItem>
#include <QRectF>

class HRV;

// The grid, the time axis and its labels behind the HRV curve. It spans far
// more than the view shows, so it paints only the exposed part. A Shift-click
// on it asks for a new annotation at that moment.
class HRVGraphBackground : public QGraphicsItem
{
public:
    HRVGraphBackground(HRV *graph, int width, int height);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    QRectF exposedRect() const { return m_exposed; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;

private:
    const double m_minorTickShare = 0.6;
    HRV *m_graph;
    int m_width;
    int m_height;
    QRectF m_exposed;
};
