/*
 * Shows web pages, either in a window of their own or, for the applets, embedded in the document
 * window. WebKitApp holds a WebKitContainer as its central widget, and the container owns the
 * CocoaWebKit bridge with the web view; addresses, scripts, beats, scores, status and mute changes
 * all pass through that bridge. adjustLocation decides whether a navigation stays here, goes to
 * the native browser or is refused, measured against the home address in m_homeLocation.
 * loadFailed clears that home when a library page cannot load and turns to the local library
 * instead.
 */
#include "webkitapp.h"

#include "cocoawebkit.h"
#include "datapaths.h"
#include "highdpi.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "nubo.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "proxy.h"
#include "usersettings.h"
#include "viewmode.h"
#include "webkithost.h"
#include "windowplacement.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QNetworkReply>
#include <QShortcut>
#include <QStandardPaths>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

WebKitHost::~WebKitHost() = default;

namespace {

const QString kAppletsFolder =
    QStringLiteral("/Library/Application Support/Kyrona/Contents/HTML/applets/");
const QString kSharedMediaFolder =
    QStringLiteral("/Library/Application Support/Kyrona/Contents/HTML/applets/MediaPlayer/Media");
const QString kLibraryFolder =
    QStringLiteral("/Library/Application Support/Kyrona/Contents/HTML/library/");
const QString kStartPage = QStringLiteral("index.html");

PreferencesModel *settings()
{
    return UserSettings::store();
}

// A missing, invalid or 0 x 0 entry gives the fallback. Only the fallback is scaled, because
// closeEvent stores the window's real size, which is already in screen pixels.
QSize storedSize(const QString &key, const QSize &fallback)
{
    PreferencesModel *store = settings();
    const QSize stored = store ? store->get(key).toSize() : QSize();
    return stored.isValid() && !stored.isNull() ? stored : QSize(KyHiDPI(fallback));
}

// QUrl keeps schemes in lower case, so plain comparison is enough.
bool isWebScheme(const QUrl &address)
{
    return address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https");
}

// Whether the user chose a proxy of their own in the preferences; the
// system's proxy that auto-detection takes is not the user's to mend there.
bool userProxySet()
{
    PreferencesModel *store = settings();
    const int type = store ? store->get(PrefStrings::PROXY_SETTING).toInt() : Proxy::NoProxy;
    return type == Proxy::ManualHttp || type == Proxy::ManualSocks5;
}

} // namespace

// --- the container -----------------------------------------------------------

WebKitContainer::WebKitContainer(WebKitHost *host, WebKitApp *app, const QString &address,
                                 bool separate, bool nubeta)
    : QWidget(app)
    , m_host(host)
    , m_app(app)
{
    setObjectName(QStringLiteral("WebKitContainer"));
    // The bridge takes its starting size from the window, so the window must have been resized
    // before the container is built.
    m_bridge = new CocoaWebKit(host, app);
    m_bridge->startWithRect(QRect(0, 0, app->width(), app->height()), this, separate, address,
                            nubeta);
    show();
}

WebKitContainer::~WebKitContainer()
{
    // The pages go first: none may reach the bridge while it goes.
    delete m_bridge->webView();
    delete m_bridge;
}

// The view is in no layout, so it has to be fitted to the container by hand on each resize.
void WebKitContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (QWebView *view = m_bridge->webView())
        view->setGeometry(0, 0, width(), height());
}

void WebKitContainer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_host && m_app->isAppletBrowser())
        m_host->setMandalaMenuEnabled(false);
}

// Undoes what showEvent did to the menu, except while an applet recording, a replay in another
// view or a separate applet window still needs it disabled. Without a view mode nothing counts as
// busy and the menu is enabled.
void WebKitContainer::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!m_host || !m_app->isAppletBrowser())
        return;
    const Viewmode *mode = m_host->getViewmode();
    const bool busy =
        mode && (mode->recording() == Viewmode::RecordingAppletView ||
                 mode->recording() == Viewmode::ReplayingOtherView || mode->separateAppletWindow);
    if (!busy)
        m_host->setMandalaMenuEnabled(true);
}

