/*
 * Runs update checks against an HTTPS server inside the test process and judges them from outside:
 * by the requests the server saw, the boxes a responder answered, the lines logged and the
 * addresses handed to the desktop. The usual path is to set a server reply, queue the answers to
 * expected boxes, start the check through runCheck() and wait for the log line that ends it.
 * Server, certificates and URL handlers are set up once and shared, while init() empties the
 * records between tests. The feed address lives in the preferences, so a test that points it
 * elsewhere has to put it back before it can fail.
 */
#include "dialogresponder.h"
#include "document.h"
#include "httpstestserver.h"
#include "kyronaqt.h"
#include "kyupdater.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "shellfixture.h"
#include "signalwait.h"
#include "softwareupdater.h"
#include "testenvironment.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QSettings>
#include <QTcpServer>
#include <QtTest>

#include <memory>

// The update check against the local HTTPS server: the feed's answers and
// failures, the certificate and redirect rules, the proxy record, and when
// the program starts a check.
class TstUpdateCheck : public QObject
{
    Q_OBJECT
public slots:
    // QDesktopServices calls this by name, so it has to be a slot. It sits outside the private
    // slots because Qt Test takes those for test functions.
    void openUrl(const QUrl &url) { m_opened.append(url); }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void compareVersions_data();
    void compareVersions();
    void updateBoxOffersThePage();
    void feed_data();
    void feed();
    void untrustedCertificate();
    void feedNotOnHttps();
    void unreachableFeed_data();
    void unreachableFeed();
    void redirectOffHttps();
    void throughConnectProxy();
    void overlappingChecksReportOnce_data();
    void overlappingChecksReportOnce();
    // Qt Test runs the slots in the order declared here. This one stays last because it leaves
    // changed preferences behind, such as the old check date and the setting for multiple
    // databases.
    void scheduledAndCommandChecks();

private:
    static void setFeed(const QUrl &url);
    // Starts a check and waits for the line that ends it.
    bool runCheck(bool userAsked, KyTest::MessageCapture &capture, const QString &ending);

    // Declared before the server that is built from them: members are destroyed in reverse order,
    // so the server goes first.
    std::unique_ptr<KyTest::TestCertificates> m_certificates;
    std::unique_ptr<KyTest::HttpsTestServer> m_server;
    // Addresses opened since init() last ran, in order. An empty list means that no page was
    // opened.
    QList<QUrl> m_opened;
    QWidget *m_keeper = nullptr;
};

namespace {

const QString kFeedPath = QStringLiteral("/kyrona/version.json");
// This text in the log marks a failed check, both as the ending that runCheck() waits for and as a
// count that has to stay 0 when a check succeeds.
const QString kFailed = QStringLiteral("Downloading the update failed:");
// Looked for in the text of the box, not in the log.
const QString kCouldNotCheck = QStringLiteral("could not check for updates");
const QString kNoUpdate = QStringLiteral("no update found");
const QString kValid = QStringLiteral("valid update found");
// The page has to be on https: feed_data() has a row in which the same address on http makes the
// check fail.
const QUrl kPage(QStringLiteral("https://www.merivo.com/kyrona/download"));

// The values go into the JSON unescaped, so a quote or backslash in them would make the body
// malformed. With "3.6.2" the body starts {"version": "3.6.2", "page": and goes on with the
// default page. Other text, such as "three", gives well-formed JSON with an unusable version.
QByteArray feedBody(const QString &version, const QString &page = kPage.toString())
{
    return QStringLiteral("{\"version\": \"%1\", \"page\": \"%2\"}").arg(version, page).toUtf8();
}

} // namespace

// Writes the feed address to the preferences and syncs them, so the next check, which is given no
// address, finds it there. The value outlasts the test that set it.
void TstUpdateCheck::setFeed(const QUrl &url)
{
    PreferencesModel prefs;
    prefs.set(KyUpdater::kFeedKey, url.toString());
    prefs.sync();
}

