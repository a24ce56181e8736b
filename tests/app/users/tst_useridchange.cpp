// A user's id change on a database with rows in every table: sessions, the
// user row, journal entries, assessments and the token move together, or
// nothing moves. Also checks that no secret reaches the file, the settings
// file or the log.
#include "assessmenttable.h"
#include "clienttable.h"
#include "dialogresponder.h"
#include "documentcontroller.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "usermodel.h"
#include "usersfixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The token and the local password are distinctive texts, so that secretsStayOutOfFilesAndLogs can
// search raw file bytes and log lines for them without chance matches.
const QString kToken = QStringLiteral("tok-SECRET-7f3e9a");
const QString kLocalPassword = QStringLiteral("pw-SECRET-c41d07");
// Owner of the seeded rows that must never move. It is not Bob's id and has no row in User, so it
// only shows up in Session, Journal and Assessment.
const QString kOtherUser = QStringLiteral("99999999-0000-0000-0000-000000000001");

UserId cloudId()
{
    return UserId(QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"));
}

// Every row of every table the change touches, for before/after comparisons.
QStringList snapshot(QSqlDatabase &db)
{
    // The table's name goes in front of its rows, so equal lists mean equal content table by
    // table. Sorting by the first two columns keeps the result independent of storage order, and
    // SELECT * still works after a test has renamed a column.
    QStringList all;
    for (const char *table : {"Session", "User", "Journal", "Assessment"}) {
        all << QLatin1String(table) + QLatin1Char(':');
        all << UsersFixture::rows(
            db, QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(QLatin1String(table)));
    }
    return all;
}

// Gives an empty array when the file can't be opened. An empty array contains no secret either, so
// a caller has to check for emptiness before trusting a negative search.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test starts from the rows that seed() writes for Anna under m_localId, changes her id
// through the UserModel, and then looks at four places: the tables, the token and password store,
// the model's own caches, and the signals. Failure cases compare a snapshot from before the call
// with one from after it.
class TstUserIdChange : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void localToCloudMovesEverything();
    void failedStepLeavesEverything_data();
    void failedStepLeavesEverything();
    void resetToLocalMovesBack();
    void journalMoveFailureUndoesEverything();
    void secretsStayOutOfFilesAndLogs();

private:
    int countAt(const QString &table, const UserId &id);
    void seed();

    std::unique_ptr<UsersFixture> m_fixture;
    std::unique_ptr<DocumentController> m_doc;
    UserId m_localId;
};

void TstUserIdChange::init()
{
    m_fixture = std::make_unique<UsersFixture>();
    m_doc = m_fixture->open();
    QVERIFY(m_doc->isOpen());
    seed();
}

// The kept password may sit under the old or the new id, depending on whether the test's change
// succeeded, so both are deleted. The document goes before the fixture that opened it.
void TstUserIdChange::cleanup()
{
    ClientTable::deleteCloudPassword(m_localId);
    ClientTable::deleteCloudPassword(cloudId());
    m_doc.reset();
    m_fixture.reset();
}

// The table name is pasted into the statement because SQL can't bind identifiers; the id is bound.
// Works only for tables that still have a UserUuid column, so not for one whose column the damage
// rows renamed.
int TstUserIdChange::countAt(const QString &table, const UserId &id)
{
    return UsersFixture::scalar(
               *m_doc->database(),
               QStringLiteral("SELECT count(*) FROM %1 WHERE UserUuid = :id").arg(table),
               {{QStringLiteral(":id"), id.toString()}})
        .toInt();
}

