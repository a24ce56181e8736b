/*
 * Drives a real Document window through its views, recording states and assessment locks, then
 * checks which menu items are enabled, what they read and what else changes with them. init builds
 * a fresh fixture for each test or data row, and openWindow opens a window on it and lets queued
 * work finish. A test then presets items, writes the window's viewmode, runs setMenuStates,
 * setMenuEnabled or lockAssessment, and reads the result back through item. The tables share one
 * numbering, in which a number above 100 means an item of the application window rather than of
 * the document. cleanup takes the window down before the sound object it may play through.
 */
#include "applicationwindow.h"
#include "backgroundwidget.h"
#include "breathpacer.h"
#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "documentui.h"
#include "hrgraphcontainer.h"
#include "journal.h"
#include "kyassessment.h"
#include "kymenuaction.h"
#include "kyronaui.h"
#include "kysound.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "progress.h"
#include "recordingplayer.h"
#include "signalwait.h"
#include "splitters.h"
#include "statusandcontrol.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "usermodel.h"
#include "viewgraphtool.h"
#include "webkitapp.h"

#include <QDir>
#include <QGraphicsSceneMouseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

using M = Document::MenuOptions;

// The items the result table names, in its order, then the shared items
// Preferences and Check for Updates (as 104 and 105).
const QList<int> kTableItems = {1,  2,  3,  4,  32, 6,  7,  8,  10, 11, 12, 13, 14,  16, 17,
                                19, 25, 26, 27, 28, 31, 36, 37, 38, 39, 40, 41, 104, 105};

// The folder is made on each call because saving an image does not create missing folders; mkpath
// also succeeds when the folder already exists.
QString screenshot(const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    return QStringLiteral(KY_SCREENSHOT_DIR "/") + name;
}

// Numbers above 100 have 100 taken off and are looked up among the shared actions, so 104 becomes
// shared option 4. Other numbers go to the window's own lookup, which gives null for a number
// without an item. Callers use the result without a null test, so they must pass numbers that have
// one.
QAction *item(Document *window, int option)
{
    if (option > 100)
        return ApplicationWindow::sharedAction(window,
                                               ApplicationWindow::MenuOptions(option - 100));
    return window->MenuOptionToAction(M(option));
}

// "on", "off" or "-" per item, as the table cells read.
QMap<int, QChar> cells(const QString &row)
{
    // A QMap keeps its keys sorted, which resultTable relies on when it compares them with the
    // sorted item list. For example "6:1 P4:-" becomes {6: '1', 104: '-'}. A repeated item keeps
    // its last cell, and a name that is not a number becomes key 0, which that comparison then
    // rejects.
    QMap<int, QChar> parsed;
    const QStringList parts = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QStringList pair = part.split(QLatin1Char(':'));
        parsed.insert(pair.at(0) == QLatin1String("P4")   ? 104
                      : pair.at(0) == QLatin1String("P5") ? 105
                                                          : pair.at(0).toInt(),
                      pair.at(1).at(0));
    }
    return parsed;
}

// A stored session's id: a fresh one has the stored kind.
SessionId storedSession()
{
    return SessionId::create();
}

// Selects the chart's first `count` slots as Ctrl-clicks do.
void selectSlots(ProgressView *view, int count)
{
    // Clearing first makes the final selection exactly the first `count` slots, whatever was
    // chosen before. A count of 0 skips the loop and leaves nothing selected.
    view->unSelectAll();
    for (int slot = 0; slot < count; ++slot) {
        QGraphicsSceneMouseEvent click(QEvent::GraphicsSceneMousePress);
        click.setModifiers(Qt::ControlModifier);
        view->onChosen(slot, &click, false);
    }
    // Called once after the loop, so that the clicks end as one finished choice.
    view->onChosenFinish();
}

} // namespace

// Qt Test finds the tests through the private slots and runs init and cleanup around each one, and
// around each data row where a slot with the same name plus _data supplies rows. No state passes
// from one row to the next except through the members below or through stored preferences, which
// init resets.
class TestMenuStates : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void resultTable_data();
    void resultTable();
    void deleteAndPasteTexts();
    void itemRules_data();
    void itemRules();
    void journalAndTexts();
    void debugLines_data();
    void debugLines();
    void setViewModeClearsFlags();
    void progressViewAndBack();
    void leavingAssessmentView();
    void soundtrackAndUsage_data();
    void soundtrackAndUsage();
    void tweakMenusWithoutToken();
    void lockSequence();
    void lockSequenceWithToolbar();
    void lockEdgeCases();
    void lockReleaseRestoresFirstStates();
    void lockWithoutApplicationWindow();
    void menuImages();

private:
    Document *openWindow();
    // Declared first so that it outlives the window that plays through it.
    std::unique_ptr<KySound> m_sound;
    // Its address is handed to the recording player, so tests empty it by assigning a blank log
    // instead of replacing the object.
    RecordingPlayer::Log m_played;
    // Holds the application object and the windows opened on it. Tests use the pointers it gives
    // out and do not delete them.
    std::unique_ptr<DocumentFixture> m_fixture;
};

void TestMenuStates::init()
{
    // A new fixture for each run means that clipboard counts, tokens and sound pointers set by one
    // row are gone before the next.
    m_fixture = std::make_unique<DocumentFixture>();
    PreferencesModel *prefs = m_fixture->app.preferences();
    // These are set before a window exists, so the window is built with them. A fixed size keeps
    // the graph's width steady, on which the rows about a session that fits or does not fit
    // depend, and the closed inspector is what the usage bits in soundtrackAndUsage start from.
    prefs->set(PrefStrings::MAIN_WINDOW_SIZE, QSize(980, 690));
    prefs->set(PrefStrings::INSPECTOR_AT_STARTUP, false);
    // A test that fixes the graph's axes must not fix them for the next.
    prefs->set(PrefStrings::HRV_MANUAL_OVERRIDE, false);
    prefs->sync();
}

void TestMenuStates::cleanup()
{
    // The order matters: the application holds a plain pointer to the sound object, so the fixture
    // has to go first.
    m_fixture.reset();
    m_sound.reset();
    // An empty factory drops whatever factory a test put in place, so later tests do not record
    // into this object's log.
    SoundPlayer::setFactory({});
}

// Failure is left to the callers, which test the pointer with QVERIFY. That macro returns without
// a value, so it cannot be used in a function that returns a pointer.
Document *TestMenuStates::openWindow()
{
    Document *window = m_fixture->open(m_fixture->databaseWithOneUser());
    // Let the work queued by the construction run before a test presets
    // any item.
    QTest::qWait(150);
    return window;
}

