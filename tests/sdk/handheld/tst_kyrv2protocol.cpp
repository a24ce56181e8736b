// The handheld's wire formats: the record grammar and its parsers, the
// answer tokens, the bounded text accumulator, and the feature report
// layouts of clock, flash layout, erase, flash writes and dump requests.

#include "drivers/kyrv2protocol.h"
#include "drivers/osregex.h"
#include "drivers/storedsessionblob.h"

#include <QtTest>

#include <cstring>
#include <memory>
#include <random>

using namespace CCoreSpace;

namespace {

// Records what the parsers hand a target.
class RecordingTarget : public SessionSetableData
{
public:
    // Kept in the order of the arguments: hour, minute, second, day, month, year.
    void SetSR(int h, int m, int s, int d, int mo, int y) override { sr = {h, m, s, d, mo, y}; }
    void SetSessionTime(int t) override { sessionTimes.push_back(t); }
    void SetCurScore(int v) override { score = v; }
    void SetCurAScore(int v) override { accumulated = v; }
    void SetCurEp(float v) override { coherence = v; }
    void SetCurrentChallengeLevel(int v) override { level = v; }
    void SetPwrSpec(int *) override {}
    void SetCurHrt(float v) override
    {
        heartRate = v;
        ++heartRates;
    }
    void SetArtifactStatus(int v) override { artifact = v; }
    void SetArtifactCount(int) override {}
    void SetCurIBI(int v) override { ibi = v; }
    void SetRealIBI(int v) override { realIbis.push_back(v); }
    void SetCurPPG(int) override {}
    // Counts only calls with true, so a call that merely resets the flag would not pass for an
    // answer.
    void SetACKReceived(bool b) override { acks += b ? 1 : 0; }
    void SetNAKReceived(bool b) override { naks += b ? 1 : 0; }
    // The parser asks this while it works. With a limit of 3 it turns true as soon as the third
    // heart rate is stored; a negative limit switches it off.
    bool parseCancelled() const override
    {
        return cancelAfterHeartRates >= 0 && heartRates >= cancelAfterHeartRates;
    }

    int cancelAfterHeartRates = -1;
    int heartRates = 0;
    std::vector<int> sr;
    std::vector<int> sessionTimes;
    std::vector<int> realIbis;
    // -1 marks a value that no record has set, which the rows with a missing pair rely on.
    int score = -1, accumulated = -1, level = -1, artifact = -1, ibi = -1, acks = 0, naks = 0;
    float coherence = -1, heartRate = -1;
};

// The accumulator belongs to the caller and carries unfinished text from one call to the next, so
// a test can split a record or an answer at any byte.
void feed(std::string &accumulator, const std::string &text, SessionSetableData *target)
{
    Kyrv2::handleSerialData(accumulator, text.data(), text.size(), target);
}

// Every pair of a record as "key=value" lines, each search starting where
// the last value ended, found by the pair finder or by the regex matcher
// with the record pattern the finder stands for.
QStringList pairsFound(const std::string &record, bool byRegex)
{
    QStringList pairs;
    size_t from = 0;
    std::unique_ptr<OS_REGEX> regex(OS_REGEX::NewInstance());
    // Two groups: the key and the value.
    std::unique_ptr<OS_REGEX_MATCH> match(OS_REGEX_MATCH::NewInstance(2));
    // The range A-z is wider than the letters: it also takes the six characters between Z and a,
    // such as [ and _. One byte other than = may stand between key and =, one blank may follow the
    // =, and a blank must follow the value.
    if (byRegex && !regex->Compile("([A-z]+)[^=]?[=][ ]?([0-9A-FTft]+)[ ]"))
        return {"no pattern"};
    for (;;) {
        size_t ks = 0, ke = 0, vs = 0, ve = 0;
        if (byRegex) {
            if (!regex->Exec(record, from, match.get()) || !match->matchAt(1, &ks, &ke, nullptr) ||
                !match->matchAt(2, &vs, &ve, nullptr))
                break;
        } else {
            Kyrv2::RecordPair pair;
            if (!Kyrv2::findPair(record.data(), record.size(), from, &pair))
                break;
            ks = pair.keyStart, ke = pair.keyEnd, vs = pair.valueStart, ve = pair.valueEnd;
        }
        // Records offsets rather than text, so two finders that pick equal text at different
        // places still count as different.
        pairs << QStringLiteral("%1-%2=%3-%4").arg(ks).arg(ke).arg(vs).arg(ve);
        // Continues at the blank after the value, not behind it. A value has at least one
        // character, so the position grows in each round and the loop ends.
        from = ve;
    }
    return pairs;
}

} // namespace

