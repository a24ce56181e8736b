// The check of stored sessions against themselves: one faulty session per
// case, with the exact line it must give (or the line it must not give),
// and the detection of a sensor taken off.

#include "primarytable.h"
#include "sqlitefile.h"
#include "testenvironment.h"
#include "testsuite.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextEdit>
#include <QtEndian>
#include <QtTest>

#include <functional>

namespace {

// 2020-06-01 00:00 UTC: well after the dates that switch checks off.
constexpr int kStart = 1590969600;

// Packs values into two bytes each, low byte first: 800 becomes 20 03 in hex. Values must fit a
// signed 16-bit number.
QByteArray shorts(const QVector<int> &values)
{
    QByteArray bytes(values.size() * 2, '\0');
    for (int i = 0; i < values.size(); ++i)
        qToLittleEndian<qint16>(qint16(values.at(i)), bytes.data() + 2 * i);
    return bytes;
}

QVector<int> repeated(int value, int count)
{
    return QVector<int>(count, value);
}

// Resampled beats without any repeated value: 800 and 810 in turn.
QVector<int> alternating(int count)
{
    QVector<int> values;
    // Neighbours always differ, so the series cannot be mistaken for a removed sensor. At 500 ms
    // per value, count / 2 is its length in seconds: 1214 values last 607 s.
    for (int i = 0; i < count; ++i)
        values.append(i % 2 ? 810 : 800);
    return values;
}

// One stored session whose parts agree: 600 s of live beats, resampled
// beats and times, and 31 score records with levels 10, 14 and 7.
struct Row
{
    QString id = QStringLiteral("s-1");
    // 750 live beats of 800 ms and 1200 resampled slots of 500 ms both give 600 s. A test that
    // changes one field thereby breaks one agreement at a known point.
    QVector<int> live = repeated(800, 750);
    QVector<int> sampled = alternating(1200);
    int interval = 500;
    int beatStart = kStart;
    int beatEnd = kStart + 600;
    int scoreStart = kStart;
    int scoreEnd = kStart + 600;
    int pulseStart = kStart;
    int pulseEnd = kStart + 600;
    QVector<int> levels = QVector<int>(10, 0) + QVector<int>(14, 1) + QVector<int>(7, 2);
    int epCount = 31;
    float pctMedium = 45.16f;
    float pctHigh = 22.58f;
};

using Change = std::function<void(Row &)>;

} // namespace

// The macro has to stand in the global namespace, hence the break in the unnamed one. It lets a
// function travel through a test table, from addColumn to QFETCH.
Q_DECLARE_METATYPE(Change)

namespace {

// Each level takes one byte, so -1 becomes 0xFF, and each score record four zero bytes.
// Placeholders are filled by position, so the values must keep the order of the columns. On
// failure the error is logged and false returned for the caller's QVERIFY.
bool insert(QSqlDatabase &db, const Row &row)
{
    QByteArray levels;
    for (const int level : row.levels)
        levels.append(char(level));
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "insert into Session (SessionUuid, LiveIBI, SampledIBI, IBIIntervalTime, ZoneScore, "
        "EntrainmentParameter, ZoneEPStartTime, ZoneEPEndTime, IBIStartTime, IBIEndTime, "
        "PulseStartTime, PulseEndTime, PctMedium, PctHigh) "
        "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const QVariant &value :
         {QVariant(row.id), QVariant(shorts(row.live)), QVariant(shorts(row.sampled)),
          QVariant(row.interval), QVariant(levels), QVariant(QByteArray(row.epCount * 4, '\0')),
          QVariant(row.scoreStart), QVariant(row.scoreEnd), QVariant(row.beatStart),
          QVariant(row.beatEnd), QVariant(row.pulseStart), QVariant(row.pulseEnd),
          QVariant(row.pctMedium), QVariant(row.pctHigh)})
        query.addBindValue(value);
    if (!query.exec()) {
        qWarning() << query.lastError().text();
        return false;
    }
    return true;
}

// Rebuilds the session's part of a log line. The seconds come from the beat times and not from the
// live beats, so a row that moves those times needs the summary of an equally changed Row. The id
// is not escaped, so this suits only ids without markup.
QString summary(const Row &row)
{
    return QStringLiteral(" [ID:") + row.id + QLatin1Char(' ') +
           QString::number(row.beatEnd - row.beatStart) + QStringLiteral(" secs ") +
           QDateTime::fromSecsSinceEpoch(row.beatStart).toString() + QLatin1Char(']');
}

