/*
 * Compares the menus of the application window and of real document windows with literal lists:
 * entries, object names, shortcuts, and the numbers by which other code reaches an action.
 * RootWindow offers the slots the shared menus connect to, while the document tests open windows
 * through DocumentFixture. The two walks run a window's commands through walkMenus and judge the
 * faults, commands and shortcuts it returns. Before the document walk, answers for the expected
 * dialogs must be queued and DesktopStandIn must exist, because the commands run for real. The
 * remaining tests send keys, toggle full screen, and set menu states in one window or across two.
 */
#include "applicationwindow.h"
#include "document.h"
#include "documentfixture.h"
#include "documentui.h"
#include "kymenuaction.h"
#include "kyronaui.h"
#include "menuwalk.h"
#include "messagecapture.h"
#include "sensormanager.h"
#include "signalwait.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>
#include <QtTest>

namespace {

// The application window as far as its menus go: a window with a slot for
// each command of the application, File and Help menus.
class RootWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The bar is created without a parent and handed to ui. Members are initialised in the order
    // of their declaration, so bar has to stay declared before ui.
    RootWindow()
        : bar(new QMenuBar(nullptr))
        , ui(bar, this)
    {
        // Connects the three shared menus to this window, which is why it needs the slots below.
        connectCommonMenus(this, ui.kyronaMenu, ui.fileMenu, ui.helpMenu);
    }
    // The bar has no parent that would delete it, so the window does it here.
    ~RootWindow() override { delete bar; }

    QMenuBar *bar;
    KyronaUi ui;

public slots:
    // The slots are empty because the tests look at the connections and not at the effect. Their
    // names follow the object names of the actions, such as on_about_triggered for "about".
    void on_about_triggered() {}
    void on_preferences_triggered() {}
    void on_update_triggered() {}
    void on_newDatabase_triggered() {}
    void on_openDatabase_triggered() {}
    void on_quit_triggered() {}
    void on_help_triggered() {}
    void on_supportOnline_triggered() {}
    void on_moreFromMerivo_triggered() {}
    void on_email_triggered() {}
    void on_repairextension_triggered() {}
};

// A menu's entries as texts, separators as "-", submenus by their title.
QStringList entries(QMenu *menu)
{
    QStringList texts;
    // The separator is tested first, then the submenu. Plain commands are listed by object name,
    // so the expected lists stay the same when a visible text changes; a submenu appears under its
    // title, mnemonic included.
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-")
                  : action->menu()      ? action->menu()->title()
                                        : action->objectName());
    return texts;
}

// The texts keep their mnemonic marks, so "&File" and "File" count as different.
QStringList titles(QMenuBar *bar)
{
    QStringList texts;
    for (QAction *action : bar->actions())
        texts << action->text();
    return texts;
}

} // namespace

// Stands for the desktop's browser and file manager: the commands that
// hand an address on find someone to take it.
class DesktopStandIn : public QObject
{
    Q_OBJECT
public:
    // Qt calls the handler by its name, so take must remain a slot of that name accepting a QUrl.
    // While the object lives, openUrl for these three schemes ends here and starts no program.
    DesktopStandIn()
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "take");
    }
    // Qt keeps a pointer to the handler object, so the schemes must be released before it is gone.
    ~DesktopStandIn() override
    {
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> taken;
public slots:
    void take(const QUrl &address) { taken.append(address); }
};

// Private slots run in this order, those with a _data partner once for each row. Every document
// test opens its own windows through a fixture, so enabled states set in one don't reach the next.
class TestMenus : public QObject
{
    Q_OBJECT
private slots:
    void shortcutLogLines_data();
    void shortcutLogLines();
    void rootMenuBar();
    void rootMenuWalk();
    void documentMenuBar();
    void documentMenuWalk();
    void keysReachTheirCommands_data();
    void keysReachTheirCommands();
    void fullScreenPassesItsCheck();
    void menuOptionsByNumber();
    void sharedOptions();
};

