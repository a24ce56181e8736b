// The web window and its bridge with a stand-in document: sizes, title,
// location rule, load failures, the calls into an applet page, what a page
// reaches of the program, media lists and the applet code.

#include "cocoawebkit.h"
#include "dialogresponder.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "signalwait.h"
#include "statistics.h"
#include "usersettings.h"
#include "viewmode.h"
#include "webfixture.h"
#include "webkitapp.h"
#include "webkithost.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QShortcut>
#include <QStandardPaths>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>
#include <QtTest>

#include <cmath>

namespace {

// The document window as a web window sees it; it records what it is asked.
class HostStandIn : public QWidget, public WebKitHost
{
    Q_OBJECT
public:
    QWidget *windowWidget() override { return this; }
    // Hands out the address of the member, so a test can change the recording or stopping state
    // after the window is built and before the next event.
    Viewmode *getViewmode() override { return &mode; }
    // The receiver is the context object of both connections, so Qt drops them when it is
    // destroyed. The tests emit statusChange and muteChange on the host where the real document
    // would report a change.
    void connectPageEvents(QObject *receiver, std::function<void(QString)> onStatus,
                           std::function<void(bool)> onMute) override
    {
        connect(this, &HostStandIn::statusChange, receiver, std::move(onStatus));
        connect(this, &HostStandIn::muteChange, receiver, std::move(onMute));
    }
    bool isEmbeddedShowing() override { return embeddedShowing; }
    // Clears the flag before noting the call, so isEmbeddedShowing() answers false from then on.
    // pageStopsAndAllowsSound() makes its second stop call in that state and expects no second
    // entry.
    void stopFromPage() override
    {
        embeddedShowing = false;
        calls << QStringLiteral("stop");
    }
    // The bool goes through arg() as a number, so true is noted as "soundtrackOK 1", the text that
    // bridgeMembers() compares with.
    void setSoundtrackOK(bool ok) override { calls << QStringLiteral("soundtrackOK %1").arg(ok); }
    void startSoundtrack() override { calls << QStringLiteral("startSoundtrack"); }
    Statistics &usageStatistics() override { return statistics; }
    void setMandalaMenuEnabled(bool enabled) override { mandalaMenu << enabled; }

