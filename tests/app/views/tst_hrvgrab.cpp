// What the HRV graph draws, read back from grabs of its frame at positions
// computed from the graph's own mapping.
#include "hrvfixture.h"
#include "legend.h"

#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QScrollBar>
#include <QtTest>

#include <cmath>

// Each test feeds beats, grabs the frame and classifies single pixels with HrvInk. Where to look
// is worked out from the graph's current scale, so positions must be computed after the last
// change of scale and before the next one.
class TstHrvGrab : public QObject
{
    Q_OBJECT
private slots:
    void storedSession();
    void liveTimeAxis();
    void artifactBeatStartsRedSegment();
    void liveViewFollowsNewest();
    void batchOfOneBeatDrawsNothing();
    void legend_data();
    void legend();
    void labelX_data();
    void labelX();
};

namespace {

// Ten minutes on the 500 ms grid around 65 bpm, with beats 300 to 339 marked
// by the artifact policy and beats 700 to 759 at 150 bpm.
struct StoredBeat
{
    int ibi;
    int mark;
    // Time of the beat, independent of ibi: neighbours lie 500 ms apart although 65 bpm means an
    // interval of 923 ms.
    int msecs;
};

// 1200 beats at 500 ms make 600 s.
constexpr int kBeats = 1200;
constexpr int kArtifactFirst = 300, kArtifactLast = 339;
constexpr int kHighFirst = 700, kHighLast = 759;

QList<StoredBeat> tenMinutes()
{
    QList<StoredBeat> beats;
    for (int j = 0; j < kBeats; ++j) {
        // The sine keeps the clean rates between 61 and 69, well below the stretch at 150.
        const double bpm = (j >= kHighFirst && j <= kHighLast) ? 150 : 65 + 4 * std::sin(j * 0.1);
        const int mark = (j >= kArtifactFirst && j <= kArtifactLast) ? 2 : 0;
        // The first beat lies at 500 ms, not 0, which is why the graph's origin is later expected
        // at 0.5 s.
        beats.append({int(60000 / bpm), mark, 500 * (j + 1)});
    }
    return beats;
}

// Beat j as the graph holds it, in frame pixels.
QPoint pointOf(HrvWindow &w, int j)
{
    // j counts the points the graph holds. It matches the number of the fed beat only as long as
    // no beat was ignored on the way.
    HRV &g = w.graph();
    const KyPoint<Merivo::ibi_t> &p = g.points().at(j);
    return w.toFrame(QPointF((p.time - g.timeOrigin) * g.pixelsPerSecond(), g.ibi2Y(p.value)));
}

// The strongest pixel around a point: a steep antialiased line covers only
// part of each pixel of one column.
QRgb around(const QImage &image, const QPoint &at)
{
    // White counts as no ink, so any drawn pixel among the 3 by 5 around the point replaces it.
    QRgb best = qRgb(255, 255, 255);
    for (int x = at.x() - 1; x <= at.x() + 1; ++x) {
        const QRgb c = HrvInk::strongest(image, x, at.y() - 2, at.y() + 2);
        if (HrvInk::strength(c) > HrvInk::strength(best))
            best = c;
    }
    return best;
}

HrvInk::Kind inkNear(const QImage &image, const QPoint &at)
{
    return HrvInk::kind(around(image, at));
}

// Share of the beats first..last whose pixel shows `kind` (strongly, unless
// grey is asked for).
double shareOf(HrvWindow &w, const QImage &image, int first, int last, HrvInk::Kind kind)
{
    int hits = 0;
    for (int j = first; j <= last; ++j) {
        const QRgb c = around(image, pointOf(w, j));
        // The limit of 90 applies to each kind. It keeps faint marks such as the grid, taken below
        // as 60 or less, from passing for the curve.
        hits += HrvInk::kind(c) == kind && HrvInk::strength(c) > 90 ? 1 : 0;
    }
    // Both ends are included: beats 302 to 336 are 35 beats.
    return double(hits) / (last - first + 1);
}

void feedStored(HrvWindow &w, const QList<StoredBeat> &beats)
{
    // The order matters: the scale is set before any beat arrives, the beats are fed in batch
    // mode, and doBatch() draws them together once that mode is off. 1200 beats at half a second
    // give an axis of 600 s.
    HRV &g = w.graph();
    g.reset();
    g.rescaleTime(HRV::duration(beats.size() * 0.5), HRV::milliseconds(500));
    g.batchMode = true;
    for (const StoredBeat &b : beats)
        w.frame->onIbi(b.ibi, b.mark, b.msecs);
    g.batchMode = false;
    g.doBatch();
}

} // namespace

