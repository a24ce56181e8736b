/*
 * Polls a condition between short runs of the event loop, so that queued events can make it true.
 */
#include "signalwait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace KyTest {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // A last check counts what came true just before the deadline.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool waitForCount(QSignalSpy &spy, int count, int timeoutMs)
{
    return waitUntil([&] { return spy.count() >= count; }, timeoutMs);
}

} // namespace KyTest
