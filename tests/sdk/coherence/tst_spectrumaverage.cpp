// Whole-recording operations of the calculator: the session's average
// spectrum, the batch artifact policy and the quality grade.

#include "coherence/ibi2coherence.h"

#include <QtTest>

#include <cmath>

using Merivo::IBI2Coherence;
using Merivo::ibi_t;

namespace {

// Grid points of a 2 Hz series: a slow swing plus a component that differs
// from window to window, so that averages over different windows differ.
std::vector<ibi_t> gridPoints(int n)
{
    std::vector<ibi_t> points;
    // The quadratic term grows by i + 5 ms over the 10 points between two window starts. A window
    // that is skipped, repeated or misplaced therefore changes the average.
    for (int i = 0; i < n; ++i)
        points.emplace_back(900 + 40 * std::sin(i * 0.31) + 0.05 * i * i, 1, 0);
    return points;
}

std::vector<ibi_t> live(const std::vector<double> &intervals)
{
    // Each beat carries the mark its own value earns, as live input would: 400 and 1000 get 0,
    // while 300 and 3000 get 1.
    std::vector<ibi_t> beats;
    for (double v : intervals)
        beats.emplace_back(v, ibi_t::kLive, ibi_t::rangeArtifact(v));
    return beats;
}

} // namespace

// Qt Test runs a slot once for each row its _data slot adds, pairing them by name, so both must be
// renamed together. Each test that needs a calculator builds its own, so no state passes between
// tests or rows.
class TstSpectrumAverage : public QObject
{
    Q_OBJECT

private slots:
    void windows_data();
    void windows();
    void identicalWindowsAverageToOne();
    void averageLeavesScoringAlone();
    void neighborPolicyMarksTheOutlier();
    void neighborPolicyNeverMarksTheLastBeat();
    void neighborPolicyWithoutCandidates_data();
    void neighborPolicyWithoutCandidates();
    void quality_data();
    void quality();
};

void TstSpectrumAverage::windows_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<QList<int>>("starts");
    // A window starting at s is averaged only if s + 128 is less than the number of points. With
    // 138 points, start 10 would end exactly at 138 and is left out; one more point lets it in.
    QTest::newRow("128 points: none") << 128 << QList<int>{};
    QTest::newRow("138 points: one") << 138 << QList<int>{0};
    QTest::newRow("139 points: two") << 139 << QList<int>{0, 10};
    QTest::newRow("150 points: three") << 150 << QList<int>{0, 10, 20};
}

void TstSpectrumAverage::windows()
{
    QFETCH(int, points);
    QFETCH(QList<int>, starts);
    const std::vector<ibi_t> series = gridPoints(points);
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);

    // Stays all zero when no window fits, which is also what the average must then return.
    std::vector<double> expected(65, 0.0);
    for (int start : starts) {
        const std::vector<double> s = *calc.convertResampleToNormalizedPsd(
            series.begin() + start, series.begin() + start + 128);
        QCOMPARE(s.size(), size_t(128));
        // A window's spectrum has 128 bins, but the average keeps just 0 to 64. The division is
        // inside the loop over starts, so an empty list never divides by zero.
        for (size_t k = 0; k < expected.size(); ++k)
            expected[k] += s[k] / double(starts.size());
    }
    const std::vector<double> average = *calc.resampleToSpectrumAverage(series);
    QCOMPARE(average.size(), size_t(65));
    for (size_t k = 0; k < average.size(); ++k) {
        QVERIFY(std::isfinite(average[k]));
        // The bound is absolute for bins near zero and relative for large ones, leaving room for
        // rounding when the sums are formed in another order.
        QVERIFY2(std::fabs(average[k] - expected[k]) <= 1e-12 * (1 + std::fabs(expected[k])),
                 qPrintable(QString::number(k)));
    }
    if (starts.isEmpty()) {
        for (double bin : average)
            QCOMPARE(bin, 0.0);
    } else {
        QVERIFY(average[0] > 0); // bin 0 is kept in the average
    }
}

