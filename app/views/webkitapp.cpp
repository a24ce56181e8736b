#include "webkitapp.h"

#include "datapaths.h"
#include "highdpi.h"
#include "kylog.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "usersettings.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QShortcut>
#include <QStandardPaths>
#include <QWebSettings>
#include <QWebView>

namespace {

const QString kLibraryFolder =
    QStringLiteral("/Library/Application Support/Kyrona/Contents/HTML/library/");
const QString kStartPage = QStringLiteral("index.html");
QString g_cloudWebSite = QStringLiteral("https://www.nubeta.com");

PreferencesModel *settings()
{
    return UserSettings::store();
}

} // namespace

WebKitApp::WebKitApp(Document *document, const QUrl &address, bool separate, bool nubeta,
                     bool library)
    : QMainWindow(nullptr)
    , m_document(document)
    , m_address(address)
    , m_separate(separate)
    , m_nubeta(nubeta)
    , m_library(library)
{
    setObjectName(QStringLiteral("WebKit"));
    new QShortcut(QKeySequence(QStringLiteral("Ctrl+W"), QKeySequence::PortableText), this,
                  SLOT(close()), nullptr, Qt::WindowShortcut);

    m_view = new QWebView(this);
    m_view->settings()->setAttribute(QWebSettings::PluginsEnabled, false);
    m_view->settings()->setAttribute(QWebSettings::JavascriptCanOpenWindows, false);
    setCentralWidget(m_view);
    connect(m_view, &QWebView::loadFinished, this, &WebKitApp::onLoadFinished);

    QSize size(850, 500);
    if (m_library) {
        PreferencesModel *store = settings();
        const QSize stored = store ? store->get(PrefStrings::LIBRARY_GEOMETRY).toSize() : QSize();
        if (stored.isValid() && !stored.isNull())
            size = stored;
    }
    resize(KyHiDPI(size));
    if (!m_address.isEmpty())
        m_view->load(m_address);
}

WebKitApp::~WebKitApp() = default;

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
    if (!QDir().mkpath(path))
        Ky::warn() << "Unable to create the media folder" << path;
}

QString WebKitApp::libraryPath(bool local, const QString &page)
{
    const QString name = page.size() <= 1 ? kStartPage : page;
    if (local)
        return QUrl::fromLocalFile(DataPaths::fromSupportPath(kLibraryFolder)).toString() + name;
    return g_cloudWebSite + QStringLiteral("/library/") + name;
}

QString WebKitApp::cloudWebSite()
{
    return g_cloudWebSite;
}

void WebKitApp::setCloudWebSite(const QString &address)
{
    g_cloudWebSite = address;
}

void WebKitApp::onLoadFinished(bool ok)
{
    if (ok || !m_library)
        return;
    const QUrl local(libraryPath(true, QString()), QUrl::TolerantMode);
    // The local start page that fails as well ends the attempt.
    if (m_fellBack || m_address == local)
        return;
    m_fellBack = true;
    Ky::debug() << "library page failed to load, opening the local library" << m_view->url();
    m_view->load(local);
}

void WebKitApp::closeEvent(QCloseEvent *event)
{
    if (m_library) {
        if (PreferencesModel *store = settings())
            store->set(PrefStrings::LIBRARY_GEOMETRY, size());
    }
    QMainWindow::closeEvent(event);
    emit closeWebKit(this);
}
