/*
 * Runs the developer commands of one real document window and judges them by what they leave
 * behind: captured log lines, message boxes seen by the responder, top-level widgets and the
 * controller's observers. The window, its fixture and a hand-moved clock are made once and shared
 * by the test functions, so a function that depends on the internal testing flag sets it first,
 * and secrets or debug windows are removed after use. Only the test of the debug window's lifetime
 * opens a second document window, because it closes it.
 */
#include "debugwin.h"
#include "developercommands.h"
#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "kylog.h"
#include "messagecapture.h"
#include "nubo.h"
#include "signalwait.h"
#include "testsuite.h"
#include "usermodel.h"

#include <QApplication>
#include <QtTest>

// What the application window's log commands receive from a window.
// The developer commands of a real document window offscreen: what they do
// before and after internal testing is switched on, the cloud record dump
// without secrets, the event-loop measurement and the log commands.
class TstDeveloperCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void beforeAndAfterInternalTesting_data();
    void beforeAndAfterInternalTesting();
    void enableVFuture();
    void dumpJSONWithoutSecrets();
    void performanceWindows();
    void oneDebugWindowGoingWithItsWindow();
    void logCommands();

private:
    // Calls a slot of the shared window by its name, which lets the data rows name their commands
    // as text.
    void runCommand(const QString &slot);
    void switchInternalTestingOn();
    static int countExact(const KyTest::MessageCapture &capture, const QString &text);

    DocumentFixture *m_fixture = nullptr;
    Document *m_window = nullptr;
    // The time the measurement reads, in seconds. It moves only when a test adds to it, so no test
    // has to wait for real seconds.
    qint64 m_now = 1000;
};

// Counts lines that equal the text as a whole; a longer line that merely contains it does not
// count.
int TstDeveloperCommands::countExact(const KyTest::MessageCapture &capture, const QString &text)
{
    int n = 0;
    for (const KyTest::MessageCapture::Line &line : capture.lines())
        if (line.text == text)
            ++n;
    return n;
}

void TstDeveloperCommands::initTestCase()
{
    m_fixture = new DocumentFixture;
    // The self-test row needs its Testsuite window still open when it looks for it, so the
    // responder is told to leave it alone.
    m_fixture->responder.leaveAlone(QStringLiteral("Testsuite"));
    m_window = m_fixture->open(m_fixture->databaseWithOneUser());
    QVERIFY(m_window);
    DeveloperCommands::setClock([this] { return m_now; });
}

void TstDeveloperCommands::cleanupTestCase()
{
    // The clock function holds a pointer to this test object, so it is taken out before the object
    // goes.
    DeveloperCommands::setClock(nullptr);
    delete m_fixture;
}

void TstDeveloperCommands::runCommand(const QString &slot)
{
    // invokeMethod returns false for a name that is no slot, so a misspelt row fails here. Without
    // this check the first half of the row, which expects nothing to happen, would pass for the
    // wrong reason.
    QVERIFY(QMetaObject::invokeMethod(m_window, slot.toLatin1().constData()));
}

void TstDeveloperCommands::switchInternalTestingOn()
{
    KyTest::MessageCapture capture;
    // The answer is queued first because the command returns only after its box has been closed.
    // No pending answer afterwards shows that a box took it.
    m_fixture->responder.answer(QMessageBox::Ok);
    m_window->setInternalTesting();
    QCOMPARE(m_fixture->responder.pendingAnswers(), 0);
    const KyTest::DialogResponder::Seen &box = m_fixture->responder.seen().last();
    QCOMPARE(box.text, QStringLiteral("Internal Testing enabled."));
    QVERIFY(!box.parent);
    QCOMPARE(countExact(capture, QStringLiteral("internalTestingAllowed")), 1);
    QVERIFY(m_fixture->app.internalTesting());
}

