// The driver's character device as user space meets it: the entry points,
// the modes, the read and write formats, the ioctls and the answer codes,
// over scripted devices and the virtual handheld.

#include "driverfixture.h"
#include "usb/virtual/virtualhandheld.h"

#include <QtTest>

using namespace CCoreSpace;
using KyTest::LoadedDriver;
using KyTest::ScriptedUsbDevice;

namespace {

// A scripted device plugged in behind the loaded driver; its node not open.
struct Device
{
    // Declared first so that the driver is loaded before the constructor attaches the device, and
    // unloaded only after the node and device pointers are gone.
    LoadedDriver driver;
    std::shared_ptr<ScriptedUsbDevice> device;
    std::shared_ptr<DeviceNode> node;

    // Product 8 gets 64-byte packets like the handheld's; any other product gets 8-byte ones.
    explicit Device(uint16_t vendor = 0x0E30, uint16_t product = 1)
        : device(std::make_shared<ScriptedUsbDevice>(vendor, product, product == 8 ? 64 : 8))
    {
        // A refused attach leaves node null, so tests that use it rely on the driver accepting the
        // device.
        if (VirtualUsbBus::Attach(device))
            node = DeviceNodes::Find("kyrona.000");
    }
    ~Device()
    {
        // A test that failed half-way leaves no open node behind.
        if (node)
            node->Close();
    }
    // Goes through the object in slot 0, so it works only while that slot is filled.
    kdev_t dev() const { return KyTest::objectOf(0)->getDev(); }
    std::string readText(size_t room = 64)
    {
        std::string text(room, '\0');
        // An error answer is negative and becomes an empty string; otherwise the text is cut to
        // the bytes read. A room below 50 makes a text read fail.
        const ssize_t n = node->Read(&text[0], room, -1);
        text.resize(n > 0 ? size_t(n) : 0);
        return text;
    }
    ssize_t write(const std::string &text) { return node->Write(text.data(), text.size()); }
};

// A feature report request: GET_REPORT when `get`, else SET_REPORT; the
// rest of the record is `fill`.
tagEP0_REQUEST featureRequest(bool get, uint8_t reportId, uint32_t length, uint8_t fill = 0)
{
    tagEP0_REQUEST request;
    // The fill also reaches fields not set below, such as bytesDone, so a test can tell whether
    // the driver wrote to them.
    std::memset(&request, fill, sizeof request);
    request.bmRequestType = get ? 0xA1 : 0x21;
    request.bRequest = get ? 0x01 : 0x09;
    // The high byte 3 stands for a feature report and the low byte is its id: report 0x49 gives
    // 0x0349.
    request.wValue = uint16_t(0x0300 + reportId);
    request.wIndex = 0;
    request.length = length;
    request.data[0] = reportId;
    return request;
}

} // namespace

// Each test loads a driver of its own, through Device or directly, so none depends on what another
// left.
class TestKyronaCdev : public QObject
{
    Q_OBJECT

private slots:
    void secondOpenIsBusy();
    void binaryReadsHandOutTheRecord();
    void asciiLineOfASensorReport();
    void asciiLineOfTheHandheldIsCut();
    void asciiReadNeedsFiftyBytes();
    void binaryWrites_data();
    void binaryWrites();
    void asciiWrites_data();
    void asciiWrites();
    void versionInEveryState();
    void vendorAndProduct();
    void longestWrite();
    void featureReportsOfTheHandheld();
    void shortControlRequestCopiesNothingBack();
    void unknownIoctl();
};

void TestKyronaCdev::secondOpenIsBusy()
{
    Device d;
    QCOMPARE(d.node->Open(), 0);
    // One reference dates from the attach, the other from the open. The refused second open must
    // not add a third, or the close below would not bring the count back to 1.
    QCOMPARE(gDriverGlobals->slotCount(d.dev()), 2);
    QCOMPARE(d.node->Open(), EBUSY);
    QCOMPARE(gDriverGlobals->slotCount(d.dev()), 2);
    d.node->Close();
    QCOMPARE(gDriverGlobals->slotCount(d.dev()), 1);
}

