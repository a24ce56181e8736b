// The hardware model read from a folder of firmware identification files,
// here a fixture folder: a model, no file, and a file that cannot be read.
#include "systeminfo.h"

#include <QtTest>

#include <unistd.h>

class TstSystemInfo : public QObject
{
    Q_OBJECT
private slots:
    void systemFolderByDefault();
    void hardwareModel_data();
    void hardwareModel();
};

void TstSystemInfo::systemFolderByDefault()
{
    // Qt Test runs the functions in the order of their declaration, so this one still sees the
    // default before any folder has been set.
    QCOMPARE(SystemInfo::dmiFolder(), QString("/sys/class/dmi/id"));
    QCOMPARE(SystemInfo::hardwareModelFile(), QString("/sys/class/dmi/id/product_name"));
    SystemInfo::setDmiFolder("/tmp/elsewhere");
    QCOMPARE(SystemInfo::hardwareModelFile(), QString("/tmp/elsewhere/product_name"));
    // An empty string brings the default folder back; hardwareModel() uses the same call to clean
    // up.
    SystemInfo::setDmiFolder(QString());
    QCOMPARE(SystemInfo::hardwareModelFile(), QString("/sys/class/dmi/id/product_name"));
}

void TstSystemInfo::hardwareModel_data()
{
    QTest::addColumn<QString>("fixture"); // "file", "none", "folder" or "locked"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("model");
    QTest::newRow("model") << "file" << QByteArray("KY-Desk 3 (2024)\n") << true
                           << "KY-Desk 3 (2024)";
    // Only the blanks and line ends around the text are removed; the two spaces inside it stay.
    QTest::newRow("blanks around") << "file" << QByteArray("  Board  X \n\n") << true << "Board  X";
    // An empty file and a missing one both give an empty model, and only the readable flag tells
    // them apart.
    QTest::newRow("empty file") << "file" << QByteArray() << true << "";
    QTest::newRow("no file") << "none" << QByteArray() << false << "";
    // A folder in the file's place cannot be read, not even by root.
    QTest::newRow("a folder in its place") << "folder" << QByteArray() << false << "";
    QTest::newRow("no read permission") << "locked" << QByteArray("Locked\n") << false << "";
}

void TstSystemInfo::hardwareModel()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QFETCH(QString, model);
    if (fixture == "locked" && ::geteuid() == 0)
        QSKIP("root reads a file without read permission");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("product_name");
    if (fixture == "file" || fixture == "locked") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        if (fixture == "locked")
            QVERIFY(file.setPermissions(QFileDevice::Permissions()));
    } else if (fixture == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("product_name"));
    }
    SystemInfo::setDmiFolder(dir.path());
    // Starts as the opposite of the expected value, so a call that never writes the flag fails.
    bool wasReadable = !readable;
    QCOMPARE(SystemInfo::hardwareModel(&wasReadable), model);
    QCOMPARE(wasReadable, readable);
    // The flag is optional, and leaving it out must not change the model.
    QCOMPARE(SystemInfo::hardwareModel(), model);
    // The folder is static state shared by the whole process, while the temporary folder is
    // deleted on return, so the setting must not outlive this function.
    SystemInfo::setDmiFolder(QString());
}

QTEST_GUILESS_MAIN(TstSystemInfo)
#include "tst_systeminfo.moc"