// The caller creates the capture before the check starts, so an ending logged during the call
// itself is counted too. Returns false if the ending has not appeared within 15 seconds. The line
// may come before later effects such as the page being opened, so callers wait for those
// separately.
bool TstUpdateCheck::runCheck(bool userAsked, KyTest::MessageCapture &capture,
                              const QString &ending)
{
    cocoaUpdaterCheckForUpdate(userAsked);
    return KyTest::waitUntil([&] { return capture.count(ending) > 0; }, 15000);
}

void TstUpdateCheck::initTestCase()
{
    // Comes before the first write to the preferences, because setFeed() and several tests change
    // settings that must not be the user's own.
    QVERIFY(KyTest::isIsolatedHome());
    QVERIFY2(KyTest::hasPrivateKeyring(),
             "run through ./test.sh: the proxy password must not touch a real keyring");
    m_certificates = std::make_unique<KyTest::TestCertificates>();
    QVERIFY2(m_certificates->isValid(), qPrintable(m_certificates->error()));
    // Makes the shared server acceptable to the program. untrustedCertificate() builds a second
    // set and leaves out this call.
    m_certificates->trust();
    m_server = std::make_unique<KyTest::HttpsTestServer>(*m_certificates);
    QVERIFY(m_server->start());
    setFeed(m_server->url(kFeedPath));
    // With both schemes caught, a page opened by mistake on http is recorded in m_opened as well,
    // and no browser starts during the run.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    m_keeper = new QWidget; // keeps the application from a last-window quit
    m_keeper->show();
}

// Qt Test calls this before each test function and again before each data row, so request counts
// start from 0 and a row can expect exactly 1. It leaves the preferences as they are.
void TstUpdateCheck::init()
{
    m_server->clear();
    m_opened.clear();
}

void TstUpdateCheck::cleanupTestCase()
{
    // The handlers point at this object, so they are withdrawn before it is destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    delete m_keeper;
}

void TstUpdateCheck::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order"); // 2: cannot be compared
    // Text order would put 3.6.10 before 3.6.9, since 1 sorts before 9. The parts have to be
    // compared as numbers, 10 against 9.
    QTest::newRow("number by number") << "3.6.10"
                                      << "3.6.9" << 1;
    QTest::newRow("older") << "3.6.1"
                           << "3.6.2" << -1;
    QTest::newRow("same") << "3.6.1"
                          << "3.6.1" << 0;
    QTest::newRow("missing part is 0") << "3.6"
                                       << "3.6.0" << 0;
    QTest::newRow("major wins") << "4.0"
                                << "3.99.99" << 1;
    QTest::newRow("letters") << "3.6.x"
                             << "3.6.1" << 2;
    // A plain integer conversion would accept -6, so this row requires a sign inside a part to be
    // refused.
    QTest::newRow("sign") << "3.-6"
                          << "3.6" << 2;
    QTest::newRow("empty") << ""
                           << "3.6.1" << 2;
}

void TstUpdateCheck::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    const std::optional<int> result = SoftwareUpdater::compareVersions(a, b);
    // 2 is only the table's mark for "no result"; the function itself reports that case with an
    // empty optional. The optional is checked before it is read in the other branch.
    if (order == 2) {
        QVERIFY(!result);
    } else {
        QVERIFY(result);
        QCOMPARE(*result, order);
    }
}