void TestKyronaCdev::binaryReadsHandOutTheRecord()
{
    Device d;
    QCOMPARE(d.node->Open(), 0);
    QCOMPARE(d.node->Ioctl(IOSS_BINARY_ON, nullptr), 0);
    d.device->push({1, 2, 3, 4, 5, 6, 7, 8});
    d.device->push({9, 10, 11, 12, 13, 14, 15, 16});
    d.device->push({17, 18, 19, 20, 21, 22, 23, 24});
    tagHID_REPORT record;
    // A record is an 8-byte length followed by the report: 8 + 8 = 16 bytes, although the buffer
    // has room for more.
    QCOMPARE(d.node->Read(&record, sizeof record, -1), ssize_t(16));
    QCOMPARE(record.length, uint64_t(8));
    QCOMPARE(std::vector<uint8_t>(record.data, record.data + 8),
             (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Into 10 bytes: the rest of that record is gone, the next read has the next.
    uint8_t small[10];
    QCOMPARE(d.node->Read(small, sizeof small, -1), ssize_t(10));
    // Ten bytes hold the length and the first two data bytes, 9 and 10. The next read starts at
    // 17, the third report.
    QCOMPARE(int(small[8]), 9);
    QCOMPARE(int(small[9]), 10);
    QCOMPARE(d.node->Read(&record, sizeof record, -1), ssize_t(16));
    QCOMPARE(int(record.data[0]), 17);
    d.node->Close();
}

void TestKyronaCdev::asciiLineOfASensorReport()
{
    Device d;
    QCOMPARE(d.node->Open(), 0);
    d.device->push({0x00, 0x7F, 0x41, 0x0A, 0xFF, 0x10, 0x20, 0x30});
    const std::string line = d.readText();
    QCOMPARE(QString::fromStdString(line),
             QString("0x08: 0x00 0x7f 0x41 0x0a 0xff 0x10 0x20 0x30\n"));
    // The head "0x08: " takes 6 characters, eight values of 4 make 32, the blanks between them 7
    // and the line feed 1: 46. Without the line feed it is 45.
    QCOMPARE(int(line.size()), 46);
    uint32_t off = 0;
    QCOMPARE(d.node->Ioctl(IOSS_SET_APPEND_LF, &off), 0);
    d.device->push(1, 0x21);
    QCOMPARE(int(d.readText().size()), 45);
    d.node->Close();
}

void TestKyronaCdev::asciiLineOfTheHandheldIsCut()
{
    Device d(0x0E30, 8);
    QCOMPARE(d.node->Open(), 0);
    d.device->push(std::vector<uint8_t>(64, 'A'));
    const std::string line = d.readText(200);
    // In full the line would have 6 + 64 + 63 = 133 characters before the line feed. It is cut at
    // 48 although the buffer has room for 200, and the line feed is added after the cut.
    QCOMPARE(int(line.size()), 49);
    // The first 48 characters: the head and 21 times "A ".
    QCOMPARE(QString::fromStdString(line), "0x40: " + QString("A ").repeated(21) + "\n");
    // Outside 0x20 to 0x7A the handheld's bytes are shown in hex too.
    d.device->push(std::vector<uint8_t>{'z', '{', 0x1F});
    // 'z' is 0x7A, the last value shown as a character; '{' is 0x7B and already appears in hex.
    QCOMPARE(QString::fromStdString(d.readText()), QString("0x03: z 0x7b 0x1f\n"));
    d.node->Close();
}

void TestKyronaCdev::asciiReadNeedsFiftyBytes()
{
    Device d;
    QCOMPARE(d.node->Open(), 0);
    d.device->push(1, 1);
    char text[49];
    // One byte short of the 50 needed. The answer is the negated ENOBUFS, and the next line pins
    // the number behind that name.
    QCOMPARE(d.node->Read(text, sizeof text, -1), ssize_t(-105));
    QCOMPARE(ENOBUFS, 105);
    d.node->Close();
}

void TestKyronaCdev::binaryWrites_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("sent");
    // The first 8 bytes are the length field and do not go to the device: 72 given, 64 sent, while
    // the answer counts all 72. A sent of -1 means that no write reaches the device.
    QTest::newRow("72 bytes") << 72 << 72 << 64;
    // Shorter than the length field, so there is no report to send.
    QTest::newRow("7 bytes") << 7 << -EIO << -1;
    // Cut to the longest write, 256 by default, of which 256 - 8 = 248 bytes go out.
    QTest::newRow("300 bytes") << 300 << 256 << 248;
    QTest::newRow("no bytes") << 0 << -ENODEV << -1;
}

void TestKyronaCdev::binaryWrites()
{
    QFETCH(int, given);
    QFETCH(int, answer);
    QFETCH(int, sent);
    Device d;
    QCOMPARE(d.node->Open(), 0);
    QCOMPARE(d.node->Ioctl(IOSS_BINARY_ON, nullptr), 0);
    // At least one byte, so that the write of no bytes still passes a valid pointer. The 0x5A fill
    // also lands in the length field, so the expected sizes follow from the size of the write and
    // not from that field's value.
    std::vector<uint8_t> bytes(size_t(std::max(given, 1)), 0x5A);
    QCOMPARE(d.node->Write(bytes.data(), size_t(given)), ssize_t(answer));
    const auto writes = d.device->writes();
    QCOMPARE(int(writes.size()), sent < 0 ? 0 : 1);
    if (sent >= 0)
        QCOMPARE(int(writes[0].size()), sent);
    d.node->Close();
}

void TestKyronaCdev::asciiWrites_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("sent");
    // As many bytes go out as there are numbers beyond eight, taken from the front: nine numbers
    // send the first one. The answer counts the characters of the text, 17.
    QTest::newRow("nine numbers") << QByteArray("1 2 3 4 5 6 7 8 9") << 17 << QByteArray("\x01");
    QTest::newRow("one number is ignored") << QByteArray("5") << 1 << QByteArray();
    QTest::newRow("leading blank") << QByteArray(" 1 2 3 4 5 6 7 8 9") << -EIO << QByteArray();
    // 010 is octal for 8, 300 is 0x12C and keeps its low byte 0x2C, and x counts as 0. Thirteen
    // fields, counting the empty one between the two blanks, send 13 - 8 = 5 bytes.
    QTest::newRow("C notation and low bytes") << QByteArray("0x41 010 300 x  0 0 0 0 0 0 0 0") << 31
                                              << QByteArray("\x41\x08\x2c\x00\x00", 5);
    // The explicit size keeps the zero byte and what follows in the array. Only the nine sevens
    // are read as numbers, yet the answer covers all 22 bytes.
    QTest::newRow("text ends at a zero byte")
        << QByteArray("7 7 7 7 7 7 7 7 7\0 9 9", 22) << 22 << QByteArray("\x07");
    QTest::newRow("fewer than 8 numbers") << QByteArray("1 2 3") << -EIO << QByteArray();
}

