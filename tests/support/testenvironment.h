#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace KyTest {

// A scratch folder for one test case, removed with the object. The test
// runner already isolates HOME and the XDG folders per process; this is for
// cases that need a fresh place of their own (database files, fixtures).
class ScratchDir
{
public:
    ScratchDir();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Sets (or, with a null value, removes) an environment variable for as long
// as the object lives, and gives back the value it had, or its absence, when
// it goes, so a failing check cannot leave it to later cases.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const char *name, const QByteArray &value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable &) = delete;
    ScopedEnvironmentVariable &operator=(const ScopedEnvironmentVariable &) = delete;

private:
    QByteArray m_name;
    QByteArray m_saved;
    bool m_wasSet;
};

// The bytes of a file; empty when it cannot be read.
QByteArray fileContents(const QString &path);

// True when the process runs inside the isolated environment of the test
// runner (HOME below the temporary folder), so a test can refuse to write
// settings into a real home folder.
bool isIsolatedHome();

// True when the Secret Service of the session is the private, temporary
// keyring that the test runner starts, so a test may write and remove the
// program's own keyring items without touching a real user's secrets.
bool hasPrivateKeyring();

// The process's peak resident size so far, in KiB (VmHWM); -1 when unknown.
qint64 peakResidentKib();
// Lowers the peak resident size to the present size, so that what follows
// is measured alone; false when the system does not allow it.
bool resetPeakResident();

} // namespace KyTest