// Every situation of the result table and its edge cases. A row's cells are
// "item:state" with 1 on, 0 off and "-" left as it was.
void TestMenuStates::resultTable_data()
{
    // view and recording are plain numbers that resultTable casts to Viewmode's enums. Judging by
    // the row names, views 0 to 3 are session, progress, games and assessment, and recording 0 is
    // idle. Each row must supply its values in the order of these columns and with matching types.
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("recording");
    // Goes straight into stoppingState. It is separate from recording because a stop can still be
    // under way when recording is already 0, as the last row shows.
    QTest::addColumn<int>("stopPhase");
    QTest::addColumn<int>("session");  // 0 none, 1 stored, 2 the recording's
    QTest::addColumn<int>("selected"); // -1 no progress page
    QTest::addColumn<int>("clipboard");
    QTest::addColumn<bool>("readOnly");
    // This flag and the next two decide item 6 together with the session. Over a stored session it
    // is on when the graph is compressed or wider than its view, and off when the session fits.
    // Manual axes turn it off even for a wide graph, and without a session compression alone does
    // not turn it on.
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<bool>("wider");
    QTest::addColumn<bool>("manualAxes");
    QTest::addColumn<QString>("expected");

    // The first four rows differ only in item 6, so a failure there points at the fit rule rather
    // than at the view or the session.
    QTest::newRow("idle, session view, stored session, compressed")
        << 0 << 0 << 0 << 1 << -1 << 0 << false << true << false << false
        << "1:- 2:1 3:1 4:1 32:1 6:1 7:1 8:0 10:1 11:1 12:- 13:1 14:1 16:1 17:1 19:1 25:0 26:1 "
           "27:1 28:1 31:0 36:1 37:0 38:1 39:1 40:1 41:1 P4:1 P5:1";
    QTest::newRow("idle, session view, stored session that does not fit")
        << 0 << 0 << 0 << 1 << -1 << 0 << false << false << true << false
        << "1:- 2:1 3:1 4:1 32:1 6:1 7:1 8:0 10:1 11:1 12:- 13:1 14:1 16:1 17:1 19:1 25:0 26:1 "
           "27:1 28:1 31:0 36:1 37:0 38:1 39:1 40:1 41:1 P4:1 P5:1";
    QTest::newRow("idle, session view, stored session that fits")
        << 0 << 0 << 0 << 1 << -1 << 0 << false << false << false << false
        << "1:- 2:1 3:1 4:1 32:1 6:0 7:1 8:0 10:1 11:1 12:- 13:1 14:1 16:1 17:1 19:1 25:0 26:1 "
           "27:1 28:1 31:0 36:1 37:0 38:1 39:1 40:1 41:1 P4:1 P5:1";
    QTest::newRow("manual axes over a stored session that does not fit")
        << 0 << 0 << 0 << 1 << -1 << 0 << false << false << true << true
        << "1:- 2:1 3:1 4:1 32:1 6:0 7:1 8:0 10:1 11:1 12:- 13:1 14:1 16:1 17:1 19:1 25:0 26:1 "
           "27:1 28:1 31:0 36:1 37:0 38:1 39:1 40:1 41:1 P4:1 P5:1";
    // Compared with the stored session that fits, losing the session turns off 7, 10, 26 and 28.
    // Compression is left on here to show that item 6 needs a session as well.
    QTest::newRow("idle, session view, no stored session")
        << 0 << 0 << 0 << 0 << -1 << 0 << false << true << false << false
        << "1:- 2:1 3:1 4:1 32:1 6:0 7:0 8:0 10:0 11:1 12:- 13:1 14:1 16:1 17:1 19:1 25:0 26:0 "
           "27:1 28:0 31:0 36:1 37:0 38:1 39:1 40:1 41:1 P4:1 P5:1";
    // Only item 36 differs from the row above: read-only turns it off. The next row shows the same
    // effect in the progress view.
    QTest::newRow("read-only user")
        << 0 << 0 << 0 << 0 << -1 << 0 << true << false << false << false
        << "1:- 2:1 3:1 4:1 32:1 6:0 7:0 8:0 10:0 11:1 12:- 13:1 14:1 16:1 17:1 19:1 25:0 26:0 "
           "27:1 28:0 31:0 36:0 37:0 38:1 39:1 40:1 41:1 P4:1 P5:1";
    QTest::newRow("read-only user, progress history")
        << 1 << 0 << 0 << 0 << 0 << 0 << true << false << false << false
        << "1:- 2:0 3:0 4:1 32:1 6:0 7:0 8:0 10:0 11:1 12:- 13:1 14:0 16:1 17:1 19:1 25:0 26:0 "
           "27:1 28:0 31:1 36:0 37:0 38:1 39:0 40:0 41:1 P4:1 P5:-";
    QTest::newRow("progress history, nothing selected, empty clipboard")
        << 1 << 0 << 0 << 0 << 0 << 0 << false << false << false << false
        << "1:- 2:0 3:0 4:1 32:1 6:0 7:0 8:0 10:0 11:1 12:- 13:1 14:0 16:1 17:1 19:1 25:0 26:0 "
           "27:1 28:0 31:1 36:1 37:0 38:1 39:0 40:0 41:1 P4:1 P5:-";
    // Four sessions on the clipboard turn on item 25 and nothing else compared with the empty
    // clipboard.
    QTest::newRow("progress history, nothing selected, 4 on the clipboard")
        << 1 << 0 << 0 << 0 << 0 << 4 << false << false << false << false
        << "1:- 2:0 3:0 4:1 32:1 6:0 7:0 8:0 10:0 11:1 12:- 13:1 14:0 16:1 17:1 19:1 25:1 26:0 "
           "27:1 28:0 31:1 36:1 37:0 38:1 39:0 40:0 41:1 P4:1 P5:-";
    // A selection stands in for the session in view: 7, 10 and 26 come on, while 28 stays off
    // although a stored session in view 0 would turn it on.
    QTest::newRow("progress history, 1 selected")
        << 1 << 0 << 0 << 0 << 1 << 0 << false << false << false << false
        << "1:- 2:0 3:0 4:1 32:1 6:0 7:1 8:0 10:1 11:1 12:- 13:1 14:0 16:1 17:1 19:1 25:0 26:1 "
           "27:1 28:0 31:1 36:1 37:0 38:1 39:0 40:0 41:1 P4:1 P5:-";
    // The selection wins over the clipboard: with three selected, item 25 is off even though four
    // sessions could be pasted, and the cells equal those for one selected.
    QTest::newRow("progress history, 3 selected, 4 on the clipboard")
        << 1 << 0 << 0 << 0 << 3 << 4 << false << false << false << false
        << "1:- 2:0 3:0 4:1 32:1 6:0 7:1 8:0 10:1 11:1 12:- 13:1 14:0 16:1 17:1 19:1 25:0 26:1 "
           "27:1 28:0 31:1 36:1 37:0 38:1 39:0 40:0 41:1 P4:1 P5:-";
    // 10, 28, 39, 40 and P5 are left as they were in this view, so what they show depends on the
    // state before it. Expecting 0 or 1 there would fail in one of the two preset passes.
    QTest::newRow("games view, stored session")
        << 2 << 0 << 0 << 1 << -1 << 0 << false << false << false << false
        << "1:- 2:0 3:0 4:0 32:0 6:0 7:1 8:0 10:- 11:1 12:- 13:1 14:0 16:1 17:1 19:1 25:0 26:1 "
           "27:1 28:- 31:0 36:1 37:0 38:1 39:- 40:- 41:1 P4:1 P5:-";
    QTest::newRow("assessment view, stored session")
        << 3 << 0 << 0 << 1 << -1 << 0 << false << false << false << false
        << "1:- 2:0 3:0 4:1 32:1 6:0 7:1 8:0 10:1 11:1 12:- 13:0 14:0 16:0 17:0 19:1 25:0 26:1 "
           "27:1 28:1 31:0 36:1 37:0 38:1 39:1 40:1 41:1 P4:1 P5:1";
    // Stopping state 2 with recording already 1 changes only item 37, which is off here and on in
    // the next row, once the device has started.
    QTest::newRow("recording 1, device start pending")
        << 0 << 1 << 2 << 2 << -1 << 0 << false << false << false << false
        << "1:0 2:1 3:1 4:- 32:0 6:0 7:0 8:0 10:0 11:0 12:- 13:1 14:1 16:1 17:1 19:1 25:0 26:0 "
           "27:0 28:0 31:0 36:0 37:0 38:0 39:1 40:1 41:0 P4:0 P5:0";
    QTest::newRow("recording 1, device started")
        << 0 << 1 << 0 << 2 << -1 << 0 << false << false << false << false
        << "1:0 2:1 3:1 4:- 32:0 6:0 7:0 8:0 10:0 11:0 12:- 13:1 14:1 16:1 17:1 19:1 25:0 26:0 "
           "27:0 28:0 31:0 36:0 37:1 38:0 39:1 40:1 41:0 P4:0 P5:0";
    // Moving a running recording to the games view takes away 2, 3 and 14 and leaves the other
    // cells as in the session view.
    QTest::newRow("recording 2, games view")
        << 2 << 2 << 0 << 2 << -1 << 0 << false << false << false << false
        << "1:0 2:0 3:0 4:- 32:0 6:0 7:0 8:0 10:0 11:0 12:- 13:1 14:0 16:1 17:1 19:1 25:0 26:0 "
           "27:0 28:0 31:0 36:0 37:1 38:0 39:1 40:1 41:0 P4:0 P5:0";
    // Replay differs from recording in what it leaves alone: 1, 32 and P5 keep their state, and 12
    // is turned off explicitly where a recording leaves it.
    QTest::newRow("replaying, session view")
        << 0 << 4 << 0 << 1 << -1 << 0 << false << false << false << false
        << "1:- 2:1 3:1 4:- 32:- 6:0 7:1 8:0 10:0 11:0 12:0 13:1 14:1 16:1 17:1 19:1 25:0 26:1 "
           "27:0 28:0 31:0 36:0 37:1 38:0 39:1 40:1 41:0 P4:0 P5:-";
    QTest::newRow("replaying, session view, compressed")
        << 0 << 4 << 0 << 1 << -1 << 0 << false << true << false << false
        << "1:- 2:1 3:1 4:- 32:- 6:1 7:1 8:0 10:0 11:0 12:0 13:1 14:1 16:1 17:1 19:1 25:0 26:1 "
           "27:0 28:0 31:0 36:0 37:1 38:0 39:1 40:1 41:0 P4:0 P5:-";
    QTest::newRow("replaying, games view")
        << 2 << 5 << 0 << 1 << -1 << 0 << false << false << false << false
        << "1:- 2:0 3:0 4:- 32:- 6:0 7:1 8:0 10:0 11:0 12:0 13:1 14:0 16:1 17:1 19:1 25:0 26:1 "
           "27:0 28:0 31:0 36:0 37:1 38:0 39:1 40:1 41:0 P4:0 P5:-";
    // Recording 0 alone does not bring back the idle cells. While the stop is pending they match
    // those of a pending device start, except that 19 is off too.
    QTest::newRow("stop requested, recording already 0")
        << 0 << 0 << 1 << 0 << -1 << 0 << false << false << false << false
        << "1:0 2:1 3:1 4:- 32:0 6:0 7:0 8:0 10:0 11:0 12:- 13:1 14:1 16:1 17:1 19:0 25:0 26:0 "
           "27:0 28:0 31:0 36:0 37:0 38:0 39:1 40:1 41:0 P4:0 P5:0";
}

