// The coherence calculator: resampling onto the 2 Hz grid, the scoring
// cadence, the spectrum and score formulas, and its behaviour on synthetic
// heart rhythms.

#include "allocationwatch.h"
#include "coherence/ibi2coherence.h"
#include "coherence/spectrumplan.h"
#include "syntheticbeats.h"

#include <QtTest>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>

using Merivo::IBI2Coherence;
using Merivo::IBI2CPoint;
using Merivo::ibi_t;
using Merivo::ScoreResult;

namespace {

using Points = std::vector<IBI2CPoint<ibi_t>>;

// The batch is taken by value because nextPoint uses it up; a caller's own batch stays unread.
Points takeAll(Merivo::ResampleBatch batch)
{
    Points points;
    IBI2CPoint<ibi_t> point;
    while (batch.nextPoint(point))
        points.push_back(point);
    return points;
}

// scores and batchEnds grow together, so the same index in both belongs to one score. points holds
// all resampled points, including those that complete no score.
struct Run
{
    Points points;
    std::vector<ScoreResult> scores; // only the valid ones
    std::vector<double> batchEnds;   // time of the last point of each score's batch
};

// Feeds live beats through resampling and scoring, as the live application does.
Run score(const std::vector<ibi_t> &beats, Merivo::ChallengeLevels level,
          Merivo::ApplyCoherenceArtifact policy = Merivo::kApplyArtifactPolicy)
{
    IBI2Coherence calc(level, policy);
    Run run;
    for (const ibi_t &beat : beats) {
        // The whole batch is taken before its points are measured, since batchEnds needs the time
        // of the last one.
        const Points batch = takeAll(calc.liveToResample(beat, false));
        for (const IBI2CPoint<ibi_t> &point : batch) {
            run.points.push_back(point);
            const ScoreResult r = calc.measure(point.value);
            if (r.valid) {
                run.scores.push_back(r);
                // The batch's last point is recorded, not the one that completed the score:
                // liveToResample has already moved the calculator's time on to the end of the
                // batch.
                run.batchEnds.push_back(batch.back().time);
            }
        }
    }
    return run;
}

// The result has 65 bins instead of 128. That is enough for findPeak, which looks no further than
// bin 17 and its upper neighbour.
std::vector<double> spectrumOf(const ScoreResult &r)
{
    return std::vector<double>(r.spectrum.begin(), r.spectrum.end());
}

// This is the reference for psdMatchesDirectDft: a plain sum over all pairs of bin and sample in
// long double. Its cost grows with the square of the length.
std::vector<double> directPsd(const std::vector<double> &x)
{
    const size_t n = x.size();
    // Exact twiddles from a table indexed by (k·j) mod n: no phase drifts.
    std::vector<std::complex<long double>> twiddles(n);
    for (size_t r = 0; r < n; ++r) {
        const long double angle = -2.0L * 3.14159265358979323846264338327950288L *
                                  static_cast<long double>(r) / static_cast<long double>(n);
        twiddles[r] = std::complex<long double>(std::cos(angle), std::sin(angle));
    }
    std::vector<double> p(n);
    for (size_t k = 0; k < n; ++k) {
        long double re = 0;
        long double im = 0;
        size_t r = 0;
        for (size_t j = 0; j < n; ++j) {
            re += static_cast<long double>(x[j]) * twiddles[r].real();
            im += static_cast<long double>(x[j]) * twiddles[r].imag();
            // r follows k times j modulo n without a product. Both r and k are below n, so one
            // subtraction is enough: for n = 5 and k = 3 it runs 0, 3, 1, 4, 2.
            r += k;
            if (r >= n)
                r -= n;
        }
        // The scale is 2|X|²/n². A cosine of amplitude A that falls on a bin below the middle has
        // |X| = nA/2 and so gives A²/2, its mean power; the mirrored bin holds the same again.
        p[k] = static_cast<double>(2.0L * (re * re + im * im) /
                                   (static_cast<long double>(n) * static_cast<long double>(n)));
    }
    return p;
}

} // namespace

// The beat and the list of beats both serve as table columns here, so both are declared for use in
// a QVariant.
Q_DECLARE_METATYPE(ibi_t)
Q_DECLARE_METATYPE(std::vector<ibi_t>)

class TstIbi2Coherence : public QObject
{
    Q_OBJECT

private slots:
    void firstBeatWaitsForTheSecond();
    void steadyBeatsGiveGridPoints();
    void removedBeatLeavesGapCarryingItsMark();
    void shortBeats_data();
    void shortBeats();
    void flushResamplesTheNewestBeat();
    void flushOnEmptyHistory();
    void keptBatchEqualsFreshOnes_data();
    void keptBatchEqualsFreshOnes();
    void keptResultTakesOnlyScores();
    void scoresAtTheFortiethAndEveryTenthPoint();
    void scoreLevels_data();
    void scoreLevels();
    void ratioWithPeak();
    void findPeakPicksLargestLowestCandidate();
    void centring();
    void detrendRemovesLine();
    void psdMatchesDirectDft_data();
    void psdMatchesDirectDft();
    void bandSums();
    void steadyScoringAllocatesNothing();
    void keptListsSurviveSelfCopy();
    void breathingRhythmIsHighlyCoherent();
    void jitterIsNotCoherent();
    void fastRhythmOutsidePeakSearchScoresLow();
    void ectopicBeatIsMarked();
    void policyOffNeverMarks();
};

