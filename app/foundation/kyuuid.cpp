/*
 * Wraps UUIDs and sorts session and user ids into kinds by their value alone. SessionId compares
 * with fixed values, while UserId looks for groups of zeros in the text form. Both keep the kind
 * beside the UUID, so copying and assigning must carry the two together. New ids are random texts
 * whose last digit is overwritten by a marker.
 */
#include "kyuuid.h"

namespace {

const QUuid kRecordingUuid(QStringLiteral("02000000-0000-0000-0000-000000000000"));
const QUuid kDuplicateUuid(QStringLiteral("03000000-0000-0000-0000-000000000000"));
const QUuid kCurrentUuid(QStringLiteral("04000000-0000-0000-0000-000000000000"));

} // namespace

KyUuid::KyUuid(const QUuid &uuid)
    : m_uuid(uuid)
{}

// QUuid gives the null UUID for text that does not parse.
KyUuid::KyUuid(const QString &text)
    : m_uuid(text)
{}

// QObject cannot be copied, so the copy starts with a fresh base: no parent and no connections.
KyUuid::KyUuid(const KyUuid &other)
    : QObject()
    , m_uuid(other.m_uuid)
{}

KyUuid &KyUuid::operator=(const KyUuid &other)
{
    m_uuid = other.m_uuid;
    return *this;
}

KyUuid::~KyUuid() = default;

QString KyUuid::toString() const
{
    return m_uuid.toString(QUuid::WithoutBraces);
}

QString KyUuid::quotedString() const
{
    return QLatin1Char('"') + toString() + QLatin1Char('"');
}

KyUuid KyUuid::kDuplicateId()
{
    return KyUuid(kDuplicateUuid);
}

QString KyUuid::markedRandomText(QChar marker)
{
    QString text = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The marker must be a hexadecimal digit, or the text no longer parses as a UUID.
    text[text.size() - 1] = marker;
    return text;
}

QDebug operator<<(QDebug stream, const KyUuid &id)
{
    QDebugStateSaver saver(stream);
    stream.noquote() << id.toString();
    return stream;
}

SessionId::SessionId(const KyUuid &uuid)
    : KyUuid(uuid)
    , m_kind(kindOf(uuid.getUuid()))
{}

SessionId::Kind SessionId::kindOf(const QUuid &value)
{
    if (value.isNull())
        return NullSession;
    if (value == kRecordingUuid)
        return RecordingSession;
    if (value == kDuplicateUuid)
        return DuplicateSession;
    if (value == kCurrentUuid)
        return CurrentSession;
    return StoredSession;
}

void SessionId::setUuid(const QUuid &uuid)
{
    // The kind is worked out again here; otherwise it would still describe the old value.
    KyUuid::setUuid(uuid);
    m_kind = kindOf(uuid);
}

SessionId::SessionId(const SessionId &other)
    : KyUuid(other)
    , m_kind(other.m_kind)
{}

SessionId &SessionId::operator=(const SessionId &other)
{
    KyUuid::operator=(other);
    m_kind = other.m_kind;
    return *this;
}

SessionId::~SessionId() = default;

SessionId SessionId::create()
{
    return SessionId(KyUuid(markedRandomText(QLatin1Char('0'))));
}

KyUuid SessionId::kCurrentSessionId()
{
    return KyUuid(kCurrentUuid);
}

KyUuid SessionId::kSessionRecordingInProgressId()
{
    return KyUuid(kRecordingUuid);
}

UserId::UserId(const QString &text)
    : KyUuid(text)
{
    if (text.isNull()) {
        m_kind = NullUser;
        return;
    }
    const QString braced = getUuid().toString();
    // The brace ties this test to the first group. Text that does not parse gives the null UUID
    // and so lands here too.
    if (braced.startsWith(QLatin1String("{00000000")))
        m_kind = NullUser;
    else if (braced.contains(QLatin1String("0000-0000")))
        m_kind = LocalUser;
    else
        m_kind = CloudUser;
}

UserId::UserId(const UserId &other)
    : KyUuid(other)
    , m_kind(other.m_kind)
{}

UserId &UserId::operator=(const UserId &other)
{
    KyUuid::operator=(other);
    m_kind = other.m_kind;
    return *this;
}

UserId::~UserId() = default;

UserId UserId::temporaryUserId()
{
    QString text = markedRandomText(QLatin1Char('1'));
    // Positions 9 to 12 and 14 to 17 are the second and third groups. A text that starts
    // "1b2c3d4e-0000-0000-" is what the constructor takes for LocalUser.
    text.replace(9, 4, QLatin1String("0000"));
    text.replace(14, 4, QLatin1String("0000"));
    return UserId(text);
}

JournalId::~JournalId() = default;