// Sets up the data side first, then the viewmode, then runs setMenuStates twice and compares every
// listed item. The setup calls can change the viewmode or the items themselves, so the row's mode
// and the presets have to come after them.
void TestMenuStates::resultTable()
{
    QFETCH(int, view);
    QFETCH(int, recording);
    QFETCH(int, stopPhase);
    QFETCH(int, session);
    QFETCH(int, selected);
    QFETCH(int, clipboard);
    QFETCH(bool, readOnly);
    QFETCH(bool, compressed);
    QFETCH(bool, wider);
    QFETCH(bool, manualAxes);
    QFETCH(QString, expected);

    Document *window = openWindow();
    QVERIFY(window);
    UserModel &users = window->controller.userModel();
    QVERIFY(users.currentIdx() >= 0);
    // Read-only is the second argument, given together with a token. It is set before the states
    // are worked out, because setMenuStates is what turns item 36 off for such a user.
    if (readOnly)
        users.userAt(users.currentIdx())->setCloudToken(QStringLiteral("token"), true);
    m_fixture->app.clipboardSessions = clipboard;
    window->controller.setCompressedHRV(compressed);
    // 0 and -1 differ here: 0 opens the progress page with nothing selected, and -1 opens no page
    // at all. onProgress comes before the mode is written below, so the row's own mode is what
    // remains.
    if (selected >= 0) {
        window->onProgress();
        QVERIFY(window->progress());
        selectSlots(window->progress()->progressView(), selected);
    }
    if (wider) {
        // Half an hour of beats is wider than the graph's view.
        for (int t = 1000; t <= 1800 * 1000; t += 1000)
            window->hrGraph->onIbi(1000, 0, t);
        // The loop fed 1,800 beats of 1,000 ms, 30 minutes in all. The check after the rescale
        // confirms the precondition, so a changed window size fails here and not as a puzzling
        // wrong state of item 6.
        window->hrGraph->graph.rescale();
        QVERIFY(window->hrGraph->graph.isWiderThanView());
    }
    if (manualAxes) {
        // Ticking the box through the form runs the same signals as a user's click; the enabled
        // controls show that the override took hold.
        window->viewGraphTool->form().overrideCheckBox->setChecked(true);
        QVERIFY(window->viewGraphTool->form().controls->isEnabled());
    }

    // A reference, so the writes below land in the window itself. Going through setViewMode
    // instead would reset stoppingState, and the rows with a stop phase could not be set up.
    Viewmode &mode = window->viewmode;
    mode.setWidget(Viewmode::Widget(view));
    mode.setRecording(Viewmode::Recording(recording));
    mode.stoppingState = stopPhase;
    mode.setSessionId(session == 1   ? storedSession()
                      : session == 2 ? SessionId(SessionId::kSessionRecordingInProgressId())
                                     : SessionId());

    // The keys come out in ascending order, so the table's order has to be sorted before
    // comparing. A cell missing from a row or an extra one fails here, before any state is looked
    // at.
    const QMap<int, QChar> cell = cells(expected);
    QList<int> named = kTableItems;
    std::sort(named.begin(), named.end());
    QCOMPARE(cell.keys(), named);
    // Each pass presets every item one way: an item the states leave alone
    // keeps the preset in both passes.
    for (bool preset : {true, false}) {
        for (int option : kTableItems)
            item(window, option)->setEnabled(preset);
        // Runs after all items are preset. An item marked "-" must then equal the preset, while 0
        // and 1 must hold from both starting points, which proves that the item was set and did
        // not just happen to be right.
        window->setMenuStates(window->viewmode);
        for (int option : kTableItems) {
            const QChar want = cell.value(option);
            const bool wanted = want == QLatin1Char('-') ? preset : want == QLatin1Char('1');
            if (item(window, option)->isEnabled() != wanted)
                QFAIL(qPrintable(QStringLiteral("item %1 is %2 (preset %3)")
                                     .arg(option)
                                     .arg(item(window, option)->isEnabled() ? "on" : "off")
                                     .arg(preset ? "on" : "off")));
        }
        QVERIFY2(!item(window, M::MenuCut)->isEnabled(), "Cut is never enabled");
    }
    // The pacer is hidden while replaying, though its item is on in view 0.
    if (recording >= Viewmode::ReplayingSessionView)
        QVERIFY(!window->breathPacer->isVisible());
    // Checked in both directions: the flag must be set for a recording in the applet view and
    // clear for any other recording value, so a leftover from an earlier state also fails.
    QCOMPARE(window->controller.webKitState().embeddedShowing,
             recording == Viewmode::RecordingAppletView);
}

