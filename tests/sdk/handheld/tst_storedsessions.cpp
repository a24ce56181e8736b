// Parsing a handheld's flash dump into session records: session
// boundaries, field-by-field values, the firmware version, and dumps that
// are cut short or damaged (parsed as far as they hold, never read beyond
// their end; run under AddressSanitizer to see the latter).

#include "drivers/storedsessionblob.h"
#include "goldenfile.h"
#include "handhelddumpfixture.h"

#include <QtTest>

#include <random>

using namespace CCoreSpace;
using KyTest::StoredSession;

namespace {

// The dump in a buffer of exactly its own size, so a read past the end is
// a heap overflow the sanitizer reports.
struct Dump
{
    // The bytes are copied without a terminating NUL, so the parser has to go by the length it is
    // given. An empty text leaves an empty vector, whose data() may be null.
    explicit Dump(const std::string &text)
        : bytes(text.begin(), text.end())
    {}
    // The result refers back to this buffer, since sessionsEqualTheirRecords finds info.rawDump
    // equal to bytes.data(). Keep the Dump alive, and bytes unresized, for as long as the parsed
    // result is read.
    std::unique_ptr<StoredSessions::ParsedDump> parse()
    {
        // Sixteen distinct values let a test tell from the last one, 16, that the whole id was
        // carried over.
        const uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        return StoredSessions::parse(bytes.data(), bytes.size(), id);
    }
    std::vector<uint8_t> bytes;
};

// The parsed dump as lines of text: its firmware and sessions, each session
// with its start, level, array lengths and a digest of every array.
QList<QByteArray> describe(const TagCCoreKYRV2INFO &info)
{
    QList<QByteArray> lines;
    // Hexadecimal keeps a version holding control characters or stray bytes on one line: "2.14b"
    // becomes 322e313462. A null version gives "-", which differs from the empty text an empty
    // version would give.
    lines << "sessions " + QByteArray::number(info.sessionCount) + " firmware " +
                 (info.firmwareVersion ? QByteArray(info.firmwareVersion).toHex() : "-");
    for (int i = 0; i < info.sessionCount; ++i) {
        const TagCCoreKYRVSESSION &s = info.sessions[i];
        QByteArray line =
            QByteArray::number(qlonglong(s.startTime)) + ' ' + QByteArray::number(s.challengeLevel);
        // A generic lambda, because the arrays differ in element type. Each array adds "
        // count:digest" with the digest in hexadecimal. The count is cast to size_t, so it must
        // not be negative.
        auto add = [&line](const auto *values, int32_t count) {
            line += ' ' + QByteArray::number(count) + ':' +
                    QByteArray::number(qulonglong(KyTest::digest(values, size_t(count))), 16);
        };
        // The order of these calls is part of the golden files' format. Moving or adding one
        // changes each session line and makes the stored files differ.
        add(s.realIbis, s.realIbiCount);
        add(s.ibis, s.ibiCount);
        add(s.artifactFlags, s.artifactFlagCount);
        add(s.artifactCounts, s.artifactCountCount);
        add(s.heartRates, s.heartRateCount);
        add(s.sessionTimes, s.sessionTimeCount);
        add(s.scores, s.scoreCount);
        add(s.accumulatedScores, s.accumulatedScoreCount);
        add(s.coherences, s.coherenceCount);
        lines << line;
    }
    return lines;
}

// Records of pair-like pieces in random order: keys inside and around
// [A-z], optional characters before "=" and blanks after it, values of
// decimal and hexadecimal digits, stray brackets, quotes and blanks.
std::string scrambledRecords(unsigned seed, size_t records)
{
    // Repeated entries weight the choice: "=" stands here twice and "= " once, so 3 of the 32
    // pieces bring an equals sign. Changing the list changes the text made from a given seed.
    static const char *const pieces[] = {
        "I", "H", "R",  "S",   "A",    "L",  "E", "Ix", "II", "_",  "[", "`", "a", "=", "=", "= ",
        " ", " ", "  ", "812", "0x1F", "ff", "T", "F",  "t",  "09", "<", ">", "'", ":", "-", "G"};
    // The standard fixes the sequence mt19937 yields for a seed, and plain remainders are used
    // instead of library distributions, whose results may vary. The golden files need the same
    // text on each platform.
    std::mt19937 random(seed);
    std::string text = "<PU FW='9.9'>";
    for (size_t r = 0; r < records; ++r) {
        // Of the five kinds, 0 and 1 both give "<2 ", so about two fifths of the records are of
        // that sort and one fifth of each other.
        const int kind = int(random() % 5);
        text += kind <= 1 ? "<2 " : kind == 2 ? "<1 " : kind == 3 ? "<Sr T='" : "<SE ";
        const size_t n = random() % 30;
        for (size_t i = 0; i < n; ++i)
            text += pieces[random() % (sizeof pieces / sizeof *pieces)];
        // About one record in eight is left open, so the next one starts inside it.
        if (random() % 8 != 0)
            text += " >";
    }
    return text;
}

} // namespace