// Gives Anna something in every place an id change has to reach: two sessions, one journal entry,
// one assessment, a token, a local password, a kept cloud password and a best achievement. The
// rows of kOtherUser beside them show whether an update touches too much.
void TstUserIdChange::seed()
{
    QSqlDatabase &db = *m_doc->database();
    UserClass anna = UsersFixture::record("Anna", "Berg", "anna@x.org", true);
    // The true comes back as the read-only flag in localToCloudMovesEverything, which is how that
    // test sees that the flag travels with the token.
    anna.setCloudToken(kToken, true);
    anna.setLocalPassword(kLocalPassword);
    m_localId = anna.userId();
    QVERIFY(m_doc->clientTable()->addUser(anna));
    // The password kept for it from a converted file.
    ClientTable::storeCloudPassword(m_localId, QStringLiteral("kept-anna"));
    QVERIFY(m_doc->clientTable()->addUser(UsersFixture::record("Bob", "Lind", "bob@x.org")));
    m_doc->userModel().setMaxAchievement(m_localId, 42);

    // The controller's summary cache reads the journal, which makes its table.
    QVERIFY(db.tables().contains(QStringLiteral("Journal")));
    // The assessment table has to be created here before the inserts below can use it.
    KyAssess::AssessmentTable::createTable(db);
    const QString local = m_localId.toString();
    for (const QString &statement :
         {QStringLiteral("INSERT INTO Session (SessionUuid, UserUuid) VALUES ('s1', :a), ('s2', "
                         ":a), ('s3', :b)"),
          QStringLiteral("INSERT INTO Journal (JournalUuid, UserUuid, SessionUuid) VALUES ('j1', "
                         ":a, 's1'), ('j2', :b, 's3')"),
          QStringLiteral("INSERT INTO Assessment (SessionUuid, UserUuid, DateCreated) VALUES "
                         "('x1', :a, 1), ('x2', :b, 2)")}) {
        QVERIFY(UsersFixture::exec(
            db, statement, {{QStringLiteral(":a"), local}, {QStringLiteral(":b"), kOtherUser}}));
    }
}

void TstUserIdChange::localToCloudMovesEverything()
{
    UserModel &users = m_doc->userModel();
    const UserClass *anna = users.Uuid2User(m_localId);
    // The identity is copied, only its id is replaced, and the new record takes the remaining
    // values from Anna's. The old id must be handed to updateUser separately, since the new record
    // no longer holds it.
    UserClass::ConstMembers identity = anna->identity();
    identity.userId = cloudId();
    const UserClass cloud(identity, *anna);
    QSignalSpy changed(&users, &UserModel::usersChanged);

    QVERIFY(users.updateUser(cloud, m_localId, false));

    // Checks both ends in each table: nothing left under the old id and something under the new
    // one. The exact counts after the loop then rule out that the other user's rows were swept
    // along.
    for (const char *table : {"Session", "User", "Journal", "Assessment"}) {
        QVERIFY2(countAt(QLatin1String(table), m_localId) == 0, table);
        QVERIFY2(countAt(QLatin1String(table), cloudId()) >= 1, table);
    }
    QCOMPARE(countAt(QStringLiteral("Session"), cloudId()), 2);
    QCOMPARE(countAt(QStringLiteral("Session"), UserId(kOtherUser)), 1);
    QCOMPARE(countAt(QStringLiteral("Journal"), UserId(kOtherUser)), 1);
    QCOMPARE(countAt(QStringLiteral("Assessment"), UserId(kOtherUser)), 1);

    // Starts as false, so the check below passes only if the call really reports the stored flag.
    bool readOnly = false;
    QCOMPARE(ClientTable::getCloudToken(cloudId(), &readOnly), kToken);
    QVERIFY(readOnly);
    QVERIFY(!m_fixture->tokenMap().contains(m_localId.toString()));
    QCOMPARE(ClientTable::storedCloudPassword(cloudId()), QStringLiteral("kept-anna"));
    QVERIFY(ClientTable::storedCloudPassword(m_localId).isEmpty());

    // The model must follow the database: the index lookup, the cached display names and the best
    // achievement all answer for the new id, and the old id gives -1, an empty name and 0.
    QCOMPARE(users.Uuid2Idx(m_localId), -1);
    QCOMPARE(users.userAt(users.Uuid2Idx(cloudId()))->identity().firstName, QStringLiteral("Anna"));
    QCOMPARE(users.getName(m_localId), QString());
    QCOMPARE(users.getName(cloudId()), QStringLiteral("Anna Berg"));
    QCOMPARE(users.getMaxAchievement(cloudId()), 42);
    QCOMPARE(users.getMaxAchievement(m_localId), 0);
    // One signal for the whole change, not one for each table moved.
    QCOMPARE(changed.size(), 1);
}

