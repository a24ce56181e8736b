// The dump's chunk bookkeeping: flash reports at any address and count, the
// expected length from any flash layout, and the next request from any chunk
// map.

#include "fuzzsupport.h"

#include "drivers/kyrv2protocol.h"
#include "drivers/storedsessionblob.h"

#include <vector>

using namespace CCoreSpace;

namespace {
// One dump for the whole run: its 4 MB buffer is too dear to make per input.
STORED_SESSION_BLOB *g_dump = nullptr;
OSDevice *g_device = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_device = new OSDevice;
    const uint8_t id[16] = {};
    g_dump = new STORED_SESSION_BLOB(g_device, id);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KyFuzz::Input input(data, size);
    Kyrv2::FlashLayout layout;
    layout.recordedLength = input.take<uint32_t>();
    layout.areaSize = input.take<uint32_t>();
    const uint64_t length = StoredSessions::expectedLength(layout);
    if (length > Kyrv2::kDumpBufferSize)
        __builtin_trap();

    std::vector<uint8_t> map(StoredSessions::kChunkMapBytes, 0);
    const std::string prefix = input.shortText();
    std::copy(prefix.begin(), prefix.end(), map.begin());
    uint32_t start = 0;
    uint32_t end = 0;
    if (StoredSessions::nextRequest(map.data(), length, &start, &end) &&
        (start > end || end >= Kyrv2::kDumpBufferSize))
        __builtin_trap();

    while (!input.atEnd()) {
        const uint32_t address = input.take<uint32_t>();
        const int count = input.take<int8_t>();
        // The driver hands over at most the report's 56 data bytes; room
        // for any count here keeps the target's own copy in bounds.
        const std::string bytes = input.text(64);
        std::vector<uint8_t> report(128, 0);
        std::copy(bytes.begin(), bytes.end(), report.begin());
        g_dump->handleFlashData(address, count, report.data());
    }
    g_dump->receivedChunks();
    g_dump->percent();
    return 0;
}