void TstSpectrumAverage::identicalWindowsAverageToOne()
{
    // A period of 10 points makes every window start at the same phase.
    std::vector<ibi_t> series;
    // One cycle in 10 points at 2 Hz is 0.2 Hz. Bins of a 128-point window are 2/128 Hz apart,
    // giving 0.2 * 64 = 12.8, so the peak is expected in the nearest bin, 13.
    for (int i = 0; i < 400; ++i)
        series.emplace_back(1000 + 60 * std::sin(2 * M_PI * i / 10.0), 1, 0);
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    const std::vector<double> one =
        *calc.convertResampleToNormalizedPsd(series.begin(), series.begin() + 128);
    const std::vector<double> average = *calc.resampleToSpectrumAverage(series);
    // Looser than in windows(), because the sine of a growing argument rounds differently from one
    // period to the next.
    for (size_t k = 0; k < average.size(); ++k)
        QVERIFY(std::fabs(average[k] - one[k]) <= 1e-9 * (1 + one[k]));
    // 0.2 Hz lies at bin 12.8.
    QCOMPARE(IBI2Coherence::findPeak(average), 13);
}

void TstSpectrumAverage::averageLeavesScoringAlone()
{
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    // The result is dropped; the call is made only for what it might leave behind in the
    // calculator.
    calc.resampleToSpectrumAverage(gridPoints(300));
    // The first 39 beats must give no valid score and the fortieth must. Points left over from the
    // average could make a score valid too early.
    for (int n = 1; n < 40; ++n)
        QVERIFY(!calc.measure(ibi_t(1000, 1, 0)).valid);
    QVERIFY(calc.measure(ibi_t(1000, 1, 0)).valid);
}

void TstSpectrumAverage::neighborPolicyMarksTheOutlier()
{
    const std::vector<ibi_t> beats =
        live({1000, 1000, 1000, 1000, 1000, 1000, 400, 1000, 1000, 1000, 1010});
    // The policy returns a marked copy of the list. Mark 2 is its own, distinct from the range
    // mark 1, and 400 ms passes the range check, so only its neighbors give it away.
    const IBI2Coherence::NeighborPolicyResult r = IBI2Coherence::neighborPolicy(beats);
    QCOMPARE(r.marked, 1);
    QCOMPARE(r.beats.size(), beats.size());
    for (size_t i = 0; i < beats.size(); ++i) {
        QCOMPARE(r.beats[i].ibi, beats[i].ibi);
        QCOMPARE(int(r.beats[i].artifact), i == 6 ? 2 : 0);
    }

    // A removed beat takes no part in the deviation: with it the spread
    // would be far larger and the 400 ms beat would pass.
    std::vector<ibi_t> withRemoved = beats;
    // Inserting at index 2 moves the 400 ms beat from index 6 to 7. The standard deviation of the
    // intervals is under 200 ms without the 9000 ms beat and over 2000 ms with it.
    withRemoved.insert(withRemoved.begin() + 2, ibi_t(9000, 0, 3));
    const IBI2Coherence::NeighborPolicyResult r2 = IBI2Coherence::neighborPolicy(withRemoved);
    QCOMPARE(r2.marked, 1);
    QCOMPARE(int(r2.beats[7].artifact), 2);
}

void TstSpectrumAverage::neighborPolicyNeverMarksTheLastBeat()
{
    const std::vector<ibi_t> beats = live({1000, 1000, 1000, 1000, 1000, 1000, 1000, 300});
    const IBI2Coherence::NeighborPolicyResult r = IBI2Coherence::neighborPolicy(beats);
    // The count covers only marks the policy sets, so it is 0 although the last beat arrives with
    // a range mark.
    QCOMPARE(r.marked, 0);
    QCOMPARE(int(r.beats.back().artifact), 1); // its range mark stays
}

