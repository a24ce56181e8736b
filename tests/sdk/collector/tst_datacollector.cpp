/*
 * Exercises the data collector and its building blocks: the queue, the running average, the FIR
 * filters and the block calculator are tried alone, the collector through a fixture with a
 * recording session and fixed scales. Samples reach it by two routes. Sensor-level values go
 * through collectNewSamplePpg() and collectNewSampleIbi(), while beat tests call risingEdgeIbi()
 * with levels that are already filtered, which gives exact control over beat lengths. Results are
 * read both from the collector's getters and from what the session recorded. Each test builds its
 * own objects, so no state passes from one to the next.
 */
#include "collector/csumm.h"
#include "collector/datacollector.h"
#include "collectorfixture.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

using namespace CCoreSpace;

namespace {

// Levels of the filtered signal that the detector sees.
constexpr int kAbove = 60; // above centre + hysteresis: arms the detector
constexpr int kBelow = 40; // below centre - hysteresis: a beat when armed
// Inside the band of 47 to 55, so it neither arms the detector nor counts as a beat.
constexpr int kBetween = 51;

// A collector with its surroundings. Tests change the session and scales directly to steer it, for
// example storedValues, polled or pulseScale.
struct CollectorFixture
{
    // Session and scales are declared before the collector because it takes their addresses;
    // members are destroyed in reverse order, so both outlive it.
    KyTest::RecordingCollectorSession session;
    KyTest::FixedScales scales;
    // Centre 51 and hysteresis 4 put the thresholds at 47 and 55, and the constants above depend
    // on these numbers.
    CDataCollector collector{&session, &scales, 8, 51, 4};

    // A beat after `samples` samples since the last one (the beat sample included).
    void beatAfter(int samples)
    {
        // The high samples arm the detector, so the count must be at least 2; with 1 the loop
        // sends nothing and the low sample finds it unarmed.
        for (int i = 0; i < samples - 1; ++i)
            collector.risingEdgeIbi(kAbove);
        collector.risingEdgeIbi(kBelow);
    }
    // Sends each sample down both paths, pulse first, so one call can fill pulse blocks and drive
    // the beat detector together.
    void feed(unsigned int sample, int count)
    {
        for (int i = 0; i < count; ++i) {
            collector.collectNewSamplePpg(sample);
            collector.collectNewSampleIbi(sample);
        }
    }
};

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data supplies,
// so the pairs must keep matching names.
class TestDataCollector : public QObject
{
    Q_OBJECT

private slots:
    void queueHoldsItsCapacity();
    void runningAverageOverWindow();
    void firImpulseResponse_data();
    void firImpulseResponse();
    void summBlocks_data();
    void summBlocks();

    void flatInputGivesNoBeat();
    void beatLengthsAreClamped_data();
    void beatLengthsAreClamped();
    void firstBeatAdvancesSessionTimeUnreported();
    void doubleDipIsOneBeat();
    void polledModeKeepsLastIbi();
    void pulseBlocksEveryBlockSizeSamples();
    void pulseBlockValuesHeldAtIntRange();
    void blockSizeRequests();
    void blockSizeChangesFromAnotherThreadStayInBounds();
    void decimationFlags();
    void reinitializeClearsStateButKeepsBlockSize();
};

void TestDataCollector::queueHoldsItsCapacity()
{
    CQueue queue(8);
    for (int i = 1; i <= 8; ++i)
        QVERIFY(queue.enqueueFloat(float(i)));
    // A full queue refuses the ninth value and overwrites nothing: the loop below still reads 1 to
    // 8 in order.
    QVERIFY(!queue.enqueueFloat(9.0f));
    QCOMPARE(queue.count(), 8ul);
    for (int i = 1; i <= 8; ++i)
        QCOMPARE(queue.dequeueFloat(), float(i));
    // An empty queue yields 0, which cannot be told from a stored 0, and the count stays at 0
    // instead of wrapping below it.
    QCOMPARE(queue.dequeueFloat(), 0.0f);
    QCOMPARE(queue.count(), 0ul);
    // Wrapping around the ring keeps the order.
    for (int round = 0; round < 3; ++round) {
        QVERIFY(queue.enqueueFloat(float(round)));
        QCOMPARE(queue.dequeueFloat(), float(round));
    }
}

void TestDataCollector::runningAverageOverWindow()
{
    CRunningAverageFloat average(4);
    const float samples[] = {4, 8, 12, 16, 20, 24};
    // Until the window is full the sum is divided by the samples seen so far: (4 + 8) / 2 = 6.
    // From the fifth on the oldest drops out: (8 + 12 + 16 + 20) / 4 = 14.
    const float expected[] = {4, 6, 8, 10, 14, 18};
    for (int i = 0; i < 6; ++i) {
        average.averageNewSample(samples[i]);
        QCOMPARE(average.average(), expected[i]);
    }
    average.reinitialize();
    // Shows that the old window is gone; with the last three samples still in it the average would
    // be (16 + 20 + 24 + 2) / 4 = 15.5.
    average.averageNewSample(2.0f);
    QCOMPARE(average.average(), 2.0f);
}

void TestDataCollector::firImpulseResponse_data()
{
    QTest::addColumn<bool>("highPass");
    QTest::addColumn<QVector<int>>("expected");
    // An impulse of 10,000 walks through the taps, newest coefficient first;
    // results are rounded by adding 0.5 and truncating toward zero.
    QTest::newRow("high-pass") << true << QVector<int>{9102, -909, -909, -909, -909, -909,
                                                       -909, -909, -909, -909, 0};
    // The eleventh output is 0 because the impulse has left the ten taps. These ten values add up
    // to 10,000, so a steady level passes the low-pass at about its own height.
    QTest::newRow("low-pass") << false << QVector<int>{1663, 713, 814, 886,  924, 924,
                                                       886,  814, 713, 1663, 0};
}

void TestDataCollector::firImpulseResponse()
{
    QFETCH(bool, highPass);
    QFETCH(QVector<int>, expected);
    // Fresh filters for every row, since leftover samples in the taps would add to the impulse
    // response.
    CFirFilterHighPass hp;
    CFirFilterLowPass lp;
    QVector<int> outputs;
    for (int i = 0; i < expected.size(); ++i) {
        const int input = i == 0 ? 10000 : 0;
        outputs << (highPass ? hp.filterNewValueHp(input) : lp.filterNewValueLp(input));
    }
    QCOMPARE(outputs, expected);
}

void TestDataCollector::summBlocks_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVector<float>>("values");
    QTest::addColumn<QVector<float>>("results");

