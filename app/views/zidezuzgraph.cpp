/*
 * Draws a small scrolling graph, either coherence over time or heart rate (viewType 1), with its
 * chart background, legends and time marks. GraphController::setup comes first, because it sets
 * the view type, height and pixels per second that the rest relies on; newSession then replays a
 * stored session, and onScore and onIBI add live values. Graph turns values into points of one
 * path through the shared GraphData. When the range changes, the path is rebuilt from valArray,
 * and on the coherence graph the background recomputes its colour bands and moves the controller's
 * cut-off labels to match.
 */
#include "zidezuzgraph.h"

#include "highdpi.h"
#include "ibviewcontroller.h"
#include "nativewidget.h"
#include "primarytable.h"
#include "sessiondata.h"
#include "zidezuzdata.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace ZidezuzColours {

QColor heartRate()
{
    return QColor::fromRgbF(0.5137254901960784, 0.6431372549019608, 0.8313725490196079);
}
QColor bandLine()
{
    return QColor::fromRgbF(0.07, 0.11, 0.2);
}
QColor timeMark()
{
    return QColor::fromRgbF(0.9607843137254902, 0.9607843137254902, 0.9607843137254902);
}
QColor level(int level)
{
    // The bounds check keeps the table access in range; a level such as the -1 of an empty
    // EggTimer tick comes out invisible.
    if (level < 0 || level > 2)
        return Qt::transparent;
    return QColor(QRgb(ZidezuzLevels::kColours[level]));
}

} // namespace ZidezuzColours

namespace {

QFont markFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    return font;
}

double rateOf(double interval)
{
    // Milliseconds between beats become beats per minute: 800 gives 75. An interval near zero
    // gives 0 instead of a huge or infinite rate.
    return interval < 0.1 ? 0.0 : 60000.0 / interval;
}

Merivo::ibi_t markedBeat(double interval, int artifact)
{
    // A mark that came with the beat wins; with 0 the interval itself decides through
    // rangeArtifact.
    const int mark = artifact != 0 ? artifact : int(Merivo::ibi_t::rangeArtifact(interval));
    return Merivo::ibi_t(interval, Merivo::ibi_t::kResampled, mark);
}

// The multiple of 10 at or below `rate`; within 0.1 above a multiple counts
// as that multiple when rounding up.
double roundUpTen(double rate)
{
    // 72.3 gives 80, while 70.05 stays at 70, so a rate that barely touches a multiple does not
    // open another ten on the scale.
    const double below = std::floor(rate / 10.0) * 10.0;
    return rate - below < 0.1 ? below : below + 10.0;
}

QString formatted(const char *format, double value)
{
    return QString::asprintf(format, value);
}

} // namespace

// ---------------------------------------------------------------------------
// Graph

Graph::Graph(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    valArray.reserve(120);
}

void Graph::newPath()
{
    path = QPainterPath();
}

void Graph::releasePath()
{
    path = QPainterPath();
}

namespace {

// How far a stroke of the graph's pen reaches beyond its points: half the
// pen, the square cap at the path's end and a pixel of antialiasing.
constexpr double kPenReach = 4;

} // namespace

void Graph::graphValue(double value, seconds time, bool shouldScroll)
{
    const float x = graphData->pixelsPerSecond * float(time.count());
    const float y =
        graphData->height - (float(value) - graphData->bottom) * graphData->pixelsPerVal;
    const QPointF point{double(x), double(y)};
    // The first point of a path also restarts m_rising, which newPath leaves alone. It stays true
    // while no x steps back, and the binary searches in pathWithin depend on that.
    if (path.elementCount() == 0) {
        path.moveTo(point);
        m_rising = true;
    } else {
        const QPointF last = path.currentPosition();
        m_rising = m_rising && point.x() >= last.x();
        path.lineTo(point);
        // Only the new segment, with the cap it moves on, changes.
        update(QRectF(last, point)
                   .normalized()
                   .adjusted(-kPenReach, -kPenReach, kPenReach, kPenReach)
                   .toAlignedRect());
    }
    // The graph sits at the origin of the scrolled document, so its coordinates serve for
    // scrolling unchanged. The frame has to be wide enough before this, which is why the live
    // handlers call resetFrameWithTime first.
    if (shouldScroll && graphController && graphController->scroll)
        graphController->scroll->ensureVisible(int(x), int(y), 0, 0);
}

