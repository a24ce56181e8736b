/*
 * Shows applet pages in a web view and carries calls between them and the program. startWithRect
 * builds the view and watches its frames; whenever a frame's script window is cleared,
 * windowObjectCleared decides whether that frame gets the bridge object and becomes m_scriptFrame.
 * Calls to the page need that frame: the setters first ask pageActive, then callPage turns a
 * function name and arguments into script text. Calls from the page arrive at the slots, which
 * mostly pass them on to the host or answer through callPage. Navigation and load failures go to
 * the WebKitApp.
 */
#include "cocoawebkit.h"

#include "kylog.h"
#include "primarytable.h"
#include "statistics.h"
#include "viewmode.h"
#include "webkitapp.h"
#include "webkithost.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QWebFrame>
#include <QWebSettings>
#include <QWebView>

namespace {

const QString kBridgeName = QStringLiteral("controlPlugin");
const QString kUserAgentName = QStringLiteral("Kyrona Pro/3.6.1");

} // namespace

// --- the page ----------------------------------------------------------------

KyWebPage::KyWebPage(WebKitApp *app, QObject *parent)
    : QWebPage(parent)
    , m_app(app)
{}

// QtWebKit asks this before it calls extension(), so without the error page entry failed loads
// would not be reported to the window.
bool KyWebPage::supportsExtension(Extension extension) const
{
    return extension == ErrorPageExtension;
}

bool KyWebPage::extension(Extension extension, const ExtensionOption *option, ExtensionReturn *)
{
    if (extension != ErrorPageExtension || !option)
        return false;
    // The details are copied out now, because the option object belongs to the caller and cannot
    // be counted on when the queued call runs.
    const auto *error = static_cast<const ErrorPageExtensionOption *>(option);
    const int domain = int(error->domain);
    const int code = error->error;
    const QUrl address = error->url;
    const bool main = error->frame == mainFrame();
    const QString text = error->errorString;
    // The window may open a message box or load another page: neither
    // belongs inside the loader's own failure handling.
    QPointer<WebKitApp> app = m_app;
    // With the page as context, Qt drops the call if the page is destroyed first; the QPointer
    // covers the window being destroyed first.
    QMetaObject::invokeMethod(
        this,
        [app, domain, code, address, main, text] {
            if (app)
                app->loadFailed(domain, code, address, main, text);
        },
        Qt::QueuedConnection);
    // False tells WebKit that no replacement error page was supplied.
    return false;
}

bool KyWebPage::acceptNavigationRequest(QWebFrame *frame, const QNetworkRequest &request,
                                        NavigationType)
{
    // A false answer from the window cancels the navigation.
    return m_app->adjustLocation(frame, request.url());
}

QWebPage *KyWebPage::createWindow(WebWindowType)
{
    // New windows go to the browser (adjustLocation); none is made here.
    return nullptr;
}

QString KyWebPage::userAgentForUrl(const QUrl &url) const
{
    return QWebPage::userAgentForUrl(url) + QLatin1Char(' ') + kUserAgentName;
}

// --- the bridge --------------------------------------------------------------

CocoaWebKit::CocoaWebKit(WebKitHost *host, WebKitApp *app)
    : m_host(host)
    , m_app(app)
{
    setObjectName(QStringLiteral("CocoaWebKit"));
}

CocoaWebKit::~CocoaWebKit() = default;

// deleteLater() is a slot of QObject, so scripts can reach it on the exposed object. It posts a
// DeferredDelete event, which ends here. The program's own deleteLater() has no effect either, so
// the bridge has to be destroyed with a plain delete.
bool CocoaWebKit::event(QEvent *event)
{
    if (event->type() == QEvent::DeferredDelete) {
        Ky::debug() << "CocoaWebKit: a deferred delete was ignored";
        return true;
    }
    return QObject::event(event);
}

void CocoaWebKit::startWithRect(const QRect &rect, WebKitContainer *container, bool separate,
                                const QString &address, bool nubeta)
{
    m_separateAppletBrowser = separate;
    // Only an empty address without nubeta makes an applet browser, which starts at the local
    // index page and may hand out the bridge. With nubeta and an empty address, m_url stays empty
    // and nothing is loaded here.
    m_appletBrowser = address.isEmpty() && !nubeta;
    m_nubeta = nubeta;
    m_url = address.isEmpty() ? QUrl() : QUrl(address, QUrl::TolerantMode);
    m_container = container;

    m_webView = new QWebView(container);
    m_webView->setObjectName(QStringLiteral("MacWebKit"));
    m_webView->setGeometry(rect);
    auto *page = new KyWebPage(m_app, m_webView);
    m_webView->setPage(page);
    QWebSettings *settings = page->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    // Pages run no plug-ins and open no windows of their own.
    settings->setAttribute(QWebSettings::PluginsEnabled, false);
    settings->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);

    m_path = WebKitApp::appletsFolder();
    m_protocol = QStringLiteral("file://");
    m_startPage = QStringLiteral("index.html");

    // The frames are watched before the first load, since the clearing of the script window during
    // that load is the moment to add the bridge. Frames created later are caught by frameCreated.
    watchFrame(page->mainFrame());
    connect(page, &QWebPage::frameCreated, this, [this](QWebFrame *frame) { watchFrame(frame); });
    connect(m_webView, &QWebView::titleChanged, this, [this](const QString &title) {
        m_title = title;
        m_app->adjustTitle();
    });

    // The two parts are simply joined, so the folder must end with a slash. A missing start page
    // ends the setup for a given address too.
    const QString start = m_path + m_startPage;
    if (!QFileInfo(start).isFile()) {
        Ky::error() << "WebKit start Page file doesn't exist" << start;
        return;
    }
    if (m_appletBrowser)
        m_url = startPageUrl();
    if (!m_url.isEmpty())
        m_webView->load(m_url);
}

