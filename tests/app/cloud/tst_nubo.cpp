// The cloud client against the stand-in service over HTTPS: its tables and
// records, the one request in flight, the server status, the account
// operations and the sync pass.
#include "clienttable.h"
#include "cloudfixture.h"
#include "documentcontroller.h"
#include "exportclass.h"
#include "exportthread.h"
#include "filepanels.h"
#include "json.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "session.h"
#include "signalwait.h"
#include "sqlitefile.h"
#include "statistics.h"
#include "usermodel.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSslError>
#include <QTreeWidget>
#include <QtTest>

#include <limits>

namespace {

// The line break and tab belong to the result, because the expected records are compared with the
// client's text character by character. The opening brace is left to the caller. The id is asked
// of the client, since it is not a fixed value that a data table could spell out.
QString deviceLine(const Nubo *cloud)
{
    return QStringLiteral("\n\t\"DeviceUuid\":\"") + cloud->deviceId().toString() + '"';
}

// A session in memory with fixed values, as the store would load it.
void fillSession(Session &s, bool withTags)
{
    // Clears what the session held before, so that a field not set below keeps its reset value and
    // cannot bring an earlier test value into the expected text.
    s.reset();
    s.sessionId = SessionId(KyUuid(QStringLiteral("11111111-2222-4333-8444-555555555550")));
    s.ibiStartTime = 1766750400; // noon UTC, the same date in every zone near it
    s.ibiEndTime = 1766750403;
    s.zoneEPStartTime = 1766750401;
    s.zoneEPEndTime = 1766750403;
    s.dateCreated = 1766750400;
    s.lastModified = 1766750500;
    s.deviceDescription.devType = 3;
    s.deviceDescription.osType = 6;
    s.deviceDescription.osVer = 12;
    // The line break is there to be escaped: sessionGolden() expects it as a backslash followed by
    // the letter n. A raw line break inside a JSON string would make the record unreadable for a
    // parser.
    s.deviceDescription.devDescr = QStringLiteral("Sensor\none");
    s.deviceDescription.osDescr = QStringLiteral("Debian");
    s.deviceDescription.softwareType = 1;
    s.deviceDescription.softwareVer = {3, 6, 1};
    s.deviceDescription.sensorType = 2;
    s.deviceDescription.coreModuleVersion = QStringLiteral("1.2");
    s.deviceDescription.sensorVersion = QStringLiteral("4");
    s.challengeLevel = 2;
    s.latitude = 37.774929f;
    s.longitude = 0;
    // The third argument is the artifact mark: the expected record lists 812.5 and 250 as beats
    // and 0 and 1 as their flags. The flags belong to the resampled beats, two of them, while the
    // live list below has one beat and adds none.
    s.sampledIbi = {Merivo::ibi_t(812.5, 1, 0), Merivo::ibi_t(250, 1, 1)};
    s.liveIbi = {Merivo::ibi_t(812, 0, 0)};
    s.accumZoneScore = {0, 5};
    // The length is given because the first byte is zero. Built from the bare literal, the array
    // would end there and be empty, and the record could not list 0 and 2.
    s.zoneScore = QByteArray("\x00\x02", 2);
    s.entrainmentParameter = {0.1f, 2.5f};
    s.achievement = 845;
    s.avgCoherence = 1.25f;
    // These shares leave 0.2 for the low one. Rounded one by one they would give 30 and 69, which
    // is one short of 100, so the record has to say 31 and 69. percentages_data() has the same
    // pair as a row of its own.
    s.pctMedium = 30.4f;
    s.pctHigh = 69.4f;
    if (withTags)
        s.tags = {SessionTag{1.5, QString::fromUtf8("a b/\xc3\xa9"), QString()}};
}

// Builds the text that toJSON() must give for the session of fillSession(), in the same member
// order. The two forms differ in the token alone, which an export must not carry. The numbers show
// the expected precision too: the latitude 37.774929 is written with six significant digits as
// 37.7749, and the float 0.1 as 0.1 without trailing digits.
QString sessionGolden(bool exportForm, bool withTags, const QString &token)
{
    QString text = QStringLiteral("{");
    if (!exportForm)
        text += QStringLiteral("\n\t\"Token\":\"") + token + QStringLiteral("\",");
    text += QStringLiteral(
        "\n\t\"SessionUuid\":\"11111111-2222-4333-8444-555555555550\","
        "\n\t\"LocalDate\":20251226,\n\t\"DateCreated\":1766750400,"
        "\n\t\"LastModified\":1766750500,\n\t\"DevType\":3,\n\t\"OSType\":6,\n\t\"OSVer\":12,"
        "\n\t\"DevDescr\":\"Sensor\\none\",\n\t\"OSDescr\":\"Debian\",\n\t\"SoftwareType\":1,"
        "\n\t\"SoftwareVer\":\"3.6.1\",\n\t\"SensorType\":2,\n\t\"CoreModuleVersion\":\"1.2\","
        "\n\t\"SensorVersion\":\"4\",\n\t\"ChallengeLevel\":2,\n\t\"IBIStartTime\":1766750400,"
        "\n\t\"IBIEndTime\":1766750403,\n\t\"ZoneEPStartTime\":1766750401,"
        "\n\t\"ZoneEPEndTime\":1766750403,\n\t\"Latitude\":37.7749,\n\t\"Longitude\":0");
    // The tag member is left out altogether when the session has no tags, so the comma stands in
    // front of it and not behind. The tag's time of 1.5 seconds appears as 1500 milliseconds, and
    // the whole tag text is percent-encoded, including its line breaks.
    if (withTags)
        text += QStringLiteral(",\n\t\"Tags\":\"TagRecords%20Count%3D1%0AIdx%3D0%0AMsecs%3D1500%"
                               "0ATitle%3Da%20b%2F%C3%A9%0A\"");
    text += QStringLiteral(",\n\t\"SampledIBI\":[812.5,250],\n\t\"LiveIBI\":[812],"
                           "\n\t\"ArtifactFlag\":[0,1],\n\t\"AccumZoneScore\":[0,5],"
                           "\n\t\"ZoneScore\":[0,2],\n\t\"EntrainmentParameter\":[0.1,2.5],"
                           "\n\t\"Achievement\":845,\n\t\"AvgCoherence\":1.25,"
                           "\n\t\"PctMedium\":31,\n\t\"PctHigh\":69}");
    return text;
}

// For a test that gives a user a token the service never issued: the client
// takes no step of its own. Otherwise a tick (also one inside the credential
// store's wait while the token is stored) reads the user with that token, and
// the service's refusal turns the user back into a local one.
void quiet(Nubo *cloud)
{
    // Ten minutes for each delay is far longer than a test runs. Requests that a test makes itself
    // are not held up by this: loginResults() calls quiet() and still gets its log-in answered.
    cloud->setStepDelays(600000, 600000, 600000);
}

// A session the service does not hold comes back as an empty object, and a missing member reads as
// an empty array, so the count is 0. Compared with a stored session that has beats, this fails the
// test instead of passing unnoticed.
int serverBeats(const QJsonObject &record)
{
    return record.value(QStringLiteral("SampledIBI")).toArray().size();
}

} // namespace

// Qt Test calls each private slot as a test; a slot ending in _data fills the table for the test
// of the same name, which then runs once per row. The class has no members, so what a test needs
// is built inside it, mostly a CloudFixture with its own database and service. QVERIFY and
// QCOMPARE return from the function they stand in when they fail, so clean-up that has to happen
// is put into scope guards.
class TestNubo : public QObject
{
    Q_OBJECT
private slots:
    void paths_data();
    void paths();
    void replyNames_data();
    void replyNames();
    void shorterString_data();
    void shorterString();
    void percentages_data();
    void percentages();
    void stateNames();

    void userRecords_data();
    void userRecords();
    void loginBody();
    void sessionRecords_data();
    void sessionRecords();
    void statisticsOncePerDay();

    void noKeyNoRequest();
    void firstPingAndStatus();
    void pingRates_data();
    void pingRates();
    void faults_data();
    void faults();
    void handshakeFailures_data();
    void handshakeFailures();
    void hangFreed_data();
    void hangFreed();
    void burstSendsOne();
    void proxies_data();
    void proxies();
    void keyMasked();
    void loginResults_data();
    void loginResults();
    void existenceQuery_data();
    void existenceQuery();
    void registration();
    void olderPasswordNeverSent();
    void updates_data();
    void updates();
    void logoutOfMarkedUser();

    void passBatches_data();
    void passBatches();
    void userRecordFromServer_data();
    void userRecordFromServer();
    void newerUserHereGoesBack();
    void listWithoutArrays();
    void deletionMark();
    void readOnlyUploadsNothing();
    void busyWindowPauses_data();
    void busyWindowPauses();
    void uncheckedPeerReplies_data();
    void uncheckedPeerReplies();
    void outOfRangeNumbers_data();
    void outOfRangeNumbers();
    void oversizedReplyDropped();
    void pulseSurvivesNewerDownload();
    void journalsTravel();
    void downloadEdgeCases();
    void lostItemReplyEndsPass();

    void lists_data();
    void lists();
    void bookkeeping();
    void streamOutput();
    void statisticsText_data();
    void statisticsText();
    void generalStatistics();
    void dumpUsesTheDay();
    void stagingEndpoint_data();
    void stagingEndpoint();
    void accountReplies_data();
    void accountReplies();
    void userDeletedOnServer_data();
    void userDeletedOnServer();
    void logoutStampsAtOnce();
};

// --- tables ------------------------------------------------------------------

void TestNubo::paths_data()
{
    // Several kinds share one path: a single read and a batch both go to session/read, and the
    // journal list goes to user/read. Tests that count requests by route therefore count these
    // kinds together, and the kind can be told apart by the request body or the reply name. The
    // kind travels as an int because the last row uses a value that is no enumerator.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::newRow("read") << int(Nubo::ReqSessionRead) << "session/read";
    QTest::newRow("list") << int(Nubo::ReqJournalList) << "user/read";
    QTest::newRow("last sync") << int(Nubo::ReqLastSync) << "user/update";
    QTest::newRow("exists query") << int(Nubo::ReqUserExistsQuery) << "user/exists";
    QTest::newRow("status") << int(Nubo::ReqServiceStatus) << "service/status";
    QTest::newRow("batch") << int(Nubo::ReqSessionReadBatch) << "session/read";
    // The message ends with the number of the kind, so this row also holds ReqUnknown to the value
    // 18. When kinds are added and that value moves, the expected text has to move with it.
    QTest::newRow("unknown") << int(Nubo::ReqUnknown)
                             << "Internal Error:  missing CommType case: 18";
    QTest::newRow("below the table") << -1 << "Internal Error:  missing CommType case: -1";
}

void TestNubo::paths()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QCOMPARE(Nubo::kUrlStrings(Nubo::CommType(kind)), path);
    // A kind outside the table has no reply name either.
    const QString internal = QStringLiteral("Internal Error:  missing reply CommType case.");
    // Both sides are yes-or-no answers, so the test fails when a kind is in one of the two tables
    // and not in the other. The reply names themselves are compared in replyNames().
    QCOMPARE(Nubo::kReplyStrings(Nubo::CommType(kind)) == internal,
             path.startsWith(QLatin1String("Internal Error")));
}

void TestNubo::replyNames_data()
{
    // The reply name tells apart kinds whose paths are equal: the last-sync request goes to
    // user/update, but its answer is called LastSync. Names are matched with their letter case, so
    // the lower-case row has to end as the unknown kind.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::newRow("user read") << "UserRead" << int(Nubo::ReqUserRead);
    QTest::newRow("exists") << "UserExists" << int(Nubo::ReqUserExists);
    QTest::newRow("batch") << "SessionReadBatch" << int(Nubo::ReqSessionReadBatch);
    QTest::newRow("last sync") << "LastSync" << int(Nubo::ReqLastSync);
    QTest::newRow("case counts") << "userread" << int(Nubo::ReqUnknown);
    QTest::newRow("missing") << "" << int(Nubo::ReqUnknown);
}

void TestNubo::replyNames()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(int(Nubo::replyToCommType(name)), kind);
    // The way back is checked for known kinds only. Every unmatched name ends at ReqUnknown, which
    // has an error text in place of a name, so the original name cannot be regained from it.
    if (kind != Nubo::ReqUnknown)
        QCOMPARE(Nubo::kReplyStrings(Nubo::CommType(kind)), name);
    QCOMPARE(Nubo::kReplyStrings(Nubo::ReqUnknown),
             QStringLiteral("Internal Error:  missing reply CommType case."));
}

void TestNubo::shorterString_data()
{
    // The rows sit on both sides of two limits. A text of 1999 characters stays as it is, even
    // though its bracketed part is long. In a longer text an array of 81 characters is cut to 80
    // and three dots, while one of exactly 80 stays whole. A bracket that holds a quoted string is
    // left alone, and so is one that never closes, where a search for the end must not run past
    // the text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortened");
    // Two characters are taken off for the brackets that the row puts around it, so the complete
    // text has 1999 characters.
    const QString pad1999(1999 - 2, QLatin1Char('x'));
    const QString longArray = QStringLiteral("[") + QString(81, QLatin1Char('1')) + "]";
    const QString array80 = QStringLiteral("[") + QString(80, QLatin1Char('2')) + "]";
    const QString filler(2000, QLatin1Char('y'));
    QTest::newRow("1999 unchanged") << QString("[" + pad1999 + "]") << QString("[" + pad1999 + "]");
    QTest::newRow("81 cut") << QString(longArray + filler)
                            << QString("[" + QString(80, QLatin1Char('1')) + "...]" + filler);
    QTest::newRow("80 whole") << QString(array80 + filler) << QString(array80 + filler);
    QTest::newRow("strings whole")
        << QString("[\"" + QString(100, QLatin1Char('s')) + "\"]" + filler)
        << QString("[\"" + QString(100, QLatin1Char('s')) + "\"]" + filler);
    QTest::newRow("no close") << QString(filler + "[123") << QString(filler + "[123");
}

void TestNubo::shorterString()
{
    QFETCH(QString, text);
    QFETCH(QString, shortened);
    QCOMPARE(Nubo::shorterString(text), shortened);
}

void TestNubo::percentages_data()
{
    QTest::addColumn<float>("medium");
    QTest::addColumn<float>("high");
    QTest::addColumn<int>("pctMedium");
    QTest::addColumn<int>("pctHigh");
    // When the low share left over is below one half, the two whole numbers have to total 100.
    // 49.6 and 50.3 round to 50 and 50, which is right already. 30.4 and 69.4 round to 30 and 69,
    // so medium is raised to 31. 0.3 and 99.4 round to 0 and 99; there medium stays 0 and high is
    // raised to 100, so that a share too small to count does not turn up as 1.
    QTest::newRow("halves") << 49.6f << 50.3f << 50 << 50;
    QTest::newRow("medium corrected") << 30.4f << 69.4f << 31 << 69;
    QTest::newRow("high corrected") << 0.3f << 99.4f << 0 << 100;
    QTest::newRow("low left") << 30.0f << 20.0f << 30 << 20;
    QTest::newRow("nothing") << 0.0f << 0.0f << 0 << 0;
    QTest::newRow("negative") << -3.0f << 40.0f << 0 << 40;
    // The low share is 49.4 here, so nothing is evened out: 30 and 20 stand as they round,
    // although the three rounded shares then total 99.
    QTest::newRow("30.2, 20.4") << 30.2f << 20.4f << 30 << 20;
    // Both shares end in one half and would round up to 34 and 67, a total of 101. High keeps its
    // 67 and medium gives way to 33.
    QTest::newRow("33.5, 66.5") << 33.5f << 66.5f << 33 << 67;
    QTest::newRow("0.4, 99.5") << 0.4f << 99.5f << 0 << 100;
    // Shares whose float sums round up across one half, where the same sums
    // in double stay below it.
    QTest::newRow("low below one half") << 0.1f << 99.4f << 0 << 100;
    // Adding one half to 0.49999997 in float gives exactly 1, which would round this medium share
    // up to 1. In double the sum stays below 1, so medium is 0 and high has to make up the whole
    // 100.
    QTest::newRow("medium below one half") << 0.49999997f << 99.4999924f << 0 << 100;
    // Shares of a record read from a file or a reply may be any float.
    const float infinity = std::numeric_limits<float>::infinity();
    // Converting a float that does not fit into an int is undefined in C++, so the value has to be
    // brought into the range 0 to 100 before the conversion. Beyond the upper end it becomes 100,
    // below zero it becomes 0, and a value that is not a number counts as 0.
    QTest::newRow("medium past int") << 3e9f << 0.0f << 100 << 0;
    QTest::newRow("high past int, medium far below") << -3e9f << 5e30f << 0 << 100;
    QTest::newRow("infinite medium") << infinity << 0.0f << 100 << 0;
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 20.0f << 0 << 20;
    QTest::newRow("infinitely low high") << 40.0f << -infinity << 40 << 0;
}

void TestNubo::percentages()
{
    QFETCH(float, medium);
    QFETCH(float, high);
    QFETCH(int, pctMedium);
    QFETCH(int, pctHigh);
    // -1 is outside the range of results, so an output that roundedPercentages() left unwritten
    // would fail the comparison, also in the rows that expect 0.
    int m = -1;
    int h = -1;
    Nubo::roundedPercentages(medium, high, &m, &h);
    QCOMPARE(m, pctMedium);
    QCOMPARE(h, pctHigh);
}