// Each test builds a dump as text, parses it from a buffer of exact size and checks the result in
// one of three ways: against the StoredSession records it was made from, against rules that hold
// for damaged input too, or against golden files. Two tests go another way: one feeds chunks
// straight to a STORED_SESSION_BLOB, the other calls the parser with a progress callback and a
// cancel flag. The tests share no state, so they can run in any order, but parsedAsBefore takes
// over the rows of damagedDumps.
class TestStoredSessions : public QObject
{
    Q_OBJECT

private slots:
    void sessionsEqualTheirRecords();
    void firstStartTimeCounts();
    void sessionRecordWithoutStartTime();
    void dumpWithoutSessions();
    void damagedDumps_data();
    void damagedDumps();
    void cutAtEveryLength();
    void heartRateBeyondInt();
    void flashDataOutsideTheBuffer_data();
    void flashDataOutsideTheBuffer();
    void cancelledParseReturnsNothing();
    void parsedAsBefore_data();
    void parsedAsBefore();
};

void TestStoredSessions::sessionsEqualTheirRecords()
{
    const std::vector<StoredSession> sessions = KyTest::storedSessions(3, 40);
    const std::string text = KyTest::handheldDump(sessions, "2.14b");
    Dump dump(text);
    auto parsed = dump.parse();
    const TagCCoreKYRV2INFO &info = parsed->info;
    QCOMPARE(info.sessionCount, 3);
    // compareSession returns a text that is empty when the sessions agree. Comparing it with an
    // empty string, instead of testing a flag, puts the difference into the failure message.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(
            QString::fromStdString(KyTest::compareSession(info.sessions[i], sessions[size_t(i)])),
            QString());
    QCOMPARE(QByteArray(info.firmwareVersion), QByteArray("2.14b"));
    QCOMPARE(info.deviceId[15], uint8_t(16));
    QCOMPARE(info.rawLength, uint64_t(text.size()));
    // The pointers are compared, not the contents: the result must refer to the caller's buffer
    // itself.
    QVERIFY(info.rawDump == dump.bytes.data());
    for (uint64_t i = 0; i < info.rawLength; ++i)
        QVERIFY(info.rawDump[i] != '\r' && info.rawDump[i] != '\n' && info.rawDump[i] != 0);
}

void TestStoredSessions::firstStartTimeCounts()
{
    std::vector<StoredSession> sessions = KyTest::storedSessions(2, 5);
    std::string second = sessions[1].text();
    // A second start-time record inside the second session changes nothing.
    second.insert(second.find("<I "), "<Sr T='23:59:59 31-12-19'>");
    Dump dump(KyTest::handheldDump({sessions[0]}) + second);
    auto parsed = dump.parse();
    QCOMPARE(parsed->info.sessionCount, 2);
    QCOMPARE(parsed->info.sessions[1].startTime, sessions[1].startTime());
    QCOMPARE(QString::fromStdString(KyTest::compareSession(parsed->info.sessions[1], sessions[1])),
             QString());
}

