#pragma once

#include "cloudserver.h"
#include "documentwindowstandin.h"
#include "httpstestserver.h"
#include "messagecapture.h"
#include "nubo.h"
#include "preferencesmodel.h"
#include "testenvironment.h"

#include <memory>

class DocumentController;
class UserClass;

// A database with its cloud client, talking to the stand-in cloud service
// over HTTPS: the service's address and a random key are installed in a
// scratch data folder, the test CA is trusted, and the client's step delays
// are short.
class CloudFixture
{
public:
    // `serverNames`: the hosts the service's certificate is made out to.
    // `serverNames` and `serverDays` as the service's certificates take them.
    explicit CloudFixture(bool trustServer = true, const QString &serverNames = QString(),
                          int serverDays = 2);
    ~CloudFixture();

    bool isValid() const { return m_valid; }
    Nubo *cloud() const;
    DocumentController *controller() const { return m_controller.get(); }
    QString databasePath() const { return m_path; }

    // A local user of the database; a cloud id (and token, password) makes it
    // a cloud user.
    UserClass *addUser(const QString &first, const QString &email, const QString &cloudId = {},
                       const QString &token = {}, const QString &password = {})
    {
        return addUser(m_controller.get(), first, email, cloudId, token, password);
    }
    // The same in any controller's database.
    static UserClass *addUser(DocumentController *controller, const QString &first,
                              const QString &email, const QString &cloudId,
                              const QString &token = {}, const QString &password = {});
    // The account on the service and its user here, logged in, made current.
    UserClass *addLoggedInUser(const QString &email, bool readOnly = false);
    void makeCurrent(const UserClass *user);
    int indexOf(const UserClass *user) const;

    // A stored session of the user, `beats` resampled beats from `start`.
    SessionId addLocalSession(const UserId &user, qint64 start, int beats, qint64 lastModified)
    {
        return addLocalSession(m_controller.get(), user, start, beats, lastModified);
    }
    static SessionId addLocalSession(DocumentController *controller, const UserId &user,
                                     qint64 start, int beats, qint64 lastModified);
    int localSessions(const UserId &user) const;

    // Runs the event loop until no request is pending and the pass is over.
    bool waitForPass(int timeoutMs = 20000);
    // Every line the client and the service logged, with the bodies sent.
    QString everything() const;

    KyTest::ScratchDir dir;
    std::unique_ptr<KyTest::ScopedEnvironmentVariable> dataFolder;
    KyTest::TestCertificates certificates;
    KyTest::CloudServer server;
    KyTest::MessageCapture log;
    PreferencesModel prefs;
    WindowStandIn window;

private:
    std::unique_ptr<DocumentController> m_controller;
    QString m_path;
    bool m_valid = false;
};