void TestNubo::stateNames()
{
    // The first and last state and the numbers just outside them are asked for. 8 and -1 would
    // read past the ends of a table of names if the index were not checked first.
    QCOMPARE(Nubo::SyncSessionData::stateDescr(0), QStringLiteral("StateDone"));
    QCOMPARE(Nubo::SyncSessionData::stateDescr(7), QStringLiteral("StateSendLastSyncDateToServer"));
    QCOMPARE(Nubo::SyncSessionData::stateDescr(8), QStringLiteral("Unknown"));
    QCOMPARE(Nubo::SyncSessionData::stateDescr(-1), QStringLiteral("Unknown"));
}

// --- records -----------------------------------------------------------------

void TestNubo::userRecords_data()
{
    // The expected records are complete texts, so member order, tabs and line breaks count. DEVICE
    // marks the place of the device id, which is known once a client exists; userRecords() puts it
    // in. The creation time, the update time and the challenge level are those that
    // CloudFixture::addUser() gives its users.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("record");
    // The typed password holds a double quote, so the record is right only if the quote is
    // escaped. Without the backslash the string would end in the middle of the password.
    const QString typed = QStringLiteral("pw\"1");
    const QString details = QStringLiteral(
        ",\n\t\"FirstName\":\"Ada\",\n\t\"LastName\":\"Tester\",\n\t\"DOB\":0,"
        "\n\t\"Gender\":-1,\n\t\"DateUpdated\":1700000000,\n\t\"DefaultChallengeLevel\":1\n}");
    QTest::newRow("read") << int(Nubo::ReqUserRead) << typed
                          << "{\n\t\"Token\":\"tok-1\",\n\t\"RequestType\":\"full\"\n}";
    QTest::newRow("write") << int(Nubo::ReqUserWrite) << typed
                           << QString("DEVICE,\n\t\"Email\":\"ada@x.org\",\n\t\"DateCreated\":"
                                      "1690000000,\n\t\"Password\":\"pw\\\"1\"" +
                                      details);
    // Nothing typed in this run: the member is there, empty.
    QTest::newRow("write, nothing typed")
        << int(Nubo::ReqUserWrite) << QString()
        << QString("DEVICE,\n\t\"Email\":\"ada@x.org\",\n\t\"DateCreated\":"
                   "1690000000,\n\t\"Password\":\"\"" +
                   details);
    // An update names the account by its token and leaves out the device, the address, the
    // creation time and the password. The members after that are the same text as in a write,
    // which is why both rows share it.
    QTest::newRow("update") << int(Nubo::ReqUserUpdate) << typed
                            << QString("{\n\t\"Token\":\"tok-1\"" + details);
    // The two lists and the full user read differ in RequestType. It has to be right, because the
    // service gets them on the same route.
    QTest::newRow("session list") << int(Nubo::ReqSessionList) << typed
                                  << "{\n\t\"Token\":\"tok-1\",\n\t\"RequestType\":\"list\","
                                     "\n\t\"Limit\":10000\n}";
    QTest::newRow("journal list") << int(Nubo::ReqJournalList) << typed
                                  << "{\n\t\"Token\":\"tok-1\",\n\t\"RequestType\":"
                                     "\"listjournal\",\n\t\"Limit\":10000\n}";
    QTest::newRow("logout") << int(Nubo::ReqUserLogout) << typed << "{\n\t\"Token\":\"tok-1\"\n}";
    // A log-in has no record made from a user id: the text is empty. Its body comes from the
    // toJSON() overload that takes an address and a password, which loginBody() tests.
    QTest::newRow("login") << int(Nubo::ReqUserLogin) << typed << "";
    // A kind without a layout of its own gets the token and nothing else, the same text as a
    // log-out.
    QTest::newRow("other") << int(Nubo::ReqSessionRead) << typed << "{\n\t\"Token\":\"tok-1\"\n}";
}

void TestNubo::userRecords()
{
    QFETCH(int, kind);
    QFETCH(QString, typed);
    QFETCH(QString, record);
    CloudFixture f;
    QVERIFY(f.isValid());
    quiet(f.cloud());
    const UserClass *user = f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"),
                                      QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"),
                                      QStringLiteral("tok-1"), typed);
    QVERIFY(user);
    // The brace comes from here and not from deviceLine(). Rows without the mark are not changed
    // by the replacement.
    record.replace(QStringLiteral("DEVICE"), QStringLiteral("{") + deviceLine(f.cloud()));
    QCOMPARE(f.cloud()->userToJSON(user->userId(), Nubo::CommType(kind)), record);
    if (kind == Nubo::ReqUserWrite) {
        // The export form leaves the password out.
        QVERIFY(!f.cloud()
                     ->userToJSON(user->userId(), Nubo::ReqUserWrite, false)
                     .contains(QStringLiteral("Password")));
    }
}

void TestNubo::loginBody()
{
    // Both members need escaping, the line break in the address and the quote in the password. The
    // overload is called without a client or a user, so the body depends on its arguments alone.
    QCOMPARE(Nubo::toJSON(QStringLiteral("a\nb@x.org"), QStringLiteral("p\"w"), Nubo::ReqUserLogin),
             QStringLiteral("{\n\t\"Email\":\"a\\nb@x.org\",\n\t\"Password\":\"p\\\"w\"\n}"));
}

void TestNubo::sessionRecords_data()
{
    QTest::addColumn<bool>("exportForm");
    QTest::addColumn<bool>("withTags");
    QTest::newRow("cloud, tags") << false << true;
    QTest::newRow("cloud, no tags") << false << false;
    QTest::newRow("export, tags") << true << true;
    QTest::newRow("export, no tags") << true << false;
}

// Compares the whole record with sessionGolden() in the cloud and the export form, then empties
// parts of the same session and looks for the empty arrays, and last tries a session that was
// never started. The statistics stamp is managed by hand throughout: set to the present for the
// comparison, as a due Statistics member would break it, and removed for the last part.
void TestNubo::sessionRecords()
{
    QFETCH(bool, exportForm);
    QFETCH(bool, withTags);
    CloudFixture f;
    QVERIFY(f.isValid());
    quiet(f.cloud());
    // The session filled below names no user. The user made current here is the one whose token
    // the cloud form has to carry.
    f.makeCurrent(f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"),
                            QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"),
                            QStringLiteral("tok-1")));
    // The statistics are not due.
    f.prefs.set(PrefStrings::LAST_STAT_SYNC, f.cloud()->now());
    Session session;
    fillSession(session, withTags);
    const QString text = f.cloud()->toJSON(session, exportForm);
    QCOMPARE(text, sessionGolden(exportForm, withTags, QStringLiteral("tok-1")));
    // A comparison with the golden text proves sameness, not that the text is JSON. A parser reads
    // it as well, so a mistake made in both the client and the expected text would still show.
    QJsonParseError error;
    QJsonDocument::fromJson(text.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);

    // Without scores the three score arrays are written empty; without
    // beats the three beat arrays are.
    session.accumZoneScore.clear();
    session.zoneScore.clear();
    session.entrainmentParameter.clear();
    QVERIFY(f.cloud()
                ->toJSON(session, exportForm)
                .contains(QStringLiteral("\"AccumZoneScore\":[],\n\t\"ZoneScore\":[],\n\t"
                                         "\"EntrainmentParameter\":[],")));
    session.sampledIbi.clear();
    session.liveIbi.clear();
    QVERIFY(f.cloud()
                ->toJSON(session, exportForm)
                .contains(QStringLiteral("\"SampledIBI\":[],\n\t\"LiveIBI\":[],\n\t"
                                         "\"ArtifactFlag\":[],")));

    // No start time: no record, the error line, and the day's statistics
    // are not used up.
    f.prefs.remove(PrefStrings::LAST_STAT_SYNC);
    // A fresh session has no start time. The result must be null, the sign for no record at all.
    // The stamp was removed just before, so if it is still missing afterwards, the refused call
    // did not use up the day's statistics.
    Session empty;
    QVERIFY(f.cloud()->toJSON(empty, exportForm).isNull());
    QCOMPARE(f.log.count(QStringLiteral("Trying to send JSON for a non-existent session")), 1);
    QVERIFY(!f.prefs.get(PrefStrings::LAST_STAT_SYNC).isValid());
}

// Moves a false clock to find the exact moment at which statistics are due again. The client keeps
// the time of the last record that carried them, so records without statistics in between do not
// push the next ones back.
void TestNubo::statisticsOncePerDay()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    quiet(f.cloud());
    f.makeCurrent(f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"),
                            QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"),
                            QStringLiteral("tok-1")));
    // The clock function reads this variable by reference, so adding to it moves the client's time
    // at once and no waiting is needed.
    qint64 now = 1800000000;
    f.cloud()->setClock([&] { return now; });
    Session session;
    fillSession(session, false);
    QVERIFY(f.cloud()->toJSON(session, false).contains(QStringLiteral("\"Statistics\":\"")));
    QVERIFY(!f.cloud()->toJSON(session, true).contains(QStringLiteral("Statistics")));
    // Exactly 86400 seconds after the first record the statistics are still not due; the one
    // second added next makes them due. With 1800000000 as the start, 1800086400 says no and
    // 1800086401 says yes.
    now += 86400;
    QVERIFY(!f.cloud()->toJSON(session, false).contains(QStringLiteral("Statistics")));
    now += 1;
    const QString due = f.cloud()->toJSON(session, false);
    // The member's value is a JSON text packed into a string, so its quotes are escaped in the
    // record. It has to be taken out by a parser before its inner text can be searched as plain
    // text.
    const JsonValue parsed = JsonValue::parse(due.toUtf8());
    const QString statistics =
        JSON::getScriptValue(parsed, QStringLiteral("Statistics"), nullptr).toString();
    QVERIFY(statistics.contains(QStringLiteral("\"UsageStats\": {}")));
    QVERIFY(!statistics.contains(QStringLiteral("tok-1")));
}

// --- transport ---------------------------------------------------------------

void TestNubo::noKeyNoRequest()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    // The fixture has already written a full site file; this replaces its key with one the client
    // must not accept. sync() puts it on disk now. The client exists by this time, so the test
    // passes only if the key is looked up when a request is made.
    QSettings sites(f.dir.filePath(QStringLiteral("data/sites.ini")), QSettings::IniFormat);
    sites.setValue(QStringLiteral("Cloud/ApiKey"), QStringLiteral("short"));
    sites.sync();
    f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"));
    f.cloud()->userExists(QStringLiteral("ada@x.org"));
    f.cloud()->ping();
    QVERIFY(!f.cloud()->hasPendingRequest());
    // No pending request could also mean one that ended quickly. The pause covers several of the
    // fixture's step delays of 50 ms and less, so a request made by the client's own timer would
    // be in the service's log too.
    QTest::qWait(100);
    QCOMPARE(f.server.log().size(), 0);
}

// Calls no ping itself. At first the database has no user and the state is unknown; once a user is
// there, the client's own first ping has to find the service. One status request is expected, so a
// ping must not be repeated while its answer is fresh.
void TestNubo::firstPingAndStatus()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    QCOMPARE(f.cloud()->serverStatus(), int(Nubo::ServerUnknown));
    f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"));
    QSignalSpy available(f.cloud(), &Nubo::serviceAvailable);
    // The delayed first ping finds a user now.
    QVERIFY(KyTest::waitUntil([&] { return f.cloud()->serverAvailable(); }));
    QCOMPARE(f.server.count(QStringLiteral("service/status")), 1);
    QVERIFY(available.size() >= 1);
    QCOMPARE(f.server.log().first().method, QByteArray("GET"));
    // The full path carries the API prefix, while the log is counted by the route after it. The
    // status request is a GET.
    QCOMPARE(f.server.log().first().path, QStringLiteral("/api/v1/service/status"));
}

void TestNubo::pingRates_data()
{
    // A ping is skipped while the last answer is younger than a minute. The two rows stand right
    // next to that limit: 59 seconds sends nothing, 60 seconds sends one request.
    QTest::addColumn<qint64>("since");
    QTest::addColumn<bool>("sent");
    QTest::newRow("answer 59 s old") << qint64(59) << false;
    QTest::newRow("answer 60 s old") << qint64(60) << true;
}

// First gets one answer at a known time of the false clock, then moves the clock and checks ping()
// and afterwards testConnection(), which has a longer limit of its own. Since the clock stands
// still between the steps, the ages are exact however long the network takes.
void TestNubo::pingRates()
{
    QFETCH(qint64, since);
    QFETCH(bool, sent);
    CloudFixture f;
    QVERIFY(f.isValid());
    qint64 now = 1800000000;
    f.cloud()->setClock([&] { return now; });
    f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"));
    f.cloud()->ping();
    QVERIFY(KyTest::waitUntil([&] { return f.cloud()->serverAvailable(); }));
    // serverAvailable() can turn true while the reply is still being handled. With a request still
    // pending the next ping could not go out, so the client has to be free before the count is
    // taken.
    QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
    QCOMPARE(f.cloud()->lastReplyTime(), now);
    // Counting from here keeps the client's own first ping out of the result, whether or not it
    // was the one that got the answer.
    const int before = f.server.count(QStringLiteral("service/status"));
    now += since;
    f.cloud()->ping();
    QCOMPARE(f.cloud()->hasPendingRequest(), sent);
    QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
    QCOMPARE(f.server.count(QStringLiteral("service/status")), before + (sent ? 1 : 0));

    // 299 s after an answer the connection test answers at once; at 300 s it
    // asks the service.
    QSignalSpy available(f.cloud(), &Nubo::serviceAvailable);
    // The time is taken from the client again, because in the second row the ping just made has
    // moved it. At 299 seconds serviceAvailable is emitted inside the call, so the spy holds it
    // without waiting; at 300 a request is pending instead.
    now = f.cloud()->lastReplyTime() + 299;
    f.cloud()->testConnection();
    QCOMPARE(available.size(), 1);
    QVERIFY(!f.cloud()->hasPendingRequest());
    now = f.cloud()->lastReplyTime() + 300;
    f.cloud()->testConnection();
    QVERIFY(f.cloud()->hasPendingRequest());
}

void TestNubo::faults_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("networkDown");
    QTest::addColumn<QString>("logged");
    // The state tells whether the service can be reached, not whether the answer was any good.
    // Only the dropped connection makes it unavailable and reports the network as down; an error
    // page, broken JSON or an unknown reply name still count as signs of life.
    QTest::newRow("dropped") << int(KyTest::CloudServer::Drop) << int(Nubo::ServerUnavailable)
                             << true << "reply error";
    QTest::newRow("html 500") << int(KyTest::CloudServer::Html500) << int(Nubo::ServerAvailable)
                              << false << "Internal error: unknown response from Nubeta";
    QTest::newRow("invalid json") << int(KyTest::CloudServer::InvalidJson)
                                  << int(Nubo::ServerAvailable) << false << "";
    QTest::newRow("unknown name") << int(KyTest::CloudServer::UnknownResource)
                                  << int(Nubo::ServerAvailable) << false
                                  << "Internal error: unknown response from Nubeta";
}

// Sends one lookup into a prepared fault and checks state, signal and log. The dropped case goes
// on with a ping, which works because the fault lies on the lookup route alone, and then drops two
// more lookups to see how often the failure is logged as a sync issue.
void TestNubo::faults()
{
    QFETCH(int, fault);
    QFETCH(int, status);
    QFETCH(bool, networkDown);
    QFETCH(QString, logged);
    CloudFixture f;
    QVERIFY(f.isValid());
    f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"));
    f.server.setFault(QStringLiteral("user/exists"), KyTest::CloudServer::Fault(fault));
    QSignalSpy results(f.cloud(), &Nubo::newUserResult);
    QSignalSpy exists(f.cloud(), &Nubo::userExistsResult);
    f.cloud()->userExists(QStringLiteral("nobody@x.org"));
    QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
    QCOMPARE(f.cloud()->serverStatus(), status);
    // Counts the reports of a network failure among all the results, since other results may use
    // the same signal. The dropped request has to be reported once and the other faults not at
    // all.
    int down = 0;
    for (const QList<QVariant> &result : results)
        down += result.at(2).toString() == QLatin1String("Network Down") ? 1 : 0;
    QCOMPARE(down, networkDown ? 1 : 0);
    if (!logged.isEmpty())
        QVERIFY(f.log.count(logged) >= 1);
    if (fault == KyTest::CloudServer::Drop) {
        // The failure is a "Sync issue" only while the service counted as
        // reachable: the first drop after an answer, not the next one.
        QCOMPARE(f.log.count(QStringLiteral("Sync issue:")), 0);
        // The log is counted through the changes of state. The first drop came with the state
        // unknown and added nothing. The ping makes the service available, so the next drop adds
        // the one line. The third comes while it is unavailable already, and the count stays at 1.
        f.cloud()->ping();
        QVERIFY(KyTest::waitUntil([&] { return f.cloud()->serverAvailable(); }));
        QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
        f.cloud()->userExists(QStringLiteral("nobody@x.org"));
        QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->serverAvailable(); }));
        QCOMPARE(f.log.count(QStringLiteral("Sync issue:")), 1);
        // A request made while another is pending would be thrown away, and the third drop would
        // not take place. The same wait stands before each lookup.
        QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
        f.cloud()->userExists(QStringLiteral("nobody@x.org"));
        QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
        QCOMPARE(f.log.count(QStringLiteral("Sync issue:")), 1);
    }
    if (fault == KyTest::CloudServer::InvalidJson) {
        // No "Response": the existence answer takes the row for any other text.
        QCOMPARE(exists.size(), 1);
        QCOMPARE(exists.first().at(0).toBool(), true);
    }
}

