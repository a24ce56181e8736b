// The window's own commands on a real window over real database files:
// deleting with its question or the progress view's, saving a copy, the
// folders and pages handed to the desktop, annotations, import results, the
// pulse stream, the breath pacer, a session chosen in the progress history,
// the assessment tab, the handheld command and the commands handed on.
#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "documentui.h"
#include "filepanels.h"
#include "hrgraphcontainer.h"
#include "journal.h"
#include "kyassessment.h"
#include "nubo.h"
#include "progress.h"
#include "progressview.h"
#include "sensormanager.h"
#include "session.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "storedsessionfixture.h"
#include "tcpxml.h"
#include "toolbaractions.h"
#include "userclass.h"
#include "usermodel.h"
#include "viewmode.h"

#include <QApplication>
#include <QGraphicsSceneMouseEvent>
#include <QPointer>

#include <QAction>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

// Receives the addresses the window hands to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Addresses are kept in order and with repeats, so a page opened twice would show.
    QList<QUrl> urls;
public slots:
    // The slot is given to QDesktopServices by name as a string. Renaming it would still compile,
    // but the addresses would no longer arrive.
    void open(const QUrl &url) { urls << url; }
};

// Each row of a table runs with its own fixture and window, so a command's effect on a database
// does not reach the next row.
class TstDocumentCommands : public QObject
{
    Q_OBJECT
private slots:
    void importComplete_data();
    void importComplete();
    void desktopAddresses_data();
    void desktopAddresses();
    void deleteAsks_data();
    void deleteAsks();
    void deleteProgressSelection_data();
    void deleteProgressSelection();
    void saveCopy_data();
    void saveCopy();
    void annotations();
    void pulseStream();
    void breathPacerFlip();
    void sessionRequest();
    void assessmentTabAgain();
    void handheldCommand();
    void passThrough_data();
    void passThrough();
};

namespace {

// Selects the progress chart's first slot as a Ctrl-click does.
void selectFirstSlot(ProgressView *view)
{
    // Clearing first makes the result exactly one slot, because a Ctrl-click adds to what is
    // already selected.
    view->unSelectAll();
    QGraphicsSceneMouseEvent click(QEvent::GraphicsSceneMousePress);
    click.setModifiers(Qt::ControlModifier);
    // The event goes straight to the view's handler and not through the scene, so no mouse
    // position is needed. The selection is complete only after onChosenFinish().
    view->onChosen(0, &click, false);
    view->onChosenFinish();
}

// A window over a database with one stored session of the fixture's shape.
Document *windowWithSession(DocumentFixture &fixture, SessionId &id, QString *path = nullptr)
{
    // The session is written before the window opens, so the window finds it when it first reads
    // the file. The path is handed back for tests that query the database themselves.
    const QString file = fixture.databaseWithOneUser();
    // The session has to belong to the user in the file, whose id is therefore read from the
    // table.
    const UserId user(KyTest::sqlite3(file, QStringLiteral("SELECT UserUuid FROM User LIMIT 1")));
    // The user is assigned after fillSession(), so that the filling cannot overwrite it.
    id = KyTest::storeSession(file, [&user](Session &s) {
        KyTest::fillSession(s, {});
        s.userId = user;
    });
    if (path)
        *path = file;
    // Null covers both a session that could not be stored and a window that did not open, so
    // callers check just the result.
    return id.isNull() ? nullptr : fixture.open(file);
}

// Reads the mark from the file and not through the window, so it shows what was really stored.
// Deleting sets DeleteFlag to 1 and leaves the row in place; an unmarked session gives an empty
// string.
QString deleteFlag(const QString &path, const SessionId &id)
{
    return KyTest::sqlite3(path, "SELECT DeleteFlag FROM Session WHERE SessionUuid = '" +
                                     id.toString() + "'");
}

} // namespace

void TstDocumentCommands::importComplete_data()
{
    // A count of one takes the singular and higher counts the plural: 1 and 1 give "1 client, 1
    // session.", 3 and 5 give "3 clients, 5 sessions.". With both at zero a separate text is used.
    QTest::addColumn<int>("clients");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0 << 0 << "Import Complete: nothing imported";
    QTest::newRow("one of each") << 1 << 1 << "Import Complete: 1 client, 1 session.";
    QTest::newRow("clients only") << 2 << 0 << "Import Complete: 2 clients, ";
    QTest::newRow("several of each") << 3 << 5 << "Import Complete: 3 clients, 5 sessions.";
}

