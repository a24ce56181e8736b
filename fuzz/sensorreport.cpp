// The pulse sensor's HID input reports of every variant, through the
// decoder, the data collector's filters and beat detector, and the polled
// channels.

#include "fuzzsupport.h"

#include "sdkdrivers.h"

#include <algorithm>

using namespace CCoreSpace;

namespace {
CDrvV913 *g_driver = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_driver = KyFuzz::sensorDriver();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!g_driver)
        return 0;
    KyFuzz::Input input(data, size);
    g_driver->SetSensorDescriptor(tUSB_Version(11 + input.take<uint8_t>() % 4));
    g_driver->ResumeDriver();
    const size_t length = std::min<size_t>(size_t(g_driver->bufferSize()), 16);
    while (!input.atEnd())
        KyFuzz::putReport(g_driver, input.text(length));
    const int available = g_driver->GetDataAvailable();
    for (int i = 0; i < available; ++i) {
        g_driver->GetRawPPG(i);
        g_driver->GetPPGValue(i);
        g_driver->GetIBIValue(i);
    }
    g_driver->GetIBI();
    g_driver->PauseDriver();
    return 0;
}
