/*
 * Drives one application window, created in initTestCase(), through opening, creating and closing
 * databases. The test functions share that window, the settings and the recent list, and QtTest
 * runs them in the order of their declaration, so each is expected to leave just the first
 * document open. File panels are replaced by a function that records the request and returns
 * m_panelAnswer; dialogs are answered by a DialogResponder. Documents record themselves in the
 * recent list 500 ms after opening, which is why several tests wait before they compare. The
 * function that closes the last window destroys the application window, and the one after it
 * builds its own.
 */
#include "applicationwindow.h"
#include "dialogresponder.h"
#include "document.h"
#include "documentui.h"
#include "filepanels.h"
#include "infowindow.h"
#include "kylog.h"
#include "kymenuaction.h"
#include "kyronaprivate.h"
#include "kyronaqt.h"
#include "kyronaui.h"
#include "kysound.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "sensormanager.h"
#include "shellfixture.h"
#include "signalwait.h"
#include "streamclient.h"
#include "tcpxml.h"
#include "testenvironment.h"
#include "usersettings.h"
#include "webkitapp.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QSettings>
#include <QtTest>

#include <memory>

// Opening databases through the application window with real document
// windows offscreen: one window per file, the recent list in every File
// menu and in the settings, New and Open Database, window placement, the
// multiple-databases switch, and the quit when the last window closes.
class TstOpenDatabase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void startupOpensTheDefaultDatabase();
    void onePathOneWindow_data();
    void onePathOneWindow();
    void recentEntriesInEveryFileMenu();
    void recentEntryOpensItsFile();
    void newDatabaseNames_data();
    void newDatabaseNames();
    void newDatabaseRefusals();
    void cancelledPanelsChangeNothing();
    void openDatabaseCommand();
    void newWindowsStepAside();
    void multipleDatabasesSwitch();
    void infoWindowFollowsItsBit();
    void activeDocumentFollowsDocumentWindowsOnly();
    void contentAtStartupStoredAtQuit_data();
    void contentAtStartupStoredAtQuit();
    void flashForceUpdatesAfter75ms();
    // Has to stay behind the tests that use m_app, which is gone once this one has run;
    // artifactErrorsReportedWhenAsked() does without it.
    void closingTheLastWindowQuits();
    void artifactErrorsReportedWhenAsked();

private:
    // Returns the document once the fixture has waited for it; openDatabase() is called directly
    // where the immediate effect is under test.
    Document *openAndWait(const QString &path);
    QString dbPath(const QString &name) const { return m_dir.filePath(name); }
    // Full path of a file in the default folder. The recent list shows such files by their bare
    // name and others by their full path.
    QString inDefault(const QString &name) const
    {
        return kyronaQt::defaultDatabasePath() + QLatin1Char('/') + name;
    }
    static QStringList texts(QMenu *menu);
    QStringList storedList();
    void closeAllBut(Document *keep);

    // Holds the databases outside the default folder, which therefore appear in the recent list
    // with their full path.
    KyTest::ScratchDir m_dir;
    kyronaQt *m_app = nullptr;
    // Deleted with the test object, before the application.
    std::unique_ptr<QWidget> m_keeper;
    // Port of the live-data server, chosen in initTestCase() and used again by the client in
    // closingTheLastWindowQuits().
    quint16 m_port = 0;
    // What the replaced file panel returns; empty stands for a cancelled panel, and cleanup()
    // resets it to that.
    QString m_panelAnswer;
    // The panels asked for during the current test, cleared after each row so that counts start at
    // 0.
    QList<FileDialogRequest> m_panelRequests;
};

QStringList TstOpenDatabase::texts(QMenu *menu)
{
    QStringList list;
    for (QAction *action : menu->actions())
        list << action->text();
    return list;
}

