/*
 * Packs and unpacks the fixed-layout HID reports, and turns the text stream into setter calls on a
 * SessionSetableData. Text enters through handleSerialData, which joins it to the caller's
 * accumulator; findItem cuts out complete items and genericRecordParser picks a parser by the byte
 * after "<". For sample records, dx_parser walks the pairs with findPair and converts values with
 * readNumber. The accumulator is the parsing state between calls, so pieces must arrive in order
 * and with the same string. The report functions do no I/O and expect the caller's buffer to have
 * the full report length.
 */
#include "drivers/kyrv2protocol.h"

#include "drivers/osregex.h"
#include "drivers/sessionsetabledata.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace CCoreSpace {
namespace Kyrv2 {

uint32_t getU32(const uint8_t *bytes)
{
    // Each byte is widened before the shift: a plain uint8_t would promote to int, and a top byte
    // of 0x80 or more would reach its sign bit. The bytes 00 10 00 00 give 4096.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

void putU32(uint8_t *bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

// The size check comes first, so a refused text leaves the caller's buffer untouched. Byte 3
// carries the text length and the text starts at byte 4, which leaves room for 59 bytes.
bool buildCommandReport(const std::string &text, uint8_t *report)
{
    if (text.size() > size_t(kMaxCommandText))
        return false;
    std::memset(report, 0, kCommandReportLength);
    report[0] = kCommandReport;
    report[3] = uint8_t(text.size());
    std::memcpy(report + 4, text.data(), text.size());
    return true;
}

FlashLayout FlashLayout::fromReport(const uint8_t *report)
{
    FlashLayout layout;
    layout.recordedLength = getU32(report + 1);
    layout.areaSize = getU32(report + 5);
    layout.idSectorEnd = getU32(report + 9);
    return layout;
}

void FlashLayout::toReport(uint8_t *report) const
{
    std::memset(report, 0, kLayoutReportLength);
    report[0] = kLayoutReport;
    putU32(report + 1, recordedLength);
    putU32(report + 5, areaSize);
    putU32(report + 9, idSectorEnd);
}

bool FlashLayout::isSane() const
{
    if (areaSize % kSectorSize != 0 || areaSize > kDumpBufferSize)
        return false;
    // Widened to 64 bits so that an end of 0xFFFFFFFF becomes 0x100000000 instead of wrapping to
    // 0.
    const uint64_t sectorEnd = uint64_t(idSectorEnd) + 1;
    if (sectorEnd % kSectorSize != 0 || sectorEnd < kSectorSize)
        return false;
    // Rounds the area up to whole blocks, since a block erase reaches past a partly used last
    // block. An area of 69632 bytes (17 sectors) rounds up to 131072, so the lowest idSectorEnd
    // accepted with it is 135167.
    const uint64_t blocksEnd = (uint64_t(areaSize) + kBlockSize - 1) / kBlockSize * kBlockSize;
    return sectorEnd - kSectorSize >= blocksEnd;
}

namespace {
int fromBcd(uint8_t b)
{
    return (b >> 4) * 10 + (b & 0x0F);
}
uint8_t toBcd(int v)
{
    // Above 99 the tens would no longer be a decimal digit: 100 would give 0xA0. A value of 59
    // gives 0x59.
    v = std::clamp(v, 0, 99);
    return uint8_t((v / 10) << 4 | (v % 10));
}
} // namespace

int64_t decodeClock(const uint8_t *report)
{
    std::tm t{};
    t.tm_year = 2000 + fromBcd(report[1]) - 1900;
    t.tm_mday = fromBcd(report[3]);
    t.tm_mon = fromBcd(report[4]) - 1;
    t.tm_hour = fromBcd(report[5]);
    t.tm_sec = fromBcd(report[7]);
    t.tm_min = fromBcd(report[8]);
    // timegm reads the fields as UTC, where mktime would apply the local time zone. It carries a
    // field beyond its range into the next larger one instead of failing.
    return int64_t(timegm(&t));
}

void encodeClock(int64_t seconds, uint8_t *report)
{
    std::memset(report, 0, kClockReportLength);
    report[0] = kClockReport;
    const time_t value = time_t(seconds);
    std::tm t{};
    gmtime_r(&value, &t);
    // Only two year digits are sent and decodeClock adds 2000, so a time survives the round trip
    // just for the years 2000 to 2099. tm_year counts from 1900: 2024 is 124 and goes out as 0x24.
    report[1] = toBcd(t.tm_year % 100);
    report[3] = toBcd(t.tm_mday);
    report[4] = toBcd(t.tm_mon + 1);
    report[5] = toBcd(t.tm_hour);
    report[7] = toBcd(t.tm_sec);
    report[8] = toBcd(t.tm_min);
}

void buildEraseReport(uint32_t address, uint8_t kind, uint8_t *report)
{
    std::memset(report, 0, kEraseReportLength);
    report[0] = kEraseReport;
    putU32(report + 1, address);
    report[5] = kind;
}

void buildDumpRequest(uint32_t start, uint32_t end, uint8_t *report)
{
    std::memset(report, 0, kDumpRequestReportLength);
    report[0] = kDumpRequestReport;
    putU32(report + 1, start);
    putU32(report + 5, end);
}

// 120 bytes become three reports of 57, 57 and 6 bytes, at address, address + 57 and address +
// 114. Data starts at byte 7, so 57 bytes fill the 64-byte report exactly. A length of 0 gives an
// empty list.
std::vector<std::vector<uint8_t>> buildFlashWrites(uint32_t address, const uint8_t *data,
                                                   size_t length)
{
    std::vector<std::vector<uint8_t>> reports;
    for (size_t done = 0; done < length;) {
        const size_t n = std::min<size_t>(kMaxFlashWriteData, length - done);
        std::vector<uint8_t> report(kFlashWriteReportLength, 0);
        report[0] = kFlashWriteReport;
        putU32(report.data() + 1, address + uint32_t(done));
        report[5] = uint8_t(n);
        std::memcpy(report.data() + 7, data + done, n);
        reports.push_back(std::move(report));
        done += n;
    }
    return reports;
}

// ---- the text protocol ------------------------------------------------------------

namespace {

struct Pattern
{
    explicit Pattern(const char *text, int groups)
        : regex(OS_REGEX::NewInstance())
        , groups(groups)
    {
        // The patterns are constants, so a failure means the pattern text itself is wrong. The
        // objects are function-local statics: after a throw the static stays uninitialized and the
        // next call tries again.
        if (!regex->Compile(text))
            throw "cannot compile a record pattern";
    }
    std::unique_ptr<OS_REGEX> regex;
    int groups;
};

const Pattern &resumePattern()
{
    static const Pattern p("[T][=][']([0-9]{2})[:]([0-9]{2})[:]([0-9]{2}) "
                           "([0-9]{2})[-]([0-9]{2})[-]([0-9]{2})",
                           6);
    return p;
}

const Pattern &ibiPattern()
{
    static const Pattern p("[<][ ]?[I][ ]([0-9]+)[^>]+[>]", 1);
    return p;
}

// The classes of the pair pattern, "[A-z]" (Latin-1, so "[", "_" and the
// other bytes between "Z" and "a" too) and "[0-9A-FTft]".
bool isKeyByte(char c)
{
    return c >= 'A' && c <= 'z';
}

bool isValueByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == 'T' || c == 'f' || c == 't';
}

bool isToken(const char *at, size_t left)
{
    return left >= 6 && (std::memcmp(at, "CO ACK", 6) == 0 || std::memcmp(at, "CO NAK", 6) == 0);
}

} // namespace

// In "<2 I=812 H=72 >" the first call gives the key [3, 4) and the value [5, 8). The blank after
// the value is required but left out of the range, so a caller continues from valueEnd. On false,
// *pair is unchanged.
bool findPair(const char *text, size_t length, size_t from, RecordPair *pair)
{
    // A match starts in a run of key bytes, and every start in one run
    // continues alike, so it is tried once per run with the whole run as the
    // key: a shorter key would put a key byte where "=" must follow.
    size_t a = from;
    while (a < length) {
        while (a < length && !isKeyByte(text[a]))
            ++a;
        size_t b = a;
        while (b < length && isKeyByte(text[b]))
            ++b;
        if (b == length)
            return false;
        // "[^=]?[=]": the "=" right after the key, or after one other byte.
        size_t equals = b;
        if (text[b] != '=') {
            if (b + 1 >= length || text[b + 1] != '=') {
                a = b;
                continue;
            }
            equals = b + 1;
        }
        size_t value = equals + 1;
        if (value < length && text[value] == ' ')
            ++value;
        size_t end = value;
        while (end < length && isValueByte(text[end]))
            ++end;
        // The value cannot give a byte back: no value byte is a blank.
        if (end > value && end < length && text[end] == ' ') {
            *pair = {a, b, value, end};
            return true;
        }
        a = b;
    }
    return false;
}

// A token inside a record counts as record text, since the scan goes from "<" straight to the next
// bracket. In "ab<1 <I 5>" the first "<" is dropped and the item is [5, 10).
bool findItem(const char *text, size_t length, size_t *start, size_t *end)
{
    size_t i = 0;
    while (i < length) {
        if (isToken(text + i, length - i)) {
            *start = i;
            *end = i + 6;
            return true;
        }
        if (text[i] != '<') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < length && text[j] != '>' && text[j] != '<')
            ++j;
        if (j == length)
            return false; // an open record waits for the rest of its text

        if (text[j] == '<') {
            i = j; // the first "<" had no end: drop it
            continue;
        }
        *start = i;
        *end = j + 1;
        return true;
    }
    return false;
}

void handleSerialData(std::string &accumulator, const char *text, size_t length,
                      SessionSetableData *target)
{
    accumulator.append(text, length);
    // Handled bytes are counted here and erased once after the loop, so the remaining text is not
    // moved for each item. The size bound also applies only then, so a record longer than
    // kMaxAccumulator is still parsed if it arrives in one call.
    size_t consumed = 0;
    size_t start = 0;
    size_t end = 0;
    while (!target->parseCancelled() &&
           findItem(accumulator.data() + consumed, accumulator.size() - consumed, &start, &end)) {
        // This points into the accumulator, so the target's setters must not change that string.
        const char *item = accumulator.data() + consumed + start;
        const size_t itemLength = end - start;
        if (item[0] == '<') {
            genericRecordParser(target, item, itemLength);
        } else if (item[3] == 'A') {
            target->SetACKReceived(true);
        } else {
            target->SetNAKReceived(true);
        }
        consumed += end;
    }
    accumulator.erase(0, consumed);
    if (accumulator.size() > kMaxAccumulator) {
        // Junk that never closes a record: keep only what may still begin
        // one (the last "<"), or the tail that may begin a token.
        const size_t open = accumulator.rfind('<');
        // A token has 6 bytes, so 5 are the longest unfinished beginning of one. The size is above
        // 2048 here, so subtracting 5 cannot wrap.
        if (open != std::string::npos && accumulator.size() - open <= kMaxAccumulator)
            accumulator.erase(0, open);
        else
            accumulator.erase(0, accumulator.size() - 5);
    }
}

// StartNewSession is locked here, while IBI_parser and dx_parser take the mutex themselves. A
// record of an unknown type is ignored, yet handleSerialData still removes it.
void genericRecordParser(SessionSetableData *target, const char *record, size_t length)
{
    if (length < 2)
        return;
    switch (record[1]) {
    case 'S':
        if (length > 2 && record[2] == 'E') {
            OSLocker lock(target->mutex());
            target->StartNewSession();
        } else if (length > 2 && record[2] == 'r') {
            sessionResumeHandler(target, record, length);
        }
        break;
    case 'I':
        IBI_parser(target, record, length);
        break;
    case '1':
    case '2':
        dx_parser(target, record, length);
        break;
    default:
        break;
    }
}

namespace {
int groupNumber(const OS_REGEX_MATCH &match, int index)
{
    std::string text;
    if (!match.matchAt(index, nullptr, nullptr, &text))
        return 0;
    return int(readNumber(text));
}
} // namespace

void sessionResumeHandler(SessionSetableData *target, const char *record, size_t length)
{
    const Pattern &p = resumePattern();
    std::unique_ptr<OS_REGEX_MATCH> m(OS_REGEX_MATCH::NewInstance(p.groups));
    if (!p.regex->Exec(record, length, 0, m.get()))
        return;
    // The last group holds two digits, so 24 is passed on as 2024.
    target->SetSR(groupNumber(*m, 1), groupNumber(*m, 2), groupNumber(*m, 3), groupNumber(*m, 4),
                  groupNumber(*m, 5), 2000 + groupNumber(*m, 6));
}

void IBI_parser(SessionSetableData *target, const char *record, size_t length)
{
    const Pattern &p = ibiPattern();
    std::unique_ptr<OS_REGEX_MATCH> m(OS_REGEX_MATCH::NewInstance(p.groups));
    if (!p.regex->Exec(record, length, 0, m.get()))
        return;
    OSLocker lock(target->mutex());
    target->SetRealIBI(groupNumber(*m, 1));
}

void dx_parser(SessionSetableData *target, const char *record, size_t length)
{
    // Held for the whole record, so code that takes the same mutex cannot read between two of its
    // values.
    OSLocker lock(target->mutex());
    // A "2" record moves the session time on by one before its values are read, so the setters
    // below run with the new time: a counter of 41 becomes 42. A "1" record leaves the time alone.
    if (length > 1 && record[1] == '2') {
        const int next = target->GetSessionTimeCounter() + 1;
        target->SetSessionTime(next);
        target->SetSessionTimeCounter(next);
    }
    size_t from = 0;
    std::string value;
    RecordPair pair;
    while (from < length && !target->parseCancelled() && findPair(record, length, from, &pair)) {
        from = pair.valueEnd;
        // The switch looks at one letter, so without this test "HI=5 " would be taken as "H".
        if (pair.keyEnd - pair.keyStart != 1)
            continue;
        value.assign(record + pair.valueStart, pair.valueEnd - pair.valueStart);
        switch (record[pair.keyStart]) {
        case 'I':
            target->SetCurIBI(int(readNumber(value)));
            break;
        case 'H':
            target->SetCurHrt(float(readNumber(value)));
            break;
        case 'R':
            // findPair gives no empty value, so value[0] exists. A value that starts with neither
            // "t" nor "T" counts as 0.
            target->SetArtifactStatus(value[0] == 't' || value[0] == 'T' ? 1 : 0);
            break;
        case 'A':
            target->SetCurAScore(int(readNumber(value)));
            break;
        case 'S':
            target->SetCurScore(int(readNumber(value)));
            break;
        case 'L':
            target->SetCurrentChallengeLevel(int(readNumber(value)));
            break;
        case 'E':
            // The record carries hundredths: 250 becomes 2.5.
            target->SetCurEp(float(double(readNumber(value)) * 0.01));
            break;
        default:
            break;
        }
    }
}

// Base 0 lets strtoul accept "0x1F" as 31, but it would also read "010" as octal 8, hence the
// skipping of zeros: "0085" gives 85. The last character is kept, so "000" still reads as "0".
// Text after the digits is ignored: "72t" gives 72.
unsigned long readNumber(const std::string &text)
{
    size_t i = 0;
    while (text.size() - i > 1 && text[i] == '0' && text[i + 1] != 'x' && text[i + 1] != 'X')
        ++i;
    const char *begin = text.c_str() + i;
    char *end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an older error would
    // turn a good number into 0.
    errno = 0;
    const unsigned long v = std::strtoul(begin, &end, 0);
    // strtoul accepts a sign and would return "-1" as the largest unsigned long.
    if (errno != 0 || end == begin || *begin == '-' || *begin == '+')
        return 0;
    return v;
}

std::string findFirmwareVersion(const char *text, size_t length)
{
    // "[<]PU.*FW=[']([^']+)[']" over the whole dump, matched by hand: the
    // longest match from the first "<PU" ends at the last "FW='…'" with a
    // value after it (a value holds no quote, so no two share an end).
    const std::string_view dump(text, length);
    const size_t pu = dump.find("<PU");
    if (pu == std::string_view::npos)
        return std::string();
    std::string_view version;
    for (size_t at = dump.find("FW='", pu + 3); at != std::string_view::npos;
         at = dump.find("FW='", at + 1)) {
        const size_t value = at + 4;
        if (value >= length || text[value] == '\'')
            continue;
        const size_t close = dump.find('\'', value);
        // With no closing quote from here on, no later candidate can close either, so the last
        // complete version stands.
        if (close == std::string_view::npos)
            break;
        version = dump.substr(value, close - value);
    }
    return std::string(version);
}

} // namespace Kyrv2
} // namespace CCoreSpace