// Each row is a statement that damages the seeded database so that a different step of the same id
// change fails. All of them must end in the same untouched state.
void TstUserIdChange::failedStepLeavesEverything_data()
{
    QTest::addColumn<QString>("damage");

    // The target id belongs to another user row: the row step fails after
    // the sessions have moved.
    QTest::newRow("target id taken")
        << QStringLiteral("UPDATE User SET UserUuid = '%1' WHERE FirstName = 'Bob'")
               .arg(cloudId().toString());
    // Tables of older files without the user column: a later step fails.
    QTest::newRow("journal step fails")
        << QStringLiteral("ALTER TABLE Journal RENAME COLUMN UserUuid TO Owner");
    QTest::newRow("assessment step fails")
        << QStringLiteral("ALTER TABLE Assessment RENAME COLUMN UserUuid TO Owner");
}

void TstUserIdChange::failedStepLeavesEverything()
{
    QFETCH(QString, damage);
    QSqlDatabase &db = *m_doc->database();
    QVERIFY(UsersFixture::exec(db, damage));
    // The target id already owns a token. Comparing the token map afterwards therefore also shows
    // that a failed change neither overwrites nor removes it.
    ClientTable::updateCloudToken(cloudId(), QStringLiteral("other-token"), false);
    // Taken after the damage, so the damage itself does not count as a difference.
    const QStringList before = snapshot(db);
    const QVariantMap tokensBefore = m_fixture->tokenMap();

    UserModel &users = m_doc->userModel();
    const UserClass *anna = users.Uuid2User(m_localId);
    UserClass::ConstMembers identity = anna->identity();
    identity.userId = cloudId();
    const UserClass cloud(identity, *anna);
    // Set up before the call, because a message box runs its own event loop and would hold the
    // test until something answers it.
    KyTest::DialogResponder responder;
    responder.answer(QMessageBox::Ok);
    QSignalSpy updated(&users, &UserModel::updateUserSignal);

    QVERIFY(!users.updateUser(cloud, m_localId, false));

    QCOMPARE(snapshot(db), before);
    QCOMPARE(m_fixture->tokenMap(), tokensBefore);
    QCOMPARE(ClientTable::storedCloudPassword(m_localId), QStringLiteral("kept-anna"));
    QVERIFY(ClientTable::storedCloudPassword(cloudId()).isEmpty());
    // The model is checked as well as the tables: Anna must still be found under her old id with
    // her name and her 42, and no updateUserSignal may have been sent.
    QCOMPARE(users.userAt(users.Uuid2Idx(m_localId))->identity().firstName, QStringLiteral("Anna"));
    QCOMPARE(users.getName(m_localId), QStringLiteral("Anna Berg"));
    QCOMPARE(users.getMaxAchievement(m_localId), 42);
    QCOMPARE(updated.size(), 0);
    QCOMPARE(responder.unexpectedCount(), 0);
}

// The new id is chosen inside the model, so the test finds Anna again by her display name and
// reads the id from there. It must be a local id and differ from the one she had.
void TstUserIdChange::resetToLocalMovesBack()
{
    UserModel &users = m_doc->userModel();
    users.resetUserToLocalFromCloud(users.Uuid2User(m_localId));
    const int index = users.userIdxByFirstLast(QStringLiteral("Anna Berg"));
    const UserId fresh = users.userIdx2userId(index);
    QCOMPARE(int(fresh.kind()), int(UserId::LocalUser));
    QVERIFY(fresh != m_localId);
    for (const char *table : {"Session", "User", "Journal", "Assessment"})
        QVERIFY2(countAt(QLatin1String(table), m_localId) == 0, table);
    QCOMPARE(countAt(QStringLiteral("Session"), fresh), 2);
    QCOMPARE(ClientTable::getCloudToken(fresh, nullptr), kToken);
}