void TstDeveloperCommands::beforeAndAfterInternalTesting_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("line");
    QTest::newRow("low") << "overrideCoherenceLow"
                         << "coherenceOverride LOW";
    QTest::newRow("medium") << "overrideCoherenceMed"
                            << "coherenceOverride MEDIUM";
    QTest::newRow("high") << "overrideCoherenceHigh"
                          << "coherenceOverride HIGH";
    QTest::newRow("off") << "overrideCoherenceOff"
                         << "coherenceOverride OFF";
    // An empty line means that the command is judged by the window it opens and not by a log
    // message.
    QTest::newRow("self-test") << "testSuite" << QString();
    QTest::newRow("debug window") << "debugWindow" << QString();
}

void TstDeveloperCommands::beforeAndAfterInternalTesting()
{
    QFETCH(QString, slot);
    QFETCH(QString, line);
    // Each row starts without internal testing.
    m_fixture->app.setInternalTesting(false);
    const auto testSuites = [] {
        int n = 0;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<Testsuite *>(widget))
                ++n;
        return n;
    };
    // Suites are counted against this number, so one that still exists from before does not
    // disturb the check.
    const int suitesBefore = testSuites();
    QVERIFY(!m_window->debugWin);

    {
        // The block ends this capture before internal testing is switched on, which logs a line of
        // its own.
        KyTest::MessageCapture capture;
        const int boxes = m_fixture->responder.seen().size();
        runCommand(slot);
        QCOMPARE(capture.lines().size(), 0); // nothing done, nothing said
        QCOMPARE(m_fixture->responder.seen().size(), boxes);
        QCOMPARE(testSuites(), suitesBefore);
        QVERIFY(!m_window->debugWin);
    }

    switchInternalTestingOn();
    // Started after the switch, so the count covers only what the command itself logs.
    KyTest::MessageCapture capture;
    runCommand(slot);
    if (!line.isEmpty())
        QCOMPARE(countExact(capture, line), 1);
    if (slot == QLatin1String("testSuite")) {
        QCOMPARE(testSuites(), suitesBefore + 1);
        // The loop looks at each suite among the top-level widgets, so all of them must belong to
        // this window and be visible. Closing them leaves none on screen for later rows.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *suite = qobject_cast<Testsuite *>(widget)) {
                QCOMPARE(suite->document(), m_window);
                QVERIFY(suite->isVisible());
                suite->close();
            }
    }
    if (slot == QLatin1String("debugWindow")) {
        // Kept for the next run: the window registers it when the sensor runs.
        QPointer<DebugWin> debug = m_window->debugWin;
        QVERIFY(debug);
        // A window of its own, beside the document window.
        QVERIFY(debug->isWindow());
        QVERIFY(debug->isVisible());
        // The sensor's next run registers it for live beats and scores.
        m_window->onSensorStatusChange(m_window->windowId());
        // A set keeps the kinds apart from their number: it shows that both kinds are registered,
        // but not whether one is there twice.
        QSet<int> kinds;
        for (const DocumentController::ObserverList &entry :
             m_window->getDocumentController()->observers())
            if (entry.observer == debug)
                kinds.insert(entry.type);
        QCOMPARE(kinds, (QSet<int>{DocumentController::LiveBeatObserver,
                                   DocumentController::ScoreObserver}));
        // Passing -1 instead of the window's id takes the registrations back. This comes before
        // the delete, so the controller holds no observer that is gone.
        m_window->onSensorStatusChange(-1);
        QVERIFY(m_window->getDocumentController()->observers().isEmpty());
        // Each row begins by checking that the window has no debug window, so this row removes the
        // one it opened.
        delete debug.data();
        m_window->debugWin = nullptr;
    }
}

void TstDeveloperCommands::enableVFuture()
{
    // The flag is off to show that this command, unlike those above, works without internal
    // testing.
    m_fixture->app.setInternalTesting(false);
    KyTest::MessageCapture capture;
    m_fixture->responder.answer(QMessageBox::Ok);
    m_window->enableVFuture();
    QCOMPARE(m_fixture->responder.pendingAnswers(), 0);
    const KyTest::DialogResponder::Seen &box = m_fixture->responder.seen().last();
    QCOMPARE(box.text, QStringLiteral("Kyrona Pro future features are now enabled.  While "
                                      "undocumented and unsupported, we would appreciate your "
                                      "feedback."));
    QVERIFY(!box.parent);
    QCOMPARE(countExact(capture, QStringLiteral("Enable future features")), 1);
}