void TstHrvGrab::storedSession()
{
    HrvWindow w;
    QVERIFY(w.exposed);
    HRV &g = w.graph();
    QCOMPARE(g.plotHeight(), 218);
    feedStored(w, tenMinutes());
    QCOMPARE(g.timeOrigin, 0.5);
    QImage image = w.grab();
    saveScreenshot(image, QStringLiteral("hrv-stored-batch.png"));

    // Red on the artifact stretch, black on the clean beats on either side.
    QVERIFY(shareOf(w, image, kArtifactFirst + 2, kArtifactLast - 3, HrvInk::Red) > 0.9);
    // The ranges stop short of each change of colour. A beat is only about 0.63 px wide here (760
    // px / 1200), so the pixels around one point also show its neighbours.
    QVERIFY(shareOf(w, image, 20, kArtifactFirst - 2, HrvInk::Neutral) > 0.9);
    QVERIFY(shareOf(w, image, kArtifactLast + 3, kHighFirst - 2, HrvInk::Neutral) > 0.9);
    // Starts further in, to stay clear of the steep fall back from 150 bpm.
    QVERIFY(shareOf(w, image, kHighLast + 8, kBeats - 2, HrvInk::Neutral) > 0.9);
    // The batch draws no off-scale stretch.
    int blue = 0;
    // Looks along the top line of the axis, where the redrawn graph below is expected to show
    // blue.
    for (int x = 0; x < image.width(); ++x)
        blue += HrvInk::kind(image.pixel(x, w.toFrame(QPointF(0, g.margin())).y())) == HrvInk::Blue;
    QCOMPARE(blue, 0);

    g.setTimeAxis(HRV::duration(0));
    // 60 s is the tick of a 600 s axis, so the whole recording is still in view.
    QCOMPARE(g.tickSeconds(), 60.0);
    // Redraws from the points the graph holds, without feeding the beats again.
    g.rescale();
    image = w.grab();
    saveScreenshot(image, QStringLiteral("hrv-stored-redrawn.png"));
    QVERIFY(shareOf(w, image, kArtifactFirst + 2, kArtifactLast - 3, HrvInk::Red) > 0.9);
    QVERIFY(shareOf(w, image, 20, kArtifactFirst - 2, HrvInk::Neutral) > 0.9);

    // 150 bpm lies above the axis: drawn dotted blue along its top line.
    QVERIFY(g.topBpm() < 150);
    const int top = w.toFrame(QPointF(0, g.margin())).y();
    int dots = 0, foreign = 0;
    // Starts and ends a little inside the stretch, away from where the curve leaves the axis and
    // comes back.
    const int x0 = pointOf(w, kHighFirst + 5).x(), x1 = pointOf(w, kHighLast - 1).x();
    for (int x = x0; x <= x1; ++x) {
        const QRgb c = HrvInk::strongest(image, x, top - 1, top + 1);
        dots += HrvInk::kind(c) == HrvInk::Blue && HrvInk::strength(c) > 60;
        // Counts red, or ink too strong for the dots, which would mean that the curve itself runs
        // along the line.
        foreign += HrvInk::kind(c) == HrvInk::Red || HrvInk::strength(c) > 200;
    }
    // The stretch is roughly 34 px wide, so about 6 dotted columns are enough.
    QVERIFY2(dots >= (x1 - x0) / 5, qPrintable(QStringLiteral("%1 of %2").arg(dots).arg(x1 - x0)));
    QVERIFY(dots < x1 - x0); // dotted, not solid
    QCOMPARE(foreign, 0);

    // The grid: dotted light grey at the height of each grid rate, where the
    // curve is far.
    QVERIFY(g.gridStep() > 0);
    // The title covers part of the plot, so columns beneath it say nothing about the grid.
    QRect title;
    for (QLabel *label : w.frame->findChildren<QLabel *>()) {
        if (label->text() == QLatin1String("HRV"))
            title = label->geometry();
    }
    QVERIFY(title.isValid());
    int gridLines = 0;
    // Steps down from the top rate, because the grid lines are counted from there.
    for (int rate = g.topBpm(); rate >= g.bottomBpm(); rate -= g.gridStep()) {
        // ibi2Y() takes an interval, so the rate is turned into milliseconds first: 60 bpm is 1000
        // ms.
        const double sceneY = g.ibi2Y(Merivo::ibi_t(60000.0 / rate, 1, 0));
        const int y = w.toFrame(QPointF(0, sceneY)).y();
        int columns = 0, grey = 0, dark = 0;
        for (int j = 10; j < kBeats - 10; j += 3) {
            // Leaves out the beats at 150 bpm and ten on each side, where the curve climbs and
            // falls.
            if (j > kHighFirst - 10 && j < kHighLast + 10)
                continue;
            const QPoint at = pointOf(w, j);
            // Drops a column when the curve passes within 8 px of the line, at this beat or two
            // beats later, as its ink would be taken for grid.
            if (std::abs(at.y() - y) < 8 || std::abs(pointOf(w, j + 2).y() - y) < 8 ||
                title.adjusted(-2, -2, 2, 2).contains(at.x(), y))
                continue;
            ++columns;
            const QRgb c = HrvInk::strongest(image, at.x(), y - 1, y + 1);
            grey += HrvInk::kind(c) == HrvInk::Neutral && HrvInk::strength(c) <= 60;
            dark += HrvInk::strength(c) > 80;
        }
        // Too few free columns to judge a dotted line. The check on gridLines after the loop makes
        // sure that at least two rates were really examined.
        if (columns < 20)
            continue;
        ++gridLines;
        // A dotted line inks only some columns, so a fifth is enough.
        QVERIFY2(grey > columns / 5, qPrintable(QStringLiteral("rate %1").arg(rate)));
        QCOMPARE(dark, 0);
    }
    QVERIFY(gridLines >= 2);
}