// --- the window --------------------------------------------------------------

WebKitApp::WebKitApp(WebKitHost *document, const QUrl &address, bool separate, bool nubeta,
                     bool library)
    : QMainWindow(document ? document->windowWidget() : nullptr)
    , m_host(document)
    , m_address(address)
    , m_separate(separate)
    , m_nubeta(nubeta)
    , m_library(library)
    , m_appletBrowser(address.isEmpty() && !nubeta)
    , m_sharedMediaFolder(sharedMediaDir())
    , m_userMediaFolder(userInspirationDir())
{
    setObjectName(QStringLiteral("WebKit"));
    // The games view inside the document window is a part of that window.
    const bool embedded = m_appletBrowser && !separate && document;
    // QMainWindow makes itself a top-level window even when it has a parent; Qt::Widget turns it
    // back into a child.
    if (embedded)
        setWindowFlags(Qt::Widget);
    else
        WindowPlacement::openOver(this, document ? document->windowWidget() : nullptr);

    auto *typed =
        new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+U"), QKeySequence::PortableText), this,
                      nullptr, nullptr, Qt::WindowShortcut);
    connect(typed, &QShortcut::activated, this, &WebKitApp::goToUrl);
    // Inside the document window the key closes the window's database.
    if (!embedded)
        connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+W"), QKeySequence::PortableText),
                              this, nullptr, nullptr, Qt::WindowShortcut),
                &QShortcut::activated, this, &QWidget::close);

    QSize size;
    if (separate && nubeta)
        size = storedSize(PrefStrings::NUBETA_WEB_GEOMETRY, QSize(985, 650));
    else if (separate)
        size = KyHiDPI(QSize(850, 700));
    else if (m_appletBrowser)
        size = KyHiDPI(QSize(1030, 700));
    else
        size = storedSize(PrefStrings::LIBRARY_GEOMETRY, QSize(850, 500));
    // Must come before the container is created, which reads this window's width and height for
    // the first layout of the page.
    resize(size);

    m_container =
        new WebKitContainer(document, this, address.toString(QUrl::FullyEncoded), separate, nubeta);
    setCentralWidget(m_container);
    connect(view(), &QWebView::loadProgress, this, &WebKitApp::onLoadProgress);

    // A window without a document gets no status or mute changes.
    if (document) {
        document->connectPageEvents(
            this, [this](const QString &state) { onStatusChange(state); },
            [this](bool muted) { onMuteChange(muted); });
    }
}

WebKitApp::~WebKitApp()
{
    // The view's signals must not reach this window while its parts go.
    if (m_container)
        disconnect(view(), nullptr, this, nullptr);
    // Deleted here and not left to the base class, which would destroy it as a child only after
    // this class's own members, and the container's events still call back into this window.
    delete m_container;
    m_container = nullptr;
}

QSize WebKitApp::sizeHint() const
{
    return QSize(600, 460);
}

QWebView *WebKitApp::view() const
{
    return m_container ? m_container->bridge()->webView() : nullptr;
}

// m_container is assigned only once the container's constructor has returned, and cleared in the
// destructor, so callers have to test the result for null.
CocoaWebKit *WebKitApp::bridge() const
{
    return m_container ? m_container->bridge() : nullptr;
}

QString WebKitApp::userInspirationDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/Kyrona/Media");
}

void WebKitApp::makeUserInspirationDir()
{
    const QString path = userInspirationDir();
    if (QFileInfo(path).isDir())
        return;
    // Creates missing parent folders too. Failure is only logged, so callers cannot rely on the
    // folder being there afterwards.
    if (!QDir().mkpath(path))
        Ky::warn() << "Unable to create the media folder" << path;
}

QString WebKitApp::appletsFolder()
{
    return DataPaths::fromSupportPath(kAppletsFolder);
}

QString WebKitApp::sharedMediaDir()
{
    return DataPaths::fromSupportPath(kSharedMediaFolder);
}

