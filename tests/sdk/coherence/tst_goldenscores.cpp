// The calculator's results compared with golden outputs stored under
// golden/: every score record of a set of beat streams (exactly, spectra by
// a digest of their bits), the average spectrum of an hour, and assessments
// and band powers of recordings whose lengths exercise every kind of FFT
// size (to 1e-9 relative). Setting KY_WRITE_GOLDEN=1 writes the files from
// the code under test instead; they were made before the spectrum code was
// reworked, so any change of results shows here. Everything runs with the
// baseline and with the AVX2 build of the spectrum's loops.

#include "coherence/ibi2coherence.h"
#include "core/ccore.h"
#include "goldenfile.h"
#include "loopbuilds.h"
#include "syntheticbeats.h"

#include <QtTest>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

using Merivo::Assessment;
using Merivo::IBI2Coherence;
using Merivo::ibi_t;
using Merivo::ScoreResult;

namespace {

// The field order is part of the stored golden format, so moving a field makes the stored files
// disagree. The valid flag is left out because scoreLines passes in valid results alone.
QByteArray scoreLine(const ScoreResult &r)
{
    // A 64-bit digest takes 16 hex digits and a terminator, 17 characters in all, so 24 are
    // enough. The zero padding keeps the width fixed.
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016" PRIx64,
                  KyTest::digest(r.spectrum.data(), r.spectrum.size()));
    return KyTest::hexDouble(r.time) + ' ' + QByteArray::number(r.level) + ' ' +
           QByteArray::number(r.accumulatedScore) + ' ' + KyTest::hexDouble(r.coherenceScore) +
           ' ' + KyTest::hexDouble(r.coherenceRatio) + ' ' + KyTest::hexDouble(r.achievement) +
           ' ' + QByteArray(hash);
}

// Every score of a stream fed beat by beat, as the live application and
// rescoring do.
QList<QByteArray> scoreLines(const std::vector<ibi_t> &beats, Merivo::ChallengeLevels level,
                             Merivo::ApplyCoherenceArtifact policy,
                             std::vector<ibi_t> *points = nullptr)
{
    // A new calculator for each call means that no window, accumulated score or achievement
    // carries over from an earlier stream. sameOnSeveralThreads relies on this when it expects two
    // runs to give the same lines.
    IBI2Coherence calc(level, policy);
    QList<QByteArray> lines;
    for (const ibi_t &beat : beats) {
        // Without a flush the newest beat waits for its successor, so the last beat of a stream is
        // not resampled. One beat can give no point or several, hence the inner loop.
        Merivo::ResampleBatch batch = calc.liveToResample(beat, false);
        Merivo::IBI2CPoint<ibi_t> point;
        while (batch.nextPoint(point)) {
            // Points are collected before the score is checked, so the list also holds those that
            // complete no score.
            if (points)
                points->push_back(point.value);
            const ScoreResult r = calc.measure(point.value);
            // measure returns a valid result at the scoring points alone; the results in between
            // are empty and would only fill the file.
            if (r.valid)
                lines << scoreLine(r);
        }
    }
    return lines;
}

// The three integers lead the line, ahead of the doubles, and assessments passes that same number,
// 3, to compareWithGolden. Keep the two in step when a field is added.
QByteArray assessmentLine(const Assessment &a)
{
    QByteArray line = QByteArray::number(int(a.type)) + ' ' + QByteArray::number(a.intervals) +
                      ' ' + QByteArray::number(a.mhrrQuality);
    // A braced list in a range-for needs elements of one type, so changing one of these fields to
    // another type stops the compilation here.
    for (double v : {a.vlf, a.lf, a.hf, a.tp, a.normCoherence, a.duration, a.totalDuration,
                     a.validDuration, a.mhrr, a.meanBpm, a.sdnn, a.rmssd, a.percent})
        line += ' ' + KyTest::hexDouble(v);
    return line;
}

} // namespace

class TstGoldenScores : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void scoreRecords_data();
    void scoreRecords();
    void sameOnSeveralThreads();
    void spectrumAverageOfAnHour();
    void assessments_data();
    void assessments();
};

