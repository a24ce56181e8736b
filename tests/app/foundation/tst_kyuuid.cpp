/*
 * Checks ids whose kind is worked out from their value, along with their text forms, their order
 * and the ids made at random. An id read from text gets its kind at construction, and copies carry
 * it along. Ids sort opposite to QUuid, so the ordering tests compare each result with QUuid's own
 * operator. Random input is drawn many times over, as one draw could pass by luck.
 */
#include "kyuuid.h"
#include "messagecapture.h"

#include <QMap>
#include <QRandomGenerator>
#include <QtTest>

#include <cstring>

class TstKyUuid : public QObject
{
    Q_OBJECT
private slots:
    void sessionKindFromText_data();
    void sessionKindFromText();
    void createdSessionIds();
    void orderIsReversed();
    void orderFollowsQUuid_data();
    void orderFollowsQUuid();
    void quotedAndDebugForms();
    void copiesKeepKind();
    void equalityIgnoresKind();
    void userKindFromText_data();
    void userKindFromText();
    void temporaryUserIds();
    void markerCharacters();
};

void TstKyUuid::sessionKindFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("normalised");
    const QString null = QStringLiteral("00000000-0000-0000-0000-000000000000");
    // The kind is not the leading digit of the id: 02 gives kind 2 and 03 gives kind 3, but 04,
    // the current session, gives kind 1. An ordinary stored id is kind 4, and 0 stands for a null
    // id.
    QTest::newRow("recording") << "02000000-0000-0000-0000-000000000000" << 2
                               << "02000000-0000-0000-0000-000000000000";
    QTest::newRow("recording braced")
        << "{02000000-0000-0000-0000-000000000000}" << 2 << "02000000-0000-0000-0000-000000000000";
    QTest::newRow("duplicate") << "03000000-0000-0000-0000-000000000000" << 3
                               << "03000000-0000-0000-0000-000000000000";
    QTest::newRow("current") << "04000000-0000-0000-0000-000000000000" << 1
                             << "04000000-0000-0000-0000-000000000000";
    // Braces and upper case are accepted on input. The output has neither, so texts made by
    // toString() can be compared directly.
    QTest::newRow("stored upper case")
        << "{9A3F5C2E-1B7D-4E8A-9C0F-2D4B6A8E1F30}" << 4 << "9a3f5c2e-1b7d-4e8a-9c0f-2d4b6a8e1f30";
    QTest::newRow("null id") << null << 0 << null;
    QTest::newRow("garbage") << "not a uuid" << 0 << null;
    // Malformed text isn't repaired or cut; the whole id becomes null.
    QTest::newRow("one digit short") << "9a3f5c2e-1b7d-4e8a-9c0f-2d4b6a8e1f3" << 0 << null;
    QTest::newRow("empty") << QString("") << 0 << null;
    QTest::newRow("null text") << QString() << 0 << null;
}

void TstKyUuid::sessionKindFromText()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(QString, normalised);
    const SessionId id(KyUuid{text});
    QCOMPARE(int(id.kind()), kind);
    QCOMPARE(id.toString(), normalised);
    QCOMPARE(id.isNull(), kind == 0);
}

void TstKyUuid::createdSessionIds()
{
    // These ids have a fixed meaning, so a newly created session must not be given one of them.
    const QList<KyUuid> fixed = {SessionId::kCurrentSessionId(),
                                 SessionId::kSessionRecordingInProgressId(),
                                 KyUuid::kDuplicateId()};
    for (int i = 0; i < 200; ++i) {
        const SessionId id = SessionId::create();
        const QString text = id.toString();
        QCOMPARE(text.size(), 36);
        QCOMPARE(text, text.toLower());
        // The last digit is the marker that idChar() returns for sessions, see markerCharacters.
        // It replaces a random digit and shows what sort of id the text is.
        QVERIFY(text.endsWith(QLatin1Char('0')));
        QCOMPARE(int(id.kind()), int(SessionId::StoredSession));
        QVERIFY(!fixed.contains(id));
    }
}

