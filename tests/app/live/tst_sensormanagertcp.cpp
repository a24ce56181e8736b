// TCP commands from a real client reach the active window's controller
// through the sensor manager.

#include "preferencesmodel.h"
#include "prefstrings.h"
#include "sensormanager.h"
#include "sensorwindowstandin.h"
#include "signalwait.h"
#include "streamclient.h"
#include "tcpxml.h"
#include "testenvironment.h"

#include <QtTest>

class TestSensorManagerTcp : public QObject
{
    Q_OBJECT
private slots:
    void commandsReachActiveWindow();
};

void TestSensorManagerTcp::commandsReachActiveWindow()
{
    QVERIFY(KyTest::isIsolatedHome());
    {
        // The stored setting decides whether the server is enabled, so it is written and synced
        // before the server is created below.
        PreferencesModel prefs;
        prefs.set(PrefStrings::ENABLE_TCP, true);
        prefs.sync();
    }
    // The application window creates the server first, with its port.
    Tcpxml *tcp = Tcpxml::getInstance(nullptr, false, 0);
    QVERIFY(tcp->isListening());
    SensorManager *manager = SensorManager::getInstance();

    KyTest::ScratchDir dir;
    ControllerStandIn one(dir.filePath("one.kydb"));
    ControllerStandIn two(dir.filePath("two.kydb"));
    WindowStandIn first(&one), second(&two);

    StreamClient client;
    // The server was created with port 0, which lets the system choose, so the client asks for the
    // actual port.
    QVERIFY(client.connectTo(QHostAddress::LocalHost, tcp->serverPort()));
    QSignalSpy received(tcp, &Tcpxml::cmdReceived);
    const QByteArray nul(1, '\0');

    client.send("<CMD ID=2 />" + nul); // no active window: dropped
    // Each command is awaited before the active window changes. Switching earlier could hand this
    // first command to the second window and make its list {2, 2}.
    QVERIFY(KyTest::waitForCount(received, 1));
    manager->setActiveWindow(&second);
    client.send("<CMD ID=2 />" + nul);
    QVERIFY(KyTest::waitForCount(received, 2));
    manager->setActiveWindow(&first);
    // One write holds two commands, one ended by NUL and one by a line feed, so the count rises
    // from 2 to 4.
    client.send("<CMD ID=3 />" + nul + "<CMD ID=4 />\r\n");
    QVERIFY(KyTest::waitForCount(received, 4));

    QCOMPARE(two.commands, QList<int>{2});
    QCOMPARE(one.commands, (QList<int>{3, 4}));
    // The windows are locals about to be destroyed, so the manager lets go of them first.
    manager->setActiveWindow(nullptr);
}

QTEST_MAIN(TestSensorManagerTcp)
#include "tst_sensormanagertcp.moc"
