// KYRONA_VIRTUAL_DEVICE for the handheld: the values it accepts and refuses,
// and a handheld named in the environment as the program meets it.

#include "testenvironment.h"
#include "virtualhandheldfixture.h"

#include <QtTest>

using namespace CCoreSpace;

// Set-up texts are parsed by ParseHandheld and the resulting configuration is compared field by
// field with a table row. Other tests install a handheld from a parsed set-up or let the
// environment variable do it, then look at it through the driver. The sensor driver is loaded for
// the whole run, and the test that unloads it must load it again. Installed devices outlive a test
// function unless RemoveAll() takes them away, so the tests that install one end with that call.
class TestVirtualHandheldSetup : public QObject
{
    Q_OBJECT

private slots:
    // The program loads the sensor driver at its start.
    void initTestCase() { QVERIFY(KyronaSensor::load()); }
    // This unload must succeed, so each test has to leave the driver loaded.
    void cleanupTestCase() { QVERIFY(KyronaSensor::unload()); }

    void values_data();
    void values();
    void dumpFromAFile();
    void handheldNamedInTheEnvironment();
    void noDriverNoHandheld();
};

namespace {

// A parsed handheld set-up written out, so that a table row can give the
// whole of it.
struct Parsed
{
    QList<int> beats;
    double speed;
    QList<int> drops;
    QStringList naks;
    QString id;
    // Kept apart from id, because with "id=none" the configuration still holds the default id and
    // just this flag changes.
    bool noId;
    int stallFrom; // -1: none
};

Parsed parsed(const VirtualHandheld::Config &config)
{
    // The values are matched to the members by position, so a member added to Parsed or moved
    // needs the same change here. The four empty braces are filled by the loops below.
    Parsed p{{},
             config.speed,
             {},
             {},
             {},
             config.noId,
             config.stallFromChunk == VirtualHandheld::kNoStall ? -1 : int(config.stallFromChunk)};
    for (int beat : config.beatsMs)
        p.beats << beat;
    for (uint32_t chunk : config.dropChunks)
        p.drops << int(chunk);
    for (const std::string &nak : config.refuse)
        p.naks << QString::fromStdString(nak);
    for (uint8_t b : config.id)
        p.id += QString::asprintf("%02x", b);
    return p;
}

// What a set-up gives when it names no rate. Most accepted rows expect it, which shows that other
// keys leave the beats alone.
const QList<int> kDefaultBeats{1000, 950, 900, 950, 1000, 1050, 1100, 1050};
const char kDefaultId[] = "4b593200102030405060708090a0b0c0";

} // namespace

void TestVirtualHandheldSetup::values_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("beats");
    QTest::addColumn<double>("speed");
    QTest::addColumn<QList<int>>("drops");
    QTest::addColumn<QStringList>("naks");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("noId");
    QTest::addColumn<int>("stallFrom");
    const QList<int> none;
    QTest::newRow("plain") << "handheld" << true << kDefaultBeats << 1.0 << none << QStringList()
                           << kDefaultId << false << -1;
    // One beat at 70 per minute lasts 60000 / 70 = 857.14 ms, cut to 857. A given rate replaces
    // the whole default list with that single interval.
    QTest::newRow("rate and speed") << "handheld:bpm=70,speed=4" << true << QList<int>{857} << 4.0
                                    << none << QStringList() << kDefaultId << false << -1;
    QTest::newRow("slowest speed") << "handheld:speed=0.1" << true << kDefaultBeats << 0.1 << none
                                   << QStringList() << kDefaultId << false << -1;
    QTest::newRow("drops and refusals")
        << "handheld:drop=3;7,nak=CL;SR" << true << kDefaultBeats << 1.0 << QList<int>{3, 7}
        << QStringList{"CL", "SR"} << kDefaultId << false << -1;
    QTest::newRow("id") << "handheld:id=00112233445566778899aabbccddeeff" << true << kDefaultBeats
                        << 1.0 << none << QStringList() << "00112233445566778899aabbccddeeff"
                        << false << -1;
    QTest::newRow("no id") << "handheld:id=none" << true << kDefaultBeats << 1.0 << none
                           << QStringList() << kDefaultId << true << -1;
    QTest::newRow("a dump that stops") << "handheld:stall=40" << true << kDefaultBeats << 1.0
                                       << none << QStringList() << kDefaultId << false << 40;
    // Fills each column, as a row must, but values() returns before it reads anything beyond ok
    // for a refused text.
    const auto refused = [&](const char *name, const char *text) {
        QTest::newRow(name) << text << false << none << 0.0 << none << QStringList() << QString()
                            << false << -1;
    };
    refused("short id", "handheld:id=0011");
    refused("id not hex", "handheld:id=0011223344556677889900aabbccddxx");
    refused("rate too high", "handheld:bpm=400");
    refused("speed zero", "handheld:speed=0");
    refused("speed too high", "handheld:speed=1001");
    refused("empty drop", "handheld:drop=");
    refused("drop not a number", "handheld:drop=3;x");
    refused("stall past the flash", "handheld:stall=76261");
    refused("stall not whole", "handheld:stall=2.5");
    refused("unknown key", "handheld:path=hid");
    refused("missing dump file", "handheld:dump=/nonexistent/flash.txt");
    refused("a sensor", "sensor");
}