// Each row gives the line expected in the log. The modifiers appear under their Mac names: Ctrl as
// command, Meta as control and Alt as option, while Shift stays Shift.
void TestMenus::shortcutLogLines_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("line");
    QTest::newRow("preferences") << "preferences"
                                 << "Ctrl+,"
                                 << R"(Menu  shortcut "preferences" "command+,")";
    QTest::newRow("every modifier") << "nubeta"
                                    << "Meta+Ctrl+Alt+H"
                                    << R"(Menu  shortcut "nubeta" "control+command+option+H")";
    // The leading "on_", the trailing "_triggered" and the remaining underscores all drop out of
    // the logged name, while the action keeps its full object name.
    QTest::newRow("underscores and slot words")
        << "on_compress_hrv_triggered"
        << "Ctrl+Shift+C"
        << R"(Menu  shortcut "compresshrv" "command+Shift+C")";
    // An action without keys logs nothing, and the empty line in this row tells the test so.
    QTest::newRow("no shortcut") << "about" << QString() << QString();
}

void TestMenus::shortcutLogLines()
{
    QFETCH(QString, objectName);
    QFETCH(QString, keys);
    QFETCH(QString, line);
    QMainWindow window;
    // The capture must be in place before the action is made, because the line is logged during
    // construction.
    KyTest::MessageCapture capture;
    // The window is the parent and deletes the action when the test ends. PortableText makes the
    // key names mean the same on every platform and in every language.
    auto *action =
        new KyMenuAction(&window, objectName, QAction::TextHeuristicRole, QStringLiteral("Text"),
                         QKeySequence(keys, QKeySequence::PortableText), false);
    QCOMPARE(action->parent(), &window);
    QCOMPARE(action->objectName(), objectName);
    QCOMPARE(action->shortcut(), QKeySequence(keys, QKeySequence::PortableText));
    if (line.isEmpty()) {
        QCOMPARE(capture.count(QStringLiteral("Menu  shortcut")), 0);
    } else {
        // Two counts are needed: one for the common beginning shows that a single line was logged,
        // the other that it is the expected one. The two blanks after "Menu" are part of the text.
        QCOMPARE(capture.count(QStringLiteral("Menu  shortcut")), 1);
        QCOMPARE(capture.count(line), 1);
    }
}

void TestMenus::rootMenuBar()
{
    RootWindow root;
    // RootWindow sets neither a name nor an icon itself, so these values show that building the
    // menus set up the window too.
    QCOMPARE(root.objectName(), QStringLiteral("kyronaQtClass"));
    QCOMPARE(root.bar->objectName(), QStringLiteral("menuBar"));
    QVERIFY(!root.windowIcon().isNull());
    QCOMPARE(titles(root.bar), QStringList({QStringLiteral("Kyrona Pro"), QStringLiteral("&File"),
                                            QStringLiteral("Help")}));
    QCOMPARE(entries(root.ui.kyronaMenu.menu),
             QStringList({"about", "-", "update", "preferences", "-", "quit"}));
    QCOMPARE(entries(root.ui.fileMenu.menu),
             QStringList({"newDatabase", "openDatabase", "Open &Recent", "quit"}));
    QCOMPARE(root.ui.fileMenu.actions.recentMenu->objectName(), QStringLiteral("menuOpen_Recent"));
    QCOMPARE(entries(root.ui.helpMenu.menu),
             QStringList({"help", "supportOnline", "moreFromMerivo", "email", "repairextension"}));
    // On macOS, Qt uses these roles to move an action into the application menu, so a wrong role
    // puts the command in the wrong place there.
    QCOMPARE(root.ui.kyronaMenu.actions.about->menuRole(), QAction::AboutRole);
    QCOMPARE(root.ui.kyronaMenu.actions.preferences->menuRole(), QAction::PreferencesRole);
    QCOMPARE(root.ui.fileMenu.actions.quit->menuRole(), QAction::QuitRole);
    // The parentless bar of the root window is never shown.
    QVERIFY(!root.bar->isVisible());
}

