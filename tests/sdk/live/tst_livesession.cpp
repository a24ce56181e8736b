// One minute of live session through the facade, with the virtual pulse
// sensor at 65 bpm and breathing at 0.1 Hz: which events arrive, in which
// order, on which threads, and what the application's way of scoring makes
// of the beats.

#include "recordingcore.h"
#include "usb/virtual/syntheticpulsewave.h"
#include "virtualsensorfixture.h"

#include <QtTest>

#include <chrono>
#include <cmath>
#include <thread>

using namespace std::chrono;
using Event = KyTest::RecordingCore::Event;
using KyTest::RecordingCore;

namespace {

double msBetween(steady_clock::time_point from, steady_clock::time_point to)
{
    return duration<double, std::milli>(to - from).count();
}

// The beat intervals the virtual sensor's wave is made of, in order.
std::vector<double> sensorIntervals(const CCoreSpace::VirtualPulseSensor::Config &config,
                                    double msPerSamplePair, double spanMs)
{
    CCoreSpace::SyntheticPulseWave::Options options;
    options.samplePeriodMs = msPerSamplePair / 2.0;
    options.amplitude = config.amplitude;
    CCoreSpace::SyntheticPulseWave wave(options, config.bpm, config.breathHz,
                                        config.breathDepthBpm);
    while (wave.timeMs() < spanMs)
        wave.nextSample();
    const std::vector<double> &onsets = wave.beatOnsets();
    std::vector<double> intervals;
    for (size_t i = 1; i < onsets.size(); ++i)
        intervals.push_back(onsets[i] - onsets[i - 1]);
    return intervals;
}

} // namespace

class TestLiveSession : public QObject
{
    Q_OBJECT

private slots:
    void oneMinuteWithTheVirtualSensor();
};

