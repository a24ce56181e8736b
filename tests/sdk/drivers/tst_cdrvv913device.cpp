#include "core/ccoreapi.h"
#include "core/ccoreprivate.h"
#include "drivers/cdrvv913.h"
#include "signalwait.h"
#include "virtualsensorfixture.h"

#include <QtTest>

#include <vector>

using namespace CCoreSpace;
using Bytes = std::vector<uint8_t>;

Q_DECLARE_METATYPE(Bytes)

namespace {

// The first eight bytes of every output report the sensor received.
std::vector<Bytes> outputs(const VirtualPulseSensor &sensor)
{
    std::vector<Bytes> all;
    for (const auto &report : sensor.outputReports())
        all.emplace_back(report.bytes.begin(),
                         report.bytes.begin() + std::min<size_t>(8, report.bytes.size()));
    return all;
}

Bytes report(std::initializer_list<uint8_t> head)
{
    Bytes bytes(head);
    bytes.resize(8, 0);
    return bytes;
}

VirtualPulseSensor::Config variant(int number, double amplitude = 300.0)
{
    VirtualPulseSensor::Config config;
    config.variant = number;
    config.amplitude = amplitude;
    return config;
}

} // namespace

// The pulse sensor driver against the virtual sensor: finding the variant,
// the gain control's power reports, the status light and the Xio commands.
class TestCDrvV913Device : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void findsVariant_data();
    void findsVariant();
    void nothingPluggedIn();
    void gainControl_data();
    void gainControl();
    void manualPowerLevel();
    void statusLight();
    void lightCommands_data();
    void lightCommands();
    void rawReport();

private:
    CCoreHandle open(int flags = 0);
    CCoreHandle m_session = nullptr;
};

void TestCDrvV913Device::cleanup()
{
    CCoreClose(m_session);
    m_session = nullptr;
}

CCoreHandle TestCDrvV913Device::open(int flags)
{
    m_session = CCoreOpen(flags, nullptr);
    return m_session;
}

void TestCDrvV913Device::findsVariant_data()
{
    QTest::addColumn<int>("plugged");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("found");
    QTest::newRow("13 on the third try") << 13 << 11 << 13;
    QTest::newRow("12 on the second try") << 12 << 11 << 12;
    QTest::newRow("11 at once") << 11 << 11 << 11;
    // 14 has the ids and format of 11, so it is found as 11 ...
    QTest::newRow("14 from 11") << 14 << 11 << 11;
    // ... unless the driver starts from 14.
    QTest::newRow("14 from 14") << 14 << 14 << 14;
    QTest::newRow("13 on the fourth try, after the cycle wraps") << 13 << 14 << 13;
}

void TestCDrvV913Device::findsVariant()
{
    QFETCH(int, plugged);
    QFETCH(int, start);
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, variant(plugged));
    CDrvV913 *driver = open()->sensorDriver();
    driver->SetSensorDescriptor(start);
    QCOMPARE(driver->Xio(2, nullptr), 108);
    QVERIFY(driver->OpenSensor());
    QVERIFY(driver->isSensorOpened());
    QTEST(driver->Xio(2, nullptr), "found");
    QCOMPARE(driver->Xio(1, nullptr), 2125);
    // The device layer reports 8-byte reports for the sensor.
    QCOMPARE(driver->descriptor().outputReportLength, 8);
    QCOMPARE(driver->reportLength(), 9);
    // A second open of an open sensor changes nothing.
    QVERIFY(driver->OpenSensor());
    QVERIFY(driver->CloseSensor());
    QCOMPARE(driver->Xio(2, nullptr), 108);
}

void TestCDrvV913Device::nothingPluggedIn()
{
    CDrvV913 *driver = open()->sensorDriver();
    QVERIFY(!driver->OpenSensor());
    // Four tries from 11 end back at 11.
    QCOMPARE(driver->descriptor().number, 11);
    QVERIFY(!driver->EnableDriver(nullptr));
    QVERIFY(!driver->isReadingThreadRunning());
    driver->SetSensorDescriptor(10);
    QVERIFY(!driver->OpenSensor());
}