QString WebKitApp::libraryFolder()
{
    return DataPaths::fromSupportPath(kLibraryFolder);
}

// An empty page or a lone "/" means the start page: libraryPath(false, "/") gives the web host
// followed by /library/index.html. A longer name is appended unchanged, so it should not begin
// with a slash.
QString WebKitApp::libraryPath(bool local, const QString &page)
{
    const QString name = page.size() <= 1 ? kStartPage : page;
    if (local)
        return QUrl::fromLocalFile(libraryFolder()).toString() + name;
    return Nubo::webHost() + QStringLiteral("/library/") + name;
}

// Drops the user name, password, query and fragment so that they stay out of the log:
// page.html?id=7#top is logged as page.html.
QString WebKitApp::loggable(const QUrl &address)
{
    return address.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString();
}

void WebKitApp::gotoHTML(const QString &address)
{
    if (CocoaWebKit *web = bridge())
        web->load(address);
}

void WebKitApp::goToUrl()
{
    bool accepted = false;
    const QString text = QInputDialog::getText(
        this, QString(), tr("Enter a full address, for example https://www.example.com"),
        QLineEdit::Normal, QDir::homePath(), &accepted);
    if (!accepted || text.trimmed().isEmpty())
        return;
    // Lets adjustLocation accept another host, but only for a navigation it checks while gotoHTML
    // runs; later links are held to the home host again.
    m_typedAddress = true;
    gotoHTML(text.trimmed());
    m_typedAddress = false;
}

void WebKitApp::evaluateJavaScript(const QString &script)
{
    if (CocoaWebKit *web = bridge())
        web->evaluate(script);
}

// Returns true when the frame may go to the address itself, false when it was refused or handed to
// the native browser. The order of the tests matters: each one relies on the cases that those
// above it have already settled.
bool WebKitApp::adjustLocation(QWebFrame *frame, const QUrl &address)
{
    if (!frame) {
        // A page asks for a new window: the address goes to the browser.
        if (isWebScheme(address)) {
            Ky::debug() << "new window in the native browser:" << loggable(address);
            QDesktopServices::openUrl(address);
        } else {
            Ky::info() << "WebKitApp: new window refused" << loggable(address);
        }
        return false;
    }
    // Stands before the sub-frame and typed-address exits, so neither of them can open a file
    // outside the two folders.
    if (address.isLocalFile() && !CocoaWebKit::isFileBelow(address, appletsFolder()) &&
        !CocoaWebKit::isFileBelow(address, libraryFolder())) {
        Ky::info() << "WebKitApp: file outside the applets and the library refused"
                   << loggable(address);
        return false;
    }
    // Frames inside a page may show other hosts; only the main frame is held to the home host.
    if (frame != frame->page()->mainFrame())
        return true;
    // The first address of the main frame becomes home. loadFailed empties it so that the next one
    // takes its place.
    if (m_homeLocation.isEmpty()) {
        m_homeLocation = address;
        return true;
    }
    if (m_typedAddress)
        return true;
    // Hosts must match in full, so a subdomain counts as foreign. A local home page has an empty
    // host, which sends its links to web hosts to the browser. Files are exempt, as their folder
    // was checked above.
    if (address.host(QUrl::FullyDecoded) != m_homeLocation.host(QUrl::FullyDecoded) &&
        address.scheme() != QLatin1String("file")) {
        Ky::debug() << "redirectig to native browser:" << loggable(address)
                    << loggable(m_homeLocation) << address.scheme();
        if (isWebScheme(address))
            QDesktopServices::openUrl(address);
        else
            Ky::info() << "WebKitApp: no browser for" << address.scheme();
        return false;
    }
    return true;
}

void WebKitApp::onLoadProgress(int percent)
{
    m_loadProgress = qBound(0, percent, 100);
    adjustTitle();
}

void WebKitApp::adjustTitle()
{
    const QString title = bridge() ? bridge()->title() : QString();
    // At 0 and 100 the bare title shows; at 42 a page titled Library reads "Library (42%)".
    if (m_loadProgress >= 1 && m_loadProgress <= 99)
        setWindowTitle(QStringLiteral("%1 (%2%)").arg(title).arg(m_loadProgress));
    else
        setWindowTitle(title);
}

