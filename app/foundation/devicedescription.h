#pragma once

#include <QString>

// On which equipment and with which software a session was recorded, with
// the code tables that turn the stored codes into texts.
class DeviceDescription
{
public:
    using DevTypeCode = int;
    using OSTypeCode = int;
    using OSVerCode = int;
    using SoftwareTypeCode = int;
    using SensorTypeCode = int;

    struct SoftwareVer
    {
        int major = -1;
        int minor = -1;
        int build = -1;
        bool operator==(const SoftwareVer &o) const
        {
            return major == o.major && minor == o.minor && build == o.build;
        }
    };

    // Codes of the running platform's sessions.
    enum : int
    {
        kDevTypeComputer = 3,
        kOSTypeOSX = 2,
        kOSTypeOther = 6,
        kSoftwareKyronaPro = 2,
        kSensorUsbStick = 2,
        kSensorKyrona2AsSensor = 4,
    };

    static const QString kUnknownString;

    DeviceDescription();

    // The running computer as sessions recorded here describe it: "OtherOS"
    // with an unknown version code, the system's pretty name and the
    // hardware model. Versions and sensor are the recording's to fill.
    static DeviceDescription thisComputer();

    QString toString(bool labelled) const;

    static QString devTypeStr(bool labelled, DevTypeCode code);
    static QString osTypeStr(bool labelled, OSTypeCode code);
    static QString osVerStr(bool labelled, OSTypeCode os, OSVerCode code);
    static QString softwareTypeStr(bool labelled, SoftwareTypeCode code);
    static QString sensorTypeStr(bool labelled, SensorTypeCode code);
    static QString softwareVerStr(bool labelled, SoftwareVer version);
    static QString softwareVerString(SoftwareVer version);
    static SoftwareVer softwareVerFromString(const QString &text);
    // The version of this program from its version text: the first, the
    // second and the last dotted part; unknown for a text of fewer than two
    // parts.
    static SoftwareVer softwareVerFromProgramVersion(const QString &text);

    QString coreModuleVersion;
    QString sensorVersion;
    DevTypeCode devType = -1;
    OSTypeCode osType = -1;
    OSVerCode osVer = -1;
    QString devDescr;
    QString osDescr;
    SoftwareTypeCode softwareType = -1;
    SoftwareVer softwareVer;
    SensorTypeCode sensorType = -1;
};
