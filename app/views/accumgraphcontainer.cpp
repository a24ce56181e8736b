/*
 * Draws the accumulated score as a filled step curve that scrolls sideways beside a fixed score
 * legend. Scores enter at the frame's onScore, pass to onAddAccum, which raises the score axis
 * when needed, and end in graphPoint, which rebuilds the whole curve from the stored points. The
 * legend, the grid and the zone layer all read their scale from the score view, so a changed scale
 * goes through rescale. That clears the scene and adds the layers again; since clearing deletes
 * the curve's item, dropPath has to run before graphPoint draws.
 */
#include "accumgraphcontainer.h"

#include "formatting.h"
#include "highdpi.h"
#include "widgetstyle.h"

#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>

#include <cmath>

namespace {

int px(int v)
{
    return int(double(KyHiDPI(v)));
}

const QColor kAxisGrey(0x78, 0x78, 0x78);
const QColor kMinorGrid(0xcc, 0xcc, 0xcc);
const QColor kMajorGrid(0x96, 0x96, 0x96);

QFont pixelFont(QFont font, int size)
{
    font.setPixelSize(px(size));
    return font;
}

} // namespace

// Constants -------------------------------------------------------------------

Accum::K::K()
    : graphHeight(px(180))
    , scoreTop(px(20))
    , axisBottom(px(210))
    , growStep(5)
    , legendWidth(px(40))
    , longTick(px(17))
    , shortTick(px(8))
    , margin(px(16))
{}

// Legend ----------------------------------------------------------------------

AccumLegend::AccumLegend(AccumGraphContainer *frame, Accum *accum)
    : QGraphicsView(frame)
    , m_accum(accum)
{
    // A view does not own its scene, so the frame is made the parent and deletes it.
    setScene(new QGraphicsScene(frame));
    setContentsMargins(0, 0, 0, 0);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::NoFrame);
    // The height the score view is given; the view still has Qt's default
    // size at this point.
    const int height = accum->k.scoreTop + accum->k.axisBottom;
    setGeometry(0, px(1), accum->k.legendWidth, height);
    scene()->setSceneRect(0, 0, accum->k.legendWidth, height);
}

// Needs a positive labelStep, or the countdown would not end; callers apply the step table first.
// With axisMax 60 and labelStep 20 it labels 60, 40, 20 and 0.
void AccumLegend::doTicks()
{
    QGraphicsScene *legendScene = scene();
    legendScene->clear();
    const QFont font = pixelFont(this->font(), 9);
    QGraphicsTextItem *caption = legendScene->addText(tr("Score"), font);
    caption->setDefaultTextColor(kAxisGrey);
    caption->setPos(px(8), 0);

    const int right = m_accum->k.legendWidth;
    const QPen pen(kAxisGrey);
    for (int m = m_accum->axisMax; m >= 0; m -= m_accum->labelStep) {
        const int y = int(m_accum->scoreY(m));
        legendScene->addLine(right - m_accum->k.longTick, y, right, y, pen);
        const int digits = QString::number(m).size();
        // Two-digit numbers set the column: a single digit moves right and three digits move left,
        // so that all stay roughly centred.
        const double d = digits == 1 ? KyHiDPI::scaled5() : digits == 3 ? -KyHiDPI::scaled5() : 0;
        QGraphicsTextItem *number = legendScene->addText(QString::number(m), font);
        number->setDefaultTextColor(kAxisGrey);
        number->setPos(int(px(6) + d), y - px(10));
    }
}

// Score view ------------------------------------------------------------------

