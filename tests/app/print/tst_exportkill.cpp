// An export process killed at points spread over its run: the target keeps
// its old bytes or holds the whole new file (a stray temporary at most
// beside it), and the database is as it was.

#include "clienttable.h"
#include "documentcontroller.h"
#include "primarytable.h"
#include "session.h"
#include "sqlitefile.h"
#include "storedsessionfixture.h"
#include "testenvironment.h"
#include "usermodel.h"
#include "usersfixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

constexpr int kSessions = 300;
const QByteArray kOldBytes("the file as it was before the export\n");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The dialog appends the extension of the mode's format.
QString extension(int mode)
{
    return mode == 16 ? QStringLiteral("xml") : QStringLiteral("json");
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

class TstExportKill : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killed_data();
    void killed();

private:
    // Runs the export child into `target`; with `killAfterMs` >= 0 kills it
    // that long after its thread started. Returns the milliseconds from the
    // start of the thread to the end (or to the kill).
    qint64 run(int mode, const QString &target, qint64 killAfterMs, bool *finished);
    QString counts() const;

    KyTest::ScratchDir m_dir;
    QString m_database;
    QMap<int, QByteArray> m_complete;
    QMap<int, qint64> m_duration;
};

QString TstExportKill::counts() const
{
    return KyTest::sqlite3(m_database, QStringLiteral("select (select count(*) from Session), "
                                                      "(select count(*) from User), "
                                                      "(select sum(length(SampledIBI)) from "
                                                      "Session)"));
}

void TstExportKill::initTestCase()
{
    m_database = m_dir.filePath(QStringLiteral("kill.kydb"));
    {
        DocumentController controller(m_database, nullptr);
        QVERIFY(controller.isOpen());
        QVERIFY(controller.clientTable()->addUser(UsersFixture::record(
            QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("ada@x.org"))));
        QVERIFY(controller.clientTable()->fromDatabase());
        const UserId user = controller.userModel().userIdx2userId(0);
        QVERIFY(KyTest::storeSessions(controller.database(), user, kSessions));
    }
    // Uninterrupted runs give the file a killed run may leave, and the time
    // its points are spread over.
    for (const int mode : {16, 17}) {
        const QString target = m_dir.filePath(QStringLiteral("complete.") + extension(mode));
        bool finished = false;
        m_duration[mode] = run(mode, target, -1, &finished);
        QVERIFY(finished);
        m_complete[mode] = readAll(target);
        QVERIFY(m_complete[mode].size() > 1000000);
        QVERIFY(QFile::remove(target));
    }
}

qint64 TstExportKill::run(int mode, const QString &target, qint64 killAfterMs, bool *finished)
{
    *finished = false;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(KY_EXPORT_CHILD), {m_database, target, QString::number(mode)});
    if (!child.waitForStarted(10000))
        return -1;
    QByteArray out;
    while (!out.contains("started\n") && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
    }
    QElapsedTimer clock;
    clock.start();
    if (killAfterMs >= 0) {
        while (clock.elapsed() < killAfterMs && child.state() == QProcess::Running)
            child.waitForFinished(int(std::max<qint64>(1, killAfterMs - clock.elapsed())));
        // A child that has ended has no id left: kill(0) would hit this
        // whole process group.
        const qint64 pid = child.processId();
        if (child.state() == QProcess::Running && pid > 0)
            ::kill(pid_t(pid), SIGKILL);
    }
    child.waitForFinished(120000);
    out += child.readAllStandardOutput();
    *finished = out.contains("done\n") && child.exitStatus() == QProcess::NormalExit &&
                child.exitCode() == 0;
    return clock.elapsed();
}

void TstExportKill::killed_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("share");
    for (const double share : {0.0, 0.3, 0.7, 0.9, 0.97, 1.0}) {
        QTest::addRow("json at %.2f", share) << 17 << share;
        QTest::addRow("xml at %.2f", share) << 16 << share;
    }
}

void TstExportKill::killed()
{
    QFETCH(int, mode);
    QFETCH(double, share);
    const QString before = counts();
    QCOMPARE(before.section(QLatin1Char('|'), 0, 1), QStringLiteral("%1|1").arg(kSessions));
    const QString folder = m_dir.filePath(QStringLiteral("target-%1-%2").arg(mode).arg(share));
    QVERIFY(QDir().mkpath(folder));
    const QString name = QStringLiteral("kept.") + extension(mode);
    const QString target = folder + QLatin1Char('/') + name;
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(kOldBytes);
    }
    bool finished = false;
    run(mode, target, qint64(share * m_duration.value(mode)), &finished);

    const QByteArray now = readAll(target);
    const bool old = sha256(now) == sha256(kOldBytes);
    const bool whole = now == m_complete.value(mode);
    QVERIFY2(old || whole,
             qPrintable(QStringLiteral("%1 bytes, finished %2").arg(now.size()).arg(finished)));
    if (finished)
        QVERIFY(whole);
    const QStringList left =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY2(left.size() <= (whole ? 1 : 2), qPrintable(left.join(QLatin1Char(' '))));
    QVERIFY(left.contains(name));

    QCOMPARE(KyTest::sqlite3(m_database, QStringLiteral("PRAGMA integrity_check")),
             QStringLiteral("ok"));
    QCOMPARE(counts(), before);
}

QTEST_MAIN(TstExportKill)
#include "tst_exportkill.moc"
