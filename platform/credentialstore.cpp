/*
 * Reads, writes and deletes secrets through QtKeychain jobs, with a process-wide map in memory to
 * fall back on. The public calls ask isAvailable first, then have runJob start a job and wait for
 * it in a local event loop. A timeout, or an error other than a missing entry, sets a shared flag;
 * from then on calls skip the keychain and go straight to the map. Nothing here clears that flag
 * again.
 */
#include "credentialstore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>
#include <QtDebug>

#include <type_traits>

#include <qt5keychain/keychain.h>

namespace {

// Process-wide state of the memory fallback: once the platform store has
// failed, every store of the process keeps its secrets here until exit.
struct MemoryFallback
{
    // Guards both fields below. It is not recursive, so it must not be held while calling
    // isAvailable or fallBackToMemory, which lock it themselves.
    QMutex mutex;
    bool active = false;
    QHash<QString, QByteArray> values; // "service\nkey" -> secret
};

MemoryFallback &fallback()
{
    static MemoryFallback instance;
    return instance;
}

// All stores share one map, so the service is part of the key. The line feed keeps the pair "ab",
// "c" apart from "a", "bc".
QString memoryKey(const QString &service, const QString &key)
{
    return service + QLatin1Char('\n') + key;
}

} // namespace

CredentialStore::CredentialStore(QString service)
    : m_service(std::move(service))
{}

bool CredentialStore::isAvailable()
{
    QMutexLocker lock(&fallback().mutex);
    return !fallback().active;
}

// prepare sets what is particular to the job type before the job starts. data is filled only by a
// successful read job and may be null.
template <typename JobT, typename Prepare>
CredentialStore::JobResult CredentialStore::runJob(const QString &key, Prepare prepare,
                                                   QByteArray *data)
{
    // The job deletes itself when it finishes, also if we stop waiting first.
    auto *job = new JobT(m_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a plain-text copy of a secret
    job->setKey(key);
    prepare(job);

    QEventLoop loop;
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    // With loop as the context object the connection ends when loop is destroyed, so a job that
    // finishes after the timeout cannot write to these captured locals.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job *j) {
        finished = true;
        error = j->error();
        errorText = j->errorString();
        if constexpr (std::is_same_v<JobT, QKeychain::ReadPasswordJob>) {
            if (data && error == QKeychain::NoError)
                *data = static_cast<QKeychain::ReadPasswordJob *>(j)->binaryData();
        }
        loop.quit();
    });
    QTimer::singleShot(m_timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A job may finish inside start(), when quit() has no running loop to end; without this test
    // exec() would then wait for the whole timeout. Timers and other events still run during the
    // wait, so other code of this thread can be entered here.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!finished) {
        fallBackToMemory(QStringLiteral("no answer within %1 ms").arg(m_timeoutMs));
        return JobResult::Failed;
    }
    if (error == QKeychain::NoError)
        return JobResult::Done;
    if (error == QKeychain::EntryNotFound)
        return JobResult::NotFound;
    fallBackToMemory(errorText);
    return JobResult::Failed;
}

void CredentialStore::fallBackToMemory(const QString &why)
{
    MemoryFallback &f = fallback();
    QMutexLocker lock(&f.mutex);
    // Only the first failure logs the warning.
    if (f.active)
        return;
    f.active = true;
    qWarning().noquote() << "Credential store unavailable (" + why +
                                "); secrets are kept in memory for this run only";
}

std::optional<QByteArray> CredentialStore::read(const QString &key)
{
    if (isAvailable()) {
        QByteArray data;
        switch (runJob<QKeychain::ReadPasswordJob>(
            key, [](QKeychain::ReadPasswordJob *) {}, &data)) {
        case JobResult::Done:
            return data;
        case JobResult::NotFound:
            return std::nullopt;
        case JobResult::Failed:
            break;
        }
    }
    // Reached when the store had failed before or failed just now. Secrets that went to the
    // platform store earlier are not copied here, so they read as absent.
    MemoryFallback &f = fallback();
    QMutexLocker lock(&f.mutex);
    const auto it = f.values.constFind(memoryKey(m_service, key));
    if (it == f.values.constEnd())
        return std::nullopt;
    return *it;
}

CredentialStore::Outcome CredentialStore::write(const QString &key, const QByteArray &secret)
{
    if (isAvailable() &&
        runJob<QKeychain::WritePasswordJob>(
            key, [&](QKeychain::WritePasswordJob *job) { job->setBinaryData(secret); }, nullptr) ==
            JobResult::Done)
        return Outcome::Stored;
    MemoryFallback &f = fallback();
    QMutexLocker lock(&f.mutex);
    f.values.insert(memoryKey(m_service, key), secret);
    return Outcome::InMemory;
}

void CredentialStore::remove(const QString &key)
{
    if (isAvailable())
        runJob<QKeychain::DeletePasswordJob>(
            key, [](QKeychain::DeletePasswordJob *) {}, nullptr);
    // Runs after a successful delete too; removing a key the map lacks does nothing.
    MemoryFallback &f = fallback();
    QMutexLocker lock(&f.mutex);
    f.values.remove(memoryKey(m_service, key));
}
