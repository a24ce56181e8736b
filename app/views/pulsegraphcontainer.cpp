#include "pulsegraphcontainer.h"

#include "formatting.h"
#include "highdpi.h"
#include "kylog.h"
#include "sensormanager.h"
#include "widgetstyle.h"

#include <QGraphicsTextItem>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

int px(int v)
{
    return int(double(KyHiDPI(v)));
}

const QColor kAxisGrey(0x78, 0x78, 0x78);
const QColor kGrid(0xcc, 0xcc, 0xcc);

// The sensor's sample interval.
constexpr double kSampleIntervalMs = 3.91;
// A session of up to ten hours fits in the items' fixed width.
constexpr double kItemSeconds = 36000;

// Pixels of a value step on the value axis, rounded up to whole pixels.
int valueStepPixels(const Pulse &pulse, int step)
{
    const int span = pulse.graphHeight - pulse.legends.margin - pulse.topOffset;
    return int(std::ceil(double(span) * step / (pulse.rangeTop - pulse.rangeBottom)));
}

} // namespace

// Sample store ----------------------------------------------------------------

PpgPoints::PpgPoints()
    : m_capacity(int(10000 / kSampleIntervalMs))
    , m_samples(std::make_unique<QVector<KyPoint<int>>>(m_capacity))
{}

void PpgPoints::append(const KyPoint<int> &point)
{
    if (m_count == m_capacity) {
        m_capacity *= 2;
        m_samples->resize(m_capacity);
    }
    (*m_samples)[m_count++] = point;
}

KyPoint<int> PpgPoints::at(int index) const
{
    if (index < 0 || index >= m_count) {
        Ky::error() << "KyPoint<int> PpgPoints::at(int)"
                    << "Internal:  Bad index";
        return m_samples->at(m_capacity - 1);
    }
    return m_samples->at(index);
}

// Constants -------------------------------------------------------------------

Pulse::K::KPulseLegends::KPulseLegends()
    : legendWidth(px(40))
    , longTick(px(17))
    , shortTick(px(17) / 2)
    , timeAxisHeight(px(15))
    , margin(px(16))
    , secondsPerLabel(5)
{}

// Curve -----------------------------------------------------------------------

PulsePath::PulsePath(Pulse *pulse, int width, int height)
    : m_pulse(pulse)
    , m_width(width)
    , m_height(height)
{
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
}

QRectF PulsePath::boundingRect() const
{
    return QRectF(pos(), QSizeF(m_width, m_height));
}

