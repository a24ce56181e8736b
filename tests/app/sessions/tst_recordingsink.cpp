/*
 * Feeds scores, beats and pulse blocks straight into the slots of a PrimaryTable and checks what
 * its current session holds afterwards. Each test builds its own table on a scratch database, with
 * a clock the test moves by hand, and calls reset() before feeding. The small tests look at one
 * rule each, such as level shares, beat marks or stream times. The last one plays five minutes of
 * made-up signals, keeps its own copy of what it fed, saves the session and compares both the
 * stored columns and a reloaded session with that copy.
 */
#include "messagecapture.h"
#include "primarytable.h"
#include "sessiondb.h"

#include <QtEndian>
#include <QtTest>

#include <cmath>

using Merivo::ibi_t;

// The slots that collect a live recording into the current session, and a
// whole synthetic recording saved and checked column by column.
class TstRecordingSink : public QObject
{
    Q_OBJECT
private slots:
    void levelShares_data();
    void levelShares();
    void firstScoreWithoutLevel();
    void spectraNeedTimeAndPower_data();
    void spectraNeedTimeAndPower();
    void entrainmentIntervalIsTheFirstSpacing();
    void resampledBeatMarks_data();
    void resampledBeatMarks();
    void liveBeatsAndPulse();
    void streamTimesFromTheClock();
    void resetClearsTheRunningFigures();
    void fiveMinuteRecordingSaved();
};

namespace {

// Each pair takes 8 bytes, two little-endian 32-bit numbers. The first counts 0, 4, 8 and so on;
// the second rises by one from firstValue and is the one the tests find again in the session's
// pulse.
QByteArray pulseBatch(int firstValue, int pairs = 30)
{
    QByteArray batch(pairs * 8, '\0');
    for (int i = 0; i < pairs; ++i) {
        qToLittleEndian<qint32>(i * 4, batch.data() + 8 * i);
        qToLittleEndian<qint32>(firstValue + i, batch.data() + 8 * i + 4);
    }
    return batch;
}

struct Table
{
    // Declared before the table, which uses its connection, so the database is opened first and
    // closed last.
    SessionDb db;
    PrimaryTable table{db.connection(), nullptr};
    // The time in seconds that the table sees. It stands still until a test changes it, which
    // makes exact comparisons of start and end times possible.
    qint64 wall = 1700000000;
    Table()
    {
        table.setClock([this] { return wall; });
    }
    Session &s() { return table.currentSession(); }
};

} // namespace

void TstRecordingSink::levelShares_data()
{
    QTest::addColumn<QList<int>>("levels");
    QTest::addColumn<double>("medium");
    QTest::addColumn<double>("high");
    QTest::addColumn<QByteArray>("zoneScore");

    // Level 0 belongs to the total although it adds to neither share: two high scores out of three
    // give 200 / 3 percent. The byte arrays carry an explicit length because they can contain zero
    // bytes.
    QTest::newRow("2 2 0") << QList<int>{2, 2, 0} << 0.0 << 200.0 / 3
                           << QByteArray("\x02\x02\x00", 3);
    // A level of -1 is stored as 0xff but left out of the total, so the share stays at two of
    // three and does not drop to two of four.
    QTest::newRow("2 2 0 then none")
        << QList<int>{2, 2, 0, -1} << 0.0 << 200.0 / 3 << QByteArray("\x02\x02\x00\xff", 4);
    QTest::newRow("1 2 1 0") << QList<int>{1, 2, 1, 0} << 50.0 << 25.0
                             << QByteArray("\x01\x02\x01\x00", 4);
    // Levels the bus does not define count nowhere and are kept as "none".
    QTest::newRow("out of range ignored") << QList<int>{1, 3, 7, -2, 300, 2} << 50.0 << 50.0
                                          << QByteArray("\x01\xff\xff\xff\xff\x02", 6);
    // With no counted level the total is zero, and both shares must come out as 0.
    QTest::newRow("only none") << QList<int>{-1, -1} << 0.0 << 0.0 << QByteArray("\xff\xff", 2);
}

