/*
 * Draws a session's heart-rate curve from a stream of beat intervals and fits its axes to the
 * data. A positive interval enters through onIbi, which stores it in m_points, updates the median
 * and the range record, and lets graphPoint extend the curve. When the axis no longer fits,
 * rescale empties the scene and replays m_points through graphPoint, so that list is the source
 * for redraws. In batch mode graphPoint draws nothing, and doBatch builds the whole curve in one
 * pass. Scene x counts from timeOrigin, which has to be set before the first beat is drawn.
 */
#include "hrv.h"

#include "formatting.h"
#include "graphhost.h"
#include "highdpi.h"
#include "hrgraphcontainer.h"
#include "hrvgraphbackground.h"
#include "kylog.h"
#include "legend.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "tag.h"
#include "usersettings.h"
#include "viewmode.h"

#include <QGraphicsPathItem>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

int px(int v)
{
    return int(double(KyHiDPI(v)));
}

// Heart rate of an interval; intervals too short to mean anything give 0.
double bpmOf(double ibiMs)
{
    return ibiMs < 0.1 ? 0.0 : 60000.0 / ibiMs;
}

// Seconds between time ticks for a span: a twelfth of it, rounded up to a
// multiple of 30 s (15 s for spans up to six minutes).
double tickRule(double span)
{
    // A span of 600 s gives a step of 50, and 79.7 cut down to a multiple of 30 is 60 s. A span of
    // 120 s gives 10, then 24.85, and so 15 s.
    const double step = span / 12.0;
    const int unit = span > 360 ? 30 : 15;
    const double lift = span > 360 ? 29.7 : 14.85;
    const int whole = int(step);
    // A step that already sits on a multiple, or less than 0.1 above it, is kept unrounded; the
    // lift would leave it on the same multiple anyway.
    if (whole % unit == 0 && step - whole < 0.1)
        return step;
    return double(int(step + lift) / unit * unit);
}

bool isArtifact(const Merivo::ibi_t &beat)
{
    // An accepted beat is no artifact, whatever its artifact field says. Redraws use this test
    // because the status onIbi received is not stored apart from the beat.
    return beat.type != Merivo::ibi_t::kAccepted && (beat.artifact == Merivo::ibi_t::kOutOfRange ||
                                                     beat.artifact == Merivo::ibi_t::kOutlier);
}

