/*
 * Plays the handheld's side of the USB exchange. Commands in output reports and dump requests in
 * feature reports put 64-byte input reports into m_pending, while the other feature reports read
 * or change the clock, flash and id in place. The base class asks pendingReportWaitMs how long to
 * wait and takes each report with produceReport; the same waiting call also moves a live session
 * forward, so live time advances only while it is being asked. The public accessors go through
 * outputLock, whereas the overrides and their helpers touch the shared state without taking it
 * themselves.
 */
#include "virtualhandheld.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace CCoreSpace {

namespace {

// The device's own encodings, kept apart from the host's so that the two
// check each other.
uint32_t le32(const uint8_t *b)
{
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not
    // fit when shifted by 24.
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void putLe32(uint8_t *b, uint32_t v)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}

// Two decimal digits in one byte, for 0 to 99: 26 becomes 2 * 16 + 6 = 0x26, which unbcd turns
// back into 26.
uint8_t bcd(int v)
{
    return uint8_t(((v / 10) % 10) * 16 + v % 10);
}

int unbcd(uint8_t b)
{
    return (b >> 4) * 10 + (b & 15);
}

constexpr uint32_t kChunk = 55;
constexpr uint32_t kSector = 4096;
constexpr double kIdleReportMs = 200.0;

} // namespace

VirtualHandheld::VirtualHandheld(const Config &config)
    : VirtualUsbDevice(0x0E30, 8, 64)
    , m_config(config)
    , m_flash(kFlashSize, 0xFF)
    , m_clockBase(config.clock)
    , m_clockSetAt(0)
{
    // Reports come when there is something to send, not at a fixed rate.
    setPaced(false);
    // The clock is kept as a base in seconds plus the nowMs() at which that base was true, so it
    // runs on without being updated.
    m_clockSetAt = nowMs();
    // Text beyond the area is cut off, and m_recorded reports only what remains.
    const size_t stored = std::min<size_t>(config.storedText.size(), config.areaSize);
    std::memcpy(m_flash.data(), config.storedText.data(), std::min<size_t>(stored, kFlashSize));
    m_recorded = uint32_t(stored);
    // An empty list would make the index modulo its size a division by zero, and a speed of 0
    // would do the same to the step time.
    if (m_config.beatsMs.empty())
        m_config.beatsMs = {1000};
    if (m_config.speed <= 0)
        m_config.speed = 1.0;
    // The id sector has a buffer of its own, apart from m_flash. It starts out erased, so with
    // noId the id reads as sixteen 0xFF bytes.
    m_idSector.assign(kSector, 0xFF);
    if (!config.noId)
        std::memcpy(m_idSector.data(), config.id.data(), config.id.size());
}

VirtualHandheld::~VirtualHandheld()
{
    // Done here and not left to the base class, because by the time the base destructor runs the
    // overrides and m_pending are gone.
    stopFrameClock();
}

uint32_t VirtualHandheld::idSectorAddress() const
{
    // idSectorEnd is the sector's last byte, hence the + 1: 0x3FFFFF gives 0x3FF000.
    return m_config.idSectorEnd + 1 - kSector;
}

std::vector<std::string> VirtualHandheld::commands() const
{
    return outputLock([&] { return m_commands; });
}

std::vector<VirtualHandheld::FeatureCall> VirtualHandheld::featureCalls() const
{
    return outputLock([&] { return m_features; });
}

std::vector<std::pair<uint32_t, uint32_t>> VirtualHandheld::dumpRequests() const
{
    return outputLock([&] { return m_requests; });
}

std::array<uint8_t, 16> VirtualHandheld::deviceId() const
{
    return outputLock([&] {
        std::array<uint8_t, 16> id;
        std::copy(m_idSector.begin(), m_idSector.begin() + 16, id.begin());
        return id;
    });
}

