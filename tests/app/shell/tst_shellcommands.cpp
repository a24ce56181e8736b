/*
 * Starts one application window over small databases, runs its commands and checks what comes out.
 * Addresses meant for the desktop end up in a recorder, and message boxes are met by a responder
 * whose answers are queued before the command that raises the box. initTestCase() opens three
 * document windows which the cases share, so a case that changes a menu, a view mode or the set of
 * windows puts it back. QtTest runs the cases in the order of their declaration, and some depend
 * on it: aboutBox() needs an about box not yet built, and the case that quits must come last
 * because it destroys the application window.
 */
#include "dialogresponder.h"
#include "document.h"
#include "documentui.h"
#include "installcheck.h"
#include "kymenuaction.h"
#include "kyronaprivate.h"
#include "kyronaqt.h"
#include "kyronaui.h"
#include "makerlinks.h"
#include "nubo.h"
#include "preferences.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "progress.h"
#include "sensormanager.h"
#include "shellfixture.h"
#include "signalwait.h"
#include "supportmail.h"
#include "tcpxml.h"
#include "testenvironment.h"
#include "virtualsensorfixture.h"
#include "webfixture.h"
#include "webkitapp.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QUrlQuery>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

// Records every address handed to the desktop through the URL handlers.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // In order of arrival. taken() and cleanup() empty it.
    QList<QUrl> urls;
public slots:
    // Called by its name, given as "record" to setUrlHandler(), so it has to remain a slot of that
    // name taking one QUrl.
    void record(const QUrl &url) { urls.append(url); }
};

// A cloud client whose service answers.
class AvailableCloud : public Nubo
{
public:
    AvailableCloud(DocumentController *controller, QObject *parent)
        : Nubo(controller, parent)
    {
        // Set during construction, so the client counts as available from the moment the factory
        // hands it over, without a request to any service.
        setServerStatus(ServerAvailable);
    }
};

// The commands of the application window with real document windows
// offscreen: the shared menu options, preferences, help, the maker's pages,
// the support e-mail, the content library, the about box and quitting.
class TstShellCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void sharedOptionsAcrossThreeWindows();
    void preferencesRefused_data();
    void preferencesRefused();
    void preferencesDialog();
    void preferencesAdvanced();
    void progressLogInButton();
    void help_data();
    void help();
    void makerPages();
    void failingCommandsSayWhy_data();
    void failingCommandsSayWhy();
    void repairRefusedSaysWhy_data();
    void repairRefusedSaysWhy();
    void email_data();
    void email();
    void emailFallbackDialog();
    void libraryToggles();
    void librarySource_data();
    void librarySource();
    void cloudLibraryFallsBackToLocal();
    void aboutBox();
    void aboutLinks();
    void withoutWindowsThenQuit();

private:
    Document *openAndWait(const QString &path);
    QList<QUrl> taken();
    static QColor darkest(const QImage &image, const QRect &area);

    KyTest::ScratchDir m_dir;
    kyronaQt *m_app = nullptr;
    // Has no parent and is deleted by hand at the end of the last case.
    QWidget *m_keeper = nullptr;
    // The desktop services hold its address as the handler for four schemes, so it must outlive
    // every command that opens an address.
    UrlRecorder m_recorder;
    // Lives as long as the test object, so seen() grows from case to case. Cases therefore look at
    // its last entry or compare its size with the one before the command.
    KyTest::DialogResponder m_responder;
};

Document *TstShellCommands::openAndWait(const QString &path)
{
    return ShellFixture::openAndWait(m_app, path);
}

// Hands over the recorded addresses and forgets them, so each call returns just what was opened
// since the one before, and a second call in a row returns an empty list.
QList<QUrl> TstShellCommands::taken()
{
    const QList<QUrl> urls = m_recorder.urls;
    m_recorder.urls.clear();
    return urls;
}

// Finds the colour of a text: smoothed glyph edges blend towards the light background, so the
// darkest pixel is the nearest to the pen's colour. For example, #333333 has lightness 51 and wins
// over an edge pixel of #a8a8a8 with 168. An empty area returns white, and the area must lie
// inside the image.
QColor TstShellCommands::darkest(const QImage &image, const QRect &area)
{
    QColor best(Qt::white);
    // QRect's bottom() and right() are the last row and column inside the area, hence <= in both
    // loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.lightness() < best.lightness())
                best = c;
        }
    return best;
}