void TestMenus::rootMenuWalk()
{
    RootWindow root;
    const KyTest::MenuWalk walk = KyTest::walkMenus(&root);
    QVERIFY2(walk.faults.isEmpty(), qPrintable(walk.faults.join(QLatin1Char('\n'))));
    // The three menus list 4, 3 and 5 commands, twelve in all. "quit" stands in two of them and
    // counts once, which leaves 11.
    QCOMPARE(walk.commands.size(), 11);
    // The root window has no shortcut objects; those belong to the document windows.
    QVERIFY(walk.shortcuts.isEmpty());
}

// The lists fix the order of the entries as well as their presence, so adding, moving or renaming
// a command means changing them here. The shared application, File and Help commands appear in the
// document's own bar too.
void TestMenus::documentMenuBar()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    DocumentUi *ui = window->getUi();
    QCOMPARE(window->objectName(), QStringLiteral("documentClass"));
    QCOMPARE(ui->objectName(), QStringLiteral("DocumentUi"));
    // The window must use the bar that DocumentUi built, not one that QMainWindow creates when it
    // is first asked.
    QCOMPARE(window->menuBar(), ui->menuBar);
    QCOMPARE(ui->menuBar->objectName(), QStringLiteral("docMenuBar"));
    QVERIFY(ui->menuBar->isVisible());
    QCOMPARE(titles(ui->menuBar),
             QStringList({"&File", "Edit", "&User", "&View", "&Run", "Help", "Kyrona Pro"}));
    QCOMPARE(
        entries(ui->fileQMenu),
        QStringList({"newDatabase", "openDatabase", "Open &Recent", "quit", "-", "closeDatabase",
                     "saveAs", "-", "syncKyrona2", "-", "exportSessions", "-", "print"}));
    QCOMPARE(entries(ui->editMenu.menu),
             QStringList({"cut", "copy", "paste", "selectAll", "deleteSession"}));
    QCOMPARE(entries(ui->userMenu.menu),
             QStringList({"newUser", "&Select", "Delete User", "Edit"}));
    QCOMPARE(entries(ui->viewMenu.menu), QStringList({"inspector",
                                                      "annotations",
                                                      "breathPacer",
                                                      "-",
                                                      "progress",
                                                      "session",
                                                      "assessment",
                                                      "nubeta",
                                                      "journal",
                                                      "zidezuz",
                                                      "Games/Visualizers",
                                                      "-",
                                                      "hrvScale",
                                                      "hrvFullScreen",
                                                      "compressHRVTimeScale",
                                                      "library",
                                                      "-",
                                                      "databaseFolder",
                                                      "mediaFolder",
                                                      "-",
                                                      "Bottom &Left",
                                                      "Bottom &Right",
                                                      "-",
                                                      "resetLayout"}));
    QCOMPARE(entries(ui->runMenu.menu), QStringList({"startSession", "replay", "stop"}));
    QCOMPARE(ui->viewMenu.actions.games->objectName(), QStringLiteral("games"));
    // The submenu's own two entries are checked separately, because entries() shows a submenu by
    // its title alone.
    QCOMPARE(ui->viewMenu.actions.games->actions().size(), 2);
    QCOMPARE(ui->viewMenu.actions.games->actions().at(0)->text(), QStringLiteral("Central Window"));
    QCOMPARE(ui->viewMenu.actions.games->actions().at(1)->text(),
             QStringLiteral("Separate Window"));
    QCOMPARE(entries(ui->kyronaQMenu),
             QStringList({"about", "-", "update", "preferences", "-", "quit"}));
    QCOMPARE(ui->kyronaMenu->actions.about->text(), QStringLiteral("About Kyrona Pro"));

    // Reached by number only: in no menu of the bar.
    QAction *breathTime = ui->editMenu.actions.breathTimeForKy2;
    // findChildren also returns nested menus, so the action is looked for at every depth of the
    // bar.
    for (QMenu *menu : ui->menuBar->findChildren<QMenu *>())
        QVERIFY2(!menu->actions().contains(breathTime), qPrintable(menu->title()));
    QCOMPARE(window->MenuOptionToAction(Document::MenuBreathTimeForKy2), breathTime);

    // Only the full-screen switch is checkable.
    for (QAction *action : window->findChildren<KyMenuAction *>())
        QCOMPARE(action->isCheckable(), action->objectName() == QLatin1String("hrvFullScreen"));
}

