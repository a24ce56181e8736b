// The line a second start hands the running program: whatever arrives is
// read without harm, and every path sent arrives as it was.

#include "fuzzsupport.h"

#include "singleinstance.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    KyFuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QString path;
    SingleInstance::parseRequest(bytes, &path);

    const QString sent = QLatin1Char('/') + QString::fromUtf8(bytes);
    QString received;
    if (SingleInstance::parseRequest(SingleInstance::requestLine(sent), &received) !=
            SingleInstance::Request::Open ||
        received != sent)
        std::abort();
    return 0;
}
