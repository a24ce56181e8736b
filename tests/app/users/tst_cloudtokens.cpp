// The users' cloud tokens in the credential-backed "UserTokenMap" of the
// real keyring, and the re-keying of a user row with its token.
#include "clienttable.h"
#include "dialogresponder.h"
#include "documentcontroller.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "usermodel.h"
#include "usersfixture.h"

#include <QtTest>

namespace {

// Ids are QObjects: made when asked for, never before the application.
UserId cloudId()
{
    return UserId(QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"));
}

// A second fixed id, so that deleteRemovesOneEntry() can show that the neighbouring entry
// survives.
UserId otherCloudId()
{
    return UserId(QStringLiteral("6b7c8d9e-0f1a-4b2c-9d3e-4f5a6b7c8d9e"));
}

UserClass::ConstMembers member(const QString &first, const UserId &id)
{
    UserClass::ConstMembers identity;
    identity.firstName = first;
    identity.lastName = QStringLiteral("Berg");
    identity.email = first.toLower() + QStringLiteral("@x.org");
    identity.userId = id;
    return identity;
}

} // namespace

class TstCloudTokens : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function, and before each row of a data-driven one, so
    // the rows of readStoredValue() each start on a fixture of their own.
    void init();

    void readStoredValue_data();
    void readStoredValue();
    void localIdsNeverLookAtTheMap_data();
    void localIdsNeverLookAtTheMap();
    void updateWritesOnlyChanges();
    void deleteRemovesOneEntry();

    void rekeyMovesToken_data();
    void rekeyMovesToken();
    void rekeyOntoTakenIdChangesNothing();
    void rekeyOfMissingRowKeepsToken();

private:
    // Writes past ClientTable, so a test can plant entries in a form that updateCloudToken() need
    // not produce itself.
    void storeRaw(const UserId &id, const QVariant &value);
    std::unique_ptr<UsersFixture> m_fixture;
};

void TstCloudTokens::init()
{
    // Destroys the old fixture before the next one is built. With the assignment alone, the new
    // fixture would be constructed while the old one was still alive, and the old destructor would
    // run last.
    m_fixture.reset();
    m_fixture = std::make_unique<UsersFixture>();
}

void TstCloudTokens::storeRaw(const UserId &id, const QVariant &value)
{
    // The preference holds the whole map as one value, so it is read, changed and written back.
    // Entries of other ids stay, and an entry under the same id is replaced.
    QVariantMap map = m_fixture->tokenMap();
    map.insert(id.toString(), value);
    m_fixture->prefs().set(PrefStrings::USER_TOKEN_MAP, map);
}

void TstCloudTokens::readStoredValue_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("readOnly");

    // The invalid QVariant stands for "store nothing": readStoredValue() skips storeRaw() for it.
    // The "empty text" row differs in that an entry does exist.
    QTest::newRow("no entry") << QVariant() << "" << false;
    QTest::newRow("older form, full access") << QVariant("abc") << "abc" << false;
    QTest::newRow("older form, read-only") << QVariant("abcR") << "abc" << true;
    QTest::newRow("older form, marker alone") << QVariant("R") << "" << true;
    QTest::newRow("empty text") << QVariant("") << "" << false;
    // In the map form the flag has its own key, so the token is taken as it stands. The same text
    // "abcR" as a plain string reads as token "abc" with read-only access.
    QTest::newRow("token ending in R keeps it")
        << QVariant(QVariantMap{{"Token", "abcR"}, {"ReadOnly", false}}) << "abcR" << false;
    QTest::newRow("read-only beside the token")
        << QVariant(QVariantMap{{"Token", "abc"}, {"ReadOnly", true}}) << "abc" << true;
}