// Reads the list from the preferences and not from the menus. The two can differ: switching off
// multiple databases empties the menus and leaves the stored list.
QStringList TstOpenDatabase::storedList()
{
    QStringList list;
    for (const QVariant &entry :
         m_app->preferences()->getList(PrefStrings::PREFIX_DATABASE, PrefStrings::RECENT_DOCUMENTS))
        list << entry.toString();
    return list;
}

Document *TstOpenDatabase::openAndWait(const QString &path)
{
    return ShellFixture::openAndWait(m_app, path);
}

// Closes the other documents and then delivers their pending deletions. Without an event loop
// running, deleteLater() would otherwise take effect at some later wait, and the next test could
// still count the windows.
void TstOpenDatabase::closeAllBut(Document *keep)
{
    for (Document *doc : m_app->documents()) {
        if (doc != keep)
            doc->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TstOpenDatabase::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    m_keeper = std::make_unique<QWidget>(); // keeps the application from a last-window quit
    m_keeper->show();
    QDir().mkpath(kyronaQt::defaultDatabasePath());
    QVERIFY(ShellFixture::databaseWithUser(inDefault("Kyrona.kydb")));
    for (const char *name : {"a.kydb", "b.kydb", "c.kydb", "d.kydb", "e.kydb", "f.kydb"})
        QVERIFY(ShellFixture::databaseWithUser(dbPath(name)));
    QVERIFY(ShellFixture::databaseWithUser(inDefault("Clinic.kydb")));
    // This folder's name is the default folder's with a 2 appended. A bare comparison of the
    // beginning would take it for the default folder and shorten the entry wrongly.
    QVERIFY(ShellFixture::databaseWithUser(kyronaQt::defaultDatabasePath() + "2/a.kydb"));
    // x/b.kydb and xb.kydb differ by a slash alone; the pair shows that comparing paths must not
    // drop separators.
    QVERIFY(ShellFixture::databaseWithUser(m_dir.filePath("x/b.kydb")));
    QVERIFY(ShellFixture::databaseWithUser(m_dir.filePath("xb.kydb")));
    // The fixtures' controllers were written with the live-data server off:
    // on, theirs would take the default port, which another program of the
    // machine may hold. The application window makes its own on a free port.
    delete Tcpxml::getInstance(nullptr, false, 0);
    m_port = ShellFixture::freePort();
    {
        // Written and synced in a block of its own, before the application window is created, so
        // that the window starts with these values.
        PreferencesModel settings;
        settings.set(PrefStrings::ENABLE_MULTIPLE_DATABASES, true);
        settings.set(PrefStrings::ENABLE_TCP, true);
        settings.set(PrefStrings::TCP_PORT, int(m_port));
        settings.set(PrefStrings::MAIN_WINDOW_SIZE, QSize(980, 690));
        settings.sync();
    }

    // From here on no real file panel opens. The request is kept, so tests can check title, folder
    // and patterns.
    setFileDialogRunner([this](const FileDialogRequest &request) {
        m_panelRequests << request;
        return m_panelAnswer;
    });

    m_app = new kyronaQt(nullptr, Qt::WindowFlags());
    // The tests end the program themselves; only the last one lets the
    // window's destruction quit the event loop.
    QObject::disconnect(m_app, &QObject::destroyed, qApp, nullptr);
    // The first document comes up while events are processed, so creating the window is not
    // enough; the tests rely on exactly one visible document.
    QVERIFY(KyTest::waitUntil(
        [&] { return m_app->documents().size() == 1 && m_app->documents().first()->isVisible(); }));
}

void TstOpenDatabase::cleanup()
{
    m_panelAnswer.clear();
    m_panelRequests.clear();
}

void TstOpenDatabase::startupOpensTheDefaultDatabase()
{
    Document *doc = m_app->documents().first();
    QCOMPARE(doc->getDocumentController()->path(), inDefault("Kyrona.kydb"));
    QCOMPARE(m_app->activeDocument(), doc);
    // The application window itself stays hidden; the visible windows are those of the documents.
    QVERIFY(!m_app->isVisible());
    // The first window ran the first-document tasks.
    QVERIFY(!m_app->firstDocumentTasks);
    // Artifact errors are ignored unless "activateOnArtifact" is 2.
    QVERIFY(SensorManager::getInstance()->ignoredErrors().contains(107));
    // Windows reach the application's one settings store and sound player.
    QCOMPARE(UserSettings::store(), ApplicationWindow::instance()->preferences());
    KySound *sound = ApplicationWindow::instance()->getSound();
    QVERIFY(sound);
    QCOMPARE(sound->getPath(KySound::Type(0)), KySound::defaultPath(KySound::Type(0)));
    // 500 ms after opening, the window's database is the most recent entry.
    QVERIFY(KyTest::waitUntil([&] { return storedList() == QStringList{"Kyrona.kydb"}; }, 3000));
}

void TstOpenDatabase::onePathOneWindow_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    const QString root = m_dir.path();
    QTest::newRow("the same text") << root + "/x/b.kydb" << root + "/x/b.kydb" << true;
    QTest::newRow("a doubled slash") << root + "/x/b.kydb" << root + "//x//b.kydb" << true;
    QTest::newRow("a dot folder") << root + "/x/b.kydb" << root + "/x/./b.kydb" << true;
    QTest::newRow("a way up and back") << root + "/x/b.kydb" << root + "/x/../x/b.kydb" << true;
    QTest::newRow("slashes make two files") << root + "/x/b.kydb" << root + "/xb.kydb" << false;
    // A folder reached through a link is opened and listed as it was given.
    QDir().mkpath(root + "/x");
    // Makes root/link point to root/x, so both paths in the row below lead to the same file on
    // disk.
    QFile::link(root + "/x", root + "/link");
    QTest::newRow("a linked folder") << root + "/link/b.kydb" << root + "/x/b.kydb" << true;
}

