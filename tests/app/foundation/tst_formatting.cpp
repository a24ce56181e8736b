/*
 * Exercises free functions that round numbers to a step, split seconds into minutes and rest, and
 * rework date formats, plus a pair that saves and restores a painter's settings. The number and
 * format functions are driven by tables of input and expected result. The date functions build on
 * one another: the weekday is cut from a long format, and what remains is turned into words such
 * as "Month Day, Year". defaultLocale() checks that chain from end to end under a fixed locale.
 */
#include "formatting.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QtTest>

class TstFormatting : public QObject
{
    Q_OBJECT
private slots:
    void roundToInt_data();
    void roundToInt();
    void roundToDouble_data();
    void roundToDouble();
    void minutesAndSeconds_data();
    void minutesAndSeconds();
    void weekdayRemoved_data();
    void weekdayRemoved();
    void orderWords_data();
    void orderWords();
    void defaultLocale();
    void painterStateRoundTrip();
};

// The sign of the step picks the direction: 11 by 5 goes up to 15, 11 by -5 goes down to 10. Zero
// stays zero either way.
void TstFormatting::roundToInt_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("expected");
    QTest::newRow("multiple") << 10 << 5 << 10;
    QTest::newRow("up") << 11 << 5 << 15;
    QTest::newRow("negative step") << 11 << -5 << 10;
    QTest::newRow("47 by -10") << 47 << -10 << 40;
    QTest::newRow("zero") << 0 << 20 << 0;
    QTest::newRow("zero negative step") << 0 << -10 << 0;
    QTest::newRow("1 by 100") << 1 << 100 << 100;
    // A tiny excess is not rounded up: 1 over 1000 is a thousandth of the step and falls back to
    // 1000, while 1 by 100 above, a hundredth of the step, goes up to 100.
    QTest::newRow("1001 by 1000") << 1001 << 1000 << 1000;
    // A step of 0 returns the value unchanged and must not lead to a division by zero.
    QTest::newRow("step 0") << 7 << 0 << 7;
}

void TstFormatting::roundToInt()
{
    QFETCH(int, value);
    QFETCH(int, step);
    QFETCH(int, expected);
    QCOMPARE(roundTo(value, step), expected);
}

void TstFormatting::roundToDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("step");
    QTest::addColumn<double>("expected");
    // Here the tiny excess is kept, not removed: 4.0005 comes back as it was, neither 4.0 nor 6.0.
    // QCOMPARE's tolerance for doubles is far too small to confuse these.
    QTest::newRow("near multiple kept") << 4.0005 << 2 << 4.0005;
    QTest::newRow("4.5") << 4.5 << 2 << 6.0;
    QTest::newRow("5.0") << 5.0 << 2 << 6.0;
    QTest::newRow("exact multiple") << 40.0 << 10 << 40.0;
    QTest::newRow("down") << 47.5 << -10 << 40.0;
}

void TstFormatting::roundToDouble()
{
    QFETCH(double, value);
    QFETCH(int, step);
    QFETCH(double, expected);
    QCOMPARE(roundTo(value, step), expected);
}

void TstFormatting::minutesAndSeconds_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("rest");
    QTest::newRow("125.7") << 125.7 << 2 << 5;
    // Both parts are cut toward zero and carry the sign, so they still add up: -1 * 60 + -5 = -65.
    QTest::newRow("-65") << -65.0 << -1 << -5;
    // Fractions are dropped, not rounded, so the rest cannot show as 60 here.
    QTest::newRow("59.99") << 59.99 << 0 << 59;
    QTest::newRow("60") << 60.0 << 1 << 0;
    QTest::newRow("0") << 0.0 << 0 << 0;
}

void TstFormatting::minutesAndSeconds()
{
    QFETCH(double, seconds);
    QFETCH(int, minutes);
    QFETCH(int, rest);
    QCOMPARE(intMinutes(seconds), minutes);
    QCOMPARE(modSeconds(seconds), rest);
}

// Only "dddd" and a comma directly after it are removed. The space that followed stays, so the
// results begin with a blank. The match is case-sensitive, which leaves "DDDD," alone.
void TstFormatting::weekdayRemoved_data()
{
    QTest::addColumn<QString>("longFormat");
    QTest::addColumn<QString>("expected");
    QTest::newRow("weekday and comma") << "dddd, MMMM d, yyyy"
                                       << " MMMM d, yyyy";
    QTest::newRow("weekday no comma") << "dddd d MMMM yyyy"
                                      << " d MMMM yyyy";
    QTest::newRow("no weekday") << "d. MMMM yyyy"
                                << "d. MMMM yyyy";
    QTest::newRow("case matters") << "DDDD, d MMMM yyyy"
                                  << "DDDD, d MMMM yyyy";
}

void TstFormatting::weekdayRemoved()
{
    QFETCH(QString, longFormat);
    QFETCH(QString, expected);
    QCOMPARE(dateFormatWithoutWeekday(longFormat), expected);
}

// Runs of d, M and y become one word whatever their length, so "MM" and "MMMM" both give "Month".
// Separators and leading blanks pass through unchanged.
void TstFormatting::orderWords_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("words");
    QTest::newRow("slashes") << "MM/dd/yyyy"
                             << "Month/Day/Year";
    QTest::newRow("US long") << " MMMM d, yyyy"
                             << " Month Day, Year";
    QTest::newRow("German") << "d. MMMM yyyy"
                            << "Day. Month Year";
    QTest::newRow("no year") << "d MMMM"
                             << "Day Month";
}

void TstFormatting::orderWords()
{
    QFETCH(QString, format);
    QFETCH(QString, words);
    QCOMPARE(dateOrderWords(format), words);
}

void TstFormatting::defaultLocale()
{
    // A default-constructed QLocale copies the default of that moment, so it has to be made before
    // setDefault() to be of use for restoring.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(qtDateFormat(), QStringLiteral(" MMMM d, yyyy"));
    QCOMPARE(dateFormatString(), QStringLiteral(" Month Day, Year"));
    QLocale::setDefault(saved);
}

void TstFormatting::painterStateRoundTrip()
{
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(17);
    painter.setFont(font);
    painter.setPen(QPen(Qt::red, 3));
    painter.setBrush(Qt::blue);
    const PainterState saved = savePainterState(&painter);

    // Font, pen and brush are all overwritten, so a setting that restorePainterState() missed
    // would show up below.
    painter.setFont(QFont());
    painter.setPen(Qt::green);
    painter.setBrush(Qt::NoBrush);
    restorePainterState(&painter, saved);
    QCOMPARE(painter.font().pixelSize(), 17);
    QCOMPARE(painter.pen().color(), QColor(Qt::red));
    QCOMPARE(painter.pen().width(), 3);
    QCOMPARE(painter.brush().color(), QColor(Qt::blue));
}

// Fonts and painting need a GUI application, which this macro creates.
QTEST_MAIN(TstFormatting)
#include "tst_formatting.moc"
