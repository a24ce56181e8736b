/*
 * Makes throwaway certificates with the openssl tool and runs two loopback servers for network
 * tests, one that answers HTTPS requests with preset replies and one that relays CONNECT tunnels.
 * Both servers feed incoming bytes to takeHead(), which keeps a partial request head in a property
 * of the socket until the blank line arrives. The HTTPS side then records the request, looks its
 * path up in the replies and closes the connection. The proxy checks the credentials, then joins
 * the client to a second socket. Certificates must exist before the HTTPS server is built, since
 * it copies them, and start() must come before url().
 */
#include "httpstestserver.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace KyTest {

namespace {

constexpr int kToolTimeoutMs = 30000;
// Applies only while the blank line has not come: 65536 unfinished bytes are still kept, one more
// drops the connection.
constexpr int kHeaderLimit = 64 * 1024;

// A file that cannot be opened gives an empty array, from which a null certificate or key is made;
// isValid() then reports it.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A status not listed still gets a well-formed line, 500 giving "HTTP/1.1 500 Status"; clients go
// by the number.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    default:
        return "Status";
    }
}

// Collects a request head across reads on `socket`. True once it is whole:
// then `first` holds the first line's words and the headers (names in lower
// case), and `rest` what followed the head.
bool takeHead(QTcpSocket *socket, QList<QByteArray> *first, QMap<QByteArray, QByteArray> *headers,
              QByteArray *rest)
{
    const QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer.size() > kHeaderLimit)
            socket->abort();
        else
            socket->setProperty("buffer", buffer);
        return false;
    }
    // Emptied so that a second head on the same connection starts afresh, as when a client answers
    // the proxy's 407.
    socket->setProperty("buffer", QByteArray());
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    // "GET /a HTTP/1.1" becomes the words GET, /a and HTTP/1.1.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    *first = lines.value(0).trimmed().split(' ');
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            headers->insert(lines.at(i).left(colon).trimmed().toLower(),
                            lines.at(i).mid(colon + 1).trimmed());
    }
    *rest = buffer.mid(end + 4);
    return true;
}

} // namespace

// --- certificates -----------------------------------------------------------

TestCertificates::TestCertificates(const QString &commonName, const QString &serverNames,
                                   int serverDays)
{
    // Each early return from here on leaves at least one of the certificates or the key null, so
    // isValid() is false and error() tells which step failed.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString ext = m_dir.filePath(QStringLiteral("server.ext"));
    {
        // The inner block closes the file, and so flushes it, before openssl reads it.
        QFile file(ext);
        if (!file.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write the extension file");
            return;
        }
        file.write("basicConstraints=CA:FALSE\n"
                   "keyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\n"
                   "subjectAltName=" +
                   (serverNames.isEmpty() ? QByteArray("IP:127.0.0.1,DNS:localhost")
                                          : serverNames.toUtf8()) +
                   "\n");
    }
    // Shared by both key-making calls, each of which makes its own key. With -nodes the keys are
    // written unencrypted, so neither openssl nor QSslKey needs a passphrase.
    const QStringList ec = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QString caKey = m_dir.filePath(QStringLiteral("ca.key"));
    const QString caPem = m_dir.filePath(QStringLiteral("ca.pem"));
    const QString key = m_dir.filePath(QStringLiteral("server.key"));
    const QString csr = m_dir.filePath(QStringLiteral("server.csr"));
    const QString pem = m_dir.filePath(QStringLiteral("server.pem"));
    // With -x509 the tool writes a self-signed certificate instead of a request; it has to exist
    // before the server's can be signed.
    if (!run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
             QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), caPem,
                         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=") + commonName, QStringLiteral("-addext"),
                         QStringLiteral("basicConstraints=critical,CA:TRUE"),
                         QStringLiteral("-addext"),
                         QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}))
        return;
    if (!run(QStringList{QStringLiteral("req")} + ec +
             QStringList{QStringLiteral("-keyout"), key, QStringLiteral("-out"), csr,
                         QStringLiteral("-subj"),
                         serverNames.isEmpty() ? QStringLiteral("/CN=127.0.0.1")
                                               : QStringLiteral("/CN=another host")}))
        return;
    // The names and usages come in through the extension file, as the request itself carries none.
    if (!run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr,
              QStringLiteral("-CA"), caPem, QStringLiteral("-CAkey"), caKey,
              QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), pem,
              QStringLiteral("-days"), QString::number(serverDays), QStringLiteral("-extfile"),
              ext}))
        return;
    m_ca = QSslCertificate(readAll(caPem));
    m_cert = QSslCertificate(readAll(pem));
    // The algorithm must match the key type asked of openssl above, or the key comes out null.
    m_key = QSslKey(readAll(key), QSsl::Ec);
    if (!isValid())
        m_error = QStringLiteral("the made certificates cannot be read");
}