// The tests call the parsers and report builders directly, without a device or a driver. Expected
// bytes and offsets are written out by hand, so a changed layout fails here even if encoder and
// decoder changed together.
class TestKyrv2Protocol : public QObject
{
    Q_OBJECT

private slots:
    void pairsAsThePatternFindsThem_data();
    void pairsAsThePatternFindsThem();
    void sampleRecordSetsEveryKey_data();
    void sampleRecordSetsEveryKey();
    void timedRecordAdvancesTheCounterFirst();
    void startTimeRecord();
    void beatRecordSkipsLeadingZeros();
    void numbers_data();
    void numbers();
    void answerTokenSplitAcrossReports();
    void strayOpeningBracketIsDropped();
    void openRecordHoldsAnAnswerInside();
    void coherenceValueIsHundredthsInDouble();
    void junkNeverGrowsTheAccumulator();
    void cancelStopsWithinARecord();
    void longRecordsParseInLinearTime();
    void sessionRecordStartsANewSession();
    void clockReport();
    void clockRoundTrip();
    void commandReport();
    void idSectorIsWrittenIn72Reports();
    void layoutSanity_data();
    void layoutSanity();
    void expectedLength_data();
    void expectedLength();
    void nextRequest_data();
    void nextRequest();
};

// The rows sit on the edges of the pattern, where a hand-written finder is most likely to differ
// from it.
void TestKyrv2Protocol::pairsAsThePatternFindsThem_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::newRow("sample record") << QByteArray("<2 I=812 H=72 R=F S=1 A=5 L=2 E=130 >");
    QTest::newRow("blank after =") << QByteArray("<1 I= 812 H=  72 >");
    QTest::newRow("one byte before =") << QByteArray("<1 I:=812 Hx=72 H==9 >");
    // Brackets and underscores fall into the range A-z, so the second key is the whole of ab_[z.
    QTest::newRow("long key, key in a run") << QByteArray("<1 IHR=812 ab_[z=3 >");
    // The bracket after 812 is no blank, so the first pair is skipped and the search finds H=7.
    QTest::newRow("no blank after the value") << QByteArray("<1 I=812>H=7 ");
    // T, t and Ff are values; G is not. In 0x1F the x lies outside the value class, so that pair
    // is not found either.
    QTest::newRow("value bytes only") << QByteArray("<1 R=T R=t R=Ff R=G H=0x1F >");
    QTest::newRow("key at the end") << QByteArray("<1 I=812 H");
    QTest::newRow("= at the end") << QByteArray("<1 I=812 H=");
    QTest::newRow("letters without pairs") << QByteArray("IHRSALE xyz IHRSALE xyz ");
    QTest::newRow("bytes above 127") << QByteArray("<1 \xe9I=5 I\xff=6 \xffH=7 >");
    QTest::newRow("empty") << QByteArray();
    // Random records over the bytes that matter to the pattern.
    const char alphabet[] = "AEIHRz_[`@Z=  ==5F0tTfx>\xff";
    // The fixed seed gives the same generator sequence in each run, so a failing row can be run
    // again by its name.
    std::mt19937 random(20261226);
    // Both bounds are inclusive, and sizeof counts the terminating zero, so the last character
    // sits at sizeof - 2.
    std::uniform_int_distribution<size_t> pick(0, sizeof alphabet - 2);
    for (int r = 0; r < 40; ++r) {
        QByteArray record;
        for (int i = 0; i < 60; ++i)
            record += alphabet[pick(random)];
        QTest::addRow("random %d", r) << record;
    }
}

