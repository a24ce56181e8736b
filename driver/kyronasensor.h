#pragma once

// Loading and unloading the KyronaSensor driver in this process. While it is
// loaded, every pulse sensor and handheld on the virtual bus or on hidraw
// gets a driver object and its node "kyrona.%03d".

namespace KyronaSensor {

// Loads the driver; loads nest, each one needs its unload. True when the
// driver is loaded (it refuses its devices when no major number is free).
bool load();
// Gives up one load; the last one terminates every driver object and
// removes the driver. False while a node that outlived its device is still
// open: the driver then goes with the next unload after that close.
bool unload();
bool isLoaded();

} // namespace KyronaSensor
