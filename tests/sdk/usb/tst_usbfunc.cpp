// The table of open HID devices and its two device paths: through the sensor
// driver's node and directly in user space.

#include "os/devicenode.h"
#include "usb/nokext.h"
#include "usb/sensornode.h"
#include "usb/usbfunc.h"
#include "usb/usbfuncimpl.h"
#include "virtualsensorfixture.h"

#include <QtTest>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

using namespace CCoreSpace;

// Lets the enum be the type of a test data column. The declaration has to stand outside any
// namespace and before the first use of the type in a column.
Q_DECLARE_METATYPE(KyTest::VirtualSensorPlug::Path)

namespace {

// The same in every key used here, so the table's entries differ only by vendor and product.
constexpr uint32_t kSecondSelector = 0xFFFFFFFFu;

// A driver node whose answers a test sets: version, ids and the raw records
// its reads return. Counts control requests.
class ScriptedNode : public DeviceNode
{
public:
    int Open() override { return 0; }
    void Close() override {}
    ssize_t Read(void *buffer, size_t length, int) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The time-out argument is ignored: a read waits until there is a record or an interrupt,
        // however long that takes.
        m_changed.wait(lock, [&] { return !records.empty() || m_interrupted; });
        // The interrupt is looked at before the queue, so waiting records cannot delay it.
        // Clearing the flag makes one interrupt end just one read.
        if (m_interrupted) {
            m_interrupted = false;
            return -EINTR;
        }
        tagHID_REPORT record = records.front();
        records.pop_front();
        // A caller that asks for less gets the front of the record. The rest is lost, as the
        // record has already left the queue.
        const size_t n = std::min(length, sizeof record);
        std::memcpy(buffer, &record, n);
        return ssize_t(n);
    }
    ssize_t Write(const void *, size_t length) override { return ssize_t(length); }
    int Ioctl(unsigned long request, void *argument) override
    {
        switch (request) {
        case IOSS_GET_DRIVER_VERSION:
            std::memcpy(argument, version, 16);
            return 0;
        case IOSS_GET_VIDPID:
            std::memcpy(argument, &ids, 4);
            return 0;
        case IOSS_BINARY_ON:
            return 0;
        case IOSS_EP0_REQUEST: {
            ++controlRequests;
            auto *r = static_cast<tagEP0_REQUEST *>(argument);
            // Copied before the answer is filled in, so a test sees the request as it was sent.
            lastRequest = *r;
            // The top bit of the request type means device to host. The answer counts up from
            // 0xA0, so a test can tell a byte's position from its value: index 3 holds 0xA3.
            if (r->bmRequestType & 0x80) {
                for (uint32_t i = 0; i < r->length; ++i)
                    r->data[i] = uint8_t(0xA0 + i);
            }
            r->bytesDone = r->length;
            return 0;
        }
        default:
            return kIOReturnBadArgument;
        }
    }
    void Interrupt() override
    {
        // Set under the lock, so a read that is just testing its condition cannot miss it. With no
        // read waiting, the flag stays set and ends the next one.
        std::lock_guard<std::mutex> guard(m_lock);
        m_interrupted = true;
        m_changed.notify_all();
    }
    // Stores the length as given, even when it is false: -7 becomes a huge unsigned number. The
    // whole data area is filled whatever the length says, so bytes copied beyond a short length
    // would show.
    void push(int64_t length, uint8_t firstByte)
    {
        tagHID_REPORT record;
        std::memset(&record, 0, sizeof record);
        record.length = uint64_t(length);
        for (int i = 0; i < kMaxReportBytes; ++i)
            record.data[i] = uint8_t(firstByte + i);
        std::lock_guard<std::mutex> guard(m_lock);
        records.push_back(record);
        m_changed.notify_all();
    }

    uint8_t version[16];
    uint32_t ids = 0x10C40001u;
    std::deque<tagHID_REPORT> records;
    // Atomic because the test reads the count while requests may come from another thread.
    std::atomic<int> controlRequests{0};
    tagEP0_REQUEST lastRequest{};

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_interrupted = false;
};

// Puts a scripted node under the first node name for as long as it lives. Version and ids start
// out matching, so an open succeeds unless the test spoils one of them first.
struct ScriptedNodePlug
{
    std::shared_ptr<ScriptedNode> node = std::make_shared<ScriptedNode>();
    ScriptedNodePlug()
    {
        std::memcpy(node->version, DRIVER_VERSION, 16);
        DeviceNodes::Register("kyrona.000", node);
    }
    ~ScriptedNodePlug() { DeviceNodes::Unregister("kyrona.000"); }
};

// A device whose reports are longer than the direct path's 8 bytes.
class LongReportDevice : public VirtualUsbDevice
{
public:
    LongReportDevice()
        : VirtualUsbDevice(0x10C4, 1, 12)
    {
        setPaced(false);
    }

protected:
    void produceReport(uint8_t *report) override
    {
        // Counts 1 to 12, so a byte beyond the eighth that got through would show as 9 or more.
        for (int i = 0; i < 12; ++i)
            report[i] = uint8_t(i + 1);
    }
    double reportPeriodMs() const override { return 8.0; }
};

