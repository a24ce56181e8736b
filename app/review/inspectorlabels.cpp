/*
 * Turns mouse presses on three clickable labels into signals, whichever button was pressed, and
 * paints a fourth label that only displays.
 */
#include "inspectorlabels.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>

InspectorJournalLabel::InspectorJournalLabel(QWidget *parent)
    : QLabel(parent)
{}

void InspectorJournalLabel::mousePressEvent(QMouseEvent *)
{
    emit journalPressed(m_session, false);
}

InspectorDateLabel::InspectorDateLabel(QWidget *parent)
    : QLabel(parent)
{}

void InspectorDateLabel::mousePressEvent(QMouseEvent *)
{
    emit datePressed();
}

InspectorBreathLabel::InspectorBreathLabel(QWidget *parent)
    : KyLabel(parent)
{}

void InspectorBreathLabel::mousePressEvent(QMouseEvent *)
{
    emit breathPressed();
}

MyLabel::MyLabel(QWidget *parent)
    : KyWidget(parent)
{}

MyLabel::~MyLabel() = default;

void MyLabel::setPixmap(KyPixmap *pixmap)
{
    // Deletes the image held before; a null pointer leaves the text alone.
    m_pixmap.reset(pixmap);
}

void MyLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_pixmap)
        m_pixmap->draw(painter, QPointF(0, 0));
    // The text is painted after the image so that it lies on top, centred in the whole widget.
    painter.setPen(Qt::white);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(int(double(KyHiDPI(13))));
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
