// The sensor driver's character device as the SDK relies on it, served by
// the in-process node over the virtual sensor.

#include "os/devicenode.h"
#include "usb/sensornode.h"
#include "usb/virtual/virtualpulsesensor.h"
#include "usb/virtual/virtualsensornode.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <thread>

using namespace CCoreSpace;

namespace {

struct NodeFixture
{
    std::shared_ptr<VirtualPulseSensor> sensor;
    std::shared_ptr<VirtualSensorNode> node;
    DeviceNodeFile file;

    explicit NodeFixture(int variant = 13)
    {
        VirtualPulseSensor::Config config;
        config.variant = variant;
        sensor = std::make_shared<VirtualPulseSensor>(config);
        sensor->setPaced(false);
        node = VirtualSensorNode::Create(sensor);
        if (node && DeviceNodes::Register("kyrona.000", node))
            file.Open("/dev", "kyrona.000");
    }
    ~NodeFixture()
    {
        file.Close();
        DeviceNodes::Unregister("kyrona.000");
    }
};

} // namespace

class TestSensorNode : public QObject
{
    Q_OBJECT

private slots:
    void nodeNames();
    void openIsExclusiveAndSetsDefaults();
    void versionAndIds();
    void binaryReadsDeliverRecords_data();
    void binaryReadsDeliverRecords();
    void textReadsNeedRoom();
    void writesDropTheirLastEightBytes_data();
    void writesDropTheirLastEightBytes();
    void forcedEndpointZeroWritesAsSetReport();
    void controlRequests();
    void unknownIoctlIsRefused();
    void goneDeviceFailsAllButVersion();
    void interruptEndsAWaitingRead();
};

void TestSensorNode::nodeNames()
{
    QCOMPARE(QString::fromStdString(VirtualSensorNode::NodeName(0)), QString("kyrona.000"));
    QCOMPARE(QString::fromStdString(VirtualSensorNode::NodeName(42)), QString("kyrona.042"));
    QCOMPARE(QString::fromStdString(VirtualSensorNode::NodeName(255)), QString("kyrona.255"));
}

void TestSensorNode::openIsExclusiveAndSetsDefaults()
{
    NodeFixture f;
    QVERIFY(f.file.IsOpen());
    QVERIFY(f.node->isOpen());
    QCOMPARE(f.node->queueDepth(), 16);
    QVERIFY(!f.node->binaryMode());

    DeviceNodeFile second;
    QVERIFY(!second.Open("/dev", "kyrona.000"));
    QCOMPARE(errno, EBUSY);

    f.file.Close();
    QCOMPARE(f.node->queueDepth(), 0);
    QVERIFY(second.Open("/dev", "kyrona.000"));
}

void TestSensorNode::versionAndIds()
{
    NodeFixture f(13);
    uint8_t version[16] = {};
    QCOMPARE(f.file.Ioctl(IOSS_GET_DRIVER_VERSION, version), 0);
    QCOMPARE(std::memcmp(version, DRIVER_VERSION, 16), 0);
    uint32_t ids = 0;
    QCOMPARE(f.file.Ioctl(IOSS_GET_VIDPID, &ids), 0);
    QCOMPARE(ids, 0x10C40001u);
}

void TestSensorNode::binaryReadsDeliverRecords_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("delivered");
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
    QCOMPARE(record.length, uint64_t(8));
    // Bytes beyond those delivered are untouched.
    QCOMPARE(reinterpret_cast<uint8_t *>(&record)[delivered], uint8_t(0x55));
}

void TestSensorNode::textReadsNeedRoom()
{
    NodeFixture f;
    char small[49];
    QCOMPARE(f.file.Read(small, sizeof small, -1), ssize_t(-1));
    QCOMPARE(errno, ENOBUFS);
    char text[64] = {};
    const ssize_t n = f.file.Read(text, sizeof text - 1, -1);
    QVERIFY(n > 0);
    QVERIFY(QByteArray(text).startsWith("0x08: "));
    QVERIFY(QByteArray(text).endsWith('\n'));
}

void TestSensorNode::writesDropTheirLastEightBytes_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("reportLength");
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
    std::vector<uint8_t> bytes(size_t(std::max(given, 1)));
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

void TestSensorNode::forcedEndpointZeroWritesAsSetReport()
{
    NodeFixture f;
    QCOMPARE(f.file.Ioctl(IOSS_FORCE_EP0_ON, nullptr), 0);
    const uint8_t bytes[16] = {5, 6, 7, 8, 9, 10, 11, 12};
    QCOMPARE(f.file.Write(bytes, 16), ssize_t(16));
    const auto received = f.sensor->outputReports();
    QCOMPARE(int(received.size()), 1);
    QVERIFY(received[0].viaControlRequest);
    QCOMPARE(int(received[0].value), 0x0205);
}

void TestSensorNode::controlRequests()
{
    NodeFixture f;
    tagEP0_REQUEST request;
    std::memset(&request, 0, sizeof request);
    request.bmRequestType = 0x21;
    request.bRequest = 0x09;
    request.wValue = 0x0200;
    request.length = 8;
    request.data[1] = 170;
    QCOMPARE(f.file.Ioctl(IOSS_EP0_REQUEST, &request), 0);
    QCOMPARE(request.bytesDone, 8u);
    QCOMPARE(int(f.sensor->outputReports().size()), 1);

    // The sensor has no feature reports; the request fails.
    request.bmRequestType = 0xA1;
    request.bRequest = 0x01;
    request.wValue = 0x0301;
    QCOMPARE(f.file.Ioctl(IOSS_EP0_REQUEST, &request), -1);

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

void TestSensorNode::goneDeviceFailsAllButVersion()
{
    NodeFixture f;
    f.sensor->vanish();
    uint8_t buffer[1032];
    QCOMPARE(f.file.Read(buffer, sizeof buffer, -1), ssize_t(-1));
    QCOMPARE(errno, ENODEV);
    QCOMPARE(f.file.Write(buffer, 16), ssize_t(-1));
    QCOMPARE(errno, ENODEV);
    uint32_t ids;
    QCOMPARE(f.file.Ioctl(IOSS_GET_VIDPID, &ids), -1);
    QCOMPARE(errno, ENODEV);
    uint8_t version[16];
    QCOMPARE(f.file.Ioctl(IOSS_GET_DRIVER_VERSION, version), 0);

    DeviceNodeFile again;
    f.file.Close();
    QVERIFY(!again.Open("/dev", "kyrona.000"));
    QCOMPARE(errno, ENODEV);
}

void TestSensorNode::interruptEndsAWaitingRead()
{
    NodeFixture f;
    f.sensor->setSilent(true);
    QCOMPARE(f.file.Ioctl(IOSS_BINARY_ON, nullptr), 0);
    uint8_t buffer[1032];
    QCOMPARE(f.file.Read(buffer, sizeof buffer, 20), ssize_t(-1));
    QCOMPARE(errno, ETIMEDOUT);
    std::thread interrupter([&] {
        QThread::msleep(20);
        f.file.Interrupt();
    });
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(f.file.Read(buffer, sizeof buffer, -1), ssize_t(-1));
    QCOMPARE(errno, EINTR);
    QVERIFY(timer.elapsed() < 2000);
    interrupter.join();
}

QTEST_GUILESS_MAIN(TestSensorNode)
#include "tst_sensornode.moc"
