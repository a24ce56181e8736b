// Assessment computation through a calculation-only core: time-domain
// measures, band powers, the coherence percentage, the heart-rate range and
// the norms by age.

#include "coherence/ibi2coherence.h"
#include "core/ccore.h"
#include "core/ccoreimpl.h"
#include "syntheticbeats.h"

#include <QtTest>

#include <cmath>
#include <complex>

using Merivo::Assessment;
using Merivo::AssessmentNormsRow;
using Merivo::IBI2Coherence;
using Merivo::ibi_t;

namespace {

// Runs one recording through a fresh core, which has to be opened for calculation before it can
// convert. If "used" is given, it receives a copy of the intervals the core worked with, because
// the core itself is gone on return; it is left alone when the core has no such result.
Assessment assess(const std::vector<ibi_t> &beats, Merivo::AssessmentType type, int age = 40,
                  Merivo::ApplyCoherenceArtifact policy = Merivo::kApplyArtifactPolicy,
                  std::vector<ibi_t> *used = nullptr)
{
    Merivo::CCore core;
    core.openForCalcOnly(Merivo::kChallengeLow, policy);
    const Assessment a = core.convertLiveToAssessment(&beats, age, Merivo::kGenderFemale, type);
    if (used && core.getIbisResult())
        *used = *core.getIbisResult();
    return a;
}

// Equal beats filling the given time, rounded to a whole number of beats: 63.9 s at 900 ms gives
// 71, and 0 s gives none. The artifact mark comes from the interval's length, so values out of
// range arrive already marked as invalid.
std::vector<ibi_t> steady(double seconds, double ms)
{
    return std::vector<ibi_t>(size_t(std::lround(seconds * 1000 / ms)),
                              ibi_t(ms, ibi_t::kLive, ibi_t::rangeArtifact(ms)));
}

// Band powers of resampled points computed without the calculator's
// spectrum code: least-squares detrend, Hann window, direct DFT.
struct Bands
{
    double vlf = 0, lf = 0, hf = 0, tp = 0;
};

// Needs at least two points, since with a single one the slope below is 0 / 0. The direct sum
// takes time proportional to the square of the number of points, which is fine for the short
// recordings here.
Bands independentBands(const std::vector<ibi_t> &points)
{
    const size_t n = points.size();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = double(i), y = points[i].ibi;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double a = (sy - b * sx) / n;
    std::vector<double> w(n);
    // Subtracts the fitted line and applies the window, which is 0 at both ends and close to 1 in
    // the middle.
    for (size_t i = 0; i < n; ++i)
        w[i] = (points[i].ibi - (a + b * double(i))) * 0.5 *
               (1 - std::cos(2 * M_PI * double(i) / double(n - 1)));
    Bands bands;
    // The points lie half a second apart, so bin k stands for k / (n / 2) hertz. With 1200 points,
    // bin 60 is 0.1 Hz. The integer division rounds an odd count down: 1201 points also give 600.
    const double binsPerHertz = double(n / 2);
    // Bin 0 holds the constant part and is left out, as is everything from n / 2 up.
    for (size_t k = 1; k < n / 2; ++k) {
        std::complex<double> sum = 0;
        // Taking k * j modulo n leaves the phase unchanged, as it repeats every n steps, and keeps
        // the angle below one turn, where cosine and sine are most exact.
        for (size_t j = 0; j < n; ++j)
            sum += w[j] * std::polar(1.0, -2 * M_PI * double((k * j) % n) / double(n));
        // The factor 2 adds the equal power at the negative frequencies of a real signal.
        const double p = 2 * std::norm(sum) / (double(n) * double(n));
        const double f = double(k) / binsPerHertz;
        // Each band excludes its lower limit and includes its upper one, so no bin is counted in
        // two bands.
        if (f > 0.0033 && f <= 0.04)
            bands.vlf += p;
        else if (f > 0.04 && f <= 0.15)
            bands.lf += p;
        else if (f > 0.15 && f <= 0.4)
            bands.hf += p;
        // The total also takes bins at or below 0.0033 Hz, so it can be larger than the three
        // bands together.
        if (f <= 0.4)
            bands.tp += p;
    }
    return bands;
}

std::vector<ibi_t> resampled(const std::vector<ibi_t> &beats)
{
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    std::vector<ibi_t> points;
    for (size_t i = 0; i < beats.size(); ++i) {
        // The last beat must be announced as such, and each batch is emptied before the next beat
        // goes in, which keeps the points in time order.
        Merivo::ResampleBatch batch = calc.liveToResample(beats[i], i + 1 == beats.size());
        Merivo::IBI2CPoint<ibi_t> point;
        while (batch.nextPoint(point))
            points.push_back(point.value);
    }
    return points;
}

bool close(double a, double b, double relative)
{
    // The comparison has to include equality so that two zeros count as close. A NaN on either
    // side gives false.
    return std::fabs(a - b) <= relative * std::max(std::fabs(a), std::fabs(b));
}

} // namespace

