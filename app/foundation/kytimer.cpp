#include "kytimer.h"

#include "numbers.h"

#include <algorithm>

KyTimer::KyTimer(QObject *parent, double intervalSecs, const QString &name)
    : QTimer(parent)
    , m_interval(intervalSecs)
    , m_name(name)
{
    setSingleShot(true);
    if (intervalSecs != -1)
        setInterval(Ky::timerMilliseconds(intervalSecs * 1000));
    // Connected first, so it re-arms before any slot of the owner runs.
    connect(this, &QTimer::timeout, this, &KyTimer::onTimeout);
}

void KyTimer::go()
{
    m_clock.start();
    m_nextDue = m_interval;
    start(Ky::timerMilliseconds(m_interval * 1000));
}

void KyTimer::resetInterval(double intervalSecs)
{
    m_interval = intervalSecs;
    // QTimer::setInterval restarts a running timer; the running period is
    // kept instead and the new interval applies from the next re-arming.
    if (!isActive())
        setInterval(Ky::timerMilliseconds(intervalSecs * 1000));
}

void KyTimer::onTimeout()
{
    if (m_nextDue == 0)
        return;
    const double elapsedMs = double(m_clock.elapsed());
    m_nextDue = (m_interval * 1000 + elapsedMs) * 0.001;
    start(Ky::timerMilliseconds(std::max(0.0, m_nextDue * 1000 - elapsedMs)));
}
