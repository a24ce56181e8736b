/*
 * Paints a breathing guide: a filled water surface, dots along a deeper curve, a white ball on one
 * of them and a text that follows the session's state. The heights derive from one water line in
 * yValues(), which depends on the cached visible height. Painting therefore refreshes the cached
 * size first, drops the dots when it changed and lets paintDots() build them again. paintDots()
 * also decides the breathing direction, so it has to run before the text is drawn.
 */
#include "waves.h"

#include "highdpi.h"
#include "kylog.h"
#include "onesession.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace KyAssess {

namespace {

constexpr double kTwoPi = 6.28318;
constexpr int kDotSize = 18;
const QColor kWater(QStringLiteral("#4195DB"));
const QColor kDot(QStringLiteral("#569DDB"));
const QColor kTrail(QStringLiteral("#9FC9EA"));

// The width of one wave. Surface and dots share it, so they stay in step.
double period()
{
    return KyHiDPI(120);
}

double amplitude()
{
    return KyHiDPI(30);
}

} // namespace

Waves::Waves(OneMinuteDeepSession *owner)
    : QWidget(owner)
    , session(owner)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setDistanceBetweenDots();
}

Waves::~Waves() = default;

double Waves::x0() const
{
    return 0.1 * session->width();
}

double Waves::yValues(int n) const
{
    switch (n) {
    case WaterLine1:
    case WaterLine2:
    case WaterLine: {
        // Before the first paint the cached height is -1 and the visible region is asked instead.
        const double visible =
            cachedHeight >= 0 ? cachedHeight : visibleRegion().boundingRect().height();
        const double line =
            qMax(0.45 * visible, 4 * amplitude() + double(KyHiDPI(10)) + 0.05 * session->height());
        return waterLineLimit >= 0 ? qMin(line, waterLineLimit) : line;
    }
    case DotsBottom:
        return yValues(WaterLine) + 4 * amplitude();
    case WhiteLine:
        return yValues(DotsBottom) + amplitude();
    case TextLine:
        return yValues(WhiteLine) + double(KyHiDPI(20));
    default:
        Ky::debug() << "Internal Error";
        return 0;
    }
}

// Screen y grows downwards, so a sine of 1 is the lowest point: the dots swing between the water
// line and DotsBottom, 4 amplitudes below it.
double Waves::dotsCurve(double x) const
{
    return yValues(DotsBottom) - 2 * amplitude() +
           2 * amplitude() * std::sin(kTwoPi * x / period());
}

double Waves::surface(double x) const
{
    return yValues(WaterLine) - amplitude() + amplitude() * std::sin(kTwoPi * x / period());
}

void Waves::setDistanceBetweenDots()
{
    // One eleventh of the arc length of one period of the dots' curve; the
    // curve's shape does not depend on where the water line lies.
    const double step = KyHiDPI::scaled1();
    const double a = 2 * amplitude();
    auto y = [&](double x) { return a * std::sin(kTwoPi * x / period()); };
    double total = 0;
    double x = period() / 4;
    double previous = y(x);
    const double end = period() / 4 + 11 * period();
    for (x += step; x <= end; x += step) {
        const double current = y(x);
        total += std::hypot(step, current - previous);
        previous = current;
    }
    // The sum covers 11 periods: one 11 gives the length of a single period, the other splits it
    // into eleven gaps.
    dotSpacing = total / (11 * 11);
}

void Waves::createDots()
{
    dots.clear();
    const double step = KyHiDPI::scaled1();
    const double start = period() / 4;
    const double end = start + 6 * period();
    const double half = kDotSize / 2.0;
    QPointF last;
    // Takes the first point whose straight distance from the last dot is within 3 of the spacing.
    // With a step of 1 and unscaled sizes the steepest move is about 3.3, less than the window's
    // width of 6, so the walk can't step over it.
    for (double x = start; x <= end + 1e-9; x += step) {
        const QPointF p(x0() - start + x, dotsCurve(x));
        if (dots.isEmpty() || std::fabs(QLineF(last, p).length() - dotSpacing) < 3) {
            dots.append(QRectF(p.x() - half, p.y() - half, kDotSize, kDotSize));
            last = p;
        }
    }
}

