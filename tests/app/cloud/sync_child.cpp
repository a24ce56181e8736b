// A program that runs one sync pass of the cloud client on a database file
// against the service its data folder names (KYRONA_DATA_DIR), trusting the
// test authority it is given, and says how far it got; tests kill it part
// way.
//   sync_child <database> <authority.pem> <user id> <password>
// Its lines: "pass" when the pass starts, "stored <n>" after the n-th
// session it stored, "sent <n>" after it sent the n-th session upload, and
// "done" when the pass is over.
#include "documentcontroller.h"
#include "documentwindowstandin.h"
#include "httpstestserver.h"
#include "nubo.h"
#include "preferencesmodel.h"
#include "signalwait.h"
#include "usermodel.h"
#include "usersettings.h"

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QSslCertificate>

#include <algorithm>
#include <cstdio>

namespace {

void say(const char *what, int n = -1)
{
    if (n < 0)
        std::printf("%s\n", what);
    else
        std::printf("%s %d\n", what, n);
    std::fflush(stdout);
}

int runPass(const QString &path, const UserId &user, const QString &password)
{
    WindowStandIn window;
    DocumentController controller(path, &window);
    window.controller = &controller;
    Nubo *cloud = controller.cloud();
    if (!controller.isOpen() || !cloud)
        return 4;
    cloud->setStepDelays(50, 5, 10);
    UserModel &users = controller.userModel();
    users.setCurrentIdx(users.Uuid2Idx(user));
    // The password lives only as long as the program, as the user form
    // leaves it.
    users.setLocalPassword(password, users.ptrUserAt(users.Uuid2Idx(user)));

    // A user that kept its token from an earlier run is logged in already.
    QSignalSpy logins(cloud, &Nubo::loginResult);
    if (cloud->loginUser(user) != 1 &&
        (!KyTest::waitForCount(logins, 1, 20000) || !logins.first().at(0).toBool()))
        return 5;
    KyTest::waitUntil([cloud] { return !cloud->hasPendingRequest(); }, 20000);

    int stored = 0;
    QObject::connect(cloud, &Nubo::sessionAdded, [&stored] { say("stored", ++stored); });
    // Each step of the session phase ends with a progress signal. Downloads
    // are taken first; once they are all sent, every step that shortens the
    // upload list has sent one upload.
    int most = 0;
    int sent = 0;
    QObject::connect(cloud, &Nubo::nuboProgress, [&](int, int, bool, int state) {
        const Nubo::SyncSessionData::SyncItems &sessions = cloud->syncData().sessions;
        if (state != Nubo::SyncSessionData::StateSessions || !sessions.downloadList.isEmpty())
            return;
        most = std::max(most, int(sessions.uploadList.size()));
        while (sent < most - sessions.uploadList.size())
            say("sent", ++sent);
    });
    cloud->forceSync();
    say("pass");
    if (!KyTest::waitUntil(
            [cloud] {
                return !cloud->hasPendingRequest() &&
                       cloud->syncData().state == Nubo::SyncSessionData::StateDone;
            },
            120000))
        return 6;
    say("done");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <database> <authority.pem> <user id> <password>\n",
                     argv[0]);
        return 2;
    }
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    QFile pem(QString::fromLocal8Bit(argv[2]));
    const QSslCertificate authority(pem.open(QIODevice::ReadOnly) ? pem.readAll() : QByteArray());
    if (authority.isNull())
        return 3;
    KyTest::TestCertificates::trust(authority);
    PreferencesModel settings;
    UserSettings::install(&settings);
    const int code =
        runPass(QString::fromLocal8Bit(argv[1]), UserId(QString::fromLocal8Bit(argv[3])),
                QString::fromLocal8Bit(argv[4]));
    UserSettings::install(nullptr);
    return code;
}
