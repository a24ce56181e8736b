// The sensor driver's character device as the SDK relies on it: the node the
// loaded driver makes for a virtual sensor, reached through DeviceNodeFile.

#include "kyronasensor.h"
#include "os/devicenode.h"
#include "usb/sensornode.h"
#include "usb/virtual/virtualpulsesensor.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <thread>

using namespace CCoreSpace;

namespace {

// Brings up what a test needs in one object. QVERIFY and QCOMPARE leave a test by returning, so
// the tear-down sits in the destructor, where a failed check cannot skip it.
struct NodeFixture
{
    std::shared_ptr<VirtualPulseSensor> sensor;
    DeviceNodeFile file;

    explicit NodeFixture(int variant = 13)
    {
        KyronaSensor::load();
        VirtualPulseSensor::Config config;
        config.variant = variant;
        sensor = std::make_shared<VirtualPulseSensor>(config);
        sensor->setPaced(false);
        // A failed attach or open is not reported here. The file then simply stays closed, which a
        // test can see through IsOpen().
        if (VirtualUsbBus::Attach(sensor))
            file.Open("/dev", "kyrona.000");
    }
    ~NodeFixture()
    {
        // Undone in the reverse order of the constructor: the node is closed while its device and
        // driver still exist, then the devices go, then the driver.
        file.Close();
        VirtualUsbBus::DetachAll();
        KyronaSensor::unload();
    }
};

} // namespace

// Each test makes its own NodeFixture, so modes, write limits and recorded output reports do not
// carry over from one test to the next.
class TestSensorNode : public QObject
{
    Q_OBJECT

private slots:
    void nodesAreNumberedFromZero();
    void openIsExclusiveAndResetsModes();
    void versionAndIds();
    void binaryReadsDeliverRecords_data();
    void binaryReadsDeliverRecords();
    void textReadsAreLinesOfTheReport();
    void writesDropTheirLastEightBytes_data();
    void writesDropTheirLastEightBytes();
    void longestWriteIsSettable();
    void forcedEndpointZeroWritesAsSetReport();
    void setReportIoctl();
    void controlRequests();
    void unknownIoctlIsRefused();
    void removedDeviceFailsAllButVersion();
    void interruptEndsAWaitingReadUntilReopened();
};

void TestSensorNode::nodesAreNumberedFromZero()
{
    NodeFixture f;
    QVERIFY(f.file.IsOpen());
    VirtualPulseSensor::Config config;
    // The fixture's sensor already has kyrona.000, so this one must get the next number, and its
    // name must go as soon as it is detached.
    auto second = std::make_shared<VirtualPulseSensor>(config);
    QVERIFY(VirtualUsbBus::Attach(second));
    QVERIFY(DeviceNodes::Find("kyrona.001"));
    VirtualUsbBus::Detach(second);
    QVERIFY(!DeviceNodes::Find("kyrona.001"));
}

void TestSensorNode::openIsExclusiveAndResetsModes()
{
    NodeFixture f;
    QVERIFY(f.file.IsOpen());
    DeviceNodeFile second;
    QVERIFY(!second.Open("/dev", "kyrona.000"));
    QCOMPARE(errno, EBUSY);

    // Binary mode is switched on before the close so that the text read further down proves a
    // reset by the open, not merely the mode of a first open.
    QCOMPARE(f.file.Ioctl(IOSS_BINARY_ON, nullptr), 0);
    f.file.Close();
    QVERIFY(second.Open("/dev", "kyrona.000"));
    // ASCII again after the open: a text line, not a record.
    char text[64] = {};
    // One byte less than the array is asked for. The array is zeroed, so the last byte stays a
    // terminator for QByteArray.
    QVERIFY(second.Read(text, sizeof text - 1, -1) > 0);
    QVERIFY(QByteArray(text).startsWith("0x08: "));
}

