// The argument texts of the sensor's Xio calls: byte lists and words.

#include "drivers/xionumbers.h"

#include <cstdint>
#include <string>

using namespace CCoreSpace;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte sets a count of 0 to 7 (0x0A gives 2), below the eight bytes of out; the
    // remaining bytes are the text.
    const int count = data[0] % 8;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    unsigned char out[8] = {};
    const int result = XioNumbers::parse(text.c_str(), count, out);
    // A result other than 1 or 109 traps, which the fuzzer records as a crash.
    if (result != 1 && result != 109)
        __builtin_trap();
    char word[XioNumbers::maxTextLength + 1];
    XioNumbers::firstWord(text.c_str(), word, int(sizeof word));
    // A second pass with four bytes tries words longer than their buffer.
    char small[4];
    XioNumbers::firstWord(text.c_str(), small, int(sizeof small));
    return 0;
}