class TstAssessment : public QObject
{
    Q_OBJECT

private slots:
    void rmssd();
    void timeDomainMeasures();
    void hrvNeedsSixtyFourSeconds_data();
    void hrvNeedsSixtyFourSeconds();
    void fewerThanTwoValidBeatsAreNotComputed();
    void tooShortForAWindowGivesNoCoherence();
    void artifactPolicy();
    void breathingRhythms_data();
    void breathingRhythms();
    void flatRecordingHasNoRange();
    void normBandsAndPercent_data();
    void normBandsAndPercent();
    void agesOutsideTheTablesAreClamped_data();
    void agesOutsideTheTablesAreClamped();
    void normsTable();
};

void TstAssessment::rmssd()
{
    // The successive differences are 10, -10 and 10, whose root mean square is 10. A single beat
    // has no difference and must give 0.
    const std::vector<ibi_t> beats = {ibi_t(800, 0, 0), ibi_t(810, 0, 0), ibi_t(800, 0, 0),
                                      ibi_t(810, 0, 0)};
    QCOMPARE(IBI2Coherence::rmssd(beats), 10.0);
    QCOMPARE(IBI2Coherence::rmssd({ibi_t(800, 0, 0)}), 0.0);
}

void TstAssessment::timeDomainMeasures()
{
    // 60 valid beats alternating 800 and 1000 ms among 65; the invalid ones
    // lie between valid beats.
    std::vector<ibi_t> beats;
    // i % 13 == 6 holds for 6, 19, 32, 45 and 58, which makes five invalid beats, none at an end.
    // Of the 60 valid ones, 30 last 800 ms and 30 last 1000 ms.
    for (int i = 0; i < 65; ++i)
        beats.emplace_back(i % 13 == 6 ? 2500 : (i % 2 ? 1000 : 800), 0, i % 13 == 6 ? 1 : 0);
    const Assessment a = assess(beats, Merivo::kAssessmentDeepBreathing);
    QCOMPARE(int(a.type), 1);
    // One less than the number of valid beats.
    QCOMPARE(a.intervals, 59);
    QCOMPARE(a.meanRr.type, 2);
    QCOMPARE(int(a.meanRr.artifact), 0);
    const std::vector<ibi_t> valid = IBI2Coherence::filterInvalidIBIs(beats);
    double mean = 0, bpm = 0;
    for (const ibi_t &b : valid) {
        mean += b.ibi / 60;
        // The mean rate is the mean of the single rates, not the rate of the mean interval: 75 and
        // 60 give 67.5, while 60000 / 900 would give about 66.7.
        bpm += 60000 / b.ibi / 60;
    }
    QCOMPARE(a.meanRr.ibi, mean);
    QCOMPARE(a.meanBpm, bpm);
    // The invalid beats count in the total but not in the valid duration: 54 s + 5 * 2.5 s = 66.5
    // s against 54 s.
    QVERIFY(close(a.totalDuration, mean * 60 / 1000 + 5 * 2.5, 1e-12));
    QVERIFY(close(a.validDuration, mean * 60 / 1000, 1e-12));
    QCOMPARE(a.duration, a.totalDuration);
    // A short recording keeps the frequency scale of its own length.
    QVERIFY(a.normCoherence >= 0 && a.normCoherence <= 100);
    // The deviation is 100 when divided by 60 and about 100.8 when divided by 59; the limits admit
    // both.
    QVERIFY(a.sdnn > 99 && a.sdnn < 102);
    QCOMPARE(int(a.gender), 1);
    QCOMPARE(a.valuesForThisAge.age, 40);
}