Accum::Accum(AccumGraphContainer *frame, QGraphicsScene *scene)
    : QGraphicsView(frame)
    , scene(scene)
    , container(frame)
    , gradient(0, k.graphHeight, 0, 0)
{
    setContentsMargins(0, 0, 0, 0);
    // The legend must exist before reset(), which has it draw its ticks, and the scene must be set
    // by then as well.
    legend = new AccumLegend(frame, this);
    setScene(scene);
    reset();
    setLineWidth(0);
    setFrameStyle(QFrame::NoFrame);
    connect(horizontalScrollBar(), &QScrollBar::sliderMoved, this, &Accum::onHorizScrollMoved);
    horizontalScrollBar()->setTracking(true);
    setRenderHint(QPainter::Antialiasing);
    setGeometry(k.legendWidth, 0, px(700), k.scoreTop + k.axisBottom);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The gradient runs from y = graphHeight up to y = 0, so the fill is darkest at the bottom and
    // lighter towards the top.
    gradient.setColorAt(0, QColor(0x31, 0x65, 0x9e));
    gradient.setColorAt(1, QColor(0x47, 0x95, 0xe8));
    legend->doTicks();
}

Accum::~Accum()
{
    // The path is owned here; the scene's item works on its own copy.
    delete path;
}

QRectF Accum::plotArea() const
{
    const QRectF band(QPointF(0, scoreY(axisMax)), QPointF(sceneRect().width(), zeroY()));
    return viewportTransform().mapRect(band);
}

// Linear scale: 0 falls on zeroY() and axisMax on scoreTop, so with axisMax 20 a score of 10 lies
// halfway. Scores above axisMax land above the plot.
double Accum::scoreY(double score) const
{
    const double z = zeroY();
    const double band = z - k.scoreTop;
    return z - band / axisMax * score;
}

void Accum::applyStepTable()
{
    // The smallest axis skips the rounding below and gets a line and a label for each point.
    if (axisMax <= 5) {
        gridStep = 1;
        labelStep = 1;
        return;
    }
    axisMax = int(roundTo(axisMax, 20));
    struct Row
    {
        int from;
        int grid;
        int label;
    };
    // Sorted from high to low, because the first row that fits wins: an axisMax of 60 passes the
    // row for 70 and takes the one for 50, with lines every 5 and labels every 20.
    static const Row rows[] = {{200, 40, 40}, {160, 20, 40}, {131, 20, 20}, {101, 10, 20},
                               {70, 10, 20},  {50, 5, 20},   {20, 5, 10}};
    for (const Row &row : rows) {
        if (axisMax >= row.from) {
            gridStep = row.grid;
            labelStep = row.label;
            return;
        }
    }
}

void Accum::addLayers()
{
    // The layers are made far wider than the starting scene, so the grid is there when the scene
    // grows: the initial spanFactor of 18.15 gives about 65340 pixels.
    const int width = int(spanFactor * 3600);
    auto *background = new AccumGraphBackground(this, width, k.graphHeight);
    background->setPos(0, 0);
    background->setZValue(0);
    scene->addItem(background);
    auto *zone = new AccumZoneLayer(this, width, k.graphHeight);
    zone->setPos(0, 0);
    // The curve is added with Z value 3, so it covers the grid at 0 while the zone lines stay
    // visible above it.
    zone->setZValue(10);
    scene->addItem(zone);
}

// Call it only after the scene was cleared. The null pathItem makes graphPoint add a new item
// instead of touching the deleted one.
void Accum::dropPath()
{
    // The scene's clear() has deleted the item.
    pathItem = nullptr;
    delete path;
    path = nullptr;
}

