// The records the cloud client sends and receives.
#include "nubo.h"

#include "cloudjournal.h"
#include "inspectormodel.h"
#include "json.h"
#include "kylog.h"
#include "nubohost.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "session.h"
#include "statistics.h"
#include "usermodel.h"
#include "usersettings.h"

#include <QDateTime>
#include <QSqlDatabase>

#include <algorithm>
#include <cmath>
#include <limits>

// Turns users, sessions and journal entries into the JSON text of cloud requests, and stores the
// session and journal records that come back. On the way out, a session or journal entry named by
// id is first loaded through the host and then written member by member. On the way in, a record
// passes the range check, then the match against m_pending, and only then reaches the database and
// the host's views. The pending request must therefore still be in place while its reply is read.
// Sending and receiving share the current session of the host's session table, so either one
// replaces what was loaded there before.
#define CLOUD_DEBUG() Ky::debug(__FILE__, __LINE__, Q_FUNC_INFO, "Nubeta").noquote()

namespace {

QString text(const JsonValue &record, const char *key)
{
    return JSON::getScriptValue(record, QLatin1String(key), nullptr).toString();
}

// The result comes from JSON::toInteger, the same conversion fits() tests, so a member that passed
// its row in kRanges has that range here too.
qint64 integer(const JsonValue &record, const char *key)
{
    bool ok = false;
    const QVariant value = JSON::getScriptValue(record, QLatin1String(key), &ok);
    Q_UNUSED(value)
    return qint64(JSON::toInteger(record.property(QLatin1String(key))));
}

// A member that cannot be read counts as 0, so a record without a position, for example, gets
// latitude and longitude 0.
float single(const JsonValue &record, const char *key)
{
    bool ok = false;
    const QVariant value = JSON::getScriptValue(record, QLatin1String(key), &ok);
    return ok ? value.toFloat() : 0.0f;
}

// An interval below 333 or above 2000 is marked as an artifact: 332 and 2001 get flag 1, while 333
// and 2000 get 0. For the sampled beats these marks are provisional, since readSession replaces
// them when the record brings one flag per beat.
QVector<Merivo::ibi_t> beats(const JsonValue &record, const char *key)
{
    QVector<short> values;
    JSON::getArray(record, QLatin1String(key), &values);
    QVector<Merivo::ibi_t> out;
    out.reserve(values.size());
    for (const short value : values)
        out.append(
            Merivo::ibi_t(value, Merivo::ibi_t::kResampled, value < 333 || value > 2000 ? 1 : 0));
    return out;
}

// The text starts with a comma, so at least one element must already stand in the object before
// the first array is added.
void addArray(QString *out, const char *key, const std::function<void(QString *)> &values)
{
    *out += QStringLiteral(",\n\t\"") + QLatin1String(key) + QStringLiteral("\":");
    *out += JSON::kLeftBracket;
    // The callback appends the values straight into the output, between the two brackets, so no
    // separate string is built for each array.
    values(out);
    *out += JSON::kRightBracket;
}

} // namespace

// --- the user record ----------------------------------------------------------

QString Nubo::userToJSON(const UserId &user, CommType kind) const
{
    return userToJSON(user, kind, true);
}

