/*
 * Runs Qt Test checks over the sensor descriptor, the gain vote and the two text parsers, with no
 * device opened. A slot with a matching _data slot runs once per row: the _data slot declares the
 * columns and fills the rows, and the test slot fetches its inputs by column name and compares its
 * result with the expected column. The tests share no state, since each builds its own descriptor
 * or output buffer on the stack. The type named in QFETCH or compared in QTEST must be exactly the
 * one given to addColumn.
 */
#include "drivers/gaincontrol.h"
#include "drivers/sensordescriptor.h"
#include "drivers/xionumbers.h"

#include <QtTest>

#include <array>
#include <vector>

using namespace CCoreSpace;

// Test columns are stored through Qt's meta-type system, so the vector type is registered here, at
// global scope and ahead of the first addColumn that uses it.
Q_DECLARE_METATYPE(std::vector<int>)

// The sensor variants, the way their reports carry samples, the power vote
// and the argument lists of the sensor's text commands.
class TestCDrvV913Tables : public QObject
{
    Q_OBJECT

private slots:
    void descriptors_data();
    void descriptors();
    void placeholderKeepsVariant();
    void variantCycle();
    void rawSamples_data();
    void rawSamples();
    void votes_data();
    void votes();
    void numberLists_data();
    void numberLists();
    void longTextIsCut();
    void firstWord();
};

void TestCDrvV913Tables::descriptors_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<bool>("agc");
    QTest::addColumn<bool>("light");
    QTest::addColumn<float>("ibiScale");
    QTest::addColumn<float>("pulseScale");
    QTest::addColumn<int>("ibiDecimation");
    QTest::addColumn<float>("rawScale");
    QTest::addColumn<int>("samples");

    QTest::newRow("11") << 11 << 0x0E30 << 1 << true << false << 5.113f << 1.0f << 4 << 1.0f << 4;
    QTest::newRow("12") << 12 << 0x0E30 << 2 << false << true << 5.3893f << 1.0f << 4 << 2.8f << 6;
    QTest::newRow("13") << 13 << 0x10C4 << 1 << false << false << 4.0f << 1.7f << 8 << 2.0f << 4;
    // Variant 14 repeats the values of 11 in every column but the number, so vendor and product id
    // alone cannot tell the two apart.
    QTest::newRow("14") << 14 << 0x0E30 << 1 << true << false << 5.113f << 1.0f << 4 << 1.0f << 4;
}

void TestCDrvV913Tables::descriptors()
{
    QFETCH(int, number);
    SensorDescriptor d;
    // Both lengths start at values that apply must overwrite, so the 9 and 3 checked below can
    // only come from apply and not from defaults.
    d.inputReportLength = 16;
    d.outputReportLength = 8;
    d.apply(number);
    QCOMPARE(d.number, number);
    // The ids are cast because QTEST needs the same type as the int column.
    QTEST(int(d.vendorId), "vendor");
    QTEST(int(d.productId), "product");
    QTEST(d.agc, "agc");
    QTEST(d.statusLight, "light");
    QTEST(d.ibiScale, "ibiScale");
    QTEST(d.pulseScale, "pulseScale");
    QTEST(d.ibiDecimation, "ibiDecimation");
    QTEST(d.rawSampleScale, "rawScale");
    QTEST(d.samplesPerReport, "samples");
    // The rate and the two report lengths are the same for the four variants, so they are compared
    // with constants instead of columns.
    QCOMPARE(d.nominalRate, 390);
    QCOMPARE(d.inputReportLength, 9);
    QCOMPARE(d.outputReportLength, 3);
}

// Number 10 is taken over as the number and resets the report length, but is not a variant, so the
// values of the variant applied before stay. Variant 13 is the one to start from because its
// vendor id and its decimation of 8 differ from those of the other three; a fallback to one of
// them would show.
void TestCDrvV913Tables::placeholderKeepsVariant()
{
    SensorDescriptor d;
    d.apply(13);
    // Spoilt between the two calls, so the 9 below proves that the second apply writes the length.
    d.inputReportLength = 16;
    d.apply(10);
    QCOMPARE(d.number, 10);
    QCOMPARE(d.inputReportLength, 9);
    QCOMPARE(int(d.vendorId), 0x10C4);
    QCOMPARE(d.ibiDecimation, 8);
}