void TstDeveloperCommands::dumpJSONWithoutSecrets()
{
    UserModel &users = m_window->getDocumentController()->userModel();
    UserClass *user = users.userAt(users.currentIdx());
    QVERIFY(user && !user->userId().isNull());
    const QString password = QStringLiteral("s3cret-Pa55word");
    const QString token = QStringLiteral("tok-6f1c2a9e-77aa-4b2b-9d0e-abcdefabcdef");
    user->setLocalPassword(password);
    user->setCloudToken(token, false);
    // The record itself carries the password: the dump must not.
    Nubo *cloud = m_window->getDocumentController()->cloud();
    // Proves that the password is in the record to begin with. Without this, its absence from the
    // log would say nothing about the dump.
    QVERIFY(cloud->userToJSON(user->userId(), Nubo::ReqUserWrite).contains(password));

    // The logging type is a set of bits: cloud activity is added for the one call and the old
    // value is put back before the checks, since a failing check leaves the function at once.
    const unsigned type = getLoggingType();
    setLoggingType(type | KyLog::kCloudActivity);
    KyTest::MessageCapture capture;
    m_window->dumpJSON();
    setLoggingType(type);

    const KyTest::MessageCapture::Line *dump = nullptr;
    for (const KyTest::MessageCapture::Line &line : capture.lines()) {
        // Each captured line is searched, not just the dump, so a secret that slips out through
        // another message fails the test as well.
        QVERIFY2(!line.text.contains(password), qPrintable(line.text));
        QVERIFY2(!line.text.contains(token), qPrintable(line.text));
        if (line.function == QLatin1String("dumpJSON"))
            dump = &line;
    }
    QVERIFY(dump);
    QCOMPARE(dump->file, QStringLiteral("sources/document"));
    QCOMPARE(dump->category, m_window->objectName());
    QCOMPARE(dump->type, QtDebugMsg);
    QVERIFY(dump->text.startsWith(QLatin1Char('"')));
    // The record is written in double quotes, its own quotes escaped.
    QVERIFY2(dump->text.contains(QStringLiteral("\\\"Password\\\":\\\"********\\\"")),
             qPrintable(dump->text));
    // The email must still be there: hiding the secrets may not empty the rest of the record.
    QVERIFY(dump->text.contains(user->identity().email));
    QCOMPARE(capture.count(QStringLiteral("Session Added Listing")), 1);
    // The user belongs to the shared window, so the made-up secrets are cleared for the functions
    // that follow.
    user->setCloudToken(QString(), false);
    user->setLocalPassword(QString());
}