QString Nubo::userToJSON(const UserId &userId, CommType kind, bool withPassword) const
{
    // With a host the users come from the window's model, without one from m_looseUsers. If
    // neither gives a list, the empty static user stands in, so the reference below still has an
    // object to refer to and the record is built with that user's default values.
    const UserModel *list = m_host ? users() : m_looseUsers;
    static const UserClass none;
    const UserClass &user = list ? *list->userAt(list->Uuid2Idx(userId)) : none;
    const QString token = user.getCloudToken(nullptr);
    const UserClass::ConstMembers &identity = user.identity();
    QString out = QStringLiteral("{");
    // Shared by the write and update requests, so a profile member added here goes out with both.
    auto details = [&] {
        JSON::addElement(&out, QStringLiteral("FirstName"), identity.firstName);
        JSON::addElement(&out, QStringLiteral("LastName"), identity.lastName);
        JSON::addElement(&out, QStringLiteral("DOB"), identity.dateOfBirth);
        JSON::addElement(&out, QStringLiteral("Gender"), identity.sex);
        JSON::addElement(&out, QStringLiteral("DateUpdated"), int(user.updated()));
        JSON::addElement(&out, QStringLiteral("DefaultChallengeLevel"), user.defaultChallenge());
    };
    switch (kind) {
    case ReqUserRead:
        JSON::addElement(&out, kToken, token);
        JSON::addElement(&out, QStringLiteral("RequestType"), QStringLiteral("full"));
        break;
    // A new user has no token to send yet, so this record carries the device, the e-mail address
    // and the creation time instead. An update names its user by the token and repeats none of
    // these.
    case ReqUserWrite:
        JSON::addElement(&out, QStringLiteral("DeviceUuid"), m_deviceId.toString());
        JSON::addElement(&out, QStringLiteral("Email"), identity.email);
        JSON::addElement(&out, QStringLiteral("DateCreated"), long(identity.created));
        // Only the user's own password, typed in this run or kept from a
        // converted file; the bytes an older file left in its User table are
        // never sent, and without a password the member is empty.
        if (withPassword)
            JSON::addElement(&out, QStringLiteral("Password"), user.localPassword());
        details();
        break;
    case ReqUserUpdate:
        JSON::addElement(&out, kToken, token);
        details();
        break;
    // Both lists use the same request layout and differ only in RequestType. Each asks for at most
    // 10000 entries.
    case ReqSessionList:
    case ReqJournalList:
        JSON::addElement(&out, kToken, token);
        JSON::addElement(&out, QStringLiteral("RequestType"),
                         kind == ReqSessionList ? QStringLiteral("list")
                                                : QStringLiteral("listjournal"));
        JSON::addElement(&out, QStringLiteral("Limit"), 10000);
        break;
    case ReqUserLogout:
        JSON::addElement(&out, kToken, token);
        break;
    // Login has its own record, built by toJSON from the typed address and password. Asking for it
    // here is a programming error and gives a null string, not an empty JSON object.
    case ReqUserLogin:
        Ky::warn() << "Internal error with login user";
        return QString();
    // A kind without a record of its own is logged, but still yields a valid object that holds
    // just the token.
    default:
        Ky::warn().noquote() << "Internal Error: invalid commtype" << '"' + kUrlStrings(kind) + '"';
        JSON::addElement(&out, kToken, token);
        break;
    }
    out += QStringLiteral("\n}");
    return out;
}

// Needs neither a stored user nor a token, since both values come from the caller. The request
// kind does not change the record.
QString Nubo::toJSON(const QString &email, const QString &password, CommType)
{
    QString out = QStringLiteral("{");
    JSON::addElement(&out, QStringLiteral("Email"), email);
    JSON::addElement(&out, QStringLiteral("Password"), password);
    out += QStringLiteral("\n}");
    return out;
}

// --- the session and journal records -----------------------------------------------

