// The revision upgrade with its backup and rescoring, and the pure pieces of
// the legacy session conversion: the BLOB readers, the ratio rescoring and
// the device description.

#include "backup.h"
#include "clienttable.h"
#include "dialogresponder.h"
#include "legacyfixture.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "session.h"
#include "sqlitefile.h"
#include "syntheticbeats.h"
#include "testenvironment.h"
#include "upgradedatabase.h"
#include "upgraderevision.h"
#include "usersettings.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

using namespace LegacyFixture;

// Covers the upgrade from the smallest piece to the whole. The conversion and scoring helpers are
// called directly with fixed inputs, and Backup is then driven on plain files, where its bytes,
// names and failures can be checked without a database. Last, UpgradeRevision runs on an
// OpenedHost: its constructor makes the backup, the walk over the sessions follows from the event
// loop, and the object deletes itself when done. Tests therefore look at the copy straight after
// construction and at the rescored rows once the pointer has gone null. Each test starts with its
// own folder and preferences.
class TstUpgradeRevision : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function, and again for each data row,
    // so no file or user token passes from one row to the next.
    void init();
    void cleanup();

    // The slots run in the order declared. A slot whose name ends in _data fills the table for the
    // test of the same name without the ending, and that test then runs once per row.
    void blobReaders();
    void rescoreRatios_data();
    void rescoreRatios();
    void deviceDescription_data();
    void deviceDescription();
    void shares_data();
    void shares();
    void rescoreEdges();

    void backupCopies_data();
    void backupCopies();
    void backupKeptOrLeftoverRemoved_data();
    void backupKeptOrLeftoverRemoved();
    void backupUnopenable();
    void backupFails_data();
    void backupFails();
    void backupNamedOnlyWhenWhole();
    void backupDialog();

    void otherRevisionsOnlyRecord();
    void revisionOneRescores();
    void closedMidWalkResumes();
    void failedBackupIsReported();
    void revisionTableWithoutRow();
    void passwordsBlankedBeforeTheCopy();
    void interruptedWalksKeepOneBackup();

private:
    // Paths lie in the scratch folder of the current test. Several tests list that folder to prove
    // that no stray file was left, so put nothing else there without adjusting those lists.
    QString file(const QString &name) const { return m_dir->filePath(name); }
    // A revision-1 file with sensor-type-2 sessions of three users.
    void makeRevisionOne(const QString &path);

    // Held by pointer so that init and cleanup can replace them for each test instead of once for
    // the whole class.
    std::unique_ptr<KyTest::ScratchDir> m_dir;
    std::unique_ptr<PreferencesModel> m_prefs;
};

void TstUpgradeRevision::init()
{
    m_dir = std::make_unique<KyTest::ScratchDir>();
    m_prefs = std::make_unique<PreferencesModel>();
    // UserSettings gets the bare pointer while the ownership stays with m_prefs, so cleanup has to
    // take it back before the model is destroyed.
    UserSettings::install(m_prefs.get());
}

void TstUpgradeRevision::cleanup()
{
    // The order matters: the token map is removed while the model still exists, and the model is
    // uninstalled before it is deleted, or UserSettings would be left with a dangling pointer.
    m_prefs->remove(PrefStrings::USER_TOKEN_MAP);
    UserSettings::install(nullptr);
    m_prefs.reset();
    m_dir.reset();
}

void TstUpgradeRevision::blobReaders()
{
    // Each element takes four bytes, so three bytes hold no complete one and all three readers
    // must return an empty result instead of reading past the end.
    const QVariant three(QByteArray("\x01\x02\x03", 3));
    QVERIFY(convertFromIntBlobToByteArray(three).isEmpty());
    QVERIFY(convertFromIntBlobToShortVector(three).isEmpty());
    QVERIFY(convertFromIntBlobToIBIVector(three).isEmpty());

    // 9 bytes: two elements; -1 and 0x12345 (lowest 16 bits 0x2345).
    QByteArray nine("\xff\xff\xff\xff\x45\x23\x01\x00\x07", 9);
    // The byte reader keeps the lowest 8 bits of each element: -1 gives 0xff and 0x12345 gives
    // 0x45. The ninth byte starts a third element that is not complete, and is dropped.
    QCOMPARE(convertFromIntBlobToByteArray(nine), QByteArray("\xff\x45", 2));
    QCOMPARE(convertFromIntBlobToShortVector(nine), (QVector<short>{-1, 0x2345}));

    // 800 in the low half whatever the high half holds; 300 fails the range.
    const QByteArray beats("\x20\x03\x07\x00\x2c\x01\x00\x00", 8);
    // Low half first, 20 03 reads as 0x0320 = 800 although the high half holds 7, and 2c 01 as
    // 0x012c = 300. A beat out of range is kept with its value and marked as an artifact, so the
    // count of beats does not change.
    const QVector<Merivo::ibi_t> read = convertFromIntBlobToIBIVector(beats);
    QCOMPARE(read.size(), 2);
    QCOMPARE(read.at(0).ibi, 800.0);
    QCOMPARE(int(read.at(0).artifact), 0);
    QCOMPARE(read.at(0).type, int(Merivo::ibi_t::kResampled));
    QCOMPARE(read.at(1).ibi, 300.0);
    QCOMPARE(int(read.at(1).artifact), 1);
}

