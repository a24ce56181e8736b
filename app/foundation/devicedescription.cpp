/*
 * Turns the stored numeric codes of a recording's equipment and software into text, and parses
 * dotted version texts into number triples. Code-to-name tables feed a lookup shared by the string
 * functions, which toString joins into one block. Labelled output is for reading and puts a label
 * before a name, while unlabelled output keeps the raw code. A code of -1 or the text "Unknown"
 * marks a value nobody has filled in.
 */
#include "devicedescription.h"

#include "systeminfo.h"

#include <QRegularExpression>
#include <QStringList>

#include <iterator>

// Also a marker that softwareVerFromString recognises; with another text here, a stored "Unknown"
// would parse as 0.0.0 instead of an unknown version.
const QString DeviceDescription::kUnknownString = QStringLiteral("Unknown");

namespace {

struct CodeName
{
    int code;
    const char *name;
};

const CodeName kDevTypes[] = {{1, "Desktop"}, {2, "Laptop"}, {3, "Computer"}, {4, "Phone"},
                              {5, "Tablet"},  {6, "iPod"},   {7, "Kyrona2"},  {8, "Other"}};
const CodeName kOSTypes[] = {{1, "Windows"},         {2, "OSX"},    {3, "iOS"}, {4, "Android"},
                             {5, "Kyrona2Embedded"}, {6, "OtherOS"}};
// The same code means different things per system, so osVerStr picks the table: 10 is Yosemite
// here but Windows 10 in the table below.
const CodeName kOSXVersions[] = {{6, "Snow Leopard"}, {7, "Lion"},        {8, "Mountain Lion"},
                                 {9, "Mavericks"},    {10, "Yosemite"},   {11, "El Capitan"},
                                 {12, "Sierra"},      {13, "High Sierra"}};
const CodeName kWindowsVersions[] = {{5, "XP"},          {6, "Vista"},      {7, "Windows 7"},
                                     {8, "Windows 8"},   {9, "Windows 9"},  {10, "Windows 10"},
                                     {11, "Windows 11"}, {12, "Windows 12"}};
const CodeName kSoftwareTypes[] = {{1, "KyronaPC v1"},
                                   {2, "Kyrona Pro"},
                                   {3, "Kyrona2 (sensor)"},
                                   {4, "Kyrona2 (sync'd)"},
                                   {5, "Tranqo"}};
const CodeName kSensorTypes[] = {{1, "USB Triangular"},
                                 {2, "USB (stick)"},
                                 {3, "Kyrona2 (Handheld standalone)"},
                                 {4, "Kyrona2 (as sensor with computer)"},
                                 {5, "iOS 30 pin"},
                                 {6, "iOS Lightning"}};

// Taking the table by reference lets the compiler deduce its length, so rows can be added without
// updating a count. Null means the code has no row, and callers choose their own fallback.
template <size_t N>
const char *lookup(const CodeName (&table)[N], int code)
{
    for (const CodeName &entry : table) {
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

// Code 2 with the device table gives "Device Type:Laptop" when labelled and "2" when not; the
// unset -1 gives "Device Type:Unknown" or "-1".
template <size_t N>
QString codeText(bool labelled, const char *label, const CodeName (&table)[N], int code)
{
    if (!labelled)
        return QString::number(code);
    const char *name = lookup(table, code);
    return QLatin1String(label) +
           (name ? QString::fromUtf8(name) : DeviceDescription::kUnknownString);
}

QString labelledText(bool labelled, const char *label, const QString &value)
{
    return labelled ? QLatin1String(label) + value : value;
}

} // namespace

DeviceDescription::DeviceDescription()
    : coreModuleVersion(kUnknownString)
    , sensorVersion(kUnknownString)
    , devDescr(kUnknownString)
    , osDescr(kUnknownString)
{}

DeviceDescription DeviceDescription::thisComputer()
{
    DeviceDescription d;
    d.devType = kDevTypeComputer;
    d.osType = kOSTypeOther;
    d.osVer = -1;
    d.osDescr = SystemInfo::osPrettyName();
    const QString model = SystemInfo::hardwareModel();
    // An empty model leaves the constructor's "Unknown" in place.
    if (!model.isEmpty())
        d.devDescr = model;
    d.softwareType = kSoftwareKyronaPro;
    return d;
}

QString DeviceDescription::toString(bool labelled) const
{
    // The order is fixed and each field is added even when unset, so without labels a line's
    // position alone tells which field it holds.
    const QStringList lines = {
        labelledText(labelled, "Core Module Version:", coreModuleVersion),
        labelledText(labelled, "Sensor Module Version:", sensorVersion),
        devTypeStr(labelled, devType),
        osTypeStr(labelled, osType),
        osVerStr(labelled, osType, osVer),
        labelledText(labelled, "Device Description:", devDescr),
        labelledText(labelled, "OS Description:", osDescr),
        softwareTypeStr(labelled, softwareType),
        softwareVerStr(labelled, softwareVer),
        sensorTypeStr(labelled, sensorType),
    };
    return lines.join(QLatin1Char('\n'));
}

QString DeviceDescription::devTypeStr(bool labelled, DevTypeCode code)
{
    return codeText(labelled, "Device Type:", kDevTypes, code);
}

QString DeviceDescription::osTypeStr(bool labelled, OSTypeCode code)
{
    return codeText(labelled, "OS Type:", kOSTypes, code);
}

// Unlike the other codes, an unlisted version keeps its number: code 14 on OS X reads "OS
// Version:OS/X 14", and systems without a table show just the number.
QString DeviceDescription::osVerStr(bool labelled, OSTypeCode os, OSVerCode code)
{
    if (!labelled)
        return QString::number(code);
    QString name;
    if (os == kOSTypeOSX) {
        const char *known = lookup(kOSXVersions, code);
        name = known ? QString::fromUtf8(known) : QStringLiteral("OS/X ") + QString::number(code);
    } else if (os == 1) {
        const char *known = lookup(kWindowsVersions, code);
        name =
            known ? QString::fromUtf8(known) : QStringLiteral("Windows ") + QString::number(code);
    } else {
        name = QString::number(code);
    }
    return QStringLiteral("OS Version:") + name;
}

QString DeviceDescription::softwareTypeStr(bool labelled, SoftwareTypeCode code)
{
    return codeText(labelled, "Software Type:", kSoftwareTypes, code);
}

QString DeviceDescription::sensorTypeStr(bool labelled, SensorTypeCode code)
{
    return codeText(labelled, "Sensor Type:", kSensorTypes, code);
}

QString DeviceDescription::softwareVerStr(bool labelled, SoftwareVer version)
{
    return labelledText(labelled, "Software Version:", softwareVerString(version));
}

QString DeviceDescription::softwareVerString(SoftwareVer version)
{
    // Major alone decides whether the version is known; minor and build are not checked.
    if (version.major == -1)
        return kUnknownString;
    return QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.build);
}

DeviceDescription::SoftwareVer DeviceDescription::softwareVerFromString(const QString &text)
{
    if (text.isEmpty() || text == kUnknownString)
        return SoftwareVer{};
    // Parts that are missing (texts with fewer than three parts, which older
    // files and the cloud service can hold) read as 0, like parts that are
    // not numbers.
    const QVector<QStringRef> parts = text.splitRef(QLatin1Char('.'), Qt::KeepEmptyParts);
    // The bounds check is needed because at() must not be called past the end. "3.5" gives 3, 5,
    // 0, and parts after the third are ignored.
    auto part = [&](int i) { return i < parts.size() ? parts.at(i).toInt() : 0; };
    return SoftwareVer{part(0), part(1), part(2)};
}

DeviceDescription::SoftwareVer DeviceDescription::softwareVerFromProgramVersion(const QString &text)
{
    const QVector<QStringRef> parts = text.splitRef(QLatin1Char('.'));
    if (parts.size() < 2)
        return SoftwareVer{};
    // A version of two parts is its own build.
    return SoftwareVer{parts.at(0).toInt(), parts.at(1).toInt(), parts.last().toInt()};
}
