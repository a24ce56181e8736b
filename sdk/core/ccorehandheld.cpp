/*
 * Passes the handheld calls to the session's kyrv2Interface driver once the device is started and
 * is a handheld. Setting the id or clock and formatting go through refusal, which tells an
 * unsupported type (101) from an invalid request (108); the stored-session calls need only
 * startedHandheld. The dump from CCoreGetStoredSessions is handed to the progress and parsing
 * calls until CCoreDeleteStoredSessions ends it.
 */
#include "core/ccorehandheld.h"

#include "core/ccoreprivate.h"
#include "drivers/kyrv2interface.h"

#include <cstdio>

using CCoreSpace::CCorePrivate;
using CCoreSpace::kyrv2Interface;

namespace {

// The started session's handheld driver, or null.
kyrv2Interface *startedHandheld(CCorePrivate *session)
{
    if (!session || !session->isDeviceStarted() || session->deviceType() != CCoreDeviceHandheld)
        return nullptr;
    // Null as well when the session has no driver or one of another class.
    return dynamic_cast<kyrv2Interface *>(session->handheldDriver());
}

// 108 for no session, an unstarted one and the sensor and driverless
// types, 101 for any other type, 0 for a started handheld.
int refusal(CCorePrivate *session)
{
    if (!session || !session->isDeviceStarted())
        return 108;
    switch (session->deviceType()) {
    case CCoreDeviceHandheld:
        // 0 promises a driver, which lets the callers use startedHandheld's result without a null
        // test.
        return startedHandheld(session) ? 0 : 108;
    case CCoreDeviceSensor:
    case CCoreDeviceDriverless:
    case CCoreDeviceDriverlessNoTimer:
        return 108;
    // CCoreDeviceAutomatic, type 2, ends up here.
    default:
        return 101;
    }
}

} // namespace

extern "C" {

int CCoreSetDeviceInfo(CCoreHandle handle, char *id, long *time)
{
    if (const int code = refusal(handle))
        return code;
    return startedHandheld(handle)->setDeviceInfo(id, time);
}

int CCoreFormatFlash(CCoreHandle handle, int region)
{
    if (const int code = refusal(handle))
        return code;
    const int result = startedHandheld(handle)->formatFlash(region);
    std::printf("CCoreFormatFlash(%d): %d\n", region, result);
    return result;
}

void *CCoreGetStoredSessions(CCoreHandle handle)
{
    kyrv2Interface *handheld = startedHandheld(handle);
    return handheld ? handheld->getStoredSessions() : nullptr;
}

int CCoreIsStoredSessionsBlobComplete(CCoreHandle handle, void *dump, int *percent)
{
    kyrv2Interface *handheld = startedHandheld(handle);
    return handheld ? handheld->isStoredSessionsBlobComplete(dump, percent) : 108;
}

int CCoreGetParsedSessions(CCoreHandle handle, void *dump, TagCCoreKYRV2INFO **out)
{
    kyrv2Interface *handheld = startedHandheld(handle);
    if (!handheld) {
        // Cleared so that the caller cannot go on with a pointer from an earlier call.
        if (out)
            *out = nullptr;
        return 108;
    }
    return handheld->getParsedSessions(dump, out);
}

int CCoreDeleteStoredSessions(CCoreHandle handle, void *dump, int erase)
{
    kyrv2Interface *handheld = startedHandheld(handle);
    // A null dump is refused here, whereas the progress and parsing calls pass it on to the
    // driver.
    return handheld && dump ? handheld->deleteStoredSessions(dump, erase) : 108;
}

} // extern "C"
