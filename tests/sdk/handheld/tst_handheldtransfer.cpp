// The facade's handheld transfer against the virtual handheld: the steps,
// the poll up to the parsed sessions, a dropped chunk asked for again, a
// handheld without an id, a stalled dump, the close that erases, sets the
// clock and deletes, and the refusals without a device session.

#include "handhelddumpfixture.h"
#include "virtualhandheldfixture.h"

#include "core/ccore.h"
#include "drivers/storedsessionblob.h"

#include <QtTest>

#include <chrono>
#include <ctime>
#include <thread>

using CCoreSpace::STORED_SESSION_BLOB;
using CCoreSpace::VirtualHandheld;

namespace {
// A core that releases its device session even when a check fails midway.
class TransferCore : public Merivo::CCore
{
public:
    ~TransferCore() override { close(0); }
};
} // namespace

class TestHandheldTransfer : public QObject
{
    Q_OBJECT

private slots:
    void stepOutsideTheRangeIsIgnored();
    void stepsWithoutADeviceSession_data();
    void stepsWithoutADeviceSession();
    void pollAndIdWriteWithoutADeviceSession();
    void transferReachesTheParsedSessions();
    void handheldWithoutAnId();
    void stalledDumpGives1001();
    void refusedIdAfterFiveAttempts();
};

void TestHandheldTransfer::stepOutsideTheRangeIsIgnored()
{
    // 7 and -2 lie just outside the steps -1 to 6. They are answered with 1 even without a
    // session, whereas steps inside the range reach the checks of the next test.
    Merivo::CCore core;
    QCOMPARE(core.syncStart(Merivo::CCore::SyncStat::State(7)), 1);
    QCOMPARE(core.syncStart(Merivo::CCore::SyncStat::State(-2)), 1);
}

void TestHandheldTransfer::stepsWithoutADeviceSession_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("result");
    // 5 is inside the accepted range but stands for no step, so it gives an error and is not
    // ignored.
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
    // Step 4 returns 0 as it does with a device, so a caller learns of the absent session only
    // from this poll.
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
    // Until an id has been read the result is still 16 entries long, all zero.
    QCOMPARE(core.syncDevId(), std::vector<int>(16, 0));
}

void TestHandheldTransfer::transferReachesTheParsedSessions()
{
    // Set before the transfer begins, through a static function and not on one particular blob.
    STORED_SESSION_BLOB::setIdleWaitMs(20);
    const auto sessions = KyTest::storedSessions(3, 25);
    VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump(sessions);
    // Losing this chunk forces the second dump request that is checked further down.
    config.dropChunks = {3};
    KyTest::VirtualHandheldPlug plug(config);
    TransferCore core;
    using State = Merivo::CCore::SyncStat;
    // The steps run in order and each returns 1 when done. Only the request for stored sessions
    // returns 0, as its progress comes from syncContinue.
    QCOMPARE(core.syncStart(State::kOpenSession), 1);
    QCOMPARE(core.syncStart(State::kStartDevice), 1);
    QCOMPARE(core.syncStart(State::kReadIdAndClock), 1);
    const std::vector<int> id = core.syncDevId();
    for (int i = 0; i < 16; ++i)
        QCOMPARE(id[size_t(i)], int(config.id[size_t(i)]));
    QCOMPARE(core.syncStart(State::kReadVersions), 1);
    QCOMPARE(core.sdkBuild(), 2125);
    QCOMPARE(core.coreSensorVersion(), 14);
    QCOMPARE(core.syncStart(State::kRequestStoredSessions), 0);
    Merivo::CCore::SyncStat status = core.syncContinue();
    std::vector<int> percents{status.percent};
    // Ends on an error code, at 100 percent, or after 20000 polls, which are at least 20 seconds
    // with the 1 ms pause; the two comparisons after the loop tell these cases apart.
    for (int i = 0; i < 20000 && status.code == 1 && status.percent < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        status = core.syncContinue();
        if (percents.back() != status.percent)
            percents.push_back(status.percent);
    }
    QCOMPARE(status.code, 1);
    QCOMPARE(status.percent, 100);
    // A chunk asked for again moves the position back, so the percent may
    // dip before the parse; it never leaves 0 … 100.
    for (int percent : percents)
        QVERIFY(percent >= 0 && percent <= 100);
    QVERIFY(status.dump);
    QCOMPARE(status.dump->sessionCount, 3);
    // compareSession gives an empty text for equal sessions; comparing texts puts the difference
    // into the failure message.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(QString::fromStdString(
                     KyTest::compareSession(status.dump->sessions[i], sessions[size_t(i)])),
                 QString());
    // Entry 0 is the first request for the dump, entry 1 the repeat after the dropped chunk.
    QCOMPARE(plug.handheld->dumpRequests()[1], std::make_pair(165u, 880u));

    // Taken before the close, which sets the clock, so the handheld may not be behind it; up to 3
    // seconds more are allowed for the time the close takes.
    const int64_t before = int64_t(std::time(nullptr));
    QCOMPARE(int(core.close(3)), 1);
    // Erased, clock set, stored sessions deleted.
    QVERIFY(KyTest::erasedWholeArea(*plug.handheld));
    QCOMPARE(plug.handheld->recordedLength(), 0u);
    QCOMPARE(plug.handheld->storedText(), std::string());
    QVERIFY(plug.handheld->clockSeconds() >= before && plug.handheld->clockSeconds() <= before + 3);
    const auto commands = plug.handheld->commands();
    QCOMPARE(commands.back(), std::string("PD\r"));
}

