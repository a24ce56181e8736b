/*
 * Passes spectra to SpectrumWidget through onScore() and checks both the 32 values it keeps and
 * the picture it paints from them. The first argument and the array together decide whether the
 * stored values are replaced. The painting tests set a size and values first, then grab the window
 * and probe single pixels or text at positions worked out from the plot area. A kept spectrum of
 * zeros gives a waiting text instead of bands and bars, and a frame smaller than the margins gives
 * neither.
 */
#include "signalwait.h"
#include "spectrumwidget.h"
#include "viewgrab.h"

#include <QLabel>
#include <QtTest>

using ViewGrab::near;
using ViewGrab::pixelFont;
using ViewGrab::SizeSpy;

class TstSpectrumWidget : public QObject
{
    Q_OBJECT
private slots:
    void labels();
    void scoresWithoutSpectrum();
    void waitingUntilASpectrumArrives();
    void barsBandsAndScale_data();
    void barsBandsAndScale();
    void tinyFramePaintsOnlyItsFrame();
    void resizeTellsThePane();
};

namespace {

// 400 x 245: the plot area is (35, 20) to (400, 220), 365 x 200.
constexpr int kW = 400;
constexpr int kH = 245;
// The bar's red differs from that of the lightest band by 37 (178 and 215), so a tolerance of 2
// keeps bars and bands apart.
const QColor kBar(178, 211, 255);
const QColor kBands[] = {QColor(94, 120, 171), QColor(215, 230, 255), QColor(122, 155, 222)};

// The caller sets the size beforehand; a null image stands for a window that was not exposed in
// time.
QImage shown(SpectrumWidget &view)
{
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return QImage();
    return ViewGrab::grab(view);
}

} // namespace

void TstSpectrumWidget::labels()
{
    SpectrumWidget view(nullptr);
    QLabel *title = nullptr;
    QLabel *unit = nullptr;
    for (QLabel *label : view.findChildren<QLabel *>()) {
        if (label->text() == QLatin1String("Spectrum"))
            title = label;
        if (label->text() == QLatin1String("ms<sup>2</sup>/Hz"))
            unit = label;
    }
    QVERIFY(title && unit);
    QCOMPARE(title->pos(), QPoint(60, 2));
    QCOMPARE(title->font().pixelSize(), 13);
    // Mouse events over the title go through to the widget beneath it.
    QVERIFY(title->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(unit->pos(), QPoint(5, 5));
    QCOMPARE(unit->textFormat(), Qt::RichText);
    QCOMPARE(unit->font().pixelSize(), 10);
}

void TstSpectrumWidget::scoresWithoutSpectrum()
{
    SpectrumWidget view(nullptr);
    int first[65] = {};
    first[3] = 12;
    first[40] = 99; // past the 32 bars: not kept
    view.onScore(1, 4, 0.5f, 60, first, 25000);
    QCOMPARE(view.powerValues[3], 12);
    // The sum shows that the 99 did not land in some other bar.
    QCOMPARE(std::accumulate(view.powerValues, view.powerValues + 32, 0), 12);

    int other[65] = {};
    other[3] = 50;
    // With a first argument of -1 the stored values stay, although an array comes with the call.
    view.onScore(-1, 0, 0, 0, other, 30000);
    QCOMPARE(view.powerValues[3], 12);

    // After a recording the window repaints with no array: the last spectrum
    // stays.
    view.onScore(0, 0, 0, 0, nullptr, 0);
    QCOMPARE(view.powerValues[3], 12);
    view.resize(kW, kH);
    const QImage image = shown(view);
    QVERIFY(ViewGrab::count(image, QRect(35, 20, 365, 200),
                            [](QRgb p) { return near(p, kBar, 2); }) > 50);
}

void TstSpectrumWidget::waitingUntilASpectrumArrives()
{
    SpectrumWidget view(nullptr);
    view.resize(kW, kH);
    int zeros[65] = {};
    // An array of zeros counts as no spectrum yet, so the text is painted in place of the bands.
    view.onScore(2, 0, 0, 0, zeros, 25000);
    QImage image = shown(view);
    ViewGrab::save(image, QStringLiteral("spectrum-waiting"));
    const QRgb background = image.pixel(kW - 5, kH - 5);
    QVERIFY(ViewGrab::showsText(image, QPointF(kW / 4, kH / 2), view.font(), Qt::black,
                                QStringLiteral("Waiting ..."), background));
    for (const QColor &band : kBands)
        QCOMPARE(ViewGrab::count(image, image.rect(), [&](QRgb p) { return near(p, band, 2); }), 0);

    // The window clearing the values brings it back.
    int some[65] = {};
    // One value above zero is enough to end the waiting.
    some[2] = 7;
    view.onScore(1, 0, 0, 0, some, 30000);
    image = ViewGrab::grab(view);
    QVERIFY(!ViewGrab::showsText(image, QPointF(kW / 4, kH / 2), view.font(), Qt::black,
                                 QStringLiteral("Waiting ..."), background));
    // The array is cleared directly, past onScore(), so the view has to judge by the values it
    // holds when it paints.
    std::fill(view.powerValues, view.powerValues + 32, 0);
    view.update();
    image = ViewGrab::grab(view);
    QVERIFY(ViewGrab::showsText(image, QPointF(kW / 4, kH / 2), view.font(), Qt::black,
                                QStringLiteral("Waiting ..."), background));
}

void TstSpectrumWidget::barsBandsAndScale_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("top");
    QTest::addColumn<QStringList>("labels");
    // The scale ends at 40 for a maximum of 37 and at 50 for 50. The labels are its first three
    // quarters, so 50 gives 12.5, 25 and 37.5.
    QTest::newRow("37 scales to 40") << 37 << 40 << QStringList{"  10.0", "  20.0", "  30.0"};
    QTest::newRow("50 stays") << 50 << 50 << QStringList{"  12.5", "  25.0", "  37.5"};
}

