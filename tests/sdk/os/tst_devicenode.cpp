/*
 * Checks how device nodes are named, listed, opened, read and interrupted, for nodes registered in
 * this process as well as for real files. EchoNode plays the device: its methods return error
 * numbers, and DeviceNodeFile turns them into false or -1 with errno set. The registry is shared
 * by the test functions, so each name that was accepted is unregistered at the end; left behind,
 * it would make a later registration of the same name fail.
 */
#include "os/devicenode.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

using namespace CCoreSpace;

namespace {

// An in-process node that hands out one fixed text and counts opens.
class EchoNode : public DeviceNode
{
public:
    int Open() override
    {
        // Only one opener at a time: the error number is the return value here, and the caller
        // finds it in errno.
        if (open)
            return EBUSY;
        open = true;
        return 0;
    }
    void Close() override { open = false; }
    ssize_t Read(void *buffer, size_t length, int) override
    {
        // Caps the copy at the caller's buffer and at the five letters; the terminating zero is
        // not sent. A length of 8 gives 5, a length of 3 gives 3.
        const size_t n = std::min(length, size_t(5));
        std::memcpy(buffer, "hello", n);
        return ssize_t(n);
    }
    ssize_t Write(const void *, size_t length) override { return ssize_t(length); }
    // Request 1 is the one request it knows; other numbers give ENOTTY, so both outcomes can be
    // tested.
    int Ioctl(unsigned long request, void *) override { return request == 1 ? 0 : ENOTTY; }
    void Interrupt() override {}
    bool open = false;
};

bool startsWithTest(const char *name)
{
    // Compares the six letters of the prefix only, so "kytest.a" passes and "other" does not.
    return std::strncmp(name, "kytest", 6) == 0;
}

} // namespace

class TestDeviceNode : public QObject
{
    Q_OBJECT

private slots:
    void nodePaths_data();
    void nodePaths();
    void registryRefusesBadNames();
    void registeredNodesAreListedFirstInOrder();
    void openReadWriteIoctlOnRegisteredNode();
    void realDirectoryEntriesAndFiles();
    void readOfRealFileCanBeInterrupted();
};

void TestDeviceNode::nodePaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("node") << "kyrona.000"
                          << "/dev/kyrona.000";
    // The limit is on the whole path: "/dev/" is 5 characters, so 34 more make 39, the longest
    // accepted. One more makes 40 and is refused.
    QTest::newRow("longest") << QString(34, 'k') << "/dev/" + QString(34, 'k');
    QTest::newRow("one too long") << QString(35, 'k') << QString();
    QTest::newRow("very long") << QString(5000, 'k') << QString();
    QTest::newRow("empty") << QString() << QString();
    // A name must stay directly inside the folder, so a slash or ".." gives no path at all.
    QTest::newRow("sub-folder") << "../etc/passwd" << QString();
    QTest::newRow("parent") << ".." << QString();
}

void TestDeviceNode::nodePaths()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    const QByteArray n = name.toLatin1();
    QCOMPARE(QString::fromStdString(DeviceNodes::NodePath("/dev", n.constData())), path);

    DeviceNodeFile file;
    // An empty path marks a refused name. Opening it must fail for the name itself, so ENOENT,
    // which would mean the system had been asked, does not pass.
    if (path.isEmpty()) {
        QVERIFY(!file.Open("/dev", n.constData()));
        QVERIFY(errno == ENAMETOOLONG || errno == EINVAL);
    }
}

void TestDeviceNode::registryRefusesBadNames()
{
    auto node = std::make_shared<EchoNode>();
    // Names follow the same length limit as paths under /dev: 35 characters are one too many.
    QVERIFY(!DeviceNodes::Register(std::string(35, 'k'), node));
    QVERIFY(!DeviceNodes::Register("a/b", node));
    QVERIFY(!DeviceNodes::Register("", node));
    QVERIFY(!DeviceNodes::Register("kytest.null", nullptr));
    QVERIFY(DeviceNodes::Register("kytest.dup", node));
    // A taken name is refused even for the same node, and the first registration stays in place
    // until it is removed.
    QVERIFY(!DeviceNodes::Register("kytest.dup", node));
    DeviceNodes::Unregister("kytest.dup");
    QVERIFY(!DeviceNodes::Find("kytest.dup"));
}