// Follows the two texts through one window, in an order that matters: each step starts from the
// text the step before it left, which is how the delete text is shown to persist while the paste
// text goes back.
void TestMenuStates::deleteAndPasteTexts()
{
    Document *window = openWindow();
    QVERIFY(window);
    QAction *remove = item(window, M::MenuDeleteSession);
    QAction *paste = item(window, M::MenuPaste);
    const QString original = remove->text();

    window->setViewMode(Viewmode::ProgressView, Viewmode::NotRecording, SessionId());
    ProgressView *history = window->progress()->progressView();
    // Nothing selected leaves the text as it was.
    QCOMPARE(remove->text(), original);

    // The singular and plural texts are read after resetMenuStates, which works the items out
    // again from the current selection.
    selectSlots(history, 1);
    window->resetMenuStates();
    QCOMPARE(remove->text(), QStringLiteral("Delete Selected Session"));
    selectSlots(history, 3);
    window->resetMenuStates();
    QCOMPARE(remove->text(), QStringLiteral("Delete Selected Sessions"));

    // The selection has to be cleared first, because a selection keeps Paste off whatever the
    // clipboard holds. The paste text then ends in the clipboard count, and the delete text stays
    // in the plural with nothing selected.
    history->unSelectAll();
    m_fixture->app.clipboardSessions = 4;
    window->resetMenuStates();
    QCOMPARE(paste->text(), QStringLiteral("Paste selected sessions to this user: 4"));
    QVERIFY(paste->isEnabled());
    QCOMPARE(remove->text(), QStringLiteral("Delete Selected Sessions"));

    // Leaving the progress view keeps the delete text; paste is off again.
    window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, SessionId());
    QCOMPARE(remove->text(), QStringLiteral("Delete Selected Sessions"));
    QCOMPARE(paste->text(), QStringLiteral("Paste"));
    QVERIFY(!paste->isEnabled());
}

// The rules of setMenuEnabled for items with controls of their own, and for
// numbers without an item.
void TestMenuStates::itemRules_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<int>("gamesShown"); // 0 none, 1 embedded, 2 separate window
    QTest::addColumn<bool>("enable");
    QTest::addColumn<bool>("expected");

    // Asking for an item to be on is not enough for 19: with a games view showing, embedded or
    // separate, the expected result is off.
    QTest::newRow("mandala on") << 19 << 0 << true << true;
    QTest::newRow("mandala off") << 19 << 0 << false << false;
    QTest::newRow("mandala over the games view") << 19 << 1 << true << false;
    QTest::newRow("mandala over the separate games window") << 19 << 2 << true << false;
    QTest::newRow("inspector on") << 16 << 0 << true << true;
    QTest::newRow("inspector off") << 16 << 0 << false << false;
    QTest::newRow("journal on") << 17 << 0 << true << true;
    QTest::newRow("journal off") << 17 << 0 << false << false;
    // 0 and 42 lie just outside the valid range of 1 to 41, and -1 covers negative numbers. Asking
    // for any of them must change nothing.
    QTest::newRow("0") << 0 << 0 << true << false;
    QTest::newRow("42") << 42 << 0 << true << false;
    QTest::newRow("-1") << -1 << 0 << true << false;
}

void TestMenuStates::itemRules()
{
    QFETCH(int, option);
    QFETCH(int, gamesShown);
    QFETCH(bool, enable);
    QFETCH(bool, expected);

    Document *window = openWindow();
    QVERIFY(window);
    ToolbarUI *toolbar = window->toolbarActions->toolbarUI;
    if (gamesShown) {
        // True asks for the separate window and false for the embedded view. The comparison below
        // checks which one became the current view, so both kinds of row test what they name.
        window->onWebKitApps(gamesShown == 2);
        QVERIFY(window->currentWebView && window->currentWebView->isVisible());
        QCOMPARE(window->currentWebView == window->separateGamesWindow, gamesShown == 2);
    }
    // The application's flag starts opposite to the expected value and the toolbar controls start
    // opposite to the request, so a call that changes nothing is not mistaken for one that worked.
    m_fixture->app.zidezuzAvailable = !expected;
    for (KyToolbarAction *control :
         {toolbar->zidezuzAction, toolbar->inspectorAction, toolbar->journalAction})
        control->setEnabled(!enable);

    window->setMenuEnabled(M(option), enable);
    QAction *action = window->MenuOptionToAction(M(option));
    // Reading a number without an item gives false rather than failing, which is why the rows for
    // 0, 42 and -1 expect false.
    QCOMPARE(window->menuEnabled(M(option)), expected);
    // A null action is accepted only outside 1 to 41, so a valid option that lost its action fails
    // here.
    if (!action) {
        QVERIFY(option < 1 || option > 41);
        // Nothing is set or renamed, and nothing else follows.
        window->setMenuText(M(option), QStringLiteral("x"));
        QCOMPARE(m_fixture->app.zidezuzAvailable, !expected);
        return;
    }
    QCOMPARE(action->isEnabled(), expected);
    // These three options carry a toolbar control along with the menu item, and 19 also updates
    // the application's own flag. The other options end with the check above.
    if (option == M::MenuZidezuz) {
        QCOMPARE(toolbar->zidezuzAction->isEnabled(), expected);
        QCOMPARE(m_fixture->app.zidezuzAvailable, expected);
    } else if (option == M::MenuInspector) {
        QCOMPARE(toolbar->inspectorAction->isEnabled(), expected);
    } else if (option == M::MenuJournal) {
        QCOMPARE(toolbar->journalAction->isEnabled(), expected);
    }
}