bool WebKitApp::isProxyError(int domain, int code, bool userProxy)
{
    // Codes from the other domains, such as HTTP status numbers, would be mistaken for network
    // errors below.
    if (domain != QWebPage::QtNetwork)
        return false;
    // Qt's proxy errors form one block, 101 to 199, and count whether or not the user set the
    // proxy. A host not found counts only when the user did.
    if (code >= QNetworkReply::ProxyConnectionRefusedError &&
        code <= QNetworkReply::UnknownProxyError)
        return true;
    // Qt reports a proxy it cannot reach as a plain connection failure: only
    // through a proxy the user set is that the proxy's fault, not a mistyped
    // or unreachable page's.
    const bool connectionFailed =
        code == QNetworkReply::ConnectionRefusedError ||
        code == QNetworkReply::RemoteHostClosedError || code == QNetworkReply::HostNotFoundError ||
        code == QNetworkReply::TimeoutError || code == QNetworkReply::UnknownNetworkError;
    return connectionFailed && userProxy;
}

// The proxy warning can appear for any window and frame; the fallback to the local library is only
// for the main frame of a library window.
void WebKitApp::loadFailed(int domain, int code, const QUrl &address, bool mainFrame,
                           const QString &text)
{
    Ky::info() << Q_FUNC_INFO << __LINE__;
    Ky::info() << view() << domain << code << text << loggable(address)
               << (mainFrame ? "main frame" : "sub-frame");
    if (isProxyError(domain, code, userProxySet()))
        KyMsgBox::warning(this, QString(),
                          tr("Proxy Error. Use Preferences->Advanced to set Proxy"));
    // A load that was stopped or replaced by another also reports failure, and must not pull the
    // user away to the local library.
    const bool cancelled =
        domain == QWebPage::QtNetwork && code == QNetworkReply::OperationCanceledError;
    if (!m_library || !mainFrame || cancelled)
        return;
    // Makes the local start page the new home. With the failed host still as home, links to it
    // would load in this window and not in the browser.
    m_homeLocation = QUrl();
    // The folder's path may contain plain spaces, which tolerant parsing encodes.
    const QUrl local(libraryPath(true, QString()), QUrl::TolerantMode);
    // The local start page that fails as well ends the attempt.
    if (address.adjusted(QUrl::NormalizePathSegments) ==
        local.adjusted(QUrl::NormalizePathSegments))
        return;
    Ky::debug() << "library page failed to load, opening the local library" << loggable(address);
    if (QWebView *web = view())
        web->load(local);
}

void WebKitApp::onStatusChange(QString state)
{
    if (CocoaWebKit *web = bridge())
        web->setStatus(state);
}

void WebKitApp::onMuteChange(bool muted)
{
    if (CocoaWebKit *web = bridge())
        web->setSound(muted);
}

void WebKitApp::startSession(ChallengeLevel level)
{
    if (CocoaWebKit *web = bridge())
        web->setChallengeLevel(level);
}

void WebKitApp::onIbi(int ibi, int artifactStatus, int msecs)
{
    if (CocoaWebKit *web = bridge())
        web->onIbi(ibi, artifactStatus, msecs);
}

void WebKitApp::onScore(int curScore, int curAScore, float curEp, float curHrt, int *, int)
{
    if (CocoaWebKit *web = bridge())
        web->onScore(curScore, curAScore, curEp, curHrt);
}

void WebKitApp::closeEvent(QCloseEvent *event)
{
    // The applet browser opens at a fixed size, so it has none to keep.
    if (!m_appletBrowser) {
        if (PreferencesModel *store = settings())
            store->set(m_nubeta ? PrefStrings::NUBETA_WEB_GEOMETRY : PrefStrings::LIBRARY_GEOMETRY,
                       size());
    }
    QMainWindow::closeEvent(event);
    // Sent last, when the size has been stored and the base class has handled the event.
    emit closeWebKit(this);
}