// Resampling runs one beat behind, so the first call gives nothing. The first point lies at the
// end of the first beat, 0.85 s, and need not be a multiple of 0.5 s.
void TstIbi2Coherence::firstBeatWaitsForTheSecond()
{
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    QVERIFY(takeAll(calc.liveToResample(ibi_t(850, 0, 0), false)).empty());
    const Points second = takeAll(calc.liveToResample(ibi_t(900, 0, 0), false));
    QCOMPARE(second.size(), size_t(1));
    QCOMPARE(second[0].time, 0.85);
    QCOMPARE(second[0].value.ibi, 850.0);
    QCOMPARE(second[0].value.type, 1);
}

void TstIbi2Coherence::steadyBeatsGiveGridPoints()
{
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    // One list for each beat. The fourth beat resamples the third, which spans 2.0 to 3.0 s, and
    // gives 2.0 and 2.5. The end of a span is left out, so 3.0 has to wait for the beat after it.
    const std::vector<std::vector<double>> expectedTimes = {{}, {1.0}, {1.5}, {2.0, 2.5}};
    for (const std::vector<double> &times : expectedTimes) {
        const Points points = takeAll(calc.liveToResample(ibi_t(1000, 0, 0), false));
        QCOMPARE(points.size(), times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            QCOMPARE(points[i].time, times[i]);
            QCOMPARE(points[i].value.ibi, 1000.0);
            QCOMPARE(int(points[i].value.artifact), 0);
        }
    }
}

void TstIbi2Coherence::removedBeatLeavesGapCarryingItsMark()
{
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    std::vector<Points> perBeat;
    for (int i = 0; i < 5; ++i)
        perBeat.push_back(takeAll(calc.liveToResample(ibi_t(1000, 0, i == 2 ? 3 : 0), false)));
    QCOMPARE(perBeat[3].size(), size_t(0)); // resamples the removed third beat
    // With the third beat removed, the line runs from the end of the second beat at 2.0 s to the
    // end of the fourth at 4.0 s. That gives 2.0, 2.5, 3.0 and 3.5 s, all carrying mark 3, though
    // the fourth beat itself is unmarked.
    const Points &bridged = perBeat[4];
    QCOMPARE(bridged.size(), size_t(4));
    for (size_t i = 0; i < bridged.size(); ++i) {
        QCOMPARE(bridged[i].time, 2.0 + 0.5 * double(i));
        QCOMPARE(bridged[i].value.ibi, 1000.0);
        QCOMPARE(int(bridged[i].value.artifact), 3);
    }
}

void TstIbi2Coherence::shortBeats_data()
{
    QTest::addColumn<ibi_t>("beat");
    QTest::addColumn<bool>("interpolated");
    // Length and mark are the same in both rows. Type 2 makes the beat valid in spite of mark 1,
    // so just this one is interpolated.
    QTest::newRow("accepted 250 ms") << ibi_t(250, 2, 1) << true;
    QTest::newRow("live 250 ms") << ibi_t(250, 0, 1) << false;
}

void TstIbi2Coherence::shortBeats()
{
    QFETCH(ibi_t, beat);
    QFETCH(bool, interpolated);
    // 1000 ms beats put the last grid point at 1.5 s; a 250 ms beat after
    // 2.0 s ends at 2.25 s, so it gives the 2.0 s point only when it counts.
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    calc.liveToResample(ibi_t(1000, 0, 0), false);
    calc.liveToResample(ibi_t(1000, 0, 0), false);
    calc.liveToResample(beat, false);
    // The fourth beat is there to push the short one through, because each call resamples the beat
    // before it.
    const Points points = takeAll(calc.liveToResample(ibi_t(1000, 0, 0), false));
    QCOMPARE(points.size(), size_t(interpolated ? 1 : 0));
    if (interpolated) {
        QCOMPARE(points[0].time, 2.0);
        QCOMPARE(points[0].value.ibi, 1000.0); // the line from the 1000 ms beat starts here
    }
}

