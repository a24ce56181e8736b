/*
 * Drives real Document windows over database files on disk and checks them from construction to
 * deletion: title, size, start-up log, menu state, closing, sensor ownership and the progress
 * page. A test builds a DocumentFixture, which supplies the files, the application object and a
 * responder whose answers to modal dialogs are queued before the dialogs open. Constructing a
 * window only starts the opening, which finishes later from the event loop, so a test goes through
 * fixture.open or waits for the window itself. The preferences, the sensor manager and the
 * quit-on-last-window flag are shared between windows, so tests give them a known value first.
 */
#include "document.h"
#include "documentfixture.h"
#include "documentui.h"
#include "hrgraphcontainer.h"
#include "kywidgets.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "progress.h"
#include "progressitems.h"
#include "sensormanager.h"
#include "signalwait.h"
#include "storedsessionfixture.h"
#include "tcpxml.h"
#include "userform.h"
#include "viewgraphtool.h"
#include "virtualsensorfixture.h"

#include <QDir>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>
#include <QtTest>

namespace {

// A closed window is deleted once control returns to an event loop; a test
// function runs outside one, so deferred deletions are delivered here.
bool gone(const QPointer<Document> &window)
{
    // The delivery sits inside the polled condition, so a deletion posted after the first poll is
    // still carried out by a later one. The null receiver means deferred deletions of other
    // objects are delivered too. The result is false when the window is still alive at the end of
    // the wait.
    return KyTest::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    });
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot whose name ends in _data fills the
// table for the test of the same name, and init() runs again before each row.
class TestDocument : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void titles_data();
    void titles();
    void startUpLogLines();
    void menuBarAndMinimumSize();
    void storedSize_data();
    void storedSize();
    void sessionStripHeight();
    void windowNearTheScreenBottomMovesUp();
    void resetLayoutWhileMaximised();
    void nullPathDeletesUnshown_data();
    void nullPathDeletesUnshown();
    void fullScreenFlagClearedPerWindow();
    void sendPulseReadPerWindow();
    void activationMakesCurrentWindow();
    void closeRefusedWhileAnotherRecords();
    void acceptedCloseStoresSize();
    void windowOpenedWhileRecording();
    void scaleWindowAndMessageLine();
    void databaseWithoutUsersCloses();
    void closingTheUserFormClosesTheDatabase();
    void multipleDatabasesSetting_data();
    void multipleDatabasesSetting();
    void screenshot();
    void servesTheProgressPage();
};

void TestDocument::init()
{
    // Settings stored by one test or row would change how the next window opens, so they are put
    // back here. The local model is needed because no fixture exists yet, and sync() comes last to
    // cover the removals as well as the size.
    PreferencesModel prefs;
    prefs.remove(PrefStrings::MAIN_WINDOW_SIZE);
    prefs.remove(PrefStrings::SEND_PULSE);
    prefs.remove(PrefStrings::HRV_FULL_SCREEN_FLAG);
    prefs.set(PrefStrings::MAIN_WINDOW_SIZE, QSize(980, 690));
    prefs.sync();
}

void TestDocument::titles_data()
{
    // The three rows fit one rule: the file name up to its first dot, followed by .kydb. So
    // "notes.db" is shown as "notes.kydb", and "a.kydb.kydb" is cut to "a" and shown as "a.kydb".
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::newRow("kydb") << "notes.kydb"
                          << "notes.kydb";
    QTest::newRow("other suffix") << "notes.db"
                                  << "notes.kydb";
    QTest::newRow("double suffix") << "a.kydb.kydb"
                                   << "a.kydb";
}

void TestDocument::titles()
{
    QFETCH(QString, file);
    QFETCH(QString, title);
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser(file));
    // A failed opening gives null, so this check has to come before the window is used.
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), title);
    QVERIFY(!window->windowIcon().isNull());
}

