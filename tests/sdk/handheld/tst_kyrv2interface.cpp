// The handheld driver against the virtual handheld behind the driver's node:
// commands and their answers, session start and stop, device id, clock and
// flash through feature reports, and the stored-session dump with its
// re-requests, parse and deletion.

#include "handhelddumpfixture.h"
#include "virtualhandheldfixture.h"

#include "core/ccorehandheld.h"
#include "drivers/storedsessionblob.h"

#include <QtTest>

#include <chrono>
#include <thread>

using namespace CCoreSpace;
using KyTest::featureSets;
using KyTest::featureSetsOf;
using KyTest::HandheldSession;
using KyTest::VirtualHandheldPlug;

namespace {

// Folds the return code and the percent into one number. A return other than 1, such as the 111
// given for a deleted dump, becomes -1, so a caller can tell a dead handle from a dump that stands
// at 0 percent.
int percentOf(kyrv2Interface *driver, void *dump)
{
    int percent = -1;
    return driver->isStoredSessionsBlobComplete(dump, &percent) == 1 ? percent : -1;
}

// Polls until the dump is parsed; the percents seen, in order.
std::vector<int> pollToComplete(kyrv2Interface *driver, void *dump, int timeoutMs = 20000)
{
    std::vector<int> seen;
    // The deadline runs on the steady clock, so a change of the system time can neither cut the
    // wait short nor stretch it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        const int percent = percentOf(driver, dump);
        // Stores a percent only when it differs from the last one: polls that read 0, 0, 40, 40,
        // 100 leave {0, 40, 100}.
        if (seen.empty() || seen.back() != percent)
            seen.push_back(percent);
        // The value that ends the loop is stored by now, so back() is 100 after success, -1 after
        // a refused call and the last progress seen after a timeout. Callers compare back() with
        // 100 and so catch both kinds of failure.
        if (percent == 100 || percent < 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return seen;
}

// Gives a configuration whose stored text is the dump of the given sessions. The other fields keep
// their defaults, so a test can add a single fault, such as a dropped chunk or a stall, to the
// result.
VirtualHandheld::Config withSessions(const std::vector<KyTest::StoredSession> &sessions)
{
    VirtualHandheld::Config config;
    config.storedText = KyTest::handheldDump(sessions);
    return config;
}

} // namespace

// Qt Test runs the private slots one by one; a slot ending in _data supplies the rows for the slot
// it is named after. A test builds its own virtual handheld and session, so the static wait times
// are the one setting here that could leak from test to test.
class TestKyrv2Interface : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void idAndClock();
    void failingClockAfterTheId();
    void newIdIsWrittenIntoItsSector();
    void clockIsSet();
    void oddLayoutIsRefusedBeforeErasing_data();
    void oddLayoutIsRefusedBeforeErasing();
    void formatFlash_data();
    void formatFlash();
    void commandAcknowledgedOnTheThirdTry();
    void refusedCommandUsesEveryTry();
    void sessionStartAndStop();
    void refusedLevelEndsTheStart();
    void liveValuesWithoutADevice();
    void liveRecordsWithoutASessionStayBounded();
    void outOfRangeHeartRates_data();
    void outOfRangeHeartRates();
    void storedSessionsEqualTheDump();
    void droppedChunkIsAskedForAgain();
    void stalledDumpMakesNoProgress();
    void oversizedFlashReportsAreRefused();
    void deleteErasesTheSessionArea();
    void stopEndsADumpInProgress();
};

// Runs before each test and each data row. Both waits are static and so shared by every driver in
// the process, which is why they are set again here instead of relying on what the previous test
// left.
void TestKyrv2Interface::init()
{
    kyrv2Interface::setAnswerWaits(10);
    STORED_SESSION_BLOB::setIdleWaitMs(20);
}

// Also runs after a test that failed halfway, so the shorter answer wait of
// commandAcknowledgedOnTheThirdTry cannot reach a later test.
void TestKyrv2Interface::cleanup()
{
    kyrv2Interface::setAnswerWaits(10);
    STORED_SESSION_BLOB::setIdleWaitMs(100);
}