void PulsePath::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    m_exposed = option->exposedRect;
    Pulse &pulse = *m_pulse;
    const PpgPoints &store = pulse.store();
    const int count = store.count();
    if (count == 0)
        return;
    if (m_exposed.left() > pulse.map(store.at(count - 1)).x()) {
        Ky::debug() << "Warning:  Pulse, nothing visible to plot?";
        return;
    }

    // The view tells the rectangles it repaints: a scroll repaints the strip
    // that comes into sight and what covers the view (its title, the pane's
    // button), and the exposed rectangle bounds them all. Only the parts of
    // the curve over them are walked, and of those only the lines that reach
    // into them are drawn, each with the lines on both its sides, so that
    // every point inside is joined as in the whole curve. A line whose pen
    // and join stay two pixels away leaves no ink there.
    QVector<QRectF> reach;
    if (widget && widget == pulse.viewport()) {
        for (const QRectF &r : pulse.paintedSceneRects())
            if (r.intersects(m_exposed))
                reach.append(r.intersected(m_exposed).adjusted(-2, -2, 2, 2));
    }
    if (reach.isEmpty())
        reach.append(m_exposed.adjusted(-2, -2, 2, 2));
    std::sort(reach.begin(), reach.end(),
              [](const QRectF &a, const QRectF &b) { return a.left() < b.left(); });

    // The curve's points are the samples that differ from the one before. A
    // walk starts one such point before its area: a start inside a run of
    // equal values would draw another line than the whole curve does, and a
    // line's first join is drawn otherwise than its others, so a strip drawn
    // on its own would not join the picture beside it.
    const auto runStart = [&store](int i) {
        while (i > 0 && store.at(i - 1).value == store.at(i).value)
            --i;
        return i;
    };
    const auto walkStart = [&](double x) {
        const double t = x / pulse.pixelsPerSecond + pulse.origin();
        // The estimate may lie beyond the store when the spacing estimate is
        // off; from its end the walk back finds the first sample all the same.
        int n = std::clamp(pulse.time2ppgOffset(Pulse::duration(t)) - 1, 0, count - 1);
        while (n > 0 && store.at(n).time > t)
            --n;
        n = runStart(n);
        return n > 0 ? runStart(n - 1) : n;
    };

    // One piece of curve for each stretch walked; a walk that reaches the
    // start of the next area goes on into it.
    QVector<QVector<QPointF>> pieces;
    int next = 0;
    int previousValue = 0;
    for (int k = 0; k < reach.size(); ++k) {
        const double left = reach.at(k).left();
        double right = reach.at(k).right();
        while (k + 1 < reach.size() && reach.at(k + 1).left() <= right)
            right = std::max(right, reach.at(++k).right());
        const int n = walkStart(left);
        const double tEnd = right / pulse.pixelsPerSecond + pulse.origin();
        int i = next;
        if (pieces.isEmpty() || n > next) {
            pieces.append({pulse.map(store.at(n))});
            previousValue = store.at(n).value;
            i = n + 1;
        }
        QVector<QPointF> &points = pieces.last();
        // Runs of equal values add no point; the walk ends with the first
        // point added beyond the area's edge, which carries the line out of
        // sight.
        for (; i < count; ++i) {
            const KyPoint<int> sample = store.at(i);
            if (sample.value == previousValue)
                continue;
            previousValue = sample.value;
            points.append(pulse.map(sample));
            if (sample.time > tEnd) {
                ++i;
                break;
            }
        }
        next = i;
    }

    QPainterPath curve;
    for (const QVector<QPointF> &points : qAsConst(pieces)) {
        const auto reaches = [&](int i) {
            if (i < 1 || i >= points.size())
                return false;
            const QRectF line = QRectF(points.at(i - 1), points.at(i)).normalized();
            for (const QRectF &r : reach)
                if (line.right() >= r.left() && line.left() <= r.right() &&
                    line.bottom() >= r.top() && line.top() <= r.bottom())
                    return true;
            return false;
        };
        bool open = false;
        for (int i = 1; i < points.size(); ++i) {
            if (!reaches(i - 1) && !reaches(i) && !reaches(i + 1)) {
                open = false;
                continue;
            }
            if (!open)
                curve.moveTo(points.at(i - 1));
            open = true;
            curve.lineTo(points.at(i));
        }
    }
    painter->setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(curve);
}

// Background ------------------------------------------------------------------

PulseGraphBackground::PulseGraphBackground(Pulse *pulse, int width, int height,
                                           const Viewmode &mode, int minorLabelDistance)
    : mode(mode)
    , m_pulse(pulse)
    , m_width(width)
    , m_height(height)
    , m_minorLabelDistance(minorLabelDistance)
{
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);
}

QRectF PulseGraphBackground::boundingRect() const
{
    return QRectF(pos(), QSizeF(m_width, m_height));
}

void PulseGraphBackground::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                 QWidget *)
{
    m_exposed = option->exposedRect;
    const double period = tilePeriod();
    // Without time labels the grid repeats along the scene; past its first
    // period, where its lines begin, it is copied from a tile drawn once
    // instead of line by line and dot by dot each time the curve scrolls.
    if (!m_tiled || period <= 0 || !mode.isRecording() || m_exposed.left() < period) {
        drawGrid(painter, m_exposed);
        return;
    }
    const qreal ratio = painter->device()->devicePixelRatioF();
    // The tile begins a few pixels early, so that the dotted lines begin
    // inside it: cut at its edge their dots would start elsewhere. It reaches
    // below the item as the ticks' antialiased ends do.
    constexpr double margin = 3;
    const double height = m_height + margin;
    if (m_tile.isNull() || m_tile.devicePixelRatio() != ratio) {
        m_tile = QPixmap((QSizeF(period + margin, height) * ratio).toSize());
        m_tile.setDevicePixelRatio(ratio);
        // On the view's own background, which the lines blend with.
        const QWidget *viewport = m_pulse->viewport();
        m_tile.fill(viewport->palette().color(viewport->backgroundRole()));
        QPainter tile(&m_tile);
        tile.setRenderHints(painter->renderHints());
        tile.setFont(painter->font());
        tile.translate(margin - period, 0);
        // Lines just beyond the tile's edges reach into it.
        drawGrid(&tile, QRectF(period - 2, 0, period + 4, height));
    }
    const double from = m_exposed.left();
    for (double x = std::floor(from / period) * period; x < m_exposed.right(); x += period) {
        const double l = std::max(x, from);
        const double r = std::min(x + period, m_exposed.right() + 1);
        painter->drawPixmap(QRectF(l, 0, r - l, height), m_tile,
                            QRectF((l - x + margin) * ratio, 0, (r - l) * ratio, height * ratio));
    }
}