UsbHost::PipeProperties interruptPipe(uint8_t direction)
{
    UsbHost::PipeProperties p;
    p.direction = direction;
    p.transferType = UsbHost::kTransferInterrupt;
    p.maxPacketSize = 8;
    return p;
}

// Takes the vendor first, while Helper_OpenHidDevice wants the product first, so keep the swap
// when editing. With no usable device the result is null, not the shared invalid handle.
USBFunc::DeviceHandle openSensor(USBFunc &usb, uint16_t vendor = 0x10C4, uint16_t product = 1)
{
    return usb.Helper_OpenHidDevice(0, product, vendor, kSecondSelector, 0, "CDrvV913", nullptr);
}

// Enough grid for a node stream that lost many reports to a late reader.
constexpr int kGridReports = 128 * 64;

// The sensor's reports as its wave and sample grid make them: read straight
// from a device of the same configuration, with no path, reader or clock in
// between.
std::vector<std::vector<uint8_t>> gridReports(const VirtualPulseSensor::Config &config, int count)
{
    // Never attached to the bus, so neither the driver nor an open can take reports from it, and
    // the list starts with the sensor's very first report.
    VirtualPulseSensor sensor(config);
    sensor.setPaced(false);
    std::vector<std::vector<uint8_t>> reports;
    // A failed open or a short read is not signalled otherwise: the list just comes back shorter
    // than asked, so the caller must check its size.
    if (!sensor.OpenDevice())
        return reports;
    for (int i = 0; i < count; ++i) {
        uint8_t report[VirtualPulseSensor::kReportLength];
        if (sensor.ReadPipe(1, report, int(sizeof report), 0) != int(sizeof report))
            break;
        reports.emplace_back(report, report + sizeof report);
    }
    sensor.CloseDevice();
    return reports;
}

bool viaDriver(USBFunc::DeviceHandle handle)
{
    // Tells the paths apart by the type of the entry's device access object. The handle must be a
    // valid one, as it is dereferenced unchecked.
    return dynamic_cast<deviceIOWithKext *>(handle->deviceIo()) != nullptr;
}

// A direct-path device whose close waits until the test lets it go on, so a
// test can act while the last close of an entry is under way.
class GatedCloseIo : public deviceIONoKext
{
public:
    explicit GatedCloseIo(noKext::USB_DEV_INFO_IMPL *impl)
        : deviceIONoKext(impl)
    {}
    bool Close() override
    {
        // Tells the test that the close has begun, then waits without limit. The test must post
        // the release, or the closing thread never ends.
        entered->Post();
        release->Pend(OSal::kInfinite);
        return deviceIONoKext::Close();
    }
    std::unique_ptr<OSal::Semaphore> entered{OSal::Semaphore::Create()};
    std::unique_ptr<OSal::Semaphore> release{OSal::Semaphore::Create()};
};

// Bounds wide enough for a loaded machine that still tell the faults apart:
// a close that waits for the read's 2.5 s time-out, a reader that spins.
constexpr qint64 kPromptCloseMs = 1000;
// A fifth of one core over the 2,000 ms measured.
constexpr double kIdleCpuMsIn2s = 400.0;

double processCpuMs()
{
    rusage usage;
    // Counts user and system time of the whole process, so the work of a reader thread is included
    // while the calling thread sleeps. For example, 1 s and 250,000 microseconds give 1,250 ms.
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1000.0 +
           (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1000.0;
}

} // namespace

class TestUsbFunc : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, failed ones included, so a
    // device left behind cannot be found by the next test.
    void cleanup() { VirtualDevices::RemoveAll(); }

    void sameKeySharesOneEntry();
    void twoKeysKeepTheirOwnEntries();
    void invalidHandles();
    void reopenDuringLastCloseGetsTheDevice();
    void hidCapabilities();

    void onlyTheFirstNodeIsTried();
    void foreignDriverVersionIsNotUsed();
    void recordLengthFields_data();
    void recordLengthFields();
    void readWaitsAtMostTwoAndAHalfSeconds();
    void queueDropsThe129thReport();
    void featureReportsThroughTheDriver();
    void featureRequestTooLong();

    void directPathPipeOrder();
    void directPathSetReportFallback();
    void directPathSkipsDeviceHeldElsewhere();
    void directPathCutsReportsToEightBytes();

    void bothPathsGiveTheSameStream_data();
    void bothPathsGiveTheSameStream();
    void closeWithReadPendingIsPrompt_data();
    void closeWithReadPendingIsPrompt();
    void vanishedDeviceDoesNotSpin_data();
    void vanishedDeviceDoesNotSpin();
    void noDeviceOnEitherPath();
};

