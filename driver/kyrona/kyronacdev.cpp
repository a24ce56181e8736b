// The six entry points of the driver's character device and the switch that
// holds them.

#include "com_orvandel_kyrona.h"
#include "kyronadriverglobals.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

using CCoreSpace::DRIVER_VERSION;
using CCoreSpace::IOSS_BINARY_OFF;
using CCoreSpace::IOSS_BINARY_ON;
using CCoreSpace::IOSS_EP0_REQUEST;
using CCoreSpace::IOSS_FORCE_EP0_OFF;
using CCoreSpace::IOSS_FORCE_EP0_ON;
using CCoreSpace::IOSS_GET_DRIVER_VERSION;
using CCoreSpace::IOSS_GET_VIDPID;
using CCoreSpace::IOSS_SET_APPEND_LF;
using CCoreSpace::IOSS_SET_MAX_WRITE;
using CCoreSpace::IOSS_SET_REPORT;
using CCoreSpace::kMaxReportBytes;
using CCoreSpace::tagEP0_REQUEST;

namespace {

int debugLevel()
{
    // Answers 0 while the globals do not exist, so KYLOG can be used before they are made and then
    // prints nothing.
    return gDriverGlobals ? int(gDriverGlobals->debugLevel) : 0;
}

// The arguments are evaluated only when the level is reached, so they must have no side effects.
// The do-while makes the macro one statement, which keeps an unbraced if around it correct.
#define KYLOG(level, ...)                                                                          \
    do {                                                                                           \
        if (debugLevel() >= (level))                                                               \
            IOLog(__VA_ARGS__);                                                                    \
    } while (0)

// An ASCII read shows this many characters of a report at most.
constexpr size_t kAsciiLineCharacters = 48;
// Above the longest line asciiLine can give, 48 characters and a line feed, so a line that passes
// this check always fits the caller's buffer.
constexpr ssize_t kAsciiReadRoom = 50;

int iossopen(kdev_t dev, int, int, struct proc *)
{
    // A successful lookup retains the object and raises the slot count, so every path after it has
    // to reach one unregisterThisObj, except an admitted open.
    com_orvandel_kyrona *object = gDriverGlobals->getObjFromDev(dev, "open");
    KYLOG(1, "iosopen - %p\n", static_cast<void *>(object));
    if (!object)
        return ENODEV;
    const int answer = object->open(dev);
    // A refused open gives its slot reference back; an admitted one keeps it
    // until the close.
    if (answer != 0)
        gDriverGlobals->unregisterThisObj(dev, object, "open");
    return answer;
}

int iossclose(kdev_t dev, int, int, struct proc *)
{
    com_orvandel_kyrona *object = gDriverGlobals->getObjFromDev(dev, "close");
    KYLOG(1, "iosclose - %p\n", static_cast<void *>(object));
    if (!object)
        return ENODEV;
    bool closed = false;
    object->close(dev, &closed);
    // The calls below may drop the last slot reference, and the object is still needed after them.
    // This extra reference keeps it alive until the release at the end.
    object->retain();
    // Pairs with the lookup above. The second call, made only when an open really ended, gives
    // back what iossopen kept, so the count rises by one here and then falls by two.
    gDriverGlobals->unregisterThisObj(dev, object, "close");
    if (closed)
        gDriverGlobals->unregisterThisObj(dev, object, "close");
    object->releaseCreationReferenceIfGone();
    object->release();
    return 0;
}

// The text line of one report: its length, then each byte; cut to 48
// characters, with a line feed when asked for.
size_t asciiLine(const tagHID_REPORT &report, bool printable, bool lineFeed, char *line,
                 size_t room)
{
    const size_t n = size_t(std::min<uint64_t>(report.length, kMaxReportBytes));
    // The 16 spare bytes let the last item run past 48 before the cut. Eight hex bytes end at 6 +
    // 4 + 7 * 5 = 45, so a ninth is still written, up to 50, and the cut leaves only its " 0x".
    char text[kAsciiLineCharacters + 16];
    size_t used = size_t(std::snprintf(text, sizeof text, "0x%.2x: ", unsigned(n)));
    for (size_t i = 0; i < n && used < kAsciiLineCharacters; ++i) {
        const UInt8 byte = report.data[i];
        const char *separator = i ? " " : "";
        // With printable set, 0x41 shows as "A". Bytes above 0x7A, such as the braces, stay in hex
        // like control characters.
        const int wrote =
            printable && byte >= 0x20 && byte <= 0x7A
                ? std::snprintf(text + used, sizeof text - used, "%s%c", separator, char(byte))
                : std::snprintf(text + used, sizeof text - used, "%s0x%.2x", separator, byte);
        // snprintf answers the length it wanted to write, or a negative value on error. Clamping
        // both keeps the next text + used inside the buffer.
        used = std::min(sizeof text - 1, used + size_t(std::max(wrote, 0)));
    }
    used = std::min(used, kAsciiLineCharacters);
    std::memcpy(line, text, used);
    // The line has no terminating zero; the returned length is its only end mark. A room of 49
    // takes the line feed even after a full 48 characters.
    if (lineFeed && used < room)
        line[used++] = '\n';
    return used;
}

int iossread(kdev_t dev, struct uio *uio, int)
{
    com_orvandel_kyrona *object = gDriverGlobals->getObjFromDev(dev, "read");
    KYLOG(1, "iosread - %p\n", static_cast<void *>(object));
    if (!object)
        return ENODEV;
    int answer = 0;
    tagHID_REPORT report;
    if (object->isAborted()) {
        answer = kIOReturnNoDevice;
    } else if (object->HidD_ReadReport(&report) != kIOReturnSuccess) {
        answer = EIO;
    } else if (object->getBinaryMode()) {
        // The copy starts at the record itself and counts 8 bytes beyond the data, so a report of
        // length 8 gives 16 bytes. A smaller request gets the front part, and the rest goes away
        // with the local report.
        const size_t whole = size_t(std::min<uint64_t>(report.length, kMaxReportBytes)) + 8;
        answer = uiomove(reinterpret_cast<char *>(&report),
                         int(std::min<size_t>(whole, size_t(uio_resid(uio)))), uio);
    } else if (uio_resid(uio) < kAsciiReadRoom) {
        answer = ENOBUFS;
    } else {
        char line[kAsciiLineCharacters + 1];
        const size_t length = asciiLine(report, object->showsPrintableAscii(),
                                        object->getAppendLFinAsciiMode(), line, sizeof line);
        answer = uiomove(line, int(length), uio);
    }
    gDriverGlobals->unregisterThisObj(dev, object, "read");
    return answer;
}

int iosswrite(kdev_t dev, struct uio *uio, int)
{
    com_orvandel_kyrona *object = gDriverGlobals->getObjFromDev(dev, "write");
    if (!object)
        return ENODEV;
    // Once the device is gone the write is refused here, before handleWrite touches the caller's
    // buffer.
    const int answer = object->isAborted() ? kIOReturnNoDevice : object->handleWrite(uio);
    gDriverGlobals->unregisterThisObj(dev, object, "write");
    return answer;
}

UInt32 readU32(const char *data)
{
    UInt32 value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Runs under the slot reference that iossioctl holds. It reads and writes data directly, with no
// user-space copy of its own, so data must be a kernel buffer large enough for the command.
int serveIoctl(com_orvandel_kyrona *object, unsigned long command, caddr_t data)
{
    switch (command) {
    case IOSS_BINARY_ON:
        object->setBinaryMode(true);
        return 0;
    case IOSS_BINARY_OFF:
        object->setBinaryMode(false);
        return 0;
    case IOSS_GET_VIDPID: {
        UInt16 vendor = 0;
        UInt16 product = 0;
        // Vendor 0x1234 and product 0x5678 give 0x12345678. When the ids cannot be had the command
        // still succeeds, and all ones tells the caller.
        const UInt32 ids =
            object->getVidPid(&vendor, &product) ? UInt32(vendor) << 16 | product : 0xFFFFFFFFu;
        std::memcpy(data, &ids, sizeof ids);
        return 0;
    }
    case IOSS_FORCE_EP0_ON:
        object->setForceSetReportViaDefaultEP(true);
        return 0;
    case IOSS_FORCE_EP0_OFF:
        object->setForceSetReportViaDefaultEP(false);
        return 0;
    case IOSS_SET_MAX_WRITE: {
        const UInt32 size = readU32(data);
        // The limit itself, 4096, is accepted, and so is 0.
        if (size > com_orvandel_kyrona::kLongestMaxWrite)
            return kIOReturnBadArgument;
        object->setMaxWriteSize(size);
        return 0;
    }
    case IOSS_SET_APPEND_LF:
        object->setAppendLFinAsciiMode(readU32(data) != 0);
        return 0;
    case IOSS_SET_REPORT: {
        UInt64 length;
        std::memcpy(&length, data, sizeof length);
        // Compared in 64 bits before the cast below; narrowed first, 0x100000001 would pass as 1.
        // The report bytes follow the length at offset 8.
        if (length > UInt64(kMaxReportBytes))
            return kIOReturnBadArgument;
        return object->HidD_SetReport(reinterpret_cast<tagHID_FEATURE *>(data + 8), UInt32(length));
    }
    case IOSS_EP0_REQUEST: {
        auto *request = reinterpret_cast<tagEP0_REQUEST *>(data);
        // Has to precede the cast to UInt16, which would turn 65537 into 1.
        if (request->length > UInt32(kMaxReportBytes))
            return kIOReturnBadArgument;
        UInt32 done = 0;
        const IOReturn answer =
            object->RawEP0_IO(request->bmRequestType, request->bRequest, request->wValue,
                              request->wIndex, UInt16(request->length), &done, request->data);
        // Written on failure too, where it stays 0 unless RawEP0_IO stored a count.
        request->bytesDone = done;
        return answer;
    }
    case IOSS_GET_DRIVER_VERSION:
        std::memcpy(data, DRIVER_VERSION, sizeof DRIVER_VERSION);
        return 0;
    default:
        return kIOReturnBadArgument;
    }
}

int iossioctl(kdev_t dev, unsigned long command, caddr_t data, int, struct proc *)
{
    KYLOG(1, "iossioctl (%d, 0x%x)\n", int(command), unsigned(command));
    com_orvandel_kyrona *object = gDriverGlobals->getObjFromDev(dev, "ioctl");
    if (!object)
        return ENODEV;
    // The version is a constant and needs no device, so it is still answered after an abort, as
    // long as the slot holds the object.
    const int answer = object->isAborted() && command != IOSS_GET_DRIVER_VERSION
                           ? kIOReturnNoDevice
                           : serveIoctl(object, command, data);
    gDriverGlobals->unregisterThisObj(dev, object, "ioctl");
    return answer;
}

int iossstop(struct tty *, int)
{
    KYLOG(1, "iossstop called\n");
    return 0;
}

int iossreset(int)
{
    return 0;
}

// Readiness cannot be polled through this node; a reader has to call read.
int iossselect(kdev_t, int, void *, struct proc *)
{
    return ENODEV;
}

// Fills the four switch entries this device does not support.
int iossnodev()
{
    return ENODEV;
}

} // namespace

// The entries are positional and must keep the order of struct cdevsw. kyronaDriverGlobals passes
// this same address when it adds and removes the switch.
const struct cdevsw dispatchTable = {
    &iossopen, &iossclose,  &iossread,  &iosswrite, &iossioctl, &iossstop,  &iossreset,
    nullptr,   &iossselect, &iossnodev, &iossnodev, &iossnodev, &iossnodev, D_TTY,
};
