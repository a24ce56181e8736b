/*
 * Opens a real document window through DocumentFixture, calls its slots directly, and reads the
 * outcome back from the splitters, menu actions, controller and graphs. Tests with several cases
 * take their rows from a matching _data function, and each row builds a fresh fixture, so windows
 * share nothing between rows. The one thing that outlives a window is the screen height override,
 * which cleanup() resets. Sizes and visibility settle through the event loop, so they are polled
 * with the QTRY macros, while menu texts and flags are compared directly.
 */
#include "clienttable.h"
#include "cwidget.h"
#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "documentui.h"
#include "hrgraphcontainer.h"
#include "inspectormodel.h"
#include "kymenuaction.h"
#include "kywidgets.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "pulsegraphcontainer.h"
#include "sessiondata.h"
#include "signalwait.h"
#include "splitters.h"
#include "statistics.h"
#include "usersfixture.h"
#include "viewgraphtool.h"

#include <QDir>
#include <QMenu>
#include <QtTest>

// The window's graph panes over a real database: what each pane offers for
// the device in use, HRV across the whole width, the default window size on
// screens of given heights, the compressed HRV time scale, the "HRV Scale"
// tool and the system's full screen.
class TstPaneLayout : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and after each data row, also when the row has
    // failed.
    void cleanup();
    void poolsFollowTheDevice_data();
    void poolsFollowTheDevice();
    void hrvFullScreen();
    void resetLayout_data();
    void resetLayout();
    void newWindowSize_data();
    void newWindowSize();
    void compressedTimeScale();
    void hrvScaleTool();
    void nativeFullScreen();

private:
    // A window over a database with one user and one stored session of 600 s.
    Document *openWithSession(DocumentFixture &fixture, SessionId *stored = nullptr);
    // Gives the graph names in a pane's pop-down menu, in menu order. For the bottom panes it also
    // compares them with the View submenu, and a mismatch comes back as a single marker text
    // instead of the names.
    static QStringList offered(Document *window, int pane);
};

namespace {

// A fixed id lets a test look the session up without querying the database for it.
const SessionId kStored(QStringLiteral("10000000-0000-0000-0000-000000000600"));
// The order counts: poolsFollowTheDevice() compares this list with the names in the order the menu
// shows them.
const QStringList kDeviceGraphs{"Pulse", "Spectrum Average", "Power Spectrum"};

// A failing QVERIFY returns from this helper only. The test is marked as failed, but its caller
// carries on with the next statement.
void saveShot(QWidget *window, const QString &name)
{
    QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR));
    QVERIFY(window->grab().save(QStringLiteral(KY_SCREENSHOT_DIR "/") + name));
}

} // namespace

// The override is set through a static call, so without this a height chosen by resetLayout() or
// newWindowSize() would still apply to the windows of later tests.
void TstPaneLayout::cleanup()
{
    Document::setScreenHeightOverride(0);
}

// Returns null when the database cannot be made or the insert fails, so callers check the window
// before anything else. The stored id is optional and is written only once the row is in the
// database.
Document *TstPaneLayout::openWithSession(DocumentFixture &fixture, SessionId *stored)
{
    const QString path = fixture.databaseWithOneUser();
    if (path.isEmpty())
        return nullptr;
    {
        // The inner scope ends this controller's life before the fixture opens the same path for
        // the window, so the row is in place when the window's own controller reads the database.
        DocumentController controller(path, nullptr);
        // With no user in the model the id stays empty, which avoids asking an empty model for its
        // first entry.
        const QString user = controller.userModel().size() > 0
                                 ? controller.userModel().userIdx2userId(0).toString()
                                 : QString();
        QSqlDatabase &db = *controller.database();
        // The start and end times give the session its length: 1600 - 1000 = 600 seconds, the
        // number compressedTimeScale() expects.
        if (!UsersFixture::exec(db,
                                QStringLiteral("INSERT INTO Session (SessionUuid, UserUuid, "
                                               "ValidStatus, IBIStartTime, IBIEndTime) "
                                               "VALUES (:id, :user, 1, 1000, 1600)"),
                                {{":id", kStored.toString()}, {":user", user}}))
            return nullptr;
    }
    if (stored)
        *stored = kStored;
    return fixture.open(path);
}

QStringList TstPaneLayout::offered(Document *window, int pane)
{
    QStringList names;
    for (QAction *action : window->splitters->pane(pane)->contentMenu()->actions())
        names << action->text();
    // The View submenu of a bottom pane lists the same names.
    QStringList submenu = window->splitters->menuActions(pane).actions.keys();
    // The pop-down keeps its own order and the submenu's names are the keys of a container, so
    // copies of both are sorted before they are compared. The caller still gets the unsorted list.
    QStringList sorted = names;
    sorted.sort();
    submenu.sort();
    // Pane 0 is the top pane and is left out of the comparison. The marker equals no graph name,
    // so a caller looking for a graph it expects will fail and show the marker.
    if (pane != 0 && sorted != submenu)
        return {QStringLiteral("pop-down and submenu differ")};
    return names;
}