void TstUpdateCheck::updateBoxOffersThePage()
{
    m_server->setReply(kFeedPath, 200, feedBody("3.6.2"));
    KyTest::DialogResponder responder;
    QString text;
    QStringList buttons;
    // Runs when the box appears. It copies the text and buttons out for the checks below, because
    // the box is gone by then. A failed QVERIFY in here leaves only the lambda, so the test goes
    // on and fails at those later comparisons.
    responder.answerWith([&](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        text = box->text();
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        const QString dir = QStringLiteral(KY_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        // The picture is taken before the click, which closes the box.
        box->grab().save(dir + QStringLiteral("/update-available.png"));
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == updaterDelegate::kOpenPageButton)
                button->click();
        }
    });
    KyTest::MessageCapture capture;
    QVERIFY(runCheck(true, capture, kValid));
    // The log line says only that an update was found. The page opens after the button is clicked,
    // so this needs a wait of its own.
    QVERIFY(KyTest::waitUntil([&] { return !m_opened.isEmpty(); }));
    // The running program counts as 3.6.1, and the rows of feed_data() are chosen around that
    // number.
    QCOMPARE(text, QStringLiteral("Kyrona Pro 3.6.2 is available; this is version 3.6.1."));
    QVERIFY(buttons.contains(updaterDelegate::kOpenPageButton));
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(m_opened, QList<QUrl>{kPage});
}

// Each row pairs a server answer with who asked and what should follow. A scheduled check shows a
// box only for a newer version; a check by command also reports "no update" and failures.
void TstUpdateCheck::feed_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("userAsked");
    QTest::addColumn<QString>("answer"); // button text; empty: no box expected
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("opens");

    const QString open = updaterDelegate::kOpenPageButton;
    QTest::newRow("newer, scheduled: box, page opened")
        << 200 << feedBody("3.6.2") << false << open << kValid << true;
    QTest::newRow("newer, command, not now")
        << 200 << feedBody("3.6.2") << true << "Cancel" << kValid << false;
    QTest::newRow("newer by number, not by text")
        << 200 << feedBody("3.6.10") << false << open << kValid << true;
    QTest::newRow("same, scheduled: no box")
        << 200 << feedBody("3.6.1") << false << QString() << kNoUpdate << false;
    QTest::newRow("same, command: a box")
        << 200 << feedBody("3.6.1") << true << "OK" << kNoUpdate << false;
    QTest::newRow("older, command: a box")
        << 200 << feedBody("3.5.9") << true << "OK" << kNoUpdate << false;
    // A check asked for by hand says why it failed.
    QTest::newRow("not found") << 404 << QByteArray("gone") << true << "OK" << kFailed << false;
    // The failure still reaches the log, which is how runCheck() sees the end, but the user is not
    // disturbed.
    QTest::newRow("not found, scheduled: no box")
        << 404 << QByteArray("gone") << false << QString() << kFailed << false;
    QTest::newRow("malformed") << 200 << QByteArray("{\"version\": ") << true << "OK" << kFailed
                               << false;
    // The JSON parses and has both keys; only the version cannot be compared, and that has to end
    // as a failure and not as "no update".
    QTest::newRow("no version number")
        << 200 << feedBody("three") << true << "OK" << kFailed << false;
    // The padding alone is kFeedLimit bytes long, so together with the JSON around it the body is
    // over the limit.
    QTest::newRow("oversized") << 200
                               << QByteArray("{\"version\": \"3.6.2\", \"pad\": \"") +
                                      QByteArray(int(SoftwareUpdater::kFeedLimit), 'x') + "\"}"
                               << true << "OK" << kFailed << false;
    // The version is newer, yet nothing may be offered, because the page to open would not be on
    // https.
    QTest::newRow("download page on http")
        << 200 << feedBody("3.6.2", "http://www.merivo.com/kyrona/download") << true << "OK"
        << kFailed << false;
}

void TstUpdateCheck::feed()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, userAsked);
    QFETCH(QString, answer);
    QFETCH(QString, ending);
    QFETCH(bool, opens);

    m_server->setReply(kFeedPath, status, body);
    KyTest::DialogResponder responder;
    // In rows without an answer nothing is queued, so a box that appears anyway is caught by the
    // checks on seen() and unexpectedCount().
    if (!answer.isEmpty())
        responder.answerText(answer);
    KyTest::MessageCapture capture;
    QVERIFY(runCheck(userAsked, capture, ending));
    QTest::qWait(200); // room for a retry that must not come
    QCOMPARE(m_server->requestCount(kFeedPath), 1);
    QCOMPARE(m_server->requests().first().method, QByteArray("GET"));
    QCOMPARE(responder.seen().size(), answer.isEmpty() ? 0 : 1);
    QCOMPARE(responder.unexpectedCount(), 0);
    QCOMPARE(m_opened, opens ? QList<QUrl>{kPage} : QList<QUrl>{});
    // Also guards the successful rows: a check that logs its good ending must not log a failure
    // besides.
    QCOMPARE(capture.count(kFailed), ending == kFailed ? 1 : 0);
    // Reading the first box is allowed here because the count above has passed, and the failing
    // rows with userAsked set all name an answer.
    if (ending == kFailed && userAsked)
        QVERIFY2(responder.seen().first().text.contains(kCouldNotCheck),
                 qPrintable(responder.seen().first().text));
}

