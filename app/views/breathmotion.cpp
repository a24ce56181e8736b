#include "breathmotion.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

BreathMotion::BreathMotion(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &BreathMotion::step);
}

void BreathMotion::start(double from, double to, int halfMs)
{
    m_from = from;
    m_to = to;
    m_halfMs = std::max(1, halfMs);
    m_running = true;
    m_drawn = -1;
    m_clock.start();
    step();
}

void BreathMotion::stop()
{
    m_running = false;
    m_timer.stop();
}

int BreathMotion::halves() const
{
    return m_running ? int(m_clock.elapsed() / m_halfMs) : 0;
}

double BreathMotion::sideAt(qint64 ms) const
{
    const qint64 half = ms / m_halfMs;
    const double share = double(ms % m_halfMs) / m_halfMs;
    // Shrinking in the even halves, growing back in the odd ones.
    const double along = half % 2 == 0 ? share : 1 - share;
    return m_from + (m_to - m_from) * along;
}

int BreathMotion::frameMs()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double rate = screen ? screen->refreshRate() : 0;
    return rate >= 10 && rate <= 500 ? int(std::lround(1000 / rate)) : 16;
}

void BreathMotion::step()
{
    if (!m_running)
        return;
    const qint64 now = m_clock.elapsed();
    const double side = sideAt(now);
    const long drawn = std::lround(side);
    // A timer may fire a little before its time, still on the size drawn.
    if (drawn != m_drawn) {
        m_drawn = drawn;
        emit sideChanged(side);
        if (!m_running)
            return;
    }
    // The next frame that draws another whole-pixel side; a breath reaches
    // its turn within half a breath, so the search ends there.
    const int frame = frameMs();
    qint64 next = now + frame;
    while (next < now + m_halfMs + frame && std::lround(sideAt(next)) == drawn)
        next += frame;
    m_timer.start(int(next - now));
}