void TestSensorNode::versionAndIds()
{
    NodeFixture f(13);
    uint8_t version[16] = {};
    QCOMPARE(f.file.Ioctl(IOSS_GET_DRIVER_VERSION, version), 0);
    QCOMPARE(std::memcmp(version, DRIVER_VERSION, 16), 0);
    uint32_t ids = 0;
    QCOMPARE(f.file.Ioctl(IOSS_GET_VIDPID, &ids), 0);
    // The vendor is in the upper 16 bits and the product in the lower: 0x10C4 and 1 give
    // 0x10C40001.
    QCOMPARE(ids, 0x10C40001u);
}

void TestSensorNode::binaryReadsDeliverRecords_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("delivered");
    // A record is an 8-byte length followed by room for 1,024 report bytes, 1,032 in all. The
    // sensor's reports have 8 bytes, so a full request yields 8 + 8 = 16, and a request for 12
    // yields the length and the first 4 report bytes.
    QTest::newRow("whole record") << 1032 << 16;
    QTest::newRow("length only") << 8 << 8;
    QTest::newRow("part of the report") << 12 << 12;
}

void TestSensorNode::binaryReadsDeliverRecords()
{
    QFETCH(int, requested);
    QFETCH(int, delivered);
    NodeFixture f;
    QCOMPARE(f.file.Ioctl(IOSS_BINARY_ON, nullptr), 0);
    tagHID_REPORT record;
    std::memset(&record, 0x55, sizeof record);
    QCOMPARE(f.file.Read(&record, size_t(requested), -1), ssize_t(delivered));
    // The length is 8 in all three rows, even where fewer report bytes were delivered: it
    // describes the report, not the size of this read.
    QCOMPARE(record.length, uint64_t(8));
    // Bytes beyond those delivered are untouched.
    QCOMPARE(reinterpret_cast<uint8_t *>(&record)[delivered], uint8_t(0x55));
}

void TestSensorNode::textReadsAreLinesOfTheReport()
{
    NodeFixture f;
    char small[49];
    // The refusal goes by the size of the buffer, not of the line: 49 bytes are too few although
    // the line read below has only 46.
    QCOMPARE(f.file.Read(small, sizeof small, -1), ssize_t(-1));
    QCOMPARE(errno, ENOBUFS);
    char text[64] = {};
    // The 46 characters are "0x08: " (6), eight bytes of 4 characters such as 0x1F (32), the 7
    // blanks between them and the newline. With the blank after the colon that makes 8 blanks.
    QCOMPARE(f.file.Read(text, sizeof text - 1, -1), ssize_t(46));
    const QByteArray line(text);
    QVERIFY(line.startsWith("0x08: 0x"));
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count(' '), 8);
}

void TestSensorNode::writesDropTheirLastEightBytes_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("reportLength");
    // The result counts the 8 dropped bytes as written. Given 300, the write is first cut to 256,
    // then loses 8, so a report of 248 bytes goes out. A negative result stands for the errno
    // expected from a failed write.
    QTest::newRow("report and padding") << 16 << 16 << 8;
    QTest::newRow("beyond the longest write") << 300 << 256 << 248;
    QTest::newRow("fewer than 8") << 7 << -EIO << -1;
    QTest::newRow("nothing") << 0 << -ENODEV << -1;
}

void TestSensorNode::writesDropTheirLastEightBytes()
{
    QFETCH(int, given);
    QFETCH(int, result);
    QFETCH(int, reportLength);
    NodeFixture f;
    QCOMPARE(f.file.Ioctl(IOSS_BINARY_ON, nullptr), 0);
    // At least one byte is allocated, so that the row with nothing to write still passes a real
    // pointer along with its length of 0.
    std::vector<uint8_t> bytes(size_t(std::max(given, 1)));
    // The bytes count up from 1, so a report that starts with 1 shows that the tail was dropped.
    // Had the first 8 gone instead, it would start with 9.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i + 1);
    const ssize_t written = f.file.Write(bytes.data(), size_t(given));
    if (result < 0) {
        QCOMPARE(written, ssize_t(-1));
        QCOMPARE(errno, -result);
        QVERIFY(f.sensor->outputReports().empty());
        return;
    }
    QCOMPARE(written, ssize_t(result));
    const auto received = f.sensor->outputReports();
    QCOMPARE(int(received.size()), 1);
    QCOMPARE(int(received[0].bytes.size()), reportLength);
    QCOMPARE(received[0].bytes[0], uint8_t(1));
    QVERIFY(!received[0].viaControlRequest);
}