void TstSpectrumWidget::barsBandsAndScale()
{
    QFETCH(int, maximum);
    QFETCH(int, top);
    QFETCH(QStringList, labels);
    SpectrumWidget view(nullptr);
    view.resize(kW, kH);
    int spectrum[65] = {};
    spectrum[5] = maximum;
    spectrum[20] = 10;
    view.onScore(1, 0, 0, 0, spectrum, 30000);
    const QImage image = shown(view);
    ViewGrab::save(image, QStringLiteral("spectrum-max%1").arg(maximum));
    QCOMPARE(view.powerMaximum, maximum);
    // Taken above the plot area, which starts at y 20, so that no band or bar colours it.
    const QRgb background = image.pixel(kW - 5, 10);

    // Bands across the plot height at 0-0.08, 0.08-0.3 and 0.3-0.8 of the
    // width from x 35; the last fifth keeps the frame's colour.
    const int y = 120;
    // These probes miss the bars: bar 5 begins at x 92 and bar 20 at x 263, both 11 wide.
    QVERIFY(near(image.pixel(36, y), kBands[0], 2));
    QVERIFY(near(image.pixel(35 + 28, y), kBands[0], 2)); // 0.08 x 365 = 29.2
    QVERIFY(near(image.pixel(35 + 30, y), kBands[1], 2));
    QVERIFY(near(image.pixel(35 + 108, y), kBands[1], 2)); // 0.3 x 365 = 109.5
    QVERIFY(near(image.pixel(35 + 111, y), kBands[2], 2));
    QVERIFY(near(image.pixel(35 + 290, y), kBands[2], 2)); // 0.8 x 365 = 292
    QVERIFY(near(image.pixel(35 + 294, y), QColor(background), 2));
    QVERIFY(near(image.pixel(36, 21), kBands[0], 2));
    QVERIFY(near(image.pixel(36, 216), kBands[0], 2));
    QVERIFY(!near(image.pixel(36, 18), kBands[0], 10));

    // Bar 5: x 35 + 5 x 365/32 = 92, 11 wide, maximum/top of the height 200,
    // standing on y 220.
    const int height = maximum * 200 / top;
    // 37 gives a height of 37 x 200 / 40 = 185 and a top at 35; 50 fills the plot, with its top at
    // 20. In the second case a probe 3 px above the bar would leave the plot area, hence the
    // condition below.
    const int barTop = 220 - height;
    QVERIFY(near(image.pixel(97, barTop + 4), kBar, 2));
    QVERIFY(near(image.pixel(97, 216), kBar, 2));
    if (barTop > 24)
        QVERIFY(near(image.pixel(97, barTop - 3), kBands[1], 2));
    // Bar 20 at 10/top of the height, in the third band.
    const int x20 = int(35 + 20 * 365 / 32.0) + 5;
    // x 268 is 0.64 of the way across the plot. The bar is 50 high on the scale to 40 and 40 high
    // on the scale to 50, so its top is at 170 or 180.
    QVERIFY(near(image.pixel(x20, 220 - 10 * 200 / top + 4), kBar, 2));
    QVERIFY(near(image.pixel(x20, 220 - 10 * 200 / top - 3), kBands[2], 2));

    // Scale labels at y 220 - m x 50 - 3, right-aligned in six characters.
    const QFont small = pixelFont(view, 8);
    for (int m = 1; m <= 3; ++m)
        QVERIFY2(ViewGrab::showsText(image, QPointF(0, 220 - m * 50 - 3), small, Qt::black,
                                     labels.at(m - 1), background),
                 qPrintable(labels.at(m - 1)));
    // The end of the scale gets no label of its own; it would stand at y 17.
    QVERIFY(!ViewGrab::showsText(image, QPointF(0, 220 - 4 * 50 - 3), small, Qt::black,
                                 QString::asprintf("%6.1lf", double(top)), background));
    // Axis labels at fifths of the width, 20 px below the plot.
    const QStringList axis{"0", "0.1", "0.2", "0.3", "0.4 Hz"};
    // The positions are x 35, 108, 181, 254 and 327, and the last label carries the unit.
    for (int k = 0; k < axis.size(); ++k)
        QVERIFY2(ViewGrab::showsText(image, QPointF(int(35 + k * 0.2 * 365), 240), small, Qt::black,
                                     axis.at(k), background),
                 qPrintable(axis.at(k)));
}

