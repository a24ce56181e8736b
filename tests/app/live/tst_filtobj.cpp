/*
 * Checks a filter that averages the last five beats and marks the result. Each test feeds beats
 * one at a time through beat() and compares the mean and the mark that come back. The tests cover
 * a filling and a full window, a reset to another size, an empty window, and a filter of the other
 * type, which answers with an error line on stdout.
 */
#include "filtobj.h"

#include <QtTest>

#include <cmath>
#include <cstdio>
#include <unistd.h>

Q_DECLARE_METATYPE(QVector<double>)
Q_DECLARE_METATYPE(QVector<int>)

namespace {

Merivo::ibi_t beat(double ms, int mark = 0)
{
    return Merivo::ibi_t(ms, Merivo::ibi_t::kLive, mark);
}

} // namespace

class TestFiltObj : public QObject
{
    Q_OBJECT
private slots:
    void movingAverage_data();
    void movingAverage();
    void markFollowsNewestBeat();
    void resetShrinksWindow();
    void emptyWindowIsDefined();
    void otherTypeRefuses();
};

void TestFiltObj::movingAverage_data()
{
    QTest::addColumn<QVector<double>>("beats");
    QTest::addColumn<QVector<int>>("inMarks");
    QTest::addColumn<double>("mean");
    QTest::addColumn<int>("mark");

    QTest::newRow("first beat") << QVector<double>{800} << QVector<int>{0} << 800.0 << 0;
    QTest::newRow("two beats") << QVector<double>{800, 900} << QVector<int>{0, 0} << 850.0 << 0;
    QTest::newRow("three beats") << QVector<double>{800, 900, 1000} << QVector<int>{0, 0, 0}
                                 << 900.0 << 0;
    // Only the last five of the seven beats count: (4 * 1000 + 3000) / 5 = 1400, which is still in
    // range, so the mark stays 0.
    QTest::newRow("long beat in a full window")
        << QVector<double>{1000, 1000, 1000, 1000, 1000, 1000, 3000}
        << QVector<int>{0, 0, 0, 0, 0, 0, 0} << 1400.0 << 0;
    // Every beat is unmarked, yet the mean of 2500 lies above the upper bound of 2000, so the
    // result itself gets mark 1.
    QTest::newRow("run of long beats") << QVector<double>{2500, 2500, 2500, 2500, 2500, 2500}
                                       << QVector<int>{0, 0, 0, 0, 0, 0} << 2500.0 << 1;
    QTest::newRow("mean below range")
        << QVector<double>{300, 300} << QVector<int>{0, 0} << 300.0 << 1;
    QTest::newRow("bounds are plausible")
        << QVector<double>{2000} << QVector<int>{0} << 2000.0 << 0;
    QTest::newRow("newest beat's own mark")
        << QVector<double>{800, 900} << QVector<int>{0, 2} << 850.0 << 2;
}

void TestFiltObj::movingAverage()
{
    QFETCH(QVector<double>, beats);
    QFETCH(QVector<int>, inMarks);
    QFETCH(double, mean);
    QFETCH(int, mark);

    FiltObj filter(FiltObj::Beats);
    Merivo::ibi_t result;
    for (int i = 0; i < beats.size(); ++i)
        result = filter.filter(beat(beats[i], inMarks[i]));
    QCOMPARE(result.ibi, mean);
    QCOMPARE(int(result.artifact), mark);
    QCOMPARE(result.type, int(Merivo::ibi_t::kResampled));
    // Reading the current value must repeat the last result without adding a beat.
    const Merivo::ibi_t again = filter.getCurr();
    QCOMPARE(again.ibi, mean);
    QCOMPARE(int(again.artifact), mark);
}

void TestFiltObj::markFollowsNewestBeat()
{
    // Once the window is full, slot 4 is not the newest beat: a mark stored
    // there must not stick to later results.
    FiltObj filter(FiltObj::Beats);
    for (int i = 0; i < 4; ++i)
        filter.filter(beat(1000));
    QCOMPARE(int(filter.filter(beat(1000, 2)).artifact), 2);
    QCOMPARE(int(filter.filter(beat(1000)).artifact), 0);
    QCOMPARE(int(filter.filter(beat(1000, 2)).artifact), 2);
    QCOMPARE(int(filter.filter(beat(1000)).artifact), 0);

    // Long streams keep averaging the last five beats.
    for (int i = 0; i < 1000; ++i)
        filter.filter(beat(900));
    const Merivo::ibi_t last = filter.filter(beat(1400));
    // Four beats of 900 and one of 1400 give 5000 / 5 = 1000.
    QCOMPARE(last.ibi, (4 * 900.0 + 1400.0) / 5);
}

void TestFiltObj::resetShrinksWindow()
{
    FiltObj filter(FiltObj::Beats);
    for (int i = 0; i < 5; ++i)
        filter.filter(beat(2000));
    filter.reset(3);
    QCOMPARE(filter.filter(beat(600)).ibi, 600.0);
    filter.filter(beat(900));
    filter.filter(beat(1200));
    // The window now holds three beats, so 600 has dropped out: (900 + 1200 + 1500) / 3 = 1200.
    QCOMPARE(filter.filter(beat(1500)).ibi, 1200.0);
}

void TestFiltObj::emptyWindowIsDefined()
{
    FiltObj filter(FiltObj::Beats);
    const Merivo::ibi_t none = filter.getCurr();
    QCOMPARE(none.ibi, 0.0);
    QVERIFY(!std::isnan(none.ibi));
    // With no beats the mean is 0, not the NaN of a division by zero, and the result is marked 1.
    QCOMPARE(int(none.artifact), 1);
    filter.reset(0);
    QCOMPARE(filter.filter(beat(700)).ibi, 700.0);
}

void TestFiltObj::otherTypeRefuses()
{
    // Text already buffered must reach the real stdout first, or it would land in the capture
    // file.
    std::fflush(stdout);
    QTemporaryFile capture;
    QVERIFY(capture.open());
    const int saved = dup(fileno(stdout));
    QVERIFY(dup2(capture.handle(), fileno(stdout)) >= 0);

    FiltObj filter(FiltObj::Values);
    const Merivo::ibi_t result = filter.filter(beat(900));
    const Merivo::ibi_t second = filter.filter(beat(900));

    // The filter's lines may still sit in the stdio buffer, so they are flushed while stdout still
    // points at the file. The checks come after stdout is restored, so their output is not
    // captured.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    ::close(saved);
    capture.seek(0);
    QCOMPARE(capture.readAll(), QByteArray("Internal Error\nInternal Error\n"));
    QCOMPARE(result.ibi, 0.0);
    QCOMPARE(int(result.artifact), 1);
    QCOMPARE(result.type, 1);
    QCOMPARE(second.ibi, 0.0);
}

QTEST_GUILESS_MAIN(TestFiltObj)
#include "tst_filtobj.moc"