// The second server signs with a CA that was not trusted. It offers a newer version on purpose, so
// accepting its certificate would show up as a request and a different ending.
void TstUpdateCheck::untrustedCertificate()
{
    KyTest::TestCertificates other(QStringLiteral("Some Other CA"));
    QVERIFY2(other.isValid(), qPrintable(other.error()));
    KyTest::HttpsTestServer stranger(other);
    QVERIFY(stranger.start());
    stranger.setReply(kFeedPath, 200, feedBody("3.6.2"));
    setFeed(stranger.url(kFeedPath));

    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    KyTest::MessageCapture capture;
    const bool ended = runCheck(true, capture, kFailed);
    // The address is put back before the result is tested, because a failing QVERIFY returns at
    // once and would leave later tests on this server.
    setFeed(m_server->url(kFeedPath));
    QVERIFY(ended);
    QTest::qWait(200);
    // The connection has to end in the TLS handshake, before any HTTP request is sent. Exactly one
    // failed handshake also shows that the check did not try again.
    QCOMPARE(stranger.requests().size(), 0);
    QCOMPARE(stranger.failedHandshakes(), 1);
    QCOMPARE(responder.seen().size(), 1);
    QVERIFY(responder.seen().first().text.contains(kCouldNotCheck));
    QVERIFY(m_opened.isEmpty());
}

// Keeps host, port and path of the working feed and changes only the scheme, so the check has to
// fail because of http alone. The Ok is queued because a failed check by hand shows a box.
void TstUpdateCheck::feedNotOnHttps()
{
    QUrl plain = m_server->url(kFeedPath);
    plain.setScheme(QStringLiteral("http"));
    setFeed(plain);
    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    KyTest::MessageCapture capture;
    const bool ended = runCheck(true, capture, kFailed);
    setFeed(m_server->url(kFeedPath));
    QVERIFY(ended);
    QCOMPARE(m_server->requests().size(), 0);
    QVERIFY(m_opened.isEmpty());
}

void TstUpdateCheck::unreachableFeed_data()
{
    QTest::addColumn<bool>("userAsked");
    QTest::newRow("by hand: a box") << true;
    QTest::newRow("scheduled: quiet") << false;
}

void TstUpdateCheck::unreachableFeed()
{
    QFETCH(bool, userAsked);
    // Listening on port 0 lets the system choose a free port. Once the probe is closed nothing
    // listens there, so the connection is refused quickly instead of running into a timeout.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    QUrl closed = m_server->url(kFeedPath);
    closed.setPort(probe.serverPort());
    probe.close();
    setFeed(closed);
    KyTest::DialogResponder responder;
    if (userAsked)
        responder.answer(QMessageBox::Ok);
    KyTest::MessageCapture capture;
    const bool ended = runCheck(userAsked, capture, kFailed);
    // Restored before the QVERIFY, which may return early.
    setFeed(m_server->url(kFeedPath));
    QVERIFY(ended);
    QTest::qWait(200);
    QCOMPARE(responder.seen().size(), userAsked ? 1 : 0);
    QCOMPARE(responder.unexpectedCount(), 0);
    if (userAsked)
        QVERIFY2(responder.seen().first().text.contains(kCouldNotCheck),
                 qPrintable(responder.seen().first().text));
}

