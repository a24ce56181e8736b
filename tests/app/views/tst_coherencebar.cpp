/*
 * Checks how CoherenceBar turns three shares (low, medium, high) into gradient stops and how those
 * stops look once painted. The data rows fix the stop positions for typical and extreme shares,
 * and the painting tests grab the bar and read single pixels of one row. The bar's brush links
 * both halves: it is set when there are stops and null when there are none, and a null brush
 * paints white.
 */
#include "coherencebar.h"

#include <QDir>
#include <QtTest>

#include <cmath>
#include <limits>

// Lets QTest keep a stop list in a data column and QFETCH read it back.
Q_DECLARE_METATYPE(QGradientStops)

// The level bar's stop lists for the share combinations the strip sends, and
// what a grabbed bar shows along its middle row.
class TstCoherenceBar : public QObject
{
    Q_OBJECT
private slots:
    void stops_data();
    void stops();
    void paintsShares();
    void whiteWithoutBrush();
};

namespace {

// Red stands for the low share, blue for medium and green for high, both in the expected stops and
// in the grabbed pixels.
const QColor kRed(0xff, 0x60, 0x54);
const QColor kBlue(0x4f, 0xa4, 0xff);
const QColor kGreen(0x00, 0xab, 0x44);

QGradientStops stopList(std::initializer_list<std::pair<double, QColor>> list)
{
    QGradientStops out;
    for (const auto &stop : list)
        out << QGradientStop(stop.first, stop.second);
    return out;
}

// Text for a failure message, such as "0 #ff6054, 1 #ff6054".
QString describe(const QGradientStops &list)
{
    QStringList parts;
    for (const QGradientStop &stop : list)
        parts << QStringLiteral("%1 %2").arg(stop.first).arg(stop.second.name());
    return parts.join(QStringLiteral(", "));
}

} // namespace

void TstCoherenceBar::stops_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("medium");
    QTest::addColumn<double>("high");
    QTest::addColumn<QGradientStops>("expected");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("all low") << 1.0 << 0.0 << 0.0 << stopList({{0, kRed}, {1, kRed}});
    // With two levels the blend is 0.125 wide and centred on the border: 0.5 - 0.0625 = 0.4375 and
    // 0.5 + 0.0625 = 0.5625.
    QTest::newRow("half and half")
        << 0.5 << 0.5 << 0.0 << stopList({{0, kRed}, {0.4375, kRed}, {0.5625, kBlue}, {1, kBlue}});
    // A low share too small for half a blend has no flat red part: the colour fades from 0 to the
    // border at 0.05.
    QTest::newRow("little low") << 0.05 << 0.95 << 0.0
                                << stopList({{0, kRed}, {0.05, kBlue}, {1, kBlue}});
    // The mirrored case: red stays flat up to the border at 0.96 and fades over what is left.
    QTest::newRow("little medium")
        << 0.96 << 0.04 << 0.0 << stopList({{0, kRed}, {0.96, kRed}, {1, kBlue}});
    // With three levels the blends lie outside the medium part: the first ends at the border 0.5
    // (0.5 - 0.125 = 0.375), the second starts at 0.5 + 0.3 = 0.8 and ends at 0.925.
    QTest::newRow("three levels") << 0.5 << 0.3 << 0.2
                                  << stopList({{0, kRed},
                                               {0.375, kRed},
                                               {0.5, kBlue},
                                               {0.8, kBlue},
                                               {0.925, kGreen},
                                               {1, kGreen}});
    // The second blend would end at 0.95 + 0.125, beyond the bar, so its end is held at 0.99.
    QTest::newRow("three, little low")
        << 0.1 << 0.85 << 0.05
        << stopList({{0, kRed}, {0.1, kBlue}, {0.95, kBlue}, {0.99, kGreen}, {1, kGreen}});
    QTest::newRow("medium and high")
        << 0.0 << 0.25 << 0.75
        << stopList({{0, kBlue}, {0.1875, kBlue}, {0.3125, kGreen}, {1, kGreen}});
    QTest::newRow("no shares") << 0.0 << 0.0 << 0.0 << QGradientStops();
    QTest::newRow("not numbers") << nan << nan << nan << QGradientStops();
}

void TstCoherenceBar::stops()
{
    QFETCH(double, low);
    QFETCH(double, medium);
    QFETCH(double, high);
    QFETCH(QGradientStops, expected);
    CoherenceBar bar;
    double shares[3] = {low, medium, high};
    bar.update(shares);
    const QGradientStops &got = bar.stops();
    // Sizes come first because the loop indexes both lists by the same i.
    QCOMPARE(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) {
        // Positions are sums of floating point shares, so they are compared with a tolerance.
        QVERIFY2(std::abs(got.at(i).first - expected.at(i).first) < 1e-9,
                 qPrintable(describe(got)));
        QCOMPARE(got.at(i).second, expected.at(i).second);
    }
    // No share leaves no brush: the bar paints white, not Qt's default
    // black-to-white gradient.
    QCOMPARE(bar.brush != nullptr, !expected.isEmpty());
}

void TstCoherenceBar::paintsShares()
{
    QWidget strip;
    strip.resize(200, 60);
    CoherenceBar bar(&strip);
    bar.setGeometry(QRect(0, 10, 101, 23));
    QCOMPARE(bar.geometry(), QRect(0, 10, 101, 23));
    double shares[3] = {0.5, 0.5, 0};
    bar.update(shares);
    const QImage image = bar.grab().toImage();
    // Counted from the top of the bar itself, not of the strip, since grab() renders the bar
    // alone.
    const int y = 10;
    const int w = bar.width();
    // Pure red up to 0.4375 of the width, pure blue from 0.5625 on, a blend
    // in between (the frame covers the outermost pixel).
    for (int x = 2; x < int(0.4375 * w); ++x)
        QCOMPARE(image.pixelColor(x, y), kRed);
    // With w = 101 the red loop covers x 2 to 43 and this one x 58 to 97, leaving the blend
    // between them.
    for (int x = int(std::ceil(0.5625 * w)) + 1; x < 98; ++x)
        QCOMPARE(image.pixelColor(x, y), kBlue);
    const QColor middle = image.pixelColor(w / 2, y);
    QVERIFY(middle != kRed && middle != kBlue);
    QVERIFY(middle.red() < kRed.red() && middle.red() > kBlue.red());
    // QImage::save() does not create missing directories.
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    image.save(QStringLiteral(KY_SCREENSHOT_DIR "/coherencebar-half.png"));
}

void TstCoherenceBar::whiteWithoutBrush()
{
    CoherenceBar bar;
    bar.setGeometry(QRect(0, 0, 101, 23));
    // Grabs anew on each call, so it shows the brush of that moment. Staying within x 5 to 94
    // keeps the frame out.
    const auto middleRowIsWhite = [&bar] {
        const QImage image = bar.grab().toImage();
        for (int x = 5; x < 95; ++x)
            if (image.pixelColor(x, 10) != QColor(Qt::white))
                return false;
        return true;
    };
    QVERIFY(middleRowIsWhite());
    double shares[3] = {0.2, 0.3, 0.5};
    bar.update(shares);
    QVERIFY(!middleRowIsWhite());
    // As the strip clears it for a session without values.
    delete bar.brush;
    // The next grab paints the bar again, so the pointer must not keep naming the deleted brush.
    bar.brush = nullptr;
    QVERIFY(middleRowIsWhite());
}

QTEST_MAIN(TstCoherenceBar)
#include "tst_coherencebar.moc"
