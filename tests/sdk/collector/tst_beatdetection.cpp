// The beat detector against the synthetic pulse wave the virtual sensor uses:
// long clean recordings must give every beat, no extra one, and intervals
// within one sample pair of the truth.

#include "collector/datacollector.h"
#include "collectorfixture.h"
#include "usb/virtual/syntheticpulsewave.h"

#include <QtTest>

#include <cmath>

using namespace CCoreSpace;

namespace {

constexpr double kIbiScale = 5.113; // ms per sample pair of the standard sensor

struct Detection
{
    uint64_t sample; // index of the sample that completed the beat
    int ibi;
};

class TimingSession : public KyTest::RecordingCollectorSession
{
public:
    const SyntheticPulseWave *wave = nullptr;
    std::vector<Detection> detections;
    void newIbi(int ibi, int sessionTimeMs) override
    {
        RecordingCollectorSession::newIbi(ibi, sessionTimeMs);
        detections.push_back({wave->sampleIndex() - 1, ibi});
    }
};

struct Outcome
{
    int missed = 0;
    int extra = 0;
    double worstErrorMs = 0.0;
    int compared = 0;
    QString firstProblem;

    bool isClean() const { return missed == 0 && extra == 0 && worstErrorMs <= kIbiScale; }
    QString describe() const
    {
        return QString("missed %1, extra %2, worst error %3 ms; %4")
            .arg(missed)
            .arg(extra)
            .arg(worstErrorMs)
            .arg(firstProblem);
    }
};

// Runs `wave` through a collector for `durationMs` and matches detections to
// the wave's beat onsets: each onset must be followed by exactly one detection
// before the next onset.
Outcome run(SyntheticPulseWave &wave, double durationMs)
{
    TimingSession session;
    session.wave = &wave;
    KyTest::FixedScales scales;
    CDataCollector collector(&session, &scales, 8, 51, 4);
    collector.reinitialize();

    while (wave.timeMs() < durationMs) {
        const unsigned int s = wave.nextSample();
        collector.collectNewSamplePpg(s);
        collector.collectNewSampleIbi(s);
    }

    Outcome outcome;
    const std::vector<double> &onsets = wave.beatOnsets();
    const double period = wave.options().samplePeriodMs;
    size_t d = 0;
    // A detection before the first onset would be an extra beat.
    while (d < session.detections.size() &&
           double(session.detections[d].sample) * period < onsets.front()) {
        ++outcome.extra;
        ++d;
    }
    // The last onset may lie too close to the end to be seen.
    for (size_t b = 0; b + 1 < onsets.size(); ++b) {
        int found = 0;
        while (d < session.detections.size() &&
               double(session.detections[d].sample) * period < onsets[b + 1]) {
            ++found;
            // The first beat follows the flat lead-in, with no earlier beat's
            // tail in the filters' window, so it is found a little earlier than
            // the rest; intervals are compared from the second one on.
            if (found == 1 && b > 1) {
                const double truth = onsets[b] - onsets[b - 1];
                const double error = std::fabs(session.detections[d].ibi - truth);
                ++outcome.compared;
                if (error > outcome.worstErrorMs)
                    outcome.worstErrorMs = error;
                if (error > kIbiScale && outcome.firstProblem.isEmpty())
                    outcome.firstProblem = QString("beat %1: %2 ms reported, %3 ms true")
                                               .arg(b)
                                               .arg(session.detections[d].ibi)
                                               .arg(truth, 0, 'f', 1);
            }
            ++d;
        }
        if (found == 0) {
            ++outcome.missed;
            if (outcome.firstProblem.isEmpty())
                outcome.firstProblem = QString("beat %1 at %2 ms missed").arg(b).arg(onsets[b]);
        }
        outcome.extra += std::max(0, found - 1);
    }
    return outcome;
}

} // namespace

class TestBeatDetection : public QObject
{
    Q_OBJECT

private slots:
    void waveHasSensorRateAndShape();
    void breathingModulatedRates_data();
    void breathingModulatedRates();
    void intervalsFromAList();
};

void TestBeatDetection::waveHasSensorRateAndShape()
{
    SyntheticPulseWave::Options options;
    SyntheticPulseWave wave(options, std::vector<double>{1000.0}, false);
    // Two samples per 5.113 ms.
    for (int i = 0; i < 2; ++i)
        wave.nextSample();
    QCOMPARE(wave.timeMs(), kIbiScale);

    // The resting level before the first beat, a dip during it, and a
    // dicrotic notch: the wave falls back, then rises a little again.
    QCOMPARE(wave.nextSample(), 560u);
    QVERIFY(wave.pulseShape(40.0) > 0.99);
    double notch = 1.0;
    double notchAt = 0.0;
    for (double t = 60.0; t < 200.0; t += 1.0) {
        if (wave.pulseShape(t) < notch) {
            notch = wave.pulseShape(t);
            notchAt = t;
        }
    }
    QVERIFY(notchAt > 100.0 && notchAt < 190.0);
    QVERIFY(wave.pulseShape(200.0) > notch + 0.02);
    QVERIFY(wave.pulseShape(500.0) < 0.01);
}

void TestBeatDetection::breathingModulatedRates_data()
{
    QTest::addColumn<double>("bpm");
    for (int bpm = 50; bpm <= 120; bpm += 10)
        QTest::addRow("%d bpm", bpm) << double(bpm);
}

void TestBeatDetection::breathingModulatedRates()
{
    QFETCH(double, bpm);
    // Ten minutes, the rate swinging by 5 bpm with breaths of 10 s.
    SyntheticPulseWave::Options options;
    SyntheticPulseWave wave(options, bpm, 0.1, 5.0);
    const Outcome outcome = run(wave, 10 * 60 * 1000.0);
    QVERIFY2(outcome.isClean(), qPrintable(outcome.describe()));
    QVERIFY(outcome.compared > int(bpm * 10 * 0.9));
    qInfo("%d intervals, worst error %.2f ms", outcome.compared, outcome.worstErrorMs);
}

void TestBeatDetection::intervalsFromAList()
{
    // Beat-to-beat variation as a list: every interval comes back.
    const std::vector<double> intervals{900, 940, 980, 1010, 990, 950,  910,  880,
                                        860, 870, 900, 930,  960, 1000, 1040, 1000};
    SyntheticPulseWave::Options options;
    SyntheticPulseWave wave(options, intervals, true);
    const Outcome outcome = run(wave, 3 * 60 * 1000.0);
    QVERIFY2(outcome.isClean(), qPrintable(outcome.describe()));
}

QTEST_GUILESS_MAIN(TestBeatDetection)
#include "tst_beatdetection.moc"