void TestMenus::documentMenuWalk()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    // A QPointer turns null when its window is deleted, so the check after the walk can tell
    // whether a command destroyed the document.
    QPointer<Document> guard(window);

    // While another database holds the sensor, Close Database, Exit and
    // Ctrl+W are refused: the walk runs them without losing the window.
    // Replay is refused with the sensor's lock warning.
    DocumentController holder(fixture.databaseWithOneUser(QStringLiteral("other.kydb")), nullptr);
    SensorManager *sensor = SensorManager::getInstance();
    // The lock now belongs to a controller of another database. It is a local object of this test,
    // while the sensor manager lives on.
    sensor->setSemaphoreDatabaseLock(&holder);
    // Replay is refused with the same warning. User > New... shows the user
    // form and View > Show HRV Scale the scale tool, both closed here; the
    // developer keys for internal testing and future features each show
    // their box; File > Sync Kyrona 2... shows the transfer dialog, which
    // finds no handheld; Save As shows its file panel and Delete Session
    // asks first; File > Print... shows the print options and the
    // breath-cycle command its dialog, both cancelled here.
    // A dialog busy at the answer (the transfer dialog while it looks for the
    // handheld) refuses to close; it is asked again until it goes.
    for (int i = 0; i < 14; ++i) {
        // Each queued answer serves one dialog. The number queued must match the dialogs the walk
        // brings up: one too many stays pending and one too few leaves a dialog unexpected, and
        // both are checked below.
        fixture.responder.answerWith([](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            // Not every message box has an Ok button. One without it is rejected like any other
            // dialog, so a question is never answered with consent.
            if (box && box->button(QMessageBox::Ok)) {
                box->button(QMessageBox::Ok)->click();
                return;
            }
            KyTest::DialogResponder::rejectUntilClosed(dialog);
        });
    }
    // This window stays open during the walk and is closed by hand afterwards.
    fixture.responder.leaveAlone(QStringLiteral("Testsuite"));
    const DesktopStandIn desktop;
    // View > Zidezuz opens the mandala window, which stays open.
    fixture.responder.leaveAlone(QStringLiteral("NativeWidget"));
    const KyTest::MenuWalk walk = KyTest::walkMenus(window);
    // The lock is released before the first check. A failing check leaves the function at once,
    // and the sensor manager would then keep a pointer to the destroyed holder.
    sensor->setSemaphoreDatabaseLock(nullptr);
    // The window is recognised by its class name, so its header isn't needed here. It too is
    // closed before any check can end the test early.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->inherits("Testsuite"))
            top->close();

    QVERIFY2(walk.faults.isEmpty(), qPrintable(walk.faults.join(QLatin1Char('\n'))));
    QVERIFY(guard);
    // Together these two prove that the fourteen queued answers were exactly enough.
    QCOMPARE(fixture.responder.pendingAnswers(), 0);
    QCOMPARE(fixture.responder.unexpectedCount(), 0);
    // The document's own commands and the shared application, File and Help
    // commands, each once.
    QCOMPARE(walk.commands.size(), 44);
    // removeDuplicates changes the list it is called on and returns how many entries it removed,
    // so it works on a copy and must return 0.
    QCOMPARE(QStringList(walk.commands).removeDuplicates(), 0);

    struct Expected
    {
        const char *keys;
        const char *className;
    };
    // The shortcuts that belong to no menu item, in the order in which the walk finds them. The
    // comparison goes by index, so reordering their creation fails the test just as a changed key
    // does.
    const Expected expected[] = {
        {"Ctrl+T", "QShortcut"},           {"Ctrl+Meta+F", "KyShortcut"},
        {"Ctrl+1", "QShortcut"},           {"Ctrl+2", "QShortcut"},
        {"Ctrl+3", "QShortcut"},           {"Ctrl+0", "QShortcut"},
        {"Ctrl+Alt+Shift+T", "QShortcut"}, {"Ctrl+Shift+1", "KyShortcut"},
        {"Ctrl+Alt+Shift+F", "QShortcut"}, {"Ctrl+S", "QShortcut"},
        {"Ctrl+L", "KyShortcut"},          {"Ctrl+Alt+L", "KyShortcut"},
        {"Ctrl+Alt+Shift+J", "QShortcut"}, {"Ctrl+W", "KyShortcut"},
    };
    QCOMPARE(walk.shortcuts.size(), int(std::size(expected)));
    for (int i = 0; i < walk.shortcuts.size(); ++i) {
        const KyTest::MenuWalk::Shortcut &seen = walk.shortcuts.at(i);
        // The sizes were compared first, so the index stays inside the expected table.
        QCOMPARE(seen.key,
                 QKeySequence(QString::fromLatin1(expected[i].keys), QKeySequence::PortableText));
        QCOMPARE(seen.className, QByteArray(expected[i].className));
        QCOMPARE(seen.context, Qt::WindowShortcut);
        QCOMPARE(seen.typedConnections, 1);
    }
}