    // Block of 2; the block result is its last positive value.
    QTest::newRow("type 0, minimum 30")
        << 0 << QVector<float>{50, 20, 80, 90} << QVector<float>{30, 90};
    // The second block has no positive value, so the 120 of the first block stands. In the row
    // above, 20 is the last positive value of its block and is raised to 30.
    QTest::newRow("type 0, non-positive repeats")
        << 0 << QVector<float>{100, 120, 0, -5} << QVector<float>{120, 120};
    QTest::newRow("type 1") << 1 << QVector<float>{1, 2048, 1, 8000}
                            << QVector<float>{500.0f, 0.0f};
    QTest::newRow("type 2") << 2 << QVector<float>{1, 2048, 1, 8000}
                            << QVector<float>{80.0f, 105.0f};
}

void TestDataCollector::summBlocks()
{
    QFETCH(int, type);
    QFETCH(QVector<float>, values);
    QFETCH(QVector<float>, results);
    CSumm summ(2, CSumm::tCalcType(type));
    QVector<float> got;
    for (int i = 0; i < values.size(); ++i) {
        const bool completed = summ.Tick(values[i]);
        // With blocks of 2, Tick() reports completion on the second, fourth and later even calls,
        // which are the odd indexes here; lastResult() is read just at those moments.
        QCOMPARE(completed, i % 2 == 1);
        if (completed)
            got << summ.lastResult();
    }
    QCOMPARE(got.size(), results.size());
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(std::fabs(got[i] - results[i]) < 0.01f,
                 qPrintable(QString("%1 != %2").arg(got[i]).arg(results[i])));
}

void TestDataCollector::flatInputGivesNoBeat()
{
    // The high-pass outputs listed above add up to 921 for an impulse of 10,000, so a steady 560
    // leaves about 560 * 0.0921 = 51.6, well inside 47 to 55.
    CollectorFixture f;
    // The resting level of the sensor: the filters settle on the threshold centre.
    f.feed(560, 2499);
    QCOMPARE(f.collector.lastBeatLength(), 0);
    f.feed(560, 1);
    // Sample 2500 without a beat sets the length to 1000. This is no beat: the samples since the
    // last beat run on to 4000, nothing is reported and session time stays at 0.
    QCOMPARE(f.collector.lastBeatLength(), 1000);
    f.feed(560, 1500);
    QCOMPARE(f.collector.lastBeatLength(), 1000);
    QCOMPARE(f.collector.samplesSinceBeat(), 4000);
    QVERIFY(f.session.beats.empty());
    QCOMPARE(f.session.time, 0);
}

