#pragma once

#include <QDate>
#include <QList>
#include <QSize>
#include <QString>
#include <QVariant>

#include <optional>

class PreferencesModel;

// The kind of value of every settings key and what its readers make of an
// absent key: the one place that binds them. Readers go through these
// functions instead of converting the store's values themselves.
namespace PrefDefaults {

enum class Kind
{
    Bool,  // truth value
    Int,   // 32-bit signed
    UInt,  // 32-bit unsigned (bit masks, seconds)
    Int64, // day numbers
    Text,
    Size,  // QSize
    Map,   // text -> text
    Array, // settings array (prefix and element key)
    Any,   // reported by the settings summary only
};

struct KeyInfo
{
    QString key;
    Kind kind;
    // What a reader takes when the key is absent; invalid where the readers
    // have no single default (they decide case by case, see below).
    QVariant whenAbsent;
    // A stored 0 reads as absent ("Port", "sessionDuration").
    bool zeroIsAbsent = false;
    // A stored value above this reads as absent (the volumes); 0 for none.
    uint maximum = 0;
};

// Every key of the program with its kind and default.
const QList<KeyInfo> &keys();
// The entry of one key, or null for a key that is not in the table.
const KeyInfo *find(const QString &key);

// The stored value converted to the key's kind, or the key's default when the
// key is absent (or reads as absent by the rules above).
QVariant value(PreferencesModel &prefs, const QString &key);

// Keys with rules beyond a plain default.

// The recording timer: the minutes times 60,000 ms; 3,600,000 ms for 0.
int sessionDurationMs(PreferencesModel &prefs);
// Only the value 2 makes the sensor manager act on the artifact error.
bool activateOnArtifact(PreferencesModel &prefs);
// Whether the scheduled update check is due today; stores today's day number
// when it is, and on the first start (when no check runs).
bool updateCheckDue(PreferencesModel &prefs, const QDate &today);
// Whether the usage statistics are due at `nowSecs`; stores the time when so.
bool statisticsDue(PreferencesModel &prefs, qint64 nowSecs);
// This installation's id; made, stored and flushed on first use.
QString syncDeviceId(PreferencesModel &prefs);
// The stored window size (width raised to 980) or none for the default layout.
std::optional<QSize> mainWindowSize(PreferencesModel &prefs);
// The two start-up flags the document controller writes true when absent.
bool readOrInitTrue(PreferencesModel &prefs, const QString &key);
// A coherence sound's file: the stored path, or the default file.
QString soundPath(PreferencesModel &prefs, const QString &key);
// The folder of the user databases.
QString databaseFolder(PreferencesModel &prefs);

struct PrintStrips
{
    bool hrv;
    bool spectrum;
    bool acs;
    bool ratios;
    bool tags;
};
// The five strip keys, read together.
PrintStrips printStrips(PreferencesModel &prefs);

extern const int kDefaultPort;
extern const int kMinimumWindowWidth;

} // namespace PrefDefaults
