#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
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

} // namespace KyFuzz
