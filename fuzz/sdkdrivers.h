#pragma once

// The SDK's drivers as the fuzz targets reach them: from a session of their
// own that lives for the whole run, with reports put into their buffers.

#include "core/ccoreapi.h"
#include "core/ccoreprivate.h"
#include "drivers/cdrvv913.h"
#include "drivers/kyrv2interface.h"

#include <cstring>
#include <string>

namespace KyFuzz {

inline CCoreSpace::kyrv2Interface *handheldDriver()
{
    CCoreHandle session = CCoreOpen(CCoreDeviceHandheld, nullptr);
    return session ? dynamic_cast<CCoreSpace::kyrv2Interface *>(session->handheldDriver())
                   : nullptr;
}

inline CCoreSpace::CDrvV913 *sensorDriver()
{
    CCoreHandle session = CCoreOpen(0x100, nullptr);
    return session ? session->sensorDriver() : nullptr;
}

// The report into the driver's input buffer, zeros after it, then decoded.
template <typename Driver>
void putReport(Driver *driver, const std::string &report)
{
    std::memset(driver->reportData(), 0, size_t(driver->bufferSize()));
    std::memcpy(driver->reportData(), report.data(), report.size());
    driver->extractDataFromReport(unsigned(report.size()));
}

} // namespace KyFuzz