int64_t VirtualHandheld::clockSeconds() const
{
    // Whole seconds only: 2900 ms after the clock was set to 1000 it reads 1002.
    return outputLock(
        [&] { return m_clockBase + int64_t(std::floor((nowMs() - m_clockSetAt) / 1000.0)); });
}

uint8_t VirtualHandheld::routingMode() const
{
    // The top bit is masked off here only; the 'r' feature report gives back the byte as it was
    // written.
    return outputLock([&] { return uint8_t(m_routing & 0x7F); });
}

uint32_t VirtualHandheld::recordedLength() const
{
    return outputLock([&] { return m_recorded; });
}

std::string VirtualHandheld::storedText() const
{
    return outputLock(
        [&] { return std::string(reinterpret_cast<const char *>(m_flash.data()), m_recorded); });
}

bool VirtualHandheld::liveRunning() const
{
    return outputLock([&] { return m_live; });
}

// Takes effect at the next dump request; reports already queued still go out.
void VirtualHandheld::setStall(bool stall)
{
    outputLock([&] {
        m_config.stall = stall;
        return 0;
    });
}

void VirtualHandheld::setRefused(std::vector<std::string> prefixes)
{
    outputLock([&] {
        m_config.refuse = std::move(prefixes);
        return 0;
    });
}

// ---- input reports ------------------------------------------------------------------------

void VirtualHandheld::queueText(const std::string &text)
{
    // Four header bytes leave 60 for text, so 130 characters become reports of 60, 60 and 10. The
    // 16-bit sequence number starts at 1 and wraps to 0 after 65535.
    for (size_t at = 0; at < text.size(); at += 60) {
        const size_t n = std::min<size_t>(60, text.size() - at);
        std::array<uint8_t, 64> report{};
        report[0] = 'u';
        ++m_sequence;
        report[1] = uint8_t(m_sequence);
        report[2] = uint8_t(m_sequence >> 8);
        report[3] = uint8_t(n);
        std::memcpy(report.data() + 4, text.data() + at, n);
        m_pending.push_back(report);
    }
    reportsChanged();
}

void VirtualHandheld::produceReport(uint8_t *report)
{
    m_lastDelivered = nowMs();
    if (!m_pending.empty()) {
        std::memcpy(report, m_pending.front().data(), 64);
        m_pending.pop_front();
        return;
    }
    // Nothing to say: an empty serial report keeps the channel alive.
    std::memset(report, 0, 64);
    report[0] = 'u';
    // Empty reports take sequence numbers as well. They are made only when the queue is empty, so
    // the numbers of serial reports still go out in rising order.
    ++m_sequence;
    report[1] = uint8_t(m_sequence);
    report[2] = uint8_t(m_sequence >> 8);
}

// Returns the ms until a report is due, 0 meaning that produceReport can be called now. It may
// queue live records as it goes.
int VirtualHandheld::pendingReportWaitMs(double now)
{
    if (!m_pending.empty())
        return 0;
    double wait = kIdleReportMs;
    if (m_live) {
        // A step is 500 ms of live time, so 50 ms at speed 10. Counting from m_liveStart and not
        // from the previous step keeps delays from adding up, and a late caller catches up by one
        // step per call.
        const double due = m_liveStart + double(m_liveStep + 1) * 500.0 / m_config.speed;
        if (now >= due) {
            ++m_liveStep;
            emitLiveStep();
            if (!m_pending.empty())
                return 0;
        } else {
            wait = std::min(wait, due - now);
        }
    }
    // Due at once before the first delivery, where m_lastDelivered is still -1, and then whenever
    // 200 ms have passed without a report.
    if (m_lastDelivered < 0 || now - m_lastDelivered >= kIdleReportMs)
        return 0;
    wait = std::min(wait, kIdleReportMs - (now - m_lastDelivered));
    // Rounded up and never below 1, since 0 would claim that a report is ready.
    return std::max(1, int(std::ceil(wait)));
}