void Waves::paintDots(QPainter &painter)
{
    if (dots.isEmpty())
        createDots();
    const QBrush brush = painter.brush();
    const QPen pen = painter.pen();
    painter.setPen(Qt::NoPen);
    const OneSession::State state = session->state;
    if (state != OneSession::Idle) {
        painter.setBrush(kDot);
        for (const QRectF &dot : qAsConst(dots))
            painter.drawEllipse(dot);
    }
    if (state == OneSession::Idle && !dots.isEmpty()) {
        painter.setBrush(Qt::white);
        painter.drawEllipse(dots.first());
    }
    if (state == OneSession::Preparing || state == OneSession::Measuring) {
        // The ball sits on dot ballIndex - 1, so the next dot tells the direction: higher on the
        // screen means breathing in.
        if (ballIndex == 0 || ballIndex >= dots.size())
            inhaling = true;
        else
            inhaling = dots[ballIndex].center().y() < dots[ballIndex - 1].center().y();
        if (ballIndex > 0) {
            painter.setBrush(state == OneSession::Preparing ? kDot : kTrail);
            for (int i = 0; i < qMin(ballIndex, dots.size()); ++i)
                painter.drawEllipse(dots[i]);
            painter.setBrush(Qt::white);
            painter.drawEllipse(dots[qBound(0, ballIndex - 1, dots.size() - 1)]);
        }
    }
    painter.setBrush(brush);
    painter.setPen(pen);
}

void Waves::paintEvent(QPaintEvent *)
{
    const QRect visible = visibleRegion().boundingRect();
    // The dots hold absolute positions and yValues() reads the cached height, so both are renewed
    // before anything is drawn.
    if (!qFuzzyCompare(double(visible.width()), cachedWidth) ||
        !qFuzzyCompare(double(visible.height()), cachedHeight)) {
        dots.clear();
        cachedWidth = visible.width();
        cachedHeight = visible.height();
    }
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(QRectF(0, yValues(WaterLine), cachedWidth, height() - yValues(WaterLine)),
                     kWater);
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPixelSize(int(KyHiDPI(12)));
    painter.setFont(font);

    const double start = period() / 4;
    // Starting a quarter period in puts both ends of the path on the water line, so the edge that
    // closes it is flat and meets the rectangle filled before.
    QPainterPath water;
    water.moveTo(x0(), surface(start));
    for (double x = start + 1; x <= start + 6 * period() + 1e-9; x += 1)
        water.lineTo(x0() - start + x, surface(x));
    painter.fillPath(water, kWater);

    paintDots(painter);

    painter.setPen(Qt::white);
    painter.drawLine(QPointF(x0(), yValues(WhiteLine)),
                     QPointF(x0() + 11 * period(), yValues(WhiteLine)));
    QString text;
    switch (session->state) {
    case OneSession::Idle:
        text = tr("Press the Start button when you're ready");
        break;
    case OneSession::Calibrating:
        text = tr("Calibrating...");
        break;
    case OneSession::Preparing:
        text = tr("Breathe (prep-stage...)");
        break;
    case OneSession::Measuring:
        text = tr("Heart Rate Variability");
        break;
    case OneSession::Done:
        text = tr("Done.");
        break;
    default:
        break;
    }
    if (!text.isEmpty())
        painter.drawText(QPointF(x0(), yValues(TextLine)), text);
    if (session->state == OneSession::Preparing || session->state == OneSession::Measuring)
        painter.drawText(QPointF(x0() + 400, yValues(TextLine)),
                         inhaling ? tr("Breathe In") : tr("Breathe Out"));
}

} // namespace KyAssess