double PulseGraphBackground::tilePeriod() const
{
    // Whole pixels that hold a whole number of grid columns, second ticks and
    // dots.
    const Pulse &pulse = *m_pulse;
    const double second = pulse.pixelsPerSecond;
    if (second != std::floor(second) || second <= 0)
        return 0;
    const int column = int(second) * pulse.legends.secondsPerLabel;
    return double(std::lcm(column, 3));
}

void PulseGraphBackground::drawGrid(QPainter *painter, const QRectF &exposed) const
{
    const Pulse &pulse = *m_pulse;
    const Pulse::K::KPulseLegends &k = pulse.legends;
    const double left = exposed.left();
    const double right = exposed.right();
    const int b = pulse.graphHeight - k.timeAxisHeight;

    painter->setPen(QPen(kGrid, 1, Qt::DotLine));
    // The dots keep their place in the scene: a strip drawn on its own, as
    // scrolling brings it into sight, continues the dots beside it.
    constexpr double dotPeriod = 3;
    const double gridLeft = std::floor((std::max(left, 1.0) - 1.0) / dotPeriod) * dotPeriod + 1.0;
    const double gridRight = std::min(double(m_width), right + 1.0);
    const int rowStep = 4 * m_minorLabelDistance;
    for (int y = k.margin; y < b && rowStep > 0; y += rowStep)
        painter->drawLine(QLineF(gridLeft, y, gridRight, y));
    const double columnStep = pulse.pixelsPerSecond * k.secondsPerLabel;
    for (double x = (std::floor(left / columnStep) + 1) * columnStep; x < right; x += columnStep)
        painter->drawLine(QLineF(x, 0, x, b));

    painter->setPen(QPen(kAxisGrey));
    const double axisLeft = std::max(left, 0.0);
    painter->drawLine(QLineF(axisLeft, b, axisLeft + exposed.width(), b));

    QFont font = painter->font();
    font.setPixelSize(px(10));
    painter->setFont(font);
    const bool labels = !mode.isRecording();
    const int labelY = pulse.graphHeight + px(10) - k.timeAxisHeight;
    // A label reaches right of its tick: start one label width early.
    const int first = std::max(0, int(std::ceil((left - px(40)) / pulse.pixelsPerSecond)));
    for (int s = first;; ++s) {
        const double x = s * pulse.pixelsPerSecond;
        if (x > right)
            break;
        if (s % k.secondsPerLabel == 0) {
            painter->drawLine(QLineF(x, b, x, pulse.graphHeight));
            if (!labels)
                continue;
            if (s == 0)
                painter->drawText(QPointF(px(3), labelY + px(5)), QStringLiteral("Min:Sec"));
            else
                painter->drawText(QPointF(x, labelY),
                                  QString::asprintf("%02d:%02d", intMinutes(s), modSeconds(s)));
        } else {
            painter->drawLine(QLineF(x, pulse.graphHeight - k.timeAxisHeight / 2, x, b));
        }
    }
}

// Legend ----------------------------------------------------------------------

PulseLegend::PulseLegend(PulseGraphContainer *container, Pulse *pulse)
    : QWidget(container)
    , m_pulse(pulse)
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("background: white"));
    setGeometry(0, px(2), pulse->legends.legendWidth, pulse->graphHeight);
}

void PulseLegend::paintEvent(QPaintEvent *)
{
    const Pulse &pulse = *m_pulse;
    const Pulse::K::KPulseLegends &k = pulse.legends;
    if (pulse.rangeTop <= pulse.rangeBottom)
        return;
    QPainter painter(this);
    painter.setPen(kAxisGrey);
    const int tickDistance = std::max(1, valueStepPixels(pulse, pulse.tickStep));
    const int minorDistance = valueStepPixels(pulse, pulse.minorLabelStep);
    const int longEvery = std::max(1, minorDistance / tickDistance);
    const int bottom = pulse.graphHeight - pulse.scrollBarHeight;
    const int w = width();
    for (int i = 0, y = k.margin; y < bottom; ++i, y += tickDistance) {
        const int length = i % longEvery == 0 ? k.longTick : k.shortTick;
        painter.drawLine(w - length, y, w, y);
    }

    QFont font = painter.font();
    font.setPixelSize(px(9));
    painter.setFont(font);
    for (int m = 0;; ++m) {
        const int value = pulse.rangeTop - m * pulse.majorLabelStep;
        const int baseline = k.margin + 2 * m * minorDistance + px(4);
        if (baseline > bottom || value < pulse.rangeBottom)
            break;
        painter.drawText(0, baseline, QString::number(value));
    }
}

