// "version.ini" of the data folder as a damaged disk or another program may
// leave it, read through every reader of its keys.

#include "fuzzsupport.h"

#include "datapaths.h"
#include "devicedescription.h"
#include "installcheck.h"

#include <QDir>

namespace {
QString g_path;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    KyFuzz::initQt(argc, argv);
    QDir().mkpath(DataPaths::dataFolder());
    g_path = InstallCheck::versionFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!KyFuzz::writeFile(g_path.toStdString(), data, size))
        return 0;
    DeviceDescription::softwareVerFromString(InstallCheck::bundleVersion());
    InstallCheck::shortVersion();
    InstallCheck::bundleName();
    return 0;
}