void TstRecordingSink::levelShares()
{
    QFETCH(QList<int>, levels);
    QFETCH(double, medium);
    QFETCH(double, high);
    QFETCH(QByteArray, zoneScore);

    KyTest::MessageCapture log;
    Table t;
    t.table.reset();
    int time = 20000;
    for (int level : levels) {
        t.table.onScore(level, 1, 0.5f, 60.0f, nullptr, time);
        time += 5000;
    }
    // The session keeps the shares as float, so the expected value is rounded to float as well;
    // 200 / 3 has no exact form in either type.
    QCOMPARE(double(t.s().pctMedium), double(float(medium)));
    QCOMPARE(double(t.s().pctHigh), double(float(high)));
    QCOMPARE(t.s().zoneScore, zoneScore);
    QCOMPARE(t.s().accumZoneScore.size(), levels.size());
    QCOMPARE(t.s().entrainmentParameter.size(), levels.size());
}

void TstRecordingSink::firstScoreWithoutLevel()
{
    Table t;
    t.table.reset();
    t.table.onScore(-1, 0, 0.25f, 60.0f, nullptr, 20000);
    // A single score sets both the start and the end time, even when it carries no level.
    QCOMPARE(t.s().zoneEPStartTime, time_t(t.wall));
    QCOMPARE(t.s().zoneEPEndTime, time_t(t.wall));
    QCOMPARE(t.s().zoneScore, QByteArray("\xff", 1));
    QCOMPARE(t.s().accumZoneScore, QVector<short>{0});
    QCOMPARE(t.s().entrainmentParameter, QVector<float>{0.25f});
    QCOMPARE(t.s().pctMedium, 0.0f);

    // Its time is the first score time: the next score 5 s later sets the
    // spacing, and the first counted level makes a 100 % share.
    t.table.onScore(1, 1, 0.5f, 60.0f, nullptr, 25000);
    QCOMPARE(t.s().entrainmentInterval, 5.0);
    QCOMPARE(t.s().pctMedium, 100.0f);
}

void TstRecordingSink::spectraNeedTimeAndPower_data()
{
    QTest::addColumn<int>("timeMs");
    QTest::addColumn<int>("nonZeroBin"); // -1: all zero; -2: no power at all
    QTest::addColumn<bool>("kept");

    QTest::newRow("power at 20 s") << 20000 << 3 << true;
    // Bin 31 is the last one that counts. The next row puts power in bin 40 alone, and that
    // spectrum is dropped like an empty one.
    QTest::newRow("only bin 31") << 20000 << 31 << true;
    QTest::newRow("power beyond bin 31 only") << 20000 << 40 << false;
    QTest::newRow("all zero") << 20000 << -1 << false;
    QTest::newRow("time 0") << 0 << 3 << false;
    QTest::newRow("no power") << 20000 << -2 << false;
}

void TstRecordingSink::spectraNeedTimeAndPower()
{
    QFETCH(int, timeMs);
    QFETCH(int, nonZeroBin);
    QFETCH(bool, kept);

    int power[65] = {};
    // Both negative codes leave the array at zero; -2 also makes the call below pass a null
    // pointer in its place.
    if (nonZeroBin >= 0)
        power[nonZeroBin] = 1234;
    Table t;
    t.table.reset();
    t.table.onScore(1, 1, 0.5f, 60.0f, nonZeroBin == -2 ? nullptr : power, timeMs);
    QCOMPARE(t.s().powerSpectrum.size(), kept ? 1 : 0);
    // Only a kept spectrum can be read, as first() must not be called on an empty list.
    if (kept) {
        QCOMPARE(t.s().powerSpectrum.first().time, timeMs * 0.001);
        QCOMPARE(t.s().powerSpectrum.first().bins[nonZeroBin], 1234);
    }
}

void TstRecordingSink::entrainmentIntervalIsTheFirstSpacing()
{
    Table t;
    t.table.reset();
    t.table.onScore(0, 0, 0.1f, 60.0f, nullptr, 20000);
    QCOMPARE(t.s().entrainmentInterval, 0.0);
    t.table.onScore(0, 0, 0.1f, 60.0f, nullptr, 24500);
    QCOMPARE(t.s().entrainmentInterval, 4.5);
    // This score comes 15.5 seconds after the previous one, yet the interval keeps the 4.5 seconds
    // measured between the first two.
    t.table.onScore(0, 0, 0.1f, 60.0f, nullptr, 40000);
    QCOMPARE(t.s().entrainmentInterval, 4.5);
}