// The regex serves as the reference: both searches must give the same pairs at the same offsets,
// including where neither finds one.
void TestKyrv2Protocol::pairsAsThePatternFindsThem()
{
    QFETCH(QByteArray, record);
    const std::string text = record.toStdString();
    QCOMPARE(pairsFound(text, false), pairsFound(text, true));
}

void TestKyrv2Protocol::sampleRecordSetsEveryKey_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<float>("coherence");
    QTest::addColumn<int>("artifact");
    QTest::newRow("each pair followed by a blank")
        << "<1 I=812 H=72 R=F S=2 A=15 L=1 E=250 >" << 2.5f << 0;
    // The last pair meets the bracket instead of a blank and is not taken.
    QTest::newRow("last pair before the bracket")
        << "<1 I=812 H=72 R=F S=2 A=15 L=1 E=250>" << -1.0f << 0;
    QTest::newRow("artifact") << "<1 I=812 H=72 R=T S=2 A=15 L=1 E=250 >" << 2.5f << 1;
    // Keys must match in full: HR=99 must not be taken for H, so the heart rate stays 72. A
    // lower-case t counts as an artifact like T.
    QTest::newRow("unknown and long keys skipped")
        << "<1 Q=5 HR=99 I=812 H=72 R=t S=2 T=77 A=15 L=1 E=250 >" << 2.5f << 1;
}

void TestKyrv2Protocol::sampleRecordSetsEveryKey()
{
    QFETCH(QString, record);
    QFETCH(float, coherence);
    QFETCH(int, artifact);
    RecordingTarget target;
    std::string accumulator;
    feed(accumulator, record.toStdString(), &target);
    QCOMPARE(target.ibi, 812);
    QCOMPARE(target.heartRate, 72.0f);
    QCOMPARE(target.artifact, artifact);
    QCOMPARE(target.score, 2);
    QCOMPARE(target.accumulated, 15);
    QCOMPARE(target.level, 1);
    QCOMPARE(target.coherence, coherence);
    // A record that opens with 1 carries no time step; one that opens with 2 does.
    QVERIFY(target.sessionTimes.empty());
    // A complete record is removed from the accumulator even when one of its pairs was not taken.
    QVERIFY(accumulator.empty());
}

// A record opening with 2 contains no time of its own. The parser raises the target's counter by
// one and reports the new value, so a counter at 7 gives session time 8.
void TestKyrv2Protocol::timedRecordAdvancesTheCounterFirst()
{
    RecordingTarget target;
    target.SetSessionTimeCounter(7);
    std::string accumulator;
    feed(accumulator, "<2 I=900 >", &target);
    QCOMPARE(target.sessionTimes, std::vector<int>{8});
    QCOMPARE(target.GetSessionTimeCounter(), 8);
    QCOMPARE(target.ibi, 900);
}

void TestKyrv2Protocol::startTimeRecord()
{
    RecordingTarget target;
    std::string accumulator;
    feed(accumulator, "<Sr T='09:05:07 21-03-14'>", &target);
    // The date reads day, month, two-digit year, and 2000 is added: 21-03-14 becomes 21, 3, 2014.
    QCOMPARE(target.sr, (std::vector<int>{9, 5, 7, 21, 3, 2014}));
    feed(accumulator, "<Sr T='9:05:07 21-03-14'>", &target); // not two digits: no match
    QCOMPARE(target.sr, (std::vector<int>{9, 5, 7, 21, 3, 2014}));
}

