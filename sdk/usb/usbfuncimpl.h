#pragma once

// The device path through the sensor driver's character device.

#include "os/devicenode.h"
#include "osqueue.h"
#include "readerthread.h"

#include <cstdint>

namespace CCoreSpace {

struct tagINPUT_RECORD
{
    uint8_t bytes[8];
};
struct tagPID8_INPUT_RECORD
{
    uint8_t bytes[64];
};

namespace USBFuncImpl {

struct USB_DEV_INFO_IMPL
{
    uint16_t productId = 0;
    uint16_t vendorId = 0;
    uint32_t secondSelector = 0;
    DeviceNodeFile node;
    char threadName[OSal::kMaxNameLength + 1] = {};
    OSal::Thread *reader = nullptr;
    ReaderControl control;
    OSQUEUE<tagINPUT_RECORD, 128> reports;
    OSQUEUE<tagPID8_INPUT_RECORD, 128> handheldReports;
};

// How long a read waits for a report.
constexpr unsigned int kReadTimeoutMs = 2500;

// True for a node name that begins with "kyrona".
bool isKyronaNode(const char *name);

USB_DEV_INFO_IMPL *OpenImpl(uint16_t productId, uint16_t vendorId, uint32_t secondSelector,
                            const char *threadName, void *unused);
void CloseImpl(USB_DEV_INFO_IMPL *&record);
bool ReadSyncImpl(USB_DEV_INFO_IMPL *record, unsigned char *buffer, int length, int *transferred);
bool WriteSyncImpl(USB_DEV_INFO_IMPL *record, unsigned char *buffer, int length, int *transferred);
bool GetFeatureImpl(USB_DEV_INFO_IMPL *record, unsigned char *buffer, int length);
bool SetFeatureImpl(USB_DEV_INFO_IMPL *record, unsigned char *buffer, int length);
bool GetVidPidImpl(USB_DEV_INFO_IMPL *&record, unsigned short *vendor, unsigned short *product);

} // namespace USBFuncImpl
} // namespace CCoreSpace