void TestHandheldTransfer::handheldWithoutAnId()
{
    VirtualHandheld::Config config;
    config.noId = true;
    KyTest::VirtualHandheldPlug plug(config);
    TransferCore core;
    using State = Merivo::CCore::SyncStat;
    QCOMPARE(core.syncStart(State::kOpenSession), 1);
    QCOMPARE(core.syncStart(State::kStartDevice), 1);
    QCOMPARE(core.syncStart(State::kReadIdAndClock), 1000);
    // Repeating a failed step runs it again and gives the same 1000, and the poll reports that
    // code too.
    QCOMPARE(core.syncStart(State::kRepeatStep), 1000); // step 2 again
    QCOMPARE(core.syncContinue().code, 1000);
    // Only the first byte is given; the other fifteen become zero.
    char newId[16] = {7};
    QCOMPARE(core.setDevId(newId), 1);
    // Writing the id does not change the current step, so the repeat reads the id again and now
    // finds the new one.
    QCOMPARE(core.syncStart(State::kRepeatStep), 1);
    QCOMPARE(core.syncDevId()[0], 7);
}

void TestHandheldTransfer::stalledDumpGives1001()
{
    VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump(KyTest::storedSessions(1, 5));
    config.stall = true;
    KyTest::VirtualHandheldPlug plug(config);
    TransferCore core;
    using State = Merivo::CCore::SyncStat;
    for (int step = 0; step < 4; ++step)
        QCOMPARE(core.syncStart(State::State(step)), 1);
    QCOMPARE(core.syncStart(State::kRequestStoredSessions), 0);
    // The stall is counted in polls and not in time: 2000 polls without progress still give 1, and
    // the next one gives 1001.
    for (int poll = 1; poll <= 2000; ++poll)
        QCOMPARE(core.syncContinue().code, 1);
    const Merivo::CCore::SyncStat status = core.syncContinue();
    QCOMPARE(status.code, 1001);
    QCOMPARE(status.percent, 0);
}

void TestHandheldTransfer::refusedIdAfterFiveAttempts()
{
    VirtualHandheld::Config config;
    // Refuses the id write itself, while the open and start steps before it still succeed.
    config.refuseFeatures = {'w'};
    KyTest::VirtualHandheldPlug plug(config);
    TransferCore core;
    using State = Merivo::CCore::SyncStat;
    QCOMPARE(core.syncStart(State::kOpenSession), 1);
    QCOMPARE(core.syncStart(State::kStartDevice), 1);
    char id[16] = {1, 2, 3};
    const auto start = std::chrono::steady_clock::now();
    QCOMPARE(core.setDevId(id), 111);
    // Giving up at the first refusal would return too soon and fail here. The steady clock is not
    // affected by changes of the system time.
    QVERIFY(std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(500));
    // Neither the steps nor the refused id write may leave an entry in the list of text commands.
    QCOMPARE(plug.handheld->commands().size(), size_t(0));
}

QTEST_GUILESS_MAIN(TestHandheldTransfer)
#include "tst_handheldtransfer.moc"
