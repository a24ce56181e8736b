// The conversion of legacy layouts behind its dialog: fixture files written
// with the sqlite3 tool, the conversion run on its own thread, the new file
// and the untouched original checked with sqlite3.

#include "dialogresponder.h"
#include "documentcontroller.h"
#include "documenthost.h"
#include "legacyfixture.h"
#include "messagecapture.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "sessiontag.h"
#include "sqlitefile.h"
#include "testenvironment.h"
#include "upgradedatabase.h"
#include "upgradedatabasedialog.h"
#include "usersettings.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

using namespace LegacyFixture;

namespace {

// The application window's part while it lives: counts the requests to
// quit and lets the test look around at each.
class QuitCounter : public DocumentHost
{
public:
    // Registers itself as the application's host on construction, and the destructor registers
    // null again. It must therefore be built before the code that may ask to quit, and outlive it.
    explicit QuitCounter(std::function<void()> atQuit)
        : m_atQuit(std::move(atQuit))
    {
        DocumentHost::install(this);
    }
    ~QuitCounter() override { DocumentHost::install(nullptr); }
    // This and the next two overrides are neutral answers: the only thing the test watches through
    // this host is the request to quit.
    bool firstDocumentTasks() const override { return false; }
    void setFirstDocumentTasks(bool) override {}
    void do_Update() override {}
    // Runs inside the caller's request, so the callback sees threads, connections and files
    // exactly as they are at that moment, not as they are once the caller has returned.
    void quitApplication() override
    {
        ++quits;
        m_atQuit();
    }

    int quits = 0;

private:
    std::function<void()> m_atQuit;
};

// Passes every log line on but the thousand a run of clashes writes, which
// would use up what the test log shows.
QtMessageHandler shownLines = nullptr;
// Atomic because Qt calls a message handler on whichever thread writes the line, and the
// conversion logs from its own thread while the test reads the number on the GUI thread.
std::atomic<int> clashLines{0};

// Counts and swallows the two kinds of line a name clash produces and hands the rest to
// shownLines. A line counts once even if it holds both texts. It is installed before the
// MessageCapture of renamesEnd, so it sees what that capture passes on.
void hideClashes(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(QLatin1String("Create User record")) ||
        text.contains(QLatin1String("renaming the user"))) {
        ++clashLines;
        return;
    }
    // Null until renamesEnd has stored the handler it replaced, so a line that arrives before that
    // is dropped instead of being sent through a null pointer.
    if (shownLines)
        shownLines(type, context, text);
}

} // namespace

// Most tests follow one path: make() writes a legacy file into the scratch folder, convert() runs
// the dialog on it, and the sqlite3 tool reads the result from newFile(). Tests that must act
// during the run, such as the cancel and progress ones, build the Host, the DialogResponder and
// the dialog themselves. The *_data slots feed rows to the slot of the same name.
class TstUpgradeConversion : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() around every test function and every data row, so each row
    // starts with an empty folder and fresh preferences.
    void init();
    void cleanup();

    void ladder_data();
    void ladder();
    void refused_data();
    void refused();
    void raisedInPlace();
    void pathWithoutKydbIsRefused();
    void users_data();
    void users();
    void renamesEnd();
    void tags();
    void archiveNames();
    void journalEntries_data();
    void journalEntries();
    void sessionFields();
    void alignment_data();
    void alignment();
    void leftOutIsCountedAndShown();
    void oversizedSessionLeftOut_data();
    void oversizedSessionLeftOut();
    void progress();
    void dialogLayout();
    void settingsTakenBeforeTheRun();
    void cancel();
    void cancelSeenInEveryPhase_data();
    void cancelSeenInEveryPhase();
    void cancelQuitsOnceStopped();

private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
    bool make(const QString &path, int version, const QString &rows);
    // One user with `count` sessions, each starting 1000 s after the one before.
    static QString sessionRows(int count);
    // Runs the conversion dialog to its end; boxes are answered with Ok.
    int convert(const QString &path, int version, QStringList *boxes = nullptr);
    // The converted data lies beside the original, not in its place: after convert() the legacy
    // file is still at `path`, which is why tests can compare its hash.
    QString newFile(const QString &path) const { return UpgradeDatabase::convertedPath(path); }

    // Owns the folder in which a test's files are made. Resetting it in cleanup() ends its life,
    // so no path from file() may be used after that.
    std::unique_ptr<KyTest::ScratchDir> m_dir;
    std::unique_ptr<PreferencesModel> m_prefs;
};

void TstUpgradeConversion::init()
{
    m_dir = std::make_unique<KyTest::ScratchDir>();
    m_prefs = std::make_unique<PreferencesModel>();
    // Only a raw pointer is handed over; m_prefs keeps ownership. That makes the order in
    // cleanup() matter.
    UserSettings::install(m_prefs.get());
}

void TstUpgradeConversion::cleanup()
{
    // Uninstalled before the model is destroyed, so that the settings never point at a deleted
    // object.
    UserSettings::install(nullptr);
    m_prefs.reset();
    m_dir.reset();
}

// Tables and rows go into a single transaction, so that even a fixture of a thousand rows costs
// one commit instead of one per row. `rows` must be SQL written for the same layout as `version`;
// the result is false when the script fails.
bool TstUpgradeConversion::make(const QString &path, int version, const QString &rows)
{
    return sqlite3Script(path, QStringLiteral("BEGIN;\n") + layout(version) + rows +
                                   QStringLiteral("COMMIT;\n"));
}

// The session rows are written for layout 10, so the file must be made with version 10 too.
QString TstUpgradeConversion::sessionRows(int count)
{
    QString rows = insert(Client());
    for (int i = 0; i < count; ++i) {
        Row row;
        // The row is new in each turn, so the offset is counted from the default start: i = 3
        // gives 3000 s. With one row kept across the turns the offsets would add up to 0 + 1000 +
        // 2000 + 3000.
        row.start += i * 1000;
        rows += insert(row, 10);
    }
    return rows;
}

// Blocks in the dialog's own event loop until the run has ended, and returns the dialog's result
// code. The texts of the message boxes are appended to `boxes`, which is not cleared first.
int TstUpgradeConversion::convert(const QString &path, int version, QStringList *boxes)
{
    Host host(path);
    KyTest::DialogResponder responder;
    // The responder must not answer the conversion dialog itself, or it would interfere with the
    // run; it is there for the message boxes that appear on top.
    responder.leaveAlone(QStringLiteral("UpgradeDatabaseDialog"));
    // Four answers are more than the tests using this helper expect; they see no box or one. A
    // test that cares about the number checks the size of `boxes`.
    for (int i = 0; i < 4; ++i)
        responder.answer(QMessageBox::Ok);
    int result = 0;
    {
        // The inner block destroys the dialog while the host and the responder it worked with are
        // still alive, and before the seen boxes are read.
        UpgradeDatabaseDialog dialog(&host, version);
        result = dialog.exec();
    }
    if (boxes) {
        for (const auto &seen : responder.seen())
            *boxes << seen.text;
    }
    return result;
}