void TstDocumentCommands::importComplete()
{
    QFETCH(int, clients);
    QFETCH(int, sessions);
    QFETCH(QString, text);
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    window->importComplete(clients, sessions);
    QStringList shown;
    // The search covers labels at every depth below the window, so the test does not depend on
    // where the message is placed. On failure the texts found are printed together.
    for (QLabel *label : window->findChildren<QLabel *>())
        shown << label->text();
    QVERIFY2(shown.contains(text), qPrintable(shown.join(" | ")));
}

void TstDocumentCommands::desktopAddresses_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QUrl>("url");
    // The Documents folder differs between platforms and accounts, so the expected address is
    // built from the same Qt query at run time.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QTest::newRow("database folder")
        << "databaseFolder" << QUrl::fromLocalFile(DocumentController::defaultDatabasePath());
    QTest::newRow("media folder") << "mediaFolder"
                                  << QUrl::fromLocalFile(documents + "/Kyrona/Media");
    QTest::newRow("more products") << "onMoreFromMerivo" << QUrl("https://www.merivo.com/go/more");
}

void TstDocumentCommands::desktopAddresses()
{
    QFETCH(QString, command);
    QFETCH(QUrl, url);
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    UrlCatcher catcher;
    // With a handler set for the scheme, Qt calls the slot and starts no file manager or browser.
    // The folders use file addresses and the product page uses https.
    for (const char *scheme : {"file", "https"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    const auto &view = window->getUi()->viewMenu.actions;
    // This command is called as a slot with its checked argument, while the two folder commands go
    // through their menu actions.
    if (command == QLatin1String("onMoreFromMerivo"))
        window->onMoreFromMerivo(true);
    else
        QVERIFY(DocumentFixture::trigger(
            command == QLatin1String("databaseFolder") ? view.databaseFolder : view.mediaFolder));
    // The handlers are removed before the comparison, which leaves the function on failure, and
    // while the catcher they point to still exists.
    for (const char *scheme : {"file", "https"})
        QDesktopServices::unsetUrlHandler(scheme);
    // Comparing the whole list requires exactly one address, so a command that opened nothing or
    // opened something twice fails.
    QCOMPARE(catcher.urls, QList<QUrl>{url});
}

void TstDocumentCommands::deleteAsks_data()
{
    // The button is stored as an int, which a test column takes without registering the enum.
    // Cancel must leave the flag empty and Discard must set it to 1.
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("flag");
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << "";
    QTest::newRow("discard") << int(QMessageBox::Discard) << "1";
}

void TstDocumentCommands::deleteAsks()
{
    QFETCH(int, button);
    QFETCH(QString, flag);
    DocumentFixture fixture;
    const QString path = fixture.databaseWithOneUser();
    // The empty callback stores the session as the helper made it, since the contents do not
    // matter for deleting.
    const SessionId id = KyTest::storeSession(path, [](Session &) {});
    QVERIFY(!id.isNull());
    Document *window = fixture.open(path);
    QVERIFY(window);
    // The delete command works on the session in view, so one is put there first. On the session
    // tab the window asks its own question; on the progress page the history asks instead.
    window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, id);

    // The handler runs while the command is still waiting in its dialog, so its findings are kept
    // out here. If a check inside fails, it leaves just the handler, and the comparisons below
    // then fail on these starting values.
    QString text;
    int defaultButton = -1;
    fixture.responder.answerWith([&](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        text = box->text();
        // The default button is read before the click, because the click closes the box. Cancel as
        // default means that pressing Enter does not delete.
        defaultButton = box->standardButton(box->defaultButton());
        box->button(QMessageBox::StandardButton(button))->click();
    });
    QVERIFY(DocumentFixture::trigger(window->getUi()->editMenu.actions.deleteSession));
    QCOMPARE(text, QStringLiteral("Really delete this session?"));
    QCOMPARE(defaultButton, int(QMessageBox::Cancel));
    QCOMPARE(KyTest::sqlite3(path, "SELECT DeleteFlag FROM Session WHERE SessionUuid = '" +
                                       id.toString() + "'"),
             flag);
}

void TstDocumentCommands::deleteProgressSelection_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("flag");
    QTest::newRow("cancelled") << false << "";
    QTest::newRow("confirmed") << true << "1";
}