void TestDataCollector::beatLengthsAreClamped_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("ibi");
    // Lengths are held between 80 and 3000 samples before the interval is worked out. The expected
    // values fit about 2.5565 ms a sample with the fraction cut off: 80 gives 204.52, so 204, and
    // 3000 gives 7669.5, so 7669.
    QTest::newRow("30 samples") << 30 << 80 << 204;
    QTest::newRow("79 samples") << 79 << 80 << 204;
    QTest::newRow("80 samples") << 80 << 80 << 204;
    QTest::newRow("391 samples") << 391 << 391 << 999;
    QTest::newRow("3000 samples") << 3000 << 3000 << 7669;
    QTest::newRow("5000 samples") << 5000 << 3000 << 7669;
}

void TestDataCollector::beatLengthsAreClamped()
{
    QFETCH(int, samples);
    QFETCH(int, length);
    QFETCH(int, ibi);
    CollectorFixture f;
    // The beat under test is measured from this one, which also covers the restart of the counter:
    // without it, the 391 row would read 491.
    f.beatAfter(100);
    f.beatAfter(samples);
    QCOMPARE(f.collector.lastBeatLength(), length);
    QCOMPARE(f.collector.lastIbi(), ibi);
    QCOMPARE(f.session.beats.back().ibi, ibi);
}

void TestDataCollector::firstBeatAdvancesSessionTimeUnreported()
{
    CollectorFixture f;
    // With no stored value the beat is withheld from the session's beat list, but its length still
    // counts towards session time.
    f.session.storedValues = 0;
    f.beatAfter(391); // 999 ms
    QVERIFY(f.session.beats.empty());
    QCOMPARE(f.session.time, 999);

    f.session.storedValues = 1;
    f.beatAfter(80); // 204 ms
    QCOMPARE(int(f.session.beats.size()), 1);
    QCOMPARE(f.session.beats[0].ibi, 204);
    // A beat carries the session time from before its own interval is added: 999 is reported, and
    // only then does the time become 1203.
    QCOMPARE(f.session.beats[0].sessionTime, 999);
    QCOMPARE(f.session.time, 999 + 204);
}

void TestDataCollector::doubleDipIsOneBeat()
{
    CollectorFixture f;
    f.beatAfter(200);
    QCOMPARE(int(f.session.beats.size()), 1);
    // Back between the thresholds and down again: not re-armed, no beat.
    for (int i = 0; i < 50; ++i)
        f.collector.risingEdgeIbi(kBetween);
    // The detector disarmed itself at the beat, so a low level alone changes nothing until the
    // signal has risen above 55.
    f.collector.risingEdgeIbi(kBelow);
    f.collector.risingEdgeIbi(55); // at the upper threshold is not above it
    f.collector.risingEdgeIbi(kBelow);
    QCOMPARE(int(f.session.beats.size()), 1);
    // Above 55 re-arms; the next dip is a beat.
    f.collector.risingEdgeIbi(56);
    // Both comparisons are strict: 56 arms where 55 did not, and 46 makes a beat where 47 does
    // not.
    f.collector.risingEdgeIbi(46);
    QCOMPARE(int(f.session.beats.size()), 2);
    // 47 is not below the lower threshold.
    f.collector.risingEdgeIbi(kAbove);
    f.collector.risingEdgeIbi(47);
    QCOMPARE(int(f.session.beats.size()), 2);
}

void TestDataCollector::polledModeKeepsLastIbi()
{
    CollectorFixture f;
    f.beatAfter(391);
    // Outside polled mode the interval is not stored for polling, although the beat itself was
    // detected.
    QCOMPARE(f.session.polledLastIbi, 0);
    f.session.polled = true;
    f.beatAfter(391);
    QCOMPARE(f.session.polledLastIbi, 999);
}

void TestDataCollector::pulseBlocksEveryBlockSizeSamples()
{
    CollectorFixture f;
    f.scales.scales.pulseScale = 1.7f;
    for (int i = 1; i <= 90; ++i) {
        f.collector.collectNewSamplePpg(unsigned(i));
        // A block is handed over within the call that completes it, so the count steps up exactly
        // at samples 30, 60 and 90.
        QCOMPARE(int(f.session.blocks.size()), i / 30);
        if (i == 1)
            QCOMPARE(f.session.startTick, 0u); // taken at the block's second sample
    }
    QCOMPARE(int(f.session.blocks.size()), 3);
    for (int b = 0; b < 3; ++b) {
        QCOMPARE(int(f.session.blocks[b].size()), 30);
        QVERIFY(f.session.blockEnds[b]); // element 30 is 0
        // Block b starts with sample b * 30 + 1, scaled and rounded: sample 31 gives 52.7 + 0.5 =
        // 53.2, stored as 53.
        QCOMPARE(f.session.blocks[b][0], int((b * 30 + 1) * 1.7f + 0.5f));
    }
    QVERIFY(f.session.startTick != 0);
}