QString error(const QString &text)
{
    return Testsuite::errFont + QStringLiteral("<br>") + text + Testsuite::normalFont;
}

QString info(const QString &text)
{
    return Testsuite::infoFont + QStringLiteral("<br>") + text + Testsuite::normalFont;
}

// A database file with one Session table in a scratch folder, and the
// runner on its connection.
class CheckedDatabase
{
public:
    // The folder must exist before open(), as SQLite creates a file but no directories. The path
    // doubles as the connection name, which keeps the connections of different scratch folders
    // apart. It is built from dir, so dir has to stay declared before it.
    CheckedDatabase()
        : path(dir.filePath(QStringLiteral("Kyrona/kyrona.kydb")))
    {
        QDir().mkpath(dir.filePath(QStringLiteral("Kyrona")));
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery(db).exec(PrimaryTable::createTableStatement());
    }
    // The runner was made on this connection and goes first. removeDatabase() expects that no
    // QSqlDatabase copy is still in use, so the member is emptied before the call.
    ~CheckedDatabase()
    {
        delete runner;
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(path);
    }
    // The log after the set-up lines; the check's own lines follow.
    QString check()
    {
        // The runner is made at the first call, so tests may use its logView() only after check().
        // Text from before the recorded length is cut off, including the lines of earlier calls.
        if (!runner)
            runner = new Testsuite(nullptr, db);
        const int before = runner->testLog().size();
        runner->databaseConsistency();
        return runner->testLog().mid(before);
    }

    KyTest::ScratchDir dir;
    QString path;
    QSqlDatabase db;
    Testsuite *runner = nullptr;
};

} // namespace

// Most tests spoil a sound Row, insert it into a fresh CheckedDatabase, run check() and search the
// log. soundSessionPasses() is their base: only because an unchanged Row gives an empty log can a
// line be put down to the change. sensorRemoved() needs no database and calls the detection
// directly.
class TestConsistency : public QObject
{
    Q_OBJECT
private slots:
    // The check writes a debug line per resampled beat.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }
    void soundSessionPasses();
    void faultySession_data();
    void faultySession();
    void summaryIsShownAsText();
    void fileIsLeftAlone();
    void oversizedSessionIsNamed_data();
    void oversizedSessionIsNamed();
    void sensorRemoved_data();
    void sensorRemoved();
};

void TestConsistency::soundSessionPasses()
{
    CheckedDatabase data;
    QVERIFY(insert(data.db, Row()));
    QCOMPARE(data.check(), QString());
}