void TstDocumentCommands::deleteProgressSelection()
{
    QFETCH(bool, confirm);
    QFETCH(QString, flag);
    DocumentFixture fixture;
    SessionId id;
    QString path;
    Document *window = windowWithSession(fixture, id, &path);
    QVERIFY(window);
    window->onProgress();
    QVERIFY(window->progress());
    ProgressView *history = window->progress()->progressView();
    selectFirstSlot(history);
    // The selection is checked before deleting, so that a later mismatch points to the command and
    // not to the click.
    QCOMPARE(history->getSelectedSessions().size(), 1);
    QCOMPARE(history->getSelectedSessions().first().toString(), id.toString());

    // A list is used so that a second question would show as an extra entry.
    QStringList asked;
    fixture.responder.answerWith([&](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        asked << box->text();
        // Clicks the first button whose role fits the row: the destructive one when confirming,
        // one of another role when not. The handler returns after the click because the answered
        // box needs no further button.
        for (QAbstractButton *button : box->buttons())
            if ((box->buttonRole(button) == QMessageBox::DestructiveRole) == confirm) {
                button->click();
                return;
            }
    });
    QVERIFY(DocumentFixture::trigger(window->getUi()->editMenu.actions.deleteSession));
    // Only the progress view's own question, never the window's.
    QCOMPARE(asked, QStringList{QStringLiteral("1 session selected\nDelete this session?")});
    QCOMPARE(deleteFlag(path, id), flag);
    // A deleted session must not stay in view, or later commands would still act on it.
    if (confirm)
        QVERIFY(window->getSessionInView().isNull());
}

void TstDocumentCommands::saveCopy_data()
{
    // The extension is added only when the name does not already contain it: "x" becomes "x.kydb",
    // while "x.kydb.old" has it inside and is kept as given.
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("written");
    QTest::newRow("a bare name") << "x"
                                 << "x.kydb";
    QTest::newRow("with the extension") << "x.kydb"
                                        << "x.kydb";
    QTest::newRow("the extension inside") << "x.kydb.old"
                                          << "x.kydb.old";
}

void TstDocumentCommands::saveCopy()
{
    QFETCH(QString, given);
    QFETCH(QString, written);
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    FileDialogRequest asked;
    const QString answer = fixture.dir.filePath(given);
    // The runner takes the place of the file dialog, records what was asked and returns the chosen
    // path. The former runner is kept to be put back.
    const FileDialogRunner before = setFileDialogRunner([&](const FileDialogRequest &request) {
        asked = request;
        return answer;
    });
    QVERIFY(DocumentFixture::trigger(window->getUi()->docFileMenu.actions.saveAs));
    // Restored straight after the command, because the lambda refers to local variables of this
    // function.
    setFileDialogRunner(before);
    QCOMPARE(asked.title, QStringLiteral("Save Database As"));
    QCOMPARE(asked.folder, DocumentController::defaultDatabasePath());
    const QString copy = fixture.dir.filePath(written);
    QVERIFY(QFileInfo::exists(copy));
    // Listing the files that begin with x shows that exactly one was written, with none left under
    // the name as typed. It relies on the fixture's own database beginning with another letter.
    QCOMPARE(QDir(fixture.dir.path()).entryList({"x*"}, QDir::Files), QStringList{written});
    // The copy opens: its user is there.
    QCOMPARE(KyTest::sqlite3(copy, "SELECT count(*) FROM User"), QStringLiteral("1"));
}

