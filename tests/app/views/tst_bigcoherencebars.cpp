/*
 * Runs the BigCoherenceBars widget through QtTest, checking both its tally and its drawing. Scores
 * go in through onScore(), and the tests read back the percentage shares, the score count and the
 * bar rectangles, or grab the widget as an image and sample pixels at fixed places. Levels 0, 1
 * and 2 stand for low, medium and high and also index the box positions used by the pixel helpers.
 * Each test builds its own widget, because scores add up within one until reset().
 */
#include "bigcoherencebars.h"
#include "fonts.h"
#include "viewgrab.h"

#include <QLabel>
#include <QtTest>

using ViewGrab::near;

// QtTest runs the private slots in the order declared here and pairs shares() with shares_data()
// by the _data suffix, so the two must be renamed together.
class TstBigCoherenceBars : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shares_data();
    void shares();
    void layoutAndLabels();
    void bars();
    void boxesBeforeAndAfterScores();
    void resetStartsANewTally();
};

namespace {

const QColor kFrame(225, 225, 225);
const QColor kNumber(0x38, 0x38, 0x38);
// Indexed by level. The boxes are 96 px apart, and each centre is the left edge plus 40: 59, 155
// and 251, the same as the bar centres.
const int kBoxLeft[3] = {19, 115, 211};
const int kBoxTop = 192;

// Only the level varies in these tests; the other onScore() arguments stay zero or null.
void feed(BigCoherenceBars &bars, const QList<int> &levels)
{
    for (int level : levels)
        bars.onScore(level, 0, 0, 0, nullptr, 0);
}

// Gives a null image if the window is not exposed in time, so pixel checks on the result depend on
// a working display platform.
QImage shown(BigCoherenceBars &bars)
{
    bars.show();
    if (!QTest::qWaitForWindowExposed(&bars))
        return QImage();
    return ViewGrab::grab(bars);
}

// The level must be 0 to 2. Level 3 is a valid score but has no box, and would read past the end
// of kBoxLeft.
QRect box(int level)
{
    return QRect(kBoxLeft[level], kBoxTop, 80, 38);
}

// A spot of the box's face beside its number.
QRgb boxFace(const QImage &image, int level)
{
    return image.pixel(kBoxLeft[level] + 8, kBoxTop + 19);
}

// Counts with a tolerance of 20, so that slight shading still matches the colour.
int pixelsLike(const QImage &image, const QRect &area, const QColor &colour)
{
    return ViewGrab::count(image, area, [&](QRgb p) { return near(p, colour, 20); });
}

// Weight 75 is QFont::Bold on Qt 5's scale. This has to stay in step with the font the widget
// draws its numbers in, as the text checks are made with it.
QFont numberFont()
{
    return QFont(QStringLiteral("Helvetica"), 24, 75);
}

} // namespace

// QtTest calls this once before the first test, so the font substitutes are in place before any
// label or number font is created.
void TstBigCoherenceBars::initTestCase()
{
    Fonts::installSubstitutes();
}

// Shares are whole percentages that must add up to 100, so rounding leaves a remainder to place.
// The rows fix who absorbs it: high is rounded first, medium yields to it and low gets what is
// left.
void TstBigCoherenceBars::shares_data()
{
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("medium");
    QTest::addColumn<int>("high");
    QTest::addColumn<double>("scores");
    QTest::newRow("one medium") << QList<int>{1} << 0 << 100 << 0 << 1.0;
    QTest::newRow("low, medium, high: low takes the rest")
        << QList<int>{0, 1, 2} << 34 << 33 << 33 << 3.0;
    // High is 66.7, rounded to 67, and medium 33.3, rounded to 33, which leaves exactly 0 for low.
    QTest::newRow("medium, high, high") << QList<int>{1, 2, 2} << 0 << 33 << 67 << 3.0;
    // The shares are 12.5 and 87.5. Rounding both up would give 13 + 88 = 101, so medium drops to
    // 12.
    QTest::newRow("one medium, seven high: medium gives way")
        << QList<int>{1, 2, 2, 2, 2, 2, 2, 2} << 0 << 12 << 88 << 8.0;
    QTest::newRow("level 3 counts as low") << QList<int>{3, 1} << 50 << 50 << 0 << 2.0;
    // Ignored levels must stay out of the count too: three calls, one score.
    QTest::newRow("no score yet is ignored") << QList<int>{-1, 2, -1} << 0 << 0 << 100 << 1.0;
    QTest::newRow("levels outside -1 to 3 are ignored")
        << QList<int>{4, -2, 1, 99} << 0 << 100 << 0 << 1.0;
}