void TestMenuStates::journalAndTexts()
{
    Document *window = openWindow();
    QVERIFY(window);
    // Two option names lead to one action, so setting either name changes the other.
    QCOMPARE(window->MenuOptionToAction(M::MenuSeparate),
             window->MenuOptionToAction(M::MenuSeparateWindow));
    window->setMenuText(M::MenuInspector, QStringLiteral("Hide Inspector"));
    QCOMPARE(window->ui->viewMenu.actions.inspector->text(), QStringLiteral("Hide Inspector"));

    // The user's journal, open beside the window.
    window->aJournal(SessionId(), true);
    QVERIFY(window->journal);
    // Reads the button again on each call, so the checks below see the current state and not a
    // value taken once.
    const auto viewSession = [window] { return window->journal->viewSessionButton()->isEnabled(); };
    QVERIFY(viewSession());

    // The journal's session control follows the recording state.
    window->viewmode.setRecording(Viewmode::RecordingSessionView);
    window->setMenuEnabled(M::MenuJournal, true);
    QVERIFY(!viewSession());
    window->viewmode.setRecording(Viewmode::NotRecording);
    window->setMenuEnabled(M::MenuJournal, true);
    QVERIFY(viewSession());

    // The same rule reached through the full pass. The steps alternate between closed and open, so
    // that a button stuck in one state is caught.
    window->viewmode.setRecording(Viewmode::RecordingSessionView);
    window->setMenuStates(window->viewmode);
    QVERIFY(!viewSession());
    // While replaying the item's rule would allow it; the replay step closes it.
    window->viewmode.setRecording(Viewmode::ReplayingSessionView);
    window->setMenuStates(window->viewmode);
    QVERIFY(!viewSession());
    window->viewmode.setRecording(Viewmode::NotRecording);
    window->setMenuStates(window->viewmode);
    QVERIFY(viewSession());
}

// Each row lists messages that must be logged exactly once and messages that must not appear. The
// absent list matters as much as the present one: it shows that Preferences gets one state per
// pass and that SelectAll is enabled only for the progress history among these rows.
void TestMenuStates::debugLines_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("recording");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("idle") << 0 << 0 << QStringList{"Document::setMenuStates", "Preferences enabled"}
                          << QStringList{"Preferences disabled", "SelectAll enabled"};
    QTest::newRow("progress history")
        << 1 << 0
        << QStringList{"Document::setMenuStates", "Preferences enabled", "SelectAll enabled"}
        << QStringList{"Preferences disabled"};
    QTest::newRow("recording") << 0 << 1
                               << QStringList{"Document::setMenuStates", "Preferences disabled"}
                               << QStringList{"Preferences enabled", "SelectAll enabled"};
    QTest::newRow("replaying") << 0 << 4
                               << QStringList{"Document::setMenuStates", "Preferences disabled"}
                               << QStringList{"Preferences enabled", "SelectAll enabled"};
}

void TestMenuStates::debugLines()
{
    QFETCH(int, view);
    QFETCH(int, recording);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    Document *window = openWindow();
    QVERIFY(window);
    // A copy this time: the states are worked out from the argument while the window's own
    // viewmode stays as it was.
    Viewmode mode = window->viewmode;
    mode.setWidget(Viewmode::Widget(view));
    mode.setRecording(Viewmode::Recording(recording));
    // Capture begins after the window has opened, so messages from its construction do not add to
    // the counts.
    KyTest::MessageCapture log;
    window->setMenuStates(mode);
    // Exactly one, so a second pass or a repeated enable within one call fails just as a missing
    // message does.
    for (const QString &line : present)
        QVERIFY2(log.count(line) == 1, qPrintable(line));
    for (const QString &line : absent)
        QVERIFY2(log.count(line) == 0, qPrintable(line));
}

void TestMenuStates::setViewModeClearsFlags()
{
    Document *window = openWindow();
    QVERIFY(window);
    Viewmode &mode = window->viewmode;
    // Each field is moved away from its cleared value first. A field left at its default would
    // pass the checks below even if setViewMode did not touch it.
    mode.setCalibrated(true);
    mode.transferOpen = true;
    mode.cloudAvailable = true;
    mode.assessmentLock = Viewmode::AssessmentSetup;
    mode.stoppingState = Viewmode::StopRequested;
    mode.separateAppletWindow = true;
    mode.setHardwareError(Viewmode::NoPulseData);

    const SessionId session = storedSession();
    window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, session);
    QCOMPARE(mode.widget(), Viewmode::SessionView);
    QCOMPARE(mode.sessionId(), session);
    QCOMPARE(mode.sessionId().kind(), SessionId::StoredSession);
    QVERIFY(!mode.isCalibrated());
    QVERIFY(!mode.transferOpen);
    QVERIFY(!mode.cloudAvailable);
    QCOMPARE(mode.assessmentLock, Viewmode::NoAssessmentView);
    // stoppingState is a plain int, and QCOMPARE needs both sides to have the same type, hence the
    // cast.
    QCOMPARE(mode.stoppingState, int(Viewmode::NotStopping));
    QVERIFY(!mode.separateAppletWindow);
    QCOMPARE(mode.getHardwareError(), Viewmode::NoHardwareError);
    // The session is the one in view, and the stored session's items follow.
    QCOMPARE(window->getSessionInView(), session);
    QVERIFY(window->menuEnabled(M::MenuReplay));
}

