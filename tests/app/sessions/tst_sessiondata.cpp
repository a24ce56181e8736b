/*
 * Checks the in-memory side of a session without a database: looking up points and tags by time,
 * turning beats into rates, and placing scores on a time axis. Raw beats go in through
 * HRV::setBeats, and scores through scoreTiming and then ACCCUMSCORE::setScores, which needs the
 * timing worked out first. Lengths and steps are in milliseconds, while the times of points and
 * tags are in seconds. Most cases sit on either side of a limit, so a changed comparison shows up
 * as a failed row.
 */
#include "messagecapture.h"
#include "sessiondata.h"

#include <QtTest>

#include <algorithm>

using Merivo::ibi_t;

class TstSessionData : public QObject
{
    Q_OBJECT
private slots:
    void defaults();
    void matchTimes_data();
    void matchTimes();
    void matchTimesOnInts();
    void findTag_data();
    void findTag();
    void beatsAndRates();
    void noCountedBeats_data();
    void noCountedBeats();
    void scoreTiming_data();
    void scoreTiming();
    void axisSteps_data();
    void axisSteps();
    void accumulatedScores();
    void beatOrderAndText();
};

void TstSessionData::defaults()
{
    const SessionData data;
    // The rate limits start crossed, the lowest at 400 and the highest at 0, so a first counted
    // beat between them can replace both.
    QCOMPARE(data.hrv.minRate, 400.0);
    QCOMPARE(data.hrv.maxRate, 0.0);
    QCOMPARE(data.challengeLevel, -1);
    QVERIFY(!data.hasPulse);
    QVERIFY(data.hrv.beats.isEmpty());
    QCOMPARE(data.device.coreModuleVersion, QStringLiteral("Unknown"));
    QCOMPARE(data.journal.mood, QStringLiteral("NoMood"));
    // Null, and not merely empty, marks a journal that has no text yet.
    QVERIFY(data.journal.content.isNull());
    QVERIFY(data.journal.journalId.isNull());
    QCOMPARE(int(data.journal.sessionId.kind()), 0);
    QCOMPARE(int(data.journal.userId.kind()), 0);
    QCOMPARE(data.accumScore.steps, (std::array<unsigned, 3>{{0, 0, 0}}));
}

namespace {
// Values count from 1, which tells apart points that share a time and keeps the first point
// distinct from the null point's value of 0.
QList<KyPoint<double>> pointsAt(const QList<double> &times)
{
    QList<KyPoint<double>> points;
    for (int i = 0; i < times.size(); ++i)
        points.append({double(i + 1), times.at(i), nullptr});
    return points;
}
} // namespace

void TstSessionData::matchTimes_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<int>("index"); // -1: the null point
    QTest::newRow("exact, first of two") << 5.0 << 1;
    // Of the two points at 5, an exact hit takes the first and a later time takes the second.
    QTest::newRow("between: last before") << 7.0 << 2;
    QTest::newRow("after the end") << 12.0 << 3;
    QTest::newRow("before the start") << -1.0 << -1;
    QTest::newRow("first point") << 0.0 << 0;
    QTest::newRow("just after first") << 0.5 << 0;
    QTest::newRow("last point") << 10.0 << 3;
}

void TstSessionData::matchTimes()
{
    QFETCH(double, t);
    QFETCH(int, index);
    // matchTimes returns a reference into this list, so the test compares addresses; values at
    // equal times could not show which element was chosen by time alone. The list is not shared,
    // so indexing it below does not move its elements.
    QList<KyPoint<double>> points = pointsAt({0, 5, 5, 10});
    KyPoint<double> &found = KyPoint<double>::matchTimes(t, points);
    if (index < 0) {
        QCOMPARE(&found, &KyPoint<double>::nullPoint());
        QCOMPARE(found.value, 0.0);
        QCOMPARE(found.time, 0.0);
        QVERIFY(!found.item);
    } else {
        QCOMPARE(&found, &points[index]);
    }
}

void TstSessionData::matchTimesOnInts()
{
    QList<KyPoint<int>> none;
    QCOMPARE(&KyPoint<int>::matchTimes(3, none), &KyPoint<int>::nullPoint());
    QList<KyPoint<int>> points = {{7, 0, nullptr}, {8, 5, nullptr}};
    // 6 lies past the last time, 5, so the last point is returned, with its value 8.
    QCOMPARE(KyPoint<int>::matchTimes(6, points).value, 8);
    // One null point per value type.
    QVERIFY(static_cast<void *>(&KyPoint<int>::nullPoint()) !=
            static_cast<void *>(&KyPoint<double>::nullPoint()));
}

void TstSessionData::findTag_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<QString>("title"); // null: none found
    // With beats 500 ms apart, a tag is found from its own time back to less than half a second
    // before it: 12.25 is 0.25 s ahead of 12.0, but 0.55 s ahead of 11.7. A tag already passed is
    // not found.
    QTest::newRow("12.0 finds 12.25") << 12.0 << "sigh";
    QTest::newRow("12.3 is past it") << 12.3 << QString();
    QTest::newRow("11.7 is a beat short") << 11.7 << QString();
    QTest::newRow("at the tag") << 12.25 << "sigh";
    QTest::newRow("11.76 reaches it") << 11.76 << "sigh";
    QTest::newRow("12.6 finds the next") << 12.6 << "later";
    // Both 3.0 and 3.2 are within reach of 2.9.
    QTest::newRow("first in list order wins") << 2.9 << "start";
}

