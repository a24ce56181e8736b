#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

// The platform's credential store (Secret Service through QtKeychain), made
// synchronous for its callers: each call runs the keychain job to its end.
//
// When no Secret Service answers, secrets are kept in memory for the rest of
// the run (shared by every store of the process), one warning is logged, and
// nothing is written anywhere in the clear.
class CredentialStore
{
public:
    enum class Outcome
    {
        Stored,   // the platform store holds the value
        InMemory, // no store answered; the value lives in memory for this run
    };

    // `service` names the group of items (one item per key below it).
    explicit CredentialStore(QString service);

    // The secret under `key`, or nothing when there is none.
    std::optional<QByteArray> read(const QString &key);
    Outcome write(const QString &key, const QByteArray &secret);
    void remove(const QString &key);

    // False once the platform store has failed during this run.
    static bool isAvailable();

    // How long one keychain call may take before the store counts as gone.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

private:
    enum class JobResult
    {
        Done,
        NotFound,
        Failed
    };
    template <typename JobT, typename Prepare>
    JobResult runJob(const QString &key, Prepare prepare, QByteArray *data);
    void fallBackToMemory(const QString &why);

    QString m_service;
    int m_timeoutMs = 15000;
};
