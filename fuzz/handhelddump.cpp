// The handheld's flash dump as the parser receives it: any bytes, of any
// length, parsed in a buffer of exactly that size.

#include "drivers/storedsessionblob.h"

#include <cstdint>
#include <vector>

using namespace CCoreSpace;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> raw(data, data + size);
    const uint8_t id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    auto parsed = StoredSessions::parse(raw.data(), raw.size(), id);
    if (parsed && parsed->info.sessionCount > 0 && !parsed->info.sessions)
        __builtin_trap();
    return 0;
}
