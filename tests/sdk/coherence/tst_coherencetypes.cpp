// Beat and score value types: stored text forms, the validity rule, batches
// and the threshold table.

#include "coherence/coherencetypes.h"

#include <QtTest>

using Merivo::ibi_t;

// Test tables carry beats inside a QVariant, so addColumn and QFETCH need this declaration. It
// must stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(ibi_t)

namespace {

// The comparison is exact, without tolerance, so a digit lost on the way through the text form
// counts as a difference.
bool sameBeat(const ibi_t &a, const ibi_t &b)
{
    return a.ibi == b.ibi && a.type == b.type && a.artifact == b.artifact;
}

QByteArray describe(const ibi_t &b)
{
    // Seventeen significant digits tell any two doubles apart, so a mismatch found by sameBeat can
    // be seen in the message.
    return QByteArray::number(b.ibi, 'g', 17) + " type " + QByteArray::number(b.type) +
           " artifact " + QByteArray::number(int(b.artifact));
}

} // namespace

// Qt Test runs a slot ending in _data first and then calls the slot of the same name once for each
// row it added. The name pairs must therefore stay in step.
class TstCoherenceTypes : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void toText_data();
    void toText();
    void parseText_data();
    void parseText();
    void roundTrip_data();
    void roundTrip();
    void validity_data();
    void validity();
    void batchYieldsCountPoints();
    void batchNeverReadsPastItsEnd();
    void batchAppendsBehindUntakenPoints();
    void thresholdTable_data();
    void thresholdTable();
    void outOfTableLevelsAreClamped_data();
    void outOfTableLevelsAreClamped();
    void normBandText();
    void normBandParse_data();
    void normBandParse();
};

void TstCoherenceTypes::defaults()
{
    QVERIFY(sameBeat(ibi_t(), ibi_t(0, 1, 0)));

    Merivo::ScoreResult score;
    // The scored levels begin at 0, so -1 tells an empty result from a low score.
    QCOMPARE(score.level, -1);
    QCOMPARE(score.valid, false);
    // Bins 0 to 64 are the lower half of a 128-point spectrum together with its middle bin.
    QCOMPARE(score.spectrum.size(), size_t(65));
    for (double bin : score.spectrum)
        QCOMPARE(bin, 0.0);

    Merivo::Assessment assessment;
    QCOMPARE(int(assessment.type), 0);
    QCOMPARE(assessment.mhrrQuality, 2);
    // The mean beat starts with mark 1, unlike a plain default beat, whose mark is 0. By the
    // validity rule an unset mean is thus not a valid beat.
    QVERIFY(sameBeat(assessment.meanRr, ibi_t(0, 1, 1)));
    QCOMPARE(assessment.valuesByAge.size(), size_t(81));
    QCOMPARE(assessment.gaugeLimitsByAge[80], 0.0);

    Merivo::ResampleBatch batch;
    QCOMPARE(batch.count, 0);
    QCOMPARE(batch.cursor, 0);
    QCOMPARE(batch.overflow, false);
    QVERIFY(sameBeat(batch.points[199].value, ibi_t(0, 1, 0)));
}

// Two short forms exist, both for beats without a mark: a number with "l" for type 0 and a bare
// number for type 1. Other combinations spell out the mark and then the type, the reverse of the
// constructor's order: ibi_t(650, 2, 3) becomes "650-a3-t2".
void TstCoherenceTypes::toText_data()
{
    QTest::addColumn<ibi_t>("beat");
    QTest::addColumn<QString>("text");
    QTest::newRow("live") << ibi_t(812.5, 0, 0) << "812.5l";
    QTest::newRow("resampled") << ibi_t(812.5, 1, 0) << "812.5";
    QTest::newRow("live out of range") << ibi_t(812.5, 0, 1) << "812.5-a1-t0";
    QTest::newRow("accepted, removed") << ibi_t(650, 2, 3) << "650-a3-t2";
    // The value has 13 significant digits and the text keeps 12, so the last 3 is lost. Longer
    // values do not survive a round trip exactly.
    QTest::newRow("12 significant digits") << ibi_t(823.4567890123, 1, 0) << "823.456789012";
    // Type 2 has no short form, so the suffix is written even when the mark is 0.
    QTest::newRow("accepted, no mark") << ibi_t(1000, 2, 0) << "1000-a0-t2";
}