// Each row names the legacy version and what the same four users and one session must look like
// afterwards. In version 8 the stored sex is changed: Ann's 1 becomes 0 and Bob's 0 becomes 1,
// Cid's 1 stays, and Dan's 2 becomes 0. In the other versions the values 1, 0, 1, 2 come through
// as they were.
void TstUpgradeConversion::ladder_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("users");    // FirstName|Sex|DefaultChallengeLevel per line
    QTest::addColumn<QString>("sessions"); // ChallengeLevel per line
    // One for version 7 and below and zero above, which shows that a file enters the ladder at its
    // own version and skips the steps beneath it.
    QTest::addColumn<int>("added");        // "Added 3 columns" lines
    QTest::addColumn<int>("tagLines");     // "converting beta tags" lines

    QTest::newRow("10: no step") << 10 << "Ann|1|2\nBob|0|2\nCid|1|2\nDan|2|2"
                                 << "2" << 0 << 0;
    QTest::newRow("9: spectrum only") << 9 << "Ann|1|2\nBob|0|2\nCid|1|2\nDan|2|2"
                                      << "2" << 0 << 0;
    // Ann and Bob were updated after the threshold; Cid exactly at it.
    QTest::newRow("8: gender") << 8 << "Ann|0|2\nBob|1|2\nCid|1|2\nDan|0|2"
                               << "2" << 0 << 0;
    QTest::newRow("7: handheld columns") << 7 << "Ann|1|2\nBob|0|2\nCid|1|2\nDan|2|2"
                                         << "2" << 1 << 0;
    QTest::newRow("2: beats renamed") << 2 << "Ann|1|2\nBob|0|2\nCid|1|2\nDan|2|2"
                                      << "2" << 1 << 1;
    // From here down the levels go up by one, for the users' default and the session alike: the 2
    // that stays 2 in the rows above is a 3 here.
    QTest::newRow("1: levels raised") << 1 << "Ann|1|3\nBob|0|3\nCid|1|3\nDan|2|3"
                                      << "3" << 1 << 1;
    QTest::newRow("0: client rebuilt") << 0 << "Ann|1|3\nBob|0|3\nCid|1|3\nDan|2|3"
                                       << "3" << 1 << 1;
}

void TstUpgradeConversion::ladder()
{
    QFETCH(int, version);
    QFETCH(QString, users);
    QFETCH(QString, sessions);
    QFETCH(int, added);
    QFETCH(int, tagLines);

    const QString path = file(QStringLiteral("ladder.kydb"));
    QString rows;
    // The update times are chosen around the threshold of the version 8 step: 1304900001 is one
    // past it, 1304900000 exactly on it and 1200000000 well before. The sexes cover the values 0,
    // 1 and 2.
    const struct
    {
        const char *name;
        int sex;
        qint64 updated;
    } clients[] = {{"Ann", 1, 1304900001},
                   {"Bob", 0, 1304900001},
                   {"Cid", 1, 1304900000},
                   {"Dan", 2, 1200000000}};
    int id = 1;
    for (const auto &c : clients) {
        Client client;
        client.id = id++;
        client.firstName = QString::fromLatin1(c.name);
        client.email = client.firstName + QStringLiteral("@example.org");
        client.sex = c.sex;
        client.dateUpdated = c.updated;
        rows += insert(client);
    }
    Row row;
    // The session is written for the version under test, because the columns of its table differ
    // between layouts.
    rows += insert(row, version);
    QVERIFY(make(path, version, rows));
    // Taken before the run and compared after it: the conversion may read the original but must
    // not change a byte, even when the ladder has to raise the layout first.
    const QByteArray before = KyTest::sha256(path);

    KyTest::MessageCapture log;
    QCOMPARE(convert(path, version), UpgradeDatabaseDialog::kConverted);
    QCOMPARE(KyTest::sha256(path), before);
    // The ladder's intermediate file must be gone after success, so that only the original and the
    // new file remain.
    QVERIFY(!QFileInfo::exists(UpgradeDatabase::workingPath(path)));
    const QString converted = newFile(path);
    // Version 32 with revision 8 is the end state from every starting version; raisedInPlace()
    // expects the same pair.
    QCOMPARE(KyTest::sqlite3(converted, QStringLiteral("select Version from VersionTable")),
             QStringLiteral("32"));
    QCOMPARE(KyTest::sqlite3(converted, QStringLiteral("select Revision from RevisionTable")),
             QStringLiteral("8"));
    QCOMPARE(KyTest::sqlite3(converted, QStringLiteral("select FirstName, Sex, "
                                                       "DefaultChallengeLevel from User order "
                                                       "by ClientRecID")),
             users);
    QCOMPARE(KyTest::sqlite3(converted, QStringLiteral("select ChallengeLevel from Session")),
             sessions);
    // No user may carry a password into the new file, so the column has to be NULL and not merely
    // empty.
    QCOMPARE(KyTest::sqlite3(converted, QStringLiteral("select count(*) from User where "
                                                       "Password is not null")),
             QStringLiteral("0"));
    QCOMPARE(KyTest::sqlite3(converted, QStringLiteral("PRAGMA integrity_check")),
             QStringLiteral("ok"));
    // The data alone can't tell whether a step ran once, twice or needlessly, so the steps are
    // also counted by their log lines.
    QCOMPARE(log.count(QStringLiteral("Added 3 columns to PrimaryTable")), added);
    QCOMPARE(log.count(QStringLiteral("converting beta tags")), tagLines);
}

// 3 and 5 lie between versions that other tests convert (2 and 6), and 40 lies above the 32 of a
// finished file. Each is turned down with its own log line.
void TstUpgradeConversion::refused_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("line");
    QTest::newRow("3") << 3 << "Invalid Database Version 3, exiting";
    QTest::newRow("5") << 5 << "Unsupported database version 5 exiting.";
    QTest::newRow("40") << 40 << "Must upgrade to use this data";
}

// A refusal must be told once in the log and once in a box, leave the original as it was and
// create no new file.
void TstUpgradeConversion::refused()
{
    QFETCH(int, version);
    QFETCH(QString, line);
    const QString path = file(QStringLiteral("refused.kydb"));
    QVERIFY(make(path, version, insert(Client()) + insert(Row(), version)));
    const QByteArray before = KyTest::sha256(path);
    KyTest::MessageCapture log;
    QStringList boxes;
    QCOMPARE(convert(path, version, &boxes), UpgradeDatabaseDialog::kNotConverted);
    QCOMPARE(log.count(line), 1);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(QStringLiteral("could not be converted")),
             qPrintable(boxes.first()));
    QCOMPARE(KyTest::sha256(path), before);
    QVERIFY(!QFileInfo::exists(newFile(path)));
}