namespace {

// The members the readers convert, by name, with the range each conversion
// holds: times are seconds of the 32-bit clock the records travel in.
struct NumberRange
{
    const char *key;
    double low;
    double high;
    // Selects the conversion that fits() repeats for its test, so it has to agree with the way the
    // reader converts the member.
    bool whole; // converted as an integer (cut toward zero) or as a float
};

// A double holds every 32-bit integer exactly, so comparing against these limits loses nothing at
// the edges.
constexpr double kIntLow = double(std::numeric_limits<int>::min());
constexpr double kIntHigh = double(std::numeric_limits<int>::max());
// The largest unsigned 32-bit number, 2 to the power of 32 minus 1. Most time rows also allow its
// negative, for times before the epoch.
constexpr double kTimeHigh = 4294967295.0;
// Converting a finite double beyond this limit to float is undefined in C++, which is why such
// values are refused before single() sees them.
constexpr double kFloatHigh = double(std::numeric_limits<float>::max());

// Rows are matched by member name at any depth of a reply. A name without a row is not checked, so
// a newly converted number needs a row here. Without one, an int member sent as 4294967296 would
// be cut to its low 32 bits and stored as 0.
const NumberRange kRanges[] = {
    {"DOB", kIntLow, kIntHigh, true},
    {"Gender", kIntLow, kIntHigh, true},
    {"DefaultChallengeLevel", kIntLow, kIntHigh, true},
    {"DevType", kIntLow, kIntHigh, true},
    {"OSType", kIntLow, kIntHigh, true},
    {"OSVer", kIntLow, kIntHigh, true},
    {"SoftwareType", kIntLow, kIntHigh, true},
    {"SensorType", kIntLow, kIntHigh, true},
    {"ChallengeLevel", kIntLow, kIntHigh, true},
    {"Achievement", kIntLow, kIntHigh, true},
    {"DateCreated", -kTimeHigh, kTimeHigh, true},
    {"DateUpdated", 0, kTimeHigh, true},
    {"LastModified", -kTimeHigh, kTimeHigh, true},
    {"IBIStartTime", -kTimeHigh, kTimeHigh, true},
    {"IBIEndTime", -kTimeHigh, kTimeHigh, true},
    {"ZoneEPStartTime", -kTimeHigh, kTimeHigh, true},
    {"ZoneEPEndTime", -kTimeHigh, kTimeHigh, true},
    {"ky2StartTime", -kTimeHigh, kTimeHigh, true},
    {"PctMedium", -kFloatHigh, kFloatHigh, false},
    {"PctHigh", -kFloatHigh, kFloatHigh, false},
    {"Latitude", -kFloatHigh, kFloatHigh, false},
    {"Longitude", -kFloatHigh, kFloatHigh, false},
    {"AvgCoherence", -kFloatHigh, kFloatHigh, false},
    {"EntrainmentParameter", -kFloatHigh, kFloatHigh, false},
};

bool fits(const JsonValue &value, const NumberRange &range)
{
    // For a member such as EntrainmentParameter, which holds an array, the row applies to the
    // elements. One element out of range refuses the whole member.
    if (value.isArray()) {
        for (const JsonValue::Member &element : value.members()) {
            if (!fits(element.second, range))
                return false;
        }
        return true;
    }
    if (range.whole) {
        // The limits are tested on the converted value, not on the raw one: 2147483647.9 is cut to
        // 2147483647 and still fits an int, while 2147483648 does not.
        const double number = JSON::toInteger(value);
        return number >= range.low && number <= range.high;
    }
    // Floats are read from numbers only; a NaN or an infinity stays one.
    const double number = value.isNumber() ? value.toNumber() : 0.0;
    // NaN fails every comparison, so without the first test it would be refused as out of range. A
    // finite 1e39 is refused, because the largest float is about 3.4e38.
    return !std::isfinite(number) || (number >= range.low && number <= range.high);
}

} // namespace

// Walks the reply recursively and stops at the first number that does not fit. A plain value at
// the top passes, as it has no name to look up. The readers call this for one record at a time, so
// a bad number costs just the record it is in.
bool Nubo::numbersInRange(const JsonValue &reply)
{
    if (!reply.isArray() && !reply.isObject())
        return true;
    for (const JsonValue::Member &member : reply.members()) {
        const JsonValue &value = member.second;
        // The members of an array are named by position, so only an object's names are looked up
        // in the table.
        if (reply.isObject()) {
            for (const NumberRange &range : kRanges) {
                if (member.first == QLatin1String(range.key) && !fits(value, range))
                    return false;
            }
        }
        // fits() looks at the values under a known name. This step goes on into nested objects and
        // arrays, where further known names may stand.
        if ((value.isObject() || value.isArray()) && !numbersInRange(value))
            return false;
    }
    return true;
}