// Rows added here are global: Qt Test runs each test function of the class once per row, on top of
// the function's own rows.
void TstGoldenScores::initTestCase_data()
{
    KyTest::addLoopBuilds();
}

// init runs ahead of each test row and switches the loops to the chosen build. Where the wide
// build cannot be used, the row is reported as skipped instead of passing with the wrong loops.
void TstGoldenScores::init()
{
    QFETCH_GLOBAL(bool, wideLoops);
    if (!KyTest::useLoopBuild(wideLoops))
        QSKIP("The processor has no AVX2.");
}

void TstGoldenScores::scoreRecords_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("policy");
    QTest::newRow("steady") << "steady" << int(Merivo::kChallengeLow)
                            << int(Merivo::kApplyArtifactPolicy);
    QTest::newRow("breathing") << "breathing" << int(Merivo::kChallengeMedium)
                               << int(Merivo::kApplyArtifactPolicy);
    QTest::newRow("jitter") << "jitter" << int(Merivo::kChallengeHigh)
                            << int(Merivo::kApplyArtifactPolicy);
    QTest::newRow("ectopic") << "ectopic" << int(Merivo::kChallengeMedium)
                             << int(Merivo::kApplyArtifactPolicy);
    // The name picks the stream and also the golden file. The beats are the same as in the row
    // before, but with the policy off they need a file of their own.
    QTest::newRow("ectopic, policy off")
        << "ectopic-nopolicy" << int(Merivo::kChallengeMedium) << int(Merivo::kSkipArtifactPolicy);
    QTest::newRow("out of range") << "outofrange" << int(Merivo::kChallengeHighest)
                                  << int(Merivo::kApplyArtifactPolicy);
    // sameOnSeveralThreads compares with the golden file of this row, so the stream, level and
    // policy must be the same in both places.
    QTest::newRow("one hour") << "hour" << int(Merivo::kChallengeMedium)
                              << int(Merivo::kApplyArtifactPolicy);
}

void TstGoldenScores::scoreRecords()
{
    QFETCH(QString, name);
    QFETCH(int, level);
    QFETCH(int, policy);
    // The map holds functions, so just the stream asked for is built. A name missing here makes
    // at() throw.
    const std::map<QString, std::function<std::vector<ibi_t>()>> streams = {
        {"steady",
         [] { return std::vector<ibi_t>(700, ibi_t(857, ibi_t::kLive, ibi_t::kNoArtifact)); }},
        {"breathing", [] { return KyTest::breathingBeats(600, 900, 60, 0.1); }},
        {"jitter", [] { return KyTest::jitterBeats(600, 850, 80, 11); }},
        {"ectopic", [] { return KyTest::ectopicBeats(600, 880, 50, 0.09, 37); }},
        {"ectopic-nopolicy", [] { return KyTest::ectopicBeats(600, 880, 50, 0.09, 37); }},
        {"outofrange", [] { return KyTest::outOfRangeBeats(600, 820, 70, 0.11); }},
        {"hour", [] { return KyTest::breathingBeats(3600, 837, 80, 0.1); }},
    };
    const QList<QByteArray> lines = scoreLines(streams.at(name)(), Merivo::ChallengeLevels(level),
                                               Merivo::ApplyCoherenceArtifact(policy));
    // This keeps a nearly empty result from passing or being stored. The steady stream, for
    // example, lasts about 600 s, or some 1,200 points at 2 Hz; a score at the 40th and every
    // tenth point after it makes about 116.
    QVERIFY(lines.size() > 100);
    KyTest::compareWithGolden(KY_GOLDEN_DIR, "scores-" + name + ".txt", lines);
}