// The order matters: settings, databases and address handlers are all in place before the
// application window is built, because building it already opens the first document.
void TstShellCommands::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    m_keeper = new QWidget;
    m_keeper->show();
    {
        // The scope ends the life of this settings object before the application window exists.
        PreferencesModel settings;
        settings.set(PrefStrings::ENABLE_MULTIPLE_DATABASES, true);
        settings.set(PrefStrings::MAIN_WINDOW_SIZE, QSize(980, 690));
        // The library is the Library command's to open here, not the start's.
        settings.set(PrefStrings::CONTENT_AT_STARTUP, false);
        settings.sync();
    }
    QDir().mkpath(kyronaQt::defaultDatabasePath());
    QVERIFY(ShellFixture::databaseWithUser(kyronaQt::defaultDatabasePath() + "/Kyrona.kydb"));
    QVERIFY(ShellFixture::databaseWithUser(m_dir.filePath("two.kydb")));
    QVERIFY(ShellFixture::databaseWithUser(m_dir.filePath("three.kydb")));
    QVERIFY(ShellFixture::databaseWithUser(m_dir.filePath("cloud.kydb")));
    delete Tcpxml::getInstance(nullptr, false, 0);
    // Covers the schemes the commands use. An address of another scheme would go to the real
    // desktop.
    for (const char *scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_recorder, "record");

    // The preferences dialog is the test's own to drive.
    m_responder.leaveAlone(QStringLiteral("Preferences"));
    m_app = new kyronaQt(nullptr, Qt::WindowFlags());
    // A document is listed before it need be visible, so both are awaited before it is made the
    // active window.
    QVERIFY(KyTest::waitUntil(
        [&] { return m_app->documents().size() == 1 && m_app->documents().first()->isVisible(); }));
    QApplication::setActiveWindow(m_app->documents().first());
    QVERIFY(openAndWait(m_dir.filePath("two.kydb")));
    QVERIFY(openAndWait(m_dir.filePath("three.kydb")));
    // The default database plus the two opened here. Later cases rely on this number when they
    // compare lists of actions or wait for an extra window to go.
    QCOMPARE(m_app->documents().size(), 3);
}

// Runs after each case and each data row, also after a failed one.
void TstShellCommands::cleanup()
{
    // emailFallbackDialog() installs an opener that refers to its own local variables. If a check
    // fails there the function returns early, and without this reset the next address opened would
    // reach variables that no longer exist.
    MakerLinks::setOpener(nullptr);
    m_recorder.urls.clear();
    QCOMPARE(m_responder.unexpectedCount(), 0);
}

// Compares an option that is one action for all windows with options that each window has for
// itself, then adds a window without menus and values outside the table. Each change is undone,
// since the later cases use the same windows and menus.
void TstShellCommands::sharedOptionsAcrossThreeWindows()
{
    using App = ApplicationWindow;
    const KyronaMenu &shared = m_app->privatePart()->ui->kyronaMenu;
    const QList<QAction *> about = m_app->getMenuActions(App::About);
    QAction *sharedAbout = shared.actions.about;
    // One entry for each window, and all three are the same object.
    QCOMPARE(about, QList<QAction *>({sharedAbout, sharedAbout, sharedAbout}));
    for (Document *doc : m_app->documents()) {
        QCOMPARE(App::sharedAction(doc, App::About), static_cast<QAction *>(shared.actions.about));
        // Every window's application menu shows the one action.
        QVERIFY(doc->getUi()->kyronaMenu->menu->actions().contains(shared.actions.preferences));
    }
    // The action is shared, so the one change shows in every window. The text is put back two
    // lines below.
    m_app->setMenuText(App::About, QStringLiteral("About Something"), App::AllWindows);
    QCOMPARE(shared.actions.about->text(), QStringLiteral("About Something"));
    m_app->setMenuText(App::About, QStringLiteral("About Kyrona Pro"), App::AllWindows);

    // Scope 1 reaches every window, any other value the active one only.
    Document *active = m_app->activeDocument();
    QVERIFY(active);
    // The e-mail action exists once in each window, so exactly one of the three is disabled here.
    m_app->setMenuEnabled(App::Email, false, App::ActiveWindowOnly);
    for (Document *doc : m_app->documents())
        QCOMPARE(doc->getUi()->helpMenu->actions.email->isEnabled(), doc != active);
    // The answer is the active window's: it is false although the two other windows still have the
    // action enabled.
    QVERIFY(!m_app->menuEnabled(App::Email));
    // 7 is not a named scope and so means the active window. That is enough to undo the change
    // above, which touched no other window.
    m_app->setMenuEnabled(App::Email, true, App::AllMenuOptions(7));
    QVERIFY(m_app->menuEnabled(App::Email));
    m_app->setMenuEnabled(App::Help, false, App::AllWindows);
    for (Document *doc : m_app->documents())
        QVERIFY(!doc->getUi()->helpMenu->actions.help->isEnabled());
    m_app->setMenuEnabled(App::Help, true, App::AllWindows);
    QVERIFY(m_app->menuEnabled(App::Help));

    // A window whose file could not be opened has no menus: it counts with
    // a null action until it is gone, and changes pass it by.
    const QString folder = m_dir.filePath("folder.kydb");
    QVERIFY(QDir().mkpath(folder));
    m_responder.answer(QMessageBox::Ok);
    // A guarded pointer, because this window goes away by itself and the case waits below for that
    // to happen.
    QPointer<Document> unopened = m_app->openDatabase(folder);
    QVERIFY(unopened);
    QVERIFY(!unopened->getUi());
    const QList<QAction *> help = m_app->getMenuActions(App::Help);
    // Three windows with menus and the unopened one, whose entry is last and null.
    QCOMPARE(help.size(), 4);
    QCOMPARE(help.last(), nullptr);
    m_app->setMenuEnabled(App::Help, false, App::AllWindows);
    m_app->setMenuText(App::Help, QStringLiteral("Help!"), App::AllWindows);
    // Stops at 3 because the fourth entry is null. The calls above had to get past that entry
    // without touching it.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(!help.at(i)->isEnabled());
        QCOMPARE(help.at(i)->text(), QStringLiteral("Help!"));
    }
    m_app->setMenuEnabled(App::Help, true, App::AllWindows);
    m_app->setMenuText(App::Help, QStringLiteral("Help"), App::AllWindows);
    QTRY_VERIFY(unopened.isNull());
    QCOMPARE(m_app->documents().size(), 3);

    // Values outside the table have no action and change nothing.
    QCOMPARE(m_app->getMenuActions(App::MenuOptions(7)),
             QList<QAction *>({nullptr, nullptr, nullptr}));
    m_app->setMenuEnabled(App::MenuOptions(7), false, App::AllWindows);
    m_app->setMenuText(App::MenuOptions(12), QStringLiteral("x"), App::ActiveWindowOnly);
    // An option without an action counts as disabled.
    QVERIFY(!m_app->menuEnabled(App::MenuOptions(0)));
}