void TstOpenDatabase::onePathOneWindow()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    const int before = m_app->documents().size();
    Document *a = openAndWait(first);
    QVERIFY(a);
    // Called without waiting: for an open file the existing document must be returned at once, and
    // the comparisons below read its effect immediately.
    Document *b = m_app->openDatabase(second);
    QVERIFY(b);
    QCOMPARE(b == a, same);
    // The second file has a window of its own here, which must have come up before it is counted
    // and closed.
    if (!same)
        openAndWait(second);
    // With the one document left by the test before, that makes 2 windows for the same file and 3
    // for different ones.
    QCOMPARE(m_app->documents().size(), before + (same ? 1 : 2));
    // The first spelling counts, tidied by cleanPath(). For the link row this remains
    // .../link/b.kydb, although the second call named the folder directly.
    QCOMPARE(a->getDocumentController()->path(), QDir::cleanPath(first));
    if (same) { // opening an open file records it at once, and once
        QCOMPARE(storedList().first(), QDir::cleanPath(first));
        int listed = 0;
        // Compares through comparablePath(), so the same file listed under another spelling would
        // be counted too and give 2.
        for (const QString &entry : storedList())
            listed += kyronaQt::comparablePath(entry) == kyronaQt::comparablePath(first) ? 1 : 0;
        QCOMPARE(listed, 1);
    }
    closeAllBut(m_app->documents().first());
}

