/*
 * Gives tests a temporary folder, an environment variable restored at the end of a scope, checks
 * of the isolated surroundings, and the process's memory peak from /proc. Call resetPeakResident
 * before the measured work and peakResidentKib after it, or the peak covers the whole life of the
 * process.
 */
#include "testenvironment.h"

#include <QDir>
#include <QFile>

namespace KyTest {

ScratchDir::ScratchDir()
    : m_dir(QDir::tempPath() + QStringLiteral("/kyscratch.XXXXXX"))
{}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char *name, const QByteArray &value)
    : m_name(name)
    , m_saved(qgetenv(name))
    , m_wasSet(qEnvironmentVariableIsSet(name))
{
    // The old value is already saved by the initializers. m_wasSet is kept beside it because
    // qgetenv returns an empty array for both an unset and an empty variable.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (m_wasSet)
        qputenv(m_name.constData(), m_saved);
    else
        qunsetenv(m_name.constData());
}

bool isIsolatedHome()
{
    const QString home = QDir::homePath();
    return home.contains(QStringLiteral("/kytest.")) && home.endsWith(QStringLiteral("/home"));
}

bool hasPrivateKeyring()
{
    const QString root = qEnvironmentVariable("KY_TEST_KEYRING_DIR");
    return !root.isEmpty() && QDir(root).exists();
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 peakResidentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // From "VmHWM:   1234 kB" the six-character label goes first, then the padding, and the
        // first word gives 1234.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace KyTest
