// The udev rule that gives the logged-in user the sensors' hidraw nodes, and
// the HID access where no sensor is plugged in.

#include "drivers/kyrv2protocol.h"
#include "drivers/sensordescriptor.h"
#include "usb/usbhost.h"

#include <QtTest>

#include <set>

using namespace CCoreSpace;

class TestUdevRule : public QObject
{
    Q_OBJECT

private slots:
    void ruleHoldsExactlyTheSdkIds();
    void hidapiFindsNothingHere();
};

void TestUdevRule::ruleHoldsExactlyTheSdkIds()
{
    // What the SDK opens: every sensor variant and the handheld.
    std::set<std::pair<QString, QString>> expected;
    for (tUSB_Version v = SensorDescriptor::firstVariant; v <= SensorDescriptor::lastVariant; ++v) {
        SensorDescriptor d;
        d.apply(v);
        expected.insert(
            {QString::asprintf("%04x", d.vendorId), QString::asprintf("%04x", d.productId)});
    }
    expected.insert({QString::asprintf("%04x", Kyrv2::kVendorId),
                     QString::asprintf("%04x", Kyrv2::kProductId)});

    QFile file(KY_UDEV_RULE);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Sorted before the seat rules that turn "uaccess" into an access list.
    QVERIFY(QFileInfo(file).fileName() < QString("73-seat-late.rules"));
    const QRegularExpression rule("^SUBSYSTEM==\"hidraw\", ATTRS\\{idVendor\\}==\"([0-9a-f]{4})\", "
                                  "ATTRS\\{idProduct\\}==\"([0-9a-f]{4})\", TAG\\+=\"uaccess\"$");
    std::set<std::pair<QString, QString>> found;
    int rules = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        ++rules;
        QVERIFY2(!line.contains("MODE"), qPrintable(line));
        const QRegularExpressionMatch match = rule.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        found.insert({match.captured(1), match.captured(2)});
    }
    QCOMPARE(rules, int(found.size()));
    QVERIFY(found == expected);
}

void TestUdevRule::hidapiFindsNothingHere()
{
    for (auto ids : {std::make_pair(0x0E30, 1), std::make_pair(0x0E30, 2),
                     std::make_pair(0x10C4, 1), std::make_pair(0x0E30, 8)}) {
        std::vector<std::string> paths;
        QVERIFY(UsbHost::EnumerateHid(uint16_t(ids.first), uint16_t(ids.second), &paths));
        QVERIFY(paths.empty());
    }
}

QTEST_GUILESS_MAIN(TestUdevRule)
#include "tst_udevrule.moc"
