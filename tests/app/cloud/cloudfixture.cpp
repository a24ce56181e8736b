/*
 * Sets up one document controller whose cloud client talks to a local HTTPS service, and gives
 * tests the means to seed users and sessions and to wait for a sync pass. The constructor works in
 * a fixed order: data folder variable, certificates, service, its site settings, preferences, and
 * last the controller that opens the database. A failed step returns early and leaves isValid()
 * false, so tests ask that first. Seeding goes through the controller's own tables and models, and
 * waiting runs the event loop until the client has no request left.
 */
#include "cloudfixture.h"

#include "clienttable.h"
#include "documentcontroller.h"
#include "inspectormodel.h"
#include "primarytable.h"
#include "session.h"
#include "signalwait.h"
#include "usermodel.h"
#include "usersettings.h"

#include <QSqlQuery>

CloudFixture::CloudFixture(bool trustServer, const QString &serverNames, int serverDays)
    : certificates(QStringLiteral("Kyrona Test CA"), serverNames, serverDays)
    , server(certificates)
{
    // Names the same folder that installSites() fills below. It is set before the controller
    // exists, so that nothing the controller builds can look for its site settings elsewhere.
    dataFolder = std::make_unique<KyTest::ScopedEnvironmentVariable>(
        "KYRONA_DATA_DIR", dir.filePath(QStringLiteral("data")).toUtf8());
    if (!certificates.isValid() || !server.start() ||
        !server.installSites(dir.filePath(QStringLiteral("data"))))
        return;
    if (trustServer)
        certificates.trust();
    UserSettings::install(&prefs);
    m_path = dir.filePath(QStringLiteral("cloud.kydb"));
    m_controller = std::make_unique<DocumentController>(m_path, &window);
    window.controller = m_controller.get();
    if (!m_controller->isOpen() || !cloud())
        return;
    cloud()->setStepDelays(50, 5, 10);
    m_valid = true;
}

CloudFixture::~CloudFixture()
{
    // The controller is destroyed by hand while the preferences are still installed. Left to the
    // member destructors, it would go after the next line had taken the settings away.
    m_controller.reset();
    UserSettings::install(nullptr);
}

Nubo *CloudFixture::cloud() const
{
    return m_controller ? m_controller->cloud() : nullptr;
}

UserClass *CloudFixture::addUser(DocumentController *controller, const QString &first,
                                 const QString &email, const QString &cloudId, const QString &token,
                                 const QString &password)
{
    UserClass::ConstMembers identity;
    identity.firstName = first;
    identity.lastName = QStringLiteral("Tester");
    identity.email = email;
    identity.created = 1690000000;
    // Without a cloud id the user gets a temporary local one, and that choice alone makes it a
    // local user here; the rest of the record is the same for both kinds.
    identity.userId = cloudId.isEmpty() ? UserId::temporaryUserId() : UserId(cloudId);
    const UserClass record(identity, QString(), true, QString(), 1700000000, QString(), false, 1,
                           UserClass::CloudSynced, QString(), 0);
    if (!controller->clientTable()->addUser(record))
        return nullptr;
    UserModel &users = controller->userModel();
    UserClass *user = users.ptrUserAt(users.Uuid2Idx(identity.userId));
    if (user && !token.isEmpty())
        users.setCloudToken(token, user, false);
    if (user && !password.isEmpty())
        users.setLocalPassword(password, user);
    return user;
}

UserClass *CloudFixture::addLoggedInUser(const QString &email, bool readOnly)
{
    const QString password = QStringLiteral("pw-") + email;
    server.addAccount(email, password, readOnly);
    const KyTest::CloudServer::Account account = server.account(email);
    UserClass *user =
        addUser(email.section(QLatin1Char('@'), 0, 0), email, account.id, QString(), password);
    if (!user)
        return nullptr;
    makeCurrent(user);
    Nubo *client = cloud();
    QSignalSpy results(client, &Nubo::loginResult);
    client->loginUser(user->userId());
    if (!KyTest::waitForCount(results, 1, 10000) || !results.first().at(0).toBool())
        return nullptr;
    // The result signal may come while a follow-up request is still out, so the client is left to
    // finish. The user is then looked up again by the account's id, which gives the pointer the
    // model holds after the log-in.
    KyTest::waitUntil([client] { return !client->hasPendingRequest(); });
    UserModel &users = m_controller->userModel();
    return users.ptrUserAt(users.Uuid2Idx(account.id));
}

void CloudFixture::makeCurrent(const UserClass *user)
{
    m_controller->userModel().setCurrentIdx(indexOf(user));
}

int CloudFixture::indexOf(const UserClass *user) const
{
    return user ? m_controller->userModel().Uuid2Idx(user->userId()) : -1;
}

SessionId CloudFixture::addLocalSession(DocumentController *controller, const UserId &user,
                                        qint64 start, int beats, qint64 lastModified)
{
    PrimaryTable *table = controller->primaryTable();
    Session &s = table->currentSession();
    s.reset();
    s.sessionId = SessionId::create();
    s.userId = user;
    s.ibiStartTime = time_t(start);
    s.dateCreated = time_t(start);
    s.lastModified = time_t(lastModified);
    double elapsed = 0;
    for (int i = 0; i < beats; ++i) {
        // Intervals run from 750 to 1149 ms and differ from beat to beat: beat 1 gets 803, beat 8
        // gets 750 + 424 % 400 = 774. Every fifth beat adds one score, so 80 beats give 16.
        const double interval = 750 + (i * 53) % 400;
        s.sampledIbi.append(Merivo::ibi_t(interval, Merivo::ibi_t::kResampled, 0));
        s.liveIbi.append(Merivo::ibi_t(interval, Merivo::ibi_t::kLive, 0));
        elapsed += interval / 1000;
        if (i % 5 == 0) {
            s.accumZoneScore.append(short(i / 5));
            s.zoneScore.append(char(i % 3));
            s.entrainmentParameter.append(1.0f + float(i % 4) / 4);
        }
    }
    s.pulse = QVector<short>(beats * 10, 7);
    s.ibiEndTime = time_t(start + qint64(elapsed));
    s.zoneEPStartTime = time_t(start + 5);
    s.zoneEPEndTime = s.ibiEndTime;
    s.challengeLevel = 2;
    s.pctMedium = 30.4f;
    s.pctHigh = 69.4f;
    s.avgCoherence = 2.25f;
    s.achievement = beats / 5;
    const SessionId stored = table->toDatabase(false, false, false);
    controller->inspectorModel()->fromDatabase(table);
    return stored;
}

int CloudFixture::localSessions(const UserId &user) const
{
    QSqlQuery query(*m_controller->database());
    query.prepare(QStringLiteral("SELECT count(*) FROM Session WHERE UserUuid = ? AND DeleteFlag "
                                 "IS NULL"));
    query.addBindValue(user.toString());
    // A failed query gives -1, which no comparison with an expected count can take for an empty
    // table.
    return query.exec() && query.next() ? query.value(0).toInt() : -1;
}

bool CloudFixture::waitForPass(int timeoutMs)
{
    Nubo *client = cloud();
    return KyTest::waitUntil(
        [client] {
            return !client->hasPendingRequest() &&
                   client->syncData().state == Nubo::SyncSessionData::StateDone;
        },
        timeoutMs);
}

QString CloudFixture::everything() const
{
    QString all;
    for (const KyTest::MessageCapture::Line &line : log.lines())
        all += line.text + QLatin1Char('\n');
    return all;
}
