// Loading a stored session from a real database file into the value the
// views draw: beat spacing and heart-rate range, the score time axis, the
// accumulated-score axis, short columns, the summary shares, the journal
// entry, rows that cannot be read, and sample columns too large for any
// session.

#include "dialogresponder.h"
#include "documentcontroller.h"
#include "journalrecord.h"
#include "primarytable.h"
#include "sessiondata.h"
#include "sessionloader.h"
#include "storedsessionfixture.h"
#include "testenvironment.h"

#include <QProcess>
#include <QtTest>

#include <functional>

using Merivo::ibi_t;
using Fill = std::function<void(Session &)>;
Q_DECLARE_METATYPE(Fill)

namespace {

// Turns pairs of interval in milliseconds and mark into resampled beats, the type that beats read
// from the database have.
QVector<ibi_t> beatsOf(std::initializer_list<std::pair<double, int>> values)
{
    QVector<ibi_t> beats;
    for (const auto &[interval, mark] : values)
        beats << ibi_t(interval, ibi_t::kResampled, mark);
    return beats;
}

} // namespace

// Most cases store a session in a file of their own and read it back through a new controller.
// Where the database would only slow things down or could not hold the input, SessionLoader is
// called directly on values in memory.
class TstSessionLoader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void beatSpacing();
    void scoreAxis_data();
    void scoreAxis();
    void firstScoreForEveryCount();
    void rateRange_data();
    void rateRange();
    void filter_data();
    void filter();
    void axisBounds_data();
    void axisBounds();
    void maxScore_data();
    void maxScore();
    void shortColumns();
    void summaryFigures();
    void journal();
    void unreadableRow_data();
    void unreadableRow();
    void oversizedColumns_data();
    void oversizedColumns();

private:
    // Stores one session and loads it through a controller opened afterwards,
    // so that the summary cache knows it.
    SessionData load(const Fill &fill, bool filter = false);

    // Holds the database files of the whole run; the tests share the directory but use different
    // file names.
    KyTest::ScratchDir m_dir;
    // Counts the numbered files. load() and oversizedColumns() both raise it first, so names such
    // as s1.kydb or large9.kydb are not used twice.
    int m_files = 0;
};

// Writes the session with the changes made by fill, then reads it back. Data rows call this
// repeatedly, and a new file for each call keeps them independent.
SessionData TstSessionLoader::load(const Fill &fill, bool filter)
{
    const QString path = m_dir.filePath(QStringLiteral("s%1.kydb").arg(++m_files));
    const SessionId id = KyTest::storeSession(path, fill);
    SessionData data;
    // The QVERIFY macros cannot be used in a function that returns a value. A warning and default
    // data are returned instead, and the comparisons in the calling test then fail.
    if (id.isNull()) {
        qWarning("the fixture session was not stored");
        return data;
    }
    DocumentController reader(path, nullptr);
    reader.setupSessionData(id, data, filter);
    return data;
}

// Qt Test runs this first and skips the tests if it fails, so nothing is stored unless the home
// directory is isolated and the scratch directory exists.
void TstSessionLoader::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    QVERIFY(m_dir.isValid());
}

void TstSessionLoader::beatSpacing()
{
    const SessionData data = load([](Session &s) {
        KyTest::fillSession(s, {600, 1200, 120, 0, false, 1700000000});
    });
    QCOMPARE(data.hrv.beatInterval, 500.0);
    QCOMPARE(data.hrv.beats.size(), 1200);
    for (int j : {0, 1, 2, 777, 1199})
        QCOMPARE(data.hrv.beats.at(j).time, j * 0.5);
    QCOMPARE(data.hrv.startTime, time_t(1700000000));
    // Start plus the session length: 1700000000 + 600.
    QCOMPARE(data.hrv.endTime, time_t(1700000600));
    QCOMPARE(data.challengeLevel, 2);
}

// The normal spacing is 5 s. 120 scores fill the 600 s exactly; 130 would need 650 s, so they are
// squeezed to 600 / 130 s, about 4615 ms.
void TstSessionLoader::scoreAxis_data()
{
    QTest::addColumn<int>("scores");
    QTest::addColumn<double>("interval");
    QTest::newRow("120 scores keep 5 s") << 120 << 5000.0;
    QTest::newRow("130 scores share the span") << 130 << 600.0 / 130 * 1000;
}

