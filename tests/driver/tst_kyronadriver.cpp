// The driver object over scripted USB devices: start and its failures, the
// reading thread and the queue, output reports and control requests, and
// the teardown when the device goes away.

#include "driverfixture.h"

#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

using namespace CCoreSpace;
using KyTest::KernelHoldings;
using KyTest::KernelLog;
using KyTest::LoadedDriver;
using KyTest::ScriptedUsbDevice;

// A Setup travels through a test data column as a QVariant, which needs its type declared here.
// The macro must stand outside every namespace, so it spells out the type that the Setup alias
// names further down.
Q_DECLARE_METATYPE(std::function<void(KyTest::ScriptedUsbDevice &)>)

namespace {

using Setup = std::function<void(ScriptedUsbDevice &)>;

// The boot argument of the driver's log level, for the loads of one test.
struct DebugLevel
{
    // Make this before the LoadedDriver in a test: the variable is then already set when the
    // driver loads, and is removed only after the driver has gone.
    explicit DebugLevel(int level) { qputenv("kyrona_debug_level", QByteArray::number(level)); }
    ~DebugLevel() { qunsetenv("kyrona_debug_level"); }
};

// Describes an interrupt pipe for a scripted device. An IN pipe gets number 1 and any other
// direction number 2, so one of each can stand in the same list without a clash.
UsbHost::PipeProperties pipe(uint8_t direction, uint16_t packet = 8)
{
    UsbHost::PipeProperties p;
    p.direction = direction;
    p.number = direction == UsbHost::kDirectionIn ? 1 : 2;
    p.transferType = UsbHost::kTransferInterrupt;
    p.maxPacketSize = packet;
    p.interval = 1;
    return p;
}

// Polls the condition every 2 ms and gives up once more than ms milliseconds have passed. The
// condition is tested before the clock, so one that already holds returns at once, and one that
// turns true during the last sleep still counts.
bool waitFor(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(2);
    }
    return true;
}

// A scripted device plugged in behind the loaded driver, its node open.
struct Plugged
{
    std::shared_ptr<ScriptedUsbDevice> device;
    DeviceNodeFile file;

    // Product 8 is given 64-byte packets and every other product 8-byte ones. The setup runs
    // before the attach, since the driver looks at the configuration and pipes while it starts. A
    // refused attach or open raises no failure here, so tests that depend on the node check
    // file.IsOpen() themselves.
    explicit Plugged(uint16_t vendor = 0x10C4, uint16_t product = 1, Setup setup = {})
        : device(std::make_shared<ScriptedUsbDevice>(vendor, product, product == 8 ? 64 : 8))
    {
        if (setup)
            setup(*device);
        if (VirtualUsbBus::Attach(device)) {
            file.Open("/dev", "kyrona.000");
            file.Ioctl(IOSS_BINARY_ON, nullptr);
        }
    }
    ~Plugged()
    {
        // The file closes before the device goes. Some tests have already closed or detached by
        // hand, so either call may be a repeat.
        file.Close();
        VirtualUsbBus::Detach(device);
    }
    // Looked up anew on each call and may be null, in which case dev() answers -1. Tests that need
    // the device number after a removal fetch it beforehand.
    com_orvandel_kyrona *object() const { return KyTest::objectOf(0); }
    kdev_t dev() const { return object() ? object()->getDev() : -1; }
};

// A node that does nothing but occupy a name, used to fill the whole range of names so that the
// driver finds none free.
class NamedNode : public DeviceNode
{
public:
    int Open() override { return 0; }
    void Close() override {}
    ssize_t Read(void *, size_t, int) override { return 0; }
    ssize_t Write(const void *, size_t length) override { return ssize_t(length); }
    int Ioctl(unsigned long, void *) override { return 0; }
    void Interrupt() override {}
};

} // namespace

class TestKyronaDriver : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, also after a failed check. A
    // failure armed through KernTestHooks but not used up therefore cannot hit the next test.
    void cleanup() { KernTestHooks::reset(); }

    void startFailuresLeaveNothing_data();
    void startFailuresLeaveNothing();
    void withoutOutPipeReportsGoToEndpointZero();
    void shortReports_data();
    void shortReports();
    void seventeenthUnreadReportIsDropped();
    void waitingReaderWakesWhenAReportIsFiled();
    void signalEndsTheReadPathUntilReopened();
    void setReportLengths();
    void shortControlRequestFails();
    void removalWhileOpenLeavesTheVersionQuery();
    void after256DevicesTheNextNodeIsOne();
    void noFreeNodeNameFailsTheStart();
    void openFailsWithoutQueueOrThread_data();
    void openFailsWithoutQueueOrThread();
    void closeOfTheStatusLightSensorWaitsForItsReports();
};