void TestUsbFunc::sameKeySharesOneEntry()
{
    KyTest::VirtualSensorPlug plug;
    USBFunc usb;
    USBFunc::DeviceHandle first = openSensor(usb);
    QVERIFY(USBFunc::Helper_isValidHandle(first));
    USBFunc::DeviceHandle second = openSensor(usb);
    // The second open gives the same pointer and only raises the count. The device is not opened
    // again.
    QCOMPARE(second, first);
    QCOMPARE(USBFunc::Helper_getRefCount(first), 2);
    QCOMPARE(usb.entryCount(), size_t(1));

    // Not the last reference, so this only lowers the count. The sensor stays held and the other
    // user can still read.
    usb.Helper_CloseHidDevice(second);
    QCOMPARE(USBFunc::Helper_getRefCount(first), 1);
    QVERIFY(plug.sensor->isHeld());
    unsigned char report[9];
    QVERIFY(USBFunc::ReadSync(first, report, 9, nullptr));

    usb.Helper_CloseHidDevice(first);
    // The last close puts the shared invalid handle into the caller's variable, so later calls
    // with it are refused instead of reaching the removed entry.
    QCOMPARE(first, &USBFunc::_invalidDeviceHandle);
    QCOMPARE(USBFunc::Helper_getRefCount(first), 0);
    QCOMPARE(usb.entryCount(), size_t(0));
    QVERIFY(!plug.sensor->isHeld());
}

void TestUsbFunc::twoKeysKeepTheirOwnEntries()
{
    KyTest::VirtualSensorPlug silabs;
    VirtualPulseSensor::Config standard;
    // Variant 11 has the ids 0x0E30 and 1. Its product number equals the other sensor's, so only
    // the vendor keeps the two keys apart.
    standard.variant = 11;
    KyTest::VirtualSensorPlug merivo(KyTest::VirtualSensorPlug::DirectOnly, standard);
    USBFunc usb;
    USBFunc::DeviceHandle a = openSensor(usb, 0x10C4, 1);
    USBFunc::DeviceHandle b = openSensor(usb, 0x0E30, 1);
    QVERIFY(USBFunc::Helper_isValidHandle(a) && USBFunc::Helper_isValidHandle(b));
    QVERIFY(a != b);
    QCOMPARE(usb.entryCount(), size_t(2));
    usb.Helper_CloseHidDevice(a);
    QCOMPARE(usb.entryCount(), size_t(1));
    unsigned char report[9];
    int transferred = 0;
    // Closing one entry must leave the reader of the other running. The count returned is the 9
    // bytes asked for, although a report has 8.
    QVERIFY(USBFunc::ReadSync(b, report, 9, &transferred));
    QCOMPARE(transferred, 9);
    usb.Helper_CloseHidDevice(b);
}

void TestUsbFunc::reopenDuringLastCloseGetsTheDevice()
{
    // An open of the key whose last reference is being closed waits for that
    // close, then opens the device afresh; it never finds the entry gone while
    // the device is still held.
    KyTest::VirtualSensorPlug plug;
    USBFunc usb;
    // Opened by hand instead of through openSensor, so that the gated close can be wrapped around
    // it before it enters the table.
    noKext::USB_DEV_INFO_IMPL *direct =
        noKext::USB_DEV_INFO_IMPL::OpenImpl(1, 0x10C4, kSecondSelector, "CDrvV913", nullptr);
    QVERIFY(direct);
    auto *io = new GatedCloseIo(direct);
    // Exactly the key that openSensor builds from its defaults. With any other key the second open
    // would not meet this entry and nothing would be tested.
    USBFunc::DeviceHandle closing = usb.SetupDeviceInfo(io, {0, 1, 0x10C4, kSecondSelector});

    std::thread closer([&] { usb.Helper_CloseHidDevice(closing); });
    // From here on the last close is known to be under way and held at the gate, so the open
    // started below must collide with it.
    QVERIFY(io->entered->Pend(5000));
    std::unique_ptr<OSal::Semaphore> opened(OSal::Semaphore::Create());
    USBFunc::DeviceHandle reopened = nullptr;
    std::thread opener([&] {
        reopened = openSensor(usb);
        opened->Post();
    });
    // Give an open that does not wait for the close the time to finish first.
    opened->Pend(100);
    io->release->Post();
    closer.join();
    opener.join();

    QCOMPARE(closing, &USBFunc::_invalidDeviceHandle);
    QVERIFY(USBFunc::Helper_isValidHandle(reopened));
    // A count of 1 with one entry shows a fresh entry, not the old one revived with an extra
    // reference.
    QCOMPARE(USBFunc::Helper_getRefCount(reopened), 1);
    QCOMPARE(usb.entryCount(), size_t(1));
    usb.Helper_CloseHidDevice(reopened);
    QVERIFY(!plug.sensor->isHeld());
}

