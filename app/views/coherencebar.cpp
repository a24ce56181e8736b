/*
 * Paints three shares as one horizontal gradient. update() turns the shares into stops, puts them
 * on the gradient and makes a new brush from it; paintEvent fills the bar with that brush, or with
 * white when it is null, and lays the frame image on top.
 */
#include "coherencebar.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

const QColor CoherenceBar::kColours[3] = {QColor(0xff, 0x60, 0x54), QColor(0x4f, 0xa4, 0xff),
                                          QColor(0x00, 0xab, 0x44)};

CoherenceBar::CoherenceBar(QWidget *parent)
    : QWidget(parent)
    , blendWidth(0.125)
    , m_gradient(new QLinearGradient(0, 0, width(), 0))
    , m_frameImage(KyPixmap(QStringLiteral(":/kyronaQt/resources/lower_widget_frame_transp1")))
{}

CoherenceBar::~CoherenceBar()
{
    delete brush;
    delete m_gradient;
}

void CoherenceBar::setGeometry(const QRect &rect)
{
    QWidget::setGeometry(KyHiDPI(rect));
    delete m_gradient;
    // The brush holds its own copy of the gradient, so a new width reaches the painting with the
    // next update().
    m_gradient = new QLinearGradient(0, 0, width(), 0);
}

QGradientStops CoherenceBar::buildStops(const double *shares, double w)
{
    const QColor *levelColours = kColours;
    int present[3];
    int count = 0;
    for (int level = 0; level < 3; ++level) {
        // Written so that a share that is not a number counts as absent.
        if (shares[level] > 0)
            present[count++] = level;
    }
    QGradientStops stops;
    if (count == 1) {
        const QColor &a = levelColours[present[0]];
        stops << QGradientStop(0, a) << QGradientStop(1, a);
    } else if (count == 2) {
        const QColor &a = levelColours[present[0]];
        const QColor &b = levelColours[present[1]];
        // The first share present is also the border between the two colours. With a blend of
        // 0.125, a border at 0.5 blends from 0.4375 to 0.5625. At 0.05 the blend would pass the
        // left end, so it runs from 0 to 0.05; at 0.95 it runs from there to 1.
        const double v = shares[present[0]];
        const double lo = std::max(v - w / 2, 0.0);
        const double hi = std::min(v + w / 2, 1.0);
        if (lo > 0 && hi < 1)
            stops << QGradientStop(0, a) << QGradientStop(lo, a) << QGradientStop(hi, b)
                  << QGradientStop(1, b);
        else if (lo <= 0)
            stops << QGradientStop(0, a) << QGradientStop(v, b) << QGradientStop(1, b);
        else
            stops << QGradientStop(0, a) << QGradientStop(v, a) << QGradientStop(1, b);
    } else if (count == 3) {
        const double p = shares[0];
        const double q = shares[1];
        const double d = p + q;
        // The blends lie outside the middle share, which keeps its full width in plain blue.
        // Shares of 0.3, 0.4 and 0.3 with a blend of 0.125 put red up to 0.175, blue from 0.3 to
        // 0.7 and green from 0.825. The cap at 0.99 keeps this stop short of the end.
        const double e = d + w >= 0.99 ? 0.99 : d + w;
        stops << QGradientStop(0, levelColours[0]);
        if (p - w > 0)
            stops << QGradientStop(p - w, levelColours[0]);
        stops << QGradientStop(p, levelColours[1]) << QGradientStop(d, levelColours[1])
              << QGradientStop(e, levelColours[2]) << QGradientStop(1, levelColours[2]);
    }
    return stops;
}

void CoherenceBar::update(double *shares)
{
    m_stops = buildStops(shares, blendWidth);
    m_gradient->setStops(m_stops);
    // The strip may already have deleted the brush and set it null, which delete accepts.
    delete brush;
    // An empty stop list would paint Qt's default black-to-white gradient;
    // a session without shares shows the empty white bar instead.
    brush = m_stops.isEmpty() ? nullptr : new QBrush(*m_gradient);
    // The class name is needed, as this class's update() hides the one that asks for a repaint.
    QWidget::update();
}

void CoherenceBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int fw = m_frameImage.width();
    const int fh = m_frameImage.height();
    // The fill takes its size from the frame image, one unit in from each edge, and not from the
    // widget.
    const QRect inner = KyHiDPI(QRect(1, 1, fw - 2, fh - 2));
    if (brush) {
        painter.fillRect(inner, *brush);
    } else {
        painter.eraseRect(KyHiDPI(QRect(4, 4, width() - 8, height() - 8)));
        painter.fillRect(inner, Qt::white);
    }
    painter.drawPixmap(QRect(KyHiDPI(QRect(0, 0, fw, fh))), m_frameImage);
}
