// The session in view as text on the real clipboard: a hand-written text of
// a stored session read back from a real window, and the rules of the rows
// on session data made in place. Run under TZ=UTC, once more under a German
// locale, where the text must not change.
#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "documentui.h"
#include "nubo.h"
#include "session.h"
#include "sessiondata.h"
#include "sessiontext.h"
#include "sqlitefile.h"
#include "storedsessionfixture.h"
#include "viewmode.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUuid>
#include <QtTest>

#include <charconv>
#include <cmath>
#include <random>

// Checks the text that describes a session, along two paths. Two of the tests go through a
// database on disk, a real window and its Copy action, and read the result from the clipboard. The
// others fill a SessionData in memory, mostly through beatsOver(), and hand it straight to
// sessionClipboardText(). rowsOf() then cuts off what stands above the column header, so that a
// test can look at single rows and cells. QtTest runs a test with a matching _data slot once for
// each row of its table.
class TstSessionText : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void storedSessionText();
    void nothingCopied_data();
    void nothingCopied();
    void timeOffsets_data();
    void timeOffsets();
    void heartRatesAndMarks_data();
    void heartRatesAndMarks();
    void rawIntervals_data();
    void rawIntervals();
    void rawIntervalsAsTheCRule_data();
    void rawIntervalsAsTheCRule();
    void rowCounts_data();
    void rowCounts();
    void journalLine_data();
    void journalLine();
    void emptySession();
    void beatsWithoutScores();
};

namespace {

// Fixed lines between the session details and the numbers. The three percentages follow as a line
// of their own, so a test appends that line before kHeader.
const char kHead[] =
    "\t[Note: All data except Raw IBI applies to the time offset.  Raw IBI is included for "
    "researchers.]\n"
    "\n"
    "\tLow %\tMedium %\tHigh %\n";
// Nine column names, so a full row has nine cells and eight tabs. The tests address cells by this
// order: 0 is the offset, 1 the rate, 2 to 5 the scores, 6 the artifact, 7 EP and 8 Raw IBI.
const char kHeader[] =
    "Time Offset\tHeartRate\tZone Score\tAccum. Score\tCoherence\tAchievement\tArtifact\tEP\t"
    "Raw IBI\n";

// Rows below the column header, without their line feeds. A text with the header and nothing after
// it gives an empty list, and so does a text without the header; callers tell them apart by the
// row count or the cells they expect.
QStringList rowsOf(const QString &text)
{
    const int start = text.indexOf(QLatin1String(kHeader));
    if (start < 0)
        return {};
    // Splitting "a\nb\n" gives "a", "b" and an empty string. That empty last piece proves the
    // final line feed and is dropped below; without it a marker row comes back that matches no
    // expected text.
    QStringList rows = text.mid(start + int(qstrlen(kHeader))).split(QLatin1Char('\n'));
    // The last row ends with a line feed too.
    if (rows.isEmpty() || !rows.last().isEmpty())
        return {QStringLiteral("<no final line feed>")};
    rows.removeLast();
    return rows;
}

// Evenly spaced beats with one score per second.
SessionData beatsOver(double duration, int beats, int live, bool scores = true)
{
    SessionData data;
    data.hrv.duration = duration;
    // With no beats the step stays zero, which avoids a division by zero. With 1200 beats in 600 s
    // it is 0.5 s.
    const double step = beats > 0 ? duration / beats : 0;
    for (int k = 0; k < beats; ++k) {
        KyPoint<Merivo::ibi_t> p;
        // 800 ms is a rate of 75, the value beatsWithoutScores() looks for.
        p.value = Merivo::ibi_t(800, Merivo::ibi_t::kResampled, 0);
        p.time = k * step;
        data.hrv.beats << p;
    }
    for (int k = 0; k < live; ++k)
        data.liveBeats << Merivo::ibi_t(790, Merivo::ibi_t::kLive, 0);
    // A single live beat keeps its 790 ms, and beatsWithoutScores() relies on that. From two on,
    // rowCounts() expects 812.5 and 805.254 in the first two rows.
    if (live > 1) {
        // Fractions of a millisecond are kept, with six digits at most.
        data.liveBeats[0].ibi = 812.5;
        data.liveBeats[1].ibi = 805.254321;
    }
    // The duration is cut to whole seconds, so 10.7 s gets ten scores, at 0.5 s to 9.5 s. The five
    // series share their times. 1.23 and 3.126 carry more digits than the text shows, which makes
    // the rounding visible as 1.2 and 3.13.
    for (int s = 0; scores && s < int(duration); ++s) {
        data.score.points << KyPoint<int>{2, s + 0.5};
        data.accumScore.points << KyPoint<int>{2 * (s + 1), s + 0.5};
        data.coherenceScores << KyPoint<double>{1.23, s + 0.5};
        data.achievement << KyPoint<double>{2.5, s + 0.5};
        data.ratios << KyPoint<double>{3.126, s + 0.5};
    }
    return data;
}

} // namespace

