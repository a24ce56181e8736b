#include "dialogresponder.h"
#include "document.h"
#include "documentcontroller.h"
#include "hrgraphcontainer.h"
#include "kyronaqt.h"
#include "kywidgets.h"
#include "primarytable.h"
#include "sensormanager.h"
#include "shellfixture.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "testenvironment.h"
#include "virtualsensorfixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// A database the user may read but not write, opened through the real
// application window: one message in words on opening, no recording into
// it, and the file left as it was. File permissions bind an ordinary
// account only: a run as root starts itself again as "nobody".
class TstReadOnlyDatabase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void opensForViewingOnly_data();
    void opensForViewingOnly();
    void failedSaveIsNotCalledTooShort();

private:
    KyTest::ScratchDir m_dir;
    ShellFixture::RunningApplication m_running;
    kyronaQt *m_app = nullptr;
};

void TstReadOnlyDatabase::initTestCase()
{
    QVERIFY(geteuid() != 0);
    QVERIFY(KyTest::isIsolatedHome());
    QVERIFY(m_running.start());
    m_app = m_running.app;
}

void TstReadOnlyDatabase::opensForViewingOnly_data()
{
    QTest::addColumn<bool>("folderToo");
    QTest::newRow("file of mode 0444") << false;
    QTest::newRow("folder of mode 0555") << true;
}

void TstReadOnlyDatabase::opensForViewingOnly()
{
    QFETCH(bool, folderToo);
    const QString folder = m_dir.filePath(folderToo ? "shelf" : "desk");
    const QString path = folder + "/kept.kydb";
    QVERIFY(ShellFixture::databaseWithUser(path));
    // The scratch folder is removed afterwards, whatever the outcome.
    const auto writable = qScopeGuard([&] {
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        ::chmod(QFile::encodeName(path).constData(), 0644);
    });
    if (folderToo)
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    else
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
    const QByteArray before = KyTest::sha256(path);
    QVERIFY(!before.isEmpty());
    const QStringList entriesBefore = QDir(folder).entryList(QDir::Files);

    KyTest::VirtualSensorPlug plug;
    Document *doc = nullptr;
    {
        KyTest::DialogResponder responder;
        responder.answer(QMessageBox::Ok);
        doc = ShellFixture::openAndWait(m_app, path);
        QVERIFY(doc);
        // The message may come just after the window.
        KyTest::waitUntil([&] { return !responder.seen().isEmpty(); }, 2000);
        QTest::qWait(300);
        QCOMPARE(responder.seen().size(), 1);
        const QString text = responder.seen().first().text;
        QVERIFY2(text.contains(path) && text.contains("read-only"), qPrintable(text));
        for (const char *raw : {"readonly database", "Unable to", "fetch row", "SQL"})
            QVERIFY2(!text.contains(raw, Qt::CaseInsensitive), qPrintable(text));
    }
    QVERIFY(doc->getDocumentController()->isReadOnly());

    // Run > HRV Session with a sensor plugged in: refused before any start.
    SensorManager *manager = SensorManager::getInstance();
    manager->setActiveWindow(doc);
    {
        KyTest::DialogResponder responder;
        responder.answer(QMessageBox::Ok);
        QAction *start = doc->findChild<QAction *>("startSession");
        QVERIFY(start);
        start->trigger();
        QVERIFY(KyTest::waitUntil([&] { return !responder.seen().isEmpty(); }, 5000));
        QTest::qWait(500);
        QCOMPARE(responder.seen().size(), 1);
        QVERIFY2(responder.seen().first().text.contains("read-only"),
                 qPrintable(responder.seen().first().text));
    }
    QVERIFY(!manager->isRunning());
    QVERIFY(!manager->getSemaphoreDatabaseLock());
    QVERIFY(!doc->getViewmode()->isRecording());
    for (const QString &line :
         {doc->hrGraph->messageLine()->text(), doc->hrGraph->infoLine()->text()})
        QVERIFY2(!line.contains("too short"), qPrintable(line));

    doc->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(KyTest::sha256(path), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files), entriesBefore);
}

void TstReadOnlyDatabase::failedSaveIsNotCalledTooShort()
{
    // A database that turns read-only while a session long enough to keep
    // is recorded: its save fails, and that is not a session too short.
    const QString folder = m_dir.filePath("bench");
    const QString path = folder + "/busy.kydb";
    QVERIFY(ShellFixture::databaseWithUser(path));
    const auto writable =
        qScopeGuard([&] { ::chmod(QFile::encodeName(folder).constData(), 0755); });
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    KyTest::DialogResponder responder;
    Document *doc = ShellFixture::openAndWait(m_app, path);
    QVERIFY(doc);
    QVERIFY(!doc->getDocumentController()->isReadOnly());
    SensorManager *manager = SensorManager::getInstance();
    manager->setActiveWindow(doc);
    doc->findChild<QAction *>("startSession")->trigger();
    PrimaryTable *table = doc->getDocumentController()->primaryTable();
    // 70 resampled beats: 35 s, more than the shortest session kept.
    QVERIFY(
        KyTest::waitUntil([&] { return table->currentSession().sampledIbi.size() >= 70; }, 90000));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    for (int i = 0; i < 4; ++i)
        responder.answer(QMessageBox::Ok);
    doc->findChild<QAction *>("stop")->trigger();
    QVERIFY(KyTest::waitUntil(
        [&] { return !manager->isRunning() && !manager->getSemaphoreDatabaseLock(); }, 30000));
    QTest::qWait(500);
    QCOMPARE(KyTest::sqlite3(path, "select count(*) from Session"), QStringLiteral("0"));
    for (const QString &line :
         {doc->hrGraph->messageLine()->text(), doc->hrGraph->infoLine()->text()})
        QVERIFY2(!line.contains("too short"), qPrintable(line));
    doc->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Tests run as root in some set-ups, where a file's mode binds nobody: the
// test then runs again as the account "nobody", in folders it owns.
static void startUnprivilegedIfRoot(int argc, char **argv)
{
    if (geteuid() != 0 || qEnvironmentVariableIsSet("KYTEST_UNPRIVILEGED"))
        return;
    const uid_t nobody = 65534;
    QStringList folders;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_RUNTIME_DIR", "TMPDIR"})
        folders << qEnvironmentVariable(name);
    folders << QFileInfo(qEnvironmentVariable("HOME")).absolutePath();
    for (const QString &folder : folders) {
        if (!folder.isEmpty() &&
            ::chown(QFile::encodeName(folder).constData(), nobody, nobody) != 0) {
            std::perror("chown");
            std::exit(1);
        }
    }
    qputenv("KYTEST_UNPRIVILEGED", "1");
    // The session bus and its keyring belong to root; the credential store
    // works in memory for this run.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::vector<char *> arguments = {
        const_cast<char *>("setpriv"), const_cast<char *>("--reuid=65534"),
        const_cast<char *>("--regid=65534"), const_cast<char *>("--clear-groups"),
        const_cast<char *>("--")};
    for (int i = 0; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    ::execv("/usr/bin/setpriv", arguments.data());
    std::perror("setpriv");
    std::exit(1);
}

int main(int argc, char **argv)
{
    startUnprivilegedIfRoot(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TstReadOnlyDatabase test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readonlydatabase.moc"