void TestNubo::handshakeFailures_data()
{
    // Each row spoils one thing and leaves the rest in order, so the handshake has a single reason
    // to fail. The first leaves the test authority untrusted, the second makes the certificate out
    // to another host, and in the third its validity has already ended.
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("names");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("sslError");
    // The client trusts only the system's authorities, not the service's.
    QTest::newRow("another authority")
        << false << QString() << 2 << int(QSslError::UnableToGetLocalIssuerCertificate);
    QTest::newRow("a certificate for another host")
        << true << "DNS:elsewhere.example" << 2 << int(QSslError::HostNameMismatch);
    QTest::newRow("an expired certificate")
        << true << QString() << -1 << int(QSslError::CertificateExpired);
}

void TestNubo::handshakeFailures()
{
    QFETCH(bool, trusted);
    QFETCH(QString, names);
    QFETCH(int, days);
    QFETCH(int, sslError);
    CloudFixture f(trusted, names, days);
    QVERIFY(f.isValid());
    // Only the tick that follows the dropped request may come, after the
    // client's own pause of 500 ms.
    f.cloud()->setStepDelays(600000, 500, 600000);
    f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"));
    QSignalSpy results(f.cloud(), &Nubo::newUserResult);
    // The drop is reported as the network being down; the lines logged from
    // then on hold the tick.
    QElapsedTimer sinceDrop;
    int linesBefore = 0;
    // Takes the time and the log's length at the first drop and ignores later ones, as the timer
    // is valid from then on. It is connected before the lookup is sent, so the first drop cannot
    // be missed.
    QObject::connect(f.cloud(), &Nubo::newUserResult, f.cloud(), [&] {
        if (!sinceDrop.isValid()) {
            sinceDrop.start();
            linesBefore = f.log.lines().size();
        }
    });
    f.cloud()->userExists(QStringLiteral("ada@x.org"));
    QVERIFY(KyTest::waitForCount(results, 1, 10000));
    // The handshake fails for this reason, and the reply ends as a failed
    // handshake.
    int named = 0;
    // Looks for the client's log line that ends with the number of the expected error. The space
    // in front of the number matters: without it a short number would also match the end of a
    // longer one. At least one match is asked for, as the handshake may be tried more than once.
    for (const KyTest::MessageCapture::Line &line : f.log.lines()) {
        if (line.text.contains(QStringLiteral("slotSslErrors")) &&
            line.text.endsWith(QStringLiteral(" %1").arg(sslError)))
            ++named;
    }
    QVERIFY2(named >= 1, qPrintable(f.everything()));
    QVERIFY2(f.log.count(QStringLiteral("SslHandshakeFailedError")) >= 1,
             qPrintable(f.everything()));
    QCOMPARE(results.first().at(2).toString(), QStringLiteral("Network Down"));
    QCOMPARE(f.cloud()->serverStatus(), int(Nubo::ServerUnavailable));
    QVERIFY(!f.cloud()->hasPendingRequest());
    // The handshake fails before any HTTP is sent, so the service has no request in its log and
    // counts the attempt as a failed handshake. Together they show that neither the key nor the
    // address in the request left the client.
    QCOMPARE(f.server.log().size(), 0);
    QVERIFY(f.server.failedHandshakes() >= 1);
    qint64 tickAfter = -1;
    QVERIFY(KyTest::waitUntil(
        [&] {
            const QList<KyTest::MessageCapture::Line> &lines = f.log.lines();
            // Starts at the first line logged after the drop, because a tick from before it would
            // end the wait too early. The time is taken when the line is found, which can be
            // slightly later than the tick itself.
            for (int i = linesBefore; i < lines.size(); ++i) {
                if (lines.at(i).text.contains(QStringLiteral("onHousekeeping"))) {
                    tickAfter = sinceDrop.elapsed();
                    return true;
                }
            }
            return false;
        },
        10000));
    // The pause is 500 ms; the lower bound leaves 50 ms for a timer that fires a little early. The
    // upper bound is generous for a slow machine and still far below the ten minutes of the other
    // delays, so the tick can only have come from the pause after the drop.
    QVERIFY2(tickAfter >= 450, qPrintable(QString::number(tickAfter)));
    QVERIFY2(tickAfter < 5000, qPrintable(QString::number(tickAfter)));
}

void TestNubo::hangFreed_data()
{
    QTest::addColumn<bool>("byReset");
    QTest::newRow("reset") << true;
    QTest::newRow("transfer time-out") << false;
}

// Holds a request open without an answer and frees the client in one of two ways. A reset gives
// the state back as unknown at once, while a time-out counts as a network failure and makes the
// service unavailable. In both cases a second lookup has to be answered, as a request left behind
// would block every later one.
void TestNubo::hangFreed()
{
    QFETCH(bool, byReset);
    CloudFixture f;
    QVERIFY(f.isValid());
    f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"));
    // In the reset case the time-out is ten minutes, so that it cannot be what frees the client.
    // In the other case 400 ms is longer than the 100 ms pause below, in which the request still
    // has to be pending.
    f.cloud()->setTransferTimeout(byReset ? 600000 : 400);
    // The hang must strike the first lookup and no later one, because the same route has to answer
    // at the end of the test.
    f.server.setFault(QStringLiteral("user/exists"), KyTest::CloudServer::Hang, 0, 1);
    QSignalSpy results(f.cloud(), &Nubo::newUserResult);
    f.cloud()->userExists(QStringLiteral("ada@x.org"));
    // Waits until the request has arrived, so that it is the service that keeps it waiting and not
    // a connection still being made.
    QVERIFY(KyTest::waitUntil([&] { return f.server.count(QStringLiteral("user/exists")) == 1; }));
    QTest::qWait(100);
    QVERIFY(f.cloud()->hasPendingRequest());
    if (byReset) {
        f.cloud()->resetServerStatus();
        QVERIFY(!f.cloud()->hasPendingRequest());
        QCOMPARE(f.cloud()->serverStatus(), int(Nubo::ServerUnknown));
    } else {
        QVERIFY(KyTest::waitForCount(results, 1, 5000));
        QCOMPARE(results.first().at(2).toString(), QStringLiteral("Network Down"));
        QCOMPARE(f.cloud()->serverStatus(), int(Nubo::ServerUnavailable));
    }
    // The client is free again: the next request goes out.
    QSignalSpy exists(f.cloud(), &Nubo::userExistsResult);
    f.cloud()->userExists(QStringLiteral("ada@x.org"));
    QVERIFY(KyTest::waitForCount(exists, 1, 5000));
}

void TestNubo::proxies_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("tunnelled");
    // The type is the stored proxy setting. The expected answer is whether the connection ran
    // through the test proxy as a tunnel, which is how HTTPS passes an HTTP proxy.
    QTest::newRow("none") << 0 << false;
    QTest::newRow("system's") << 1 << true;
    QTest::newRow("HTTP with a login") << 2 << true;
}

// All three cases store the same address, port and login, so the type alone decides what is used.
// With type 0 the proxy must see nothing although its address is stored. With type 1 the address
// comes from the environment, and with type 2 from the settings, together with the login.
void TestNubo::proxies()
{
    QFETCH(int, type);
    QFETCH(bool, tunnelled);
    const QString secret = QStringLiteral("tunnel-pass-31");
    KyTest::ConnectProxy proxy;
    QVERIFY(proxy.start());
    if (type == 2)
        proxy.requireLogin(QStringLiteral("me"), secret);
    const QByteArray address = "http://127.0.0.1:" + QByteArray::number(proxy.serverPort());
    // The variables hold the proxy's address in the system case only. In the other cases they are
    // set to an empty value, so that proxy settings of the machine running the tests have no part
    // in the result. They are in place before the fixture creates the client.
    KyTest::ScopedEnvironmentVariable http("http_proxy", type == 1 ? address : QByteArray());
    KyTest::ScopedEnvironmentVariable https("https_proxy", type == 1 ? address : QByteArray());
    CloudFixture f;
    QVERIFY(f.isValid());
    // The proxy is the whole application's: the next case starts without,
    // also when this one fails.
    const auto noProxy = qScopeGuard([&f] {
        f.prefs.set(PrefStrings::PROXY_SETTING, 0);
        f.cloud()->setProxy();
    });
    f.prefs.set(PrefStrings::PROXY_SETTING, type);
    f.prefs.set(PrefStrings::PROXY_ADDRESS, QStringLiteral("127.0.0.1"));
    f.prefs.set(PrefStrings::PROXY_PORT, int(proxy.serverPort()));
    f.prefs.set(PrefStrings::PROXY_USER, QStringLiteral("me"));
    f.prefs.set(PrefStrings::PROXY_PASS, secret);
    f.cloud()->setProxy();
    // A status request of a tick (one may come while the settings are
    // stored) goes first.
    QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
    QSignalSpy exists(f.cloud(), &Nubo::userExistsResult);
    f.cloud()->userExists(QStringLiteral("ada@x.org"));
    QVERIFY(KyTest::waitForCount(exists, 1, 10000));
    // Both sides are true when no tunnel is expected and none was opened. The lookup was answered
    // in each case, so an empty list means a direct connection and not a failed one.
    QCOMPARE(proxy.tunnels().isEmpty(), !tunnelled);
    if (type == 2)
        QVERIFY(proxy.offeredCredentials().contains(QStringLiteral("me:") + secret));
    // The password has been stored, applied and, with type 2, sent to the proxy by now. Its
    // unusual text makes a search of the log reliable.
    QCOMPARE(f.log.count(secret), 0);
}

// Six requests are made without returning to the event loop: five lookups and a log-in. The first
// goes out and the other five are dropped with a log line each, four lookups and the log-in. They
// are not queued, so a caller that needs an answer has to wait until the client is free before it
// asks.
void TestNubo::burstSendsOne()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"));
    QSignalSpy exists(f.cloud(), &Nubo::userExistsResult);
    for (int i = 0; i < 5; ++i)
        f.cloud()->userExists(QStringLiteral("u%1@x.org").arg(i));
    f.cloud()->login(QStringLiteral("a@x.org"), QStringLiteral("secret-9"));
    QVERIFY(KyTest::waitForCount(exists, 1));
    // Gives a request that had been queued the time to go out after the first answer. The log must
    // still hold one entry, and its body shows that it was the first lookup.
    QTest::qWait(100);
    QCOMPARE(f.server.log().size(), 1);
    QCOMPARE(f.server.log().first().body.value(QStringLiteral("email")).toString(),
             QStringLiteral("u0@x.org"));
    QCOMPARE(f.log.count(QStringLiteral("transaction missed")), 5);
    // The dropped log-in is mentioned in the log as missed, and its password must not come along
    // with it.
    QCOMPARE(f.log.count(QStringLiteral("secret-9")), 0);
}

// A log-in and a lookup leave traces in both logs, which are then searched for the key, the
// password and the token. The log-in is done through the fixture, so its request and reply are
// among the lines searched.
void TestNubo::keyMasked()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    f.cloud()->userExists(QStringLiteral("ada@x.org"));
    QVERIFY(KyTest::waitUntil([&] { return f.server.count(QStringLiteral("user/exists")) == 1; }));
    QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
    const QString logged = f.everything();
    // The key is part of the request's path, so the logged address would show it. In its place
    // stand 32 letters X. The last check of the test makes sure that the mask is for the log alone
    // and the real key was sent.
    QVERIFY(logged.contains(QStringLiteral("user/exists/") + QString(32, QLatin1Char('X'))));
    QVERIFY(!logged.contains(f.server.apiKey()));
    QVERIFY(!logged.contains(QStringLiteral("pw-ada@x.org")));
    QVERIFY(!logged.contains(ada->getCloudToken(nullptr)));
    // The key in the request's path is the service's.
    QCOMPARE(f.server.log().last().tail.value(0), f.server.apiKey());
}

void TestNubo::loginResults_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("readOnly");
    // The return values tell what loginUser() did: 1 for a user that holds a token already, 2 for
    // a request sent, 4 for no such user and 5 for a user without a password here. Only 2 is
    // followed by an answer from the service, so the other rows expect no request.
    QTest::newRow("holds a token") << "token" << 1 << 0 << false;
    QTest::newRow("no such user") << "unknown" << 4 << 0 << false;
    QTest::newRow("null while sync user null") << "null" << 4 << 0 << false;
    QTest::newRow("no local password") << "nopassword" << 5 << 0 << false;
    QTest::newRow("sent") << "password" << 2 << 1 << false;
    QTest::newRow("sent, read-only account") << "password" << 2 << 1 << true;
}

// Prepares one user so that exactly the named situation arises, then checks the immediate return
// value. For a request that was sent it goes on to the answer: the token in memory and in the
// credential store, the device id in the path, and the times left by the log-in.
void TestNubo::loginResults()
{
    QFETCH(QString, situation);
    QFETCH(int, result);
    QFETCH(int, requests);
    QFETCH(bool, readOnly);
    CloudFixture f;
    QVERIFY(f.isValid());
    quiet(f.cloud());
    const KyTest::CloudServer::Account account =
        f.server.addAccount(QStringLiteral("ada@x.org"), QStringLiteral("pw-1"), readOnly);
    // The account exists on the service in each row, so a refusal comes from what is known here.
    // The token is given in one row and the password is held back in another; all else is equal.
    UserClass *user =
        f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"), account.id,
                  situation == QLatin1String("token") ? QStringLiteral("stale") : QString(),
                  situation == QLatin1String("nopassword") ? QString() : QStringLiteral("pw-1"));
    QVERIFY(user);
    f.makeCurrent(user);
    const qint64 now = 1800000000;
    f.cloud()->setClock([now] { return now; });
    UserId asked = user->userId();
    if (situation == QLatin1String("unknown"))
        asked = UserId(QStringLiteral("7b7c8d9e-0f1a-4b2c-9d3e-4f5a6b7c8d9e"));
    // With the sync user null as well, both ids are equal. The call must still answer that there
    // is no such user, and not treat the two null ids as a match.
    if (situation == QLatin1String("null")) {
        f.cloud()->syncData().user = UserId();
        asked = UserId();
    }
    QSignalSpy logins(f.cloud(), &Nubo::loginResult);
    QCOMPARE(f.cloud()->loginUser(asked), result);
    if (requests) {
        QVERIFY(KyTest::waitForCount(logins, 1));
        QCOMPARE(logins.first().at(0).toBool(), true);
        QCOMPARE(logins.first().at(1).toInt(), int(Nubo::ReqUserLogin));
        QCOMPARE(logins.first().at(3).toBool(), readOnly);
        // The token and its kind, with the user and in the credential store.
        const QString token = f.server.account(QStringLiteral("ada@x.org")).token;
        QVERIFY(!token.isEmpty());
        UserModel &users = f.controller()->userModel();
        const UserClass *held = users.userAt(users.Uuid2Idx(UserId(account.id)));
        // Starts as the opposite of the expected value, so the check fails if getCloudToken() does
        // not write it. The same is done for the credential store below.
        bool heldReadOnly = !readOnly;
        QCOMPARE(held->getCloudToken(&heldReadOnly), token);
        QCOMPARE(heldReadOnly, readOnly);
        bool storedReadOnly = !readOnly;
        QCOMPARE(ClientTable::getCloudToken(UserId(account.id), &storedReadOnly), token);
        QCOMPARE(storedReadOnly, readOnly);
        // The path of a log-in carries the key first and the device id second.
        for (const KyTest::CloudServer::Logged &entry : f.server.log()) {
            if (entry.route == QLatin1String("user/login"))
                QCOMPARE(entry.tail.value(1), f.cloud()->deviceId().toString());
        }
        // A log-in outside a pass stores the current user's sync time and
        // leaves the pass's own time at 0, so that a pass follows at once.
        QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
        QCOMPARE(KyTest::sqlite3(f.databasePath(),
                                 QStringLiteral("SELECT CloudLastSync FROM User WHERE UserUuid = "
                                                "'%1'")
                                     .arg(account.id)),
                 QString::number(now));
        QCOMPARE(held->lastCloudSync(), time_t(now));
        QCOMPARE(f.cloud()->syncData().lastSync, qint64(0));
        QCOMPARE(int(f.cloud()->syncData().state), int(Nubo::SyncSessionData::StateUser));
    }
    // Leaves time for a request that should not exist. In the rows that expect none this is the
    // only wait, and the count afterwards has to be 0.
    QTest::qWait(50);
    QCOMPARE(f.server.count(QStringLiteral("user/login")), requests);
    // Without a password no pass can follow, so the state must be done and not left at a step that
    // waits for a log-in.
    if (result == 5)
        QCOMPARE(int(f.cloud()->syncData().state), int(Nubo::SyncSessionData::StateDone));
}

void TestNubo::existenceQuery_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("answer");
    // The address is found in spite of its different letter case. The answer then carries the
    // spelling the service keeps, not the one that was asked for.
    QTest::newRow("known") << "Ada@X.org" << true << "ada@x.org";
    QTest::newRow("unknown") << "bob@x.org" << false << "";
}

