// The program killed while it converts a legacy file or walks the sessions
// of an old revision: at each point taken from its own log, the database's
// name holds either the file as the check left it or a complete new one,
// and opening it again ends as an uninterrupted run does.

#include "legacyfixture.h"
#include "primarytable.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "testenvironment.h"
#include "upgradedatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace LegacyFixture;

class TstUpgradeKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killed_data();
    void killed();
    void interruptedWalks();

private:
    // Starts the program on the file; with a marker, kills it with SIGKILL as
    // soon as its log shows the marker. Without one it runs until the file
    // is converted (or, for a walk, until the walk is done) and is then
    // ended. True when the marker was seen (or without one, when the run
    // finished).
    bool run(const QString &path, const QString &marker, QString *log, bool walk = false);
    QString state(const QString &path) const;
    // The rows of a walked file against those before and after an
    // uninterrupted walk: every row is one or the other, and the revision
    // is raised only when every row is rescored.
    QString walkState(const QString &path) const;

    std::unique_ptr<KyTest::ScratchDir> m_dir;
    QString m_reference;
    QString m_walkSource;
    QString m_walked;
    QStringList m_walkBefore;
    QStringList m_walkAfter;
};

namespace {

QString script()
{
    QString rows = layout(6);
    for (int i = 1; i <= 3; ++i) {
        Client client;
        client.id = i;
        client.firstName = i == 1 ? QStringLiteral("Ann") : QStringLiteral("ANN");
        client.lastName = i == 3 ? QStringLiteral("LEE") : QStringLiteral("Lee");
        rows += insert(client);
    }
    for (int i = 0; i < 150; ++i) {
        Row row;
        row.client = 1 + i % 3;
        row.start += i * 1000;
        row.title = QStringLiteral("session %1").arg(i);
        rows += insert(row, 6);
    }
    rows += QStringLiteral("INSERT INTO TagsTable VALUES (5, 1000, 'a', 'b');\n");
    return QStringLiteral("BEGIN;\n") + rows + QStringLiteral("COMMIT;\n");
}

// What a finished conversion leaves under the name, as text.
const QString kRows = QStringLiteral(
    "select (select group_concat(FirstName || ' ' || LastName, ',') from (select * from User "
    "order by ClientRecID)), (select count(*) from Session), (select count(*) from Journal), "
    "(select group_concat(Content, ',') from (select Content from Journal order by Content)), "
    "(select Version from VersionTable), (select Revision from RevisionTable)");

// A session's scores, as the walk rewrites them.
const QString kWalkRows = QStringLiteral(
    "select SessionUuid, Achievement, PctMedium, PctHigh, AvgCoherence, hex(ZoneScore), "
    "hex(AccumZoneScore), hex(EntrainmentParameter) from Session order by SessionUuid");

// A converted file taken back to revision 1, with every session from the
// USB stick sensor and a score the rescoring must replace, and an old time
// of change, so that each write of the walk shows in it.
const QString kToRevisionOne =
    QStringLiteral("update RevisionTable set Revision = 1; update Session set SensorTypeCode = 2, "
                   "Achievement = -1, Pulse = coalesce(Pulse, x'0000'), LastModified = 1000;\n");

// Opens the file read-write once, as the program does: a journal the kill
// left behind is rolled back then, which a read-only opener cannot do.
bool reopen(const QString &path)
{
    return sqlite3Script(path, QStringLiteral("PRAGMA schema_version;\n"));
}

QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'));
}