void TestKyrv2Interface::idAndClock()
{
    // The plug is declared before the session here and in the other tests. Locals are destroyed in
    // reverse order, so the session closes while the virtual handheld still exists.
    VirtualHandheldPlug plug;
    HandheldSession s;
    QCOMPARE(s.started, 1);
    char id[16] = {};
    long clock = 0;
    // The entry point takes the clock as a char pointer although a long is filled through it here,
    // hence the cast.
    QCOMPARE(CCoreGetDeviceInfo(s.session, id, reinterpret_cast<char *>(&clock)), 1);
    QCOMPARE(QByteArray(id, 16),
             QByteArray(reinterpret_cast<const char *>(plug.handheld->deviceId().data()), 16));
    // 2014-03-21 09:05:07 UTC, and the device's clock ticks.
    QVERIFY(clock >= 1395392707L && clock <= 1395392709L);
    // With neither an id nor a clock to fill the driver answers 108 instead of 1.
    QCOMPARE(s.driver()->getDeviceInfo(nullptr, static_cast<long *>(nullptr)), 108);
}

// The id is read before the clock, and a failing clock does not take it back: the call returns
// 102, yet the caller's buffer holds the id from first to last byte.
void TestKyrv2Interface::failingClockAfterTheId()
{
    VirtualHandheld::Config config;
    // The letter is the first byte of the clock report, so this refuses the clock and leaves the
    // id readable.
    config.refuseFeatures = {'t'};
    VirtualHandheldPlug plug(config);
    HandheldSession s;
    char id[16] = {};
    long clock = 0;
    QCOMPARE(s.driver()->getDeviceInfo(id, &clock), 102);
    QCOMPARE(uint8_t(id[0]), config.id[0]);
    QCOMPARE(uint8_t(id[15]), config.id[15]);
}

// Storing an id means rewriting its whole 4096-byte flash sector: one erase, then the sector's
// contents in a run of write reports.
void TestKyrv2Interface::newIdIsWrittenIntoItsSector()
{
    VirtualHandheld::Config config;
    config.noId = true;
    VirtualHandheldPlug plug(config);
    HandheldSession s;
    char id[16];
    // Gives 0x00, 0x11, 0x22 and so on up to 0xFF. The sixteen bytes all differ, so a swapped or
    // shifted byte shows up in the comparison.
    for (int i = 0; i < 16; ++i)
        id[i] = char(0x10 * (i % 16) + i);
    QCOMPARE(CCoreSetDeviceInfo(s.session, id, nullptr), 1);
    const std::array<uint8_t, 16> written = plug.handheld->deviceId();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(written.data()), 16), QByteArray(id, 16));

    const auto writes = featureSetsOf(*plug.handheld, 'w');
    QCOMPARE(writes.size(), size_t(72));
    // Byte 5 holds the number of data bytes in the report: 71 reports of 57 bytes make 4047, and
    // the last one carries the remaining 49 of the 4096.
    for (size_t i = 0; i < writes.size(); ++i)
        QCOMPARE(int(writes[i][5]), i < 71 ? 57 : 49);
    const auto erases = featureSetsOf(*plug.handheld, 'E');
    QCOMPARE(erases.size(), size_t(1));
    // The layout names the sector by its last byte, so the erase address is that end plus 1 minus
    // 4096, the sector's first byte.
    QCOMPARE(Kyrv2::getU32(erases[0].data() + 1), VirtualHandheld::kDefaultIdSectorEnd + 1 - 4096);
    // Byte 5 selects the kind of erase: 0 for this single sector, 2 for the blocks of the session
    // area and 0xFF for the erase that region 0 sends.
    QCOMPARE(erases[0][5], uint8_t(0));
    // Routing and write protection are as they were.
    QCOMPARE(plug.handheld->routingMode(), uint8_t(0));
    const auto protection = featureSetsOf(*plug.handheld, 'P');
    QCOMPARE(protection.back()[1], uint8_t(1));
}

// With a null id the call sets the clock alone. The upper bound leaves one second for the virtual
// clock to tick before it is read back.
void TestKyrv2Interface::clockIsSet()
{
    VirtualHandheldPlug plug;
    HandheldSession s;
    long clock = 1700000000L;
    QCOMPARE(CCoreSetDeviceInfo(s.session, nullptr, &clock), 1);
    QVERIFY(plug.handheld->clockSeconds() >= 1700000000 &&
            plug.handheld->clockSeconds() <= 1700000001);
    // No flash write may go out here, as the id sector has no reason to change.
    QCOMPARE(featureSets(*plug.handheld, 'w'), 0);
}

