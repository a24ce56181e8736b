#include "tcpxml.h"

#include "kylog.h"
#include "kymsgbox.h"
#include "prefdefaults.h"
#include "preferencesmodel.h"
#include "prefstrings.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include <unistd.h>

namespace {

Tcpxml *g_instance = nullptr;

const QString kMute = QStringLiteral("Mute");
const QString kGreeting = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>");

// Command ids sent to the clients.
enum Command
{
    kGreetingCmd = 1,
    kStartCmd = 2,
    kMutedCmd = 5,
    kUnmutedCmd = 6,
};

QByteArray framed(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.append("\r\n", 2);
    bytes.append('\0');
    return bytes;
}

// Escapes an attribute value so that the line stays well-formed XML and one
// frame whatever the text holds: line breaks and tabs become character
// references (a parser keeps them), characters XML cannot carry at all become
// U+FFFD.
QString xmlAttribute(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const ushort u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            out += c;
            out += value.at(++i);
            continue;
        }
        switch (u) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\t':
            out += QLatin1String("&#9;");
            break;
        case '\n':
            out += QLatin1String("&#10;");
            break;
        case '\r':
            out += QLatin1String("&#13;");
            break;
        default:
            if (u < 0x20 || c.isSurrogate() || u == 0xfffe || u == 0xffff)
                out += QChar(QChar::ReplacementCharacter);
            else
                out += c;
        }
    }
    return out;
}

void appendAttribute(QString &line, const char *name, const QString &value)
{
    line += QLatin1Char(' ');
    line += QLatin1String(name);
    line += QLatin1String("=\"");
    line += value;
    line += QLatin1Char('"');
}

void appendAttribute(QString &line, const char *name, qint64 value)
{
    appendAttribute(line, name, QString::number(value));
}

