// The document window's web windows: the games view inside the window and
// in a window of its own, the cloud web window with its login address, the
// mandala rules, and a recording from a virtual sensor in the games view.

#include "breathpacer.h"
#include "clienttable.h"
#include "cocoawebkit.h"
#include "document.h"
#include "documentcontroller.h"
#include "documentfixture.h"
#include "documentui.h"
#include "highdpi.h"
#include "messagecapture.h"
#include "nativewidget.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "recordingfixture.h"
#include "signalwait.h"
#include "testenvironment.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "usersfixture.h"
#include "virtualsensorfixture.h"
#include "webfixture.h"
#include "webkitapp.h"

#include <QAction>
#include <QDir>
#include <QGridLayout>
#include <QStandardPaths>
#include <QUuid>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

namespace {

using O = DocumentController;

// Writes a picture of the widget as a PNG under KY_SCREENSHOT_DIR, creating the folder first
// because saving does not make missing folders. The result of the save is ignored, so a picture
// that cannot be written fails no test.
void save(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(KY_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QWebFrame *frameOf(WebKitApp *window)
{
    return window->view()->page()->mainFrame();
}

// Draws random UUIDs until UserId classifies one as a cloud user. The kind follows from the text
// of the id alone, so not every UUID will do. The braces are left off, which gives the
// 36-character form the login address is checked against.
UserId cloudId()
{
    for (;;) {
        const UserId id(QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (id.kind() == UserId::CloudUser)
            return id;
    }
}

// A database whose one user is a cloud user with `token` (none when empty).
QString cloudDatabase(DocumentFixture &fixture, const QString &token, bool readOnly, UserId *id)
{
    // The path is returned only when the user was added; otherwise the result is an empty string.
    // The controller is local, so it is destroyed before the caller opens a Document on the same
    // file.
    const QString path = fixture.dir.filePath(QStringLiteral("cloud.kydb"));
    DocumentController controller(path, nullptr);
    UserClass::ConstMembers identity =
        UsersFixture::record(QStringLiteral("Ada"), QStringLiteral("Cloud"),
                             QStringLiteral("ada@example.org"), true)
            .identity();
    // The record's own id is replaced by a cloud id and handed to the caller, who needs it to work
    // out the expected login address. It is set even when adding the user fails afterwards.
    identity.userId = cloudId();
    *id = identity.userId;
    if (!controller.isOpen() || !controller.clientTable()->addUser(UserClass(
                                    identity, QString(), true, QString(), 1700000000, QString(),
                                    false, 1, UserClass::CloudSynced, QString(), 0)))
        return QString();
    // An empty token is not stored at all, which gives the row of a cloud user who has never
    // received one.
    if (!token.isEmpty())
        ClientTable::updateCloudToken(identity.userId, token, readOnly);
    return path;
}

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot once for each row of
// its _data partner. Each test builds its own DocumentFixture, so none depends on what another
// left behind.
class TstDocumentWeb : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the other tests, and when it fails Qt Test runs none of them, so nothing is
    // written outside an isolated home.
    void initTestCase() { QVERIFY(KyTest::isIsolatedHome()); }
    void embeddedAndSeparate();
    void cloudWindowLeavesGamesFed();
    void cloudLogin_data();
    void cloudLogin();
    void zidezuz_data();
    void zidezuz();
    void virtualSensorInTheGamesView();
};

void TstDocumentWeb::embeddedAndSeparate()
{
    // Declared before the fixture, so the web data is in place before the document opens and
    // outlives it.
    KyTest::WebDataFolder data;
    DocumentFixture fixture;
    Document *doc = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(doc);
    ToolbarUI *toolbar = doc->toolbarActions->toolbarUI;

    doc->setViewMode(Viewmode::AppletView, Viewmode::NotRecording, SessionId());
    WebKitApp *embedded = doc->embeddedGamesView;
    QVERIFY(embedded);
    QCOMPARE(doc->currentWebView, embedded);
    QVERIFY(embedded->isVisible());
    QCOMPARE(embedded->parentWidget(), doc->getUi()->horizontalLayout->parentWidget());
    int row = -1, column = -1, rows = 0, columns = 0;
    doc->getUi()->horizontalLayout->getItemPosition(
        doc->getUi()->horizontalLayout->indexOf(embedded), &row, &column, &rows, &columns);
    // getItemPosition gives row 1 and column 0, the second row of the first column. QPoint takes x
    // first, hence the swapped order.
    QCOMPARE(QPoint(column, row), QPoint(0, 1));
    QVERIFY(!doc->menuEnabled(Document::MenuZidezuz));
    // The page has to be loaded before the picture is taken, or the pixel checked below would not
    // yet show its background.
    QVERIFY(KyTest::waitForPage(embedded->view(), embedded->bridge()->startPageUrl()));
    save(doc, QStringLiteral("web-embedded"));
    // The applets' background fills the window's central area.
    const QImage shown = doc->grab().toImage();
    // A point 10 pixels from the right edge at half height, mapped to the document because the
    // picture shows the whole window and not just the view.
    const QPoint inside =
        embedded->mapTo(doc, QPoint(embedded->width() - 10, embedded->height() / 2));
    QCOMPARE(QColor(shown.pixel(inside)), QColor(0xea, 0xf2, 0xfa));
    // The games view is shown: asking again, even for a window, does nothing.
    doc->onWebKitApps(true);
    // A separate window can open with a delay, as the later QTRY_VERIFY shows. The wait gives one
    // opened by mistake time to appear before its absence is checked.
    QTest::qWait(150);
    QVERIFY(!doc->separateGamesWindow);
    QCOMPARE(doc->embeddedGamesView, embedded);

    // Hidden, the embedded view gives way and the window follows.
    doc->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, SessionId());
    QVERIFY(!embedded->isVisible());
    QVERIFY(doc->menuEnabled(Document::MenuZidezuz));
    // The embedded view is dropped at once, but its replacement comes only when the event loop
    // runs again. That is why the pointers are checked as null first and the window is then waited
    // for.
    doc->onWebKitApps(true);
    QVERIFY(!doc->embeddedGamesView);
    QVERIFY(!doc->currentWebView);
    QVERIFY(!doc->separateGamesWindow);
    QTRY_VERIFY(doc->separateGamesWindow);
    WebKitApp *separate = doc->separateGamesWindow;
    QCOMPARE(doc->currentWebView, separate);
    QVERIFY(separate->isWindow());
    QVERIFY(separate->isVisible());
    QCOMPARE(separate->size(), QSize(850, 700));
    QVERIFY(doc->isSeparateGamesWindowShowing());
    // The separate window is recorded twice, in the document's view mode and in the controller's
    // web state. Both must change together, here and on closing.
    QVERIFY(doc->viewmode.separateAppletWindow);
    QVERIFY(doc->controller.webKitState().separateWindow);
    QVERIFY(!doc->menuEnabled(Document::MenuSeparate));
    QVERIFY(!doc->menuEnabled(Document::MenuCentral));
    QVERIFY(KyTest::waitForPage(separate->view(), separate->bridge()->startPageUrl()));
    save(separate, QStringLiteral("web-separate"));
    QCOMPARE(QColor(separate->grab().toImage().pixel(separate->width() - 10, 10)),
             QColor(0xea, 0xf2, 0xfa));

    // The spy starts just before the close, so signals from opening the window do not count. At
    // least one is required, not an exact number.
    QSignalSpy modeChanges(toolbar, &ToolbarUI::viewModeChanged);
    separate->close();
    QVERIFY(!doc->separateGamesWindow);
    QVERIFY(!doc->currentWebView);
    QVERIFY(!doc->viewmode.separateAppletWindow);
    QVERIFY(!doc->controller.webKitState().separateWindow);
    QVERIFY(doc->menuEnabled(Document::MenuSeparate));
    QVERIFY(doc->menuEnabled(Document::MenuCentral));
    QVERIFY(modeChanges.count() >= 1);
    // Closed windows stay hidden children of the window.
    QCOMPARE(separate->parentWidget(), doc);
    QVERIFY(!separate->isVisible());
}

// With a games window and a cloud window open together, closing the cloud window must not unhook
// the observers of the games window or reset its view mode. Closing the games window must do both.
void TstDocumentWeb::cloudWindowLeavesGamesFed()
{
    KyTest::WebDataFolder data;
    KyTest::PageServer server;
    // Points the cloud host at a local server, so the login page is requested from there.
    QVERIFY(data.setSite(QStringLiteral("Cloud/WebHost"), server.base()));
    DocumentFixture fixture;
    UserId id;
    Document *doc = fixture.open(cloudDatabase(fixture, QStringLiteral("tok"), false, &id));
    QVERIFY(doc);
    // With no embedded view to replace, the window exists as soon as the call returns, so no wait
    // is needed here.
    doc->onWebKitApps(true);
    WebKitApp *games = doc->separateGamesWindow;
    QVERIFY(games);
    // After this status change the games window must be the score observer. The checks after the
    // cloud window closes mean something only if that holds first.
    doc->onSensorStatusChange(doc->windowId());
    QVERIFY(doc->controller.isObserverSet(O::ScoreObserver, games));

    doc->on_nubeta_triggered();
    WebKitApp *cloud = doc->getNubeta();
    QVERIFY(cloud);
    // Created after the cloud window has opened, so the count of zero below concerns the close
    // alone.
    QSignalSpy modeChanges(doc->toolbarActions->toolbarUI, &ToolbarUI::viewModeChanged);
    cloud->close();
    QVERIFY(!doc->getNubeta());
    QCOMPARE(modeChanges.count(), 0);
    for (O::ObserverType type : {O::ScoreObserver, O::BeatObserver, O::PulseObserver})
        QVERIFY(doc->controller.isObserverSet(type, games));
    QVERIFY(doc->viewmode.separateAppletWindow);
    QCOMPARE(doc->separateGamesWindow, games);

    games->close();
    for (O::ObserverType type : {O::ScoreObserver, O::BeatObserver, O::PulseObserver})
        QVERIFY(!doc->controller.isObserverSet(type, games));
    QVERIFY(!doc->viewmode.separateAppletWindow);
}

// The window opens only for a cloud user whose token is not read-only. The server and screen
// density columns must not alter that: they vary where the request goes and the conditions it is
// made under.
void TstDocumentWeb::cloudLogin_data()
{
    QTest::addColumn<bool>("cloudUser");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("staging");
    QTest::addColumn<bool>("highDensity");
    QTest::addColumn<bool>("opens");
    QTest::newRow("local user") << false << QString() << false << false << false << false;
    QTest::newRow("cloud user without a token")
        << true << QString() << false << false << false << false;
    QTest::newRow("read-only token")
        << true << "0123456789abcdef0123456789abcdef" << true << false << false << false;
    QTest::newRow("token") << true << "0123456789abcdef0123456789abcdef" << false << false << false
                           << true;
    QTest::newRow("token, test server")
        << true << "0123456789abcdef0123456789abcdef" << false << true << false << true;
    QTest::newRow("token, high-density screen")
        << true << "fedcba9876543210fedcba9876543210" << false << false << true << true;
}

void TstDocumentWeb::cloudLogin()
{
    QFETCH(bool, cloudUser);
    QFETCH(QString, token);
    QFETCH(bool, readOnly);
    QFETCH(bool, staging);
    QFETCH(bool, highDensity);
    QFETCH(bool, opens);
    KyTest::WebDataFolder data;
    KyTest::PageServer production;
    KyTest::PageServer stage;
    // Both hosts get a server of their own, so a request sent to the wrong one is seen and not
    // lost.
    QVERIFY(data.setSite(QStringLiteral("Cloud/WebHost"), production.base()));
    QVERIFY(data.setSite(QStringLiteral("Cloud/StagingWebHost"), stage.base()));
    KyTest::ScopedEnvironmentVariable testServer("KYTESTCLOUDSERVER",
                                                 staging ? QByteArray("1") : QByteArray());
    KyTest::BrowserCapture browser;
    KyTest::MessageCapture log;
    HighDPIEngine dense(200);
    HighDPIEngine *before = highDPIengine;
    DocumentFixture fixture;
    UserId id;
    const QString path =
        cloudUser ? cloudDatabase(fixture, token, readOnly, &id) : fixture.databaseWithOneUser();
    Document *doc = fixture.open(path);
    QVERIFY(doc);
    // Only the trigger runs with the dense engine. The global points at a local object, so it is
    // put back before the first check that could leave the function early.
    if (highDensity)
        highDPIengine = &dense;
    doc->on_nubeta_triggered();
    highDPIengine = before;
    QCOMPARE(doc->getNubeta() != nullptr, opens);
    QVERIFY(browser.opened.isEmpty());
    if (!opens)
        return;
    WebKitApp *cloud = doc->getNubeta();
    QVERIFY(cloud->isVisible());
    QVERIFY(cloud->isNubeta());
    KyTest::PageServer &server = staging ? stage : production;
    // The page loads asynchronously, so the request is waited for. There must be exactly one
    // before its address is read.
    QTRY_COMPARE(server.targets.size(), 1);
    QCOMPARE(QString::fromLatin1(server.targets.first()),
             QStringLiteral("/login_device?u=%1&token=%2&source=Kyrona").arg(id.toString(), token));
    // 32 hexadecimal digits and 4 hyphens make 36, so the id went into the address without braces.
    QCOMPARE(id.toString().size(), 36);
    QVERIFY((staging ? production : stage).targets.isEmpty());
    // The trigger shows and hides the one window.
    doc->on_nubeta_triggered();
    QVERIFY(!cloud->isVisible());
    doc->on_nubeta_triggered();
    QVERIFY(cloud->isVisible());
    cloud->close();
    QVERIFY(!doc->getNubeta());

    // The token reaches neither the log nor the settings file.
    for (const KyTest::MessageCapture::Line &line : log.lines())
        QVERIFY2(!line.text.contains(token), qPrintable(line.text));
    const QString conf = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) +
                         QStringLiteral("/Merivo/kyrona.conf");
    // Pending settings are written out before the file is read, and after the window has closed,
    // so the search covers what closing stored as well.
    fixture.app.preferences()->sync();
    QVERIFY(!KyTest::fileContents(conf).contains(token.toLatin1()));
    QVERIFY(fixture.app.preferences()->get(PrefStrings::NUBETA_WEB_GEOMETRY).toSize().isValid());
}

void TstDocumentWeb::zidezuz_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("stopping");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("shownAfter");
    // Five cases for each of three flags give 15 rows. Flag 0 leaves the window hidden, while 1
    // and 2 show a hidden one but hide one already shown. A stop in progress leaves a shown window
    // as it is, whatever the flag.
    for (int flag : {0, 1, 2}) {
        QTest::addRow("flag %d, no window", flag)
            << flag << false << false << false << true << (flag != 0);
        QTest::addRow("flag %d, hidden window", flag)
            << flag << true << false << false << true << (flag != 0);
        QTest::addRow("flag %d, shown window", flag)
            << flag << true << true << false << true << false;
        QTest::addRow("flag %d, stop in progress", flag)
            << flag << true << true << true << true << true;
        // No window comes into being here, so the last column is not looked at.
        QTest::addRow("flag %d, mandala not available", flag)
            << flag << false << false << false << false << false;
    }
}