// Both out pointers are written without a test, so they must not be null.
void Nubo::roundedPercentages(float m, float h, int *mediumOut, int *highOut)
{
    // Shares from a downloaded record may be anything: kept within 0 to 100
    // (a NaN as 0) before they are rounded.
    const auto share = [](float value) { return value > 0.0f ? std::min(value, 100.0f) : 0.0f; };
    m = share(m);
    h = share(h);
    // Rounded in double: float sums near one half round the other way.
    int low = 0;
    int medium = 0;
    int high = 0;
    // The three levels are worked out together from the medium and high shares. The low one is
    // needed for the call but not handed back, since the records carry just the other two.
    Session::levelPercentages(double(m), double(h), low, medium, high);
    *mediumOut = medium;
    *highOut = high;
}

// Asking has an effect: a true answer also stores the current time, so further calls get false
// until the interval has passed again. Without a settings store the answer is false.
bool Nubo::shouldSendStatistics() const
{
    PreferencesModel *settings = UserSettings::store();
    if (!settings)
        return false;
    const qint64 last = settings->get(PrefStrings::LAST_STAT_SYNC).toLongLong();
    const qint64 t = now();
    // The interval is one second more than a day: a difference of 86400 still says no, 86401 says
    // yes. A clock set back gives a negative difference and also says no.
    if (t - last < 86401)
        return false;
    settings->set(PrefStrings::LAST_STAT_SYNC, t);
    return true;
}

QString Nubo::toJSON(const KyUuid &id, CommType kind, bool exportForm, bool)
{
    // Just these four kinds name a session or a journal entry by id. Any other kind is logged and
    // gives a null string.
    if (kind != ReqSessionWrite && kind != ReqSessionUpdate && kind != ReqJournalWrite &&
        kind != ReqJournalUpdate) {
        Ky::warn().noquote() << "Internal error: invalid commtype: "
                             << '"' + kUrlStrings(kind) + '"';
        return QString();
    }
    if (!m_host)
        return QString();
    if (kind == ReqSessionWrite || kind == ReqSessionUpdate) {
        PrimaryTable *table = m_host->cloudSessionTable();
        // Loads the session into the table's current session, which the next line turns into the
        // record. Whatever was current before is replaced.
        table->fromDatabase(SessionId(id));
        return toJSON(table->currentSession(), exportForm);
    }
    const JournalRecord entry = journalByUuid(*m_host->cloudDatabase(), JournalId(id.toString()));
    if (entry.journalId.isNull()) {
        Ky::error() << "Trying to send JSON for a non-existent journal" << id.toString();
        return QString();
    }
    QString out = QStringLiteral("{");
    // An export names the owner by id, while a request proves the user by the token. The token
    // thus stays out of exported entries.
    if (exportForm)
        JSON::addElement(&out, kUserUuid, entry.userId.toString());
    else
        JSON::addElement(&out, kToken, getCurrentUserToken());
    JSON::addElement(&out, QStringLiteral("JournalUuid"), entry.journalId.toString());
    // An entry that belongs to no session leaves the member out. readJournal takes an empty
    // session id back as a null SessionId.
    if (!entry.sessionId.isNull())
        JSON::addElement(&out, QStringLiteral("SessionUuid"), entry.sessionId.toString());
    JSON::addElement(&out, QStringLiteral("DateCreated"), long(entry.dateCreated));
    JSON::addElement(&out, QStringLiteral("LastModified"), long(entry.lastModified));
    JSON::addElement(&out, QStringLiteral("Content"), entry.content);
    JSON::addElement(&out, QStringLiteral("Mood"), entry.mood);
    out += QLatin1Char('}');
    return out;
}

void Nubo::dumpSessionInJSON(Session &session) const
{
    if (!m_messages)
        return;
    // The record is built without the token: a credential never reaches the
    // log.
    QString record = sessionRecordFor(session, false, QString());
    // The pattern includes the comma after the empty token, so it relies on the token being
    // followed by another member. If the order or layout of the record changes, this text must
    // change with it.
    record.replace(QStringLiteral("\n\t\"Token\":\"\","), QString());
    Ky::info() << "Session Added Listing" << record;
}

