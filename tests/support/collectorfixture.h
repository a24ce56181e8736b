/*
 * Test doubles for the collector's two interfaces. The collector reads and writes the session's
 * plain public fields through the overrides, while beats and sample blocks pile up in vectors in
 * arrival order. A test sets the fields beforehand and reads them and the vectors afterwards.
 */
#pragma once

// A device session and a sensor driver as far as the data collector sees
// them: records what the collector hands over. Plain C++, so benchmarks can
// use it too.

#include "collector/datacollector.h"

#include <cstdint>
#include <vector>

namespace KyTest {

class RecordingCollectorSession : public CCoreSpace::CollectorSession
{
public:
    struct Beat
    {
        int ibi;
        int sessionTime;
    };

    uint32_t collectorStartTick() const override { return startTick; }
    void setCollectorStartTick(uint32_t tick) override { startTick = tick; }
    int storedValueCount() const override { return storedValues; }
    bool isPolledMode() const override { return polled; }
    void setPolledLastIbi(int ibi) override { polledLastIbi = ibi; }
    int sessionTime() const override { return time; }
    void setSessionTime(int ms) override { time = ms; }
    void newPpgBlock(int *samples) override
    {
        std::vector<int> block;
        // A zero ends the block and is not stored: {5, 7, 0} is kept as {5, 7} with a true entry
        // in blockEnds. Copying matters because the vector must not depend on the caller's buffer.
        for (int i = 0; i <= CCoreSpace::CDataCollector::kMaxBlockSize && samples[i] != 0; ++i)
            block.push_back(samples[i]);
        blocks.push_back(block);
        blockEnds.push_back(samples[block.size()] == 0);
    }
    void newIbi(int ibi, int sessionTimeMs) override { beats.push_back({ibi, sessionTimeMs}); }

    uint32_t startTick = 0;
    int storedValues = 1;
    bool polled = false;
    int polledLastIbi = 0;
    int time = 0;
    std::vector<Beat> beats;
    std::vector<std::vector<int>> blocks;
    std::vector<bool> blockEnds;
};

class FixedScales : public CCoreSpace::CollectorScaleSource
{
public:
    FixedScales() = default;
    explicit FixedScales(const CCoreSpace::CollectorScales &s)
        : scales(s)
    {}
    // Hands out the member itself, so a change to scales shows through references already given.
    const CCoreSpace::CollectorScales &collectorScales() const override { return scales; }
    CCoreSpace::CollectorScales scales;
};

} // namespace KyTest
