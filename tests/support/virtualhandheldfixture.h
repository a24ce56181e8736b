#pragma once

// Plugs a virtual Kyrona2 handheld in behind the driver's node for one test
// (the sensor driver is loaded while the plug lives), opens a started device
// session on it, and unplugs every virtual device again afterwards. Plain C++.

#include "core/ccoreapi.h"
#include "core/ccoreprivate.h"
#include "drivers/kyrv2interface.h"
#include "kyronasensor.h"
#include "usb/virtual/virtualdevices.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace KyTest {

class VirtualHandheldPlug
{
public:
    explicit VirtualHandheldPlug(CCoreSpace::VirtualHandheld::Config config = {})
    {
        KyronaSensor::load();
        CCoreSpace::VirtualDevices::HandheldSetup setup;
        setup.config = std::move(config);
        std::string error;
        handheld = CCoreSpace::VirtualDevices::InstallHandheld(setup, &error);
        if (!handheld) {
            KyronaSensor::unload();
            throw std::runtime_error(error);
        }
    }
    ~VirtualHandheldPlug()
    {
        CCoreSpace::VirtualDevices::RemoveAll();
        KyronaSensor::unload();
    }
    VirtualHandheldPlug(const VirtualHandheldPlug &) = delete;
    VirtualHandheldPlug &operator=(const VirtualHandheldPlug &) = delete;

    std::shared_ptr<CCoreSpace::VirtualHandheld> handheld;
};

// The feature reports of one id that the host set, in order.
inline std::vector<std::vector<uint8_t>> featureSetsOf(const CCoreSpace::VirtualHandheld &device,
                                                       uint8_t id)
{
    std::vector<std::vector<uint8_t>> sets;
    for (const CCoreSpace::VirtualHandheld::FeatureCall &call : device.featureCalls()) {
        if (!call.get && !call.bytes.empty() && call.bytes[0] == id)
            sets.push_back(call.bytes);
    }
    return sets;
}

inline int featureSets(const CCoreSpace::VirtualHandheld &device, uint8_t id)
{
    return int(featureSetsOf(device, id).size());
}

// True when the host erased the whole flash area in one go: one erase
// report of mode 0xFF. A deletion of the stored sessions erases block by
// block instead, so this tells an erase from a delete.
inline bool erasedWholeArea(const CCoreSpace::VirtualHandheld &device)
{
    int whole = 0;
    for (const std::vector<uint8_t> &erase : featureSetsOf(device, 'E'))
        whole += erase.size() >= 6 && erase[5] == 0xFF ? 1 : 0;
    return whole == 1;
}

// A device session of the handheld type, started; closed at the end.
class HandheldSession
{
public:
    explicit HandheldSession(int flags = CCoreDeviceHandheld)
    {
        int result = 0;
        session = CCoreOpen(flags, &result);
        if (session)
            started = CCoreStartDevice(session);
    }
    ~HandheldSession()
    {
        if (session)
            CCoreClose(session);
    }
    HandheldSession(const HandheldSession &) = delete;
    HandheldSession &operator=(const HandheldSession &) = delete;

    CCoreSpace::kyrv2Interface *driver() const
    {
        return session ? dynamic_cast<CCoreSpace::kyrv2Interface *>(session->handheldDriver())
                       : nullptr;
    }

    CCoreHandle session = nullptr;
    int started = 0;
};

} // namespace KyTest