void TestDocument::startUpLogLines()
{
    DocumentFixture fixture;
    const QString path = fixture.databaseWithOneUser();
    // Capturing starts after the database file is made and before the window opens, so the counts
    // below cover the opening alone.
    KyTest::MessageCapture capture;
    Document *window = fixture.open(path);
    QVERIFY(window);
    // The revision is asked of the core in use, so the expected text follows it when the core
    // changes.
    const int rev = SensorManager::getInstance()->core().rev();
    // The 5.3.1 is literal text in the logged line, while %1 takes the Qt version that is running.
    // The first arg() fills %1 and %2 in one pass and leaves %3 for the number.
    const QString start =
        QStringLiteral("Qt version 5.3.1 : %1 database \"%2\" c_core: %3 $Rev: 2123 $")
            .arg(QString::fromLatin1(qVersion()), path)
            .arg(rev);
    QCOMPARE(capture.count(start), 1);
    QCOMPARE(capture.count(QStringLiteral("Kyrona Version:  \"3.6.1\"")), 1);
    QCOMPARE(capture.count(QStringLiteral("Shortcut: \"closeDatabase\" \"command+W\"")), 1);
    QCOMPARE(capture.count(QStringLiteral("Shortcut: \"FullScreen\" \"control+command+F\"")), 1);
    QCOMPARE(capture.count(QStringLiteral("Menu  shortcut \"preferences\" \"command+,\"")), 1);
    // One line per command with a shortcut, none for the others.
    QCOMPARE(capture.count(QStringLiteral("Menu  shortcut")), 28);
    QCOMPARE(capture.count(QStringLiteral("\"about\"")), 0);
    // Five of the hidden shortcuts log themselves.
    QCOMPARE(capture.count(QStringLiteral("Shortcut:")), 5);
    // Every slot named after a command found its action, every wiring its
    // signal.
    QCOMPARE(capture.count(QStringLiteral("connectSlotsByName")), 0);
    // Qt reports a failed connection by name or by signature as a run-time warning and carries on,
    // so a count of zero is what proves the wiring.
    QCOMPARE(capture.count(QStringLiteral("QObject::connect")), 0);
}

void TestDocument::menuBarAndMinimumSize()
{
    DocumentFixture fixture;
    // The window is built directly, because the first checks need it before it is shown. Nothing
    // may run the event loop until they are done.
    QPointer<Document> window = new Document(nullptr, fixture.databaseWithOneUser());
    fixture.app.addDocument(window);
    // The width of 883 belongs to the window before it is shown. Once open at 980 the menu bar is
    // 980 wide, as screenshot() checks.
    QCOMPARE(window->menuBarOfWindow()->geometry(), QRect(0, 0, 883, 22));
    QCOMPARE(window->minimumSize(), QSize(881, 640));
    QVERIFY(!window->isVisible());
    QVERIFY(window->isConstructing());
    QVERIFY(KyTest::waitUntil([&] { return window->isVisible(); }));
    // There is no second wait here: the construction flag must already be down when the window is
    // first seen visible.
    QVERIFY(!window->isConstructing());
    // Tests that close a window and then call gone() depend on this attribute, which turns an
    // accepted close into a deferred deletion.
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
}

void TestDocument::storedSize_data()
{
    // A stored width below 980 is raised to 980 and the height is kept, so 900 x 700 opens as 980
    // x 700. The minimum width is 881, so 900 would be allowed: the widening is a rule of opening
    // and does not come from the minimum size.
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QSize>("opened");
    QTest::newRow("narrow widened") << QSize(900, 700) << QSize(980, 700);
    QTest::newRow("wide as stored") << QSize(1200, 700) << QSize(1200, 700);
    QTest::newRow("exactly 980") << QSize(980, 690) << QSize(980, 690);
}

void TestDocument::storedSize()
{
    QFETCH(QSize, stored);
    QFETCH(QSize, opened);
    DocumentFixture fixture;
    // This replaces the 980 x 690 stored by init(), and must happen before the window opens and
    // takes its size from the preference.
    fixture.app.preferences()->set(PrefStrings::MAIN_WINDOW_SIZE, stored);
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    QCOMPARE(window->size(), opened);
}

void TestDocument::sessionStripHeight()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    ResizeWidget *strip = window->getUi()->statusParent;
    // The sizes go up and then down to the minimum of 881 x 640, so the strip is checked while
    // growing and while shrinking. Its width follows the window and its height does not.
    for (const QSize &size : {QSize(980, 690), QSize(1400, 1000), QSize(881, 640)}) {
        window->resize(size);
        // Layouts are applied through events, so without this the strip could still have its
        // former geometry.
        QCoreApplication::processEvents();
        QCOMPARE(strip->height(), 60);
        QCOMPARE(strip->width(), size.width());
    }
}

