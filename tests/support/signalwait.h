#pragma once

#include <QObject>
#include <QSignalSpy>

#include <functional>

namespace KyTest {

// Runs the event loop until `condition` holds or `timeoutMs` passes.
// Returns whether the condition held. Use this instead of fixed sleeps.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

// Waits until `spy` has recorded at least `count` emissions.
bool waitForCount(QSignalSpy &spy, int count, int timeoutMs = 5000);

} // namespace KyTest