// Without a number there is no beat: the second record adds nothing, not even a zero.
void TestKyrv2Protocol::beatRecordSkipsLeadingZeros()
{
    RecordingTarget target;
    std::string accumulator;
    feed(accumulator, "<I 0812 ><I>", &target);
    QCOMPARE(target.realIbis, std::vector<int>{812});
}

// Leading zeros are dropped before the base is chosen. C's automatic base would read 0812 as octal
// and stop at the 8, giving 0. Hexadecimal needs its 0x, so a bare F is no number and gives 0.
void TestKyrv2Protocol::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qulonglong>("value");
    QTest::newRow("plain") << "812" << 812ull;
    QTest::newRow("leading zero, not octal") << "0812" << 812ull;
    QTest::newRow("zeros only") << "000" << 0ull;
    QTest::newRow("hexadecimal") << "0x1F" << 31ull;
    QTest::newRow("zeros before hexadecimal") << "00x1F" << 31ull;
    QTest::newRow("not a number") << "F" << 0ull;
    QTest::newRow("empty") << "" << 0ull;
}

void TestKyrv2Protocol::numbers()
{
    QFETCH(QString, text);
    QFETCH(qulonglong, value);
    QCOMPARE(qulonglong(Kyrv2::readNumber(text.toStdString())), value);
}

void TestKyrv2Protocol::answerTokenSplitAcrossReports()
{
    RecordingTarget target;
    std::string accumulator;
    // The start of the answer must be kept, as it may be completed by the next report.
    feed(accumulator, "xxCO A", &target);
    QCOMPARE(target.acks, 0);
    // One call finishes the split answer, then takes a record and a second answer, so the parser
    // has to go on until nothing complete is left.
    feed(accumulator, "CK<I 700 >CO NAK", &target);
    QCOMPARE(target.acks, 1);
    QCOMPARE(target.naks, 1);
    QCOMPARE(target.realIbis, std::vector<int>{700});
    QVERIFY(accumulator.empty());
}

// A second opening bracket shows that the first record lost its end. The broken one is dropped
// whole: its time step, which a complete record would have caused, does not happen.
void TestKyrv2Protocol::strayOpeningBracketIsDropped()
{
    RecordingTarget target;
    std::string accumulator;
    feed(accumulator, "<2 I=8<I 700 >", &target);
    QCOMPARE(target.realIbis, std::vector<int>{700});
    QVERIFY(target.sessionTimes.empty());
}

void TestKyrv2Protocol::openRecordHoldsAnAnswerInside()
{
    RecordingTarget target;
    std::string accumulator;
    // Nothing is complete while the record is open: an answer text inside it
    // is part of the record and is kept with it.
    feed(accumulator, "<1 I=812 ", &target);
    feed(accumulator, "CO ACK", &target);
    QCOMPARE(target.acks, 0);
    QCOMPARE(accumulator, std::string("<1 I=812 CO ACK"));
    // The closing bracket turns the kept text into one record. CO and ACK have no = and are passed
    // over, so H=72 behind them is still found and no acknowledgement is counted.
    feed(accumulator, " H=72 R=F >", &target);
    QCOMPARE(target.acks, 0);
    QCOMPARE(target.naks, 0);
    QCOMPARE(target.ibi, 812);
    QCOMPARE(target.heartRate, 72.0f);
    QCOMPARE(target.artifact, 0);
    QVERIFY(accumulator.empty());
}

void TestKyrv2Protocol::coherenceValueIsHundredthsInDouble()
{
    // The hundredths are taken in double and only then made a float, so
    // every value is the float nearest to it (E=120 is 1.2f, not a step below).
    RecordingTarget target;
    std::string accumulator;
    int wrong = 0;
    // Covers values from 0 to 1000.00 in steps of one hundredth, since a rounding error would show
    // at some values only.
    for (unsigned long e = 0; e <= 100000; ++e) {
        feed(accumulator, "<1 E=" + std::to_string(e) + " >", &target);
        // The count rises for each mismatch, but a warning is printed for the first five only, so
        // a general error does not flood the log.
        if (target.coherence != float(double(e) * 0.01) && ++wrong <= 5)
            qWarning("E=%lu gave %.9g", e, double(target.coherence));
    }
    QCOMPARE(wrong, 0);
    QVERIFY(accumulator.empty());
    feed(accumulator, "<1 E=120 >", &target);
    QCOMPARE(target.coherence, 1.2f);
}