void TstUpgradeRevision::rescoreRatios_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QVector<float>>("ratios");
    QTest::addColumn<QByteArray>("zones");
    QTest::addColumn<QVector<short>>("accumulated");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("medium");

    // The -1 is skipped, so five ratios give four zones: low, medium, high, low. The running score
    // adds 1 for medium and 2 for high and takes 1 off for low, but does not go below 0: 0, 1, 3,
    // 2. One high and one medium out of four are 25 % each.
    QTest::newRow("level 2") << 2 << QVector<float>{0.5f, 1.0f, 8.0f, -1.0f, 0.2f}
                             << QByteArray("\x00\x01\x02\x00", 4) << QVector<short>{0, 1, 3, 2}
                             << 25 << 25;
    // With every ratio skipped there is nothing to divide by, and the shares must come out as 0.
    QTest::newRow("all below 0") << 3 << QVector<float>{-1.0f, -0.5f} << QByteArray()
                                 << QVector<short>{} << 0 << 0;
    // At level 0 even a ratio of 1e9 counts as low, so the running score stays at 0.
    QTest::newRow("level 0: all low")
        << 0 << QVector<float>{1000.0f, 1e9f} << QByteArray("\x00\x00", 2) << QVector<short>{0, 0}
        << 0 << 0;
    // A threshold belongs to the zone above it: 54.9 is still low and 55.0 already medium. One of
    // three events is 33.3 %, stored as 33.
    QTest::newRow("level 4 thresholds")
        << 4 << QVector<float>{54.9f, 55.0f, 400.0f} << QByteArray("\x00\x01\x02", 3)
        << QVector<short>{0, 1, 3} << 33 << 33;
}

void TstUpgradeRevision::rescoreRatios()
{
    QFETCH(int, level);
    QFETCH(QVector<float>, ratios);
    QFETCH(QByteArray, zones);
    QFETCH(QVector<short>, accumulated);
    QFETCH(int, high);
    QFETCH(int, medium);
    // The outputs start with values no row expects, so a result that is appended to old content,
    // or not written at all, fails the comparison.
    QByteArray outZones("stale");
    QVector<short> outAccumulated{9};
    int outHigh = -1;
    int outMedium = -1;
    // Taken before the call to show at the end that the ratios handed in were not altered,
    // negative ones included.
    const QVector<float> before = ratios;
    UpgradeDatabase::rescoreRatios(ratios, level, outZones, outAccumulated, outHigh, outMedium);
    QCOMPARE(outZones, zones);
    QCOMPARE(outAccumulated, accumulated);
    QCOMPARE(outHigh, high);
    QCOMPARE(outMedium, medium);
    QCOMPARE(ratios, before);
}

void TstUpgradeRevision::deviceDescription_data()
{
    QTest::addColumn<int>("core");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<QString>("comment");
    // device, OS, software, sensor codes and the two version texts
    QTest::addColumn<QString>("expected");

    // The neighbours of this row show how narrow the case is: with core 355, sensor version 12
    // gives software 2 and sensor 2, while 11, 13 and 14 leave the software at -1.
    QTest::newRow("355/12") << 355 << 12 << "plain"
                            << "3 -1 2 2 355 12";
    QTest::newRow("355/11") << 355 << 11 << "plain"
                            << "3 -1 -1 1 355 11";
    QTest::newRow("355/13") << 355 << 13 << "plain"
                            << "3 -1 -1 1 355 13";
    QTest::newRow("355/14") << 355 << 14 << "plain"
                            << "3 -1 -1 4 355 14";
    // A version of 0 means that none was stored: the text becomes Unknown, and the codes follow
    // from the sensor version alone.
    QTest::newRow("0/12") << 0 << 12 << "plain"
                          << "3 -1 2 2 Unknown 12";
    // The bit 0x400 outweighs the 12 stored with it: the sensor version text is 1024, not 12 or
    // 1036.
    QTest::newRow("PC bit") << 7 << 0x400 + 12 << "plain"
                            << "3 1 1 -1 7 1024";
    // The comment alone leads to the same description as the bit does, down to the text 1024,
    // although the stored sensor value is 12.
    QTest::newRow("PC comment") << 7 << 12 << "Imported from PC.  "
                                << "3 1 1 -1 7 1024";
    // Here the flag bit is taken off before the version is written: 0x100 + 12 = 268 gives the
    // text 12.
    QTest::newRow("handheld as sensor bit") << 7 << 0x100 + 12 << "plain"
                                            << "3 -1 -1 4 7 12";
    QTest::newRow("handheld bit") << 7 << 0x200 + 5 << "plain"
                                  << "7 5 4 3 7 5";
    // Once the bit 0x200 is taken off, 0 is left, which again counts as no version.
    QTest::newRow("handheld bit, no version") << 7 << 0x200 << "plain"
                                              << "7 5 4 3 7 Unknown";
    // No flag bit is set and the comment says nothing, so the versions themselves must lead to the
    // handheld. The next row shows the same for two versions of 0.
    QTest::newRow("10/12") << 10 << 12 << "plain"
                           << "7 5 4 3 10 12";
    QTest::newRow("0/0") << 0 << 0 << "plain"
                         << "7 5 4 3 Unknown Unknown";
    // The same 355 and 12 as in the first row, where they give 3 -1 2 2. The text in the comment
    // takes precedence over the versions.
    QTest::newRow("handheld comment") << 355 << 12 << "synced from Kyrona2 today"
                                      << "7 5 4 3 355 12";
}

void TstUpgradeRevision::deviceDescription()
{
    QFETCH(int, core);
    QFETCH(int, sensor);
    QFETCH(QString, comment);
    QFETCH(QString, expected);
    const DeviceDescription d = UpgradeDatabase::doDeviceDescription(core, sensor, comment);
    // Joined into one string, a failing row shows all six values at once and not just the first
    // that differs.
    QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5 %6")
                 .arg(d.devType)
                 .arg(d.osType)
                 .arg(d.softwareType)
                 .arg(d.sensorType)
                 .arg(d.coreModuleVersion, d.sensorVersion),
             expected);
    // Not part of the joined text because it is the same for each row: no OS version can be
    // derived from these inputs.
    QCOMPARE(d.osVer, -1);
}

