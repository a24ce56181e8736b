// The roads a user takes through the assembled program: the real
// application window opens each database, the document window runs with its
// real controller, users, store, cloud client (against the HTTPS stand-in),
// views and companion windows, the virtual sensor records, and the test
// acts only through the strip's buttons, the menus and the keyboard.

#include "accumgraphcontainer.h"
#include "breathpacer.h"
#include "clienttable.h"
#include "cloudserver.h"
#include "dialogresponder.h"
#include "document.h"
#include "documentui.h"
#include "hrgraphcontainer.h"
#include "httpstestserver.h"
#include "kymenuaction.h"
#include "kyronaqt.h"
#include "nativewidget.h"
#include "nubo.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "pulsegraphcontainer.h"
#include "sensormanager.h"
#include "sessiondata.h"
#include "shellfixture.h"
#include "signalwait.h"
#include "splitters.h"
#include "sqlitefile.h"
#include "statusandcontrol.h"
#include "storedsessionfixture.h"
#include "tcpxml.h"
#include "testenvironment.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "ui_statusandcontrol.h"
#include "userclass.h"
#include "userform.h"
#include "usermodel.h"
#include "usersfixture.h"
#include "virtualsensorfixture.h"
#include "webfixture.h"
#include "webkitapp.h"

#include <QApplication>
#include <QDateTime>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtTest>

#include <functional>

namespace {

// The session fixture of the replays: 20 s, a beat every 500 ms, a score
// every 5 s, 64 pulse samples a second.
const KyTest::SessionShape kTwentySeconds{20, 40, 4, 1280, true, 1700000000};

struct NewUser
{
    QString first;
    UserId id; // a local id when null
};

// A database of these users, the first of them the most recent one.
bool databaseWithUsers(const QString &path, const QList<NewUser> &users)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    DocumentController controller(path, nullptr);
    if (!controller.isOpen())
        return false;
    for (int i = 0; i < users.size(); ++i) {
        const NewUser &user = users.at(i);
        UserClass::ConstMembers identity;
        identity.firstName = user.first;
        identity.lastName = QStringLiteral("Test");
        identity.email = user.first.toLower() + QStringLiteral("@example.org");
        identity.userId = user.id.isNull() ? UserId::temporaryUserId() : user.id;
        const UserClass record(identity, QString(), i == 0, QString(), 0, QString(), false, 1,
                               UserClass::CloudSynced, QString(), 0);
        if (!controller.clientTable()->addUser(record))
            return false;
    }
    return true;
}

// One session of the replays' shape for `user`, stored before the window opens.
SessionId storedSession(const QString &path, const UserId &user)
{
    return KyTest::storeSession(path, [&](Session &s) {
        KyTest::fillSession(s, kTwentySeconds);
        s.userId = user;
    });
}

UserId userNamed(Document *doc, const QString &first)
{
    UserModel &users = doc->controller.userModel();
    for (int j = 0; j < users.size(); ++j) {
        if (users.userAt(j)->identity().firstName == first)
            return users.userAt(j)->userId();
    }
    return UserId();
}

// The entry of a per-user submenu for a user.
QAction *entry(QMenu *menu, Document *doc, const UserId &user)
{
    const int index = doc->controller.userModel().Uuid2Idx(user);
    for (QAction *action : menu->actions()) {
        if (action->property("Index").toInt() == index)
            return action;
    }
    return nullptr;
}

// The stored session in view, as when the user picked it.
void showStored(Document *doc, const SessionId &id)
{
    doc->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, id);
    doc->setSessionInView(id);
}

// What a stored session in view enables, and what shows it.
struct SessionCommands
{
    bool replay, print, copy, remove;
    bool operator==(const SessionCommands &o) const
    {
        return replay == o.replay && print == o.print && copy == o.copy && remove == o.remove;
    }
};

SessionCommands sessionCommands(Document *doc)
{
    return {doc->menuEnabled(Document::MenuReplay), doc->menuEnabled(Document::MenuPrint),
            doc->menuEnabled(Document::MenuCopy), doc->menuEnabled(Document::MenuDeleteSession)};
}

QWebFrame *frameOf(WebKitApp *window)
{
    return window->view()->page()->mainFrame();
}

bool pageHeard(WebKitApp *page, const QString &state)
{
    for (const QVariant &call : KyTest::pageLog(frameOf(page)))
        if (call.toList() == QVariantList{QStringLiteral("setStatus"), state})
            return true;
    return false;
}