void Accum::reset()
{
    axisMax = 5;
    needRescale = false;
    followNewest = true;
    started = false;
    spanFactor = 18.15;
    tickSeconds = 60;
    pixelsPerSecond = 1.35;
    points.clear();
    scene->clear();
    // Must come before doTicks, which counts down by the labelStep chosen here.
    applyStepTable();
    const QRectF rect(0, 0, k.legendWidth + spanFactor, k.graphHeight);
    setSceneRect(rect);
    scene->setSceneRect(rect);
    dropPath();
    addLayers();
    legend->doTicks();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Applies a changed score or time scale. The points are kept, so the curve can be rebuilt in full
// at the new scale.
void Accum::rescale()
{
    applyStepTable();
    scene->clear();
    addLayers();
    legend->doTicks();
    dropPath();
    if (!points.isEmpty())
        graphPoint();
}

void Accum::rescaleTime(duration span, std::chrono::duration<double, std::milli> interval)
{
    double seconds = span.count();
    // Rounds up to full minutes, dropping a fraction below about 0.6 s: 100 s gives int(159.4) /
    // 60 * 60 = 120, and 60.5 s gives 60.
    const int whole = int(seconds);
    if (whole % 60 != 0 || seconds - whole >= 0.1)
        seconds = int(seconds + 59.4) / 60 * 60;
    // Rounding lifts ordinary spans to 60 or more, so this stops zero, negative and tiny ones
    // before they become a divisor.
    if (seconds < 60)
        return;
    // The whole span fills the view less one legend width: 640 pixels with a legend of 40 and a
    // span of 600 s give 1 pixel per second.
    pixelsPerSecond = (width() - k.legendWidth) / seconds;
    const double ms = interval.count() == 0 ? 120000 : interval.count();
    spanFactor = 1000 * seconds / ms;
    // Ticks stand an eighth of the span apart, rounded up to a multiple of 15 s: 180 s gives 22.5,
    // which becomes 30.
    double tick = seconds * 0.125;
    const int tickWhole = int(tick);
    if (tickWhole % 15 != 0 || tick - tickWhole >= 0.1)
        tick = int(tick + 14.85) / 15 * 15;
    tickSeconds = tick;
    // Nothing is redrawn yet; the next onAddAccum with a valid time does it.
    needRescale = true;
}

void Accum::onAddAccum(int score, duration time)
{
    const double t = time.count();
    if (t < 0)
        return;
    bool grew = false;
    // Grows in steps of 5 until the score fits: a score of 12 takes an axis of 5 to 15, which
    // rescale then passes through the step table.
    while (axisMax < score) {
        axisMax += k.growStep;
        grew = true;
    }
    if (grew)
        rescale();
    // Done before the repeat check below, so a new time scale shows even when the score has not
    // changed.
    if (needRescale) {
        rescale();
        needRescale = false;
    }
    // An unchanged score is stored again only after 4.9 s. The curve already runs 5 s past its
    // last point, so skipping it leaves no visible gap.
    if (!points.isEmpty() && points.last().value == score && t - points.last().time < 4.9)
        return;
    KyPoint<int> point;
    point.value = score;
    point.time = t;
    points.append(point);
    graphPoint();
}

// Traces the outline from the origin: flat at the previous height up to each point's time, then
// straight up or down to its score. Scores 5 at 10 s and 10 at 20 s give a step at each time and a
// flat end up to 25 s.
void Accum::graphPoint()
{
    const double z = zeroY();
    auto *area = new QPainterPath(QPointF(0, z));
    double previousY = z;
    for (const KyPoint<int> &point : points) {
        const double y = scoreY(point.value);
        const double x = timeX(point.time);
        // Where the height changes by less than a whole pixel row, the corner is left out and one
        // line joins the points.
        if (int(y) != int(previousY))
            area->lineTo(x, previousY);
        area->lineTo(x, y);
        previousY = y;
    }
    double xEnd = 0;
    if (!points.isEmpty()) {
        xEnd = timeX(points.last().time + 5);
        area->lineTo(xEnd, previousY);
        area->lineTo(xEnd, z);
        // Returns along the zero line, so the fill is bounded by the axis.
        area->lineTo(0, z);
    }
    delete path;
    path = area;

    if (pathItem) {
        // The scene is widened before scrolling, because the scroll bar's maximum follows from its
        // width. It is not narrowed here.
        QRectF rect = sceneRect();
        if (rect.width() < xEnd)
            rect.setWidth(xEnd);
        setSceneRect(rect);
        scene->setSceneRect(rect);
        if (followNewest)
            horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
        pathItem->setPath(*path);
    } else {
        pathItem = scene->addPath(*path, QPen(), QBrush(gradient));
        pathItem->setZValue(3);
    }
}

void Accum::onHorizScrollMoved(int value)
{
    // sliderMoved comes only from the user dragging, not from the setValue in graphPoint. Dragging
    // back stops the view from following new points; dragging to the end resumes it.
    followNewest = value >= horizontalScrollBar()->maximum();
}

void Accum::onValueChanged(int) {}

void Accum::onTimer() {}

// Background ------------------------------------------------------------------

AccumGraphBackground::AccumGraphBackground(Accum *accum, int width, int height)
    : m_accum(accum)
    , m_width(width)
    , m_height(height)
{
    // Only the exposed ticks are drawn: a stored session's axis can be
    // hundreds of thousands of pixels long.
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
}

QRectF AccumGraphBackground::boundingRect() const
{
    // The extra height takes in the ticks and time labels: before scaling, 180 + 40 reaches past
    // the axis bottom at 210.
    return QRectF(0, 0, m_width, m_height + px(40));
}

void AccumGraphBackground::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                 QWidget *)
{
    const Accum &a = *m_accum;
    painter->setPen(QPen(kMinorGrid, 1, Qt::DotLine));
    for (int v = a.axisMax; v >= 0; v -= a.gridStep)
        painter->drawLine(QLineF(1, a.scoreY(v), m_width, a.scoreY(v)));
    // Drawn second, so the darker labelled lines lie over the minor ones they coincide with.
    painter->setPen(QPen(kMajorGrid, 1, Qt::DotLine));
    for (int v = a.axisMax; v >= 0; v -= a.labelStep)
        painter->drawLine(QLineF(1, a.scoreY(v), m_width, a.scoreY(v)));

    const double z = a.zeroY();
    painter->setPen(QPen(kAxisGrey));
    painter->drawLine(QLineF(0, z, m_width, z));
    painter->drawLine(QLineF(m_width, 0, m_width, a.k.axisBottom));

    painter->setFont(pixelFont(painter->font(), 9));
    const double step = a.pixelsPerSecond * a.tickSeconds;
    // A view narrower than its legend gives no time scale to draw.
    if (!(step > 0))
        return;
    const int labelY = int(a.k.axisBottom - KyHiDPI::scaled5());
    const int tickBottom = int(a.k.axisBottom - KyHiDPI::scaled4());
    // Labels reach right of their tick: start one label width early.
    const double labelReach = px(60);
    // With ticks 81 pixels apart and an exposed left edge at 1000, 940 / 81 starts at tick 11. The
    // lower bound keeps the index from going negative.
    const int first = std::max(0, int((option->exposedRect.left() - labelReach) / step));
    // Every fourth tick is labelled where labels would crowd; where two tick
    // steps leave a label's width free, every second one is, so the axis
    // reads evenly.
    const double labelWidth = painter->fontMetrics().horizontalAdvance(QStringLiteral("00:00"));
    const bool roomForEvenTicks = 2 * step >= 2 * labelWidth;
    // The grid runs on beyond the scene; a label that would stand past the
    // farthest the view can show, by scrolling or by being wide, is left out
    // rather than cut.
    const double reach =
        std::max(a.sceneRect().right(), a.mapToScene(a.viewport()->rect().topRight()).x() + 1);
    const auto drawLabel = [&](double x, const QString &text) {
        if (int(x + 3) + painter->fontMetrics().horizontalAdvance(text) <= reach)
            painter->drawText(int(x + 3), labelY, text);
    };
    for (int j = first;; ++j) {
        const double x = j * step;
        // x grows with each tick because step is positive, so the loop is sure to reach one of
        // these ends.
        if (x >= m_width || x > option->exposedRect.right())
            break;
        // Tick 0 carries the caption instead of a time. Tick 2 is labelled at any spacing, so a
        // time shows early on the axis.
        if (j == 0)
            drawLabel(x, QStringLiteral("Min:Sec"));
        else if (j == 2 || j % 4 == 0 || (j % 2 == 0 && roomForEvenTicks)) {
            const double t = j * a.tickSeconds;
            drawLabel(x, QString::asprintf("%02d:%02d", intMinutes(t), modSeconds(t)));
        }
        painter->drawLine(QLineF(x, z, x, tickBottom));
    }
}