void TstAssessment::hrvNeedsSixtyFourSeconds_data()
{
    QTest::addColumn<double>("validSeconds");
    QTest::addColumn<double>("invalidAtEnds");
    QTest::addColumn<double>("invalidBetween");
    QTest::addColumn<bool>("computed");
    QTest::newRow("63.9 s") << 63.9 << 0.0 << 0.0 << false;
    QTest::newRow("64.8 s") << 64.8 << 0.0 << 0.0 << true;
    // 60.3 s is 67 beats of 900 ms. Three beats of 2100 ms at each end would bring the sum to 72.9
    // s, yet the recording is still too short. In the next row two beats of 2250 ms in the middle
    // do count and give 64.8 s.
    QTest::newRow("invalid at the ends do not count") << 60.3 << 12.6 << 0.0 << false;
    QTest::newRow("invalid between count") << 60.3 << 0.0 << 4.5 << true;
}

void TstAssessment::hrvNeedsSixtyFourSeconds()
{
    QFETCH(double, validSeconds);
    QFETCH(double, invalidAtEnds);
    QFETCH(double, invalidBetween);
    QFETCH(bool, computed);
    const std::vector<ibi_t> valid = steady(validSeconds, 900);
    const std::vector<ibi_t> edge = steady(invalidAtEnds / 2, 2100);
    const std::vector<ibi_t> gap = steady(invalidBetween, 2250);
    std::vector<ibi_t> beats = edge;
    beats.insert(beats.end(), valid.begin(), valid.begin() + long(valid.size() / 2));
    beats.insert(beats.end(), gap.begin(), gap.end());
    beats.insert(beats.end(), valid.begin() + long(valid.size() / 2), valid.end());
    beats.insert(beats.end(), edge.begin(), edge.end());

    const Assessment hrv = assess(beats, Merivo::kAssessmentHrv);
    // The type also tells whether the computation took place: 2 for HRV, 1 for deep breathing, 0
    // for not computed.
    QCOMPARE(int(hrv.type), computed ? 2 : 0);
    if (!computed) {
        QCOMPARE(hrv.mhrrQuality, 2);
        QCOMPARE(hrv.duration, 0.0);
        // The deep-breathing assessment has no minimum length.
        QCOMPARE(int(assess(beats, Merivo::kAssessmentDeepBreathing).type), 1);
    }
}

void TstAssessment::fewerThanTwoValidBeatsAreNotComputed()
{
    // Three beats but only one valid, so there is no pair to compare, and the measures must keep
    // their zeros.
    const std::vector<ibi_t> beats = {ibi_t(2500, 0, 1), ibi_t(900, 0, 0), ibi_t(2500, 0, 1)};
    const Assessment a = assess(beats, Merivo::kAssessmentDeepBreathing);
    QCOMPARE(int(a.type), 0);
    QCOMPARE(a.meanBpm, 0.0);
    QCOMPARE(a.sdnn, 0.0);
    const std::vector<ibi_t> none;
    QCOMPARE(int(assess(none, Merivo::kAssessmentDeepBreathing).type), 0);
}

void TstAssessment::tooShortForAWindowGivesNoCoherence()
{
    // 64 s of beats resample to 127 grid points: no window.
    std::vector<ibi_t> beats;
    // 32 beats of 950 ms and 32 of 1050 ms make exactly 64 s, so the minimum length for HRV is met
    // at the limit itself.
    for (int i = 0; i < 64; ++i)
        beats.emplace_back(i % 2 ? 1050 : 950, 0, 0);
    const Assessment a = assess(beats, Merivo::kAssessmentHrv);
    QCOMPARE(int(a.type), 2);
    QCOMPARE(a.normCoherence, 0.0);
    // The band powers do not depend on a coherence window, so they are still there.
    QVERIFY(std::isfinite(a.lf) && a.lf > 0);
}

