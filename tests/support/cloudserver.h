#pragma once

#include "httpstestserver.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

class QSslSocket;

namespace KyTest {

// A stand-in for the cloud service over HTTPS on 127.0.0.1: accounts,
// sessions and journal entries in an SQLite file of its own, the service's
// replies per route, and faults a test can put on a route (delays, hangs,
// dropped connections, an HTML error page, invalid JSON, an unknown reply
// name). Every request is logged.
class CloudServer : public QTcpServer
{
    Q_OBJECT
public:
    enum Fault
    {
        NoFault,
        Delay,           // answers after the given time
        Hang,            // reads the request and never answers
        Drop,            // closes the connection without an answer
        Html500,         // an HTML error page with status 500, no reply name
        InvalidJson,     // the right reply name, a body that is not JSON
        UnknownResource, // a reply name the client does not know
    };
    struct Logged
    {
        QByteArray method;
        QString path;  // as sent, key included
        QString route; // "session/read", "service/status", ...
        QStringList tail;
        QJsonObject body;
        QByteArray raw;
    };
    struct Account
    {
        QString id;
        QString email;
        QString password;
        QString token;
        bool readOnly = false;
        QString first;
        QString last;
        qint64 updated = 0;
    };

    explicit CloudServer(const TestCertificates &certificates, QObject *parent = nullptr);
    ~CloudServer() override;

    bool start();
    QString host() const;
    // A random key of the service's form; requests with another are refused.
    QString apiKey() const { return m_key; }
    // Writes the service's address and key where the program looks for them.
    bool installSites(const QString &dataFolder) const;

    // Accounts. The id is cloud-assigned; the token is what a log-in gives.
    Account addAccount(const QString &email, const QString &password, bool readOnly = false);
    Account account(const QString &email) const;
    void setAccountUpdated(const QString &email, qint64 updated);

    // A session record as the service holds it, of `beats` resampled beats.
    static QJsonObject sessionRecord(const QString &sessionId, qint64 start, int beats,
                                     qint64 lastModified);
    void putSession(const QString &userId, const QJsonObject &record, bool deleted = false);
    void putJournal(const QString &userId, const QJsonObject &record, bool deleted = false);
    QJsonObject session(const QString &sessionId) const;
    QStringList sessionIds(const QString &userId, bool withDeleted = false) const;
    bool isDeleted(const QString &sessionId) const;
    QStringList journalIds(const QString &userId) const;
    QJsonObject journal(const QString &journalId) const;

    // Faults apply to the next `times` requests of the route (-1: all).
    void setFault(const QString &route, Fault fault, int delayMs = 0, int times = -1);
    void clearFaults() { m_faults.clear(); }
    // The next request of the route gets this answer instead of the service's.
    void script(const QString &route, const QByteArray &resource, const QByteArray &body);

    const QList<Logged> &log() const { return m_log; }
    int count(const QString &route) const;
    void clearLog() { m_log.clear(); }
    // Connections whose TLS handshake failed.
    int failedHandshakes() const { return m_failedHandshakes; }

signals:
    void requestLogged(const QString &route);

protected:
    void incomingConnection(qintptr handle) override;

private:
    struct Answer
    {
        int status = 200;
        QByteArray resource;
        QByteArray body;
        QByteArray contentType = "application/json";
    };
    struct FaultEntry
    {
        Fault fault = NoFault;
        int delayMs = 0;
        int times = -1;
    };
    struct Scripted
    {
        QByteArray resource;
        QByteArray body;
    };

    void readRequest(QSslSocket *socket);
    void respond(QSslSocket *socket, const Logged &request);
    Answer serve(const Logged &request);
    Answer object(const QByteArray &resource, const QJsonObject &body) const;
    bool tokenMatches(const QString &user, const QJsonObject &body) const;
    QJsonObject userRecord(const QString &user) const;
    void write(QSslSocket *socket, const Answer &answer);

    QSslCertificate m_cert;
    QSslKey m_key_;
    QString m_key;
    QTemporaryDir m_dir;
    QSqlDatabase m_db;
    QString m_connection;
    QHash<QString, FaultEntry> m_faults;
    QHash<QString, QList<Scripted>> m_scripted;
    QList<Logged> m_log;
    int m_failedHandshakes = 0;
};

} // namespace KyTest