// Serial noise must not use up memory, and it must not stop the parser from finding the next good
// record.
void TestKyrv2Protocol::junkNeverGrowsTheAccumulator()
{
    RecordingTarget target;
    std::string accumulator;
    const std::string junk(60, 'j');
    // Sends 300,000 bytes in all. An opening bracket at the start of each hundredth piece tests
    // the limit for an unfinished record as well as for plain junk.
    for (int i = 0; i < 5000; ++i) {
        feed(accumulator, i % 100 == 0 ? "<" + junk : junk, &target);
        QVERIFY(accumulator.size() <= Kyrv2::kMaxAccumulator);
    }
    feed(accumulator, "<I 640 >CO ACK", &target);
    QCOMPARE(target.realIbis, std::vector<int>{640});
    QCOMPARE(target.acks, 1);
}

// The cancel question has to be asked between pairs, not just between records, as a single record
// can be very long.
void TestKyrv2Protocol::cancelStopsWithinARecord()
{
    std::string record = "<1 ";
    for (int i = 0; i < 1000; ++i)
        record += "H=" + std::to_string(60 + i % 40) + " ";
    record += "><I 800 >";
    RecordingTarget target;
    target.cancelAfterHeartRates = 3;
    std::string accumulator;
    feed(accumulator, record, &target);
    // The pair after the third is never taken, nor the record after it.
    QCOMPARE(target.heartRates, 3);
    QVERIFY(target.realIbis.empty());
}

void TestKyrv2Protocol::longRecordsParseInLinearTime()
{
    // One record of 1 MiB of pairs, and one of letters that never form a
    // pair, each parsed well within a second (a matcher that is quadratic
    // in the record's length takes minutes here).
    for (const std::string piece : {"I=812 H=72 R=F S=1 A=5 L=2 E=130 ", "IHRSALE xyz "}) {
        // The record is built in full before it is fed, so the time measured is that of the parser
        // alone.
        std::string record = "<2 ";
        while (record.size() < (1u << 20))
            record += piece;
        record += '>';
        RecordingTarget target;
        std::string accumulator;
        QElapsedTimer timer;
        timer.start();
        feed(accumulator, record, &target);
        // Ten seconds leaves room for slow machines and is still far below what a quadratic search
        // would need.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        // The time step depends on the opening 2, so it happens even in the record of letters that
        // holds no pair.
        QCOMPARE(target.sessionTimes.size(), size_t(1));
        // The first piece has its = at index 1 and holds one H pair. Taking off the 4 bytes of "<2
        // " and ">" leaves whole pieces, here 31775 of 33 bytes. The piece of letters gives no
        // heart rate.
        QCOMPARE(target.heartRates, piece[1] == '=' ? int((record.size() - 4) / piece.size()) : 0);
    }
}