// Blocks until openssl ends, for at most kToolTimeoutMs. A tool that cannot start, runs too long,
// crashes or exits with a code other than 0 counts as failed; the merged channels put its error
// output into m_error.
bool TestCertificates::run(const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("openssl"), arguments);
    if (!tool.waitForFinished(kToolTimeoutMs) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1: %2")
                      .arg(arguments.first(), QString::fromLocal8Bit(tool.readAll()));
        return false;
    }
    return true;
}

void TestCertificates::trust(const QSslCertificate &authority)
{
    // This is a copy: the added authority takes effect only when the copy is set back as the
    // default, and the authorities already in it stay.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificate(authority);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

// --- the HTTPS server ------------------------------------------------------

HttpsTestServer::HttpsTestServer(const TestCertificates &certificates, QObject *parent)
    : QTcpServer(parent)
    , m_cert(certificates.certificate())
    , m_key(certificates.key())
{}

bool HttpsTestServer::start()
{
    // Port 0 lets the system pick a free one, so servers in parallel tests do not collide;
    // serverPort() knows it only after this call.
    return listen(QHostAddress::LocalHost, 0);
}

QUrl HttpsTestServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(path));
}

int HttpsTestServer::requestCount(const QString &path) const
{
    int count = 0;
    for (const Request &request : m_requests) {
        if (request.path == path.toUtf8())
            ++count;
    }
    return count;
}

// Returns null if the descriptor cannot be taken over. `failedHandshakes` is written from a slot
// later on, so it must live as long as `owner` does.
QSslSocket *acceptTls(QObject *owner, qintptr handle, const QSslCertificate &certificate,
                      const QSslKey &key, int *failedHandshakes)
{
    auto *socket = new QSslSocket(owner);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return nullptr;
    }
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(key);
    QObject::connect(socket, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors), socket,
                     [socket](const QList<QSslError> &) { socket->abort(); });
    // Only an error before encryption is up counts as a failed handshake; later ones just end the
    // socket. Both this slot and the one for disconnected may call deleteLater(), which Qt allows.
    QObject::connect(socket, &QAbstractSocket::errorOccurred, owner, [failedHandshakes, socket] {
        if (!socket->isEncrypted())
            ++*failedHandshakes;
        socket->deleteLater();
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // Comes after the certificate and key are set, since the handshake presents them.
    socket->startServerEncryption();
    return socket;
}

void HttpsTestServer::incomingConnection(qintptr handle)
{
    if (QSslSocket *socket = acceptTls(this, handle, m_cert, m_key, &m_failedHandshakes))
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
}

void HttpsTestServer::readRequest(QSslSocket *socket)
{
    Request request;
    QList<QByteArray> first;
    if (!takeHead(socket, &first, &request.headers, &request.body))
        return;
    request.method = first.value(0);
    request.path = first.value(1);
    // Recorded before the reply goes out, so a slot on requestServed already finds it in
    // requests().
    m_requests.append(request);

    const QString path = QString::fromUtf8(request.path);
    Reply reply;
    const auto found = m_replies.constFind(path);
    // The whole request target is the key, query included: a reply set for "/a" does not answer
    // "/a?x=1".
    if (found != m_replies.constEnd()) {
        reply = *found;
    } else {
        reply.status = 404;
        reply.body = "not found";
        reply.contentType = "text/plain";
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto &header : qAsConst(reply.headers))
        out += header.first + ": " + header.second + "\r\n";
    out += "\r\n" + reply.body;
    socket->write(out);
    // Closes only after the queued reply has been written, so the signal below may come before the
    // client has read it.
    socket->disconnectFromHost();
    emit requestServed(path);
}

// --- the CONNECT proxy -----------------------------------------------------

ConnectProxy::ConnectProxy(QObject *parent)
    : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, &ConnectProxy::onConnection);
}

