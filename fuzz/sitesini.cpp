// "sites.ini" as a hand, a damaged disk or another program may leave it,
// read through every reader of the cloud's sites and keys.

#include "fuzzsupport.h"

#include "datapaths.h"
#include "nubo.h"

#include <QDir>

namespace {
QString g_path;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    KyFuzz::initQt(argc, argv);
    QDir().mkpath(DataPaths::dataFolder());
    g_path = DataPaths::dataFolder() + QLatin1Char('/') + Nubo::kSitesFile;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!KyFuzz::writeFile(g_path.toStdString(), data, size))
        return 0;
    const QString base = Nubo::kHttpString();
    Nubo::apiKeyFor(base);
    Nubo::apiKeyFor(QStringLiteral("https://stage.example"));
    Nubo::webHost();
    Nubo::stagingWebHost();
    return 0;
}
