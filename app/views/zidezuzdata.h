#pragma once

#include <array>

struct SessionData;

// Scaling state of one of the mandala window's two small graphs.
struct GraphData
{
    float pixelsPerSecond = 0;
    float top = 0;
    float bottom = 0;
    // Coherence graph only: the range kept between score updates.
    float floor = 0;
    float ceiling = 0;
    float height = 0;
    int challenge = 0;
    const SessionData *sessionData = nullptr; // not owned
    float pixelsPerVal = 0;

    // 90 seconds fill `width`.
    void setPixelsPerSecond(float width);
    void resetPixelsPerVal();
    // Widens the coherence range for the score `cs`; true when the scale
    // changed. `changed` is set only by a change past the fresh preset range.
    bool resetCotTopBottomWithCS(float cs, bool *changed);
    void computeCOTRange();
    void computeHRVRange();

    // The coherence top a level starts with, -1 for a level outside 1 to 4.
    static float presetTop(int challenge);
};

// The ring of 36 ticks that sums up the coherence levels of a session.
// Position 0 is at twelve o'clock; positions advance clockwise by 10 degrees.
struct EggTimer
{
    static constexpr int kTicks = 36;

    int count = 0;
    std::array<int, kTicks> ticks{};
    int start = 0;
    int emptyTicks = kTicks;
    int filledTicks = 0;

    EggTimer() { reset(); }
    void reset();
    // Advances the ring after one score; the shares are the fractions of the
    // scored levels that were medium and high.
    void incr(float mediumShare, float highShare);
};

// Time of the latest beat or score, and the levels of the scores so far.
struct LiveData
{
    double time = 0; // ms
    int count = 0;
    std::array<int, 3> levelCounts{{0, 0, 0}};

    void clear() { *this = LiveData(); }
};

namespace ZidezuzLevels {
// 0xRRGGBB of the low, medium and high coherence levels.
constexpr unsigned kColours[3] = {0xB92834, 0x245FD2, 0x55B619};
} // namespace ZidezuzLevels
