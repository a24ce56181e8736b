/*
 * Draws the live heart rate curve and, below it, the raw pulse wave. Both widgets keep their curve
 * as a path in pixel coordinates that grows with incoming data and is shifted left once it passes
 * the right edge. The heart rate curve can also be rebuilt from the session's record, as happens
 * on a resize, while the pulse wave exists just in its path. startX remembers where the heart rate
 * run began, even when that point has scrolled out, and the time ticks are placed from it.
 */
#include "sessionhrvgraph.h"

#include "assessmentrecord.h"
#include "highdpi.h"
#include "onesession.h"
#include "preferencesmodel.h"
#include "usersettings.h"

#include <QLabel>
#include <QPainter>

#include <cstring>

namespace KyAssess {

namespace {

const QColor kLegendLine(QStringLiteral("#4195DB"));

void smoothHints(QPainter &painter)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
}

void setPixelSize(QPainter &painter, int pixels)
{
    QFont font = painter.font();
    font.setPixelSize(int(KyHiDPI(pixels)));
    painter.setFont(font);
}

} // namespace

SessionHrvGraph::SessionHrvGraph(OneSession *owner, QWidget *parent)
    : QWidget(parent)
    , session(owner)
    , k{int(KyHiDPI(40)), int(KyHiDPI(60)), int(KyHiDPI(25)), int(KyHiDPI(5)), int(KyHiDPI(15))}
{
    setObjectName(QStringLiteral("SessionHrvGraph"));
    PreferencesModel *store = UserSettings::store();
    // Labels are hidden just when a store exists and holds a true value; without a store they stay
    // on.
    showLabels = !(store && store->get(QStringLiteral("AssessHideGraphLabels")).toBool());
}

SessionHrvGraph::~SessionHrvGraph() = default;

void SessionHrvGraph::appendIbiToPath(QPainterPath &curve, Merivo::ibi_t beat)
{
    const HrvRects r = session->hrvGraphRect();
    if (!(beat.ibi > 0))
        return;
    const double rate = beat.ibi < 0.1 ? 0 : 60000 / beat.ibi;
    const double span = session->maxBpm - session->minBpm;
    const double v = qBound(0.0, rate - session->minBpm, span);
    const double y = r.plot.top() + r.plot.height() - (span > 0 ? r.plot.height() * v / span : 0);
    if (curve.elementCount() == 0) {
        curve.moveTo(r.plot.left(), y);
        // The first beat sets only a starting height at the left edge. startX belongs to the
        // member path, so building some other curve with this method must leave it alone.
        if (&curve == &path)
            startX = r.plot.left();
        return;
    }
    // A beat moves the curve right by its own length: with a plot 600 wide for 60 s, 1000 ms gives
    // 10 pixels.
    const double step = r.plot.width() / session->hrvGraphWidthElapsedT() * beat.ibi / 1000;
    curve.lineTo(curve.currentPosition().x() + step, y);
}

void SessionHrvGraph::recalcPath()
{
    path = QPainterPath();
    // The filter belongs to the session and carries state from beat to beat. It is reset before
    // the replay, and afterwards stands as if the replayed beats had just come in, ready for the
    // next one.
    session->filter.reset(5);
    const AssessmentRecord *record = session->record;
    if (!record || record->beats.size() < 3)
        return;
    for (int i = qMax(2, session->measurementStart); i < record->beats.size(); ++i)
        appendIbiToPath(path, session->filter.filter(record->beats[i]));
    pinNewestToRightEdge();
}

// A run longer than the graph's window shows its newest part: the curve is
// moved so that its last point stands at the plot's right edge.
void SessionHrvGraph::pinNewestToRightEdge()
{
    const HrvRects r = session->hrvGraphRect();
    const double over = path.currentPosition().x() - r.plot.right();
    if (path.elementCount() == 0 || over <= 0)
        return;
    // Path and startX move by the same amount, or the time ticks would drift from the curve. A
    // newest point at 650 with the edge at 600 shifts both by -50.
    path.translate(-over, 0);
    startX -= over;
    dropScrolledOut(r.plot.left());
}