// Scroll bar ------------------------------------------------------------------

PulseScrollBar::PulseScrollBar(QWidget *parent)
    : QScrollBar(Qt::Horizontal, parent)
{}

PulseScrollBar::Picture PulseScrollBar::picture() const
{
    QStyleOptionSlider &option = m_option;
    if (!m_optionValid) {
        initStyleOption(&option);
        m_optionValid = true;
    } else {
        option.minimum = minimum();
        option.maximum = maximum();
        option.sliderPosition = sliderPosition();
        option.sliderValue = value();
        option.singleStep = singleStep();
        option.pageStep = pageStep();
        option.upsideDown = invertedAppearance();
    }
    Picture p;
    p.slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                       this);
    p.state = int(option.state);
    p.active = int(option.activeSubControls);
    p.atStart = option.sliderValue == option.minimum;
    p.atEnd = option.sliderValue == option.maximum;
    p.size = size();
    return p;
}

bool PulseScrollBar::event(QEvent *event)
{
    // Whatever reaches the bar may change its state (the window's activation,
    // the mouse, the palette, the size); its paint does not, nor a timer in a
    // style whose bars do not fade (the slider's auto-repeat while pressed
    // sets the values, which are read anew).
    const bool keeps = event->type() == QEvent::Paint ||
                       (event->type() == QEvent::Timer &&
                        !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this));
    if (!keeps)
        m_optionValid = false;
    return QScrollBar::event(event);
}

void PulseScrollBar::sliderChange(SliderChange change)
{
    if ((change == SliderValueChange || change == SliderRangeChange) && m_hasDrawn) {
        // A new value or range that leaves the slider on the same pixels
        // leaves the same picture; one that moves it changes the slider's
        // old and new places alone. The margin takes the style's outline.
        const Picture now = picture();
        if (now == m_drawn)
            return;
        if (now.sameFrame(m_drawn)) {
            const int margin = 2;
            update(m_drawn.slider.united(now.slider).adjusted(-margin, -margin, margin, margin));
            return;
        }
    }
    QScrollBar::sliderChange(change);
}

void PulseScrollBar::paintEvent(QPaintEvent *event)
{
    m_drawn = picture();
    m_hasDrawn = true;
    QScrollBar::paintEvent(event);
}

// View ------------------------------------------------------------------------

Pulse::Pulse(PulseGraphContainer *container, QGraphicsScene *scene)
    : QGraphicsView(scene, container)
    , graphHeight(px(220))
    , scrollBarHeight(px(20))
    , sampleSpacing(kSampleIntervalMs * 0.001)
    , scene(scene)
    , container(container)
{
    setHorizontalScrollBar(new PulseScrollBar(this));
    reset();
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &Pulse::onHorizScrollMoved);
    horizontalScrollBar()->setTracking(true);
    // The slider moves at each batch. Filled first, the bar is opaque to Qt,
    // which then leaves the pane's frames and the window beneath it unpainted.
    horizontalScrollBar()->setAutoFillBackground(true);
    setRenderHint(QPainter::Antialiasing);
    legend = new PulseLegend(container, this);
    setGeometry(legends.legendWidth, 0, px(700), graphHeight + scrollBarHeight);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt's scroll area starts a timer on each bar that a scroll may show (to
    // flash bars that fade), which wakes the program once more at each
    // batch: the view never scrolls vertically, and the horizontal bar,
    // once shown, stays shown until the range is empty again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Setting a policy lays the view out again, even the same policy.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int min, int max) {
        const Qt::ScrollBarPolicy policy =
            max > min ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
        if (horizontalScrollBarPolicy() != policy)
            setHorizontalScrollBarPolicy(policy);
    });
}

Pulse::~Pulse() = default;

QPointF Pulse::map(const KyPoint<int> &sample) const
{
    const int zero = graphHeight - legends.margin;
    const int span = zero - topOffset;
    return QPointF((sample.time - timeOrigin.count()) * pixelsPerSecond,
                   zero - double(sample.value - rangeBottom) * span / (rangeTop - rangeBottom));
}