void TestUsbFunc::invalidHandles()
{
    USBFunc usb;
    unsigned char buffer[8] = {};
    USBFunc::DeviceHandle none = nullptr;
    USBFunc::DeviceHandle invalid = &USBFunc::_invalidDeviceHandle;
    // Null and the shared invalid handle must behave alike: nothing is valid, counted, read or
    // written. The loop works on a copy because closing may change the handle it is given.
    for (USBFunc::DeviceHandle h : {none, invalid}) {
        QVERIFY(!USBFunc::Helper_isValidHandle(h));
        QCOMPARE(USBFunc::Helper_getRefCount(h), 0);
        QVERIFY(!USBFunc::ReadSync(h, buffer, 8, nullptr));
        QVERIFY(!USBFunc::WriteSync(h, buffer, 8, nullptr));
        QVERIFY(!USBFunc::Helper_GetFeature(h, buffer, 8));
        QVERIFY(!USBFunc::Helper_SetFeature(h, buffer, 8));
        usb.Helper_CloseHidDevice(h);
    }
    QVERIFY(!USBFunc::InitHidParsingContext(nullptr));
    QVERIFY(!USBFunc::GetHidCaps(nullptr));
    USBFunc::CloseHidParsingContext(nullptr);
}

void TestUsbFunc::hidCapabilities()
{
    USBFunc usb;
    // Entries without a device behind them are enough, since the report lengths follow from the
    // ids in the key: 8 bytes for 0x10C4 and 1, 64 for 0x0E30 and 8.
    USBFunc::DeviceHandle sensor = usb.SetupDeviceInfo(nullptr, {0, 1, 0x10C4, kSecondSelector});
    USBFunc::DeviceHandle handheld = usb.SetupDeviceInfo(nullptr, {0, 8, 0x0E30, kSecondSelector});
    for (auto [handle, length] : {std::make_pair(sensor, 8u), std::make_pair(handheld, 64u)}) {
        USBFunc::HidParsingContext *context = USBFunc::InitHidParsingContext(handle);
        QVERIFY(context);
        QCOMPARE(USBFunc::GetHidCaps(context)->InputReportByteLength, length);
        QCOMPARE(USBFunc::GetHidCaps(context)->OutputReportByteLength, length);
        QCOMPARE(USBFunc::GetHidCaps(context)->FeatureReportByteLength, 0u);
        USBFunc::CloseHidParsingContext(context);
    }
    usb.Helper_CloseHidDevice(sensor);
    usb.Helper_CloseHidDevice(handheld);
}

void TestUsbFunc::onlyTheFirstNodeIsTried()
{
    // kyrona.000 serves another sensor, kyrona.001 the wanted one.
    VirtualPulseSensor::Config other;
    other.variant = 12;
    // The order of these two plugs matters. Nodes are numbered as devices attach, so the unwanted
    // sensor has to come first to get kyrona.000.
    KyTest::VirtualSensorPlug first(KyTest::VirtualSensorPlug::BehindNode, other);
    KyTest::VirtualSensorPlug second(KyTest::VirtualSensorPlug::BehindNode);
    QVERIFY(DeviceNodes::Find("kyrona.001"));
    USBFunc usb;
    // The second node is never tried, and its device is held by the driver.
    QVERIFY(!openSensor(usb));

    // A free device of the wanted ids is found on the direct path.
    KyTest::VirtualSensorPlug direct;
    USBFunc::DeviceHandle handle = openSensor(usb);
    QVERIFY(USBFunc::Helper_isValidHandle(handle));
    QVERIFY(!viaDriver(handle));
    usb.Helper_CloseHidDevice(handle);

    // The wanted sensor behind the first node is used through the driver.
    VirtualDevices::RemoveAll();
    KyTest::VirtualSensorPlug behindFirst(KyTest::VirtualSensorPlug::BehindNode);
    handle = openSensor(usb);
    QVERIFY(USBFunc::Helper_isValidHandle(handle));
    QVERIFY(viaDriver(handle));
    usb.Helper_CloseHidDevice(handle);
}

void TestUsbFunc::foreignDriverVersionIsNotUsed()
{
    // Changes bytes 0, 5, 10 and 15 in turn, so a comparison that stops before the end of the
    // version is caught. One flipped bit is enough to refuse the driver.
    for (int byte = 0; byte < 16; byte += 5) {
        ScriptedNodePlug plug;
        plug.node->version[byte] ^= 0x01;
        QVERIFY(!USBFuncImpl::OpenImpl(1, 0x10C4, kSecondSelector, "CDrvV913", nullptr));
    }
    ScriptedNodePlug matching;
    USBFuncImpl::USB_DEV_INFO_IMPL *record =
        USBFuncImpl::OpenImpl(1, 0x10C4, kSecondSelector, "CDrvV913", nullptr);
    QVERIFY(record);
    // Closing also sets the caller's pointer to null.
    USBFuncImpl::CloseImpl(record);
    QVERIFY(!record);
    // Ids that differ from the request.
    matching.node->ids = 0x10C40002u;
    QVERIFY(!USBFuncImpl::OpenImpl(1, 0x10C4, kSecondSelector, "CDrvV913", nullptr));
}

