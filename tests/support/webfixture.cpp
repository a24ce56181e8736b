/*
 * Gives web tests a private copy of the data folder, a capture of links sent to the desktop
 * browser, a loopback HTTP server, and helpers that wait for a page and read values from it.
 * WebDataFolder copies the staged folder and points KYRONA_DATA_DIR at the copy for as long as it
 * lives, so pages and settings can be changed without touching the original. The server and the
 * page helpers work through signals and need a running event loop.
 */
#include "webfixture.h"

#include "signalwait.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTcpSocket>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace KyTest {

namespace {

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The part after the source folder is kept: with from "/a/Contents", the file
        // "/a/Contents/x/index.html" lands in to + "/x/index.html". Its folder is made first
        // because QFile::copy creates none.
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(file, target))
            return false;
    }
    return true;
}

} // namespace

WebDataFolder::WebDataFolder(const QString &name)
{
    // This must be read before m_variable is set below, after which the same name leads to the
    // copy.
    const QString staged = qEnvironmentVariable("KYRONA_DATA_DIR");
    m_path = m_scratch.filePath(name);
    m_valid =
        !staged.isEmpty() && QDir().mkpath(m_path) &&
        copyTree(staged + QStringLiteral("/Contents"), m_path + QStringLiteral("/Contents")) &&
        QFileInfo(appletsFolder() + QStringLiteral("/index.html")).isFile();
    QFile::copy(staged + QStringLiteral("/version.ini"), m_path + QStringLiteral("/version.ini"));
    m_variable = std::make_unique<ScopedEnvironmentVariable>("KYRONA_DATA_DIR", m_path.toUtf8());
}

WebDataFolder::~WebDataFolder() = default;

QUrl WebDataFolder::addRecorder(const QString &folder)
{
    const QString dir = folder.isEmpty() ? appletsFolder() : appletsFolder() + '/' + folder;
    QDir().mkpath(dir);
    const QString target = dir + QStringLiteral("/index.html");
    // QFile::copy does not overwrite, so an index page already there has to go first.
    QFile::remove(target);
    QFile::copy(QStringLiteral(KY_RECORDER_APPLET), target);
    return QUrl::fromLocalFile(target);
}

bool WebDataFolder::write(const QString &relative, const QByteArray &content)
{
    const QString target = m_path + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(target).path());
    QFile file(target);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

bool WebDataFolder::setSite(const QString &key, const QString &value)
{
    QSettings sites(m_path + QStringLiteral("/sites.ini"), QSettings::IniFormat);
    sites.setValue(key, value);
    // sync writes the file now, so that status reports the result of the write and other readers
    // find the value.
    sites.sync();
    return sites.status() == QSettings::NoError;
}

BrowserCapture::BrowserCapture()
{
    // The handlers are process-wide and call the slot by its name, so the object must outlive
    // their registration; the destructor takes all three back.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

BrowserCapture::~BrowserCapture()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

PageServer::PageServer(const QByteArray &body)
    : page(body.isEmpty() ? QByteArrayLiteral("<html><head><title>Loopback</title></head>"
                                              "<body>loopback</body></html>")
                          : body)
{
    // Port 0 lets the system pick a free one, which base() then reads.
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket *socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray request = socket->readAll();
                const QList<QByteArray> words = request.split(' ');
                // In "GET /a?b=1 HTTP/1.1" the second word is the target, "/a?b=1".
                if (words.size() > 1)
                    targets.append(words.at(1));
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                              QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" +
                              page);
                // The socket closes only after the pending bytes are written.
                socket->disconnectFromHost();
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString PageServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}

quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // The number is read before close, as a server that is not listening reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

bool waitForPage(QWebView *view, const QUrl &address, int timeoutMs)
{
    // A load of `address` that finished before the call counts.
    bool done = view->page()->mainFrame()->url() == address;
    const QMetaObject::Connection connection =
        QObject::connect(view, &QWebView::loadFinished, [&](bool) { done = true; });
    // Both tests are needed: an earlier page may finish first and set done while the address is
    // still another. A failed load counts as finished too.
    const bool reached =
        waitUntil([&] { return done && view->page()->mainFrame()->url() == address; }, timeoutMs);
    // The lambda refers to the local done, so it must not outlive this call.
    QObject::disconnect(connection);
    return reached;
}

QVariant evaluate(QWebFrame *frame, const QString &script)
{
    return frame ? frame->evaluateJavaScript(script) : QVariant();
}

QVariantList pageLog(QWebFrame *frame)
{
    // A null frame or a page without this list gives an empty list.
    return evaluate(frame, QStringLiteral("window.__log")).toList();
}

} // namespace KyTest