void TstCloudTokens::readStoredValue()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, token);
    QFETCH(bool, readOnly);

    if (stored.isValid())
        storeRaw(cloudId(), stored);
    // Starts as the opposite of the expected value, so a call that leaves the flag untouched fails
    // the comparison.
    bool flag = !readOnly;
    QCOMPARE(ClientTable::getCloudToken(cloudId(), &flag), token);
    QCOMPARE(flag, readOnly);
    // The first call has already set the expected value, so the flag is turned round again to test
    // the second call by itself.
    flag = !readOnly;
    // The answer depends on the token text alone, while the flag is still reported. For the stored
    // "R" the token is empty, so the result is false and the flag is true.
    QCOMPARE(ClientTable::isCloudAndHasToken(cloudId(), &flag), !token.isEmpty());
    QCOMPARE(flag, readOnly);
}

void TstCloudTokens::localIdsNeverLookAtTheMap_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("local id") << UserId::temporaryUserId().toString();
    QTest::newRow("null id") << QString();
}

void TstCloudTokens::localIdsNeverLookAtTheMap()
{
    QFETCH(QString, id);
    const UserId userId(id);
    // The planted entry is a complete one with full access. Had it been consulted, the call would
    // have returned true and set the flag to false; the flag starts as true and has to stay so.
    storeRaw(userId, QVariantMap{{"Token", "abc"}, {"ReadOnly", false}});
    bool flag = true;
    QVERIFY(!ClientTable::isCloudAndHasToken(userId, &flag));
    QVERIFY(flag);
}

// The three updates build on one another under a single id, so their order matters.
void TstCloudTokens::updateWritesOnlyChanges()
{
    // The same token and flag: the older entry is not even rewritten.
    storeRaw(cloudId(), QStringLiteral("abc"));
    ClientTable::updateCloudToken(cloudId(), QStringLiteral("abc"), false);
    // Compares the raw map value, because getCloudToken() would return "abc" for either form and
    // hide a rewrite.
    QCOMPARE(m_fixture->tokenMap().value(cloudId().toString()), QVariant(QStringLiteral("abc")));

    // The flag alone changes, and is kept.
    ClientTable::updateCloudToken(cloudId(), QStringLiteral("abc"), true);
    bool readOnly = false;
    QCOMPARE(ClientTable::getCloudToken(cloudId(), &readOnly), QStringLiteral("abc"));
    QVERIFY(readOnly);

    // A token of its own ending in R, for a full user.
    ClientTable::updateCloudToken(cloudId(), QStringLiteral("xyzR"), false);
    // Reading "xyzR" back whole with full access shows that the flag is not stored as a trailing
    // R: that form would come back as "xyz", read-only.
    QCOMPARE(ClientTable::getCloudToken(cloudId(), &readOnly), QStringLiteral("xyzR"));
    QVERIFY(!readOnly);
    QCOMPARE(m_fixture->tokenMap().size(), 1);
}

void TstCloudTokens::deleteRemovesOneEntry()
{
    ClientTable::updateCloudToken(cloudId(), QStringLiteral("one"), false);
    ClientTable::updateCloudToken(otherCloudId(), QStringLiteral("two"), true);
    ClientTable::deleteCloudtoken(cloudId());
    QCOMPARE(m_fixture->tokenMap().keys(), QStringList{otherCloudId().toString()});
    // Deleting an entry that is already gone is allowed and leaves the map as it was.
    ClientTable::deleteCloudtoken(cloudId());
    QCOMPARE(m_fixture->tokenMap().keys(), QStringList{otherCloudId().toString()});
}

void TstCloudTokens::rekeyMovesToken_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only token") << "tok-ro" << true;
    QTest::newRow("full token") << "tok-full" << false;
    QTest::newRow("no token") << "" << false;
}

