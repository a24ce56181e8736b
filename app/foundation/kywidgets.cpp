/*
 * Keeps geometry written in pixel constants in step with the scale, and paints a text over an
 * image. RLabel holds its own text and image copies; changes made through setText or setPixmap
 * appear once refresh() or another repaint reaches paintEvent, which records what it drew.
 */
#include "kywidgets.h"

#include <QPainter>
#include <QResizeEvent>

namespace {
// Above this a limit counts as Qt's "unlimited" (QWIDGETSIZE_MAX, 16777215).
const int kUnscaledLimit = 16777199;

int scaledLimitValue(int v)
{
    // A limit of 16777215 lies above the threshold and stays as it is, since scaling it would turn
    // "no limit" into another number.
    return v > kUnscaledLimit ? v : int(double(KyHiDPI(v)));
}
} // namespace

QSize scaledLimit(const QSize &size)
{
    return QSize(scaledLimitValue(size.width()), scaledLimitValue(size.height()));
}

KyLabel::KyLabel(QWidget *parent)
    : QLabel(parent)
{
    setScaledContents(true);
}

KyLabel::KyLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setScaledContents(true);
}

KyWidget::KyWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{}

ResizeWidget::ResizeWidget(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{}

void ResizeWidget::resize(int width, int height)
{
    QWidget::resize(KyHiDPI(QSize(width, height)));
    // Receivers get the unscaled size here, but the widget's real size from resizeEvent.
    emit resizeSignal(width, height);
}

void ResizeWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit resizeSignal(event->size().width(), event->size().height());
}

RLabel::RLabel(QWidget *parent, KyPixmap *image)
    : KyLabel(parent)
{
    setScaledContents(true);
    if (image) {
        m_image = std::make_unique<KyPixmap>(*image);
        // Only the constructor fixes the size; setPixmap leaves it alone.
        setFixedSize(m_image->size());
    }
}

void RLabel::setPixmap(const KyPixmap &image)
{
    m_image = std::make_unique<KyPixmap>(image);
    m_drawn = false;
}

void RLabel::refresh()
{
    if (!m_drawn || m_drawnText != m_text)
        update();
}

void RLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    // Recorded before the image test, so refresh() also settles for a label without one.
    m_drawnText = m_text;
    m_drawn = true;
    if (!m_image)
        return;
    m_image->draw(painter, QPointF(0, 0));
    if (!m_text.isEmpty())
        painter.drawText(QRect(0, 0, m_image->width(), m_image->height()), Qt::AlignCenter, m_text);
}
