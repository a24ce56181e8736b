#pragma once

#include "core/ccoreapi.h"
#include "drivers/threadedusbdriver.h"

namespace CCoreSpace {

// What the device session asks of the Kyrona2 handheld's driver. The driver
// of the handheld fills it; a session without one finds no handheld.
class HandheldDriver : public ThreadedUsbDriver
{
public:
    using ThreadedUsbDriver::ThreadedUsbDriver;

    virtual int CCinit(int deviceType) = 0;
    virtual int StartDevice() = 0;
    virtual int StartSession(int level) = 0;
    virtual int StopDevice() = 0;
    virtual void SetCallbacksModern(CCoreScoreCallback score, CCorePPGCallback ppg,
                                    CCoreIBICallback ibi, CCoreErrorCallback error,
                                    CCoreIBICallback resampled) = 0;
    virtual int getDeviceInfo(char *first, char *second) = 0;
    virtual int Xio(int type, char *text) = 0;
    // The handheld's current 64-value power spectrum.
    virtual int *GetPwrSpec() = 0;
};

// Makes the handheld's driver for a session; null when the SDK has none.
HandheldDriver *createHandheldDriver(CCorePrivate *session);

} // namespace CCoreSpace