void TstKyUuid::orderIsReversed()
{
    const KyUuid low(QStringLiteral("9a3f5c2e-1b7d-4e8a-9c0f-2d4b6a8e1f30"));
    const KyUuid high(QStringLiteral("9a3f5c2e-1b7d-4e8a-9c0f-2d4b6a8e1f31"));
    QVERIFY(high < low);
    QVERIFY(!(low < high));
    // An id must not come before itself. QMap relies on this to recognise equal keys.
    QVERIFY(!(low < low));

    // Maps keyed by ids run from the greatest id down.
    QMap<SessionId, int> map;
    // QMap sorts with operator<, so the reversed order carries over: the id ending in 31 comes
    // first, then the one ending in 30, then the small one, which gives 2, 1, 3.
    map.insert(SessionId(low), 1);
    map.insert(SessionId(high), 2);
    map.insert(SessionId(KyUuid(QStringLiteral("00000000-0000-0000-0000-000000000001"))), 3);
    QCOMPARE(map.values(), (QList<int>{2, 1, 3}));
}

void TstKyUuid::orderFollowsQUuid_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    const QString null = QStringLiteral("00000000-0000-0000-0000-000000000000");
    // The top bits of the ninth byte give the variant: 0x00 is NCS, 0x9c (binary 10...) is DCE,
    // 0xc0 (110...) is Microsoft and 0xe0 (111...) is reserved. QUuid compares variants before it
    // looks at the fields.
    const QString ncs = QStringLiteral("00000000-0000-0000-0000-000000000001");
    const QString dce = QStringLiteral("9a3f5c2e-1b7d-4e8a-9c0f-2d4b6a8e1f30");
    const QString microsoft = QStringLiteral("00000000-0000-0000-c000-000000000000");
    const QString reserved = QStringLiteral("00000000-0000-0000-e000-000000000000");
    QTest::newRow("null and NCS") << null << ncs;
    QTest::newRow("null and DCE") << null << dce;
    QTest::newRow("null with itself") << null << null;
    // The first field alone would put ffffffff last, but 0x7f marks the NCS variant, which sorts
    // before DCE.
    QTest::newRow("NCS with a greater first field, DCE")
        << QStringLiteral("ffffffff-0000-0000-7f00-000000000000") << dce;
    QTest::newRow("DCE and Microsoft") << dce << microsoft;
    QTest::newRow("Microsoft and reserved") << microsoft << reserved;
    QTest::newRow("first field") << dce << QStringLiteral("9a3f5c2f-1b7d-4e8a-9c0f-2d4b6a8e1f30");
    QTest::newRow("second field") << dce << QStringLiteral("9a3f5c2e-1b7c-4e8a-9c0f-2d4b6a8e1f30");
    QTest::newRow("third field") << dce << QStringLiteral("9a3f5c2e-1b7d-4e8b-9c0f-2d4b6a8e1f30");
    // 0x9c and 0x8c both begin with the bits 10, so the variants are equal and the byte itself
    // decides.
    QTest::newRow("variant byte, same variant")
        << dce << QStringLiteral("9a3f5c2e-1b7d-4e8a-8c0f-2d4b6a8e1f30");
    QTest::newRow("last byte") << dce << QStringLiteral("9a3f5c2e-1b7d-4e8a-9c0f-2d4b6a8e1f2f");
    // 0xad is negative when read as a signed char, so a signed comparison would put it before 0x2d
    // and turn the result round.
    QTest::newRow("high bit of a later byte")
        << dce << QStringLiteral("9a3f5c2e-1b7d-4e8a-9c0f-ad4b6a8e1f30");
    QTest::newRow("equal") << dce << dce;
    // Random values reach every variant and every field.
    QRandomGenerator random(20261226);
    for (int i = 0; i < 200; ++i) {
        auto any = [&random]() {
            QByteArray bytes(16, Qt::Uninitialized);
            // Four 32-bit numbers fill all 16 bytes, so nothing stays uninitialised. The eight
            // bytes that may be overwritten next are the first three fields, of 4, 2 and 2 bytes.
            random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), 4);
            // Shared leading fields now and then, so later fields decide.
            if (random.bounded(2))
                std::memset(bytes.data(), 0x5a, 8);
            return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
        };
        QTest::newRow(qPrintable(QStringLiteral("random %1").arg(i))) << any() << any();
    }
}

void TstKyUuid::orderFollowsQUuid()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    const QUuid qa(a);
    const QUuid qb(b);
    // Both directions are compared, so equal ids are covered too: neither may be less than the
    // other.
    QCOMPARE(KyUuid::quuidLess(qa, qb), qa < qb);
    QCOMPARE(KyUuid::quuidLess(qb, qa), qb < qa);
    // The ids' order is QUuid's reversed.
    QCOMPARE(KyUuid(qa) < KyUuid(qb), qb < qa);
    QCOMPARE(SessionId(KyUuid(qb)) < SessionId(KyUuid(qa)), qa < qb);
}

