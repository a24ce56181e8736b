/*
 * Checks at start that the support files are present and recent enough, and can install the udev
 * rule that the USB sensors need. check() reads version.ini through the small query functions: a
 * missing or outdated set shows a box and ends the process, a missing rule only logs a warning.
 * repairSensorRule() copies the rule with administrator rights and tells the user when that fails.
 * The exit, the program start, the date and the root of the rule folders can be replaced through
 * hooks(), which the setters at the end fill.
 */
#include "installcheck.h"

#include "datapaths.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "prefdefaults.h"
#include "preferencesmodel.h"
#include "prefstrings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

namespace InstallCheck {

// This name serves both the search and the source of the copy. The target below repeats it in
// full, so the two must change together, or an installed rule would not be found.
const QString kRuleName = QStringLiteral("70-kyrona-sensors.rules");
const QString kRuleTarget = QStringLiteral("/etc/udev/rules.d/70-kyrona-sensors.rules");

namespace {

const char kSignature[] = "void kyronaPrivate::startupCheck()";
const QString kOutdatedName = QStringLiteral("AppSupportKyrona2");
const char kBoxTitle[] = "bar";
const char kBoxText[] = "<b>Some Kyrona files need to be updated.<p>You may restart Kyrona after "
                        "the installer completes.";

// What tests replace; empty members mean the program's own behaviour.
struct Hooks
{
    Exit exit;
    Starter starter;
    Today today;
    QString ruleRoot;
};

// One set for the whole process, made at the first call. The setters write into it through the
// returned reference.
Hooks &hooks()
{
    static Hooks replaced;
    return replaced;
}

// A missing or unreadable file gives null texts.
QString versionValue(const QString &key)
{
    const QString path = versionFile();
    if (!QFileInfo(path).isFile())
        return QString();
    const QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return QString();
    return ini.value(key).toString();
}

void endProcess(int status)
{
    // With a replaced exit this function can return, and so can failed(); that is why check()
    // returns false after each call of it.
    if (hooks().exit) {
        hooks().exit(status);
        return;
    }
    // No window exists yet: nothing but the log needs to reach its end.
    std::fflush(nullptr);
    // _Exit() runs no destructors and need not flush open streams, hence the fflush() before it.
    std::_Exit(status);
}

// The order matters: the box waits for the user, then the settings are written, because the exit
// runs no destructor that could still save them.
void failed(PreferencesModel &prefs, const QString &why)
{
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kBoxTitle),
                    QString::fromLatin1(kBoxText), QMessageBox::Ok);
    box.exec();
    Ky::error() << "The data folder must be installed again:" << why;
    prefs.sync();
    endProcess(kFailedStatus);
}

} // namespace

QString versionFile()
{
    return DataPaths::dataFolder() + QLatin1String("/version.ini");
}

QString bundleVersion()
{
    return versionValue(QStringLiteral("CFBundleVersion"));
}

QString shortVersion()
{
    return versionValue(QStringLiteral("CFBundleShortVersionString"));
}

QString bundleName()
{
    return versionValue(QStringLiteral("Bundle Name"));
}

// The root is empty unless a test sets it, which leaves the system's own paths. A root of "/tmp/t"
// gives "/tmp/t/etc/udev/rules.d".
QStringList ruleFolders()
{
    return {hooks().ruleRoot + QLatin1String("/etc/udev/rules.d"),
            hooks().ruleRoot + QLatin1String("/usr/lib/udev/rules.d")};
}

bool sensorRuleInstalled()
{
    for (const QString &folder : ruleFolders()) {
        // One hit is enough: /etc holds the administrator's rules, /usr/lib those that packages
        // bring.
        if (QFileInfo::exists(folder + QLatin1Char('/') + kRuleName))
            return true;
    }
    return false;
}

// Creates the "logs" folder under the user's documents and returns its absolute path. It also
// notes the support files' version in the settings, and writes there only when the version has
// changed.
QString firstRun(PreferencesModel &prefs)
{
    const QString version = bundleVersion();
    const QString logs = QDir::fromNativeSeparators(
                             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)) +
                         QLatin1String("/logs");
    const QString absolute = QDir(logs).absolutePath();
    Ky::debug() << "Log dir: " << absolute;
    // Creates missing parent folders too, and an existing folder is no error.
    QDir().mkpath(absolute);
    if (version != prefs.get(PrefStrings::lastVersion).toString())
        prefs.set(PrefStrings::lastVersion, version);
    return absolute;
}