void TstOpenDatabase::recentEntriesInEveryFileMenu()
{
    Document *first = m_app->documents().first();
    // With Clinic.kydb and the file in the second folder, seven databases are opened, more than
    // the list holds.
    for (const char *name : {"a.kydb", "b.kydb", "c.kydb", "d.kydb", "e.kydb"})
        openAndWait(dbPath(name));
    openAndWait(inDefault("Clinic.kydb"));
    openAndWait(kyronaQt::defaultDatabasePath() + "2/a.kydb");
    QTest::qWait(700); // the last window's recording comes 500 ms after it opened

    // Newest first and cut to five: a.kydb and b.kydb, opened first, have dropped out. Clinic.kydb
    // lies in the default folder and is shortened; the other a.kydb keeps its full path.
    const QStringList expected{kyronaQt::defaultDatabasePath() + "2/a.kydb", "Clinic.kydb",
                               dbPath("e.kydb"), dbPath("d.kydb"), dbPath("c.kydb")};
    QCOMPARE(storedList(), expected);
    const QList<FileMenu *> menus = m_app->getFileMenus();
    // One menu belongs to the application window and one to each document. With the first document
    // and seven more, that is 9.
    QCOMPARE(menus.size(), 1 + m_app->documents().size());
    for (FileMenu *menu : menus)
        QCOMPARE(texts(menu->actions.recentMenu), expected);

    // Reopening an entry moves it to the front without growing the list.
    m_app->openDatabase(dbPath("d.kydb"));
    // d.kydb moves from fourth place to the front and the others keep their order, so there are
    // still five entries.
    const QStringList moved{dbPath("d.kydb"), kyronaQt::defaultDatabasePath() + "2/a.kydb",
                            "Clinic.kydb", dbPath("e.kydb"), dbPath("c.kydb")};
    QCOMPARE(storedList(), moved);
    for (FileMenu *menu : m_app->getFileMenus())
        QCOMPARE(texts(menu->actions.recentMenu), moved);
    // Tests that take the first menu rely on it being the application window's own.
    QVERIFY(m_app->getFileMenus().first() == &m_app->privatePart()->ui->fileMenu);
    closeAllBut(first);
}

void TstOpenDatabase::recentEntryOpensItsFile()
{
    // The full path goes in and the bare name is shown, so triggering the entry has to put the
    // default folder back in front of it.
    m_app->privatePart()->setRecentDatabase(inDefault("Clinic.kydb"));
    QMenu *recent = m_app->getFileMenus().first()->actions.recentMenu;
    QAction *entry = recent->actions().value(0);
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("Clinic.kydb"));
    entry->trigger();
    QVERIFY(KyTest::waitUntil([&] {
        for (Document *doc : m_app->documents()) {
            if (doc->getDocumentController()->path() == inDefault("Clinic.kydb"))
                return doc->isVisible();
        }
        return false;
    }));
    // Empty texts are no entries and leave the stored list.
    m_app->privatePart()->setRecentDatabases({"", "Clinic.kydb", ""});
    QCOMPARE(texts(recent), QStringList{"Clinic.kydb"});
    m_app->privatePart()->setRecentDatabase(dbPath("a.kydb"));
    QCOMPARE(storedList(), (QStringList{dbPath("a.kydb"), "Clinic.kydb"}));
    closeAllBut(m_app->documents().first());
}

void TstOpenDatabase::newDatabaseNames_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("created");
    // The "XxXx" before the extension is removed from the created name, so NameXxXx.kydb becomes
    // Name.kydb.
    QTest::newRow("placeholder name") << dbPath("NameXxXx.kydb") << dbPath("Name.kydb");
    // A name without the extension gets .kydb appended; the next row shows that an existing one is
    // not doubled.
    QTest::newRow("no extension") << dbPath("notes") << dbPath("notes.kydb");
    QTest::newRow("extension kept") << dbPath("plain.kydb") << dbPath("plain.kydb");
}