QRectF Graph::plotArea() const
{
    if (!graphData)
        return rect();
    // The height that the range takes up at the current scale, measured up from the graph's lower
    // edge.
    const double band = double(graphData->top - graphData->bottom) * graphData->pixelsPerVal;
    return QRectF(0, graphData->height - band, width(), band);
}

QPainterPath Graph::pathWithin(const QRect &area) const
{
    // Cuts the path down to the segments that can touch the area, so a repaint of a small piece of
    // a long session stays cheap. Points that are not in order of x cannot be searched by halves,
    // so the whole path is returned then.
    const int n = path.elementCount();
    if (!m_rising || n < 2)
        return path;
    const double left = area.left() - kPenReach;
    // QRect::right() is the last pixel inside the area, so one more is needed to reach its edge.
    const double right = area.right() + 1 + kPenReach;
    const auto xAt = [this](int i) { return path.elementAt(i).x; };
    // The last point left of the area and the first right of it, so that
    // every segment reaching into it is drawn with the joins at both ends.
    int lo = 0;
    // With points at x 0, 10, 20, 30 and 40 and an area over pixels 15 to 24, the limits are 11
    // and 29: the first search finds the point at 10, the second the one at 30, and three points
    // are drawn.
    int hi = n - 1;
    while (lo < hi) {
        // Rounded up because `lo = mid` keeps mid in the running: with two candidates left,
        // rounding down would pick lo again and never end.
        const int mid = (lo + hi + 1) / 2;
        if (xAt(mid) < left)
            lo = mid;
        else
            hi = mid - 1;
    }
    const int first = lo;
    // The second search starts at the first one's result, as the end cannot lie before it. If no
    // point is right of the area, it stops at the last point.
    hi = n - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (xAt(mid) > right)
            hi = mid;
        else
            lo = mid + 1;
    }
    const int last = lo;
    if (first == 0 && last == n - 1)
        return path;
    QPainterPath part(path.elementAt(first));
    for (int i = first + 1; i <= last; ++i)
        part.lineTo(path.elementAt(i));
    return part;
}