// RAISE(ABORT) takes back only the statement that fired the trigger and leaves an open transaction
// open. An unchanged snapshot therefore means that the earlier steps were rolled back explicitly.
void TstUserIdChange::journalMoveFailureUndoesEverything()
{
    UserModel &users = m_doc->userModel();
    QSqlDatabase &db = *m_doc->database();
    // The journal refuses the move: every step before it must be undone.
    QVERIFY(UsersFixture::exec(db, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Journal "
                                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    const QStringList before = snapshot(db);
    KyTest::MessageCapture capture;
    users.resetUserToLocalFromCloud(users.Uuid2User(m_localId));
    QCOMPARE(snapshot(db), before);
    // Anna sorts ahead of Bob, so index 0 means that she is still in her place under the old id.
    QCOMPARE(users.Uuid2Idx(m_localId), 0);
    QStringList lines;
    for (const KyTest::MessageCapture::Line &line : capture.lines()) {
        if (line.text.contains(QLatin1String("Journal change useruuid failed from ")))
            lines << line.text;
    }
    QCOMPARE(lines.size(), 1);
    // Old id, "to", new id, the driver's error, the statement, in this order.
    const QString &line = lines.first();
    // Each search starts at the previous match, which fixes the order of the parts. A missing part
    // gives -1, and the chain of comparisons below then fails; for example, without the driver's
    // text error is -1 and error > to is false.
    const int from = line.indexOf(m_localId.quotedString());
    const int to = line.indexOf(QLatin1String(" to \""), from);
    const int error = line.indexOf(QLatin1String("refused"), to);
    const int statement = line.indexOf(QLatin1String("update journal set useruuid"), error);
    QVERIFY2(from > 0 && to > from && error > to && statement > error, qPrintable(line));
    QCOMPARE(ClientTable::getCloudToken(m_localId, nullptr), kToken);

    // Without the refusal the same change goes through.
    QVERIFY(UsersFixture::exec(db, QStringLiteral("DROP TRIGGER refuse")));
    // Repeating the call shows that the failure left the model and the connection usable. The user
    // is looked up again rather than reusing a pointer from before the first attempt.
    users.resetUserToLocalFromCloud(users.Uuid2User(m_localId));
    QCOMPARE(users.Uuid2Idx(m_localId), -1);
    for (const char *table : {"Session", "User", "Journal", "Assessment"})
        QVERIFY2(countAt(QLatin1String(table), m_localId) == 0, table);
}

void TstUserIdChange::secretsStayOutOfFilesAndLogs()
{
    // Starts before the two changes, so the log lines of both the success and the failure are
    // collected.
    KyTest::MessageCapture capture;
    {
        // A re-key that succeeds and one that fails, with boxes answered.
        UserModel &users = m_doc->userModel();
        const UserClass *anna = users.Uuid2User(m_localId);
        UserClass::ConstMembers identity = anna->identity();
        identity.userId = cloudId();
        QVERIFY(users.updateUser(UserClass(identity, *anna), m_localId, true));

        // Anna holds the cloud id by now, so giving the same id to Bob has to fail, and the path
        // that reports an error is searched for secrets too.
        const UserClass *bob = users.userAt(users.userIdxByFirstLast(QStringLiteral("Bob Lind")));
        identity = bob->identity();
        identity.userId = cloudId();
        KyTest::DialogResponder responder;
        responder.answer(QMessageBox::Ok);
        QVERIFY(!users.updateUser(UserClass(identity, *bob), bob->userId(), true));
    }
    // The preferences are flushed and the document is closed first, so that the bytes read below
    // are what really ends up on disk. The fixture stays alive because it still supplies both
    // paths.
    m_fixture->prefs().sync();
    m_doc.reset();

    const QByteArray database = fileBytes(m_fixture->databasePath());
    const QByteArray settings = fileBytes(m_fixture->prefs().fileName());
    // Guards the loop below: an unreadable file would come back empty and pass each search.
    QVERIFY(!database.isEmpty());
    for (const QString &secret : {kToken, kLocalPassword}) {
        const QByteArray bytes = secret.toUtf8();
        QVERIFY2(!database.contains(bytes), qPrintable(secret));
        // Also looks for the hexadecimal form, which would give the secret away although the plain
        // text is absent.
        QVERIFY2(!database.contains(bytes.toHex()), qPrintable(secret));
        QVERIFY2(!settings.contains(bytes), qPrintable(secret));
        for (const KyTest::MessageCapture::Line &line : capture.lines())
            QVERIFY2(!line.text.contains(secret), qPrintable(line.text));
    }
    // Without captured lines the log search above would have proved nothing.
    QVERIFY(capture.lines().size() > 0);
    // The token is still there, in the credential store.
    QCOMPARE(ClientTable::getCloudToken(cloudId(), nullptr), kToken);
}

QTEST_MAIN(TstUserIdChange)
#include "tst_useridchange.moc"
