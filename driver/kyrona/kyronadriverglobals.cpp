/*
 * Finds the driver object behind a device minor number and keeps it alive while an entry point
 * works with it. Registering and each successful lookup retain the object and raise its slot's
 * count; unregisterThisObj undoes one such step, and the last one empties the slot. The table is
 * read and changed under m_lock, except in the destructor. The constructor also adds the character
 * device switch, and the destructor removes it once no slot is in use.
 */
#include "kyronadriverglobals.h"

#include "com_orvandel_kyrona.h"

kyronaDriverGlobals *gDriverGlobals = nullptr;

namespace {
constexpr const char *kBuildDate = __DATE__;
constexpr const char *kBuildTime = __TIME__;
} // namespace

kyronaDriverGlobals::kyronaDriverGlobals()
    : debugLevel(0)
    , table{}
    , fMajor(0)
    , m_lock(IOLockAlloc())
{
    // A negative index asks the kernel to look for a free major from that number upward. A failure
    // leaves fMajor negative, which the destructor tests before removing the switch.
    fMajor = cdevsw_add(-kFirstDriverMajor, &dispatchTable);
    SInt32 level = 0;
    if (PE_parse_boot_argn("kyrona_debug_level", &level, sizeof level))
        debugLevel = level;
    IOLog("kyronaDriver %s - %s -- Init of globals in constructor -- %s @ %p\n", kBuildDate,
          kBuildTime, fMajor > 0 ? "Successful" : "Failed", static_cast<void *>(this));
}

kyronaDriverGlobals::~kyronaDriverGlobals()
{
    for (const Slot &slot : table) {
        if (slot.cnt > 0)
            panic("Objects still in global table? @%s:%d", __FILE__, __LINE__);
    }
    if (fMajor > 0)
        cdevsw_remove(fMajor, &dispatchTable);
    IOLockFree(m_lock);
}

void kyronaDriverGlobals::registerThisObj(kdev_t dev, com_orvandel_kyrona *object)
{
    const int index = kminor(dev);
    if (index >= kSlots)
        panic("index out of range (%d) while trying to register this pointer @%s:%d", index,
              __FILE__, __LINE__);
    IOLockLock(m_lock);
    Slot &slot = table[index];
    // The same object may register again and only raises the count; a different one would take
    // over a slot that still has users.
    if (slot.pThis && slot.pThis != object) {
        IOLockUnlock(m_lock);
        panic("Trying to re-register with different object! @%s:%d", __FILE__, __LINE__);
    }
    object->retain();
    slot.pThis = object;
    ++slot.cnt;
    IOLockUnlock(m_lock);
}

com_orvandel_kyrona *kyronaDriverGlobals::getObjFromDev(kdev_t dev, const char *caller)
{
    const int index = kminor(dev);
    if (index >= kSlots)
        panic("index out of range (%d) while trying to getObjFromDev @%s:%d", index, __FILE__,
              __LINE__);
    IOLockLock(m_lock);
    com_orvandel_kyrona *object = table[index].pThis;
    // Retaining under the lock stops another thread's last unregisterThisObj from freeing the
    // object between the lookup and the retain.
    if (object) {
        object->retain();
        ++table[index].cnt;
    }
    IOLockUnlock(m_lock);
    // Only after the unlock, because dumpMyState takes m_lock itself and the lock is not
    // recursive.
    if (debugLevel > 0) {
        IOLog("getObj - %s - ", caller);
        dumpMyState();
    }
    return object;
}

void kyronaDriverGlobals::unregisterThisObj(kdev_t dev, com_orvandel_kyrona *object,
                                            const char *caller)
{
    const int index = kminor(dev);
    if (index >= kSlots)
        panic("index out of range (%d) while trying to unregister this pointer @%s:%d", index,
              __FILE__, __LINE__);
    IOLockLock(m_lock);
    Slot &slot = table[index];
    com_orvandel_kyrona *released = nullptr;
    // An empty slot is left alone and nothing is released.
    if (slot.pThis) {
        if (slot.pThis != object) {
            // Copied while the lock is held, so the message shows the pointer that failed the
            // comparison.
            com_orvandel_kyrona *held = slot.pThis;
            IOLockUnlock(m_lock);
            panic("kyronaDriverGlobals::unregisterThisObj - trying to unregister slot (%d) with "
                  "different object %p, %p @%s:%d",
                  index, static_cast<void *>(held), static_cast<void *>(object), __FILE__,
                  __LINE__);
        }
        if (slot.cnt <= 0) {
            IOLockUnlock(m_lock);
            panic("Deferenced object too many times! @%s:%d", __FILE__, __LINE__);
        }
        released = slot.pThis;
        // After one registration and one lookup the count is 2: the first call leaves 1 and keeps
        // the object findable, the second clears the slot, and later lookups get null.
        if (--slot.cnt == 0)
            slot.pThis = nullptr;
    }
    IOLockUnlock(m_lock);
    if (debugLevel > 0) {
        IOLog("unregister - %s - ", caller);
        dumpMyState();
    }
    // The last reference may free the object: only after the slot is clear.
    if (released)
        released->release();
}

// Answers false for a minor beyond the table instead of panicking, so it can be used to probe for
// a slot.
bool kyronaDriverGlobals::holdsObject(kdev_t dev)
{
    const int index = kminor(dev);
    if (index >= kSlots)
        return false;
    IOLockLock(m_lock);
    const bool held = table[index].pThis != nullptr;
    IOLockUnlock(m_lock);
    return held;
}

SInt32 kyronaDriverGlobals::slotCount(kdev_t dev)
{
    const int index = kminor(dev);
    if (index >= kSlots)
        return 0;
    IOLockLock(m_lock);
    // A snapshot: other threads may change the count as soon as the lock is dropped.
    const SInt32 count = table[index].cnt;
    IOLockUnlock(m_lock);
    return count;
}

void kyronaDriverGlobals::dumpMyState()
{
    if (debugLevel <= 0)
        return;
    IOLog("globals @ %p - {\n", static_cast<void *>(this));
    IOLog("debugLevel=%d,fMajor=%d\n", int(debugLevel), int(fMajor));
    IOLog("table-{\n");
    // Callers must not hold m_lock here.
    IOLockLock(m_lock);
    for (int i = 0; i < kSlots; ++i) {
        if (table[i].pThis)
            IOLog("%d-{pThis=%p,cnt=%d}\n", i, static_cast<void *>(table[i].pThis),
                  int(table[i].cnt));
    }
    IOLockUnlock(m_lock);
    IOLog("}}\n");
}