void TestCDrvV913Device::gainControl_data()
{
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<int>("voted");
    QTest::newRow("weak pulse: more power") << 100.0 << 2;
    QTest::newRow("pulse within bounds") << 300.0 << 1;
    // The virtual wave rests at 560 counts and cannot swing by 700, so the
    // vote for less power is shown by the vote table alone.
}

void TestCDrvV913Device::gainControl()
{
    QFETCH(double, amplitude);
    QFETCH(int, voted);
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, variant(11, amplitude));
    CCoreHandle h = open();
    CDrvV913 *driver = h->sensorDriver();
    QCOMPARE(CCoreStartDevice(h), 1);
    // Before any session the reading thread measures nothing: every round
    // asks for more power, so level 1 is followed by level 2.
    const std::vector<Bytes> before{report({1}), report({2})};
    QVERIFY(KyTest::waitUntil([&] { return outputs(*plug.sensor).size() >= 2; }));
    QCOMPARE(outputs(*plug.sensor), before);

    QCOMPARE(CCoreStartSession(h, 1), 1);
    std::vector<Bytes> expected = before;
    expected.push_back(report({1}));
    if (voted != 1)
        expected.push_back(report({uint8_t(voted)}));
    QVERIFY(KyTest::waitUntil([&] { return !driver->isGainControlBusy(); }));
    QVERIFY(driver->isDataValid());
    QCOMPARE(outputs(*plug.sensor), expected);
    QCOMPARE(driver->powerLevel(), voted);
    QCOMPARE(plug.sensor->powerLevel(), voted);
    // The measurements fed the collector on the reading thread.
    QVERIFY(KyTest::waitUntil([&] { return driver->GetDataAvailable() > 0; }));

    // The reading thread's end restores level 1 when it is not in force.
    QCOMPARE(CCoreStopDevice(h), 0);
    if (voted != 1)
        expected.push_back(report({1}));
    QCOMPARE(outputs(*plug.sensor), expected);
}

void TestCDrvV913Device::manualPowerLevel()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, variant(11));
    CCoreHandle h = open();
    CDrvV913 *driver = h->sensorDriver();
    QCOMPARE(CCoreStartDevice(h), 1);
    QVERIFY(KyTest::waitUntil([&] { return outputs(*plug.sensor).size() >= 2; }));
    QCOMPARE(CCoreXio(h, 10, const_cast<char *>("low")), 1);
    QVERIFY(driver->isManual());
    QCOMPARE(CCoreXio(h, 10, const_cast<char *>(" low ")), 1);
    QCOMPARE(CCoreXio(h, 10, const_cast<char *>("medium")), 1);
    QCOMPARE(CCoreXio(h, 10, const_cast<char *>("medium")), 1);
    QCOMPARE(CCoreXio(h, 10, const_cast<char *>("loud")), 108);
    QCOMPARE(CCoreXio(h, 10, const_cast<char *>(" ")), 109);
    QCOMPARE(CCoreXio(h, 10, nullptr), 109);
    QVERIFY(driver->isManual());
    const std::vector<Bytes> expected{report({1}), report({2}), report({0}), report({1})};
    QCOMPARE(outputs(*plug.sensor), expected);
    // A manual level stays through a session start: no gain control runs.
    QCOMPARE(CCoreStartSession(h, 1), 1);
    QVERIFY(KyTest::waitUntil([&] { return !driver->isGainControlBusy(); }));
    QVERIFY(driver->isDataValid());
    QCOMPARE(outputs(*plug.sensor), expected);
    QCOMPARE(CCoreXio(h, 3, nullptr), 1);
    QVERIFY(!driver->isManual());
}