// Each row breaks one layout rule and keeps the others, so a missing check cannot hide behind
// another. For example 0x3FFFF0 + 1 is no multiple of 4096, and 0x3F0100 leaves 0x100 bytes over
// after whole sectors. An id sector ending at 0x10FFF starts at 0x10000, in the middle of the
// session area.
void TestKyrv2Interface::oddLayoutIsRefusedBeforeErasing_data()
{
    QTest::addColumn<uint>("area");
    QTest::addColumn<uint>("idEnd");
    QTest::newRow("id sector not aligned") << uint(VirtualHandheld::kDefaultAreaSize) << 0x3FFFF0u;
    QTest::newRow("area not whole sectors")
        << 0x3F0100u << uint(VirtualHandheld::kDefaultIdSectorEnd);
    QTest::newRow("area beyond the window") << 0x800000u << 0x80FFFFu;
    QTest::newRow("id sector inside the area")
        << uint(VirtualHandheld::kDefaultAreaSize) << 0x10FFFu;
}

// A wrong layout could aim an erase at the wrong sector, so the refusal has to come before the
// first erase or write. The codes differ by call: 111 for setting the id, 102 for formatting
// either region.
void TestKyrv2Interface::oddLayoutIsRefusedBeforeErasing()
{
    QFETCH(uint, area);
    QFETCH(uint, idEnd);
    VirtualHandheld::Config config = withSessions(KyTest::storedSessions(1, 5));
    config.areaSize = area;
    config.idSectorEnd = idEnd;
    VirtualHandheldPlug plug(config);
    HandheldSession s;
    char id[16] = {1};
    QCOMPARE(s.driver()->setDeviceInfo(id, nullptr), 111);
    QCOMPARE(s.driver()->formatFlash(0), 102);
    QCOMPARE(s.driver()->formatFlash(1), 102);
    QCOMPARE(featureSets(*plug.handheld, 'E'), 0);
    QCOMPARE(featureSets(*plug.handheld, 'w'), 0);
    // The id, the recorded sessions and the routing are read back from the virtual handheld as
    // well, so the check does not rest on the report counts alone.
    QCOMPARE(plug.handheld->deviceId()[0], config.id[0]);
    QVERIFY(plug.handheld->recordedLength() > 0);
    QCOMPARE(plug.handheld->routingMode(), uint8_t(0));
}

// Region 1 takes one erase per 64 KiB block, so the default area needs 63. An area of size 0 needs
// none and still counts as success, while an unknown region gives -1.
void TestKyrv2Interface::formatFlash_data()
{
    QTest::addColumn<int>("region");
    QTest::addColumn<uint>("area");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("erases");
    QTest::newRow("region 2 sends nothing")
        << 2 << uint(VirtualHandheld::kDefaultAreaSize) << -1 << 0;
    QTest::newRow("region 0 at once") << 0 << uint(VirtualHandheld::kDefaultAreaSize) << 1 << 1;
    QTest::newRow("region 1 block by block")
        << 1 << uint(VirtualHandheld::kDefaultAreaSize) << 1 << 63;
    QTest::newRow("region 1 of an empty area") << 1 << 0u << 1 << 0;
}

void TestKyrv2Interface::formatFlash()
{
    QFETCH(int, region);
    QFETCH(uint, area);
    QFETCH(int, result);
    QFETCH(int, erases);
    VirtualHandheld::Config config = withSessions(KyTest::storedSessions(2, 5));
    config.areaSize = area;
    VirtualHandheldPlug plug(config);
    HandheldSession s;
    // Opening the session may already have sent feature reports, so the count is taken here and
    // compared after the call.
    const size_t before = plug.handheld->featureCalls().size();
    QCOMPARE(CCoreFormatFlash(s.session, region), result);
    QCOMPARE(featureSets(*plug.handheld, 'E'), erases);
    // Stricter than the erase count: for an unknown region not even a query of the layout may go
    // out.
    if (region == 2)
        QCOMPARE(plug.handheld->featureCalls().size(), before);
    if (region == 0) {
        const auto erase = featureSetsOf(*plug.handheld, 'E').front();
        QCOMPARE(erase[5], uint8_t(0xFF));
        // For this kind of erase the address field is no sector start but the id sector's end,
        // halved and cut to 12 bits: 0x3FFFFF becomes 0x1FFFFF and then 0xFFF.
        QCOMPARE(Kyrv2::getU32(erase.data() + 1), uint32_t((0x3FFFFF >> 1) & 0xFFF));
    }
    // Rows without an erase are left out, because nothing has touched the recorded data there.
    if (erases > 0)
        QCOMPARE(plug.handheld->recordedLength(), 0u);
    QCOMPARE(plug.handheld->routingMode(), uint8_t(0));
    // Holds for region 0 too: the device id outlives the erase of the whole session area.
    QCOMPARE(plug.handheld->deviceId()[0], config.id[0]);
}