// 1 January 2000 was a Saturday, "Sa." in German. If the system lacks the locale, Qt falls back to
// another one and the run fails here instead of passing without having tested anything. With
// another LC_ALL nothing is checked.
void TstSessionText::initTestCase()
{
    // The German run must really be German, or it shows nothing.
    if (qEnvironmentVariable("LC_ALL").startsWith(QLatin1String("de_DE")))
        QCOMPARE(QLocale().toString(QDate(2000, 1, 1), QStringLiteral("ddd")),
                 QStringLiteral("Sa."));
}

// The whole path in one piece: store a session, add its journal entry, open the window, copy, and
// compare the complete text. The inputs are chosen so that the columns can be worked out by hand.
void TstSessionText::storedSessionText()
{
    DocumentFixture fixture;
    const QString path = fixture.databaseWithOneUser(QStringLiteral("golden.kydb"));
    const SessionId id = KyTest::storeSession(path, [](Session &s) {
        // Noon on 1 January 2000 in UTC. The end lies six seconds later, which gives the duration
        // of 6 and, at two rows a second, twelve rows.
        s.ibiStartTime = 946728000;
        s.ibiEndTime = 946728006;
        s.pulseStartTime = s.zoneEPStartTime = s.ibiStartTime;
        s.pulseEndTime = s.zoneEPEndTime = s.ibiEndTime;
        s.sampledIbi.clear();
        for (double v : {800, 800, 800})
            s.sampledIbi << Merivo::ibi_t(v, Merivo::ibi_t::kResampled, 0);
        // The fourth beat carries mark 1 and so gets the plus sign. It stays out of the smoothing:
        // the sixth beat averages four times 800 and once 1000, which is 840 ms or 71.4286 beats a
        // minute. The next ones average 880, 920 and 960 ms, until five clean beats of 1000 ms
        // give 60.
        s.sampledIbi << Merivo::ibi_t(1000, Merivo::ibi_t::kResampled, 1);
        s.sampledIbi << Merivo::ibi_t(800, Merivo::ibi_t::kResampled, 0);
        for (int k = 0; k < 7; ++k)
            s.sampledIbi << Merivo::ibi_t(1000, Merivo::ibi_t::kResampled, 0);
        // The zone scores are raw bytes, hence the explicit length. This series, the accumulated
        // score and the entrainment parameter have two entries each, which belong together by
        // position.
        s.zoneScore = QByteArray("\x01\x02", 2);
        s.accumZoneScore = {1, 3};
        // ln(2.5) is 0.916 and ln(4) is 1.386, shown as 0.9 and 1.4. Their sum 2.303 gives the
        // achievement of 2.3, so the sum is taken before rounding.
        s.entrainmentParameter = {1.5f, 3.0f};
        s.pctMedium = 50;
        s.pctHigh = 50;
        // Ten live beats against twelve resampled ones leave the Raw IBI cell of the last two rows
        // empty.
        s.liveIbi.clear();
        for (double v :
             {812.5, 790.0, 805.25, 1000.0, 800.0, 1000.0, 1000.0, 1000.0, 1000.0, 1000.0})
            s.liveIbi << Merivo::ibi_t(v, Merivo::ibi_t::kLive, 0);
        s.validStatus = 1;
    });
    QVERIFY(!id.isNull());
    // The entry refers to the session by its id, so it can be written only after the session is
    // stored. It is in place before the window opens the database.
    QVERIFY(KyTest::makeDatabase(
        path, {QStringLiteral("CREATE TABLE IF NOT EXISTS Journal ( JournalUuid TEXT, UserUuid "
                              "TEXT, SessionUuid TEXT, DateCreated INTEGER, LastModified "
                              "INTEGER, Mood TEXT, Content TEXT, DeleteFlag INTEGER, PRIMARY "
                              "KEY (JournalUuid))"),
               QStringLiteral("INSERT INTO Journal VALUES ('%1', '', '%2', 946728000, "
                              "946728000, 'Happy', 'Felt calm', NULL)")
                   .arg(QUuid::createUuid().toString(), id.toString())}));

    Document *window = fixture.open(path);
    QVERIFY(window);
    window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, id);
    QVERIFY(window->viewmode.existingSession());
    // The clipboard outlives a single copy. With a known text in it, a Copy that does nothing
    // shows up as "sentinel" and cannot pass on an older result.
    QGuiApplication::clipboard()->setText(QStringLiteral("sentinel"));
    QVERIFY(DocumentFixture::trigger(window->getUi()->editMenu.actions.copy));
    const QString text = QGuiApplication::clipboard()->text();

    // Beats every 500 ms; the filter smooths the clean ones over the last
    // five (the artifact at 1.5 s keeps its 1000 ms), scores come at 0.5 s
    // and 3.5 s, coherence is ln(1 + EP) summed into the achievement. The
    // store keeps live beats as whole milliseconds: 812.5 comes back as 812.
    const QString golden = QStringLiteral("Description and notes:\n"
                                          "Session Start Time: \tSat Jan 1 12:00:00 2000\n"
                                          "Duration (seconds): \t6\n"
                                          "Journal/Mood: \t\"Felt calm\"\tHappy\n") +
                           QLatin1String(kHead) + QStringLiteral("\t0\t50\t50\n") +
                           QLatin1String(kHeader) +
                           QStringLiteral("00:00:00\t75\t0\t0\t0.0\t0.0\t\t0.00\t812\n"
                                          "00:00:00\t75\t1\t1\t0.9\t0.9\t\t1.50\t790\n"
                                          "00:00:01\t75\t1\t1\t0.9\t0.9\t\t1.50\t805\n"
                                          "00:00:01\t60\t1\t1\t0.9\t0.9\t+\t1.50\t1000\n"
                                          "00:00:02\t75\t1\t1\t0.9\t0.9\t\t1.50\t800\n"
                                          "00:00:02\t71.4286\t1\t1\t0.9\t0.9\t\t1.50\t1000\n"
                                          "00:00:03\t68.1818\t1\t1\t0.9\t0.9\t\t1.50\t1000\n"
                                          "00:00:03\t65.2174\t2\t3\t1.4\t2.3\t\t3.00\t1000\n"
                                          "00:00:04\t62.5\t2\t3\t1.4\t2.3\t\t3.00\t1000\n"
                                          "00:00:04\t60\t2\t3\t1.4\t2.3\t\t3.00\t1000\n"
                                          "00:00:05\t60\t2\t3\t1.4\t2.3\t\t3.00\t\n"
                                          "00:00:05\t60\t2\t3\t1.4\t2.3\t\t3.00\t\n");
    // The first row lies before the first score and shows zeros. From 0.5 s on a row repeats the
    // latest score until the one at 3.5 s replaces it, in the eighth row.
    QCOMPARE(text, golden);
}

