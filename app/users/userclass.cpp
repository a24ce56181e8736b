/*
 * Holds one user's identity, cloud state and personal settings, and keeps those settings both as
 * typed fields and as XML text in m_settings. Constructors that receive text parse it into the
 * fields through fromXmlString; the settings setters change a field and then rebuild the text
 * through renewSettingsText and toXmlString. The m_parsing flag links the two directions: while
 * text is being read, a request to render returns the stored text instead of half-filled fields.
 * Token, sync and identity data stay outside the XML.
 */
#include "userclass.h"

#include "kymsgbox.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "usersettings.h"

#include <QDomDocument>

// These strings are the element and attribute names of the settings text. Changing a value makes
// text written earlier unreadable for that entry, which then falls back to a default or keeps its
// current field value.
const QString UserClass::kBreathPacer = QStringLiteral("BreathPacer");
const QString UserClass::kBreathPacerEnabled = QStringLiteral("Show");
const QString UserClass::kBreathCycleTimeMSecs = QStringLiteral("CycleTimeMSecs");
const QString UserClass::kStressBaseLine = QStringLiteral("StressBaseline");
const QString UserClass::kRMSSD = QStringLiteral("RMSSD");
const QString UserClass::kSD = QStringLiteral("SD");
const QString UserClass::kAssessmentSettings = QStringLiteral("AssessmentSettings");
const QString UserClass::kPercentArtifactCalc = QStringLiteral("PercentArtifactCalc");
const QString UserClass::kFlags = QStringLiteral("Flags");
const QString UserClass::kPresentUpgradeCloudPrompt = QStringLiteral("PromptUpgradeToCloud");
const QString UserClass::kAutoShowCloud = QStringLiteral("AutoShowCloud");