void TstOpenDatabase::newDatabaseNames()
{
    QFETCH(QString, answer);
    QFETCH(QString, created);
    KyTest::DialogResponder responder;
    // A new database has no users yet: the window asks for one; the form
    // ends without a user, and the window says so and closes.
    responder.answerWith([](QDialog *form) { form->done(0); });
    responder.answer(QMessageBox::Ok);
    m_panelAnswer = answer;
    const int before = m_app->documents().size();
    m_app->on_newDatabase_triggered();
    QCOMPARE(m_panelRequests.size(), 1);
    QCOMPARE(m_panelRequests.first().title, QStringLiteral("New Database File"));
    QCOMPARE(m_panelRequests.first().folder, kyronaQt::defaultDatabasePath());
    QCOMPARE(m_panelRequests.first().patterns, QStringList{"*.kydb"});
    // Both dialogs come up from the new window while events run, so the test waits for the second
    // before it looks at the results.
    QVERIFY(KyTest::waitUntil([&] { return responder.seen().size() == 2; }));
    QCOMPARE(responder.seen().first().className, QStringLiteral("UserForm"));
    // The file and its entry in the recent list stay, although the window has closed for want of a
    // user.
    QVERIFY(QFileInfo::exists(created));
    QCOMPARE(storedList().first(), created);
    // Delivers the closed window's deletion, so that the number of documents is back where it was.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_app->documents().size(), before);
}

// Covers two separate refusals: the chosen file exists on disk, or a document with that path is
// open although its file is gone. Neither may change the recent list or open a window.
void TstOpenDatabase::newDatabaseRefusals()
{
    const QStringList listBefore = storedList();
    const int before = m_app->documents().size();
    {
        KyTest::DialogResponder responder;
        responder.answer(QMessageBox::Ok);
        m_panelAnswer = dbPath("b.kydb");
        m_app->on_newDatabase_triggered();
        QCOMPARE(responder.seen().size(), 1);
        QCOMPARE(responder.seen().first().text,
                 "Can't create. " + dbPath("b.kydb") + " already exists");
        QCOMPARE(responder.seen().first().windowTitle, QStringLiteral("New Database"));
    }
    QCOMPARE(m_app->documents().size(), before);
    QCOMPARE(storedList(), listBefore);

    // An open database whose file is not on disk (any more) keeps its name.
    const QString unsaved = dbPath("unsaved.kydb");
    QVERIFY(ShellFixture::databaseWithUser(unsaved));
    Document *doc = openAndWait(unsaved);
    QVERIFY(doc);
    // The window settles first: its user becomes the file's most recent one
    // and the file the most recent database; then the file goes.
    QTest::qWait(600);
    // With the file gone, a test for existence alone would allow the name; the open document has
    // to be what refuses it.
    QVERIFY(QFile::remove(unsaved));
    const QStringList listOpen = storedList();
    {
        KyTest::DialogResponder responder;
        responder.answer(QMessageBox::Ok);
        m_panelAnswer = unsaved;
        m_app->on_newDatabase_triggered();
        QCOMPARE(responder.seen().size(), 1);
        QCOMPARE(responder.seen().first().text,
                 QStringLiteral("This database open, can't make a new one with this name"));
    }
    // One more than at the start, namely the document opened above; the refused command has added
    // none.
    QCOMPARE(m_app->documents().size(), before + 1);
    QCOMPARE(storedList(), listOpen);
    closeAllBut(m_app->documents().first());
}

void TstOpenDatabase::cancelledPanelsChangeNothing()
{
    m_app->privatePart()->setRecentDatabase(dbPath("c.kydb"));
    const QStringList list = storedList();
    QMenu *recent = m_app->getFileMenus().first()->actions.recentMenu;
    const QStringList menu = texts(recent);
    // Writes out pending changes first, so that the bytes read next are the complete settings and
    // a later sync() has nothing old to add.
    m_app->preferences()->sync();
    QFile conf(m_app->preferences()->fileName());
    QVERIFY(conf.open(QIODevice::ReadOnly));
    const QByteArray confBefore = conf.readAll();
    conf.close();
    const int before = m_app->documents().size();

    // Empty, as from a cancelled panel. Both commands must ask for a panel, hence 2 requests, and
    // then do nothing.
    m_panelAnswer = QString();
    m_app->on_newDatabase_triggered();
    m_app->on_openDatabase_triggered();
    QCOMPARE(m_panelRequests.size(), 2);
    QTest::qWait(100);
    m_app->preferences()->sync();
    QVERIFY(conf.open(QIODevice::ReadOnly));
    // Compares the settings file byte for byte, so a cancelled command that rewrote any setting
    // would show here, even outside the recent list.
    QCOMPARE(conf.readAll(), confBefore);
    QCOMPARE(storedList(), list);
    QCOMPARE(texts(recent), menu);
    QCOMPARE(m_app->documents().size(), before);
}