void TestDeviceNode::registeredNodesAreListedFirstInOrder()
{
    // Registered as b, then a, so that a sorted list would fail the comparison below: the order of
    // registration counts.
    QVERIFY(DeviceNodes::Register("kytest.b", std::make_shared<EchoNode>()));
    QVERIFY(DeviceNodes::Register("kytest.a", std::make_shared<EchoNode>()));
    QVERIFY(DeviceNodes::Register("other", std::make_shared<EchoNode>()));
    const std::vector<std::string> names = DeviceNodes::List("/dev", &startsWithTest);
    QCOMPARE(names, (std::vector<std::string>{"kytest.b", "kytest.a"}));
    // In-process nodes live under /dev only.
    QTemporaryDir empty;
    QVERIFY(DeviceNodes::List(empty.path().toLocal8Bit().constData(), &startsWithTest).empty());
    DeviceNodes::Unregister("kytest.b");
    DeviceNodes::Unregister("kytest.a");
    DeviceNodes::Unregister("other");
}

void TestDeviceNode::openReadWriteIoctlOnRegisteredNode()
{
    auto node = std::make_shared<EchoNode>();
    QVERIFY(DeviceNodes::Register("kytest.echo", node));
    DeviceNodeFile file;
    QVERIFY(file.Open("/dev", "kytest.echo"));
    QVERIFY(file.IsOpen());

    DeviceNodeFile second;
    QVERIFY(!second.Open("/dev", "kytest.echo"));
    QCOMPARE(errno, EBUSY);

    // Zero-filled and longer than the answer, so the five bytes read are followed by a zero and
    // can be compared as a string.
    char text[8] = {};
    QCOMPARE(file.Read(text, sizeof text, -1), ssize_t(5));
    QCOMPARE(QByteArray(text), QByteArray("hello"));
    QCOMPARE(file.Write("abc", 3), ssize_t(3));
    QCOMPARE(file.Ioctl(1, nullptr), 0);
    QCOMPARE(file.Ioctl(2, nullptr), -1);
    QCOMPARE(errno, ENOTTY);
    file.Close();
    QVERIFY(!node->open);
    // The second file opens now because closing the first one cleared the node's flag.
    QVERIFY(second.Open("/dev", "kytest.echo"));
    DeviceNodes::Unregister("kytest.echo");
}

void TestDeviceNode::realDirectoryEntriesAndFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile f(dir.filePath("kytest.file"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("data");
    // Closing writes the buffered text out, so the read below finds all four bytes.
    f.close();
    const QByteArray d = dir.path().toLocal8Bit();
    const std::vector<std::string> names = DeviceNodes::List(d.constData(), &startsWithTest);
    QCOMPARE(names, std::vector<std::string>{"kytest.file"});

    DeviceNodeFile file;
    // The folder, a slash and the 11 letters of "kytest.file" must fit in 39 characters, which
    // leaves 27 for the folder. A longer temporary path skips this part.
    if (d.size() + 1 + 11 <= 39) {
        QVERIFY(file.Open(d.constData(), "kytest.file"));
        char text[8] = {};
        QCOMPARE(file.Read(text, sizeof text, 1000), ssize_t(4));
    }
    QVERIFY(!file.Open("/dev", "kytest.missing"));
    QCOMPARE(errno, ENOENT);
}

void TestDeviceNode::readOfRealFileCanBeInterrupted()
{
    // A pipe stands in for a character device that sends nothing.
    int fds[2];
    QCOMPARE(pipe(fds), 0);
    DeviceNodeFile file;
    // Opens the pipe's reading end by its number. The writing end stays open in this function,
    // otherwise a read would report the end of the file instead of waiting.
    QVERIFY(file.Open("/dev/fd", QByteArray::number(fds[0]).constData()));

    char byte;
    QCOMPARE(file.Read(&byte, 1, 30), ssize_t(-1));
    QCOMPARE(errno, ETIMEDOUT);

    QElapsedTimer timer;
    timer.start();
    std::thread interrupter([&] {
        QThread::msleep(30);
        file.Interrupt();
    });
    // With -1 the read has no time limit, so only the interrupt from the other thread can end it.
    QCOMPARE(file.Read(&byte, 1, -1), ssize_t(-1));
    QCOMPARE(errno, EINTR);
    QVERIFY(timer.elapsed() < 2000);
    // The thread uses the file, so it has to finish before the file is closed.
    interrupter.join();
    file.Close();
    ::close(fds[0]);
    ::close(fds[1]);
}

QTEST_GUILESS_MAIN(TestDeviceNode)
#include "tst_devicenode.moc"