void TstCoherenceTypes::toText()
{
    QFETCH(ibi_t, beat);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(beat.toText()), text);
}

void TstCoherenceTypes::parseText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ibi_t>("beat");
    QTest::newRow("live") << "812.5l" << ibi_t(812.5, 0, 0);
    QTest::newRow("live out of range") << "2100l" << ibi_t(2100, 0, 1);
    QTest::newRow("resampled") << "812.5" << ibi_t(812.5, 1, 0);
    QTest::newRow("resampled too short") << "300" << ibi_t(300, 1, 1);
    QTest::newRow("outlier") << "812.5-a2-t0" << ibi_t(812.5, 0, 2);
    // 300 lies below the 333 limit, but type 2 is exempt from the range check and its mark stays
    // 0.
    QTest::newRow("accepted keeps no mark") << "300-a0-t2" << ibi_t(300, 2, 0);
    // A stated mark of 0 does not protect a type 0 beat: 300 is out of range, so parsing raises
    // the mark to 1.
    QTest::newRow("live gets range mark") << "300-a0-t0" << ibi_t(300, 0, 1);
    // Both limits belong to the valid range: 333 and 2000 pass, while 332.9 and 2000.5 get mark 1.
    QTest::newRow("lower bound passes") << "333" << ibi_t(333, 1, 0);
    QTest::newRow("upper bound passes") << "2000" << ibi_t(2000, 1, 0);
    QTest::newRow("below lower bound") << "332.9" << ibi_t(332.9, 1, 1);
    QTest::newRow("above upper bound") << "2000.5" << ibi_t(2000.5, 1, 1);
    // Text without a number reads as 0 of type 1, and 0 is out of range, hence mark 1.
    QTest::newRow("empty") << "" << ibi_t(0, 1, 1);
    QTest::newRow("white space") << " \t " << ibi_t(0, 1, 1);
    QTest::newRow("no number") << "abc" << ibi_t(0, 1, 1);
    QTest::newRow("suffix ends at white space") << "900-a3-t2 rest" << ibi_t(900, 2, 3);
}

void TstCoherenceTypes::parseText()
{
    QFETCH(QString, text);
    QFETCH(ibi_t, beat);
    // No row expects 1, 7 or 9, so a field that parseText leaves untouched shows up as a failure.
    ibi_t parsed(1, 7, 9);
    parsed.parseText(text.toStdString());
    QVERIFY2(sameBeat(parsed, beat), describe(parsed).constData());
}

void TstCoherenceTypes::roundTrip_data()
{
    QTest::addColumn<ibi_t>("beat");
    QTest::addColumn<ibi_t>("expected");
    QTest::newRow("live in range") << ibi_t(812.25, 0, 0) << ibi_t(812.25, 0, 0);
    QTest::newRow("resampled in range") << ibi_t(1999.5, 1, 0) << ibi_t(1999.5, 1, 0);
    // A mark that is already set is kept: 300 is out of range, yet its mark 2 does not turn into
    // 1.
    QTest::newRow("marked") << ibi_t(300, 0, 2) << ibi_t(300, 0, 2);
    QTest::newRow("removed") << ibi_t(2500, 1, 3) << ibi_t(2500, 1, 3);
    QTest::newRow("accepted short") << ibi_t(250, 2, 0) << ibi_t(250, 2, 0);
    // The beat is written as "300l", and reading that back applies the range check. An unmarked
    // beat outside the range therefore does not come back unchanged.
    QTest::newRow("live short gains mark") << ibi_t(300, 0, 0) << ibi_t(300, 0, 1);
}