void TestLiveSession::oneMinuteWithTheVirtualSensor()
{
    const CCoreSpace::VirtualPulseSensor::Config config; // 65 bpm, 0.1 Hz breathing
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, config, true);
    const double pairMs = plug.sensor->variant().msPerSamplePair;

    RecordingCore core;
    core.setScoring(true);
    core.open(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    core.openForCalcOnly(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    QVERIFY(core.waitFor(RecordingCore::Started, 1, 20000));
    const Event started = core.events(RecordingCore::Started)[0];
    QCOMPARE(started.code, int(Merivo::kSuccess));
    QCOMPARE(started.sensor, int(Merivo::kSensorUsbPulse));
    QCOMPARE(started.thread, std::string("CCoreOpenAsync"));
    QCOMPARE(core.sdkBuild(), 2125);
    QCOMPARE(core.coreSensorVersion(), config.variant);
    // No transfer step ran for a live session.
    QCOMPARE(core.sensorVersion(), int(Merivo::kInvalidRequest));
    QCOMPARE(core.ppgSize(0), 30);

    std::this_thread::sleep_until(started.when + seconds(60));
    core.stop();
    QVERIFY(core.waitFor(RecordingCore::Done, 1, 10000));
    // Nothing more comes once the session has ended.
    std::this_thread::sleep_for(milliseconds(500));

    const std::vector<Event> events = core.events();
    QCOMPARE(events.front().kind, RecordingCore::Started);
    QCOMPARE(events.back().kind, RecordingCore::Done);
    QCOMPARE(events.back().code, int(Merivo::kSuccess));
    QCOMPARE(events.back().thread, std::string("CCoreClose"));
    QCOMPARE(core.count(RecordingCore::Started), size_t(1));
    QCOMPARE(core.count(RecordingCore::Done), size_t(1));
    QCOMPARE(core.count(RecordingCore::Error), size_t(0));
    QCOMPARE(core.count(RecordingCore::Score), size_t(0));
    QCOMPARE(core.count(RecordingCore::Resampled), size_t(0));

    // Beats wait for the first stored beat-interval value, at least half a
    // second after the timers start; pulse-wave blocks for the eighth,
    // three and a half seconds later.
    const std::vector<Event> beats = core.events(RecordingCore::LiveIbi);
    const std::vector<Event> blocks = core.events(RecordingCore::Ppg);
    QVERIFY(!beats.empty());
    QVERIFY(!blocks.empty());
    QVERIFY2(msBetween(started.when, beats.front().when) >= 400,
             qPrintable(QString::number(msBetween(started.when, beats.front().when))));
    QVERIFY2(msBetween(started.when, blocks.front().when) >= 3900,
             qPrintable(QString::number(msBetween(started.when, blocks.front().when))));
    QVERIFY(blocks.front().when > beats.front().when);

    for (const Event &block : blocks) {
        QCOMPARE(block.thread, std::string("CDrvV913"));
        QCOMPARE(block.samples.size(), size_t(30));
    }
    for (size_t i = 1; i < blocks.size(); ++i)
        QVERIFY(blocks[i].seconds >= blocks[i - 1].seconds);
    QVERIFY(blocks.front().seconds > 0);
    // Blocks arrive for the rest of the minute at the sensor's rate.
    const double samplesPerSecond = 2000.0 / pairMs;
    const double blockSeconds = 30.0 / samplesPerSecond;
    const double flowing = msBetween(blocks.front().when, blocks.back().when) / 1000.0;
    QVERIFY2(std::abs(double(blocks.size() - 1) - flowing / blockSeconds) < 20,
             qPrintable(QString("%1 blocks in %2 s").arg(blocks.size()).arg(flowing)));

    // About 65 beats a minute, each on the reading thread, live and in range.
    QVERIFY2(beats.size() >= 60 && beats.size() <= 68, qPrintable(QString::number(beats.size())));
    for (const Event &beat : beats) {
        QCOMPARE(beat.thread, std::string("CDrvV913"));
        QCOMPARE(beat.beat.type, int(Merivo::ibi_t::kLive));
        QCOMPARE(int(beat.beat.artifact), int(Merivo::ibi_t::kNoArtifact));
    }

    // Past the detector's settling, each interval is the sensor's own within
    // one sample pair: find where the delivered beats lie in the sensor's list.
    const std::vector<double> expected = sensorIntervals(config, pairMs, 180000.0);
    const size_t skip = 3;
    const size_t n = beats.size() - skip;
    int bestOffset = -1;
    for (size_t k = 0; k + n <= expected.size(); ++k) {
        bool all = true;
        for (size_t i = 0; i < n && all; ++i)
            all = std::abs(beats[skip + i].beat.ibi - expected[k + i]) <= pairMs;
        if (all) {
            bestOffset = int(k);
            break;
        }
    }
    QVERIFY2(bestOffset >= 0, "the beats do not match the sensor's intervals");

    // Scoring as the application does: the first score with the 40th
    // resampled point (20 s), then one every 10 points (5 s); the breathing
    // pattern reaches the high level at challenge level 1.
    const auto scores = core.scores();
    QVERIFY2(scores.size() >= 6, qPrintable(QString::number(scores.size())));
    QCOMPARE(scores.front().point, 40);
    bool high = false;
    for (size_t i = 0; i < scores.size(); ++i) {
        if (i > 0)
            QCOMPARE(scores[i].point - scores[i - 1].point, 10);
        high = high || scores[i].score.level == 2;
    }
    QVERIFY(high);

    // The session has gone: the operations need a device again.
    QCOMPARE(core.ppgSize(0), 0);
    QCOMPARE(core.setSensorScore(Merivo::kLightHigh), 0);
    QCOMPARE(core.close(0), Merivo::kSuccess);
    // The close released the calculator as well.
    QCOMPARE(core.liveToResample(Merivo::ibi_t(900, 0, 0), false).count, 0);
}

QTEST_GUILESS_MAIN(TestLiveSession)
#include "tst_livesession.moc"
