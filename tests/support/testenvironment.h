#pragma once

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

// True when the process runs inside the isolated environment of the test
// runner (HOME below the temporary folder), so a test can refuse to write
// settings into a real home folder.
bool isIsolatedHome();

// True when the Secret Service of the session is the private, temporary
// keyring that the test runner starts, so a test may write and remove the
// program's own keyring items without touching a real user's secrets.
bool hasPrivateKeyring();

} // namespace KyTest
