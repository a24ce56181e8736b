#pragma once

// The driver-wide state of KyronaSensor: the character-device switch every
// node is reached through, the log level, and the table that maps a node's
// minor number to the driver object serving it.

#include "kern/bsd.h"
#include "kern/iolib.h"

class com_orvandel_kyrona;

struct kyronaDriverGlobals
{
    static constexpr int kSlots = 256;

    struct Slot
    {
        com_orvandel_kyrona *pThis;
        SInt32 cnt;
    };

    SInt32 debugLevel;
    Slot table[kSlots];
    SInt32 fMajor;

    kyronaDriverGlobals();
    ~kyronaDriverGlobals();
    kyronaDriverGlobals(const kyronaDriverGlobals &) = delete;
    kyronaDriverGlobals &operator=(const kyronaDriverGlobals &) = delete;

    // Only the minor number (the low 24 bits) of `dev` selects the slot.
    // Each reference a slot counts holds a retain on its object.
    void registerThisObj(kdev_t dev, com_orvandel_kyrona *object);
    com_orvandel_kyrona *getObjFromDev(kdev_t dev, const char *caller);
    void unregisterThisObj(kdev_t dev, com_orvandel_kyrona *object, const char *caller);
    bool holdsObject(kdev_t dev);
    SInt32 slotCount(kdev_t dev);
    void dumpMyState();

private:
    // Covers a slot's look-up with its count, and a release with the
    // clearing of the slot, so that no caller takes an object being freed.
    IOLock *m_lock;
};

// The state of the loaded driver; null while it is not loaded.
extern kyronaDriverGlobals *gDriverGlobals;

// The switch of the driver's nodes.
extern const struct cdevsw dispatchTable;
