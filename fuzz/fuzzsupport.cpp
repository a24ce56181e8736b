#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace KyFuzz {

namespace {

QTemporaryDir *g_scratch = nullptr;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

void initQt(int *argc, char ***argv)
{
    g_scratch = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/kyfuzz-XXXXXX"));
    const QByteArray home = g_scratch->path().toUtf8();
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qInstallMessageHandler(quiet);
    new QCoreApplication(*argc, *argv);
}

std::string scratchFolder()
{
    return g_scratch ? g_scratch->path().toStdString() : std::string();
}

bool writeFile(const std::string &path, const uint8_t *data, size_t size)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

} // namespace KyFuzz
