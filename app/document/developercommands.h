#pragma once

#include <QtGlobal>

#include <functional>

// What the document window's developer commands share across windows.
namespace DeveloperCommands {

// The clock of the event-loop measurement, in whole seconds; tests install
// their own. An empty clock restores the wall clock.
using Clock = std::function<qint64()>;
void setClock(Clock clock);

} // namespace DeveloperCommands