// A version 20 file takes another route than the legacy layouts: it is raised to version 32 inside
// the same file. So the result is read from `path`, and neither a converted file nor an archive
// may appear.
void TstUpgradeConversion::raisedInPlace()
{
    const QString path = file(QStringLiteral("twenty.kydb"));
    QVERIFY(make(path, 20,
                 QStringLiteral("CREATE TABLE RevisionTable (Revision INTEGER);\n"
                                "INSERT INTO RevisionTable VALUES (3);\n")));
    QCOMPARE(convert(path, 20), UpgradeDatabaseDialog::kConverted);
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select Version from VersionTable")),
             QStringLiteral("32"));
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select Revision from RevisionTable")),
             QStringLiteral("8"));
    QVERIFY(!QFileInfo::exists(newFile(path)));
    QVERIFY(!QFileInfo::exists(UpgradeDatabase::archivePath(path)));
}

// The version and rows would convert under a .kydb name, as other tests show; the ending alone
// causes the refusal.
void TstUpgradeConversion::pathWithoutKydbIsRefused()
{
    const QString path = file(QStringLiteral("legacy.db"));
    QVERIFY(make(path, 10, insert(Client()) + insert(Row(), 10)));
    const QByteArray before = KyTest::sha256(path);
    QStringList boxes;
    QCOMPARE(convert(path, 10, &boxes), UpgradeDatabaseDialog::kNotConverted);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(KyTest::sha256(path), before);
    // Listing the folder also reveals a leftover under a name that the checks for known paths
    // would miss.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("legacy.db")});
}

void TstUpgradeConversion::users_data()
{
    QTest::addColumn<int>("version");
    // FirstName|LastName|Email|DOB per line, legacy and converted.
    QTest::addColumn<QString>("clients");
    // The birth dates 19700101 and 20000101 come out as 0, while 19700102, a day later than the
    // first, is kept. Renamed users keep their own spelling and take the first free number,
    // ignoring case: eve clashes with Eve, eve-1 with EVE-1, and eve-2 is free.
    QTest::addColumn<QString>("converted");

    // Names that differ in case only, with one e-mail: numbered in turn.
    QTest::newRow("10: names clash without case")
        << 10
        << "Eve|Moss|eve@example.org|19700101\nEVE|moss|eve@example.org|20000101\n"
           "eve|MOSS|eve@example.org|19700102"
        << "Eve|Moss|eve@example.org|0\nEVE-1|moss|eve@example.org|0\n"
           "eve-2|MOSS|eve@example.org|19700102";
    // The oldest layout is unique by e-mail alone: the same names twice, and
    // once more in other case, each with its own e-mail, all come across.
    QTest::newRow("0: the client copy keeps every row")
        << 0
        << "Eve|Moss|eve1@example.org|19800101\nEve|Moss|eve2@example.org|19800102\n"
           "EVE|moss|eve3@example.org|19800103"
        << "Eve|Moss|eve1@example.org|19800101\nEve|Moss|eve2@example.org|19800102\n"
           "EVE|moss|eve3@example.org|19800103";
}

// Adds one more user to those of the data row, whose settings are cut off in the middle. That user
// must still be converted, and the damage reported in a box.
void TstUpgradeConversion::users()
{
    QFETCH(int, version);
    QFETCH(QString, clients);
    QFETCH(QString, converted);
    const QString path = file(QStringLiteral("users.kydb"));
    QString rows;
    // Counts up with each user, so after the loop it is the id of the extra user and also the
    // total: three lines leave id = 4, and four users are expected below.
    int id = 1;
    for (const QString &line : clients.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('|'));
        Client client;
        client.id = id++;
        client.firstName = fields.at(0);
        client.lastName = fields.at(1);
        client.email = fields.at(2);
        client.dob = fields.at(3).toInt();
        rows += insert(client);
    }
    Client unreadable;
    unreadable.id = id;
    unreadable.firstName = QStringLiteral("Fay");
    unreadable.email = QStringLiteral("fay@example.org");
    // Two opened elements that are never closed, so the text can't be read as XML.
    unreadable.settings = QStringLiteral("<Settings><User>");
    rows += insert(unreadable);
    QVERIFY(make(path, version, rows));
    // Makes sure the legacy file really holds every user, so that a row missing later was lost by
    // the conversion and not by the fixture.
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select count(*) from Client")),
             QString::number(id));
    QStringList boxes;
    QCOMPARE(convert(path, version, &boxes), UpgradeDatabaseDialog::kConverted);
    QCOMPARE(KyTest::sqlite3(newFile(path), QStringLiteral("select FirstName, LastName, Email, "
                                                           "DOB from User order by ClientRecID")),
             converted + QStringLiteral("\nFay|Lee|fay@example.org|19800101"));
    // A UUID written without braces has 36 characters: 32 hexadecimal digits and 4 hyphens. The
    // user with the damaged settings has to pass this check too.
    QCOMPARE(KyTest::sqlite3(newFile(path), QStringLiteral("select count(*) from User where "
                                                           "length(UserUuid) = 36 and Settings "
                                                           "like '%<%'")),
             QString::number(id));
    // The unreadable settings are told from the GUI thread, once.
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(QStringLiteral("Fay")), qPrintable(boxes.first()));
}

