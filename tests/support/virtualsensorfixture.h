#pragma once

// Plugs a virtual pulse sensor in for one test and unplugs every virtual
// device again afterwards; behind the node, the sensor driver is loaded for
// as long as the plug lives. Plain C++.

#include "kyronasensor.h"
#include "usb/virtual/virtualdevices.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace KyTest {

class VirtualSensorPlug
{
public:
    enum Path
    {
        DirectOnly,
        BehindNode
    };

    explicit VirtualSensorPlug(Path path = DirectOnly,
                               CCoreSpace::VirtualPulseSensor::Config config = {},
                               bool paced = false)
    {
        if (path == BehindNode)
            m_driverLoaded = KyronaSensor::load();
        CCoreSpace::VirtualDevices::SensorSetup setup;
        setup.config = config;
        setup.path = path == BehindNode ? CCoreSpace::VirtualDevices::SensorSetup::Node
                                        : CCoreSpace::VirtualDevices::SensorSetup::Hid;
        std::string error;
        sensor = CCoreSpace::VirtualDevices::Install(setup, &error);
        if (!sensor) {
            unloadDriver();
            throw std::runtime_error(error);
        }
        // Unpaced reports come as fast as they are read, so streams can be
        // compared without waiting for the sensor's rate.
        sensor->setPaced(paced);
    }
    ~VirtualSensorPlug()
    {
        CCoreSpace::VirtualDevices::RemoveAll();
        unloadDriver();
    }
    VirtualSensorPlug(const VirtualSensorPlug &) = delete;
    VirtualSensorPlug &operator=(const VirtualSensorPlug &) = delete;

    std::shared_ptr<CCoreSpace::VirtualPulseSensor> sensor;

private:
    void unloadDriver()
    {
        if (m_driverLoaded)
            KyronaSensor::unload();
        m_driverLoaded = false;
    }
    bool m_driverLoaded = false;
};

} // namespace KyTest
