#include "imagediff.h"
#include "messagecapture.h"
#include "paintspy.h"
#include "pulsegraphcontainer.h"
#include "signalwait.h"
#include "viewgrab.h"
#include "viewmode.h"

#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>

using ViewGrab::near;
using ViewGrab::pixelFont;
using ViewGrab::SizeSpy;

class TstPulseGraph : public QObject
{
    Q_OBJECT
private slots:
    void store();
    void batchesWaitForTheFirstBeat();
    void samplesKeptOrDropped();
    void knownWave();
    void legend();
    void highValuesRunUnderTheTitle();
    void gridAndTimeLabels_data();
    void gridAndTimeLabels();
    void scrolling();
    void paintRightOfTheLastSample();
    void exposedPartsDrawTheSameCurve();
    void bandDrawsOnlyTheLinesThatReachIt();
    void viewDrawsOnlyTheRectanglesItRepaints();
    void shownAsDrawnWhole_data();
    void shownAsDrawnWhole();
    void startEstimateBeyondTheStore();
    void scrollBarDrawnWhenItChanges();
};

namespace {

constexpr int kRate = 256;
const QColor kGrey(0x78, 0x78, 0x78);
const QRgb kWhite = qRgb(255, 255, 255);

// Samples at 256 Hz from `startMs`, `seconds` long, in batches of 30; the
// value of the sample at t seconds after the start is value(t).
void feed(PulseGraphContainer &graph, int startMs, double seconds,
          const std::function<int(double)> &value)
{
    const int samples = int(seconds * kRate);
    qint32 pairs[60];
    int n = 0;
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / kRate;
        pairs[2 * n] = qint32(startMs + std::lround(t * 1000));
        pairs[2 * n + 1] = value(t);
        if (++n == 30) {
            graph.onPpg(QByteArray(reinterpret_cast<const char *>(pairs), sizeof pairs), false);
            n = 0;
        }
    }
}

int wave(double t)
{
    return int(std::lround(500 + 300 * std::sin(2 * M_PI * t)));
}

QImage shown(PulseGraphContainer &graph, QSize size = QSize(740, 240))
{
    graph.resize(size);
    graph.show();
    if (!QTest::qWaitForWindowExposed(&graph))
        return QImage();
    QApplication::processEvents();
    return ViewGrab::grab(graph);
}

// Where a scene point shows in the container.
QPoint onScreen(PulseGraphContainer &graph, const QPointF &scenePoint)
{
    Pulse *pulse = graph.pulse;
    return pulse->viewport()->mapTo(&graph, pulse->mapFromScene(scenePoint));
}

bool curveNear(const QImage &image, const QPoint &at)
{
    return ViewGrab::count(image, QRect(at - QPoint(1, 1), QSize(3, 3)),
                           [](QRgb p) { return qGray(p) < 150; }) > 0;
}

// Counts the timer events that reach some objects.
class TimerSpy : public QObject
{
public:
    explicit TimerSpy(const QList<QObject *> &watched)
    {
        for (QObject *object : watched)
            object->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++timers;
        return false;
    }
    int timers = 0;
};

// The curve item painted for an exposed scene rectangle, as the view does
// when that part comes into sight.
QImage painted(PulseGraphContainer &graph, const QRectF &exposed)
{
    QGraphicsItem *curve = nullptr;
    for (QGraphicsItem *item : static_cast<QGraphicsView *>(graph.pulse)->scene()->items())
        if (item->zValue() == 100)
            curve = item;
    QImage image(exposed.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    if (!curve)
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-exposed.topLeft());
    painter.setClipRect(exposed);
    QStyleOptionGraphicsItem option;
    option.exposedRect = exposed;
    curve->paint(&painter, &option, nullptr);
    return image;
}

int darkPixels(const QImage &image)
{
    return ViewGrab::count(image, image.rect(), [](QRgb p) { return qGray(p) < 90; });
}

} // namespace

void TstPulseGraph::store()
{
    PpgPoints points;
    QCOMPARE(points.capacity(), 2557);
    KyPoint<int> p;
    for (int i = 0; i < 2558; ++i) {
        p.value = i;
        p.time = i * 0.004;
        points.append(p);
    }
    QCOMPARE(points.count(), 2558);
    QCOMPARE(points.capacity(), 5114);
    QCOMPARE(points.at(2557).value, 2557);

    KyTest::MessageCapture log;
    // Outside the store: the last slot, which is still unfilled.
    QCOMPARE(points.at(2558).value, 0);
    QCOMPARE(points.at(-1).value, 0);
    QCOMPARE(log.count(QStringLiteral("Internal:  Bad index")), 2);
    QCOMPARE(log.count(QStringLiteral("KyPoint<int> PpgPoints::at(int)")), 2);
}