QRectF Pulse::plotArea() const
{
    const QRectF band(QPointF(0, topOffset),
                      QPointF(sceneRect().width(), graphHeight - legends.margin));
    return viewportTransform().mapRect(band);
}

void Pulse::reset()
{
    rangeTop = 1000;
    rangeBottom = 0;
    followNewest = true;
    timeOrigin = duration(0);
    pointCounter = 1;
    pixelsPerSecond = 80;
    points = std::make_unique<PpgPoints>();
    previousRun = newestRun = 0;
    scene->clear();
    container->background = nullptr;

    tickStep = 50;
    minorLabelStep = 100;
    majorLabelStep = 200;
    const int h = graphHeight - legends.margin;
    const int ticks = int(std::ceil(double(rangeTop - rangeBottom) / tickStep));
    topOffset = h - ticks * (h / ticks);

    const QRectF rect(0, 0, 5 + legends.legendWidth, graphHeight);
    setSceneRect(rect);
    scene->setSceneRect(rect);
    doBackground();
    doPulsePath();
}

void Pulse::doBackground()
{
    auto *background =
        new PulseGraphBackground(this, int(kItemSeconds * pixelsPerSecond), graphHeight, Viewmode(),
                                 valueStepPixels(*this, minorLabelStep));
    background->setPos(0, 0);
    background->setZValue(0);
    scene->addItem(background);
    container->background = background;
}

void Pulse::doPulsePath()
{
    auto *path = new PulsePath(this, int(kItemSeconds * pixelsPerSecond), graphHeight);
    path->setPos(0, 0);
    path->setZValue(100);
    scene->addItem(path);
}

void Pulse::onAddPulse(KyPoint<int> p)
{
    if (p.value < 0)
        return;
    if (p.value > rangeTop)
        p.value = rangeTop;
    if (points->count() == 0) {
        previousRun = newestRun = 0;
        points->append(p);
        return;
    }
    const KyPoint<int> last = points->at(points->count() - 1);
    if (last.time != 0 && p.time < last.time)
        return;
    if (p.value != last.value) {
        previousRun = newestRun;
        newestRun = points->count();
    }
    points->append(p);
    if (last.value == 0)
        return;
    graphPoint(duration(last.time), duration(p.time), last.value, p.value);
}

void Pulse::graphPoint(duration previousTime, duration time, double, double)
{
    ++pointCounter;
    if (time < previousTime)
        return;
    const double x = (time - timeOrigin).count() * pixelsPerSecond;
    const int viewportWidth = viewport()->width();
    if (x > sceneRect().width()) {
        // A viewport narrower than 2 px still grows the scene.
        const int half = std::max(1, viewportWidth / 2);
        QRectF rect = sceneRect();
        rect.setWidth(std::ceil(x / half) * half);
        setSceneRect(rect);
        scene->setSceneRect(rect);
    }
    if (!followNewest)
        return;
    const double rightEdge = scrollHeld && heldScroll >= 0 ? heldScroll + viewportWidth
                                                           : mapToScene(viewportWidth, 0).x();
    if (x <= rightEdge)
        return;
    if (scrollHeld)
        heldScroll = int(x - viewportWidth);
    else
        horizontalScrollBar()->setValue(int(x - viewportWidth));
}

void Pulse::holdScrolling()
{
    scrollHeld = true;
    heldScroll = -1;
}

void Pulse::releaseScrolling()
{
    scrollHeld = false;
    if (heldScroll >= 0)
        horizontalScrollBar()->setValue(heldScroll);
    heldScroll = -1;
}

bool Pulse::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::Paint)
        return QGraphicsView::viewportEvent(event);
    for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
        paintedRects.append(mapToScene(r).boundingRect());
    const bool handled = QGraphicsView::viewportEvent(event);
    paintedRects.clear();
    return handled;
}

QRect Pulse::titleOnViewport() const
{
    const QRect title = container->titleRect();
    return QRect(viewport()->mapFrom(container, title.topLeft()), title.size());
}

void Pulse::drawForeground(QPainter *painter, const QRectF &)
{
    // The title stands still over the plot as the curve scrolls beneath it.
    painter->save();
    painter->resetTransform();
    painter->drawPixmap(titleOnViewport().topLeft(),
                        container->titleImage(viewport()->devicePixelRatioF()));
    painter->restore();
}