void TestSensorNode::longestWriteIsSettable()
{
    NodeFixture f;
    QCOMPARE(f.file.Ioctl(IOSS_BINARY_ON, nullptr), 0);
    // 4,096 is the highest limit accepted, so one more must be refused.
    uint32_t longest = 4097;
    QCOMPARE(f.file.Ioctl(IOSS_SET_MAX_WRITE, &longest), -1);
    QCOMPARE(errno, EINVAL);
    longest = 4096;
    QCOMPARE(f.file.Ioctl(IOSS_SET_MAX_WRITE, &longest), 0);
    // Far above the 256 bytes a write is cut to by default, so taking it whole proves the new
    // limit. Its last 8 bytes are dropped as usual, which leaves 1,024.
    std::vector<uint8_t> bytes(1032, 7);
    QCOMPARE(f.file.Write(bytes.data(), bytes.size()), ssize_t(1032));
    QCOMPARE(int(f.sensor->outputReports().at(0).bytes.size()), 1024);
    // In ASCII mode a text without a blank is taken whole and ignored.
    QCOMPARE(f.file.Ioctl(IOSS_BINARY_OFF, nullptr), 0);
    const std::vector<char> text(5000, '1');
    // The limit holds in text mode too: 5,000 characters are cut to 4,096. The sensor still has
    // only the one report from the binary write.
    QCOMPARE(f.file.Write(text.data(), text.size()), ssize_t(4096));
    QCOMPARE(int(f.sensor->outputReports().size()), 1);
}

void TestSensorNode::forcedEndpointZeroWritesAsSetReport()
{
    NodeFixture f;
    QCOMPARE(f.file.Ioctl(IOSS_BINARY_ON, nullptr), 0);
    QCOMPARE(f.file.Ioctl(IOSS_FORCE_EP0_ON, nullptr), 0);
    const uint8_t bytes[16] = {5, 6, 7, 8, 9, 10, 11, 12};
    QCOMPARE(f.file.Write(bytes, 16), ssize_t(16));
    const auto received = f.sensor->outputReports();
    QCOMPARE(int(received.size()), 1);
    QVERIFY(received[0].viaControlRequest);
    // The upper byte, 2, is the HID type of an output report. The lower byte is the report number,
    // taken from the first byte written, here 5.
    QCOMPARE(int(received[0].value), 0x0205);
}

void TestSensorNode::setReportIoctl()
{
    NodeFixture f;
    uint8_t argument[1032] = {};
    // The length is 8 more than the report that goes out: 16 in the argument gives the 8 bytes
    // checked below.
    uint64_t length = 16;
    std::memcpy(argument, &length, 8);
    argument[8] = 0;
    argument[9] = 170;
    QCOMPARE(f.file.Ioctl(IOSS_SET_REPORT, argument), 0);
    const auto received = f.sensor->outputReports();
    QCOMPARE(int(received.size()), 1);
    QCOMPARE(received[0].bytes, (std::vector<uint8_t>{0, 170, 0, 0, 0, 0, 0, 0}));
    length = 1025;
    std::memcpy(argument, &length, 8);
    QCOMPARE(f.file.Ioctl(IOSS_SET_REPORT, argument), -1);
    QCOMPARE(errno, EINVAL);
}

