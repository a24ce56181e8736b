// The User table on real SQLite files: creation, loading older layouts,
// adding, updating, the most-recent mark and the duplicate queries.
#include "clienttable.h"
#include "dialogresponder.h"
#include "documentcontroller.h"
#include "messagecapture.h"
#include "usermodel.h"
#include "usersfixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

namespace {

const QString kFullUserTable = ClientTable::createTableStatement();

QVariant column(DocumentController &doc, const QString &name, const UserId &id)
{
    return UsersFixture::scalar(
        *doc.database(), QStringLiteral("SELECT %1 FROM User WHERE UserUuid = :id").arg(name),
        {{QStringLiteral(":id"), id.toString()}});
}

class TimeZone
{
public:
    explicit TimeZone(const QByteArray &zone)
        : m_saved(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TimeZone()
    {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_had;
};

} // namespace

class TstClientTable : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void createsMissingTable();
    void otherCaseTableLeftAlone();
    void emptyTableLoadsNobody();
    void olderLayoutReadsZeros();
    void storedPasswordsAreBlanked();
    void addStoresOpeningTimeForZeroTimes();
    void addWithNullIdKeepsRowAndListTogether();
    void duplicateDifferingInCaseFails();
    void updateRoundTrip();
    void updateOfMissingRowFails();
    void makeMostRecentWritesOnce();
    void failedMarkClearingIsLoggedAndAddGoesOn();
    void findUser_data();
    void findUser();
    void email2Uuid_data();
    void email2Uuid();
    void timeCorrection_data();
    void timeCorrection();
    void readOnlyCopyQuestion_data();
    void readOnlyCopyQuestion();

private:
    std::unique_ptr<UsersFixture> m_fixture;
};

void TstClientTable::init()
{
    m_fixture.reset();
    m_fixture = std::make_unique<UsersFixture>();
}

void TstClientTable::createsMissingTable()
{
    auto doc = m_fixture->open();
    QVERIFY(doc->isOpen());
    const QString stored =
        UsersFixture::scalar(*doc->database(),
                             QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'User'"))
            .toString();
    // SQLite keeps the statement as written after its first two words,
    // without the closing semicolon.
    QString expected = kFullUserTable;
    expected.chop(QStringLiteral(" ;").size());
    const int head = QStringLiteral("Create TABLE ").size();
    QCOMPARE(stored.mid(head), expected.mid(head));
}

void TstClientTable::otherCaseTableLeftAlone()
{
    const QString table =
        QStringLiteral("CREATE TABLE user (UserUuid TEXT, FirstName TEXT, DateCreated INTEGER)");
    QVERIFY(m_fixture->prepareFile({table}));
    KyTest::DialogResponder responder;
    auto doc = m_fixture->open();
    QCOMPARE(UsersFixture::rows(*doc->database(),
                                QStringLiteral("SELECT name, sql FROM sqlite_master WHERE "
                                               "lower(name) = 'user'")),
             QStringList{QStringLiteral("user|") + table});
    QCOMPARE(responder.seen().size(), 0);
}

void TstClientTable::emptyTableLoadsNobody()
{
    auto doc = m_fixture->open();
    UserModel &users = doc->userModel();
    QSignalSpy changed(&users, &UserModel::usersChanged);
    QVERIFY(doc->clientTable()->fromDatabase());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(users.size(), 0);
    QCOMPARE(users.currentIdx(), -1);
}

void TstClientTable::olderLayoutReadsZeros()
{
    // An older layout in another column order, without the cloud columns.
    QVERIFY(m_fixture->prepareFile(
        {QStringLiteral("CREATE TABLE User (UserUuid TEXT, Email TEXT, LastName TEXT, FirstName "
                        "TEXT, DateCreated INTEGER, BRecent INTEGER, Settings BLOB)"),
         QStringLiteral("INSERT INTO User VALUES ('3f2a6c1e-0000-0000-9b1d-5c8e7f6a2b41', "
                        "'z@x.org', 'Zed', 'Zoe', 200, 0, NULL)"),
         QStringLiteral("INSERT INTO User VALUES ('7c1d2e3f-4a5b-4c6d-8e9f-a0b1c2d3e4f5', "
                        "'a@x.org', 'Berg', 'Anna', 100, 1, '')")}));
    auto doc = m_fixture->open();
    UserModel &users = doc->userModel();
    QCOMPARE(users.size(), 2);
    const UserClass *anna = users.userAt(0);
    QCOMPARE(anna->identity().firstName, QStringLiteral("Anna"));
    QCOMPARE(int(anna->userId().kind()), int(UserId::CloudUser));
    QCOMPARE(int(anna->cloudStatus()), 0);
    QCOMPARE(qint64(anna->lastCloudSync()), qint64(0));
    QCOMPARE(anna->identity().dateOfBirth, 0);
    QCOMPARE(anna->syncId(), QString());
    QCOMPARE(anna->getBreathCycleTimeMSecs(), 10.0);
    QCOMPARE(users.currentIdx(), 0);
    QCOMPARE(int(users.userAt(1)->userId().kind()), int(UserId::LocalUser));
}

void TstClientTable::storedPasswordsAreBlanked()
{
    const QByteArray secret("hunter2-old-layout");
    const QString hex = QString::fromLatin1(secret.toHex());
    QVERIFY(m_fixture->prepareFile({kFullUserTable}));
    {
        auto doc = m_fixture->open();
        QVERIFY(UsersFixture::exec(
            *doc->database(),
            QStringLiteral("INSERT INTO User (FirstName, Email, Password, UserUuid, DateCreated) "
                           "VALUES ('Anna', 'a@x.org', :text, "
                           "'11111111-0000-0000-0000-000000000001', 1), ('Bob', 'b@x.org', :blob, "
                           "'22222222-0000-0000-0000-000000000001', 2), ('Carl', 'c@x.org', "
                           ":plain, '33333333-0000-0000-0000-000000000001', 3)"),
            {{QStringLiteral(":text"), hex},
             {QStringLiteral(":blob"), hex.toLatin1()},
             {QStringLiteral(":plain"), QStringLiteral("plain-kept-by-mistake")}}));
    }
    auto doc = m_fixture->open();
    QCOMPARE(doc->userModel().size(), 3);
    QVERIFY(doc->userModel().userAt(0)->identity().password.isEmpty());
    QCOMPARE(
        UsersFixture::scalar(*doc->database(), QStringLiteral("SELECT count(*) FROM User WHERE "
                                                              "length(Password) > 0"))
            .toInt(),
        0);
    doc.reset();

    QFile file(m_fixture->databasePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(!bytes.contains(hex.toLatin1()));
    QVERIFY(!bytes.contains(secret));
    QVERIFY(!bytes.contains("plain-kept-by-mistake"));
}

void TstClientTable::addStoresOpeningTimeForZeroTimes()
{
    const qint64 before = std::time(nullptr);
    auto doc = m_fixture->open();
    const qint64 after = std::time(nullptr);
    UserClass::ConstMembers members = UsersFixture::identity("Anna", "Berg", "a@x.org");
    members.created = 0;
    UserClass user(members);
    user.setUpdated(0);
    QVERIFY(doc->clientTable()->addUser(user));

    for (const char *name : {"DateCreated", "DateUpdated"}) {
        const qint64 stored = column(*doc, QLatin1String(name), members.userId).toLongLong();
        QVERIFY2(stored >= before && stored <= after, name);
    }
    // The record in the list keeps its own times.
    QCOMPARE(qint64(doc->userModel().userAt(0)->identity().created), qint64(0));
    QCOMPARE(column(*doc, "Password", members.userId).toByteArray(), QByteArray(""));
    QCOMPARE(column(*doc, "TimeCorrection", members.userId).toDouble(),
             doc->clientTable()->timeCorrection());
}

void TstClientTable::addWithNullIdKeepsRowAndListTogether()
{
    auto doc = m_fixture->open();
    UserClass::ConstMembers members = UsersFixture::identity("Anna", "Berg", "a@x.org");
    members.userId = UserId();
    QVERIFY(doc->clientTable()->addUser(UserClass(members)));
    const UserId listed = doc->userModel().userIdx2userId(0);
    QCOMPARE(int(listed.kind()), int(UserId::LocalUser));
    QCOMPARE(UsersFixture::scalar(*doc->database(), QStringLiteral("SELECT UserUuid FROM User"))
                 .toString(),
             listed.toString());
}

void TstClientTable::duplicateDifferingInCaseFails()
{
    auto doc = m_fixture->open();
    ClientTable *table = doc->clientTable();
    const UserClass first = UsersFixture::record("Anna", "Berg", "a@x.org", true);
    QVERIFY(table->addUser(first));

    UserClass twin = UsersFixture::record("ANNA", "berg", "a@x.org", true);
    twin.setCloudToken(QStringLiteral("twin-token"), false);
    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    QSignalSpy changed(&doc->userModel(), &UserModel::usersChanged);
    QVERIFY(!table->addUser(twin));

    QCOMPARE(responder.seen().size(), 1);
    QVERIFY(responder.seen().first().text.contains(QLatin1String("UNIQUE")));
    QCOMPARE(doc->userModel().size(), 1);
    QCOMPARE(changed.size(), 0);
    QVERIFY(m_fixture->tokenMap().isEmpty());
    // Clearing the earlier mark went back with the failed insert.
    QCOMPARE(UsersFixture::rows(*doc->database(), QStringLiteral("SELECT FirstName, BRecent FROM "
                                                                 "User")),
             QStringList{QStringLiteral("Anna|1")});
}

void TstClientTable::updateRoundTrip()
{
    auto doc = m_fixture->open();
    const UserClass added = UsersFixture::record("Anna", "Berg", "a@x.org");
    QVERIFY(doc->clientTable()->addUser(added));

    UserClass::ConstMembers members = added.identity();
    members.lastName = QStringLiteral("Lind");
    members.dateOfBirth = 19800615;
    members.sex = UserClass::Female;
    members.timeCorrection = -1.5;
    UserClass changed(members, added);
    changed.setSyncId(QStringLiteral("device-7"));
    changed.setBreathCycleTime(6);
    changed.setDefaultChallenge(3);
    changed.setCloudStatus(UserClass::CloudAccountPending);
    changed.setLastCloudSync(1700000000);
    changed.setUpdated(1700000100);
    QVERIFY(doc->clientTable()->updateUser(changed));
    doc.reset();

    auto reopened = m_fixture->open();
    const UserClass *loaded = reopened->userModel().userAt(0);
    QCOMPARE(loaded->identity().lastName, QStringLiteral("Lind"));
    QCOMPARE(loaded->identity().dateOfBirth, 19800615);
    QCOMPARE(loaded->identity().sex, int(UserClass::Female));
    QCOMPARE(loaded->identity().timeCorrection, -1.5);
    QCOMPARE(loaded->syncId(), QStringLiteral("device-7"));
    QCOMPARE(loaded->getBreathCycleTimeMSecs(), 6.0);
    QCOMPARE(loaded->defaultChallenge(), 3);
    QCOMPARE(int(loaded->cloudStatus()), int(UserClass::CloudAccountPending));
    QCOMPARE(qint64(loaded->lastCloudSync()), qint64(1700000000));
    QCOMPARE(qint64(loaded->updated()), qint64(1700000100));
}

void TstClientTable::updateOfMissingRowFails()
{
    auto doc = m_fixture->open();
    UserClass stranger = UsersFixture::record("Nobody", "Here", "n@x.org");
    stranger.setCloudToken(QStringLiteral("stranger-token"), false);
    QVERIFY(!doc->clientTable()->updateUser(stranger));
    QVERIFY(m_fixture->tokenMap().isEmpty());
}

void TstClientTable::makeMostRecentWritesOnce()
{
    auto doc = m_fixture->open();
    ClientTable *table = doc->clientTable();
    QVERIFY(table->addUser(UsersFixture::record("Anna", "Berg", "a@x.org")));
    QVERIFY(table->addUser(UsersFixture::record("Bob", "Berg", "b@x.org")));
    UserClass *anna = doc->userModel().userAt(0);
    anna->setMostRecent(true);
    QSqlDatabase &db = *doc->database();
    const QString recent = QStringLiteral("SELECT FirstName, BRecent FROM User ORDER BY FirstName");

    table->makeMostRecent(anna);
    QCOMPARE(UsersFixture::rows(db, recent), QStringList({"Anna|1", "Bob|0"}));

    // A second mark of the same user writes nothing: the row changed behind
    // the table's back stays as it is.
    QVERIFY(UsersFixture::exec(db, QStringLiteral("UPDATE User SET BRecent = 0")));
    table->makeMostRecent(anna);
    QCOMPARE(UsersFixture::rows(db, recent), QStringList({"Anna|0", "Bob|0"}));

    // A record without id clears every mark and forgets the last one.
    QVERIFY(UsersFixture::exec(db, QStringLiteral("UPDATE User SET BRecent = 1")));
    UserClass none;
    table->makeMostRecent(&none);
    QCOMPARE(UsersFixture::rows(db, recent), QStringList({"Anna|0", "Bob|0"}));
    table->makeMostRecent(anna);
    QCOMPARE(UsersFixture::rows(db, recent), QStringList({"Anna|1", "Bob|0"}));
}

void TstClientTable::failedMarkClearingIsLoggedAndAddGoesOn()
{
    auto doc = m_fixture->open();
    QSqlDatabase &db = *doc->database();
    UserClass bob = UsersFixture::record("Bob", "Berg", "b@x.org");
    bob.setMostRecent(true);
    QVERIFY(doc->clientTable()->addUser(bob));
    QVERIFY(UsersFixture::exec(db, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON User "
                                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    UserClass anna = UsersFixture::record("Anna", "Berg", "a@x.org");
    anna.setMostRecent(true);
    KyTest::DialogResponder responder;
    KyTest::MessageCapture log;
    QVERIFY(doc->clientTable()->addUser(anna));

    QCOMPARE(responder.seen().size(), 0);
    QStringList lines;
    for (const KyTest::MessageCapture::Line &line : log.lines()) {
        if (line.text.contains(QLatin1String("Update user failed!")))
            lines << line.text;
    }
    QCOMPARE(lines.size(), 1);
    // The statement's own error item comes before its quoted text.
    const int item = lines.first().indexOf(QLatin1String("QSqlError("));
    QVERIFY2(item > lines.first().indexOf(QLatin1String("Update user failed!")),
             qPrintable(lines.first()));
    QVERIFY2(lines.first().indexOf(QLatin1String("\"refused"), item + 1) > 0,
             qPrintable(lines.first()));
    QCOMPARE(UsersFixture::rows(db, QStringLiteral("SELECT FirstName, BRecent FROM User ORDER "
                                                   "BY FirstName")),
             QStringList({"Anna|1", "Bob|1"}));
}

void TstClientTable::findUser_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("leaveOutOwnRow");
    QTest::addColumn<bool>("found");

    QTest::newRow("same texts") << "Anna"
                                << "Berg"
                                << "axb@x.org" << false << true;
    QTest::newRow("other letter case") << "aNNA"
                                       << "BERG"
                                       << "AXB@x.org" << false << true;
    QTest::newRow("own row left out") << "Anna"
                                      << "Berg"
                                      << "axb@x.org" << true << false;
    QTest::newRow("null first name") << QString() << "Berg"
                                     << "axb@x.org" << false << false;
    QTest::newRow("underscore is no wildcard") << "Anna"
                                               << "Berg"
                                               << "a_b@x.org" << false << false;
    QTest::newRow("percent is no wildcard") << "%"
                                            << "Berg"
                                            << "axb@x.org" << false << false;
    QTest::newRow("prefix is not enough") << "Ann"
                                          << "Berg"
                                          << "axb@x.org" << false << false;
}

void TstClientTable::findUser()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, email);
    QFETCH(bool, leaveOutOwnRow);
    QFETCH(bool, found);

    auto doc = m_fixture->open();
    const UserClass anna = UsersFixture::record("Anna", "Berg", "axb@x.org");
    QVERIFY(doc->clientTable()->addUser(anna));
    QCOMPARE(
        doc->clientTable()->findUser(first, last, email, leaveOutOwnRow ? anna.userId() : UserId()),
        found);
}

void TstClientTable::email2Uuid_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("found");

    QTest::newRow("same address") << "axb@x.org" << true;
    QTest::newRow("other letter case") << "AxB@X.org" << true;
    QTest::newRow("underscore is no wildcard") << "a_b@x.org" << false;
    QTest::newRow("unknown address") << "nobody@x.org" << false;
}

void TstClientTable::email2Uuid()
{
    QFETCH(QString, email);
    QFETCH(bool, found);

    auto doc = m_fixture->open();
    const UserClass anna = UsersFixture::record("Anna", "Berg", "axb@x.org");
    QVERIFY(doc->clientTable()->addUser(anna));
    const UserId id = doc->clientTable()->email2Uuid(email);
    QCOMPARE(id.toString(), found ? anna.userId().toString() : UserId().toString());
    QCOMPARE(int(id.kind()), found ? int(UserId::LocalUser) : int(UserId::NullUser));
}

void TstClientTable::timeCorrection_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<double>("hours");