void TstPulseGraph::batchesWaitForTheFirstBeat()
{
    PulseGraphContainer graph(nullptr);
    feed(graph, 1000, 1, wave);
    QCOMPARE(graph.pulse->store().count(), 0);

    graph.pulse->replayMode = true;
    feed(graph, 1000, 30.0 / kRate, wave);
    QCOMPARE(graph.pulse->store().count(), 30);
    QCOMPARE(graph.pulse->origin(), 1.0);

    PulseGraphContainer live(nullptr);
    live.onIbiReady(Viewmode());
    QVERIFY(live.ibiReady);
    feed(live, 2000, 60.0 / kRate, wave);
    QCOMPARE(live.pulse->store().count(), 60);
    QCOMPARE(live.pulse->origin(), 2.0);
}

void TstPulseGraph::samplesKeptOrDropped()
{
    PulseGraphContainer graph(nullptr);
    Pulse &pulse = *graph.pulse;
    auto add = [&](int value, double t) {
        KyPoint<int> p;
        p.value = value;
        p.time = t;
        pulse.onAddPulse(p);
    };
    add(400, 1.0);
    add(-1, 1.004);
    QCOMPARE(pulse.store().count(), 1);
    add(1500, 1.008);
    QCOMPARE(pulse.store().count(), 2);
    QCOMPARE(pulse.store().at(1).value, 1000);
    const int counted = pulse.pointCounter;
    add(300, 1.002); // older than the last
    QCOMPARE(pulse.store().count(), 2);
    add(0, 1.012);
    add(200, 1.016); // after a stored 0: kept, no graph step
    QCOMPARE(pulse.store().count(), 4);
    QCOMPARE(pulse.pointCounter, counted + 1);
}

void TstPulseGraph::knownWave()
{
    PulseGraphContainer graph(nullptr);
    graph.onIbiReady(Viewmode());
    feed(graph, 1000, 4,
         [](double t) { return std::abs(t - 2.25) < 0.5 / kRate ? 1500 : wave(t); });
    const QImage image = shown(graph);
    ViewGrab::save(image, QStringLiteral("pulse-wave"));
    Pulse &pulse = *graph.pulse;

    // x = 80 px per second from the first sample, y = 204 - 0.2 x value.
    struct Spot
    {
        double t;
        int value;
    };
    for (const Spot &s :
         {Spot{0.5, 500}, Spot{1.0, 500}, Spot{1.25, 800}, Spot{1.75, 200}, Spot{3.5, 500}}) {
        const QPointF scene(80 * s.t, 204 - 0.2 * s.value);
        QCOMPARE(pulse.map(pulse.store().at(int(s.t * kRate))), scene);
        QVERIFY2(curveNear(image, onScreen(graph, scene)), qPrintable(QString::number(s.t)));
    }
    QVERIFY(!curveNear(image, onScreen(graph, QPointF(80 * 1.25, 204 - 0.2 * 500))));
    // The sample of 1500 is kept as 1000, drawn at y 4.
    QCOMPARE(pulse.store().at(int(2.25 * kRate)).value, 1000);
    QVERIFY(curveNear(image, onScreen(graph, QPointF(80 * 2.25, 4.5))));
}