void TstOpenDatabase::openDatabaseCommand()
{
    m_panelAnswer = dbPath("f.kydb");
    m_app->on_openDatabase_triggered();
    QCOMPARE(m_panelRequests.size(), 1);
    QCOMPARE(m_panelRequests.first().title, QStringLiteral("Database File"));
    QCOMPARE(m_panelRequests.first().folder, kyronaQt::defaultDatabasePath());
    // The count of 2 holds only if the test before left a single document; the new one is last in
    // the list.
    QCOMPARE(m_app->documents().size(), 2);
    QCOMPARE(m_app->documents().last()->getDocumentController()->path(), dbPath("f.kydb"));
    closeAllBut(m_app->documents().first());
}

void TstOpenDatabase::newWindowsStepAside()
{
    Document *first = m_app->documents().first();
    Document *second = openAndWait(dbPath("a.kydb"));
    Document *third = openAndWait(dbPath("b.kydb"));
    QVERIFY(second && third);
    // All three are put on the same spot by hand, so the result does not depend on where the
    // windows first appeared.
    first->move(100, 80);
    second->move(100, 80);
    m_app->noMacOverlap(second);
    third->move(100, 80);
    m_app->noMacOverlap(third);
    QCOMPARE(first->pos(), QPoint(100, 80));
    // Each collision moves a window 30 right and 30 down. The third finds (100, 80) and (130, 110)
    // taken and ends at (160, 140).
    QCOMPARE(second->pos(), QPoint(130, 110));
    QCOMPARE(third->pos(), QPoint(160, 140));
    // A window elsewhere stays where it is.
    third->move(500, 80);
    m_app->noMacOverlap(third);
    QCOMPARE(third->pos(), QPoint(500, 80));

    const QString dir = QStringLiteral(KY_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    QVERIFY(first->grab().save(dir + QStringLiteral("/shell-document-window.png")));
    closeAllBut(first);
}

void TstOpenDatabase::multipleDatabasesSwitch()
{
    openAndWait(dbPath("a.kydb"));
    // Lets the 500 ms recording pass, so the menus have an entry to lose and the stored list is
    // final before it is copied.
    QTest::qWait(600);
    QVERIFY(!texts(m_app->getFileMenus().first()->actions.recentMenu).isEmpty());
    const QStringList stored = storedList();

    // Calls the handler of the switch directly. Off must empty and disable the recent menus in the
    // application window and in the documents alike.
    m_app->onEnableMultipleDatabasesChanged(0);
    for (FileMenu *menu : m_app->getFileMenus()) {
        QVERIFY(!menu->actions.recentMenu->isEnabled());
        QVERIFY(menu->actions.recentMenu->actions().isEmpty());
    }
    // These commands would lead to a second database or to the closing of the only one, and are
    // checked in each document's own menu.
    for (Document *doc : m_app->documents()) {
        QVERIFY(!doc->getUi()->fileMenu->actions.newDatabase->isEnabled());
        QVERIFY(!doc->getUi()->fileMenu->actions.openDatabase->isEnabled());
        QVERIFY(!doc->menuEnabled(Document::MenuCloseDatabase));
        QVERIFY(!doc->menuEnabled(Document::MenuSaveAs));
    }
    QCOMPARE(storedList(), stored); // only the list in memory goes

    m_app->onEnableMultipleDatabasesChanged(1);
    for (FileMenu *menu : m_app->getFileMenus()) {
        QVERIFY(menu->actions.recentMenu->isEnabled());
        // Switching on again enables the menus without filling them from the stored list.
        QVERIFY(menu->actions.recentMenu->actions().isEmpty());
    }
    for (Document *doc : m_app->documents()) {
        QVERIFY(doc->getUi()->fileMenu->actions.newDatabase->isEnabled());
        QVERIFY(doc->menuEnabled(Document::MenuCloseDatabase));
        QVERIFY(doc->menuEnabled(Document::MenuSaveAs));
    }
    // The active window's database heads the list in memory again.
    QCOMPARE(m_app->privatePart()->recent.list().size(), 1);
    closeAllBut(m_app->documents().first());
}

void TstOpenDatabase::infoWindowFollowsItsBit()
{
    QtMessageHandler previous = qInstallMessageHandler(myMessageOutput);
    InfoWindow *info = m_app->privatePart()->infoWindow;
    setLoggingType(0x01);
    Ky::warn() << "not for the window";
    // With bit 0x04 clear, the message must not even create the window; the first line that passes
    // with the bit set does.
    QVERIFY(!info->window());
    setLoggingType(0x05);
    Ky::warn() << "for the window";
    qInstallMessageHandler(previous);
    QVERIFY(info->window());
    // Holds the second message alone, so the one refused before was not kept for later.
    QCOMPARE(info->text()->toPlainText(), QStringLiteral("for the window\n"));
    info->remove();
    // Removing the window clears its bit: 0x05 without 0x04 leaves 0x01.
    QCOMPARE(getLoggingType(), 1u);
}

void TstOpenDatabase::activeDocumentFollowsDocumentWindowsOnly()
{
    Document *first = m_app->documents().first();
    Document *second = openAndWait(dbPath("a.kydb"));
    QVERIFY(second);
    QCOMPARE(m_app->activeDocument(), second);
    QDialog dialog;
    dialog.show();
    // The window is activated by the test itself; the short wait lets the change be processed
    // before the active document is read.
    QApplication::setActiveWindow(&dialog);
    QTest::qWait(50);
    QCOMPARE(m_app->activeDocument(), second); // a dialog is no document window
    QApplication::setActiveWindow(first);
    QVERIFY(KyTest::waitUntil([&] { return m_app->activeDocument() == first; }));
    dialog.close();
    closeAllBut(first);
}

void TstOpenDatabase::contentAtStartupStoredAtQuit_data()
{
    QTest::addColumn<bool>("windowWasOpen");
    QTest::addColumn<int>("library"); // 0 none, 1 hidden, 2 visible
    QTest::addColumn<bool>("stored");
    QTest::newRow("library visible") << false << 2 << true;
    QTest::newRow("library hidden") << false << 1 << false;
    QTest::newRow("no library") << false << 0 << false;
    // The remembered state is enough: true is stored although no library window exists at quit.
    QTest::newRow("last window closed while the library showed") << true << 0 << true;
}

void TstOpenDatabase::contentAtStartupStoredAtQuit()
{
    QFETCH(bool, windowWasOpen);
    QFETCH(int, library);
    QFETCH(bool, stored);
    // Kept and put back at the end, because the application window is shared with the tests that
    // follow.
    const bool before = m_app->contentWindowWasOpen;
    m_app->contentWindowWasOpen = windowWasOpen;
    // Becomes null when the window is deleted, which is how the test sees that quitting removed
    // it. Without a library it is null from the start.
    QPointer<QWidget> window;
    if (library) {
        auto *libraryWindow = new WebKitApp(nullptr, QUrl(), false, false, true);
        libraryWindow->setVisible(library == 2);
        window = libraryWindow;
        m_app->libraryWebWindow = libraryWindow;
    }
    // Called directly, so the work done at quit can be checked while the program keeps running.
    m_app->privatePart()->onAboutToQuit();
    QSettings settings(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    QCOMPARE(settings.value(QStringLiteral("webkitContentAtStartup")).toBool(), stored);
    QVERIFY(window.isNull()); // the library window goes at quit
    QVERIFY(!m_app->libraryWebWindow);
    m_app->contentWindowWasOpen = before;
}

void TstOpenDatabase::flashForceUpdatesAfter75ms()
{
    // A reference, so the test starts and reads the very clock that flashForceUpdates() uses. A
    // valid clock means that an update is still waiting.
    QElapsedTimer &clock = m_app->pulseBatchClock();
    clock.start();
    m_app->flashForceUpdates();
    QVERIFY(clock.isValid()); // too early
    // 90 ms is past the limit of 75 ms, so the next call does the update and invalidates the
    // clock.
    QTest::qWait(90);
    m_app->flashForceUpdates();
    QVERIFY(!clock.isValid());
    m_app->flashForceUpdates(); // an invalid clock does nothing
    QVERIFY(!clock.isValid());
}

void TstOpenDatabase::closingTheLastWindowQuits()
{
    StreamClient client;
    // The client is connected before the close, so that it can receive the closing command with ID
    // 999.
    QVERIFY(client.connectTo(QHostAddress::LocalHost, m_port));
    // The info window goes with the last window while several databases
    // are not allowed; the stored mask keeps its bit.
    setLoggingType(0x05);
    m_app->privatePart()->infoWindow->showOrStart();
    // Tracks the info window, which must be deleted along with the last document.
    QPointer<QWidget> info = m_app->privatePart()->infoWindow->window();
    m_app->preferences()->set(PrefStrings::ENABLE_MULTIPLE_DATABASES, false);
    QCOMPARE(m_app->documents().size(), 1);

    QPointer<kyronaQt> app(m_app);
    // Restores the link that initTestCase() cut: here the destruction of the application window is
    // meant to end the event loop.
    connect(m_app, &QObject::destroyed, qApp, &QCoreApplication::quit);
    // Posted with a delay of 0 so that the close happens inside exec(); a quit requested before
    // the loop runs would have no effect on it.
    QTimer::singleShot(0, [this] { m_app->documents().first()->close(); });
    // Ends the loop after 10 seconds if no quit comes. The status 7 then fails the comparison with
    // 0 instead of leaving the test hanging.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(7); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(app.isNull());
    QVERIFY(info.isNull());
    // The bytes may still be on their way when the loop ends, so events are processed until the
    // command has arrived.
    QVERIFY(KyTest::waitUntil([&] { return client.received().contains("<CMD ID=\"999\""); }));
    QSettings stored(QStringLiteral("Merivo"), QStringLiteral("kyrona"));
    QCOMPARE(stored.value(QStringLiteral("webkitContentAtStartup")).toBool(), false);
    // 5 still contains bit 0x04, unlike after remove() in infoWindowFollowsItsBit(): closing with
    // the last document must not count as the user's switching it off.
    QCOMPARE(stored.value(QStringLiteral("logType")).toUInt(), 5u);
    // The object has been destroyed, so the pointer is cleared.
    m_app = nullptr;
}

void TstOpenDatabase::artifactErrorsReportedWhenAsked()
{
    // Comes before the second start, because the first application window had left 107 among the
    // ignored errors.
    SensorManager::getInstance()->clearErrors();
    {
        PreferencesModel settings;
        settings.set(PrefStrings::ACTIVATE_ON_ARTIFACT, 2);
        settings.sync();
    }
    KyTest::DialogResponder responder;
    auto *app = new kyronaQt(nullptr, Qt::WindowFlags());
    // Deleting this window must not quit the application, so the link to it is cut as in
    // initTestCase().
    QObject::disconnect(app, &QObject::destroyed, qApp, nullptr);
    // The counterpart of the check in startupOpensTheDefaultDatabase(): with the setting at 2,
    // error 107 is no longer ignored.
    QVERIFY(!SensorManager::getInstance()->ignoredErrors().contains(107));
    delete app;
    // Delivers deletions that the window has left pending, since no event loop follows to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QTEST_MAIN(TstOpenDatabase)
#include "tst_opendatabase.moc"