void TstShellCommands::preferencesRefused_data()
{
    QTest::addColumn<bool>("sensor");
    QTest::newRow("the virtual sensor runs") << true;
    QTest::newRow("a replay runs") << false;
}

// The two rows reach the refusal by different conditions: one really runs a sensor, the other just
// sets the view mode of the active document to a replay. Either must lead to the message and to no
// dialog at all.
void TstShellCommands::preferencesRefused()
{
    QFETCH(bool, sensor);
    Document *doc = m_app->activeDocument();
    QVERIFY(doc);
    SensorManager *manager = SensorManager::getInstance();
    // Declared outside the branch so that the virtual sensor stays plugged in until the end of the
    // case, after the manager has stopped.
    std::unique_ptr<KyTest::VirtualSensorPlug> plug;
    const Viewmode before = doc->viewmode;
    if (sensor) {
        plug = std::make_unique<KyTest::VirtualSensorPlug>();
        manager->start(Merivo::kChallengeLow, 99);
        // Starting takes time in the background; the manager has to be done with it before
        // isRunning() means anything.
        QVERIFY(KyTest::waitUntil([&] { return !manager->busy(); }, 20000));
        QVERIFY(manager->isRunning());
    } else {
        doc->viewmode =
            Viewmode(Viewmode::SessionView, Viewmode::ReplayingSessionView, SessionId());
    }
    m_responder.answer(QMessageBox::Ok);
    m_app->on_preferences_triggered();
    // The answer was used up during the command itself, so the box had already come and gone when
    // the command returned.
    QCOMPARE(m_responder.pendingAnswers(), 0);
    QCOMPARE(m_responder.seen().last().text,
             QStringLiteral("Cannot edit preferences while session is running or re-playing"));
    // Checked in the document's children as well as in the application's own pointer, so a dialog
    // that was created and then dropped from the pointer would be noticed too.
    QVERIFY(doc->findChildren<Preferences *>().isEmpty());
    QVERIFY(!m_app->privatePart()->preferencesDialog);
    if (sensor) {
        manager->doStopDevice(SensorManager::StopAndWait);
        // Waits for the real end, because a sensor still running would make the later preferences
        // cases meet the refusal.
        QVERIFY(KyTest::waitUntil([&] { return !manager->isRunning(); }, 20000));
    }
    doc->viewmode = before;
}

void TstShellCommands::preferencesDialog()
{
    Document *doc = m_app->activeDocument();
    m_app->on_preferences_triggered();
    const QList<Preferences *> dialogs = doc->findChildren<Preferences *>();
    QCOMPARE(dialogs.size(), 1);
    // Guarded, so the case can tell the moment of deletion: the pointer turns null by itself.
    QPointer<Preferences> dialog = dialogs.first();
    // The command came back with the dialog showing: it is shown, not run
    // in an event loop of its own (its form makes it application-modal).
    QVERIFY(dialog->isVisible());
    QCOMPARE(m_app->privatePart()->preferencesDialog.data(), dialog.data());
    dialog->done(QDialog::Accepted);
    QVERIFY(dialog); // deleted only once control is back in the event loop
    QTRY_VERIFY(dialog.isNull());
    // The application's pointer has to be null as well, or the next command would find a dialog
    // that is gone.
    QVERIFY(!m_app->privatePart()->preferencesDialog);
}

void TstShellCommands::preferencesAdvanced()
{
    m_app->preferencesAdvanced();
    QPointer<Preferences> dialog = m_app->privatePart()->preferencesDialog;
    QVERIFY(dialog);
    // The page changes only once the dialog is shown.
    auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    // Still the first page, although the command has returned. Pages are told apart by object
    // name, so moving a tab does not upset the test.
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("general"));
    QVERIFY(KyTest::waitUntil(
        [&] { return tabs->currentWidget()->objectName() == QLatin1String("advanced"); }));
    QVERIFY(dialog->isVisible());
    dialog->reject();
    QTRY_VERIFY(dialog.isNull());
}