namespace {

const double kDefaultBreathCycleSeconds = 10.0;
const QString kTrue = QStringLiteral("true");

// Six significant digits, so 0.123456789 is written as "0.123457" and a field read back from the
// text can differ slightly from the one that was rendered.
QString gNumber(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

UserClass::ConstMembers::ConstMembers()
    : created(std::time(nullptr))
{}

// The password is deliberately absent from this list, so a copied identity starts without one. The
// UserClass constructors copy their identity argument this way, so a password set on that argument
// does not reach the new user.
UserClass::ConstMembers::ConstMembers(const ConstMembers &other)
    : firstName(other.firstName)
    , lastName(other.lastName)
    , email(other.email)
    , dateOfBirth(other.dateOfBirth)
    , sex(other.sex)
    , created(other.created)
    , timeCorrection(other.timeCorrection)
    , userId(other.userId)
{}

UserClass::ConstMembers &UserClass::ConstMembers::operator=(const ConstMembers &other)
{
    firstName = other.firstName;
    lastName = other.lastName;
    email = other.email;
    // Cleared rather than left alone, since otherwise the target would pair the old person's
    // password with the new person's identity.
    password.clear();
    dateOfBirth = other.dateOfBirth;
    sex = other.sex;
    created = other.created;
    timeCorrection = other.timeCorrection;
    userId = other.userId;
    return *this;
}

UserClass::UserClass()
    : m_updated(std::time(nullptr))
{}

UserClass::UserClass(const ConstMembers &identity)
    : m_identity(identity)
{
    m_settings = toXmlString(*this);
}

// Combines a new identity with another user's state. The upgrade-prompt and auto-show flags are
// not in the initializer list; they arrive by parsing the copied text.
UserClass::UserClass(const ConstMembers &identity, const UserClass &other)
    : m_identity(identity)
    , m_syncId(other.m_syncId)
    , m_mostRecent(other.m_mostRecent)
    , m_breathCycleTime(other.m_breathCycleTime)
    , m_breathPacerShown(other.m_breathPacerShown)
    , m_settings(other.m_settings)
    , m_rmssd(other.m_rmssd)
    , m_sd(other.m_sd)
    , m_updated(other.m_updated)
    , m_cloudToken(other.m_cloudToken)
    , m_readOnly(other.m_readOnly)
    , m_defaultChallenge(other.m_defaultChallenge)
    , m_cloudStatus(other.m_cloudStatus)
    , m_localPassword(other.m_localPassword)
    , m_lastCloudSync(other.m_lastCloudSync)
    , m_percentArtifactCalc(other.m_percentArtifactCalc)
{
    // Null text means nothing was rendered yet, so the copied fields are the source. Otherwise the
    // text wins, and values found in it overwrite the fields copied above. Text that is empty but
    // not null takes the second branch and resets fields to defaults.
    if (m_settings.isNull())
        m_settings = toXmlString(*this);
    else
        fromXmlString(m_settings, this);
}

// Settings text is kept exactly as passed until a setter rebuilds it. Malformed text makes this
// constructor open a message box and leaves the settings fields at their initial values.
UserClass::UserClass(const ConstMembers &identity, const QString &syncId, bool mostRecent,
                     const QString &settings, time_t updated, const QString &cloudToken,
                     bool readOnly, ChallengeLevel defaultChallenge, CloudStatus cloudStatus,
                     const QString &localPassword, time_t lastCloudSync)
    : m_identity(identity)
    , m_syncId(syncId)
    , m_mostRecent(mostRecent)
    , m_settings(settings)
    , m_updated(updated)
    , m_cloudToken(cloudToken)
    , m_readOnly(readOnly)
    , m_defaultChallenge(defaultChallenge)
    , m_cloudStatus(cloudStatus)
    , m_localPassword(localPassword)
    , m_lastCloudSync(lastCloudSync)
{
    fromXmlString(m_settings, this);
}

UserClass::~UserClass() = default;

QString UserClass::toXmlString(const UserClass &user)
{
    // Checked here as well as in the overload, so no preference is looked up while a parse is
    // running.
    if (user.m_parsing)
        return user.m_settings;
    return toXmlString(user, user.presentUpgradeCloudPrompt());
}

// The prompt flag is a parameter, so a caller can render text with or without it regardless of
// m_promptUpgrade; the one-argument form passes the flag already combined with the global
// preference.
QString UserClass::toXmlString(const UserClass &user, bool prompt)
{
    if (user.m_parsing)
        return user.m_settings;

    QDomDocument doc(QStringLiteral("settings"));
    QDomElement root = doc.createElement(QStringLiteral("Settings"));
    doc.appendChild(root);
    QDomElement userElement = doc.createElement(QStringLiteral("User"));
    root.appendChild(userElement);

    QDomElement pacer = doc.createElement(kBreathPacer);
    pacer.setAttribute(kBreathPacerEnabled,
                       user.m_breathPacerShown ? kTrue : QStringLiteral("false"));
    // Stored in milliseconds while the field holds seconds: 10.0 becomes "10000", and reading
    // multiplies by 0.001 to get 10 again.
    pacer.setAttribute(kBreathCycleTimeMSecs, gNumber(user.m_breathCycleTime * 1000.0));
    userElement.appendChild(pacer);

    QDomElement baseline = doc.createElement(kStressBaseLine);
    baseline.setAttribute(kRMSSD, gNumber(user.m_rmssd));
    baseline.setAttribute(kSD, gNumber(user.m_sd));
    userElement.appendChild(baseline);

    QDomElement assessment = doc.createElement(kAssessmentSettings);
    assessment.setAttribute(kPercentArtifactCalc, QString::number(user.m_percentArtifactCalc));
    userElement.appendChild(assessment);

    // The element is left out when neither flag is set, so the reader must treat its absence as
    // both being false.
    if (prompt || user.m_autoShowCloud) {
        QDomElement flags = doc.createElement(kFlags);
        if (prompt)
            flags.setAttribute(kPresentUpgradeCloudPrompt, kTrue);
        if (user.m_autoShowCloud)
            flags.setAttribute(kAutoShowCloud, kTrue);
        userElement.appendChild(flags);
    }
    return doc.toString(1);
}

void UserClass::fromXmlString(const QString &text, UserClass *user)
{
    // Every return path below has to reset this flag. If it stayed set, toXmlString would keep
    // returning the old text and later setter calls would never reach m_settings.
    user->m_parsing = true;
    if (text.isEmpty()) {
        user->m_promptUpgrade = false;
        user->m_autoShowCloud = false;
        user->m_breathPacerShown = true;
        user->m_breathCycleTime = kDefaultBreathCycleSeconds;
        user->m_rmssd = 0;
        user->m_percentArtifactCalc = 0;
        user->m_parsing = false;
        return;
    }

    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    // On a parse error the user is told the position, and the fields keep the values they had
    // before the call.
    if (!doc.setContent(text, &message, &line, &column)) {
        KyMsgBox::critical(nullptr, QString(),
                           QStringLiteral("Error in parsing settings str\n") +
                               QStringLiteral("Line: %1, Column: %2, Error: %3")
                                   .arg(line)
                                   .arg(column)
                                   .arg(message),
                           KyMsgBox::Ok);
        user->m_parsing = false;
        return;
    }

    // Reset before the walk because text without a Flags element means both are off, and no branch
    // below would clear them.
    user->m_promptUpgrade = false;
    user->m_autoShowCloud = false;
    for (QDomNode node = doc.documentElement().firstChild(); !node.isNull();
         node = node.nextSibling()) {
        if (!node.isElement() || node.toElement().tagName() != QLatin1String("User"))
            continue;
        for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
            const QDomElement element = child.toElement();
            const QString name = child.nodeName();
            if (name == kAssessmentSettings) {
                user->m_percentArtifactCalc = 0;
                if (element.hasAttribute(kPercentArtifactCalc))
                    user->m_percentArtifactCalc = element.attribute(kPercentArtifactCalc).toInt();
            } else if (name == kBreathPacer) {
                // A missing attribute counts as shown; a present one counts as shown only when it
                // is exactly "true".
                user->m_breathPacerShown = true;
                if (element.hasAttribute(kBreathPacerEnabled))
                    user->m_breathPacerShown = element.attribute(kBreathPacerEnabled) == kTrue;
                if (element.hasAttribute(kBreathCycleTimeMSecs))
                    user->m_breathCycleTime =
                        element.attribute(kBreathCycleTimeMSecs).toUInt() * 0.001;
            } else if (name == kStressBaseLine) {
                user->m_rmssd = 0;
                if (element.hasAttribute(kRMSSD))
                    user->m_rmssd = element.attribute(kRMSSD).toDouble();
                if (element.hasAttribute(kSD))
                    user->m_sd = element.attribute(kSD).toDouble();
            } else if (name == kFlags) {
                user->m_promptUpgrade = element.attribute(kPresentUpgradeCloudPrompt) == kTrue;
                user->m_autoShowCloud = element.attribute(kAutoShowCloud) == kTrue;
            }
        }
    }
    user->m_parsing = false;
}

// With both names empty the email is returned even when withEmail is false. The separating space
// is added only between two non-empty names, so a lone first or last name has no stray blank.
QString UserClass::getFirstAndLastNameOrEmail(bool withEmail) const
{
    const QString &first = m_identity.firstName;
    const QString &last = m_identity.lastName;
    QString name;
    if (first.isEmpty() && last.isEmpty()) {
        name = m_identity.email;
    } else {
        name = first;
        if (!first.isEmpty() && !last.isEmpty())
            name += QLatin1Char(' ');
        name += last;
        if (withEmail && !m_identity.email.isEmpty())
            name += QLatin1Char(' ') + m_identity.email;
    }
    if (name.isEmpty())
        name = QStringLiteral("(No user selected)");
    return name;
}

int UserClass::ageToday() const
{
    return ageOn(QDate::currentDate());
}

// Works on dates packed as year, month, day digits, the form dateOfBirth must have. Born 19900615,
// on 20240614 the difference is 339999, giving 33; a day later it is 340000, giving 34.
int UserClass::ageOn(const QDate &day) const
{
    const int today = day.year() * 10000 + day.month() * 100 + day.day();
    return (today - m_identity.dateOfBirth) / 10000;
}

// Needs both the global preference and this user's own flag; without a preferences store the
// answer is false.
bool UserClass::presentUpgradeCloudPrompt() const
{
    PreferencesModel *store = UserSettings::store();
    return store && store->get(PrefStrings::ALWAYS_PROMPT_NUBETA).toBool() && m_promptUpgrade;
}

QString UserClass::getCloudToken(bool *readOnly) const
{
    // Callers that don't need the flag may pass null.
    if (readOnly)
        *readOnly = m_readOnly;
    return m_cloudToken;
}

// No renewal of the settings text is needed here, as neither value is part of it.
void UserClass::setCloudToken(const QString &token, bool readOnly)
{
    m_cloudToken = token;
    m_readOnly = readOnly;
}

// Each setter below must call this after its assignment, because copies of the user are rebuilt
// from the text and would otherwise bring back the old value. The m_updated time is left
// unchanged.
void UserClass::renewSettingsText()
{
    m_settings = toXmlString(*this);
}

void UserClass::setBreathCycleTime(double seconds)
{
    m_breathCycleTime = seconds;
    renewSettingsText();
}

void UserClass::setBreathPacerShown(bool shown)
{
    m_breathPacerShown = shown;
    renewSettingsText();
}

void UserClass::setStressBaseline(double rmssd, double sd)
{
    m_rmssd = rmssd;
    m_sd = sd;
    renewSettingsText();
}

void UserClass::setPercentArtifactCalc(int percent)
{
    m_percentArtifactCalc = percent;
    renewSettingsText();
}

void UserClass::setPromptUpgradeFlag(bool prompt)
{
    m_promptUpgrade = prompt;
    renewSettingsText();
}

void UserClass::setAutoShowCloud(bool show)
{
    m_autoShowCloud = show;
    renewSettingsText();
}

// Writes the display name, id and access level, but no token or password. A user with a null id
// adds nothing to the stream.
QDebug operator<<(QDebug stream, const UserClass &user)
{
    if (user.userId().isNull())
        return stream.maybeSpace();
    {
        // The inner block ends the saver's life before the return, so the caller's spacing and
        // quoting settings are restored by then.
        QDebugStateSaver saver(stream);
        stream.nospace().noquote()
            << '"' << user.getFirstAndLastNameOrEmail(false) << "\": \"" << user.userId().toString()
            << "\":" << (user.isReadOnly() ? "ReadOnly" : "fullUser");
    }
    return stream;
}
