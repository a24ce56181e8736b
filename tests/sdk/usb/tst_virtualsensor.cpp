#include "collector/datacollector.h"
#include "collectorfixture.h"
#include "os/devicenode.h"
#include "usb/virtual/virtualdevices.h"
#include "virtualsensorfixture.h"

#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace CCoreSpace;

namespace {

// The samples of one report as the sensor driver decodes them.
std::vector<unsigned int> decode(int variant, const uint8_t *report)
{
    const VirtualPulseSensor::Variant *v = VirtualPulseSensor::FindVariant(variant);
    std::vector<unsigned int> samples;
    for (int i = 0; i < v->samplesPerReport; ++i) {
        unsigned int raw;
        if (variant == 12)
            raw = report[2 + i];
        else if (variant == 13)
            raw = 1024u - (unsigned(report[2 * i]) | unsigned(report[2 * i + 1]) << 8);
        else
            raw = unsigned(report[2 * i]) << 8 | report[2 * i + 1];
        samples.push_back(unsigned(double(raw) * v->rawSampleScale));
    }
    return samples;
}

int readReport(VirtualUsbDevice &device, uint8_t *report, int timeoutMs = 0)
{
    return device.ReadPipe(1, report, 8, timeoutMs);
}

// A paced device on its own clock whose reports carry their index; it notes
// the thread that made each one.
class CountingDevice : public VirtualUsbDevice
{
public:
    CountingDevice()
        : VirtualUsbDevice(0x1234, 0x0001, 8)
    {}
    ~CountingDevice() override { stopFrameClock(); }
    std::vector<std::thread::id> makers() const
    {
        return outputLock([this] { return m_makers; });
    }
    static uint32_t index(const uint8_t *report)
    {
        uint32_t value;
        std::memcpy(&value, report, sizeof value);
        return value;
    }

protected:
    void produceReport(uint8_t *report) override
    {
        std::memset(report, 0, 8);
        std::memcpy(report, &m_count, sizeof m_count);
        ++m_count;
        m_makers.push_back(std::this_thread::get_id());
    }
    // Long enough that a reader on a busy machine is rarely late.
    double reportPeriodMs() const override { return 10.0; }

private:
    uint32_t m_count = 0;
    std::vector<std::thread::id> m_makers;
};

} // namespace

class TestVirtualSensor : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { VirtualDevices::RemoveAll(); }

    void variantsCarryIdsAndWave_data();
    void variantsCarryIdsAndWave();
    void variantTwelveCountsItsReports();
    void pacedAtTheSensorRate();
    void clockMakesTheReportsOffTheReader();
    void lateReaderGetsOnlyTheNewestBacklog();
    void recordsOutputReports();
    void vanishedSensorFailsEveryRead();

    void environmentSyntax_data();
    void environmentSyntax();
    void beatsFile();
    void beatsFromFileReachTheCollector();
    void nodePathHoldsTheDevice();
};

void TestVirtualSensor::variantsCarryIdsAndWave_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::newRow("11") << 11 << 0x0E30 << 1;
    QTest::newRow("12") << 12 << 0x0E30 << 2;
    QTest::newRow("13") << 13 << 0x10C4 << 1;
    QTest::newRow("14") << 14 << 0x0E30 << 1;
}

void TestVirtualSensor::variantsCarryIdsAndWave()
{
    QFETCH(int, variant);
    QFETCH(int, vendor);
    QFETCH(int, product);
    VirtualPulseSensor::Config config;
    config.variant = variant;
    VirtualPulseSensor sensor(config);
    sensor.setPaced(false);
    QCOMPARE(int(sensor.VendorId()), vendor);
    QCOMPARE(int(sensor.ProductId()), product);
    QVERIFY(sensor.OpenDevice());

    // The same wave, sampled at the variant's rate, decoded from the reports.
    const VirtualPulseSensor::Variant &v = sensor.variant();
    SyntheticPulseWave::Options options;
    options.samplePeriodMs = v.msPerSamplePair / 2.0;
    SyntheticPulseWave wave(options, config.bpm, config.breathHz, config.breathDepthBpm);
    for (int r = 0; r < 2000; ++r) {
        uint8_t report[8];
        QCOMPARE(readReport(sensor, report), 8);
        for (unsigned int s : decode(variant, report)) {
            const double expected = wave.nextSample();
            QVERIFY2(std::fabs(double(s) - expected) <= v.rawSampleScale,
                     qPrintable(QString("report %1: %2 for %3").arg(r).arg(s).arg(expected)));
        }
    }
}