void Nubo::dumpSessionInJSON(const SessionId &id) const
{
    if (!m_messages || !m_host)
        return;
    PrimaryTable *table = m_host->cloudSessionTable();
    table->fromDatabase(id);
    dumpSessionInJSON(table->currentSession());
}

// Gathers the token, and for an export the statistics too, before the record is built.
// sessionRecordFor works with the values it is handed for these.
QString Nubo::toJSON(Session &session, bool exportForm)
{
    return sessionRecordFor(session, exportForm, getCurrentUserToken(),
                            exportForm ? usageStatistics() : QString());
}

QString Nubo::usageStatistics() const
{
    return GeneralStats::toString(m_host);
}

QString Nubo::sessionRecordFor(Session &s, bool exportForm, const QString &token,
                               const QString &exportStatistics) const
{
    // A start time of 0 marks a session that was never filled. The caller gets a null string and
    // should not send it as a record.
    if (s.ibiStartTime == 0) {
        Ky::error() << "Trying to send JSON for a non-existent session" << s.sessionId.toString();
        return QString();
    }
    const DeviceDescription &device = s.deviceDescription;
    QString out = QStringLiteral("{");
    // The arrays are appended beat by beat, so room for 65536 characters is set aside first to
    // avoid repeated reallocation.
    out.reserve(64 * 1024);
    if (!exportForm)
        JSON::addElement(&out, kToken, token);
    JSON::addElement(&out, QStringLiteral("SessionUuid"), s.sessionId.toString());
    // The day is sent as one number, year then month then day, taken in this machine's time zone.
    // The same start time can therefore give neighbouring days on two machines.
    JSON::addElement(&out, QStringLiteral("LocalDate"),
                     QDateTime::fromSecsSinceEpoch(s.ibiStartTime)
                         .toLocalTime()
                         .toString(QStringLiteral("yyyyMMdd"))
                         .toInt());
    JSON::addElement(&out, QStringLiteral("DateCreated"), long(s.dateCreated));
    JSON::addElement(&out, QStringLiteral("LastModified"), long(s.lastModified));
    JSON::addElement(&out, QStringLiteral("DevType"), device.devType);
    JSON::addElement(&out, QStringLiteral("OSType"), device.osType);
    JSON::addElement(&out, QStringLiteral("OSVer"), device.osVer);
    JSON::addElement(&out, QStringLiteral("DevDescr"), device.devDescr);
    JSON::addElement(&out, QStringLiteral("OSDescr"), device.osDescr);
    JSON::addElement(&out, QStringLiteral("SoftwareType"), device.softwareType);
    JSON::addElement(&out, QStringLiteral("SoftwareVer"),
                     DeviceDescription::softwareVerString(device.softwareVer));
    JSON::addElement(&out, QStringLiteral("SensorType"), device.sensorType);
    JSON::addElement(&out, QStringLiteral("CoreModuleVersion"), device.coreModuleVersion);
    JSON::addElement(&out, QStringLiteral("SensorVersion"), device.sensorVersion);
    JSON::addElement(&out, QStringLiteral("ChallengeLevel"), s.challengeLevel);
    JSON::addElement(&out, QStringLiteral("IBIStartTime"), long(s.ibiStartTime));
    JSON::addElement(&out, QStringLiteral("IBIEndTime"), long(s.ibiEndTime));
    JSON::addElement(&out, QStringLiteral("ZoneEPStartTime"), long(s.zoneEPStartTime));
    JSON::addElement(&out, QStringLiteral("ZoneEPEndTime"), long(s.zoneEPEndTime));
    JSON::addElement(&out, QStringLiteral("Latitude"), s.latitude);
    JSON::addElement(&out, QStringLiteral("Longitude"), s.longitude);
    if (!s.tags.isEmpty())
        JSON::addElement(&out, QStringLiteral("Tags"), SessionTag::convertToString(s.tags));
    addArray(&out, "SampledIBI", [&](QString *t) {
        for (const Merivo::ibi_t &beat : qAsConst(s.sampledIbi))
            JSON::addArrayValue(t, beat.ibi);
    });
    addArray(&out, "LiveIBI", [&](QString *t) {
        for (const Merivo::ibi_t &beat : qAsConst(s.liveIbi))
            JSON::addArrayValue(t, beat.ibi);
    });
    // Written from the same vector as SampledIBI, so flag and beat share their index. readSession
    // applies the flags only if both arrays have the same length.
    addArray(&out, "ArtifactFlag", [&](QString *t) {
        for (const Merivo::ibi_t &beat : qAsConst(s.sampledIbi))
            JSON::addArrayValue(t, int(beat.artifact));
    });
    addArray(&out, "AccumZoneScore", [&](QString *t) {
        for (const short score : qAsConst(s.accumZoneScore))
            JSON::addArrayValue(t, int(score));
    });
    // Whether plain char is signed depends on the platform. The cast makes the byte 0xFF go out as
    // -1 everywhere, and not as 255 on some machines.
    addArray(&out, "ZoneScore", [&](QString *t) {
        for (const char level : qAsConst(s.zoneScore))
            JSON::addArrayValue(t, int(static_cast<signed char>(level)));
    });
    addArray(&out, "EntrainmentParameter", [&](QString *t) {
        for (const float value : qAsConst(s.entrainmentParameter))
            JSON::addArrayValue(t, double(value));
    });
    JSON::addElement(&out, QStringLiteral("Achievement"), s.achievement);
    JSON::addElement(&out, QStringLiteral("AvgCoherence"), s.avgCoherence);
    int medium = 0;
    int high = 0;
    roundedPercentages(s.pctMedium, s.pctHigh, &medium, &high);
    JSON::addElement(&out, QStringLiteral("PctMedium"), medium);
    JSON::addElement(&out, QStringLiteral("PctHigh"), high);
    // The export form never carries the statistics and leaves the daily
    // rule alone; it is built off the GUI thread, so it logs the copy it was
    // handed instead of reading the window's counters.
    const QString statistics = exportForm ? exportStatistics : GeneralStats::toString(m_host);
    // The order of the two tests matters: shouldSendStatistics stores a new time when it says yes,
    // so it must not be called for an export.
    if (!exportForm && shouldSendStatistics())
        JSON::addElement(&out, QStringLiteral("Statistics"), statistics);
    else
        CLOUD_DEBUG() << "Not sending statistics to server, just logging: "
                      << QLatin1Char('"') + statistics + QLatin1Char('"')
                      << QLatin1Char('"') + device.toString(true) + QLatin1Char('"');
    out += QLatin1Char('}');
    return out;
}