void TstCloudTokens::rekeyMovesToken()
{
    QFETCH(QString, token);
    QFETCH(bool, readOnly);

    auto doc = m_fixture->open();
    const UserId localId = UserId::temporaryUserId();
    QVERIFY(doc->clientTable()->addUser(UserClass(member(QStringLiteral("Anna"), localId))));
    // For the empty token nothing is stored, so the row tests re-keying with no entry at all under
    // the local id.
    if (!token.isEmpty())
        ClientTable::updateCloudToken(localId, token, readOnly);

    UserClass cloud(member(QStringLiteral("Anna"), cloudId()));
    cloud.setLastCloudSync(1700000000);
    // The user passed in already carries the new id, so the old one has to come separately: it is
    // the key by which the row and the token are found.
    QVERIFY(doc->clientTable()->updateLocalCloudInfo(cloud, localId));

    // A single result row shows that Anna's row was changed in place and no second one was added.
    QCOMPARE(UsersFixture::rows(*doc->database(),
                                QStringLiteral("SELECT UserUuid, CloudLastSync FROM User")),
             QStringList{cloudId().toString() + QStringLiteral("|1700000000")});
    const QVariantMap map = m_fixture->tokenMap();
    QVERIFY(!map.contains(localId.toString()));
    // Without a token before, there must be no entry afterwards either, not even an empty one.
    QCOMPARE(map.contains(cloudId().toString()), !token.isEmpty());
    bool flag = false;
    QCOMPARE(ClientTable::getCloudToken(cloudId(), &flag), token);
    QCOMPARE(flag, readOnly);
}

// Bob already owns the id that Anna's row is to take. The two tokens differ in both text and flag,
// so a move, a swap or an overwrite would show in the map comparison.
void TstCloudTokens::rekeyOntoTakenIdChangesNothing()
{
    auto doc = m_fixture->open();
    const UserId localId = UserId::temporaryUserId();
    QVERIFY(doc->clientTable()->addUser(UserClass(member(QStringLiteral("Anna"), localId))));
    QVERIFY(doc->clientTable()->addUser(UserClass(member(QStringLiteral("Bob"), cloudId()))));
    ClientTable::updateCloudToken(localId, QStringLiteral("anna-token"), false);
    ClientTable::updateCloudToken(cloudId(), QStringLiteral("bob-token"), true);
    // All columns are compared, and the fixed sort order keeps the two snapshots comparable.
    const QString rows = QStringLiteral("SELECT * FROM User ORDER BY FirstName");
    const QStringList before = UsersFixture::rows(*doc->database(), rows);
    const QVariantMap mapBefore = m_fixture->tokenMap();

    // The failed update reports through a message box, so the answer has to be in place before the
    // call.
    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    KyTest::MessageCapture log;
    QVERIFY(!doc->clientTable()->updateLocalCloudInfo(
        UserClass(member(QStringLiteral("Anna"), cloudId())), localId));

    // QCOMPARE leaves the test function on failure, so first() below is not reached with an empty
    // list.
    QCOMPARE(responder.seen().size(), 1);
    const QString error = responder.seen().first().text;
    QVERIFY(error.contains(QLatin1String("UNIQUE")));
    // The words and the error text both appear quoted on the error line.
    QCOMPARE(log.count(QStringLiteral("\"Updating User Nubo info\" \"%1\"").arg(error)), 1);
    QCOMPARE(UsersFixture::rows(*doc->database(), rows), before);
    QCOMPARE(m_fixture->tokenMap(), mapBefore);
}

// No user is added, so the update finds no row for the local id. The token may move only together
// with its row; otherwise it would end up under an id that no user has.
void TstCloudTokens::rekeyOfMissingRowKeepsToken()
{
    auto doc = m_fixture->open();
    const UserId localId = UserId::temporaryUserId();
    ClientTable::updateCloudToken(localId, QStringLiteral("orphan-token"), false);
    QVERIFY(!doc->clientTable()->updateLocalCloudInfo(
        UserClass(member(QStringLiteral("Anna"), cloudId())), localId));
    QCOMPARE(ClientTable::getCloudToken(localId, nullptr), QStringLiteral("orphan-token"));
    QVERIFY(!m_fixture->tokenMap().contains(cloudId().toString()));
}

// The generated main() creates the application object before any test runs, which the ids above
// rely on. The .moc include is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TstCloudTokens)
#include "tst_cloudtokens.moc"