void TestDocument::windowNearTheScreenBottomMovesUp()
{
    DocumentFixture fixture;
    // The window is taller than the offscreen screen: it ends below it.
    Document *low = fixture.open(fixture.databaseWithOneUser(QStringLiteral("low.kydb")));
    QVERIFY(low);
    // A screen height of zero would make the expected position zero as well, and the next check
    // would prove little.
    QVERIFY(low->getScreenHeight() > 0);
    // The window is moved to 5 percent of the screen height, with the fraction cut off: a height
    // of 768 gives 38.4 and so 38.
    QCOMPARE(low->y(), int(low->getScreenHeight() * 0.05));

    // One placed high enough stays where it is.
    QPointer<Document> high =
        new Document(nullptr, fixture.databaseWithOneUser(QStringLiteral("high.kydb")));
    fixture.app.addDocument(high);
    // The move comes after construction and before the window is shown, so the opening has to
    // judge this position and not a default one.
    high->move(40, -400);
    QVERIFY(KyTest::waitUntil([&] { return high->isVisible() && !high->isConstructing(); }));
    // This is the condition for staying put: ten pixels or more between the bottom edge and the
    // end of the screen. With a height of 690 and no frame, the bottom is -400 + 690 - 1 = 289, so
    // a screen height of 299 is enough.
    QVERIFY(high->getScreenHeight() - high->geometry().bottom() >= 10);
    QCOMPARE(high->pos(), QPoint(40, -400));
}

void TestDocument::resetLayoutWhileMaximised()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    QAction *reset = window->MenuOptionToAction(Document::MenuResetLayout);
    window->showMaximized();
    // The change of window state reaches the window as an event, so the action is polled. The
    // pointer stays the same for both directions, since the window enables and disables one
    // action.
    QVERIFY(KyTest::waitUntil([&] { return !reset->isEnabled(); }));
    window->showNormal();
    QVERIFY(KyTest::waitUntil([&] { return reset->isEnabled(); }));
}

void TestDocument::nullPathDeletesUnshown_data()
{
    QTest::addColumn<bool>("nullPath");
    QTest::addColumn<int>("messages");
    QTest::newRow("null path") << true << 0;
    // The controller says why it cannot open the file; the window goes.
    QTest::newRow("file that cannot be opened") << false << 1;
}

void TestDocument::nullPathDeletesUnshown()
{
    QFETCH(bool, nullPath);
    QFETCH(int, messages);
    DocumentFixture fixture;
    // The row's number is both how many answers are queued and how many dialogs are expected. With
    // none queued, a dialog for the null path would count as unexpected.
    for (int i = 0; i < messages; ++i)
        fixture.responder.answer(QMessageBox::Ok);
    // SQLite creates a file but not the folders above it, so a path below folders that do not
    // exist cannot be opened.
    const QString path =
        nullPath ? QString() : fixture.dir.filePath(QStringLiteral("missing/folder/x.kydb"));
    const int before = Document::idCounter;
    QPointer<Document> window = new Document(nullptr, path);
    // The constructor returns normally even when it gives up, so a null UI is the sign of failure.
    // The window is not handed to the application and has to delete itself.
    QVERIFY(!window->getUi());
    QVERIFY(!window->isVisible());
    QVERIFY(gone(window));
    // A window that fails to open uses up no window id.
    QCOMPARE(Document::idCounter, before);
    QCOMPARE(fixture.responder.seen().size(), messages);
    QCOMPARE(fixture.responder.unexpectedCount(), 0);
}

void TestDocument::fullScreenFlagClearedPerWindow()
{
    DocumentFixture fixture;
    // The flag is set again before each window. Clearing it just once per application run would
    // pass for the first file and fail for the second.
    for (const char *name : {"one.kydb", "two.kydb"}) {
        fixture.app.preferences()->set(PrefStrings::HRV_FULL_SCREEN_FLAG, true);
        Document *window = fixture.open(fixture.databaseWithOneUser(QString::fromLatin1(name)));
        QVERIFY(window);
        QCOMPARE(fixture.app.preferences()->get(PrefStrings::HRV_FULL_SCREEN_FLAG).toBool(), false);
        QVERIFY(!window->MenuOptionToAction(Document::MenuHrvFullScreen)->isChecked());
    }
}