void TstSessionLoader::scoreAxis()
{
    QFETCH(int, scores);
    QFETCH(double, interval);
    const SessionData data = load([scores](Session &s) {
        KyTest::fillSession(s, {600, 1200, scores, 0, false});
    });
    QCOMPARE(data.accumScore.interval, interval);
    QCOMPARE(data.score.points.size(), scores);
    // Every score series lies on the one axis: 0.5 s, then one interval on.
    for (const QList<KyPoint<double>> *series :
         {&data.ratios, &data.coherenceScores, &data.achievement}) {
        QCOMPARE(series->size(), scores);
        QCOMPARE(series->at(0).time, 0.5);
        QCOMPARE(series->at(1).time, 0.5 + interval / 1000);
    }
    QCOMPARE(data.score.points.at(0).time, 0.5);
    QCOMPARE(data.accumScore.points.at(1).time, 0.5 + interval / 1000);
    // With 120 scores the last point lies at 0.5 + 119 * 5 = 595.5 s, still inside the session.
    QCOMPARE(data.accumScore.points.last().time, (0.5 + (scores - 1) * interval / 1000));
}

// Tries the 1080 counts from 121 to 1200, in which 5 s per score no longer fits into 600 s. The
// session is built in memory and given straight to the loader, since storing so many files would
// take far longer.
void TstSessionLoader::firstScoreForEveryCount()
{
    // Rounding of the shortened interval must never put the first score at 0.
    Session s;
    for (int count = 121; count <= 1200; ++count) {
        // The same object serves for all counts, so it is reset before its columns are filled
        // again.
        s.reset();
        s.ibiStartTime = 1000;
        s.ibiEndTime = 1600;
        s.zoneScore = QByteArray(count, '\1');
        s.accumZoneScore = QVector<short>(count, 3);
        SessionData data;
        SessionLoader::load(s, data, false);
        // An exact comparison, with 17 digits printed on failure, so that even the smallest
        // rounding difference is caught and can be seen. QCOMPARE would tolerate it for doubles.
        if (data.score.points.first().time != 0.5)
            QFAIL(qPrintable(QStringLiteral("%1 scores: first at %2 s")
                                 .arg(count)
                                 .arg(data.score.points.first().time, 0, 'g', 17)));
    }
}

// Rates are 60000 / interval: 800 ms gives 75 and 750 ms gives 80. The 0-ms beat lowers the
// minimum rate to 0 but leaves the lower axis bound at 70, because rate range and axis are worked
// out separately.
void TstSessionLoader::rateRange_data()
{
    QTest::addColumn<QVector<ibi_t>>("beats");
    QTest::addColumn<double>("maxRate");
    QTest::addColumn<double>("minRate");
    QTest::addColumn<int>("axisHigh");
    QTest::addColumn<int>("axisLow");
    // A stored mark -1 is clean but does not reach the range calculator.
    QTest::newRow("clean 0-ms beat")
        << beatsOf({{800, 0}, {0, -1}, {750, 0}}) << 80.0 << 0.0 << 80 << 70;
    // 300 ms fails the range rule on loading; 1500 ms is marked an outlier.
    QTest::newRow("unclean beats move nothing")
        << beatsOf({{800, 0}, {300, 0}, {1500, 2}, {750, 0}, {400, 3}}) << 80.0 << 75.0 << 80 << 70;
    // With nothing to count, the starting values remain: a maximum of 0 below a minimum of 400,
    // and axis bounds of 20 and 200.
    QTest::newRow("no clean beat")
        << beatsOf({{300, 0}, {2500, 0}, {900, 3}}) << 0.0 << 400.0 << 20 << 200;
}