int rangeMark(int ibi)
{
    return ibi < Merivo::ibi_t::kMinPlausibleMs || ibi > Merivo::ibi_t::kMaxPlausibleMs ? 1 : 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Range record

void HRVRangeCalc::visibleStdDev(duration now, duration window)
{
    if (now < nextRecalc)
        return;
    // The wait grows with session time: statistics taken at 100 s hold until 110 s, those at 1000
    // s until 1100 s. This keeps the pass over all beats rare in long sessions.
    nextRecalc = now * 1.1;
    double sum = 0;
    QVector<double> rates;
    for (const KyPoint<Merivo::ibi_t> &p : *points) {
        if (now.count() - p.time >= window.count())
            continue;
        // Clamping to 40-190 limits how far one wild interval can pull the mean and widen the
        // deviation.
        const double rate = p.value.ibi < 0.1 ? 40.0 : std::clamp(bpmOf(p.value.ibi), 40.0, 190.0);
        rates.append(rate);
        sum += rate;
    }
    // With no beat in the window a broad 60 ± 40 stands in, which also avoids dividing by zero
    // below.
    if (rates.isEmpty()) {
        mean = 60;
        stdDev = 40;
        return;
    }
    mean = roundTo(sum / rates.size(), 1);
    double squares = 0;
    for (double rate : rates)
        squares += roundTo((rate - mean) * (rate - mean), 1);
    // The floor of 8 keeps a very steady pulse from shrinking the accepted band to almost nothing:
    // with a mean of 70, a new low may still be anything above 62.
    stdDev = std::max(8.0, std::sqrt(roundTo(squares / rates.size(), 1)));
}

bool HRVRangeCalc::setHighLowVals(Merivo::ibi_t beat, duration now, duration window)
{
    // Must come first, since both tests below read mean and stdDev.
    visibleStdDev(now, window);
    // Lower for the low end, higher for the high end, and within one
    // deviation of the mean.
    const auto lowerOk = [this](double rate) { return rate < low.value && mean - rate < stdDev; };
    const auto higherOk = [this](double rate) { return rate > high.value && rate - mean < stdDev; };
    const auto search = [&](KyPoint<BPM<double>> &extreme, double start, const auto &better) {
        // An extreme is kept while it lies inside the window. With a window of 120 s, a low found
        // at 30 s is searched again once the time passes 150 s.
        if (now.count() - extreme.time <= window.count())
            return false;
        // The start values, 200 for the low and 20 for the high, lie beyond usual rates, so the
        // first beat that qualifies replaces them. Time 0 marks an extreme not yet found, which
        // leads to another search once the session outlasts the window.
        extreme.value = start;
        extreme.time = 0;
        for (const KyPoint<Merivo::ibi_t> &p : *points) {
            const double rate = bpmOf(p.value.ibi);
            if (now.count() - p.time < window.count() && better(rate)) {
                extreme.value = rate;
                extreme.time = p.time;
            }
        }
        return true;
    };
    // Both searches run before their results are joined; a direct || would skip the high end
    // whenever the low end was searched.
    const bool searchedLow = search(low, 200, lowerOk);
    const bool searchedHigh = search(high, 20, higherOk);

    // The new beat can move an extreme without a search. That alone does not return true, so onIbi
    // compares the rate with the axis itself.
    const double rate = bpmOf(beat.ibi);
    if (lowerOk(rate)) {
        low.value = rate;
        low.time = now.count();
    }
    if (higherOk(rate)) {
        high.value = rate;
        high.time = now.count();
    }
    return searchedLow || searchedHigh;
}

// ---------------------------------------------------------------------------
// The view

HRV::HRV(HRGraphContainer *frame, QGraphicsScene *scene)
    : m_fullHeight(px(238))
    , m_scrollBarHeight(px(20))
    , m_windowPixelsPerSecond(px(5))
    , m_legendWidth(px(40))
    , m_longTick(px(17))
    , m_shortTick(px(17) / 2)
    , m_timeAxisHeight(px(15))
    , m_margin(px(16))
    , m_scene(scene)
    , m_container(frame)
{
    m_rangeCalc.stdDev = 0;
    m_rangeCalc.nextRecalc = duration(0);
    m_rangeCalc.mean = 0;
    m_rangeCalc.lastScore = 0;
    // The record points at the view's own list, so beats appended in onIbi are visible to it
    // without copying.
    m_rangeCalc.points = &m_points;
    m_rangeCalc.low = {200, 0, nullptr};
    m_rangeCalc.high = {20, 0, nullptr};

    frame->resize(width(), px(512));
    m_legend = new Legend(frame, this);

    // Read before reset, which uses both manual spans to choose the first range and time scale. A
    // span of 0 means automatic.
    if (PreferencesModel *prefs = UserSettings::store()) {
        if (prefs->get(PrefStrings::HRV_MANUAL_OVERRIDE).toBool()) {
            m_manualBpmSpan = prefs->get(PrefStrings::HRV_BPM_RANGE).toInt();
            m_manualTimeSpan = duration(prefs->get(PrefStrings::HRV_RANGE_MINUTES).toInt() * 60.0);
        }
    }

    reset();

    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &HRV::onHorizScrollMoved);
    horizontalScrollBar()->setTracking(true);
    setRenderHint(QPainter::Antialiasing, true);
    setParent(frame);
    // The plot starts at the view's edge, as the legend's scale assumes.
    setFrameShape(QFrame::NoFrame);
    m_legend->doTicks();

    setGeometry(m_legend->width(), 0, px(700), m_scrollBarHeight + plotHeight());
    setScene(m_scene);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

HRV::~HRV()
{
    // The markers are deleted here while the scene still exists: the frame declares its scene
    // before the graph, so the graph is destroyed first. A deleted item takes itself out of its
    // scene.
    qDeleteAll(m_tagItems);
    m_tagItems.clear();
    delete m_path;
}

int HRV::plotHeight() const
{
    // With unscaled sizes, 238 less 20 for the scroll bar gives 218 px at 100 percent and 109 px
    // at 50.
    return int((m_fullHeight - m_scrollBarHeight) * m_heightPercent * 0.01);
}

QRectF HRV::plotArea() const
{
    const QRectF band(QPointF(0, m_margin),
                      QPointF(sceneRect().width(), plotHeight() - m_timeAxisHeight));
    // The band is built in scene coordinates and then mapped, so the result follows the scroll
    // position.
    return viewportTransform().mapRect(band);
}

int HRV::tickHeight() const
{
    return plotHeight() - m_longTick - m_margin;
}

double HRV::pixelsPerBPM() const
{
    // The axis is kept at least one step wide; this guards the zoom slots,
    // which set the range directly.
    const int span = std::max(1, m_topBpm - m_bottomBpm);
    return double(plotHeight() - m_spareHeight - m_margin) / span;
}

double HRV::ibi2Y(Merivo::ibi_t beat) const
{
    // The bottom rate lies m_spareHeight above the plot's lower end and the top rate at m_margin.
    // Unscaled, with 60-80 BPM on a 218 px plot and 34 px spare, one BPM takes 8.4 px, so 60 falls
    // at y 184, 70 at 100 and 80 at 16.
    return plotHeight() - m_spareHeight + (m_bottomBpm - bpmOf(beat.ibi)) * pixelsPerBPM();
}

void HRV::updateHeightPercent(int frameHeight)
{
    // A frame 476 px high gives 200 percent of an unscaled 238. The share does not drop below 50,
    // however small the frame becomes.
    const int percent = std::max(50, int(double(frameHeight) / m_fullHeight * 100));
    if (percent == m_heightPercent)
        return;
    m_heightPercent = percent;
    // The redraw waits for the event loop because this is called from the frame's resizeEvent, and
    // rescale sets geometry itself.
    if (m_legend)
        QTimer::singleShot(1, this, &HRV::rescale);
}

HRV::duration HRV::timeScaleSecsBasedOnWindowSize() const
{
    return duration(width() / m_windowPixelsPerSecond);
}

void HRV::setRange(int top, int bottom)
{
    const bool changed = top != m_topBpm || bottom != m_bottomBpm;
    m_topBpm = top;
    m_bottomBpm = bottom;
    if (changed)
        emit currHrvRange(m_topBpm, m_bottomBpm);
    // Sent for an unchanged range too, so a listener cannot take the signal as proof of a change.
    emit currHrvRange(m_topBpm, m_bottomBpm);
}

void HRV::valueRange2Ticks(BPM<int> range, BPM<int> *tick, BPM<int> *grid, BPM<int> *label)
{
    // calcIntegerTickStep reaches this case only with a manual span, as its limits of 40 and 190
    // keep an automatic span at 150 or less.
    if (range >= 170) {
        *tick = 10;
        *grid = 20;
        *label = 50;
    } else if (range < 60) {
        *tick = 1;
        *grid = 5;
        *label = 10;
    } else {
        *tick = 5;
        *grid = 10;
        *label = 20;
    }
}

void HRV::calcIntegerTickStep(BPM<int> *low, BPM<int> *high, int height)
{
    if (*low < 40)
        *low = 40;
    if (*high > 190)
        *high = 190;
    // A manual span ignores the rates passed in and centres on the session median, then the
    // current rate, then 80. With a median of 72 and a span of 40, the centre moves to 67 and the
    // ends become 47 and 87.
    if (m_manualBpmSpan != 0) {
        int centre = m_medianBpm;
        if (centre == 0)
            centre = int(m_currentBpm);
        if (centre == 0)
            centre = 80;
        if (centre % 10 <= 4)
            centre -= 5;
        const int half = int(roundTo(m_manualBpmSpan * 0.5, 1));
        *high = centre + half;
        *low = centre - half;
    }
    // The top goes up to a multiple of ten and the bottom down, so 47-87 becomes 40-90 and no
    // wanted rate is cut off.
    if (*high % 10 != 0)
        *high = int(*high + 9.9) / 10 * 10;
    int top = *high;
    int bottom = *low / 10 * 10;
    // Every accepted rate on one multiple of ten would leave no axis at all.
    if (top - bottom < 10)
        top = bottom + 10;
    setRange(top, bottom);

    const int span = m_topBpm - m_bottomBpm;
    // Rounding outward can exceed the manual span, so ten BPM come off the end farther from the
    // median. For 40-90 around 72, the lower side is longer (32 against 18), which leaves 50-90.
    if (m_manualBpmSpan != 0 && m_manualBpmSpan < span) {
        if (m_topBpm - m_medianBpm < m_medianBpm - m_bottomBpm)
            setRange(m_topBpm, m_bottomBpm + 10);
        else
            setRange(m_topBpm - 10, m_bottomBpm);
    }

    int unit;
    valueRange2Ticks(span, &m_tickStep, &m_gridStep, &m_labelStep);
    unit = m_tickStep;
    // Steps get whole pixels and the remainder becomes spare height. Unscaled, 60-80 BPM has 20
    // steps; 185 px over 21 gives 8 px each, and 202 - 21 * 8 leaves 34 px spare.
    const int n = int(roundTo(double(span) / unit, 1));
    const int per = height / (n + 1);
    m_spareHeight = int(float(plotHeight() - m_margin) - float(n + 1) * float(per));
}

// ---------------------------------------------------------------------------
// Beats

void HRV::onScore(int, int, float curEp, float, int *, int)
{
    // A zero or negative value leaves the last positive score in place.
    if (curEp > 0)
        m_rangeCalc.lastScore = double(curEp);
}

void HRV::onIbi(int ibi, int artifactStatus, int msecs)
{
    if (ibi <= 0)
        return;
    // The frame clears its waiting message and may announce the session on the first beat. It sets
    // started back to false at the next session start, so this runs once per start.
    if (!started) {
        m_container->emitStarted();
        started = true;
    }
    const double t = msecs * 0.001;
    m_currentBpm = 60000.0 / ibi;

    Merivo::ibi_t beat(ibi, Merivo::ibi_t::kResampled, rangeMark(ibi));
    // A beat that arrives marked as an artifact stays out of the filter, so it cannot disturb
    // later beats. The current rate then comes from the filter's own current beat instead of this
    // interval.
    if (artifactStatus <= 0) {
        beat = m_filter.filter(beat);
    } else {
        m_currentBpm = bpmOf(m_filter.getCurr().ibi);
    }
    // A nonzero status replaces what the filter decided and is stored with the beat, so isArtifact
    // can see it at the next redraw.
    if (artifactStatus != 0) {
        beat.type = Merivo::ibi_t::kResampled;
        beat.artifact = static_cast<Merivo::ibi_t::ArtifactType>(artifactStatus);
    }

    m_points.append({beat, t, nullptr});
    // The list has to stay sorted for the binary search and for the median, which is simply the
    // element at half the size. It covers the whole session, not just the visible window.
    const auto place = std::upper_bound(m_sortedBeats.begin(), m_sortedBeats.end(), beat);
    m_sortedBeats.insert(place, beat);
    m_medianBpm = int(bpmOf(m_sortedBeats.at(m_sortedBeats.size() / 2).ibi));

    if (m_points.size() > 10) {
        const duration window(width() / m_pixelsPerSecond);
        // Called even when a redraw is already certain, because it also records this beat in the
        // range.
        bool redraw = m_rangeCalc.setHighLowVals(beat, duration(t), window);
        const int rate = int(bpmOf(beat.ibi));
        if (!redraw && m_manualBpmSpan == 0)
            redraw = rate > m_topBpm || rate < m_bottomBpm;
        if (!redraw)
            redraw = m_needRescale;
        // A fixed span moves only when the median drifts. On an axis of 50-90 the middle is 70, so
        // a median above 74 or below 64 causes a redraw.
        if (!redraw && m_manualBpmSpan != 0) {
            const int middle = m_topBpm - int(roundTo((m_topBpm - m_bottomBpm) * 0.5, 1));
            redraw = m_medianBpm > middle + 4 || m_medianBpm < middle - 6;
        }
        if (redraw) {
            m_needRescale = false;
            rescale();
        }
    }

    // A status of -1 leaves the artifact state as it was and starts no new segment. The flags are
    // set after any rescale, which puts back the values it found, and before graphPoint reads
    // them.
    if (artifactStatus != -1) {
        const bool on = artifactStatus != 0;
        m_artifactChanged = on != m_artifactOn;
        m_artifactOn = on;
    } else {
        m_artifactChanged = false;
    }
    graphPoint(t, beat);
}

void HRV::graphPoint(double time, Merivo::ibi_t beat)
{
    ++m_pointCounter;
    if (batchMode)
        return;

    const double x = (time - timeOrigin) * m_pixelsPerSecond;
    double y = ibi2Y(beat);
    // Off-scale beats run along the axis' top line, where the top rate
    // stands; 10 px put them above the scale.
    const double top = m_margin;
    const double bottom = plotHeight() - m_timeAxisHeight;
    bool off = false;
    if (y < top) {
        y = top;
        off = true;
    } else if (y > bottom) {
        y = bottom;
        off = true;
    }
    const bool flipped = off != m_offScale;
    if (flipped)
        m_offScale = off;

    // A graph without a segment starts one at its first beat.
    if (flipped || m_artifactChanged || !m_pathItem) {
        // One path item has one pen, so a change of state needs a new segment. It starts at the
        // old segment's last point, read before that path is deleted, to keep the curve unbroken.
        auto *path = new QPainterPath;
        if (m_pathItem) {
            path->moveTo(m_path->pointAtPercent(1));
            path->lineTo(x, y);
        } else {
            path->moveTo(x, y);
        }
        delete m_path;
        m_path = path;
        m_pathItem = m_scene->addPath(*m_path);
        m_pathItem->setZValue(3);
        // Leaving the scale takes precedence over an artifact: the segment is dotted blue even if
        // the artifact state changes with the same beat.
        if (flipped && off) {
            QPen pen(QColor(0x4f, 0xa4, 0xff));
            pen.setStyle(Qt::DotLine);
            m_pathItem->setPen(pen);
        } else if (m_artifactOn && m_artifactChanged) {
            m_pathItem->setPen(QPen(QColor(0xff, 0x60, 0x54)));
        } else if (flipped || m_artifactChanged) {
            m_pathItem->setPen(QPen(Qt::black));
        }
    } else {
        // Widening the scene rectangle raises the scroll bar's maximum, which the step below
        // follows while the view is at the newest beat.
        const QRectF rect = sceneRect();
        if (x > rect.width())
            setSceneRect(rect.x(), rect.y(), x, rect.height());
        m_path->lineTo(x, y);
    }
    if (m_followNewest)
        horizontalScrollBar()->setValue(horizontalScrollBar()->maximum());
    // The item holds its own copy of the path, so a point added to m_path shows only after it is
    // set again.
    m_pathItem->setPath(*m_path);
}

// ---------------------------------------------------------------------------
// Redraws

void HRV::doBackground()
{
    // Live graphs get a background for 7200 s of session time, so it need not grow with each beat.
    const int w = batchMode ? viewport()->width() : int(m_pixelsPerSecond * 7200);
    auto *background = new HRVGraphBackground(this, w, plotHeight());
    m_scene->addItem(background);
    background->setPos(0, 0);
    background->setZValue(0);
}

void HRV::partialReset()
{
    m_offScale = false;
    m_pointCounter = 1;
    // Clearing a scene deletes its items. The markers are taken out first so they survive, and
    // rescale adds them again.
    for (QGraphicsItem *item : qAsConst(m_tagItems)) {
        if (item->scene())
            item->scene()->removeItem(item);
    }
    m_scene->clear();
    // The clear above deleted this item; null makes graphPoint begin a fresh segment.
    m_pathItem = nullptr;
    delete m_path;
    m_path = nullptr;
    doBackground();
    m_artifactOn = false;
    m_artifactChanged = false;
}

void HRV::rescale()
{
    // The replay below overwrites both flags, so the live state is saved here and put back
    // afterwards. Otherwise the next live beat would be compared with the wrong state.
    const bool artifactOn = m_artifactOn;
    const bool artifactChanged = m_artifactChanged;
    partialReset();

    setGeometry(x(), y(), width(), m_container->height());
    const int plot = plotHeight();
    m_legend->setGeometry(0, 0, m_legendWidth, plot + px(20));
    m_legend->setSceneHeight(plot + px(20));

    // Without beats the range record holds only its start values, so the present axis is used
    // instead.
    if (m_points.isEmpty()) {
        int bottom = m_bottomBpm;
        int top = m_topBpm;
        calcIntegerTickStep(&bottom, &top, tickHeight());
    } else {
        int low = int(m_rangeCalc.low.value);
        int high = int(m_rangeCalc.high.value);
        calcIntegerTickStep(&low, &high, tickHeight());
    }
    m_legend->doTicks();

    QRectF rect(0, 0, m_legendWidth + m_pointCounter * m_pixelsPerPoint, plot);
    setSceneRect(rect);
    m_legend->viewport()->update();
    m_artifactOn = false;
    m_artifactChanged = false;

    if (m_points.size() > 2) {
        const double w = (m_points.last().time - timeOrigin) * m_pixelsPerSecond;
        if (rect.width() < w)
            rect.setWidth(w);
        setSceneRect(rect);
        m_scene->setSceneRect(rect);
    }

    // Replays the beats in order against the new scale. In batch mode graphPoint returns early,
    // and the loop just puts the markers back.
    for (KyPoint<Merivo::ibi_t> &p : m_points) {
        const bool on = isArtifact(p.value);
        m_artifactChanged = on != m_artifactOn;
        m_artifactOn = on;
        graphPoint(p.time, p.value);
        if (p.item) {
            const double mx =
                std::max(KyHiDPI::scaled3(), (p.time - timeOrigin) * m_pixelsPerSecond);
            // A marker whose beat lies outside the scene is placed at half height so that it stays
            // visible.
            double my = ibi2Y(p.value);
            if (my < 0 || my > sceneRect().height())
                my = sceneRect().height() / 2;
            p.item->setPos(mx, my);
            m_scene->addItem(p.item);
        }
    }

    m_artifactOn = artifactOn;
    m_artifactChanged = artifactChanged;
    m_followNewest = horizontalScrollBar()->value() + 1 >= horizontalScrollBar()->maximum();
    m_legend->resize(m_legend->width(), height());

    // The host is told only when the curve starts or stops being wider than the view, not at each
    // redraw.
    const bool wider = sceneRect().width() > width();
    if (wider != m_widerThanView) {
        m_widerThanView = wider;
        if (GraphHost *host = m_container->host())
            host->resetMenuStates();
    }
}

void HRV::doBatch()
{
    m_pointCounter = m_points.size();
    if (m_points.size() < 2)
        return;
    QRectF rect = sceneRect();
    const double w = (m_points.last().time - timeOrigin) * m_pixelsPerSecond;
    if (rect.width() < w)
        rect.setWidth(w);
    setSceneRect(rect);
    m_scene->setSceneRect(rect);

    auto at = [this](int j) {
        const KyPoint<Merivo::ibi_t> &p = m_points.at(j);
        return QPointF((p.time - timeOrigin) * m_pixelsPerSecond, ibi2Y(p.value));
    };
    // Collects many points before handing a path to its item, which spares graphPoint's copy per
    // beat. Points are not clamped to the scale here.
    QPainterPath path(at(0));
    path.lineTo(at(1));
    QGraphicsPathItem *item = m_scene->addPath(QPainterPath());
    for (int j = 2; j < m_points.size(); ++j) {
        const bool on = isArtifact(m_points.at(j).value);
        m_artifactChanged = on != m_artifactOn;
        m_artifactOn = on;
        // A new item begins at each artifact change and at every thousandth beat, starting from
        // the previous beat so the pieces join. For 2500 beats without artifacts that makes three
        // items.
        if (m_artifactChanged || j % 1000 == 0) {
            item->setPath(path);
            path = QPainterPath(at(j - 1));
            item = m_scene->addPath(QPainterPath());
        }
        path.lineTo(at(j));
        item->setPen(m_artifactOn ? QPen(QColor(0xff, 0x60, 0x54)) : QPen(Qt::black));
    }
    item->setPath(path);
}

void HRV::reset()
{
    m_tickStep = m_gridStep = m_labelStep = 0;
    m_filter.reset(5);
    m_currentBpm = 80;
    // Uses the rate set just above: 80 gives a first axis of 60-80 when no span is fixed.
    setRange(m_manualBpmSpan != 0 ? 60 + m_manualBpmSpan : 80, int(m_currentBpm - 20));

    const int six = px(6);
    m_tickSeconds = six;
    m_pixelsPerSecond = 40.0 / six;
    m_pixelsPerPoint = 50.0 / six;

    m_followNewest = true;
    timeOrigin = 0;
    m_points.clear();
    m_sortedBeats.clear();
    m_needRescale = false;
    m_medianBpm = 0;

    partialReset();
    int bottom = m_bottomBpm;
    int top = m_topBpm;
    calcIntegerTickStep(&bottom, &top, tickHeight());

    setSceneRect(0, 0, viewport()->width(), plotHeight());
    pendingTagItem = nullptr;
    // partialReset has taken the markers out of the scene and m_points is empty, so no beat still
    // refers to one when they are deleted.
    qDeleteAll(m_tagItems);
    m_tagItems.clear();
    m_container->clearMessage();

    m_sampleInterval = 60;
    double span = m_manualTimeSpan.count();
    // A manual span under a minute falls back to what the window width holds, for example 140 s
    // for 700 px at 5 px per second.
    if (span < 60)
        span = width() / m_windowPixelsPerSecond;
    if (span >= 60)
        applySpan(span, 60000.0 * span);

    m_rangeCalc.stdDev = 0;
    m_rangeCalc.nextRecalc = duration(0);
    m_rangeCalc.mean = 0;
    m_rangeCalc.low = {200, 0, nullptr};
    m_rangeCalc.high = {20, 0, nullptr};
}

void HRV::applySpan(double span, double pixelsPerPointDivisor)
{
    // Only stores the new scale; m_needRescale makes onIbi redraw once there are more than ten
    // beats. Unscaled, a 700 px view leaves 660 px, so 120 s gives 5.5 px per second. The span
    // must be at least 1, and callers pass 60 or more.
    const double usable = width() - m_legendWidth;
    m_pixelsPerSecond = usable / std::floor(span);
    m_pixelsPerPoint = usable / pixelsPerPointDivisor;
    m_tickSeconds = tickRule(span);
    m_needRescale = true;
}

void HRV::rescaleTime(duration span, milliseconds interval)
{
    m_sampleInterval = interval.count();
    if (span.count() >= 60)
        applySpan(span.count(), 1000.0 * span.count() * m_sampleInterval);
}

void HRV::setTimeAxis(duration span)
{
    const double s = span.count();
    // A nonzero span below 60 s is remembered but does not change the current scale.
    if (s != 0 && s < 60) {
        m_manualTimeSpan = span;
        return;
    }
    if (s >= 60) {
        rescaleTime(span, milliseconds(m_sampleInterval));
        m_manualTimeSpan = span;
        return;
    }
    // A span of 0 asks for an automatic axis: two minutes while recording or replaying, otherwise
    // the whole session.
    GraphHost *host = m_container->host();
    Viewmode *mode = host ? host->getViewmode() : nullptr;
    if (mode && (mode->isRecording() || mode->isReplaying())) {
        const double usable = width() - m_legendWidth;
        m_pixelsPerSecond = usable / 120;
        m_pixelsPerPoint = usable / (m_sampleInterval * 120000);
        m_tickSeconds = 15;
        m_needRescale = true;
        if (m_manualTimeSpan.count() == 0)
            m_manualTimeSpan = duration(120);
        return;
    }
    // Length is estimated from the beat count: 100 beats at an interval of 800 ms give 80 s. Under
    // a minute the scale stays as it is.
    const double whole = m_points.size() * m_sampleInterval * 0.001;
    if (whole >= 60)
        applySpan(whole, m_sampleInterval * m_sampleInterval * m_points.size());
    m_manualTimeSpan = duration(0);
}

void HRV::setBPMRange(BPM<int> span)
{
    m_manualBpmSpan = span;
    m_needRescale = true;
    rescale();
}

// ---------------------------------------------------------------------------
// Scrolling and zoom

void HRV::onHorizScrollMoved(int value)
{
    // One pixel short of the end still counts as the end. Scrolling back stops the following, and
    // returning to the end resumes it.
    m_followNewest = value + 1 >= horizontalScrollBar()->maximum();
}

void HRV::onValueChanged(int value)
{
    m_zoomSpan = 100 - value;
    if (!m_zoomTimer) {
        m_zoomTimer = new QTimer(this);
        connect(m_zoomTimer, &QTimer::timeout, this, &HRV::onTimer);
    }
    // Each change restarts the second, so onTimer acts only after the slider has rested.
    m_zoomTimer->stop();
    m_zoomTimer->start(1000);
}

void HRV::onTimer()
{
    if (!m_zoomTimer || !m_zoomTimer->isActive())
        return;
    // The timer repeats by default, so it is stopped after one run. A slider value of 60 leaves a
    // span of 40, which around a rate of 75 gives 55-95.
    m_zoomTimer->stop();
    const double half = roundTo(m_zoomSpan * 0.5, 1);
    setRange(int(half + m_currentBpm), int(m_currentBpm - half));
}

// ---------------------------------------------------------------------------
// Annotations

void HRV::toggleAnnotations(bool on)
{
    for (QGraphicsItem *item : qAsConst(m_tagItems)) {
        if (item->scene())
            item->setVisible(on);
    }
}

HRV::duration HRV::posToTime(QPointF pos)
{
    if (m_points.isEmpty())
        return duration(0);
    // Inverts graphPoint's x. Positions past the curve give the last beat's time, so a tag made
    // there still passes addTag's check.
    return duration(std::min(pos.x() / m_pixelsPerSecond + timeOrigin, m_points.last().time));
}

int HRV::firstPointNotBefore(double t) const
{
    // Relies on m_points being in ascending time. Returns -1 if t lies after the last beat.
    const auto it = std::lower_bound(
        m_points.cbegin(), m_points.cend(), t,
        [](const KyPoint<Merivo::ibi_t> &p, double time) { return p.time < time; });
    return it == m_points.cend() ? -1 : int(it - m_points.cbegin());
}

void HRV::addTag(TagItem *item)
{
    const double t = item->tagTime().count();
    if (m_points.isEmpty() || t > m_points.last().time)
        return;
    const int j = firstPointNotBefore(t);
    if (j < 0)
        return;
    KyPoint<Merivo::ibi_t> &p = m_points[j];
    // The marker hangs on the first beat at or after its time, which is how rescale finds it
    // again.
    p.item = item;
    item->setPos((t - timeOrigin) * m_pixelsPerSecond, ibi2Y(p.value));
    m_scene->addItem(item);
    // From here on reset and the destructor delete the marker; one turned away above is not taken
    // over.
    m_tagItems.append(item);
    emit m_container->newTag(item);
}

void HRV::removeTag(TagItem *item)
{
    const double t = item->tagTime().count();
    const int j = firstPointNotBefore(t);
    // The beat, the list and the pending pointer all let go of the marker, so no later redraw or
    // reset touches it. The marker itself is not deleted here, and its session id is still read
    // below.
    if (j >= 0 && m_points.at(j).item == item)
        m_points[j].item = nullptr;
    m_tagItems.removeAll(item);
    if (pendingTagItem == item)
        pendingTagItem = nullptr;
    if (item->scene())
        item->scene()->removeItem(item);
    GraphHost *host = m_container->host();
    if (PrimaryTable *table = host ? host->primaryTable() : nullptr)
        table->removeTag(item->sessionId(), PrimaryTable::duration(t));
}

void HRV::handleMousePress()
{
    GraphHost *host = m_container->host();
    if (host) {
        Tag dialog(this, host->getSessionInView(), m_pendingTagTime, host->primaryTable());
        if (dialog.exec() == 1)
            dialog.tagItem()->addTo(this);
    }
    // The pending time is used up whether or not the dialog was accepted.
    m_pendingTagTime = duration(0);
}

void HRV::handleTagMousePress()
{
    if (TagItem *item = pendingTagItem)
        item->tagDialog(this);
    // Cleared after the dialog, so that removeTag can still recognise the pending marker while it
    // is open.
    pendingTagItem = nullptr;
}