void TstCoherenceTypes::roundTrip()
{
    QFETCH(ibi_t, beat);
    QFETCH(ibi_t, expected);
    ibi_t back;
    back.parseText(beat.toText());
    QVERIFY2(sameBeat(back, expected), describe(back).constData());
}

// Marks 1 and 2 make a beat invalid unless its type is 2, while mark 3 does so even for type 2.
void TstCoherenceTypes::validity_data()
{
    QTest::addColumn<ibi_t>("beat");
    QTest::addColumn<bool>("valid");
    QTest::newRow("live out of range") << ibi_t(900, 0, 1) << false;
    QTest::newRow("accepted out of range") << ibi_t(900, 2, 1) << true;
    QTest::newRow("accepted outlier") << ibi_t(900, 2, 2) << true;
    QTest::newRow("resampled outlier") << ibi_t(900, 1, 2) << false;
    QTest::newRow("accepted removed") << ibi_t(900, 2, 3) << false;
    QTest::newRow("resampled clean") << ibi_t(900, 1, 0) << true;
    QTest::newRow("unknown mark counts") << ibi_t(900, 0, 4) << true;
}

void TstCoherenceTypes::validity()
{
    QFETCH(ibi_t, beat);
    QFETCH(bool, valid);
    QCOMPARE(beat.isValid(), valid);
}

void TstCoherenceTypes::batchYieldsCountPoints()
{
    Merivo::ResampleBatch batch;
    for (int i = 0; i < 3; ++i)
        batch.points[size_t(i)] = {0.5 * (i + 1), ibi_t(1000 + i, 1, 0)};
    batch.count = 3;

    Merivo::IBI2CPoint<ibi_t> point;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(batch.nextPoint(point));
        QCOMPARE(point.time, 0.5 * (i + 1));
        QCOMPARE(point.value.ibi, 1000.0 + i);
    }
    // Asking an empty batch is a normal end: it returns false, leaves count at 0 and does not set
    // overflow.
    QVERIFY(!batch.nextPoint(point));
    QCOMPARE(batch.overflow, false);
    QCOMPARE(batch.count, 0);
}

void TstCoherenceTypes::batchNeverReadsPastItsEnd()
{
    Merivo::ResampleBatch batch;
    // A cursor at the capacity with points still counted is a contradiction, set by hand here.
    // nextPoint has to refuse the read and report it through overflow.
    batch.cursor = 200;
    batch.count = 5;
    Merivo::IBI2CPoint<ibi_t> point;
    QVERIFY(!batch.nextPoint(point));
    QVERIFY(batch.overflow);
}

void TstCoherenceTypes::batchAppendsBehindUntakenPoints()
{
    Merivo::ResampleBatch batch;
    QVERIFY(batch.append({0.5, ibi_t(900, 1, 0)}));
    QVERIFY(batch.append({1.0, ibi_t(910, 1, 0)}));
    Merivo::IBI2CPoint<ibi_t> point;
    QVERIFY(batch.nextPoint(point));
    QCOMPARE(point.value.ibi, 900.0);
    // One point left, at slot 1: the next goes to slot 2, not over it.
    QVERIFY(batch.append({1.5, ibi_t(920, 1, 0)}));
    // count holds the points not yet taken, so two appended, one taken and one more appended make
    // 2.
    QCOMPARE(batch.count, 2);
    QVERIFY(batch.nextPoint(point));
    QCOMPARE(point.value.ibi, 910.0);
    QVERIFY(batch.nextPoint(point));
    QCOMPARE(point.value.ibi, 920.0);

    // The slot after the last is the end: a point for it is dropped.
    while (batch.append({2.0, ibi_t(930, 1, 2)})) {
    }
    QCOMPARE(batch.cursor + batch.count, Merivo::ResampleBatch::kCapacity);
    // A refused append reports itself by its return value alone; overflow is kept for reads beyond
    // the end.
    QVERIFY(!batch.overflow);

    batch.clear();
    QCOMPARE(batch.count, 0);
    QCOMPARE(batch.cursor, 0);
    // clear resets the slots themselves as well as the two counters, so no old point is left in
    // the array.
    for (const Merivo::IBI2CPoint<ibi_t> &slot : batch.points) {
        QCOMPARE(slot.time, 0.0);
        QVERIFY(sameBeat(slot.value, ibi_t(0, 1, 0)));
    }
}