void TestStoredSessions::sessionRecordWithoutStartTime()
{
    std::vector<StoredSession> sessions = KyTest::storedSessions(2, 6);
    std::string second = sessions[1].text();
    // Erasing up to "<SE" takes the start-time record away, so the session record alone has to end
    // the first session and open the second.
    second.erase(0, second.find("<SE"));
    Dump dump(KyTest::handheldDump({sessions[0]}) + second);
    auto parsed = dump.parse();
    QCOMPARE(parsed->info.sessionCount, 2);
    // The first keeps its own samples; the second has no start time.
    QCOMPARE(QString::fromStdString(KyTest::compareSession(parsed->info.sessions[0], sessions[0])),
             QString());
    // Zero stands for a missing start time. The six samples below show that the session is still
    // filled from its own records.
    QCOMPARE(parsed->info.sessions[1].startTime, int64_t(0));
    QCOMPARE(parsed->info.sessions[1].ibiCount, 6);
}

void TestStoredSessions::dumpWithoutSessions()
{
    // Sample records that come before any session record belong to no session. The parser must
    // drop them and leave the pointers null, not pointing at empty arrays.
    Dump dump(std::string("<I 800 ><2 I=800 >") + std::string(200, char(0xFF)));
    auto parsed = dump.parse();
    QCOMPARE(parsed->info.sessionCount, 0);
    QVERIFY(!parsed->info.sessions);
    QVERIFY(!parsed->info.firmwareVersion);
}

void TestStoredSessions::damagedDumps_data()
{
    QTest::addColumn<QByteArray>("text");
    // The number of sessions expected, or -1 where the damage makes it unpredictable and just the
    // general rules are checked.
    QTest::addColumn<int>("sessions");
    const std::string good = KyTest::handheldDump(KyTest::storedSessions(2, 20));
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("one bracket") << QByteArray("<") << 0;
    QTest::newRow("a session record only") << QByteArray("<SE N=1 >") << 1;
    // The start time alone does not make a session: its session record is cut before it closes, so
    // the count stays 0.
    QTest::newRow("a session record cut") << QByteArray("<Sr T='09:05:07 21-03-14'><SE N=") << 0;
    QTest::newRow("ends inside a sample")
        << QByteArray::fromStdString(good.substr(0, good.size() - 7)) << 2;
    std::string garbled = good;
    // The step of 29 leaves remainder 2 when divided by 3, so the three replacements take turns:
    // position 13 gets '>', 42 gets '<', 71 gets NUL, 100 gets '>' again.
    for (size_t i = 13; i < garbled.size(); i += 29)
        garbled[i] = char(i % 3 == 0 ? '<' : i % 3 == 1 ? '>' : 0);
    QTest::newRow("brackets and NULs strewn in") << QByteArray::fromStdString(garbled) << -1;
    std::string noisy(5000, 0);
    std::mt19937 random(7);
    // The fixed seed repeats the same noise on each run, so a failure can be reproduced. NULs
    // survive the conversions, which go by length.
    for (char &c : noisy)
        c = char(random() % 256);
    QTest::newRow("noise") << QByteArray::fromStdString(noisy) << -1;
    std::string erased = good + std::string(3000, char(0xFF));
    QTest::newRow("erased flash after the data") << QByteArray::fromStdString(erased) << 2;
}