void TstAssessment::artifactPolicy()
{
    std::vector<ibi_t> beats = KyTest::breathingBeats(120, 1000, 30, 0.1);
    // This beat goes in marked as valid, so only the policy can flag it, and it must flag this one
    // without its neighbours.
    beats[60] = ibi_t(500, 0, 0);
    std::vector<ibi_t> used;
    assess(beats, Merivo::kAssessmentHrv, 40, Merivo::kApplyArtifactPolicy, &used);
    QCOMPARE(used.size(), beats.size());
    QCOMPARE(int(used[60].artifact), 2);
    QCOMPARE(int(used[59].artifact) + int(used[61].artifact), 0);

    assess(beats, Merivo::kAssessmentHrv, 40, Merivo::kSkipArtifactPolicy, &used);
    // With the skip policy the marks come back just as they went in, that of beat 60 included.
    for (size_t i = 0; i < beats.size(); ++i)
        QCOMPARE(used[i].artifact, beats[i].artifact);
}

void TstAssessment::breathingRhythms_data()
{
    QTest::addColumn<double>("hertz");
    QTest::addColumn<bool>("lfDominant");
    // 0.1 Hz falls in the band from 0.04 to 0.15 Hz and 0.25 Hz in the one from 0.15 to 0.4 Hz, so
    // each rhythm should put nearly all its power into one band.
    QTest::newRow("0.1 Hz") << 0.1 << true;
    QTest::newRow("0.25 Hz") << 0.25 << false;
}

void TstAssessment::breathingRhythms()
{
    QFETCH(double, hertz);
    QFETCH(bool, lfDominant);
    const std::vector<ibi_t> beats = KyTest::breathingBeats(600, 950, 70, hertz);
    const Assessment a = assess(beats, Merivo::kAssessmentHrv);
    QCOMPARE(int(a.type), 2);
    if (lfDominant) {
        QVERIFY2(a.lf > 20 * a.hf, qPrintable(QString("%1 %2").arg(a.lf).arg(a.hf)));
        QVERIFY2(a.normCoherence > 80, qPrintable(QString::number(a.normCoherence)));
    } else {
        QVERIFY2(a.hf > 20 * a.lf, qPrintable(QString("%1 %2").arg(a.lf).arg(a.hf)));
    }
    QVERIFY(a.mhrr > 5);
    if (lfDominant)
        QCOMPARE(a.mhrrQuality, 0);

    // Both computations start from the same kind of resampled points, so the tolerance of 1e-9
    // only has to cover rounding, not a difference in method.
    const Bands expected = independentBands(resampled(beats));
    QVERIFY(close(a.vlf, expected.vlf, 1e-9));
    QVERIFY(close(a.lf, expected.lf, 1e-9));
    QVERIFY(close(a.hf, expected.hf, 1e-9));
    QVERIFY(close(a.tp, expected.tp, 1e-9));
}

void TstAssessment::flatRecordingHasNoRange()
{
    // 120 s is long enough for HRV, so the assessment counts as computed although nothing in it
    // varies. The measures must be plain zeros, as a NaN would fail the comparisons.
    const Assessment a = assess(steady(120, 1000), Merivo::kAssessmentHrv);
    QCOMPARE(int(a.type), 2);
    QCOMPARE(a.mhrr, 0.0);
    QCOMPARE(a.percent, 0.0);
    QCOMPARE(a.normCoherence, 0.0); // no power at all
    QCOMPARE(a.sdnn, 0.0);
}

void TstAssessment::normBandsAndPercent_data()
{
    QTest::addColumn<double>("mhrr");
    QTest::addColumn<double>("percent");
    // At age 40 the percentage runs linearly with ln(mhrr) from 1.7 to 3.7: e^2.7 gives (2.7 -
    // 1.7) / 2 = 50 %. Results outside are cut off: ln(80) is about 4.38, which would be 134 %,
    // and no range at all gives 0.
    QTest::newRow("e^1.7") << std::exp(1.7) << 0.0;
    QTest::newRow("e^2.7") << std::exp(2.7) << 50.0;
    QTest::newRow("e^3.7") << std::exp(3.7) << 100.0;
    QTest::newRow("above e^3.7") << 80.0 << 100.0;
    QTest::newRow("no range") << 0.0 << 0.0;
}