void TstCoherenceTypes::thresholdTable_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("0") << 0 << 0.0 << 0.0;
    // This is 0.6 in single precision widened to double, as the low limit of row 2 is 0.9. Writing
    // the short decimals into the table would fail the exact comparison.
    QTest::newRow("1") << 1 << 0.6000000238418579 << 1.5;
    QTest::newRow("2") << 2 << 0.8999999761581421 << 7.0;
    QTest::newRow("3") << 3 << 5.0 << 55.0;
    QTest::newRow("4") << 4 << 55.0 << 400.0;
}

void TstCoherenceTypes::thresholdTable()
{
    QFETCH(int, row);
    QFETCH(double, low);
    QFETCH(double, high);
    // The row number equals the stored level, which lets a level serve as an index into the table.
    QCOMPARE(int(Merivo::thresholds[row].level), row);
    // Exact equality: scores are compared against these stored doubles.
    QVERIFY(Merivo::thresholds[row].low == low);
    // QCOMPARE would be too lenient here, since for doubles it accepts a relative difference of
    // about 1e-12.
    QVERIFY(Merivo::thresholds[row].high == high);
}

void TstCoherenceTypes::outOfTableLevelsAreClamped_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("row");
    QTest::newRow("negative") << -3 << 0;
    QTest::newRow("in table") << 3 << 3;
    QTest::newRow("above table") << 5 << 4;
    QTest::newRow("far above") << 1000000 << 4;
}

void TstCoherenceTypes::outOfTableLevelsAreClamped()
{
    QFETCH(int, level);
    QFETCH(int, row);
    // Comparing addresses shows that the function returns a reference to the table row itself, not
    // to a copy with equal values.
    QCOMPARE(&Merivo::thresholdsFor(level), &Merivo::thresholds[row]);
}

void TstCoherenceTypes::normBandText()
{
    const Merivo::AssessmentIFeelValues band{40, 7.67, 17.84, 28};
    QCOMPARE(QString::fromStdString(band.toText()), QStringLiteral("40,7.67,17.84,28"));
}

void TstCoherenceTypes::normBandParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("age");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("middle");
    QTest::addColumn<double>("upper");
    QTest::newRow("full") << "40,7.67,17.84,28" << 40 << 7.67 << 17.84 << 28.0;
    QTest::newRow("blanks") << " 12, 13.96, 24.16, 34.35" << 12 << 13.96 << 24.16 << 34.35;
    QTest::newRow("partial") << "40,7.67" << 40 << 7.67 << 0.0 << 0.0;
    // Parsing ends at "x", so 17.84 and 28 are not read although they are well formed, and the
    // remaining fields are 0.
    QTest::newRow("stops at failure") << "40,x,17.84,28" << 40 << 0.0 << 0.0 << 0.0;
    QTest::newRow("empty") << "" << 0 << 0.0 << 0.0 << 0.0;
}

void TstCoherenceTypes::normBandParse()
{
    QFETCH(QString, text);
    // The band starts with values other than 0, so the rows that expect 0 prove that parseText
    // resets what it cannot read.
    Merivo::AssessmentIFeelValues band{99, 1, 2, 3};
    band.parseText(text.toStdString());
    QTEST(band.age, "age");
    QTEST(band.lower, "lower");
    QTEST(band.middle, "middle");
    QTEST(band.upper, "upper");
}

// The class is declared in a .cpp file, so its moc output has to be included after it for the
// slots to be found.
QTEST_GUILESS_MAIN(TstCoherenceTypes)
#include "tst_coherencetypes.moc"