void TstDocumentCommands::annotations()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    QAction *action = window->MenuOptionToAction(Document::MenuAnnotations);
    QVERIFY(action);
    // The action is disabled first, so its being enabled afterwards must come from onNewTag(). A
    // null tag is accepted there.
    action->setEnabled(false);
    window->onNewTag(nullptr);
    QVERIFY(action->isEnabled());
    // The setting is read and not assumed, so the test works from either starting state.
    const bool before = window->controller.showAnnotations;
    QVERIFY(DocumentFixture::trigger(action));
    QCOMPARE(window->controller.showAnnotations, !before);
    // The text names what the next click will do. If annotations were shown before, the first
    // click hides them and the text becomes "Show Annotations".
    QCOMPARE(action->text(),
             before ? QStringLiteral("Show Annotations") : QStringLiteral("Hide Annotations"));
    // The second click has to restore both the setting and the text.
    QVERIFY(DocumentFixture::trigger(action));
    QCOMPARE(window->controller.showAnnotations, before);
    QCOMPARE(action->text(),
             before ? QStringLiteral("Hide Annotations") : QStringLiteral("Show Annotations"));
}

void TstDocumentCommands::pulseStream()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    // The controller can be without a server, so the pointer is tested and the test is skipped in
    // that case.
    Tcpxml *server = window->controller.tcpxml();
    if (!server)
        QSKIP("this window has no live-data server");
    // The flag is switched on and off again, so whichever value it started with, at least one of
    // the two calls has to change it.
    window->onPulseEnableChanged(true);
    QVERIFY(server->sendPulse);
    window->onPulseEnableChanged(false);
    QVERIFY(!server->sendPulse);
}

void TstDocumentCommands::breathPacerFlip()
{
    DocumentFixture fixture;
    const QString path = fixture.databaseWithOneUser();
    Document *window = fixture.open(path);
    QVERIFY(window);
    UserModel &users = window->controller.userModel();
    const bool before = users.bShowBreath(users.ptrUserAt(users.currentIdx()));
    QAction *action = window->MenuOptionToAction(Document::MenuBreathPacer);
    QVERIFY(action);
    // The first click must give the opposite of the starting value and the second must bring it
    // back.
    for (bool shown : {!before, before}) {
        QVERIFY(DocumentFixture::trigger(action));
        // The user is looked up again after each click, so no pointer into the user list is kept
        // while the command changes it.
        QCOMPARE(users.bShowBreath(users.ptrUserAt(users.currentIdx())), shown);
        QCOMPARE(action->text(),
                 shown ? QStringLiteral("Hide Breath Pacer") : QStringLiteral("Show Breath Pacer"));
    }
    // Stored for the user: a user list read afresh from the file has it. The
    // second connection to the file takes over its name, so it comes last.
    QVERIFY(DocumentFixture::trigger(action));
    // The third click leaves the opposite of the starting value, so finding it in a fresh list
    // shows that it was written to the file.
    DocumentController fresh(path, nullptr);
    UserModel &read = fresh.userModel();
    // With a single user in the file, index 0 is the user whose setting was changed.
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.bShowBreath(read.ptrUserAt(0)), !before);
}

void TstDocumentCommands::sessionRequest()
{
    DocumentFixture fixture;
    SessionId id;
    Document *window = windowWithSession(fixture, id);
    QVERIFY(window);
    ToolbarActions *toolbar = window->toolbarActions;
    QVERIFY(toolbar);
    window->onProgress();

    // Chosen without replay: the inspector opens on its session tab.
    if (toolbar->isInspectorShown())
        toolbar->onInspectorClicked();
    // The inspector button is a toggle, so it was clicked only if the inspector was open. From
    // here it is known to be closed.
    QVERIFY(!toolbar->isInspectorShown());
    window->sessionRequest(id, false);
    QVERIFY(toolbar->isInspectorShown());
    QCOMPARE(toolbar->tabWidget->tabText(toolbar->tabWidget->currentIndex()),
             QStringLiteral("Session"));
    QCOMPARE(window->getSessionInView(), id);
    QCOMPARE(window->viewmode.sessionId(), id);
    // Without replay the session becomes the one in view, but the window stays on the progress
    // page.
    QCOMPARE(int(window->viewmode.widget()), int(Viewmode::ProgressView));
    // The graph is still empty, so the points counted at the end can come only from the replay.
    QVERIFY(window->hrGraph->graph.points().isEmpty());
    // A second choice leaves the open inspector open.
    window->sessionRequest(id, false);
    // Opening here must not act as a toggle, or choosing a second session would close the
    // inspector.
    QVERIFY(toolbar->isInspectorShown());

    // With replay: the session is drawn at once on the session tab.
    window->sessionRequest(id, true);
    QCOMPARE(int(window->viewmode.widget()), int(Viewmode::SessionView));
    QCOMPARE(int(window->viewmode.recording()), int(Viewmode::NotRecording));
    QCOMPARE(window->viewmode.sessionId(), id);
    // The 1200 points are those of the stored session. They are checked without a wait because the
    // drawing is finished when sessionRequest() returns.
    QCOMPARE(window->hrGraph->graph.points().size(), 1200);
}

