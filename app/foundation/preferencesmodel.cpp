#include "preferencesmodel.h"

#include "json.h"
#include "prefstrings.h"
#include "privatefiles.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>

namespace {

const QString kOrganisation = QStringLiteral("Merivo");
const QString kApplication = QStringLiteral("kyrona");
// The credential items carry the settings' own domain name.
const QString kCredentialService = QStringLiteral("com.merivo.kyrona");

// Far above any list the program writes (the recent databases).
constexpr int kMaxListEntries = 1000;

// Secrets keep their variant kind (text or map) in the credential store.
QByteArray encodeSecret(const QVariant &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << value;
    return bytes;
}

QVariant decodeSecret(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    QVariant value;
    in >> value;
    return in.status() == QDataStream::Ok ? value : QVariant();
}

// A key and the default it is compared with; an invalid default means any
// stored value counts as changed.
struct tuple
{
    QString key;
    QVariant value;
};

// Reported with their values, in this order.
QList<tuple> describedSettings()
{
    using P = PrefStrings;
    const QVariant none;
    return {{P::LOG_LEVEL, 0},
            {P::DATABASE_PATH, QString()},
            {P::TCP_PORT, 20480},
            {P::SEND_PULSE, false},
            {P::ENABLE_MANUAL_GAIN, none},
            {P::SESSION_DURATION, 60},
            {P::ENABLE_MULTIPLE_DATABASES, false},
            {P::UPDATE_CHECK, P::CHECK_UPDATE_MONTHLY},
            {P::LO_COHERENCE_SOUND, none},
            {P::MED_COHERENCE_SOUND, none},
            {P::HI_COHERENCE_SOUND, none},
            {P::COHERENCE_SOUND_100, none},
            {P::SOUNDTRACK_SOUND, none},
            {P::PLAY_ONLY_ON_COHERENCE_CHANGE_FLAG, false},
            {P::LO_COHERENCE_MUTE, false},
            {P::MED_COHERENCE_MUTE, false},
            {P::HI_COHERENCE_MUTE, false},
            {P::COHERENCE_MUTE_100, false},
            {P::SOUNDTRACK_MUTE, true},
            {P::ACTIVATE_ON_ARTIFACT, none},
            {P::INSPECTOR_AT_STARTUP, true},
            {P::CONTENT_AT_STARTUP, false},
            {P::HRV_FULL_SCREEN_FLAG, false},
            {P::HRV_RANGE_MINUTES, none},
            {P::HRV_BPM_RANGE, none},
            {P::MAIN_WINDOW_SIZE, none},
            {P::HRV_MANUAL_OVERRIDE, none}};
}

// The clinic print header: only whether one of them was filled in.
QList<tuple> describedPrintHeader()
{
    using P = PrefStrings;
    const QVariant none;
    return {{P::PRINT_HEADER, none},  {P::PRINT_NAME, none},
            {P::PRINT_COMPANY, none}, {P::PRINT_ADDR1, none},
            {P::PRINT_ADDR2, none},   {P::PRINT_CITY, none},
            {P::PRINT_STATE, none},   {P::PRINT_ZIP, none},
            {P::PRINT_COUNTRY, none}, {P::PRINT_LABEL1, QStringLiteral("Phone")},
            {P::PRINT_VALUE1, none},  {P::PRINT_LABEL2, QStringLiteral("Email")},
            {P::PRINT_VALUE2, none},  {P::PRINT_LABEL3, QStringLiteral("Fax")},
            {P::PRINT_VALUE3, none}};
}

void addText(QString *text, const QString &key, const QString &value, bool escapeNewlines)
{
    JSON::addElement(text, key, value, JSON::kNoInt, JSON::kNoFloat, JSON::kNoUnsigned,
                     JSON::kNoLong, escapeNewlines);
}

} // namespace