void TstSessionLoader::rateRange()
{
    QFETCH(QVector<ibi_t>, beats);
    QFETCH(double, maxRate);
    QFETCH(double, minRate);
    QFETCH(int, axisHigh);
    QFETCH(int, axisLow);
    const SessionData data = load([&beats](Session &s) {
        s.sampledIbi = beats;
        // Makes the session as many seconds long as it has beats, so the beats lie one second
        // apart.
        s.ibiEndTime = s.ibiStartTime + beats.size();
    });
    // Beats that do not count for the range are still loaded and keep their place in the list.
    QCOMPARE(data.hrv.beats.size(), beats.size());
    QCOMPARE(data.hrv.maxRate, maxRate);
    QCOMPARE(data.hrv.minRate, minRate);
    // The span is held at 0 when no beat counted; maximum minus minimum would be -400 there.
    QCOMPARE(data.hrv.rateSpan, maxRate > minRate ? maxRate - minRate : 0.0);
    QCOMPARE(data.hrv.axisHigh, axisHigh);
    QCOMPARE(data.hrv.axisLow, axisLow);
    // Unlike the rate span, this one is not held at 0: without a clean beat it is 20 - 200 = -180.
    QCOMPARE(data.hrv.axisSpan, axisHigh - axisLow);
}

// The second beat of 500 ms follows one of 1000 ms. Where the filter applies, the expected value
// is their mean, 750; otherwise the beat stays at 500. An accepted beat is smoothed even with mark
// 1 or 2, but mark 3 excludes it whatever its type.
void TstSessionLoader::filter_data()
{
    // Stored beats always come back resampled; an accepted beat reaches the
    // loader only from a record held in memory.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mark");
    QTest::addColumn<double>("second");
    QTest::newRow("clean") << int(ibi_t::kResampled) << 0 << 750.0;
    QTest::newRow("accepted, out of range") << int(ibi_t::kAccepted) << 1 << 750.0;
    QTest::newRow("accepted outlier") << int(ibi_t::kAccepted) << 2 << 750.0;
    QTest::newRow("outlier") << int(ibi_t::kResampled) << 2 << 500.0;
    QTest::newRow("removed, though accepted") << int(ibi_t::kAccepted) << 3 << 500.0;
}

void TstSessionLoader::filter()
{
    QFETCH(int, type);
    QFETCH(int, mark);
    QFETCH(double, second);
    const QVector<ibi_t> beats{ibi_t(1000, ibi_t::kResampled, 0), ibi_t(500, type, mark)};
    SessionData data;
    // loadBeats() is called without the rest of the loading, so the spacing of the beats has to be
    // set by hand.
    data.hrv.beatInterval = 1000;
    SessionLoader::loadBeats(beats, data, true);
    // The first beat has no predecessor to be averaged with and keeps its value.
    QCOMPARE(data.hrv.beats.at(0).value.ibi, 1000.0);
    QCOMPARE(data.hrv.beats.at(1).value.ibi, second);

    // The same beats without the filter: the interval must come through unchanged in each data
    // row.
    SessionData plain;
    plain.hrv.beatInterval = 1000;
    SessionLoader::loadBeats(beats, plain, false);
    QCOMPARE(plain.hrv.beats.at(1).value.ibi, 500.0);
}

// The two bounds treat fractions differently. The upper one ignores a small excess, so 80.05 stays
// at 80 while 80.5 goes up to 90. The lower one always goes down to the ten below, so 59.99 gives
// 50 and not 60.
void TstSessionLoader::axisBounds_data()
{
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("low");
    QTest::addColumn<int>("axisHigh");
    QTest::addColumn<int>("axisLow");
    QTest::newRow("just above a multiple") << 80.05 << 67.9 << 80 << 60;
    QTest::newRow("half above") << 80.5 << 60.0 << 90 << 60;
    QTest::newRow("just below") << 79.95 << 59.99 << 80 << 50;
    // The starting values are multiples of ten already and pass through unchanged, with the upper
    // bound below the lower one.
    QTest::newRow("nothing counted") << 20.0 << 200.0 << 20 << 200;
}

void TstSessionLoader::axisBounds()
{
    QFETCH(double, high);
    QFETCH(double, low);
    QFETCH(int, axisHigh);
    QFETCH(int, axisLow);
    SessionData::HRV hrv;
    SessionLoader::setAxisBounds(hrv, high, low);
    QCOMPARE(hrv.axisHigh, axisHigh);
    QCOMPARE(hrv.axisLow, axisLow);
    QCOMPARE(hrv.axisSpan, axisHigh - axisLow);
}

// Up to 20 the axis ends at the highest score itself. Above that it is rounded up, and the step
// grows with the score: 21 gives 25, 199 gives 200, and 201 already gives 240.
void TstSessionLoader::maxScore_data()
{
    QTest::addColumn<int>("highest");
    QTest::addColumn<int>("maxScore");
    const int rows[][2] = {{0, 0},   {5, 5},     {6, 6},     {20, 20},
                           {21, 25}, {199, 200}, {200, 200}, {201, 240}};
    for (const auto &row : rows)
        QTest::addRow("highest %d", row[0]) << row[0] << row[1];
}

