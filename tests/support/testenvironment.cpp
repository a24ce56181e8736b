#include "testenvironment.h"

#include <QDir>

namespace KyTest {

ScratchDir::ScratchDir()
    : m_dir(QDir::tempPath() + QStringLiteral("/kyscratch.XXXXXX"))
{}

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

} // namespace KyTest