void SessionHrvGraph::resizeEvent(QResizeEvent *event)
{
    // The path holds pixel positions of the old size, so it is laid out again from the beats.
    recalcPath();
    QWidget::resizeEvent(event);
}

QRectF SessionHrvGraph::plotArea() const
{
    return session->hrvGraphRect().plot;
}

void SessionHrvGraph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const HrvRects r = session->hrvGraphRect();
    painter.fillRect(r.plot, QColor(255, 255, 255, 21));
    smoothHints(painter);
    setPixelSize(painter, 11);
    painter.setPen(Qt::white);
    if (showLabels) {
        leftLegend(painter, r);
        bottomLegend(painter, r);
    }
    const bool early =
        session->state == OneSession::Idle || session->state == OneSession::Calibrating;
    painter.setPen(QPen(early ? QColor(QStringLiteral("#DDDDDD")) : QColor(Qt::white), int(1.5)));
    const double w = session->hrvGraphWidthElapsedT();
    const double t = session->measurementClock.elapsedSeconds();
    QPainterPath drawn = path;
    // Until the curve reaches the right edge it is uncovered by time, 1.5 s behind the clock, so a
    // new segment slides into view instead of appearing at once. At 31.5 s a plot 600 wide for 60
    // s shows 300 pixels. In the first 1.5 s the width would be negative and is held at 0.
    if (path.currentPosition().x() <= r.plot.right()) {
        painter.setClipRect(QRectF(r.plot.left(), r.plot.top(),
                                   qMax(0.0, (t - 1.5) * r.plot.width() / w), height()));
    } else {
        // The curve scrolls with its newest beat, which stays at the right
        // edge whatever rebuilt it.
        painter.setClipRect(r.plot);
        pinNewestToRightEdge();
        // The copy above was taken before the shift, so it has to be renewed.
        drawn = path;
    }
    painter.drawPath(drawn);
    lastPaintSeconds = t;
}

void SessionHrvGraph::dropScrolledOut(double plotLeft)
{
    int first = 0;
    while (first + 1 < path.elementCount() && path.elementAt(first + 1).x < plotLeft)
        ++first;
    // Keep one point left of the plot so the curve still enters at its edge.
    if (first < 64)
        return;
    QPainterPath kept;
    kept.moveTo(path.elementAt(first).x, path.elementAt(first).y);
    for (int i = first + 1; i < path.elementCount(); ++i)
        kept.lineTo(path.elementAt(i).x, path.elementAt(i).y);
    path = kept;
}

void SessionHrvGraph::leftLegend(QPainter &painter, const HrvRects &r)
{
    const QFont previous = painter.font();
    setPixelSize(painter, 9);
    painter.save();
    painter.translate(10, r.plot.center().y() + 10);
    painter.rotate(-90);
    painter.drawText(0, 0, QStringLiteral("BPM"));
    painter.restore();
    const int x = r.plot.left() - 27;
    const int middleY = r.plot.top() + 10 + r.plot.height() / 2 - 4;
    painter.drawText(x, r.plot.top() + 10, QString::asprintf("%3d", session->maxBpm));
    painter.drawText(x, middleY,
                     QString::asprintf("%3g", (session->minBpm + session->maxBpm) / 2.0));
    painter.drawText(x, r.plot.bottom(), QString::asprintf("%3d", session->minBpm));
    const QPen pen = painter.pen();
    painter.setPen(kLegendLine);
    painter.drawLine(r.plot.left(), middleY - 5, r.plot.right(), middleY - 5);
    painter.setPen(pen);
    painter.setFont(previous);
}

