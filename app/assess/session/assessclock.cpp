/*
 * Supplies the time in fractional milliseconds, from Qt's elapsed timer or an installed
 * replacement; a Stopwatch keeps one start reading and subtracts it from a later one.
 */
#include "assessclock.h"

#include <QElapsedTimer>

namespace KyAssess {

namespace {

class SystemClock : public AssessClock
{
public:
    SystemClock() { m_timer.start(); }
    double nowMs() const override { return double(m_timer.nsecsElapsed()) / 1e6; }

private:
    QElapsedTimer m_timer;
};

AssessClock *g_replacement = nullptr;

} // namespace

AssessClock::~AssessClock() = default;

AssessClock &AssessClock::current()
{
    static SystemClock system;
    return g_replacement ? *g_replacement : system;
}

void AssessClock::replace(AssessClock *clock)
{
    g_replacement = clock;
}

void Stopwatch::restart()
{
    // Readings of two clocks cannot be compared, so restart after replace().
    m_startMs = AssessClock::current().nowMs();
    m_valid = true;
}

double Stopwatch::elapsedMs() const
{
    return m_valid ? AssessClock::current().nowMs() - m_startMs : 0;
}

} // namespace KyAssess
