/*
 * Calls the start-up's helper functions directly, without starting the program, and compares their
 * results with tables of cases. initTestCase() first lays out small files in the default database
 * folder and in a scratch folder; the choice of database depends on which of them exist and hold
 * any bytes. The tables build their paths from the same two folders. The other tests cover the
 * recent list, environment variables, challenge and coherence offsets and the device description.
 */
#include "kyronaprivate.h"
#include "kyronaqt.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "testenvironment.h"

#include <QtTest>

// The start-up's pure rules: which database opens, the recent list's forms,
// environment look-ups and this computer's description.
class TstStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void chooseDatabase_data();
    void chooseDatabase();
    void recentForms_data();
    void recentForms();
    void recordingMostRecent();
    void loadingStoredList_data();
    void loadingStoredList();
    void environment();
    void offsets();
    void computerDescription_data();
    void computerDescription();
    void programVersion_data();
    void programVersion();

private:
    QString folder() const { return kyronaQt::defaultDatabasePath(); }
    // Lies apart from folder(), so a file in it stands for a database outside the default folder.
    KyTest::ScratchDir m_dir;
};

using Strings = QStringList;

void TstStartup::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    QDir().mkpath(folder());
    for (const char *name : {"a.kydb", "b.kydb"}) {
        QFile file(folder() + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The choice asks only for a file that is not empty, so any text will do in place of a
        // real database.
        file.write("not empty");
    }
    QFile other(m_dir.filePath("given.kydb"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("not empty");
    QFile empty(folder() + QStringLiteral("/empty.kydb"));
    // Opening for writing creates the file with no bytes, as the rows about empty files need it.
    QVERIFY(empty.open(QIODevice::WriteOnly));
}

void TstStartup::chooseDatabase_data()
{
    QTest::addColumn<Strings>("arguments");
    QTest::addColumn<Strings>("recent");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<Strings>("pruned");

    const QString a = folder() + "/a.kydb";
    const QString b = folder() + "/b.kydb";
    const QString given = m_dir.filePath("given.kydb");
    const QString missing = folder() + "/gone.kydb";
    // The argument list begins with the program's name, as argv does, so the first real argument
    // is at index 1.
    const QString program = "KyronaMac";
    const QString debug = "-NSDocumentRevisionsDebugMode";

    // gone.kydb does not exist and is dropped; b.kydb is then the first entry left and opens.
    QTest::newRow("newest existing entry")
        << Strings{program} << Strings{"gone.kydb", "b.kydb", "a.kydb"} << b
        << Strings{"b.kydb", "a.kydb"};
    QTest::newRow("argument beats an existing entry, the list still pruned")
        << Strings{program, given} << Strings{"gone.kydb", "a.kydb"} << given << Strings{"a.kydb"};
    // An argument is taken as it stands, with no check that the file exists; the list would have
    // offered a.kydb.
    QTest::newRow("a missing argument still opens")
        << Strings{program, missing} << Strings{"a.kydb"} << missing << Strings{"a.kydb"};
    QTest::newRow("debug mode with three arguments uses the list")
        << Strings{program, debug, "YES"} << Strings{"b.kydb"} << b << Strings{"b.kydb"};
    // With the debug switch at index 1 and its value at index 2, the file is taken from index 3.
    QTest::newRow("debug mode with four arguments uses the fourth")
        << Strings{program, debug, "YES", given} << Strings{"b.kydb"} << given << Strings{"b.kydb"};
    QTest::newRow("three missing entries: Kyrona.kydb")
        << Strings{program} << Strings{"x.kydb", "/nowhere/y.kydb", "z.kydb"}
        << folder() + "/Kyrona.kydb" << Strings{};
    QTest::newRow("an empty file is passed over")
        << Strings{program} << Strings{"empty.kydb", "a.kydb"} << a << Strings{"a.kydb"};
    QTest::newRow("only an empty file: Kyrona.kydb")
        << Strings{program} << Strings{"empty.kydb"} << folder() + "/Kyrona.kydb" << Strings{};
    QTest::newRow("empty list") << Strings{program} << Strings{} << folder() + "/Kyrona.kydb"
                                << Strings{};
    QTest::newRow("full path entry")
        << Strings{program} << Strings{given} << given << Strings{given};
}

void TstStartup::chooseDatabase()
{
    QFETCH(Strings, arguments);
    QFETCH(Strings, recent);
    QFETCH(QString, opened);
    QFETCH(Strings, pruned);
    QList<QVariant> list;
    for (const QString &entry : recent)
        list << entry;
    // The list is changed in place through the pointer, so both the returned path and what remains
    // of the list are checked.
    QCOMPARE(kyronaQt::chooseDatabase(arguments, &list), opened);
    Strings left;
    for (const QVariant &entry : list)
        left << entry.toString();
    QCOMPARE(left, pruned);
}

void TstStartup::recentForms_data()
{
    // `form` is what the list stores for `path`, and `back` is the path made from it again. The
    // two paths differ only for a bare name, which gains the default folder.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("back");
    const QString f = folder();
    QTest::newRow("in the default folder") << f + "/Clinic.kydb"
                                           << "Clinic.kydb" << f + "/Clinic.kydb";
    // Comparing the beginning of the path is not enough: the folder's name has to end at a
    // separator, or "2/a.kydb" would be cut off as if it were inside.
    QTest::newRow("a folder that only starts alike")
        << f + "2/a.kydb" << f + "2/a.kydb" << f + "2/a.kydb";
    QTest::newRow("the folder further inside a path") << "/backup" + f + "/a.kydb"
                                                      << "/backup" + f + "/a.kydb"
                                                      << "/backup" + f + "/a.kydb";
    // Only files directly in the folder are shortened.
    QTest::newRow("a subfolder stays whole")
        << f + "/old/a.kydb" << f + "/old/a.kydb" << f + "/old/a.kydb";
    QTest::newRow("elsewhere") << "/srv/k/b.kydb"
                               << "/srv/k/b.kydb"
                               << "/srv/k/b.kydb";
    QTest::newRow("bare name") << "c.kydb"
                               << "c.kydb" << f + "/c.kydb";
}

void TstStartup::recentForms()
{
    QFETCH(QString, path);
    QFETCH(QString, form);
    QFETCH(QString, back);
    QCOMPARE(kyronaPrivate::Recent::filterRecent(path), form);
    QCOMPARE(kyronaPrivate::Recent::unfilterRecent(form), back);
}

void TstStartup::recordingMostRecent()
{
    kyronaPrivate::Recent recent;
    for (const char *name : {"1", "2", "3", "4", "5"})
        recent.setRecent(folder() + "/" + name + ".kydb");
    QCOMPARE(recent.list(), (QList<QVariant>{"5.kydb", "4.kydb", "3.kydb", "2.kydb", "1.kydb"}));
    // The list holds five entries, so the sixth pushes out the oldest, 1.kydb.
    recent.setRecent(folder() + "/6.kydb");
    QCOMPARE(recent.list(), (QList<QVariant>{"6.kydb", "5.kydb", "4.kydb", "3.kydb", "2.kydb"}));
    // An entry already in the list moves to the front; nothing is pushed out, and the others keep
    // their order.
    recent.setRecent(folder() + "/3.kydb");
    QCOMPARE(recent.list(), (QList<QVariant>{"3.kydb", "6.kydb", "5.kydb", "4.kydb", "2.kydb"}));
    recent.setRecent("3.kydb"); // the same entry in either form
    QCOMPARE(recent.list().size(), 5);
    QCOMPARE(recent.list().first().toString(), QStringLiteral("3.kydb"));
}

void TstStartup::loadingStoredList_data()
{
    QTest::addColumn<Strings>("stored");
    QTest::addColumn<Strings>("loaded");
    // Of repeated entries the last one stays: the first "a.kydb" goes, which leaves b before a.
    QTest::newRow("a, b, a") << Strings{"a.kydb", "b.kydb", "a.kydb"}
                             << Strings{"b.kydb", "a.kydb"};
    // The full path is shortened before the comparison, so it counts as a repeat of the bare name.
    QTest::newRow("one file in both forms")
        << Strings{folder() + "/a.kydb", "b.kydb", "a.kydb"} << Strings{"b.kydb", "a.kydb"};
    // The limit of five applies when a file is recorded, not when a stored list is loaded.
    QTest::newRow("no limit on loading")
        << Strings{"1", "2", "3", "4", "5", "6", "7"} << Strings{"1", "2", "3", "4", "5", "6", "7"};
    QTest::newRow("repeated empty texts") << Strings{"", "a.kydb", ""} << Strings{"a.kydb", ""};
}

void TstStartup::loadingStoredList()
{
    QFETCH(Strings, stored);
    QFETCH(Strings, loaded);
    QList<QVariant> list;
    for (const QString &entry : stored)
        list << entry;
    kyronaPrivate::Recent recent;
    recent.setRecent(list);
    Strings held;
    for (const QVariant &entry : recent.list())
        held << entry.toString();
    QCOMPARE(held, loaded);
}

void TstStartup::environment()
{
    qputenv("KYRONA_SHELL_TEST", "staging");
    QCOMPARE(kyronaQt::getenv("KYRONA_SHELL_TEST"), QStringLiteral("staging"));
    // An unset variable gives a null string, not merely an empty one.
    QVERIFY(kyronaQt::getenv("KYRONA_SHELL_TEST_UNSET").isNull());
    // Names are limited to 255 characters: with 256 the look-up gives null although the variable
    // is set, and with 255 it still succeeds.
    const QByteArray longName(256, 'A');
    qputenv(longName.constData(), "set");
    QVERIFY(kyronaQt::getenv(QString::fromLatin1(longName)).isNull());
    const QByteArray longest(255, 'B');
    qputenv(longest.constData(), "set");
    QCOMPARE(kyronaQt::getenv(QString::fromLatin1(longest)), QStringLiteral("set"));
}

void TstStartup::offsets()
{
    // The challenge offset is one less than its argument, 4 giving 3, while the coherence offset
    // equals its argument.
    QCOMPARE(ChallengeOffset(1), 0);
    QCOMPARE(ChallengeOffset(4), 3);
    QCOMPARE(CoherenceOffset(2), 2);
    QCOMPARE(CoherenceOffset(0), 0);
}

void TstStartup::computerDescription_data()
{
    QTest::addColumn<QByteArray>("chassis");
    QTest::addColumn<int>("deviceType");
    QTest::newRow("desktop (3)") << QByteArray("3\n") << 1;
    QTest::newRow("laptop (9)") << QByteArray("9\n") << 2;
    QTest::newRow("notebook (10)") << QByteArray("10") << 2;
    QTest::newRow("convertible (31)") << QByteArray("31\n") << 2;
    QTest::newRow("server (17)") << QByteArray("17\n") << 1;
    // A null array makes the test name a file that does not exist; the device type then falls back
    // to 1, as for a desktop.
    QTest::newRow("unreadable") << QByteArray() << 1;
}

void TstStartup::computerDescription()
{
    QFETCH(QByteArray, chassis);
    QFETCH(int, deviceType);
    QString file = m_dir.filePath("chassis_type");
    QFile::remove(file);
    if (chassis.isNull()) {
        file = m_dir.filePath("no-such-file");
    } else {
        // Closed at the end of this block, so the bytes are on disk before the description reads
        // them.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(chassis);
    }
    const DeviceDescription d = kyronaPrivate::describeThisComputer("3.6.1", file);
    QCOMPARE(d.devType, deviceType);
    QCOMPARE(d.softwareType, 2);
    QCOMPARE(d.softwareVer.major, 3);
    QCOMPARE(d.softwareVer.minor, 6);
    QCOMPARE(d.softwareVer.build, 1);
    const DeviceDescription computer = DeviceDescription::thisComputer();
    // These fields do not depend on the two arguments and have to match the general description of
    // this computer.
    QCOMPARE(d.osType, computer.osType);
    QCOMPARE(d.osDescr, computer.osDescr);
    QCOMPARE(d.devDescr, computer.devDescr);
}

void TstStartup::programVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("stored");
    QTest::newRow("three parts") << "3.6.1" << "3.6.1";
    QTest::newRow("two parts: the second is the build") << "3.6" << "3.6.6";
    QTest::newRow("four parts: the last is the build") << "4.0.2.17" << "4.0.17";
    // Fewer than two parts make no version, so a lone number reads as Unknown, just like text or
    // nothing.
    QTest::newRow("one part") << "7" << "Unknown";
    QTest::newRow("no version file") << "none" << "Unknown";
    QTest::newRow("empty") << "" << "Unknown";
}

void TstStartup::programVersion()
{
    QFETCH(QString, version);
    QFETCH(QString, stored);
    const DeviceDescription d =
        kyronaPrivate::describeThisComputer(version, m_dir.filePath("no-such-file"));
    QCOMPARE(DeviceDescription::softwareVerString(d.softwareVer), stored);
}

QTEST_GUILESS_MAIN(TstStartup)
#include "tst_startup.moc"