void TestNubo::existenceQuery()
{
    QFETCH(QString, email);
    QFETCH(bool, exists);
    QFETCH(QString, answer);
    CloudFixture f;
    QVERIFY(f.isValid());
    f.server.addAccount(QStringLiteral("ada@x.org"), QStringLiteral("pw"));
    QSignalSpy results(f.cloud(), &Nubo::userExistsResult);
    f.cloud()->userExists(email);
    QVERIFY(KyTest::waitForCount(results, 1));
    QCOMPARE(results.first().at(0).toBool(), exists);
    // Sent as the query kind, reported as the answer's kind.
    QCOMPARE(results.first().at(1).toInt(), int(Nubo::ReqUserExists));
    QCOMPARE(results.first().at(2).toString(), answer);
    // The body holds the address as it was typed; making the letter case equal is left to the
    // service. The member is written in lower case here, unlike the one in a user record, so the
    // raw bytes are compared.
    QCOMPARE(f.server.log().first().raw, QString("{\n\t\"email\":\"" + email + "\"\n}").toUtf8());
}

// Registers a local user and follows it to its new id: the service creates the account, and the
// user here is re-keyed to the id in the answer. The signal for new users and the one for log-ins
// are both sent, since the new account comes with a token and counts as logged in. A second user
// then shows how a refusal is reported.
void TestNubo::registration()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *user = f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"), QString(),
                                QString(), QStringLiteral("typed-pw"));
    QVERIFY(user);
    // The id is copied because the user changes its id during registration. The old one is needed
    // afterwards to show that no user is left under it.
    const UserId local = user->userId();
    f.makeCurrent(user);
    QSignalSpy logins(f.cloud(), &Nubo::loginResult);
    QSignalSpy news(f.cloud(), &Nubo::newUserResult);
    f.cloud()->registerUser(local);
    QVERIFY(KyTest::waitForCount(logins, 1));
    const KyTest::CloudServer::Account account = f.server.account(QStringLiteral("ada@x.org"));
    QVERIFY(!account.id.isEmpty());
    QCOMPARE(account.password, QStringLiteral("typed-pw"));
    QCOMPARE(logins.first().at(1).toInt(), int(Nubo::ReqUserWrite));
    QCOMPARE(news.first().at(0).toBool(), true);
    UserModel &users = f.controller()->userModel();
    QCOMPARE(users.Uuid2Idx(local), -1);
    UserClass *cloudUser = users.ptrUserAt(users.Uuid2Idx(UserId(account.id)));
    QVERIFY(cloudUser);
    QCOMPARE(cloudUser->getCloudToken(nullptr), account.token);
    // The pass goes on with the list of sessions. The user's record has just been written, so it
    // does not have to be read first.
    QCOMPARE(int(f.cloud()->syncData().state), int(Nubo::SyncSessionData::StateGetSessionList));
    QVERIFY(!f.everything().contains(QStringLiteral("typed-pw")));

    // A refused write passes the service's text on.
    UserClass *bob = f.addUser(QStringLiteral("Bob"), QStringLiteral("ada@x.org"));
    QVERIFY(bob);
    // The results of the first registration are removed, so that the next one counted is the
    // refusal. The upload itself must wait for a free client, or it would be dropped.
    news.clear();
    QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
    f.cloud()->upload(bob->userId());
    QVERIFY(KyTest::waitForCount(news, 1));
    QCOMPARE(news.first().at(0).toBool(), false);
    QCOMPARE(news.first().at(2).toString(), QStringLiteral("Missing Required Data"));
}

// Puts a password into the database the way an older file has it, and checks that it neither
// appears in the record nor goes out with a request, whether as plain text or as hex. The record
// says that no password was typed, and the registration fails for that reason instead of using the
// old one.
void TestNubo::olderPasswordNeverSent()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const UserId id = ada->userId();
    // An older file kept the password in the user's row, as hex bytes.
    const QByteArray old = QByteArrayLiteral("old-secret-5");
    // The row is changed behind the back of the user model, which is why the users are read in
    // again right after it. From here on the id is used and not the earlier pointer.
    QSqlQuery store(*f.controller()->database());
    QVERIFY(store.exec(QStringLiteral("UPDATE User SET Password = '%1' WHERE UserUuid = '%2'")
                           .arg(QString::fromLatin1(old.toHex()), id.toString())));
    QVERIFY(f.controller()->clientTable()->fromDatabase());
    const QString record = f.cloud()->userToJSON(id, Nubo::ReqUserWrite);
    QVERIFY2(record.contains(QStringLiteral("\n\t\"Password\":\"\",")), qPrintable(record));
    QVERIFY(!record.contains(QString::fromLatin1(old)));
    QVERIFY(!record.contains(QString::fromLatin1(old.toHex())));

    // The write that goes out carries the empty member, which the service
    // refuses.
    QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
    // Empties the log so that its first entry is the write. The wait before it lets a status
    // request of the client finish, which would otherwise take the place of the registration.
    f.server.clearLog();
    QSignalSpy news(f.cloud(), &Nubo::newUserResult);
    f.cloud()->registerUser(id);
    QVERIFY(KyTest::waitForCount(news, 1));
    QCOMPARE(news.first().at(2).toString(), QStringLiteral("Missing Required Data"));
    QCOMPARE(f.server.count(QStringLiteral("user/write")), 1);
    const KyTest::CloudServer::Logged &sent = f.server.log().first();
    // Asks for the member before its value is compared. The member has to be sent, and be empty,
    // as a typed password and a missing one are reported in the same member.
    QVERIFY(sent.body.contains(QStringLiteral("Password")));
    QCOMPARE(sent.body.value(QStringLiteral("Password")), QJsonValue(QString()));
    QVERIFY(!sent.raw.contains(old));
    QVERIFY(!sent.raw.contains(old.toHex()));
}

void TestNubo::updates_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<int>("requests");
    // An update is sent for a user that has a token, and not while a new user is being added. A
    // local user has no record on the service, and without a token the request could not name the
    // account.
    QTest::newRow("local user") << "local" << 0;
    QTest::newRow("cloud user without token") << "notoken" << 0;
    QTest::newRow("while adding a user") << "adding" << 0;
    QTest::newRow("cloud user") << "cloud" << 1;
}

void TestNubo::updates()
{
    QFETCH(QString, who);
    QFETCH(int, requests);
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *user = nullptr;
    if (who == QLatin1String("local")) {
        user = f.addUser(QStringLiteral("Lu"), QStringLiteral("lu@x.org"));
    } else if (who == QLatin1String("notoken")) {
        user = f.addUser(QStringLiteral("No"), QStringLiteral("no@x.org"),
                         QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"));
    } else {
        user = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    }
    QVERIFY(user);
    // The state is set after the log-in has finished, so what it holds back is the update and not
    // the requests of the log-in.
    if (who == QLatin1String("adding"))
        f.controller()->addingNewUser(1);
    f.server.clearLog();
    QSignalSpy news(f.cloud(), &Nubo::newUserResult);
    f.cloud()->onUpdateUser(user);
    // When no request was made this wait ends at once, and the count is taken from the log emptied
    // just before. The answer to a real update is waited for through the signal.
    QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
    QCOMPARE(f.server.count(QStringLiteral("user/update")), requests);
    if (requests) {
        QVERIFY(KyTest::waitForCount(news, 1));
        QCOMPARE(news.first().at(0).toBool(), true);
        QCOMPARE(news.first().at(1).toInt(), int(Nubo::ReqUserUpdate));
    }
}

// Logs two users in and logs the first one out, but makes the second one current before the
// request is sent. The log-out has to use the token of the user it was asked for. Were it built
// from the current user, the second account would lose its token and the first would stay logged
// in.
void TestNubo::logoutOfMarkedUser()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *a = f.addLoggedInUser(QStringLiteral("a@x.org"));
    UserClass *b = f.addLoggedInUser(QStringLiteral("b@x.org"));
    QVERIFY(a && b);
    // Ids and the token are copied now, because they are compared after the log-out, when the
    // users may have been changed or replaced in the model.
    const UserId idA = a->userId();
    const UserId idB = b->userId();
    const QString tokenB = b->getCloudToken(nullptr);
    // Passwords kept from a converted file: the one of the user that leaves
    // would sign it in again at the next start.
    ClientTable::storeCloudPassword(idA, QStringLiteral("kept-a"));
    ClientTable::storeCloudPassword(idB, QStringLiteral("kept-b"));
    // The credential store is not part of the scratch folder's database, and a failed check leaves
    // the function early. The guard removes both passwords on every way out.
    const auto forget = qScopeGuard([&] {
        ClientTable::deleteCloudPassword(idA);
        ClientTable::deleteCloudPassword(idB);
    });
    f.makeCurrent(a);
    // This marks the user; the request follows with a later step of the client. That gap is what
    // allows the switch to the other user below.
    f.cloud()->logout(idA);
    // B becomes the window's user before the next step sends the log-out.
    f.makeCurrent(b);
    f.cloud()->onUserChanged(f.indexOf(b));
    QSignalSpy logins(f.cloud(), &Nubo::loginResult);
    QVERIFY(KyTest::waitForCount(logins, 1, 10000));
    QCOMPARE(logins.first().at(1).toInt(), int(Nubo::ReqUserLogout));
    QCOMPARE(f.server.log().at(f.server.log().size() - 1).route, QStringLiteral("user/logout"));
    UserModel &users = f.controller()->userModel();
    // The first user loses its token, its password in memory and the kept one, while the second
    // keeps all it had. The service is asked as well: a token deleted here alone would remain
    // valid there.
    QVERIFY(users.ptrUserAt(users.Uuid2Idx(idA))->getCloudToken(nullptr).isEmpty());
    QVERIFY(users.ptrUserAt(users.Uuid2Idx(idA))->localPassword().isEmpty());
    QCOMPARE(users.ptrUserAt(users.Uuid2Idx(idB))->getCloudToken(nullptr), tokenB);
    QVERIFY(ClientTable::storedCloudPassword(idA).isEmpty());
    QCOMPARE(ClientTable::storedCloudPassword(idB), QStringLiteral("kept-b"));
    QVERIFY(f.server.account(QStringLiteral("a@x.org")).token.isEmpty());
    QVERIFY(!f.server.account(QStringLiteral("b@x.org")).token.isEmpty());
}

// --- the sync pass -------------------------------------------------------------

void TestNubo::passBatches_data()
{
    QTest::addColumn<bool>("slow");
    QTest::addColumn<QList<int>>("batches");
    // 45 sessions are fetched in groups of at most 20, which gives 20, 20 and 5. On a slow network
    // each request asks for one session, so that a lost reply costs little; the expected list then
    // has 45 ones.
    QTest::newRow("normal") << false << QList<int>{20, 20, 5};
    QList<int> ones;
    for (int i = 0; i < 45; ++i)
        ones << 1;
    QTest::newRow("slow network") << true << ones;
}

// Runs a full pass with 45 sessions on the service and 3 here, and compares both stores. A second
// pass must find nothing to do. After that the log, the settings, the database and an export are
// searched for secrets, since by then all of them have been through every step.
void TestNubo::passBatches()
{
    QFETCH(bool, slow);
    QFETCH(QList<int>, batches);
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const UserId id = ada->userId();
    // The number of beats grows with the index, from 60 to 104, so a session stored under the
    // wrong id would show by its length. The change times differ as well.
    for (int i = 0; i < 45; ++i) {
        const QString sid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        f.server.putSession(id.toString(), KyTest::CloudServer::sessionRecord(
                                               sid, 1700000000 + i * 1000, 60 + i, 1700100000 + i));
    }
    for (int i = 0; i < 3; ++i)
        QVERIFY(!f.addLocalSession(id, 1710000000 + i * 1000, 80, 1710100000 + i).isNull());
    f.cloud()->setSlowNetwork(slow);
    // This secret has no part in the pass. It is stored beforehand so that the search at the end
    // covers the proxy's password too, along with those of the cloud.
    f.prefs.set(PrefStrings::PROXY_PASS, QStringLiteral("proxy-secret-9"));
    f.server.clearLog();
    QSignalSpy progress(f.cloud(), &Nubo::nuboProgress);
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass(slow ? 60000 : 30000));

    QList<int> sent;
    for (const KyTest::CloudServer::Logged &entry : f.server.log()) {
        // One request names its sessions in a single string with commas between them, so the
        // number of parts is the size of the batch. The list keeps the order of the requests, and
        // the smaller batch has to be the last.
        if (entry.route == QLatin1String("session/read"))
            sent << entry.body.value(QStringLiteral("SessionUuids")).toString().split(',').size();
    }
    QCOMPARE(sent, batches);
    QCOMPARE(f.server.count(QStringLiteral("session/write")), 3);
    QCOMPARE(f.server.count(QStringLiteral("user/update")), 1); // the last-sync date
    // Both stores hold the same sessions, every one whole.
    QCOMPARE(f.localSessions(id), 48);
    QCOMPARE(f.server.sessionIds(id.toString()).size(), 48);
    QSqlQuery query(*f.controller()->database());
    // Goes through every stored row and asks the service for the same id. A session missing there
    // gives 0 beats and fails. The count below makes sure that the loop did see all 45 + 3 rows
    // and did not end early.
    QVERIFY(query.exec(QStringLiteral("SELECT SessionUuid, length(SampledIBI) FROM Session")));
    int checked = 0;
    while (query.next()) {
        // Resampled beats are stored as 16-bit values.
        const QJsonObject remote = f.server.session(query.value(0).toString());
        QCOMPARE(query.value(1).toInt() / 2, serverBeats(remote));
        ++checked;
    }
    QCOMPARE(checked, 48);
    QVERIFY(query.exec(QStringLiteral("SELECT SessionUuid, LastModified FROM Session")));
    // The change times have to be equal on both sides. If storing a download or sending an upload
    // gave a session a new time, one copy would look newer, and the next pass would move it again.
    while (query.next()) {
        const QJsonObject remote = f.server.session(query.value(0).toString());
        QCOMPARE(qint64(remote.value(QStringLiteral("LastModified")).toDouble()),
                 query.value(1).toLongLong());
    }
    QVERIFY(!progress.isEmpty());

    // A second pass moves nothing.
    f.server.clearLog();
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    QCOMPARE(f.server.count(QStringLiteral("session/read")), 0);
    QCOMPARE(f.server.count(QStringLiteral("session/write")), 0);
    QCOMPARE(f.server.count(QStringLiteral("session/update")), 0);
    QCOMPARE(f.server.count(QStringLiteral("user/read")), 3); // user, sessions, journals

    // No secret reached the log, the settings file or the database.
    const QString token = f.server.account(QStringLiteral("ada@x.org")).token;
    // An empty token would be found in any text, and the searches below would fail for the wrong
    // reason.
    QVERIFY(!token.isEmpty());
    QFile conf(f.prefs.fileName());
    const QByteArray settings = conf.open(QIODevice::ReadOnly) ? conf.readAll() : QByteArray();
    QFile db(f.databasePath());
    QVERIFY(db.open(QIODevice::ReadOnly));
    const QByteArray file = db.readAll();
    // The database is searched as raw bytes, which also covers pages that no query returns. The
    // settings file is read the same way.
    const QStringList secrets{token, f.server.apiKey(), QStringLiteral("pw-ada@x.org"),
                              QStringLiteral("proxy-secret-9")};
    for (const QString &secret : secrets) {
        QVERIFY2(!f.everything().contains(secret), qPrintable(secret));
        QVERIFY(!settings.contains(secret.toUtf8()));
        QVERIFY(!file.contains(secret.toUtf8()));
    }

    // Nor does an export of the user with every session.
    const QString exported = f.dir.filePath(QStringLiteral("all.json"));
    // The export asks for a file name through this runner. The test answers with a fixed path in
    // the scratch folder, so no dialog waits for input. The previous runner is kept and put back
    // after the export dialog is gone.
    const FileDialogRunner previous =
        setFileDialogRunner([exported](const FileDialogRequest &) { return exported; });
    {
        ExportClass dialog(f.controller()->database(), f.controller()->primaryTable(),
                           f.controller()->clientTable(), f.controller()->userModel(), f.cloud(),
                           17, QStringLiteral("Export"), nullptr);
        dialog.show();
        QTreeWidget *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        // One user makes one entry below the first group, and its check box sits in the first
        // column. The tree is checked before the box is fetched, since a missing item would be
        // followed by its null pointer.
        QVERIFY(tree && tree->topLevelItem(0) && tree->topLevelItem(0)->childCount() == 1);
        auto *box = qobject_cast<QCheckBox *>(tree->itemWidget(tree->topLevelItem(0)->child(0), 0));
        QVERIFY(box);
        box->setChecked(true);
        dialog.findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
        // The dialog may have no thread to show, so the wait is made only if there is one. The
        // events handled after it deliver what the thread has queued for the dialog while that
        // still exists.
        if (ExportThread *thread = dialog.exportThread())
            QVERIFY(KyTest::waitUntil([thread] { return thread->isFinished(); }, 30000));
        QCoreApplication::processEvents();
    }
    setFileDialogRunner(previous);
    QFile json(exported);
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QByteArray written = json.readAll();
    const QJsonArray blocks =
        QJsonDocument::fromJson(written).object().value(QStringLiteral("export")).toArray();
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks.at(0).toObject().value(QStringLiteral("sessions")).toArray().size(), 48);
    for (const QString &secret : secrets)
        QVERIFY2(!written.contains(secret.toUtf8()), qPrintable(secret));
}