void TstSessionLoader::maxScore()
{
    QFETCH(int, highest);
    QFETCH(int, maxScore);
    const SessionData data = load([highest](Session &s) {
        // -1 marks a score without a value and never counts.
        s.accumZoneScore = {short(highest / 2), short(highest), -1};
        s.zoneScore = QByteArray(3, '\1');
        s.entrainmentParameter = {1, 1, 1};
    });
    QCOMPARE(data.accumScore.maxScore, maxScore);
    // The steps of the loaded session must be those that axisFor() gives for the raw highest
    // score, not for the rounded end of the axis.
    const SessionData::ACCCUMSCORE::Axis axis = SessionData::ACCCUMSCORE::axisFor(highest);
    QCOMPARE(data.accumScore.steps, axis.steps);
}

// Gives the three score columns different lengths, 5, 3 and 4, and checks how far each series
// reaches. The zone scores set the length of the score and ratio series.
void TstSessionLoader::shortColumns()
{
    const SessionData data = load([](Session &s) {
        // fromHex skips the space, leaving five bytes. Scores are signed, so ff is read as -1.
        s.zoneScore = QByteArray::fromHex("ff000102 01");
        s.entrainmentParameter = {0.5f, 1.5f, 2.5f};
        s.accumZoneScore = {0, 1, 3, 5};
    });
    QCOMPARE(data.score.points.size(), 5);
    QCOMPARE(data.score.points.at(0).value, -1);
    QCOMPARE(data.score.points.at(3).value, 2);
    QCOMPARE(data.ratios.size(), 5);
    QCOMPARE(data.ratios.at(1).value, 1.5);
    // Ratios missing at the end are filled up with 0.1, so that the series is as long as the
    // scores.
    QCOMPARE(data.ratios.at(3).value, 0.1);
    QCOMPARE(data.ratios.at(4).value, 0.1);
    // These two series are not filled up: they end with the three stored ratios.
    QCOMPARE(data.coherenceScores.size(), 3);
    QCOMPARE(data.achievement.size(), 3);
    float sum = 0;
    for (int j = 0; j < 3; ++j) {
        // The score of a ratio is ln(1 + ratio), and achievement is the running sum: 0.5 gives
        // about 0.405, 1.5 adds 0.916 for 1.322. Both are kept as float here, since a sum in
        // double would differ in the last digits from the expected values.
        const float score = float(std::log(1.0 + data.ratios.at(j).value));
        sum += score;
        QCOMPARE(data.coherenceScores.at(j).value, double(score));
        QCOMPARE(data.achievement.at(j).value, double(sum));
    }
    // The accumulated column ends after four entries: no fifth point.
    QCOMPARE(data.accumScore.points.size(), 4);
    QCOMPARE(data.accumScore.points.last().value, 5);
    QCOMPARE(data.accumScore.points.last().time, data.score.points.at(3).time);
}

void TstSessionLoader::summaryFigures()
{
    const SessionData data = load([](Session &s) {
        s.pctMedium = 33.4f;
        s.pctHigh = 33.4f;
        s.tags = {{12.5, QStringLiteral("Calm"), QStringLiteral("slow breaths")}};
    });
    // The low share is what the rounded shares leave of 100: 33.4 is rounded to 33 twice, and 100
    // - 66 = 34. Rounding 100 - 66.8 = 33.2 would give 33, and the three would add up to 99.
    QCOMPARE(data.score.pctLow, 34);
    QCOMPARE(data.score.pctMedium, 33);
    QCOMPARE(data.score.pctHigh, 33);
    QCOMPARE(data.hrv.duration, 600.0);
    QCOMPARE(data.hrv.avgRate, 75);
    QCOMPARE(data.hrv.tags.size(), 1);
    QCOMPARE(data.hrv.tags.at(0).title, QStringLiteral("Calm"));

    // Without sampled beats the figures and tags keep their defaults.
    const SessionData empty = load([](Session &s) {
        s.sampledIbi.clear();
        s.pctMedium = 33.4f;
        s.tags = {{12.5, QStringLiteral("Calm"), QString()}};
    });
    QCOMPARE(empty.hrv.beatInterval, 0.0);
    QCOMPARE(empty.score.pctLow, 0);
    QCOMPARE(empty.score.pctMedium, 0);
    QCOMPARE(empty.hrv.duration, 0.0);
    QVERIFY(empty.hrv.tags.isEmpty());
    // The starting value of the minimum search, which remains when there are no beats.
    QCOMPARE(empty.hrv.minRate, 400.0);
}

