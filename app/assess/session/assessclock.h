#pragma once

#include <QtGlobal>

namespace KyAssess {

// The one time source of a running assessment: the measurement clock, the
// application clock the watchdog compares with, and the periods of the
// session tick and the watchdog all read it, so a replacement (a test's,
// or one running faster than real time) moves them together.
class AssessClock
{
public:
    virtual ~AssessClock();

    // Milliseconds from a fixed origin; never runs back.
    virtual double nowMs() const = 0;
    // The timer interval that stands for `nominalMs` of this clock's time.
    virtual int periodMs(int nominalMs) const { return nominalMs; }

    // The clock in use: the monotonic system clock unless replaced.
    static AssessClock &current();
    // Installs `clock` (not owned; null restores the system clock).
    static void replace(AssessClock *clock);
};

// A restartable stopwatch on the current clock, invalid until started.
class Stopwatch
{
public:
    void restart();
    void invalidate() { m_valid = false; }
    bool isValid() const { return m_valid; }
    // Elapsed milliseconds; 0 while invalid.
    double elapsedMs() const;
    double elapsedSeconds() const { return elapsedMs() / 1000.0; }

private:
    double m_startMs = 0;
    bool m_valid = false;
};

} // namespace KyAssess