void TestUsbFunc::recordLengthFields_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("copied");
    QTest::newRow("a whole report") << qint64(8) << 8;
    QTest::newRow("short report") << qint64(3) << 3;
    // A length that cannot be right, above 1,024 or negative, is taken as a whole report of 8
    // bytes. A short but possible one is believed.
    QTest::newRow("above 1,024") << qint64(5000) << 8;
    QTest::newRow("negative") << qint64(-7) << 8;
}

void TestUsbFunc::recordLengthFields()
{
    QFETCH(qint64, length);
    QFETCH(int, copied);
    ScriptedNodePlug plug;
    USBFuncImpl::USB_DEV_INFO_IMPL *record =
        USBFuncImpl::OpenImpl(1, 0x10C4, kSecondSelector, "CDrvV913", nullptr);
    QVERIFY(record);
    plug.node->push(length, 0x10);
    unsigned char buffer[9];
    // The filler shows which bytes the read wrote: the eight of the report and not the ninth, even
    // though 9 are reported as transferred.
    std::memset(buffer, 0xEE, sizeof buffer);
    int transferred = 0;
    QVERIFY(USBFuncImpl::ReadSyncImpl(record, buffer, 9, &transferred));
    QCOMPARE(transferred, 9);
    // With a length of 3 the buffer holds 0x10, 0x11, 0x12 and then five zeros. The record had
    // 0x13 and so on there, so the tail is cleared, not copied.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(int(buffer[i]), i < copied ? 0x10 + i : 0);
    QCOMPARE(int(buffer[8]), 0xEE);
    USBFuncImpl::CloseImpl(record);
}

void TestUsbFunc::readWaitsAtMostTwoAndAHalfSeconds()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::BehindNode);
    // Made silent before the open, so no report can be queued by the time the read starts.
    plug.sensor->setSilent(true);
    USBFunc usb;
    USBFunc::DeviceHandle handle = openSensor(usb);
    QVERIFY(USBFunc::Helper_isValidHandle(handle));
    QElapsedTimer timer;
    timer.start();
    unsigned char report[9];
    QVERIFY(!USBFunc::ReadSync(handle, report, 9, nullptr));
    // 10 ms below the 2.5 s, to allow for the rounding of clocks. The upper bound is loose because
    // a busy machine may wake the reader late.
    QVERIFY(timer.elapsed() >= 2490);
    QVERIFY(timer.elapsed() < 4000);
    usb.Helper_CloseHidDevice(handle);
}

void TestUsbFunc::queueDropsThe129thReport()
{
    OSQUEUE<tagINPUT_RECORD, 128> queue;
    for (int i = 0; i < 128; ++i) {
        tagINPUT_RECORD r{};
        r.bytes[0] = uint8_t(i);
        QVERIFY(queue.Post(r));
    }
    tagINPUT_RECORD extra{};
    extra.bytes[0] = 0xFF;
    // A full queue refuses the newest report and keeps the old ones. The loop below finds 0 to 127
    // in order, with no 0xFF among them.
    QVERIFY(!queue.Post(extra));
    for (int i = 0; i < 128; ++i) {
        tagINPUT_RECORD r;
        QCOMPARE(queue.Pend(0, &r), 0);
        QCOMPARE(int(r.bytes[0]), i);
    }
    tagINPUT_RECORD r;
    // On an empty queue Pend returns 1 once its 30 ms are over, where 0 meant that a record was
    // delivered.
    QCOMPARE(queue.Pend(30, &r), 1);
}

void TestUsbFunc::featureReportsThroughTheDriver()
{
    USBFunc usb;
    unsigned char buffer[16] = {0x05};
    {
        // Lives only in this block, so the node is gone before the direct path is tried. Otherwise
        // the next open would go through the driver again.
        ScriptedNodePlug plug;
        USBFunc::DeviceHandle handle = openSensor(usb);
        QVERIFY(viaDriver(handle));
        QVERIFY(USBFunc::Helper_GetFeature(handle, buffer, 16));
        QCOMPARE(int(plug.node->lastRequest.bmRequestType), 0xA1);
        QCOMPARE(int(plug.node->lastRequest.bRequest), 0x01);
        // The upper byte, 3, is the HID type of a feature report and the lower the report number,
        // which the caller puts in the first byte of its buffer: 5 gives 0x0305.
        QCOMPARE(int(plug.node->lastRequest.wValue), 0x0305);
        // The node answered 0xA3 at index 3, so the data reaches the caller without a shift.
        QCOMPARE(int(buffer[3]), 0xA3);

        buffer[0] = 0x07;
        QVERIFY(USBFunc::Helper_SetFeature(handle, buffer, 4));
        QCOMPARE(int(plug.node->lastRequest.bmRequestType), 0x21);
        QCOMPARE(int(plug.node->lastRequest.bRequest), 0x09);
        QCOMPARE(int(plug.node->lastRequest.wValue), 0x0307);
        // The length sent is the caller's whole buffer, with the byte for the report number
        // counted in.
        QCOMPARE(plug.node->lastRequest.length, 4u);
        usb.Helper_CloseHidDevice(handle);
    }

    // The direct path carries no feature reports.
    KyTest::VirtualSensorPlug direct;
    USBFunc::DeviceHandle handle = openSensor(usb);
    QVERIFY(!viaDriver(handle));
    QVERIFY(!USBFunc::Helper_GetFeature(handle, buffer, 16));
    QVERIFY(!USBFunc::Helper_SetFeature(handle, buffer, 4));
    usb.Helper_CloseHidDevice(handle);
}