void TestKyrv2Interface::commandAcknowledgedOnTheThirdTry()
{
    VirtualHandheld::Config config;
    // The first two sends stay without an answer, so the driver must time out twice before the
    // third send is acknowledged.
    config.unansweredCommands = 2;
    VirtualHandheldPlug plug(config);
    HandheldSession s;
    // Shortened only after the session is open, so that opening it keeps the longer wait and just
    // the two unanswered sends below are sped up.
    kyrv2Interface::setAnswerWaits(2);
    QVERIFY(s.driver()->sendSunplusCommand("SR\r", 10));
    QCOMPARE(plug.handheld->commands(), (std::vector<std::string>{"SR\r", "SR\r", "SR\r"}));
    // The command switched the routing to the serial channel and back.
    QCOMPARE(plug.handheld->routingMode(), uint8_t(0));
    // Unlike sendSunplusCommand, which reports success or failure, this call hands back the answer
    // text itself.
    QCOMPARE(s.driver()->sendPlusCmd("SB\r"), std::string("<CO ACK>"));
}

// A refusal uses up a try just as silence does: the driver repeats the command until the ten tries
// given are spent, then returns false.
void TestKyrv2Interface::refusedCommandUsesEveryTry()
{
    VirtualHandheld::Config config;
    config.refuse = {"SR"};
    VirtualHandheldPlug plug(config);
    HandheldSession s;
    QVERIFY(!s.driver()->sendSunplusCommand("SR\r", 10));
    // Counted before the next call, which sends SR once more and would raise the number.
    QCOMPARE(plug.handheld->commands().size(), size_t(10));
    QCOMPARE(s.driver()->sendPlusCmd("SR\r"), std::string("<CO NAK>"));
}

// The order of the commands matters and is compared in full. The level passed to the start ends up
// in the CL command, and the routing stays on the serial channel (1) until the session stops.
void TestKyrv2Interface::sessionStartAndStop()
{
    VirtualHandheldPlug plug;
    HandheldSession s;
    QCOMPARE(CCoreStartSession(s.session, 3), 1);
    QCOMPARE(plug.handheld->commands(), (std::vector<std::string>{"J-\r", "SR\r", "CL 3\r"}));
    QCOMPARE(plug.handheld->routingMode(), uint8_t(1));
    QVERIFY(plug.handheld->liveRunning());
    QCOMPARE(s.driver()->Xio(2, nullptr), kyrv2Interface::deviceVersion);
    QCOMPARE(s.driver()->Xio(1, nullptr), kyrv2Interface::sdkBuild);
    CCoreStopDevice(s.session);
    const std::vector<std::string> commands = plug.handheld->commands();
    // Skips the three commands of the start, so what remains must be exactly the stop sequence.
    // Both iterators come from the one local copy, as a range needs.
    QCOMPARE(std::vector<std::string>(commands.begin() + 3, commands.end()),
             (std::vector<std::string>{"PD\r", "J+\r"}));
    QCOMPARE(plug.handheld->routingMode(), uint8_t(0));
    QVERIFY(!plug.handheld->liveRunning());
}

// The level is the last step of the start. When the ten tries for it fail, the driver must undo
// the steps before it: it sends PD, gives the routing back and leaves no session running, so the
// version query answers 108 instead of the device's version.
void TestKyrv2Interface::refusedLevelEndsTheStart()
{
    VirtualHandheld::Config config;
    config.refuse = {"CL"};
    VirtualHandheldPlug plug(config);
    HandheldSession s;
    QCOMPARE(s.driver()->StartSession(2), 102);
    const std::vector<std::string> commands = plug.handheld->commands();
    QCOMPARE(commands.back(), std::string("PD\r"));
    QCOMPARE(std::count(commands.begin(), commands.end(), std::string("CL 2\r")), 10l);
    QCOMPARE(plug.handheld->routingMode(), uint8_t(0));
    QCOMPARE(s.driver()->Xio(2, nullptr), 108);
}