// A cloud user who has not logged in here meets the log-in button on the
// progress page; it leads to the preferences' advanced page.
void TstShellCommands::progressLogInButton()
{
    const QString path = m_dir.filePath("login.kydb");
    QVERIFY(ShellFixture::databaseWithUser(path, UserId::CloudUser));
    // Replaces the maker of cloud clients while the window opens, and is taken back right after,
    // so that documents opened later get the normal client.
    Nubo::setFactory([](DocumentController *controller, QObject *parent) -> Nubo * {
        return new AvailableCloud(controller, parent);
    });
    QPointer<Document> doc = openAndWait(path);
    Nubo::setFactory(nullptr);
    QVERIFY(doc);
    // The new window must be the active one.
    QCOMPARE(m_app->activeDocument(), doc.data());
    doc->getUi()->viewMenu.actions.progress->trigger();
    Progress *page = doc->progress();
    QVERIFY(page);
    // The button may appear some time after the page. If it does not, the failure shows the page's
    // status text instead of a bare false.
    QTRY_VERIFY2(page->logInButton()->isVisible(), qPrintable(page->statusLabel()->text()));
    QTest::mouseClick(page->logInButton(), Qt::LeftButton);
    // Read straight after the click, so the click itself must have created the dialog. Its page
    // still changes later, as in preferencesAdvanced().
    QPointer<Preferences> dialog = m_app->privatePart()->preferencesDialog;
    QVERIFY(dialog);
    auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    QTRY_COMPARE(tabs->currentWidget()->objectName(), QStringLiteral("advanced"));
    QVERIFY(dialog->isVisible());
    dialog->reject();
    QTRY_VERIFY(dialog.isNull());
    doc->close();
    QTRY_VERIFY(doc.isNull());
    // Closing the extra window leaves open which window is active. The first is chosen again
    // because later cases begin from activeDocument().
    QApplication::setActiveWindow(m_app->documents().first());
    QTRY_COMPARE(m_app->activeDocument(), m_app->documents().first());
}

void TstShellCommands::help_data()
{
    // The view travels as int and is cast back in help(), so the enumeration need not be
    // registered with Qt's meta types.
    QTest::addColumn<int>("view");
    QTest::addColumn<QString>("page");
    // The assessment view has a page of its own; the other three views share the index.
    QTest::newRow("assessment view") << int(Viewmode::AssessmentView) << "asmts.html";
    QTest::newRow("session view") << int(Viewmode::SessionView) << "index.html";
    QTest::newRow("progress view") << int(Viewmode::ProgressView) << "index.html";
    QTest::newRow("games view") << int(Viewmode::AppletView) << "index.html";
}

void TstShellCommands::help()
{
    QFETCH(int, view);
    QFETCH(QString, page);
    Document *doc = m_app->activeDocument();
    const Viewmode before = doc->viewmode;
    // Changes the value the command looks at without switching what the window shows.
    doc->viewmode.setWidget(Viewmode::Widget(view));
    m_app->on_help_triggered();
    // Put back before the first check, since a failing check returns at once and would leave the
    // wrong view to the cases after it.
    doc->viewmode = before;
    const QList<QUrl> urls = taken();
    QCOMPARE(urls.size(), 1);
    QVERIFY(urls.first().isLocalFile());
    // Compares the file name alone, because the folder of the help pages depends on where the
    // program is installed.
    QCOMPARE(QFileInfo(urls.first().toLocalFile()).fileName(), page);
}

void TstShellCommands::makerPages()
{
    m_app->on_supportOnline_triggered();
    // The comparison with a list of one also proves that the page was opened once.
    QCOMPARE(taken(), QList<QUrl>{QUrl(MakerLinks::supportSite())});
    m_app->on_moreFromMerivo_triggered();
    QCOMPARE(taken(), QList<QUrl>{QUrl(MakerLinks::productsPage())});
}

void TstShellCommands::failingCommandsSayWhy_data()
{
    // Object names of actions, looked up with findChild() in the active document. The row names
    // are just labels.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("says");
    QTest::newRow("Database Folder") << "databaseFolder"
                                     << "could not be shown: no file manager answered";
    QTest::newRow("Media Folder") << "mediaFolder"
                                  << "could not be shown: no file manager answered";
    QTest::newRow("Help") << "help"
                          << "Help could not be shown: no web browser answered";
    QTest::newRow("Support OnLine") << "supportOnline"
                                    << "could not be opened: no web browser answered";
    QTest::newRow("More From Merivo") << "moreFromMerivo"
                                      << "could not be opened: no web browser answered";
    QTest::newRow("Repair System Extension") << "repairextension"
                                             << "pkexec could not be started";
}

void TstShellCommands::failingCommandsSayWhy()
{
    QFETCH(QString, action);
    QFETCH(QString, says);
    // Nothing answers: no URL handlers, no browser or opener on the path,
    // and pkexec does not start.
    for (const char *scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    // An empty folder as the whole search path, so that no browser, file manager or opener can be
    // found by name.
    KyTest::ScratchDir emptyPath;
    KyTest::ScopedEnvironmentVariable path("PATH", emptyPath.path().toLocal8Bit());
    KyTest::ScopedEnvironmentVariable browser("BROWSER", QByteArray());
    // Stands in front of the real start of pkexec and reports that it did not start, so no
    // authorisation prompt can appear.
    InstallCheck::setStarter([](const QString &, const QStringList &) { return false; });
    // Runs on every way out, including the early return of a failed check, and gives the later
    // cases their recorder back. The two environment variables look after themselves in the same
    // way.
    const auto restore = qScopeGuard([this] {
        InstallCheck::setStarter(nullptr);
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_recorder, "record");
    });

    Document *doc = m_app->activeDocument();
    QVERIFY(doc);
    QAction *command = doc->findChild<QAction *>(action);
    QVERIFY(command);
    // The responder remembers the boxes of earlier cases, so the new one is recognised by the
    // growth from this number.
    const int before = m_responder.seen().size();
    m_responder.answer(QMessageBox::Ok);
    command->trigger();
    // A message may arrive after trigger() has returned, hence the wait instead of a direct
    // comparison.
    QVERIFY(KyTest::waitUntil([&] { return m_responder.seen().size() == before + 1; }, 5000));
    const QString text = m_responder.seen().last().text;
    QVERIFY2(text.contains(says), qPrintable(text));
    // Nothing may have reached the recorder; otherwise the handlers were still in place and the
    // message had another cause.
    QVERIFY(taken().isEmpty());
}

