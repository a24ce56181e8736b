// A sync pass killed with SIGKILL while sessions come down and while they go
// up: the database stays sound, every session on either side is whole and
// none is lost, and a pass in a fresh process then finishes and leaves both
// sides with the same sessions.

#include "cloudfixture.h"
#include "cloudserver.h"
#include "documentcontroller.h"
#include "httpstestserver.h"
#include "preferencesmodel.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "testenvironment.h"
#include "usersettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>

namespace {

// Three download batches (20, 20, 5) and a row of uploads, each request
// answered late so that a kill finds it in flight.
constexpr int kOnServer = 45;
constexpr int kHere = 8;
constexpr int kAnswerDelayMs = 400;
const QString kEmail = QStringLiteral("ada@x.org");
const QString kPassword = QStringLiteral("pw-ada");

// A session as one side holds it.
struct Held
{
    int beats = -1;
    qint64 lastModified = 0;
    bool operator==(const Held &other) const
    {
        return beats == other.beats && lastModified == other.lastModified;
    }
};
using Sessions = QMap<QString, Held>;

// The integrity check as the next program to open the file sees it: a
// connection that may write first rolls back what a killed writer left
// half done (a read-only one refuses the file until then).
QString integrity(const QString &path)
{
    const QString name = QStringLiteral("integrity-") + QUuid::createUuid().toString();
    QString result;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        if (database.open()) {
            QSqlQuery query(database);
            if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
                result = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

QString describe(const Sessions &sessions)
{
    QStringList out;
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
        out << QStringLiteral("%1:%2/%3").arg(it.key()).arg(it->beats).arg(it->lastModified);
    return out.join(QLatin1Char(' '));
}

// What is wrong with one side's sessions: one that is not whole (its beats
// or time are none of the known ones) or one gone that the side had
// `before`. Empty when nothing is.
QString faults(const Sessions &side, const Sessions &before, const Sessions &known)
{
    QStringList out;
    for (auto it = side.cbegin(); it != side.cend(); ++it) {
        if (!(known.value(it.key()) == it.value()))
            out << QStringLiteral("not whole %1:%2/%3")
                       .arg(it.key())
                       .arg(it->beats)
                       .arg(it->lastModified);
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!side.contains(it.key()))
            out << QStringLiteral("lost ") + it.key();
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

class TstSyncKill : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void killed_data();
    void killed();

private:
    struct Child
    {
        bool finished = false;
        QByteArray out;
        QByteArray err;
        int exitCode = -1;
        // What it printed and, last, its exit code and the end of its log.
        QByteArray report() const
        {
            return out + "exit " + QByteArray::number(exitCode) + '\n' + err;
        }
    };
    // Runs the child on the database; with `line` not empty kills it
    // `afterMs` after it has printed that line and, when `inFlight` > 0, the
    // service has that many requests of `route` (answered late) in hand.
    Child run(const KyTest::CloudServer &server, const QString &folder, const QString &userId,
              const QByteArray &line = QByteArray(), const QString &route = QString(),
              int inFlight = 0, int afterMs = 0);
    static Sessions inDatabase(const QString &database, const QString &userId);
    static Sessions onServer(const KyTest::CloudServer &server, const QString &userId);

    KyTest::ScratchDir m_dir;
    KyTest::TestCertificates m_certificates;
    QString m_authority;
    PreferencesModel m_prefs;
    int m_case = 0;
};

void TstSyncKill::initTestCase()
{
    QVERIFY2(m_certificates.isValid(), qPrintable(m_certificates.error()));
    m_authority = m_dir.filePath(QStringLiteral("authority.pem"));
    QFile pem(m_authority);
    QVERIFY(pem.open(QIODevice::WriteOnly));
    pem.write(m_certificates.ca().toPem());
    UserSettings::install(&m_prefs);
}

void TstSyncKill::cleanupTestCase()
{
    UserSettings::install(nullptr);
}

TstSyncKill::Child TstSyncKill::run(const KyTest::CloudServer &server, const QString &folder,
                                    const QString &userId, const QByteArray &line,
                                    const QString &route, int inFlight, int afterMs)
{
    Child result;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KYRONA_DATA_DIR"), folder + QStringLiteral("/data"));
    child.setProcessEnvironment(environment);
    // The service lives in this process: its event loop runs while the
    // child works.
    QObject::connect(&child, &QProcess::readyReadStandardOutput,
                     [&] { result.out += child.readAllStandardOutput(); });
    QObject::connect(&child, &QProcess::readyReadStandardError,
                     [&] { result.err = (result.err + child.readAllStandardError()).right(4000); });
    child.start(QStringLiteral(KY_SYNC_CHILD),
                {folder + QStringLiteral("/sync.kydb"), m_authority, userId, kPassword});
    if (!child.waitForStarted(10000))
        return result;
    auto running = [&child] { return child.state() == QProcess::Running; };
    if (!line.isEmpty()) {
        KyTest::waitUntil([&] { return result.out.contains('\n' + line + '\n') || !running(); },
                          120000);
        if (inFlight > 0)
            KyTest::waitUntil([&] { return server.count(route) >= inFlight || !running(); }, 10000);
        if (afterMs > 0) {
            QElapsedTimer clock;
            clock.start();
            KyTest::waitUntil([&] { return clock.elapsed() >= afterMs || !running(); },
                              afterMs + 1000);
        }
        // A child that has ended has no id left: kill(0) would hit this
        // whole process group.
        const qint64 pid = child.processId();
        if (running() && pid > 0)
            ::kill(pid_t(pid), SIGKILL);
    }
    KyTest::waitUntil([&] { return !running(); }, 180000);
    result.out += child.readAllStandardOutput();
    result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    result.finished = result.out.contains("done\n") && child.exitStatus() == QProcess::NormalExit &&
                      child.exitCode() == 0;
    return result;
}

Sessions TstSyncKill::inDatabase(const QString &database, const QString &userId)
{
    Sessions held;
    const QString rows = KyTest::sqlite3(
        database, QStringLiteral("SELECT SessionUuid, length(SampledIBI) / 2, LastModified FROM "
                                 "Session WHERE UserUuid = '%1' AND DeleteFlag IS NULL")
                      .arg(userId));
    for (const QString &row : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList columns = row.split(QLatin1Char('|'));
        held.insert(columns.value(0),
                    Held{columns.value(1).toInt(), columns.value(2).toLongLong()});
    }
    return held;
}

Sessions TstSyncKill::onServer(const KyTest::CloudServer &server, const QString &userId)
{
    Sessions held;
    for (const QString &id : server.sessionIds(userId)) {
        const QJsonObject record = server.session(id);
        held.insert(id, Held{record.value(QStringLiteral("SampledIBI")).toArray().size(),
                             qint64(record.value(QStringLiteral("LastModified")).toDouble())});
    }
    return held;
}

void TstSyncKill::killed_data()
{
    // The line the child prints before the kill, the requests of a route the
    // service must hold unanswered by then (0: none), and how long after
    // that the kill comes.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("inFlight");
    QTest::addColumn<int>("afterMs");
    const QString down = QStringLiteral("session/read");
    const QString up = QStringLiteral("session/write");
    // Sessions of a batch are stored one after another: the kills spread
    // over the first two batches catch one part way.
    for (const int afterMs : {0, 4, 12, 30})
        QTest::addRow("download, %d ms after the first stored", afterMs)
            << QByteArray("stored 1") << down << 0 << afterMs;
    QTest::newRow("download, second batch in flight") << QByteArray("stored 20") << down << 2 << 0;
    for (const int afterMs : {0, 7, 20})
        QTest::addRow("download, %d ms after the 23rd stored", afterMs)
            << QByteArray("stored 23") << down << 0 << afterMs;
    QTest::newRow("download, last batch in flight") << QByteArray("stored 40") << down << 3 << 0;
    QTest::newRow("upload, first in flight") << QByteArray("sent 1") << up << 1 << 0;
    QTest::newRow("upload, fifth in flight") << QByteArray("sent 5") << up << 5 << 0;
    QTest::newRow("upload, fifth in flight, later") << QByteArray("sent 5") << up << 5 << 200;
    QTest::newRow("upload, last in flight") << QByteArray("sent 8") << up << kHere << 0;
}

void TstSyncKill::killed()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, route);
    QFETCH(int, inFlight);
    QFETCH(int, afterMs);

    KyTest::CloudServer server(m_certificates);
    QVERIFY(server.start());
    const QString folder = m_dir.filePath(QStringLiteral("case-%1").arg(++m_case));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(server.installSites(folder + QStringLiteral("/data")));
    const QString userId = server.addAccount(kEmail, kPassword).id;
    const QString database = folder + QStringLiteral("/sync.kydb");

    // What each side holds before the pass: sessions of their own, each of
    // another length.
    {
        DocumentController controller(database, nullptr);
        QVERIFY(controller.isOpen());
        QVERIFY(CloudFixture::addUser(&controller, QStringLiteral("Ada"), kEmail, userId));
        for (int i = 0; i < kHere; ++i) {
            const SessionId id = CloudFixture::addLocalSession(
                &controller, UserId(userId), 1710000000 + 1000 * i, 60 + 7 * i, 1710000500 + i);
            QVERIFY(!id.isNull());
        }
    }
    const Sessions here = inDatabase(database, userId);
    QCOMPARE(here.size(), kHere);
    for (int i = 0; i < kOnServer; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        server.putSession(userId, KyTest::CloudServer::sessionRecord(id, 1720000000 + 1000 * i,
                                                                     50 + 3 * i, 1720000500 + i));
    }
    const Sessions there = onServer(server, userId);
    QCOMPARE(there.size(), kOnServer);
    Sessions all = here;
    for (auto it = there.cbegin(); it != there.cend(); ++it)
        all.insert(it.key(), it.value());

    server.setFault(QStringLiteral("session/read"), KyTest::CloudServer::Delay, kAnswerDelayMs);
    server.setFault(QStringLiteral("session/write"), KyTest::CloudServer::Delay, kAnswerDelayMs);
    const Child killed = run(server, folder, userId, line, route, inFlight, afterMs);
    QVERIFY2(killed.out.contains('\n' + line + '\n'), killed.report().constData());
    QVERIFY2(!killed.finished, "the pass ended before the kill");
    if (inFlight > 0)
        QVERIFY(server.count(route) >= inFlight);

    QCOMPARE(integrity(database), QStringLiteral("ok"));
    // Every session is whole where it is, and none is gone from where it
    // was.
    const Sessions local = inDatabase(database, userId);
    const Sessions remote = onServer(server, userId);
    QCOMPARE(faults(local, here, all), QString());
    QCOMPARE(faults(remote, there, all), QString());
    qInfo("killed with %d of %d sessions here and %d on the service", int(local.size()),
          int(all.size()), int(remote.size()));

    // A fresh process finishes the work.
    server.clearFaults();
    const Child again = run(server, folder, userId);
    QVERIFY2(again.finished, again.report().constData());
    QCOMPARE(integrity(database), QStringLiteral("ok"));
    QCOMPARE(describe(inDatabase(database, userId)), describe(all));
    QCOMPARE(describe(onServer(server, userId)), describe(all));
}

QTEST_MAIN(TstSyncKill)
#include "tst_synckill.moc"