void TstUpgradeConversion::renamesEnd()
{
    // Eve, Eve-1 … Eve-1000 are taken when EVE comes: every name the
    // conversion tries for it clashes, and it gives the user up.
    const QString path = file(QStringLiteral("renames.kydb"));
    // With Eve itself, 1001 names are taken. The last user, EVE, gets id 1002 and is the one that
    // can't be placed.
    constexpr int kTaken = 1000;
    QString rows;
    Client client;
    client.firstName = QStringLiteral("Eve");
    rows += insert(client);
    for (int n = 1; n <= kTaken; ++n) {
        // Eve-1 gets id 2 and Eve-1000 id 1001, so the number in a name is always the id less one.
        // The query at the end relies on this.
        client.id = n + 1;
        client.firstName = QStringLiteral("Eve-%1").arg(n);
        rows += insert(client);
    }
    client.id = kTaken + 2;
    client.firstName = QStringLiteral("EVE");
    rows += insert(client);
    QVERIFY(make(path, 10, rows));
    QStringList boxes;
    int result = 0;
    int notConverted = 0;
    int tally = 0;
    // The counter is a global, so it is set back before the run.
    clashLines = 0;
    // Installed before the capture in the block below. The capture then sits on top and sees every
    // line, and this handler removes the clashes only from what is shown.
    shownLines = qInstallMessageHandler(hideClashes);
    {
        // The capture ends with this block, hence the counts copied into outer variables. It has
        // to go before the old handler is put back, since stacked handlers must come off in
        // reverse order.
        KyTest::MessageCapture log;
        result = convert(path, 10, &boxes);
        notConverted = log.count(QStringLiteral("Legacy user not converted"));
        tally = log.count(QStringLiteral("Legacy users not converted: 1"));
    }
    // Restored before the first check, because a failing QCOMPARE leaves the function at once and
    // would leave the filter installed for the tests that follow.
    qInstallMessageHandler(shownLines);
    // Giving up one user does not fail the conversion; the others are kept and the loss is
    // reported.
    QCOMPARE(result, UpgradeDatabaseDialog::kConverted);
    // Two kinds of line are counted, so this is a lower bound for the log lines and not the number
    // of names tried.
    QVERIFY(clashLines > kTaken);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(QStringLiteral("1 user(s) could not be converted")),
             qPrintable(boxes.first()));
    QCOMPARE(notConverted, 1);
    QCOMPARE(tally, 1);
    // The sum counts the names that equal 'Eve-' plus id less one. Eve, with id 1, is compared
    // with 'Eve-0' and does not match, so the row reads 1001|1001|1000. This shows that the users
    // already there were not renamed and that EVE is absent.
    QCOMPARE(KyTest::sqlite3(newFile(path), QStringLiteral("select count(*), max(ClientRecID), "
                                                           "sum(FirstName = 'Eve-' || "
                                                           "(ClientRecID - 1)) from User")),
             QStringLiteral("%1|%1|%2").arg(kTaken + 1).arg(kTaken));
}

// The tags are inserted out of order, by session and by time, and must come back with their own
// session and sorted by time. Legacy times are in milliseconds and converted ones in seconds: 500
// becomes 0.5 and 2000 becomes 2.0.
void TstUpgradeConversion::tags()
{
    const QString path = file(QStringLiteral("tags.kydb"));
    QString rows = insert(Client());
    for (int id : {5, 7}) {
        Row row;
        row.id = id;
        // Gives each session a start that can be worked out from its legacy id, 5000 s and 7000 s
        // after the default. tagsOf() uses this to find the session in the new file.
        row.start += id * 1000;
        rows += insert(row, 6);
    }
    rows += QStringLiteral("INSERT INTO TagsTable VALUES (7, 500, 'seven', 'n7');\n"
                           "INSERT INTO TagsTable VALUES (5, 2000, 'five b', 'n5b');\n"
                           "INSERT INTO TagsTable VALUES (5, 1000, 'five a', 'n5a');\n");
    QVERIFY(make(path, 6, rows));
    QCOMPARE(convert(path, 6), UpgradeDatabaseDialog::kConverted);
    auto tagsOf = [&](int id) {
        return SessionTag::convertFromString(KyTest::sqlite3(
            newFile(path), QStringLiteral("select Tags from Session where IBIStartTime = %1")
                               .arg(Row().start + id * 1000)));
    };
    const QList<SessionTag> five = tagsOf(5);
    const QList<SessionTag> seven = tagsOf(7);
    QCOMPARE(five.size(), 2);
    QCOMPARE(five.at(0).time, 1.0);
    QCOMPARE(five.at(0).title, QStringLiteral("five a"));
    QCOMPARE(five.at(1).time, 2.0);
    QCOMPARE(five.at(1).note, QStringLiteral("n5b"));
    QCOMPARE(seven.size(), 1);
    QCOMPARE(seven.at(0).time, 0.5);
    QCOMPARE(seven.at(0).title, QStringLiteral("seven"));
}

// When X.Archive is already there, it is moved to the next free number. X.Archive1 is taken as
// well, so it goes to X.Archive2, and the file that was X.Archive1 must not be overwritten.
void TstUpgradeConversion::archiveNames()
{
    const QString path = file(QStringLiteral("X.kydb"));
    QVERIFY(make(path, 10, insert(Client())));
    for (const char *name : {"X.Archive", "X.Archive1"}) {
        QFile taken(file(QString::fromLatin1(name)));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        // Each file holds its own name as content, so that after the run one can tell which file
        // ended up where.
        taken.write(name);
    }
    QCOMPARE(convert(path, 10), UpgradeDatabaseDialog::kConverted);
    QVERIFY(!QFileInfo::exists(file(QStringLiteral("X.Archive"))));
    QFile first(file(QStringLiteral("X.Archive1")));
    QFile moved(file(QStringLiteral("X.Archive2")));
    QVERIFY(first.open(QIODevice::ReadOnly) && moved.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), QByteArray("X.Archive1"));
    QCOMPARE(moved.readAll(), QByteArray("X.Archive"));
}

// A title and a comment are joined with a line break. An import marker as the only text is no
// entry of the user's, so none is made; with a title or further words beside it, the whole text is
// kept.
void TstUpgradeConversion::journalEntries_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("entry"); // null: none
    // The device code follows the comment: one that begins with the handheld marker gives 7, the
    // other rows give 3.
    QTest::addColumn<int>("device");

    QTest::newRow("title alone") << "Calm"
                                 << ""
                                 << "Calm" << 3;
    QTest::newRow("title and comment") << "Calm"
                                       << "slow"
                                       << "Calm\nslow" << 3;
    QTest::newRow("comment alone") << ""
                                   << "slow"
                                   << "slow" << 3;
    QTest::newRow("PC marker alone") << ""
                                     << "Imported from PC.  " << QString() << 3;
    QTest::newRow("PC marker with title") << "Calm"
                                          << "Imported from PC.  "
                                          << "Calm\nImported from PC.  " << 3;
    QTest::newRow("handheld marker alone") << ""
                                           << "from Kyrona2" << QString() << 7;
    // More words after the marker make it an entry, yet the device is still recognised from its
    // beginning.
    QTest::newRow("handheld marker and more") << ""
                                              << "from Kyrona2 at work"
                                              << "from Kyrona2 at work" << 7;
}

void TstUpgradeConversion::journalEntries()
{
    QFETCH(QString, title);
    QFETCH(QString, comment);
    QFETCH(QString, entry);
    QFETCH(int, device);
    const QString path = file(QStringLiteral("journal.kydb"));
    Row row;
    row.title = title;
    row.comment = comment;
    QVERIFY(make(path, 10, insert(Client()) + insert(row, 10)));
    QCOMPARE(convert(path, 10), UpgradeDatabaseDialog::kConverted);
    const QString converted = newFile(path);
    QCOMPARE(KyTest::sqlite3(converted, QStringLiteral("select DeviceTypeCode from Session")),
             QString::number(device));
    // Asks for null and not for empty, as the data rows use a null string to say that no entry is
    // expected.
    if (entry.isNull()) {
        QCOMPARE(KyTest::sqlite3(converted, QStringLiteral("select count(*) from Journal")),
                 QStringLiteral("0"));
        return;
    }
    QCOMPARE(KyTest::sqlite3(converted, QStringLiteral("select Content from Journal")), entry);
    // Checks the links of the one entry: it belongs to the session and to that session's user,
    // carries the session's start as its date and has the mood 'NoMood'.
    QCOMPARE(KyTest::sqlite3(converted,
                             QStringLiteral("select count(*) from Journal j join Session s on "
                                            "j.SessionUuid = s.SessionUuid and j.UserUuid = "
                                            "s.UserUuid and j.DateCreated = s.IBIStartTime and "
                                            "j.Mood = 'NoMood'")),
             QStringLiteral("1"));
}