void TestSensorNode::controlRequests()
{
    NodeFixture f;
    tagEP0_REQUEST request;
    std::memset(&request, 0, sizeof request);
    // A HID SET_REPORT to the interface: 0x21 is a class request from host to device, 0x09 the
    // request itself, and 0x0200 names output report 0.
    request.bmRequestType = 0x21;
    request.bRequest = 0x09;
    request.wValue = 0x0200;
    request.length = 8;
    request.data[1] = 170;
    QCOMPARE(f.file.Ioctl(IOSS_EP0_REQUEST, &request), 0);
    // The driver answers in the same structure, so the caller reads the number of bytes moved from
    // there.
    QCOMPARE(request.bytesDone, 8u);
    QCOMPARE(int(f.sensor->outputReports().size()), 1);

    // The sensor has no feature reports; the request fails.
    request.bmRequestType = 0xA1;
    request.bRequest = 0x01;
    request.wValue = 0x0301;
    QCOMPARE(f.file.Ioctl(IOSS_EP0_REQUEST, &request), -1);
    QCOMPARE(errno, EIO);

    // Otherwise the same request that just failed with EIO. The different error shows that the
    // length is checked before the device gets to refuse.
    request.length = 1025;
    QCOMPARE(f.file.Ioctl(IOSS_EP0_REQUEST, &request), -1);
    QCOMPARE(errno, EINVAL);
}

void TestSensorNode::unknownIoctlIsRefused()
{
    NodeFixture f;
    QCOMPARE(f.file.Ioctl(0x20006599ul, nullptr), -1);
    QCOMPARE(errno, EINVAL);
}

void TestSensorNode::removedDeviceFailsAllButVersion()
{
    NodeFixture f;
    // The device goes while the file is still open. The open file stays usable in so far as calls
    // return an error instead of hanging or crashing.
    VirtualUsbBus::Detach(f.sensor);
    uint8_t buffer[1032];
    QCOMPARE(f.file.Read(buffer, sizeof buffer, -1), ssize_t(-1));
    QCOMPARE(errno, ENODEV);
    QCOMPARE(f.file.Write(buffer, 16), ssize_t(-1));
    QCOMPARE(errno, ENODEV);
    uint32_t ids;
    QCOMPARE(f.file.Ioctl(IOSS_GET_VIDPID, &ids), -1);
    QCOMPARE(errno, ENODEV);
    uint8_t version[16];
    // The version belongs to the driver, so it can be answered without a device.
    QCOMPARE(f.file.Ioctl(IOSS_GET_DRIVER_VERSION, version), 0);

    // The node's name went with the device.
    QVERIFY(!DeviceNodes::Find("kyrona.000"));
    f.file.Close();
    DeviceNodeFile again;
    QVERIFY(!again.Open("/dev", "kyrona.000"));
    // Closing the file must let go of the sensor even though it left the bus first.
    QVERIFY(!f.sensor->isHeld());
}

void TestSensorNode::interruptEndsAWaitingReadUntilReopened()
{
    NodeFixture f;
    // Reopened silent, so that nothing read ahead waits in the queue.
    f.file.Close();
    f.sensor->setSilent(true);
    QVERIFY(f.file.Open("/dev", "kyrona.000"));
    QCOMPARE(f.file.Ioctl(IOSS_BINARY_ON, nullptr), 0);
    uint8_t buffer[1032];
    std::thread interrupter([&] {
        // The pause gives the main thread time to be waiting inside Read when the interrupt comes.
        QThread::msleep(20);
        f.file.Interrupt();
    });
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(f.file.Read(buffer, sizeof buffer, -1), ssize_t(-1));
    QCOMPARE(errno, EIO);
    QVERIFY(timer.elapsed() < 2000);
    // Joined before the next read, so that read meets an interrupt that is already over. The
    // interrupted read gives EIO, later ones ENODEV until the node is opened again.
    interrupter.join();
    QCOMPARE(f.file.Read(buffer, sizeof buffer, -1), ssize_t(-1));
    QCOMPARE(errno, ENODEV);

    f.file.Close();
    f.sensor->setSilent(false);
    QVERIFY(f.file.Open("/dev", "kyrona.000"));
    // Opening went back to text mode, so binary has to be chosen again before a 16-byte record can
    // be expected.
    QCOMPARE(f.file.Ioctl(IOSS_BINARY_ON, nullptr), 0);
    QCOMPARE(f.file.Read(buffer, sizeof buffer, -1), ssize_t(16));
}

QTEST_GUILESS_MAIN(TestSensorNode)
#include "tst_sensornode.moc"