void TestKyrv2Interface::liveValuesWithoutADevice()
{
    // No device: the setters and getters work on the driver's own state.
    HandheldSession s;
    QVERIFY(s.started != 1);
    kyrv2Interface *d = s.driver();
    QVERIFY(d);
    // A zero is not queued. If it were, the first read below would return it instead of 812.
    d->SetCurIBI(0);
    d->SetCurIBI(812);
    d->SetCurIBI(790);
    QCOMPARE(d->GetCurIBI(), 812);
    QCOMPARE(d->GetCurIBI(), 790);
    // An empty queue reads as 0, which is unambiguous because zeros are not stored.
    QCOMPARE(d->GetCurIBI(), 0);
    d->SetRealIBI(640);
    QCOMPARE(d->GetRealIBI(), 640);
    QCOMPARE(d->GetRealIBI(), 0);
    d->SetArtifactStatus(1);
    d->SetArtifactStatus(1);
    // The count grows with each status of 1, and two were set.
    QCOMPARE(d->GetArtifactCount(), 2);
    QCOMPARE(d->GetCurPPG(), -1);
    int spectrum[64];
    for (int &v : spectrum)
        v = 5;
    d->SetPwrSpec(spectrum);
    const int *p = d->GetPwrSpec();
    // The spectrum handed in is not kept: after 64 fives the getter still shows 64 zeros.
    QCOMPARE(std::count(p, p + 64, 0), 64l);
    // Heart rates keep coming, but the queues stay bounded: the session
    // times queue only while a session runs, so fill it through the
    // heart-rate path's own bound.
    for (int i = 0; i < 3000; ++i)
        d->SetCurHrt(70.0f);
    // 3000 heart rates went in, so a queue without a limit would show far more than 1025 entries.
    QVERIFY(d->sessionTimeQueueSize() <= 1025);
    QCOMPARE(d->Xio(7, nullptr), 108);
}

void TestKyrv2Interface::liveRecordsWithoutASessionStayBounded()
{
    // Records keep coming while no session is started: the oldest give way.
    HandheldSession s;
    kyrv2Interface *d = s.driver();
    QVERIFY(d);
    // One round stands for one beat record: interval, heart rate and artifact status. The interval
    // is the loop number, so the value read later tells which record survived.
    for (int i = 1; i <= 3000; ++i) {
        d->SetCurIBI(i);
        d->SetCurHrt(70.0f);
        d->SetArtifactStatus(0);
    }
    QCOMPARE(d->liveQueueSize(), size_t(1025));
    // With 1025 of 3000 records kept, the oldest survivor is number 1976. A driver that dropped
    // the newest instead would return 1.
    QCOMPARE(d->GetCurIBI(), 3000 - 1025 + 1);
}

// 99999999999 does not fit an int, whose largest value is 2147483647. The expected result is that
// limit, not a wrapped or negative rate.
void TestKyrv2Interface::outOfRangeHeartRates_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("rate");
    QTest::newRow("ordinary") << QByteArray("<1 I=812 H=72 R=F S=2 A=15 L=1 E=250 >") << 72;
    QTest::newRow("beyond int") << QByteArray("<1 I=812 H=99999999999 R=F S=2 A=15 L=1 E=250 >")
                                << INT_MAX;
}

void TestKyrv2Interface::outOfRangeHeartRates()
{
    QFETCH(QByteArray, record);
    QFETCH(int, rate);
    HandheldSession s;
    kyrv2Interface *d = s.driver();
    QVERIFY(d);
    std::string text = record.toStdString();
    d->handleSerialData(text);
    d->SyncQueuePop();
    // Compared as floats on both sides, since INT_MAX has no exact float and rounds to 2147483648.
    QCOMPARE(d->GetCurHrt(), float(rate));
    QCOMPARE(d->Xio(7, nullptr), 108);
}