void TestVirtualSensor::variantTwelveCountsItsReports()
{
    VirtualPulseSensor::Config config;
    config.variant = 12;
    VirtualPulseSensor sensor(config);
    sensor.setPaced(false);
    QVERIFY(sensor.OpenDevice());
    uint8_t previous = 0;
    for (int r = 0; r < 300; ++r) {
        uint8_t report[8];
        QCOMPARE(readReport(sensor, report), 8);
        QCOMPARE(int(report[0]), 1);
        QCOMPARE(report[1], uint8_t(previous + 1));
        previous = report[1];
    }
}

void TestVirtualSensor::pacedAtTheSensorRate()
{
    // Variant 13: four samples of 2 ms per report.
    VirtualPulseSensor sensor(VirtualPulseSensor::Config{});
    double now = 1000.0;
    sensor.setClock([&] { return now; });
    QVERIFY(sensor.OpenDevice());
    const auto available = [&] {
        int n = 0;
        uint8_t report[8];
        while (readReport(sensor, report) == 8)
            ++n;
        return n;
    };
    QCOMPARE(available(), 1);
    uint8_t report[8];
    QCOMPARE(readReport(sensor, report), -ETIMEDOUT);
    now += 7.9;
    QCOMPARE(available(), 0);
    now += 0.1;
    QCOMPARE(available(), 1);
    now += 80.0;
    QCOMPARE(available(), 10);
    // Reports nobody read for a second are lost beyond a full queue.
    now += 1000.0;
    QCOMPARE(available(), VirtualUsbDevice::kBacklog);
    now += 8.0;
    QCOMPARE(available(), 1);
}

void TestVirtualSensor::clockMakesTheReportsOffTheReader()
{
    // The device's clock stands for its hardware: a reader that waits for
    // its report finds it made, so making reports is not charged to it.
    CountingDevice device;
    QVERIFY(device.OpenDevice());
    constexpr int kReports = 25;
    for (uint32_t i = 0; i < kReports; ++i) {
        uint8_t report[8];
        QCOMPARE(readReport(device, report, 1000), 8);
        QCOMPARE(CountingDevice::index(report), i);
    }
    const std::vector<std::thread::id> makers = device.makers();
    QCOMPARE(int(makers.size()), kReports);
    // The first is due at once; a later one is made on the reader's thread
    // only when the reader came late for it. A reader on a loaded machine
    // may be late often; a device without its own clock makes every one on
    // the reader's thread.
    const auto byClock = std::count_if(makers.begin() + 1, makers.end(), [](std::thread::id maker) {
        return maker != std::this_thread::get_id();
    });
    QVERIFY2(byClock >= (kReports - 1) / 10, qPrintable(QString::number(byClock)));
}

void TestVirtualSensor::lateReaderGetsOnlyTheNewestBacklog()
{
    CountingDevice device;
    QVERIFY(device.OpenDevice());
    uint8_t report[8];
    QCOMPARE(readReport(device, report, 1000), 8);
    QCOMPARE(readReport(device, report, 1000), 8);
    // Meanwhile the clock makes the next report, which nobody takes for
    // thirty report periods.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<uint32_t> burst;
    while (readReport(device, report) == 8)
        burst.push_back(CountingDevice::index(report));
    // A full device queue keeps the newest: the one made early is lost with
    // the other old ones, and what remains follows on without a gap. While
    // the burst is read the clock may add one more, or a few on a loaded
    // machine; a queue that kept everything would hand on all thirty.
    QVERIFY2(int(burst.size()) >= VirtualUsbDevice::kBacklog &&
                 int(burst.size()) <= VirtualUsbDevice::kBacklog + 8,
             qPrintable(QString::number(burst.size())));
    QVERIFY(burst.front() > 2);
    for (size_t i = 1; i < burst.size(); ++i)
        QCOMPARE(burst[i], burst[i - 1] + 1);
}

