// The real program on a database with one user and a virtual sensor, driven
// through its live-data stream: a recording started and stopped by TCP
// commands is stored once, and quitting during a recording stores it and
// ends the device run before the program exits.

#include "clienttable.h"
#include "documentcontroller.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "streamclient.h"
#include "testenvironment.h"
#include "usersfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QtTest>

#include <csignal>

class TestRecordingProcess : public QObject
{
    Q_OBJECT
private slots:
    void tcpRecordingThenQuitDuringOne();

private:
    KyTest::ScratchDir m_dir;
};

void TestRecordingProcess::tcpRecordingThenQuitDuringOne()
{
    const QString home = m_dir.filePath("home");
    const QString runtime = m_dir.filePath("runtime");
    QDir().mkpath(home + "/Documents/Kyrona");
    QDir().mkpath(home + "/.config/Merivo");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString database = home + "/Documents/Kyrona/Kyrona.kydb";
    {
        DocumentController controller(database, nullptr);
        QVERIFY(controller.isOpen());
        QVERIFY(controller.clientTable()->addUser(
            UsersFixture::record("Ada", "Lovelace", "ada@example.org", true)));
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    {
        QSettings settings(home + "/.config/Merivo/kyrona.conf", QSettings::IniFormat);
        settings.setValue("EnableTCP", true);
        settings.setValue("Port", port);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KYRONA_VIRTUAL_DEVICE", "sensor");
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(KY_PROGRAM), {database});
    QVERIFY(program.waitForStarted(10000));

    StreamClient client;
    QVERIFY(KyTest::waitUntil(
        [&] {
            if (client.socket().state() != QAbstractSocket::ConnectedState) {
                client.socket().abort();
                client.socket().connectToHost(QHostAddress::LocalHost, port);
                client.socket().waitForConnected(200);
            }
            return client.received().contains("SSTAT=\"1\"");
        },
        30000));
    const auto validRows = [&] {
        return KyTest::sqlite3(database, "select count(*) from Session where ValidStatus = 1");
    };
    QCOMPARE(validRows(), QStringLiteral("0"));

    // A recording by TCP commands.
    client.send(QByteArray("<CMD ID=2 />\r\n", 15));
    QVERIFY(KyTest::waitUntil([&] { return client.received().contains("<CMD ID=\"2\""); }, 20000));
    QVERIFY(KyTest::waitUntil([&] { return client.received().contains("SSTAT=\"2\""); }, 20000));
    client.send(QByteArray("<CMD ID=2 />\r\n", 15));
    QTest::qWait(40000);
    const int beforeStop = client.received().size();
    client.send(QByteArray("<CMD ID=3 />\r\n", 15));
    QVERIFY(KyTest::waitUntil(
        [&] { return client.received().indexOf("<CMD ID=\"3\"", beforeStop) >= 0; }, 20000));
    QVERIFY(KyTest::waitUntil(
        [&] { return client.received().indexOf("SSTAT=\"1\"", beforeStop) >= 0; }, 20000));
    QVERIFY(KyTest::waitUntil([&] { return validRows() == QStringLiteral("1"); }, 10000));
    client.send(QByteArray("<CMD ID=3 />\r\n", 15));
    QTest::qWait(1500);
    QCOMPARE(validRows(), QStringLiteral("1"));
    QCOMPARE(KyTest::sqlite3(database, "select count(*) from Session"), QStringLiteral("1"));

    // Quitting during a second recording stores it and ends the run.
    const int beforeSecond = client.received().size();
    client.send(QByteArray("<CMD ID=2 />\r\n", 15));
    QVERIFY(KyTest::waitUntil(
        [&] { return client.received().indexOf("SSTAT=\"2\"", beforeSecond) >= 0; }, 20000));
    QTest::qWait(40000);
    QElapsedTimer quitting;
    quitting.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(15000));
    QVERIFY2(quitting.elapsed() < 5000, qPrintable(QString::number(quitting.elapsed())));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    KyTest::waitUntil([&] { return client.received().contains("<CMD ID=\"999\""); }, 2000);
    QVERIFY(client.received().contains("<CMD ID=\"999\""));
    QCOMPARE(validRows(), QStringLiteral("2"));
}

QTEST_MAIN(TestRecordingProcess)
#include "tst_recordingprocess.moc"
