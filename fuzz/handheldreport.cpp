// The handheld's HID input reports: flash data, serial text and anything
// else, as the reading thread hands them to the driver.

#include "fuzzsupport.h"

#include "sdkdrivers.h"

#include <algorithm>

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
    const size_t length = std::min<size_t>(size_t(g_driver->reportLength()), 64);
    while (!input.atEnd())
        KyFuzz::putReport(g_driver, input.text(length));
    g_driver->InitSyncQueues();
    return 0;
}