void TstDocumentCommands::assessmentTabAgain()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    window->onProgress();
    QVERIFY(window->progress());
    QVERIFY(DocumentFixture::trigger(window->getUi()->viewMenu.actions.assessment));
    // A QPointer is used because the page is deleted when the tab is chosen again, and the test
    // looks at the old one afterwards.
    QPointer<KyAssess::KyAssessment> first = window->assessmentData.assessment;
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QCOMPARE(int(window->viewmode.widget()), int(Viewmode::AssessmentView));
    // The progress page is gone once another tab is shown, so code that uses progress() must allow
    // for null.
    QVERIFY(!window->progress());
    QVERIFY(!window->toolbarActions->isInspectorAllowed());

    // Chosen again while the page lets the user go: a fresh page and no lock.
    window->lockAssessment(Viewmode::AssessmentIdle);
    QVERIFY(DocumentFixture::trigger(window->getUi()->viewMenu.actions.assessment));
    // The old page is deleted within the command itself, so no wait is needed here.
    QVERIFY(!first);
    // For a moment there is no assessment page at all. Code that runs between the command and the
    // next pass of the event loop must cope with a null pointer.
    QVERIFY(!window->assessmentData.assessment);
    QCOMPARE(int(window->viewmode.assessmentLock), int(Viewmode::NoAssessmentView));
    // The new page is built later from the event loop, and is given up to two seconds to appear.
    QVERIFY(KyTest::waitUntil([&] { return window->assessmentData.assessment != nullptr; }, 2000));
    QVERIFY(window->assessmentData.assessment->isVisible());
    QCOMPARE(int(window->viewmode.widget()), int(Viewmode::AssessmentView));
}

void TstDocumentCommands::handheldCommand()
{
    DocumentFixture fixture;
    SessionId id;
    Document *window = windowWithSession(fixture, id);
    QVERIFY(window);
    window->onProgress();
    ProgressView *history = window->progress()->progressView();
    selectFirstSlot(history);
    // The selection must not be empty beforehand, or finding it empty while the dialog is open
    // would prove nothing.
    QVERIFY(!history->getSelectedSessions().isEmpty());
    // The counter is compared with its value before the command, since opening the window may
    // already have raised it.
    const int syncsBefore = window->controller.cloud()->forceSyncRequests();

    QList<QString> shown;
    QList<int> selectedWhileOpen;
    fixture.responder.answerWith([&](QDialog *dialog) {
        shown << QString::fromLatin1(dialog->metaObject()->className());
        // The selection is counted while the dialog is open, which shows that the command clears
        // it before the transfer starts and not afterwards.
        selectedWhileOpen << history->getSelectedSessions().size();
        KyTest::DialogResponder::rejectUntilClosed(dialog);
    });
    QVERIFY(DocumentFixture::trigger(window->getUi()->docFileMenu.actions.syncKyrona2));
    QCOMPARE(shown, QList<QString>{QStringLiteral("Kyrona2Transfer")});
    QCOMPARE(selectedWhileOpen, QList<int>{0});
    // Exactly one sync is requested, even though the dialog was rejected.
    QCOMPARE(window->controller.cloud()->forceSyncRequests(), syncsBefore + 1);
}