void TstSessionText::nothingCopied_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("syncing");
    QTest::newRow("no stored session") << false << false;
    QTest::newRow("a sync pass runs") << true << true;
}

// Two ways for Copy to leave the clipboard alone: the action is disabled, or it is enabled but a
// sync pass holds it back.
void TstSessionText::nothingCopied()
{
    QFETCH(bool, stored);
    QFETCH(bool, syncing);
    DocumentFixture fixture;
    const QString path = fixture.databaseWithOneUser();
    const SessionId id =
        stored ? KyTest::storeSession(path, [](Session &s) { s.validStatus = 1; }) : SessionId();
    Document *window = fixture.open(path);
    QVERIFY(window);
    if (stored)
        window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, id);
    // Checks the setup itself, as isSyncing() is checked below. Otherwise an unchanged clipboard
    // could have another cause than the one named in the table.
    QCOMPARE(window->viewmode.existingSession(), stored);
    Nubo *cloud = window->controller.cloud();
    QVERIFY(cloud);
    // Sessions still left to sync are enough for isSyncing() to report a pass; no real one is
    // started. The count returns to zero at the end, before the fixture is taken down.
    if (syncing)
        cloud->syncData().sessions.remaining = 2;
    QCOMPARE(cloud->isSyncing(), syncing);
    QGuiApplication::clipboard()->setText(QStringLiteral("sentinel"));
    // Without a stored session Copy is not offered; during a sync pass it is,
    // and does nothing.
    QAction *copy = window->getUi()->editMenu.actions.copy;
    QCOMPARE(copy->isEnabled(), stored);
    copy->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("sentinel"));
    QVERIFY(fixture.responder.seen().isEmpty());
    cloud->syncData().sessions.remaining = 0;
}