void TestVirtualHandheldSetup::values()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    VirtualDevices::HandheldSetup setup;
    std::string error;
    QCOMPARE(VirtualDevices::ParseHandheld(text.toStdString(), &setup, &error), ok);
    // An error text must be there exactly when the parse fails: a refusal has to say why, and a
    // success must leave it empty.
    QCOMPARE(error.empty(), ok);
    if (!ok)
        return;
    const Parsed got = parsed(setup.config);
    // QTEST compares with the column of that name in the current row, so these names must match
    // those in values_data().
    QTEST(got.beats, "beats");
    QTEST(got.speed, "speed");
    QTEST(got.drops, "drops");
    QTEST(got.naks, "naks");
    QTEST(got.id, "id");
    QTEST(got.noId, "noId");
    QTEST(got.stallFrom, "stallFrom");
}

void TestVirtualHandheldSetup::dumpFromAFile()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("<Sr T='09:05:07 21-03-14'><SE N=1 ><I 800 >");
    // Closing writes the text out for the parser to read by name. The file itself stays until the
    // QTemporaryFile goes out of scope.
    file.close();
    VirtualDevices::HandheldSetup setup;
    std::string error;
    QVERIFY(VirtualDevices::ParseHandheld("handheld:dump=" + file.fileName().toStdString(), &setup,
                                          &error));
    // The returned handheld is asked for its text to show that the file's content got through both
    // parsing and installing.
    auto handheld = VirtualDevices::InstallHandheld(setup, &error);
    QVERIFY(handheld);
    QCOMPARE(handheld->storedText(), std::string("<Sr T='09:05:07 21-03-14'><SE N=1 ><I 800 >"));
    VirtualDevices::RemoveAll();
}

void TestVirtualHandheldSetup::handheldNamedInTheEnvironment()
{
    // The first device table of the process installs what the variable names.
    const KyTest::ScopedEnvironmentVariable named(
        VirtualDevices::kEnvironmentVariable,
        "handheld:id=000102030405060708090a0b0c0d0e0f,nak=CL");
    {
        KyTest::HandheldSession s;
        QCOMPARE(s.started, 1);
        char id[16] = {};
        QCOMPARE(s.driver()->getDeviceInfo(id, static_cast<long *>(nullptr)), 1);
        QCOMPARE(id[15], char(0x0F));
        // The set-up refuses the CL command, and the driver must report that as 102 instead of
        // starting.
        QCOMPARE(s.driver()->StartSession(1), 102);
    }
    VirtualDevices::RemoveAll();
}

void TestVirtualHandheldSetup::noDriverNoHandheld()
{
    QVERIFY(KyronaSensor::unload());
    VirtualDevices::HandheldSetup setup;
    std::string error;
    QVERIFY(!VirtualDevices::InstallHandheld(setup, &error));
    QVERIFY2(QString::fromStdString(error).contains("driver is not loaded"), error.c_str());
    // A failed install must leave nothing behind, so the virtual bus has no device to match.
    QVERIFY(VirtualUsbBus::Matching(0x0E30, 8).empty());
    // Loaded again for the tests and the cleanup that follow.
    QVERIFY(KyronaSensor::load());
}

QTEST_GUILESS_MAIN(TestVirtualHandheldSetup)
#include "tst_virtualhandheldsetup.moc"
