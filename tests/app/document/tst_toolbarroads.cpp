// The window's toolbar as the user meets it while the window works: the
// visible view tabs and pop-ups follow recordings and replays started from
// the menus, and clicks on the visible tabs reach the views.

#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "documentui.h"
#include "kyassessment.h"
#include "mactoolbarfunctions.h"
#include "progress.h"
#include "recordingfixture.h"
#include "sensormanager.h"
#include "signalwait.h"
#include "storedsessionfixture.h"
#include "tabcontroller.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "virtualsensorfixture.h"

#include <QComboBox>
#include <QMessageBox>
#include <QtTest>

namespace {

// Drives a document window through clicks on the centres of its toolbar tabs and through triggered
// menu entries, then reads back the view shown, the tabs that are enabled and the state of the
// user and challenge choices. The helpers reach the toolbar through the window on every call and
// keep no state. Each test builds its own fixture and window, so none depends on another having
// run. The lock tests follow one path: everything open, a run started, only tab 0 left, the run
// ended, everything open again.
ToolbarController *bar(Document *window)
{
    return window->toolbarActions->toolbarUI->macToolbarFunctions()->controller();
}

MatrixWithStates *matrix(Document *window)
{
    return bar(window)->tab()->matrix();
}

// The visible tabs that take a click, by id, e.g. "0123".
QString enabledTabs(Document *window)
{
    QString on;
    // Ids are visited in ascending order, so the text can be compared as a whole: with tabs 1, 2
    // and 3 disabled the result is "0", with none disabled "0123".
    for (int id = 0; id < 4; ++id)
        if (matrix(window)->buttonInfoFromButtonId(id).state != ToolbarUI::StateDisabled)
            on += QString::number(id);
    return on;
}

// The click is sent whether or not the tab is enabled, and nothing is checked here. Callers use it
// on locked tabs too and then check that the view did not change.
void clickTab(Document *window, int id)
{
    QTest::mouseClick(matrix(window), Qt::LeftButton, Qt::NoModifier,
                      matrix(window)->cellRect(id).center());
}

// What the user sees of the pull-downs and the User menu: all three on, or
// all off.
bool choicesOpen(Document *window)
{
    const bool user = bar(window)->userPullDown()->popup()->isEnabled();
    const bool challenge = bar(window)->challengePullDown()->popup()->isEnabled();
    const bool menu = window->menuEnabled(Document::MenuUser);
    return user && challenge && menu;
}

// Not the negation of choicesOpen: if only one or two of the three are enabled, both functions
// return false, so a half-locked toolbar fails either check.
bool choicesClosed(Document *window)
{
    return !bar(window)->userPullDown()->popup()->isEnabled() &&
           !bar(window)->challengePullDown()->popup()->isEnabled() &&
           !window->menuEnabled(Document::MenuUser);
}

} // namespace

// Qt Test runs the private slots in order of declaration, except that the one ending in _data only
// supplies rows to the slot of the same name.
class TstToolbarRoads : public QObject
{
    Q_OBJECT
private slots:
    void tabsReachTheViews();
    void recordingLocksTheToolbar();
    void replayLocksTheToolbar();
    void refusedTabKeepsTheShownOne_data();
    void refusedTabKeepsTheShownOne();
};

void TstToolbarRoads::tabsReachTheViews()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    QCOMPARE(enabledTabs(window), QStringLiteral("0123"));
    QCOMPARE(matrix(window)->selectedButton(), int(ToolbarUI::SessionTab));

    clickTab(window, ToolbarUI::ProgressTab);
    QCOMPARE(int(window->viewmode.widget()), int(Viewmode::ProgressView));
    QVERIFY(window->progress());
    QVERIFY(window->progress()->isVisible());
    QCOMPARE(matrix(window)->selectedButton(), int(ToolbarUI::ProgressTab));

    clickTab(window, ToolbarUI::GamesTab);
    QCOMPARE(int(window->viewmode.widget()), int(Viewmode::AppletView));
    QCOMPARE(matrix(window)->selectedButton(), int(ToolbarUI::GamesTab));

    clickTab(window, ToolbarUI::SessionTab);
    QCOMPARE(int(window->viewmode.widget()), int(Viewmode::SessionView));
    QCOMPARE(matrix(window)->selectedButton(), int(ToolbarUI::SessionTab));
    QCOMPARE(enabledTabs(window), QStringLiteral("0123"));
    QVERIFY(choicesOpen(window));
}

void TstToolbarRoads::recordingLocksTheToolbar()
{
    // Declared before the fixture and the window, so it is destroyed after them and the virtual
    // sensor outlasts the window that records from it.
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    Document *window = rec.window;
    QVERIFY(window);
    QVERIFY(choicesOpen(window));

    QVERIFY(DocumentFixture::trigger(window->getUi()->runMenu.actions.startSession));
    QVERIFY(rec.waitForState(QStringLiteral("session_started")));
    QVERIFY(window->viewmode.isRecording());
    // Only the session tab stays; the user and the level stay as they are.
    QCOMPARE(enabledTabs(window), QStringLiteral("0"));
    QVERIFY(choicesClosed(window));
    clickTab(window, ToolbarUI::ProgressTab);
    QCOMPARE(int(window->viewmode.widget()), int(Viewmode::SessionView));
    // This window has never shown the progress view, so a null pointer proves that the refused
    // click did not even create it.
    QVERIFY(!window->progress());

    QVERIFY(DocumentFixture::trigger(window->getUi()->runMenu.actions.stop));
    QVERIFY(rec.waitForEnd());
    // Mode and tabs are polled, so the test does not rely on both having changed by the time
    // waitForEnd returns.
    QVERIFY(KyTest::waitUntil([&] { return !window->viewmode.isRecording(); }));
    QVERIFY(KyTest::waitUntil([&] { return enabledTabs(window) == QLatin1String("0123"); }));
    QVERIFY(choicesOpen(window));
    // The click that was refused during the recording now works, which shows that the tab is
    // unlocked and not just drawn as enabled.
    clickTab(window, ToolbarUI::ProgressTab);
    QCOMPARE(int(window->viewmode.widget()), int(Viewmode::ProgressView));
}