void TstKyUuid::quotedAndDebugForms()
{
    const KyUuid null;
    QCOMPARE(null.quotedString(), QStringLiteral("\"00000000-0000-0000-0000-000000000000\""));
    // 36 characters of id and two quotes.
    QCOMPARE(null.quotedString().size(), 38);
    QCOMPARE(SessionId().quotedString(), null.quotedString());

    KyTest::MessageCapture capture;
    // The debug form has no quotes and must leave the stream's automatic spacing on, or "next"
    // would follow without a space.
    qDebug() << null << "next";
    QCOMPARE(capture.lines().size(), 1);
    QCOMPARE(capture.lines().first().text,
             QStringLiteral("00000000-0000-0000-0000-000000000000 next"));
}

void TstKyUuid::copiesKeepKind()
{
    const SessionId recording(SessionId::kSessionRecordingInProgressId());
    const SessionId copy(recording);
    QCOMPARE(int(copy.kind()), 2);
    // Starts as a null id of kind 0, so the 2 checked below can come only from the assignment.
    SessionId assigned;
    assigned = recording;
    QCOMPARE(int(assigned.kind()), 2);
    // The kind is worked out again from the bare value.
    const KyUuid &bare = copy;
    QCOMPARE(int(SessionId(KyUuid(bare)).kind()), 2);
}

void TstKyUuid::equalityIgnoresKind()
{
    const SessionId current(SessionId::kCurrentSessionId());
    QCOMPARE(int(current.kind()), 1);
    QVERIFY(current == SessionId::kCurrentSessionId());
    QVERIFY(current != KyUuid::kDuplicateId());
}

void TstKyUuid::userKindFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    // Zeros in the second and third groups mark a local user; other digits there, as in the next
    // row, give a cloud user.
    QTest::newRow("local") << "9a3f5c2e-0000-0000-9c0f-2d4b6a8e1f31" << 1;
    QTest::newRow("cloud") << "9a3f5c2e-1b7d-4e8a-9c0f-2d4b6a8e1f3c" << 2;
    // An id whose first group is zero counts as no user, even though the rest is filled.
    QTest::newRow("first group zeros") << "00000000-1b7d-4e8a-9c0f-2d4b6a8e1f3c" << 0;
    QTest::newRow("empty") << QString("") << 0;
    QTest::newRow("null text") << QString() << 0;
    QTest::newRow("garbage") << "x" << 0;
}

void TstKyUuid::userKindFromText()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QCOMPARE(int(UserId(text).kind()), kind);
}

void TstKyUuid::temporaryUserIds()
{
    for (int i = 0; i < 100; ++i) {
        const UserId id = UserId::temporaryUserId();
        QCOMPARE(int(id.kind()), int(UserId::LocalUser));
        const QString text = id.toString();
        // Skips the eight digits of the first group and takes the two zero groups with their
        // hyphens, 11 characters in all. They are what makes the id read as local again when it is
        // rebuilt from its text.
        QCOMPARE(text.mid(8, 11), QStringLiteral("-0000-0000-"));
        QVERIFY(text.endsWith(QLatin1Char('1')));
        QCOMPARE(int(UserId(text).kind()), int(UserId::LocalUser));
        const UserId copy = id;
        QCOMPARE(int(copy.kind()), int(UserId::LocalUser));
    }
}

void TstKyUuid::markerCharacters()
{
    const SessionId session;
    const UserId user;
    const JournalId journal;
    // The calls go through base class pointers, so the different results show that idChar() is
    // resolved by the real type of each id.
    const QList<const KyUuid *> ids = {&session, &user, &journal};
    QCOMPARE(ids.at(0)->idChar(), QLatin1Char('0'));
    QCOMPARE(ids.at(1)->idChar(), QLatin1Char('1'));
    // x is not a hex digit, so unlike 0 and 1 it can't be the last character of an id's text.
    QCOMPARE(ids.at(2)->idChar(), QLatin1Char('x'));
}

QTEST_GUILESS_MAIN(TstKyUuid)
#include "tst_kyuuid.moc"