void TstGoldenScores::sameOnSeveralThreads()
{
    // Calculation-only cores score on threads of their own, each with its
    // own plans and buffers, interleaved with whole-recording spectra.
    const std::vector<ibi_t> beats = KyTest::breathingBeats(3600, 837, 80, 0.1);
    // The list has its full size before a thread starts, so it never reallocates, and each thread
    // writes to its own element. The beats are shared but merely read.
    std::vector<QList<QByteArray>> lines(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < lines.size(); ++i) {
        threads.emplace_back([&beats, &lines, i] {
            IBI2Coherence other(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
            std::vector<ibi_t> points;
            lines[i] =
                scoreLines(beats, Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy, &points);
            // The result is dropped. The call matters because it runs a transform of another
            // length between two scoring runs of the same thread; a plan or buffer left in the
            // wrong state would change the second half of the lines.
            other.convertResampleToAssessment(points);
            lines[i] += scoreLines(beats, Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy);
        });
    }
    // Every thread is joined before the first check, because a failing QVERIFY returns at once and
    // destroying a thread that is still joinable ends the program.
    for (std::thread &t : threads)
        t.join();
    const QList<QByteArray> one =
        scoreLines(beats, Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy);
    // Each thread scored the stream twice, so its list must be the single-threaded list repeated.
    for (const QList<QByteArray> &twice : lines)
        QVERIFY(twice == one + one);
    KyTest::compareWithGolden(KY_GOLDEN_DIR, "scores-hour.txt", one);
}

void TstGoldenScores::spectrumAverageOfAnHour()
{
    std::vector<ibi_t> points;
    // The returned score lines are ignored; the call serves to collect the resampled points of the
    // hour.
    scoreLines(KyTest::breathingBeats(3600, 837, 80, 0.1), Merivo::kChallengeLow,
               Merivo::kApplyArtifactPolicy, &points);
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    // The list is copied out of the returned pointer, so the comparison does not depend on storage
    // behind it.
    const std::vector<double> average = *calc.resampleToSpectrumAverage(points);
    QList<QByteArray> lines;
    for (double v : average)
        lines << KyTest::hexDouble(v);
    KyTest::compareWithGolden(KY_GOLDEN_DIR, "spectrumaverage-hour.txt", lines);
}

void TstGoldenScores::assessments_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("type");
    // 128 is the live size; 4,799, 7,187 and 8,999 are prime; 5,400 has
    // only the factors 2, 3 and 5.
    for (int n : {128, 4799, 7187, 8999, 5400}) {
        // Each of the five lengths is assessed as both types, which makes ten rows, each with its
        // own golden file.
        QTest::addRow("HRV, %d points", n) << n << int(Merivo::kAssessmentHrv);
        QTest::addRow("deep breathing, %d points", n) << n << int(Merivo::kAssessmentDeepBreathing);
    }
}

void TstGoldenScores::assessments()
{
    QFETCH(int, points);
    QFETCH(int, type);
    const std::vector<ibi_t> beats = KyTest::recordingOfPoints(size_t(points), unsigned(points));
    // Checked first, because a recording that missed the length by one point would test a
    // transform of another size.
    QCOMPARE(KyTest::pointsOf(beats), size_t(points));
    Merivo::CCore core;
    core.openForCalcOnly(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    const Assessment a = core.convertLiveToAssessment(&beats, 40, Merivo::kGenderOther,
                                                      Merivo::AssessmentType(type));

    // The band powers of a grid series of exactly this length.
    std::vector<ibi_t> grid;
    // The values stay between 820 and 980, well inside the valid range. The product i * i reaches
    // 8,998 squared, about 81 million, and fits an int.
    for (int i = 0; i < points; ++i)
        grid.emplace_back(900 + 60 * std::sin(i * 0.0628) + 15 * std::sin(i * 0.83) +
                              5 * std::sin(i * i * 0.001),
                          ibi_t::kResampled, ibi_t::kNoArtifact);
    IBI2Coherence calc(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    const Assessment bands = calc.convertResampleToAssessment(grid);

    // The first line comes from live beats through the core, the second from the grid series given
    // straight to the calculator. Their order is part of the file.
    KyTest::compareWithGolden(KY_GOLDEN_DIR,
                              QStringLiteral("assessment-%1-%2.txt").arg(points).arg(type),
                              {assessmentLine(a), assessmentLine(bands)}, 3);
}

QTEST_GUILESS_MAIN(TstGoldenScores)
#include "tst_goldenscores.moc"
