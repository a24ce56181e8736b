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
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

class TestRecordingProcess : public QObject
{
    Q_OBJECT
private slots:
    void tcpRecordingThenQuitDuringOne();
    void otherUsersAndFloodsCannotTakeARecording();
    void cleanup();

private:
    // Starts the program (through `launcher`, if given) on a fresh home of
    // its own with one user and the live-data server on.
    bool startProgram(const QString &name, const QStringList &launcher = {});
    // Connects once the program is up and idle.
    bool connectWhenIdle(StreamClient &client);
    QString validRows() const;

    KyTest::ScratchDir m_dir;
    QProcess m_program;
    QString m_database;
    quint16 m_port = 0;
};

bool TestRecordingProcess::startProgram(const QString &name, const QStringList &launcher)
{
    const QString home = m_dir.filePath(name + "/home");
    const QString runtime = m_dir.filePath(name + "/runtime");
    QDir().mkpath(home + "/Documents/Kyrona");
    QDir().mkpath(home + "/.config/Merivo");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_database = home + "/Documents/Kyrona/Kyrona.kydb";
    {
        DocumentController controller(m_database, nullptr);
        if (!controller.isOpen() || !controller.clientTable()->addUser(UsersFixture::record(
                                        "Ada", "Lovelace", "ada@example.org", true)))
            return false;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    m_port = probe.serverPort();
    probe.close();
    {
        QSettings settings(home + "/.config/Merivo/kyrona.conf", QSettings::IniFormat);
        settings.setValue("EnableTCP", true);
        settings.setValue("Port", m_port);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KYRONA_VIRTUAL_DEVICE", "sensor");
    m_program.setProcessEnvironment(env);
    m_program.setWorkingDirectory(home);
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments = launcher;
    arguments << QStringLiteral(KY_PROGRAM) << m_database;
    m_program.start(arguments.takeFirst(), arguments);
    return m_program.waitForStarted(10000);
}

bool TestRecordingProcess::connectWhenIdle(StreamClient &client)
{
    return KyTest::waitUntil(
        [&] {
            if (client.socket().state() != QAbstractSocket::ConnectedState) {
                client.socket().abort();
                client.socket().connectToHost(QHostAddress::LocalHost, m_port);
                client.socket().waitForConnected(200);
            }
            return client.received().contains("SSTAT=\"1\"");
        },
        30000);
}

QString TestRecordingProcess::validRows() const
{
    return KyTest::sqlite3(m_database, "select count(*) from Session where ValidStatus = 1");
}

void TestRecordingProcess::tcpRecordingThenQuitDuringOne()
{
    QVERIFY(startProgram(QStringLiteral("quit")));
    const QString database = m_database;
    QProcess &program = m_program;
    StreamClient client;
    QVERIFY(connectWhenIdle(client));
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

namespace {

const uid_t kNobody = 65534;

// Connects to the live-data server from a child process running as `uid`,
// sends `command` and reports whether the server sent anything (the count of
// its first read) before it closed or fell silent; -1 when the child could not
// become `uid` or connect.
int bytesHeardAs(uid_t uid, quint16 port, const QByteArray &command)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        int heard = -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The socket is made after the change: the kernel lists its maker.
        const bool became = uid == ::geteuid() || (::setgid(uid) == 0 && ::setuid(uid) == 0);
        const int fd = became ? ::socket(AF_INET, SOCK_STREAM, 0) : -1;
        if (fd >= 0 &&
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            ::write(fd, command.constData(), size_t(command.size())) == command.size()) {
            heard = 0;
            pollfd wait{fd, POLLIN, 0};
            char buffer[4096];
            // Until the first bytes, the server's close or its silence.
            while (heard == 0 && ::poll(&wait, 1, 3000) > 0) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                heard += int(n);
            }
        }
        const ssize_t written = ::write(channel[1], &heard, sizeof heard);
        ::_exit(written == sizeof heard ? 0 : 1);
    }
    ::close(channel[1]);
    int heard = -1;
    if (child < 0 || ::read(channel[0], &heard, sizeof heard) != sizeof heard)
        heard = -1;
    ::close(channel[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return heard;
}

// The soft and hard open-file limits of a process, as /proc lists them.
QStringList openFileLimits(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : limits.readAll().split('\n')) {
        if (line.startsWith("Max open files"))
            return QString::fromLatin1(line.mid(14)).simplified().split(' ').mid(0, 2);
    }
    return {};
}

} // namespace

void TestRecordingProcess::otherUsersAndFloodsCannotTakeARecording()
{
    // Started with a desktop's low soft limit, and a hard one no higher than
    // the flood below, so that only the client bound can keep the
    // database's descriptors.
    const int flood = 2000;
    QVERIFY(startProgram(QStringLiteral("flood"), {"prlimit", "--nofile=512:1024"}));
    StreamClient client;
    QVERIFY(connectWhenIdle(client));
    QCOMPARE(openFileLimits(m_program.processId()), (QStringList{"1024", "1024"}));

    client.send(QByteArray("<CMD ID=2 />\r\n", 15));
    QVERIFY(KyTest::waitUntil([&] { return client.received().contains("SSTAT=\"2\""); }, 20000));
    QElapsedTimer recording;
    recording.start();

    // Another account hears nothing and cannot stop the recording; the
    // program's own user, connecting the same way, is served.
    QVERIFY(bytesHeardAs(::geteuid(), m_port, QByteArray()) > 0);
    if (::geteuid() == 0) {
        QCOMPARE(bytesHeardAs(kNobody, m_port, QByteArray("<CMD ID=3 />\r\n", 15)), 0);
    } else {
        qWarning("not root: the refusal of another account is not tried");
    }

    // Connection attempts far beyond every limit, held open.
    rlimit own{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &own), 0);
    own.rlim_cur = own.rlim_max;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_cur < rlim_t(flood + 200))
        QSKIP("this test cannot open enough sockets itself");
    std::vector<int> sockets;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < flood; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        QVERIFY(fd >= 0);
        ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        sockets.push_back(fd);
    }
    const int beforeStop = client.received().size();
    QTest::qWait(int(qMax<qint64>(1000, 42000 - recording.elapsed())));
    QVERIFY(client.received().indexOf("SSTAT=\"2\"", beforeStop) >= 0);
    QVERIFY(!client.received().contains("<CMD ID=\"3\""));

    client.send(QByteArray("<CMD ID=3 />\r\n", 15));
    QVERIFY(KyTest::waitUntil([&] { return validRows() == QStringLiteral("1"); }, 20000));
    QCOMPARE(KyTest::sqlite3(m_database, "pragma integrity_check"), QStringLiteral("ok"));
    for (int fd : sockets)
        ::close(fd);
}

void TestRecordingProcess::cleanup()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished(10000);
    }
}

QTEST_MAIN(TestRecordingProcess)
#include "tst_recordingprocess.moc"