// The integer part, with values an int cannot hold (or not a number) kept
// from reaching an undefined conversion.
int integerPart(float value)
{
    if (!std::isfinite(value))
        return 0;
    if (value >= float(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= float(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The id of the first command element of a frame, or -1: matched as
// "<CMD ID=(\d+).*/>" (case-sensitive, digits without quotes). Written out
// by hand so that a long frame is scanned once, never backtracked over.
int commandId(const QByteArray &frame)
{
    static const QByteArray open = QByteArrayLiteral("<CMD ID=");
    int from = 0;
    for (;;) {
        const int at = frame.indexOf(open, from);
        if (at < 0)
            return -1;
        const int digits = at + open.size();
        int end = digits;
        while (end < frame.size() && isAsciiDigit(frame.at(end)))
            ++end;
        if (end > digits) {
            // Any later candidate would need a "/>" after this one's too.
            if (frame.indexOf("/>", end) < 0)
                return -1;
            bool ok = false;
            const int id = frame.mid(digits, end - digits).toInt(&ok);
            return ok ? id : -1;
        }
        from = at + 1;
    }
}

} // namespace

Tcpxml *Tcpxml::getInstance(QObject *parent, bool, int port)
{
    if (!g_instance)
        g_instance = new Tcpxml(parent, port);
    return g_instance;
}

Tcpxml::Tcpxml(QObject *parent, int port)
    : QObject(parent)
    , m_port(port)
{
    setObjectName(QStringLiteral("Tcpxml"));
    m_clock.start();
    PreferencesModel prefs;
    m_enabled = PrefDefaults::value(prefs, PrefStrings::ENABLE_TCP).toBool();
    if (!m_enabled)
        return;
    QString error;
    if (!listen(&error)) {
        KyMsgBox::warning(qobject_cast<QWidget *>(parent), tr("TcpServer error"),
                          tr("TcpServer error") + QLatin1Char('\n') +
                              tr("Unable to start XML server: %1.").arg(error));
        return;
    }
    m_localAddress = QStringLiteral("127.0.0.1");
    m_muted = PrefDefaults::value(prefs, kMute).toBool();
}

Tcpxml::~Tcpxml()
{
    // The sockets go with their servers; they must not call back into a
    // server that is half destroyed.
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it)
        it.key()->disconnect(this);
    m_clients.clear();
    if (g_instance == this)
        g_instance = nullptr;
}

bool Tcpxml::listen(QString *error)
{
    if (m_port < 0 || m_port > 65535) {
        *error = tr("The port %1 is out of range").arg(m_port);
        return false;
    }
    auto *v4 = new QTcpServer(this);
    if (!v4->listen(QHostAddress::LocalHost, quint16(m_port))) {
        *error = v4->errorString();
        delete v4;
        return false;
    }
    m_servers.append(v4);
    // The same port on the IPv6 loopback, where the machine has one.
    auto *v6 = new QTcpServer(this);
    if (v6->listen(QHostAddress::LocalHostIPv6, v4->serverPort())) {
        m_servers.append(v6);
    } else {
        Ky::info() << "Tcpxml: not listening on the IPv6 loopback:" << v6->errorString();
        delete v6;
    }
    for (QTcpServer *server : qAsConst(m_servers))
        connect(server, &QTcpServer::newConnection, this, &Tcpxml::registerConnection);
    return true;
}

bool RefusalLog::shouldLog(const QString &peer, qint64 nowMs)
{
    // Many addresses in turn must not grow the table: forget the expired ones.
    if (m_lastLogged.size() > 256) {
        for (auto it = m_lastLogged.begin(); it != m_lastLogged.end();)
            it = nowMs - it.value() >= kIntervalMs ? m_lastLogged.erase(it) : std::next(it);
    }
    const auto last = m_lastLogged.constFind(peer);
    if (last != m_lastLogged.constEnd() && nowMs - last.value() < kIntervalMs)
        return false;
    m_lastLogged.insert(peer, nowMs);
    return true;
}

quint16 Tcpxml::serverPort() const
{
    return m_servers.isEmpty() ? 0 : m_servers.first()->serverPort();
}

bool Tcpxml::acceptsPeer(const QHostAddress &peer)
{
    return peer.isLoopback();
}

namespace {

// An address and port as the kernel's socket lists write them: the address
// words in the machine's own byte order, then the port, in upper-case hex.
QByteArray listedEndpoint(const QHostAddress &address, quint16 port, bool ipv6List)
{
    QByteArray out;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    quint8 bytes[16] = {};
    if (isV4 && !ipv6List) {
        const quint32 network = qToBigEndian(v4);
        out += QByteArray::number(network, 16).rightJustified(8, '0');
    } else {
        if (isV4) {
            // How a dual-stack socket lists an IPv4 peer.
            bytes[10] = bytes[11] = 0xff;
            qToBigEndian(v4, bytes + 12);
        } else {
            const Q_IPV6ADDR a = address.toIPv6Address();
            std::memcpy(bytes, a.c, sizeof bytes);
        }
        for (int w = 0; w < 4; ++w) {
            quint32 word = 0;
            std::memcpy(&word, bytes + 4 * w, sizeof word);
            out += QByteArray::number(word, 16).rightJustified(8, '0');
        }
    }
    out += ':' + QByteArray::number(port, 16).rightJustified(4, '0');
    return out.toUpper();
}

} // namespace

qint64 Tcpxml::peerOwner(const QHostAddress &local, quint16 localPort, const QHostAddress &peer,
                         quint16 peerPort)
{
#ifdef Q_OS_LINUX
    // The peer's own socket is the entry whose local end is the peer and
    // whose remote end is this server's side of the connection.
    for (const bool ipv6List : {false, true}) {
        if (ipv6List == false && peer.protocol() == QAbstractSocket::IPv6Protocol) {
            bool isV4 = false;
            peer.toIPv4Address(&isV4);
            if (!isV4)
                continue;
        }
        const QByteArray near = listedEndpoint(peer, peerPort, ipv6List);
        const QByteArray far = listedEndpoint(local, localPort, ipv6List);
        QFile list(ipv6List ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = list.readAll().split('\n');
        for (const QByteArray &line : lines) {
            // sl local remote st tx:rx tr:when retransmits uid ...
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 8 || fields.at(1) != near || fields.at(2) != far)
                continue;
            bool ok = false;
            const qint64 uid = fields.at(7).toLongLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
#else
    // No socket list to consult here: the loopback filter is all there is.
    Q_UNUSED(local)
    Q_UNUSED(localPort)
    Q_UNUSED(peer)
    Q_UNUSED(peerPort)
    return qint64(::geteuid());
#endif
}

void Tcpxml::registerConnection()
{
    auto *server = qobject_cast<QTcpServer *>(sender());
    if (!server)
        return;
    while (QTcpSocket *socket = server->nextPendingConnection())
        admit(socket);
}

void Tcpxml::admit(QTcpSocket *socket)
{
    const QHostAddress peer = socket->peerAddress();
    // A connection reset before it was taken has no peer left to refuse.
    bool gone = socket->state() != QAbstractSocket::ConnectedState || peer.isNull();
    const char *refusal = nullptr;
    if (!gone && !acceptsPeer(peer)) {
        refusal = "not a loopback address";
    } else if (!gone && m_clients.size() >= kMaxClients) {
        refusal = "too many clients";
    } else if (!gone) {
        // The stream carries the user's name and heart data and its commands
        // start and stop recordings: only the user's own programs may have it.
        const qint64 owner =
            peerOwner(socket->localAddress(), socket->localPort(), peer, socket->peerPort());
        // Not listed: the peer closed before it was looked up.
        gone = owner < 0;
        if (!gone && owner != qint64(::geteuid()))
            refusal = "another user";
    }
    if (gone || refusal) {
        if (refusal && m_refusals.shouldLog(peer.toString(), m_clock.elapsed()))
            Ky::warn() << "Tcpxml: refused a connection from" << peer.toString() << refusal;
        socket->abort();
        socket->deleteLater();
        return;
    }
    m_localAddress = socket->localAddress().toString();
    // Qt stops reading from the system once this much waits unread, so a
    // flooding client cannot grow the server's memory.
    socket->setReadBufferSize(kInputLimit);
    connect(socket, &QTcpSocket::aboutToClose, this, &Tcpxml::onClosing);
    connect(socket, &QTcpSocket::disconnected, this, &Tcpxml::onClosing);
    connect(socket, &QTcpSocket::readyRead, this, &Tcpxml::onIncomingData);
    m_clients.insert(socket, Inbox());

    QString announcement = QStringLiteral("<BRDCST ADD=\"");
    announcement += xmlAttribute(socket->peerAddress().toString());
    announcement += QLatin1Char(':') + QString::number(socket->localPort());
    announcement += QLatin1String(" -> ") + QString::number(socket->peerPort());
    announcement += QLatin1String("\"/>");
    broadcast(framed(announcement));
    if (!m_clients.contains(socket))
        return;
    sendTo(socket, framed(kGreeting) + framed(commandLine(kGreetingCmd)) +
                       framed(commandLine(m_muted ? kMutedCmd : kUnmutedCmd)));
    if (m_clients.contains(socket))
        emit appletStarted();
}

const char *Tcpxml::deliver(QTcpSocket *socket, const QByteArray &bytes)
{
    if (socket->write(bytes) != bytes.size())
        return "write failed";
    if (socket->bytesToWrite() > kOutputLimit)
        return "client does not read";
    return nullptr;
}

void Tcpxml::sendTo(QTcpSocket *socket, const QByteArray &bytes)
{
    if (const char *reason = deliver(socket, bytes))
        dropClient(socket, reason);
}

void Tcpxml::broadcast(const QByteArray &bytes)
{
    QList<QPair<QTcpSocket *, const char *>> failed;
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        if (const char *reason = deliver(it.key(), bytes))
            failed.append({it.key(), reason});
    }
    for (const auto &entry : qAsConst(failed))
        dropClient(entry.first, entry.second);
}

void Tcpxml::removeClient(QTcpSocket *socket)
{
    if (!m_clients.remove(socket))
        return;
    socket->disconnect(this);
    socket->deleteLater();
    if (m_clients.isEmpty())
        emit lastAppletClosed();
}

void Tcpxml::dropClient(QTcpSocket *socket, const char *reason)
{
    Ky::warn() << "Tcpxml: dropping client" << socket->peerAddress().toString()
               << socket->peerPort() << reason;
    socket->disconnect(this);
    socket->abort();
    removeClient(socket);
}

void Tcpxml::onClosing()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || !m_clients.contains(socket))
        return;
    socket->flush();
    removeClient(socket);
}

void Tcpxml::flush()
{
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it)
        it.key()->flush();
}

