/*
 * Loads nest: load creates whatever is missing of the driver globals and the registration, and the
 * last unload takes both down. gLoadLock serialises this. The two are tracked apart, because an
 * unload can end the registration yet keep the globals for a node still open.
 */
#include "kyronasensor.h"

#include "kern/iousb.h"
#include "kern/kthread.h"
#include "kyrona/com_orvandel_kyrona.h"
#include "kyrona/kyronadriverglobals.h"

#include <mutex>

namespace KyronaSensor {

namespace {

std::mutex gLoadLock;
int gLoads = 0;
bool gMatching = false;

// Every pulse sensor and the handheld the application reads through a node.
const std::vector<IOUSBPersonality> kPersonalities = {
    {0x0E30, 0x0001}, {0x0E30, 0x0002}, {0x10C4, 0x0001}, {0x0E30, 0x0008}};

bool slotsInUse()
{
    for (const kyronaDriverGlobals::Slot &slot : gDriverGlobals->table) {
        if (slot.cnt > 0)
            return true;
    }
    return false;
}

} // namespace

bool load()
{
    std::lock_guard<std::mutex> guard(gLoadLock);
    ++gLoads;
    if (!gDriverGlobals) {
        com_orvandel_kyrona::resetInstanceCounter();
        gDriverGlobals = new kyronaDriverGlobals;
    }
    if (!gMatching) {
        IOUSBFamily::registerDriver(kPersonalities, &com_orvandel_kyrona::factory);
        gMatching = true;
    }
    return true;
}

bool unload()
{
    std::lock_guard<std::mutex> guard(gLoadLock);
    // After two loads the first unload goes from 2 to 1 and returns, the second reaches 0 and goes
    // on. At 0 nothing is decremented, so a retry after a refusal gets through.
    if (gLoads > 0 && --gLoads > 0)
        return true;
    if (gMatching) {
        IOUSBFamily::unregisterDriver();
        gMatching = false;
    }
    if (!gDriverGlobals)
        return true;
    if (slotsInUse())
        return false;
    kernWaitForThreads();
    delete gDriverGlobals;
    gDriverGlobals = nullptr;
    return true;
}

bool isLoaded()
{
    std::lock_guard<std::mutex> guard(gLoadLock);
    return gDriverGlobals != nullptr;
}

} // namespace KyronaSensor