void TestStoredSessions::damagedDumps()
{
    QFETCH(QByteArray, text);
    QFETCH(int, sessions);
    Dump dump(text.toStdString());
    auto parsed = dump.parse();
    if (sessions >= 0)
        QCOMPARE(parsed->info.sessionCount, sessions);
    for (int i = 0; i < parsed->info.sessionCount; ++i) {
        const TagCCoreKYRVSESSION &s = parsed->info.sessions[i];
        // Count and pointer must agree: an array is null exactly when its count is 0, so code that
        // reads it can rely on either.
        QVERIFY(s.ibiCount >= 0 && (s.ibiCount == 0) == (s.ibis == nullptr));
        QVERIFY(s.coherenceCount >= 0 && (s.coherenceCount == 0) == (s.coherences == nullptr));
    }
}

void TestStoredSessions::cutAtEveryLength()
{
    // Cut anywhere, the sessions that are whole before the cut parse intact.
    const std::vector<StoredSession> sessions = KyTest::storedSessions(2, 4);
    const std::string full = KyTest::handheldDump(sessions);
    // The search starts at the first "<SE", which skips the first session's own "<Sr" and finds
    // the one that opens the second session.
    const size_t secondStart = full.find("<Sr", full.find("<SE"));
    // The cut is a length, and the bound is inclusive, so both the empty dump and the whole one
    // are tried.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        Dump dump(full.substr(0, cut));
        auto parsed = dump.parse();
        QVERIFY(parsed->info.sessionCount <= 2);
        // From secondStart + 1 on, the dump holds the '<' that follows the first session, so that
        // session is complete and must match. The count is tested first because sessions is null
        // when there are none.
        if (cut >= secondStart + 1 && parsed->info.sessionCount >= 1) {
            QCOMPARE(QString::fromStdString(
                         KyTest::compareSession(parsed->info.sessions[0], sessions[0])),
                     QString());
        }
    }
}

void TestStoredSessions::heartRateBeyondInt()
{
    // 99999999999 does not fit an int, whose maximum is 2147483647. It must be held at that
    // maximum instead of wrapping, and the next record must still give its plain 71.
    Dump dump("<Sr T='09:05:07 21-03-14'><SE N=1 ><2 I=800 H=99999999999 R=F S=1 A=1 L=1 E=90 >"
              "<2 I=810 H=71 R=F S=1 A=2 L=1 E=95 >");
    auto parsed = dump.parse();
    QCOMPARE(parsed->info.sessionCount, 1);
    const TagCCoreKYRVSESSION &s = parsed->info.sessions[0];
    QCOMPARE(s.heartRateCount, 2);
    QCOMPARE(s.heartRates[0], INT_MAX);
    QCOMPARE(s.heartRates[1], 71);
}

void TestStoredSessions::flashDataOutsideTheBuffer_data()
{
    QTest::addColumn<quint64>("address");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("chunks");
    const quint64 end = Kyrv2::kDumpBufferSize;
    QTest::newRow("first chunk") << quint64(0) << 55 << 1;
    // Four bytes fit before the end, so the chunk counts as received but 51 of its 55 bytes must
    // be left out.
    QTest::newRow("last chunk, cut at the end") << quint64(end - 4) << 55 << 1;
    QTest::newRow("at the end") << end << 55 << 0;
    QTest::newRow("just past the end") << end + 1 << 55 << 0;
    // Taken as a signed 32-bit number this address is negative, so a bounds check done in int
    // would let it through.
    QTest::newRow("wraps a 32-bit count") << quint64(0x80400000u) << 55 << 0;
    QTest::newRow("highest 32-bit address") << quint64(0xFFFFFF00u) << 55 << 0;
    QTest::newRow("negative count") << quint64(55) << -1 << 0;
}