void TstShellCommands::repairRefusedSaysWhy_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    // 126 and 127 are pkexec's own results, for a dismissed prompt and for missing authorisation.
    // Any other code comes from the command it ran, such as 1 in the third row, and is quoted in
    // the message.
    QTest::newRow("refused") << 126 << "authorisation was refused or cancelled";
    QTest::newRow("not obtained") << 127 << "authorisation could not be obtained";
    QTest::newRow("install failed") << 1 << "the installation ended with code 1";
    // Success is silent; the empty text tells the case to expect no box.
    QTest::newRow("installed") << 0 << QString();
}

void TstShellCommands::repairRefusedSaysWhy()
{
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    // pkexec starts, and answers only by its exit code.
    KyTest::ScratchDir bin;
    QFile script(bin.path() + QStringLiteral("/pkexec"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // "$0" is the script's own path, so its arguments land in pkexec.args beside it. The
    // interpreter has an absolute path and echo is built into the shell, so the script works
    // although the search path holds nothing but this folder.
    script.write(
        QStringLiteral("#!/bin/sh\necho \"$@\" > \"$0.args\"\nexit %1\n").arg(exitCode).toUtf8());
    script.close();
    // Without the right to execute, the script would not start and the case would test the wrong
    // failure.
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner));
    KyTest::ScopedEnvironmentVariable path("PATH", bin.path().toLocal8Bit());

    Document *doc = m_app->activeDocument();
    QVERIFY(doc);
    QAction *command = doc->findChild<QAction *>(QStringLiteral("repairextension"));
    QVERIFY(command);
    const int before = m_responder.seen().size();
    // An answer is queued just when a box is due. One left over would be taken by the first box of
    // a later case.
    if (!says.isEmpty())
        m_responder.answer(QMessageBox::Ok);
    command->trigger();
    // The script ran with the install command.
    QVERIFY(KyTest::waitUntil([&] { return QFile::exists(script.fileName() + ".args"); }, 5000));
    // The process is gone once it has ended and been reported.
    QVERIFY(KyTest::waitUntil(
        [] { return !qApp->findChild<QProcess *>(QString(), Qt::FindDirectChildrenOnly); }, 5000));
    if (says.isEmpty()) {
        QCOMPARE(m_responder.seen().size(), before);
        return;
    }
    QVERIFY(KyTest::waitUntil([&] { return m_responder.seen().size() == before + 1; }, 5000));
    const QString text = m_responder.seen().last().text;
    QVERIFY2(text.contains(says), qPrintable(text));
    // Each failure also names the rules file concerned, whatever the exit code was.
    QVERIFY2(text.contains(QStringLiteral("/etc/udev/rules.d/70-kyrona-sensors.rules")),
             qPrintable(text));
}

void TstShellCommands::email_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("fileName");
    // Every row uses characters that mean something in an address: "&" and "=" divide the query,
    // "#" ends it, "+" is often read as a space. "Desk %41" would arrive as "Desk A" if it were
    // decoded once too often.
    QTest::newRow("ampersand") << "Desk & Co"
                               << "a&b.kydb";
    QTest::newRow("hash") << "Desk #2"
                          << "c#d.kydb";
    QTest::newRow("percent escape") << "Desk %41"
                                    << "e%41f.kydb";
    QTest::newRow("plus") << "Desk+1 2"
                          << "g+h.kydb";
    QTest::newRow("query text") << "x?subject=y&body=z"
                                << "p=q&r.kydb";
}

// Puts awkward text in the device description and in a file name, then takes the mail address
// apart again. Both must come back unchanged, which holds only if the body was escaped exactly
// once.
void TstShellCommands::email()
{
    QFETCH(QString, description);
    QFETCH(QString, fileName);
    // The listed folder's name starts with "-": it must be read as a folder.
    const QString folder = m_dir.filePath("-x");
    // The rows share this folder, so the file of the row before has to go first.
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    QFile file(folder + QLatin1Char('/') + fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    m_app->preferences()->set(PrefStrings::DATABASE_PATH, folder);
    m_app->preferences()->sync();
    DeviceDescription *device = m_app->getDeviceDescription();
    // A copy of the whole value. The pointer leads to the application's own description, which is
    // changed here and written back at the end.
    const DeviceDescription before = *device;
    device->devDescr = description;

    m_app->on_email_triggered();
    const QList<QUrl> urls = taken();
    QCOMPARE(urls.size(), 1);
    const QUrl mail = urls.first();
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    QCOMPARE(mail.path(), MakerLinks::supportEmail());
    const QUrlQuery query(mail);
    QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
             QStringLiteral("Kyrona Merivo Support"));
    const QString body = query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    // Everything in front of the listing, ending with the folder's name on a line of its own. It
    // is built from the changed description, so that text is compared as well.
    const QString start = QStringLiteral("Please enter your support question here:\n") +
                          QStringLiteral("\n\n--------------------\n") + device->toString(true) +
                          QStringLiteral("\nKyrona Databases:\n") + QStringLiteral("\n") + folder +
                          QStringLiteral("\n");
    QVERIFY2(body.startsWith(start), qPrintable(body));
    QVERIFY(body.contains(description));
    // What follows the known start is the output of the folder listing.
    const QString listing = body.mid(start.size());
    // The space in front and the line break behind make sure that the whole name is matched, not
    // part of a longer one.
    QVERIFY2(listing.contains(QStringLiteral(" ") + fileName + QStringLiteral("\n")),
             qPrintable(listing));
    QVERIFY(listing.startsWith(QStringLiteral("total")));
    // Subject and body, nothing more: an "&" that had not been escaped in the body would show up
    // as a further item.
    QCOMPARE(query.queryItems().size(), 2);
    *device = before;
    m_app->preferences()->set(PrefStrings::DATABASE_PATH, QVariant());
    m_app->preferences()->sync();
}

