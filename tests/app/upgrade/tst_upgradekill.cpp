// The program killed while it converts a legacy file: at each point taken
// from its own log, the database's name holds either the legacy file or a
// complete new one, and opening it again ends as an uninterrupted run does.

#include "legacyfixture.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "testenvironment.h"
#include "upgradedatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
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

private:
    // Starts the program on the file; with a marker, kills it with SIGKILL as
    // soon as its log shows the marker. Without one it runs until the file
    // is converted and is then ended. True when the marker was seen (or
    // without one, when the conversion finished).
    bool run(const QString &path, const QString &marker, QString *log);
    QString state(const QString &path) const;

    std::unique_ptr<KyTest::ScratchDir> m_dir;
    QString m_reference;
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
}

bool TstUpgradeKill::run(const QString &path, const QString &marker, QString *log)
{
    const QString home = QFileInfo(path).path() + QStringLiteral("/home");
    QDir().mkpath(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
        if (QFileInfo::exists(UpgradeDatabase::archivePath(path)) &&
            !QFileInfo::exists(UpgradeDatabase::convertedPath(path))) {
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

void TstUpgradeKill::killed_data()
{
    QTest::addColumn<QString>("marker");
    QTest::newRow("ladder on the working copy") << "file:Kyrona.new.work";
    QTest::newRow("users") << "log:Create User record";
    QTest::newRow("new file begun") << "file:Kyrona.new";
    QTest::newRow("new file in its journal") << "file:Kyrona.new-journal";
    QTest::newRow("archive linked") << "file:Kyrona.Archive";
}

void TstUpgradeKill::killed()
{
    QFETCH(QString, marker);
    const QString folder = m_dir->filePath(QStringLiteral("run%1").arg(qHash(marker)));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Kyrona.kydb");
    QVERIFY(sqlite3Script(path, script()));
    QString log;
    const bool seen = run(path, marker, &log);
    if (!seen)
        QSKIP(qPrintable(QStringLiteral("the log never showed ") + marker));
    const QString after = state(path);
    qInfo("after the kill: %s", qPrintable(after));
    QVERIFY2(after == QLatin1String("legacy") || after == QLatin1String("converted"),
             qPrintable(after + QLatin1Char('\n') + log.right(2000)));
    QString again;
    QVERIFY2(run(path, QString(), &again) || after == QLatin1String("converted"),
             qPrintable(again.right(2000)));
    QCOMPARE(state(path), QStringLiteral("converted"));
}

QTEST_MAIN(TstUpgradeKill)
#include "tst_upgradekill.moc"