// The result tells whether an update check is due, not whether the files are in order. False also
// follows a failed check when a replaced exit comes back.
bool check(PreferencesModel &prefs)
{
    const QString file = versionFile();
    if (!QFileInfo::exists(file)) {
        Ky::warn() << kSignature << "App Support: KEXT, AppSupport, or FlashPlayerTrust NOT found. "
                   << file;
        failed(prefs, file);
        return false;
    }

    // Both tests run before anything is decided, so the log can name both reasons while the user
    // sees a single box.
    bool outdated = false;
    // A version that is missing or no whole number, such as "2.1", reads as 0.
    const int version = bundleVersion().toInt();
    if (version < kLowestSupportVersion) {
        Ky::warn() << "Warning: App Support Version too low: " << version << kLowestSupportVersion;
        outdated = true;
    }
    const QString name = bundleName();
    Ky::debug() << "App Support: BundleName: " << name;
    if (name == kOutdatedName) {
        Ky::debug() << "Need update for full App Support ";
        outdated = true;
    }
    if (outdated) {
        failed(prefs, file);
        return false;
    }

    // Without the rule only stored sessions, virtual devices and the handheld
    // as root work: the start goes on.
    if (!sensorRuleInstalled())
        Ky::warn() << "USB sensors need the udev rule" << kRuleName << "in"
                   << ruleFolders().join(QLatin1String(" or "))
                   << "- Help > Repair System Extension... installs it";

    const QDate today = hooks().today ? hooks().today() : QDate::currentDate();
    return PrefDefaults::updateCheckDue(prefs, today);
}

// Starts the copy and returns without waiting for it; the outcome arrives later through the
// signals connected below.
void repairSensorRule()
{
    Ky::debug() << "Repair Extension";
    const QString source = DataPaths::dataFolder() + QLatin1String("/udev/") + kRuleName;
    const QString program = QStringLiteral("pkexec");
    // install -D creates the target's folder when it is missing, and mode 0644 lets everyone read
    // the rule but only its owner change it. The arguments go as a list without a shell, so spaces
    // in the source path need no quotes.
    const QStringList arguments = {QStringLiteral("/usr/bin/install"),
                                   QStringLiteral("-D"),
                                   QStringLiteral("-m"),
                                   QStringLiteral("0644"),
                                   source,
                                   kRuleTarget};
    const QString byHand = QObject::tr("As the administrator, copy %1 to %2.")
                               .arg(QDir::toNativeSeparators(source), kRuleTarget);
    // Holds its own copy of the text, because the slots below call it after this function has
    // returned.
    const auto refused = [byHand](const QString &why) {
        KyMsgBox::warning(
            nullptr, QString(),
            QObject::tr("The sensors' access rule could not be installed: %1").arg(why) +
                QLatin1Char(' ') + byHand);
    };
    // A replaced starter reports only whether the program started, so none of the exit codes below
    // are seen on this path.
    if (hooks().starter) {
        if (!hooks().starter(program, arguments)) {
            Ky::error() << "Repair Extension could not start" << program;
            refused(QObject::tr("%1 could not be started. Install it (package \"pkexec\") or:")
                        .arg(program));
        }
        return;
    }
    // Attached, so that a refusal, which pkexec tells only by its exit code,
    // reaches the user; the process belongs to the application until it ends.
    auto *process = new QProcess(QCoreApplication::instance());
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, program, refused](QProcess::ProcessError error) {
                         // A crash is reported here and by finished() as well; leaving it to
                         // finished() keeps the user from getting two messages. After a failed
                         // start finished() does not come, so the process has to be released here.
                         if (error != QProcess::FailedToStart)
                             return;
                         Ky::error() << "Repair Extension could not start" << program;
                         refused(QObject::tr("%1 could not be started. Install it (package "
                                             "\"pkexec\") or:")
                                     .arg(program));
                         process->deleteLater();
                     });
    QObject::connect(
        process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
        [process, program, refused](int code, QProcess::ExitStatus status) {
            // Deleted later, not at once, because this runs inside a signal of that same process.
            process->deleteLater();
            // The code means something only after a normal exit, so both are tested.
            if (status == QProcess::NormalExit && code == 0) {
                Ky::info() << "Repair Extension installed the sensors' access rule";
                return;
            }
            Ky::error() << "Repair Extension" << program << "ended with" << code << status;
            // pkexec's own codes: 126 the authorisation was refused or
            // dismissed, 127 it could not be obtained at all.
            if (status != QProcess::NormalExit)
                refused(QObject::tr("the installation stopped unexpectedly."));
            else if (code == 126)
                refused(QObject::tr("the administrator's authorisation was refused or "
                                    "cancelled."));
            else if (code == 127)
                refused(QObject::tr("the administrator's authorisation could not be obtained "
                                    "(no authentication agent, or not allowed)."));
            else
                refused(QObject::tr("the installation ended with code %1.").arg(code));
        });
    // Started only after both connections are made, so that an early failure to start is not
    // missed.
    process->start(program, arguments);
}

// An empty function brings back the real exit; the starter and the date below work the same way.
void setExit(Exit exit)
{
    hooks().exit = std::move(exit);
}

void setStarter(Starter starter)
{
    hooks().starter = std::move(starter);
}

void setToday(Today today)
{
    hooks().today = std::move(today);
}

// Moves only the folders that are searched; kRuleTarget, where the rule is installed, stays as it
// is.
void setRuleRoot(const QString &root)
{
    hooks().ruleRoot = root;
}

} // namespace InstallCheck
