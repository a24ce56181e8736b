// KYRONA_VIRTUAL_DEVICE for the handheld: the values it accepts and refuses,
// and a handheld named in the environment as the program meets it.

#include "virtualhandheldfixture.h"

#include <QtTest>

using namespace CCoreSpace;

// Each text goes through ParseHandheld, and for accepted ones the settings it names are compared
// with known values. The remaining tests install the handheld, from a file's dump or through the
// environment variable, and read it back. They depend on the driver loaded at the start, so the
// test that unloads it loads it again, and installed devices are removed before the next test.
class TestVirtualHandheldSpec : public QObject
{
    Q_OBJECT

private slots:
    // The program loads the sensor driver at its start.
    void initTestCase() { QVERIFY(KyronaSensor::load()); }
    void cleanupTestCase() { QVERIFY(KyronaSensor::unload()); }

    void values_data();
    void values();
    void dumpFromAFile();
    void handheldNamedInTheEnvironment();
    void noDriverNoHandheld();
};

void TestVirtualHandheldSpec::values_data()
{
    QTest::addColumn<QString>("text");
    // Whether the text is accepted. The settings themselves are not in the table: values() picks
    // its further checks by what the text contains.
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "handheld" << true;
    QTest::newRow("rate and speed") << "handheld:bpm=70,speed=4" << true;
    QTest::newRow("drops and refusals") << "handheld:drop=3;7,nak=CL;SR" << true;
    QTest::newRow("id") << "handheld:id=00112233445566778899aabbccddeeff" << true;
    QTest::newRow("no id") << "handheld:id=none" << true;
    QTest::newRow("short id") << "handheld:id=0011" << false;
    QTest::newRow("id not hex") << "handheld:id=0011223344556677889900aabbccddxx" << false;
    QTest::newRow("rate too high") << "handheld:bpm=400" << false;
    QTest::newRow("speed zero") << "handheld:speed=0" << false;
    QTest::newRow("empty drop") << "handheld:drop=" << false;
    QTest::newRow("drop not a number") << "handheld:drop=3;x" << false;
    QTest::newRow("unknown key") << "handheld:path=hid" << false;
    QTest::newRow("missing dump file") << "handheld:dump=/nonexistent/flash.txt" << false;
    QTest::newRow("a sensor") << "sensor" << false;
}

void TestVirtualHandheldSpec::values()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    VirtualDevices::HandheldSpec setup;
    std::string error;
    QCOMPARE(VirtualDevices::ParseHandheld(text.toStdString(), &setup, &error), ok);
    QCOMPARE(error.empty(), ok);
    // 60000 ms / 70 beats = 857.14, cut to 857, and this one interval is the whole list.
    if (ok && text.contains("bpm=70"))
        QCOMPARE(setup.config.beatsMs, std::vector<int>{857});
    // The chunks are kept in a set, so their order in the text and repeated numbers make no
    // difference.
    if (ok && text.contains("drop="))
        QCOMPARE(setup.config.dropChunks, (std::set<uint32_t>{3, 7}));
    if (ok && text.contains("nak="))
        QCOMPARE(setup.config.refuse, (std::vector<std::string>{"CL", "SR"}));
    // "id=00" also occurs in the short and the non-hexadecimal id, but those are refused and ok
    // keeps them out. The last pair of digits, ff, must end up in byte 15.
    if (ok && text.contains("id=00"))
        QCOMPARE(setup.config.id[15], uint8_t(0xFF));
}

void TestVirtualHandheldSpec::dumpFromAFile()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("<Sr T='09:05:07 21-03-14'><SE N=1 ><I 800 >");
    // Closed first, so that the text is on disk when ParseHandheld opens the file by its name.
    file.close();
    VirtualDevices::HandheldSpec setup;
    std::string error;
    QVERIFY(VirtualDevices::ParseHandheld("handheld:dump=" + file.fileName().toStdString(), &setup,
                                          &error));
    auto handheld = VirtualDevices::InstallHandheld(setup, &error);
    QVERIFY(handheld);
    QCOMPARE(handheld->storedText(), std::string("<Sr T='09:05:07 21-03-14'><SE N=1 ><I 800 >"));
    VirtualDevices::RemoveAll();
}

void TestVirtualHandheldSpec::handheldNamedInTheEnvironment()
{
    // The first device table of the process installs what the variable names.
    qputenv(VirtualDevices::kEnvironmentVariable,
            "handheld:id=000102030405060708090a0b0c0d0e0f,nak=CL");
    {
        // The inner block makes the session end before its handheld is removed.
        KyTest::HandheldSession s;
        QCOMPARE(s.started, 1);
        char id[16] = {};
        QCOMPARE(s.driver()->getDeviceInfo(id, static_cast<long *>(nullptr)), 1);
        // The last byte of the id in the variable, which shows that the driver met this handheld
        // and read its id to the end.
        QCOMPARE(id[15], char(0x0F));
        QCOMPARE(s.driver()->StartSession(1), 102);
    }
    VirtualDevices::RemoveAll();
    // The variable belongs to the process, so left set it would still name a handheld for the test
    // after this one.
    qunsetenv(VirtualDevices::kEnvironmentVariable);
}

void TestVirtualHandheldSpec::noDriverNoHandheld()
{
    QVERIFY(KyronaSensor::unload());
    VirtualDevices::HandheldSpec setup;
    std::string error;
    // With the driver unloaded the install must return null, explain itself in error and put no
    // device on the virtual bus.
    QVERIFY(!VirtualDevices::InstallHandheld(setup, &error));
    QVERIFY2(QString::fromStdString(error).contains("driver is not loaded"), error.c_str());
    QVERIFY(VirtualUsbBus::Matching(0x0E30, 8).empty());
    // cleanupTestCase() expects its unload to succeed, which needs the driver loaded again here.
    QVERIFY(KyronaSensor::load());
}

QTEST_GUILESS_MAIN(TestVirtualHandheldSpec)
#include "tst_virtualhandheldspec.moc"