void TstPaneLayout::poolsFollowTheDevice_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("sensorType");
    QTest::addColumn<bool>("hasPulse");
    QTest::addColumn<QStringList>("expected");

    // On the live rows hasPulse has no effect, because the session carrying it is not passed on.
    // Sensor type 2 expects all three graphs, types 3 and 4 none; for a stored session of type 2,
    // a missing pulse takes away "Pulse" alone.
    QTest::newRow("live USB sensor") << false << 2 << true << kDeviceGraphs;
    QTest::newRow("live handheld as sensor") << false << 4 << true << QStringList();
    QTest::newRow("live handheld on its own") << false << 3 << true << QStringList();
    QTest::newRow("stored USB session with pulse") << true << 2 << true << kDeviceGraphs;
    QTest::newRow("stored USB session without pulse")
        << true << 2 << false << QStringList{"Spectrum Average", "Power Spectrum"};
    QTest::newRow("stored handheld session") << true << 4 << true << QStringList();
}

void TstPaneLayout::poolsFollowTheDevice()
{
    QFETCH(bool, stored);
    QFETCH(int, sensorType);
    QFETCH(bool, hasPulse);
    QFETCH(QStringList, expected);

    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    // A handheld first empties the pools, so that each row starts from the
    // same offers whatever the construction left.
    SessionData handheld;
    handheld.device.sensorType = 4;
    window->resetSplitters(&handheld);
    // Panes 1 and 2 are the two at the bottom.
    for (int pane = 1; pane < 3; ++pane) {
        for (const QString &name : kDeviceGraphs)
            QVERIFY(!offered(window, pane).contains(name));
    }

    SessionData session;
    session.device.sensorType = sensorType;
    session.hasPulse = hasPulse;
    // A live row passes no session to resetSplitters(), so the sensor type has to be found in the
    // application's device description. It must be set before the call.
    fixture.app.deviceDescription.sensorType = sensorType;
    window->resetSplitters(stored ? &session : nullptr);

    for (int pane = 1; pane < 3; ++pane) {
        QStringList shown;
        // Only the names that depend on the device are kept, still in menu order, because the
        // other graphs are checked separately below.
        for (const QString &name : offered(window, pane)) {
            if (kDeviceGraphs.contains(name))
                shown << name;
        }
        QCOMPARE(shown, expected);
        // The other graphs are offered whatever the device.
        QVERIFY(offered(window, pane).contains("Accumulated Coherence"));
        QVERIFY(offered(window, pane).contains("Coherence Ratio"));
    }
    // Whatever was offered in the top pane as well, each name stands for its
    // own graph, never for the top pane's frame.
    for (const QString &name : expected) {
        QFrame *frame = window->splitters->pooled(name);
        QVERIFY(frame);
        QVERIFY(frame != window->splitters->wrapper());
    }
    // This holds on the rows that offer no "Pulse" as well: the name still leads to the window's
    // own pulse graph. The cast gives both sides the same type, which QCOMPARE needs.
    QCOMPARE(window->splitters->pooled("Pulse"), static_cast<QFrame *>(window->pulseGraph));
}