void TstHrvGrab::liveTimeAxis()
{
    HrvWindow w;
    HRV &g = w.graph();
    w.host.mode.turnOnRecording();
    g.reset();
    QCOMPARE(g.tickSeconds(), 15.0);
    w.frame->startedSession();
    // 200 beats cover 100 s, which fits the 160 s view without scrolling, and a constant interval
    // keeps the curve flat.
    for (int j = 0; j < 200; ++j)
        w.frame->onIbi(900, 0, 1000 + 500 * j);
    const QImage image = w.grab();
    saveScreenshot(image, QStringLiteral("hrv-live.png"));

    // Ticks every 15 s; only every sixth (90 s) is long enough to reach y 215.
    const double s = g.pixelsPerSecond() * g.tickSeconds();
    QCOMPARE(s, 4.75 * 15);
    const int y = w.toFrame(QPointF(0, 215)).y();
    QList<int> labelled;
    // A tick is 71.25 px wide, so the sixth lies at 427 px; the twelfth, at 855, is already
    // outside an 800 px view.
    for (int i = 6; int(i * s) < g.viewport()->width(); i += 6)
        labelled.append(w.toFrame(QPointF(int(i * s), 0)).x());
    QVERIFY(!labelled.isEmpty());
    const int captionEnd = w.toFrame(QPointF(60, 0)).x();
    // Starts to the right of the first 60 px, which the caption takes up.
    for (int x = captionEnd; x < w.toFrame(QPointF(g.viewport()->width() - 1, 0)).x(); ++x) {
        const QRgb c = image.pixel(x, y);
        // A line may be smeared over neighbouring columns, so one pixel to either side still
        // belongs to the tick.
        const bool near = std::any_of(labelled.cbegin(), labelled.cend(),
                                      [x](int t) { return std::abs(x - t) <= 1; });
        if (!near)
            QVERIFY2(HrvInk::strength(c) < 12, qPrintable(QString::number(x)));
    }
    for (int x : labelled) {
        const QRgb c = HrvInk::strongest(image, x, y, y);
        const QRgb c2 = HrvInk::strongest(image, x + 1, y, y);
        // The line may fall on either of two columns; the stronger one is judged.
        const QRgb best = HrvInk::strength(c) >= HrvInk::strength(c2) ? c : c2;
        QCOMPARE(HrvInk::kind(best), HrvInk::Neutral);
        QVERIFY(HrvInk::strength(best) > 50);
    }
    // A short tick between them reaches the axis but not y 215.
    const int shortX = w.toFrame(QPointF(int(3 * s), 0)).x();
    // Three pixels into the time axis, which the short third tick at 213 px does reach.
    const int axisY = w.toFrame(QPointF(0, g.plotHeight() - g.timeAxisHeight() + 3)).y();
    QVERIFY(HrvInk::strength(HrvInk::strongest(image, shortX, axisY, axisY)) > 20 ||
            HrvInk::strength(HrvInk::strongest(image, shortX + 1, axisY, axisY)) > 20);
}