// Each row presses one key. Five name the menu command that has to answer; the empty name in the
// last row means that a shortcut object with that key must do so.
void TestMenus::keysReachTheirCommands_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The menu command the key triggers; empty: a hidden shortcut.
    QTest::addColumn<QString>("command");
    QTest::newRow("Ctrl+\\") << int(Qt::Key_Backslash) << int(Qt::ControlModifier)
                             << "deleteSession";
    QTest::newRow("Meta+Ctrl+H") << int(Qt::Key_H) << int(Qt::MetaModifier | Qt::ControlModifier)
                                 << "nubeta";
    QTest::newRow("Alt+Shift+A") << int(Qt::Key_A) << int(Qt::AltModifier | Qt::ShiftModifier)
                                 << "assessment";
    QTest::newRow("Ctrl+Shift+A") << int(Qt::Key_A) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                  << "annotations";
    QTest::newRow("Ctrl+M") << int(Qt::Key_M) << int(Qt::ControlModifier) << "zidezuz";
    QTest::newRow("Ctrl+L") << int(Qt::Key_L) << int(Qt::ControlModifier) << QString();
}

void TestMenus::keysReachTheirCommands()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, command);
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    // Menu items are enabled by the menu states; a disabled item's key does
    // nothing, which is not what this test looks at.
    window->activateWindow();
    // Shortcuts with window context fire only in the active window, so the key must not be sent
    // before activation has gone through.
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Menu states depend on what the window shows. Enabling everything also lets a second command
    // with the same key reveal itself.
    for (QAction *action : window->findChildren<KyMenuAction *>())
        action->setEnabled(true);
    // A key sequence holds key and modifiers combined in one number, so the two columns are joined
    // before they are compared with a shortcut's key.
    const QKeySequence sequence(int(key) | int(modifiers));
    QList<QSignalSpy *> spies;
    QSignalSpy *expected = nullptr;
    // Every action and every shortcut gets a spy, not just the expected one, so a key that also
    // sets off something else is noticed. The spies live on the heap because QSignalSpy can't be
    // copied into a list.
    for (KyMenuAction *action : window->findChildren<KyMenuAction *>()) {
        spies << new QSignalSpy(action, &QAction::triggered);
        if (action->objectName() == command)
            expected = spies.last();
    }
    for (QShortcut *shortcut : window->findChildren<QShortcut *>()) {
        spies << new QSignalSpy(shortcut, &QShortcut::activated);
        if (command.isEmpty() && shortcut->key() == sequence)
            expected = spies.last();
    }
    // Fails before the key is pressed if the row names a command or key the window doesn't have.
    QVERIFY(expected);
    QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The key runs its command once and no other.
    QCOMPARE(expected->count(), 1);
    int all = 0;
    for (QSignalSpy *spy : qAsConst(spies))
        all += spy->count();
    // The expected spy counted one and the total is one, so nothing else reacted. Had two share
    // the key, Qt would report it as ambiguous and neither would be triggered.
    QCOMPARE(all, 1);
    qDeleteAll(spies);
}

