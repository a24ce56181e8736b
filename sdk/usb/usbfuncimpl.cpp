/*
 * Runs a device session over the driver's character device, with a reader thread between the
 * driver and the callers. OpenImpl accepts a node only when the driver version and the device ids
 * match, then starts the thread. readerThread turns driver reports into fixed-size records and
 * posts them to one of two queues, from which ReadSyncImpl takes them; both choose the queue by
 * product id, so their tests must agree. Writes and feature requests bypass the queues and go
 * straight to the node. The thread works on the record throughout, so it has to be stopped before
 * the record is freed.
 */
#include "usbfuncimpl.h"

#include "sensornode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace CCoreSpace {

// The interface version this SDK speaks with the driver.
const uint8_t DRIVER_VERSION[16] = {0x4B, 0x59, 0x52, 0x4F, 0x4E, 0x41, 0x53, 0x4E,
                                    0x02, 0x00, 0x91, 0x3C, 0x6E, 0x0A, 0x5D, 0x17};

namespace USBFuncImpl {

namespace {

// Prints the id in GUID style. The first 8 bytes are read as numbers in host byte order, so on a
// little-endian machine 01 02 03 04 prints as 4030201; the last 8 are printed one by one. The
// longest text is 35 characters plus the terminator, which fits the callers' 64-byte buffers.
void printVersionId(const uint8_t *id, char *text, size_t size)
{
    uint32_t a;
    uint16_t b;
    uint16_t c;
    std::memcpy(&a, id, 4);
    std::memcpy(&b, id + 4, 2);
    std::memcpy(&c, id + 6, 2);
    std::snprintf(text, size, "%.4x-%.2x-%.2x-%.2x%.2x%.2x%.2x%.2x%.2x%.2x%.2x", a, b, c, id[8],
                  id[9], id[10], id[11], id[12], id[13], id[14], id[15]);
}

void readerThread(void *argument)
{
    auto *record = static_cast<USB_DEV_INFO_IMPL *>(argument);
    record->control.begin();
    const bool handheld = record->productId == kHandheldProductId;
    tagHID_REPORT report;
    while (!record->control.stopRequested()) {
        // Refilled before each read, so bytes that a short read leaves unset hold 0x55 and not
        // data from the previous report.
        std::memset(&report, 0x55, sizeof report);
        const ssize_t got = record->node.Read(&report, sizeof report, -1);
        // A read of 0 bytes counts as a failure too. It is passed on as EIO, because errno has a
        // meaning only after a negative result.
        if (got < 1) {
            record->control.afterReadError(got < 0 ? errno : EIO);
            continue;
        }
        record->control.afterReadSuccess();
        int32_t count;
        std::memcpy(&count, &report.length, sizeof count);
        // The length comes from the driver, so it is brought into range before it is used as a
        // copy size. The copies below cut it again to the record's size: a count of 3 fills three
        // bytes and leaves the rest of the zeroed record at 0.
        if (count < 0 || count > kMaxReportBytes)
            count = kMaxReportBytes;
        if (handheld) {
            tagPID8_INPUT_RECORD r{};
            std::memcpy(r.bytes, report.data, size_t(std::min<int32_t>(count, 64)));
            record->handheldReports.Post(r);
        } else {
            tagINPUT_RECORD r{};
            std::memcpy(r.bytes, report.data, size_t(std::min<int32_t>(count, 8)));
            record->reports.Post(r);
        }
    }
    // Tells the closing side that the loop has ended, so no use of the node or the queues may
    // follow it.
    record->control.stopped()->Post();
}

// Only for a record without a running reader: OpenImpl calls it before the thread has started,
// CloseImpl after it has stopped.
void closeAndFree(USB_DEV_INFO_IMPL *record)
{
    record->node.Close();
    delete record;
}

} // namespace

// Only the first 6 characters are compared, so kyrona0 matches and kyron does not. A null name
// gives false.
bool isKyronaNode(const char *name)
{
    return name && std::strncmp(name, kSensorNodePrefix, 6) == 0;
}

// Returns a record with an open node and a running reader, to be released with CloseImpl. On
// failure it returns null and has already freed whatever it set up.
USB_DEV_INFO_IMPL *OpenImpl(uint16_t productId, uint16_t vendorId, uint32_t secondSelector,
                            const char *threadName, void *)
{
    auto *record = new (std::nothrow) USB_DEV_INFO_IMPL;
    if (!record)
        return nullptr;
    record->productId = productId;
    record->vendorId = vendorId;
    record->secondSelector = secondSelector;
    copyThreadName(record->threadName, threadName);

    const std::vector<std::string> nodes =
        DeviceNodes::List(DeviceNodes::kDeviceDirectory, &isKyronaNode);
    // Only the first node is tried, whichever device it belongs to.
    if (nodes.empty() || !record->node.Open(DeviceNodes::kDeviceDirectory, nodes[0].c_str())) {
        delete record;
        return nullptr;
    }

    uint8_t version[16] = {};
    if (record->node.Ioctl(IOSS_GET_DRIVER_VERSION, version) != 0) {
        std::printf("ioctl failed (%d), 0x%x\n", -1, -1);
        closeAndFree(record);
        return nullptr;
    }
    // All 16 bytes must be equal. No order between versions is considered, so a driver with any
    // other id is refused, newer or older.
    if (std::memcmp(version, DRIVER_VERSION, sizeof version) != 0) {
        char theirs[64];
        char ours[64];
        printVersionId(version, theirs, sizeof theirs);
        printVersionId(DRIVER_VERSION, ours, sizeof ours);
        std::printf("Driver version mismatch!\n");
        std::printf("{ %s } != { %s }\n", theirs, ours);
        closeAndFree(record);
        return nullptr;
    }
    uint32_t ids = 0;
    // The vendor id is in the high half and the product id in the low half: 0x12340008 is vendor
    // 0x1234, product 8.
    if (record->node.Ioctl(IOSS_GET_VIDPID, &ids) != 0 || (ids >> 16) != vendorId ||
        (ids & 0xFFFF) != productId) {
        closeAndFree(record);
        return nullptr;
    }
    // Sent before the reader starts, so no read goes ahead of it. The open continues whatever this
    // call returns.
    record->node.Ioctl(IOSS_BINARY_ON, nullptr);
    if (!record->control.start(&record->reader, &readerThread, record, record->threadName)) {
        closeAndFree(record);
        return nullptr;
    }
    return record;
}

// Sets the caller's pointer to null, so a second close through the same variable does nothing.
void CloseImpl(USB_DEV_INFO_IMPL *&record)
{
    if (!record)
        return;
    // A read waiting for a report that will not come is ended here, so a
    // close never waits on the device.
    record->control.stop(record->reader, [record] { record->node.Interrupt(); });
    closeAndFree(record);
    record = nullptr;
}

// Takes the oldest waiting report, or waits up to kReadTimeoutMs for one and then returns false. A
// buffer shorter than the record gets only the report's first bytes.
bool ReadSyncImpl(USB_DEV_INFO_IMPL *record, unsigned char *buffer, int length, int *transferred)
{
    if (!record || !buffer || length < 0)
        return false;
    if (record->productId == kHandheldProductId) {
        tagPID8_INPUT_RECORD r;
        if (record->handheldReports.Pend(kReadTimeoutMs, &r) != 0)
            return false;
        std::memcpy(buffer, r.bytes, size_t(std::min(length, 64)));
    } else {
        tagINPUT_RECORD r;
        if (record->reports.Pend(kReadTimeoutMs, &r) != 0)
            return false;
        std::memcpy(buffer, r.bytes, size_t(std::min(length, 8)));
    }
    if (transferred)
        *transferred = length;
    return true;
}

// The 8 zero bytes added at the end make up for those the driver holds back: a 64-byte report is
// written as 72 bytes, and 64 are sent. The last parameter is left untouched.
bool WriteSyncImpl(USB_DEV_INFO_IMPL *record, unsigned char *buffer, int length, int *)
{
    if (!record || !record->node.IsOpen() || !buffer || length < 0)
        return false;
    // The driver sends all but the last 8 bytes.
    std::vector<unsigned char> padded(size_t(length) + 8, 0);
    std::memcpy(padded.data(), buffer, size_t(length));
    return record->node.Write(padded.data(), padded.size()) >= 0;
}

namespace {
// Serves both directions. The first byte of the buffer is the report id: it goes into the low byte
// of wValue, under the report type, so that feature report 5 is 0x0305 in HID's layout. A set
// sends that byte as part of the data as well.
bool featureRequest(USB_DEV_INFO_IMPL *record, unsigned char *buffer, int length, bool get)
{
    if (!record || !record->node.IsOpen() || !buffer || length < 1)
        return false;
    // Checked before the length is used as the size of the copy into request.data.
    if (length > kMaxReportBytes) {
        std::printf("Illegal buffer length!\n");
        return false;
    }
    tagEP0_REQUEST request;
    std::memset(&request, 0, sizeof request);
    request.bmRequestType = get ? kRequestTypeClassIn : kRequestTypeClassOut;
    request.bRequest = get ? kGetReport : kSetReport;
    request.wValue = uint16_t(kFeatureReport | buffer[0]);
    request.wIndex = 0;
    request.length = uint32_t(length);
    if (!get)
        std::memcpy(request.data, buffer, size_t(length));
    if (record->node.Ioctl(IOSS_EP0_REQUEST, &request) != 0)
        return false;
    // Copies no more than the driver delivered and no more than the buffer holds. With a length of
    // 64 and 10 bytes done, bytes 10 to 63 keep their old contents.
    if (get)
        std::memcpy(buffer, request.data, std::min<size_t>(request.bytesDone, size_t(length)));
    return true;
}
} // namespace

bool GetFeatureImpl(USB_DEV_INFO_IMPL *record, unsigned char *buffer, int length)
{
    return featureRequest(record, buffer, length, true);
}

bool SetFeatureImpl(USB_DEV_INFO_IMPL *record, unsigned char *buffer, int length)
{
    return featureRequest(record, buffer, length, false);
}

// Asks the driver again instead of returning the ids stored at open. Either output pointer may be
// null when that id is not wanted.
bool GetVidPidImpl(USB_DEV_INFO_IMPL *&record, unsigned short *vendor, unsigned short *product)
{
    if (!record || !record->node.IsOpen())
        return false;
    uint32_t ids = 0;
    if (record->node.Ioctl(IOSS_GET_VIDPID, &ids) != 0)
        return false;
    if (vendor)
        *vendor = uint16_t(ids >> 16);
    if (product)
        *product = uint16_t(ids & 0xFFFF);
    return true;
}

} // namespace USBFuncImpl
} // namespace CCoreSpace