void Tcpxml::onIncomingData()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    QList<int> ids;
    const bool overrun = takeInput(it.value(), socket->readAll(), &ids);
    if (overrun)
        dropClient(socket, "line too long");
    // Emitted last: a receiver may start or stop a session, which writes to
    // (and may drop) clients.
    for (int id : qAsConst(ids))
        emit cmdReceived(id, QString());
}

bool Tcpxml::takeInput(Inbox &inbox, const QByteArray &data, QList<int> *ids)
{
    int pos = 0;
    while (pos < data.size()) {
        int end = -1;
        for (int i = pos; i < data.size(); ++i) {
            if (data.at(i) == '\0' || data.at(i) == '\n') {
                end = i;
                break;
            }
        }
        const int stop = end < 0 ? data.size() : end;
        inbox.length += stop - pos;
        if (!inbox.handled && inbox.length <= kInputLimit) {
            const bool mayClose = std::memchr(data.constData() + pos, '>', stop - pos) != nullptr;
            inbox.frame.append(data.constData() + pos, stop - pos);
            // A command is taken as soon as it is complete, terminated or not:
            // clients may send a bare element and wait for its effect.
            if (mayClose) {
                const int id = commandId(inbox.frame);
                if (id >= 0) {
                    ids->append(id);
                    inbox.handled = true;
                    inbox.frame.clear();
                }
            }
        }
        if (end < 0)
            break;
        inbox = Inbox();
        pos = end + 1;
    }
    return inbox.length > kInputLimit;
}