// Watches the pulse batches of a run against the first beat the window
// sees: the time of the last sample that came before the beat, and of the
// first that came after it.
struct FirstBeatWatch
{
    explicit FirstBeatWatch(Document *doc)
    {
        QObject::connect(doc->hrGraph, &HRGraphContainer::started, &scope,
                         [this](Viewmode) { beat = true; });
        QObject::connect(SensorManager::getInstance(), &SensorManager::ppgEvent, &scope,
                         [this](QByteArray batch, bool) {
                             using Batch = SensorManager::PulseBatch;
                             if (!beat) {
                                 lastBefore =
                                     Batch::getPointFromArray(Batch::kPairs - 1, batch).time;
                                 ++batchesBefore;
                             } else if (firstAfter < 0) {
                                 firstAfter = Batch::getPointFromArray(0, batch).time;
                             }
                         });
    }
    QObject scope;
    bool beat = false;
    int batchesBefore = 0;
    double lastBefore = -1;
    double firstAfter = -1;
};

} // namespace

class TstUserRoads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void recordingFromTheStrip();
    void replayToItsEndThenRecording();
    void recordingInAWindowThatIsNotActive();
    void userSwitchAddAndDelete();
    void serviceGoesDownAndComesBack();

private:
    Document *openAndWait(const QString &path);
    void closeWindow(Document *doc);
    // The strip's buttons, clicked as a person does.
    void clickStart(Document *doc);
    void clickStop(Document *doc);
    // Waits until the window's run has ended and the sensor is free.
    bool waitForEnd(Document *doc, int timeoutMs = 30000);
    // A cloud account and its user in a new database, logged in through the
    // window's own cloud client; `prepare` writes into the file first.
    Document *windowWithCloudUser(
        const QString &name, const QString &email,
        const std::function<void(const QString &path, const UserId &user)> &prepare = {});

    KyTest::WebDataFolder m_data;
    KyTest::TestCertificates m_certificates;
    KyTest::CloudServer m_server{m_certificates};
    KyTest::ScratchDir m_dir;
    QUrl m_recorder;
    qint64 m_clockOffset = 0;
    kyronaQt *m_app = nullptr;
    QWidget *m_keeper = nullptr;
    KyTest::DialogResponder m_responder;
};

Document *TstUserRoads::openAndWait(const QString &path)
{
    return ShellFixture::openAndWait(m_app, path);
}

