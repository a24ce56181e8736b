// Version texts from outside: the software version stored with a session
// and the firmware version inside a handheld's dump.

#include "fuzzsupport.h"

#include "devicedescription.h"
#include "drivers/kyrv2protocol.h"

#include <QString>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    KyFuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const auto version = DeviceDescription::softwareVerFromString(text);
    DeviceDescription::softwareVerFromString(DeviceDescription::softwareVerString(version));
    DeviceDescription::softwareVerStr(true, version);
    CCoreSpace::Kyrv2::findFirmwareVersion(reinterpret_cast<const char *>(data), size);
    return 0;
}