void TestCDrvV913Device::statusLight()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, variant(12));
    CCoreHandle h = open();
    QCOMPARE(CCoreStartDevice(h), 1);
    // Opening turns the light off.
    std::vector<Bytes> expected{report({0, 0, 0, 0})};
    QCOMPARE(outputs(*plug.sensor), expected);
    QCOMPARE(CCoreStartSession(h, 1), 1);
    expected.push_back(report({0, 0, 0, 0})); // the pause before the start
    for (int level : {1, 2, 3, 0}) {
        QCOMPARE(h->reportNewScore(level, 0, 0, 0.0f), 1);
        const uint8_t red = level == 1 ? 170 : level == 2 ? 85 : 0;
        expected.push_back(report({0, red, 200, 0}));
    }
    QCOMPARE(outputs(*plug.sensor), expected);
    QCOMPARE(plug.sensor->statusLight(), Bytes({0, 200, 0}));
    // No power level on this variant.
    QCOMPARE(CCoreXio(h, 10, const_cast<char *>("high")), 1);
    QCOMPARE(outputs(*plug.sensor), expected);
    // In manual mode the session's light changes are ignored.
    QCOMPARE(h->reportNewScore(1, 0, 0, 0.0f), 1);
    QCOMPARE(outputs(*plug.sensor), expected);
    QCOMPARE(CCoreXio(h, 3, nullptr), 1);
    QCOMPARE(h->reportNewScore(2, 0, 0, 0.0f), 1);
    expected.push_back(report({0, 85, 200, 0}));
    QCOMPARE(outputs(*plug.sensor), expected);
    CCoreStopDevice(h);
    expected.push_back(report({0, 0, 0, 0}));
    QCOMPARE(outputs(*plug.sensor), expected);
}

void TestCDrvV913Device::lightCommands_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<Bytes>("written");
    QTest::newRow("comma and blank") << QByteArray("10, 20, 30") << 1 << report({0, 10, 20, 30});
    QTest::newRow("blanks") << QByteArray("10 20 30") << 1 << report({0, 10, 20, 30});
    QTest::newRow("zeros") << QByteArray("0 00 000") << 1 << report({0, 0, 0, 0});
    QTest::newRow("two numbers") << QByteArray("10, 20") << 109 << Bytes();
    QTest::newRow("a word") << QByteArray("10, green, 30") << 109 << Bytes();
    QTest::newRow("too large") << QByteArray("10 20 300") << 109 << Bytes();
}

void TestCDrvV913Device::lightCommands()
{
    QFETCH(QByteArray, text);
    QFETCH(Bytes, written);
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, variant(12));
    CCoreHandle h = open();
    QCOMPARE(CCoreStartDevice(h), 1);
    const size_t before = outputs(*plug.sensor).size();
    QTEST(CCoreXio(h, 11, text.data()), "result");
    const auto after = outputs(*plug.sensor);
    if (written.empty()) {
        QCOMPARE(after.size(), before);
    } else {
        QCOMPARE(after.size(), before + 1);
        QCOMPARE(after.back(), written);
        QVERIFY(h->sensorDriver()->isManual());
    }
}

void TestCDrvV913Device::rawReport()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, variant(13));
    CCoreHandle h = open();
    QCOMPARE(CCoreStartDevice(h), 1);
    QCOMPARE(CCoreXio(h, 99, const_cast<char *>("1,2,3,4,5,6,7,8,9")), 1);
    QCOMPARE(outputs(*plug.sensor).back(), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(CCoreXio(h, 99, const_cast<char *>("1,2,3,4,5,6,7")), 109);
    QCOMPARE(CCoreXio(h, 42, nullptr), 108);
    // A failed write closes the sensor.
    plug.sensor->vanish();
    QCOMPARE(CCoreXio(h, 99, const_cast<char *>("0 0 0 0 0 0 0 0")), 0);
    QVERIFY(!h->sensorDriver()->isSensorOpened());
    QCOMPARE(CCoreXio(h, 2, nullptr), 108);
}

QTEST_GUILESS_MAIN(TestCDrvV913Device)
#include "tst_cdrvv913device.moc"