void TstDocumentWeb::zidezuz()
{
    QFETCH(int, flag);
    QFETCH(bool, exists);
    QFETCH(bool, visible);
    QFETCH(bool, stopping);
    QFETCH(bool, available);
    QFETCH(bool, shownAfter);
    DocumentFixture fixture;
    fixture.responder.leaveAlone(QStringLiteral("NativeWidget"));
    Document *doc = fixture.open(fixture.databaseWithOneUser());
    QVERIFY(doc);
    QVERIFY(fixture.app.zidezuzAvailable);
    if (exists) {
        // The window is made by the method under test and then forced to the row's visibility.
        // This must come before availability and the stopping state are set, since either could
        // prevent its creation.
        doc->doZidezuz(Document::ZidezuzShown);
        QVERIFY(doc->zidezuz);
        doc->zidezuz->setVisible(visible);
    }
    NativeWidget *before = doc->zidezuz;
    fixture.app.zidezuzAvailable = available;
    doc->viewmode.stoppingState = stopping ? Viewmode::StopRequested : Viewmode::NotStopping;
    doc->doZidezuz(Document::ZidezuzFlag(flag));

    // An existing window is kept in every case; a new one needs the mandala to be available and no
    // stop in progress. With flag 0 and no window, one is still created, but hidden.
    QCOMPARE(doc->zidezuz != nullptr, exists || (available && !stopping));
    if (exists)
        QCOMPARE(doc->zidezuz, before);
    if (doc->zidezuz)
        QCOMPARE(doc->zidezuz->isVisible(), shownAfter);
    // A new mandala window shown hides the pacer; a hidden one leaves it.
    if (!exists && doc->zidezuz) {
        QCOMPARE(doc->menuEnabled(Document::MenuBreathPacer), flag == 0);
        if (flag != 0)
            QVERIFY(doc->breathPacer->isHidden());
    }
}