void TestNubo::userRecordFromServer_data()
{
    // The service's record against the local one: seconds it is newer.
    QTest::addColumn<int>("newer");
    QTest::newRow("newer there") << 100;
    QTest::newRow("same age") << 0;
}

// Answers the user read with a prepared record that is newer or equally old. A newer one must
// replace the names, dates, level and settings in memory and in the row. An equally old one must
// change nothing, although its values differ. In both cases the token, its kind, the password and
// the sync id have to survive, as the record has none of them.
void TestNubo::userRecordFromServer()
{
    QFETCH(int, newer);
    CloudFixture f;
    QVERIFY(f.isValid());
    // A read-only account, so that its flag has to survive.
    UserClass *ro = f.addLoggedInUser(QStringLiteral("ro@x.org"), true);
    QVERIFY(ro);
    const UserId id = ro->userId();
    // The log-in is followed by a pass of its own. It has to be over before the prepared answer is
    // queued, or it would use up that answer.
    QVERIFY(f.waitForPass());
    UserModel &users = f.controller()->userModel();
    // Looks the user up anew at each use, because a downloaded record may replace the object
    // behind an earlier pointer.
    auto held = [&] { return users.ptrUserAt(users.Uuid2Idx(id)); };
    held()->setSyncId(QStringLiteral("sync-77"));
    QVERIFY(f.controller()->clientTable()->updateUser(*held()));
    const QString token = f.server.account(QStringLiteral("ro@x.org")).token;
    // A copy of the user as it is now, to compare with after the pass. A pointer would show the
    // changed values and could not prove anything.
    const UserClass before(held()->identity(), *held());

    // A second user object is filled to get a valid settings text without spelling out its format.
    // Its values are not the defaults one would find without a download, so reading 7.5 and 41.5
    // back shows that the text was taken in.
    UserClass shaped;
    shaped.setBreathCycleTime(7.5);
    shaped.setStressBaseline(41.5, 12.25);
    const QString settings = shaped.settingsText();
    const qint64 updated = qint64(before.updated()) + newer;
    const QJsonObject record{
        {QStringLiteral("Response"), "User Found"},
        {QStringLiteral("Email"), "RO@x.org"},
        {QStringLiteral("FirstName"), "Nova"},
        {QStringLiteral("LastName"), "Cloud"},
        {QStringLiteral("DOB"), 19910203},
        {QStringLiteral("Gender"), 1},
        {QStringLiteral("DateCreated"), 1680000000},
        {QStringLiteral("DateUpdated"), updated},
        {QStringLiteral("DefaultChallengeLevel"), 3},
        {QStringLiteral("Settings"), QString::fromLatin1(settings.toUtf8().toHex())}};
    // One answer is queued for this route, and the pass starts with the read of the user. The
    // lists that follow on the same route are answered by the service in the usual way.
    f.server.script(QStringLiteral("user/read"), "UserRead", QJsonDocument(record).toJson());
    f.server.clearLog();
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    QCOMPARE(f.server.log().first().body.value(QStringLiteral("RequestType")).toString(),
             QStringLiteral("full"));
    // Neither age sends the user back.
    QCOMPARE(f.server.count(QStringLiteral("user/write")), 0);
    QCOMPARE(f.server.count(QStringLiteral("user/update")), 0);

    const UserClass *user = held();
    QVERIFY(user);
    const QString row =
        KyTest::sqlite3(f.databasePath(),
                        QStringLiteral("SELECT FirstName, LastName, Email, DOB, Sex, DateCreated, "
                                       "DateUpdated, DefaultChallengeLevel, SyncUuid FROM User "
                                       "WHERE UserUuid = '%1'")
                            .arg(id.toString()));
    if (newer > 0) {
        QCOMPARE(user->identity().firstName, QStringLiteral("Nova"));
        QCOMPARE(user->identity().lastName, QStringLiteral("Cloud"));
        QCOMPARE(user->identity().email, QStringLiteral("RO@x.org"));
        QCOMPARE(user->identity().dateOfBirth, 19910203);
        QCOMPARE(user->identity().sex, 1);
        QCOMPARE(qint64(user->identity().created), qint64(1680000000));
        QCOMPARE(qint64(user->updated()), updated);
        QCOMPARE(user->defaultChallenge(), 3);
        QCOMPARE(user->settingsText(), settings);
        QCOMPARE(user->getBreathCycleTimeMSecs(), 7.5);
        QCOMPARE(user->stressBaselineRmssd(), 41.5);
        // The sync id at the end comes from here and not from the record. Had the row been written
        // from the downloaded values alone, it would have been lost.
        QCOMPARE(
            row,
            QStringLiteral("Nova|Cloud|RO@x.org|19910203|1|1680000000|%1|3|sync-77").arg(updated));
        QCOMPARE(KyTest::sqlite3(f.databasePath(),
                                 QStringLiteral("SELECT Settings FROM User WHERE UserUuid = '%1'")
                                     .arg(id.toString())),
                 settings);
    } else {
        QCOMPARE(user->identity().firstName, before.identity().firstName);
        QCOMPARE(user->identity().lastName, before.identity().lastName);
        QCOMPARE(user->identity().dateOfBirth, before.identity().dateOfBirth);
        QCOMPARE(user->defaultChallenge(), before.defaultChallenge());
        QCOMPARE(user->settingsText(), before.settingsText());
        QVERIFY(row.startsWith(before.identity().firstName + QLatin1Char('|')));
    }
    // What the service's record does not hold stays.
    bool readOnly = false;
    QCOMPARE(user->getCloudToken(&readOnly), token);
    QVERIFY(readOnly);
    QCOMPARE(user->localPassword(), QStringLiteral("pw-ro@x.org"));
    QCOMPARE(user->syncId(), QStringLiteral("sync-77"));
    readOnly = false;
    QCOMPARE(ClientTable::getCloudToken(id, &readOnly), token);
    QVERIFY(readOnly);
}

// The user record here is newer than the service's: reading it drops the
// read and sends the user back in its place. The upload may take the freed
// read's address; its answer must still be read as its own, not taken for
// the request just handled and dropped unread.
void TestNubo::newerUserHereGoesBack()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    QVERIFY(f.waitForPass());
    // Makes the service's record 100 seconds older than the one here. This is the case opposite to
    // userRecordFromServer(), where the service's record is as new or newer.
    f.server.setAccountUpdated(QStringLiteral("ada@x.org"), qint64(ada->updated()) - 100);
    f.server.clearLog();
    QSignalSpy results(f.cloud(), &Nubo::newUserResult);
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());

    QCOMPARE(f.server.count(QStringLiteral("user/write")), 1);
    QString sentEmail;
    for (const KyTest::CloudServer::Logged &entry : f.server.log()) {
        if (entry.route == QLatin1String("user/write"))
            sentEmail = entry.body.value(QStringLiteral("Email")).toString();
    }
    QCOMPARE(sentEmail, QStringLiteral("ada@x.org"));
    // The service keeps its account and says so; the client reads that
    // answer and goes on with the pass.
    QList<QVariantList> writeResults;
    // Keeps the results of the write alone, since other requests of the pass may report through
    // the same signal. The write is refused because the account exists, so its result is false,
    // yet the pass still has to reach its end.
    for (const QVariantList &result : qAsConst(results)) {
        if (result.at(1).toInt() == Nubo::ReqUserWrite)
            writeResults << result;
    }
    QCOMPARE(writeResults.size(), 1);
    QCOMPARE(writeResults.first().at(0).toBool(), false);
    QCOMPARE(writeResults.first().at(2).toString(), QStringLiteral("User Exists"));
    QCOMPARE(f.log.count(QStringLiteral("Warning: Write User failed:")), 1);
    // The first read is the one that found the older record. At least one more shows that the pass
    // went on to the lists after the refused write.
    QVERIFY(f.server.count(QStringLiteral("user/read")) >= 2);
}

// A list may name no sessions by leaving out the arrays. The client must take it for an empty list
// and go on. It then regards both sessions here as missing on the service and writes them as new,
// including the one the service in fact holds.
void TestNubo::listWithoutArrays()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const UserId id = ada->userId();
    const qint64 updated = qint64(ada->updated());
    QVERIFY(f.waitForPass());
    // Both sessions are added after the pass that follows the log-in, so no earlier upload can
    // have taken them to the service.
    const SessionId held = f.addLocalSession(id, 1710000000, 80, 1710100000);
    const SessionId mine = f.addLocalSession(id, 1710005000, 80, 1710100000);
    // The service holds one of them already, as new as here.
    f.server.putSession(id.toString(), KyTest::CloudServer::sessionRecord(
                                           held.toString(), 1710000000, 80, 1710100000));
    // The user record as the service keeps it, then a list naming no items
    // and no times.
    f.server.script(QStringLiteral("user/read"), "UserRead",
                    QJsonDocument(QJsonObject{{QStringLiteral("Response"), "User Found"},
                                              {QStringLiteral("Email"), "ada@x.org"},
                                              {QStringLiteral("DateUpdated"), updated}})
                        .toJson());
    // Queued behind the user record on the same route, so it answers the second read of the pass.
    // The user record goes first with an equal update time, which keeps the user from being sent
    // back.
    f.server.script(QStringLiteral("user/read"), "UserRead",
                    QJsonDocument(QJsonObject{{QStringLiteral("Response"), "List Found"},
                                              {QStringLiteral("UserUuid"), id.toString()}})
                        .toJson());
    f.server.clearLog();
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    QStringList written;
    for (const KyTest::CloudServer::Logged &entry : f.server.log()) {
        if (entry.route == QLatin1String("session/write"))
            written << entry.body.value(QStringLiteral("SessionUuid")).toString();
    }
    // The order of the uploads is of no interest here, and the ids are random, so both lists are
    // sorted before they are compared.
    written.sort();
    QStringList expected{held.toString(), mine.toString()};
    expected.sort();
    QCOMPARE(written, expected);
    // An update would mean that the client knew of a copy on the service. With no items listed
    // there is none to compare with, so both go out as writes.
    QCOMPARE(f.server.count(QStringLiteral("session/update")), 0);
    QCOMPARE(f.server.count(QStringLiteral("session/read")), 0);
    QVERIFY(!f.server.session(mine.toString()).isEmpty());
}

// Uploads a session, deletes it here and syncs again. The service still lists it, and a client
// that forgot the deletion would fetch it back. The deletion has to travel as an update with the
// delete flag, and no session may be read.
void TestNubo::deletionMark()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const UserId id = ada->userId();
    const SessionId gone = f.addLocalSession(id, 1710000000, 80, 1710100000);
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    QCOMPARE(f.server.sessionIds(id.toString()).size(), 1);
    f.controller()->primaryTable()->deleteSession(gone);
    f.server.clearLog();
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    QCOMPARE(f.server.count(QStringLiteral("session/read")), 0);
    QCOMPARE(f.server.count(QStringLiteral("session/update")), 1);
    for (const KyTest::CloudServer::Logged &entry : f.server.log()) {
        if (entry.route == QLatin1String("session/update")) {
            // The third part of the path names the session, after the key and one more part. The
            // body carries the flag, so both are needed to see that the right session is marked.
            QCOMPARE(entry.tail.value(2), gone.toString());
            QCOMPARE(entry.body.value(QStringLiteral("DeleteFlag")).toInt(), 1);
        }
    }
    QVERIFY(f.server.isDeleted(gone.toString()));
}

// A read-only account must not send anything, although a session is waiting here. The pass still
// has to end and keep its time, or the client would start over again and again.
void TestNubo::readOnlyUploadsNothing()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ro@x.org"), true);
    QVERIFY(ada);
    QVERIFY(ada->isReadOnly());
    f.addLocalSession(ada->userId(), 1710000000, 80, 1710100000);
    f.server.clearLog();
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    QCOMPARE(f.server.count(QStringLiteral("session/write")), 0);
    // The pass ends without the last-sync request.
    QCOMPARE(f.server.count(QStringLiteral("user/update")), 0);
    QVERIFY(f.cloud()->syncData().lastSync != 0);
}

void TestNubo::busyWindowPauses_data()
{
    // What the window is busy with: a recording or replay state, or an open
    // handheld transfer.
    QTest::addColumn<int>("recording");
    QTest::addColumn<bool>("transfer");
    QTest::newRow("recording") << int(Viewmode::RecordingSessionView) << false;
    QTest::newRow("replay") << int(Viewmode::ReplayingSessionView) << false;
    QTest::newRow("handheld transfer") << int(Viewmode::NotRecording) << true;
}

// Checks the pause at both ends of a request. With the window busy from the start, no request is
// sent. When it becomes busy while a reply is on its way, the pass ends with that reply. Neither
// may store a sync time, because nothing was synced.
void TestNubo::busyWindowPauses()
{
    QFETCH(int, recording);
    QFETCH(bool, transfer);
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const UserId id = ada->userId();
    f.addLocalSession(id, 1710000000, 80, 1710100000);
    // In the transfer row the recording state stays at rest, so the open transfer alone has to
    // cause the pause; in the other two it is the recording state alone. Switching off clears
    // both.
    auto busy = [&](bool on) {
        f.window.mode.setRecording(on ? Viewmode::Recording(recording) : Viewmode::NotRecording);
        f.window.mode.transferOpen = on && transfer;
    };
    const QString storedSync =
        QStringLiteral("SELECT CloudLastSync FROM User WHERE UserUuid = '%1'").arg(id.toString());
    busy(true);
    f.server.clearLog();
    const qint64 before = f.cloud()->syncData().lastSync;
    const QString storedBefore = KyTest::sqlite3(f.databasePath(), storedSync);
    QSignalSpy progress(f.cloud(), &Nubo::nuboProgress);
    f.cloud()->forceSync();
    // Two progress signals show that the client went through its steps and held back each time,
    // and was not simply slow to begin. The -2 in the first one is how the pause is reported.
    QVERIFY(KyTest::waitForCount(progress, 2));
    QTest::qWait(200);
    QCOMPARE(progress.first().at(0).toInt(), -2);
    QCOMPARE(f.server.log().size(), 0);
    QCOMPARE(f.cloud()->syncData().lastSync, before);
    QCOMPARE(KyTest::sqlite3(f.databasePath(), storedSync), storedBefore);

    // A reply that lands once the window is busy again ends the pass without
    // a sync time.
    busy(false);
    // The reply is held for 300 ms, which leaves time to make the window busy between the arrival
    // of the request and its answer. No new sync is asked for: the waiting pass has to go on by
    // itself once the window is free.
    f.server.setFault(QStringLiteral("user/read"), KyTest::CloudServer::Delay, 300, 1);
    QVERIFY(KyTest::waitUntil([&] { return f.server.count(QStringLiteral("user/read")) == 1; }));
    busy(true);
    QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
    QCOMPARE(int(f.cloud()->syncData().state), int(Nubo::SyncSessionData::StateDone));
    QCOMPARE(f.cloud()->syncData().lastSync, before);
    QCOMPARE(KyTest::sqlite3(f.databasePath(), storedSync), storedBefore);
    // Many step delays fit into this time, so a pass that started again while the window is busy
    // would have sent a second read.
    QTest::qWait(200);
    QCOMPARE(f.server.count(QStringLiteral("user/read")), 1);
    QCOMPARE(f.server.log().size(), 1);
    busy(false);
}

void TestNubo::uncheckedPeerReplies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("flagged other session") << "flagged";
    QTest::newRow("flagged the session sent") << "flaggedown";
    QTest::newRow("batch with another user's session") << "otheruser";
    QTest::newRow("batch with a session not asked for") << "notasked";
}