void TestConsistency::faultySession_data()
{
    QTest::addColumn<Change>("change");
    // The line the check must give, or must not give.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("given");

    // Only the id and the beat times enter the summary, so this one fits the rows that leave those
    // alone.
    const Row row;
    const QString sampledError =
        QStringLiteral(" Sampled Duration and Live Duration diff not within spec: ");
    const QString beatError =
        QStringLiteral(" IBI Duration and Live Duration diff not within spec: ");

    // Live 600 s against sampled seconds; the limit is 600000 / 100000 + 1 = 7,
    // and short of the live beats also the first two and the last live beat
    // and a 500 ms slot, rounded up: 3 s more.
    QTest::newRow("sampled 607 passes")
        << Change([](Row &r) { r.sampled = alternating(1214); }) << sampledError << false;
    QTest::newRow("sampled 608 fails")
        << Change([](Row &r) { r.sampled = alternating(1216); })
        << error(summary(row) + sampledError + QStringLiteral("608!=600")) << true;
    QTest::newRow("sampled 590 passes")
        << Change([](Row &r) { r.sampled = alternating(1180); }) << sampledError << false;
    // Short of the live beats the limit is 7 + 3 = 10 s, the 3 s being 3 * 800 + 500 = 2900 ms
    // rounded up. So 590 s, 10 short, passes and 589 s, 11 short, fails.
    QTest::newRow("sampled 589 fails")
        << Change([](Row &r) { r.sampled = alternating(1178); })
        << error(summary(row) + sampledError + QStringLiteral("589!=600")) << true;
    // Live beats are 3 * 1900 + 743 * 800 = 600100 ms, so 600 s, and 1176 slots are 588 s, 12
    // short. The long beats raise the allowance to 3 * 1900 + 500 = 6200 ms, rounded up to 7 s,
    // and 7 + 7 = 14 lets it pass.
    QTest::newRow("long first and last beats allow more") << Change([](Row &r) {
        r.live = QVector<int>{1900, 1900} + repeated(800, 743) + QVector<int>{1900};
        r.sampled = alternating(1176);
    }) << sampledError << false;
    // The cap concerns the allowance; the live duration keeps the full beat: 30000 + 712 * 800 =
    // 599600 ms, shown as 599. 1174 slots give 587, 12 short. The limit is 599600 / 100000 + 1 =
    // 6, the allowance 2000 + 800 + 800 + 500 = 4100 ms, rounded up to 5 s, and 11 is too little.
    // With 30 s uncapped the row would pass.
    QTest::newRow("an artifact counts as 2000 ms") << Change([](Row &r) {
        r.live = QVector<int>{30000} + repeated(800, 712);
        r.sampled = alternating(1174);
    }) << error(summary(row) + sampledError + QStringLiteral("587!=599"))
                                                   << true;
    // Again 1216 slots, 8 s too many, but the six equal values count as a removed sensor, so the
    // difference is logged as information and not as an error.
    QTest::newRow("sampled 608 with the sensor off")
        << Change([](Row &r) { r.sampled = alternating(1210) + repeated(900, 6); })
        << info(summary(row) + QStringLiteral(" Sensor removed for 8 seconds.")) << true;
    QTest::newRow("a 0 interval is 500 ms") << Change([](Row &r) {
        r.interval = 0;
        r.sampled = alternating(1216);
    }) << error(summary(row) + sampledError + QStringLiteral("608!=600"))
                                            << true;
    // 608 resampled seconds against 60 live ones would fail by far, so the absent line shows that
    // the test is left out. The fragment is common to the sampled and the beat-time message, so
    // both must be missing.
    QTest::newRow("live beats under 61 s: no test") << Change([](Row &r) {
        r.live = repeated(1000, 60);
        r.sampled = alternating(1216);
    }) << QStringLiteral("diff not within spec") << false;
    QTest::newRow("dated 2010-01-10: no test") << Change([](Row &r) {
        // All six times move together, so that the session differs from a failing one only in its
        // date.
        const int day = 1263081600; // 2010-01-10
        r.scoreStart = r.beatStart = r.pulseStart = day;
        r.scoreEnd = r.beatEnd = r.pulseEnd = day + 600;
        r.sampled = alternating(1216);
    }) << QStringLiteral("diff not within spec")
                                               << false;

    // Beat times 700 s against 600 s of live beats: limit 700 / 100 + 1 = 8.
    Row longer;
    longer.beatEnd = kStart + 700;
    QTest::newRow("beat duration differs")
        << Change([](Row &r) { r.beatEnd = kStart + 700; })
        << error(summary(longer) + beatError + QStringLiteral("700!=600")) << true;
    QTest::newRow("beat duration 607 passes")
        << Change([](Row &r) { r.beatEnd = kStart + 607; }) << beatError << false;
    // Short of the live beats: 591 / 100 + 1 = 6 s and the 3 s of the
    // resampling.
    QTest::newRow("beat duration 591 passes")
        << Change([](Row &r) { r.beatStart = kStart + 9; }) << beatError << false;
    Row shorter;
    shorter.beatStart = kStart + 10;
    // The limit is 590 / 100 + 1 = 6 and the 3 s make it 9, one less than the 10 s missing.
    QTest::newRow("beat duration 590 fails")
        << Change([](Row &r) { r.beatStart = kStart + 10; })
        << error(summary(shorter) + beatError + QStringLiteral("590!=600")) << true;
    QTest::newRow("no beat-duration test with the sensor off") << Change([](Row &r) {
        r.beatEnd = kStart + 700;
        r.sampled = alternating(1210) + repeated(900, 6);
    }) << beatError << false;

    // Pulse 1000 s against the score duration: limit 1000 / 200 + 5 = 10, and
    // short of the pulse also the 20 s before the first score, the 5 s
    // between two scores and the 3 s of the resampling.
    const auto scores = [](int seconds) {
        // The seconds are captured by value because the change runs after this lambda has
        // returned. Live beats, 1250 * 800 ms, and resampled beats, 2000 * 500 ms, are stretched
        // to 1000 s with the pulse, so that only the score times are out of step.
        return Change([seconds](Row &r) {
            r.pulseEnd = r.beatEnd = kStart + 1000;
            r.live = repeated(800, 1250);
            r.sampled = alternating(2000);
            r.scoreEnd = kStart + seconds;
        });
    };
    const QString durations = QStringLiteral("Error: pulse duration &lt; score duration:");
    // Short of the pulse 10 + 20 + 5 + 3 = 38 s are allowed, so 962 passes and 961 fails. Beyond
    // it there are only the 10 s, so 1010 passes and 1011 fails.
    QTest::newRow("scores 962 s pass") << scores(962) << durations << false;
    QTest::newRow("scores 1010 s pass") << scores(1010) << durations << false;
    QTest::newRow("scores 961 s fail")
        << scores(961) << error(durations + QStringLiteral("1000 961 ID:s-1")) << true;
    QTest::newRow("scores 1011 s fail")
        << scores(1011) << error(durations + QStringLiteral("1000 1011 ID:s-1")) << true;

    // The pulse may run on for a score spacing after the last score, no
    // score may come 3 s after the pulse.
    const QString ends = QStringLiteral("Error: pulseEndTime != scoreEndTime:");
    // The 7 s are the score spacing of 5 s and a tolerance of 2 s; for scores after the pulse only
    // the tolerance is left.
    QTest::newRow("pulse ends 7 s after the scores")
        << Change([](Row &r) { r.scoreEnd = kStart + 593; }) << ends << false;
    QTest::newRow("pulse ends 8 s after the scores")
        << Change([](Row &r) { r.scoreEnd = kStart + 592; })
        << error(ends + QString::number(kStart + 600) + QLatin1Char(' ') +
                 QString::number(kStart + 592) + QStringLiteral(" ID:s-1"))
        << true;
    QTest::newRow("scores end 2 s after the pulse")
        << Change([](Row &r) { r.scoreEnd = kStart + 602; }) << ends << false;
    QTest::newRow("scores end 3 s after the pulse")
        << Change([](Row &r) { r.scoreEnd = kStart + 603; })
        << error(ends + QString::number(kStart + 600) + QLatin1Char(' ') +
                 QString::number(kStart + 603) + QStringLiteral(" ID:s-1"))
        << true;
    QTest::newRow("pulse starts after the scores")
        << Change([](Row &r) { r.pulseStart = kStart + 1; })
        << error(QStringLiteral("Error: pulseStartTime &lt; scoreStartTime:") +
                 QString::number(kStart + 1) + QLatin1Char(' ') + QString::number(kStart) +
                 summary(row))
        << true;
    // The resampled beats may end and last 3 s less than the pulse beyond
    // the 2 s allowed either way; they may not end or last 3 s more.
    const QString beatEnds = QStringLiteral("Error: pulseEndTime != ibiEndTime:");
    QTest::newRow("pulse ends 5 s after the beats")
        << Change([](Row &r) { r.beatEnd = kStart + 595; }) << beatEnds << false;
    QTest::newRow("pulse ends 6 s after the beats")
        << Change([](Row &r) { r.beatEnd = kStart + 594; })
        << error(beatEnds + QString::number(kStart + 600) + QLatin1Char(' ') +
                 QString::number(kStart + 594) + QStringLiteral(" ID:s-1"))
        << true;
    QTest::newRow("beats end 3 s after the pulse")
        << Change([](Row &r) { r.beatEnd = kStart + 603; })
        << error(beatEnds + QString::number(kStart + 600) + QLatin1Char(' ') +
                 QString::number(kStart + 603) + QStringLiteral(" ID:s-1"))
        << true;
    const QString beatSpan = QStringLiteral("Error: pulse duration &lt; ibi duration:");
    // The end stays at 600 s, so moving the start changes the duration: 595 s is 3 + 2 short and
    // passes, 594 s fails. Starting 3 s early gives 603 s, more than the 2 s allowed upwards.
    QTest::newRow("beats start 5 s after the pulse")
        << Change([](Row &r) { r.beatStart = kStart + 5; }) << beatSpan << false;
    QTest::newRow("beats start 6 s after the pulse")
        << Change([](Row &r) { r.beatStart = kStart + 6; })
        << error(beatSpan + QStringLiteral("600 594 ID:s-1")) << true;
    QTest::newRow("beats start 3 s before the pulse")
        << Change([](Row &r) { r.beatStart = kStart - 3; })
        << error(beatSpan + QStringLiteral("600 603 ID:s-1")) << true;

    // Levels 10, 11 and 10 of 31 (t = 3) skip the share tests, 10, 14 and
    // 7 do not; a stored share of 400 % lies 3 or more away from any share.
    QTest::newRow("counts 10/11/10 skip the shares") << Change([](Row &r) {
        r.levels = QVector<int>(10, 0) + QVector<int>(11, 1) + QVector<int>(10, 2);
        r.pctMedium = 400;
    }) << QStringLiteral("Error: pctMedium wrong") << false;
    // 400 % is 4.0 as a fraction, at least 3 above any real share. The line shows the stored
    // percentage beside the computed fraction, 14 / 31 = 0.451613.
    QTest::newRow("counts 10/14/7 are checked")
        << Change([](Row &r) { r.pctMedium = 400; })
        << error(QStringLiteral("Error: pctMedium wrong400 0.451613")) << true;
    QTest::newRow("high share checked")
        << Change([](Row &r) { r.pctHigh = -300; })
        << error(QStringLiteral("Error: pctHigh wrong-300 0.225806")) << true;
    // A share too large for int must still be reported with its own value, so it may not be
    // converted to int on the way.
    QTest::newRow("share beyond int")
        << Change([](Row &r) { r.pctMedium = 1e30f; })
        << error(QStringLiteral("Error: pctMedium wrong1e+30 0.451613")) << true;
    // A pulse from int's lowest time to its highest lasts 2^32 - 2 s.
    QTest::newRow("times at int's ends") << Change([](Row &r) {
        // The difference, 4294967294, does not fit an int, so the duration has to be worked out in
        // a wider type.
        r.pulseStart = -2147483647;
        r.pulseEnd = 2147483647;
    }) << error(durations + QStringLiteral("4294967294 600 ID:s-1"))
                                         << true;
    // The stored byte 0xFF has to be read as signed, or the line would say 255.
    QTest::newRow("level -1") << Change([](Row &r) { r.levels[3] = -1; })
                              << error(QStringLiteral("bad zone Score:-1")) << true;
    QTest::newRow("level 7") << Change([](Row &r) { r.levels[0] = 7; })
                             << error(QStringLiteral("bad zone Score:7")) << true;
    // 30 score records stand against 31 levels. The planted level -1 would be reported if the
    // levels were looked at, so the missing line shows that they are not. The row without a start
    // time works the same way.
    QTest::newRow("levels and scores differ in number") << Change([](Row &r) {
        r.epCount = 30;
        r.levels[3] = -1;
    }) << QStringLiteral("bad zone Score") << false;
    QTest::newRow("no start time: skipped") << Change([](Row &r) {
        r.pulseStart = 0;
        r.levels[3] = -1;
    }) << QStringLiteral("bad zone Score") << false;
}