// --- received records -----------------------------------------------------------

bool Nubo::readSession(const JsonValue &record)
{
    if (!m_host)
        return false;
    // Has to run before the first conversion below, because the casts to int, time_t and float
    // rely on the ranges it checks.
    if (!numbersInRange(record)) {
        Ky::warn() << "Session record with a number out of range refused";
        return false;
    }
    PrimaryTable *table = m_host->cloudSessionTable();
    const SessionId id(KyUuid(text(record, "SessionUuid")));
    const UserId owner(text(record, "UserUuid"));
    // Only what this request asked for, of this request's user, is stored: a
    // reply cannot slip another session or another user's data in.
    const bool asked = m_pending && (m_pending->kind == ReqSessionReadBatch
                                         ? m_pending->batch.contains(id.toString())
                                         : SessionId(m_pending->item) == id);
    // The test of asked must stay ahead of the owner test: with no pending request asked is false,
    // and the condition ends before m_pending is followed.
    if (id.isNull() || !asked || owner != m_pending->user) {
        Ky::warn() << "Session not asked for, or of another user:" << id.toString()
                   << owner.toString();
        return false;
    }
    // Remembered before anything is written, since it decides later between updating the stored
    // session and adding a new one.
    const bool stored = table->haveSession(id, false);
    // A reference to the table's own current session, not a copy. The load below fills it, and
    // update and toDatabase then write what the assignments leave in it.
    Session &s = table->currentSession();
    // A session stored here keeps what the record does not carry (the pulse
    // wave, the spectra); a new one starts empty.
    if (!stored || !table->fromDatabase(id) || s.sessionId != id) {
        s.reset();
    }
    s.sessionId = id;
    s.userId = owner;
    s.dateCreated = time_t(integer(record, "DateCreated"));
    s.lastModified = time_t(integer(record, "LastModified"));
    s.deviceDescription.coreModuleVersion = text(record, "CoreModuleVersion");
    s.deviceDescription.sensorVersion = text(record, "SensorVersion");
    s.deviceDescription.devDescr = text(record, "DevDescr");
    s.deviceDescription.osDescr = text(record, "OSDescr");
    s.deviceDescription.devType = int(integer(record, "DevType"));
    s.deviceDescription.osType = int(integer(record, "OSType"));
    s.deviceDescription.osVer = int(integer(record, "OSVer"));
    s.deviceDescription.softwareType = int(integer(record, "SoftwareType"));
    s.deviceDescription.sensorType = int(integer(record, "SensorType"));
    s.deviceDescription.softwareVer =
        DeviceDescription::softwareVerFromString(text(record, "SoftwareVer"));
    s.challengeLevel = int(integer(record, "ChallengeLevel"));
    s.ibiStartTime = time_t(integer(record, "IBIStartTime"));
    s.ibiEndTime = time_t(integer(record, "IBIEndTime"));
    s.zoneEPStartTime = time_t(integer(record, "ZoneEPStartTime"));
    s.zoneEPEndTime = time_t(integer(record, "ZoneEPEndTime"));
    s.sampledIbi = beats(record, "SampledIBI");
    s.liveIbi = beats(record, "LiveIBI");
    JSON::getArray(record, QStringLiteral("AccumZoneScore"), &s.accumZoneScore);
    JSON::getArray(record, QStringLiteral("ZoneScore"), s.zoneScore);
    JSON::getArray(record, QStringLiteral("EntrainmentParameter"), &s.entrainmentParameter);
    s.pctMedium = single(record, "PctMedium");
    s.pctHigh = single(record, "PctHigh");
    const QString tags =
        record.hasProperty(QStringLiteral("Tags")) ? text(record, "Tags") : QString();
    s.tags = tags.isEmpty() ? QList<SessionTag>() : SessionTag::convertFromString(tags);
    // The three ky2 members are set only if the record has them, so a stored session keeps its own
    // values. Tags differ: a record without them clears the list.
    if (record.hasProperty(QStringLiteral("ky2StartTime")))
        s.ky2StartTime = time_t(integer(record, "ky2StartTime"));
    if (record.hasProperty(QStringLiteral("ky2DevID")))
        s.ky2DevID = text(record, "ky2DevID");
    if (record.hasProperty(QStringLiteral("ky2FWVer")))
        s.ky2FWVer = text(record, "ky2FWVer");
    QByteArray flags;
    JSON::getArray(record, QStringLiteral("ArtifactFlag"), flags);
    // Must follow the assignment of sampledIbi, whose beats it marks. With 300 beats and 299 flags
    // no flag can be matched to its beat, so the marks set by beats() stay.
    if (flags.size() == s.sampledIbi.size())
        SessionRecord::setArtifacts(&s.sampledIbi, flags);
    s.latitude = single(record, "Latitude");
    s.longitude = single(record, "Longitude");
    s.achievement = int(integer(record, "Achievement"));
    s.avgCoherence = single(record, "AvgCoherence");
    Ky::debug() << "*** ureadSession SessionId=" << id.toString() << " UserId=" << owner.toString();

    // A session that was already stored ends here, without a new inspector row and without the
    // sessionAdded signal.
    if (stored) {
        if (s.update()) {
            Ky::info() << "Updated Session" << *table;
            return true;
        }
        Ky::warn() << "Internal error, can't update session" << *table;
        return false;
    }
    const SessionId result = table->toDatabase(false, false, false);
    // A duplicate counts as success, because the session is already in the database. It returns
    // before the inspector and the signal, so nothing is announced twice.
    if (result.kind() == SessionId::DuplicateSession)
        return true;
    if (result.isNull())
        return false;
    // The inspector may be null, and then just this row is skipped. The host update and the signal
    // still follow.
    if (InspectorModel *inspector = m_host->cloudInspector())
        inspector->setInspectorForOneSession(
            result, quint64(s.ibiStartTime),
            InspectorModel::duration(double(s.ibiEndTime - s.ibiStartTime)), s.challengeLevel,
            QString(), quint64(s.lastModified), s.avgCoherence, s.achievement, owner, s.pctMedium,
            s.pctHigh, s.avgHRWithoutArtifacts, s.deviceDescription);
    m_host->cloudUpdateUserInspector();
    emit sessionAdded(owner, result);
    Ky::debug() << "Added Session" << *table;
    dumpSessionInJSON(s);
    return true;
}