void TstSessionData::findTag()
{
    QFETCH(double, t);
    QFETCH(QString, title);
    SessionData::HRV hrv;
    hrv.beatInterval = 500;
    hrv.tags = {{3.0, QStringLiteral("start"), QString()},
                {3.2, QStringLiteral("also near"), QString()},
                {12.25, QStringLiteral("sigh"), QStringLiteral("deep\nbreath")},
                {13.0, QStringLiteral("later"), QString()}};
    const SessionTag *tag = hrv.findTag(t);
    // A null title stands for no tag, so finding one and expecting one must agree before the title
    // is read.
    QCOMPARE(tag != nullptr, !title.isNull());
    if (tag)
        QCOMPARE(tag->title, title);
}

void TstSessionData::beatsAndRates()
{
    SessionData::HRV hrv;
    // A beat's rate is 60000 divided by its length in milliseconds. Acceptance overrides the
    // out-of-range mark but not removal by the user, so 24, 60 and 80 BPM are counted.
    const QVector<ibi_t> beats = {
        {1000, ibi_t::kResampled, ibi_t::kNoArtifact}, // 60 BPM
        {750, ibi_t::kResampled, ibi_t::kNoArtifact},  // 80 BPM
        {300, ibi_t::kResampled, ibi_t::kOutOfRange},  // not counted: 200 BPM
        {2500, ibi_t::kAccepted, ibi_t::kOutOfRange},  // accepted: 24 BPM
        {600, ibi_t::kAccepted, ibi_t::kUserRemoved},  // removed: 100 BPM
    };
    hrv.setBeats(beats, 1000, 1010);
    QCOMPARE(hrv.beats.size(), 5); // every beat is listed, counted or not
    // The 10 s between start and end are shared evenly among 5 beats, giving 2000 ms each. Beat 3
    // therefore stands at 6.0 s, whatever the lengths of the beats before it.
    QCOMPARE(hrv.beatInterval, 2000.0);
    QCOMPARE(hrv.beats.at(3).time, 6.0);
    QCOMPARE(hrv.beats.at(3).value.ibi, 2500.0);
    QCOMPARE(hrv.maxRate, 80.0);
    QCOMPARE(hrv.minRate, 24.0);
    QCOMPARE(hrv.rateSpan, 56.0);
    QCOMPARE(hrv.startTime, time_t(1000));
    QCOMPARE(hrv.endTime, time_t(1010));
}

void TstSessionData::noCountedBeats_data()
{
    QTest::addColumn<QVector<ibi_t>>("beats");
    QTest::newRow("none at all") << QVector<ibi_t>{};
    QTest::newRow("all removed or out of range")
        << QVector<ibi_t>{{800, ibi_t::kResampled, ibi_t::kUserRemoved},
                          {200, ibi_t::kResampled, ibi_t::kOutOfRange},
                          {900, ibi_t::kLive, ibi_t::kOutlier}};
}

void TstSessionData::noCountedBeats()
{
    QFETCH(QVector<ibi_t>, beats);
    SessionData::HRV hrv;
    hrv.setBeats(beats, 0, 60);
    QCOMPARE(hrv.minRate, 400.0);
    QCOMPARE(hrv.maxRate, 0.0);
    // The span is 0 here, not the -400 that subtracting the untouched limits would give.
    QCOMPARE(hrv.rateSpan, 0.0);
    QCOMPARE(hrv.beats.size(), beats.size());
}

void TstSessionData::scoreTiming_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("scores");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("offset");
    // Scores are 5 s apart and end with the session: 30 of them take 150 s, so the first is put
    // off by the remaining 30 s.
    QTest::newRow("3 min, 30 scores") << 180 << 30 << 5000.0 << 30000.0;
    // 30 scores at 5 s would need 150 s, so the step shrinks to 100000 / 30 ms and the offset is
    // 500 ms.
    QTest::newRow("100 s, 30 scores") << 100 << 30 << 100000.0 / 30 << 500.0;
    QTest::newRow("exactly filled") << 150 << 30 << 5000.0 << 500.0;
    QTest::newRow("no scores") << 60 << 0 << 5000.0 << 60000.0;
    QTest::newRow("10 min, 141 scores") << 600 << 141 << 600000.0 / 141 << 500.0;
    QTest::newRow("10 min, 1200 scores") << 600 << 1200 << 500.0 << 500.0;
}

void TstSessionData::scoreTiming()
{
    QFETCH(int, seconds);
    QFETCH(int, scores);
    QFETCH(double, step);
    QFETCH(double, offset);
    // The start is not 0, which shows that the timing depends on the session's length and not on
    // clock time.
    const SessionData::ScoreTiming timing = SessionData::scoreTiming(500, 500 + seconds, scores);
    QCOMPARE(timing.step, step);
    QCOMPARE(timing.offset, offset);
    QCOMPARE(timing.timeOf(2), (offset + 2 * step) / 1000.0);
}