void TestUsbFunc::featureRequestTooLong()
{
    ScriptedNodePlug plug;
    USBFunc usb;
    USBFunc::DeviceHandle handle = openSensor(usb);
    std::vector<unsigned char> buffer(1025, 0);
    // Taken after the open, so that requests made while opening would not count. An unchanged
    // number then shows that a length of 1,025 is refused before anything reaches the node, while
    // 1,024 still goes through.
    const int before = plug.node->controlRequests;
    QVERIFY(!USBFunc::Helper_GetFeature(handle, buffer.data(), 1025));
    QVERIFY(!USBFunc::Helper_SetFeature(handle, buffer.data(), 1025));
    QCOMPARE(plug.node->controlRequests.load(), before);
    QVERIFY(USBFunc::Helper_GetFeature(handle, buffer.data(), 1024));
    usb.Helper_CloseHidDevice(handle);
}

void TestUsbFunc::directPathPipeOrder()
{
    KyTest::VirtualSensorPlug plug;
    // The OUT pipe comes first here. The pipes must be told apart by their direction, as taking
    // the first for input would make both the read and the write fail.
    plug.sensor->setPipes(
        {interruptPipe(UsbHost::kDirectionOut), interruptPipe(UsbHost::kDirectionIn)});
    USBFunc usb;
    USBFunc::DeviceHandle handle = openSensor(usb);
    QVERIFY(USBFunc::Helper_isValidHandle(handle));
    unsigned char report[9];
    QVERIFY(USBFunc::ReadSync(handle, report, 9, nullptr));
    unsigned char out[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    QVERIFY(USBFunc::WriteSync(handle, out, 8, nullptr));
    const auto received = plug.sensor->outputReports();
    QCOMPARE(int(received.size()), 1);
    QVERIFY(!received[0].viaControlRequest);
    usb.Helper_CloseHidDevice(handle);
}

void TestUsbFunc::directPathSetReportFallback()
{
    KyTest::VirtualSensorPlug plug;
    // Without an OUT pipe, writes have to go as control requests instead, and the open must still
    // succeed.
    plug.sensor->setPipes({interruptPipe(UsbHost::kDirectionIn)});
    USBFunc usb;
    USBFunc::DeviceHandle handle = openSensor(usb);
    QVERIFY(USBFunc::Helper_isValidHandle(handle));
    unsigned char out[8] = {0, 85, 200, 0, 0, 0, 0, 0};
    int transferred = 0;
    QVERIFY(USBFunc::WriteSync(handle, out, 8, &transferred));
    QCOMPARE(transferred, 8);
    out[0] = 2;
    QVERIFY(USBFunc::WriteSync(handle, out, 8, &transferred));
    const auto received = plug.sensor->outputReports();
    QCOMPARE(int(received.size()), 2);
    QVERIFY(received[0].viaControlRequest && received[1].viaControlRequest);
    QCOMPARE(int(received[0].value), 0x0200);
    // The report number comes from the first byte written: 0 gives 0x0200 and 2 gives 0x0202. That
    // byte also stays in the report itself, as the comparison of the bytes shows.
    QCOMPARE(int(received[1].value), 0x0202);
    QCOMPARE(received[0].bytes, (std::vector<uint8_t>{0, 85, 200, 0, 0, 0, 0, 0}));
    usb.Helper_CloseHidDevice(handle);

    // An interface with no interrupt IN pipe is not used.
    plug.sensor->setPipes({interruptPipe(UsbHost::kDirectionOut)});
    QVERIFY(!openSensor(usb));
}

void TestUsbFunc::directPathSkipsDeviceHeldElsewhere()
{
    // Two sensors with the same ids. A search that gave up at the first one it cannot open would
    // fail here.
    KyTest::VirtualSensorPlug held;
    KyTest::VirtualSensorPlug free;
    QVERIFY(held.sensor->OpenDevice()); // another program has it
    USBFunc usb;
    USBFunc::DeviceHandle handle = openSensor(usb);
    QVERIFY(USBFunc::Helper_isValidHandle(handle));
    unsigned char out[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    // The handle does not tell which of the two devices was opened, so a report is written and
    // then looked for on both.
    QVERIFY(USBFunc::WriteSync(handle, out, 8, nullptr));
    QVERIFY(held.sensor->outputReports().empty());
    QCOMPARE(int(free.sensor->outputReports().size()), 1);
    usb.Helper_CloseHidDevice(handle);
    // This hold was taken by the test itself, so no handle gives it back.
    held.sensor->CloseDevice();
}

void TestUsbFunc::directPathCutsReportsToEightBytes()
{
    auto device = std::make_shared<LongReportDevice>();
    VirtualUsbBus::Attach(device);
    USBFunc usb;
    USBFunc::DeviceHandle handle = openSensor(usb);
    QVERIFY(USBFunc::Helper_isValidHandle(handle));
    unsigned char report[12];
    std::memset(report, 0xEE, sizeof report);
    // 12 bytes are asked for and the buffer has room for them, so only the path's own limit can
    // stop the copy after 8.
    QVERIFY(USBFunc::ReadSync(handle, report, 12, nullptr));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(int(report[i]), i + 1);
    for (int i = 8; i < 12; ++i)
        QCOMPARE(int(report[i]), 0xEE);
    usb.Helper_CloseHidDevice(handle);
}

void TestUsbFunc::bothPathsGiveTheSameStream_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<uint16_t>("vendor");
    QTest::addColumn<uint16_t>("product");
    // Both rows use sensors whose whole report fits in the direct path's 8 bytes. Longer ones
    // would differ between the paths by design.
    QTest::newRow("variant 13") << 13 << uint16_t(0x10C4) << uint16_t(1);
    // Its reports are numbered, so one lost, repeated or out of order shows
    // even where the wave is flat.
    QTest::newRow("variant 12, numbered") << 12 << uint16_t(0x0E30) << uint16_t(2);
}

void TestUsbFunc::bothPathsGiveTheSameStream()
{
    QFETCH(int, variant);
    QFETCH(uint16_t, vendor);
    QFETCH(uint16_t, product);
    VirtualPulseSensor::Config config;
    config.variant = variant;
    // The first 128 reports: what the reader's queue holds before it drops.
    const auto stream = [&](KyTest::VirtualSensorPlug::Path path, bool *driverUsed,
                            std::vector<std::vector<uint8_t>> *outputs) {
        KyTest::VirtualSensorPlug plug(path, config);
        USBFunc usb;
        USBFunc::DeviceHandle handle = openSensor(usb, vendor, product);
        std::vector<std::vector<uint8_t>> reports;
        if (!USBFunc::Helper_isValidHandle(handle))
            return reports;
        *driverUsed = viaDriver(handle);
        for (int i = 0; i < 128; ++i) {
            unsigned char report[9] = {};
            // A failed read ends the loop early. The count of 128 checked further down then fails
            // and shows it.
            if (!USBFunc::ReadSync(handle, report, 9, nullptr))
                break;
            // Only the first 8 bytes are kept. The ninth asked for is not part of the report.
            reports.emplace_back(report, report + 8);
        }
        unsigned char light[8] = {0, 170, 200, 0, 0, 0, 0, 0};
        // Sent after the reads, so one run covers both directions of a path. What the sensor
        // received is compared at the end.
        USBFunc::WriteSync(handle, light, 8, nullptr);
        usb.Helper_CloseHidDevice(handle);
        for (const auto &r : plug.sensor->outputReports())
            outputs->push_back(r.bytes);
        return reports;
    };
    // Both flags start with the wrong answer. If an open failed, the lambda would return before
    // setting them and the checks below would fail.
    bool nodeUsedDriver = false;
    bool directUsedDriver = true;
    std::vector<std::vector<uint8_t>> nodeOutputs;
    std::vector<std::vector<uint8_t>> directOutputs;
    // The two runs come one after the other, and the plug is local to the lambda, so the first
    // sensor is gone before the second is opened.
    const auto throughNode =
        stream(KyTest::VirtualSensorPlug::BehindNode, &nodeUsedDriver, &nodeOutputs);
    const auto direct =
        stream(KyTest::VirtualSensorPlug::DirectOnly, &directUsedDriver, &directOutputs);
    QVERIFY(nodeUsedDriver);
    QVERIFY(!directUsedDriver);
    QCOMPARE(int(throughNode.size()), 128);
    QCOMPARE(int(direct.size()), 128);

    const auto grid = gridReports(config, kGridReports);
    QCOMPARE(int(grid.size()), kGridReports);
    // The direct path's reader fills a queue that holds all 128: whenever the
    // reader runs, they are the first 128 of the grid.
    QVERIFY(direct == std::vector<std::vector<uint8_t>>(grid.begin(), grid.begin() + 128));
    // The driver polls the device from the moment the node opens and keeps
    // only 16 reports for a reader that is late; the newest beyond them are
    // dropped. So the node's stream is the grid from its first report on, in
    // order, with at most some reports left out, never one repeated or made up.
    QVERIFY(throughNode.front() == grid.front());
    // Looks for each report from where the last one was found and never goes back. If the node
    // gave grid reports 0, 1 and 20, the position would go to 1, then 2, then skip to 20 and end
    // at 21.
    size_t at = 0;
    for (size_t i = 0; i < throughNode.size(); ++i) {
        while (at < grid.size() && grid[at] != throughNode[i])
            ++at;
        QVERIFY2(at < grid.size(), qPrintable(QStringLiteral("report %1 is not on the grid after "
                                                             "the one before it")
                                                  .arg(i)));
        // Steps past the match, so that one grid report cannot stand for two reports of the
        // stream. A repeated report would have to be found again further on.
        ++at;
    }

    const std::vector<uint8_t> light{0, 170, 200, 0, 0, 0, 0, 0};
    // Exactly one report on each path: the light setting must not be lost, sent twice or changed.
    QCOMPARE(nodeOutputs, std::vector<std::vector<uint8_t>>{light});
    QCOMPARE(directOutputs, std::vector<std::vector<uint8_t>>{light});
}

void TestUsbFunc::closeWithReadPendingIsPrompt_data()
{
    QTest::addColumn<KyTest::VirtualSensorPlug::Path>("path");
    QTest::newRow("through the driver") << KyTest::VirtualSensorPlug::BehindNode;
    QTest::newRow("direct") << KyTest::VirtualSensorPlug::DirectOnly;
}

void TestUsbFunc::closeWithReadPendingIsPrompt()
{
    QFETCH(KyTest::VirtualSensorPlug::Path, path);
    KyTest::VirtualSensorPlug plug(path);
    // Silent from before the open, so the reader can do nothing but wait and the close has to
    // break that wait.
    plug.sensor->setSilent(true);
    USBFunc usb;
    USBFunc::DeviceHandle handle = openSensor(usb);
    QVERIFY(USBFunc::Helper_isValidHandle(handle));
    QThread::msleep(50); // the reader is now waiting for a report
    QElapsedTimer timer;
    timer.start();
    usb.Helper_CloseHidDevice(handle);
    // A close that waited for the read would take its whole 2.5 s time-out;
    // how fast a close is, bench_usbclose measures.
    QVERIFY2(timer.elapsed() < kPromptCloseMs, qPrintable(QString::number(timer.elapsed())));
    // Behind the node the driver may hold the sensor for its own reasons, so only the direct path
    // must have let go of it after the close.
    QVERIFY(!plug.sensor->isHeld() || path == KyTest::VirtualSensorPlug::BehindNode);
}

void TestUsbFunc::vanishedDeviceDoesNotSpin_data()
{
    // The same two rows, one for each path, so both tests keep covering the same paths.
    closeWithReadPendingIsPrompt_data();
}

void TestUsbFunc::vanishedDeviceDoesNotSpin()
{
    QFETCH(KyTest::VirtualSensorPlug::Path, path);
    KyTest::VirtualSensorPlug plug(path);
    USBFunc usb;
    USBFunc::DeviceHandle handle = openSensor(usb);
    QVERIFY(USBFunc::Helper_isValidHandle(handle));
    unsigned char report[9];
    // Proves that the reader was running before the device goes. A reader that never started would
    // look idle too.
    QVERIFY(USBFunc::ReadSync(handle, report, 9, nullptr));
    plug.sensor->vanish();
    // Gives the reader time to notice the loss, so the work of doing so is not counted in the
    // measurement.
    QThread::msleep(50);
    const double before = processCpuMs();
    QThread::msleep(2000);
    const double used = processCpuMs() - before;
    // A reader spinning on the lost device burns a whole core, 2000 ms in
    // these 2 s; an idle one well under a ms (bench_usbclose measures it).
    QVERIFY2(used < kIdleCpuMsIn2s, qPrintable(QString("%1 ms of CPU").arg(used)));
    QElapsedTimer timer;
    timer.start();
    // Closing after the loss must be prompt as well, whatever state the reader was left in.
    usb.Helper_CloseHidDevice(handle);
    QVERIFY2(timer.elapsed() < kPromptCloseMs, qPrintable(QString::number(timer.elapsed())));
}

void TestUsbFunc::noDeviceOnEitherPath()
{
    // Both paths are asked separately first, then the table that tries them, so a failure shows
    // where a device was wrongly found.
    QVERIFY(!USBFuncImpl::OpenImpl(1, 0x10C4, kSecondSelector, "CDrvV913", nullptr));
    QVERIFY(!noKext::USB_DEV_INFO_IMPL::OpenImpl(1, 0x10C4, kSecondSelector, "CDrvV913", nullptr));
    USBFunc usb;
    for (auto ids : {std::make_pair(0x0E30, 1), std::make_pair(0x0E30, 2),
                     std::make_pair(0x10C4, 1), std::make_pair(0x0E30, 8)})
        QVERIFY(!openSensor(usb, uint16_t(ids.first), uint16_t(ids.second)));
    // A failed open must not leave an entry behind, or a later open of the same key would share
    // one that has no device.
    QCOMPARE(usb.entryCount(), size_t(0));

    std::vector<std::string> paths;
    // Finding nothing is a success with an empty list, not an error, so callers must look at the
    // list and not only at the result.
    QVERIFY(UsbHost::EnumerateHid(0x0E30, 1, &paths));
    QVERIFY(paths.empty());
    QVERIFY(UsbHost::EnumerateHid(0x10C4, 1, &paths));
    QVERIFY(paths.empty());
}

QTEST_GUILESS_MAIN(TestUsbFunc)
#include "tst_usbfunc.moc"