void Graph::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int type = graphController ? graphController->viewType : 0;
    // kPenReach is worked out for this pen width; a wider pen needs a larger reach, or the strips
    // repainted by graphValue would cut the line off.
    painter.setPen(QPen(type == 1 ? ZidezuzColours::heartRate() : QColor(Qt::white), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(pathWithin(event->rect()));
}

bool Graph::resetCotTopBottomWithCS(float cs)
{
    bool changed = false;
    // The flag is dropped on purpose of the return value, which is also true when the preset range
    // is first taken; the flag stays false in that case.
    return graphData->resetCotTopBottomWithCS(cs, &changed);
}

void Graph::setLegends(const char *format)
{
    if (!graphController)
        return;
    const double top = double(graphData->top);
    const double bottom = double(graphData->bottom);
    graphController->vTopLegend->setText(formatted(format, top));
    graphController->vBotLegend->setText(formatted(format, bottom));
    // The middle legend is the mean of the two ends: a range of 60 to 80 with "%.0f" shows 70.
    graphController->vMidLegend->setText(formatted(format, bottom + (top - bottom) * 0.5));
}

// Rebuilds the curve for a new range. The old points were computed with the old scale, so the path
// is dropped, the range and then pixelsPerVal are renewed, and the values in valArray are plotted
// again in that order.
void Graph::redrawWithNewTop(int newTop, int newBottom, const char *format, float)
{
    newPath();
    const int type = graphController ? graphController->viewType : 0;
    if (type == 0) {
        // For coherence an inverted range is replaced by 0 to 2; the heart-rate graph takes the
        // numbers as given.
        if (newTop >= newBottom) {
            graphData->top = float(newTop);
            graphData->bottom = float(newBottom);
        } else {
            graphData->top = 2;
            graphData->bottom = 0;
        }
    } else {
        graphData->top = float(newTop);
        graphData->bottom = float(newBottom);
    }
    graphData->resetPixelsPerVal();
    // The whole graph changes: marked at once, the segments add nothing.
    update();

    for (int k = 0; k < valArray.size(); ++k) {
        const Pair &pair = valArray.at(k);
        // On the heart-rate graph valArray holds intervals, not rates, so they are converted here
        // just as onIBI does for a live beat. The last value alone scrolls the view, which saves a
        // scroll step per point.
        const double value = type == 1 ? rateOf(double(pair.first)) : double(pair.first);
        graphValue(value, seconds(double(pair.second)), k == valArray.size() - 1);
    }

    // Heart rate prints its range in the legends; the coherence labels depend on the cut-offs, so
    // the background places them from the new scale.
    if (type == 1)
        setLegends(format);
    else if (graphController)
        graphController->graphBackground->refresh();
}

// Takes a live score: makes room for it, widens the range if needed, draws it, and then updates
// the text fields and the achievement of the view, if there is one.
void Graph::onScore(int curScore, int, float curEp, float, int *, int msecs)
{
    const double t = msecs * 0.001;
    const float cs = float(PrimaryTable::Gamification::coherenceScore(double(curEp), true));
    if (graphController)
        graphController->resetFrameWithTime(seconds(t));
    // The range is settled before the score joins valArray. Appending it first would let the
    // redraw plot it, and graphValue would then plot it a second time.
    if (resetCotTopBottomWithCS(cs))
        redrawWithNewTop(int(graphData->top), int(graphData->bottom), "%.1f", 1.0f);
    valArray.append({cs, float(t)});
    graphValue(double(cs), seconds(t), true);

    IBViewController *view = ibViewController;
    if (!view)
        return;
    view->coherence->setText(QString::asprintf("%.1f", double(cs)));
    view->coherenceIndicator->score = curScore;
    view->coherenceIndicator->update();

    NativeWidget *dialog = view->nativeWidget;
    if (!dialog)
        return;
    // A score repeated at the same time adds to the achievement once.
    if (dialog->scoreSum != 0 && view->lastCSTime == seconds(t))
        return;
    // While the sum is 0 the time is not compared, so a first score still counts if lastCSTime
    // happens to hold the same time. The sum keeps its fractions and only the text is rounded:
    // 12.5 shows as 13.
    view->lastCSTime = seconds(t);
    dialog->scoreSum += cs;
    view->achievement->setText(QString::number(int(std::floor(dialog->scoreSum + 0.5f))));
}

void Graph::onIBI(int ibi, int artifactStatus, int msecs)
{
    const double t = msecs * 0.001;
    if (graphController)
        graphController->resetFrameWithTime(seconds(t));

    Merivo::ibi_t beat(double(ibi), Merivo::ibi_t::kResampled, artifactStatus);
    // A beat that arrives without a mark is checked by its interval; a mark that was sent along is
    // kept as it is.
    if (artifactStatus == 0)
        beat = markedBeat(double(ibi), 0);
    const Merivo::ibi_t filtered = ibiFiltObj.filter(beat);
    // The filtered interval is stored, so a later redraw gives the same curve without running the
    // filter again.
    valArray.append({float(filtered.ibi), float(t)});
    graphValue(rateOf(filtered.ibi), seconds(t), true);

    // A beat the filter leaves invalid is still drawn, but it does not move the range.
    if (filtered.isValid()) {
        ibiPoints.append({filtered, t, nullptr});
        rangeCalc.setHighLowVals(filtered, seconds(t), seconds(t));
    }

    // The range is widened outward to full tens: rates from 63 to 78 give 60 to 80. The beat is
    // already in valArray, so the redraw includes it, and the curve is rebuilt only when an end
    // moves to another ten.
    const double newTop = roundUpTen(rangeCalc.high.value);
    const double newBottom = std::floor(rangeCalc.low.value / 10.0) * 10.0;
    if (float(newTop) != graphData->top || float(newBottom) != graphData->bottom)
        redrawWithNewTop(int(newTop), int(newBottom), "%.0f", 0.5f);
}

void Graph::newSession()
{
    // Top below bottom marks the range as not set, so that the first score in computeCOTRange can
    // take the level's preset instead of widening an old range. The heart-rate branch overwrites
    // both values.
    graphData->top = 0;
    graphData->bottom = 200;
    graphData->sessionData = sessionData;
    const int type = graphController ? graphController->viewType : 0;

    if (type == 1) {
        ibiFiltObj.reset(5);
        graphData->computeHRVRange();
        redrawWithNewTop(int(graphData->top), int(graphData->bottom), "%.0f", 0.5f);
        setLegends("%.0f");
    } else {
        // The challenge has to be in place before computeCOTRange, which looks up the preset top
        // with it.
        graphData->challenge =
            ibViewController ? ibViewController->challenge : graphData->challenge;
        graphData->computeCOTRange();
        // Live scores widen the range from these two values, so they must match what the stored
        // session needed.
        graphData->ceiling = graphData->top;
        graphData->floor = graphData->bottom;
        if (graphController)
            graphController->graphBackground->refresh();
    }

    if (graphController)
        graphController->resetFrameWithTime(
            seconds(sessionData ? sessionData->hrv.duration : 90.0));
    // The whole graph changes: marked at once, the segments add nothing.
    update();
    // The heart-rate redraw above may have put points into the path, and the filter must not carry
    // beats of another session into the replay.
    newPath();
    ibiFiltObj.reset(5);

    // The coherence graph starts blank during a running session and is filled by onScore.
    if (type == 0 && ibViewController && ibViewController->nativeWidget &&
        ibViewController->nativeWidget->sessionRunning())
        return;

    // Replayed points go straight into the path and not into valArray, which the live handlers
    // fill. Nothing scrolls here, so the view stays where it is.
    if (sessionData) {
        if (type == 1) {
            for (const KyPoint<Merivo::ibi_t> &point : sessionData->hrv.beats) {
                const Merivo::ibi_t once = ibiFiltObj.filter(markedBeat(point.value.ibi, 0));
                const Merivo::ibi_t twice = ibiFiltObj.filter(once);
                graphValue(rateOf(twice.ibi), seconds(point.time), false);
            }
        } else {
            for (const KyPoint<double> &ratio : sessionData->ratios)
                graphValue(PrimaryTable::Gamification::coherenceScore(ratio.value, true),
                           seconds(ratio.time), false);
        }
    }
}

// ---------------------------------------------------------------------------
// GraphBackground

Mandala::GraphBackground::GraphBackground(QWidget *parent)
    : QWidget(parent)
    , img(KyPixmap(QStringLiteral(":/kyronaQt/resources/zidezuz/bkg-chart")))
{}

bool Mandala::GraphBackground::cutoffs(double *blue, double *green) const
{
    // On false the outputs are left unwritten, so callers must check the result first. The cut-off
    // tables are indexed by the level itself, unlike the presets in presetTop, which start at
    // level minus one.
    if (!drawColors || !graph || !graph->graphData || !graph->ibViewController)
        return false;
    const int level = graph->ibViewController->challenge;
    NativeWidget *dialog = graph->ibViewController->nativeWidget;
    // The cut-off tables hold levels 1 to 4 only: any other level keeps the
    // plain chart.
    if (level < 1 || level > 4 || !dialog)
        return false;
    *blue = dialog->blueCutoff[size_t(level)];
    *green = dialog->greenCutoff[size_t(level)];
    return true;
}

// Call this after a change of range or level, not just update(): the labels are widgets of the
// controller and do not move with a repaint of the chart.
void Mandala::GraphBackground::refresh()
{
    update();
    if (!graph || !graph->graphController || !drawColors)
        return;
    double blue = 0;
    double green = 0;
    if (!cutoffs(&blue, &green)) {
        graph->graphController->clearCoTLabels();
        return;
    }
    const GraphData &data = *graph->graphData;
    // Cut-offs become pixel heights above the lower edge: at 40 pixels per unit and bottom 0, a
    // cut-off of 0.5 gives 20. paintEvent uses the same formula, which keeps labels and lines
    // together.
    const float yb = (float(blue) - data.bottom) * data.pixelsPerVal;
    const float yg = (float(green) - data.bottom) * data.pixelsPerVal;
    // The top label stays empty while the range is within the level's preset. At level 1 a top of
    // 1.5 shows nothing, and a top of 2 is printed.
    graph->graphController->drawCoTLabelsWithCutoff(
        yb, float(blue), yg, float(green), data.top,
        !(data.top > GraphData::presetTop(graph->ibViewController->challenge)));
}

const QImage &Mandala::GraphBackground::bands(float yb, float yg)
{
    // The composed image is kept and made again only when the chart's size or a cut-off height
    // differs. The returned reference is to this cached image, so a later call with other heights
    // changes what it shows.
    if (!m_bands.isNull() && m_bands.size() == img.size() && yb == m_bandsYb && yg == m_bandsYg)
        return m_bands;
    m_bandsYb = yb;
    m_bandsYg = yg;
    const double w = double(img.width()) / img.devicePixelRatio();
    const double h = double(img.height()) / img.devicePixelRatio();
    m_bands = QImage(img.size(), QImage::Format_ARGB32_Premultiplied);
    m_bands.setDevicePixelRatio(img.devicePixelRatio());
    m_bands.fill(Qt::transparent);
    QPainter band(&m_bands);
    // The bands are stacked from the bottom: with h 100, yb 20 and yg 50, low covers y 80 to 100,
    // medium 50 to 80 and high 0 to 50. Sizes are in logical units, as the image carries the pixel
    // ratio.
    band.fillRect(QRectF(0, h - double(yb), w, double(yb)), ZidezuzColours::level(0));
    band.fillRect(QRectF(0, h - double(yg), w, double(yg - yb)), ZidezuzColours::level(1));
    band.fillRect(QRectF(0, 0, w, h - double(yg)), ZidezuzColours::level(2));
    // DestinationIn keeps the bands where the chart image is opaque and fades them by its alpha
    // elsewhere, which gives them the chart's outline.
    band.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    band.drawPixmap(QRectF(0, 0, w, h), img, QRectF(img.rect()));
    return m_bands;
}

void Mandala::GraphBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF imageRect(QPointF(0, 0), QSizeF(img.size()) / img.devicePixelRatio());
    painter.drawPixmap(imageRect, img, QRectF(img.rect()));
    double blue = 0;
    double green = 0;
    if (!cutoffs(&blue, &green))
        return;

    const GraphData &data = *graph->graphData;
    const float yb = (float(blue) - data.bottom) * data.pixelsPerVal;
    const float yg = (float(green) - data.bottom) * data.pixelsPerVal;
    // Drawn through the chart image's own shape.
    const double h = imageRect.height();
    painter.drawImage(QPointF(0, 0), bands(yb, yg));
    painter.setPen(QPen(ZidezuzColours::bandLine(), 2));
    painter.drawLine(QPointF(0, h - double(yb)), QPointF(width(), h - double(yb)));
    painter.drawLine(QPointF(0, h - double(yg)), QPointF(width(), h - double(yg)));
}