// Six sessions in one file, each with a different edge case, told apart by starts 10000 s apart.
// The first query lists them in that order, so its six lines match the rows in the order they are
// built here.
void TstUpgradeConversion::sessionFields()
{
    const QString path = file(QStringLiteral("fields.kydb"));
    QString rows = insert(Client());
    Row late;
    // A creation date up to 1000 s after the start is kept; one later than that is replaced by the
    // start. So 1001 gives a difference of 0, and the 1000 of the next session stays 1000.
    late.createdAfterStart = 1001;
    rows += insert(late, 10);
    Row close;
    close.start += 10000;
    close.createdAfterStart = 1000;
    rows += insert(close, 10);
    // Five seconds with a single level: the session is still stored, but with ValidStatus -1.
    Row oneZone;
    oneZone.start += 20000;
    oneZone.seconds = 5;
    oneZone.zones = {1};
    oneZone.accumulated = {1};
    oneZone.ratios = {150};
    rows += insert(oneZone, 10);
    Row ratios;
    ratios.start += 30000;
    // Ratios are stored as hundredths and converted to floats: 150 becomes 1.5. Both -100 and the
    // far too large 2000000000 become -1.0. The last query checks these as raw little-endian
    // bytes, where -1.0 is 000080BF and 1.5 is 0000C03F.
    ratios.ratios = QList<qint64>{-100, 150, 2000000000} + repeated(150, 57);
    // 9 bytes: two elements, the last byte ignored.
    ratios.zonesBlob = QStringLiteral("X'010000000100000001'");
    ratios.seconds = 10;
    // The list is emptied because the hand-written blob above supplies the levels of this session.
    ratios.zones.clear();
    rows += insert(ratios, 10);
    // 20 s of beats: too short for a mean rate; the rate of the row before
    // must not stay behind.
    Row shortRow;
    shortRow.start += 40000;
    shortRow.seconds = 20;
    // Forty samples at two a second make the 20 s, with four levels at one per 5 s to match. The
    // expected rate is 0, although the samples are the same 1000 for which longer sessions give
    // 60.
    shortRow.beats = repeated(1000, 40);
    shortRow.zones = repeated(1, 4);
    shortRow.accumulated = repeated(5, 4);
    shortRow.ratios = repeated(150, 4);
    rows += insert(shortRow, 10);
    // No core version: the shares come from the ratios, none of which
    // counts.
    Row noLevels;
    noLevels.start += 50000;
    noLevels.core = QStringLiteral("0");
    noLevels.zones.clear();
    noLevels.accumulated.clear();
    // All sixty ratios are the -100 that stands for no value, so the shares are worked out from
    // nothing.
    noLevels.ratios = repeated(-100, 60);
    rows += insert(noLevels, 10);
    QVERIFY(make(path, 10, rows));
    QCOMPARE(convert(path, 10), UpgradeDatabaseDialog::kConverted);
    QCOMPARE(KyTest::sqlite3(newFile(path),
                             QStringLiteral("select DateCreated - IBIStartTime, ValidStatus, "
                                            "ifnull(length(ZoneScore), 0), "
                                            "AvgHRWithoutArtifacts from "
                                            "Session order by IBIStartTime")),
             QStringLiteral("0|1|60|60\n1000|1|60|60\n0|-1|1|60\n0|1|2|60\n0|-1|4|0\n0|-1|0|60"));
    // Reads the session without usable ratios, 50000 s after the default start. A division by a
    // count of zero would leave NULL or an infinite value here; quote() would show NULL, and
    // typeof() with the bound on abs() rules out both for the average.
    QCOMPARE(KyTest::sqlite3(newFile(path),
                             QStringLiteral("select quote(PctMedium), quote(PctHigh), "
                                            "typeof(AvgCoherence), abs(AvgCoherence) < 1e300 "
                                            "from Session where IBIStartTime = 1400050000")),
             QStringLiteral("0.0|0.0|real|1"));
    // The first three ratios stored as raw floats: -1.0, 1.5, -1.0.
    QCOMPARE(KyTest::sqlite3(newFile(path),
                             QStringLiteral("select hex(substr(EntrainmentParameter, 1, 12)) from "
                                            "Session where IBIStartTime = 1400030000")),
             QStringLiteral("000080BF0000C03F000080BF"));
}

// Levels normally come one per 5 s, so 100 s should have 20; one or two too many are cut off. A
// session with about one level per second is rebuilt instead: of 435 levels, 5 unset and 3
// repeated ones go, which leaves 427.
void TstUpgradeConversion::alignment_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("leadingUnset");
    QTest::addColumn<int>("kept");
    // Seconds from the start of the beats to the start of the levels after conversion. The legacy
    // row has 7 in each case, so a 7 means that the series was left as it was.
    QTest::addColumn<int>("zoneStartOffset");

    QTest::newRow("100 s, 22 levels: 2 trimmed") << 100 << 22 << 0 << 20 << 0;
    QTest::newRow("100 s, 21 levels: 1 trimmed") << 100 << 21 << 0 << 20 << 0;
    QTest::newRow("100 s, 20 levels: kept") << 100 << 20 << 0 << 20 << 7;
    // One level per second: rebuilt; the five unset ones go, and the three
    // repeats of the tenth ratio within 7 entries of it.
    QTest::newRow("432 s, 435 levels: rebuilt") << 432 << 435 << 5 << 427 << 4;
}

