// The Merivo::CCore facade as a calculation-only core: construction, the
// revision, and scoring through the facade against the calculator itself.

#include "coherence/ibi2coherence.h"
#include "core/ccore.h"
#include "syntheticbeats.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

using Merivo::IBI2CPoint;
using Merivo::ibi_t;
using Merivo::ScoreResult;

namespace {

// A subclass as review and replay code write one: it overrides the beat
// handler and scores beats it is given without any device.
class CalcOnlyCore : public Merivo::CCore
{
public:
    void liveIbi(ibi_t beat) override
    {
        Merivo::ResampleBatch batch = liveToResample(beat, false);
        IBI2CPoint<ibi_t> point;
        while (batch.nextPoint(point)) {
            points.push_back(point);
            scores.push_back(addIbiToObtainNextScore(point.value));
        }
    }

    void feed(const std::vector<ibi_t> &beats)
    {
        for (const ibi_t &beat : beats)
            liveIbi(beat);
    }

    std::vector<IBI2CPoint<ibi_t>> points;
    std::vector<ScoreResult> scores;
};

bool sameScore(const ScoreResult &a, const ScoreResult &b)
{
    return a.time == b.time && a.level == b.level && a.accumulatedScore == b.accumulatedScore &&
           a.coherenceScore == b.coherenceScore && a.coherenceRatio == b.coherenceRatio &&
           a.achievement == b.achievement && a.spectrum == b.spectrum && a.valid == b.valid;
}

int countValid(const std::vector<ScoreResult> &scores)
{
    return int(
        std::count_if(scores.begin(), scores.end(), [](const ScoreResult &r) { return r.valid; }));
}

} // namespace

class TstCCore : public QObject
{
    Q_OBJECT

private slots:
    void newCore();
    void facadeScoresLikeTheCalculator_data();
    void facadeScoresLikeTheCalculator();
    void reopeningStartsAnEmptyHistory();
    void levelZeroScoresEverythingHigh();
    void withoutCalculatorNothingIsScored();
    void replacedWhileBeatsArriveOnAnotherThread();
};

void TstCCore::newCore()
{
    Merivo::CCore core;
    QCOMPARE(core.sdkBuild(), 0);
    QCOMPARE(core.coreSensorVersion(), 0);
    QCOMPARE(core.rev(), 2123);
}

void TstCCore::facadeScoresLikeTheCalculator_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("breathing");
    QTest::newRow("breathing, low, policy on") << 1 << 0 << true;
    QTest::newRow("jitter, medium, policy on") << 2 << 0 << false;
    QTest::newRow("jitter, highest, policy off") << 4 << 1 << false;
}

void TstCCore::facadeScoresLikeTheCalculator()
{
    QFETCH(int, level);
    QFETCH(int, policy);
    QFETCH(bool, breathing);
    const std::vector<ibi_t> beats = breathing ? KyTest::breathingBeats(200, 950, 90, 0.1)
                                               : KyTest::jitterBeats(200, 950, 90, 7);
    const auto challenge = Merivo::ChallengeLevels(level);
    const auto artifact = Merivo::ApplyCoherenceArtifact(policy);

    CalcOnlyCore core;
    core.openForCalcOnly(challenge, artifact);
    core.feed(beats);

    Merivo::IBI2Coherence calc(challenge, artifact);
    std::vector<ScoreResult> direct;
    size_t at = 0;
    for (const ibi_t &beat : beats) {
        Merivo::ResampleBatch batch = calc.liveToResample(beat, false);
        IBI2CPoint<ibi_t> point;
        while (batch.nextPoint(point)) {
            QVERIFY(at < core.points.size());
            QCOMPARE(core.points[at].time, point.time);
            QCOMPARE(core.points[at].value.ibi, point.value.ibi);
            QCOMPARE(core.points[at].value.artifact, point.value.artifact);
            ++at;
            direct.push_back(calc.measure(point.value));
        }
    }
    QCOMPARE(at, core.points.size());
    QCOMPARE(core.scores.size(), direct.size());
    for (size_t i = 0; i < direct.size(); ++i)
        QVERIFY2(sameScore(core.scores[i], direct[i]), qPrintable(QString::number(i)));
    QVERIFY(countValid(direct) > 20);
}