// The opener refuses the mail address, so the command falls back to a box with the text to copy.
// What the box shows is gathered in local variables while it is open and checked after the command
// is back, because a failed check inside the callback would leave just the callback.
void TstShellCommands::emailFallbackDialog()
{
    QList<QUrl> refused;
    MakerLinks::setOpener([&](const QUrl &url) {
        refused.append(url);
        return false;
    });
    QString shown;
    QString styleSheet;
    QRect labelGeometry;
    QSize dialogSize;
    Qt::TextFormat format = Qt::AutoText;
    Qt::TextInteractionFlags flags;
    QPointer<QWidget> parent;
    QString copied;
    bool buttonsBelow = false;
    bool closedByButton = false;
    // Runs while the command is waiting for the box, so the buttons can be clicked as a user
    // would.
    m_responder.answerWith([&](QDialog *dialog) {
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("emailText"));
        if (label) {
            shown = label->text();
            labelGeometry = label->geometry();
            format = label->textFormat();
            flags = label->textInteractionFlags();
        }
        styleSheet = dialog->styleSheet();
        dialogSize = dialog->size();
        parent = dialog->parentWidget();
        const QString dir = QStringLiteral(KY_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        dialog->grab().save(dir + QStringLiteral("/email-fallback.png"));
        // Copy puts the whole text on the clipboard; Close closes the box.
        QGuiApplication::clipboard()->clear();
        if (auto *copy = dialog->findChild<QPushButton *>(QStringLiteral("emailCopy")))
            QTest::mouseClick(copy, Qt::LeftButton);
        // The clipboard was cleared just before the click, so text found here was put there by the
        // button.
        copied = QGuiApplication::clipboard()->text();
        if (auto *close = dialog->findChild<QPushButton *>(QStringLiteral("emailClose"))) {
            // The button's corner is converted to the dialog's coordinates before it is compared
            // with the lower edge of the label.
            buttonsBelow = close->mapTo(dialog, QPoint(0, 0)).y() > labelGeometry.bottom();
            QTest::mouseClick(close, Qt::LeftButton);
        }
        closedByButton = !dialog->isVisible();
        // If the Close button fails, the box is closed here all the same; otherwise the command
        // would never return and the run would hang instead of reporting the failure.
        if (dialog->isVisible())
            dialog->reject();
    });
    m_app->on_email_triggered();
    QCOMPARE(m_responder.pendingAnswers(), 0);
    QCOMPARE(refused.size(), 1);
    // Takes the text after the fixed opening of the body from the very address that was refused,
    // so the box is held to the same report as the mail.
    const QString text = QUrlQuery(refused.first())
                             .queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded)
                             .mid(QString::fromLatin1(SupportMail::kBodyStart).size());
    const QString expected =
        QStringLiteral("Email doesn't appear to be configured on your system.\n        Please cut "
                       "and paste this information into an email window and send it to \n\t") +
        MakerLinks::supportEmail() + QStringLiteral("\n\n") + text;
    QCOMPARE(shown, expected);
    QCOMPARE(styleSheet, QStringLiteral("background: rgb(241,\t247,\t252)"));
    QCOMPARE(labelGeometry.topLeft(), QPoint(14, 14));
    // 28 is the margin of 14 on both sides: a label 400 wide needs a dialog 428 wide.
    QCOMPARE(dialogSize.width(), labelGeometry.width() + 28);
    // Strictly greater, since the buttons need room under the label besides the two margins.
    QVERIFY(dialogSize.height() > labelGeometry.height() + 28);
    QCOMPARE(copied, expected);
    QVERIFY(buttonsBelow);
    QVERIFY(closedByButton);
    QCOMPARE(format, Qt::PlainText);
    // The text can be selected with mouse and keyboard, and as plain text its special characters
    // are not read as markup.
    QVERIFY(flags & Qt::TextSelectableByMouse);
    QVERIFY(flags & Qt::TextSelectableByKeyboard);
    QCOMPARE(parent.data(), static_cast<QWidget *>(m_app));
}

void TstShellCommands::libraryToggles()
{
    // The document window's Library command opens the start page.
    m_app->activeDocument()->getUi()->viewMenu.actions.library->trigger();
    QPointer<WebKitApp> library = m_app->libraryWebWindow;
    QVERIFY(library);
    QVERIFY(library->isVisible());
    QVERIFY(library->isLibraryWindow());
    QCOMPARE(library->initialAddress(),
             QUrl(WebKitApp::libraryPath(true, QString()), QUrl::TolerantMode));
    // An empty page name on an open library hides the window and the same call shows it again. The
    // pointer stays the same throughout, so the page is kept and not loaded anew.
    m_app->on_library(QString());
    QCOMPARE(m_app->libraryWebWindow.data(), library.data());
    QVERIFY(!library->isVisible());
    m_app->on_library(QString());
    QCOMPARE(m_app->libraryWebWindow.data(), library.data());
    QVERIFY(library->isVisible());

    // Closing forgets the window at once and deletes it after its close.
    library->close();
    QVERIFY(!m_app->libraryWebWindow);
    // The member is already null while the object still exists, so a command given in between
    // would start a new window instead of using the closing one.
    QVERIFY(library);
    QTRY_VERIFY(library.isNull());
}