void TstUserRoads::closeWindow(Document *doc)
{
    QPointer<Document> guard(doc);
    if (guard)
        guard->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void TstUserRoads::clickStart(Document *doc)
{
    QPushButton *start = doc->statusAndControl->form()->recordSessionButton;
    QVERIFY(start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
}

void TstUserRoads::clickStop(Document *doc)
{
    QPushButton *stop = doc->statusAndControl->form()->stopButton;
    QVERIFY(KyTest::waitUntil([&] { return stop->isEnabled(); }));
    QTest::mouseClick(stop, Qt::LeftButton);
}

bool TstUserRoads::waitForEnd(Document *doc, int timeoutMs)
{
    SensorManager *manager = SensorManager::getInstance();
    return KyTest::waitUntil(
        [&] {
            return !manager->getSemaphoreDatabaseLock() && !manager->isRunning() &&
                   !doc->viewmode.isRecording() && !doc->viewmode.isReplaying();
        },
        timeoutMs);
}

Document *TstUserRoads::windowWithCloudUser(
    const QString &name, const QString &email,
    const std::function<void(const QString &path, const UserId &user)> &prepare)
{
    const QString password = QStringLiteral("pw-") + email;
    m_server.addAccount(email, password);
    const UserId cloudId(m_server.account(email).id);
    const QString path = m_dir.filePath(name);
    if (!databaseWithUsers(path, {{email.section('@', 0, 0), cloudId}}))
        return nullptr;
    if (prepare)
        prepare(path, cloudId);
    Document *doc = openAndWait(path);
    if (!doc)
        return nullptr;
    // The password as the user form leaves it, for this run only.
    UserModel &users = doc->controller.userModel();
    users.setLocalPassword(password, users.ptrUserAt(users.Uuid2Idx(cloudId)));
    Nubo *cloud = doc->controller.cloud();
    QSignalSpy results(cloud, &Nubo::loginResult);
    cloud->loginUser(cloudId);
    if (!KyTest::waitForCount(results, 1, 10000) || !results.first().at(0).toBool())
        return nullptr;
    KyTest::waitUntil([cloud] { return !cloud->hasPendingRequest(); });
    return doc;
}

void TstUserRoads::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    QVERIFY(m_data.isValid());
    m_recorder = m_data.addRecorder(QString());
    QVERIFY(m_certificates.isValid());
    QVERIFY(m_server.start());
    QVERIFY(m_server.installSites(m_data.path()));
    QVERIFY(m_data.setSite(QStringLiteral("Cloud/WebHost"),
                           QStringLiteral("https://") + m_server.host()));
    m_certificates.trust();
    UserForm::setIntervals(200, 1);
    // A version text of two parts, as a data folder may give it.
    {
        QSettings version(m_data.path() + QStringLiteral("/version.ini"), QSettings::IniFormat);
        version.setValue(QStringLiteral("CFBundleShortVersionString"), QStringLiteral("3.6"));
    }

    m_keeper = new QWidget;
    m_keeper->show();
    {
        PreferencesModel settings;
        settings.set(PrefStrings::ENABLE_MULTIPLE_DATABASES, true);
        settings.set(PrefStrings::MAIN_WINDOW_SIZE, QSize(980, 690));
        settings.set(PrefStrings::ALWAYS_PROMPT_NUBETA, false);
        settings.sync();
    }
    QDir().mkpath(kyronaQt::defaultDatabasePath());
    QVERIFY(ShellFixture::databaseWithUser(kyronaQt::defaultDatabasePath() + "/Kyrona.kydb"));
    delete Tcpxml::getInstance(nullptr, false, 0);
    m_app = new kyronaQt(nullptr, Qt::WindowFlags());
    QObject::disconnect(m_app, &QObject::destroyed, qApp, nullptr);
    QVERIFY(KyTest::waitUntil(
        [&] { return m_app->documents().size() == 1 && m_app->documents().first()->isVisible(); }));
    // The first window opens the content shown at start-up, the library.
    QVERIFY(KyTest::waitUntil(
        [&] { return m_app->libraryWebWindow && m_app->libraryWebWindow->isVisible(); }));
    QVERIFY(m_app->libraryWebWindow->isLibraryWindow());
}

void TstUserRoads::cleanupTestCase()
{
    delete m_app;
    m_app = nullptr;
    delete m_keeper;
    UserForm::setIntervals(3000, 1);
}

void TstUserRoads::cleanup()
{
    for (const KyTest::DialogResponder::Seen &seen : m_responder.seen()) {
        if (!seen.expected)
            qWarning() << "unexpected dialog" << seen.className << seen.windowTitle << seen.text;
    }
    QCOMPARE(m_responder.unexpectedCount(), 0);
}

void TstUserRoads::recordingFromTheStrip()
{
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    const QString path = m_dir.filePath(QStringLiteral("strip.kydb"));
    QVERIFY(databaseWithUsers(path, {{QStringLiteral("Ada"), UserId()}}));
    Document *doc = openAndWait(path);
    QVERIFY(doc);
    QStringList states;
    QObject scope;
    connect(doc, &Document::statusChange, &scope, [&](const QString &state) { states << state; });
    QAction *pacerMenu = doc->getUi()->viewMenu.actions.breathPacer;

    // Idle, the pacer shows only its marker.
    QCOMPARE(pacerMenu->text(), QStringLiteral("Hide Breath Pacer"));
    QVERIFY(!doc->breathPacer->isVisible());
    QVERIFY(doc->breathMarker->isVisible());

    FirstBeatWatch watch(doc);
    clickStart(doc);
    QVERIFY(KyTest::waitUntil([&] { return states.contains("calibration_complete"); }, 30000));
    QVERIFY(states.contains(QStringLiteral("session_started")));
    QVERIFY(doc->viewmode.isRecording());
    const QTime calibrated = QTime::currentTime();

    // The pacer runs, and follows its menu.
    QVERIFY(doc->breathPacer->isVisible());
    pacerMenu->trigger();
    QCOMPARE(pacerMenu->text(), QStringLiteral("Show Breath Pacer"));
    QVERIFY(!doc->breathPacer->isVisible());
    QVERIFY(!doc->breathMarker->isVisible());
    pacerMenu->trigger();
    QCOMPARE(pacerMenu->text(), QStringLiteral("Hide Breath Pacer"));
    QVERIFY(doc->breathPacer->isVisible());

    // Every lower pane shows data: the first score brings the accumulated
    // coherence, and the Pulse pane chosen from the View menu has its curve,
    // which begins at the first beat and is drawn without time labels.
    Splitters *panes = doc->splitters;
    QVERIFY(KyTest::waitUntil([&] { return panes->current(1) == "Accumulated Coherence"; }, 60000));
    QAction *pulseChoice = panes->menuActions(2).actions.value(QStringLiteral("Pulse"));
    QVERIFY(pulseChoice);
    pulseChoice->trigger();
    QCOMPARE(panes->current(2), QStringLiteral("Pulse"));
    Pulse *pulse = doc->pulseGraph->pulse;
    QVERIFY(KyTest::waitUntil([&] { return pulse->store().count() > 0; }));
    QVERIFY(!doc->accumGraph->accum()->scorePoints().isEmpty());
    QVERIFY(doc->pulseGraph->isVisible());
    QVERIFY(watch.firstAfter >= 0);
    QVERIFY(pulse->store().at(0).time >= watch.firstAfter);
    QVERIFY(pulse->store().at(0).time > watch.lastBefore);
    QVERIFY(doc->pulseGraph->currentBackground()->mode.isRecording());

    // Long enough to be kept, then stopped with the strip's Stop.
    const int left = 42000 - calibrated.msecsTo(QTime::currentTime());
    if (left > 0)
        QTest::qWait(left);
    clickStop(doc);
    QVERIFY(waitForEnd(doc));
    QCOMPARE(KyTest::sqlite3(path, "select count(*) from Session where ValidStatus = 1"),
             QStringLiteral("1"));
    const SessionId saved(KyTest::sqlite3(path, "select SessionUuid from Session"));
    QCOMPARE(doc->getSessionInView(), saved);
    // The session names the program's version, its second part as build.
    QCOMPARE(KyTest::sqlite3(path, "select SoftwareVer from Session"), QStringLiteral("3.6.6"));
    QVERIFY(states.contains(QStringLiteral("session_stopped")));
    closeWindow(doc);
}

void TstUserRoads::replayToItsEndThenRecording()
{
    const QString path = m_dir.filePath(QStringLiteral("replay.kydb"));
    const UserId bea = UserId::temporaryUserId();
    QVERIFY(databaseWithUsers(path, {{QStringLiteral("Bea"), bea}}));
    const SessionId stored = storedSession(path, bea);
    QVERIFY(!stored.isNull());
    Document *doc = openAndWait(path);
    QVERIFY(doc);

    // The session chosen, the games page opened, and the session replayed
    // there.
    showStored(doc, stored);
    doc->getUi()->viewMenu.actions.where.central->trigger();
    QCOMPARE(doc->viewmode.widget(), Viewmode::AppletView);
    WebKitApp *games = doc->currentWebView;
    QVERIFY(games);
    QVERIFY(KyTest::waitForPage(games->view(), m_recorder));
    QAction *replay = doc->getUi()->runMenu.actions.replay;
    QVERIFY(replay->isEnabled());
    replay->trigger();
    QVERIFY(doc->viewmode.isReplaying());
    QVERIFY(pageHeard(games, QStringLiteral("session_started")));
    QVERIFY(!pageHeard(games, QStringLiteral("session_stopped")));
    QVERIFY(waitForEnd(doc, 60000));

    // The end of the replay reaches the page.
    QVERIFY(KyTest::waitUntil([&] { return pageHeard(games, "session_stopped"); }));
    QCOMPARE(doc->viewmode.sessionId(), stored);

    // Replayed once more in the session view: its end gives the mandala the
    // session in view, and the panes offer the session's average spectrum
    // again.
    doc->getUi()->viewMenu.actions.session->trigger();
    QCOMPARE(doc->viewmode.widget(), Viewmode::SessionView);
    QVERIFY(replay->isEnabled());
    replay->trigger();
    QVERIFY(doc->viewmode.isReplaying());
    QVERIFY(waitForEnd(doc, 60000));
    QCOMPARE(doc->viewmode.sessionId(), stored);
    QVERIFY(doc->zidezuz);
    QVERIFY(doc->zidezuz->sessionData);
    QCOMPARE(doc->zidezuz->sessionData->hrv.beats.size(), kTwentySeconds.beats);
    Splitters *panes = doc->splitters;
    for (int pane : {1, 2}) {
        QVERIFY(panes->menuActions(pane).actions.value("Spectrum Average")->isEnabled());
        QVERIFY(!panes->menuActions(pane).actions.value("Power Spectrum")->isEnabled());
    }
    QVERIFY(!panes->current(1).isEmpty());
    QVERIFY(panes->menuActions(1).actions.value(panes->current(1))->isChecked());

    // A recording after the replay draws its pulse wave from the first beat
    // on, without the replay's time labels.
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    FirstBeatWatch watch(doc);
    clickStart(doc);
    QVERIFY(KyTest::waitUntil([&] { return watch.beat && watch.firstAfter >= 0; }, 30000));
    Pulse *pulse = doc->pulseGraph->pulse;
    QVERIFY(KyTest::waitUntil([&] { return pulse->store().count() > 0; }));
    QVERIFY(watch.batchesBefore > 0);
    QVERIFY(pulse->store().at(0).time >= watch.firstAfter);
    QVERIFY(doc->pulseGraph->currentBackground()->mode.isRecording());
    clickStop(doc);
    QVERIFY(waitForEnd(doc));
    closeWindow(doc);
}

void TstUserRoads::recordingInAWindowThatIsNotActive()
{
    // Two databases open; the window clicked is not the one the sensor
    // manager takes as active. The run's signals still reach the window
    // that holds the sensor.
    KyTest::VirtualSensorPlug plug(KyTest::VirtualSensorPlug::DirectOnly, {}, true);
    const QString first = m_dir.filePath(QStringLiteral("first.kydb"));
    const QString second = m_dir.filePath(QStringLiteral("second.kydb"));
    QVERIFY(databaseWithUsers(first, {{QStringLiteral("Ada"), UserId()}}));
    QVERIFY(databaseWithUsers(second, {{QStringLiteral("Bea"), UserId()}}));
    Document *other = openAndWait(first);
    QVERIFY(other);
    Document *doc = openAndWait(second);
    QVERIFY(doc);
    SensorManager *manager = SensorManager::getInstance();
    QApplication::setActiveWindow(other);
    QVERIFY(KyTest::waitUntil([&] { return manager->activeWindow() == other; }));

    QStringList states;
    QObject scope;
    connect(doc, &Document::statusChange, &scope, [&](const QString &state) { states << state; });
    clickStart(doc);
    QVERIFY(KyTest::waitUntil([&] { return states.contains("session_started"); }, 30000));
    QCOMPARE(manager->getSemaphoreDatabaseLock(), doc->getDocumentController());
    QVERIFY(doc->viewmode.isRecording());
    QVERIFY(!other->viewmode.isRecording());
    clickStop(doc);
    QVERIFY(waitForEnd(doc));
    QVERIFY(states.contains(QStringLiteral("session_stopped")));
    closeWindow(doc);
    closeWindow(other);
}

void TstUserRoads::userSwitchAddAndDelete()
{
    SessionId cysSession;
    Document *doc = windowWithCloudUser(
        QStringLiteral("users.kydb"), "cy@example.org",
        [&](const QString &path, const UserId &user) { cysSession = storedSession(path, user); });
    QVERIFY(doc);
    QVERIFY(!cysSession.isNull());
    UserModel &users = doc->controller.userModel();
    const UserId cy = users.userIdx2userId(users.currentIdx());
    QVERIFY(!cy.isNull());
    for (const char *name : {"Ada", "Bea"}) {
        UserClass::ConstMembers identity = UsersFixture::identity(
            QLatin1String(name), QStringLiteral("Test"), QLatin1String(name) + "@example.org");
        QVERIFY(doc->controller.clientTable()->addUser(
            UserClass(identity, QString(), false, QString(), 0, QString(), false, 1,
                      UserClass::CloudSynced, QString(), 0)));
    }
    QMenu *select = doc->getUi()->userMenu.actions.select;
    const UserId ada = userNamed(doc, QStringLiteral("Ada"));
    const UserId bea = userNamed(doc, QStringLiteral("Bea"));
    QVERIFY(entry(select, doc, ada) && entry(select, doc, bea));

    // The service answers: Cy may open the cloud window.
    QTest::keyClick(doc, Qt::Key_S, Qt::ControlModifier);
    QAction *cloudMenu = doc->getUi()->viewMenu.actions.nubeta;
    QVERIFY(KyTest::waitUntil([&] { return cloudMenu->isEnabled(); }, 10000));
    cloudMenu->trigger();
    QPointer<WebKitApp> cloudWindow = doc->getNubeta();
    QVERIFY(cloudWindow);
    QVERIFY(cloudWindow->isVisible());

    const SessionCommands all{true, true, true, true};
    const SessionCommands none{false, false, false, false};
    showStored(doc, cysSession);
    QCOMPARE(sessionCommands(doc), all);

    // A switch to Ada: the view resets, Cy's cloud window goes and stays
    // gone for Ada, a local user.
    entry(select, doc, ada)->trigger();
    QCOMPARE(users.userIdx2userId(users.currentIdx()), ada);
    QVERIFY(doc->getSessionInView().isNull());
    QVERIFY(doc->viewmode.sessionId().isNull());
    QCOMPARE(sessionCommands(doc), none);
    QVERIFY(!doc->getNubeta());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!cloudWindow);
    cloudMenu->setEnabled(true); // as stale as it may be: the command checks for itself
    cloudMenu->trigger();
    QVERIFY(!doc->getNubeta());

    // Back to Cy; a hidden cloud window is not shown again once Cy's token
    // is gone.
    entry(select, doc, cy)->trigger();
    QVERIFY(KyTest::waitUntil([&] { return cloudMenu->isEnabled(); }, 10000));
    cloudMenu->trigger();
    cloudWindow = doc->getNubeta();
    QVERIFY(cloudWindow && cloudWindow->isVisible());
    cloudMenu->trigger();
    QVERIFY(cloudWindow && !cloudWindow->isVisible());
    // As the service's refusal of the token leaves it.
    ClientTable::deleteCloudtoken(cy);
    users.setCloudToken(QString(), users.ptrUserAt(users.currentIdx()), false);
    cloudMenu->trigger();
    QVERIFY(!cloudWindow || !cloudWindow->isVisible());
    QVERIFY(!doc->getNubeta());

    // Adding a user: the new one is current and nothing of the last view is left.
    showStored(doc, cysSession);
    QCOMPARE(sessionCommands(doc), all);
    m_responder.answerWith([](QDialog *dialog) { UsersFixture::addLocalUser(dialog, "Dee"); });
    doc->getUi()->userMenu.actions.newUser->trigger();
    QCOMPARE(m_responder.pendingAnswers(), 0);
    QCOMPARE(users.userIdx2userId(users.currentIdx()), userNamed(doc, QStringLiteral("Dee")));
    QVERIFY(doc->getSessionInView().isNull());
    QCOMPARE(sessionCommands(doc), none);

    // Deleting another user resets the view too.
    entry(select, doc, cy)->trigger();
    showStored(doc, cysSession);
    QCOMPARE(sessionCommands(doc), all);
    m_responder.answerText(QStringLiteral("Delete"));
    QAction *deleteBea = entry(doc->getUi()->userMenu.actions.deleteUser, doc, bea);
    QVERIFY(deleteBea);
    deleteBea->trigger();
    QCOMPARE(m_responder.pendingAnswers(), 0);
    QVERIFY(userNamed(doc, QStringLiteral("Bea")).isNull());
    QVERIFY(doc->getSessionInView().isNull());
    QCOMPARE(sessionCommands(doc), none);
    closeWindow(doc);
}

