/*
 * Turns raw stored settings into typed values through one table that gives a key its kind, default
 * and absence rules. value() looks the key up, reads the store, converts and then applies those
 * rules. The functions after it add rules of their own, some on top of value(), others straight
 * from the store where they must tell an absent or emptied key from a default. The update check,
 * statistics, device id and start-up flags also write back, so asking can change the store.
 */
#include "prefdefaults.h"

#include "datapaths.h"
#include "kyuuid.h"
#include "numbers.h"
#include "preferencesmodel.h"
#include "prefstrings.h"

#include <QStandardPaths>
#include <QVariantMap>

namespace PrefDefaults {

// The header declares both constants extern, which gives them external linkage although they are
// const.
const int kDefaultPort = 20480;
const int kMinimumWindowWidth = 980;

namespace {

// Stored names: with another spelling, a value already saved would read as absent.
const QString kLastUpdateCheck = QStringLiteral("lastUpdateCheck");
const QString kMute = QStringLiteral("Mute");
const QString kBundleShortVersion = QStringLiteral("CFBundleShortVersionString");
const QString kSoundsFolder = QStringLiteral("/Library/Application Support/Kyrona/Sounds");

// Gives a null text for a key that is not one of the five sounds, and soundPath() passes that on.
QString defaultSound(const QString &key)
{
    static const QList<QPair<QString, QString>> files = {
        {PrefStrings::LO_COHERENCE_SOUND, QStringLiteral("/Low Sound Tq.mp3")},
        {PrefStrings::MED_COHERENCE_SOUND, QStringLiteral("/Medium Sound Tq.mp3")},
        {PrefStrings::HI_COHERENCE_SOUND, QStringLiteral("/High Sound Tq.mp3")},
        {PrefStrings::COHERENCE_SOUND_100, QStringLiteral("/100 Points Tq.mp3")},
        {PrefStrings::SOUNDTRACK_SOUND, QStringLiteral("/7 Minute Song.mp3")},
    };
    for (const auto &entry : files) {
        if (entry.first == key)
            return DataPaths::fromSupportPath(kSoundsFolder + entry.second);
    }
    return QString();
}

QList<KeyInfo> buildKeys()
{
    using P = PrefStrings;
    // As a default this makes value() return an invalid variant for an absent key, so the caller
    // has to test for it.
    const QVariant none;
    const QString empty = QLatin1String("");
    // The fields after the default are zeroIsAbsent and maximum, in that order; a maximum can only
    // be given after an explicit zeroIsAbsent.
    QList<KeyInfo> k = {
        // start-up and general
        {P::lastVersion, Kind::Text, empty},
        {kBundleShortVersion, Kind::Text, QStringLiteral("none")},
        {P::LOG_LEVEL, Kind::Int, 2},
        {P::LOG_TYPE, Kind::UInt, 1u},
        {P::UPDATE_CHECK, Kind::Text, P::CHECK_UPDATE_DEFAULT},
        {kLastUpdateCheck, Kind::Int64, qint64(0)},
        {P::DATABASE_PATH, Kind::Text, none}, // the Documents folder: databaseFolder()
        {P::PREFIX_DATABASE, Kind::Array, QVariantList()},
        {P::ENABLE_MULTIPLE_DATABASES, Kind::Bool, false},
        {P::INSPECTOR_AT_STARTUP, Kind::Bool, true},
        {P::CONTENT_AT_STARTUP, Kind::Bool, true},
        {P::MAIN_WINDOW_SIZE, Kind::Size, none},
        {P::HRV_FULL_SCREEN_FLAG, Kind::Bool, false},
        {P::LOCAL_LIBRARY, Kind::Bool, false},
        {P::LIBRARY_GEOMETRY, Kind::Size, QSize(850, 500)},
        {P::NUBETA_WEB_GEOMETRY, Kind::Size, QSize(985, 650)},
        // live session and live-data server
        {P::TCP_PORT, Kind::Int, kDefaultPort, true},
        {P::ENABLE_TCP, Kind::Bool, false},
        {P::SEND_PULSE, Kind::Bool, false},
        {P::SESSION_DURATION, Kind::Int, 60, true, 60},
        {P::ACTIVATE_ON_ARTIFACT, Kind::Int, 0},
        {kMute, Kind::Bool, false},
        {P::ENABLE_MANUAL_GAIN, Kind::Any, none},
        // sounds
        {P::LO_COHERENCE_SOUND, Kind::Text, defaultSound(P::LO_COHERENCE_SOUND)},
        {P::MED_COHERENCE_SOUND, Kind::Text, defaultSound(P::MED_COHERENCE_SOUND)},
        {P::HI_COHERENCE_SOUND, Kind::Text, defaultSound(P::HI_COHERENCE_SOUND)},
        {P::COHERENCE_SOUND_100, Kind::Text, defaultSound(P::COHERENCE_SOUND_100)},
        {P::SOUNDTRACK_SOUND, Kind::Text, defaultSound(P::SOUNDTRACK_SOUND)},
        {P::COHERENCE_TONES_VOLUME, Kind::UInt, 45u, false, 100},
        {P::SOUNDTRACK_VOLUME, Kind::UInt, 35u, false, 100},
        {P::PLAY_ONLY_ON_COHERENCE_CHANGE_FLAG, Kind::Bool, false},
        {P::LO_COHERENCE_MUTE, Kind::Bool, false},
        {P::MED_COHERENCE_MUTE, Kind::Bool, false},
        {P::HI_COHERENCE_MUTE, Kind::Bool, false},
        {P::COHERENCE_MUTE_100, Kind::Bool, false},
        {P::SOUNDTRACK_MUTE, Kind::Bool, true},
        // HRV graph scale (a check state read as a truth value)
        {P::HRV_MANUAL_OVERRIDE, Kind::Bool, false},
        {P::HRV_RANGE_MINUTES, Kind::Int, none},
        {P::HRV_BPM_RANGE, Kind::Int, none},
        // printing
        {P::PRINT_HEADER, Kind::Any, none},
    };
    for (const QString &header :
         {P::PRINT_NAME, P::PRINT_COMPANY, P::PRINT_ADDR1, P::PRINT_ADDR2, P::PRINT_CITY,
          P::PRINT_STATE, P::PRINT_ZIP, P::PRINT_COUNTRY, P::PRINT_LABEL1, P::PRINT_VALUE1,
          P::PRINT_LABEL2, P::PRINT_VALUE2, P::PRINT_LABEL3, P::PRINT_VALUE3})
        k.append({header, Kind::Text, empty});
    // The strips default together (printStrips); these are the defaults when
    // "printHRV" itself is absent.
    k.append({P::PRINT_HRV, Kind::Bool, true});
    k.append({P::PRINT_SPECTRUM, Kind::Bool, false});
    k.append({P::PRINT_ACS, Kind::Bool, true});
    k.append({P::PRINT_RATIOS, Kind::Bool, true});
    k.append({P::PRINT_TAGS, Kind::Bool, false});
    k += QList<KeyInfo>{
        // cloud service, mandala and installation
        {P::ALWAYS_PROMPT_NUBETA, Kind::Bool, false},
        {P::ALWAYS_OPEN_ZIDEZUZ, Kind::Bool, false},
        {P::ZIDEZUZ_IN_USE_AT_SESSION_END, Kind::Bool, false},
        {P::NUBETA_IN_USE_AT_PROGRESS_END, Kind::Bool, none},
        {P::SYNC_DEVICE_ID, Kind::Text, none}, // made on first use: syncDeviceId()
        {P::LAST_STAT_SYNC, Kind::UInt, 0u},
        {P::USER_TOKEN_MAP, Kind::Map, QVariantMap()},
        // network proxy
        {P::PROXY_SETTING, Kind::Int, 0},
        {P::PROXY_ADDRESS, Kind::Text, empty},
        {P::PROXY_PORT, Kind::Int, 0},
        {P::PROXY_USER, Kind::Text, empty},
        {P::PROXY_PASS, Kind::Text, empty},
        // assessments and handheld device
        {P::HRV_ASSESS_DURATION, Kind::Int, 10},
        {P::SHOW_MHRR_REFERENCE_VALUES, Kind::Bool, false},
        {P::ASSESS_HIDE_GRAPH_LABELS, Kind::Bool, false},
        {P::ASSESS_HIDE_PULSE, Kind::Bool, false},
        {P::DELETE_HANDHELD_SESSIONS_FLAG, Kind::Bool, true},
    };
    return k;
}

// Never reports failure: a text that is no number becomes 0, which value() then treats like any
// stored 0.
QVariant convert(const QVariant &stored, Kind kind)
{
    switch (kind) {
    case Kind::Bool:
        return stored.toBool();
    case Kind::Int:
        return stored.toInt();
    case Kind::UInt:
        return stored.toUInt();
    case Kind::Int64:
        return stored.toLongLong();
    case Kind::Text:
        return stored.toString();
    case Kind::Size:
        return stored.toSize();
    case Kind::Map:
        return stored.toMap();
    // Arrays are read by value() before it gets here, and Any has no fixed type, so both pass
    // unchanged.
    case Kind::Array:
    case Kind::Any:
        break;
    }
    return stored;
}

} // namespace

const QList<KeyInfo> &keys()
{
    // Built on the first call and never altered, so the pointers find() returns stay valid. The
    // default sound paths are worked out at that moment too.
    static const QList<KeyInfo> table = buildKeys();
    return table;
}

const KeyInfo *find(const QString &key)
{
    for (const KeyInfo &info : keys()) {
        if (info.key == key)
            return &info;
    }
    return nullptr;
}

QVariant value(PreferencesModel &prefs, const QString &key)
{
    const KeyInfo *info = find(key);
    // A key outside the table comes back as stored, with no conversion or default.
    if (!info)
        return prefs.get(key);
    // An array lives under numbered groups, not in one value, so get() cannot fetch it. The
    // element name is the same for every Array key, and a missing array gives an empty list rather
    // than the table's default.
    if (info->kind == Kind::Array)
        return prefs.getList(key, PrefStrings::RECENT_DOCUMENTS);
    const QVariant stored = prefs.get(key);
    if (!stored.isValid())
        return info->whenAbsent;
    const QVariant converted = convert(stored, info->kind);
    // Tested after conversion, so a port stored as "abc" becomes 0 and yields 20480.
    if (info->zeroIsAbsent && converted.toLongLong() == 0)
        return info->whenAbsent;
    // The unsigned comparison catches negative numbers as well: a duration of -5 turns into
    // 4294967291, exceeds 60 and gives the default 60, just as 61 does.
    if (info->maximum > 0 && converted.toUInt() > info->maximum)
        return info->whenAbsent;
    return converted;
}

int sessionDurationMs(PreferencesModel &prefs)
{
    // value() leaves 1 to 60 minutes, so the product is at most 3,600,000 and fits an int.
    return value(prefs, PrefStrings::SESSION_DURATION).toInt() * 60000;
}

bool activateOnArtifact(PreferencesModel &prefs)
{
    // An absent key converts to 0 and so gives false, as does a stored 1.
    return prefs.get(PrefStrings::ACTIVATE_ON_ARTIFACT).toInt() == 2;
}

bool updateCheckDue(PreferencesModel &prefs, const QDate &today)
{
    const QString schedule = value(prefs, PrefStrings::UPDATE_CHECK).toString();
    if (schedule == PrefStrings::CHECK_UPDATE_NONE)
        return false;
    // Julian day numbers rise by one a day, so their difference counts whole days across months
    // and years.
    const qint64 todayNumber = today.toJulianDay();
    const qint64 last = value(prefs, kLastUpdateCheck).toLongLong();
    // With no day on record there is nothing to measure from, so the waiting time starts today.
    if (last == 0) {
        prefs.set(kLastUpdateCheck, todayNumber);
        return false;
    }
    // A schedule text of no known kind never makes a check due.
    qint64 wait = -1;
    // Each wait is one less than the period because the test below is "at most": weekly with day
    // 100 stored is not due on day 106 (6) but is on day 107 (7). A stored day in the future gives
    // a negative difference and is not due.
    if (schedule == PrefStrings::CHECK_UPDATE_DAILY)
        wait = 0;
    else if (schedule == PrefStrings::CHECK_UPDATE_WEEKLY)
        wait = 6;
    else if (schedule == PrefStrings::CHECK_UPDATE_MONTHLY)
        wait = 29;
    // A damaged day number must not overflow: it counts as long ago.
    if (wait < 0 || Ky::difference(todayNumber, last) <= wait)
        return false;
    // Stored with the answer, before any check has run, so a second call on the same day returns
    // false.
    prefs.set(kLastUpdateCheck, todayNumber);
    return true;
}

bool statisticsDue(PreferencesModel &prefs, qint64 nowSecs)
{
    // Widened to a signed 64-bit value, so a clock set back gives a negative difference, not a
    // huge one. An absent key counts as 0, which makes the first call due at any present-day time.
    const qint64 last = value(prefs, PrefStrings::LAST_STAT_SYNC).toUInt();
    // More than a full day must pass: after 1,000,000 the statistics are due at 1,086,401, not at
    // 1,086,400.
    if (nowSecs - last < 86401)
        return false;
    prefs.set(PrefStrings::LAST_STAT_SYNC, static_cast<uint>(nowSecs));
    return true;
}

QString syncDeviceId(PreferencesModel &prefs)
{
    const QVariant stored = prefs.get(PrefStrings::SYNC_DEVICE_ID);
    // Only an absent key leads to a new id; whatever is stored is returned as it stands.
    if (stored.isValid())
        return stored.toString();
    const QString id = KyUuid(QUuid::createUuid()).toString();
    prefs.set(PrefStrings::SYNC_DEVICE_ID, id);
    // Written out at once, because an id lost in a crash would be replaced by a different one at
    // the next start.
    prefs.sync();
    return id;
}

std::optional<QSize> mainWindowSize(PreferencesModel &prefs)
{
    const QVariant stored = prefs.get(PrefStrings::MAIN_WINDOW_SIZE);
    if (!stored.isValid())
        return std::nullopt;
    QSize size = stored.toSize();
    // Also catches a stored value that is no size, which converts to -1 by -1.
    if (size.height() <= 0)
        return std::nullopt;
    // Only the width has a lower bound: 800 by 600 becomes 980 by 600.
    size.setWidth(qMax(size.width(), kMinimumWindowWidth));
    return size;
}

bool readOrInitTrue(PreferencesModel &prefs, const QString &key)
{
    const QVariant stored = prefs.get(key);
    // A stored false is kept; true is written only when the key is absent.
    if (stored.isValid())
        return stored.toBool();
    prefs.set(key, true);
    return true;
}

QString soundPath(PreferencesModel &prefs, const QString &key)
{
    const QString stored = prefs.get(key).toString();
    // value() would hand back an emptied path as it is; here it leads to the default file as well.
    return stored.isEmpty() ? defaultSound(key) : stored;
}

QString databaseFolder(PreferencesModel &prefs)
{
    // An absent key and an emptied one both lead to the Documents folder. Nothing here creates the
    // folder.
    const QString stored = prefs.get(PrefStrings::DATABASE_PATH).toString();
    if (!stored.isEmpty())
        return stored;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QLatin1String("/Kyrona");
}

PrintStrips printStrips(PreferencesModel &prefs)
{
    // The presence of this one key decides for all five. The literal repeats the table's defaults,
    // so the two must be changed together.
    if (!prefs.get(PrefStrings::PRINT_HRV).isValid())
        return {true, false, true, true, false};
    // Once "printHRV" is stored, another strip that is absent reads as false whatever its table
    // default: missing ratios are then off, not on. A writer must therefore store all five.
    auto stored = [&prefs](const QString &key) { return prefs.get(key).toBool(); };
    // The order must follow the fields of PrintStrips; all are bool, so a swap would still
    // compile.
    return {stored(PrefStrings::PRINT_HRV), stored(PrefStrings::PRINT_SPECTRUM),
            stored(PrefStrings::PRINT_ACS), stored(PrefStrings::PRINT_RATIOS),
            stored(PrefStrings::PRINT_TAGS)};
}

} // namespace PrefDefaults