void TstShellCommands::librarySource_data()
{
    QTest::addColumn<bool>("localSetting");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");
    const QString local = WebKitApp::libraryPath(true, QString());
    // The setting asks for the service, but the active document has no available cloud, so the
    // local copy is opened all the same.
    QTest::newRow("service unavailable") << false << QString() << local;
    QTest::newRow("LocalLibrary set") << true << QString() << local;
    QTest::newRow("a page") << true << "games.html"
                            << WebKitApp::libraryPath(true, QStringLiteral("games.html"));
}

void TstShellCommands::librarySource()
{
    QFETCH(bool, localSetting);
    QFETCH(QString, page);
    QFETCH(QString, expected);
    m_app->preferences()->set(PrefStrings::LOCAL_LIBRARY, localSetting);
    m_app->on_library(page);
    QPointer<WebKitApp> library = m_app->libraryWebWindow;
    QVERIFY(library);
    QCOMPARE(library->initialAddress(), QUrl(expected, QUrl::TolerantMode));
    // Guards the table itself: libraryPath() supplied the expected value, so this makes sure that
    // it really is a local file.
    QVERIFY(expected.startsWith(QStringLiteral("file://")));
    library->close();
    // The window has to be gone before the next row, or that row would toggle it instead of
    // opening its own page.
    QTRY_VERIFY(library.isNull());
    m_app->preferences()->set(PrefStrings::LOCAL_LIBRARY, QVariant());
}

void TstShellCommands::cloudLibraryFallsBackToLocal()
{
    Nubo::setFactory([](DocumentController *controller, QObject *parent) -> Nubo * {
        return new AvailableCloud(controller, parent);
    });
    Document *doc = openAndWait(m_dir.filePath("cloud.kydb"));
    Nubo::setFactory(nullptr);
    QVERIFY(doc);
    QCOMPARE(m_app->activeDocument(), doc);
    // The precondition of the case: without an available service the local page would be chosen
    // from the start and no fallback would take place.
    QVERIFY(doc->getDocumentController()->cloud()->serverAvailable());
    KyTest::WebDataFolder data;
    // Points the library's site at a free port of this machine. Nothing listens there, so the
    // connection fails quickly and without leaving the computer.
    QVERIFY(data.setSite(QStringLiteral("Cloud/WebHost"),
                         QStringLiteral("http://127.0.0.1:%1").arg(ShellFixture::freePort())));

    m_app->on_library(QString());
    QPointer<WebKitApp> library = m_app->libraryWebWindow;
    QVERIFY(library);
    // The first address is still the remote one, which shows that the local page below comes from
    // the failed load.
    QCOMPARE(library->initialAddress(),
             QUrl(WebKitApp::libraryPath(false, QString()), QUrl::TolerantMode));
    QVERIFY(library->initialAddress().toString().endsWith(QStringLiteral("/library/index.html")));
    const QUrl local(WebKitApp::libraryPath(true, QString()), QUrl::TolerantMode);
    // requestedUrl() tells what the frame was last asked to load, so this waits for the switch and
    // not for the page to finish.
    QVERIFY(KyTest::waitUntil(
        [&] { return library->view()->page()->mainFrame()->requestedUrl() == local; }, 20000));

    // The window also tells the document that was active when it opened.
    library->close();
    QTRY_VERIFY(library.isNull());
    doc->close();
    // Back to the three windows that the remaining cases expect.
    QTRY_COMPARE(m_app->documents().size(), 3);
}

