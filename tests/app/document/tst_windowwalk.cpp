// The document window as the assembled program builds it: the real
// application window opens each database, and the test acts through the
// window's keys, menus and toolbar, checking what the window and the
// application's shared menu items then show.

#include "clienttable.h"
#include "debugwin.h"
#include "dialogresponder.h"
#include "document.h"
#include "documentui.h"
#include "journal.h"
#include "kymenuaction.h"
#include "kyronaqt.h"
#include "kyronaui.h"
#include "mactoolbarfunctions.h"
#include "messagecapture.h"
#include "nativewidget.h"
#include "placementcheck.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "productinfo.h"
#include "progress.h"
#include "sensormanager.h"
#include "session.h"
#include "shellfixture.h"
#include "signalwait.h"
#include "splitters.h"
#include "sqlitefile.h"
#include "storedsessionfixture.h"
#include "tabcontroller.h"
#include "testenvironment.h"
#include "testsuite.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "userclass.h"
#include "usermodel.h"
#include "viewgraphtool.h"
#include "virtualsensorfixture.h"
#include "webfixture.h"
#include "webkitapp.h"

#include <QApplication>
#include <QGridLayout>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

// One application, started once in initTestCase, serves all the test functions, so a flag, dialog
// or window left behind by one is there for the next. The functions open databases under names of
// their own in the shared scratch folder and close their windows at the end, and cleanup checks
// the dialogs after each function and each data row.
class TstWindowWalk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void startUpSharedItems();
    void hiddenKeys();
    void separateGamesWindow();
    void companionWindowsOpenOverTheWindow_data();
    void companionWindowsOpenOverTheWindow();
    void mandalaFromTheMenu();
    void hrvScaleTool();
    void assessmentTabAndPreferences();
    void embeddedGamesView();
    void deleteStoredSession();
    void menusWhileRecording();
    void journalAndProgressFromTheMenus();

private:
    Document *openWindow(const QString &name);
    void closeWindow(Document *doc);
    void clickTab(Document *doc, ToolbarUI::ButtonTypes tab);
    int tabState(Document *doc, ToolbarUI::ButtonTypes tab);
    QAction *sharedItem(Document *doc, ApplicationWindow::MenuOptions option);

    // Members are destroyed in reverse order of declaration: the responder goes first, then the
    // running application, and only then the two folders its databases and pages came from. Moving
    // m_running above them would reverse that.
    KyTest::WebDataFolder m_data;
    KyTest::ScratchDir m_dir;
    ShellFixture::RunningApplication m_running;
    // Borrowed from m_running, which keeps the application. It is null until initTestCase has
    // started it and is cleared again in cleanupTestCase.
    kyronaQt *m_app = nullptr;
    KyTest::DialogResponder m_responder;
};

void TstWindowWalk::initTestCase()
{
    // This has to come first: a failed QVERIFY returns from the function, so the preferences below
    // are not written unless the home is an isolated one.
    QVERIFY(KyTest::isIsolatedHome());
    QVERIFY(m_data.isValid());
    {
        // The preferences are stored and synced, and the model is gone, before the application
        // starts, so that start-up already finds them. Setting them after start() would leave the
        // start running on other values.
        PreferencesModel settings;
        // Needed by menusWhileRecording, which opens a second database while the first window is
        // still there.
        settings.set(PrefStrings::ENABLE_MULTIPLE_DATABASES, true);
        settings.set(PrefStrings::MAIN_WINDOW_SIZE, QSize(980, 690));
        settings.set(PrefStrings::CONTENT_AT_STARTUP, false);
        settings.sync();
    }
    QVERIFY(m_running.start());
    m_app = m_running.app;
}

void TstWindowWalk::cleanupTestCase()
{
    m_app = nullptr;
}

void TstWindowWalk::cleanup()
{
    // The comparison below reports only a number, so the class, title and text of each unexpected
    // dialog are logged first to show which one it was.
    for (const KyTest::DialogResponder::Seen &seen : m_responder.seen()) {
        if (!seen.expected)
            qWarning() << "unexpected dialog" << seen.className << seen.windowTitle << seen.text;
    }
    QCOMPARE(m_responder.unexpectedCount(), 0);
}

