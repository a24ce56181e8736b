// The texts of the Session table's PowerSpectrum and Tags columns, and
// what they read back as after being written again.

#include "fuzzsupport.h"

#include "powerspectrum.h"
#include "sessiontag.h"

#include <QString>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    KyFuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const auto spectra = PowerSpectrum::toSpectrum(text);
    const QString spectrumText = PowerSpectrum::toString(spectra);
    PowerSpectrum::toSpectrum(spectrumText);
    const auto tags = SessionTag::convertFromString(text);
    const QString tagText = SessionTag::convertToString(tags);
    SessionTag::convertFromString(tagText);
    return 0;
}