void TstUpgradeRevision::shares_data()
{
    QTest::addColumn<int>("mediumCount");
    QTest::addColumn<int>("highCount");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("medium");
    QTest::addColumn<int>("high");
    QTest::newRow("1, 1, 2, 0") << 2 << 1 << 4 << 50 << 25;
    QTest::newRow("only high") << 0 << 3 << 3 << 0 << 100;
    // 83 and 166 of 250 are 33.2 % and 66.4 %, and the one low event is 0.4 %. Rounded one by one
    // they give 33 + 66 + 0 = 99, so the medium share is expected as 34 to bring the sum to 100.
    QTest::newRow("83/166/1") << 83 << 166 << 250 << 34 << 66;
    // A count of 0 must give two zeros and no division by zero.
    QTest::newRow("no events") << 0 << 0 << 0 << 0 << 0;
}

void TstUpgradeRevision::shares()
{
    QFETCH(int, mediumCount);
    QFETCH(int, highCount);
    QFETCH(int, n);
    QFETCH(int, medium);
    QFETCH(int, high);
    // Neither -1 is a possible share, so both outputs must be written even when there are no
    // events.
    int m = -1;
    int h = -1;
    RescoreOneSession::shares(mediumCount, highCount, n, m, h);
    QCOMPARE(m, medium);
    QCOMPARE(h, high);
}

void TstUpgradeRevision::rescoreEdges()
{
    // One live beat: no score event; everything scored ends empty and the
    // achievement keeps its value.
    Session single;
    // The fields are filled beforehand so that the checks below can tell cleared scores from ones
    // that were empty all along.
    single.challengeLevel = 2;
    single.achievement = 17;
    single.liveIbi = {Merivo::ibi_t(900, Merivo::ibi_t::kLive, 0)};
    single.sampledIbi = {Merivo::ibi_t(900, 1, 0)};
    single.zoneScore = QByteArray("\x01", 1);
    single.entrainmentParameter = {1.0f};
    RescoreOneSession::rescore(&single);
    QVERIFY(single.sampledIbi.isEmpty());
    QVERIFY(single.zoneScore.isEmpty());
    QVERIFY(single.entrainmentParameter.isEmpty());
    QCOMPARE(single.pctMedium, 0.0f);
    QCOMPARE(single.pctHigh, 0.0f);
    QCOMPARE(single.avgCoherence, 0.0f);
    QCOMPARE(single.achievement, 17);

    // No live beats: scored from the resampled ones, which stay as they were.
    Session sampled;
    sampled.challengeLevel = 1;
    // 600 beats that swing between 850 and 1150 ms. One swing takes 2π / 0.6, about 10.5 units of
    // t or 21 beats, a steady rhythm that yields enough score events to compare the lengths.
    for (double t = 0; t < 300; t += 0.5)
        sampled.sampledIbi << Merivo::ibi_t(1000 + 150 * std::sin(t * 0.6), 1, 0);
    const QVector<Merivo::ibi_t> before = sampled.sampledIbi;
    RescoreOneSession::rescore(&sampled);
    QCOMPARE(sampled.sampledIbi.size(), before.size());
    QVERIFY(!sampled.entrainmentParameter.isEmpty());
    // Zone, running score and parameter are parallel lists with one entry per score event, so
    // their lengths must agree. The average is the achievement divided by that number.
    QCOMPARE(sampled.zoneScore.size(), sampled.entrainmentParameter.size());
    QCOMPARE(sampled.accumZoneScore.size(), sampled.entrainmentParameter.size());
    QCOMPARE(sampled.avgCoherence,
             float(sampled.achievement / sampled.entrainmentParameter.size()));
    QCOMPARE(sampled.pctMedium + sampled.pctHigh <= 100.0f, true);
}

void TstUpgradeRevision::backupCopies_data()
{
    QTest::addColumn<int>("bytes");
    QTest::newRow("empty") << 0;
    // The copy proceeds in steps of 64 KiB. 65536 bytes fill one step exactly and must not cause
    // an empty second one; 150000 bytes need two full steps and a rest.
    QTest::newRow("one step") << 65536;
    QTest::newRow("three steps") << 150000;
}