void TestConsistency::faultySession()
{
    QFETCH(Change, change);
    QFETCH(QString, line);
    QFETCH(bool, given);
    CheckedDatabase data;
    Row row;
    change(row);
    QVERIFY(insert(data.db, row));
    const QString log = data.check();
    // Other checks may log lines for the same row: beat times of 700 s, for example, also miss the
    // end of the pulse. So the log is searched for one line and not compared whole.
    if (given)
        QVERIFY2(log.contains(line), qPrintable(log));
    else
        QVERIFY2(!log.contains(line), qPrintable(log));
}

void TestConsistency::summaryIsShownAsText()
{
    CheckedDatabase data;
    Row row;
    row.id = QStringLiteral("<b>x</b>");
    row.sampled = alternating(1216);
    QVERIFY(insert(data.db, row));
    data.check();
    // An id that went into the view as markup would show as a bold x without its tags; they
    // survive in the plain text only if they were escaped.
    const QString shown = data.runner->logView()->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("[ID:<b>x</b> 600 secs")), qPrintable(shown));
}

void TestConsistency::fileIsLeftAlone()
{
    CheckedDatabase data;
    Row faulty;
    faulty.id = QStringLiteral("s-2");
    faulty.sampled = alternating(1216);
    faulty.levels[0] = -1;
    QVERIFY(insert(data.db, Row()));
    QVERIFY(insert(data.db, faulty));
    // The file is hashed with the connection closed, both times. The check in between must report
    // something, which shows that it did read the faulty session and that the equal hashes mean
    // more than an idle run.
    data.db.close();
    const QByteArray before = KyTest::sha256(data.path);
    QVERIFY(!before.isEmpty());
    QVERIFY(data.db.open());
    QVERIFY(!data.check().isEmpty());
    data.db.close();
    QCOMPARE(KyTest::sha256(data.path), before);
}