QString Tcpxml::commandLine(int id) const
{
    QString line = QStringLiteral("<CMD ID=\"") + QString::number(id);
    line += QLatin1String("\" FROM=\"") + xmlAttribute(m_localAddress);
    line += QLatin1String(":APP\" />");
    return line;
}

QString Tcpxml::dataLine(int lvl, int stime, int s, int as, int ep, int ibi, bool artifact,
                         int hr) const
{
    QString line = QStringLiteral("<D01");
    appendAttribute(line, "NAME", xmlAttribute(NAME));
    appendAttribute(line, "LVL", lvl);
    appendAttribute(line, "SSTAT", SSTAT);
    appendAttribute(line, "STIME", stime);
    appendAttribute(line, "S", s);
    appendAttribute(line, "AS", as);
    appendAttribute(line, "EP", ep);
    appendAttribute(line, "IBI", ibi);
    appendAttribute(line, "ART", artifact ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    appendAttribute(line, "HR", hr);
    line += QLatin1String(" />");
    return line;
}

void Tcpxml::onScore(int curScore, int curAScore, float curEp, float curHrt, int *, int)
{
    if (!m_enabled)
        return;
    m_s = curScore;
    m_as = curAScore;
    m_ep = curEp;
    m_hr = curHrt;
}

void Tcpxml::onIbi(int ibi, int artifactStatus, int msecs)
{
    if (!m_enabled)
        return;
    if (!m_stimeBaseSet) {
        m_stimeBase = msecs;
        m_stimeBaseSet = true;
    }
    const qint64 stime = qint64(msecs) - m_stimeBase;
    if (stime < 0 || stime > std::numeric_limits<int>::max() || SSTAT != 2)
        return;
    // EP times ten in float, as the coherence value travels.
    broadcast(framed(dataLine(LVL, int(stime), m_s, m_as, integerPart(m_ep * 10.0f), ibi,
                              artifactStatus == 1, integerPart(m_hr))));
}

void Tcpxml::onRealIbi(int ibi, int, int)
{
    if (!m_enabled)
        return;
    broadcast(framed(QStringLiteral("<IBI> ") + QString::number(ibi) + QStringLiteral(" </IBI>")));
}

void Tcpxml::onPpg(const QByteArray &p, bool)
{
    if (!m_enabled || !sendPulse || m_clients.isEmpty())
        return;
    // (time, value) pairs of signed 32-bit integers in host order.
    const int samples = p.size() / 8;
    QByteArray lines;
    for (int i = 0; i < samples; ++i) {
        qint32 value = 0;
        std::memcpy(&value, p.constData() + 8 * i + 4, sizeof value);
        lines +=
            framed(QStringLiteral("<PPG>") + QString::number(value) + QStringLiteral("</PPG>"));
    }
    broadcast(lines);
}

void Tcpxml::onMuteChange(bool _mute)
{
    if (!m_enabled)
        return;
    m_muted = _mute;
    broadcast(framed(commandLine(m_muted ? kMutedCmd : kUnmutedCmd)));
}

void Tcpxml::broadcastIdleMsg()
{
    if (!m_enabled || SSTAT != 1)
        return;
    broadcast(framed(dataLine(0, 0, 0, 0, 0, 0, false, 0)));
}

void Tcpxml::broadcastCmd(int id)
{
    if (!m_enabled)
        return;
    if (id == kStartCmd) {
        m_stimeBaseSet = false;
        m_s = 0;
        m_as = 0;
        m_ep = 0.0f;
        m_hr = 0.0f;
    }
    broadcast(framed(commandLine(id)));
}