using Steps = std::array<unsigned, 3>;
// The alias is needed because the comma in std::array<unsigned, 3> would split the macro's
// argument in two.
Q_DECLARE_METATYPE(Steps)

void TstSessionData::axisSteps_data()
{
    QTest::addColumn<int>("highest");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<int>("top");
    // The top is the highest score rounded up to a multiple of the first step: 37 with step 5
    // gives 40, and 201 with step 40 gives 240. The rows sit at the edges of the bands, where some
    // steps change at the round number (70, 160, 200) and others just past it (101, 131).
    QTest::newRow("none") << -1 << Steps{{1, 1, 1}} << 0;
    QTest::newRow("5") << 5 << Steps{{1, 1, 1}} << 5;
    QTest::newRow("6") << 6 << Steps{{1, 5, 5}} << 6;
    QTest::newRow("19") << 19 << Steps{{1, 5, 5}} << 19;
    QTest::newRow("20") << 20 << Steps{{5, 5, 10}} << 20;
    QTest::newRow("37") << 37 << Steps{{5, 5, 10}} << 40;
    QTest::newRow("50") << 50 << Steps{{5, 20, 20}} << 50;
    QTest::newRow("69") << 69 << Steps{{5, 20, 20}} << 70;
    QTest::newRow("70") << 70 << Steps{{10, 20, 20}} << 70;
    QTest::newRow("100") << 100 << Steps{{10, 20, 20}} << 100;
    QTest::newRow("101") << 101 << Steps{{10, 50, 20}} << 110;
    QTest::newRow("130") << 130 << Steps{{10, 50, 20}} << 130;
    QTest::newRow("131") << 131 << Steps{{20, 50, 20}} << 140;
    QTest::newRow("159") << 159 << Steps{{20, 50, 20}} << 160;
    QTest::newRow("160") << 160 << Steps{{20, 50, 40}} << 160;
    QTest::newRow("199") << 199 << Steps{{20, 50, 40}} << 200;
    QTest::newRow("200") << 200 << Steps{{40, 100, 40}} << 200;
    QTest::newRow("201") << 201 << Steps{{40, 100, 40}} << 240;
}

void TstSessionData::axisSteps()
{
    QFETCH(int, highest);
    QFETCH(Steps, steps);
    QFETCH(int, top);
    SessionData::ACCCUMSCORE accum;
    // The -1 and 0 must not affect the result. A highest of -1 means an empty list, which still
    // has to turn the default steps of 0 into 1.
    QVector<int> scores = {-1, 0};
    if (highest >= 0)
        scores.append(highest);
    if (highest < 0)
        scores = {};
    accum.setScores(scores, SessionData::scoreTiming(0, 600, scores.size()));
    QCOMPARE(accum.steps, steps);
    QCOMPARE(accum.maxScore, top);
}

void TstSessionData::accumulatedScores()
{
    SessionData::ACCCUMSCORE accum;
    // Three scores take 15 of the 180 seconds, so they stand at 165, 170 and 175 s. The -1 is kept
    // as a point.
    const auto timing = SessionData::scoreTiming(0, 180, 3);
    accum.setScores({-1, 4, 9}, timing);
    QCOMPARE(accum.points.size(), 3);
    QCOMPARE(accum.interval, 5000.0);
    QCOMPARE(accum.points.at(0).value, -1);
    QCOMPARE(accum.points.at(0).time, 165.0); // offset 165,000 ms
    QCOMPARE(accum.points.at(2).time, 175.0);
    QCOMPARE(accum.maxScore, 9);
}

void TstSessionData::beatOrderAndText()
{
    const ibi_t shortBeat(700, ibi_t::kAccepted, ibi_t::kOutOfRange);
    const ibi_t longBeat(900, ibi_t::kLive, ibi_t::kNoArtifact);
    QVERIFY(shortBeat < longBeat);
    QVERIFY(!(longBeat < shortBeat));
    // Beats are ordered by length alone; equal lengths with different flags are not less than each
    // other.
    QVERIFY(!(shortBeat < ibi_t(700, ibi_t::kLive, ibi_t::kNoArtifact)));
    QVector<ibi_t> beats = {longBeat, shortBeat};
    std::sort(beats.begin(), beats.end());
    QCOMPARE(beats.first().ibi, 700.0);

    KyTest::MessageCapture capture;
    // The message is sent when the temporary stream ends with this statement, so the capture has
    // to exist before it.
    qDebug() << longBeat << "next";
    QCOMPARE(capture.lines().size(), 1);
    QCOMPARE(capture.lines().first().text,
             "(IBI)" + QString::fromStdString(longBeat.toText()) + " next");
}

// Nothing here needs a window, so a core application is enough.
QTEST_GUILESS_MAIN(TstSessionData)
#include "tst_sessiondata.moc"