QUrl CocoaWebKit::startPageUrl() const
{
    return QUrl::fromLocalFile(m_path + m_startPage);
}

void CocoaWebKit::load(const QString &address)
{
    if (!m_webView)
        return;
    // fromUserInput also completes an address typed without a scheme.
    m_webView->load(address.isEmpty() ? startPageUrl() : QUrl::fromUserInput(address));
}

void CocoaWebKit::watchFrame(QWebFrame *frame)
{
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this,
            [this, frame] { windowObjectCleared(frame); });
}

void CocoaWebKit::windowObjectCleared(QWebFrame *frame)
{
    // While the new page is set up its frame may still report no address:
    // the address it asked for then counts, and both must qualify.
    const QUrl shown = frame->url();
    const QUrl requested = frame->requestedUrl();
    const bool local =
        isFileBelow(requested, m_path) && (shown.isEmpty() || isFileBelow(shown, m_path));
    if (!m_appletBrowser || !local) {
        // A frame that leaves the applets folder stops being the target, or later program calls
        // would run in the page it now shows.
        if (frame == m_scriptFrame)
            m_scriptFrame = nullptr;
        if (m_appletBrowser)
            Ky::debug() << "CocoaWebKit: no bridge for" << WebKitApp::loggable(requested);
        return;
    }
    // Clearing the script window removes added objects, so the bridge is added again each time. If
    // several frames qualify, the last one cleared receives the calls.
    m_scriptFrame = frame;
    frame->addToJavaScriptWindowObject(kBridgeName, this);
}

bool CocoaWebKit::isFileBelow(const QUrl &address, const QString &folder)
{
    // A file address with a host part names another machine, so it is refused before paths are
    // compared.
    if (!address.isLocalFile() || !address.host().isEmpty())
        return false;
    const QFileInfo info(QDir::cleanPath(address.toLocalFile()));
    QString file = info.canonicalFilePath();
    // A missing file counts by its folder, so its load can fail visibly.
    if (file.isEmpty()) {
        const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (!dir.isEmpty())
            file = dir + QLatin1Char('/') + info.fileName();
    }
    const QString base = QFileInfo(folder).canonicalFilePath();
    // The added slash keeps out siblings: with the base /a/applets, /a/applets2/x.html starts with
    // the base but not with the base plus slash. A folder that does not exist has an empty base
    // and matches nothing.
    return !file.isEmpty() && !base.isEmpty() && file.startsWith(base + QLatin1Char('/'));
}

QString CocoaWebKit::scriptLiteral(const QString &text)
{
    // The JSON writer does the quoting and escaping. It takes an array rather than a bare string,
    // so the brackets are cut off afterwards: hi becomes ["hi"], six characters, and the middle
    // four are "hi" with its quotes.
    QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2);
    // JSON allows the two line separators inside strings; older script
    // engines end a line at them.
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

// --- program to page ---------------------------------------------------------

bool CocoaWebKit::pageActive(bool stopping) const
{
    // Without a host or view mode the page counts as inactive. The stopping flag also admits a
    // requested stop, so setStatus can still reach the page then, while the other setters cannot.
    const Viewmode *mode = m_host ? m_host->getViewmode() : nullptr;
    if (!mode)
        return false;
    const Viewmode::Recording recording = mode->recording();
    if (recording == Viewmode::RecordingAppletView || recording == Viewmode::ReplayingOtherView ||
        mode->separateAppletWindow)
        return true;
    return stopping && mode->stoppingState == Viewmode::StopRequested;
}

void CocoaWebKit::evaluate(const QString &script)
{
    // The QPointer turns null when the frame is destroyed, so late calls do nothing.
    if (m_scriptFrame)
        m_scriptFrame->evaluateJavaScript(script);
}

void CocoaWebKit::callPage(const QString &function, const QJsonArray &arguments)
{
    if (!m_scriptFrame)
        return;
    const QString args = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    // The name is looked up on window as a string and is not run as code; a missing function is
    // skipped. Both texts are filled in by one arg() call, so a %2 inside the name is not replaced
    // in turn.
    m_app->evaluateJavaScript(
        QStringLiteral(
            "(function(f,a){if(typeof f==='function')f.apply(window,a);})(window[%1],%2)")
            .arg(scriptLiteral(function), args));
}