void VirtualHandheld::emitLiveStep()
{
    const double liveMs = double(m_liveStep) * 500.0;
    std::string text;
    char record[96];
    // Sends each beat that has ended by now. With intervals of 1000 and 950, step 1 (500 ms) sends
    // none, step 2 sends 1000 and step 4 (2000 ms) sends 950, which ended at 1950. Beats of 300 ms
    // can give two in one step. The intervals must be positive, or m_beatEnd never passes liveMs.
    while (m_beatEnd <= liveMs) {
        const int beat = m_config.beatsMs[m_beatIndex % m_config.beatsMs.size()];
        std::snprintf(record, sizeof record, "<I %d >", beat);
        text += record;
        m_lastBeat = beat;
        ++m_beatIndex;
        m_beatEnd += m_config.beatsMs[m_beatIndex % m_config.beatsMs.size()];
    }
    // No status record goes out before the first beat has ended; this also keeps the rate below
    // from dividing by zero.
    if (m_lastBeat > 0) {
        // The handheld's own scoring: a coherence that climbs in steps.
        const std::vector<int> &given = m_config.coherences100;
        // The default goes 100, 150, 200, 250 and round again, changing every ten steps, which
        // gives levels 0, 1, 1, 2. The level is added up only on each tenth step, so m_accumulated
        // is 1 at step 10, 2 at step 20 and 4 at step 30.
        const int coherence = given.empty() ? 100 + 50 * int((m_liveStep / 10) % 4)
                                            : given[(m_liveStep / 10) % given.size()];
        const int level = coherence < 150 ? 0 : coherence < 220 ? 1 : 2;
        if (m_liveStep % 10 == 0)
            m_accumulated += level;
        // H is the rate from the last beat, 950 ms giving 63, and R is T when that beat lies
        // outside 333 to 2000 ms.
        std::snprintf(record, sizeof record, "<2 I=%d H=%d R=%c S=%d A=%d L=%d E=%d >", m_lastBeat,
                      int(std::lround(60000.0 / m_lastBeat)),
                      m_lastBeat < 333 || m_lastBeat > 2000 ? 'T' : 'F', level, m_accumulated,
                      m_level, coherence);
        text += record;
    }
    if (!text.empty())
        queueText(text);
}

// ---- commands -----------------------------------------------------------------------------

void VirtualHandheld::receivedOutputReport(const OutputReport &report)
{
    const std::vector<uint8_t> &b = report.bytes;
    if (b.size() < 4 || b[0] != 'S')
        return;
    // The count byte is limited to the bytes that really came, so a count that is too high cannot
    // read past the report.
    const size_t n = std::min<size_t>(b[3], b.size() - 4);
    answerCommand(std::string(reinterpret_cast<const char *>(b.data() + 4), n));
}

void VirtualHandheld::answerCommand(const std::string &command)
{
    // Logged before any decision, so commands() also shows those that are refused or get no
    // answer. Silence comes next and wins over a refusal, which in turn wins over the known
    // commands.
    m_commands.push_back(command);
    if (m_unanswered < m_config.unansweredCommands) {
        ++m_unanswered;
        return;
    }
    for (const std::string &prefix : m_config.refuse) {
        if (command.compare(0, prefix.size(), prefix) == 0) {
            queueText("CO NAK");
            return;
        }
    }
    if (command.compare(0, 3, "CL ") == 0) {
        queueText("CO ACK");
        // atoi stops at the first character that is no digit, so "CL 2\r" gives 2, and text
        // without a number gives 0.
        m_level = std::atoi(command.c_str() + 3);
        m_live = true;
        // All live counters start again, so a second CL during a session begins a new one.
        // m_beatEnd must match m_beatIndex: the first beat ends after its own interval.
        m_liveStart = nowMs();
        m_liveStep = 0;
        m_beatIndex = 0;
        m_beatEnd = m_config.beatsMs[0];
        m_lastBeat = 0;
        m_accumulated = 0;
        const time_t clock = time_t(m_clockBase + int64_t((nowMs() - m_clockSetAt) / 1000.0));
        std::tm t{};
        gmtime_r(&clock, &t);
        char record[80];
        // UTC, with the day before the month: the default clock gives T='09:05:07 21-03-14'.
        std::snprintf(record, sizeof record, "<Sr T='%02d:%02d:%02d %02d-%02d-%02d'><SE L=%d >",
                      t.tm_hour, t.tm_min, t.tm_sec, t.tm_mday, t.tm_mon + 1, t.tm_year % 100,
                      m_level);
        queueText(record);
        return;
    }
    if (command == "PD\r") {
        // Live reports already queued are still delivered, ahead of this answer.
        m_live = false;
        queueText("CO ACK");
        return;
    }
    // Acknowledged without changing anything. The comparison is exact, including the carriage
    // return.
    if (command == "SR\r" || command == "J-\r" || command == "J+\r" || command == "SB\r") {
        queueText("CO ACK");
        return;
    }
    queueText("CO NAK");
}