void TstUpgradeRevision::backupCopies()
{
    QFETCH(int, bytes);
    const QString path = file(QStringLiteral("Kyrona.kydb"));
    QByteArray content(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        content[i] = char(i * 7);
    QFile source(path);
    QVERIFY(source.open(QIODevice::WriteOnly));
    source.write(content);
    source.close();
    // Readable by all, as an earlier version's umask left it: the copy is
    // the user's alone all the same.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                            QFile::ReadOther));
    const QString copy = path + QStringLiteral("Ver32Rev7");
    int steps = 0;
    {
        Backup backup(path);
        QCOMPARE(backup.destinationName(), copy);
        // The bar emits valueChanged only when its value differs, so each emission stands for one
        // step that moved it.
        connect(backup.progressBar(), &QProgressBar::valueChanged, this, [&]() { ++steps; });
        QCOMPARE(backup.exec(), 0);
        // The bar counts in KiB, rounded up: 150000 bytes give a maximum of 147, reached by way of
        // 64 and 128.
        QCOMPARE(backup.progressBar()->maximum(), (bytes + 1023) / 1024);
    }
    // Rounded up again: 0 bytes take no step, 65536 take one and 150000 take three.
    QCOMPARE(steps, (bytes + 65535) / 65536);
    QCOMPARE(KyTest::sha256(copy), KyTest::sha256(path));
    // The User flags repeat what the current user may do and say nothing about others, so they are
    // masked out. What remains must be the owner's read and write alone.
    QCOMPARE(QFile::permissions(copy) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(QFileInfo(copy).size(), qint64(bytes));
    // The original and its copy; a temporary file left behind would be a third.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), 2);
}

void TstUpgradeRevision::backupKeptOrLeftoverRemoved_data()
{
    QTest::addColumn<bool>("whole");
    QTest::newRow("whole copy of an earlier opening") << true;
    QTest::newRow("temporary copy a crash left") << false;
}

void TstUpgradeRevision::backupKeptOrLeftoverRemoved()
{
    QFETCH(bool, whole);
    const QString path = file(QStringLiteral("Kyrona.kydb"));
    QVERIFY(KyTest::makeDatabase(path, {QStringLiteral("create table t (x)")}));
    const QString copy = path + QStringLiteral("Ver32Rev7");
    // An earlier copy under the final name counts as complete, one ending in .part as cut short.
    // The ending is all that distinguishes them.
    QFile earlier(whole ? copy : copy + QStringLiteral(".part"));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    // Deliberately not the content of the database, so that a kept copy can be told from one
    // written anew.
    earlier.write("earlier backup");
    earlier.close();
    QVERIFY(earlier.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                   QFile::ReadOther));
    {
        Backup backup(path);
        QCOMPARE(backup.destinationName(), copy);
        QCOMPARE(backup.exec(), 0);
        QCOMPARE(backup.keptEarlierCopy(), whole);
    }
    // One copy, never a numbered second one, and no temporary one.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
             QStringList({QStringLiteral("Kyrona.kydb"), QStringLiteral("Kyrona.kydbVer32Rev7")}));
    // A copy kept from an earlier opening becomes the user's alone too.
    QCOMPARE(QFile::permissions(copy) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    // A kept copy must still hold its old bytes, though they differ from the file. A leftover must
    // have been replaced by a real copy.
    if (whole) {
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier backup"));
    } else {
        QCOMPARE(KyTest::sha256(copy), KyTest::sha256(path));
    }
}

void TstUpgradeRevision::backupUnopenable()
{
    KyTest::MessageCapture log;
    const QString path = file(QStringLiteral("missing.kydb"));
    {
        Backup backup(path);
        QCOMPARE(backup.exec(), -1);
    }
    // The failure is logged once, and the folder stays empty: neither the missing file nor a copy
    // of nothing may be created.
    QCOMPARE(log.count(QStringLiteral("Error making backup for revision")), 1);
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).isEmpty());
}

namespace {

// The document's side of an upgrade on a connection of its own to the
// file, removed with it.
struct OpenedHost : Host
{
    explicit OpenedHost(const QString &path)
        : Host(path)
    {
        // The path doubles as the connection's name, so two hosts for the same file must not live
        // at the same time. Whether the file opened is left for the test to check.
        database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), path);
        database.setDatabaseName(path);
        database.open();
    }
    ~OpenedHost()
    {
        database.close();
        // The handle is replaced by an empty one first, because Qt warns that a connection is
        // still in use when it is removed while a QSqlDatabase refers to it.
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(path);
    }
};

// A file of `bytes` bytes that differ from their neighbours.
bool writePattern(const QString &path, int bytes)
{
    QByteArray content(bytes, Qt::Uninitialized);
    for (int i = 0; i < bytes; ++i)
        content[i] = char(i * 7);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == bytes;
}

// A folder that holds a file, under the copy's temporary name: it can be
// neither removed as a leftover nor opened as the copy (even by root).
bool blockTemporaryName(const QString &databasePath)
{
    const QString part = databasePath + QStringLiteral("Ver32Rev7.part");
    // The file inside is what keeps the folder from being removed, since a folder that is not
    // empty cannot be deleted by a plain remove. The folder has to be made first, and the file can
    // be opened only after that.
    QFile inside(part + QStringLiteral("/kept"));
    return QDir().mkpath(part) && inside.open(QIODevice::WriteOnly);
}

// Files may grow to `bytes` while it lives: a write beyond ends short.
class FileSizeLimit
{
public:
    // The limit holds for the whole process, not for one file, so keep the object's scope to the
    // write under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        // A write beyond the limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored the write fails with an error the program can handle. This must be in
        // place before the limit is lowered.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        // Only the soft limit is lowered. An unprivileged process may raise that again up to the
        // hard one, which the destructor relies on.
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        // Put back last, after the old limit, so that the default action cannot strike while the
        // low limit still holds.
        std::signal(SIGXFSZ, m_handler);
    }
    bool isSet() const { return m_set; }

private:
    rlimit m_before{};
    void (*m_handler)(int) = nullptr;
    bool m_set = false;
};

} // namespace

void TstUpgradeRevision::backupFails_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("logged");
    QTest::newRow("unopenable target") << "target"
                                       << "Error making backup for revision";
    QTest::newRow("short write") << "short"
                                 << "Write error";
}