void Pulse::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    // The viewport's pixels moved, the title's with them: it is drawn again
    // where it stands, and what it covered where it was carried.
    const QRect title = titleOnViewport();
    viewport()->update(QRegion(title) + title.translated(dx, dy));
}

int Pulse::time2ppgOffset(duration t)
{
    static int counter = 0;
    ++counter;
    const int count = points->count();
    if (count == 0)
        return 0;
    if (counter % 5 == 0) {
        const double spacing = points->at(count - 1).time / count;
        // Samples all at time 0 give no spacing; keep the last good one.
        if (spacing > 0)
            sampleSpacing = spacing;
    }
    return int(t.count() / sampleSpacing);
}

void Pulse::onHorizScrollMoved(int value)
{
    followNewest = value + viewport()->width() >= horizontalScrollBar()->maximum();
}

// Frame -----------------------------------------------------------------------

PulseGraphContainer::PulseGraphContainer(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("PulseGraphContainer"));
    setLineWidth(0);
    pulse = new Pulse(this, &scene);

    m_titleScene = new QGraphicsScene(this);
    QGraphicsTextItem *title = m_titleScene->addText(tr("Pulse"));
    const int legendWidth = pulse->legends.legendWidth;
    title->setPos(legendWidth + px(10), 0);
    title->setZValue(100);
    WidgetStyle(title, WidgetStyle::Plain, 13, kAxisGrey, nullptr, 0);
    // The title covers itself alone, on the plot's white: high pulse values
    // run under the title rather than through its letters, and the legend's
    // top number beside it stays in sight.
    m_titleRect = QRectF(title->pos(), title->boundingRect().size()).toAlignedRect();
    m_titleScene->setSceneRect(m_titleRect);
}

const QPixmap &PulseGraphContainer::titleImage(qreal ratio)
{
    // The curve scrolls under the title many times a second, and each time
    // the title is drawn again: the text is laid out once and kept.
    if (m_titleImage.isNull() || m_titleImage.devicePixelRatio() != ratio) {
        m_titleImage = QPixmap(m_titleRect.size() * ratio);
        m_titleImage.setDevicePixelRatio(ratio);
        m_titleImage.fill(Qt::white);
        QPainter painter(&m_titleImage);
        painter.setRenderHint(QPainter::TextAntialiasing);
        m_titleScene->render(&painter, QRectF(QPointF(), m_titleRect.size()), m_titleRect);
    }
    return m_titleImage;
}

PulseGraphContainer::~PulseGraphContainer()
{
    // The view goes before the scene it shows.
    delete pulse;
}

void PulseGraphContainer::onPpg(const QByteArray &batch, bool)
{
    if (!ibiReady && !pulse->replayMode)
        return;
    pulse->holdScrolling();
    const int before = pulse->store().count();
    // The batch joins the curve at its last point, the first of the newest
    // run of equal values; the area drawn anew begins one point earlier, so
    // that the join is drawn as in the whole curve.
    const int joined = std::min(pulse->previousRun, std::max(0, before - 1));
    for (int i = 0; i < SensorManager::PulseBatch::kPairs; ++i) {
        const KyPoint<int> sample = SensorManager::PulseBatch::getPointFromArray(i, batch);
        if (pulse->origin() == 0) {
            pulse->setOrigin(Pulse::duration(sample.time));
            pulse->legendWidget()->update();
        }
        pulse->onAddPulse(sample);
    }
    pulse->releaseScrolling();
    // Only the newest segment is drawn anew; what scrolling brings into sight
    // the view draws itself. The margin covers the pen's antialiased edge.
    const int count = pulse->store().count();
    if (count > before) {
        const double margin = 2;
        const double left = pulse->map(pulse->store().at(joined)).x() - margin;
        const double right = pulse->map(pulse->store().at(count - 1)).x() + margin;
        scene.update(QRectF(left, 0, right - left, pulse->graphHeight));
    }
}

void PulseGraphContainer::onIbiReady(Viewmode mode)
{
    ibiReady = true;
    if (background) {
        // The time labels come or go with the mode.
        background->mode = mode;
        background->update();
    }
}

void PulseGraphContainer::resizeEvent(QResizeEvent *event)
{
    pulse->followNewest = true;
    pulse->setGeometry(pulse->x(), pulse->y(), event->size().width() - pulse->legends.legendWidth,
                       pulse->height());
    QFrame::resizeEvent(event);
    notifySize(size());
}