void TestCDrvV913Tables::variantCycle()
{
    QCOMPARE(SensorDescriptor::nextVariant(11), 12);
    QCOMPARE(SensorDescriptor::nextVariant(13), 14);
    // The cycle wraps: after 14, the last variant, comes 11 again. The checks below try 10 and 15,
    // the numbers just outside the range.
    QCOMPARE(SensorDescriptor::nextVariant(14), 11);
    QVERIFY(!SensorDescriptor::isVariant(10));
    QVERIFY(SensorDescriptor::isVariant(14));
    QVERIFY(!SensorDescriptor::isVariant(15));
}

void TestCDrvV913Tables::rawSamples_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<std::vector<int>>("expected");

    // Two bytes make a sample, high byte first: the third pair, 00 ff, gives 255 and the fourth,
    // 03 00, gives 768.
    QTest::newRow("11 big-endian") << 11 << QByteArray::fromHex("0102030400ff0300")
                                   << std::vector<int>{0x0102, 0x0304, 0x00ff, 0x0300};
    QTest::newRow("14 as 11") << 14 << QByteArray::fromHex("0000ffff00010200")
                              << std::vector<int>{0, 0xffff, 1, 0x0200};
    // The samples start at the third byte: 01 07 is skipped and 0a, 14, 1e and so on give 10, 20,
    // 30 up to 60.
    QTest::newRow("12 one byte per sample") << 12 << QByteArray::fromHex("01070a141e28323c")
                                            << std::vector<int>{10, 20, 30, 40, 50, 60};
    // Read low byte first, the four pairs are 0x0100, 0, 0x0400 and 0x0200. The expected list has
    // the third pair as sample 1 and the second as sample 2, so the middle two change places, and
    // 0x0100 comes out as 768 instead of 256.
    QTest::newRow("13 0x0100 is 768")
        << 13 << QByteArray::fromHex("0001000000040002") << std::vector<int>{768, 1024, 0, 512};
}

void TestCDrvV913Tables::rawSamples()
{
    QFETCH(int, number);
    QFETCH(QByteArray, report);
    QFETCH(std::vector<int>, expected);
    SensorDescriptor d;
    d.apply(number);
    // Guards the loop below, which indexes expected up to samplesPerReport; on a mismatch QCOMPARE
    // leaves the function first.
    QCOMPARE(d.samplesPerReport, int(expected.size()));
    // Zero padding keeps reads beyond the eight given bytes inside the buffer. It has to come
    // before constData, because append may move the data and leave an earlier pointer dangling.
    report.append(QByteArray(64, '\0'));
    const auto *bytes = reinterpret_cast<const unsigned char *>(report.constData());
    for (int i = 0; i < d.samplesPerReport; ++i)
        QCOMPARE(d.rawSample(bytes, i), expected[size_t(i)]);
}

void TestCDrvV913Tables::votes_data()
{
    QTest::addColumn<std::vector<int>>("amplitudes");
    QTest::addColumn<int>("level");

    QTest::newRow("all weak") << std::vector<int>{0, 10, 200, 150, 199} << 2;
    // Three weak votes with nothing against them reach level 2, while two, in the next row, leave
    // the level at 1.
    QTest::newRow("three weak is enough") << std::vector<int>{0, 0, 0, 400, 400} << 2;
    QTest::newRow("two weak is not") << std::vector<int>{0, 0, 400, 400, 400} << 1;
    QTest::newRow("three strong, two mid") << std::vector<int>{700, 900, 1023, 500, 201} << 0;
    QTest::newRow("two strong") << std::vector<int>{700, 700, 500, 500, 500} << 1;
    QTest::newRow("mixed sum 0") << std::vector<int>{100, 800, 100, 800, 450} << 1;
    // The weak vote cancels one strong vote; the three that remain are still enough for level 0.
    QTest::newRow("four strong, one weak") << std::vector<int>{800, 800, 800, 800, 0} << 0;
    // If 201 alone counted as weak, its three votes would give level 2, so the expected 1 shows it
    // as mid.
    QTest::newRow("bounds: 201 and 699 are mid") << std::vector<int>{201, 699, 201, 699, 201} << 1;
}

void TestCDrvV913Tables::votes()
{
    QFETCH(std::vector<int>, amplitudes);
    // vote judges one amplitude at a time; the level depends only on the sum over the row, so the
    // order of the amplitudes does not matter.
    int sum = 0;
    for (int a : amplitudes)
        sum += GainControl::vote(a, GainControl::defaultLowerBound, GainControl::defaultUpperBound);
    QTEST(GainControl::levelForVotes(sum), "level");
}