void TstSpectrumWidget::tinyFramePaintsOnlyItsFrame()
{
    SpectrumWidget view(nullptr);
    int spectrum[65] = {};
    spectrum[1] = 30;
    view.onScore(1, 0, 0, 0, spectrum, 30000);
    // The margins take 35 px off the width and 45 off the height, so a frame of 30 x 40 leaves no
    // room for a plot.
    view.resize(30, 40);
    const QImage image = shown(view);
    QCOMPARE(image.size(), QSize(30, 40));
    for (const QColor &colour : {kBands[0], kBands[1], kBands[2], kBar})
        QCOMPARE(ViewGrab::count(image, image.rect(), [&](QRgb p) { return near(p, colour, 2); }),
                 0);
}

void TstSpectrumWidget::resizeTellsThePane()
{
    SpectrumWidget view(nullptr);
    SizeSpy pane;
    view.setNotifiable(&pane);
    view.resize(320, 200);
    view.show();
    // The test waits until a first size has been reported and compares the latest one, so an
    // earlier size does no harm.
    QVERIFY(KyTest::waitUntil([&] { return !pane.sizes.isEmpty(); }));
    QCOMPARE(pane.sizes.last(), QSize(320, 200));
}

QTEST_MAIN(TstSpectrumWidget)
#include "tst_spectrumwidget.moc"
