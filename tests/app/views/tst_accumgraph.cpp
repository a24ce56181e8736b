#include "accumgraphcontainer.h"
#include "signalwait.h"
#include "viewgrab.h"

#include <QGraphicsTextItem>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using ViewGrab::near;
using ViewGrab::pixelFont;
using ViewGrab::SizeSpy;

class TstAccumGraph : public QObject
{
    Q_OBJECT
private slots:
    void firstScores();
    void scoresBelowZeroAndBeforeTime();
    void axisGrows_data();
    void axisGrows();
    void repeatedScores();
    void timeScale_data();
    void timeScale();
    void timeTicks();
    void storedSession();
    void largeStoredScoreUpright();
    void followsTheNewestPoint();
    void resizeAndPane();
    void zoneStaysInThePlot_data();
    void zoneStaysInThePlot();
};

namespace {

// The view stands right of the 40 px legend; scene x 0 is frame x 40.
constexpr int kView = 40;
const QColor kDark(0x31, 0x65, 0x9e);
const QColor kLight(0x47, 0x95, 0xe8);
const QColor kGrey(0x78, 0x78, 0x78);

void score(AccumGraphContainer &frame, int accumulated, double seconds)
{
    frame.onScore(1, accumulated, 0, 0, nullptr, int(seconds * 1000));
}

QImage shown(AccumGraphContainer &frame, QSize size = QSize(740, 230))
{
    frame.resize(size);
    frame.show();
    if (!QTest::qWaitForWindowExposed(&frame))
        return QImage();
    QApplication::processEvents();
    return ViewGrab::grab(frame);
}

// The window's stored-session path on a shown frame: reset, rescale to the
// span, then 120 stored points 5 s apart, point i scoring `scoreAt(i)`.
Accum &storedScores(AccumGraphContainer &frame, const std::function<int(int)> &scoreAt)
{
    shown(frame);
    Accum &accum = *frame.accum();
    accum.reset();
    accum.rescaleTime(Accum::duration(120 * 5.0), std::chrono::duration<double, std::milli>(5000));
    for (int i = 0; i < 120; ++i)
        score(frame, scoreAt(i), i * 5.0);
    return accum;
}

// The fill at scene row y: the gradient runs from #31659e at y 180 to
// #4795e8 at y 0.
QColor fillAt(double y)
{
    const double t = (180 - y) / 180;
    return QColor(int(kDark.red() + t * (kLight.red() - kDark.red())),
                  int(kDark.green() + t * (kLight.green() - kDark.green())),
                  int(kDark.blue() + t * (kLight.blue() - kDark.blue())));
}

bool filled(const QImage &image, double sceneX, double sceneY)
{
    return near(image.pixel(kView + int(sceneX), int(sceneY)), fillAt(sceneY), 10);
}

QList<QPair<int, double>> pointsOf(const Accum &accum)
{
    QList<QPair<int, double>> list;
    for (const KyPoint<int> &p : accum.scorePoints())
        list << qMakePair(p.value, p.time);
    return list;
}

} // namespace

void TstAccumGraph::firstScores()
{
    AccumGraphContainer frame(nullptr);
    QSignalSpy started(&frame, &AccumGraphContainer::started);
    score(frame, 0, 20);
    score(frame, 0, 25);
    score(frame, 1, 30);
    QCOMPARE(started.count(), 1);
    QVERIFY(frame.accum()->started);
    QCOMPARE(pointsOf(*frame.accum()),
             (QList<QPair<int, double>>{{0, 20.0}, {0, 25.0}, {1, 30.0}}));

    const QImage image = shown(frame);
    ViewGrab::save(image, QStringLiteral("accumulated-first-scores"));
    // Score 1 on an axis of 5 lies at y = 194 - 174 / 5 = 159.2; at 1.35 px
    // per second the step stands at x 40.5 and the area ends 5 s later, at
    // x 47.25.
    QCOMPARE(frame.accum()->scoreY(1), 194 - 174 / 5.0);
    for (double y : {162.0, 175.0, 190.0})
        QVERIFY2(filled(image, 44, y), qPrintable(QString::number(y)));
    QVERIFY(!filled(image, 44, 156));
    QVERIFY(!filled(image, 36, 185));
    QVERIFY(!filled(image, 51, 185));
    // The title, the legend's caption and its numbers 0 to 5.
    QLabel *title = frame.findChild<QLabel *>();
    QCOMPARE(title->text(), QStringLiteral("Accumulated Score"));
    QCOMPARE(title->pos(), QPoint(50, 1));
    // The legend strip is as tall as the view it stands beside.
    QCOMPARE(frame.accum()->legendView()->geometry(), QRect(0, 1, 40, 230));
    for (int m = 0; m <= 5; ++m)
        QVERIFY(near(image.pixel(30, 1 + int(frame.accum()->scoreY(m))), kGrey, 2));
}