// ---------------------------------------------------------------------------
// TimeLegend

TimeLegend::TimeLegend(QWidget *parent)
    : QWidget(parent)
    , str(QStringLiteral("00:00"))
{
    // This tells Qt not to clear the widget beforehand, so paintEvent has to cover the full
    // rectangle before it can return early.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString TimeLegend::markText(int j)
{
    // Marks are half a minute apart: j = 5 gives "02:30".
    return QString::asprintf("%02d:%02d", j / 2, (j % 2) * 30);
}

void TimeLegend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Nothing lies under the legend: each frame starts from the window's
    // background, so marks never pile up over their last frame. The scroll
    // area's style sheet stops the window's dark palette from reaching the
    // legend, so the colour comes from the graph's controller.
    const QWidget *owner = this;
    if (graph && graph->graphController)
        owner = graph->graphController;
    painter.fillRect(rect(), owner->palette().color(QPalette::Window));
    if (!graph || !graph->graphData)
        return;
    const double spacing = double(graph->graphData->pixelsPerSecond) * 30.0;
    // Written as a negation so that NaN is turned away along with zero and negative spacing before
    // the division below.
    if (!(spacing > 0))
        return;
    // At most 1200 marks, which is ten hours, bounds the loop whatever the width.
    const int n = std::min(1200, int(width() / spacing));
    painter.setFont(markFont());
    painter.setPen(ZidezuzColours::timeMark());
    // At the left edge of the document the mark for 00:00 is left out.
    for (int j = x() < 1 ? 1 : 0; j < n; ++j) {
        str = markText(j);
        painter.drawText(markRect(j, spacing), Qt::AlignLeft | Qt::AlignTop, str);
    }
}

