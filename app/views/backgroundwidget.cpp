/*
 * Paints a vertical grey gradient over the whole widget.
 */
#include "backgroundwidget.h"

#include <QLinearGradient>
#include <QPainter>

BackgroundWidget::BackgroundWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BackgroundWidget"));
}

void BackgroundWidget::paintEvent(QPaintEvent *)
{
    const int top = 229;
    const int bottom = 160;
    // Spans the current height, so the dark end stays at the lower edge after a resize.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(top, top, top));
    gradient.setColorAt(1, QColor(bottom, bottom, bottom));
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
}