// Checks that the session page and the progress page take turns in one grid cell. The page that
// leaves is moved under `invisible` instead of being destroyed, so it can come back.
void TestMenuStates::progressViewAndBack()
{
    Document *window = openWindow();
    QVERIFY(window);
    DocumentUi *ui = window->ui;
    Splitters *panes = window->splitters;
    // Starts with two panes that are not the standard ones, so that the standard set found at the
    // end must have been put there by the return to the session view.
    panes->populate(QStringLiteral("HRV"), QStringLiteral("Pulse"), QStringLiteral("Pulse"));

    window->setViewMode(Viewmode::ProgressView, Viewmode::NotRecording, SessionId());
    Progress *page = window->progress();
    QVERIFY(page);
    QCOMPARE(ui->top->parentWidget(), window->invisible);
    QCOMPARE(ui->horizontalLayout->itemAtPosition(0, 0)->widget(), page);
    QVERIFY(page->isVisible());

    window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, SessionId());
    QCOMPARE(page->parentWidget(), window->invisible);
    // isHidden is about the widget itself, while isVisible is also false when only a parent is out
    // of sight. These checks therefore show that the three were hidden in their own right and not
    // merely parked with the page.
    QVERIFY(page->statusPanelWidget()->isHidden());
    QVERIFY(page->statusLabel()->isHidden());
    QVERIFY(page->infoLabel()->isHidden());
    QCOMPARE(ui->horizontalLayout->itemAtPosition(0, 0)->widget(), ui->top);
    QVERIFY(ui->top->isVisible());
    // Idle in the session view: the standard panes.
    QCOMPARE(panes->current(0), QStringLiteral("HRV"));
    QCOMPARE(panes->current(1), QStringLiteral("Accumulated Coherence"));
    QCOMPARE(panes->current(2), QStringLiteral("Coherence Ratio"));
}

void TestMenuStates::leavingAssessmentView()
{
    Document *window = openWindow();
    QVERIFY(window);
    window->setViewMode(Viewmode::AssessmentView, Viewmode::NotRecording, SessionId());
    // A QPointer turns null when its object is destroyed, which lets the later check prove that
    // the page was deleted and not just taken out of the layout.
    QPointer<KyAssess::KyAssessment> page = window->assessmentData.assessment;
    QVERIFY(page);
    QCOMPARE(window->ui->horizontalLayout->itemAtPosition(0, 0)->widget(), page.data());
    QVERIFY(!window->toolbarActions->isInspectorAllowed());

    // The page reports its lock states through the window's slot.
    emit page->lockAssessment(Viewmode::AssessmentIdle);
    QCOMPARE(window->viewmode.assessmentLock, Viewmode::AssessmentIdle);
    // The first lock saves one state per document entry, seven in all. The empty lists at the end
    // show that the release used them up.
    QCOMPARE(window->assessmentData.savedDocumentStates.size(), 7);
    // Puts the strip out of sight first, so that its return after leaving the assessment is a real
    // change.
    window->statusAndControl->controller(StatusAndControl::Panel, __LINE__, true);
    QVERIFY(!window->statusAndControl->stripWidget()->isVisible());

    // Leaving through the toolbar's session tab keeps the lock state for the
    // release to see.
    window->toolbarActions->toolbarUI->onTabButton(ToolbarUI::SessionTab);
    QCOMPARE(window->viewmode.widget(), Viewmode::SessionView);
    QVERIFY(!page);
    QVERIFY(!window->assessmentData.assessment);
    QCOMPARE(window->viewmode.assessmentLock, Viewmode::NoAssessmentView);
    QVERIFY(window->assessmentData.savedDocumentStates.isEmpty());
    QVERIFY(window->assessmentData.savedApplicationStates.isEmpty());
    QVERIFY(window->statusAndControl->stripWidget()->isVisible());
    QVERIFY(!window->statusAndControl->assessData()->panel->isVisible());
    QVERIFY(window->toolbarActions->isInspectorAllowed());
}

// The bits combine: a visible pacer alone gives 1, and a visible inspector adds 2, making 3. They
// are counted even when the soundtrack is refused, as the last row shows.
void TestMenuStates::soundtrackAndUsage_data()
{
    QTest::addColumn<bool>("soundtrackOK");
    QTest::addColumn<bool>("inspector");
    QTest::addColumn<int>("starts");
    QTest::addColumn<quint32>("bools");

    QTest::newRow("soundtrack allowed, pacer and inspector shown") << true << true << 1 << 3u;
    QTest::newRow("soundtrack allowed, pacer shown") << true << false << 1 << 1u;
    QTest::newRow("soundtrack refused by the page") << false << true << 0 << 3u;
}

// The player is installed before the sound object is set up, and the sound object reaches the
// application before the window opens. Later on, the order is to show the panes, clear the log,
// run setMenuStates and then wait.
void TestMenuStates::soundtrackAndUsage()
{
    QFETCH(bool, soundtrackOK);
    QFETCH(bool, inspector);
    QFETCH(int, starts);
    QFETCH(quint32, bools);

    // The soundtrack's start is seen in what the window's sound player plays.
    m_played = {};
    RecordingPlayer::install(&m_played);
    m_sound = std::make_unique<KySound>();
    m_sound->setup();
    m_sound->setMute(KySound::Soundtrack, false);
    m_fixture->app.sound = m_sound.get();
    Document *window = openWindow();
    QVERIFY(window);
    window->setSessionInView(SessionId::kSessionRecordingInProgressId());
    // A short delay keeps the start well inside the 500 ms wait below.
    window->soundtrackDelayMs = 50;
    // The pacer shows only while a session runs.
    window->viewmode.setRecording(Viewmode::RecordingSessionView);
    window->breathPacer->init(true);
    QVERIFY(window->breathPacer->isVisible());
    if (inspector) {
        window->toolbarActions->onInspectorClicked();
        QVERIFY(window->toolbarActions->paneHolder->isVisible());
    }
    DocumentController::WebKitState &web = window->controller.webKitState();
    // A separate web page that has not allowed the soundtrack keeps it off.
    web.separateWindow = !soundtrackOK;
    web.soundtrackOK = false;
    QCOMPARE(web.isSoundtrackOK(), soundtrackOK);
    // Zero at this point proves that the bits read later come from the setMenuStates call and not
    // from opening the panes.
    QCOMPARE(window->controller.statistics().bools(), 0u);

    const QString track = KySound::defaultTrackPath();
    // Drops whatever was played during setup, so the counts below cover only what setMenuStates
    // causes.
    m_played = {};
    window->setMenuStates(window->viewmode);
    QCOMPARE(window->controller.statistics().bools(), bools);
    // Nothing may have played yet, because the start is delayed. Only after the wait must the
    // count be 1, or remain 0 where the page refuses.
    QCOMPARE(m_played.played.count(track), 0);
    QTest::qWait(500);
    QCOMPARE(m_played.played.count(track), starts);
}

void TestMenuStates::tweakMenusWithoutToken()
{
    Document *window = openWindow();
    QVERIFY(window);
    window->viewmode.cloudAvailable = true;
    // The item and its toolbar button are both turned on first, so their being off after
    // tweakMenus is its doing.
    window->setMenuEnabled(M::MenuNubeta, true);
    window->toolbarActions->toolbarUI->nubetaAction->setEnabled(true);
    window->tweakMenus();
    QVERIFY(!window->viewmode.cloudAvailable);
    QVERIFY(!window->menuEnabled(M::MenuNubeta));
    QVERIFY(!window->toolbarActions->toolbarUI->nubetaAction->isEnabled());

    // A user with a token leaves the service as it is.
    UserModel &users = window->controller.userModel();
    // The token alone decides here. False as second argument means that the user is not read-only,
    // unlike in the result table.
    users.userAt(users.currentIdx())->setCloudToken(QStringLiteral("token"), false);
    window->viewmode.cloudAvailable = true;
    window->tweakMenus();
    QVERIFY(window->viewmode.cloudAvailable);
}