// ---------------------------------------------------------------------------
// GraphController

GraphController::GraphController(GraphData *data, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
    const auto legend = [this](int y) {
        auto *label = new QLabel(this);
        label->setGeometry(0, y, kLegendWidth, kTimeHeight);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont font = label->font();
        font.setPixelSize(10);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ZidezuzColours::timeMark());
        label->setPalette(palette);
        return label;
    };
    graphTitle = legend(0);
    graphTitle->setGeometry(kLegendWidth + 2, 0, kScrollWidth, kTitleHeight);
    graphTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    vTopLegend = legend(kTitleHeight);
    vMidLegend = legend(kTitleHeight + kGraphHeight / 2 - kTimeHeight / 2);
    vBotLegend = legend(kTitleHeight + kGraphHeight - kTimeHeight);

    // Created before the scroll area, so it lies beneath it and shows through the transparent
    // viewport and graph.
    graphBackground = new Mandala::GraphBackground(this);
    graphBackground->setGeometry(graphRect());

    scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The document keeps the size that resetFrameWithTime gives it; a resizable widget would be
    // fitted to the viewport instead.
    scroll->setWidgetResizable(false);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    // The window is dark: so is the scroll bar, which the style sheet takes
    // out of the palette's reach.
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; }"
        "QScrollBar:horizontal { background: #0b101f; height: 10px; margin: 0; }"
        "QScrollBar::handle:horizontal { background: #3b4460; border-radius: 4px;"
        " margin: 1px; min-width: 20px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {"
        " background: none; }"));
    // The height includes the scroll bar, which is always on and would otherwise cover the time
    // marks. The style sheet comes first because it sets the bar's height.
    scroll->setGeometry(kLegendWidth + 2, kTitleHeight, kScrollWidth,
                        kGraphHeight + kTimeHeight +
                            scroll->horizontalScrollBar()->sizeHint().height());

    scrollDocument = new QWidget;
    scrollDocument->setAutoFillBackground(false);
    scrollDocument->setAttribute(Qt::WA_TranslucentBackground);
    scrollDocument->resize(kScrollWidth, kGraphHeight + kTimeHeight);
    graph = new Graph(scrollDocument);
    graph->setGeometry(0, 0, kScrollWidth, kGraphHeight);
    timeLegend = new TimeLegend(scrollDocument);
    timeLegend->setGeometry(0, kGraphHeight, kScrollWidth, kTimeHeight);
    // The document was made without a parent; from here on the scroll area owns it.
    scroll->setWidget(scrollDocument);
    scroll->viewport()->setAutoFillBackground(false);

    graph->graphController = this;
    graph->graphData = data;
    graphBackground->graph = graph;

    graph->rangeCalc.points = &graph->ibiPoints;
    graph->rangeCalc.low = {200, 0, nullptr};
    graph->rangeCalc.high = {20, 0, nullptr};

    // Kept because drawCoTLabelsWithCutoff moves the coherence labels and takes their x, width and
    // height from this place.
    vTopLegendFrame = vTopLegend->geometry();
    const auto copy = [&](QLabel *from) {
        QLabel *label = legend(0);
        label->setGeometry(vTopLegendFrame);
        label->setFont(from->font());
        label->setAlignment(from->alignment());
        label->setPalette(from->palette());
        return label;
    };
    cotVTopLegend = copy(vTopLegend);
    cotVMidLegend = copy(vMidLegend);
    cotVBotLegend = copy(vBotLegend);
    graphTitle->setText(tr("Coherence Over Time"));
}

