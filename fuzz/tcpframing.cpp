// What a client sends the live-data server, read by read: framing at NUL
// and line feed, the input bound and the commands found.

#include "fuzzsupport.h"

#include "tcpxml.h"

#include <QByteArray>
#include <QList>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    KyFuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KyFuzz::Input input(data, size);
    Tcpxml::Inbox inbox;
    QList<int> ids;
    while (!input.atEnd()) {
        // A read of up to 64 KiB, its length from the input, its bytes
        // repeated when the input is shorter, so the bound is reached too.
        const int length = input.take<uint16_t>() % 16384;
        const std::string bytes = input.shortText();
        QByteArray read;
        if (!bytes.empty()) {
            const QByteArray piece = QByteArray::fromStdString(bytes);
            read = piece.repeated(length / piece.size() + 1).left(length);
        }
        if (Tcpxml::takeInput(inbox, read, &ids))
            break;
    }
    return 0;
}