// Every column of every session, in the order of their ids.
QList<QVariantList> sessionRows(const QString &path)
{
    QList<QVariantList> rows;
    const QString name = QStringLiteral("session rows");
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (database.open()) {
            QSqlQuery query(database);
            query.exec(QStringLiteral("select %1 from Session order by SessionUuid")
                           .arg(PrimaryTable::fieldStringList().join(QStringLiteral(", "))));
            while (query.next()) {
                QVariantList row;
                for (int i = 0; i < query.record().count(); ++i)
                    row << query.value(i);
                rows << row;
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The rows with LastModified, the time of the write, read as whether the
// walk wrote the session at all.
QList<QVariantList> stampedRows(const QString &path, const QList<QVariantList> &source)
{
    const int stamp = PrimaryTable::fieldStringList().indexOf(QStringLiteral("LastModified"));
    QList<QVariantList> rows = sessionRows(path);
    for (int i = 0; i < rows.size() && i < source.size(); ++i)
        rows[i][stamp] = rows.at(i).at(stamp) != source.at(i).at(stamp);
    return rows;
}

} // namespace

void TstUpgradeKill::initTestCase()
{
    m_dir = std::make_unique<KyTest::ScratchDir>();
    const QString path = m_dir->filePath(QStringLiteral("reference/Kyrona.kydb"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(sqlite3Script(path, script()));
    QString log;
    QVERIFY2(run(path, QString(), &log), qPrintable(log));
    m_reference = KyTest::sqlite3(path, kRows);
    QVERIFY(m_reference.startsWith(QStringLiteral("Ann Lee,ANN-1 Lee,ANN-2 LEE|")));

    m_walkSource = m_dir->filePath(QStringLiteral("walk/Kyrona.kydb"));
    QVERIFY(QDir().mkpath(QFileInfo(m_walkSource).path()));
    QVERIFY(QFile::copy(path, m_walkSource));
    QVERIFY(sqlite3Script(m_walkSource, kToRevisionOne));
    m_walkBefore = lines(KyTest::sqlite3(m_walkSource, kWalkRows));
    m_walked = m_dir->filePath(QStringLiteral("walked/Kyrona.kydb"));
    const QString &walked = m_walked;
    QVERIFY(QDir().mkpath(QFileInfo(walked).path()));
    QVERIFY(QFile::copy(m_walkSource, walked));
    log.clear();
    QVERIFY2(run(walked, QString(), &log, true), qPrintable(log.right(2000)));
    m_walkAfter = lines(KyTest::sqlite3(walked, kWalkRows));
    QCOMPARE(m_walkAfter.size(), 150);
    QCOMPARE(m_walkBefore.size(), m_walkAfter.size());
    for (int i = 0; i < m_walkAfter.size(); ++i)
        QVERIFY2(m_walkAfter.at(i) != m_walkBefore.at(i), qPrintable(m_walkAfter.at(i)));
    QCOMPARE(KyTest::sqlite3(walked, QStringLiteral("select Revision from RevisionTable")),
             QStringLiteral("8"));
}

bool TstUpgradeKill::run(const QString &path, const QString &marker, QString *log, bool walk)
{
    const QString home = QFileInfo(path).path() + QStringLiteral("/home");
    QDir().mkpath(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The steps, the progress and the renames are debug lines, shown only
    // at the highest level.
    env.insert(QStringLiteral("KYRONA_LOG_LEVEL"), QStringLiteral("3"));
    // "log:" markers are texts of the program's log, "file:" ones the file
    // a step creates beside the database.
    const bool logMarker = marker.startsWith(QLatin1String("log:"));
    const QString text = marker.mid(marker.indexOf(QLatin1Char(':')) + 1);
    const QString watched = QFileInfo(path).path() + QLatin1Char('/') + text;
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    bool seen = false;
    auto killNow = [&]() {
        seen = true;
        ::kill(pid_t(program.processId()), SIGKILL);
    };
    connect(&program, &QProcess::readyRead, this, [&]() {
        log->append(QString::fromUtf8(program.readAll()));
        if (!seen && logMarker && log->contains(text))
            killNow();
    });
    program.start(QStringLiteral(KY_PROGRAM), {path});
    if (!program.waitForStarted(30000))
        return false;
    bool finished = false;
    QElapsedTimer clock;
    clock.start();
    while (!seen && program.state() == QProcess::Running && clock.elapsed() < 60000) {
        QCoreApplication::processEvents();
        if (!marker.isEmpty() && !logMarker && QFileInfo::exists(watched)) {
            killNow();
            break;
        }
        // The last line of each run: the files alone would show an archive
        // left by an earlier, killed run as if this one had finished.
        if (log->contains(walk ? QLatin1String("Revision update done.")
                               : QLatin1String("Converted database installed as"))) {
            finished = true;
            break;
        }
        QThread::usleep(100);
    }
    if (!seen)
        program.terminate();
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished(10000);
    }
    log->append(QString::fromUtf8(program.readAll()));
    return marker.isEmpty() ? finished : seen;
}

QString TstUpgradeKill::state(const QString &path) const
{
    if (!reopen(path))
        return QStringLiteral("unopenable");
    if (KyTest::sqlite3(path, QStringLiteral("PRAGMA integrity_check")) != QLatin1String("ok"))
        return QStringLiteral("damaged");
    const QString tables = KyTest::sqlite3(
        path, QStringLiteral("select group_concat(name) from sqlite_master where type = 'table' "
                             "and name in ('Client', 'User')"));
    if (tables == QLatin1String("Client")) {
        return KyTest::sqlite3(path, QStringLiteral("select count(*) from Client")) ==
                           QLatin1String("3") &&
                       KyTest::sqlite3(path, QStringLiteral("select count(*) from PrimaryData")) ==
                           QLatin1String("150")
                   ? QStringLiteral("legacy")
                   : QStringLiteral("legacy changed");
    }
    if (tables == QLatin1String("User"))
        return KyTest::sqlite3(path, kRows) == m_reference ? QStringLiteral("converted")
                                                           : QStringLiteral("partly converted");
    return QStringLiteral("unknown: ") + tables;
}

QString TstUpgradeKill::walkState(const QString &path) const
{
    if (!reopen(path))
        return QStringLiteral("unopenable");
    if (KyTest::sqlite3(path, QStringLiteral("PRAGMA integrity_check")) != QLatin1String("ok"))
        return QStringLiteral("damaged");
    const QStringList rows = lines(KyTest::sqlite3(path, kWalkRows));
    if (rows.size() != m_walkAfter.size())
        return QStringLiteral("%1 sessions").arg(rows.size());
    int rescored = 0;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == m_walkAfter.at(i))
            ++rescored;
        else if (rows.at(i) != m_walkBefore.at(i))
            return QStringLiteral("changed row ") + rows.at(i);
    }
    const QString revision =
        KyTest::sqlite3(path, QStringLiteral("select Revision from RevisionTable"));
    if (revision == QLatin1String("8"))
        return rescored == rows.size() ? QStringLiteral("walked")
                                       : QStringLiteral("revision 8 with rows left");
    return revision == QLatin1String("1") ? QStringLiteral("revision 1")
                                          : QStringLiteral("revision ") + revision;
}

void TstUpgradeKill::killed_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<bool>("walk");
    auto conversion = [](const char *name, const char *marker) {
        QTest::newRow(name) << QString::fromLatin1(marker) << false;
    };
    conversion("ladder on the working copy", "file:Kyrona.new.work");
    conversion("ladder: tags", "log:Legacy conversion step: tags");
    conversion("ladder: ky2 columns", "log:Legacy conversion step: ky2 columns");
    conversion("ladder: PowerSpectrum", "log:Legacy conversion step: PowerSpectrum");
    conversion("users", "log:Create User record");
    conversion("sessions 10 %", "log:Legacy sessions converted: 10 %");
    conversion("sessions 50 %", "log:Legacy sessions converted: 50 %");
    conversion("sessions 90 %", "log:Legacy sessions converted: 90 %");
    conversion("new file begun", "file:Kyrona.new");
    // The new file keeps its journal in memory: the last line before its
    // version rows and its one commit.
    conversion("new file before its commit", "log:Legacy sessions converted: 150 of 150");
    conversion("archive linked", "file:Kyrona.Archive");
    conversion("original kept", "log:Original kept as");
    conversion("new file installed", "log:Converted database installed as");
    auto walk = [](const char *name, const char *marker) {
        QTest::newRow(name) << QString::fromLatin1(marker) << true;
    };
    walk("walk: backup begun", "log:Backup begun:");
    walk("walk: backup complete", "log:Backup complete:");
    walk("walk: rescoring announced", "log:Revision update requires rescoring");
    walk("walk: 10 %", "log:Revision update sessions visited: 10 %");
    walk("walk: 50 %", "log:Revision update sessions visited: 50 %");
    walk("walk: 90 %", "log:Revision update sessions visited: 90 %");
    walk("walk: done", "log:Revision update done.");
}

void TstUpgradeKill::killed()
{
    QFETCH(QString, marker);
    QFETCH(bool, walk);
    const QString folder = m_dir->filePath(QStringLiteral("run%1").arg(qHash(marker)));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Kyrona.kydb");
    QVERIFY(walk ? QFile::copy(m_walkSource, path) : sqlite3Script(path, script()));
    // The two states the name may hold: as the check left it, or complete.
    const QString before = walk ? QStringLiteral("revision 1") : QStringLiteral("legacy");
    const QString complete = walk ? QStringLiteral("walked") : QStringLiteral("converted");
    auto now = [&]() { return walk ? walkState(path) : state(path); };

    QString log;
    // Every marker shows in a run that is not interrupted.
    QVERIFY2(run(path, marker, &log, walk), qPrintable(QStringLiteral("never seen: ") + marker +
                                                       QLatin1Char('\n') + log.right(2000)));
    const QString after = now();
    qInfo("after the kill: %s", qPrintable(after));
    QVERIFY2(after == before || after == complete,
             qPrintable(after + QLatin1Char('\n') + log.right(2000)));
    // A backup under its own name is whole: the file as the walk found it.
    const QStringList copies = QDir(folder).entryList({QStringLiteral("Kyrona.kydbVer32Rev7*")});
    for (const QString &copy : copies) {
        if (copy.endsWith(QLatin1String(".part")))
            continue;
        const QString file = folder + QLatin1Char('/') + copy;
        QCOMPARE(KyTest::sqlite3(file, QStringLiteral("PRAGMA integrity_check")),
                 QStringLiteral("ok"));
        QCOMPARE(lines(KyTest::sqlite3(file, kWalkRows)), m_walkBefore);
    }
    if (after != complete) {
        QString again;
        QVERIFY2(run(path, QString(), &again, walk), qPrintable(again.right(2000)));
    }
    QCOMPARE(now(), complete);
}

void TstUpgradeKill::interruptedWalks()
{
    const QString folder = m_dir->filePath(QStringLiteral("interrupted"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Kyrona.kydb");
    QVERIFY(QFile::copy(m_walkSource, path));
    const QString backup = path + QStringLiteral("Ver32Rev7");
    const QList<QVariantList> source = sessionRows(m_walkSource);
    const QList<QVariantList> uninterrupted = stampedRows(m_walked, source);
    QCOMPARE(uninterrupted.size(), m_walkAfter.size());

    const quint32 seed = qEnvironmentVariableIsSet("KY_KILL_SEED")
                             ? quint32(qEnvironmentVariableIntValue("KY_KILL_SEED"))
                             : QRandomGenerator::global()->generate();
    qInfo("kill points drawn with KY_KILL_SEED=%u", seed);
    QRandomGenerator random(seed);
    const int total = m_walkAfter.size();
    QByteArray backupHash;
    auto onlyOneBackup = [&]() {
        return QDir(folder).entryList({QStringLiteral("Kyrona.kydbVer32Rev7*")}, QDir::Files) ==
               QStringList({QStringLiteral("Kyrona.kydbVer32Rev7")});
    };
    for (int opening = 1; opening <= 5; ++opening) {
        // Within the first half of the walk: the kill lands inside it however
        // late the signal follows the line.
        const int session = 1 + int(random.bounded(quint32(total / 2)));
        const QString marker =
            QStringLiteral("log:Revision update visits session %1 of %2").arg(session).arg(total);
        QString log;
        QVERIFY2(
            run(path, marker, &log, true),
            qPrintable(
                QStringLiteral("opening %1 never reached session %2\n").arg(opening).arg(session) +
                log.right(2000)));
        // How far the walk went before the kill took: the last session it named.
        const QString visits = QStringLiteral("Revision update visits session ");
        const int last = log.lastIndexOf(visits) + visits.size();
        qInfo("opening %d: killed from session %d, ended at session %d", opening, session,
              log.mid(last, log.indexOf(QLatin1Char(' '), last) - last).toInt());
        QVERIFY2(!log.contains(QLatin1String("Revision update done.")),
                 qPrintable(log.right(2000)));
        QVERIFY2(onlyOneBackup(), qPrintable(QDir(folder).entryList().join(QLatin1Char(' '))));
        // The first opening writes the copy; the others find it whole and keep it.
        QCOMPARE(log.contains(QLatin1String("Backup begun:")), opening == 1);
        if (opening == 1) {
            backupHash = KyTest::sha256(backup);
            QCOMPARE(KyTest::sqlite3(backup, QStringLiteral("PRAGMA integrity_check")),
                     QStringLiteral("ok"));
            QCOMPARE(lines(KyTest::sqlite3(backup, kWalkRows)), m_walkBefore);
        } else {
            QVERIFY(log.contains(QLatin1String("Backup kept:")));
        }
        QCOMPARE(KyTest::sha256(backup), backupHash);

        // The state the kill left, read from a copy: the next opening meets
        // the file, and any journal beside it, as the kill left them.
        const QString look = m_dir->filePath(QStringLiteral("look%1").arg(opening));
        QVERIFY(QDir().mkpath(look));
        for (const QString &name : QDir(folder).entryList({QStringLiteral("Kyrona.kydb*")})) {
            if (!name.startsWith(QLatin1String("Kyrona.kydbVer")))
                QVERIFY(
                    QFile::copy(folder + QLatin1Char('/') + name, look + QLatin1Char('/') + name));
        }
        QCOMPARE(walkState(look + QStringLiteral("/Kyrona.kydb")), QStringLiteral("revision 1"));
    }

    QString log;
    QVERIFY2(run(path, QString(), &log, true), qPrintable(log.right(2000)));
    QVERIFY(log.contains(QLatin1String("Backup kept:")));
    QVERIFY2(onlyOneBackup(), qPrintable(QDir(folder).entryList().join(QLatin1Char(' '))));
    QCOMPARE(KyTest::sha256(backup), backupHash);
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select Revision from RevisionTable")),
             QStringLiteral("8"));
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    const QList<QVariantList> rows = stampedRows(path, source);
    QCOMPARE(rows.size(), uninterrupted.size());
    const QStringList columns = PrimaryTable::fieldStringList();
    for (int i = 0; i < rows.size(); ++i) {
        for (int c = 0; c < columns.size(); ++c) {
            QVERIFY2(rows.at(i).at(c) == uninterrupted.at(i).at(c),
                     qPrintable(QStringLiteral("session %1, %2: %3, uninterrupted %4")
                                    .arg(i)
                                    .arg(columns.at(c), rows.at(i).at(c).toString(),
                                         uninterrupted.at(i).at(c).toString())));
        }
    }
}

QTEST_MAIN(TstUpgradeKill)
#include "tst_upgradekill.moc"