void TestKyronaDriver::startFailuresLeaveNothing_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("logged");
    QTest::newRow("no configuration") << Setup([](ScriptedUsbDevice &d) { d.configurations = 0; })
                                      << "ConfigureDevice - No configurations reported!";
    QTest::newRow("configuration refused")
        << Setup([](ScriptedUsbDevice &d) { d.configurationAccepted = false; })
        << "ConfigureDevice - Unable to set configuration (1), err = 0xe00002ed!";
    QTest::newRow("no HID interface") << Setup([](ScriptedUsbDevice &d) { d.interfaces = 0; })
                                      << "ConfigureDevice - Unable to get interface!";
    QTest::newRow("no endpoint") << Setup([](ScriptedUsbDevice &d) { d.pipes.clear(); })
                                 << "ConfigureDevice - No endpoints found!";
    // One OUT pipe keeps the endpoint list from being empty, so the start gets past the check of
    // the row above and fails at the search for an IN pipe.
    QTest::newRow("no IN pipe") << Setup([](ScriptedUsbDevice &d) {
        d.pipes = {pipe(UsbHost::kDirectionOut)};
    }) << "ConfigureDevice - Unable to locate interrupt IN endpoint!";
}

void TestKyronaDriver::startFailuresLeaveNothing()
{
    QFETCH(Setup, setup);
    QFETCH(QString, logged);
    DebugLevel level(1);
    LoadedDriver driver;
    // Taken with the driver loaded and no device yet, so the comparison below covers just what the
    // failed start took and gave back.
    const KernelHoldings before = KernelHoldings::now();
    KernelLog log;
    auto device = std::make_shared<ScriptedUsbDevice>(0x0E30, 1);
    setup(*device);
    QVERIFY(!VirtualUsbBus::Attach(device));
    QVERIFY2(log.contains(logged.toStdString()), log.text().c_str());
    QVERIFY(log.contains("ConfigureDevice - configuration Failed!"));
    QVERIFY(!device->isHeld());
    const KernelHoldings after = KernelHoldings::now();
    // Compared before the Detach: the failed start has to release everything by itself, without
    // help from the removal.
    QVERIFY2(after == before, (before.text() + " before, " + after.text() + " after").c_str());
    VirtualUsbBus::Detach(device);
}

void TestKyronaDriver::withoutOutPipeReportsGoToEndpointZero()
{
    LoadedDriver driver;
    Plugged p(0x0E30, 1, [](ScriptedUsbDevice &d) { d.pipes = {pipe(UsbHost::kDirectionIn)}; });
    QVERIFY(p.file.IsOpen());
    // Only the first eight bytes are given and the rest are zero. The leading 0x05 is the report
    // id, which turns up again in the control request.
    const uint8_t report[16] = {0x05, 1, 2, 3, 4, 5, 6, 7};
    // The caller is told that all 16 bytes were written, although just the first 8 reach the
    // device.
    QCOMPARE(p.file.Write(report, sizeof report), ssize_t(16));
    const auto controls = p.device->controls();
    QCOMPARE(int(controls.size()), 1);
    // This is the HID SET_REPORT request, class type and addressed to the interface. Its value
    // holds the report type in the high byte and the id in the low one: 2 for an output report and
    // 5 from report[0] give 0x0205. The id also stays in the data as its first byte.
    QCOMPARE(int(controls[0].requestType), 0x21);
    QCOMPARE(int(controls[0].request), 0x09);
    QCOMPARE(int(controls[0].value), 0x0205);
    QCOMPARE(int(controls[0].index), 0);
    QCOMPARE(controls[0].bytes, std::vector<uint8_t>(report, report + 8));
    QVERIFY(p.device->writes().empty());
}

void TestKyronaDriver::shortReports_data()
{
    // Both products get a five-byte report, which is shorter than their packets. The sensor drops
    // it, while the handheld queues it with its own length.
    QTest::addColumn<int>("product");
    QTest::addColumn<bool>("queued");
    QTest::newRow("sensor") << 1 << false;
    QTest::newRow("handheld") << 8 << true;
}