void TstDocumentCommands::passThrough_data()
{
    // The first column is the slot's bare name, as invokeMethod() expects it. The second chooses
    // the check at the end of the test: a few fixed words and "view" with a number have their own
    // branch, and other text is the dialog expected.
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("effect");
    QTest::newRow("start a session") << QByteArray("on_startSession_triggered") << "locked";
    QTest::newRow("export") << QByteArray("on_exportSessions_triggered") << "ExportClass";
    QTest::newRow("session tab") << QByteArray("on_session_triggered") << "view 0";
    QTest::newRow("progress tab") << QByteArray("on_progress_triggered") << "view 1";
    QTest::newRow("assessment tab") << QByteArray("on_assessment_triggered") << "view 3";
    QTest::newRow("inspector") << QByteArray("on_inspector_triggered") << "inspector";
    QTest::newRow("journal") << QByteArray("on_journal_triggered") << "journal";
    QTest::newRow("journal toggle") << QByteArray("toggleJournal") << "journal";
    QTest::newRow("breath cycle time")
        << QByteArray("on_breathTimeForKy2_triggered") << "Breath Pacer Cycle Time";
    QTest::newRow("breath reset") << QByteArray("onBreathReset") << "Breath Pacer Cycle Time";
    QTest::newRow("one sync pass") << QByteArray("onDoSync") << "onHousekeeping";
}

void TstDocumentCommands::passThrough()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, effect);
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    // Moves off the session tab first, because otherwise view 0 could already hold before the slot
    // is called.
    if (effect == QLatin1String("view 0"))
        window->onProgress();

    // Another database holds the sensor: a start only says so.
    DocumentController holder(fixture.databaseWithOneUser(QStringLiteral("other.kydb")), nullptr);
    SensorManager *sensor = SensorManager::getInstance();
    // The lock is taken for this one row, since it would also change how other commands behave.
    if (effect == QLatin1String("locked"))
        sensor->setSemaphoreDatabaseLock(&holder);
    QStringList dialogs;
    // One answer is queued whether or not the row opens a dialog. A message box is recorded by its
    // text and another dialog by its title, and both are then rejected.
    fixture.responder.answerWith([&](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        dialogs << (box ? box->text() : dialog->windowTitle());
        dialog->reject();
    });
    // Has to be set before the call. Qt Test fails the row if the announced message does not
    // arrive, so this is the whole check for that row.
    if (effect == QLatin1String("onHousekeeping"))
        QTest::ignoreMessage(QtDebugMsg, "onHousekeeping");
    const bool inspectorBefore = window->toolbarActions->isInspectorShown();

    // invokeMethod() returns false when no slot has that name, so a renamed slot fails here. The
    // window lives in this thread, so the slot has finished when the call returns.
    QVERIFY(QMetaObject::invokeMethod(window, slot.constData()));
    // Cleared before the checks, because a failing one would destroy the holder while the sensor
    // manager still pointed to it.
    sensor->setSemaphoreDatabaseLock(nullptr);

    if (effect == QLatin1String("locked")) {
        QCOMPARE(dialogs, QStringList{QStringLiteral("Another Database Session Already Running")});
        QVERIFY(!window->viewmode.isRecording());
    } else if (effect == QLatin1String("ExportClass")) {
        // The export window is not modal and so does not reach the responder. It is looked for
        // among the visible top-level widgets by class name, which needs no header for it.
        QWidget *exporter = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->inherits("ExportClass") && top->isVisible())
                exporter = top;
        QVERIFY(exporter);
        // Deleted by hand, so that it does not stay open into the next row.
        delete exporter;
    } else if (effect.startsWith(QLatin1String("view "))) {
        // mid(5) drops the word and the space, so "view 3" leaves 3, the number compared with the
        // view's enum value.
        QCOMPARE(int(window->viewmode.widget()), effect.mid(5).toInt());
    } else if (effect == QLatin1String("inspector")) {
        // The command is a toggle, so the result is compared with the state read before the call.
        QCOMPARE(window->toolbarActions->isInspectorShown(), !inspectorBefore);
    } else if (effect == QLatin1String("journal")) {
        QVERIFY(window->journal);
        QVERIFY(window->journal->isVisible());
    } else if (effect != QLatin1String("onHousekeeping")) {
        // The remaining effects are dialog texts. The housekeeping row is left out because its
        // message was already checked by ignoreMessage().
        QCOMPARE(dialogs, QStringList{effect});
    }
}

QTEST_MAIN(TstDocumentCommands)
#include "tst_documentcommands.moc"