// A stored dump holds its sessions one after another, so whatever is collected before an SE record
// must not leak into the session that follows it.
void TestKyrv2Protocol::sessionRecordStartsANewSession()
{
    kyrv2VirtualSession session;
    std::string accumulator;
    feed(accumulator, "<Sr T='10:00:00 01-01-15'><2 I=800 H=75 R=F S=1 A=1 L=3 E=120 ><I 801 >",
         &session);
    // The session record empties what was collected; the start time stays.
    feed(accumulator, "<SE N=2 ><2 I=900 H=67 R=T S=0 A=2 L=3 E=90 >", &session);
    TagCCoreKYRVSESSION record{};
    session.bindToKYRVSESSION(&record);
    // The beat of 801 came before the SE record and is gone; without any beats the pointer is
    // null.
    QCOMPARE(record.realIbiCount, 0);
    QVERIFY(!record.realIbis);
    QCOMPARE(record.ibiCount, 1);
    QCOMPARE(record.ibis[0], 900);
    QCOMPARE(record.sessionTimeCount, 1);
    // The counter restarts too: the first record after SE has time 1, not 2.
    QCOMPARE(record.sessionTimes[0], 1);
    QCOMPARE(record.artifactFlags[0], uint8_t(1));
    QCOMPARE(record.challengeLevel, 3);
    QCOMPARE(record.startTime, int64_t(1420106400)); // 2015-01-01 10:00:00 UTC
}

void TestKyrv2Protocol::clockReport()
{
    // Each byte holds two decimal digits, so 0x21 is day 21. After the report letter come year, an
    // unused byte, day, month, hour, another unused byte, then seconds before minutes. 0xAA and
    // 0xBB show that the decoder ignores the unused bytes.
    const uint8_t report[Kyrv2::kClockReportLength] = {0x74, 0x14, 0xAA, 0x21, 0x03,
                                                       0x09, 0xBB, 0x07, 0x05};
    const int64_t seconds = 1395392707; // 2014-03-21 09:05:07 UTC
    QCOMPARE(Kyrv2::decodeClock(report), seconds);

    uint8_t written[Kyrv2::kClockReportLength];
    Kyrv2::encodeClock(seconds, written);
    // The encoder writes 0 into the two unused bytes, so the whole report can be compared.
    const uint8_t expected[Kyrv2::kClockReportLength] = {0x74, 0x14, 0,    0x21, 0x03,
                                                         0x09, 0,    0x07, 0x05};
    QCOMPARE(QByteArray(reinterpret_cast<char *>(written), 9),
             QByteArray(reinterpret_cast<const char *>(expected), 9));
}

void TestKyrv2Protocol::clockRoundTrip()
{
    uint8_t report[Kyrv2::kClockReportLength];
    // The first and last values are 2000-01-01 00:00:00 and 2099-12-31 23:59:59 UTC, the ends of
    // what a two-digit year can express. The last one no longer fits a signed 32-bit integer.
    for (int64_t seconds : {int64_t(946684800), int64_t(1700000000), int64_t(4102444799)}) {
        Kyrv2::encodeClock(seconds, report);
        QCOMPARE(Kyrv2::decodeClock(report), seconds);
    }
}

void TestKyrv2Protocol::commandReport()
{
    // Left uninitialised, so the zero checked behind the text must come from the builder.
    uint8_t report[Kyrv2::kCommandReportLength];
    QVERIFY(Kyrv2::buildCommandReport("CL 3\r", report));
    QCOMPARE(report[0], uint8_t('S'));
    QCOMPARE(report[1], uint8_t(0));
    // The length counts the carriage return: "CL 3" and its end make 5 bytes, which start at byte
    // 4.
    QCOMPARE(report[3], uint8_t(5));
    QCOMPARE(std::memcmp(report + 4, "CL 3\r", 5), 0);
    QCOMPARE(report[9], uint8_t(0));
    // A text that is too long is refused, not cut, since half a command could mean something else
    // to the device.
    QVERIFY(!Kyrv2::buildCommandReport(std::string(60, 'x'), report));
}

