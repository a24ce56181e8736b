/*
 * Checks the colours and sizes a progress view is drawn with, without creating a view. Brushes
 * come straight from gradientBrush() and are judged by their gradient's stops and end points, and
 * once by painted pixels. For the layout a test sets only the height and compares the computed
 * sizes with the row's columns. Each test takes its cases from the _data slot of the same name, so
 * a new case is a new row there.
 */
#include "messagecapture.h"
#include "progresslayout.h"
#include "progressview.h"

#include <QLinearGradient>
#include <QPainter>
#include <QtTest>

class TstProgressView : public QObject
{
    Q_OBJECT
private slots:
    void levelColours_data();
    void levelColours();
    void direction_data();
    void direction();
    void levelsOutsideTheTable_data();
    void levelsOutsideTheTable();
    void layoutByHeight_data();
    void layoutByHeight();
    void layoutThresholds_data();
    void layoutThresholds();
};

void TstProgressView::levelColours_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QColor>("dark");
    QTest::addColumn<QColor>("light");
    QTest::newRow("low") << 0 << QColor("#9f3c35") << QColor("#e8584c");
    QTest::newRow("medium") << 1 << QColor("#31659e") << QColor("#4795e8");
    QTest::newRow("high") << 2 << QColor("#00883a") << QColor("#00bd4a");
    // Here the first colour is the paler one, so dark and light mean only the start and the end of
    // the gradient.
    QTest::newRow("no level") << 3 << QColor("#d1d1d1") << QColor("#969696");
}

void TstProgressView::levelColours()
{
    QFETCH(int, level);
    QFETCH(QColor, dark);
    QFETCH(QColor, light);
    const QBrush brush = ProgressView::gradientBrush(level, 20, 0, 0, false);
    // The brush owns the gradient, so the pointer is good only while the brush lives. It is null
    // for a brush without a gradient, hence the check before use.
    const auto *gradient = static_cast<const QLinearGradient *>(brush.gradient());
    QVERIFY(gradient);
    QCOMPARE(gradient->type(), QGradient::LinearGradient);
    const QGradientStops stops = gradient->stops();
    QCOMPARE(stops.size(), 2);
    QCOMPARE(stops.first(), QGradientStop(0.0, dark));
    QCOMPARE(stops.last(), QGradientStop(1.0, light));

    // Painted across 20 px: dark at the left edge, light at the right.
    QImage image(20, 4, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(image.rect(), brush);
    painter.end();
    // Pixels are sampled at their centres, so the edges miss the pure colours a little: pixel 0
    // lies 0.5 / 20 = 2.5 % into the gradient, which for medium's blue, 158 to 232, is about 2.
    // The tolerance of 6 covers that and rounding.
    const auto near = [](QRgb pixel, const QColor &colour) {
        return qAbs(qRed(pixel) - colour.red()) <= 6 && qAbs(qGreen(pixel) - colour.green()) <= 6 &&
               qAbs(qBlue(pixel) - colour.blue()) <= 6;
    };
    QVERIFY(near(image.pixel(0, 1), dark));
    QVERIFY(near(image.pixel(19, 1), light));
}

void TstProgressView::direction_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("finalStop");
    QTest::newRow("across") << false << QPointF(5, 7) << QPointF(35, 7);
    // With length 30 at (5, 7) the gradient starts at y = 7 + 30 = 37 and ends at y = 7, so the
    // first colour lies at the bottom.
    QTest::newRow("upwards") << true << QPointF(5, 37) << QPointF(5, 7);
}

void TstProgressView::direction()
{
    QFETCH(bool, vertical);
    QFETCH(QPointF, start);
    QFETCH(QPointF, finalStop);
    const QBrush brush = ProgressView::gradientBrush(1, 30, 5, 7, vertical);
    const auto *gradient = static_cast<const QLinearGradient *>(brush.gradient());
    QCOMPARE(gradient->start(), start);
    QCOMPARE(gradient->finalStop(), finalStop);
}

void TstProgressView::levelsOutsideTheTable_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("logged");
    // Only the negative level is expected to log; level 4 must stay silent. Both must give stops
    // with invalid colours.
    QTest::newRow("none yet") << -1 << 1;
    QTest::newRow("past the table") << 4 << 0;
}

void TstProgressView::levelsOutsideTheTable()
{
    QFETCH(int, level);
    QFETCH(int, logged);
    KyTest::MessageCapture capture;
    const QBrush brush = ProgressView::gradientBrush(level, 10, 0, 0, false);
    QCOMPARE(capture.count(QStringLiteral("internal error")), logged);
    if (logged)
        QCOMPARE(capture.lines().last().function, QStringLiteral("gradientBrush"));
    for (const QGradientStop &stop : brush.gradient()->stops())
        QVERIFY(!stop.second.isValid());
}

void TstProgressView::layoutByHeight_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("topMargin");
    QTest::addColumn<int>("panelHeight");
    QTest::addColumn<int>("barArea");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("plotHeight");
    QTest::addColumn<int>("sceneHeight");
    // In all three rows total is barArea + 38, plotHeight is barArea - 11 and sceneHeight is 2 *
    // barArea + 48, here 2 * 240 + 48 = 528.
    QTest::newRow("big") << 690 << 44 << 57 << 240 << 278 << 229 << 528;
    QTest::newRow("small") << 440 << 25 << 30 << 138 << 176 << 127 << 324;
    // Below the small design the graphs keep their least heights.
    QTest::newRow("tiny") << 200 << 25 << 30 << 108 << 146 << 97 << 264;
}

void TstProgressView::layoutByHeight()
{
    QFETCH(int, height);
    Layout layout;
    layout.height = height;
    QTEST(layout.topMargin(), "topMargin");
    QTEST(layout.panelHeight(), "panelHeight");
    QTEST(layout.barArea(), "barArea");
    QTEST(layout.totalCQGraphHeightIncludingMargins(), "total");
    QTEST(layout.plotHeight(), "plotHeight");
    QTEST(layout.sceneHeight(), "sceneHeight");
}

void TstProgressView::layoutThresholds_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("panelHeight");
    QTest::addColumn<int>("statusTop");
    QTest::addColumn<int>("topMargin");
    QTest::newRow("564") << 564 << 30 << 7 << 25;
    // Panel and status switch at 565 but the margin only at 690, so heights from 565 to 689
    // combine the large panel with the small margin.
    QTest::newRow("565") << 565 << 57 << 14 << 25;
    QTest::newRow("689") << 689 << 57 << 14 << 25;
    QTest::newRow("690") << 690 << 57 << 14 << 44;
}

void TstProgressView::layoutThresholds()
{
    QFETCH(int, height);
    Layout layout;
    layout.height = height;
    QTEST(layout.panelHeight(), "panelHeight");
    QTEST(layout.statusTop(), "statusTop");
    QTEST(layout.topMargin(), "topMargin");
}

QTEST_MAIN(TstProgressView)
#include "tst_progressview.moc"