void TstUpgradeRevision::backupFails()
{
    QFETCH(QString, failure);
    QFETCH(QString, logged);
    const QString path = file(QStringLiteral("Kyrona.kydb"));
    QVERIFY(writePattern(path, 150000));
    const QByteArray original = KyTest::sha256(path);
    if (failure == QLatin1String("target"))
        QVERIFY(blockTemporaryName(path));
    KyTest::MessageCapture log;
    // Starts at 0, the value of success, so the -1 checked below must come from exec.
    int result = 0;
    QString backupFailure;
    {
        Backup backup(path);
        QCOMPARE(backup.destinationName(), path + QStringLiteral("Ver32Rev7"));
        if (failure == QLatin1String("short")) {
            // Room for the first step of 64 KiB and part of the second.
            FileSizeLimit limit(100000);
            // Without the limit in force the copy would succeed and the row would test nothing.
            // The first 65536 bytes fit below 100000, and the second step is cut after 34464 more.
            QVERIFY(limit.isSet());
            result = backup.exec();
        } else {
            result = backup.exec();
        }
        // Read while the dialog still exists; the checks on the folder wait until it is destroyed.
        backupFailure = backup.failure();
    }
    QCOMPARE(result, -1);
    QVERIFY2(log.count(logged) >= 1, qPrintable(logged));
    QVERIFY2(backupFailure.contains(QStringLiteral("Ver32Rev7.part: ")), qPrintable(backupFailure));
    // Nothing under the copy's name, no partial copy left, the file whole.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("Ver32Rev7")));
    // For a short write the partial copy must be gone. In the other row the blocking folder stands
    // under that name, and it must still be there.
    QCOMPARE(QFileInfo::exists(path + QStringLiteral("Ver32Rev7.part")),
             failure == QLatin1String("target"));
    QCOMPARE(KyTest::sha256(path), original);
}

void TstUpgradeRevision::backupNamedOnlyWhenWhole()
{
    const QString path = file(QStringLiteral("Kyrona.kydb"));
    QVERIFY(writePattern(path, 150000));
    const QString copy = path + QStringLiteral("Ver32Rev7");
    {
        Backup backup(path);
        // One step done by hand, so that the state in the middle of a copy can be seen. The exec
        // below carries on from here with the remaining 84464 bytes.
        backup.next();
        // One step written: the bytes so far stand under the temporary name.
        QVERIFY(!QFileInfo::exists(copy));
        QCOMPARE(QFileInfo(copy + QStringLiteral(".part")).size(), qint64(65536));
        QCOMPARE(backup.exec(), 0);
    }
    QCOMPARE(KyTest::sha256(copy), KyTest::sha256(path));
    QVERIFY(!QFileInfo::exists(copy + QStringLiteral(".part")));
}

void TstUpgradeRevision::backupDialog()
{
    const QString path = file(QStringLiteral("Kyrona.kydb"));
    QFile source(path);
    QVERIFY(source.open(QIODevice::WriteOnly));
    // Four full steps, a maximum of 256 on the bar, so two steps fill exactly half of it.
    source.write(QByteArray(4 * 65536, 'k'));
    source.close();
    Backup backup(path);
    QCOMPARE(backup.size(), QSize(640, 100));
    QCOMPARE(backup.windowTitle(), QStringLiteral("Backing up data for Revision Upgrade..."));
    QCOMPARE(backup.progressBar()->geometry(), QRect(10, 40, 620, 20));
    QCOMPARE(backup.label()->pos(), QPoint(10, 10));
    QCOMPARE(backup.label()->text(),
             QStringLiteral("Backup File: ") + path + QStringLiteral("Ver32Rev7"));
    backup.show();
    // Escape normally rejects a dialog. Here it must not, as the copy would be cut off.
    QTest::keyClick(&backup, Qt::Key_Escape);
    QVERIFY(backup.isVisible());
    backup.next();
    backup.next();
    QCOMPARE(backup.progressBar()->value(), 128);
    const QImage image = backup.grab().toImage();
    QVERIFY(QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR)));
    QVERIFY(image.save(QStringLiteral(KY_SCREENSHOT_DIR "/backup-dialog.png")));
    const QRect bar = backup.progressBar()->geometry();
    // The bar spans x = 10 to 629 and is half full. The first pixel, at 134, lies in the filled
    // part and the second, at 621, in the empty one, so equal colours would mean that no progress
    // is drawn.
    QVERIFY(image.pixelColor(bar.x() + bar.width() / 5, bar.center().y()) !=
            image.pixelColor(bar.right() - 8, bar.center().y()));
}

void TstUpgradeRevision::otherRevisionsOnlyRecord()
{
    const QString path = file(QStringLiteral("three.kydb"));
    QVERIFY(KyTest::makeDatabase(path, {QStringLiteral("create table RevisionTable (Revision "
                                                       "INTEGER)"),
                                        QStringLiteral("insert into RevisionTable values (3)"),
                                        PrimaryTable::createTableStatement()}));
    OpenedHost host(path);
    QVERIFY(host.database.isOpen());
    KyTest::MessageCapture log;
    // The upgrade deletes itself when it has finished, and the QPointer then turns null. That is
    // the sign the tests wait for.
    QPointer<UpgradeRevision> upgrade = new UpgradeRevision(&host, {32, 3});
    // Still the old number straight after construction: it is raised later, from the event loop
    // that QTRY_VERIFY runs.
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select Revision from RevisionTable")),
             QStringLiteral("3"));
    QTRY_VERIFY(!upgrade);
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select Revision from RevisionTable")),
             QStringLiteral("8"));
    QCOMPARE(log.count(QStringLiteral("Revision update done.")), 1);
    QCOMPARE(host.reloads, 1);
    // Where no session is to be rescored, no copy is made either.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("Ver32Rev7")));
}