// Gives null when the database cannot be made or the window does not open, so callers check the
// result before using it. A window that opens but does not become active only logs a warning. The
// name must not be used by another test, because all of them share m_dir.
Document *TstWindowWalk::openWindow(const QString &name)
{
    const QString path = m_dir.filePath(name);
    if (!ShellFixture::databaseWithUser(path))
        return nullptr;
    Document *doc = ShellFixture::openAndWait(m_app, path);
    if (doc) {
        // Qt delivers shortcuts to the active window, so a test that presses keys straight after
        // opening depends on this wait.
        doc->activateWindow();
        if (!QTest::qWaitForWindowActive(doc))
            qWarning() << "window not active";
    }
    return doc;
}

// Closing may only schedule the deletion of the window. processEvents() by itself does not carry
// out deferred deletions outside a running event loop, so they are sent explicitly, for all
// objects, and the next test starts without leftovers. A null doc skips only the close.
void TstWindowWalk::closeWindow(Document *doc)
{
    QPointer<Document> guard(doc);
    if (guard)
        guard->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Reads the state the toolbar's matrix holds for a tab, not the way it is painted. The result is a
// plain int, so a caller casts the enumerator it compares with, as QCOMPARE wants the same type on
// both sides.
int TstWindowWalk::tabState(Document *doc, ToolbarUI::ButtonTypes tab)
{
    return doc->toolbarActions->toolbarUI->macToolbarFunctions()
        ->controller()
        ->tab()
        ->matrix()
        ->buttonInfoFromButtonId(tab)
        .state;
}

// The tabs are cells of one matrix widget and not buttons of their own, so the click is sent to
// the matrix at the centre of the cell. It thus takes the same way as a user's click, through the
// matrix's own mouse handling.
void TstWindowWalk::clickTab(Document *doc, ToolbarUI::ButtonTypes tab)
{
    MatrixWithStates *matrix =
        doc->toolbarActions->toolbarUI->macToolbarFunctions()->controller()->tab()->matrix();
    QTest::mouseClick(matrix, Qt::LeftButton, Qt::NoModifier, matrix->cellRect(tab).center());
}

// Looks up an item of ApplicationWindow's MenuOptions for the given window. The items of the
// document itself have another enumeration and come from Document::MenuOptionToAction.
QAction *TstWindowWalk::sharedItem(Document *doc, ApplicationWindow::MenuOptions option)
{
    return ApplicationWindow::sharedAction(doc, option);
}

// The application's About item names the product in every window, and the
// window's shared items follow its menu states.
void TstWindowWalk::startUpSharedItems()
{
    Document *doc = openWindow(QStringLiteral("startup.kydb"));
    QVERIFY(doc);
    QAction *about = sharedItem(doc, ApplicationWindow::About);
    QVERIFY(about);
    QCOMPARE(about->text(), QStringLiteral("About ") + ProductInfo::name());
    // Compares the action itself and not its text: the shared item has to be the very object that
    // sits in this window's menu.
    QVERIFY(doc->getUi()->kyronaQMenu->actions().contains(about));
    QVERIFY(sharedItem(doc, ApplicationWindow::Preferences)->isEnabled());
    QVERIFY(sharedItem(doc, ApplicationWindow::Update)->isEnabled());
    closeWindow(doc);
}

// The hidden keys reach the developer commands of the window they are
// pressed in, and Ctrl+W closes it as Close Database does.
void TstWindowWalk::hiddenKeys()
{
    Document *doc = openWindow(QStringLiteral("keys.kydb"));
    QVERIFY(doc);
    // Turns null when the window is destroyed, which is how the end of the test sees that Ctrl+W
    // really removed it and did not just hide it.
    QPointer<Document> guard(doc);
    // The flag belongs to the application, not the window, and it decides whether Ctrl+3 does
    // anything. It is set to off here so that the first count can be 0 whatever ran before.
    m_app->internalTesting = false;
    {
        KyTest::MessageCapture capture;
        QTest::keyClick(doc, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(capture.count(QStringLiteral("coherenceOverride")), 0);
    }
    // The answer is queued before the key is pressed, because a box that runs its own event loop
    // would keep keyClick from returning. Once the pending count is back at 0, the box has come up
    // and taken the answer.
    m_responder.answer(QMessageBox::Ok);
    QTest::keyClick(doc, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QTRY_COMPARE(m_responder.pendingAnswers(), 0);
    QCOMPARE(m_responder.seen().last().text, QStringLiteral("Internal Testing enabled."));
    QVERIFY(m_app->internalTesting);
    // The box had no parent; the window is the active one again.
    doc->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(doc));
    {
        // A fresh capture, so the count covers this one key press: the same key that gave 0
        // messages with the flag off must now give exactly 1.
        KyTest::MessageCapture capture;
        QTest::keyClick(doc, Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(capture.count(QStringLiteral("coherenceOverride HIGH")), 1);
    }
    // The developer window and the self-test of this window.
    QTest::keyClick(doc, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(doc->debugWin);
    QVERIFY(doc->debugWin->isVisible());
    // The self-test window is meant to stay open and be examined, so the responder is told before
    // the key press not to handle it.
    m_responder.leaveAlone(QStringLiteral("Testsuite"));
    QTest::keyClick(doc, Qt::Key_T, Qt::ControlModifier);
    Testsuite *suite = nullptr;
    // The key press hands back no pointer, so the window is searched for among the application's
    // top-level widgets by its type.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<Testsuite *>(widget))
            suite = found;
    QVERIFY(suite);
    QCOMPARE(suite->document(), doc);
    // close() alone deletes a widget only if it has the WA_DeleteOnClose attribute, so the window
    // is deleted by hand and does not outlive the document it refers to.
    suite->close();
    delete suite;
    // Put back because later tests use the same application object.
    m_app->internalTesting = false;

    doc->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(doc));
    QTest::keyClick(doc, Qt::Key_W, Qt::ControlModifier);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(guard.isNull());
    QVERIFY(!m_app->documents().contains(doc));
}

// View > Games/Visualizers > Separate Window opens the games in a window of
// their own; while it is open neither place can be chosen again, and its
// closing gives both back with the toolbar's games tab.
void TstWindowWalk::separateGamesWindow()
{
    Document *doc = openWindow(QStringLiteral("games.kydb"));
    QVERIFY(doc);
    QAction *separate = doc->MenuOptionToAction(Document::MenuSeparate);
    QAction *central = doc->MenuOptionToAction(Document::MenuCentral);
    QVERIFY(separate->isEnabled());
    separate->trigger();
    QTRY_VERIFY(doc->separateGamesWindow && doc->separateGamesWindow->isVisible());
    // currentWebView follows the place where the games run: this window while it is open, null
    // after it has closed, and the embedded view in embeddedGamesView.
    QCOMPARE(doc->currentWebView, doc->separateGamesWindow);
    QVERIFY(doc->viewmode.separateAppletWindow);
    // The document's own view stays on the session. Only the separateAppletWindow flag tells that
    // games are running, and that is enough to switch off both places and Review Progress.
    QCOMPARE(doc->viewmode.widget(), Viewmode::SessionView);
    QVERIFY(!separate->isEnabled());
    QVERIFY(!central->isEnabled());
    QVERIFY(!doc->MenuOptionToAction(Document::MenuProgress)->isEnabled());

    // Held in a QPointer because closing may destroy the window, and the document drops its own
    // pointer to it in the same course.
    QPointer<WebKitApp> games = doc->separateGamesWindow;
    games->close();
    QTRY_VERIFY(!doc->separateGamesWindow);
    QVERIFY(!doc->viewmode.separateAppletWindow);
    QVERIFY(!doc->currentWebView);
    QTRY_VERIFY(separate->isEnabled());
    QVERIFY(central->isEnabled());
    QVERIFY(doc->MenuOptionToAction(Document::MenuProgress)->isEnabled());
    QTRY_COMPARE(tabState(doc, ToolbarUI::GamesTab), int(ToolbarUI::StateNormal));
    closeWindow(doc);
}

// The library (the toolbar's Library button) and the separate games window
// open centred over the window they were opened from, inside the screen,
// wherever the window stands; the platform would put the library in the
// middle of the screen and the window manager where it finds room.
void TstWindowWalk::companionWindowsOpenOverTheWindow_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("library") << "library";
    QTest::newRow("separate games") << "separate games";
}

void TstWindowWalk::companionWindowsOpenOverTheWindow()
{
    QFETCH(QString, which);
    // The row name becomes the file name, so "separate games" opens separate-games.kydb and each
    // row has a database of its own.
    Document *doc = openWindow(QString(which).replace(QLatin1Char(' '), QLatin1Char('-')) +
                               QStringLiteral(".kydb"));
    QVERIFY(doc);
    const QRect available = doc->screen()->availableGeometry();
    // Near the corner the middle of the window and the middle of the screen lie far apart. On a
    // free area of 1920 by 1080 starting at (0, 0), a window of 980 by 690 has its centre near
    // (510, 375) and the screen at (960, 540), so centring on the wrong one shows.
    doc->move(available.topLeft() + QPoint(20, 30));
    // The window manager may carry out a move later, so the position is awaited. Otherwise the
    // companion could open over the old place.
    QTRY_COMPARE(doc->pos(), available.topLeft() + QPoint(20, 30));
    QPointer<QWidget> shown;
    if (which == QLatin1String("library")) {
        QToolButton *library = nullptr;
        // The button is found by its text, and hidden ones are passed over because a click needs a
        // button that is on screen.
        for (QToolButton *button : doc->findChildren<QToolButton *>())
            if (button->text() == QLatin1String("Library") && button->isVisible())
                library = button;
        QVERIFY(library);
        QTest::mouseClick(library, Qt::LeftButton);
        QTRY_VERIFY(m_app->libraryWebWindow && m_app->libraryWebWindow->isVisible());
        shown = m_app->libraryWebWindow;
    } else {
        doc->MenuOptionToAction(Document::MenuSeparate)->trigger();
        QTRY_VERIFY(doc->separateGamesWindow && doc->separateGamesWindow->isVisible());
        shown = doc->separateGamesWindow;
    }
    // The geometry is read only once the window is exposed, as its placement may not be settled
    // before that.
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    // The helper returns a description of what is wrong, or an empty string when the placement
    // holds, so a failure prints the reason and not just a false condition.
    const QString misplaced =
        KyTest::placementProblem(shown->geometry(), doc->geometry(), available);
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
    shown->close();
    QTRY_VERIFY(shown.isNull() || !shown->isVisible());
    closeWindow(doc);
}

// View > Zidezuz shows the mandala window and hides it again; the breath
// pacer gives way while it shows.
void TstWindowWalk::mandalaFromTheMenu()
{
    Document *doc = openWindow(QStringLiteral("mandala.kydb"));
    QVERIFY(doc);
    QAction *mandala = doc->MenuOptionToAction(Document::MenuZidezuz);
    QAction *pacer = doc->MenuOptionToAction(Document::MenuBreathPacer);
    QVERIFY(mandala->isEnabled());
    QVERIFY(pacer->isEnabled());
    mandala->trigger();
    QTRY_VERIFY(doc->zidezuz && doc->zidezuz->isVisible());
    QTRY_VERIFY(!pacer->isEnabled());
    // The same item shows and hides. Hiding must leave the window object in place, as the next
    // line follows the pointer without a null check.
    mandala->trigger();
    QTRY_VERIFY(!doc->zidezuz->isVisible());
    QTRY_VERIFY(pacer->isEnabled());
    closeWindow(doc);
}

// View > Show HRV Scale opens the scale tool; closing the tool gives the
// menu its first text back.
void TstWindowWalk::hrvScaleTool()
{
    Document *doc = openWindow(QStringLiteral("scale.kydb"));
    QVERIFY(doc);
    QAction *scale = doc->MenuOptionToAction(Document::MenuHrvScale);
    QCOMPARE(scale->text(), QStringLiteral("Show HRV &Scale"));
    scale->trigger();
    QTRY_VERIFY(doc->viewGraphTool->isVisible());
    QCOMPARE(scale->text(), QStringLiteral("Hide HRV &Scale"));
    // Closes the tool from its own side, without the menu item. The item's text must follow all
    // the same, and the next trigger must show the tool again and not take it for still open.
    doc->viewGraphTool->reject();
    QTRY_VERIFY(!doc->viewGraphTool->isVisible());
    QCOMPARE(scale->text(), QStringLiteral("Show HRV &Scale"));
    scale->trigger();
    QTRY_VERIFY(doc->viewGraphTool->isVisible());
    scale->trigger();
    QTRY_VERIFY(!doc->viewGraphTool->isVisible());
    QCOMPARE(scale->text(), QStringLiteral("Show HRV &Scale"));
    closeWindow(doc);
}

// The assessment tab locks the window's items while its page shows, and
// leaving it gives every item, and the shared Preferences, back.
void TstWindowWalk::assessmentTabAndPreferences()
{
    // A user the assessments need ask nothing about.
    const QString path = m_dir.filePath(QStringLiteral("assess.kydb"));
    {
        // The block ends the controller before the application opens the same file, so the window
        // reads a finished database and no second connection stays behind.
        DocumentController controller(path, nullptr);
        QVERIFY(controller.isOpen());
        UserClass::ConstMembers identity;
        identity.firstName = QStringLiteral("Cleo");
        identity.lastName = QStringLiteral("Test");
        identity.email = QStringLiteral("cleo@example.org");
        identity.userId = UserId::temporaryUserId();
        identity.dateOfBirth = 19800101;
        identity.sex = UserClass::Female;
        QVERIFY(controller.clientTable()->addUser(UserClass(identity, QString(), true, QString(), 0,
                                                            QString(), false, 1,
                                                            UserClass::CloudSynced, QString(), 0)));
    }
    Document *doc = ShellFixture::openAndWait(m_app, path);
    QVERIFY(doc);
    doc->getUserModel()->setCurrentIdx(0);
    QAction *preferences = sharedItem(doc, ApplicationWindow::Preferences);
    QAction *sync = doc->MenuOptionToAction(Document::MenuSyncKyrona2);
    QAction *user = doc->MenuOptionToAction(Document::MenuUser);
    QVERIFY(preferences->isEnabled());
    QVERIFY(sync->isEnabled());
    QVERIFY(user->isEnabled());

    clickTab(doc, ToolbarUI::AssessmentTab);
    QTRY_COMPARE(doc->viewmode.widget(), Viewmode::AssessmentView);
    QVERIFY(doc->assessmentData.assessment);
    // In this idle state Preferences stays available although the other items are locked. A
    // recording is stricter: menusWhileRecording expects Preferences to be off.
    QTRY_COMPARE(doc->viewmode.assessmentLock, Viewmode::AssessmentIdle);
    QVERIFY(!sync->isEnabled());
    QVERIFY(preferences->isEnabled());
    QVERIFY(!doc->MenuOptionToAction(Document::MenuInspector)->isEnabled());

    clickTab(doc, ToolbarUI::SessionTab);
    QTRY_COMPARE(doc->viewmode.widget(), Viewmode::SessionView);
    // Leaving the tab must also drop the assessment object itself, which may happen a little after
    // the view has changed, so it is awaited. The lock and the items are checked only after that.
    QTRY_VERIFY(!doc->assessmentData.assessment);
    QCOMPARE(doc->viewmode.assessmentLock, Viewmode::NoAssessmentView);
    QVERIFY(sync->isEnabled());
    QVERIFY(user->isEnabled());
    QVERIFY(preferences->isEnabled());
    QVERIFY(doc->MenuOptionToAction(Document::MenuInspector)->isEnabled());
    closeWindow(doc);
}

// View > Games/Visualizers > Central Window shows the games inside the
// window in place of the graphs; the session tab brings the graphs back.
void TstWindowWalk::embeddedGamesView()
{
    Document *doc = openWindow(QStringLiteral("central.kydb"));
    QVERIFY(doc);
    QAction *central = doc->MenuOptionToAction(Document::MenuCentral);
    QAction *mandala = doc->MenuOptionToAction(Document::MenuZidezuz);
    QVERIFY(central->isEnabled());
    central->trigger();
    QTRY_COMPARE(doc->viewmode.widget(), Viewmode::AppletView);
    QVERIFY(doc->embeddedGamesView);
    QCOMPARE(doc->currentWebView, doc->embeddedGamesView);
    QTRY_VERIFY(doc->embeddedGamesView->isVisible());
    // QLayout::indexOf gives -1 for a widget it does not hold, so 0 or more proves that the view
    // sits in the window's layout and is not floating on its own.
    QVERIFY(doc->getUi()->horizontalLayout->indexOf(doc->embeddedGamesView) >= 0);
    QVERIFY(!doc->getUi()->top->isVisible());
    QVERIFY(!central->isEnabled());
    QVERIFY(!mandala->isEnabled());
    // The games take the inspector's place too.
    const bool inspector = doc->toolbarActions->isInspectorShown();
    // The pane is hidden whatever isInspectorShown() says. The value read just before is what the
    // pane must return to after the session tab is clicked, so the test holds with the inspector
    // on or off.
    QVERIFY(!doc->toolbarActions->paneHolder->isVisible());

    clickTab(doc, ToolbarUI::SessionTab);
    QTRY_COMPARE(doc->viewmode.widget(), Viewmode::SessionView);
    // The view is hidden but still exists, so the pointer can be followed here.
    QVERIFY(!doc->embeddedGamesView->isVisible());
    QVERIFY(doc->getUi()->top->isVisible());
    QVERIFY(central->isEnabled());
    QVERIFY(mandala->isEnabled());
    QCOMPARE(doc->toolbarActions->paneHolder->isVisible(), inspector);
    closeWindow(doc);
}

// Edit > Delete Selected Session asks first; Discard marks the stored
// session deleted and leaves no session in view.
void TstWindowWalk::deleteStoredSession()
{
    // The user and the session are written before the window opens the file, so the window meets
    // them as stored data and not as something it made itself.
    const QString path = m_dir.filePath(QStringLiteral("delete.kydb"));
    QVERIFY(ShellFixture::databaseWithUser(path));
    const UserId user(KyTest::sqlite3(path, QStringLiteral("SELECT UserUuid FROM User LIMIT 1")));
    // The user is assigned after fillSession so that the filled-in values cannot replace it. The
    // id comes from the database's own user row, so the session belongs to the user selected
    // below.
    const SessionId id = KyTest::storeSession(path, [&user](Session &s) {
        KyTest::fillSession(s, {});
        s.userId = user;
    });
    QVERIFY(!id.isNull());
    Document *doc = ShellFixture::openAndWait(m_app, path);
    QVERIFY(doc);
    doc->getUserModel()->setCurrentIdx(0);
    doc->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, id);
    QAction *remove = doc->MenuOptionToAction(Document::MenuDeleteSession);
    QTRY_VERIFY(remove->isEnabled());
    // Asks the database file anew at each call, so the checks rest on what was stored and not on
    // what the window believes.
    const auto flag = [&] {
        return KyTest::sqlite3(path, "SELECT DeleteFlag FROM Session WHERE SessionUuid = '" +
                                         id.toString() + "'");
    };
    const QString before = flag();
    // Cancel is tried first, on the same session: the flag must keep the value it had before.
    // After that a change to 1 can only come from Discard.
    m_responder.answer(QMessageBox::Cancel);
    remove->trigger();
    // Compared without waiting, because trigger() is expected to return only when the question has
    // been answered.
    QCOMPARE(m_responder.pendingAnswers(), 0);
    QCOMPARE(m_responder.seen().last().text, QStringLiteral("Really delete this session?"));
    QCOMPARE(flag(), before);
    m_responder.answer(QMessageBox::Discard);
    remove->trigger();
    QCOMPARE(m_responder.pendingAnswers(), 0);
    QCOMPARE(flag(), QStringLiteral("1"));
    QVERIFY(doc->viewmode.sessionId().isNull());
    closeWindow(doc);
}

// A recording started from the Run menu: Stop waits for the device, the
// items that would change the record or its user are off, Preferences and
// Check for Updates too; a second window cannot record meanwhile; the stop
// gives every item back.
void TstWindowWalk::menusWhileRecording()
{
    // The virtual sensor stays plugged in until the function ends, after both windows have closed,
    // so the recording has its device for the whole run.
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    Document *doc = openWindow(QStringLiteral("record.kydb"));
    QVERIFY(doc);
    doc->getUserModel()->setCurrentIdx(0);
    // The user is selected first, and the menu states are then worked out again for that selection
    // before the items are checked.
    doc->resetMenuStates();
    const auto item = [doc](Document::MenuOptions option) {
        return doc->MenuOptionToAction(option)->isEnabled();
    };
    QAction *preferences = sharedItem(doc, ApplicationWindow::Preferences);
    QAction *update = sharedItem(doc, ApplicationWindow::Update);
    QVERIFY(item(Document::MenuStartSession));
    QVERIFY(!item(Document::MenuStop));

    doc->MenuOptionToAction(Document::MenuStartSession)->trigger();
    QTRY_VERIFY(doc->viewmode.isRecording());
    // The window counts as recording before Stop can be chosen. Stop comes on only when the device
    // is running, hence the longer limit of 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(item(Document::MenuStop), 30000);
    QCOMPARE(doc->viewmode.stoppingState, int(Viewmode::NotStopping));
    // The option's number is passed as the message, since a failure inside the loop would
    // otherwise not tell which item it was.
    for (Document::MenuOptions off :
         {Document::MenuStartSession, Document::MenuReplay, Document::MenuProgress,
          Document::MenuExportSessions, Document::MenuSyncKyrona2, Document::MenuAssessment,
          Document::MenuDeleteSession, Document::MenuUser, Document::MenuCopy, Document::MenuPaste,
          Document::MenuPrint, Document::MenuCut, Document::MenuCompressHRVTimeScale})
        QVERIFY2(!item(off), qPrintable(QString::number(off)));
    for (Document::MenuOptions on :
         {Document::MenuHrvScale, Document::MenuHrvFullScreen, Document::MenuInspector,
          Document::MenuJournal, Document::MenuZidezuz, Document::MenuBottomLeft,
          Document::MenuBottomRight, Document::MenuBreathPacer})
        QVERIFY2(item(on), qPrintable(QString::number(on)));
    QVERIFY(!preferences->isEnabled());
    QVERIFY(!update->isEnabled());

    // A window opened meanwhile offers no recording of its own.
    Document *other = openWindow(QStringLiteral("record-other.kydb"));
    QVERIFY(other);
    QVERIFY(other->runId() != -1);

    // Opening the second window made that one active, so the first is brought back before its
    // recording is stopped.
    doc->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(doc));
    doc->MenuOptionToAction(Document::MenuStop)->trigger();
    SensorManager *manager = SensorManager::getInstance();
    // The stop is complete only when the database lock is released, the sensor manager has ended
    // its run and the window has left the recording state. The items are checked, and the windows
    // closed, after all three.
    QTRY_VERIFY_WITH_TIMEOUT(!manager->getSemaphoreDatabaseLock() && !manager->isRunning() &&
                                 !doc->viewmode.isRecording(),
                             30000);
    QTRY_VERIFY(item(Document::MenuStartSession));
    QVERIFY(!item(Document::MenuStop));
    QVERIFY(item(Document::MenuProgress));
    QVERIFY(item(Document::MenuUser));
    QVERIFY(item(Document::MenuSyncKyrona2));
    QVERIFY(preferences->isEnabled());
    QVERIFY(update->isEnabled());
    closeWindow(other);
    closeWindow(doc);
}