void TstUpgradeConversion::alignment()
{
    QFETCH(int, seconds);
    QFETCH(int, levels);
    QFETCH(int, leadingUnset);
    QFETCH(int, kept);
    QFETCH(int, zoneStartOffset);
    const QString path = file(QStringLiteral("align.kydb"));
    Row row;
    row.seconds = seconds;
    row.zoneStart = row.start + 7;
    // Unset levels are -1 and stand at the front; their number is zero in all but the last data
    // row.
    row.zones = repeated(-1, leadingUnset) + repeated(1, levels - leadingUnset);
    row.accumulated = repeated(3, levels);
    row.ratios.clear();
    for (int i = 0; i < levels; ++i)
        row.ratios << 100 + i;
    // The ratios begin as 100, 101, 102 and so on, all different, so the entries 10 to 12 that
    // copy entry 9 (109) are the only repeats. The shorter series keep theirs: repeats count only
    // when a series is rebuilt.
    for (int i = 10; i < 13 && i < levels; ++i)
        row.ratios[i] = row.ratios.at(9);
    QVERIFY(make(path, 10, insert(Client()) + insert(row, 10)));
    QCOMPARE(convert(path, 10), UpgradeDatabaseDialog::kConverted);
    // The three series store 1, 2 and 4 bytes per element, so the divisions turn lengths into
    // element counts. All three must agree, or levels and ratios would no longer belong to the
    // same moments.
    QCOMPARE(KyTest::sqlite3(newFile(path),
                             QStringLiteral("select length(ZoneScore), length(AccumZoneScore) / "
                                            "2, length(EntrainmentParameter) / 4, "
                                            "ZoneEPStartTime - IBIStartTime from Session")),
             QStringLiteral("%1|%1|%1|%2").arg(kept).arg(zoneStartOffset));
}

// Of four sessions only the last can be stored: one has no user, one has no beats and one has only
// artifacts. The run still succeeds, and both reasons are told in a single box with their own
// counts.
void TstUpgradeConversion::leftOutIsCountedAndShown()
{
    const QString path = file(QStringLiteral("leftout.kydb"));
    QString rows = insert(Client());
    Row orphan;
    // The file has just one client, so no user exists for this session. The journal checked below
    // has no entry for it either.
    orphan.client = 99;
    rows += insert(orphan, 10);
    Row empty;
    empty.start += 5000;
    empty.title = QStringLiteral("no beats");
    empty.comment = QStringLiteral("sensor fell off");
    empty.beats.clear();
    rows += insert(empty, 10);
    Row artifacts;
    artifacts.start += 7000;
    artifacts.title = QStringLiteral("noisy");
    artifacts.comment = QStringLiteral("every beat an artifact");
    // As many samples as in a minute at two a second, so the session is refused for its values and
    // not for being short.
    artifacts.beats = repeated(2500, 120);
    rows += insert(artifacts, 10);
    Row good;
    good.start += 10000;
    good.title = QStringLiteral("kept");
    rows += insert(good, 10);
    QVERIFY(make(path, 10, rows));
    QStringList boxes;
    KyTest::MessageCapture log;
    QCOMPARE(convert(path, 10, &boxes), UpgradeDatabaseDialog::kConverted);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(QStringLiteral("1 session(s) belonged to no converted user")),
             qPrintable(boxes.first()));
    QVERIFY2(boxes.first().contains(QStringLiteral("2 session(s) held no usable beats")),
             qPrintable(boxes.first()));
    QCOMPARE(log.count(QStringLiteral("Legacy sessions without a converted user:")), 1);
    QCOMPARE(KyTest::sqlite3(newFile(path), QStringLiteral("select count(*) from Session")),
             QStringLiteral("1"));
    // The refused sessions leave their users' texts behind, linked to no
    // session; the stored one keeps its link.
    QCOMPARE(KyTest::sqlite3(newFile(path),
                             QStringLiteral("select j.Content, j.SessionUuid is null, "
                                            "j.UserUuid = u.UserUuid, j.DateCreated from "
                                            "Journal j join User u order by j.DateCreated")),
             QStringLiteral("no beats\nsensor fell off|1|1|%1\n"
                            "noisy\nevery beat an artifact|1|1|%2\n"
                            "kept|0|1|%3")
                 .arg(empty.start)
                 .arg(artifacts.start)
                 .arg(good.start));
    // Only the stored session's entry may be linked; a link from a refused session would point at
    // nothing.
    QCOMPARE(KyTest::sqlite3(newFile(path),
                             QStringLiteral("select count(*) from Journal j join Session s on "
                                            "j.SessionUuid = s.SessionUuid")),
             QStringLiteral("1"));
}

void TstUpgradeConversion::oversizedSessionLeftOut_data()
{
    QTest::addColumn<QString>("column");
    // The bound is 2 * 4 * 43200 + 65536 = 411136 bytes, where 43200 is the number of seconds in
    // twelve hours. 411136 bytes are still accepted and 411137 are not.
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("leftOut");
    // A legacy series holds 4 bytes an element: twelve hours of one at its
    // most per second, with 64 KiB to spare.
    QTest::newRow("levels past the bound") << "ZoneScore" << 2 * 4 * 43200 + 65536 + 1 << true;
    QTest::newRow("levels at the bound") << "ZoneScore" << 2 * 4 * 43200 + 65536 << false;
    // The same bound holds for another column, and the message must name the column concerned.
    QTest::newRow("marks past the bound") << "ArtifactFlag" << 2 * 4 * 43200 + 65536 + 1 << true;
}

void TstUpgradeConversion::oversizedSessionLeftOut()
{
    QFETCH(QString, column);
    QFETCH(int, bytes);
    QFETCH(bool, leftOut);
    const QString path = file(QStringLiteral("oversized.kydb"));
    QString rows = insert(Client());
    Row large;
    large.id = 7;
    rows += insert(large, 10);
    // The blob is made by SQLite itself, which spares the script several hundred thousand
    // hexadecimal digits. The row is found by the id set just above.
    rows += QStringLiteral("UPDATE PrimaryData SET %1 = zeroblob(%2) WHERE TestRecID = 7;\n")
                .arg(column)
                .arg(bytes);
    Row kept;
    kept.id = 8;
    kept.start += 10000;
    rows += insert(kept, 10);
    QVERIFY(make(path, 10, rows));
    QStringList boxes;
    QCOMPARE(convert(path, 10, &boxes), UpgradeDatabaseDialog::kConverted);
    const QString shown = boxes.join(QLatin1Char('\n'));
    const QString named = QStringLiteral("(#7) was left out: its %1 hold more").arg(column);
    // Compared with leftOut, so the message must be there for a session past the bound and must be
    // missing for one exactly at it.
    QVERIFY2(shown.contains(named) == leftOut, qPrintable(shown));
    QVERIFY2(!shown.contains(QStringLiteral("(#8)")), qPrintable(shown));
    // The session beside it is converted either way.
    QCOMPARE(
        KyTest::sqlite3(
            newFile(path),
            QStringLiteral("select count(*) from Session where IBIStartTime = %1").arg(kept.start)),
        QStringLiteral("1"));
    // Looked up by start time, like the session beside it, since the two starts are 10000 s apart.
    QCOMPARE(KyTest::sqlite3(newFile(path),
                             QStringLiteral("select count(*) from Session where IBIStartTime = %1")
                                 .arg(large.start)),
             QString::number(leftOut ? 0 : 1));
}

