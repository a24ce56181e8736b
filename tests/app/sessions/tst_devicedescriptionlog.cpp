/*
 * Checks the text a DeviceDescription writes to QDebug. One test compares complete lines, for a
 * filled description and for a default one. The other is driven by a table of numeric codes and
 * looks only for the part of the line those codes affect. Both get their text through the same
 * helper, which evens out the spacing.
 */
#include "devicedescriptionlog.h"

#include <QtTest>

class TstDeviceDescriptionLog : public QObject
{
    Q_OBJECT
private slots:
    void fullLine();
    void codeNames_data();
    void codeNames();
};

namespace {

QString logged(const DeviceDescription &device)
{
    QString text;
    // The temporary QDebug ends with this statement, so the string is complete before it is read.
    // simplified() then trims the ends and reduces runs of spaces to one, so the tests do not
    // depend on QDebug's spacing.
    QDebug(&text) << device;
    return text.simplified();
}

} // namespace

void TstDeviceDescriptionLog::fullLine()
{
    DeviceDescription device;
    device.coreModuleVersion = QStringLiteral("412");
    device.sensorVersion = QStringLiteral("7");
    device.devType = 2;
    device.osType = 2;
    device.osVer = 9;
    device.devDescr = QStringLiteral("MacBookPro11,1");
    device.osDescr = QStringLiteral("10.9.5");
    device.softwareType = 9;
    device.softwareVer = {3, 6, 1};
    device.sensorType = 0;
    QCOMPARE(logged(device),
             QStringLiteral("DevDescr: CoreModule: \"412\" Sensor: \"7\" DevType: Laptop OS: OS/X "
                            "OSVer: \"Mavericks\" \"MacBookPro11,1\" \"10.9.5\" Software: Unknown "
                            "SoftwareVer: \"3.6.1\" SensorType: Unknown"));
    // An untouched description prints Unknown for its texts and codes, but its OS version appears
    // as the number -1.
    QCOMPARE(
        logged(DeviceDescription()),
        QStringLiteral("DevDescr: CoreModule: \"Unknown\" Sensor: \"Unknown\" DevType: Unknown "
                       "OS: Unknown OSVer: \"-1\" \"Unknown\" \"Unknown\" Software: Unknown "
                       "SoftwareVer: \"Unknown\" SensorType: Unknown"));
}

void TstDeviceDescriptionLog::codeNames_data()
{
    QTest::addColumn<int>("devType");
    QTest::addColumn<int>("os");
    QTest::addColumn<int>("osVer");
    QTest::addColumn<QString>("part");
    // The OS code decides how the version is read. For Windows and OS X it is looked up as a name,
    // so 10 gives Win10 and 13 gives High Sierra, and a number without a name gives Unknown. Under
    // the other codes here the number itself is printed.
    QTest::newRow("kyrona2 device") << 7 << 5 << 1 << "DevType: Kyrona2 OS: ky2 OSVer: \"1\"";
    QTest::newRow("device code 9") << 9 << 6 << 0 << "DevType: Unknown OS: Other OSVer: \"0\"";
    QTest::newRow("ios version as number")
        << 4 << 3 << 17 << "DevType: Phone OS: iOS OSVer: \"17\"";
    QTest::newRow("windows 10") << 1 << 1 << 10 << "DevType: Desktop OS: Win OSVer: \"Win10\"";
    QTest::newRow("windows unknown") << 1 << 1 << 11 << "OS: Win OSVer: \"Unknown\"";
    QTest::newRow("high sierra") << 3 << 2 << 13 << "OS: OS/X OSVer: \"High Sierra\"";
    QTest::newRow("os x unknown") << 8 << 2 << 14 << "DevType: Other OS: OS/X OSVer: \"Unknown\"";
    QTest::newRow("other os") << 5 << 7 << 4 << "DevType: Tablet OS: Unknown OSVer: \"4\"";
}

void TstDeviceDescriptionLog::codeNames()
{
    QFETCH(int, devType);
    QFETCH(int, os);
    QFETCH(int, osVer);
    QFETCH(QString, part);
    DeviceDescription device;
    device.devType = devType;
    device.osType = os;
    device.osVer = osVer;
    // The other fields keep their defaults, so only the expected part is searched for and not the
    // whole line.
    const QString text = logged(device);
    QVERIFY2(text.contains(part), qPrintable(text));
}

QTEST_GUILESS_MAIN(TstDeviceDescriptionLog)
#include "tst_devicedescriptionlog.moc"
