// The handheld's live text protocol, cut into pieces as the reports bring
// it: through the live driver's accumulator and into one stored session's
// parse target.

#include "fuzzsupport.h"

#include "sdkdrivers.h"

#include "drivers/kyrv2protocol.h"
#include "drivers/storedsessionblob.h"

using namespace CCoreSpace;

namespace {
kyrv2Interface *g_driver = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_driver = KyFuzz::handheldDriver();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_driver)
        return 0;
    KyFuzz::Input input(data, size);
    kyrv2VirtualSession stored;
    std::string accumulator;
    g_driver->InitSyncQueues();
    while (!input.atEnd()) {
        std::string piece = input.shortText();
        Kyrv2::handleSerialData(accumulator, piece.data(), piece.size(), &stored);
        g_driver->handleSerialData(piece);
        g_driver->SyncQueuePop();
        g_driver->GetCurHrt();
        g_driver->GetCurIBI();
        g_driver->GetSessionTime();
    }
    return 0;
}