// Records each value the run reports. The values fit n * 100 / 200 rounded down, passed on only
// when odd: sessions 2 and 3 give 1, 4 and 5 give an unreported 2, 6 and 7 give 3. Fifty odd
// numbers, twice each, make the 100 values expected.
void TstUpgradeConversion::progress()
{
    const QString path = file(QStringLiteral("progress.kydb"));
    QString rows = insert(Client());
    Row row;
    row.beats.clear(); // refused by the store: only the progress counts here
    row.zones = {1, 1};
    row.accumulated = {1, 1};
    row.ratios = {150, 150};
    for (int i = 0; i < 200; ++i)
        rows += insert(row, 10);
    QVERIFY(make(path, 10, rows));

    Host host(path);
    KyTest::DialogResponder responder;
    responder.leaveAlone(QStringLiteral("UpgradeDatabaseDialog"));
    responder.answer(QMessageBox::Ok);
    // The slot below runs on the conversion's thread while the list is read on the GUI thread, so
    // both sides take this lock.
    QMutex mutex;
    QList<int> values;
    UpgradeDatabaseDialog dialog(&host, 10);
    // The number of sessions is known once the dialog is built, before the run begins.
    QCOMPARE(dialog.thread()->total(), 200);
    // A direct connection records each value in the thread that emits it, at the moment it is
    // emitted. A queued one would depend on the dialog's event loop, and values still waiting when
    // it ends would be missed.
    connect(
        dialog.thread(), &UpgradeDatabase::newPB, this,
        [&](int value) {
            QMutexLocker lock(&mutex);
            values << value;
        },
        Qt::DirectConnection);
    QCOMPARE(dialog.exec(), UpgradeDatabaseDialog::kConverted);
    QMutexLocker lock(&mutex);
    QCOMPARE(values.mid(0, 4), (QList<int>{1, 1, 3, 3}));
    QCOMPARE(values.size(), 100);
    QCOMPARE(values.last(), 99);
    for (int value : values)
        QVERIFY2(value % 2 == 1, qPrintable(QString::number(value)));
    QCOMPARE(dialog.progressBar()->maximum(), 100);
}