void TestDataCollector::pulseBlockValuesHeldAtIntRange()
{
    // A sample from a damaged report, scaled beyond int: held at int's top.
    CollectorFixture f;
    f.scales.scales.pulseScale = 1.7f;
    f.collector.setBlockSize(10);
    // Scaled by 1.7 this is about 7.3 billion. Converting a float beyond int's range to int is
    // undefined in C++, so the limit has to be applied before the conversion.
    f.collector.collectNewSamplePpg(4294838274u);
    for (int i = 1; i < 10; ++i)
        f.collector.collectNewSamplePpg(100);
    QCOMPARE(int(f.session.blocks.size()), 1);
    QCOMPARE(f.session.blocks[0][0], INT_MAX);
    QCOMPARE(f.session.blocks[0][1], int(100 * 1.7f + 0.5f));
}

void TestDataCollector::blockSizeRequests()
{
    CollectorFixture f;
    // The call returns the size in force before it. 300 is cut to the maximum, as the next call
    // shows by returning 250; zero and negative requests leave that size alone.
    QCOMPARE(f.collector.setBlockSize(300), 30);
    QCOMPARE(f.collector.setBlockSize(0), 250);
    QCOMPARE(f.collector.setBlockSize(-4), 250);
    QCOMPARE(f.collector.setBlockSize(5), 250);

    // A change empties the block being filled.
    f.collector.setBlockSize(10);
    f.feed(560, 7);
    f.collector.setBlockSize(4);
    f.feed(560, 4);
    // The seven samples collected under size 10 are dropped, so the one block holds just the four
    // that came after the change.
    QCOMPARE(int(f.session.blocks.size()), 1);
    QCOMPARE(int(f.session.blocks[0].size()), 4);
}

void TestDataCollector::blockSizeChangesFromAnotherThreadStayInBounds()
{
    CollectorFixture f;
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        int size = 1;
        while (!stop.load()) {
            f.collector.setBlockSize(size);
            // Runs through sizes from 7 up to 306, so the requests keep crossing the maximum of
            // 250.
            size = size % 300 + 7;
        }
    });
    for (int i = 0; i < 200000; ++i)
        f.collector.collectNewSamplePpg(500u + unsigned(i % 100));
    stop = true;
    // All checks wait for the join: a failing QVERIFY returns from the function, and destroying a
    // std::thread that is still joinable ends the program.
    changer.join();

    QVERIFY(!f.session.blocks.empty());
    for (size_t b = 0; b < f.session.blocks.size(); ++b) {
        QVERIFY(f.session.blocks[b].size() >= 1);
        QVERIFY(f.session.blocks[b].size() <= size_t(CDataCollector::kMaxBlockSize));
        QVERIFY(f.session.blockEnds[b]);
    }
}

void TestDataCollector::decimationFlags()
{
    CollectorFixture f;
    f.scales.scales.samplesPerReport = 4;
    f.scales.scales.ibiDecimation = 8;
    int averages = 0;
    int ibis = 0;
    for (int i = 1; i <= 64; ++i) {
        f.collector.collectNewSamplePpg(100);
        f.collector.collectNewSampleIbi(100);
        if (f.collector.newPulseAverage()) {
            ++averages;
            // Clearing makes each count stand for one raised flag; left up, it would be counted
            // again at the next sample.
            f.collector.clearNewPulseAverage();
        }
        if (f.collector.newIbiSample()) {
            ++ibis;
            f.collector.clearNewIbiSample();
        }
    }
    // 64 samples at 4 per report give 16 averages, and at a decimation of 8 give 8 beat samples.
    QCOMPARE(averages, 16);
    QCOMPARE(ibis, 8);
    QCOMPARE(f.collector.pulseAverage(), 100.0f);
    // Each sample went through both collect calls, yet the total is 64 and not 128.
    QCOMPARE(f.collector.totalSamples(), 64);
}

void TestDataCollector::reinitializeClearsStateButKeepsBlockSize()
{
    CollectorFixture f;
    f.collector.setBlockSize(12);
    f.feed(300, 500);
    f.beatAfter(300);
    f.collector.reinitialize();
    QCOMPARE(f.collector.lastBeatLength(), 0);
    QCOMPARE(f.collector.lastIbi(), 0);
    QCOMPARE(f.collector.samplesSinceBeat(), 0);
    QCOMPARE(f.collector.totalSamples(), 0);
    QCOMPARE(f.collector.pulseAverage(), 0.0f);
    QCOMPARE(f.collector.blockSize(), 12);
    // The filters start from rest again: a flat resting signal gives no beat.
    const size_t beats = f.session.beats.size();
    // The session keeps the beats recorded before the reset, so the count is compared with a
    // snapshot. 3000 samples also run past the 2500 at which the length changes without a beat.
    f.feed(560, 3000);
    QCOMPARE(f.session.beats.size(), beats);
}

QTEST_GUILESS_MAIN(TestDataCollector)
#include "tst_datacollector.moc"