void TstPaneLayout::hrvFullScreen()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    // The height starts below 690, so that the growth on entering full screen can be seen.
    window->resize(980, 650);
    QTRY_COMPARE(window->height(), 650);
    DocumentUi *ui = window->getUi();
    PreferencesModel *settings = fixture.app.preferences();
    saveShot(window, "panes-normal.png");

    window->on_hrvFullScreen_triggered(true);
    QTRY_COMPARE(window->height(), 690);
    QVERIFY(!ui->viewMenu.actions.bottomLeft->menuAction()->isEnabled());
    QVERIFY(!ui->viewMenu.actions.bottomRight->menuAction()->isEnabled());
    QVERIFY(settings->get(PrefStrings::HRV_FULL_SCREEN_FLAG).toBool());
    // The flag lives in two places, the preferences and the statistics' graph flags, and both have
    // to follow the slot.
    QVERIFY(window->getDocumentController()->statistics().graphFlags() & Statistics::HrvFullScreen);
    // HRV alone: the bottom row is parked, the top pane spans the width.
    QCOMPARE(window->splitters->current(0), QStringLiteral("HRV"));
    QTRY_VERIFY(!ui->bottom->isVisible());
    CWidget *top = window->splitters->pane(0);
    // Beside the inspector, the top pane takes the panes' whole area.
    QTRY_VERIFY2(top->width() >= ui->top->width() - 2,
                 qPrintable(QStringLiteral("%1 of %2").arg(top->width()).arg(ui->top->width())));
    QTRY_VERIFY(top->height() >= ui->top->height() - 2);
    // The graph itself grows into the pane once its deferred rescale ran:
    // white down to just above the strip, where the bottom row used to be.
    const int belowGraph = ui->statusParent->mapTo(window, QPoint(0, 0)).y() - 30;
    // The sample point is 30 pixels above the top of the status strip in window coordinates: a
    // strip starting at 600 is sampled at 570. The comparison is repeated because the rescale
    // comes later through the event loop.
    QTRY_COMPARE(window->grab().toImage().pixelColor(400, belowGraph), QColor(Qt::white));
    saveShot(window, "panes-hrv-full-screen.png");
    // While it is on, nothing repopulates the panes.
    window->splitters->populate("HRV", "Pulse", "Pulse");
    QTRY_VERIFY(!ui->bottom->isVisible());

    window->on_hrvFullScreen_triggered(false);
    QVERIFY(!settings->get(PrefStrings::HRV_FULL_SCREEN_FLAG).toBool());
    QCOMPARE(window->splitters->current(0), QStringLiteral("HRV"));
    // The bottom panes return to what they showed before. The populate() call made during full
    // screen asked for "Pulse" twice and must have left no trace.
    QCOMPARE(window->splitters->current(1), QStringLiteral("Accumulated Coherence"));
    QCOMPARE(window->splitters->current(2), QStringLiteral("Coherence Ratio"));
    QTRY_VERIFY(ui->bottom->isVisible());
    QVERIFY(ui->viewMenu.actions.bottomLeft->menuAction()->isEnabled());
    QVERIFY(ui->viewMenu.actions.bottomRight->menuAction()->isEnabled());
    // A window already tall enough keeps its height.
    window->resize(980, 700);
    QTRY_COMPARE(window->height(), 700);
    window->on_hrvFullScreen_triggered(true);
    // A polled comparison would pass at once, before a late resize could arrive. The fixed wait
    // gives such a resize time to happen, and only then is the height read.
    QTest::qWait(20);
    QCOMPARE(window->height(), 700);
    window->on_hrvFullScreen_triggered(false);
}

void TstPaneLayout::resetLayout_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("height");
    // The rows sit on both sides of the limit: 709 still gives a height of 640, 710 is the first
    // to give 690.
    QTest::newRow("700 pixels") << 700 << 640;
    QTest::newRow("709 pixels") << 709 << 640;
    QTest::newRow("710 pixels") << 710 << 690;
    QTest::newRow("1080 pixels") << 1080 << 690;
}

void TstPaneLayout::resetLayout()
{
    QFETCH(int, screen);
    QFETCH(int, height);
    // The override has to be in place before the window is opened, so that construction and the
    // later reset work from the same screen height.
    Document::setScreenHeightOverride(screen);
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    QCOMPARE(window->getScreenHeight(), screen);
    // Pane 1 gets a chosen graph first, so that a reset which put back a standard set of graphs
    // would show up in the comparison at the end.
    window->splitters->select(1, "Pulse");
    const QString panes[] = {window->splitters->current(0), window->splitters->current(1),
                             window->splitters->current(2)};
    // This differs from both expected sizes in width and height, so the reset has to change both.
    window->resize(1200, 800);
    QTRY_COMPARE(window->size(), QSize(1200, 800));

    window->on_resetLayout_triggered();
    QTRY_COMPARE(window->size(), QSize(980, height));
    for (int pane = 0; pane < 3; ++pane)
        QCOMPARE(window->splitters->current(pane), panes[pane]);
}

void TstPaneLayout::newWindowSize_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("no stored size") << QVariant() << QSize(980, 690);
    QTest::newRow("stored size kept") << QVariant(QSize(1000, 700)) << QSize(1000, 700);
    // The window's minimum height holds it at 640, where it stays.
    QTest::newRow("stored below 640") << QVariant(QSize(1000, 500)) << QSize(1000, 640);
}

void TstPaneLayout::newWindowSize()
{
    QFETCH(QVariant, stored);
    QFETCH(QSize, expected);
    // A screen of 900 lies above the 710 limit that resetLayout() tests, hence the default height
    // of 690 in the first row.
    Document::setScreenHeightOverride(900);
    DocumentFixture fixture;
    // An invalid variant stands for "nothing stored", and the key is then removed outright. Either
    // way the preference must be settled before the window opens and reads it.
    if (stored.isValid())
        fixture.app.preferences()->set(PrefStrings::MAIN_WINDOW_SIZE, stored);
    else
        fixture.app.preferences()->remove(PrefStrings::MAIN_WINDOW_SIZE);
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    QTRY_COMPARE(window->size(), expected);
}