void TestKyronaCdev::asciiWrites()
{
    QFETCH(QByteArray, text);
    QFETCH(int, answer);
    QFETCH(QByteArray, sent);
    Device d;
    QCOMPARE(d.node->Open(), 0);
    QCOMPARE(d.write(text.toStdString()), ssize_t(answer));
    const auto writes = d.device->writes();
    // An empty expectation means no write at all, whether the text was refused or silently
    // ignored.
    if (sent.isEmpty()) {
        QVERIFY(writes.empty());
    } else {
        QCOMPARE(int(writes.size()), 1);
        QCOMPARE(
            QByteArray(reinterpret_cast<const char *>(writes[0].data()), int(writes[0].size())),
            sent);
    }
    d.node->Close();
}

void TestKyronaCdev::versionInEveryState()
{
    Device d;
    const auto version = [&] {
        uint8_t id[16] = {};
        const int answer = d.node->Ioctl(IOSS_GET_DRIVER_VERSION, id);
        return answer == 0 && std::memcmp(id, DRIVER_VERSION, 16) == 0;
    };
    // Answered before any open, as the attached device already has its object.
    QVERIFY(version());
    QCOMPARE(d.node->Open(), 0);
    QVERIFY(version());
    d.node->Interrupt();
    tagHID_REPORT record;
    // The interrupt makes the read fail with EIO instead of waiting for a report that nobody
    // pushes.
    QCOMPARE(d.node->Read(&record, sizeof record, -1), ssize_t(-EIO));
    QVERIFY(version());
    VirtualUsbBus::Detach(d.device);
    // The device is gone but the node is still open, and the ioctl keeps answering until the
    // close.
    QVERIFY(version());
    d.node->Close();
    // With the device gone and the node closed there is nothing to ask.
    QCOMPARE(d.node->Ioctl(IOSS_GET_DRIVER_VERSION, record.data), ENODEV);
}

void TestKyronaCdev::vendorAndProduct()
{
    Device d;
    QCOMPARE(d.node->Open(), 0);
    uint32_t ids = 0;
    QCOMPARE(d.node->Ioctl(IOSS_GET_VIDPID, &ids), 0);
    // The vendor id fills the upper 16 bits and the product id the lower: 0x0E30 and 1.
    QCOMPARE(ids, 0x0E300001u);
    d.node->Close();
}

