/*
 * Sits as an event filter on one widget and adds up its paint events and the area they cover,
 * until clear() starts both counts again.
 */
#pragma once

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QWidget>

namespace KyTest {

// Counts the paint events of one widget and the pixels they cover, while
// the object lives.
class PaintSpy : public QObject
{
public:
    explicit PaintSpy(QWidget *widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    ~PaintSpy() override
    {
        // Null when the widget was destroyed before the spy.
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    void clear()
    {
        paints = 0;
        pixels = 0;
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint) {
            ++paints;
            // Rectangles of 10x10 and 5x2 add 110; widening before the multiplication keeps the
            // product from overflowing an int.
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                pixels += qint64(r.width()) * r.height();
        }
        return false;
    }

    int paints = 0;
    qint64 pixels = 0;

private:
    QPointer<QWidget> m_widget;
};

} // namespace KyTest
