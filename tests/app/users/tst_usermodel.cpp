// The user list of one database: display order, names, the current user,
// sync ids and the setters that store a changed record.
#include "clienttable.h"
#include "documentcontroller.h"
#include "messagecapture.h"
#include "usermodel.h"
#include "usersfixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

UserClass user(const QString &first, const QString &last, const QString &email, bool recent = false)
{
    return UsersFixture::record(first, last, email, recent);
}

QStringList firstNames(const UserModel &users)
{
    QStringList names;
    for (int i = 0; i < users.size(); ++i)
        names << users.userAt(i)->getFirstAndLastNameOrEmail(false);
    return names;
}

} // namespace

// Each test works on the UserModel of a newly opened database and checks it through indexes, names
// and signals. Indexes are positions in display order, so adding a user can shift those of others;
// the tests keep a UserId where they must recognise someone later.
class TstUserModel : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void displayOrder();
    void sameNamesTellEmailApart_data();
    void sameNamesTellEmailApart();
    void nullIdGetsLocalId();
    void currentUserFollowsInsertions();
    void setCurrentIdxRange();
    void syncIdBelongsToOneUser();
    void email2UserTakesTheLaterOne();
    void removeOutsideOnlySignals();
    void updateOfUnknownUserRefused();
    void updateWithTheListsOwnRecord();
    void settersStoreTheRecord();
    void bestAchievement();

private:
    std::unique_ptr<UsersFixture> m_fixture;
    std::unique_ptr<DocumentController> m_doc;
};

// With no cleanup slot, the previous test's objects are released here. The document goes first
// because it was opened from the fixture, and both are gone before a new fixture is made.
void TstUserModel::init()
{
    m_doc.reset();
    m_fixture.reset();
    m_fixture = std::make_unique<UsersFixture>();
    m_doc = m_fixture->open();
}

// The order ignores case: "anna" and "Anna" count as equal and stay as they arrived, both ahead of
// "Bob". "Åsa" comes after "Bob", so it is not sorted as if it began with a plain A.
void TstUserModel::displayOrder()
{
    UserModel &users = m_doc->userModel();
    users.addUser(user("anna", "", ""), false);
    users.addUser(user("Bob", "", ""), false);
    users.addUser(user("Anna", "", ""), false);
    users.addUser(user("", "", ""), false);
    users.addUser(user("Åsa", "", ""), false);
    // Equal keys keep the order of arrival; no names sort as
    // "(No user selected)", ahead of letters.
    QCOMPARE(firstNames(users),
             QStringList({"(No user selected)", "anna", "Anna", "Bob", QStringLiteral("Åsa")}));
}

// The later user gets the address appended when it has one. When it has none, the earlier user's
// name must change instead, so that the two still differ.
void TstUserModel::sameNamesTellEmailApart_data()
{
    QTest::addColumn<QString>("secondEmail");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("secondName");

    QTest::newRow("second has an address") << "second@x.org"
                                           << "Anna Berg"
                                           << "Anna Berg second@x.org";
    QTest::newRow("second has none") << ""
                                     << "Anna Berg first@x.org"
                                     << "Anna Berg";
}

void TstUserModel::sameNamesTellEmailApart()
{
    QFETCH(QString, secondEmail);
    QFETCH(QString, firstName);
    QFETCH(QString, secondName);

    UserModel &users = m_doc->userModel();
    const UserClass first = user("Anna", "Berg", "first@x.org");
    const UserClass second = user("Anna", "Berg", secondEmail);
    users.addUser(first, false);
    users.addUser(second, false);
    QCOMPARE(users.getName(first.userId()), firstName);
    QCOMPARE(users.getName(second.userId()), secondName);
    // The lookup takes the name as displayed, address included, and must land on the second user
    // although both are called Anna Berg.
    QCOMPARE(users.userIdxByFirstLast(secondName), users.Uuid2Idx(second.userId()));
}