void TstPulseGraph::legend()
{
    PulseGraphContainer graph(nullptr);
    const QImage image = shown(graph);
    ViewGrab::save(image.copy(0, 0, 120, 240), QStringLiteral("pulse-legend"));
    QWidget *legend = graph.pulse->legendWidget();
    QCOMPARE(legend->geometry(), QRect(0, 2, 40, 220));
    // Ticks every 10 px from 16 to 196 at the right edge, every second one
    // long (17 px), the others 8 px.
    for (int y = 16; y <= 196; y += 10) {
        const bool isLong = (y - 16) % 20 == 0;
        QVERIFY(near(image.pixel(39, 2 + y), kGrey, 2));
        QVERIFY(near(image.pixel(33, 2 + y), kGrey, 2));
        QCOMPARE(near(image.pixel(25, 2 + y), kGrey, 2), isLong);
    }
    QVERIFY(near(image.pixel(36, 2 + 206), QColor(kWhite), 2));
    const QFont font = pixelFont(*legend, 9);
    const QStringList numbers{"1000", "800", "600", "400", "200"};
    for (int m = 0; m < numbers.size(); ++m)
        QVERIFY2(ViewGrab::showsText(image, QPointF(0, 2 + 20 + 40 * m), font, kGrey, numbers.at(m),
                                     kWhite),
                 qPrintable(numbers.at(m)));
    QVERIFY(
        !ViewGrab::showsText(image, QPointF(0, 2 + 220), font, kGrey, QStringLiteral("0"), kWhite));
}

void TstPulseGraph::highValuesRunUnderTheTitle()
{
    PulseGraphContainer graph(nullptr);
    graph.onIbiReady(Viewmode());
    // A replayed wave that reaches the top of the range.
    feed(graph, 1000, 3, [](double t) { return int(std::lround(950 + 50 * std::sin(8 * t))); });
    const QImage image = shown(graph);
    ViewGrab::save(image.copy(0, 0, 200, 60), QStringLiteral("pulse-title-high-values"));
    const QRect title = graph.titleRect();
    QVERIFY(!title.isEmpty());
    // The title's letters are grey; none of the black curve lies over them.
    QCOMPARE(darkPixels(image.copy(title)), 0);
    QVERIFY(ViewGrab::count(image, title, [](QRgb p) { return qGray(p) < 200; }) > 0);
    // The curve is there beside the title.
    QVERIFY(darkPixels(image.copy(QRect(title.right() + 1, 0, 100, 30))) > 0);
}

void TstPulseGraph::gridAndTimeLabels_data()
{
    QTest::addColumn<int>("recording");
    QTest::addColumn<bool>("labels");
    QTest::newRow("stored session") << int(Viewmode::NotRecording) << true;
    QTest::newRow("replaying") << int(Viewmode::ReplayingSessionView) << true;
    QTest::newRow("recording") << int(Viewmode::RecordingSessionView) << false;
}

void TstPulseGraph::gridAndTimeLabels()
{
    QFETCH(int, recording);
    QFETCH(bool, labels);
    PulseGraphContainer graph(nullptr);
    graph.onIbiReady(Viewmode(Viewmode::SessionView, Viewmode::Recording(recording), SessionId()));
    feed(graph, 1000, 12, wave);
    graph.pulse->horizontalScrollBar()->setValue(0);
    const QImage image = shown(graph, QSize(1000, 240));
    if (recording == Viewmode::NotRecording || recording == Viewmode::RecordingSessionView)
        ViewGrab::save(image,
                       labels ? QStringLiteral("pulse-labels") : QStringLiteral("pulse-recording"));

    auto inkAlongRow = [&](int y, int x0, int x1) {
        return ViewGrab::count(image, QRect(onScreen(graph, QPointF(x0, y - 1)), QSize(x1 - x0, 2)),
                               [](QRgb p) { return qGray(p) < 240; });
    };
    // Dotted rows at 16, 96 and 176, none between; the curve keeps within
    // 44 to 164, so rows below it are checked where it cannot cross.
    QVERIFY(inkAlongRow(16, 100, 300) > 20);
    QVERIFY(inkAlongRow(176, 100, 300) > 20);
    QCOMPARE(inkAlongRow(186, 100, 300), 0);
    // Dotted columns every 5 s (400 px), from y 0 to the axis at 205.
    auto inkAlongColumn = [&](int x) {
        return ViewGrab::count(image, QRect(onScreen(graph, QPointF(x - 1, 180)), QSize(2, 20)),
                               [](QRgb p) { return qGray(p) < 240; });
    };
    QVERIFY(inkAlongColumn(400) > 5);
    QVERIFY(inkAlongColumn(800) > 5);
    QCOMPARE(inkAlongColumn(600), 0);
    // The axis line at 205 and a tick every second below it.
    // (Antialiased: a line on whole pixels shares its ink with the next
    // row or column.)
    auto darker = [&](const QPointF &scene) {
        const QPoint at = onScreen(graph, scene);
        return std::min(qGray(image.pixel(at)), qGray(image.pixel(at - QPoint(1, 1)))) < 200;
    };
    QVERIFY(darker(QPointF(130, 205)));
    QVERIFY(darker(QPointF(160, 210)));
    QVERIFY(darker(QPointF(400, 218)));
    QVERIFY(!darker(QPointF(120, 210)));
    QVERIFY(!darker(QPointF(160, 202)));

    const QFont font = pixelFont(*graph.pulse, 10);
    QCOMPARE(ViewGrab::showsText(image, onScreen(graph, QPointF(3, 220)), font, kGrey,
                                 QStringLiteral("Min:Sec"), kWhite),
             labels);
    QCOMPARE(ViewGrab::showsText(image, onScreen(graph, QPointF(400, 215)), font, kGrey,
                                 QStringLiteral("00:05"), kWhite),
             labels);
    QCOMPARE(ViewGrab::showsText(image, onScreen(graph, QPointF(800, 215)), font, kGrey,
                                 QStringLiteral("00:10"), kWhite),
             labels);
    QVERIFY(!ViewGrab::showsText(image, onScreen(graph, QPointF(80, 215)), font, kGrey,
                                 QStringLiteral("00:01"), kWhite));
    if (!labels)
        QVERIFY(!ViewGrab::hasInk(image, QRect(onScreen(graph, QPointF(403, 207)), QSize(28, 9)),
                                  kWhite));
}