// Goes through the array until the first position without a valid element. The result is true even
// if records were refused, so failures show up in the log and not in the return value.
bool Nubo::readBatchSession(const JsonValue &reply)
{
    Ky::debug() << "*** readBatchSession ***";
    // A refused record does not keep the others of the batch out.
    for (int i = 0; reply.at(i).isValid(); ++i) {
        if (!readSession(reply.at(i)))
            Ky::error() << "Session add failed:" << i;
    }
    return true;
}

bool Nubo::readJournal(const JsonValue &record)
{
    Ky::debug() << "*** readJournal ***";
    if (!m_host)
        return false;
    if (!numbersInRange(record)) {
        Ky::warn() << "Journal record with a number out of range refused";
        return false;
    }
    const QString session = text(record, "SessionUuid");
    // Built before the checks because they compare its ids. Nothing reaches the database until
    // updateDatabase is called.
    const JournalRecord entry(JournalId(text(record, "JournalUuid")),
                              session.isEmpty() ? SessionId() : SessionId(KyUuid(session)),
                              UserId(text(record, "UserUuid")), integer(record, "DateCreated"),
                              integer(record, "LastModified"), text(record, "Mood"),
                              text(record, "Content"));
    // The null test of m_pending comes first, as the other two parts read through it. Both the
    // entry's id and its owner must match the request.
    const bool asked = m_pending && m_pending->item.toString() == entry.journalId.toString() &&
                       entry.userId == m_pending->user;
    if (entry.journalId.isNull() || !asked) {
        Ky::warn() << "Journal entry not asked for, or of another user:"
                   << entry.journalId.toString();
        return false;
    }
    QSqlDatabase &database = *m_host->cloudDatabase();
    // A lookup that finds nothing returns a record with another id, so the comparison tells a new
    // entry from a known one. It must run before updateDatabase, which would make the entry known.
    const bool isNew = journalByUuid(database, entry.journalId).journalId != entry.journalId;
    if (!entry.updateDatabase(database, isNew))
        return false;
    const JsonValue deleted = record.property(QStringLiteral("DeleteFlag"));
    // The flag is accepted as a boolean or as a number: true and 1 both mean deleted, false and 0
    // do not.
    const bool deleteFlag = deleted.isBool() ? deleted.toBool() : JSON::toInteger(deleted) != 0;
    // Set after the entry has been written, so the mark has a row to go to even when the entry is
    // new here.
    if (deleteFlag)
        entry.setDeleteFlag(database);
    if (isNew)
        m_host->cloudJournalAdded(entry);
    else if (deleteFlag)
        m_host->cloudJournalRemoved(entry);
    Ky::info() << "Added Journal" << entry.journalId.toString();
    return true;
}
