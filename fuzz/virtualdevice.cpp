// The virtual devices' settings texts and beat files.

#include "fuzzsupport.h"

#include "usb/virtual/virtualdevices.h"

#include <cstdio>
#include <string>
#include <unistd.h>

using namespace CCoreSpace;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // shortText is taken before rest, so the settings text comes from the front of the input and
    // the beat file gets what is left.
    KyFuzz::Input input(data, size);
    const std::string text = input.shortText();
    std::string error;
    VirtualDevices::SensorSetup sensor;
    VirtualDevices::Parse(text, &sensor, &error);
    VirtualDevices::HandheldSetup handheld;
    VirtualDevices::ParseHandheld(text, &handheld, &error);

    // mkstemp overwrites the six X's in place, so this has to be a writable array.
    char path[] = "/tmp/kyfuzz-beats-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    const std::string beats = input.rest();
    const bool written = write(fd, beats.data(), beats.size()) == ssize_t(beats.size());
    close(fd);
    // A short write skips the read, but the file is still removed below.
    if (written) {
        std::vector<double> values;
        VirtualDevices::ReadBeatsFile(path, &values, &error);
    }
    unlink(path);
    return 0;
}
