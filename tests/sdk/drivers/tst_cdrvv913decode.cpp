#include "core/ccoreapi.h"
#include "core/ccoreprivate.h"
#include "drivers/cdrvv913.h"

#include <QtTest>

#include <cstring>

using namespace CCoreSpace;

// Report decoding of the sensor variants into the collector and the polled
// channels, without a device: reports are put into the driver's buffer.
class TestCDrvV913Decode : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void constructedForVariant11();
    void repeatedSequenceIgnored();
    void inverted0x0100Is768();
    void bigEndianSamples();
    void invertedSampleAbove1024IsBottom_data();
    void invertedSampleAbove1024IsBottom();
    void channelReadersNeedRunning();
    void polledModeReadsSessionIbi();
    void xioNeedsOpenSensor();

private:
    void put(const QByteArray &report);
    CCoreHandle m_session = nullptr;
    CDrvV913 *m_driver = nullptr;
};

void TestCDrvV913Decode::init()
{
    m_session = CCoreOpen(0x100, nullptr); // callback mode: the channel path proper
    m_driver = m_session->sensorDriver();
    QVERIFY(m_driver);
}

void TestCDrvV913Decode::cleanup()
{
    CCoreClose(m_session);
    m_session = nullptr;
}

void TestCDrvV913Decode::put(const QByteArray &report)
{
    std::memset(m_driver->reportData(), 0, size_t(m_driver->bufferSize()));
    std::memcpy(m_driver->reportData(), report.constData(), size_t(report.size()));
    m_driver->extractDataFromReport(unsigned(report.size()));
}

void TestCDrvV913Decode::constructedForVariant11()
{
    QCOMPARE(m_driver->descriptor().number, 11);
    QCOMPARE(m_driver->reportLength(), 9);
    QCOMPARE(m_driver->bufferSize(), 128);
    QCOMPARE(m_driver->collectorScales().ibiScale, 5.113f);
    QVERIFY(m_session->collector() == m_driver->collector());
    m_driver->SetSensorDescriptor(13);
    QCOMPARE(m_driver->collectorScales().pulseScale, 1.7f);
    QCOMPARE(m_driver->collectorScales().ibiDecimation, 8);
}

void TestCDrvV913Decode::repeatedSequenceIgnored()
{
    m_driver->SetSensorDescriptor(12);
    CDataCollector *collector = m_driver->collector();
    put(QByteArray::fromHex("01070a141e28323c00"));
    QCOMPARE(collector->totalSamples(), 6);
    put(QByteArray::fromHex("01070a141e28323c00"));
    QCOMPARE(collector->totalSamples(), 6);
    put(QByteArray::fromHex("02080a141e28323c00"));
    QCOMPARE(collector->totalSamples(), 6);
    put(QByteArray::fromHex("01080a141e28323c00"));
    QCOMPARE(collector->totalSamples(), 12);
    // 6 samples per report at a decimation of 6: one pulse average per
    // report; the first is the mean of 28, 56, 84, 112, 140 and 168.
    ChannelInfo *pulse = m_driver->channel(0);
    QCOMPARE(pulse->snapshot(), 2);
    QCOMPARE(int(pulse->linearAt(0)), 98);
}

void TestCDrvV913Decode::inverted0x0100Is768()
{
    m_driver->SetSensorDescriptor(13);
    put(QByteArray::fromHex("0001000100010001"));
    // 768 x raw scale 2.0 = 1536; the pulse average times 1.7, rounded.
    ChannelInfo *pulse = m_driver->channel(0);
    QCOMPARE(pulse->snapshot(), 1);
    QCOMPARE(int(pulse->linearAt(0)), 2611);
    QCOMPARE(m_driver->lastPulseAverage(), 2611);
    // A beat value every 8 samples.
    QCOMPARE(m_driver->channel(1)->snapshot(), 0);
    put(QByteArray::fromHex("0001000100010001"));
    QCOMPARE(m_driver->channel(1)->snapshot(), 1);
}

