#pragma once

// Reading the sessions a Kyrona2 handheld keeps in flash: the dump of the
// flash text, re-requests of whatever did not arrive, and the parse into
// one record per session on a thread of its own.

#include "drivers/kyrv2info.h"
#include "drivers/kyrv2protocol.h"
#include "drivers/sessionsetabledata.h"
#include "os/osal.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace CCoreSpace {

// The parse target of one stored session.
class kyrv2VirtualSession : public SessionSetableData
{
public:
    // `cancel`, when given, stops the parse into this session once set.
    explicit kyrv2VirtualSession(const std::atomic<bool> *cancel = nullptr);
    ~kyrv2VirtualSession() override;

    void StartNewSession() override;
    void SetSR(int hour, int minute, int second, int day, int month, int year) override;
    void SetSessionTime(int time) override;
    void SetCurScore(int score) override;
    void SetCurAScore(int score) override;
    void SetCurEp(float coherence) override;
    void SetCurrentChallengeLevel(int level) override;
    void SetPwrSpec(int *) override {}
    void SetCurHrt(float rate) override;
    void SetArtifactStatus(int status) override;
    void SetArtifactCount(int count) override;
    void SetCurIBI(int ibi) override;
    void SetRealIBI(int ibi) override;
    void SetCurPPG(int) override {}
    void SetACKReceived(bool) override {}
    void SetNAKReceived(bool) override {}
    bool parseCancelled() const override { return m_cancel && m_cancel->load(); }

    // Fills `record` with copies of the arrays, which this session owns.
    void bindToKYRVSESSION(TagCCoreKYRVSESSION *record);
    int challengeLevel() const { return m_level; }

private:
    void releaseBound();

    const std::atomic<bool> *m_cancel;
    bool m_startSet = false;
    int m_start[6] = {}; // hour, minute, second, day, month, year
    int m_level = 0;
    std::vector<int32_t> m_realIbis;
    std::vector<int32_t> m_ibis;
    std::vector<bool> m_artifacts;
    std::vector<int32_t> m_artifactCounts;
    std::vector<int32_t> m_heartRates;
    std::vector<int32_t> m_sessionTimes;
    std::vector<int32_t> m_scores;
    std::vector<int32_t> m_accumulated;
    std::vector<float> m_coherences;
    std::vector<void *> m_bound;
};

// Opaque handles for the dumps of one driver.
class SafePointer
{
public:
    SafePointer();
    ~SafePointer();
    SafePointer(const SafePointer &) = delete;
    SafePointer &operator=(const SafePointer &) = delete;

    // Refusals are thrown as texts.
    void *registerPointer(void *pointer);
    void *validatePointer(void *handle);
    void destroyPointer(void *handle);

    static constexpr uintptr_t kFirstHandle = 0xFEE1600D;

private:
    std::map<uintptr_t, void *> m_map;
    uintptr_t m_counter = kFirstHandle;
    OSal::Mutex *m_lock;
};

namespace StoredSessions {

// L: the bytes a dump reads for a layout.
uint64_t expectedLength(const Kyrv2::FlashLayout &layout);
// One bit per 55-byte chunk, least significant bit first.
constexpr size_t kChunkMapBytes = 9533;
// The next range to ask for, from the first missing chunk; false when all
// data up to `length` is in.
bool nextRequest(const uint8_t *chunkMap, uint64_t length, uint32_t *start, uint32_t *end);

// The parsed dump and everything it points to.
struct ParsedDump
{
    ParsedDump() = default;
    ParsedDump(const ParsedDump &) = delete;
    ParsedDump &operator=(const ParsedDump &) = delete;

    TagCCoreKYRV2INFO info{};
    std::vector<TagCCoreKYRVSESSION> records;
    std::vector<std::unique_ptr<kyrv2VirtualSession>> sessions;
    std::string firmware;
};

// Parses raw[0, length) in place (NUL, LF and CR become blanks). `progress`,
// when given, receives 0 … 98 as the parse advances. Once `cancel` (when
// given) is set, the parse stops within a few records and returns null.
std::unique_ptr<ParsedDump> parse(uint8_t *raw, uint64_t length, const uint8_t *deviceId,
                                  void (*progress)(void *context, int percent) = nullptr,
                                  void *context = nullptr,
                                  const std::atomic<bool> *cancel = nullptr);

} // namespace StoredSessions

// One dump of the stored sessions with its watchdog and parsing threads.
class STORED_SESSION_BLOB : public OSal::LockableObject
{
public:
    // `device` holds the USB handle and its lock.
    STORED_SESSION_BLOB(OSDevice *device, const uint8_t *deviceId);
    ~STORED_SESSION_BLOB() override;

    virtual uint8_t *getRawBufferPtr();
    virtual uint64_t getRawBufferLength();

    // Switches the routing, reads the layout and starts the watchdog.
    bool start();
    void handleFlashData(unsigned long address, int count, const void *data);
    int percent();
    // The parsed dump once the percent is 100, else null.
    TagCCoreKYRV2INFO *result();

    uint64_t expectedLength();
    int chunkCount();
    int receivedChunks();

    // How long the watchdog waits without flash data before it asks again
    // (100 ms; tests shorten it).
    static void setIdleWaitMs(unsigned int ms);
    static constexpr uint32_t kBaseAddress = 0;

private:
    static void watchdogEntry(void *self);
    static void parserEntry(void *self);
    static void parseProgress(void *self, int percent);
    void watchdog();
    void runParser();
    bool sendRequest(uint32_t start, uint32_t end);
    void restoreRouting();

    OSDevice *m_device;
    uint8_t m_deviceId[16];
    std::vector<uint8_t> m_raw;
    uint8_t m_chunkMap[StoredSessions::kChunkMapBytes] = {};
    uint64_t m_length = 0;
    int m_chunkCount = 0;
    int m_received = 0;
    uint64_t m_position = 0;
    OSal::Semaphore *m_data;
    OSal::Thread *m_watchdog = nullptr;
    OSal::Thread *m_parser = nullptr;
    bool m_parsing = false;
    int m_parseProgress = 0;
    uint8_t m_routing[Kyrv2::kRoutingReportLength] = {};
    bool m_routingChanged = false;
    bool m_done = false;
    bool m_destroying = false;
    // Set when the dump is destroyed: a parse in progress is no longer wanted.
    std::atomic<bool> m_cancelParse{false};
    std::unique_ptr<StoredSessions::ParsedDump> m_result;
};

} // namespace CCoreSpace