void TestDocument::sendPulseReadPerWindow()
{
    DocumentFixture fixture;
    Tcpxml *server = fixture.app.tcpServer();
    // Server flag and preference start out different, so the flag can turn true only if something
    // carries the preference over.
    server->sendPulse = false;
    fixture.app.preferences()->set(PrefStrings::SEND_PULSE, true);
    // Storing the preference does not reach the server by itself; opening a window does that.
    QVERIFY(!server->sendPulse);
    QVERIFY(fixture.open(fixture.databaseWithOneUser(QStringLiteral("one.kydb"))));
    QVERIFY(server->sendPulse);
    // With the preference removed, the next window must switch the pulse off again and not leave
    // the first window's value in the shared server.
    fixture.app.preferences()->remove(PrefStrings::SEND_PULSE);
    QVERIFY(fixture.open(fixture.databaseWithOneUser(QStringLiteral("two.kydb"))));
    QVERIFY(!server->sendPulse);
}

void TestDocument::activationMakesCurrentWindow()
{
    DocumentFixture fixture;
    SensorManager *sensor = SensorManager::getInstance();
    Document *first = fixture.open(fixture.databaseWithOneUser(QStringLiteral("one.kydb")));
    QPointer<Document> second =
        fixture.open(fixture.databaseWithOneUser(QStringLiteral("two.kydb")));
    QVERIFY(first && second);

    second->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(second));
    // The cast gives both sides the same pointer type, which QCOMPARE needs. It also converts the
    // address correctly should the SensorWindow base not sit at the start of the object.
    QCOMPARE(sensor->activeWindow(), static_cast<SensorWindow *>(second.data()));
    first->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(first));
    QCOMPARE(sensor->activeWindow(), static_cast<SensorWindow *>(first));

    // A window whose close was accepted no longer takes the sensor's
    // commands, even if it is activated before it is gone.
    QVERIFY(second->close());
    // The accepted close has only posted the deletion, so the object is still alive here. Sending
    // the event directly reaches it without running the event loop.
    QEvent activation(QEvent::ActivationChange);
    QCoreApplication::sendEvent(second, &activation);
    QCOMPARE(sensor->activeWindow(), static_cast<SensorWindow *>(first));
    QVERIFY(gone(second));

    // A window deleted without a close leaves no current window behind.
    delete first;
    QVERIFY(!sensor->activeWindow());
}

void TestDocument::closeRefusedWhileAnotherRecords()
{
    DocumentFixture fixture;
    QPointer<Document> window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    SensorManager *sensor = SensorManager::getInstance();
    // Holding the lock is enough to count as recording, so no sensor has to run. The controller
    // belongs to a different database than the window.
    DocumentController holder(fixture.databaseWithOneUser(QStringLiteral("recording.kydb")),
                              nullptr);
    sensor->setSemaphoreDatabaseLock(&holder);
    // The size is removed after the window has opened, so a value found later could only have been
    // stored by the refused close.
    fixture.app.preferences()->remove(PrefStrings::MAIN_WINDOW_SIZE);

    fixture.responder.answer(QMessageBox::Ok);
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    // The lock is released before the first check, because a failing check leaves the function and
    // destroys the holder while the sensor manager would still point to it.
    sensor->setSemaphoreDatabaseLock(nullptr);
    QCOMPARE(fixture.responder.seen().size(), 1);
    QCOMPARE(fixture.responder.seen().first().text,
             QStringLiteral("Unable to close application while recording."));
    // Anything the key press queued gets its chance to run before the window is checked.
    QCoreApplication::processEvents();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(!fixture.app.preferences()->get(PrefStrings::MAIN_WINDOW_SIZE).isValid());
    // Still the window the sensor's commands go to.
    QCOMPARE(sensor->activeWindow(), static_cast<SensorWindow *>(window.data()));

    // Once nothing records, the same keys close it.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
    QVERIFY(gone(window));
    // The count is still one, so the second close went through without a question.
    QCOMPARE(fixture.responder.seen().size(), 1);
}