PreferencesModel::PreferencesModel(QObject *parent)
    : QObject(parent)
    , m_settings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication)
    , m_secrets(kCredentialService)
{
    QCoreApplication::setOrganizationName(kOrganisation);
    QCoreApplication::setOrganizationDomain(QStringLiteral("merivo.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Kyrona Pro"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.6.1"));

    for (const QString &key : {PrefStrings::ALWAYS_PROMPT_NUBETA, PrefStrings::ALWAYS_OPEN_ZIDEZUZ,
                               PrefStrings::ZIDEZUZ_IN_USE_AT_SESSION_END}) {
        if (get(key).isNull())
            m_settings.setValue(key, false);
    }
    // A settings file of an earlier version may be readable by all; a
    // rewrite keeps the mode it finds.
    const QString file = m_settings.fileName();
    PrivateFiles::restrictFile(file);
    PrivateFiles::restrictFolder(QFileInfo(file).absolutePath());
}

PreferencesModel::~PreferencesModel()
{
    sync();
}

bool PreferencesModel::isSecretKey(const QString &key)
{
    return key == PrefStrings::PROXY_PASS || key == PrefStrings::USER_TOKEN_MAP;
}

QVariant PreferencesModel::get(const QString &key)
{
    if (isSecretKey(key))
        return getSecret(key);

    const QString overrideKey = key + QLatin1String("Override");
    QVariant value = m_absent;
    if (m_settings.contains(overrideKey))
        value = m_settings.value(overrideKey);
    else if (m_settings.contains(key))
        value = m_settings.value(key);
    if (value.userType() == QMetaType::Bool && value.isNull())
        return QVariant(false);
    return value;
}

void PreferencesModel::set(const QString &key, const QVariant &value)
{
    if (isSecretKey(key))
        setSecret(key, value);
    else
        m_settings.setValue(key, value);
}

void PreferencesModel::remove(const QString &key)
{
    if (isSecretKey(key))
        m_secrets.remove(key);
    m_settings.remove(key);
}

void PreferencesModel::sync()
{
    m_settings.sync();
}

QVariant PreferencesModel::getSecret(const QString &key)
{
    const std::optional<QByteArray> stored = m_secrets.read(key);
    if (!m_settings.contains(key))
        return stored ? decodeSecret(*stored) : m_absent;

    // A plain value written by an older version: move it, and drop the plain
    // copy only once the credential store holds it. While no credential store
    // answers, a value set during this run wins over the old plain one.
    const QVariant plain = m_settings.value(key);
    if (m_secrets.write(key, encodeSecret(plain)) == CredentialStore::Outcome::Stored) {
        m_settings.remove(key);
        m_settings.sync();
        return plain;
    }
    return stored ? decodeSecret(*stored) : plain;
}

void PreferencesModel::setSecret(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    m_secrets.write(key, encodeSecret(value));
    // An old plain copy must not outlive its replacement.
    if (m_settings.contains(key)) {
        m_settings.remove(key);
        m_settings.sync();
    }
}

QList<QVariant> PreferencesModel::getList(const QString &prefix, const QString &key)
{
    // The stored size may be damaged or hand-edited: read no further than
    // the last entry that exists, and never more than a list can sensibly hold.
    m_settings.beginGroup(prefix);
    int last = 0;
    for (const QString &group : m_settings.childGroups())
        last = std::max(last, std::min(group.toInt(), kMaxListEntries));
    m_settings.endGroup();
    QList<QVariant> values;
    const int count = std::min(m_settings.beginReadArray(prefix), last);
    values.reserve(count);
    for (int i = 0; i < count; ++i) {
        m_settings.setArrayIndex(i);
        values.append(m_settings.value(key));
    }
    m_settings.endArray();
    return values;
}

void PreferencesModel::setList(const QString &prefix, const QString &key,
                               const QList<QVariant> &values)
{
    if (m_settings.contains(prefix))
        m_settings.remove(prefix);
    m_settings.beginWriteArray(prefix);
    for (int i = 0; i < values.size(); ++i) {
        m_settings.setArrayIndex(i);
        m_settings.setValue(key, values.at(i));
    }
    m_settings.endArray();
    m_settings.setValue(prefix + QLatin1String("/size"), values.size());
    sync();
}

QString PreferencesModel::describe()
{
    // The stored text of a changed setting, or a null text when the setting
    // is absent, has no text form, reads "0" or equals its default. Values
    // read back from the file are texts; QVariant equality converts the
    // typed default to compare.
    const auto changedText = [this](const tuple &pair) {
        const QVariant value = get(pair.key);
        if (!value.isValid())
            return QString();
        const QString text = value.toString();
        if (text.isEmpty() || text == QLatin1String("0"))
            return QString();
        if (pair.value.isValid() && value == pair.value)
            return QString();
        return text;
    };

    QString result = QStringLiteral("\n\t{");
    for (const tuple &pair : describedSettings()) {
        const QString text = changedText(pair);
        if (!text.isNull())
            addText(&result, pair.key, text, false);
    }
    for (const tuple &pair : describedPrintHeader()) {
        if (!changedText(pair).isNull()) {
            addText(&result, pair.key, QStringLiteral("set"), true);
            break;
        }
    }
    result += QLatin1String("\n\t}");
    return result;
}