// A record that arrives without an id is given a local one by the model. In an empty list the
// first such id ends in 1.
void TstUserModel::nullIdGetsLocalId()
{
    UserClass::ConstMembers identity = UsersFixture::identity("Anna", "", "");
    identity.userId = UserId();
    m_doc->userModel().addUser(UserClass(identity), false);
    const UserId id = m_doc->userModel().userIdx2userId(0);
    QCOMPARE(int(id.kind()), int(UserId::LocalUser));
    QVERIFY(id.toString().endsWith(QLatin1Char('1')));
}

// Carl is current at 0. Anna sorts before him, so he moves to 1 and the current index must move
// with him. Bob arrives marked as recent and takes over; the list is then Anna, Bob, Carl, so the
// index is 1 again but means another user, which is why the ids are compared.
void TstUserModel::currentUserFollowsInsertions()
{
    UserModel &users = m_doc->userModel();
    const UserClass carl = user("Carl", "", "", true);
    QCOMPARE(users.addUser(carl, false)->userId(), carl.userId());
    QCOMPARE(users.currentIdx(), 0);

    users.addUser(user("Anna", "", ""), false);
    QCOMPARE(users.currentIdx(), 1);
    QCOMPARE(users.userIdx2userId(1), carl.userId());

    const UserClass bob = user("Bob", "", "", true);
    users.addUser(bob, false);
    QCOMPARE(users.userIdx2userId(users.currentIdx()), bob.userId());
}

// Valid values run from -1, meaning no user, to size() - 1. With two users the call with 2 is
// refused: it sends no signal, logs one line and leaves the index at -1, so two signals come from
// three calls.
void TstUserModel::setCurrentIdxRange()
{
    UserModel &users = m_doc->userModel();
    users.addUser(user("Anna", "", ""), false);
    users.addUser(user("Bob", "", ""), false);
    QSignalSpy current(&users, &UserModel::changeCurrentUser);
    KyTest::MessageCapture capture;

    users.setCurrentIdx(1);
    users.setCurrentIdx(-1);
    users.setCurrentIdx(users.size());
    QCOMPARE(current.size(), 2);
    QCOMPARE(current.at(1).at(0).toInt(), -1);
    QCOMPARE(users.currentIdx(), -1);
    QCOMPARE(capture.count(QStringLiteral("invalid userId")), 1);
}

void TstUserModel::syncIdBelongsToOneUser()
{
    UserModel &users = m_doc->userModel();
    users.addUser(user("Anna", "", ""), false);
    users.addUser(user("Bob", "", ""), false);
    QSignalSpy updated(&users, &UserModel::updateUserSignal);

    users.setSyncUuid(0, QStringLiteral("device-1"));
    users.setSyncUuid(1, QStringLiteral("device-1"));
    QCOMPARE(users.userAt(0)->syncId(), QString());
    QCOMPARE(users.userAt(1)->syncId(), QStringLiteral("device-1"));
    // Three signals from two calls: one for storing the id on Anna, then one for taking it from
    // her and one for giving it to Bob.
    QCOMPARE(updated.size(), 3);

    // Neither an id of 32 times 'f' nor a null one is stored on Anna: hers stays empty and the
    // signal count stays at 3.
    users.setSyncUuid(0, QString(32, QLatin1Char('f')));
    users.setSyncUuid(0, QString());
    QCOMPARE(users.userAt(0)->syncId(), QString());
    QCOMPARE(updated.size(), 3);
    // Starts at -1 so that the 1 expected below must have been written by the lookup.
    int index = -1;
    QCOMPARE(users.userBySyncUuid(QStringLiteral("device-1"), &index), users.userAt(1));
    QCOMPARE(index, 1);
}

// Addresses match without regard to case. With two matches the one further down the list wins, and
// no match gives a null pointer.
void TstUserModel::email2UserTakesTheLaterOne()
{
    UserModel &users = m_doc->userModel();
    users.addUser(user("Anna", "", "same@x.org"), false);
    users.addUser(user("Bob", "", "SAME@x.org"), false);
    QCOMPARE(users.email2User(QStringLiteral("Same@X.org")), users.userAt(1));
    QCOMPARE(users.email2User(QStringLiteral("other@x.org")), nullptr);
}

