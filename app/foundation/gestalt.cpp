/*
 * Reports fixed version numbers together with the system name and machine model that SystemInfo
 * supplies. The version helpers go through the same query, so even a plain version check can write
 * the log lines and switch on the high-density flag.
 */
#include "gestalt.h"

#include "highdpi.h"
#include "kylog.h"
#include "systeminfo.h"

#include <QGuiApplication>
#include <QScreen>

void getGestalt(int *major, int *minor, QString *text, QString *model)
{
    static bool described = false;
    static bool modelWarned = false;

    const QString pretty = SystemInfo::osPrettyName();
    if (!described) {
        described = true;
        Ky::debug() << kGestaltMajorVersion << kGestaltMinorVersion << pretty;
    }

    bool readable = false;
    const QString machine = SystemInfo::hardwareModel(&readable);
    if (!readable && !modelWarned) {
        modelWarned = true;
        Ky::warn() << "No machine model: cannot read" << SystemInfo::hardwareModelFile();
    }

    if (major)
        *major = kGestaltMajorVersion;
    if (minor)
        *minor = kGestaltMinorVersion;
    if (text)
        *text = pretty;
    if (model)
        *model = machine;

    // A null primary screen skips the test, which leaves the flag for a later call to set.
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen && screen->devicePixelRatio() > 1.0)
        highDPIengine->setHighDensity();
}

int osxVer()
{
    int minor = 0;
    getGestalt(nullptr, &minor, nullptr, nullptr);
    return minor;
}

bool osxVerAtLeast(int minimum)
{
    return osxVer() >= minimum;
}