void TestDocument::acceptedCloseStoresSize()
{
    DocumentFixture fixture;
    fixture.app.libraryVisible = true;
    // These starting values differ from the ones expected after the close, so the close itself
    // must have changed them.
    fixture.app.contentWindowWasOpen = false;
    Tcpxml *server = fixture.app.tcpServer();
    server->SSTAT = 2;
    QPointer<Document> window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    // The size differs from the stored 980 x 690, so the preference cannot match by accident.
    window->resize(1111, 777);
    QVERIFY(window->close());
    QCOMPARE(fixture.app.preferences()->get(PrefStrings::MAIN_WINDOW_SIZE).toSize(),
             QSize(1111, 777));
    QCOMPARE(server->SSTAT, 1);
    QVERIFY(fixture.app.contentWindowWasOpen);
    QVERIFY(gone(window));
}

void TestDocument::windowOpenedWhileRecording()
{
    DocumentFixture fixture;
    Document *idle = fixture.open(fixture.databaseWithOneUser(QStringLiteral("idle.kydb")));
    QVERIFY(idle);
    // A window opened while nothing runs has no run, which is marked by -1.
    QCOMPARE(idle->runId(), -1);

    KyTest::VirtualSensorPlug plug;
    SensorManager *sensor = SensorManager::getInstance();
    sensor->start(Merivo::kChallengeLow, idle->windowId());
    QVERIFY(sensor->isRunning());
    Document *second = fixture.open(fixture.databaseWithOneUser(QStringLiteral("second.kydb")));
    QVERIFY(second);
    // A window opened during a run takes part in it from the start and so has a run id, though the
    // run was started for the other window.
    QVERIFY(second->runId() != -1);
    QVERIFY(second->windowId() > idle->windowId());

    // Stopping waits until the sensor is no longer busy, and the stop itself also finishes later.
    // Both waits are needed because the sensor manager outlives this test and would carry the run
    // into the next one.
    QVERIFY(KyTest::waitUntil([&] { return !sensor->busy(); }, 20000));
    sensor->doStopDevice(SensorManager::StopAndWait);
    QVERIFY(KyTest::waitUntil([&] { return !sensor->isRunning(); }, 20000));
}

void TestDocument::scaleWindowAndMessageLine()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    QVERIFY(window->viewGraphTool);
    QVERIFY(window->hrGraph);
    QCOMPARE(window->hrGraphContainer(), window->hrGraph);
    QAction *scale = window->MenuOptionToAction(Document::MenuHrvScale);
    QCOMPARE(scale->text(), QStringLiteral("Show HRV &Scale"));

    // Closing the scale window puts the menu text back.
    scale->setText(QStringLiteral("Hide HRV &Scale"));
    // Setting the text by hand above imitates the state with the scale shown. done() then hides
    // the dialog and emits finished(), without the menu command being used.
    window->viewGraphTool->show();
    window->viewGraphTool->done(0);
    QCOMPARE(scale->text(), QStringLiteral("Show HRV &Scale"));

    // The window's message line is the HRV graph's.
    window->info(QStringLiteral("Missing pulse..."), false);
    QCOMPARE(window->hrGraph->messageLine()->text(), QStringLiteral("Missing pulse..."));
    // The second argument picks the label: false writes to the message line, true to the info
    // line.
    window->info(QStringLiteral("Pulse Timed out"), true);
    QCOMPARE(window->hrGraph->infoLine()->text(), QStringLiteral("Pulse Timed out"));
}