void TstIbi2Coherence::flushResamplesTheNewestBeat()
{
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    calc.liveToResample(ibi_t(1000, 0, 0), false);
    calc.liveToResample(ibi_t(1000, 0, 0), false);
    const Points points = takeAll(calc.liveToResample(ibi_t(1000, 0, 0), true));
    // The third beat's call resamples the second (1.5 s) and, flushed, the
    // third (2.0 s and 2.5 s).
    QCOMPARE(points.size(), size_t(3));
    QCOMPARE(points[0].time, 1.5);
    // The flushed beat ends at 3.0 s, and that end is not a point even now: flushing does not
    // close the span.
    QCOMPARE(points[2].time, 2.5);
}

// A beat of 0 or less cannot carry a line, so it gives no point, whether flushed or not, when
// nothing came before it.
void TstIbi2Coherence::flushOnEmptyHistory()
{
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    QVERIFY(takeAll(calc.liveToResample(ibi_t(0, 1, 1), true)).empty());
    QVERIFY(takeAll(calc.liveToResample(ibi_t(-5, 0, 1), false)).empty());
}

// The rows pick beats that leave different amounts behind in the batch. A beat of 110,000 ms would
// need 220 points at two per second, more than the batch holds, so it fills every slot that the
// next short batch must clean up.
void TstIbi2Coherence::keptBatchEqualsFreshOnes_data()
{
    QTest::addColumn<std::vector<ibi_t>>("beats");
    QTest::addColumn<bool>("flushLast");
    const ibi_t beat(1000, 0, 0);
    QTest::newRow("steady") << std::vector<ibi_t>(30, ibi_t(800, 0, 0)) << false;
    // The accepted 110 s beat fills all 200 slots, the beat after it two.
    QTest::newRow("full batch, then a short one")
        << std::vector<ibi_t>{beat, beat, ibi_t(110000, 2, 0), beat, beat, beat} << false;
    QTest::newRow("removed beats leave a gap")
        << std::vector<ibi_t>{beat, beat, beat, ibi_t(900, 0, 3), ibi_t(950, 0, 3), beat, beat}
        << false;
    QTest::newRow("flushed at the end") << std::vector<ibi_t>(8, beat) << true;
    QTest::newRow("a beat of 0 between")
        << std::vector<ibi_t>{beat, beat, ibi_t(0, 0, 0), beat} << false;
}