void TstDeveloperCommands::performanceWindows()
{
    KyTest::MessageCapture capture;
    // Collects the report texts so far. A report from a wrong place turns the whole result into
    // one marker text, which may satisfy a wait for one entry but then fails the check on how the
    // text begins.
    const auto reports = [&] {
        QStringList texts;
        for (const KyTest::MessageCapture::Line &line : capture.lines())
            if (line.function == QLatin1String("performance")) {
                if (line.file != QLatin1String("sources/document") ||
                    line.category != m_window->objectName())
                    return QStringList{QStringLiteral("wrong location")};
                texts << line.text;
            }
        return texts;
    };
    // Two chains in one window share the counters: one report per window.
    m_window->performance();
    m_window->performance();
    QVERIFY(!QWidget::keyboardGrabber()); // the measurement takes no keys
    // Real time passes here while the clock stands at its old value, so passes of the event loop
    // alone must not produce a report.
    QTest::qWait(50);
    QVERIFY(reports().isEmpty());
    // With the clock starting at 1000, the three steps in this function take it to 1002, 1005 and
    // 1007, and each closes one measuring window.
    m_now += 2;
    QVERIFY(KyTest::waitUntil([&] { return reports().size() == 1; }));
    // Gives the second chain time to report too; the count must stay at one.
    QTest::qWait(50);
    QCOMPARE(reports().size(), 1);
    QVERIFY2(reports().first().startsWith(QStringLiteral("performance ")),
             qPrintable(reports().first()));
    QVERIFY(reports().first().endsWith(QStringLiteral(" no UI write")));
    // A late pass (3 s) still closes the window; the modes alternate.
    m_now += 3;
    QVERIFY(KyTest::waitUntil([&] { return reports().size() == 2; }));
    QVERIFY(reports().at(1).endsWith(QStringLiteral(" with UI write")));
    m_now += 2;
    QVERIFY(KyTest::waitUntil([&] { return reports().size() == 3; }));
    QTest::qWait(50);
    QCOMPARE(reports().size(), 3);
    QVERIFY(reports().at(2).endsWith(QStringLiteral(" no UI write")));
    // The count is of shared passes: odd, as each pass adds 2 to it from 1.
    const int shown = reports().at(2).section(QLatin1Char(' '), 1, 1).toInt();
    // The number is the second word of the report: "performance 7 ..." gives 7, and 7 % 2 is 1. A
    // word that is no number becomes 0 and fails here.
    QVERIFY(shown > 0);
    QCOMPARE(shown % 2, 1);
    QVERIFY(!QWidget::keyboardGrabber());
}

// Pressed again, the command brings back the window's one developer window,
// which stays registered for the live data; it goes with its window.
void TstDeveloperCommands::oneDebugWindowGoingWithItsWindow()
{
    m_fixture->app.setInternalTesting(false);
    switchInternalTestingOn();
    // A window of its own, because this test closes it and the shared one is still needed
    // afterwards.
    QPointer<Document> window = m_fixture->open(m_fixture->databaseWithOneUser("second.kydb"));
    QVERIFY(window);
    const auto debugWindows = [] {
        QList<DebugWin *> found;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *debug = qobject_cast<DebugWin *>(widget))
                found.append(debug);
        return found;
    };
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    // Guarded pointers turn null when their object is destroyed, which is how the end of this test
    // sees that both windows are gone.
    QPointer<DebugWin> first = window->debugWin;
    QVERIFY(first);
    // Closing must only hide the debug window: the second key press has to bring back this same
    // object.
    first->close();
    QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(window->debugWin.data(), first.data());
    QCOMPARE(debugWindows(), QList<DebugWin *>{first.data()});
    QVERIFY(first->isVisible());

    window->onSensorStatusChange(window->windowId());
    // Counts entries, not kinds: 2 is one for live beats and one for scores. If reopening had
    // registered the window a second time, the number would be higher.
    int registrations = 0;
    for (const DocumentController::ObserverList &entry :
         window->getDocumentController()->observers())
        registrations += entry.observer == first ? 1 : 0;
    QCOMPARE(registrations, 2);
    window->onSensorStatusChange(-1);

    window->close();
    // The window may go only in a later pass of the event loop, so this polls. The debug window is
    // then checked without waiting, since it must not outlast its document window.
    QTRY_VERIFY(window.isNull());
    QVERIFY(first.isNull());
    QVERIFY(debugWindows().isEmpty());
}

void TstDeveloperCommands::logCommands()
{
    m_window->onLogType();
    // The whole list is compared: the window passes itself, and exactly once.
    QCOMPARE(m_fixture->app.logTypes, QList<QWidget *>{m_window});
    // The fixture's host is shared, so commands recorded before this point are dropped to leave
    // just the next one.
    m_fixture->app.commands.clear();
    m_window->onSetLogLevel();
    QCOMPARE(m_fixture->app.commands,
             QList<ApplicationWindow::Command>{ApplicationWindow::Command::SetLogLevel});
}

// The tests create and show widgets, so they need the QApplication this macro sets up; the guiless
// form would not do.
QTEST_MAIN(TstDeveloperCommands)
#include "tst_developercommands.moc"