bool ConnectProxy::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

void ConnectProxy::requireLogin(const QString &user, const QString &password)
{
    // The same form as the decoded Basic credentials, so readHeader() can compare bytes. Even an
    // empty user and password give ":", which still demands a login.
    m_expected = (user + QLatin1Char(':') + password).toUtf8();
}

void ConnectProxy::onConnection()
{
    while (QTcpSocket *client = nextPendingConnection()) {
        connect(client, &QTcpSocket::readyRead, this, [this, client] { readHeader(client); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
}

void ConnectProxy::readHeader(QTcpSocket *client)
{
    // This slot stays connected once the tunnel is set up; without the check it would take
    // tunnelled bytes for another request head.
    if (client->property("tunnel").toBool())
        return;
    QList<QByteArray> first;
    QMap<QByteArray, QByteArray> headers;
    QByteArray rest;
    if (!takeHead(client, &first, &headers, &rest))
        return;
    QByteArray offered;
    // "Basic dTpw" splits into the scheme and the text that decodes to "u:p". A missing header or
    // another scheme leaves `offered` empty.
    const QList<QByteArray> parts = headers.value("proxy-authorization").split(' ');
    if (parts.value(0).toLower() == "basic")
        offered = QByteArray::fromBase64(parts.value(1));
    if (!offered.isEmpty())
        m_offered.append(QString::fromUtf8(offered));
    if (first.value(0) != "CONNECT") {
        client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
        client->disconnectFromHost();
        return;
    }
    // The connection stays open after the 407, so the client can repeat its CONNECT on it with
    // credentials.
    if (!m_expected.isEmpty() && offered != m_expected) {
        client->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                      "Proxy-Authenticate: Basic realm=\"kyrona-test\"\r\n"
                      "Content-Length: 0\r\nProxy-Connection: keep-alive\r\n\r\n");
        return;
    }
    const QByteArray target = first.value(1);
    // "localhost:8443" gives the host localhost and port 8443; a port that is not a number becomes
    // 0.
    const int colon = target.lastIndexOf(':');
    m_tunnels.append(QString::fromUtf8(target));
    auto *upstream = new QTcpSocket(client);
    client->setProperty("tunnel", true);
    // The order keeps the client's byte stream intact: first the bytes that came with the head,
    // then those that arrived while connecting. `rest` is captured by value because this runs
    // after readHeader() has returned.
    connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest] {
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        if (!rest.isEmpty())
            upstream->write(rest);
        if (client->bytesAvailable() > 0)
            upstream->write(client->readAll());
    });
    // Until the target is connected the bytes stay in the client's buffer, where the slot above
    // picks them up.
    connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
        if (upstream->state() == QAbstractSocket::ConnectedState)
            upstream->write(client->readAll());
    });
    connect(upstream, &QTcpSocket::readyRead, client,
            [client, upstream] { client->write(upstream->readAll()); });
    connect(upstream, &QTcpSocket::disconnected, client,
            [client] { client->disconnectFromHost(); });
    connect(upstream, &QAbstractSocket::errorOccurred, client, [client] {
        client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        client->disconnectFromHost();
    });
    connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->abort(); });
    // Called last, when the slots for its outcome are in place.
    upstream->connectToHost(QString::fromUtf8(target.left(colon)),
                            target.mid(colon + 1).toUShort());
}

} // namespace KyTest