void TstUpgradeConversion::dialogLayout()
{
    const QString path = file(QStringLiteral("shown.kydb"));
    QVERIFY(make(path, 10, insert(Client())));
    Host host(path);
    UpgradeDatabaseDialog dialog(&host, 10);
    QCOMPARE(dialog.size(), QSize(300, 140));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Kyrona"));
    QCOMPARE(dialog.progressBar()->geometry(), QRect(100, 60, 160, 20));
    QCOMPARE(dialog.button()->text(), QStringLiteral("Press to Cancel"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
    // In Qt a progress bar with minimum and maximum 0 shows a busy indicator. The dialog starts
    // that way, and a progress of 0 leaves it so; the first real value sets the range to 100.
    QCOMPARE(dialog.progressBar()->maximum(), 0);
    dialog.setPB(0);
    QCOMPARE(dialog.progressBar()->maximum(), 0);
    dialog.show();
    // Escape neither closes nor ends the run.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    dialog.setPB(40);
    QCOMPARE(dialog.progressBar()->maximum(), 100);
    QCOMPARE(dialog.progressBar()->value(), 40);

    const QImage image = dialog.grab().toImage();
    // The folder may not exist yet, and QImage::save() does not create it. The macro has to be a
    // string literal, as the next line joins the file name to it at compile time.
    QVERIFY(QDir().mkpath(QStringLiteral(KY_SCREENSHOT_DIR)));
    QVERIFY(image.save(QStringLiteral(KY_SCREENSHOT_DIR "/upgrade-dialog.png")));
    // The bar is filled at a fifth of its width and empty near its end.
    const QRect bar = dialog.progressBar()->geometry();
    // With the bar at x = 100 and 160 wide, this samples x = 132, inside the 40 percent that are
    // filled; the next line samples x = 251, well past them. Only a difference is asked for, so
    // the test does not depend on a style's colours.
    const QColor filled = image.pixelColor(bar.x() + bar.width() / 5, bar.center().y());
    const QColor empty = image.pixelColor(bar.right() - 8, bar.center().y());
    QVERIFY2(filled != empty, qPrintable(filled.name() + empty.name()));
    // Destroying a QThread that still runs ends the program, so the test waits for it before the
    // dialog goes out of scope.
    QVERIFY(!dialog.thread()->isRunning() || dialog.thread()->wait(30000));
}

void TstUpgradeConversion::settingsTakenBeforeTheRun()
{
    // Many users, so that the run is still converting them while the
    // window changes the setting the users' settings text depends on.
    const QString path = file(QStringLiteral("settings.kydb"));
    QString rows;
    // Names and addresses are all different, so no user is renamed and exactly 300 can be counted
    // at the end.
    for (int id = 1; id <= 300; ++id) {
        Client client;
        client.id = id;
        client.firstName = QStringLiteral("User%1").arg(id);
        client.email = QStringLiteral("user%1@example.org").arg(id);
        rows += insert(client);
    }
    QVERIFY(make(path, 10, rows + insert(Row(), 10)));
    // Set before the dialog is built. This is the value that all converted users must show.
    m_prefs->set(PrefStrings::ALWAYS_PROMPT_NUBETA, true);
    Host host(path);
    KyTest::DialogResponder responder;
    responder.leaveAlone(QStringLiteral("UpgradeDatabaseDialog"));
    responder.answer(QMessageBox::Ok);
    {
        UpgradeDatabaseDialog dialog(&host, 10);
        // The window keeps writing the setting while the run goes.
        QTimer writer;
        bool flag = false;
        connect(&writer, &QTimer::timeout, this, [&]() {
            flag = !flag;
            m_prefs->set(PrefStrings::ALWAYS_PROMPT_NUBETA, flag);
        });
        // Falls between building the dialog and running it. A conversion that read the setting
        // only at its start would find false here, so the expected 300 need the value to be taken
        // with the dialog's construction.
        m_prefs->set(PrefStrings::ALWAYS_PROMPT_NUBETA, false);
        // A timer with interval 0 fires whenever the event loop has nothing else to do, so the
        // setting keeps flipping throughout exec().
        writer.start(0);
        QCOMPARE(dialog.exec(), UpgradeDatabaseDialog::kConverted);
        writer.stop();
    }
    // Every user has the setting as it was when the conversion began.
    QCOMPARE(KyTest::sqlite3(newFile(path),
                             QStringLiteral("select count(*) from User where Settings like "
                                            "'%PromptUpgradeToCloud=\"true\"%'")),
             QStringLiteral("300"));
}

void TstUpgradeConversion::cancel()
{
    const QString path = file(QStringLiteral("cancel.kydb"));
    // Enough rows that the run is still converting when the click arrives,
    // however loaded the machine.
    QVERIFY(make(path, 10, sessionRows(400)));
    const QByteArray before = KyTest::sha256(path);
    Host host(path);
    KyTest::MessageCapture log;
    int result = 0;
    {
        UpgradeDatabaseDialog dialog(&host, 10);
        // The user presses the button as soon as the first session is done.
        connect(
            dialog.thread(), &UpgradeDatabase::newPB, &dialog,
            [&dialog]() { dialog.button()->click(); }, Qt::QueuedConnection);
        // The click arrives through the queue, on the GUI thread and inside this event loop, as a
        // real one would.
        result = dialog.exec();
        QCOMPARE(result, UpgradeDatabaseDialog::kCancelled);
        // exec() may return before the thread has ended, so the outcome is read only after waiting
        // for it.
        QVERIFY(dialog.thread()->wait(30000));
        QCOMPARE(dialog.thread()->outcome(), UpgradeDatabase::Cancelled);
    }
    QCOMPARE(log.count(QStringLiteral("User cancelled")), 1);
    QCOMPARE(KyTest::sha256(path), before);
    // A cancelled run must leave neither a half-filled new file nor the ladder's working file.
    QVERIFY(!QFileInfo::exists(newFile(path)));
    QVERIFY(!QFileInfo::exists(UpgradeDatabase::workingPath(path)));
}

void TstUpgradeConversion::cancelSeenInEveryPhase_data()
{
    QTest::addColumn<int>("version");
    // Serves as a tripwire: if the run went past the phase in which it should notice the flag,
    // this line would be in the log.
    QTest::addColumn<QString>("notReached"); // a line only a later step logs
    QTest::newRow("the ladder") << 1 << "Legacy conversion step: SampledIBI rebuild";
    QTest::newRow("the users") << 10 << "Unreadable settings of a legacy user";
}

void TstUpgradeConversion::cancelSeenInEveryPhase()
{
    QFETCH(int, version);
    QFETCH(QString, notReached);
    const QString path = file(QStringLiteral("early.kydb"));
    Client unreadable;
    // These settings make the conversion of each user log a line, which the second data row uses
    // to prove that no user was reached.
    unreadable.settings = QStringLiteral("<Settings><User>");
    Client second = unreadable;
    second.id = 2;
    second.firstName = QStringLiteral("Bo");
    QVERIFY(make(path, version, insert(unreadable) + insert(second) + insert(Row(), version)));
    const QByteArray before = KyTest::sha256(path);
    Host host(path);
    KyTest::MessageCapture log;
    {
        UpgradeDatabaseDialog dialog(&host, version);
        // Cancelled before the run's first step; the exit button is pressed
        // once the run has stopped.
        dialog.cancelFlag = true;
        // With the flag set beforehand, the test can't wait for progress as cancel() does, so it
        // presses the button on the thread's finished signal, queued so that it runs in the
        // dialog's event loop.
        connect(
            dialog.thread(), &QThread::finished, &dialog, [&dialog]() { dialog.button()->click(); },
            Qt::QueuedConnection);
        QCOMPARE(dialog.exec(), UpgradeDatabaseDialog::kCancelled);
        QVERIFY(dialog.thread()->wait(30000));
        QCOMPARE(dialog.thread()->outcome(), UpgradeDatabase::Cancelled);
    }
    QCOMPARE(log.count(QStringLiteral("User cancelled")), 1);
    QCOMPARE(log.count(notReached), 0);
    QCOMPARE(KyTest::sha256(path), before);
    QVERIFY(!QFileInfo::exists(newFile(path)));
    QVERIFY(!QFileInfo::exists(UpgradeDatabase::workingPath(path)));
}

// Goes through DocumentController, which opens the dialog inside its constructor. The request to
// quit may come only once the thread object, both database connections and the unfinished files
// are gone.
void TstUpgradeConversion::cancelQuitsOnceStopped()
{
    const QString path = file(QStringLiteral("quit.kydb"));
    QVERIFY(make(path, 10, sessionRows(400)));
    // A QPointer turns null when its object is deleted, so the callback can tell whether the
    // thread object still exists at the time of the quit. It is declared before the host, whose
    // callback refers to it.
    QPointer<UpgradeDatabase> thread;
    bool found = false;
    QStringList atQuit;
    QuitCounter host([&]() {
        atQuit << (thread ? QStringLiteral("thread alive") : QStringLiteral("thread gone"));
        // Any connection still registered adds its name to the list, and any file left behind does
        // the same below, so a failure shows what was not cleaned up.
        for (const char *name : {"oldDB", "newDB"}) {
            if (QSqlDatabase::contains(QLatin1String(name)))
                atQuit << QLatin1String(name);
        }
        for (const QString &left : {newFile(path), UpgradeDatabase::workingPath(path)}) {
            if (QFileInfo::exists(left))
                atQuit << QFileInfo(left).fileName();
        }
    });
    // The user presses Cancel as soon as sessions are being converted.
    QTimer watch;
    // The constructor below does not return while the dialog is open, so the test reaches the
    // dialog from a timer that fires in the dialog's own event loop.
    connect(&watch, &QTimer::timeout, this, [&]() {
        // The timer keeps firing after the dialog is found; without this the button would be
        // connected again on each turn and clicked several times per value.
        if (found)
            return;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<UpgradeDatabaseDialog *>(widget);
            if (!dialog)
                continue;
            found = true;
            thread = dialog->thread();
            connect(
                thread, &UpgradeDatabase::newPB, dialog, [dialog]() { dialog->button()->click(); },
                Qt::QueuedConnection);
        }
    });
    watch.start(0);
    KyTest::DialogResponder responder;
    responder.leaveAlone(QStringLiteral("UpgradeDatabaseDialog"));
    KyTest::MessageCapture log;
    auto controller = std::make_unique<DocumentController>(path, nullptr);
    // Stopped first, as the checks after it no longer need the search.
    watch.stop();
    QVERIFY(found);
    QVERIFY(!controller->isOpen());
    QCOMPARE(host.quits, 1);
    // A single entry says it all: one request to quit, the thread gone, no connection open and no
    // unfinished file on disk.
    QCOMPARE(atQuit, QStringList{QStringLiteral("thread gone")});
    QCOMPARE(log.count(QStringLiteral("User cancelled")), 1);
    QCOMPARE(responder.seen().size(), 0);
    controller.reset();
    // Destroying the controller whose document never opened must not ask to quit a second time.
    QCOMPARE(host.quits, 1);
    // The original keeps all its sessions and its place, since a cancelled conversion must not
    // archive it.
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("select count(*) from PrimaryData")),
             QStringLiteral("400"));
    QVERIFY(!QFileInfo::exists(UpgradeDatabase::archivePath(path)));
}

// Creates the application object that the dialogs and timers need, then runs the private slots in
// the order they are declared.
QTEST_MAIN(TstUpgradeConversion)
#include "tst_upgradeconversion.moc"