void TestConsistency::oversizedSessionIsNamed_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("refused");
    // Twelve hours of a series at its most per second, with 64 KiB to spare.
    QTest::newRow("levels past the bound") << "ZoneScore" << 2 * 1 * 43200 + 65536 + 1 << true;
    QTest::newRow("levels at the bound") << "ZoneScore" << 2 * 1 * 43200 + 65536 << false;
    QTest::newRow("ratios past the bound")
        << "EntrainmentParameter" << 2 * 4 * 43200 + 65536 + 1 << true;
    QTest::newRow("marks past the bound") << "ArtifactFlag" << 2 * 1 * 43200 + 65536 + 1 << true;
}

void TestConsistency::oversizedSessionIsNamed()
{
    QFETCH(QString, column);
    QFETCH(int, bytes);
    QFETCH(bool, refused);
    CheckedDatabase data;
    // Both sessions have too many resampled beats, which the check reports
    // of every session it reads.
    Row large;
    large.sampled = alternating(1216);
    Row beside = large;
    beside.id = QStringLiteral("s-2");
    QVERIFY(insert(data.db, large));
    QVERIFY(insert(data.db, beside));
    QSqlQuery grow(data.db);
    // A column name cannot be a bound value, so it is put into the text; zeroblob() lets SQLite
    // make the blob itself. Only s-1 grows, which leaves s-2 as the control.
    QVERIFY2(grow.exec(QStringLiteral("update Session set %1 = zeroblob(%2) where SessionUuid = "
                                      "'s-1'")
                           .arg(column)
                           .arg(bytes)),
             qPrintable(grow.lastError().text()));

    const QString log = data.check();
    const QString sampledError =
        QStringLiteral(" Sampled Duration and Live Duration diff not within spec: 608!=600");
    // A refused session must not stop the check of the others.
    QVERIFY2(log.contains(summary(beside) + sampledError), qPrintable(log));
    // A refused session gives no findings of its own, just the line naming the column; at the
    // bound it is the other way round.
    QCOMPARE(log.contains(summary(large) + sampledError), !refused);
    const bool named =
        log.contains(QStringLiteral("(s-1) was not checked: its %1 hold more").arg(column));
    QVERIFY2(named == refused, qPrintable(log));
}