void TstHrvGrab::artifactBeatStartsRedSegment()
{
    HrvWindow w;
    HRV &g = w.graph();
    w.host.mode.turnOnRecording();
    g.reset();
    for (int j = 0; j < 30; ++j)
        w.frame->onIbi(900, 0, 1000 + 500 * j);
    // Index of the last clean beat; the marked one follows it directly.
    const int before = g.points().size() - 1;
    w.frame->onIbi(880, 1, 1000 + 500 * 30);
    for (int j = 31; j < 40; ++j)
        w.frame->onIbi(900, 0, 1000 + 500 * j);
    const QImage image = w.grab();
    saveScreenshot(image, QStringLiteral("hrv-live-artifact.png"));

    // Halfway between two points only one segment is drawn, whereas at a point two segments of
    // different colour may meet.
    const auto middle = [&](int j) { return (pointOf(w, j) + pointOf(w, j + 1)) / 2; };
    QCOMPARE(inkNear(image, middle(before - 3)), HrvInk::Neutral);
    // The segment takes the colour of the beat it leads to, so the red one ends at the marked beat
    // and the next is black again.
    QCOMPARE(inkNear(image, middle(before)), HrvInk::Red);
    QCOMPARE(inkNear(image, middle(before + 1)), HrvInk::Neutral);
    QCOMPARE(inkNear(image, middle(before + 4)), HrvInk::Neutral);

    // One red segment from the previous beat to the marked one.
    int red = 0;
    for (QGraphicsItem *item : g.scene()->items()) {
        if (auto *path = qgraphicsitem_cast<QGraphicsPathItem *>(item)) {
            if (path->pen().color() == QColor(0xff, 0x60, 0x54)) {
                ++red;
                // Two elements are one move and one line, hence a single segment.
                QCOMPARE(path->path().elementCount(), 2);
            }
        }
    }
    QCOMPARE(red, 1);
}

void TstHrvGrab::liveViewFollowsNewest()
{
    HrvWindow w;
    HRV &g = w.graph();
    w.host.mode.turnOnRecording();
    g.reset();
    int j = 0;
    for (; j < 800; ++j) // 400 s on a view of 160 s
        w.frame->onIbi(850 + (j % 7) * 10, 0, 1000 + 500 * j);
    // Lets the event loop run, so that scrolling put off until then is done before the bar is
    // read.
    QTest::qWait(10);
    QScrollBar *bar = g.horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(g.isFollowingNewest());
    // pointOf() gives frame pixels, so the viewport's offset in the frame is taken off. The 2 px
    // to the left keep a point on the very edge inside.
    QVERIFY(g.viewport()->rect().contains(pointOf(w, g.points().size() - 1) - QPoint(2, 0) -
                                          g.viewport()->mapTo(w.frame, QPoint(0, 0))));
    saveScreenshot(w.grab(), QStringLiteral("hrv-live-scrolled.png"));

    // Scrolled back by the user, the view stays where it was.
    bar->setValue(0);
    QVERIFY(!g.isFollowingNewest());
    // Another 50 s of beats widen the scene; a view still following would move away from 0.
    for (; j < 900; ++j)
        w.frame->onIbi(850, 0, 1000 + 500 * j);
    QCOMPARE(bar->value(), 0);
    QVERIFY(g.isWiderThanView());
    QVERIFY(w.host.menuResets >= 1);
}

void TstHrvGrab::batchOfOneBeatDrawsNothing()
{
    HrvWindow w;
    HRV &g = w.graph();
    // A single beat has nothing to be joined to, so no path may be added to the scene.
    feedStored(w, {{800, 0, 500}});
    int paths = 0;
    for (QGraphicsItem *item : g.scene()->items())
        paths += qgraphicsitem_cast<QGraphicsPathItem *>(item) != nullptr;
    QCOMPARE(paths, 0);
    // feedStored() begins with reset(), so the beat from the first feed does not count here. Two
    // beats give exactly one path.
    feedStored(w, {{800, 0, 500}, {810, 0, 1000}});
    paths = 0;
    for (QGraphicsItem *item : g.scene()->items())
        paths += qgraphicsitem_cast<QGraphicsPathItem *>(item) != nullptr;
    QCOMPARE(paths, 1);
}

