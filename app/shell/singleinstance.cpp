/*
 * Passes the request of a second start to the program already running. The sender's forward()
 * writes one line made by requestLine() and waits for a reply line. In the running program,
 * listen() opens the socket, onReadable() answers and decodes the line with parseRequest(), and a
 * signal carries the request on. Call forward() before listen(): listen() removes a socket it
 * cannot bind to, even one still being served.
 */
#include "singleinstance.h"

#include "kylog.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

// The blank is part of the prefix, so parseRequest() finds the path after exactly 5 bytes.
const char kOpen[] = "open ";
const char kRaise[] = "raise";
const char kReply[] = "ok\n";

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
    // Has to be set before listen(), which applies the access rights when it creates the socket.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance()
{
    m_server.close();
}

QString SingleInstance::serverPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/kyrona.instance");
}

SingleInstance::Forwarded SingleInstance::forward(const QString &absolutePath, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverPath());
    if (!socket.waitForConnected(timeoutMs)) {
        const QLocalSocket::LocalSocketError error = socket.error();
        return error == QLocalSocket::ServerNotFoundError ||
                       error == QLocalSocket::ConnectionRefusedError
                   ? Forwarded::NoInstance
                   : Forwarded::NoAnswer;
    }
    const QByteArray request = requestLine(absolutePath);
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return Forwarded::NoAnswer;
    // The answer tells that the program took the request, not what came of it.
    while (!socket.canReadLine()) {
        // The reply may arrive in parts. The limit holds for each wait, not for the whole
        // exchange: with 5000 ms, connecting, writing and every read may each take that long.
        if (!socket.waitForReadyRead(timeoutMs))
            return Forwarded::NoAnswer;
    }
    return socket.readLine() == kReply ? Forwarded::Delivered : Forwarded::NoAnswer;
}

bool SingleInstance::listen()
{
    const QString path = serverPath();
    // The socket cannot be created in a folder that does not exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (m_server.listen(path))
        return true;
    // forward() found nobody serving it: a socket left behind.
    QLocalServer::removeServer(path);
    if (m_server.listen(path))
        return true;
    Ky::warn() << "Single instance socket" << path << m_server.errorString();
    return false;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // Tried once directly, because the request may have arrived before readyRead was
        // connected.
        onReadable(socket);
    }
}

void SingleInstance::onReadable(QLocalSocket *socket)
{
    // Nothing is read until a whole line is there. More than 65536 waiting bytes without a line
    // end drop the connection.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kRequestLimit)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kRequestLimit);
    // The answer goes out before the signals are emitted: their receivers may take long, and the
    // sender's wait is limited.
    socket->write(kReply);
    socket->flush();
    socket->disconnectFromServer();
    QString path;
    switch (parseRequest(line, &path)) {
    case Request::Raise:
        emit raiseRequested();
        break;
    case Request::Open:
        emit openRequested(path);
        break;
    case Request::Ignored:
        break;
    }
}

QByteArray SingleInstance::requestLine(const QString &absolutePath)
{
    // The path travels percent-encoded, so that line breaks, trailing blanks
    // and any other character in it arrive unchanged.
    QByteArray request = absolutePath.isNull()
                             ? QByteArray(kRaise)
                             : QByteArray(kOpen) + absolutePath.toUtf8().toPercentEncoding("/");
    // Encoding leaves no raw line break in the path, so this one alone ends the request: "/a b"
    // travels as "open /a%20b" and a line end. An empty path that is not null gives "open " alone,
    // which parseRequest() ignores.
    request += '\n';
    return request;
}

SingleInstance::Request SingleInstance::parseRequest(QByteArray line, QString *path)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line == kRaise)
        return Request::Raise;
    if (!line.startsWith(kOpen))
        return Request::Ignored;
    *path = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(int(sizeof kOpen) - 1)));
    // Only an absolute path means the same file here as at the sender.
    return QDir::isAbsolutePath(*path) ? Request::Open : Request::Ignored;
}
