/*
 * Checks how a DeviceDescription turns its numeric codes and versions into text, how a version is
 * read back from text, and what thisComputer() reports about the machine running the test. Most
 * tests come in pairs: the _data slot fills a table, and Qt Test then runs the slot of the same
 * name once per row. The texts have a labelled form, meant for reading, and a plain form that
 * keeps raw codes. The last test feeds thisComputer() a temporary folder through SystemInfo, a
 * setting that outlives the call and so has to be put back.
 */
#include "devicedescription.h"
#include "systeminfo.h"

#include <QtTest>

using Ver = DeviceDescription::SoftwareVer;
// Lets Qt store the version struct in a QVariant, which addColumn<Ver> and QFETCH(Ver, ...) need
// for their table cells.
Q_DECLARE_METATYPE(Ver)

class TstDeviceDescription : public QObject
{
    Q_OBJECT
private slots:
    void defaultLines_data();
    void defaultLines();
    void codeTexts_data();
    void codeTexts();
    void osVersionTexts_data();
    void osVersionTexts();
    void versionToText_data();
    void versionToText();
    void versionFromText_data();
    void versionFromText();
    void thisComputerIsDescribedHonestly();
    void thisComputersModel_data();
    void thisComputersModel();
};

// Lists the lines a default-constructed description prints, in output order. The order matters,
// because the test compares whole lists.
void TstDeviceDescription::defaultLines_data()
{
    QTest::addColumn<bool>("labelled");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("labelled") << true
                              << QStringList{"Core Module Version:Unknown",
                                             "Sensor Module Version:Unknown",
                                             "Device Type:Unknown",
                                             "OS Type:Unknown",
                                             "OS Version:-1",
                                             "Device Description:Unknown",
                                             "OS Description:Unknown",
                                             "Software Type:Unknown",
                                             "Software Version:Unknown",
                                             "Sensor Type:Unknown"};
    // Without labels, a field holding a code prints its number, -1 when unset, while a text field
    // still prints "Unknown". The third line shows the difference: "Device Type:Unknown" above,
    // "-1" here.
    QTest::newRow("plain") << false << QStringList{"Unknown", "Unknown", "-1", "-1",      "-1",
                                                   "Unknown", "Unknown", "-1", "Unknown", "-1"};
}

void TstDeviceDescription::defaultLines()
{
    QFETCH(bool, labelled);
    QFETCH(QStringList, lines);
    const QString text = DeviceDescription().toString(labelled);
    // A trailing newline would make split() return an extra empty entry at the end, so it is ruled
    // out first with a clearer failure.
    QVERIFY(!text.endsWith(QLatin1Char('\n')));
    QCOMPARE(text.split(QLatin1Char('\n')), lines);
}

// The texts are computed while the table is built, so codeTexts() only has to compare two strings.
// Codes without a name, such as device 9 or sensor 7, become "Unknown" when labelled, and the
// plain form prints the number itself.
void TstDeviceDescription::codeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    using D = DeviceDescription;
    QTest::newRow("device 7") << D::devTypeStr(true, 7) << "Device Type:Kyrona2";
    QTest::newRow("device 7 plain") << D::devTypeStr(false, 7) << "7";
    QTest::newRow("device 9") << D::devTypeStr(true, 9) << "Device Type:Unknown";
    QTest::newRow("os 6") << D::osTypeStr(true, 6) << "OS Type:OtherOS";
    QTest::newRow("os 2") << D::osTypeStr(true, 2) << "OS Type:OSX";
    QTest::newRow("software 4") << D::softwareTypeStr(true, 4) << "Software Type:Kyrona2 (sync'd)";
    QTest::newRow("software -1 plain") << D::softwareTypeStr(false, -1) << "-1";
    QTest::newRow("sensor 4") << D::sensorTypeStr(true, 4)
                              << "Sensor Type:Kyrona2 (as sensor with computer)";
    QTest::newRow("sensor 7") << D::sensorTypeStr(true, 7) << "Sensor Type:Unknown";
}

void TstDeviceDescription::codeTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// The same version number reads differently per OS code. Codes 1 and 2 have names for certain
// versions and otherwise fall back to a prefix plus the number, as in 2 with 14 giving "OS/X 14".
// Codes 3 and 6 show the bare number.
void TstDeviceDescription::osVersionTexts_data()
{
    QTest::addColumn<int>("os");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Mavericks") << 2 << 9 << "OS Version:Mavericks";
    QTest::newRow("High Sierra") << 2 << 13 << "OS Version:High Sierra";
    QTest::newRow("OS X 14") << 2 << 14 << "OS Version:OS/X 14";
    QTest::newRow("Windows 10") << 1 << 10 << "OS Version:Windows 10";
    QTest::newRow("XP") << 1 << 5 << "OS Version:XP";
    QTest::newRow("Windows 4") << 1 << 4 << "OS Version:Windows 4";
    QTest::newRow("iOS 7") << 3 << 7 << "OS Version:7";
    QTest::newRow("other unknown") << 6 << -1 << "OS Version:-1";
}