void TestVirtualSensor::recordsOutputReports()
{
    VirtualPulseSensor::Config agc;
    agc.variant = 11;
    VirtualPulseSensor sensor(agc);
    QVERIFY(sensor.OpenDevice());
    QCOMPARE(sensor.powerLevel(), -1);
    const uint8_t level2[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    QVERIFY(sensor.WritePipe(2, level2, 8));
    QCOMPARE(sensor.powerLevel(), 2);
    QVERIFY(!sensor.WritePipe(1, level2, 8)); // pipe 1 is the IN pipe

    VirtualPulseSensor::Config light;
    light.variant = 12;
    VirtualPulseSensor withLight(light);
    QVERIFY(withLight.OpenDevice());
    uint8_t report[8] = {0, 170, 200, 0, 0, 0, 0, 0};
    int done = 0;
    QVERIFY(withLight.ControlRequest(0x21, 0x09, 0x0200, 0, report, 8, &done));
    QCOMPARE(done, 8);
    QCOMPARE(withLight.statusLight(), (std::vector<uint8_t>{170, 200, 0}));
    const auto received = withLight.outputReports();
    QCOMPARE(int(received.size()), 1);
    QVERIFY(received[0].viaControlRequest);
    QCOMPARE(int(received[0].value), 0x0200);
    // The sensor has no feature reports.
    QVERIFY(!withLight.ControlRequest(0xA1, 0x01, 0x0301, 0, report, 8, &done));
}

void TestVirtualSensor::vanishedSensorFailsEveryRead()
{
    VirtualPulseSensor sensor(VirtualPulseSensor::Config{});
    sensor.setPaced(false);
    QVERIFY(sensor.OpenDevice());
    uint8_t report[8];
    QCOMPARE(readReport(sensor, report), 8);
    sensor.vanish();
    QCOMPARE(readReport(sensor, report, -1), -ENODEV);
    QVERIFY(!sensor.IsAttached());
    const uint8_t out[8] = {};
    QVERIFY(!sensor.WritePipe(2, out, 8));
    sensor.CloseDevice();
    QVERIFY(!sensor.OpenDevice());
}

void TestVirtualSensor::environmentSyntax_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("variant");
    QTest::addColumn<double>("bpm");
    QTest::addColumn<double>("breath");
    QTest::addColumn<bool>("viaNode");

    QTest::newRow("defaults") << "sensor" << true << 13 << 65.0 << 0.1 << true;
    QTest::newRow("rate and breathing")
        << "sensor:bpm=72,breath=0.15" << true << 13 << 72.0 << 0.15 << true;
    QTest::newRow("variant, direct path")
        << "sensor:variant=11,path=hid" << true << 11 << 65.0 << 0.1 << false;
    QTest::newRow("no breathing") << "sensor:breath=0,depth=0" << true << 13 << 65.0 << 0.0 << true;
    QTest::newRow("other device") << "handheld" << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("no value") << "sensor:bpm" << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("not a number") << "sensor:bpm=fast" << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("number and text") << "sensor:bpm=60x" << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("rate out of range") << "sensor:bpm=500" << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("unknown variant") << "sensor:variant=15" << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("fractional variant")
        << "sensor:variant=12.5" << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("unknown key") << "sensor:colour=red" << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("unknown path") << "sensor:path=usb" << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("swing too deep")
        << "sensor:bpm=30,depth=20" << false << 0 << 0.0 << 0.0 << false;
    QTest::newRow("missing file") << "sensor:beats=/nonexistent/beats.txt" << false << 0 << 0.0
                                  << 0.0 << false;
}