void TstAccumGraph::scoresBelowZeroAndBeforeTime()
{
    AccumGraphContainer frame(nullptr);
    QSignalSpy started(&frame, &AccumGraphContainer::started);
    score(frame, -1, 10);
    QCOMPARE(started.count(), 0);
    QVERIFY(frame.accum()->scorePoints().isEmpty());

    score(frame, 3, 20);
    score(frame, -1, 25);
    score(frame, -7, 26);
    QCOMPARE(started.count(), 1);
    QCOMPARE(pointsOf(*frame.accum()), (QList<QPair<int, double>>{{3, 20.0}, {0, 25.0}}));

    AccumGraphContainer early(nullptr);
    score(early, 2, -5);
    QVERIFY(early.accum()->scorePoints().isEmpty());
}

void TstAccumGraph::axisGrows_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("label");
    QTest::newRow("5 fits") << 5 << 5 << 1 << 1;
    QTest::newRow("6: 10, rounded to 20") << 6 << 20 << 5 << 10;
    QTest::newRow("41: 45, rounded to 60") << 41 << 60 << 5 << 20;
    QTest::newRow("90: 100") << 90 << 100 << 10 << 20;
    QTest::newRow("130: 140") << 130 << 140 << 20 << 20;
    QTest::newRow("150: 160") << 150 << 160 << 20 << 40;
    QTest::newRow("201: 220") << 201 << 220 << 40 << 40;
}

void TstAccumGraph::axisGrows()
{
    QFETCH(int, value);
    QFETCH(int, axis);
    QFETCH(int, grid);
    QFETCH(int, label);
    AccumGraphContainer frame(nullptr);
    score(frame, value, 20);
    const Accum &accum = *frame.accum();
    QCOMPARE(int(accum.axisMax), axis);
    QCOMPARE(accum.gridStep, grid);
    QCOMPARE(accum.labelStep, label);

    // The legend has a long tick at every label step down from the top, at
    // y 20.
    const QImage image = shown(frame);
    for (int m = axis; m >= 0; m -= label)
        QVERIFY(near(image.pixel(30, 1 + int(accum.scoreY(m))), kGrey, 2));
    QCOMPARE(int(accum.scoreY(axis)), 20);
    QStringList numbers;
    for (int m = axis; m >= 0; m -= label)
        numbers << QString::number(m);
    QStringList texts;
    for (QGraphicsItem *item : accum.legendView()->scene()->items(Qt::AscendingOrder))
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item))
            texts << text->toPlainText();
    QCOMPARE(texts, QStringList{"Score"} + numbers);
    if (label > 1) {
        const int between = 1 + int(accum.scoreY(axis - label / 2.0));
        QVERIFY(!near(image.pixel(30, between), kGrey, 40));
    }
    if (value == 6) {
        ViewGrab::save(image, QStringLiteral("accumulated-axis20"));
        // The area climbs to y = 194 - 174 / 20 x 6 = 141.8.
        QVERIFY(filled(image, 29, 150));
        QVERIFY(!filled(image, 29, 138));
    }
}

void TstAccumGraph::repeatedScores()
{
    AccumGraphContainer frame(nullptr);
    score(frame, 4, 20);
    score(frame, 4, 23);
    QCOMPARE(frame.accum()->scorePoints().size(), 1);
    score(frame, 4, 25);
    QCOMPARE(frame.accum()->scorePoints().size(), 2);
    score(frame, 5, 26);
    QCOMPARE(frame.accum()->scorePoints().size(), 3);
}