    const QDateTime midday(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC);
    const QDateTime lateEvening(QDate(2026, 7, 1), QTime(23, 30), Qt::UTC);
    const QDateTime earlyMorning(QDate(2026, 7, 1), QTime(0, 30), Qt::UTC);
    // POSIX zone names count the other way round: GMT-2 is two hours east.
    QTest::newRow("two hours east, midday") << QByteArray("Etc/GMT-2") << midday << -2.0;
    QTest::newRow("two hours east, local date ahead")
        << QByteArray("Etc/GMT-2") << lateEvening << -2.0;
    QTest::newRow("five hours west, local date behind")
        << QByteArray("Etc/GMT+5") << earlyMorning << 5.0;
    QTest::newRow("half-hour zone") << QByteArray("Asia/Kolkata") << midday << -5.5;
}

void TstClientTable::timeCorrection()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, instant);
    QFETCH(double, hours);
    const TimeZone scope(zone);
    QCOMPARE(ClientTable::timeCorrectionAt(instant), hours);
}

void TstClientTable::readOnlyCopyQuestion_data()
{
    QTest::addColumn<bool>("otherDatabaseHasToken");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("listedToken");
    QTest::addColumn<bool>("listedReadOnly");
    QTest::addColumn<QString>("storedToken");
    QTest::addColumn<bool>("storedReadOnly");

    QTest::newRow("no token yet: no question")
        << false << QString() << "ro-token" << true << "ro-token" << true;
    QTest::newRow("add read-only") << true << "Add ReadOnly"
                                   << "ro-token" << true << "ro-token" << true;
    // The regular user takes no token, and the other database's stays.
    QTest::newRow("add regular user")
        << true << "Add Regular User" << QString() << false << "full-token" << false;
}