void TestConsistency::sensorRemoved_data()
{
    QTest::addColumn<QVector<int>>("sampled");
    QTest::addColumn<bool>("removed");
    QTest::newRow("empty") << QVector<int>() << false;
    // At the start of the series five equal values are enough, while after a different value it
    // takes six: 800 x 5 and then 900 is true, 900 and then 800 x 5 is false.
    QTest::newRow("800 x 5, 900") << (repeated(800, 5) + QVector<int>{900}) << true;
    QTest::newRow("800 x 4, 900") << (repeated(800, 4) + QVector<int>{900}) << false;
    QTest::newRow("900, 800 x 6") << (QVector<int>{900} + repeated(800, 6)) << true;
    QTest::newRow("900, 800 x 5") << (QVector<int>{900} + repeated(800, 5)) << false;
    QTest::newRow("a run inside") << (alternating(20) + repeated(700, 6) + alternating(20)) << true;
    QTest::newRow("no runs") << alternating(200) << false;
    // Values outside 300 to 2000 ms count as repeated whatever follows them.
    QTest::newRow("out of range values") << QVector<int>{100, 200, 250, 3000, 2500, 800} << true;
}

void TestConsistency::sensorRemoved()
{
    QFETCH(QVector<int>, sampled);
    QFETCH(bool, removed);
    QByteArray bytes = shorts(sampled);
    QCOMPARE(detectSensorRemoved(bytes), removed);
}

QTEST_MAIN(TestConsistency)
#include "tst_consistency.moc"
