/*
 * Opens a USB device by vendor and product id, reads its interrupt input on a thread of its own
 * and hands the reports to callers through a queue. OpenImpl fills a record, has openUSBDevice
 * pick the first matching device that configureDevice can set up, and then starts readerThread.
 * That thread is the queue's producer and ReadSyncImpl its consumer, so a caller waits on the
 * queue and not on the device. Writes skip the thread and go straight to the device. CloseImpl
 * must end the thread before it closes and frees anything, because the thread works on the same
 * record.
 */
#include "nokext.h"

#include "sensornode.h"
#include "usbfuncimpl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace CCoreSpace {
namespace noKext {

namespace {

// An interrupt pipe of the wanted direction.
bool isInterrupt(const UsbHost::PipeProperties &p, uint8_t direction)
{
    return p.direction == direction && p.transferType == UsbHost::kTransferInterrupt;
}

// The argument is the record, which OpenImpl has filled completely before the thread starts. The
// loop leaves only on a stop request; read errors just decide how long to pause.
void readerThread(void *argument)
{
    auto *record = static_cast<USB_DEV_INFO_IMPL *>(argument);
    record->control.begin();
    while (!record->control.stopRequested()) {
        // Zeroed for each read, so after a report of 3 bytes the bytes 3 to 7 are 0 and not left
        // over from an earlier report.
        INPUT_RECORD r{};
        const int got =
            record->interface->ReadPipe(record->inPipe.index, r.bytes, int(sizeof r.bytes), -1);
        // A failed read comes back as a negated errno value; afterReadError takes the positive one
        // and does the waiting, so the loop can retry at once.
        if (got < 0) {
            record->control.afterReadError(-got);
            continue;
        }
        record->control.afterReadSuccess();
        r.count = got;
        record->reports.Post(r);
    }
    // stop() waits for this post before it joins the thread, so it has to be reached on the way
    // out.
    record->control.stopped()->Post();
}

} // namespace

// Looks for the first interface with an interrupt input pipe. On success the device and that
// interface stay open and belong to the record; on failure what was opened here is closed again,
// so the caller can try the next device.
bool USB_DEV_INFO_IMPL::configureDevice(const std::shared_ptr<UsbHost::Device> &device,
                                        USB_DEV_INFO_IMPL *record)
{
    // A device that another client holds cannot be opened and is skipped.
    if (!device->OpenDevice())
        return false;
    if (device->ConfigurationCount() < 1 || !device->SetConfiguration(0) ||
        device->InterfaceCount() < 1) {
        device->CloseDevice();
        return false;
    }
    for (int i = 0; i < device->InterfaceCount(); ++i) {
        UsbHost::Interface *interface = device->GetInterface(i);
        if (!interface || !interface->OpenInterface())
            continue;
        Pipe in;
        Pipe out;
        // At most two pipes are looked at, numbered from 1. That number is stored as the index
        // which ReadPipe, WritePipe and AbortPipe are later given. An interface with no endpoints
        // skips the loop and is closed below.
        const int endpoints = interface->EndpointCount();
        const int lastPipe = endpoints >= 2 ? 2 : 1;
        for (int pipe = 1; pipe <= lastPipe && endpoints >= 1; ++pipe) {
            UsbHost::PipeProperties p;
            if (!interface->GetPipeProperties(pipe, &p))
                continue;
            if (isInterrupt(p, UsbHost::kDirectionIn)) {
                in = {p, uint8_t(pipe), true};
                if (pipe == 2)
                    break;
            } else if (isInterrupt(p, UsbHost::kDirectionOut)) {
                out = {p, uint8_t(pipe), true};
            }
        }
        // Only the input pipe is required. Without an output pipe the device is still accepted,
        // since WriteSyncImpl can send its reports as control requests.
        if (in.found) {
            record->device = device;
            record->interface = interface;
            record->endpointCount = uint8_t(std::clamp(endpoints, 0, 255));
            record->inPipe = in;
            record->outPipe = out;
            return true;
        }
        interface->CloseInterface();
    }
    device->CloseDevice();
    return false;
}

// With two matching devices of which the first cannot be opened or has no usable interface, the
// second is taken.
bool USB_DEV_INFO_IMPL::openUSBDevice(USB_DEV_INFO_IMPL *record)
{
    for (const auto &device :
         UsbHost::MatchDevices(uint16_t(record->vendorId), uint16_t(record->productId))) {
        if (configureDevice(device, record))
            return true;
    }
    return false;
}

// The product id comes before the vendor id here, whereas MatchDevices takes the vendor first;
// both are 16-bit, so the compiler does not notice a swap.
USB_DEV_INFO_IMPL *USB_DEV_INFO_IMPL::OpenImpl(uint16_t productId, uint16_t vendorId,
                                               uint32_t secondSelector, const char *threadName,
                                               void *)
{
    auto *record = new (std::nothrow) USB_DEV_INFO_IMPL;
    if (!record)
        return nullptr;
    record->vendorId = vendorId;
    record->productId = productId;
    record->secondSelector = secondSelector;
    copyThreadName(record->threadName, threadName);
    if (!openUSBDevice(record)) {
        delete record;
        return nullptr;
    }
    // The thread uses the interface and the input pipe from its first read, so it starts only
    // after the device is set up. When it cannot start, the device and interface left open by
    // configureDevice are closed here.
    if (!record->control.start(&record->reader, &readerThread, record, record->threadName)) {
        record->interface->CloseInterface();
        record->device->CloseDevice();
        delete record;
        return nullptr;
    }
    return record;
}

void USB_DEV_INFO_IMPL::CloseImpl(USB_DEV_INFO_IMPL *&record)
{
    if (!record)
        return;
    // The abort ends a read that waits without a time limit; without it the thread might never see
    // the stop flag.
    record->control.stop(record->reader,
                         [record] { record->interface->AbortPipe(record->inPipe.index); });
    record->interface->CloseInterface();
    record->device->CloseDevice();
    delete record;
    record = nullptr;
}

bool USB_DEV_INFO_IMPL::ReadSyncImpl(USB_DEV_INFO_IMPL *record, unsigned char *buffer, int length,
                                     int *transferred)
{
    if (!record || !buffer || length < 0)
        return false;
    INPUT_RECORD r;
    if (record->reports.Pend(USBFuncImpl::kReadTimeoutMs, &r) != 0)
        return false;
    // The record is already off the queue: a length of 4 gets the first 4 bytes and the other 4
    // are lost, while a length of 64 has only its first 8 bytes written.
    std::memcpy(buffer, r.bytes, size_t(std::min(length, int(sizeof r.bytes))));
    if (transferred)
        *transferred = length;
    return true;
}

bool USB_DEV_INFO_IMPL::WriteSyncImpl(USB_DEV_INFO_IMPL *record, unsigned char *buffer, int length,
                                      int *transferred)
{
    // At least one byte is needed because the control request below reads buffer[0].
    if (!record || !buffer || length < 1 || length > kMaxReportBytes)
        return false;
    if (record->outPipe.found)
        return record->interface->WritePipe(record->outPipe.index, buffer, length);
    int done = 0;
    // The low byte of the request value carries the report id, taken from the first byte of the
    // buffer: for id 3 the value is 0x0200 | 3 = 0x0203.
    const bool sent = record->device->ControlRequest(kRequestTypeClassOut, kSetReport,
                                                     uint16_t(kOutputReport | buffer[0]), 0, buffer,
                                                     uint16_t(length), &done);
    if (sent && transferred)
        *transferred = done;
    return sent;
}

// Answers with the ids the record was opened with, without asking the device. Either output
// pointer may be null.
bool USB_DEV_INFO_IMPL::GetVidPidImpl(USB_DEV_INFO_IMPL *&record, unsigned short *vendor,
                                      unsigned short *product)
{
    if (!record)
        return false;
    if (vendor)
        *vendor = uint16_t(record->vendorId);
    if (product)
        *product = uint16_t(record->productId);
    return true;
}

} // namespace noKext
} // namespace CCoreSpace