// ---- feature reports ----------------------------------------------------------------------

void VirtualHandheld::erase(uint32_t address, uint32_t length)
{
    // 64 bits, since the end of the topmost sector would wrap to 0 in 32.
    const uint64_t end = uint64_t(address) + length;
    if (address < kFlashSize)
        std::fill(m_flash.begin() + address, m_flash.begin() + std::min<uint64_t>(end, kFlashSize),
                  uint8_t(0xFF));
    const uint64_t sector = idSectorAddress();
    // Touching any part of the id sector clears all of it.
    if (address < sector + kSector && end > sector)
        std::fill(m_idSector.begin(), m_idSector.end(), uint8_t(0xFF));
    // Recorded text has to be unbroken from address 0, so it now ends where the erase began: 10000
    // bytes with an erase at 4096 leave 4096, and erasing sector 0 leaves none.
    if (address < m_recorded)
        m_recorded = address;
}

void VirtualHandheld::serveDump(uint32_t start, uint32_t end)
{
    // Logged even when stalled, so a test can count how often the host asks again.
    m_requests.emplace_back(start, end);
    if (m_config.stall)
        return;
    // Starts at the chunk that holds `start` and sends whole chunks; `end` is exclusive. A request
    // for 100 to 200 sends those at 55, 110 and 165, the last reaching to byte 219. The 64-bit
    // counter cannot wrap for an `end` near the top of the range.
    for (uint64_t at = start / kChunk * kChunk; at < end && at < m_config.areaSize; at += kChunk) {
        const uint32_t chunk = uint32_t(at / kChunk);
        if (chunk >= m_config.stallFromChunk)
            break;
        // m_dropped remembers what was left out, so the second request for the same chunk is
        // served.
        if (m_config.dropChunks.count(chunk) && !m_dropped.count(chunk)) {
            m_dropped.insert(chunk);
            continue;
        }
        std::array<uint8_t, 64> report{};
        report[0] = 'F';
        putLe32(report.data() + 3, uint32_t(at));
        // The count byte comes from the configuration and may differ from the 55 data bytes that
        // always follow in bytes 8 to 62.
        report[7] = m_config.chunkCountByte;
        for (uint32_t i = 0; i < kChunk; ++i)
            report[8 + i] = at + i < kFlashSize ? m_flash[at + i] : 0xFF;
        m_pending.push_back(report);
    }
    reportsChanged();
}