void TstPulseGraph::scrolling()
{
    PulseGraphContainer graph(nullptr);
    shown(graph);
    graph.onIbiReady(Viewmode());
    Pulse &pulse = *graph.pulse;
    QScrollBar *bar = pulse.horizontalScrollBar();
    feed(graph, 1000, 30, wave);
    const double lastX = pulse.map(pulse.store().at(pulse.store().count() - 1)).x();
    // The scene grows in steps of half the viewport; the newest sample stands
    // at the right edge.
    const int half = pulse.viewport()->width() / 2;
    QCOMPARE(int(pulse.sceneRect().width()) % half, 0);
    QVERIFY(pulse.sceneRect().width() >= lastX);
    QVERIFY(pulse.followsNewest());
    QCOMPARE(bar->value(), int(lastX - pulse.viewport()->width()));

    bar->setValue(0);
    QVERIFY(!pulse.followsNewest());
    feed(graph, 31000, 5, wave);
    QCOMPARE(bar->value(), 0);

    bar->setValue(bar->maximum());
    QVERIFY(pulse.followsNewest());
    feed(graph, 36000, 5, wave);
    QVERIFY(bar->value() > bar->maximum() - pulse.viewport()->width());

    bar->setValue(0);
    QVERIFY(!pulse.followsNewest());
    SizeSpy pane;
    graph.setNotifiable(&pane);
    graph.resize(800, 240);
    QVERIFY(KyTest::waitUntil([&] { return pulse.width() == 760; }));
    QVERIFY(pulse.followsNewest());
    QCOMPARE(pulse.height(), 240);
    QVERIFY(!pane.sizes.isEmpty());
    QCOMPARE(pane.sizes.last(), QSize(800, 240));
    QCOMPARE(graph.customWidget(), nullptr);
}

void TstPulseGraph::paintRightOfTheLastSample()
{
    PulseGraphContainer graph(nullptr);
    graph.onIbiReady(Viewmode());
    feed(graph, 1000, 3, wave);
    const double lastX =
        graph.pulse->map(graph.pulse->store().at(graph.pulse->store().count() - 1)).x();
    QVERIFY(darkPixels(painted(graph, QRectF(lastX - 150, 0, 200, 220))) > 20);

    KyTest::MessageCapture log;
    const QImage image = painted(graph, QRectF(lastX + 20, 0, 200, 220));
    QCOMPARE(log.count(QStringLiteral("Warning:  Pulse, nothing visible to plot?")), 1);
    QCOMPARE(darkPixels(image), 0);
}