void TstToolbarRoads::replayLocksTheToolbar()
{
    DocumentFixture fixture;
    const QString path = fixture.databaseWithOneUser(QStringLiteral("replay.kydb"));
    // Stored before the window opens the database. The shape is 20 s long with 40 beats, one every
    // 500 ms, 4 scores, one every 5 s, and 1280 pulse samples, 64 a second.
    const SessionId id = KyTest::storeSession(path, [](Session &s) {
        KyTest::fillSession(s, KyTest::SessionShape{20, 40, 4, 1280, true, 1700000000});
    });
    QVERIFY(!id.isNull());
    Document *window = fixture.open(path);
    QVERIFY(window);
    SensorManager *manager = SensorManager::getInstance();
    manager->setActiveWindow(window);
    // Replay needs a stored session in view, so both the view mode and the session in view are
    // given its id before the menu entry is triggered.
    window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, id);
    window->setSessionInView(id);
    QCOMPARE(enabledTabs(window), QStringLiteral("0123"));

    QVERIFY(DocumentFixture::trigger(window->getUi()->runMenu.actions.replay));
    QVERIFY(window->viewmode.isReplaying());
    QCOMPARE(enabledTabs(window), QStringLiteral("0"));
    clickTab(window, ToolbarUI::AssessmentTab);
    QCOMPARE(int(window->viewmode.widget()), int(Viewmode::SessionView));

    // The replay runs to its end by itself.
    QVERIFY(KyTest::waitUntil(
        [&] {
            // The window leaving replay mode is not enough: the sensor manager must also have
            // released its lock and stopped running. The limit of 60000 ms is three times the 20 s
            // session.
            return !window->viewmode.isReplaying() && !manager->getSemaphoreDatabaseLock() &&
                   !manager->isRunning();
        },
        60000));
    QVERIFY(KyTest::waitUntil([&] { return enabledTabs(window) == QLatin1String("0123"); }));
    QVERIFY(choicesOpen(window));
}

void TstToolbarRoads::refusedTabKeepsTheShownOne_data()
{
    QTest::addColumn<bool>("fromTheMenu");
    QTest::newRow("session tab") << false;
    QTest::newRow("View > Session") << true;
}

void TstToolbarRoads::refusedTabKeepsTheShownOne()
{
    QFETCH(bool, fromTheMenu);
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    clickTab(window, ToolbarUI::AssessmentTab);
    QCOMPARE(int(window->viewmode.widget()), int(Viewmode::AssessmentView));
    // The guarded pointer turns null if the page is deleted, so a page that was destroyed and
    // rebuilt would fail the later comparison with the window's own pointer.
    QPointer<KyAssess::KyAssessment> page = window->assessmentData.assessment;
    QVERIFY(page);
    QCOMPARE(matrix(window)->selectedButton(), int(ToolbarUI::AssessmentTab));
    auto leave = [&] {
        if (fromTheMenu)
            QVERIFY(DocumentFixture::trigger(window->getUi()->viewMenu.actions.session));
        else
            clickTab(window, ToolbarUI::SessionTab);
    };

    // Beats are being edited: the page may not be left, says so once, and
    // the tabs go on showing the page that stays.
    page->notEditing = false;
    // The answer is queued before leaving, because the message box opens while the click or menu
    // trigger is still being handled.
    fixture.responder.answer(QMessageBox::Ok);
    // Counting from here makes the check exact: no message would give +0 and a repeated one +2.
    const int seenBefore = fixture.responder.seen().size();
    leave();
    QCOMPARE(fixture.responder.seen().size(), seenBefore + 1);
    QCOMPARE(fixture.responder.seen().last().text, QStringLiteral("Please finish editing"));
    QCOMPARE(int(window->viewmode.widget()), int(Viewmode::AssessmentView));
    QCOMPARE(window->assessmentData.assessment, page.data());
    QCOMPARE(matrix(window)->selectedButton(), int(ToolbarUI::AssessmentTab));
    QVERIFY(matrix(window)->buttonInfoFromButtonId(ToolbarUI::AssessmentTab).options.selected);
    QVERIFY(!matrix(window)->buttonInfoFromButtonId(ToolbarUI::SessionTab).options.selected);

    // With editing over, the same road leads out. No answer is queued this time, as no message is
    // expected.
    page->notEditing = true;
    leave();
    QCOMPARE(int(window->viewmode.widget()), int(Viewmode::SessionView));
    QCOMPARE(matrix(window)->selectedButton(), int(ToolbarUI::SessionTab));
}

// Supplies main() with an application object. The moc file is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TstToolbarRoads)
#include "tst_toolbarroads.moc"