// Zone band -------------------------------------------------------------------

AccumZoneLayer::AccumZoneLayer(Accum *accum, int width, int height)
    : m_accum(accum)
    , m_width(width)
    , m_height(height)
{}

QRectF AccumZoneLayer::boundingRect() const
{
    return QRectF(0, 0, m_width, m_height);
}

void AccumZoneLayer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const Accum &a = *m_accum;
    painter->setPen(QPen(kAxisGrey));
    painter->setFont(pixelFont(painter->font(), 9));
    // The band's scores lie above a short session's axis: what falls outside
    // the plot would cross the title and the time labels.
    const QRectF plot = plotRect();
    // Intersecting keeps the clip the view has already set. On an axis of 60 the upper line below
    // leaves the plot at 150 s and is cut there.
    painter->setClipRect(plot, Qt::IntersectClip);
    drawZoneText(painter);
    auto at = [&a](double seconds, double score) {
        return QPoint(int(a.timeX(seconds)), int(a.scoreY(score)));
    };
    painter->drawLine(at(65, 26), at(300, 120));
    painter->drawLine(at(125, 20), at(300, 60));
}

void AccumZoneLayer::drawZoneText(QPainter *painter)
{
    // The font must be set before this, as the box is measured with it. On an axis of 20 the
    // text's baseline at score 24 lies above the plot, so no text is drawn.
    const QRectF box = zoneTextRect(painter->fontMetrics());
    // Half a label is no label.
    if (plotRect().contains(box))
        painter->drawText(box.bottomLeft() - QPointF(0, painter->fontMetrics().descent()),
                          zoneText());
}

