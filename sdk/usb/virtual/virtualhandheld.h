#pragma once

// The Kyrona2 handheld as a virtual device: its ids and 64-byte reports,
// the answers to its commands, a live session streamed from a beat list,
// the feature reports of its id, clock, routing, write protection, erase,
// flash writes and dump requests, and a flash that holds stored-session
// text which dump requests send back in 55-byte chunks.

#include "virtualusbdevice.h"

#include <array>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace CCoreSpace {

class VirtualHandheld : public VirtualUsbDevice
{
public:
    static constexpr uint32_t kDefaultAreaSize = 0x3F0000;
    static constexpr uint32_t kDefaultIdSectorEnd = 0x3FFFFF;
    // The flash the device models; its id sector lies at its end.
    static constexpr uint32_t kFlashSize = 0x400000;

    static constexpr uint32_t kNoStall = UINT32_MAX;

    struct Config
    {
        // The live session's beat intervals (ms), repeated.
        std::vector<int> beatsMs = {1000, 950, 900, 950, 1000, 1050, 1100, 1050};
        // Live time runs this many times faster than the device's clock.
        double speed = 1.0;
        // The live coherence values (times 100), each for ten records in
        // turn; empty: the handheld's own climbing steps.
        std::vector<int> coherences100;
        // The stored-session text in flash, from address 0.
        std::string storedText;
        // Chunks (55 bytes each, by index) left out the first time they are asked for.
        std::set<uint32_t> dropChunks;
        // Asked for flash data, the device sends none.
        bool stall = false;
        // Chunks from this index on are never sent, however often they are
        // asked for: a dump that stops part way without an error.
        uint32_t stallFromChunk = kNoStall;
        // Commands that begin with one of these are answered "CO NAK".
        std::vector<std::string> refuse;
        std::array<uint8_t, 16> id = {0x4B, 0x59, 0x32, 0x00, 0x10, 0x20, 0x30, 0x40,
                                      0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0};
        // An erased id sector: every id byte 0xFF.
        bool noId = false;
        int64_t clock = 1395392707; // 2014-03-21 09:05:07 UTC
        // Feature reports (by id) the device refuses.
        std::set<uint8_t> refuseFeatures;
        // This many commands get no answer at all.
        int unansweredCommands = 0;
        // The count byte of flash data reports (each carries 55 bytes).
        uint8_t chunkCountByte = 55;
        // The layout report's values (tests give odd ones).
        uint32_t areaSize = kDefaultAreaSize;
        uint32_t idSectorEnd = kDefaultIdSectorEnd;
    };

    struct FeatureCall
    {
        bool get;
        std::vector<uint8_t> bytes; // as sent (SET) or as answered (GET)
    };

    explicit VirtualHandheld(const Config &config);
    ~VirtualHandheld() override;

    // What the host did.
    std::vector<std::string> commands() const;
    std::vector<FeatureCall> featureCalls() const;
    std::vector<std::pair<uint32_t, uint32_t>> dumpRequests() const;
    // State a test may look at or change.
    std::array<uint8_t, 16> deviceId() const;
    int64_t clockSeconds() const;
    uint8_t routingMode() const;
    uint32_t recordedLength() const;
    std::string storedText() const;
    bool liveRunning() const;
    void setStall(bool stall);
    void setRefused(std::vector<std::string> prefixes);

protected:
    void produceReport(uint8_t *report) override;
    double reportPeriodMs() const override { return 1.0; }
    void receivedOutputReport(const OutputReport &report) override;
    int pendingReportWaitMs(double nowMs) override;
    bool featureRequest(bool get, uint8_t reportId, uint8_t *data, uint16_t length,
                        int *done) override;

private:
    void queueText(const std::string &text);
    void answerCommand(const std::string &command);
    void emitLiveStep();
    void erase(uint32_t address, uint32_t length);
    void serveDump(uint32_t start, uint32_t end);
    uint32_t idSectorAddress() const;

    Config m_config;
    std::vector<uint8_t> m_flash;
    std::vector<uint8_t> m_idSector;
    uint32_t m_recorded = 0;
    uint8_t m_routing = 0;
    uint8_t m_protection = 1;
    int64_t m_clockBase;
    double m_clockSetAt;
    std::deque<std::array<uint8_t, 64>> m_pending;
    uint16_t m_sequence = 0;
    double m_lastDelivered = -1.0;
    std::set<uint32_t> m_dropped;
    int m_unanswered = 0;

    bool m_live = false;
    double m_liveStart = 0;
    uint64_t m_liveStep = 0;
    size_t m_beatIndex = 0;
    double m_beatEnd = 0; // live ms at which the current beat ends
    int m_lastBeat = 0;
    int m_level = 1;
    int m_accumulated = 0;

    std::vector<std::string> m_commands;
    std::vector<FeatureCall> m_features;
    std::vector<std::pair<uint32_t, uint32_t>> m_requests;
};

} // namespace CCoreSpace