// Gives the client replies it must not follow blindly. A flagged reply may delete a session here
// only if it names the one just sent, and a batch may store only sessions that were asked for and
// belong to the user. The first two kinds end in their own branch; the two batch kinds share the
// rest of the function.
void TestNubo::uncheckedPeerReplies()
{
    QFETCH(QString, kind);
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const UserId id = ada->userId();
    const SessionId mine = f.addLocalSession(id, 1710000000, 80, 1710100000);
    const SessionId other = f.addLocalSession(id, 1710005000, 80, 1710100000);
    if (kind == QLatin1String("flaggedown")) {
        // The service holds `mine` as deleted: the upload is answered with
        // the flag, and the session goes here too.
        f.server.putSession(id.toString(), KyTest::CloudServer::sessionRecord(
                                               other.toString(), 1710005000, 80, 1710100000));
        f.server.putSession(
            id.toString(),
            KyTest::CloudServer::sessionRecord(mine.toString(), 1710000000, 80, 1710100000), true);
        f.cloud()->forceSync();
        QVERIFY(f.waitForPass());
        QCOMPARE(f.server.count(QStringLiteral("session/write")), 1);
        QVERIFY(!f.controller()->primaryTable()->haveSession(mine, false));
        QVERIFY(f.controller()->primaryTable()->haveSession(other, false));
        return;
    }
    if (kind == QLatin1String("flagged")) {
        // Only `mine` travels; the reply names `other`.
        f.server.putSession(id.toString(), KyTest::CloudServer::sessionRecord(
                                               other.toString(), 1710005000, 80, 1710100000));
        QJsonObject reply{{QStringLiteral("Response"), "Flagged Session"},
                          {QStringLiteral("SessionUuid"), other.toString()}};
        // The prepared answer to the upload names the other session. Both must still be here
        // afterwards: the one sent was not named, and the one named was not sent.
        f.server.script(QStringLiteral("session/write"), "SessionWrite",
                        QJsonDocument(reply).toJson());
        f.cloud()->forceSync();
        QVERIFY(f.waitForPass());
        QVERIFY(f.controller()->primaryTable()->haveSession(mine, false));
        QVERIFY(f.controller()->primaryTable()->haveSession(other, false));
        return;
    }
    const QString wanted = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString intruder = QUuid::createUuid().toString(QUuid::WithoutBraces);
    f.server.putSession(id.toString(),
                        KyTest::CloudServer::sessionRecord(wanted, 1720000000, 70, 1720000100));
    QJsonObject good = KyTest::CloudServer::sessionRecord(wanted, 1720000000, 70, 1720000100);
    good.insert(QStringLiteral("UserUuid"), id.toString());
    // The two bad records differ in what is wrong. One has the id that was asked for but belongs
    // to another user; the other belongs to the right user but was not asked for. Both start at
    // 1730000000, which tells them from the good record at 1720000000.
    QJsonObject bad = KyTest::CloudServer::sessionRecord(
        kind == QLatin1String("otheruser") ? wanted : intruder, 1730000000, 70, 1730000100);
    bad.insert(QStringLiteral("UserUuid"),
               kind == QLatin1String("otheruser")
                   ? QStringLiteral("9a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d")
                   : id.toString());
    // The bad record stands first, so the good one is reached only if refusing a record does not
    // end the handling of the batch.
    f.server.script(QStringLiteral("session/read"), "SessionReadBatch",
                    QJsonDocument(QJsonArray{bad, good}).toJson());
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    QSqlQuery query(*f.controller()->database());
    // Looks for both ids at once. One row is expected, with the right owner and the start time of
    // the good record; in the other-user case the id alone could not tell which of the two was
    // stored.
    QVERIFY(query.exec(QStringLiteral("SELECT UserUuid, IBIStartTime FROM Session WHERE "
                                      "SessionUuid IN ('%1', '%2')")
                           .arg(wanted, intruder)));
    int rows = 0;
    while (query.next()) {
        ++rows;
        QCOMPARE(query.value(0).toString(), id.toString());
        QCOMPARE(query.value(1).toLongLong(), 1720000000);
    }
    // The refused record did not keep the good one out.
    QCOMPARE(rows, 1);
}

namespace {

// The service's record of ada@x.org, newer than the one here, with the
// first name "Nova".
QJsonObject newerUserRecord()
{
    // The update time is written as a double because it does not fit into a 32-bit int. It lies
    // far ahead of the times the tests use, so the record counts as newer than any user here and
    // is taken over unless something in it is refused.
    return {
        {QStringLiteral("Response"), "User Found"},  {QStringLiteral("Email"), "ada@x.org"},
        {QStringLiteral("FirstName"), "Nova"},       {QStringLiteral("LastName"), "Cloud"},
        {QStringLiteral("DOB"), 19910203},           {QStringLiteral("Gender"), 1},
        {QStringLiteral("DateCreated"), 1680000000}, {QStringLiteral("DateUpdated"), 4000000000.0},
        {QStringLiteral("DefaultChallengeLevel"), 3}};
}

} // namespace

void TestNubo::outOfRangeNumbers_data()
{
    // A member of a downloaded session or user record set to a value; the
    // record is stored only when every number fits what it is read into.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("stored");
    // The first element is a usable score and only the last is the value under test, so one bad
    // element has to be enough to refuse the whole record.
    const auto array = [](double last) { return QJsonValue(QJsonArray{0.5, last}); };
    QTest::newRow("session start in range") << "session"
                                            << "IBIStartTime" << QJsonValue(1720000000) << true;
    // 1e300 is a valid JSON number but fits no integer type. Converting such a double to an
    // integer is undefined in C++, so the range has to be checked while the value is still a
    // double.
    QTest::newRow("session start huge") << "session"
                                        << "IBIStartTime" << QJsonValue(1e300) << false;
    // A signed 64-bit integer goes down to about -9.2e18, so -1e19 lies just outside it.
    QTest::newRow("session change time below any") << "session"
                                                   << "LastModified" << QJsonValue(-1e19) << false;
    // 3e9 would fit into 64 bits but not into an int, whose largest value is 2147483647. The limit
    // is that of the field the number is read into, not one limit for all.
    QTest::newRow("session level past int") << "session"
                                            << "ChallengeLevel" << QJsonValue(3e9) << false;
    // A number may also come as text, and the text has to be held to the same range as a plain
    // number.
    QTest::newRow("session achievement as long text")
        << "session"
        << "Achievement" << QJsonValue("-99999999999") << false;
    // The largest float is about 3.4e38. 1e39 is an ordinary double and would become infinite when
    // stored as a float.
    QTest::newRow("session share past float") << "session"
                                              << "PctMedium" << QJsonValue(1e39) << false;
    QTest::newRow("session coherence past float")
        << "session"
        << "EntrainmentParameter" << array(1e300) << false;
    QTest::newRow("session handheld time huge") << "session"
                                                << "ky2StartTime" << QJsonValue(1e20) << false;
    QTest::newRow("user record in range") << "user"
                                          << "DOB" << QJsonValue(19910203) << true;
    QTest::newRow("user birth date past int") << "user"
                                              << "DOB" << QJsonValue(1e10) << false;
    // -5 fits the type without trouble. It is refused because an update time must not be negative,
    // so the check is more than one of size.
    QTest::newRow("user update time negative") << "user"
                                               << "DateUpdated" << QJsonValue(-5) << false;
    QTest::newRow("user update time huge") << "user"
                                           << "DateUpdated" << QJsonValue(1e20) << false;
    QTest::newRow("user level past int") << "user"
                                         << "DefaultChallengeLevel" << QJsonValue(-1e12) << false;
    QTest::newRow("user gender as huge text") << "user"
                                              << "Gender" << QJsonValue("1e40") << false;
    // A journal entry's member; the list's change time of a session, which
    // decides whether it is read at all; a log-in's user record.
    QTest::newRow("journal in range") << "journal"
                                      << "DateCreated" << QJsonValue(1700000000) << true;
    QTest::newRow("journal creation time huge") << "journal"
                                                << "DateCreated" << QJsonValue(1e20) << false;
    QTest::newRow("session list in range") << "list"
                                           << "LastModified" << QJsonValue(1720000100) << true;
    // Here the list is at fault and not the session itself: with an unusable change time the
    // session must not even be requested.
    QTest::newRow("session list change time huge") << "list"
                                                   << "LastModified" << QJsonValue(1e19) << false;
    QTest::newRow("log-in in range") << "login"
                                     << "DefaultChallengeLevel" << QJsonValue(3) << true;
    QTest::newRow("log-in level past int") << "login"
                                           << "DefaultChallengeLevel" << QJsonValue(1e12) << false;
    QTest::newRow("log-in update time huge") << "login"
                                             << "DateUpdated" << QJsonValue(1e20) << false;
}

// Five kinds of records take five ways through this function, and each ends by comparing what was
// stored with the row's expectation. The rows with a value in range run the same way, which proves
// that it is the number that gets a record refused and not some other part of the prepared answer.
void TestNubo::outOfRangeNumbers()
{
    QFETCH(QString, record);
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, stored);
    CloudFixture f;
    QVERIFY(f.isValid());
    if (record == QLatin1String("login")) {
        quiet(f.cloud());
        const KyTest::CloudServer::Account account =
            f.server.addAccount(QStringLiteral("ada@x.org"), QStringLiteral("pw-1"));
        UserClass *user = f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"), account.id,
                                    QString(), QStringLiteral("pw-1"));
        QVERIFY(user);
        f.makeCurrent(user);
        QJsonObject reply = newerUserRecord();
        reply.insert(QStringLiteral("Response"), "Login Successful");
        reply.insert(QStringLiteral("Email"), "ada@x.org");
        reply.insert(QStringLiteral("UserUuid"), account.id);
        reply.insert(QStringLiteral("Token"), "tok-login");
        reply.insert(QStringLiteral("TokenType"), "ReadWrite");
        // The value under test is inserted last and replaces a member of the same name. With a
        // number out of range the log-in has to fail as a whole: the signal says false and no
        // token is stored.
        reply.insert(key, value);
        f.server.script(QStringLiteral("user/login"), "UserLogin", QJsonDocument(reply).toJson());
        QSignalSpy logins(f.cloud(), &Nubo::loginResult);
        QCOMPARE(f.cloud()->loginUser(user->userId()), 2);
        QVERIFY(KyTest::waitForCount(logins, 1));
        QCOMPARE(logins.first().at(0).toBool(), stored);
        bool readOnly = true;
        QCOMPARE(ClientTable::getCloudToken(UserId(account.id), &readOnly),
                 stored ? QStringLiteral("tok-login") : QString());
        return;
    }
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const UserId id = ada->userId();
    if (record == QLatin1String("journal")) {
        QVERIFY(f.waitForPass());
        const QString wanted = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QJsonObject entry{{QStringLiteral("JournalUuid"), wanted},
                          {QStringLiteral("DateCreated"), 1700000000},
                          {QStringLiteral("LastModified"), 1700000100},
                          {QStringLiteral("Content"), "from the cloud"},
                          {QStringLiteral("Mood"), "Happy"}};
        entry.insert(key, value);
        // The entry is put on the service after the first pass is over, so that the pass asked for
        // next is the one that has to fetch it or leave it.
        f.server.putJournal(id.toString(), entry);
        f.cloud()->forceSync();
        QVERIFY(f.waitForPass());
        QCOMPARE(
            KyTest::sqlite3(f.databasePath(),
                            QStringLiteral("SELECT count(*) FROM Journal WHERE JournalUuid = '%1'")
                                .arg(wanted)),
            stored ? QStringLiteral("1") : QStringLiteral("0"));
        return;
    }
    if (record == QLatin1String("list")) {
        const qint64 updated = qint64(ada->updated());
        QVERIFY(f.waitForPass());
        const QString wanted = QUuid::createUuid().toString(QUuid::WithoutBraces);
        f.server.putSession(id.toString(),
                            KyTest::CloudServer::sessionRecord(wanted, 1720000000, 70, 1720000100));
        // The user record as the service keeps it, then the list.
        f.server.script(QStringLiteral("user/read"), "UserRead",
                        QJsonDocument(QJsonObject{{QStringLiteral("Response"), "User Found"},
                                                  {QStringLiteral("Email"), "ada@x.org"},
                                                  {QStringLiteral("DateUpdated"), updated}})
                            .toJson());
        f.server.script(
            QStringLiteral("user/read"), "UserRead",
            QJsonDocument(QJsonObject{{QStringLiteral("Response"), "List Found"},
                                      {QStringLiteral("UserUuid"), id.toString()},
                                      {QStringLiteral("SessionUuids"), QJsonArray{wanted}},
                                      {key, QJsonArray{value}}})
                .toJson());
        f.server.clearLog();
        f.cloud()->forceSync();
        QVERIFY(f.waitForPass());
        QCOMPARE(f.server.count(QStringLiteral("session/read")) > 0, stored);
        QCOMPARE(f.controller()->primaryTable()->haveSession(SessionId(KyUuid(wanted)), false),
                 stored);
        return;
    }
    if (record == QLatin1String("session")) {
        const QString wanted = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QJsonObject reply = KyTest::CloudServer::sessionRecord(wanted, 1720000000, 70, 1720000100);
        // The service holds a sound copy of the session, so its list offers it and the client asks
        // for it. The prepared answer to that read then carries the altered number.
        f.server.putSession(id.toString(), reply);
        reply.insert(QStringLiteral("UserUuid"), id.toString());
        reply.insert(key, value);
        f.server.script(QStringLiteral("session/read"), "SessionReadBatch",
                        QJsonDocument(QJsonArray{reply}).toJson());
        f.cloud()->forceSync();
        QVERIFY(f.waitForPass());
        // The session is read once in each row, so a missing session in the end means that it was
        // refused and not that it was never fetched.
        QCOMPARE(f.server.count(QStringLiteral("session/read")), 1);
        QCOMPARE(f.controller()->primaryTable()->haveSession(SessionId(KyUuid(wanted)), false),
                 stored);
        return;
    }
    QVERIFY(f.waitForPass());
    UserModel &users = f.controller()->userModel();
    const QString before = users.ptrUserAt(users.Uuid2Idx(id))->identity().firstName;
    QJsonObject reply = newerUserRecord();
    reply.insert(key, value);
    f.server.script(QStringLiteral("user/read"), "UserRead", QJsonDocument(reply).toJson());
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    const UserClass *user = users.ptrUserAt(users.Uuid2Idx(id));
    QVERIFY(user);
    QCOMPARE(user->identity().firstName, stored ? QStringLiteral("Nova") : before);
    // Memory and database have to agree in both outcomes. A record refused after it was half
    // stored, or stored without the model knowing, would show a difference here.
    QCOMPARE(
        KyTest::sqlite3(
            f.databasePath(),
            QStringLiteral("SELECT FirstName FROM User WHERE UserUuid = '%1'").arg(id.toString())),
        user->identity().firstName);
}

// The record is newer and valid, so it would be taken over if it were short enough. The name has
// to stay as it was, and the log must tell of the dropped bytes. The pass goes on to its end in
// spite of the lost answer.
void TestNubo::oversizedReplyDropped()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const UserId id = ada->userId();
    QVERIFY(f.waitForPass());
    UserModel &users = f.controller()->userModel();
    const QString before = users.ptrUserAt(users.Uuid2Idx(id))->identity().firstName;
    // A well-formed record made longer than any reply may be.
    QJsonObject reply = newerUserRecord();
    // The padding alone is as long as the limit, so together with the other members the reply is
    // longer. The size follows the constant and needs no change when that does.
    reply.insert(QStringLiteral("Padding"), QString(Nubo::kReplyLimit, QLatin1Char('x')));
    f.server.script(QStringLiteral("user/read"), "UserRead", QJsonDocument(reply).toJson());
    f.cloud()->forceSync();
    // A longer limit than usual, because the big answer has to be encrypted, sent and received
    // before the pass can go on.
    QVERIFY(f.waitForPass(60000));
    QCOMPARE(users.ptrUserAt(users.Uuid2Idx(id))->identity().firstName, before);
    QVERIFY(f.log.count(QStringLiteral("bytes dropped")) >= 1);
}

// The pulse samples exist only here: the record sent to the service has no member for them. When a
// newer copy of the session comes down, its values have to replace the stored ones without
// clearing the pulse, since nothing could bring it back.
void TestNubo::pulseSurvivesNewerDownload()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const UserId id = ada->userId();
    const SessionId stored = f.addLocalSession(id, 1710000000, 80, 1710100000);
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    QJsonObject newer = f.server.session(stored.toString());
    QVERIFY(!newer.isEmpty());
    // The service's own copy is taken as the base and given a later time, so the next pass sees it
    // as newer there. The changed achievement shows afterwards that the download was stored at
    // all.
    newer.insert(QStringLiteral("LastModified"), 1710200000);
    newer.insert(QStringLiteral("Achievement"), 999);
    f.server.putSession(id.toString(), newer);
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    PrimaryTable *table = f.controller()->primaryTable();
    QCOMPARE(table->getSessionItem(QStringLiteral("Achievement"), stored).toInt(), 999);
    const QByteArray pulse = table->getSessionItem(QStringLiteral("Pulse"), stored).toByteArray();
    // CloudFixture::addLocalSession() stores ten samples for each beat, so 80 beats make 800
    // samples, or 1600 bytes with two bytes each.
    QCOMPARE(pulse.size(), int(80 * 10 * sizeof(short)));
    QCOMPARE(table->getSessionItem(QStringLiteral("LastModified"), stored).toLongLong(),
             1710200000);
}

void TestNubo::journalsTravel()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const UserId id = ada->userId();
    // The text has a line break and a percent sign, the characters that escaping or
    // percent-encoding on the way could damage. The entry on the service has a line break as well,
    // so both directions are tested.
    const JournalRecord local(JournalId(QUuid::createUuid()), SessionId(), id, 1710000000,
                              1710000100, QStringLiteral("Calm"),
                              QStringLiteral("two\nlines and 100%"));
    // The entry is written straight to the database, past the window and its models. The pass has
    // to find it there.
    QVERIFY(local.updateDatabase(*f.controller()->database(), true));
    const QString remoteId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    f.server.putJournal(id.toString(), {{QStringLiteral("JournalUuid"), remoteId},
                                        {QStringLiteral("DateCreated"), 1700000000},
                                        {QStringLiteral("LastModified"), 1700000100},
                                        {QStringLiteral("Content"), "from\nthe cloud"},
                                        {QStringLiteral("Mood"), "Happy"}});
    f.server.clearLog();
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    QCOMPARE(f.server.journal(local.journalId.toString()).value(QStringLiteral("Content")),
             QJsonValue(QStringLiteral("two\nlines and 100%")));
    QSqlQuery query(*f.controller()->database());
    QVERIFY(query.exec(
        QStringLiteral("SELECT Content FROM Journal WHERE JournalUuid = '%1'").arg(remoteId)));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("from\nthe cloud"));
    // Journal entries moved: the pass ends without the last-sync request.
    QCOMPARE(f.server.count(QStringLiteral("user/update")), 0);
}

