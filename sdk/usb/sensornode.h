#pragma once

// What the SDK and the KyronaSensor driver share about the driver's
// character devices ("kyrona.%03d"): ioctl numbers, record layouts, result
// codes and the interface version handshake.

#include <cstdint>

namespace CCoreSpace {

// ioctl requests.
constexpr unsigned long IOSS_BINARY_ON = 0x20006501ul;
constexpr unsigned long IOSS_BINARY_OFF = 0x20006502ul;
constexpr unsigned long IOSS_GET_VIDPID = 0x40046503ul;
constexpr unsigned long IOSS_FORCE_EP0_ON = 0x20006504ul;
constexpr unsigned long IOSS_FORCE_EP0_OFF = 0x20006505ul;
constexpr unsigned long IOSS_SET_MAX_WRITE = 0x80046506ul;
constexpr unsigned long IOSS_SET_APPEND_LF = 0x80046507ul;
constexpr unsigned long IOSS_SET_REPORT = 0x84086508ul;
constexpr unsigned long IOSS_EP0_REQUEST = 0xC4106509ul;
constexpr unsigned long IOSS_GET_DRIVER_VERSION = 0x401065FFul;

// Driver result codes.
constexpr int kIOReturnSuccess = 0;
constexpr int kIOReturnError = int(0xE00002BCu);
constexpr int kIOReturnNoDevice = int(0xE00002C0u);
constexpr int kIOReturnBadArgument = int(0xE00002C2u);
constexpr int kIOReturnUnsupported = int(0xE00002C7u);

constexpr int kMaxReportBytes = 1024;

// One input report as a binary read delivers it.
struct tagHID_REPORT
{
    uint64_t length; // little-endian byte count, at most 1,024
    uint8_t data[kMaxReportBytes];
};
static_assert(sizeof(tagHID_REPORT) == 1032, "record layout");

// One control request on endpoint 0.
struct tagEP0_REQUEST
{
    uint8_t bmRequestType;
    uint8_t bRequest;
    uint16_t wValue;
    uint16_t wIndex;
    uint8_t unused[2];
    uint32_t bytesDone; // out
    uint32_t length;    // in, at most 1,024
    uint8_t data[kMaxReportBytes];
};
static_assert(sizeof(tagEP0_REQUEST) == 1040, "record layout");

// USB HID class requests.
constexpr uint8_t kRequestTypeClassIn = 0xA1;
constexpr uint8_t kRequestTypeClassOut = 0x21;
constexpr uint8_t kGetReport = 0x01;
constexpr uint8_t kSetReport = 0x09;
constexpr uint16_t kOutputReport = 0x0200;
constexpr uint16_t kFeatureReport = 0x0300;

// The interface version both sides must agree on.
extern const uint8_t DRIVER_VERSION[16];

constexpr const char *kSensorNodePrefix = "kyrona";
// The handheld sends 64-byte reports, every other product 8-byte ones.
constexpr uint16_t kHandheldProductId = 8;

} // namespace CCoreSpace
