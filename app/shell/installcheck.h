#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class PreferencesModel;

// What the start-up checks of the installation: the data folder's version
// file (which also carries the program's own version) and the sensors' udev
// rule; the first-run bookkeeping and the update schedule; and the command
// that installs the udev rule again.
namespace InstallCheck {

// The oldest data folder this program works with.
constexpr int kLowestSupportVersion = 36210080;
extern const QString kRuleName;
extern const QString kRuleTarget;

// The version file in the data folder.
QString versionFile();
// Its "CFBundleVersion" as text, its "CFBundleShortVersionString", its
// "Bundle Name": null texts when the file is missing or unreadable.
QString bundleVersion();
QString shortVersion();
QString bundleName();

// The folders udev reads rules from, below the root that tests may move.
QStringList ruleFolders();
bool sensorRuleInstalled();

// The first-run step: returns the log folder's absolute path (created), and
// stores the program's version under "lastVersion" when it changed.
QString firstRun(PreferencesModel &prefs);
// The checks and the schedule: true when an update check is due. A missing
// or outdated data folder tells the user and ends the process.
bool check(PreferencesModel &prefs);
// Starts the installation of the udev rule from the data folder.
void repairSensorRule();

// Replaceable for tests.
using Exit = std::function<void(int status)>;
using Starter = std::function<bool(const QString &program, const QStringList &arguments)>;
using Today = std::function<QDate()>;
// Each null function restores the program's own behaviour.
void setExit(Exit exit);
void setStarter(Starter starter);
void setToday(Today today);
// Prefix of the udev rule folders (empty: the real ones).
void setRuleRoot(const QString &root);

// The status a failed check ends the process with.
constexpr int kFailedStatus = 1;

} // namespace InstallCheck