// Ten sessions, numbered by index: 0 to 8 are three variants for each of three users, and 9 is the
// one without a score event. Start times are 1000 s apart, so ordering by IBIStartTime gives back
// the index. The tests count on these positions.
void TstUpgradeRevision::makeRevisionOne(const QString &path)
{
    QVERIFY(KyTest::makeDatabase(path, {QStringLiteral("create table RevisionTable (Revision "
                                                       "INTEGER)"),
                                        QStringLiteral("insert into RevisionTable values (1)")}));
    // The inner block ends the life of the table, the sessions and the handle before the
    // connection is removed by its name.
    const QString name = QStringLiteral("fixture sessions");
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        QVERIFY(database.open());
        PrimaryTable table(&database, nullptr);
        const UserId users[] = {UserId(QStringLiteral("11111111-1111-4111-8111-111111111111")),
                                UserId(QStringLiteral("22222222-2222-4222-8222-222222222222")),
                                UserId(QStringLiteral("33333333-3333-4333-8333-333333333333"))};
        // A valid five-minute session of the USB stick sensor, the index-th.
        auto place = [](Session &session, const UserId &user, int index) {
            session.userId = user;
            session.sessionId = SessionId::create();
            session.ibiStartTime = 1500000000 + index * 1000;
            session.ibiEndTime = session.ibiStartTime + 300;
            session.dateCreated = session.ibiStartTime;
            session.lastModified = session.ibiStartTime;
            session.deviceDescription.sensorType = 2;
            session.validStatus = 1;
        };
        int index = 0;
        for (const UserId &user : users) {
            for (int variant = 0; variant < 3; ++variant, ++index) {
                Session session(&database, &table);
                place(session, user, index);
                // The index starts at a multiple of 3 for each user, so the level goes with the
                // variant: 1, 2 and 3 for variants 0, 1 and 2.
                session.challengeLevel = 1 + index % 3;
                for (const Merivo::ibi_t &beat :
                     KyTest::breathingBeats(300, 950, 60 + 20 * index, 0.1)) {
                    // Stored beats keep whole milliseconds.
                    session.liveIbi
                        << Merivo::ibi_t(std::trunc(beat.ibi), beat.type, beat.artifact);
                }
                // What the rescoring gives, then the stored values around it:
                // 0 as rescored but the medium share 0.4 higher (a whole
                // number unchanged), 1 another achievement, 2 other shares.
                RescoreOneSession::rescore(&session);
                // The last variant jumps to the far end of the scale, 70 to 0 or 30 to 100, so it
                // differs from the rescored share whatever that is.
                if (variant == 0)
                    session.pctMedium += 0.4f;
                else if (variant == 1)
                    session.achievement += 5;
                else
                    session.pctHigh = session.pctHigh >= 50 ? 0 : 100;
                QVERIFY(!session.toDatabase(false, false, true, true).isNull());
            }
        }
        // Last, for the first user: one live beat gives no score event, so
        // the rescoring has nothing to put in place of the stored scores.
        Session unscored(&database, &table);
        // The index has reached 9 here, which gives the start time 1500009000 that unscoredRow
        // looks for.
        place(unscored, users[0], index);
        unscored.challengeLevel = 2;
        unscored.liveIbi = {Merivo::ibi_t(900, Merivo::ibi_t::kLive, 0)};
        unscored.sampledIbi = {Merivo::ibi_t(900, 1, 0), Merivo::ibi_t(910, 1, 0)};
        // The stored scores agree with each other: two events, one medium and one high, give 1 and
        // 3 as running score, 50 % each, and 17 / 2 = 8.5 as average.
        unscored.zoneScore = QByteArray("\x01\x02", 2);
        unscored.accumZoneScore = {1, 3};
        unscored.entrainmentParameter = {1.0f, 8.0f};
        unscored.achievement = 17;
        unscored.avgCoherence = 8.5f;
        unscored.pctMedium = 50;
        unscored.pctHigh = 50;
        QVERIFY(!unscored.toDatabase(false, false, true, true).isNull());
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    // Two read-only users: the newer stored form and the older "R" text.
    QVariantMap tokens;
    // The older form marks a read-only user by an R at the end of the token. The calls below give
    // the same state to the third user as a flag, and leave the first one writable.
    tokens.insert(QStringLiteral("22222222-2222-4222-8222-222222222222"), QStringLiteral("tokR"));
    m_prefs->set(PrefStrings::USER_TOKEN_MAP, tokens);
    ClientTable::updateCloudToken(UserId(QStringLiteral("33333333-3333-4333-8333-333333333333")),
                                  QStringLiteral("tok"), true);
    ClientTable::updateCloudToken(UserId(QStringLiteral("11111111-1111-4111-8111-111111111111")),
                                  QStringLiteral("tok"), false);
}

// Every column of the rows that match, quoted as SQL literals.
QString quotedRows(const QString &path, const QString &where)
{
    // quote() keeps the types apart and writes BLOBs in full, so equal text means equal rows.
    // LastModified is among the columns, so even a write that changed no score would show.
    QStringList columns;
    for (const QString &column : PrimaryTable::fieldStringList())
        columns << QStringLiteral("quote(%1)").arg(column);
    return KyTest::sqlite3(path, QStringLiteral("select %1 from Session where %2 order by "
                                                "IBIStartTime")
                                     .arg(columns.join(QStringLiteral(", ")), where));
}

// The read-only users' rows.
QString readOnlyRows(const QString &path)
{
    return quotedRows(path, QStringLiteral("UserUuid like '2222%' or UserUuid like '3333%'"));
}

// The session that rescores to no score event.
QString unscoredRow(const QString &path)
{
    return quotedRows(path, QStringLiteral("IBIStartTime = 1500009000"));
}