void TstClientTable::readOnlyCopyQuestion()
{
    QFETCH(bool, otherDatabaseHasToken);
    QFETCH(QString, answer);
    QFETCH(QString, listedToken);
    QFETCH(bool, listedReadOnly);
    QFETCH(QString, storedToken);
    QFETCH(bool, storedReadOnly);

    auto doc = m_fixture->open();
    UserClass::ConstMembers members = UsersFixture::identity("Anna", "Berg", "a@x.org");
    members.userId = UserId(QStringLiteral("9d3c4b5a-6e7f-4a1b-8c2d-3e4f5a6b7c8d"));
    if (otherDatabaseHasToken)
        ClientTable::updateCloudToken(members.userId, QStringLiteral("full-token"), false);
    UserClass user(members);
    user.setCloudToken(QStringLiteral("ro-token"), true);

    KyTest::DialogResponder responder;
    if (!answer.isEmpty())
        responder.answerText(answer);
    QVERIFY(doc->clientTable()->addUser(user));
    QCOMPARE(responder.unexpectedCount(), 0);
    QCOMPARE(responder.pendingAnswers(), 0);
    if (!answer.isEmpty())
        QVERIFY(responder.seen().first().text.startsWith(
            QLatin1String("This user already exists, probably in a different kydb")));

    bool readOnly = false;
    QCOMPARE(doc->userModel().userAt(0)->getCloudToken(&readOnly), listedToken);
    QCOMPARE(readOnly, listedReadOnly);
    QCOMPARE(ClientTable::getCloudToken(members.userId, &readOnly), storedToken);
    QCOMPARE(readOnly, storedReadOnly);
}

QTEST_MAIN(TstClientTable)
#include "tst_clienttable.moc"