void TstAssessment::normBandsAndPercent()
{
    QFETCH(double, mhrr);
    QFETCH(double, percent);
    Assessment a;
    a.mhrr = mhrr;
    Merivo::CCoreImpl::setIFeelValues(&a, 40, Merivo::kGenderOther);
    QCOMPARE(QString::fromStdString(a.valuesForThisAge.toText()),
             QStringLiteral("40,7.67,17.84,28"));
    QCOMPARE(a.gaugeLimitForThisAge, 1.7);
    QVERIFY2(std::fabs(a.percent - percent) < 1e-9, qPrintable(QString::number(a.percent)));
    // Entry 9 is empty and entry 10 is filled. The arrays are indexed by age itself, so the unused
    // entries must stay in place.
    QCOMPARE(a.valuesByAge[9].age, 0);
    QCOMPARE(a.gaugeLimitsByAge[9], 0.0);
    QCOMPARE(QString::fromStdString(a.valuesByAge[10].toText()),
             QStringLiteral("10,14.41,24.61,34.81"));
    QCOMPARE(a.gaugeLimitsByAge[80], 1.1);
}

void TstAssessment::agesOutsideTheTablesAreClamped_data()
{
    QTest::addColumn<int>("age");
    QTest::addColumn<int>("bandAge");
    QTest::newRow("negative") << -3 << 0;
    QTest::newRow("90") << 90 << 80;
    // The bands by age end at 80, so a far too large age takes that last entry.
    QTest::newRow("unset date of birth") << 2026 << 80;
}

void TstAssessment::agesOutsideTheTablesAreClamped()
{
    QFETCH(int, age);
    QFETCH(int, bandAge);
    const Assessment a =
        assess(KyTest::breathingBeats(100, 900, 60, 0.1), Merivo::kAssessmentHrv, age);
    QCOMPARE(int(a.type), 2);
    QCOMPARE(a.valuesForThisAge.age, bandAge);
    // The percentage must be a finite number for clamped ages too, including age 0.
    QVERIFY(std::isfinite(a.percent));
}

void TstAssessment::normsTable()
{
    Merivo::CCore core;
    const AssessmentNormsRow *rows = core.assessmentNorms();
    // Compares addresses: the core hands out the static table itself, not a copy.
    QCOMPARE(rows, &IBI2Coherence::assessmentNorms[0]);
    // The order matters, because the loop below picks columns by position: 2 and 3 are the IBI
    // limits, 8 and 9 those of the coherence.
    const auto values = [](const AssessmentNormsRow &r) {
        return std::vector<double>{
            r.MHRRlower,          r.MHRRupper,          r.IBIlower,   r.IBIupper,
            r.SDNNlower,          r.SDNNupper,          r.RMSSDlower, r.RMSSDupper,
            r.NormCoherenceLower, r.NormCoherenceUpper, r.MHRRLow3,   r.MHRRLow2,
            r.MHRRLow1,           r.MHRRHigh1,          r.MHRRHigh2,  r.MHRRHigh3};
    };
    for (int age = 0; age <= 90; ++age) {
        QCOMPARE(rows[age].version, 3);
        QCOMPARE(rows[age].age, age);
        if (age < 10) {
            for (double v : values(rows[age]))
                QCOMPARE(v, 0.0);
        }
    }
    QCOMPARE(rows[90].MHRRHigh3, 12.41);
    const std::vector<double> age40 = {8.1, 34.9, 577.3, 1038.8, 33.6,  135.9, 17.8,  124.5,
                                       50,  100,  10.45, 13.1,   15.32, 18.48, 21.61, 27.09};
    QCOMPARE(values(rows[40]), age40);

    // Starts at 11 because each row is compared with the one before it, and row 9 holds only
    // zeros.
    for (int age = 11; age <= 90; ++age) {
        const std::vector<double> now = values(rows[age]);
        const std::vector<double> before = values(rows[age - 1]);
        for (size_t c = 0; c < now.size(); ++c) {
            const QByteArray where =
                QByteArray::number(age) + " column " + QByteArray::number(int(c));
            if (c == 2 || c == 3)
                QVERIFY2(now[c] > before[c], where); // IBI rises
            else if (c == 8 || c == 9)
                QCOMPARE(now[c], c == 8 ? 50.0 : 100.0);
            else
                QVERIFY2(now[c] < before[c], where);          // the others fall
            QCOMPARE(std::round(now[c] * 100) / 100, now[c]); // two decimals
        }
        // The lower MHRR limit falls by at most 0.2 a year; the 1e-9 allows for rounding in the
        // subtraction.
        QVERIFY2(before[0] - now[0] <= 0.2 + 1e-9, QByteArray::number(age));
    }
}

QTEST_GUILESS_MAIN(TstAssessment)
#include "tst_assessment.moc"
