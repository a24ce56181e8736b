#pragma once

#include "livedataobserver.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QHostAddress;
class QTcpServer;
class QTcpSocket;

// Which refused peers the server logs: each address once a minute, so that a
// client retrying in a loop cannot flood the log.
class RefusalLog
{
public:
    // Whether refusing `peer` at `nowMs` (a monotonic clock) gets a log line.
    bool shouldLog(const QString &peer, qint64 nowMs);

    static constexpr qint64 kIntervalMs = 60 * 1000;

private:
    QHash<QString, qint64> m_lastLogged;
};

// The live-data TCP server: other programs on this computer (applets, games,
// companion displays) follow the running session as XML lines and send start,
// stop and raise commands back. One per process, created by the application
// window; it listens only when "EnableTCP" was on at start-up, and only on the
// loopback addresses, because the stream carries a person's name and heart
// data and the commands start and stop recordings.
//
// Every message is its UTF-8 text, then CR LF and one NUL byte. Incoming text
// is framed per client at NUL and line feed; each frame may hold one command.
class Tcpxml : public QObject, public LiveDataObserver
{
    Q_OBJECT
public:
    // The single server, created by the first call with that parent and port
    // (0 picks a free port); later calls return it unchanged. The flag has no
    // effect.
    static Tcpxml *getInstance(QObject *parent, bool, int port);
    ~Tcpxml() override;

    // Command line to every client; 2 (a session starts) also resets the
    // session's time base and scores first.
    void broadcastCmd(int id);
    // The idle data line, sent only in state 1 (idle after a session).
    void broadcastIdleMsg();
    void flush();

    // The accept filter: only loopback peers may connect.
    static bool acceptsPeer(const QHostAddress &peer);
    // The user id owning the far end of a loopback connection, as the kernel
    // lists its sockets, or -1 when it is not listed (the peer is gone).
    static qint64 peerOwner(const QHostAddress &local, quint16 localPort, const QHostAddress &peer,
                            quint16 peerPort);

    bool isEnabled() const { return m_enabled; }
    bool isListening() const { return !m_servers.isEmpty(); }
    // The port the server listens on (0 when it does not listen).
    quint16 serverPort() const;

    // A client that sends more than this without a terminator is dropped.
    static constexpr int kInputLimit = 64 * 1024;
    // A client whose unsent output grows past this is dropped.
    static constexpr qint64 kOutputLimit = 1024 * 1024;
    // Connections beyond this many are refused, so that clients cannot take
    // the descriptors the database needs.
    static constexpr int kMaxClients = 64;

    // Session fields, written by the database window.
    QString NAME;  // display name of the current user
    int LVL = 1;   // challenge level
    int SSTAT = 0; // 0 start-up, 2 running, 3 stopping, 1 idle after a session, 999 exit
    bool sendPulse = false;

    // What one client has sent of its current frame.
    struct Inbox
    {
        QByteArray frame; // kept only until the frame's command is found
        qint64 length = 0;
        bool handled = false;
    };
    // Takes one read of a client; returns the command ids it completed and
    // whether the client overran the input bound. Needs no socket.
    static bool takeInput(Inbox &inbox, const QByteArray &data, QList<int> *ids);

public slots:
    // Observers of the live data bus (score, beat, live beat, pulse wave).
    void onScore(int curScore, int curAScore, float curEp, float curHrt, int *iPowerArray,
                 int msecs) override;
    void onIbi(int ibi, int artifactStatus, int msecs) override;
    void onRealIbi(int ibi, int, int) override;
    void onPpg(const QByteArray &p, bool) override;
    void onMuteChange(bool _mute);

signals:
    // A client's command; source is always empty.
    void cmdReceived(int id, QString source);
    void appletStarted();
    void lastAppletClosed();

private slots:
    void registerConnection();
    void onClosing();
    void onIncomingData();

private:
    Tcpxml(QObject *parent, int port);

    bool listen(QString *error);
    void admit(QTcpSocket *socket);
    // Writes to one client; returns why it must be dropped, or null.
    const char *deliver(QTcpSocket *socket, const QByteArray &bytes);
    void sendTo(QTcpSocket *socket, const QByteArray &bytes);
    void broadcast(const QByteArray &bytes);
    void removeClient(QTcpSocket *socket);
    void dropClient(QTcpSocket *socket, const char *reason);

    QString commandLine(int id) const;
    QString dataLine(int lvl, int stime, int s, int as, int ep, int ibi, bool artifact,
                     int hr) const;

    QHash<QTcpSocket *, Inbox> m_clients;
    QList<QTcpServer *> m_servers;
    bool m_enabled = false;
    int m_port = 0;
    QString m_localAddress;
    int m_s = 0;
    int m_as = 0;
    float m_ep = 0.0f;
    float m_hr = 0.0f;
    // Time of the session's first beat event, once it has arrived.
    int m_stimeBase = 0;
    bool m_stimeBaseSet = false;
    bool m_muted = false;
    RefusalLog m_refusals;
    QElapsedTimer m_clock;
};