    Viewmode mode;
    // False unless a test sets it. A test in which a page's stop should count has to set it first.
    bool embeddedShowing = false;
    // Stop and soundtrack requests share one list, so a test sees their order as well as their
    // number.
    QStringList calls;
    Statistics statistics;
    // One entry for each call, not just the last state, so a superfluous call shows up as an extra
    // entry.
    QList<bool> mandalaMenu;

signals:
    void statusChange(QString state);
    void muteChange(bool muted);
};

// Turns nested lists into text, so that numbers compare by value and not by type: the double 3
// that a script returns and an expected int 3 both come out as 3. Pass a list or a map, since
// those are what Qt makes a JSON document from. A failing comparison then also prints both sides
// in readable form.
QString json(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

QWebFrame *mainFrame(WebKitApp &window)
{
    return window.view()->page()->mainFrame();
}

// The target folder is fixed when the test is built and is created on demand. A picture that
// cannot be written does not change the test's result.
void save(WebKitApp &window, const QString &name)
{
    const QString folder = QStringLiteral(KY_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    window.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot once for each
// row of the table that its _data twin fills. Where a test builds a data folder, a host and a
// window, it declares them in that order. Locals are destroyed in reverse, so the window goes
// before the host. Keep it so: the host is the window's parent widget, and a parent deletes the
// children it still has, which must not happen to an object on the stack.
class TstWebKitApp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void sizes_data();
    void sizes();
    void storedSizes();
    void title_data();
    void title();
    void shortcuts();
    void locationRule_data();
    void locationRule();
    void typedAddress();
    void newWindows();
    void missingStartPage_data();
    void missingStartPage();
    void librarySites_data();
    void librarySites();
    void libraryFallsBack();
    void coherenceApplet();
    void failingLocalLibraryEnds();
    void proxyRule_data();
    void proxyRule();
    void proxyError_data();
    void proxyError();
    void pageCalls_data();
    void pageCalls();
    void stoppedReachesThePage();
    void bridgeMembers();
    void noBridgeForOtherPages();
    void pageStopsAndAllowsSound();
    void media_data();
    void media();
    void mediaNamesIntact();
    void appletCodes_data();
    void appletCodes();
    void mandalaMenuFollowsTheView();

private:
    // UserSettings gets the address of this store once and it serves all tests, so a value that
    // one test sets is still there for the next unless it is reset.
    PreferencesModel m_prefs;
};

// The check of the home folder comes first because media() and mediaNamesIntact() delete the
// user's picture folder with all it holds. When a check fails in this slot, Qt Test runs none of
// the tests.
void TstWebKitApp::initTestCase()
{
    QVERIFY(KyTest::isIsolatedHome());
    UserSettings::install(&m_prefs);
}

// Runs before every test and every data row. Without it, the size stored by closing the window in
// one row of sizes() would become the starting size in the next. Only these two keys are reset, so
// a test that changes another preference has to put it back itself.
void TstWebKitApp::init()
{
    m_prefs.set(PrefStrings::NUBETA_WEB_GEOMETRY, QVariant());
    m_prefs.set(PrefStrings::LIBRARY_GEOMETRY, QVariant());
}

void TstWebKitApp::sizes_data()
{
    QTest::addColumn<bool>("withHost");
    QTest::addColumn<QUrl>("address");
    QTest::addColumn<bool>("separate");
    QTest::addColumn<bool>("nubeta");
    QTest::addColumn<bool>("library");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("appletBrowser");
    // Nothing has to answer at this address, since the rows only look at the window and its sizes.
    const QUrl cloud(QStringLiteral("http://127.0.0.1:1/login_device"));
    const QUrl library(WebKitApp::libraryPath(true, QString()));
    QTest::newRow("embedded games")
        << true << QUrl() << false << false << false << QSize(1030, 700) << true;
    // Differs from the row above in the separate flag alone, which takes the width from 1030 to
    // 850 and makes the view a window of its own.
    QTest::newRow("separate games")
        << true << QUrl() << true << false << false << QSize(850, 700) << true;
    QTest::newRow("cloud") << true << cloud << true << true << false << QSize(985, 650) << false;
    // The library is opened without a document, so it has no host and its parent widget is
    // expected to be null.
    QTest::newRow("library") << false << library << false << false << true << QSize(850, 500)
                             << false;
}

// Follows one window from its first size to the stored one. The library row opens at 850 x 500, is
// resized to 870 x 510, and after closing LIBRARY_GEOMETRY holds 870 x 510. A games row goes
// through the same steps and leaves both keys null.
void TstWebKitApp::sizes()
{
    QFETCH(bool, withHost);
    QFETCH(QUrl, address);
    QFETCH(bool, separate);
    QFETCH(bool, nubeta);
    QFETCH(bool, library);
    QFETCH(QSize, size);
    QFETCH(bool, appletBrowser);
    KyTest::WebDataFolder data;
    QVERIFY(data.isValid());
    HostStandIn host;
    WebKitApp window(withHost ? &host : nullptr, address, separate, nubeta, library);
    QCOMPARE(window.size(), size);
    // The hint is the same in all rows and smaller than each starting size, so the starting size
    // does not come from it.
    QCOMPARE(window.sizeHint(), QSize(600, 460));
    QCOMPARE(window.objectName(), QStringLiteral("WebKit"));
    QCOMPARE(window.isAppletBrowser(), appletBrowser);
    QCOMPARE(window.bridge()->appletBrowser(), appletBrowser);
    QCOMPARE(window.parentWidget(), withHost ? &host : nullptr);
    // The embedded games view is a part of its window, the others windows.
    QCOMPARE(window.isWindow(), !(withHost && !separate && appletBrowser));
    window.show();
    // Width and height grow by different amounts, so the stored size can be told from the default
    // and swapped sides would be noticed.
    window.resize(size + QSize(20, 10));
    // The layout may follow the resize only when events are processed, so the comparison is
    // repeated until it holds. The view has to fill the central widget without a margin.
    QTRY_COMPARE(window.view()->size(), window.centralWidget()->size());
    QCOMPARE(window.view()->geometry().topLeft(), QPoint(0, 0));

    // Closing stores the size of the cloud and library windows only.
    window.close();
    const QString key = nubeta ? PrefStrings::NUBETA_WEB_GEOMETRY : PrefStrings::LIBRARY_GEOMETRY;
    // QSize() is the invalid size that toSize() gives for a null value, so for the games rows this
    // means that nothing was stored under the key.
    QCOMPARE(m_prefs.get(key).toSize(), appletBrowser ? QSize() : size + QSize(20, 10));
    if (appletBrowser) {
        QVERIFY(m_prefs.get(PrefStrings::NUBETA_WEB_GEOMETRY).isNull());
        QVERIFY(m_prefs.get(PrefStrings::LIBRARY_GEOMETRY).isNull());
    }
}

// The sizes are put into the store before the windows are built, because they are compared right
// after construction. They differ from each other and from the defaults of 985 x 650 and 850 x
// 500, so a mixed-up key or an ignored value would show.
void TstWebKitApp::storedSizes()
{
    KyTest::WebDataFolder data;
    HostStandIn host;
    m_prefs.set(PrefStrings::NUBETA_WEB_GEOMETRY, QSize(700, 520));
    m_prefs.set(PrefStrings::LIBRARY_GEOMETRY, QSize(640, 480));
    WebKitApp cloud(&host, QUrl(QStringLiteral("http://127.0.0.1:1/")), true, true, false);
    QCOMPARE(cloud.size(), QSize(700, 520));
    WebKitApp library(nullptr, QUrl(WebKitApp::libraryPath(true, QString())), false, false, true);
    QCOMPARE(library.size(), QSize(640, 480));
    // The games windows keep their own sizes whatever is stored.
    WebKitApp games(&host, QUrl(), true, false, false);
    QCOMPARE(games.size(), QSize(850, 700));
}

// The percentage shows strictly between 0 and 100. The rows take both ends and the values next to
// them, 1 and 99.
void TstWebKitApp::title_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("title");
    QTest::newRow("0") << 0 << "Recorder";
    QTest::newRow("1") << 1 << "Recorder (1%)";
    QTest::newRow("50") << 50 << "Recorder (50%)";
    QTest::newRow("99") << 99 << "Recorder (99%)";
    QTest::newRow("100") << 100 << "Recorder";
}

// The recorder page has to be loaded first: its title is the base of the expected text, and its
// own load would otherwise send progress values in between.
void TstWebKitApp::title()
{
    QFETCH(int, progress);
    QFETCH(QString, title);
    KyTest::WebDataFolder data;
    const QUrl recorder = data.addRecorder(QString());
    HostStandIn host;
    WebKitApp window(&host, QUrl(), true, false, false);
    QVERIFY(KyTest::waitForPage(window.view(), recorder));
    QCOMPARE(window.windowTitle(), QStringLiteral("Recorder"));
    // The signal is emitted by hand, so the window gets exactly the value of the row instead of
    // whatever steps a real load happens to report.
    emit window.view()->loadProgress(progress);
    QCOMPARE(window.loadProgress(), progress);
    QCOMPARE(window.windowTitle(), title);
}

void TstWebKitApp::shortcuts()
{
    KyTest::WebDataFolder data;
    HostStandIn host;
    // Searches all descendants of the window, so shortcuts that belong to inner widgets are found
    // too. The portable form does not depend on the language or platform, and sorting makes the
    // order of creation irrelevant.
    const auto keys = [](WebKitApp &window) {
        QStringList found;
        for (QShortcut *shortcut : window.findChildren<QShortcut *>())
            found << shortcut->key().toString(QKeySequence::PortableText);
        found.sort();
        return found;
    };
    WebKitApp embedded(&host, QUrl(), false, false, false);
    WebKitApp separate(&host, QUrl(), true, false, false);
    WebKitApp library(nullptr, QUrl(WebKitApp::libraryPath(true, QString())), false, false, true);
    // Inside the document window the close key is the window's own.
    QCOMPARE(keys(embedded), QStringList{QStringLiteral("Ctrl+Alt+U")});
    QCOMPARE(keys(separate), (QStringList{QStringLiteral("Ctrl+Alt+U"), QStringLiteral("Ctrl+W")}));
    QCOMPARE(keys(library), (QStringList{QStringLiteral("Ctrl+Alt+U"), QStringLiteral("Ctrl+W")}));
    // A shortcut needs a visible window to react to the key, so the test shows it and waits until
    // it is on screen.
    separate.show();
    QVERIFY(QTest::qWaitForWindowExposed(&separate));
    // One key press has to do both: send closeWebKit exactly once and take the window off the
    // screen.
    QSignalSpy closing(&separate, &WebKitApp::closeWebKit);
    QTest::keyClick(&separate, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(closing.count(), 1);
    QVERIFY(!separate.isVisible());
}

// The prefixes applet:, library: and sibling: are short forms for this table only. locationRule()
// replaces them with real paths, because the folders exist only once the test has created its
// data. A target ends in one of four ways: loaded in the view, handed to the browser, refused with
// a message, or dropped without that message.
void TstWebKitApp::locationRule_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("stays");
    QTest::addColumn<bool>("browser");
    QTest::addColumn<int>("refusals");
    QTest::newRow("another host") << "http://127.0.0.2:9/page.html?x=1" << false << true << 0;
    QTest::newRow("an applet file") << "applet:coherence/index.html" << true << false << 0;
    QTest::newRow("a library file") << "library:index.html" << true << false << 0;
    QTest::newRow("another file") << "file:///etc/hostname" << false << false << 1;
    QTest::newRow("a look-alike folder") << "sibling:index.html" << false << false << 1;
    // Neither the view nor the browser takes this address, and the message about refused files
    // does not appear, since it is no file.
    QTest::newRow("another scheme") << "ftp://127.0.0.2/file" << false << false << 0;
}

// A page that is already shown tries to go to the target by script, the way a link in an applet
// would. Afterwards the test looks at three places: the address of the view, what the browser was
// handed, and the log.
void TstWebKitApp::locationRule()
{
    QFETCH(QString, target);
    QFETCH(bool, stays);
    QFETCH(bool, browser);
    QFETCH(int, refusals);
    KyTest::WebDataFolder data;
    const QUrl recorder = data.addRecorder(QString());
    // A folder whose name starts like the applets folder's is not below it.
    data.write(QStringLiteral("Contents/HTML/applets-other/index.html"), "<html>other</html>");
    QUrl address(target);
    // The number given to mid() is the length of the prefix with its colon, 7 for "applet:" and 8
    // for the other two. So "applet:coherence/index.html" becomes the applets folder followed by
    // /coherence/index.html.
    if (target.startsWith(QLatin1String("applet:")))
        address = QUrl::fromLocalFile(data.appletsFolder() + '/' + target.mid(7));
    else if (target.startsWith(QLatin1String("library:")))
        address = QUrl::fromLocalFile(data.libraryFolder() + '/' + target.mid(8));
    else if (target.startsWith(QLatin1String("sibling:")))
        address = QUrl::fromLocalFile(data.appletsFolder() + "-other/" + target.mid(8));

    KyTest::BrowserCapture browserCapture;
    KyTest::MessageCapture log;
    HostStandIn host;
    WebKitApp window(&host, QUrl(), true, false, false);
    QVERIFY(KyTest::waitForPage(window.view(), recorder));
    QCOMPARE(window.homeLocation(), recorder);

    // scriptLiteral() makes the address a quoted script string, so that its characters cannot end
    // the statement early.
    KyTest::evaluate(mainFrame(window), QStringLiteral("window.location.href = %1")
                                            .arg(CocoaWebKit::scriptLiteral(address.toString())));
    // A load that should happen can be waited for. One that should not happen gives no signal, so
    // the test leaves it 300 ms to turn up before it looks.
    if (stays)
        QVERIFY(KyTest::waitForPage(window.view(), address));
    else
        QTest::qWait(300);
    QCOMPARE(mainFrame(window)->url(), stays ? address : recorder);
    QCOMPARE(browserCapture.opened, browser ? QList<QUrl>{address} : QList<QUrl>());
    QCOMPARE(log.count(QStringLiteral("file outside the applets and the library refused")),
             refusals);
    if (browser) {
        // The address is logged without its query.
        QCOMPARE(log.count(QStringLiteral("redirectig to native browser:")), 1);
        QCOMPARE(log.count(QStringLiteral("x=1")), 0);
    }
}

// An address that the user types is loaded in the view itself, although the same address set by a
// page would go to the browser. The last step checks that this exception holds for the one load
// only.
void TstWebKitApp::typedAddress()
{
    KyTest::WebDataFolder data;
    const QUrl recorder = data.addRecorder(QString());
    KyTest::PageServer server;
    KyTest::BrowserCapture browserCapture;
    KyTest::DialogResponder responder;
    QString initial;
    const QUrl typed(server.base() + QStringLiteral("/typed.html"));
    // The answer has to be prepared before goToUrl() is called, because the dialog is dealt with
    // inside that call. This is also why the suggested text can be compared directly after it.
    responder.answerWith([&](QDialog *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        QVERIFY(input);
        initial = input->textValue();
        input->setTextValue(typed.toString());
        input->accept();
    });
    HostStandIn host;
    WebKitApp window(&host, QUrl(), true, false, false);
    QVERIFY(KyTest::waitForPage(window.view(), recorder));
    window.goToUrl();
    QCOMPARE(initial, QDir::homePath());
    QVERIFY(KyTest::waitForPage(window.view(), typed));
    QVERIFY(browserCapture.opened.isEmpty());
    // A single request in the list shows that the typed page was fetched once and that nothing
    // else was asked of the server.
    QCOMPARE(server.targets, QList<QByteArray>{"/typed.html"});
    // The view keeps to its rule after that load.
    KyTest::evaluate(mainFrame(window), QStringLiteral("location.href = 'http://127.0.0.3:9/'"));
    QTRY_COMPARE(browserCapture.opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.3:9/"))});
}

// Covers both ways to a new window, a script call and a link with the target _blank. The global
// settings are first set to the opposite of what the view should have, so that the checks cannot
// pass merely through the defaults.
void TstWebKitApp::newWindows()
{
    // With plug-ins and script windows allowed everywhere, the view still
    // turns both off for its own pages.
    QWebSettings *global = QWebSettings::globalSettings();
    global->setAttribute(QWebSettings::PluginsEnabled, true);
    global->setAttribute(QWebSettings::JavascriptCanOpenWindows, true);
    // The global settings hold for every page of the process, and a failing check leaves the
    // function early. The guard resets them on each way out, so later tests start from the
    // defaults.
    const auto restore = qScopeGuard([global] {
        global->resetAttribute(QWebSettings::PluginsEnabled);
        global->resetAttribute(QWebSettings::JavascriptCanOpenWindows);
    });
    KyTest::WebDataFolder data;
    const QUrl recorder = data.addRecorder(QString());
    KyTest::BrowserCapture browserCapture;
    HostStandIn host;
    WebKitApp window(&host, QUrl(), true, false, false);
    QVERIFY(KyTest::waitForPage(window.view(), recorder));
    QWebFrame *frame = mainFrame(window);
    // Scripts open no windows; links for a new window go to the browser,
    // for web addresses only.
    QVERIFY(
        KyTest::evaluate(frame, QStringLiteral("!window.open('http://127.0.0.2:9/')")).toBool());
    QVERIFY(!window.view()->page()->settings()->testAttribute(QWebSettings::PluginsEnabled));
    QVERIFY(
        !window.view()->page()->settings()->testAttribute(QWebSettings::JavascriptCanOpenWindows));
    // Links for a new window, clicked as a user would.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Empties the page and puts one link of 300 x 200 pixels in its top left corner. The marker
    // for the address is split between two literals, "(%" and "1)", which the compiler joins to
    // "(%1)" before arg() looks for it.
    const QString link = QStringLiteral(
        "(function(h){var a=document.createElement('a');a.href=h;a.target='_blank';"
        "a.textContent='x';a.style.cssText='position:absolute;left:0;top:0;width:300px;"
        "height:200px;display:block';document.body.innerHTML='';document.body.appendChild(a);})(%"
        "1)");
    // The click at 50, 50 falls well inside the link. Because the script clears the page first,
    // the second call does not hit the link of the first.
    const auto clickLink = [&](const QString &address) {
        KyTest::evaluate(frame, link.arg(CocoaWebKit::scriptLiteral(address)));
        QTest::mouseClick(window.view(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    };
    clickLink(QStringLiteral("http://127.0.0.2:9/new.html"));
    clickLink(QUrl::fromLocalFile(data.appletsFolder() + "/index.html").toString());
    QTest::qWait(300);
    // Only the first link may arrive at the browser. The second names an existing applet page, yet
    // a local file for a new window is not passed on.
    QCOMPARE(browserCapture.opened,
             QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.2:9/new.html"))});
    QCOMPARE(frame->url(), recorder);
    // Counts the web views of the whole process. The one found is that of the window under test,
    // so a second one made for a link would be noticed even if it were never shown. A view left
    // over from another test would be counted too.
    int views = 0;
    for (QWidget *widget : QApplication::allWidgets())
        views += qobject_cast<QWebView *>(widget) ? 1 : 0;
    QCOMPARE(views, 1);
}

// The numbers stand for the four kinds of window, and missingStartPage() turns them into
// constructor arguments.
void TstWebKitApp::missingStartPage_data()
{
    QTest::addColumn<int>("variant");
    QTest::newRow("embedded games") << 0;
    QTest::newRow("separate games") << 1;
    QTest::newRow("cloud") << 2;
    QTest::newRow("library") << 3;
}

// All four kinds of window depend on the applets' start page, even the cloud and library windows
// that were given another address. Without it they load nothing at all and report the missing
// file. Variant 2, for example, gets a host, the server's address and the flags true, true, false.
void TstWebKitApp::missingStartPage()
{
    QFETCH(int, variant);
    KyTest::WebDataFolder data;
    const QString start = data.appletsFolder() + QStringLiteral("/index.html");
    // Has to happen before the window is built, since the window starts its first load without
    // being asked.
    QVERIFY(QFile::remove(start));
    KyTest::PageServer server;
    KyTest::MessageCapture log;
    HostStandIn host;
    const QUrl cloud(server.base() + QStringLiteral("/login_device"));
    const QUrl library(WebKitApp::libraryPath(true, QString()));
    WebKitApp window(variant == 3 ? nullptr : &host,
                     variant == 2   ? cloud
                     : variant == 3 ? library
                                    : QUrl(),
                     variant != 0 && variant != 3, variant == 2, variant == 3);
    QTest::qWait(300);
    // The requested address is set as soon as a load begins, while url() changes only later. An
    // empty value therefore shows that no load was even tried.
    QVERIFY(mainFrame(window)->requestedUrl().isEmpty());
    QVERIFY(server.targets.isEmpty());
    bool found = false;
    // Looks for a single line that is critical, has the right text and names the missing path in
    // quotes. The three properties must meet in the same line, so they are tested together.
    for (const KyTest::MessageCapture::Line &line : log.lines())
        found =
            found || (line.type == QtCriticalMsg &&
                      line.text.contains(QStringLiteral("WebKit start Page file doesn't exist")) &&
                      line.text.contains(QLatin1Char('"') + start + QLatin1Char('"')));
    QVERIFY(found);
}

void TstWebKitApp::librarySites_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("library");
    QTest::newRow("none") << QString() << "https://www.nubeta.com/library/index.html";
    QTest::newRow("a host name") << "web.example.org"
                                 << "https://web.example.org/library/index.html";
    // The site already ends in a slash, and the result must not have two of them before "library".
    QTest::newRow("an HTTPS address") << "https://web.example.org/"
                                      << "https://web.example.org/library/index.html";
    // Unencrypted access is accepted for the loopback address, and the port is kept.
    QTest::newRow("plain HTTP to this computer") << "http://127.0.0.1:8080"
                                                 << "http://127.0.0.1:8080/library/index.html";
    // The pages carry the user's token: never in the clear over the network.
    QTest::newRow("plain HTTP elsewhere") << "http://web.example.org"
                                          << "https://www.nubeta.com/library/index.html";
}

void TstWebKitApp::librarySites()
{
    QFETCH(QString, site);
    QFETCH(QString, library);
    KyTest::WebDataFolder data;
    // For the row without a site the setting stays unwritten, so that row tests the default and
    // not an empty entry.
    if (!site.isEmpty())
        QVERIFY(data.setSite(QStringLiteral("Cloud/WebHost"), site));
    // The second argument names a page of the library. No name and the name "x" both lead to
    // index.html, while "games.html" takes its place at the end of the same address.
    QCOMPARE(WebKitApp::libraryPath(false, QString()), library);
    QCOMPARE(WebKitApp::libraryPath(false, QStringLiteral("x")), library);
    QCOMPARE(WebKitApp::libraryPath(false, QStringLiteral("games.html")),
             QString(library).replace(QStringLiteral("index.html"), QStringLiteral("games.html")));
}

// The remote library is at a port where nobody listens, so its load fails and the window turns to
// the local copy. After that the local page is also the home location.
void TstWebKitApp::libraryFallsBack()
{
    KyTest::WebDataFolder data;
    QVERIFY(data.setSite(QStringLiteral("Cloud/WebHost"),
                         QStringLiteral("http://127.0.0.1:%1").arg(KyTest::closedPort())));
    // The address is worked out from the site setting, so it has to be asked for after setSite().
    const QUrl remote(WebKitApp::libraryPath(false, QString()));
    QVERIFY(remote.toString().startsWith(QStringLiteral("http://127.0.0.1:")));
    QVERIFY(remote.toString().endsWith(QStringLiteral("/library/index.html")));
    WebKitApp window(nullptr, remote, false, false, true);
    const QUrl local(WebKitApp::libraryPath(true, QString()));
    // The longer limit leaves room for two loads, the remote one that must fail first and the
    // local one after it.
    QVERIFY(KyTest::waitForPage(window.view(), local, 20000));
    QCOMPARE(window.homeLocation(), local);
    QCOMPARE(window.windowTitle(), QStringLiteral("Kyrona Library"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = window.grab().toImage();
    save(window, QStringLiteral("web-library"));
    // The page's header band and its body.
    QCOMPARE(QColor(image.pixel(10, 10)), QColor(0x2d, 0x6d, 0xa8));
    QCOMPARE(QColor(image.pixel(10, image.height() - 10)), QColor(0xf6, 0xf8, 0xfb));
}

void TstWebKitApp::coherenceApplet()
{
    KyTest::WebDataFolder data;
    HostStandIn host;
    // No recording runs in this test. With the separate window mode on, the page gets the scores
    // all the same, as the rows of pageCalls() show.
    host.mode.separateAppletWindow = true;
    WebKitApp window(&host, QUrl(), true, false, false);
    QVERIFY(KyTest::waitForPage(window.view(), window.bridge()->startPageUrl()));
    const QUrl page =
        QUrl::fromLocalFile(data.appletsFolder() + QStringLiteral("/coherence/index.html"));
    window.gotoHTML(page.toString());
    QVERIFY(KyTest::waitForPage(window.view(), page));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The coloured light is sampled in the middle of the width and a little above half the height.
    // A change to the page's layout may move it away from this point.
    const QPoint centre(window.width() / 2, int(window.height() * 0.45));
    // Low, medium and high coherence in the light's colours.
    const QList<QPair<int, QColor>> levels{{0, QColor(0xd9, 0x53, 0x4f)},
                                           {1, QColor(0x3a, 0x87, 0xd6)},
                                           {2, QColor(0x3f, 0xae, 0x49)}};
    for (const auto &level : levels) {
        // Only the first argument, the level from 0 to 2, changes between the rounds, so a change
        // of colour can come from nothing else.
        window.onScore(level.first, 4, 2.0f, 66.0f, nullptr, 5000);
        // The page may repaint some time after the call, so each attempt takes a new picture of
        // the window.
        QTRY_COMPARE(QColor(window.grab().toImage().pixel(centre)), level.second);
    }
    save(window, QStringLiteral("web-coherence"));
    QCOMPARE(KyTest::evaluate(mainFrame(window), QStringLiteral("document.getElementById('values')"
                                                                ".textContent"))
                 .toString(),
             QStringLiteral("Heart rate 66  \u00b7  points 4"));
    // The scores also set the applet code in the statistics. The coherence page gets 1, the same
    // as the first row of appletCodes_data().
    QCOMPARE(host.statistics.game, 1);
}

// The local library is what a failing remote one is replaced with, so when it fails itself there
// is nothing further to turn to. Trying again would only repeat the same failure without end.
void TstWebKitApp::failingLocalLibraryEnds()
{
    KyTest::WebDataFolder data;
    QVERIFY(QFile::remove(data.libraryFolder() + QStringLiteral("/index.html")));
    KyTest::MessageCapture log;
    const QUrl local(WebKitApp::libraryPath(true, QString()));
    WebKitApp window(nullptr, local, false, false, true);
    QTRY_VERIFY(log.count(QStringLiteral("WebKitApp::loadFailed")) >= 1);
    // Leaves time for a second attempt to start, which would then show in the log.
    QTest::qWait(300);
    QCOMPARE(log.count(QStringLiteral("opening the local library")), 0);
    QCOMPARE(mainFrame(window)->requestedUrl(), local);
}

// Errors that name the proxy count in both cases. General connection errors count only when the
// user has set a proxy, since the proxy may then be their cause. Cancelled loads, failed TLS
// handshakes and missing content do not count in either case.
void TstWebKitApp::proxyRule_data()
{
    // A failed load of the view, as Qt reports it, with and without a proxy
    // that the user set in the preferences.
    QTest::addColumn<int>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("withoutUserProxy");
    QTest::addColumn<bool>("withUserProxy");
    const int qt = QWebPage::QtNetwork;
    // The two flags of a row are the expected answers without and with a proxy of the user's, in
    // that order.
    const struct
    {
        const char *name;
        int code;
        bool without;
        bool with;
    } rows[] = {
        {"proxy refused", QNetworkReply::ProxyConnectionRefusedError, true, true},
        {"proxy closed", QNetworkReply::ProxyConnectionClosedError, true, true},
        {"proxy not found", QNetworkReply::ProxyNotFoundError, true, true},
        {"proxy timeout", QNetworkReply::ProxyTimeoutError, true, true},
        {"proxy authentication", QNetworkReply::ProxyAuthenticationRequiredError, true, true},
        {"unknown proxy error", QNetworkReply::UnknownProxyError, true, true},
        {"connection refused", QNetworkReply::ConnectionRefusedError, false, true},
        {"remote host closed", QNetworkReply::RemoteHostClosedError, false, true},
        {"host not found", QNetworkReply::HostNotFoundError, false, true},
        {"timeout", QNetworkReply::TimeoutError, false, true},
        {"unknown network error", QNetworkReply::UnknownNetworkError, false, true},
        {"cancelled", QNetworkReply::OperationCanceledError, false, false},
        {"TLS handshake", QNetworkReply::SslHandshakeFailedError, false, false},
        {"content not found", QNetworkReply::ContentNotFoundError, false, false},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << qt << row.code << row.without << row.with;
    // The same numbers from another domain are not network errors.
    QTest::newRow("HTTP 101") << int(QWebPage::Http) << 101 << false << false;
    QTest::newRow("HTTP 404") << int(QWebPage::Http) << 404 << false << false;
}

// The rule is a static function of domain, code and flag, so it can be checked for all rows
// without a window or a network.
void TstWebKitApp::proxyRule()
{
    QFETCH(int, domain);
    QFETCH(int, code);
    QFETCH(bool, withoutUserProxy);
    QFETCH(bool, withUserProxy);
    QCOMPARE(WebKitApp::isProxyError(domain, code, false), withoutUserProxy);
    QCOMPARE(WebKitApp::isProxyError(domain, code, true), withUserProxy);
}

// Follows the rule through real failed loads. The last two rows fail with a refused connection,
// which proxyRule_data() counts as a proxy error only when the user has set a proxy.
void TstWebKitApp::proxyError_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<bool>("throughProxy");
    QTest::addColumn<bool>("box");
    QTest::newRow("the user's proxy cannot be reached") << 2 << true << true;
    QTest::newRow("a refused page, no proxy set") << 0 << false << false;
    QTest::newRow("a refused page, auto-detected proxy") << 1 << false << false;
}

void TstWebKitApp::proxyError()
{
    QFETCH(int, setting);
    QFETCH(bool, throughProxy);
    QFETCH(bool, box);
    KyTest::WebDataFolder data;
    KyTest::DialogResponder responder;
    // The answer is set up before the window exists, because the message box waits for a button
    // once it appears.
    responder.answer(QMessageBox::Ok);
    PreferencesModel *store = UserSettings::store();
    QVERIFY(store);
    const QVariant storedSetting = store->get(PrefStrings::PROXY_SETTING);
    store->set(PrefStrings::PROXY_SETTING, setting);
    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    // Both the application proxy and the preference outlive this function. The guard puts them
    // back even when a check fails, as otherwise the loads of later tests would go to a closed
    // port.
    auto restore = qScopeGuard([&] {
        QNetworkProxy::setApplicationProxy(before);
        store->set(PrefStrings::PROXY_SETTING, storedSetting);
    });
    // Names below .invalid are reserved and never resolve. That does no harm here, because the
    // request goes to the proxy, and it is the proxy's closed port that makes it fail.
    QUrl address(QStringLiteral("http://cloud.invalid/login_device"));
    if (throughProxy)
        QNetworkProxy::setApplicationProxy(QNetworkProxy(
            QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), KyTest::closedPort()));
    else
        address =
            QUrl(QStringLiteral("http://127.0.0.1:%1/login_device").arg(KyTest::closedPort()));
    KyTest::MessageCapture log;
    HostStandIn host;
    WebKitApp window(&host, address, true, true, false);
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("WebKitApp::loadFailed")) >= 1, 10000);
    if (box) {
        // The message box may come after the log line of the failed load, so it is waited for
        // separately.
        QTRY_VERIFY_WITH_TIMEOUT(!responder.seen().isEmpty(), 10000);
        QCOMPARE(responder.seen().first().text,
                 QStringLiteral("Proxy Error. Use Preferences->Advanced to set Proxy"));
        QVERIFY(responder.seen().first().isMessageBox);
    } else {
        // The load has already failed at this point. The short wait gives an unwanted message box
        // the chance to appear.
        QTest::qWait(200);
        QVERIFY(responder.seen().isEmpty());
    }
}

// Six recording states, each with and without a separate window, make twelve rows, named for
// example "state 2, separate window".
void TstWebKitApp::pageCalls_data()
{
    QTest::addColumn<int>("recording");
    QTest::addColumn<bool>("separate");
    for (int recording = 0; recording <= 5; ++recording)
        for (bool separate : {false, true})
            QTest::addRow("state %d%s", recording, separate ? ", separate window" : "")
                << recording << separate;
}

// Sends a fixed series of events to the window and compares everything the page was called with,
// in order. In states 2 and 5, or with a separate window, the page gets the whole series. In the
// other rows the expected list stays empty, so a single stray call makes the test fail.
void TstWebKitApp::pageCalls()
{
    QFETCH(int, recording);
    QFETCH(bool, separate);
    KyTest::WebDataFolder data;
    const QUrl recorder = data.addRecorder(QString());
    HostStandIn host;
    host.mode.setRecording(Viewmode::Recording(recording));
    host.mode.separateAppletWindow = separate;
    WebKitApp window(&host, QUrl(), separate, false, false);
    QVERIFY(KyTest::waitForPage(window.view(), recorder));

    emit host.statusChange(QStringLiteral("session_started"));
    window.startSession(3);
    // This first value, sent with time 0, has no counterpart in the expected list. The page's beat
    // calls come from the second one: 820, artifact 1 and time 1200.
    window.onIbi(830, 0, 0);
    window.onIbi(820, 1, 1200);
    const float ep1 = 1.5f;
    const float ep2 = 4.25f;
    // The page gets the heart rate as a whole number with the fraction cut off and not rounded:
    // 61.9 arrives as 61, and 70.2 below as 70.
    window.onScore(1, 12, ep1, 61.9f, nullptr, 5000);
    window.onScore(2, 20, ep2, 70.2f, nullptr, 10000);
    emit host.muteChange(true);
    emit host.muteChange(false);

    const bool active = recording == 2 || recording == 5 || separate;
    QVariantList expected;
    if (active) {
        // The score for the page is the natural logarithm of 1 + ep: 1.5 gives about 0.916 and
        // 4.25 about 1.658. Narrowing to float and widening again repeats the rounding of the
        // program, without which the JSON texts would differ in the last digits.
        const double s1 = double(float(std::log(1.0 + ep1)));
        const double s2 = double(float(std::log(1.0 + ep2)));
        // Ties the formula written out here to the program's own function, so the two cannot drift
        // apart unnoticed.
        QCOMPARE(s1, double(float(PrimaryTable::Gamification::coherenceScore(ep1, false))));
        // A score makes five calls, the last of them with the sum of all scores since the session
        // began. After the first score that sum is about 0.916, after the second 0.916 + 1.658,
        // about 2.575.
        expected = {QVariantList{"setStatus", "session_started"},
                    QVariantList{"setChallengeLevel", 3},
                    QVariantList{"setCurIBI", 820},
                    QVariantList{"setArtifactStatus", 1},
                    QVariantList{"setSessionTime", 1200},
                    QVariantList{"setCurScore", 1},
                    QVariantList{"setAccumScore", 12},
                    QVariantList{"setHrt", 61},
                    QVariantList{"setCoherenceScore", s1},
                    QVariantList{"setAchievement", s1},
                    QVariantList{"setCurScore", 2},
                    QVariantList{"setAccumScore", 20},
                    QVariantList{"setHrt", 70},
                    QVariantList{"setCoherenceScore", s2},
                    QVariantList{"setAchievement", double(float(s1 + s2))},
                    QVariantList{"setSound", "mute"},
                    QVariantList{"setSound", "unmute"}};
    }
    QCOMPARE(json(KyTest::pageLog(mainFrame(window))), json(expected));

    // A new session starts the achievement again.
    if (active) {
        // Without the reset, the next score would add to the 2.575 of the first session. Instead
        // the last call carries only the new score, about 0.916, and the bridge holds the same
        // value.
        window.startSession(1);
        window.onScore(0, 1, ep1, 60.0f, nullptr, 1000);
        const QVariantList log = KyTest::pageLog(mainFrame(window));
        QCOMPARE(json(log.last()),
                 json(QVariantList{"setAchievement", double(float(std::log(1.0 + ep1)))}));
        QCOMPARE(window.bridge()->achieve(), double(float(std::log(1.0 + ep1))));
    }
}

// The window is embedded and no recording runs, so the page normally gets no calls. The one
// exception is the end of a session, which the page has to learn of although the recording state
// is already reset.
void TstWebKitApp::stoppedReachesThePage()
{
    KyTest::WebDataFolder data;
    const QUrl recorder = data.addRecorder(QString());
    HostStandIn host;
    WebKitApp window(&host, QUrl(), false, false, false);
    QVERIFY(KyTest::waitForPage(window.view(), recorder));
    // The recording state is already none while the stop runs.
    host.mode.setRecording(Viewmode::NotRecording);
    // Sent before the stop is requested, so it must not reach the page. Of the three signals only
    // session_stopped may arrive, as the mute change is held back even while the stop runs.
    emit host.statusChange(QStringLiteral("kyrona_needs_attention"));
    host.mode.stoppingState = Viewmode::StopRequested;
    emit host.statusChange(QStringLiteral("session_stopped"));
    emit host.muteChange(true);
    QCOMPARE(json(KyTest::pageLog(mainFrame(window))),
             json(QVariantList{QVariantList{"setStatus", "session_stopped"}}));
}

// Fixes what a page can see and do through controlPlugin. The first loop asks for the members that
// pages need, the second allows nothing beyond them and the ones every QObject brings along.
void TstWebKitApp::bridgeMembers()
{
    KyTest::WebDataFolder data;
    const QUrl recorder = data.addRecorder(QString());
    HostStandIn host;
    WebKitApp window(&host, QUrl(), false, false, false);
    QVERIFY(KyTest::waitForPage(window.view(), recorder));
    QWebFrame *frame = mainFrame(window);
    QCOMPARE(window.bridge()->scriptFrame(), frame);
    const QStringList keys = KyTest::evaluate(frame, QStringLiteral("bridgeKeys()")).toStringList();
    for (const char *name : {"getInspirationImages()", "getInspirationSounds()", "soundtrackOK()",
                             "stopSession()", "startSession()", "sharedValue"})
        QVERIFY2(keys.contains(QLatin1String(name)), name);
    // Nothing else of the program's.
    for (const QString &key : keys)
        QVERIFY2(QStringList({"getInspirationImages()", "getInspirationSounds()", "soundtrackOK()",
                              "stopSession()", "startSession()", "sharedValue", "objectName",
                              "destroyed(QObject*)", "destroyed()", "objectNameChanged(QString)",
                              "deleteLater()"})
                     .contains(key),
                 qPrintable(key));
    // The open key keeps nothing; Qt's own members change nothing.
    KyTest::evaluate(frame,
                     QStringLiteral("controlPlugin.sharedValue = 42;"
                                    "controlPlugin.deleteLater(); controlPlugin.startSession();"));
    // The loose comparison accepts both null and undefined. The 42 written just before must be
    // gone.
    QVERIFY(KyTest::evaluate(frame, QStringLiteral("controlPlugin.sharedValue == null")).toBool());
    // deleteLater() only posts an event, which would normally wait for the event loop. Delivering
    // such events now shows whether the page's call could remove the bridge.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.bridge());
    QCOMPARE(
        KyTest::evaluate(frame, QStringLiteral("typeof controlPlugin.soundtrackOK")).toString(),
        QStringLiteral("function"));
    KyTest::evaluate(frame, QStringLiteral("controlPlugin.soundtrackOK()"));
    // The consent is passed on before the soundtrack is started. As the list holds nothing else,
    // it also shows that the page's earlier startSession() asked nothing of the host.
    QCOMPARE(host.calls, (QStringList{"soundtrackOK 1", "startSoundtrack"}));
}

// Checks the bridge for three documents: an applet page has it, a library page in a frame of that
// applet has not, and neither has a page from the network. The frame matters because its parent is
// entitled to the bridge.
void TstWebKitApp::noBridgeForOtherPages()
{
    KyTest::WebDataFolder data;
    const QUrl recorder = data.addRecorder(QString());
    // An applet page with a frame that shows a library page: in the view's
    // folders, but not an applet.
    const QUrl foreign = QUrl::fromLocalFile(data.libraryFolder() + QStringLiteral("/index.html"));
    data.write(QStringLiteral("Contents/HTML/applets/framed/index.html"),
               QStringLiteral("<html><body><iframe src=%1></iframe></body></html>")
                   .arg(CocoaWebKit::scriptLiteral(foreign.toString()))
                   .toUtf8());
    KyTest::PageServer server;
    KyTest::DialogResponder responder;
    const QUrl typed(server.base() + QStringLiteral("/page.html"));
    responder.answerWith([&](QDialog *dialog) {
        auto *input = qobject_cast<QInputDialog *>(dialog);
        input->setTextValue(typed.toString());
        input->accept();
    });
    HostStandIn host;
    // In this mode an applet page gets status calls even without a recording. Only so does the
    // silence of the network page at the end say something about the page and not about the
    // recording state.
    host.mode.separateAppletWindow = true;
    WebKitApp window(&host, QUrl(), true, false, false);
    QVERIFY(KyTest::waitForPage(window.view(), recorder));
    const QUrl framed =
        QUrl::fromLocalFile(data.appletsFolder() + QStringLiteral("/framed/index.html"));
    window.gotoHTML(framed.toString());
    QVERIFY(KyTest::waitForPage(window.view(), framed));
    QTRY_COMPARE(mainFrame(window)->childFrames().size(), 1);
    QWebFrame *child = mainFrame(window)->childFrames().first();
    // The requested address is known before the document is there. The title is therefore waited
    // for as well, so that the script below runs in the finished library page.
    QTRY_COMPARE(child->requestedUrl(), foreign);
    QTRY_COMPARE(KyTest::evaluate(child, QStringLiteral("document.title")).toString(),
                 QStringLiteral("Kyrona Library"));
    QCOMPARE(KyTest::evaluate(child, QStringLiteral("typeof controlPlugin")).toString(),
             QStringLiteral("undefined"));
    QCOMPARE(KyTest::evaluate(mainFrame(window), QStringLiteral("typeof controlPlugin")).toString(),
             QStringLiteral("object"));

    // A page from the network: no bridge, and no calls go there.
    window.goToUrl();
    QVERIFY(KyTest::waitForPage(window.view(), typed));
    QCOMPARE(KyTest::evaluate(mainFrame(window), QStringLiteral("typeof controlPlugin")).toString(),
             QStringLiteral("undefined"));
    // With no frame to call into, the bridge has nowhere to send events while such a page is
    // shown.
    QVERIFY(!window.bridge()->scriptFrame());
    // The page defines the function that a status call would use and notes its argument. If the
    // signal below got through, window.reached would be a string and no longer undefined.
    KyTest::evaluate(mainFrame(window), QStringLiteral("window.setStatus = function (s) {"
                                                       " window.reached = s; };"));
    emit host.statusChange(QStringLiteral("session_started"));
    QCOMPARE(
        KyTest::evaluate(mainFrame(window), QStringLiteral("typeof window.reached")).toString(),
        QStringLiteral("undefined"));
}

void TstWebKitApp::pageStopsAndAllowsSound()
{
    KyTest::WebDataFolder data;
    const QUrl recorder = data.addRecorder(QString());
    KyTest::MessageCapture log;
    HostStandIn host;
    host.embeddedShowing = true;
    WebKitApp window(&host, QUrl(), false, false, false);
    QVERIFY(KyTest::waitForPage(window.view(), recorder));
    KyTest::evaluate(mainFrame(window),
                     QStringLiteral("controlPlugin.stopSession(); controlPlugin.stopSession();"));
    QCOMPARE(host.calls, QStringList{"stop"});
    QCOMPARE(log.count(QStringLiteral("redundant call to stop, ignoring...")), 1);
}

// One picture in the user's folder is enough for the shared pictures to be left out. A folder with
// other files only counts as none. When both places are empty, the shared folder is still named,
// with a count of 0.
void TstWebKitApp::media_data()
{
    QTest::addColumn<QStringList>("userFiles");
    QTest::addColumn<bool>("sharedEmpty");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("a picture of the user's")
        << QStringList{"mine.jpg", "notes.txt"} << false << "user" << QStringList{"mine.jpg"};
    QTest::newRow("other files only") << QStringList{"notes.txt"} << false << "shared"
                                      << QStringList{"meadow.png", "sunrise.png"};
    QTest::newRow("no user folder")
        << QStringList() << false << "shared" << QStringList{"meadow.png", "sunrise.png"};
    QTest::newRow("nothing anywhere") << QStringList() << true << "shared" << QStringList();
}

// The page asks for the pictures and gets the count, then the folder, then one call for each name.
void TstWebKitApp::media()
{
    QFETCH(QStringList, userFiles);
    QFETCH(bool, sharedEmpty);
    QFETCH(QString, folder);
    QFETCH(QStringList, items);
    KyTest::WebDataFolder data;
    const QUrl recorder = data.addRecorder(QString());
    const QString user = WebKitApp::userInspirationDir();
    // Starts without the user's folder, so files of an earlier row cannot take part. Rows that
    // list no files test the case in which it does not exist.
    QDir(user).removeRecursively();
    for (const QString &name : userFiles) {
        QDir().mkpath(user);
        QFile file(user + '/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (sharedEmpty)
        for (const QString &name : QDir(data.mediaFolder()).entryList(QDir::Files))
            QVERIFY(QFile::remove(data.mediaFolder() + '/' + name));
    HostStandIn host;
    WebKitApp window(&host, QUrl(), false, false, false);
    QVERIFY(KyTest::waitForPage(window.view(), recorder));
    KyTest::evaluate(mainFrame(window), QStringLiteral("controlPlugin.getInspirationImages()"));
    const QVariantList log = KyTest::pageLog(mainFrame(window));
    // The answers are already in the log, so the folder can go before the comparisons, and a
    // failing one leaves no files behind for later tests.
    QDir(user).removeRecursively();

    const QString dir =
        QDir::cleanPath(folder == QLatin1String("user") ? user : data.mediaFolder());
    QVERIFY(log.size() >= 2);
    // The count arrives as a list with one number, so two pictures give ["imageCount",[2]].
    QCOMPARE(json(log.at(0)), json(QVariantList{"imageCount", QVariantList{items.size()}}));
    QCOMPARE(json(log.at(1)), json(QVariantList{"mediaDir", dir}));
    QStringList listed;
    for (int i = 2; i < log.size(); ++i) {
        QCOMPARE(log.at(i).toList().value(0).toString(), QStringLiteral("nextImage"));
        listed << log.at(i).toList().value(1).toString();
    }
    // The order in which the names are sent is left open, so they are sorted before being compared
    // with the alphabetical list of the row.
    listed.sort();
    QCOMPARE(listed, items);
}

// Names with an apostrophe, a line break, a backslash and double quotes would break a script call
// pasted together without escaping. Each must reach the page unchanged.
void TstWebKitApp::mediaNamesIntact()
{
    KyTest::WebDataFolder data;
    const QUrl recorder = data.addRecorder(QString());
    const QString user = WebKitApp::userInspirationDir();
    QDir(user).removeRecursively();
    QDir().mkpath(user);
    const QStringList names{QStringLiteral("it's.png"), QStringLiteral("two\nlines.png"),
                            QStringLiteral("back\\slash \"quoted\".wav")};
    for (const QString &name : names) {
        QFile file(user + '/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    HostStandIn host;
    WebKitApp window(&host, QUrl(), false, false, false);
    QVERIFY(KyTest::waitForPage(window.view(), recorder));
    // Every call arrives before the page's own call returns.
    const QVariant seen =
        KyTest::evaluate(mainFrame(window),
                         QStringLiteral("controlPlugin.getInspirationImages();"
                                        "controlPlugin.getInspirationSounds();"
                                        "window.__log.map(function (c) { return c.join('|'); })"));
    QDir(user).removeRecursively();
    QStringList calls = seen.toStringList();
    // Two of the files are pictures and one is a sound. The pictures take four calls, for the
    // count, the folder and two names, and the sound takes three. So the sounds begin at index 4
    // and their only name is at index 6.
    QCOMPARE(calls.size(), 7);
    QVERIFY(calls.contains(QStringLiteral("nextImage|it's.png")));
    QVERIFY(calls.contains(QStringLiteral("nextImage|two\nlines.png")));
    QCOMPARE(calls.at(0), QStringLiteral("imageCount|2"));
    QCOMPARE(calls.at(4), QStringLiteral("soundCount|1"));
    QCOMPARE(calls.at(6), QStringLiteral("nextSound|back\\slash \"quoted\".wav"));
}

// An earlier code of 10 or 0 counts as not set and is replaced by that of the applet. Another
// code, such as 6, stays even when the applet would have its own, here 3 for the balloon.
void TstWebKitApp::appletCodes_data()
{
    QTest::addColumn<QString>("dataName");
    QTest::addColumn<QString>("applet");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("code");
    QTest::newRow("coherence and star") << "data"
                                        << "starcoherence" << 10 << 1;
    QTest::newRow("balloon") << "data"
                             << "balloon2" << 10 << 3;
    QTest::newRow("none") << "data"
                          << "recorder" << 10 << 2;
    QTest::newRow("unset as 0") << "data"
                                << "garden" << 0 << 4;
    QTest::newRow("a code already set") << "data"
                                        << "balloon2" << 6 << 6;
    // The folder of the data contains "star", but the applet does not. The code must be that of
    // the plain recorder, 2, which shows that only the part of the address below the applets
    // folder is looked at.
    QTest::newRow("star in the install path") << "starlight"
                                              << "recorder" << 10 << 2;
}

void TstWebKitApp::appletCodes()
{
    QFETCH(QString, dataName);
    QFETCH(QString, applet);
    QFETCH(int, before);
    QFETCH(int, code);
    KyTest::WebDataFolder data(dataName);
    const QUrl page = data.addRecorder(applet);
    HostStandIn host;
    // Set before the score is sent, because the score is what replaces the code or keeps it.
    host.statistics.game = before;
    WebKitApp window(&host, QUrl(), false, false, false);
    window.gotoHTML(page.toString());
    QVERIFY(KyTest::waitForPage(window.view(), page));
    // The address is relative to the applets folder, "balloon2/index.html" for example, and so
    // free of the install path.
    QCOMPARE(window.bridge()->appletAddress(), applet + QStringLiteral("/index.html"));
    // Taken with every score, also while the page gets no calls.
    window.onScore(1, 2, 1.0f, 60.0f, nullptr, 1000);
    QCOMPARE(host.statistics.game, code);
}

// Showing the separate games window turns the host's menu off and hiding it turns the menu on
// again. The list of calls is compared after each step, so repeated calls would be seen too.
void TstWebKitApp::mandalaMenuFollowsTheView()
{
    KyTest::WebDataFolder data;
    HostStandIn host;
    host.show();
    WebKitApp window(&host, QUrl(), true, false, false);
    window.show();
    QCOMPARE(host.mandalaMenu, QList<bool>{false});
    window.hide();
    QCOMPARE(host.mandalaMenu, (QList<bool>{false, true}));
    // Not while a recording in the games view runs.
    host.mode.setRecording(Viewmode::RecordingAppletView);
    window.show();
    window.hide();
    // The hide during the recording adds no entry: the menu stays off, and the list ends with the
    // false from the second show.
    QCOMPARE(host.mandalaMenu, (QList<bool>{false, true, false}));
    // The library window has no say in the document's menus.
    WebKitApp cloud(&host, QUrl(QStringLiteral("http://127.0.0.1:1/")), true, true, false);
    cloud.show();
    cloud.hide();
    // Still three entries after the cloud window was shown and hidden, although it has the same
    // host.
    QCOMPARE(host.mandalaMenu.size(), 3);
}

// Creates the QApplication that widgets need and runs the slots of the class. The moc output is
// included below because the classes with Q_OBJECT are defined in a source file and not in a
// header.
QTEST_MAIN(TstWebKitApp)
#include "tst_webkitapp.moc"