// One batch brings four different sessions, and each has to be treated by itself: an update, a new
// one with a tag, one that is refused and another new one. A deleted journal entry comes in the
// same pass. The database is checked as a whole at the end, after the mix of stored and refused
// records.
void TestNubo::downloadEdgeCases()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const UserId id = ada->userId();
    const SessionId known = f.addLocalSession(id, 1710000000, 80, 1710100000);
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());

    // On the service: a newer copy of the stored session, a new session with
    // a tag, one whose beats are all artifacts, another new one, and a
    // journal entry deleted elsewhere.
    QJsonObject newer = f.server.session(known.toString());
    newer.insert(QStringLiteral("LastModified"), 1710100500);
    f.server.putSession(id.toString(), newer);
    const QString tagged = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject withTag = KyTest::CloudServer::sessionRecord(tagged, 1720000000, 90, 1720000100);
    withTag.insert(QStringLiteral("Tags"),
                   QStringLiteral("TagRecords%20Count%3D1%0AIdx%3D0%0AMsecs%3D2000%0ATitle%3Da%20"
                                  "b%2F%C3%A9%0A"));
    f.server.putSession(id.toString(), withTag);
    const QString refused = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject artifacts = KyTest::CloudServer::sessionRecord(refused, 1721000000, 50, 1721000100);
    // There are four beats and all four are marked, so not one usable beat is left. That makes the
    // session one to refuse, though every number in it is in range.
    artifacts.insert(QStringLiteral("SampledIBI"), QJsonArray{100, 120, 3000, 90});
    artifacts.insert(QStringLiteral("ArtifactFlag"), QJsonArray{1, 1, 1, 1});
    f.server.putSession(id.toString(), artifacts);
    const QString plain = QUuid::createUuid().toString(QUuid::WithoutBraces);
    f.server.putSession(id.toString(),
                        KyTest::CloudServer::sessionRecord(plain, 1722000000, 90, 1722000100));
    const QString journalId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    f.server.putJournal(id.toString(),
                        {{QStringLiteral("JournalUuid"), journalId},
                         {QStringLiteral("DateCreated"), 1700000000},
                         {QStringLiteral("LastModified"), 1700000100},
                         {QStringLiteral("Content"), "gone"},
                         {QStringLiteral("Mood"), "Sad"}},
                        true);

    QSignalSpy added(f.cloud(), &Nubo::sessionAdded);
    f.server.clearLog();
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    // Four sessions are fewer than the 20 of a batch, so a single request must do.
    QCOMPARE(f.server.count(QStringLiteral("session/read")), 1);
    // The two new valid sessions are announced; the updated one is not, and
    // the refused one does not keep the one after it out.
    QStringList announced;
    // The second argument of the signal is the session's id. The ids are sorted before the
    // comparison, because the order in the batch is the service's.
    for (const QList<QVariant> &signal : added)
        announced << signal.at(1).value<SessionId>().toString();
    announced.sort();
    QStringList expected{tagged, plain};
    expected.sort();
    QCOMPARE(announced, expected);
    const QString path = f.databasePath();
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT count(*) FROM Session WHERE "
                                                  "SessionUuid = '%1'")
                                       .arg(refused)),
             QStringLiteral("0"));
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT LastModified FROM Session WHERE "
                                                  "SessionUuid = '%1'")
                                       .arg(known.toString())),
             QStringLiteral("1710100500"));
    PrimaryTable *table = f.controller()->primaryTable();
    // Loads the session into the table's current one, so the tag is read back from the stored row
    // and not from memory left by the download. The title has to come out with its space, slash
    // and accented letter.
    QVERIFY(table->fromDatabase(SessionId(KyUuid(tagged))));
    QCOMPARE(table->currentSession().tags.size(), 1);
    QCOMPARE(table->currentSession().tags.first().title, QString::fromUtf8("a b/\xc3\xa9"));
    // The deleted entry is stored with its text and the mark, not left out. The query turns the
    // flag into 0 or 1, so any value other than zero or null counts as deleted.
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT Content, DeleteFlag IS NOT NULL AND "
                                                  "DeleteFlag <> 0 FROM Journal WHERE "
                                                  "JournalUuid = '%1'")
                                       .arg(journalId)),
             QStringLiteral("gone|1"));
    QCOMPARE(KyTest::sqlite3(path, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

void TestNubo::lostItemReplyEndsPass()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const SessionId stored = f.addLocalSession(ada->userId(), 1710000000, 80, 1710100000);
    // Every connection of the upload is dropped (the network layer tries a
    // dropped request once more by itself).
    f.server.setFault(QStringLiteral("session/write"), KyTest::CloudServer::Drop);
    f.server.clearLog();
    f.cloud()->forceSync();
    // The lost upload counts as answered: the pass ends instead of waiting.
    QVERIFY(f.waitForPass());
    // At least one is asked for and not exactly one, since the network layer may repeat a dropped
    // request. That the session is missing on the service shows that none of the attempts got
    // through.
    QVERIFY(f.server.count(QStringLiteral("session/write")) >= 1);
    QVERIFY(f.server.session(stored.toString()).isEmpty());
    // The next pass sends it again.
    f.server.clearFaults();
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    QVERIFY(!f.server.session(stored.toString()).isEmpty());
}

// --- sync lists and bookkeeping ------------------------------------------------

void TestNubo::lists_data()
{
    // Times of one item here and on the service (-1: not there), and where
    // the item goes.
    QTest::addColumn<qint64>("local");
    QTest::addColumn<qint64>("server");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QString>("decision");
    // The later time wins and equal times move nothing. An item on one side alone counts as new
    // for the other side. A time of 0 is no valid time and keeps the item where it is, even when
    // the other side has a good one, as in the last row.
    QTest::newRow("A equal") << qint64(100) << qint64(100) << false << false << "none";
    QTest::newRow("A newer here") << qint64(200) << qint64(100) << false << false << "up update";
    QTest::newRow("A newer there") << qint64(100) << qint64(200) << false << false << "down update";
    QTest::newRow("B only here") << qint64(50) << qint64(-1) << false << false << "up new";
    // Read-only stops what would go up, both new items and updates. Downloads are decided without
    // it.
    QTest::newRow("B only here, read-only") << qint64(50) << qint64(-1) << true << false << "none";
    QTest::newRow("A newer here, read-only")
        << qint64(200) << qint64(100) << true << false << "none";
    QTest::newRow("C only there") << qint64(-1) << qint64(70) << false << false << "down new";
    // An item deleted here is missing from the local list and so looks new on the service. It is
    // put on the download list like any other, and the delete list names it too. deletionMark()
    // shows what comes of the pair: the flag is sent and the item is not fetched.
    QTest::newRow("C deleted here") << qint64(-1) << qint64(70) << false << true << "down new";
    QTest::newRow("D without time there") << qint64(-1) << qint64(0) << false << false << "none";
    QTest::newRow("D without time here") << qint64(0) << qint64(-1) << false << false << "none";
    QTest::newRow("E invalid here") << qint64(0) << qint64(300) << false << false << "none";
}

// Feeds resetLists() with at most one item on each side and turns the resulting lists into a word
// that is compared with the row. No client is needed, since the decision depends on the times, the
// two flags and nothing else.
void TestNubo::lists()
{
    QFETCH(qint64, local);
    QFETCH(qint64, server);
    QFETCH(bool, readOnly);
    QFETCH(bool, deleted);
    QFETCH(QString, decision);
    Nubo::SyncSessionData data(nullptr);
    const KyUuid item(QStringLiteral("11111111-2222-4333-8444-555555555550"));
    QVector<SessionJournalAndModDate> here;
    QVector<SessionJournalAndModDate> there;
    // -1 means that the item is not there at all and adds no entry. 0 does add one, with an
    // invalid time, which is a different case for resetLists().
    if (local >= 0)
        here.append({item, local, false});
    if (server >= 0)
        there.append({item, server, false});
    const QVector<QString> gone = deleted ? QVector<QString>{item.toString()} : QVector<QString>{};
    data.sessions.resetLists(readOnly, here, there, gone);
    const Nubo::SyncSessionData::SyncItems &items = data.sessions;
    QString found = QStringLiteral("none");
    if (!items.uploadList.isEmpty())
        found = items.uploadList.first().update ? "up update" : "up new";
    if (!items.downloadList.isEmpty())
        found = items.downloadList.first().update ? "down update" : "down new";
    QCOMPARE(found, decision);
    // Nothing has been moved yet, so as many items remain as there are in total. An item that
    // stays where it is must not be counted, or the pass would wait for it.
    QCOMPARE(items.total, decision == QLatin1String("none") ? 0 : 1);
    QCOMPARE(items.remaining, items.total);
    QCOMPARE(items.deleteList, gone);
}

// Checks the client's own sync record without a pass: what a reset keeps or clears, when the
// client counts as syncing, and from which state a forced sync starts. The record is a reference
// into the client, so changes made here are what the client's methods see.
void TestNubo::bookkeeping()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    Nubo::SyncSessionData &data = f.cloud()->syncData();
    const UserId a(QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"));
    data.reset(a);
    // An interrupted pass keeps its entries; the new ones are added.
    data.sessions.resetLists(false, {{KyUuid(QUuid::createUuid()), 5, false}}, {}, {});
    data.sessions.resetLists(false, {{KyUuid(QUuid::createUuid()), 6, false}}, {}, {});
    QCOMPARE(data.sessions.uploadList.size(), 2);
    QCOMPARE(data.sessions.total, 2);
    QVERIFY(f.cloud()->isSyncing());
    data.lastSync = 99;
    // A reset for the same user keeps the lists, so an interrupted pass can go on. For another
    // user everything goes, the time of the last sync included, as it would otherwise apply one
    // user's uploads and times to the next.
    data.reset(a);
    QCOMPARE(data.sessions.total, 2);
    data.reset(UserId(QStringLiteral("6b7c8d9e-0f1a-4b2c-9d3e-4f5a6b7c8d9e")));
    QCOMPARE(data.sessions.total, 0);
    QVERIFY(data.sessions.uploadList.isEmpty());
    QCOMPARE(data.lastSync, 0);
    QVERIFY(!f.cloud()->isSyncing());
    // Journal entries count as well as sessions: one entry left of either kind is enough for the
    // client to be syncing.
    data.journals.remaining = 1;
    QVERIFY(f.cloud()->isSyncing());
    data.journals.remaining = 0;

    QCOMPARE(int(data.state), int(Nubo::SyncSessionData::StateDone));
    // A forced sync starts a pass only when none is under way. From the done state it goes to the
    // first step, while a pass that has reached the journals stays there and is not sent back to
    // the start.
    f.cloud()->forceSync();
    QCOMPARE(int(data.state), int(Nubo::SyncSessionData::StateUser));
    data.setState(Nubo::SyncSessionData::StateJournals);
    f.cloud()->forceSync();
    QCOMPARE(int(data.state), int(Nubo::SyncSessionData::StateJournals));
}

// The texts are what the log shows, and they are compared whole. An empty set of lists has a short
// form, and a record without a user prints nothing.
void TestNubo::streamOutput()
{
    // QDebug puts a space after each value, which the trimming removes. The temporary stream ends
    // with its statement, so the text is complete when it is read.
    auto text = [](const auto &value) {
        QString out;
        QDebug(&out) << value;
        return out.trimmed();
    };
    const KyUuid a(QStringLiteral("11111111-2222-4333-8444-555555555550"));
    const KyUuid b(QStringLiteral("21111111-2222-4333-8444-555555555550"));
    QCOMPARE(text(SessionJournalAndModDate(a, 100, false)),
             QStringLiteral("11111111-2222-4333-8444-555555555550/\"100\""));
    // A time of 0 is shown as invalid, the same meaning that resetLists() gives it.
    QCOMPARE(text(SessionJournalAndModDate(a, 0, false)),
             QStringLiteral("11111111-2222-4333-8444-555555555550/\"invalid\""));
    Nubo::SyncSessionData data(nullptr);
    QCOMPARE(text(data.sessions), QStringLiteral("[]"));
    QCOMPARE(text(data), QString());
    data.user = UserId(QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"));
    // The first item is newer here, 200 against 100, and goes up. The second exists on the service
    // alone and comes down. That makes one entry in each list and a total of two.
    data.sessions.resetLists(false, {{a, 200, false}}, {{a, 100, false}, {b, 50, false}}, {});
    QCOMPARE(text(data.sessions),
             QStringLiteral("upCount: 1 (11111111-2222-4333-8444-555555555550/\"200\")\n\t\t"
                            "downCount: 1 (21111111-2222-4333-8444-555555555550/\"50\")\n\t\t"
                            "total: 2 remaining: 2"));
    QCOMPARE(text(data), QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d \"StateDone\"\n"
                                        "Sessions\t") +
                             text(data.sessions) +
                             QStringLiteral("\nJournals\t[]\n\tNext Sync (minutes): 60"));
}

void TestNubo::statisticsText_data()
{
    QTest::addColumn<int>("game");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("graphs");
    QTest::addColumn<int>("replays");
    QTest::addColumn<QString>("text");
    // A counter that still has its first value is left out, so a user who changed nothing gives an
    // empty object. The game is left out both for 10 and for 0, while 3 is written.
    QTest::newRow("fresh") << 10 << 0 << 0 << 0 << "{}";
    QTest::newRow("game 0") << 0 << 0 << 0 << 0 << "{}";
    QTest::newRow("balloon") << 3 << 0 << 0 << 0 << "{\n\t\"Game\":3}";
    // The number is a sum of flags: 20 is 16 + 4, two graphs in one member. The flags of the Bools
    // member add up in the same way, so all four together, 1 + 2 + 4 + 8, give 15.
    QTest::newRow("pulse and power spectrum") << 10 << 0 << 20 << 0 << "{\n\t\"Graph\":20}";
    QTest::newRow("flag 1") << 10 << 1 << 0 << 0 << "{\n\t\"Bools\":1}";
    QTest::newRow("flag 2") << 10 << 2 << 0 << 0 << "{\n\t\"Bools\":2}";
    QTest::newRow("flag 4") << 10 << 4 << 0 << 0 << "{\n\t\"Bools\":4}";
    QTest::newRow("flag 8") << 10 << 8 << 0 << 0 << "{\n\t\"Bools\":8}";
    QTest::newRow("all flags") << 10 << 15 << 0 << 0 << "{\n\t\"Bools\":15}";
    QTest::newRow("everything") << 5 << 3 << 1 << 2
                                << "{\n\t\"Game\":5,\n\t\"Bools\":3,\n\t\"Graph\":1,"
                                   "\n\t\"ReplayCount\":2}";
}

void TestNubo::statisticsText()
{
    QFETCH(int, game);
    QFETCH(int, flags);
    QFETCH(int, graphs);
    QFETCH(int, replays);
    QFETCH(QString, text);
    // A new object for each row, because the flag setters add to what is there. The flags of an
    // earlier row would otherwise turn up in the next one.
    Statistics counters;
    counters.game = game;
    counters.setBoolFlag(quint32(flags));
    counters.setGraphFlag(quint32(graphs));
    counters.replayCount = replays;
    QCOMPARE(Statistics::toString(counters), text);
}

// Builds the statistics text twice in one database: first with a single user and nothing counted,
// then after a second user and some use. The number of users appears once there is more than one.
void TestNubo::generalStatistics()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    f.addUser(QStringLiteral("Ada"), QStringLiteral("ada@x.org"));
    // The window's start-up choices, which opening a database stores, are
    // not changed settings here.
    f.prefs.remove(PrefStrings::INSPECTOR_AT_STARTUP);
    f.prefs.remove(PrefStrings::CONTENT_AT_STARTUP);
    QCOMPARE(GeneralStats::toString(f.controller()),
             QStringLiteral("{\n\"Preferences\": \n\t{\n\t},\n\t\"UsageStats\": {}\n}"));
    f.addUser(QStringLiteral("Bob"), QStringLiteral("bob@x.org"));
    Statistics &counters = f.controller()->statistics();
    // The balloon applet has the number 3. The second applet named after it leaves that number
    // standing, as the expected text still says 3.
    counters.noteApplet(QStringLiteral("file:///applets/balloon/index.html"));
    counters.noteApplet(QStringLiteral("file:///applets/garden/index.html"));
    // The two graphs are 1 and 4 and are added up to the 5 in the expected text. 4 is also the
    // part that this sum shares with the 20 in statisticsText_data().
    counters.setGraphFlag(Statistics::AccumulatedCoherence);
    counters.setGraphFlag(Statistics::PowerSpectrum);
    QCOMPARE(GeneralStats::toString(f.controller()),
             QStringLiteral("{\n\"Preferences\": \n\t{\n\t},\n\t\"UsageStats\": "
                            "{\n\t\"Game\":3,\n\t\"Graph\":5},\n\t\"NumUsers\":2\n}"));
}

// Writing a session to the log counts as the day's record with statistics, so the upload that
// follows must come without them. The listing has the export form's discretion: neither the token
// nor an empty member for it may be in the log.
void TestNubo::dumpUsesTheDay()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const SessionId stored = f.addLocalSession(ada->userId(), 1710000000, 80, 1710100000);
    // The stamp is removed so that the statistics are due, and the log is emptied so that both
    // counts below belong to the dump alone.
    f.prefs.remove(PrefStrings::LAST_STAT_SYNC);
    f.log.clear();
    f.cloud()->dumpSessionInJSON(stored);
    QCOMPARE(f.log.count(QStringLiteral("Session Added Listing")), 1);
    QCOMPARE(f.log.count(QStringLiteral("Statistics")), 1);
    QVERIFY(!f.everything().contains(ada->getCloudToken(nullptr)));
    QVERIFY(!f.everything().contains(QStringLiteral("\"Token\"")));
    // The upload that follows on the same day carries no statistics.
    f.cloud()->forceSync();
    QVERIFY(f.waitForPass());
    QCOMPARE(f.server.count(QStringLiteral("session/write")), 1);
    QVERIFY(!f.server.session(stored.toString()).contains(QStringLiteral("Statistics")));
    // Besides the stored session, every request is looked at, so statistics sent along with
    // another record would be found too.
    for (const KyTest::CloudServer::Logged &entry : f.server.log())
        QVERIFY(!entry.body.contains(QStringLiteral("Statistics")));
}