void TestKyrv2Interface::storedSessionsEqualTheDump()
{
    const auto sessions = KyTest::storedSessions(3, 30);
    VirtualHandheldPlug plug(withSessions(sessions));
    HandheldSession s;
    kyrv2Interface *d = s.driver();
    void *dump = CCoreGetStoredSessions(s.session);
    QVERIFY(dump);
    QVERIFY(!d->getStoredSessions()); // one dump at a time
    // An address that no call would return. If the driver reported success without setting the
    // pointer, the accesses below would fail at once instead of reading a stale result.
    TagCCoreKYRV2INFO *info = reinterpret_cast<TagCCoreKYRV2INFO *>(1);
    const std::vector<int> percents = pollToComplete(d, dump);
    QCOMPARE(percents.back(), 100);
    for (int percent : percents)
        QVERIFY(percent >= 0 && percent <= 100);
    QCOMPARE(CCoreGetParsedSessions(s.session, dump, &info), 1);
    QVERIFY(info);
    QCOMPARE(info->sessionCount, 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(
            QString::fromStdString(KyTest::compareSession(info->sessions[i], sessions[size_t(i)])),
            QString());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(info->deviceId), 16),
             QByteArray(reinterpret_cast<const char *>(plug.handheld->deviceId().data()), 16));
    // The driver asks for the length it computes from the layout, not for the length of the text:
    // the text is rounded up to whole 55-byte chunks.
    const uint64_t length = StoredSessions::expectedLength(
        {uint32_t(plug.handheld->storedText().size()), VirtualHandheld::kDefaultAreaSize, 0});
    QCOMPARE(info->rawLength, length);
    // The first request asks for everything.
    const auto requests = plug.handheld->dumpRequests();
    QCOMPARE(requests.front(), std::make_pair(0u, uint32_t(length)));
    const std::vector<std::string> commands = plug.handheld->commands();
    QVERIFY(std::find(commands.begin(), commands.end(), "SB\r") != commands.end());

    // The last argument 0 drops the dump in memory and leaves the flash alone, so the recorded
    // length is still above zero at the end.
    QCOMPARE(CCoreDeleteStoredSessions(s.session, dump, 0), 1);
    int percent = 0;
    QCOMPARE(d->isStoredSessionsBlobComplete(dump, &percent), 111);
    // Deleting the same handle twice is allowed and still answers 1, while polling it gives 111
    // and parsing it 108.
    QCOMPARE(d->deleteStoredSessions(dump, 0), 1);
    QCOMPARE(d->getParsedSessions(dump, &info), 108);
    // A failing call clears the caller's pointer, so it cannot go on using the records of the
    // deleted dump.
    QVERIFY(!info);
    QVERIFY(plug.handheld->recordedLength() > 0);
}