void TstPaneLayout::compressedTimeScale()
{
    DocumentFixture fixture;
    SessionId stored;
    Document *window = openWithSession(fixture, &stored);
    QVERIFY(window);
    DocumentController *controller = window->getDocumentController();
    // The compressed span is taken from this duration, so a session that was not loaded fails here
    // and not in the span checks below.
    QCOMPARE(controller->inspectorModel()->entry(stored).durationSecs.count(), 600.0);
    KyMenuAction *action = window->getUi()->viewMenu.actions.compressHRVTimeScale;
    HRV &graph = window->hrGraph->graph;

    window->viewmode.setSessionId(stored);
    // The slot toggles. The action's text names what the next trigger will do, so it reads
    // "Uncompress" while compression is on.
    window->on_compressHRVTimeScale_triggered();
    QVERIFY(controller->compressedHRV());
    QCOMPARE(graph.manualTimeSpan().count(), 600.0);
    QCOMPARE(action->text(), QStringLiteral("Uncompress HRV Time Scale"));

    window->on_compressHRVTimeScale_triggered();
    QVERIFY(!controller->compressedHRV());
    // Without compression the span comes from the window's size and not from the session's 600
    // seconds.
    QCOMPARE(graph.manualTimeSpan().count(), graph.timeScaleSecsBasedOnWindowSize().count());
    QVERIFY(graph.manualTimeSpan().count() >= 60);
    QCOMPARE(action->text(), QStringLiteral("Compress HRV Time Scale"));

    // No session in view: an empty cache entry's 0, the automatic span.
    window->viewmode.setSessionId(SessionId());
    // The argument is not the wanted state: compression was off before this call and is on after
    // it.
    window->onCompressHRV(false);
    QVERIFY(controller->compressedHRV());
    QCOMPARE(graph.manualTimeSpan().count(), 0.0);
    QCOMPARE(action->text(), QStringLiteral("Uncompress HRV Time Scale"));

    // Resetting the graphs clears the switch; switching the tool's manual
    // override off applies the automatic or compressed span again.
    window->resetAllGraphs();
    QVERIFY(!controller->compressedHRV());
    window->viewmode.setSessionId(stored);
    controller->setCompressedHRV(true);
    // The box is ticked first because a check box signals only a change; clearing one that is
    // already clear would not apply the span again.
    window->viewGraphTool->form().overrideCheckBox->setChecked(true);
    window->viewGraphTool->form().overrideCheckBox->setChecked(false);
    QCOMPARE(graph.manualTimeSpan().count(), 600.0);
}

void TstPaneLayout::hrvScaleTool()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    KyMenuAction *action = window->getUi()->viewMenu.actions.hrvScale;
    QCOMPARE(action->text(), QStringLiteral("Show HRV &Scale"));

    // One slot both shows and hides the tool. The ampersand in the expected texts marks the menu
    // mnemonic and is part of the comparison.
    window->on_hrvScale_triggered();
    QTRY_VERIFY(window->viewGraphTool->isVisible());
    QCOMPARE(action->text(), QStringLiteral("Hide HRV &Scale"));
    window->on_hrvScale_triggered();
    QTRY_VERIFY(!window->viewGraphTool->isVisible());
    QCOMPARE(action->text(), QStringLiteral("Show HRV &Scale"));

    // Closed by its own window frame.
    window->on_hrvScale_triggered();
    QTRY_VERIFY(window->viewGraphTool->isVisible());
    // The slot is not involved here, so the action's text has to follow the tool's own closing.
    // Otherwise the menu would go on offering to hide a tool that is already gone.
    window->viewGraphTool->reject();
    QTRY_VERIFY(!window->viewGraphTool->isVisible());
    QCOMPARE(action->text(), QStringLiteral("Show HRV &Scale"));
}

void TstPaneLayout::nativeFullScreen()
{
    DocumentFixture fixture;
    Document *window = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(window);
    QVERIFY(!(window->windowState() & Qt::WindowFullScreen));
    // The shortcut is meant for the active window, so the window is activated before the key is
    // sent.
    window->activateWindow();
    // Qt maps ControlModifier to Command and MetaModifier to Control on macOS. The same keys
    // switch the state on and off, and the change is polled since the window system may apply it
    // later.
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier | Qt::MetaModifier);
    QTRY_VERIFY(window->windowState() & Qt::WindowFullScreen);
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier | Qt::MetaModifier);
    QTRY_VERIFY(!(window->windowState() & Qt::WindowFullScreen));
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the class.
QTEST_MAIN(TstPaneLayout)
#include "tst_panelayout.moc"