void TestKyronaDriver::shortReports()
{
    QFETCH(int, product);
    QFETCH(bool, queued);
    LoadedDriver driver;
    Plugged p(0x0E30, uint16_t(product));
    QVERIFY(p.file.IsOpen());
    p.device->push({1, 2, 3, 4, 5});
    // A full report follows the short one, so the read below ends in both cases, and what it
    // returns tells whether the short one was queued.
    p.device->push(std::vector<uint8_t>(product == 8 ? 64 : 8, 0x44));
    tagHID_REPORT record;
    QVERIFY(p.file.Read(&record, sizeof record, -1) > 0);
    if (queued) {
        QCOMPARE(record.length, uint64_t(5));
        QCOMPARE(int(record.data[4]), 5);
    } else {
        QCOMPARE(record.length, uint64_t(8));
        QCOMPARE(int(record.data[0]), 0x44);
        QCOMPARE(p.object()->packetsDropped(), 1u);
    }
    // A dropped report still counts as received, so both products reach 2. The wait is needed
    // because the handheld's read can return after the first report, while the second is still on
    // its way.
    QVERIFY(waitFor([&] { return p.object()->packetsReceived() == 2; }));
}

void TestKyronaDriver::seventeenthUnreadReportIsDropped()
{
    DebugLevel level(1);
    LoadedDriver driver;
    KernelLog log;
    Plugged p;
    QVERIFY(p.file.IsOpen());
    // Pushes 17 reports whose first bytes count up from 1, so each can be recognised when it is
    // read back.
    p.device->push(17, 1);
    QVERIFY(waitFor([&] { return p.object()->packetsReceived() == 17; }));
    QCOMPARE(p.object()->queuedReports(), 16u);
    // The queue keeps the 16 oldest reports in order and turns the newcomer away: 1 to 16 come
    // out, and 17 is the one lost.
    for (int i = 1; i <= 16; ++i) {
        tagHID_REPORT record;
        QCOMPARE(p.file.Read(&record, sizeof record, -1), ssize_t(16));
        QCOMPARE(int(record.data[0]), i);
    }
    p.file.Close();
    // The totals are looked for after the close. The received figure includes the dropped report,
    // hence 17 and 1 rather than 16 and 1.
    QVERIFY2(log.contains("Total Packets Rx'd: 17, dropped: 1\n"), log.text().c_str());
}

void TestKyronaDriver::waitingReaderWakesWhenAReportIsFiled()
{
    LoadedDriver driver;
    Plugged p;
    std::atomic<ssize_t> got{0};
    tagHID_REPORT record;
    // The reader thread fills record, and this thread looks at it only after the join, so record
    // needs no lock. The return value is polled earlier and is therefore atomic.
    std::thread reader([&] { got = p.file.Read(&record, sizeof record, -1); });
    // Gives the reader time to block in Read. A result still at 0 then shows that it is waiting
    // and has not come back empty-handed.
    QThread::msleep(30);
    QCOMPARE(got.load(), ssize_t(0));
    p.device->push(1, 0x31);
    reader.join();
    QCOMPARE(got.load(), ssize_t(16));
    QCOMPARE(int(record.data[0]), 0x31);
}

void TestKyronaDriver::signalEndsTheReadPathUntilReopened()
{
    LoadedDriver driver;
    Plugged p;
    // Calls go to the node itself here, so its own negative codes are visible. Through
    // DeviceNodeFile a failure shows as -1 with errno, as in the removal test.
    std::shared_ptr<DeviceNode> node = DeviceNodes::Find("kyrona.000");
    QVERIFY(node);
    tagHID_REPORT record;
    // Interrupts from a second thread after 20 ms, by which time the Read below should be blocked
    // on the empty queue.
    std::thread signaller([&] {
        QThread::msleep(20);
        node->Interrupt();
    });
    QCOMPARE(node->Read(&record, sizeof record, -1), ssize_t(-EIO));
    signaller.join();
    QVERIFY(p.object()->isAborted());
    // The cast to uint32_t comes before the widening, so the code is negated as an unsigned 32-bit
    // number. Widening it as a signed value would carry the sign bit along and give another
    // result.
    QCOMPARE(node->Read(&record, sizeof record, -1), -ssize_t(uint32_t(::kIOReturnNoDevice)));
    QCOMPARE(node->Write(&record, 16), -ssize_t(uint32_t(::kIOReturnNoDevice)));
    uint8_t version[16];
    // Unlike Read and Write, Ioctl hands back the code without negating it. The version query is
    // still answered while the read path is aborted.
    QCOMPARE(node->Ioctl(IOSS_BINARY_ON, nullptr), ::kIOReturnNoDevice);
    QCOMPARE(p.file.Ioctl(IOSS_GET_DRIVER_VERSION, version), 0);

    // Closing and opening again clears the abort: the same device then delivers reports without
    // being plugged in anew.
    p.file.Close();
    QVERIFY(p.file.Open("/dev", "kyrona.000"));
    QCOMPARE(p.file.Ioctl(IOSS_BINARY_ON, nullptr), 0);
    p.device->push(1, 9);
    QCOMPARE(p.file.Read(&record, sizeof record, -1), ssize_t(16));
}

