#pragma once

// The SDK's function interface: plain functions with unmangled names over one
// device session per handle (a CCorePrivate pointer).

namespace CCoreSpace {
class CCorePrivate;
}
using CCoreHandle = CCoreSpace::CCorePrivate *;

extern "C" {

// Device type in the low byte of the open flags.
enum CCoreKYRV_DEVICE_TYPE
{
    CCoreDeviceSensor = 0,
    CCoreDeviceHandheld = 1,
    CCoreDeviceAutomatic = 2,
    CCoreDeviceDriverless = 3,
    CCoreDeviceDriverlessNoTimer = 4,
};

// Further open flags.
enum
{
    CCoreFlagCallbackMode = 0x100,
    CCoreFlagPolledMode = 0x200,
    CCoreFlagModeBits = 0x700,
    CCoreFlagStartBuffer = 0x800,
    CCoreFlagBeatsAlways = 0x1000,
    CCoreFlagRecorded = 0x10000,
};

enum
{
    CCoreModeCallback = 256,
    CCoreModePolled = 512,
};

struct CCoreAsync
{
    CCoreHandle session; // null once a close has destroyed the session
    int deviceType;
    int result;
    void *context;
};

typedef int (*CCoreScoreCallback)(CCoreHandle, int level, int accumulated, float coherence,
                                  int time, int *spectrum);
typedef int (*CCorePPGCallback)(CCoreHandle, int *samples, int time);
typedef int (*CCoreIBICallback)(CCoreHandle, int ibi, int time, unsigned int artifact);
typedef int (*CCoreErrorCallback)(CCoreHandle, int code);
typedef int (*CCoreAsyncCallback)(CCoreAsync *);

struct CCoreCallbacks
{
    CCoreScoreCallback score;
    CCorePPGCallback ppg;
    CCoreIBICallback ibi;
    CCoreIBICallback resampled;
    CCoreErrorCallback error;
    CCoreAsyncCallback async;
    void *context;
};

// The text every Xio call leaves here.
extern char CCore__unused[32];

CCoreHandle CCoreOpen(int flags, int *result);
CCoreHandle CCoreOpenAsync(int flags, int level, int *result, CCoreCallbacks callbacks);
int CCoreStartDevice(CCoreHandle handle);
int CCoreStartSession(CCoreHandle handle, int level);
int CCoreStopDevice(CCoreHandle handle);
void CCoreClose(CCoreHandle handle);
int CCoreXio(CCoreHandle handle, int type, char *text);
int CCoreGetDeviceInfo(CCoreHandle handle, char *first, char *second);
int CCoreSetPPGSize(CCoreHandle handle, int size);
// 1 when a beat interval in ms lies outside the plausible range 315 to 1714.
int CCoreIsArtifact(int ibi);

// Entries of the live data path: drivers, the collector and the timers call
// these to hand data to the session's callbacks.
int CCoreDoNewIBICallback(CCoreHandle handle, int ibi, int time);
int CCoreDoNewPPGCallback(CCoreHandle handle, int *samples);
int CCoreDoNewscoreCallback(CCoreHandle handle, int level, int accumulated, int time,
                            float coherence);
int CCoreDoErrorCallback(CCoreHandle handle, int code);
int *CCoreGetPwrSpec(CCoreHandle handle);
void CCoreTimerAction(void *context);

} // extern "C"