void TstAccumGraph::timeScale_data()
{
    QTest::addColumn<double>("span");
    QTest::addColumn<double>("interval");
    QTest::addColumn<double>("pixelsPerSecond");
    QTest::addColumn<double>("spanFactor");
    QTest::addColumn<double>("tickSeconds");
    // The view is 700 px wide, 660 of them right of the legend.
    QTest::newRow("590 s: 600 s") << 590.0 << 5000.0 << 1.1 << 120.0 << 75.0;
    QTest::newRow("45 s: 60 s") << 45.0 << 5000.0 << 11.0 << 12.0 << 15.0;
    QTest::newRow("whole minutes stay") << 1200.0 << 5000.0 << 0.55 << 240.0 << 150.0;
    QTest::newRow("interval 0") << 600.0 << 0.0 << 1.1 << 5.0 << 75.0;
    QTest::newRow("empty: nothing changes") << 0.0 << 5000.0 << 1.35 << 18.15 << 60.0;
}

void TstAccumGraph::timeScale()
{
    QFETCH(double, span);
    QFETCH(double, interval);
    QFETCH(double, pixelsPerSecond);
    QFETCH(double, spanFactor);
    QFETCH(double, tickSeconds);
    AccumGraphContainer frame(nullptr);
    Accum &accum = *frame.accum();
    accum.rescaleTime(Accum::duration(span), std::chrono::duration<double, std::milli>(interval));
    QCOMPARE(accum.pixelsPerSecond, pixelsPerSecond);
    QCOMPARE(accum.spanFactor, spanFactor);
    QCOMPARE(accum.tickSeconds, tickSeconds);
    QCOMPARE(accum.needRescale, span > 0);
}

void TstAccumGraph::timeTicks()
{
    AccumGraphContainer frame(nullptr);
    score(frame, 1, 20);
    // 1060 px of view: ticks every 60 s x 1.35 = 81 px, up to j = 13.
    const QImage image = shown(frame, QSize(1100, 230));
    ViewGrab::save(image, QStringLiteral("accumulated-time-axis"));
    const QRgb white = qRgb(255, 255, 255);
    const QFont font = pixelFont(*frame.accum(), 9);
    QVERIFY(ViewGrab::showsText(image, QPointF(kView + 3, 205), font, kGrey,
                                QStringLiteral("Min:Sec"), white));
    // 81 px per tick leaves room for a label at every second tick.
    const QList<int> shownAt{2, 4, 6, 8, 10, 12};
    for (int j = 1; j <= 12; ++j) {
        const QPointF at(kView + int(81 * j + 3), 205);
        const QString text = QString::asprintf("%02d:00", j);
        QCOMPARE(ViewGrab::showsText(image, at, font, kGrey, text, white), shownAt.contains(j));
        // Every tick has its line below the zero line.
        QVERIFY(!near(image.pixel(kView + 81 * j, 200), QColor(white), 40));
    }
    QVERIFY(near(image.pixel(kView + 81 * 2 + 40, 200), QColor(white), 4));
}

void TstAccumGraph::storedSession()
{
    // The window's stored-session path: reset, rescale to the span, one
    // score per stored point.
    AccumGraphContainer frame(nullptr);
    Accum &accum = storedScores(frame, [](int i) { return i / 24; });
    QCOMPARE(accum.pixelsPerSecond, 1.1);
    QCOMPARE(int(accum.axisMax), 5);
    const QImage image = ViewGrab::grab(frame);
    ViewGrab::save(image, QStringLiteral("accumulated-stored"));
    // The last point, 4 at 595 s, ends 5 s later at x 660; 4 is at y 54.8.
    QVERIFY(filled(image, 655, 100));
    QVERIFY(!filled(image, 665, 100));
    QVERIFY(!filled(image, 655, 50));
    // Score 1 begins at 120 s (x 132), score 2 at 240 s (x 264).
    QVERIFY(filled(image, 136, 165));
    QVERIFY(!filled(image, 128, 165));
    QVERIFY(filled(image, 268, 130));
    QVERIFY(!filled(image, 260, 130));
}