void TestKyronaDriver::setReportLengths()
{
    LoadedDriver driver;
    Plugged p(0x0E30, 1, [](ScriptedUsbDevice &d) { d.pipes = {pipe(UsbHost::kDirectionIn)}; });
    tagHID_FEATURE report[16] = {};
    // The three lengths take three different ways out: 7 is a bad argument, 8 gives the no-device
    // code and 9 succeeds. Only the last one reaches the device, which the single recorded control
    // request confirms.
    QCOMPARE(p.object()->HidD_SetReport(report, 7), ::kIOReturnBadArgument);
    QCOMPARE(p.object()->HidD_SetReport(report, 8), ::kIOReturnNoDevice);
    QCOMPARE(p.object()->HidD_SetReport(report, 9), ::kIOReturnSuccess);
    QCOMPARE(int(p.device->controls().size()), 1);
    tagUSB_VIDPID ids{};
    UInt32 size = 0;
    QCOMPARE(p.object()->HidD_GetVidPid(&ids, &size), ::kIOReturnSuccess);
    // The size is an output, set to the 16 bytes of two 64-bit ids.
    QCOMPARE(size, 16u);
    QCOMPARE(ids.vendorId, UInt64(0x0E30));
    QCOMPARE(ids.productId, UInt64(1));
}

void TestKyronaDriver::shortControlRequestFails()
{
    LoadedDriver driver;
    Plugged p(0x0E30, 8, [](ScriptedUsbDevice &d) { d.controlBytes = 3; });
    uint8_t data[8] = {};
    UInt32 done = 0;
    // The device delivers 3 of the 8 bytes asked for. The request then counts as failed, yet the
    // number of bytes that did arrive is still reported.
    QCOMPARE(p.object()->RawEP0_IO(0xA1, 0x01, 0x0301, 0, 8, &done, data), ::kIOReturnError);
    QCOMPARE(done, 3u);
    // A request for zero bytes is refused with the no-device code, although the device is there.
    QCOMPARE(p.object()->RawEP0_IO(0xA1, 0x01, 0x0301, 0, 0, &done, data), ::kIOReturnNoDevice);
}

void TestKyronaDriver::removalWhileOpenLeavesTheVersionQuery()
{
    LoadedDriver driver;
    const KernelHoldings before = KernelHoldings::now();
    {
        // The inner block destroys the plugged device and its file before the holdings are counted
        // again below.
        Plugged p;
        QVERIFY(p.file.IsOpen());
        p.device->push(1, 1);
        tagHID_REPORT record;
        QCOMPARE(p.file.Read(&record, sizeof record, -1), ssize_t(16));
        const kdev_t dev = p.dev();
        // A device whose node is closed has a count of 1, as the failed open test shows. The open
        // file brings it to 2.
        QCOMPARE(gDriverGlobals->slotCount(dev), 2);

        VirtualUsbBus::Detach(p.device);
        QVERIFY(!DeviceNodes::Find("kyrona.000"));
        QVERIFY(!p.device->isHeld());
        // The removal takes the name and frees the USB device but leaves the count alone, because
        // the open file still works through the driver object. The object is let go only at the
        // Close below.
        QCOMPARE(gDriverGlobals->slotCount(dev), 2);
        uint8_t version[16];
        QCOMPARE(p.file.Ioctl(IOSS_GET_DRIVER_VERSION, version), 0);
        QCOMPARE(std::memcmp(version, DRIVER_VERSION, 16), 0);
        uint32_t ids;
        QCOMPARE(p.file.Ioctl(IOSS_GET_VIDPID, &ids), -1);
        QCOMPARE(errno, ENODEV);
        QCOMPARE(p.file.Read(&record, sizeof record, -1), ssize_t(-1));
        QCOMPARE(errno, ENODEV);
        // The reading thread has ended with the removal and does not wait for the file to be
        // closed.
        QCOMPARE(kernThreadsRunning(), 0);

        p.file.Close();
        QVERIFY(!gDriverGlobals->holdsObject(dev));
    }
    const KernelHoldings after = KernelHoldings::now();
    QVERIFY2(after == before, (before.text() + " before, " + after.text() + " after").c_str());
}

