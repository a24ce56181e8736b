#pragma once

#include <QDebug>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstring>

// A UUID value: 36 lower-case characters without braces as text. Its order
// is the reverse of QUuid's, so maps keyed by ids run from the greatest id
// down. Ids made by this program end in the marker character of the class
// that made them (idChar).
class KyUuid : public QObject
{
public:
    KyUuid() = default;
    KyUuid(const QUuid &uuid);
    KyUuid(const QString &text);
    KyUuid(const KyUuid &other);
    KyUuid &operator=(const KyUuid &other);
    ~KyUuid() override;

    QUuid getUuid() const { return m_uuid; }
    bool isNull() const { return m_uuid.isNull(); }
    QString toString() const;
    QString quotedString() const;

    bool operator==(const KyUuid &other) const { return m_uuid == other.m_uuid; }
    bool operator!=(const KyUuid &other) const { return m_uuid != other.m_uuid; }
    bool operator<(const KyUuid &other) const { return quuidLess(other.m_uuid, m_uuid); }

    // QUuid's own order (variant first, the null id below every variant,
    // then the fields in turn), worked out in place: maps of many thousand
    // ids compare keys far more often than they do anything else.
    static bool quuidLess(const QUuid &a, const QUuid &b)
    {
        const int va = variantOf(a);
        const int vb = variantOf(b);
        if (va != vb)
            return va < vb;
        if (a.data1 != b.data1)
            return a.data1 < b.data1;
        if (a.data2 != b.data2)
            return a.data2 < b.data2;
        if (a.data3 != b.data3)
            return a.data3 < b.data3;
        return std::memcmp(a.data4, b.data4, sizeof a.data4) < 0;
    }

    virtual QChar idChar() const { return QLatin1Char('x'); }

    static KyUuid kDuplicateId();

protected:
    // The text form of a new random UUID whose last character is `marker`.
    static QString markedRandomText(QChar marker);
    void setUuid(const QUuid &uuid) { m_uuid = uuid; }

private:
    // The value of QUuid::variant().
    static int variantOf(const QUuid &u)
    {
        const uchar top = u.data4[0];
        if (top & 0x80)
            return (top & 0xC0) == 0x80
                       ? QUuid::DCE
                       : ((top & 0xE0) == 0xC0 ? QUuid::Microsoft : QUuid::Reserved);
        return u.isNull() ? QUuid::VarUnknown : QUuid::NCS;
    }

    QUuid m_uuid;
};

QDebug operator<<(QDebug stream, const KyUuid &id);

// A session's id with its kind, worked out from the fixed marker ids.
class SessionId : public KyUuid
{
public:
    enum Kind
    {
        NullSession = 0,
        CurrentSession = 1,
        RecordingSession = 2,
        DuplicateSession = 3,
        StoredSession = 4,
    };

    SessionId()
        : SessionId(KyUuid())
    {}
    SessionId(const KyUuid &uuid);
    SessionId(const SessionId &other);
    SessionId &operator=(const SessionId &other);
    ~SessionId() override;

    Kind kind() const { return m_kind; }
    QString quotedString() const { return KyUuid::quotedString(); }
    QChar idChar() const override { return QLatin1Char('0'); }

    // Becomes the id of `uuid` in place. Every id is an object of its own,
    // so a loop over many ids reuses one rather than making one each.
    void setUuid(const QUuid &uuid);

    static SessionId create();
    static KyUuid kCurrentSessionId();
    static KyUuid kSessionRecordingInProgressId();

private:
    static Kind kindOf(const QUuid &uuid);

    Kind m_kind = NullSession;
};

// A user's id with its kind: made on this computer or assigned by the cloud.
class UserId : public KyUuid
{
public:
    enum Kind
    {
        NullUser = 0,
        LocalUser = 1,
        CloudUser = 2,
    };

    UserId() = default;
    UserId(const QString &text);
    UserId(const UserId &other);
    UserId &operator=(const UserId &other);
    ~UserId() override;

    Kind kind() const { return m_kind; }
    QChar idChar() const override { return QLatin1Char('1'); }

    static UserId temporaryUserId();

private:
    Kind m_kind = NullUser;
};

// The id of a journal entry; nothing beyond the UUID.
class JournalId : public KyUuid
{
public:
    using KyUuid::KyUuid;
    JournalId() = default;
    JournalId(const JournalId &other) = default;
    JournalId &operator=(const JournalId &other) = default;
    ~JournalId() override;
};

Q_DECLARE_METATYPE(KyUuid)
Q_DECLARE_METATYPE(SessionId)
Q_DECLARE_METATYPE(UserId)