void TstPulseGraph::exposedPartsDrawTheSameCurve()
{
    // A minute of pulse; the part at 40 s drawn alone gives the pixels of the
    // same part drawn within a wider area.
    PulseGraphContainer graph(nullptr);
    graph.onIbiReady(Viewmode());
    feed(graph, 1000, 60, wave);
    const double x = 80 * 40.3;
    const QImage part = painted(graph, QRectF(x, 0, 300, 220));
    const QImage wide = painted(graph, QRectF(x - 300, 0, 900, 220));
    QVERIFY(darkPixels(part) > 100);
    const QImage same = wide.copy(300, 0, 300, 220);
    // The path's own ends may touch the outermost columns.
    int off = 0;
    for (int y = 0; y < 220; ++y)
        for (int xx = 2; xx < 298; ++xx)
            off += near(part.pixel(xx, y), QColor(same.pixel(xx, y)), 8) ? 0 : 1;
    QCOMPARE(off, 0);
}

namespace {

// A paint device that keeps the number of path elements drawn on it.
class PathCount : public QPaintDevice
{
public:
    struct Engine : QPaintEngine
    {
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPath(const QPainterPath &path) override { elements += path.elementCount(); }
        // The grid's lines and the frame come as polygons.
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        Type type() const override { return QPaintEngine::User; }
        int elements = 0;
    };
    QPaintEngine *paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 2000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 1;
        }
    }
    mutable Engine engine;
};

int elementsDrawn(PulseGraphContainer &graph, const QRectF &exposed)
{
    QGraphicsItem *curve = nullptr;
    for (QGraphicsItem *item : static_cast<QGraphicsView *>(graph.pulse)->scene()->items())
        if (item->zValue() == 100)
            curve = item;
    PathCount device;
    QPainter painter(&device);
    QStyleOptionGraphicsItem option;
    option.exposedRect = exposed;
    if (curve)
        curve->paint(&painter, &option, nullptr);
    return device.engine.elements;
}

} // namespace

// A scroll under the pane's header draws a band across the view's top rows:
// the band shows what the whole curve shows there, and the lines that stay
// below it are not drawn.
void TstPulseGraph::bandDrawsOnlyTheLinesThatReachIt()
{
    PulseGraphContainer graph(nullptr);
    graph.onIbiReady(Viewmode());
    // Peaks reach the band now and then.
    feed(graph, 1000, 60, [](double t) {
        return int(
            std::lround(400 + 150 * std::sin(2 * M_PI * t) +
                        (std::fmod(t, 7.0) < 1 ? 450 * std::sin(M_PI * std::fmod(t, 7.0)) : 0)));
    });
    const double x = 80 * 40.3;
    const QRectF view(x - 300, 0, 900, 220);
    const QImage whole = painted(graph, view);
    for (const QRectF &band : {QRectF(x - 300, 0, 900, 54), QRectF(x - 300, 100, 900, 30)}) {
        const QImage part = painted(graph, band);
        QVERIFY(darkPixels(part) > 20);
        // The band's own edges may differ by a few levels where the line is
        // cut at them.
        const QImage same = whole.copy(band.translated(-view.topLeft()).toRect());
        int off = 0;
        for (int y = 2; y < part.height() - 2; ++y)
            for (int xx = 2; xx < part.width() - 2; ++xx)
                off += near(part.pixel(xx, y), QColor(same.pixel(xx, y)), 8) ? 0 : 1;
        QCOMPARE(off, 0);
    }
    // A band the curve never reaches.
    const int all = elementsDrawn(graph, view);
    QVERIFY(all > 1000);
    QVERIFY2(elementsDrawn(graph, QRectF(x - 300, 0, 900, 8)) < all / 10,
             qPrintable(QString::number(all)));
}

// A scroll repaints the strip coming into sight at the right and what stands
// over the view at its left (here reaching down to the wave's peaks): the
// curve is walked and drawn over those two rectangles, not over the whole
// width between them, and shows there what the whole curve drawn at once
// shows.
void TstPulseGraph::viewDrawsOnlyTheRectanglesItRepaints()
{
    PulseGraphContainer graph(nullptr);
    if (shown(graph).isNull())
        QSKIP("no window");
    graph.onIbiReady(Viewmode());
    feed(graph, 1000, 60, wave);
    QApplication::processEvents();
    QWidget *viewport = graph.pulse->viewport();
    const QRect view = viewport->rect();
    const QRegion repainted =
        QRegion(10, 0, 45, 60) + QRegion(view.right() - 30, 0, 31, view.height());

    const auto elements = [&](const QRegion &region) {
        PathCount device;
        viewport->render(&device, QPoint(), region);
        return device.engine.elements;
    };
    const int all = elements(QRegion(view));
    QVERIFY(all > 500);
    QVERIFY2(elements(repainted) < all / 4, qPrintable(QString::number(all)));

    // The curve alone: an image drawn from the view's left edge begins the
    // grid's dotted lines there.
    graph.currentBackground()->hide();
    QImage whole(view.size(), QImage::Format_ARGB32);
    whole.fill(Qt::white);
    viewport->render(&whole, QPoint(), QRegion(view));
    QImage part(view.size(), QImage::Format_ARGB32);
    part.fill(Qt::white);
    // The region's bounding rectangle lands at the offset given.
    viewport->render(&part, repainted.boundingRect().topLeft(), repainted);
    QVERIFY(darkPixels(part) > 20);
    // Inside each rectangle, away from the edges where it cut the lines.
    int off = 0;
    for (const QRect &r : repainted)
        for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
            for (int x = r.left() + 2; x < r.right() - 1; ++x)
                off += near(part.pixel(x, y), QColor(whole.pixel(x, y)), 8) ? 0 : 1;
    QCOMPARE(off, 0);
}