void TestKyronaDriver::after256DevicesTheNextNodeIsOne()
{
    LoadedDriver driver;
    // Each device is unplugged before the next one comes, so lower names are free again, yet the
    // number moves on from 0 to 255.
    for (int i = 0; i < 256; ++i) {
        auto device = std::make_shared<ScriptedUsbDevice>(0x10C4, 1);
        QVERIFY(VirtualUsbBus::Attach(device));
        QVERIFY2(DeviceNodes::Find(KyTest::nodeName(i)), KyTest::nodeName(i).c_str());
        VirtualUsbBus::Detach(device);
    }
    auto device = std::make_shared<ScriptedUsbDevice>(0x10C4, 1);
    QVERIFY(VirtualUsbBus::Attach(device));
    // The 257th device starts the numbers over at 1 and not at 0, even though kyrona.000 is free.
    QVERIFY(DeviceNodes::Find("kyrona.001"));
    QVERIFY(!DeviceNodes::Find("kyrona.000"));
}

void TestKyronaDriver::noFreeNodeNameFailsTheStart()
{
    LoadedDriver driver;
    for (int i = 0; i < 256; ++i)
        QVERIFY(DeviceNodes::Register(KyTest::nodeName(i), std::make_shared<NamedNode>()));
    // Counted after the 256 names are taken, so the placeholder nodes are on both sides of the
    // comparison.
    const KernelHoldings before = KernelHoldings::now();
    auto device = std::make_shared<ScriptedUsbDevice>(0x10C4, 1);
    QVERIFY(!VirtualUsbBus::Attach(device));
    QVERIFY(!device->isHeld());
    const KernelHoldings after = KernelHoldings::now();
    QVERIFY2(after == before, (before.text() + " before, " + after.text() + " after").c_str());
    for (int i = 0; i < 256; ++i)
        DeviceNodes::Unregister(KyTest::nodeName(i));
    VirtualUsbBus::Detach(device);
}

void TestKyronaDriver::openFailsWithoutQueueOrThread_data()
{
    QTest::addColumn<bool>("queue");
    QTest::newRow("no queue storage") << true;
    QTest::newRow("no reading thread") << false;
}

void TestKyronaDriver::openFailsWithoutQueueOrThread()
{
    QFETCH(bool, queue);
    LoadedDriver driver;
    auto device = std::make_shared<ScriptedUsbDevice>(0x10C4, 1);
    QVERIFY(VirtualUsbBus::Attach(device));
    const KernelHoldings before = KernelHoldings::now();
    // The hook picks the allocation by its exact size, the storage for 16 reports. If the driver's
    // queue depth or the record changes, this size has to follow, or the failure never strikes.
    if (queue)
        KernTestHooks::failNextAllocationOf(16 * sizeof(tagHID_REPORT));
    else
        KernTestHooks::failNextThreadStart();
    DeviceNodeFile file;
    QVERIFY(!file.Open("/dev", "kyrona.000"));
    QCOMPARE(errno, ENOMEM);
    // The failed open has given back its slot, leaving the one of the attached device. The
    // holdings below show the same for whatever was acquired before the failure.
    QCOMPARE(gDriverGlobals->slotCount(KyTest::objectOf(0)->getDev()), 1);
    const KernelHoldings after = KernelHoldings::now();
    QVERIFY2(after == before, (before.text() + " before, " + after.text() + " after").c_str());
    // The next open has its queue and thread.
    QVERIFY(file.Open("/dev", "kyrona.000"));
    QCOMPARE(file.Ioctl(IOSS_BINARY_ON, nullptr), 0);
    device->push(1, 3);
    tagHID_REPORT record;
    QCOMPARE(file.Read(&record, sizeof record, -1), ssize_t(16));
    file.Close();
    VirtualUsbBus::Detach(device);
}

void TestKyronaDriver::closeOfTheStatusLightSensorWaitsForItsReports()
{
    LoadedDriver driver;
    Plugged p(0x0E30, 2);
    QVERIFY(p.file.IsOpen());
    std::atomic<bool> closed{false};
    // Close blocks for this product, so it runs on its own thread while the test feeds the device.
    std::thread closer([&] {
        p.file.Close();
        closed = true;
    });
    // Its pipe is not aborted: the 16 reads outstanding end with reports only.
    QThread::msleep(100);
    QVERIFY(!closed);
    // Fifteen reports end 15 of the 16 outstanding reads, so the close must still be waiting. The
    // sixteenth lets it finish.
    p.device->push(15, 1);
    QThread::msleep(50);
    QVERIFY(!closed);
    p.device->push(1, 16);
    QVERIFY(waitFor([&] { return closed.load(); }));
    closer.join();
    // The outstanding reads took all 16 reports, and none is left in the device.
    QCOMPARE(p.device->unread(), size_t(0));
}

QTEST_GUILESS_MAIN(TestKyronaDriver)
#include "tst_kyronadriver.moc"
