/*
 * Presents HID devices found through hidapi as USB devices with one configuration, one interface
 * and two pipes. MatchDevices and OpenHidPath only build the objects; OpenDevice obtains the
 * hidapi handle, and until it succeeds, control requests and pipe transfers fail. Control requests
 * are translated into hidapi's report calls. Pipe reads poll in short slices, and between slices
 * they notice an abort or an expired time limit.
 */
#include "usbhost.h"

#include "virtual/virtualusbdevice.h"

#include <hidapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace CCoreSpace {
namespace UsbHost {

namespace {

// Runs hid_init once, even when several threads arrive together. A failure is remembered too:
// later calls return false without another try.
bool startHidapi()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] { started = hid_init() == 0; });
    return started;
}

// One HID device through hidraw. The kernel routes output reports: to the
// interrupt OUT endpoint when the device has one, else as a SET_REPORT
// request; the device is shown with both pipes, so the direct path always
// writes through pipe 2.
class HidDevice : public Device, public Interface
{
public:
    // Opens nothing. The ids are those the caller passed, not values read from the device.
    HidDevice(std::string path, uint16_t vendorId, uint16_t productId)
        : m_path(std::move(path))
        , m_vendorId(vendorId)
        , m_productId(productId)
    {}
    ~HidDevice() override { CloseDevice(); }

    uint16_t VendorId() const override { return m_vendorId; }
    uint16_t ProductId() const override { return m_productId; }
    // A repeated open keeps the present handle and returns true. Opens are not counted, so one
    // CloseDevice ends them all.
    bool OpenDevice() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_device)
            m_device = hid_open_path(m_path.c_str());
        return m_device != nullptr;
    }
    // The pipe calls do not take m_lock, so a caller has to end them before closing: hid_close
    // frees the handle they use.
    void CloseDevice() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_device)
            hid_close(m_device);
        m_device = nullptr;
    }
    // Turns false only when a pipe read has failed, so an unplugged device still counts as
    // attached until then. Opening it again does not reset this.
    bool IsAttached() const override { return !m_gone; }
    int ConfigurationCount() override { return 1; }
    bool SetConfiguration(int index) override { return index == 0; }
    int InterfaceCount() override { return 1; }
    // The object is its own interface, so the pointer is valid only while the device lives and
    // must not be deleted separately.
    Interface *GetInterface(int index) override { return index == 0 ? this : nullptr; }
    bool ControlRequest(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                        uint8_t *data, uint16_t length, int *done) override
    {
        if (done)
            *done = 0;
        std::lock_guard<std::mutex> guard(m_lock);
        // The limit of 1024 leaves room for a leading id byte in the 1025-byte report buffer.
        if (!m_device || index != 0 || !data || length == 0 || length > 1024)
            return false;
        const uint8_t type = uint8_t(value >> 8);
        const uint8_t reportId = uint8_t(value & 0xFF);
        // hidapi puts the report id in front of the report and hands it back
        // there; the data stage of a control request holds the report alone
        // when the id is 0.
        uint8_t report[1025];
        // With id 0, a 64-byte request goes to hidapi as 65 bytes, and a result of 65 counts as 64
        // moved. With id 5, the data already begins with the id, so nothing is added or taken off.
        const size_t lead = reportId == 0 ? 1 : 0;
        report[0] = reportId;
        int moved = -1;
        // These are the HID class requests: 0xA1 with 0x01 is GET_REPORT, and 0x21 with 0x09 below
        // is SET_REPORT. Type 1 is input, 2 output and 3 feature. Other combinations leave moved
        // at -1 and fail.
        if (requestType == 0xA1 && request == 0x01 && (type == 1 || type == 3)) {
            const int got = type == 3 ? hid_get_feature_report(m_device, report, length + lead)
                                      : hid_get_input_report(m_device, report, length + lead);
            if (got > 0) {
                moved = std::min<int>(got - int(lead), length);
                std::memcpy(data, report + lead, size_t(std::max(moved, 0)));
            }
        } else if (requestType == 0x21 && request == 0x09 && (type == 2 || type == 3)) {
            // With a non-zero id, the first data byte overwrites report[0], so the caller's data
            // must itself start with the id.
            std::memcpy(report + lead, data, length);
            const int sent = type == 3 ? hid_send_feature_report(m_device, report, length + lead)
                                       : hid_write(m_device, report, length + lead);
            if (sent > 0)
                moved = std::min<int>(sent - int(lead), length);
        }
        // Zero bytes moved is still a success, for example when an id-0 read returns nothing but
        // the id byte.
        if (moved < 0)
            return false;
        if (done)
            *done = moved;
        return true;
    }

    // Opens nothing itself and only tells whether the device is open, so OpenDevice has to come
    // first.
    bool OpenInterface() override { return m_device != nullptr; }
    void CloseInterface() override {}
    int EndpointCount() override { return 2; }
    bool GetPipeProperties(int pipe, PipeProperties *properties) override
    {
        if (pipe != 1 && pipe != 2)
            return false;
        properties->direction = pipe == 1 ? kDirectionIn : kDirectionOut;
        properties->number = uint8_t(pipe);
        properties->transferType = kTransferInterrupt;
        // Chosen by product id and not read from the device. The sizes equal those of the two
        // input records on the driver path.
        properties->maxPacketSize = m_productId == 8 ? 64 : 8;
        properties->interval = 1;
        return true;
    }
    int ReadPipe(int pipe, uint8_t *buffer, int length, int timeoutMs) override
    {
        if (pipe != 1 || !m_device)
            return -EINVAL;
        // hidapi cannot abort a read; waiting in short slices keeps an abort
        // (a close) prompt.
        constexpr int kSliceMs = 20;
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            // Reads and clears the flag in one step, so one abort ends one read and the next read
            // starts afresh. An abort during a slice is seen when that slice ends.
            if (m_aborted.exchange(false))
                return -EINTR;
            int slice = kSliceMs;
            if (timeoutMs >= 0) {
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count();
                if (elapsed >= timeoutMs)
                    return -ETIMEDOUT;
                // The last slice is shortened to the time left: a limit of 50 ms gives about 20,
                // 20 and 10. A limit of 0 returns -ETIMEDOUT before any read.
                slice = int(std::min<long long>(kSliceMs, timeoutMs - elapsed));
            }
            // A result of 0 means that no report came within the slice, and the loop goes round
            // again.
            const int got = hid_read_timeout(m_device, buffer, size_t(length), slice);
            if (got > 0)
                return got;
            if (got < 0) {
                m_gone = true;
                return -ENODEV;
            }
        }
    }
    bool WritePipe(int pipe, const uint8_t *buffer, int length) override
    {
        if (pipe != 2 || !m_device || length < 0 || length > 1024)
            return false;
        // A leading 0 says "no report id"; the kernel strips it and sends the
        // report's bytes unchanged.
        uint8_t report[1025];
        report[0] = 0;
        std::memcpy(report + 1, buffer, size_t(length));
        return hid_write(m_device, report, size_t(length) + 1) >= 0;
    }
    // Only sets a flag, whichever pipe is named; ReadPipe is the one place that looks at it.
    void AbortPipe(int) override { m_aborted = true; }