QString AccumZoneLayer::zoneText()
{
    return QObject::tr("The Zone");
}

// In scene coordinates, which equal the item's own because addLayers puts it at (0, 0).
QRectF AccumZoneLayer::plotRect() const
{
    const Accum &a = *m_accum;
    return QRectF(QPointF(0, a.scoreY(a.axisMax)), QPointF(m_width, a.zeroY()));
}

QRectF AccumZoneLayer::zoneTextRect(const QFontMetrics &metrics) const
{
    const Accum &a = *m_accum;
    // The box is built around the baseline: its top lies one ascent above, and drawZoneText takes
    // the descent off its bottom to get back to the baseline.
    const QPointF baseline(int(a.timeX(80)), int(a.scoreY(24)));
    return QRectF(baseline.x(), baseline.y() - metrics.ascent(),
                  metrics.horizontalAdvance(zoneText()), metrics.height());
}

// Frame -----------------------------------------------------------------------

AccumGraphContainer::AccumGraphContainer(QWidget *parent)
    : QFrame(parent)
    , m_scene(new QGraphicsScene)
{
    setLineWidth(0);
    setContentsMargins(0, 0, 0, 0);
    // Made before the title, which reads its legend width and, as the later sibling, is stacked
    // above the view.
    m_accum = new Accum(this, m_scene);
    m_title = new QLabel(tr("Accumulated Score"), this);
    m_title->move(px(10) + m_accum->k.legendWidth, int(KyHiDPI::scaled1()));
    WidgetStyle(m_title, WidgetStyle::Plain, 13, kAxisGrey, nullptr, 0);
    m_title->adjustSize();
}

AccumGraphContainer::~AccumGraphContainer()
{
    // The view goes before the scene it shows. The scene has no parent, so it must be deleted
    // here.
    delete m_accum;
    delete m_scene;
}

void AccumGraphContainer::onScore(int, int curAScore, float, float, int *, int msecs)
{
    // -1 before the first score means none yet; later it counts as 0.
    if (curAScore == -1 && !m_accum->started)
        return;
    if (!m_accum->started) {
        m_accum->started = true;
        emit started();
    }
    // Milliseconds become seconds: 1500 gives 1.5.
    m_accum->onAddAccum(std::max(0, curAScore), Accum::duration(msecs * 0.001));
}

void AccumGraphContainer::resizeEvent(QResizeEvent *event)
{
    // The view keeps its position and takes the width the legend leaves; the legend keeps its
    // fixed size.
    m_accum->setGeometry(m_accum->x(), m_accum->y(), event->size().width() - m_accum->k.legendWidth,
                         event->size().height());
    QFrame::resizeEvent(event);
    notifySize(size());
}