void TstDeviceDescription::osVersionTexts()
{
    QFETCH(int, os);
    QFETCH(int, version);
    QFETCH(QString, expected);
    QCOMPARE(DeviceDescription::osVerStr(true, os, version), expected);
    // The plain form ignores the OS code: 2 with 9 gives "9", not "Mavericks".
    QCOMPARE(DeviceDescription::osVerStr(false, os, version), QString::number(version));
}

void TstDeviceDescription::versionToText_data()
{
    QTest::addColumn<Ver>("version");
    QTest::addColumn<QString>("text");
    QTest::newRow("3.6.1") << Ver{3, 6, 1} << "3.6.1";
    // An unknown major hides the other two numbers, so {-1, 5, 5} becomes "Unknown". That text
    // reads back as {-1, -1, -1}, which is why this row is left out of the round trip.
    QTest::newRow("major unknown") << Ver{-1, 5, 5} << "Unknown";
    // Only the major decides whether the version counts as unknown. A minor of -1 is printed as it
    // is, and "3.-1.0" still reads back to {3, -1, 0}.
    QTest::newRow("minor unknown") << Ver{3, -1, 0} << "3.-1.0";
}

void TstDeviceDescription::versionToText()
{
    QFETCH(Ver, version);
    QFETCH(QString, text);
    QCOMPARE(DeviceDescription::softwareVerString(version), text);
    QCOMPARE(DeviceDescription::softwareVerStr(true, version), "Software Version:" + text);
    // Reading the text back gives the version again whenever the major is known.
    if (version.major != -1)
        QVERIFY(DeviceDescription::softwareVerFromString(text) == version);
}

// Separates two kinds of unusable text. "Unknown" and the empty string give -1 throughout, whereas
// other text is split at the dots and a part that is no number counts as 0.
void TstDeviceDescription::versionFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Ver>("version");
    QTest::newRow("three parts") << "3.6.1" << Ver{3, 6, 1};
    // Parts after the third are dropped, so the 99 has no effect.
    QTest::newRow("four parts") << "4.0.2.99" << Ver{4, 0, 2};
    QTest::newRow("Unknown") << "Unknown" << Ver{-1, -1, -1};
    QTest::newRow("empty") << "" << Ver{-1, -1, -1};
    QTest::newRow("not numbers") << "a.b.c" << Ver{0, 0, 0};
    // An empty part keeps its place: the 1 stays the build number and does not move up to minor.
    QTest::newRow("empty middle") << "3..1" << Ver{3, 0, 1};
    // Fewer than three parts: the missing ones read as 0.
    QTest::newRow("one part") << "7" << Ver{7, 0, 0};
    QTest::newRow("two parts") << "3.6" << Ver{3, 6, 0};
    // Not the same as empty text: the dot yields two empty parts and a missing third, hence zeros
    // and not -1.
    QTest::newRow("lone dot") << "." << Ver{0, 0, 0};
}

void TstDeviceDescription::versionFromText()
{
    QFETCH(QString, text);
    QFETCH(Ver, version);
    const Ver got = DeviceDescription::softwareVerFromString(text);
    // Comparing the numbers one by one makes a failure print which part differs, and by how much.
    QCOMPARE(got.major, version.major);
    QCOMPARE(got.minor, version.minor);
    QCOMPARE(got.build, version.build);
}

// Type 6 is the code osTypeStr() names "OtherOS", and its version stays at -1. The real system
// name appears only in osDescr, taken from Qt.
void TstDeviceDescription::thisComputerIsDescribedHonestly()
{
    const DeviceDescription d = DeviceDescription::thisComputer();
    QCOMPARE(d.osType, 6);
    QCOMPARE(d.osVer, -1);
    QCOMPARE(d.osDescr, QSysInfo::prettyProductName());
    QCOMPARE(d.softwareType, 2);
    QVERIFY(d.toString(true).contains(QStringLiteral("OS Type:OtherOS")));
}

// withFile is a column of its own because an absent file and a file with a blank line are
// different inputs, although both must end in "Unknown".
void TstDeviceDescription::thisComputersModel_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("description");
    // The newline at the end of the file must not reach the description.
    QTest::newRow("model") << true << QByteArray("KY-Desk 3\n") << "KY-Desk 3";
    QTest::newRow("empty model") << true << QByteArray("\n") << "Unknown";
    QTest::newRow("no model file") << false << QByteArray() << "Unknown";
}

void TstDeviceDescription::thisComputersModel()
{
    QFETCH(bool, withFile);
    QFETCH(QByteArray, content);
    QFETCH(QString, description);
    QTemporaryDir dmi;
    QVERIFY(dmi.isValid());
    // The QFile lives only inside this block. Leaving it closes the file and flushes the content
    // to disk before thisComputer() reads it.
    if (withFile) {
        QFile file(dmi.filePath("product_name"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    SystemInfo::setDmiFolder(dmi.path());
    const DeviceDescription d = DeviceDescription::thisComputer();
    // Reset before the checks, since a failing QCOMPARE returns from the function at once and
    // would leave later code pointed at a deleted folder.
    SystemInfo::setDmiFolder(QString());
    QCOMPARE(d.devDescr, description);
    QVERIFY(d.toString(true).contains("Device Description:" + description));
}

// No GUI application is created, as these tests deal only in text, numbers and files.
QTEST_GUILESS_MAIN(TstDeviceDescription)
#include "tst_devicedescription.moc"