void TstSessionText::timeOffsets_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("offset");
    // 3725.4 s is 3600 + 2 * 60 + 5.4. The fraction is cut, not rounded, as the 59.9 s of the next
    // row show.
    QTest::newRow("an hour, two minutes, five seconds") << 3725.4 << "01:02:05";
    QTest::newRow("just under a minute") << 59.9 << "00:00:59";
    QTest::newRow("the start") << 0.0 << "00:00:00";
}

void TstSessionText::timeOffsets()
{
    QFETCH(double, time);
    QFETCH(QString, offset);
    SessionData data = beatsOver(1, 1, 0);
    data.hrv.beats[0].time = time;
    // value(0) gives an empty string when there is no row, so a missing row fails the comparison
    // instead of reading past the list.
    QCOMPARE(rowsOf(sessionClipboardText(data)).value(0).section('\t', 0, 0), offset);
}

void TstSessionText::heartRatesAndMarks_data()
{
    QTest::addColumn<double>("interval");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mark");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("artifact");
    // The rate is 60000 divided by the interval, so 750 ms gives 80. Below 0.1 ms it is written as
    // 0, which also covers the division by zero; 0.1 ms itself still counts and gives 600000.
    QTest::newRow("750 ms") << 750.0 << 1 << 0 << "80"
                            << "";
    QTest::newRow("0 ms") << 0.0 << 1 << 0 << "0"
                          << "";
    QTest::newRow("below a tenth of a ms") << 0.05 << 1 << 0 << "0"
                                           << "";
    // The plus sign depends on type and mark together: type 1 with mark 1 or 2 has it, while mark
    // 2 with type 2 and mark 3 with type 1 leave the cell empty.
    QTest::newRow("marked 1, resampled") << 1000.0 << 1 << 1 << "60"
                                         << "+";
    QTest::newRow("marked 2, resampled") << 1000.0 << 1 << 2 << "60"
                                         << "+";
    QTest::newRow("marked 2, accepted") << 1000.0 << 2 << 2 << "60"
                                        << "";
    QTest::newRow("removed by the user") << 1000.0 << 1 << 3 << "60"
                                         << "";
    QTest::newRow("six digits") << 7.0 << 1 << 0 << "8571.43"
                                << "";
    QTest::newRow("a tenth of a ms") << 0.1 << 1 << 0 << "600000"
                                     << "";
}

void TstSessionText::heartRatesAndMarks()
{
    QFETCH(double, interval);
    QFETCH(int, type);
    QFETCH(int, mark);
    QFETCH(QString, rate);
    QFETCH(QString, artifact);
    SessionData data = beatsOver(1, 1, 0);
    data.hrv.beats[0].value = Merivo::ibi_t(interval, type, mark);
    // Moved behind the one score at 0.5 s. At time zero the beat would precede it and could not
    // show its values.
    data.hrv.beats[0].time = 0.7;
    const QStringList cells = rowsOf(sessionClipboardText(data)).value(0).split('\t');
    QCOMPARE(cells.size(), 9);
    QCOMPARE(cells.at(1), rate);
    QCOMPARE(cells.at(6), artifact);
    // Matched to the score at 0.5 s.
    QCOMPARE(cells.mid(2, 4), (QStringList{"2", "2", "1.2", "2.5"}));
    QCOMPARE(cells.at(7), QStringLiteral("3.13"));
}

// The Raw IBI cell is the C conversion %g: six significant digits, the
// exponent form only for very large or small values, an exact tie rounded
// to even as the C library does, and a point under every locale.
void TstSessionText::rawIntervals_data()
{
    QTest::addColumn<double>("interval");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 812.0 << "812";
    QTest::newRow("fraction") << 805.254321 << "805.254";
    // Rounding to six digits carries this into 1000000, whose exponent of 6 calls for the exponent
    // form. The form is thus chosen after rounding.
    QTest::newRow("six digits rounded up") << 999999.5 << "1e+06";
    QTest::newRow("large") << 1234567.0 << "1.23457e+06";
    QTest::newRow("small") << 0.00001 << "1e-05";
    QTest::newRow("smallest plain") << 0.0001 << "0.0001";
    // 100.0625 is exact in binary, so it is a true tie between 100.062 and 100.063, and the even
    // last digit wins.
    QTest::newRow("exact tie") << 100.0625 << "100.062";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero") << -0.0 << "-0";
}