void TestVirtualSensor::environmentSyntax()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    VirtualDevices::SensorSetup setup;
    std::string error;
    const bool parsed = VirtualDevices::Parse(text.toStdString(), &setup, &error);
    QCOMPARE(parsed, valid);
    if (!valid) {
        QVERIFY(!error.empty());
        return;
    }
    QFETCH(int, variant);
    QFETCH(double, bpm);
    QFETCH(double, breath);
    QFETCH(bool, viaNode);
    QCOMPARE(setup.config.variant, variant);
    QCOMPARE(setup.config.bpm, bpm);
    QCOMPARE(setup.config.breathHz, breath);
    QCOMPARE(setup.path == VirtualDevices::SensorSetup::Node, viaNode);
}

void TestVirtualSensor::beatsFile()
{
    QTemporaryDir dir;
    const auto write = [&](const char *name, const QByteArray &content) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return dir.filePath(name).toStdString();
    };
    std::vector<double> beats;
    std::string error;
    QVERIFY(VirtualDevices::ReadBeatsFile(write("good.txt", "800, 850\n900\t950\r\n1000"), &beats,
                                          &error));
    QCOMPARE(beats, (std::vector<double>{800, 850, 900, 950, 1000}));

    QVERIFY(!VirtualDevices::ReadBeatsFile(write("word.txt", "800 fast 900"), &beats, &error));
    QVERIFY(error.find("fast") != std::string::npos);
    QVERIFY(!VirtualDevices::ReadBeatsFile(write("short.txt", "800 150"), &beats, &error));
    QVERIFY(!VirtualDevices::ReadBeatsFile(write("empty.txt", " \n"), &beats, &error));
    QVERIFY(!VirtualDevices::ReadBeatsFile(write("huge.txt", QByteArray(2 << 20, ' ')), &beats,
                                           &error));

    VirtualDevices::SensorSetup setup;
    const std::string value = "sensor:beats=" + dir.filePath("good.txt").toStdString();
    QVERIFY(VirtualDevices::Parse(value, &setup, &error));
    QCOMPARE(setup.config.beatsMs.size(), size_t(5));
}

void TestVirtualSensor::beatsFromFileReachTheCollector()
{
    // The standard sensor: its reports, decoded and collected, give back the
    // file's intervals.
    VirtualPulseSensor::Config config;
    config.variant = 11;
    config.beatsMs = {820, 860, 900, 940, 980, 940, 900, 860};
    VirtualPulseSensor sensor(config);
    sensor.setPaced(false);
    QVERIFY(sensor.OpenDevice());

    KyTest::RecordingCollectorSession session;
    KyTest::FixedScales scales;
    CDataCollector collector(&session, &scales, 8, 51, 4);
    for (int r = 0; r < 60 * 98; ++r) {
        uint8_t report[8];
        QCOMPARE(readReport(sensor, report), 8);
        for (unsigned int s : decode(11, report)) {
            collector.collectNewSamplePpg(s);
            collector.collectNewSampleIbi(s);
        }
    }
    // The first beat follows the flat start and the second interval is the
    // first measured between two beats of the wave.
    QVERIFY(session.beats.size() > 50);
    for (size_t i = 2; i < session.beats.size(); ++i) {
        const double truth = config.beatsMs[(i - 1) % config.beatsMs.size()];
        QVERIFY2(
            std::fabs(session.beats[i].ibi - truth) <= 5.113,
            qPrintable(QString("beat %1: %2 for %3").arg(i).arg(session.beats[i].ibi).arg(truth)));
    }
}

void TestVirtualSensor::nodePathHoldsTheDevice()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::BehindNode);
    QVERIFY(DeviceNodes::Find("kyrona.000"));
    // The driver holds its device; the direct path cannot take it as well.
    QVERIFY(plug.sensor->isHeld());
    QVERIFY(!plug.sensor->OpenDevice());
}

QTEST_GUILESS_MAIN(TestVirtualSensor)
#include "tst_virtualsensor.moc"