namespace {

// The items the assessment lock touches, and what they read.
const QList<int> kLockItems = {1, 12, 27, 34, 38, 41, 104};

// Any number above 100 is written as 4, so shared item 104 appears as "4:1". That reads clearly as
// long as 104 is the one shared number in the lists and document item 4 is not among them.
QString lockStates(Document *window, const QList<int> &items)
{
    QStringList states;
    for (int option : items)
        states << QString::number(option > 100 ? 4 : option) + QLatin1Char(':') +
                      (item(window, option)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0'));
    return states.join(QLatin1Char(' '));
}

// Every enabled state an action goes through, starting with its current one.
struct StateTrail
{
    explicit StateTrail(QAction *action)
        : action(action)
    {
        trail << action->isEnabled();
        // QAction::changed also fires for text and other properties, so a state is added only when
        // it differs from the last one. The trail therefore alternates, and its length is the
        // number of real switches plus one.
        QObject::connect(action, &QAction::changed, action, [this] {
            // this-> is needed because the constructor's parameter has the same name and hides the
            // member inside the lambda.
            if (this->action->isEnabled() != trail.last())
                trail << this->action->isEnabled();
        });
    }
    QAction *action;
    QList<bool> trail;
};

} // namespace

// The lock's own steps: the toolbar's recomputation is kept out by leaving
// the window without its toolbar for the sequence.
void TestMenuStates::lockSequence()
{
    Document *window = openWindow();
    QVERIFY(window);
    ToolbarActions *toolbar = window->toolbarActions;
    window->toolbarActions = nullptr;
    for (int option : kLockItems)
        item(window, option)->setEnabled(true);
    // The trail shows what the end states cannot: going from 1 to 2 turns the item on and off
    // again, giving on, off, on, off. Without the undo it would read on, off, on.
    StateTrail games(item(window, M::MenuGames));

    // Item 12 is the one to watch. In state 4 it is inverted twice and ends on, with "on" and then
    // "off" recorded. Undoing writes them back in that order and leaves it off, so the next state
    // 1 inverts it to on, unlike the first time.
    const QList<QPair<int, QString>> sequence = {
        {1, "1:1 12:0 27:1 34:1 38:0 41:0 4:1"}, {2, "1:1 12:0 27:1 34:1 38:0 41:0 4:1"},
        {4, "1:0 12:1 27:0 34:0 38:0 41:0 4:0"}, {1, "1:1 12:1 27:1 34:1 38:0 41:0 4:1"},
        {0, "1:0 12:1 27:0 34:0 38:0 41:0 4:0"},
    };
    for (int i = 0; i < sequence.size(); ++i) {
        window->lockAssessment(sequence.at(i).first);
        QCOMPARE(int(window->viewmode.assessmentLock), sequence.at(i).first);
        QCOMPARE(lockStates(window, kLockItems), sequence.at(i).second);
        if (i == 1)
            QCOMPARE(games.trail, QList<bool>({true, false, true, false}));
    }
    // The release leaves the state-0 set inverted and recorded; nothing saved.
    QVERIFY(window->assessmentData.savedDocumentStates.isEmpty());
    // Seven document entries and one shared entry make eight. Item 12 counts twice, which is why
    // seven entries cover only six different document items.
    QCOMPARE(window->assessmentData.lockEntries.size(), 8);
    QCOMPARE(window->assessmentData.lockedDocumentOptions.size(), 7);
    QCOMPARE(window->assessmentData.lockedApplicationOptions.size(), 1);

    // The next menu states bring the idle rows back.
    window->toolbarActions = toolbar;
    // setMenuStates sets these items outright from the idle state, so the inversions left by the
    // release do not last.
    window->setMenuStates(window->viewmode);
    QCOMPARE(lockStates(window, {27, 38, 41, 104}), QStringLiteral("27:1 38:1 41:1 4:1"));
}

// The same sequence with the toolbar recomputing the tabs and its items
// after each lock state.
void TestMenuStates::lockSequenceWithToolbar()
{
    Document *window = openWindow();
    QVERIFY(window);
    const QList<int> items = {1, 12, 27, 32, 34, 38, 41, 104};
    for (int option : items)
        item(window, option)->setEnabled(true);

    // With the toolbar in place, 1, 12, 27, 34 and 41 end as the toolbar computes them. Item 38
    // and the shared item keep the lock's value: they read the same as in lockSequence at every
    // step. Item 32 is outside the lock's set and is listed to show the toolbar's part.
    const QList<QPair<int, QString>> sequence = {
        {1, "1:1 12:1 27:1 32:0 34:1 38:0 41:1 4:1"}, {2, "1:1 12:0 27:0 32:0 34:0 38:0 41:0 4:1"},
        {4, "1:1 12:0 27:0 32:0 34:0 38:0 41:0 4:0"}, {1, "1:1 12:1 27:1 32:0 34:1 38:0 41:1 4:1"},
        {0, "1:1 12:1 27:1 32:0 34:1 38:0 41:1 4:0"},
    };
    ToolbarUI *toolbar = window->toolbarActions->toolbarUI;
    for (const auto &step : sequence) {
        window->lockAssessment(step.first);
        QCOMPARE(lockStates(window, items), step.second);
        // While an assessment runs only its own tab stays open.
        const bool locked = step.first == 2 || step.first == 4;
        // Comparing two booleans tests both directions: the tab must be normal when not locked and
        // anything else when locked.
        QCOMPARE(toolbar->sessionTab->info.state == ToolbarUI::StateNormal, !locked);
        QCOMPARE(toolbar->progressTab->info.state == ToolbarUI::StateNormal, !locked);
        QCOMPARE(toolbar->gamesTab->info.state == ToolbarUI::StateNormal, !locked);
        QCOMPARE(toolbar->assessmentTab->info.state, int(ToolbarUI::StateNormal));
    }
}

// Runs on one window throughout, so each step builds on the records of the step before and the
// order cannot be changed.
void TestMenuStates::lockEdgeCases()
{
    Document *window = openWindow();
    QVERIFY(window);
    ToolbarActions *toolbar = window->toolbarActions;
    window->toolbarActions = nullptr;
    Document::AssessmentData &lock = window->assessmentData;
    for (int option : kLockItems)
        item(window, option)->setEnabled(true);

    // Unlocked, a release saves once more and inverts the state-0 set;
    // nothing saved is replayed.
    window->lockAssessment(0);
    QCOMPARE(lock.savedDocumentStates.size(), 7);
    QCOMPARE(lock.savedApplicationStates.size(), 1);
    QCOMPARE(lockStates(window, kLockItems), QStringLiteral("1:0 12:1 27:0 34:0 38:0 41:0 4:0"));
    // From here item 12 had "on" then "off" on record. Undoing leaves it off, and two inversions
    // bring it back to off, hence 12:0 where the first release gave 12:1.
    window->lockAssessment(0);
    QCOMPARE(lock.savedDocumentStates.size(), 14);
    QCOMPARE(lock.savedApplicationStates.size(), 2);
    // The undo replays the games submenu's second record last, so it ends
    // inverted this time.
    QCOMPARE(lockStates(window, kLockItems), QStringLiteral("1:0 12:0 27:0 34:0 38:0 41:0 4:0"));
    // mid(7) picks the batch saved by the second release. It was taken before the undo, so it
    // holds the inverted states: everything off except the games submenu.
    for (const Document::AssessmentMenuData &saved : lock.savedDocumentStates.mid(7))
        QCOMPARE(saved.enabled, saved.documentOption == M::MenuGames);

    // An item off on entry is on for the state and off after it; the
    // Preferences item changes only in states 0 and 4.
    window->lockAssessment(2);
    QCOMPARE(lockStates(window, {1, 104}), QStringLiteral("1:1 4:1"));
    // The item is off when state 4 begins, so inverting turns it on. Entering state 1 undoes that
    // and it reads off again, while the shared item goes from off back to on.
    item(window, M::MenuAssessment)->setEnabled(false);
    window->lockAssessment(4);
    QCOMPARE(lockStates(window, {1, 104}), QStringLiteral("1:1 4:0"));
    window->lockAssessment(1);
    QCOMPARE(lockStates(window, {1, 104}), QStringLiteral("1:0 4:1"));
    window->lockAssessment(2);
    QCOMPARE(lockStates(window, {1, 104}), QStringLiteral("1:0 4:1"));
    window->toolbarActions = toolbar;
}

void TestMenuStates::lockReleaseRestoresFirstStates()
{
    Document *window = openWindow();
    QVERIFY(window);
    ToolbarActions *toolbar = window->toolbarActions;
    window->toolbarActions = nullptr;
    // The states when the first lock begins.
    for (int option : kLockItems)
        item(window, option)->setEnabled(option != 27 && option != 41);
    // Saves the states the release will use: 27 and 41 off, the rest on. After the release each is
    // the opposite, so 27 and 41 read 1 and 1, 34, 38 and shared item 4 read 0. Item 12 is
    // inverted twice and stays at 1.
    window->lockAssessment(1);
    // Whatever happens between...
    for (int option : kLockItems)
        item(window, option)->setEnabled(option == 27);
    // The changes just made were not there when the lock began. This second lock state must not
    // save them over the first states, or the release below would restore the wrong ones.
    window->lockAssessment(4);
    item(window, M::MenuSession)->setEnabled(false);
    window->lockAssessment(0);
    // ...the release sets the first states back and inverts the state-0 set
    // once more: the games submenu, inverted twice, keeps its first state.
    QCOMPARE(lockStates(window, kLockItems), QStringLiteral("1:0 12:1 27:1 34:0 38:0 41:1 4:0"));
    window->toolbarActions = toolbar;

    // The strip's normal controls return.
    window->statusAndControl->controller(StatusAndControl::Panel, __LINE__, true);
    window->lockAssessment(1);
    window->lockAssessment(0);
    QVERIFY(window->statusAndControl->stripWidget()->isVisible());
    QVERIFY(!window->statusAndControl->assessData()->panel->isVisible());
}

// Without an application window a lock call must do nothing at all: it changes no state, no item
// and no record. The first lock is made while the window is still installed, so there is something
// that could be damaged.
void TestMenuStates::lockWithoutApplicationWindow()
{
    Document *window = openWindow();
    QVERIFY(window);
    window->lockAssessment(1);
    const QString before = lockStates(window, {1, 12, 27, 34, 38, 41});
    ApplicationWindow::install(nullptr);
    window->lockAssessment(4);
    window->lockAssessment(0);
    // Put back before the comparisons, because a failing QCOMPARE returns at once and the
    // application would otherwise stay uninstalled for the cleanup.
    ApplicationWindow::install(&m_fixture->app);
    QCOMPARE(window->viewmode.assessmentLock, Viewmode::AssessmentIdle);
    QCOMPARE(lockStates(window, {1, 12, 27, 34, 38, 41}), before);
    // Still the three entries of state 1, for items 12, 38 and 41. A state 4 or 0 that had run
    // would have left eight.
    QCOMPARE(window->assessmentData.lockEntries.size(), 3);
}

void TestMenuStates::menuImages()
{
    Document *window = openWindow();
    QVERIFY(window);
    QMenu *view = window->ui->viewMenu.menu;
    QMenu *edit = window->ui->editMenu.menu;
    // A failing QVERIFY inside the lambda returns from the lambda only. The failure is recorded,
    // but the test goes on with the next menu.
    const auto grab = [&](QMenu *menu, const QString &name) {
        // popup returns at once, whereas exec would block until the menu closes. The wait below
        // then lets the event loop show it before it is grabbed.
        menu->popup(window->mapToGlobal(QPoint(20, 20)));
        QVERIFY(KyTest::waitUntil([&] { return menu->isVisible(); }));
        const QImage image = menu->grab().toImage();
        // Hidden before the image is checked, so a failed check does not leave an open menu over
        // the next one.
        menu->hide();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(screenshot(name)));
    };