void TstSessionText::rawIntervals()
{
    QFETCH(double, interval);
    QFETCH(QString, text);
    SessionData data = beatsOver(1, 1, 1);
    data.liveBeats[0].ibi = interval;
    const QStringList cells = rowsOf(sessionClipboardText(data)).value(0).split('\t');
    QCOMPARE(cells.size(), 9);
    QCOMPARE(cells.at(8), text);
}

// Every value of a range written as the C library's %g writes it, the
// library's own conversion taken for the comparison.
void TstSessionText::rawIntervalsAsTheCRule_data()
{
    QTest::addColumn<QVector<double>>("values");
    QVector<double> rates;
    // Rates from 300000 down to about 20, the quotients that intervals of 0.2 to 3000 ms lead to.
    for (double v = 0.2; v < 3000; v += 0.2)
        rates << 60000.0 / v;
    QVector<double> wholes;
    // Runs past one million, where whole numbers change to the exponent form.
    for (int k = 0; k < 1100000; k += 7)
        wholes << double(k);
    QVector<double> halves;
    // The third series starts at 99999.95, halfway between 99999.9 and 100000, and climbs in
    // millionths, close to the point where rounding adds a digit.
    for (int k = 0; k < 20000; ++k)
        halves << (k + 0.5) / 1000 << (k + 0.5) * 10 << 99999.95 + k * 1e-6;
    QVector<double> spread;
    // The fixed seed repeats the same values on a later run, so a failure can be reproduced. Sizes
    // from 1e-6 to 1e7 with alternating signs cross both limits of the plain form.
    std::mt19937_64 random(20261227);
    std::uniform_real_distribution<double> exponent(-6, 7);
    for (int k = 0; k < 200000; ++k)
        spread << std::pow(10.0, exponent(random)) * (k % 2 ? 1 : -1);
    QVector<double> powers;
    // The nearest doubles on both sides of a power test the change of exponent. 9.999995 lies at
    // the edge of rounding up to the next power, and its binary value decides; 9.9999949999 stays
    // just below.
    for (int k = -6; k <= 7; ++k)
        powers << std::pow(10.0, k) << std::nextafter(std::pow(10.0, k), 0.0)
               << std::nextafter(std::pow(10.0, k), 1e300) << 9.999995 * std::pow(10.0, k)
               << 9.9999949999 * std::pow(10.0, k);
    QTest::newRow("heart rates") << rates;
    QTest::newRow("whole numbers") << wholes;
    QTest::newRow("halves") << halves;
    QTest::newRow("spread") << spread;
    QTest::newRow("around powers of ten") << powers;
    QTest::newRow("extremes") << QVector<double>{0.0, -0.0, 1e-300, 1e300, 999999.4999, 999999.5};
}

void TstSessionText::rawIntervalsAsTheCRule()
{
    QFETCH(QVector<double>, values);
    // With neither beats nor duration, the live beats alone set the number of rows, one for each
    // value.
    SessionData data;
    for (double v : values)
        data.liveBeats << Merivo::ibi_t(v, Merivo::ibi_t::kLive, 0);
    const QStringList rows = rowsOf(sessionClipboardText(data));
    QCOMPARE(rows.size(), values.size());
    for (int k = 0; k < values.size(); ++k) {
        // Six digits, a sign and a three-digit exponent fit easily. to_chars() ignores the locale
        // and writes no terminating zero, so the length is taken from end.ptr.
        char expected[32];
        const auto end = std::to_chars(expected, expected + sizeof expected, values.at(k),
                                       std::chars_format::general, 6);
        const QString cell = rows.at(k).section(QLatin1Char('\t'), 8);
        if (cell != QLatin1String(expected, int(end.ptr - expected)))
            QFAIL(qPrintable(QStringLiteral("%1 written as %2")
                                 .arg(QString::number(values.at(k), 'g', 17), cell)));
    }
}