void TstUpgradeRevision::revisionOneRescores()
{
    const QString path = file(QStringLiteral("one.kydb"));
    makeRevisionOne(path);
    const QString rows = QStringLiteral("select UserUuid, hex(Achievement), hex(PctMedium), "
                                        "hex(PctHigh), hex(EntrainmentParameter), LastModified "
                                        "from Session order by IBIStartTime");
    // One line of text per session, which lets the loop below compare them by position.
    const QStringList before = KyTest::sqlite3(path, rows).split(QLatin1Char('\n'));
    // Taken before the host opens the file, so the copy is measured against the file as the
    // upgrade found it.
    const QByteArray fileBefore = KyTest::sha256(path);
    QCOMPARE(before.size(), 10);
    const QString readOnlyBefore = readOnlyRows(path);
    const QString unscoredBefore = unscoredRow(path);
    QVERIFY(!unscoredBefore.isEmpty());

    OpenedHost host(path);
    QVERIFY(host.database.isOpen());
    QPointer<UpgradeRevision> upgrade = new UpgradeRevision(&host, {32, 1});
    // The backup ran inside the construction, before any session changed.
    QCOMPARE(KyTest::sha256(path + QStringLiteral("Ver32Rev7")), fileBefore);
    QTRY_VERIFY_WITH_TIMEOUT(!upgrade, 30000);
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select Revision from RevisionTable")),
             QStringLiteral("8"));
    const QStringList after = KyTest::sqlite3(path, rows).split(QLatin1Char('\n'));
    QCOMPARE(after.size(), 10);
    // Rows 0 to 2 belong to the user who may be written and 3 to 8 to the read-only ones. Of the
    // first three, row 0 differs from its rescoring by 0.4 of a percent only and stays, so just
    // rows 1 and 2 change. Row 9 is checked on its own below.
    for (int i = 0; i < 9; ++i) {
        const bool readOnly = i >= 3;
        const bool changed = !readOnly && i % 3 != 0;
        QVERIFY2(
            (after.at(i) != before.at(i)) == changed,
            qPrintable(QStringLiteral("row %1: %2 -> %3").arg(i).arg(before.at(i), after.at(i))));
    }
    QCOMPARE(readOnlyRows(path), readOnlyBefore);
    QCOMPARE(unscoredRow(path), unscoredBefore);
    QCOMPARE(host.reloads, 1);
}

void TstUpgradeRevision::closedMidWalkResumes()
{
    const QString path = file(QStringLiteral("closed.kydb"));
    makeRevisionOne(path);
    OpenedHost host(path);
    QVERIFY(host.database.isOpen());
    // A plain pointer this time: the test ends the upgrade itself and does not wait for it to
    // finish.
    auto *upgrade = new UpgradeRevision(&host, {32, 1});
    // The window closes before the walk has ended.
    upgrade->abandon();
    delete upgrade;
    // The revision is what makes the next opening start the walk again, so it must not be raised
    // before the last session is done. The document is not reloaded either.
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select Revision from RevisionTable")),
             QStringLiteral("1"));
    QCOMPARE(host.reloads, 0);
}

void TstUpgradeRevision::failedBackupIsReported()
{
    const QString path = file(QStringLiteral("failed.kydb"));
    makeRevisionOne(path);
    const QString rows = QStringLiteral("select quote(Achievement), quote(PctMedium), "
                                        "quote(PctHigh), hex(EntrainmentParameter) from Session "
                                        "order by IBIStartTime");
    const QString before = KyTest::sqlite3(path, rows);
    // Must be in place before the upgrade is constructed, since the backup runs inside the
    // constructor.
    QVERIFY(blockTemporaryName(path));
    OpenedHost host(path);
    QVERIFY(host.database.isOpen());
    KyTest::DialogResponder responder;
    // The responder passes over the backup's own dialog, so that its Ok goes to the message about
    // the failure. It too has to be ready before the construction.
    responder.leaveAlone(QStringLiteral("Backup"));
    responder.answer(QMessageBox::Ok);
    {
        KyTest::MessageCapture log;
        QPointer<UpgradeRevision> upgrade = new UpgradeRevision(&host, {32, 1});
        QTRY_VERIFY_WITH_TIMEOUT(!upgrade, 30000);
        QCOMPARE(log.count(QStringLiteral("Error making backup for revision")), 1);
    }
    // The user hears why, once: the stored scores stay, and the revision is
    // recorded, so the next opening neither copies nor asks again.
    QCOMPARE(responder.seen().size(), 1);
    QVERIFY2(responder.seen().first().text.contains(path + QStringLiteral("Ver32Rev7.part: ")),
             qPrintable(responder.seen().first().text));
    QCOMPARE(KyTest::sqlite3(path, rows), before);
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select Revision from RevisionTable")),
             QStringLiteral("8"));
    QCOMPARE(std::get<0>(UpgradeDatabase::needsUpgrade(host.database)), UpgradeDatabase::NoUpgrade);
}