void TstSpectrumAverage::neighborPolicyWithoutCandidates_data()
{
    QTest::addColumn<QList<double>>("intervals");
    QTest::addColumn<QList<int>>("marks");
    // The same 400 ms among 1000 ms beats is marked in the longer list above, but five beats are
    // too few for the policy to mark any.
    QTest::newRow("five beats") << QList<double>{1000, 1000, 1000, 400, 1000}
                                << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("empty") << QList<double>{} << QList<int>{};
    // Only one valid beat: no deviation, nothing marked.
    QTest::newRow("one valid beat") << QList<double>{3000, 3000, 3000, 3000, 900, 3000, 3000}
                                    << QList<int>{1, 1, 1, 1, 0, 1, 1};
}

void TstSpectrumAverage::neighborPolicyWithoutCandidates()
{
    QFETCH(QList<double>, intervals);
    QFETCH(QList<int>, marks);
    const std::vector<ibi_t> beats = live(std::vector<double>(intervals.begin(), intervals.end()));
    const IBI2Coherence::NeighborPolicyResult r = IBI2Coherence::neighborPolicy(beats);
    QCOMPARE(r.marked, 0);
    QCOMPARE(r.beats.size(), size_t(marks.size()));
    // These are the marks after the policy has run, so a range mark of 1 must survive it
    // unchanged.
    for (int i = 0; i < marks.size(); ++i)
        QCOMPARE(int(r.beats[size_t(i)].artifact), marks[i]);
}

void TstSpectrumAverage::quality_data()
{
    QTest::addColumn<QList<int>>("artifacts"); // one 700 ms beat of type 0 each
    QTest::addColumn<int>("countA");
    QTest::addColumn<int>("countB");
    QTest::addColumn<int>("grade");
    QTest::newRow("clean, equal counts") << QList<int>{0, 0, 0} << 12 << 12 << 0;
    QTest::newRow("three outliers, difference 5") << QList<int>{2, 2, 2} << 10 << 15 << 2;
    // The counts may differ in either direction: 9 against 7 and 3 against 7 both give grade 1
    // without any outlier.
    QTest::newRow("difference 2 only") << QList<int>{0, 0} << 9 << 7 << 1;
    QTest::newRow("difference 4 only") << QList<int>{0} << 3 << 7 << 1;
    // With the 16 s of unmarked beats that quality() adds, 1.4 s of 17.4 s is still grade 0, while
    // 2.1 s of 18.1 s in the next row is grade 2. Marks 1 and 2 weigh alike here.
    QTest::newRow("two outliers, 1.4 s") << QList<int>{2, 1} << 5 << 5 << 0;
    QTest::newRow("three outliers, 2.1 s") << QList<int>{1, 2, 1} << 5 << 5 << 2;
    QTest::newRow("removed beats do not count")
        << QList<int>{3, 3, 3, 3, 3, 3, 3, 3} << 5 << 5 << 0;
}

void TstSpectrumAverage::quality()
{
    QFETCH(QList<int>, artifacts);
    QFETCH(int, countA);
    QFETCH(int, countB);
    std::vector<ibi_t> beats(20, ibi_t(800, 0, 0));
    for (int a : artifacts)
        beats.emplace_back(700, 0, a);
    // QTEST reads the expected value from the grade column itself, so that column is not fetched
    // above.
    QTEST(IBI2Coherence::quality(beats, countA, countB), "grade");

    // Accepted beats count whatever their mark.
    std::vector<ibi_t> accepted(20, ibi_t(700, 2, 2));
    // All 14 s carry mark 2, far more than the 2.1 s that gave grade 2 in the table, yet beats of
    // type 2 leave the grade at 0.
    QCOMPARE(IBI2Coherence::quality(accepted, 4, 4), 0);
}

QTEST_GUILESS_MAIN(TstSpectrumAverage)
#include "tst_spectrumaverage.moc"