void SessionHrvGraph::bottomLegend(QPainter &painter, const HrvRects &r)
{
    const double w = session->hrvGraphWidthElapsedT();
    const double t = session->measurementClock.elapsedSeconds();
    // How far the run's start has moved from the plot's left edge. After a shift of 50 pixels this
    // is -50, and the 30 s tick of a plot with 10 pixels per second stands at 250 from the left
    // edge.
    const int offset = path.length() > 0 ? int(startX - r.plot.left()) : 0;
    const double end = qMax(t, w);
    if (end <= 30)
        return;
    const QFont previous = painter.font();
    const QPen pen = painter.pen();
    setPixelSize(painter, 9);
    for (int s = 30; s < end; s += 30) {
        const double x = r.plot.left() + offset + r.plot.width() / w * s;
        // Ticks that scrolled out, or lie beyond the widget, would paint
        // nothing; an hour's measurement would otherwise draw 120 of them.
        if (x < 0)
            continue;
        if (x - 5 > width())
            break;
        painter.setPen(Qt::white);
        painter.drawText(int(x - 5), int(r.plot.bottom() + 20), QString::number(s, 'g', 6));
        painter.setPen(kLegendLine);
        painter.drawLine(int(x), r.plot.top(), int(x), r.plot.bottom());
    }
    painter.setPen(pen);
    painter.setFont(previous);
}

// Pulse wave ------------------------------------------------------------------

PulseGraph::PulseGraph(OneSession *owner, QWidget *parent)
    : QWidget(parent)
    , session(owner)
    , valueScale(plotHeight * 0.001)
{
    setObjectName(QStringLiteral("PulseGraph"));
}

PulseGraph::~PulseGraph() = default;

void PulseGraph::place(const HrvRects &r)
{
    setGeometry(r.widget.left() + r.plot.left(), r.widget.bottom() + gap, r.plot.width(),
                labelHeight + plotHeight);
    // Both scales come from the width just set by setGeometry(), so they follow it.
    pixelsPerSecond = width() / visibleSeconds;
    pixelsPerSample = pixelsPerSecond * sampleSeconds;
}

QRectF PulseGraph::plotArea() const
{
    return QRectF(0, labelHeight, width(), plotHeight);
}

void PulseGraph::setPlotHeight(int height)
{
    plotHeight = height;
    // A sample of 1000 fills the plot's height and 500 reaches its middle. The widget itself takes
    // the new height at the next place().
    valueScale = plotHeight * 0.001;
}

void PulseGraph::onPpg(const QByteArray &block, double)
{
    // The smaller of the expected count and what the block really holds, so a short block is not
    // read past its end. memcpy() below avoids relying on the bytes being aligned.
    const int n = qMin<int>(session->ppgBlockSize(), block.size() / int(sizeof(qint32)));
    auto yOf = [this](qint32 v) { return labelHeight + plotHeight - v * valueScale; };
    for (int i = 0; i < n; ++i) {
        qint32 v = 0;
        std::memcpy(&v, block.constData() + i * sizeof(qint32), sizeof(v));
        if (path.elementCount() == 0) {
            path.moveTo(0, yOf(v));
            continue;
        }
        // A zero ends the block, and the samples after it are ignored. The very first point of an
        // empty path is taken before this test.
        if (v == 0)
            break;
        path.lineTo(path.currentPosition().x() + pixelsPerSample, yOf(v));
    }
    // The wave is moved so that its newest sample stands at the right edge; points that fall left
    // of 0 are dropped, which bounds the path's size.
    const double overflow = path.currentPosition().x() - width();
    if (overflow <= 0)
        return;
    QPainterPath shifted;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const double x = e.x - overflow;
        if (x < 0)
            continue;
        if (shifted.elementCount() == 0)
            shifted.moveTo(x, e.y);
        else
            shifted.lineTo(x, e.y);
    }
    path = shifted;
}

void PulseGraph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    smoothHints(painter);
    painter.fillRect(0, labelHeight, width(), plotHeight, QColor(255, 255, 255, 21));
    painter.setPen(Qt::white);
    setPixelSize(painter, 11);
    painter.drawText(0, 10, QStringLiteral("Pulse"));
    // Set after the title and background are drawn, so the clip limits the wave alone.
    painter.setClipRect(
        QRectF(0, 0, qMin(double(width()), path.elementCount() * pixelsPerSample), height()));
    painter.drawPath(path);
}

} // namespace KyAssess