void TestNubo::stagingEndpoint_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("key");
    QTest::newRow("set") << QByteArray("1") << "https://api.stage.example:8443/api/v1"
                         << "s0000000000000000000000000000000";
    QTest::newRow("empty") << QByteArray("") << "https://api.example/api/v1"
                           << "p0000000000000000000000000000000";
}

// Needs neither a client nor a service: the base address and the key are found by static functions
// that read the environment and the site file. Address and key have to come from the same pair,
// since a key of one host is of no use at the other.
void TestNubo::stagingEndpoint()
{
    QFETCH(QByteArray, variable);
    QFETCH(QString, base);
    QFETCH(QString, key);
    KyTest::ScratchDir dir;
    KyTest::ScopedEnvironmentVariable folder("KYRONA_DATA_DIR", dir.path().toUtf8());
    KyTest::ScopedEnvironmentVariable staging("KYTESTCLOUDSERVER", variable);
    {
        // The settings object lives in a block of its own. Its destructor writes the file, which
        // has to be done before the addresses are read below.
        QSettings sites(dir.filePath(QStringLiteral("sites.ini")), QSettings::IniFormat);
        sites.setValue(QStringLiteral("Cloud/Host"), QStringLiteral("api.example"));
        sites.setValue(QStringLiteral("Cloud/StagingHost"),
                       QStringLiteral("api.stage.example:8443"));
        sites.setValue(QStringLiteral("Cloud/ApiKey"),
                       QStringLiteral("p0000000000000000000000000000000"));
        sites.setValue(QStringLiteral("Cloud/StagingApiKey"),
                       QStringLiteral("s0000000000000000000000000000000"));
    }
    QCOMPARE(Nubo::kHttpString(), base);
    // The key is chosen by the address it is asked for, so the address just found is passed on and
    // not a fixed one.
    QCOMPARE(Nubo::apiKeyFor(Nubo::kHttpString()), key);
}

void TestNubo::accountReplies_data()
{
    QTest::addColumn<QString>("reply");
    // The rows are the possible owners of the account named in an answer: the user that asked,
    // another local user, or nobody here. Only the first may be re-keyed. One more row lets the
    // database refuse the change, and the last two concern log-ins.
    QTest::newRow("re-key of the requester, other letter case") << "rekey";
    QTest::newRow("another local user's address") << "other";
    QTest::newRow("re-key refused by the file") << "refused";
    QTest::newRow("an address no user has") << "new";
    QTest::newRow("a cloud id no user has") << "link";
    QTest::newRow("another UserUuid") << "mismatch";
}

// Sends one request for each row, gives it a prepared answer that names a new cloud id, and then
// checks the user rows, the session's owner, the credential store and the signals. The four write
// rows share their request and are told apart at the end; the two log-in rows have their own
// branch and return from it.
void TestNubo::accountReplies()
{
    QFETCH(QString, reply);
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *anna = f.addUser(QStringLiteral("Anna"), QStringLiteral("anna@x.org"), QString(),
                                QString(), QStringLiteral("pw-anna"));
    UserClass *bert = f.addUser(QStringLiteral("Bert"), QStringLiteral("bert@x.org"));
    QVERIFY(anna && bert);
    // The local ids are copied, because a successful re-key takes the user out from under the old
    // id, and both ids are looked for afterwards.
    const UserId annaLocal = anna->userId();
    const UserId bertLocal = bert->userId();
    f.makeCurrent(anna);
    // A session under the requester's local id shows whether her data follow her to the new one,
    // or stay put when the change is refused.
    const SessionId session = f.addLocalSession(annaLocal, 1710000000, 80, 1710100000);
    const QString cloudId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString path = f.databasePath();
    QSignalSpy logins(f.cloud(), &Nubo::loginResult);
    QSignalSpy links(f.cloud(), &Nubo::loginLinkResult);
    QSignalSpy news(f.cloud(), &Nubo::newUserResult);
    const QJsonObject details{
        {QStringLiteral("FirstName"), "Nova"},       {QStringLiteral("LastName"), "User"},
        {QStringLiteral("DOB"), 19900101},           {QStringLiteral("Gender"), 1},
        {QStringLiteral("DateCreated"), 1695000000}, {QStringLiteral("DefaultChallengeLevel"), 3},
        {QStringLiteral("Token"), "tok-new"},        {QStringLiteral("UserUuid"), cloudId}};
    QJsonObject answer = details;
    if (reply == QLatin1String("refused")) {
        const JournalRecord entry(JournalId(QUuid::createUuid()), SessionId(), annaLocal,
                                  1710000000, 1710000100, QStringLiteral("Calm"),
                                  QStringLiteral("kept"));
        QVERIFY(entry.updateDatabase(*f.controller()->database(), true));
        // The trigger makes every update of a journal row fail. The requester owns one entry, and
        // re-keying has to give it the new id, so the change breaks off part of the way. All that
        // was done before it must then be undone.
        QSqlQuery trigger(*f.controller()->database());
        QVERIFY(trigger.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Journal "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    }
    if (reply == QLatin1String("rekey") || reply == QLatin1String("other") ||
        reply == QLatin1String("new") || reply == QLatin1String("refused")) {
        answer.insert(QStringLiteral("Response"), "User Created");
        const bool mine = reply == QLatin1String("rekey") || reply == QLatin1String("refused");
        // The requester's address comes back in another letter case and still has to be known as
        // hers. For the other rows the answer names the second local user or an address that
        // nobody has.
        answer.insert(QStringLiteral("Email"), mine                              ? "Anna@X.org"
                                               : reply == QLatin1String("other") ? "bert@x.org"
                                                                                 : "nova@x.org");
        f.server.script(QStringLiteral("user/write"), "UserWrite", QJsonDocument(answer).toJson());
        f.cloud()->registerUser(annaLocal);
        // Depending on the row the outcome is told by one signal or the other, and some rows must
        // not emit the second at all. So either of them ends the wait; the checks for each row
        // follow below.
        QVERIFY(KyTest::waitUntil([&] { return !logins.isEmpty() || !news.isEmpty(); }));
        QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
    } else {
        answer.insert(QStringLiteral("Response"), "Login Successful");
        answer.insert(QStringLiteral("Email"), "nova@x.org");
        answer.insert(QStringLiteral("TokenType"), "ReadOnly");
        f.server.script(QStringLiteral("user/login"), "UserLogin", QJsonDocument(answer).toJson());
        if (reply == QLatin1String("link")) {
            // A log-in by address and password, without a user here. As no user has the cloud id,
            // the account is passed on through a signal that asks about the link, with the id, the
            // token and, in the last argument checked, whether it is read-only. No user is created
            // yet.
            f.cloud()->login(QStringLiteral("nova@x.org"), QStringLiteral("pw"));
            QVERIFY(KyTest::waitForCount(links, 1));
            QCOMPARE(links.first().at(2).toString(), cloudId);
            QCOMPARE(links.first().at(3).toString(), QStringLiteral("tok-new"));
            QCOMPARE(links.first().at(12).toBool(), true);
        } else {
            // Anna is linked to another cloud id than the reply names.
            UserClass *linked = f.addUser(QStringLiteral("Cleo"), QStringLiteral("cleo@x.org"),
                                          QStringLiteral("5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d"),
                                          QString(), QStringLiteral("pw-cleo"));
            // The answer carries another id than the user that logs in has. The log-in is refused
            // with a message about the mismatch, and no row appears for the id in the answer.
            QCOMPARE(f.cloud()->loginUser(linked->userId()), 2);
            QVERIFY(KyTest::waitForCount(logins, 1));
            QCOMPARE(logins.first().at(2).toString(), QStringLiteral("Mismatch UserUuid/EMail"));
        }
        QVERIFY(KyTest::waitUntil([&] { return !f.cloud()->hasPendingRequest(); }));
        QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT count(*) FROM User WHERE "
                                                      "UserUuid = '%1'")
                                           .arg(cloudId)),
                 QStringLiteral("0"));
        return;
    }
    const QString rows = QStringLiteral("SELECT count(*) FROM User WHERE UserUuid = '%1'");
    if (reply == QLatin1String("rekey")) {
        // The row, the session and the token have all moved to the new id, and nothing is left
        // under the old one. A session that stayed behind would belong to a user that no longer
        // exists.
        QCOMPARE(KyTest::sqlite3(path, rows.arg(cloudId)), QStringLiteral("1"));
        QCOMPARE(KyTest::sqlite3(path, rows.arg(annaLocal.toString())), QStringLiteral("0"));
        QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT UserUuid FROM Session WHERE "
                                                      "SessionUuid = '%1'")
                                           .arg(session.toString())),
                 cloudId);
        QCOMPARE(ClientTable::getCloudToken(UserId(cloudId), nullptr), QStringLiteral("tok-new"));
        QVERIFY(ClientTable::getCloudToken(annaLocal, nullptr).isEmpty());
        QCOMPARE(news.first().at(0).toBool(), true);
        QCOMPARE(logins.first().at(1).toInt(), int(Nubo::ReqUserWrite));
    } else if (reply == QLatin1String("refused")) {
        // Everything stays under the local id, and no success is reported.
        QCOMPARE(KyTest::sqlite3(path, rows.arg(annaLocal.toString())), QStringLiteral("1"));
        QCOMPARE(KyTest::sqlite3(path, rows.arg(cloudId)), QStringLiteral("0"));
        QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT UserUuid FROM Session WHERE "
                                                      "SessionUuid = '%1'")
                                           .arg(session.toString())),
                 annaLocal.toString());
        QVERIFY(ClientTable::getCloudToken(UserId(cloudId), nullptr).isEmpty());
        QVERIFY(ClientTable::getCloudToken(annaLocal, nullptr).isEmpty());
        QVERIFY(news.isEmpty());
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins.first().at(0).toBool(), false);
        QCOMPARE(logins.first().at(1).toInt(), int(Nubo::ReqUserWrite));
        // The sync record must not point at the cloud id either, or the next pass would run for a
        // user that is not in the database.
        QVERIFY(f.cloud()->syncData().user != UserId(cloudId));
    } else if (reply == QLatin1String("other")) {
        // Bert did not ask: nobody is re-keyed, no success is reported.
        QCOMPARE(KyTest::sqlite3(path, rows.arg(bertLocal.toString())), QStringLiteral("1"));
        QCOMPARE(KyTest::sqlite3(path, rows.arg(annaLocal.toString())), QStringLiteral("1"));
        QCOMPARE(KyTest::sqlite3(path, rows.arg(cloudId)), QStringLiteral("0"));
        QVERIFY(news.isEmpty());
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins.first().at(0).toBool(), false);
        QCOMPARE(logins.first().at(1).toInt(), int(Nubo::ReqUserWrite));
        QVERIFY(ClientTable::getCloudToken(bertLocal, nullptr).isEmpty());
    } else {
        // An address that nobody has makes a new user next to the requester, who stays as she was.
        // The answer has no update time, so the creation time 1695000000 stands in both places,
        // and the new user is not among the recent ones.
        QCOMPARE(KyTest::sqlite3(path, QStringLiteral("SELECT BRecent, DateUpdated, Email FROM "
                                                      "User WHERE UserUuid = '%1'")
                                           .arg(cloudId)),
                 QStringLiteral("0|1695000000|nova@x.org"));
        QCOMPARE(ClientTable::getCloudToken(UserId(cloudId), nullptr), QStringLiteral("tok-new"));
        QCOMPARE(KyTest::sqlite3(path, rows.arg(annaLocal.toString())), QStringLiteral("1"));
    }
}

void TestNubo::userDeletedOnServer_data()
{
    // How the service says it no longer knows the user: a refused update
    // ends the handling at once; a user read that names nobody still closes
    // with the pass's progress.
    QTest::addColumn<QString>("route");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("closingProgress");
    QTest::newRow("update refused") << "user/update" << QByteArray("UserUpdate")
                                    << QByteArray("{\"Response\":\"Request Failed\"}") << false;
    QTest::newRow("read names nobody") << "user/read" << QByteArray("UserRead")
                                       << QByteArray("{\"Response\":\"Not Found\"}") << true;
}

// The service no longer knows the user, and the client has to turn it back into a local one
// without losing its sessions. The loss is reported as progress with -1. How the handling ends
// depends on the request: the read of the pass is followed by a normal progress signal, the
// refused update is not.
void TestNubo::userDeletedOnServer()
{
    QFETCH(QString, route);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, body);
    QFETCH(bool, closingProgress);
    CloudFixture f;
    QVERIFY(f.isValid());
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    const UserId cloudId = ada->userId();
    const SessionId session = f.addLocalSession(cloudId, 1710000000, 80, 1710100000);
    QVERIFY(f.waitForPass());
    // A pass with one session upload to go: the progress of the deleted user
    // carries none of it.
    Nubo::SyncSessionData &data = f.cloud()->syncData();
    // One upload is put on the lists by hand after the pass, so the counts are not zero when the
    // user is lost. The zeros in the signal then have a meaning.
    data.sessions.resetLists(false, {{KyUuid(session), 1710100000, false}}, {}, {});
    f.server.script(route, name, body);
    QSignalSpy progress(f.cloud(), &Nubo::nuboProgress);
    UserModel &users = f.controller()->userModel();
    if (route == QLatin1String("user/update")) {
        data.setState(Nubo::SyncSessionData::StateSessions);
        f.cloud()->update(users.ptrUserAt(users.Uuid2Idx(cloudId)));
        QVERIFY(f.cloud()->hasPendingRequest());
    } else {
        // The counts are changed to values that differ from each other and from zero. The closing
        // signal must repeat them as 2 remaining and 3 in total, which shows that it is the pass's
        // own progress.
        data.sessions.total = 3;
        data.sessions.remaining = 2;
        data.setState(Nubo::SyncSessionData::StateUser);
    }
    // Other replies of the pass (a status ping) report progress too: the
    // user's loss is the signal with -1.
    const auto goneAt = [&] {
        for (int i = 0; i < progress.size(); ++i)
            if (progress.at(i).at(0).toInt() == -1)
                return i;
        return -1;
    };
    QVERIFY(KyTest::waitUntil([&] { return goneAt() >= 0; }));
    const int at = goneAt();
    // The signal is copied out of the spy. Its other values are those of no pass at all: nothing
    // in total, false, and the number of the done state.
    const QList<QVariant> gone = progress.at(at);
    QCOMPARE(gone.at(1).toInt(), 0);
    QCOMPARE(gone.at(2).toBool(), false);
    QCOMPARE(gone.at(3).toInt(), 0);
    if (closingProgress) {
        // Emitted in the same handling, so nothing comes between.
        QVERIFY(progress.size() > at + 1);
        const QList<QVariant> closing = progress.at(at + 1);
        QCOMPARE(closing.at(0).toInt(), 2);
        QCOMPARE(closing.at(1).toInt(), 3);
        QCOMPARE(closing.at(2).toBool(), false);
        QCOMPARE(closing.at(3).toInt(), int(Nubo::SyncSessionData::StateUser));
    }
    // The cloud id is gone from the model, but the session is still there. Its owner is now a
    // local user that the model knows, so the session stays visible and can be sent again after a
    // new registration.
    QCOMPARE(users.Uuid2Idx(cloudId), -1);
    const QString owner = KyTest::sqlite3(
        f.databasePath(), QStringLiteral("SELECT UserUuid FROM Session WHERE SessionUuid = '%1'")
                              .arg(session.toString()));
    QCOMPARE(UserId(owner).kind(), UserId::LocalUser);
    QVERIFY(users.Uuid2Idx(UserId(owner)) >= 0);
}

// No event is handled between the call and the checks, so the time and the state have to be set
// inside logout() itself and not by the answer of the service. The pass is put into the middle of
// its sessions first, to show that the log-out ends it.
void TestNubo::logoutStampsAtOnce()
{
    CloudFixture f;
    QVERIFY(f.isValid());
    qint64 now = 1800000000;
    f.cloud()->setClock([&] { return now; });
    UserClass *ada = f.addLoggedInUser(QStringLiteral("ada@x.org"));
    QVERIFY(ada);
    f.cloud()->syncData().setState(Nubo::SyncSessionData::StateSessions);
    f.cloud()->logout();
    QCOMPARE(f.cloud()->syncData().lastSync, now);
    QCOMPARE(int(f.cloud()->syncData().state), int(Nubo::SyncSessionData::StateDone));
    // The user here gets the same time as the sync record. The earlier pointer is still good, as
    // nothing has run since that could have replaced the user.
    QCOMPARE(ada->lastCloudSync(), time_t(now));
}

// Supplies main() with an application object and runs the slots of the class. The export dialog in
// passBatches() needs widgets, so this has to be an application that supports them. The moc output
// is included below because the class is declared in a source file.
QTEST_MAIN(TestNubo)
#include "tst_nubo.moc"