// Two calculators get the same beats: one returns a new batch for each beat, the other refills the
// same batch. The two must agree after every call, which shows that the refilling form starts by
// clearing.
void TstIbi2Coherence::keptBatchEqualsFreshOnes()
{
    QFETCH(std::vector<ibi_t>, beats);
    QFETCH(bool, flushLast);
    IBI2Coherence fresh(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    IBI2Coherence kept(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    Merivo::ResampleBatch batch;
    bool filled = false;
    for (size_t i = 0; i < beats.size(); ++i) {
        // The flush, where the row asks for one, comes with the last beat alone; an earlier flush
        // would test another sequence.
        const bool flush = flushLast && i + 1 == beats.size();
        const Merivo::ResampleBatch expected = fresh.liveToResample(beats[i], flush);
        kept.liveToResample(beats[i], flush, batch);
        QCOMPARE(batch.count, expected.count);
        QCOMPARE(batch.cursor, expected.cursor);
        QCOMPARE(batch.overflow, expected.overflow);
        // Every slot, those beyond the points too: a slot of an earlier
        // beat left behind shows here.
        for (size_t k = 0; k < expected.points.size(); ++k) {
            const IBI2CPoint<ibi_t> &a = batch.points[k];
            const IBI2CPoint<ibi_t> &b = expected.points[k];
            if (a.time != b.time || a.value.ibi != b.value.ibi || a.value.type != b.value.type ||
                a.value.artifact != b.value.artifact)
                QFAIL(qPrintable(QString("beat %1, slot %2 differs").arg(i).arg(k)));
        }
        // Remembers whether a batch really reached the capacity; without it the row meant for a
        // full batch could pass without having one.
        filled = filled || expected.count == Merivo::ResampleBatch::kCapacity;
        // Taken as callers take it, so the next call starts from a read batch.
        IBI2CPoint<ibi_t> point;
        while (batch.nextPoint(point)) {
        }
    }
    // The row is recognised by its name, so renaming it would silently drop this check.
    if (QByteArray(QTest::currentDataTag()).startsWith("full"))
        QVERIFY(filled);
}

void TstIbi2Coherence::keptResultTakesOnlyScores()
{
    IBI2Coherence fresh(Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy);
    IBI2Coherence kept(Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy);
    ScoreResult result;
    result.level = 7; // a mark no score leaves
    int scores = 0;
    // The loop's reference binds to a member of the temporary Run, which keeps the whole Run alive
    // until the loop ends. Going through a function that returns a reference would not.
    for (const IBI2CPoint<ibi_t> &point : score(KyTest::breathingBeats(180, 900, 80, 0.1),
                                                Merivo::kChallengeMedium)
                                              .points) {
        const ScoreResult expected = fresh.measure(point.value);
        // Copied before the call, because measure writes into result and a point without a score
        // must leave it untouched.
        const ScoreResult before = result;
        const bool made = kept.measure(point.value, result);
        QCOMPARE(made, expected.valid);
        // A score fills every field as a fresh result would; a point
        // without one leaves the kept result as it was.
        const ScoreResult &wanted = made ? expected : before;
        QCOMPARE(result.level, wanted.level);
        QCOMPARE(result.accumulatedScore, wanted.accumulatedScore);
        QCOMPARE(result.valid, wanted.valid);
        // The bytes are compared, since QCOMPARE lets doubles differ slightly and treats 0.0 and
        // -0.0 as equal.
        QVERIFY(std::memcmp(&result.time, &wanted.time, sizeof result.time) == 0);
        QVERIFY(std::memcmp(&result.achievement, &wanted.achievement, sizeof(double)) == 0);
        QVERIFY(std::memcmp(&result.coherenceRatio, &wanted.coherenceRatio, sizeof(double)) == 0);
        QVERIFY(std::memcmp(result.spectrum.data(), wanted.spectrum.data(),
                            sizeof result.spectrum) == 0);
        scores += made ? 1 : 0;
    }
    // 180 s give about 360 points and so some 30 scores; the limit makes sure that the scoring
    // branch was really taken.
    QVERIFY(scores > 10);
}

void TstIbi2Coherence::scoresAtTheFortiethAndEveryTenthPoint()
{
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    for (int n = 1; n <= 75; ++n) {
        const ScoreResult r = calc.measure(ibi_t(1000 + 50 * std::sin(n * 0.3), 1, 0));
        // The first score needs 40 points, and each ten more give another. The run stops at 75,
        // before the next one would be due at 80.
        const bool scoring = n == 40 || n == 50 || n == 60 || n == 70;
        QCOMPARE(r.valid, scoring);
        if (scoring) {
            QVERIFY(r.level >= 0);
            QCOMPARE(r.time, 0.0); // points given to measure only carry no grid time
        } else {
            // Between scores the returned result is empty, with the default level of -1.
            QCOMPARE(r.level, -1);
        }
    }
}

// Reaching the high limit gives level 2, reaching the low one gives 1, and anything less gives 0.
// The level is added to the accumulated score, while level 0 takes one away but does not go below
// zero: 4 with level 1 becomes 5, 3 with level 0 becomes 2, and 0 stays 0.
void TstIbi2Coherence::scoreLevels_data()
{
    QTest::addColumn<int>("challenge");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("accumulatedBefore");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("accumulatedAfter");
    QTest::newRow("medium, exactly high") << 2 << 7.0 << 0 << 2 << 2;
    QTest::newRow("medium, just below low") << 2 << 0.8999999 << 0 << 0 << 0;
    QTest::newRow("medium, below low, falls") << 2 << 0.5 << 3 << 0 << 2;
    QTest::newRow("medium, exactly low") << 2 << 0.8999999761581421 << 4 << 1 << 5;
    QTest::newRow("low, exactly low") << 1 << 0.6000000238418579 << 0 << 1 << 1;
    QTest::newRow("low, exactly high") << 1 << 1.5 << 1 << 2 << 3;
    QTest::newRow("highest, below high") << 4 << 399.0 << 0 << 1 << 1;
    // Both limits of row 0 are 0, so even a ratio of 0 reaches the high one.
    QTest::newRow("none, zero ratio is high") << 0 << 0.0 << 0 << 2 << 2;
    // Challenge 9 uses row 4, with limits 55 and 400, and 399 falls between them.
    QTest::newRow("out of table clamps high") << 9 << 399.0 << 0 << 1 << 1;
    QTest::newRow("negative clamps to none") << -1 << 0.1 << 0 << 2 << 2;
}

void TstIbi2Coherence::scoreLevels()
{
    QFETCH(int, challenge);
    QFETCH(double, ratio);
    QFETCH(int, accumulatedBefore);
    // Without a peak in bins 2 to 17 the ratio is (bins 0 and 1) over
    // max(bins 2 to 25, 1): bin 1 alone sets it exactly.
    std::vector<double> spectrum(128, 0.0);
    spectrum[1] = ratio;
    // If bin 1 counted as a peak, the other formula would be used and the ratio would no longer be
    // the value set. 0 stands for no peak.
    QCOMPARE(IBI2Coherence::findPeak(spectrum), 0);
    const ScoreResult r =
        IBI2Coherence::normalizedPsdToScore(spectrum, Merivo::ChallengeLevels(challenge), 1.25,
                                            accumulatedBefore, std::chrono::duration<double>(42.5));
    QTEST(r.level, "level");
    QTEST(r.accumulatedScore, "accumulatedAfter");
    QVERIFY(r.valid);
    QCOMPARE(r.time, 42.5);
    // Ratio and score are rounded to single precision before they are stored as doubles, so the
    // expected values take the same detour. A ratio of 7 gives a score of ln 8, about 2.079.
    QCOMPARE(r.coherenceRatio, double(float(ratio)));
    QCOMPARE(r.coherenceScore, double(float(std::log(1.0 + ratio))));
    // The achievement passed in is a running total, and the call adds the new score to it.
    QCOMPARE(r.achievement, 1.25 + r.coherenceScore);
}

void TstIbi2Coherence::ratioWithPeak()
{
    std::vector<double> spectrum(128, 0.0);
    // Equal neighbours are not a peak, since a candidate must rise above the bins beside it. These
    // bins therefore count as power below the peak.
    for (int k = 1; k <= 4; ++k)
        spectrum[size_t(k)] = 1; // L = 4, no candidate among equal bins
    spectrum[5] = 2;
    spectrum[6] = 10;
    spectrum[7] = 3;     // P = 15
    spectrum[20] = 5;    // U = 5; beyond the peak search
    spectrum[30] = 1000; // beyond the coherence band: ignored
    QCOMPARE(IBI2Coherence::findPeak(spectrum), 6);
    const ScoreResult r = IBI2Coherence::normalizedPsdToScore(spectrum, Merivo::kChallengeHigh, 0,
                                                              0, std::chrono::duration<double>(0));
    // The peak's power is compared with the power above it and below it, and the two quotients are
    // multiplied: 15/5 times 15/4 is 3 times 3.75, or 11.25. This lies between the limits 5 and 55
    // of the chosen challenge, hence level 1.
    QCOMPARE(r.coherenceRatio, 15.0 / 5.0 * 15.0 / 4.0);
    QCOMPARE(r.level, 1);
    // Bins outside the coherence band do not affect the ratio but are still handed over in the
    // result.
    QCOMPARE(r.spectrum[30], 1000.0);
    QCOMPARE(r.spectrum[64], 0.0);
}

void TstIbi2Coherence::findPeakPicksLargestLowestCandidate()
{
    std::vector<double> spectrum(128, 0.0);
    spectrum[4] = 3;
    spectrum[9] = 5;
    spectrum[12] = 5;
    spectrum[1] = 50;  // bin 1 is never a candidate
    spectrum[18] = 80; // above EndBin
    // Bins 9 and 12 are equally high, and the lower one wins.
    QCOMPARE(IBI2Coherence::findPeak(spectrum), 9);

    std::vector<double> rising(128);
    for (size_t k = 0; k < rising.size(); ++k)
        rising[k] = double(k);
    // In a rising spectrum no bin exceeds its upper neighbour. Bin 17 fails too, because bin 18 is
    // compared although it lies outside the search.
    QCOMPARE(IBI2Coherence::findPeak(rising), 0);
}

void TstIbi2Coherence::centring()
{
    std::vector<double> values(40);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = double(i + 1);
    std::vector<double> c =
        IBI2Coherence::makeVWithDataInMiddle(values.data(), values.data() + values.size(), 128);
    QCOMPARE(c.size(), size_t(128));
    // The 88 free slots are split evenly, 44 on each side, so the values 1 to 40 land in slots 44
    // to 83.
    for (size_t i = 0; i < c.size(); ++i)
        QCOMPARE(c[i], (i >= 44 && i <= 83) ? double(i - 43) : 0.0);

    // Zero values are dropped before centring.
    const std::vector<double> withZeros = {0, 1, 0, 2, 0};
    c = IBI2Coherence::makeVWithDataInMiddle(withZeros.data(), withZeros.data() + 5, 6);
    // Two values are left for six slots, which puts (6 - 2) / 2 = 2 zeros in front of them.
    QCOMPARE(c, (std::vector<double>{0, 0, 1, 2, 0, 0}));

    // As many non-zero values as slots: unchanged.
    const std::vector<double> full = {3, 4, 5};
    QCOMPARE(IBI2Coherence::makeVWithDataInMiddle(full.data(), full.data() + 3, 3), full);
}

void TstIbi2Coherence::detrendRemovesLine()
{
    std::vector<ibi_t> values;
    for (int i = 0; i < 60; ++i)
        values.emplace_back(900 + 3.5 * i, 1, 0);
    values.resize(128, ibi_t(0, 1, 1)); // unused window slots
    const std::vector<ibi_t> d = IBI2Coherence::deTrend(values.begin(), values.end());
    // The unused slots hold 0 and are dropped before the line is fitted. If they counted, they
    // would pull the line far away from the 60 real values.
    QCOMPARE(d.size(), size_t(60));
    for (const ibi_t &v : d) {
        QVERIFY(std::fabs(v.ibi) < 1e-9);
        // Results come back with type 2 and mark 0, whatever type the input had. Values near 0 lie
        // far outside the range for beats, and type 2 is the type exempt from that check.
        QCOMPARE(v.type, 2);
        QCOMPARE(int(v.artifact), 0);
    }
    const std::vector<ibi_t> none(10, ibi_t(0, 1, 1));
    // Nothing but zeros leaves nothing to fit, and the result is empty.
    QVERIFY(IBI2Coherence::deTrend(none.begin(), none.end()).empty());
    const std::vector<ibi_t> one = {ibi_t(800, 1, 0)};
    const std::vector<ibi_t> single = IBI2Coherence::deTrend(one.data(), one.data() + 1);
    QCOMPARE(single.size(), size_t(1));
    // A line through a single point leaves no remainder, so the result is exactly 0.
    QCOMPARE(single[0].ibi, 0.0);
}

// The second column says whether the length is expected to use the chirp transform. Lengths built
// from small factors do not, such as 7,168 = 7 times 1,024, while a large prime factor leads to
// it, as in 8,128 = 127 times 64. The prime 2 is too short to need it.
void TstIbi2Coherence::psdMatchesDirectDft_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("chirp");
    QTest::newRow("128") << 128 << false;
    QTest::newRow("150") << 150 << false;
    QTest::newRow("131 (prime)") << 131 << true;
    QTest::newRow("4,799 (prime)") << 4799 << true;
    QTest::newRow("7,187 (prime)") << 7187 << true;
    QTest::newRow("8,999 (prime)") << 8999 << true;
    QTest::newRow("5,400 (2, 3 and 5)") << 5400 << false;
    QTest::newRow("7,168 (7 times 1,024)") << 7168 << false;
    QTest::newRow("8,128 (127 times 64)") << 8128 << true;
    QTest::newRow("2 (chirp never pays)") << 2 << false;
}

void TstIbi2Coherence::psdMatchesDirectDft()
{
    QFETCH(int, n);
    QFETCH(bool, chirp);
    // The path is checked first; otherwise a change in the choice of transform could leave one of
    // them untested while the accuracy still passes.
    QCOMPARE(Merivo::Spectrum::usesChirpTransform(size_t(n)), chirp);
    // Seeding with the length gives each row the same numbers on every run.
    std::mt19937 random(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> value(-200, 200);
    std::vector<double> x(static_cast<size_t>(n));
    std::vector<ibi_t> input;
    for (double &v : x) {
        v = value(random);
        input.emplace_back(v, 2, 0);
    }
    const std::vector<double> fast = IBI2Coherence::normalizedPsd(input);
    const std::vector<double> direct = directPsd(x);
    QCOMPARE(fast.size(), direct.size());
    // The largest bin sets the scale for the error limits, since rounding in a fast transform
    // spreads over all bins in proportion to the overall size.
    double largest = 0;
    for (double p : direct)
        largest = std::max(largest, p);
    for (size_t k = 0; k < fast.size(); ++k) {
        const double error = std::fabs(fast[k] - direct[k]);
        // Within 1e-12 of the spectrum's scale, and every bin above a
        // millionth of the peak within 1e-9 of its own value.
        QVERIFY2(error <= 1e-12 * largest, qPrintable(QString::number(k)));
        // A bin below a millionth of the peak is measured as if it had that size. At 1e-8 of the
        // peak, the error may reach 1e-15 of the peak instead of 1e-17, which doubles could not
        // deliver.
        QVERIFY2(error / std::max(direct[k], 1e-6 * largest) < 1e-9,
                 qPrintable(QString::number(k)));
    }
}

void TstIbi2Coherence::steadyScoringAllocatesNothing()
{
    const std::vector<ibi_t> beats = KyTest::breathingBeats(300, 850, 60, 0.1);
    Points points;
    {
        // Resampling happens up front because takeAll allocates; inside the counted stretch it
        // would hide what measure does.
        IBI2Coherence resampler(Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy);
        for (const ibi_t &beat : beats)
            for (const IBI2CPoint<ibi_t> &p : takeAll(resampler.liveToResample(beat, false)))
                points.push_back(p);
    }
    IBI2Coherence calc(Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy);
    size_t at = 0;
    // The first full window makes the thread's plan and buffers.
    while (at < 200)
        calc.measure(points[at++].value);
    // The count is taken after 200 points, by which time the 128-point window has been full for
    // several scores and later calls have nothing left to set up.
    const long before = KyTest::allocations.load();
    int scores = 0;
    while (at < points.size())
        scores += calc.measure(points[at++].value).valid ? 1 : 0;
    // About 400 of some 600 points remain, which gives around 40 scores, so the count below covers
    // scoring as well as plain storing.
    QVERIFY(scores > 30);
    QCOMPARE(KyTest::allocations.load() - before, 0L);
}

void TstIbi2Coherence::bandSums()
{
    std::vector<double> spectrum(128);
    for (size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = double(k);
    // (0, 0.4] Hz at 64 bins per hertz is bins 1 to 25.
    QCOMPARE(IBI2Coherence::normPsdTotalPower(spectrum, 64), 25.0 * 26.0 / 2.0);
    // Each band runs from above its lower cut up to its upper one. Multiplied by 64, the cuts lie
    // at about 0.2, 2.6, 9.6 and 25.6, which gives bins 1 to 2, 3 to 9 and 10 to 25. The sums 3,
    // 42 and 280 add up to the 325 of the total power.
    const std::vector<double> bands =
        IBI2Coherence::normPsdSumCuts({0.0033, 0.04, 0.15, 0.4}, spectrum, 64);
    QCOMPARE(bands, (std::vector<double>{1 + 2, 3 + 4 + 5 + 6 + 7 + 8 + 9, (10 + 25) * 16 / 2.0}));
    // A band needs two cuts, so a single one gives no sums.
    QVERIFY(IBI2Coherence::normPsdSumCuts({0.1}, spectrum, 64).empty());
    // Bin 0 never counts, even below a negative cut.
    spectrum[0] = 100;
    // The upper cut lies at 0.02 times 64 = 1.28, so bin 1 is the last one counted, and the 100 in
    // bin 0 stays out.
    QCOMPARE(IBI2Coherence::normPsdSumCuts({-1.0, 0.02}, spectrum, 64)[0], 1.0);

    const std::vector<double> left = IBI2Coherence::leftNormPSD(spectrum);
    QCOMPARE(left.size(), size_t(64));
    // Bin 0 was set to 100 above, so the 0 shows that leftNormPSD clears it instead of copying it.
    QCOMPARE(left[0], 0.0);
    QCOMPARE(left[63], 63.0);
    // Half of a single bin is none, so the result is empty.
    QVERIFY(IBI2Coherence::leftNormPSD({5.0}).empty());

    const std::vector<ibi_t> beats = {ibi_t(900, 0, 1), ibi_t(900, 2, 1), ibi_t(800, 0, 0),
                                      ibi_t(700, 2, 3)};
    // The first beat falls out for its range mark and the last for mark 3, which type 2 does not
    // excuse. The two that remain keep their order.
    const std::vector<ibi_t> valid = IBI2Coherence::filterInvalidIBIs(beats);
    QCOMPARE(valid.size(), size_t(2));
    QCOMPARE(valid[1].ibi, 800.0);
}

void TstIbi2Coherence::keptListsSurviveSelfCopy()
{
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    std::vector<double> *kept = calc.returnValuePointer(std::vector<double>{1, 2, 3});
    // The argument is the calculator's own list, the one it is about to overwrite. Clearing the
    // list before copying would lose the values.
    kept = calc.returnValuePointer(*kept);
    QCOMPARE(*kept, (std::vector<double>{1, 2, 3}));
    // A valarray ends up in the same kind of list, and the shorter content replaces the old values
    // completely.
    kept = calc.returnValuePointer(std::valarray<double>{4, 5});
    QCOMPARE(*kept, (std::vector<double>{4, 5}));
    std::vector<ibi_t> *beats = calc.returnValuePointer(std::vector<ibi_t>{ibi_t(700, 0, 0)});
    beats = calc.returnValuePointer(*beats);
    QCOMPARE(beats->size(), size_t(1));
    QCOMPARE(beats->front().ibi, 700.0);
}

void TstIbi2Coherence::breathingRhythmIsHighlyCoherent()
{
    const Run run = score(KyTest::breathingBeats(300, 1000, 100, 0.1), Merivo::kChallengeLow);
    // 300 s give about 600 points and close to 60 scores.
    QVERIFY(run.scores.size() > 40);
    double largest = 0;
    bool high = false;
    for (const ScoreResult &r : run.scores) {
        largest = std::max(largest, r.coherenceRatio);
        high = high || r.level == 2;
    }
    QVERIFY(high);
    // Once a full window of the rhythm is in, every score is high.
    const ScoreResult &last = run.scores.back();
    QCOMPARE(last.level, 2);
    const int peak = IBI2Coherence::findPeak(spectrumOf(last));
    // A bin is 2 Hz / 128 = 1/64 Hz wide, so a rhythm of 0.1 Hz lies at 6.4, and either
    // neighbouring bin may come out highest.
    QVERIFY2(peak == 6 || peak == 7, qPrintable(QString::number(peak)));
    // The highest limit in the table is 400, so the best ratio has to exceed 4,000.
    QVERIFY2(largest > 10 * Merivo::thresholds[4].high, qPrintable(QString::number(largest)));
    QVERIFY(last.accumulatedScore > 0);
    // Scores carry the time of the newest point resampled so far.
    for (size_t i = 0; i < run.scores.size(); ++i)
        QCOMPARE(run.scores[i].time, run.batchEnds[i]);
}

void TstIbi2Coherence::jitterIsNotCoherent()
{
    const Run breathing =
        score(KyTest::breathingBeats(300, 1000, 100, 0.1), Merivo::kChallengeMedium);
    double breathingLeast = 1e300;
    // The score at index 10 belongs to point 140, when the 128-point window is full. Earlier
    // scores may come from a partly filled window and would lower the minimum.
    for (size_t i = 10; i < breathing.scores.size(); ++i) {
        breathingLeast = std::min(breathingLeast, breathing.scores[i].coherenceRatio);
        QCOMPARE(breathing.scores[i].level, 2);
    }

    // Several seeds are tried, so that the result does not hang on one lucky series of random
    // beats.
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        const Run run = score(KyTest::jitterBeats(300, 1000, 100, seed), Merivo::kChallengeMedium);
        QVERIFY(run.scores.size() > 40);
        std::vector<double> ratios;
        int high = 0;
        for (const ScoreResult &r : run.scores) {
            ratios.push_back(r.coherenceRatio);
            high += r.level == 2 ? 1 : 0;
            QVERIFY2(r.coherenceRatio * 50 < breathingLeast,
                     qPrintable(QString("%1 vs %2").arg(r.coherenceRatio).arg(breathingLeast)));
        }
        // A chance peak at bins 3 or 4 over a nearly empty bin 1 can still
        // score high now and then; a breathing rhythm scores high throughout.
        QVERIFY2(high * 2 < int(run.scores.size()), qPrintable(QString::number(high)));
        // nth_element puts the median in the middle place without sorting the rest. It reorders
        // the ratios, so they no longer line up with the scores.
        std::nth_element(ratios.begin(), ratios.begin() + long(ratios.size() / 2), ratios.end());
        // Single ratios have to stay 50 times below the weakest breathing score, the median even
        // 1,000 times; a rare chance peak moves the median very little.
        QVERIFY(ratios[ratios.size() / 2] * 1000 < breathingLeast);
    }
}

// 0.3 Hz lies at bin 19.2, above the last peak bin 17 but inside the coherence band that ends at
// 25. The power therefore counts in the divisor alone and keeps the ratio low.
void TstIbi2Coherence::fastRhythmOutsidePeakSearchScoresLow()
{
    const Run run = score(KyTest::breathingBeats(300, 1000, 100, 0.3), Merivo::kChallengeLow);
    QVERIFY(run.scores.size() > 40);
    for (const ScoreResult &r : run.scores)
        QCOMPARE(r.level, 0);
    // Level 0 takes points away but stops at zero, so the total never leaves 0.
    QCOMPARE(run.scores.back().accumulatedScore, 0);
}

void TstIbi2Coherence::ectopicBeatIsMarked()
{
    // A steady run, one early beat after 25 s, steady again.
    std::vector<ibi_t> beats(25, ibi_t(1000, 0, 0));
    beats.emplace_back(600, 0, 0);
    // resize appends 14 steady beats and leaves the 26 already there alone.
    beats.resize(40, ibi_t(1000, 0, 0));
    const Run run = score(beats, Merivo::kChallengeLow);

    // The early beat ends at 25.6 s. Once marked it is not interpolated: the
    // line runs from the end of the beat before it (25.0 s) to the end of the
    // beat after it (26.6 s), and only the points on that line carry its mark.
    int marked = 0;
    for (const IBI2CPoint<ibi_t> &p : run.points) {
        // The span includes its start and leaves out its end, which gives 25.0, 25.5, 26.0 and
        // 26.5 s: the four points counted below.
        const bool inGap = p.time >= 25.0 && p.time < 26.6;
        QCOMPARE(int(p.value.artifact), inGap ? 2 : 0);
        // The line across the gap joins two beats of 1000 ms, so the 600 ms of the early beat
        // never appear among the points.
        QCOMPARE(p.value.ibi, 1000.0);
        marked += inGap ? 1 : 0;
    }
    QCOMPARE(marked, 4);
}

void TstIbi2Coherence::policyOffNeverMarks()
{
    // The same beats as in ectopicBeatIsMarked, so the policy is the one thing that differs. 600
    // ms also lies inside the valid range, so the range rule sets no mark either.
    std::vector<ibi_t> beats(25, ibi_t(1000, 0, 0));
    beats.emplace_back(600, 0, 0);
    beats.resize(40, ibi_t(1000, 0, 0));
    const Run run = score(beats, Merivo::kChallengeLow, Merivo::kSkipArtifactPolicy);
    bool sawShortBeat = false;
    for (const IBI2CPoint<ibi_t> &p : run.points) {
        QCOMPARE(int(p.value.artifact), 0);
        // The line now dips to 600 ms at 25.6 s and climbs back by 26.6 s. The points at 25.5,
        // 26.0 and 26.5 s get about 667, 760 and 960 ms.
        sawShortBeat = sawShortBeat || p.value.ibi < 1000;
    }
    QVERIFY(sawShortBeat); // the early beat is interpolated like any other
}

// This main runs without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(TstIbi2Coherence)
#include "tst_ibi2coherence.moc"