// Two sessions go into one file and only the second gets an entry, so the first shows that an
// entry is found by its session and not just by being in the table.
void TstSessionLoader::journal()
{
    const QString path = m_dir.filePath(QStringLiteral("journal.kydb"));
    const SessionId without = KyTest::storeSession(path, [](Session &) {});
    UserId user;
    // The fill callback also serves to pick up the id of the fixture's user, which the journal
    // record needs.
    const SessionId with = KyTest::storeSession(path, [&user](Session &s) { user = s.userId; });
    DocumentController controller(path, nullptr);
    const JournalRecord entry(JournalId(QUuid::createUuid()), with, user, 1700000100, 1700000200,
                              QStringLiteral("Peaceful"), QStringLiteral("Felt calm."));
    QVERIFY(entry.updateDatabase(*controller.database(), true));

    SessionData none;
    controller.setupSessionData(without, none, false);
    // A session without an entry gives a null journal id, not an error.
    QVERIFY(none.journal.journalId.isNull());
    QVERIFY(none.journal.content.isEmpty());

    SessionData found;
    controller.setupSessionData(with, found, false);
    QCOMPARE(found.journal.journalId, entry.journalId);
    QCOMPARE(found.journal.sessionId, with);
    QCOMPARE(found.journal.sessionId.kind(), SessionId::StoredSession);
    QCOMPARE(found.journal.userId, user);
    QCOMPARE(found.journal.dateCreated, qint64(1700000100));
    QCOMPARE(found.journal.lastModified, qint64(1700000200));
    QCOMPARE(found.journal.mood, QStringLiteral("Peaceful"));
    QCOMPARE(found.journal.content, QStringLiteral("Felt calm."));
}

void TstSessionLoader::unreadableRow_data()
{
    QTest::addColumn<QString>("row");
    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("deleted") << QStringLiteral("deleted");
    QTest::newRow("not valid") << QStringLiteral("invalid");
}

// Loads an id whose row is absent, deleted or not valid, and expects the same untouched default
// data in the three cases.
void TstSessionLoader::unreadableRow()
{
    QFETCH(QString, row);
    const QString path = m_dir.filePath(row + QStringLiteral(".kydb"));
    const SessionId readable = KyTest::storeSession(path, [](Session &) {});
    SessionId id = KyTest::storeSession(path, [&row](Session &s) {
        if (row == QLatin1String("invalid"))
            s.validStatus = -1;
    });
    DocumentController controller(path, nullptr);
    // Deleted through the controller that does the reading, after it has opened the file, so the
    // row disappears while the controller is in use.
    if (row == QLatin1String("deleted"))
        controller.primaryTable()->deleteSession(id);
    if (row == QLatin1String("missing"))
        id = SessionId::create();

    // The table last held another session: nothing of it may show through.
    SessionData before;
    controller.setupSessionData(readable, before, false);
    // Proves that the table really held a full session before the unreadable one is asked for;
    // otherwise the empty result below would mean little.
    QCOMPARE(before.hrv.beats.size(), 1200);

    SessionData data;
    controller.setupSessionData(id, data, false);
    QVERIFY(data.hrv.beats.isEmpty());
    QVERIFY(data.score.points.isEmpty());
    QVERIFY(data.accumScore.points.isEmpty());
    QVERIFY(data.ratios.isEmpty());
    QVERIFY(data.spectra.isEmpty());
    QVERIFY(!data.hasPulse);
    QCOMPARE(data.hrv.startTime, time_t(0));
    QCOMPARE(data.accumScore.endTime, qint64(0));
    QCOMPARE(data.hrv.beatInterval, 0.0);
    // The default level. Stored fixture sessions have 2, so a value left over from the session
    // loaded before would show.
    QCOMPARE(data.challengeLevel, 1);
    QCOMPARE(data.device.devDescr, QStringLiteral("Unknown"));
    QCOMPARE(data.accumScore.maxScore, 0);
    // The steps default to 1 rather than 0 even though there is no score.
    QCOMPARE(data.accumScore.steps, (std::array<unsigned, 3>{{1, 1, 1}}));
    QVERIFY(data.journal.journalId.isNull());
}