void TstAccumGraph::largeStoredScoreUpright()
{
    // A score past what 16 bits hold keeps its axis and is drawn above the
    // zero line.
    AccumGraphContainer frame(nullptr);
    Accum &accum = storedScores(frame, [](int) { return 40000; });
    QCOMPARE(accum.axisMax, 40000);
    QCOMPARE(int(accum.scoreY(40000)), 20);
    QCOMPARE(accum.scoreY(0), 194.0);
    const QImage image = ViewGrab::grab(frame);
    ViewGrab::save(image, QStringLiteral("accumulated-40000"));
    for (const double y : {30.0, 100.0, 185.0})
        QVERIFY2(filled(image, 300, y), qPrintable(QString::number(y)));
    QVERIFY(!filled(image, 300, 12));
    QStringList texts;
    for (QGraphicsItem *item : accum.legendView()->scene()->items(Qt::AscendingOrder))
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item))
            texts << text->toPlainText();
    QCOMPARE(texts.value(1), QStringLiteral("40000"));
    QCOMPARE(texts.last(), QStringLiteral("0"));
}

void TstAccumGraph::followsTheNewestPoint()
{
    AccumGraphContainer frame(nullptr);
    shown(frame);
    Accum &accum = *frame.accum();
    QScrollBar *bar = accum.horizontalScrollBar();
    for (int i = 4; i <= 240; ++i)
        score(frame, i / 10, i * 5.0);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // Dragging back stops the following; dragging to the end restarts it.
    bar->setSliderDown(true);
    bar->setSliderPosition(10);
    bar->setSliderDown(false);
    QVERIFY(!accum.followNewest);
    score(frame, 30, 1300);
    QCOMPARE(bar->value(), 10);
    bar->setSliderDown(true);
    bar->setSliderPosition(bar->maximum());
    bar->setSliderDown(false);
    QVERIFY(accum.followNewest);
    score(frame, 31, 1400);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(accum.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TstAccumGraph::resizeAndPane()
{
    AccumGraphContainer frame(nullptr);
    SizeSpy pane;
    frame.setNotifiable(&pane);
    QCOMPARE(frame.customWidget(), nullptr);
    score(frame, 30, 20);
    const QImage image = shown(frame, QSize(900, 250));
    QCOMPARE(frame.accum()->geometry(), QRect(40, 0, 860, 250));
    QVERIFY(!pane.sizes.isEmpty());
    QCOMPARE(pane.sizes.last(), QSize(900, 250));

    // "The Zone" at 80 s and score 24: on an axis of 40, (108, 89).
    ViewGrab::save(image, QStringLiteral("accumulated-zone"));
    QCOMPARE(int(frame.accum()->axisMax), 40);
    QVERIFY(ViewGrab::showsText(image, QPointF(kView + 108, 89), pixelFont(*frame.accum(), 9),
                                kGrey, QStringLiteral("The Zone"), qRgb(255, 255, 255)));
}

void TstAccumGraph::zoneStaysInThePlot_data()
{
    QTest::addColumn<int>("accumulated");
    QTest::addColumn<int>("axisMax");
    QTest::addColumn<bool>("labelShown");
    // The band's lines rise to score 120: on short axes they leave the plot.
    QTest::newRow("axis 20") << 12 << 20 << false;
    QTest::newRow("axis 40") << 30 << 40 << true;
    QTest::newRow("axis 80") << 70 << 80 << true;
}

void TstAccumGraph::zoneStaysInThePlot()
{
    QFETCH(int, accumulated);
    QFETCH(int, axisMax);
    QFETCH(bool, labelShown);
    AccumGraphContainer frame(nullptr);
    score(frame, accumulated, 20);
    shown(frame, QSize(900, 250));
    Accum &accum = *frame.accum();
    QCOMPARE(int(accum.axisMax), axisMax);
    const QImage view = ViewGrab::grab(accum);
    ViewGrab::save(view, QStringLiteral("accumulated-zone-axis-%1").arg(axisMax));
    // Above the axis' top line, where the title stands over the view,
    // nothing is drawn.
    const int top = int(accum.scoreY(axisMax));
    const QRgb white = qRgb(255, 255, 255);
    QCOMPARE(ViewGrab::count(view, QRect(0, 0, view.width(), top - 1),
                             [&](QRgb p) { return !near(p, QColor(white), 40); }),
             0);
    QCOMPARE(ViewGrab::showsText(view, QPointF(108, int(accum.scoreY(24))),
                                 pixelFont(accum, 9), kGrey, QStringLiteral("The Zone"), white),
             labelShown);
}

QTEST_MAIN(TstAccumGraph)
#include "tst_accumgraph.moc"