void TestMenus::fullScreenPassesItsCheck()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    QAction *fullScreen = window->MenuOptionToAction(Document::MenuHrvFullScreen);
    // This option leads to a submenu, so the action here is the submenu's own, and disabling it
    // shuts the whole submenu.
    QAction *bottomLeft = window->MenuOptionToAction(Document::MenuBottomLeft);
    QVERIFY(bottomLeft);
    fullScreen->setEnabled(true);
    QVERIFY(!fullScreen->isChecked());
    // The full-width graph takes the lower panes' menus away, and gives
    // them back.
    fullScreen->trigger();
    // The action is checkable, so each trigger flips its check before the command runs. The first
    // one must arrive as on and the second as off.
    QVERIFY(fullScreen->isChecked());
    QVERIFY(!bottomLeft->isEnabled());
    fullScreen->trigger();
    QVERIFY(!fullScreen->isChecked());
    QVERIFY(bottomLeft->isEnabled());
}

void TestMenus::menuOptionsByNumber()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    DocumentUi *ui = window->getUi();

    // Every number from 1 to 41 reaches an action; 32 and 33 the same one.
    QSet<QAction *> reached;
    // The numbers are walked as plain integers, so a gap in the mapping shows up with the number
    // that has no action.
    for (int option = 1; option <= 41; ++option) {
        QAction *action = window->MenuOptionToAction(Document::MenuOptions(option));
        QVERIFY2(action, qPrintable(QString::number(option)));
        reached.insert(action);
    }
    // 41 numbers reach 40 different actions because one pair shares its action. Any other pair
    // mapped together by mistake would lower the count.
    QCOMPARE(reached.size(), 40);
    QCOMPARE(window->MenuOptionToAction(Document::MenuSeparate),
             window->MenuOptionToAction(Document::MenuSeparateWindow));
    // For options that stand for a submenu, the answer is the menu's own action, so enabling and
    // texts work on them as on a command.
    QCOMPARE(window->MenuOptionToAction(Document::MenuGames),
             ui->viewMenu.actions.games->menuAction());
    QCOMPARE(window->MenuOptionToAction(Document::MenuUser), ui->userMenu.menu->menuAction());
    QCOMPARE(window->MenuOptionToAction(Document::MenuBottomLeft),
             ui->viewMenu.actions.bottomLeft->menuAction());
    QCOMPARE(window->MenuOptionToAction(Document::MenuDeleteSession),
             ui->editMenu.actions.deleteSession);

    // These lie just below and just above the valid range, and one is negative. An unknown number
    // gives no action and reads as disabled, and the two setters must do nothing with it.
    for (int option : {0, 42, -1}) {
        const auto none = Document::MenuOptions(option);
        QVERIFY(!window->MenuOptionToAction(none));
        QVERIFY(!window->menuEnabled(none));
        window->setMenuEnabled(none, true);
        window->setMenuText(none, QStringLiteral("ignored"));
    }

    // Set to false and then to true, so the result does not depend on the state the item had at
    // first. The action is read directly as well, to show that setter and getter reach the real
    // menu item.
    window->setMenuEnabled(Document::MenuPrint, false);
    QVERIFY(!window->menuEnabled(Document::MenuPrint));
    QVERIFY(!ui->docFileMenu.actions.print->isEnabled());
    window->setMenuEnabled(Document::MenuPrint, true);
    QVERIFY(window->menuEnabled(Document::MenuPrint));
    window->setMenuText(Document::MenuInspector, QStringLiteral("Hide Inspector"));
    QCOMPARE(ui->viewMenu.actions.inspector->text(), QStringLiteral("Hide Inspector"));

    // The mandala item also tells the application window.
    window->setMenuEnabled(Document::MenuZidezuz, false);
    // Both directions are checked, since the application window keeps a flag of its own that has
    // to follow the document's item.
    QVERIFY(!fixture.app.zidezuzAvailable);
    window->setMenuEnabled(Document::MenuZidezuz, true);
    QVERIFY(fixture.app.zidezuzAvailable);
}