// The limits in bytes: beats 2 * 2 * 43200 + 65536 = 238336, ratios 2 * 4 * 43200 + 65536 =
// 411136, pulse 400 * 2 * 43200 + 65536 = 34625536. The refused beat and ratio rows are one value
// larger, 2 and 4 bytes; the pulse row lies exactly on its limit and must load.
void TstSessionLoader::oversizedColumns_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<bool>("refused");
    // Twelve hours of the sensor's pulse wave, and of beats on their grid,
    // with 64 KiB to spare, is the most a session may hold.
    QTest::newRow("crafted beats and pulse")
        << QStringLiteral("Pulse = zeroblob(600000000), SampledIBI = zeroblob(100000000)") << true;
    QTest::newRow("beats past the bound")
        << QStringLiteral("SampledIBI = zeroblob(%1)").arg(2 * 2 * 43200 + 65536 + 2) << true;
    QTest::newRow("ratios past the bound")
        << QStringLiteral("EntrainmentParameter = zeroblob(%1)").arg(2 * 4 * 43200 + 65536 + 4)
        << true;
    QTest::newRow("pulse at the bound")
        << QStringLiteral("Pulse = zeroblob(%1)").arg(400 * 2 * 43200 + 65536) << false;
}

void TstSessionLoader::oversizedColumns()
{
    QFETCH(QString, columns);
    QFETCH(bool, refused);
    const QString path = m_dir.filePath(QStringLiteral("large%1.kydb").arg(++m_files));
    const SessionId id = KyTest::storeSession(path, [](Session &) {});
    QVERIFY(!id.isNull());
    // Made by another process, so that only the reading counts here.
    QProcess tool;
    tool.start(QStringLiteral("sqlite3"),
               {path, QStringLiteral("UPDATE Session SET %1 WHERE SessionUuid = '%2';")
                          .arg(columns, id.toString())});
    // The largest row makes the tool write 700 million bytes, hence the generous two minutes.
    QVERIFY(tool.waitForFinished(120000));
    QCOMPARE(tool.exitCode(), 0);

    KyTest::DialogResponder responder;
    // An answer is queued only where a message is expected. In the accepted case seen() must stay
    // empty.
    if (refused)
        responder.answer(QMessageBox::Ok);
    DocumentController reader(path, nullptr);
    // One oversized row must not keep the database from opening; just that session is refused.
    QVERIFY(reader.isOpen());
    SessionData data;
    reader.setupSessionData(id, data, false);
    if (refused) {
        QVERIFY(data.hrv.beats.isEmpty());
        QVERIFY(!data.hasPulse);
        QCOMPARE(data.hrv.startTime, time_t(0));
        QCOMPARE(responder.seen().size(), 1);
        // The message has to name the session, so that the user can tell which one was refused.
        QVERIFY2(responder.seen().at(0).text.contains(id.toString()),
                 qPrintable(responder.seen().at(0).text));
    } else {
        // Only the pulse column was replaced, so the 1200 beats of the fixture are still there.
        QCOMPARE(data.hrv.beats.size(), 1200);
        QVERIFY(data.hasPulse);
        QVERIFY(responder.seen().isEmpty());
    }
    // The peak belongs to the process and never falls, so it also includes the tests run before.
    // The limit is 500 MiB, or 512000 KiB; holding the crafted columns in memory would take about
    // 683600 KiB and exceed it.
    const qint64 peak = KyTest::peakResidentKib();
    QVERIFY(peak > 0);
    qInfo("peak resident size %lld KiB", peak);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer's shadow memory and quarantine add to every peak.
    QVERIFY2(peak < 500 * 1024, qPrintable(QStringLiteral("peak %1 KiB").arg(peak)));
#endif
}

// Supplies main() and the application object; the moc include after it belongs to the class with
// Q_OBJECT in this source file.
QTEST_MAIN(TstSessionLoader)
#include "tst_sessionloader.moc"