void TestDocument::databaseWithoutUsersCloses()
{
    DocumentFixture fixture;
    const QString path = fixture.dir.filePath(QStringLiteral("empty.kydb"));
    {
        // The unnamed controller lives for this one statement. It creates the database without a
        // user and is gone before the window opens the same file.
        DocumentController(path, nullptr);
    }
    // The user form ends on its own without adding a user.
    fixture.responder.answerWith([](QDialog *form) { form->done(0); });
    // Answers are used in the order queued: the user form first, then the message that a user is
    // required.
    fixture.responder.answer(QMessageBox::Ok);
    QPointer<Document> window = new Document(nullptr, path);
    // The plain address is kept because the QPointer may be null by the time the dialog's parent
    // is compared. It is compared and not followed.
    const QWidget *const opened = window.data();
    fixture.app.addDocument(window);
    QVERIFY(KyTest::waitUntil([&] { return fixture.responder.seen().size() == 2; }));
    QCOMPARE(fixture.responder.seen().first().className, QStringLiteral("UserForm"));
    QCOMPARE(fixture.responder.seen().last().text,
             QStringLiteral("User Required.  Open Database again to add a user."));
    QCOMPARE(fixture.responder.seen().last().parent, opened);
    QVERIFY(gone(window));
}

void TestDocument::closingTheUserFormClosesTheDatabase()
{
    DocumentFixture fixture;
    // A second window stays open to show that the failed opening closes its own window and no
    // other.
    QPointer<Document> other = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(other);
    const QString path = fixture.dir.filePath(QStringLiteral("new.kydb"));
    {
        DocumentController(path, nullptr);
    }
    // Cancel brings the form back; closing its window leaves it.
    fixture.responder.answerWith([](QDialog *form) {
        // The cast relies on the first dialog being the user form, which the class name check
        // further down confirms.
        QPushButton *cancel = static_cast<UserForm *>(form)->form().cancelButton;
        // The handler may run before the form has finished showing, and a click on a hidden button
        // would do nothing.
        QTRY_VERIFY(cancel && cancel->isVisible());
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    fixture.responder.answerWith([](QDialog *form) { QVERIFY(form->close()); });
    fixture.responder.answer(QMessageBox::Ok);
    QPointer<Document> window = new Document(nullptr, path);
    fixture.app.addDocument(window);
    QVERIFY(KyTest::waitUntil([&] { return fixture.responder.seen().size() == 3; }));
    QCOMPARE(fixture.responder.seen().at(0).className, QStringLiteral("UserForm"));
    QCOMPARE(fixture.responder.seen().at(1).className, QStringLiteral("UserForm"));
    QCOMPARE(fixture.responder.seen().at(2).text,
             QStringLiteral("User Required.  Open Database again to add a user."));
    QCOMPARE(fixture.responder.unexpectedCount(), 0);
    QVERIFY(gone(window));
    QVERIFY(other);
    QVERIFY(other->isVisible());
}

void TestDocument::multipleDatabasesSetting_data()
{
    // An invalid QVariant stands for a preference that was never stored. It must behave like one
    // stored as false.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("on") << QVariant(true) << true;
    QTest::newRow("off") << QVariant(false) << false;
}

void TestDocument::multipleDatabasesSetting()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, enabled);
    DocumentFixture fixture;
    // Starting from false means that the rows expecting true pass only if opening the window sets
    // the flag.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (stored.isValid())
        fixture.app.preferences()->set(PrefStrings::ENABLE_MULTIPLE_DATABASES, stored);
    else
        fixture.app.preferences()->remove(PrefStrings::ENABLE_MULTIPLE_DATABASES);
    QVERIFY(fixture.open(fixture.databaseWithOneUser()));
    // Comparing the whole list also checks that the application was told once and not repeatedly.
    QCOMPARE(fixture.app.multipleDatabases, QList<bool>({enabled}));
    QCOMPARE(QGuiApplication::quitOnLastWindowClosed(), !enabled);
    // Put back before the fixture takes its window down, so that closing the last window does not
    // ask the test application to quit.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void TestDocument::screenshot()
{
    DocumentFixture fixture;
    fixture.app.preferences()->set(PrefStrings::MAIN_WINDOW_SIZE, QSize(980, 690));
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    QCOMPARE(window->size(), QSize(980, 690));
    const QImage image = window->grab().toImage();
    // The image is measured in device pixels. At a ratio of 2 it is 1960 x 1380, and dividing
    // gives 980 x 690 again.
    QCOMPARE(image.size() / image.devicePixelRatio(), QSize(980, 690));

    // The menu bar along the top, the strip's 60 pixels above the bottom
    // edge, the separator line between them and the panes.
    DocumentUi *ui = window->getUi();
    QCOMPARE(ui->menuBar->geometry().top(), 0);
    QCOMPARE(ui->menuBar->width(), 980);
    const QRect strip(ui->statusParent->mapTo(window, QPoint(0, 0)), ui->statusParent->size());
    QCOMPARE(strip.height(), 60);
    // QRect::bottom() is the last row inside the rectangle: a strip of 60 starting at 630 ends at
    // 630 + 60 - 1 = 689, the last row of a window 690 high.
    QCOMPARE(strip.bottom(), 689);
    const QRect line(ui->line->mapTo(window, QPoint(0, 0)), ui->line->size());
    QVERIFY(line.bottom() < strip.top());
    QVERIFY(line.top() > ui->menuBar->geometry().bottom());
    // The panes are white, the session strip's grey gradient runs from 229 at
    // its top to 160 at its bottom.
    const QToolBar *toolbar = window->findChild<QToolBar *>();
    QVERIFY(toolbar);
    // The point is halfway across the window and 40 pixels below the toolbar, which puts it within
    // a pane.
    const QPoint inPane(490, toolbar->geometry().bottom() + 40);
    QCOMPARE(image.pixelColor(inPane), QColor(Qt::white));
    const QColor middle = image.pixelColor(490, strip.center().y());
    QCOMPARE(middle.red(), middle.blue());
    QCOMPARE(middle.green(), middle.blue());
    // Integer division makes the expected middle (229 + 160) / 2 = 194, so values from 191 to 197
    // pass. The tolerance allows for rounding in the gradient.
    QVERIFY2(qAbs(middle.red() - (229 + 160) / 2) <= 3, qPrintable(middle.name()));
    // QImage::save() does not create folders, so the target folder is made first.
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    QVERIFY(image.save(QStringLiteral(KY_SCREENSHOT_DIR "/document-window.png")));
}

// The generated main() finds the tests through the meta-object, so the test defined after it runs
// like the others.
QTEST_MAIN(TestDocument)
void TestDocument::servesTheProgressPage()
{
    DocumentFixture fixture;
    const QString path = fixture.databaseWithOneUser();
    {
        // The writer is confined to this block, so its connection is closed and the session is in
        // the file before the window reads it.
        DocumentController writer(path, nullptr);
        QVERIFY(KyTest::storeSessions(writer.database(), writer.userModel().userIdx2userId(0), 1));
    }
    Document *window = fixture.open(path);
    QVERIFY(window);
    UserModel *users = window->getUserModel();
    const UserId current = users->userIdx2userId(users->currentIdx());
    QVERIFY(!current.isNull());
    {
        // The scene is declared before the page so that it is destroyed after it. This separate
        // page is gone before the window shows its own.
        MyGraphicsScene scene(window);
        Progress page(window, &scene, users, true);
        QCOMPARE(page.currentUser(), current);
    }

    // With the window's own page shown, the Edit menu's Select All, Copy and
    // Paste reach the session clipboard through it.
    window->onProgress();
    QVERIFY(window->progress());
    const EditMenu::Actions &edit = window->getUi()->editMenu.actions;
    QVERIFY(DocumentFixture::trigger(edit.selectAll));
    QVERIFY(DocumentFixture::trigger(edit.copy));
    QCOMPARE(fixture.app.clipboardSource, window);
    QCOMPARE(fixture.app.clipboardUser, current);
    QCOMPARE(fixture.app.clipboard.size(), 1);
    // The application window counts what it holds; Paste follows the count
    // on a page without a selection.
    fixture.app.clipboardSessions = 1;
    // Going to the session tab and back gives a progress page on which the earlier Select All no
    // longer counts, so Paste depends on the clipboard count alone.
    const ViewMenu::Actions &view = window->getUi()->viewMenu.actions;
    QVERIFY(DocumentFixture::trigger(view.session));
    QVERIFY(DocumentFixture::trigger(view.progress));
    QVERIFY(window->progress());
    QVERIFY(DocumentFixture::trigger(edit.paste));
    QCOMPARE(fixture.app.pastes.size(), 1);
    // A paste is recorded as the window it goes to and the user who receives the sessions.
    QCOMPARE(fixture.app.pastes.at(0).first, window);
    QCOMPARE(fixture.app.pastes.at(0).second, current);
}

#include "tst_document.moc"