// data[0] is the report id and `length` counts it, so the 16 id bytes need 17. A refused request
// returns false, is not logged and leaves *done alone.
bool VirtualHandheld::featureRequest(bool get, uint8_t reportId, uint8_t *data, uint16_t length,
                                     int *done)
{
    if (!data || length < 2 || m_config.refuseFeatures.count(reportId))
        return false;
    bool ok = true;
    if (get) {
        // Bytes that a report does not fill in read as 0.
        std::memset(data + 1, 0, length - 1u);
        data[0] = reportId;
        switch (reportId) {
        case 'I':
            if (length < 17)
                return false;
            std::memcpy(data + 1, m_idSector.data(), 16);
            break;
        case 't': {
            if (length < 9)
                return false;
            const time_t clock = time_t(m_clockBase + int64_t((nowMs() - m_clockSetAt) / 1000.0));
            std::tm t{};
            gmtime_r(&clock, &t);
            // Day comes before month and seconds before minutes: 2014-03-21 09:05:07 gives 0x14 in
            // byte 1, then 0x21, 0x03, 0x09 in 3 to 5 and 0x07, 0x05 in 7 and 8. The SET below
            // reads the same places.
            data[1] = bcd(t.tm_year % 100);
            data[3] = bcd(t.tm_mday);
            data[4] = bcd(t.tm_mon + 1);
            data[5] = bcd(t.tm_hour);
            data[7] = bcd(t.tm_sec);
            data[8] = bcd(t.tm_min);
            break;
        }
        case '1':
            if (length < 13)
                return false;
            putLe32(data + 1, m_recorded);
            putLe32(data + 5, m_config.areaSize);
            putLe32(data + 9, m_config.idSectorEnd);
            break;
        case 'r':
            data[1] = m_routing;
            break;
        case 'P':
            data[1] = m_protection;
            break;
        default:
            ok = false;
        }
    } else {
        switch (reportId) {
        case 'r':
            m_routing = data[1];
            break;
        case 'P':
            m_protection = data[1];
            break;
        case '1':
            break; // the layout is the firmware's; writing it back changes nothing
        case 't': {
            if (length < 9)
                return false;
            std::tm t{};
            // tm_year counts from 1900, so the two digits always mean a year from 2000 on: 0x14
            // gives 114, that is 2014.
            t.tm_year = 100 + unbcd(data[1]);
            t.tm_mday = unbcd(data[3]);
            t.tm_mon = unbcd(data[4]) - 1;
            t.tm_hour = unbcd(data[5]);
            t.tm_sec = unbcd(data[7]);
            t.tm_min = unbcd(data[8]);
            m_clockBase = int64_t(timegm(&t));
            // Has to change together with the base, or the time that passed before the setting
            // would be added to the new clock.
            m_clockSetAt = nowMs();
            break;
        }
        case 'E': {
            if (length < 6)
                return false;
            const uint32_t address = le32(data + 1);
            switch (data[5]) {
            case 0:
                // The address is rounded down to its sector, 0x1234 to 0x1000; code 2 does the
                // same with 64 KiB blocks.
                erase(address / kSector * kSector, kSector);
                break;
            case 2:
                erase(address / 65536 * 65536, 65536);
                break;
            case 0xFF:
                // With the default layout the area ends at 0x3F0000, below the id sector, so
                // erasing everything recorded keeps the id.
                erase(0, m_config.areaSize);
                break;
            default:
                ok = false;
            }
            break;
        }
        case 'w': {
            // Seven header bytes and at most 57 data bytes fill the 64 exactly.
            if (length < 64 || data[5] > 57)
                return false;
            const uint32_t address = le32(data + 1);
            const uint32_t sector = idSectorAddress();
            for (uint32_t i = 0; i < data[5]; ++i) {
                const uint64_t at = uint64_t(address) + i;
                // Tested before the flash, because the id sector's addresses normally lie below
                // kFlashSize too. Bytes beyond both are ignored, and m_recorded does not grow with
                // a write.
                if (at >= sector && at < uint64_t(sector) + kSector)
                    m_idSector[at - sector] = data[7 + i];
                else if (at < kFlashSize)
                    m_flash[at] = data[7 + i];
            }
            break;
        }
        case 'b':
            if (length < 9)
                return false;
            serveDump(le32(data + 1), le32(data + 5));
            break;
        default:
            ok = false;
        }
    }
    if (!ok)
        return false;
    // Logged last, so that a GET entry holds the finished answer.
    m_features.push_back({get, std::vector<uint8_t>(data, data + length)});
    if (done)
        *done = length;
    return true;
}

} // namespace CCoreSpace