private:
    std::string m_path;
    uint16_t m_vendorId;
    uint16_t m_productId;
    std::mutex m_lock;
    hid_device *m_device = nullptr;
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_gone{false};
};

} // namespace

// Adds to the list without clearing it, and accepts a null list. Finding no device still returns
// true. To hidapi, an id of 0 matches any vendor or product.
bool EnumerateHid(uint16_t vendorId, uint16_t productId, std::vector<std::string> *paths)
{
    if (!startHidapi())
        return false;
    hid_device_info *list = hid_enumerate(vendorId, productId);
    for (hid_device_info *info = list; info; info = info->next) {
        if (info->path && paths)
            paths->emplace_back(info->path);
    }
    // The path strings belong to this list, so they are copied into paths before it is freed.
    hid_free_enumeration(list);
    return true;
}

std::shared_ptr<Device> OpenHidPath(const std::string &path, uint16_t vendorId, uint16_t productId)
{
    return std::make_shared<HidDevice>(path, vendorId, productId);
}

// The result of EnumerateHid is not needed: if hidapi cannot start, paths stays empty and the
// virtual devices are still returned.
std::vector<std::shared_ptr<Device>> MatchDevices(uint16_t vendorId, uint16_t productId)
{
    std::vector<std::shared_ptr<Device>> devices = VirtualUsbBus::Matching(vendorId, productId);
    std::vector<std::string> paths;
    EnumerateHid(vendorId, productId, &paths);
    for (const std::string &path : paths)
        devices.push_back(std::make_shared<HidDevice>(path, vendorId, productId));
    return devices;
}

} // namespace UsbHost
} // namespace CCoreSpace
