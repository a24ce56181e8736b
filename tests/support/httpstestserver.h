#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

class QSslSocket;
class QTcpSocket;

namespace KyTest {

// A certificate authority made at test time (with the openssl tool) and a
// server certificate for 127.0.0.1 and localhost signed by it. Nothing is
// kept beyond the object's life.
class TestCertificates
{
public:
    // `commonName` names the authority, so two sets can be told apart;
    // `serverNames` replaces the server certificate's names (openssl
    // subjectAltName form), for a certificate made out to another host;
    // `serverDays` is the server certificate's validity from now, a negative
    // one giving a certificate that has already expired.
    explicit TestCertificates(const QString &commonName = QStringLiteral("Kyrona Test CA"),
                              const QString &serverNames = QString(), int serverDays = 2);
    bool isValid() const { return !m_ca.isNull() && !m_cert.isNull() && !m_key.isNull(); }
    QString error() const { return m_error; }

    const QSslCertificate &ca() const { return m_ca; }
    const QSslCertificate &certificate() const { return m_cert; }
    const QSslKey &key() const { return m_key; }

    // Adds the authority to the trusted ones of every later TLS connection
    // of the process (the default configuration).
    void trust() const { trust(m_ca); }
    // The same for an authority made by another process (a test's child
    // reads the parent's from a file).
    static void trust(const QSslCertificate &authority);

private:
    bool run(const QStringList &arguments);

    QTemporaryDir m_dir;
    QSslCertificate m_ca;
    QSslCertificate m_cert;
    QSslKey m_key;
    QString m_error;
};

// Takes over an accepted connection as the TLS server end with this
// certificate; a handshake that fails counts in `failedHandshakes`. The
// socket belongs to `owner` and deletes itself when it closes.
QSslSocket *acceptTls(QObject *owner, qintptr handle, const QSslCertificate &certificate,
                      const QSslKey &key, int *failedHandshakes);

// A small HTTPS server on 127.0.0.1 for the program's network clients: each
// path answers with a status, a body and headers the test sets; every
// request is recorded. One request per connection.
class HttpsTestServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit HttpsTestServer(const TestCertificates &certificates, QObject *parent = nullptr);

    bool start();
    // https://127.0.0.1:<port><path>
    QUrl url(const QString &path) const;

    void setReply(const QString &path, const Reply &reply) { m_replies.insert(path, reply); }
    void setReply(const QString &path, int status, const QByteArray &body)
    {
        Reply reply;
        reply.status = status;
        reply.body = body;
        m_replies.insert(path, reply);
    }

    const QList<Request> &requests() const { return m_requests; }
    int requestCount(const QString &path) const;
    // Connections whose TLS handshake failed (the client refused the server).
    int failedHandshakes() const { return m_failedHandshakes; }
    void clear()
    {
        m_requests.clear();
        m_failedHandshakes = 0;
    }

signals:
    void requestServed(const QString &path);

protected:
    void incomingConnection(qintptr handle) override;

private:
    void readRequest(QSslSocket *socket);

    QSslCertificate m_cert;
    QSslKey m_key;
    QHash<QString, Reply> m_replies;
    QList<Request> m_requests;
    int m_failedHandshakes = 0;
};

// An HTTP proxy on 127.0.0.1 that serves CONNECT tunnels only. When a user
// is set, it asks for Basic credentials (407) and tunnels only after they
// match; every credential it was offered is recorded.
class ConnectProxy : public QTcpServer
{
    Q_OBJECT
public:
    explicit ConnectProxy(QObject *parent = nullptr);

    bool start();
    void requireLogin(const QString &user, const QString &password);

    // "user:password" texts, in the order they arrived.
    const QStringList &offeredCredentials() const { return m_offered; }
    // The "host:port" targets of the tunnels opened.
    const QStringList &tunnels() const { return m_tunnels; }

private:
    void onConnection();
    void readHeader(QTcpSocket *client);

    QByteArray m_expected;
    QStringList m_offered;
    QStringList m_tunnels;
};

} // namespace KyTest