QRect GraphController::graphRect() const
{
    // The same left, top and size as the graph's visible part of the scroll area, so the chart
    // stands still while the curve scrolls over it.
    return {kLegendWidth + 2, kTitleHeight, kScrollWidth, kGraphHeight};
}

void GraphController::setup(int type)
{
    viewType = type;
    GraphData &data = *graph->graphData;
    if (type == 1) {
        graphTitle->setText(QStringLiteral("HRV"));
        data.top = 80;
        data.bottom = 60;
    } else {
        data.top = 1.5f;
        data.bottom = 0;
    }
    // The heart-rate legends and the coherence cut-off labels share a place.
    for (QLabel *label : {vTopLegend, vMidLegend, vBotLegend})
        label->setVisible(type == 1);
    for (QLabel *label : {cotVTopLegend, cotVMidLegend, cotVBotLegend})
        label->setVisible(type == 0);
    graphBackground->drawColors = type == 0;

    // A new calculator forgets the former range and also its pointer to ibiPoints, so the pointer
    // and both starting values are set again. Low starts above high, which leaves the range empty
    // at first.
    graph->rangeCalc = HRVRangeCalc{};
    graph->rangeCalc.points = &graph->ibiPoints;
    graph->rangeCalc.low = {200, 0, nullptr};
    graph->rangeCalc.high = {20, 0, nullptr};
    graph->ibiPoints.clear();

    data.height = float(graph->height());
    data.resetPixelsPerVal();

    // Has to happen before resetFrameWithTime, which may keep the old width while six or more
    // values are stored.
    graph->valArray.clear();
    graph->newPath();
    timeLegend->graph = graph;

    // The viewport width stands for 90 seconds, and resetFrameWithTime below multiplies by this
    // scale.
    data.setPixelsPerSecond(float(scroll->width()));
    resetFrameWithTime(seconds(90));
    graph->update();
    timeLegend->update();
}

