// The facade's handheld transfer steps where no device session is open:
// the steps and the poll refuse with the documented codes.

#include "core/ccore.h"

#include <QtTest>

class TestHandheldTransfer : public QObject
{
    Q_OBJECT

private slots:
    void stepOutsideTheRangeIsIgnored();
    void stepsWithoutADeviceSession_data();
    void stepsWithoutADeviceSession();
    void pollAndIdWriteWithoutADeviceSession();
};

void TestHandheldTransfer::stepOutsideTheRangeIsIgnored()
{
    Merivo::CCore core;
    QCOMPARE(core.syncStart(Merivo::CCore::SyncStat::State(7)), 1);
    QCOMPARE(core.syncStart(Merivo::CCore::SyncStat::State(-2)), 1);
}

void TestHandheldTransfer::stepsWithoutADeviceSession_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("result");
    QTest::newRow("no step 5") << 5 << 108;
    QTest::newRow("step -1") << -1 << 108;
    // Before any step the current one is -1.
    QTest::newRow("repeat before any step") << 6 << 108;
    QTest::newRow("start without a session") << 1 << 108;
    QTest::newRow("id without a session") << 2 << 108;
    // No dump was held before, so the poll tells the rest.
    QTest::newRow("stored sessions without a session") << 4 << 0;
}

void TestHandheldTransfer::stepsWithoutADeviceSession()
{
    QFETCH(int, step);
    QFETCH(int, result);
    Merivo::CCore core;
    QCOMPARE(core.syncStart(Merivo::CCore::SyncStat::State(step)), result);
    QCOMPARE(core.syncContinue().code, 108);
}

void TestHandheldTransfer::pollAndIdWriteWithoutADeviceSession()
{
    Merivo::CCore core;
    const Merivo::CCore::SyncStat status = core.syncContinue();
    QCOMPARE(status.code, 108);
    QCOMPARE(status.percent, 0);
    QVERIFY(!status.dump);
    char id[16] = {};
    QCOMPARE(core.setDevId(id), 108);
    QCOMPARE(core.syncDevId(), std::vector<int>(16, 0));
}

QTEST_GUILESS_MAIN(TestHandheldTransfer)
#include "tst_handheldtransfer.moc"