void TstHrvGrab::legend_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<QList<int>>("labels");
    QTest::addColumn<QList<int>>("labelX");
    QTest::newRow("60…90") << 62 << 87 << QList<int>{90, 80, 70, 60} << QList<int>{5, 5, 5, 5};
    // Labels go down from the top in steps of 20; 120 and 100 have three digits and start at 0,
    // the others at 5.
    QTest::newRow("40…120") << 45 << 120 << QList<int>{120, 100, 80, 60, 40}
                            << QList<int>{0, 0, 5, 5, 5};
}

void TstHrvGrab::labelX_data()
{
    // Only a two-digit rate stands in from the edge.
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("x");
    QTest::newRow("9") << 9 << 0.0;
    QTest::newRow("10") << 10 << 5.0;
    QTest::newRow("99") << 99 << 5.0;
    QTest::newRow("100") << 100 << 0.0;
    QTest::newRow("190") << 190 << 0.0;
}

void TstHrvGrab::labelX()
{
    QFETCH(int, rate);
    QFETCH(double, x);
    QCOMPARE(Legend::labelX(rate), x);
}

void TstHrvGrab::legend()
{
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(QList<int>, labels);
    QFETCH(QList<int>, labelX);
    HrvWindow w;
    HRV &g = w.graph();
    g.calcIntegerTickStep(&low, &high, g.plotHeight() - g.longTick() - g.margin());
    // Needs the axis from the call above, since the ticks are laid out for the graph's current top
    // and bottom.
    g.legend()->doTicks();

    // Rate of a legend line from its height.
    const auto rateAt = [&](double y) {
        for (int rate = g.topBpm(); rate >= g.bottomBpm(); --rate) {
            // Legend lines sit 3 px higher than the same rate in the graph, so the shift is taken
            // off before comparing.
            if (std::abs(g.ibi2Y(Merivo::ibi_t(60000.0 / rate, 1, 0)) - 3 - y) < 0.01)
                return rate;
        }
        // No rate matches this height. As a key, -1 would then fail the check of the lowest rate
        // below.
        return -1;
    };
    QMap<int, double> tickLength;
    QList<int> texts;
    QList<int> textX;
    // Ascending order returns the items as they were stacked, so the texts can be compared with
    // the labels from the top rate down.
    for (QGraphicsItem *item : g.legend()->scene()->items(Qt::AscendingOrder)) {
        if (auto *line = qgraphicsitem_cast<QGraphicsLineItem *>(item)) {
            QCOMPARE(line->line().y1(), line->line().y2());
            // Every line ends at the right edge of the legend, so longer ticks reach further to
            // the left.
            QCOMPARE(line->line().x2(), double(g.legendWidth()));
            QCOMPARE(line->pen().color(), QColor(0x78, 0x78, 0x78));
            tickLength[rateAt(line->line().y1())] = line->line().length();
        } else if (auto *text = qgraphicsitem_cast<QGraphicsTextItem *>(item)) {
            // The unit caption is not a rate and would turn into 0.
            if (text->toPlainText() == QLatin1String("BPM"))
                continue;
            texts.append(text->toPlainText().toInt());
            textX.append(int(text->pos().x()));
        }
    }
    QCOMPARE(tickLength.firstKey(), g.bottomBpm());
    QCOMPARE(tickLength.lastKey(), g.topBpm());
    // Both ends have a tick: 60 to 90 in steps of 1 makes 31, 40 to 120 in steps of 5 makes 17.
    QCOMPARE(tickLength.size(), (g.topBpm() - g.bottomBpm()) / g.tickStep() + 1);
    for (auto it = tickLength.cbegin(); it != tickLength.cend(); ++it) {
        // Counted from the top rate: with a top of 120 and a grid of 10, 110 is long and 115 is
        // short.
        const bool isLong = (g.topBpm() - it.key()) % g.gridStep() == 0;
        QCOMPARE(it.value(), double(isLong ? g.longTick() : g.shortTick()));
    }
    QCOMPARE(texts, labels);
    QCOMPARE(textX, labelX);

    const QImage image = g.legend()->grab().toImage();
    // Only the row whose tag begins with 60 saves a picture, so the other row does not overwrite
    // it.
    if (QByteArray(QTest::currentDataTag()).startsWith("60"))
        saveScreenshot(image, QStringLiteral("hrv-legend.png"));
    // The labels begin at x 0 or 5, so their digits must leave ink in the first 20 columns.
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < 20; ++x)
            ink += HrvInk::strength(image.pixel(x, y)) > 60;
    QVERIFY(ink > 20);
}

QTEST_MAIN(TstHrvGrab)
#include "tst_hrvgrab.moc"