void TstBigCoherenceBars::shares()
{
    QFETCH(QList<int>, levels);
    QFETCH(int, low);
    QFETCH(int, medium);
    QFETCH(int, high);
    QFETCH(double, scores);
    BigCoherenceBars bars(nullptr);
    feed(bars, levels);
    QCOMPARE(bars.lowShare, low);
    QCOMPARE(bars.mediumShare, medium);
    QCOMPARE(bars.highShare, high);
    QCOMPARE(bars.scoreCount(), scores);
}

void TstBigCoherenceBars::layoutAndLabels()
{
    BigCoherenceBars bars(nullptr);
    QCOMPARE(bars.size(), QSize(310, 240));
    struct Expected
    {
        const char *text;
        QRect rect;
        // True for the scale marks, whose 60 px labels start at x 279 and run past the widget's
        // width of 310, so their text must fit in the visible part.
        bool scale;
    };
    // Low, medium and high centres 59, 155, 251; marks at 45, 103 and 160.
    const Expected expected[] = {
        {"Low", QRect(28, 23, 60, 15), false},  {"Med", QRect(124, 23, 60, 15), false},
        {"High", QRect(220, 23, 60, 15), false}, {"100%", QRect(279, 45, 60, 15), true},
        {"50%", QRect(279, 103, 60, 15), true},  {"0", QRect(279, 160, 60, 15), true},
    };
    const QList<QLabel *> labels = bars.findChildren<QLabel *>();
    for (const Expected &e : expected) {
        QLabel *label = nullptr;
        for (QLabel *l : labels)
            if (l->text() == QLatin1String(e.text))
                label = l;
        QVERIFY2(label, e.text);
        QCOMPARE(label->geometry(), e.rect);
        // 11 px, whose ascent and descent fit the 15 px labels.
        QCOMPARE(label->font().pixelSize(), 11);
        QVERIFY(label->fontMetrics().height() <= e.rect.height());
        // The marks have 31 px left of the frame's edge.
        if (e.scale)
            QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= 310 - 279);
    }
    QLabel *title = nullptr;
    for (QLabel *l : labels)
        if (l->text() == QLatin1String("Coherence Ratio"))
            title = l;
    QVERIFY(title);
    QCOMPARE(title->pos(), QPoint(14, 0));
    QCOMPARE(title->font().pixelSize(), 13);

    const QImage image = shown(bars);
    QVERIFY(near(image.pixel(5, 120), kFrame));
    // The thermometers at (34, 38): the left tube's outline at image x 10 to
    // 12, its face inside; above the image the frame's grey.
    QVERIFY(qGray(image.pixel(34 + 11, 38 + 70)) < 170);
    QVERIFY(qGray(image.pixel(34 + 25, 38 + 70)) > 215);
    QVERIFY(near(image.pixel(34 + 25, 38 - 3), kFrame));
    // The boxes stand at y 192 below it, 80 x 38.
    QVERIFY(near(image.pixel(kBoxLeft[0] + 40, kBoxTop - 3), kFrame));
    // The narrow tolerance of 3 lets even a faint difference from the frame's grey count as the
    // box.
    QVERIFY(!near(image.pixel(kBoxLeft[0] + 40, kBoxTop + 1), kFrame, 3));
    // x 296 is 5 px past the last box's right edge at 291, and still inside the widget.
    QVERIFY(near(image.pixel(kBoxLeft[2] + 85, kBoxTop + 19), kFrame));
}

void TstBigCoherenceBars::bars()
{
    BigCoherenceBars bars(nullptr);
    feed(bars, {1});
    // 1.18 px per percent from the "0" mark (160) down to the "100%" one (45).
    QCOMPARE(bars.calcRect(1), QRectF(145, 52, 20, 118));
    QCOMPARE(bars.calcRect(0), QRectF(49, 170, 20, 0));
    // The tally now holds one medium and one high score, 50 % each: 50 x 1.18 = 59 px, so the top
    // is at 170 - 59 = 111.
    feed(bars, {2});
    QCOMPARE(bars.calcRect(2), QRectF(241, 111, 20, 59));

    const QImage image = shown(bars);
    ViewGrab::save(image, QStringLiteral("coherenceratio-medium-high"));
    // Medium at 50 %: a horizontal gradient from #31659e at x 145 to #4795e8
    // at x 165, standing on y 170.
    const QColor middle(60, 125, 195);
    // The middle colour is the mean of the gradient's ends: red (49 + 71) / 2 = 60, green (101 +
    // 149) / 2 = 125, blue (158 + 232) / 2 = 195.
    QVERIFY(near(image.pixel(155, 150), middle, 12));
    QVERIFY(near(image.pixel(146, 150), QColor(0x31, 0x65, 0x9e), 12));
    QVERIFY(near(image.pixel(164, 150), QColor(0x47, 0x95, 0xe8), 12));
    // The next checks sample just inside and just outside each edge of the bar, which pins its
    // extent to within a few pixels.
    QVERIFY(near(image.pixel(155, 112), middle, 12));
    QVERIFY(!near(image.pixel(155, 109), middle, 40));
    QVERIFY(near(image.pixel(155, 169), middle, 12));
    QVERIFY(!near(image.pixel(155, 171), middle, 40));
    QVERIFY(!near(image.pixel(144, 150), middle, 40));
    QVERIFY(!near(image.pixel(166, 150), middle, 40));
    // High at 50 % in green; low is empty.
    QVERIFY(near(image.pixel(251, 150), QColor(0, 162, 66), 12));
    QVERIFY(!near(image.pixel(59, 169), QColor(0xc3, 0x4a, 0x40), 60));

    // All the way up: 100 % reaches y 52.
    BigCoherenceBars full(nullptr);
    // A new widget is needed here, since the earlier medium score would keep high below 100 %.
    feed(full, {2});
    const QImage top = shown(full);
    QVERIFY(near(top.pixel(251, 53), QColor(0, 162, 66), 12));
    QVERIFY(!near(top.pixel(251, 50), QColor(0, 162, 66), 40));
}

