/*
 * Declares the record that stands for one open device: its handles, its interrupt pipes, and the
 * reader thread with the queue it fills. The static functions work on a record passed to them;
 * OpenImpl returns one that the caller owns until CloseImpl frees it and nulls the pointer.
 */
#pragma once

// The device path without the sensor driver: user-space USB access by vendor
// and product id (hidraw through hidapi, or a virtual device).

#include "osqueue.h"
#include "readerthread.h"
#include "usbhost.h"

#include <cstdint>
#include <memory>

namespace CCoreSpace {
namespace noKext {

struct INPUT_RECORD
{
    // Bytes the read delivered; never negative, since failed reads are not queued.
    int32_t count;
    uint8_t bytes[8];
};

struct Pipe
{
    UsbHost::PipeProperties properties;
    // Counted from 1 and meaningful only when found is set.
    uint8_t index = 0;
    bool found = false;
};

struct USB_DEV_INFO_IMPL
{
    int32_t vendorId = 0;
    int32_t productId = 0;
    uint32_t secondSelector = 0;
    std::shared_ptr<UsbHost::Device> device;
    char threadName[OSal::kMaxNameLength + 1] = {};
    // Opened by configureDevice and closed before the device.
    UsbHost::Interface *interface = nullptr;
    uint8_t endpointCount = 0;
    Pipe inPipe;
    // When not found, writes go out as control requests.
    Pipe outPipe;
    OSal::Thread *reader = nullptr;
    ReaderControl control;
    OSQUEUE<INPUT_RECORD, 128> reports;

    static USB_DEV_INFO_IMPL *OpenImpl(uint16_t productId, uint16_t vendorId,
                                       uint32_t secondSelector, const char *threadName,
                                       void *unused);
    static void CloseImpl(USB_DEV_INFO_IMPL *&record);
    static bool ReadSyncImpl(USB_DEV_INFO_IMPL *record, unsigned char *buffer, int length,
                             int *transferred);
    static bool WriteSyncImpl(USB_DEV_INFO_IMPL *record, unsigned char *buffer, int length,
                              int *transferred);
    static bool GetVidPidImpl(USB_DEV_INFO_IMPL *&record, unsigned short *vendor,
                              unsigned short *product);
    static bool openUSBDevice(USB_DEV_INFO_IMPL *record);
    static bool configureDevice(const std::shared_ptr<UsbHost::Device> &device,
                                USB_DEV_INFO_IMPL *record);
};

} // namespace noKext
} // namespace CCoreSpace