// A report has 64 bytes: a header of 7 and up to 57 of data. A sector of 4096 bytes therefore
// takes 71 full reports and one with 49.
void TestKyrv2Protocol::idSectorIsWrittenIn72Reports()
{
    std::vector<uint8_t> sector(Kyrv2::kSectorSize, 0);
    for (int i = 0; i < 16; ++i)
        sector[size_t(i)] = uint8_t(0xA0 + i);
    const uint32_t address = 0x3FF000;
    const auto reports = Kyrv2::buildFlashWrites(address, sector.data(), sector.size());
    QCOMPARE(reports.size(), size_t(72));
    uint32_t next = address;
    for (size_t i = 0; i < reports.size(); ++i) {
        const std::vector<uint8_t> &r = reports[i];
        QCOMPARE(r.size(), size_t(64));
        QCOMPARE(r[0], uint8_t('w'));
        QCOMPARE(Kyrv2::getU32(r.data() + 1), next);
        QCOMPARE(int(r[5]), i < 71 ? 57 : 49);
        QCOMPARE(r[6], uint8_t(0));
        // Advances by the length the report itself claims, so a gap or an overlap between two
        // reports shows up as a wrong address.
        next += r[5];
    }
    QCOMPARE(next, address + Kyrv2::kSectorSize);
    QCOMPARE(reports[0][7], uint8_t(0xA0));
    // Data starts at byte 7, so the sixteenth id byte, 0xAF, lies at 7 + 15 = 22.
    QCOMPARE(reports[0][22], uint8_t(0xAF));
}

// These rules protect the id when the session area is erased. The area must consist of whole
// 4096-byte sectors and end within the 4 MiB window, and the id sector must end on a sector
// boundary and lie beyond the area.
void TestKyrv2Protocol::layoutSanity_data()
{
    QTest::addColumn<uint>("area");
    QTest::addColumn<uint>("idEnd");
    QTest::addColumn<bool>("sane");
    QTest::newRow("the handheld's own") << 0x3F0000u << 0x3FFFFFu << true;
    QTest::newRow("no session area") << 0u << 0xFFFu << true;
    QTest::newRow("area not whole sectors") << 0x3F0010u << 0x3FFFFFu << false;
    QTest::newRow("area beyond the dump window") << 0x410000u << 0x41FFFFu << false;
    QTest::newRow("id sector not aligned") << 0x3F0000u << 0x3FFFFEu << false;
    // A sector that ends at 0x3EFFFF starts at 0x3EF000, below the area's end at 0x3F0000.
    QTest::newRow("id sector inside the area") << 0x3F0000u << 0x3EFFFFu << false;
    // Here the id sector at 0x3EF000 lies behind the area's end at 0x3E1000. But the area is
    // erased in 64 KiB blocks, and its last block runs from 0x3E0000 to 0x3EFFFF, so the id would
    // be erased with it.
    QTest::newRow("id sector in the area's last block") << 0x3E1000u << 0x3EFFFFu << false;
}

void TestKyrv2Protocol::layoutSanity()
{
    QFETCH(uint, area);
    QFETCH(uint, idEnd);
    QFETCH(bool, sane);
    uint8_t report[Kyrv2::kLayoutReportLength];
    // The layout goes through its report and back, so the test also covers the byte positions of
    // the three numbers.
    Kyrv2::FlashLayout{1000, area, idEnd}.toReport(report);
    QCOMPARE(report[0], uint8_t('1'));
    const Kyrv2::FlashLayout layout = Kyrv2::FlashLayout::fromReport(report);
    QCOMPARE(layout.recordedLength, 1000u);
    QCOMPARE(layout.isSane(), sane);
}

// The length is rounded up to whole chunks of 55 bytes: 1000 bytes need 19 chunks, or 1045 bytes,
// and an empty area still gives one chunk.
void TestKyrv2Protocol::expectedLength_data()
{
    QTest::addColumn<uint>("recorded");
    QTest::addColumn<uint>("area");
    QTest::addColumn<qulonglong>("length");
    QTest::newRow("1,000 bytes") << 1000u << 65536u << 1045ull;
    QTest::newRow("nothing recorded") << 0u << 65536u << 55ull;
    // The area caps the length. As 65536 is no multiple of 55, such a dump ends in a short chunk
    // of 31 bytes.
    QTest::newRow("more than the area holds") << 70000u << 65536u << 65536ull;
    // Rounding 0xFFFFFFF0 up to whole chunks gives 4294967325, which would wrap to 29 in 32 bits.
    // The result must be the 4 MiB window instead.
    QTest::newRow("a layout beyond the window") << 0xFFFFFFF0u << 0xFFFFF000u << 4194304ull;
}