void TestKyrv2Interface::droppedChunkIsAskedForAgain()
{
    const auto sessions = KyTest::storedSessions(4, 40);
    VirtualHandheld::Config config = withSessions(sessions);
    // The virtual handheld leaves out chunk 3, so a hole remains in data that otherwise arrives
    // and the driver has to ask a second time.
    config.dropChunks = {3};
    VirtualHandheldPlug plug(config);
    HandheldSession s;
    void *dump = s.driver()->getStoredSessions();
    QVERIFY(dump);
    QCOMPARE(pollToComplete(s.driver(), dump).back(), 100);
    const auto requests = plug.handheld->dumpRequests();
    QVERIFY(requests.size() >= 2);
    // Chunk 3 starts at byte 3 * 55 = 165. The request runs to 16 * 55 = 880, the end of the two
    // map bytes that hold the gap, so it also covers chunks that have already arrived.
    QCOMPARE(requests[1], std::make_pair(165u, 880u));
    TagCCoreKYRV2INFO *info = nullptr;
    QCOMPARE(s.driver()->getParsedSessions(dump, &info), 1);
    QCOMPARE(info->sessionCount, 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(
            QString::fromStdString(KyTest::compareSession(info->sessions[i], sessions[size_t(i)])),
            QString());
}

void TestKyrv2Interface::stalledDumpMakesNoProgress()
{
    VirtualHandheld::Config config = withSessions(KyTest::storedSessions(1, 10));
    config.stall = true;
    VirtualHandheldPlug plug(config);
    HandheldSession s;
    void *dump = s.driver()->getStoredSessions();
    QVERIFY(dump);
    // The driver asks again each time the idle wait of 20 ms passes without data; a third request
    // shows that it keeps trying.
    QTRY_VERIFY_WITH_TIMEOUT(plug.handheld->dumpRequests().size() >= 3, 5000);
    // Every request starts again at the first gap.
    for (const auto &request : plug.handheld->dumpRequests())
        QCOMPARE(request.first, 0u);
    QCOMPARE(percentOf(s.driver(), dump), 0);
    // The preset address must be replaced by null, although the dump exists and is merely
    // incomplete.
    TagCCoreKYRV2INFO *info = reinterpret_cast<TagCCoreKYRV2INFO *>(1);
    QCOMPARE(CCoreGetParsedSessions(s.session, dump, &info), 108);
    QVERIFY(!info);
    // Data that comes at last completes the dump.
    plug.handheld->setStall(false);
    QCOMPARE(pollToComplete(s.driver(), dump).back(), 100);
}

void TestKyrv2Interface::oversizedFlashReportsAreRefused()
{
    VirtualHandheld::Config config = withSessions(KyTest::storedSessions(1, 10));
    config.chunkCountByte = 57; // more than a 64-byte report can carry after its header
    VirtualHandheldPlug plug(config);
    HandheldSession s;
    void *dump = s.driver()->getStoredSessions();
    QVERIFY(dump);
    // A refused report counts as no data at all: the driver goes on asking, and the percent stays
    // at 0 instead of growing by bytes the report cannot hold.
    QTRY_VERIFY_WITH_TIMEOUT(plug.handheld->dumpRequests().size() >= 3, 5000);
    QCOMPARE(percentOf(s.driver(), dump), 0);
}

void TestKyrv2Interface::deleteErasesTheSessionArea()
{
    VirtualHandheldPlug plug(withSessions(KyTest::storedSessions(2, 10)));
    HandheldSession s;
    void *dump = s.driver()->getStoredSessions();
    QCOMPARE(pollToComplete(s.driver(), dump).back(), 100);
    QCOMPARE(CCoreDeleteStoredSessions(s.session, dump, 1), 1);
    QCOMPARE(plug.handheld->recordedLength(), 0u);
    const auto erases = featureSetsOf(*plug.handheld, 'E');
    // One erase per 64 KiB block, so no block is left out or erased twice as long as the addresses
    // differ.
    QCOMPARE(erases.size(), size_t(VirtualHandheld::kDefaultAreaSize / 65536));
    for (const auto &erase : erases) {
        QCOMPARE(erase[5], uint8_t(2));
        QVERIFY(Kyrv2::getU32(erase.data() + 1) < VirtualHandheld::kDefaultAreaSize);
    }
    // The id lies beyond the session area and survives.
    QCOMPARE(plug.handheld->deviceId()[0], VirtualHandheld::Config().id[0]);
    const std::vector<std::string> commands = plug.handheld->commands();
    // The deletion ends by sending PD, after the erases are done.
    QCOMPARE(commands.back(), std::string("PD\r"));
    QCOMPARE(percentOf(s.driver(), dump), -1);
}

void TestKyrv2Interface::stopEndsADumpInProgress()
{
    VirtualHandheld::Config config = withSessions(KyTest::storedSessions(1, 10));
    config.stall = true;
    VirtualHandheldPlug plug(config);
    HandheldSession s;
    void *dump = s.driver()->getStoredSessions();
    QVERIFY(dump);
    QTRY_VERIFY_WITH_TIMEOUT(plug.handheld->dumpRequests().size() >= 2, 5000);
    CCoreStopDevice(s.session);
    // The dump is gone with its threads (and the stopped session's driver);
    // it had switched the routing and gave it back.
    int percent = 0;
    QCOMPARE(CCoreIsStoredSessionsBlobComplete(s.session, dump, &percent), 108);
    QCOMPARE(plug.handheld->routingMode(), uint8_t(0));
    const size_t requests = plug.handheld->dumpRequests().size();
    // Five times the idle wait of 20 ms, so a request thread that had survived the stop would have
    // sent at least one more request by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QCOMPARE(plug.handheld->dumpRequests().size(), requests);
}

// Runs the tests with a QCoreApplication, so no display is needed. The include below brings in the
// meta-object code that Q_OBJECT requires for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestKyrv2Interface)
#include "tst_kyrv2interface.moc"
