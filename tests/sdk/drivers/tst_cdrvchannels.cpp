/*
 * Checks two containers without any session or device. A channel collects values in a ring of 512,
 * and snapshot() moves them, oldest first, into a linear buffer that is then read by index;
 * overflowing drops the oldest values and counts them. The arrays accept any index: one outside
 * their size reaches a spare element instead of failing.
 */
#include "core/ccontrobarray.h"
#include "drivers/cdrv.h"

#include <QtTest>

using namespace CCoreSpace;

// The drivers' polled channels and the session's named arrays.
class TestCDrvChannels : public QObject
{
    Q_OBJECT

private slots:
    void snapshotMovesRingInOrder();
    void overflowKeepsNewest_data();
    void overflowKeepsNewest();
    void snapshotAfterWrap();
    void clearEmptiesBoth();
    void arrayOutOfRangeUsesSpare();
};

void TestCDrvChannels::snapshotMovesRingInOrder()
{
    ChannelInfo channel;
    for (uint16_t v = 1; v <= 5; ++v)
        channel.append(v);
    QCOMPARE(channel.ringCount(), 5);
    QCOMPARE(channel.snapshot(), 5);
    QCOMPARE(channel.ringCount(), 0);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(int(channel.linearAt(i)), i + 1);
    // A snapshot replaces the previous one even when the ring is empty, so the five values are no
    // longer counted.
    QCOMPARE(channel.snapshot(), 0);
    QCOMPARE(channel.snapshotCount(), 0);
}

void TestCDrvChannels::overflowKeepsNewest_data()
{
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("overflow");
    QTest::newRow("511") << 511 << 511 << 0;
    QTest::newRow("512 exactly") << 512 << 512 << 0;
    QTest::newRow("600 loses the oldest 88") << 600 << 512 << 88;
    QTest::newRow("1500") << 1500 << 512 << 988;
}

void TestCDrvChannels::overflowKeepsNewest()
{
    QFETCH(int, appended);
    QFETCH(int, kept);
    ChannelInfo channel;
    for (int v = 0; v < appended; ++v)
        channel.append(uint16_t(v));
    // Has to be read before the snapshot, which resets it.
    QTEST(channel.overflowCount(), "overflow");
    QCOMPARE(channel.snapshot(), kept);
    QCOMPARE(channel.overflowCount(), 0);
    // Each value equals its position, so the first one kept equals the number lost: 600 - 512 =
    // 88, and the last is 599.
    const int oldest = appended - kept;
    QCOMPARE(int(channel.linearAt(0)), oldest);
    QCOMPARE(int(channel.linearAt(kept - 1)), appended - 1);
    // Indices wrap at the buffer size.
    QCOMPARE(channel.linearAt(512), channel.linearAt(0));
}

void TestCDrvChannels::snapshotAfterWrap()
{
    // A ring whose head has moved keeps delivering oldest first.
    ChannelInfo channel;
    // With 512 slots, 500 values leave 12 before the end, so the next 30 run across it.
    for (int v = 0; v < 500; ++v)
        channel.append(uint16_t(v));
    QCOMPARE(channel.snapshot(), 500);
    for (int v = 1000; v < 1030; ++v)
        channel.append(uint16_t(v));
    QCOMPARE(channel.snapshot(), 30);
    for (int i = 0; i < 30; ++i)
        QCOMPARE(int(channel.linearAt(i)), 1000 + i);
}

void TestCDrvChannels::clearEmptiesBoth()
{
    ChannelInfo channel;
    for (int v = 0; v < 700; ++v)
        channel.append(uint16_t(v));
    channel.snapshot();
    // Gives the ring a value too, so that clear() finds both the ring and the snapshot filled.
    channel.append(1);
    channel.clear();
    QCOMPARE(channel.ringCount(), 0);
    QCOMPARE(channel.snapshotCount(), 0);
    QCOMPARE(channel.overflowCount(), 0);
    QCOMPARE(channel.snapshot(), 0);
}

void TestCDrvChannels::arrayOutOfRangeUsesSpare()
{
    CContrObArray<float> a("faPPG");
    a.resize(4, 1.5f);
    CContrObArray<float> b("faIBI");
    QCOMPARE(a.name(), std::string("faPPG"));
    QCOMPARE(a[3], 1.5f);
    // The size is 4, so index 4 is the first outside; the write lands in the spare and the size
    // stays 4.
    a[4] = 9.0f;
    // Both arrays share one spare element per element type.
    QCOMPARE(b[0], 9.0f);
    QCOMPARE(a[-1], 9.0f);
    QCOMPARE(a.size(), 4);
    // Sets the float spare back to 0, which b[12] reads below: the 7 written in between went to
    // the int spare.
    a[-7] = 0.0f;
    CContrObArray<int> ints;
    ints[100] = 7;
    QCOMPARE(ints[-1], 7);
    QCOMPARE(b[12], 0.0f);
    CContrObArray<unsigned char> bytes;
    bytes[0] = 3;
    QCOMPARE(int(bytes[5]), 3);
    // Writing outside the size does not make the array grow.
    QVERIFY(bytes.empty());
}

QTEST_GUILESS_MAIN(TestCDrvChannels)
#include "tst_cdrvchannels.moc"