// The feed answers 302 with an http address on the same host and port. The check has to stop there
// and report a failure.
void TstUpdateCheck::redirectOffHttps()
{
    QUrl plain = m_server->url(QStringLiteral("/elsewhere.json"));
    plain.setScheme(QStringLiteral("http"));
    KyTest::HttpsTestServer::Reply moved;
    moved.status = 302;
    moved.headers.append({"Location", plain.toEncoded()});
    m_server->setReply(kFeedPath, moved);
    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    KyTest::MessageCapture capture;
    QVERIFY(runCheck(true, capture, kFailed));
    QTest::qWait(200);
    // Counts requests for all paths, so a request for /elsewhere.json would make it 2.
    QCOMPARE(m_server->requests().size(), 1);
    QVERIFY(m_opened.isEmpty());
}

// Sends a scheduled check through a local proxy that demands a login. The feed offers the
// installed version, so the check ends without a box and only the route and the login matter.
void TstUpdateCheck::throughConnectProxy()
{
    const QString secret = QStringLiteral("tunnel-pass-77");
    KyTest::ConnectProxy proxy;
    QVERIFY(proxy.start());
    proxy.requireLogin(QStringLiteral("me"), secret);
    {
        // The block ends the life of this preferences object, after the sync, before the check
        // starts.
        PreferencesModel prefs;
        prefs.set(PrefStrings::PROXY_SETTING, 2);
        prefs.set(PrefStrings::PROXY_ADDRESS, QStringLiteral("127.0.0.1"));
        prefs.set(PrefStrings::PROXY_PORT, int(proxy.serverPort()));
        prefs.set(PrefStrings::PROXY_USER, QStringLiteral("me"));
        prefs.set(PrefStrings::PROXY_PASS, secret);
        prefs.sync();
    }
    m_server->setReply(kFeedPath, 200, feedBody("3.6.1"));
    KyTest::MessageCapture capture;
    const bool ended = runCheck(false, capture, kNoUpdate);
    {
        // Clears the proxy mode and the password before the first comparison that could return, so
        // later tests connect directly again.
        PreferencesModel prefs;
        prefs.remove(PrefStrings::PROXY_SETTING);
        prefs.remove(PrefStrings::PROXY_PASS);
    }
    QVERIFY(ended);
    QCOMPARE(m_server->requestCount(kFeedPath), 1);
    // Comparing the whole list proves that there was one tunnel and that it led to the feed
    // server's host and port.
    QCOMPARE(proxy.tunnels(),
             QStringList{QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort())});
    QVERIFY(proxy.offeredCredentials().contains(QStringLiteral("me:") + secret));
    // The password may reach the proxy, as the line above requires, but it must not appear in the
    // log.
    QCOMPARE(capture.count(secret), 0);
}