void TestCDrvV913Decode::bigEndianSamples()
{
    put(QByteArray::fromHex("0200020002000200"));
    ChannelInfo *pulse = m_driver->channel(0);
    QCOMPARE(pulse->snapshot(), 1);
    QCOMPARE(int(pulse->linearAt(0)), 512);
    QCOMPARE(m_driver->channel(1)->snapshot(), 1);
    QCOMPARE(m_driver->collector()->totalSamples(), 4);
}

void TestCDrvV913Decode::invertedSampleAbove1024IsBottom_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("1025") << QByteArray::fromHex("0104010401040104");
    QTest::newRow("0xFFFF") << QByteArray::fromHex("ffffffffffffffff");
}

void TestCDrvV913Decode::invertedSampleAbove1024IsBottom()
{
    // A 10-bit reading inverted: a value above 1024 is damaged and reads as
    // 0, like 1024 itself, never as a negative sample.
    QFETCH(QByteArray, report);
    m_driver->SetSensorDescriptor(13);
    put(report);
    QCOMPARE(m_driver->descriptor().rawSample(
                 reinterpret_cast<const unsigned char *>(report.constData()), 0),
             0);
    QCOMPARE(m_driver->lastPulseAverage(), 0);
    QCOMPARE(int(m_driver->collector()->pulseAverage()), 0);
}

void TestCDrvV913Decode::channelReadersNeedRunning()
{
    m_driver->SetSensorDescriptor(13);
    put(QByteArray::fromHex("0001000100010001"));
    QCOMPARE(m_driver->GetDataAvailable(), 0);
    QCOMPARE(m_driver->GetRawPPG(0), 0.0);
    QCOMPARE(m_driver->GetIBI(), 0);
    // Resuming empties the channels and resets the collector; the variant
    // without gain control is valid at once.
    QVERIFY(m_driver->ResumeDriver());
    QVERIFY(!m_driver->ResumeDriver());
    QVERIFY(m_driver->isDataValid());
    QCOMPARE(m_driver->collector()->totalSamples(), 0);
    put(QByteArray::fromHex("0001000100010001"));
    put(QByteArray::fromHex("0001000100010001"));
    QCOMPARE(m_driver->GetDataAvailable(), 2);
    QCOMPARE(m_driver->GetRawPPG(0), 2611 * 0.24414063);
    QCOMPARE(m_driver->GetPPGValue(1), ((2611 * 125) >> 9) & 0x3FFF);
    // No beat yet: the beat channel carries a length of 0.
    QCOMPARE(m_driver->GetIBI(), 0);
    QCOMPARE(m_driver->GetIBIValue(0), 0);
    QVERIFY(m_driver->PauseDriver());
    QCOMPARE(m_driver->GetDataAvailable(), 0);
    QCOMPARE(m_driver->GetPPGValue(0), 0);
}

void TestCDrvV913Decode::polledModeReadsSessionIbi()
{
    CCoreHandle polled = CCoreOpen(0, nullptr);
    CDrvV913 *driver = polled->sensorDriver();
    polled->setPolledLastIbi(812);
    QCOMPARE(driver->GetIBIValue(3), 812);
    CCoreClose(polled);
}

void TestCDrvV913Decode::xioNeedsOpenSensor()
{
    for (int type : {1, 2, 3, 10, 11, 99, 5})
        QCOMPARE(m_driver->Xio(type, const_cast<char *>("low")), 108);
    // Variant 11 has no light: nothing to write, nothing to fail.
    QVERIFY(m_driver->SetStatusLight(1, 2, 3));
    // Variant 12 has one, and with no sensor open its write fails.
    m_driver->SetSensorDescriptor(12);
    QVERIFY(m_driver->descriptor().statusLight);
    QVERIFY(!m_driver->SetStatusLight(1, 2, 3));
}

QTEST_GUILESS_MAIN(TestCDrvV913Decode)
#include "tst_cdrvv913decode.moc"