void TstUserRoads::serviceGoesDownAndComesBack()
{
    Document *doc = windowWithCloudUser(QStringLiteral("service.kydb"), "dora@example.org");
    QVERIFY(doc);
    Nubo *cloud = doc->controller.cloud();
    m_clockOffset = 0;
    cloud->setClock([this] { return QDateTime::currentSecsSinceEpoch() + m_clockOffset; });
    QAction *cloudMenu = doc->getUi()->viewMenu.actions.nubeta;
    QAction *cloudButton = doc->toolbarActions->toolbarUI->nubetaAction;
    const auto cloudShown = [&](bool on) {
        return cloudMenu->isEnabled() == on && cloudButton->isEnabled() == on &&
               doc->viewmode.cloudAvailable == on;
    };
    QTest::keyClick(doc, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(KyTest::waitUntil([&] { return cloudShown(true); }, 10000));

    // The service goes away: two minutes without an answer, and the next
    // look finds nobody there.
    const quint16 port = m_server.serverPort();
    m_server.close();
    m_clockOffset = 130;
    QTest::keyClick(doc, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(KyTest::waitUntil([&] { return cloudShown(false); }, 10000));
    QVERIFY(KyTest::waitUntil([&] { return !cloud->hasPendingRequest(); }, 10000));
    QVERIFY(!cloud->serverAvailable());
    QVERIFY(cloudShown(false));

    // It answers again.
    QVERIFY(m_server.listen(QHostAddress::LocalHost, port));
    QTest::keyClick(doc, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(KyTest::waitUntil([&] { return cloudShown(true); }, 10000));
    QVERIFY(cloud->serverAvailable());
    closeWindow(doc);
}

QTEST_MAIN(TstUserRoads)
#include "tst_userroads.moc"