// The pane takes in batches as a recording or replay brings them, drawing
// only what each one changed; what the screen then shows is what the whole
// pane drawn afresh shows.
void TstPulseGraph::shownAsDrawnWhole_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("scrolledBack");
    QTest::addColumn<int>("step");
    // Past 15 s the grid of a recording is copied from its tile.
    QTest::newRow("filling the view") << 4.0 << true << false << 1;
    QTest::newRow("scrolling with the newest") << 20.0 << true << false << 1;
    QTest::newRow("grid from its tile") << 32.0 << true << false << 1;
    QTest::newRow("replay with time labels") << 32.0 << false << false << 1;
    QTest::newRow("scrolled back") << 32.0 << true << true << 1;
    // Coarse values: runs of equal samples span the batches' edges.
    QTest::newRow("runs of equal values") << 32.0 << true << false << 150;
}

void TstPulseGraph::shownAsDrawnWhole()
{
    QFETCH(double, seconds);
    QFETCH(bool, recording);
    QFETCH(bool, scrolledBack);
    QFETCH(int, step);
    PulseGraphContainer graph(nullptr);
    if (shown(graph).isNull())
        QSKIP("no window");
    Viewmode mode;
    if (recording)
        mode.turnOnRecording();
    else
        mode.turnOnReplaying();
    graph.onIbiReady(mode);
    const auto value = [step](double t) { return wave(t) / step * step; };
    const auto onScreen = [&] {
        QApplication::processEvents();
        return ViewGrab::shown(graph).convertToFormat(QImage::Format_ARGB32);
    };
    // One batch at a time, each drawn before the next arrives.
    const auto play = [&](int startMs, double length) {
        for (double t = 0; t < length; t += 30.0 / kRate) {
            feed(graph, startMs + int(std::lround(t * 1000)), 30.0 / kRate,
                 [&](double s) { return value(t + s); });
            QApplication::processEvents();
        }
    };
    play(1000, seconds);
    if (scrolledBack) {
        graph.pulse->horizontalScrollBar()->setValue(graph.pulse->horizontalScrollBar()->value() -
                                                     300);
        QApplication::processEvents();
        play(1000 + int(seconds * 1000), 5);
    }
    const QImage shownImage = onScreen();
    const QImage whole = ViewGrab::grab(graph);
    QVERIFY(darkPixels(whole) > 100);
    QCOMPARE(shownImage.size(), whole.size());
    // An antialiased line drawn in pieces, each inside its own clip, differs
    // from the line drawn at once by some levels of grey at a few pixels
    // where a piece's edge cut it; a part missed or left over differs by far
    // more, over many pixels.
    const auto [worst, apart] = KyTest::imageDifference(shownImage, whole);
    if (worst > 0) {
        ViewGrab::save(shownImage, QStringLiteral("pulse-shown"));
        ViewGrab::save(whole, QStringLiteral("pulse-whole"));
    }
    const int ink = ViewGrab::count(whole, whole.rect(), [](QRgb p) { return qGray(p) < 200; });
    QVERIFY2(worst <= 64 && apart <= ink / 20,
             qPrintable(QStringLiteral("%1 pixels up to %2 levels apart").arg(apart).arg(worst)));

    // The grid copied from its tile and the title kept as an image draw what
    // the grid drawn line by line and the text laid out each time do.
    graph.currentBackground()->setTiled(false);
    QVERIFY(ViewGrab::grab(graph) == whole);
    const QRect title = graph.titleRect();
    QImage text(title.size(), QImage::Format_RGB32);
    text.fill(Qt::white);
    QPainter painter(&text);
    painter.setRenderHint(QPainter::TextAntialiasing);
    graph.titleText()->render(&painter, QRectF(text.rect()), title);
    painter.end();
    // The title lies on the plot; the plot's frame runs above it.
    QWidget *plot = graph.pulse->viewport();
    const QRect onPlot = title & QRect(plot->mapTo(&graph, QPoint()), plot->size());
    QVERIFY(onPlot.height() >= title.height() - 2);
    QCOMPARE(whole.copy(onPlot).convertToFormat(QImage::Format_RGB32),
             text.copy(onPlot.translated(-title.topLeft())));
}