void TestKyrv2Protocol::expectedLength()
{
    QFETCH(uint, recorded);
    QFETCH(uint, area);
    QFETCH(qulonglong, length);
    QCOMPARE(qulonglong(StoredSessions::expectedLength({recorded, area, 0x3FFFFF})), length);
}

// A set bit in the map means that the chunk has arrived, lowest bit first, so 0xF7 in byte 0 lacks
// chunk 3. A request starts at the first gap and ends before the next pair of map bytes that is
// complete, or at the end of the dump.
void TestKyrv2Protocol::nextRequest_data()
{
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<qulonglong>("length");
    QTest::addColumn<bool>("more");
    QTest::addColumn<uint>("start");
    QTest::addColumn<uint>("end");
    const qulonglong longDump = 44000; // 800 chunks, a map of 100 bytes
    QTest::newRow("first request") << QByteArray() << 1045ull << true << 0u << 1045u;
    QByteArray missing3(100, char(0xFF));
    missing3[0] = char(0xF7);
    QTest::newRow("all but chunk 3") << missing3 << longDump << true << 165u << 880u;
    QByteArray gapThenHole(100, char(0xFF));
    gapThenHole[0] = char(0xF7);
    gapThenHole[2] = 0;
    // Byte 2 is empty, so the pair of bytes 2 and 3 is incomplete and belongs to the request. The
    // pair after it is complete, which puts the end at 32 * 55 = 1760.
    QTest::newRow("a later complete pair")
        << gapThenHole << longDump << true << 165u << 1760u; // chunks 3 … 31
    QByteArray lastMissing(100, char(0xFF));
    lastMissing[99] = char(0x7F);
    // 0x7F lacks the top bit of byte 99, which is chunk 99 * 8 + 7 = 799. It starts at 799 * 55 =
    // 43945, and the dump's length ends the request.
    QTest::newRow("a short gap asks for one chunk")
        << lastMissing << longDump << true << 43945u << 44000u; // chunk 799
    QByteArray shortDump(3, 0);
    shortDump[0] = char(0xFF);
    shortDump[1] = char(0xFF);
    shortDump[2] = char(0x07);
    // 1045 bytes are 19 chunks: two full map bytes and the three low bits of the third. The clear
    // bits above them lie past the end and must not count as gaps.
    QTest::newRow("all data of 1,045 bytes") << shortDump << 1045ull << false << 0u << 0u;
    QTest::newRow("complete") << QByteArray(100, char(0xFF)) << longDump << false << 0u << 0u;
}

void TestKyrv2Protocol::nextRequest()
{
    QFETCH(QByteArray, map);
    QFETCH(qulonglong, length);
    QFETCH(bool, more);
    QFETCH(uint, start);
    QFETCH(uint, end);
    // The map has its full size and is zero beyond the row's bytes, as for a dump shorter than the
    // window. The function must stop at the dump's length and not take those zeros for gaps.
    std::vector<uint8_t> chunkMap(StoredSessions::kChunkMapBytes, 0);
    std::memcpy(chunkMap.data(), map.constData(), size_t(map.size()));
    uint32_t s = 0;
    uint32_t e = 0;
    QCOMPARE(StoredSessions::nextRequest(chunkMap.data(), length, &s, &e), more);
    // Without a further request the two offsets have no meaning, so they are not compared.
    if (more) {
        QCOMPARE(s, start);
        QCOMPARE(e, end);
    }
}

QTEST_GUILESS_MAIN(TestKyrv2Protocol)
#include "tst_kyrv2protocol.moc"