void TstRecordingSink::resampledBeatMarks_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("mark");
    QTest::addColumn<int>("stored");

    // Any non-zero mark is stored as 2 while the interval is within range, whether it arrives as 2
    // or as 7.
    QTest::newRow("1500 marked 2") << 1500 << 2 << 2;
    QTest::newRow("1500 marked 7 by the policy") << 1500 << 7 << 2;
    QTest::newRow("2500 unmarked") << 2500 << 0 << 1;
    // An interval out of range is stored as 1 and wins over the mark passed in. The limits
    // themselves are allowed: 333 and 2000 give 0, while 332 and 2500 give 1.
    QTest::newRow("332 marked 2") << 332 << 2 << 1;
    QTest::newRow("333") << 333 << 0 << 0;
    QTest::newRow("2000") << 2000 << 0 << 0;
}

void TstRecordingSink::resampledBeatMarks()
{
    QFETCH(int, interval);
    QFETCH(int, mark);
    QFETCH(int, stored);

    Table t;
    t.table.reset();
    t.table.onIbi(interval, mark, 500);
    QCOMPARE(t.s().sampledIbi.size(), 1);
    QCOMPARE(t.s().sampledIbi.first().ibi, double(interval));
    QCOMPARE(t.s().sampledIbi.first().type, int(ibi_t::kResampled));
    QCOMPARE(int(t.s().sampledIbi.first().artifact), stored);
}

void TstRecordingSink::liveBeatsAndPulse()
{
    Table t;
    t.table.reset();
    // The two values of 99 have no effect on the stored mark, which depends on the interval: 812
    // gives 0 and 2001 gives 1.
    t.table.onRealIbi(812, 99, 99);
    t.table.onRealIbi(2001, 0, 0);
    QCOMPARE(t.s().liveIbi.size(), 2);
    QCOMPARE(t.s().liveIbi.at(0).type, int(ibi_t::kLive));
    QCOMPARE(int(t.s().liveIbi.at(0).artifact), 0);
    QCOMPARE(int(t.s().liveIbi.at(1).artifact), 1);

    t.table.onPpg(pulseBatch(100), true);
    QCOMPARE(t.s().pulse.size(), 30);
    t.table.onPpg(pulseBatch(70000), false); // wider than 16 bits
    QCOMPARE(t.s().pulse.size(), 60);
    QCOMPARE(t.s().pulse.at(0), short(100));
    QCOMPARE(t.s().pulse.at(29), short(129));
    // Samples are cut to their low 16 bits, so 70000 is kept as 70000 - 65536 = 4464.
    QCOMPARE(t.s().pulse.at(30), short(70000 & 0xffff));
    // A short payload gives what it holds and is never read past its end.
    t.table.onPpg(pulseBatch(5, 4), false);
    QCOMPARE(t.s().pulse.size(), 64);
}

void TstRecordingSink::streamTimesFromTheClock()
{
    Table t;
    t.table.reset();
    const qint64 start = t.wall;
    t.table.onPpg(pulseBatch(0), true);
    t.table.onIbi(1000, 0, 500);
    t.table.onScore(1, 1, 0.5f, 60, nullptr, 20000);
    // Each stream gets one call before this jump and one after it, so its start must stay at the
    // first call and its end must move on by 300 seconds.
    t.wall += 300;
    t.table.onPpg(pulseBatch(0), false);
    t.table.onIbi(1000, 0, 1000);
    t.table.onScore(1, 2, 0.5f, 60, nullptr, 25000);

    QCOMPARE(t.s().pulseStartTime, time_t(start));
    QCOMPARE(t.s().pulseEndTime, time_t(start + 300));
    QCOMPARE(t.s().ibiStartTime, time_t(start));
    QCOMPARE(t.s().ibiEndTime, time_t(start + 300));
    QCOMPARE(t.s().zoneEPStartTime, time_t(start));
    QCOMPARE(t.s().zoneEPEndTime, time_t(start + 300));
    // No location service here.
    QCOMPARE(t.s().latitude, 0.0f);
    QCOMPARE(t.s().longitude, 0.0f);
}