void TestKyronaCdev::longestWrite()
{
    Device d;
    QCOMPARE(d.node->Open(), 0);
    uint32_t size = 4097;
    // 4096 is the largest size accepted, so 4097 is refused.
    QCOMPARE(d.node->Ioctl(IOSS_SET_MAX_WRITE, &size), ::kIOReturnBadArgument);
    size = 4096;
    QCOMPARE(d.node->Ioctl(IOSS_SET_MAX_WRITE, &size), 0);
    std::string text(4096, '1');
    // Of 4097 characters 4096 are taken. They form one long number without a blank.
    QCOMPARE(d.write(text + "2"), ssize_t(4096));
    size = 0;
    QCOMPARE(d.node->Ioctl(IOSS_SET_MAX_WRITE, &size), 0);
    // With a longest write of 0 nothing is left of the text, and the answer is the one that a
    // write of no bytes gets.
    QCOMPARE(d.write("1 2 3 4 5 6 7 8 9"), ssize_t(-ENODEV));
    d.node->Close();
    // The open sets the longest write back to 256.
    QCOMPARE(d.node->Open(), 0);
    QCOMPARE(d.write(std::string(300, '1')), ssize_t(256));
    d.node->Close();
}

void TestKyronaCdev::featureReportsOfTheHandheld()
{
    LoadedDriver driver;
    VirtualHandheld::Config config;
    auto handheld = std::make_shared<VirtualHandheld>(config);
    QVERIFY(VirtualUsbBus::Attach(handheld));
    DeviceNodeFile file;
    QVERIFY(file.Open("/dev", "kyrona.000"));

    // The handheld's id is feature report 0x49 (its first byte the id).
    tagEP0_REQUEST request = featureRequest(true, 0x49, 17);
    QCOMPARE(file.Ioctl(IOSS_EP0_REQUEST, &request), 0);
    QCOMPARE(request.bytesDone, 17u);
    uint8_t raw[1040];
    // Checks the layout user space relies on: the count of bytes done sits at offset 8 of the
    // record, wherever the compiler's view of the struct puts its name.
    std::memcpy(raw, &request, sizeof raw);
    uint32_t countAtOffset8;
    std::memcpy(&countAtOffset8, raw + 8, 4);
    QCOMPARE(countAtOffset8, 17u);
    QCOMPARE(int(request.data[0]), 0x49);
    // Skips the report id in data[0]; the other 16 of the 17 bytes are the device id.
    QCOMPARE(std::memcmp(request.data + 1, handheld->deviceId().data(), 16), 0);

    // Its routing mode is feature report 0x72, which a SET_REPORT writes.
    request = featureRequest(false, 0x72, 2);
    request.data[1] = 3;
    QCOMPARE(file.Ioctl(IOSS_EP0_REQUEST, &request), 0);
    QCOMPARE(request.bytesDone, 2u);
    QCOMPARE(int(handheld->routingMode()), 3);
    QVERIFY(!handheld->featureCalls().back().get);
    file.Close();
}

void TestKyronaCdev::shortControlRequestCopiesNothingBack()
{
    Device d(0x0E30, 8);
    d.device->controlBytes = 2;
    DeviceNodeFile file;
    QVERIFY(file.Open("/dev", "kyrona.000"));
    // The device moves only 2 of the 8 bytes asked for. The 0x11 fill shows that the record stays
    // as it was: bytesDone keeps 0x11111111, and data[1] is not the 0xA1 that the device produced.
    tagEP0_REQUEST request = featureRequest(true, 0x05, 8, 0x11);
    QCOMPARE(file.Ioctl(IOSS_EP0_REQUEST, &request), -1);
    // Through the file the error arrives as -1 with errno set, while the node's own Ioctl below
    // returns the code itself.
    QCOMPARE(errno, EIO);
    QCOMPARE(request.bytesDone, 0x11111111u);
    QCOMPARE(int(request.data[1]), 0x11);
    request.length = 0;
    QCOMPARE(d.node->Ioctl(IOSS_EP0_REQUEST, &request), ::kIOReturnNoDevice);
    request.length = 1025;
    QCOMPARE(d.node->Ioctl(IOSS_EP0_REQUEST, &request), ::kIOReturnBadArgument);
    file.Close();
}

void TestKyronaCdev::unknownIoctl()
{
    Device d;
    QCOMPARE(d.node->Open(), 0);
    // An unknown number is refused alike without an argument and with one.
    QCOMPARE(d.node->Ioctl(0x20006599ul, nullptr), ::kIOReturnBadArgument);
    QCOMPARE(d.node->Ioctl(0x40046510ul, &d), ::kIOReturnBadArgument);
    d.node->Close();
}

QTEST_GUILESS_MAIN(TestKyronaCdev)
#include "tst_kyronacdev.moc"
