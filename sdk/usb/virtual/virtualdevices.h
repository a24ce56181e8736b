#pragma once

// Enabling the virtual devices. Only the environment variable
// KYRONA_VIRTUAL_DEVICE turns them on, for tests, the self-test and trying
// the program without hardware:
//
//   sensor                         the pulse sensor, 65 bpm, breathing at 0.1 Hz
//   sensor:bpm=72,breath=0.1       keys separated by commas
//   sensor:beats=/path/ibis.txt    beats at the intervals (ms) of a file, repeated
//
// Keys: variant (11 … 14, default 13), bpm (30 … 220), breath (Hz, 0 … 1),
// depth (bpm the rate swings by, 0 … 30, default 5), beats (file of intervals
// in ms, 200 … 3000 each, separated by blanks, commas or line ends),
// amplitude (50 … 1000 raw counts, default 300) and path: "node" (default:
// the device is offered to the sensor driver, which gives it its character
// device "kyrona.%03d") or "hid" (the direct user-space path only).
//
//   handheld                       the Kyrona2 handheld behind the driver's node
//   handheld:bpm=60,speed=10       its live session at 60 bpm, ten times as fast
//   handheld:dump=/path/flash.txt  stored sessions: the text its flash holds
//
// Keys: bpm (30 … 220) or beats (a file as for the sensor) for the live
// session's beats, speed (0.1 … 1000, default 1), dump (a text file of at most
// 4 MiB), drop (chunk numbers separated by ";", each left out the first time
// it is asked for), nak (command beginnings separated by ";" that are refused)
// and id (32 hex digits, or "none" for a handheld that never got one). The
// handheld is reached only through the driver's node.

#include "virtualhandheld.h"
#include "virtualpulsesensor.h"

#include <string>
#include <vector>

namespace CCoreSpace {

class VirtualDevices
{
public:
    static constexpr const char *kEnvironmentVariable = "KYRONA_VIRTUAL_DEVICE";

    struct SensorSetup
    {
        VirtualPulseSensor::Config config;
        enum Path
        {
            Node,
            Hid
        } path = Node;
    };

    struct HandheldSetup
    {
        VirtualHandheld::Config config;
    };

    // Reads a value of KYRONA_VIRTUAL_DEVICE. False with a message in `error`.
    static bool Parse(const std::string &text, SensorSetup *setup, std::string *error);
    static bool ParseHandheld(const std::string &text, HandheldSetup *setup, std::string *error);
    static bool ReadBeatsFile(const std::string &path, std::vector<double> *beats,
                              std::string *error);

    // Plugs in the sensor on the virtual bus. On the node path the sensor
    // driver must take it (its node exists when this returns); without a
    // loaded driver the sensor is not plugged in. Returns the device, or null
    // with a message.
    static std::shared_ptr<VirtualPulseSensor> Install(const SensorSetup &setup,
                                                       std::string *error);
    // Plugs in the handheld behind the driver's next node "kyrona.%03d".
    static std::shared_ptr<VirtualHandheld> InstallHandheld(const HandheldSetup &setup,
                                                            std::string *error);
    // Once per process: installs what the environment names; a bad value is
    // reported on the standard output and nothing is installed.
    static void InstallFromEnvironment();
    // Unplugs every virtual device; the driver removes their nodes.
    static void RemoveAll();
};

} // namespace CCoreSpace