// An index outside the list removes nothing, yet usersChanged is still sent once, so receivers
// can't take the signal as proof that the list differs.
void TstUserModel::removeOutsideOnlySignals()
{
    UserModel &users = m_doc->userModel();
    users.addUser(user("Anna", "", ""), false);
    QSignalSpy changed(&users, &UserModel::usersChanged);
    users.removeUser(-1);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(users.size(), 1);
}

// A null old id means that the id itself is not changing. The record's own id is not in the list,
// so the call returns false, sends neither signal and logs one error.
void TstUserModel::updateOfUnknownUserRefused()
{
    UserModel &users = m_doc->userModel();
    QSignalSpy updated(&users, &UserModel::updateUserSignal);
    QSignalSpy changed(&users, &UserModel::usersChanged);
    KyTest::MessageCapture capture;
    QVERIFY(!users.updateUser(user("Nobody", "", ""), UserId(), true));
    QCOMPARE(updated.size() + changed.size(), 0);
    QCOMPARE(capture.count(QStringLiteral("Internal Error:  Updating non-existent user")), 1);
}

// The argument refers to the element being replaced, so an implementation that drops the old
// record before copying the new one would read a dead object. The 4 must arrive both in the list
// and in the database.
void TstUserModel::updateWithTheListsOwnRecord()
{
    QVERIFY(m_doc->clientTable()->addUser(user("Anna", "Berg", "a@x.org")));
    UserModel &users = m_doc->userModel();
    UserClass *stored = users.userAt(0);
    stored->setDefaultChallenge(4);
    // The list replaces the very record it is handed.
    QVERIFY(users.updateUser(*stored, UserId(), true));
    QCOMPARE(users.userAt(0)->defaultChallenge(), 4);
    QCOMPARE(UsersFixture::scalar(*m_doc->database(),
                                  QStringLiteral("SELECT DefaultChallengeLevel FROM User"))
                 .toInt(),
             4);
}

// Index -1 stands for the current user here, which works because Anna is added as the recent one
// and is therefore current at 0. Closing the document and opening it again makes the values come
// from the file, not from memory.
void TstUserModel::settersStoreTheRecord()
{
    QVERIFY(m_doc->clientTable()->addUser(user("Anna", "Berg", "a@x.org", true)));
    UserModel &users = m_doc->userModel();
    QCOMPARE(users.currentIdx(), 0);
    users.setShowBreath(false, -1);
    users.setBreathCycleTimeMSecs(std::chrono::duration<double>(4.5), -1);
    users.setEmail(users.userIdx2userId(0), QStringLiteral("new@x.org"));
    users.setCloudLastSync(1700000000, -1);
    m_doc.reset();

    auto reopened = m_fixture->open();
    const UserClass *loaded = reopened->userModel().userAt(0);
    QCOMPARE(loaded->breathPacerShown(), false);
    QCOMPARE(loaded->getBreathCycleTimeMSecs(), 4.5);
    QCOMPARE(loaded->identity().email, QStringLiteral("new@x.org"));
    QCOMPARE(qint64(loaded->lastCloudSync()), qint64(1700000000));
}

// Only a higher value replaces the stored one: 12 followed by 7 stays 12. The id need not belong
// to a user in the list, and an id without a value gives 0.
void TstUserModel::bestAchievement()
{
    UserModel &users = m_doc->userModel();
    const UserId id = UserId::temporaryUserId();
    QCOMPARE(users.getMaxAchievement(id), 0);
    users.setMaxAchievement(id, 12);
    users.setMaxAchievement(id, 7);
    QCOMPARE(users.getMaxAchievement(id), 12);
}

QTEST_MAIN(TstUserModel)
#include "tst_usermodel.moc"