void CocoaWebKit::setStatus(const QString &state)
{
    if (pageActive(true))
        callPage(QStringLiteral("setStatus"), {state});
}

void CocoaWebKit::setSound(bool muted)
{
    if (pageActive(false))
        callPage(QStringLiteral("setSound"),
                 {muted ? QStringLiteral("mute") : QStringLiteral("unmute")});
}

void CocoaWebKit::setChallengeLevel(int level)
{
    // The sum restarts even when the page is inactive and is not told the level.
    m_achieve = 0.0;
    if (pageActive(false))
        callPage(QStringLiteral("setChallengeLevel"), {level});
}

void CocoaWebKit::onIbi(int ibi, int artifactStatus, int msecs)
{
    // A session time of 0 holds back all three values.
    if (msecs == 0 || !pageActive(false))
        return;
    callPage(QStringLiteral("setCurIBI"), {ibi});
    callPage(QStringLiteral("setArtifactStatus"), {artifactStatus});
    callPage(QStringLiteral("setSessionTime"), {msecs});
}

void CocoaWebKit::onScore(int curScore, int curAScore, float curEp, float curHrt)
{
    if (pageActive(false)) {
        const float score = float(PrimaryTable::Gamification::coherenceScore(curEp, false));
        // The sum grows only while the page is active: scores of 1 and then 2 send achievements of
        // 1 and 3.
        m_achieve += double(score);
        callPage(QStringLiteral("setCurScore"), {curScore});
        callPage(QStringLiteral("setAccumScore"), {curAScore});
        callPage(QStringLiteral("setHrt"), {int(curHrt)});
        callPage(QStringLiteral("setCoherenceScore"), {double(score)});
        callPage(QStringLiteral("setAchievement"), {double(float(m_achieve))});
    }
    // Usage is noted whether or not the page is active; the address is empty when no applet is
    // shown.
    if (m_host)
        m_host->usageStatistics().noteApplet(appletAddress());
}

QString CocoaWebKit::appletAddress() const
{
    if (!m_scriptFrame)
        return QString();
    QUrl shown = m_scriptFrame->url();
    if (shown.isEmpty())
        shown = m_scriptFrame->requestedUrl();
    if (!isFileBelow(shown, m_path))
        return QString();
    const QString file = QFileInfo(shown.toLocalFile()).canonicalFilePath();
    // The extra 1 skips the slash: /a/applets/x/index.html below /a/applets gives x/index.html. A
    // missing file passes isFileBelow but has no canonical path, so the result is empty.
    return file.mid(QFileInfo(m_path).canonicalFilePath().size() + 1);
}

// --- page to program ---------------------------------------------------------

void CocoaWebKit::enumerateInspiration(const QStringList &filters, const QString &countFunction,
                                       const QString &itemFunction)
{
    // The user's folder counts only if it holds a matching file. Otherwise the shared folder is
    // listed, and if that has none either, the page still gets a count of 0.
    QString folder = m_app->userMediaFolder();
    QStringList names;
    if (QFileInfo(folder).isDir())
        names = QDir(folder).entryList(filters, QDir::Files, QDir::Unsorted);
    if (names.isEmpty()) {
        folder = m_app->sharedMediaFolder();
        names = QDir(folder).entryList(filters, QDir::Files, QDir::Unsorted);
    }
    // The count goes inside an array, as the pages expect it.
    QJsonArray count;
    // callPage spreads the outer array over the parameters, so three files make [[3]] and the
    // function receives [3].
    count.append(QJsonArray{names.size()});
    callPage(countFunction, count);
    // The names that follow carry no path, so the page is told the folder before the first of
    // them.
    callPage(QStringLiteral("mediaDir"), {QDir::cleanPath(folder)});
    for (const QString &name : qAsConst(names))
        callPage(itemFunction, {name});
}

void CocoaWebKit::getInspirationImages()
{
    enumerateInspiration({QStringLiteral("*.jpg"), QStringLiteral("*.png"),
                          QStringLiteral("*.jpeg"), QStringLiteral("*.gif"),
                          QStringLiteral("*.bmp"), QStringLiteral("*.tif")},
                         QStringLiteral("imageCount"), QStringLiteral("nextImage"));
}

void CocoaWebKit::getInspirationSounds()
{
    enumerateInspiration(
        {QStringLiteral("*.wav"), QStringLiteral("*.mp3"), QStringLiteral("*.m4a")},
        QStringLiteral("soundCount"), QStringLiteral("nextSound"));
}

void CocoaWebKit::soundtrackOK()
{
    if (!m_host)
        return;
    m_host->setSoundtrackOK(true);
    m_host->startSoundtrack();
}

void CocoaWebKit::stopSession()
{
    // A stop goes through only while the host reports its embedded view as showing; other calls
    // are just logged.
    if (m_host && m_host->isEmbeddedShowing()) {
        m_host->stopFromPage();
        return;
    }
    Ky::debug() << "redundant call to stop, ignoring...";
}

void CocoaWebKit::startSession()
{
    Ky::debug() << "CocoaWebKit: a page cannot start a session";
}