    window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, storedSession());
    // Guards the picture: if the stored session did not take effect, the test stops here instead
    // of saving images of the wrong state. The checks before the other two pairs do the same.
    QVERIFY(window->menuEnabled(M::MenuCopy));
    grab(view, QStringLiteral("menus-view-stored.png"));
    grab(edit, QStringLiteral("menus-edit-stored.png"));

    // The recording state and its session id are written directly, so setMenuStates has to be
    // called to bring the items in line before the menus are grabbed.
    window->viewmode.setRecording(Viewmode::RecordingSessionView);
    window->viewmode.setSessionId(SessionId(SessionId::kSessionRecordingInProgressId()));
    window->setMenuStates(window->viewmode);
    QVERIFY(window->menuEnabled(M::MenuStop));
    grab(view, QStringLiteral("menus-view-recording.png"));
    grab(edit, QStringLiteral("menus-edit-recording.png"));

    window->viewmode.setRecording(Viewmode::NotRecording);
    window->setViewMode(Viewmode::ProgressView, Viewmode::NotRecording, SessionId());
    selectSlots(window->progress()->progressView(), 2);
    // The selection was made after setViewMode had set the items, so they are worked out once more
    // before the images are taken.
    window->resetMenuStates();
    QVERIFY(window->menuEnabled(M::MenuSelectAll));
    grab(view, QStringLiteral("menus-view-progress.png"));
    grab(edit, QStringLiteral("menus-edit-progress.png"));
}

// Supplies main with an application object, which the widgets need. The moc output is included
// below because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestMenuStates)
#include "tst_menustates.moc"