// Starts the whole program with a check overdue, then counts requests step by step: 1 from
// start-up, still 1 after a second window, 3 after two commands, and still 3 when nothing is due.
void TstUpdateCheck::scheduledAndCommandChecks()
{
    const QString first = kyronaQt::defaultDatabasePath() + QStringLiteral("/Kyrona.kydb");
    const QString second = kyronaQt::defaultDatabasePath() + QStringLiteral("/Second.kydb");
    QVERIFY(ShellFixture::databaseWithUser(first));
    QVERIFY(ShellFixture::databaseWithUser(second));
    {
        PreferencesModel prefs;
        // Stored as a Julian day number, forty days back, so that start-up finds a check due.
        prefs.set(QStringLiteral("lastUpdateCheck"),
                  QDate::currentDate().addDays(-40).toJulianDay());
        prefs.set(PrefStrings::ENABLE_MULTIPLE_DATABASES, true);
        prefs.set(PrefStrings::TCP_PORT, int(ShellFixture::freePort()));
        prefs.sync();
    }
    m_server->setReply(kFeedPath, 200, feedBody("3.6.1"));

    KyTest::DialogResponder responder;
    auto *app = new kyronaQt(nullptr, Qt::WindowFlags());
    QVERIFY(KyTest::waitUntil([&] { return m_server->requestCount(kFeedPath) == 1; }, 15000));
    // Start-up has to clear the flag once it has asked; otherwise the same check would stay due.
    QVERIFY(!app->updateDue);
    QVERIFY(!app->documents().isEmpty());

    // A second window runs no first tasks and so no second check.
    Document *other = app->openDatabase(second);
    QVERIFY(other);
    QVERIFY(KyTest::waitUntil([&] { return other->isVisible(); }, 10000));
    // Time for a second check that must not come, as the window can be visible before its start-up
    // work is over.
    QTest::qWait(500);
    QCOMPARE(m_server->requestCount(kFeedPath), 1);
    QCOMPARE(responder.seen().size(), 0); // the scheduled check shows no "no update" box

    // The command checks each time, each with a new check object.
    responder.answer(QMessageBox::Ok);
    // One answer for each of the two commands below; a third box would count as unexpected.
    responder.answer(QMessageBox::Ok);
    app->on_update_triggered();
    // A QPointer turns null when its object is deleted, so the wait below can prove that the
    // second command got rid of the first check.
    const QPointer<KyUpdater> firstCheck = KyUpdater::current();
    QVERIFY(firstCheck);
    QVERIFY(KyTest::waitUntil([&] { return responder.seen().size() == 1; }, 15000));
    app->on_update_triggered();
    QVERIFY(KyTest::waitUntil([&] { return responder.seen().size() == 2; }, 15000));
    QVERIFY(KyTest::waitUntil([&] { return !firstCheck; }));
    QVERIFY(KyUpdater::current());
    QVERIFY(KyUpdater::current()->sd());
    // One scheduled request and two by command.
    QCOMPARE(m_server->requestCount(kFeedPath), 3);

    // Nothing due: nothing asked.
    app->updateDue = false;
    app->do_Update();
    QTest::qWait(300);
    QCOMPARE(m_server->requestCount(kFeedPath), 3);
    QCOMPARE(responder.unexpectedCount(), 0);

    delete app;
    // Objects that used deleteLater() while the program was torn down are deleted now, not at some
    // later turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TstUpdateCheck::overlappingChecksReportOnce_data()
{
    QTest::addColumn<bool>("firstAsked");
    QTest::newRow("scheduled, then asked") << false;
    QTest::newRow("asked twice") << true;
}

// A second check starts before the first one's answer came: the answer of
// the replaced check is dropped, so the user sees one box, the asked check's.
void TstUpdateCheck::overlappingChecksReportOnce()
{
    QFETCH(bool, firstAsked);
    m_server->setReply(kFeedPath, 200, feedBody("3.6.1"));
    KyTest::DialogResponder responder;
    // Two answers are queued although one box is expected. An extra box would then be answered and
    // counted instead of blocking the test.
    responder.answer(QMessageBox::Ok);
    responder.answer(QMessageBox::Ok);
    // No event loop runs between the two calls here, so the second check takes over before the
    // first reply can be handled.
    cocoaUpdaterCheckForUpdate(firstAsked);
    cocoaUpdaterCheckForUpdate(true);
    QVERIFY(KyTest::waitUntil([&] { return responder.seen().size() == 1; }, 15000));
    // Both requests have to reach the server: the first check is replaced only after it was
    // started, and its answer is what gets dropped.
    QVERIFY(KyTest::waitUntil([&] { return m_server->requestCount(kFeedPath) == 2; }, 15000));
    QTest::qWait(300); // room for a second box that must not come
    QCOMPARE(responder.seen().size(), 1);
    // Two queued less one used leaves 1.
    QCOMPARE(responder.pendingAnswers(), 1);
    QCOMPARE(responder.unexpectedCount(), 0);
}

// Creates a QApplication, which the windows and message boxes need.
QTEST_MAIN(TstUpdateCheck)
#include "tst_updatecheck.moc"