void TestCDrvV913Tables::numberLists_data()
{
    QTest::addColumn<QByteArray>("text");
    // How many numbers are asked for. The result column is 1 when that many were read and 109 when
    // the list is refused.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("result");
    QTest::addColumn<std::vector<int>>("values");

    QTest::newRow("comma and blank")
        << QByteArray("10, 20, 30") << 3 << 1 << std::vector<int>{10, 20, 30};
    QTest::newRow("blanks only") << QByteArray("10 20 30") << 3 << 1
                                 << std::vector<int>{10, 20, 30};
    QTest::newRow("tabs and line ends")
        << QByteArray("\t10\r\n20\n30\t") << 3 << 1 << std::vector<int>{10, 20, 30};
    QTest::newRow("extra numbers ignored")
        << QByteArray("1 2 3 4 5") << 3 << 1 << std::vector<int>{1, 2, 3};
    // Zero may be written with up to three digits; the row with 0000 below is refused.
    QTest::newRow("zeros written out")
        << QByteArray("0 00 000") << 3 << 1 << std::vector<int>{0, 0, 0};
    QTest::newRow("255 is a byte")
        << QByteArray("255,0,1") << 3 << 1 << std::vector<int>{255, 0, 1};
    // Refused rows carry no values, so the compare loop runs zero times and the output buffer is
    // left unchecked.
    QTest::newRow("only two") << QByteArray("10, 20") << 3 << 109 << std::vector<int>{};
    QTest::newRow("word in place") << QByteArray("10, abc, 30") << 3 << 109 << std::vector<int>{};
    QTest::newRow("0000 is not a zero") << QByteArray("0000 1 2") << 3 << 109 << std::vector<int>{};
    QTest::newRow("256 too large") << QByteArray("256 1 2") << 3 << 109 << std::vector<int>{};
    QTest::newRow("negative") << QByteArray("1 -1 2") << 3 << 109 << std::vector<int>{};
    // Twenty digits exceed even a 64-bit integer, so this must be refused and not wrap round to a
    // small value.
    QTest::newRow("huge") << QByteArray("99999999999999999999 1 2") << 3 << 109
                          << std::vector<int>{};
    QTest::newRow("empty") << QByteArray("") << 3 << 109 << std::vector<int>{};
    QTest::newRow("eight for a raw report")
        << QByteArray("1,2,3,4,5,6,7,8") << 8 << 1 << std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8};
}

void TestCDrvV913Tables::numberLists()
{
    QFETCH(QByteArray, text);
    QFETCH(int, count);
    QFETCH(std::vector<int>, values);
    // parse gets only a pointer and a count, so the buffer must hold the largest count in the
    // table, which is 8.
    std::array<unsigned char, 8> out{};
    QTEST(XioNumbers::parse(text.constData(), count, out.data()), "result");
    for (size_t i = 0; i < values.size(); ++i)
        QCOMPARE(int(out[i]), values[i]);
    // A null text gives the same 109 as an unusable list, even when only one number is asked for.
    std::array<unsigned char, 8> none{};
    QCOMPARE(XioNumbers::parse(nullptr, 1, none.data()), 109);
}

void TestCDrvV913Tables::longTextIsCut()
{
    // Only the first 199 characters are read: the third number falls off.
    QByteArray text = "1 2";
    // 3 + 196 characters put the blank at index 199 and the digit 3 at index 200, past the part
    // that is read.
    text.append(QByteArray(196, ' '));
    text.append(" 3");
    std::array<unsigned char, 3> out{};
    QCOMPARE(XioNumbers::parse(text.constData(), 3, out.data()), 109);
    text = "1 2 ";
    // 4 + 194 characters put the digit 3 at index 198, the last one read, so the same three
    // numbers are now accepted.
    text.append(QByteArray(194, ' '));
    text.append("3");
    QCOMPARE(text.size(), 199);
    QCOMPARE(XioNumbers::parse(text.constData(), 3, out.data()), 1);
    QCOMPARE(int(out[2]), 3);
}

// Leading blanks are skipped and the word ends at a comma or blank. Text with only separators and
// a null text both give false.
void TestCDrvV913Tables::firstWord()
{
    char word[16];
    QVERIFY(XioNumbers::firstWord("  medium, more", word, sizeof word));
    QCOMPARE(QByteArray(word), QByteArray("medium"));
    QVERIFY(!XioNumbers::firstWord(" ,\t ", word, sizeof word));
    QVERIFY(!XioNumbers::firstWord(nullptr, word, sizeof word));
    // The size counts the terminator: 5 leaves room for four characters, and a word that is cut
    // still counts as found.
    QVERIFY(XioNumbers::firstWord("averyveryverylongword", word, 5));
    QCOMPARE(QByteArray(word), QByteArray("aver"));
}

// Supplies a main without a GUI application. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCDrvV913Tables)
#include "tst_cdrvv913tables.moc"