// Makes the scrolled area wide enough for time t plus 30 seconds. At 5 pixels per second a t below
// 90 gives 450 pixels, and 90 gives 600.
void GraphController::resetFrameWithTime(seconds t)
{
    const double span = t.count() < 90 ? 60 : t.count();
    const float pps = graph->graphData->pixelsPerSecond;
    // With six values or more the width stays while t still fits: 600 pixels last until 120
    // seconds, and then 750 are set. This avoids a resize and full repaint at each value.
    if (graph->valArray.size() >= 6 && double(pps) * span < double(scrollDocument->width()))
        return;
    // A new width repaints the graph and its time marks; the same width
    // leaves them as they are.
    const int width = int(double(pps) * (span + 30));
    graph->resize(width, graph->height());
    timeLegend->resize(width, timeLegend->height());
    scrollDocument->resize(width, scrollDocument->height());
}

void GraphController::clearCoTLabels()
{
    cotVTopLegend->clear();
    cotVMidLegend->clear();
    cotVBotLegend->clear();
}

void GraphController::drawCoTLabelsWithCutoff(float yb, float blueCutoff, float yg,
                                              float greenCutoff, float topCSValue, bool clearTop)
{
    // The y of the graph's lower edge in the controller's coordinates, from which the cut-off
    // heights are measured upward.
    const int lineBase = kTitleHeight + kGraphHeight;
    // Each label sits just above its cut-off line.
    cotVBotLegend->setGeometry(vTopLegendFrame.x(), lineBase - int(yb) - kTimeHeight,
                               vTopLegendFrame.width(), vTopLegendFrame.height());
    cotVMidLegend->setGeometry(vTopLegendFrame.x(), lineBase - int(yg) - kTimeHeight,
                               vTopLegendFrame.width(), vTopLegendFrame.height());
    cotVBotLegend->setText(QString::asprintf("%1.1f", double(blueCutoff)));
    cotVMidLegend->setText(QString::asprintf("%1.1f", double(greenCutoff)));
    // From 10 upward the decimal is dropped, so 12 shows as "12" and 4.5 as "4.5".
    if (clearTop)
        cotVTopLegend->clear();
    else if (topCSValue >= 10)
        cotVTopLegend->setText(QString::asprintf("%2.0f", double(topCSValue)));
    else
        cotVTopLegend->setText(QString::asprintf("%1.1f", double(topCSValue)));

    const int distance = cotVMidLegend->y() - cotVTopLegend->y();
    // Labels that would overlap give way: with cut-off lines less than 14 pixels apart the lower
    // label goes, otherwise the middle one goes if it sits 1 to 8 pixels below the top label. The
    // texts are set anew on each call, so a label returns once there is room.
    if (yg - yb < 14)
        cotVBotLegend->clear();
    else if (distance >= 1 && distance <= 8)
        cotVMidLegend->clear();
    cotVTopLegend->update();
    cotVMidLegend->update();
    cotVBotLegend->update();
}