void TstUpgradeRevision::revisionTableWithoutRow()
{
    const QString path = file(QStringLiteral("norow.kydb"));
    // The table exists but is empty. An UPDATE would match no row here, so recording the revision
    // has to work without one, or each opening would upgrade again.
    QVERIFY(KyTest::makeDatabase(path, {QStringLiteral("create table RevisionTable (Revision "
                                                       "INTEGER)"),
                                        PrimaryTable::createTableStatement()}));
    OpenedHost host(path);
    QVERIFY(host.database.isOpen());
    const auto probe = UpgradeDatabase::needsUpgrade(host.database);
    QCOMPARE(std::get<0>(probe), UpgradeDatabase::RevisionUpgrade);
    // Uses the version and revision the probe reported, as there is no stored number the test
    // could name.
    QPointer<UpgradeRevision> upgrade =
        new UpgradeRevision(&host, {std::get<1>(probe), std::get<2>(probe)});
    QTRY_VERIFY(!upgrade);
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select Revision from RevisionTable")),
             QStringLiteral("8"));
    QCOMPARE(std::get<0>(UpgradeDatabase::needsUpgrade(host.database)), UpgradeDatabase::NoUpgrade);
}

void TstUpgradeRevision::passwordsBlankedBeforeTheCopy()
{
    const QString path = file(QStringLiteral("secret.kydb"));
    makeRevisionOne(path);
    // Password bytes as older versions stored them in the User table.
    QVERIFY(sqlite3Script(
        path, QStringLiteral("create table User (UserUuid TEXT, FirstName TEXT, Password TEXT);\n"
                             "insert into User values ('44444444-4444-4444-8444-444444444444', "
                             "'Ada', '73656372657431323334');\n")));
    {
        // Proves that the text is in the raw file beforehand; without this its absence from the
        // copy would say nothing.
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(raw.readAll().contains("73656372657431323334"));
    }
    OpenedHost host(path);
    QVERIFY(host.database.isOpen());
    QPointer<UpgradeRevision> upgrade = new UpgradeRevision(&host, {32, 1});
    QFile copy(path + QStringLiteral("Ver32Rev7"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    const QByteArray copied = copy.readAll();
    // An empty or broken copy would lack the text as well, so the header is checked first.
    QVERIFY(copied.startsWith("SQLite format 3"));
    // The raw bytes are searched instead of the table, because SQLite can leave old content in the
    // unused space of a page where no query shows it.
    QVERIFY(!copied.contains("73656372657431323334"));
    // The walk is left to end before the host goes out of scope, as the upgrade works through the
    // pointer it was given.
    QTRY_VERIFY_WITH_TIMEOUT(!upgrade, 30000);
}

void TstUpgradeRevision::interruptedWalksKeepOneBackup()
{
    // The rows an uninterrupted walk leaves, LastModified aside (the time of
    // the write).
    QStringList columns;
    for (const QString &column : PrimaryTable::fieldStringList()) {
        if (column != QLatin1String("LastModified"))
            columns << QStringLiteral("quote(%1)").arg(column);
    }
    const QString rows = QStringLiteral("select %1 from Session order by IBIStartTime")
                             .arg(columns.join(QStringLiteral(", ")));
    const QString straight = file(QStringLiteral("straight.kydb"));
    makeRevisionOne(straight);
    const QByteArray original = KyTest::sha256(straight);
    {
        OpenedHost host(straight);
        QPointer<UpgradeRevision> upgrade = new UpgradeRevision(&host, {32, 1});
        QTRY_VERIFY_WITH_TIMEOUT(!upgrade, 30000);
    }
    const QString expected = KyTest::sqlite3(straight, rows);

    const QString path = file(QStringLiteral("interrupted.kydb"));
    // Starts from the copy the straight run made, not from a second makeRevisionOne, which would
    // draw new session ids. Both runs thus begin with the same bytes, and their results can be
    // compared column by column.
    QVERIFY(QFile::copy(straight + QStringLiteral("Ver32Rev7"), path));
    QCOMPARE(KyTest::sha256(path), original);
    // Five openings whose windows close after 0 to 9 sessions of the walk,
    // one of them after a crash that left a temporary copy behind.
    const int stops[] = {3, 0, 7, 9, 5};
    for (int opening = 0; opening < 5; ++opening) {
        if (opening == 2) {
            // Closed at the end of this block, before the upgrade looks at the folder. The list
            // below then proves that the leftover is gone.
            QFile part(path + QStringLiteral("Ver32Rev7.part"));
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write("cut short");
        }
        // A new host for each opening. It closes its connection at the end of the turn, which
        // frees the name for the next one.
        OpenedHost host(path);
        auto *upgrade = new UpgradeRevision(&host, {32, 1});
        // The sessions are stepped through by direct calls instead of the event loop, so the walk
        // stops after exactly the number wanted.
        for (int turn = 0; turn < stops[opening]; ++turn)
            upgrade->upgradeOneSession();
        upgrade->abandon();
        delete upgrade;
        QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select Revision from RevisionTable")),
                 QStringLiteral("1"));
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("interrupted*")}, QDir::Files),
                 QStringList({QStringLiteral("interrupted.kydb"),
                              QStringLiteral("interrupted.kydbVer32Rev7")}));
        // The copy is the file as the first opening found it.
        QCOMPARE(KyTest::sha256(path + QStringLiteral("Ver32Rev7")), original);
    }
    {
        // The sixth opening is left to run to its end.
        OpenedHost host(path);
        QPointer<UpgradeRevision> upgrade = new UpgradeRevision(&host, {32, 1});
        QTRY_VERIFY_WITH_TIMEOUT(!upgrade, 30000);
    }
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select Revision from RevisionTable")),
             QStringLiteral("8"));
    // Sessions rescored in an earlier opening are met again here, so rescoring a second time must
    // give the same values as once.
    QCOMPARE(KyTest::sqlite3(path, rows), expected);
}

// The class with Q_OBJECT is declared in a source file and not in a header, so the code moc
// generates for it has to be included here, after the class.
QTEST_MAIN(TstUpgradeRevision)
#include "tst_upgraderevision.moc"