void TstRecordingSink::resetClearsTheRunningFigures()
{
    Table t;
    t.table.reset();
    t.table.onScore(2, 2, 0.5f, 60, nullptr, 20000);
    t.table.onScore(2, 4, 0.5f, 60, nullptr, 25000);
    t.table.reset();
    QVERIFY(t.s().zoneScore.isEmpty());
    t.table.onScore(1, 1, 0.5f, 60, nullptr, 60000);
    // If the two high scores from before the reset still counted, the medium share would be one of
    // three and not 100 percent.
    QCOMPARE(t.s().pctMedium, 100.0f);
    QCOMPARE(t.s().pctHigh, 0.0f);
    t.table.onScore(1, 1, 0.5f, 60, nullptr, 65000);
    // The spacing is taken afresh from the new recording's first score.
    QCOMPARE(t.s().entrainmentInterval, 5.0);
}

void TstRecordingSink::fiveMinuteRecordingSaved()
{
    Table t;
    PrimaryTable &table = t.table;
    table.reset();
    const qint64 base = t.wall;

    // Five minutes in milliseconds: a pulse block every 117.3 ms (30 samples
    // of 3.91 ms), raw beats of a breathing-modulated rhythm as they fall,
    // a resampled beat every 500 ms and a score every 5 s from 20 s on.
    QVector<int> fedIntervals;
    QVector<int> fedMarks;
    QVector<short> fedPulse;
    QVector<int> fedLevels;
    QVector<short> fedAccum;
    QVector<float> fedCoherence;
    QList<OneSpectrum> fedSpectra;
    int liveBeats = 0;
    // Clock time of the latest pulse block. The blocks do not fall on the last millisecond, so the
    // pulse ends at a different second than the beats and scores.
    qint64 lastPulseWall = 0;
    double nextPulse = 0;
    double nextRaw = 0;
    int pulseValue = 0;
    int accumulated = 0;
    const int durationMs = 5 * 60 * 1000;
    for (int ms = 0; ms <= durationMs; ++ms) {
        // Whole seconds only. The loop includes its last millisecond, so the clock ends at exactly
        // base + 300.
        t.wall = base + ms / 1000;
        if (ms >= nextPulse) {
            QByteArray batch = pulseBatch(pulseValue);
            for (int i = 0; i < 30; ++i)
                fedPulse << short(pulseValue + i);
            // The remainder keeps its sign, so the start values run 0, -1970, -3940, -5910, -3880
            // and stay between -6000 and 2000, which fits the 16-bit samples.
            pulseValue = (pulseValue + 30) % 4000 - 2000;
            table.onPpg(batch, ms == 0);
            lastPulseWall = t.wall;
            // Kept as a double so the fraction adds up over the blocks. The last one is due at
            // 2557 * 117.3 = 299936.1 ms, in second 299.
            nextPulse += 117.3;
        }
        if (ms >= nextRaw) {
            // Swings between 750 and 1050 ms once every 10 seconds. That is well inside the
            // allowed range, so no beat is marked because of its length.
            const int raw = int(900 + 150 * std::sin(ms / 10000.0 * 2 * M_PI));
            table.onRealIbi(raw, 0, ms);
            ++liveBeats;
            nextRaw += raw;
        }
        if (ms > 0 && ms % 500 == 0) {
            const int interval = int(900 + 150 * std::sin(ms / 10000.0 * 2 * M_PI));
            // Every 37th resampled beat is marked, the first at 18500 ms. The mark goes in as 1
            // and is expected back as 2.
            const int policy = (ms / 500) % 37 == 0 ? 1 : 0;
            fedIntervals << interval;
            fedMarks << (policy ? 2 : 0);
            table.onIbi(interval, policy, ms);
        }
        if (ms >= 20000 && ms % 5000 == 0) {
            const int k = (ms - 20000) / 5000;
            // The first four scores have no level. After that the test for 7 comes before the test
            // for 3, so k = 6 gives 1, k = 7 gives 0, k = 8 gives 2, and k = 21 gives 0 although 3
            // divides it too.
            const int level = k < 4 ? -1 : (k % 7 == 0 ? 0 : (k % 3 == 0 ? 1 : 2));
            // Adds 2 for high and 1 for medium, takes 1 off otherwise and never goes below 0. It
            // stays at 0 for k = 0 to 3, then runs 2, 4, 5, 4.
            accumulated = std::max(0, accumulated + (level == 2 ? 2 : level == 1 ? 1 : -1));
            const float coherence = 0.5f + 0.25f * float(k % 9);
            int power[65] = {};
            // Both bins lie within the first 32, and bin 6 is never zero, so every score leaves a
            // spectrum even when k is 0 and bin 20 is empty.
            power[6] = 100 + k;
            power[20] = k;
            table.onScore(level, accumulated, coherence, 62.0f, power, ms);
            fedLevels << level;
            fedAccum << short(accumulated);
            fedCoherence << coherence;
            fedSpectra << OneSpectrum(ms * 0.001, power);
        }
    }

    Session &s = table.currentSession();
    s.userId = UserId::temporaryUserId();
    s.challengeLevel = 2;
    s.pulseInterval = ibi_t(3.91, 1, 0);
    s.ibiInterval = ibi_t(500, 1, 0);
    s.deviceDescription = DeviceDescription::thisComputer();
    // Both figures are worked out from the complete list of coherence values, so this has to come
    // after the loop and before the save.
    s.achievement = PrimaryTable::Gamification::CAint(s.entrainmentParameter);
    s.avgCoherence = float(PrimaryTable::Gamification::CQ(s.entrainmentParameter));
    const SessionId id = table.toDatabase(true, true, false);
    QCOMPARE(id.kind(), SessionId::StoredSession);
    QCOMPARE(t.db.scalar(QStringLiteral("SELECT count(*) FROM Session")).toInt(), 1);

    // Reads one column without a WHERE clause, which works because the table holds exactly one
    // row. The name goes into the text since SQL cannot bind a column name.
    const auto column = [&](const char *name) {
        return t.db.scalar(QStringLiteral("SELECT %1 FROM Session").arg(QLatin1String(name)));
    };
    QCOMPARE(column("SessionUuid").toString(), id.toString());
    QCOMPARE(column("ValidStatus").toInt(), 1);
    QVERIFY(column("DeleteFlag").isNull());
    QVERIFY(column("Endian").isNull());
    QCOMPARE(column("IBIStartTime").toLongLong(), base);
    QCOMPARE(column("IBIEndTime").toLongLong(), base + 300);
    QCOMPARE(column("PulseStartTime").toLongLong(), base);
    QCOMPARE(column("PulseEndTime").toLongLong(), lastPulseWall);
    QCOMPARE(lastPulseWall, base + 299);
    QCOMPARE(column("ZoneEPStartTime").toLongLong(), base + 20);
    QCOMPARE(column("ZoneEPEndTime").toLongLong(), base + 300);
    // Both dates hold the start of the recording, although the clock reads base + 300 when the
    // session is saved.
    QCOMPARE(column("DateCreated").toLongLong(), base);
    QCOMPARE(column("LastModified").toLongLong(), base);
    // The session holds the spacing as 5 seconds, the column as milliseconds.
    QCOMPARE(column("EntrainmentIntervalTime").toInt(), 5000);
    QCOMPARE(column("IBIIntervalTime").toDouble(), 500.0);
    QCOMPARE(column("PulseIntervalTime").toDouble(), 3.91);

    // The beat column holds only the lengths, as 16-bit numbers. The marks come from a column of
    // their own with one byte per beat, so the two must have equal length and order.
    const QVector<ibi_t> beats =
        PrimaryTable::convertBlobToVector<ibi_t, short>(column("SampledIBI"));
    QCOMPARE(beats.size(), fedIntervals.size());
    const QByteArray flags = column("ArtifactFlag").toByteArray();
    QCOMPARE(flags.size(), fedMarks.size());
    for (int i = 0; i < beats.size(); ++i) {
        QCOMPARE(int(beats.at(i).ibi), fedIntervals.at(i));
        QCOMPARE(int(flags.at(i)), fedMarks.at(i));
    }
    const QVector<ibi_t> live = PrimaryTable::convertBlobToVector<ibi_t, short>(column("LiveIBI"));
    QCOMPARE(live.size(), liveBeats);
    QCOMPARE(PrimaryTable::convertBlobToVector<short>(column("Pulse")), fedPulse);
    QCOMPARE(PrimaryTable::convertBlobToVector<short>(column("AccumZoneScore")), fedAccum);
    QCOMPARE(PrimaryTable::convertBlobToVector<float>(column("EntrainmentParameter")),
             fedCoherence);
    const QByteArray zones = column("ZoneScore").toByteArray();
    QCOMPARE(zones.size(), fedLevels.size());
    // The cast turns the byte 0xff into -1 on every platform, whether plain char is signed or not.
    for (int i = 0; i < zones.size(); ++i)
        QCOMPARE(int(static_cast<signed char>(zones.at(i))), fedLevels.at(i));

    const QList<OneSpectrum> spectra =
        PowerSpectrum::toSpectrum(column("PowerSpectrum").toString());
    QCOMPARE(spectra.size(), fedSpectra.size());
    for (int i = 0; i < spectra.size(); ++i) {
        QCOMPARE(spectra.at(i).time, fedSpectra.at(i).time);
        QCOMPARE(spectra.at(i).bins[6], fedSpectra.at(i).bins[6]);
        QCOMPARE(spectra.at(i).bins[20], fedSpectra.at(i).bins[20]);
    }

    // Of the 57 scores the four without a level drop out, which leaves 53: 15 medium, 30 high and
    // 8 at level 0.
    const int counted =
        int(std::count_if(fedLevels.cbegin(), fedLevels.cend(), [](int l) { return l >= 0; }));
    const int medium = int(std::count(fedLevels.cbegin(), fedLevels.cend(), 1));
    const int high = int(std::count(fedLevels.cbegin(), fedLevels.cend(), 2));
    QCOMPARE(column("PctMedium").toFloat(), float(medium * 100.0 * (1.0 / counted)));
    QCOMPARE(column("PctHigh").toFloat(), float(high * 100.0 * (1.0 / counted)));

    // Achievement is the sum of ln(1 + coherence) over all scores, rounded to a whole number. The
    // average divides the unrounded sum by the number of scores, including those without a level.
    double achievement = 0;
    for (float c : qAsConst(fedCoherence))
        achievement += std::log(1.0 + double(c));
    QCOMPARE(column("Achievement").toInt(), int(achievement + 0.5));
    QCOMPARE(column("AvgCoherence").toFloat(), float(achievement / fedCoherence.size()));
    // Beats averaging about 900 ms make roughly 60000 / 900 = 67 beats a minute, so the range
    // leaves room for rounding.
    QVERIFY(column("AvgHRWithoutArtifacts").toInt() > 60);
    QVERIFY(column("AvgHRWithoutArtifacts").toInt() < 70);

    // And the row loads back as the record that was saved.
    const Session saved = s;
    // A second session object reads the row, so the values compared below come from the database
    // and not from the table's current session.
    Session loaded(t.db.connection(), &table);
    QVERIFY(loaded.fromDatabase(id));
    QCOMPARE(loaded.pulse, saved.pulse);
    QCOMPARE(loaded.accumZoneScore, saved.accumZoneScore);
    QCOMPARE(loaded.zoneScore, saved.zoneScore);
    QCOMPARE(loaded.entrainmentParameter, saved.entrainmentParameter);
    QCOMPARE(loaded.sampledIbi.size(), saved.sampledIbi.size());
    QCOMPARE(loaded.avgHRWithoutArtifacts, saved.avgHRWithoutArtifacts);
    QCOMPARE(loaded.pctHigh, saved.pctHigh);
    QCOMPARE(loaded.achievement, saved.achievement);
}

QTEST_MAIN(TstRecordingSink)
#include "tst_recordingsink.moc"