void TstCCore::reopeningStartsAnEmptyHistory()
{
    CalcOnlyCore core;
    core.openForCalcOnly(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    core.feed(KyTest::breathingBeats(60, 1000, 100, 0.1));
    QVERIFY(countValid(core.scores) > 0);

    core.openForCalcOnly(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    core.points.clear();
    core.scores.clear();
    // The first beat of the new stream waits for the second, as in a new
    // calculator, and the first score comes with the 40th point again.
    core.liveIbi(ibi_t(1000, 0, 0));
    QVERIFY(core.points.empty());
    for (int i = 0; i < 39; ++i)
        QVERIFY(!core.addIbiToObtainNextScore(ibi_t(1000 + 10 * (i % 3), 1, 0)).valid);
    QVERIFY(core.addIbiToObtainNextScore(ibi_t(1000, 1, 0)).valid);
}

void TstCCore::levelZeroScoresEverythingHigh()
{
    CalcOnlyCore core;
    core.openForCalcOnly(Merivo::kChallengeNone, Merivo::kApplyArtifactPolicy);
    core.feed(KyTest::jitterBeats(120, 900, 80, 3));
    QVERIFY(countValid(core.scores) > 0);
    for (const ScoreResult &r : core.scores) {
        if (r.valid)
            QCOMPARE(r.level, 2);
    }
}

void TstCCore::withoutCalculatorNothingIsScored()
{
    Merivo::CCore core;
    Merivo::ResampleBatch batch = core.liveToResample(ibi_t(1000, 0, 0), false);
    QCOMPARE(batch.count, 0);
    batch = core.liveToResample(ibi_t(1000, 0, 0), true);
    QCOMPARE(batch.count, 0);
    QVERIFY(!core.addIbiToObtainNextScore(ibi_t(1000, 1, 0)).valid);

    // Kept values: a batch of earlier points comes back empty, a result
    // stays as it was.
    batch.append({0.5, ibi_t(1000, 1, 0)});
    core.liveToResample(ibi_t(1000, 0, 0), false, batch);
    QCOMPARE(batch.count, 0);
    QCOMPARE(batch.points[0].value.ibi, 0.0);
    ScoreResult result;
    result.level = 2;
    QVERIFY(!core.addIbiToObtainNextScore(ibi_t(1000, 1, 0), result));
    QCOMPARE(result.level, 2);
}

void TstCCore::replacedWhileBeatsArriveOnAnotherThread()
{
    // Beats are scored on their own thread while this one opens and closes
    // the calculator, as the application's thread does during a session:
    // every call finds a whole calculator or none (a sanitizer reports any
    // use of a freed one), and the replacements end while the beat thread
    // keeps calling without a pause.
    Merivo::CCore core;
    const std::vector<ibi_t> beats = KyTest::breathingBeats(30, 900, 80, 0.1);
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::atomic<int> valid{0};
    std::thread beatThread([&] {
        while (!stop.load()) {
            for (const ibi_t &beat : beats) {
                Merivo::ResampleBatch batch = core.liveToResample(beat, false);
                IBI2CPoint<ibi_t> point;
                while (batch.nextPoint(point)) {
                    if (core.addIbiToObtainNextScore(point.value).valid)
                        valid.fetch_add(1);
                }
            }
            passes.fetch_add(1);
        }
    });
    for (int i = 0; i < 300; ++i) {
        core.openForCalcOnly(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
        std::this_thread::yield();
        core.close(0);
    }
    // With a calculator left in place, whole passes of beats score.
    core.openForCalcOnly(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    const int openedAt = passes.load();
    QElapsedTimer waited;
    waited.start();
    while (passes.load() < openedAt + 3 && waited.elapsed() < 60000)
        std::this_thread::yield();
    stop.store(true);
    beatThread.join();
    QVERIFY(passes.load() >= openedAt + 3);
    QVERIFY(valid.load() > 0);
}

QTEST_GUILESS_MAIN(TstCCore)
#include "tst_ccore.moc"
