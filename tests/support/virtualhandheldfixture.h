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

namespace KyTest {

class VirtualHandheldPlug
{
public:
    explicit VirtualHandheldPlug(CCoreSpace::VirtualHandheld::Config config = {})
    {
        KyronaSensor::load();
        CCoreSpace::VirtualDevices::HandheldSpec setup;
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
