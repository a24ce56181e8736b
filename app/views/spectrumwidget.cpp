/*
 * Shows the power values of the latest score as bars over coloured frequency bands. onScore()
 * copies the values and schedules a repaint; paintEvent() then derives the maximum, which sets the
 * vertical scale, and paints bands, grid and bars in that order, so that the bars end up on top.
 * plotArea() supplies the rectangle that all of these are placed in. The title and unit labels are
 * child widgets, set up once in SpectrumLabels.
 */
#include "spectrumwidget.h"

#include "formatting.h"
#include "highdpi.h"
#include "widgetstyle.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

namespace {

int px(int v)
{
    return int(double(KyHiDPI(v)));
}

const QColor kTextGrey(0x78, 0x78, 0x78);

struct Band
{
    // Both ends are fractions of the plot's width, which spans 0.5 Hz by the axis labels: 0.04 Hz
    // lies at 0.04 / 0.5 = 0.08.
    double from;
    double to;
    QRgb colour;
};

// 0 to 0.04 Hz, 0.04 to 0.15 Hz and 0.15 to 0.4 Hz on the axis below.
const Band kBands[] = {
    {0.0, 0.08, qRgb(94, 120, 171)},
    {0.08, 0.3, qRgb(215, 230, 255)},
    {0.3, 0.8, qRgb(122, 155, 222)},
};

} // namespace

SpectrumLabels::SpectrumLabels(QWidget *frame, const QString &title, int titleX)
    : title(new QLabel(title, frame))
    , unit(new QLabel(QStringLiteral("ms<sup>2</sup>/Hz"), frame))
{
    this->title->setAttribute(Qt::WA_TransparentForMouseEvents);
    WidgetStyle(this->title, WidgetStyle::Plain, 13, kTextGrey, nullptr, 0);
    // Measured after WidgetStyle(), so that the width fits the font the label has by then.
    const QFontMetrics metrics(this->title->font());
    this->title->setGeometry(titleX, px(2), metrics.horizontalAdvance(title),
                             metrics.height() + px(5));

    unit->setTextFormat(Qt::RichText);
    WidgetStyle(unit, WidgetStyle::Plain, 10, kTextGrey, nullptr, 0);
    unit->adjustSize();
    unit->move(px(5), px(5));
    unit->show();
}

SpectrumWidget::SpectrumWidget(QObject *parent)
    : QFrame(qobject_cast<QWidget *>(parent))
    , m_axisLabels{QStringLiteral("0"), QStringLiteral("0.1"), QStringLiteral("0.2"),
                   QStringLiteral("0.3"), QStringLiteral("0.4 Hz")}
    , m_labels(this, tr("Spectrum"), px(25 + 35))
{}

void SpectrumWidget::onScore(int level, int, float, float, int *powerArray, int)
{
    // Such a score changes neither the values nor the picture.
    if (level == -1)
        return;
    // A null array keeps the previous values; any other must hold at least kBars elements.
    if (powerArray)
        std::copy(powerArray, powerArray + kBars, powerValues);
    update();
}

void SpectrumWidget::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    notifySize(size());
}

QRectF SpectrumWidget::plotArea() const
{
    return QRectF(px(35), px(20), width() - px(35), height() - px(25 + 20));
}

void SpectrumWidget::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const int W = width();
    const int H = height();

    // Wider than int, because 32 large values could overflow an int sum.
    long long sum = 0;
    for (int v : powerValues)
        sum += v;
    if (sum == 0) {
        painter.drawText(W / 4, H / 2, tr("Waiting ..."));
        return;
    }

    const QRect plot = plotArea().toRect();
    const int x0 = plot.x();
    const int y0 = plot.y();
    const int w = plot.width();
    const int h = plot.height();
    // Too small a frame has no plot area to draw into.
    if (w <= 0 || h <= 0)
        return;

    powerMaximum = 0;
    for (int v : powerValues)
        powerMaximum = std::max(powerMaximum, v);

    for (const Band &band : kBands)
        painter.fillRect(int(x0 + band.from * w), y0, int((band.to - band.from) * w), h,
                         QColor(band.colour));

    painter.setPen(QPen(Qt::black, 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    // Values without a positive one leave only the bands, and `top` is not used as a divisor.
    if (powerMaximum <= 0)
        return;

    const int top = roundTo(powerMaximum, 10);
    QFont font = painter.font();
    font.setPixelSize(px(8));
    painter.setFont(font);
    for (int m = 1; m <= 3; ++m) {
        const int y = int(y0 + h - m * h / 4.0 - px(3));
        painter.drawText(0, y, QString::asprintf("%6.1lf", m * top / 4.0));
        painter.drawLine(x0, y, x0 + w, y);
    }
    for (int k = 0; k < m_axisLabels.size(); ++k) {
        const double x = x0 + k * 0.2 * w;
        painter.drawText(int(x), int(y0 + h + px(20)), m_axisLabels.at(k));
        painter.drawLine(QLineF(x, y0 + h + px(2), x, y0 + h + px(7)));
    }

    painter.setPen(QPen(QColor(56, 71, 102), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const QColor fill(178, 211, 255);
    const int barWidth = int(w / double(kBars));
    // Each left edge is computed from k, so rounding does not add up: with x0 35 and w 265 a bar
    // is 8 pixels wide, yet bar 31 starts at 291, not at 35 + 31 * 8 = 283.
    for (int k = 0; k < kBars; ++k) {
        const int barHeight = int(double(powerValues[k]) * h / top);
        const QRect bar(int(x0 + k * w / double(kBars)), y0 + h - barHeight, barWidth, barHeight);
        painter.fillRect(bar, fill);
        painter.drawRect(bar);
    }
}
