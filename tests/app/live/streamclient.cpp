/*
 * Each read goes both into the full record of received bytes and into a working buffer, from which
 * finished messages are cut and queued for take().
 */
#include "streamclient.h"

#include "signalwait.h"

// The explicit length keeps the NUL, which the constructor would otherwise treat as the end of the
// string.
const QByteArray StreamClient::kTerminator = QByteArray("\r\n\0", 3);

StreamClient::StreamClient(QObject *parent)
    : QObject(parent)
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &StreamClient::collect);
}

bool StreamClient::connectTo(const QHostAddress &address, quint16 port)
{
    m_socket.connectToHost(address, port);
    return KyTest::waitUntil(
        [this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
}

void StreamClient::collect()
{
    const QByteArray data = m_socket.readAll();
    m_received += data;
    m_partial += data;
    int end;
    // One read may hold several messages or part of one. An unfinished tail, even half a
    // terminator, stays in m_partial for the next read.
    while ((end = m_partial.indexOf(kTerminator)) >= 0) {
        m_messages.append(m_partial.left(end));
        m_partial.remove(0, end + kTerminator.size());
    }
}

QList<QByteArray> StreamClient::take(int count, int timeoutMs)
{
    KyTest::waitUntil([&] { return m_messages.size() >= count; }, timeoutMs);
    QList<QByteArray> taken = m_messages.mid(0, count);
    m_messages = m_messages.mid(taken.size());
    return taken;
}

void StreamClient::send(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

bool StreamClient::waitForDisconnected(int timeoutMs)
{
    return KyTest::waitUntil(
        [this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}