void TstPulseGraph::startEstimateBeyondTheStore()
{
    PulseGraphContainer graph(nullptr);
    graph.onIbiReady(Viewmode());
    feed(graph, 1000, 20, wave);
    Pulse &pulse = *graph.pulse;
    // Bring the shared call counter to a fifth call, so that the next four
    // estimates use the spacing set here: a quarter of the true one, which
    // puts the estimate for the last seconds past the end of the store.
    pulse.sampleSpacing = -1;
    while (pulse.sampleSpacing < 0)
        pulse.time2ppgOffset(Pulse::duration(0));
    pulse.sampleSpacing = 0.25 / kRate;
    QVERIFY(pulse.time2ppgOffset(Pulse::duration(19.0)) > pulse.store().count());
    const QImage image = painted(graph, QRectF(80 * 18, 0, 120, 220));
    QVERIFY(darkPixels(image) > 20);
}

// Far into a recording a batch moves the scroll bar's slider by a fraction of
// a pixel: the bar is drawn again only when its slider reaches another
// pixel, and shows what a fresh drawing of it shows.
void TstPulseGraph::scrollBarDrawnWhenItChanges()
{
    PulseGraphContainer graph(nullptr);
    if (shown(graph).isNull())
        QSKIP("no window");
    Viewmode mode;
    mode.turnOnRecording();
    graph.onIbiReady(mode);
    feed(graph, 1000, 300, wave);
    QApplication::processEvents();
    QScrollBar *bar = graph.pulse->horizontalScrollBar();
    KyTest::PaintSpy spy(bar);
    // Nor does a scroll start timers on the view's bars (which wake the
    // program once more).
    TimerSpy timers({bar, graph.pulse->verticalScrollBar()});
    const int batches = 85;
    for (int i = 0; i < batches; ++i) {
        feed(graph, 301000 + i * 30 * 1000 / kRate, 30.0 / kRate, wave);
        QApplication::processEvents();
    }
    QVERIFY(graph.pulse->followsNewest());
    QCOMPARE(timers.timers, 0);
    QVERIFY(spy.paints >= 1);
    QVERIFY2(spy.paints <= batches / 2, qPrintable(QString::number(spy.paints)));
    // Each time the slider's old and new places alone, not the whole bar.
    const qint64 wholeBar = qint64(bar->width()) * bar->height();
    QVERIFY2(spy.pixels <= spy.paints * wholeBar / 4,
             qPrintable(QStringLiteral("%1 px in %2 paints of a %3-px bar")
                            .arg(spy.pixels)
                            .arg(spy.paints)
                            .arg(wholeBar)));
    const QRect area(bar->mapTo(&graph, QPoint()), bar->size());
    const auto shownBar = [&] { return ViewGrab::shown(*bar); };
    const auto freshBar = [&] {
        return ViewGrab::grab(graph).copy(area).convertToFormat(QImage::Format_RGB32);
    };
    QCOMPARE(shownBar(), freshBar());
    // A bar in another state (here disabled) is drawn in that state as the
    // slider goes on moving.
    bar->setEnabled(false);
    QApplication::processEvents();
    for (int i = 0; i < 20; ++i) {
        feed(graph, 301000 + (batches + i) * 30 * 1000 / kRate, 30.0 / kRate, wave);
        QApplication::processEvents();
    }
    QCOMPARE(shownBar(), freshBar());
}

QTEST_MAIN(TstPulseGraph)
#include "tst_pulsegraph.moc"