void TestMenus::sharedOptions()
{
    DocumentFixture fixture;
    using App = ApplicationWindow;
    // With no document open there is no action to ask: the state reads as disabled and the list is
    // empty.
    QVERIFY(!fixture.app.menuEnabled(App::Preferences));
    QVERIFY(fixture.app.getMenuActions(App::Help).isEmpty());

    Document *first = fixture.open(fixture.databaseWithOneUser(QStringLiteral("one.kydb")));
    Document *second = fixture.open(fixture.databaseWithOneUser(QStringLiteral("two.kydb")));
    QVERIFY(first && second);

    // Each window answers with its own actions, 4 to 6 included.
    const QList<QAction *> about = fixture.app.getMenuActions(App::About);
    // One action comes from each open window, in the order in which the windows were opened.
    QCOMPARE(about.size(), 2);
    QCOMPARE(about.at(0), first->getUi()->kyronaMenu->actions.about);
    QCOMPARE(about.at(1), second->getUi()->kyronaMenu->actions.about);
    for (QAction *action : about)
        QCOMPARE(action->text(), QStringLiteral("About Kyrona Pro"));
    QCOMPARE(fixture.app.getMenuActions(App::OpenRecent).at(1),
             second->getUi()->fileMenu->actions.recentMenu->menuAction());
    QCOMPARE(fixture.app.getMenuActions(App::Email).at(0), first->getUi()->helpMenu->actions.email);
    const QList<QAction *> unknown = fixture.app.getMenuActions(App::MenuOptions(7));
    // An unknown number gives one null for each window, not an empty list. A caller that goes
    // through the list has to expect null entries.
    QCOMPARE(unknown, QList<QAction *>({nullptr, nullptr}));

    // The next steps depend on which window is active: ActiveWindowOnly changes that window alone.
    first->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(first));
    fixture.app.setMenuEnabled(App::Preferences, false, App::ActiveWindowOnly);
    QVERIFY(!first->getUi()->kyronaMenu->actions.preferences->isEnabled());
    QVERIFY(second->getUi()->kyronaMenu->actions.preferences->isEnabled());
    // The second window's item is still enabled here, so the false can only come from the active
    // first window.
    QVERIFY(!fixture.app.menuEnabled(App::Preferences));
    // AllWindows undoes the difference between the two windows, and the text set below has to
    // reach the inactive one as well.
    fixture.app.setMenuEnabled(App::Preferences, true, App::AllWindows);
    QVERIFY(fixture.app.menuEnabled(App::Preferences));
    fixture.app.setMenuText(App::Update, QStringLiteral("Updates"), App::AllWindows);
    QCOMPARE(second->getUi()->kyronaMenu->actions.update->text(), QStringLiteral("Updates"));
    QVERIFY(!fixture.app.menuEnabled(App::MenuOptions(99)));
}

// Supplies main() with an application object and runs the tests. RootWindow, DesktopStandIn and
// TestMenus are declared in a source file and use Q_OBJECT, so the generated moc file is included
// after them.
QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
