#pragma once

// The Kyrona2 handheld's wire formats: the HID reports that carry its text
// protocol, its feature reports (id, clock, flash layout, routing, erase,
// flash writes, dump requests) and the grammar of the text records it sends
// live and keeps in flash.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace CCoreSpace {

class SessionSetableData;

namespace Kyrv2 {

constexpr uint16_t kVendorId = 0x0E30;
constexpr uint16_t kProductId = 8;
constexpr int kReportLength = 64;

// Report ids.
constexpr uint8_t kCommandReport = 0x53;     // "S", output
constexpr uint8_t kSerialReport = 0x75;      // "u", input
constexpr uint8_t kFlashReport = 0x46;       // "F", input
constexpr uint8_t kRoutingReport = 0x72;     // "r", feature
constexpr uint8_t kIdReport = 0x49;          // "I", feature
constexpr uint8_t kClockReport = 0x74;       // "t", feature
constexpr uint8_t kLayoutReport = 0x31;      // "1", feature
constexpr uint8_t kProtectionReport = 0x50;  // "P", feature
constexpr uint8_t kEraseReport = 0x45;       // "E", feature
constexpr uint8_t kFlashWriteReport = 0x77;  // "w", feature
constexpr uint8_t kDumpRequestReport = 0x62; // "b", feature

constexpr int kCommandReportLength = 63;
constexpr int kIdReportLength = 38;
constexpr int kClockReportLength = 9;
constexpr int kLayoutReportLength = 13;
constexpr int kRoutingReportLength = 2;
constexpr int kProtectionReportLength = 2;
constexpr int kEraseReportLength = 6;
constexpr int kFlashWriteReportLength = 64;
constexpr int kDumpRequestReportLength = 9;

constexpr int kMaxSerialText = 60;
// Data bytes an input flash report can hold after its 8-byte header.
constexpr int kMaxFlashData = kReportLength - 8;
constexpr int kMaxFlashWriteData = 57;
constexpr int kMaxCommandText = kCommandReportLength - 4;

constexpr uint8_t kRouteOff = 0;
constexpr uint8_t kRouteSerial = 1;
constexpr uint8_t kRouteFlash = 2;

constexpr uint8_t kEraseSector = 0;
constexpr uint8_t kEraseBlock = 2;
constexpr uint8_t kEraseArea = 0xFF;

constexpr uint32_t kSectorSize = 4096;
constexpr uint32_t kBlockSize = 65536;
constexpr uint32_t kChunkSize = 55;
constexpr uint32_t kDumpBufferSize = 4194304;
constexpr int kIdLength = 16;

uint32_t getU32(const uint8_t *bytes);
void putU32(uint8_t *bytes, uint32_t value);

// The 63-byte command report for `text`; false (nothing built) when the text
// does not fit.
bool buildCommandReport(const std::string &text, uint8_t *report);

// A routing report's byte 1 with the mode replaced and bit 7 kept.
inline uint8_t withRoutingMode(uint8_t byte1, uint8_t mode)
{
    return uint8_t((byte1 & 0x80) | (mode & 0x7F));
}

struct FlashLayout
{
    uint32_t recordedLength = 0;
    uint32_t areaSize = 0;
    uint32_t idSectorEnd = 0; // address of the id sector's last byte

    static FlashLayout fromReport(const uint8_t *report);
    void toReport(uint8_t *report) const;
    uint32_t idSectorAddress() const { return idSectorEnd + 1 - kSectorSize; }
    // The values a device may give before anything is erased or written:
    // a session area of whole sectors inside the dump window, and an id
    // sector of its own, sector-aligned, past every block that erasing the
    // session area touches.
    bool isSane() const;
};

// Clock report fields <-> seconds since 1970 UTC.
int64_t decodeClock(const uint8_t *report);
void encodeClock(int64_t seconds, uint8_t *report);

void buildEraseReport(uint32_t address, uint8_t kind, uint8_t *report);
void buildDumpRequest(uint32_t start, uint32_t end, uint8_t *report);
// The flash write reports that put `data` at `address`, at most 57 bytes each.
std::vector<std::vector<uint8_t>> buildFlashWrites(uint32_t address, const uint8_t *data,
                                                   size_t length);

// ---- the text protocol ------------------------------------------------------------

// Text that has not formed an item within this many bytes is junk.
constexpr size_t kMaxAccumulator = 2048;

// Finds the first complete item in text[0, length): a token "CO ACK" or
// "CO NAK", or a record from "<" to the next ">". True with the item's
// range [start, end); false when none is complete yet.
bool findItem(const char *text, size_t length, size_t *start, size_t *end);

// Appends `text` to `accumulator` and gives every complete item to `target`;
// what is left waits for more text, bounded by kMaxAccumulator.
void handleSerialData(std::string &accumulator, const char *text, size_t length,
                      SessionSetableData *target);

void genericRecordParser(SessionSetableData *target, const char *record, size_t length);
void sessionResumeHandler(SessionSetableData *target, const char *record, size_t length);
void IBI_parser(SessionSetableData *target, const char *record, size_t length);
void dx_parser(SessionSetableData *target, const char *record, size_t length);

// The next key=value pair of a sample record in text[from, length), as the
// leftmost-first match of "([A-z]+)[^=]?[=][ ]?([0-9A-FTft]+)[ ]" gives it:
// the key and the value as ranges [start, end) of text. Found by hand in
// one pass, since a record can be as long as the dump.
struct RecordPair
{
    size_t keyStart = 0;
    size_t keyEnd = 0;
    size_t valueStart = 0;
    size_t valueEnd = 0;
};
bool findPair(const char *text, size_t length, size_t from, RecordPair *pair);

// A record number: leading zeros skipped (a "0x" prefix kept), then decimal
// or, after "0x", hexadecimal. Malformed text reads as 0.
unsigned long readNumber(const std::string &text);

// Group 1 of the firmware pattern over text[0, length), or an empty text.
std::string findFirmwareVersion(const char *text, size_t length);

} // namespace Kyrv2
} // namespace CCoreSpace