void TstBigCoherenceBars::boxesBeforeAndAfterScores()
{
    BigCoherenceBars bars(nullptr);
    QImage image = shown(bars);
    ViewGrab::save(image, QStringLiteral("coherenceratio-empty"));
    for (int level = 0; level < 3; ++level) {
        QVERIFY(qGray(boxFace(image, level)) > 235);
        // The number's area is the box moved 2 px down, as in the text checks below.
        QVERIFY(ViewGrab::showsTextIn(image, QRectF(box(level).translated(0, 2)), numberFont(),
                                      kNumber, QStringLiteral("0"), boxFace(image, level)));
        // The box covers 80 x 38 = 3040 pixels, so this asks for about a third of it to be white.
        QCOMPARE(pixelsLike(image, box(level), Qt::white) > 1000, true);
    }

    // A first low score turns the low box red with a white 100.
    bars.onScore(0, 0, 0, 0, nullptr, 0);
    image = ViewGrab::grab(bars);
    ViewGrab::save(image, QStringLiteral("coherenceratio-low"));
    const QColor face(boxFace(image, 0));
    QVERIFY(face.red() > 150 && face.green() < 110 && face.blue() < 100);
    QVERIFY(ViewGrab::showsTextIn(image, QRectF(box(0).translated(0, 2)), numberFont(), Qt::white,
                                  QStringLiteral("100"), boxFace(image, 0)));
    QVERIFY(qGray(boxFace(image, 1)) > 235);

    // Then medium: the medium box blue with its white number, low back to
    // white with its share in dark grey.
    bars.onScore(1, 0, 0, 0, nullptr, 0);
    image = ViewGrab::grab(bars);
    const QColor blue(boxFace(image, 1));
    QVERIFY(blue.blue() > 150 && blue.red() < 90);
    QVERIFY(qGray(boxFace(image, 0)) > 235);
    QVERIFY(ViewGrab::showsTextIn(image, QRectF(box(1).translated(0, 2)), numberFont(), Qt::white,
                                  QStringLiteral("50"), boxFace(image, 1)));
    QVERIFY(ViewGrab::showsTextIn(image, QRectF(box(0).translated(0, 2)), numberFont(), kNumber,
                                  QStringLiteral("50"), boxFace(image, 0)));
    // A counter-check: a different number must fail, or the matches above would prove nothing.
    QVERIFY(!ViewGrab::showsTextIn(image, QRectF(box(0).translated(0, 2)), numberFont(), kNumber,
                                   QStringLiteral("60"), boxFace(image, 0)));

    // Level 3 shows no box in colour.
    bars.onScore(3, 0, 0, 0, nullptr, 0);
    image = ViewGrab::grab(bars);
    for (int level = 0; level < 3; ++level)
        QVERIFY(qGray(boxFace(image, level)) > 235);
}

void TstBigCoherenceBars::resetStartsANewTally()
{
    BigCoherenceBars bars(nullptr);
    feed(bars, {2, 2, 1});
    bars.reset();
    QCOMPARE(bars.lowShare + bars.mediumShare + bars.highShare, 0);
    QCOMPARE(bars.scoreCount(), 0.0);
    QCOMPARE(bars.latestLevel(), 0);
    const int labels = bars.findChildren<QLabel *>().size();
    feed(bars, {1});
    // With the old scores kept this would be 2 of 4, or 50.
    QCOMPARE(bars.mediumShare, 100);
    // The labels were counted after the reset, so this shows that a new score adds none.
    QCOMPARE(bars.findChildren<QLabel *>().size(), labels);
    const QImage image = shown(bars);
    QVERIFY(qGray(boxFace(image, 2)) > 235);
}

// The .moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TstBigCoherenceBars)
#include "tst_bigcoherencebars.moc"
