#include "nubo.h"

#include "json.h"
#include "kylog.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "usermodel.h"
#include "usersettings.h"

namespace {

QString deviceUuid()
{
    PreferencesModel *store = UserSettings::store();
    return store ? store->get(PrefStrings::SYNC_DEVICE_ID).toString() : QString();
}

} // namespace

QString Nubo::userToJSON(const UserId &id, CommType kind) const
{
    const UserClass empty;
    const UserClass *user = &empty;
    if (m_users)
        user = m_users->userAt(m_users->Uuid2Idx(id));

    QString text = QStringLiteral("{");
    if (kind != ReqUserWrite) {
        JSON::addElement(&text, QStringLiteral("Token"), user->getCloudToken(nullptr));
        return text + QStringLiteral("\n}");
    }
    const UserClass::ConstMembers &identity = user->identity();
    const QString password = !user->localPassword().isEmpty()
                                 ? user->localPassword()
                                 : QString::fromUtf8(identity.password);
    JSON::addElement(&text, QStringLiteral("DeviceUuid"), deviceUuid());
    JSON::addElement(&text, QStringLiteral("Email"), identity.email);
    JSON::addElement(&text, QStringLiteral("DateCreated"), QString(), JSON::kNoInt, JSON::kNoFloat,
                     JSON::kNoUnsigned, long(identity.created));
    JSON::addElement(&text, QStringLiteral("Password"), password);
    JSON::addElement(&text, QStringLiteral("FirstName"), identity.firstName);
    JSON::addElement(&text, QStringLiteral("LastName"), identity.lastName);
    JSON::addElement(&text, QStringLiteral("DOB"), QString(), identity.dateOfBirth);
    JSON::addElement(&text, QStringLiteral("Gender"), QString(), identity.sex);
    JSON::addElement(&text, QStringLiteral("DateUpdated"), QString(), int(user->updated()));
    JSON::addElement(&text, QStringLiteral("DefaultChallengeLevel"), QString(),
                     int(user->defaultChallenge()));
    return text + QStringLiteral("\n}");
}

void Nubo::dumpSessionInJSON(const SessionId &session) const
{
    if (!(getLoggingType() & KyLog::kCloudActivity))
        return;
    QString record = QStringLiteral("{");
    JSON::addElement(&record, QStringLiteral("SessionUuid"), session.toString());
    record += QStringLiteral("}");
    Ky::info(__FILE__, __LINE__, Q_FUNC_INFO, "Nubeta") << "Session Added Listing" << record;
}