void TstShellCommands::aboutBox()
{
    kyronaPrivate *d = m_app->privatePart();
    // The box is built by the first command, so no case before this one may open it.
    QVERIFY(!d->aboutForm);
    m_app->on_about_triggered();
    Ui_about *form = d->aboutForm;
    QVERIFY(form);
    m_app->on_about_triggered();
    QCOMPARE(d->aboutForm, form); // built once
    QWidget *about = d->about;
    const auto child = [about](const char *name) {
        return about->findChild<QWidget *>(QString::fromLatin1(name));
    };
    // A missing label yields an empty text, which then fails the comparison instead of ending the
    // run with a null pointer.
    const auto text = [about](const char *name) {
        auto *label = about->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    };
    QWidget *title = child("title");
    QWidget *subtitle = child("label_2");
    QWidget *version = child("version");
    QVERIFY(title && subtitle && version);
    QCOMPARE(about->findChildren<QWidget *>(QStringLiteral("title")).size(), 1);
    QVERIFY(about->isVisible());
    QVERIFY(!about->parentWidget());
    QCOMPARE(about->maximumSize(), QSize(580, 300));
    // Asks for more than the maximum of 580 by 300 to show that the limit is kept.
    about->resize(900, 700);
    QVERIFY(about->width() <= 580 && about->height() <= 300);
    QCOMPARE(about->windowTitle(), QStringLiteral("About Kyrona"));
    QCOMPARE(text("title"), m_app->getProductName());
    QCOMPARE(text("title"), QStringLiteral("Kyrona Pro"));
    QCOMPARE(kyronaQt::getKyronaVersion(), QStringLiteral("3.6.1"));
    QCOMPARE(text("version"), QStringLiteral("Version: 3.6.1"));
    auto *icon = about->findChild<QLabel *>(QStringLiteral("label"));
    QVERIFY(icon && !icon->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(about->windowFlags() & Qt::WindowCloseButtonHint);

    // The texts' colours, step 3's over the form's own.
    QTest::qWait(50);
    const QImage image = about->grab().toImage();
    const QString dir = QStringLiteral(KY_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    QVERIFY(image.save(dir + QStringLiteral("/about-box.png")));
    // Gives a child's place in the coordinates of the image, cut to the image itself, so darkest()
    // never reads a pixel outside it.
    const auto area = [&](QWidget *w) {
        return QRect(w->mapTo(about, QPoint(0, 0)), w->size()) & image.rect();
    };
    QCOMPARE(darkest(image, area(title)).name(), QStringLiteral("#333333"));
    QCOMPARE(darkest(image, area(subtitle)).name(), QStringLiteral("#333333"));
    QCOMPARE(darkest(image, area(version)).name(), QStringLiteral("#a8a8a8"));
    // The icon sits left of the texts.
    QVERIFY(icon->geometry().right() < child("widget")->geometry().left());
    // Every text lies inside the window.
    for (const char *name : {"title", "label_2", "version", "label_6", "label_5", "label_4",
                             "salesInformation", "supportButton"}) {
        // Uses the uncut rectangle, so a text that reaches over the edge of the window is found.
        QWidget *w = child(name);
        QVERIFY2(w && image.rect().contains(QRect(w->mapTo(about, QPoint(0, 0)), w->size())), name);
    }

    // Ctrl+Alt+W closes it; it shows again on the next command.
    about->activateWindow();
    // The key combination needs an active window, so it is sent after the window system has
    // confirmed that.
    QVERIFY(QTest::qWaitForWindowActive(about));
    QTest::keyClick(about, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(!about->isVisible());
    m_app->on_about_triggered();
    QVERIFY(about->isVisible());
    // Closing merely hides the box; the same form serves again.
    QCOMPARE(d->aboutForm, form);
}

void TstShellCommands::aboutLinks()
{
    kyronaPrivate *d = m_app->privatePart();
    m_app->on_about_triggered();
    auto *sales = d->about->findChild<QPushButton *>(QStringLiteral("salesInformation"));
    auto *support = d->about->findChild<QPushButton *>(QStringLiteral("supportButton"));
    QVERIFY(sales && support);
    QCOMPARE(sales->text(), QStringLiteral("Products and Services"));
    QCOMPARE(support->text(), QStringLiteral("Kyrona Support"));
    QTest::mouseClick(sales, Qt::LeftButton);
    QCOMPARE(taken(), QList<QUrl>{QUrl(MakerLinks::productsPage())});
    QTest::mouseClick(support, Qt::LeftButton);
    QCOMPARE(taken(), QList<QUrl>{QUrl(MakerLinks::supportSite())});
    // The about command has run several times by now. One address for one click shows that the
    // button was not connected again each time.
    QTest::mouseClick(sales, Qt::LeftButton);
    QCOMPARE(taken().size(), 1);
    d->about->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(d->about));
    QTest::keyClick(d->about, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
    // Leaves the box closed for the last case.
    QVERIFY(!d->about->isVisible());
}

// Has to stay the last case. It first checks the commands without any document window, then quits
// for real, after which there is no application window to test.
void TstShellCommands::withoutWindowsThenQuit()
{
    using App = ApplicationWindow;
    m_app->on_library(QString());
    QPointer<WebKitApp> library = m_app->libraryWebWindow;
    QVERIFY(library);
    // Closing every window would quit; the test holds that back here.
    m_app->privatePart()->opening = 1;
    for (Document *doc : m_app->documents())
        doc->close();
    QTRY_VERIFY(m_app->documents().isEmpty());
    QVERIFY(library.isNull()); // the library goes with the last window

    QVERIFY(!m_app->menuEnabled(App::Preferences));
    QVERIFY(!m_app->menuEnabled(App::Help));
    // The list has one entry for each window, so it is empty now even for the shared action.
    QVERIFY(m_app->getMenuActions(App::About).isEmpty());
    // With no active window this has nothing to act on and must simply return.
    m_app->setMenuEnabled(App::Help, false, App::ActiveWindowOnly);
    m_app->on_preferences_triggered();
    // The preferences dialog belongs to a document window, so none is created.
    QVERIFY(!m_app->privatePart()->preferencesDialog);
    m_app->on_library(QString());
    library = m_app->libraryWebWindow;
    QVERIFY(library);
    // Without a document there is no cloud to ask, which leaves the local copy.
    QCOMPARE(library->initialAddress(),
             QUrl(WebKitApp::libraryPath(true, QString()), QUrl::TolerantMode));
    library->close();

    // Quit is the shut-down: the window's destruction ends the event loop
    // with status 0.
    m_app->privatePart()->opening = 0;
    // Guarded, to prove after the quit that the window was destroyed and not merely closed.
    QPointer<kyronaQt> app = m_app;
    QCOMPARE(ShellFixture::quitThroughQuit(m_app), 0);
    QVERIFY(app.isNull());
    // The object is gone, so the plain pointer must not be left behind.
    m_app = nullptr;
    // Deleted here, while the QApplication still exists, because no parent would do it.
    delete m_keeper;
}

QTEST_MAIN(TstShellCommands)
#include "tst_shellcommands.moc"