// Follows a whole recording through the calls the page receives. The recorder page logs each call
// as a list with the name first and the arguments after it, and the test reads that log.
void TstDocumentWeb::virtualSensorInTheGamesView()
{
    KyTest::WebDataFolder data;
    const QUrl recorder = data.addRecorder(QString());
    DocumentFixture fixture;
    RecordingWindow rec(fixture);
    QVERIFY(rec.window);
    Document *doc = rec.window;
    doc->setViewMode(Viewmode::AppletView, Viewmode::NotRecording, SessionId());
    WebKitApp *games = doc->currentWebView;
    QVERIFY(games);
    QVERIFY(KyTest::waitForPage(games->view(), recorder));
    // Reads the log afresh at each call, so it can be polled while the recording runs. An entry
    // without a name counts as an empty string and matches nothing asked for here.
    const auto logged = [&](const QString &name) {
        int count = 0;
        for (const QVariant &call : KyTest::pageLog(frameOf(games)))
            count += call.toList().value(0).toString() == name ? 1 : 0;
        return count;
    };
    // The whole entry must match, name and single argument, so the same status with a further
    // argument would not be found.
    const auto hasStatus = [&](const QString &state) {
        for (const QVariant &call : KyTest::pageLog(frameOf(games)))
            if (call.toList() == QVariantList{QStringLiteral("setStatus"), state})
                return true;
        return false;
    };

    // The sensor is plugged in only once the page has loaded, so the page is ready for the calls
    // from the start of the session.
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    QVERIFY(rec.startAndCalibrate());
    QCOMPARE(doc->viewmode.recording(), Viewmode::RecordingAppletView);
    // Up to two minutes for the first score. The checks that follow do not wait, so they also
    // require the earlier calls to have arrived by then.
    QVERIFY(KyTest::waitUntil([&] { return logged(QStringLiteral("setCurScore")) >= 1; }, 120000));
    QVERIFY(hasStatus(QStringLiteral("session_started")));
    QVERIFY(hasStatus(QStringLiteral("calibration_complete")));
    QCOMPARE(logged(QStringLiteral("setChallengeLevel")), 1);
    QVERIFY(logged(QStringLiteral("setCurIBI")) >= 1);
    // The session time goes to the page as often as the IBI does, so the two counts must agree
    // whatever the length of the run.
    QCOMPARE(logged(QStringLiteral("setSessionTime")), logged(QStringLiteral("setCurIBI")));
    QCOMPARE(logged(QStringLiteral("setSound")), 1);
    QCOMPARE(doc->controller.statistics().game, 2);
    save(doc, QStringLiteral("web-embedded-recording"));

    // The page's stop ends the run.
    QVERIFY(doc->controller.webKitState().embeddedShowing);
    // The stop comes from the page's own script, the way a game would ask for it, and has to pass
    // through the bridge to end the recording.
    KyTest::evaluate(frameOf(games), QStringLiteral("controlPlugin.stopSession()"));
    QVERIFY(rec.waitForEnd());
    QVERIFY(!doc->viewmode.isRecording());
    QVERIFY(hasStatus(QStringLiteral("session_stopped")));
}

// The tests need widgets, so the macro's application object must exist before they run. The moc
// file is included below because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TstDocumentWeb)
#include "tst_documentweb.moc"