void TestStoredSessions::flashDataOutsideTheBuffer()
{
    QFETCH(quint64, address);
    QFETCH(int, count);
    QFETCH(int, chunks);
    OSDevice device;
    const uint8_t id[16] = {};
    STORED_SESSION_BLOB blob(&device, id);
    std::vector<uint8_t> data(55, '<');
    blob.handleFlashData((unsigned long)address, count, data.data());
    QCOMPARE(blob.receivedChunks(), chunks);
    const uint8_t *raw = blob.getRawBufferPtr();
    // The address is a valid index just when the chunk was accepted; for the refused rows this
    // read would itself leave the buffer.
    if (chunks > 0)
        QCOMPARE(raw[address], uint8_t('<'));
    // Counting over the whole buffer also finds bytes written to a wrong place. For the row at end
    // - 4 the expected number is min(55, 4) = 4. The subtraction is reached for accepted chunks
    // alone, as it would wrap for an address past the end.
    QCOMPARE(size_t(std::count(raw, raw + Kyrv2::kDumpBufferSize, uint8_t('<'))),
             chunks == 0 ? size_t(0) : std::min<size_t>(55, Kyrv2::kDumpBufferSize - address));
}

void TestStoredSessions::cancelledParseReturnsNothing()
{
    // Asked to stop once the sessions are found, while their records are
    // being parsed.
    Dump dump(KyTest::handheldDump(KyTest::storedSessions(20, 50)));
    std::atomic<bool> cancel{false};
    // Without captures the lambda converts to a plain function pointer, so the flag reaches it
    // through the void pointer.
    auto askToStop = [](void *flag, int percent) {
        if (percent >= 10)
            *static_cast<std::atomic<bool> *>(flag) = true;
    };
    const uint8_t id[16] = {};
    // cancel is passed twice: first as the callback's context, then as the flag the parser
    // watches. The callback sets it during the parse, and the result must then be null, not a
    // partial dump.
    QVERIFY(!StoredSessions::parse(dump.bytes.data(), dump.bytes.size(), id, askToStop, &cancel,
                                   &cancel));
    // Not asked, the same parse completes.
    Dump again(KyTest::handheldDump(KyTest::storedSessions(20, 50)));
    std::atomic<bool> never{false};
    auto parsed =
        StoredSessions::parse(again.bytes.data(), again.bytes.size(), id, nullptr, nullptr, &never);
    QVERIFY(parsed);
    QCOMPARE(parsed->info.sessionCount, 20);
}

void TestStoredSessions::parsedAsBefore_data()
{
    // This adds the columns as well as the rows, so they must not be added again here. The rows
    // below give -1 because parsedAsBefore does not read the session count.
    damagedDumps_data();
    std::vector<StoredSession> sessions = KyTest::storedSessions(3, 30);
    std::string odd = KyTest::handheldDump(sessions);
    // Pairs the handheld does not write but a dump may hold: a character
    // between key and "=", a blank after it, keys of several letters and
    // of the characters between "Z" and "a", lower-case hexadecimal values.
    odd += "<Sr T='10:11:12 13-04-15'><SE N=2 ><2 Ix=812 H= 72 R=t S=1 A=3 L=3 E=120 >"
           "<2 II=9 I_=700 [=5 `=7 I=0x2F H=0ff R=F E=fa ><1 I:=650 H=99 R=T AS=4 A=5 >"
           "<I 0812 junk ><I 77><2 I=700 H=85 R=T S=2 A=6 L=4 E=140>";
    QTest::newRow("pairs of every shape") << QByteArray::fromStdString(odd) << -1;
    for (unsigned seed : {1u, 2u, 3u})
        QTest::addRow("scrambled records %u", seed)
            << QByteArray::fromStdString(scrambledRecords(seed, 3000)) << -1;
}

void TestStoredSessions::parsedAsBefore()
{
    QFETCH(QByteArray, text);
    Dump dump(text.toStdString());
    auto parsed = dump.parse();
    // The row's name becomes the file name: "scrambled records 2" is compared with
    // dump-scrambled-records-2.txt. Renaming a row therefore means renaming its golden file.
    const QString name =
        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    KyTest::compareWithGolden(KY_GOLDEN_DIR, "dump-" + name + ".txt", describe(parsed->info));
}

QTEST_GUILESS_MAIN(TestStoredSessions)
#include "tst_storedsessions.moc"