void TstSessionText::rowCounts_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("beats");
    QTest::addColumn<int>("live");
    QTest::addColumn<int>("rows");
    // The row count is the largest of beats, live beats and twice the duration cut to a whole
    // number: 1200, 650 and 1200 here. In the last row 10.7 s gives 21.4 and so 21 rows.
    QTest::newRow("twice the duration") << 600.0 << 1200 << 650 << 1200;
    QTest::newRow("fewer beats than half-seconds") << 600.0 << 1100 << 0 << 1200;
    QTest::newRow("more live beats") << 10.0 << 10 << 30 << 30;
    QTest::newRow("a fraction of a half-second") << 10.7 << 0 << 0 << 21;
}

void TstSessionText::rowCounts()
{
    QFETCH(double, duration);
    QFETCH(int, beats);
    QFETCH(int, live);
    QFETCH(int, rows);
    SessionData data = beatsOver(duration, beats, live);
    const QStringList lines = rowsOf(sessionClipboardText(data));
    QCOMPARE(lines.size(), rows);
    for (int k = 0; k < rows; ++k) {
        const QStringList cells = lines.at(k).split('\t');
        QCOMPARE(cells.size(), 9);
        QCOMPARE(cells.at(0).isEmpty(), k >= beats);
        // Past the last beat the first eight cells are empty but their tabs remain, so Raw IBI
        // keeps its column.
        if (k >= beats)
            QCOMPARE(lines.at(k).left(8), QString(8, '\t'));
        const QString raw = k == 0   ? QStringLiteral("812.5")
                            : k == 1 ? QStringLiteral("805.254")
                                     : QStringLiteral("790");
        QCOMPARE(cells.at(8), k < live ? raw : QString());
    }
}

void TstSessionText::journalLine_data()
{
    QTest::addColumn<bool>("entry");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("line");
    QTest::newRow("none") << false << ""
                          << "";
    // The content stands in quotes and a quote inside it is doubled. Tab and line feed stay as
    // they are, so one entry can span several lines of the text.
    QTest::newRow("a quote, a tab and a line feed")
        << true << "He said \"now\"\tthen\nslept"
        << "Journal/Mood: \t\"He said \"\"now\"\"\tthen\nslept\"\tCalm\n";
}

void TstSessionText::journalLine()
{
    QFETCH(bool, entry);
    QFETCH(QString, content);
    QFETCH(QString, line);
    SessionData data = beatsOver(1, 2, 0);
    if (entry) {
        data.journal.journalId = JournalId(QUuid::createUuid().toString());
        data.journal.content = content;
        data.journal.mood = QStringLiteral("Calm");
    }
    const QString text = sessionClipboardText(data);
    const QString duration = QStringLiteral("Duration (seconds): \t1\n");
    const int after = text.indexOf(duration) + duration.size();
    // If the duration line is missing, indexOf() gives -1 and this check fails before the wrong
    // place is compared.
    QVERIFY(after > duration.size());
    // The six extra characters are "\t[Note", the start of kHead. They prove that nothing stands
    // between the journal line and the note, or between duration and note without an entry.
    QCOMPARE(text.mid(after, line.size() + 6), line + QStringLiteral("\t[Note"));
    QVERIFY(!entry || text.contains(line));
    QCOMPARE(text.contains(QStringLiteral("Journal/Mood: ")), entry);
}

// Default data still gives a complete frame: the start time is the epoch, the figures are zero,
// and the column header stands without rows.
void TstSessionText::emptySession()
{
    SessionData data;
    QCOMPARE(sessionClipboardText(data),
             QStringLiteral("Description and notes:\n"
                            "Session Start Time: \tThu Jan 1 00:00:00 1970\n"
                            "Duration (seconds): \t0\n") +
                 QLatin1String(kHead) + QStringLiteral("\t0\t0\t0\n") + QLatin1String(kHeader));
}

// With no score series at all the score cells are empty, unlike the zeros of a row that merely
// precedes the first score. Rate and artifact mark come from the beat and appear regardless.
void TstSessionText::beatsWithoutScores()
{
    SessionData data = beatsOver(2, 4, 1, false);
    data.hrv.beats[1].value = Merivo::ibi_t(1000, 1, 1);
    const QStringList rows = rowsOf(sessionClipboardText(data));
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0), QStringLiteral("00:00:00\t75\t\t\t\t\t\t\t790"));
    QCOMPARE(rows.at(1), QStringLiteral("00:00:00\t60\t\t\t\t\t+\t\t"));
}

// Creates the application object that the clipboard and the windows need before the tests run.
QTEST_MAIN(TstSessionText)
#include "tst_sessiontext.moc"