// View > Journal opens the journal and hides it again; View > Review
// Progress shows the progress page in place of the graphs, and the session
// tab brings the graphs back.
void TstWindowWalk::journalAndProgressFromTheMenus()
{
    Document *doc = openWindow(QStringLiteral("journal.kydb"));
    QVERIFY(doc);
    doc->getUserModel()->setCurrentIdx(0);
    // The journal is to stay open until the menu hides it, so the responder must not answer it.
    m_responder.leaveAlone(QStringLiteral("Journal"));
    QAction *journal = doc->MenuOptionToAction(Document::MenuJournal);
    QVERIFY(journal->isEnabled());
    journal->trigger();
    QTRY_VERIFY(doc->journal && doc->journal->isVisible());
    journal->trigger();
    QTRY_VERIFY(!doc->journal->isVisible());

    QAction *progress = doc->MenuOptionToAction(Document::MenuProgress);
    QVERIFY(progress->isEnabled());
    progress->trigger();
    QTRY_COMPARE(doc->viewmode.widget(), Viewmode::ProgressView);
    QVERIFY(doc->progress());
    QTRY_VERIFY(doc->progress()->isVisible());
    QVERIFY(!doc->getUi()->top->isVisible());
    // Select All belongs to the progress page: it is on here and off again once the session tab is
    // back, while Print is off on this page.
    QVERIFY(doc->MenuOptionToAction(Document::MenuSelectAll)->isEnabled());
    QVERIFY(!doc->MenuOptionToAction(Document::MenuPrint)->isEnabled());
    clickTab(doc, ToolbarUI::SessionTab);
    QTRY_COMPARE(doc->viewmode.widget(), Viewmode::SessionView);
    QVERIFY(!doc->progress()->isVisible());
    QVERIFY(doc->getUi()->top->isVisible());
    QVERIFY(!doc->MenuOptionToAction(Document::MenuSelectAll)->isEnabled());
    closeWindow(doc);
}

// QTEST_MAIN creates the QApplication before the test object, so the members that need one can be
// built. The private slots then run in the order of their declaration.
QTEST_MAIN(TstWindowWalk)
#include "tst_windowwalk.moc"
