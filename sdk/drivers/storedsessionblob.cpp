/*
 * Dumps a handheld's flash text into a fixed buffer, asks again for the chunks that are missing,
 * and parses the finished text into one record per session. start() switches the routing and
 * launches the watchdog, which sends requests while handleFlashData() fills the buffer and marks
 * chunks in a bitmap; once nextRequest() finds no gap, the watchdog starts a parser thread. The
 * parser feeds each session's text to a kyrv2VirtualSession and binds its arrays to a record.
 * m_mutex guards the shared progress and flags, and m_done hands the buffer to the parser.
 */
#include "drivers/storedsessionblob.h"

#include "os/numeric.h"
#include "usb/usbfunc.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <string_view>

namespace CCoreSpace {

// ---- one stored session -------------------------------------------------------------

kyrv2VirtualSession::kyrv2VirtualSession(const std::atomic<bool> *cancel)
    : m_cancel(cancel)
{}

kyrv2VirtualSession::~kyrv2VirtualSession()
{
    releaseBound();
}

// Frees the arrays of the last bind, so the record filled by it must not be read afterwards.
// Emptying the list keeps the next bind or the destructor from freeing them twice.
void kyrv2VirtualSession::releaseBound()
{
    for (void *p : m_bound)
        ::operator delete(p);
    m_bound.clear();
}

// Clears the arrays instead of calling the base version, whose setters would append a zero to each
// array except the session times. Start time and challenge level stay.
void kyrv2VirtualSession::StartNewSession()
{
    SetSessionTimeCounter(0);
    m_realIbis.clear();
    m_ibis.clear();
    m_artifacts.clear();
    m_artifactCounts.clear();
    m_heartRates.clear();
    m_sessionTimes.clear();
    m_scores.clear();
    m_accumulated.clear();
    m_coherences.clear();
}

void kyrv2VirtualSession::SetSR(int hour, int minute, int second, int day, int month, int year)
{
    // The first start time wins; a later one in the same text is ignored.
    if (m_startSet)
        return;
    m_startSet = true;
    m_start[0] = hour;
    m_start[1] = minute;
    m_start[2] = second;
    m_start[3] = day;
    m_start[4] = month;
    m_start[5] = year;
}

void kyrv2VirtualSession::SetSessionTime(int time)
{
    m_sessionTimes.push_back(time);
}

void kyrv2VirtualSession::SetCurScore(int score)
{
    m_scores.push_back(score);
}

void kyrv2VirtualSession::SetCurAScore(int score)
{
    m_accumulated.push_back(score);
}

void kyrv2VirtualSession::SetCurEp(float coherence)
{
    m_coherences.push_back(coherence);
}

void kyrv2VirtualSession::SetCurrentChallengeLevel(int level)
{
    m_level = level;
}

void kyrv2VirtualSession::SetCurHrt(float rate)
{
    m_heartRates.push_back(int32_t(truncatedInt(rate)));
}

void kyrv2VirtualSession::SetArtifactStatus(int status)
{
    // Any nonzero status becomes true, which the bind copies out as the byte 1.
    m_artifacts.push_back(status != 0);
}

void kyrv2VirtualSession::SetArtifactCount(int count)
{
    m_artifactCounts.push_back(count);
}

void kyrv2VirtualSession::SetCurIBI(int ibi)
{
    m_ibis.push_back(ibi);
}

void kyrv2VirtualSession::SetRealIBI(int ibi)
{
    m_realIbis.push_back(ibi);
}

namespace {
// Copies a series into a plain array and adds it to `owned`, whose holder must release it with
// ::operator delete. An empty series gives count 0 and null. Source and target element types may
// differ: a vector<bool> of true, false becomes the bytes 1, 0.
template <typename T, typename Source>
T *copyArray(const Source &source, int32_t *count, std::vector<void *> *owned)
{
    *count = int32_t(source.size());
    if (source.empty())
        return nullptr;
    T *array = static_cast<T *>(::operator new(sizeof(T) * source.size()));
    std::copy(source.begin(), source.end(), array);
    owned->push_back(array);
    return array;
}
} // namespace

// Binding again frees the arrays of the previous bind, so only the latest record is usable, and
// only while this session lives.
void kyrv2VirtualSession::bindToKYRVSESSION(TagCCoreKYRVSESSION *record)
{
    OSLocker lock(mutex());
    releaseBound();
    // Leaves startTime at 0 when no start time was parsed.
    std::memset(record, 0, sizeof *record);
    record->realIbis = copyArray<int32_t>(m_realIbis, &record->realIbiCount, &m_bound);
    record->ibis = copyArray<int32_t>(m_ibis, &record->ibiCount, &m_bound);
    record->artifactFlags = copyArray<uint8_t>(m_artifacts, &record->artifactFlagCount, &m_bound);
    record->artifactCounts =
        copyArray<int32_t>(m_artifactCounts, &record->artifactCountCount, &m_bound);
    record->heartRates = copyArray<int32_t>(m_heartRates, &record->heartRateCount, &m_bound);
    record->sessionTimes = copyArray<int32_t>(m_sessionTimes, &record->sessionTimeCount, &m_bound);
    record->scores = copyArray<int32_t>(m_scores, &record->scoreCount, &m_bound);
    record->accumulatedScores =
        copyArray<int32_t>(m_accumulated, &record->accumulatedScoreCount, &m_bound);
    record->coherences = copyArray<float>(m_coherences, &record->coherenceCount, &m_bound);
    if (m_startSet) {
        std::tm t{};
        t.tm_hour = m_start[0];
        t.tm_min = m_start[1];
        t.tm_sec = m_start[2];
        t.tm_mday = m_start[3];
        // std::tm counts months from 0 and years from 1900, so March 2024 is stored as 2 and 124.
        // timegm reads the fields as UTC.
        t.tm_mon = m_start[4] - 1;
        t.tm_year = m_start[5] - 1900;
        record->startTime = int64_t(timegm(&t));
    }
    record->challengeLevel = m_level;
}

// ---- handles ------------------------------------------------------------------------

SafePointer::SafePointer()
    : m_lock(OSal::Mutex::Create())
{}

SafePointer::~SafePointer()
{
    delete m_lock;
}

// Hands out the next counter value rather than the address, so a destroyed handle does not become
// valid again when a new object lands at the same address. Registering one pointer twice gives two
// handles. Refusals are string literals and must be caught as const char *.
void *SafePointer::registerPointer(void *pointer)
{
    if (!pointer)
        throw "Cannot register NULL as a valid pointer";
    OSLocker lock(m_lock);
    const uintptr_t handle = m_counter++;
    if (m_map.count(handle))
        throw "Pointer mapping already exists";
    m_map[handle] = pointer;
    return reinterpret_cast<void *>(handle);
}

// An unknown or destroyed handle gives null instead of a throw.
void *SafePointer::validatePointer(void *handle)
{
    OSLocker lock(m_lock);
    auto it = m_map.find(reinterpret_cast<uintptr_t>(handle));
    return it == m_map.end() ? nullptr : it->second;
}

// Removes only the mapping; the object behind it is not deleted.
void SafePointer::destroyPointer(void *handle)
{
    OSLocker lock(m_lock);
    auto it = m_map.find(reinterpret_cast<uintptr_t>(handle));
    if (it == m_map.end())
        throw "Trying to remove invalid pointer mapping";
    m_map.erase(it);
}

// ---- the dump's arithmetic and parse ------------------------------------------------------

namespace StoredSessions {

// Rounds the recorded length down to whole chunks and adds one more, even if it was already a
// multiple: with 55-byte chunks, 120 gives 110 + 55 = 165, and so does 110. The caps that follow
// may cut this inside a chunk.
uint64_t expectedLength(const Kyrv2::FlashLayout &layout)
{
    uint64_t length =
        uint64_t(layout.recordedLength) / Kyrv2::kChunkSize * Kyrv2::kChunkSize + Kyrv2::kChunkSize;
    length = std::min<uint64_t>(length, layout.areaSize);
    // The dump window bounds what can be held, whatever the device claims.
    return std::min<uint64_t>(length, Kyrv2::kDumpBufferSize);
}

// Chunk c is bit c % 8 of byte c / 8. With length 165 and chunks 0 and 1 in, the first byte is
// 0x03, so the range is 110 to 165. Once chunk 2 is in, the first clear bit is 3, its start of 165
// is not below the length, and the dump is complete. The outputs are written only when the result
// is true.
bool nextRequest(const uint8_t *chunkMap, uint64_t length, uint32_t *start, uint32_t *end)
{
    const uint64_t last = std::min<uint64_t>(length / Kyrv2::kChunkSize / 8, kChunkMapBytes - 1);
    uint64_t first = last + 1;
    for (uint64_t b = 0; b <= last; ++b) {
        if (chunkMap[b] != 0xFF) {
            first = b;
            break;
        }
    }
    if (first > last)
        return false;
    // Stops within the byte, which is known to have a clear bit.
    int bit = 0;
    while (chunkMap[first] & (1u << bit))
        ++bit;
    const uint64_t s = (8 * first + uint64_t(bit)) * Kyrv2::kChunkSize;
    uint64_t e = length;
    // The range runs to the end of the data unless two full map bytes in a row, or a full last
    // byte, follow the gap; a single full byte between gaps does not end it. With byte 0
    // incomplete and bytes 1 and 2 full, the end is 2 * 8 * 55 = 880.
    for (uint64_t k = first + 1; k <= last; ++k) {
        if (chunkMap[k] == 0xFF && (k == last || chunkMap[k + 1] == 0xFF)) {
            e = (k + 1) * 8 * Kyrv2::kChunkSize;
            break;
        }
    }
    if (s >= length)
        return false;
    // A tail shorter than a chunk is widened to a whole one: length 180 with chunks 0 to 2 in
    // starts at 165 and ends at 220 instead of 180.
    uint64_t requestEnd = e + 1 - s < Kyrv2::kChunkSize ? s + Kyrv2::kChunkSize : e;
    requestEnd = std::min<uint64_t>(requestEnd, Kyrv2::kDumpBufferSize - 1);
    *start = uint32_t(s);
    *end = uint32_t(requestEnd);
    return true;
}

namespace {
// The next match of "([<]S[rE][^>]+[>])" in text[from, length), found by
// hand: a "<Sr" or "<SE", at least one character that is not ">", and the
// first ">" after it.
bool findBoundary(const char *text, size_t length, size_t from, size_t *start, size_t *end)
{
    const std::string_view dump(text, length);
    for (size_t at = dump.find("<S", from); at != std::string_view::npos;
         at = dump.find("<S", at + 1)) {
        // Too near the end to hold the fourth character, and any later candidate would be nearer
        // still.
        if (at + 3 >= length)
            return false;
        if ((text[at + 2] != 'r' && text[at + 2] != 'E') || text[at + 3] == '>')
            continue;
        const size_t close = dump.find('>', at + 4);
        if (close == std::string_view::npos)
            return false; // no later candidate can close either
        *start = at;
        *end = close + 1;
        return true;
    }
    return false;
}

// Byte range of one session in the dump; `end` is the first byte after it.
struct Span
{
    uint64_t begin;
    uint64_t end;
};
} // namespace

// First finds the session spans (progress up to 10), then parses each span into its own session,
// then binds the sessions to records (up to 90). The result points into `raw`, so the buffer must
// outlive it, and nobody else may write to it meanwhile, as no lock is taken here.
std::unique_ptr<ParsedDump> parse(uint8_t *raw, uint64_t length, const uint8_t *deviceId,
                                  void (*progress)(void *, int), void *context,
                                  const std::atomic<bool> *cancel)
{
    auto report = [&](int percent) {
        if (progress)
            progress(context, percent);
    };
    auto cancelled = [cancel] { return cancel && cancel->load(); };
    report(0);
    // Bytes are replaced one for one, so offsets in the text stay offsets in the raw dump.
    for (uint64_t i = 0; i < length; ++i) {
        if (raw[i] == 0 || raw[i] == 10 || raw[i] == 13)
            raw[i] = ' ';
    }

    // Each session runs from the start-time record written before its
    // session record to the next session's start-time record.
    const char *text = reinterpret_cast<const char *>(raw);
    std::vector<Span> spans;
    uint64_t from = 0;
    uint64_t startTimeAt = 0;
    bool startTimeSeen = false;
    bool open = false;
    uint64_t spanBegin = 0;
    uint64_t sum = 0;
    size_t ms = 0;
    size_t me = 0;
    // With "<Sr" at 0 and 500 and "<SE" at 30 and 530, the first "<SE" opens a session at 0; the
    // second closes it as 0 to 500 and opens the next at 500, which runs to the end of the dump.
    while (from < length && !cancelled() &&
           findBoundary(text, size_t(length), size_t(from), &ms, &me)) {
        if (text[ms + 2] == 'r') {
            startTimeAt = ms;
            startTimeSeen = true;
        } else {
            // A session record without a start-time record of its own
            // begins its session where it stands.
            const uint64_t boundary = startTimeSeen ? startTimeAt : ms;
            if (open) {
                spans.push_back({spanBegin, boundary});
                sum += boundary - spanBegin;
                report(int(sum * 10 / length));
            }
            spanBegin = boundary;
            open = true;
            startTimeSeen = false;
        }
        from = me;
    }
    if (open)
        spans.push_back({spanBegin, length});
    report(10);

    auto dump = std::make_unique<ParsedDump>();
    std::memcpy(dump->info.deviceId, deviceId, sizeof dump->info.deviceId);
    // Sized once before pointers to the records are handed out; growing it later could move them
    // and leave info.sessions dangling.
    dump->records.assign(spans.size(), TagCCoreKYRVSESSION{});
    for (const Span &span : spans) {
        auto session = std::make_unique<kyrv2VirtualSession>(cancel);
        // A fresh accumulator per span keeps leftover text of one session out of the next.
        std::string accumulator;
        Kyrv2::handleSerialData(accumulator, text + span.begin, size_t(span.end - span.begin),
                                session.get());
        dump->sessions.push_back(std::move(session));
        // The session just parsed may be incomplete, so the whole dump is dropped.
        if (cancelled())
            return nullptr;
    }
    for (size_t i = 0; i < spans.size(); ++i) {
        dump->sessions[i]->bindToKYRVSESSION(&dump->records[i]);
        // Two sessions report 50 and 90.
        report(int(10 + 80 * (i + 1) / spans.size()));
    }
    report(98);

    dump->info.sessionCount = int32_t(spans.size());
    dump->info.sessions = dump->records.empty() ? nullptr : dump->records.data();
    dump->info.rawDump = raw;
    dump->info.rawLength = length;
    dump->firmware = Kyrv2::findFirmwareVersion(text, size_t(length));
    // Points into dump->firmware, which must stay unchanged while the info is in use.
    dump->info.firmwareVersion = dump->firmware.empty() ? nullptr : &dump->firmware[0];
    return dump;
}

} // namespace StoredSessions

// ---- the dump -----------------------------------------------------------------------------

namespace {
// Shared by all dumps and read before each wait, so a change takes effect from the next wait on.
// It is atomic because the setter takes no lock.
std::atomic<unsigned int> g_idleWaitMs{100};
} // namespace

void STORED_SESSION_BLOB::setIdleWaitMs(unsigned int ms)
{
    g_idleWaitMs = ms;
}

STORED_SESSION_BLOB::STORED_SESSION_BLOB(OSDevice *device, const uint8_t *deviceId)
    : m_device(device)
    , m_raw(Kyrv2::kDumpBufferSize, 0)
    , m_data(OSal::Semaphore::Create())
{
    requireMutex();
    std::memcpy(m_deviceId, deviceId, sizeof m_deviceId);
}

STORED_SESSION_BLOB::~STORED_SESSION_BLOB()
{
    // Set before the joins, so that a parse under way ends early instead of running through the
    // whole dump.
    m_cancelParse = true;
    // The pointer is taken under the lock but joined outside it: the watchdog locks m_mutex itself
    // and could not finish while it is held here.
    OSal::Thread *watchdog;
    {
        OSLocker lock(m_mutex);
        m_destroying = true;
        m_done = true;
        watchdog = m_watchdog;
        m_watchdog = nullptr;
    }
    if (watchdog)
        OSal::OSJoinAndCloseThread(watchdog);
    // The watchdog is gone, so no parser can start after this point.
    if (m_parser)
        OSal::OSJoinAndCloseThread(m_parser);
    m_parser = nullptr;
    sendRequest(0, Kyrv2::kChunkSize);
    // Comes after the joins, so the watchdog cannot send a request once the old routing is back.
    restoreRouting();
    m_result.reset();
    delete m_data;
}

// The buffer is sized once in the constructor, so the pointer holds for the dump's lifetime, while
// the contents change as data arrives and when the parse blanks bytes.
uint8_t *STORED_SESSION_BLOB::getRawBufferPtr()
{
    return m_raw.data();
}

uint64_t STORED_SESSION_BLOB::getRawBufferLength()
{
    OSLocker lock(m_mutex);
    return m_length;
}

uint64_t STORED_SESSION_BLOB::expectedLength()
{
    return getRawBufferLength();
}

int STORED_SESSION_BLOB::chunkCount()
{
    OSLocker lock(m_mutex);
    return m_chunkCount;
}

int STORED_SESSION_BLOB::receivedChunks()
{
    OSLocker lock(m_mutex);
    return m_received;
}

namespace {
USBFunc::DeviceHandle handleOf(OSDevice *device)
{
    return static_cast<USBFunc::DeviceHandle>(device->m_device);
}
} // namespace

// Takes the device lock first and m_mutex inside it; code that needs both must keep this order. If
// a step after the routing change fails, the old routing is written back before false is returned.
bool STORED_SESSION_BLOB::start()
{
    OSLocker deviceLock(m_device->mutex());
    USBFunc::DeviceHandle handle = handleOf(m_device);
    if (!USBFunc::Helper_isValidHandle(handle))
        return false;
    bool routed = false;
    uint8_t routing[Kyrv2::kRoutingReportLength] = {Kyrv2::kRoutingReport, 0};
    if (USBFunc::Helper_GetFeature(handle, routing, sizeof routing)) {
        // Saved before the mode is changed, so the handheld's own setting can be restored later.
        std::memcpy(m_routing, routing, sizeof routing);
        routing[0] = Kyrv2::kRoutingReport;
        routing[1] = Kyrv2::withRoutingMode(m_routing[1], Kyrv2::kRouteSerial);
        routed = USBFunc::Helper_SetFeature(handle, routing, sizeof routing);
        if (routed)
            m_routingChanged = true;
    }
    uint8_t layoutReport[Kyrv2::kLayoutReportLength] = {Kyrv2::kLayoutReport};
    const bool haveLayout =
        routed && USBFunc::Helper_GetFeature(handle, layoutReport, sizeof layoutReport);
    bool started = false;
    if (haveLayout) {
        const Kyrv2::FlashLayout layout = Kyrv2::FlashLayout::fromReport(layoutReport);
        OSLocker lock(m_mutex);
        m_received = 0;
        m_parseProgress = 0;
        m_position = 0;
        m_length = StoredSessions::expectedLength(layout);
        m_chunkCount = int(m_length / Kyrv2::kChunkSize + 1);
        std::memset(m_chunkMap, 0, sizeof m_chunkMap);
        std::fill(m_raw.begin(), m_raw.end(), uint8_t(0));
        m_done = false;
        // Created while m_mutex is held, so the thread's first look at the chunk map waits until
        // the reset is complete and m_watchdog is stored.
        m_watchdog =
            OSal::OSCreateThread(&STORED_SESSION_BLOB::watchdogEntry, this, "STORED_SESSION_BLOB");
        started = m_watchdog != nullptr;
    }
    if (!started && m_routingChanged) {
        uint8_t kept[Kyrv2::kRoutingReportLength];
        std::memcpy(kept, m_routing, sizeof kept);
        // The flag is cleared only on success; otherwise the destructor tries again.
        if (USBFunc::Helper_SetFeature(handle, kept, sizeof kept))
            m_routingChanged = false;
    }
    return started;
}

void STORED_SESSION_BLOB::restoreRouting()
{
    if (!m_routingChanged)
        return;
    OSLocker deviceLock(m_device->mutex());
    USBFunc::DeviceHandle handle = handleOf(m_device);
    uint8_t kept[Kyrv2::kRoutingReportLength];
    std::memcpy(kept, m_routing, sizeof kept);
    if (USBFunc::Helper_isValidHandle(handle) &&
        USBFunc::Helper_SetFeature(handle, kept, sizeof kept))
        m_routingChanged = false;
}

// Must be called without m_mutex held, since waiting for the device lock under it would reverse
// the order used by start() and could deadlock.
bool STORED_SESSION_BLOB::sendRequest(uint32_t start, uint32_t end)
{
    OSLocker deviceLock(m_device->mutex());
    USBFunc::DeviceHandle handle = handleOf(m_device);
    if (!USBFunc::Helper_isValidHandle(handle))
        return false;
    uint8_t request[Kyrv2::kDumpRequestReportLength];
    Kyrv2::buildDumpRequest(start, end, request);
    return USBFunc::Helper_SetFeature(handle, request, sizeof request);
}

void STORED_SESSION_BLOB::handleFlashData(unsigned long address, int count, const void *data)
{
    OSLocker lock(m_mutex);
    // Posted before any check, so that refused or repeated data also tells the watchdog that the
    // handheld is still sending.
    m_data->Post();
    // Once all data is in, the parser owns the buffer.
    if (m_done)
        return;
    // An address beyond the buffer (a faulty or hostile handheld) is refused
    // outright; a chunk that starts inside it and runs past its end is cut.
    if (address < kBaseAddress || address - kBaseAddress >= Kyrv2::kDumpBufferSize)
        return;
    m_position = address;
    const uint64_t room = Kyrv2::kDumpBufferSize - (address - kBaseAddress);
    if (count > 0 && uint64_t(count) > room)
        count = int(room);
    if (count <= 0)
        return;
    std::memcpy(m_raw.data() + (address - kBaseAddress), data, size_t(count));
    const uint64_t first = address / Kyrv2::kChunkSize;
    // Whole chunks are marked, and a packet shorter than a chunk marks the one it starts in: 130
    // bytes mark 2 chunks, 20 bytes mark 1.
    const uint64_t n = count < int(Kyrv2::kChunkSize) ? 1 : uint64_t(count) / Kyrv2::kChunkSize;
    for (uint64_t chunk = first; chunk < first + n && chunk / 8 < StoredSessions::kChunkMapBytes;
         ++chunk) {
        const uint8_t bit = uint8_t(1u << (chunk % 8));
        // A chunk that arrives twice is copied again but counted once.
        if (!(m_chunkMap[chunk / 8] & bit)) {
            m_chunkMap[chunk / 8] |= bit;
            ++m_received;
        }
    }
    m_position = uint64_t(address) + uint64_t(count);
}

void STORED_SESSION_BLOB::watchdogEntry(void *self)
{
    static_cast<STORED_SESSION_BLOB *>(self)->watchdog();
}

// Finds a gap under the lock, sends the request without it, waits until the data pauses for the
// idle time, and looks again. A lost request is thus repeated until the data is complete or the
// dump is destroyed.
void STORED_SESSION_BLOB::watchdog()
{
    for (;;) {
        uint32_t start = 0;
        uint32_t end = 0;
        bool more;
        {
            OSLocker lock(m_mutex);
            if (m_destroying)
                return;
            more = StoredSessions::nextRequest(m_chunkMap, m_length, &start, &end);
        }
        if (!more)
            break;
        sendRequest(start, end);
        while (m_data->Pend(g_idleWaitMs.load())) {
        }
    }
    // Destruction may have begun since the last check. Under the lock, either the destructor comes
    // later and finds m_parser set, or no parser starts.
    OSLocker lock(m_mutex);
    if (m_destroying)
        return;
    // From here on handleFlashData() drops its data, which lets the parser rewrite m_raw without
    // the lock.
    m_done = true;
    m_parsing = true;
    m_parser = OSal::OSCreateThread(&STORED_SESSION_BLOB::parserEntry, this, "STORED_SESSION_BLOB");
    if (!m_parser)
        m_parsing = false;
}

void STORED_SESSION_BLOB::parserEntry(void *self)
{
    static_cast<STORED_SESSION_BLOB *>(self)->runParser();
}

void STORED_SESSION_BLOB::parseProgress(void *self, int percent)
{
    auto *blob = static_cast<STORED_SESSION_BLOB *>(self);
    OSLocker lock(blob->m_mutex);
    blob->m_parseProgress = percent;
}

void STORED_SESSION_BLOB::runParser()
{
    uint64_t length;
    {
        OSLocker lock(m_mutex);
        length = m_length;
    }
    // Runs without m_mutex, because the progress callback locks it and percent() has to stay
    // answerable during the parse.
    std::unique_ptr<StoredSessions::ParsedDump> parsed =
        StoredSessions::parse(m_raw.data(), length, m_deviceId, &STORED_SESSION_BLOB::parseProgress,
                              this, &m_cancelParse);
    if (!parsed)
        return; // the dump is being destroyed
    OSLocker lock(m_mutex);
    // Stored under the lock in one step; from then on percent() gives 100 and result() the info.
    m_result = std::move(parsed);
    m_parseProgress = 100;
}

// While data arrives, takes the larger of two estimates: chunks received, scaled to 25, and the
// last position, scaled to 80. With 10 of 20 chunks in and the position at half the length, they
// are 12 and 40, so 40 is returned. A position far enough past the length to give 100 or more is
// ignored in favour of the chunk count.
int STORED_SESSION_BLOB::percent()
{
    OSLocker lock(m_mutex);
    if (m_parsing) {
        if (m_result)
            return 100;
        // Held at 99 until the result is stored: a parse progress of 4 gives 93, and 12 or more
        // gives 99.
        return std::min(99, 90 + m_parseProgress * 3 / 4);
    }
    int c;
    if (m_chunkCount == 0)
        c = m_position < m_length ? 0 : 25;
    else
        c = std::max(0, m_received * 25 / m_chunkCount);
    const int p = m_length == 0 ? 0 : int(m_position * 80 / m_length);
    return c < p && p < 100 ? p : c;
}

// The dump keeps ownership, so the pointer is valid only until the dump is destroyed.
TagCCoreKYRV2INFO *STORED_SESSION_BLOB::result()
{
    OSLocker lock(m_mutex);
    return m_result ? &m_result->info : nullptr;
}

} // namespace CCoreSpace
