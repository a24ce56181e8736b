#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpSocket>

// A client of the live-data stream: collects what the server sends and cuts
// it into messages at each CR LF NUL.
class StreamClient : public QObject
{
    Q_OBJECT
public:
    explicit StreamClient(QObject *parent = nullptr);

    bool connectTo(const QHostAddress &address, quint16 port);
    // Waits for `count` messages and hands them over, oldest first; fewer
    // when they do not come in time.
    QList<QByteArray> take(int count, int timeoutMs = 5000);
    // Every byte received so far (messages taken included).
    const QByteArray &received() const { return m_received; }
    void send(const QByteArray &bytes);
    bool waitForDisconnected(int timeoutMs = 5000);
    QTcpSocket &socket() { return m_socket; }

    static const QByteArray kTerminator;

private:
    void collect();

    QTcpSocket m_socket;
    QByteArray m_received;
    QByteArray m_partial;
    QList<QByteArray> m_messages;
};
